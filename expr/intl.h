// Locale and number formatting: the "intl" settings of WIN.INI, read once at
// start-up; the language's clock, local seconds since 31 December 1899
// 00:00; date and time texts; numbers as text.
//
// Seconds are an unsigned 32-bit count (day number = seconds / 86400; day
// 25,568 is 1 January 1970). Conversions compute in 64 bits and clamp only
// where a 32-bit count is answered, so they cover 31 December 1899 to 6 February 2036 06:28:15.
#pragma once
#include <cstdint>

constexpr int INTL_SET_SIZE = 43;
// Room a caller gives fmtnum_real and fmtnum_int.
constexpr int FMTNUM_SIZE = 128;
// Seconds from 31 December 1899 to 1 January 1970.
constexpr uint32_t INTL_EPOCH_1970 = 2209075200u;

// The characters that make up numbers, NUL-terminated: the decimal set is the
// first character of sDecimal then "."; thousands sThousand then ","; list
// sList then ","; signs "+-"; digits "0123456789". Under the Japanese rules
// the full-width forms follow.
extern char intl_decimal_set[INTL_SET_SIZE];
extern char intl_thousands_set[INTL_SET_SIZE];
extern char intl_list_set[INTL_SET_SIZE];
extern char intl_sign_set[INTL_SET_SIZE];
extern char intl_digit_set[INTL_SET_SIZE];
// First characters of sDecimal, sThousand and sList ("." "," "," by default
// and when the setting starts with a double-byte character).
extern char intl_decimal_char;
extern char intl_thousands_char;
extern char intl_list_char;

void intl_init();

uint32_t intl_now_seconds();
// Texts in sShortDate (default "M/d/yy"), sLongDate (default "dddd, MMMM d,
// yyyy") or a given format; the length written. Writing stops when fewer than
// 2 bytes of the size are left.
int intl_short_date(char* out, int size, uint32_t seconds);
int intl_long_date(char* out, int size, uint32_t seconds);
int intl_format_date(char* out, int size, uint32_t seconds, const char* format);
// Day of month (which 0), month 1-12 (1) or year (2).
int32_t intl_date_field(uint32_t seconds, int16_t which);
// The weekday name (which 0, string 1200 + weekday from Sunday) or the month
// name (1, string 1184 + month from January); the length.
int intl_day_or_month_name(char* out, int size, uint32_t seconds, int16_t which);
// Seconds of 00:00 of a date; months and days outside their range carry over
// into the next field.
uint32_t intl_date_seconds(int32_t day, int32_t month, int32_t year);
// The time of day by iTime, iTLzero, sTime, s1159 and s2359; the length.
int intl_time(char* out, int size, uint32_t seconds, int16_t with_seconds);

// Number formatting. Format flags: bits 0-4 decimals (used with bit 11),
// bit 7 keeps trailing zeros, bits 8-9 the decimal character (0 the
// locale's, 1 ".", 2 ",", 3 "."), bits 12-13 the thousands character (0 the
// locale's, 1 ".", 2 ",", 3 ","), bit 15 inserts thousands separators.
// Width flags: with bit 5 or 6 the integer part is padded with zeros to
// (bits 0-4) + 1 digits. `out` has FMTNUM_SIZE bytes; it is answered.
char* fmtnum_real(double value, uint16_t width_flags, uint16_t format_flags, char* out);
char* fmtnum_int(int32_t value, uint16_t width_flags, uint16_t format_flags, char* out);
