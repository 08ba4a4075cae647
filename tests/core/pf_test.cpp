/*
 * Checks a printf-like formatter, pf_vsprintf and its variadic form pf_sprintf, against rows of
 * format, arguments and expected text. Most tests hand their rows to one helper, which compares
 * both the text and the returned length. The cut-off test has its own loop because it varies the
 * buffer size. The double-byte test changes the host's character set, which is shared state, and
 * has to put it back before it ends.
 */
#include "core/text/pf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text/strl.h"
#include "resources/player_resources.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

// The C++ type written in a row matters: it decides how many bytes the value takes in the argument
// list, two for int16_t and four for int32_t.
struct Case {
  const char* format;
  std::vector<PfArg> args;
  const char* expected;
};

void expect_formats(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    char buffer[64];
    // The filler makes a missing terminator show, as the comparison would run on into the '#'
    // characters.
    std::memset(buffer, '#', sizeof buffer);
    int n = pf_vsprintf(buffer, sizeof buffer, c.format, c.args);
    EXPECT_STREQ(buffer, c.expected) << c.format;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << c.format;
  }
}

// The width counts digits only: a minus sign or the 0x of # comes on top, so %#06x of 0xAB gives
// 0x and six digits. A number longer than its width is not cut.
TEST(PfTest, IntegerConversionsWithWidthAndFlags) {
  expect_formats({
      {"%d", {int16_t(-12)}, "-12"},
      {"%5d", {int16_t(-12)}, "-   12"},  // the sign comes before the filling
      {"%05d", {int16_t(42)}, "00042"},
      {"%05d", {int16_t(-42)}, "-00042"},
      {"%2d", {int16_t(12345)}, "12345"},
      {"%d", {int16_t(-32768)}, "-32768"},
      {"%ld", {int32_t(-2147483647 - 1)}, "-2147483648"},
      {"%LD", {int32_t(70000)}, "70000"},
      {"%u", {int16_t(-1)}, "65535"},
      {"%lu", {uint32_t(0xFFFFFFFF)}, "4294967295"},
      {"%3V", {uint16_t(7)}, "  7"},
      {"%#lx", {int32_t(255)}, "0xFF"},
      {"%x", {int16_t(-1)}, "FFFF"},
      {"%X", {uint16_t(0xABC)}, "ABC"},
      {"%#06x", {uint16_t(0xAB)}, "0x0000AB"},
      {"%lx", {int32_t(-1)}, "FFFFFFFF"},
  });
}

// Characters and texts ignore the width. %lC prints the low byte of its argument, 0x43 of 0x4143.
// Kilobytes round up, so 1025 bytes give 2.
TEST(PfTest, CharactersTextsPointersAndKilobytes) {
  expect_formats({
      {"%c", {int16_t('A')}, "A"},
      {"%5c|%lC", {int16_t('B'), int32_t(0x4143)}, "B|C"},
      {"%s|%S|%P", {"a", "b", "c"}, "a|b|c"},
      {"[%8s]", {"ab"}, "[ab]"},
      {"%s", {nullptr}, "<null>"},
      {"%p", {uint32_t(0x12345678)}, "1234:5678"},
      {"%8lp", {uint32_t(0xAB)}, "0000:00AB"},
      {"%p", {nullptr}, "0000:0000"},
      {"%k %k %k %k", {uint32_t(0), uint32_t(1), uint32_t(1024), uint32_t(1025)}, "0 1 1 2"},
      {"%#k|%#5K", {uint32_t(2048), uint32_t(2048)}, "2K|2K"},
      {"%k", {uint32_t(0xFFFFFFFF)}, "4194304"},  // rounded up without overflowing
      {"%v|%v", {nullptr, "not yet printable"}, "<null>|"},
      {"%d%%%d", {int16_t(1), int16_t(2)}, "1%2"},
  });
}

// A directive that cannot be read is copied as it stands and leaves the list where it was, which
// is why %q%d still finds the 5.
TEST(PfTest, NonDirectivesPrintAsTextAndTakeNoArgument) {
  expect_formats({
      {"%q%d", {int16_t(5)}, "%q5"},
      {"%5q", {}, "%5q"},
      {"%-5d", {int16_t(3)}, "%-5d"},
      {"%ll", {}, "%ll"},
      {"100%", {}, "100%"},
      {"%#", {}, "%#"},
      {"%1$", {}, "%1$"},
      {"%5%", {}, "%"},
  });
}

// Reading moves on by the size the directive asks for, not the size pushed. In %d%s the text is
// looked for two bytes into the integer, where no pointer starts.
TEST(PfTest, ArgumentsAreReadFromThePackedList) {
  expect_formats({
      // Two 2-byte reads of one 4-byte value take its low word, then its high.
      {"%d %d", {int32_t(0x00020001)}, "1 2"},
      {"%d %s", {int16_t(7), "x"}, "7 x"},
      // A text is followed only where its pointer was pushed.
      {"%d%s", {int32_t(5), "x"}, "5<null>"},
      {"%ld %ld", {int32_t(3)}, "3 0"},  // beyond the list everything is 0
  });
}

// Positions count four-byte slots from 1, and a plain directive goes on behind the last positional
// one. In %01$5ld the zero belongs to the position, so the filling is blanks.
TEST(PfTest, PositionalArgumentsInAnyOrder) {
  expect_formats({
      {"%2$ls %1$ls", {"one", "two"}, "two one"},
      {"%2$ld, %1$ld", {int32_t(10), int32_t(20)}, "20, 10"},
      {"%2$ld %ld", {int32_t(1), int32_t(2), int32_t(3)}, "2 3"},
      {"%1$05ld|%01$5ld", {int32_t(7), int32_t(8)}, "00007|    7"},
      {"%2$d %1$d", {int32_t(-1), int32_t(5)}, "5 -1"},
      {"%3$ld|%3$s", {int32_t(1), int32_t(2)}, "0|<null>"},
      {"%0$ld", {int32_t(9)}, "0"},  // position 0 lies before the list
      // "%$" at the start: 4-byte integers, each plain directive from slot 2.
      {"%$%d-%d", {int32_t(1), int32_t(-2)}, "-2--2"},
      {"%$%u %1$x", {int32_t(-1), int32_t(70000)}, "70000 FFFFFFFF"},
      {"%$", {int32_t(1)}, ""},
      {"x%$ld", {int32_t(3)}, "x0"},  // not at the start: position 0
  });
}

TEST(PfTest, OutputIsCutAtSizeLessOneAndAlwaysTerminated) {
  struct Cut {
    int size;
    const char* format;
    std::vector<PfArg> args;
    const char* expected;
  };
  const Cut cuts[] = {
      {1, "abc", {}, ""},
      {5, "%s", {"abcdefgh"}, "abcd"},
      {4, "%ld", {int32_t(123456)}, "123"},
      {4, "%8d", {int16_t(5)}, "   "},
      {3, "%#x", {uint16_t(1)}, "0x"},
      {4, "%s", {nullptr}, "<nu"},
      {6, "ab%2$ldcd", {int32_t(1), int32_t(2)}, "ab2cd"},
      {3, "%v", {"x"}, ""},
  };
  for (const Cut& c : cuts) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    int n = pf_vsprintf(buffer, c.size, c.format, c.args);
    EXPECT_STREQ(buffer, c.expected) << c.format << " " << c.size;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << c.format;
    // The byte just past the given size must keep its filler, so the terminator has to lie within
    // the size.
    EXPECT_EQ(buffer[c.size], '#') << c.format;
  }
  // Without room or without a buffer the result is 0 and nothing is written.
  char untouched[4] = "xyz";
  EXPECT_EQ(pf_sprintf(untouched, 0, "abc"), 0);
  EXPECT_EQ(pf_sprintf(untouched, -5, "abc"), 0);
  EXPECT_STREQ(untouched, "xyz");
  EXPECT_EQ(pf_sprintf(nullptr, 8, "abc"), 0);
}

// The length 13 is 2 + 1 + 6 + 1 + 1 + 1 + 1.
TEST(PfTest, VariadicFormTakesEachArgumentAtItsOwnWidth) {
  char buffer[32];
  EXPECT_EQ(pf_sprintf(buffer, sizeof buffer, "%d/%ld/%s/%c", int16_t(-3), int32_t(100000), "t",
                       int16_t('z')),
            13);
  EXPECT_STREQ(buffer, "-3/100000/t/z");
  EXPECT_EQ(pf_sprintf(buffer, sizeof buffer, "plain"), 5);
  EXPECT_STREQ(buffer, "plain");
}

TEST(PfTest, DoubleByteFormatsPassWholeCharacters) {
  win::HostConfig saved = win::host_config();
  pgn_player_resources_register();
  win::host_config().charset = win::SHIFTJIS_CHARSET;
  strl_init(0, 7);
  char buffer[16];
  // Seven bytes: two for each double-byte character and three for the number filled to its width.
  EXPECT_EQ(pf_sprintf(buffer, sizeof buffer, "\x82\x60%3d\x88\x9F", int16_t(5)), 7);
  EXPECT_STREQ(buffer, "\x82\x60  5\x88\x9F");
  win::host_config() = saved;
  strl_init(0, 7);
}

}  // namespace
