// HashTable: a chained table from a text key to a fixed-size value whose
// whole state is one memory block, saved and loaded unchanged (the symbol
// table, the engine's event table).
//
// Block layout, little-endian:
//   0  magic 0x53594D31 (bytes 31 4D 59 53)
//   4  next free slot (int32): the next overflow slot to hand out
//   8  capacity (int32): entry slots in the block
//  12  bucket count (int32, a prime): slots 0 .. buckets - 1 head the chains
//  16  entry count (int32)
//  20  value size (int32)
//  24  capacity slots of value size + 14 bytes:
//        0 flags (bit 0 used, bit 1 has a successor), 1 spare,
//        2 successor slot (int32), 6 sequence number (int32, 0-based order
//        of insertion), 10 position (int32: in slot k, the slot that holds
//        the entry of sequence number k), 14 the value.
// An entry's 1-based index is its sequence number + 1.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"

constexpr uint32_t HTAB_MAGIC = 0x53594D31;
constexpr int32_t HTAB_HEADER_SIZE = 24;
constexpr int32_t HTAB_SLOT_OVERHEAD = 14;

struct HashTable;

// Nonzero when the entry whose value is given stands for `key`. The value
// points at a copy of the stored bytes.
using HtabMatch = int16_t (*)(const char* key, const void* value, int32_t value_size,
                              void* context);

// The table's one replaceable operation: the bucket of a key.
struct HtabOps {
  uint32_t (*hash)(HashTable* table, const char* key, int16_t case_sensitive);
};

struct HashTable {
  const HtabOps* ops;
  MemBlockRef value_buffer;  // only for values above 4 bytes
  MemBlockRef block;         // null until the first addition
  int32_t value_size;
  // The requested entry capacity while there is no block, the bucket count
  // once there is one.
  int32_t capacity;
  void* match_context;
  HtabMatch match;  // null: the first used slot of a chain matches
};

// A table without a block; returns `table`.
HashTable* htab_construct(HashTable* table, int32_t value_size, int32_t capacity, void* context,
                          HtabMatch match);
// Frees the value buffer and the block.
void htab_destroy(HashTable* table);

// 0, or 12 when memory is short: the index of the key's entry in
// `*out_index`, adding one with a copy of value_size bytes of `value` when
// the key is not there yet.
int16_t htab_add(HashTable* table, const char* key, const void* value, int16_t case_sensitive,
                 int32_t* out_index);
// 1/0: the index of the first entry on the key's chain that the match
// accepts; 0 when a match destroys or detaches the table.
int16_t htab_find(HashTable* table, const char* key, int16_t case_sensitive, int32_t* out_index);
// The key's bucket: hash_string (case-sensitive) or hash_string_nocase,
// modulo the bucket count.
uint32_t htab_hash(HashTable* table, const char* key, int16_t case_sensitive);
// 1 when 1 <= index <= entry count; the value size in `*out_value_size`.
int16_t htab_check_index(const HashTable* table, int32_t index, int32_t* out_value_size);
// 1/0: copies value_size bytes of the entry's value to `out`.
int16_t htab_get_value(const HashTable* table, int32_t index, void* out);

// 0, or ERR_FILE_DAMAGED when `size` bytes at `block` in this machine's
// order are no table whose values have `value_size` bytes: a wrong magic,
// header figures that do not fit each other or the size, chains that leave
// the used slots or run backwards, or sequence numbers and positions that do
// not pair every entry with one used slot.
[[nodiscard]] int16_t htab_check_block(const uint8_t* block, int32_t size, int32_t value_size);
// 1/0: takes over a stored block: its byte order is converted, then it must
// pass htab_check_block with the table's value size; the old block is freed.
// On refusal the table is as it was and the block stays the caller's, unchanged.
int16_t htab_attach(HashTable* table, MemBlockRef block);
// 1 when there was a block: hands it and its size over for saving and
// clears the table (value size, capacity, match and its context; the
// operations stay). Taking a block over again needs htab_construct first.
int16_t htab_detach(HashTable* table, MemBlockRef* out_block, int32_t* out_size);

// Converts a stored block to this machine's order in place: 0, or an error.
using HtabSwap = int16_t (*)(uint8_t* block, int32_t size);
// Installs the byte-order converter; null restores htab_swap_native.
void htab_set_swap(HtabSwap swap);
// Until the byte-order converter is installed: a block in this machine's
// order is left alone, one whose magic reads in the other order is refused
// with ERR_FILE_DAMAGED.
int16_t htab_swap_native(uint8_t* block, int32_t size);
