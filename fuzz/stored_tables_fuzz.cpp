// Hash tables, hash indexes, id sets, long id sets and text pools come from
// files as they are. The first byte picks the kind, the rest is the block:
// it is taken over (or refused), walked, changed, and what the containers
// leave behind must pass their own checks again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem/chunk.h"
#include "core/mem/err.h"
#include "core/mem/hash.h"
#include "core/mem/htab.h"
#include "core/mem/mem.h"
#include "core/mem/set.h"
#include "core/mem/tp.h"

namespace {

// The set covers the empty key, two keys that differ only in case, and bytes that are negative
// where char is signed.
const char* const kKeys[] = {"", "a", "A", "key", "KEY1", "\x80\xff", "zz9"};

// A value need not end in a zero byte: strnlen stops at value_size, so with four-byte values the
// bytes KEY1 fill the value and still match the key KEY1.
int16_t match_text(const char* key, const void* value, int32_t value_size, void*) {
  const char* v = static_cast<const char*>(value);
  size_t n = strnlen(v, static_cast<size_t>(value_size));
  return n == std::strlen(key) && std::memcmp(v, key, n) == 0 ? 1 : 0;
}

void hash_table(MemBlockRef block, int32_t size) {
  // Take the value size the block claims when it is a small one, so that
  // the rest of the header gets looked at.
  int32_t value_size = 4;
  // The claimed size sits in bytes 20 to 23, so a block shorter than 24 bytes keeps the default of
  // 4.
  if (size >= 24) {
    // Read low byte first: 08 00 00 00 gives 8. A last byte of 0x80 or more makes the number
    // negative, and the test below then keeps 4.
    int32_t claimed = block[20] | block[21] << 8 | block[22] << 16 | block[23] << 24;
    if (claimed >= 0 && claimed <= 64) value_size = claimed;
  }
  HashTable t{};
  htab_construct(&t, value_size, 256, nullptr, match_text);
  // The check and the attach must agree on each block: accepting one that fails the check, or
  // refusing one that passes, aborts. A refused block is still ours to free; an accepted one
  // belongs to the table until the detach.
  bool valid = htab_check_block(block, size, value_size) == ERR_NONE;
  if (!htab_attach(&t, block)) {
    if (valid) abort();
    mem_free(block);
    return;
  }
  if (!valid) abort();
  int32_t entries = 0;
  std::string value(static_cast<size_t>(value_size) + 1, '\0');
  // Indexes start at 1. The walk ends at the first index refused or after 4096 entries, and
  // entries keeps the last one read for the test after the second attach.
  for (int32_t i = 0; htab_check_index(&t, i + 1, nullptr) && i < 4096; ++i) {
    if (!htab_get_value(&t, i + 1, value.data())) abort();
    entries = i + 1;
  }
  for (const char* key : kKeys) {
    int32_t index = 0;
    for (int16_t exact : {0, 1}) {
      if (htab_find(&t, key, exact, &index) && !htab_check_index(&t, index, nullptr)) abort();
    }
    // The value is padded with zeros to 64 bytes, the largest value size taken from a block, so a
    // table that copies value_size bytes stays inside it.
    char v[64] = {};
    std::strncpy(v, key, sizeof v - 1);
    if (htab_add(&t, key, v, 1, &index) == ERR_NONE && !htab_check_index(&t, index, nullptr)) {
      abort();
    }
  }
  MemBlockRef out = nullptr;
  int32_t out_size = 0;
  if (!htab_detach(&t, &out, &out_size)) abort();
  if (htab_check_block(out, out_size, value_size) != ERR_NONE) abort();
  // The table is constructed anew before it takes its own detached block. The keys were only
  // added, so the last entry read at the start must still be there.
  htab_construct(&t, value_size, 256, nullptr, match_text);
  if (!htab_attach(&t, out) || (entries > 0 && !htab_check_index(&t, entries, nullptr))) abort();
  htab_destroy(&t);
}

// The limit arrives through the lookup's first user pointer. With 0x8000, the id 0x7FFF gives 0
// and 0x8000 gives 1.
int16_t match_any_id(const char*, uint16_t id, void* limit, void*) {
  return id < *static_cast<uint16_t*>(limit) ? 0 : 1;
}

void hash_index(const uint8_t* data, int32_t size) {
  HashIndex index{};
  if (!hash_attach_copy(&index, data, size)) return;
  uint16_t limit = 0x8000;
  for (const char* key : kKeys) hash_lookup(&index, key, match_any_id, &limit, nullptr);
  hash_insert(&index, "new", 1);
  hash_free(&index);
}

// Counts down before it tests: from 1000, the first 999 calls return 1 and each later one 0.
int16_t keep_going(uint16_t, void* budget) { return --*static_cast<int*>(budget) > 0; }
int16_t keep_going_long(uint32_t, void* budget) { return --*static_cast<int*>(budget) > 0; }

void id_set(MemBlockRef set) {
  if (set_check(set) != ERR_NONE) return;
  int16_t n = set_count(set);
  // Ids are numbered from 1, so 0 and n + 1 try both sides of the range. With n at 32767 the bound
  // is never passed; i wraps to a negative number instead, and the second test ends the loop.
  for (int16_t i = 0; i <= n + 1 && i >= 0; ++i) set_get(set, i);
  int budget = 1000;
  // Both walks draw on the same budget, so the second has only what the first left.
  set_for_each(set, 1, keep_going, &budget);
  set_for_each(set, 2, keep_going, &budget);
  set_contains(set, 0x1234);
  set_sort(set, nullptr);
  // Sorted without a compare, every id must be found by the binary search.
  for (int16_t i = 1; i <= set_count(set); ++i) {
    if (set_sorted_op(set, 4, set_get(set, i), nullptr) != 1) abort();
  }
  set_sorted_op(set, 1, 0x4000, nullptr);
  set_sorted_op(set, 2, 0x0001, nullptr);
  set_add(set, 7);
  set_insert_at(set, 2, 9);
  if (set_check(set) != ERR_NONE) abort();
  // Given itself as the list of ids to take out, the set must end up empty.
  set_remove_all(set, set);
  if (set_count(set) != 0) abort();
}

// Every record id gets this one static buffer of 16 bytes, so loading allocates nothing.
uint8_t piece[16];
uint8_t* load_piece(void*, uint32_t) { return piece; }
int32_t piece_size(void*, uint32_t) { return sizeof piece; }

void long_set(MemBlockRef set) {
  if (lset_check(set) != ERR_NONE) return;
  int16_t n = set_count(set);
  for (int16_t i = 0; i <= n + 1 && i >= 0; ++i) lset_get(set, i);
  int budget = 1000;
  lset_for_each(set, 1, keep_going_long, &budget);
  ChunkRecordSource source{};
  source.load = load_piece;
  source.size = piece_size;
  chunk_set_record_source(&source);
  // Counting from 0 to the piece count inclusive makes one more index than there are pieces, so
  // below the cap of 64 at least one names no piece.
  for (int16_t i = 0; i <= chunk_piece_count(set) && i < 64; ++i) {
    chunk_piece_size(set, i);
    chunk_lock_piece(set, i);
    chunk_unlock_piece(set, i);
  }
  chunk_free_pieces(set);
  // The source is a local of this function, so it must not stay registered after the return.
  chunk_set_record_source(nullptr);
  // Writes past the end and leaves a gap: five ids put the new one at 8. At 32767 the sum wraps to
  // -32766, and the set must pass its check after that too.
  lset_put(set, static_cast<int16_t>(n + 3), 5);
  lset_add(set, 0xDEADBEEF);
  if (lset_check(set) != ERR_NONE) abort();
}

void text_pool(MemBlockRef block, const uint8_t* data, size_t size) {
  TextPool pool{};
  if (!tp_attach(&pool, block)) {
    mem_free(block);
    return;
  }
  int32_t used = tp_used(&pool);
  char out[40];
  for (int32_t at = 0; at <= used && at < 4096; ++at) tp_get_string(&pool, at, out, sizeof out);
  // Splice parameters from the last bytes of the input.
  if (size >= 6) {
    // These bytes are also the tail of the pool's block, but they are read from the fuzzer's
    // input, which the pool does not own. For example, 03 00 02 00 04 00 gives 3, 2 and 4.
    const uint8_t* p = data + size - 6;
    int32_t offset = p[0] | p[1] << 8;
    tp_splice(&pool, offset, static_cast<uint16_t>(p[2] | p[3] << 8),
              static_cast<uint16_t>(p[4] | p[5] << 8));
  }
  tp_add_string(&pool, "added", 0);
  if (tp_check_block(pool.block) != ERR_NONE) abort();
  tp_free(&pool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 0x20000) return 0;
  const uint8_t* bytes = data + 1;
  auto n = static_cast<int32_t>(size - 1);
  // A first byte of 7 picks the id set, as 7 % 5 is 2. The hash table and text pool cases hand
  // over their copy of the block; the two set cases free theirs here, even when the check refused
  // it.
  switch (data[0] % 5) {
    case 0:
      hash_table(mem_dup_bytes(bytes, n), n);
      break;
    case 1:
      hash_index(bytes, n);
      break;
    case 2: {
      MemBlockRef set = mem_dup_bytes(bytes, n);
      id_set(set);
      set_free(set);
      break;
    }
    case 3: {
      MemBlockRef set = mem_dup_bytes(bytes, n);
      long_set(set);
      set_free(set);
      break;
    }
    default:
      text_pool(mem_dup_bytes(bytes, n), bytes, static_cast<size_t>(n));
      break;
  }
  return 0;
}
