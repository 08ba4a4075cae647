// Tagged item groups: the property bag of icons, engine records and the
// return stack, kept in piece and user-records files as they are in memory.
//
// A group is referenced by the MemBlockRef of its first byte. Layout, all
// words 16-bit little-endian:
//   item: tag (never 0), length (data bytes, 1..MG_MAX_ITEM), the data, one
//         pad byte (0) when the length is odd;
//   end:  a tag word 0.
// Items keep the order in which they were first added; a tag occurs once.
// An empty group is the 2-byte block holding only the end word. A change
// that would make a group MG_SIZE_LIMIT bytes or more is refused, so a group
// always resizes in place and keeps its reference.
//
// The read operations walk a group without bounds: they take groups made
// here, or stored bytes that passed mg_validate (mg_attach) once. A null
// group reads as an empty group and cannot be changed. The changing
// operations take a group that starts its own block, and come in two forms:
// by value, and through the address of a variable holding the group (the
// `_var` forms, which store the reference back there).
//
// Item data lying beyond the first 64 KB of a group (only a stored group
// bigger than the limit has such items) is handed to lock and visit callers
// as a separate copy.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"

// Longest item data.
constexpr uint16_t MG_MAX_ITEM = 65498;
// Smallest group size that a change may not reach (0xFFE0).
constexpr int32_t MG_SIZE_LIMIT = 65504;

// 0 when the first `size` bytes at `bytes` hold a whole group: every item
// header and its padded data inside them, each length 1..MG_MAX_ITEM, and an
// end word. ERR_FILE_DAMAGED otherwise. Bytes behind the end word are not
// part of the group.
[[nodiscard]] int16_t mg_validate(const void* bytes, int32_t size);
// Takes a block of stored bytes as a group after mg_validate over the whole
// block: the block when it holds a group, else null with *error set to
// ERR_FILE_DAMAGED (the block stays the caller's). `error` may be null.
MemBlockRef mg_attach(MemBlockRef block, int16_t* error);

// A new empty group, null when out of memory.
MemBlockRef mg_create();
// 2, the size of an empty group.
int32_t mg_empty_size();
void mg_free(MemBlockRef group);
// Bytes from the group's start to the end of its end word; 0 for null.
int32_t mg_size(MemBlockRef group);
// 1 when the group holds no item.
int16_t mg_is_empty(MemBlockRef group);
// The item's tag word, null when absent.
uint8_t* mg_find(MemBlockRef group, uint16_t tag);
// The end word, null for a null group.
uint8_t* mg_end(MemBlockRef group);
// The item's data length, 0 when absent.
uint16_t mg_item_length(MemBlockRef group, uint16_t tag);

// Copies the item into `buffer` and zero-fills the rest, returning the
// length; when the item is absent or longer than `size`, zero-fills the whole
// buffer and returns 0.
uint16_t mg_get(MemBlockRef group, uint16_t tag, void* buffer, uint16_t size);
// A new block with a copy of the item's data; the caller frees it. Null when
// the item is absent (*error = 0) or when the copy cannot be had
// (*error = ERR_NO_MEMORY). `error` may be null.
MemBlockRef mg_get_copy(MemBlockRef group, uint16_t tag, int16_t* error = nullptr);
// Copies at most `size` bytes of the item and puts a NUL in place of the last
// byte copied, so a stored text keeps its own NUL and a longer one is cut to
// size - 1 characters. The length of the text in the buffer; an absent item
// gives an empty text.
uint16_t mg_get_text(MemBlockRef group, uint16_t tag, char* buffer, uint16_t size);

// 1/0: adds the item at the end or gives the existing item the new data
// (later items move). Length 0 removes the item. Tag 0, a length above
// MG_MAX_ITEM and a group that would reach MG_SIZE_LIMIT are refused. Null
// data leaves the bytes of the slot as they come (new bytes are 0). `data`
// may point into the group itself. A refused or failed change leaves the
// group as it was.
int16_t mg_set(MemBlockRef group, uint16_t tag, const void* data, uint16_t length);
int16_t mg_set_var(MemBlockRef* group, uint16_t tag, const void* data, uint16_t length);
// As mg_set with the data in a memory block: a null block removes the item;
// refused when the block was discarded or is shorter than `length`.
int16_t mg_set_from_block(MemBlockRef group, uint16_t tag, MemBlockRef block, uint16_t length);
int16_t mg_set_from_block_var(MemBlockRef* group, uint16_t tag, MemBlockRef block, uint16_t length);
// Stores the text with its NUL; an empty (or null) text removes the item.
int16_t mg_set_text(MemBlockRef group, uint16_t tag, const char* text);
int16_t mg_set_text_var(MemBlockRef* group, uint16_t tag, const char* text);
// 1 when the item was there and is removed (the gap closes), else 0.
int16_t mg_remove(MemBlockRef group, uint16_t tag);
int16_t mg_remove_var(MemBlockRef* group, uint16_t tag);

// The item's data and its length, null (length 0) when absent or when a
// needed copy cannot be had. The pointer points into the group, or to a
// separate copy for data beyond the group's first 64 KB. `length` may be
// null.
uint8_t* mg_lock_item(MemBlockRef group, uint16_t tag, uint16_t* length);
// Ends mg_lock_item: a separate copy is written back into the item when
// `write_back` is nonzero, and freed.
void mg_unlock_item(MemBlockRef group, uint16_t tag, int16_t write_back, uint8_t* pointer);

// Called for each item: nonzero to go on. Setting *changed tells that the
// data was changed (it may be changed in place, not resized).
using MgVisit = int16_t (*)(uint16_t tag, uint8_t* data, uint16_t length, void* context,
                            int16_t* changed);
// Visits the items in order until `visit` answers 0, and answers the tag of
// that item, 0 after the last. Data beyond the first 64 KB is handed as a
// copy, written back when the visit reported a change; when that copy cannot
// be had the walk stops there and answers the item's tag. *changed (may be
// null) is the OR of the changes reported.
uint16_t mg_for_each(MemBlockRef group, MgVisit visit, void* context, int16_t* changed);
