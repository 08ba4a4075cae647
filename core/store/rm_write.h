// Writing records: their contents, reserving file space before a record
// grows, deleting, choosing free numbers; and their stored form. Records of
// the types that have byte-order converters are stored as zlib streams when
// that makes them smaller (node group pages only in slot 25).
#pragma once
#include <cstdint>

#include "core/store/rm.h"

// The store takes over the movable block (it becomes the record's memory);
// a null block deletes the record. The record stays locked (the caller
// releases it) and dirty until the next commit. 0 or an error.
[[nodiscard]] int16_t rm_write(RecordId id, int16_t type, uint8_t* block, int32_t size);
[[nodiscard]] int16_t rm_ref_write(RecordRef* ref, uint8_t* block, int32_t size);
// 1 when file space of the size is reserved for the record; 0 with the
// store error set.
[[nodiscard]] int16_t rm_ref_resize(RecordRef* ref, int32_t size);
void rm_delete(RecordId id);
void rm_ref_delete(RecordRef* ref);
// A number without entry from `start` on (upward for a positive start,
// downward for a negative one); 0 for slot or start 0, a closed slot or an
// indexed directory.
int16_t rm_free_number(int16_t slot, int16_t start);
// A new empty record of the ref's type at the first free number from the
// ref's; its number, 0 on failure.
[[nodiscard]] int16_t rm_ref_new(RecordRef* ref);
// Fills the ref with the first free number from 2 up; 8006 for slot 0.
[[nodiscard]] int16_t rm_ref_init_new(int16_t slot, int16_t type, RecordRef* ref);
