// BlockArray: the general growable array of fixed-size elements in one
// movable block, addressed by 1-based index, with linear and binary search,
// sorted insertion, sorting and removal under one compare rule: a key kind
// and offset given per call, or the array's own compare callback.
//
// Elements lie `stride` bytes apart, the element size rounded up to a power
// of two. The block may move when it grows (always beyond 64 KB); a locked
// array's address follows it, so callers keep indexes, not addresses,
// across a call that grows the array.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"

// Negative, 0 or positive as `a` sorts before, with or after `b`; the kind
// and offset are the caller's, for the owner to read as it wants.
using WbsCompare = int16_t (*)(const void* a, const void* b, int16_t kind, int16_t offset);
// Called by wbs_insert_sorted with the caller's element and the stored one
// that has the same key.
using WbsMerge = void (*)(void* element, void* stored, int16_t kind, int16_t offset);
// Nonzero to go on.
using WbsVisit = int16_t (*)(void* element, void* context);

struct BlockArray {
  int32_t count;
  int32_t elem_size;
  int32_t stride;
  uint8_t shift;
  int32_t lock_count;
  WbsCompare compare;  // null: the built-in rule
  MemBlockRef data;    // at least 1 byte; null when the array is not valid
  uint8_t* address;    // the block while locked, else null
};

// 1/0: an empty array over a 1-byte zero-filled block.
int16_t wbs_create(BlockArray* array, int32_t elem_size, WbsCompare compare);
// 1/0: an array over a block that holds `count` elements already; refused
// (descriptor untouched) for no block, a negative count, or a block smaller
// than count strides.
int16_t wbs_attach(BlockArray* array, int32_t elem_size, WbsCompare compare, MemBlockRef block,
                   int32_t count);
// Hands over the block, cut to count strides, and the count; the descriptor
// is zeroed. Null and 0 for an array that is not valid.
void wbs_detach(BlockArray* array, MemBlockRef* out_block, int32_t* out_count);
void wbs_free(BlockArray* array);
// Count 0; the block shrinks to 1 byte.
void wbs_clear(BlockArray* array);
int16_t wbs_is_valid(const BlockArray* array);
int32_t wbs_count(const BlockArray* array);
// 1/0: sets element size, stride and shift; the block grows when the
// elements held need more room (0, nothing changed, when it cannot).
int16_t wbs_set_elem_size(BlockArray* array, int32_t elem_size);

// The count; the first lock sets the address.
int32_t wbs_lock(BlockArray* array);
// The remaining lock count; at 0 the address is cleared.
int32_t wbs_unlock(BlockArray* array);
// Address of element `index` of a locked array; null for an index outside
// 1..count or an unlocked array.
uint8_t* wbs_at(const BlockArray* array, int32_t index);

// The new count, 0 (count unchanged) when the block cannot grow. The
// element may lie in the array's own block; one there that reaches past the
// elements held is copied first (0 when it runs past the block or the copy
// cannot be had). So for wbs_append_n and wbs_insert.
int32_t wbs_append(BlockArray* array, const void* element);
// 1/0: n copies of the element, or n zero-filled slots for a null element.
int16_t wbs_append_n(BlockArray* array, int32_t n, const void* element);
// 1/0: inserts before element `index`; an index above the count appends;
// 0 for an index below 1.
int16_t wbs_insert(BlockArray* array, int32_t index, const void* element);
// 1/0: for an index in 1..count.
int16_t wbs_put(BlockArray* array, int32_t index, const void* element);
int16_t wbs_get(const BlockArray* array, int32_t index, void* out);
int16_t wbs_delete(BlockArray* array, int32_t index);

// Calls visit for elements 1, 2, ... while it answers nonzero; the index at
// which it answered 0, else 0. The count and the block are read again after
// each visit, so a visit may add or delete elements (a deletion at or before
// the element visited makes the walk skip one).
int32_t wbs_for_each(BlockArray* array, WbsVisit visit, void* context);

// Linear search from 1, compare(element, key); the index, 0 when none; the
// element is copied to `out` when given.
int32_t wbs_find(BlockArray* array, const void* key, void* out, int16_t kind, int16_t offset);
// As wbs_find, compare(key, element); the element found is copied into the
// key buffer and removed.
int32_t wbs_find_remove(BlockArray* array, void* key, int16_t kind, int16_t offset);
// Binary search of an array sorted by the same rule, compare(key, element).
int32_t wbs_bsearch(BlockArray* array, const void* key, void* out, int16_t kind, int16_t offset);
int32_t wbs_bsearch_remove(BlockArray* array, void* key, int16_t kind, int16_t offset);
// Inserts the element at its sorted place, after all smaller keys. When the
// key is there already: merge(element, stored) when a merge is given, else
// the caller's element and the stored one change places. The index of the
// inserted or matching element; 0 when the block cannot grow.
int32_t wbs_insert_sorted(BlockArray* array, void* element, WbsMerge merge, int16_t kind,
                          int16_t offset);
// Sorts in place; sorts may nest.
void wbs_sort(BlockArray* array, int16_t kind, int16_t offset);
// 1/0: fits the block to the count: grows it to count + count / 4 strides
// (else exactly count strides), shrinks it to exactly count strides when it
// is above 32 bytes and less than three quarters used.
int16_t wbs_fit(BlockArray* array);

// The compare callback when the array has one. Otherwise the keys at
// `offset`: kind 1 unsigned 8-bit, 2 unsigned 16-bit, 4 unsigned 32-bit
// (-1, 0, 1); kind 6 three signed 16-bit words in turn (-1, 0, 1); any other
// kind n, mem_compare of n bytes.
//
// Searching, sorting and sorted insertion without a callback order kind 2
// as signed 16-bit numbers (so 0xFFFF comes before 0x0001).
int16_t wbs_compare(const BlockArray* array, const void* a, const void* b, int16_t kind,
                    int16_t offset);
