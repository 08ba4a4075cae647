// The built-in transition effects. Each copies its rectangle from the
// source to the target in parts, every copy through fx_blit, each part
// preceded by its pacing; Esc (the pacing answering 0) stops an effect and
// the caller copies the rest.
//
// Every effect but the pattern dissolve copies each pixel once: where the
// step sizes do not divide the rectangle evenly the last parts are cut to
// it, and a part is never copied twice. A part counted beyond an effect's
// step count is paced as its last step, and so is the box's frame that
// reaches the edge early, so that each effect keeps to its duration.
#include <algorithm>
#include <cstdint>

#include "core/frame/clk.h"
#include "display/fx.h"
#include "display/fx_private.h"
#include "display/gfx.h"
#include "engine/services.h"

namespace {

// Rectangles here are host ints: the width of a 16-bit RECT need not fit
// 16 bits.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const Box&) const = default;
};

struct Run {
  win::HDC target;
  win::HDC source;
  Box r;
  int n;  // the step count, at least 1
  uint32_t start;
  int32_t duration;

  // One SRCCOPY of the part at the same place; nothing for an empty part.
  void copy(const Box& b) const {
    if (b.empty()) return;
    fx_blit(target, b.left, b.top, b.width(), b.height(), source, b.left, b.top, win::SRCCOPY);
  }
  void copy(int left, int top, int right, int bottom) const { copy(Box{left, top, right, bottom}); }
  // Step i of `steps` (a step past the count paced as the last): false on Esc.
  bool pace(int steps, int i) const {
    i = std::min(i, std::max(1, steps));
    return fx_pace(start, duration, steps, i) != 0;
  }
  bool poll() const { return fx_pace(start, duration, n, -1) != 0; }
  // Clock time of part `l` of `parts` spread over the duration.
  uint32_t at(int64_t l, int64_t parts) const {
    return start + static_cast<uint32_t>(static_cast<int64_t>(duration) * l / parts);
  }
  void cell(int column, int row, int columns, int rows, uint32_t time) const {
    const win::RECT rect{.left = static_cast<int16_t>(r.left),
                         .top = static_cast<int16_t>(r.top),
                         .right = static_cast<int16_t>(r.right),
                         .bottom = static_cast<int16_t>(r.bottom)};
    fx_copy_cell(target, source, &rect, column, row, columns, rows, time);
  }
};

// A share of `size` in n, rounded, at least 1.
int part(int size, int n) { return std::max(1, (size + n / 2) / n); }

// What lies in outer outside inner (inside outer, or empty): the top strip,
// the right, the bottom, the left.
void copy_ring(const Run& run, const Box& outer, const Box& inner) {
  if (inner.empty()) {
    run.copy(outer);
    return;
  }
  run.copy(outer.left, outer.top, outer.right, inner.top);
  run.copy(inner.right, inner.top, outer.right, inner.bottom);
  run.copy(outer.left, inner.bottom, outer.right, outer.bottom);
  run.copy(outer.left, inner.top, inner.left, inner.bottom);
}

int16_t wipe(const Run& run, int16_t code) {
  const Box& r = run.r;
  const bool vertical = code == FX_WIPE_UP || code == FX_WIPE_DOWN;
  const int size = vertical ? r.height() : r.width();
  const int b = part(size, run.n);
  const int steps = (size + b - 1) / b;
  for (int i = 1; i <= steps; ++i) {
    if (!run.pace(steps, i)) return 0;
    const int from = (i - 1) * b, to = std::min(i * b, size);
    switch (code) {
      case FX_WIPE_UP:
        run.copy(r.left, r.bottom - to, r.right, r.bottom - from);
        break;
      case FX_WIPE_DOWN:
        run.copy(r.left, r.top + from, r.right, r.top + to);
        break;
      case FX_WIPE_RIGHT:
        run.copy(r.left + from, r.top, r.left + to, r.bottom);
        break;
      default:
        run.copy(r.right - to, r.top, r.right - from, r.bottom);
        break;
    }
  }
  return 1;
}

int16_t box_inwards(const Run& run) {
  const int m = std::min(run.r.width(), run.r.height());
  const int t = part(m, run.n);
  const int steps = (m + t / 2) / (2 * t);
  Box current = run.r;
  for (int i = 1; !current.empty(); ++i) {
    if (!run.pace(steps, i)) return 0;
    const Box inner{current.left + t, current.top + t, current.right - t, current.bottom - t};
    copy_ring(run, current, inner);
    current = inner;
  }
  return 1;
}

int16_t box_outwards(const Run& run) {
  const Box& r = run.r;
  const int m = std::min(r.width(), r.height());
  const int t = part(m, run.n);
  const int d = (m - t) / 2;
  const int steps = m / (2 * t) + 1;
  Box current{r.left + d, r.top + d, r.right - d, r.bottom - d};
  Box previous{};
  // Until the frame reaches the edge: with odd remainders that can take a
  // step more than the count, with even ones a step less; the frame at the
  // edge is always the last step.
  for (int i = 1;; ++i) {
    if (!run.pace(steps, current == r ? steps : i)) return 0;
    copy_ring(run, current, previous);
    if (current == r) return 1;
    previous = current;
    current = Box{std::max(r.left, current.left - t), std::max(r.top, current.top - t),
                  std::min(r.right, current.right + t), std::min(r.bottom, current.bottom + t)};
  }
}

int16_t blinds(const Run& run, int16_t code) {
  const Box& r = run.r;
  const bool rows = code == FX_BLINDS_HORIZONTAL;
  const int size = rows ? r.height() : r.width();
  const int k = part(size, run.n);
  for (int i = 1; i <= k; ++i) {
    if (!run.pace(k, i)) return 0;
    for (int at = i - 1; at < size; at += k) {
      if (rows)
        run.copy(r.left, r.top + at, r.right, r.top + at + 1);
      else
        run.copy(r.left + at, r.top, r.left + at + 1, r.bottom);
    }
  }
  return 1;
}

int16_t doors_closing(const Run& run) {
  const Box& r = run.r;
  const int b = part(r.width(), run.n);
  const int steps = (r.width() + b / 2) / (2 * b);
  int left = r.left, right = r.right, i = 1;
  // A pair while a band would still remain between them.
  for (; right - left >= 3 * b; ++i) {
    if (!run.pace(steps, i)) return 0;
    run.copy(left, r.top, left + b, r.bottom);
    run.copy(right - b, r.top, right, r.bottom);
    left += b;
    right -= b;
  }
  if (!run.pace(steps, i)) return 0;
  run.copy(left, r.top, right, r.bottom);
  return 1;
}

int16_t doors_opening(const Run& run) {
  const Box& r = run.r;
  const int b = part(r.width(), run.n);
  const int m = (r.width() + b / 2) / (2 * b);
  int middle_left = r.left + b * m, middle_right = r.right - b * m;
  // Rounded up, m pairs can be wider than the rectangle: they then meet in
  // the middle and the outer ones are cut at the edges.
  if (middle_left > middle_right) middle_left = middle_right = r.left + r.width() / 2;
  // Without pairs the middle is all there is: one step, paced as such.
  if (m == 0 && !run.pace(1, 1)) return 0;
  run.copy(middle_left, r.top, middle_right, r.bottom);
  for (int j = 1; j <= m; ++j) {
    if (!run.pace(m, j)) return 0;
    run.copy(std::max(r.left, middle_left - b * j), r.top, middle_left - b * (j - 1), r.bottom);
    run.copy(middle_right + b * (j - 1), r.top, std::min(r.right, middle_right + b * j), r.bottom);
  }
  return 1;
}

// Columns and rows of a grid whose longer side has `cells` cells.
void grid(const Box& r, int cells, int* columns, int* rows) {
  const int longer = std::max(r.width(), r.height()), shorter = std::min(r.width(), r.height());
  const int across = std::max(1, static_cast<int>(static_cast<int64_t>(cells) * shorter / longer));
  *columns = r.width() >= r.height() ? cells : across;
  *rows = r.width() >= r.height() ? across : cells;
}

// The grids are built for at most 128 steps (smoothness 0); a larger count,
// which only a pending record can ask, counts as 128 rather than making
// millions of empty cells.
int grid_steps(const Run& run) { return std::min(run.n, static_cast<int>(FX_MAX_SMOOTHNESS)); }

int16_t spiral(const Run& run) {
  int columns, rows;
  grid(run.r, grid_steps(run), &columns, &rows);
  const int64_t cells = static_cast<int64_t>(columns) * rows;
  int64_t l = 0;
  auto visit = [&](int c, int row) {
    run.cell(c, row, columns, rows, l == cells - 1 ? run.at(1, 1) : run.at(l, cells));
    ++l;
  };
  for (int c0 = 0, c1 = columns - 1, r0 = 0, r1 = rows - 1; c0 <= c1 && r0 <= r1;
       ++c0, --c1, ++r0, --r1) {
    if (!run.poll()) return 0;
    for (int c = c0; c <= c1; ++c) visit(c, r0);
    for (int row = r0 + 1; row <= r1; ++row) visit(c1, row);
    if (r1 > r0)
      for (int c = c1 - 1; c >= c0; --c) visit(c, r1);
    if (c1 > c0)
      for (int row = r1 - 1; row > r0; --row) visit(c0, row);
  }
  return 1;
}

int16_t dissolve(const Run& run) {
  int e = 2;
  while ((2 << e) <= grid_steps(run)) ++e;  // floor(log2 n), at least 2
  const int side = 1 << e;
  int columns, rows;
  grid(run.r, side, &columns, &rows);
  const int64_t cells = static_cast<int64_t>(columns) * rows;
  const uint32_t mask = fx_shift_mask(2 * e);
  const uint32_t period = (1u << (2 * e)) - 1;
  const uint32_t first = 1 + static_cast<uint32_t>(ex_rand()) % period;
  uint32_t x = first;
  int64_t v = 0;
  do {
    if (!run.poll()) return 0;
    const int column = static_cast<int>(x >> e), row = static_cast<int>(x & (side - 1));
    if (column < columns && row < rows) run.cell(column, row, columns, rows, run.at(v++, cells));
    x = fx_shift_next(x, mask);
  } while (x != first);
  // The register never reaches 0: its cell comes last.
  run.cell(0, 0, columns, rows, run.at(1, 1));
  return 1;
}

// The source where the brush is set (its background colour), the target
// elsewhere.
constexpr win::DWORD kRopSourceThroughPattern = 0xCA0749;

int16_t pattern_dissolve(const Run& run) {
  static constexpr uint8_t kPatterns[4][8] = {
      {0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00},
      {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
      {0xFF, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF, 0x55},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
  };
  win::HBRUSH brushes[4] = {};
  int16_t answer = 1;
  for (int i = 0; i < 4 && answer; ++i)
    if (!(brushes[i] = gfx_pattern_brush(kPatterns[i]))) answer = 0;
  if (answer) {
    // Set bits take the background colour: white, all bits set, selects the
    // source; clear bits black, the target.
    const win::COLORREF text = win::SetTextColor(run.target, win::RGB(0, 0, 0));
    const win::COLORREF back = win::SetBkColor(run.target, win::RGB(255, 255, 255));
    const win::HGDIOBJ old = win::SelectObject(run.target, brushes[0]);
    const Box& r = run.r;
    for (int i = 1; i <= 4; ++i) {
      if (!run.pace(4, i)) {
        answer = 0;
        break;
      }
      win::SelectObject(run.target, brushes[i - 1]);
      fx_blit(run.target, r.left, r.top, r.width(), r.height(), run.source, r.left, r.top,
              kRopSourceThroughPattern);
    }
    win::SelectObject(run.target, old);
    win::SetBkColor(run.target, back);
    win::SetTextColor(run.target, text);
  }
  for (win::HBRUSH brush : brushes)
    if (brush) win::DeleteObject(brush);
  return answer;
}

}  // namespace

uint32_t fx_shift_mask(int bits) {
  static constexpr uint8_t kTaps[33] = {0, 0,   3,  3,  3,   5,  3, 3,   23,  17, 9,
                                        5, 101, 27, 53, 3,   45, 9, 129, 57,  9,  5,
                                        3, 33,  27, 9,  113, 57, 9, 5,   101, 9,  163};
  if (bits < 2 || bits > 32) return 0;
  uint32_t mask = kTaps[bits];
  const uint32_t top = 1u << (bits - 1);
  while (!(mask & top)) mask <<= 1;
  return mask;
}

int16_t fx_effect(int16_t code, win::HDC target, win::HDC source, const win::RECT* rect,
                  int32_t steps, int32_t duration) {
  if (!rect) return 0;
  const bool built_in = code == FX_SPIRAL || (code >= FX_WIPE_UP && code <= FX_PATTERN_DISSOLVE);
  if (!built_in) return 0;
  const Run run{.target = target,
                .source = source,
                .r = Box{rect->left, rect->top, rect->right, rect->bottom},
                .n = std::max<int32_t>(1, steps),
                .start = clk_now_ms(),
                .duration = std::max<int32_t>(0, duration)};
  if (run.r.empty()) return 1;
  switch (code) {
    case FX_SPIRAL:
      return spiral(run);
    case FX_WIPE_UP:
    case FX_WIPE_DOWN:
    case FX_WIPE_RIGHT:
    case FX_WIPE_LEFT:
      return wipe(run, code);
    case FX_BOX_IN:
      return box_inwards(run);
    case FX_BOX_OUT:
      return box_outwards(run);
    case FX_BLINDS_HORIZONTAL:
    case FX_BLINDS_VERTICAL:
      return blinds(run, code);
    case FX_DOORS_CLOSE:
      return doors_closing(run);
    case FX_DOORS_OPEN:
      return doors_opening(run);
    case FX_DISSOLVE:
    case FX_DISSOLVE_2:
      return dissolve(run);
    default:
      return pattern_dissolve(run);
  }
}
