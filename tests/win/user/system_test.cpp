// Metrics, colours, cursors and beeps, and the layer on the headless backend.
#include "support.h"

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
  EXPECT_EQ(SetCursor(arrow), 0u);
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

}  // namespace
}  // namespace usertest
