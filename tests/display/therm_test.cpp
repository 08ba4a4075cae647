// The progress window: the thermometer's position, range and painting, and
// the one progress dialog (opening once, the Stop button, polling, the
// shortest showing).
#include "display/therm.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/files/context.h"
#include "core/frame/main.h"
#include "core/frame/open.h"
#include "resources/player_resources.h"
#include "tests/display/test_main_window.h"
#include "tests/support/dispatch.h"
#include "tests/support/screenshot.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/module.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using win::HWND;

// Values as pixel() returns them: the 32-bit screen word without its top byte. Blue sits in the
// low byte here, the reverse of a Windows COLORREF.
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kBlue = 0x0000FF;

using pgn_test::test_main;

// Each test calls start() itself, so that it can choose the input script the host plays. What
// start() makes is undone in TearDown, also when a test stopped half way at a failed assertion.
class ThermTest : public ::testing::Test {
 protected:
  // The order is the reverse of start(): the dialog goes while its owner still exists, then the
  // main window, then the drawing layer, and the host last. test_main is shared with the helpers
  // outside this class, so it is set back to 0 for the next test.
  void TearDown() override {
    therm_close();
    if (test_main && win::IsWindow(test_main)) win::DestroyWindow(test_main);
    test_main = 0;
    if (host_) {
      win::gdi_set_font_catalogue(nullptr);
      win::gdi_detach();
    }
    host_.reset();
  }

  // A 32-bit 640 x 480 screen playing the script, the classes, and a main
  // window filling the screen.
  void start(std::string_view script = "") {
    host_ = std::make_unique<win::UserTestHost>(script, 640, 480, 32);
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    win::ctl_attach();
    pgn_player_resources_register();
    // Only a raw pointer is handed over and the fixture keeps the ownership, so TearDown has to
    // withdraw it before catalogue_ is destroyed.
    win::gdi_set_font_catalogue(catalogue_.get());
    ASSERT_EQ(therm_register_class(win::kProgramInstance), 1);
    // A fatal failure inside the helper would only return from the helper; the macro makes start()
    // return too.
    ASSERT_NO_FATAL_FAILURE(pgn_test::open_test_main("ThermTestMain"));
  }
  // A thermometer of 104 x 14 pixels at (20, 30) of the main window: its
  // bar is 100 pixels wide.
  HWND make_thermometer() {
    // With the 2 pixels of frame and gap on either side, the bar covers x from 22 up to 121. In a
    // range of 100, one unit is therefore one pixel.
    HWND t = win::CreateWindow("ThermometerClass", "", win::WS_CHILD | win::WS_VISIBLE, 20, 30, 104,
                               14, test_main, 0, win::kProgramInstance, nullptr);
    EXPECT_NE(t, 0u);
    return t;
  }
  uint32_t pixel(int x, int y) const {
    uint32_t v;
    // The screen is rows of 4-byte pixels without padding, top row first: (22, 37) on the 640-wide
    // screen starts at byte (37 x 640 + 22) x 4 = 94808. Copying the bytes avoids reading them
    // through a pointer of another type.
    std::memcpy(&v, &host_->screen.pixels[(static_cast<size_t>(y) * host_->screen.width + x) * 4],
                4);
    return v & 0xFFFFFF;
  }
  // The length of the blue bar along the thermometer's middle row.
  int bar_length() const {
    int n = 0;
    // Row 37 is 30 + 14 / 2. This counts the blue pixels and does not check that they are
    // adjacent; the painting test probes the ends separately.
    for (int x = 22; x < 122; ++x) n += pixel(x, 37) == kBlue;
    return n;
  }
  static void set_range(HWND t, int32_t minimum, int32_t maximum) {
    const ThermRange r{.minimum = minimum, .maximum = maximum};
    // The range may live on the stack because SendMessage returns only after the window has
    // handled the message.
    win::SendMessage(t, THERM_SET_RANGE, 0, win::FarPtr(&r));
  }
  struct Values {
    int32_t position, minimum, maximum;
    // Lets one EXPECT_EQ compare position, minimum and maximum together.
    bool operator==(const Values&) const = default;
  };
  static Values values(HWND t) {
    // The control keeps its state in its window's extra bytes, as three 32-bit values at offsets
    // 0, 4 and 8.
    return {win::GetWindowLong(t, 0), win::GetWindowLong(t, 4), win::GetWindowLong(t, 8)};
  }

  std::unique_ptr<win::UserTestHost> host_;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
};

TEST_F(ThermTest, ANewThermometerRunsFrom0To100AndClampsItsPosition) {
  start();
  HWND t = make_thermometer();
  EXPECT_EQ(values(t), (Values{0, 0, 100}));
  win::SendMessage(t, THERM_SET_POS, 0, 140);
  EXPECT_EQ(values(t).position, 100);
  win::SendMessage(t, THERM_SET_POS, 0, -5);
  EXPECT_EQ(values(t).position, 0);
  // The increments count from the clamped position, not from the -5 asked for: 0 + 30 + 30 = 60,
  // where an unclamped start would give 55.
  win::SendMessage(t, THERM_DELTA_POS, 0, 30);
  win::SendMessage(t, THERM_DELTA_POS, 0, 30);
  EXPECT_EQ(values(t).position, 60);
  // An increment past the 32-bit range is clamped, not wrapped.
  set_range(t, 0, INT32_MAX);
  win::SendMessage(t, THERM_SET_POS, 0, INT32_MAX - 1);
  // A wrapped sum would be negative and come out as the minimum, 0, so the two behaviours cannot
  // be confused.
  win::SendMessage(t, THERM_DELTA_POS, 0, 10);
  EXPECT_EQ(values(t).position, INT32_MAX);
}

TEST_F(ThermTest, ANewRangeCarriesThePositionInProportion) {
  start();
  struct Case {
    const char* what;
    Values before;
    int32_t minimum, maximum;
    Values after;
  };
  // The new position is (position - old minimum) x new span / old span + new minimum, rounded
  // down. So 150 in 100..200 moved to 0..10 gives 50 x 10 / 100 = 5, and -1 in the full range
  // moved to 0..1000 gives 2147483647 x 1000 / 4294967295 = 499.99, that is 499.
  const Case cases[] = {
      {"ten times the range", {50, 0, 100}, 0, 1000, {500, 0, 1000}},
      {"from a range that does not start at 0", {150, 100, 200}, 0, 10, {5, 0, 10}},
      {"to one that does not", {5, 0, 10}, 100, 200, {150, 100, 200}},
      // 1e9 x 2e9 does not fit 32 bits.
      {"large spans", {1000000000, 0, 2000000000}, 0, 2000000000, {1000000000, 0, 2000000000}},
      // (2^32 - 1) x (2^32 - 1) does not fit a signed 64-bit product.
      {"the full 32-bit range",
       {INT32_MAX, INT32_MIN, INT32_MAX},
       INT32_MIN,
       INT32_MAX,
       {INT32_MAX, INT32_MIN, INT32_MAX}},
      {"half way along it", {-1, INT32_MIN, INT32_MAX}, 0, 1000, {499, 0, 1000}},
      {"an old range of 0 counts as 1", {7, 7, 7}, 0, 10, {0, 0, 10}},
      {"a minimum above the maximum becomes the maximum", {50, 0, 100}, 30, 10, {10, 10, 10}},
      {"clamped to the new range", {100, 0, 100}, -50, -40, {-40, -50, -40}},
  };
  for (const Case& c : cases) {
    HWND t = make_thermometer();
    set_range(t, c.before.minimum, c.before.maximum);
    // The position is set after the range, because setting the range has already moved the old
    // position and a value outside the range would be clamped. The assertion below makes sure that
    // the case starts from what its row says.
    win::SendMessage(t, THERM_SET_POS, 0, c.before.position);
    ASSERT_EQ(values(t), c.before) << c.what;
    set_range(t, c.minimum, c.maximum);
    EXPECT_EQ(values(t), c.after) << c.what;
    win::DestroyWindow(t);
  }
}

TEST_F(ThermTest, TheBarFillsItsShareOfTheRangeFromTheMinimum) {
  start();
  HWND t = make_thermometer();
  // Lets the first painting happen. The later checks read the screen straight after SendMessage,
  // so a change of position or range has to be on the screen when the message returns.
  pgn_test::dispatch_for(10);
  // The black frame around the client area, the window colour between it
  // and the bar.
  EXPECT_EQ(pixel(20, 30), kBlack);
  EXPECT_EQ(pixel(123, 43), kBlack);
  EXPECT_EQ(pixel(21, 37), kWhite);
  EXPECT_EQ(bar_length(), 0);
  win::SendMessage(t, THERM_SET_POS, 0, 25);
  EXPECT_EQ(bar_length(), 25);
  // At 25 of 100 the bar fills x 22 to 46 and y 32 to 41. The probes take its opposite corners,
  // the first pixel after its end and the one just above it.
  EXPECT_EQ(pixel(22, 32), kBlue);
  EXPECT_EQ(pixel(46, 41), kBlue);
  EXPECT_EQ(pixel(47, 37), kWhite);
  EXPECT_EQ(pixel(22, 31), kWhite) << "2 pixels inside";
  // Going down erases what was filled.
  win::SendMessage(t, THERM_SET_POS, 0, 10);
  EXPECT_EQ(bar_length(), 10);
  // From 100 to 200, 150 is half way.
  set_range(t, 100, 200);
  win::SendMessage(t, THERM_SET_POS, 0, 150);
  EXPECT_EQ(bar_length(), 50);
  // A range of 0 paints the bar full.
  set_range(t, 5, 5);
  // The old position 150 is carried to 5, the one value left, so the full bar comes from the empty
  // range and not from the position.
  EXPECT_EQ(bar_length(), 100);
}

TEST_F(ThermTest, ASecondOpenAnswers0AndLeavesTheFirstAlone) {
  start();
  ASSERT_EQ(therm_open("Copying", 0, 10, 1, THERM_TEMPLATE_STOP), 1);
  // therm_open gives back no handle; the tests find the dialog as the window that opening has made
  // active.
  const HWND dialog = win::GetActiveWindow();
  ASSERT_NE(dialog, test_main);
  char text[64];
  win::GetWindowText(dialog, text, sizeof text);
  EXPECT_STREQ(text, "Progress");
  EXPECT_EQ(therm_open("Again", 0, 5, 0, THERM_TEMPLATE_CANCEL), 0);
  win::GetDlgItemText(dialog, 101, text, sizeof text);
  EXPECT_STREQ(text, "Copying");
  // The second call asked for 0..5, so a range still ending at 10 shows that the refused call
  // changed nothing. In the dialog, 101 is the fixed text, 102 the status line and 103 the
  // thermometer.
  EXPECT_EQ(values(win::GetDlgItem(dialog, 103)), (Values{0, 0, 10}));
  EXPECT_FALSE(win::IsWindowEnabled(test_main)) << "the owner is disabled";
  therm_close();
  EXPECT_FALSE(win::IsWindow(dialog));
  EXPECT_TRUE(win::IsWindowEnabled(test_main));
  // The same arguments succeed once the first dialog is gone, so the refusal above was due to the
  // open dialog alone.
  EXPECT_EQ(therm_open("Again", 0, 5, 0, THERM_TEMPLATE_CANCEL), 1);
}

TEST_F(ThermTest, ADialogClosedRightAfterOpeningStaysFor300Ms) {
  start();
  ASSERT_EQ(therm_open("Quick", 0, 1, 1, THERM_TEMPLATE_CANCEL), 1);
  const win::DWORD opened = win::GetTickCount();
  therm_close();
  // therm_close itself waits for what is left of the 300 ms, so the clock has moved on when it
  // returns. The upper bound leaves a little slack for the steps around it.
  const win::DWORD shown = win::GetTickCount() - opened;
  EXPECT_GE(shown, 300u);
  EXPECT_LT(shown, 302u);
  // One open longer than that closes at once.
  ASSERT_EQ(therm_open("Slow", 0, 1, 1, THERM_TEMPLATE_CANCEL), 1);
  pgn_test::dispatch_for(500);
  const win::DWORD before = win::GetTickCount();
  therm_close();
  EXPECT_LT(win::GetTickCount() - before, 2u);
}

TEST_F(ThermTest, ValuesStatusAndCaptionGoToTheirControls) {
  start();
  ASSERT_EQ(therm_open("Loading", 100, 200, 1, THERM_TEMPLATE_STOP), 1);
  const HWND dialog = win::GetActiveWindow();
  EXPECT_EQ(values(win::GetDlgItem(dialog, 103)), (Values{100, 100, 200}));
  therm_set_value(150, "%d of %s", int16_t{3}, "ten");
  char text[160];
  win::GetDlgItemText(dialog, 102, text, sizeof text);
  EXPECT_STREQ(text, "3 of ten");
  EXPECT_EQ(values(win::GetDlgItem(dialog, 103)).position, 150);
  therm_set_value(160, nullptr);
  win::GetDlgItemText(dialog, 102, text, sizeof text);
  EXPECT_STREQ(text, "3 of ten") << "no format leaves the status";
  // The status is cut to 127 characters.
  therm_set_status("%s", std::string(200, 'x').c_str());
  // The buffer holds 160 bytes, so the cut at 127 comes from the status and not from reading it
  // back.
  EXPECT_EQ(win::GetDlgItemText(dialog, 102, text, sizeof text), 127);
  therm_set_range(0, 10);
  // The position was 160 in 100..200, so it is carried to 60 x 10 / 100 = 6.
  EXPECT_EQ(values(win::GetDlgItem(dialog, 103)), (Values{6, 0, 10}));
  therm_set_caption("Unpacking");
  win::GetWindowText(dialog, text, sizeof text);
  EXPECT_STREQ(text, "Unpacking");
}

TEST_F(ThermTest, WithoutItsStopButtonTheDialogEndsJustBelowWhereTheButtonWas) {
  start();
  ASSERT_EQ(therm_open("Busy", 0, 1, 1, THERM_TEMPLATE_STOP), 1);
  const HWND dialog = win::GetActiveWindow();
  const HWND stop = win::GetDlgItem(dialog, win::IDCANCEL);
  win::RECT full, button;
  win::GetWindowRect(dialog, &full);
  win::GetWindowRect(stop, &button);
  therm_show_stop(0);
  win::RECT shrunk;
  win::GetWindowRect(dialog, &shrunk);
  EXPECT_FALSE(win::IsWindowVisible(stop));
  // The client area ends 4 pixels below the button's top edge; the border and the dialog frame
  // come below that. All are screen coordinates, so only the bottom edge may move.
  EXPECT_EQ(shrunk.bottom, button.top + 4 + win::GetSystemMetrics(win::SM_CYBORDER) +
                               win::GetSystemMetrics(win::SM_CYDLGFRAME));
  EXPECT_EQ(shrunk.top, full.top);
  therm_show_stop(1);
  win::RECT again;
  win::GetWindowRect(dialog, &again);
  EXPECT_TRUE(win::IsWindowVisible(stop));
  EXPECT_EQ(again.bottom, full.bottom);
  // Opened without it, the dialog is centred over its owner with its
  // shorter height.
  therm_close();
  ASSERT_EQ(therm_open("Busy", 0, 1, 0, THERM_TEMPLATE_STOP), 1);
  win::RECT centred;
  win::GetWindowRect(win::GetActiveWindow(), &centred);
  EXPECT_EQ(centred.bottom - centred.top, shrunk.bottom - shrunk.top);
  // The owner fills the 640 x 480 screen, so centring over it is centring on the screen.
  EXPECT_EQ(centred.left, (640 - (centred.right - centred.left)) / 2);
  EXPECT_EQ(centred.top, (480 - (centred.bottom - centred.top)) / 2);
}

TEST_F(ThermTest, AMissingTemplateAnswers0AndLeavesTheOwnerEnabled) {
  start();
  EXPECT_EQ(therm_open("Nowhere", 0, 10, 1, 4321), 0);
  EXPECT_TRUE(win::IsWindowEnabled(test_main));
  EXPECT_EQ(win::GetActiveWindow(), test_main);
  // Nothing is left open: the next open makes its dialog, the plain one
  // without caption and with its Cancel button.
  ASSERT_EQ(therm_open("Here", 0, 10, 1, THERM_TEMPLATE_CANCEL), 1);
  const HWND dialog = win::GetActiveWindow();
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Only the second being set means a dialog
  // frame without a title bar.
  EXPECT_EQ(static_cast<win::DWORD>(win::GetWindowLong(dialog, win::GWL_STYLE)) & win::WS_CAPTION,
            win::WS_DLGFRAME);
  char text[32];
  win::GetDlgItemText(dialog, win::IDCANCEL, text, sizeof text);
  EXPECT_STREQ(text, "Cancel");
  EXPECT_EQ(values(win::GetDlgItem(dialog, 103)), (Values{0, 0, 10}));
}

TEST_F(ThermTest, TheDialogIsCentredOverTheActiveWindowElseOverTheMainWindow) {
  start();
  // An active window smaller than the screen, off its middle, owns the
  // dialog; the main window is left enabled.
  HWND small = win::CreateWindow("ThermTestMain", "Small", win::WS_POPUP | win::WS_VISIBLE, 40, 60,
                                 300, 200, test_main, 0, win::kProgramInstance, nullptr);
  ASSERT_NE(small, 0u);
  win::SetActiveWindow(small);
  ASSERT_EQ(therm_open("Over", 0, 10, 1, THERM_TEMPLATE_CANCEL), 1);
  HWND dialog = win::GetActiveWindow();
  win::RECT box;
  win::GetWindowRect(dialog, &box);
  EXPECT_EQ(win::GetWindow(dialog, win::GW_OWNER), small);
  EXPECT_EQ(box.left, 40 + (300 - (box.right - box.left)) / 2);
  EXPECT_EQ(box.top, 60 + (200 - (box.bottom - box.top)) / 2);
  EXPECT_FALSE(win::IsWindowEnabled(small));
  // Only the owner is disabled, and closing must enable that same window again, whatever the main
  // window's state.
  EXPECT_TRUE(win::IsWindowEnabled(test_main));
  therm_close();
  EXPECT_TRUE(win::IsWindowEnabled(small));
  win::DestroyWindow(small);
  // No active window (the main window hidden): the main window owns it.
  win::ShowWindow(test_main, win::SW_HIDE);
  ASSERT_EQ(win::GetActiveWindow(), 0u);
  ASSERT_EQ(therm_open("Main", 0, 10, 1, THERM_TEMPLATE_CANCEL), 1);
  dialog = win::GetActiveWindow();
  EXPECT_EQ(win::GetWindow(dialog, win::GW_OWNER), test_main);
  EXPECT_FALSE(win::IsWindowEnabled(test_main));
  therm_close();
  EXPECT_TRUE(win::IsWindowEnabled(test_main));
}

TEST_F(ThermTest, StopClickedOrEscOrCloseIsPolledOnce) {
  start("wait 100\nkey Esc\nwait 1000\n");
  ASSERT_EQ(therm_open("Working", 0, 1, 1, THERM_TEMPLATE_STOP), 1);
  const HWND dialog = win::GetActiveWindow();
  EXPECT_EQ(therm_poll(), 0);
  // Polled as a plug-in would while it works, for 150 ms.
  int stops = 0;
  // The loop compares a signed difference, which stays right when the tick count wraps past 32
  // bits. The script's Esc comes after 100 ms, inside the 150.
  const win::DWORD end = win::GetTickCount() + 150;
  while (static_cast<int32_t>(win::GetTickCount() - end) < 0) stops += therm_poll();
  // Nothing else in the loop handles messages, so therm_poll has to dispatch them itself. Its 1
  // also uses up the request: the polls after it answer 0 again.
  EXPECT_EQ(stops, 1) << "Esc, once";
  // The position is packed as y in the high word and x in the low one: (5, 5) within the button.
  // Both messages are needed, since a button reports its click on release.
  win::SendMessage(win::GetDlgItem(dialog, win::IDCANCEL), win::WM_LBUTTONDOWN, 0, 0x00050005);
  win::SendMessage(win::GetDlgItem(dialog, win::IDCANCEL), win::WM_LBUTTONUP, 0, 0x00050005);
  EXPECT_EQ(therm_poll(), 1) << "clicked";
  win::SendMessage(dialog, win::WM_SYSCOMMAND, win::SC_CLOSE, 0);
  EXPECT_EQ(therm_poll(), 1) << "closed";
  win::SendMessage(dialog, win::WM_COMMAND, 101, 0);
  EXPECT_EQ(therm_poll(), 0) << "another command";
  // A stop is only reported; the dialog stays until the caller closes it.
  EXPECT_TRUE(win::IsWindow(dialog));
}

TEST_F(ThermTest, TheProgressDialogShowsItsTextsBarAndStopButton) {
  start();
  ASSERT_EQ(therm_open("Copying the lesson's pictures", 0, 50, 1, THERM_TEMPLATE_STOP), 1);
  therm_set_value(20, "%s of %d", "PICT0020.BMP", int16_t{50});
  pgn_test::dispatch_for(10);
  win::RECT box;
  win::GetWindowRect(win::GetActiveWindow(), &box);
  // Only the dialog's rectangle is compared, so the picture does not depend on where the dialog
  // was centred.
  auto c = pgn_test::compare_screenshot(host_->screen, box.left, box.top, box.right - box.left,
                                        box.bottom - box.top,
                                        PGN_DISPLAY_GOLDEN "/therm_progress.png", PGN_DISPLAY_OUT);
  EXPECT_TRUE(c.ok()) << c.message;
}

TEST_F(ThermTest, EveryCallDoesNothingWhileNoDialogIsOpen) {
  start();
  therm_set_range(0, 5);
  therm_set_value(3, "%d", int16_t{3});
  therm_set_status("x");
  therm_set_caption("x");
  therm_show_stop(1);
  EXPECT_EQ(therm_poll(), 0);
  // TearDown relies on this as well, since it calls therm_close whether or not a dialog is open.
  therm_close();
  EXPECT_TRUE(win::IsWindowEnabled(test_main));
}

}  // namespace
