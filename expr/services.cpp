#include "expr/services.h"

#include <cstring>

#include "core/files/context.h"
#include "core/mem/err.h"
#include "core/store/swap.h"
#include "core/text/strl.h"
#include "core/world/clib.h"
#include "core/world/nd.h"
#include "engine/services.h"
#include "expr/eval.h"
#include "expr/evblock.h"
#include "expr/evscan.h"
#include "expr/matchtx.h"
#include "expr/value.h"
#include "expr/var.h"
#include "expr/var_world.h"

namespace {

// The variable names follow the world of the current piece; libraries'
// worlds keep theirs out of the names index. A world that closes takes back
// the record the variables were lent, whichever world it is.
const WorldListener kWorldListener = {
    .started =
        [](int16_t world) {
          if (world == piece_context_world()) var_load_names(world);
        },
    .closing =
        [](int16_t world) {
          if (world == piece_context_world()) var_unload_names(world);
          var_world_release(world);
        },
};

// Compiled expressions in the property groups of a piece from the other
// platform are put in this machine's order as their pages load. A block
// that is not whole stays as it is: running it is refused then (a damaged
// calculation, not a damaged piece).
int16_t convert_expression(uint16_t, uint8_t* data, int32_t length, int16_t direction) {
  ev_swap_block(data, length, direction);
  return ERR_NONE;
}

}  // namespace

void expr_attach_core() {
  swap_register_item(SWAP_ITEM_EXPRESSION, convert_expression);
  // Expressions stored as variables' initial values are evaluated by the
  // compiler and the evaluator.
  var_set_evaluator(ev_eval_constant_text);
  // The variables read their names and stored values from the worlds.
  var_set_world_source(var_world_core_source());
  nd_set_world_listener(&kWorldListener);
}

MemBlockRef ev_attr_text(NodeId icon, int16_t property) {
  Value value;
  MemBlockRef text = nullptr;
  if (exeval_eval_attr(icon, property, &value) == ERR_NONE) {
    ev_convert(&value, VT_STRING);
    if (const char* chars = exvar_lock_data(&value)) text = strl_dup(chars);
    exvar_unlock_data(&value);
  }
  ev_free_value(&value);
  return text;
}

namespace {

// The icon that holds the property item, where the attribute layer reads
// it: for a content property of a linked icon the library icon (0 when the
// link does not resolve), else the icon itself.
NodeId attr_owner(NodeId icon, int16_t property) {
  return clib_resolve_for_attr(nd_id_world(icon), nd_id_node(icon), property);
}

}  // namespace

int16_t ev_attr_compile(NodeId icon, int16_t property, const char* source) {
  const NodeId owner = attr_owner(icon, property);
  if (!owner) return ERR_BAD_INDEX;
  // Compiled as the icon's, as it is evaluated as the icon's.
  CompiledBlock* block = nullptr;
  int32_t token = 0, offset = 0, length = 0;
  int16_t rc = ev_compile(icon, source ? source : "", &block, &token, 0, 0, 0, 0, &offset, &length);
  if (rc != ERR_NONE) return rc;
  if (!block) return ERR_NO_MEMORY;
  MemBlockRef bytes = reinterpret_cast<MemBlockRef>(block);
  const int32_t size = static_cast<int32_t>(block->size);
  rc = size > 0 && size <= 0xFFFF ? nd_group_set(owner, static_cast<uint16_t>(property), bytes,
                                                 static_cast<uint16_t>(size))
                                  : ERR_BAD_INDEX;
  mem_free(bytes);
  return rc;
}

int16_t ev_attr_remove(NodeId icon, int16_t property) {
  const NodeId owner = attr_owner(icon, property);
  if (!owner) return ERR_BAD_INDEX;
  return nd_group_set(owner, static_cast<uint16_t>(property), nullptr, 0);
}

void expr_each_user_variable(int16_t world, ExprVariableVisit visit, void* context) {
  var_scan_file_names(world, visit, context);
}

int16_t expr_name_matches(const char* name, const char* pattern) {
  if (!name || !pattern) return 0;
  const char* end = name + std::strlen(name);
  return matchtx_wildcard(name, end, pattern, 1, 0, 1) == end ? 1 : 0;
}

int32_t expr_variable_name(int16_t world, int16_t id, char* buffer, int32_t size) {
  return var_get_name(world, id, buffer, size);
}

int16_t expr_take_variable(int16_t id, Value* out) {
  ev_clear_value(out);
  BorrowedValue lent;
  exvar_get(0, id, 0, &lent);
  if (lent.copy_to(out) == 0) return 0;
  ev_clear_value(out);
  return ERR_NO_MEMORY;
}

int16_t expr_find_variable(int16_t world, const char* name) { return var_find(world, name); }

int16_t expr_put_variable(int16_t id, Value* value) {
  if (var_assign(0, id, 0, value) == 0) return 0;
  ev_free_value(value);
  ev_clear_value(value);
  return ERR_NO_MEMORY;
}

void expr_free_value(Value* value) {
  ev_free_value(value);
  ev_clear_value(value);
}
