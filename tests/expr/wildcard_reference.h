// The wildcard search of the matcher written out plainly, by recursion
// (exponential on nested stars): the reference that the matcher must agree
// with on small inputs, in tests and under the fuzzer.
#pragma once
#include <cctype>
#include <cstdint>
#include <string>

#include "core/text/strl.h"
#include "win/kernel/ansi.h"

namespace pgn_test {

struct WildcardReference {
  const char* end;
  bool ic, ip, longest;

  static const char* next(const char* p) {
    return p +
           (strl_is_dbcs_system() && win::IsDBCSLeadByte(static_cast<uint8_t>(*p)) && p[1] ? 2 : 1);
  }
  // Punctuation: the printable ASCII that is no letter, digit or blank,
  // for a double-byte character that of its narrow form.
  static bool punct(const char* t) {
    uint32_t c = static_cast<uint8_t>(*t);
    if (next(t) - t == 2) c = strl_char_to_narrow(t, STRL_LETTERS | STRL_DIGITS | STRL_SYMBOLS);
    return c > 0x20 && c < 0x7F && !std::isalnum(static_cast<int>(c));
  }
  // The next single-byte character that compares equal to c.
  const char* find(const char* at, char c) const {
    const char one[2] = {c, 0};
    for (; at < end; at = next(at))
      if (next(at) - at == 1 && same(at, one)) return at;
    return nullptr;
  }
  bool same(const char* t, const char* p) const {
    std::string a(t, next(t)), b(p, next(p));
    return (ic ? win::lstrcmpi(a.c_str(), b.c_str()) : win::lstrcmp(a.c_str(), b.c_str())) == 0;
  }
  const char* wild(const char* t, const char* p) const {
    while (t < end && *p) {
      if (*p == '*') return star(t, p);
      if (*p == '?') {
        t = next(t);
        p = next(p);
        continue;
      }
      const char* literal = *p == '\\' ? p + 1 : p;
      if (!*literal) return nullptr;
      if (same(t, literal)) {
        t = next(t);
        p = next(literal);
      } else if (ip && punct(t)) {
        t = next(t);
      } else {
        return nullptr;
      }
    }
    if (!*p || (p[0] == '*' && !p[1])) return t < end ? t : end;
    return nullptr;
  }
  const char* star(const char* t, const char* p) const {
    while (*p == '*') ++p;
    if (!*p) return end;
    const bool every = *p == '?' || *p == '\\' || next(p) - p == 2;
    const char* best = nullptr;
    for (const char* at = t; at < end; at = next(at)) {
      if (!every) {
        at = find(at, *p);
        if (!at) break;
      }
      const char* r = wild(at, p);
      if (r && (!longest || r == end)) return r;
      if (r && (!best || r > best)) best = r;
    }
    return best;
  }
};

}  // namespace pgn_test
