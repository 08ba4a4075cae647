// The bitmap button and custom button windows in a dialog driven through
// IsDialogMessage: latching and group buttons, the push button's tracking,
// the glyph messages, creation sizes, painting, and the custom button's
// press, release, space key and messages.
#include "display/btnwin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/frame/open.h"
#include "core/world/nd.h"
#include "display/btn.h"
#include "display/btn_draw.h"
#include "display/color.h"
#include "display/font.h"
#include "display/pig_draw.h"
#include "display/txtstyle.h"
#include "display/wnd.h"
#include "resources/player_resources.h"
#include "tests/core/piece_fixture.h"
#include "tests/display/test_main_window.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/styles.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

const win::ResourceTable& btnwin_test_resources();

namespace {

using pgn_test::test_main;
using win::HWND;

constexpr win::COLORREF kBlack = 0x000000, kWhite = 0xFFFFFF;
constexpr int16_t kGlyph = 250;  // the test glyph, 12 x 10

// The dialog's controls.
constexpr int kLatchA = 11, kLatchB = 12, kGroupPush = 13, kLatchAlone = 14, kCustom = 15,
              kCustomOnPress = 16, kPush = 17, kRaised = 18, kPlain = 19;

struct Command {
  win::WPARAM wParam;
  win::LPARAM lParam;
  bool operator==(const Command&) const = default;
};
std::vector<Command> commands;

win::BOOL dialog_proc(HWND, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  if (message == win::WM_INITDIALOG) return win::FALSE;
  if (message != win::WM_COMMAND) return win::FALSE;
  commands.push_back({wParam, lParam});
  return win::TRUE;
}

// The states a custom button painted, read from its state word.
std::vector<int> painted;
win::WNDPROC custom_proc = nullptr;
win::LRESULT recording_proc(HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (message == win::WM_PAINT)
    painted.push_back(static_cast<int16_t>(win::GetWindowWord(hwnd, custbutt_word_state)));
  return win::CallWindowProc(custom_proc, hwnd, message, wp, lp);
}

// Dispatches what was posted and the paints asked for.
void drain() {
  win::MSG m;
  for (int i = 0; i < 1000 && win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE); ++i) {
    win::TranslateMessage(&m);
    win::DispatchMessage(&m);
  }
}

win::LPARAM at(int x, int y) {
  return win::MAKELPARAM(static_cast<win::WORD>(x), static_cast<win::WORD>(y));
}

class BtnWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script outlasts the test: its end would cancel the dialog.
    host_ = std::make_unique<win::UserTestHost>("wait 1000000\n", 640, 480, 32);
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    win::ctl_attach();
    win::resource_set_program_table(&btnwin_test_resources());
    win::gdi_set_font_catalogue(catalogue_.get());
    ASSERT_EQ(bmpbut_register_class(win::kProgramInstance), 1);
    ASSERT_EQ(bmpbut_register_class(win::kProgramInstance), 1) << "already there";
    ASSERT_EQ(custbutt_register_class(), 1);
    ASSERT_EQ(custbutt_register_class(), 1) << "already there";
    ASSERT_NO_FATAL_FAILURE(pgn_test::open_test_main("BtnWinTestMain"));
    commands.clear();
    painted.clear();
    dialog_ =
        win::CreateDialog(win::kProgramInstance, win::MAKEINTRESOURCE(200), test_main, dialog_proc);
    ASSERT_NE(dialog_, 0u);
    drain();
  }
  void TearDown() override {
    if (dialog_ && win::IsWindow(dialog_)) win::DestroyWindow(dialog_);
    if (test_main && win::IsWindow(test_main)) win::DestroyWindow(test_main);
    test_main = 0;
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
    host_.reset();
    pgn_player_resources_register();
  }

  HWND item(int id) const { return win::GetDlgItem(dialog_, id); }
  // Gives the message to the dialog loop, then dispatches what it posted
  // and the paints it asked for.
  void send(int id, win::UINT message, win::LPARAM lParam = 0, win::WPARAM wParam = 0) {
    win::MSG msg{item(id), message, wParam, lParam, 0, {}};
    EXPECT_TRUE(win::IsDialogMessage(dialog_, &msg));
    drain();
  }
  void press(int id, int x = 5, int y = 5) { send(id, win::WM_LBUTTONDOWN, at(x, y), 1); }
  void move(int id, int x, int y) { send(id, win::WM_MOUSEMOVE, at(x, y), 1); }
  void release(int id, int x = 5, int y = 5) { send(id, win::WM_LBUTTONUP, at(x, y)); }
  bool down(int id) const { return win::SendMessage(item(id), BMPBUT_IS_DOWN, 0, 0) == 1; }
  // A button's click: its id and its window.
  Command bmp_click(int id) const {
    return {static_cast<win::WPARAM>(id),
            win::MAKELPARAM(static_cast<win::WORD>(item(id)), win::BN_CLICKED)};
  }
  // A custom button's notice: id 0, its window and the code.
  Command notice(int id, int16_t code) const {
    return {0, win::MAKELPARAM(static_cast<win::WORD>(item(id)), static_cast<win::WORD>(code))};
  }
  int16_t word(int id, int offset) const {
    return static_cast<int16_t>(win::GetWindowWord(item(id), offset));
  }
  // The screen's colour at a client point of a control, as a COLORREF.
  win::COLORREF pixel(HWND window, int x, int y) const {
    win::POINT p{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    win::ClientToScreen(window, &p);
    const uint8_t* px =
        &host_->screen.pixels[(static_cast<size_t>(p.y) * host_->screen.width + p.x) * 4];
    return static_cast<win::COLORREF>(px[2] | px[1] << 8 | px[0] << 16);
  }
  win::COLORREF pixel(int id, int x, int y) const { return pixel(item(id), x, y); }

  std::unique_ptr<win::UserTestHost> host_;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
  HWND dialog_ = 0;
};

// --- "BmpButt" ---------------------------------------------------------------------

TEST_F(BtnWinTest, TheClassesAreRegisteredWithTheirStorageCursorAndBackground) {
  win::WNDCLASS bmp{}, cust{};
  ASSERT_TRUE(win::GetClassInfo(win::kProgramInstance, "BmpButt", &bmp));
  ASSERT_TRUE(win::GetClassInfo(win::kProgramInstance, "custbutt", &cust));
  EXPECT_EQ(bmp.style, win::CS_DBLCLKS);
  EXPECT_EQ(bmp.cbWndExtra, 16);
  EXPECT_EQ(bmp.hbrBackground, 0u);
  EXPECT_EQ(cust.style, 0u);
  EXPECT_EQ(cust.cbWndExtra, 14);
  EXPECT_EQ(cust.hbrBackground, static_cast<win::HBRUSH>(win::COLOR_WINDOW + 1));
  EXPECT_EQ(bmp.hCursor, win::LoadCursor(0, win::IDC_ARROW));
  EXPECT_EQ(cust.hCursor, win::LoadCursor(0, win::IDC_ARROW));
}

// A latching button clicks on every press and stays down; pressing another
// button of its group brings it up, a button of another group does not.
// Latching group buttons click on their press too.
TEST_F(BtnWinTest, LatchingButtonsClickOnEachPressAndGroupButtonsReleaseTheOthers) {
  press(kLatchA);
  release(kLatchA);
  press(kLatchA);
  release(kLatchA);
  EXPECT_EQ(commands, (std::vector<Command>{bmp_click(kLatchA), bmp_click(kLatchA)}));
  EXPECT_TRUE(down(kLatchA));
  EXPECT_EQ(win::GetCapture(), 0u);

  commands.clear();
  press(kLatchB);
  EXPECT_FALSE(down(kLatchA));
  EXPECT_TRUE(down(kLatchB));
  EXPECT_EQ(commands, std::vector<Command>{bmp_click(kLatchB)});

  // A group push button brings the others up, then clicks on its release.
  commands.clear();
  press(kLatchAlone);
  press(kGroupPush);
  EXPECT_FALSE(down(kLatchB));
  EXPECT_TRUE(down(kGroupPush));
  EXPECT_EQ(win::GetCapture(), item(kGroupPush));
  release(kGroupPush);
  EXPECT_FALSE(down(kGroupPush));
  EXPECT_EQ(commands, (std::vector<Command>{bmp_click(kLatchAlone), bmp_click(kGroupPush)}));
  EXPECT_TRUE(down(kLatchAlone)) << "another group";
  EXPECT_EQ(win::GetCapture(), 0u);
}

// A push button is down while the captured pointer is inside, and clicks
// when released inside; a release outside, or without its press, does not.
TEST_F(BtnWinTest, APushButtonFollowsThePointerAndClicksOnlyReleasedInside) {
  press(kPush, 10, 10);
  EXPECT_TRUE(down(kPush));
  EXPECT_EQ(win::GetCapture(), item(kPush));
  move(kPush, -3, 10);
  EXPECT_FALSE(down(kPush));
  move(kPush, 79, 39);
  EXPECT_TRUE(down(kPush));
  release(kPush, 79, 39);
  EXPECT_FALSE(down(kPush));
  EXPECT_EQ(win::GetCapture(), 0u);
  EXPECT_EQ(commands, std::vector<Command>{bmp_click(kPush)});

  commands.clear();
  press(kPush, 10, 10);
  move(kPush, 80, 10);
  release(kPush, 80, 10);
  release(kPush, 10, 10);
  EXPECT_FALSE(down(kPush));
  EXPECT_TRUE(commands.empty());

  // A plain glyph ignores the mouse.
  press(kPlain);
  EXPECT_FALSE(down(kPlain));
  EXPECT_EQ(win::GetCapture(), 0u);
}

// Set down from outside, a push button still takes the capture when
// pressed and clicks when released inside.
TEST_F(BtnWinTest, APushButtonSetDownFromOutsideStillCapturesAndClicks) {
  win::SendMessage(item(kPush), BMPBUT_SET_DOWN, 1, 0);
  press(kPush, 10, 10);
  EXPECT_EQ(win::GetCapture(), item(kPush));
  release(kPush, 10, 10);
  EXPECT_FALSE(down(kPush));
  EXPECT_EQ(win::GetCapture(), 0u);
  EXPECT_EQ(commands, std::vector<Command>{bmp_click(kPush)});
}

// The group's buttons come up when another of it is pressed, disabled and
// hidden ones too; the next group's stay as they are.
TEST_F(BtnWinTest, AGroupPressReleasesItsDisabledAndHiddenButtonsToo) {
  press(kLatchAlone);
  press(kLatchB);
  win::EnableWindow(item(kLatchB), win::FALSE);
  press(kLatchA);
  EXPECT_FALSE(down(kLatchB)) << "disabled";
  win::ShowWindow(item(kLatchA), win::SW_HIDE);
  press(kGroupPush);
  release(kGroupPush);
  EXPECT_FALSE(down(kLatchA)) << "hidden";
  EXPECT_TRUE(down(kLatchAlone)) << "another group";
  // From the group's first button, walking forward only.
  win::SendMessage(item(kLatchB), BMPBUT_SET_DOWN, 1, 0);
  win::SendMessage(item(kGroupPush), BMPBUT_SET_DOWN, 1, 0);
  win::ShowWindow(item(kLatchA), win::SW_SHOW);
  press(kLatchA);
  EXPECT_FALSE(down(kLatchB));
  EXPECT_FALSE(down(kGroupPush));
  EXPECT_TRUE(down(kLatchAlone));
}

TEST_F(BtnWinTest, TheDownStateMessages) {
  const HWND b = item(kPush);
  EXPECT_EQ(win::SendMessage(b, win::WM_USER, 0, 0), 0);
  win::SendMessage(b, BMPBUT_SET_DOWN, 1, 0);
  EXPECT_EQ(win::SendMessage(b, win::WM_USER, 0, 0), 1);
  EXPECT_EQ(win::SendMessage(b, BMPBUT_IS_DOWN, 0, 0), 1);
  EXPECT_EQ(win::GetWindowWord(b, 4), 0x8000u) << "bit 15 of word 4";
  win::SendMessage(b, win::WM_USER + 1, 0, 0);
  EXPECT_EQ(win::SendMessage(b, BMPBUT_IS_DOWN, 0, 0), 0);
  win::SendMessage(b, win::WM_USER + 1, 1, 0);
  EXPECT_EQ(win::SendMessage(b, BMPBUT_IS_DOWN, 0, 0), 1);
}

// Message 1228: which glyph words each form of lParam sets.
TEST_F(BtnWinTest, TheGlyphMessageSetsTheWordsItsLParamNames) {
  struct Case {
    const char* what;
    win::WPARAM glyph;
    win::LPARAM lParam;
    int16_t up, down;
  };
  const Case kCases[] = {
      {"0: the up glyph", 5, 0, 5, 2},
      {"1: the down glyph", 6, 1, 1, 6},
      {"0x7FFF: the down glyph", 7, 0x7FFF, 1, 7},
      {"0x10000: both", 8, 0x10000, 8, 8},
      {"0x7FFF0000: both", 9, 0x7FFF0000, 9, 9},
      {"0x8000: back to the style's", 10, 0x8000, kGlyph, kGlyph},
      {"0xFFFF: bit 15, back", 11, 0xFFFF, kGlyph, kGlyph},
      {"0x18000: bit 15 above 0xFFFF, back", 12, 0x18000, kGlyph, kGlyph},
  };
  const HWND b = item(kLatchA);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Both words differ from the style's glyph and from each other first.
    win::SetWindowWord(b, 0, 1);
    win::SetWindowWord(b, 2, 2);
    win::SendMessage(b, BMPBUT_SET_GLYPHS, c.glyph, c.lParam);
    EXPECT_EQ(static_cast<int16_t>(win::GetWindowWord(b, 0)), c.up);
    EXPECT_EQ(static_cast<int16_t>(win::GetWindowWord(b, 2)), c.down);
  }
}

// Only a glyph word's low byte names the glyph: 256 is none, and the label
// stays centred; 0x1FA is glyph 250.
TEST_F(BtnWinTest, AGlyphWordWithoutALowByteShowsNoGlyph) {
  auto shown_with = [&](win::WPARAM glyph) {
    win::SendMessage(item(kPush), BMPBUT_SET_GLYPHS, glyph, 0x10000);
    drain();
    std::vector<win::COLORREF> v;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 80; ++x) v.push_back(pixel(kPush, x, y));
    return v;
  };
  const std::vector<win::COLORREF> none = shown_with(0), glyph = shown_with(kGlyph);
  ASSERT_NE(none, glyph);
  EXPECT_EQ(shown_with(256), none);
  EXPECT_EQ(shown_with(0x100 | kGlyph), glyph);
}

// A glyph is centred in a bevelled button; a raised glyph's window is the
// glyph and the bevel, a plain glyph's the glyph alone.
TEST_F(BtnWinTest, CreationCentresTheGlyphOrSizesTheWindowToIt) {
  auto size = [](HWND w) {
    win::RECT r;
    win::GetWindowRect(w, &r);
    return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
  };
  EXPECT_EQ(win::GetWindowLong(item(kLatchA), 6), static_cast<win::LONG>(win::MAKELONG(14, 10)))
      << "(40-12)/2, (30-10)/2";
  EXPECT_EQ(win::GetWindowWord(item(kLatchA), 0), kGlyph);
  EXPECT_EQ(win::GetWindowWord(item(kLatchA), 2), kGlyph);
  EXPECT_EQ(size(item(kLatchA)), "40x30");
  EXPECT_EQ(size(item(kRaised)), "14x12");
  EXPECT_EQ(size(item(kPlain)), "12x10");
  EXPECT_EQ(win::GetWindowLong(item(kPush), 6), 0) << "no glyph";
  EXPECT_EQ(size(item(kPush)), "80x40");
  const HWND thin = win::CreateWindow("BmpButt", "", win::WS_CHILD | 0x28FA, 0, 0, 50, 50, dialog_,
                                      0, win::kProgramInstance, nullptr);
  EXPECT_EQ(size(thin), "13x11") << "a 1-pixel bevel";
}

// The bevelled face: black frame, a 2-pixel bevel up, 1 pixel down, the
// glyph at its offset moving 1 pixel right and down.
TEST_F(BtnWinTest, ABevelledButtonPaintsItsFrameBevelAndGlyph) {
  const win::COLORREF face = win::GetSysColor(win::COLOR_BTNFACE);
  const win::COLORREF shadow = win::GetSysColor(win::COLOR_BTNSHADOW);
  ASSERT_NE(face, shadow);
  struct Probe {
    int x, y;
    win::COLORREF up, down;
  };
  // The 40 x 30 button with the glyph at (14, 10).
  const Probe kProbes[] = {
      {0, 0, kBlack, kBlack},   {39, 29, kBlack, kBlack}, {1, 1, kWhite, shadow},
      {2, 2, kWhite, face},     {3, 3, face, face},       {1, 28, kWhite, shadow},
      {38, 1, kWhite, shadow},  {38, 28, shadow, kWhite}, {37, 27, shadow, face},
      {2, 28, shadow, kWhite},  {36, 26, face, face},     {14, 10, kBlack, face},
      {15, 11, kWhite, kBlack}, {19, 14, kBlack, kWhite}, {20, 15, kBlack, kBlack},
      {25, 19, kBlack, kWhite}, {26, 20, face, kBlack},
  };
  win::SendMessage(item(kLatchA), BMPBUT_SET_DOWN, 0, 0);
  drain();
  for (const Probe& p : kProbes)
    EXPECT_EQ(pixel(kLatchA, p.x, p.y), p.up) << "up at " << p.x << "," << p.y;
  win::SendMessage(item(kLatchA), BMPBUT_SET_DOWN, 1, 0);
  drain();
  for (const Probe& p : kProbes)
    EXPECT_EQ(pixel(kLatchA, p.x, p.y), p.down) << "down at " << p.x << "," << p.y;
}

// A raised glyph stands over a grey shadow 2 pixels wide along its bottom
// and right; pressed it moves onto it. Around it the parent's background.
TEST_F(BtnWinTest, ARaisedGlyphCastsAShadowUntilPressed) {
  const win::COLORREF shadow = win::GetSysColor(win::COLOR_BTNSHADOW);
  HWND parent = win::CreateWindow("BtnWinTestMain", "", win::WS_CHILD | win::WS_VISIBLE, 300, 300,
                                  100, 100, test_main, 0, win::kProgramInstance, nullptr);
  win::SetClassWord(parent, win::GCW_HBRBACKGROUND, win::COLOR_HIGHLIGHT + 1);
  const HWND b = win::CreateWindow("BmpButt", "", win::WS_CHILD | win::WS_VISIBLE | 0x20FA, 10, 10,
                                   0, 0, parent, 0, win::kProgramInstance, nullptr);
  drain();
  const win::COLORREF back = win::GetSysColor(win::COLOR_HIGHLIGHT);
  ASSERT_NE(back, shadow);
  struct Probe {
    int x, y;
    win::COLORREF up, down;
  };
  const Probe kProbes[] = {
      {0, 0, kBlack, back},     {11, 9, kBlack, kWhite}, {1, 1, kWhite, kBlack},
      {12, 10, shadow, kBlack}, {13, 11, shadow, back},  {2, 10, shadow, kBlack},
      {1, 10, back, kBlack},    {0, 11, back, back},     {12, 2, shadow, kBlack},
      {13, 1, back, back},      {13, 2, shadow, back},   {12, 1, back, kBlack},
  };
  for (const Probe& p : kProbes) EXPECT_EQ(pixel(b, p.x, p.y), p.up) << p.x << "," << p.y;
  win::SendMessage(b, BMPBUT_SET_DOWN, 1, 0);
  drain();
  for (const Probe& p : kProbes) EXPECT_EQ(pixel(b, p.x, p.y), p.down) << p.x << "," << p.y;
  win::SetClassWord(parent, win::GCW_HBRBACKGROUND, win::COLOR_APPWORKSPACE + 1);
}

// The parent's class background: colour indexes (0 and 1 the window
// colour, n the colour n - 1) or a brush.
TEST_F(BtnWinTest, TheBackgroundIsTheParentsClassBackground) {
  win::HBRUSH brush = win::CreateSolidBrush(0x123456);
  struct Case {
    win::WORD background;
    win::COLORREF expected;
  };
  const Case kCases[] = {
      {0, win::GetSysColor(win::COLOR_WINDOW)},
      {1, win::GetSysColor(win::COLOR_WINDOW)},
      {win::COLOR_BTNSHADOW + 1, win::GetSysColor(win::COLOR_BTNSHADOW)},
      {win::COLOR_HIGHLIGHT + 1, win::GetSysColor(win::COLOR_HIGHLIGHT)},
      {static_cast<win::WORD>(brush), 0x123456},
  };
  HWND parent = win::CreateWindow("BtnWinTestMain", "", win::WS_CHILD | win::WS_VISIBLE, 300, 300,
                                  100, 100, test_main, 0, win::kProgramInstance, nullptr);
  const HWND b = win::CreateWindow("BmpButt", "", win::WS_CHILD | win::WS_VISIBLE | 0x20FA, 10, 10,
                                   0, 0, parent, 0, win::kProgramInstance, nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.background);
    win::SetClassWord(parent, win::GCW_HBRBACKGROUND, c.background);
    win::InvalidateRect(b, nullptr, win::TRUE);
    drain();
    EXPECT_EQ(pixel(b, 13, 0), c.expected);
  }
  win::SetClassWord(parent, win::GCW_HBRBACKGROUND, win::COLOR_APPWORKSPACE + 1);
  win::DeleteObject(brush);
}

// A disabled button has every other pixel of its whole client area white,
// also beyond 128 pixels.
TEST_F(BtnWinTest, ADisabledButtonIsWhitenedInACheckerboardOverItsClientArea) {
  const win::COLORREF face = win::GetSysColor(win::COLOR_BTNFACE);
  const HWND b = win::CreateWindow("BmpButt", "", win::WS_CHILD | win::WS_VISIBLE, 0, 250, 300, 200,
                                   test_main, 0, win::kProgramInstance, nullptr);
  drain();
  EXPECT_EQ(pixel(b, 200, 150), face);
  EXPECT_EQ(pixel(b, 201, 150), face);
  win::EnableWindow(b, win::FALSE);
  drain();
  for (int y : {3, 100, 150, 195}) {
    for (int x : {3, 100, 150, 250, 295}) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const win::COLORREF here = pixel(b, x, y);
      EXPECT_TRUE(here == kWhite || here == face);
      EXPECT_NE(pixel(b, x + 1, y), here);
      EXPECT_NE(pixel(b, x, y + 1), here);
      EXPECT_EQ(pixel(b, x + 1, y + 1), here);
    }
  }
  win::EnableWindow(b, win::TRUE);
  drain();
  EXPECT_EQ(pixel(b, 200, 150), face);
  EXPECT_EQ(pixel(b, 201, 150), face);
}

// --- "custbutt" --------------------------------------------------------------------

// With the focus, Space paints the button pressed and released, then sends
// its click before the dialog loop returns.
TEST_F(BtnWinTest, TheSpaceKeyClicksACustomButtonAtOnce) {
  const HWND b = item(kCustom);
  custom_proc = win::wndproc_from_long(
      win::SetWindowLong(b, win::GWL_WNDPROC, win::wndproc_to_long(recording_proc)));
  win::SetFocus(b);
  EXPECT_EQ(word(kCustom, custbutt_word_focus), 1);
  drain();
  painted.clear();
  win::MSG msg{b, win::WM_KEYDOWN, win::VK_SPACE, 1, 0, {}};
  EXPECT_TRUE(win::IsDialogMessage(dialog_, &msg));
  EXPECT_EQ(commands, std::vector<Command>{notice(kCustom, CUSTBUTT_CLICK)}) << "sent, not posted";
  EXPECT_EQ(painted, (std::vector<int>{BTN_STATE_PRESSED, BTN_STATE_NORMAL}));
  // Without the focus word the key does nothing.
  commands.clear();
  win::SetWindowWord(b, custbutt_word_focus, 0);
  win::SendMessage(b, win::WM_KEYDOWN, win::VK_SPACE, 1);
  EXPECT_TRUE(commands.empty());
  win::SetFocus(item(kCustomOnPress));
  EXPECT_EQ(word(kCustomOnPress, custbutt_word_focus), 1);
  EXPECT_EQ(word(kCustom, custbutt_word_focus), 0);
}

// Pressed and released outside: state 0 again and no click; released
// inside: a click; checked, the checked states.
TEST_F(BtnWinTest, ACustomButtonClicksOnlyWhenReleasedInside) {
  press(kCustom, 10, 10);
  EXPECT_EQ(word(kCustom, custbutt_word_state), BTN_STATE_PRESSED);
  EXPECT_EQ(word(kCustom, custbutt_word_captured), 1);
  EXPECT_EQ(win::GetCapture(), item(kCustom));
  EXPECT_EQ(wnd_capture(), item(kCustom));
  release(kCustom, 90, 10);
  EXPECT_EQ(word(kCustom, custbutt_word_state), BTN_STATE_NORMAL);
  EXPECT_EQ(word(kCustom, custbutt_word_captured), 0);
  EXPECT_EQ(win::GetCapture(), 0u);
  EXPECT_TRUE(commands.empty());

  press(kCustom, 10, 10);
  release(kCustom, 79, 29);
  EXPECT_EQ(commands, std::vector<Command>{notice(kCustom, CUSTBUTT_CLICK)});

  commands.clear();
  win::SendMessage(item(kCustom), CUSTBUTT_SET_CHECKED, 1, 0);
  press(kCustom, 10, 10);
  EXPECT_EQ(word(kCustom, custbutt_word_state), BTN_STATE_CHECKED_PRESSED);
  release(kCustom, 10, 10);
  EXPECT_EQ(word(kCustom, custbutt_word_state), BTN_STATE_CHECKED);
  EXPECT_EQ(commands, std::vector<Command>{notice(kCustom, CUSTBUTT_CLICK)});
}

// A press elsewhere released over the button is no click of it.
TEST_F(BtnWinTest, ACustomButtonReleasedOverWithoutItsPressDoesNotClick) {
  release(kCustom, 10, 10);
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(word(kCustom, custbutt_word_state), BTN_STATE_NORMAL);
  press(kPush, 10, 10);
  release(kCustom, 10, 10);
  EXPECT_TRUE(commands.empty());
}

// Once something else took the capture while it was held, a release over
// the button is no click, and the other window keeps the capture.
TEST_F(BtnWinTest, ACustomButtonThatLostTheCaptureDoesNotClickOnRelease) {
  press(kCustom, 10, 10);
  ASSERT_EQ(win::GetCapture(), item(kCustom));
  win::SetCapture(dialog_);
  release(kCustom, 10, 10);
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(word(kCustom, custbutt_word_captured), 0);
  EXPECT_EQ(win::GetCapture(), dialog_);
  win::ReleaseCapture();
}

// Click on press with mouse reports: down, the click at once, moves, up;
// it takes no capture and keeps its pressed state until its owner resets
// it.
TEST_F(BtnWinTest, AClickOnPressButtonClicksAtOnceAndReportsTheMouse) {
  press(kCustomOnPress, 10, 10);
  EXPECT_EQ(commands, (std::vector<Command>{notice(kCustomOnPress, CUSTBUTT_DOWN),
                                            notice(kCustomOnPress, CUSTBUTT_CLICK)}));
  EXPECT_EQ(win::GetCapture(), 0u);
  EXPECT_EQ(word(kCustomOnPress, custbutt_word_captured), 0);
  EXPECT_EQ(word(kCustomOnPress, custbutt_word_state), BTN_STATE_PRESSED);
  commands.clear();
  move(kCustomOnPress, 12, 10);
  release(kCustomOnPress, 12, 10);
  EXPECT_EQ(commands, (std::vector<Command>{notice(kCustomOnPress, CUSTBUTT_MOVE),
                                            notice(kCustomOnPress, CUSTBUTT_UP)}));
  EXPECT_EQ(word(kCustomOnPress, custbutt_word_state), BTN_STATE_PRESSED);
  win::SendMessage(item(kCustomOnPress), CUSTBUTT_RESET_STATE, 0, 0);
  EXPECT_EQ(word(kCustomOnPress, custbutt_word_state), BTN_STATE_NORMAL);
  // Pressed outside: the report, no click.
  commands.clear();
  press(kCustomOnPress, 90, 10);
  EXPECT_EQ(commands, std::vector<Command>{notice(kCustomOnPress, CUSTBUTT_DOWN)});
  EXPECT_EQ(word(kCustomOnPress, custbutt_word_state), BTN_STATE_NORMAL);
}

TEST_F(BtnWinTest, TheCustomButtonsMessagesAndWords) {
  const HWND b = item(kCustom);
  auto sent = [&](win::UINT m, win::WPARAM wp = 0) { return win::SendMessage(b, m, wp, 0); };
  sent(CUSTBUTT_SET_STYLE, 60);
  EXPECT_EQ(sent(CUSTBUTT_GET_STYLE), 60);
  EXPECT_EQ(word(kCustom, custbutt_word_style), 60);
  sent(CUSTBUTT_SET_CHECKED, 1);
  EXPECT_EQ(sent(CUSTBUTT_GET_CHECKED), 1);
  EXPECT_EQ(word(kCustom, custbutt_word_checked), 1);
  sent(CUSTBUTT_SET_FONT, 13);
  EXPECT_EQ(sent(CUSTBUTT_GET_FONT), 13);
  EXPECT_EQ(word(kCustom, custbutt_word_font), 13);
  sent(CUSTBUTT_SET_STATE, 5);
  EXPECT_EQ(word(kCustom, custbutt_word_state), 5);
  sent(CUSTBUTT_SET_STATE, 8);
  EXPECT_EQ(word(kCustom, custbutt_word_state), 5) << "no ninth state";
  sent(CUSTBUTT_RESET_STATE);
  EXPECT_EQ(word(kCustom, custbutt_word_state), 0);
  // The getters answer the words as the signed values they hold.
  sent(CUSTBUTT_SET_STYLE, 0xFFFF);
  EXPECT_EQ(sent(CUSTBUTT_GET_STYLE), -1);
  sent(CUSTBUTT_SET_CHECKED, 0x8000);
  EXPECT_EQ(sent(CUSTBUTT_GET_CHECKED), -32768);
  sent(CUSTBUTT_SET_FONT, 0xFFFE);
  EXPECT_EQ(sent(CUSTBUTT_GET_FONT), -2);
  sent(CUSTBUTT_SET_CHECKED, 1);
  win::EnableWindow(b, win::FALSE);
  EXPECT_EQ(word(kCustom, custbutt_word_disabled), 1);
  win::EnableWindow(b, win::TRUE);
  EXPECT_EQ(word(kCustom, custbutt_word_disabled), 0);
  EXPECT_EQ(sent(win::WM_GETDLGCODE), win::DLGC_BUTTON);
  // Each setter paints at once.
  custom_proc = win::wndproc_from_long(
      win::SetWindowLong(b, win::GWL_WNDPROC, win::wndproc_to_long(recording_proc)));
  painted.clear();
  sent(CUSTBUTT_SET_STATE, 2);
  sent(CUSTBUTT_SET_CHECKED, 0);
  sent(CUSTBUTT_RESET_STATE);
  EXPECT_EQ(painted, (std::vector<int>{2, 2, 0}));
}

// --- "custbutt" drawing a piece's style ------------------------------------------------

// A piece open as the current one, its standard styles built, and a custom
// button of the Windows check box style (slot 2) labelled "Go".
class BtnWinPieceTest : public pgn_test::PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    host_ = std::make_unique<win::UserTestHost>("wait 1000000\n", 320, 240, 32);
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    win::gdi_set_font_catalogue(catalogue_.get());
    ASSERT_EQ(font_init(), 1);
    ASSERT_EQ(color_init(), 1);
    pig_init();
    ASSERT_EQ(txtstyle_init(), 1);
    pk::Piece piece;
    piece.node_count = 8;
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::add_icon(piece, 7, ND_DISPLAY, 1, 0);
    put("BUTTONS.Q4R", pk::write_piece(piece));
    ASSERT_EQ(open_world("BUTTONS.Q4R", 1), 0);
    open_current_piece.world = 1;
    open_set_opened(1);
    ASSERT_EQ(btn_init(), 1);
    btn_init_builtin_styles(1, 1);
    const pk::StyleTable styles = pk::kit_arial_styles(12);
    const pk::Bytes table = pk::style_table(pk::Order::little, styles);
    ASSERT_EQ(txtstyle_read(1, table.data(), static_cast<int32_t>(table.size())), 0);
    ASSERT_EQ(custbutt_register_class(), 1);
    ASSERT_NO_FATAL_FAILURE(pgn_test::open_test_main("BtnWinPieceMain"));
    button_ = win::CreateWindow("custbutt", "Go", win::WS_CHILD | win::WS_VISIBLE, 20, 20, 100, 30,
                                test_main, 0, win::kProgramInstance, nullptr);
    ASSERT_NE(button_, 0u);
    win::SendMessage(button_, CUSTBUTT_SET_STYLE, 2, 0);
    drain();
  }
  void TearDown() override {
    if (test_main && win::IsWindow(test_main)) win::DestroyWindow(test_main);
    test_main = 0;
    btn_term();
    open_set_opened(0);
    open_current_piece.world = 0;
    txtstyle_term();
    pig_term();
    color_term();
    font_term();
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
    host_.reset();
    PieceTest::TearDown();
  }
  // The button's client pixels on the screen.
  std::vector<uint32_t> shown() const {
    std::vector<uint32_t> v;
    win::POINT origin{0, 0};
    win::ClientToScreen(button_, &origin);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 100; ++x) {
        const uint8_t* px =
            &host_->screen
                 .pixels[(static_cast<size_t>(origin.y + y) * host_->screen.width + origin.x + x) *
                         4];
        v.push_back(static_cast<uint32_t>(px[0] | px[1] << 8 | px[2] << 16));
      }
    return v;
  }
  // What the style's state looks like drawn over the window colour in the
  // button's place.
  std::vector<uint32_t> drawn(int16_t state) const {
    const win::HDC dc = win::GetDC(button_);
    const win::RECT r{0, 0, 100, 30};
    win::HBRUSH back = win::CreateSolidBrush(win::GetSysColor(win::COLOR_WINDOW));
    win::FillRect(dc, &r, back);
    win::DeleteObject(back);
    btn_draw(dc, btn_make_ref(2, 0), "Go", state, &r, BTN_DRAW_RESOLVE, nullptr);
    win::ReleaseDC(button_, dc);
    std::vector<uint32_t> v = shown();
    win::InvalidateRect(button_, nullptr, win::TRUE);
    drain();
    return v;
  }
  std::vector<uint32_t> painted_with(int16_t state_word) const {
    win::SetWindowWord(button_, custbutt_word_state, static_cast<win::WORD>(state_word));
    win::InvalidateRect(button_, nullptr, win::TRUE);
    drain();
    return shown();
  }

  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
  std::unique_ptr<win::UserTestHost> host_;
  HWND button_ = 0;
};

// Disabled, the button shows state 3 (checked: 7) whatever its state word
// holds; enabled, the word's state as checked says.
TEST_F(BtnWinPieceTest, ADisabledCustomButtonShowsTheDisabledStateWhateverItsWord) {
  for (int16_t checked : {0, 1}) {
    SCOPED_TRACE(checked ? "checked" : "not checked");
    win::SendMessage(button_, CUSTBUTT_SET_CHECKED, static_cast<win::WPARAM>(checked), 0);
    const int16_t base = checked ? BTN_STATE_CHECKED : BTN_STATE_NORMAL;
    const std::vector<uint32_t> disabled = drawn(base + BTN_STATE_DISABLED);
    ASSERT_NE(disabled, drawn(base)) << "the states look different";
    EXPECT_EQ(painted_with(BTN_STATE_PRESSED), drawn(base + BTN_STATE_PRESSED));
    win::EnableWindow(button_, win::FALSE);
    for (int16_t state = 0; state < BTN_STATES; ++state)
      EXPECT_EQ(painted_with(state), disabled) << "state word " << state;
    win::EnableWindow(button_, win::TRUE);
    EXPECT_EQ(painted_with(BTN_STATE_NORMAL), drawn(base));
  }
}

// Created disabled, the button shows its disabled state from the start.
TEST_F(BtnWinPieceTest, ACustomButtonCreatedDisabledShowsTheDisabledState) {
  win::DestroyWindow(button_);
  drain();  // the parent's repaint of the place it left
  button_ = win::CreateWindow("custbutt", "Go", win::WS_CHILD | win::WS_VISIBLE | win::WS_DISABLED,
                              20, 20, 100, 30, test_main, 0, win::kProgramInstance, nullptr);
  ASSERT_NE(button_, 0u);
  EXPECT_EQ(win::GetWindowWord(button_, custbutt_word_disabled), 1u);
  win::SendMessage(button_, CUSTBUTT_SET_STYLE, 2, 0);
  drain();
  const std::vector<uint32_t> first = shown();
  ASSERT_NE(drawn(BTN_STATE_DISABLED), drawn(BTN_STATE_NORMAL));
  EXPECT_EQ(first, drawn(BTN_STATE_DISABLED));
}

}  // namespace
