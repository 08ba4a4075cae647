/*
 * Keeps owned pointers in a table that is replaced by a larger one when a store falls beyond it.
 * An index is first turned into a slot according to the list's base, and the slot is then checked
 * against the count for reading or the capacity for storing. Slots passed over by a store stay
 * null, so the count may cover empty slots, which deleting refuses and freeing skips.
 */
#include "core/mem/ptrlist.h"

#include <cstring>

#include "core/mem/err.h"
#include "core/mem/mem.h"

namespace {

// Keeps a table's byte size within int32_t: with 8-byte pointers that is 268435455 slots.
constexpr int64_t kMaxSlots = INT32_MAX / static_cast<int64_t>(sizeof(void*));

// With base 0, index 1 is slot 0 and index 0 gives -1, which the callers reject; 64 bits keep the
// subtraction from overflowing.
int64_t ptrlist_slot(const PtrList* list, int32_t index) {
  return list->base ? int64_t{index} : int64_t{index} - 1;
}

// Replaces the table with one of `capacity` slots, keeping the first `keep`.
int16_t ptrlist_retable(PtrList* list, int64_t capacity, int32_t keep) {
  if (capacity < 0 || capacity > kMaxSlots) return ERR_NO_MEMORY;
  auto bytes = static_cast<int32_t>(capacity * static_cast<int64_t>(sizeof(void*)));
  MemBlockRef table = mem_alloc(bytes, MEM_MOVABLE | MEM_ZEROINIT);
  // The old table is still untouched here, so a failure leaves the list as it was.
  if (!table) return ERR_NO_MEMORY;
  if (list->table && keep > 0) std::memcpy(table, list->table, keep * sizeof(void*));
  mem_free(reinterpret_cast<MemBlockRef>(list->table));
  list->table = reinterpret_cast<void**>(table);
  list->capacity = static_cast<int32_t>(capacity);
  return ERR_NONE;
}

void ptrlist_free_item(const PtrList* list, void* item) {
  if (list->free_item) {
    list->free_item(item);
  } else {
    mem_free(static_cast<MemBlockRef>(item));
  }
}

}  // namespace

void ptrlist_init(PtrList* list, int32_t initial_capacity, int32_t grow_step, int16_t base,
                  PtrListFree free_item) {
  if (!list) return;
  *list = PtrList{};
  list->initial_capacity = initial_capacity;
  list->grow_step = grow_step;
  list->base = base;
  list->free_item = free_item;
}

int16_t ptrlist_alloc(PtrList* list) {
  if (!list) return ERR_NO_MEMORY;
  int16_t code = ptrlist_retable(list, list->initial_capacity, 0);
  // The new table holds no slot: a count kept from the old one would reach
  // past it.
  if (code == ERR_NONE) list->count = 0;
  return code;
}

int16_t ptrlist_grow(PtrList* list) {
  if (!list) return ERR_NO_MEMORY;
  int64_t step = list->grow_step > 0 ? list->grow_step : 0;
  return ptrlist_retable(list, int64_t{list->capacity} + step, list->count);
}

void* ptrlist_get(const PtrList* list, int32_t index) {
  if (!list || !list->table) return nullptr;
  int64_t slot = ptrlist_slot(list, index);
  return slot >= 0 && slot < list->count ? list->table[slot] : nullptr;
}

int16_t ptrlist_set(PtrList* list, int32_t index, void* pointer) {
  if (!list) return ERR_BAD_INDEX;
  int64_t slot = ptrlist_slot(list, index);
  if (slot < 0) return ERR_BAD_INDEX;
  if (!list->table || slot >= list->capacity) {
    // As many grow steps as it takes, in one new table.
    int64_t capacity = list->table ? list->capacity : 0;
    int64_t short_by = slot + 1 - capacity;
    if (short_by > 0) {
      int64_t step = list->grow_step;
      // Rounds the shortage up to whole steps: capacity 10, step 4 and slot 16 are short by 7, so
      // 8 are added and the capacity becomes 18.
      capacity += step > 0 ? (short_by + step - 1) / step * step : short_by;
    }
    if (int16_t code = ptrlist_retable(list, capacity, list->table ? list->count : 0)) return code;
  }
  // A pointer already in the slot is overwritten without being freed.
  list->table[slot] = pointer;
  if (slot >= list->count) list->count = static_cast<int32_t>(slot + 1);
  return ERR_NONE;
}

int16_t ptrlist_delete(PtrList* list, int32_t index) {
  void* item = ptrlist_get(list, index);
  if (!item) return ERR_BAD_INDEX;
  int64_t slot = ptrlist_slot(list, index);
  ptrlist_free_item(list, item);
  list->table[slot] = nullptr;
  // Drops one slot only, even when the slot below is null too.
  if (slot + 1 == list->count) --list->count;
  return ERR_NONE;
}

void ptrlist_free(PtrList* list) {
  if (!list) return;
  for (int32_t slot = 0; list->table && slot < list->count; ++slot) {
    if (list->table[slot]) ptrlist_free_item(list, list->table[slot]);
  }
  mem_free(reinterpret_cast<MemBlockRef>(list->table));
  list->table = nullptr;
  list->capacity = list->count = 0;
}
