// IdSet, a counted list of 16-bit ids (lists of icon ids and the like), and
// LongIdSet, its 32-bit form. A set is its block, stored in piece and
// user-records files as it is (little-endian):
//   IdSet:      count (int16), then count ids of 16 bits
//   LongIdSet:  count (int16), 2 spare bytes, then count items of 32 bits
// The block grows in 128-byte steps and only in place, so a set keeps its
// reference; it never shrinks when ids go. Positions are 1-based. A null set
// reads as empty. A set read from stored bytes is checked once with
// set_check or lset_check before it is used.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"

// Both kinds.
MemBlockRef set_create();  // 128 zero bytes; null when memory is short
void set_free(MemBlockRef set);
int16_t set_count(MemBlockRef set);

// 0, or ERR_FILE_DAMAGED when the block cannot hold its count (a negative
// count, or one whose ids would run past the block).
[[nodiscard]] int16_t set_check(MemBlockRef set);
[[nodiscard]] int16_t lset_check(MemBlockRef set);

// IdSet. A set needs no locking; callers bracket their access with the pair.
MemBlockRef set_access(MemBlockRef set);
MemBlockRef set_release(MemBlockRef set);
MemBlockRef set_dup(MemBlockRef set);
int32_t set_bytes(MemBlockRef set);  // 2 + 2 * count
int16_t set_contains(MemBlockRef set, uint16_t id);
// The id at the position; 0 for position 0 or past the count.
uint16_t set_get(MemBlockRef set, int16_t position);
// 1/0: appends the id unless it is there already (then 1 at once); 0 when
// the block cannot grow.
int16_t set_add(MemBlockRef set, uint16_t id);
// 1/0: inserts at the position (past the end: appends); position 0 or below
// does nothing and gives 0.
int16_t set_insert_at(MemBlockRef set, int16_t position, uint16_t id);
// Removes the first occurrence.
void set_remove(MemBlockRef set, uint16_t id);
// Removes every id of `other`; `other` may be the set itself.
void set_remove_all(MemBlockRef set, MemBlockRef other);
void set_clear(MemBlockRef set);  // count 0; the block keeps its size

// Nonzero to go on.
using SetVisit = int16_t (*)(uint16_t id, void* context);
// Visits forwards (direction 1) or backwards (any other) until visit answers
// 0; the position of that id, else 0. The count is read again after each
// visit, so a visit may remove ids.
int16_t set_for_each(MemBlockRef set, int16_t direction, SetVisit visit, void* context);

// Negative, 0 or positive as a sorts before, with or after b.
using SetCompare = int16_t (*)(uint16_t a, uint16_t b);
// Sorts in place; without a compare, ids are ordered as signed 16-bit
// numbers (0xFFFF before 0x0001).
void set_sort(MemBlockRef set, SetCompare compare);
// Binary search of a set sorted with the same compare. Mode 0: the position,
// else 0. Mode 1: inserts an absent id at its sorted place (set_insert_at's
// result), 1 when present. Mode 2: removes a present id, 0 either way. Other
// modes: 1 when present, else 0.
int16_t set_sorted_op(MemBlockRef set, int16_t mode, uint16_t id, SetCompare compare);

// LongIdSet.
uint32_t lset_get(MemBlockRef set, int16_t position);
// 1/0: stores at the position, raising the count to it when it lies past the
// end; items skipped over keep the bytes that lie there (zero in a new or
// newly grown block). Position 0 or below gives 0.
int16_t lset_put(MemBlockRef set, int16_t position, uint32_t value);
int16_t lset_add(MemBlockRef set, uint32_t value);
int16_t lset_insert_at(MemBlockRef set, int16_t position, uint32_t value);
void lset_remove(MemBlockRef set, uint32_t value);
int16_t lset_contains(MemBlockRef set, uint32_t value);
int32_t lset_bytes(MemBlockRef set);  // 4 + 4 * count
using LsetVisit = int16_t (*)(uint32_t value, void* context);
int16_t lset_for_each(MemBlockRef set, int16_t direction, LsetVisit visit, void* context);
