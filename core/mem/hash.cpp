#include "core/mem/hash.h"

#include <cstring>

#include "core/mem/bytes.h"

namespace {

constexpr int32_t kPrimeLimit = 0x20000;
constexpr int32_t kMinSlots = 3;

uint16_t slot_get(const uint8_t* slots, uint32_t i) { return le16_get(slots + 2 * i); }

void slot_put(uint8_t* slots, uint32_t i, uint16_t id) { le16_put(slots + 2 * i, id); }

uint32_t hash_bytes(const char* text, bool fold) {
  uint32_t h = 0;
  if (!text) return h;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (fold && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
    h = ((h >> 8) | (h << 24)) ^ b;
  }
  return h;
}

// Slots in probe order. The step lies in 1 .. size - 2 and, for a prime
// size, visits every slot; stored indexes need not have a prime size, so a
// walk is also cut off after size probes.
struct Probe {
  uint32_t size, slot, step;
  Probe(uint32_t size_, uint32_t h)
      : size(size_), slot(h % size_), step(size_ - (h % (size_ - 2)) - 2) {}
  // slot and step are both below size.
  void next() {
    slot += step;
    if (slot >= size) slot -= size;
  }
};

const uint8_t* usable_slots(const HashIndex* index) {
  if (!index || !index->slots || index->slot_count < kMinSlots) return nullptr;
  // Only a discardable block can have been discarded: an index in use is
  // not asked each time.
  if (index->discardable && mem_is_discarded(index->slots)) return nullptr;
  return index->slots;
}

// The name's fingerprint, never 0 (the mark of an unknown one), from other
// bits of the hash than those that choose its slot.
uint16_t fingerprint(uint32_t h) {
  auto print = static_cast<uint16_t>((h * 0x9E3779B1u) >> 16);
  return print ? print : 1;
}

// Zeroed fingerprints for the index's slots; none when memory is short, and
// the index then asks the match about every slot.
uint16_t* new_prints(int32_t slot_count) {
  return reinterpret_cast<uint16_t*>(
      mem_alloc(slot_count * static_cast<int32_t>(sizeof(uint16_t)), MEM_MOVABLE | MEM_ZEROINIT));
}

}  // namespace

uint32_t hash_string(const char* text) { return hash_bytes(text, false); }

uint32_t hash_string_nocase(const char* text) { return hash_bytes(text, true); }

int32_t hash_prime_below(int32_t n) {
  if (n < 3 || n >= kPrimeLimit) return 0;
  // sieve[i] stands for the odd number 2i + 1, up to 2 * (n / 2) + 1.
  int32_t top = n / 2;
  MemBlockRef sieve = mem_alloc(top + 1, MEM_MOVABLE | MEM_ZEROINIT);
  if (!sieve) return 0;
  int32_t answer = 0;
  for (int32_t i = 1; i <= top; ++i) {
    if (sieve[i]) continue;
    int32_t p = 2 * i + 1;
    answer = p;
    for (int64_t m = int64_t{p} * p; m <= 2 * top + 1; m += 2 * p) sieve[(m - 1) / 2] = 1;
  }
  mem_free(sieve);
  return answer;
}

int32_t hash_table_size(int32_t n) {
  if (n <= 9) return 11;
  int64_t wanted = int64_t{n} * 4 / 3;
  return wanted >= kPrimeLimit ? 0 : hash_prime_below(static_cast<int32_t>(wanted));
}

int16_t hash_create(HashIndex* index, int32_t n) {
  if (!index) return 0;
  int32_t size = hash_table_size(n);
  if (size == 0) return 0;
  MemBlockRef slots = mem_alloc(2 * size, MEM_MOVABLE | MEM_ZEROINIT);
  if (!slots) return 0;
  *index = HashIndex{slots, size, new_prints(size), 0};
  return 1;
}

int16_t hash_attach_copy(HashIndex* index, const void* slot_block, int32_t byte_size) {
  if (!index || !slot_block || byte_size / 2 < kMinSlots) return 0;
  MemBlockRef slots = mem_dup_bytes(slot_block, byte_size);
  if (!slots) return 0;
  *index = HashIndex{slots, byte_size / 2, new_prints(byte_size / 2), 0};
  return 1;
}

void hash_free(HashIndex* index) {
  if (!index) return;
  mem_free(index->slots);
  mem_free(reinterpret_cast<MemBlockRef>(index->prints));
  *index = HashIndex{};
}

uint8_t* hash_set_discardable(HashIndex* index, int16_t on) {
  if (!index || !index->slots) return nullptr;
  mem_set_discardable(index->slots, on);
  index->discardable = on ? 1 : 0;
  return mem_is_discarded(index->slots) ? nullptr : index->slots;
}

int16_t hash_is_discarded(const HashIndex* index) {
  return index && index->slots && mem_is_discarded(index->slots) ? 1 : 0;
}

int16_t hash_insert(HashIndex* index, const char* name, uint16_t id) {
  if (!usable_slots(index)) return 0;
  uint32_t size = static_cast<uint32_t>(index->slot_count);
  uint32_t h = hash_string(name);
  Probe probe(size, h);
  for (uint32_t n = 0; n < size; ++n, probe.next()) {
    if (slot_get(index->slots, probe.slot) == 0) {
      slot_put(index->slots, probe.slot, id);
      if (index->prints) index->prints[probe.slot] = fingerprint(h);
      return 1;
    }
  }
  return 0;
}

uint16_t hash_lookup(const HashIndex* index, const char* name, HashMatch match, void* context1,
                     void* context2) {
  const uint8_t* slots = usable_slots(index);
  if (!slots || !match) return 0;
  uint32_t size = static_cast<uint32_t>(index->slot_count);
  uint32_t h = hash_string(name);
  uint16_t print = fingerprint(h);
  uint16_t* prints = index->prints;
  Probe probe(size, h);
  for (uint32_t n = 0; n < size; ++n, probe.next()) {
    uint16_t id = slot_get(slots, probe.slot);
    if (id == 0) return 0;
    uint16_t known = prints ? prints[probe.slot] : 0;
    if (known != 0 && known != print) continue;
    if (match(name, id, context1, context2)) {
      // A saved slot's fingerprint is learnt (unless the match rebuilt the index).
      if (prints && index->prints == prints) prints[probe.slot] = print;
      return id;
    }
  }
  return 0;
}
