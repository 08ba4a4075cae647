#include "display/gfx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mem/bytes.h"

namespace {

constexpr uint32_t kPaletteRelative = 0x02000000;
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kBlack = 0x00000000;
// The two reference patterns: all ones makes a pen white, all zero a fill
// solid.
constexpr uint8_t kAllOnes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kAllZero[8] = {};

// Arrowheads. The head's length by pen width: fixed for pens of 1 and 2,
// else ((width + 4) x 5) / 2 - 1; the line stops 7/10 of it short of the tip.
constexpr int32_t kArrowLengthPen1 = 10, kArrowLengthPen2 = 13;
constexpr int32_t kArrowShaftCutTenths = 7;
// Half the head's width over its length: sin 24 degrees.
constexpr double kArrowSin24 = 0.4067366;
// The quarter turn from the line to the head's base, kept at this value (not
// pi / 2): the base corners are rounded from it.
constexpr double kArrowQuarterTurn = 1.57079635;
// The bounds grow by 5/4 of this for arrowheads: 4 for a pen of 1, else the
// pen's width + 4.
constexpr int32_t kArrowBoundsPen1 = 4, kArrowBoundsExtra = 4;

std::vector<std::string>* call_log = nullptr;

void note(const std::string& line) { call_log->push_back(line); }

std::string hex(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

std::string coords(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += " " + std::to_string(v);
  return s;
}

std::string points_text(const win::POINT* points, int count) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += " " + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
  return s;
}

int16_t as16(int32_t v) { return static_cast<int16_t>(v); }

uint32_t relative(uint32_t rgb) { return rgb | kPaletteRelative; }

bool same_pattern(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 8) == 0; }

bool fill_on(const GraphicStyle& s) { return s.fill_on != 0; }
bool pen_on(const GraphicStyle& s) { return s.pen_on != 0; }
bool copy_ink(uint8_t ink) { return ink == GFX_INK_COPY || ink == GFX_INK_DEFAULT; }
// What makes inks 1 and 3 take their two passes: the fill, or (for an open
// outline, drawn apart from its fill) the ink alone.
enum class PassRule { with_fill, by_ink };
bool two_passes(const GraphicStyle& s, PassRule rule = PassRule::with_fill) {
  return (s.ink_mode == GFX_INK_TRANSPARENT || s.ink_mode == GFX_INK_CALLER) &&
         (rule == PassRule::by_ink || fill_on(s));
}

// The colour of the pen, and of the fills that draw a line.
uint32_t line_colour(const GraphicStyle& s, uint32_t colour) {
  if (s.ink_mode == GFX_INK_CALLER) return relative(colour);
  if (s.ink_mode == GFX_INK_XOR) return kWhite;
  if (same_pattern(s.pen_pattern, kAllOnes)) return kWhite;
  return relative(s.pen_color);
}

// --- The calls, noted while a log is set -------------------------------------------------

void select_stock(win::HDC dc, int stock) { win::SelectObject(dc, win::GetStockObject(stock)); }

void set_rop(win::HDC dc, int rop) {
  if (call_log) note("rop " + std::to_string(rop));
  win::SetROP2(dc, rop);
}

void set_colours(win::HDC dc, uint32_t text, uint32_t background) {
  if (call_log) note("text " + hex(text) + " bk " + hex(background));
  win::SetTextColor(dc, text);
  win::SetBkColor(dc, background);
}

void rectangle(win::HDC dc, const win::RECT& r) {
  if (call_log) note("Rectangle" + coords({r.left, r.top, r.right, r.bottom}));
  win::Rectangle(dc, r.left, r.top, r.right, r.bottom);
}

void polygon(win::HDC dc, const win::POINT* points, int count) {
  if (call_log) note("Polygon" + points_text(points, count));
  win::Polygon(dc, points, count);
}

void polyline(win::HDC dc, const win::POINT* points, int count) {
  if (call_log) note("Polyline" + points_text(points, count));
  win::Polyline(dc, points, count);
}

// A solid brush of the colour and the null pen, for the fills that draw
// lines; the brush made (0 when it could not be).
win::HBRUSH select_line_fill(win::HDC dc, uint32_t colour) {
  select_stock(dc, win::NULL_PEN);
  if (call_log) note("pen null");
  win::HBRUSH brush = win::CreateSolidBrush(colour);
  if (call_log) note(brush ? "brush solid " + hex(colour) : "brush failed");
  if (brush)
    win::SelectObject(dc, brush);
  else
    select_stock(dc, win::NULL_BRUSH);
  return brush;
}

// A made pen or brush is deselected (the stock black pen, the stock white
// brush) before it is deleted.
void drop_pen(win::HDC dc, win::HPEN pen) {
  if (!pen) return;
  select_stock(dc, win::BLACK_PEN);
  win::DeleteObject(pen);
  if (call_log) note("delete pen");
}

void drop_brush(win::HDC dc, win::HBRUSH brush) {
  if (!brush) return;
  select_stock(dc, win::WHITE_BRUSH);
  win::DeleteObject(brush);
  if (call_log) note("delete brush");
}

// The pen inset of every shape but lines and polygons: with an even pen
// height (or none) the right and bottom grow by 1, so that Rectangle covers
// the whole area; then half the pen comes off every side.
win::RECT pen_inset(const GraphicStyle& s, const win::RECT& r) {
  int32_t a = pen_on(s) ? s.pen_height : 0;
  int32_t grow = a % 2 == 0 ? 1 : 0;
  return win::RECT{.left = as16(r.left + a / 2),
                   .top = as16(r.top + a / 2),
                   .right = as16(r.right + grow - a / 2),
                   .bottom = as16(r.bottom + grow - a / 2)};
}

// Draws the shape once after the one-pass set-up, or twice for inks 1 and 3
// under the rule.
template <class Draw>
void draw_styled(win::HDC dc, const GraphicStyle& s, uint32_t colour, Draw draw,
                 PassRule rule = PassRule::with_fill) {
  GfxObjects made;
  if (two_passes(s, rule)) {
    gfx_pass_one(dc, s, colour, &made);
    draw();
    gfx_pass_two(dc, s, colour, &made);
    draw();
  } else {
    gfx_select_style(dc, s, colour, &made);
    draw();
  }
  gfx_deselect_style(&made);
}

win::RECT inset_by_one(const win::RECT& r) {
  return win::RECT{.left = as16(r.left + 1),
                   .top = as16(r.top + 1),
                   .right = as16(r.right - 1),
                   .bottom = as16(r.bottom - 1)};
}

// Ovals and rounded rectangles in exclusive or with a one-pixel pen and a
// fill: the interior and the outline are drawn apart, so that the outline is
// not inverted twice. `shape` draws in the style and rectangle it is given;
// false when the style draws at once.
template <class Shape>
bool drawn_xor_in_two_steps(const GraphicStyle& s, const win::RECT& rect, Shape shape) {
  if (s.ink_mode != GFX_INK_XOR || !pen_on(s) || !fill_on(s) || s.pen_height != 1) return false;
  GraphicStyle step = s;
  step.pen_on = 0;
  win::RECT inner = inset_by_one(rect);
  shape(&step, &inner);
  step = s;
  step.fill_on = 0;
  shape(&step, &rect);
  return true;
}

// The point `steps` steps from `from` towards `to` on a Bresenham walk whose
// major axis moves every step, as an offset from `from`.
win::POINT walk_offset(win::POINT from, win::POINT to, int32_t steps) {
  int32_t dx = std::abs(to.x - from.x), dy = std::abs(to.y - from.y);
  int32_t sx = to.x < from.x ? -1 : 1, sy = to.y < from.y ? -1 : 1;
  int32_t x = 0, y = 0;
  bool x_major = dx >= dy;
  int32_t major = x_major ? dx : dy, minor = x_major ? dy : dx;
  int32_t err = 2 * minor - major, minor_at = 0;
  for (int32_t i = 0; i < steps; ++i) {
    if (err > 0) {
      ++minor_at;
      err -= 2 * major;
    }
    err += 2 * minor;
    if (x_major) {
      x += sx;
      y = sy * minor_at;
    } else {
      y += sy;
      x = sx * minor_at;
    }
  }
  return win::POINT{.x = as16(x), .y = as16(y)};
}

// The filled rectangle of a horizontal or vertical line (and of the end
// point of a thin one).
void straight_line(win::HDC dc, win::POINT a, win::POINT b, int32_t w, int32_t h, uint32_t colour) {
  win::HBRUSH brush = select_line_fill(dc, colour);
  rectangle(dc, win::RECT{.left = as16(std::min(a.x, b.x) - w / 2),
                          .top = as16(std::min(a.y, b.y) - h / 2),
                          .right = as16(std::max(a.x, b.x) + (w + 1) / 2 + 1),
                          .bottom = as16(std::max(a.y, b.y) + (h + 1) / 2 + 1)});
  drop_brush(dc, brush);
}

// The six-point outline of a thick slanted line, filled without a pen.
void thick_line(win::HDC dc, win::POINT a, win::POINT b, int32_t w, int32_t h, uint32_t colour) {
  win::POINT l = a.x <= b.x ? a : b, r = a.x <= b.x ? b : a;
  int32_t lx = l.x - w / 2, ly = l.y - h / 2, rx = r.x - w / 2, ry = r.y - h / 2;
  auto pt = [](int32_t x, int32_t y) { return win::POINT{.x = as16(x), .y = as16(y)}; };
  win::POINT p[6];
  if (ly < ry) {
    p[0] = pt(lx, ly + h - 1);
    p[1] = pt(lx, ly);
    p[2] = pt(lx + w, ly);
    p[3] = pt(rx + w, ry);
    p[4] = pt(rx + w, ry + h);
    p[5] = pt(rx + 1, ry + h);
  } else {
    p[0] = pt(lx + w - 1, ly + h);
    p[1] = pt(lx, ly + h);
    p[2] = pt(lx, ly);
    p[3] = pt(rx, ry);
    p[4] = pt(rx + w, ry);
    p[5] = pt(rx + w, ry + h - 1);
  }
  win::HBRUSH brush = select_line_fill(dc, colour);
  polygon(dc, p, 6);
  drop_brush(dc, brush);
}

// The arrowhead's style: the line's ink (transparent drawn as copy), a solid
// fill in the pen colour on black, no pen.
GraphicStyle arrow_style(const GraphicStyle& s) {
  GraphicStyle a = s;
  if (a.ink_mode == GFX_INK_TRANSPARENT) a.ink_mode = GFX_INK_DEFAULT;
  a.fill_on = 1;
  std::memset(a.fill_pattern, 0, sizeof a.fill_pattern);
  a.fill_color = s.pen_color;
  a.fill_back_color = kBlack;
  a.pen_on = 0;
  return a;
}

}  // namespace

// --- Styles --------------------------------------------------------------------------

void gfx_default_style(GraphicStyle* out) {
  *out = GraphicStyle{.ink_mode = GFX_INK_DEFAULT,
                      .field_a = 1,
                      .field_b = 0,
                      .arrows = 0,
                      .fill_on = 1,
                      .fill_color = kBlack,
                      .fill_back_color = kWhite,
                      .field_c = 0,
                      .fill_pattern = {},
                      .pen_on = 1,
                      .pen_width = 1,
                      .pen_height = 1,
                      .pen_color = kBlack,
                      .pen_back_color = kWhite,
                      .pen_pattern = {}};
}

GraphicStyle gfx_style_load(const uint8_t* b) {
  GraphicStyle s{.ink_mode = b[0],
                 .field_a = b[1],
                 .field_b = b[2],
                 .arrows = b[3],
                 .fill_on = static_cast<int16_t>(le16_get(b + 4)),
                 .fill_color = le32_get(b + 6),
                 .fill_back_color = le32_get(b + 10),
                 .field_c = le32_get(b + 14),
                 .fill_pattern = {},
                 .pen_on = static_cast<int16_t>(le16_get(b + 26)),
                 .pen_width = static_cast<int16_t>(le16_get(b + 28)),
                 .pen_height = static_cast<int16_t>(le16_get(b + 30)),
                 .pen_color = le32_get(b + 32),
                 .pen_back_color = le32_get(b + 36),
                 .pen_pattern = {}};
  std::memcpy(s.fill_pattern, b + 18, 8);
  std::memcpy(s.pen_pattern, b + 40, 8);
  return s;
}

void gfx_style_store(uint8_t* b, const GraphicStyle& s) {
  b[0] = s.ink_mode;
  b[1] = s.field_a;
  b[2] = s.field_b;
  b[3] = s.arrows;
  le16_put(b + 4, static_cast<uint16_t>(s.fill_on));
  le32_put(b + 6, s.fill_color);
  le32_put(b + 10, s.fill_back_color);
  le32_put(b + 14, s.field_c);
  std::memcpy(b + 18, s.fill_pattern, 8);
  le16_put(b + 26, static_cast<uint16_t>(s.pen_on));
  le16_put(b + 28, static_cast<uint16_t>(s.pen_width));
  le16_put(b + 30, static_cast<uint16_t>(s.pen_height));
  le32_put(b + 32, s.pen_color);
  le32_put(b + 36, s.pen_back_color);
  std::memcpy(b + 40, s.pen_pattern, 8);
}

// --- Set-up ----------------------------------------------------------------------------

GfxObjects::~GfxObjects() { gfx_deselect_style(this); }

win::HPEN gfx_make_pen(win::HDC dc, const GraphicStyle& s, uint32_t colour, GfxPenColour which) {
  if (!pen_on(s) || s.pen_width <= 0 || s.pen_height <= 0) {
    select_stock(dc, win::NULL_PEN);
    if (call_log) note("pen null");
    return 0;
  }
  uint32_t c = which == GfxPenColour::white ? kWhite : line_colour(s, colour);
  win::HPEN pen = win::CreatePen(win::PS_SOLID, s.pen_width, c);
  if (call_log) note(pen ? "pen " + std::to_string(s.pen_width) + " " + hex(c) : "pen failed");
  if (pen)
    win::SelectObject(dc, pen);
  else
    select_stock(dc, win::NULL_PEN);
  return pen;
}

win::HBRUSH gfx_make_brush(win::HDC dc, const GraphicStyle& s, uint32_t colour) {
  if (!fill_on(s)) {
    select_stock(dc, win::NULL_BRUSH);
    if (call_log) note("brush null");
    return 0;
  }
  win::HBRUSH brush = 0;
  if (copy_ink(s.ink_mode) && same_pattern(s.fill_pattern, kAllZero)) {
    uint32_t c = relative(s.fill_color);
    if (win::GetDeviceCaps(dc, win::TECHNOLOGY) == win::DT_RASDISPLAY)
      c = relative(win::GetNearestColor(dc, c));
    brush = win::CreateSolidBrush(c);
    if (call_log) note(brush ? "brush solid " + hex(c) : "brush failed");
  } else {
    brush = gfx_pattern_brush(s.fill_pattern);
    if (call_log) {
      std::string rows;
      for (uint8_t row : s.fill_pattern) rows += hex(row).substr(6);
      note(brush ? "brush pattern " + rows : "brush failed");
    }
    if (copy_ink(s.ink_mode))
      set_colours(dc, relative(s.fill_color), relative(s.fill_back_color));
    else if (s.ink_mode == GFX_INK_CALLER)
      set_colours(dc, relative(colour), kBlack);
    else if (s.ink_mode == GFX_INK_TRANSPARENT && s.fill_back_color != kWhite)
      set_colours(dc, kWhite, relative(s.fill_back_color));
    else
      set_colours(dc, kWhite, kBlack);
  }
  if (brush)
    win::SelectObject(dc, brush);
  else
    select_stock(dc, win::NULL_BRUSH);
  return brush;
}

// A record used before lets go of what it holds first, so that nothing leaks
// when one serves several shapes.
void gfx_select_style(win::HDC dc, const GraphicStyle& s, uint32_t colour, GfxObjects* made) {
  gfx_deselect_style(made);
  made->dc = dc;
  made->pen = gfx_make_pen(dc, s, colour, GfxPenColour::style);
  made->brush = gfx_make_brush(dc, s, colour);
  if (s.ink_mode == GFX_INK_XOR)
    set_rop(dc, win::R2_XORPEN);
  else if (s.ink_mode <= GFX_INK_DEFAULT)
    set_rop(dc, win::R2_COPYPEN);
}

void gfx_pass_one(win::HDC dc, const GraphicStyle& s, uint32_t colour, GfxObjects* made) {
  gfx_deselect_style(made);
  made->dc = dc;
  made->pen = gfx_make_pen(dc, s, colour, GfxPenColour::white);
  made->brush = gfx_make_brush(dc, s, colour);
  set_rop(dc, win::R2_MERGEPEN);
}

void gfx_pass_two(win::HDC dc, const GraphicStyle& s, uint32_t colour, GfxObjects* made) {
  drop_pen(made->dc, made->pen);
  made->dc = dc;
  made->pen = gfx_make_pen(dc, s, colour, GfxPenColour::style);
  if (s.ink_mode == GFX_INK_CALLER)
    set_colours(dc, relative(colour), kWhite);
  else
    set_colours(dc, relative(s.fill_color), relative(s.fill_back_color));
  set_rop(dc, win::R2_MASKPEN);
}

void gfx_deselect_style(GfxObjects* made) {
  drop_pen(made->dc, made->pen);
  made->pen = 0;
  drop_brush(made->dc, made->brush);
  made->brush = 0;
}

win::HBRUSH gfx_pattern_brush(const uint8_t pattern[8]) {
  // Rows of a bitmap are padded to 16 bits.
  uint8_t rows[16] = {};
  for (int i = 0; i < 8; ++i) rows[2 * i] = pattern[i];
  win::HBITMAP bitmap = win::CreateBitmap(8, 8, 1, 1, rows);
  if (!bitmap) return 0;
  win::HBRUSH brush = win::CreatePatternBrush(bitmap);
  win::DeleteObject(bitmap);
  return brush;
}

// --- Shapes ------------------------------------------------------------------------------

void gfx_rect(win::HDC dc, const GraphicStyle* style, const win::RECT* rect, uint32_t colour) {
  if (!style || !rect) return;
  win::RECT r = pen_inset(*style, *rect);
  draw_styled(dc, *style, colour, [&] { rectangle(dc, r); });
}

void gfx_oval(win::HDC dc, const GraphicStyle* style, const win::RECT* rect, uint32_t colour) {
  if (!style || !rect) return;
  if (drawn_xor_in_two_steps(*style, *rect, [&](const GraphicStyle* s, const win::RECT* r) {
        gfx_oval(dc, s, r, colour);
      }))
    return;
  win::RECT r = pen_inset(*style, *rect);
  draw_styled(dc, *style, colour, [&] {
    if (call_log) note("Ellipse" + coords({r.left, r.top, r.right, r.bottom}));
    win::Ellipse(dc, r.left, r.top, r.right, r.bottom);
  });
}

void gfx_round_rect(win::HDC dc, const GraphicStyle* style, const win::RECT* rect,
                    int16_t corner_width, int16_t corner_height, uint32_t colour) {
  if (!style || !rect) return;
  if (drawn_xor_in_two_steps(*style, *rect, [&](const GraphicStyle* s, const win::RECT* r) {
        gfx_round_rect(dc, s, r, corner_width, corner_height, colour);
      }))
    return;
  win::RECT r = pen_inset(*style, *rect);
  draw_styled(dc, *style, colour, [&] {
    if (call_log)
      note("RoundRect" + coords({r.left, r.top, r.right, r.bottom, corner_width, corner_height}));
    win::RoundRect(dc, r.left, r.top, r.right, r.bottom, corner_width, corner_height);
  });
}

void gfx_arc(win::HDC dc, const GraphicStyle* style, const win::RECT* rect, win::POINT start,
             win::POINT end, uint32_t colour) {
  if (!style || !rect) return;
  if (fill_on(*style)) {
    GraphicStyle fill = *style;
    fill.pen_on = 0;
    gfx_pie(dc, &fill, rect, start, end, colour);
  }
  win::RECT r = pen_inset(*style, *rect);
  draw_styled(dc, *style, colour, [&] {
    if (call_log)
      note("Arc" + coords({r.left, r.top, r.right, r.bottom, start.x, start.y, end.x, end.y}));
    win::Arc(dc, r.left, r.top, r.right, r.bottom, start.x, start.y, end.x, end.y);
  });
}

void gfx_pie(win::HDC dc, const GraphicStyle* style, const win::RECT* rect, win::POINT start,
             win::POINT end, uint32_t colour) {
  if (!style || !rect) return;
  win::RECT r = pen_inset(*style, *rect);
  draw_styled(dc, *style, colour, [&] {
    if (call_log)
      note("Pie" + coords({r.left, r.top, r.right, r.bottom, start.x, start.y, end.x, end.y}));
    win::Pie(dc, r.left, r.top, r.right, r.bottom, start.x, start.y, end.x, end.y);
  });
}

void gfx_polygon(win::HDC dc, const GraphicStyle* style, const win::POINT* points, int16_t count,
                 uint32_t colour) {
  if (!style || !points || count < 1) return;
  const GraphicStyle& s = *style;
  const win::POINT& first = points[0];
  const win::POINT& last = points[count - 1];
  bool closed = first.x == last.x && first.y == last.y;
  if (closed || !pen_on(s)) {
    draw_styled(dc, s, colour, [&] { polygon(dc, points, count); });
    return;
  }
  // An open outline: the interior without the pen, then the pen alone.
  GraphicStyle inside = s;
  inside.pen_on = 0;
  GraphicStyle outline = s;
  outline.fill_on = 0;
  if (fill_on(s)) draw_styled(dc, inside, colour, [&] { polygon(dc, points, count); });
  const auto open_outline = [&] { polyline(dc, points, count); };
  draw_styled(dc, outline, colour, open_outline, PassRule::by_ink);
}

int16_t gfx_line(win::HDC dc, const GraphicStyle* style, win::POINT first, win::POINT second,
                 uint32_t colour) {
  if (!style) return 0;
  const GraphicStyle& s = *style;
  // A pen of no size (or, as a 16-bit field may hold, a negative one) draws
  // nothing.
  if (!pen_on(s) || s.pen_width <= 0 || s.pen_height <= 0) return 0;
  int32_t w = s.pen_width, h = s.pen_height;
  win::POINT from = first, to = second;
  bool arrow_first = s.arrows & GFX_ARROW_FIRST, arrow_second = s.arrows & GFX_ARROW_SECOND;
  if (arrow_first || arrow_second) {
    double dx = static_cast<double>(second.x - first.x),
           dy = static_cast<double>(second.y - first.y);
    int32_t length = static_cast<int32_t>(std::sqrt(dx * dx + dy * dy) + 0.5);
    int32_t a = w == 1 ? kArrowLengthPen1 : w == 2 ? kArrowLengthPen2 : ((w + 4) * 5) / 2 - 1;
    bool room = arrow_first && arrow_second ? length > 2 * a : length > a;
    if (room) {
      win::POINT off = walk_offset(first, second, (a * kArrowShaftCutTenths) / 10);
      a += 1;
      double theta = std::atan2(dy, dx);
      int32_t b = static_cast<int32_t>(a * kArrowSin24);
      int32_t c = static_cast<int32_t>(std::cos(theta) * a + 0.5);
      int32_t sn = static_cast<int32_t>(std::sin(theta) * a + 0.5);
      int32_t d = static_cast<int32_t>(std::cos(theta - kArrowQuarterTurn) * b);
      int32_t e = static_cast<int32_t>(std::sin(theta - kArrowQuarterTurn) * b);
      GraphicStyle head = arrow_style(s);
      auto arrowhead = [&](win::POINT tip, int32_t sign) {
        win::POINT p[4] = {tip,
                           {.x = as16(tip.x + sign * (c - d)), .y = as16(tip.y + sign * (sn - e))},
                           {.x = as16(tip.x + sign * (c + d)), .y = as16(tip.y + sign * (sn + e))},
                           tip};
        gfx_polygon(dc, &head, p, 4, colour);
      };
      if (arrow_first) {
        arrowhead(first, 1);
        from = win::POINT{.x = as16(first.x + off.x), .y = as16(first.y + off.y)};
      }
      if (arrow_second) {
        arrowhead(second, -1);
        to = win::POINT{.x = as16(second.x - off.x), .y = as16(second.y - off.y)};
      }
    }
  }
  uint32_t c = line_colour(s, colour);
  set_rop(dc, s.ink_mode == GFX_INK_XOR ? win::R2_XORPEN : win::R2_COPYPEN);
  if (from.x == to.x || from.y == to.y) {
    straight_line(dc, from, to, w, h, c);
  } else if (w == 1) {
    win::HPEN pen = gfx_make_pen(dc, s, colour, GfxPenColour::style);
    if (call_log) note("MoveTo" + coords({from.x, from.y}) + " LineTo" + coords({to.x, to.y}));
    win::MoveTo(dc, from.x, from.y);
    win::LineTo(dc, to.x, to.y);
    drop_pen(dc, pen);
    // LineTo leaves out its last point.
    straight_line(dc, to, to, w, h, c);
  } else {
    thick_line(dc, from, to, w, h, c);
  }
  return 0;
}

void gfx_frame_rect(win::HDC dc, const win::RECT* rect) {
  if (!rect) return;
  win::HGDIOBJ old = win::SelectObject(dc, win::GetStockObject(win::NULL_BRUSH));
  rectangle(dc, *rect);
  if (old) win::SelectObject(dc, old);
}

void gfx_line_bounds(win::RECT* out, win::POINT first, win::POINT second, int16_t pen_width,
                     uint8_t arrows) {
  int32_t left = std::min(first.x, second.x), top = std::min(first.y, second.y);
  int32_t right = std::max(first.x, second.x), bottom = std::max(first.y, second.y);
  int32_t half = pen_width / 2, odd = pen_width % 2 != 0 ? 1 : 0;
  left -= half;
  top -= half;
  right += half + odd;
  bottom += half + odd;
  if (arrows & (GFX_ARROW_FIRST | GFX_ARROW_SECOND)) {
    int32_t grow = ((pen_width == 1 ? kArrowBoundsPen1 : pen_width + kArrowBoundsExtra) * 5) / 4;
    left -= grow;
    top -= grow;
    right += grow;
    bottom += grow;
  }
  *out =
      win::RECT{.left = as16(left), .top = as16(top), .right = as16(right), .bottom = as16(bottom)};
}

// --- Window origin ---------------------------------------------------------------------

void gfx_set_origin(win::HDC dc, win::POINT origin) {
  win::SetWindowOrgEx(dc, origin.x, origin.y, nullptr);
}

void gfx_get_origin(win::POINT* out, win::HDC dc) { win::GetWindowOrgEx(dc, out); }

void gfx_offset_origin(win::HDC dc, win::POINT by) {
  win::OffsetWindowOrgEx(dc, by.x, by.y, nullptr);
}

void gfx_set_call_log(std::vector<std::string>* log) { call_log = log; }
