// The bitmap cache: pictures rendered once into device bitmaps (an image and,
// for pictures drawn transparently, a mask) and kept for the next draw.
//
// Entries live in one table sorted by key (a picture's record id, compared
// as a signed high word, then an unsigned low word) and variant (ascending).
// A full table evicts the least recently used entries (the earliest in
// table order on equal ticks); entries whose bitmaps Windows discarded
// (they no longer select into a memory context) are dropped first. The
// cache's bytes count against the record store's memory budget, which asks
// it to free bytes before loading; it installs itself there while it is
// enabled. A cache that is disabled (capacity 0, or no table) does nothing.
//
// A stored entry's bitmaps belong to the cache: removing, replacing,
// evicting and flushing delete them.
//
// Trace channel "picture": `cache evict S:N V`, an entry (its key's slot
// and record number, its variant) evicted to make room or dropped because
// its bitmaps were discarded; the picture draws write `cache add` and
// `cache hit` in the same form (bmcache_trace).
#pragma once
#include <cstdint>

#include "win/gdi/gdi.h"

inline constexpr int16_t BMCACHE_START_CAPACITY = 40;

struct BitmapCacheEntry {
  uint32_t key = 0;          // the picture's record id
  uint16_t variant = 0;      // the second key: 0 the whole picture, else a bitmap's index
  uint16_t image = 0;        // HBITMAP
  uint16_t mask = 0;         // HBITMAP, 0 without one
  uint8_t picture[25] = {};  // rendering parameters and origin, the picture code's own
  uint32_t tick = 0;         // GetTickCount at the last use
  uint32_t size = 0;         // bytes of both bitmaps: height x bytes per row each
  uint8_t picture_flag = 0;  // the picture code's own
};

// The two memory contexts a lookup selects an entry's bitmaps into, and the
// bitmaps they held before, which bmcache_unselect puts back.
struct BitmapCachePair {
  win::HDC image_dc = 0;
  win::HDC mask_dc = 0;
  win::HBITMAP image_before = 0;
  win::HBITMAP mask_before = 0;
};

// 1 when done: an enabled cache is terminated first; a capacity of 0 or
// less leaves it disabled (1); 0 when the table cannot be had (disabled).
int16_t bmcache_init(int16_t capacity);
int16_t bmcache_enabled();
// Deletes every entry's bitmaps; the bytes that freed (nonzero when
// something went).
uint32_t bmcache_flush();
// Flushes, frees the table, disables and leaves the record store's budget.
void bmcache_term();

// 1 when stored under `key` (written into the entry with its tick and size,
// so the caller sees what it costs); 0 when disabled or without an image,
// the bitmaps then staying the caller's. The same key and variant replaces
// the entry there; a full table evicts to make room.
int16_t bmcache_add(BitmapCacheEntry* entry, uint32_t key);
// 1 when (key, variant) is cached: its image is selected into the pair's
// image context and its mask (if any) into the mask context, its tick is
// refreshed and it is copied out. 0 when not cached or a selection fails
// (the first one then undone).
int16_t bmcache_lookup(uint32_t key, uint16_t variant, BitmapCachePair* pair,
                       BitmapCacheEntry* out);
// Selects back what the pair's contexts held before the lookup (the mask
// context only when the entry has a mask).
void bmcache_unselect(const BitmapCacheEntry* entry, BitmapCachePair* pair);
void bmcache_remove(uint32_t key);  // every variant
// The entry (key, 0), else the key's first: removed when its variant is 0,
// else it becomes variant 0.
void bmcache_release(uint32_t key);

// The least recently used entry's tick, 0xFFFFFFFF (-1) when empty.
uint32_t bmcache_oldest_stamp();
uint32_t bmcache_bytes_in_use();
int16_t bmcache_count();
// Drops the discarded entries; when that freed less than wanted, evicts
// the least recently used until it has or the cache is empty. Bytes freed.
uint32_t bmcache_free_bytes(uint32_t wanted);
// Removes, last to first, every entry whose image or mask Windows
// discarded; bytes freed.
uint32_t bmcache_drop_discarded();
// Drops the discarded entries, then evicts the least recently used until
// at most capacity - n remain.
void bmcache_evict_to(int16_t n);

// `cache KIND S:N V` on the picture channel: the key's slot and record
// number and the variant, for the cache and the draws that fill it.
void bmcache_trace(const char* kind, uint32_t key, uint16_t variant);

// The entry at a table position (0 first), null past the end; for tests.
const BitmapCacheEntry* bmcache_entry_at(int16_t index);
// Forgets every entry without deleting its bitmaps (the platform's tables
// may be gone), frees the table and leaves the budget; for tests.
void bmcache_reset();
