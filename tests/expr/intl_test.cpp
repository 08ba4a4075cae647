/*
 * Checks how numbers, times and dates turn into text under different locale settings, and the date
 * arithmetic below them. A test calls use_intl to write an [intl] section and reload the locale
 * into the shared intl_ globals, then formats a value and compares the text. A setting stays in
 * force until the next use_intl or the fixture's SetUp and TearDown, so the order of calls within
 * a test matters. Times are unsigned 32-bit counts of seconds starting at 31 December 1899.
 */
#include "expr/intl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/expr/expr_fixture.h"

namespace {

using pgn_test::ExprTest;

// when_ is computed while the fixture is constructed, before SetUp has read the locale, so
// intl_date_seconds has to work without it.
class IntlTest : public ExprTest {
 protected:
  // Hides ExprTest::real, which makes a Value, so real in these tests means formatted text. The
  // std::string is built before the local buffer goes out of scope.
  static std::string real(double v, uint16_t width, uint16_t format) {
    char out[FMTNUM_SIZE];
    return fmtnum_real(v, width, format, out);
  }
  static std::string time_text(uint32_t seconds, int16_t with_seconds) {
    char out[64];
    intl_time(out, sizeof out, seconds, with_seconds);
    return out;
  }
  static std::string date(uint32_t seconds, const char* format) {
    char out[128];
    intl_format_date(out, sizeof out, seconds, format);
    return out;
  }
  static constexpr uint32_t kDay = 86400;
  // 13:05:09 on Saturday 3 February 2001.
  const uint32_t when_ = intl_date_seconds(3, 2, 2001) + 13 * 3600 + 5 * 60 + 9;
};

// Each set is the locale's character followed by the built-in one, which is why the defaults show
// the same character twice.
TEST_F(IntlTest, TheSetsComeFromTheIntlSection) {
  EXPECT_STREQ(intl_decimal_set, "..");
  EXPECT_STREQ(intl_thousands_set, ",,");
  EXPECT_STREQ(intl_list_set, ",,");
  EXPECT_STREQ(intl_sign_set, "+-");
  EXPECT_STREQ(intl_digit_set, "0123456789");
  use_intl("sDecimal=,x\nsThousand=' \nsList=;\n");
  EXPECT_STREQ(intl_decimal_set, ",.");  // only the first character
  EXPECT_EQ(intl_decimal_char, ',');
  EXPECT_STREQ(intl_thousands_set, "',");
  EXPECT_EQ(intl_thousands_char, '\'');
  EXPECT_STREQ(intl_list_set, ";,");
  EXPECT_EQ(intl_list_char, ';');
}

// Rows that differ in one bit show its effect: 0x8802 groups thousands where 0x0802 does not, and
// 0x0882 keeps the trailing zero of 2.50 that 0x0802 drops.
TEST_F(IntlTest, NumbersFormatByTheirFlags) {
  struct Case {
    double value;
    uint16_t width, format;
    const char* text;
  } cases[] = {
      {1234567.891, 0, 0x8802, "1,234,567.89"},
      {1234567.891, 0, 0x0802, "1234567.89"},
      {2.50, 0, 0x0802, "2.5"},
      {2.50, 0, 0x0882, "2.50"},
      {0.5, 0, 0x0801, ".5"},
      {0.04, 0, 0x0801, "0"},   // no decimal left, no integer part
      {-0.04, 0, 0x0801, "0"},  // and no sign before nothing
      {3.0, 0, 0x0802, "3"},
      {7.6, 0, 0x0000, "8"},  // no decimals without bit 11
      {12.5, 0, 0x0A02, "12,5"},
      {12.5, 0, 0x0B02, "12.5"},
      {1234.5, 0, 0x9A01, "1.234,5"},
      {1234.5, 0, 0xA901, "1,234.5"},
      {-1234.5, 0, 0x8801, "-1,234.5"},
      {5.0, 0x0023, 0x0000, "0005"},
      {5.25, 0x0041, 0x0882, "05.25"},
      {123456789012.0, 0, 0x080B, "123456789012"},
      {1.0 / 3.0, 0, 0x081F, ".333333333333333"},  // 15 digits at most
      {1e95, 0, 0x0000, "#"},
      {std::numeric_limits<double>::infinity(), 0, 0, "#"},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0, "#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(real(c.value, c.width, c.format), c.text);
  }
  char out[FMTNUM_SIZE];
  EXPECT_STREQ(fmtnum_int(-42, 0, 0, out), "-42");
  // The magnitude 2147483648 does not fit an int32_t, so the sign cannot be removed by negating in
  // that type.
  EXPECT_STREQ(fmtnum_int(INT32_MIN, 0, 0x8000, out), "-2,147,483,648");
}

TEST_F(IntlTest, TheLocalesSeparatorsAreTheDefaultCharacters) {
  use_intl("sDecimal=,\nsThousand=.\n");
  EXPECT_EQ(real(1234567.891, 0, 0x8802), "1.234.567,89");
  // 0x9802 asks for a point between thousands whatever the locale, as 0x9A01 does in the table
  // above. Here the locale's own separator is a point too, so both formats agree.
  EXPECT_EQ(real(1234567.891, 0, 0x9802), "1.234.567,89");
  use_intl("sThousand=\n");  // empty: no grouping
  EXPECT_EQ(real(1234.0, 0, 0x8000), "1234");
  EXPECT_EQ(intl_thousands_char, 0);
  EXPECT_STREQ(intl_thousands_set, ",");
  use_intl("sDecimal=\n");  // a number still needs its point
  EXPECT_EQ(real(2.5, 0, 0x0801), "2.5");
  // Each call replaces the whole section, so the empty sDecimal is gone. A missing key gives the
  // default, while an empty sThousand turns grouping off.
  use_intl("sList=;\n");  // missing: the defaults
  EXPECT_EQ(real(1234.0, 0, 0x8000), "1,234");
}

TEST_F(IntlTest, TimesFollowTheTwelveOrTwentyFourHourClock) {
  struct Case {
    const char* intl;
    int16_t with_seconds;
    const char* text;
  } cases[] = {
      {"", 1, "1:05:09 PM"},
      {"", 0, "1:05 PM"},
      {"iTLzero=1\n", 1, "01:05:09 PM"},
      {"iTime=1\n", 1, "13:05:09"},
      {"iTime=1\nsTime=.\n", 0, "13.05"},
      {"s2359=pm\n", 0, "1:05 pm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intl);
    use_intl(c.intl);
    EXPECT_EQ(time_text(when_, c.with_seconds), c.text);
  }
  // Clears the last row's s2359=pm, which would otherwise turn the noon text into 12:00 pm.
  use_intl("");
  const uint32_t midnight = intl_date_seconds(3, 2, 2001);
  EXPECT_EQ(time_text(midnight, 0), "12:00 AM");
  EXPECT_EQ(time_text(midnight + 12 * 3600, 0), "12:00 PM");
  EXPECT_EQ(time_text(midnight + 11 * 3600 + 59 * 60, 0), "11:59 AM");
  use_intl("iTime=1\n");
  EXPECT_EQ(time_text(midnight + 5 * 60, 0), "0:05");
  use_intl("iTime=1\niTLzero=1\n");
  EXPECT_EQ(time_text(midnight + 5 * 60, 0), "00:05");
}

TEST_F(IntlTest, DatesFollowTheShortAndLongFormats) {
  char out[128];
  // 25568 * 86400 is 2209075200, above INT32_MAX, so the product relies on kDay being unsigned.
  intl_short_date(out, sizeof out, 25568 * kDay);
  EXPECT_STREQ(out, "1/1/70");
  intl_long_date(out, sizeof out, when_);
  EXPECT_STREQ(out, "Saturday, February 3, 2001");
  use_intl("sShortDate=dd.MM.yyyy\nsLongDate=d. MMMM yyyy\n");
  intl_short_date(out, sizeof out, when_);
  EXPECT_STREQ(out, "03.02.2001");
  intl_long_date(out, sizeof out, when_);
  EXPECT_STREQ(out, "3. February 2001");
  use_intl("sShortDate=yyyy-MM-dd\n");
  intl_short_date(out, sizeof out, when_);
  EXPECT_STREQ(out, "2001-02-03");
}

// A run longer than the longest known form acts like that form: ddddd gives the full day name, as
// dddd does. A quote left open takes the rest of the format as text.
TEST_F(IntlTest, DateFormatsReadRunsOfLettersAndQuotedText) {
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"d/M/y", "3/2/2001"},
      {"dd MM yy", "03 02 01"},
      {"ddd MMM", "Sat Feb"},
      {"ddddd MMMMM yyyyy", "Saturday February 2001"},
      {"'day' d \"of\" M", "day 3 of 2"},
      {"GWn", "GWn"},  // era letters only in Japanese
      {"'open", "open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(date(when_, c.format), c.text);
  }
  // Six bytes hold five characters and the terminator, so February is cut after the fifth letter.
  char small[6];
  intl_format_date(small, sizeof small, when_, "MMMM");
  EXPECT_STREQ(small, "Febru");  // stops with fewer than 2 bytes left
}

TEST_F(IntlTest, TheClockCountsLocalSecondsFrom1899) {
  // The fixed date of the tests: 2001-02-03 04:05:06.
  const uint32_t now = intl_now_seconds();
  EXPECT_EQ(now, intl_date_seconds(3, 2, 2001) + 4 * 3600 + 5 * 60 + 6);
  // 70 years of 365 days plus 17 leap days make 25567, and one more because day 0 is 31 December
  // 1899.
  EXPECT_EQ(intl_date_seconds(1, 1, 1970) / kDay, 25568u);
  EXPECT_EQ(intl_date_seconds(1, 1, 1970), INTL_EPOCH_1970);
  EXPECT_EQ(intl_date_seconds(31, 12, 1899), 0u);
  EXPECT_EQ(intl_date_seconds(5, 2, 2036) / kDay, 49709u);
  EXPECT_EQ(intl_date_field(now, 0), 3);
  EXPECT_EQ(intl_date_field(now, 1), 2);
  EXPECT_EQ(intl_date_field(now, 2), 2001);
  char name[32];
  intl_day_or_month_name(name, sizeof name, now, 0);
  EXPECT_STREQ(name, "Saturday");
  intl_day_or_month_name(name, sizeof name, now, 1);
  EXPECT_STREQ(name, "February");
}

TEST_F(IntlTest, DatesOutsideTheRangeClampAndFieldsCarryOver) {
  // The last midnight that fits: 49710 * 86400 is 4294944000, and another day would pass
  // UINT32_MAX.
  EXPECT_EQ(intl_date_seconds(6, 2, 2036), 49710u * kDay);
  EXPECT_EQ(intl_date_seconds(7, 2, 2036), UINT32_MAX);  // after the last second
  EXPECT_EQ(intl_date_seconds(1, 1, 2100), UINT32_MAX);
  EXPECT_EQ(intl_date_seconds(30, 12, 1899), 0u);
  EXPECT_EQ(intl_date_seconds(1, 13, 2000), intl_date_seconds(1, 1, 2001));
  // Day 0 is the day before the first of the month, here 29 February because 2000 is a leap year.
  EXPECT_EQ(intl_date_seconds(0, 3, 2000), intl_date_seconds(29, 2, 2000));
  EXPECT_EQ(intl_date_seconds(1, 0, 2001), intl_date_seconds(1, 12, 2000));
  // The largest count falls at 06:28:15 on 6 February 2036, so a date clamped from 2100 reads back
  // as that day.
  EXPECT_EQ(intl_date_field(UINT32_MAX, 2), 2036);
  EXPECT_EQ(intl_date_field(UINT32_MAX, 1), 2);
  EXPECT_EQ(intl_date_field(UINT32_MAX, 0), 6);
}

}  // namespace
