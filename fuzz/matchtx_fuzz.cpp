// Patterns of responses and of Find and Replace are typed by authors, and
// entries by learners, so any pair may reach the matcher. The first byte
// picks the wildcard modes (bits 0-2: ignore case, ignore punctuation,
// longest) and a Shift-JIS system (bit 3); the second the judge's options;
// the rest is the pattern, a NUL, then the text. Matches end inside the
// text, a scan from every position agrees with fresh matches, small inputs
// agree with the plain search, and judging and stripping stay in bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/text/strl.h"
#include "expr/matchtx.h"
#include "tests/expr/wildcard_reference.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const char* next_char(const char* p) {
  return p +
         (strl_is_dbcs_system() && win::IsDBCSLeadByte(static_cast<uint8_t>(*p)) && p[1] ? 2 : 1);
}

int stars(const std::string& pattern) {
  int n = 0;
  for (char c : pattern) n += c == '*';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const uint8_t modes = data[0];
  const uint8_t options = data[1];
  const uint8_t charset = (modes & 8) ? win::SHIFTJIS_CHARSET : win::ANSI_CHARSET;
  if (win::host_config().charset != charset) {
    win::host_config().charset = charset;
    strl_init(0, 7);
  }
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t nul = rest.find('\0');
  const std::string pattern = rest.substr(0, nul);
  const std::string text = nul == std::string::npos ? "" : std::string(rest.c_str() + nul + 1);
  const int16_t ic = modes & 1, ip = (modes >> 1) & 1, longest = (modes >> 2) & 1;

  const char* start = text.c_str();
  const char* end = start + text.size();
  MatchtxWildcard scan(start, end, pattern.c_str(), ic, ip, longest);
  const bool small = text.size() <= 24 && stars(pattern) <= 6;
  const pgn_test::WildcardReference ref{end, ic != 0, ip != 0, longest != 0};
  for (const char* p = start;; p = next_char(p)) {
    const char* fresh = matchtx_wildcard(p, end, pattern.c_str(), ic, ip, longest);
    check(!fresh || (fresh >= p && fresh <= end));
    check(scan.match(p) == fresh);
    if (small) check(ref.wild(p, pattern.c_str()) == fresh);
    if (p >= end || text.size() > 512) break;
  }

  int16_t judged =
      matchtx_judge_pattern(options, (modes >> 4) & 3, pattern.c_str(), nullptr, modes >> 6, start);
  check(judged == 0 || judged == 1);

  std::string stripped = pattern;
  matchtx_strip_comment(stripped.data());
  const size_t length = std::strlen(stripped.c_str());
  check(length <= pattern.size() && length < MATCHTX_STRIP_BUFFER);

  int32_t words = 0, n = 0;
  for (const char* w = matchtx_next_word(start, end, &n); w;
       w = matchtx_next_word(w + n, end, &n)) {
    check(n > 0 && w >= start && w + n <= end);
    ++words;
  }
  check(words == matchtx_word_count(start));
  return 0;
}
