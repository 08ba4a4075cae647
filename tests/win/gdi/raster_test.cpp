// Raster operations, monochrome and colour conversion, stretching and the
// pixel calls.
#include "tests/win/gdi/gdi_fixture.h"

namespace gditest {
namespace {

using RasterTest = GdiTest;

// Every ROP3 code on three chosen pixel values of an 8-bit memory bitmap:
// the result is the code's truth table applied bit by bit.
TEST_F(RasterTest, EveryRop3CodeFollowsItsTruthTable) {
  HDC dst = CreateCompatibleDC(screen), src = CreateCompatibleDC(screen);
  HBITMAP db = CreateCompatibleBitmap(screen, 1, 1), sb = CreateCompatibleBitmap(screen, 1, 1);
  SelectObject(dst, db);
  SelectObject(src, sb);
  // Bit by bit the three bytes give different (P, S, D) triples. Bit 3, for example, has P = 1, S
  // = 1, D = 0 and so reads entry 6 of the truth table, while bit 0 has 0, 0, 1 and reads entry 1.
  const uint8_t P = 0xFC, S = 0x0A, D = 0x07;  // palette indices 252, 10, 7
  SetPixel(src, 0, 0, PALETTEINDEX(0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));  // static colour 252 (0xFC)
  SelectObject(dst, brush);
  for (int code = 0; code < 256; ++code) {
    // The arrays have two bytes because a row in SetBitmapBits is padded to 16 bits. The
    // destination must be loaded again for each code, since the previous operation overwrote it.
    BYTE sbits[2] = {S, 0}, dbits[2] = {D, 0};
    SetBitmapBits(sb, 2, sbits);
    SetBitmapBits(db, 2, dbits);
    // Only bits 16 to 23 carry the code. The low word, which named codes such as SRCCOPY
    // (0x00CC0020) fill, stays zero, so the calls must go by the high byte alone.
    DWORD rop = static_cast<DWORD>(code) << 16;
    // Shifting by 2 lines up the table entries with S = 1 against those with S = 0, and the mask
    // 0x33 keeps the four pairs. If any pair differs, the code depends on the source. For 0xCC the
    // result is 0x33, so it needs BitBlt; for 0xF0 it is 0, so PatBlt can run it.
    bool src_used = (((code >> 2) ^ code) & 0x33) != 0;
    ASSERT_TRUE(src_used ? BitBlt(dst, 0, 0, 1, 1, src, 0, 0, rop) : PatBlt(dst, 0, 0, 1, 1, rop))
        << code;
    BYTE out[2] = {};
    GetBitmapBits(db, 2, out);
    uint8_t want = 0;
    for (int bit = 0; bit < 8; ++bit) {
      int p = (P >> bit) & 1, s = (S >> bit) & 1, d = (D >> bit) & 1;
      // P, S and D form a 3-bit index with P highest, and the code's bit at that index is the
      // result bit. For code 0xCC at bit 3 the index is 6, and bit 6 of 0xCC is 1, the same as S
      // there.
      want |= static_cast<uint8_t>(((code >> (p * 4 + s * 2 + d)) & 1) << bit);
    }
    EXPECT_EQ(out[0], want) << "code " << code;
  }
  EXPECT_FALSE(PatBlt(dst, 0, 0, 1, 1, SRCCOPY));  // PatBlt has no source
  // The DCs go first because a bitmap or brush can't be deleted while it is selected into a DC.
  DeleteDC(dst);
  DeleteDC(src);
  DeleteObject(db);
  DeleteObject(sb);
  DeleteObject(brush);
}

TEST_F(RasterTest, MonochromeAndColourConvertByTheDcColours) {
  HDC mono = CreateCompatibleDC(screen);
  HBITMAP mb = CreateBitmap(2, 1, 1, 1, nullptr);
  SelectObject(mono, mb);
  // The leftmost pixel is the highest bit, so 0x40 (01 in the top two bits) puts 0 in pixel 0 and
  // 1 in pixel 1.
  BYTE bits[2] = {0x40, 0};  // pixel 0 black, pixel 1 white
  SetBitmapBits(mb, 2, bits);
  SetTextColor(screen, RGB(255, 0, 0));  // 0 bits
  SetBkColor(screen, RGB(0, 0, 255));    // 1 bits
  // Going from monochrome to colour, the destination DC's colours apply: bit 0 becomes the red
  // text colour (index 249) and bit 1 the blue background (index 252).
  BitBlt(screen, 10, 10, 2, 1, mono, 0, 0, SRCCOPY);
  EXPECT_EQ(pixel(10, 10), 249u);
  EXPECT_EQ(pixel(11, 10), 252u);
  // Back to monochrome: the source's background colour gives 1, all else 0.
  SetBkColor(screen, RGB(0, 0, 255));
  // Red isn't the background and reduces to 0, blue is and reduces to 1. NOTSRCCOPY then inverts
  // the pair 0 1 to 1 0, which is 0x80 in the top two bits. Had the inversion or the conversion
  // been skipped, the bits would differ.
  BitBlt(mono, 0, 0, 2, 1, screen, 10, 10, NOTSRCCOPY);
  GetBitmapBits(mb, 2, bits);
  // Only the top two bits belong to the 2-pixel row; the mask drops the padding.
  EXPECT_EQ(bits[0] & 0xC0, 0x80);
  DeleteDC(mono);
  DeleteObject(mb);
}

TEST_F(RasterTest, OverlappingCopiesMoveWhole) {
  for (int x = 0; x < 8; ++x) SetPixel(screen, x, 0, PALETTEINDEX(static_cast<WORD>(x + 1)));
  // Source columns 0 to 5 overlap target columns 2 to 7. A plain left-to-right copy would read
  // columns it had already written and repeat 1 2 1 2; a correct one leaves 1 2 1 2 3 4 5 6.
  BitBlt(screen, 2, 0, 6, 1, screen, 0, 0, SRCCOPY);
  for (int x = 2; x < 8; ++x) EXPECT_EQ(pixel(x, 0), static_cast<uint32_t>(x - 1)) << x;
  RECT r{0, 0, 8, 1};
  RECT upd;
  // ScrollDC writes its update region into an existing region, so an empty one is made first.
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  // Moving eight columns left by 2 leaves columns 6 and 7 without a source. That strip must come
  // back both as the update rectangle, 6 to 8, and as the region, a single rectangle.
  ScrollDC(screen, -2, 0, &r, &r, rgn, &upd);
  EXPECT_EQ(pixel(0, 0), 1u);
  EXPECT_EQ(upd.left, 6);
  EXPECT_EQ(upd.right, 8);
  RECT box;
  EXPECT_EQ(GetRgnBox(rgn, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 6);
  DeleteObject(rgn);
}

TEST_F(RasterTest, StretchShrinksByTheMode) {
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bm = CreateBitmap(4, 1, 1, 1, nullptr);
  SelectObject(mem, bm);
  BYTE bits[2] = {0x50, 0};  // 0 1 0 1
  SetBitmapBits(bm, 2, bits);
  struct Case {
    int mode;
    bool inverted;  // text colour white for 0 bits, background black for 1
    // Expected palette indices of destination pixels 0 and 1. They are equal in each case because
    // both pixels cover a source pair 0 1.
    uint32_t a, b;
  };
  // Text colour black for 0, background white for 1. The modes combine the
  // source bits (AND, OR) before they take the DC's colours.
  for (Case c : {Case{BLACKONWHITE, false, 0, 0}, Case{WHITEONBLACK, false, 255, 255},
                 Case{COLORONCOLOR, false, 255, 255}, Case{BLACKONWHITE, true, 255, 255},
                 Case{WHITEONBLACK, true, 0, 0}, Case{COLORONCOLOR, true, 0, 0}}) {
    SetTextColor(screen, c.inverted ? RGB(255, 255, 255) : RGB(0, 0, 0));
    SetBkColor(screen, c.inverted ? RGB(0, 0, 0) : RGB(255, 255, 255));
    SetStretchBltMode(screen, c.mode);
    // Four source pixels shrink to two. BLACKONWHITE ANDs a pair 0 1 to 0, WHITEONBLACK ORs it to
    // 1, and COLORONCOLOR keeps the second pixel, 1. Swapping the DC's colours shows that the bits
    // are combined before colouring: the AND still gives 0, which is then drawn white.
    StretchBlt(screen, 0, 0, 2, 1, mem, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(pixel(0, 0), c.a) << c.mode << c.inverted;
    EXPECT_EQ(pixel(1, 0), c.b) << c.mode << c.inverted;
  }
  SetTextColor(screen, RGB(0, 0, 0));
  SetBkColor(screen, RGB(255, 255, 255));
  // Negative extents mirror.
  StretchBlt(screen, 4, 0, -4, 1, mem, 0, 0, 4, 1, SRCCOPY);
  // The extent of -4 from x = 4 covers columns 3 down to 0, so column 0 shows the last source bit
  // (1, white) and column 3 the first (0, black).
  EXPECT_EQ(pixel(0, 0), 255u);
  EXPECT_EQ(pixel(3, 0), 0u);
  DeleteDC(mem);
  DeleteObject(bm);
}

TEST_F(RasterTest, StretchedCopyRepeatsColumnsAndRows) {
  HDC src = CreateCompatibleDC(screen), dst = CreateCompatibleDC(screen);
  HBITMAP sb = CreateCompatibleBitmap(screen, 4, 2), db = CreateCompatibleBitmap(screen, 8, 4);
  SelectObject(src, sb);
  SelectObject(dst, db);
  // Rows of 4 and 8 one-byte pixels have an even length, so neither this array nor the 32-byte
  // result contains padding.
  const BYTE kSrc[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SetBitmapBits(sb, 8, kSrc);
  BYTE out[32] = {};
  ASSERT_TRUE(StretchBlt(dst, 0, 0, 8, 4, src, 0, 0, 4, 2, SRCCOPY));
  GetBitmapBits(db, 32, out);
  const BYTE kDoubled[32] = {1, 1, 2, 2, 3, 3, 4, 4, 1, 1, 2, 2, 3, 3, 4, 4,
                             5, 5, 6, 6, 7, 7, 8, 8, 5, 5, 6, 6, 7, 7, 8, 8};
  EXPECT_EQ(std::vector<BYTE>(out, out + 32), std::vector<BYTE>(kDoubled, kDoubled + 32));
  // Starting at (8, 4) with negative extents covers the same 8 by 4 pixels as before, turned by
  // 180 degrees. The first byte read back is therefore source pixel 8.
  ASSERT_TRUE(StretchBlt(dst, 8, 4, -8, -4, src, 0, 0, 4, 2, SRCCOPY));
  GetBitmapBits(db, 32, out);
  const BYTE kTurned[32] = {8, 8, 7, 7, 6, 6, 5, 5, 8, 8, 7, 7, 6, 6, 5, 5,
                            4, 4, 3, 3, 2, 2, 1, 1, 4, 4, 3, 3, 2, 2, 1, 1};
  EXPECT_EQ(std::vector<BYTE>(out, out + 32), std::vector<BYTE>(kTurned, kTurned + 32));
  DeleteDC(src);
  DeleteDC(dst);
  DeleteObject(sb);
  DeleteObject(db);
}

// A stretched copy that converts no colours takes a path of its own, which
// must write what the general raster path writes: SRCPAINT on a black
// destination and SRCAND on a white one give the source through the general
// path. Every depth, shrunk, enlarged, mirrored, cut by the destination's
// edges, the source's edges and a clip region with a hole.
TEST_F(RasterTest, StretchedCopiesMatchTheGeneralPath) {
  struct Shape {
    const char* what;
    // Destination rectangle first, then source rectangle. A negative extent runs back from its
    // start, so x = 40 with w = -25 covers columns 15 to 39.
    int x, y, w, h, sx, sy, sw, sh;
  };
  const Shape kShapes[] = {
      {"enlarged", 3, 2, 37, 29, 1, 1, 13, 11},
      {"doubled", 0, 0, 40, 30, 4, 2, 20, 15},
      {"shrunk", 1, 1, 9, 7, 0, 0, 30, 22},
      {"mirrored across", 40, 0, -25, 18, 2, 3, 12, 9},
      {"mirrored both ways", 30, 35, -21, -17, 0, 0, 14, 10},
      {"from a mirrored source", 2, 2, 20, 20, 30, 20, -16, -16},
      {"past the destination's edges", -7, -5, 60, 50, 0, 0, 20, 20},
      {"past the source's edges", 10, 10, 30, 30, 20, 12, 16, 16},
  };
  constexpr int kSrcW = 32, kSrcH = 24, kDstW = 48, kDstH = 40;
  // Code 0xAA yields D whatever P and S are. Drawing with it gives the bare fill to compare
  // against.
  constexpr DWORD kKeep = 0x00AA0029;  // the destination as it is
  for (int bpp : {8, 32, 1}) {
    // The monochrome round needs no screen of its own depth, because the bitmap helper makes its
    // bitmaps with CreateBitmap.
    if (bpp != 1) attach(bpp);
    auto bitmap = [&](int w, int h) {
      return bpp == 1 ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(screen, w, h);
    };
    HDC src = CreateCompatibleDC(screen), dst = CreateCompatibleDC(screen);
    HBITMAP sb = bitmap(kSrcW, kSrcH);
    SelectObject(src, sb);
    std::vector<uint8_t> pixels;
    for (int y = 0; y < kSrcH; ++y)
      for (int x = 0; x < kSrcW; ++x) {
        // The values run from 1 to 251, so in 8 bits no source pixel equals the black (0) or the
        // white (255) fill. For x = 31, y = 23 the sum 516 leaves 14, which gives 15.
        auto v = static_cast<uint8_t>((x * 7 + y * 13) % 251 + 1);  // never 0
        if (bpp == 1) {
          // Black pixels are sparse but must exist: an all-white source over the white fill would
          // look as if nothing had been drawn and fail the last check.
          bool black = x % 5 == 0 && y % 4 == 0;
          SetPixel(src, x, y, black ? RGB(0, 0, 0) : RGB(255, 255, 255));
        } else if (bpp == 8) {
          pixels.push_back(v);
        } else {
          pixels.insert(pixels.end(), {v, static_cast<uint8_t>(255 - v), 7, 0});
        }
      }
    // The rows are 32 or 128 bytes long, both even, so the bytes can be handed over without row
    // padding.
    if (bpp != 1) SetBitmapBits(sb, static_cast<DWORD>(pixels.size()), pixels.data());
    HRGN holed = CreateRectRgn(0, 0, kDstW, kDstH), hole = CreateRectRgn(10, 12, 22, 20);
    // The clip region becomes the whole destination less a 12 by 8 hole, so spans crossing it must
    // be cut into two pieces.
    CombineRgn(holed, holed, hole, RGN_DIFF);
    // Draws one shape on a fresh, filled bitmap and returns the bitmap's raw bytes. Two results
    // can be compared directly because the pixels outside the shape or the clip keep the same
    // fill.
    auto draw = [&](const Shape& s, DWORD fill, DWORD rop, bool clipped) {
      HBITMAP db = bitmap(kDstW, kDstH);
      HGDIOBJ old = SelectObject(dst, db);
      // The clip of the previous call is still set on the DC. It must be cleared before the fill,
      // or the hole would keep the new bitmap's undefined contents.
      SelectClipRgn(dst, 0);
      PatBlt(dst, 0, 0, kDstW, kDstH, fill);
      SelectClipRgn(dst, clipped ? holed : 0);
      EXPECT_TRUE(StretchBlt(dst, s.x, s.y, s.w, s.h, src, s.sx, s.sy, s.sw, s.sh, rop));
      // Sized for 4 bytes a pixel, the largest depth, then cut to the count GetBitmapBits returns:
      // 7680 bytes at 32 bits, 1920 at 8 and 240 at 1.
      std::vector<uint8_t> bits(kDstW * kDstH * 4);
      bits.resize(
          static_cast<size_t>(GetBitmapBits(db, static_cast<LONG>(bits.size()), bits.data())));
      // The bitmap must leave the DC before it can be deleted.
      SelectObject(dst, old);
      DeleteObject(db);
      return bits;
    };
    for (const Shape& s : kShapes)
      for (bool clipped : {false, true})
        for (int mode : {COLORONCOLOR, BLACKONWHITE}) {
          SetStretchBltMode(dst, mode);
          for (auto [fill, rop] : {std::pair{BLACKNESS, SRCPAINT}, std::pair{WHITENESS, SRCAND}}) {
            // The copy starts from the same fill as its counterpart, so untouched pixels agree and
            // only drawn ones can differ.
            std::vector<uint8_t> copied = draw(s, fill, SRCCOPY, clipped);
            EXPECT_EQ(copied, draw(s, fill, rop, clipped))
                << bpp << " bits, " << s.what << (clipped ? ", clipped" : "") << ", mode " << mode
                << ", fill " << fill;
            // Without this check, two calls that both drew nothing would compare equal and pass.
            EXPECT_NE(copied, draw(s, fill, kKeep, clipped)) << s.what;  // it drew
          }
        }
    DeleteObject(holed);
    DeleteObject(hole);
    DeleteDC(src);
    DeleteDC(dst);
    DeleteObject(sb);
  }
}

// Positions and extents at the ends of int: no overflow, the visible part
// (if any) drawn. The answer of each call.
struct Extreme {
  const char* what;
  // A plain function pointer, so the lambdas in the table can't capture; what they need comes in
  // as arguments.
  BOOL (*call)(HDC screen, HDC mem, const Dib& dib);
  // Compared only as zero or nonzero, since the DIB calls return a number of scan lines rather
  // than TRUE.
  BOOL answer;
};

class ExtremeArgsTest : public GdiTest, public ::testing::WithParamInterface<Extreme> {};

TEST_P(ExtremeArgsTest, NoOverflow) {
  const Extreme& c = GetParam();
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 2, 2);
  HGDIOBJ old = SelectObject(mem, bm);
  PatBlt(mem, 0, 0, 2, 2, BLACKNESS);
  // An 8-bit DIB row is padded to 4 bytes, so two rows of two pixels need 8 bytes.
  Dib dib = make_dib(2, 2, 8, BI_RGB, {0, 0}, std::vector<uint8_t>(8, 0));
  EXPECT_EQ(c.call(screen, mem, dib) != 0, c.answer != 0) << c.what;
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
}

// The minimum is computed because 2147483648 doesn't fit an int and so can't be written as a
// negated int literal.
constexpr int kMax = 0x7FFFFFFF, kMin = -kMax - 1;

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtremeArgsTest,
    ::testing::Values(
        Extreme{"PatBlt at the end of int",
                [](HDC s, HDC, const Dib&) {
                  // The right edge would be 2147483646 + 2147483647, beyond int. Nothing is
                  // visible, yet the call must succeed.
                  return PatBlt(s, kMax - 1, kMax - 1, kMax, kMax, BLACKNESS);
                },
                TRUE},
        Extreme{"PatBlt from the start of int",
                [](HDC s, HDC, const Dib&) { return PatBlt(s, kMin, kMin, kMax, kMax, BLACKNESS); },
                TRUE},
        Extreme{"StretchBlt of extreme extents",
                [](HDC s, HDC m, const Dib&) {
                  // The source's vertical start and extent are both the minimum, so their sum,
                  // -4294967296, doesn't fit, and negating the extent to normalise a mirrored
                  // rectangle would overflow too.
                  return StretchBlt(s, 0, 0, kMax, kMax, m, kMin, kMin, kMax, kMin, SRCCOPY);
                },
                TRUE},
        Extreme{"StretchBlt 30000 times larger",
                [](HDC s, HDC m, const Dib&) {
                  // One source pixel covers 30000 destination pixels. Screen position 0 is offset
                  // 30000 in the target, so the visible part comes entirely from source pixel (1,
                  // 1).
                  return StretchBlt(s, -30000, -30000, 60000, 60000, m, 0, 0, 2, 2, SRCCOPY);
                },
                TRUE},
        Extreme{"BitBlt at the end of int",
                [](HDC s, HDC m, const Dib&) {
                  return BitBlt(s, kMax, kMax, kMax, kMax, m, kMax, kMax, SRCCOPY);
                },
                TRUE},
        Extreme{"StretchDIBits of extreme source",
                [](HDC s, HDC, const Dib& d) {
                  // The source rectangle lies wholly outside the 2 by 2 DIB, and the expected
                  // answer is zero lines.
                  return static_cast<BOOL>(StretchDIBits(s, 0, 0, kMax, kMax, kMin, kMin, kMin,
                                                         kMin, d.bits(), d.info(), 0, SRCCOPY));
                },
                FALSE},
        Extreme{"SetDIBitsToDevice of extreme extents",
                [](HDC s, HDC, const Dib& d) {
                  return static_cast<BOOL>(SetDIBitsToDevice(s, kMax, kMax, kMax, kMax, kMin, kMin,
                                                             0, 2, d.bits(), d.info(), 0));
                },
                FALSE},
        Extreme{"SetDIBitsToDevice at the origin, huge extents",
                [](HDC s, HDC, const Dib& d) {
                  // Unlike the case before, the rectangle starts at the origins of both the screen
                  // and the DIB. Some of it is visible, so the line count must be nonzero despite
                  // the extents.
                  return static_cast<BOOL>(
                      SetDIBitsToDevice(s, 0, 0, kMax, kMax, 0, 0, 0, 2, d.bits(), d.info(), 0));
                },
                TRUE}));

TEST_F(RasterTest, FloodFillUnderAClipBeyondTheSurface) {
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, 8, 8);
  HGDIOBJ old = SelectObject(mem, bm);
  PatBlt(mem, 0, 0, 8, 8, WHITENESS);
  // The region reaches far past the 8 by 8 bitmap on all sides. The fill must stop at the bitmap's
  // edges, since the clip alone wouldn't keep it inside.
  HRGN big = CreateRectRgn(-30000, -30000, 30000, 30000);
  SelectClipRgn(mem, big);
  SelectObject(mem, GetStockObject(BLACK_BRUSH));
  // The whole bitmap is white, so a fill from (2, 2) has to reach the opposite corners checked
  // below.
  EXPECT_TRUE(ExtFloodFill(mem, 2, 2, RGB(255, 255, 255), FLOODFILLSURFACE));
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(mem, 7, 7), RGB(0, 0, 0));
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bm);
  DeleteObject(big);
}

TEST_F(RasterTest, PixelsAndFloodFill) {
  EXPECT_EQ(SetPixel(screen, 5, 5, RGB(250, 0, 0)), RGB(255, 0, 0));  // the nearest static colour
  EXPECT_EQ(GetPixel(screen, 5, 5), RGB(255, 0, 0));
  // GetPixel answers CLR_INVALID outside the drawable area; column 640 is the first one past the
  // right edge.
  EXPECT_EQ(GetPixel(screen, 640, 0), CLR_INVALID);
  RECT r{0, 0, 20, 20};
  FillRect(screen, &r, GetStockObject(WHITE_BRUSH));
  HPEN old = SelectObject(screen, GetStockObject(BLACK_PEN));
  // The null brush leaves the rectangle's inside white, which the surface fill below needs to
  // start and spread.
  HBRUSH nb = SelectObject(screen, GetStockObject(NULL_BRUSH));
  // The right and bottom edges are exclusive, so the frame lies on 2 and 9 and encloses 3 to 8.
  Rectangle(screen, 2, 2, 10, 10);
  SelectObject(screen, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(ExtFloodFill(screen, 5, 5, RGB(255, 255, 255), FLOODFILLSURFACE));
  EXPECT_EQ(pixel(3, 3), 0u);
  EXPECT_EQ(pixel(12, 12), 255u);  // outside the frame
  // The start pixel is black after the first fill and no longer matches the white to be replaced,
  // so there is nothing to fill and the call fails.
  EXPECT_FALSE(ExtFloodFill(screen, 5, 5, RGB(255, 255, 255), FLOODFILLSURFACE));
  SelectObject(screen, old);
  SelectObject(screen, nb);
}

TEST_F(RasterTest, FocusRectangleTwiceLeavesNothing) {
  RECT r{0, 0, 30, 20};
  FillRect(screen, &r, GetStockObject(WHITE_BRUSH));
  RECT f{3, 3, 17, 11};
  DrawFocusRect(screen, &f);
  // The frame is dotted, so neighbouring pixels on its top edge differ.
  EXPECT_NE(pixel(3, 3), pixel(4, 3));
  // The rectangle is drawn by XOR, so a second identical call restores the pixels.
  DrawFocusRect(screen, &f);
  for (int x = 0; x < 30; ++x) EXPECT_EQ(pixel(x, 3), 255u) << x;
}

// Golden scene: a source bitmap, a destination and a pattern combined by
// the codes the display code uses.
TEST_F(RasterTest, GoldenRopClasses) {
  RECT all{0, 0, 320, 120};
  FillRect(screen, &all, GetStockObject(LTGRAY_BRUSH));
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP src = CreateCompatibleBitmap(screen, 32, 32);
  HGDIOBJ old = SelectObject(mem, src);
  RECT s{0, 0, 32, 32};
  FillRect(mem, &s, GetStockObject(WHITE_BRUSH));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // Red on the left half and white on the right give every operation two source colours.
  RECT s2{0, 0, 16, 32};
  FillRect(mem, &s2, red);
  // Two bytes a row, the second being padding: four checkered rows, then one all 1, one all 0, and
  // two with half of their bits set.
  BYTE pat[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xFF, 0, 0, 0, 0xF0, 0, 0x0F, 0};
  HBITMAP pb = CreateBitmap(8, 8, 1, 1, pat);
  HBRUSH pbrush = CreatePatternBrush(pb);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  // The unnamed codes follow from their high bytes. 0x99 gives NOT (S XOR D), 0xCA takes S where P
  // is 1 and D where it is 0, and 0xAF gives D OR NOT P.
  const DWORD rops[] = {SRCCOPY,     NOTSRCCOPY, SRCAND,   SRCPAINT, SRCINVERT, SRCERASE,
                        NOTSRCERASE, MERGEPAINT, 0x990066, 0xCA0749, 0xAF0229,  PATINVERT,
                        DSTINVERT,   MERGECOPY,  PATPAINT, WHITENESS};
  SetTextColor(screen, RGB(0, 128, 0));
  SetBkColor(screen, RGB(255, 255, 0));
  for (int i = 0; i < 16; ++i) {
    // Sixteen cells in two rows of eight: i = 9 lands at (44, 60). The steps of 40 and 56 are
    // multiples of the 8-pixel pattern, so it has the same phase in each cell.
    int x = 4 + (i % 8) * 40, y = 4 + (i / 8) * 56;
    // Blue fills only the upper 16 rows of a cell, and the grey background stays below. With the
    // two source halves, each operation meets four combinations of source and destination.
    RECT d{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + 32),
           static_cast<int16_t>(y + 16)};
    FillRect(screen, &d, blue);
    SelectObject(screen, pbrush);
    BitBlt(screen, x, y, 32, 32, mem, 0, 0, rops[i]);
  }
  golden("rop_classes", 0, 0, 320, 120);
  // The pattern brush and the source bitmap must be deselected first, or the checked deletions
  // below would fail.
  SelectObject(screen, GetStockObject(WHITE_BRUSH));
  SelectObject(mem, old);
  DeleteDC(mem);
  for (HGDIOBJ o : {HGDIOBJ(src), HGDIOBJ(pb), HGDIOBJ(pbrush), HGDIOBJ(red), HGDIOBJ(blue)})
    EXPECT_TRUE(DeleteObject(o));
}

// Golden scene: a monochrome glyph expanded in colours, reduced back, and
// stretched up, down and mirrored in each mode.
TEST_F(RasterTest, GoldenMonoColourAndStretch) {
  RECT all{0, 0, 320, 160};
  FillRect(screen, &all, GetStockObject(WHITE_BRUSH));
  // Each row has two bytes, leftmost pixel highest. Row 0 sets only its two end pixels, row 7 all
  // sixteen, and the last eight rows the middle eight.
  static const BYTE kArrow[16 * 2] = {0x80, 0x01, 0xC0, 0x03, 0xE0, 0x07, 0xF0, 0x0F,
                                      0xF8, 0x1F, 0xFC, 0x3F, 0xFE, 0x7F, 0xFF, 0xFF,
                                      0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0,
                                      0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0};
  HBITMAP mono = CreateBitmap(16, 16, 1, 1, kArrow);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, mono);
  SetTextColor(screen, RGB(128, 0, 128));
  SetBkColor(screen, RGB(0, 255, 255));
  BitBlt(screen, 4, 4, 16, 16, mem, 0, 0, SRCCOPY);
  SetTextColor(screen, RGB(0, 0, 0));
  SetBkColor(screen, RGB(255, 255, 255));
  // Left edge of the current mode's column; the three modes start at 24, 104 and 184.
  int x = 24;
  for (int mode : {BLACKONWHITE, WHITEONBLACK, COLORONCOLOR}) {
    SetStretchBltMode(screen, mode);
    StretchBlt(screen, x, 4, 40, 24, mem, 0, 0, 16, 16, SRCCOPY);
    StretchBlt(screen, x + 44, 4, 7, 5, mem, 0, 0, 16, 16, SRCCOPY);
    StretchBlt(screen, x + 44 + 16, 4 + 23, -16, -23, mem, 0, 0, 16, 16, SRCCOPY);
    x += 80;
  }
  // The colour picture back to monochrome (cyan is the background: 1).
  HBITMAP back = CreateBitmap(16, 16, 1, 1, nullptr);
  SelectObject(mem, back);
  // The reduction uses the background colour of the source DC, the screen, so it must be cyan
  // before the copy. Cyan pixels become 1 and purple ones 0, which restores the arrow's bits.
  SetBkColor(screen, RGB(0, 255, 255));
  BitBlt(mem, 0, 0, 16, 16, screen, 4, 4, SRCCOPY);
  // Back to white, so that the enlarged picture shows 1 bits white and 0 bits in the black text
  // colour set earlier.
  SetBkColor(screen, RGB(255, 255, 255));
  StretchBlt(screen, 4, 40, 64, 64, mem, 0, 0, 16, 16, SRCCOPY);
  golden("mono_colour_stretch", 0, 0, 320, 110);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(mono);
  DeleteObject(back);
}

TEST_F(RasterTest, BrushesAlignToTheDcOrigin) {
  static const BYTE kChecker[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0,
                                    0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
  HBITMAP pb = CreateBitmap(8, 8, 1, 1, kChecker);
  HBRUSH br = CreatePatternBrush(pb);
  RECT r{0, 0, 4, 1};
  FillRect(screen, &r, br);  // 0 bits black, 1 bits white
  EXPECT_EQ(pixel(0, 0), 255u);
  EXPECT_EQ(pixel(1, 0), 0u);
  // Moving the origin right by 1 shifts the pattern with it. Pixel 0 now takes pattern column 7, a
  // 0 bit in 0xAA, and pixel 1 takes column 0, a 1 bit.
  SetBrushOrg(screen, 1, 0);
  FillRect(screen, &r, br);
  EXPECT_EQ(pixel(0, 0), 0u);
  EXPECT_EQ(pixel(1, 0), 255u);
  DeleteObject(br);
  DeleteObject(pb);
}

// A monochrome pattern's 0 bits take the text colour and its 1 bits the
// background colour on a monochrome target as on a colour one; there the
// colours reduce to black or white by their lightness.
TEST_F(RasterTest, MonochromePatternsTakeTheDcColoursOnEveryTarget) {
  static const BYTE kRows[16] = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0,
                                 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
  HBITMAP pb = CreateBitmap(8, 8, 1, 1, kRows);
  HBRUSH br = CreatePatternBrush(pb);
  const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0), red = RGB(255, 0, 0),
                 blue = RGB(0, 0, 255), yellow = RGB(255, 255, 0);
  struct Case {
    COLORREF text, bk;
    // Red and blue reduce to 0, yellow and white to 1. With blue text on red the pattern vanishes
    // in monochrome but stays visible as 252 and 249 in 8 bits.
    BYTE mono_zero, mono_one;  // a monochrome target's bits for 0 and 1 bits
    BYTE zero_px, one_px;      // an 8-bit target's pixels for 0 and 1 bits
  };
  const Case cases[] = {
      {.text = white, .bk = black, .mono_zero = 1, .mono_one = 0, .zero_px = 255, .one_px = 0},
      {.text = black, .bk = white, .mono_zero = 0, .mono_one = 1, .zero_px = 0, .one_px = 255},
      {.text = red, .bk = yellow, .mono_zero = 0, .mono_one = 1, .zero_px = 249, .one_px = 251},
      {.text = yellow, .bk = blue, .mono_zero = 1, .mono_one = 0, .zero_px = 251, .one_px = 252},
      {.text = white, .bk = white, .mono_zero = 1, .mono_one = 1, .zero_px = 255, .one_px = 255},
      {.text = blue, .bk = red, .mono_zero = 0, .mono_one = 0, .zero_px = 252, .one_px = 249},
  };
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP mono = CreateBitmap(8, 2, 1, 1, nullptr), colour = CreateCompatibleBitmap(screen, 8, 2);
  HGDIOBJ old_bm = SelectObject(dc, mono);
  HGDIOBJ old_br = SelectObject(dc, br);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "text " << c.text << " bk " << c.bk);
    SetTextColor(dc, c.text);
    SetBkColor(dc, c.bk);
    // Selected again on each pass because the previous one ended with the colour bitmap; the DC's
    // colours stay set across the change.
    SelectObject(dc, mono);
    ASSERT_TRUE(PatBlt(dc, 0, 0, 8, 2, PATCOPY));
    BYTE bits[4] = {};
    ASSERT_EQ(GetBitmapBits(mono, 4, bits), 4);
    for (int i = 0; i < 16; ++i) {
      // Finds the pattern bit for pixel i, skipping each row's padding byte. For i = 9 that is row
      // 1, byte 0x55, bit 6, which is 1, so mono_one is expected.
      int bit = (kRows[(i / 8) * 2] >> (7 - i % 8)) & 1;
      EXPECT_EQ((bits[(i / 8) * 2] >> (7 - i % 8)) & 1, bit ? c.mono_one : c.mono_zero)
          << "bit " << i;
    }
    SelectObject(dc, colour);
    ASSERT_TRUE(PatBlt(dc, 0, 0, 8, 2, PATCOPY));
    // Two rows of eight one-byte pixels, without padding.
    BYTE px[16] = {};
    ASSERT_EQ(GetBitmapBits(colour, 16, px), 16);
    for (int i = 0; i < 16; ++i) {
      int bit = (kRows[(i / 8) * 2] >> (7 - i % 8)) & 1;
      EXPECT_EQ(px[i], bit ? c.one_px : c.zero_px) << "pixel " << i;
    }
  }
  // The old brush and bitmap go back first, so that nothing to be deleted is still selected and
  // the deletions can be checked.
  SelectObject(dc, old_br);
  SelectObject(dc, old_bm);
  DeleteDC(dc);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(mono), colour, br, pb}) EXPECT_TRUE(DeleteObject(o));
}

}  // namespace
}  // namespace gditest
