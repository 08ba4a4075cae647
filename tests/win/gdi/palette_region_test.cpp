// Palettes on the 256-colour screen, and regions and clipping.
#include <cstring>
#include <vector>

#include "tests/win/gdi/gdi_fixture.h"

namespace gditest {
namespace {

using PaletteTest = GdiTest;
using RegionTest = GdiTest;

// The buffer is a 4-byte LOGPALETTE header followed by 4 bytes per entry, and it must outlive each
// LOGPALETTE pointer cast from it. Entry 0 is pure blue and entry n-1 pure red; with n = 32, entry
// 1 is (8, 0, 247) and entry 30 is (246, 0, 9). n must be at least 2, since the steps divide by n
// - 1.
std::vector<uint8_t> ramp_palette(int n, int flags) {
  std::vector<uint8_t> lp(4 + 4 * static_cast<size_t>(n));
  auto* p = reinterpret_cast<LOGPALETTE*>(lp.data());
  p->palVersion = 0x300;
  p->palNumEntries = static_cast<WORD>(n);
  for (int i = 0; i < n; ++i)
    p->palPalEntry[i] =
        PALETTEENTRY{static_cast<BYTE>(i * 255 / (n - 1)), 0,
                     static_cast<BYTE>(255 - i * 255 / (n - 1)), static_cast<BYTE>(flags)};
  return lp;
}

int g_palette_changed = 0;
// Counts the palette broadcasts this window receives; the message still goes on to DefWindowProc.
// The counter is global, so a test sets it to 0 just before the realisation it measures.
LRESULT palette_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PALETTECHANGED) ++g_palette_changed;
  return DefWindowProc(h, m, wp, lp);
}

TEST_F(PaletteTest, ForegroundRealisationFillsTheFreeEntries) {
  WNDCLASS wc;
  wc.lpfnWndProc = palette_proc;
  wc.lpszClassName = "PalWin";
  RegisterClass(&wc);
  // A borderless popup at (0, 0) makes its client coordinates equal the screen's, so what is drawn
  // through its DC can be read back with pixel() at the same place.
  HWND w = CreateWindow("PalWin", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, 0, 0, 0, nullptr);
  auto lp = ramp_palette(32, 0);
  HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(lp.data()));
  HDC dc = GetDC(w);
  EXPECT_EQ(SelectPalette(dc, pal, FALSE), GetStockObject(DEFAULT_PALETTE));
  g_palette_changed = 0;
  // Pure red and blue are static colours already; the other 30 are new.
  EXPECT_EQ(RealizePalette(dc), 30u);
  EXPECT_EQ(g_palette_changed, 1);
  EXPECT_EQ(RealizePalette(dc), 0u);  // nothing changes a second time
  PALETTEENTRY e[1];
  // Slots 0 to 9 hold static colours, so 10 is the first free one. Ramp entry 0 matches the static
  // blue and uses no slot, which leaves slot 10 to entry 1 with its red of 8.
  GetSystemPaletteEntries(dc, 10, 1, e);
  EXPECT_EQ(e[0].peRed, 8);
  SetPixel(dc, 0, 0, PALETTEINDEX(1));
  EXPECT_EQ(pixel(0, 0), 10u);
  SetPixel(dc, 1, 0, PALETTERGB(9, 0, 250));  // the nearest entry: 1
  EXPECT_EQ(pixel(1, 0), 10u);
  SetPixel(dc, 2, 0, RGB(9, 0, 250));  // a plain colour: the static blue
  EXPECT_EQ(pixel(2, 0), 252u);
  // By squared distance entry 30 is 16 + 16 = 32 away, while pure red, entry 31, is 25 + 25 = 50
  // away.
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(250, 0, 5)), 30u);  // (246, 0, 9)
  EXPECT_EQ(GetNearestColor(dc, PALETTERGB(9, 0, 250)), RGB(8, 0, 247));
  // A background palette takes only what is left.
  auto lp2 = ramp_palette(250, 0);
  HPALETTE bg = CreatePalette(reinterpret_cast<LOGPALETTE*>(lp2.data()));
  HDC mem = CreateCompatibleDC(dc);
  SelectPalette(mem, bg, TRUE);
  // The 250 colours are all distinct. Even without the two static ones and up to 30 shared with
  // the foreground, at least 218 compete for the 206 free slots, so the count is limited by the
  // slots.
  EXPECT_EQ(RealizePalette(mem), 236u - 30u);
  GetSystemPaletteEntries(dc, 10, 1, e);
  EXPECT_EQ(e[0].peRed, 8);  // the foreground palette's entries stay
  SelectPalette(mem, GetStockObject(DEFAULT_PALETTE), TRUE);
  DeleteDC(mem);
  // Both DCs get the stock palette back first, because DeleteObject is expected to succeed and a
  // palette still selected in a DC cannot be deleted.
  SelectPalette(dc, GetStockObject(DEFAULT_PALETTE), FALSE);
  ReleaseDC(w, dc);
  EXPECT_TRUE(DeleteObject(pal));
  EXPECT_TRUE(DeleteObject(bg));
  DestroyWindow(w);
}

TEST_F(PaletteTest, BackgroundPaletteIsMappedAgainAfterANewForeground) {
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 2, 2);
  HGDIOBJ old_bm = SelectObject(mem, bm);
  // Room for the 4-byte header and a single entry.
  std::vector<uint8_t> green(8);
  auto* g = reinterpret_cast<LOGPALETTE*>(green.data());
  g->palVersion = 0x300;
  g->palNumEntries = 1;
  // Green 250 rather than 255, so that it differs from the static green and needs a slot; the two
  // results can then be told apart by GetPixel.
  g->palPalEntry[0] = PALETTEENTRY{0, 250, 0, 0};
  HPALETTE bg = CreatePalette(g);
  SelectPalette(mem, bg, TRUE);
  EXPECT_EQ(RealizePalette(mem), 1u);  // a free entry of its own
  SetPixel(mem, 0, 0, PALETTEINDEX(0));
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 250, 0));
  // A foreground palette of greys takes every free entry, that one too.
  std::vector<uint8_t> greys(4 + 4 * 236);
  auto* lp = reinterpret_cast<LOGPALETTE*>(greys.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 236;
  for (int i = 0; i < 236; ++i) {
    BYTE v = static_cast<BYTE>(i + 10);
    // The greys run from 10 to 245. PC_NOCOLLAPSE gives each a slot of its own, even 128 and 192,
    // which equal static greys; without it those two would be shared and a free slot would be left
    // over.
    lp->palPalEntry[i] = PALETTEENTRY{v, v, v, PC_NOCOLLAPSE};
  }
  HPALETTE fg = CreatePalette(lp);
  SelectPalette(screen, fg, FALSE);
  EXPECT_EQ(RealizePalette(screen), 236u);
  // Realised again, the background palette finds its colour anew: the
  // nearest left, the static green.
  RealizePalette(mem);
  // Palette index 0 is unchanged, but it now goes through the new mapping and lands on the static
  // colour only 5 away in green.
  SetPixel(mem, 1, 0, PALETTEINDEX(0));
  EXPECT_EQ(GetPixel(mem, 1, 0), RGB(0, 255, 0));
  SelectPalette(screen, GetStockObject(DEFAULT_PALETTE), FALSE);
  SelectPalette(mem, GetStockObject(DEFAULT_PALETTE), TRUE);
  SelectObject(mem, old_bm);
  DeleteDC(mem);
  DeleteObject(bm);
  EXPECT_TRUE(DeleteObject(fg));
  EXPECT_TRUE(DeleteObject(bg));
}

TEST_F(PaletteTest, NoStaticAndAnimation) {
  // The call answers the previous mode. Without the static colours only black and white stay
  // reserved, at slots 0 and 255, so 254 entries fit.
  EXPECT_EQ(SetSystemPaletteUse(screen, SYSPAL_NOSTATIC), SYSPAL_STATIC);
  auto lp = ramp_palette(254, PC_RESERVED);
  HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(lp.data()));
  SelectPalette(screen, pal, FALSE);
  EXPECT_EQ(RealizePalette(screen), 254u);
  SetPixel(screen, 0, 0, PALETTEINDEX(0));
  // Logical entry 0 went to slot 1, the first after the reserved black.
  EXPECT_EQ(pixel(0, 0), 1u);
  PALETTEENTRY green{0, 255, 0, PC_RESERVED};
  // Animation writes the new colour straight into the slot the entry occupies, with no further
  // RealizePalette; it needs entries marked PC_RESERVED.
  AnimatePalette(pal, 0, 1, &green);
  EXPECT_EQ(host->screen.palette[1] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(SetSystemPaletteUse(screen, SYSPAL_STATIC), SYSPAL_NOSTATIC);
  // Going back to static colours restores slot 1 to its dark red, over the animated green.
  EXPECT_EQ(host->screen.palette[1] & 0xFFFFFF, 0x800000u);
  SelectPalette(screen, GetStockObject(DEFAULT_PALETTE), FALSE);
  DeleteObject(pal);
}

TEST_F(PaletteTest, TrueColourHasNoPalette) {
  attach(32);
  auto lp = ramp_palette(16, 0);
  HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(lp.data()));
  SelectPalette(screen, pal, FALSE);
  EXPECT_EQ(RealizePalette(screen), 0u);
  SetPixel(screen, 0, 0, PALETTEINDEX(1));
  // With 16 entries the ramp steps by 255 / 15 = 17, so entry 1 is (17, 0, 238), written to the
  // pixel as a direct colour.
  EXPECT_EQ(pixel(0, 0), 0x110000u | 238u);
  SetPixel(screen, 1, 0, PALETTERGB(1, 2, 3));
  EXPECT_EQ(pixel(1, 0), 0x010203u);
  SelectPalette(screen, GetStockObject(DEFAULT_PALETTE), FALSE);
  DeleteObject(pal);
}

TEST_F(PaletteTest, GoldenRealisedPalette) {
  auto lp = ramp_palette(64, 0);
  HPALETTE pal = CreatePalette(reinterpret_cast<LOGPALETTE*>(lp.data()));
  SelectPalette(screen, pal, FALSE);
  RealizePalette(screen);
  // Each entry gets a column 4 pixels wide, 64 x 4 = 256 across, in three bands of 16 rows: by
  // palette index, by nearest palette entry and by plain RGB. The last two ask for i * 4, close to
  // the ramp's i * 255 / 63 but not always equal, so they exercise the matching.
  for (int i = 0; i < 64; ++i) {
    HBRUSH b = CreateSolidBrush(PALETTEINDEX(static_cast<WORD>(i)));
    RECT r{static_cast<int16_t>(i * 4), 0, static_cast<int16_t>(i * 4 + 4), 16};
    FillRect(screen, &r, b);
    DeleteObject(b);
    HBRUSH c =
        CreateSolidBrush(PALETTERGB(static_cast<BYTE>(i * 4), 0, static_cast<BYTE>(255 - i * 4)));
    RECT r2{static_cast<int16_t>(i * 4), 16, static_cast<int16_t>(i * 4 + 4), 32};
    FillRect(screen, &r2, c);
    DeleteObject(c);
    HBRUSH d = CreateSolidBrush(RGB(static_cast<BYTE>(i * 4), 0, static_cast<BYTE>(255 - i * 4)));
    RECT r3{static_cast<int16_t>(i * 4), 32, static_cast<int16_t>(i * 4 + 4), 48};
    FillRect(screen, &r3, d);
    DeleteObject(d);
  }
  SelectPalette(screen, GetStockObject(DEFAULT_PALETTE), FALSE);
  DeleteObject(pal);
  golden("palette_realised", 0, 0, 256, 48);
}

TEST_F(RegionTest, CombineAnswersTheKind) {
  // CombineRgn needs an existing region as its destination, so d starts out empty and is
  // overwritten by each call.
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15),
       d = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(d, a, b, RGN_AND), SIMPLEREGION);
  RECT box;
  GetRgnBox(d, &box);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.right, 10);
  EXPECT_EQ(CombineRgn(d, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(CombineRgn(d, a, b, RGN_XOR), COMPLEXREGION);
  // d now holds the XOR: (7, 7) lies in both squares and drops out, while (2, 2) lies only in a.
  EXPECT_FALSE(PtInRegion(d, 7, 7));
  EXPECT_TRUE(PtInRegion(d, 2, 2));
  EXPECT_EQ(CombineRgn(d, a, a, RGN_DIFF), NULLREGION);
  EXPECT_EQ(CombineRgn(d, a, 0, RGN_COPY), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(d, a));
  EXPECT_EQ(OffsetRgn(d, 3, 4), SIMPLEREGION);
  GetRgnBox(d, &box);
  EXPECT_EQ(box.top, 4);
  // 0xC7FF stands for a handle that names no region.
  EXPECT_EQ(CombineRgn(d, a, 0xC7FF, RGN_OR), ERROR);
  for (HRGN r : {a, b, d}) DeleteObject(r);
}

TEST_F(RegionTest, ClipAndVisibility) {
  HRGN r = CreateRectRgn(10, 10, 20, 20);
  SelectClipRgn(screen, r);
  DeleteObject(r);  // the DC keeps its own copy
  // The clip region was given in device units and does not move with the origin. From here device
  // x is logical x - 5, so the clip covers logical x 15 to 25.
  SetWindowOrgEx(screen, 5, 0, nullptr);
  RECT in{14, 14, 16, 16}, out{30, 30, 40, 40};
  // The rectangle is device x 9 to 11, so only its column 10 is inside the clip; a partial overlap
  // is enough.
  EXPECT_TRUE(RectVisible(screen, &in));
  EXPECT_FALSE(RectVisible(screen, &out));
  EXPECT_TRUE(PtVisible(screen, 15, 10));                               // device (10, 10)
  EXPECT_FALSE(PtVisible(screen, 10, 10));                              // device (5, 10)
  EXPECT_EQ(IntersectClipRect(screen, 15, 0, 100, 100), SIMPLEREGION);  // device x from 10
  RECT box;
  GetClipBox(screen, &box);
  EXPECT_EQ(box.left, 15);
  EXPECT_EQ(box.right, 25);
  // The excluded box is device (12, 12) to (14, 14), wholly inside the clip; the hole makes the
  // region complex.
  EXPECT_EQ(ExcludeClipRect(screen, 17, 12, 19, 14), COMPLEXREGION);
  SelectClipRgn(screen, 0);
  SetWindowOrgEx(screen, 0, 0, nullptr);
  EXPECT_TRUE(PtVisible(screen, 600, 400));
}

TEST_F(RegionTest, OffsetClipMovesByLogicalUnits) {
  // x mirrored and doubled, y tripled: a logical offset moves the clip with
  // the logical points.
  SetMapMode(screen, MM_ANISOTROPIC);
  SetWindowExtEx(screen, 2, 1, nullptr);
  SetViewportExtEx(screen, -4, 3, nullptr);
  SetViewportOrgEx(screen, 300, 0, nullptr);
  IntersectClipRect(screen, 0, 0, 10, 10);
  EXPECT_TRUE(PtVisible(screen, 1, 1));
  // The offset is -10, +6 in device units, which puts the clip at logical 5 to 15 by 2 to 12. The
  // four points after it test just inside and outside that box.
  OffsetClipRgn(screen, 5, 2);
  EXPECT_TRUE(PtVisible(screen, 6, 3));
  EXPECT_TRUE(PtVisible(screen, 14, 11));
  EXPECT_FALSE(PtVisible(screen, 1, 1));
  EXPECT_FALSE(PtVisible(screen, 16, 3));
  SelectClipRgn(screen, 0);
  SetMapMode(screen, MM_TEXT);
  SetViewportOrgEx(screen, 0, 0, nullptr);
}

TEST_F(RegionTest, GoldenComplexClip) {
  RECT all{0, 0, 200, 120};
  FillRect(screen, &all, GetStockObject(WHITE_BRUSH));
  HRGN e = CreateEllipticRgn(10, 10, 110, 110);
  HRGN rr = CreateRectRgn(60, 30, 190, 90);
  HRGN c = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(c, e, rr, RGN_XOR);
  POINT tri[3] = {{120, 5}, {195, 5}, {157, 60}};
  HRGN t = CreatePolygonRgn(tri, 3, ALTERNATE);
  // The destination may also be a source; the triangle is added to the XOR already in c.
  CombineRgn(c, c, t, RGN_OR);
  SelectClipRgn(screen, c);
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 255));
  SelectObject(screen, hatch);
  PatBlt(screen, 0, 0, 200, 120, PATCOPY);
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(255, 0, 0));
  SelectObject(screen, pen);
  // Every line passes through (100, 60), the middle of the picture, so the strokes cross the
  // clip's edges at many slopes.
  for (int i = 0; i < 200; i += 12) {
    MoveTo(screen, i, 0);
    LineTo(screen, 200 - i, 120);
  }
  // The clip is removed so that the frame is not cut by it. c is still usable here because the DC
  // clipped with its own copy.
  SelectClipRgn(screen, 0);
  HBRUSH frame = CreateSolidBrush(RGB(0, 128, 0));
  FrameRgn(screen, c, frame, 2, 1);
  // Stock objects replace the pen and the hatch brush, which could not be deleted while selected.
  SelectObject(screen, GetStockObject(BLACK_PEN));
  SelectObject(screen, GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ o : {HGDIOBJ(e), HGDIOBJ(rr), HGDIOBJ(c), HGDIOBJ(t), HGDIOBJ(hatch), HGDIOBJ(pen),
                    HGDIOBJ(frame)})
    EXPECT_TRUE(DeleteObject(o));
  golden("complex_clip", 0, 0, 200, 120);
}

}  // namespace
}  // namespace gditest
