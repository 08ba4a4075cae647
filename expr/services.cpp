#include "expr/services.h"

#include "core/files/context.h"
#include "core/mem/err.h"
#include "core/store/swap.h"
#include "expr/eval.h"
#include "expr/evblock.h"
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
