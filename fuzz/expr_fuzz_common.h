// What the two fuzz targets of the expression language share: the modules
// they start, and a run of a block that is known to end.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "core/bytes.h"
#include "expr/eval.h"
#include "expr/evblock.h"
#include "expr/listref.h"
#include "expr/symdict.h"

namespace expr_fuzz {

inline void check(bool ok) {
  if (!ok) std::abort();
}

inline void start() {
  symdict_init();
  listref_init();
}

// Runs a checked block with assignments refused, when it holds no call
// (handlers act on the piece) and no backward jump (a damaged loop need not
// end); the stack must be where it was.
inline void run_if_safe(const CompiledBlock* block) {
  const uint8_t* code = ev_code_start(block);
  int32_t count = static_cast<int32_t>(ev_code_end(block) - code) / 4;
  for (int32_t i = 0; i < count; ++i) {
    uint16_t op = le16_get(code + i * 4);
    if (op == OP_END) break;
    if (op == OP_CALL) return;
    if (op >= OP_AND_JUMP && op <= OP_JUMP && le16_get(code + i * 4 + 2) <= i) return;
  }
  int32_t depth = ev_stack_depth();
  Value out;
  ev_eval(0x10001, block, &out, 0);
  ev_free_value(&out);
  check(ev_stack_depth() == depth);
}

}  // namespace expr_fuzz
