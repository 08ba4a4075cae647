// Painting: update regions, WM_PAINT and erasing, clipping between windows,
// device contexts, uncovered areas, host expose and screenshots.
#include <unistd.h>

#include <cstdio>

#include "support.h"
#include "win/host/png.h"

namespace usertest {
namespace {

using Strings = std::vector<std::string>;
using Kind = host::Event::Kind;

// System colour brushes are passed as the colour's number plus one, hence the + 1. Black reads
// back as pixel value 0, which no erased window shows here, so a painted spot can be told from an
// erased one.
constexpr HBRUSH kBlack = COLOR_WINDOWFRAME + 1;  // palette index 0
// The pixel value that erasing with the class brush leaves in these windows. A test first blackens
// a window, then looks for 246 to see which parts were erased since.
constexpr uint32_t kWorkspace = 246;

class Paint : public UserTest {
 protected:
  // Paints the whole client area of h black, through a DC.
  void blacken(HWND h) {
    // The rectangle is larger than any window here, so the DC's own clipping alone decides what
    // turns black.
    HDC dc = GetDC(h);
    RECT r{0, 0, 1000, 1000};
    EXPECT_EQ(FillRect(dc, &r, kBlack), 1);
    EXPECT_EQ(ReleaseDC(h, dc), 1);
  }
  // Takes and dispatches the waiting WM_PAINT messages and returns their windows in the order they
  // came. The message filter leaves other messages in the queue.
  std::vector<HWND> paints() {
    std::vector<HWND> out;
    MSG msg;
    while (PeekMessage(&msg, 0, WM_PAINT, WM_PAINT, PM_REMOVE)) {
      out.push_back(msg.hwnd);
      // Dispatching is what lets the loop end: WM_PAINT comes back for as long as the window has
      // an update region, and the window procedure has to validate it.
      DispatchMessage(&msg);
    }
    return out;
  }
};

TEST_F(Paint, InvalidatedAreasArePaintedAndErasedOnlyThere) {
  HWND h = make("P", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  drain();
  EXPECT_EQ(pixel(50, 50), kWorkspace);
  blacken(h);
  recorder().clear();
  // Two separate areas in one row, with a gap from x = 20 to 40. GetUpdateRect reports their
  // bounding box, 10 to 50, while the region itself keeps the gap.
  RECT a{10, 10, 20, 20}, b{40, 10, 50, 20};
  InvalidateRect(h, &a, TRUE);
  InvalidateRect(h, &b, TRUE);
  RECT u;
  EXPECT_TRUE(GetUpdateRect(h, &u, FALSE));
  EXPECT_EQ(u.left, 10);
  EXPECT_EQ(u.right, 50);
  EXPECT_EQ(u.bottom, 20);
  PAINTSTRUCT ps;
  // A hook that returns true has handled the message, with *r as its result; false leaves it to
  // the usual handling, so WM_ERASEBKGND still reaches the class brush.
  recorder().hook = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_PAINT) return false;
    // BeginPaint sends WM_ERASEBKGND and validates the region. That is why the erase is logged
    // after WM_PAINT and no second WM_PAINT follows.
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    *r = 0;
    return true;
  };
  EXPECT_EQ(paints(), std::vector<HWND>{h});
  EXPECT_EQ(recorder().seen(), (Strings{"P:WM_PAINT", "P:WM_ERASEBKGND"}));
  EXPECT_EQ(ps.rcPaint.left, 10);
  EXPECT_EQ(ps.rcPaint.right, 50);
  EXPECT_FALSE(ps.fErase) << "the class brush erased it";
  EXPECT_EQ(pixel(15, 15), kWorkspace);
  EXPECT_EQ(pixel(45, 19), kWorkspace);
  // This point is inside rcPaint but in neither rectangle, so it must keep the black from
  // blacken().
  EXPECT_EQ(pixel(30, 15), 0u) << "between the two rectangles";
  // The bottom edge is exclusive: row 19 was erased, row 20 was not.
  EXPECT_EQ(pixel(15, 20), 0u);
  EXPECT_FALSE(GetUpdateRect(h, &u, FALSE));

  // Without the erase flag there is no WM_ERASEBKGND; validation ends WM_PAINT.
  recorder().clear();
  // The painting hook is still set, so BeginPaint runs again, this time with no erase pending.
  InvalidateRect(h, nullptr, FALSE);
  EXPECT_EQ(paints(), std::vector<HWND>{h});
  EXPECT_EQ(recorder().seen(), Strings{"P:WM_PAINT"});
  InvalidateRect(h, nullptr, TRUE);
  // Validating the whole client area empties the update region, and with it goes the WM_PAINT that
  // was due.
  ValidateRect(h, nullptr);
  EXPECT_EQ(paints(), std::vector<HWND>{});
}

TEST_F(Paint, AnUnhandledEraseIsLeftToThePainter) {
  HWND h = make("P", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  drain();
  PAINTSTRUCT ps;
  recorder().hook = [&](HWND hwnd, UINT m, WPARAM, LPARAM, LRESULT* r) {
    *r = 0;
    // Claims the erase but answers 0, meaning that nothing was erased. BeginPaint then has to pass
    // the duty on in fErase.
    if (m == WM_ERASEBKGND) return true;
    if (m != WM_PAINT) return false;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return true;
  };
  InvalidateRect(h, nullptr, TRUE);
  // Only the dispatching matters here: it runs the hook, which fills ps.
  paints();
  EXPECT_TRUE(ps.fErase);
}

TEST_F(Paint, WindowsAboveAndClippedChildrenAreNotPaintedOver) {
  HWND low = make("Low", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 100, 100);
  make("Kid", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, low, "Plain");
  // High covers 50 to 150 both ways and Kid covers 0 to 20, so (75, 75) tests the window above,
  // (5, 5) the child, and (25, 25) belongs to Low alone.
  make("High", WS_POPUP | WS_VISIBLE, 50, 50, 100, 100);
  drain();
  blacken(low);
  EXPECT_EQ(pixel(25, 25), 0u);
  EXPECT_EQ(pixel(75, 75), kWorkspace) << "High lies above";
  EXPECT_EQ(pixel(5, 5), kWorkspace) << "Low clips its children";
  // A parent that clips its children invalidates them only when asked to.
  InvalidateRect(low, nullptr, TRUE);
  EXPECT_EQ(paints(), std::vector<HWND>{low});
}

TEST_F(Paint, ParentsWithoutClipChildrenRepaintTheirChildrenToo) {
  HWND p = make("P", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND k1 = make("K1", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, p);
  make("K2", WS_CHILD | WS_VISIBLE, 50, 50, 20, 20, p);
  drain();
  // Covers 10 to 30 both ways: it overlaps K1, which ends at 20, and misses K2, which begins at
  // 50.
  RECT r{10, 10, 30, 30};
  InvalidateRect(p, &r, TRUE);
  EXPECT_EQ(paints(), (std::vector<HWND>{p, k1})) << "the parent first, then what it overlaps";
  // UpdateWindow paints at once, without the queue.
  recorder().clear();
  InvalidateRect(p, nullptr, TRUE);
  // With the whole parent invalid, both children are painted within this call too, so the look
  // below finds no WM_PAINT left.
  UpdateWindow(p);
  EXPECT_EQ(recorder().seen({WM_PAINT}), (Strings{"P:WM_PAINT", "K1:WM_PAINT", "K2:WM_PAINT"}));
  EXPECT_EQ(paints(), std::vector<HWND>{});
}

TEST_F(Paint, ParentsWithoutClipChildrenDrawTheirChildrensFramesAgain) {
  HWND p = make("P", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  // The frame is part of the child's window, not of its client area. It runs from 10 to 29 both
  // ways, so (10, 10) and (29, 29) are its opposite corners.
  make("K", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 20, 20, p);
  drain();
  EXPECT_EQ(pixel(10, 10), 0u) << "the child's frame";
  InvalidateRect(p, nullptr, TRUE);
  drain();
  // Shows that the parent really did erase. Without this check, an untouched old frame would pass
  // the next two checks as well.
  EXPECT_NE(pixel(50, 50), 0u) << "the parent's erase";
  EXPECT_EQ(pixel(10, 10), 0u) << "the frame the parent painted over, again";
  EXPECT_EQ(pixel(29, 29), 0u);
}

TEST_F(Paint, MovingAWindowUncoversTheDesktopAndTheWindowsBelow) {
  HWND low = make("Low", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND high = make("High", WS_POPUP | WS_VISIBLE, 50, 50, 100, 100);
  drain();
  blacken(low);
  // (120, 120) lies under High but outside Low, which ends at 100, so only the desktop can show
  // there once High has gone.
  EXPECT_EQ(pixel(120, 120), kWorkspace);
  MoveWindow(high, 300, 300, 100, 100, TRUE);
  // Read before any message is taken: the desktop is redrawn within MoveWindow, while Low has to
  // wait for its WM_PAINT.
  EXPECT_EQ(pixel(120, 120), 7u) << "the desktop shows again at once";
  EXPECT_EQ(paints(), (std::vector<HWND>{high, low}));
  EXPECT_EQ(pixel(75, 75), kWorkspace) << "Low repainted what High uncovered";
  // Still black from blacken(): this point was never under High, so the move did not invalidate
  // it.
  EXPECT_EQ(pixel(25, 25), 0u) << "and only that";
  EXPECT_EQ(pixel(350, 350), kWorkspace);
  ShowWindow(high, SW_HIDE);
  EXPECT_EQ(pixel(350, 350), 7u);
}

TEST_F(Paint, HostExposeRepaintsEverything) {
  make("A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
  make("B", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
  drain();
  // Wipes the host's picture behind the windows' backs, so the colours checked below can only come
  // from the repaint.
  std::fill(host->screen.pixels.begin(), host->screen.pixels.end(), 0);
  recorder().clear();
  fake->simple(Kind::expose);
  drain();
  // Both frames are drawn before either client area, and each round goes from the top window down;
  // B was made last and lies above A.
  EXPECT_EQ(recorder().seen({WM_NCPAINT, WM_PAINT}),
            (Strings{"B:WM_NCPAINT", "A:WM_NCPAINT", "B:WM_PAINT", "A:WM_PAINT"}));
  EXPECT_EQ(pixel(400, 400), 7u);
  EXPECT_EQ(pixel(250, 50), kWorkspace);
  EXPECT_EQ(pixel(50, 10), 255u) << "A lies inactive below B";
}

TEST_F(Paint, DeviceContextsAreCheckedHandles) {
  HWND h = make("P", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
  drain();
  HDC dc = GetDC(h);
  ASSERT_NE(dc, 0u);
  // Handles have to fit in 16 bits.
  ASSERT_LT(dc, 0x10000u);
  // In client coordinates. With the window at (10, 10) this reaches from -40 to 15 on the screen,
  // so (14, 14) is the last pixel filled and (9, 9) lies outside the window.
  RECT r{-50, -50, 5, 5};
  EXPECT_EQ(FillRect(dc, &r, kBlack), 1);
  EXPECT_EQ(pixel(14, 14), 0u);
  EXPECT_EQ(pixel(9, 9), 7u) << "clipped to the client area";
  EXPECT_EQ(FrameRect(dc, &r, 0x7777), 0) << "an unknown brush";
  EXPECT_EQ(ReleaseDC(h, dc), 1);
  // A second release fails, and drawing through the released handle fails as well.
  EXPECT_EQ(ReleaseDC(h, dc), 0);
  EXPECT_EQ(FillRect(dc, &r, kBlack), 0);
  // Window 0 stands for the whole screen, so these coordinates are screen coordinates.
  HDC screen = GetDC(0);
  RECT corner{0, 0, 2, 2};
  FillRect(screen, &corner, kBlack);
  EXPECT_EQ(pixel(1, 1), 0u);
  ReleaseDC(0, screen);
  HDC wdc = GetWindowDC(h);
  RECT one{0, 0, 1, 1};
  // A frame of a 1 by 1 rectangle is a single pixel. A window DC starts at the window's corner,
  // here (10, 10) on the screen.
  FrameRect(wdc, &one, COLOR_HIGHLIGHT + 1);
  EXPECT_EQ(pixel(10, 10), 4u);
  ReleaseDC(h, wdc);
  DestroyWindow(h);
}

TEST_F(Paint, WindowAndDcHandlesNeverPassForEachOther) {
  HWND h = make("P", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
  HWND other = make("Q", WS_POPUP, 200, 10, 100, 100);
  drain();
  RECT r{0, 0, 5, 5};
  // Many DCs come and go, so every DC number a slot can have is seen.
  for (int i = 0; i < 200; ++i) {
    HDC dc = GetDC(h);
    ASSERT_NE(dc, 0u);
    ASSERT_LT(dc, 0x10000u);
    EXPECT_FALSE(IsWindow(dc)) << std::hex << dc;
    // A live DC on the same window exists at this moment, yet the window's handle must still not
    // be taken for it.
    EXPECT_EQ(FillRect(h, &r, kBlack), 0) << "a window is no DC";
    EXPECT_EQ(FillRect(other, &r, kBlack), 0);
    // The failed release must leave the real DC alone; the next line still releases it.
    EXPECT_EQ(ReleaseDC(h, h), 0);
    EXPECT_EQ(ReleaseDC(h, dc), 1);
  }
}

TEST_F(Paint, ReleaseDcFindsTheDcByItsOwnNumber) {
  HWND h = make("P", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
  HWND other = make("Q", WS_POPUP, 200, 10, 100, 100);
  drain();
  struct Case {
    HWND from;  // 0: the screen
    bool window_dc;
    HWND released_with;
  };
  // The window given to ReleaseDC never matches the one the DC was taken from, and 0x1234 does not
  // come from make() at all. The DC's number alone has to decide.
  const Case cases[] = {
      {h, false, 0}, {h, false, other}, {h, true, 0}, {0, false, h}, {0, false, 0x1234},
  };
  RECT r{0, 0, 5, 5};
  for (const Case& c : cases) {
    // Far more than the table holds: none may stay behind.
    for (int i = 0; i < 3000; ++i) {
      // If a mismatched release left its slot taken, the table would fill up and this would return
      // 0 before the 3000 rounds are over.
      HDC dc = c.window_dc ? GetWindowDC(c.from) : GetDC(c.from);
      ASSERT_NE(dc, 0u) << i;
      ASSERT_EQ(ReleaseDC(c.released_with, dc), 1) << i;
      ASSERT_EQ(FillRect(dc, &r, kBlack), 0) << "released";
    }
  }
}

// The screenshot writer is a lambda without captures, so it reports what it was given through
// these variables.
RECT g_shot_area;
std::string g_shot_path;
int g_shot_count = 0;

TEST_F(Paint, ScreenshotsWaitForEarlierInputAndPainting) {
  user_set_screenshot_writer([](const host::Screen&, const RECT& area, const std::string& path) {
    g_shot_area = area;
    g_shot_path = path;
    ++g_shot_count;
  });
  HWND h = make("Target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 30, 200, 100);
  fake->mouse(Kind::mouse_move, 50, 60);
  host::Event shot;
  shot.kind = Kind::screenshot;
  shot.path = "a.png";
  // The title is matched without regard to case: the window is called "Target".
  shot.window = "target";
  fake->add(shot);
  MSG msg;
  // The move was added before the screenshot, so it comes out first and no picture is taken yet.
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_MOUSEMOVE);
  EXPECT_EQ(g_shot_count, 0);
  // Nothing is returned, yet the window has no update area afterwards: the pending paint was
  // carried out inside this call, before the picture.
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) << "the picture came after the painting";
  EXPECT_EQ(g_shot_count, 1);
  EXPECT_EQ(g_shot_path, "a.png");
  // The area is the window's own rectangle on the screen: top 30 plus height 100 gives bottom 130.
  EXPECT_EQ(g_shot_area.left, 20);
  EXPECT_EQ(g_shot_area.bottom, 130);
  EXPECT_FALSE(GetUpdateRect(h, nullptr, FALSE));
  // Puts the default writer back for the tests that follow.
  user_set_screenshot_writer(nullptr);
}

TEST_F(Paint, WithoutAWriterAScreenshotIsAPngOfTheWindow) {
  HWND h = make("Shot", WS_POPUP | WS_VISIBLE, 10, 20, 30, 40);
  ASSERT_NE(h, 0u);
  // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
  // X's.
  char dir[] = "/tmp/pgn-shot-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/shot.png";
  host::Event shot;
  shot.kind = Kind::screenshot;
  shot.path = path;
  shot.window = "shot";
  fake->add(shot);
  MSG msg;
  // The screenshot is taken during this look and is not handed out as a message.
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  host::Image image;
  std::string why;
  ASSERT_TRUE(host::read_png(path, image, &why)) << why;
  // The picture has the size of the window, 30 by 40, not that of the screen.
  EXPECT_EQ(image.width, 30);
  EXPECT_EQ(image.height, 40);
  // The file has to go first, since rmdir removes only empty folders.
  std::remove(path.c_str());
  ::rmdir(dir);
}

// A screenshot that cannot be written, of a window that is not there or to
// a folder that is not there, is kept with its reason: the run has failed.
TEST_F(Paint, ScreenshotsNotWrittenAreKeptWithTheirReasons) {
  make("Shot", WS_POPUP | WS_VISIBLE, 10, 20, 30, 40);
  for (auto [path, window] :
       {std::pair{"/nonexistent/a.png", ""}, std::pair{"b.png", "Help"},
        std::pair{"/nonexistent/\x1B[2J.png", ""}, std::pair{"\x07.png", "\x1B"}}) {
    host::Event shot;
    shot.kind = Kind::screenshot;
    shot.path = path;
    shot.window = window;
    fake->add(shot);
  }
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  // One entry for each failed event, in the order they were added; a failure does not stop the
  // screenshots after it.
  EXPECT_EQ(user_screenshot_errors(),
            (std::vector<std::string>{
                "screenshot /nonexistent/a.png: cannot write /nonexistent/a.png: No such file or "
                "directory",
                "screenshot b.png: no window \"Help\"",
                // Paths and titles from the script are shown without their
                // control bytes.
                "screenshot /nonexistent/\\x1B[2J.png: cannot write /nonexistent/\\x1B[2J.png: No "
                "such file or directory",
                "screenshot \\x07.png: no window \"\\x1B\""}));
}

TEST_F(Paint, AHostCloseWaitsForTheInputBeforeIt) {
  int shots = 0;
  // The lambda captures nothing but may use a static. The pointer is set anew on each run, because
  // a static initializer would run only once.
  static int* counter;
  counter = &shots;
  user_set_screenshot_writer(
      [](const host::Screen&, const RECT&, const std::string&) { ++*counter; });
  HWND h = make("Target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 30, 200, 100);
  host::Event shot;
  shot.kind = Kind::screenshot;
  shot.path = "a.png";
  fake->add(shot);
  host::Event close;
  close.kind = Kind::quit_request;
  fake->add(close);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(shots, 1) << "the picture is taken before the close";
  EXPECT_EQ(msg.hwnd, h);
  // The host's close reaches the program as the system command of its close box, not as a
  // WM_CLOSE.
  EXPECT_EQ(msg.message, WM_SYSCOMMAND);
  EXPECT_EQ(msg.wParam, SC_CLOSE);
  // This also has to happen before the test returns, because the writer counts through a pointer
  // to the local shots.
  user_set_screenshot_writer(nullptr);
}

}  // namespace
}  // namespace usertest
