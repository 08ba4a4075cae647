#include "win/kernel/ansi.h"

#include <array>
#include <cstring>

#include "win/kernel/codepage.h"
#include "win/kernel/config.h"

namespace win {
namespace {

bool dbcs_mode() { return host_config().charset != ANSI_CHARSET; }

// In a double-byte character set the single bytes above 0x7F are not
// Windows-1252 letters (Shift-JIS has half-width katakana there), so only
// the ASCII letters change case.
uint8_t upper_byte(uint8_t c) {
  if (!dbcs_mode()) return cp1252_upper(c);
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c;
}

uint8_t lower_byte(uint8_t c) {
  if (!dbcs_mode()) return cp1252_lower(c);
  return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 0x20) : c;
}

LPSTR map_text(LPSTR text, uint8_t (*map)(uint8_t)) {
  if (!text) return text;
  for (char* p = text; *p;) {
    uint8_t c = static_cast<uint8_t>(*p);
    if (IsDBCSLeadByte(c) && p[1]) {
      p += 2;
      continue;
    }
    *p++ = static_cast<char>(map(c));
  }
  return text;
}

// Collation of Windows-1252, in the manner of the Windows word sort: every
// byte has a primary weight (which character), a secondary weight (which
// accent) and a tertiary weight (lower case 0 before upper case 1). Texts are
// compared by their primary weights over the whole length first, then by
// accents, then by case, so "a" < "A" < "á" < "Á" < "b".
//
// The primary order, lowest first:
//   controls and the five bytes 1252 leaves undefined, in byte order (Windows
//   ignores these; here they keep a weight of their own so that two
//   different texts never compare equal);
//   blanks, punctuation and symbols, in the list below;
//   digits, with the fractions between 0 and 1 and the superscripts as
//   accented forms of their digits;
//   the letters a to z, each with its accented, ligature and ordinal forms
//   (æ with a, œ and ø with o, ß and š with s, ð with d, ƒ with f);
//   thorn and micro after z.
// No character expands to two (Windows sorts æ as "ae"); this fixed table is
// the whole of the order, used for single characters and texts alike.
struct Weight {
  uint16_t primary = 0;
  uint8_t accent = 0;
  uint8_t upper = 0;
};

enum Accent : uint8_t {
  kNone,
  kAcute,
  kGrave,
  kCircumflex,
  kDiaeresis,
  kTilde,
  kRing,
  kCedilla,
  kStroke,
  kCaron,
  kOrdinal,
  kLigature,
  kHook,
  kSuperscript,
};

struct Form {
  uint8_t byte;
  uint8_t accent;
  uint8_t upper;
};

constexpr uint8_t kSymbols[] = {
    0x20, 0xA0, '!',  '"',  '#',  '$',  '%',  '&',  '\'', '(',  ')',  '*',  ',',  '-',  0xAD, 0x96,
    0x97, '.',  '/',  ':',  ';',  '?',  '@',  '[',  '\\', ']',  '^',  '_',  '`',  '{',  '|',  '}',
    '~',  0xA1, 0xA6, 0xA8, 0xAF, 0xB4, 0xB8, 0xBF, 0x88, 0x98, 0x91, 0x92, 0x82, 0x93, 0x94, 0x84,
    0x8B, 0x9B, 0xA2, 0xA3, 0xA4, 0xA5, 0x80, '+',  '<',  '=',  '>',  0xB1, 0xAB, 0xBB, 0xD7, 0xF7,
    0xA7, 0xA9, 0xAC, 0xAE, 0xB0, 0xB6, 0xB7, 0x86, 0x87, 0x95, 0x85, 0x89, 0x99};

constexpr uint8_t kUndefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

// One primary weight per row; a row ends with a zero byte.
constexpr Form kDigitsAndLetters[][18] = {
    {{'0', kNone, 0}},
    {{0xBC, kNone, 0}},
    {{0xBD, kNone, 0}},
    {{0xBE, kNone, 0}},
    {{'1', kNone, 0}, {0xB9, kSuperscript, 0}},
    {{'2', kNone, 0}, {0xB2, kSuperscript, 0}},
    {{'3', kNone, 0}, {0xB3, kSuperscript, 0}},
    {{'4', kNone, 0}},
    {{'5', kNone, 0}},
    {{'6', kNone, 0}},
    {{'7', kNone, 0}},
    {{'8', kNone, 0}},
    {{'9', kNone, 0}},
    {{'a', kNone, 0},
     {'A', kNone, 1},
     {0xE1, kAcute, 0},
     {0xC1, kAcute, 1},
     {0xE0, kGrave, 0},
     {0xC0, kGrave, 1},
     {0xE2, kCircumflex, 0},
     {0xC2, kCircumflex, 1},
     {0xE4, kDiaeresis, 0},
     {0xC4, kDiaeresis, 1},
     {0xE3, kTilde, 0},
     {0xC3, kTilde, 1},
     {0xE5, kRing, 0},
     {0xC5, kRing, 1},
     {0xAA, kOrdinal, 0},
     {0xE6, kLigature, 0},
     {0xC6, kLigature, 1}},
    {{'b', kNone, 0}, {'B', kNone, 1}},
    {{'c', kNone, 0}, {'C', kNone, 1}, {0xE7, kCedilla, 0}, {0xC7, kCedilla, 1}},
    {{'d', kNone, 0}, {'D', kNone, 1}, {0xF0, kStroke, 0}, {0xD0, kStroke, 1}},
    {{'e', kNone, 0},
     {'E', kNone, 1},
     {0xE9, kAcute, 0},
     {0xC9, kAcute, 1},
     {0xE8, kGrave, 0},
     {0xC8, kGrave, 1},
     {0xEA, kCircumflex, 0},
     {0xCA, kCircumflex, 1},
     {0xEB, kDiaeresis, 0},
     {0xCB, kDiaeresis, 1}},
    {{'f', kNone, 0}, {'F', kNone, 1}, {0x83, kHook, 0}},
    {{'g', kNone, 0}, {'G', kNone, 1}},
    {{'h', kNone, 0}, {'H', kNone, 1}},
    {{'i', kNone, 0},
     {'I', kNone, 1},
     {0xED, kAcute, 0},
     {0xCD, kAcute, 1},
     {0xEC, kGrave, 0},
     {0xCC, kGrave, 1},
     {0xEE, kCircumflex, 0},
     {0xCE, kCircumflex, 1},
     {0xEF, kDiaeresis, 0},
     {0xCF, kDiaeresis, 1}},
    {{'j', kNone, 0}, {'J', kNone, 1}},
    {{'k', kNone, 0}, {'K', kNone, 1}},
    {{'l', kNone, 0}, {'L', kNone, 1}},
    {{'m', kNone, 0}, {'M', kNone, 1}},
    {{'n', kNone, 0}, {'N', kNone, 1}, {0xF1, kTilde, 0}, {0xD1, kTilde, 1}},
    {{'o', kNone, 0},
     {'O', kNone, 1},
     {0xF3, kAcute, 0},
     {0xD3, kAcute, 1},
     {0xF2, kGrave, 0},
     {0xD2, kGrave, 1},
     {0xF4, kCircumflex, 0},
     {0xD4, kCircumflex, 1},
     {0xF6, kDiaeresis, 0},
     {0xD6, kDiaeresis, 1},
     {0xF5, kTilde, 0},
     {0xD5, kTilde, 1},
     {0xF8, kStroke, 0},
     {0xD8, kStroke, 1},
     {0xBA, kOrdinal, 0},
     {0x9C, kLigature, 0},
     {0x8C, kLigature, 1}},
    {{'p', kNone, 0}, {'P', kNone, 1}},
    {{'q', kNone, 0}, {'Q', kNone, 1}},
    {{'r', kNone, 0}, {'R', kNone, 1}},
    {{'s', kNone, 0}, {'S', kNone, 1}, {0x9A, kCaron, 0}, {0x8A, kCaron, 1}, {0xDF, kLigature, 0}},
    {{'t', kNone, 0}, {'T', kNone, 1}},
    {{'u', kNone, 0},
     {'U', kNone, 1},
     {0xFA, kAcute, 0},
     {0xDA, kAcute, 1},
     {0xF9, kGrave, 0},
     {0xD9, kGrave, 1},
     {0xFB, kCircumflex, 0},
     {0xDB, kCircumflex, 1},
     {0xFC, kDiaeresis, 0},
     {0xDC, kDiaeresis, 1}},
    {{'v', kNone, 0}, {'V', kNone, 1}},
    {{'w', kNone, 0}, {'W', kNone, 1}},
    {{'x', kNone, 0}, {'X', kNone, 1}},
    {{'y', kNone, 0},
     {'Y', kNone, 1},
     {0xFD, kAcute, 0},
     {0xDD, kAcute, 1},
     {0xFF, kDiaeresis, 0},
     {0x9F, kDiaeresis, 1}},
    {{'z', kNone, 0}, {'Z', kNone, 1}, {0x9E, kCaron, 0}, {0x8E, kCaron, 1}},
    {{0xFE, kNone, 0}, {0xDE, kNone, 1}},
    {{0xB5, kNone, 0}},
};

constexpr std::array<Weight, 256> make_weights() {
  std::array<Weight, 256> w{};
  uint16_t next = 1;
  for (int c = 1; c < 256; ++c) {
    bool control = c < 0x20 || c == 0x7F;
    for (uint8_t u : kUndefined) control = control || c == u;
    if (control) w[c].primary = next++;
  }
  for (uint8_t c : kSymbols) w[c].primary = next++;
  for (const auto& row : kDigitsAndLetters) {
    for (const Form& f : row) {
      if (!f.byte) break;
      w[f.byte] = Weight{next, f.accent, f.upper};
    }
    ++next;
  }
  return w;
}

constexpr std::array<Weight, 256> kWeights = make_weights();

// Every byte but the NUL has a weight, and no two bytes share all three.
constexpr bool weights_complete() {
  for (int c = 1; c < 256; ++c) {
    if (kWeights[c].primary == 0) return false;
    for (int d = c + 1; d < 256; ++d)
      if (kWeights[c].primary == kWeights[d].primary && kWeights[c].accent == kWeights[d].accent &&
          kWeights[c].upper == kWeights[d].upper)
        return false;
  }
  return true;
}
static_assert(weights_complete(), "collation table must order every byte");

template <typename Get>
int compare_level(const uint8_t* a, const uint8_t* b, Get get) {
  for (size_t i = 0;; ++i) {
    uint8_t ca = a[i], cb = b[i];
    if (!ca || !cb) return ca == cb ? 0 : (ca ? 1 : -1);
    int d = get(ca) - get(cb);
    if (d) return d < 0 ? -1 : 1;
  }
}

// The weights of one character under a double-byte character set. ASCII
// keeps its collation; the single bytes above 0x7F (half-width kana and
// the like) follow all of it in byte order, without case; a double-byte
// character is one character after those, ordered by its code and never
// case-folded.
struct WideWeight {
  uint32_t primary;
  uint8_t accent;
  uint8_t upper;
};

// The character at p (stepping n bytes); a NUL gives the primary 0.
WideWeight wide_weight(const uint8_t* p, int* n) {
  const uint8_t c = p[0];
  *n = 1;
  if (!c) return {0, 0, 0};
  if (IsDBCSLeadByte(c) && p[1]) {
    *n = 2;
    return {0x20000u + (uint32_t{c} << 8 | p[1]), 0, 0};
  }
  if (c >= 0x80) return {0x10000u + c, 0, 0};
  const Weight& w = kWeights[c];
  return {w.primary, w.accent, w.upper};
}

template <typename Get>
int compare_wide_level(const uint8_t* a, const uint8_t* b, Get get) {
  for (;;) {
    int na = 0, nb = 0;
    const WideWeight wa = wide_weight(a, &na), wb = wide_weight(b, &nb);
    if (!wa.primary || !wb.primary) return wa.primary == wb.primary ? 0 : (wa.primary ? 1 : -1);
    const uint32_t ga = get(wa), gb = get(wb);
    if (ga != gb) return ga < gb ? -1 : 1;
    a += na;
    b += nb;
  }
}

int collate_wide(const uint8_t* a, const uint8_t* b, bool with_case) {
  if (int r = compare_wide_level(a, b, [](const WideWeight& w) { return w.primary; })) return r;
  if (int r = compare_wide_level(a, b, [](const WideWeight& w) { return uint32_t{w.accent}; }))
    return r;
  if (!with_case) return 0;
  return compare_wide_level(a, b, [](const WideWeight& w) { return uint32_t{w.upper}; });
}

int collate(LPCSTR a, LPCSTR b, bool with_case) {
  const auto* pa = reinterpret_cast<const uint8_t*>(a ? a : "");
  const auto* pb = reinterpret_cast<const uint8_t*>(b ? b : "");
  // A lead byte and its trail are one character: comparing their bytes with
  // the single-byte weights would fold distinct characters together.
  if (dbcs_mode()) return collate_wide(pa, pb, with_case);
  if (int r = compare_level(pa, pb, [](uint8_t c) { return int{kWeights[c].primary}; })) return r;
  if (int r = compare_level(pa, pb, [](uint8_t c) { return int{kWeights[c].accent}; })) return r;
  if (!with_case) return 0;
  return compare_level(pa, pb, [](uint8_t c) { return int{kWeights[c].upper}; });
}

}  // namespace

BOOL IsDBCSLeadByte(BYTE c) {
  switch (host_config().charset) {
    case SHIFTJIS_CHARSET:
      return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    case HANGEUL_CHARSET:
    case CHINESEBIG5_CHARSET:
      return c >= 0x81 && c <= 0xFE;
    default:
      return FALSE;
  }
}

LPSTR AnsiUpper(LPSTR text) { return map_text(text, upper_byte); }
LPSTR AnsiLower(LPSTR text) { return map_text(text, lower_byte); }
char AnsiUpper(char c) { return static_cast<char>(upper_byte(static_cast<uint8_t>(c))); }
char AnsiLower(char c) { return static_cast<char>(lower_byte(static_cast<uint8_t>(c))); }

const char* AnsiNext(const char* p) {
  if (!p || !*p) return p;
  if (IsDBCSLeadByte(static_cast<uint8_t>(*p)) && p[1]) return p + 2;
  return p + 1;
}

char* AnsiNext(char* p) { return const_cast<char*>(AnsiNext(static_cast<const char*>(p))); }

const char* AnsiPrev(const char* start, const char* p) {
  if (!start || !p || p <= start) return start;
  if (!dbcs_mode()) return p - 1;
  // A trail byte can look like a lead byte, so only a walk from the start
  // finds where the character before p begins.
  const char* prev = start;
  for (const char* q = start; q < p;) {
    prev = q;
    q += IsDBCSLeadByte(static_cast<uint8_t>(*q)) ? 2 : 1;
  }
  return prev;
}

char* AnsiPrev(char* start, char* p) {
  return const_cast<char*>(AnsiPrev(static_cast<const char*>(start), static_cast<const char*>(p)));
}

int lstrcmp(LPCSTR a, LPCSTR b) { return collate(a, b, true); }
int lstrcmpi(LPCSTR a, LPCSTR b) { return collate(a, b, false); }

LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int size) {
  if (!dst || size < 1) return dst;
  int i = 0;
  if (src)
    for (; i < size - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = '\0';
  return dst;
}

LPSTR lstrcpy(LPSTR dst, LPCSTR src) {
  if (!dst) return dst;
  std::strcpy(dst, src ? src : "");
  return dst;
}

LPSTR lstrcat(LPSTR dst, LPCSTR src) {
  if (!dst) return dst;
  if (src) std::strcat(dst, src);
  return dst;
}

int lstrlen(LPCSTR text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

}  // namespace win
