// sort_quick's bound on compares: n log n for every input shape, also
// against a compare that picks its answers to make a quicksort quadratic.
#include "core/mem/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

struct Counted {
  int64_t calls = 0;
};

int16_t by_value(const void* a, const void* b, void* context) {
  ++static_cast<Counted*>(context)->calls;
  int32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return static_cast<int16_t>((x > y) - (x < y));
}

constexpr int32_t kCount = 4096;

// Four n log2 n compares: the first-element pivot took n^2 / 2 on most of
// these shapes.
constexpr int64_t kBound = 4 * int64_t{kCount} * 12;

TEST(SortQuick, EveryInputShapeTakesNLogNCompares) {
  std::mt19937 rng(7);
  struct Shape {
    const char* name;
    int32_t (*key)(int32_t i, std::mt19937& rng);
  } shapes[] = {
      {"reversed", [](int32_t i, std::mt19937&) { return kCount - i; }},
      {"ordered then one swap", [](int32_t i, std::mt19937&) { return i == 0 ? kCount : i; }},
      {"organ pipe", [](int32_t i, std::mt19937&) { return std::min(i, kCount - i); }},
      {"sawtooth", [](int32_t i, std::mt19937&) { return i % 64; }},
      {"three values", [](int32_t i, std::mt19937&) { return (i * 7) % 3; }},
      {"all equal but the first", [](int32_t i, std::mt19937&) { return i == 0 ? 1 : 0; }},
      {"random", [](int32_t, std::mt19937& r) { return static_cast<int32_t>(r() % 1000000); }},
  };
  for (const Shape& s : shapes) {
    std::vector<int32_t> data(kCount);
    for (int32_t i = 0; i < kCount; ++i) data[i] = s.key(i, rng);
    std::vector<int32_t> want = data;
    std::sort(want.begin(), want.end());
    Counted counted;
    sort_quick(data.data(), kCount, 4, by_value, &counted);
    EXPECT_EQ(data, want) << s.name;
    EXPECT_LE(counted.calls, kBound) << s.name;
  }
}

// McIlroy's adversary: every element starts as "gas", worth more than any
// settled value; when two gas elements meet, one is settled at the next
// value, preferring the one that looks like the pivot. The answers always
// form one order, which is the order the array must end in.
struct Adversary {
  std::vector<int32_t> value;
  int32_t gas = 0, settled = 0, candidate = -1;
  int64_t calls = 0;
  explicit Adversary(int32_t n) : value(n, n), gas(n) {}
};

int16_t adversary_compare(const void* a, const void* b, void* context) {
  auto* adv = static_cast<Adversary*>(context);
  ++adv->calls;
  int32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  std::vector<int32_t>& v = adv->value;
  if (v[x] == adv->gas && v[y] == adv->gas) v[x == adv->candidate ? x : y] = adv->settled++;
  if (v[x] == adv->gas) {
    adv->candidate = x;
  } else if (v[y] == adv->gas) {
    adv->candidate = y;
  }
  return static_cast<int16_t>((v[x] > v[y]) - (v[x] < v[y]));
}

TEST(SortQuick, AnAdversaryCannotMakeItQuadratic) {
  Adversary adv(kCount);
  std::vector<int32_t> items(kCount);
  std::iota(items.begin(), items.end(), 0);
  sort_quick(items.data(), kCount, 4, adversary_compare, &adv);
  EXPECT_LE(adv.calls, kBound);
  for (int32_t i = 1; i < kCount; ++i) ASSERT_LE(adv.value[items[i - 1]], adv.value[items[i]]) << i;
}

// Elements wider than the exchange's chunk move whole.
TEST(SortQuick, WideElementsMoveWhole) {
  constexpr int kWidth = 37;
  std::vector<uint8_t> data;
  for (int i = 0; i < 50; ++i)
    for (int k = 0; k < kWidth; ++k) data.push_back(static_cast<uint8_t>((i * 13 % 50) + k));
  auto first = [](const void* a, const void* b, void*) -> int16_t {
    return static_cast<int16_t>(*static_cast<const uint8_t*>(a) - *static_cast<const uint8_t*>(b));
  };
  sort_quick(data.data(), 50, kWidth, first, nullptr);
  for (int i = 0; i < 50; ++i)
    for (int k = 0; k < kWidth; ++k) ASSERT_EQ(data[i * kWidth + k], i + k) << i << " " << k;
}

}  // namespace
