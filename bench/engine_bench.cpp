// The flowline stepper running a piece of 10,000 Calc icons under the root
// (each "x := x + 1") against the evaluator running the same 10,000
// compiled blocks, taken from the icons beforehand. BM_calcs_vs_ev_eval
// runs both in turns and reports the ratio of their times as the counter
// "ratio" (above 1: the stepper is slower; it also walks the tree, finds
// and checks each icon's block and traces nothing).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/stored_files.h"
#include "bench/timed.h"
#include "core/mem/mem.h"
#include "core/world/nd.h"
#include "engine/exkernel.h"
#include "expr/eval.h"
#include "expr/value.h"
#include "expr/var.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/piecekit_expr.h"

namespace {

constexpr int16_t kCalcs = 10000;
constexpr int16_t kFirst = pk::kFirstUserNode;

class Piece : public bench::StoredPiece {
 public:
  Piece() : StoredPiece("enginebench") {
    pk::Piece piece;
    piece.node_count = kFirst + kCalcs;
    pk::add_icon(piece, 1, ND_MAP, 0, 0, kFirst);
    for (int16_t i = 0; i < kCalcs; ++i) {
      const int16_t n = static_cast<int16_t>(kFirst + i);
      pk::add_calc_line(pk::add_icon(piece, n, ND_CALC, 1, i + 1 < kCalcs ? n + 1 : 0, 0),
                        "x := x + 1");
    }
    pk::add_variables(piece, {{1, "x", pk::stored_integer(piece.order, 0)}});
    pk::DescriptionError error;
    if (!pk::compile_expressions(piece, &error) || !open("CALCS.Q4R", piece)) return;
    for (int16_t i = 0; i < kCalcs; ++i)
      blocks_.push_back(nd_group_get_hand(1, static_cast<int16_t>(kFirst + i), 1001));
    ok_ = blocks_.back() != nullptr;
  }
  ~Piece() {
    for (MemBlockRef b : blocks_) mem_free(b);
  }
  // The flowline from node 1 to its end: the steps taken.
  int32_t run_flowline() const {
    exkernel_reset();
    int32_t steps = 0;
    while (!exkernel_step()) ++steps;
    return steps;
  }
  // Each icon's block evaluated in its context, as the Calc's enter step does.
  int32_t run_blocks() const {
    int32_t sum = 0;
    for (int16_t i = 0; i < kCalcs; ++i) {
      Value v;
      sum +=
          ev_eval(nd_make_id(1, static_cast<int16_t>(kFirst + i)),
                  reinterpret_cast<const CompiledBlock*>(blocks_[static_cast<size_t>(i)]), &v, 1);
      ev_free_value(&v);
    }
    return sum;
  }

 private:
  std::vector<MemBlockRef> blocks_;
};

Piece& piece() {
  static Piece p;
  return p;
}

void BM_calcs_flowline(benchmark::State& state) {
  if (!piece().ok()) return state.SkipWithError("the piece did not open");
  for (auto _ : state) benchmark::DoNotOptimize(piece().run_flowline());
  state.SetItemsProcessed(state.iterations() * kCalcs);
}
BENCHMARK(BM_calcs_flowline);

void BM_calcs_ev_eval(benchmark::State& state) {
  if (!piece().ok()) return state.SkipWithError("the piece did not open");
  for (auto _ : state) benchmark::DoNotOptimize(piece().run_blocks());
  state.SetItemsProcessed(state.iterations() * kCalcs);
}
BENCHMARK(BM_calcs_ev_eval);

void BM_calcs_vs_ev_eval(benchmark::State& state) {
  if (!piece().ok()) return state.SkipWithError("the piece did not open");
  double flowline = 0, blocks = 0;
  for (auto _ : state) {
    flowline += timed([] { return piece().run_flowline(); });
    blocks += timed([] { return piece().run_blocks(); });
  }
  state.SetItemsProcessed(state.iterations() * kCalcs * 2);
  state.counters["ratio"] = blocks > 0 ? flowline / blocks : 0;
}
BENCHMARK(BM_calcs_vs_ev_eval);

}  // namespace
