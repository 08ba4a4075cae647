// Keys: key texts read and written, virtual keys and keyboard messages made
// key codes, the two numberings, and the small tests on key codes.
#include "display/key.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/text/strl.h"
#include "resources/player_resources.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

constexpr uint16_t N = KEY_FLAG_NAMED;
constexpr uint16_t S = KEY_FLAG_SHIFT;
constexpr uint16_t C = KEY_FLAG_CTRL;
constexpr uint16_t A = KEY_FLAG_ALT;
constexpr uint16_t L = KEY_FLAG_CAPS;

class KeyTest : public ::testing::Test {
 protected:
  // The resources are registered before use_charset runs, so strl_init is called with them already
  // in place.
  void SetUp() override {
    pgn_player_resources_register();
    use_charset(win::ANSI_CHARSET);
  }
  void TearDown() override { use_charset(win::ANSI_CHARSET); }
  // The charset is host-wide state, so strl_init has to run again after each change. TearDown goes
  // back to ANSI so that a Shift-JIS test leaves nothing behind for the next one.
  static void use_charset(uint8_t charset) {
    win::host_config().charset = charset;
    strl_init(0, 7);
  }
  // The buffer starts as "unchanged", so an expected "" proves that key_format wrote an empty
  // string rather than leaving the buffer alone.
  static std::string format(uint16_t options, KeyCode key, int16_t* answer = nullptr) {
    char buffer[64] = "unchanged";
    const int16_t r = key_format(options, key, buffer, sizeof buffer);
    if (answer) *answer = r;
    return buffer;
  }
};

TEST_F(KeyTest, ParseReadsModifiersCharactersAndNames) {
  struct Case {
    const char* text;
    KeyCode key;
  };
  // Modifiers are glued on as prefixes in either case, and naming one twice sets its flag once:
  // "CtrlCmdz" gives C and 'Z'. Pause and Break share code 0x13 and differ by the S flag alone, as
  // Print and SysReq do on 0x2A. Backspace, Tab, Clear and Enter are plain character codes without
  // N, while Esc needs N.
  const Case cases[] = {
      // One character as typed; upper-cased only under Ctrl or Alt.
      {"a", 'a'},
      {"A", 'A'},
      {"7", '7'},
      {"+", '+'},
      {" ", ' '},
      {"Shifta", key_make(S, 'a')},
      {"Ctrla", key_make(C, 'A')},
      {"ALTa", key_make(A, 'A')},
      {"ctrl1", key_make(C, '1')},
      {"Ctrl\xE9", key_make(C, 0xC9)},  // the system's case mapping
      // Every spelling and order of the modifiers.
      {"CmdX", key_make(C, 'X')},
      {"Optx", key_make(A, 'X')},
      {"Controlq", key_make(C, 'Q')},
      {"CONTROLQ", key_make(C, 'Q')},
      {"cTrLaLtShIfTz", key_make(C | A | S, 'Z')},
      {"ShiftAltCtrlz", key_make(C | A | S, 'Z')},
      {"AltShiftCmdz", key_make(C | A | S, 'Z')},
      {"OptControlz", key_make(C | A, 'Z')},
      {"CtrlCmdz", key_make(C, 'Z')},
      // Function keys.
      {"F1", key_make(N, 0x70)},
      {"f12", key_make(N, 0x7B)},
      {"F16", key_make(N, 0x7F)},
      {"CtrlShiftF3", key_make(N | C | S, 0x72)},
      {"F", 'F'},
      // Named keys, with their own flags and the modifiers'.
      {"Backspace", 8},
      {"tab", 9},
      {"Clear", 12},
      {"Esc", key_make(N, 0x1B)},
      {"PageUp", key_make(N, 0x21)},
      {"PAGEDOWN", key_make(N, 0x22)},
      {"End", key_make(N, 0x23)},
      {"Home", key_make(N, 0x24)},
      {"LeftArrow", key_make(N, 0x25)},
      {"RightArrow", key_make(N, 0x27)},
      {"UpArrow", key_make(N, 0x26)},
      {"DownArrow", key_make(N, 0x28)},
      {"Insert", key_make(N, 0x2D)},
      {"Delete", key_make(N, 0x2E)},
      {"Help", 0x101},
      {"Enter", 13},
      {"Return", 13},
      {"Pause", key_make(N | S, 0x13)},
      {"Break", key_make(N, 0x13)},
      {"Print", key_make(N | S, 0x2A)},
      {"SysReq", key_make(N, 0x2A)},
      {"ShiftLeftArrow", key_make(N | S, 0x25)},
      {"AltReturn", key_make(A, 13)},
  };
  for (const Case& c : cases) EXPECT_EQ(key_parse(c.text), c.key) << c.text;
  // Function keys run without a gap from 0x70: F1 is 0x6F + 1 and F16 is 0x6F + 16 = 0x7F.
  for (int f = 1; f <= 16; ++f) {
    const std::string text = "F" + std::to_string(f);
    EXPECT_EQ(key_parse(text.c_str()), key_make(N, static_cast<uint16_t>(0x6F + f))) << text;
  }
}

TEST_F(KeyTest, ParseRefusesWhatIsNoKey) {
  // A separator, a modifier with no key after it, and anything left over after a name are all
  // refused. Function numbers stop at 16, and the eleven-digit one must be refused rather than
  // wrap round into the range.
  const char* const bad[] = {
      "",      "Ctrl+a",  "Shift-a", "ab",      "F0",    "F17", "F1x",     "F001x",        "Ctrl",
      "Shift", "CtrlAlt", "Enter2",  "PageUpp", "Arrow", "Fn",  "Ctrl F1", "F99999999999",
  };
  // Zero is the answer for "no key", for an empty text and a null pointer too.
  for (const char* text : bad) EXPECT_EQ(key_parse(text), 0u) << text;
  EXPECT_EQ(key_parse(nullptr), 0u);
}

TEST_F(KeyTest, ParseTakesADoubleByteCharacterWhole) {
  EXPECT_EQ(key_parse("\x82\xA0"), 0u) << "two single-byte characters";
  // Under Shift-JIS 0x82 is a lead byte, so the pair becomes one code with the lead byte on top,
  // 0x82A0. A Ctrl prefix is still accepted there, but its flag is dropped. 0xB1 is a whole
  // character by itself.
  use_charset(win::SHIFTJIS_CHARSET);
  EXPECT_EQ(key_parse("\x82\xA0"), 0x82A0u);
  EXPECT_EQ(key_parse("Ctrl\x82\xA0"), 0x82A0u) << "no flags";
  EXPECT_EQ(key_parse("\xB1"), 0xB1u) << "a half-width katakana";
  EXPECT_EQ(key_parse("F1"), key_make(N, 0x70));
}

TEST_F(KeyTest, FormatWritesModifiersThenTheName) {
  struct Case {
    uint16_t options;
    KeyCode key;
    const char* text;
  };
  // KEY_FORMAT_JOINED puts "+" between the parts and shows a letter in upper case. Shift is left
  // out where the name already implies it, as with 'Z' or Pause, but written for Enter and F3. A
  // named key without a name still answers 1, and its modifiers are written, which leaves "Ctrl+"
  // with nothing behind it.
  const Case cases[] = {
      {0, 'a', "a"},
      {KEY_FORMAT_JOINED, 'a', "A"},
      {0, key_make(C, 'A'), "CtrlA"},
      {KEY_FORMAT_JOINED, key_make(C, 'A'), "Ctrl+A"},
      {0, key_make(C | A | S, 'Z'), "CtrlAltZ"},  // a character stands for its Shift
      {KEY_FORMAT_JOINED, key_make(N | C | S, 0x72), "Ctrl+Shift+F3"},
      {0, key_make(N | C | S, 0x72), "CtrlShiftF3"},
      {0, key_make(N | A, 0x7F), "AltF16"},
      {0, 13, "Enter"},
      {0, key_make(S, 13), "ShiftEnter"},
      {0, 8, "Backspace"},
      {0, 0x101, "Help"},
      {0, key_make(N, 0x25), "LeftArrow"},
      {KEY_FORMAT_JOINED, key_make(N | S, 0x21), "Shift+PageUp"},
      {0, key_make(N | S, 0x13), "Pause"},
      {0, key_make(N | S | C, 0x13), "CtrlPause"},
      {0, key_make(N, 0x13), "Break"},
      {0, key_make(N | S, 0x2A), "Print"},
      {0, key_make(N, 0x2A), "SysReq"},
      {0, key_make(N, 0x10), ""},  // a named key without a name
      {KEY_FORMAT_JOINED, key_make(N | C, 0x10), "Ctrl+"},
      {KEY_FORMAT_HIGH_CHARS, 0xE9, "\xE9"},
      {KEY_FORMAT_HIGH_CHARS | KEY_FORMAT_JOINED, key_make(S, 0xE9), "\xE9"},
  };
  for (const Case& c : cases) {
    int16_t answer = 0;
    EXPECT_EQ(format(c.options, c.key, &answer), c.text) << std::hex << c.key;
    EXPECT_EQ(answer, 1) << std::hex << c.key;
  }
}

TEST_F(KeyTest, FormatAnswersZeroForKeysWithoutName) {
  // Control characters, high characters without KEY_FORMAT_HIGH_CHARS and double-byte codes have
  // no name. The text is then wholly empty: Ctrl with code 3 does not even give "Ctrl". 27 is the
  // bare character here, not the named Esc key.
  const KeyCode keys[] = {0xE9, 27, 1, 0x7F, key_make(C, 3), 0x8140, 0xB1};
  for (KeyCode key : keys) {
    // Preset to the opposite of the expected answer, so the 0 must come from key_format.
    int16_t answer = 1;
    EXPECT_EQ(format(0, key, &answer), "") << std::hex << key;
    EXPECT_EQ(answer, 0) << std::hex << key;
  }
  // A name is cut to the buffer.
  char small[5] = "xxxx";
  // "CtrlAltX" needs nine bytes; five hold "Ctrl" and the terminator. The answer stays 1, so it
  // does not tell the caller that the text was cut.
  EXPECT_EQ(key_format(0, key_make(C | A, 'X'), small, sizeof small), 1);
  EXPECT_STREQ(small, "Ctrl");
  // A null buffer of size 0 is allowed, which lets a caller ask just whether a key can be written.
  EXPECT_EQ(key_format(0, 'x', nullptr, 0), 1);
}

TEST_F(KeyTest, BaseNameAnswerBits) {
  struct Case {
    uint16_t options, flags, code;
    int16_t answer;
    const char* name;
  };
  // The answer is a set of bits: 1 for a key that can be written, 2 when the name already accounts
  // for Shift, 4 for a high character. So 'q' gives 1 + 2 = 3, Enter gives 1 because ShiftEnter
  // must still say Shift, and 0xE9 with high characters allowed gives 7. Pause gives 3 since its
  // own S flag is part of the name.
  const Case cases[] = {
      {0, 0, 'q', 3, "q"},
      {KEY_FORMAT_JOINED, 0, 'q', 3, "Q"},
      {KEY_FORMAT_JOINED, 0, '[', 3, "["},
      {0, 0, 13, 1, "Enter"},
      {0, S, 13, 1, "Enter"},
      {0, N | S, 0x13, 3, "Pause"},
      {0, N, 0x13, 1, "Break"},
      {0, N, 0x7A, 1, "F11"},
      {0, N, 0x14, 1, ""},
      {0, 0, 0x1B, 0, ""},  // Esc is named; the character is a control character
      {0, 0, 0xE9, 0, ""},
      {KEY_FORMAT_HIGH_CHARS, 0, 0xE9, 7, "\xE9"},
      {KEY_FORMAT_HIGH_CHARS, 0, 0x7F, 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[32] = "unchanged";
    EXPECT_EQ(key_base_name(c.options, c.flags, c.code, buffer, sizeof buffer), c.answer)
        << std::hex << c.code;
    EXPECT_STREQ(buffer, c.name) << std::hex << c.code;
  }
}

TEST_F(KeyTest, BaseNameOnADoubleByteSystem) {
  use_charset(win::SHIFTJIS_CHARSET);
  char buffer[8];
  // Half-width katakana are single bytes and are named without KEY_FORMAT_HIGH_CHARS. 0xE9 and
  // 0x9F are lead bytes in Shift-JIS, half a character, so they have no name even where high
  // characters are asked for.
  EXPECT_EQ(key_base_name(0, 0, 0xB1, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "\xB1");
  EXPECT_EQ(key_base_name(KEY_FORMAT_HIGH_CHARS, 0, 0xE9, buffer, sizeof buffer), 0);
  EXPECT_EQ(key_base_name(0, 0, 0x9F, buffer, sizeof buffer), 0);
  EXPECT_EQ(key_base_name(0, 0, 0x82A0, buffer, sizeof buffer), 0);
}

TEST_F(KeyTest, ParsedKeysPrintBack) {
  const char* const texts[] = {"CtrlA", "AltShiftF5", "Enter", "PageDown",          "ShiftEsc",
                               "Pause", "Break",      "Help",  "CtrlAltShiftDelete"};
  for (const char* text : texts) {
    const KeyCode key = key_parse(text);
    std::string printed = format(0, key);
    // The codes are compared, not the texts, because a key may print in another spelling. Pause
    // prints without Shift, yet parsing the name brings the S flag back.
    EXPECT_EQ(key_parse(printed.c_str()), key) << text << " -> " << printed;
  }
  EXPECT_EQ(key_parse("Return"), key_parse("Enter"));
  EXPECT_EQ(format(0, key_parse("Return")), "Enter");
}

TEST_F(KeyTest, FromVirtualKeys) {
  struct Case {
    uint16_t vk, flags;
    KeyCode key;
  };
  // The flags stay in the key even when the character already reflects them: Shift with 'A' gives
  // S and 'A'. Caps Lock and Shift cancel out for letters, so L and S together give 'a', but Ctrl
  // or Alt makes the letter upper case regardless. Caps Lock leaves digits alone: '1' stays '1'
  // under L, while S turns it into '!'. Codes that stand for no key give 0.
  const Case cases[] = {
      // 8-13 and the space: the character, with the flags.
      {win::VK_BACK, 0, 8},
      {win::VK_TAB, S, key_make(S, 9)},
      {win::VK_CLEAR, 0, 12},
      {win::VK_RETURN, C, key_make(C, 13)},
      {win::VK_SPACE, S, key_make(S, ' ')},
      // The number pad.
      {win::VK_NUMPAD0, 0, '0'},
      {win::VK_NUMPAD9, S, key_make(S, '9')},
      {win::VK_MULTIPLY, 0, '*'},
      {win::VK_ADD, 0, '+'},
      {win::VK_SUBTRACT, 0, '-'},
      {win::VK_DECIMAL, 0, '.'},
      {win::VK_DIVIDE, 0, '/'},
      {win::VK_SEPARATOR, 0, 0},
      // Function keys, Num Lock and the other codes below 48 are named.
      {win::VK_F1, 0, key_make(N, 0x70)},
      {win::VK_F16, C, key_make(N | C, 0x7F)},
      {win::VK_NUMLOCK, 0, key_make(N, 0x90)},
      {win::VK_ESCAPE, 0, key_make(N, 0x1B)},
      {win::VK_LEFT, S, key_make(N | S, 0x25)},
      {win::VK_SHIFT, S, key_make(N | S, 0x10)},
      {win::VK_CAPITAL, L, key_make(N | L, 0x14)},
      {win::VK_DELETE, 0, key_make(N, 0x2E)},
      // Letters, digits and punctuation through the layout.
      {'A', 0, 'a'},
      {'A', S, key_make(S, 'A')},
      {'A', C, key_make(C, 'A')},
      {'A', A, key_make(A, 'A')},
      {'A', C | S, key_make(C | S, 'A')},
      {'A', L, key_make(L, 'A')},
      {'A', L | S, key_make(L | S, 'a')},
      {'A', L | C, key_make(L | C, 'A')},
      {'1', 0, '1'},
      {'1', S, key_make(S, '!')},
      {'1', L, key_make(L, '1')},
      {'1', C, key_make(C, '1')},
      {win::VK_OEM_2, S, key_make(S, '?')},
      {win::VK_SCROLL, 0, 0},
      {0x1FF, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(key_from_virtual(c.vk, c.flags, 0), c.key) << std::hex << c.vk << " " << c.flags;
  // The third argument is merged into the result as high bits: 0x8200 with 'a' (0x61) gives
  // 0x8261, and 0x100 with 13 gives 0x10D.
  EXPECT_EQ(key_from_virtual('A', 0, 0x8200), 0x8200u | 'a');
  EXPECT_EQ(key_from_virtual(win::VK_RETURN, 0, 0x100), 0x10Du);
}

class KeyMessageTest : public KeyTest {
 protected:
  // The host goes first, so the window layer is gone before the base class changes the charset and
  // calls strl_init again.
  void TearDown() override {
    host_.reset();
    KeyTest::TearDown();
  }
  // A fresh layer with a window whose script holds the keys down; the key
  // state follows once their messages are taken.
  void hold(const std::string& keys) {
    // The old host is destroyed before the new one is built. With the assignment alone,
    // make_unique would construct the second while the first was still alive.
    host_.reset();
    // The wait is appended directly, so a non-empty keys text must end in a newline.
    host_ = std::make_unique<win::UserTestHost>(keys + "wait 100000000\n");
    // A failed ASSERT returns from hold alone; the test that called it carries on.
    ASSERT_TRUE(host_->ok());
    win::WNDCLASS wc;
    wc.lpfnWndProc = win::DefWindowProc;
    wc.lpszClassName = "KeyTarget";
    ASSERT_NE(win::RegisterClass(&wc), 0);
    win::CreateWindow("KeyTarget", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 100, 100, 0, 0, 0,
                      nullptr);
    win::MSG msg;
    // Taking the messages is enough, so none is dispatched. The limit of 100 keeps the loop finite
    // should the queue never run empty.
    for (int i = 0; i < 100 && win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE); ++i) {
    }
  }
  std::unique_ptr<win::UserTestHost> host_;
};

TEST_F(KeyMessageTest, ModifierState) {
  hold("");
  EXPECT_EQ(key_modifier_state(), 0u);
  hold("keydown Shift\nkeydown Ctrl\nkeydown Alt\nkey CapsLock\n");
  // The state has the form of a key with code 0, so its flags can be combined with a code.
  // CapsLock is given as a key press, not held down like the others, and still sets L.
  EXPECT_EQ(key_modifier_state(), key_make(S | C | A | L, 0));
}

TEST_F(KeyMessageTest, EventsFromTheThreeMessages) {
  hold("keydown Shift\nkeydown Ctrl\n");
  // One event is reused through the test, so later checks also show that old values are
  // overwritten, such as repeat going from 1 back to 0.
  KeyEvent ev{};
  key_event_from_message(win::WM_KEYDOWN, 'A', 1, &ev);
  EXPECT_EQ(ev.kind, KEY_EVENT_DOWN);
  EXPECT_EQ(ev.code, key_make(S | C, 'A'));
  EXPECT_EQ(ev.repeat, 0);
  // Bit 30 of the message's lParam says the key was already down, which marks an auto-repeat. The
  // shift binds tighter than the or, so the value is a count of 1 plus that bit. VK_F1 + 2 is F3,
  // 0x72.
  key_event_from_message(win::WM_KEYDOWN, win::VK_F1 + 2, 1 | 1 << 30, &ev);
  EXPECT_EQ(ev.code, key_make(N | S | C, 0x72));
  EXPECT_EQ(ev.repeat, 1);
  EXPECT_EQ(ev.character, 0);

  // Bits 30 and 31 are set, as they are for a real key-up, yet repeat must be 0: bit 30 counts as
  // a repeat on key-down alone. Shift and Ctrl are still held here and must not reach the code.
  key_event_from_message(win::WM_KEYUP, 'A', static_cast<win::LPARAM>(0xC01E0001), &ev);
  EXPECT_EQ(ev.kind, KEY_EVENT_UP);
  EXPECT_EQ(ev.code, static_cast<KeyCode>('a')) << "no modifiers on a key-up";
  EXPECT_EQ(ev.repeat, 0);
  key_event_from_message(win::WM_KEYUP, win::VK_MENU, 0, &ev);
  EXPECT_EQ(ev.code, key_make(N, win::VK_MENU));

  // The character is the code too, never read as a virtual key ('p' is
  // F1's number).
  key_event_from_message(win::WM_CHAR, 'p', 1, &ev);
  EXPECT_EQ(ev.kind, KEY_EVENT_CHAR);
  EXPECT_EQ(ev.code, key_make(S | C, 'p'));
  EXPECT_EQ(ev.character, 'p');
  EXPECT_EQ(ev.reserved, 0);

  // Recognisable values in the fields show that a message other than the three handled ones leaves
  // the event as it was.
  const KeyEvent before{7, 0x1234, 5, 6, 8};
  KeyEvent same = before;
  key_event_from_message(win::WM_SYSKEYDOWN, 'A', 1, &same);
  key_event_from_message(win::WM_DEADCHAR, 'A', 1, &same);
  EXPECT_EQ(same.kind, before.kind);
  EXPECT_EQ(same.code, before.code);
  EXPECT_EQ(same.repeat, before.repeat);
  EXPECT_EQ(same.character, before.character);
  // A null event is accepted; the check is that the call returns.
  key_event_from_message(win::WM_KEYDOWN, 'A', 1, nullptr);
}

TEST_F(KeyTest, ConvertBetweenTheNumberings) {
  struct Case {
    KeyCode windows, mac;
  };
  // The flags are part of the match. Mac code 0x71 stands for F15 without Shift and for Break with
  // it, and 0x69 likewise for F13 and SysReq, so dropping S would merge two keys.
  const Case both_ways[] = {
      {8, key_make(N, 0x33)},
      {9, key_make(N, 0x30)},
      {13, key_make(N, 0x24)},
      {12, key_make(N, 0x47)},
      {0x7F, 0x7F},
      {key_make(N, 0x10), key_make(N, 0x38)},
      {key_make(N, 0x25), key_make(N, 0x7B)},
      {key_make(N, 0x2D), key_make(N, 0x72)},
      {key_make(N, 0x13), key_make(N | S, 0x71)},
      {key_make(N, 0x2A), key_make(N | S, 0x69)},
      {key_make(N, 0x1B), key_make(N, 0x35)},
      {key_make(N, 0x70), key_make(N, 0x7A)},
      {key_make(N, 0x7C), key_make(N, 0x69)},
      {key_make(N, 0x7E), key_make(N, 0x71)},
  };
  for (const Case& c : both_ways) {
    EXPECT_EQ(key_convert(c.windows, KEY_FORM_WINDOWS, KEY_FORM_MAC), c.mac)
        << std::hex << c.windows;
    EXPECT_EQ(key_convert(c.mac, KEY_FORM_MAC, KEY_FORM_WINDOWS), c.windows) << std::hex << c.mac;
  }
  // One way only: the first pair wins on the way back.
  EXPECT_EQ(key_convert(key_make(N, 0x90), KEY_FORM_WINDOWS, KEY_FORM_MAC), key_make(N, 0x47));
  EXPECT_EQ(key_convert(key_make(N, 0x4C), KEY_FORM_MAC, KEY_FORM_WINDOWS), 13u);
  EXPECT_EQ(key_convert(0x101, KEY_FORM_WINDOWS, KEY_FORM_MAC), key_make(N, 0x72));
  // Modifiers, other keys and other forms leave the key as it is.
  const KeyCode unchanged[] = {
      key_make(C, 8),       key_make(A, 13), key_make(N | C, 0x25), key_make(S, 9), 'a',
      key_make(N | L, 0x70)};
  for (KeyCode key : unchanged) {
    EXPECT_EQ(key_convert(key, KEY_FORM_WINDOWS, KEY_FORM_MAC), key) << std::hex << key;
    EXPECT_EQ(key_convert(key, KEY_FORM_MAC, KEY_FORM_WINDOWS), key) << std::hex << key;
  }
  EXPECT_EQ(key_convert(8, KEY_FORM_WINDOWS, KEY_FORM_WINDOWS), 8u);
  // A form that is not known, here 0 or 3, on either side also means no conversion.
  EXPECT_EQ(key_convert(8, 0, KEY_FORM_MAC), 8u);
  EXPECT_EQ(key_convert(8, KEY_FORM_WINDOWS, 3), 8u);
}

TEST_F(KeyTest, SmallTests) {
  EXPECT_EQ(key_equal('a', 'A'), 1);
  // Case is ignored, but the flags must agree. '1' and '!' may share a key, yet they differ by
  // more than case.
  EXPECT_EQ(key_equal(key_make(C, 'q'), key_make(C, 'Q')), 1);
  EXPECT_EQ(key_equal(0xE9, 0xC9), 1);
  EXPECT_EQ(key_equal(key_make(C, 'q'), 'q'), 0);
  EXPECT_EQ(key_equal('1', '!'), 0);
  // As characters 0x70 and 0x50 would be 'p' and 'P' and compare equal; the N flag must switch
  // case folding off.
  EXPECT_EQ(key_equal(key_make(N, 0x70), key_make(N, 0x50)), 0) << "named keys are no letters";
  EXPECT_EQ(key_equal(key_make(N, 0x25), key_make(N, 0x25)), 1);

  // This takes a bare code without flags. The values sit on the edges of the ranges: up to 47,
  // then 112 to 127 (F1 to F16), then 144 (Num Lock) alone. These are the virtual keys that need N
  // rather than a character from the layout.
  for (uint16_t code : {0, 13, 32, 47, 112, 127, 144}) EXPECT_EQ(key_is_control(code), 1) << code;
  for (uint16_t code : {48, 65, 111, 128, 143, 145, 0x101})
    EXPECT_EQ(key_is_control(code), 0) << code;

  // Plain characters run from '!' to '~', whatever the Shift flag. A named key passes too, which
  // is why code 32 counts with N but not as a space.
  for (KeyCode key : {KeyCode{'a'}, KeyCode{'~'}, KeyCode{'!'}, key_make(S, 'A'), key_make(N, ' '),
                      key_make(N, 0x25)})
    EXPECT_EQ(key_is_plain(key), 1) << std::hex << key;
  for (KeyCode key : {KeyCode{' '}, key_make(S, ' '), KeyCode{13}, KeyCode{0x7F}, KeyCode{0x80},
                      KeyCode{0xE9}, KeyCode{0x101}})
    EXPECT_EQ(key_is_plain(key), 0) << std::hex << key;

  // Any non-zero answer means yes here, so the test does not ask for 1. The codes are Shift, Ctrl,
  // Alt, Caps Lock and Num Lock, and they count only with N: a bare 0x10 is a character.
  for (uint16_t vk : {0x10, 0x11, 0x12, 0x14, 0x90})
    EXPECT_NE(key_is_modifier(key_make(N, vk)), 0) << vk;
  for (KeyCode key : {KeyCode{0x10}, key_make(N, 0x13), key_make(N, 0x91), KeyCode{'A'}})
    EXPECT_EQ(key_is_modifier(key), 0) << std::hex << key;

  // The flags are stripped, a double-byte character keeps both bytes, and a named key has no
  // character and gives 0.
  EXPECT_EQ(key_char_of(key_make(C | S, 'A')), 'A');
  EXPECT_EQ(key_char_of(0x82A0), 0x82A0);
  EXPECT_EQ(key_char_of(key_make(N, 0x25)), 0);
}

}  // namespace
