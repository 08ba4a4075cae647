// The time of one call, for benchmarks that run a hot path and its
// reference in turns and report the ratio of their times.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>

// Seconds f() took; its result is kept from the optimiser.
template <typename F>
double timed(F f) {
  auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(f());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
