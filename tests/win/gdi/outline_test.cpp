// Outlines of ellipses and rounded rectangles: one connected curve that
// closes the shape on every row and column, with the fill inside it, for
// shapes of every proportion, on 8-bit and 32-bit screens and bitmaps; pies
// and chords closed where their lines meet the arc.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/win/gdi/gdi_fixture.h"

namespace gditest {
namespace {

enum Cell : uint8_t { kBack, kPen, kFill, kOther };

// What a drawing left in a rectangle, cell by cell.
struct Grid {
  int x0 = 0, y0 = 0, w = 0, h = 0;
  std::vector<Cell> cells;
  Cell at(int x, int y) const {
    if (x < x0 || y < y0 || x >= x0 + w || y >= y0 + h) return kBack;
    return cells[static_cast<size_t>(y - y0) * w + (x - x0)];
  }
};

// The pen pixels: one 8-connected set; empty when they are, else what failed.
std::string pen_connected(const Grid& g) {
  std::vector<std::pair<int, int>> pen;
  for (int y = g.y0; y < g.y0 + g.h; ++y)
    for (int x = g.x0; x < g.x0 + g.w; ++x)
      if (g.at(x, y) == kPen) pen.emplace_back(x, y);
  if (pen.empty()) return "no pen pixel";
  std::vector<uint8_t> seen(static_cast<size_t>(g.w) * g.h, 0);
  auto idx = [&](int x, int y) { return static_cast<size_t>(y - g.y0) * g.w + (x - g.x0); };
  std::vector<std::pair<int, int>> stack{pen.front()};
  seen[idx(pen.front().first, pen.front().second)] = 1;
  size_t reached = 0;
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    ++reached;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        int nx = x + dx, ny = y + dy;
        if (g.at(nx, ny) != kPen || seen[idx(nx, ny)]) continue;
        seen[idx(nx, ny)] = 1;
        stack.emplace_back(nx, ny);
      }
  }
  if (reached != pen.size())
    return "the outline falls apart: " + std::to_string(reached) + " of " +
           std::to_string(pen.size()) + " pixels connected";
  return "";
}

// The checks of one shape; empty when it passes, else what failed.
std::string check(const Grid& g, int want_l, int want_t, int want_r, int want_b) {
  int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  std::vector<std::pair<int, int>> pen;
  for (int y = g.y0; y < g.y0 + g.h; ++y)
    for (int x = g.x0; x < g.x0 + g.w; ++x) {
      Cell c = g.at(x, y);
      if (c == kOther)
        return "a pixel of neither colour at " + std::to_string(x) + "," + std::to_string(y);
      if (c == kBack) continue;
      l = std::min(l, x), r = std::max(r, x + 1), t = std::min(t, y), b = std::max(b, y + 1);
      if (c == kPen) pen.emplace_back(x, y);
    }
  if (pen.empty()) return "no pen pixel";
  if (l != want_l || t != want_t || r != want_r || b != want_b)
    return "spans " + std::to_string(l) + "," + std::to_string(t) + "-" + std::to_string(r) + "," +
           std::to_string(b);
  // Each row: one run, pen at both ends; each column likewise.
  for (int y = t; y < b; ++y) {
    int a = l, e = r - 1;
    while (g.at(a, y) == kBack) ++a;
    while (g.at(e, y) == kBack) --e;
    for (int x = a; x <= e; ++x)
      if (g.at(x, y) == kBack) return "a gap in row " + std::to_string(y);
    if (g.at(a, y) != kPen || g.at(e, y) != kPen)
      return "no pen at an end of row " + std::to_string(y);
  }
  for (int x = l; x < r; ++x) {
    int a = t, e = b - 1;
    while (g.at(x, a) == kBack) ++a;
    while (g.at(x, e) == kBack) --e;
    for (int y = a; y <= e; ++y)
      if (g.at(x, y) == kBack) return "a gap in column " + std::to_string(x);
    if (g.at(x, a) != kPen || g.at(x, e) != kPen)
      return "no pen at an end of column " + std::to_string(x);
  }
  // The pen pixels: one 8-connected curve.
  return pen_connected(g);
}

// No brush pixel has the background beside it (left, right, above, below);
// some brush pixel when one is wanted.
std::string fill_enclosed(const Grid& g, bool want_brush) {
  bool brush = false;
  for (int y = g.y0; y < g.y0 + g.h; ++y)
    for (int x = g.x0; x < g.x0 + g.w; ++x) {
      if (g.at(x, y) != kFill) continue;
      brush = true;
      if (g.at(x - 1, y) == kBack || g.at(x + 1, y) == kBack || g.at(x, y - 1) == kBack ||
          g.at(x, y + 1) == kBack)
        return "the brush touches the background at " + std::to_string(x) + "," + std::to_string(y);
    }
  return brush || !want_brush ? "" : "no brush pixel";
}

// The cells as rows of text: pen '#', brush 'o', background '.'.
std::string picture(const Grid& g) {
  std::string out;
  for (int y = g.y0; y < g.y0 + g.h; ++y) {
    for (int x = g.x0; x < g.x0 + g.w; ++x) out += ".#o?"[g.at(x, y)];
    out += '\n';
  }
  return out;
}

enum class Target { screen, bitmap };
enum class Shape { ellipse, round_rect, arc };

class OutlineTest : public GdiTest {
 protected:
  // Draws the shape in a red pen over a blue brush on white and reads back
  // the pixels around it.
  Grid draw(Target where, Shape shape, int width, int l, int t, int r, int b, int cw = 0,
            int ch = 0) {
    return draw_call(where, width, l, t, r, b, [&](HDC dc) {
      if (shape == Shape::ellipse)
        Ellipse(dc, l, t, r, b);
      else if (shape == Shape::round_rect)
        RoundRect(dc, l, t, r, b, cw, ch);
      else
        Arc(dc, l, t, r, b, r, (t + b) / 2, r, (t + b) / 2);  // the whole curve
    });
  }
  Grid draw_call(Target where, int width, int l, int t, int r, int b,
                 const std::function<void(HDC)>& call) {
    HDC dc = screen;
    HDC mem = 0;
    HBITMAP bm = 0;
    int gx = l - 8, gy = t - 8, gw = r - l + 16, gh = b - t + 16;
    if (where == Target::bitmap) {
      mem = CreateCompatibleDC(screen);
      bm = CreateCompatibleBitmap(screen, gw, gh);
      SelectObject(mem, bm);
      dc = mem;
      SetWindowOrgEx(dc, gx, gy, nullptr);
    }
    PatBlt(dc, gx, gy, gw, gh, WHITENESS);
    HPEN pen = CreatePen(PS_SOLID, width, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ old_pen = SelectObject(dc, pen), old_brush = SelectObject(dc, brush);
    call(dc);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(pen);
    DeleteObject(brush);
    Grid g{gx, gy, gw, gh, {}};
    std::vector<uint8_t> raw;
    if (mem) {
      BITMAP info;
      GetObject(bm, sizeof info, &info);
      raw.resize(static_cast<size_t>(info.bmWidthBytes) * gh);
      GetBitmapBits(bm, static_cast<LONG>(raw.size()), raw.data());
      for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x) {
          const uint8_t* p = &raw[static_cast<size_t>(y) * info.bmWidthBytes];
          uint32_t v =
              info.bmBitsPixel == 32 ? p[4 * x] | p[4 * x + 1] << 8 | p[4 * x + 2] << 16 : p[x];
          g.cells.push_back(classify(v));
        }
      DeleteDC(mem);
      DeleteObject(bm);
    } else {
      for (int y = gy; y < gy + gh; ++y)
        for (int x = gx; x < gx + gw; ++x) g.cells.push_back(classify(pixel(x, y)));
    }
    return g;
  }
  Cell classify(uint32_t v) const {
    bool deep = host->screen.bits_per_pixel == 32;
    if (v == (deep ? 0xFFFFFFu : 255u)) return kBack;
    if (v == (deep ? 0xFF0000u : 249u)) return kPen;
    if (v == (deep ? 0x0000FFu : 252u)) return kFill;
    return kOther;
  }
};

// The outlines are made before they are painted: one table on one target
// holds for all; the shapes named below run on every depth and target.
TEST_F(OutlineTest, EllipsesAndRoundRectsOfEveryProportionAreClosedCurves) {
  attach(8);
  std::vector<std::pair<int, int>> sizes;
  for (int w = 1; w <= 16; ++w)
    for (int h = 1; h <= 16; ++h) sizes.emplace_back(w, h);
  for (auto [w, h] : {std::pair{24, 24},
                      {31, 17},
                      {60, 3},
                      {3, 60},
                      {100, 7},
                      {7, 100},
                      {200, 12},
                      {12, 200},
                      {150, 40},
                      {40, 150},
                      {90, 2},
                      {2, 90}})
    sizes.emplace_back(w, h);
  int failures = 0;
  auto report = [&](const std::string& what, const std::string& why) {
    if (!why.empty() && failures++ < 10) ADD_FAILURE() << what << ": " << why;
  };
  for (auto [w, h] : sizes) {
    int l = 20, t = 30;
    for (int width : {1, 2, 5}) {
      int lo = width / 2, hi = width - 1 - lo;
      std::string name =
          std::to_string(w) + "x" + std::to_string(h) + " pen " + std::to_string(width);
      report("Ellipse " + name,
             check(draw(Target::bitmap, Shape::ellipse, width, l, t, l + w, t + h), l - lo, t - lo,
                   l + w + hi, t + h + hi));
      for (auto [cw, ch] : {std::pair{w / 2, h / 3}, {w, h / 2}, {6, 4}})
        report("RoundRect " + name + " corner " + std::to_string(cw) + "x" + std::to_string(ch),
               check(draw(Target::bitmap, Shape::round_rect, width, l, t, l + w, t + h, cw, ch),
                     l - lo, t - lo, l + w + hi, t + h + hi));
    }
  }
}

// Shapes whose outlines broke where the curve steps two pixels at once.
TEST_F(OutlineTest, CurvesThatStepTwoPixelsStayClosedOnEveryTarget) {
  struct Case {
    Shape shape;
    int l, t, r, b, cw, ch;
    int column, row;  // one that had no pen pixel (-1: none named)
  };
  const Case cases[] = {{Shape::ellipse, 2, 4, 21, 9, 0, 0, 5, -1},
                        {Shape::ellipse, 0, 0, 30, 6, 0, 0, 6, -1},
                        {Shape::ellipse, 0, 0, 30, 6, 0, 0, 1, -1},
                        {Shape::ellipse, 1, 0, 7, 16, 0, 0, -1, 3},
                        {Shape::round_rect, 0, 1, 24, 13, 16, 6, 3, -1}};
  for (int bpp : {8, 32}) {
    attach(bpp);
    for (Target where : {Target::screen, Target::bitmap}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(bpp) + (where == Target::screen ? " screen " : " bitmap ") +
                     std::to_string(c.l) + "," + std::to_string(c.t) + "-" + std::to_string(c.r) +
                     "," + std::to_string(c.b));
        // Placed away from the surface's edge.
        int dx = 40, dy = 40;
        Grid g = draw(where, c.shape, 1, c.l + dx, c.t + dy, c.r + dx, c.b + dy, c.cw, c.ch);
        EXPECT_EQ(check(g, c.l + dx, c.t + dy, c.r + dx, c.b + dy), "");
        int pens = 0;
        if (c.column >= 0)
          for (int y = c.t; y < c.b; ++y) pens += g.at(c.column + dx, y + dy) == kPen;
        if (c.row >= 0)
          for (int x = c.l; x < c.r; ++x) pens += g.at(x + dx, c.row + dy) == kPen;
        EXPECT_EQ(pens, 2);  // the curve crosses the line twice, a pixel each time
        if (c.shape == Shape::ellipse) {
          // Arcs share the outline: the whole arc is the ellipse's pen.
          Grid arc = draw(where, Shape::arc, 1, c.l + dx, c.t + dy, c.r + dx, c.b + dy);
          for (size_t i = 0; i < g.cells.size(); ++i)
            EXPECT_EQ(arc.cells[i], g.cells[i] == kPen ? kPen : kBack) << i;
        }
      }
      // The flat one, pixel for pixel: pen '#', brush 'o'.
      Grid g = draw(where, Shape::ellipse, 1, 40, 40, 70, 46);
      const char* want[] = {".......################.......", "..#####oooooooooooooooo#####..",
                            "##oooooooooooooooooooooooooo##", "##oooooooooooooooooooooooooo##",
                            "..#####oooooooooooooooo#####..", ".......################......."};
      for (int y = 0; y < 6; ++y) {
        std::string row;
        for (int x = 0; x < 30; ++x) row += ".#o?"[g.at(x + 40, y + 40)];
        EXPECT_EQ(row, want[y]) << y;
      }
    }
  }
}

// Pies and chords of many sizes and angles: the lines meet the arc's end
// pixels, so the outline is one piece and the brush stays inside it.
TEST_F(OutlineTest, PiesAndChordsAreClosed) {
  const int lengths[] = {5, 8, 11, 16, 23, 31, 44};
  // Start and end angles in degrees, counter-clockwise from east.
  const std::pair<int, int> angles[] = {{0, 90},   {30, 200},  {45, 135},  {100, 350},
                                        {200, 10}, {270, 300}, {10, 25},   {170, 190},
                                        {300, 60}, {90, 270},  {135, 315}, {250, 245}};
  int failures = 0;
  auto report = [&](const std::string& what, const std::string& why) {
    if (!why.empty() && failures++ < 10) ADD_FAILURE() << what << ": " << why;
  };
  for (int w : lengths)
    for (int h : lengths)
      for (auto [from, to] : angles)
        for (bool pie : {true, false})
          for (int width : {1, 3}) {
            int l = 20, t = 30, r = l + w, b = t + h;
            auto end = [&](int degrees, int& x, int& y) {
              double a = degrees * 3.14159265358979323846 / 180;
              x = (l + r) / 2 + static_cast<int>(std::lround(1000 * std::cos(a)));
              y = (t + b) / 2 - static_cast<int>(std::lround(1000 * std::sin(a)));
            };
            int x1, y1, x2, y2;
            end(from, x1, y1);
            end(to, x2, y2);
            Grid g = draw_call(Target::bitmap, width, l, t, r, b, [&](HDC dc) {
              if (pie)
                Pie(dc, l, t, r, b, x1, y1, x2, y2);
              else
                Chord(dc, l, t, r, b, x1, y1, x2, y2);
            });
            std::string name = std::string(pie ? "Pie " : "Chord ") + std::to_string(w) + "x" +
                               std::to_string(h) + " from " + std::to_string(from) + " to " +
                               std::to_string(to) + " pen " + std::to_string(width);
            // Slivers may hold no brush pixel; quarter pies and half chords
            // of these sizes do.
            int span = ((to - from) % 360 + 360) % 360;
            bool want = w >= 16 && h >= 16 && span >= (pie ? 90 : 180);
            std::string why = pen_connected(g);
            if (why.empty()) why = fill_enclosed(g, want);
            report(name, why.empty() ? why : why + "\n" + picture(g));
          }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace gditest
