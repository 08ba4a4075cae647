// One update pass over 200 scattered display objects, each filling its
// bounds in the buffered mode with both buffers on (the objects' areas
// invalidated, collected, merged, drawn into the composite buffer and
// copied to the window), against FillRect of the same 200 rectangles on
// the window's context in the same run. Reports "ratio" (above 1: the pass
// is slower; it also merges, clips each object to the running list and
// copies the changed areas to the window). Also the rectangle primitive
// against FillRect.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "display/dobj.h"
#include "display/gfx.h"
#include "display/screen.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kObjects = 200;

#pragma pack(push, 2)
struct FillObject {
  DisplayObject header;
  win::HBRUSH brush;
};
#pragma pack(pop)

int32_t fill_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  if (code != DOM_DRAW) return dobj_default_proc(object, code, m);
  if (!rlist_select_clip(object->redraw, &object->bounds, m->dc)) return 0;
  win::HBRUSH brush;
  std::memcpy(&brush, reinterpret_cast<uint8_t*>(object) + sizeof(DisplayObject), sizeof brush);
  win::FillRect(m->dc, &object->bounds, brush);
  win::SelectClipRgn(m->dc, 0);
  return 0;
}

win::LRESULT plain_proc(win::HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  return win::DefWindowProc(hwnd, message, wp, lp);
}

struct Scene {
  std::unique_ptr<win::UserTestHost> host = std::make_unique<win::UserTestHost>("", 640, 480, 8);
  win::HWND window = 0;
  std::vector<win::RECT> rects;
  std::vector<win::HBRUSH> brushes;

  Scene() {
    win::gdi_attach();
    win::WNDCLASS wc;
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = "BenchPres";
    win::RegisterClass(&wc);
    window = win::CreateWindowEx(0, "BenchPres", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 640,
                                 480, 0, 0, 0, nullptr);
    dobj_reset();
    screen_reset();
    screen_set_window(window);
    screen_set_buffering(3);
    std::mt19937 random(1234);  // seeded: the same scene every run
    for (int i = 0; i < kObjects; ++i) {
      int16_t w = static_cast<int16_t>(10 + random() % 50),
              h = static_cast<int16_t>(10 + random() % 50);
      int16_t x = static_cast<int16_t>(random() % (640 - w)),
              y = static_cast<int16_t>(random() % (480 - h));
      win::RECT r{.left = x,
                  .top = y,
                  .right = static_cast<int16_t>(x + w),
                  .bottom = static_cast<int16_t>(y + h)};
      FillObject o{};
      o.header.length = sizeof o;
      o.header.proc = fill_proc;
      o.header.flags = DRAWMODE_BUFFERED | DOBJ_VISIBLE;
      o.header.bounds = r;
      o.brush = win::CreateSolidBrush(win::RGB(static_cast<uint8_t>(i), 0x40, 0x80));
      dobj_insert(dobj_presentation_list(), &o.header, 0);
      rects.push_back(r);
      brushes.push_back(o.brush);
    }
    screen_flush();  // the buffers made and drawn whole once
  }
  ~Scene() {
    dobj_reset();
    screen_reset();
    for (win::HBRUSH b : brushes) win::DeleteObject(b);
    win::gdi_detach();
  }
};

template <class F>
double seconds(F f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_update_pass_vs_fillrect(benchmark::State& state) {
  Scene s;
  double pass = 0, fill = 0;
  for (auto _ : state) {
    pass += seconds([&] {
      for (const win::RECT& r : s.rects) screen_invalidate(&r, DRAWMODE_BUFFERED);
      screen_flush();
    });
    fill += seconds([&] {
      win::HDC dc = win::GetDC(s.window);
      for (int i = 0; i < kObjects; ++i) win::FillRect(dc, &s.rects[i], s.brushes[i]);
      win::ReleaseDC(s.window, dc);
    });
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.counters["ratio"] = fill > 0 ? pass / fill : 0;
}
BENCHMARK(BM_update_pass_vs_fillrect);

// 1,000 filled rectangles through the rectangle primitive (fill on, pen
// off: a brush made, selected and deleted for each) against FillRect of the
// same rectangles with one solid brush, on the 8-bit screen.
void BM_gfx_rect_vs_fillrect(benchmark::State& state) {
  constexpr int kRects = 1000;
  auto host = std::make_unique<win::UserTestHost>("", 640, 480, 8);
  win::gdi_attach();
  win::HDC dc = win::GetDC(0);
  std::mt19937 random(4321);
  std::vector<win::RECT> rects;
  for (int i = 0; i < kRects; ++i) {
    int16_t w = static_cast<int16_t>(4 + random() % 40),
            h = static_cast<int16_t>(4 + random() % 40);
    int16_t x = static_cast<int16_t>(random() % (640 - w)),
            y = static_cast<int16_t>(random() % (480 - h));
    rects.push_back(win::RECT{.left = x,
                              .top = y,
                              .right = static_cast<int16_t>(x + w),
                              .bottom = static_cast<int16_t>(y + h)});
  }
  GraphicStyle style;
  gfx_default_style(&style);
  style.pen_on = 0;
  style.fill_color = win::RGB(0x20, 0x40, 0x80);
  win::HBRUSH brush = win::CreateSolidBrush(style.fill_color | 0x02000000);
  double shapes = 0, fills = 0;
  for (auto _ : state) {
    shapes += seconds([&] {
      for (const win::RECT& r : rects) gfx_rect(dc, &style, &r, 0xFFFFFF);
    });
    fills += seconds([&] {
      for (const win::RECT& r : rects) win::FillRect(dc, &r, brush);
    });
  }
  win::DeleteObject(brush);
  win::ReleaseDC(0, dc);
  win::gdi_detach();
  state.SetItemsProcessed(state.iterations() * kRects);
  state.counters["ratio"] = fills > 0 ? shapes / fills : 0;
}
BENCHMARK(BM_gfx_rect_vs_fillrect);

}  // namespace
