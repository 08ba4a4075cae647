// Pointer lists: a growable table of pointers to items that the list owns,
// such as the references of a file-reference list.
#pragma once
#include <cstdint>

// Frees one item of a list.
using PtrListFree = void (*)(void* item);

struct PtrList {
  int32_t initial_capacity;
  int32_t grow_step;
  int32_t capacity;       // slots in the table
  int32_t count;          // highest slot used + 1
  int16_t base;           // 1: indexes count from 0; 0: from 1
  void** table;           // zero-filled when made
  PtrListFree free_item;  // null: items are memory blocks, freed with mem_free
};

// Fills the record: capacity and count 0, no table.
void ptrlist_init(PtrList* list, int32_t initial_capacity, int32_t grow_step, int16_t base,
                  PtrListFree free_item = nullptr);
// 0, or ERR_NO_MEMORY (the list unchanged): a new empty table of the initial
// capacity in place of the old one, whose items are not freed.
int16_t ptrlist_alloc(PtrList* list);
// 0 or ERR_NO_MEMORY: a table of capacity + grow step slots holding the old
// slots.
int16_t ptrlist_grow(PtrList* list);
// The pointer in the slot of `index`, null without a table or at or beyond
// the count.
void* ptrlist_get(const PtrList* list, int32_t index);
// 0 or ERR_NO_MEMORY: grows the table by grow steps until the slot fits
// (by just enough with a grow step below 1), stores the pointer and raises
// the count to slot + 1 when needed. ERR_BAD_INDEX for an index before the
// first.
int16_t ptrlist_set(PtrList* list, int32_t index, void* pointer);
// 0, or ERR_BAD_INDEX when the slot holds no item: frees the item, clears
// the slot, and drops the count by one when it was the last slot.
int16_t ptrlist_delete(PtrList* list, int32_t index);
// Frees every item and the table; the list is left empty, with no table.
void ptrlist_free(PtrList* list);
