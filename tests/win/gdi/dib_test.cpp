// DIBs: every depth and compression drawn, written back, and damaged ones
// refused or clipped.
#include <cstring>

#include "tests/win/gdi/gdi_fixture.h"
#include "win/kernel/global.h"

namespace gditest {
namespace {

using DibTest = GdiTest;

// Table entries read 0x00RRGGBB: black, red, green, blue. On the default 8-bit screen the tests
// expect red, green and blue to land on palette indexes 249, 250 and 252. The golden scene also
// takes its direct colours from here.
const std::vector<uint32_t> kFour = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

// The stream is laid out so that each kind of record decides a different checked pixel. A decoder
// that misses the pad byte after the three-pixel absolute run would read the rest of the stream
// one byte out.
TEST_F(DibTest, Rle8RunsDeltasAndAbsoluteRuns) {
  // 8 x 3, bottom up: a run, an absolute run, a delta, end of bitmap.
  std::vector<uint8_t> rle = {4, 1, 0, 3, 2, 3, 2, 0,  // row 0: 1 1 1 1 2 3 2
                              0, 0,                    // end of line
                              0, 2, 2, 0, 2, 3,        // delta 2 right: row 1: . . 3 3
                              0, 1};
  Dib d = make_dib(8, 3, 8, BI_RLE8, kFour, rle);
  // The answer is the full height of 3, although the data ends before giving row 2 a single pixel.
  ASSERT_EQ(
      StretchDIBits(screen, 0, 0, 8, 3, 0, 0, 8, 3, d.bits(), d.info(), DIB_RGB_COLORS, SRCCOPY),
      3);
  // Row 0 of the picture is the bottom row of the screen rectangle.
  EXPECT_EQ(pixel(0, 2), 249u);  // red
  // The last pixel of the run of four, so the run's length is checked as well as its colour.
  EXPECT_EQ(pixel(3, 2), 249u);
  // The absolute run begins at column 4: its bytes 2, 3, 2 give green, blue, green.
  EXPECT_EQ(pixel(4, 2), 250u);  // green
  EXPECT_EQ(pixel(5, 2), 252u);  // blue
  // The delta skipped columns 0 and 1 of the second row, so the run of two 3s fills columns 2 and
  // 3.
  EXPECT_EQ(pixel(2, 1), 252u);
  EXPECT_EQ(pixel(3, 1), 252u);
}

// One bad DIB and the answer it must get. Zero lines means refused outright; the DIB's full height
// means accepted, with whatever lies outside the data or the bitmap clipped.
struct Damaged {
  const char* what;
  int width, height, bpp;
  uint32_t compression;
  std::vector<uint8_t> bits;
  int lines;  // StretchDIBits' answer
};

class DamagedDibTest : public GdiTest, public ::testing::WithParamInterface<Damaged> {};

// The picture is stretched to 16 x 16, yet the expected answer counts the DIB's own rows, so a
// 4-row source answers 4. The height goes through abs because the top-down case carries a negative
// one in its header.
TEST_P(DamagedDibTest, RefusedOrClipped) {
  const Damaged& c = GetParam();
  Dib d = make_dib(c.width, c.height, c.bpp, c.compression,
                   c.bpp <= 8 ? kFour : std::vector<uint32_t>{}, c.bits);
  // In a global block, so the bits are bounded by it.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(d.bytes.size()));
  // The whole DIB, header and table included, is copied into the block, so the bits are found at
  // the same offset from p as in the original bytes.
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  std::memcpy(p, d.bytes.data(), d.bytes.size());
  EXPECT_EQ(
      StretchDIBits(screen, 0, 0, 16, 16, 0, 0, c.width, std::abs(c.height), p + d.bits_offset,
                    reinterpret_cast<BITMAPINFO*>(p), DIB_RGB_COLORS, SRCCOPY),
      c.lines)
      << c.what;
  GlobalUnlock(h);
  GlobalFree(h);
}

// The last two-way split matters: a short or overrunning stream is drawn as far as it goes, while
// a contradictory header is refused. Six bytes for four rows of 4 still answer 4, but one byte for
// 30000 x 30000 answers 0. {200, 1} runs far past a row of 4, {0, 2, 250, 250} moves outside the
// bitmap, and {0, 200, 1, 2} promises 200 pixels and holds two. RLE with a negative height is
// refused even though its stream is well formed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDibTest,
    ::testing::Values(Damaged{"zero width", 0, 4, 8, BI_RGB, std::vector<uint8_t>(16), 0},
                      Damaged{"bad depth", 4, 4, 7, BI_RGB, std::vector<uint8_t>(16), 0},
                      Damaged{"RLE8 of 4 bits", 4, 4, 4, BI_RLE8, {0, 1}, 0},
                      Damaged{"unknown compression", 4, 4, 8, 9, std::vector<uint8_t>(16), 0},
                      Damaged{"huge", 30000, 30000, 8, BI_RGB, {0}, 0},
                      Damaged{"rows beyond the data", 4, 4, 8, BI_RGB, std::vector<uint8_t>(6), 4},
                      Damaged{"run beyond the row", 4, 2, 8, BI_RLE8, {200, 1, 0, 1}, 2},
                      Damaged{
                          "delta beyond the bitmap", 4, 2, 8, BI_RLE8, {0, 2, 250, 250, 4, 1}, 2},
                      Damaged{"absolute run beyond the data", 4, 2, 8, BI_RLE8, {0, 200, 1, 2}, 2},
                      Damaged{"RLE4 without an end", 4, 2, 4, BI_RLE4, {9, 0x12, 0, 0, 3}, 2},
                      Damaged{"top-down RLE", 4, -2, 8, BI_RLE8, {0, 1}, 0}));

// One DIB is damaged in a single field at a time, and the field is put back before the next call,
// so each 0 has one cause. Keep that order when adding a case.
TEST_F(DibTest, DamagedHeadersAreRefused) {
  Dib d = make_dib(4, 4, 8, BI_RGB, kFour, std::vector<uint8_t>(16));
  // 12 is the size of the older BITMAPCOREHEADER, which is not accepted here.
  d.info()->bmiHeader.biSize = 12;
  EXPECT_EQ(StretchDIBits(screen, 0, 0, 4, 4, 0, 0, 4, 4, d.bits(), d.info(), 0, SRCCOPY), 0);
  d.info()->bmiHeader.biSize = 40;
  d.info()->bmiHeader.biPlanes = 2;
  EXPECT_EQ(StretchDIBits(screen, 0, 0, 4, 4, 0, 0, 4, 4, d.bits(), d.info(), 0, SRCCOPY), 0);
  d.info()->bmiHeader.biPlanes = 1;
  EXPECT_EQ(StretchDIBits(screen, 0, 0, 4, 4, 0, 0, 4, 4, nullptr, d.info(), 0, SRCCOPY), 0);
  // Outside the visible area nothing is drawn: 0.
  EXPECT_EQ(StretchDIBits(screen, 700, 0, 4, 4, 0, 0, 4, 4, d.bits(), d.info(), 0, SRCCOPY), 0);
  // The control: the same DIB, repaired and on the screen, draws its 4 lines, so the zeros above
  // come from the damage or the position.
  EXPECT_EQ(StretchDIBits(screen, 0, 0, 4, 4, 0, 0, 4, 4, d.bits(), d.info(), 0, SRCCOPY), 4);
}

struct HeaderCase {
  const char* what;
  DWORD size, clr_used;
  int lines;  // StretchDIBits' answer
};

class DibHeaderTest : public GdiTest, public ::testing::WithParamInterface<HeaderCase> {};

// All 256 table entries are green and every pixel is index 1, so a green pixel shows that the
// table was looked for in the right place. Read at the wrong offset, the zero padding would give
// black.
TEST_P(DibHeaderTest, SizesAndColourCounts) {
  const HeaderCase& c = GetParam();
  Dib d =
      make_dib(4, 4, 8, BI_RGB, std::vector<uint32_t>(256, 0x00FF00), std::vector<uint8_t>(16, 1));
  // A longer header pushes the colour table and the bits back by the same amount. For size 52, 12
  // zero bytes go in after the first 40 and bits_offset grows by 12. Inserting can move the
  // storage, so pointers into it are taken only afterwards.
  size_t extra = c.size > 40 ? c.size - 40 : 0;
  d.bytes.insert(d.bytes.begin() + 40, extra, 0);
  d.bits_offset += extra;
  d.info()->bmiHeader.biSize = c.size;
  d.info()->bmiHeader.biClrUsed = c.clr_used;
  EXPECT_EQ(
      StretchDIBits(screen, 0, 0, 4, 4, 0, 0, 4, 4, d.bits(), d.info(), DIB_RGB_COLORS, SRCCOPY),
      c.lines)
      << c.what;
  // A refused DIB draws nothing, so there is no colour to check.
  if (c.lines) {
    EXPECT_EQ(pixel(1, 1), 250u) << c.what;  // green
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DibHeaderTest,
    ::testing::Values(HeaderCase{"info header", 40, 0, 4}, HeaderCase{"with masks", 52, 0, 4},
                      HeaderCase{"with colour space", 108, 0, 4},
                      HeaderCase{"with profile", 124, 0, 4},
                      HeaderCase{"longer than any header", 4000, 0, 0},
                      HeaderCase{"more colours than 8 bits hold", 40, 300, 4}));

// A width of 7 makes rows need padding to four bytes: 7 bits become 4 bytes at 1 bit per pixel,
// and 21 bytes become 24 at 24 bits. The colours run diagonally, so a picture shifted or turned
// upside down would not match.
TEST_F(DibTest, GetDibitsRoundTripsEachDepth) {
  HBITMAP bm = CreateCompatibleBitmap(screen, 7, 3);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bm);
  const COLORREF colours[] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 255, 255), RGB(0, 0, 0)};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) SetPixel(mem, x, y, colours[(x + y) % 4]);
  // GetDIBits requires that the bitmap not be selected into a DC, so it is taken out before being
  // read.
  SelectObject(mem, old);
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    for (uint32_t comp : {BI_RGB, BI_RLE8, BI_RLE4}) {
      // Each RLE form exists for one depth only, which leaves eight combinations: six uncompressed
      // and two compressed.
      if ((comp == BI_RLE8 && bpp != 8) || (comp == BI_RLE4 && bpp != 4)) continue;
      std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
      auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
      bi->bmiHeader = BITMAPINFOHEADER{};
      bi->bmiHeader.biBitCount = static_cast<WORD>(bpp);
      bi->bmiHeader.biCompression = comp;
      // With null bits the call only fills in the header. The biSizeImage it leaves there sizes
      // the buffer for the second call, which writes the pixels.
      ASSERT_EQ(GetDIBits(screen, bm, 0, 3, nullptr, bi, DIB_RGB_COLORS), 3);
      std::vector<uint8_t> bits(bi->bmiHeader.biSizeImage);
      ASSERT_EQ(GetDIBits(screen, bm, 0, 3, bits.data(), bi, DIB_RGB_COLORS), 3);
      ASSERT_EQ(
          StretchDIBits(screen, 0, 0, 7, 3, 0, 0, 7, 3, bits.data(), bi, DIB_RGB_COLORS, SRCCOPY),
          3);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
          COLORREF want = colours[(x + y) % 4];
          // Two colours cannot hold four: at 1 bit per pixel white stays white, and red and blue
          // come back black.
          if (bpp == 1) want = (want == RGB(255, 255, 255)) ? want : RGB(0, 0, 0);
          EXPECT_EQ(GetPixel(screen, x, y), want) << bpp << "/" << comp << " at " << x << "," << y;
        }
    }
  }
  DeleteDC(mem);
  DeleteObject(bm);
}

// GetDIBits writes no more than the caller says the bits hold: biSizeImage,
// or the global block they lie in; RLE data, whose size is known only once
// encoded, needs one of them.
struct BitsBound {
  const char* what;
  DWORD compression;
  WORD bpp;
  bool in_block;
  int stated;  // biSizeImage: 0 none, 1 one byte short, 2 exact
  // For uncompressed data this can be fewer than the three rows asked for; for RLE it is all or
  // nothing.
  int lines;   // the answer, and the rows the header then describes
};

class GetDibitsBoundTest : public GdiTest, public ::testing::WithParamInterface<BitsBound> {};

TEST_P(GetDibitsBoundTest, WritesOnlyWhatTheCallerHolds) {
  const BitsBound& c = GetParam();
  HBITMAP bm = CreateCompatibleBitmap(screen, 7, 3);
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
  auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
  bi->bmiHeader = BITMAPINFOHEADER{};
  bi->bmiHeader.biBitCount = c.bpp;
  bi->bmiHeader.biCompression = c.compression;
  ASSERT_EQ(GetDIBits(screen, bm, 0, 3, nullptr, bi, DIB_RGB_COLORS), 3);
  // The exact size from the query call, kept because biSizeImage is overwritten below with what
  // the case states.
  DWORD need = bi->bmiHeader.biSizeImage;
  // Exactly that many bytes, so ASan sees any write beyond them.
  HGLOBAL h = c.in_block ? GlobalAlloc(GMEM_MOVEABLE, need) : 0;
  std::vector<uint8_t> plain(c.in_block ? 0 : need);
  void* bits = c.in_block ? GlobalLock(h) : plain.data();
  // For 8-bit RGB, 7 pixels pad to 8 bytes a row, so three rows need 24. Stating 23 leaves room
  // for two whole rows, hence the answer 2. With 0 stated, the RGB size still follows from width
  // and depth, but that of RLE does not.
  bi->bmiHeader.biSizeImage = c.stated == 0 ? 0 : c.stated == 1 ? need - 1 : need;
  EXPECT_EQ(GetDIBits(screen, bm, 0, 3, bits, bi, DIB_RGB_COLORS), c.lines) << c.what;
  if (c.lines) {
    // After a partial answer the header must describe only the rows written, or a later draw would
    // read past them.
    EXPECT_EQ(bi->bmiHeader.biHeight, c.lines) << c.what;
  }
  if (h) {
    GlobalUnlock(h);
    GlobalFree(h);
  }
  DeleteObject(bm);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetDibitsBoundTest,
    ::testing::Values(BitsBound{"RLE8 of no stated size", BI_RLE8, 8, false, 0, 0},
                      BitsBound{"RLE8 a byte short", BI_RLE8, 8, false, 1, 0},
                      BitsBound{"RLE8 exact", BI_RLE8, 8, false, 2, 3},
                      BitsBound{"RLE8 in a block", BI_RLE8, 8, true, 0, 3},
                      BitsBound{"RLE4 of no stated size", BI_RLE4, 4, false, 0, 0},
                      BitsBound{"RGB of no stated size", BI_RGB, 8, false, 0, 3},
                      BitsBound{"RGB a byte short: the rows that fit", BI_RGB, 8, false, 1, 2},
                      BitsBound{"RGB in a block a byte short", BI_RGB, 24, true, 0, 3}));

// Both drawing calls must refuse the stream while nothing tells where it ends. Stating its 8 bytes
// is the only change needed for the same DIB to draw its 2 lines.
TEST_F(DibTest, RleWithoutAKnownSizeIsRefused) {
  std::vector<uint8_t> rle = {4, 1, 0, 0, 4, 2, 0, 1};
  Dib d = make_dib(4, 2, 8, BI_RLE8, kFour, rle);
  d.info()->bmiHeader.biSizeImage = 0;  // and not in a global block
  EXPECT_EQ(StretchDIBits(screen, 0, 0, 4, 2, 0, 0, 4, 2, d.bits(), d.info(), 0, SRCCOPY), 0);
  EXPECT_EQ(SetDIBitsToDevice(screen, 0, 0, 4, 2, 0, 0, 0, 2, d.bits(), d.info(), 0), 0);
  d.info()->bmiHeader.biSizeImage = static_cast<DWORD>(rle.size());
  EXPECT_EQ(StretchDIBits(screen, 0, 0, 4, 2, 0, 0, 4, 2, d.bits(), d.info(), 0, SRCCOPY), 2);
}

// Fewer lines than the bitmap: a DIB of just those rows, its header saying
// so, which lines up with the bitmap's rows when drawn back.
TEST_F(DibTest, GetDibitsOfSomeLinesDescribesThem) {
  // Lines are counted from the bottom of the bitmap, so the top row drawn is 3 - start - lines.
  // Start 0 with 2 lines takes blue and green, and green, row 1, comes out on top.
  HBITMAP bm = CreateCompatibleBitmap(screen, 4, 3);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bm);
  const COLORREF rows[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) SetPixel(mem, x, y, rows[y]);
  SelectObject(mem, old);
  struct Case {
    UINT start, lines;
    DWORD compression;
    int top_row;  // the bitmap's row drawn at the top
  };
  for (Case c : {Case{0, 2, BI_RGB, 1}, Case{1, 2, BI_RGB, 0}, Case{0, 2, BI_RLE8, 1},
                 Case{1, 1, BI_RLE8, 1}}) {
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    bi->bmiHeader = BITMAPINFOHEADER{};
    bi->bmiHeader.biBitCount = 8;
    bi->bmiHeader.biCompression = c.compression;
    ASSERT_EQ(GetDIBits(screen, bm, c.start, c.lines, nullptr, bi, DIB_RGB_COLORS),
              static_cast<int>(c.lines));
    EXPECT_EQ(bi->bmiHeader.biHeight, static_cast<LONG>(c.lines));
    // Four 8-bit pixels already fill a 4-byte row, so the RGB size is exact. The RLE size depends
    // on the encoding and is not pinned.
    if (c.compression == BI_RGB) {
      EXPECT_EQ(bi->bmiHeader.biSizeImage, 4u * c.lines);
    }
    std::vector<uint8_t> bits(bi->bmiHeader.biSizeImage);
    ASSERT_EQ(GetDIBits(screen, bm, c.start, c.lines, bits.data(), bi, DIB_RGB_COLORS),
              static_cast<int>(c.lines));
    int n = static_cast<int>(c.lines);
    ASSERT_EQ(
        StretchDIBits(screen, 0, 0, 4, n, 0, 0, 4, n, bits.data(), bi, DIB_RGB_COLORS, SRCCOPY), n);
    for (int y = 0; y < n; ++y)
      EXPECT_EQ(GetPixel(screen, 2, y), rows[c.top_row + y]) << c.start << "+" << c.lines;
  }
  DeleteDC(mem);
  DeleteObject(bm);
}

// The bitmap is made after switching to 32 bits, so it holds true colours rather than palette
// indexes. Its 8-bit form keeps them only through the colour table GetDIBits writes into info,
// which drawing then reads back.
TEST_F(DibTest, EightBitDibsOfATrueColourScreenKeepTheirColours) {
  attach(32);
  HBITMAP bm = CreateCompatibleBitmap(screen, 4, 1);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bm);
  const COLORREF colours[4] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(255, 255, 255),
                               RGB(128, 128, 128)};
  for (int x = 0; x < 4; ++x) SetPixel(mem, x, 0, colours[x]);
  SelectObject(mem, old);
  for (DWORD comp : {BI_RGB, BI_RLE8}) {
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4);
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    bi->bmiHeader = BITMAPINFOHEADER{};
    bi->bmiHeader.biBitCount = 8;
    bi->bmiHeader.biCompression = comp;
    ASSERT_EQ(GetDIBits(screen, bm, 0, 1, nullptr, bi, DIB_RGB_COLORS), 1);
    std::vector<uint8_t> bits(bi->bmiHeader.biSizeImage);
    ASSERT_EQ(GetDIBits(screen, bm, 0, 1, bits.data(), bi, DIB_RGB_COLORS), 1);
    ASSERT_EQ(
        StretchDIBits(screen, 0, 0, 4, 1, 0, 0, 4, 1, bits.data(), bi, DIB_RGB_COLORS, SRCCOPY), 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(screen, x, 0), colours[x]) << comp << " " << x;
  }
  DeleteDC(mem);
  DeleteObject(bm);
}

TEST_F(DibTest, SetDibitsToDeviceMapsOnlyItsPosition) {
  Dib d = make_dib(4, 4, 8, BI_RGB, kFour, std::vector<uint8_t>(16, 1));  // red
  // The extents count only in a mode that lets them be set. One logical unit becomes two pixels,
  // so position 10 lands at 20, while the 4 x 4 picture stays unscaled and covers 20 to 23.
  SetMapMode(screen, MM_ANISOTROPIC);
  SetWindowExtEx(screen, 1, 1, nullptr);
  SetViewportExtEx(screen, 2, 2, nullptr);
  EXPECT_EQ(SetDIBitsToDevice(screen, 10, 10, 4, 4, 0, 0, 0, 4, d.bits(), d.info(), 0), 4);
  SetMapMode(screen, MM_TEXT);
  EXPECT_EQ(pixel(20, 20), 249u);
  EXPECT_EQ(pixel(23, 23), 249u);
  EXPECT_NE(pixel(24, 24), 249u);  // four pixels, not eight
  EXPECT_NE(pixel(19, 19), 249u);
}

// Golden scene: the same picture in every depth, compression and colour use.
TEST_F(DibTest, GoldenDepthsAndCompressions) {
  RECT all{0, 0, 256, 40};
  FillRect(screen, &all, GetStockObject(LTGRAY_BRUSH));
  const int w = 16, h = 16;
  // Blocks of 4 x 4 pixels in diagonal bands of the values 0 to 3. Rows of equal fours let the RLE
  // versions below encode the same picture as plain runs.
  auto value = [](int x, int y) { return ((x / 4) + (y / 4)) % 4; };
  int slot = 0;
  // Each picture takes the next 20-pixel slot: 16 wide with a gap of 4. The nine of them end
  // before x = 184, where the stretched one begins.
  auto draw = [&](const Dib& d, UINT usage) {
    EXPECT_EQ(StretchDIBits(screen, 4 + slot * 20, 4, w, h, 0, 0, w, h, d.bits(), d.info(), usage,
                            SRCCOPY),
              h)
        << slot;
    ++slot;
  };
  for (int bpp : {1, 4, 8}) {
    // Rows are padded to whole 32-bit units: 16 pixels take 4 bytes at 1 bit, 8 at 4 bits and 16
    // at 8 bits.
    size_t row = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
    std::vector<uint8_t> bits(row * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // At 1 bit the values wrap, so 2 becomes 0 and 3 becomes 1; that picture has only black
        // and red.
        int v = value(x, y) % (1 << bpp);
        // DIB rows are stored bottom up, so screen row 0 goes into the last one.
        uint8_t* r = &bits[static_cast<size_t>(h - 1 - y) * row];
        // The leftmost pixel sits in the highest bits: bit 7 at 1 bit per pixel, the upper half of
        // the byte at 4.
        if (bpp == 1) r[x / 8] |= static_cast<uint8_t>(v << (7 - x % 8));
        if (bpp == 4) r[x / 2] |= static_cast<uint8_t>(v << (x % 2 ? 0 : 4));
        if (bpp == 8) r[x] = static_cast<uint8_t>(v);
      }
    std::vector<uint32_t> table = kFour;
    // A 1-bit DIB can index just two colours, so its table is cut to black and red.
    table.resize(std::min<size_t>(4, 1u << bpp));
    draw(make_dib(w, h, bpp, BI_RGB, table, bits), DIB_RGB_COLORS);
  }
  for (int bpp : {16, 24, 32}) {
    size_t row = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
    std::vector<uint8_t> bits(row * h, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t c = kFour[static_cast<size_t>(value(x, y))];
        uint8_t* p =
            &bits[static_cast<size_t>(h - 1 - y) * row + static_cast<size_t>(x) * (bpp / 8)];
        if (bpp == 16) {
          // Five bits each of red, green and blue, from the top down: pure red 0xFF0000 becomes
          // 0x7C00.
          uint16_t v = static_cast<uint16_t>((((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) |
                                             ((c >> 3) & 31));
          p[0] = static_cast<uint8_t>(v);
          p[1] = static_cast<uint8_t>(v >> 8);
        } else {
          // Bytes are stored blue, green, red. At 32 bits the fourth byte stays zero.
          p[0] = static_cast<uint8_t>(c);
          p[1] = static_cast<uint8_t>(c >> 8);
          p[2] = static_cast<uint8_t>(c >> 16);
        }
      }
    draw(make_dib(w, h, bpp, BI_RGB, {}, bits), DIB_RGB_COLORS);
  }
  // RLE8 and RLE4 of the same picture, by rows of runs of four.
  std::vector<uint8_t> rle8, rle4;
  for (int r = 0; r < h; ++r) {
    int y = h - 1 - r;
    for (int q = 0; q < 4; ++q) {
      // One sample stands for four pixels, since the value changes only every fourth column.
      uint8_t v = static_cast<uint8_t>(value(q * 4, y));
      rle8.insert(rle8.end(), {4, v});
      // An RLE4 run alternates between the two halves of its byte, so both carry the value: 2
      // becomes 0x22.
      rle4.insert(rle4.end(), {4, static_cast<uint8_t>(v << 4 | v)});
    }
    // Every row closes with end of line, {0, 0}, except the last, which closes with end of bitmap,
    // {0, 1}.
    rle8.insert(rle8.end(), {0, static_cast<uint8_t>(r + 1 == h ? 1 : 0)});
    rle4.insert(rle4.end(), {0, static_cast<uint8_t>(r + 1 == h ? 1 : 0)});
  }
  draw(make_dib(w, h, 8, BI_RLE8, kFour, rle8), DIB_RGB_COLORS);
  draw(make_dib(w, h, 4, BI_RLE4, kFour, rle4), DIB_RGB_COLORS);
  // Palette indices into the default palette: 0, 13, 14, 16 are black, red, green, blue.
  {
    std::vector<uint8_t> bits(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        bits[static_cast<size_t>(h - 1 - y) * w + x] = static_cast<uint8_t>(value(x, y));
    Dib d = make_dib(w, h, 8, BI_RGB, {0x000000, 0x000000}, bits);  // room for 4 WORDs
    // With DIB_PAL_COLORS the table holds 16-bit indexes, so the 8 bytes of two RGB entries are
    // room for four. The count must say 4, and the indexes go straight after the 40-byte header.
    d.info()->bmiHeader.biClrUsed = 4;
    WORD idx[4] = {0, 13, 14, 16};
    std::memcpy(&d.bytes[40], idx, sizeof idx);
    draw(d, DIB_PAL_COLORS);
  }
  // Stretched and mirrored.
  Dib big = make_dib(w, h, 8, BI_RLE8, kFour, rle8);
  StretchDIBits(screen, 184, 4, 32, 32, 0, 0, w, h, big.bits(), big.info(), DIB_RGB_COLORS,
                SRCCOPY);
  // A negative width mirrors the picture, drawing leftwards from x = 250 over 24 pixels, which
  // keeps it clear of the stretched one ending at 216.
  StretchDIBits(screen, 250, 4, -24, 12, 0, 0, w, h, big.bits(), big.info(), DIB_RGB_COLORS,
                SRCCOPY);
  golden("dib_depths", 0, 0, 256, 40);
}

}  // namespace
}  // namespace gditest
