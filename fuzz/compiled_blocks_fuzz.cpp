// Compiled blocks come from piece files, in either byte order, so any bytes
// may be handed over as one. A block is refused by the check or else
// swapped both ways, printed, walked and run; a swap must give the same
// bytes back, and the check must hold after it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "fuzz/expr_fuzz_common.h"

namespace {

int16_t keep_going(uint8_t*, int16_t, void*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  expr_fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  bool foreign = data[0] & 1;
  int32_t n = static_cast<int32_t>(size - 1);
  // The block lies in a global block, as a loaded record does.
  MemBlockRef b = mem_dup_bytes(data + 1, n);
  if (!b) return 0;
  if (foreign && ev_swap_block(b, n, 1) != 0) {
    expr_fuzz::check(std::memcmp(b, data + 1, n) == 0);  // refused unchanged
    mem_free(b);
    return 0;
  }
  if (ev_block_check(b, n) != 0) {
    expr_fuzz::check(ev_swap_block(b, n, 0) == ERR_FILE_DAMAGED);
    mem_free(b);
    return 0;
  }
  auto* block = reinterpret_cast<CompiledBlock*>(b);
  std::vector<uint8_t> native(b, b + n);
  expr_fuzz::check(ev_swap_block(b, n, 0) == 0);
  expr_fuzz::check(ev_swap_block(b, n, 1) == 0);
  expr_fuzz::check(std::memcmp(b, native.data(), n) == 0);
  MemBlockRef text = ev_scana_block_text(0x10001, block);
  mem_free(text);
  int16_t changed = 0;
  ev_block_walk(block, keep_going, nullptr, &changed);
  expr_fuzz::check(changed == 0);
  ev_scana_is_plain_string(block);
  expr_fuzz::run_if_safe(block);
  mem_free(b);
  return 0;
}
