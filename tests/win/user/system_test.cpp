// Metrics, colours, cursors and beeps, and the layer on the headless backend.
#include <array>
#include <cstring>

#include "support.h"
#include "win/kernel/config.h"

namespace usertest {
namespace {

class System : public UserTest {};

TEST_F(System, DefaultColoursAreTheWindows31Scheme) {
  struct Case {
    int index;
    COLORREF color;
  } const cases[] = {
      {COLOR_BACKGROUND, RGB(192, 192, 192)},      {COLOR_ACTIVECAPTION, RGB(0, 0, 128)},
      {COLOR_INACTIVECAPTION, RGB(255, 255, 255)}, {COLOR_WINDOWFRAME, RGB(0, 0, 0)},
      {COLOR_APPWORKSPACE, RGB(255, 251, 240)},    {COLOR_BTNSHADOW, RGB(128, 128, 128)},
      {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)},    {COLOR_INFOTEXT, RGB(0, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(GetSysColor(c.index), c.color) << c.index;
  EXPECT_EQ(GetSysColor(COLOR_COUNT), 0u);
  EXPECT_EQ(GetSysColor(-1), 0u);
  // The static colours are in the palette of an 8-bit screen.
  EXPECT_EQ(host->screen.palette[4], 0x000080u);
  EXPECT_EQ(host->screen.palette[246], 0xFFFBF0u);
  EXPECT_EQ(host->screen.palette[255], 0xFFFFFFu);
}

TEST_F(System, CursorsAndBeepsAreRecorded) {
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  HCURSOR wait = LoadCursor(0, IDC_WAIT);
  EXPECT_NE(arrow, 0u);
  EXPECT_NE(arrow, wait);
  EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(1)), 0u);
  EXPECT_NE(LoadIcon(0, IDI_HAND), 0u);
  EXPECT_EQ(GetCursor(), arrow);  // shown from the start
  EXPECT_EQ(SetCursor(wait), arrow);
  EXPECT_EQ(GetCursor(), wait);
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  RECT clip{1, 2, 3, 4};
  ClipCursor(&clip);
  EXPECT_TRUE(user_cursor_state().clipped);
  EXPECT_EQ(user_cursor_state().clip.bottom, 4);
  ClipCursor(nullptr);
  EXPECT_FALSE(user_cursor_state().clipped);
  MessageBeep(static_cast<UINT>(-1));
  MessageBeep(MB_ICONEXCLAMATION);
  EXPECT_EQ(user_beep_log(), (std::vector<UINT>{0xFFFFFFFFu, MB_ICONEXCLAMATION}));
  EXPECT_EQ(GetDoubleClickTime(), 500u);
}

// A 16 x 2 cursor: each plane is 2 rows of 2 bytes.
constexpr uint8_t kAnd[4] = {0xFF, 0x00, 0x0F, 0xF0};
constexpr uint8_t kXor[4] = {0x00, 0xFF, 0x3C, 0x81};

TEST_F(System, CreateCursorKeepsCopiesOfItsPlanesAndRefusesWhatDoesNotFit) {
  struct Case {
    int hot_x, hot_y, width, height;
    bool made;
  } const cases[] = {
      {0, 0, 8, 1, true},   {31, 31, 32, 32, true}, {3, 1, 16, 2, true},
      {0, 0, 12, 2, false},  // width not a multiple of 8
      {0, 0, 0, 2, false},  {0, 0, 8, 0, false},    {0, 0, 40, 2, false},
      {0, 0, 8, 33, false}, {0, 0, -8, 2, false},   {8, 0, 8, 2, false},
      {0, 2, 8, 2, false},  {-1, 0, 8, 2, false},
  };
  std::vector<uint8_t> planes(32 * 32 / 8, 0x5A);
  for (const Case& c : cases) {
    HCURSOR h = CreateCursor(0, c.hot_x, c.hot_y, c.width, c.height, planes.data(), planes.data());
    EXPECT_EQ(h != 0, c.made) << c.width << "x" << c.height << " hot " << c.hot_x << "," << c.hot_y;
  }
  EXPECT_EQ(CreateCursor(0, 0, 0, 8, 2, nullptr, kXor), 0u);
  EXPECT_EQ(CreateCursor(0, 0, 0, 8, 2, kAnd, nullptr), 0u);

  std::vector<uint8_t> and_plane(kAnd, kAnd + 4), xor_plane(kXor, kXor + 4);
  HCURSOR h = CreateCursor(0, 3, 1, 16, 2, and_plane.data(), xor_plane.data());
  ASSERT_NE(h, 0u);
  and_plane.assign(4, 0);  // the caller's planes may go
  xor_plane.assign(4, 0);
  EXPECT_EQ(SetCursor(h), LoadCursor(0, IDC_ARROW));
  const host::CursorImage* shown = user_cursor_shown();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->system_id, 0);
  EXPECT_EQ(shown->hot_x, 3);
  EXPECT_EQ(shown->hot_y, 1);
  EXPECT_EQ(shown->width, 16);
  EXPECT_EQ(shown->height, 2);
  EXPECT_EQ(shown->and_plane, std::vector<uint8_t>(kAnd, kAnd + 4));
  EXPECT_EQ(shown->xor_plane, std::vector<uint8_t>(kXor, kXor + 4));
  ASSERT_EQ(fake->cursors.size(), 1u);
  ASSERT_TRUE(fake->cursors[0]);
  EXPECT_EQ(fake->cursors[0]->xor_plane, std::vector<uint8_t>(kXor, kXor + 4));
}

TEST_F(System, SetCursorShowsBuiltInAndMadeCursorsAndHidesForNone) {
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  HCURSOR made = CreateCursor(0, 0, 0, 16, 2, kAnd, kXor);
  HCURSOR other = CreateCursor(0, 0, 0, 8, 1, kAnd, kXor);
  ASSERT_NE(made, 0u);
  EXPECT_NE(made, other);
  EXPECT_NE(made, arrow);
  // A class keeps its cursor in a word: made handles fit there.
  EXPECT_LE(made, 0xFFFFu);
  // The arrow is shown from the start, as the host shows it.
  EXPECT_EQ(GetCursor(), arrow);
  ASSERT_NE(user_cursor_shown(), nullptr);
  EXPECT_EQ(user_cursor_shown()->system_id, IDC_ARROW_ID);
  EXPECT_TRUE(user_cursor_shown()->and_plane.empty());
  EXPECT_EQ(SetCursor(0), arrow);
  EXPECT_EQ(SetCursor(arrow), 0u);
  EXPECT_EQ(SetCursor(arrow), arrow);  // the same cursor again is not shown again
  EXPECT_EQ(SetCursor(made), arrow);
  EXPECT_EQ(user_cursor_shown()->width, 16);
  EXPECT_EQ(SetCursor(0x1234), 0u);  // no cursor: nothing changes
  EXPECT_EQ(GetCursor(), made);
  EXPECT_EQ(SetCursor(0), made);
  EXPECT_EQ(user_cursor_shown(), nullptr);
  EXPECT_EQ(GetCursor(), 0u);
  // What the backend was given, in order: none, the arrow, the made one, none.
  ASSERT_EQ(fake->cursors.size(), 4u);
  EXPECT_FALSE(fake->cursors[0]);
  ASSERT_TRUE(fake->cursors[1] && fake->cursors[2]);
  EXPECT_EQ(fake->cursors[1]->system_id, IDC_ARROW_ID);
  EXPECT_EQ(fake->cursors[2]->and_plane, std::vector<uint8_t>(kAnd, kAnd + 4));
  EXPECT_FALSE(fake->cursors[3]);
}

TEST_F(System, DestroyCursorRefusesTheBuiltInCursorsAndFreesTheShownOne) {
  HCURSOR arrow = LoadCursor(0, IDC_ARROW);
  HCURSOR a = CreateCursor(0, 0, 0, 8, 1, kAnd, kXor);
  HCURSOR b = CreateCursor(0, 0, 0, 8, 1, kAnd, kXor);
  SetCursor(b);
  struct Case {
    HCURSOR cursor;
    BOOL done;
  } const cases[] = {
      {arrow, FALSE},                                          // built in
      {0, FALSE},     {0x1234, FALSE}, {a, TRUE}, {a, FALSE},  // already gone
  };
  for (const Case& c : cases) EXPECT_EQ(DestroyCursor(c.cursor), c.done) << c.cursor;
  EXPECT_EQ(SetCursor(a), 0u);  // gone: not shown
  EXPECT_EQ(GetCursor(), b);
  // A program closing its cursors frees the shown one too; its look stays
  // until the next cursor is set.
  EXPECT_TRUE(DestroyCursor(b));
  EXPECT_EQ(GetCursor(), b);
  ASSERT_NE(user_cursor_shown(), nullptr);
  // A freed handle is taken again by the next cursor made, and setting it
  // shows the new look although the handle is the one set.
  const uint8_t other[1] = {0x0F};
  EXPECT_EQ(CreateCursor(0, 0, 0, 8, 1, other, kXor), a);
  EXPECT_EQ(CreateCursor(0, 0, 0, 8, 1, other, kXor), b);
  EXPECT_EQ(SetCursor(b), b);
  EXPECT_EQ(user_cursor_shown()->and_plane, std::vector<uint8_t>(other, other + 1));
}

TEST(UserTestHost, TheEndOfAHeadlessScriptClosesTheActiveWindow) {
  UserTestHost host("");
  ASSERT_TRUE(host.ok());
  WNDCLASS wc;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_DESTROY) PostQuitMessage(5);
    return DefWindowProc(h, m, wp, lp);
  };
  wc.lpszClassName = "Main";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND h =
      CreateWindow("Main", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, 0, 0, 0, nullptr);
  MSG msg;
  int seen = 0;
  while (GetMessage(&msg, 0, 0, 0) && ++seen < 100) DispatchMessage(&msg);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 5);
  EXPECT_FALSE(IsWindow(h));
  UserTestHost bad("frobnicate\n");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error.line, 1);
}

TEST(UserTestHost, AProgramThatIgnoresTheCloseIsEndedTenSecondsLater) {
  UserTestHost host("wait 100\nclose");
  ASSERT_TRUE(host.ok());
  static std::vector<std::pair<UINT, WPARAM>> seen;
  seen.clear();
  WNDCLASS wc;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_CLOSE || m == WM_QUERYENDSESSION || m == WM_ENDSESSION || m == WM_TIMER)
      seen.emplace_back(m, wp);
    if (m == WM_CLOSE) return 0;  // stays open
    return DefWindowProc(h, m, wp, lp);
  };
  wc.lpszClassName = "Stubborn";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND h = CreateWindow("Stubborn", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, 0, 0, 0,
                        nullptr);
  SetTimer(h, 1, 60000, nullptr);  // a watchdog: the end must come first
  DWORD start = GetTickCount();
  MSG msg;
  int n = 0;
  while (GetMessage(&msg, 0, 0, 0) && ++n < 100) DispatchMessage(&msg);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 0);
  EXPECT_EQ(GetTickCount() - start, 10100u) << "the clock went straight to the end";
  EXPECT_EQ(seen,
            (std::vector<std::pair<UINT, WPARAM>>{
                {WM_CLOSE, 0}, {WM_CLOSE, 0}, {WM_QUERYENDSESSION, 0}, {WM_ENDSESSION, TRUE}}));
  EXPECT_TRUE(IsWindow(h));
}

// Window and DC calls of a layer never attached; each failed check sets its
// bit of the answer.
int calls_before_attach() {
  int failed = 0;
  auto check = [&](bool ok, int bit) { failed |= ok ? 0 : 1 << bit; };
  check(CreateWindow("Nowhere", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr) == 0, 0);
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "Early";
  check(RegisterClass(&wc) != 0, 1);
  HWND h = CreateWindow("Early", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 0, nullptr);
  check(h != 0 && IsWindow(h), 2);
  DestroyWindow(h);
  check(UnregisterClass("Early", 0) == TRUE, 3);  // no window of the class is left
  HDC dc = GetDC(0);
  check(dc != 0 && ReleaseDC(0, dc) == 1, 4);
  check(ReleaseDC(0, dc) == 0, 5);
  return failed;
}

// In a process of its own, where nothing has attached the layer yet.
TEST(UserBeforeAttach, WindowAndDcTablesAreValidFromTheStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(calls_before_attach()), ::testing::ExitedWithCode(0), "");
}

// The non-client metrics exist only on a host with the new look.
class NonClientMetrics : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    saved_major_ = win::host_config().win_major;
    saved_minor_ = win::host_config().win_minor;
    saved_nt_ = win::host_config().winnt;
    win::host_config().win_major = 4;
    win::host_config().win_minor = 0;
    win::host_config().winnt = false;
  }
  void TearDown() override {
    win::host_config().win_major = saved_major_;
    win::host_config().win_minor = saved_minor_;
    win::host_config().winnt = saved_nt_;
    UserTest::TearDown();
  }
  static NONCLIENTMETRICS get() {
    NONCLIENTMETRICS n;
    EXPECT_EQ(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof n, &n, 0), TRUE);
    return n;
  }

 private:
  uint8_t saved_major_ = 3, saved_minor_ = 10;
  bool saved_nt_ = false;
};

// The same hosts as the new look: 3.95 and above, NT from 4.
TEST_F(NonClientMetrics, TheHostsOfTheNewLookHaveThem) {
  struct Case {
    uint8_t major, minor;
    bool nt;
    BOOL answer;
  };
  for (const Case c :
       {Case{3, 10, false, FALSE}, Case{3, 11, false, FALSE}, Case{3, 95, false, TRUE},
        Case{4, 0, false, TRUE}, Case{3, 51, true, FALSE}, Case{4, 0, true, TRUE}}) {
    win::host_config().win_major = c.major;
    win::host_config().win_minor = c.minor;
    win::host_config().winnt = c.nt;
    NONCLIENTMETRICS n;
    n.cbSize = sizeof n;
    EXPECT_EQ(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof n, &n, 0), c.answer)
        << int{c.major} << "." << int{c.minor} << (c.nt ? " NT" : "");
  }
}

TEST_F(NonClientMetrics, RefusedOnTheWindows310Screen) {
  win::host_config().win_major = 3;
  NONCLIENTMETRICS n;
  EXPECT_EQ(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof n, &n, 0), FALSE);
  EXPECT_EQ(n.iCaptionHeight, 0);
  n.iBorderWidth = 2, n.iCaptionHeight = 24, n.iMenuHeight = 20;
  EXPECT_EQ(SystemParametersInfo(SPI_SETNONCLIENTMETRICS, sizeof n, &n, 0), FALSE);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 20);
}

TEST_F(NonClientMetrics, GetAnswersTheTableAndBadRequestsAreRefused) {
  NONCLIENTMETRICS n = get();
  EXPECT_EQ(n.cbSize, 340u);
  EXPECT_EQ(n.iBorderWidth, 1);
  EXPECT_EQ(n.iCaptionHeight, 19) << "SM_CYCAPTION less the frame's line above";
  EXPECT_EQ(n.iCaptionWidth, 18);
  EXPECT_EQ(n.iMenuHeight, 18);
  EXPECT_EQ(n.iScrollWidth, 17);
  EXPECT_EQ(n.iSmCaptionHeight, 13);

  struct Case {
    const char* what;
    UINT action, ui_param, cb_size;
    int32_t border, caption, menu;
  } const cases[] = {
      {"ui_param short", SPI_SETNONCLIENTMETRICS, 339, 340, 2, 24, 20},
      {"ui_param 0", SPI_GETNONCLIENTMETRICS, 0, 340, 1, 20, 18},
      {"cbSize long", SPI_SETNONCLIENTMETRICS, 340, 341, 2, 24, 20},
      {"cbSize 0", SPI_GETNONCLIENTMETRICS, 340, 0, 1, 20, 18},
      {"other action", 16, 340, 340, 2, 24, 20},
      {"border 0", SPI_SETNONCLIENTMETRICS, 340, 340, 0, 24, 20},
      {"caption no taller than border", SPI_SETNONCLIENTMETRICS, 340, 340, 3, 3, 20},
      {"caption bar lower than its text", SPI_SETNONCLIENTMETRICS, 340, 340, 1, 16, 18},
      {"menu bar lower than its text", SPI_SETNONCLIENTMETRICS, 340, 340, 1, 19, 15},
      {"menu 0", SPI_SETNONCLIENTMETRICS, 340, 340, 2, 24, 0},
      {"menu negative", SPI_SETNONCLIENTMETRICS, 340, 340, 2, 24, -5},
  };
  for (const Case& c : cases) {
    NONCLIENTMETRICS bad = get();
    bad.cbSize = c.cb_size;
    bad.iBorderWidth = c.border, bad.iCaptionHeight = c.caption, bad.iMenuHeight = c.menu;
    EXPECT_EQ(SystemParametersInfo(c.action, c.ui_param, &bad, 0), FALSE) << c.what;
  }
  EXPECT_EQ(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, 340, nullptr, 0), FALSE);
  // Nothing refused reached the table.
  EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 20);
  EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 18);
}

TEST_F(NonClientMetrics, SetChangesTheTableTheFrameAndGetSystemMetricsRead) {
  NONCLIENTMETRICS n = get();
  n.iBorderWidth = 2, n.iCaptionHeight = 22, n.iMenuHeight = 20;
  std::strcpy(n.lfMenuFont.lfFaceName, "Arial");
  n.lfMenuFont.lfHeight = -12;
  ASSERT_EQ(SystemParametersInfo(SPI_SETNONCLIENTMETRICS, sizeof n, &n, 0), TRUE);
  NONCLIENTMETRICS back = get();
  EXPECT_EQ(back.iBorderWidth, 2);
  EXPECT_EQ(back.iCaptionHeight, 22);
  EXPECT_EQ(back.iMenuHeight, 20);
  EXPECT_STREQ(back.lfMenuFont.lfFaceName, "Arial");
  EXPECT_EQ(back.lfMenuFont.lfHeight, -12);
  EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CYBORDER), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 24);
  EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 20);
  EXPECT_EQ(GetSystemMetrics(SM_CXFRAME), 4);  // not among the non-client metrics

  // A thin frame of 2 and caption rows 2-23.
  HWND thin = CreateWindow("Plain", "", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 0, 0, 100, 50, 0,
                           0, 0, nullptr);
  RECT client;
  GetClientRect(thin, &client);
  EXPECT_EQ(client.right, 96);
  EXPECT_EQ(client.bottom, 24);
  // Frame 4, caption rows 4-25, menu bar rows 26-47 (its line below included).
  HWND h = CreateWindow("Plain", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150, 0,
                        CreateMenu(), 0, nullptr);
  struct Case {
    int y;
    LRESULT code;
  } const cases[] = {{25, HTCAPTION}, {26, HTMENU}, {47, HTMENU}, {48, HTCLIENT}};
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(200, static_cast<WORD>(100 + c.y))),
              c.code)
        << c.y;
  }
}

// The window, client and frame of a set: each window's rectangle stays, its
// client area and frame are made again at once and drawn.
TEST_F(NonClientMetrics, SetMakesEveryFrameAgainAndKeepsTheWindowRectangles) {
  HWND top = CreateWindow("Rec", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150, 0,
                          CreateMenu(), 0, nullptr);
  recorder().names[top] = "T";
  HWND child = make("C", WS_CHILD | WS_VISIBLE | WS_CAPTION, 10, 10, 100, 60, top);
  drain();
  recorder().clear();
  NONCLIENTMETRICS n = get();
  n.iBorderWidth = 2, n.iCaptionHeight = 22, n.iMenuHeight = 20;
  ASSERT_EQ(SystemParametersInfo(SPI_SETNONCLIENTMETRICS, sizeof n, &n, 0), TRUE);
  EXPECT_EQ(
      recorder().seen({WM_NCCALCSIZE, WM_SIZE}),
      (std::vector<std::string>{"T:WM_NCCALCSIZE", "T:WM_SIZE", "C:WM_NCCALCSIZE", "C:WM_SIZE"}));
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ((std::array<int, 4>{r.left, r.top, r.right, r.bottom}),
            (std::array<int, 4>{100, 100, 300, 250}));
  // Frame 4, caption 22, menu bar 20 and its line of 2.
  POINT o{};
  ClientToScreen(top, &o);
  GetClientRect(top, &r);
  EXPECT_EQ((std::array<int, 4>{o.x, o.y, r.right, r.bottom}),
            (std::array<int, 4>{104, 148, 192, 98}));
  // The child keeps its place in the client area; a thin frame of 2 and its caption of 22.
  GetWindowRect(child, &r);
  EXPECT_EQ((std::array<int, 2>{r.left, r.top}), (std::array<int, 2>{114, 158}));
  o = {};
  ClientToScreen(child, &o);
  GetClientRect(child, &r);
  EXPECT_EQ((std::array<int, 4>{o.x, o.y, r.right, r.bottom}),
            (std::array<int, 4>{116, 182, 96, 34}));
  // Drawn: the active caption's bar to row 24, its line, and the menu's line of two rows.
  EXPECT_EQ(pixel(200, 124), 4u);
  EXPECT_EQ(pixel(200, 125), 0u);
  EXPECT_EQ(pixel(200, 146), 0u);
  EXPECT_EQ(pixel(200, 147), 0u);
  EXPECT_EQ(pixel(114, 158 + 30), 0u) << "the child's thin frame of two";
  EXPECT_EQ(pixel(115, 158 + 30), 0u);
}

TEST_F(NonClientMetrics, CornerGripsAndTheTrackingMinimumFollowTheTable) {
  EXPECT_EQ(GetSystemMetrics(SM_CXMINTRACK), 100);
  EXPECT_EQ(GetSystemMetrics(SM_CYMINTRACK), 27);
  NONCLIENTMETRICS n = get();
  n.iBorderWidth = 2, n.iCaptionHeight = 22, n.iCaptionWidth = 24;
  ASSERT_EQ(SystemParametersInfo(SPI_SETNONCLIENTMETRICS, sizeof n, &n, 0), TRUE);
  // Five boxes of 24 inside a frame of 4 and lines of 2; a caption of 22 between two frames.
  EXPECT_EQ(GetSystemMetrics(SM_CXMINTRACK), 132);
  EXPECT_EQ(GetSystemMetrics(SM_CYMINTRACK), 30);
  HWND h = CreateWindow("Plain", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150, 0, 0, 0,
                        nullptr);
  struct Case {
    int x, y;
    LRESULT code;
  } const cases[] = {{23, 0, HTTOPLEFT}, {24, 0, HTTOP},     {176, 0, HTTOPRIGHT},
                     {175, 0, HTTOP},    {0, 23, HTTOPLEFT}, {0, 24, HTLEFT}};
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessage(h, WM_NCHITTEST, 0,
                          MAKELPARAM(static_cast<WORD>(100 + c.x), static_cast<WORD>(100 + c.y))),
              c.code)
        << c.x << "," << c.y;
  }
  EXPECT_EQ(pixel(124, 101), 0u) << "the grip's notch";
  EXPECT_EQ(pixel(123, 101), 7u) << "the active border";
  // The default minimum holds when sized below it.
  SetWindowPos(h, 0, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ((std::array<int, 2>{r.right - r.left, r.bottom - r.top}),
            (std::array<int, 2>{132, 30}));
}

// A caption box wider than the caption's bar is tall keeps its glyph in the bar.
TEST_F(NonClientMetrics, CaptionBoxGlyphsSitInTheMiddleOfTheBar) {
  NONCLIENTMETRICS n = get();
  n.iCaptionWidth = 40;
  ASSERT_EQ(SystemParametersInfo(SPI_SETNONCLIENTMETRICS, sizeof n, &n, 0), TRUE);
  CreateWindow("Plain", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 150, 0, 0, 0, nullptr);
  // The maximise box spans columns 256-295 and the bar rows 4-21: the arrow's
  // widest row is row 13, under its middle column 275.
  EXPECT_EQ(pixel(100 + 275, 100 + 13), 0u);
  EXPECT_EQ(pixel(100 + 272, 100 + 13), 0u);
  EXPECT_EQ(pixel(100 + 275, 100 + 14), 7u) << "the box's face below the arrow";
}

// The system box's bar (outline, light inside, shadow below and right) lies
// in the middle of the box however wide it is and however tall the caption.
TEST_F(NonClientMetrics, TheSystemBoxGlyphSitsInTheMiddleOfItsBox) {
  struct Case {
    int32_t width, caption;  // iCaptionWidth, iCaptionHeight
    int left, top;           // the bar's outline, from the box's top left
  } const cases[] = {
      {18, 19, 3, 7},    // the default box of 18 x 18
      {40, 24, 14, 10},  // a box of 40 x 23
      {18, 20, 3, 8},    // the forced caption: a box of 18 x 19
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    NONCLIENTMETRICS n = get();
    n.iCaptionWidth = c.width, n.iCaptionHeight = c.caption;
    ASSERT_EQ(SystemParametersInfo(SPI_SETNONCLIENTMETRICS, sizeof n, &n, 0), TRUE);
    HWND h = CreateWindow("Plain", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 150, 0, 0,
                          0, nullptr);
    const int x = 100 + 4 + c.left, y = 100 + 4 + c.top;  // the box is inside the frame of 4
    EXPECT_EQ((std::array<uint32_t, 4>{pixel(x, y), pixel(x + 11, y), pixel(x, y + 3),
                                       pixel(x + 11, y + 3)}),
              (std::array<uint32_t, 4>{0, 0, 0, 0}))
        << "the outline's corners";
    EXPECT_EQ((std::array<uint32_t, 4>{pixel(x - 1, y), pixel(x, y - 1), pixel(x + 12, y),
                                       pixel(x + 1, y + 4)}),
              (std::array<uint32_t, 4>{7, 7, 7, 248}))
        << "face left, above and right of it, shadow below";
    EXPECT_EQ(pixel(x + 1, y + 1), 255u) << "light inside";
    EXPECT_EQ(pixel(x + 12, y + 1), 248u) << "shadow to the right";
    DestroyWindow(h);
  }
}

// Writing back the values in force makes no frame again.
TEST_F(NonClientMetrics, ASetThatChangesNothingLeavesTheFrames) {
  HWND top = CreateWindow("Rec", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 200, 150, 0,
                          CreateMenu(), 0, nullptr);
  recorder().names[top] = "T";
  drain();
  recorder().clear();
  NONCLIENTMETRICS n = get();
  ASSERT_EQ(SystemParametersInfo(SPI_SETNONCLIENTMETRICS, sizeof n, &n, 0), TRUE);
  EXPECT_EQ(recorder().seen({WM_NCCALCSIZE, WM_NCPAINT}), std::vector<std::string>{});
  n.lfMenuFont.lfWeight = 700;  // a font alone is a change too
  ASSERT_EQ(SystemParametersInfo(SPI_SETNONCLIENTMETRICS, sizeof n, &n, 0), TRUE);
  EXPECT_EQ(recorder().seen({WM_NCCALCSIZE}), std::vector<std::string>{"T:WM_NCCALCSIZE"});
}

bool tall_text(HDC, int, int, const char*, int count, COLORREF, FrameTextSize* size) {
  if (size) *size = {.width = 8 * count, .height = 18, .ascent = 14, .max_char_width = 16};
  return true;
}

// The caption's bar (its rows less the line below) and the menu bar hold the
// text the frame draws in them, as the drawing side measures it.
TEST_F(NonClientMetrics, CaptionAndMenuBarsTooLowForTheirTextAreRefused) {
  struct Case {
    int32_t caption, menu;
    BOOL fits;
  };
  auto check = [this](const Case& c) {
    NONCLIENTMETRICS n = get();
    n.iCaptionHeight = c.caption, n.iMenuHeight = c.menu;
    EXPECT_EQ(SystemParametersInfo(SPI_SETNONCLIENTMETRICS, sizeof n, &n, 0), c.fits)
        << c.caption << " " << c.menu;
  };
  // Without the drawing side: the system font's 16 rows.
  for (const Case& c : {Case{17, 16, TRUE}, Case{16, 16, FALSE}, Case{17, 15, FALSE}}) check(c);
  user_set_frame_text_fn(tall_text);
  for (const Case& c : {Case{19, 18, TRUE}, Case{18, 18, FALSE}, Case{19, 17, FALSE}}) check(c);
  user_set_frame_text_fn(nullptr);
}

TEST_F(NonClientMetrics, EveryMemberComesBackAsSet) {
  NONCLIENTMETRICS n = get();
  n.iScrollWidth = 19, n.iScrollHeight = 15, n.iCaptionWidth = 20, n.iSmCaptionWidth = 15,
  n.iSmCaptionHeight = 11, n.iMenuWidth = 21;
  ASSERT_EQ(SystemParametersInfo(SPI_SETNONCLIENTMETRICS, sizeof n, &n, 0), TRUE);
  NONCLIENTMETRICS back = get();
  EXPECT_EQ(std::memcmp(&back, &n, sizeof n), 0);
  EXPECT_EQ(back.iSmCaptionWidth, 15);
  EXPECT_EQ(back.iMenuWidth, 21);
  struct Case {
    int index, value;
  } const cases[] = {{SM_CXVSCROLL, 19}, {SM_CYVSCROLL, 19}, {SM_CYHSCROLL, 15},
                     {SM_CXHSCROLL, 15}, {SM_CXSIZE, 20},    {SM_CYSIZE, 18}};
  for (const Case& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
}

TEST_F(NonClientMetrics, TheDefaultScrollBarsAreThoseOfTheWindows310Screen) {
  win::host_config().win_major = 3;
  for (int index : {SM_CXVSCROLL, SM_CYVSCROLL, SM_CYHSCROLL, SM_CXHSCROLL})
    EXPECT_EQ(GetSystemMetrics(index), 17) << index;
}

// The forcing of a piece (caption 20, menu 17, border 1) and its restore of
// each value still forced: each member is its own band, so a border the user
// changed meanwhile leaves the restored caption whole.
TEST_F(NonClientMetrics, ForcedMetricsAndTheirRestoreGiveTheFrameOfTheValuesInForce) {
  auto set = [](const NONCLIENTMETRICS& n) {
    NONCLIENTMETRICS copy = n;
    return SystemParametersInfo(SPI_SETNONCLIENTMETRICS, sizeof copy, &copy, 0);
  };
  NONCLIENTMETRICS users = get();
  users.iBorderWidth = 2, users.iCaptionHeight = 24, users.iMenuHeight = 20;
  ASSERT_EQ(set(users), TRUE);
  const NONCLIENTMETRICS saved = get();
  HWND h = CreateWindow("Plain", "", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100, 0,
                        CreateMenu(), 0, nullptr);
  auto client_top = [h] {
    POINT o{};
    ClientToScreen(h, &o);
    return static_cast<int>(o.y);
  };
  EXPECT_EQ(client_top(), 2 + 24 + 20 + 2);

  NONCLIENTMETRICS forced = get();
  forced.iCaptionHeight = 20, forced.iMenuHeight = 17, forced.iBorderWidth = 1;
  ASSERT_EQ(set(forced), TRUE);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 21);
  EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 17);
  EXPECT_EQ(client_top(), 1 + 20 + 17 + 1);

  NONCLIENTMETRICS changed = get();  // the user widens the border meanwhile
  changed.iBorderWidth = 3;
  ASSERT_EQ(set(changed), TRUE);
  EXPECT_EQ(client_top(), 3 + 20 + 17 + 3);

  NONCLIENTMETRICS restored = get();
  if (restored.iCaptionHeight == 20) restored.iCaptionHeight = saved.iCaptionHeight;
  if (restored.iMenuHeight == 17) restored.iMenuHeight = saved.iMenuHeight;
  if (restored.iBorderWidth == 1) restored.iBorderWidth = saved.iBorderWidth;
  ASSERT_EQ(set(restored), TRUE);
  NONCLIENTMETRICS back = get();
  EXPECT_EQ((std::array<int32_t, 3>{back.iBorderWidth, back.iCaptionHeight, back.iMenuHeight}),
            (std::array<int32_t, 3>{3, 24, 20}));
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 27);
  EXPECT_EQ(client_top(), 3 + 24 + 20 + 3) << "the caption as saved";
}

}  // namespace
}  // namespace usertest
