// The [intl] settings of WIN.INI are outside input: any text may stand in
// sDecimal, sShortDate or s1159. The first byte picks a Shift-JIS system
// (bit 0) and the Japanese language (bit 1); then four bytes of seconds, a
// number of eight bytes, the width and format flags of two bytes each and a
// buffer size; the rest is cut at '\n' into the values of the settings, in
// the order of kKeys (keys past the last line are not in the file), and
// last a date format. Every text stays inside its buffer and is as long as
// answered, and the character sets stay terminated.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text/strl.h"
#include "expr/intl.h"
#include "resources/player_resources.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

constexpr const char* kKeys[] = {"sDecimal", "sThousand", "sList", "sShortDate", "sLongDate",
                                 "iTime",    "iTLzero",   "sTime", "s1159",      "s2359"};
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

void check(bool ok) {
  if (!ok) std::abort();
}

// A text written by `write` into a buffer of `size` bytes: terminated
// inside it, as long as answered, nothing written past it.
template <typename Write>
void within(int size, Write write) {
  std::vector<char> buffer(static_cast<size_t>(size) + 8, '#');
  const int length = write(buffer.data(), size);
  if (size < 1) {
    check(length == 0);
  } else {
    check(length >= 0 && length < size && buffer[static_cast<size_t>(length)] == 0);
    check(std::strlen(buffer.data()) == static_cast<size_t>(length));
  }
  for (size_t i = static_cast<size_t>(size > 0 ? size : 0); i < buffer.size(); ++i)
    check(buffer[i] == '#');
}

void check_set(const char* set) { check(std::memchr(set, 0, INTL_SET_SIZE) != nullptr); }

// The string that makes strl_init's language letter 'J': the first month
// name, "January"; -1 when the table has none that starts so.
int japanese_language_string() {
  static const int id = [] {
    char text[16] = {};
    strl_load_string(text, sizeof text, 1184, 0);
    return text[0] == 'J' ? 1184 : -1;
  }();
  return id;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pgn_player_resources_register();
  char tmpl[] = "/tmp/pgn-intl-fuzz-XXXXXX";
  win::host_config().windows_dir = ::mkdtemp(tmpl);
  // One folder per run, removed when the fuzzer exits.
  std::atexit([] { std::filesystem::remove_all(win::host_config().windows_dir); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 18 || size > 4096) return 0;
  const uint8_t control = data[0];
  win::host_config().charset = (control & 1) ? win::SHIFTJIS_CHARSET : win::ANSI_CHARSET;
  const int j = japanese_language_string();
  if ((control & 2) && j > 0)
    strl_init(static_cast<int16_t>(j), 0);
  else
    strl_init(0, 7);
  uint32_t seconds = 0;
  std::memcpy(&seconds, data + 1, 4);
  double number = 0;
  std::memcpy(&number, data + 5, 8);
  const auto width_flags = static_cast<uint16_t>(data[13] | data[14] << 8);
  const auto format_flags = static_cast<uint16_t>(data[15] | data[16] << 8);
  const int buffer_size = data[17] % 100;

  std::vector<std::string> lines(1);
  for (size_t i = 18; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n') {
      lines.emplace_back();
    } else if (c) {
      lines.back() += c;
    }
  }
  {
    std::ofstream ini(win::host_config().windows_dir + "/WIN.INI",
                      std::ios::binary | std::ios::trunc);
    ini << "[intl]\n";
    for (size_t k = 0; k < kKeyCount && k < lines.size(); ++k)
      ini << kKeys[k] << '=' << lines[k] << '\n';
  }
  const std::string format = lines.size() > kKeyCount ? lines[kKeyCount] : "dddd d MMMM yy";

  intl_init();
  for (const char* set :
       {intl_decimal_set, intl_thousands_set, intl_list_set, intl_sign_set, intl_digit_set})
    check_set(set);

  // The texts that read settings, at the input's time and the other half of
  // its day (AM and PM); a given format at the ends of the clock too.
  for (int n : {buffer_size, 80}) {
    within(n, [&](char* out, int room) { return intl_short_date(out, room, seconds); });
    within(n, [&](char* out, int room) { return intl_long_date(out, room, seconds); });
    for (uint32_t s : {seconds, seconds + 43200u}) {
      within(n, [&](char* out, int room) { return intl_time(out, room, s, n == 80); });
    }
    for (uint32_t s : {seconds, 0u, INTL_EPOCH_1970, 0xFFFFFFFFu}) {
      within(n,
             [&](char* out, int room) { return intl_format_date(out, room, s, format.c_str()); });
      for (int16_t which : {0, 1})
        within(n, [&](char* out, int room) { return intl_day_or_month_name(out, room, s, which); });
    }
  }
  for (int16_t which : {0, 1, 2}) intl_date_field(seconds, which);
  int32_t day = 0, month = 0, year = 0;
  std::memcpy(&day, data + 5, 4);
  std::memcpy(&month, data + 9, 4);
  std::memcpy(&year, data + 13, 4);
  intl_date_seconds(day, month, year);
  intl_date_seconds(day % 40, month % 30, year % 3000);

  for (double v : {number, static_cast<double>(day), -0.0, 0.5, 1234567.891}) {
    char out[FMTNUM_SIZE + 8];
    std::memset(out, '#', sizeof out);
    check(fmtnum_real(v, width_flags, format_flags, out) == out);
    check(std::memchr(out, 0, FMTNUM_SIZE) != nullptr);
    for (size_t i = FMTNUM_SIZE; i < sizeof out; ++i) check(out[i] == '#');
  }
  char out[FMTNUM_SIZE];
  check(fmtnum_int(day, width_flags, format_flags, out) == out);
  check(std::memchr(out, 0, FMTNUM_SIZE) != nullptr);
  return 0;
}
