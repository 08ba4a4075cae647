// Keys: the 32-bit key code and the keyboard event, key texts read and
// written with the player's key names, virtual keys turned into key codes,
// and key codes converted between the Windows and the Macintosh numbering
// (pieces made on the Macintosh store theirs).
//
// A key text is modifier names without separator ("CtrlShiftF3"), then one
// character, "F1"-"F16" or a key name; "Ctrl+A" is no key. The key names are
// strings 1408-1435 of the string table, loaded on first use. The letter of
// a virtual key comes from ToAscii with Shift alone in the key state, so
// Ctrl and Alt keep the letter (upper-cased) rather than a control
// character; a character event's code is its character with the modifiers
// held.
#pragma once
#include <cstdint>

#include "win/user/user.h"

// Low word: the character, or for a named key its virtual-key code; high
// word: the flags below.
using KeyCode = uint32_t;
inline constexpr uint16_t KEY_FLAG_NAMED = 1;
inline constexpr uint16_t KEY_FLAG_SHIFT = 2;
inline constexpr uint16_t KEY_FLAG_CTRL = 4;
inline constexpr uint16_t KEY_FLAG_ALT = 8;
inline constexpr uint16_t KEY_FLAG_CAPS = 0x10;  // Caps Lock on
// Reserved: the engine's key filter removes 0x20 from key-downs; 0x40 with
// character 0 is the any-key code of key lists.
inline constexpr uint16_t KEY_FLAG_RESERVED = 0x20;
inline constexpr uint16_t KEY_FLAG_ANY = 0x40;
inline constexpr uint16_t key_flags(KeyCode code) { return static_cast<uint16_t>(code >> 16); }
inline constexpr uint16_t key_code_word(KeyCode code) { return static_cast<uint16_t>(code); }
inline constexpr KeyCode key_make(uint16_t flags, uint16_t code) {
  return static_cast<KeyCode>(flags) << 16 | code;
}

inline constexpr int16_t KEY_EVENT_UP = 0;
inline constexpr int16_t KEY_EVENT_DOWN = 1;
inline constexpr int16_t KEY_EVENT_CHAR = 2;

struct KeyEvent {
  int16_t kind;
  KeyCode code;
  int16_t repeat;     // down events: the key was already down
  int16_t character;  // character events
  int16_t reserved;   // 0
};

// The key names are strings KEY_NAME_STRINGS + n of the string table:
// 0 "Shift", 1 "Opt", 2 "Alt", 3 "F" (the function keys' prefix), 4-23 and
// 25 the named keys, 24 "Cmd", 26 "Ctrl", 27 "Control".
inline constexpr int KEY_NAME_STRINGS = 1408;
inline constexpr int KEY_NAME_COUNT = 28;

// The two numberings of key_convert.
inline constexpr int16_t KEY_FORM_WINDOWS = 1;
inline constexpr int16_t KEY_FORM_MAC = 2;

// Options of key_format and key_base_name: "+" after each modifier and
// lower-case letters written upper case; characters of 128 or more written
// as they are (on a system without double-byte characters).
inline constexpr uint16_t KEY_FORMAT_JOINED = 1;
inline constexpr uint16_t KEY_FORMAT_HIGH_CHARS = 2;

// Answer bits of key_base_name: a name was made; the name already stands
// for the shifted key (no "Shift" before it); the character was copied as
// it is.
inline constexpr int16_t KEY_NAME_MADE = 1;
inline constexpr int16_t KEY_NAME_SHIFTED = 2;
inline constexpr int16_t KEY_NAME_RAW = 4;

// A key text: modifier names ("Ctrl", "Alt", "Shift", "Cmd", "Opt",
// "Control", any case, no separator) then one character, "F1"-"F16" or a
// key name. 0 when the text is empty or not a key.
KeyCode key_parse(const char* text);
// Writes the key as text ("Ctrl", "Alt", "Shift" before the key's name,
// each followed by "+" with KEY_FORMAT_JOINED), cut to the size. 1 when
// written, 0 when the key has no name.
int16_t key_format(uint16_t options, KeyCode key, char* buffer, int size);
// The name of the key without its modifiers, cut to the size: the
// KEY_NAME_ bits (0 when it has none, and the buffer is then empty).
int16_t key_base_name(uint16_t options, uint16_t flags, uint16_t code, char* buffer, int size);
// The key code of a virtual key under the given flags, OR'ed with base; 0
// for a key that types no character and has no name.
KeyCode key_from_virtual(uint16_t vk, uint16_t flags, KeyCode base);
// The modifiers held now, as flags in the high word (Caps Lock when on).
KeyCode key_modifier_state();
// WM_KEYDOWN: kind down, the key's code with the modifiers held now, the
// repeat flag from bit 30 of lParam; WM_KEYUP: kind up, no modifiers;
// WM_CHAR: kind character, the character with the modifiers held now as
// its code. Other messages leave the event as it is.
void key_event_from_message(win::UINT message, win::WPARAM wParam, win::LPARAM lParam,
                            KeyEvent* out);
// Nonzero for the named keys Shift, Ctrl, Alt, Caps Lock and Num Lock.
int16_t key_is_modifier(KeyCode key);
// The character of a key that is not named, else 0.
uint16_t key_char_of(KeyCode key);
// 1 when the keys are equal, letters compared without case.
int16_t key_equal(KeyCode a, KeyCode b);
// 1 for the codes 0-47, 112-127 and 144, whatever they name: below 48 the
// control characters and "!".."/" as well, above it the function keys' and
// Num Lock's codes.
int16_t key_is_control(uint16_t code);
// 1 for the codes 33-126 and the named space: the code alone is looked at,
// so named keys in that range (F1, the arrows, Home) count as well as the
// printable characters.
int16_t key_is_plain(KeyCode key);
// The key in the other numbering (KEY_FORM_); unchanged when the forms are
// equal or unknown or the key has no counterpart (a key with Ctrl or Alt
// has none).
KeyCode key_convert(KeyCode key, int16_t from, int16_t to);
