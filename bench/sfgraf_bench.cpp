// A Calc icon making 1,000 Box calls (rectangles of 24 x 16 stepped over a
// 320 x 240 8-bit presentation, in a repeat loop: 1,000 calls written out
// pass the 65,535 bytes of a compiled block) run as the Calc's enter step
// runs it, against gfx_rect drawing the same 1,000 rectangles in the same
// style into a memory context of the screen's size. BM_box_vs_gfx_rect runs
// both in turns and reports the ratio of their times as "ratio" (above 1:
// Box is slower; each call also builds a shape record, adds it to the
// icon's drawing object, sets LastX and LastY and brings the screen up to
// date), and each side's time as "box_us" and "rect_us".
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench/presented_piece.h"
#include "bench/timed.h"
#include "core/mem/mem.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "display/gfx.h"
#include "engine/exobj.h"
#include "engine/services.h"
#include "expr/eval.h"
#include "expr/sf_graf.h"
#include "expr/value.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/piecekit_expr.h"
#include "win/gdi/gdi.h"

namespace {

constexpr int kBoxes = 1000;
constexpr int16_t kCalc = pk::kFirstUserNode;
constexpr int16_t kWidth = 320, kHeight = 240;

// Box i's rectangle: stepped over the screen so that the rectangles overlap
// only in part. The Calc computes the same.
win::RECT box_of(int i) {
  const auto x = static_cast<int16_t>(i * 7 % (kWidth - 24));
  const auto y = static_cast<int16_t>(i * 13 % (kHeight - 16));
  return {x, y, static_cast<int16_t>(x + 24), static_cast<int16_t>(y + 16)};
}

const char kCalcText[] =
    "repeat with i := 0 to 999\r"
    "  x := MOD(i * 7, 296)\r"
    "  y := MOD(i * 13, 224)\r"
    "  Box(1, x, y, x + 24, y + 16)\r"
    "end repeat";
static_assert(kBoxes == 1000 && kWidth - 24 == 296 && kHeight - 16 == 224);

class Scene : public bench::PresentedPiece {
 public:
  Scene() : PresentedPiece("sfgrafbench", kWidth, kHeight) {
    pk::Piece piece;
    piece.node_count = kCalc + 1;
    pk::add_icon(piece, 1, ND_MAP, 0, 0, kCalc);
    pk::add_calc_line(pk::add_icon(piece, kCalc, ND_CALC, 1, 0, 0, "Boxes"), kCalcText);
    pk::add_variables(piece, {{1, "i", pk::stored_integer(piece.order, 0)},
                              {2, "x", pk::stored_integer(piece.order, 0)},
                              {3, "y", pk::stored_integer(piece.order, 0)}});
    pk::DescriptionError error;
    if (!pk::compile_expressions(piece, &error))
      throw std::runtime_error("the benchmark's Calc does not compile: " + error.message);
    present("BOXES.Q4R", piece, "SfgrafBench");
    block_ = nd_group_get_hand(1, kCalc, 1001);
    if (!block_) throw std::runtime_error("the benchmark's Calc has no block");
    sfgraf_reset_state();
    if (boxes() != 0 || shapes() != kBoxes)
      throw std::runtime_error("the benchmark's boxes are not drawn");
    // The style every shape was drawn in: pen 1 of the program's style.
    style_ = sfgraf_style();
  }
  ~Scene() {
    mem_free(block_);
    sfgraf_reset_state();
  }
  // The Calc's block evaluated in its icon's context: the run's error.
  int16_t boxes() const {
    Value v;
    const int16_t error =
        ev_eval(nd_make_id(1, kCalc), reinterpret_cast<const CompiledBlock*>(block_), &v, 1);
    ev_free_value(&v);
    return error;
  }
  // The shapes in the Calc's drawing.
  static int32_t shapes() {
    int32_t count = 0;
    DisplayObject* o = exobj_find(EXOBJ_KIND_DRAWING, nd_make_id(1, kCalc));
    if (!o) return 0;
    DmList nested = dobj_group_list(o);
    if (dml_lock(&nested)) {
      for (uint8_t* r = dml_first(&nested); r; r = dml_next(r)) ++count;
      dml_unlock(&nested);
    }
    dml_unlock(dobj_presentation_list());
    return count;
  }
  // The Calc's drawing erased and the screen updated, for the next turn.
  static void erase() {
    exobj_erase(nd_make_id(1, kCalc), EXOBJ_KIND_DRAWING);
    exwind_update_screen();
    dobj_purge(dobj_presentation_list(), DOBJ_PURGE_FROM_BACK);
  }
  // The same rectangles drawn into the memory context: their count.
  int32_t rects() const {
    const uint32_t background = dobj_background_color();
    for (int i = 0; i < kBoxes; ++i) {
      const win::RECT r = box_of(i);
      gfx_rect(memory(), &style_, &r, background);
    }
    return kBoxes;
  }

 private:
  MemBlockRef block_ = nullptr;
  GraphicStyle style_{};
};

void BM_box_vs_gfx_rect(benchmark::State& state) {
  Scene s;
  s.erase();
  double box = 0, rect = 0;
  for (auto _ : state) {
    box += timed([&] { return s.boxes(); });
    state.PauseTiming();
    s.erase();
    state.ResumeTiming();
    rect += timed([&] { return s.rects(); });
  }
  state.counters["ratio"] = rect > 0 ? box / rect : 0;
  // Each side's time for the 1,000 rectangles, in microseconds.
  const auto n = static_cast<double>(state.iterations());
  state.counters["box_us"] = n > 0 ? box / n * 1e6 : 0;
  state.counters["rect_us"] = n > 0 ? rect / n * 1e6 : 0;
}
BENCHMARK(BM_box_vs_gfx_rect);

}  // namespace
