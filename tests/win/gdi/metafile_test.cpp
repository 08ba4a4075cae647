// Memory metafiles: a scene recorded and played gives the pixels of the
// same calls drawn directly, on every target and depth; handles and the
// played-on DC's state.
#include <cstring>
#include <string>
#include <vector>

#include "tests/win/gdi/gdi_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace gditest {
namespace {

constexpr int kW = 160, kH = 100;

class MetafileTest : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    gdi_set_font_catalogue(catalogue.get());
  }
  void TearDown() override {
    gdi_set_font_catalogue(nullptr);
    GdiTest::TearDown();
  }
  std::unique_ptr<FontCatalogue> catalogue = gdi_list_catalogue(
      {{.family = "Pgn Test Sans", .path = PGN_GDI_FONTS "/LiberationSans-Regular.ttf"}});

  // What the scene draws from, made once for each depth: a colour source,
  // a monochrome mask, an 8x8 pattern and a 4x4 DIB.
  struct Inputs {
    HDC src = 0, mask = 0;
    HBITMAP src_bm = 0, mask_bm = 0, pattern = 0;
    Dib dib;
  };
  Inputs inputs() {
    Inputs in;
    in.src = CreateCompatibleDC(screen);
    in.src_bm = CreateCompatibleBitmap(screen, 16, 16);
    SelectObject(in.src, in.src_bm);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        SetPixel(in.src, x, y, RGB(x * 16, y * 16, (x ^ y) & 1 ? 255 : 0));
    in.mask = CreateCompatibleDC(screen);
    in.mask_bm = CreateBitmap(16, 16, 1, 1, nullptr);
    SelectObject(in.mask, in.mask_bm);
    PatBlt(in.mask, 0, 0, 16, 16, WHITENESS);
    for (int i = 0; i < 16; ++i) SetPixel(in.mask, i, i, RGB(0, 0, 0));
    const BYTE rows[16] = {0xF0, 0, 0xE1, 0, 0xC3, 0, 0x87, 0, 0x0F, 0, 0x1E, 0, 0x3C, 0, 0x78, 0};
    in.pattern = CreateBitmap(8, 8, 1, 1, rows);
    in.dib = make_dib(4, 4, 8, BI_RGB, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080},
                      {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2});
    return in;
  }
  void free_inputs(Inputs& in) {
    DeleteDC(in.src);
    DeleteDC(in.mask);
    DeleteObject(in.src_bm);
    DeleteObject(in.mask_bm);
    DeleteObject(in.pattern);
  }

  // Every kind of call a metafile records, as a caller makes them: objects
  // made, selected, drawn with, selected out and deleted.
  void scene(HDC dc, const Inputs& in) {
    int saved = SaveDC(dc);
    HPEN thin = CreatePen(PS_SOLID, 1, RGB(200, 0, 0));
    HPEN wide = CreatePen(PS_SOLID, 5, PALETTERGB(0, 128, 255));
    HPEN dots = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HBRUSH solid = CreateSolidBrush(RGB(0, 160, 0));
    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 255));
    HBRUSH pattern = CreatePatternBrush(in.pattern);
    HFONT font = CreateFont(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                            VARIABLE_PITCH | FF_SWISS, "Pgn Test Sans");
    std::vector<uint8_t> lp(4 + 4 * 3);
    LOGPALETTE* pal = reinterpret_cast<LOGPALETTE*>(lp.data());
    pal->palVersion = 0x300;
    pal->palNumEntries = 3;
    pal->palPalEntry[0] = {10, 200, 30, 0};
    PALETTEENTRY more[2] = {{250, 100, 0, 0}, {90, 0, 160, 0}};
    std::memcpy(&pal->palPalEntry[1], more, sizeof more);
    HPALETTE palette = CreatePalette(pal);

    SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    HGDIOBJ old_pen = SelectObject(dc, thin);
    HGDIOBJ old_brush = SelectObject(dc, solid);
    SetBkColor(dc, RGB(255, 255, 0));
    SetTextColor(dc, RGB(128, 0, 128));
    Rectangle(dc, 2, 2, 30, 20);
    SelectObject(dc, hatch);
    SetBkMode(dc, TRANSPARENT);
    Ellipse(dc, 32, 2, 60, 22);
    SelectObject(dc, wide);
    SelectObject(dc, pattern);
    SetBkMode(dc, OPAQUE);
    RoundRect(dc, 64, 4, 100, 26, 12, 8);
    SelectObject(dc, dots);
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    Arc(dc, 2, 24, 30, 44, 30, 24, 2, 44);
    Pie(dc, 32, 24, 60, 44, 60, 34, 32, 24);
    SelectObject(dc, thin);
    Chord(dc, 62, 28, 100, 48, 100, 28, 62, 48);
    SetROP2(dc, R2_XORPEN);
    POINT tri[3] = {{4, 48}, {40, 52}, {14, 70}};
    Polygon(dc, tri, 3);
    SetROP2(dc, R2_COPYPEN);
    SetPolyFillMode(dc, WINDING);
    POINT two[8] = {{44, 50}, {60, 50}, {60, 66}, {44, 66}, {48, 54}, {56, 54}, {56, 62}, {48, 62}};
    int counts[2] = {4, 4};
    PolyPolygon(dc, two, counts, 2);
    POINT zig[4] = {{64, 52}, {72, 60}, {80, 52}, {88, 64}};
    Polyline(dc, zig, 4);
    MoveTo(dc, 90, 50);
    LineTo(dc, 100, 70);
    LineTo(dc, 92, 72);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SaveDC(dc);
    OffsetWindowOrgEx(dc, -104, -2, nullptr);
    IntersectClipRect(dc, 0, 0, 20, 12);
    PatBlt(dc, 0, 0, 40, 40, PATINVERT);
    RestoreDC(dc, -1);
    BitBlt(dc, 128, 2, 16, 16, in.src, 0, 0, SRCCOPY);
    BitBlt(dc, 144, 2, 16, 16, in.mask, 0, 0, SRCCOPY);  // mono in the text and bk colours
    BitBlt(dc, 128, 2, 16, 16, in.mask, 0, 0, SRCAND);
    StretchBlt(dc, 104, 20, 40, 20, in.src, 15, 0, -16, 16, SRCCOPY);
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 146, 20, 8, 8, in.src, 0, 0, 16, 16, SRCCOPY);
    SetPixel(dc, 150, 40, RGB(255, 0, 0));
    SetPixel(dc, 151, 40, PALETTEINDEX(2));
    StretchDIBits(dc, 104, 44, 12, 12, 0, 0, 4, 4, in.dib.bits(), in.dib.info(), DIB_RGB_COLORS,
                  SRCCOPY);
    SetDIBitsToDevice(dc, 120, 44, 4, 4, 0, 0, 0, 4, in.dib.bits(), in.dib.info(), DIB_RGB_COLORS);
    HRGN clip = CreateRectRgn(0, 74, 60, 100);
    SelectClipRgn(dc, clip);
    DeleteObject(clip);
    HGDIOBJ old_font = SelectObject(dc, font);
    SetTextAlign(dc, TA_BASELINE);
    TextOut(dc, 4, 92, "Pedagon metafile", 16);
    SelectClipRgn(dc, 0);
    RECT box{70, 78, 110, 96};
    int16_t dx[3] = {12, 12, 12};
    SetTextCharacterExtra(dc, 1);
    ExtTextOut(dc, 72, 92, ETO_OPAQUE, &box, "abc", 3, dx);
    RECT fill{112, 80, 130, 96};
    FillRect(dc, &fill, hatch);
    FrameRect(dc, &fill, static_cast<HBRUSH>(COLOR_WINDOWTEXT + 1));
    // Mapping, origins, the brush origin and the clip, in a corner of their
    // own: a region selected, a rectangle excluded, the clip moved.
    SaveDC(dc);
    HRGN area = CreateRectRgn(134, 46, 158, 98);
    SelectObject(dc, area);
    DeleteObject(area);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, 2, 2, nullptr);
    SetViewportExtEx(dc, 3, 4, nullptr);
    SetWindowOrgEx(dc, 10, 20, nullptr);
    SetViewportOrgEx(dc, 130, 40, nullptr);
    OffsetViewportOrgEx(dc, 2, 4, nullptr);  // logical (10, 20) on device (132, 44)
    ExcludeClipRect(dc, 14, 24, 18, 30);
    OffsetClipRgn(dc, 2, -2);  // (3, -4) on the device
    SetBrushOrg(dc, 3, 5);
    SelectObject(dc, pattern);
    Rectangle(dc, 10, 20, 27, 47);
    RECT inverted{12, 30, 24, 40};
    InvertRect(dc, &inverted);
    RestoreDC(dc, -1);
    SelectObject(dc, old_font);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    RestoreDC(dc, saved);
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(thin), wide, dots, solid, hatch, pattern, font, palette})
      EXPECT_TRUE(DeleteObject(o));
  }

  // A white bitmap of the scene's size in a memory DC of its own.
  struct Canvas {
    HDC dc = 0;
    HBITMAP bm = 0;
  };
  Canvas canvas(HBITMAP mono = 0) {
    Canvas c;
    c.dc = CreateCompatibleDC(screen);
    c.bm = mono ? mono : CreateCompatibleBitmap(screen, kW, kH);
    SelectObject(c.dc, c.bm);
    PatBlt(c.dc, 0, 0, kW, kH, WHITENESS);
    return c;
  }
  std::vector<uint8_t> bits(const Canvas& c) {
    BITMAP b;
    GetObject(c.bm, sizeof b, &b);
    std::vector<uint8_t> out(static_cast<size_t>(b.bmWidthBytes) * b.bmHeight);
    GetBitmapBits(c.bm, static_cast<LONG>(out.size()), out.data());
    return out;
  }
  // The pixels that differ, as "x,y" of the first few and their number;
  // empty when the bits are the same.
  std::string differences(const Canvas& a, const std::vector<uint8_t>& want) {
    std::vector<uint8_t> got = bits(a);
    if (got == want) return "";
    BITMAP b;
    GetObject(a.bm, sizeof b, &b);
    std::string out;
    int n = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] == want[i]) continue;
      int bytes = b.bmBitsPixel == 32 ? 4 : 1;
      size_t x = (i % static_cast<size_t>(b.bmWidthBytes)) / bytes,
             y = i / static_cast<size_t>(b.bmWidthBytes);
      if (n++ < 8) out += std::to_string(x) + "," + std::to_string(y) + " ";
    }
    return out + "(" + std::to_string(n) + " bytes)";
  }
  void free_canvas(Canvas& c) {
    DeleteDC(c.dc);
    DeleteObject(c.bm);
  }
  HMETAFILE record(const Inputs& in) {
    HDC mf = CreateMetaFile(nullptr);
    EXPECT_NE(mf, 0u);
    scene(mf, in);
    return CloseMetaFile(mf);
  }
};

TEST_F(MetafileTest, PlaybackDrawsWhatTheCallsDrawOnEveryTargetAndDepth) {
  for (int bpp : {8, 32}) {
    SCOPED_TRACE(bpp);
    attach(bpp);
    Inputs in = inputs();
    Canvas direct = canvas();
    scene(direct.dc, in);
    std::vector<uint8_t> want = bits(direct);
    int drawn = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) drawn += GetPixel(direct.dc, x, y) != RGB(255, 255, 255);
    EXPECT_GT(drawn, kW * kH / 3);  // the scene covers much of the bitmap
    // Its corner block: the region moved by (3, -4) clips the rectangle, the
    // excluded part with it.
    EXPECT_NE(GetPixel(direct.dc, 150, 50), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(direct.dc, 136, 70), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(direct.dc, 150, 95), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(direct.dc, 144, 54), RGB(255, 255, 255));
    EXPECT_NE(GetPixel(direct.dc, 144, 61), RGB(255, 255, 255));

    HMETAFILE mf = record(in);
    ASSERT_NE(mf, 0u);
    // Onto a bitmap.
    Canvas played = canvas();
    EXPECT_TRUE(PlayMetaFile(played.dc, mf));
    EXPECT_EQ(differences(played, want), "");
    // Onto the screen, read back through a bitmap.
    PatBlt(screen, 0, 0, kW, kH, WHITENESS);
    EXPECT_TRUE(PlayMetaFile(screen, mf));
    Canvas shot = canvas();
    BitBlt(shot.dc, 0, 0, kW, kH, screen, 0, 0, SRCCOPY);
    EXPECT_EQ(differences(shot, want), "");
    // Into another metafile, which then plays the same.
    HDC copy_dc = CreateMetaFile(nullptr);
    EXPECT_TRUE(PlayMetaFile(copy_dc, mf));
    HMETAFILE copy = CloseMetaFile(copy_dc);
    Canvas again = canvas();
    EXPECT_TRUE(PlayMetaFile(again.dc, copy));
    EXPECT_EQ(differences(again, want), "");

    EXPECT_TRUE(DeleteMetaFile(copy));
    EXPECT_TRUE(DeleteMetaFile(mf));
    for (Canvas* c : {&direct, &played, &shot, &again}) free_canvas(*c);
    free_inputs(in);
  }
}

// The target's own mapping carries the whole picture; the target's state
// is as before afterwards.
TEST_F(MetafileTest, PlaybackFollowsTheTargetsMappingAndLeavesItsState) {
  struct Case {
    const char* name;
    int map_mode, org_x, org_y, view_x, view_y;
  };
  const Case cases[] = {{"window origin", MM_TEXT, 10, 5, 1, 1},
                        {"scaled", MM_ANISOTROPIC, -20, 4, 3, 2}};
  Inputs in = inputs();
  HMETAFILE mf = record(in);
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the scene does not set itself is the target's: its ROP2 too.
    auto setup = [&](HDC dc) {
      SetMapMode(dc, c.map_mode);
      SetWindowExtEx(dc, 2, 2, nullptr);
      SetViewportExtEx(dc, 2 * c.view_x, 2 * c.view_y, nullptr);
      SetWindowOrgEx(dc, c.org_x, c.org_y, nullptr);
      SelectObject(dc, pen);
      SetTextColor(dc, RGB(9, 8, 7));
      SetROP2(dc, R2_MERGEPEN);
    };
    Canvas direct = canvas(), played = canvas();
    setup(direct.dc);
    scene(direct.dc, in);
    setup(played.dc);
    EXPECT_TRUE(PlayMetaFile(played.dc, mf));
    EXPECT_EQ(differences(played, bits(direct)), "");
    POINT org;
    GetWindowOrgEx(played.dc, &org);
    EXPECT_EQ(org.x, c.org_x);
    EXPECT_EQ(org.y, c.org_y);
    EXPECT_EQ(GetMapMode(played.dc), c.map_mode);
    EXPECT_EQ(GetCurrentObject(played.dc, OBJ_PEN), pen);
    EXPECT_EQ(GetCurrentObject(played.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetTextColor(played.dc), RGB(9, 8, 7));
    EXPECT_EQ(GetROP2(played.dc), R2_MERGEPEN);
    EXPECT_EQ(GetBkMode(played.dc), OPAQUE);
    EXPECT_EQ(SaveDC(played.dc), 1);  // no saved state left behind
    free_canvas(direct);
    free_canvas(played);
  }
  DeleteObject(pen);
  DeleteMetaFile(mf);
  free_inputs(in);
}

// The objects a playback makes are deleted: far more playbacks than the
// object table has room for objects run out of nothing.
TEST_F(MetafileTest, PlaybackDeletesTheObjectsItMakes) {
  HDC rec = CreateMetaFile(nullptr);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(rec, pen);
  SelectObject(rec, brush);
  Rectangle(rec, 0, 0, 4, 4);
  SelectObject(rec, GetStockObject(BLACK_PEN));
  SelectObject(rec, GetStockObject(WHITE_BRUSH));
  HMETAFILE mf = CloseMetaFile(rec);
  // Recorded by description: the metafile needs none of the handles.
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(brush));
  Canvas c = canvas();
  for (int i = 0; i < 1500; ++i) ASSERT_TRUE(PlayMetaFile(c.dc, mf)) << i;
  EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(c.dc, 1, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(c.dc, 4, 4), RGB(255, 255, 255));
  HPEN after = CreatePen(PS_SOLID, 1, 0);
  EXPECT_NE(after, 0u);
  DeleteObject(after);
  DeleteMetaFile(mf);
  free_canvas(c);
}

// A picture of more objects than the table has room for: each made when
// selected, deleted once selected out or restored away, so every shape
// keeps its colours.
TEST_F(MetafileTest, APictureOfMoreObjectsThanTheTablePlaysInFull) {
  attach(32);
  constexpr int kShapes = 700, kColumns = kW / 4;
  auto pen_colour = [](int i) { return RGB(i & 0xFF, i >> 8, 7); };
  auto brush_colour = [](int i) { return RGB(9, i & 0xFF, 128 + (i >> 8)); };
  HDC rec = CreateMetaFile(nullptr);
  for (int i = 0; i < kShapes; ++i) {
    HPEN pen = CreatePen(PS_SOLID, 1, pen_colour(i));
    HBRUSH brush = CreateSolidBrush(brush_colour(i));
    // Half of them let go of their objects by a RestoreDC.
    int saved = i % 2 ? SaveDC(rec) : 0;
    HGDIOBJ old_pen = SelectObject(rec, pen), old_brush = SelectObject(rec, brush);
    int x = i % kColumns * 4, y = i / kColumns * 4;
    Rectangle(rec, x, y, x + 4, y + 4);
    if (saved) {
      RestoreDC(rec, saved);
    } else {
      SelectObject(rec, old_pen);
      SelectObject(rec, old_brush);
    }
    DeleteObject(pen);
    DeleteObject(brush);
  }
  HMETAFILE mf = CloseMetaFile(rec);
  Canvas c = canvas();
  EXPECT_TRUE(PlayMetaFile(c.dc, mf));
  int wrong = 0;
  for (int i = 0; i < kShapes; ++i) {
    int x = i % kColumns * 4, y = i / kColumns * 4;
    if (GetPixel(c.dc, x, y) != pen_colour(i) || GetPixel(c.dc, x + 1, y + 1) != brush_colour(i))
      ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(GetPixel(c.dc, kShapes % kColumns * 4, kShapes / kColumns * 4), RGB(255, 255, 255));
  DeleteMetaFile(mf);
  free_canvas(c);
}

// A playback that cannot make an object (or a clip region) it needs fails,
// though it draws the rest.
TEST_F(MetafileTest, PlaybackFailsWhenAnObjectCannotBeMade) {
  HDC rec = CreateMetaFile(nullptr);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  SelectObject(rec, red);
  MoveTo(rec, 0, 0);
  LineTo(rec, 4, 0);
  HRGN clip = CreateRectRgn(0, 2, 4, 4);
  SelectClipRgn(rec, clip);
  PatBlt(rec, 0, 0, 4, 4, BLACKNESS);
  SelectObject(rec, GetStockObject(BLACK_PEN));
  HMETAFILE pen_and_clip = CloseMetaFile(rec);
  rec = CreateMetaFile(nullptr);
  SelectClipRgn(rec, clip);
  HMETAFILE clip_only = CloseMetaFile(rec);
  DeleteObject(red);
  DeleteObject(clip);
  Canvas c = canvas();
  EXPECT_TRUE(PlayMetaFile(c.dc, pen_and_clip));
  EXPECT_TRUE(PlayMetaFile(c.dc, clip_only));
  // The table full: nothing more can be made.
  std::vector<HPEN> filler;
  while (HPEN p = CreatePen(PS_SOLID, 1, 0)) filler.push_back(p);
  ASSERT_GT(filler.size(), 900u);
  PatBlt(c.dc, 0, 0, 4, 4, WHITENESS);
  EXPECT_FALSE(PlayMetaFile(c.dc, pen_and_clip));
  EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 0, 0));  // the line in the target's pen
  EXPECT_EQ(GetPixel(c.dc, 0, 1), RGB(0, 0, 0));  // the blit without the clip
  EXPECT_FALSE(PlayMetaFile(c.dc, clip_only));
  for (HPEN p : filler) DeleteObject(p);
  EXPECT_TRUE(PlayMetaFile(c.dc, clip_only));
  DeleteMetaFile(pen_and_clip);
  DeleteMetaFile(clip_only);
  free_canvas(c);
}

// Colour pixels are recorded with the colours they show: played after
// another palette took the system palette's entries they used, a blit and
// a colour pattern brush are drawn in their own colours (the nearest the
// target's palette has), not in what those entries show now.
TEST_F(MetafileTest, RecordedColourPixelsKeepTheirColoursUnderAnotherPalette) {
  auto make_palette = [](std::vector<PALETTEENTRY> entries) {
    std::vector<uint8_t> lp(4 + 4 * entries.size());
    auto* p = reinterpret_cast<LOGPALETTE*>(lp.data());
    p->palVersion = 0x300;
    p->palNumEntries = static_cast<WORD>(entries.size());
    std::memcpy(p->palPalEntry, entries.data(), 4 * entries.size());
    return CreatePalette(p);
  };
  HPALETTE first = make_palette({{10, 200, 30, 0}, {250, 100, 0, 0}, {90, 0, 160, 0}});
  HPALETTE second = make_palette({{0, 0, 200, 0}, {200, 200, 0, 0}, {40, 40, 40, 0}});
  HGDIOBJ old_palette = SelectPalette(screen, first, FALSE);
  RealizePalette(screen);
  // An 8x8 source in the first palette's colours, and a pattern brush of it.
  HDC src = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 8, 8);
  SelectObject(src, bm);
  SelectPalette(src, first, FALSE);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) SetPixel(src, x, y, PALETTEINDEX((x + y) % 3));
  HBRUSH pattern = CreatePatternBrush(bm);
  auto draw = [&](HDC dc) {
    BitBlt(dc, 0, 0, 8, 8, src, 0, 0, SRCCOPY);
    HGDIOBJ old = SelectObject(dc, pattern);
    PatBlt(dc, 8, 0, 8, 8, PATCOPY);
    SelectObject(dc, old);
  };
  HDC rec = CreateMetaFile(nullptr);
  draw(rec);
  HMETAFILE mf = CloseMetaFile(rec);
  // Under the palette it was recorded in: the pixels of the calls themselves.
  Canvas direct = canvas(), played = canvas();
  draw(direct.dc);
  EXPECT_TRUE(PlayMetaFile(played.dc, mf));
  EXPECT_EQ(differences(played, bits(direct)), "");
  EXPECT_EQ(GetPixel(played.dc, 0, 0), RGB(10, 200, 30));
  // The second palette takes the entries; the target has the default palette.
  SelectPalette(screen, second, FALSE);
  RealizePalette(screen);
  Canvas later = canvas();
  EXPECT_TRUE(PlayMetaFile(later.dc, mf));
  const COLORREF nearest[3] = {RGB(0, 255, 0), RGB(255, 0, 0), RGB(128, 0, 128)};
  std::string wrong;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      if (GetPixel(later.dc, x, y) != nearest[((x & 7) + y) % 3])
        wrong += std::to_string(x) + "," + std::to_string(y) + " ";
  EXPECT_EQ(wrong, "");
  SelectPalette(screen, static_cast<HPALETTE>(old_palette), FALSE);
  SelectPalette(src, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  DeleteMetaFile(mf);
  for (Canvas* c : {&direct, &played, &later}) free_canvas(*c);
  DeleteDC(src);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(bm), pattern, first, second}) EXPECT_TRUE(DeleteObject(o));
}

// The calls a metafile records cost other DCs nothing more than the test
// of their kind: no record is made, no memory allocated.
TEST_F(MetafileTest, RecordedCallsAllocateNothingOnOtherDcs) {
#if defined(__SANITIZE_ADDRESS__)
  static int allocations = 0;
  static bool counting = false;
  static bool installed = __sanitizer_install_malloc_and_free_hooks(
      [](const volatile void*, size_t) { allocations += counting; }, [](const volatile void*) {});
  ASSERT_TRUE(installed);
  Canvas c = canvas();
  POINT p;
  SIZE sz;
  allocations = 0;
  counting = true;
  for (int i = 0; i < 10; ++i) {
    SetMapMode(c.dc, MM_ANISOTROPIC);
    SetWindowExtEx(c.dc, 2, 3, &sz);
    SetViewportExtEx(c.dc, 4, 5, &sz);
    SetWindowOrgEx(c.dc, i, 2, &p);
    OffsetWindowOrgEx(c.dc, 1, 1, &p);
    SetViewportOrgEx(c.dc, 3, i, &p);
    OffsetViewportOrgEx(c.dc, -1, 2, &p);
    SetMapMode(c.dc, MM_TEXT);
    MoveToEx(c.dc, i, i, &p);
    SetTextAlign(c.dc, TA_BASELINE);
    SetTextCharacterExtra(c.dc, i);
    SetTextColor(c.dc, RGB(i, 0, 0));
    SetBkColor(c.dc, RGB(0, i, 0));
    SetBkMode(c.dc, TRANSPARENT);
    SetROP2(c.dc, R2_XORPEN);
    SetBrushOrg(c.dc, i, i);
  }
  counting = false;
  EXPECT_EQ(allocations, 0);
  free_canvas(c);
#else
  GTEST_SKIP() << "counts allocations through the address sanitizer";
#endif
}

TEST_F(MetafileTest, HandlesOfTheWrongKindOrStaleFail) {
  EXPECT_EQ(CreateMetaFile("PICTURE.WMF"), 0u);  // memory metafiles only
  HDC mem = CreateCompatibleDC(screen);
  EXPECT_EQ(CloseMetaFile(mem), 0u);
  EXPECT_EQ(CloseMetaFile(screen), 0u);
  EXPECT_EQ(CloseMetaFile(0), 0u);
  EXPECT_TRUE(PatBlt(mem, 0, 0, 1, 1, WHITENESS));  // still a working DC
  HDC rec = CreateMetaFile(nullptr);
  HMETAFILE mf = CloseMetaFile(rec);
  ASSERT_NE(mf, 0u);
  EXPECT_EQ(CloseMetaFile(rec), 0u);  // the recording DC is gone
  EXPECT_FALSE(PatBlt(rec, 0, 0, 1, 1, WHITENESS));
  EXPECT_FALSE(DeleteObject(mf));  // no GDI object
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  EXPECT_FALSE(DeleteMetaFile(pen));
  EXPECT_FALSE(PlayMetaFile(mem, pen));
  EXPECT_FALSE(PlayMetaFile(pen, mf));
  EXPECT_TRUE(PlayMetaFile(mem, mf));  // an empty metafile plays
  EXPECT_TRUE(DeleteMetaFile(mf));
  EXPECT_FALSE(DeleteMetaFile(mf));
  EXPECT_FALSE(PlayMetaFile(mem, mf));
  DeleteObject(pen);
  DeleteDC(mem);
}

// What a metafile DC answers where there is no device.
TEST_F(MetafileTest, AMetafileDcHasNoDevice) {
  HDC rec = CreateMetaFile(nullptr);
  EXPECT_EQ(GetDeviceCaps(rec, TECHNOLOGY), DT_METAFILE);
  EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(rec, BITSPIXEL), 8);
  HBITMAP bm = CreateCompatibleBitmap(screen, 4, 4);
  EXPECT_EQ(SelectObject(rec, bm), 0u);
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  EXPECT_EQ(SelectObject(rec, pen), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(rec, GetStockObject(BLACK_PEN)), pen);
  EXPECT_EQ(GetPixel(rec, 0, 0), CLR_INVALID);
  EXPECT_FALSE(FloodFill(rec, 0, 0, 0));
  RECT r{0, 0, 10, 10};
  EXPECT_TRUE(RectVisible(rec, &r));
  EXPECT_TRUE(PtVisible(rec, -5, 900));
  EXPECT_EQ(GetClipBox(rec, &r), ERROR);
  MoveTo(rec, 3, 4);
  LineTo(rec, 7, 9);
  EXPECT_EQ(GetCurrentPosition(rec), MAKELONG(7, 9));
  EXPECT_EQ(StretchDIBits(rec, 0, 0, 4, 4, 9, 9, 4, 4, &r, nullptr, DIB_RGB_COLORS, SRCCOPY), 0);
  DeleteMetaFile(CloseMetaFile(rec));
  // Nor are the region fills, scrolling and the focus rectangle: they fail
  // or do nothing, and leave nothing to play.
  rec = CreateMetaFile(nullptr);
  HRGN rgn = CreateRectRgn(0, 0, 8, 8);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  SelectObject(rec, black);
  EXPECT_FALSE(FillRgn(rec, rgn, black));
  EXPECT_FALSE(PaintRgn(rec, rgn));
  EXPECT_FALSE(InvertRgn(rec, rgn));
  EXPECT_FALSE(FrameRgn(rec, rgn, black, 1, 1));
  RECT scroll{0, 0, 8, 8}, update{};
  EXPECT_FALSE(ScrollDC(rec, 2, 2, &scroll, nullptr, rgn, &update));
  DrawFocusRect(rec, &scroll);
  HMETAFILE mf = CloseMetaFile(rec);
  Canvas c = canvas();
  std::vector<uint8_t> blank = bits(c);
  EXPECT_TRUE(PlayMetaFile(c.dc, mf));
  EXPECT_EQ(differences(c, blank), "");
  free_canvas(c);
  DeleteMetaFile(mf);
  DeleteObject(rgn);
  DeleteObject(pen);
  DeleteObject(bm);
}

// A colour source blitted onto a monochrome bitmap: the source's background
// colour, taken when recorded, still gives the white pixels.
TEST_F(MetafileTest, ColourSourceOntoMonochromeKeepsItsBackgroundColour) {
  Inputs in = inputs();
  SetBkColor(in.src, RGB(0, 16, 255));  // pixel (0, 1)
  HDC rec = CreateMetaFile(nullptr);
  BitBlt(rec, 0, 0, 16, 16, in.src, 0, 0, SRCCOPY);
  HMETAFILE mf = CloseMetaFile(rec);
  SetBkColor(in.src, RGB(255, 255, 255));  // no longer the source's key
  Canvas direct = canvas(CreateBitmap(kW, kH, 1, 1, nullptr));
  Canvas played = canvas(CreateBitmap(kW, kH, 1, 1, nullptr));
  SetBkColor(in.src, RGB(0, 16, 255));
  BitBlt(direct.dc, 0, 0, 16, 16, in.src, 0, 0, SRCCOPY);
  SetBkColor(in.src, RGB(255, 255, 255));
  PlayMetaFile(played.dc, mf);
  EXPECT_EQ(differences(played, bits(direct)), "");
  EXPECT_EQ(GetPixel(played.dc, 0, 1), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(played.dc, 1, 1), RGB(0, 0, 0));
  DeleteMetaFile(mf);
  free_canvas(direct);
  free_canvas(played);
  free_inputs(in);
}

}  // namespace
}  // namespace gditest
