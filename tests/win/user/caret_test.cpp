// The caret: its hide count and owner, drawing by inversion, the screen kept
// right while windows paint and move under it, its end with its window (not
// with the focus), and blinking on the backend's events.
#include <algorithm>

#include "support.h"

namespace usertest {
namespace {

using Kind = host::Event::Kind;

constexpr HBRUSH kBlack = COLOR_WINDOWFRAME + 1;  // palette index 0
constexpr uint32_t kWorkspace = 246;

class Caret : public UserTest {};

TEST_F(Caret, IsMadeHiddenAndShowsWhenTheHideCountReachesZero) {
  HWND gone = make("G", WS_POPUP, 0, 0, 10, 10);
  DestroyWindow(gone);
  HWND a = make("A", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
  HWND b = make("B", WS_POPUP | WS_VISIBLE, 200, 10, 100, 100);
  drain();
  const std::vector<uint8_t> clean = host->screen.pixels;
  EXPECT_FALSE(ShowCaret(0));
  EXPECT_FALSE(HideCaret(0));
  EXPECT_FALSE(SetCaretPos(1, 1));
  EXPECT_FALSE(DestroyCaret());
  EXPECT_FALSE(CreateCaret(gone, 0, 2, 2));
  EXPECT_FALSE(CreateCaret(a, 0x4123, 2, 2)) << "a bitmap caret";
  EXPECT_EQ(user_caret_state().owner, 0u);

  ASSERT_TRUE(CreateCaret(a, 0, 0, -5));
  CaretState c = user_caret_state();
  EXPECT_EQ(c.owner, a);
  EXPECT_EQ(c.rect.right, 1) << "the border's width";
  EXPECT_EQ(c.rect.bottom, 1);
  EXPECT_EQ(c.hide_count, 1);
  EXPECT_FALSE(c.drawn);
  ASSERT_TRUE(CreateCaret(a, 0, 2, 8));
  ASSERT_TRUE(SetCaretPos(4, 6));

  struct Step {
    BOOL (*op)(HWND);
    HWND hwnd;
    BOOL result;
    int count;
    bool drawn;
  };
  const Step steps[] = {
      {ShowCaret, b, FALSE, 1, false}, {ShowCaret, a, TRUE, 0, true},
      {ShowCaret, 0, TRUE, 0, true},   {HideCaret, b, FALSE, 0, true},
      {HideCaret, 0, TRUE, 1, false},  {HideCaret, a, TRUE, 2, false},
      {ShowCaret, a, TRUE, 1, false},  {ShowCaret, 0, TRUE, 0, true},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    EXPECT_EQ(s.op(s.hwnd), s.result) << "step " << i;
    c = user_caret_state();
    EXPECT_EQ(c.hide_count, s.count) << "step " << i;
    EXPECT_EQ(c.drawn, s.drawn) << "step " << i;
    EXPECT_EQ(fake->blink_ms, s.count == 0 ? 530u : 0u) << "step " << i;
    EXPECT_EQ(pixel(15, 17), s.drawn ? kWorkspace ^ 0xFF : kWorkspace) << "step " << i;
  }
  POINT p;
  EXPECT_TRUE(GetCaretPos(&p));
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(p.y, 6);

  // A new caret takes the place of the old one, which leaves no pixel behind.
  ASSERT_TRUE(CreateCaret(b, CARET_GREY, 3, 7));
  c = user_caret_state();
  EXPECT_EQ(c.owner, b);
  EXPECT_TRUE(c.grey);
  EXPECT_EQ(c.hide_count, 1);
  EXPECT_EQ(host->screen.pixels, clean);
  EXPECT_TRUE(DestroyCaret());
  EXPECT_EQ(user_caret_state().owner, 0u);
  EXPECT_EQ(fake->blink_ms, 0u);
}

TEST_F(Caret, InvertsItsPixelsInsideTheClientAreaAndASecondInversionGivesThemBack) {
  struct Case {
    int bpp;
    bool grey;
  };
  for (const Case& k : {Case{8, false}, Case{8, true}, Case{32, false}, Case{32, true}}) {
    SCOPED_TRACE(std::to_string(k.bpp) + (k.grey ? " grey" : " solid"));
    attach(k.bpp);
    HWND a = make("A", WS_POPUP | WS_VISIBLE, 10, 20, 50, 40);
    drain();
    // Something under it that is not one colour.
    HDC dc = GetDC(a);
    RECT strip{47, 0, 49, 40};
    FillRect(dc, &strip, kBlack);
    ReleaseDC(a, dc);
    const std::vector<uint8_t> before = host->screen.pixels;
    std::vector<uint32_t> under;
    for (int y = 18; y < 32; ++y)
      for (int x = 54; x < 64; ++x) under.push_back(pixel(x, y));

    // Four columns from client x 48: the last two lie outside the client area.
    ASSERT_TRUE(CreateCaret(a, k.grey ? CARET_GREY : 0, 4, 6));
    ASSERT_TRUE(SetCaretPos(48, 2));
    ASSERT_TRUE(ShowCaret(a));
    const uint32_t mask = k.bpp == 8 ? 0xFF : 0xFFFFFF;
    size_t i = 0;
    for (int y = 18; y < 32; ++y) {
      for (int x = 54; x < 64; ++x, ++i) {
        bool in = x >= 58 && x < 60 && y >= 22 && y < 28 && (!k.grey || (x + y) % 2 == 0);
        ASSERT_EQ(pixel(x, y), in ? under[i] ^ mask : under[i]) << x << "," << y;
      }
    }
    EXPECT_TRUE(HideCaret(a));
    EXPECT_EQ(host->screen.pixels, before);
  }
}

TEST_F(Caret, PaintingAndWindowsMovingUnderAShownCaretLeaveTheScreenAsWithout) {
  // The same run with and without a caret: once the caret is hidden at the
  // end, not one pixel differs.
  auto run = [&](bool with_caret) {
    attach(8);
    HWND a = 0;
    recorder().hook = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
      if (h != a || m != WM_PAINT) return false;
      // The left half black where it paints, straight into the screen as
      // the drawing side writes (not through the layer's own fills).
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      POINT o;
      ClientToScreen(h, &o);
      for (int y = ps.rcPaint.top; y < ps.rcPaint.bottom; ++y)
        for (int x = ps.rcPaint.left; x < std::min<int>(ps.rcPaint.right, 50); ++x)
          host->screen.pixels[static_cast<size_t>(o.y + y) * host->screen.width + o.x + x] = 0;
      SetCaretPos(5, 5);  // while painting: it shows at the end of the paint
      EndPaint(h, &ps);
      *r = 0;
      return true;
    };
    a = make("A", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
    if (with_caret) {
      EXPECT_TRUE(CreateCaret(a, 0, 2, 10));
      EXPECT_TRUE(ShowCaret(a));
    }
    drain();
    InvalidateRect(a, nullptr, TRUE);
    drain();
    // A window over the caret, moved away, then gone; the owner moves too.
    HWND b = make("B", WS_POPUP, 12, 12, 30, 30);
    ShowWindow(b, SW_SHOWNA);
    drain();
    SetWindowPos(b, 0, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    drain();
    MoveWindow(a, 20, 30, 100, 100, TRUE);
    drain();
    DestroyWindow(b);
    drain();
    if (with_caret) {
      CaretState c = user_caret_state();
      EXPECT_EQ(c.owner, a);
      EXPECT_TRUE(c.drawn);
      EXPECT_EQ(pixel(25, 35), 0xFFu) << "black inverted";
      EXPECT_EQ(pixel(27, 35), 0u);
      EXPECT_TRUE(HideCaret(a));
    }
    return host->screen.pixels;
  };
  const std::vector<uint8_t> with = run(true);
  EXPECT_EQ(with, run(false));
}

TEST_F(Caret, GoesWithItsWindowNotWithTheFocus) {
  HWND a = make("A", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND c = make("C", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, a);
  drain();
  SetFocus(c);
  ASSERT_TRUE(CreateCaret(c, 0, 2, 8));
  ASSERT_TRUE(ShowCaret(c));
  EXPECT_EQ(pixel(10, 10), kWorkspace ^ 0xFF);
  // Destroying it when the focus leaves is the program's part.
  SetFocus(a);
  SetFocus(0);
  CaretState st = user_caret_state();
  EXPECT_EQ(st.owner, c);
  EXPECT_TRUE(st.drawn);
  EXPECT_EQ(pixel(10, 10), kWorkspace ^ 0xFF);
  DestroyWindow(c);
  EXPECT_EQ(user_caret_state().owner, 0u);
  drain();
  EXPECT_EQ(pixel(10, 10), kWorkspace);
}

TEST_F(Caret, MovedOrMadeDuringItsWindowsPaintItShowsOnlyAfterEndPaint) {
  // Painted straight into the screen after the caret came into the paint
  // area: drawn during the paint, the caret's later take-off would invert
  // what the paint wrote there.
  struct Case {
    const char* name;
    bool made_in_paint;  // else made before, shown outside the area, moved in
  };
  for (const Case& k : {Case{"moved in", false}, Case{"made in", true}}) {
    SCOPED_TRACE(k.name);
    auto run = [&](bool with_caret) {
      attach(8);
      HWND a = 0;
      bool in_paint_drawn = true;
      recorder().hook = [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (h != a || m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        if (with_caret) {
          if (k.made_in_paint) {
            CreateCaret(a, 0, 2, 10);
            ShowCaret(a);
          }
          SetCaretPos(5, 5);
          in_paint_drawn = user_caret_state().drawn;
        }
        POINT o{0, 0};
        ClientToScreen(h, &o);
        for (int y = ps.rcPaint.top; y < ps.rcPaint.bottom; ++y)
          for (int x = ps.rcPaint.left; x < ps.rcPaint.right; ++x)
            host->screen.pixels[static_cast<size_t>(o.y + y) * host->screen.width + o.x + x] =
                static_cast<uint8_t>(x + y);
        EndPaint(h, &ps);
        *r = 0;
        return true;
      };
      a = make("A", WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
      drain();
      if (with_caret && !k.made_in_paint) {
        EXPECT_TRUE(CreateCaret(a, 0, 2, 10));
        EXPECT_TRUE(SetCaretPos(80, 80));
        EXPECT_TRUE(ShowCaret(a));
      }
      RECT area{0, 0, 40, 40};
      InvalidateRect(a, &area, FALSE);
      drain();
      if (with_caret) {
        EXPECT_FALSE(in_paint_drawn) << "off while the window paints";
        EXPECT_TRUE(user_caret_state().drawn) << "on after EndPaint";
      }
      return host->screen.pixels;
    };
    const std::vector<uint8_t> with = run(true);
    std::vector<uint8_t> expected = run(false);
    for (int y = 15; y < 25; ++y)
      for (int x = 15; x < 17; ++x)
        expected[static_cast<size_t>(y) * host->screen.width + x] ^= 0xFF;
    EXPECT_EQ(with, expected);
  }
}

TEST_F(Caret, BlinksOnTheBackendsEventsAndShowsAtOnceWhenMoved) {
  HWND a = make("A", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  drain();
  ASSERT_TRUE(CreateCaret(a, 0, 1, 10));
  ASSERT_TRUE(SetCaretBlinkTime(200));
  EXPECT_EQ(GetCaretBlinkTime(), 200u);
  EXPECT_EQ(fake->blink_ms, 0u) << "hidden: no blinking";
  ASSERT_TRUE(ShowCaret(a));
  EXPECT_EQ(fake->blink_ms, 200u);
  for (bool drawn : {false, true, false}) {
    fake->simple(Kind::caret_blink);
    drain();
    EXPECT_EQ(user_caret_state().drawn, drawn);
    EXPECT_EQ(pixel(0, 0), drawn ? kWorkspace ^ 0xFF : kWorkspace);
  }
  SetCaretPos(3, 0);
  EXPECT_TRUE(user_caret_state().drawn);
  EXPECT_EQ(pixel(3, 0), kWorkspace ^ 0xFF);
  EXPECT_EQ(pixel(0, 0), kWorkspace);
  HideCaret(a);
  fake->simple(Kind::caret_blink);
  drain();
  EXPECT_FALSE(user_caret_state().drawn) << "a blink does not show a hidden caret";
}

}  // namespace
}  // namespace usertest
