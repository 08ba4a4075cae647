// Text matching: the wildcard matcher of the string functions, text search
// and the judging of typed entries; words and their counting; the character
// tests (white space, punctuation, word boundaries) that the editor and the
// engine share; and the judge of a learner's entry against the pattern of a
// text-entry response.
//
// Texts are NUL-terminated code-page bytes; a range is (start, end) with end
// exclusive. With the double-byte flag of the string library, characters
// are stepped whole and a double-byte character counts as one.
//
// The wildcard matcher tables the results of its star searches per star
// run and text position, so nested stars cost at most (stars x text length)
// steps and nothing recurses, while the results stay those of the
// first-found (or, with `longest`, the furthest) search; MatchtxWildcard
// keeps the tables across start positions for the scans of Find, RFind and
// Replace. With ignore punctuation a pattern character passes over a run of
// punctuation in one step, and a star search looks for the bytes the
// case-blind comparison itself accepts, so both agree under every
// character set. In double-byte mode words end where the editor's word
// rule ends them (ed_next_word). The judge's hit set holds one 32-bit item
// per hit, alternative << 16 | word, and the needed-word count comes from
// the response's attribute (exeval_get_int); a judge without memory for its
// hit set or its copies answers 0, and a hit the set cannot record fails
// its alternative rather than being counted.
#pragma once
#include <cstdint>
#include <memory>

#include "core/mem/mem.h"
#include "engine/services.h"

// Options of a text-entry response (bits of its class attribute byte).
constexpr uint8_t MATCHTX_INCREMENTAL = 0x04;
constexpr uint8_t MATCHTX_IGNORE_ORDER = 0x08;
constexpr uint8_t MATCHTX_IGNORE_EXTRA_WORDS = 0x10;
constexpr uint8_t MATCHTX_IGNORE_BLANKS = 0x20;
constexpr uint8_t MATCHTX_IGNORE_PUNCT = 0x40;
constexpr uint8_t MATCHTX_IGNORE_CASE = 0x80;

// The work buffer of comment stripping, and the longest pattern a response
// title gives.
constexpr int MATCHTX_STRIP_BUFFER = 421;
constexpr int MATCHTX_TITLE_MAX = 410;

// The hit-set item of word `word` of alternative `alternative` (both from 1,
// at most 65535). The set lives in memory only, so the item takes 16 bits
// of each.
constexpr uint32_t matchtx_hit_key(uint32_t alternative, uint32_t word) {
  return alternative << 16 | word;
}

// Matches the pattern from the start of the text: "*" any run of
// characters, "?" any one character, "\" makes the next pattern character
// literal (a "\" ending the pattern never matches). With ignore punctuation
// a punctuation character of the text that differs from the pattern's is
// passed over. The end of the matched part (a match need not reach the
// text end), or null when the pattern does not match there. With `longest`
// a star takes the furthest match, else the first one found.
//
// With ignore punctuation a run of punctuation is passed over in one step
// (a table per pattern character, made when first needed), so a star
// search stays linear in the text.
//
// A star ending the pattern matches to the text end. Once the text is used
// up the rest of the pattern must be empty or exactly one "*": so "a*"
// matches "a" but "a**" does not (it does match "ab").
const char* matchtx_wildcard(const char* text, const char* end, const char* pattern,
                             int16_t ignore_case, int16_t ignore_punct, int16_t longest);

// One pattern matched against one text from many positions (the string
// functions' scans): what the star searches found is kept between calls,
// so a scan stays polynomial however the stars nest. `base` is the lowest
// position that will be matched from; the pattern must outlive the object.
class MatchtxWildcard {
 public:
  MatchtxWildcard(const char* base, const char* end, const char* pattern, int16_t ignore_case,
                  int16_t ignore_punct, int16_t longest);
  ~MatchtxWildcard();
  MatchtxWildcard(const MatchtxWildcard&) = delete;
  MatchtxWildcard& operator=(const MatchtxWildcard&) = delete;
  // As matchtx_wildcard from `at`, a character boundary stepped to from
  // base, at most end.
  const char* match(const char* at);

 private:
  friend const char* matchtx_wildcard(const char*, const char*, const char*, int16_t, int16_t,
                                      int16_t);
  struct State;
  std::unique_ptr<State> state_;
};

// The start of the next word at or after the position (null when only
// white space is left before the end), with its length in bytes. A null end
// is the text's NUL. Single-byte: a word runs to the next white space
// (punctuation belongs to it); double-byte: the editor's word rule.
const char* matchtx_next_word(const char* position, const char* end, int32_t* length);
int32_t matchtx_word_count(const char* text);
// 1 when every character of the range is punctuation (also when empty).
int16_t matchtx_all_punct(const char* start, int32_t length);
// The first single-byte `character` in the range, null when none; with
// ignore case also any single byte the case-blind comparison takes as equal
// (a letter's other case; none for the high bytes of a double-byte set).
const char* matchtx_find_char(const char* start, const char* end, char character,
                              int16_t ignore_case);
// The first `character` not escaped by a backslash, null when none (a
// backslash ending the text ends the search).
const char* matchtx_find_unescaped(const char* text, char character);
// Removes every single-byte `character` in place.
void matchtx_remove_char(char* text, char character);
// Cuts the text in place before its first "--". Backslashes are dropped,
// and the character after one is kept without being looked at. A text
// longer than the work buffer is cut there, at a whole character.
void matchtx_strip_comment(char* text);

// Character tests; each takes a pointer to the character (null gives 0, or
// 1 for the word break).
int16_t matchtx_is_space(const char* character);
int16_t matchtx_is_punct(const char* character);
int16_t matchtx_is_word_break(const char* character);
// Whether a word starts at p (q: the position it is compared with, start:
// the text's start).
int16_t matchtx_is_word_start(const char* p, const char* q, const char* start);
int16_t matchtx_is_dbcs_word_char(const char* character);

// The pattern part of the judge: 1 when the entry matches one alternative
// of the pattern (a response title stripped of its comment) for this try.
// `options` are MATCHTX_* bits; `needed` the words an alternative needs (0:
// all of its words); `hits` the hit set kept across tries, or null for one
// of this call only.
int16_t matchtx_judge_pattern(uint8_t options, int32_t needed, const char* pattern,
                              MemBlockRef hits, int16_t try_number, const char* entry);
// The judge of a text-entry response icon: its options and needed words
// from its attributes, its pattern from its title.
int16_t matchtx_judge_entry(MemBlockRef hits, int16_t try_number, const char* entry,
                            NodeId response);
