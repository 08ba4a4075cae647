// The random dissolve over a 640 x 480 area in 64 steps with no duration
// (a 64 x 48 grid: 3,072 cell copies and 4,095 looks for Esc) from a memory
// context to the screen, against one BitBlt of the same rectangle in the
// same run. Reports "ratio" (above 1: the dissolve is slower; it makes the
// copy in small parts and paces each).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/timed.h"
#include "display/fx.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

void BM_dissolve_vs_bitblt(benchmark::State& state) {
  auto host = std::make_unique<win::UserTestHost>("", 640, 480, 8);
  win::gdi_attach();
  win::HDC screen = win::GetDC(0);
  win::HDC source = win::CreateCompatibleDC(screen);
  win::HBITMAP bitmap = win::CreateCompatibleBitmap(screen, 640, 480);
  win::HGDIOBJ old = win::SelectObject(source, bitmap);
  win::HBRUSH brush = win::CreateSolidBrush(win::RGB(0x20, 0x40, 0x80));
  const win::RECT r{.left = 0, .top = 0, .right = 640, .bottom = 480};
  win::FillRect(source, &r, brush);
  double dissolve = 0, blit = 0;
  for (auto _ : state) {
    dissolve += timed([&] { return fx_effect(FX_DISSOLVE, screen, source, &r, 64, 0); });
    blit += timed([&] { return win::BitBlt(screen, 0, 0, 640, 480, source, 0, 0, win::SRCCOPY); });
  }
  win::DeleteObject(brush);
  win::SelectObject(source, old);
  win::DeleteObject(bitmap);
  win::DeleteDC(source);
  win::ReleaseDC(0, screen);
  win::gdi_detach();
  state.counters["ratio"] = blit > 0 ? dissolve / blit : 0;
}
BENCHMARK(BM_dissolve_vs_bitblt);

}  // namespace
