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

}  // namespace
}  // namespace usertest
