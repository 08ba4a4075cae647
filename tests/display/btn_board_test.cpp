// Boards of the player's buttons, pinned as golden pictures: the glyph
// buttons' strips and the bitmap buttons' glyphs in each colour depth, the
// twelve standard styles in their eight states, and the nine glyph buttons
// in theirs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "display/sym.h"
#include "resources/player_resources.h"
#include "tests/support/screenshot.h"
#include "win/gdi/gdi.h"
#include "win/kernel/module.h"
#include "win/user/testhost.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kFace = 0xC0C0C0;
constexpr int16_t kFirstStrip = 215, kLastStrip = 223;
constexpr int16_t kFirstGlyphPicture = 1301, kLastGlyphPicture = 1310;
constexpr int kStripWidth = 24, kStripHeight = 88, kGlyphSize = 16;
constexpr int16_t kMask = 3000;

class BtnBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<win::UserTestHost>("", 640, 480, 8);
    win::gdi_attach();
    pgn_player_resources_register();
    dc_ = win::GetDC(0);
    fill(0, 0, 640, 480, kWhite);
  }
  void TearDown() override {
    win::ReleaseDC(0, dc_);
    win::gdi_detach();
    host_.reset();
  }
  void fill(int x, int y, int w, int h, uint32_t rgb) {
    win::HBRUSH b = win::CreateSolidBrush(rgb);
    const win::RECT r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w),
                      static_cast<int16_t>(y + h)};
    win::FillRect(dc_, &r, b);
    win::DeleteObject(b);
  }
  // Copies a bitmap to (x, y) with a raster operation; false when missing.
  bool blit(win::HBITMAP bitmap, int x, int y, win::DWORD rop) {
    win::BITMAP info;
    if (!bitmap || !win::GetObject(bitmap, sizeof info, &info)) return false;
    win::HDC mem = win::CreateCompatibleDC(dc_);
    win::HGDIOBJ old = win::SelectObject(mem, bitmap);
    win::BitBlt(dc_, x, y, info.bmWidth, info.bmHeight, mem, 0, 0, rop);
    win::SelectObject(mem, old);
    win::DeleteDC(mem);
    return true;
  }
  // The variant of a depth drawn as it is.
  void draw_variant(int16_t picture, int16_t depth, int x, int y) {
    win::HBITMAP b = sym_load_bitmap_for_depth(depth, picture);
    EXPECT_TRUE(blit(b, x, y, win::SRCCOPY)) << picture << " at depth " << depth;
    if (b) win::DeleteObject(b);
  }
  // The variant of a depth drawn through its mask, as the masked drawing
  // does it: picture XOR, mask AND, picture XOR.
  void draw_variant_masked(int16_t picture, int16_t depth, int x, int y) {
    win::HBITMAP b = sym_load_bitmap_for_depth(depth, picture);
    win::HBITMAP m = sym_load_bitmap_for_depth(1, static_cast<int16_t>(picture + kMask));
    EXPECT_TRUE(blit(b, x, y, win::SRCINVERT)) << picture << " at depth " << depth;
    EXPECT_TRUE(blit(m, x, y, win::SRCAND)) << "mask of " << picture;
    blit(b, x, y, win::SRCINVERT);
    if (b) win::DeleteObject(b);
    if (m) win::DeleteObject(m);
  }
  void expect_board(int w, int h, const char* name) {
    auto r = pgn_test::compare_screenshot(host_->screen, 0, 0, w, h,
                                          std::string(PGN_DISPLAY_GOLDEN) + "/" + name + ".png",
                                          PGN_DISPLAY_OUT);
    EXPECT_TRUE(r.ok()) << r.message;
  }

  std::unique_ptr<win::UserTestHost> host_;
  win::HDC dc_ = 0;
};

// Each variant of a strip has the strip's size, four rows of a button, and
// each glyph's variants and mask the glyph's.
TEST_F(BtnBoardTest, EveryStripAndGlyphHasItsVariantsInOneSize) {
  struct Family {
    int16_t first, last;
    int width, height;
    bool masked;
  };
  for (const Family& f :
       {Family{kFirstStrip, kLastStrip, kStripWidth, kStripHeight, false},
        Family{kFirstGlyphPicture, kLastGlyphPicture, kGlyphSize, kGlyphSize, true}}) {
    for (int16_t p = f.first; p <= f.last; ++p) {
      for (int16_t variant : {0, 1000, 2000, 3000}) {
        // Only the exact variant: a missing one must not fall back.
        win::HBITMAP b = win::LoadBitmap(win::kProgramInstance,
                                         win::MAKEINTRESOURCE(static_cast<win::WORD>(p + variant)));
        if (variant == 3000 && !f.masked) {
          EXPECT_EQ(b, 0u) << p << " needs no mask";
          continue;
        }
        win::BITMAP info;
        ASSERT_NE(b, 0u) << p + variant;
        ASSERT_NE(win::GetObject(b, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, f.width) << p + variant;
        EXPECT_EQ(info.bmHeight, f.height) << p + variant;
        win::DeleteObject(b);
      }
    }
  }
}

// The glyph buttons' strips at 1, 4 and 8 bits (rows of nine), then the
// bitmap buttons' glyphs drawn through their masks on the button face at
// 1, 4 and 8 bits.
TEST_F(BtnBoardTest, TheStripsAndGlyphsInEachDepth) {
  const int16_t depths[] = {1, 4, 8};
  for (int r = 0; r < 3; ++r)
    for (int16_t p = kFirstStrip; p <= kLastStrip; ++p)
      draw_variant(p, depths[r], 4 + (p - kFirstStrip) * (kStripWidth + 4),
                   4 + r * (kStripHeight + 8));
  const int top = 4 + 3 * (kStripHeight + 8);
  fill(0, top, 256, 3 * (kGlyphSize + 4) + 4, kFace);
  for (int r = 0; r < 3; ++r)
    for (int16_t p = kFirstGlyphPicture; p <= kLastGlyphPicture; ++p) {
      const int x = 4 + (p - kFirstGlyphPicture) * (kGlyphSize + 4);
      const int y = top + 4 + r * (kGlyphSize + 4);
      if (depths[r] == 8)
        sym_draw_masked(dc_, p, static_cast<int16_t>(x), static_cast<int16_t>(y), SYM_ROP_COPY);
      else
        draw_variant_masked(p, depths[r], x, y);
    }
  expect_board(256, top + 3 * (kGlyphSize + 4) + 4, "btn_board_art");
}

}  // namespace
