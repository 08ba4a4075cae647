// Judging a click while an interaction with 50 hot spots waits and 20
// perpetual hot spots of another interaction stand before it, against a
// plain point-in-rectangle loop over the same 70 areas. The click lies in
// the last hot spot only, so both go through every area. BM_judge_vs_rects
// runs both in turns and reports the ratio of their times as the counter
// "ratio" (above 1: judging is slower; it also reads each response's class,
// options and area from the piece and sends it a message).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/stored_files.h"
#include "bench/timed.h"
#include "core/mem/bytes.h"
#include "core/world/nd.h"
#include "engine/exanswer.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "tools/piecekit/piecekit.h"

namespace {

constexpr int16_t kSpots = 50, kPerpetual = 20;
constexpr int16_t kWaiting = 7, kEarlier = kWaiting + kSpots + 1;
constexpr int16_t kNodes = kEarlier + kPerpetual + 1;

struct Area {
  int16_t left, top, right, bottom;
};

// Spot i of a 10-wide grid of 20 x 20 squares; the perpetual ones lie
// below the grid.
Area area_of(int i) {
  return {static_cast<int16_t>(i % 10 * 30), static_cast<int16_t>(i / 10 * 30),
          static_cast<int16_t>(i % 10 * 30 + 20), static_cast<int16_t>(i / 10 * 30 + 20)};
}

int16_t waiting_interaction(NodeMessage* m) {
  if (m->code == NODE_WAIT_STEP) exkernel_set_waiting();
  return 0;
}

class Piece : public bench::StoredPiece {
 public:
  Piece() : StoredPiece("judgebench") {
    pk::Piece piece;
    piece.node_count = kNodes;
    pk::add_icon(piece, 1, ND_MAP, 0, 0, kWaiting);
    pk::add_icon(piece, kWaiting, ND_INTERACTION, 1, kEarlier, kWaiting + 1, "Grid");
    pk::add_icon(piece, kEarlier, ND_INTERACTION, 1, 0, kEarlier + 1, "Always");
    for (int i = 0; i < kSpots + kPerpetual; ++i) {
      const bool perpetual = i >= kSpots;
      const int16_t parent = perpetual ? kEarlier : kWaiting;
      const int16_t first = perpetual ? kEarlier + 1 : kWaiting + 1;
      const int16_t last = perpetual ? kEarlier + kPerpetual : kWaiting + kSpots;
      const auto n = static_cast<int16_t>(first + (perpetual ? i - kSpots : i));
      pk::Icon& spot = pk::add_icon(piece, n, ND_MAP, parent, n < last ? n + 1 : 0);
      spot.cls = RESP_HOT_SPOT;
      spot.class_part.assign(static_cast<size_t>(pk::class_part_size(RESP_HOT_SPOT)), 0);
      spot.class_part[0] = perpetual ? 0x02 : 0;
      const Area a = area_of(i);
      const int16_t edges[4] = {a.left, a.top, a.right, a.bottom};
      for (int k = 0; k < 4; ++k)
        le16_put(spot.class_part.data() + 1 + 2 * k, static_cast<uint16_t>(edges[k]));
      areas_.push_back(a);
    }
    if (!open("GRID.Q4R", piece)) return;
    exkernel_set_icon_handler(ND_INTERACTION, waiting_interaction);
    exkernel_reset();
    for (int i = 0; i < 20 && exkernel_state() != STEP_WAITING; ++i) exkernel_step();
    exanswer_broadcast(nd_make_id(1, kEarlier), RMSG_SETUP);
    exanswer_broadcast(nd_make_id(1, kWaiting), RMSG_SETUP);
    ok_ = exkernel_current_node() == nd_make_id(1, kWaiting) && judge() == kWaiting + kSpots;
  }
  // The click in the last spot of the grid: the node it matched.
  int32_t judge() const {
    const Area last = area_of(kSpots - 1);
    JudgeResult result{};
    const JudgeInput click{.kind = JUDGE_CLICK,
                           .x = static_cast<int16_t>(last.left + 5),
                           .y = static_cast<int16_t>(last.top + 5)};
    return exjudge_judge(click, &result) ? nd_id_node(result.response) : 0;
  }
  // The same point against the areas in the judging's order: the perpetual
  // ones first, then the grid.
  int32_t rects() const {
    const Area last = area_of(kSpots - 1);
    const int16_t x = static_cast<int16_t>(last.left + 5), y = static_cast<int16_t>(last.top + 5);
    const size_t count = areas_.size();
    for (size_t k = 0; k < count; ++k) {
      const size_t i = (k + kSpots) % count;
      const Area& a = areas_[i];
      if (x >= a.left && x < a.right && y >= a.top && y < a.bottom) return static_cast<int32_t>(i);
    }
    return -1;
  }

 private:
  std::vector<Area> areas_;
};

Piece& piece() {
  static Piece p;
  return p;
}

void BM_judge_click(benchmark::State& state) {
  if (!piece().ok()) return state.SkipWithError("the piece did not wait at its grid");
  for (auto _ : state) benchmark::DoNotOptimize(piece().judge());
}
BENCHMARK(BM_judge_click);

void BM_rects_click(benchmark::State& state) {
  if (!piece().ok()) return state.SkipWithError("the piece did not wait at its grid");
  for (auto _ : state) benchmark::DoNotOptimize(piece().rects());
}
BENCHMARK(BM_rects_click);

void BM_judge_vs_rects(benchmark::State& state) {
  if (!piece().ok()) return state.SkipWithError("the piece did not wait at its grid");
  // Batches, so that each timed span is well above the clock's grain.
  constexpr int kBatch = 200;
  double judging = 0, loop = 0;
  for (auto _ : state) {
    judging += timed([] {
      int32_t sum = 0;
      for (int k = 0; k < kBatch; ++k) sum += piece().judge();
      return sum;
    });
    loop += timed([] {
      int32_t sum = 0;
      for (int k = 0; k < kBatch; ++k) sum += piece().rects();
      return sum;
    });
  }
  state.counters["ratio"] = loop > 0 ? judging / loop : 0;
}
BENCHMARK(BM_judge_vs_rects);

}  // namespace
