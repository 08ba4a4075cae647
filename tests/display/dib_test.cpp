// Packed DIBs: their sizes, key bitmaps of every depth pixel for pixel,
// transparent and matte masks, DIBs of device bitmaps and back (RLE too),
// drawing, palettes; DIBs that do not fit their bytes, failing memory and
// bitmaps (nothing left behind), and records of kind 53 through the record
// store in both byte orders.
#include "display/dib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/mem/bytes.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "tests/support/store_folder.h"
#include "tools/piecekit/dib.h"
#include "win/gdi/gdi.h"
#include "win/kernel/dos.h"
#include "win/kernel/global.h"
#include "win/user/testhost.h"

namespace {

using pk::Bytes;
using pk::Dib;
using pk::DibCompression;
using pk::Order;
using Rows = std::vector<std::string>;

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00,
                   kBlue = 0x0000FF;
// Windows RGB values (0x00BBGGRR).
constexpr uint32_t kRedRef = 0x0000FF, kWhiteRef = 0x00FFFFFF, kBlackRef = 0;

// The objects of the drawing layer alive now: every handle it can give out,
// probed (pens, brushes, bitmaps, palettes and fonts answer GetObject,
// memory contexts their mapping mode, regions their box).
int live_gdi_objects() {
  int n = 0;
  for (uint32_t h = 0xC000; h <= 0xFFFF; ++h) {
    win::RECT box;
    if (win::GetObject(h, 0, nullptr) > 0 || win::GetMapMode(h) != 0 ||
        win::GetRgnBox(h, &box) != 0)
      ++n;
  }
  return n;
}

// A monochrome or colour bitmap as rows: '#' black, '.' white, '?' others.
Rows pixels_of(win::HBITMAP bitmap) {
  win::BITMAP bm;
  if (win::GetObject(bitmap, sizeof bm, &bm) != sizeof bm) return {"no bitmap"};
  win::HDC dc = win::CreateCompatibleDC(0);
  win::HGDIOBJ old = win::SelectObject(dc, bitmap);
  Rows rows;
  for (int y = 0; y < bm.bmHeight; ++y) {
    std::string row;
    for (int x = 0; x < bm.bmWidth; ++x) {
      win::COLORREF c = win::GetPixel(dc, x, y);
      row += c == 0 ? '#' : c == 0xFFFFFF ? '.' : '?';
    }
    rows.push_back(row);
  }
  win::SelectObject(dc, old);
  win::DeleteDC(dc);
  return rows;
}

// A 1-bit packed DIB's pixels as rows from the top: '0' and '1'.
Rows bits_of(const uint8_t* dib) {
  int32_t width = static_cast<int32_t>(le32_get(dib + 4));
  int32_t height = static_cast<int32_t>(le32_get(dib + 8));
  int32_t rows = height < 0 ? -height : height;
  uint32_t stride = (static_cast<uint32_t>(width) + 31) / 32 * 4;
  const uint8_t* bits = dib + le32_get(dib) + 8;
  Rows out(static_cast<size_t>(rows));
  for (int32_t s = 0; s < rows; ++s) {
    int32_t y = height < 0 ? s : rows - 1 - s;
    for (int32_t x = 0; x < width; ++x)
      out[static_cast<size_t>(y)] += (bits[s * stride + x / 8] >> (7 - x % 8)) & 1 ? '1' : '0';
  }
  return out;
}

// The RGB colours of a packed DIB's table (0x00RRGGBB).
std::vector<uint32_t> table_of(const uint8_t* dib, int entries) {
  std::vector<uint32_t> out;
  const uint8_t* t = dib + le32_get(dib);
  for (int i = 0; i < entries; ++i)
    out.push_back(uint32_t{t[4 * i + 2]} << 16 | uint32_t{t[4 * i + 1]} << 8 | t[4 * i]);
  return out;
}

// A picture from rows of letters: each letter picks a colour of `palette`.
Dib picture(uint16_t bits, const Rows& rows, const std::string& letters,
            const std::vector<uint32_t>& colours) {
  Dib d;
  d.bits = bits;
  d.width = static_cast<int32_t>(rows[0].size());
  d.height = static_cast<int32_t>(rows.size());
  if (bits <= 8) d.colours = colours;
  for (const std::string& row : rows) {
    for (char c : row) {
      size_t i = letters.find(c);
      d.pixels.push_back(bits <= 8 ? static_cast<uint32_t>(i) : colours[i]);
    }
  }
  return d;
}

class DibTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { start(GetParam()); }
  void TearDown() override { stop(); }
  void start(int bits_per_pixel) {
    mem_set_reuse(0);
    host_ = std::make_unique<win::UserTestHost>("", 64, 48, bits_per_pixel);
    win::gdi_attach();
    objects_before_ = live_gdi_objects();
    blocks_before_ = win::global_block_count();
  }
  void stop() {
    EXPECT_EQ(live_gdi_objects(), objects_before_) << "objects left behind";
    EXPECT_EQ(win::global_block_count(), blocks_before_) << "blocks left behind";
    win::gdi_fail_next_bitmaps(0);
    win::global_fail_nth(0);
    win::gdi_detach();
    host_.reset();
  }
  // Key bitmap of a kit DIB as rows; the bitmap is deleted.
  Rows key_rows(const Bytes& dib, uint32_t key) {
    const uint8_t* bits = dib.data() + 40 + 4 * dib_color_count(dib.data(), 40) +
                          (le32_get(dib.data() + 16) == 3 ? 12 : 0);
    win::HBITMAP bm = dib_key_bitmap(dib.data(), bits, static_cast<int64_t>(dib.size()), key);
    Rows rows = pixels_of(bm);
    win::DeleteObject(bm);
    return rows;
  }

  std::unique_ptr<win::UserTestHost> host_;
  int objects_before_ = 0;
  uint32_t blocks_before_ = 0;
};

// The bits of a kit DIB.
const uint8_t* bits_in(const Bytes& dib) {
  return dib.data() + le32_get(dib.data()) +
         dib_color_table_size(dib.data(), static_cast<int64_t>(dib.size()));
}
int64_t size_of(const Bytes& b) { return static_cast<int64_t>(b.size()); }

TEST(DibSizes, FollowTheHeader) {
  struct Case {
    const char* what;
    Dib dib;
    int32_t colours, table;
    int64_t image;
  };
  auto with = [](uint16_t bits, int32_t w, int32_t h, uint32_t used, uint32_t image,
                 DibCompression c = DibCompression::none) {
    Dib d;
    d.bits = bits;
    d.width = w;
    d.height = h;
    d.colours_used = used;
    d.image_size = image;
    d.compression = c;
    return d;
  };
  const Case cases[] = {
      {"4 bits, colours used 0", with(4, 2, 2, 0, 0), 16, 64, 8},
      {"4 bits, colours used 20", with(4, 2, 2, 20, 0), 16, 64, 8},
      {"4 bits, colours used 3", with(4, 2, 2, 3, 0), 3, 12, 8},
      {"8 bits, colours used 0", with(8, 5, 1, 0, 0), 256, 1024, 8},
      {"8 bits, colours used 300", with(8, 5, 1, 300, 0), 256, 1024, 8},
      {"8 bits, colours used 7", with(8, 5, 1, 7, 0), 7, 28, 8},
      {"1 bit, colours used 9", with(1, 33, 1, 9, 0), 2, 8, 8},
      {"24 bits, image size 0, width 3", with(24, 3, 2, 0, 0), 0, 0, 24},
      {"24 bits, top down", with(24, 3, -2, 0, 0), 0, 0, 24},
      {"24 bits, height beyond 16 bits", with(24, 3, 0x10002, 0, 0), 0, 0, 24},
      {"24 bits, the height's low 16 bits below 0", with(24, 3, 0x1FFFE, 0, 0), 0, 0, 24},
      {"24 bits, width below 0", with(24, -3, 2, 0, 0), 0, 0, 0},
      {"24 bits, width below 0, image size given", with(24, -3, 2, 0, 100), 0, 0, 100},
      {"24 bits, image size given", with(24, 3, 2, 0, 100), 0, 0, 100},
      {"16 bits, bit fields", with(16, 2, 2, 0, 0, DibCompression::bitfields), 0, 12, 8},
      {"RLE8, image size 0", with(8, 4, 2, 0, 0, DibCompression::rle8), 256, 1024, 12},
      {"RLE4, image size 0", with(4, 7, 3, 0, 0, DibCompression::rle4), 16, 64, 18},
  };
  for (const Case& c : cases) {
    Bytes b = pk::dib_bytes(c.dib);
    EXPECT_EQ(dib_color_count(b.data(), 40), c.colours) << c.what;
    EXPECT_EQ(dib_color_table_size(b.data(), 40), c.table) << c.what;
    EXPECT_EQ(dib_image_size(b.data(), 40), c.image) << c.what;
  }
  // Fewer than the header's 40 bytes tell nothing.
  Bytes b = pk::dib_bytes(with(24, 3, 2, 0, 0));
  EXPECT_EQ(dib_image_size(b.data(), 39), 0);
  EXPECT_EQ(dib_color_count(nullptr, 40), 0);

  win::RGBQUAD q;
  dib_rgbquad_from_colorref(0x00332211, &q);
  EXPECT_EQ((std::vector<int>{q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved}),
            (std::vector<int>{0x33, 0x22, 0x11, 0}));
}

INSTANTIATE_TEST_SUITE_P(Depths, DibTest, ::testing::Values(8, 32),
                         [](const auto& p) { return "screen" + std::to_string(p.param); });

// Key pixels black, the others white, one black row below the picture; only
// white counts in pictures without a colour table.
TEST_P(DibTest, KeyBitmapsOfEveryDepth) {
  const Rows shape = {"RW.B", ".RRW", "W..R"};
  const std::string letters = "RW.B";
  const std::vector<uint32_t> colours = {kRed, kWhite, kGreen, kBlack};
  auto with = [&](uint16_t bits, DibCompression c = DibCompression::none, bool top_down = false) {
    Dib d = picture(bits, shape, letters, colours);
    d.compression = c;
    if (top_down) d.height = -d.height;
    return pk::dib_bytes(d);
  };
  // 16 bits: the three 5-bit fields full (bit 15 aside), and one short of it.
  Dib sixteen = picture(16, shape, letters, {0x7FFE, 0xFFFF, 0x7BDE, 0x0000});
  struct Case {
    const char* what;
    Bytes dib;
    uint32_t key;
    Rows rows;
  };
  const Rows red_key = {"#...", ".##.", "...#", "####"};
  const Rows white_key = {".#..", "...#", "#...", "####"};
  const Rows white_only = {"#.##", "###.", ".###", "####"};
  const Case cases[] = {
      {"8 bits, red", with(8), kRedRef, red_key},
      {"8 bits top down, red", with(8, DibCompression::none, true), kRedRef, red_key},
      {"4 bits, red", with(4), kRedRef, red_key},
      {"RLE8, red", with(8, DibCompression::rle8), kRedRef, red_key},
      {"RLE4, white", with(4, DibCompression::rle4), kWhiteRef, white_key},
      {"1 bit of black and white",
       pk::dib_bytes(picture(1, {"WB", "BW"}, "BW", {kBlack, kWhite})),
       kWhiteRef,
       {"#.", ".#", "##"}},
      {"8 bits, a key of no entry", with(8), 0x00123456, {"....", "....", "....", "####"}},
      {"24 bits, white", with(24), kWhiteRef, white_key},
      {"24 bits top down, white", with(24, DibCompression::none, true), kWhiteRef, white_key},
      {"32 bits, white", with(32), kWhiteRef, white_key},
      // Against black, every pixel that is not white is taken for the key.
      {"24 bits, black", with(24), kBlackRef, white_only},
      {"24 bits, red", with(24), kRedRef, {"....", "....", "....", "####"}},
      {"16 bits, white", pk::dib_bytes(sixteen), kWhiteRef, white_key},
      // Each field but one full, the red, green or blue one 30: not white.
      {"16 bits, one field short of white",
       pk::dib_bytes(picture(16, shape, letters, {0x7BFF, 0xFFFF, 0x7FDF, 0x7FFE})), kWhiteRef,
       white_key},
  };
  for (const Case& c : cases) EXPECT_EQ(key_rows(c.dib, c.key), c.rows) << c.what;
}

// The picture for the masks: key areas at two corners (the bottom right one
// on the right column and the bottom row) and one key pixel enclosed.
const Rows kMaskPicture = {"KK.....", "K......", "...K...", "......K", ".....KK"};

TEST_P(DibTest, MatteMasksKeepOnlyKeyAreasOnTheBorder) {
  Bytes dib = pk::dib_bytes(picture(8, kMaskPicture, "K.", {kRed, kGreen}));
  const Rows border = {"0011111", "0111111", "1111111", "1111110", "1111100"};
  for (uint32_t mask_colour : {kWhiteRef, kBlackRef, 0xFFFFFFFFu}) {
    MemBlockRef mask = nullptr;
    ASSERT_EQ(dib_make_mask(dib.data(), bits_in(dib), size_of(dib), &mask, kRedRef, mask_colour),
              0);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(bits_of(mask), border);
    EXPECT_EQ(le16_get(mask + 14), 1);
    EXPECT_EQ(le32_get(mask + 8), 5u);
    const std::vector<uint32_t> table = {mask_colour == kWhiteRef ? kBlack : kWhite,
                                         mask_colour == kWhiteRef ? kWhite : kBlack};
    EXPECT_EQ(table_of(mask, 2), table) << mask_colour;
    mem_free(mask);
  }
  // The transparent mask has every key pixel, the enclosed one too.
  const Rows all = {"0011111", "0111111", "1110111", "1111110", "1111100"};
  for (MaskTable t : {MaskTable::inverted, MaskTable::kept}) {
    MemBlockRef mask = nullptr;
    ASSERT_EQ(dib_make_plain_mask(dib.data(), bits_in(dib), size_of(dib), &mask, kRedRef, t), 0);
    EXPECT_EQ(bits_of(mask), all);
    const std::vector<uint32_t> table = {t == MaskTable::kept ? kBlack : kWhite,
                                         t == MaskTable::kept ? kWhite : kBlack};
    EXPECT_EQ(table_of(mask, 2), table);
    mem_free(mask);
  }
}

// One key area along each side, touching that side alone, so each walk
// along the border is the only one to reach its area (those of the left and
// right columns near the end and the start of their walks); and a picture
// of one row, whose bottom row is its top one.
TEST_P(DibTest, MatteMasksWalkEverySide) {
  struct Case {
    const char* what;
    Rows picture, mask;
  };
  const Case cases[] = {
      {"an area on each side",
       {"...KK..", "......K", ".......", "K......", "..KK..."},
       {"1110011", "1111110", "1111111", "0111111", "1100111"}},
      {"one row", {"K..KK.K"}, {"0110010"}},
  };
  for (const Case& c : cases) {
    Bytes dib = pk::dib_bytes(picture(8, c.picture, "K.", {kRed, kGreen}));
    MemBlockRef mask = nullptr;
    ASSERT_EQ(dib_make_mask(dib.data(), bits_in(dib), size_of(dib), &mask, kRedRef, kWhiteRef), 0)
        << c.what;
    ASSERT_NE(mask, nullptr) << c.what;
    EXPECT_EQ(bits_of(mask), c.mask) << c.what;
    mem_free(mask);
  }
}

TEST_P(DibTest, AKeyOnlyInsideGivesNoMatteButATransparentMask) {
  Bytes dib = pk::dib_bytes(picture(24, {"....", ".WW.", "...."}, ".W", {kBlue, kWhite}));
  MemBlockRef mask = reinterpret_cast<MemBlockRef>(1);
  EXPECT_EQ(dib_make_mask(dib.data(), bits_in(dib), size_of(dib), &mask, kWhiteRef, kWhiteRef), 0);
  EXPECT_EQ(mask, nullptr);
  ASSERT_EQ(dib_make_plain_mask(dib.data(), bits_in(dib), size_of(dib), &mask, kWhiteRef,
                                MaskTable::kept),
            0);
  EXPECT_EQ(bits_of(mask), (Rows{"1111", "1001", "1111"}));
  mem_free(mask);
}

TEST_P(DibTest, OneBitFromEightMarksEveryIndexButZero) {
  Dib eight = picture(8, {"ab.", "..c"}, ".abc", {kBlack, kRed, kGreen, kBlue});
  for (bool top_down : {false, true}) {
    if (top_down) eight.height = -eight.height;
    Bytes dib = pk::dib_bytes(eight);
    MemBlockRef one = dib_one_bit_from_eight(dib.data(), size_of(dib));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(bits_of(one), (Rows{"110", "001"}));
    EXPECT_EQ(static_cast<int32_t>(le32_get(one + 8)), eight.height);
    EXPECT_EQ(table_of(one, 2), (std::vector<uint32_t>{kBlack, kWhite}));
    mem_free(one);
  }
  // Only uncompressed 8-bit pictures.
  for (Bytes other : {pk::dib_bytes(pk::dib_pattern(4, 3, 2)),
                      pk::dib_bytes(pk::dib_pattern(8, 3, 2, DibCompression::rle8))})
    EXPECT_EQ(dib_one_bit_from_eight(other.data(), size_of(other)), nullptr);
}

// A screen bitmap of black and white, as DIBs of every format and back.
TEST_P(DibTest, DeviceBitmapsRoundTripThroughDibs) {
  const Rows drawn = {"#..#####..", ".####....#", "##..##..##"};
  win::HDC screen = win::GetDC(0);
  win::HBITMAP bm = win::CreateCompatibleBitmap(screen, 10, 3);
  win::HDC dc = win::CreateCompatibleDC(screen);
  win::HGDIOBJ old = win::SelectObject(dc, bm);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 10; ++x)
      win::SetPixel(dc, x, y, drawn[y][x] == '#' ? kBlackRef : kWhiteRef);
  win::SelectObject(dc, old);
  struct Case {
    uint16_t flags;
    int16_t bits;
    uint16_t depth;
    uint32_t compression;
    int32_t colours;
  };
  const Case cases[] = {
      {DIB_COMPRESS, 8, 8, 1, 256},
      {DIB_COMPRESS, 4, 4, 2, 16},
      {0x0100, 6, 8, 1, 256},
      {0, 8, 8, 0, 256},
      {0, 1, 1, 0, 2},
      {0, 3, 4, 0, 16},
      {0, 24, 24, 0, 0},
      {DIB_COMPRESS, 24, 24, 0, 0},
      {DIB_COMPRESS, 1, 1, 0, 2},
      // The edges of each depth's range.
      {0, 2, 4, 0, 16},
      {0, 4, 4, 0, 16},
      {0, 5, 8, 0, 256},
      {0, 9, 24, 0, 0},
  };
  for (const Case& c : cases) {
    for (bool drop : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "bits " << c.bits << " flags " << c.flags << " drop " << drop);
      MemBlockRef dib = dib_from_bitmap(
          bm, static_cast<uint16_t>(c.flags | (drop ? DIB_DROP_LAST_ROW : 0)), c.bits, 0);
      ASSERT_NE(dib, nullptr);
      int64_t size = mem_size(dib);
      EXPECT_EQ(le16_get(dib + 14), c.depth);
      EXPECT_EQ(le32_get(dib + 16), c.compression);
      EXPECT_EQ(le32_get(dib + 8), drop ? 2u : 3u);
      EXPECT_EQ(le32_get(dib + 32), static_cast<uint32_t>(c.colours));
      EXPECT_EQ(le32_get(dib + 36), static_cast<uint32_t>(c.colours));
      int64_t head = 40 + 4 * c.colours;
      EXPECT_EQ(size, head + le32_get(dib + 20));
      win::HBITMAP back = dib_to_bitmap(dib, dib + head, size, DibInk::plain);
      Rows want(drawn.begin(), drawn.end() - (drop ? 1 : 0));
      want.push_back("##########");
      EXPECT_EQ(pixels_of(back), want);
      win::DeleteObject(back);
      back = dib_to_bitmap(dib, dib + head, size, DibInk::inverted);
      for (std::string& row : want)
        for (char& ch : row) ch = ch == '#' ? '.' : '#';
      want.back() = "##########";
      EXPECT_EQ(pixels_of(back), want);
      win::DeleteObject(back);
      mem_free(dib);
    }
  }
  // The planes x bits of the bitmap, and a memory context's bitmap in its own depth.
  MemBlockRef own = dib_from_bitmap(bm, 0, 0, 0);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(le16_get(own + 14), GetParam() == 8 ? 8 : 24);
  mem_free(own);
  old = win::SelectObject(dc, bm);
  MemBlockRef from_dc = dib_from_dc(dc);
  ASSERT_NE(from_dc, nullptr);
  EXPECT_EQ(win::GetCurrentObject(dc, win::OBJ_BITMAP), bm);
  EXPECT_EQ(le16_get(from_dc + 14), GetParam());
  EXPECT_EQ(le32_get(from_dc + 32), GetParam() == 8 ? 256u : 0u);
  int64_t size = mem_size(from_dc);
  win::HBITMAP back = dib_to_bitmap(from_dc, from_dc + 40 + dib_color_table_size(from_dc, size),
                                    size, DibInk::plain);
  Rows want = drawn;
  want.push_back("##########");
  EXPECT_EQ(pixels_of(back), want);
  win::DeleteObject(back);
  mem_free(from_dc);
  win::SelectObject(dc, old);
  // A window's context holds no bitmap to take.
  EXPECT_EQ(dib_from_dc(screen), nullptr);
  EXPECT_EQ(dib_from_bitmap(0x1234, 0, 8, 0), nullptr);
  win::DeleteDC(dc);
  win::DeleteObject(bm);
  win::ReleaseDC(0, screen);
}

TEST_P(DibTest, DrawsThroughTheClip) {
  Bytes dib = pk::dib_bytes(picture(24, {"WB", "BW"}, "WB", {kWhite, kBlack}));
  win::HDC screen = win::GetDC(0);
  win::HBITMAP bm = win::CreateCompatibleBitmap(screen, 8, 4);
  win::HDC dc = win::CreateCompatibleDC(screen);
  win::HGDIOBJ old = win::SelectObject(dc, bm);
  win::PatBlt(dc, 0, 0, 8, 4, win::WHITENESS);
  win::RECT source{.left = 0, .top = 0, .right = 2, .bottom = 2};
  win::RECT target{.left = 1, .top = 1, .right = 5, .bottom = 3};
  EXPECT_EQ(dib_draw(dc, dib.data(), size_of(dib), &source, &target, win::SRCCOPY), 1);
  win::SelectObject(dc, old);
  EXPECT_EQ(pixels_of(bm), (Rows{"........", "...##...", ".##.....", "........"}));
  old = win::SelectObject(dc, bm);
  // Nothing of the target is visible: done all the same.
  win::IntersectClipRect(dc, 6, 0, 8, 4);
  EXPECT_EQ(dib_draw(dc, dib.data(), size_of(dib), &source, &target, win::SRCCOPY), 1);
  // No context, no DIB, a DIB cut short: not done.
  EXPECT_EQ(dib_draw(0x1234, dib.data(), size_of(dib), &source, &target, win::SRCCOPY), 0);
  EXPECT_EQ(dib_draw(dc, nullptr, 0, &source, &target, win::SRCCOPY), 0);
  EXPECT_EQ(dib_draw(dc, dib.data(), size_of(dib) - 1, &source, &target, win::SRCCOPY), 0);
  EXPECT_EQ(dib_stretch(dc, dib.data(), nullptr, size_of(dib), &source, &target, win::SRCCOPY), 0);
  win::SelectObject(dc, old);
  win::DeleteDC(dc);
  win::DeleteObject(bm);
  win::ReleaseDC(0, screen);
}

// A source larger than the picture and away from its corner is cut to the
// picture: its columns from the left edge on, its rows from the top edge on
// (counted from the bottom row of a bottom-up picture), drawn pixel for
// pixel into a target of that size.
TEST_P(DibTest, StretchCutsTheSourceToThePicture) {
  const Rows shape = {"#..#", ".##.", "#.#."};
  struct Case {
    const char* what;
    bool top_down;
    Rows drawn;
  };
  const Case cases[] = {
      {"bottom up", false, {"..#.....", "##......", "........", "........"}},
      {"top down", true, {"##......", ".#......", "........", "........"}},
  };
  win::HDC screen = win::GetDC(0);
  win::HBITMAP bm = win::CreateCompatibleBitmap(screen, 8, 4);
  win::HDC dc = win::CreateCompatibleDC(screen);
  for (const Case& c : cases) {
    Dib d = picture(24, shape, "#.", {kBlack, kWhite});
    if (c.top_down) d.height = -d.height;
    Bytes dib = pk::dib_bytes(d);
    win::HGDIOBJ old = win::SelectObject(dc, bm);
    win::PatBlt(dc, 0, 0, 8, 4, win::WHITENESS);
    // 3 columns from column 1, 2 rows from row 1.
    win::RECT source{.left = 1, .top = 1, .right = 40, .bottom = 40};
    win::RECT target{.left = 0, .top = 0, .right = 3, .bottom = 2};
    EXPECT_EQ(
        dib_stretch(dc, dib.data(), bits_in(dib), size_of(dib), &source, &target, win::SRCCOPY), 1)
        << c.what;
    win::SelectObject(dc, old);
    EXPECT_EQ(pixels_of(bm), c.drawn) << c.what;
  }
  win::DeleteDC(dc);
  win::DeleteObject(bm);
  win::ReleaseDC(0, screen);
}

TEST_P(DibTest, PalettesAndColourMapsOfTheTable) {
  Bytes dib = pk::dib_bytes(picture(4, {"ab"}, "abc", {kRed, 0x102030, kBlue}));
  win::HPALETTE palette = dib_create_palette(dib.data(), size_of(dib));
  ASSERT_NE(palette, 0u);
  win::PALETTEENTRY e[3];
  ASSERT_EQ(win::GetPaletteEntries(palette, 0, 3, e), 3u);
  EXPECT_EQ((std::vector<int>{e[1].peRed, e[1].peGreen, e[1].peBlue, e[1].peFlags}),
            (std::vector<int>{0x10, 0x20, 0x30, 0}));
  // Mapped onto a palette of its own colours in another order.
  Bytes other = pk::dib_bytes(picture(8, {"a"}, "abc", {kBlue, kRed, 0x102030}));
  win::HPALETTE reordered = dib_create_palette(other.data(), size_of(other));
  uint16_t indices[16] = {};
  EXPECT_EQ(dib_map_colors(dib.data(), size_of(dib), indices, reordered), 3);
  EXPECT_EQ((std::vector<uint16_t>(indices, indices + 3)), (std::vector<uint16_t>{1, 2, 0}));
  EXPECT_EQ(dib_map_colors(dib.data(), size_of(dib), indices, 0), 0);
  EXPECT_EQ(dib_map_colors(dib.data(), 40 + 8, indices, reordered), 0);  // the table cut short
  win::DeleteObject(palette);
  win::DeleteObject(reordered);
  // No table, and a table cut short.
  Bytes rgb = pk::dib_bytes(pk::dib_pattern(24, 2, 2));
  EXPECT_EQ(dib_create_palette(rgb.data(), size_of(rgb)), 0u);
  EXPECT_EQ(dib_create_palette(dib.data(), 40 + 11), 0u);
  const uint8_t quads[8] = {1, 2, 3, 9, 4, 5, 6, 9};
  MemBlockRef lp = dib_logpalette_from_rgbquads(quads, 2, 8);
  ASSERT_NE(lp, nullptr);
  EXPECT_EQ(Bytes(lp, lp + mem_size(lp)), (Bytes{0x00, 0x03, 2, 0, 3, 2, 1, 0, 6, 5, 4, 0}));
  mem_free(lp);
  EXPECT_EQ(dib_logpalette_from_rgbquads(quads, 3, 8), nullptr);
  EXPECT_EQ(dib_logpalette_from_rgbquads(quads, 0, 8), nullptr);
}

// DIBs whose header says more than their bytes hold, or what no DIB is.
TEST_P(DibTest, DibsThatDoNotFitTheirBytesAreRefused) {
  struct Case {
    const char* what;
    Bytes dib;
    int64_t available;     // -1: all of them
    int64_t bits_at = -1;  // -1: after the table
  };
  auto damaged = [](auto change) {
    Dib d = pk::dib_pattern(8, 4, 3);
    change(d);
    return pk::dib_bytes(d);
  };
  Bytes good = pk::dib_bytes(pk::dib_pattern(8, 4, 3));
  Bytes rle = pk::dib_bytes(pk::dib_pattern(8, 4, 3, DibCompression::rle8));
  Bytes huge = damaged([](Dib& d) {
    d.bits = 32;
    d.colours.clear();
    d.width = 32767;
    d.header_height = -32767;
    d.image_size = 0;
  });
  const Case cases[] = {
      {"the last byte missing", good, size_of(good) - 1},
      {"rows beyond the bits", damaged([](Dib& d) { d.header_height = 6; }), -1},
      {"a stated size beyond the bits", damaged([](Dib& d) { d.image_size = 0xFFFFFFF0; }), -1},
      {"compressed bits shorter than stated", rle, size_of(rle) - 1},
      // Runs of 16 pixels: 12 bytes, where 16 x 3 x 1.5 are needed.
      {"compressed, no size stated", pk::dib_bytes([] {
         Dib d = pk::dib_pattern(8, 16, 3, DibCompression::rle8);
         d.pixels.assign(48, 2);
         d.image_size = 0;
         return d;
       }()),
       -1},
      {"32767 x 32767 x 32 bits in a few bytes", huge, -1},
      {"a colour table beyond the bytes", damaged([](Dib& d) { d.colours_used = 0; }), -1},
      {"a header of 12 bytes",
       [&] {
         Bytes b = good;
         le32_put(b.data(), 12);
         return b;
       }(),
       -1},
      {"a header of 2000 bytes",
       [&] {
         Bytes b = good;
         le32_put(b.data(), 2000);
         return b;
       }(),
       -1},
      {"fewer bytes than a header", good, 39},
      {"width 0", damaged([](Dib& d) { d.width = 0; }), -1},
      {"width below 0", damaged([](Dib& d) { d.width = -4; }), -1},
      {"height 0", damaged([](Dib& d) { d.header_height = 0; }), -1},
      {"2 bits a pixel", damaged([](Dib& d) { d.bits = 2; }), -1},
      {"RLE8 of 4 bits", damaged([](Dib& d) {
         d.bits = 4;
         d.compression = DibCompression::rle8;
       }),
       -1},
      {"RLE top down", damaged([](Dib& d) {
         d.compression = DibCompression::rle8;
         d.header_height = -3;
       }),
       -1},
      {"bits inside the colour table", good, -1, 40},
      {"bits after the bytes", good, -1, static_cast<int64_t>(good.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t available = c.available < 0 ? size_of(c.dib) : c.available;
    const uint8_t* header = c.dib.data();
    const uint8_t* bits = c.bits_at < 0 ? header + std::min<int64_t>(40 + 4 * 16, size_of(c.dib))
                                        : header + c.bits_at;
    EXPECT_EQ(dib_key_bitmap(header, bits, available, kRedRef), 0u);
    EXPECT_EQ(dib_to_bitmap(header, bits, available, DibInk::plain), 0u);
    MemBlockRef mask = reinterpret_cast<MemBlockRef>(1);
    EXPECT_EQ(dib_make_plain_mask(header, bits, available, &mask, kRedRef, MaskTable::kept), 12);
    EXPECT_EQ(mask, nullptr);
    mask = reinterpret_cast<MemBlockRef>(1);
    EXPECT_EQ(dib_make_mask(header, bits, available, &mask, kRedRef, kWhiteRef), 12);
    EXPECT_EQ(mask, nullptr);
    // It takes the bits after the table.
    if (c.bits_at < 0) {
      EXPECT_EQ(dib_one_bit_from_eight(header, available), nullptr);
    }
    win::RECT r{.left = 0, .top = 0, .right = 4, .bottom = 3};
    win::HDC screen = win::GetDC(0);
    EXPECT_EQ(dib_stretch(screen, header, bits, available, &r, &r, win::SRCCOPY), 0);
    win::ReleaseDC(0, screen);
  }
  // The same picture whole is taken.
  win::HBITMAP bm = dib_key_bitmap(good.data(), bits_in(good), size_of(good), kRedRef);
  EXPECT_NE(bm, 0u);
  win::DeleteObject(bm);
}

// Every memory block and every drawing object the masks make fails in
// turn: 12, and nothing of the attempt is left.
TEST_P(DibTest, FailuresLeaveNothingBehind) {
  Bytes dib = pk::dib_bytes(picture(24, kMaskPicture, "K.", {kWhite, kBlue}));
  using Op = int16_t (*)(const Bytes&, MemBlockRef*);
  const std::pair<const char*, Op> ops[] = {
      {"matte",
       [](const Bytes& d, MemBlockRef* out) {
         return dib_make_mask(d.data(), bits_in(d), size_of(d), out, kWhiteRef, kBlackRef);
       }},
      {"transparent",
       [](const Bytes& d, MemBlockRef* out) {
         return dib_make_plain_mask(d.data(), bits_in(d), size_of(d), out, kWhiteRef,
                                    MaskTable::inverted);
       }},
  };
  enum class Fail { block, object, bitmap };
  for (const auto& [what, op] : ops) {
    for (Fail fail : {Fail::block, Fail::object, Fail::bitmap}) {
      int failures = 0;
      for (int n = 1; n < 100; ++n) {
        SCOPED_TRACE(testing::Message()
                     << what << " failure " << static_cast<int>(fail) << " at " << n);
        int objects = live_gdi_objects();
        uint32_t blocks = win::global_block_count();
        // The n-th block, the n-th drawing object (the table full but for
        // n - 1 slots), the first bitmap.
        std::vector<win::HPEN> pens;
        if (fail == Fail::block) win::global_fail_nth(static_cast<uint32_t>(n));
        if (fail == Fail::object) {
          while (win::HPEN p = win::CreatePen(win::PS_SOLID, 1, 0)) pens.push_back(p);
          for (int k = 1; k < n; ++k) {
            win::DeleteObject(pens.back());
            pens.pop_back();
          }
        }
        if (fail == Fail::bitmap) win::gdi_fail_next_bitmaps(1);
        MemBlockRef mask = nullptr;
        int16_t rc = op(dib, &mask);
        win::global_fail_nth(0);
        win::gdi_fail_next_bitmaps(0);
        for (win::HPEN p : pens) win::DeleteObject(p);
        if (rc == 0) {
          ASSERT_NE(mask, nullptr);
          mem_free(mask);
        } else {
          EXPECT_EQ(rc, 12);
          EXPECT_EQ(mask, nullptr);
          ++failures;
        }
        EXPECT_EQ(live_gdi_objects(), objects);
        EXPECT_EQ(win::global_block_count(), blocks);
        if (rc == 0 || fail == Fail::bitmap) break;
      }
      EXPECT_GT(failures, 0);
    }
  }
}

// Records of kind 53 written in either order load as the same bytes, and
// the picture and the mask DIB inside them are usable.
class DibRecords : public DibTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(store_.start("pgn-dib"));
    DibTest::SetUp();
  }
  void TearDown() override {
    store_.free_specs();  // before DibTest counts the blocks
    DibTest::TearDown();
    store_.stop();
  }
  // The records loaded from a file of the order; empty for one that fails.
  std::vector<Bytes> load_all(const std::vector<pk::Record>& records, Order order) {
    pk::FileOptions options;
    options.order = order;
    EXPECT_TRUE(pk::save(store_.host("DIBS.DAT"), pk::write_record_file(options, records).bytes));
    if (!spec_) {
      EXPECT_EQ(store_.new_spec("DIBS.DAT", &spec_), 0);
    }
    EXPECT_EQ(rm_open({1, 0x20202020u, nullptr, 0, 1, spec_}), 0);
    std::vector<Bytes> out;
    for (const pk::Record& r : records) {
      RecordLock lock(rm_make_id(1, r.number));
      out.push_back(lock ? Bytes(lock.get(), lock.get() + rm_get_size(1, r.number)) : Bytes{});
    }
    EXPECT_EQ(rm_close(1), 0);
    return out;
  }

  pgn_test::StoreFolder store_;
  FileSpecRoot* spec_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Depths, DibRecords, ::testing::Values(8),
                         [](const auto& p) { return "screen" + std::to_string(p.param); });

TEST_P(DibRecords, LoadInBothOrdersAsTheSameDibs) {
  struct Kind {
    uint16_t bits;
    DibCompression compression;
    bool mask;
  };
  const Kind kinds[] = {{1, DibCompression::none, false}, {4, DibCompression::none, true},
                        {8, DibCompression::none, true},  {16, DibCompression::none, false},
                        {24, DibCompression::none, true}, {32, DibCompression::none, false},
                        {8, DibCompression::rle8, true},  {4, DibCompression::rle4, false},
                        {24, DibCompression::none, false}};
  Dib mask = pk::dib_pattern(1, 5, 3);
  auto records_in = [&](Order order) {
    std::vector<pk::Record> out;
    int16_t number = 1;
    for (const Kind& k : kinds) {
      Dib d = pk::dib_pattern(k.bits, 5, k.bits == 24 && !k.mask ? -3 : 3, k.compression);
      out.push_back(
          {number++, pk::kind::dib, pk::dib_record(d, k.mask ? &mask : nullptr, order).bytes});
    }
    return out;
  };
  std::vector<pk::Record> little = records_in(Order::little);
  std::vector<Bytes> from_little = load_all(little, Order::little);
  std::vector<Bytes> from_big = load_all(records_in(Order::big), Order::big);
  ASSERT_EQ(from_little.size(), little.size());
  for (size_t i = 0; i < little.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i + 1);
    EXPECT_EQ(from_little[i], little[i].data);
    EXPECT_EQ(from_big[i], little[i].data);
    const Bytes& r = from_big[i];
    // The pattern's key: white, at (x + 2y) mod colours = 1.
    MemBlockRef m = nullptr;
    ASSERT_EQ(dib_make_plain_mask(r.data(), bits_in(r), size_of(r), &m, kWhiteRef, MaskTable::kept),
              0);
    Rows want;
    for (int y = 0; y < 3; ++y) {
      std::string row;
      for (int x = 0; x < 5; ++x)
        row += (x + 2 * y) % (kinds[i].bits == 1 ? 2 : 16) == 1 ? '0' : '1';
      want.push_back(row);
    }
    EXPECT_EQ(bits_of(m), want);
    mem_free(m);
    if (kinds[i].mask) {
      // The mask DIB after the picture's bits: black and white by the pattern.
      int64_t at =
          40 + dib_color_table_size(r.data(), size_of(r)) + dib_image_size(r.data(), size_of(r));
      const uint8_t* mh = r.data() + at;
      int64_t rest = size_of(r) - at;
      MemBlockRef plain = nullptr;
      ASSERT_EQ(dib_make_plain_mask(mh, mh + 40 + dib_color_table_size(mh, rest), rest, &plain,
                                    kWhiteRef, MaskTable::kept),
                0);
      EXPECT_EQ(bits_of(plain), (Rows{"10101", "10101", "10101"}));
      mem_free(plain);
    }
  }
}

// A record cut short in its mask and one whose header claims more rows than
// it holds load as they were written, in either order; what does not fit is
// refused by the masks, the rest is used.
TEST_P(DibRecords, DamagedRecordsLoadWholeAndAreRefused) {
  Dib mask = pk::dib_pattern(1, 5, 3);
  Dib inflated = pk::dib_pattern(8, 5, 3);
  inflated.header_height = 6;
  auto records_in = [&](Order order) {
    return std::vector<pk::Record>{
        {1, pk::kind::dib, pk::dib_record(pk::dib_pattern(8, 5, 3), &mask, order, 5).bytes},
        {2, pk::kind::dib, pk::dib_record(inflated, nullptr, order).bytes}};
  };
  std::vector<pk::Record> little = records_in(Order::little);
  for (Order order : {Order::little, Order::big}) {
    std::vector<Bytes> loaded = load_all(records_in(order), order);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0], little[0].data);
    EXPECT_EQ(loaded[1], little[1].data);
    const Bytes& cut = loaded[0];
    MemBlockRef m = reinterpret_cast<MemBlockRef>(1);
    EXPECT_EQ(
        dib_make_plain_mask(cut.data(), bits_in(cut), size_of(cut), &m, kWhiteRef, MaskTable::kept),
        0);
    mem_free(m);
    // The mask's header, whole, after the picture's table and bits; its bits
    // 5 bytes short.
    int64_t at = 40 + 64 + 3 * 8;
    const uint8_t* mh = cut.data() + at;
    ASSERT_EQ(le32_get(mh), 40u);
    ASSERT_EQ(size_of(cut) - at, 40 + 8 + 3 * 4 - 5);
    EXPECT_EQ(dib_make_plain_mask(mh, mh + 48, size_of(cut) - at, &m, kWhiteRef, MaskTable::kept),
              12);
    EXPECT_EQ(m, nullptr);
    const Bytes& tall = loaded[1];
    EXPECT_EQ(dib_make_mask(tall.data(), bits_in(tall), size_of(tall), &m, kWhiteRef, kWhiteRef),
              12);
    EXPECT_EQ(m, nullptr);
  }
}

// The store finds the mask's header where the display does: after the rows
// of the height's low 16 bits, and right after the table of a picture whose
// width is below 0 (no rows). Of a first header longer than 40 bytes the
// display takes the table after it; the store converts only its 40 bytes
// and nothing of the rest, so a record of the other order keeps its bits
// and its mask, which the display then refuses.
TEST_P(DibRecords, MasksLieWhereTheDisplayFindsThem) {
  Dib mask = pk::dib_pattern(1, 5, 3);
  Dib tall = pk::dib_pattern(8, 5, 3);
  tall.header_height = 0x00010003;
  tall.image_size = 0;
  // The record with 16 bytes more in its first header.
  auto longer = [&](Order order) {
    Bytes b = pk::dib_record(pk::dib_pattern(8, 5, 3), &mask, order).bytes;
    b.insert(b.begin() + 40, 16, 0);
    if (order == Order::big) {
      be32_put(b.data(), 56);
    } else {
      le32_put(b.data(), 56);
    }
    return b;
  };
  auto records_in = [&](Order order) {
    return std::vector<pk::Record>{
        {1, pk::kind::dib, pk::dib_record(tall, &mask, order).bytes},
        {2, pk::kind::dib, longer(order)},
        {3, pk::kind::dib, pk::dib_record(pk::dib_pattern(8, -5, 3), &mask, order).bytes}};
  };
  std::vector<pk::Record> little = records_in(Order::little);
  std::vector<Bytes> from_little = load_all(little, Order::little);
  std::vector<Bytes> from_big = load_all(records_in(Order::big), Order::big);
  ASSERT_EQ(from_big.size(), 3u);
  ASSERT_EQ(from_little.size(), 3u);
  for (size_t i : {0, 2}) {
    EXPECT_EQ(from_little[i], little[i].data) << i;
    EXPECT_EQ(from_big[i], little[i].data) << i;
  }
  // The mask's header as the display reaches it.
  auto mask_of = [](const Bytes& r, MemBlockRef* out) {
    int64_t at = le32_get(r.data()) + dib_color_table_size(r.data(), size_of(r)) +
                 dib_image_size(r.data(), size_of(r));
    const uint8_t* mh = r.data() + at;
    int64_t rest = size_of(r) - at;
    return dib_make_plain_mask(mh, mh + 40 + dib_color_table_size(mh, rest), rest, out, kWhiteRef,
                               MaskTable::kept);
  };
  const Rows mask_rows = {"10101", "10101", "10101"};
  ASSERT_EQ(dib_image_size(from_big[0].data(), 40), 24);
  ASSERT_EQ(dib_image_size(from_big[2].data(), 40), 0);
  MemBlockRef m = nullptr;
  for (size_t i : {0, 2}) {
    ASSERT_EQ(mask_of(from_big[i], &m), 0) << i;
    EXPECT_EQ(bits_of(m), mask_rows) << i;
    mem_free(m);
  }
  // The longer header: used whole in the native order.
  const Bytes& native = from_little[1];
  EXPECT_EQ(native, little[1].data);
  ASSERT_EQ(mask_of(native, &m), 0);
  EXPECT_EQ(bits_of(m), mask_rows);
  mem_free(m);
  // In the other order: the first 40 bytes converted, the table, bits and
  // mask as they were written.
  const size_t mask_at = 56 + 64 + 24;
  Bytes big = longer(Order::big);
  Bytes want(native.begin(), native.begin() + mask_at);
  want.insert(want.end(), big.begin() + mask_at, big.end());
  EXPECT_EQ(from_big[1], want);
  m = reinterpret_cast<MemBlockRef>(1);
  EXPECT_EQ(mask_of(from_big[1], &m), 12);
  EXPECT_EQ(m, nullptr);
  ASSERT_EQ(dib_make_plain_mask(from_big[1].data(), from_big[1].data() + 56 + 64,
                                size_of(from_big[1]), &m, kWhiteRef, MaskTable::kept),
            0);
  EXPECT_EQ(bits_of(m), (Rows{"10111", "11111", "11111"}));
  mem_free(m);
}

TEST(DibDescriptions, PutDibRecordsIntoAPiece) {
  pk::DescriptionError error;
  auto piece = pk::read_description("dib 100 8 5 3 rle mask\ndib 101 24 4 -2\norder big\n",
                                    std::nullopt, &error);
  ASSERT_TRUE(piece) << error.message;
  ASSERT_EQ(piece->extra.size(), 2u);
  Dib mask = pk::dib_pattern(1, 5, 3);
  EXPECT_EQ(piece->extra[0].number, 100);
  EXPECT_EQ(piece->extra[0].type, pk::kind::dib);
  EXPECT_EQ(
      piece->extra[0].data,
      pk::dib_record(pk::dib_pattern(8, 5, 3, DibCompression::rle8), &mask, Order::big).bytes);
  EXPECT_EQ(piece->extra[1].data,
            pk::dib_record(pk::dib_pattern(24, 4, -2), nullptr, Order::big).bytes);
  for (const char* bad : {"dib 100 2 5 3", "dib 100 8 5 0", "dib 100 24 5 3 rle",
                          "dib 100 8 5 -3 rle", "dib 100 8 5 3 round"}) {
    EXPECT_FALSE(pk::read_description(bad, std::nullopt, &error)) << bad;
    EXPECT_EQ(error.line, 1) << bad;
  }
}

}  // namespace
