// A piece's own custom button style drawn from its picture strip and hit
// tested on the picture's pixels: each state shows its own row of the
// strip, and the hits fall where that row's pixels were drawn, for every
// row (the rows below the first two start where the drawing takes them).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "core/files/context.h"
#include "core/frame/open.h"
#include "display/btn.h"
#include "display/btn_draw.h"
#include "display/color.h"
#include "display/font.h"
#include "display/pig_draw.h"
#include "display/pig_format.h"
#include "display/txtstyle.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/piecekit.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr int16_t kId = 52, kWidth = 32, kHeight = 16, kRows = 4;
// The state that shows each row: the rows a glyph button's states use.
constexpr std::array<int16_t, kRows> kStateOfRow = {BTN_STATE_NORMAL, BTN_STATE_PRESSED,
                                                    BTN_STATE_CHECKED, BTN_STATE_DISABLED};

const PieceContext kContext{
    .piece = []() -> const FileSpecRoot* { return open_current_piece.piece; },
    .piece_open = open_piece_is_open,
    .world = []() -> int16_t { return open_current_piece.world; },
    .window = []() -> win::HWND { return 0; },
};

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom excluded
  bool operator==(const Box&) const = default;
};

// The bounding box of the pixels (x, y) in [0, w) x [0, h) for which
// `on` holds; all zero when none.
template <typename F>
Box box_of(int w, int h, F on) {
  Box b{w, h, 0, 0};
  bool any = false;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!on(x, y)) continue;
      any = true;
      b.left = std::min(b.left, x);
      b.top = std::min(b.top, y);
      b.right = std::max(b.right, x + 1);
      b.bottom = std::max(b.bottom, y + 1);
    }
  }
  return any ? b : Box{};
}

class BtnCustomTest : public pgn_test::PieceTest, public ::testing::WithParamInterface<pk::Order> {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    host_ = std::make_unique<win::UserTestHost>("", 160, 120, 32);
    win::gdi_attach();
    // No labels are drawn: no faces are needed, nor the machine's fonts.
    win::gdi_set_font_catalogue(no_faces_.get());
    pig_register_swap();
    txtstyle_register_swap();
    btn_register_swap();
    ASSERT_EQ(color_init(), 1);
    ASSERT_EQ(pig_init(), 1);
    ASSERT_EQ(font_init(), 1);
    ASSERT_EQ(txtstyle_init(), 1);
    ASSERT_EQ(btn_init(), 1);
    piece_context_install(&kContext);
  }
  void TearDown() override {
    if (dc_) win::ReleaseDC(0, dc_);
    open_set_opened(0);
    open_current_piece.world = 0;
    piece_context_install(nullptr);
    PieceTest::TearDown();
    btn_term();
    txtstyle_term();
    font_term();
    pig_term();
    color_term();
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
    host_.reset();
  }
  // A piece in the order with the kit's strip and one custom style whose
  // states 0, 2, 4 and 3 show rows 0-3 (the others borrow), opened as the
  // current piece.
  void open_piece(pk::Order order) {
    pk::Piece piece;
    piece.order = order;
    piece.node_count = 2;
    pk::add_icon(piece, 1, ND_MAP, 0, 0);
    const int16_t strip =
        pk::add_picture_record(piece, pk::kit_button_strip(order, kWidth, kHeight, kRows));
    std::array<int, 8> rows{-1, -1, -1, -1, -1, -1, -1, -1};
    for (int16_t k = 0; k < kRows; ++k) rows[static_cast<size_t>(kStateOfRow[k])] = k;
    pk::ButtonStyles styles;
    styles.styles = {
        pk::custom_button_style(kId, static_cast<uint16_t>(strip), kWidth, kHeight, rows)};
    pk::add_button_styles(piece, styles);
    put("custom.q4r", pk::write_piece(piece));
    ASSERT_EQ(open_world("custom.q4r"), 0);
    open_current_piece.world = 1;
    open_set_opened(1);
    dc_ = win::GetDC(0);
  }
  void fill_white() {
    win::HBRUSH b = win::CreateSolidBrush(kWhite);
    const win::RECT all{0, 0, 160, 120};
    win::FillRect(dc_, &all, b);
    win::DeleteObject(b);
  }

  std::unique_ptr<win::UserTestHost> host_;
  std::unique_ptr<win::FontCatalogue> no_faces_ = win::gdi_list_catalogue({});
  win::HDC dc_ = 0;
};

TEST_P(BtnCustomTest, EachRowIsDrawnAndHitWhereItsPixelsAre) {
  open_piece(GetParam());
  const ButtonRef ref = btn_make_ref(kId, 0);
  const win::RECT rect{.left = 40, .top = 30, .right = 40 + kWidth, .bottom = 30 + kHeight};
  // The area around the button, so that hits outside it show too.
  constexpr int kMargin = 4, kAreaW = kWidth + 2 * kMargin, kAreaH = kHeight + 2 * kMargin;
  auto area_point = [&](int x, int y) {
    return win::POINT{.x = static_cast<int16_t>(rect.left - kMargin + x),
                      .y = static_cast<int16_t>(rect.top - kMargin + y)};
  };
  std::array<Box, kRows> hit_to_drawn{};
  for (int16_t k = 0; k < kRows; ++k) {
    const int16_t state = kStateOfRow[k];
    SCOPED_TRACE("row " + std::to_string(k) + ", state " + std::to_string(state));
    fill_white();
    btn_draw(dc_, ref, nullptr, state, &rect, BTN_DRAW_RESOLVE, nullptr);
    auto drawn = [&](int x, int y) {
      const win::POINT p = area_point(x, y);
      return win::GetPixel(dc_, p.x, p.y) == kBlack;
    };
    // The row's bar and nothing else, solid, at the rectangle's corner.
    const std::array<int16_t, 4> bar = pk::kit_strip_bar(kHeight, k);
    const Box expected{kMargin + bar[0], kMargin + bar[1], kMargin + bar[2], kMargin + bar[3]};
    const Box bar_box = box_of(kAreaW, kAreaH, drawn);
    ASSERT_EQ(bar_box, expected);
    for (int y = bar_box.top; y < bar_box.bottom; ++y)
      for (int x = bar_box.left; x < bar_box.right; ++x) EXPECT_TRUE(drawn(x, y)) << x << "," << y;
    // Hits: one block around the bar, nothing else in or around the button.
    auto hit = [&](int x, int y) { return btn_hit_test(area_point(x, y), &rect, state, ref) != 0; };
    const Box hits = box_of(kAreaW, kAreaH, hit);
    for (int y = 0; y < kAreaH; ++y) {
      for (int x = 0; x < kAreaW; ++x) {
        const bool inside = x >= hits.left && x < hits.right && y >= hits.top && y < hits.bottom;
        EXPECT_EQ(hit(x, y), inside) << x << "," << y;
      }
    }
    hit_to_drawn[static_cast<size_t>(k)] = {hits.left - bar_box.left, hits.top - bar_box.top,
                                            hits.right - bar_box.right,
                                            hits.bottom - bar_box.bottom};
  }
  // Around every row's pixels the hits reach equally far: the probe, the
  // point grown by a pixel, touches the bar's rectangle taken with its right
  // and bottom edges. A row read a pixel off what was drawn moves this.
  for (int16_t k = 0; k < kRows; ++k)
    EXPECT_EQ(hit_to_drawn[static_cast<size_t>(k)], (Box{-1, -1, 2, 2})) << "row " << k;
}

INSTANTIATE_TEST_SUITE_P(BothOrders, BtnCustomTest,
                         ::testing::Values(pk::Order::little, pk::Order::big),
                         [](const auto& param_info) {
                           return std::string(param_info.param == pk::Order::little ? "Little"
                                                                                    : "Big");
                         });

}  // namespace
