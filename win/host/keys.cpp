/*
 * Translates key names and typed characters into virtual keys, and virtual keys into scan codes. A
 * name of one character goes through key_for_char; a longer one is tried against the fixed table,
 * then the numbered families, then as a raw code, and the first match wins. key_for_char also says
 * whether Shift is needed, which names ignore for letters and refuse for other characters. Scan
 * codes depend on the virtual key alone, so the extended flag from the name lookup has to travel
 * beside them. The tables are constant and nothing is kept between calls, so the functions can be
 * called in any order.
 */
#include "win/host/keys.h"

#include <array>
#include <cctype>

namespace win::host {
namespace {

struct Named {
  std::string_view name;
  uint16_t vk;
  bool extended = false;
};

// Several names may stand for one key. The flag keeps apart keys that share a virtual key: Enter
// and NumEnter are both VK_RETURN, and only the second is extended.
constexpr Named kNames[] = {
    {"Backspace", VK_BACK},
    {"Tab", VK_TAB},
    {"Clear", VK_CLEAR},
    {"Enter", VK_RETURN},
    {"Return", VK_RETURN},
    {"Shift", VK_SHIFT},
    {"Ctrl", VK_CONTROL},
    {"Control", VK_CONTROL},
    {"Alt", VK_MENU},
    {"RCtrl", VK_CONTROL, true},
    {"RAlt", VK_MENU, true},
    {"NumEnter", VK_RETURN, true},
    {"Pause", VK_PAUSE},
    {"Break", VK_CANCEL},
    {"CapsLock", VK_CAPITAL},
    {"Esc", VK_ESCAPE},
    {"Escape", VK_ESCAPE},
    {"Space", VK_SPACE},
    {"PgUp", VK_PRIOR, true},
    {"PageUp", VK_PRIOR, true},
    {"PgDn", VK_NEXT, true},
    {"PageDown", VK_NEXT, true},
    {"End", VK_END, true},
    {"Home", VK_HOME, true},
    {"Left", VK_LEFT, true},
    {"Up", VK_UP, true},
    {"Right", VK_RIGHT, true},
    {"Down", VK_DOWN, true},
    {"PrintScreen", VK_SNAPSHOT},
    {"Insert", VK_INSERT, true},
    {"Ins", VK_INSERT, true},
    {"Delete", VK_DELETE, true},
    {"Del", VK_DELETE, true},
    {"Multiply", VK_MULTIPLY},
    {"Add", VK_ADD},
    {"Subtract", VK_SUBTRACT},
    {"Decimal", VK_DECIMAL},
    {"Divide", VK_DIVIDE, true},
    {"NumLock", VK_NUMLOCK},
    {"ScrollLock", VK_SCROLL},
};

bool equal_blind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, so the chars go through unsigned
    // char first.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// "F1".."F16" and "Num0".."Num9": a prefix and a small decimal number.
std::optional<int> numbered(std::string_view name, std::string_view prefix, int lo, int hi) {
  // Leaves room for one or two digits after the prefix. With F and 1 to 16, F1 and F12 pass, F0
  // falls below lo, and F01 is refused for its leading zero.
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 2) return std::nullopt;
  if (!equal_blind(name.substr(0, prefix.size()), prefix)) return std::nullopt;
  std::string_view digits = name.substr(prefix.size());
  if (digits[0] == '0' && digits.size() > 1) return std::nullopt;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

// Reads a raw virtual key code, in decimal or after 0x: 65 and 0x41 both give the A key. A lone
// digit without the prefix is refused. At most four digits are taken, so n cannot overflow before
// the check for 1 to 254.
std::optional<uint16_t> vk_number(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() < 2) {
    return std::nullopt;
  }
  if (text.size() > 4) return std::nullopt;
  int n = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9'                 ? c - '0'
            : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
    if (d < 0) return std::nullopt;
    n = n * base + d;
  }
  if (n < 1 || n > 254) return std::nullopt;
  return static_cast<uint16_t>(n);
}

// Unshifted and shifted characters of the punctuation keys.
struct Punct {
  char plain, shifted;
  uint16_t vk;
};
constexpr Punct kPunct[] = {
    {';', ':', VK_OEM_1},     {'=', '+', VK_OEM_PLUS},   {',', '<', VK_OEM_COMMA},
    {'-', '_', VK_OEM_MINUS}, {'.', '>', VK_OEM_PERIOD}, {'/', '?', VK_OEM_2},
    {'`', '~', VK_OEM_3},     {'[', '{', VK_OEM_4},      {'\\', '|', VK_OEM_5},
    {']', '}', VK_OEM_6},     {'\'', '"', VK_OEM_7},
};
// The position is the digit: '@' at index 2 is Shift with 2.
constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";

}  // namespace

// Gives 0 when no code is listed, as for F13 to F16. Codes can be shared: Home and keypad 7 both
// return 0x47, so only the extended flag tells them apart.
uint16_t scan_code_of(uint16_t vk) {
  // Letters in alphabetical order, then the digit row from '0'.
  static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // The keypad from VK_NUMPAD0 to VK_DIVIDE.
  static constexpr uint8_t kPad[16] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47,
                                       0x48, 0x49, 0x37, 0x4E, 0x00, 0x4A, 0x53, 0x35};
  if (vk >= 'A' && vk <= 'Z') return kLetters[vk - 'A'];
  if (vk == '0') return 0x0B;
  if (vk >= '1' && vk <= '9') return static_cast<uint16_t>(0x02 + (vk - '1'));
  if (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE) return kPad[vk - VK_NUMPAD0];
  // Only F1 to F10 run in sequence, from 0x3B to 0x44. The next code, 0x45, is NumLock's, so F11
  // and F12 have their own cases below.
  if (vk >= VK_F1 && vk < VK_F1 + 10) return static_cast<uint16_t>(0x3B + (vk - VK_F1));
  switch (vk) {
    case VK_CANCEL:
      return 0x46;
    case VK_BACK:
      return 0x0E;
    case VK_TAB:
      return 0x0F;
    case VK_CLEAR:
      return 0x4C;
    case VK_RETURN:
      return 0x1C;
    case VK_SHIFT:
      return 0x2A;
    case VK_CONTROL:
      return 0x1D;
    case VK_MENU:
      return 0x38;
    case VK_PAUSE:
      return 0x45;
    case VK_CAPITAL:
      return 0x3A;
    case VK_ESCAPE:
      return 0x01;
    case VK_SPACE:
      return 0x39;
    case VK_PRIOR:
      return 0x49;
    case VK_NEXT:
      return 0x51;
    case VK_END:
      return 0x4F;
    case VK_HOME:
      return 0x47;
    case VK_LEFT:
      return 0x4B;
    case VK_UP:
      return 0x48;
    case VK_RIGHT:
      return 0x4D;
    case VK_DOWN:
      return 0x50;
    case VK_SNAPSHOT:
      return 0x37;
    case VK_INSERT:
      return 0x52;
    case VK_DELETE:
      return 0x53;
    case VK_F1 + 10:
      return 0x57;  // F11
    case VK_F1 + 11:
      return 0x58;  // F12
    case VK_NUMLOCK:
      return 0x45;
    case VK_SCROLL:
      return 0x46;
    case VK_OEM_1:
      return 0x27;
    case VK_OEM_PLUS:
      return 0x0D;
    case VK_OEM_COMMA:
      return 0x33;
    case VK_OEM_MINUS:
      return 0x0C;
    case VK_OEM_PERIOD:
      return 0x34;
    case VK_OEM_2:
      return 0x35;
    case VK_OEM_3:
      return 0x29;
    case VK_OEM_4:
      return 0x1A;
    case VK_OEM_5:
      return 0x2B;
    case VK_OEM_6:
      return 0x1B;
    case VK_OEM_7:
      return 0x28;
    case VK_OEM_102:
      return 0x56;
    default:
      return 0;
  }
}

std::optional<NamedKey> key_from_name(std::string_view name) {
  if (name.size() == 1) {
    // A single character is always looked up as a character, so 5 is the digit key and not virtual
    // key code 5.
    auto key = key_for_char(static_cast<uint8_t>(name[0]));
    unsigned char c = static_cast<unsigned char>(name[0]);
    // A letter names its key in either case; other characters only unshifted.
    if (key && (!key->shift || std::isalpha(c))) return NamedKey{key->vk};
    return std::nullopt;
  }
  for (const Named& n : kNames) {
    if (equal_blind(name, n.name)) return NamedKey{n.vk, n.extended};
  }
  if (auto f = numbered(name, "F", 1, 16)) return NamedKey{static_cast<uint16_t>(VK_F1 + *f - 1)};
  if (auto d = numbered(name, "Num", 0, 9)) return NamedKey{static_cast<uint16_t>(VK_NUMPAD0 + *d)};
  if (auto vk = vk_number(name)) return NamedKey{*vk};
  return std::nullopt;
}

// Drops the extended flag, so Ctrl and RCtrl give the same result.
std::optional<uint16_t> vk_from_name(std::string_view name) {
  auto key = key_from_name(name);
  return key ? std::optional<uint16_t>(key->vk) : std::nullopt;
}

// Follows the US layout. Uppercase letters and digits are their own virtual keys, so only
// lowercase letters need converting. A character outside the tables, such as a tab or a byte above
// 0x7E, gives no value.
std::optional<TypedKey> key_for_char(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return TypedKey{static_cast<uint16_t>(ch - 'a' + 'A'), false};
  if (ch >= 'A' && ch <= 'Z') return TypedKey{ch, true};
  if (ch >= '0' && ch <= '9') return TypedKey{ch, false};
  if (ch == ' ') return TypedKey{VK_SPACE, false};
  if (size_t d = kShiftedDigits.find(static_cast<char>(ch)); d != std::string_view::npos)
    return TypedKey{static_cast<uint16_t>('0' + d), true};
  for (const Punct& p : kPunct) {
    if (ch == static_cast<uint8_t>(p.plain)) return TypedKey{p.vk, false};
    if (ch == static_cast<uint8_t>(p.shifted)) return TypedKey{p.vk, true};
  }
  return std::nullopt;
}

}  // namespace win::host
