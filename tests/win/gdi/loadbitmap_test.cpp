// LoadBitmap: packed DIBs of a module's resources, checked before use, and
// the system-menu box the layer draws itself.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gdi_fixture.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"

namespace gditest {
namespace {

class LoadBitmapTest : public GdiTest {
 protected:
  void TearDown() override {
    resource_set_program_table(nullptr);
    GdiTest::TearDown();
  }
  // Makes the DIBs the program's bitmaps 1, 2, ... in the order given.
  void use(std::vector<std::vector<uint8_t>> dibs) {
    data_ = std::move(dibs);
    entries_.clear();
    for (size_t i = 0; i < data_.size(); ++i)
      entries_.push_back({.type_id = RT_BITMAP,
                          .type_name = nullptr,
                          .id = static_cast<uint16_t>(i + 1),
                          .name = nullptr,
                          .data = data_[i].data(),
                          .size = static_cast<uint32_t>(data_[i].size())});
    table_ = {entries_.data(), entries_.size(), nullptr, 0};
    resource_set_program_table(&table_);
  }
  static HBITMAP load(WORD id) { return LoadBitmap(kProgramInstance, MAKEINTRESOURCE(id)); }
  // Draws the bitmap at (0, 0) and answers its row y as letters: '#' black,
  // '.' white, 'r' red, 'b' blue, '+' light grey, 'o' grey, '?' others.
  std::string row(HBITMAP bitmap, int y, int width) {
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(screen, 0, 0, width, y + 1, mem, 0, 0, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
    std::string s;
    for (int x = 0; x < width; ++x) {
      const COLORREF c = GetPixel(screen, x, y) & 0xFFFFFF;
      s += c == RGB(0, 0, 0)         ? '#'
           : c == RGB(255, 255, 255) ? '.'
           : c == RGB(255, 0, 0)     ? 'r'
           : c == RGB(0, 0, 255)     ? 'b'
           : c == RGB(192, 192, 192) ? '+'
           : c == RGB(128, 128, 128) ? 'o'
                                     : '?';
    }
    return s;
  }
  static BITMAP info(HBITMAP bitmap) {
    BITMAP b;
    EXPECT_NE(GetObject(bitmap, sizeof b, &b), 0);
    return b;
  }

  std::vector<std::vector<uint8_t>> data_;
  std::vector<ResourceEntry> entries_;
  ResourceTable table_{};
};

constexpr uint32_t kBlackWhite[] = {0x000000, 0xFFFFFF};

// 4 x 2, 1 bit: the top row "#.#." (stored last), the bottom row "##..".
std::vector<uint8_t> two_rows(std::vector<uint32_t> colours) {
  return make_dib(4, 2, 1, BI_RGB, colours, {0x30, 0, 0, 0, 0x50, 0, 0, 0}).bytes;
}

TEST_F(LoadBitmapTest, APackedDibBecomesADeviceBitmap) {
  std::vector<uint8_t> top_down =
      make_dib(4, -2, 1, BI_RGB, {0x000000, 0xFFFFFF}, {0x50, 0, 0, 0, 0x30, 0, 0, 0}).bytes;
  use({two_rows({0x000000, 0xFFFFFF}), two_rows({0xFF0000, 0x0000FF}),
       make_dib(2, 1, 4, BI_RGB, {0xC0C0C0, 0x808080}, {0x01, 0, 0, 0}).bytes, top_down,
       two_rows({0xFFFFFF, 0x000000})});
  // Black and white: a monochrome bitmap, rows from the bottom up.
  HBITMAP mono = load(1);
  ASSERT_NE(mono, 0u);
  EXPECT_EQ(info(mono).bmBitsPixel, 1);
  EXPECT_EQ(info(mono).bmWidth, 4);
  EXPECT_EQ(info(mono).bmHeight, 2);
  EXPECT_EQ(row(mono, 0, 4), "#.#.");
  EXPECT_EQ(row(mono, 1, 4), "##..");
  // Other colours: the screen's format.
  HBITMAP coloured = load(2);
  EXPECT_EQ(info(coloured).bmBitsPixel, 8);
  EXPECT_EQ(row(coloured, 0, 4), "rbrb");
  HBITMAP four = load(3);
  EXPECT_EQ(row(four, 0, 2), "+o");
  HBITMAP down = load(4);
  EXPECT_EQ(row(down, 0, 4), "#.#.");
  // White and black the other way round is monochrome too, inverted bits.
  HBITMAP inverted = load(5);
  EXPECT_EQ(info(inverted).bmBitsPixel, 1);
  EXPECT_EQ(row(inverted, 0, 4), ".#.#");
  for (HBITMAP b : {mono, coloured, four, down, inverted}) EXPECT_TRUE(DeleteObject(b));
  // Nothing of that number, and no program bitmaps for instance 0.
  EXPECT_EQ(load(6), 0u);
  EXPECT_EQ(LoadBitmap(0, MAKEINTRESOURCE(1)), 0u);
  EXPECT_EQ(LoadBitmap(kProgramInstance, "NAMED"), 0u);
}

TEST_F(LoadBitmapTest, ADamagedDibGivesNoBitmap) {
  const std::vector<uint8_t> sound = two_rows({kBlackWhite[0], kBlackWhite[1]});
  auto with = [&](size_t offset, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> d = sound;
    std::memcpy(&d[offset], bytes.data(), bytes.size());
    return d;
  };
  std::vector<uint8_t> cut_rows = sound, cut_table = sound;
  cut_rows.resize(sound.size() - 1);
  cut_table.resize(44);
  std::vector<uint8_t> wide = with(4, {0xFF, 0xFF, 0, 0});       // 65535 wide
  std::vector<uint8_t> long_rows = with(4, {0x00, 0x70, 0, 0});  // 28672 x 2, rows missing
  std::vector<uint8_t> rle_bad = with(14, {8, 0, 1, 0, 0, 0});   // RLE8 without runs
  rle_bad.resize(40 + 4 * 2);
  // 4096 x 4097 with every row there: one row more than a DIB may have pixels for.
  std::vector<uint8_t> many =
      make_dib(4096, 4097, 1, BI_RGB, {0x000000, 0xFFFFFF}, std::vector<uint8_t>(512 * 4097, 0))
          .bytes;
  use({sound, std::vector<uint8_t>(39, 0), with(0, {39, 0, 0, 0}), with(0, {0xFF, 0, 0, 0}),
       with(12, {2, 0}), with(14, {3, 0}), with(4, {0, 0, 0, 0}), with(8, {0, 0, 0, 0}),
       with(16, {7, 0, 0, 0}), cut_rows, cut_table, wide, long_rows, rle_bad, many});
  HBITMAP good = load(1);
  EXPECT_NE(good, 0u);
  DeleteObject(good);
  const char* what[] = {"",
                        "",
                        "shorter than a header",
                        "header size 39",
                        "header larger than the resource",
                        "2 planes",
                        "3 bits",
                        "width 0",
                        "height 0",
                        "compression 7",
                        "the last row cut",
                        "the colour table cut",
                        "wider than a DIB may be",
                        "rows of a width beyond the resource",
                        "RLE8 data that ends before the picture",
                        "more pixels than a DIB may have"};
  for (WORD id = 2; id <= 15; ++id) EXPECT_EQ(load(id), 0u) << what[id];
}

TEST_F(LoadBitmapTest, RunsAreDecodedWithinTheResource) {
  // 4 x 2, 8 bits: the bottom row 2 white and 2 red, then the top row 3 white.
  const std::vector<uint8_t> runs = {2, 1, 2, 2, 0, 0, 3, 1, 0, 1};
  std::vector<uint8_t> sized =
      make_dib(4, 2, 8, BI_RLE8, {0x000000, 0xFFFFFF, 0xFF0000}, runs).bytes;
  // No image size: the runs take the rest of the resource. It ends inside
  // the top row's run, whose colour is missing: that row stays colour 0.
  std::vector<uint8_t> unsized = sized;
  std::memset(&unsized[20], 0, 4);
  unsized.resize(unsized.size() - 3);
  // A 24-bit DIB listing 2 colours has its bits after them.
  std::vector<uint8_t> deep =
      make_dib(2, 1, 24, BI_RGB, {0x00FF00, 0x00FF00}, {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}).bytes;
  use({sized, unsized, deep});
  HBITMAP a = load(1), b = load(2), c = load(3);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(c, 0u);
  EXPECT_EQ(row(a, 0, 4), "...#");
  EXPECT_EQ(row(a, 1, 4), "..rr");
  EXPECT_EQ(row(b, 0, 4), "####");
  EXPECT_EQ(row(b, 1, 4), "..rr");
  EXPECT_EQ(row(c, 0, 2), "rb");
  for (HBITMAP h : {a, b, c}) EXPECT_TRUE(DeleteObject(h));
}

TEST_F(LoadBitmapTest, TheSystemMenuBoxHasTheMainWindowsBarLeftAndTheShortBarRight) {
  HBITMAP box = LoadBitmap(0, MAKEINTRESOURCE(OBM_CLOSE));
  ASSERT_NE(box, 0u);
  EXPECT_EQ(info(box).bmWidth, 36);
  EXPECT_EQ(info(box).bmHeight, 18);
  EXPECT_EQ(info(box).bmBitsPixel, 8);
  EXPECT_EQ(row(box, 6, 36), "++++++++++++++++++++++++++++++++++++");
  EXPECT_EQ(row(box, 7, 36), "++##############+++++++#######++++++");
  EXPECT_EQ(row(box, 8, 36), "++#............#o++++++#.....#o+++++");
  EXPECT_EQ(row(box, 9, 36), "++##############o++++++#######o+++++");
  EXPECT_EQ(row(box, 10, 36), "+++oooooooooooooo+++++++ooooooo+++++");
  EXPECT_EQ(row(box, 17, 36), "++++++++++++++++++++++++++++++++++++");
  // Each load is a bitmap of the caller's own.
  HBITMAP again = LoadBitmap(0, MAKEINTRESOURCE(OBM_CLOSE));
  EXPECT_NE(again, box);
  EXPECT_TRUE(DeleteObject(box));
  EXPECT_TRUE(DeleteObject(again));
  EXPECT_EQ(LoadBitmap(0, MAKEINTRESOURCE(OBM_CLOSE - 1)), 0u);
}

}  // namespace
}  // namespace gditest
