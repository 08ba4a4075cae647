// Lines and shapes: the pixel rules, pens, ROP2 modes, fills, mapping modes.
#include <cstring>
#include <vector>

#include "tests/win/gdi/gdi_fixture.h"

namespace gditest {
namespace {

// Starts from a white 640 by 480 area, so a black pixel found later is one the test has drawn.
// Tests that need that ground, HugeShapeTest among them, derive from this class.
class ShapesTest : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    RECT r{0, 0, 640, 480};
    FillRect(screen, &r, GetStockObject(WHITE_BRUSH));
  }
  // The black pixels of a row, as a string of '#' and '.'.
  std::string row(int y, int x0, int x1) const {
    std::string s;
    // Only the value 0 counts as '#'; a coloured pixel reads as '.', just like the white ground.
    // x1 is excluded, so the string has x1 - x0 characters.
    for (int x = x0; x < x1; ++x) s += pixel(x, y) == 0 ? '#' : '.';
    return s;
  }
};

TEST_F(ShapesTest, LinesLeaveOutTheirLastPoint) {
  MoveTo(screen, 1, 1);
  LineTo(screen, 6, 1);
  // The line covers x 1 to 5. The current position still moves on to the undrawn point 6, so a
  // following LineTo would begin there and leave no gap.
  EXPECT_EQ(row(1, 0, 8), ".#####..");
  EXPECT_EQ(GetCurrentPosition(screen), MAKELONG(6, 1));
  // The corner (4, 3) is left out by the first segment but drawn as the start of the second, so
  // row 3 is black from 1 to 4. Only the final point (4, 6) stays white.
  POINT pts[3] = {{1, 3}, {4, 3}, {4, 6}};
  Polyline(screen, pts, 3);
  EXPECT_EQ(row(3, 0, 6), ".####.");
  EXPECT_EQ(row(6, 0, 6), "......");
  EXPECT_EQ(row(5, 0, 6), "....#.");
}

TEST_F(ShapesTest, RectanglesExcludeRightAndBottom) {
  // The outline runs over columns 1 to 4 and rows 1 to 3. The white brush fills what lies between,
  // which is why row 2 is open in the middle.
  Rectangle(screen, 1, 1, 5, 4);
  EXPECT_EQ(row(1, 0, 6), ".####.");
  EXPECT_EQ(row(2, 0, 6), ".#..#.");
  EXPECT_EQ(row(3, 0, 6), ".####.");
  EXPECT_EQ(row(4, 0, 6), "......");
  // With the null pen the filled area is one pixel smaller.
  SelectObject(screen, GetStockObject(NULL_PEN));
  // Without a pen only the fill can leave a mark, and a white one would not show on the white
  // ground. Columns 1 to 3 and rows 10 and 11 are expected.
  SelectObject(screen, GetStockObject(BLACK_BRUSH));
  Rectangle(screen, 1, 10, 5, 13);
  EXPECT_EQ(row(10, 0, 6), ".###..");
  EXPECT_EQ(row(11, 0, 6), ".###..");
  EXPECT_EQ(row(12, 0, 6), "......");
  SelectObject(screen, GetStockObject(BLACK_PEN));
  SelectObject(screen, GetStockObject(WHITE_BRUSH));
}

TEST_F(ShapesTest, EllipseStaysInsideItsRectangle) {
  SelectObject(screen, GetStockObject(BLACK_BRUSH));
  Ellipse(screen, 10, 10, 20, 16);
  // The bounds start inverted, so an ellipse that left no black pixel would fail the checks below.
  // The 30 by 30 scan reaches past the box on every side and would also catch ink outside it.
  int l = 640, r = -1, t = 480, b = -1;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if (pixel(x, y) == 0)
        l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
  EXPECT_EQ(l, 10);
  EXPECT_EQ(r, 19);
  EXPECT_EQ(t, 10);
  EXPECT_EQ(b, 15);
  SelectObject(screen, GetStockObject(WHITE_BRUSH));
}

TEST_F(ShapesTest, XorTwiceRestores) {
  HPEN pen = CreatePen(PS_SOLID, 5, RGB(255, 0, 0));
  SelectObject(screen, pen);
  SetROP2(screen, R2_XORPEN);
  // d ^ p ^ p is d, so the second pass undoes the first as long as both touch the same pixels. A
  // pixel hit several times within one pass is hit as often in the next, which keeps the total
  // even.
  for (int pass = 0; pass < 2; ++pass) {
    MoveTo(screen, 10, 10);
    LineTo(screen, 60, 35);
    Ellipse(screen, 70, 10, 110, 40);
  }
  for (int y = 0; y < 50; ++y) EXPECT_EQ(row(y, 0, 120), std::string(120, '.')) << y;
  SetROP2(screen, R2_COPYPEN);
  // The pen has to leave the DC before DeleteObject, which does not delete a selected pen.
  SelectObject(screen, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

TEST_F(ShapesTest, AnisotropicMappingScalesShapes) {
  // The mode comes first because MM_TEXT ignores calls that set the extents. From here device x is
  // 2 * x + 10 and device y is y / 2 + 10.
  SetMapMode(screen, MM_ANISOTROPIC);
  SetWindowExtEx(screen, 100, 100, nullptr);
  SetViewportExtEx(screen, 200, 50, nullptr);
  SetViewportOrgEx(screen, 10, 10, nullptr);
  SelectObject(screen, GetStockObject(BLACK_BRUSH));
  HPEN thin = CreatePen(PS_SOLID, 0, 0);  // one pixel at any scale
  SelectObject(screen, thin);
  Rectangle(screen, 0, 0, 10, 10);  // device (10, 10) to (30, 15)
  EXPECT_EQ(row(10, 8, 32), "..####################..");
  EXPECT_EQ(row(14, 8, 32), "..####################..");
  HPEN wide = CreatePen(PS_SOLID, 1, 0);  // two pixels wide on this scale
  SelectObject(screen, wide);
  Rectangle(screen, 0, 20, 10, 30);
  // A two-pixel pen puts its extra pixel before the edge: the left edge at 10 inks 9 and 10, the
  // right edge at 29 inks 28 and 29. Hence 21 black pixels, where the thin pen gave 20.
  EXPECT_EQ(row(20, 8, 32), ".#####################..");
  SelectObject(screen, GetStockObject(BLACK_PEN));
  DeleteObject(thin);
  DeleteObject(wide);
  // Row 15 is the excluded bottom of the first rectangle and lies above the second, whose band
  // begins at row 19.
  EXPECT_EQ(row(15, 8, 32), std::string(24, '.'));
  POINT p{10, 10};
  LPtoDP(screen, &p, 1);
  EXPECT_EQ(p.x, 30);
  EXPECT_EQ(p.y, 15);
  DPtoLP(screen, &p, 1);
  EXPECT_EQ(p.x, 10);
  SetMapMode(screen, MM_TEXT);
  SelectObject(screen, GetStockObject(WHITE_BRUSH));
}

// Shapes far larger than the screen: rasterised only where they can be
// seen, without overflow, in the time of a small one. Each is black at a
// pixel of the screen.
struct HugeShape {
  const char* what;
  // In logical units, so the scale applies to it too: 3 at a scale of 1000 is a pen 3000 pixels
  // wide.
  int pen_width;
  int scale;  // MM_ANISOTROPIC viewport per window unit (1: MM_TEXT)
  // Called with the pen, a black brush and the mapping already set. As a plain function pointer it
  // takes only lambdas without captures.
  void (*draw)(HDC);
  int x, y;  // a pixel it covers
};

class HugeShapeTest : public ShapesTest, public ::testing::WithParamInterface<HugeShape> {};

TEST_P(HugeShapeTest, DrawsTheVisiblePart) {
  const HugeShape& c = GetParam();
  HPEN pen = CreatePen(PS_SOLID, c.pen_width, RGB(0, 0, 0));
  HGDIOBJ old_pen = SelectObject(screen, pen);
  SelectObject(screen, GetStockObject(BLACK_BRUSH));
  // At scale 1 the DC stays in MM_TEXT. The origin is left alone in both cases, so logical (0, 0)
  // is the screen's top left corner.
  if (c.scale > 1) {
    SetMapMode(screen, MM_ANISOTROPIC);
    SetWindowExtEx(screen, 1, 1, nullptr);
    SetViewportExtEx(screen, c.scale, c.scale, nullptr);
  }
  c.draw(screen);
  EXPECT_EQ(pixel(c.x, c.y), 0u) << c.what;
  SetMapMode(screen, MM_TEXT);
  SelectObject(screen, old_pen);
  DeleteObject(pen);
}

// The test pixels follow from the geometry. The wide outline passes x 320 at about y 2, and its
// 40-pixel pen reaches beyond y 5. Arcs run counterclockwise, so the pie from south to east is the
// quarter right of and below the origin, and the chord from west to east is the lower half; both
// hold (320, 10).
INSTANTIATE_TEST_SUITE_P(
    Cases, HugeShapeTest,
    ::testing::Values(
        HugeShape{"line upwards across 64000 rows", 1, 1,
                  [](HDC dc) {
                    // Both ends fit in 16 signed bits, but the distance of 64000 between them does
                    // not.
                    MoveTo(dc, 100, 32000);
                    LineTo(dc, 100, -32000);
                  },
                  100, 200},
        HugeShape{"dashed line, phase kept", 1, 1,
                  [](HDC dc) {
                    HPEN dash = CreatePen(PS_DASH, 1, RGB(0, 0, 0));
                    HGDIOBJ old = SelectObject(dc, dash);
                    MoveTo(dc, -32000, 10);
                    // x 8 is 32008 pixels from the start, which is 1333 periods of 24 and 16
                    // pixels more, and that is still within a dash.
                    LineTo(dc, 32000, 10);  // a dash starts every 24 pixels from x -32000
                    // SelectObject hands back the dash pen as it reinstates the old one, so the
                    // pen is already out of the DC when it is deleted.
                    DeleteObject(SelectObject(dc, old));
                  },
                  8, 10},
        HugeShape{"ellipse of 64000", 1, 1,
                  [](HDC dc) { Ellipse(dc, -32000, -32000, 32000, 32000); }, 320, 240},
        HugeShape{"its outline with a wide pen", 40, 1,
                  [](HDC dc) { Ellipse(dc, -32000, 0, 32000, 64000); }, 320, 5},
        HugeShape{"round rectangle", 1, 1,
                  [](HDC dc) { RoundRect(dc, -32000, -32000, 32000, 32000, 60000, 60000); }, 320,
                  240},
        HugeShape{"pie", 1, 1,
                  [](HDC dc) { Pie(dc, -32000, -32000, 32000, 32000, 0, 32000, 32000, 0); }, 320,
                  10},
        HugeShape{"chord", 1, 1,
                  [](HDC dc) { Chord(dc, -32000, -32000, 32000, 32000, -32000, 0, 32000, 0); }, 320,
                  10},
        HugeShape{"line with a pen 30000 wide", 30000, 1,
                  [](HDC dc) {
                    // The pen reaches 15000 pixels to either side of a nearly level line, so it
                    // covers the whole screen, and (600, 400) lies well off the centre line.
                    MoveTo(dc, -32000, 240);
                    LineTo(dc, 32000, 250);
                  },
                  600, 400},
        HugeShape{"rectangle scaled a thousand times", 3, 1000,
                  [](HDC dc) { Rectangle(dc, -30, -30, 30, 30); }, 320, 240},
        HugeShape{"polygon scaled a thousand times", 1, 1000,
                  [](HDC dc) {
                    // Scaled, the corners lie 30 million pixels from the origin, far outside 16
                    // bits. The test pixel is close to logical (0, 0), where the triangle is still
                    // about 30000 units wide.
                    POINT p[3] = {{-30000, -30000}, {30000, -30000}, {0, 30000}};
                    Polygon(dc, p, 3);
                  },
                  320, 240}));

TEST_F(ShapesTest, PieSectorAndRadiiShareOneCentre) {
  // A quarter from east to north of a circle centred on pixel (20, 20): the
  // centre's own row and column are in it, the pixels beyond them are not.
  SelectObject(screen, GetStockObject(NULL_PEN));
  SelectObject(screen, GetStockObject(BLACK_BRUSH));
  // The box spans 21 pixels, 10 to 30, and being odd it has a true middle pixel, 20. The radial
  // points (31, 20) and (20, 10) lie due east and due north of it.
  Pie(screen, 10, 10, 31, 31, 31, 20, 20, 10);
  EXPECT_EQ(row(20, 18, 30), "..##########");
  EXPECT_EQ(row(21, 18, 30), "............");
  EXPECT_EQ(row(15, 18, 24), "..####");
  SelectObject(screen, GetStockObject(BLACK_PEN));
  SelectObject(screen, GetStockObject(WHITE_BRUSH));
  // With a pen, both radii end at that centre pixel.
  Pie(screen, 40, 10, 61, 31, 61, 20, 50, 10);
  // The same pie moved 30 to the right. Its fill is white now, so the black in this row is the
  // east radius alone, starting at the centre pixel 50.
  EXPECT_EQ(row(20, 48, 60), "..##########");
  EXPECT_EQ(pixel(50, 21), 255u);
  EXPECT_EQ(pixel(49, 19), 255u);
}

TEST_F(ShapesTest, HugeEllipticRegionRowsAreExact) {
  // 60000 wide: its squared half-widths overflow 64 bits in a plain product.
  HRGN r = CreateEllipticRgn(-30000, 0, 30000, 4);
  RECT box;
  // The rows have two different widths, so the region cannot be a single rectangle. Row centres
  // lie 1.5 and 0.5 from the middle of a half height of 2: rows 0 and 3 reach sqrt(7) / 4 of
  // 30000, about 19843, and rows 1 and 2 about 29047.
  EXPECT_EQ(GetRgnBox(r, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, -29047);  // rows 1 and 2: sqrt(15) / 4 of the half width
  EXPECT_EQ(box.right, 29047);
  EXPECT_TRUE(PtInRegion(r, 0, 0));
  EXPECT_TRUE(PtInRegion(r, 0, 3));
  DeleteObject(r);
}

// What a ROP2 code makes of pen pixel p over destination pixel d.
uint32_t rop2(int code, uint32_t p, uint32_t d) {
  // The complements also set bits above the pixel's depth, so callers must mask the result: at 8
  // bits ~0xFF is 0xFFFFFF00, which masks to 0.
  switch (code) {
    case R2_BLACK:
      return 0;
    case R2_NOTMERGEPEN:
      return ~(p | d);
    // NOTPEN in a name inverts the pen, PENNOT the destination. The two are easily swapped.
    case R2_MASKNOTPEN:
      return ~p & d;
    case R2_NOTCOPYPEN:
      return ~p;
    case R2_MASKPENNOT:
      return p & ~d;
    case R2_NOT:
      return ~d;
    case R2_XORPEN:
      return p ^ d;
    case R2_NOTMASKPEN:
      return ~(p & d);
    case R2_MASKPEN:
      return p & d;
    case R2_NOTXORPEN:
      return ~(p ^ d);
    case R2_NOP:
      return d;
    case R2_MERGENOTPEN:
      return ~p | d;
    case R2_COPYPEN:
      return p;
    case R2_MERGEPENNOT:
      return p | ~d;
    case R2_MERGEPEN:
      return p | d;
    default:
      // Within R2_BLACK to R2_WHITE only R2_WHITE gets here.
      return ~0u;
  }
}

// Rectangles are painted a row at a time. On each depth, under every ROP2
// code and through a clip of several rectangles, each pixel is still what
// the code's truth table makes of it: the interior with the brush first,
// then the pen's band, centred on the outline, with the pen.
class RectangleRopTest : public GdiTest, public ::testing::WithParamInterface<int> {};

// For each pen and fill, code and rectangle the test writes known noise, draws, and compares what
// it reads back with a model worked out pixel by pixel from the same noise.
TEST_P(RectangleRopTest, EveryPixelFollowsTheCode) {
  const int bpp = GetParam();
  if (bpp == 32) attach(32);
  // Monochrome bitmap rows are padded to 16 bits: 48 pixels give 63 / 16 = 3 words, or 6 bytes.
  constexpr int kW = 48, kH = 40, kRowBytes = (kW + 15) / 16 * 2;
  HDC dc = screen, mem = 0;
  HBITMAP bm = 0;
  // The 1-bit case draws into a bitmap in a memory DC; the other depths draw on the screen itself.
  // read() and write() hide the difference from the rest of the test.
  if (bpp == 1) {
    mem = CreateCompatibleDC(screen);
    bm = CreateBitmap(kW, kH, 1, 1, nullptr);
    SelectObject(mem, bm);
    dc = mem;
  }
  const uint32_t mask = bpp == 1 ? 1 : bpp == 8 ? 0xFF : 0xFFFFFF;
  using Pixels = std::vector<uint32_t>;
  // Returns one value per pixel, row by row, at any of the depths. In the bitmap the leftmost
  // pixel is the highest bit: x 10 is in byte 1, shifted down by 5.
  auto read = [&] {
    Pixels px(kW * kH);
    std::vector<uint8_t> bits(kRowBytes * kH);
    if (bpp == 1) GetBitmapBits(bm, static_cast<LONG>(bits.size()), bits.data());
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        px[y * kW + x] = bpp == 1 ? bits[y * kRowBytes + x / 8] >> (7 - x % 8) & 1 : pixel(x, y);
    return px;
  };
  auto write = [&](const Pixels& px) {
    std::vector<uint8_t> bits(kRowBytes * kH);
    // Screen pixels are stored directly, not through GDI, so neither the clip nor the ROP2 code
    // can alter the starting noise.
    std::vector<uint8_t>& out = host->screen.pixels;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint32_t v = px[y * kW + x];
        // The screen is wider than the 48 columns under test, so its own width is the stride here,
        // while px uses kW.
        size_t i = static_cast<size_t>(y) * host->screen.width + x;
        if (bpp == 1)
          bits[y * kRowBytes + x / 8] |= static_cast<uint8_t>(v << (7 - x % 8));
        else if (bpp == 8)
          out[i] = static_cast<uint8_t>(v);
        else
          std::memcpy(&out[i * 4], &v, 4);
      }
    if (bpp == 1) SetBitmapBits(bm, static_cast<DWORD>(bits.size()), bits.data());
  };
  // Neighbours differ, in most bits.
  Pixels noise(kW * kH);
  // Computed from the index alone, the noise is the same on every run, so a failure can be
  // repeated. The mask keeps the values within the depth.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = (i * 2654435761u >> 7) & mask;
  // Finds the value a colour is stored as on this depth by painting one pixel and reading it back.
  // It has to run before the clip is selected, because (0, 0) lies outside that clip.
  auto device = [&](COLORREF c) {
    write(noise);
    SetPixel(dc, 0, 0, c);
    return read()[0];
  };
  const uint32_t brush_px = device(RGB(255, 255, 0)), pen_px = device(RGB(0, 0, 255));
  const uint32_t text_px = device(RGB(0, 128, 0)), bk_px = device(RGB(255, 0, 255));
  SetTextColor(dc, RGB(0, 128, 0));
  SetBkColor(dc, RGB(255, 0, 255));
  // Bitmap rows are word aligned, so each 8-pixel row is followed by a padding byte. The model
  // therefore reads row y at index 2 * (y & 7).
  static const BYTE kPat[16] = {0x81, 0, 0x42, 0, 0x24, 0, 0x18, 0,
                                0x18, 0, 0x24, 0, 0x42, 0, 0x81, 0};
  HBITMAP pat_bm = CreateBitmap(8, 8, 1, 1, kPat);
  enum class Fill { solid, hatch, pattern };
  struct Case {
    int pen_style, pen_width;
    Fill fill;
  };
  // Odd and even widths differ in the model: 5 splits evenly into 2 and 2 around the edge, 4 into
  // 2 before and 1 after.
  const Case cases[] = {{.pen_style = PS_NULL, .pen_width = 1, .fill = Fill::solid},
                        {.pen_style = PS_SOLID, .pen_width = 1, .fill = Fill::solid},
                        {.pen_style = PS_SOLID, .pen_width = 5, .fill = Fill::hatch},
                        {.pen_style = PS_INSIDEFRAME, .pen_width = 4, .fill = Fill::pattern}};
  // The first rectangle surrounds the hole, the second straddles the hole's lower edge, and the
  // third has an empty interior and runs past the bottom of both the clip and the test area.
  const RECT rects[] = {{3, 4, 30, 27}, {18, 16, 23, 22}, {40, 30, 42, 45}};
  // The clip: a frame around a hole, so several rectangles.
  const RECT outside{1, 2, 46, 37}, hole{12, 10, 26, 20};
  HRGN clip = CreateRectRgn(outside.left, outside.top, outside.right, outside.bottom);
  HRGN cut = CreateRectRgn(hole.left, hole.top, hole.right, hole.bottom);
  ASSERT_EQ(CombineRgn(clip, clip, cut, RGN_DIFF), COMPLEXREGION);
  SelectClipRgn(dc, clip);
  auto in = [](const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  };
  for (const Case& c : cases) {
    HPEN pen = CreatePen(c.pen_style, c.pen_width, RGB(0, 0, 255));
    HBRUSH brush = c.fill == Fill::solid   ? CreateSolidBrush(RGB(255, 255, 0))
                   : c.fill == Fill::hatch ? CreateHatchBrush(HS_CROSS, RGB(255, 255, 0))
                                           : CreatePatternBrush(pat_bm);
    SelectObject(dc, pen);
    SelectObject(dc, brush);
    // Transparent, the gaps between hatch lines keep the destination, and the model leaves them
    // alone. Opaque, they would be painted with the background colour.
    SetBkMode(dc, c.fill == Fill::hatch ? TRANSPARENT : OPAQUE);
    for (int code = R2_BLACK; code <= R2_WHITE; ++code) {
      SetROP2(dc, code);
      for (const RECT& r : rects) {
        // Fresh noise before every drawing, because the model starts from the noise and not from
        // the previous result.
        write(noise);
        Rectangle(dc, r.left, r.top, r.right, r.bottom);
        // The model: the rectangle (inside the frame for PS_INSIDEFRAME),
        // the interior inside the pen, the band lo before and hi after each
        // edge of the outline.
        int w = c.pen_width, lo = w / 2, hi = (w - 1) / 2;
        bool none = c.pen_style == PS_NULL;
        RECT rc =
            c.pen_style == PS_INSIDEFRAME
                ? RECT{static_cast<int16_t>(r.left + lo), static_cast<int16_t>(r.top + lo),
                       static_cast<int16_t>(r.right - hi), static_cast<int16_t>(r.bottom - hi)}
                : r;
        // Only the one-pixel outline is taken off, even for a wide pen. A 5-wide pen reaches 2
        // pixels past the edge, so two columns or rows inside each side get the brush and then the
        // pen, which shows under codes that combine.
        RECT interior =
            none ? RECT{rc.left, rc.top, static_cast<int16_t>(rc.right - 1),
                        static_cast<int16_t>(rc.bottom - 1)}
                 : RECT{static_cast<int16_t>(rc.left + 1), static_cast<int16_t>(rc.top + 1),
                        static_cast<int16_t>(rc.right - 1), static_cast<int16_t>(rc.bottom - 1)};
        Pixels want = noise;
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            // Pixels outside the clip must still hold the noise.
            if (!in(outside, x, y) || in(hole, x, y)) continue;
            // A reference, so that the pen step below works on what the brush step left.
            uint32_t& d = want[y * kW + x];
            // Pattern and hatch are aligned to the device origin and not to the rectangle: x 10
            // takes pattern column 2 wherever the rectangle starts.
            bool bit = kPat[2 * (y & 7)] >> (7 - (x & 7)) & 1;
            bool hatch = (x & 7) == 7 || (y & 7) == 7;
            if (in(interior, x, y) && (c.fill != Fill::hatch || hatch)) {
              // A monochrome pattern takes the DC's colours on every depth.
              uint32_t p = c.fill != Fill::pattern ? brush_px : bit ? bk_px : text_px;
              d = rop2(code, p, d) & mask;
            }
            int l = rc.left, t = rc.top, rr = rc.right - 1, b = rc.bottom - 1;
            // Near bounds the band from outside, edge from inside. For x 3 to 29 and a pen of 5,
            // near allows 1 to 31, and edge asks for at most 5 or at least 27, unless y is in the
            // top or bottom band.
            bool near = x >= l - lo && x <= rr + hi && y >= t - lo && y <= b + hi;
            bool edge = x <= l + hi || x >= rr - lo || y <= t + hi || y >= b - lo;
            if (!none && near && edge) d = rop2(code, pen_px, d) & mask;
          }
        Pixels got = read();
        for (int i = 0; i < kW * kH; ++i)
          if (got[i] != want[i]) {
            ADD_FAILURE() << "pen " << c.pen_style << "/" << w << " fill "
                          << static_cast<int>(c.fill) << " code " << code << " rect " << r.left
                          << "," << r.top << ": pixel " << i % kW << "," << i / kW << " is "
                          << got[i] << ", not " << want[i];
            // One report per drawing; a misplaced shape could otherwise yield up to 1920 of them.
            break;
          }
      }
    }
    // The stock objects push the pen and brush out of the DC, without which the deletions checked
    // below would fail.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(brush));
  }
  SelectClipRgn(dc, 0);
  DeleteObject(clip);
  DeleteObject(cut);
  DeleteObject(pat_bm);
  // The memory DC goes first because the bitmap is still selected into it.
  if (mem) DeleteDC(mem);
  if (bm) DeleteObject(bm);
}

INSTANTIATE_TEST_SUITE_P(Depths, RectangleRopTest, ::testing::Values(1, 8, 32));

TEST_F(ShapesTest, GoldenLinesAndPens) {
  RECT bg{160, 0, 320, 120};
  HBRUSH green = CreateSolidBrush(RGB(0, 128, 0));
  // The green half gives the codes that mix in the destination a ground other than white. Six
  // columns 25 apart from x 166 end at 311, inside it.
  FillRect(screen, &bg, green);
  struct P {
    int style, width;
    COLORREF color;
  };
  const P pens[] = {{PS_SOLID, 1, RGB(0, 0, 0)},   {PS_SOLID, 2, RGB(255, 0, 0)},
                    {PS_SOLID, 3, RGB(0, 0, 255)}, {PS_SOLID, 6, RGB(128, 0, 128)},
                    {PS_DASH, 1, RGB(0, 0, 0)},    {PS_DOT, 1, RGB(0, 0, 0)},
                    {PS_DASHDOT, 1, RGB(0, 0, 0)}, {PS_DASHDOTDOT, 1, RGB(0, 0, 0)}};
  const int rops[] = {R2_COPYPEN, R2_XORPEN, R2_MERGEPEN, R2_MASKPEN, R2_NOT, R2_NOTCOPYPEN};
  int y = 6;
  for (const P& p : pens) {
    HPEN pen = CreatePen(p.style, p.width, p.color);
    HGDIOBJ old = SelectObject(screen, pen);
    MoveTo(screen, 4, y);
    LineTo(screen, 150, y + 6);
    y += 14;
    SelectObject(screen, old);
    DeleteObject(pen);
  }
  // The styled pens above were drawn with the opaque default, which fills their gaps with the
  // background colour. Here the gaps leave the ground as it is.
  SetBkMode(screen, TRANSPARENT);
  HPEN dot = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
  SelectObject(screen, dot);
  MoveTo(screen, 4, 116);
  LineTo(screen, 150, 116);
  SetBkMode(screen, OPAQUE);
  HPEN wide = CreatePen(PS_SOLID, 4, RGB(255, 255, 0));
  SelectObject(screen, wide);
  int x = 166;
  for (int r2 : rops) {
    SetROP2(screen, r2);
    MoveTo(screen, x, 4);
    LineTo(screen, x + 20, 110);
    POINT star[4] = {{static_cast<int16_t>(x), 60},
                     {static_cast<int16_t>(x + 20), 70},
                     {static_cast<int16_t>(x), 80},
                     {static_cast<int16_t>(x + 10), 50}};
    Polyline(screen, star, 4);
    x += 25;
  }
  SetROP2(screen, R2_COPYPEN);
  SelectObject(screen, GetStockObject(BLACK_PEN));
  DeleteObject(dot);
  DeleteObject(wide);
  DeleteObject(green);
  golden("lines_pens", 0, 0, 320, 120);
}

TEST_F(ShapesTest, GoldenShapesAndBrushes) {
  static const BYTE kPat[16] = {0x81, 0, 0x42, 0, 0x24, 0, 0x18, 0,
                                0x18, 0, 0x24, 0, 0x42, 0, 0x81, 0};
  HBITMAP pb = CreateBitmap(8, 8, 1, 1, kPat);
  // Brushes and pens are paired by index, one pair for each row of shapes.
  HBRUSH brushes[] = {CreateSolidBrush(RGB(255, 0, 0)), CreatePatternBrush(pb),
                      CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 255)),
                      CreateHatchBrush(HS_HORIZONTAL, RGB(0, 128, 0))};
  HPEN pens[] = {CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), CreatePen(PS_SOLID, 3, RGB(0, 0, 128)),
                 CreatePen(PS_NULL, 1, 0), CreatePen(PS_INSIDEFRAME, 4, RGB(128, 0, 0))};
  SetTextColor(screen, RGB(255, 0, 255));
  SetBkColor(screen, RGB(255, 255, 0));
  for (int i = 0; i < 4; ++i) {
    SelectObject(screen, brushes[i]);
    SelectObject(screen, pens[i]);
    // Only the last hatch lets the ground through; the diagonal one in row 2 gets the yellow
    // background in its gaps.
    if (i == 3) SetBkMode(screen, TRANSPARENT);
    int y = 4 + i * 40;
    Rectangle(screen, 4, y, 40, y + 34);
    Ellipse(screen, 44, y, 90, y + 34);
    RoundRect(screen, 94, y, 140, y + 34, 16, 12);
    // Arcs run counterclockwise from the first radial point to the second: this pie is the wedge
    // facing up, the chord takes the upper right side, and the arc is the upper right quarter.
    Pie(screen, 144, y, 190, y + 34, 190, y, 144, y);
    Chord(screen, 194, y, 240, y + 34, 240, y + 34, 194, y);
    Arc(screen, 244, y, 290, y + 34, 290, y + 17, 267, y);
    POINT star[5] = {{300, static_cast<int16_t>(y + 34)},
                     {315, static_cast<int16_t>(y)},
                     {330, static_cast<int16_t>(y + 34)},
                     {295, static_cast<int16_t>(y + 12)},
                     {335, static_cast<int16_t>(y + 12)}};
    // The star crosses itself and winds twice around its middle, so ALTERNATE leaves the middle
    // empty and WINDING fills it.
    SetPolyFillMode(screen, i % 2 ? WINDING : ALTERNATE);
    Polygon(screen, star, 5);
    SetBkMode(screen, OPAQUE);
  }
  SelectObject(screen, GetStockObject(BLACK_PEN));
  SelectObject(screen, GetStockObject(WHITE_BRUSH));
  for (HBRUSH b : brushes) EXPECT_TRUE(DeleteObject(b));
  for (HPEN p : pens) EXPECT_TRUE(DeleteObject(p));
  DeleteObject(pb);
  golden("shapes_brushes", 0, 0, 340, 164);
}

TEST_F(ShapesTest, GoldenMappingModes) {
  SetMapMode(screen, MM_ANISOTROPIC);
  SetWindowOrgEx(screen, 100, 100, nullptr);
  SetWindowExtEx(screen, 1000, 1000, nullptr);
  SetViewportOrgEx(screen, 10, 10, nullptr);
  SetViewportExtEx(screen, 200, 100, nullptr);
  // 20 units at the horizontal scale of 200 / 1000 make 4 pixels.
  HPEN pen = CreatePen(PS_SOLID, 20, RGB(0, 0, 255));
  SelectObject(screen, pen);
  SelectObject(screen, GetStockObject(LTGRAY_BRUSH));
  // Device x is (x - 100) / 5 + 10 and y is (y - 100) / 10 + 10, so this circle in logical units
  // becomes an ellipse from (10, 10) to (110, 60).
  Ellipse(screen, 100, 100, 600, 600);
  Rectangle(screen, 650, 150, 1050, 550);
  MoveTo(screen, 100, 1000);
  LineTo(screen, 1100, 700);
  SelectObject(screen, GetStockObject(BLACK_PEN));
  SelectObject(screen, GetStockObject(WHITE_BRUSH));
  SetMapMode(screen, MM_TEXT);
  // Origins still apply in MM_TEXT, so changing the mode alone would leave the DC shifted.
  SetWindowOrgEx(screen, 0, 0, nullptr);
  SetViewportOrgEx(screen, 0, 0, nullptr);
  DeleteObject(pen);
  golden("mapping_modes", 0, 0, 220, 120);
}

}  // namespace
}  // namespace gditest
