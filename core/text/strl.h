// Text functions for NUL-terminated byte strings in the system's code page,
// and the texts of the program's string table by number.
//
// Every walk honours the double-byte flag fixed by strl_init: when it is set,
// a lead byte (win::IsDBCSLeadByte) and its trail byte are one character that
// is never split, and a lead byte right before the NUL is a character of its
// own. Under the Japanese rules (language letter "J" or a Shift-JIS system
// font) the half-width and full-width forms of letters, digits, symbols and
// katakana are converted into each other, so that texts typed either way
// compare alike.
//
// Sizes, lengths and counts are in bytes unless they say characters. A null
// text is taken as the empty text.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"

// Kinds of characters for strl_char_to_wide and strl_char_to_narrow.
constexpr uint16_t STRL_LETTERS = 1;
constexpr uint16_t STRL_DIGITS = 2;
constexpr uint16_t STRL_SYMBOLS = 4;
constexpr uint16_t STRL_KATAKANA = 8;

// Codes of strl_char_class.
constexpr int16_t STRL_CLASS_END = 0;
constexpr int16_t STRL_CLASS_LETTER = 1;
constexpr int16_t STRL_CLASS_OTHER_ASCII = 3;
constexpr int16_t STRL_CLASS_HALF_KATAKANA = 4;
constexpr int16_t STRL_CLASS_BLANK = 7;  // blank or control, code 32 or below
constexpr int16_t STRL_CLASS_HIGH_BYTE = 8;
constexpr int16_t STRL_CLASS_DIGIT = 65;
constexpr int16_t STRL_CLASS_WIDE_LETTER = 129;
constexpr int16_t STRL_CLASS_WIDE_SYMBOL = 131;
constexpr int16_t STRL_CLASS_WIDE_KATAKANA = 132;
constexpr int16_t STRL_CLASS_WIDE_OTHER_82 = 133;
constexpr int16_t STRL_CLASS_KANJI = 134;
constexpr int16_t STRL_CLASS_WIDE_BLANK = 135;
constexpr int16_t STRL_CLASS_DOUBLE = 136;
constexpr int16_t STRL_CLASS_WIDE_DIGIT = 193;

// Settings, fixed at start-up. Loads the language string (string base +
// index, "E" in the player): its first character is the language letter ("E"
// when the string is empty or missing), and a second character "2" sets the
// double-byte flag, as does a double-byte system character set (Shift-JIS,
// Hangeul, Big5). Answers the Japanese flag: 1 for a Shift-JIS system font.
int16_t strl_init(int16_t text_base, int16_t text_index);
// The double-byte flag, the Japanese flag and the character set of the
// system font, as strl_init found them (0 before it runs).
int16_t strl_is_dbcs_system();
int16_t strl_is_japanese();
uint8_t strl_system_charset();
// The language letter, which the locale settings also go by.
char strl_language_letter();
// The locale's decimal characters (the locale module's decimal set, at most
// 42 bytes), which strl_number_text turns into "."; "." until it is set.
void strl_set_decimal_set(const char* set);

// Loads string base + index of the program's string table, NUL-terminated and
// cut to size - 1 bytes; answers its length. A size below 1 loads nothing and
// answers 0; a missing string gives the empty text.
int strl_load_string(char* buffer, int size, int base, int index);

// Copies at most size - 1 bytes without splitting a character, always
// terminated; answers the bytes copied (nothing and 0 for a size below 1).
int strl_copy_bounded(char* destination, const char* source, int size);
// Appends as much of the source as fits the destination's size with the NUL,
// without splitting a character. A destination with no NUL within its size is
// left alone.
char* strl_append_bounded(char* destination, const char* source, int size);
// A new block holding a copy of the text and its NUL (null for a null text or
// when memory is short). The caller frees it with mem_free.
MemBlockRef strl_dup(const char* text);
// A new block of n + 1 bytes holding the first n bytes of the source and a
// NUL; bytes after a NUL of the source are not read (zeros stand for them).
// Null for a negative n or when memory is short.
MemBlockRef strl_dup_n(const char* source, int n);
// Rewrites the text in place in double quotes, with a backslash before each
// single-byte double quote and backslash, cut at a whole character so that
// the result with both quotes and the NUL fits the size. A size of 1 or 2
// leaves the empty text; a size below 1 changes nothing.
char* strl_quote(char* text, int size);

// Byte order (unsigned bytes: the difference of the first differing bytes)
// until either text has a byte of 0x80 or above at the position compared;
// from there win::lstrcmp of the rest decides (-1, 0 or 1).
int16_t strl_cmp(const char* a, const char* b);
// As strl_cmp with "a" to "z" folded to "A" to "Z" (so "_" sorts after every
// letter) and win::lstrcmpi for the rest from a byte of 0x80 or above.
int16_t strl_icmp(const char* a, const char* b);
// The same two orders over the whole texts, without the locale comparison.
int16_t strl_cmp_bytes(const char* a, const char* b);
int16_t strl_icmp_ascii(const char* a, const char* b);
// Difference of the first differing bytes taken as signed bytes, among the
// first `count` bytes and stopping at a NUL; 0 when equal.
int16_t strl_ncmp(const char* a, const char* b, int count);

// 1 when the characters at p and q are equal: both double-byte with both
// bytes equal, or both single-byte and equal; a single-byte and a
// double-byte character are never equal.
int16_t strl_char_equal(const char* p, const char* q);
// As strl_char_equal, except that with the flag a single-byte and a
// double-byte character are equal when win::lstrcmp finds the two
// one-character texts equal.
int16_t strl_char_equal_ex(const char* p, const char* q, int16_t flag);
// 1 when the text holds the character at `character` (0 for the NUL).
int16_t strl_has_char(const char* character, const char* text);

// First and last occurrence of a character, null when absent; with the
// double-byte flag a value above 0xFF is a double-byte character, lead x 256
// + trail. The NUL (0) is found at the end of the text.
const char* strl_chr(const char* text, uint16_t character);
const char* strl_rchr(const char* text, uint16_t character);
// First character of the text that is in the set, null when none.
const char* strl_pbrk(const char* text, const char* set);
// First occurrence of the part, starting and ending on whole characters of
// the text; the text itself for an empty part; null when none.
const char* strl_str(const char* text, const char* part);
// Tokens in the manner of strtok: a text starts a walk, null continues the
// last one. The character ending a token is overwritten by a NUL (its lead
// byte, for a double-byte one).
char* strl_tok(char* text, const char* delimiters);

inline char* strl_chr(char* text, uint16_t character) {
  return const_cast<char*>(strl_chr(static_cast<const char*>(text), character));
}
inline char* strl_rchr(char* text, uint16_t character) {
  return const_cast<char*>(strl_rchr(static_cast<const char*>(text), character));
}
inline char* strl_pbrk(char* text, const char* set) {
  return const_cast<char*>(strl_pbrk(static_cast<const char*>(text), set));
}
inline char* strl_str(char* text, const char* part) {
  return const_cast<char*>(strl_str(static_cast<const char*>(text), part));
}

// Number of characters (a double-byte character counts once).
int strl_char_count(const char* text);
// Bytes taken by the first `count` characters of a text of `length` bytes (0:
// its NUL-terminated length). A negative count, or one above the length, is
// answered as it is.
int strl_chars_to_bytes(const char* text, int length, int count);
// Whole characters within the first `bytes` bytes (a double-byte character
// cut by that end is not counted); out-of-range values as above.
int strl_bytes_to_chars(const char* text, int length, int bytes);
// Length of the longest prefix of at most n bytes that splits no character.
int strl_fit_bytes(const char* text, int n);
// Within the first n bytes: the number of single-byte characters (flag set)
// or of whole double-byte characters (flag clear).
int strl_count_by_width(const char* text, int n, int16_t flag);
// The character before `current`, found by walking from `start`; `start`
// when current is at or before it. `limit` (null: none) is the end of the
// text: a current beyond it is taken as the limit, and bytes beyond a NUL
// count as single bytes.
const char* strl_prev_char(const char* start, const char* current, const char* limit);
inline char* strl_prev_char(char* start, char* current, const char* limit) {
  return const_cast<char*>(strl_prev_char(static_cast<const char*>(start), current, limit));
}
// 1 when the character there is one byte long (also for the NUL and null).
int16_t strl_is_single_byte(const char* character);
// The class code (STRL_CLASS_...) of the character; 0 for the NUL and null.
int16_t strl_char_class(const char* character);

// 16-bit value of a decimal text: leading tab, LF, CR and blank skipped, an
// optional sign, digits up to the first non-digit, wrapping on overflow.
// Characters are read through strl_char_to_narrow with STRL_DIGITS |
// STRL_SYMBOLS, so full-width blanks, signs and digits count under the
// Japanese rules.
int16_t strl_to_int(const char* text);
// Copies only the digits and the signs "+-" of the source (full-width forms
// under the Japanese rules, written single-byte) and a "." for each decimal
// character (the locale's decimal set, ".", and the full-width full stop
// under the Japanese rules); NUL-terminated within the size.
void strl_number_text(const char* source, char* destination, int size);

// Inserts an LF after every CR not already followed by one, from the start,
// while the text with its NUL stays within the size.
void strl_cr_to_crlf(char* text, int size);
// Removes the LF of every CR LF pair in place.
void strl_crlf_to_cr(char* text);
// Number of CR characters.
int strl_count_lines(const char* text);
// Replaces every single-byte `from` by `to`; replacing by NUL stops after the
// first.
void strl_replace_char(char* text, char from, char to);

// Character codes of strl_char_to_wide and strl_char_to_narrow: a single
// byte as its value, a double-byte character with the lead byte in the low
// byte and the trail byte in the high byte (its bytes in memory order).
//
// Under the Japanese rules, the full-width form of a half-width character of
// a kind the flags ask for ("a" to "z" become the full-width capitals);
// otherwise the character itself.
uint16_t strl_char_to_wide(const char* character, uint16_t flags);
// Under the Japanese rules, the single-byte form of a full-width character of
// a kind the flags ask for; otherwise the character itself.
uint16_t strl_char_to_narrow(const char* character, uint16_t flags);
// Copies converting each character as above, never beyond size - 1 bytes nor
// splitting a character, terminated; without the Japanese rules a plain
// strl_copy_bounded.
void strl_copy_wide(const char* source, char* destination, int size, uint16_t flags);
void strl_copy_narrow(const char* source, char* destination, int size, uint16_t flags);
