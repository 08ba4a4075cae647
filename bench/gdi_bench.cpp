// The drawing layer's blits against plain loops in the same run: a full
// 640x480 8-bit BitBlt SRCCOPY from a memory bitmap to the screen against
// the library's memmove of the same rows, a StretchBlt (COLORONCOLOR,
// 320x240 to 640x480) against a plain nearest-neighbour loop, and shapes a
// hundred times larger than the screen against the same shapes the size of
// the screen (only the visible part is rasterised, so this stays near 1).
// Each reports "ratio" (above 1: the layer is slower).
#include <benchmark/benchmark.h>

#include <chrono>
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

}  // namespace
