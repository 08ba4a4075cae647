// The drawing layer's blits against plain loops in the same run: a full
// 640x480 8-bit BitBlt SRCCOPY from a memory bitmap to the screen against
// the library's memmove of the same rows, a StretchBlt (COLORONCOLOR,
// 320x240 to 640x480) against a plain nearest-neighbour loop, and shapes a
// hundred times larger than the screen against the same shapes the size of
// the screen (only the visible part is rasterised, so this stays near 1).
// Each reports "ratio" (above 1: the layer is slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

using namespace win;
using Clock = std::chrono::steady_clock;

struct Scene {
  UserTestHost host{"", 640, 480, 8};
  HDC screen = 0, mem = 0;
  HBITMAP bm = 0, half = 0;
  HDC mem_half = 0;
  Scene() {
    gdi_attach();
    screen = GetDC(0);
    mem = CreateCompatibleDC(screen);
    bm = CreateCompatibleBitmap(screen, 640, 480);
    SelectObject(mem, bm);
    mem_half = CreateCompatibleDC(screen);
    half = CreateCompatibleBitmap(screen, 320, 240);
    SelectObject(mem_half, half);
    for (int y = 0; y < 240; y += 7)
      for (int x = 0; x < 320; x += 5)
        SetPixel(mem_half, x, y, PALETTEINDEX(static_cast<WORD>(x ^ y)));
    SetStretchBltMode(screen, COLORONCOLOR);
  }
  ~Scene() {
    DeleteDC(mem);
    DeleteDC(mem_half);
    DeleteObject(bm);
    DeleteObject(half);
    ReleaseDC(0, screen);
    gdi_detach();
  }
};

// The library's memmove called out of line, as the blit calls it: inlined,
// the anchor's fixed-size row copies compile to a slower form.
void* (*volatile library_memmove)(void*, const void*, size_t) = std::memmove;

template <class F>
double seconds(F f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_bitblt_vs_memmove(benchmark::State& state) {
  Scene s;
  std::vector<uint8_t> from(640 * 480, 7), to(640 * 480);
  double blit = 0, copy = 0;
  for (auto _ : state) {
    blit += seconds([&] { BitBlt(s.screen, 0, 0, 640, 480, s.mem, 0, 0, SRCCOPY); });
    copy += seconds([&] {
      for (int y = 0; y < 480; ++y) library_memmove(&to[y * 640], &from[y * 640], 640);
      benchmark::DoNotOptimize(to.data());
    });
  }
  state.SetBytesProcessed(state.iterations() * 640 * 480 * 2);
  state.counters["ratio"] = copy > 0 ? blit / copy : 0;
}
BENCHMARK(BM_bitblt_vs_memmove);

void BM_stretchblt_vs_loop(benchmark::State& state) {
  Scene s;
  std::vector<uint8_t> from(320 * 240, 3), to(640 * 480);
  double blit = 0, loop = 0;
  for (auto _ : state) {
    blit +=
        seconds([&] { StretchBlt(s.screen, 0, 0, 640, 480, s.mem_half, 0, 0, 320, 240, SRCCOPY); });
    loop += seconds([&] {
      for (int y = 0; y < 480; ++y) {
        const uint8_t* src = &from[(y * 240 / 480) * 320];
        uint8_t* dst = &to[y * 640];
        for (int x = 0; x < 640; ++x) dst[x] = src[x * 320 / 640];
      }
      benchmark::DoNotOptimize(to.data());
    });
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480 * 2);
  state.counters["ratio"] = loop > 0 ? blit / loop : 0;
}
BENCHMARK(BM_stretchblt_vs_loop);

void BM_huge_shapes_vs_screen_sized(benchmark::State& state) {
  Scene s;
  HPEN wide = CreatePen(PS_SOLID, 9, RGB(0, 0, 0));
  auto draw = [&](int k) {
    HGDIOBJ old = SelectObject(s.screen, GetStockObject(BLACK_PEN));
    Ellipse(s.screen, -k * 320, -k * 240, k * 640, k * 480);
    MoveTo(s.screen, 100, k * 480);
    LineTo(s.screen, 300, -k * 480);
    SelectObject(s.screen, wide);
    MoveTo(s.screen, -k * 640, 100);
    LineTo(s.screen, k * 640, 300);
    SelectObject(s.screen, old);
  };
  double huge = 0, small = 0;
  for (auto _ : state) {
    huge += seconds([&] { draw(100); });
    small += seconds([&] { draw(1); });
  }
  DeleteObject(wide);
  state.counters["ratio"] = small > 0 ? huge / small : 0;
}
BENCHMARK(BM_huge_shapes_vs_screen_sized);

// The curved shapes, each a case: the 40 rectangles of the run, from 16 to
// 172 pixels wide, drawn in a solid pen over a solid brush (or none).
enum class Curved { ellipse, ellipse_no_brush, round_rect, arc, pie };

void BM_curves_vs_row_fill(benchmark::State& state) {
  Scene s;
  auto kind = static_cast<Curved>(state.range(0));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ old_pen = SelectObject(s.screen, pen);
  HGDIOBJ old_brush =
      SelectObject(s.screen, kind == Curved::ellipse_no_brush ? GetStockObject(NULL_BRUSH) : brush);
  struct Box {
    int l, t, r, b;
  };
  std::vector<Box> boxes;
  for (int i = 0; i < 40; ++i) {
    int w = 16 + i * 4, h = 12 + (i * 7) % 120;
    int l = (i * 37) % (640 - w), t = (i * 53) % (480 - h);
    boxes.push_back({l, t, l + w, t + h});
  }
  std::vector<uint8_t> plain(640 * 480);
  auto shapes = [&] {
    for (const Box& b : boxes) {
      int cx = (b.l + b.r) / 2, cy = (b.t + b.b) / 2;
      switch (kind) {
        case Curved::ellipse:
        case Curved::ellipse_no_brush:
          Ellipse(s.screen, b.l, b.t, b.r, b.b);
          break;
        case Curved::round_rect:
          RoundRect(s.screen, b.l, b.t, b.r, b.b, (b.r - b.l) / 3, (b.b - b.t) / 3);
          break;
        case Curved::arc:
          Arc(s.screen, b.l, b.t, b.r, b.b, b.r, cy, cx, b.t);
          break;
        case Curved::pie:
          Pie(s.screen, b.l, b.t, b.r, b.b, b.r, cy, cx, b.t);
          break;
      }
    }
  };
  auto rows = [&] {
    for (const Box& b : boxes) {
      double a = (b.r - b.l) / 2.0, e = (b.b - b.t) / 2.0, cx = (b.l + b.r) / 2.0;
      for (int y = b.t; y < b.b; ++y) {
        double dy = (y + 0.5 - (b.t + e)) / e, k = a * std::sqrt(std::max(0.0, 1 - dy * dy));
        int x0 = static_cast<int>(cx - k), x1 = static_cast<int>(cx + k);
        if (x1 > x0) std::memset(&plain[static_cast<size_t>(y) * 640 + x0], 5, x1 - x0);
      }
    }
    benchmark::DoNotOptimize(plain.data());
  };
  double drawn = 0, filled = 0;
  for (auto _ : state) {
    drawn += seconds(shapes);
    filled += seconds(rows);
  }
  SelectObject(s.screen, old_pen);
  SelectObject(s.screen, old_brush);
  DeleteObject(pen);
  DeleteObject(brush);
  state.SetItemsProcessed(state.iterations() * 40);
  state.counters["ratio"] = filled > 0 ? drawn / filled : 0;
}
BENCHMARK(BM_curves_vs_row_fill)
    ->ArgName("shape")
    ->Arg(static_cast<int>(Curved::ellipse))
    ->Arg(static_cast<int>(Curved::ellipse_no_brush))
    ->Arg(static_cast<int>(Curved::round_rect))
    ->Arg(static_cast<int>(Curved::arc))
    ->Arg(static_cast<int>(Curved::pie));

}  // namespace
