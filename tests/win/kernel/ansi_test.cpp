#include "win/kernel/ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/kernel/codepage.h"
#include "win/kernel/config.h"

namespace {

class AnsiTest : public ::testing::Test {
 protected:
  void TearDown() override { win::host_config().charset = win::ANSI_CHARSET; }
  void use_charset(uint8_t charset) { win::host_config().charset = charset; }
};

// Each list is in ascending order; every pair is checked both ways.
TEST_F(AnsiTest, CollationOrdersAccentsAfterLettersAndCaseLast) {
  const std::vector<std::vector<std::string>> lists = {
      {"a", "A", "\xE1", "\xC1", "b"},                       // a A á Á b
      {"apple", "Zoo"},                                      // alphabet beats byte order
      {"resume", "Resume", "r\xE9sum\xE9", "R\xE9sum\xE9"},  // accent outranks earlier case
      {"\xE1"
       "a",
       "ab"},  // letters outrank accents
      {" ", "!", "-", ".", "+", "0", "\xBD", "1", "\xB9", "2", "9", "a"},
      {"", "a", "a a", "a-a", "aa"},
      {"s", "S", "\x9A", "\xDF", "t"},  // s S š ß t
      {"z", "Z", "\xFE", "\xB5"},       // thorn and micro after z
  };
  for (const auto& list : lists) {
    for (size_t i = 0; i < list.size(); ++i) {
      for (size_t j = i + 1; j < list.size(); ++j) {
        EXPECT_EQ(win::lstrcmp(list[i].c_str(), list[j].c_str()), -1)
            << list[i] << " < " << list[j];
        EXPECT_EQ(win::lstrcmp(list[j].c_str(), list[i].c_str()), 1) << list[j] << " > " << list[i];
      }
      EXPECT_EQ(win::lstrcmp(list[i].c_str(), list[i].c_str()), 0);
    }
  }
  EXPECT_EQ(win::lstrcmp(nullptr, ""), 0);
  EXPECT_EQ(win::lstrcmp(nullptr, "a"), -1);
}

TEST_F(AnsiTest, CaseBlindCompareMatchesTheCodePageCasePairsExactly) {
  for (int c = 1; c < 256; ++c) {
    for (int d = 1; d < 256; ++d) {
      const char a[2] = {static_cast<char>(c), 0};
      const char b[2] = {static_cast<char>(d), 0};
      bool pair =
          win::cp1252_upper(static_cast<uint8_t>(c)) == win::cp1252_upper(static_cast<uint8_t>(d));
      ASSERT_EQ(win::lstrcmpi(a, b) == 0, pair) << std::hex << c << " " << d;
      ASSERT_EQ(win::lstrcmp(a, b) == 0, c == d) << std::hex << c << " " << d;
    }
  }
  EXPECT_EQ(win::lstrcmpi("Caf\xC9 Noir", "caf\xE9 NOIR"), 0);
  EXPECT_EQ(win::lstrcmpi("cafe", "caf\xE9"), -1);
}

TEST_F(AnsiTest, LeadBytesFollowTheSystemCharacterSet) {
  struct Row {
    uint8_t charset;
    std::vector<uint8_t> leads, others;
  };
  const Row rows[] = {
      {win::ANSI_CHARSET, {}, {0x80, 0x81, 0x9F, 0xE0, 0xFE}},
      {win::SHIFTJIS_CHARSET, {0x81, 0x9F, 0xE0, 0xFC}, {0x80, 0xA0, 0xDF, 0xFD, 0xFF, 'a'}},
      {win::HANGEUL_CHARSET, {0x81, 0xA0, 0xFE}, {0x80, 0xFF, 'a'}},
      {win::CHINESEBIG5_CHARSET, {0x81, 0xDF, 0xFE}, {0x80, 0xFF, 0x7F}},
  };
  for (const Row& row : rows) {
    use_charset(row.charset);
    for (uint8_t c : row.leads)
      EXPECT_TRUE(win::IsDBCSLeadByte(c)) << int{row.charset} << " " << int{c};
    for (uint8_t c : row.others)
      EXPECT_FALSE(win::IsDBCSLeadByte(c)) << int{row.charset} << " " << int{c};
  }
}

TEST_F(AnsiTest, StepsKeepDoubleByteCharactersWhole) {
  use_charset(win::SHIFTJIS_CHARSET);
  // a, then two characters whose trail byte 0x9F is also a lead byte, then b.
  const char text[] =
      "a\x88\x9F\x88\x9F"
      "b";
  const char* p = text;
  std::vector<long> forward;
  for (int i = 0; i < 6; ++i) forward.push_back((p = win::AnsiNext(p)) - text);
  EXPECT_EQ(forward, (std::vector<long>{1, 3, 5, 6, 6, 6}));
  std::vector<long> back;
  p = text + 6;
  for (int i = 0; i < 5; ++i) back.push_back((p = win::AnsiPrev(text, p)) - text);
  EXPECT_EQ(back, (std::vector<long>{5, 3, 1, 0, 0}));
  // From inside a character, back to its own start.
  EXPECT_EQ(win::AnsiPrev(text, text + 4) - text, 3);
  // A lead byte just before the end steps one byte, onto the NUL.
  const char cut[] = "\x88";
  EXPECT_EQ(win::AnsiNext(cut) - cut, 1);

  use_charset(win::ANSI_CHARSET);
  EXPECT_EQ(win::AnsiNext(text + 1) - text, 2);
  EXPECT_EQ(win::AnsiPrev(text, text + 5) - text, 4);
}

TEST_F(AnsiTest, CaseMappingLeavesDoubleBytePairsAlone) {
  char ansi[] = "abc\xE9\xFF\xDF";
  EXPECT_STREQ(win::AnsiUpper(ansi), "ABC\xC9\x9F\xDF");
  EXPECT_STREQ(win::AnsiLower(ansi), "abc\xE9\xFF\xDF");
  EXPECT_EQ(win::AnsiUpper('\xE9'), '\xC9');
  EXPECT_EQ(win::AnsiLower('\x8A'), '\x9A');

  use_charset(win::SHIFTJIS_CHARSET);
  // The trail byte 0x61 stays 'a'; half-width katakana 0xC1 is no 1252 letter.
  char sjis[] = "a\x82\x61\xC1z\x82";
  EXPECT_STREQ(win::AnsiUpper(sjis), "A\x82\x61\xC1Z\x82");
  EXPECT_EQ(win::AnsiLower('\xC1'), '\xC1');
  EXPECT_EQ(win::AnsiUpper(static_cast<char*>(nullptr)), nullptr);
}

// A double-byte character is one character: its trail byte is never folded
// or weighed as a letter, and single bytes above 0x7F have no case there.
TEST_F(AnsiTest, DoubleByteCompareTakesCharactersWhole) {
  struct Row {
    uint8_t charset;
    const char* a;
    const char* b;
    int with_case, without_case;
  };
  const Row rows[] = {
      {win::SHIFTJIS_CHARSET, "\x88\x41", "\x88\x61", -1, -1},  // trails 'A' and 'a'
      {win::SHIFTJIS_CHARSET, "\x88\x61", "\x88\x41", 1, 1},
      {win::SHIFTJIS_CHARSET, "\x82\x60", "\x82\x60", 0, 0},
      {win::SHIFTJIS_CHARSET,
       "x\x82\x60"
       "A",
       "X\x82\x60"
       "a",
       -1, 0},                                              // ASCII still folds
      {win::SHIFTJIS_CHARSET, "\xDD", "\xFD", -1, -1},      // 1252 pair, no case here
      {win::SHIFTJIS_CHARSET, "\xC0", "\xE0\x40", -1, -1},  // single before double
      {win::SHIFTJIS_CHARSET, "z", "\xA1", -1, -1},         // ASCII before kana
      {win::SHIFTJIS_CHARSET, "\x88", "\x88\x41", -1, -1},  // lead before the NUL
      {win::HANGEUL_CHARSET, "\xB0\x41", "\xB0\x61", -1, -1},
      {win::CHINESEBIG5_CHARSET, "\xA4\x41", "\xA4\x61", -1, -1},
      {win::ANSI_CHARSET, "\xDD", "\xFD", 1, 0},
      {win::ANSI_CHARSET, "\x88\x41", "\x88\x61", 1, 0},
  };
  for (const Row& row : rows) {
    use_charset(row.charset);
    EXPECT_EQ(win::lstrcmp(row.a, row.b), row.with_case) << int{row.charset} << " " << row.a;
    EXPECT_EQ(win::lstrcmpi(row.a, row.b), row.without_case) << int{row.charset} << " " << row.a;
  }
}

TEST_F(AnsiTest, BoundedCopyAndConcatenation) {
  struct Row {
    int size;
    const char* expected;
  };
  for (const Row& row : {Row{1, ""}, Row{3, "he"}, Row{6, "hello"}, Row{10, "hello"}}) {
    char buf[10] = "xxxxxxxxx";
    EXPECT_EQ(win::lstrcpyn(buf, "hello", row.size), buf);
    EXPECT_STREQ(buf, row.expected) << row.size;
  }
  char untouched[4] = "abc";
  win::lstrcpyn(untouched, "zz", 0);
  EXPECT_STREQ(untouched, "abc");
  char buf[16];
  win::lstrcat(win::lstrcpy(buf, "Q4W"), ".INI");
  EXPECT_STREQ(buf, "Q4W.INI");
  EXPECT_EQ(win::lstrlen(buf), 7);
  EXPECT_EQ(win::lstrlen(nullptr), 0);
}

}  // namespace
