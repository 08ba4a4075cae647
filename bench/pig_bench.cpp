// Drawing a picture record: a 640 x 480 picture holding one 320 x 240 8-bit
// bitmap of 256 colours, drawn 1:1 on the 8-bit screen. The first draw (the
// record loaded from its file, the bitmap made into a cache entry and
// blitted) against the cached draw that follows (the whole-picture entry
// blitted, the record not loaded), and both against StretchDIBits of the
// same DIB to the same place. Each benchmark runs its two paths in turns
// and reports "ratio" (above 1: the first path is slower).
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/stored_files.h"
#include "bench/timed.h"
#include "core/mem/bytes.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "display/bmcache.h"
#include "display/pig_draw.h"
#include "tools/piecekit/pig.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

// The bitmap's pixels: bands of every colour.
std::vector<uint32_t> pixels() {
  std::vector<uint32_t> p(static_cast<size_t>(kWidth) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) p[static_cast<size_t>(y * kWidth + x)] = (x + 3 * y) % 256;
  return p;
}

std::vector<pk::PigColor> colours() {
  std::vector<pk::PigColor> c;
  for (int i = 0; i < 256; ++i)
    c.push_back(
        {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
  return c;
}

class Scene {
 public:
  Scene() {
    win::gdi_attach();
    bmcache_init(BMCACHE_START_CAPACITY);
    pig_init();
    pk::Dib image;
    image.bits = 8;
    image.width = kWidth;
    image.height = kHeight;
    image.pixels = pixels();
    const pk::Bytes bits = pk::dib_bytes(image);  // no colours: the picture's table
    pk::PigWriter w(pk::Order::little, {.left = 0, .top = 0, .right = 640, .bottom = 480});
    w.color_table(colours());
    w.bitmap({.left = 0, .top = 0, .right = kWidth, .bottom = kHeight},
             {.left = 160, .top = 120, .right = 160 + kWidth, .bottom = 120 + kHeight}, bits);
    if (!files_.open("PIG.DAT", pk::write_record_file({}, {{1, 52, w.bytes(), false}}).bytes,
                     {0, 0x20202020u, nullptr, 0, 0, nullptr}))
      throw std::runtime_error("the benchmark's record file does not open");
    // The same DIB with its colours, for StretchDIBits.
    image.colours.clear();
    for (const pk::PigColor& c : colours())
      image.colours.push_back(uint32_t{c.red} << 16 | uint32_t{c.green} << 8 | c.blue);
    dib_ = pk::dib_bytes(image);
    dc_ = win::GetDC(0);
    if (draw() != 0 || bmcache_count() != 1 || stretch() != kHeight)
      throw std::runtime_error("the benchmark's picture does not draw");
  }
  ~Scene() {
    win::ReleaseDC(0, dc_);
    pig_term();
    bmcache_term();
    win::gdi_detach();
  }
  // The first draw of the record: nothing cached, the record not loaded.
  void forget() {
    bmcache_flush();
    rm_purge_all();
  }
  int16_t draw() const {
    const PigRecordDrawRequest r{.record = rm_make_id(1, 1), .dc = dc_, .flags = PIG_DRAW_CACHE};
    return pig_draw(&r);
  }
  int stretch() const {
    const uint8_t* info = dib_.data();
    return win::StretchDIBits(dc_, 160, 120, kWidth, kHeight, 0, 0, kWidth, kHeight,
                              info + 40 + 4 * 256, reinterpret_cast<const win::BITMAPINFO*>(info),
                              win::DIB_RGB_COLORS, win::SRCCOPY);
  }

 private:
  std::unique_ptr<win::UserTestHost> host_ = std::make_unique<win::UserTestHost>("", 640, 480, 8);
  bench::StoredFiles files_{"pigbench"};
  pk::Bytes dib_;
  win::HDC dc_ = 0;
};

void BM_pig_draw_first_vs_cached(benchmark::State& state) {
  Scene s;
  double first = 0, cached = 0;
  for (auto _ : state) {
    s.forget();
    first += timed([&] { return s.draw(); });
    cached += timed([&] { return s.draw(); });
  }
  state.counters["ratio"] = cached > 0 ? first / cached : 0;
}
BENCHMARK(BM_pig_draw_first_vs_cached);

void BM_pig_draw_first_vs_stretchdibits(benchmark::State& state) {
  Scene s;
  double first = 0, stretch = 0;
  for (auto _ : state) {
    s.forget();
    first += timed([&] { return s.draw(); });
    stretch += timed([&] { return s.stretch(); });
  }
  state.counters["ratio"] = stretch > 0 ? first / stretch : 0;
}
BENCHMARK(BM_pig_draw_first_vs_stretchdibits);

void BM_pig_draw_cached_vs_stretchdibits(benchmark::State& state) {
  Scene s;
  s.forget();
  s.draw();
  double cached = 0, stretch = 0;
  for (auto _ : state) {
    cached += timed([&] { return s.draw(); });
    stretch += timed([&] { return s.stretch(); });
  }
  state.counters["ratio"] = stretch > 0 ? cached / stretch : 0;
}
BENCHMARK(BM_pig_draw_cached_vs_stretchdibits);

}  // namespace
