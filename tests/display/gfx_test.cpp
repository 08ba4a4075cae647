// The drawing primitives: the style's stored layout, the pen inset, the
// set-up of pens, brushes, colours and raster operations (through the call
// log), lines and their arrowheads to the pixel, the inks' pixels, and
// golden scenes of every ink, fill and pen for each shape on an 8-bit
// screen.
#include "display/gfx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "display/dobj.h"
#include "tests/display/line_bounds.h"
#include "tests/display/rects.h"
#include "tests/support/screenshot.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::pt;
using pgn_test::rc;

using Log = std::vector<std::string>;
using win::POINT;
using win::RECT;

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000;
constexpr uint32_t kYellow = 0x00FFFF, kGreen = 0x00FF00, kGrey = 0xC0C0C0;

GraphicStyle default_style() {
  GraphicStyle s;
  gfx_default_style(&s);
  return s;
}

// The style of the ink with the fill red on yellow and the pen blue; the
// tests give green as the caller's colour.
GraphicStyle coloured_style(uint8_t ink) {
  GraphicStyle s = default_style();
  s.ink_mode = ink;
  s.fill_color = kRed;
  s.fill_back_color = kYellow;
  s.pen_color = kBlue;
  return s;
}

class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<win::UserTestHost>("", 640, 480, 8);
    win::gdi_attach();
    dc_ = win::GetDC(0);
    fill(rc(0, 0, 640, 480), kWhite);
    gfx_set_call_log(&log_);
  }
  void TearDown() override {
    gfx_set_call_log(nullptr);
    win::SelectObject(dc_, win::GetStockObject(win::BLACK_PEN));
    win::SelectObject(dc_, win::GetStockObject(win::WHITE_BRUSH));
    win::ReleaseDC(0, dc_);
    win::gdi_detach();
    host_.reset();
  }
  void fill(const RECT& r, uint32_t rgb) {
    win::HBRUSH b = win::CreateSolidBrush(rgb);
    win::FillRect(dc_, &r, b);
    win::DeleteObject(b);
  }
  uint32_t at(int x, int y) const { return win::GetPixel(dc_, x, y) & 0xFFFFFF; }
  // The pixels of a row: '#' where the colour is, '.' elsewhere.
  std::string row(int y, int x0, int x1, uint32_t rgb) const {
    std::string s;
    for (int x = x0; x < x1; ++x) s += at(x, y) == rgb ? '#' : '.';
    return s;
  }
  // Compares the screen's rectangle with golden/NAME.png (a missing one is
  // written to the build folder as a candidate, and the test fails).
  void golden(const std::string& name, int x, int y, int w, int h) {
    std::string ref = std::string(PGN_DISPLAY_GOLDEN) + "/" + name + ".png";
    auto r = pgn_test::compare_screenshot(host_->screen, x, y, w, h, ref, PGN_DISPLAY_OUT);
    EXPECT_TRUE(r.ok()) << r.message;
  }
  // Every pen and brush a primitive made it deleted again.
  void expect_all_deleted() const {
    int made = 0, deleted = 0;
    for (const std::string& line : log_) {
      if ((line.rfind("pen ", 0) == 0 && line != "pen null") || line.rfind("brush solid", 0) == 0 ||
          line.rfind("brush pattern", 0) == 0)
        ++made;
      if (line == "delete pen" || line == "delete brush") ++deleted;
    }
    EXPECT_EQ(made, deleted);
    EXPECT_GT(made, 0);
  }

  std::unique_ptr<win::UserTestHost> host_;
  win::HDC dc_ = 0;
  Log log_;
};

// --- The style -------------------------------------------------------------------------

TEST(GfxStyle, TheDefaultStyleIsStoredInItsFortyEightBytes) {
  GraphicStyle s = default_style();
  uint8_t bytes[GFX_STYLE_SIZE];
  gfx_style_store(bytes, s);
  const uint8_t expected[GFX_STYLE_SIZE] = {4, 1, 0, 0,  // ink, two plain fields, arrows
                                            1, 0,        // fill on
                                            0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0,   // black on white
                                            0, 0, 0, 0,                        // unread
                                            0, 0, 0, 0, 0,    0,    0,    0,   // solid
                                            1, 0, 1, 0, 1,    0,               // pen on, 1 by 1
                                            0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0,   // black on white
                                            0, 0, 0, 0, 0,    0,    0,    0};  // solid
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 48), std::vector<uint8_t>(expected, expected + 48));
  // Every field at its offset, read back as written.
  uint8_t all[GFX_STYLE_SIZE];
  for (int i = 0; i < GFX_STYLE_SIZE; ++i) all[i] = static_cast<uint8_t>(0x80 + i);
  GraphicStyle t = gfx_style_load(all);
  EXPECT_EQ(t.ink_mode, 0x80);
  EXPECT_EQ(t.arrows, 0x83);
  EXPECT_EQ(t.fill_on, static_cast<int16_t>(0x8584));
  EXPECT_EQ(uint32_t{t.fill_color}, 0x89888786u);
  EXPECT_EQ(uint32_t{t.fill_back_color}, 0x8D8C8B8Au);
  EXPECT_EQ(uint32_t{t.field_c}, 0x91908F8Eu);
  EXPECT_EQ(t.fill_pattern[0], 0x92);
  EXPECT_EQ(t.pen_on, static_cast<int16_t>(0x9B9A));
  EXPECT_EQ(t.pen_width, static_cast<int16_t>(0x9D9C));
  EXPECT_EQ(t.pen_height, static_cast<int16_t>(0x9F9E));
  EXPECT_EQ(uint32_t{t.pen_color}, 0xA3A2A1A0u);
  EXPECT_EQ(uint32_t{t.pen_back_color}, 0xA7A6A5A4u);
  EXPECT_EQ(t.pen_pattern[7], 0xAF);
  uint8_t again[GFX_STYLE_SIZE];
  gfx_style_store(again, t);
  EXPECT_EQ(std::vector<uint8_t>(again, again + 48), std::vector<uint8_t>(all, all + 48));
}

// --- Rectangles and the pen inset -------------------------------------------------------

TEST_F(GfxTest, APenOfHeightOneDrawsOnTheBoundsAndNoPenGrowsRightAndBottom) {
  struct Case {
    int16_t pen_on, size;
    std::string rectangle;
  };
  const Case cases[] = {
      {1, 1, "Rectangle 10 10 20 20"},  // odd: no growth, no inset
      {0, 1, "Rectangle 10 10 21 21"},  // none: Rectangle's null pen leaves one out
      {1, 2, "Rectangle 11 11 20 20"},  // even: grows by 1, then inset by 1
      {1, 3, "Rectangle 11 11 19 19"},  // odd: inset by 1
  };
  for (const Case& c : cases) {
    fill(rc(0, 0, 40, 40), kWhite);
    log_.clear();
    GraphicStyle s = default_style();
    s.pen_on = c.pen_on;
    s.pen_width = s.pen_height = c.size;
    s.fill_color = kRed;
    RECT r = rc(10, 10, 20, 20);
    gfx_rect(dc_, &s, &r, kWhite);
    ASSERT_EQ(log_.size(), c.pen_on ? 6u : 5u);
    EXPECT_EQ(log_[3], c.rectangle) << c.size;
    // Whatever the pen, the shape covers exactly its bounds.
    uint32_t edge = c.pen_on ? kBlack : kRed;
    EXPECT_EQ(row(10, 8, 22, edge), "..##########..") << c.pen_on << c.size;
    EXPECT_EQ(row(19, 8, 22, edge), "..##########..") << c.pen_on << c.size;
    EXPECT_EQ(row(9, 8, 22, kWhite), "##############");
    EXPECT_EQ(row(20, 8, 22, kWhite), "##############");
    EXPECT_EQ(at(15, 15), kRed);
  }
  // The whole call for the default pen: pen, brush, raster operation,
  // shape, and both deleted.
  log_.clear();
  GraphicStyle s = default_style();
  RECT r = rc(10, 10, 20, 20);
  gfx_rect(dc_, &s, &r, kWhite);
  EXPECT_EQ(log_, (Log{"pen 1 02000000", "brush solid 02000000", "rop 13", "Rectangle 10 10 20 20",
                       "delete pen", "delete brush"}));
}

TEST_F(GfxTest, PensAndBrushesFollowTheInk) {
  struct Case {
    uint8_t ink;
    uint8_t pattern_row;  // 0: solid
    uint8_t pen_pattern_row;
    Log expected;
  };
  // Fill red on yellow, pen blue, caller green.
  const Case cases[] = {
      {0, 0, 0, {"pen 1 02ff0000", "brush solid 020000ff", "rop 13"}},
      {4,
       0x0F,
       0,
       {"pen 1 02ff0000", "brush pattern 0f0f0f0f0f0f0f0f", "text 020000ff bk 0200ffff", "rop 13"}},
      {2,
       0,
       0,
       {"pen 1 00ffffff", "brush pattern 0000000000000000", "text 00ffffff bk 00000000", "rop 7"}},
      {4, 0, 0xFF, {"pen 1 00ffffff", "brush solid 020000ff", "rop 13"}},  // all ones: white pen
      {5, 0, 0, {"pen 1 02ff0000", "brush pattern 0000000000000000", "text 00ffffff bk 00000000"}},
  };
  for (const Case& c : cases) {
    log_.clear();
    GraphicStyle s = coloured_style(c.ink);
    for (uint8_t& b : s.fill_pattern) b = c.pattern_row;
    for (uint8_t& b : s.pen_pattern) b = c.pen_pattern_row;
    GfxObjects made;
    gfx_select_style(dc_, s, kGreen, &made);
    EXPECT_EQ(log_, c.expected) << int{c.ink};
    gfx_deselect_style(&made);
  }
  // Ink 5 and above leave the raster operation alone.
  win::SetROP2(dc_, win::R2_NOT);
  GraphicStyle s = default_style();
  s.ink_mode = 9;
  {
    GfxObjects made;
    gfx_select_style(dc_, s, kGreen, &made);
  }  // deleted at the end of the scope
  EXPECT_EQ(win::GetROP2(dc_), win::R2_NOT);
  EXPECT_EQ(log_.back(), "delete brush");
  // The pen is null when off or not positive in size.
  for (int16_t w : {0, -1}) {
    log_.clear();
    s = default_style();
    s.pen_width = w;
    EXPECT_EQ(gfx_make_pen(dc_, s, 0, GfxPenColour::style), 0u);
    EXPECT_EQ(log_, (Log{"pen null"}));
  }
}

TEST_F(GfxTest, TransparentInkPaintsOnlyThePatternsForegroundBits) {
  struct Case {
    uint8_t ink;
    uint32_t back;
    const char* even_row;  // bits 0 of 0x55 at even x paint
  };
  const Case cases[] = {
      {1, kWhite, "#r#r#r#r"},   // the background bits leave the red below
      {1, kYellow, "#y#y#y#y"},  // another background paints
      {3, kWhite, "grgrgrgr"},   // the caller's colour, transparent as well
      {4, kWhite, "#w#w#w#w"},   // copy paints both
  };
  for (const Case& c : cases) {
    fill(rc(0, 0, 40, 40), kRed);
    log_.clear();
    GraphicStyle s = default_style();
    s.ink_mode = c.ink;
    s.pen_on = 0;
    s.fill_color = kBlue;
    s.fill_back_color = c.back;
    const uint8_t checker[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    std::memcpy(s.fill_pattern, checker, 8);
    RECT r = rc(8, 8, 24, 24);
    gfx_rect(dc_, &s, &r, kGreen);
    std::string seen;
    for (int x = 8; x < 16; ++x) {
      uint32_t p = at(x, 8);
      seen += p == kBlue     ? '#'
              : p == kRed    ? 'r'
              : p == kYellow ? 'y'
              : p == kGreen  ? 'g'
              : p == kWhite  ? 'w'
                             : '?';
    }
    EXPECT_EQ(seen, c.even_row) << int{c.ink} << " " << c.back;
    EXPECT_EQ(at(7, 8), kRed);
  }
  // Ink 1 in its two passes: merged white, then masked in its colours.
  log_.clear();
  GraphicStyle s = default_style();
  s.ink_mode = GFX_INK_TRANSPARENT;
  s.fill_color = kBlue;
  std::memset(s.fill_pattern, 0x55, 8);
  RECT r = rc(0, 0, 8, 8);
  gfx_rect(dc_, &s, &r, kGreen);
  EXPECT_EQ(log_, (Log{"pen 1 00ffffff", "brush pattern 5555555555555555",
                       "text 00ffffff bk 00000000", "rop 15", "Rectangle 0 0 8 8", "delete pen",
                       "pen 1 02000000", "text 02ff0000 bk 02ffffff", "rop 9", "Rectangle 0 0 8 8",
                       "delete pen", "delete brush"}));
}

TEST_F(GfxTest, ASolidFillOnARasterDisplayTakesTheNearestColour) {
  // 0x123456 is not among the screen's colours: the brush gets the nearest
  // one (dark red), palette-relative; a metafile records the colour as
  // given.
  GraphicStyle s = default_style();
  s.pen_on = 0;
  s.fill_color = 0x123456;
  const uint32_t nearest = win::GetNearestColor(dc_, 0x02123456) & 0xFFFFFF;
  ASSERT_EQ(nearest, 0x000080u);
  RECT r = rc(0, 0, 8, 8);
  gfx_rect(dc_, &s, &r, kWhite);
  EXPECT_EQ(log_, (Log{"pen null", "brush solid 02000080", "rop 13", "Rectangle 0 0 9 9",
                       "delete brush"}));
  EXPECT_EQ(at(4, 4), nearest);
  log_.clear();
  win::HDC meta = win::CreateMetaFile(nullptr);
  ASSERT_NE(meta, 0u);
  gfx_rect(meta, &s, &r, kWhite);
  win::DeleteMetaFile(win::CloseMetaFile(meta));
  EXPECT_EQ(log_[1], "brush solid 02123456");
}

TEST_F(GfxTest, OneRecordServesShapeAfterShapeAndLeaksNothing) {
  GraphicStyle s = default_style();
  GraphicStyle patterned = default_style();
  patterned.ink_mode = GFX_INK_CALLER;
  GfxObjects made;
  gfx_select_style(dc_, s, kGreen, &made);
  gfx_select_style(dc_, s, kGreen, &made);
  gfx_pass_one(dc_, patterned, kGreen, &made);
  gfx_pass_two(dc_, patterned, kGreen, &made);
  gfx_select_style(dc_, s, kGreen, &made);
  gfx_deselect_style(&made);
  EXPECT_EQ(log_, (Log{"pen 1 02000000",
                       "brush solid 02000000",
                       "rop 13",
                       "delete pen",  // the first shape's pair let go
                       "delete brush",
                       "pen 1 02000000",
                       "brush solid 02000000",
                       "rop 13",
                       "delete pen",
                       "delete brush",
                       "pen 1 00ffffff",
                       "brush pattern 0000000000000000",
                       "text 0200ff00 bk 00000000",
                       "rop 15",
                       "delete pen",
                       "pen 1 0200ff00",
                       "text 0200ff00 bk 00ffffff",
                       "rop 9",
                       "delete pen",  // both passes' pen and brush
                       "delete brush",
                       "pen 1 02000000",
                       "brush solid 02000000",
                       "rop 13",
                       "delete pen",
                       "delete brush"}));
  expect_all_deleted();
  EXPECT_EQ(made.pen, 0u);
  EXPECT_EQ(made.brush, 0u);
  EXPECT_EQ(win::GetCurrentObject(dc_, win::OBJ_PEN), win::GetStockObject(win::BLACK_PEN));
  EXPECT_EQ(win::GetCurrentObject(dc_, win::OBJ_BRUSH), win::GetStockObject(win::WHITE_BRUSH));
}

// --- Ovals, rounded rectangles, arcs, polygons -----------------------------------------------

TEST_F(GfxTest, ExclusiveOrOvalsDrawTheirInsideAndOutlineApart) {
  GraphicStyle s = default_style();
  s.ink_mode = GFX_INK_XOR;
  RECT r = rc(0, 0, 20, 10);
  gfx_oval(dc_, &s, &r, kWhite);
  EXPECT_EQ(log_, (Log{"pen null", "brush pattern 0000000000000000", "text 00ffffff bk 00000000",
                       "rop 7", "Ellipse 1 1 20 10", "delete brush",  // inside, pen off
                       "pen 1 00ffffff", "brush null", "rop 7", "Ellipse 0 0 20 10",
                       "delete pen"}));  // outline, fill off
  log_.clear();
  gfx_round_rect(dc_, &s, &r, 6, 4, kWhite);
  ASSERT_EQ(log_.size(), 11u);
  EXPECT_EQ(log_[4], "RoundRect 1 1 20 10 6 4");
  EXPECT_EQ(log_[9], "RoundRect 0 0 20 10 6 4");
  // A pen of another height, or no fill, draws at once.
  log_.clear();
  s.pen_height = 2;
  gfx_oval(dc_, &s, &r, kWhite);
  EXPECT_EQ(log_,
            (Log{"pen 1 00ffffff", "brush pattern 0000000000000000", "text 00ffffff bk 00000000",
                 "rop 7", "Ellipse 1 1 20 10", "delete pen", "delete brush"}));
}

TEST_F(GfxTest, AFilledArcIsAPieWithoutPenThenTheArc) {
  GraphicStyle s = default_style();
  RECT r = rc(0, 0, 20, 20);
  gfx_arc(dc_, &s, &r, pt(20, 10), pt(10, 0), kWhite);
  EXPECT_EQ(log_, (Log{"pen null", "brush solid 02000000", "rop 13", "Pie 0 0 21 21 20 10 10 0",
                       "delete brush", "pen 1 02000000", "brush solid 02000000", "rop 13",
                       "Arc 0 0 20 20 20 10 10 0", "delete pen", "delete brush"}));
  log_.clear();
  s.fill_on = 0;
  gfx_arc(dc_, &s, &r, pt(20, 10), pt(10, 0), kWhite);
  EXPECT_EQ(log_, (Log{"pen 1 02000000", "brush null", "rop 13", "Arc 0 0 20 20 20 10 10 0",
                       "delete pen"}));
}

TEST_F(GfxTest, AFilledArcInTheTransparentOrCallersInkTakesTwoPassesTwice) {
  struct Case {
    uint8_t ink;
    std::string merged, masked, pen;  // the colours of each pass, the second pass's pen
  };
  // Fill red on yellow, pen blue, caller green.
  const Case cases[] = {
      {1, "text 00ffffff bk 0200ffff", "text 020000ff bk 0200ffff", "pen 1 02ff0000"},
      {3, "text 0200ff00 bk 00000000", "text 0200ff00 bk 00ffffff", "pen 1 0200ff00"},
  };
  for (const Case& c : cases) {
    log_.clear();
    GraphicStyle s = coloured_style(c.ink);
    RECT r = rc(0, 0, 20, 20);
    gfx_arc(dc_, &s, &r, pt(20, 10), pt(10, 0), kGreen);
    const std::string pie = "Pie 0 0 21 21 20 10 10 0", arc = "Arc 0 0 20 20 20 10 10 0";
    EXPECT_EQ(log_,
              (Log{// The pie, pen off.
                   "pen null", "brush pattern 0000000000000000", c.merged, "rop 15", pie,
                   "pen null", c.masked, "rop 9", pie, "delete brush",
                   // The arc, white and then in its colour.
                   "pen 1 00ffffff", "brush pattern 0000000000000000", c.merged, "rop 15", arc,
                   "delete pen", c.pen, c.masked, "rop 9", arc, "delete pen", "delete brush"}))
        << int{c.ink};
  }
}

TEST_F(GfxTest, AnOpenPolygonIsFilledWithoutPenThenOutlined) {
  const POINT open[3] = {pt(0, 0), pt(10, 0), pt(10, 10)};
  const POINT closed[4] = {pt(0, 0), pt(10, 0), pt(10, 10), pt(0, 0)};
  GraphicStyle s = default_style();
  gfx_polygon(dc_, &s, open, 3, kWhite);
  EXPECT_EQ(log_, (Log{"pen null", "brush solid 02000000", "rop 13", "Polygon 0,0 10,0 10,10",
                       "delete brush", "pen 1 02000000", "brush null", "rop 13",
                       "Polyline 0,0 10,0 10,10", "delete pen"}));
  log_.clear();
  gfx_polygon(dc_, &s, closed, 4, kWhite);
  EXPECT_EQ(log_, (Log{"pen 1 02000000", "brush solid 02000000", "rop 13",
                       "Polygon 0,0 10,0 10,10 0,0", "delete pen", "delete brush"}));
  // The caller's ink: both steps in two passes.
  log_.clear();
  s.ink_mode = GFX_INK_CALLER;
  gfx_polygon(dc_, &s, open, 3, kGreen);
  EXPECT_EQ(log_, (Log{"pen null",
                       "brush pattern 0000000000000000",
                       "text 0200ff00 bk 00000000",
                       "rop 15",
                       "Polygon 0,0 10,0 10,10",
                       "pen null",
                       "text 0200ff00 bk 00ffffff",
                       "rop 9",
                       "Polygon 0,0 10,0 10,10",
                       "delete brush",  // the inside
                       "pen 1 00ffffff",
                       "brush null",
                       "rop 15",
                       "Polyline 0,0 10,0 10,10",
                       "delete pen",
                       "pen 1 0200ff00",
                       "text 0200ff00 bk 00ffffff",
                       "rop 9",
                       "Polyline 0,0 10,0 10,10",
                       "delete pen"}));
  log_.clear();
  gfx_polygon(dc_, &s, open, 0, kGreen);
  gfx_polygon(dc_, nullptr, open, 3, kGreen);
  EXPECT_TRUE(log_.empty());
}

// --- Lines ---------------------------------------------------------------------------------

TEST_F(GfxTest, AThinHorizontalLineIsARectangleWithTheNullPen) {
  GraphicStyle s = default_style();
  gfx_line(dc_, &s, pt(0, 0), pt(10, 0), kWhite);
  EXPECT_EQ(log_, (Log{"rop 13", "pen null", "brush solid 02000000", "Rectangle 0 0 12 2",
                       "delete brush"}));
  EXPECT_EQ(row(0, 0, 13, kBlack), "###########..");
  EXPECT_EQ(row(1, 0, 13, kBlack), ".............");
}

TEST_F(GfxTest, LinesOfEveryKind) {
  struct Case {
    POINT a, b;
    int16_t width;
    Log expected;
  };
  const Case cases[] = {
      // Vertical and thick: the pen's halves on both sides.
      {pt(5, 2),
       pt(5, 8),
       3,
       {"rop 13", "pen null", "brush solid 02000000", "Rectangle 4 1 8 11", "delete brush"}},
      // Thin and slanted: the pen, then its last point.
      {pt(0, 0),
       pt(6, 3),
       1,
       {"rop 13", "pen 1 02000000", "MoveTo 0 0 LineTo 6 3", "delete pen", "pen null",
        "brush solid 02000000", "Rectangle 6 3 8 5", "delete brush"}},
      // Thick and slanted, downwards and upwards: six points.
      {pt(20, 15),
       pt(10, 10),
       3,
       {"rop 13", "pen null", "brush solid 02000000", "Polygon 9,11 9,9 12,9 22,14 22,17 20,17",
        "delete brush"}},
      {pt(10, 15),
       pt(20, 10),
       3,
       {"rop 13", "pen null", "brush solid 02000000", "Polygon 11,17 9,17 9,14 19,9 22,9 22,11",
        "delete brush"}},
  };
  for (const Case& c : cases) {
    log_.clear();
    GraphicStyle s = default_style();
    s.pen_width = s.pen_height = c.width;
    EXPECT_EQ(gfx_line(dc_, &s, c.a, c.b, kWhite), 0);
    EXPECT_EQ(log_, c.expected) << c.a.x << "," << c.a.y;
  }
  // The thin slanted line ends on its last point.
  EXPECT_EQ(at(0, 0), kBlack);
  EXPECT_EQ(row(3, 0, 8, kBlack), "....###.");
  // No pen, or a pen of no size: nothing.
  log_.clear();
  GraphicStyle s = default_style();
  s.pen_on = 0;
  gfx_line(dc_, &s, pt(0, 0), pt(10, 10), kWhite);
  s = default_style();
  s.pen_height = 0;
  gfx_line(dc_, &s, pt(0, 0), pt(10, 10), kWhite);
  EXPECT_TRUE(log_.empty());
  // Nor does a negative size, which the 16-bit fields may hold: straight,
  // slanted and arrowed.
  fill(rc(0, 0, 50, 40), kWhite);
  const int16_t negative[][2] = {{-1, 1}, {1, -1}, {-3, -3}, {3, -2}};
  for (const auto& size : negative) {
    s = default_style();
    s.pen_width = size[0];
    s.pen_height = size[1];
    s.arrows = GFX_ARROW_FIRST | GFX_ARROW_SECOND;
    EXPECT_EQ(gfx_line(dc_, &s, pt(0, 0), pt(40, 0), kWhite), 0);
    EXPECT_EQ(gfx_line(dc_, &s, pt(0, 0), pt(40, 30), kWhite), 0);
    EXPECT_TRUE(log_.empty()) << size[0] << " by " << size[1];
  }
  EXPECT_EQ(at(0, 0), kWhite);
}

TEST_F(GfxTest, APensWidthSpansXAndItsHeightY) {
  struct Case {
    POINT a, b;
    int16_t width, height;
    Log expected;
  };
  auto filled = [](const std::string& shape) {
    return Log{"rop 13", "pen null", "brush solid 02000000", shape, "delete brush"};
  };
  const Case cases[] = {
      // Straight: half the width left and right, half the height above and
      // below.
      {pt(5, 20), pt(15, 20), 3, 1, filled("Rectangle 4 20 18 22")},
      {pt(0, 20), pt(10, 20), 1, 3, filled("Rectangle 0 19 12 23")},
      {pt(5, 2), pt(5, 8), 3, 1, filled("Rectangle 4 2 8 10")},
      {pt(5, 2), pt(5, 8), 1, 3, filled("Rectangle 5 1 7 11")},
      // Slanted and thick, downwards and upwards: the six points step by the
      // width across and by the height down.
      {pt(10, 10), pt(20, 15), 3, 1, filled("Polygon 9,10 9,10 12,10 22,15 22,16 20,16")},
      {pt(20, 10), pt(10, 15), 3, 1, filled("Polygon 11,16 9,16 9,15 19,10 22,10 22,10")},
      {pt(10, 10), pt(20, 15), 2, 3, filled("Polygon 9,11 9,9 11,9 21,14 21,17 20,17")},
      {pt(10, 15), pt(20, 10), 2, 3, filled("Polygon 10,17 9,17 9,14 19,9 21,9 21,11")},
      // Width 1 draws with the pen, its last point as tall as the pen.
      {pt(0, 0),
       pt(6, 3),
       1,
       3,
       {"rop 13", "pen 1 02000000", "MoveTo 0 0 LineTo 6 3", "delete pen", "pen null",
        "brush solid 02000000", "Rectangle 6 2 8 6", "delete brush"}},
  };
  for (const Case& c : cases) {
    log_.clear();
    GraphicStyle s = default_style();
    s.pen_width = c.width;
    s.pen_height = c.height;
    gfx_line(dc_, &s, c.a, c.b, kWhite);
    EXPECT_EQ(log_, c.expected) << c.a.x << "," << c.a.y << " " << c.width << " by " << c.height;
  }
  // A level line of pen 3 by 1 is 13 pixels long and one high.
  fill(rc(0, 0, 40, 40), kWhite);
  GraphicStyle s = default_style();
  s.pen_width = 3;
  gfx_line(dc_, &s, pt(5, 20), pt(15, 20), kWhite);
  EXPECT_EQ(row(20, 3, 19, kBlack), ".#############..");
  EXPECT_EQ(row(19, 3, 19, kWhite), "################");
  EXPECT_EQ(row(21, 3, 19, kWhite), "################");
}

TEST_F(GfxTest, TheInksOfLinesAndTheirArrowheads) {
  struct Case {
    uint8_t ink, arrows, pen_pattern_row;
    POINT a, b;
    Log expected;
  };
  // Pen blue, caller green.
  const Case cases[] = {
      // Exclusive or: white, inverted.
      {2,
       0,
       0,
       pt(0, 0),
       pt(10, 0),
       {"rop 7", "pen null", "brush solid 00ffffff", "Rectangle 0 0 12 2", "delete brush"}},
      {2,
       0,
       0,
       pt(0, 0),
       pt(6, 3),
       {"rop 7", "pen 1 00ffffff", "MoveTo 0 0 LineTo 6 3", "delete pen", "pen null",
        "brush solid 00ffffff", "Rectangle 6 3 8 5", "delete brush"}},
      // The caller's colour, copied.
      {3,
       0,
       0,
       pt(0, 0),
       pt(6, 3),
       {"rop 13", "pen 1 0200ff00", "MoveTo 0 0 LineTo 6 3", "delete pen", "pen null",
        "brush solid 0200ff00", "Rectangle 6 3 8 5", "delete brush"}},
      // The all-ones pen pattern: white, copied.
      {0,
       0,
       0xFF,
       pt(0, 0),
       pt(10, 0),
       {"rop 13", "pen null", "brush solid 00ffffff", "Rectangle 0 0 12 2", "delete brush"}},
      // Arrowheads keep the ink: exclusive or fills with the solid pattern in
      // white on black; the caller's ink in its two passes.
      {2,
       GFX_ARROW_SECOND,
       0,
       pt(10, 10),
       pt(40, 10),
       {"pen null", "brush pattern 0000000000000000", "text 00ffffff bk 00000000", "rop 7",
        "Polygon 40,10 29,7 29,13 40,10", "delete brush", "rop 7", "pen null",
        "brush solid 00ffffff", "Rectangle 10 10 35 12", "delete brush"}},
      {3,
       GFX_ARROW_SECOND,
       0,
       pt(10, 10),
       pt(40, 10),
       {"pen null", "brush pattern 0000000000000000", "text 0200ff00 bk 00000000", "rop 15",
        "Polygon 40,10 29,7 29,13 40,10", "pen null", "text 0200ff00 bk 00ffffff", "rop 9",
        "Polygon 40,10 29,7 29,13 40,10", "delete brush", "rop 13", "pen null",
        "brush solid 0200ff00", "Rectangle 10 10 35 12", "delete brush"}},
  };
  for (const Case& c : cases) {
    log_.clear();
    GraphicStyle s = default_style();
    s.ink_mode = c.ink;
    s.arrows = c.arrows;
    s.pen_color = kBlue;
    std::memset(s.pen_pattern, c.pen_pattern_row, 8);
    gfx_line(dc_, &s, c.a, c.b, kGreen);
    EXPECT_EQ(log_, c.expected) << "ink " << int{c.ink} << " arrows " << int{c.arrows};
  }
}

TEST_F(GfxTest, ArrowheadsAndTheShortenedLine) {
  // Pen 1: A = 10, based 7 steps back, drawn with A = 11: B = 4, C = 11,
  // S = 0, D = 0 and E = -3 (the constant lies just past a quarter turn).
  GraphicStyle s = default_style();
  s.arrows = GFX_ARROW_SECOND;
  gfx_line(dc_, &s, pt(10, 10), pt(40, 10), kWhite);
  EXPECT_EQ(log_, (Log{"pen null", "brush solid 02000000", "rop 13",
                       "Polygon 40,10 29,7 29,13 40,10", "delete brush",  // the arrowhead
                       "rop 13", "pen null", "brush solid 02000000", "Rectangle 10 10 35 12",
                       "delete brush"}));
  // The line to 33, the arrowhead's pixels whose centres lie inside it.
  EXPECT_EQ(row(10, 8, 42, kBlack), "..############################....");
  EXPECT_EQ(row(7, 28, 42, kBlack), ".##...........");
  // Both ends, a slanted line of pen 3: A = 16, 11 steps of a Bresenham
  // walk to (11, 5); then A = 17: B = 6, C = 15, S = 8, D = 2, E = -5.
  log_.clear();
  s.arrows = GFX_ARROW_FIRST | GFX_ARROW_SECOND;
  s.pen_width = s.pen_height = 3;
  s.pen_color = kBlue;
  s.ink_mode = GFX_INK_TRANSPARENT;  // drawn as copy: no second pass
  gfx_line(dc_, &s, pt(100, 100), pt(160, 130), kWhite);
  EXPECT_EQ(log_, (Log{"pen null", "brush solid 02ff0000", "rop 13",
                       "Polygon 100,100 113,113 117,103 100,100", "delete brush", "pen null",
                       "brush solid 02ff0000", "rop 13", "Polygon 160,130 147,117 143,127 160,130",
                       "delete brush", "rop 13", "pen null", "brush solid 02ff0000",
                       "Polygon 110,106 110,104 113,104 151,124 151,127 149,127", "delete brush"}));
}

TEST_F(GfxTest, ALineShorterThanItsArrowheadsGetsNone) {
  struct Case {
    int length;
    uint8_t arrows;
    bool drawn;
  };
  const Case cases[] = {
      {10, 2, false}, {11, 2, true}, {11, 1, true}, {20, 3, false}, {21, 3, true}};
  for (const Case& c : cases) {
    log_.clear();
    GraphicStyle s = default_style();
    s.arrows = c.arrows;
    gfx_line(dc_, &s, pt(0, 50), pt(c.length, 50), kWhite);
    int polygons = 0;
    for (const std::string& line : log_) polygons += line.rfind("Polygon", 0) == 0;
    EXPECT_EQ(polygons, c.drawn ? (c.arrows == 3 ? 2 : 1) : 0) << c.length;
    if (!c.drawn) {
      EXPECT_EQ(log_[3], "Rectangle 0 50 " + std::to_string(c.length + 2) + " 52");
    }
  }
}

TEST_F(GfxTest, LineBoundsGrowByHalfThePenAndTheArrowheads) {
  std::vector<pgn_test::LineBoundsCase> cases(std::begin(pgn_test::kLineBoundsCases),
                                              std::end(pgn_test::kLineBoundsCases));
  cases.push_back({0, 0, rc(10, 20, 30, 40)});  // no pen: the endpoints alone
  for (const pgn_test::LineBoundsCase& c : cases) {
    RECT r;
    gfx_line_bounds(&r, pt(30, 40), pt(10, 20), c.pen, c.arrows);
    EXPECT_EQ(
        std::vector<int>({r.left, r.top, r.right, r.bottom}),
        std::vector<int>({c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
        << c.pen << " " << int{c.arrows};
  }
}

// --- Helpers -------------------------------------------------------------------------------

TEST_F(GfxTest, FrameRectPatternBrushAndOrigins) {
  fill(rc(0, 0, 20, 20), kRed);
  RECT frame = rc(2, 2, 8, 8);
  gfx_frame_rect(dc_, &frame);
  EXPECT_EQ(row(2, 0, 10, kBlack), "..######..");
  EXPECT_EQ(at(4, 4), kRed);  // the null brush
  EXPECT_EQ(win::GetCurrentObject(dc_, win::OBJ_BRUSH), win::GetStockObject(win::WHITE_BRUSH));

  const uint8_t stripes[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
  win::HBRUSH brush = gfx_pattern_brush(stripes);
  ASSERT_NE(brush, 0u);
  win::SetTextColor(dc_, kBlue);
  win::SetBkColor(dc_, kYellow);
  RECT r = rc(0, 10, 16, 11);
  win::FillRect(dc_, &r, brush);
  win::DeleteObject(brush);
  EXPECT_EQ(row(10, 0, 16, kYellow), "####....####....");  // set bits: background
  win::gdi_fail_next_bitmaps(1);
  EXPECT_EQ(gfx_pattern_brush(stripes), 0u);

  POINT o;
  gfx_set_origin(dc_, pt(5, 7));
  gfx_offset_origin(dc_, pt(-2, 3));
  gfx_get_origin(&o, dc_);
  EXPECT_EQ(o.x, 3);
  EXPECT_EQ(o.y, 10);
  gfx_set_origin(dc_, pt(0, 0));
}

// --- Golden scenes ---------------------------------------------------------------------------
// Each scene is a grid on an 8-bit screen: a row per ink (0 to 5), a column
// per fill (off, solid, pattern) and pen (off, 1, 3). Every cell has a
// backdrop of two colours (white left, dark cyan right) so that the
// transparent and exclusive-or inks show what they leave. Fill red on
// yellow, pattern diagonal lines, pen blue, caller's colour green.

constexpr int kCellW = 40, kCellH = 32;
constexpr uint32_t kDarkCyan = 0x808000;

GraphicStyle cell_style(int ink, int fill, int pen) {
  GraphicStyle s = coloured_style(static_cast<uint8_t>(ink));
  s.fill_on = fill != 0;
  if (fill == 2) {
    const uint8_t diagonal[8] = {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11};
    std::memcpy(s.fill_pattern, diagonal, 8);
  }
  s.pen_on = pen != 0;
  s.pen_width = s.pen_height = static_cast<int16_t>(pen ? pen : 1);
  return s;
}

class GfxSceneTest : public GfxTest {
 protected:
  // Draws the grid: `shape` gets the style and the cell's origin.
  template <class Shape>
  void scene(int columns_per_fill, Shape shape) {
    for (int ink = 0; ink <= 5; ++ink) {
      for (int column = 0; column < 3 * columns_per_fill; ++column) {
        int x = column * kCellW, y = ink * kCellH;
        fill(rc(x, y, x + kCellW / 2, y + kCellH), kWhite);
        fill(rc(x + kCellW / 2, y, x + kCellW, y + kCellH), kDarkCyan);
        const int pens[3] = {0, 1, 3};
        shape(ink, column / 3, pens[column % 3], x, y);
      }
    }
    expect_all_deleted();
  }
  void shape_scene(const std::string& name,
                   void (*draw)(win::HDC, const GraphicStyle*, const RECT*, uint32_t)) {
    scene(3, [&](int ink, int fill, int pen, int x, int y) {
      GraphicStyle s = cell_style(ink, fill, pen);
      RECT r = rc(x + 4, y + 4, x + 36, y + 28);
      draw(dc_, &s, &r, kGreen);
    });
    golden(name, 0, 0, 9 * kCellW, 6 * kCellH);
  }
};

TEST_F(GfxSceneTest, GoldenRectangles) { shape_scene("gfx_rect", gfx_rect); }

TEST_F(GfxSceneTest, GoldenOvals) { shape_scene("gfx_oval", gfx_oval); }

TEST_F(GfxSceneTest, GoldenRoundedRectangles) {
  shape_scene("gfx_round_rect", [](win::HDC dc, const GraphicStyle* s, const RECT* r,
                                   uint32_t colour) { gfx_round_rect(dc, s, r, 12, 10, colour); });
}

// Three quarters, from the top round the left to the right.
void arc_of(win::HDC dc, const GraphicStyle* s, const RECT* r, uint32_t colour) {
  gfx_arc(dc, s, r, pt(r->left + 16, r->top), pt(r->right, r->top + 12), colour);
}
void pie_of(win::HDC dc, const GraphicStyle* s, const RECT* r, uint32_t colour) {
  gfx_pie(dc, s, r, pt(r->left + 16, r->top), pt(r->right, r->top + 12), colour);
}

TEST_F(GfxSceneTest, GoldenArcs) { shape_scene("gfx_arc", arc_of); }

TEST_F(GfxSceneTest, GoldenPies) { shape_scene("gfx_pie", pie_of); }

TEST_F(GfxSceneTest, GoldenPolygons) {
  for (bool closed : {false, true}) {
    scene(3, [&](int ink, int fill, int pen, int x, int y) {
      GraphicStyle s = cell_style(ink, fill, pen);
      // A zigzag, open or closed back to its start.
      POINT p[6] = {pt(x + 4, y + 27), pt(x + 12, y + 4),  pt(x + 20, y + 20),
                    pt(x + 28, y + 4), pt(x + 36, y + 27), pt(x + 4, y + 12)};
      if (closed) p[5] = p[0];
      gfx_polygon(dc_, &s, p, closed ? 6 : 5, kGreen);
    });
    golden(closed ? "gfx_polygon_closed" : "gfx_polygon_open", 0, 0, 9 * kCellW, 6 * kCellH);
  }
}

TEST_F(GfxSceneTest, GoldenArrowedLines) {
  // Lines have no fill: the columns are the arrows (none, first, second,
  // both) by pen (off, 1, 3); a slanted line and a level one, which at pen
  // 3 is too short for both its arrowheads.
  scene(4, [&](int ink, int arrows, int pen, int x, int y) {
    GraphicStyle s = cell_style(ink, 0, pen);
    s.arrows = static_cast<uint8_t>(arrows);
    gfx_line(dc_, &s, pt(x + 4, y + 20), pt(x + 36, y + 3), kGreen);
    gfx_line(dc_, &s, pt(x + 4, y + 27), pt(x + 36, y + 27), kGreen);
  });
  golden("gfx_lines", 0, 0, 12 * kCellW, 6 * kCellH);
}

TEST_F(GfxSceneTest, GoldenPlaceholderAndHighlight) {
  // Placeholders in inks 0 to 5, each over the two-colour backdrop; below,
  // the same placeholders highlighted, and a highlight over a plain
  // backdrop, which inverts its whole bounds once.
  for (int ink = 0; ink <= 5; ++ink) {
    int x = ink * kCellW;
    for (int y : {0, kCellH}) {
      fill(rc(x, y, x + kCellW / 2, y + kCellH), kWhite);
      fill(rc(x + kCellW / 2, y, x + kCellW, y + kCellH), kDarkCyan);
      DisplayObject o{};
      o.length = sizeof o;
      o.flags = DOBJ_PLACEHOLDER | DOBJ_VISIBLE;
      o.bounds = rc(x + 4, y + 4, x + 36, y + 28);
      DomMessage m{};
      m.dc = dc_;
      m.ink_mode = static_cast<uint8_t>(ink);
      dobj_default_proc(&o, DOM_DRAW, &m);
      if (y) dobj_default_proc(&o, DOM_HILITE, &m);
    }
  }
  fill(rc(0, 2 * kCellH, 6 * kCellW, 3 * kCellH), kGrey);
  DisplayObject plain{};
  plain.length = sizeof plain;
  plain.bounds = rc(4, 2 * kCellH + 4, 6 * kCellW - 4, 3 * kCellH - 4);
  DomMessage m{};
  m.dc = dc_;
  dobj_default_proc(&plain, DOM_HILITE, &m);
  golden("gfx_placeholder_hilite", 0, 0, 6 * kCellW, 3 * kCellH);
}

}  // namespace
