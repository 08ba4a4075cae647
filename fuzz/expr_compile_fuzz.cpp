// Source texts of calculations and conditions are typed by authors, so any
// text may reach the compiler. The first byte picks a script (bit 0), the
// separators of a comma-decimal locale (bit 1) and a Shift-JIS system (bit
// 2); the rest is the text. A block that compiles must pass the
// stored-block check, print back to a text that compiles to the same tokens
// (unless the printed escapes make a line too long), and run.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/mem/mem.h"
#include "core/text/strl.h"
#include "expr/evscan.h"
#include "fuzz/expr_fuzz_common.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  expr_fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 18)) return 0;  // room for long continued statements
  int16_t statements = data[0] & 1;
  bool comma_locale = (data[0] & 2) != 0;
  // Bit 2: a Shift-JIS system, with its full-width forms and double-byte
  // characters.
  uint8_t charset = (data[0] & 4) ? win::SHIFTJIS_CHARSET : win::ANSI_CHARSET;
  if (win::host_config().charset != charset) {
    win::host_config().charset = charset;
    strl_init(0, 7);
  }
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();  // up to the first NUL, as callers hand it over
  CompiledBlock* block = nullptr;
  int32_t token = 0;
  int32_t offset = 0;
  int32_t length = 0;
  int16_t error = ev_compile(0x10001, text.c_str(), &block, &token, statements,
                             comma_locale ? ',' : 0, comma_locale ? ';' : 0, 0, &offset, &length);
  if (error) {
    expr_fuzz::check(block == nullptr);
    expr_fuzz::check(offset >= 0 && length >= 0 && offset <= static_cast<int32_t>(text.size()));
    MemBlockRef message = ev_error_text(error, text.c_str(), offset, length);
    mem_free(message);
    return 0;
  }
  expr_fuzz::check(block != nullptr);
  expr_fuzz::check(ev_block_check(block, block->size) == 0);
  if (!comma_locale) {
    MemBlockRef printed = ev_scana_block_text(0x10001, block);
    expr_fuzz::check(printed != nullptr);
    CompiledBlock* again = nullptr;
    int16_t e2 = ev_compile(0x10001, reinterpret_cast<const char*>(printed), &again, &token,
                            statements, 0, 0, 0, &offset, &length);
    // Escapes print longer than a tab or line feed written as it is, so a
    // printed line may pass the line limit; nothing else may fail.
    if (e2 == 1) {
      mem_free(printed);
      expr_fuzz::run_if_safe(block);
      mem_free(reinterpret_cast<MemBlockRef>(block));
      return 0;
    }
    expr_fuzz::check(e2 == 0);
    const uint8_t* t1 = ev_token_stream(block);
    const uint8_t* t2 = ev_token_stream(again);
    size_t n1 = static_cast<size_t>(ev_token_end(block) - t1);
    size_t n2 = static_cast<size_t>(ev_token_end(again) - t2);
    expr_fuzz::check(n1 == n2 && std::memcmp(t1, t2, n1) == 0);
    mem_free(reinterpret_cast<MemBlockRef>(again));
    mem_free(printed);
  }
  expr_fuzz::run_if_safe(block);
  mem_free(reinterpret_cast<MemBlockRef>(block));
  return 0;
}
