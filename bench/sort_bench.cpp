// sort_quick against std::sort on 32,767 four-byte numbers, in reversed
// and in random order. BM_sort_quick_vs_std_sort runs both on the same input
// in turns and reports the ratio of their times as the counter "ratio"
// (above 1: sort_quick is slower). sort_quick pays for its compare by
// pointer and its element size by value, which std::sort inlines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "core/mem/sort.h"

namespace {

constexpr int32_t kCount = 32767;

enum class Input { kReversed, kRandom };

std::vector<int32_t> make_input(Input kind) {
  std::vector<int32_t> v(kCount);
  if (kind == Input::kReversed) {
    for (int32_t i = 0; i < kCount; ++i) v[i] = kCount - i;
  } else {
    std::mt19937 rng(12345);
    for (int32_t& x : v) x = static_cast<int32_t>(rng() % 1000000);
  }
  return v;
}

int16_t by_value(const void* a, const void* b, void*) {
  int32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return static_cast<int16_t>((x > y) - (x < y));
}

double timed_sort_quick(std::vector<int32_t> v) {
  auto start = std::chrono::steady_clock::now();
  sort_quick(v.data(), kCount, 4, by_value, nullptr);
  benchmark::DoNotOptimize(v.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double timed_std_sort(std::vector<int32_t> v) {
  auto start = std::chrono::steady_clock::now();
  std::sort(v.begin(), v.end());
  benchmark::DoNotOptimize(v.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_sort_quick_vs_std_sort(benchmark::State& state, Input kind) {
  const std::vector<int32_t> input = make_input(kind);
  double ours = 0, reference = 0;
  for (auto _ : state) {
    ours += timed_sort_quick(input);
    reference += timed_std_sort(input);
  }
  state.SetItemsProcessed(state.iterations() * kCount * 2);
  state.counters["ratio"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK_CAPTURE(BM_sort_quick_vs_std_sort, reversed, Input::kReversed);
BENCHMARK_CAPTURE(BM_sort_quick_vs_std_sort, random, Input::kRandom);

}  // namespace
