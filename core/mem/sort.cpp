#include "core/mem/sort.h"

#include <cstddef>
#include <utility>

namespace {

struct Range {
  uint8_t* base;
  size_t size;
  SortCompare compare;
  void* context;

  uint8_t* at(int32_t i) const { return base + static_cast<size_t>(i) * size; }
  int16_t order(int32_t i, int32_t j) const { return compare(at(i), at(j), context); }
  void exchange(int32_t i, int32_t j) const {
    uint8_t* a = at(i);
    uint8_t* b = at(j);
    for (size_t k = 0; k < size; ++k) std::swap(a[k], b[k]);
  }
};

// The first element of a range is its pivot. The scans never leave the
// range, so even a compare that is no consistent order cannot make them run
// off the array, and every pass places the pivot, so the ranges shrink.
void sort_range(const Range& r, int32_t low, int32_t high) {
  while (low < high) {
    int32_t up = low + 1;
    int32_t down = high;
    for (;;) {
      while (up <= high && r.order(up, low) <= 0) ++up;
      while (down > low && r.order(down, low) >= 0) --down;
      if (down <= up) break;
      r.exchange(up, down);
    }
    if (down != low) r.exchange(low, down);
    // The smaller side by recursion keeps the depth logarithmic.
    if (down - low < high - down) {
      sort_range(r, low, down - 1);
      low = down + 1;
    } else {
      sort_range(r, down + 1, high);
      high = down - 1;
    }
  }
}

}  // namespace

void sort_quick(void* base, int32_t count, int32_t element_size, SortCompare compare,
                void* context) {
  if (!base || count < 2 || element_size <= 0 || !compare) return;
  Range r{static_cast<uint8_t*>(base), static_cast<size_t>(element_size), compare, context};
  int32_t i = 0;
  while (i + 1 < count && r.order(i, i + 1) <= 0) ++i;
  if (i + 1 >= count) return;
  sort_range(r, 0, count - 1);
}
