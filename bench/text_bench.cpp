// Measuring text in a font made for the measurement, as display code does,
// against measuring it in a font made before, in the same run: fonts share
// their faces and glyphs, so a new font costs little more than the words.
// Reports "ratio" (above 1: the new font is slower).
#include <benchmark/benchmark.h>

#include "bench/timed.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

using namespace win;

constexpr char kWord[] = "Quickly";

HFONT arial() {
  return CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                    VARIABLE_PITCH | FF_SWISS, "Arial");
}

DWORD measure(HDC dc) { return GetTextExtent(dc, kWord, sizeof kWord - 1); }

void BM_new_font_vs_kept_font(benchmark::State& state) {
  UserTestHost host{"", 640, 480, 8};
  gdi_attach();
  HDC screen = GetDC(0);
  HFONT kept = arial();
  double made = 0, reused = 0;
  for (auto _ : state) {
    made += timed([&] {
      HFONT f = arial();
      HGDIOBJ old = SelectObject(screen, f);
      DWORD e = measure(screen);
      SelectObject(screen, old);
      DeleteObject(f);
      return e;
    });
    reused += timed([&] {
      HGDIOBJ old = SelectObject(screen, kept);
      DWORD e = measure(screen);
      SelectObject(screen, old);
      return e;
    });
  }
  DeleteObject(kept);
  ReleaseDC(0, screen);
  gdi_detach();
  state.counters["ratio"] = reused > 0 ? made / reused : 0;
}
BENCHMARK(BM_new_font_vs_kept_font);

}  // namespace
