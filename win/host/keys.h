// Windows virtual keys as the backends report them: the codes, the OEM scan
// codes of a US keyboard, key names for input scripts, and which key types
// a character. Shared by the headless script and the SDL backend.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace win {

// Windows virtual-key codes, shared by the backends and the window layer.
inline constexpr uint16_t VK_LBUTTON = 0x01;
inline constexpr uint16_t VK_RBUTTON = 0x02;
inline constexpr uint16_t VK_CANCEL = 0x03;  // Ctrl+Break
inline constexpr uint16_t VK_MBUTTON = 0x04;
inline constexpr uint16_t VK_BACK = 0x08;
inline constexpr uint16_t VK_TAB = 0x09;
inline constexpr uint16_t VK_CLEAR = 0x0C;  // keypad 5 without Num Lock
inline constexpr uint16_t VK_RETURN = 0x0D;
inline constexpr uint16_t VK_SHIFT = 0x10;
inline constexpr uint16_t VK_CONTROL = 0x11;
inline constexpr uint16_t VK_MENU = 0x12;  // Alt
inline constexpr uint16_t VK_PAUSE = 0x13;
inline constexpr uint16_t VK_CAPITAL = 0x14;
inline constexpr uint16_t VK_ESCAPE = 0x1B;
inline constexpr uint16_t VK_SPACE = 0x20;
inline constexpr uint16_t VK_PRIOR = 0x21;  // Page Up
inline constexpr uint16_t VK_NEXT = 0x22;   // Page Down
inline constexpr uint16_t VK_END = 0x23;
inline constexpr uint16_t VK_HOME = 0x24;
inline constexpr uint16_t VK_LEFT = 0x25;
inline constexpr uint16_t VK_UP = 0x26;
inline constexpr uint16_t VK_RIGHT = 0x27;
inline constexpr uint16_t VK_DOWN = 0x28;
inline constexpr uint16_t VK_SELECT = 0x29;
inline constexpr uint16_t VK_PRINT = 0x2A;
inline constexpr uint16_t VK_EXECUTE = 0x2B;
inline constexpr uint16_t VK_SNAPSHOT = 0x2C;  // Print Screen
inline constexpr uint16_t VK_INSERT = 0x2D;
inline constexpr uint16_t VK_DELETE = 0x2E;
inline constexpr uint16_t VK_HELP = 0x2F;
// '0'-'9' and 'A'-'Z' are their own codes.
inline constexpr uint16_t VK_NUMPAD0 = 0x60;
inline constexpr uint16_t VK_NUMPAD9 = 0x69;
inline constexpr uint16_t VK_MULTIPLY = 0x6A;
inline constexpr uint16_t VK_ADD = 0x6B;
inline constexpr uint16_t VK_SEPARATOR = 0x6C;
inline constexpr uint16_t VK_SUBTRACT = 0x6D;
inline constexpr uint16_t VK_DECIMAL = 0x6E;
inline constexpr uint16_t VK_DIVIDE = 0x6F;
inline constexpr uint16_t VK_F1 = 0x70;
inline constexpr uint16_t VK_F4 = 0x73;
inline constexpr uint16_t VK_F10 = 0x79;
inline constexpr uint16_t VK_F16 = 0x7F;
inline constexpr uint16_t VK_NUMLOCK = 0x90;
inline constexpr uint16_t VK_SCROLL = 0x91;
// Punctuation keys, by their place on a US keyboard.
inline constexpr uint16_t VK_OEM_1 = 0xBA;       // ; :
inline constexpr uint16_t VK_OEM_PLUS = 0xBB;    // = +
inline constexpr uint16_t VK_OEM_COMMA = 0xBC;   // , <
inline constexpr uint16_t VK_OEM_MINUS = 0xBD;   // - _
inline constexpr uint16_t VK_OEM_PERIOD = 0xBE;  // . >
inline constexpr uint16_t VK_OEM_2 = 0xBF;       // / ?
inline constexpr uint16_t VK_OEM_3 = 0xC0;       // ` ~
inline constexpr uint16_t VK_OEM_4 = 0xDB;       // [ {
inline constexpr uint16_t VK_OEM_5 = 0xDC;       // \ |
inline constexpr uint16_t VK_OEM_6 = 0xDD;       // ] }
inline constexpr uint16_t VK_OEM_7 = 0xDE;       // ' "
inline constexpr uint16_t VK_OEM_102 = 0xE2;     // the extra key of European keyboards

}  // namespace win

namespace win::host {

// The OEM (set 1) scan code of a key on a US keyboard; 0 when unknown.
// Keys that share a place (the arrows and the keypad) share the code.
uint16_t scan_code_of(uint16_t vk);

// A key named in an input script, case-blind: "Enter" (or "Return"), "Esc",
// "Tab", "Space", "Backspace", "Left", "Up", "F1".."F16", "Shift", "Ctrl",
// "Alt" and the rest of the table; one character is the key that types it
// unshifted ("A", "7", ";"); a number of two or more digits, or 0x and hex
// digits, is a VK code itself (1-254). Empty when the name is no key.
// extended marks the keys of the enhanced keyboard's extended set: the
// arrows, Insert, Delete, Home, End, PgUp and PgDn by those names (the
// keypad's twins have none), "RCtrl", "RAlt", "NumEnter" and "Divide".
struct NamedKey {
  uint16_t vk = 0;
  bool extended = false;
};
std::optional<NamedKey> key_from_name(std::string_view name);
std::optional<uint16_t> vk_from_name(std::string_view name);

// The key that types a code page 1252 character on a US keyboard, and
// whether Shift is held for it. Empty for characters no key types.
struct TypedKey {
  uint16_t vk = 0;
  bool shift = false;
};
std::optional<TypedKey> key_for_char(uint8_t ch);

}  // namespace win::host
