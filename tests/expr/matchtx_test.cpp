// Text matching: the wildcard matcher, words, the character tests and the
// judge of typed entries against response patterns.
#include "expr/matchtx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem/set.h"
#include "core/text/strl.h"
#include "display/services.h"
#include "tests/core/piece_fixture.h"
#include "tests/expr/expr_fixture.h"
#include "tests/expr/wildcard_reference.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace pgn_test {
namespace {

constexpr int16_t kWordFlagsForTest = ED_WORD_SAME_CLASS | ED_WORD_WIDE_CLASSES;

class MatchTest : public ExprTest {
 protected:
  void TearDown() override {
    use_charset(win::ANSI_CHARSET);
    ExprTest::TearDown();
  }
  static void use_charset(uint8_t charset) {
    win::host_config().charset = charset;
    strl_init(0, 7);
  }
  // The matched length, or -1 when the pattern does not match.
  static int wildcard(const std::string& text, const char* pattern, int ic = 0, int ip = 0,
                      int longest = 0) {
    const char* r = matchtx_wildcard(text.c_str(), text.c_str() + text.size(), pattern,
                                     static_cast<int16_t>(ic), static_cast<int16_t>(ip),
                                     static_cast<int16_t>(longest));
    return r ? static_cast<int>(r - text.c_str()) : -1;
  }
  static std::vector<std::string> words(const char* text) {
    std::vector<std::string> out;
    int32_t n = 0;
    for (const char* w = matchtx_next_word(text, nullptr, &n); w;
         w = matchtx_next_word(w + n, nullptr, &n))
      out.emplace_back(w, n);
    return out;
  }
};

TEST_F(MatchTest, Wildcards) {
  struct Case {
    const char* text;
    const char* pattern;
    int ic, ip, longest;
    int result;
  };
  const Case cases[] = {
      {"abc", "a*c", 0, 0, 0, 3},
      {"abc", "ab", 0, 0, 0, 2},
      {"abc", "abcd", 0, 0, 0, -1},
      {"a*c", "a\\*c", 0, 0, 0, 3},
      {"abc", "a\\*c", 0, 0, 0, -1},
      {"abc", "ab\\", 0, 0, 0, -1},
      {"ab", "ab\\", 0, 0, 0, -1},
      {"a", "a*", 0, 0, 0, 1},
      {"a", "a**", 0, 0, 0, -1},
      {"ab", "a**", 0, 0, 0, 2},
      {"abc", "a?c", 0, 0, 0, 3},
      {"ac", "a?c", 0, 0, 0, -1},
      {"abc", "*", 0, 0, 0, 3},
      {"", "*", 0, 0, 0, 0},
      {"", "", 0, 0, 0, 0},
      {"", "a", 0, 0, 0, -1},
      {"abc", "", 0, 0, 0, 0},
      {"ABC", "abc", 0, 0, 0, -1},
      {"ABC", "abc", 1, 0, 0, 3},
      {"xAb", "*ab", 1, 0, 0, 3},
      {"xAb", "*ab", 0, 0, 0, -1},
      {"don't", "dont", 0, 1, 0, 5},
      {"don't", "dont", 0, 0, 0, -1},
      {"d'o", "*o", 0, 1, 0, 3},
      {"abcbd", "a*b", 0, 0, 0, 2},
      {"abcbd", "a*b", 0, 0, 1, 4},
      {"abcbc", "a*bc", 0, 0, 0, 3},
      {"abcbc", "a*bc", 0, 0, 1, 5},
      {"a?b", "a\\?b", 0, 0, 0, 3},
      {"axb", "a\\?b", 0, 0, 0, -1},
      {"ab", "a\\b", 0, 0, 0, 2},
      {"abab", "*?b", 0, 0, 0, 2},
      {"abab", "*?b", 0, 0, 1, 4},
      // Accented letters fold by the same mapping after a star as without.
      {"x\xE9t\xE9", "*\xC9t\xC9", 1, 0, 0, 4},
      {"\xE9t\xE9", "\xC9t\xC9", 1, 0, 0, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcard(c.text, c.pattern, c.ic, c.ip, c.longest), c.result)
        << c.pattern << " on " << c.text << " ic " << c.ic << " ip " << c.ip << " longest "
        << c.longest;
}

// Every pattern over a small alphabet against every short text, in every
// mode: the matcher gives what the plain search gives.
TEST_F(MatchTest, StarSearchKeepsTheResultsOfThePlainSearch) {
  const char alphabet[] = {'a', 'B', '*', '?', '\\', '\''};
  const char letters[] = {'a', 'b', '\''};
  std::vector<std::string> texts{""};
  for (int length = 1, n = 3; length <= 5; ++length, n *= 3) {
    for (int code = 0; code < n; ++code) {
      std::string t;
      for (int i = 0, c = code; i < length; ++i, c /= 3) t += letters[c % 3];
      texts.push_back(t);
    }
  }
  int compared = 0;
  for (int length = 1, n = 6; length <= 4; ++length, n *= 6) {
    for (int code = 0; code < n; code += 5) {
      std::string pattern;
      for (int i = 0, c = code; i < length; ++i, c /= 6) pattern += alphabet[c % 6];
      for (const std::string& text : texts) {
        for (int mode = 0; mode < 8; ++mode) {
          const pgn_test::WildcardReference ref{text.c_str() + text.size(), (mode & 1) != 0,
                                                (mode & 2) != 0, (mode & 4) != 0};
          const char* expected = ref.wild(text.c_str(), pattern.c_str());
          const int want = expected ? static_cast<int>(expected - text.c_str()) : -1;
          ASSERT_EQ(wildcard(text, pattern.c_str(), mode & 1, (mode >> 1) & 1, (mode >> 2) & 1),
                    want)
              << pattern << " on " << text << " mode " << mode;
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 500000);
}

// Stars that would each retry every position still end at once: the
// matcher keeps what each star found at each position.
TEST_F(MatchTest, PathologicalStarsFinishFast) {
  const std::string text(20000, 'a');
  EXPECT_EQ(wildcard(text, "*a*a*a*a*a*a*a*a*a*a*a*a*b", 0, 0, 1), -1);
  EXPECT_EQ(wildcard(text, "*a*a*a*a*a*a*a*a*a*a*a*a*b", 1, 1, 0), -1);
  EXPECT_EQ(wildcard(text, "a*a*a*a*a*a*a*a*a*a*a*a*a", 0, 0, 1), 20000);
  MatchtxWildcard matcher(text.c_str(), text.c_str() + text.size(), "*a*a*a*a*a*a*a*b", 0, 0, 0);
  for (const char* p = text.c_str(); p < text.c_str() + text.size(); ++p)
    ASSERT_EQ(matcher.match(p), nullptr);
}

// Passing over punctuation takes one step per run, not one per character
// for each position a star tries.
TEST_F(MatchTest, LongPunctuationRunsFinishFast) {
  const std::string bangs(100000, '!');
  for (int longest = 0; longest <= 1; ++longest) {
    EXPECT_EQ(wildcard(bangs, "*?x", 0, 1, longest), -1);
    EXPECT_EQ(wildcard(bangs, "*x", 1, 1, longest), -1);
    EXPECT_EQ(wildcard(bangs, "*?,", 0, 1, longest), -1);  // a punctuation character that differs
    EXPECT_EQ(wildcard(bangs, "*?!x", 0, 1, longest), -1);
    EXPECT_EQ(wildcard(bangs + "ax", "*?x", 0, 1, longest), 100002);
    EXPECT_EQ(wildcard(bangs + ",x", "*?,x", 0, 1, longest), 100002);
  }
  const uint8_t punct = MATCHTX_IGNORE_PUNCT;
  EXPECT_EQ(matchtx_judge_pattern(punct, 0, "*?x", nullptr, 1, bangs.c_str()), 0);
  EXPECT_EQ(matchtx_judge_pattern(punct, 0, "*?x", nullptr, 1, (bangs + "ax").c_str()), 1);
}

// Under a double-byte character set the single bytes above 0x7F have no
// other case, for the comparison and for the star search alike.
TEST_F(MatchTest, StarSearchFoldsCaseAsTheComparison) {
  struct Case {
    uint8_t charset;
    const char* text;
    const char* pattern;
    int result;
  };
  const Case cases[] = {
      {win::ANSI_CHARSET, "\xFD", "\xDD", 1},
      {win::ANSI_CHARSET, "x\xFD", "*\xDD", 2},
      {win::SHIFTJIS_CHARSET, "\xFD", "\xDD", -1},
      {win::SHIFTJIS_CHARSET, "x\xFD", "*\xDD", -1},
      {win::SHIFTJIS_CHARSET, "x\xDD", "*\xDD", 2},
      {win::SHIFTJIS_CHARSET, "xA", "*a", 2},
      {win::SHIFTJIS_CHARSET, "\x88\x61", "\x88\x41", -1},  // trails that look like letters
      {win::SHIFTJIS_CHARSET, "x\x88\x61", "*\x88\x41", -1},
  };
  for (const Case& c : cases) {
    use_charset(c.charset);
    EXPECT_EQ(wildcard(c.text, c.pattern, 1), c.result) << c.pattern << " on " << c.text;
  }
  use_charset(win::ANSI_CHARSET);
  const char ansi[] = "x\xFD";
  EXPECT_EQ(matchtx_find_char(ansi, ansi + 2, '\xDD', 1), ansi + 1);
  use_charset(win::SHIFTJIS_CHARSET);
  EXPECT_EQ(matchtx_find_char(ansi, ansi + 2, '\xDD', 1), nullptr);
}

// The exhaustive comparison once more under Shift-JIS, with high single
// bytes, a kanji and a trail byte that looks like a backslash.
TEST_F(MatchTest, DoubleByteStarSearchKeepsTheResultsOfThePlainSearch) {
  use_charset(win::SHIFTJIS_CHARSET);
  const std::vector<std::string> pieces = {"a", "A", "\xDD", "\xFD", "\x83\x5C", "!"};
  const std::vector<std::string> pattern_pieces = {"*", "?", "\\", "a", "\xDD", "\x83\x5C", "!"};
  std::vector<std::string> texts{""};
  for (size_t from = 0, length = 1; length <= 3; ++length) {
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i)
      for (const std::string& piece : pieces) texts.push_back(texts[i] + piece);
    from = to;
  }
  std::vector<std::string> patterns{""};
  for (size_t from = 0, length = 1; length <= 3; ++length) {
    const size_t to = patterns.size();
    for (size_t i = from; i < to; ++i)
      for (const std::string& piece : pattern_pieces) patterns.push_back(patterns[i] + piece);
    from = to;
  }
  for (const std::string& pattern : patterns) {
    for (const std::string& text : texts) {
      for (int mode = 0; mode < 8; ++mode) {
        const WildcardReference ref{text.c_str() + text.size(), (mode & 1) != 0, (mode & 2) != 0,
                                    (mode & 4) != 0};
        const char* expected = ref.wild(text.c_str(), pattern.c_str());
        const int want = expected ? static_cast<int>(expected - text.c_str()) : -1;
        ASSERT_EQ(wildcard(text, pattern.c_str(), mode & 1, (mode >> 1) & 1, (mode >> 2) & 1), want)
            << pattern << " on " << text << " mode " << mode;
      }
    }
  }
}

TEST_F(MatchTest, WordsAndCharacters) {
  EXPECT_EQ(words("  two   words  "), (std::vector<std::string>{"two", "words"}));
  EXPECT_EQ(words("don't, stop.\tnow\r\n"), (std::vector<std::string>{"don't,", "stop.", "now"}));
  EXPECT_EQ(matchtx_word_count("  two   words  "), 2);
  EXPECT_EQ(matchtx_word_count(""), 0);
  EXPECT_EQ(matchtx_word_count(" \t\r\n"), 0);
  const char text[] = "one two";
  int32_t n = 0;
  EXPECT_EQ(matchtx_next_word(text, text + 2, &n), text);  // the end cuts the word
  EXPECT_EQ(n, 2);
  EXPECT_EQ(matchtx_next_word(text + 3, text + 4, &n), nullptr);

  EXPECT_EQ(matchtx_all_punct("", 0), 1);
  EXPECT_EQ(matchtx_all_punct("!?.", 3), 1);
  EXPECT_EQ(matchtx_all_punct("!a", 2), 0);
  const char abc[] = "xAbab";
  EXPECT_EQ(matchtx_find_char(abc, abc + 5, 'a', 0), abc + 3);
  EXPECT_EQ(matchtx_find_char(abc, abc + 5, 'a', 1), abc + 1);
  EXPECT_EQ(matchtx_find_char(abc, abc + 2, 'b', 1), nullptr);
  const char bars[] = "a\\|b|c";
  EXPECT_EQ(matchtx_find_unescaped(bars, '|'), bars + 4);
  EXPECT_EQ(matchtx_find_unescaped("ab\\", '|'), nullptr);
  EXPECT_EQ(matchtx_find_unescaped("ab", '|'), nullptr);
  char blanks[] = " new  york ";
  matchtx_remove_char(blanks, ' ');
  EXPECT_STREQ(blanks, "newyork");

  struct Char {
    const char* c;
    int space, punct, brk;
  };
  const Char chars[] = {{" ", 1, 0, 1}, {"\t", 1, 0, 1},   {"\r", 1, 0, 1}, {"\n", 1, 0, 1},
                        {"a", 0, 0, 0}, {"7", 0, 0, 0},    {"!", 0, 1, 1},  {"'", 0, 1, 1},
                        {"~", 0, 1, 1}, {"\xE9", 0, 0, 0}, {"", 0, 0, 1}};
  for (const Char& c : chars) {
    EXPECT_EQ(matchtx_is_space(c.c), c.space) << c.c;
    EXPECT_EQ(matchtx_is_punct(c.c), c.punct) << c.c;
    EXPECT_EQ(matchtx_is_word_break(c.c), c.brk) << c.c;
  }
  EXPECT_EQ(matchtx_is_space(nullptr), 0);
  EXPECT_EQ(matchtx_is_punct(nullptr), 0);
  EXPECT_EQ(matchtx_is_word_break(nullptr), 1);
  const char ab[] = "a b";
  EXPECT_EQ(matchtx_is_word_start(ab + 1, ab, ab), 1);
  EXPECT_EQ(matchtx_is_word_start(ab + 1, ab + 1, ab), 0);
  EXPECT_EQ(matchtx_is_word_start(ab, ab + 1, ab), 0);
  EXPECT_EQ(matchtx_is_dbcs_word_char("a"), 1);
}

TEST_F(MatchTest, CommentsAreStrippedWithinTheWorkBuffer) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"paris -- the capital", "paris "},
      {"a\\-\\-b--c", "a--b"},
      {"\\|x\\", "|x"},
      {"--all", ""},
      {"a-b", "a-b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    matchtx_strip_comment(text.data());
    EXPECT_STREQ(text.c_str(), c.result) << c.text;
  }
  std::string longer(1000, 'x');
  matchtx_strip_comment(longer.data());
  EXPECT_EQ(std::strlen(longer.c_str()), 420u);

  use_charset(win::SHIFTJIS_CHARSET);
  std::string wide = std::string(419, 'x') + "\x88\x9F" + "yy";
  matchtx_strip_comment(wide.data());
  EXPECT_EQ(std::strlen(wide.c_str()), 419u);  // the double-byte character did not fit whole
}

struct JudgeCase {
  uint8_t options;
  int32_t needed;
  const char* pattern;
  int16_t try_number;
  const char* entry;
  int16_t result;
};

constexpr uint8_t kCase = MATCHTX_IGNORE_CASE;
constexpr uint8_t kPunct = MATCHTX_IGNORE_PUNCT;
constexpr uint8_t kExtra = MATCHTX_IGNORE_EXTRA_WORDS;
constexpr uint8_t kOrder = MATCHTX_IGNORE_ORDER;
constexpr uint8_t kBlanks = MATCHTX_IGNORE_BLANKS;

TEST_F(MatchTest, JudgingPatterns) {
  const JudgeCase cases[] = {
      // Try numbers.
      {0, 0, "#2 paris|london", 1, "paris", 0},
      {0, 0, "#2 paris|london", 2, "paris", 1},
      {0, 0, "#2 paris|london", 1, "london", 1},
      {0, 0, "#2 paris|london", 7, "london", 1},
      {0, 0, "#paris", 1, "paris", 1},  // "#" without a digit is only skipped
      {0, 0, "#12 x", 1, "x", 1},       // one digit counts
      {0, 0, "#12 x", 2, "x", 0},
      // Inversion.
      {kExtra, 0, "~yes", 1, "no thanks", 1},
      {kExtra, 0, "~yes", 1, "oh yes", 0},
      {0, 0, "~yes", 1, "no", 0},  // an unmatched word fails it either way
      {0, 0, "~yes", 1, "yes", 0},
      {0, 0, "~yes", 1, "", 1},
      // Word order.
      {0, 0, "one two", 1, "two one", 0},
      {kOrder, 0, "one two", 1, "two one", 1},
      {0, 0, "one two", 1, "one two", 1},
      {0, 0, "the the", 1, "the the", 1},  // each word of the pattern takes one
      {0, 0, "the", 1, "the the", 0},
      // Case and punctuation.
      {0, 0, "Paris", 1, "paris", 0},
      {kCase, 0, "Paris", 1, "PARIS", 1},
      {kPunct, 0, "dont", 1, "don't", 1},
      {0, 0, "dont", 1, "don't", 0},
      {kPunct, 0, "paris", 1, "paris!", 1},
      {0, 0, "paris", 1, "paris!", 0},
      {kPunct, 0, "paris", 1, "paris , !", 1},  // words of punctuation only are passed over
      {0, 0, "paris", 1, "paris !", 0},
      // Extra words.
      {0, 0, "paris", 1, "it is paris", 0},
      {kExtra, 0, "paris", 1, "it is paris", 1},
      {kExtra, 0, "paris", 1, "it is london", 0},
      // Blanks.
      {kBlanks, 0, "newyork", 1, " new york", 1},
      {0, 0, "newyork", 1, "new york", 0},
      // Needed words.
      {0, 2, "red green blue", 1, "red blue", 1},
      {0, 0, "red green blue", 1, "red blue", 0},
      {0, 2, "red green blue", 1, "blue", 0},
      {0, 0, "red green blue", 1, "red green blue", 1},
      // Wildcards inside words.
      {0, 0, "gr*n", 1, "green", 1},
      {0, 0, "gr?n", 1, "green", 0},
      {kCase | kPunct, 0, "col*r", 1, "COLOUR!", 1},
      // Alternatives.
      {0, 0, "a|b|c", 1, "c", 1},
      {0, 0, "a\\|b", 1, "a|b", 1},
      {0, 0, "", 1, "", 1},
      {0, 0, "x", 1, "", 0},
  };
  for (const JudgeCase& c : cases)
    EXPECT_EQ(matchtx_judge_pattern(c.options, c.needed, c.pattern, nullptr, c.try_number, c.entry),
              c.result)
        << c.pattern << " / " << c.entry << " try " << c.try_number << " options "
        << int{c.options};
}

// A hit set kept across tries: with incremental matching the words of
// earlier tries count, and a word once matched is not matched again.
TEST_F(MatchTest, IncrementalHitSets) {
  MemBlockRef hits = set_create();
  ASSERT_NE(hits, nullptr);
  const uint8_t options = MATCHTX_INCREMENTAL;
  EXPECT_EQ(matchtx_judge_pattern(options, 0, "red green blue", hits, 1, "red"), 0);
  EXPECT_EQ(matchtx_judge_pattern(options, 0, "red green blue", hits, 2, "green"), 0);
  EXPECT_EQ(matchtx_judge_pattern(options, 0, "red green blue", hits, 3, "red"), 0);
  EXPECT_EQ(lset_contains(hits, matchtx_hit_key(1, 1)), 1);
  EXPECT_EQ(lset_contains(hits, matchtx_hit_key(1, 2)), 1);
  EXPECT_EQ(matchtx_judge_pattern(options, 0, "red green blue", hits, 4, "blue"), 1);
  set_clear(hits);
  EXPECT_EQ(matchtx_judge_pattern(0, 0, "red green blue", hits, 1, "red"), 0);
  EXPECT_EQ(matchtx_judge_pattern(0, 0, "red green blue", hits, 2, "green"), 0);
  set_free(hits);
}

// Hits of alternatives past the 63rd or words past the 1023rd keep their
// own keys.
TEST_F(MatchTest, HitKeysOfManyAlternativesDoNotCollide) {
  std::string pattern = "x y";
  for (int i = 2; i <= 64; ++i) pattern += "|q";
  pattern += "|x";  // alternative 65
  MemBlockRef hits = set_create();
  EXPECT_EQ(matchtx_judge_pattern(0, 0, pattern.c_str(), hits, 1, "x"), 1);
  EXPECT_EQ(lset_contains(hits, matchtx_hit_key(65, 1)), 1);
  set_clear(hits);
  std::string words;
  for (int i = 1; i <= 1100; ++i) words += "w ";
  words += "z";
  // Word 1101 of alternative 1 in 10 bits would be word 77 of alternative 2.
  ASSERT_EQ(lset_add(hits, matchtx_hit_key(2, 77)), 1);
  EXPECT_EQ(matchtx_judge_pattern(kExtra, 1, (words + "|z").c_str(), hits, 1, "z"), 1);
  EXPECT_EQ(lset_contains(hits, matchtx_hit_key(1, 1101)), 1);
  set_free(hits);
}

// A hit the set cannot hold is not counted: with the set at its item limit
// the alternative fails, inverted or not, rather than matching on a hit it
// could not record.
TEST_F(MatchTest, AHitThatCannotBeRecordedFailsTheAlternative) {
  MemBlockRef hits = set_create();
  ASSERT_NE(hits, nullptr);
  int16_t limit = 1;
  while (lset_put(hits, static_cast<int16_t>(limit * 2), matchtx_hit_key(999, 1))) limit *= 2;
  for (int16_t step = limit / 2; step; step /= 2)
    if (lset_put(hits, static_cast<int16_t>(limit + step), matchtx_hit_key(999, 1))) limit += step;
  ASSERT_EQ(lset_add(hits, matchtx_hit_key(1, 1)), 0);  // full
  EXPECT_EQ(matchtx_judge_pattern(0, 0, "x", hits, 1, "x"), 0);
  EXPECT_EQ(matchtx_judge_pattern(kExtra, 0, "~x", hits, 1, "x"), 0);
  EXPECT_EQ(matchtx_judge_pattern(0, 0, "x|", hits, 1, ""), 1);  // no word to record
  set_free(hits);
  EXPECT_EQ(matchtx_judge_pattern(0, 0, "x", nullptr, 1, "x"), 1);
}

// The word-start test against a second position, the symbols that join
// full-width letters in words, and control characters as a run of their
// own class.
TEST_F(MatchTest, DoubleByteWordStartsAndClasses) {
  use_charset(win::SHIFTJIS_CHARSET);
  const char ab[] = "ab cd";
  const std::string kana = "\x93\x8C\x82\xCD";  // a kanji, a hiragana
  struct Case {
    const char* text;
    int p, q;  // offsets; q -1 for none
    int16_t result;
  };
  const Case cases[] = {
      {ab, 2, 3, 1},            // a blank before q
      {ab, 2, 4, 0},            // q inside a run of one class
      {ab, 2, 5, 1},            // q at the end: not looked at
      {ab, 2, 0, 1},            // q at the start: not looked at
      {ab, 1, -1, 0},           // inside "ab"
      {kana.c_str(), 4, 2, 1},  // q where the class changes
      {kana.c_str(), 2, -1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchtx_is_word_start(c.text + c.p, c.q < 0 ? nullptr : c.text + c.q, c.text),
              c.result)
        << c.text << " " << c.p << " " << c.q;
  // The full-width "!" (class 131) joins the full-width letters before it.
  EXPECT_EQ(words("\x82\x60\x81\x49\x82\x61"),
            (std::vector<std::string>{"\x82\x60\x81\x49\x82\x61"}));
  EXPECT_EQ(words("ab\x01\x02"
                  "cd"),
            (std::vector<std::string>{"ab", "\x01\x02", "cd"}));
}

// Shift-JIS: double-byte characters are whole, words of entries end where
// the class of characters changes, the full-width blank separates words.
TEST_F(MatchTest, DoubleByteTexts) {
  use_charset(win::SHIFTJIS_CHARSET);
  const char kTokyo[] = "\x93\x8C\x8B\x9E";  // two kanji
  const char kWa[] = "\x82\xCD";             // a hiragana
  const std::string sentence = std::string(kTokyo) + kWa;
  EXPECT_EQ(words(sentence.c_str()), (std::vector<std::string>{kTokyo, kWa}));
  EXPECT_EQ(words("ab\x81\x40"
                  "cd"),
            (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(matchtx_word_count("abc,def 12"), 2);  // ASCII is one class

  EXPECT_EQ(wildcard(kTokyo, "\x93\x8C?"), 4);
  EXPECT_EQ(wildcard(kTokyo, "??"), 4);
  EXPECT_EQ(wildcard(kTokyo, "*\x8B\x9E"), 4);
  EXPECT_EQ(wildcard(kTokyo, "\x93"), -1);  // half a character never matches
  // A trail byte that looks like a backslash is not one.
  const char so[] = "\x83\x5Cx\\";
  EXPECT_EQ(matchtx_find_char(so, so + 4, '\\', 0), so + 3);
  const char bar[] = "\x83\x5C|";
  EXPECT_EQ(matchtx_find_unescaped(bar, '|'), bar + 2);

  EXPECT_EQ(matchtx_is_space("\x81\x40"), 1);
  EXPECT_EQ(matchtx_is_punct("\x81\x49"), 1);  // the full-width "!"
  EXPECT_EQ(matchtx_is_punct(kTokyo), 0);
  EXPECT_EQ(matchtx_is_word_break(kTokyo), 1);
  EXPECT_EQ(matchtx_is_dbcs_word_char(kTokyo), 0);
  EXPECT_EQ(matchtx_is_dbcs_word_char("\x82\x60"), 1);  // the full-width "A"
  EXPECT_EQ(matchtx_is_dbcs_word_char("a"), 1);
  // A word starts where the class changes, and not inside a run of one.
  EXPECT_EQ(matchtx_is_word_start(sentence.c_str() + 4, nullptr, sentence.c_str()), 1);
  EXPECT_EQ(matchtx_is_word_start(sentence.c_str() + 2, nullptr, sentence.c_str()), 0);

  EXPECT_EQ(matchtx_judge_pattern(0, 0, kTokyo, nullptr, 1, sentence.c_str()), 0);
  EXPECT_EQ(matchtx_judge_pattern(kExtra, 0, kTokyo, nullptr, 1, sentence.c_str()), 1);
  EXPECT_EQ(matchtx_judge_pattern(kPunct, 0, kTokyo, nullptr, 1,
                                  (std::string(kTokyo) + "\x81\x49").c_str()),
            1);
}

// The editor's word steps that double-byte words follow: blanks, then a
// word up to a blank or a change of class.
TEST_F(MatchTest, EditorWordSteps) {
  use_charset(win::SHIFTJIS_CHARSET);
  const std::string text = std::string("  ab\x93\x8C\x8B\x9E") + "  cd";
  const int32_t end = static_cast<int32_t>(text.size());
  struct Case {
    int32_t position;
    int16_t flags;
    int32_t result;
  };
  const Case cases[] = {
      {0, kWordFlagsForTest, 4},                               // blanks, then "ab"
      {4, kWordFlagsForTest, 8},                               // the kanji run
      {0, ED_WORD_BLANKS_ONLY, 2},                             // only the blanks
      {4, kWordFlagsForTest | ED_WORD_SKIP_BLANKS_AFTER, 10},  // and the blanks after it
      {10, kWordFlagsForTest, 12},
      {12, kWordFlagsForTest, 12},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ed_next_word(text.c_str(), c.position, end, c.flags), c.result) << c.position;
  EXPECT_EQ(ed_next_word(text.c_str(), 0, 3, kWordFlagsForTest), 3);  // never past the end
  EXPECT_EQ(ed_next_word(text.c_str() + 4, -4, end - 4, kWordFlagsForTest), 0);  // not before it
  EXPECT_EQ(ed_next_word(text.c_str(), 0, -1, kWordFlagsForTest), 0);
  // Only the blank and the full-width blank are blanks; a tab ends a word
  // as a character of another class.
  EXPECT_EQ(ed_next_word("\tab", 0, 3, kWordFlagsForTest), 1);
  EXPECT_EQ(ed_next_word("\x81\x40"
                         "ab",
                         0, 4, kWordFlagsForTest),
            4);
  // Without the class rule, word characters of the matcher hold together.
  const char wide[] = "\x82\x60\x82\x61\x88\x9F";  // full-width A, B, then a kanji
  EXPECT_EQ(ed_next_word(wide, 0, 6, 0), 4);
}

// The judge of an icon: options from the class attribute byte, the pattern
// from the title without its comment.
class JudgeIconTest : public PieceTest {};

TEST_F(JudgeIconTest, OptionsAndPatternComeFromTheResponse) {
  pk::Piece p;
  p.node_count = 8;
  pk::Icon root;
  root.number = 1;
  root.type = 6;
  root.child = 7;
  root.common.assign(12, 0);
  pk::Icon response;
  response.number = 7;  // titles are kept from node 7 on
  response.type = 8;
  response.cls = 2;
  response.parent = 1;
  response.title = "Paris|#2 london -- the capital";
  response.class_part = {0, MATCHTX_IGNORE_CASE | MATCHTX_IGNORE_PUNCT};
  response.common.assign(12, 0);
  p.icons = {root, response};
  put("JUDGE.Q4R", pk::write_piece(p));
  ASSERT_EQ(open_world("JUDGE.Q4R"), 0);
  const NodeId icon = nd_make_id(1, 7);
  EXPECT_EQ(matchtx_judge_entry(nullptr, 1, "PARIS!", icon), 1);
  EXPECT_EQ(matchtx_judge_entry(nullptr, 1, "the capital", icon), 0);
  EXPECT_EQ(matchtx_judge_entry(nullptr, 1, "London", icon), 0);
  EXPECT_EQ(matchtx_judge_entry(nullptr, 2, "London", icon), 1);
}

// Each option bit of the class attribute byte reaches the judge, and the
// backslash before a bar is dropped with the comment before the title is
// cut into alternatives.
TEST_F(JudgeIconTest, EveryOptionAndTheCutAfterStripping) {
  struct Row {
    uint8_t options;
    const char* title;
    const char* earlier;  // an entry of an earlier try, or null
    const char* entry;
    int16_t result;
  };
  const Row rows[] = {
      {MATCHTX_IGNORE_EXTRA_WORDS, "paris", nullptr, "in paris", 1},
      {MATCHTX_IGNORE_ORDER, "one two", nullptr, "two one", 1},
      {MATCHTX_IGNORE_BLANKS, "newyork", nullptr, "new york", 1},
      {MATCHTX_INCREMENTAL, "red green", "red", "green", 1},
      {0, "a\\|b", nullptr, "b", 1},
      {0, "a\\|b", nullptr, "a|b", 0},
  };
  pk::Piece p;
  p.node_count = 7 + static_cast<int16_t>(std::size(rows));
  pk::Icon root;
  root.number = 1;
  root.type = 6;
  root.child = 7;
  root.common.assign(12, 0);
  p.icons = {root};
  for (size_t i = 0; i < std::size(rows); ++i) {
    pk::Icon response;
    response.number = static_cast<int16_t>(7 + i);
    response.type = 8;
    response.cls = 2;
    response.parent = 1;
    if (i + 1 < std::size(rows)) response.next = static_cast<int16_t>(8 + i);
    response.title = rows[i].title;
    response.class_part = {0, rows[i].options};
    response.common.assign(12, 0);
    p.icons.push_back(response);
  }
  put("OPTIONS.Q4R", pk::write_piece(p));
  ASSERT_EQ(open_world("OPTIONS.Q4R"), 0);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    MemBlockRef hits = set_create();
    ASSERT_NE(hits, nullptr);
    const NodeId icon = nd_make_id(1, static_cast<int16_t>(7 + i));
    if (row.earlier) {
      EXPECT_EQ(matchtx_judge_entry(hits, 1, row.earlier, icon), 0) << row.title;
    }
    EXPECT_EQ(matchtx_judge_entry(hits, 2, row.entry, icon), row.result) << row.title;
    set_free(hits);
    if (!row.options) continue;
    // Without the option the same entry fails.
    hits = set_create();
    if (row.earlier) matchtx_judge_pattern(0, 0, row.title, hits, 1, row.earlier);
    EXPECT_EQ(matchtx_judge_pattern(0, 0, row.title, hits, 2, row.entry), 0) << row.title;
    set_free(hits);
  }
}

}  // namespace
}  // namespace pgn_test
