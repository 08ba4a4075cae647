// Boards of the player's buttons, pinned as golden pictures: the glyph
// buttons' strips and the bitmap buttons' glyphs in each colour depth, the
// twelve standard styles in their eight states, and the nine glyph buttons
// in theirs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/files/context.h"
#include "core/frame/open.h"
#include "display/btn.h"
#include "display/btn_draw.h"
#include "display/font.h"
#include "display/sym.h"
#include "display/txtstyle.h"
#include "resources/player_resources.h"
#include "tests/core/piece_fixture.h"
#include "tests/display/test_main_window.h"
#include "tests/support/screenshot.h"
#include "tools/piecekit/styles.h"
#include "win/gdi/gdi.h"
#include "win/kernel/module.h"
#include "win/user/testhost.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kFace = 0xC0C0C0;
// A ground no painter uses, so that white and face-coloured parts show.
constexpr uint32_t kGround = 0xCCFFFF;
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

// --- Through the button drawing -----------------------------------------------------

// A piece open as the current one, whose plain style is Arial 12, with the
// standard styles built for it, on a 32-bit screen of 640 x 480.
class BtnBoardPieceTest : public pgn_test::PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    host_ = std::make_unique<win::UserTestHost>("", 640, 480, 32);
    win::gdi_attach();
    win::gdi_set_font_catalogue(catalogue_.get());
    ASSERT_EQ(font_init(), 1);
    ASSERT_EQ(txtstyle_init(), 1);
    piece_context_install(&pgn_test::kTestMainContext);
    pk::Piece piece;
    piece.node_count = 4;
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 0);
    const pk::StyleTable styles = pk::kit_arial_styles(12);
    piece.text_styles = pk::style_table(pk::Order::little, styles);
    put("board.q4r", pk::write_piece(piece));
    ASSERT_EQ(open_world("board.q4r"), 0);
    open_current_piece.world = 1;
    open_set_opened(1);
    ASSERT_EQ(btn_init(), 1);
    btn_init_builtin_styles(1, 1);
    dc_ = win::GetDC(0);
    fill(0, 0, 640, 480, kWhite);
  }
  void TearDown() override {
    win::ReleaseDC(0, dc_);
    btn_term();
    open_set_opened(0);
    open_current_piece.world = 0;
    PieceTest::TearDown();
    txtstyle_term();
    font_term();
    win::gdi_set_font_catalogue(nullptr);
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
  void draw(int16_t id, const char* label, int16_t state, int x, int y, int w, int h,
            uint8_t flags = BTN_DRAW_RESOLVE) {
    const win::RECT r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w),
                      static_cast<int16_t>(y + h)};
    btn_draw(dc_, btn_make_ref(id, 0), label, state, &r, flags, nullptr);
  }
  void expect_board(int w, int h, const char* name) {
    auto r = pgn_test::compare_screenshot(host_->screen, 0, 0, w, h,
                                          std::string(PGN_DISPLAY_GOLDEN) + "/" + name + ".png",
                                          PGN_DISPLAY_OUT);
    EXPECT_TRUE(r.ok()) << r.message;
  }

  std::unique_ptr<win::UserTestHost> host_;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
  win::HDC dc_ = 0;
};

// The twelve standard styles (slots 0-11, a row each) in states 0-7 (a
// column each), with their labels.
TEST_F(BtnBoardPieceTest, TheStandardStylesInTheirEightStates) {
  constexpr int kCellWidth = 70, kCellHeight = 24;
  fill(0, 0, 4 + 8 * (kCellWidth + 6), 4 + 12 * (kCellHeight + 4), kGround);
  for (int16_t id = 0; id < 12; ++id) {
    const ButtonStyle* s = btn_lock_style(0, id);
    ASSERT_NE(s, nullptr) << id;
    const char* label = (btn_flags(s) & BTN_STYLE_BOX_LEFT) == 0 ? "Push"
                        : btn_kind_field(s) == BTN_KIND_WIN_RADIO ||
                                btn_kind_field(s) == BTN_KIND_MAC_RADIO ||
                                btn_kind_field(s) == BTN_KIND_W95_RADIO ||
                                btn_kind_field(s) == BTN_KIND_NATIVE_RADIO
                            ? "Radio"
                            : "Check";
    btn_unlock_style(0, id, const_cast<ButtonStyle*>(s), 0);
    for (int16_t state = 0; state < BTN_STATES; ++state)
      draw(id, label, state, 4 + state * (kCellWidth + 6), 4 + id * (kCellHeight + 4), kCellWidth,
           kCellHeight);
  }
  expect_board(4 + 8 * (kCellWidth + 6), 4 + 12 * (kCellHeight + 4), "btn_board_standard");
}

// The push buttons of each look (rows: slots 0, 1, 6 and 9) as default
// buttons up and pressed, sized from the label "Go" and from no label, and
// drawn for a window with an interface font, up and pressed.
TEST_F(BtnBoardPieceTest, ThePushButtonsDefaultSizedAndWithAnInterfaceFont) {
  constexpr int kCellWidth = 80, kCellHeight = 40;
  const int16_t ids[] = {0, 1, 6, 9};
  fill(0, 0, 4 + 6 * (kCellWidth + 10), 4 + 4 * (kCellHeight + 4), kGround);
  for (int row = 0; row < 4; ++row) {
    const int16_t id = ids[row];
    const int y = 4 + row * (kCellHeight + 4);
    auto x = [](int column) { return 4 + column * (kCellWidth + 10); };
    draw(id, "Default", BTN_STATE_NORMAL, x(0), y + 8, kCellWidth, 24,
         BTN_DRAW_RESOLVE | BTN_DRAW_DEFAULT);
    draw(id, "Default", BTN_STATE_PRESSED, x(1), y + 8, kCellWidth, 24,
         BTN_DRAW_RESOLVE | BTN_DRAW_DEFAULT);
    // The rectangle gives only the centre.
    draw(id, "Go", BTN_STATE_NORMAL, x(2), y, kCellWidth, kCellHeight,
         BTN_DRAW_RESOLVE | BTN_DRAW_FIT_LABEL);
    draw(id, nullptr, BTN_STATE_NORMAL, x(3), y, kCellWidth, kCellHeight,
         BTN_DRAW_RESOLVE | BTN_DRAW_FIT_LABEL);
    for (int16_t state : {BTN_STATE_NORMAL, BTN_STATE_PRESSED}) {
      const win::RECT r{static_cast<int16_t>(x(state == BTN_STATE_NORMAL ? 4 : 5)),
                        static_cast<int16_t>(y + 8),
                        static_cast<int16_t>(x(state == BTN_STATE_NORMAL ? 4 : 5) + kCellWidth),
                        static_cast<int16_t>(y + 32)};
      btn_draw_window_state(dc_, btn_make_ref(id, 0), "Font", state, &r, 1, 0, BTN_DRAW_RESOLVE,
                            BTN_DEFAULT_FONT);
    }
  }
  expect_board(4 + 6 * (kCellWidth + 10), 4 + 4 * (kCellHeight + 4), "btn_board_push_forms");
}

// The nine glyph buttons (slots 15-23, a row each) in states 0-7: states 1
// and 5 borrow, so show rows 0 and 2; 6 shows row 1 and 7 row 3.
TEST_F(BtnBoardPieceTest, TheGlyphButtonsInTheirEightStates) {
  fill(0, 0, 4 + 8 * 28, 4 + 9 * 26, kFace);
  for (int16_t id = BTN_FIRST_GLYPH_SLOT; id <= BTN_LAST_GLYPH_SLOT; ++id)
    for (int16_t state = 0; state < BTN_STATES; ++state)
      draw(id, nullptr, state, 4 + state * 28, 4 + (id - BTN_FIRST_GLYPH_SLOT) * 26,
           BTN_GLYPH_WIDTH, BTN_GLYPH_HEIGHT);
  expect_board(4 + 8 * 28, 4 + 9 * 26, "btn_board_glyph");
}

}  // namespace
