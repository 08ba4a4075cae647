// What the window layer's caret and clipboard need of this layer: pixels
// scrolled under a shown caret, and the clipboard's bitmaps and palettes
// deleted here.
#include "tests/win/gdi/gdi_fixture.h"

namespace gditest {
namespace {

class CaretClipboardTest : public GdiTest {
 protected:
  HWND window() {
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "CaretWin";
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    RegisterClass(&wc);
    HWND w = CreateWindow("CaretWin", "", WS_POPUP | WS_VISIBLE, 20, 10, 60, 40, 0, 0, 0, nullptr);
    UpdateWindow(w);
    return w;
  }
};

TEST_F(CaretClipboardTest, PixelsScrolledUnderAShownCaretLeaveItWhereItIs) {
  // The same scroll with and without a caret: once it is hidden, the
  // screens are the same.
  auto run = [&](bool with_caret) {
    attach(8);
    HWND w = window();
    HDC dc = GetDC(w);
    for (int y = 0; y < 40; y += 3) PatBlt(dc, 0, y, 60, 1, BLACKNESS);
    if (with_caret) {
      EXPECT_TRUE(CreateCaret(w, 0, 2, 12));
      EXPECT_TRUE(SetCaretPos(10, 8));
      EXPECT_TRUE(ShowCaret(w));
    }
    RECT r{0, 0, 60, 40};
    ScrollDC(dc, 3, 5, &r, &r, 0, nullptr);
    ReleaseDC(w, dc);
    if (with_caret) {
      EXPECT_TRUE(user_caret_state().drawn);
      EXPECT_EQ(pixel(30, 19), 0u) << "the caret, still at its place, over white";
      EXPECT_TRUE(HideCaret(w));
    }
    return host->screen.pixels;
  };
  const std::vector<uint8_t> with = run(true);
  EXPECT_EQ(with, run(false));
}

TEST_F(CaretClipboardTest, TheClipboardDeletesItsBitmapsAndPalettes) {
  HWND w = window();
  HBITMAP one = CreateBitmap(4, 4, 1, 1, nullptr), two = CreateBitmap(4, 4, 1, 1, nullptr);
  LOGPALETTE lp;
  lp.palNumEntries = 1;
  HPALETTE pal = CreatePalette(&lp);
  BITMAP bm;
  ASSERT_TRUE(OpenClipboard(w));
  EmptyClipboard();
  SetClipboardData(CF_BITMAP, one);
  SetClipboardData(CF_PALETTE, pal);
  SetClipboardData(CF_BITMAP, two);
  EXPECT_EQ(GetObject(one, sizeof bm, &bm), 0) << "replaced, so deleted";
  EXPECT_NE(GetObject(two, sizeof bm, &bm), 0);
  EmptyClipboard();
  EXPECT_EQ(GetObject(two, sizeof bm, &bm), 0);
  WORD entries = 0;
  EXPECT_EQ(GetObject(pal, sizeof entries, &entries), 0);
  CloseClipboard();

  // Once this layer lets go of its objects, the clipboard holds none.
  ASSERT_TRUE(OpenClipboard(w));
  SetClipboardData(CF_BITMAP, CreateBitmap(4, 4, 1, 1, nullptr));
  CloseClipboard();
  gdi_detach();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
}

}  // namespace
}  // namespace gditest
