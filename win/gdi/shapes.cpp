// Lines and shapes with the Windows coverage rules: a line leaves out its
// last point, a filled shape its right and bottom edges; a null pen makes a
// shape one pixel smaller; wide pens are centred on the outline with round
// ends; fills and outlines each go through the DC's ROP2.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "win/gdi/internal.h"

namespace win {
namespace gdi {

namespace {

constexpr double kPi = 3.14159265358979323846;

int floor_div2(int64_t v) { return static_cast<int>(v >= 0 ? v / 2 : -((-v + 1) / 2)); }
int ceil_div2(int64_t v) { return static_cast<int>(v >= 0 ? (v + 1) / 2 : -((-v) / 2)); }

// The pixels of row y whose centres lie in the ellipse inscribed in
// [l, r) x [t, b): [x0, x1), false when none. The test squares widths and
// heights of device coordinates: 128 bits hold it for any of them.
bool ellipse_row(int64_t l, int64_t t, int64_t r, int64_t b, int64_t y, int& x0, int& x1) {
  using Wide = __int128;
  int64_t w = r - l, h = b - t;
  if (w <= 0 || h <= 0) return false;
  int64_t dy = 2 * y + 1 - (t + b);
  if (dy < -h || dy > h) return false;
  // (2x + 1 - (l + r))^2 * h^2 <= w^2 * (h^2 - dy^2)
  int64_t rem = h * h - dy * dy;
  Wide hh = Wide{h} * h, room = Wide{w} * w * rem;
  double kk = std::sqrt(static_cast<double>(rem)) * static_cast<double>(w) / static_cast<double>(h);
  int64_t k = static_cast<int64_t>(kk);
  while (k > 0 && Wide{k} * k * hh > room) --k;
  while (Wide{k + 1} * (k + 1) * hh <= room) ++k;
  int64_t s = l + r - 1;
  x0 = ceil_div2(s - k);
  x1 = floor_div2(s + k) + 1;
  return x1 > x0;
}

// The rows of [t, b) that lie in the limit.
int first_row(const Coverage& c, int t) { return std::max(t, c.limit().top); }
int end_row(const Coverage& c, int b) { return std::min(b, c.limit().bottom); }

// Row y of an ellipse drawn as a shape: the pixels whose centres lie in it,
// but at least the middle pixel (two for an even width) of each row and
// the whole width on the middle row (two for an even height), so a flat or
// thin ellipse still reaches all four sides of its rectangle.
bool shape_ellipse_row(int64_t l, int64_t t, int64_t r, int64_t b, int64_t y, int& x0, int& x1) {
  if (r <= l || y < t || y >= b) return false;
  int64_t dy = 2 * y + 1 - (t + b);
  if (dy >= -1 && dy <= 1) {
    x0 = static_cast<int>(l);
    x1 = static_cast<int>(r);
  } else if (!ellipse_row(l, t, r, b, y, x0, x1)) {
    x0 = floor_div2(l + r - 1);
    x1 = ceil_div2(l + r - 1) + 1;
  }
  return true;
}

// An ellipse's coverage, each row the span the row function gives:
// ellipse_row (the pixel-centre rule alone) for regions, shape_ellipse_row
// for drawn shapes.
template <auto row>
Coverage ellipse_cov_of(int l, int t, int r, int b, const IRect& lim) {
  Coverage c(lim);
  for (int y = first_row(c, t); y < end_row(c, b); ++y) {
    int x0, x1;
    if (row(l, t, r, b, y, x0, x1)) c.add(y, x0, x1);
  }
  return c;
}
constexpr auto region_ellipse_cov = ellipse_cov_of<ellipse_row>;
constexpr auto ellipse_cov = ellipse_cov_of<shape_ellipse_row>;

using Spans = std::vector<std::pair<int, int>>;

// Pixels of both span lists (each sorted and disjoint), into out.
void intersect_spans(const Spans& a, const Spans& b, Spans& out) {
  out.clear();
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    int lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].second, b[j].second);
    if (lo < hi) out.emplace_back(lo, hi);
    (a[i].second < b[j].second ? i : j)++;
  }
}

// The pixels of a shape with a 4-neighbour outside it: its 1-pixel outline.
// For shapes whose rows and columns are each one run (ellipses, rounded
// rectangles) it is one 8-connected curve that holds the first and last
// pixel of every row and column, however steep or flat the curve.
Coverage boundary(const Coverage& c) {
  // The spans in one list, rows in order, and where each row starts.
  struct Row {
    int y;
    size_t from, to;
  };
  Spans spans;
  std::vector<Row> rows;
  c.each([&](int y, int a, int b) {
    if (rows.empty() || rows.back().y != y) rows.push_back({y, spans.size(), spans.size()});
    spans.emplace_back(a, b);
    rows.back().to = spans.size();
  });
  Coverage out(c.limit());
  Spans here, up, down, shrunk, part, inner;
  auto take = [&](size_t i, Spans& into) {
    into.assign(spans.begin() + static_cast<ptrdiff_t>(rows[i].from),
                spans.begin() + static_cast<ptrdiff_t>(rows[i].to));
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    int y = rows[i].y;
    take(i, here);
    up.clear();
    down.clear();
    if (i > 0 && rows[i - 1].y == y - 1) take(i - 1, up);
    if (i + 1 < rows.size() && rows[i + 1].y == y + 1) take(i + 1, down);
    shrunk.clear();
    for (auto [a, b] : here)
      if (b - a > 2) shrunk.emplace_back(a + 1, b - 1);
    intersect_spans(shrunk, up, part);
    intersect_spans(part, down, inner);
    size_t k = 0;
    for (auto [a, b] : here) {
      int x = a;
      for (; k < inner.size() && inner[k].first < b; ++k) {
        if (inner[k].first > x) out.add(y, x, inner[k].first);
        x = inner[k].second;
      }
      if (x < b) out.add(y, x, b);
    }
  }
  return out;
}

// Row y of a rounded rectangle in [l, r) x [t, b) whose corners are the
// quarters of a cw x ch ellipse (none below 2): [x0, x1), false when none.
bool round_rect_row(int l, int t, int r, int b, int cw, int ch, int y, int& x0, int& x1) {
  if (r <= l || b <= t || y < t || y >= b) return false;
  cw = std::clamp(cw, 0, r - l);
  ch = std::clamp(ch, 0, b - t);
  x0 = l;
  x1 = r;
  if (cw < 2 || ch < 2) return true;
  int top_rows = ch / 2, bottom_rows = ch - ch / 2;
  int ey = -1;
  if (y < t + top_rows)
    ey = y - t;
  else if (y >= b - bottom_rows)
    ey = ch - (b - y);
  if (ey >= 0) {
    int a0, a1;
    if (!shape_ellipse_row(0, 0, cw, ch, ey, a0, a1)) return false;
    x0 = l + a0;
    x1 = r - (cw - a1);
  }
  return true;
}

// A closed shape of one span a row: an ellipse, or a rounded rectangle
// whose corner ellipse grows with a pen's outline (grow).
struct Oval {
  bool rounded = false;
  int cw = 0, ch = 0;
  bool row(int l, int t, int r, int b, int grow, int y, int& x0, int& x1) const {
    return rounded ? round_rect_row(l, t, r, b, cw + grow, ch + grow, y, x0, x1)
                   : shape_ellipse_row(l, t, r, b, y, x0, x1);
  }
  Coverage cover(int l, int t, int r, int b, int grow, const IRect& lim) const {
    Coverage c(lim);
    for (int y = first_row(c, t); y < end_row(c, b); ++y) {
      int x0, x1;
      if (row(l, t, r, b, grow, y, x0, x1)) c.add(y, x0, x1);
    }
    return c;
  }
};

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

// The Bresenham walk from (x0, y0) to (x1, y1), the last point only when
// asked. f(x, y, k) gets the points k that can lie in lim; the walk starts at
// the first of them with the state it would have reached, so a long line
// costs only its visible part. Answers the number of points of the whole walk.
template <class F>
int64_t walk_line(int x0, int y0, int x1, int y1, bool last, const IRect& lim, F f) {
  int64_t dx = std::llabs(int64_t{x1} - x0), dy = std::llabs(int64_t{y1} - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t n = std::max(dx, dy), count = n + (last ? 1 : 0);
  if (count == 0) return 0;
  int64_t k0 = 0, k1 = count - 1;
  // The major coordinate moves one a step; the minor keeps within a pixel
  // of the exact line.
  auto keep = [&](int64_t p, int s, int64_t d, int lo, int hi, bool major) {
    int64_t a = s > 0 ? lo - p : p - (hi - 1), b = s > 0 ? (hi - 1) - p : p - lo;
    if (!major) {
      if (d == 0) {
        if (p < lo || p >= hi) k1 = -1;
        return;
      }
      a = floor_div((a - 1) * n, d);
      b = ceil_div((b + 1) * n, d);
    }
    k0 = std::max(k0, a);
    k1 = std::min(k1, b);
  };
  bool x_major = dx > dy;
  keep(x0, sx, dx, lim.left, lim.right, x_major);
  keep(y0, sy, dy, lim.top, lim.bottom, !x_major);
  if (k0 > k1) return count;
  // The state after k0 steps: m minor steps so far and the error term.
  int64_t x, y, err;
  if (x_major) {
    int64_t e = k0 * dy - dx / 2, m = e <= 0 ? 0 : ceil_div(e, dx);
    x = x0 + sx * k0;
    y = y0 + sy * m;
    err = m * dx - e;
  } else {
    int64_t e = k0 * dx - dy / 2, m = e <= 0 ? 0 : ceil_div(e, dy);
    y = y0 + sy * k0;
    x = x0 + sx * m;
    err = e - m * dy;
  }
  for (int64_t k = k0; k <= k1; ++k) {
    f(static_cast<int>(x), static_cast<int>(y), k);
    if (k == n) break;
    int64_t e2 = err;
    if (e2 > -dx) {
      err -= dy;
      x += sx;
    }
    if (e2 < dy) {
      err += dx;
      y += sy;
    }
  }
  return count;
}

// The pen ready for drawing: its width in device pixels and style.
struct PenUse {
  bool none = true;
  int width = 1;
  int style = PS_SOLID;
  COLORREF color = 0;
};

PenUse pen_of(const Dc* dc) {
  PenUse p;
  Object* o = obj(dc->a.pen, Kind::pen);
  if (!o || o->pen.style == PS_NULL) return p;
  p.none = false;
  p.style = o->pen.style;
  p.color = o->pen.color;
  // Width 0 is one pixel at any scale; others follow the mapping, up to a
  // width far beyond any surface.
  p.width = o->pen.width == 0 ? 1 : std::clamp(scale_x(dc->a, o->pen.width), 1, 1 << 16);
  if (p.width > 1 && p.style != PS_INSIDEFRAME) p.style = PS_SOLID;  // wide pens are solid
  return p;
}

// The on and off parts of a styled line (1 pixel wide).
struct Strokes {
  explicit Strokes(const IRect& lim) : on(lim), off(lim) {}
  Coverage on, off;
  int64_t phase = 0;
};

bool style_on(int style, int64_t step) {
  // The dash patterns of the display driver, in pixels.
  static constexpr int kDash[] = {18, 6};
  static constexpr int kDot[] = {3, 3};
  static constexpr int kDashDot[] = {9, 6, 3, 6};
  static constexpr int kDashDotDot[] = {9, 3, 3, 3, 3, 3};
  const int* pat;
  int n;
  switch (style) {
    case PS_DASH:
      pat = kDash, n = 2;
      break;
    case PS_DOT:
      pat = kDot, n = 2;
      break;
    case PS_DASHDOT:
      pat = kDashDot, n = 4;
      break;
    case PS_DASHDOTDOT:
      pat = kDashDotDot, n = 6;
      break;
    default:
      return true;
  }
  int total = 0;
  for (int i = 0; i < n; ++i) total += pat[i];
  int part = static_cast<int>(step % total);
  for (int i = 0; i < n; ++i) {
    if (part < pat[i]) return (i & 1) == 0;
    part -= pat[i];
  }
  return true;
}

// A wide pen drawn from a to b: the disks of the pen's width at both ends
// and every point between, as the one convex shape they make, so each row
// is one span found once.
void capsule(Coverage& c, int ax, int ay, int bx, int by, int w) {
  int lo = w / 2;
  // Disk centres in continuous coordinates (pixel x covers [x, x + 1)).
  double cax = ax - lo + w / 2.0, cay = ay - lo + w / 2.0;
  double dx = bx - ax, dy = by - ay, r = w / 2.0;
  double len = std::sqrt(dx * dx + dy * dy), reach = r * len + 1e-9, len2 = dx * dx + dy * dy;
  int top = std::min(ay, by) - lo, bottom = std::max(ay, by) - lo + w;
  for (int y = first_row(c, top); y < end_row(c, bottom); ++y) {
    int64_t x0 = INT32_MAX, x1 = INT32_MIN;
    auto take = [&](int64_t a, int64_t b) {
      x0 = std::min(x0, a);
      x1 = std::max(x1, b);
    };
    int a0, a1;
    if (ellipse_row(ax - lo, ay - lo, ax - lo + w, ay - lo + w, y, a0, a1)) take(a0, a1);
    if (ellipse_row(bx - lo, by - lo, bx - lo + w, by - lo + w, y, a0, a1)) take(a0, a1);
    if (len > 0) {
      // Centres u from the first disk's centre along the row: within r of
      // the line, and between the perpendiculars at both ends.
      double v = y + 0.5 - cay, ulo = -1e300, uhi = 1e300;
      auto bound = [&](double coef, double lo_v, double hi_v) {
        if (coef == 0) {
          if (lo_v > 1e-9 || hi_v < -1e-9) ulo = 1, uhi = 0;
          return;
        }
        double p = lo_v / coef, q = hi_v / coef;
        if (coef < 0) std::swap(p, q);
        ulo = std::max(ulo, p);
        uhi = std::min(uhi, q);
      };
      bound(dy, dx * v - reach, dx * v + reach);        // |dx * v - dy * u| <= r * len
      bound(dx, -dy * v - 1e-9, len2 - dy * v + 1e-9);  // 0 <= dx * u + dy * v <= len^2
      if (ulo <= uhi) {
        double l = std::ceil(cax + ulo - 0.5), h = std::floor(cax + uhi - 0.5);
        if (l <= h) take(static_cast<int64_t>(l), static_cast<int64_t>(h) + 1);
      }
    }
    if (x0 < x1)
      c.add(y, static_cast<int>(std::max<int64_t>(x0, INT32_MIN)),
            static_cast<int>(std::min<int64_t>(x1, INT32_MAX)));
  }
}

void stroke_line(Strokes& s, const PenUse& pen, int x0, int y0, int x1, int y1, bool last) {
  if (pen.width > 1) {
    capsule(s.on, x0, y0, x1, y1, pen.width);
    return;
  }
  int64_t start = s.phase;
  s.phase += walk_line(x0, y0, x1, y1, last, s.on.limit(), [&](int x, int y, int64_t k) {
    (style_on(pen.style, start + k) ? s.on : s.off).add(y, x, x + 1);
  });
}

struct Shape {
  Dc* dc = nullptr;
  Target t;
  IRect lim;  // the clip's bounds: nothing beyond them is rasterised
  PenUse pen;
  bool ok = false;
};

Shape begin(HDC hdc) {
  Shape s;
  s.dc = dc_of(hdc);
  if (!dc_target(s.dc, s.t)) return s;
  s.lim = target_bounds(s.t);
  s.pen = pen_of(s.dc);
  s.ok = true;
  return s;
}

// Runs a drawing call; running out of memory fails it as Windows does.
template <class F>
BOOL guarded(F f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

void point(const Shape& s, int& x, int& y) {
  lp_to_dp(s.dc->a, x, y);
  x += s.t.ox;
  y += s.t.oy;
}

void paint_strokes(const Shape& s, const Strokes& st) {
  const DcAttrs& a = s.dc->a;
  paint_coverage(s.t, st.on, solid_ink(s.t, s.pen.color), a.rop2);
  if (a.bk_mode == OPAQUE && !st.off.empty())
    paint_coverage(s.t, st.off, solid_ink(s.t, a.bk), a.rop2);
}

void paint_fill(const Shape& s, const Coverage& c) {
  Ink ink = brush_ink(s.t, s.dc->a.brush);
  paint_coverage(s.t, c, ink, s.dc->a.rop2);
}

// The bounding rectangle of a shape on the surface, normalised.
IRect shape_rect(const Shape& s, int l, int t, int r, int b) {
  IRect d = lp_rect_to_dp(s.dc->a, l, t, r, b);
  return user::offset(d, s.t.ox, s.t.oy);
}

// PS_INSIDEFRAME keeps a wide pen inside the bounding rectangle.
IRect inside_frame(const PenUse& pen, IRect r) {
  if (pen.style != PS_INSIDEFRAME || pen.width <= 1) return r;
  int lo = pen.width / 2, hi = pen.width - 1 - lo;
  return {r.left + lo, r.top + lo, r.right - hi, r.bottom - hi};
}

// The rows of an oval's 1-pixel outline over the limit, as boundary()
// gives them of the oval covered a pixel beyond the limit (so the limit's
// edge is no outline), found from each row and its neighbours: line(y, a,
// b) gets the outline's spans, inside(y, a, b) the rest of the row, all
// cut to the limit, row by row.
template <class Line, class Inside>
void oval_rows(const Oval& oval, const IRect& r, const IRect& lim, Line line, Inside inside) {
  IRect wide{lim.left - 1, lim.top - 1, lim.right + 1, lim.bottom + 1};
  int top = std::max(r.top, wide.top), bottom = std::min(r.bottom, wide.bottom);
  auto span = [&](int y) {
    int x0 = 0, x1 = 0;
    if (y < top || y >= bottom || !oval.row(r.left, r.top, r.right, r.bottom, 0, y, x0, x1))
      return std::pair<int, int>{0, 0};
    return std::pair<int, int>{std::max(x0, wide.left), std::min(x1, wide.right)};
  };
  auto cut = [&](auto& f, int y, int a, int b) {
    a = std::max(a, lim.left);
    b = std::min(b, lim.right);
    if (a < b) f(y, a, b);
  };
  int y0 = std::max(top, lim.top), y1 = std::min(bottom, lim.bottom);
  if (y0 >= y1) return;
  std::pair<int, int> up = span(y0 - 1), here = span(y0);
  for (int y = y0; y < y1; ++y) {
    std::pair<int, int> down = span(y + 1);
    auto [a, b] = here;
    if (a < b) {
      // The pixels whose four neighbours all lie in the oval.
      int ia = std::max({a + 1, up.first, down.first}),
          ib = std::min({b - 1, up.second, down.second});
      if (up.first >= up.second || down.first >= down.second) ia = ib = 0;
      if (ia < ib) {
        cut(line, y, a, ia);
        cut(inside, y, ia, ib);
        cut(line, y, ib, b);
      } else {
        cut(line, y, a, b);
      }
    }
    up = here;
    here = down;
  }
}

// Outline ring of an oval over the limit: the shape's own 1-pixel outline
// for a thin pen; for a wide one the band between the shape grown and
// shrunk about the curve, the pen centred on it, with the grown shape's
// outline so no step of the curve breaks it. Shapes are covered a pixel
// beyond the limit, so its edge is no outline. The fill, when given, is cut
// to what the outline encloses.
Coverage ring(const PenUse& pen, IRect r, const IRect& lim, const Oval& oval,
              Coverage* fill = nullptr) {
  if (pen.width == 1 && !fill) {
    Coverage out(lim);
    oval_rows(
        oval, r, lim, [&](int y, int a, int b) { out.add(y, a, b); }, [](int, int, int) {});
    return out;
  }
  IRect wide{lim.left - 1, lim.top - 1, lim.right + 1, lim.bottom + 1};
  int lo = pen.width / 2, hi = pen.width - 1 - lo;
  Coverage outer =
      oval.cover(r.left - lo, r.top - lo, r.right + hi, r.bottom + hi, pen.width - 1, wide);
  Coverage line = boundary(outer);
  if (fill) {
    Coverage outside = *fill;
    outside.subtract(outer);
    fill->subtract(outside);
    fill->subtract(line);
  }
  if (pen.width > 1) {
    Coverage inner = oval.cover(r.left + hi + 1, r.top + hi + 1, r.right - lo - 1,
                                r.bottom - lo - 1, -(pen.width + 1), wide);
    outer.subtract(inner);
    line.add(outer);
    if (fill) fill->subtract(outer);
  }
  Coverage out(lim);
  line.each([&](int y, int a, int b) { out.add(y, a, b); });
  return out;
}

// An ellipse or rounded rectangle in rc: the brush inside the outline, then
// the outline in the pen, no pixel painted twice. Without a pen the shape is
// a pixel smaller on the right and the bottom; a thin pen's outline and the
// fill inside it come row by row, with no coverage made.
void draw_oval(const Shape& s, const IRect& rc, const Oval& oval) {
  const DcAttrs& a = s.dc->a;
  Ink brush = brush_ink(s.t, a.brush);
  uint8_t code = rop2_as_rop3(a.rop2);
  if (s.pen.none) {
    if (brush.none) return;
    InkOp op = ink_op(s.t.s, brush, code);
    int r = rc.right - 1, b = rc.bottom - 1;
    for (int y = std::max(rc.top, s.lim.top); y < std::min(b, s.lim.bottom); ++y) {
      int x0, x1;
      if (oval.row(rc.left, rc.top, r, b, 0, y, x0, x1))
        paint_span(s.t, op, y, std::max(x0, s.lim.left), std::min(x1, s.lim.right));
    }
    return;
  }
  if (s.pen.width == 1) {
    // Fill and outline are apart, so painting them a row at a time gives
    // the pixels of painting all the fill first.
    Ink pen = solid_ink(s.t, s.pen.color);
    InkOp line = ink_op(s.t.s, pen, code), inside = ink_op(s.t.s, brush, code);
    oval_rows(
        oval, rc, s.lim, [&](int y, int x0, int x1) { paint_span(s.t, line, y, x0, x1); },
        [&](int y, int x0, int x1) {
          if (!brush.none) paint_span(s.t, inside, y, x0, x1);
        });
    return;
  }
  Coverage fill =
      brush.none ? Coverage(s.lim) : oval.cover(rc.left, rc.top, rc.right, rc.bottom, 0, s.lim);
  Strokes st(s.lim);
  st.on = ring(s.pen, rc, s.lim, oval, brush.none ? nullptr : &fill);
  paint_coverage(s.t, fill, brush, a.rop2);
  paint_strokes(s, st);
}

// A rectangle's solid outline as ring() makes it of a box: the pen's band
// centred on the outline, the rectangle grown by the pen's half widths less
// that shrunk again by the pen's width, painted as up to four rectangles.
void paint_band(const Shape& s, const IRect& rc) {
  int lo = s.pen.width / 2, hi = s.pen.width - 1 - lo;
  IRect outer{rc.left - lo, rc.top - lo, rc.right + hi, rc.bottom + hi};
  IRect hole = user::intersect(
      outer, {rc.left + hi + 1, rc.top + hi + 1, rc.right - lo - 1, rc.bottom - lo - 1});
  Ink ink = solid_ink(s.t, s.pen.color);
  int rop2 = s.dc->a.rop2;
  if (hole.empty()) {
    paint_rect(s.t, outer, ink, rop2);
    return;
  }
  paint_rect(s.t, {outer.left, outer.top, outer.right, hole.top}, ink, rop2);
  paint_rect(s.t, {outer.left, hole.bottom, outer.right, outer.bottom}, ink, rop2);
  paint_rect(s.t, {outer.left, hole.top, hole.left, hole.bottom}, ink, rop2);
  paint_rect(s.t, {hole.right, hole.top, outer.right, hole.bottom}, ink, rop2);
}

// Angles are measured counter-clockwise on the screen (y grows downwards).
double angle_of(double dx, double dy) {
  double a = std::atan2(-dy, dx);
  return a < 0 ? a + 2 * kPi : a;
}

// The centre of the ellipse in [l, r) x [t, b) in pixel coordinates (pixel x
// at x): the one centre of a curve's sector, its end points and its radii.
struct Centre {
  double x = 0, y = 0;
};
Centre centre_of(const IRect& r) {
  return {(r.left + r.right - 1) / 2.0, (r.top + r.bottom - 1) / 2.0};
}

struct Sector {
  double start = 0, span = 2 * kPi;
  Centre c;
  bool in(int x, int y) const {
    double a = angle_of(x - c.x, y - c.y);
    double d = a - start;
    if (d < 0) d += 2 * kPi;
    return d <= span;
  }
};

Sector make_sector(const IRect& r, int x1, int y1, int x2, int y2) {
  Sector s;
  s.c = centre_of(r);
  s.start = angle_of(x1 - s.c.x, y1 - s.c.y);
  double end = angle_of(x2 - s.c.x, y2 - s.c.y);
  s.span = end - s.start;
  if (s.span <= 0) s.span += 2 * kPi;
  return s;
}

// The point of the ellipse's outline in the direction of angle from its
// centre, exact and as the pixel it rounds to.
void exact_point(const IRect& r, double angle, double& x, double& y) {
  double a = (r.width() - 1) / 2.0, b = (r.height() - 1) / 2.0;
  Centre c = centre_of(r);
  double co = std::cos(angle), si = -std::sin(angle);
  double k = 1.0 / std::sqrt((co * co) / std::max(a * a, 1e-9) + (si * si) / std::max(b * b, 1e-9));
  x = c.x + k * co;
  y = c.y + k * si;
}
void ellipse_point(const IRect& r, double angle, int& x, int& y) {
  double ex, ey;
  exact_point(r, angle, ex, ey);
  x = static_cast<int>(std::lround(ex));
  y = static_cast<int>(std::lround(ey));
}

Coverage clip_to(const Coverage& c, const Sector& sec) {
  Coverage out(c.limit());
  c.each([&](int y, int a, int b) {
    int run = -1;
    for (int x = a; x < b; ++x) {
      bool in = sec.in(x, y);
      if (in && run < 0) run = x;
      if (!in && run >= 0) {
        out.add(y, run, x);
        run = -1;
      }
    }
    if (run >= 0) out.add(y, run, b);
  });
  return out;
}

Coverage half_plane(const Coverage& c, int ax, int ay, int bx, int by, int mx, int my) {
  // Keeps the side of the line a-b that holds m.
  auto side = [&](double x, double y) {
    return (double{1} * bx - ax) * (y - ay) - (double{1} * by - ay) * (x - ax);
  };
  double ref = side(mx, my);
  Coverage out(c.limit());
  c.each([&](int y, int a, int b) {
    int run = -1;
    for (int x = a; x < b; ++x) {
      double v = side(x, y);
      bool in = ref >= 0 ? v >= 0 : v <= 0;
      if (in && run < 0) run = x;
      if (!in && run >= 0) {
        out.add(y, run, x);
        run = -1;
      }
    }
    if (run >= 0) out.add(y, run, b);
  });
  return out;
}

enum class Curve { arc, pie, chord };

// The rows of a coverage as sorted, disjoint spans, from row top on.
struct Rows {
  int top = 0;
  std::vector<Spans> rows;
  const Spans* at(int y) const {
    int64_t i = int64_t{y} - top;
    return i >= 0 && i < static_cast<int64_t>(rows.size()) ? &rows[static_cast<size_t>(i)]
                                                           : nullptr;
  }
};
Rows rows_of(const Coverage& c, int top, int bottom) {
  Rows r;
  r.top = top;
  r.rows.resize(static_cast<size_t>(std::max(bottom - top, 0)));
  c.each([&](int y, int a, int b) {
    if (y >= top && y < bottom) r.rows[static_cast<size_t>(y - top)].emplace_back(a, b);
  });
  return r;
}

// Whether [a, b) lies wholly in the spans.
bool spans_hold(const Spans* spans, int a, int b) {
  if (!spans) return false;
  auto it = std::upper_bound(spans->begin(), spans->end(), std::pair<int, int>{a, INT32_MAX});
  if (it == spans->begin()) return false;
  --it;
  return it->first <= a && it->second >= b;
}

// What a closed outline encloses of a fill: the fill's pixels (without the
// outline's) that no 4-connected path of them joins to the outside. Outside
// lie the pixels that are neither fill nor outline, and, where the limit
// cuts the shape, its edge pixels that in(x, y) leaves out. The shape's own
// cut (a sector, a chord) thus follows the outline as drawn, so the fill
// keeps inside its lines and reaches them everywhere.
template <class In>
Coverage enclosed(Coverage fill, const Strokes& st, In in) {
  const IRect lim = fill.limit();
  fill.subtract(st.on);
  fill.subtract(st.off);
  int top = INT32_MAX, bottom = INT32_MIN;
  fill.each([&](int y, int, int) {
    top = std::min(top, y);
    bottom = std::max(bottom, y + 1);
  });
  Coverage out(lim);
  if (top >= bottom) return out;
  // The rows of the fill, and of all it and the outline cover, a row beyond.
  Rows runs = rows_of(fill, top, bottom);
  Coverage solid = fill;
  solid.add(st.on);
  solid.add(st.off);
  Rows held = rows_of(solid, top - 1, bottom + 1);
  // Each run of the fill: reached from outside or not, by row.
  std::vector<size_t> first(runs.rows.size() + 1, 0);
  for (size_t i = 0; i < runs.rows.size(); ++i) first[i + 1] = first[i] + runs.rows[i].size();
  std::vector<uint8_t> outside(first.back(), 0);
  std::vector<std::pair<int, size_t>> stack;  // row, run
  auto edge_out = [&](int y, int a, int b) {
    for (int x = a; x < b; ++x)
      if (!in(x, y)) return true;
    return false;
  };
  for (int y = top; y < bottom; ++y) {
    const Spans& row = runs.rows[static_cast<size_t>(y - top)];
    for (size_t k = 0; k < row.size(); ++k) {
      auto [a, b] = row[k];
      bool seed = false;
      // Beside the run: the pixel ends it; beyond the limit the cut decides.
      seed = seed || (a - 1 < lim.left ? edge_out(y, a, a + 1) : !spans_hold(held.at(y), a - 1, a));
      seed = seed || (b >= lim.right ? edge_out(y, b - 1, b) : !spans_hold(held.at(y), b, b + 1));
      for (int d : {-1, 1}) {
        if (seed) break;
        int ny = y + d;
        seed =
            ny < lim.top || ny >= lim.bottom ? edge_out(y, a, b) : !spans_hold(held.at(ny), a, b);
      }
      if (seed) {
        outside[first[static_cast<size_t>(y - top)] + k] = 1;
        stack.emplace_back(y, k);
      }
    }
  }
  // Runs of neighbouring rows that overlap are joined.
  while (!stack.empty()) {
    auto [y, k] = stack.back();
    stack.pop_back();
    auto [a, b] = runs.rows[static_cast<size_t>(y - top)][k];
    for (int ny : {y - 1, y + 1}) {
      if (ny < top || ny >= bottom) continue;
      const Spans& row = runs.rows[static_cast<size_t>(ny - top)];
      auto it = std::upper_bound(row.begin(), row.end(), a,
                                 [](int x, const std::pair<int, int>& r) { return x < r.second; });
      for (; it != row.end() && it->first < b; ++it) {
        size_t j = static_cast<size_t>(it - row.begin());
        uint8_t& o = outside[first[static_cast<size_t>(ny - top)] + j];
        if (o) continue;
        o = 1;
        stack.emplace_back(ny, j);
      }
    }
  }
  for (int y = top; y < bottom; ++y) {
    const Spans& row = runs.rows[static_cast<size_t>(y - top)];
    for (size_t k = 0; k < row.size(); ++k)
      if (!outside[first[static_cast<size_t>(y - top)] + k])
        out.add(y, row[k].first, row[k].second);
  }
  return out;
}

// Where a line meets one end of the arc: (x, y), the point the end's angle
// gives, when it is the arc's end pixel or touches it; else that pixel.
// The end pixel is the one of the arc's pixels within two of (x, y) whose
// angle lies nearest that end inside the sector; none is near when the arc
// is cut away there, and (x, y) stays.
void arc_end(const Coverage& arc, const Sector& sec, bool last, int& x, int& y) {
  double best = 0;
  int bx = 0, by = 0;
  bool found = false;
  arc.each([&](int row, int a, int b) {
    if (row < y - 2 || row > y + 2) return;
    for (int px = std::max(a, x - 2); px < std::min(b, x + 3); ++px) {
      double d = angle_of(px - sec.c.x, row - sec.c.y) - sec.start;
      if (d < 0) d += 2 * kPi;
      if (d > sec.span) continue;
      if (last) d = -d;
      if (!found || d < best) {
        best = d;
        bx = px;
        by = row;
        found = true;
      }
    }
  });
  if (found && (std::abs(bx - x) > 1 || std::abs(by - y) > 1)) {
    x = bx;
    y = by;
  }
}

// Points of a metafile record, after the values already in n.
bool meta_points(Dc& dc, MetaOp op, const POINT* points, int count, std::vector<int32_t> n = {}) {
  try {
    for (int i = 0; i < count; ++i) n.insert(n.end(), {points[i].x, points[i].y});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return meta_add(dc, op, std::move(n));
}

BOOL curve(HDC hdc, Curve kind, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  if (Dc* m = meta_dc(hdc)) {
    MetaOp op = kind == Curve::arc ? MetaOp::arc : kind == Curve::pie ? MetaOp::pie : MetaOp::chord;
    return meta_add(*m, op, {l, t, r, b, x1, y1, x2, y2});
  }
  Shape s = begin(hdc);
  if (!s.ok) return s.dc ? TRUE : FALSE;
  IRect rc = inside_frame(s.pen, shape_rect(s, l, t, r, b));
  point(s, x1, y1);
  point(s, x2, y2);
  Sector sec = make_sector(rc, x1, y1, x2, y2);
  int ax, ay, bx, by;
  ellipse_point(rc, sec.start, ax, ay);
  ellipse_point(rc, sec.start + sec.span, bx, by);
  int mx, my;
  ellipse_point(rc, sec.start + sec.span / 2, mx, my);
  // Arcs have no fill; a null brush paints none.
  Ink brush = kind == Curve::arc ? Ink{} : brush_ink(s.t, s.dc->a.brush);
  int rop2 = s.dc->a.rop2;
  if (s.pen.none) {
    if (!brush.none) {
      Coverage fill = ellipse_cov(rc.left, rc.top, rc.right - 1, rc.bottom - 1, s.lim);
      fill = kind == Curve::chord ? half_plane(fill, ax, ay, bx, by, mx, my) : clip_to(fill, sec);
      paint_coverage(s.t, fill, brush, rop2);
    }
    target_changed(s.t);
    return TRUE;
  }
  Strokes st(s.lim);
  // The arc is the same for all three; the lines start where they meet its
  // end pixels (a wide pen's lines, centred on the curve, reach it).
  st.on = clip_to(ring(s.pen, rc, s.lim, Oval{}), sec);
  if (s.pen.width == 1 && kind != Curve::arc) {
    arc_end(st.on, sec, false, ax, ay);
    arc_end(st.on, sec, true, bx, by);
  }
  auto fill = [&] { return ellipse_cov(rc.left, rc.top, rc.right, rc.bottom, s.lim); };
  if (kind == Curve::pie) {
    // The radii meet at the pixel of the sector's centre.
    int cx = static_cast<int>(std::floor(sec.c.x)), cy = static_cast<int>(std::floor(sec.c.y));
    stroke_line(st, s.pen, ax, ay, cx, cy, true);
    stroke_line(st, s.pen, cx, cy, bx, by, true);
    if (!brush.none)
      paint_coverage(s.t, enclosed(fill(), st, [&](int x, int y) { return sec.in(x, y); }), brush,
                     rop2);
  } else if (kind == Curve::chord) {
    stroke_line(st, s.pen, ax, ay, bx, by, true);
    // Beyond the limit, the side of the chord between the exact end points.
    double px, py, qx, qy, ox, oy;
    exact_point(rc, sec.start, px, py);
    exact_point(rc, sec.start + sec.span, qx, qy);
    exact_point(rc, sec.start + sec.span / 2, ox, oy);
    auto side = [&](double x, double y) { return (qx - px) * (y - py) - (qy - py) * (x - px); };
    double ref = side(ox, oy);
    auto in = [&](int x, int y) {
      double v = side(x, y);
      return ref >= 0 ? v >= 0 : v <= 0;
    };
    if (!brush.none) paint_coverage(s.t, enclosed(fill(), st, in), brush, rop2);
  }
  paint_strokes(s, st);
  target_changed(s.t);
  return TRUE;
}

// Polygon interiors: pixel centres inside by the fill mode.
Coverage polygon_cov(const std::vector<std::vector<std::pair<int, int>>>& polys, int mode,
                     const IRect& lim) {
  Coverage c(lim);
  int ymin = INT32_MAX, ymax = INT32_MIN;
  for (const auto& p : polys)
    for (auto [x, y] : p) {
      ymin = std::min(ymin, y);
      ymax = std::max(ymax, y);
    }
  if (ymin > ymax) return c;
  // Crossings beyond the limit are cut to just outside it.
  double xlo = lim.left - 1.0, xhi = lim.right + 1.0;
  std::vector<std::pair<double, int>> xs;
  for (int y = first_row(c, ymin); y < end_row(c, ymax); ++y) {
    double yc = y + 0.5;
    xs.clear();
    for (const auto& p : polys) {
      size_t n = p.size();
      for (size_t i = 0; i < n; ++i) {
        auto [ax, ay] = p[i];
        auto [bx, by] = p[(i + 1) % n];
        if (ay == by) continue;
        int dir = by > ay ? 1 : -1;
        if (yc < std::min(ay, by) || yc >= std::max(ay, by)) continue;
        double x = ax + (yc - ay) * (double{1} * bx - ax) / (double{1} * by - ay);
        xs.emplace_back(x, dir);
      }
    }
    std::sort(xs.begin(), xs.end());
    int wind = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      wind += xs[i].second;
      bool inside = mode == WINDING ? wind != 0 : (i % 2) == 0;
      if (!inside) continue;
      // Pixels whose centre x + 0.5 lies in [xa, xb).
      double xa = std::clamp(xs[i].first, xlo, xhi), xb = std::clamp(xs[i + 1].first, xlo, xhi);
      c.add(y, static_cast<int>(std::ceil(xa - 0.5)), static_cast<int>(std::ceil(xb - 0.5)));
    }
  }
  return c;
}

BOOL polygons(HDC hdc, const POINT* points, const int* counts, int n) {
  Shape s = begin(hdc);
  if (!s.ok) return s.dc ? TRUE : FALSE;
  std::vector<std::vector<std::pair<int, int>>> polys;
  const POINT* p = points;
  for (int k = 0; k < n; ++k) {
    std::vector<std::pair<int, int>> poly;
    for (int i = 0; i < counts[k]; ++i) {
      int x = p[i].x, y = p[i].y;
      point(s, x, y);
      poly.emplace_back(x, y);
    }
    p += counts[k];
    polys.push_back(std::move(poly));
  }
  paint_fill(s, polygon_cov(polys, s.dc->a.fill_mode, s.lim));
  if (!s.pen.none) {
    Strokes st(s.lim);
    for (const auto& poly : polys)
      for (size_t i = 0; i < poly.size(); ++i) {
        auto [ax, ay] = poly[i];
        auto [bx, by] = poly[(i + 1) % poly.size()];
        stroke_line(st, s.pen, ax, ay, bx, by, false);
      }
    paint_strokes(s, st);
  }
  target_changed(s.t);
  return TRUE;
}

}  // namespace

}  // namespace gdi

using namespace gdi;

DWORD MoveTo(HDC hdc, int x, int y) {
  POINT old;
  if (!MoveToEx(hdc, x, y, &old)) return 0;
  return MAKELONG(static_cast<WORD>(old.x), static_cast<WORD>(old.y));
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
  Dc* dc = dc_of(hdc);
  if (!dc || !meta_note(hdc, MetaOp::move_to, {x, y})) return FALSE;
  if (old) *old = POINT{user::clamp16(dc->a.cur_x), user::clamp16(dc->a.cur_y)};
  dc->a.cur_x = x;
  dc->a.cur_y = y;
  return TRUE;
}

DWORD GetCurrentPosition(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? MAKELONG(static_cast<WORD>(dc->a.cur_x), static_cast<WORD>(dc->a.cur_y)) : 0;
}

BOOL LineTo(HDC hdc, int x, int y) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  POINT pts[2] = {{user::clamp16(dc->a.cur_x), user::clamp16(dc->a.cur_y)},
                  {user::clamp16(x), user::clamp16(y)}};
  if (dc->kind == Dc::Kind::metafile) {
    if (!meta_add(*dc, MetaOp::line_to, {x, y})) return FALSE;
  } else {
    Polyline(hdc, pts, 2);
  }
  dc->a.cur_x = x;
  dc->a.cur_y = y;
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  if (Dc* m = meta_dc(hdc))
    return count >= 0 && (points || count == 0) && meta_points(*m, MetaOp::polyline, points, count);
  Shape s = begin(hdc);
  if (!s.dc || (count > 0 && !points) || count < 0) return FALSE;
  if (!s.ok || s.pen.none || count < 2) return TRUE;
  return guarded([&] {
    Strokes st(s.lim);
    int px = points[0].x, py = points[0].y;
    point(s, px, py);
    for (int i = 1; i < count; ++i) {
      int x = points[i].x, y = points[i].y;
      point(s, x, y);
      stroke_line(st, s.pen, px, py, x, y, false);
      px = x;
      py = y;
    }
    paint_strokes(s, st);
    target_changed(s.t);
    return TRUE;
  });
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  if (Dc* m = meta_dc(hdc)) return meta_points(*m, MetaOp::polygon, points, count);
  return guarded([&] { return polygons(hdc, points, &count, 1); });
}

BOOL PolyPolygon(HDC hdc, const POINT* points, const int* counts, int n) {
  if (!points || !counts || n <= 0) return FALSE;
  for (int i = 0; i < n; ++i)
    if (counts[i] < 2) return FALSE;
  if (Dc* m = meta_dc(hdc)) {
    std::vector<int32_t> head{n};
    int total = 0;
    for (int i = 0; i < n; ++i) {
      head.push_back(counts[i]);
      total += counts[i];
    }
    return meta_points(*m, MetaOp::poly_polygon, points, total, std::move(head));
  }
  return guarded([&] { return polygons(hdc, points, counts, n); });
}

BOOL Rectangle(HDC hdc, int l, int t, int r, int b) {
  if (Dc* m = meta_dc(hdc)) return meta_add(*m, MetaOp::rectangle, {l, t, r, b});
  Shape s = begin(hdc);
  if (!s.ok) return s.dc ? TRUE : FALSE;
  return guarded([&] {
    const DcAttrs& a = s.dc->a;
    IRect rc = inside_frame(s.pen, shape_rect(s, l, t, r, b));
    // The interior: inside the pen, or one pixel short on the right and the
    // bottom without one. Every part is a rectangle, painted row by row.
    IRect in = s.pen.none ? IRect{rc.left, rc.top, rc.right - 1, rc.bottom - 1}
                          : IRect{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    paint_rect(s.t, in, brush_ink(s.t, a.brush), a.rop2);
    bool styled = s.pen.style != PS_SOLID && s.pen.style != PS_INSIDEFRAME && s.pen.width == 1;
    if (!s.pen.none && !styled) paint_band(s, rc);
    if (!s.pen.none && styled) {
      Strokes st(s.lim);
      int x0 = rc.left, y0 = rc.top, x1 = rc.right - 1, y1 = rc.bottom - 1;
      stroke_line(st, s.pen, x0, y0, x1, y0, false);
      stroke_line(st, s.pen, x1, y0, x1, y1, false);
      stroke_line(st, s.pen, x1, y1, x0, y1, false);
      stroke_line(st, s.pen, x0, y1, x0, y0, false);
      paint_strokes(s, st);
    }
    target_changed(s.t);
    return TRUE;
  });
}

BOOL Ellipse(HDC hdc, int l, int t, int r, int b) {
  if (Dc* m = meta_dc(hdc)) return meta_add(*m, MetaOp::ellipse, {l, t, r, b});
  Shape s = begin(hdc);
  if (!s.ok) return s.dc ? TRUE : FALSE;
  return guarded([&] {
    draw_oval(s, inside_frame(s.pen, shape_rect(s, l, t, r, b)), Oval{});
    target_changed(s.t);
    return TRUE;
  });
}

BOOL RoundRect(HDC hdc, int l, int t, int r, int b, int cw, int ch) {
  if (Dc* m = meta_dc(hdc)) return meta_add(*m, MetaOp::round_rect, {l, t, r, b, cw, ch});
  Shape s = begin(hdc);
  if (!s.ok) return s.dc ? TRUE : FALSE;
  return guarded([&] {
    int x0, y0, x1, y1;
    lp_to_dp64(s.dc->a, 0, 0, x0, y0);
    lp_to_dp64(s.dc->a, cw, ch, x1, y1);
    Oval corners{.rounded = true, .cw = std::abs(x1 - x0), .ch = std::abs(y1 - y0)};
    draw_oval(s, inside_frame(s.pen, shape_rect(s, l, t, r, b)), corners);
    target_changed(s.t);
    return TRUE;
  });
}

BOOL Arc(HDC hdc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return guarded([&] { return curve(hdc, Curve::arc, l, t, r, b, x1, y1, x2, y2); });
}
BOOL Pie(HDC hdc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return guarded([&] { return curve(hdc, Curve::pie, l, t, r, b, x1, y1, x2, y2); });
}
BOOL Chord(HDC hdc, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return guarded([&] { return curve(hdc, Curve::chord, l, t, r, b, x1, y1, x2, y2); });
}

HRGN CreateEllipticRgn(int l, int t, int r, int b) {
  // Region coordinates are 16-bit.
  l = user::clamp16(l), t = user::clamp16(t), r = user::clamp16(r), b = user::clamp16(b);
  IRect all{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
  Coverage c;
  try {
    c = region_ellipse_cov(all.left, all.top, all.right, all.bottom, all);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  HRGN h = CreateRectRgn(0, 0, 0, 0);
  Region* rg = region_of(h);
  if (!rg) return 0;
  c.each([&](int y, int a, int e) { rg->add({a, y, e, y + 1}); });
  return h;
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fill_mode) {
  if (!points || count < 3) return 0;
  gdi_attach();
  std::vector<std::vector<std::pair<int, int>>> polys(1);
  for (int i = 0; i < count; ++i) polys[0].emplace_back(points[i].x, points[i].y);
  Coverage c;
  try {
    c = polygon_cov(polys, fill_mode, Coverage().limit());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  HRGN h = CreateRectRgn(0, 0, 0, 0);
  Region* r = region_of(h);
  if (!r) return 0;
  c.each([&](int y, int a, int b) { r->add({a, y, b, y + 1}); });
  return h;
}

}  // namespace win
