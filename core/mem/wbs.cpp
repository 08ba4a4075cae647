/*
 * Keeps equal-sized elements in one memory block, each in a slot rounded up to a power of two, and
 * addresses them from 1. Operations that add or remove elements change the count and let wbs_fit
 * resize the block to suit; since that may move it, they work with indexes and offsets and compute
 * pointers afresh. Searches and sorts share search_order, so an array sorted with a kind and
 * offset must be searched with the same ones. Sources that lie in the array itself are tracked by
 * take_source. Locks publish the block's address for wbs_at but do not stop it from moving.
 */
#include "core/mem/wbs.h"

#include <algorithm>
#include <cstring>

#include "core/mem/sort.h"

namespace {

// Blocks up to this many bytes are not shrunk by wbs_fit.
constexpr int32_t kKeepSmall = 32;
// The largest power of two an int32 holds, so the doubling in stride_for cannot overflow.
constexpr int32_t kMaxStride = 1 << 30;

// Reduces a wide difference to -1, 0 or 1, because cutting it to 16 bits could change its sign:
// 65536 would become 0.
int16_t sign(int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

template <class T>
T key_at(const void* element, int32_t offset) {
  // Copied out because an offset into an element need not be aligned for T.
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(element) + offset, sizeof v);
  return v;
}

// The order of the searching, sorting and inserting operations. Kind 2
// without a callback compares signed 16-bit keys: the order that a 16-bit
// difference gives wherever it is an order at all, and an order for every
// pair of keys.
int16_t search_order(const BlockArray* array, const void* a, const void* b, int16_t kind,
                     int16_t offset) {
  if (kind == 2 && !array->compare) {
    return sign(int32_t{key_at<int16_t>(a, offset)} - key_at<int16_t>(b, offset));
  }
  // The remaining cases agree with wbs_compare. Kind 2 does not: 0xFFFF sorts before 1 here, as
  // -1, but after it in wbs_compare, so the two must not be mixed on one sorted array.
  return wbs_compare(array, a, b, kind, offset);
}

// Works from data, so no lock is needed. The index is not checked; callers also use count + 1, the
// place just past the last element, as the source of an empty move.
uint8_t* slot(const BlockArray* array, int32_t index) {
  return array->data + static_cast<size_t>(index - 1) * static_cast<size_t>(array->stride);
}

void set_data(BlockArray* array, MemBlockRef block) {
  array->data = block;
  if (array->lock_count > 0) array->address = block;
}

// Where `p` lies in the array's block, so that an element taken from the
// array itself is found again after the block moved; -1 outside it.
int64_t offset_in_block(const BlockArray* array, const void* p) {
  if (!p || !array->data) return -1;
  auto at = reinterpret_cast<uintptr_t>(p), base = reinterpret_cast<uintptr_t>(array->data);
  if (at < base || at - base >= static_cast<uintptr_t>(mem_size(array->data))) return -1;
  return static_cast<int64_t>(at - base);
}

// Where a source element lies for an append or insert: `*inside` is its
// offset when it is one of the elements held (found again after the block
// moved), else -1. One that reaches into the block's unused tail, which a
// fit may cut off and an insertion may overwrite, is copied to `*copy`
// first. False (nothing to free) when it runs past the block's end or the
// copy cannot be had.
bool take_source(const BlockArray* array, const void*& element, int64_t* inside,
                 MemBlockRef* copy) {
  *copy = nullptr;
  *inside = offset_in_block(array, element);
  // A null element also leaves here and stays null, which store later turns into a zeroed slot.
  if (*inside < 0) return true;
  int64_t end = *inside + array->elem_size;
  // With stride 8 and count 3, the first 24 bytes hold elements. A 6-byte source at offset 16 ends
  // at 22 and is tracked by offset; one at 24 lies in the tail and is copied.
  if (end <= int64_t{array->count} * array->stride) return true;
  if (end > mem_size(array->data)) return false;
  *copy = mem_dup_bytes(element, array->elem_size);
  element = *copy;
  *inside = -1;
  return *copy != nullptr;
}

// Raises the count and fits the block; on failure the count is put back.
bool grow_to(BlockArray* array, int64_t count) {
  if (count > INT32_MAX) return false;
  int32_t old = array->count;
  // wbs_fit reads the count to work out the size needed, so it is raised first. The fit can also
  // shrink a block with much slack, so even an addition may move it.
  array->count = static_cast<int32_t>(count);
  if (wbs_fit(array)) return true;
  array->count = old;
  return false;
}

void store(BlockArray* array, int32_t index, const void* element) {
  if (element) {
    // Copies elem_size bytes only, so the padding up to the stride keeps its old contents; memmove
    // allows the source to overlap the slot.
    std::memmove(slot(array, index), element, static_cast<size_t>(array->elem_size));
  } else {
    std::memset(slot(array, index), 0, static_cast<size_t>(array->stride));
  }
}

// The caller has checked the index. Pointers to elements are stale afterwards, as the later ones
// move down and the fit may move the block.
void remove_at(BlockArray* array, int32_t index) {
  size_t after = static_cast<size_t>(array->count - index) * static_cast<size_t>(array->stride);
  std::memmove(slot(array, index), slot(array, index + 1), after);
  --array->count;
  wbs_fit(array);
}

// Binary search: the 1-based index found, else 0 with the sorted place of
// the key in `*low` (0-based: the number of smaller elements).
int32_t bisect(const BlockArray* array, const void* key, int16_t kind, int16_t offset,
               int32_t* low_out) {
  int32_t low = 0, high = array->count - 1;
  while (low <= high) {
    int32_t middle = low + (high - low) / 2;
    int16_t r = search_order(array, key, slot(array, middle + 1), kind, offset);
    if (r < 0) {
      high = middle - 1;
    } else if (r > 0) {
      low = middle + 1;
    } else {
      return middle + 1;
    }
  }
  if (low_out) *low_out = low;
  return 0;
}

// Carries what search_order needs through the single context pointer of sort_quick.
struct SortContext {
  const BlockArray* array;
  int16_t kind;
  int16_t offset;
};

int16_t sort_compare(const void* a, const void* b, void* context) {
  auto* c = static_cast<const SortContext*>(context);
  return search_order(c->array, a, b, c->kind, c->offset);
}

// Holds a lock for the length of one operation.
class Locked {
 public:
  explicit Locked(BlockArray* array) : array_(array) { wbs_lock(array_); }
  ~Locked() { wbs_unlock(array_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  BlockArray* array_;
};

// Gives the smallest power of two that holds the element, and its exponent: size 6 gives stride 8
// and shift 3, size 0 gives stride 1 and shift 0. The outputs are untouched on refusal.
bool stride_for(int32_t elem_size, int32_t* stride, uint8_t* shift) {
  if (elem_size < 0 || elem_size > kMaxStride) return false;
  int32_t s = 1;
  uint8_t k = 0;
  while (s < elem_size) {
    s <<= 1;
    ++k;
  }
  *stride = s;
  *shift = k;
  return true;
}

}  // namespace

int16_t wbs_create(BlockArray* array, int32_t elem_size, WbsCompare compare) {
  if (!array) return 0;
  *array = BlockArray{};
  int32_t stride;
  uint8_t shift;
  if (!stride_for(elem_size, &stride, &shift)) return 0;
  // One byte rather than none, because a non-null data pointer is what marks an array as valid,
  // even an empty one.
  MemBlockRef block = mem_alloc(1, MEM_MOVABLE | MEM_ZEROINIT);
  if (!block) return 0;
  *array = BlockArray{0, elem_size, stride, shift, 0, compare, block, nullptr};
  return 1;
}

int16_t wbs_attach(BlockArray* array, int32_t elem_size, WbsCompare compare, MemBlockRef block,
                   int32_t count) {
  int32_t stride;
  uint8_t shift;
  if (!array || !block || count < 0 || !stride_for(elem_size, &stride, &shift)) return 0;
  // The stored block must hold full strides: 10 elements of 6 bytes need 80 bytes, not 60. On
  // refusal the descriptor is untouched and the block stays with the caller.
  if (int64_t{count} * stride > mem_size(block)) return 0;
  *array = BlockArray{count, elem_size, stride, shift, 0, compare, block, nullptr};
  return 1;
}

void wbs_detach(BlockArray* array, MemBlockRef* out_block, int32_t* out_count) {
  MemBlockRef block = nullptr;
  int32_t count = 0;
  if (array && array->data) {
    count = array->count;
    int64_t need = int64_t{count} * array->stride;
    block = array->data;
    if (need != mem_size(block)) {
      // If trimming to the exact size fails, the longer block is handed out as it is, with the
      // same count.
      if (MemBlockRef cut = mem_realloc(block, static_cast<int32_t>(need), MEM_MOVABLE)) {
        block = cut;
      }
    }
  }
  if (out_block) {
    *out_block = block;
  } else {
    mem_free(block);
  }
  if (out_count) *out_count = count;
  if (array) *array = BlockArray{};
}

void wbs_free(BlockArray* array) {
  if (!array) return;
  mem_free(array->data);
  *array = BlockArray{};
}

void wbs_clear(BlockArray* array) {
  if (!array || !array->data) return;
  array->count = 0;
  // Falls back to the one-byte block of a new array, so the array stays valid; if that fails, the
  // old block serves on with count 0.
  if (mem_size(array->data) > 1) {
    if (MemBlockRef block = mem_realloc(array->data, 1, MEM_MOVABLE | MEM_ZEROINIT)) {
      set_data(array, block);
    }
  }
}

int16_t wbs_is_valid(const BlockArray* array) { return array && array->data ? 1 : 0; }

int32_t wbs_count(const BlockArray* array) { return array ? array->count : 0; }

// Changes the layout numbers only: stored bytes stay where they are and are read at the new stride
// from then on.
int16_t wbs_set_elem_size(BlockArray* array, int32_t elem_size) {
  int32_t stride;
  uint8_t shift;
  if (!array || !stride_for(elem_size, &stride, &shift)) return 0;
  BlockArray before = *array;
  array->elem_size = elem_size;
  array->stride = stride;
  array->shift = shift;
  if (array->data && int64_t{array->count} * stride > mem_size(array->data)) {
    // A failed fit has not replaced the block, so the saved descriptor, data pointer included, can
    // be restored whole.
    if (int64_t{array->count} * stride > INT32_MAX || !wbs_fit(array)) {
      *array = before;
      return 0;
    }
  }
  return 1;
}

// Answers the element count, unlike wbs_unlock, which answers the remaining locks. Only the first
// lock sets the address; set_data keeps it current after that.
int32_t wbs_lock(BlockArray* array) {
  if (!array) return 0;
  if (array->lock_count++ == 0) array->address = array->data;
  return array->count;
}

int32_t wbs_unlock(BlockArray* array) {
  if (!array) return 0;
  if (array->lock_count > 0) --array->lock_count;
  if (array->lock_count == 0) array->address = nullptr;
  return array->lock_count;
}

// Gives null unless the array is locked. The pointer holds only until the next operation that may
// resize the block or shift elements.
uint8_t* wbs_at(const BlockArray* array, int32_t index) {
  if (!array || !array->address || index < 1 || index > array->count) return nullptr;
  return array->address + static_cast<size_t>(index - 1) * static_cast<size_t>(array->stride);
}

int32_t wbs_append(BlockArray* array, const void* element) {
  if (!array || !array->data) return 0;
  int64_t inside;
  MemBlockRef copy;
  if (!take_source(array, element, &inside, &copy)) return 0;
  int32_t count = 0;
  if (grow_to(array, int64_t{array->count} + 1)) {
    // An inside source is located again from its offset, since grow_to may have moved the block.
    store(array, array->count, inside >= 0 ? array->data + inside : element);
    count = array->count;
  }
  mem_free(copy);
  return count;
}

int16_t wbs_append_n(BlockArray* array, int32_t n, const void* element) {
  if (!array || !array->data || n < 0) return 0;
  if (n == 0) return 1;
  int64_t inside;
  MemBlockRef copy;
  if (!take_source(array, element, &inside, &copy)) return 0;
  // Taken before grow_to raises the count; the new slots run from here to the new count.
  int32_t first = array->count + 1;
  int16_t ok = 0;
  if (grow_to(array, int64_t{array->count} + n)) {
    const void* source = inside >= 0 ? array->data + inside : element;
    for (int32_t i = first; i <= array->count; ++i) store(array, i, source);
    ok = 1;
  }
  mem_free(copy);
  return ok;
}

int16_t wbs_insert(BlockArray* array, int32_t index, const void* element) {
  if (!array || !array->data || index < 1) return 0;
  if (index > array->count) return wbs_append(array, element) ? 1 : 0;
  int64_t inside;
  MemBlockRef copy;
  if (!take_source(array, element, &inside, &copy)) return 0;
  int16_t ok = 0;
  if (grow_to(array, int64_t{array->count} + 1)) {
    size_t from = static_cast<size_t>(index - 1) * static_cast<size_t>(array->stride);
    // The count already includes the new element: inserting at 2 into three elements makes it 4,
    // and 4 - 2 = 2 elements move up.
    std::memmove(slot(array, index + 1), slot(array, index),
                 static_cast<size_t>(array->count - index) * static_cast<size_t>(array->stride));
    // An element taken from the part that moved up moved with it.
    if (inside >= static_cast<int64_t>(from)) inside += array->stride;
    store(array, index, inside >= 0 ? array->data + inside : element);
    ok = 1;
  }
  mem_free(copy);
  return ok;
}

int16_t wbs_put(BlockArray* array, int32_t index, const void* element) {
  if (!array || !array->data || index < 1 || index > array->count) return 0;
  // A null element zeroes the whole slot.
  store(array, index, element);
  return 1;
}

int16_t wbs_get(const BlockArray* array, int32_t index, void* out) {
  if (!array || !array->data || !out || index < 1 || index > array->count) return 0;
  std::memmove(out, slot(array, index), static_cast<size_t>(array->elem_size));
  return 1;
}

int16_t wbs_delete(BlockArray* array, int32_t index) {
  if (!array || !array->data || index < 1 || index > array->count) return 0;
  remove_at(array, index);
  return 1;
}

int32_t wbs_for_each(BlockArray* array, WbsVisit visit, void* context) {
  if (!array || !array->data || !visit) return 0;
  Locked lock(array);
  // Count and slot are read again on each turn, so a visit may change the array. If it deletes the
  // current element, the next one slides into its place and is passed over.
  for (int32_t i = 1; i <= array->count && array->data; ++i) {
    if (!visit(slot(array, i), context)) return i;
  }
  return 0;
}

int32_t wbs_find(BlockArray* array, const void* key, void* out, int16_t kind, int16_t offset) {
  if (!array || !array->data || !key) return 0;
  Locked lock(array);
  for (int32_t i = 1; i <= array->count; ++i) {
    // The stored element comes first here, while the removing and binary searches pass the key
    // first; a callback has to cope with both orders.
    if (search_order(array, slot(array, i), key, kind, offset) == 0) {
      if (out) wbs_get(array, i, out);
      return i;
    }
  }
  return 0;
}

int32_t wbs_find_remove(BlockArray* array, void* key, int16_t kind, int16_t offset) {
  if (!array || !array->data || !key) return 0;
  Locked lock(array);
  for (int32_t i = 1; i <= array->count; ++i) {
    if (search_order(array, key, slot(array, i), kind, offset) == 0) {
      // The key buffer receives the found element, so it needs elem_size bytes. This comes before
      // the removal, which overwrites the slot.
      wbs_get(array, i, key);
      remove_at(array, i);
      return i;
    }
  }
  return 0;
}

int32_t wbs_bsearch(BlockArray* array, const void* key, void* out, int16_t kind, int16_t offset) {
  if (!array || !array->data || !key) return 0;
  Locked lock(array);
  int32_t index = bisect(array, key, kind, offset, nullptr);
  if (index && out) wbs_get(array, index, out);
  return index;
}

int32_t wbs_bsearch_remove(BlockArray* array, void* key, int16_t kind, int16_t offset) {
  if (!array || !array->data || !key) return 0;
  Locked lock(array);
  int32_t index = bisect(array, key, kind, offset, nullptr);
  if (index) {
    wbs_get(array, index, key);
    remove_at(array, index);
  }
  return index;
}

int32_t wbs_insert_sorted(BlockArray* array, void* element, WbsMerge merge, int16_t kind,
                          int16_t offset) {
  if (!array || !array->data || !element) return 0;
  Locked lock(array);
  int32_t low = 0;
  // Either way the answer is the element's position, so the caller cannot tell from it whether the
  // element was inserted or met an equal one.
  int32_t index = bisect(array, element, kind, offset, &low);
  if (index) {
    uint8_t* stored = slot(array, index);
    if (merge) {
      merge(element, stored, kind, offset);
    } else {
      auto* mine = static_cast<uint8_t*>(element);
      // Without a merge the new element replaces the stored one, and the caller gets the old bytes
      // back in its buffer. The keys compare equal, so the order stands.
      for (int32_t k = 0; k < array->elem_size; ++k) std::swap(mine[k], stored[k]);
    }
    return index;
  }
  return wbs_insert(array, low + 1, element) ? low + 1 : 0;
}

void wbs_sort(BlockArray* array, int16_t kind, int16_t offset) {
  if (!array || !array->data) return;
  Locked lock(array);
  SortContext context{array, kind, offset};
  // Sorts by whole strides, so padding travels with its element. The base is passed once, so a
  // compare callback must not resize the array.
  sort_quick(array->data, array->count, array->stride, sort_compare, &context);
}

int16_t wbs_fit(BlockArray* array) {
  if (!array || !array->data) return 0;
  int64_t need = int64_t{array->count} * array->stride;
  int64_t size = mem_size(array->data);
  if (need > size) {
    // A quarter more than needed saves a reallocation on each append: 100 elements of stride 8
    // need 800 bytes and get 1000. Below four elements the quarter rounds to nothing, and when the
    // roomy size cannot be had the exact one is tried.
    int64_t roomy = (int64_t{array->count} + array->count / 4) * array->stride;
    MemBlockRef block = nullptr;
    if (roomy <= INT32_MAX) {
      block = mem_realloc(array->data, static_cast<int32_t>(roomy), MEM_MOVABLE | MEM_ZEROINIT);
    }
    if (!block && need <= INT32_MAX) {
      block = mem_realloc(array->data, static_cast<int32_t>(need), MEM_MOVABLE | MEM_ZEROINIT);
    }
    if (!block) return 0;
    // Shrinks only when over a quarter of the block is idle. A 1000-byte block is kept at 752
    // bytes needed and cut at 744; one just grown for 800 therefore does not shrink at the next
    // fit.
    set_data(array, block);
  } else if (need < size && size > kKeepSmall && need < size - size / 4) {
    // A failed shrink leaves the block as it was, which still holds all.
    if (MemBlockRef block =
            mem_realloc(array->data, static_cast<int32_t>(need), MEM_MOVABLE | MEM_ZEROINIT)) {
      set_data(array, block);
    }
  }
  return 1;
}

int16_t wbs_compare(const BlockArray* array, const void* a, const void* b, int16_t kind,
                    int16_t offset) {
  // A callback decides for every kind; the cases below serve arrays without one.
  if (array && array->compare) return array->compare(a, b, kind, offset);
  switch (kind) {
    case 1:
      return sign(int32_t{key_at<uint8_t>(a, offset)} - key_at<uint8_t>(b, offset));
    case 2:
      return sign(int32_t{key_at<uint16_t>(a, offset)} - key_at<uint16_t>(b, offset));
    case 4:
      // Two unsigned 32-bit keys can differ by more than an int32 holds, so the difference is
      // taken in 64 bits.
      return sign(int64_t{key_at<uint32_t>(a, offset)} - key_at<uint32_t>(b, offset));
    case 6:
      // Word by word as values: a 16-bit difference of each would be no order.
      for (int32_t k = 0; k < 3; ++k) {
        int32_t at = int32_t{offset} + 2 * k;
        // The first unequal word decides: (1, -1, 5) sorts before (1, 2, 0), as the words are
        // signed.
        if (int16_t r = sign(int32_t{key_at<int16_t>(a, at)} - key_at<int16_t>(b, at))) return r;
      }
      return 0;
    default:
      return mem_compare(static_cast<const uint8_t*>(a) + offset,
                         static_cast<const uint8_t*>(b) + offset, kind);
  }
}
