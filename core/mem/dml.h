// Record lists: ordered variable-length records packed into one memory
// block (the display list and the member lists of groups), found by a
// program-wide 32-bit id stamped on each record stored, and walked forwards
// and backwards in place.
//
// Block layout, words 16-bit little-endian:
//   offset 0: a word 0 (the "previous" link of the first record);
//   records: at R a length word L (even, counting the whole record), the
//     other L - 2 bytes, at R + L a back word holding L again; the next
//     record starts at R + L + 2;
//   free spans: S bytes (S even) whose first word and, when S > 2, last
//     word hold -S; walks skip them;
//   a terminating word 0.
// No record (with its back word) crosses a 64 KB boundary of the block: a
// free span fills the space up to the boundary first. Length words are
// signed, so a record is at most DML_MAX_RECORD bytes.
//
// A record's fields after its length word: the id (int32), the class
// procedure (a native function pointer), then the owner's data.
//
// Walking needs the list locked. Record addresses stay valid until the list
// changes; a change may move the block, and the address field of a locked
// list follows it.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"

// The class procedure as the list sees it: only compared, never called.
using DmClassProc = void (*)();

constexpr int32_t DML_ID_OFFSET = 2;
constexpr int32_t DML_PROC_OFFSET = 6;
// Length word, id and class procedure: the shortest record.
constexpr int32_t DML_RECORD_HEADER = DML_PROC_OFFSET + static_cast<int32_t>(sizeof(DmClassProc));
constexpr int32_t DML_MAX_RECORD = 0x7FFE;

struct DmList {
  MemBlockRef block;  // null for a list that never held a record
  uint8_t* address;   // the block while locked, else null
  int32_t used;       // from the first byte to the end of the terminating word
  int16_t lock_count;
  int16_t spare;
};

// Where a group record's nested DmList header lies inside it, null when
// the record is no group; installed by the display code at start-up (it
// knows its group classes, and the engine's objects by their trailer).
// Without a test no record is a group.
using DmGroupTest = const uint8_t* (*)(const uint8_t* record);
void dml_set_group_test(DmGroupTest test);

// Zeroes the header; 1.
int16_t dml_init(DmList* list);
// Frees the block and zeroes the header.
void dml_free(DmList* list);
// The block's address (null without a block); one lock more.
uint8_t* dml_lock(DmList* list);
// One lock less when above 0; at 0 the address field is cleared.
void dml_unlock(DmList* list);

// The first record; null without a block, when not locked, or when empty.
uint8_t* dml_first(const DmList* list);
// The last record; null when empty or not locked.
uint8_t* dml_last(const DmList* list);
// The record after (before) `record`, free spans skipped; null at the end
// (before the first).
uint8_t* dml_next(const uint8_t* record);
uint8_t* dml_prev(const uint8_t* record);
// The record with `id` in the locked list, null when none.
uint8_t* dml_find(const DmList* list, int32_t id);
// As dml_find, depth-first through the nested lists of group records (each
// searched before the next record); lock counts are as before afterwards.
uint8_t* dml_find_nested(const DmList* list, int32_t id);

// Appends a copy of `record` (its length word rounded up to even, the pad
// byte 0) and stamps a fresh id into the copy; answers the id, 0 when out of
// memory or when the record is shorter than DML_RECORD_HEADER or longer than
// DML_MAX_RECORD. The list keeps its lock count. `record` may lie in the
// list itself.
int32_t dml_add(DmList* list, const void* record);
// Replaces the record with `id` in place by a copy of `record`, or appends
// it when no record has the id; the copy's fresh id, 0 as for dml_add. The
// copy keeps the record's offset unless, being larger, it would then cross
// 64 KB (it then starts the next segment). The bytes a smaller copy frees
// are taken out as dml_remove takes a record out; a larger one moves the
// later records up, laid out as appends would lay them out.
int32_t dml_replace(DmList* list, const void* record, int32_t id);
// Inserts a copy of `record` in front of the record with `before_id`, or
// appends it when `before_id` is 0 or no record has it; the copy's fresh
// id, 0 as for dml_add. The copy takes the offset of that record unless it
// would then cross 64 KB (it then starts the next segment); the records
// from there on move up, laid out as appends would lay them out.
int32_t dml_insert_before(DmList* list, const void* record, int32_t before_id);
// Removes `count` bytes at byte `offset` of the block, which must be one
// record with its back word (count = L + 2). In the 64 KB segment of the
// list's end everything behind the record moves down by `count`. In an
// earlier segment the rest of that segment moves down and the room at its
// end takes in the records from the start of the next segment that fit,
// each taken out there by the same rule; what is left is a free span. The
// order never changes, and the list never ends with a free span. 1 when
// removed, 0 (nothing changed) when the range is not a record of the list.
int16_t dml_remove(DmList* list, int32_t offset, int32_t count);

// The next id (post-increment); 0 is never handed out.
int32_t dml_new_id();
void dml_set_next_id(int32_t id);
