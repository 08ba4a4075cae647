#include "core/mem/htab.h"

#include <algorithm>
#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/hash.h"

namespace {

constexpr int32_t kMinCapacity = 256;
constexpr int32_t kMaxCapacity = 16384;
constexpr uint8_t kUsed = 1;
constexpr uint8_t kHasSuccessor = 2;

// Header fields.
constexpr size_t kMagic = 0, kNextFree = 4, kCapacity = 8, kBuckets = 12, kEntries = 16,
                 kValueSize = 20;
// Slot fields.
constexpr size_t kFlags = 0, kSuccessor = 2, kSequence = 6, kPosition = 10, kValue = 14;

uint32_t get32(const uint8_t* p) { return le32_get(p); }
int32_t geti32(const uint8_t* p) { return static_cast<int32_t>(get32(p)); }

void put32(uint8_t* p, uint32_t v) { le32_put(p, v); }
void puti32(uint8_t* p, int32_t v) { put32(p, static_cast<uint32_t>(v)); }

HtabSwap swap_hook = htab_swap_native;

uint32_t default_hash(HashTable* table, const char* key, int16_t case_sensitive) {
  return htab_hash(table, key, case_sensitive);
}
const HtabOps kDefaultOps = {default_hash};

// A view of a table block; every slot number handed to it has been checked
// against the capacity, by construction or by htab_check_block.
struct View {
  uint8_t* base;
  size_t slot_size;

  explicit View(uint8_t* block)
      : base(block), slot_size(static_cast<size_t>(geti32(block + kValueSize)) + 14) {}
  int32_t header(size_t field) const { return geti32(base + field); }
  void set_header(size_t field, int32_t v) const { puti32(base + field, v); }
  uint8_t* slot(int32_t i) const {
    return base + HTAB_HEADER_SIZE + static_cast<size_t>(i) * slot_size;
  }
  uint8_t flags(int32_t i) const { return slot(i)[kFlags]; }
  int32_t successor(int32_t i) const { return geti32(slot(i) + kSuccessor); }
  int32_t sequence(int32_t i) const { return geti32(slot(i) + kSequence); }
  int32_t position(int32_t i) const { return geti32(slot(i) + kPosition); }
};

int64_t block_bytes(int64_t capacity, int64_t value_size) {
  return HTAB_HEADER_SIZE + capacity * (value_size + HTAB_SLOT_OVERHEAD);
}

int32_t bucket_of(HashTable* table, const char* key, int16_t case_sensitive) {
  const HtabOps* ops = table->ops ? table->ops : &kDefaultOps;
  uint32_t buckets = static_cast<uint32_t>(View(table->block).header(kBuckets));
  // A derived hash may answer anything; the slot must still be a bucket.
  return static_cast<int32_t>(ops->hash(table, key, case_sensitive) % buckets);
}

// The value as the match sees it: a copy, in the value buffer for values
// above 4 bytes.
const void* value_copy(const HashTable* table, const uint8_t* stored, uint8_t* small) {
  uint8_t* out = table->value_size > 4 ? table->value_buffer : small;
  std::memcpy(out, stored, static_cast<size_t>(table->value_size));
  return out;
}

int16_t create_block(HashTable* table) {
  int32_t capacity = std::clamp(table->capacity, kMinCapacity, kMaxCapacity);
  int32_t buckets = hash_prime_below(capacity);
  if (buckets == 0) return ERR_NO_MEMORY;
  while (capacity < buckets) capacity *= 2;
  int64_t bytes = block_bytes(capacity, table->value_size);
  if (table->value_size < 0 || bytes > INT32_MAX) return ERR_NO_MEMORY;
  MemBlockRef block = mem_alloc(static_cast<int32_t>(bytes), MEM_MOVABLE | MEM_ZEROINIT);
  if (!block) return ERR_NO_MEMORY;
  MemBlockRef values = nullptr;
  if (table->value_size > 4) {
    values = mem_alloc(table->value_size, MEM_MOVABLE | MEM_ZEROINIT);
    if (!values) {
      mem_free(block);
      return ERR_NO_MEMORY;
    }
  }
  put32(block + kMagic, HTAB_MAGIC);
  puti32(block + kNextFree, buckets);
  puti32(block + kCapacity, capacity);
  puti32(block + kBuckets, buckets);
  puti32(block + kEntries, 0);
  puti32(block + kValueSize, table->value_size);
  table->block = block;
  table->value_buffer = values;
  table->capacity = buckets;
  return ERR_NONE;
}

// The number of a fresh overflow slot, growing the block by half when it is
// full; -1 when memory is short.
int32_t take_overflow_slot(HashTable* table) {
  View v(table->block);
  int32_t next = v.header(kNextFree);
  int32_t capacity = v.header(kCapacity);
  if (next >= capacity) {
    // A small stored table would not grow at all by half of itself.
    int64_t grown = std::max<int64_t>(int64_t{capacity} + capacity / 2, int64_t{next} + 1);
    int64_t bytes = block_bytes(grown, table->value_size);
    if (grown > INT32_MAX || bytes > INT32_MAX) return -1;
    MemBlockRef block =
        mem_realloc(table->block, static_cast<int32_t>(bytes), MEM_MOVABLE | MEM_ZEROINIT);
    if (!block) return -1;
    // A stored block may be longer than its table: what lay past the old
    // capacity is no slot yet.
    int64_t old_end = block_bytes(capacity, table->value_size);
    std::memset(block + old_end, 0, static_cast<size_t>(bytes - old_end));
    table->block = block;
    puti32(block + kCapacity, static_cast<int32_t>(grown));
  }
  puti32(table->block + kNextFree, next + 1);
  return next;
}

}  // namespace

HashTable* htab_construct(HashTable* table, int32_t value_size, int32_t capacity, void* context,
                          HtabMatch match) {
  if (!table) return nullptr;
  *table = HashTable{&kDefaultOps, nullptr, nullptr, value_size, capacity, context, match};
  return table;
}

void htab_destroy(HashTable* table) {
  if (!table) return;
  mem_free(table->value_buffer);
  mem_free(table->block);
  table->value_buffer = nullptr;
  table->block = nullptr;
}

uint32_t htab_hash(HashTable* table, const char* key, int16_t case_sensitive) {
  uint32_t h = case_sensitive ? hash_string(key) : hash_string_nocase(key);
  int32_t buckets =
      table && table->block ? View(table->block).header(kBuckets) : (table ? table->capacity : 0);
  return buckets > 0 ? h % static_cast<uint32_t>(buckets) : 0;
}

int16_t htab_find(HashTable* table, const char* key, int16_t case_sensitive, int32_t* out_index) {
  if (!table || !table->block) return 0;
  int32_t slot = bucket_of(table, key, case_sensitive);
  uint8_t small[4];
  for (;;) {
    // A match may add to the table and move its block: read it each time.
    View v(table->block);
    if (v.flags(slot) & kUsed) {
      const void* value = value_copy(table, v.slot(slot) + kValue, small);
      bool accepted =
          !table->match || table->match(key, value, table->value_size, table->match_context);
      // A match that destroyed or detached the table (or gave it a smaller
      // block) ends the search: nothing is found.
      if (!table->block) return 0;
      v = View(table->block);
      if (slot >= v.header(kCapacity)) return 0;
      if (accepted) {
        if (out_index) *out_index = v.sequence(slot) + 1;
        return 1;
      }
    }
    if (!(v.flags(slot) & kHasSuccessor)) return 0;
    slot = v.successor(slot);
  }
}

int16_t htab_add(HashTable* table, const char* key, const void* value, int16_t case_sensitive,
                 int32_t* out_index) {
  if (!table) return ERR_NO_MEMORY;
  int32_t index = 0;
  if (htab_find(table, key, case_sensitive, &index)) {
    if (out_index) *out_index = index;
    return ERR_NONE;
  }
  if (!table->block) {
    if (int16_t error = create_block(table)) return error;
  }
  // A value taken from the table's own block may move with it, or lie in
  // bytes that a growth cuts off or clears: it is copied first, to the
  // value buffer (free again once the search is over) or for small values
  // to the stack.
  uint8_t small[4];
  if (value && table->value_size > 0) {
    auto at = reinterpret_cast<uintptr_t>(value), base = reinterpret_cast<uintptr_t>(table->block);
    if (at >= base && at - base < static_cast<uintptr_t>(mem_size(table->block))) {
      uint8_t* copy = table->value_size > 4 ? table->value_buffer : small;
      if (!copy) return ERR_NO_MEMORY;
      std::memmove(copy, value, static_cast<size_t>(table->value_size));
      value = copy;
    }
  }
  int32_t slot = bucket_of(table, key, case_sensitive);
  while (View(table->block).flags(slot) & kHasSuccessor) slot = View(table->block).successor(slot);
  if (View(table->block).flags(slot) & kUsed) {
    int32_t fresh = take_overflow_slot(table);
    if (fresh < 0) return ERR_NO_MEMORY;
    uint8_t* old = View(table->block).slot(slot);
    puti32(old + kSuccessor, fresh);
    old[kFlags] |= kHasSuccessor;
    slot = fresh;
  }
  View v(table->block);
  int32_t sequence = v.header(kEntries);
  uint8_t* s = v.slot(slot);
  s[kFlags] = kUsed;
  puti32(s + kSequence, sequence);
  if (table->value_size > 0 && value) {
    std::memcpy(s + kValue, value, static_cast<size_t>(table->value_size));
  }
  v.set_header(kEntries, sequence + 1);
  puti32(v.slot(sequence) + kPosition, slot);
  if (out_index) *out_index = sequence + 1;
  return ERR_NONE;
}

int16_t htab_check_index(const HashTable* table, int32_t index, int32_t* out_value_size) {
  if (!table) return 0;
  if (out_value_size) *out_value_size = table->value_size;
  if (!table->block) return 0;
  return index >= 1 && index <= View(table->block).header(kEntries) ? 1 : 0;
}

int16_t htab_get_value(const HashTable* table, int32_t index, void* out) {
  if (!htab_check_index(table, index, nullptr) || !out) return 0;
  View v(table->block);
  int32_t slot = v.position(index - 1);
  std::memcpy(out, v.slot(slot) + kValue, static_cast<size_t>(table->value_size));
  return 1;
}

int16_t htab_check_block(const uint8_t* block, int32_t size, int32_t value_size) {
  if (!block || size < HTAB_HEADER_SIZE || get32(block + kMagic) != HTAB_MAGIC) {
    return ERR_FILE_DAMAGED;
  }
  int32_t next = geti32(block + kNextFree), capacity = geti32(block + kCapacity),
          buckets = geti32(block + kBuckets), entries = geti32(block + kEntries);
  if (geti32(block + kValueSize) != value_size || value_size < 0 || buckets < 1 ||
      capacity < buckets || next < buckets || next > capacity || entries < 0 ||
      entries > capacity || block_bytes(capacity, value_size) > size) {
    return ERR_FILE_DAMAGED;
  }
  View v(const_cast<uint8_t*>(block));
  int32_t used = 0;
  for (int32_t i = 0; i < capacity; ++i) {
    uint8_t flags = v.flags(i);
    if (i >= next && flags != 0) return ERR_FILE_DAMAGED;
    if (flags & kUsed) {
      int32_t sequence = v.sequence(i);
      if (sequence < 0 || sequence >= entries) return ERR_FILE_DAMAGED;
      ++used;
    }
    // Successors are handed out in rising order, so every chain ends.
    if (flags & kHasSuccessor) {
      int32_t successor = v.successor(i);
      if (successor <= i || successor < buckets || successor >= next) return ERR_FILE_DAMAGED;
    }
  }
  if (used != entries) return ERR_FILE_DAMAGED;
  for (int32_t k = 0; k < entries; ++k) {
    int32_t p = v.position(k);
    if (p < 0 || p >= capacity || !(v.flags(p) & kUsed) || v.sequence(p) != k) {
      return ERR_FILE_DAMAGED;
    }
  }
  return ERR_NONE;
}

int16_t htab_attach(HashTable* table, MemBlockRef block) {
  if (!table || !block) return 0;
  int32_t size = mem_size(block);
  if (size < HTAB_HEADER_SIZE) return 0;
  // Converted and checked in a copy: a block refused goes back as it came.
  MemBlockRef converted = mem_dup_bytes(block, size);
  if (!converted) return 0;
  bool accepted = swap_hook(converted, size) == ERR_NONE &&
                  htab_check_block(converted, size, table->value_size) == ERR_NONE;
  if (accepted) mem_copy(block, converted, size);
  mem_free(converted);
  if (!accepted) return 0;
  MemBlockRef values = table->value_buffer;
  if (table->value_size > 4 && !values) {
    values = mem_alloc(table->value_size, MEM_MOVABLE | MEM_ZEROINIT);
    if (!values) return 0;
  }
  if (table->block != block) mem_free(table->block);
  table->block = block;
  table->value_buffer = values;
  table->capacity = View(block).header(kBuckets);
  if (!table->ops) table->ops = &kDefaultOps;
  return 1;
}

int16_t htab_detach(HashTable* table, MemBlockRef* out_block, int32_t* out_size) {
  if (out_block) *out_block = nullptr;
  if (out_size) *out_size = 0;
  if (!table || !table->block) return 0;
  if (out_size) *out_size = mem_size(table->block);
  if (out_block) {
    *out_block = table->block;
  } else {
    mem_free(table->block);
  }
  mem_free(table->value_buffer);
  // The object is cleared; only its operations, which make it the kind of
  // table it is, stay.
  *table = HashTable{table->ops, nullptr, nullptr, 0, 0, nullptr, nullptr};
  return 1;
}

void htab_set_swap(HtabSwap swap) { swap_hook = swap ? swap : htab_swap_native; }

int16_t htab_swap_native(uint8_t* block, int32_t size) {
  if (!block || size < 4) return ERR_FILE_DAMAGED;
  static constexpr uint8_t kForeignMagic[4] = {0x53, 0x59, 0x4D, 0x31};
  return std::memcmp(block, kForeignMagic, 4) == 0 ? ERR_FILE_DAMAGED : ERR_NONE;
}
