// Host input as messages: mouse and key data, double clicks, characters,
// key state, capture, focus, activation and disabled windows.
#include "support.h"

namespace usertest {
namespace {

using Strings = std::vector<std::string>;
using Kind = host::Event::Kind;

// Two helpers on top of the shared fixture: next() hands back a raw message so its fields can be
// compared, and framed() gives a window of known geometry whose creation messages are already out
// of the queue and the log.
class Input : public UserTest {
 protected:
  // Takes the next message without dispatching it.
  MSG next() {
    // Zeroed, and checked with EXPECT because ASSERT needs a void function: on an empty queue the
    // failure is recorded and the caller still gets a MSG to compare.
    MSG msg{};
    EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    return msg;
  }
  // The client area of a thick-framed captioned window at (100, 100) starts at (104, 123).
  HWND framed(const char* name = "F", const char* cls = "Rec") {
    HWND h = make(name, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150, 0, cls);
    drain();
    // Cleared after the drain, since messages handled while draining are logged too and would
    // otherwise stand in front of what the test looks for.
    recorder().clear();
    return h;
  }
};

// Each row adds one host event and takes one message. Client messages are relative to (104, 123),
// so 150,150 arrives as 46,27; non-client ones keep the screen point and carry the hit code in
// wParam.
TEST_F(Input, MouseMessagesCarryClientOrScreenCoordinatesAndButtonFlags) {
  HWND h = framed();
  struct Case {
    Kind kind;
    int x, y, button;
    UINT message;
    WPARAM wp;
    LPARAM lp;
  };
  // The rows form one sequence, because pressed buttons carry over. The left button is still down
  // when the right one goes down, so that press has both flags; a release lists just the buttons
  // that remain down. The point 299,249 is the window's last pixel, hence the bottom-right corner
  // code.
  const Case cases[] = {
      {Kind::mouse_move, 150, 150, 0, WM_MOUSEMOVE, 0, MAKELPARAM(46, 27)},
      {Kind::mouse_down, 150, 150, 1, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(46, 27)},
      {Kind::mouse_down, 151, 150, 2, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(47, 27)},
      {Kind::mouse_up, 151, 150, 1, WM_LBUTTONUP, MK_RBUTTON, MAKELPARAM(47, 27)},
      {Kind::mouse_up, 151, 150, 2, WM_RBUTTONUP, 0, MAKELPARAM(47, 27)},
      {Kind::mouse_move, 150, 110, 0, WM_NCMOUSEMOVE, static_cast<WPARAM>(HTCAPTION),
       MAKELPARAM(150, 110)},
      {Kind::mouse_down, 150, 110, 2, WM_NCRBUTTONDOWN, static_cast<WPARAM>(HTCAPTION),
       MAKELPARAM(150, 110)},
      {Kind::mouse_up, 299, 249, 2, WM_NCRBUTTONUP, static_cast<WPARAM>(HTBOTTOMRIGHT),
       MAKELPARAM(299, 249)},
      {Kind::mouse_down, 200, 200, 3, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(96, 77)},
      {Kind::mouse_up, 200, 200, 3, WM_MBUTTONUP, 0, MAKELPARAM(96, 77)},
  };
  for (const Case& c : cases) {
    fake->mouse(c.kind, c.x, c.y, c.button);
    MSG msg = next();
    EXPECT_EQ(msg.hwnd, h);
    EXPECT_EQ(msg.message, c.message) << c.x << "," << c.y;
    EXPECT_EQ(msg.wParam, c.wp) << c.x << "," << c.y;
    EXPECT_EQ(msg.lParam, c.lp) << c.x << "," << c.y;
    EXPECT_EQ(msg.pt.x, c.x);
    EXPECT_EQ(msg.pt.y, c.y);
  }
  // Both keys stay down during the click. The next two calls of next() take their key messages, so
  // the third gets the mouse press with all three flags.
  fake->key(Kind::key_down, VK_SHIFT);
  fake->key(Kind::key_down, VK_CONTROL);
  fake->mouse(Kind::mouse_down, 150, 150);
  next();
  next();
  EXPECT_EQ(next().wParam, MK_LBUTTON | MK_SHIFT | MK_CONTROL);
  // Nothing is below the point: the input is dropped.
  fake->mouse(Kind::mouse_move, 600, 400);
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

// Each row clicks twice on a new window and checks which message the second press becomes.
TEST_F(Input, DoubleClicksOnlyForTheirClassWithinTimeAndDistance) {
  struct Case {
    const char* cls;
    DWORD gap_ms;
    int dx, dy;
    int y;  // 150 in the client area, 110 on the caption
    UINT second;
  };
  // The limits are inclusive: 500 ms and 2 pixels still make a double click, 501 ms or 3 pixels on
  // either axis do not. The last two rows use the same class, which gets a plain second press in
  // the client area but a double click on the caption.
  const Case cases[] = {
      {"Rec", 500, 2, -2, 150, WM_LBUTTONDBLCLK}, {"Rec", 501, 0, 0, 150, WM_LBUTTONDOWN},
      {"Rec", 100, 3, 0, 150, WM_LBUTTONDOWN},    {"Rec", 100, 0, 3, 150, WM_LBUTTONDOWN},
      {"Plain", 100, 0, 0, 150, WM_LBUTTONDOWN},  {"Plain", 100, 0, 0, 110, WM_NCLBUTTONDBLCLK},
  };
  for (const Case& c : cases) {
    HWND h = framed("F", c.cls);
    // Swallow caption presses, which would start a move.
    recorder().hook = [](HWND, UINT m, WPARAM, LPARAM, LRESULT*) { return m == WM_NCLBUTTONDOWN; };
    fake->mouse(Kind::mouse_down, 150, c.y);
    fake->mouse(Kind::mouse_up, 150, c.y);
    // The last argument is the event's time, which puts this press c.gap_ms after the first one.
    fake->mouse(Kind::mouse_down, 150 + c.dx, c.y + c.dy, 1, c.gap_ms);
    fake->mouse(Kind::mouse_up, 150 + c.dx, c.y + c.dy, 1, c.gap_ms);
    // Takes the first press and release, so that GetMessage returns the second press. The final
    // release stays queued until the drain at the end of the row.
    next();
    next();
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, c.second) << c.cls << " " << c.gap_ms << " " << c.dx << "," << c.dy;
    DestroyWindow(h);
    drain();
  }
  // A third quick click starts a new pair.
  framed();
  // All six events share one time and place, so only the pairing rule can keep the third press
  // from being a double click as well.
  for (int i = 0; i < 3; ++i) {
    fake->mouse(Kind::mouse_down, 150, 150);
    fake->mouse(Kind::mouse_up, 150, 150);
  }
  std::vector<UINT> downs;
  MSG msg;
  // The filter is a range of message numbers, and WM_LBUTTONUP lies between its two ends, so
  // releases come through here and have to be skipped.
  while (PeekMessage(&msg, 0, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, PM_REMOVE))
    if (msg.message != WM_LBUTTONUP) downs.push_back(msg.message);
  EXPECT_EQ(downs, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

// Checks lParam bit by bit: the count in the low word, the scan code above it, then bit 29 for
// Alt, bit 30 for a key that was already down and bit 31 for a release.
TEST_F(Input, KeyMessagesCarryRepeatScanCodeAndTransitionBits) {
  HWND h = framed();
  struct Case {
    Kind kind;
    WORD vk, scan;
    bool repeat;
    UINT message;
    DWORD data;
  };
  // Order matters, as held keys carry over. A repeat of A adds bit 30 (0x401E0001) and its release
  // bits 30 and 31 (0xC01E0001). From the Alt press on, bit 29 is set as well, giving 0xE01E0001
  // for the same release. Alt's own release no longer has bit 29 but is still a system message,
  // and F10 is one without Alt.
  const Case cases[] = {
      {Kind::key_down, 'A', 0x1E, false, WM_KEYDOWN, 0x001E0001},
      {Kind::key_down, 'A', 0x1E, true, WM_KEYDOWN, 0x401E0001},
      {Kind::key_up, 'A', 0x1E, false, WM_KEYUP, 0xC01E0001},
      {Kind::key_down, VK_MENU, 0x38, false, WM_SYSKEYDOWN, 0x20380001},
      {Kind::key_down, 'A', 0x1E, false, WM_SYSKEYDOWN, 0x201E0001},
      {Kind::key_up, 'A', 0x1E, false, WM_SYSKEYUP, 0xE01E0001},
      {Kind::key_down, 0xA2, 0x1D, false, WM_KEYDOWN, 0x201D0001},  // left Ctrl as Ctrl
      {Kind::key_down, 'B', 0x30, false, WM_KEYDOWN, 0x20300001},   // Ctrl+Alt is no system key
      {Kind::key_up, VK_CONTROL, 0x1D, false, WM_SYSKEYUP, 0xE01D0001},
      {Kind::key_up, VK_MENU, 0x38, false, WM_SYSKEYUP, 0xC0380001},
      {Kind::key_down, VK_F10, 0x44, false, WM_SYSKEYDOWN, 0x00440001},
      {Kind::key_up, VK_F10, 0x44, false, WM_SYSKEYUP, 0xC0440001},
  };
  for (const Case& c : cases) {
    host::Event ev;
    // The event is filled in field by field because the row also sets the repeat flag.
    ev.kind = c.kind;
    ev.vk = c.vk;
    ev.scan = c.scan;
    ev.repeat = c.repeat;
    fake->add(ev);
    MSG msg = next();
    EXPECT_EQ(msg.hwnd, h);
    EXPECT_EQ(msg.message, c.message) << std::hex << c.vk;
    EXPECT_EQ(msg.wParam, c.vk == 0xA2 ? VK_CONTROL : c.vk) << std::hex << c.vk;
    // Cast to 32 bits so that releases, which have the top bit set, compare equal whatever the
    // sign or width of LPARAM.
    EXPECT_EQ(static_cast<DWORD>(msg.lParam), c.data) << std::hex << c.vk;
  }
}

TEST_F(Input, ExtendedKeysSetBit24OfTheKeyData) {
  HWND h = framed();
  struct Case {
    Kind kind;
    WORD vk, scan;
    bool extended;
    UINT message;
    DWORD data;
  };
  // The extended flag adds 0x01000000 and changes nothing else: the left arrow's press goes from
  // 0x004B0001 to 0x014B0001 with the same virtual key. It combines with the other bits, so
  // extended Alt gives 0x2138 in the high word, which is bit 29, bit 24 and scan code 0x38.
  const Case cases[] = {
      {Kind::key_down, VK_LEFT, 0x4B, true, WM_KEYDOWN, 0x014B0001},
      {Kind::key_up, VK_LEFT, 0x4B, true, WM_KEYUP, 0xC14B0001},
      {Kind::key_down, VK_LEFT, 0x4B, false, WM_KEYDOWN, 0x004B0001},  // the keypad's
      {Kind::key_up, VK_LEFT, 0x4B, false, WM_KEYUP, 0xC04B0001},
      {Kind::key_down, VK_CONTROL, 0x1D, true, WM_KEYDOWN, 0x011D0001},
      {Kind::key_down, VK_RETURN, 0x1C, true, WM_KEYDOWN, 0x011C0001},
      {Kind::key_up, VK_RETURN, 0x1C, true, WM_KEYUP, 0xC11C0001},
      {Kind::key_up, VK_CONTROL, 0x1D, true, WM_KEYUP, 0xC11D0001},
      {Kind::key_down, VK_MENU, 0x38, true, WM_SYSKEYDOWN, 0x21380001},
      {Kind::key_up, VK_MENU, 0x38, true, WM_SYSKEYUP, 0xC1380001},
  };
  for (const Case& c : cases) {
    host::Event ev;
    ev.kind = c.kind;
    ev.vk = c.vk;
    ev.scan = c.scan;
    ev.extended = c.extended;
    fake->add(ev);
    MSG msg = next();
    EXPECT_EQ(msg.hwnd, h);
    EXPECT_EQ(msg.message, c.message) << std::hex << c.vk;
    EXPECT_EQ(static_cast<DWORD>(msg.lParam), c.data) << std::hex << c.vk;
  }
}

// ToAscii reads only the key state it is given, not the keyboard.
TEST(ToAscii, TypesTheUsLayoutUnderTheGivenKeyState) {
  struct Case {
    WORD vk;
    bool shift, caps, ctrl;
    int typed;  // -1: no character
  };
  // Shift and Caps Lock cancel out for letters, so A with both types a small a, while Caps Lock
  // leaves the digit 5 alone. Ctrl+C types code 3. Function, arrow and modifier keys type nothing.
  const Case cases[] = {
      {'A', false, false, false, 'a'},     {'A', true, false, false, 'A'},
      {'A', false, true, false, 'A'},      {'A', true, true, false, 'a'},
      {'Z', false, false, false, 'z'},     {'0', false, false, false, '0'},
      {'9', false, false, false, '9'},     {'1', true, false, false, '!'},
      {'2', true, false, false, '@'},      {'0', true, false, false, ')'},
      {'5', false, true, false, '5'},      {VK_OEM_1, false, false, false, ';'},
      {VK_OEM_1, true, false, false, ':'}, {VK_OEM_7, true, false, false, '"'},
      {VK_OEM_2, true, false, false, '?'}, {VK_SPACE, true, false, false, ' '},
      {'C', false, false, true, 3},        {VK_F1, false, false, false, -1},
      {VK_LEFT, false, false, false, -1},  {VK_SHIFT, true, false, false, -1},
  };
  for (const Case& c : cases) {
    // In the state array 0x80 means held and 0x01 means toggled on, which is why Caps Lock is
    // passed as 0x01 and Shift and Ctrl as 0x80.
    BYTE state[256] = {};
    if (c.shift) state[VK_SHIFT] = 0x80;
    if (c.caps) state[VK_CAPITAL] = 0x01;
    if (c.ctrl) state[VK_CONTROL] = 0x80;
    // Starts with a low byte that no row expects, so a call that returns 1 without writing a
    // character fails the comparison.
    DWORD out = 0xFFFF;
    const int n = ToAscii(c.vk, 0, state, &out, 0);
    if (c.typed < 0) {
      EXPECT_EQ(n, 0) << std::hex << c.vk;
    } else {
      EXPECT_EQ(n, 1) << std::hex << c.vk;
      EXPECT_EQ(out & 0xFF, static_cast<DWORD>(c.typed)) << std::hex << c.vk;
    }
  }
  DWORD out = 0;
  // With no key state at all nothing is typed, even for a letter.
  EXPECT_EQ(ToAscii('A', 0, nullptr, &out, 0), 0);
}

// Each row queues modifiers, one key and its release, translates the key-down and checks that the
// character lands between the press and the release.
TEST_F(Input, TranslateMessageMakesCharactersInOrderBeforeTheNextKey) {
  framed();
  struct Case {
    std::vector<std::pair<Kind, WORD>> keys;  // before the translated key
    WORD vk;
    std::string text;  // host text for the key
    UINT message;
    WPARAM ch;
  };
  // Caps Lock carries over from row to row, as releasing the key does not undo the toggle. It goes
  // on in the first Q row, is cancelled by Shift in the second, and is switched off by another
  // press in the third, which therefore types a small q.
  const Case cases[] = {
      {{}, 'A', "", WM_CHAR, 'a'},
      {{{Kind::key_down, VK_SHIFT}}, 'A', "", WM_CHAR, 'A'},
      {{{Kind::key_down, VK_SHIFT}}, '1', "", WM_CHAR, '!'},
      {{{Kind::key_down, VK_SHIFT}}, 0xDE, "", WM_CHAR, '"'},
      {{{Kind::key_down, VK_CAPITAL}, {Kind::key_up, VK_CAPITAL}}, 'Q', "", WM_CHAR, 'Q'},
      {{{Kind::key_down, VK_SHIFT}}, 'Q', "", WM_CHAR, 'q'},  // Caps Lock still on
      {{{Kind::key_down, VK_CAPITAL}, {Kind::key_up, VK_CAPITAL}}, 'Q', "", WM_CHAR, 'q'},
      {{{Kind::key_down, VK_CONTROL}}, 'C', "", WM_CHAR, 3},
      {{{Kind::key_down, VK_MENU}}, 'F', "", WM_SYSCHAR, 'f'},
      {{}, VK_RETURN, "", WM_CHAR, '\r'},
      {{}, VK_NUMPAD0 + 7, "", WM_CHAR, '7'},
      {{}, 0xDE, "\xE9", WM_CHAR, 0xE9},  // the host's composed character wins
  };
  for (const Case& c : cases) {
    for (auto [kind, vk] : c.keys) fake->key(kind, vk);
    fake->key(Kind::key_down, c.vk, 0, "");
    if (!c.text.empty()) fake->text(c.text);
    // Added before TranslateMessage runs, so the character has to be put ahead of input that is
    // already waiting and not simply at the end of the queue.
    fake->key(Kind::key_up, c.vk);
    MSG msg;
    // Takes the messages of the modifier keys and stops at the key-down to translate. If it never
    // turns up, the loop ends on an empty queue and the ASSERT below reports it.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) && msg.wParam == c.vk) break;
    }
    ASSERT_EQ(msg.wParam, c.vk);
    EXPECT_TRUE(TranslateMessage(&msg));
    MSG ch = next();
    EXPECT_EQ(ch.message, c.message) << std::hex << c.vk;
    EXPECT_EQ(ch.wParam, c.ch) << std::hex << c.vk;
    EXPECT_EQ(ch.lParam, msg.lParam);
    // Each key-up message number is one above its key-down, for system keys too, so one expression
    // covers both kinds.
    EXPECT_EQ(next().message, msg.message + 1) << "the key-up comes after the character";
    // Let go of every modifier for the next case.
    for (auto [kind, vk] : c.keys)
      if (kind == Kind::key_down) fake->key(Kind::key_up, vk);
    // The releases must be taken and not just added, because the key state changes only as
    // messages leave the queue. A Shift left behind would alter the next row's character.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    }
  }
  // Built by hand and never queued. An arrow key has no character, so the call reports FALSE, and
  // does so again when repeated.
  MSG arrow{};
  arrow.message = WM_KEYDOWN;
  arrow.wParam = VK_LEFT;
  EXPECT_FALSE(TranslateMessage(&arrow));
  EXPECT_FALSE(TranslateMessage(&arrow));
}

// Covers the three ways host text turns into messages: text given with the key-down becomes a dead
// character, text right after a key-down replaces that key's character, and text with no key
// before it becomes one WM_CHAR per character.
TEST_F(Input, DeadKeysAndTextWithoutAKey) {
  HWND h = framed();
  fake->key(Kind::key_down, 0xDD, 0x1A, "\xB4");  // a dead acute accent
  fake->key(Kind::key_up, 0xDD, 0x1A);
  fake->key(Kind::key_down, 'E', 0x12);
  fake->text("\xE9");
  fake->key(Kind::key_up, 'E', 0x12);
  fake->text("ok");
  std::vector<std::pair<UINT, WPARAM>> seen;
  MSG msg;
  // Every message goes through TranslateMessage, so characters made in one round are seen in a
  // later one. The list compared below therefore shows their place among the key messages.
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    EXPECT_EQ(msg.hwnd, h);
    seen.emplace_back(msg.message, msg.wParam);
    TranslateMessage(&msg);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, 0xDD},
                                                        {WM_DEADCHAR, 0xB4},
                                                        {WM_KEYUP, 0xDD},
                                                        {WM_KEYDOWN, 'E'},
                                                        {WM_CHAR, 0xE9},
                                                        {WM_KEYUP, 'E'},
                                                        {WM_CHAR, 'o'},
                                                        {WM_CHAR, 'k'}}));
}

// GetKeyState changes as each message is taken from the queue, while GetAsyncKeyState already
// shows what the host has reported. The test takes messages one at a time and compares the two in
// between.
TEST_F(Input, KeyStateFollowsTakenMessagesAsyncStateTheHost) {
  framed();
  fake->key(Kind::key_down, VK_SHIFT);
  fake->key(Kind::key_down, VK_CAPITAL);
  MSG msg;
  // A look without removal brings the host's events in but takes none, the moment at which the two
  // states differ.
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0) << "not taken yet";
  next();
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
  next();
  // The high bit says the key is held and the low bit that it is toggled on. After the release
  // only the low bit is left, hence the plain 1 below.
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 0x8001, 0x8001);
  fake->key(Kind::key_up, VK_CAPITAL);
  fake->mouse(Kind::mouse_down, 150, 150);
  next();
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 1) << "up, and still toggled on";
  EXPECT_EQ(GetKeyState(VK_LBUTTON), 0);
  next();
  EXPECT_LT(GetKeyState(VK_LBUTTON), 0);
}

TEST_F(Input, AsyncKeyStateReadsTheHostWithoutALookAtTheQueue) {
  HWND h = framed();
  struct Event {
    Kind kind;
    WORD vk;  // the button for mouse events
  };
  struct Case {
    std::vector<Event> events;
    int vk;
    uint16_t state;
  };
  // The low bit means pressed since the last call for that key, and reading clears it. Ctrl+Break
  // therefore reads 0x8001, then 0x8000 while still held. B goes down and up between two calls and
  // leaves just 0x0001.
  const Case cases[] = {
      {{{Kind::key_down, VK_CANCEL}}, VK_CANCEL, 0x8001},
      {{}, VK_CANCEL, 0x8000},
      {{{Kind::key_up, VK_CANCEL}}, VK_CANCEL, 0x0000},
      {{{Kind::key_down, 'B'}, {Kind::key_up, 'B'}}, 'B', 0x0001},
      {{{Kind::mouse_down, 1}}, VK_LBUTTON, 0x8001},
      {{{Kind::mouse_up, 1}}, VK_LBUTTON, 0x0000},
  };
  for (const Case& c : cases) {
    for (const Event& e : c.events) {
      if (e.kind == Kind::mouse_down || e.kind == Kind::mouse_up) {
        fake->mouse(e.kind, 150, 150, e.vk);
      } else {
        fake->key(e.kind, e.vk);
      }
    }
    EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(c.vk)), c.state) << c.vk;
  }
  EXPECT_TRUE(recorder().log.empty()) << "nothing was sent or dispatched";
  std::vector<UINT> queued;
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) queued.push_back(msg.message);
  // Reading the state early used nothing up: every press and release still arrives as a message,
  // in the order it was added.
  EXPECT_EQ(queued, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP, WM_LBUTTONDOWN,
                                       WM_LBUTTONUP}));
  // Host events of other kinds wait for a look, and the keys behind them too.
  fake->simple(Kind::focus_out);
  fake->key(Kind::key_down, 'C');
  // The focus change stands in front of the key, and handling it would send messages. C thus reads
  // as up until drain() has dealt with both.
  EXPECT_EQ(GetAsyncKeyState('C'), 0);
  EXPECT_TRUE(recorder().log.empty());
  EXPECT_EQ(GetActiveWindow(), h);
  drain();
  EXPECT_EQ(GetActiveWindow(), 0u);
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState('C')), 0x8001);
}

TEST_F(Input, CaptureTakesEveryMouseMessage) {
  HWND a = framed("A");
  HWND b = make("B", WS_POPUP | WS_VISIBLE, 400, 300, 100, 100);
  drain();
  EXPECT_EQ(SetCapture(a), 0u);
  EXPECT_EQ(GetCapture(), a);
  fake->mouse(Kind::mouse_move, 450, 350);  // over B
  fake->mouse(Kind::mouse_down, 150, 110);  // on A's caption
  fake->mouse(Kind::mouse_move, 10, 20);    // over nothing
  // Declarators in one declaration are evaluated left to right, so m1 to m3 follow queue order.
  // The press between the two moves also keeps them from being merged into one.
  MSG m1 = next(), m2 = next(), m3 = next();
  EXPECT_EQ(m1.hwnd, a);
  EXPECT_EQ(m1.message, WM_MOUSEMOVE);
  EXPECT_EQ(m1.lParam, MAKELPARAM(450 - 104, 350 - 123));
  // On A's caption, yet a client message: capture skips the hit test codes. Points are relative to
  // A's client origin and may be negative, here 110 - 123 = -13, and the WORD casts keep them in
  // 16 bits.
  EXPECT_EQ(m2.message, WM_LBUTTONDOWN);
  EXPECT_EQ(m2.lParam, MAKELPARAM(46, static_cast<WORD>(-13)));
  EXPECT_EQ(m3.lParam, MAKELPARAM(static_cast<WORD>(-94), static_cast<WORD>(-103)));
  ReleaseCapture();
  fake->mouse(Kind::mouse_move, 450, 350);
  EXPECT_EQ(next().hwnd, b);
}

TEST_F(Input, FocusMovesWithKillFocusThenSetFocus) {
  HWND a = framed("A");
  HWND c = make("C", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, a);
  HWND other = make("O", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 50, 50);
  HWND oc = make("OC", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, other);
  // Showing O made it the active window, so A is activated again to give the focus checks a known
  // start.
  SetActiveWindow(a);
  drain();
  recorder().clear();
  EXPECT_EQ(SetFocus(c), a);
  EXPECT_EQ(recorder().seen(), (Strings{"A:WM_KILLFOCUS", "C:WM_SETFOCUS"}));
  // Each message names the other side: the kill carries the window gaining the focus, the set the
  // one losing it.
  EXPECT_EQ(recorder().log[0].wp, c);
  EXPECT_EQ(recorder().log[1].wp, a);
  fake->key(Kind::key_down, 'X');
  EXPECT_EQ(next().hwnd, c);
  recorder().clear();
  // Focus in another top-level window activates it first.
  SetFocus(oc);
  // Activation gives O itself the focus before SetFocus moves it on to the child, so O gains and
  // loses it within the one call.
  EXPECT_EQ(recorder().seen({WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS}),
            (Strings{"A:WM_ACTIVATE", "O:WM_ACTIVATE", "C:WM_KILLFOCUS", "O:WM_SETFOCUS",
                     "O:WM_KILLFOCUS", "OC:WM_SETFOCUS"}));
  EXPECT_EQ(GetActiveWindow(), other);
  EnableWindow(a, FALSE);
  // C itself is enabled; its disabled parent A is enough for the call to be refused, and the focus
  // stays where it was.
  EXPECT_EQ(SetFocus(c), 0u) << "not into a disabled window";
  EXPECT_EQ(GetFocus(), oc);
  // Without a focus window, keys go to the active window as system keys.
  SetFocus(0);
  fake->key(Kind::key_down, 'X');
  MSG m = next();
  EXPECT_EQ(m.hwnd, other);
  EXPECT_EQ(m.message, WM_SYSKEYDOWN);
}

TEST_F(Input, ClickOnAnInactiveWindowActivatesItUnlessItSaysOtherwise) {
  HWND a = framed("A");
  HWND b = make("B", WS_OVERLAPPED | WS_VISIBLE, 400, 300, 100, 100);
  drain();
  ASSERT_EQ(GetActiveWindow(), b);
  // The refusing answer goes first because it leaves B active, so the second pass again clicks on
  // an inactive A.
  for (LRESULT answer : {MA_NOACTIVATEANDEAT, MA_ACTIVATE}) {
    clock_virtual_advance(1000);  // no double click of the two presses
    recorder().clear();
    // Answers just WM_MOUSEACTIVATE; false hands every other message on to its usual handling.
    recorder().hook = [answer](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
      if (m != WM_MOUSEACTIVATE) return false;
      *r = answer;
      return true;
    };
    fake->mouse(Kind::mouse_down, 150, 150);
    MSG msg;
    // The activation question is sent from inside this call, while the press is being fetched, so
    // the log is filled even when nothing is returned.
    bool got = PeekMessage(&msg, 0, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE);
    ASSERT_FALSE(recorder().log.empty());
    // First in the log, since the window is asked before any activation message goes out. The low
    // word of lParam is the hit code, the high word the mouse message.
    const Rec& ma = recorder().log[0];
    EXPECT_EQ(ma.message, WM_MOUSEACTIVATE);
    EXPECT_EQ(ma.wp, a);
    EXPECT_EQ(ma.lp, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    if (answer == MA_NOACTIVATEANDEAT) {
      EXPECT_FALSE(got) << "eaten";
      EXPECT_EQ(GetActiveWindow(), b);
    } else {
      EXPECT_TRUE(got);
      EXPECT_EQ(msg.message, WM_LBUTTONDOWN);
      EXPECT_EQ(GetActiveWindow(), a);
      EXPECT_EQ(recorder().seen({WM_ACTIVATE, WM_SETFOCUS}),
                (Strings{"B:WM_ACTIVATE", "A:WM_ACTIVATE", "A:WM_SETFOCUS"}));
      for (const Rec& r : recorder().log) {
        if (r.message == WM_ACTIVATE && r.hwnd == a) {
          EXPECT_EQ(r.wp, WA_CLICKACTIVE);
        }
      }
    }
  }
}

TEST_F(Input, HostFocusDeactivatesAndReactivatesTheApplication) {
  HWND a = framed("A");
  HWND c = make("C", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, a);
  SetFocus(c);
  drain();
  recorder().clear();
  fake->simple(Kind::focus_out);
  drain();
  EXPECT_EQ(recorder().seen(),
            (Strings{"A:WM_NCACTIVATE", "A:WM_ACTIVATE", "A:WM_ACTIVATEAPP", "C:WM_KILLFOCUS"}));
  EXPECT_EQ(GetActiveWindow(), 0u);
  recorder().clear();
  fake->simple(Kind::focus_in);
  drain();
  // C had the focus when the application lost it, but on return it is the top-level window A that
  // receives WM_SETFOCUS.
  EXPECT_EQ(recorder().seen(), (Strings{"A:WM_QUERYNEWPALETTE", "A:WM_ACTIVATEAPP",
                                        "A:WM_NCACTIVATE", "A:WM_ACTIVATE", "A:WM_SETFOCUS"}));
  EXPECT_EQ(recorder().log[1].wp, TRUE);
  EXPECT_EQ(GetActiveWindow(), a);
}

TEST_F(Input, DisabledWindowsGetNoInput) {
  HWND a = framed("A");
  HWND c = make("C", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, a);
  SetFocus(c);
  drain();
  recorder().clear();
  // The result is whether the window was disabled before the call, so the first disabling returns
  // FALSE and the first enabling below TRUE.
  EXPECT_FALSE(EnableWindow(c, FALSE));
  EXPECT_EQ(recorder().seen(), (Strings{"C:WM_CANCELMODE", "C:WM_KILLFOCUS", "C:WM_ENABLE"}));
  EXPECT_EQ(recorder().log.back().wp, FALSE);
  EXPECT_FALSE(IsWindowEnabled(c));
  EXPECT_EQ(GetFocus(), 0u);
  // A click on the disabled child goes to its parent.
  fake->mouse(Kind::mouse_down, 104 + 20, 123 + 20);
  MSG msg = next();
  EXPECT_EQ(msg.hwnd, a);
  // The point lies inside C, at 10,10 of its own area, but arrives in A's client coordinates as
  // 20,20.
  EXPECT_EQ(msg.lParam, MAKELPARAM(20, 20));
  EXPECT_TRUE(EnableWindow(c, TRUE)) << "it was disabled";
  EXPECT_FALSE(EnableWindow(c, TRUE));
  // A disabled top-level window drops the click.
  EnableWindow(a, FALSE);
  // This point is 46,27 in A's client area and so over C, which is enabled again. The disabled
  // top-level window still keeps the click from both.
  fake->mouse(Kind::mouse_down, 150, 150);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

// While a message is being fetched, the window procedure is called for the hit test and may itself
// fetch from the same queue. Neither call may lose, repeat or mix up messages.
TEST_F(Input, AHitTestThatTakesInputItselfLeavesTheQueueWhole) {
  framed();
  struct Case {
    UINT first, last;  // what the first WM_NCHITTEST's handler takes out of the queue
    UINT inner;        // what it got, 0 for nothing
    std::vector<UINT> outer;
  };
  // Filter 0, 0 takes whatever is next, so the handler gets the move and the outer loop just the
  // press. In the second row the handler takes the press from behind the move being tested. In the
  // third no key is queued, so both messages are left for the outer loop.
  const Case cases[] = {
      {0, 0, WM_MOUSEMOVE, {WM_LBUTTONDOWN}},
      {WM_LBUTTONDOWN, WM_LBUTTONDOWN, WM_LBUTTONDOWN, {WM_MOUSEMOVE}},
      {WM_KEYFIRST, WM_KEYLAST, 0, {WM_MOUSEMOVE, WM_LBUTTONDOWN}},
  };
  for (const Case& c : cases) {
    clock_virtual_advance(1000);  // no double click with the case before
    int hit_tests = 0;
    MSG inner{};
    recorder().hook = [&](HWND hwnd, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      if (m != WM_NCHITTEST) return false;
      // Only the first hit test fetches. The inner PeekMessage can cause hit tests of its own,
      // which come back to this hook and would otherwise nest without end.
      if (++hit_tests == 1) PeekMessage(&inner, 0, c.first, c.last, PM_REMOVE);
      *r = DefWindowProc(hwnd, m, wp, lp);
      return true;
    };
    fake->mouse(Kind::mouse_move, 150, 150);
    fake->mouse(Kind::mouse_down, 160, 151);
    std::vector<UINT> outer;
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      outer.push_back(msg.message);
      // Move and press have different x positions, so a message returned with the other's data
      // would show up here.
      EXPECT_EQ(msg.pt.x, msg.message == WM_MOUSEMOVE ? 150 : 160) << c.first;
    }
    EXPECT_EQ(inner.message, c.inner) << c.first;
    if (c.inner) {
      EXPECT_EQ(inner.pt.x, c.inner == WM_MOUSEMOVE ? 150 : 160) << c.first;
    }
    EXPECT_EQ(outer, c.outer) << c.first;
    fake->mouse(Kind::mouse_up, 160, 151);
    drain();
    // The hook holds references to hit_tests and inner, which end with this iteration, so it has
    // to be removed before then.
    recorder().hook = nullptr;
  }
}

// Each row queues host events without taking any messages, then compares what is left in the queue
// as window, message and point.
TEST_F(Input, APendingMouseMoveIsReplacedByTheNextOverTheSameWindow) {
  framed("A");  // client area from (104, 123)
  make("B", WS_POPUP | WS_VISIBLE, 400, 300, 100, 100);
  drain();
  struct Step {
    Kind kind;
    int x, y;
    bool peek = false;  // then a look without removal
  };
  struct Case {
    std::vector<Step> steps;
    Strings messages;  // window, message, pt
  };
  // Only a move directly behind another over the same window replaces it. A move over B leaves A's
  // in place, and a button press separates the moves on either side. Going from the client area to
  // the caption still counts as the same window, so just the WM_NCMOUSEMOVE remains. A move
  // already looked at but not removed can be replaced too.
  const Case cases[] = {
      {{{Kind::mouse_move, 150, 150}, {Kind::mouse_move, 160, 150}, {Kind::mouse_move, 170, 152}},
       {"A:WM_MOUSEMOVE 170,152"}},
      {{{Kind::mouse_move, 150, 150}, {Kind::mouse_move, 450, 350}, {Kind::mouse_move, 460, 350}},
       {"A:WM_MOUSEMOVE 150,150", "B:WM_MOUSEMOVE 460,350"}},
      {{{Kind::mouse_move, 150, 150},
        {Kind::mouse_down, 150, 150},
        {Kind::mouse_move, 160, 150},
        {Kind::mouse_move, 170, 150},
        {Kind::mouse_up, 170, 150}},
       {"A:WM_MOUSEMOVE 150,150", "A:WM_LBUTTONDOWN 150,150", "A:WM_MOUSEMOVE 170,150",
        "A:WM_LBUTTONUP 170,150"}},
      {{{Kind::mouse_move, 150, 150}, {Kind::mouse_move, 150, 110}}, {"A:WM_NCMOUSEMOVE 150,110"}},
      {{{Kind::mouse_move, 150, 150, true}, {Kind::mouse_move, 160, 150}},
       {"A:WM_MOUSEMOVE 160,150"}},
  };
  for (const Case& c : cases) {
    clock_virtual_advance(1000);
    for (const Step& step : c.steps) {
      fake->mouse(step.kind, step.x, step.y);
      MSG msg;
      if (step.peek) PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
    }
    Strings got;
    MSG msg;
    // Client messages are taken first, and non-client ones only when none of those are left. The
    // order in the list is still right, as no row leaves both kinds. Other messages stay out of
    // the comparison.
    while (PeekMessage(&msg, 0, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE) ||
           PeekMessage(&msg, 0, WM_NCMOUSEMOVE, WM_NCMBUTTONDBLCLK, PM_REMOVE)) {
      got.push_back(recorder().names[msg.hwnd] + ":" + message_name(msg.message) + " " +
                    std::to_string(msg.pt.x) + "," + std::to_string(msg.pt.y));
    }
    EXPECT_EQ(got, c.messages);
  }
  // A move already taken stays as it was.
  fake->mouse(Kind::mouse_move, 150, 150);
  EXPECT_EQ(next().pt.x, 150);
  fake->mouse(Kind::mouse_move, 160, 150);
  EXPECT_EQ(next().pt.x, 160);
}

}  // namespace
}  // namespace usertest
