/*
 * Handles text by whole characters where a character may be one byte or two, and converts between
 * half-width and full-width forms under Japanese rules. strl_init sets the shared settings from
 * the host's character set and a language string; before it runs, text counts as single-byte and
 * the language as 'E'. Walking, searching, copying and measuring all rest on a few helpers that
 * decide from these settings where a character ends. Number reading first narrows each character,
 * so full-width digits work there too.
 */
#include "core/text/strl.h"

#include <cstring>
#include <string>

#include "win/kernel/ansi.h"
#include "win/kernel/config.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"

namespace {

// dbcs switches on two-byte characters. japanese follows the character set alone, while language
// comes from the loaded string, so the two can disagree.
struct Settings {
  int16_t dbcs = 0;
  int16_t japanese = 0;
  uint8_t charset = 0;
  char language = 'E';
};

// Written only by strl_init and read by nearly everything else, so changing it while text is being
// walked would move the character borders.
Settings settings;
// Up to 42 bytes of characters that count as a decimal point besides ".".
char decimal_set[43] = ".";

// Either sign is enough: the language letter 'J' brings the Japanese rules even when the character
// set is another one.
bool japanese_rules() { return settings.language == 'J' || settings.japanese; }

// Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative.
uint8_t byte_at(const char* p) { return static_cast<uint8_t>(*p); }

// A character is two bytes only with the double-byte flag, a lead byte and a
// trail byte that is not the NUL.
bool is_double(const char* p) {
  return settings.dbcs && p[0] && p[1] && win::IsDBCSLeadByte(byte_at(p));
}

int char_size(const char* p) { return is_double(p) ? 2 : 1; }

const char* next_char(const char* p) {
  if (settings.dbcs) return win::AnsiNext(p);
  // Staying on the NUL means that a loop of steps cannot run past the end of the text.
  return *p ? p + 1 : p;
}

char* next_char(char* p) { return const_cast<char*>(next_char(static_cast<const char*>(p))); }

// Steps over one character of a text of `length` bytes that need not end in
// a NUL.
int step_within(const char* text, int pos, int length) {
  // A lead byte in the last place counts as one byte, so a step from inside the text never goes
  // beyond length.
  if (settings.dbcs && pos + 1 < length && win::IsDBCSLeadByte(byte_at(text + pos))) return 2;
  return 1;
}

int text_length(const char* text, int length) {
  // Zero or a negative length means that the text ends in a NUL and is measured here.
  return length > 0 ? length : static_cast<int>(std::strlen(text));
}

const char* or_empty(const char* text) { return text ? text : ""; }

// Full-width symbols: lead 0x81 with these trails. The double quote comes
// twice; the first pair wins on the way to full width.
struct SymbolForm {
  char ascii;
  uint8_t trail;
};

// The apostrophe and the backquote have no pair here, so both pass through a conversion unchanged.
constexpr SymbolForm kSymbols[] = {
    {' ', 0x40}, {'!', 0x49}, {'"', 0x67}, {'"', 0x68},  {'#', 0x94}, {'$', 0x90}, {'%', 0x93},
    {'&', 0x95}, {'(', 0x69}, {')', 0x6A}, {'*', 0x96},  {'+', 0x7B}, {',', 0x43}, {'-', 0x7C},
    {'.', 0x44}, {'/', 0x5E}, {':', 0x46}, {';', 0x47},  {'<', 0x83}, {'=', 0x81}, {'>', 0x84},
    {'?', 0x48}, {'@', 0x97}, {'[', 0x6D}, {'\\', 0x5F}, {']', 0x6E}, {'^', 0x4F}, {'_', 0x51},
    {'{', 0x6F}, {'|', 0x62}, {'}', 0x70}, {'~', 0x60}};

// Trail bytes (lead 0x83) of the full-width katakana of the half-width ones
// 0xA6 to 0xDD; the prolonged-sound mark 0xB0 has none here.
constexpr uint8_t kKatakanaFirst = 0xA6;
constexpr uint8_t kKatakanaLast = 0xDD;
constexpr uint8_t kKatakana[] = {
    0x92, 0x40, 0x42, 0x44, 0x46, 0x48, 0x83, 0x85, 0x87, 0x62, 0x00, 0x41, 0x43, 0x45,
    0x47, 0x49, 0x4A, 0x4C, 0x4E, 0x50, 0x52, 0x54, 0x56, 0x58, 0x5A, 0x5C, 0x5E, 0x60,
    0x63, 0x65, 0x67, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x71, 0x74, 0x77, 0x7A, 0x7D,
    0x7E, 0x80, 0x81, 0x82, 0x84, 0x86, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8F, 0x93};
// One entry for each code from first to last, 56 in all; the conversions index the table without a
// further check.
static_assert(sizeof kKatakana == kKatakanaLast - kKatakanaFirst + 1);

constexpr uint16_t wide_code(uint8_t lead, uint8_t trail) {
  // The lead byte goes into the low half: lead 0x82 with trail 0x60 gives 0x6082. strl_chr takes
  // the opposite order from its callers.
  return static_cast<uint16_t>(lead | (trail << 8));
}

uint16_t char_code(const char* p) {
  // is_double demands a trail byte other than NUL, so a code above 0xFF always stands for two
  // bytes.
  return is_double(p) ? wide_code(byte_at(p), byte_at(p + 1)) : byte_at(p);
}

// Writes a character code (see strl_char_to_wide) if it fits below `limit`.
bool put_code(char* out, int& n, int limit, uint16_t code) {
  int size = code > 0xFF ? 2 : 1;
  // Nothing is written when the whole code does not fit, so no half character is left behind.
  if (n + size > limit) return false;
  out[n++] = static_cast<char>(code & 0xFF);
  if (size == 2) out[n++] = static_cast<char>(code >> 8);
  return true;
}

template <typename Convert>
void copy_converted(const char* source, char* destination, int size, uint16_t flags,
                    Convert convert) {
  if (!destination || size < 1) return;
  // Without Japanese rules there is nothing to convert, and flags is not looked at.
  if (!japanese_rules()) {
    strl_copy_bounded(destination, source, size);
    return;
  }
  int n = 0;
  // Widening can make two bytes out of one, so the limit is tested on the output. The destination
  // must not overlap the source, or bytes still unread would be overwritten.
  for (const char* p = or_empty(source); *p; p = next_char(p))
    if (!put_code(destination, n, size - 1, convert(p, flags))) break;
  destination[n] = '\0';
}

// Folds the letters a to z only; accented and double-byte letters are left as they are.
uint8_t fold(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c; }

// The byte orders of strl_cmp and strl_icmp; `locale` hands the rest over to
// the platform's comparison at the first byte of 0x80 or above.
int16_t compare(const char* a, const char* b, bool folded, bool locale) {
  const char* pa = or_empty(a);
  const char* pb = or_empty(b);
  for (size_t i = 0;; ++i) {
    uint8_t ca = byte_at(pa + i), cb = byte_at(pb + i);
    // All bytes before this one were below 0x80 and equal, so i is at a character border in both
    // texts and the platform can compare the rest.
    if (locale && (ca >= 0x80 || cb >= 0x80))
      return static_cast<int16_t>(folded ? win::lstrcmpi(pa + i, pb + i)
                                         : win::lstrcmp(pa + i, pb + i));
    if (folded) {
      ca = fold(ca);
      cb = fold(cb);
    }
    // The difference of two bytes lies within -255 to 255 and so fits the result.
    if (ca != cb) return static_cast<int16_t>(ca - cb);
    if (!ca) return 0;
  }
}

bool is_decimal_char(const char* p) {
  if (*p == '.') return true;
  // Lead 0x81 with trail 0x44 is the full-width period.
  if (japanese_rules() && char_code(p) == wide_code(0x81, 0x44)) return true;
  return strl_has_char(p, decimal_set);
}

}  // namespace

int16_t strl_init(int16_t text_base, int16_t text_index) {
  char language[10];
  // The first letter of this string names the language, and a '2' after it asks for double-byte
  // characters.
  int n = strl_load_string(language, sizeof language, text_base, text_index);
  uint8_t charset = win::host_config().charset;
  settings.charset = charset;
  settings.japanese = charset == win::SHIFTJIS_CHARSET;
  settings.language = n > 0 ? language[0] : 'E';
  bool double_set = charset == win::SHIFTJIS_CHARSET || charset == win::HANGEUL_CHARSET ||
                    charset == win::CHINESEBIG5_CHARSET;
  // The string can switch double-byte characters on for a character set that does not imply them,
  // but it cannot switch them off.
  settings.dbcs = double_set || (n > 1 && language[1] == '2');
  return settings.japanese;
}

int16_t strl_is_dbcs_system() { return settings.dbcs; }
int16_t strl_is_japanese() { return settings.japanese; }
uint8_t strl_system_charset() { return settings.charset; }
char strl_language_letter() { return settings.language; }

void strl_set_decimal_set(const char* set) {
  // A null set leaves the list empty, and "." still counts because is_decimal_char tests it first.
  strl_copy_bounded(decimal_set, set, sizeof decimal_set);
}

int strl_load_string(char* buffer, int size, int base, int index) {
  if (!buffer || size < 1) return 0;
  // A negative id names no string rather than wrapping onto another one.
  return win::LoadString(win::kProgramInstance, static_cast<win::UINT>(base + index), buffer, size);
}

int strl_copy_bounded(char* destination, const char* source, int size) {
  if (!destination || size < 1) return 0;
  int n = 0;
  for (const char* p = or_empty(source); *p;) {
    const char* q = next_char(p);
    int count = static_cast<int>(q - p);
    // Stops before the first character that does not fit whole: with size 4, "ab" and a
    // double-byte character would need 4 bytes plus the NUL, so only "ab" is copied.
    if (n + count > size - 1) break;
    std::memcpy(destination + n, p, count);
    n += count;
    p = q;
  }
  destination[n] = '\0';
  return n;
}

char* strl_append_bounded(char* destination, const char* source, int size) {
  if (!destination || size < 1) return destination;
  // size is that of the whole buffer, not of the free part. If no NUL lies within it, the buffer
  // is left alone.
  size_t used = strnlen(destination, static_cast<size_t>(size));
  if (used >= static_cast<size_t>(size)) return destination;
  strl_copy_bounded(destination + used, source, size - static_cast<int>(used));
  return destination;
}

MemBlockRef strl_dup(const char* text) {
  if (!text) return nullptr;
  // The count includes the NUL, so an empty text still gives a block of one byte.
  return mem_dup_bytes(text, static_cast<int32_t>(std::strlen(text) + 1));
}

MemBlockRef strl_dup_n(const char* source, int n) {
  if (n < 0) return nullptr;
  // Zeroed memory supplies the NUL and any padding, so a null source gives n + 1 zero bytes. n
  // counts bytes, not characters.
  MemBlockRef block = mem_alloc(n + 1, MEM_MOVABLE | MEM_ZEROINIT);
  if (block && source) std::memcpy(block, source, strnlen(source, static_cast<size_t>(n)));
  return block;
}

char* strl_quote(char* text, int size) {
  if (!text || size < 1) return text;
  // Two quotes and the NUL need 3 bytes; with less room the text is emptied.
  if (size < 3) {
    text[0] = '\0';
    return text;
  }
  // The result grows inside the same buffer, so reading goes on from a copy.
  std::string source(text);
  int n = 0;
  text[n++] = '"';
  for (const char* p = source.c_str(); *p; p = next_char(p)) {
    // The second byte of a double-byte character can equal the backslash; putting an escape in
    // front of it would break the character.
    bool escaped = !is_double(p) && (*p == '"' || *p == '\\');
    int count = escaped ? 2 : char_size(p);
    // The three characters a"b need 7 bytes: two quotes, three characters, one escape and the NUL.
    // With size 6 the b is dropped and the closing quote still fits.
    if (n + count + 2 > size) break;  // room for the closing quote and the NUL
    if (escaped) text[n++] = '\\';
    std::memcpy(text + n, p, char_size(p));
    n += char_size(p);
  }
  text[n++] = '"';
  text[n] = '\0';
  return text;
}

// The first two follow the platform's order from the first byte of 0x80 or above, while the last
// two compare bytes throughout and do not depend on the locale.
int16_t strl_cmp(const char* a, const char* b) { return compare(a, b, false, true); }
int16_t strl_icmp(const char* a, const char* b) { return compare(a, b, true, true); }
int16_t strl_cmp_bytes(const char* a, const char* b) { return compare(a, b, false, false); }
int16_t strl_icmp_ascii(const char* a, const char* b) { return compare(a, b, true, false); }

int16_t strl_ncmp(const char* a, const char* b, int count) {
  const char* pa = or_empty(a);
  const char* pb = or_empty(b);
  // A count of zero or less compares nothing and answers equal. Bytes count as signed here, unlike
  // in strl_cmp_bytes, so 0x81 sorts before 'A'.
  for (int i = 0; i < count; ++i) {
    if (pa[i] != pb[i])
      return static_cast<int16_t>(static_cast<int8_t>(pa[i]) - static_cast<int8_t>(pb[i]));
    if (!pa[i]) break;
  }
  return 0;
}

int16_t strl_char_equal(const char* p, const char* q) { return strl_char_equal_ex(p, q, 0); }

int16_t strl_char_equal_ex(const char* p, const char* q, int16_t flag) {
  const char* a = or_empty(p);
  const char* b = or_empty(q);
  int size_a = char_size(a), size_b = char_size(b);
  if (size_a == size_b) return std::memcmp(a, b, size_a) == 0;
  // A one-byte and a two-byte character can be equal only by the platform's comparison, and only
  // when the caller asks for it.
  if (!flag) return 0;
  // Three zeroed bytes hold the longest character and its NUL, because lstrcmp needs ended texts.
  char one_a[3] = {}, one_b[3] = {};
  std::memcpy(one_a, a, size_a);
  std::memcpy(one_b, b, size_b);
  return win::lstrcmp(one_a, one_b) == 0;
}

int16_t strl_has_char(const char* character, const char* text) {
  // The NUL is not a character of any set, so the end of a text never matches.
  if (!character || !*character) return 0;
  for (const char* p = or_empty(text); *p; p = next_char(p))
    if (strl_char_equal(character, p)) return 1;
  return 0;
}

const char* strl_chr(const char* text, uint16_t character) {
  if (!text) return nullptr;
  // Callers pass a double-byte character with its lead byte high, so 0x8140 is turned into 0x4081
  // to match char_code. Without double-byte characters the high byte is dropped.
  uint16_t wanted = character;
  if (!settings.dbcs || character <= 0xFF)
    wanted = character & 0xFF;
  else
    wanted = wide_code(static_cast<uint8_t>(character >> 8), character & 0xFF);
  const char* p = text;
  for (; *p; p = next_char(p))
    if (char_code(p) == wanted) return p;
  // A search for 0 finds the end of the text, as strchr does.
  return wanted == 0 ? p : nullptr;
}

const char* strl_rchr(const char* text, uint16_t character) {
  if (!text) return nullptr;
  const char* found = nullptr;
  for (const char* p = strl_chr(text, character); p; p = strl_chr(next_char(p), character)) {
    found = p;
    // On a search for 0 the match is the NUL itself, which next_char does not leave; without this
    // the loop would not end.
    if (!*p) break;
  }
  return found;
}

const char* strl_pbrk(const char* text, const char* set) {
  for (const char* p = or_empty(text); *p; p = next_char(p))
    if (strl_has_char(p, set)) return p;
  return nullptr;
}

const char* strl_str(const char* text, const char* part) {
  if (!text) return nullptr;
  const char* wanted = or_empty(part);
  size_t length = std::strlen(wanted);
  if (!length) return text;
  for (const char* p = text; *p; p = next_char(p)) {
    if (std::strncmp(p, wanted, length) != 0) continue;
    // Equal bytes are not enough: the match must also end at a character border, so a part ending
    // in a lone lead byte does not match half of a double-byte character.
    const char* end = p;
    while (end < p + length) end = next_char(end);
    if (end == p + length) return p;
  }
  return nullptr;
}

char* strl_tok(char* text, const char* delimiters) {
  // The one place kept between calls: a null text goes on from here, so two texts cannot be split
  // in turns. The text itself is changed.
  static char* rest = nullptr;
  char* p = text ? text : rest;
  if (!p) return nullptr;
  while (*p && strl_has_char(p, delimiters)) p = next_char(p);
  if (!*p) {
    rest = nullptr;
    return nullptr;
  }
  char* token = p;
  while (*p && !strl_has_char(p, delimiters)) p = next_char(p);
  if (*p) {
    // Taken before the NUL is written, because next_char would stay on the NUL and lose the way to
    // the rest.
    char* after = next_char(p);
    *p = '\0';
    rest = after;
  } else {
    // This points at the NUL, so the next call finds nothing more and answers null.
    rest = p;
  }
  return token;
}

int strl_char_count(const char* text) {
  int n = 0;
  for (const char* p = or_empty(text); *p; p = next_char(p)) ++n;
  return n;
}

int strl_chars_to_bytes(const char* text, int length, int count) {
  const char* t = or_empty(text);
  int total = text_length(t, length);
  // A count outside the text is answered unchanged. The test against the byte length is enough,
  // since there are never more characters than bytes.
  if (count < 0 || count > total) return count;
  int pos = 0;
  // For a double-byte character followed by "A", count 1 gives 2 and count 2 gives 3.
  for (int i = 0; i < count && pos < total; ++i) pos += step_within(t, pos, total);
  return pos;
}

int strl_bytes_to_chars(const char* text, int length, int bytes) {
  const char* t = or_empty(text);
  int total = text_length(t, length);
  if (bytes < 0 || bytes > total) return bytes;
  int pos = 0, chars = 0;
  while (pos < bytes) {
    int step = step_within(t, pos, total);
    // A character that is only partly covered does not count: 1 byte of a double-byte character
    // gives 0.
    if (pos + step > bytes) break;
    pos += step;
    ++chars;
  }
  return chars;
}

int strl_fit_bytes(const char* text, int n) {
  const char* t = or_empty(text);
  int total = static_cast<int>(std::strlen(t));
  // The whole text fits, so no walk is needed. A negative n ends up at 0 below.
  if (n >= total) return total;
  int pos = 0;
  while (pos < n) {
    int step = step_within(t, pos, total);
    if (pos + step > n) break;
    pos += step;
  }
  return pos;
}

int strl_count_by_width(const char* text, int n, int16_t flag) {
  const char* t = or_empty(text);
  int total = static_cast<int>(std::strlen(t));
  // Holds n between 0 and the length of the text.
  int within = n < total ? (n > 0 ? n : 0) : total;
  // Without double-byte characters every character is a single byte.
  if (!settings.dbcs) return flag ? within : 0;
  int pos = 0, count = 0;
  while (pos < within) {
    int step = step_within(t, pos, total);
    if (pos + step > within) break;
    // A nonzero flag counts the single-byte characters, zero the double-byte ones.
    if ((step == 1) == (flag != 0)) ++count;
    pos += step;
  }
  return count;
}

const char* strl_prev_char(const char* start, const char* current, const char* limit) {
  if (!start || !current || current <= start) return start;
  // A current position past the limit is pulled back to it before the step.
  if (limit && limit >= start && current > limit) current = limit;
  if (current == start) return start;
  if (!settings.dbcs) return current - 1;
  // A trail byte can look like a lead byte, so only a walk from the start
  // finds where the character before `current` begins.
  const char* prev = start;
  for (const char* p = start; p < current;) {
    // The text ended before current, so there are no characters to go by and the step is one byte.
    if (!*p) return current - 1;
    prev = p;
    p = next_char(p);
  }
  return prev;
}

int16_t strl_is_single_byte(const char* character) {
  return character && is_double(character) ? 0 : 1;
}

int16_t strl_char_class(const char* character) {
  if (!character || !*character) return STRL_CLASS_END;
  uint8_t c = byte_at(character);
  if (!is_double(character)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return STRL_CLASS_LETTER;
    if (c >= '0' && c <= '9') return STRL_CLASS_DIGIT;
    if (c <= 32) return STRL_CLASS_BLANK;
    if (c < 0x80) return STRL_CLASS_OTHER_ASCII;
    // A lead byte before the NUL stays a byte of its own.
    if (settings.dbcs && win::IsDBCSLeadByte(c)) return STRL_CLASS_HIGH_BYTE;
    if (japanese_rules()) {
      // With Japanese rules the other high bytes fall in with the plain ASCII symbols, not with
      // the high bytes.
      return (c >= kKatakanaFirst && c <= kKatakanaLast) ? STRL_CLASS_HALF_KATAKANA
                                                         : STRL_CLASS_OTHER_ASCII;
    }
    return STRL_CLASS_HIGH_BYTE;
  }
  if (!japanese_rules()) return STRL_CLASS_DOUBLE;
  uint8_t trail = byte_at(character + 1);
  if (c == 0x81 && trail == 0x40) return STRL_CLASS_WIDE_BLANK;
  if (c == 0x81 || c == 0x84 || c == 0x87) return STRL_CLASS_WIDE_SYMBOL;
  if (c == 0x82) {
    // Trails 0x60 to 0x79 are the capital letters and 0x81 to 0x9A the small ones; the digits
    // below are 0x4F to 0x58.
    if ((trail >= 0x60 && trail <= 0x79) || (trail >= 0x81 && trail <= 0x9A))
      return STRL_CLASS_WIDE_LETTER;
    if (trail >= 0x4F && trail <= 0x58) return STRL_CLASS_WIDE_DIGIT;
    return STRL_CLASS_WIDE_OTHER_82;
  }
  if (c == 0x83) return trail <= 0x96 ? STRL_CLASS_WIDE_KATAKANA : STRL_CLASS_WIDE_SYMBOL;
  if (c >= 0x88) return STRL_CLASS_KANJI;
  // Reached under Japanese rules by leads such as 0x85 and 0x86, which none of the tests above
  // take.
  return STRL_CLASS_DOUBLE;
}

int16_t strl_to_int(const char* text) {
  constexpr uint16_t kFlags = STRL_DIGITS | STRL_SYMBOLS;
  const char* p = or_empty(text);
  // Narrowing comes first, so under Japanese rules a full-width blank is skipped too, and
  // full-width signs and digits are read like plain ones.
  for (uint16_t c = strl_char_to_narrow(p, kFlags); c == '\t' || c == '\n' || c == '\r' || c == ' ';
       c = strl_char_to_narrow(p, kFlags))
    p = next_char(p);
  bool negative = false;
  uint16_t c = strl_char_to_narrow(p, kFlags);
  if (c == '+' || c == '-') {
    negative = c == '-';
    p = next_char(p);
  }
  uint16_t value = 0;
  for (c = strl_char_to_narrow(p, kFlags); c >= '0' && c <= '9';
       c = strl_char_to_narrow(p, kFlags)) {
    // Wraps at 16 bits without a sign of overflow: "70000" gives 4464.
    value = static_cast<uint16_t>(value * 10 + (c - '0'));
    p = next_char(p);
  }
  return static_cast<int16_t>(negative ? -value : value);
}

void strl_number_text(const char* source, char* destination, int size) {
  if (!destination || size < 1) return;
  int n = 0;
  for (const char* p = or_empty(source); *p; p = next_char(p)) {
    uint16_t c = strl_char_to_narrow(p, STRL_DIGITS | STRL_SYMBOLS);
    char out = 0;
    // Digits and signs are tested before the decimal characters. "1,234.5 kg" becomes "1234.5"
    // while the comma is not in the decimal set, and "1.234.5" when it is.
    if ((c >= '0' && c <= '9') || c == '+' || c == '-')
      out = static_cast<char>(c);
    else if (is_decimal_char(p))
      out = '.';
    if (!out) continue;
    if (n >= size - 1) break;
    destination[n++] = out;
  }
  destination[n] = '\0';
}

void strl_cr_to_crlf(char* text, int size) {
  if (!text || size < 1) return;
  int length = static_cast<int>(std::strlen(text));
  std::string out;
  out.reserve(static_cast<size_t>(length) * 2);
  int added = 0;
  for (int i = 0; i < length; ++i) {
    out += text[i];
    // The full original length is reserved, so room is only spent on added bytes and no text is
    // cut. "a\rb" gets its line feed with size 5 and stays unchanged with size 4.
    if (text[i] == '\r' && text[i + 1] != '\n' && length + added + 1 < size) {
      out += '\n';
      ++added;
    }
  }
  std::memcpy(text, out.c_str(), out.size() + 1);
}

void strl_crlf_to_cr(char* text) {
  if (!text) return;
  // Writing never gets ahead of reading, because the text can only shrink; that makes the change
  // in place possible.
  char* out = text;
  for (const char* p = text; *p; ++p) {
    *out++ = *p;
    if (p[0] == '\r' && p[1] == '\n') ++p;
  }
  *out = '\0';
}

int strl_count_lines(const char* text) {
  int n = 0;
  // Counts carriage returns, so a last line without one is not included and a lone line feed adds
  // nothing.
  for (const char* p = or_empty(text); *p; ++p) n += *p == '\r';
  return n;
}

void strl_replace_char(char* text, char from, char to) {
  if (!text || !from) return;
  for (char* p = text; *p; p = next_char(p)) {
    // Double-byte characters are passed over whole, so a trail byte equal to `from` stays as it
    // is.
    if (is_double(p) || *p != from) continue;
    *p = to;
    // Replacing by the NUL cuts the text at the first match.
    if (!to) return;
  }
}

uint16_t strl_char_to_wide(const char* character, uint16_t flags) {
  if (!character) return 0;
  uint16_t code = char_code(character);
  // A character that is already double-byte, or any character without Japanese rules, comes back
  // as it is.
  if (!japanese_rules() || code > 0xFF) return code;
  uint8_t c = static_cast<uint8_t>(code);
  if (flags & STRL_LETTERS) {
    if (c >= 'A' && c <= 'Z') return wide_code(0x82, static_cast<uint8_t>(c + 0x1F));
    if (c >= 'a' && c <= 'z') return wide_code(0x82, static_cast<uint8_t>(c - 1));
  }
  // '0' is 0x30, and adding 0x1F gives trail 0x4F, the first full-width digit.
  if ((flags & STRL_DIGITS) && c >= '0' && c <= '9')
    return wide_code(0x82, static_cast<uint8_t>(c + 0x1F));
  if (flags & STRL_SYMBOLS) {
    for (const SymbolForm& s : kSymbols)
      if (static_cast<uint8_t>(s.ascii) == c) return wide_code(0x81, s.trail);
  }
  if ((flags & STRL_KATAKANA) && c >= kKatakanaFirst && c <= kKatakanaLast &&
      kKatakana[c - kKatakanaFirst])
    return wide_code(0x83, kKatakana[c - kKatakanaFirst]);
  return code;
}

uint16_t strl_char_to_narrow(const char* character, uint16_t flags) {
  if (!character) return 0;
  uint16_t code = char_code(character);
  if (!japanese_rules() || code <= 0xFF) return code;
  uint8_t lead = static_cast<uint8_t>(code), trail = static_cast<uint8_t>(code >> 8);
  if (lead == 0x82) {
    if (flags & STRL_LETTERS) {
      // Trail 0x60 becomes 0x41, 'A'. The small letters need another offset because the trails
      // skip from 0x79 to 0x81.
      if (trail >= 0x60 && trail <= 0x79) return static_cast<uint16_t>(trail - 0x1F);
      if (trail >= 0x81 && trail <= 0x9A) return static_cast<uint16_t>(trail - 0x20);
    }
    if ((flags & STRL_DIGITS) && trail >= 0x4F && trail <= 0x58)
      return static_cast<uint16_t>(trail - 0x1F);
  }
  if (lead == 0x81 && (flags & STRL_SYMBOLS)) {
    // Both full-width double quotes end up as the same ASCII one, so widening again does not
    // always bring back the original.
    for (const SymbolForm& s : kSymbols)
      if (s.trail == trail) return static_cast<uint8_t>(s.ascii);
  }
  if (lead == 0x83 && (flags & STRL_KATAKANA)) {
    // The entry of 0 cannot match, since the trail of a double-byte code is never 0. Katakana
    // without an entry keep their full-width code.
    for (int i = 0; i < static_cast<int>(sizeof kKatakana); ++i)
      if (kKatakana[i] == trail) return static_cast<uint16_t>(kKatakanaFirst + i);
  }
  return code;
}

void strl_copy_wide(const char* source, char* destination, int size, uint16_t flags) {
  // size bounds the converted text, which can be up to twice as long as the source.
  copy_converted(source, destination, size, flags, strl_char_to_wide);
}

void strl_copy_narrow(const char* source, char* destination, int size, uint16_t flags) {
  copy_converted(source, destination, size, flags, strl_char_to_narrow);
}
