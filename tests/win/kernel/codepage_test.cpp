#include "win/kernel/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePage, EveryByteSurvivesTheTripThroughUtf8) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  std::string back;
  EXPECT_TRUE(win::utf8_to_cp1252(win::cp1252_to_utf8(all), back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(win::cp1252_to_utf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");  // euro sign, e acute
}

TEST(CodePage, MalformedOrForeignUtf8BecomesQuestionMarks) {
  struct Case {
    const char* utf8;
    const char* cp1252;
  } cases[] = {
      {"\xC0\xAF", "??"},       // overlong '/'
      {"\xE0\x80\xAF", "???"},  // overlong '/' in three bytes
      {"\xED\xA0\x80", "???"},  // a surrogate
      {"\xE4\xB8\xAD", "?"},    // a character 1252 has no byte for
      {"a\xC3", "a?"},          // cut short
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_FALSE(win::utf8_to_cp1252(c.utf8, out)) << c.cp1252;
    EXPECT_EQ(out, c.cp1252);
  }
}

TEST(CodePage, CaseFoldingCoversTheLatinLettersAbove0x80) {
  EXPECT_EQ(win::cp1252_upper("abc\xE9\xFF\x9A"), "ABC\xC9\x9F\x8A");
  EXPECT_TRUE(win::cp1252_same_nocase("Intro.Wav", "INTRO.WAV"));
  EXPECT_FALSE(win::cp1252_same_nocase("\xF7", "\xD7"));  // division and multiplication signs
}

}  // namespace
