// Showing 200 Display icons (each a picture of two filled shapes, 20 x 20,
// in rows over a 320 x 240 8-bit screen) and updating the screen, against
// drawing the same 200 picture records with pig_draw into a memory context
// of the screen's size. BM_exdisp_show_vs_pig_draw runs both in turns and
// reports the ratio of their times as "ratio" (above 1: showing is slower;
// it also makes the engine objects, stacks them, and composes the screen
// through the update pass's buffers), and each side's time as "show_us"
// and "draw_us".
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench/presented_piece.h"
#include "bench/timed.h"
#include "core/world/clib.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "display/pig_draw.h"
#include "engine/exdisp.h"
#include "engine/exobj.h"
#include "engine/services.h"
#include "expr/eval.h"
#include "expr/var.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/pig.h"

namespace {

constexpr int16_t kIcons = 200;
constexpr int16_t kFirst = pk::kFirstUserNode;
constexpr int16_t kWidth = 320, kHeight = 240;

// Icon i's picture: a filled square and an oval in it, 16 to a row.
pk::Bytes picture(int16_t i) {
  const auto x = static_cast<int16_t>((i % 16) * 20), y = static_cast<int16_t>((i / 16) * 18);
  const pk::PigRect r{x, y, static_cast<int16_t>(x + 20), static_cast<int16_t>(y + 20)};
  pk::PigWriter w(pk::Order::little, r);
  w.fill_on(true)
      .fill_color({static_cast<uint8_t>(i), 40, static_cast<uint8_t>(255 - i)})
      .line_on(true)
      .rect(r)
      .fill_color({255, 255, 0})
      .oval({static_cast<int16_t>(x + 4), static_cast<int16_t>(y + 4), static_cast<int16_t>(x + 16),
             static_cast<int16_t>(y + 16)});
  return w.bytes();
}

class Scene : public bench::PresentedPiece {
 public:
  Scene() : PresentedPiece("exdispbench", kWidth, kHeight) {
    pk::Piece piece;
    piece.node_count = kFirst + kIcons;
    pk::add_icon(piece, 1, ND_MAP, 0, 0, kFirst);
    for (int16_t i = 0; i < kIcons; ++i) {
      const auto n = static_cast<int16_t>(kFirst + i);
      pk::add_icon(piece, n, ND_DISPLAY, 1, i + 1 < kIcons ? static_cast<int16_t>(n + 1) : 0);
      pk::add_display_picture(piece, n, picture(i));
    }
    present("SHOW.Q4R", piece, "ExdispBench");
    if (show() != kIcons || draw() != 0)
      throw std::runtime_error("the benchmark's displays are not shown");
  }
  // Every icon shown as it executes, the screen updated: the icons shown.
  int32_t show() const {
    int32_t shown = 0;
    for (int16_t i = 0; i < kIcons; ++i) {
      if (exdisp_show(nd_make_id(1, static_cast<int16_t>(kFirst + i)), EXDISP_SHOW_EXECUTE))
        ++shown;
    }
    exwind_update_screen();
    return shown;
  }
  // Every icon's object erased and the screen updated, for the next turn.
  void erase() const {
    for (int16_t i = 0; i < kIcons; ++i)
      exobj_erase(nd_make_id(1, static_cast<int16_t>(kFirst + i)), EXOBJ_KIND_CONTENT);
    exwind_update_screen();
    dobj_purge(dobj_presentation_list(), DOBJ_PURGE_FROM_BACK);
  }
  // The same pictures drawn into the memory context: the first error, or 0.
  int16_t draw() const {
    int16_t rc = 0;
    for (int16_t i = 0; i < kIcons; ++i) {
      const PigRecordDrawRequest r{
          .record = clib_content_record(nd_make_id(1, static_cast<int16_t>(kFirst + i))),
          .dc = memory(),
          .flags = PIG_DRAW_CACHE};
      if (int16_t e = pig_draw(&r)) rc = e;
    }
    return rc;
  }
};

void BM_exdisp_show_vs_pig_draw(benchmark::State& state) {
  Scene s;
  s.erase();
  double show = 0, draw = 0;
  for (auto _ : state) {
    show += timed([&] { return s.show(); });
    state.PauseTiming();
    s.erase();
    state.ResumeTiming();
    draw += timed([&] { return s.draw(); });
  }
  state.counters["ratio"] = draw > 0 ? show / draw : 0;
  // Each side's time for the 200 pictures, in microseconds.
  const auto n = static_cast<double>(state.iterations());
  state.counters["show_us"] = n > 0 ? show / n * 1e6 : 0;
  state.counters["draw_us"] = n > 0 ? draw / n * 1e6 : 0;
}
BENCHMARK(BM_exdisp_show_vs_pig_draw);

}  // namespace
