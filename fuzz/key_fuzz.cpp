// Key texts come from pieces (a response's key, a KeyPress comparison) and
// key codes from stored icons, so any of them may reach the key module. The
// first byte picks a Shift-JIS system (bit 0) and the format options (bits
// 1-2); then a key code of four bytes and a buffer size; the rest is a key
// text. A parsed key formats to a text that parses to a key of the same
// text; every text, of a parsed key or of a stored code, stays inside its
// buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/text/strl.h"
#include "display/key.h"
#include "resources/player_resources.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The text of a key in a buffer of the given size: the answer and the
// text; nothing written past the size.
std::string format(uint16_t options, KeyCode key, int size, int16_t* answer) {
  char buffer[96];
  std::memset(buffer, '#', sizeof buffer);
  *answer = key_format(options, key, buffer, size);
  if (size > 0) check(std::memchr(buffer, 0, static_cast<size_t>(size)) != nullptr);
  for (size_t i = static_cast<size_t>(size > 0 ? size : 0); i < sizeof buffer; ++i)
    check(buffer[i] == '#');
  return size > 0 ? std::string(buffer) : std::string();
}

void base_name(uint16_t options, KeyCode key, int size) {
  char buffer[96];
  std::memset(buffer, '#', sizeof buffer);
  int16_t answer = key_base_name(options, key_flags(key), key_code_word(key), buffer, size);
  check((answer & ~(KEY_NAME_MADE | KEY_NAME_SHIFTED | KEY_NAME_RAW)) == 0);
  check(answer == 0 || (answer & KEY_NAME_MADE));
  if (size > 0) check(std::memchr(buffer, 0, static_cast<size_t>(size)) != nullptr);
  for (size_t i = static_cast<size_t>(size > 0 ? size : 0); i < sizeof buffer; ++i)
    check(buffer[i] == '#');
}

void read_key(KeyCode key, uint16_t options, int size, bool parsed) {
  int16_t answer = 0;
  std::string text = format(options, key, 64, &answer);
  check(answer == 0 || answer == 1);
  check(answer == 1 || text.empty());
  format(options, key, size, &answer);
  base_name(options, key, size);
  base_name(options, key, 64);
  // Without separators a parsed key, once written, reads back as a key that
  // is written the same way (Shift before a character is not written).
  if (parsed && !(options & KEY_FORMAT_JOINED) && !text.empty()) {
    KeyCode again = key_parse(text.c_str());
    check(again != 0);
    check(format(options, again, 64, &answer) == text);
  }
  for (int16_t from = 0; from <= 3; ++from)
    for (int16_t to = 0; to <= 3; ++to) key_convert(key, from, to);
  volatile int32_t sum = key_is_modifier(key) + key_char_of(key) + key_equal(key, key) +
                         key_is_control(key_code_word(key)) + key_is_plain(key);
  (void)sum;
  check(key_equal(key, key) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pgn_player_resources_register();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6 || size > 512) return 0;
  const uint8_t control = data[0];
  const uint8_t charset = (control & 1) ? win::SHIFTJIS_CHARSET : win::ANSI_CHARSET;
  if (win::host_config().charset != charset) {
    win::host_config().charset = charset;
    strl_init(0, 7);
  }
  const uint16_t options = (control >> 1) & 3;
  const KeyCode stored = static_cast<KeyCode>(data[1] | data[2] << 8 | data[3] << 16) |
                         static_cast<KeyCode>(data[4]) << 24;
  const int buffer_size = data[5] % 72;
  std::string text(reinterpret_cast<const char*>(data + 6), size - 6);
  text = text.c_str();  // up to the first NUL, as callers hand it over

  KeyCode parsed = key_parse(text.c_str());
  if (parsed) read_key(parsed, options, buffer_size, true);
  read_key(stored, options, buffer_size, false);
  return 0;
}
