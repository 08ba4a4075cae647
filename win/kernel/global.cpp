#include "win/kernel/global.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "win/kernel/config.h"

#if defined(__SANITIZE_ADDRESS__)
#define PGN_GLOBAL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PGN_GLOBAL_ASAN 1
#endif
#endif
#ifdef PGN_GLOBAL_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace win {
namespace {

constexpr uint32_t kSlotBytes = 0x10000;  // the most a block in a slot holds
constexpr uint32_t kLockedLimit = 0xFFE0;
// Slots lie 64 KB and 4 KB apart, and a block starts up to 3 KB into its slot
// by 64-byte steps: were every block to start on a 64 KB boundary, they would
// all compete for the same few cache sets. Starting no further in, a block of
// up to 1 KB stays within one page, so it costs one page and one translation.
constexpr size_t kSlotStride = 0x11000;
constexpr uint32_t kColours = 48;
constexpr uint32_t kArenaSlots = 1024;
constexpr size_t kArenaBytes = size_t{kArenaSlots} * kSlotStride;
constexpr uint32_t kHandleCount = 0x10000;  // handles 1..0xFFFF
constexpr uint32_t kMaxArenas = kHandleCount / kArenaSlots;
constexpr uint32_t kNoSlot = 0xFFFFFFFF;
constexpr size_t kHandleQuarantine = 4096;

// Sanitizer builds hand freed handles out again first in, first out, so that
// a stale handle stays wrong for a long while; other builds last in, first
// out, so that the handle and its table entry are warm.
#ifdef PGN_GLOBAL_ASAN
constexpr bool kHandlesLifoByDefault = false;
#else
constexpr bool kHandlesLifoByDefault = true;
#endif

// Overruns past a block's size land in poisoned bytes, and a freed slot is
// poisoned whole, so AddressSanitizer sees both even though the memory stays
// mapped.
void poison(const void* p, size_t n) {
#ifdef PGN_GLOBAL_ASAN
  if (n) ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p, (void)n;
#endif
}

void unpoison(const void* p, size_t n) {
#ifdef PGN_GLOBAL_ASAN
  if (n) ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p, (void)n;
#endif
}

// The leak checker scans only what it knows; blocks may hold the only
// pointer to memory from the C++ heap.
void leak_roots_add(const void* p, size_t n) {
#ifdef PGN_GLOBAL_ASAN
  __lsan_register_root_region(p, n);
#else
  (void)p, (void)n;
#endif
}

void leak_roots_remove(const void* p, size_t n) {
#ifdef PGN_GLOBAL_ASAN
  __lsan_unregister_root_region(p, n);
#else
  (void)p, (void)n;
#endif
}

struct Block {
  uint8_t* base = nullptr;  // null while the handle is free
  uint32_t size = 0;
  uint32_t slot = kNoSlot;  // kNoSlot: the block has a mapping of its own
  size_t capacity = 0;      // mapped bytes of a block with its own mapping
  uint16_t flags = 0;
  uint8_t locks = 0;
  bool discarded = false;
};

struct Slot {
  HGLOBAL handle = 0;
  bool used_once = false;  // its tail has been poisoned
  uint32_t dirty = 0;      // bytes from the block's start that may be committed or non-zero
};

struct State {
  std::vector<Block> blocks;  // index = handle; [0] unused
  // Freed handles, oldest at ring_head. First in, first out, a freed handle
  // is handed out again only once kHandleQuarantine others wait behind it
  // (or no new one is left), so a stale handle stays wrong for a long while,
  // and the table stays small enough for the caches. Last in, first out, the
  // newest is handed out at once.
  std::vector<HGLOBAL> handle_ring;
  uint32_t ring_head = 0, ring_count = 0;
  bool handles_lifo = kHandlesLifoByDefault;
  // The arenas lie side by side in one reservation, so the slot an address
  // falls in is found by arithmetic. Only the first `arena_count` are usable.
  uint8_t* arena_base = nullptr;
  uint32_t arena_count = 0, arena_room = 0;
  std::vector<Slot> slots;
  std::vector<uint32_t> free_slots;  // last freed on top: its pages are warm
  std::map<uintptr_t, HGLOBAL> own_maps;
  uint32_t live = 0;
  uint32_t fail_nth = 0;
  DWORD fail_above = 0;
  std::optional<DpmiMemoryInfo> memory_info;
  size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));  // a power of two

  State() {
    blocks.reserve(kHandleCount);  // Block pointers stay valid
    blocks.emplace_back();
    handle_ring.resize(kHandleCount);
    free_slots.reserve(size_t{kMaxArenas} * kArenaSlots);
  }
};

// Made on first use, as callers may come from the constructors of other
// statics; the test of the pointer is all that the hot paths pay. Never
// destroyed: the owners of other statics free their blocks while the
// program exits, after this file's statics would have gone.
State* state_made = nullptr;

[[gnu::noinline]] State& make_state() {
  static State* const s = new State;
  state_made = s;
  return *s;
}

inline State& state() { return state_made ? *state_made : make_state(); }

// `page` is a power of two.
size_t round_up(size_t n, size_t page) { return (n + page - 1) & ~(page - 1); }

Block* live_block(State& s, uint32_t h) {
  if (h == 0 || h >= s.blocks.size()) return nullptr;
  Block& b = s.blocks[h];
  return b.base ? &b : nullptr;
}

bool refuse(State& s, DWORD bytes) {
  bool nth = s.fail_nth && --s.fail_nth == 0;
  return nth || (s.fail_above && bytes > s.fail_above);
}

// The ring holds every handle at most once, so kHandleCount entries do.
constexpr uint32_t kRingMask = kHandleCount - 1;

[[gnu::noinline]] HGLOBAL take_new_or_oldest_handle(State& s) {
  if (s.ring_count <= kHandleQuarantine && s.blocks.size() < kHandleCount) {
    s.blocks.emplace_back();
    return static_cast<HGLOBAL>(s.blocks.size() - 1);
  }
  if (s.ring_count == 0) return 0;
  HGLOBAL h = s.handle_ring[s.ring_head];
  s.ring_head = (s.ring_head + 1) & kRingMask;
  --s.ring_count;
  return h;
}

HGLOBAL take_handle(State& s) {
  if (s.handles_lifo && s.ring_count) {
    --s.ring_count;
    return s.handle_ring[(s.ring_head + s.ring_count) & kRingMask];
  }
  return take_new_or_oldest_handle(s);
}

void give_back_handle(State& s, HGLOBAL h) {
  s.handle_ring[(s.ring_head + s.ring_count) & kRingMask] = h;
  ++s.ring_count;
}

uint8_t* slot_start(const State& s, uint32_t slot) {
  return s.arena_base + size_t{slot} * kSlotStride;
}

uint8_t* slot_block_base(const State& s, uint32_t slot) {
  return slot_start(s, slot) + size_t{slot % kColours} * 64;
}

// Address space for as many arenas as there are handles, taken once and
// inaccessible until an arena is put to use; where the host grants less,
// fewer.
bool reserve_arenas(State& s) {
  for (uint32_t room = kMaxArenas; room > 0; room /= 2) {
    void* p = ::mmap(nullptr, room * kArenaBytes, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      s.arena_base = static_cast<uint8_t*>(p);
      s.arena_room = room;
      return true;
    }
  }
  return false;
}

[[gnu::noinline]] bool add_arena(State& s) {
  if (!s.arena_base && !reserve_arenas(s)) return false;
  if (s.arena_count >= s.arena_room) return false;
  uint8_t* p = s.arena_base + s.arena_count * kArenaBytes;
  if (::mprotect(p, kArenaBytes, PROT_READ | PROT_WRITE) != 0) return false;
  leak_roots_add(p, kArenaBytes);
  uint32_t first = s.arena_count * kArenaSlots;
  ++s.arena_count;
  s.slots.resize(s.slots.size() + kArenaSlots);
  for (uint32_t i = kArenaSlots; i-- > 0;) s.free_slots.push_back(first + i);
  return true;
}

// Gives back the slot's pages above the block's first `keep_bytes`; with
// `keep_warm` the pages of the block's first page size of bytes stay, so the
// next small block in this slot costs neither a system call nor a page fault.
void trim_slot(State& s, uint32_t index, uint8_t* base, Slot& slot, uint32_t keep_bytes,
               bool keep_warm) {
  auto page_up = [&](uintptr_t a) { return round_up(a, s.page); };
  uintptr_t at = reinterpret_cast<uintptr_t>(base);
  uintptr_t lo = page_up(at + std::max<size_t>(keep_bytes, keep_warm ? s.page : 0));
  uintptr_t dirty_end = page_up(at + slot.dirty);
  if (dirty_end <= lo) return;  // a small block's pages stay as they are
  // Only pages wholly inside the slot: with big pages one may reach into the next.
  uintptr_t slot_end = reinterpret_cast<uintptr_t>(slot_start(s, index)) + kSlotStride;
  uintptr_t hi = std::min(dirty_end, slot_end & ~uintptr_t{s.page - 1});
  if (hi <= lo) return;
  ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
  if (hi == dirty_end) slot.dirty = std::min(slot.dirty, static_cast<uint32_t>(lo - at));
}

[[gnu::always_inline]] inline bool slot_alloc(State& s, Block& b, HGLOBAL h, uint32_t bytes,
                                              bool zero) {
  if (s.free_slots.empty() && !add_arena(s)) return false;
  uint32_t index = s.free_slots.back();
  s.free_slots.pop_back();
  Slot& slot = s.slots[index];
  uint8_t* base = slot_block_base(s, index);
  if (!slot.used_once) {
    uint8_t* start = slot_start(s, index);
    poison(start, base - start);
    poison(base + bytes, start + kSlotStride - (base + bytes));
    slot.used_once = true;
  } else {
    unpoison(base, bytes);
  }
  if (zero) std::memset(base, 0, std::min(bytes, slot.dirty));
  slot.dirty = std::max(slot.dirty, bytes);
  slot.handle = h;
  b.base = base;
  b.slot = index;
  return true;
}

void slot_release(State& s, Block& b) {
  Slot& slot = s.slots[b.slot];
  poison(b.base, b.size);
  // Within its first page size of bytes a block has nothing to give back.
  if (slot.dirty > s.page) trim_slot(s, b.slot, b.base, slot, 0, true);
  slot.handle = 0;
  s.free_slots.push_back(b.slot);
  // The next small block takes this slot, and its first write lands here:
  // the page's translation and first line are fetched now, not then.
  __builtin_prefetch(b.base, 1);
}

void slot_resize(State& s, Block& b, uint32_t bytes, bool zero) {
  Slot& slot = s.slots[b.slot];
  if (bytes > b.size) {
    unpoison(b.base + b.size, bytes - b.size);
    // Bytes above `dirty` are fresh zero pages already.
    if (zero && slot.dirty > b.size) {
      std::memset(b.base + b.size, 0, std::min(bytes, slot.dirty) - b.size);
    }
    slot.dirty = std::max(slot.dirty, bytes);
  } else if (bytes < b.size) {
    poison(b.base + bytes, b.size - bytes);
    trim_slot(s, b.slot, b.base, slot, bytes, true);
  }
  b.size = bytes;
}

// A mapping of its own is never below one slot, so a big block resized to
// 65,536 bytes or less always stays where it is.
size_t own_capacity(const State& s, size_t bytes) {
  return std::max(round_up(bytes, s.page), size_t{kSlotBytes});
}

uint8_t* own_map(size_t capacity) {
  void* p = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  leak_roots_add(p, capacity);
  return static_cast<uint8_t*>(p);
}

void own_unmap(uint8_t* base, size_t capacity) {
  // Whatever is mapped here next must not inherit our poison.
  unpoison(base, capacity);
  leak_roots_remove(base, capacity);
  ::munmap(base, capacity);
}

bool slot_to_own(State& s, Block& b, HGLOBAL h, uint32_t bytes) {
  size_t capacity = own_capacity(s, bytes);
  uint8_t* p = own_map(capacity);
  if (!p) return false;
  std::memcpy(p, b.base, b.size);
  poison(p + bytes, capacity - bytes);
  slot_release(s, b);
  b.base = p;
  b.slot = kNoSlot;
  b.capacity = capacity;
  b.size = bytes;
  s.own_maps[reinterpret_cast<uintptr_t>(p)] = h;
  return true;
}

bool own_resize(State& s, Block& b, HGLOBAL h, uint32_t bytes, bool zero, bool may_move) {
  if (bytes <= b.capacity) {
    if (bytes > b.size) {
      unpoison(b.base + b.size, bytes - b.size);
      if (zero) std::memset(b.base + b.size, 0, bytes - b.size);
    } else if (bytes < b.size) {
      poison(b.base + bytes, b.size - bytes);
      size_t capacity = own_capacity(s, bytes);
      if (capacity < b.capacity) {
        // Shrinking a mapping never moves it.
        unpoison(b.base + capacity, b.capacity - capacity);
        leak_roots_remove(b.base, b.capacity);
        ::munmap(b.base + capacity, b.capacity - capacity);
        leak_roots_add(b.base, capacity);
        b.capacity = capacity;
      }
    }
    b.size = bytes;
    return true;
  }
  if (!may_move) return false;
  size_t capacity = own_capacity(s, bytes);
  unpoison(b.base, b.capacity);
  void* p = ::mremap(b.base, b.capacity, capacity, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) {
    poison(b.base + b.size, b.capacity - b.size);
    return false;
  }
  leak_roots_remove(b.base, b.capacity);
  leak_roots_add(p, capacity);
  uint8_t* base = static_cast<uint8_t*>(p);
  // Pages beyond the old mapping come zeroed; the old tail may hold bytes of
  // an earlier, larger size.
  if (zero) std::memset(base + b.size, 0, b.capacity - b.size);
  poison(base + bytes, capacity - bytes);
  s.own_maps.erase(reinterpret_cast<uintptr_t>(b.base));
  s.own_maps[reinterpret_cast<uintptr_t>(base)] = h;
  b.base = base;
  b.capacity = capacity;
  b.size = bytes;
  return true;
}

[[gnu::noinline]] HGLOBAL find_own_block(const State& s, uintptr_t a) {
  auto it = s.own_maps.upper_bound(a);
  if (it == s.own_maps.begin()) return 0;
  --it;
  return a - it->first < s.blocks[it->second].capacity ? it->second : 0;
}

HGLOBAL find_block(const State& s, uintptr_t a) {
  uintptr_t offset = a - reinterpret_cast<uintptr_t>(s.arena_base);
  if (offset < size_t{s.arena_count} * kArenaBytes) return s.slots[offset / kSlotStride].handle;
  return find_own_block(s, a);
}

// A block of more than a slot's bytes, in a mapping of its own.
[[gnu::noinline]] bool own_alloc(State& s, Block& b, HGLOBAL h, DWORD bytes) {
  size_t capacity = own_capacity(s, bytes);
  uint8_t* p = own_map(capacity);
  if (!p) return false;
  poison(p + bytes, capacity - bytes);
  b.base = p;
  b.slot = kNoSlot;
  b.capacity = capacity;
  s.own_maps[reinterpret_cast<uintptr_t>(p)] = h;
  return true;
}

[[gnu::noinline]] void own_free(State& s, Block& b) {
  s.own_maps.erase(reinterpret_cast<uintptr_t>(b.base));
  own_unmap(b.base, b.capacity);
}

uint64_t host_available_bytes(size_t page) {
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[128];
    unsigned long long kb = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
      found = std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1;
    }
    std::fclose(f);
    if (found) return uint64_t{kb} * 1024;
  }
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  return pages > 0 ? uint64_t(pages) * page : 0;
}

// A new block with `locks` locks; null when refused. Inlined whole, so that
// the small-block path of each caller is one straight run.
[[gnu::always_inline]] inline Block* alloc_block(State& s, UINT flags, DWORD bytes, uint8_t locks) {
  if (refuse(s, bytes)) return nullptr;
  HGLOBAL h = take_handle(s);
  if (!h) return nullptr;
  Block& b = s.blocks[h];
  bool made = bytes <= kSlotBytes ? slot_alloc(s, b, h, bytes, flags & GMEM_ZEROINIT)
                                  : own_alloc(s, b, h, bytes);
  if (!made) {
    give_back_handle(s, h);
    return nullptr;
  }
  b.size = bytes;
  b.flags = static_cast<uint16_t>(flags & (GMEM_MOVEABLE | GMEM_DISCARDABLE | GMEM_SHARE));
  b.locks = locks;
  b.discarded = false;
  ++s.live;
  return &b;
}

[[gnu::noinline]] void* alloc_locked_general(State& s, UINT flags, DWORD bytes) {
  Block* b = alloc_block(s, flags, bytes, 1);
  return b ? b->base : nullptr;
}

void free_block(State& s, Block& b, HGLOBAL h) {
  if (b.slot != kNoSlot) {
    slot_release(s, b);
  } else {
    own_free(s, b);
  }
  // A null base frees the handle; GlobalAlloc sets every other field.
  b.base = nullptr;
  give_back_handle(s, h);
  --s.live;
}

HGLOBAL handle_of(State& s, const void* p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (a == 0) return 0;
  if (a < kHandleCount)
    return live_block(s, static_cast<uint32_t>(a)) ? static_cast<HGLOBAL>(a) : 0;
  return find_block(s, a);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
  State& s = state();
  Block* b = alloc_block(s, flags, bytes, 0);
  return b ? static_cast<HGLOBAL>(b - s.blocks.data()) : 0;
}

void* global_alloc_locked(UINT flags, DWORD bytes) {
  State& s = state();
  // The common case, which calls nothing: a small block, not zero-filled, a
  // freed handle to hand out at once, a free slot, no failure hook.
  if (bytes <= kSlotBytes && !(flags & GMEM_ZEROINIT) && !s.fail_nth && !s.fail_above &&
      s.handles_lifo && s.ring_count && !s.free_slots.empty()) {
    return alloc_block(s, flags, bytes, 1)->base;
  }
  return alloc_locked_general(s, flags, bytes);
}

void* GlobalLock(HGLOBAL mem) {
  Block* b = live_block(state(), mem);
  if (!b || b->discarded) return nullptr;
  if (b->locks < 0xFF) ++b->locks;
  return b->base;
}

BOOL GlobalUnlock(HGLOBAL mem) {
  Block* b = live_block(state(), mem);
  if (!b) return FALSE;
  if (b->locks > 0) --b->locks;
  return b->locks > 0;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags) {
  State& s = state();
  Block* b = live_block(s, mem);
  if (!b) return 0;
  if (flags & GMEM_MODIFY) {
    b->flags = static_cast<uint16_t>((b->flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE));
    if (flags & GMEM_MOVEABLE) b->flags |= GMEM_MOVEABLE;
    return mem;
  }
  bool revive = b->discarded;
  if ((bytes > b->size || revive) && refuse(s, bytes)) return 0;
  bool zero = (flags & GMEM_ZEROINIT) || revive;
  bool may_move = (flags & GMEM_MOVEABLE) && b->locks == 0;
  if (b->slot != kNoSlot) {
    uint32_t limit = may_move ? kSlotBytes : kLockedLimit;
    if (bytes <= b->size || bytes <= limit) {
      slot_resize(s, *b, bytes, zero);
    } else if (!may_move || !slot_to_own(s, *b, mem, bytes)) {
      return 0;
    }
  } else if (!own_resize(s, *b, mem, bytes, zero, may_move)) {
    return 0;
  }
  b->discarded = false;
  return mem;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  State& s = state();
  Block* b = live_block(s, mem);
  if (!b) return mem;
  free_block(s, *b, mem);
  return 0;
}

bool global_free_small(const void* p, DWORD max_bytes) {
  State& s = state();
  HGLOBAL h = handle_of(s, p);
  if (!h) return false;
  Block& b = s.blocks[h];
  if (b.size > max_bytes) return false;
  free_block(s, b, h);
  return true;
}

DWORD GlobalSize(HGLOBAL mem) {
  Block* b = live_block(state(), mem);
  return b ? b->size : 0;
}

HGLOBAL GlobalHandle(const void* p) { return handle_of(state(), p); }

UINT GlobalFlags(HGLOBAL mem) {
  Block* b = live_block(state(), mem);
  if (!b) return 0;
  // GMEM_MOVEABLE is not reported: it would read as part of the lock count.
  return b->locks | (b->flags & (GMEM_DISCARDABLE | GMEM_SHARE)) |
         (b->discarded ? GMEM_DISCARDED : 0);
}

DWORD GlobalCompact(DWORD /*min_free*/) { return GetFreeSpace(0); }

DWORD GetFreeSpace(UINT /*flags*/) {
  const auto& configured = host_config().free_memory_bytes;
  uint64_t bytes = configured ? *configured : host_available_bytes(state().page);
  return static_cast<DWORD>(std::min<uint64_t>(bytes, 0xFFFFFFFF));
}

DpmiMemoryInfo dpmi_memory_info() {
  State& s = state();
  if (s.memory_info) return *s.memory_info;
  long pages = ::sysconf(_SC_PHYS_PAGES);
  uint64_t clamped = pages > 0 ? std::min<uint64_t>(uint64_t(pages), 0xFFFFFFFF) : 0;
  return {static_cast<uint32_t>(clamped), static_cast<uint32_t>(s.page)};
}

void global_fail_nth(uint32_t n) { state().fail_nth = n; }

void global_fail_above(DWORD bytes) { state().fail_above = bytes; }

bool global_discard(HGLOBAL mem) {
  State& s = state();
  Block* b = live_block(s, mem);
  if (!b || !(b->flags & GMEM_DISCARDABLE)) return false;
  if (b->discarded) return true;
  poison(b->base, b->size);
  if (b->slot != kNoSlot) {
    trim_slot(s, b->slot, b->base, s.slots[b->slot], 0, false);
  } else {
    ::madvise(b->base, b->capacity, MADV_DONTNEED);
  }
  b->size = 0;
  b->locks = 0;
  b->discarded = true;
  return true;
}

void global_set_memory_info(const DpmiMemoryInfo* info) {
  State& s = state();
  if (info) {
    s.memory_info = *info;
  } else {
    s.memory_info.reset();
  }
}

uint32_t global_block_count() { return state().live; }

void global_handles_lifo(bool on) { state().handles_lifo = on; }

}  // namespace win
