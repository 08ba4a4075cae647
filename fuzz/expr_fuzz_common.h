// What the two fuzz targets of the expression language share: the modules
// they start, and a run of a block that is known to end.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "core/bytes.h"
#include "expr/eval.h"
#include "expr/evblock.h"
#include "expr/listref.h"
#include "expr/sfunc.h"
#include "expr/symdict.h"

namespace expr_fuzz {

inline void check(bool ok) {
  if (!ok) std::abort();
}

inline void start() {
  symdict_init();
  listref_init();
  // The table's handlers are not bound: calls reach the argument checks and
  // the conversions, and act on nothing.
  ev_sfunc_init();
}

// Runs a checked block with assignments refused; a damaged loop need not
// end, so the run is cut after a number of instructions. The stack must be
// where it was.
inline void run_if_safe(const CompiledBlock* block) {
  int32_t depth = ev_stack_depth();
  Value out;
  ev_set_step_limit(10000);
  ev_eval(0x10001, block, &out, 0);
  ev_set_step_limit(0);
  ev_free_value(&out);
  check(ev_stack_depth() == depth);
}

}  // namespace expr_fuzz
