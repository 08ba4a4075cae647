/*
 * Formats dates, times and numbers by the user's "intl" profile settings and converts between
 * calendar dates and a count of seconds in which 0 is midnight of 31 December 1899. intl_init
 * fills the shared separator characters and sets; until it runs they hold their "." and ","
 * defaults. The date functions split the seconds into calendar fields and walk a picture string or
 * load a name from the string table. They and intl_time read their settings at the time of the
 * call, not from intl_init. Number formatting takes its separators from the flags and falls back
 * on the shared characters.
 */
#include "expr/intl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/text/strl.h"
#include "win/kernel/ansi.h"
#include "win/kernel/dos.h"
#include "win/kernel/profile.h"

// Each separator set starts with the user's setting, followed by the default, so a decimal setting
// of "," gives ",.".
char intl_decimal_set[INTL_SET_SIZE] = ".";
char intl_thousands_set[INTL_SET_SIZE] = ",";
char intl_list_set[INTL_SET_SIZE] = ",";
char intl_sign_set[INTL_SET_SIZE] = "+-";
char intl_digit_set[INTL_SET_SIZE] = "0123456789";
// The first byte of each setting, or 0 when the setting is present but empty; users of these
// characters must expect the 0.
char intl_decimal_char = '.';
char intl_thousands_char = ',';
char intl_list_char = ',';

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Day 1 is 1 January 1900, so day 0 is 31 December 1899. The largest 32-bit count of seconds falls
// on 6 February 2036 at 06:28:15.
constexpr int64_t kDays1970 = 25568;  // day number of 1 January 1970

// Strings of the string table.
constexpr int kStrShortWeekday = 16;
constexpr int kStrWeekdayJ = 23;
// The bases are indexed by weekday 0 to 6 from Sunday or by month minus 1, so this one covers 32
// to 43 and the next base starts right after.
constexpr int kStrShortMonth = 32;
constexpr int kStrEra = 44;
constexpr int kStrMonth = 1184;
constexpr int kStrWeekday = 1200;
constexpr int kStrWeekdayJ2 = 1207;

// Full-width (Shift-JIS) forms.
constexpr char kWideDecimal[] = "\x81\x44";
constexpr char kWideComma[] = "\x81\x43";
constexpr char kWideSigns[] = "\x81\x7B\x81\x7C";
constexpr char kWideDigits[] =
    "\x82\x4F\x82\x50\x82\x51\x82\x52\x82\x53\x82\x54\x82\x55\x82\x56\x82\x57\x82\x58";

bool japanese() { return strl_language_letter() == 'J' || strl_is_japanese(); }
// The era letters go by the language alone, not by the system font.
bool japanese_language() { return strl_language_letter() == 'J'; }

// Reads one setting into its set: the whole setting, or only its first
// character; a double-byte first character gives the default instead.
char read_set(const char* key, char fallback, bool first_only, char* set) {
  // An empty setting stays empty (an empty sThousand: no grouping); only a
  // missing one takes the default.
  char text[INTL_SET_SIZE] = {};
  const char fallback_text[2] = {fallback, 0};
  win::GetProfileString("intl", key, fallback_text, text, INTL_SET_SIZE);
  if (win::IsDBCSLeadByte(static_cast<uint8_t>(text[0]))) {
    text[0] = fallback;
    text[1] = 0;
  }
  // Cutting after one byte is right only because a double-byte first character was replaced above.
  if (first_only) text[1] = 0;
  strl_copy_bounded(set, text, INTL_SET_SIZE);
  return text[0];
}

struct Fields {
  int64_t year, month, day, hour, minute, second, weekday;
};

// Days since 1 January 1970 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day last. January 1970 therefore belongs to
  // year 1969, with the month term below giving day 306 of that year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 Gregorian years; 719468 shifts the origin so that 1
  // January 1970 gives 0.
  return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, with the time of day split off first. For 0 seconds z is 693900,
// which leads to 31 December 1899, weekday 0.
Fields fields_of(uint32_t seconds) {
  Fields f{};
  const int64_t total = seconds;
  int64_t z = total / kSecondsPerDay - kDays1970 + 719468;
  const int64_t rest = total % kSecondsPerDay;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections remove the leap days gathered so far, so that the last day of a leap year
  // doesn't count as the start of another year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  f.day = doy - (153 * mp + 2) / 5 + 1;
  f.month = mp < 10 ? mp + 3 : mp - 9;
  f.year = yoe + era * 400 + (f.month <= 2);
  f.hour = rest / 3600;
  f.minute = rest / 60 % 60;
  f.second = rest % 60;
  const int64_t days1970 = total / kSecondsPerDay - kDays1970;
  // The second modulo keeps the result in 0 to 6 for days before 1970, where % gives a negative
  // remainder.
  f.weekday = ((days1970 + 4) % 7 + 7) % 7;  // 1 January 1970 was a Thursday
  return f;
}

// Dates before day 0 become 0 and dates past the 32-bit range become its maximum, instead of
// wrapping round to an unrelated date.
uint32_t clamp_seconds(int64_t s) {
  return static_cast<uint32_t>(std::clamp<int64_t>(s, 0, UINT32_MAX));
}

// Appends while at least 2 bytes of the size are left.
struct Out {
  char* buffer;
  int size;
  int length = 0;
  void put(const char* text) {
    // The last byte is kept for the terminator: a size of 4 takes three characters and drops the
    // rest without an error. A size of 0 writes nothing.
    for (; *text && size - length >= 2; ++text) buffer[length++] = *text;
    if (size > 0) buffer[length] = 0;
  }
  void put_number(const char* format, int64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<long long>(v));
    put(text);
  }
  void put_string(int id) {
    char text[128];
    strl_load_string(text, sizeof text, 0, id);
    put(text);
  }
};

// Expands a picture such as "M/d/yy", which for 0 seconds gives "12/31/99". The result is the
// length actually stored, not the length the full text would need.
int format_date(char* out, int size, uint32_t seconds, const char* format) {
  Out o{out, size};
  if (size > 0) out[0] = 0;
  if (!format) return 0;
  const Fields f = fields_of(seconds);
  const bool j = japanese_language();
  const char* p = format;
  while (*p) {
    const char c = *p;
    if (c == '\'' || c == '"') {
      // Quoted text is copied without its quotes and its letters aren't read as fields. A quote
      // that is never closed runs to the end of the picture.
      const char* end = std::strchr(p + 1, c);
      std::string quoted(p + 1, end ? end : p + std::strlen(p));
      o.put(quoted.c_str());
      p = end ? end + 1 : p + std::strlen(p);
      continue;
    }
    // A run of one character, counted in whole characters.
    const int width = strl_is_single_byte(p) ? 1 : 2;
    // The run length selects the form of a field. The terminator never equals c, so counting stops
    // at the end of the picture.
    int run = 1;
    while (p[run * width] == c && (width == 1 || p[run * width + 1] == p[1])) ++run;
    switch (c) {
      case 'd':
        if (run == 1)
          o.put_number("%lld", f.day);
        else if (run == 2)
          o.put_number("%02lld", f.day);
        else if (run == 3)
          o.put_string(kStrShortWeekday + static_cast<int>(f.weekday));
        else
          o.put_string(kStrWeekday + static_cast<int>(f.weekday));
        break;
      case 'M':
        if (run == 1)
          o.put_number("%lld", f.month);
        else if (run == 2)
          o.put_number("%02lld", f.month);
        else if (run == 3)
          o.put_string(kStrShortMonth + static_cast<int>(f.month) - 1);
        else
          o.put_string(kStrMonth + static_cast<int>(f.month) - 1);
        break;
      case 'y':
        // Two letters give the year within the century; a run of any other length gives at least
        // four digits.
        if (run == 2)
          o.put_number("%02lld", f.year % 100);
        else
          o.put_number("%04lld", f.year);
        break;
      default:
        if (j && c == 'G') {
          o.put_string(kStrEra);
        } else if (j && c == 'W') {
          o.put_string((run == 2 ? kStrWeekdayJ2 : kStrWeekdayJ) + static_cast<int>(f.weekday));
        } else if (j && c == 'n') {
          o.put_number(run == 1 ? "%01lld" : "%02lld", f.year % 100 - 88);
        } else {
          // Copied unchanged, double-byte characters whole.
          o.put(std::string(p, static_cast<size_t>(run) * width).c_str());
        }
        break;
    }
    p += run * width;
  }
  return o.length;
}

// The extra byte is for the terminator, so up to size bytes of the setting are kept; the buffer is
// then cut to the text received.
std::string profile(const char* key, const char* fallback, int size) {
  std::string text(size + 1, '\0');
  win::GetProfileString("intl", key, fallback, text.data(), size + 1);
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

// Can be called again after a settings change, since each set is overwritten before anything is
// appended to it.
void intl_init() {
  intl_decimal_char = read_set("sDecimal", '.', true, intl_decimal_set);
  strl_append_bounded(intl_decimal_set, ".", INTL_SET_SIZE);
  intl_thousands_char = read_set("sThousand", ',', false, intl_thousands_set);
  strl_append_bounded(intl_thousands_set, ",", INTL_SET_SIZE);
  intl_list_char = read_set("sList", ',', false, intl_list_set);
  strl_append_bounded(intl_list_set, ",", INTL_SET_SIZE);
  strl_copy_bounded(intl_sign_set, "+-", INTL_SET_SIZE);
  strl_copy_bounded(intl_digit_set, "0123456789", INTL_SET_SIZE);
  if (japanese()) {
    strl_append_bounded(intl_decimal_set, kWideDecimal, INTL_SET_SIZE);
    strl_append_bounded(intl_thousands_set, kWideComma, INTL_SET_SIZE);
    strl_append_bounded(intl_list_set, kWideComma, INTL_SET_SIZE);
    strl_append_bounded(intl_sign_set, kWideSigns, INTL_SET_SIZE);
    strl_append_bounded(intl_digit_set, kWideDigits, INTL_SET_SIZE);
  }
  // Must come last, when the decimal set has its default and any full-width form.
  strl_set_decimal_set(intl_decimal_set);
}

uint32_t intl_now_seconds() {
  win::DosDate date, again;
  win::DosTime time;
  win::dos_getdate(&date);
  win::dos_gettime(&time);
  win::dos_getdate(&again);
  // Without this check, a date read just before midnight with a time read just after would give a
  // moment almost a day too early. Comparing the day alone is enough, as neighbouring dates differ
  // in it.
  if (again.day != date.day) {  // midnight passed between the two reads
    date = again;
    win::dos_gettime(&time);
  }
  const int64_t days = days_from_civil(date.year, date.month, date.day) + kDays1970;
  return clamp_seconds(days * kSecondsPerDay + time.hour * 3600 + time.minute * 60 + time.second);
}

int intl_short_date(char* out, int size, uint32_t seconds) {
  return format_date(out, size, seconds, profile("sShortDate", "M/d/yy", 80).c_str());
}

int intl_long_date(char* out, int size, uint32_t seconds) {
  return format_date(out, size, seconds, profile("sLongDate", "dddd, MMMM d, yyyy", 80).c_str());
}

int intl_format_date(char* out, int size, uint32_t seconds, const char* format) {
  return format_date(out, size, seconds, format);
}

// Selector 0 is the day, 1 the month and 2 the year; others give 0.
int32_t intl_date_field(uint32_t seconds, int16_t which) {
  const Fields f = fields_of(seconds);
  switch (which) {
    case 0:
      return static_cast<int32_t>(f.day);
    case 1:
      return static_cast<int32_t>(f.month);
    case 2:
      return static_cast<int32_t>(f.year);
    default:
      return 0;
  }
}

// Selector 0 gives the full weekday name, and every other value the full month name.
int intl_day_or_month_name(char* out, int size, uint32_t seconds, int16_t which) {
  const Fields f = fields_of(seconds);
  const int id = which == 0 ? kStrWeekday + static_cast<int>(f.weekday)
                            : kStrMonth + static_cast<int>(f.month) - 1;
  return strl_load_string(out, size, 0, id);
}

uint32_t intl_date_seconds(int32_t day, int32_t month, int32_t year) {
  // Months outside 1..12 carry into the year, days into the month.
  int64_t m = int64_t{month} - 1;
  // The negative branch rounds down: month 0 gives m = -1 and a carry of -1, so it becomes
  // December of the year before. Month 13 becomes January of the next year.
  int64_t y = year + (m >= 0 ? m / 12 : (m - 11) / 12);
  m = (m % 12 + 12) % 12 + 1;
  // The day is added to the first of the month, so day 0 of March 2000 is 29 February.
  const int64_t days = days_from_civil(y, m, 1) + (int64_t{day} - 1) + kDays1970;
  return clamp_seconds(days * kSecondsPerDay);
}

int intl_time(char* out, int size, uint32_t seconds, int16_t with_seconds) {
  if (size < 1) return 0;
  const int twenty_four = static_cast<int>(win::GetProfileInt("intl", "iTime", 0));
  const int lead_zero = static_cast<int>(win::GetProfileInt("intl", "iTLzero", 0));
  // The limit of 7 bytes lets the separator and two digits fit in secs below.
  const std::string sep = profile("sTime", ":", 7);
  const Fields f = fields_of(seconds);
  char secs[16] = "";
  if (with_seconds) std::snprintf(secs, sizeof secs, "%s%02d", sep.c_str(), int(f.second));
  std::string suffix;
  int hour = static_cast<int>(f.hour);
  if (!twenty_four) {
    // Appended rather than built with operator+, which the optimiser warns
    // about wrongly.
    suffix = " ";
    suffix += hour < 12 ? profile("s1159", "AM", 40) : profile("s2359", "PM", 40);
    // Hour 13 becomes 1 and hour 0 becomes 12, while noon stays 12. The suffix is chosen before
    // this, while the hour still runs from 0 to 23.
    if (hour > 12) hour -= 12;
    if (hour == 0) hour = 12;
  }
  const int n = std::snprintf(out, size, lead_zero ? "%02d%s%02d%s%s" : "%d%s%02d%s%s", hour,
                              sep.c_str(), int(f.minute), secs, suffix.c_str());
  // snprintf reports the untruncated length, so it is cut to what the buffer holds; a negative
  // error result becomes 0.
  return std::clamp(n, 0, size - 1);
}

// Writes "#" for a number it can't show. The caller's buffer must have room for FMTNUM_SIZE bytes.
char* fmtnum_real(double value, uint16_t width_flags, uint16_t format_flags, char* out) {
  out[0] = 0;
  if (!std::isfinite(value)) {
    std::strcpy(out, "#");
    return out;
  }
  // Bit 0x0800 says that the low five bits hold a count of decimals, 0 to 31; without it the
  // number is rounded to an integer.
  int decimals = (format_flags & 0x0800) ? (format_flags & 0x1F) : 0;
  // Digits of the fixed-point conversion: integer digits (no leading zeros;
  // none for a number below 1) and the decimals.
  std::string int_digits, dec_digits;
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e89) {
    std::strcpy(out, "#");
    return out;
  }
  // Decimals are reduced when the digits exceed 15, and the second pass rounds afresh at the new
  // count. For 12345678.9 with 10 decimals, 8 + 10 is too many, so 7 decimals are printed.
  for (int pass = 0; pass < 2; ++pass) {
    char text[160];
    std::snprintf(text, sizeof text, "%.*f", decimals, magnitude);
    const char* point = std::strchr(text, '.');
    int_digits.assign(text, point ? point - text : std::strlen(text));
    dec_digits = point ? point + 1 : "";
    int_digits.erase(0, std::min(int_digits.find_first_not_of('0'), int_digits.size()));
    const int n = static_cast<int>(int_digits.size());
    if (n + decimals <= 15) break;
    const int cut = std::max(0, 15 - n);
    if (cut == decimals) break;
    decimals = cut;
  }
  // A number with 89 integer digits and no decimals gives 91 here and is refused.
  if (int_digits.size() + decimals + 2 > 90) {
    std::strcpy(out, "#");
    return out;
  }
  if (width_flags & 0x60) {
    // Pads with leading zeros: width flags of 0x23 ask for 3 + 1 digits, so 7 becomes "0007".
    // These zeros are grouped like other digits.
    const size_t want = (width_flags & 0x1F) + 1u;
    if (int_digits.size() < want) int_digits.insert(0, want - int_digits.size(), '0');
  }
  // Entry 0 in both tables means the user's own character from intl_init.
  static const char kDecimalChars[4] = {0, '.', ',', '.'};
  static const char kThousandsChars[4] = {0, '.', ',', ','};
  char decimal_char = kDecimalChars[(format_flags >> 8) & 3];
  if (!decimal_char) decimal_char = intl_decimal_char;
  if (!decimal_char) decimal_char = '.';  // an empty sDecimal
  char thousands_char = kThousandsChars[(format_flags >> 12) & 3];
  if (!thousands_char) thousands_char = intl_thousands_char;
  // An empty thousands setting turns grouping off even when the flag asks for it, unless the flags
  // name a character.
  const bool grouping = (format_flags & 0x8000) && thousands_char;

  std::string text;
  // signbit is also true for -0.0 and for small negatives that round to zero; the last step before
  // the copy removes such a sign.
  if (std::signbit(value)) text += '-';
  const size_t n = int_digits.size();
  // The first group takes the odd digits: 7 digits split as 1, 3, 3, and 6 as 3, 3.
  size_t group = n % 3 ? n % 3 : 3;
  for (size_t i = 0; i < n;) {
    if (i > 0 && grouping) text += thousands_char;
    text.append(int_digits, i, group);
    i += group;
    group = 3;
  }
  if (decimals > 0) {
    // Unless 0x0080 is set, trailing zeros go: 2.50 becomes "2.5", and 2.00 loses its decimal
    // character too.
    if (!(format_flags & 0x0080)) {
      while (!dec_digits.empty() && dec_digits.back() == '0') dec_digits.pop_back();
    }
    if (!dec_digits.empty()) {
      text += decimal_char;
      text += dec_digits;
    } else if (n == 0) {
      // A number below 1 normally has no integer digit, as in ".5", so a zero is needed when no
      // decimals remain either.
      text += '0';
    }
  } else if (n == 0) {
    text += '0';
  }
  // "-" before nothing but zeros and separators goes.
  if (text[0] == '-' &&
      text.find_first_not_of(std::string("0") + decimal_char +
                                 (grouping ? std::string(1, thousands_char) : std::string()),
                             1) == std::string::npos)
    text.erase(0, 1);
  strl_copy_bounded(out, text.c_str(), FMTNUM_SIZE);
  return out;
}

// A double holds every 32-bit integer exactly, so the conversion loses nothing.
char* fmtnum_int(int32_t value, uint16_t width_flags, uint16_t format_flags, char* out) {
  return fmtnum_real(static_cast<double>(value), width_flags, format_flags, out);
}
