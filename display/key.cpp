/*
 * Turns key messages into key codes made of flags and a code word, and turns such codes into text
 * and back. Messages become events through the virtual-key translation, while parsing and
 * formatting share one table of named keys and the names cached from the string table. Conversion
 * to and from the Macintosh form searches a pair table of its own. The cached names are filled by
 * whichever of parsing or formatting runs first.
 */
#include "display/key.h"

#include <cstring>
#include <string>

#include "core/text/strl.h"
#include "win/kernel/ansi.h"

namespace {

// With this flag the code word is a key number, without it a character: 0x70 is F1 with it and 'p'
// without.
constexpr uint16_t kNamed = KEY_FLAG_NAMED;

// Indices into the key names.
constexpr int kNameShift = 0;
constexpr int kNameOpt = 1;
constexpr int kNameAlt = 2;
constexpr int kNameF = 3;
constexpr int kNameCmd = 24;
constexpr int kNameCtrl = 26;
constexpr int kNameControl = 27;

// One row serves both directions. A Shift in the flags is added when the name is parsed, and is
// demanded of the key when it is printed.
struct NamedKey {
  int name;
  uint16_t code;
  uint16_t flags;
};

// In the order they are searched: Enter before Return and Break after
// Pause, so character 13 prints as "Enter" and Pause is Break with Shift.
constexpr NamedKey kNamedKeys[] = {
    {4, 8, 0},          {5, 9, 0},
    {6, 12, 0},         {10, 0x1B, kNamed},
    {11, 0x21, kNamed}, {12, 0x22, kNamed},
    {13, 0x23, kNamed}, {14, 0x24, kNamed},
    {15, 0x25, kNamed}, {16, 0x27, kNamed},
    {17, 0x26, kNamed}, {18, 0x28, kNamed},
    {20, 0x2D, kNamed}, {21, 0x2E, kNamed},
    {22, 0x101, 0},     {7, 13, 0},
    {25, 13, 0},        {8, 0x13, kNamed | KEY_FLAG_SHIFT},
    {23, 0x13, kNamed}, {19, 0x2A, kNamed | KEY_FLAG_SHIFT},
    {9, 0x2A, kNamed},
};

struct Modifier {
  int name;
  uint16_t flag;
};
// Parsing accepts all six names, which set three flags between them; formatting prints only the
// Ctrl, Alt and Shift names.
constexpr Modifier kModifiers[] = {
    {kNameCtrl, KEY_FLAG_CTRL}, {kNameAlt, KEY_FLAG_ALT}, {kNameShift, KEY_FLAG_SHIFT},
    {kNameCmd, KEY_FLAG_CTRL},  {kNameOpt, KEY_FLAG_ALT}, {kNameControl, KEY_FLAG_CTRL},
};

// The names as the string table gives them and upper-cased for parsing;
// loaded on first use, again while any is missing (no string table yet).
struct Names {
  std::string text[KEY_NAME_COUNT];
  std::string upper[KEY_NAME_COUNT];
  bool complete = false;
};

const Names& names() {
  static Names n;
  if (!n.complete) {
    n.complete = true;
    for (int i = 0; i < KEY_NAME_COUNT; ++i) {
      char buffer[64];
      strl_load_string(buffer, sizeof buffer, KEY_NAME_STRINGS, i);
      n.text[i] = buffer;
      // The text is stored before this call because the upper-casing overwrites the buffer.
      win::AnsiUpper(buffer);
      n.upper[i] = buffer;
      if (!buffer[0]) n.complete = false;
    }
  }
  return n;
}

// An empty prefix is refused. A name that failed to load would otherwise match everywhere, and the
// modifier loop of key_parse would go round for ever without advancing.
bool starts_with(const char* text, const std::string& prefix) {
  return !prefix.empty() && std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

bool is_ascii_letter(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A single byte in the system's case mapping.
uint16_t upper_byte(uint16_t c) {
  if (c > 0xFF) return c;
  // The cast to an unsigned byte keeps characters from 0x80 up from being sign-extended into the
  // high half of the code.
  return static_cast<uint8_t>(win::AnsiUpper(static_cast<char>(c)));
}

// "F" and 1-16: the function key's number, else 0.
int function_number(const char* rest, const std::string& prefix) {
  if (!starts_with(rest, prefix)) return 0;
  const char* digits = rest + prefix.size();
  int n = 0;
  const char* p = digits;
  // Stops after three digits, so a longer number leaves a character at p and is refused below, as
  // is any trailing text. "F12" gives 12, "F17" gives 0.
  for (; *p >= '0' && *p <= '9' && p - digits < 3; ++p) n = n * 10 + (*p - '0');
  if (p == digits || *p) return 0;
  return n >= 1 && n <= 16 ? n : 0;
}

bool double_byte_system() { return strl_is_dbcs_system() || strl_is_japanese(); }

// Windows form / Macintosh form.
struct Pair {
  KeyCode windows, mac;
};
constexpr KeyCode n(uint16_t code) { return key_make(kNamed, code); }
constexpr KeyCode ns(uint16_t code) { return key_make(kNamed | KEY_FLAG_SHIFT, code); }
constexpr Pair kPairs[] = {
    {8, n(0x33)},       {9, n(0x30)},        {13, n(0x24)},      {12, n(0x47)},
    {0x7F, 0x7F},       {n(0x10), n(0x38)},  {n(0x11), n(0x3B)}, {n(0x90), n(0x47)},
    {n(0x14), n(0x39)}, {n(0x5F), n(0x37)},  {n(0x12), n(0x3A)}, {n(0x25), n(0x7B)},
    {n(0x27), n(0x7C)}, {n(0x26), n(0x7E)},  {n(0x28), n(0x7D)}, {n(0x24), n(0x73)},
    {n(0x23), n(0x77)}, {n(0x21), n(0x74)},  {n(0x22), n(0x79)}, {n(0x2D), n(0x72)},
    {n(0x2E), n(0x75)}, {n(0x13), ns(0x71)}, {n(0x1B), n(0x35)}, {n(0x2A), ns(0x69)},
    {n(0x70), n(0x7A)}, {n(0x71), n(0x78)},  {n(0x72), n(0x63)}, {n(0x73), n(0x76)},
    {n(0x74), n(0x60)}, {n(0x75), n(0x61)},  {n(0x76), n(0x62)}, {n(0x77), n(0x64)},
    {n(0x78), n(0x65)}, {n(0x79), n(0x6D)},  {n(0x7A), n(0x67)}, {n(0x7B), n(0x6F)},
    {n(0x7C), n(0x69)}, {n(0x7D), n(0x6B)},  {n(0x7E), n(0x71)}, {13, n(0x4C)},
    {0x101, n(0x72)},   {n(0x1B), n(0x35)},
};
static_assert(sizeof kPairs / sizeof kPairs[0] == 42);

}  // namespace

// Strips modifier names from the front in any order, then reads what is left as a double-byte
// character, a single character, a function key or a named key, in that order. Empty text,
// modifiers alone and unknown names give 0. Matching runs on an upper-cased copy; characters are
// taken from the text as typed, at the same offset, so their case survives.
KeyCode key_parse(const char* text) {
  if (!text || !*text) return 0;
  const Names& nm = names();
  const std::string typed(text);
  std::string upper(typed);
  win::AnsiUpper(upper.data());
  size_t at = 0;
  uint16_t flags = 0;
  for (bool more = true; more;) {
    more = false;
    for (const Modifier& m : kModifiers) {
      if (starts_with(upper.c_str() + at, nm.upper[m.name])) {
        flags |= m.flag;
        at += nm.upper[m.name].size();
        more = true;
        break;
      }
    }
  }
  const char* rest = upper.c_str() + at;
  const size_t left = upper.size() - at;
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(typed[at + i]); };
  // The lead byte becomes the high half of the code: bytes 0x82 and 0xA0 give 0x82A0.
  if (left == 2 && strl_is_dbcs_system() && win::IsDBCSLeadByte(byte(0)))
    return static_cast<KeyCode>(byte(0) << 8 | byte(1));
  // Tested before the function keys and names, so a lone "F" is the letter. With Ctrl or Alt its
  // case is dropped, as key_from_virtual does, so that both give the same code.
  if (left == 1) {
    uint16_t c = byte(0);
    if (flags & (KEY_FLAG_CTRL | KEY_FLAG_ALT)) c = upper_byte(c);
    return key_make(flags, c);
  }
  if (int f = function_number(rest, nm.upper[kNameF]))
    return key_make(flags | kNamed, static_cast<uint16_t>(0x6F + f));
  for (const NamedKey& k : kNamedKeys) {
    if (!nm.upper[k.name].empty() && nm.upper[k.name] == rest)
      return key_make(flags | k.flags, k.code);
  }
  return 0;
}

// Writes the key's name without modifiers and answers with flags for key_format; 0 means the key
// has no printable name. The buffer may be null when only the answer is wanted.
int16_t key_base_name(uint16_t options, uint16_t flags, uint16_t code, char* buffer, int size) {
  const Names& nm = names();
  std::string name;
  int16_t answer = 0;
  const uint16_t named = flags & kNamed;
  for (const NamedKey& k : kNamedKeys) {
    if (k.code != code || (k.flags & kNamed) != named) continue;
    if (k.flags & KEY_FLAG_SHIFT) {
      // Without Shift the search goes on to the later row of the same code: 0x13 takes name 8 with
      // Shift and name 23 without.
      if (!(flags & KEY_FLAG_SHIFT)) continue;
      answer = KEY_NAME_MADE | KEY_NAME_SHIFTED;
    } else {
      answer = KEY_NAME_MADE;
    }
    name = nm.text[k.name];
    break;
  }
  if (!answer && named) {
    answer = KEY_NAME_MADE;
    // F12 is 0x7B, less 0x6F is 12. Other named codes missing from the table keep an empty name
    // but still count as made.
    if (code >= 0x70 && code <= 0x7F) name = nm.text[kNameF] + std::to_string(code - 0x6F);
  } else if (!answer) {
    const bool dbcs = double_byte_system();
    if ((options & KEY_FORMAT_HIGH_CHARS) && code >= 128 && !dbcs) {
      answer = KEY_NAME_MADE | KEY_NAME_SHIFTED | KEY_NAME_RAW;
    } else if ((code >= 128 && !(dbcs && code >= 160 && code <= 223)) || code < 32 || code == 127) {
      answer = 0;
    } else {
      // The character already shows the effect of Shift, so this flag stops key_format from
      // printing the Shift name as well.
      answer = KEY_NAME_MADE | KEY_NAME_SHIFTED;
      if ((options & KEY_FORMAT_JOINED) && code >= 'a' && code <= 'z') code -= 'a' - 'A';
    }
    if (answer) {
      if (code > 0xFF) name += static_cast<char>(code >> 8);
      name += static_cast<char>(code & 0xFF);
    }
  }
  if (buffer) strl_copy_bounded(buffer, name.c_str(), size);
  return answer;
}

int16_t key_format(uint16_t options, KeyCode key, char* buffer, int size) {
  const uint16_t flags = key_flags(key);
  char base[80];
  const int16_t answer = key_base_name(options, flags, key_code_word(key), base, sizeof base);
  if (!(answer & KEY_NAME_MADE)) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  const Names& nm = names();
  std::string out;
  const auto modifier = [&](int name) {
    out += nm.text[name];
    if (options & KEY_FORMAT_JOINED) out += '+';
  };
  if (flags & KEY_FLAG_CTRL) modifier(kNameCtrl);
  if (flags & KEY_FLAG_ALT) modifier(kNameAlt);
  // Printed for a key such as F5, whose name looks the same with and without Shift.
  if ((flags & KEY_FLAG_SHIFT) && !(answer & KEY_NAME_SHIFTED)) modifier(kNameShift);
  out += base;
  if (buffer) strl_copy_bounded(buffer, out.c_str(), size);
  return 1;
}

// Fixed keys are settled first, and the keyboard layout is asked only for the rest. Backspace to
// Return, the space and the number pad give plain characters, so 5 on the pad (0x65) equals '5' on
// the main row.
KeyCode key_from_virtual(uint16_t vk, uint16_t flags, KeyCode base) {
  const KeyCode with_flags = base | key_make(flags, 0);
  if (vk >= 8 && vk <= 13) return with_flags | vk;
  if (vk == win::VK_SPACE) return with_flags | ' ';
  if (vk >= win::VK_NUMPAD0 && vk <= win::VK_NUMPAD9)
    return with_flags | static_cast<uint16_t>('0' + vk - win::VK_NUMPAD0);
  switch (vk) {
    case win::VK_MULTIPLY:
      return with_flags | '*';
    case win::VK_ADD:
      return with_flags | '+';
    case win::VK_SUBTRACT:
      return with_flags | '-';
    case win::VK_DECIMAL:
      return with_flags | '.';
    case win::VK_DIVIDE:
      return with_flags | '/';
    default:
      break;
  }
  // The space must have been dealt with above, since 0x20 is below '0' and would come out here as
  // a named key.
  if ((vk >= win::VK_F1 && vk <= win::VK_F16) || vk == win::VK_NUMLOCK || vk < '0')
    return base | key_make(flags | kNamed, vk);
  // The character alone: Ctrl and Alt must not turn it into a control
  // character, and Caps Lock is applied below.
  win::BYTE state[256] = {};
  if (flags & KEY_FLAG_SHIFT) state[win::VK_SHIFT] = 0x80;
  win::DWORD typed = 0;
  if (!win::ToAscii(vk, 0, state, &typed, 0)) return 0;
  uint16_t c = static_cast<uint8_t>(typed);
  if (is_ascii_letter(c)) {
    if (flags & (KEY_FLAG_CTRL | KEY_FLAG_ALT)) {
      c = upper_byte(c);
    } else if (flags & KEY_FLAG_CAPS) {
      // Caps Lock reverses what Shift produced: 'a' becomes 'A', and with Shift held 'A' becomes
      // 'a'.
      c ^= 0x20;  // ASCII case
    }
  }
  return with_flags | c;
}

// The sign bit of GetKeyState tells that a key is held, the lowest bit that it is toggled; Caps
// Lock counts by its toggle, not by being held.
KeyCode key_modifier_state() {
  uint16_t flags = 0;
  if (win::GetKeyState(win::VK_SHIFT) < 0) flags |= KEY_FLAG_SHIFT;
  if (win::GetKeyState(win::VK_CONTROL) < 0) flags |= KEY_FLAG_CTRL;
  if (win::GetKeyState(win::VK_MENU) < 0) flags |= KEY_FLAG_ALT;
  if (win::GetKeyState(win::VK_CAPITAL) & 1) flags |= KEY_FLAG_CAPS;
  return key_make(flags, 0);
}

// A character event's code is the character itself: read as a virtual key,
// a lower-case letter would be a number-pad or a function key.
void key_event_from_message(win::UINT message, win::WPARAM wParam, win::LPARAM lParam,
                            KeyEvent* out) {
  if (!out) return;
  switch (message) {
    case win::WM_KEYDOWN: {
      const uint16_t flags = key_flags(key_modifier_state());
      // Bit 30 of lParam is set when the key was already down, which marks an auto-repeat.
      const auto repeat = static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 30) & 1);
      *out = KeyEvent{KEY_EVENT_DOWN, key_from_virtual(wParam, flags, 0), repeat, 0, 0};
      break;
    }
    case win::WM_KEYUP:
      *out = KeyEvent{KEY_EVENT_UP, key_from_virtual(wParam, 0, 0), 0, 0, 0};
      break;
    case win::WM_CHAR:
      *out = KeyEvent{KEY_EVENT_CHAR, key_modifier_state() | wParam, 0,
                      static_cast<int16_t>(wParam), 0};
      break;
    // Other messages leave the event untouched, so the caller must not read a fresh value from it.
    default:
      break;
  }
}

int16_t key_is_modifier(KeyCode key) {
  if (!(key_flags(key) & kNamed)) return 0;
  switch (key_code_word(key)) {
    case win::VK_SHIFT:
    case win::VK_CONTROL:
    case win::VK_MENU:
    case win::VK_CAPITAL:
    case win::VK_NUMLOCK:
      return 1;
    default:
      return 0;
  }
}

uint16_t key_char_of(KeyCode key) { return (key_flags(key) & kNamed) ? 0 : key_code_word(key); }

// Flags must agree exactly, and characters are then compared without case: 'a' equals 'A' under
// the same flags. Named keys match only when identical, because their codes are key numbers that
// have no case.
int16_t key_equal(KeyCode a, KeyCode b) {
  if (a == b) return 1;
  if (key_flags(a) != key_flags(b) || (key_flags(a) & kNamed)) return 0;
  return upper_byte(key_code_word(a)) == upper_byte(key_code_word(b)) ? 1 : 0;
}

// Expects a virtual key, not a character: 112 counts as F1 here, though it is also the code of
// 'p'.
int16_t key_is_control(uint16_t code) {
  return code <= 47 || (code >= 112 && code <= 127) || code == 144 ? 1 : 0;
}

int16_t key_is_plain(KeyCode key) {
  const uint16_t c = key_code_word(key);
  if (c > 127 || c < 32 || c == 127) return 0;
  if (c == ' ' && !(key_flags(key) & kNamed)) return 0;
  return 1;
}

// The first matching row wins, so the table's order decides where a code occurs twice: Macintosh
// 0x47 gives Windows 12, never Num Lock, and Windows 13 gives 0x24, not 0x4C. Flags are part of
// the match, which tells Macintosh 0x71 with Shift (Pause) from 0x71 without (F15). A key without
// a row comes back unchanged.
KeyCode key_convert(KeyCode key, int16_t from, int16_t to) {
  const bool known = (from == KEY_FORM_WINDOWS || from == KEY_FORM_MAC) &&
                     (to == KEY_FORM_WINDOWS || to == KEY_FORM_MAC);
  if (!known || from == to) return key;
  for (const Pair& p : kPairs) {
    if (from == KEY_FORM_WINDOWS && p.windows == key) return p.mac;
    if (from == KEY_FORM_MAC && p.mac == key) return p.windows;
  }
  return key;
}
