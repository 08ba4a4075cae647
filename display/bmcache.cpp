#include "display/bmcache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/mem/mem.h"
#include "core/store/rm_load.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"

namespace {

struct State {
  bool enabled = false;
  int16_t count = 0;
  int16_t capacity = 0;
  MemBlockOwner table;  // `capacity` entries
  BitmapCacheEntry* entries() const { return reinterpret_cast<BitmapCacheEntry*>(table.get()); }
  uint32_t total = 0;  // bytes of every cached bitmap
};
State state;

// Keys order as a signed high word, then an unsigned low word, which is the
// order of signed 32-bit keys; variants ascending. Negative: a before b.
int compare(uint32_t key_a, uint16_t variant_a, uint32_t key_b, uint16_t variant_b) {
  const int32_t signed_a = static_cast<int32_t>(key_a), signed_b = static_cast<int32_t>(key_b);
  if (signed_a != signed_b) return signed_a < signed_b ? -1 : 1;
  if (variant_a != variant_b) return variant_a < variant_b ? -1 : 1;
  return 0;
}

// Bisects the table: true when (key, variant) is there, at *place; else
// *place is where it would be inserted.
bool find(uint32_t key, uint16_t variant, int16_t* place) {
  int16_t low = 0, high = state.count;
  while (low < high) {
    const int16_t mid = static_cast<int16_t>(low + (high - low) / 2);
    const BitmapCacheEntry& e = state.entries()[mid];
    if (compare(e.key, e.variant, key, variant) < 0) {
      low = static_cast<int16_t>(mid + 1);
    } else {
      high = mid;
    }
  }
  *place = low;
  return low < state.count && state.entries()[low].key == key &&
         state.entries()[low].variant == variant;
}

// Bytes of a bitmap as the cache counts them; false when it is no bitmap.
bool bitmap_bytes(win::HBITMAP bitmap, uint32_t* bytes) {
  win::BITMAP bm;
  if (win::GetObject(bitmap, sizeof bm, &bm) != static_cast<int>(sizeof bm)) return false;
  *bytes = static_cast<uint32_t>(bm.bmHeight) * static_cast<uint16_t>(bm.bmWidthBytes);
  return true;
}

// Deletes the entry's bitmaps but those that `keep` goes on using.
void delete_bitmaps(const BitmapCacheEntry& e, const BitmapCacheEntry* keep) {
  auto kept = [keep](uint16_t h) { return keep && (h == keep->image || h == keep->mask); };
  if (!kept(e.image)) win::DeleteObject(e.image);
  if (e.mask && !kept(e.mask)) win::DeleteObject(e.mask);
}

// Removes the entry at `i`, its bitmaps deleted; its size.
uint32_t remove_at(int16_t i) {
  BitmapCacheEntry* t = state.entries();
  const uint32_t size = t[i].size;
  delete_bitmaps(t[i], nullptr);
  state.total -= size;
  std::memmove(t + i, t + i + 1,
               sizeof(BitmapCacheEntry) * static_cast<size_t>(state.count - i - 1));
  --state.count;
  return size;
}

// Removes the entry at `i` to make room or because its bitmaps were
// discarded, on the picture channel; its size.
uint32_t evict_at(int16_t i) {
  bmcache_trace("evict", state.entries()[i].key, state.entries()[i].variant);
  return remove_at(i);
}

// The least recently used entry; the earliest in table order on equal ticks.
int16_t oldest_index() {
  int16_t oldest = 0;
  for (int16_t i = 1; i < state.count; ++i) {
    if (state.entries()[i].tick < state.entries()[oldest].tick) oldest = i;
  }
  return oldest;
}

// A memory context to try selections in, for one walk.
struct ProbeDc {
  win::HDC dc = win::CreateCompatibleDC(0);
  ~ProbeDc() {
    if (dc) win::DeleteDC(dc);
  }
  ProbeDc() = default;
  ProbeDc(const ProbeDc&) = delete;
  ProbeDc& operator=(const ProbeDc&) = delete;
};

// A bitmap that cannot be selected was discarded by Windows, unless it
// still has its bits and only another context holds it (a lookup's pair
// before its unselect): that one is in use, and deleting it would fail.
bool is_discarded(win::HDC probe, win::HBITMAP bitmap) {
  if (win::HGDIOBJ before = win::SelectObject(probe, bitmap)) {
    win::SelectObject(probe, before);
    return false;
  }
  win::BITMAP bm;
  if (win::GetObject(bitmap, sizeof bm, &bm) == 0 || bm.bmWidthBytes <= 0) return true;
  std::vector<uint8_t> row(static_cast<size_t>(bm.bmWidthBytes));
  return win::GetBitmapBits(bitmap, bm.bmWidthBytes, row.data()) == 0;
}

const RmMemorySharer kSharer = {.bytes_in_use = bmcache_bytes_in_use,
                                .oldest_stamp = bmcache_oldest_stamp,
                                .free_bytes = bmcache_free_bytes};

}  // namespace

int16_t bmcache_init(int16_t capacity) {
  if (state.enabled) bmcache_term();
  if (capacity <= 0) return 1;
  auto* block = reinterpret_cast<BitmapCacheEntry*>(
      mem_alloc(static_cast<int32_t>(sizeof(BitmapCacheEntry)) * capacity, MEM_MOVABLE));
  if (!block) return 0;
  std::uninitialized_default_construct_n(block, capacity);
  state.table.reset(reinterpret_cast<MemBlockRef>(block));
  state.capacity = capacity;
  state.count = 0;
  state.total = 0;
  state.enabled = true;
  rm_set_bitmap_cache(&kSharer);
  return 1;
}

int16_t bmcache_enabled() { return state.enabled ? 1 : 0; }

uint32_t bmcache_flush() {
  if (!state.enabled) return 0;
  for (int16_t i = 0; i < state.count; ++i) delete_bitmaps(state.entries()[i], nullptr);
  const uint32_t freed = state.total;
  state.count = 0;
  state.total = 0;
  return freed;
}

void bmcache_term() {
  bmcache_flush();
  bmcache_reset();
}

void bmcache_reset() {
  rm_set_bitmap_cache(nullptr);
  state = State{};
}

int16_t bmcache_add(BitmapCacheEntry* entry, uint32_t key) {
  if (!state.enabled || !entry || !entry->image) return 0;
  uint32_t image_bytes = 0, mask_bytes = 0;
  if (!bitmap_bytes(entry->image, &image_bytes)) return 0;
  if (entry->mask && !bitmap_bytes(entry->mask, &mask_bytes)) return 0;
  entry->key = key;
  entry->size = image_bytes + mask_bytes;
  entry->tick = win::GetTickCount();
  int16_t place;
  if (find(key, entry->variant, &place)) {
    BitmapCacheEntry& old = state.entries()[place];
    delete_bitmaps(old, entry);
    state.total -= old.size;
    old = *entry;
  } else {
    if (state.count >= state.capacity) {
      bmcache_evict_to(1);
      find(key, entry->variant, &place);
    }
    BitmapCacheEntry* t = state.entries();
    std::memmove(t + place + 1, t + place,
                 sizeof(BitmapCacheEntry) * static_cast<size_t>(state.count - place));
    t[place] = *entry;
    ++state.count;
  }
  state.total += entry->size;
  return 1;
}

int16_t bmcache_lookup(uint32_t key, uint16_t variant, BitmapCachePair* pair,
                       BitmapCacheEntry* out) {
  int16_t i;
  if (!state.enabled || !pair || !find(key, variant, &i)) return 0;
  BitmapCacheEntry& e = state.entries()[i];
  const win::HGDIOBJ image_before = win::SelectObject(pair->image_dc, e.image);
  if (!image_before) return 0;
  if (e.mask) {
    const win::HGDIOBJ mask_before = win::SelectObject(pair->mask_dc, e.mask);
    if (!mask_before) {
      win::SelectObject(pair->image_dc, image_before);
      return 0;
    }
    pair->mask_before = mask_before;
  }
  pair->image_before = image_before;
  e.tick = win::GetTickCount();
  if (out) *out = e;
  return 1;
}

void bmcache_unselect(const BitmapCacheEntry* entry, BitmapCachePair* pair) {
  if (!entry || !pair) return;
  win::SelectObject(pair->image_dc, pair->image_before);
  if (entry->mask) win::SelectObject(pair->mask_dc, pair->mask_before);
}

void bmcache_remove(uint32_t key) {
  if (!state.enabled) return;
  int16_t i;
  find(key, 0, &i);
  while (i < state.count && state.entries()[i].key == key) remove_at(i);
}

void bmcache_release(uint32_t key) {
  if (!state.enabled) return;
  int16_t i;
  if (find(key, 0, &i)) {
    remove_at(i);
  } else if (i < state.count && state.entries()[i].key == key) {
    // The key's first entry: no variant is below it, so the order holds.
    state.entries()[i].variant = 0;
  }
}

uint32_t bmcache_oldest_stamp() {
  if (!state.enabled || state.count == 0) return 0xFFFFFFFFu;
  return state.entries()[oldest_index()].tick;
}

uint32_t bmcache_bytes_in_use() { return state.total; }

int16_t bmcache_count() { return state.count; }

uint32_t bmcache_free_bytes(uint32_t wanted) {
  if (!state.enabled) return 0;
  uint32_t freed = bmcache_drop_discarded();
  while (freed < wanted && state.count > 0) freed += evict_at(oldest_index());
  return freed;
}

uint32_t bmcache_drop_discarded() {
  if (!state.enabled || state.count == 0) return 0;
  ProbeDc probe;
  if (!probe.dc) return 0;
  uint32_t freed = 0;
  for (int16_t i = static_cast<int16_t>(state.count - 1); i >= 0; --i) {
    const BitmapCacheEntry& e = state.entries()[i];
    if (is_discarded(probe.dc, e.image) || (e.mask && is_discarded(probe.dc, e.mask))) {
      freed += evict_at(i);
    }
  }
  return freed;
}

void bmcache_evict_to(int16_t n) {
  if (!state.enabled) return;
  bmcache_drop_discarded();
  const int32_t keep = std::max(0, int32_t{state.capacity} - n);
  while (state.count > keep) evict_at(oldest_index());
}

const BitmapCacheEntry* bmcache_entry_at(int16_t index) {
  return state.enabled && index >= 0 && index < state.count ? &state.entries()[index] : nullptr;
}

void bmcache_trace(const char* kind, uint32_t key, uint16_t variant) {
  if (!win::trace_on("picture")) return;
  win::trace("picture", std::string("cache ") + kind + " " + std::to_string(rm_id_slot(key)) + ":" +
                            std::to_string(rm_id_number(key)) + " " + std::to_string(variant));
}
