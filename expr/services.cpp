#include "expr/services.h"

#include "core/files/context.h"
#include "expr/eval.h"
#include "expr/var.h"

namespace {

// The variable names follow the world of the current piece; libraries'
// worlds keep theirs out of the names index.
const WorldListener kWorldListener = {
    .started =
        [](int16_t world) {
          if (world == piece_context_world()) var_load_names(world);
        },
    .closing =
        [](int16_t world) {
          if (world == piece_context_world()) var_unload_names(world);
        },
};

}  // namespace

void expr_attach_core() {
  // Expressions stored as variables' initial values are evaluated by the
  // compiler and the evaluator.
  var_set_evaluator(ev_eval_constant_text);
  nd_set_world_listener(&kWorldListener);
}
