// Evaluation of icon attributes (engine/exeval.h).
#include "engine/exeval.h"

#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/mem/stub.h"
#include "core/world/clib.h"
#include "core/world/nd.h"
#include "engine/exstubs.h"
#include "expr/eval.h"
#include "expr/evblock.h"
#include "expr/evparse.h"
#include "expr/value.h"

namespace {

constexpr int16_t kComputedHasCalc = 1;

// The icon whose property group holds the attribute: for content
// attributes the library icon it is linked to (0 when the link does not
// resolve), else the icon itself.
NodeId attr_owner(NodeId icon, int16_t attribute) {
  return clib_resolve_for_attr(nd_id_world(icon), nd_id_node(icon), attribute);
}

// The attribute's compiled block, a copy the caller frees; null when missing.
MemBlockRef attr_block(NodeId icon, int16_t attribute) {
  const NodeId owner = attr_owner(icon, attribute);
  if (!owner) return nullptr;
  return nd_group_get_hand(nd_id_world(owner), nd_id_node(owner), static_cast<uint16_t>(attribute));
}

// The value, or nothing (false) when the attribute is missing or fails.
bool eval_value(NodeId icon, int16_t attribute, Value* out) {
  return exeval_eval_attr(icon, attribute, out) == 0;
}

}  // namespace

int16_t exeval_has_attr(NodeId icon, int16_t attribute) {
  MemBlockRef block = attr_block(icon, attribute);
  if (!block) return 0;
  mem_free(block);
  return 1;
}

int16_t exeval_eval_attr(NodeId icon, int16_t attribute, Value* out) {
  ev_clear_value(out);
  MemBlockRef block = attr_block(icon, attribute);
  if (!block) return EXEVAL_MISSING;
  // The block comes from the piece: it runs only when it is whole.
  int16_t rc = ERR_FILE_DAMAGED;
  if (ev_block_check(block, mem_size(block)) == 0)
    rc = ev_eval(icon, reinterpret_cast<const CompiledBlock*>(block), out, 1);
  else
    nd_property_damage(nd_id_world(icon), nd_id_node(icon), static_cast<uint16_t>(attribute), rc,
                       "the compiled block is not whole");
  mem_free(block);
  return rc;
}

int16_t exeval_get_truth(NodeId icon, int16_t attribute, int16_t default_value) {
  Value v;
  if (!eval_value(icon, attribute, &v)) {
    ev_free_value(&v);
    return default_value;
  }
  return ev_truth(&v);
}

int32_t exeval_get_int(NodeId icon, int16_t attribute, int32_t default_value) {
  Value v;
  if (!eval_value(icon, attribute, &v)) {
    ev_free_value(&v);
    return default_value;
  }
  ev_convert(&v, VT_INTEGER);
  const int32_t n = ev_get_int(&v);
  ev_free_value(&v);
  return n;
}

double* exeval_get_real(double* out, double default_value, int16_t attribute, NodeId icon) {
  Value v;
  if (!eval_value(icon, attribute, &v)) {
    ev_free_value(&v);
    *out = default_value;
    return out;
  }
  ev_convert(&v, VT_REAL);
  *out = ev_get_real(&v);
  ev_free_value(&v);
  return out;
}

int16_t exeval_run_attached_calc(NodeId icon) {
  if (!nd_get_attr(nd_id_world(icon), nd_id_node(icon), ND_FIELD_COMPUTED, kComputedHasCalc))
    return 0;
  const uint8_t mode = evparse_set_calc_mode(1);
  Value v;
  const int16_t rc = exeval_eval_attr(icon, EXEVAL_ATTR_CALC, &v);
  evparse_set_calc_mode(mode);
  ev_free_value(&v);
  if (rc == EXEVAL_MISSING) return 0;
  if (extrig_has_pending()) extrig_process_pending();
  return 1;
}
