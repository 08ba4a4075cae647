// Texts cross between code page 1252 and UTF-8 at the host's edges: file
// names from the host's folders, window titles, script texts, clipboard
// text. The input is taken both ways, as code page text and as UTF-8. Code
// page text comes back from UTF-8 exactly; UTF-8 that converts exactly is
// given back byte for byte, never grows, and anything else is marked
// inexact; case mapping keeps a text's length and agrees with the
// comparison without case.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "win/kernel/codepage.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // As code page text: every byte has a character, and the round trip is exact.
  const std::string utf8 = win::cp1252_to_utf8(bytes);
  check(utf8.size() >= bytes.size() && utf8.size() <= 3 * bytes.size());
  std::string back = "junk";
  check(win::utf8_to_cp1252(utf8, back));
  check(back == bytes);

  // As UTF-8: one byte at most for each byte read.
  std::string cp = "junk";
  const bool exact = win::utf8_to_cp1252(bytes, cp);
  check(cp.size() <= bytes.size());
  if (exact) {
    check(win::cp1252_to_utf8(cp) == bytes);
  } else {
    check(cp.find('?') != std::string::npos);
  }

  // Case: the upper-case text has the same length, maps to itself, and is
  // equal to the text without regard to case.
  const std::string upper = win::cp1252_upper(bytes);
  check(upper.size() == bytes.size());
  check(win::cp1252_upper(upper) == upper);
  check(win::cp1252_same_nocase(bytes, upper));
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<uint8_t>(bytes[i]);
    check(static_cast<uint8_t>(upper[i]) == win::cp1252_upper(c));
    check(win::cp1252_upper(static_cast<char>(c)) == static_cast<char>(win::cp1252_upper(c)));
    // Lower and upper undo each other on letters that have both forms.
    const uint8_t lower = win::cp1252_lower(c);
    if (lower != c) check(win::cp1252_upper(lower) == c);
  }
  if (!bytes.empty()) {
    std::string other(bytes);
    other.back() = static_cast<char>(other.back() ^ 0x01);
    check(win::cp1252_same_nocase(bytes, other) ==
          (win::cp1252_upper(bytes.back()) == win::cp1252_upper(other.back())));
  }
  return 0;
}
