/*
 * Stores ordered lists of ids in single memory blocks, each a count followed by little-endian
 * items, with positions counted from 1. The same helpers serve 16-bit and 32-bit ids, steered by
 * the layout that the public functions pass in. Additions make room in place before they move or
 * write items, so a refusal leaves the content alone and the reference stays valid. The helpers
 * trust the count, so a stored block has to pass the check before it is used.
 */
#include "core/mem/set.h"

#include <algorithm>
#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/sort.h"

namespace {

constexpr int32_t kStep = 128;
constexpr int32_t kInPlaceLimit = 0xFFE0;

int16_t sign(int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// The two layouts: a header of `header` bytes whose first word is the
// count, then items of `width` bytes.
struct Layout {
  int32_t header;
  int32_t width;
};
constexpr Layout kShort{2, 2};
constexpr Layout kLong{4, 4};

int32_t count_of(MemBlockRef set) {
  if (!set) return 0;
  // The count word is signed: 0xFFFF reads as -1 and is taken as 0, so loops over the items do not
  // run.
  return std::max<int32_t>(0, static_cast<int16_t>(le16_get(set)));
}

void set_count_to(MemBlockRef set, int32_t n) { le16_put(set, static_cast<uint16_t>(n)); }

uint8_t* item_at(MemBlockRef set, const Layout& l, int32_t position) {
  // Position 3 of a long set lies at 4 + 2 * 4 = 12 bytes.
  return set + l.header + static_cast<size_t>(position - 1) * l.width;
}

uint32_t read_item(const uint8_t* p, const Layout& l) {
  return l.width == 4 ? le32_get(p) : le16_get(p);
}

void write_item(uint8_t* p, const Layout& l, uint32_t v) {
  for (int32_t k = 0; k < l.width; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t get(MemBlockRef set, const Layout& l, int32_t position) {
  return read_item(item_at(set, l, position), l);
}

// Rounds up to a multiple of 128, then cuts to the limit: 130 bytes become 256, while 65500 would
// become 65536 and is cut to 65504.
int32_t rounded(int64_t bytes) {
  return static_cast<int32_t>(
      std::min<int64_t>((bytes + kStep - 1) / kStep * kStep, kInPlaceLimit));
}

// Makes room for n items, in place: nothing changes while the rounded size
// stays the same and the block is that large already. The last step is cut
// to the in-place limit, so a set holds as many ids as fit below it.
bool room_for(MemBlockRef set, const Layout& l, int32_t old_count, int64_t n) {
  if (!set) return false;
  int64_t bytes = l.header + n * l.width;
  // The byte limit is reached first: it allows 32751 short ids or 16375 long ones, both below
  // INT16_MAX.
  if (n > INT16_MAX || bytes > kInPlaceLimit) return false;
  int32_t want = rounded(bytes);
  // The size test matters for a block that was not made in steps of 128, such as one holding just
  // its used bytes. Otherwise a short set is resized when it goes from 63 ids (128 bytes) to 64
  // (130 bytes).
  if (want == rounded(l.header + int64_t{old_count} * l.width) && mem_size(set) >= want) {
    return true;
  }
  return mem_resize_in_place(set, want, MEM_ZEROINIT) != 0;
}

int32_t find(MemBlockRef set, const Layout& l, uint32_t v) {
  int32_t n = count_of(set);
  for (int32_t i = 1; i <= n; ++i) {
    if (get(set, l, i) == v) return i;
  }
  return 0;
}

// Inserts without looking for the id, so a duplicate can be stored this way; a position past the
// end appends.
int16_t insert_at(MemBlockRef set, const Layout& l, int32_t position, uint32_t v) {
  if (!set || position <= 0) return 0;
  int32_t n = count_of(set);
  if (position > n) position = n + 1;
  if (!room_for(set, l, n, int64_t{n} + 1)) return 0;
  // Room has to be there first, as the last item moves one place beyond the old end. With 3 items
  // and position 2, two items move; an append moves none.
  std::memmove(item_at(set, l, position + 1), item_at(set, l, position),
               static_cast<size_t>(n - position + 1) * l.width);
  write_item(item_at(set, l, position), l, v);
  set_count_to(set, n + 1);
  return 1;
}

int16_t add(MemBlockRef set, const Layout& l, uint32_t v) {
  if (!set) return 0;
  // An id already present counts as success and keeps its place.
  if (find(set, l, v)) return 1;
  return insert_at(set, l, count_of(set) + 1, v);
}

void remove_at(MemBlockRef set, const Layout& l, int32_t position) {
  int32_t n = count_of(set);
  std::memmove(item_at(set, l, position), item_at(set, l, position + 1),
               static_cast<size_t>(n - position) * l.width);
  set_count_to(set, n - 1);
}

// Only the first occurrence goes; a duplicate further on stays.
void remove(MemBlockRef set, const Layout& l, uint32_t v) {
  if (int32_t i = find(set, l, v)) remove_at(set, l, i);
}

// Walks forward for direction 1 and backward for any other value, answering the position where the
// visitor returned 0, or 0 after a full walk. The count is read again at each step because the
// visitor may change the set. If it removes the current item on a forward walk, the next one
// slides into that position and is passed over; a backward walk does not have this effect.
template <class Visit, class Value>
int16_t for_each(MemBlockRef set, const Layout& l, int16_t direction, Visit visit, void* context) {
  if (!visit) return 0;
  if (direction == 1) {
    for (int32_t i = 1; i <= count_of(set); ++i) {
      if (!visit(static_cast<Value>(get(set, l, i)), context)) return static_cast<int16_t>(i);
    }
    return 0;
  }
  for (int32_t i = count_of(set); i >= 1; i = std::min(i - 1, count_of(set))) {
    if (!visit(static_cast<Value>(get(set, l, i)), context)) return static_cast<int16_t>(i);
  }
  return 0;
}

int16_t check(MemBlockRef set, const Layout& l) {
  if (!set) return ERR_NONE;
  int32_t size = mem_size(set);
  // The count may only be read once the block is known to hold the header. A block larger than its
  // items need is accepted, since blocks grow in steps.
  if (size < l.header) return ERR_FILE_DAMAGED;
  int16_t n = static_cast<int16_t>(le16_get(set));
  if (n < 0 || l.header + int64_t{n} * l.width > size) return ERR_FILE_DAMAGED;
  return ERR_NONE;
}

// Ids compared as signed numbers: the order of their 16-bit difference
// wherever that is an order at all, and an order for every pair.
int16_t signed_order(uint16_t a, uint16_t b) {
  // The subtraction is done in 32 bits: -32768 against 1 gives -32769, which would wrap to a
  // positive number in 16 bits.
  return sign(int32_t{static_cast<int16_t>(a)} - static_cast<int16_t>(b));
}

int16_t sort_compare(const void* a, const void* b, void* context) {
  // The context is the address of the comparison pointer held by set_sort, which lives until the
  // sort returns.
  auto compare = *static_cast<SetCompare*>(context);
  return compare(static_cast<uint16_t>(read_item(static_cast<const uint8_t*>(a), kShort)),
                 static_cast<uint16_t>(read_item(static_cast<const uint8_t*>(b), kShort)));
}

}  // namespace

// The zeroed block is already an empty set in either layout, with room for 63 short or 31 long
// ids.
MemBlockRef set_create() { return mem_alloc(kStep, MEM_MOVABLE | MEM_ZEROINIT); }

void set_free(MemBlockRef set) { mem_free(set); }

int16_t set_count(MemBlockRef set) { return static_cast<int16_t>(count_of(set)); }

int16_t set_check(MemBlockRef set) { return check(set, kShort); }

int16_t lset_check(MemBlockRef set) { return check(set, kLong); }

MemBlockRef set_access(MemBlockRef set) { return set; }

MemBlockRef set_release(MemBlockRef set) { return set; }

MemBlockRef set_dup(MemBlockRef set) { return mem_dup(set); }

int32_t set_bytes(MemBlockRef set) { return kShort.header + kShort.width * count_of(set); }

int16_t set_contains(MemBlockRef set, uint16_t id) { return find(set, kShort, id) ? 1 : 0; }

uint16_t set_get(MemBlockRef set, int16_t position) {
  // The 0 for a position out of range cannot be told from a stored id 0.
  if (position <= 0 || position > count_of(set)) return 0;
  return static_cast<uint16_t>(get(set, kShort, position));
}

int16_t set_add(MemBlockRef set, uint16_t id) { return add(set, kShort, id); }

int16_t set_insert_at(MemBlockRef set, int16_t position, uint16_t id) {
  return insert_at(set, kShort, position, id);
}

void set_remove(MemBlockRef set, uint16_t id) { remove(set, kShort, id); }

void set_remove_all(MemBlockRef set, MemBlockRef other) {
  if (!set) return;
  // From the end, re-reading the count: `other` may be the set itself.
  for (int32_t k = count_of(other); k >= 1; k = std::min(k - 1, count_of(other))) {
    remove(set, kShort, get(other, kShort, k));
  }
}

void set_clear(MemBlockRef set) {
  if (set) set_count_to(set, 0);
}

int16_t set_for_each(MemBlockRef set, int16_t direction, SetVisit visit, void* context) {
  return for_each<SetVisit, uint16_t>(set, kShort, direction, visit, context);
}

void set_sort(MemBlockRef set, SetCompare compare) {
  if (!set) return;
  if (!compare) compare = signed_order;
  sort_quick(set + kShort.header, count_of(set), kShort.width, sort_compare, &compare);
}

// Searches by halves, so the set must already be sorted by the same comparison. Mode 0 answers the
// position, mode 1 adds the id if absent, mode 2 removes it and answers 0, and other modes tell
// whether it is present.
int16_t set_sorted_op(MemBlockRef set, int16_t mode, uint16_t id, SetCompare compare) {
  if (!compare) compare = signed_order;
  int32_t low = 1, high = count_of(set), found = 0;
  while (low <= high) {
    int32_t middle = (low + high) / 2;
    int16_t r = compare(id, static_cast<uint16_t>(get(set, kShort, middle)));
    if (r < 0) {
      high = middle - 1;
    } else if (r > 0) {
      low = middle + 1;
    } else {
      found = middle;
      break;
    }
  }
  // After a miss, low is the place that keeps the order: looking for 25 in 10, 20, 30 ends with
  // low 3, so 25 goes before 30.
  switch (mode) {
    case 0:
      return static_cast<int16_t>(found);
    case 1:
      return found ? 1 : insert_at(set, kShort, low, id);
    case 2:
      if (found) remove_at(set, kShort, found);
      return 0;
    default:
      return found ? 1 : 0;
  }
}

uint32_t lset_get(MemBlockRef set, int16_t position) {
  if (position <= 0 || position > count_of(set)) return 0;
  return get(set, kLong, position);
}

int16_t lset_put(MemBlockRef set, int16_t position, uint32_t value) {
  if (!set || position <= 0) return 0;
  int32_t n = count_of(set);
  if (position > n) {
    // Room comes before the new count, so a refused position leaves the set unchanged.
    if (!room_for(set, kLong, n, position)) return 0;
    set_count_to(set, position);
  }
  write_item(item_at(set, kLong, position), kLong, value);
  return 1;
}

int16_t lset_add(MemBlockRef set, uint32_t value) { return add(set, kLong, value); }

int16_t lset_insert_at(MemBlockRef set, int16_t position, uint32_t value) {
  return insert_at(set, kLong, position, value);
}

void lset_remove(MemBlockRef set, uint32_t value) { remove(set, kLong, value); }

int16_t lset_contains(MemBlockRef set, uint32_t value) { return find(set, kLong, value) ? 1 : 0; }

int32_t lset_bytes(MemBlockRef set) { return kLong.header + kLong.width * count_of(set); }

int16_t lset_for_each(MemBlockRef set, int16_t direction, LsetVisit visit, void* context) {
  return for_each<LsetVisit, uint32_t>(set, kLong, direction, visit, context);
}
