#include "core/mem/sort.h"

#include <cstddef>
#include <cstring>

namespace {

// Ranges this short are finished by insertion.
constexpr int32_t kInsertionRange = 12;
// From this length the pivot is the median of three medians of three.
constexpr int32_t kNintherRange = 40;

struct Range {
  uint8_t* base;
  size_t size;
  SortCompare compare;
  void* context;

  uint8_t* at(int32_t i) const { return base + static_cast<size_t>(i) * size; }
  int16_t order(int32_t i, int32_t j) const { return compare(at(i), at(j), context); }
  void exchange(int32_t i, int32_t j) const {
    if (i == j) return;
    uint8_t* a = at(i);
    uint8_t* b = at(j);
    // The common widths by fixed-size copies, which compile to moves.
    switch (size) {
      case 2:
        return swap_fixed<2>(a, b);
      case 4:
        return swap_fixed<4>(a, b);
      case 8:
        return swap_fixed<8>(a, b);
      case 16:
        return swap_fixed<16>(a, b);
      default:
        break;
    }
    size_t k = 0;
    for (; k + 16 <= size; k += 16) swap_fixed<16>(a + k, b + k);
    for (; k < size; ++k) swap_fixed<1>(a + k, b + k);
  }
  template <size_t N>
  static void swap_fixed(uint8_t* a, uint8_t* b) {
    uint8_t t[N];
    std::memcpy(t, a, N);
    std::memcpy(a, b, N);
    std::memcpy(b, t, N);
  }
};

// Every loop below is bounded by its range, never by what the compare
// answers, so even a compare that is no consistent order cannot make a scan
// run off the array, and every step makes progress, so the sort ends.

void insertion_sort(const Range& r, int32_t low, int32_t high) {
  for (int32_t i = low + 1; i <= high; ++i) {
    for (int32_t j = i; j > low && r.order(j - 1, j) > 0; --j) r.exchange(j - 1, j);
  }
}

void sift_down(const Range& r, int32_t low, int32_t root, int32_t count) {
  for (;;) {
    int32_t child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && r.order(low + child, low + child + 1) < 0) ++child;
    if (r.order(low + root, low + child) >= 0) return;
    r.exchange(low + root, low + child);
    root = child;
  }
}

// The fallback past the depth limit: n log n whatever the input.
void heap_sort(const Range& r, int32_t low, int32_t high) {
  const int32_t count = high - low + 1;
  for (int32_t root = count / 2 - 1; root >= 0; --root) sift_down(r, low, root, count);
  for (int32_t last = count - 1; last > 0; --last) {
    r.exchange(low, low + last);
    sift_down(r, low, 0, last);
  }
}

// The index of the median of three elements.
int32_t median_of(const Range& r, int32_t a, int32_t b, int32_t c) {
  if (r.order(a, b) < 0) {
    if (r.order(b, c) < 0) return b;
    return r.order(a, c) < 0 ? c : a;
  }
  if (r.order(a, c) < 0) return a;
  return r.order(b, c) < 0 ? c : b;
}

// Moves the pivot to the front: the median of the first, middle and last
// elements, or in a long range the median of three such medians spread over
// it, so that ordered, reversed and nearly ordered ranges split near their
// middle.
void pivot_to_front(const Range& r, int32_t low, int32_t high) {
  const int32_t mid = low + (high - low) / 2;
  int32_t m;
  if (high - low < kNintherRange) {
    m = median_of(r, low, mid, high);
  } else {
    const int32_t step = (high - low) / 8;
    m = median_of(r, median_of(r, low, low + step, low + 2 * step),
                  median_of(r, mid - step, mid, mid + step),
                  median_of(r, high - 2 * step, high - step, high));
  }
  r.exchange(low, m);
}

// The pivot at `low` goes to its place, which is answered: everything before
// it compares at most equal, everything after at least equal. Both scans
// stop at elements equal to the pivot, so a run of equal elements splits in
// the middle instead of one at a time.
int32_t partition(const Range& r, int32_t low, int32_t high) {
  int32_t up = low + 1;
  int32_t down = high;
  for (;;) {
    while (up <= high && r.order(up, low) < 0) ++up;
    while (down > low && r.order(down, low) > 0) --down;
    if (down <= up) break;
    r.exchange(up++, down--);
  }
  r.exchange(low, down);
  return down;
}

void sort_range(const Range& r, int32_t low, int32_t high, int depth) {
  while (high - low >= kInsertionRange) {
    if (depth-- == 0) {
      heap_sort(r, low, high);
      return;
    }
    pivot_to_front(r, low, high);
    int32_t place = partition(r, low, high);
    // The smaller side by recursion keeps the stack logarithmic.
    if (place - low < high - place) {
      sort_range(r, low, place - 1, depth);
      low = place + 1;
    } else {
      sort_range(r, place + 1, high, depth);
      high = place - 1;
    }
  }
  insertion_sort(r, low, high);
}

}  // namespace

void sort_quick(void* base, int32_t count, int32_t element_size, SortCompare compare,
                void* context) {
  if (!base || count < 2 || element_size <= 0 || !compare) return;
  Range r{static_cast<uint8_t*>(base), static_cast<size_t>(element_size), compare, context};
  int32_t i = 0;
  while (i + 1 < count && r.order(i, i + 1) <= 0) ++i;
  if (i + 1 >= count) return;
  int depth = 0;
  for (int32_t n = count; n > 1; n >>= 1) depth += 2;
  sort_range(r, 0, count - 1, depth);
}
