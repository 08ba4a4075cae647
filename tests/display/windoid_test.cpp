// Windoids: the caption height, the client area and hit zones of both
// frames, the close box tracked under the input script, hiding and showing
// with the player's activation, the main window's caption, the shortened
// title and the painted frames.
#include "display/windoid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/text/strl.h"
#include "display/font.h"
#include "display/wnd.h"
#include "resources/player_resources.h"
#include "tests/support/dispatch.h"
#include "tests/support/screenshot.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/kernel/resource.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using win::HWND;

// Interface font 8 (Helv, 14 pixels, bold) shown by the test font: ascent 12, descent 3.
constexpr int kCaption = 16;

// Filled in by main_proc. Tests clear it just before the step they measure, since creating and
// activating windows counts too.
struct MainLog {
  int deactivations = 0;        // WM_NCACTIVATE(0) seen
  int answered_by_windoid = 0;  // ... of them answered TRUE by the windoid module
};
MainLog main_log;

// Hands a deactivation to windoid_main_ncactivate first. A nonzero return means the module has
// answered, so its result goes back and DefWindowProc never sees the message. A zero return falls
// through to the default handling.
win::LRESULT main_proc(HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (message == win::WM_NCACTIVATE && wp == 0) {
    ++main_log.deactivations;
    win::LRESULT result = 0;
    if (windoid_main_ncactivate(hwnd, wp, lp, &result)) {
      ++main_log.answered_by_windoid;
      return result;
    }
  }
  return win::DefWindowProc(hwnd, message, wp, lp);
}

// Each test calls start() itself, because the input script belongs to the host and differs from
// test to test. Tests that loop over scripts call TearDown() by hand between rounds.
class WindoidTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Makes a second call harmless: after a test's own TearDown() the host is gone, and the
    // framework's call returns here.
    if (!host_) return;
    // The windoid goes before its owner. IsWindow is asked because a test may already have
    // destroyed the window itself.
    for (HWND h : {tool_, main_})
      if (h && win::IsWindow(h)) win::DestroyWindow(h);
    // The reverse of start(): the fonts go before the catalogue they came from, and the host goes
    // last because the windows and GDI rest on it.
    font_term();
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
    host_.reset();
  }

  // A 32-bit 640 x 480 screen playing the script, the test font, and the
  // window classes of a main window and of windoids.
  void start(std::string_view script = "") {
    // The order matters: the host comes before GDI, the catalogue before font_init, and the
    // caption height last because it is computed from font 8.
    main_log = {};
    host_ = std::make_unique<win::UserTestHost>(script, 640, 480, 32);
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    pgn_player_resources_register();
    win::gdi_set_font_catalogue(catalogue_.get());
    ASSERT_EQ(font_init(), 1);
    win::WNDCLASS main{};
    main.lpfnWndProc = main_proc;
    // A class brush given as a system colour is the colour's index plus one, so that index 0 is
    // not taken for "no brush".
    main.hbrBackground = win::COLOR_APPWORKSPACE + 1;
    main.lpszClassName = "WindoidTestMain";
    ASSERT_NE(win::RegisterClass(&main), 0);
    win::WNDCLASS tool{};
    tool.lpfnWndProc = windoid_proc;
    tool.hbrBackground = win::COLOR_WINDOW + 1;
    tool.lpszClassName = "WindoidTestTool";
    ASSERT_NE(win::RegisterClass(&tool), 0);
    windoid_update_caption_height();
  }
  // Covers the whole 640 x 480 screen, so windoids in the tests that call this lie over it.
  void make_main() {
    main_ = win::CreateWindow("WindoidTestMain", "Main", win::WS_OVERLAPPEDWINDOW | win::WS_VISIBLE,
                              0, 0, 640, 480, 0, 0, 0, nullptr);
    ASSERT_NE(main_, 0u);
  }
  // The style is added to a visible popup; WS_THICKFRAME selects the sizing frame. The check is an
  // EXPECT because a fatal assertion cannot be used in a function that returns a value.
  HWND make_tool(const char* title, int x, int y, int w, int h, win::DWORD style = 0,
                 HWND owner = 0) {
    HWND t = win::CreateWindow("WindoidTestTool", title, win::WS_POPUP | win::WS_VISIBLE | style, x,
                               y, w, h, owner, 0, 0, nullptr);
    EXPECT_NE(t, 0u);
    return t;
  }
  // The duration is chosen against the script's waits. With events at 10 and 20 ms, for example,
  // run_for(15) stops between the two.
  static void run_for(win::DWORD ms) { pgn_test::dispatch_for(ms); }
  // Takes screen coordinates, as WM_NCHITTEST does, and packs them as two 16-bit words, x in the
  // low one.
  static win::LRESULT hit(HWND h, int sx, int sy) {
    return win::SendMessage(
        h, win::WM_NCHITTEST, 0,
        win::MAKELPARAM(static_cast<win::WORD>(sx), static_cast<win::WORD>(sy)));
  }
  // The client rectangle in screen coordinates.
  static std::array<int, 4> client_on_screen(HWND h) {
    win::RECT r;
    win::GetClientRect(h, &r);
    // The client origin (0, 0) is mapped to the screen. GetClientRect starts at zero too, so its
    // right and bottom are the width and height to add.
    win::POINT o{};
    win::ClientToScreen(h, &o);
    return {o.x, o.y, o.x + r.right, o.y + r.bottom};
  }

  std::unique_ptr<win::UserTestHost> host_;
  // Lives as long as the fixture, so each start() in a looping test can hand out the same
  // catalogue. GDI gets a raw pointer, which TearDown() takes back before this member goes.
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
  HWND main_ = 0, tool_ = 0;
};

TEST_F(WindoidTest, CaptionHeightIsFont8PlusOneOrThreeForJapanese) {
  start();
  EXPECT_EQ(fontstk_height(8), 15);
  EXPECT_EQ(windoid_caption_height(), kCaption);
  // Font 8 stays cached while the language string is swapped.
  const win::ResourceString strings[] = {{107, "J", 1}};
  // A table with a single string, so the letter J can only come from entry 107. It must be
  // installed before strl_init reads the language, and the caption height updated after that.
  const win::ResourceTable japanese = {nullptr, 0, strings, 1};
  win::resource_set_program_table(&japanese);
  strl_init(100, 7);
  ASSERT_EQ(strl_language_letter(), 'J');
  windoid_update_caption_height();
  // 15 + 3 = 18 for Japanese against 15 + 1 = 16 before. The change is measured from the previous
  // update, hence 2 here and 16 - 18 = -2 on the way back.
  EXPECT_EQ(windoid_caption_height(), kCaption + 2);
  EXPECT_EQ(windoid_caption_height_change(), 2);
  // The Japanese table is a local of this test, so the player's resources are put back before it
  // goes out of scope, and the language is then read again from them.
  pgn_player_resources_register();
  strl_init(0, 7);
  windoid_update_caption_height();
  EXPECT_EQ(windoid_caption_height(), kCaption);
  EXPECT_EQ(windoid_caption_height_change(), -2);
}

TEST_F(WindoidTest, InitMakesTheWindowList) {
  start();
  make_main();
  // start() leaves the window list unmade; this is the one test that needs it. The caption height
  // does not depend on the list and is still 16 after windoid_term.
  ASSERT_EQ(windoid_init(), 1);
  EXPECT_EQ(wnd_list_add(main_, 7, 70), 1);
  EXPECT_EQ(wnd_list_find_id(7), main_);
  EXPECT_EQ(wnd_list_get_data(main_), 70);
  windoid_term();
  EXPECT_EQ(wnd_list_find_id(7), 0u) << "gone with the list";
  EXPECT_EQ(windoid_caption_height(), kCaption);
}

TEST_F(WindoidTest, PropertiesLiveFromCreationToDestruction) {
  start();
  tool_ = make_tool("Tool", 100, 100, 120, 60);
  EXPECT_EQ(windoid_is(tool_), 1);
  EXPECT_EQ(win::GetProp(tool_, "Active"), 1u);
  // Set by hand to stand in for a click on the close box. Hiding must keep the mark, since
  // windoids are also hidden when the player is deactivated, while showing clears it.
  win::SetProp(tool_, "Hidden", 1);
  win::SetProp(tool_, "Height", 7);
  win::ShowWindow(tool_, win::SW_HIDE);
  EXPECT_EQ(win::GetProp(tool_, "Hidden"), 1u) << "hiding keeps it";
  win::ShowWindow(tool_, win::SW_SHOWNA);
  EXPECT_EQ(win::GetProp(tool_, "Hidden"), 0u) << "showing removes it";
  windoid_unmark(tool_);
  EXPECT_EQ(windoid_is(tool_), 0);
  windoid_mark(tool_);
  EXPECT_EQ(windoid_is(tool_), 1);
  // The props are gone with the window; a stale handle is no windoid.
  win::SetProp(tool_, "Hidden", 1);
  win::DestroyWindow(tool_);
  EXPECT_EQ(windoid_is(tool_), 0);
  EXPECT_EQ(windoid_is(0), 0);
  // An arbitrary value that must survive: a message for a window that is no windoid returns 0 and
  // leaves the result alone.
  win::LRESULT result = 5;
  EXPECT_EQ(windoid_nc_message(tool_, win::WM_NCHITTEST, 0, 0, &result), 0);
  EXPECT_EQ(result, 5);
}

TEST_F(WindoidTest, ClientAreaOfBothFrames) {
  start();
  // The expected client is in screen coordinates. Plain: 100 + 1 = 101, 100 + 16 = 116, 220 - 1 =
  // 219 and 160 - 1 = 159. Sizing: the top is 104 + 15 = 119. In the tiny window the right edge
  // would be 11 - 1 = 10, left of 11, and the bottom 15 - 1 = 14, above 26, so both are raised to
  // give an empty rectangle.
  struct Case {
    win::DWORD style;
    int x, y, w, h;
    std::array<int, 4> client;
  } const cases[] = {
      // Less the caption at the top and a line on the other sides.
      {0, 100, 100, 120, 60, {101, 100 + kCaption, 219, 159}},
      // Less the frame (4) on every side and the caption less its shared line at the top.
      {win::WS_THICKFRAME, 100, 100, 120, 60, {104, 104 + kCaption - 1, 216, 156}},
      // Too small for its frame: an empty client at the inner top-left.
      {0, 10, 10, 1, 5, {11, 10 + kCaption, 11, 10 + kCaption}},
  };
  for (const Case& c : cases) {
    HWND h = make_tool("", c.x, c.y, c.w, c.h, c.style);
    EXPECT_EQ(client_on_screen(h), c.client) << c.style;
    // Asked directly, in the caller's coordinates.
    win::RECT r{.left = 0, .top = 0, .right = 300, .bottom = 200};
    // Starts at -1 so that the 0 checked below must have been written by the call.
    win::LRESULT result = -1;
    ASSERT_EQ(windoid_nc_message(h, win::WM_NCCALCSIZE, 0, win::FarPtr(&r), &result), 1);
    EXPECT_EQ(result, 0);
    // For the 300 x 200 rectangle the sizing frame gives {4, 19, 296, 196} and the plain one {1,
    // 16, 299, 199}.
    const int f = c.style ? 4 : 0;
    EXPECT_EQ((std::array<int, 4>{r.left, r.top, r.right, r.bottom}),
              c.style ? (std::array<int, 4>{f, f + kCaption - 1, 300 - f, 200 - f})
                      : (std::array<int, 4>{1, kCaption, 299, 199}));
    win::DestroyWindow(h);
  }
}

TEST_F(WindoidTest, HitZonesWithAndWithoutASizingFrame) {
  start();
  HWND plain = make_tool("", 100, 100, 120, 60);
  HWND sizing = make_tool("", 300, 100, 120, 60, win::WS_THICKFRAME);
  // A corner zone of the sizing frame reaches 4 + 16 - 2 = 18 pixels along each edge.
  struct Case {
    // Selects the window and, in the loop, its left edge. Both are 120 x 60, so with corner zones
    // of 18 pixels the right ones start at 120 - 18 = 102 and the bottom ones at 60 - 18 = 42. The
    // sizing frame's caption shares one pixel with the frame on the top, left and right: it covers
    // rows 3 to 18 and columns 3 to 116, and the client starts at row 19.
    HWND* which;
    int x, y;  // window coordinates
    win::LRESULT code;
  } const cases[] = {
      {&plain, 0, 0, win::HTCAPTION},
      {&plain, 119, kCaption - 1, win::HTCAPTION},
      {&plain, 60, kCaption, win::HTCLIENT},
      {&plain, 0, 30, win::HTBORDER},
      {&plain, 119, 30, win::HTBORDER},
      {&plain, 60, 59, win::HTBORDER},
      {&plain, -1, 30, win::HTCLIENT},  // outside the window
      {&plain, 60, 60, win::HTCLIENT},
      {&sizing, 3, 3, win::HTCAPTION},
      {&sizing, 116, 3 + kCaption - 1, win::HTCAPTION},
      {&sizing, 60, 3 + kCaption, win::HTCLIENT},
      {&sizing, 0, 0, win::HTTOPLEFT},
      {&sizing, 17, 1, win::HTTOPLEFT},
      {&sizing, 18, 1, win::HTTOP},
      {&sizing, 101, 2, win::HTTOP},
      {&sizing, 102, 2, win::HTTOPRIGHT},
      {&sizing, 2, 3, win::HTTOPLEFT},  // left of the caption, in the top band
      {&sizing, 1, 17, win::HTTOPLEFT},
      {&sizing, 1, 18, win::HTLEFT},
      {&sizing, 3, 41, win::HTLEFT},
      {&sizing, 1, 42, win::HTBOTTOMLEFT},
      {&sizing, 60, 56, win::HTBOTTOM},
      {&sizing, 17, 59, win::HTBOTTOMLEFT},
      {&sizing, 102, 59, win::HTBOTTOMRIGHT},
      {&sizing, 118, 17, win::HTTOPRIGHT},
      {&sizing, 116, 30, win::HTRIGHT},
      {&sizing, 119, 42, win::HTBOTTOMRIGHT},
      {&sizing, 120, 30, win::HTCLIENT},  // outside the window
  };
  for (const Case& c : cases) {
    const int left = *c.which == plain ? 100 : 300;
    EXPECT_EQ(hit(*c.which, left + c.x, 100 + c.y), c.code) << c.x << "," << c.y;
  }
}

// The close box of a windoid at (100, 100) is (101, 101)-(115, 115).
TEST_F(WindoidTest, ClickOnTheCloseBoxHidesUntilShownAgain) {
  // The whole click happens at 10 ms, the player loses the focus at 20 and regains it at 30. The
  // long last wait keeps the script from ending during the test.
  start(
      "wait 10\ndown 108 108\nmove 110 110\nup 110 110\n"
      "wait 10\nfocus out\nwait 10\nfocus in\nwait 1000\n");
  make_main();
  tool_ = make_tool("Tool", 100, 100, 120, 60, 0, main_);
  // Stops at about 15 ms, after the click but before the focus goes, so the hiding seen here is
  // the click's own.
  run_for(15);
  EXPECT_FALSE(win::IsWindowVisible(tool_));
  EXPECT_TRUE(win::IsWindow(tool_)) << "closing hides";
  EXPECT_EQ(win::GetProp(tool_, "Hidden"), 1u);
  EXPECT_EQ(win::GetCapture(), 0u);
  run_for(30);  // the player went and came back: a closed windoid stays hidden
  EXPECT_FALSE(win::IsWindowVisible(tool_));
  win::ShowWindow(tool_, win::SW_SHOWNA);
  EXPECT_EQ(win::GetProp(tool_, "Hidden"), 0u);
}

TEST_F(WindoidTest, OnlyAReleaseOverTheCloseBoxCloses) {
  struct Case {
    // The right and bottom edges of the box are exclusive: a release at x = 114 is still inside
    // and closes, while 115 lies on the outline and does not. What counts is where the button went
    // down and where it came up, not the path between.
    const char* what;
    const char* script;
    bool closes;
  } const cases[] = {
      {"left and released outside", "wait 10\ndown 108 108\nmove 150 108\nup 150 108\nwait 1000\n",
       false},
      {"left and came back",
       "wait 10\ndown 108 108\nmove 150 108\nmove 114 114\nup 114 114\n"
       "wait 1000\n",
       true},
      {"released on its outline", "wait 10\ndown 108 108\nup 115 108\nwait 1000\n", false},
      {"pressed on the caption", "wait 10\ndown 120 108\nup 108 108\nwait 1000\n", false},
      // Slow clicks: the button is seen up before its release is peeked.
      {"a slow click", "wait 10\ndown 108 108\nwait 30\nup 108 108\nwait 1000\n", true},
      {"slow, moved inside",
       "wait 10\ndown 108 108\nwait 30\nmove 110 110\nwait 30\nup 110 110\nwait 1000\n", true},
      {"slow, released outside",
       "wait 10\ndown 108 108\nwait 30\nmove 150 108\nwait 30\nup 150 108\nwait 1000\n", false},
      {"slow, left and came back",
       "wait 10\ndown 108 108\nwait 30\nmove 150 108\nwait 30\nmove 114 114\nwait 30\n"
       "up 114 114\nwait 1000\n",
       true},
      {"slow, released on its outline", "wait 10\ndown 108 108\nwait 30\nup 115 108\nwait 1000\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(c.script);
    make_main();
    tool_ = make_tool("Tool", 100, 100, 120, 60, 0, main_);
    // The longest script releases at 10 + 30 + 30 + 30 = 100 ms, beyond the 50 given here. The
    // press is tracked in a loop of its own that runs until the release, so that click still
    // completes.
    run_for(50);
    EXPECT_EQ(win::IsWindowVisible(tool_), !c.closes);
    EXPECT_EQ(win::GetProp(tool_, "Hidden"), c.closes ? 1u : 0u);
    // However the tracking ended, the capture must have been given back.
    EXPECT_EQ(win::GetCapture(), 0u);
    // Each case needs a host with its own script. The handles are cleared so that a later
    // TearDown() cannot take them for windows of the next host.
    TearDown();
    tool_ = main_ = 0;
  }
}

// A windoid that stays when the player goes: its WM_ACTIVATEAPP, sent while
// the close box is tracked, keeps the box's pixels and may end the tracking.
enum class WhenAway { stay, cancel_mode, capture_taken };
// Shared between the test and staying_proc: the test sets what to do and who takes the capture,
// and the procedure writes the pixels it saw to box.
struct Away {
  WhenAway what = WhenAway::stay;
  HWND other = 0;   // takes the capture
  std::string box;  // the box's middle row and column, one letter a pixel
} away;

// The screen is 32-bit, rows from the top without padding, so (101, 108) on a 640-pixel row starts
// at byte (108 * 640 + 101) * 4 = 276884. The mask drops the unused top byte. The coordinates must
// lie on the screen; they are not checked.
uint32_t screen_pixel(const win::UserTestHost& host, int x, int y) {
  uint32_t v = 0;
  std::memcpy(&v, &host.screen.pixels[(static_cast<size_t>(y) * host.screen.width + x) * 4], 4);
  return v & 0xFFFFFF;
}

// Only greys are named, so the order of the colour bytes does not matter. Another colour becomes
// '?' and shows up in the failed comparison.
char letter(uint32_t rgb) {
  switch (rgb) {
    case 0xFFFFFF:
      return 'W';
    case 0x000000:
      return 'K';
    case 0x808080:
      return 'G';
    case 0xC0C0C0:
      return 'F';
    default:
      return '?';
  }
}

// A window procedure gets no pointer to the fixture, so the test leaves its host here after each
// start().
win::UserTestHost* away_host = nullptr;

// Answers the deactivation itself, so windoid_proc never gets to hide the window and the tracking
// goes on with the player away. Activation and other messages pass through unchanged.
win::LRESULT staying_proc(HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (message != win::WM_ACTIVATEAPP || wp) return windoid_proc(hwnd, message, wp, lp);
  // The close box of a windoid at (100, 100): row 108 and column 108.
  away.box.clear();
  // Fourteen pixels along the row, a separator, then fourteen down the column: the 29 characters
  // that the expected strings hold.
  for (int x = 101; x < 115; ++x) away.box += letter(screen_pixel(*away_host, x, 108));
  away.box += '|';
  for (int y = 101; y < 115; ++y) away.box += letter(screen_pixel(*away_host, 108, y));
  // Posted, so it waits in the queue until this handler has returned and the tracking goes on.
  // SetCapture below acts at once, while the tracking is still waiting.
  if (away.what == WhenAway::cancel_mode) win::PostMessage(hwnd, win::WM_CANCELMODE, 0, 0);
  if (away.what == WhenAway::capture_taken) win::SetCapture(away.other);
  return 0;
}

// The box is read when the focus goes: at 20 ms while pressed, at 30 ms in the case that first
// moves outside. In the column, the raised bar has its black outline at rows 106 and 108, and the
// pressed one at 107 and 109. Row 108 therefore runs along the outline when raised (KKKKKKK) but
// through the white inside when pressed (KWWWWWK).
TEST_F(WindoidTest, ThePressedBoxFollowsTheCursorAndACancelledTrackingIsNoClick) {
  struct Case {
    const char* what;
    const char* script;
    WhenAway when_away;
    const char* box;
    bool closes;
  } const cases[] = {
      // Pressed: the edges swapped, the bar and its shadow a pixel lower and to the right.
      {"pressed", "wait 10\ndown 108 108\nwait 10\nfocus out\nwait 10\nup 108 108\nwait 1000\n",
       WhenAway::stay, "GFFFKWWWWWKGFW|GFFFFFKWKGFFFW", true},
      {"raised while outside",
       "wait 10\ndown 108 108\nwait 10\nmove 150 108\nwait 10\nfocus out\nwait 10\n"
       "move 108 108\nwait 10\nup 108 108\nwait 1000\n",
       WhenAway::stay, "WFFKKKKKKKGFFG|WFFFFKWKGFFFFG", true},
      {"WM_CANCELMODE",
       "wait 10\ndown 108 108\nwait 10\nfocus out\nwait 10\nup 108 108\nwait 1000\n",
       WhenAway::cancel_mode, "GFFFKWWWWWKGFW|GFFFFFKWKGFFFW", false},
      {"capture taken",
       "wait 10\ndown 108 108\nwait 10\nfocus out\nwait 10\nup 108 108\nwait 1000\n",
       WhenAway::capture_taken, "GFFFKWWWWWKGFW|GFFFFFKWKGFFFW", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start(c.script);
    away_host = host_.get();
    // Registered again in each round, as start() does with its own classes, because each round has
    // a new host.
    win::WNDCLASS staying{};
    staying.lpfnWndProc = staying_proc;
    staying.hbrBackground = win::COLOR_WINDOW + 1;
    staying.lpszClassName = "WindoidTestStaying";
    ASSERT_NE(win::RegisterClass(&staying), 0);
    make_main();
    // Filled after make_main(), since main_ is the window that takes the capture, and before the
    // windoid exists, since its procedure reads this.
    away = {.what = c.when_away, .other = main_, .box = {}};
    tool_ = win::CreateWindow("WindoidTestStaying", "Tool", win::WS_POPUP | win::WS_VISIBLE, 100,
                              100, 120, 60, main_, 0, 0, nullptr);
    ASSERT_NE(tool_, 0u);
    run_for(60);
    EXPECT_EQ(away.box, c.box);
    EXPECT_EQ(win::IsWindowVisible(tool_), !c.closes);
    EXPECT_EQ(win::GetProp(tool_, "Hidden"), c.closes ? 1u : 0u);
    if (win::IsWindowVisible(tool_)) {
      // (101, 108) is the box's left edge: white when raised, grey while pressed. A cancelled
      // tracking must have drawn it raised again.
      EXPECT_EQ(letter(screen_pixel(*host_, 101, 108)), 'W') << "raised again";
    }
    // In the case where the capture was taken, main_ still holds it at this point.
    if (win::GetCapture()) win::ReleaseCapture();
    TearDown();
    tool_ = main_ = 0;
  }
}

// A new title is drawn at once, as a windoid made with it draws its caption.
TEST_F(WindoidTest, ANewTitleRepaintsTheFrame) {
  start("wait 1000\n");
  tool_ = make_tool("Tool", 100, 100, 120, 60);
  // The reference: same size and row, 200 pixels to the right, created with the title the other
  // window will be given.
  HWND fresh = make_tool("Glossary", 300, 100, 120, 60);
  run_for(5);
  win::HDC screen = win::GetDC(0);
  const win::RECT caption{.left = 100, .top = 100, .right = 220, .bottom = 100 + kCaption};
  // Wipes the caption of tool_ only, so pixels left from its first painting cannot pass for a
  // repaint.
  win::FillRect(screen, &caption, win::COLOR_APPWORKSPACE + 1);
  win::ReleaseDC(0, screen);
  // No messages are dispatched between this call and the comparison, so the drawing has to happen
  // within it. All 120 x 16 = 1920 caption pixels must match.
  win::SetWindowText(tool_, "Glossary");
  int differing = 0;
  for (int y = 100; y < 100 + kCaption; ++y)
    for (int x = 0; x < 120; ++x)
      differing += screen_pixel(*host_, 100 + x, y) != screen_pixel(*host_, 300 + x, y);
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(letter(screen_pixel(*host_, 101, 101)), 'W') << "the close box too";
  win::DestroyWindow(fresh);
}

TEST_F(WindoidTest, TheButtonHeldPastTheScriptsEndEndsTheTracking) {
  // No release and no closing wait: the script runs out right after the press, and the tracking
  // has to end without a button-up.
  start("wait 10\ndown 108 108\n");
  make_main();
  tool_ = make_tool("Tool", 100, 100, 120, 60, 0, main_);
  run_for(20);
  EXPECT_TRUE(win::IsWindow(tool_));
  EXPECT_EQ(win::GetCapture(), 0u);
  EXPECT_EQ(win::GetProp(tool_, "Hidden"), 0u) << "no click";
}

TEST_F(WindoidTest, TheWindoidsHideWithThePlayerAndComeBackUnlessHidden) {
  start("wait 10\nfocus out\nwait 10\nfocus in\nwait 1000\n");
  make_main();
  HWND shown = make_tool("Shown", 100, 100, 120, 60, 0, main_);
  HWND kept = make_tool("Kept hidden", 300, 100, 120, 60, 0, main_);
  // Marked but still on screen, so both windoids are visible when the focus goes and both are
  // hidden then. Only the unmarked one may return.
  win::SetProp(kept, "Hidden", 1);
  win::SetActiveWindow(main_);
  // Cleared after the activation above, so that only the focus change is counted.
  main_log = {};
  run_for(15);
  EXPECT_FALSE(win::IsWindowVisible(shown));
  EXPECT_FALSE(win::IsWindowVisible(kept));
  EXPECT_EQ(main_log.deactivations, 3) << "the player's and one for each hidden windoid";
  // Reaches about 25 ms, past the return of the focus at 20.
  run_for(10);
  EXPECT_TRUE(win::IsWindowVisible(shown));
  EXPECT_FALSE(win::IsWindowVisible(kept));
  EXPECT_EQ(win::GetActiveWindow(), main_) << "shown without activation";
  win::DestroyWindow(shown);
  win::DestroyWindow(kept);
}

TEST_F(WindoidTest, AnIconicOwnerKeepsItsWindoidsHidden) {
  start("wait 10\nfocus out\nwait 10\nfocus in\nwait 1000\n");
  make_main();
  tool_ = make_tool("Tool", 100, 100, 120, 60, 0, main_);
  run_for(15);
  // Minimized at about 15 ms, while the player is away and the windoid already hidden. When the
  // focus returns at 20 ms, the windoid must not be shown for an iconic owner.
  win::ShowWindow(main_, win::SW_SHOWMINNOACTIVE);
  run_for(10);
  EXPECT_FALSE(win::IsWindowVisible(tool_));
}

TEST_F(WindoidTest, TheMainCaptionStaysActiveWhenAWindoidIsActivated) {
  start();
  make_main();
  // Uses the main window's class but is no windoid, so activating it must let the main caption go
  // inactive. It shares main_proc, so its own deactivations would be counted as well.
  HWND other = win::CreateWindow("WindoidTestMain", "Other", win::WS_POPUP | win::WS_VISIBLE, 0, 0,
                                 10, 10, 0, 0, 0, nullptr);
  win::SetActiveWindow(main_);
  main_log = {};
  tool_ = make_tool("Tool", 100, 100, 120, 60, 0, main_);
  win::SetActiveWindow(tool_);
  // One deactivation covers both the creation of the windoid and the explicit activation, and the
  // module answers it.
  EXPECT_EQ(main_log.deactivations, 1);
  EXPECT_EQ(main_log.answered_by_windoid, 1);
  win::SetActiveWindow(main_);
  main_log = {};
  // The same message, but the window gaining activation is no windoid: the module declines and
  // DefWindowProc answers.
  win::SetActiveWindow(other);
  EXPECT_EQ(main_log.deactivations, 1);
  EXPECT_EQ(main_log.answered_by_windoid, 0);
  win::DestroyWindow(other);
}

TEST_F(WindoidTest, ALongTitleLosesWholeCharactersForItsEllipsis) {
  start();
  win::HDC dc = win::GetDC(0);
  FontHandle saved;
  fontstk_select(&saved, dc, 8);
  // The low word of the extent is the width in pixels. It is measured in this DC, so font 8 must
  // be selected first for the limits to match what windoid_fit_title measures.
  auto width = [dc](const char* t) {
    return static_cast<int16_t>(win::LOWORD(win::GetTextExtent(dc, t, std::strlen(t))));
  };
  char text[80];
  std::strcpy(text, "Recent pages");
  EXPECT_EQ(windoid_fit_title(dc, text, width("Recent pages")), 12);
  EXPECT_STREQ(text, "Recent pages") << "a title that fits stays";
  // The title is shortened in place and the new length returned: 6 letters and 3 dots make 9. One
  // pixel less, further down, costs the whole "t" and gives 5 + 3 = 8.
  EXPECT_EQ(windoid_fit_title(dc, text, width("Recent...")), 9);
  EXPECT_STREQ(text, "Recent...");
  std::strcpy(text, "Recent pages");
  EXPECT_EQ(windoid_fit_title(dc, text, static_cast<int16_t>(width("Recent...") - 1)), 8);
  EXPECT_STREQ(text, "Recen...");
  std::strcpy(text, "Recent pages");
  EXPECT_EQ(windoid_fit_title(dc, text, 1), 3);
  EXPECT_STREQ(text, "...") << "nothing left but the ellipsis";
  // At most 64 bytes are drawn.
  std::string long_title(70, 'i');
  std::strcpy(text, long_title.c_str());
  // 2000 pixels are more than enough, so it is the byte limit that cuts the 70 letters to 64.
  EXPECT_EQ(windoid_fit_title(dc, text, 2000), 64);

  // Double-byte characters go whole.
  win::host_config().charset = win::SHIFTJIS_CHARSET;
  strl_init(0, 7);
  // Eight double-byte characters: room for three and a half with the ellipsis keeps three.
  const char* kana = "\x83\x41\x83\x43\x83\x45\x83\x47\x83\x49\x83\x4A\x83\x4C\x83\x4E";
  // Seven bytes are three characters and the first half of a fourth. Cutting by bytes would keep
  // that half and return 7 + 3 = 10; whole characters give 6 + 3 = 9.
  std::string three_and_a_half = std::string(kana, 7) + "...";
  std::strcpy(text, kana);
  EXPECT_EQ(windoid_fit_title(dc, text, width(three_and_a_half.c_str())), 9);
  EXPECT_EQ(std::string(text), std::string(kana, 6) + "...");
  win::host_config().charset = 0;
  strl_init(0, 7);
  // The DC gets its earlier font back before it is released.
  font_select(nullptr, dc, &saved);
  win::ReleaseDC(0, dc);
}

TEST_F(WindoidTest, FramesOfAnActiveAndAnInactiveWindoid) {
  start("wait 1000\n");  // the script's end would close the active window
  win::HDC screen = win::GetDC(0);
  const win::RECT all{.left = 0, .top = 0, .right = 200, .bottom = 130};
  // There is no main window behind the frames here, so the area is painted to give the screenshot
  // a known background.
  win::FillRect(screen, &all, win::COLOR_APPWORKSPACE + 1);
  win::ReleaseDC(0, screen);
  const char* title = "Word search in every page of the piece";
  HWND active = make_tool(title, 10, 10, 150, 40);
  HWND inactive = make_tool(title, 10, 60, 180, 60, win::WS_THICKFRAME);
  win::LRESULT result = 0;
  // Sent directly to make one windoid inactive without activating another window. The answer 1
  // accepts the change, and the "Active" property goes to 0, which the painting then reflects.
  ASSERT_EQ(windoid_nc_message(inactive, win::WM_NCACTIVATE, 0, 0, &result), 1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(win::GetProp(inactive, "Active"), 0u);
  run_for(5);
  const std::string ref = std::string(PGN_DISPLAY_GOLDEN) + "/windoid_frames.png";
  // The windoids end at x = 190 and y = 120, so the 200 x 130 area holds both frames and a margin
  // of background that shows any drawing outside them.
  auto c = pgn_test::compare_screenshot(host_->screen, 0, 0, 200, 130, ref, PGN_DISPLAY_OUT);
  EXPECT_TRUE(c.ok()) << c.message;
  win::DestroyWindow(active);
  win::DestroyWindow(inactive);
}

}  // namespace
