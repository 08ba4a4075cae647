// Name hashing and HashIndex, the open-addressed index from a name to a
// 16-bit id with double hashing over a prime number of slots. The index
// keeps only ids; the owner's match callback says whether a name is the one
// an id stands for.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"

// h = (h rotated right by 8) XOR byte, the byte taken as signed 8-bit.
uint32_t hash_string(const char* text);
// The same with "A".."Z" folded to "a".."z"; other bytes are taken as they
// are, so a table must be read with the rule it was saved with.
uint32_t hash_string_nocase(const char* text);

// The largest odd prime not above 2 * (n / 2) + 1; 0 for n of 0x20000 or
// more, for n below 3, or when the sieve gets no memory.
int32_t hash_prime_below(int32_t n);
// Slots for n names: 11 up to 9 names, else hash_prime_below(n * 4 / 3).
int32_t hash_table_size(int32_t n);

// Slot block: slot_count 16-bit ids, little-endian, 0 for an empty slot.
// Beside it, in memory only, a 16-bit fingerprint of each slot's name (0
// while unknown: the slots of a saved block until a lookup finds them), so
// that a lookup asks the match only about slots whose name may be its own.
// The slots are made discardable only through hash_set_discardable, and are
// checked for a discard only while they are discardable.
struct HashIndex {
  MemBlockRef slots;
  int32_t slot_count;
  uint16_t* prints;  // slot_count fingerprints, or null when memory was short
  int16_t discardable;
};

// Nonzero when `id` stands for `name`.
using HashMatch = int16_t (*)(const char* name, uint16_t id, void* context1, void* context2);

// 1/0: a zero-filled slot block for n names.
int16_t hash_create(HashIndex* index, int32_t n);
// 1/0: takes a copy of a saved slot block of `byte_size` bytes (slot count
// byte_size / 2); refused, the index untouched, for fewer than 3 slots,
// which cannot be probed. The ids are stored data: the match checks them.
int16_t hash_attach_copy(HashIndex* index, const void* slot_block, int32_t byte_size);
// Frees the slot block; the index is zeroed.
void hash_free(HashIndex* index);
// Makes the slot block discardable (on) or not; the block's address after
// the change, null when the platform has discarded it.
uint8_t* hash_set_discardable(HashIndex* index, int16_t on);
// 1 when the platform discarded the slots; the owner then rebuilds the index.
int16_t hash_is_discarded(const HashIndex* index);

// 1/0: stores the id in the first empty slot of the name's probe sequence;
// 0 when the index has no slots, they were discarded, or no empty slot is
// met within slot_count probes.
int16_t hash_insert(HashIndex* index, const char* name, uint16_t id);
// The id of the first slot on the name's probe sequence that the match
// accepts (a slot whose fingerprint is known and differs from the name's is
// passed over unasked); 0 when an empty slot comes first, after slot_count
// probes, or when the slots were discarded.
uint16_t hash_lookup(const HashIndex* index, const char* name, HashMatch match, void* context1,
                     void* context2);
