// Small memory blocks against malloc/free: a mixed pattern of 16..512-byte
// blocks with many alive, as the containers and byte streams of the core
// produce them. BM_mem_vs_malloc runs both in turns and reports the ratio of
// their times as the counter "ratio" (above 1: mem_ is slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "core/mem/mem.h"

namespace {

constexpr int kLive = 4096;
constexpr int kStepsPerTurn = 4096;

struct Lcg {
  uint32_t state = 12345;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

struct MemBlocks {
  static void* take(int32_t n) { return mem_alloc(n, MEM_MOVABLE); }
  static void give(void* p) { mem_free(static_cast<MemBlockRef>(p)); }
};

struct Malloc {
  static void* take(int32_t n) { return std::malloc(n); }
  static void give(void* p) { std::free(p); }
};

// Many live blocks; each step frees one at random and takes one of a random
// size in its place, touching its first and last byte as a user would.
template <class Allocator>
class Pattern {
 public:
  Pattern() : live_(kLive) {
    for (void*& p : live_) p = take();
  }
  ~Pattern() {
    for (void* p : live_) Allocator::give(p);
  }
  void steps(int count) {
    for (int i = 0; i < count; ++i) {
      void*& slot = live_[rng_.next() % kLive];
      Allocator::give(slot);
      slot = take();
    }
  }

 private:
  void* take() {
    int32_t n = 16 + static_cast<int32_t>(rng_.next() % 497);
    auto* p = static_cast<volatile uint8_t*>(Allocator::take(n));
    p[0] = 1;
    p[n - 1] = 2;
    return const_cast<uint8_t*>(p);
  }
  std::vector<void*> live_;
  Lcg rng_;
};

template <class Allocator>
void BM_alloc_free(benchmark::State& state) {
  Pattern<Allocator> pattern;
  for (auto _ : state) pattern.steps(1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_alloc_free<MemBlocks>)->Name("BM_mem_alloc_free");
BENCHMARK(BM_alloc_free<Malloc>)->Name("BM_malloc_free");

template <class Allocator>
double timed_turn(Pattern<Allocator>& pattern) {
  auto start = std::chrono::steady_clock::now();
  pattern.steps(kStepsPerTurn);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_mem_vs_malloc(benchmark::State& state) {
  Pattern<MemBlocks> blocks;
  Pattern<Malloc> heap;
  double mem_seconds = 0, malloc_seconds = 0;
  for (auto _ : state) {
    mem_seconds += timed_turn(blocks);
    malloc_seconds += timed_turn(heap);
  }
  state.SetItemsProcessed(state.iterations() * kStepsPerTurn * 2);
  state.counters["ratio"] = malloc_seconds > 0 ? mem_seconds / malloc_seconds : 0;
}
BENCHMARK(BM_mem_vs_malloc);

}  // namespace
