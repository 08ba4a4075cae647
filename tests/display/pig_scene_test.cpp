// Golden scenes of pictures on the 8-bit screen: a colour and a monochrome
// bitmap in transfer modes 0 to 3, with and without a mask, over a
// background that shows what each pass leaves (drawn directly, and the
// same pixels again through the bitmap cache); and a picture of every shape
// with a masked, a monochrome and a palette-mapped bitmap, whose big-endian
// twin draws the same pixels, a text block among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/store/rm_load.h"
#include "display/bmcache.h"
#include "display/color.h"
#include "display/ed.h"
#include "display/font.h"
#include "display/pig_draw.h"
#include "display/txtstyle.h"
#include "tests/core/piece_fixture.h"
#include "tests/display/ed_fixture.h"
#include "tests/display/pig_fixture.h"
#include "tests/display/pig_piece_fixture.h"
#include "tests/support/screenshot.h"
#include "tools/piecekit/text.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::PictureBlock;
using pk::Bytes;
using pk::Order;
using pk::PigColor;
using pk::PigRect;
using pk::PigWriter;
using win::POINT;
using win::RECT;

constexpr PigColor kWhite{255, 255, 255}, kBlack{0, 0, 0}, kRed{255, 0, 0}, kBlue{0, 0, 255},
    kYellow{255, 255, 0}, kGreen{0, 255, 0}, kMagenta{255, 0, 255}, kCyan{0, 255, 255};

class PigSceneTest : public pgn_test::PigPieceScreenTest {
 public:
  void fill(const RECT& r, uint32_t rgb) {
    win::HBRUSH b = win::CreateSolidBrush(rgb);
    win::FillRect(dc_, &r, b);
    win::DeleteObject(b);
  }
  std::vector<uint32_t> pixels(const RECT& r) const {
    std::vector<uint32_t> out;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) out.push_back(win::GetPixel(dc_, x, y) & 0xFFFFFF);
    return out;
  }

 protected:
  void golden(const std::string& name, const RECT& r) {
    const std::string ref = std::string(PGN_DISPLAY_GOLDEN) + "/" + name + ".png";
    auto c = pgn_test::compare_screenshot(host_->screen, r.left, r.top, r.right - r.left,
                                          r.bottom - r.top, ref, PGN_DISPLAY_OUT);
    EXPECT_TRUE(c.ok()) << c.message;
  }
};

Bytes dib(uint16_t bits, int32_t width, int32_t height, const std::vector<uint32_t>& pixels,
          std::vector<uint32_t> colours = {}, Order order = Order::little) {
  pk::Dib d;
  d.bits = bits;
  d.width = width;
  d.height = height;
  d.pixels = pixels;
  d.colours = std::move(colours);
  return pk::dib_bytes(d, order);
}

// 16 x 16 pictures: a colour image (white border, red above, blue below, a
// yellow diagonal), a monochrome one (diagonal stripes inside a white
// border) and a round mask.
Bytes colour_image(Order o = Order::little) {
  std::vector<uint32_t> p(256, 0);
  for (int y = 2; y < 14; ++y)
    for (int x = 2; x < 14; ++x) p[y * 16 + x] = x == y ? 3 : y < 8 ? 1 : 2;
  return dib(8, 16, 16, p, {}, o);
}
Bytes mono_image(Order o = Order::little) {
  std::vector<uint32_t> p(256, 0);
  for (int y = 2; y < 14; ++y)
    for (int x = 2; x < 14; ++x) p[y * 16 + x] = (x + y) / 3 % 2;
  return dib(1, 16, 16, p, {}, o);
}
Bytes round_mask(Order o = Order::little) {
  std::vector<uint32_t> p(256, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      p[y * 16 + x] = (2 * x - 15) * (2 * x - 15) + (2 * y - 15) * (2 * y - 15) <= 196;
  return dib(1, 16, 16, p, {0x000000, 0xFFFFFF}, o);
}

// One cell of the pass table: the bitmap drawn 32 x 32 in the mode.
Bytes pass_picture(bool colour, uint8_t mode, bool masked) {
  PigWriter w(Order::little, {.left = 0, .top = 0, .right = 32, .bottom = 32});
  if (colour) {
    w.color_table({kWhite, kRed, kBlue, kYellow});
  } else {
    w.color_table({kWhite, kBlack}).fill_color(kBlue).fill_back_color(kYellow);
  }
  w.transfer_mode(mode);
  w.bitmap({.left = 0, .top = 0, .right = 16, .bottom = 16},
           {.left = 0, .top = 0, .right = 32, .bottom = 32}, colour ? colour_image() : mono_image(),
           masked ? round_mask() : Bytes{});
  return w.bytes();
}

// The background of a cell: green on the left, white on the right, a black
// band across.
void background(PigSceneTest* t, int x, int y) {
  t->fill(RECT{.left = static_cast<int16_t>(x),
               .top = static_cast<int16_t>(y),
               .right = static_cast<int16_t>(x + 20),
               .bottom = static_cast<int16_t>(y + 40)},
          0x00FF00);
  t->fill(RECT{.left = static_cast<int16_t>(x + 20),
               .top = static_cast<int16_t>(y),
               .right = static_cast<int16_t>(x + 40),
               .bottom = static_cast<int16_t>(y + 40)},
          0xFFFFFF);
  t->fill(RECT{.left = static_cast<int16_t>(x),
               .top = static_cast<int16_t>(y + 17),
               .right = static_cast<int16_t>(x + 40),
               .bottom = static_cast<int16_t>(y + 23)},
          0x000000);
}

// Rows: colour, colour masked, monochrome, monochrome masked; columns: the
// transfer modes 0 to 3.
TEST_F(PigSceneTest, EveryPassOfColourAndMonochromeBitmaps) {
  pk::Piece piece = pk::sample_piece(Order::little);
  std::vector<RecordId> cells;
  for (int row = 0; row < 4; ++row)
    for (uint8_t mode = 0; mode < 4; ++mode)
      cells.push_back(rm_make_id(
          1, pk::add_display_picture(piece, 7, pass_picture(row < 2, mode, row % 2 == 1))));
  put("p.q4r", pk::write_piece(piece));
  ASSERT_EQ(open_world("P.Q4R"), 0);
  const RECT scene{.left = 0, .top = 0, .right = 180, .bottom = 180};
  auto draw_scene = [&](uint16_t flags) {
    fill(scene, 0xC0C0C0);
    for (size_t i = 0; i < cells.size(); ++i) {
      const int x = 4 + 44 * static_cast<int>(i % 4), y = 4 + 44 * static_cast<int>(i / 4);
      background(this, x, y);
      const POINT origin{.x = static_cast<int16_t>(x + 4), .y = static_cast<int16_t>(y + 4)};
      const PigRecordDrawRequest r{
          .record = cells[i], .dc = dc_, .origin = &origin, .flags = flags};
      ASSERT_EQ(pig_draw(&r), 0) << i;
    }
  };
  draw_scene(0);
  golden("pig_passes", scene);
  const std::vector<uint32_t> direct = pixels(scene);
  // Through the cache: made and blitted, then blitted as whole pictures.
  draw_scene(PIG_DRAW_CACHE);
  EXPECT_EQ(pixels(scene), direct);
  EXPECT_EQ(bmcache_count(), 16);
  draw_scene(PIG_DRAW_CACHE);
  EXPECT_EQ(pixels(scene), direct);
}

// Every shape in a few inks and pens, and three bitmaps: masked, monochrome
// and palette-mapped.
PigWriter shapes_picture(Order o) {
  PigWriter w(o, {.left = 0, .top = 0, .right = 200, .bottom = 150});
  const pk::PigPattern checks = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  w.fill_color(kRed).line_color(kBlack).rect({.left = 4, .top = 4, .right = 44, .bottom = 34});
  w.fill_color(kYellow).pen_size(3, 3).oval({.left = 50, .top = 4, .right = 94, .bottom = 34});
  w.pen_size(1, 1).fill_color(kCyan).fill_pattern(checks).fill_back_color(kWhite);
  w.round_rect({.left = 100, .top = 4, .right = 144, .bottom = 34}, 12, 12);
  w.fill_pattern({}).fill_color(kGreen).pie({.left = 150, .top = 4, .right = 194, .bottom = 44},
                                            {.x = 194, .y = 24}, {.x = 172, .y = 4});
  w.fill_on(false).line_color(kBlue).pen_size(2, 2);
  w.arc({.left = 4, .top = 40, .right = 44, .bottom = 80}, {.x = 44, .y = 60}, {.x = 4, .y = 60});
  w.arrows(3).line({.x = 50, .y = 44}, {.x = 140, .y = 74}).no_arrows();
  w.fill_on(true).fill_color(kMagenta).line_color(kBlack).pen_size(1, 1);
  w.polygon({.left = 150, .top = 50, .right = 194, .bottom = 90},
            {{.x = 150, .y = 90}, {.x = 172, .y = 50}, {.x = 194, .y = 90}, {.x = 150, .y = 90}});
  // Smooth: the open polygon is closed by its first point.
  w.shape_flags(8).fill_color(kYellow);
  w.polygon({.left = 4, .top = 86, .right = 44, .bottom = 126},
            {{.x = 4, .y = 86}, {.x = 44, .y = 96}, {.x = 24, .y = 126}});
  w.shape_flags(1).transfer_mode(2).fill_color(kBlack);
  w.rect({.left = 30, .top = 100, .right = 60, .bottom = 120});  // inverts what it covers
  w.transfer_mode(0);
  // Green under the masked bitmap shows its round mask.
  w.line_on(false).fill_color(kGreen).rect({.left = 66, .top = 86, .right = 106, .bottom = 126});
  // A masked colour bitmap, a monochrome one and a palette-mapped one.
  w.color_table({kWhite, kRed, kBlue, kYellow});
  w.bitmap({.left = 0, .top = 0, .right = 16, .bottom = 16},
           {.left = 70, .top = 90, .right = 102, .bottom = 122}, colour_image(o), round_mask(o));
  w.color_table({kWhite, kBlack}).fill_color(kRed).fill_back_color(kCyan);
  w.bitmap({.left = 0, .top = 0, .right = 16, .bottom = 16},
           {.left = 110, .top = 90, .right = 142, .bottom = 122}, mono_image(o));
  const std::vector<PigColor> mapped = {kWhite, kMagenta, kGreen, kBlack};
  w.color_table(mapped).palette_map(color_default_palette(nullptr),
                                    pgn_test::nearest_default(mapped));
  w.bitmap({.left = 0, .top = 0, .right = 16, .bottom = 16},
           {.left = 150, .top = 100, .right = 182, .bottom = 132}, colour_image(o));
  // A text block in three styles over the shapes' free strip, transparent.
  pk::StoredText text = pk::plain_text("Text: bold and hot", {4, 128, 146, 150});
  text.mode = ED_MODE_TRANSPARENT;
  text.runs = {{.start = 0, .style = pgn_test::ED_STYLE_PLAIN},
               {.start = 6, .style = pgn_test::ED_STYLE_BOLD},
               {.start = 10, .style = pgn_test::ED_STYLE_PLAIN},
               {.start = 15, .style = pgn_test::ED_STYLE_HOT}};
  pk::add_stored_text(w, {4, 128, 146, 150}, text);
  return w;
}

// The styles of the text block, in file 1, shown in the bundled test font.
class TextStyles {
 public:
  TextStyles() {
    win::gdi_set_font_catalogue(catalogue_.get());
    EXPECT_EQ(font_init(), 1);
    EXPECT_EQ(txtstyle_init(), 1);
    const Bytes table = pk::style_table(Order::little, pgn_test::ed_test_styles());
    EXPECT_EQ(txtstyle_read(1, table.data(), static_cast<int32_t>(table.size())), 0);
    ed_register_swap();
  }
  ~TextStyles() {
    txtstyle_term();
    font_term();
    win::gdi_set_font_catalogue(nullptr);
  }
  TextStyles(const TextStyles&) = delete;
  TextStyles& operator=(const TextStyles&) = delete;

 private:
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
};

TEST_F(PigSceneTest, EveryShapeAndBitmapAndTheirBigEndianTwin) {
  ASSERT_EQ(color_reset_palette(), 1);
  color_select_palette(dc_);
  const TextStyles styles;
  const RECT scene{.left = 0, .top = 0, .right = 200, .bottom = 150};
  // The text takes the styles of the icon's file.
  const uint32_t icon = uint32_t{1} << 16 | 1;
  auto draw = [&](const Bytes& b) {
    fill(scene, 0xFFFFFF);
    PictureBlock p(b);
    EXPECT_EQ(
        pig_render_standard(0, p.get(), dc_, PigTarget::device, icon, PIG_EMBED_NONE, nullptr), 0);
  };
  draw(shapes_picture(Order::little).bytes());
  golden("pig_shapes", scene);
  const std::vector<uint32_t> little = pixels(scene);
  Bytes big = shapes_picture(Order::big).bytes();
  ASSERT_EQ(pig_swap_picture(1, big.data(), static_cast<int32_t>(big.size()), 1), 0);
  draw(big);
  EXPECT_EQ(pixels(scene), little);
}

// A text block that makes no editor (too short for its header, or a header
// whose sizes the record cannot hold) ends the walk with 4; the shapes
// before it are drawn.
TEST_F(PigSceneTest, ATextBlockThatMakesNoEditorEndsTheWalk) {
  const TextStyles styles;
  const uint32_t icon = uint32_t{1} << 16 | 1;
  const RECT scene{.left = 0, .top = 0, .right = 60, .bottom = 40};
  auto picture = [&](const Bytes& text) {
    PigWriter w(Order::little, {.left = 0, .top = 0, .right = 60, .bottom = 40});
    w.fill_color(kRed).line_on(false).rect({.left = 0, .top = 0, .right = 10, .bottom = 10});
    w.text({.left = 0, .top = 10, .right = 60, .bottom = 40}, text);
    w.rect({.left = 20, .top = 0, .right = 30, .bottom = 10});
    return w.bytes();
  };
  auto draw = [&](const Bytes& b) {
    fill(scene, 0xFFFFFF);
    PictureBlock p(b);
    return pig_render_standard(0, p.get(), dc_, PigTarget::device, icon, PIG_EMBED_NONE, nullptr);
  };
  const uint32_t red = 0x0000FF;  // as GetPixel answers
  EXPECT_EQ(draw(picture(Bytes{})), PIG_ERR_NO_MEMORY);
  EXPECT_EQ(draw(picture({1, 2, 3})), PIG_ERR_NO_MEMORY);
  // A whole header whose block sizes run past the record.
  const std::vector<pk::TextDamaged> damaged = pk::damaged_texts(Order::little);
  const auto past = std::find_if(damaged.begin(), damaged.end(), [](const pk::TextDamaged& d) {
    return d.name == "runs-size-past-record";
  });
  ASSERT_NE(past, damaged.end());
  ASSERT_GT(past->bytes.size(), pk::kTextHeaderSize);
  EXPECT_EQ(draw(picture(past->bytes)), PIG_ERR_NO_MEMORY);
  EXPECT_EQ(pixels({.left = 5, .top = 5, .right = 6, .bottom = 6}), std::vector<uint32_t>{red});
  EXPECT_EQ(pixels({.left = 25, .top = 5, .right = 26, .bottom = 6}),
            std::vector<uint32_t>{0xFFFFFF});
}

}  // namespace
