// What the two fuzz targets of the expression language share: the modules
// they start, and a run of a block that is known to end.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "core/mem/bytes.h"
#include "engine/services_thin.h"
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
  // Calls reach the argument checks, the conversions and the handlers of
  // the families that are bound. The synchronisation clock is kept stopped
  // with no trigger armed (again after each engine step, for a SyncPoint
  // before the wait), so SyncWait ends at once instead of waiting.
  ev_sfunc_init();
  experm_thin_sync_pause(1);
  ex_thin_set_step_hook(
      [](void*) {
        experm_thin_sync_reset();
        experm_thin_sync_pause(1);
      },
      nullptr);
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
