// The program's in-place sort, used by block arrays, id sets and lists.
#pragma once
#include <cstdint>

// Negative, 0 or positive as `a` belongs before, with or after `b`. The
// context is the caller's, handed through unchanged, so that sorts may nest.
using SortCompare = int16_t (*)(const void* a, const void* b, void* context);

// Sorts `count` elements of `element_size` bytes at `base` in place, in
// n log n compares whatever the input (median-of-three quicksort, heap sort
// past a depth limit). An array already in order is checked with count - 1
// compares and left untouched; the order of equal elements is not kept.
void sort_quick(void* base, int32_t count, int32_t element_size, SortCompare compare,
                void* context);
