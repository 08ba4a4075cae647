/*
 * Keeps texts end to end in one memory block, behind an 8-byte header whose used length marks
 * where they stop. A pool starts with tp_create or tp_attach. A new text goes through
 * tp_add_string, which has tp_splice open a gap, which in turn has tp_reserve enlarge a block that
 * is too short. The block may move then, so set_block updates the descriptor; raw pointers taken
 * earlier go stale, while offsets before the gap still hold. Locks count the nested users of the
 * address and do not pin the block.
 */
#include "core/mem/tp.h"

#include <algorithm>
#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/err.h"

namespace {

constexpr int32_t kSpare = 2048;
constexpr size_t kUsed = 4;

int32_t get_i32(const uint8_t* p) { return static_cast<int32_t>(le32_get(p)); }

void put_i32(uint8_t* p, int32_t value) { le32_put(p, static_cast<uint32_t>(value)); }

// Lock holders read pool->address, so a moved block has to show up there too; in an unlocked pool
// it stays null.
void set_block(TextPool* pool, MemBlockRef block) {
  pool->block = block;
  if (pool->lock_count > 0) pool->address = block;
}

}  // namespace

int16_t tp_create(TextPool* pool, MemBlockRef initial) {
  if (!pool) return 0;
  *pool = TextPool{};
  int32_t size = initial ? mem_size(initial) : 0;
  // Summed in 64 bits, since an initial block close to INT32_MAX bytes would overflow an int32
  // before the test.
  int64_t total = int64_t{TP_HEADER_SIZE} + size + kSpare;
  if (total > INT32_MAX) return 0;
  MemBlockRef block = mem_alloc(static_cast<int32_t>(total), MEM_MOVABLE | MEM_ZEROINIT);
  if (!block) return 0;
  if (size > 0) std::memcpy(block + TP_HEADER_SIZE, initial, static_cast<size_t>(size));
  put_i32(block + kUsed, TP_HEADER_SIZE + size);
  pool->block = block;
  return 1;
}

int16_t tp_check_block(MemBlockRef block) {
  int32_t size = mem_size(block);
  if (!block || size < TP_HEADER_SIZE) return ERR_FILE_DAMAGED;
  int32_t used = get_i32(block + kUsed);
  return used < TP_HEADER_SIZE || used > size ? ERR_FILE_DAMAGED : ERR_NONE;
}

int16_t tp_attach(TextPool* pool, MemBlockRef block) {
  if (!pool || tp_check_block(block) != ERR_NONE) return 0;
  *pool = TextPool{block, nullptr, 0};
  return 1;
}

MemBlockRef tp_detach(TextPool* pool) {
  if (!pool) return nullptr;
  MemBlockRef block = pool->block;
  *pool = TextPool{};
  return block;
}

void tp_free(TextPool* pool) {
  if (!pool) return;
  mem_free(pool->block);
  *pool = TextPool{};
}

int16_t tp_is_valid(const TextPool* pool) { return pool && pool->block ? 1 : 0; }

int16_t tp_lock(TextPool* pool) {
  if (!pool) return 0;
  if (pool->lock_count++ == 0) pool->address = pool->block;
  return pool->lock_count;
}

int16_t tp_unlock(TextPool* pool) {
  if (!pool) return 0;
  if (pool->lock_count > 0) --pool->lock_count;
  if (pool->lock_count == 0) pool->address = nullptr;
  return pool->lock_count;
}

int32_t tp_used(const TextPool* pool) {
  return pool && pool->block ? get_i32(pool->block + kUsed) : 0;
}

int16_t tp_reserve(TextPool* pool, int32_t size) {
  if (!pool || !pool->block) return 0;
  if (size == mem_size(pool->block)) return 1;
  // Shrinking may take the spare room only, down to the used length.
  if (size < tp_used(pool)) return 0;
  MemBlockRef block = mem_realloc(pool->block, size, MEM_MOVABLE | MEM_ZEROINIT);
  if (!block) return 0;
  set_block(pool, block);
  return 1;
}

// Offsets behind the splice shift by insert - remove, so a caller must correct those it keeps.
// With used 20, offset 12, remove 3 and insert 5, the five bytes from 15 move to 17 and used
// becomes 22. The opened room is not cleared; the caller fills it.
int32_t tp_splice(TextPool* pool, int32_t offset, uint16_t remove, uint16_t insert) {
  if (!pool || !pool->block) return 0;
  int32_t used = tp_used(pool);
  if (offset < TP_HEADER_SIZE) offset = used;
  if (offset > used || int64_t{offset} + remove > used) return 0;
  int32_t delta = int32_t{insert} - remove;
  int64_t size = mem_size(pool->block);
  // Growth comes before any byte is moved, so a failure leaves the texts and the used length as
  // they were.
  if (int64_t{used} + delta >= size) {
    int64_t grown = size + delta + kSpare;
    if (grown > INT32_MAX || !tp_reserve(pool, static_cast<int32_t>(grown))) return 0;
  }
  uint8_t* base = pool->block;
  std::memmove(base + offset + insert, base + offset + remove,
               static_cast<size_t>(used - offset - remove));
  put_i32(base + kUsed, used + delta);
  return offset;
}

int32_t tp_add_string(TextPool* pool, const char* text, int32_t offset) {
  if (!pool || !pool->block || !text) return 0;
  // A text taken from the pool itself would move with the splice, or be
  // overwritten by it: it is copied first. It must end inside the block.
  auto p = reinterpret_cast<uintptr_t>(text), base = reinterpret_cast<uintptr_t>(pool->block);
  size_t size = static_cast<size_t>(mem_size(pool->block));
  bool inside = p >= base && p - base < size;
  size_t length = (inside ? strnlen(text, size - (p - base)) : std::strlen(text)) + 1;
  // Without a NUL, strnlen answers all the bytes left in the block, and the added 1 then exceeds
  // them. The length includes the NUL and must fit the 16 bits of tp_splice, so a text has at most
  // 65534 characters.
  if (length > UINT16_MAX || (inside && length > size - (p - base))) return 0;
  MemBlockRef copy = nullptr;
  if (inside) {
    copy = mem_dup_bytes(text, static_cast<int32_t>(length));
    if (!copy) return 0;
    text = reinterpret_cast<const char*>(copy);
  }
  int32_t at = tp_splice(pool, offset, 0, static_cast<uint16_t>(length));
  // The block is read afresh from the pool because the splice may have moved it.
  if (at) std::memcpy(pool->block + at, text, length);
  mem_free(copy);
  return at;
}

void tp_get_string(const TextPool* pool, int32_t offset, char* out, int32_t out_size) {
  if (!out || out_size <= 0) return;
  out[0] = '\0';
  int32_t used = tp_used(pool);
  if (offset < TP_HEADER_SIZE || offset >= used) return;
  const char* text = reinterpret_cast<const char*>(pool->block + offset);
  size_t length = strnlen(text, static_cast<size_t>(used - offset));
  length = std::min(length, static_cast<size_t>(out_size - 1));
  std::memcpy(out, text, length);
  out[length] = '\0';
}

// The lock is taken only when the pool has a block. A length of 0 can also come from a locked pool
// without texts; a non-null `*out` tells that the lock is held.
int32_t tp_contents(TextPool* pool, int16_t whole, uint8_t** out) {
  if (out) *out = nullptr;
  if (!pool || !pool->block) return 0;
  tp_lock(pool);
  int32_t used = tp_used(pool);
  if (out) *out = whole ? pool->address : pool->address + TP_HEADER_SIZE;
  return whole ? used : used - TP_HEADER_SIZE;
}
