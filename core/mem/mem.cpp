#include "core/mem/mem.h"

#include <algorithm>
#include <cstring>

#include "win/kernel/global.h"
#include "win/kernel/sysinfo.h"

uint32_t mem_ceiling = 0x3FFFFFFF;

namespace {

constexpr uint32_t kCeilingFallback = 0x3FFFFFFF;
constexpr int32_t kInPlaceLimit = 0xFFE0;
constexpr int64_t kPutGrowLimit = 0x10000;

uint32_t counted_bytes = 0;

// Values below 0x10000 are handles, and no host maps memory there.
bool mem_is_address(const void* p) { return reinterpret_cast<uintptr_t>(p) >= 0x10000; }

// Freed blocks kept for reuse. A freed block of more than a page and up to
// 0xFFE0 bytes keeps its handle and its pages, and the next block of the
// same size class takes it over, last freed first: no page is given back to
// the host and touched again (the platform keeps the first page of a freed
// slot itself, so smaller blocks gain nothing here). The kept blocks are
// given back once they pass kKeepLimit bytes (or an eighth of the memory
// budget), and all of them when an allocation fails or memory is compacted.
// Sanitizer builds keep nothing, so that a use after a free stays visible to
// them and a stale handle stays wrong for a long while.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuseByDefault = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kReuseByDefault = false;
#else
constexpr bool kReuseByDefault = true;
#endif
#else
constexpr bool kReuseByDefault = true;
#endif

constexpr uint32_t kClassBytes = 4096;  // a page: blocks of a class span as many pages
constexpr uint32_t kKeepAbove = kClassBytes;
constexpr uint32_t kClasses = (kInPlaceLimit + kClassBytes - 1) / kClassBytes;
constexpr uint32_t kKeepLimit = 8u << 20;

struct Kept {
  MemBlockRef base;  // the block's address, which a kept block keeps
  uint32_t size;
  uint16_t next;  // the next kept block of the class, 0 at the end
};

// Pages a block of `size` bytes at `base` touches: a kept block resized
// within as many pages gives none back and takes no fresh one.
uintptr_t pages_spanned(const uint8_t* base, uint32_t size) {
  auto at = reinterpret_cast<uintptr_t>(base);
  return (at + size + kClassBytes - 1) / kClassBytes - at / kClassBytes;
}

// All zero but `reuse_on`, which stands apart: the table stays out of the
// program's initialised data.
bool reuse_on = kReuseByDefault;
struct Reuse {
  uint16_t first[kClasses];  // the last freed block of each class
  uint32_t bytes;            // the kept blocks' sizes
  // By handle. Whether a handle is kept (freed: no operation may name it) is
  // asked of every block that comes in, so it stands apart, one bit each.
  uint64_t kept[0x10000 / 64];
  Kept blocks[0x10000];
};
Reuse reuse;

bool is_kept(win::HGLOBAL h) { return reuse.kept[h / 64] >> (h % 64) & 1; }

void mark_kept(win::HGLOBAL h, bool on) {
  uint64_t bit = uint64_t{1} << (h % 64);
  reuse.kept[h / 64] = on ? reuse.kept[h / 64] | bit : reuse.kept[h / 64] & ~bit;
}

uint32_t class_of(uint32_t size) { return (std::max<uint32_t>(size, 1) - 1) / kClassBytes; }

uint32_t keep_limit() { return std::min<uint32_t>(kKeepLimit, mem_ceiling / 8); }

// The block's handle; a kept block is no block.
win::HGLOBAL mem_handle_of(MemBlockRef block) {
  win::HGLOBAL h = block ? win::GlobalHandle(block) : 0;
  return h && !is_kept(h) ? h : 0;
}

// Gives every kept block back to the platform.
void release_kept() {
  for (uint16_t& first : reuse.first) {
    while (win::HGLOBAL h = first) {
      first = reuse.blocks[h].next;
      reuse.blocks[h] = Kept{};
      mark_kept(h, false);
      win::GlobalFree(h);
    }
  }
  reuse.bytes = 0;
}

// Keeps a freed block for reuse, locked once and not discardable, as a new
// one is; false when it is not kept (a page or less, too big, shared or
// discarded, or the limit is reached).
bool keep(win::HGLOBAL h) {
  if (!reuse_on) return false;
  uint32_t size = win::GlobalSize(h);
  if (size <= kKeepAbove || size > static_cast<uint32_t>(kInPlaceLimit) ||
      reuse.bytes + size > keep_limit()) {
    return false;
  }
  win::UINT flags = win::GlobalFlags(h);
  if (flags & (win::GMEM_SHARE | win::GMEM_DISCARDED)) return false;
  // Kept, it must not be discarded; taken over, it is as a new block is.
  if (flags & win::GMEM_DISCARDABLE) win::GlobalReAlloc(h, 0, win::GMEM_MODIFY);
  auto* base = static_cast<MemBlockRef>(win::GlobalLock(h));
  // One lock is left, as mem_alloc leaves it (the count stops at 255).
  uint32_t locks = std::min<uint32_t>((flags & win::GMEM_LOCKCOUNT) + 1, 0xFF);
  for (; locks > 1; --locks) win::GlobalUnlock(h);
  uint16_t& first = reuse.first[class_of(size)];
  reuse.blocks[h] = Kept{base, size, static_cast<uint16_t>(first)};
  mark_kept(h, true);
  first = static_cast<uint16_t>(h);
  reuse.bytes += size;
  return true;
}

// A kept block of the size's class resized to `size`: among the last few
// freed, the first that spans as many pages at the new size as now, else
// the last freed; null when there is none (or it cannot be resized, and is
// given back).
MemBlockRef take_kept(int32_t size, uint16_t flags) {
  constexpr int kLooks = 4;
  auto bytes = static_cast<uint32_t>(std::max(size, 1));
  uint16_t* link = &reuse.first[class_of(bytes)];
  if (!*link) return nullptr;
  uint16_t* chosen = link;
  for (int n = 0; *link && n < kLooks; ++n, link = &reuse.blocks[*link].next) {
    const Kept& k = reuse.blocks[*link];
    if (pages_spanned(k.base, bytes) == pages_spanned(k.base, k.size)) {
      chosen = link;
      break;
    }
  }
  win::HGLOBAL h = *chosen;
  Kept k = reuse.blocks[h];
  *chosen = k.next;
  reuse.blocks[h] = Kept{};
  mark_kept(h, false);
  reuse.bytes -= k.size;
  // Locked, the block is resized in its place.
  if (!win::GlobalReAlloc(h, bytes, win::GMEM_MOVEABLE)) {
    win::GlobalFree(h);
    return nullptr;
  }
  if (flags & MEM_ZEROINIT) std::memset(k.base, 0, bytes);
  return k.base;
}

// The block's first byte without changing its lock count; null when discarded.
uint8_t* mem_base(win::HGLOBAL h) {
  auto* p = static_cast<uint8_t*>(win::GlobalLock(h));
  if (p) win::GlobalUnlock(h);
  return p;
}

// Resizes an unlocked-for-the-moment block so that it may move (or, up to
// 65,536 bytes, grow in its slot); the block is locked again either way.
bool mem_resize_moving(win::HGLOBAL h, uint32_t size, uint16_t flags) {
  win::GlobalUnlock(h);
  bool ok = win::GlobalReAlloc(h, size, flags) != 0;
  win::GlobalLock(h);
  return ok;
}

// Offset of `p` from `base` when it lies in the first `size` bytes, else -1,
// so a source inside a block can be found again after the block moved.
int64_t mem_offset_in(const void* p, const uint8_t* base, uint32_t size) {
  auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(base);
  return base && a >= b && a - b < size ? int64_t(a - b) : -1;
}

MemBlockRef mem_put(MemBlockRef block, const void* source, int32_t count, int32_t offset,
                    bool moving) {
  if (!block || count < 0 || offset < 0) return nullptr;
  int64_t total = int64_t{offset} + count;
  if (!moving && total >= kPutGrowLimit) return nullptr;
  if (total > INT32_MAX || (count > 0 && !mem_is_address(source))) return nullptr;
  win::HGLOBAL h = mem_handle_of(block);
  uint8_t* base = mem_base(h);
  if (!base) return nullptr;
  uint32_t old_size = win::GlobalSize(h);
  // A block never shrinks to nothing: a size of 0 is reserved for a
  // discarded block.
  uint32_t new_size = static_cast<uint32_t>(std::max<int64_t>(total, 1));
  if (new_size <= old_size) {
    // Copy first: the source may lie in the part about to go. Shrinking
    // cannot fail.
    if (count > 0) std::memmove(base + offset, source, count);
    win::GlobalReAlloc(h, new_size, win::GMEM_MOVEABLE);
    return base;
  }
  int64_t inside = mem_offset_in(source, base, old_size);
  if (!mem_resize_moving(h, new_size, win::GMEM_MOVEABLE | win::GMEM_ZEROINIT)) return nullptr;
  base = mem_base(h);
  if (count > 0) std::memmove(base + offset, inside >= 0 ? base + inside : source, count);
  return base;
}

}  // namespace

MemBlockRef mem_handle_ref(uint16_t handle) {
  return reinterpret_cast<MemBlockRef>(static_cast<uintptr_t>(handle));
}

MemBlockRef mem_alloc(int32_t size, uint16_t flags) {
  if (size < 0) return nullptr;
  if (reuse.bytes && size > static_cast<int32_t>(kKeepAbove) && size <= kInPlaceLimit &&
      !(flags & ~(MEM_MOVABLE | MEM_ZEROINIT))) {
    if (MemBlockRef kept = take_kept(size, flags)) return kept;
  }
  auto* block = static_cast<MemBlockRef>(win::global_alloc_locked(flags, size == 0 ? 1 : size));
  if (!block && reuse.bytes) {
    // Memory runs short: the kept blocks go back first.
    release_kept();
    block = static_cast<MemBlockRef>(win::global_alloc_locked(flags, size == 0 ? 1 : size));
  }
  return block;
}

MemBlockRef mem_new(int32_t size, uint16_t flags) { return mem_alloc(size, flags); }

MemBlockRef mem_dup_bytes(const void* source, int32_t size) {
  if (size > 0 && !mem_is_address(source)) return nullptr;
  MemBlockRef copy = mem_alloc(size, MEM_MOVABLE);
  if (copy && size > 0) std::memcpy(copy, source, size);
  return copy;
}

MemBlockRef mem_new_copy(const void* source, int32_t size) { return mem_dup_bytes(source, size); }

MemBlockRef mem_dup(MemBlockRef block) {
  win::HGLOBAL h = mem_handle_of(block);
  if (!h) return nullptr;
  return mem_dup_bytes(mem_base(h), mem_size(block));
}

uint16_t mem_handle_unlock(MemBlockRef block) {
  win::HGLOBAL h = mem_handle_of(block);
  if (h) win::GlobalUnlock(h);
  if (block && !mem_is_address(block))
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(block));
  return h;
}

int16_t mem_resize_in_place(MemBlockRef block, int32_t size, uint16_t flags) {
  win::HGLOBAL h = mem_handle_of(block);
  if (!h || size > kInPlaceLimit) return 0;
  if (size <= 0) size = 1;
  // Locked, the block cannot move, whatever its lock count was.
  win::GlobalLock(h);
  bool ok = win::GlobalReAlloc(h, size, win::GMEM_MOVEABLE | (flags & MEM_ZEROINIT)) != 0;
  win::GlobalUnlock(h);
  return ok ? 1 : 0;
}

MemBlockRef mem_realloc(MemBlockRef block, int32_t size, uint16_t flags) {
  if (size < 0) return nullptr;
  win::HGLOBAL h = mem_handle_of(block);
  if (!h) return nullptr;
  if (flags == 0) flags = MEM_MOVABLE | MEM_ZEROINIT;
  if (size <= 1) {
    // The new block is taken before the old one goes, so a failure leaves
    // the caller's block as it was.
    MemBlockRef fresh = mem_alloc(1, flags);
    if (!fresh) return nullptr;
    const uint8_t* old = mem_base(h);
    if (size == 1 && old && win::GlobalSize(h) >= 1) fresh[0] = old[0];
    if (!keep(h)) win::GlobalFree(h);
    return fresh;
  }
  // Every block is movable here; the flags only choose zero-filling.
  return mem_resize_moving(h, size, flags | MEM_MOVABLE) ? mem_base(h) : nullptr;
}

int16_t mem_put_grow(MemBlockRef block, const void* source, int32_t count, int32_t offset) {
  return mem_put(block, source, count, offset, false) ? 1 : 0;
}

MemBlockRef mem_put_grow_moving(MemBlockRef block, const void* source, int32_t count,
                                int32_t offset) {
  return mem_put(block, source, count, offset, true);
}

void mem_free(MemBlockRef block) {
  // A block of a page or less is never kept (nor is a kept one so small, so
  // this never names a kept block): freed in one step.
  if (win::global_free_small(block, kKeepAbove)) return;
  win::HGLOBAL h = mem_handle_of(block);
  if (h && !keep(h)) win::GlobalFree(h);
}

void mem_free_block(MemBlockRef block) {
  if (mem_is_address(block)) mem_free(block);
}

int16_t mem_set_discardable(MemBlockRef block, int16_t on) {
  win::HGLOBAL h = mem_handle_of(block);
  if (!h) return 0;
  bool was = win::GlobalFlags(h) & win::GMEM_DISCARDABLE;
  win::GlobalReAlloc(h, 0, win::GMEM_MODIFY | (on ? win::GMEM_DISCARDABLE : 0));
  return was ? 1 : 0;
}

int32_t mem_size(MemBlockRef block) {
  win::HGLOBAL h = mem_handle_of(block);
  return h ? static_cast<int32_t>(std::min<uint32_t>(win::GlobalSize(h), INT32_MAX)) : 0;
}

int32_t mem_size_from(const void* p) {
  auto* block = static_cast<MemBlockRef>(const_cast<void*>(p));
  int32_t size = mem_size(block);
  if (!mem_is_address(p)) return size;
  int64_t at = mem_offset_in(p, mem_base(mem_handle_of(block)), static_cast<uint32_t>(size));
  return at < 0 ? 0 : size - static_cast<int32_t>(at);
}

int16_t mem_is_discarded(MemBlockRef block) {
  win::HGLOBAL h = mem_handle_of(block);
  return h && (win::GlobalFlags(h) & win::GMEM_DISCARDED) ? 1 : 0;
}

uint32_t mem_free_space() { return win::GetFreeSpace(0); }

uint32_t mem_compact(uint32_t wanted) {
  release_kept();
  return win::GlobalCompact(wanted);
}

void mem_set_reuse(int16_t on) {
  if (!on) release_kept();
  reuse_on = on != 0;
}

uint32_t mem_kept_bytes() { return reuse.bytes; }

MemBlockRef mem_alloc_largest(int32_t minimum, int32_t wish) {
  // A minimum below 1 would let the halving run forever on zero.
  minimum = std::max(minimum, 1);
  int64_t size = wish;
  int64_t largest = mem_compact(0);
  if (largest < size) size = largest;
  if (size < minimum) size = minimum;
  for (; size >= minimum; size /= 2) {
    if (MemBlockRef block = mem_alloc(static_cast<int32_t>(size), MEM_MOVABLE | MEM_ZEROINIT)) {
      return block;
    }
  }
  return nullptr;
}

void* mem_fill(void* p, uint8_t byte, int32_t count) {
  if (count > 0 && mem_is_address(p)) std::memset(p, byte, count);
  return p;
}

void mem_copy(void* destination, const void* source, int32_t count) {
  // memmove: a caller's overlap must not become undefined behaviour.
  mem_move(destination, source, count);
}

void mem_move(void* destination, const void* source, int32_t count) {
  if (count > 0 && mem_is_address(destination) && mem_is_address(source)) {
    std::memmove(destination, source, count);
  }
}

int16_t mem_compare(const void* a, const void* b, int32_t count) {
  if (count <= 0 || !mem_is_address(a) || !mem_is_address(b)) return 0;
  auto* x = static_cast<const uint8_t*>(a);
  auto* y = static_cast<const uint8_t*>(b);
  for (int32_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return static_cast<int16_t>(x[i] - y[i]);
  }
  return 0;
}

int16_t mem_compare_blocks(MemBlockRef a, MemBlockRef b) {
  win::HGLOBAL ha = mem_handle_of(a), hb = mem_handle_of(b);
  if (!ha || !hb) return ha ? 1 : (hb ? -1 : 0);
  int32_t size_a = mem_size(a), size_b = mem_size(b);
  if (int16_t order = mem_compare(mem_base(ha), mem_base(hb), std::min(size_a, size_b))) {
    return order;
  }
  return size_a < size_b ? -1 : (size_a > size_b ? 1 : 0);
}

MemBlockRef mem_counted_alloc(uint16_t size) {
  MemBlockRef block = mem_alloc(size, MEM_MOVABLE | MEM_ZEROINIT);
  counted_bytes += static_cast<uint32_t>(mem_size(block));
  return block;
}

void mem_counted_free(MemBlockRef block) {
  // A block that was never counted must not wrap the total round.
  counted_bytes -= std::min(counted_bytes, static_cast<uint32_t>(mem_size(block)));
  mem_free(block);
}

uint32_t mem_counted_bytes() { return counted_bytes; }

void mem_init_ceiling() {
  constexpr win::DWORD both = win::WF_ENHANCED | win::WF_PAGING;
  if ((win::GetWinFlags() & both) != both) {
    mem_ceiling = kCeilingFallback;
    return;
  }
  win::DpmiMemoryInfo info = win::dpmi_memory_info();
  uint64_t bytes = uint64_t{info.lockable_pages} * info.page_size;
  bytes = bytes > MEM_CEILING_RESERVE ? bytes - MEM_CEILING_RESERVE : 0;
  mem_ceiling = static_cast<uint32_t>(std::min<uint64_t>(bytes, kCeilingFallback));
}

int16_t flex_init(FlexBuffer* buffer, int32_t initial_size, int32_t grow_step) {
  if (!buffer) return 0;
  *buffer = FlexBuffer{};
  // A negative step could leave less room than the bytes being appended.
  buffer->grow_step = std::max(grow_step, 0);
  buffer->block = mem_alloc(initial_size, MEM_MOVABLE);
  if (!buffer->block) {
    buffer->failed = 1;
    return 0;
  }
  buffer->write = buffer->block;
  buffer->room = initial_size;
  return 1;
}

namespace {

void flex_fail(FlexBuffer* buffer) {
  mem_free(buffer->block);
  buffer->block = nullptr;
  buffer->write = nullptr;
  buffer->used = buffer->room = 0;
  buffer->failed = 1;
}

}  // namespace

int16_t flex_append(FlexBuffer* buffer, const void* data, int32_t count) {
  if (!buffer || buffer->failed) return 0;
  if (count == 0) return 1;
  // A refused append fails the buffer, so a caller that checks only the
  // finish never gets a stream with bytes missing.
  if (count < 0 || !mem_is_address(data)) {
    flex_fail(buffer);
    return 0;
  }
  if (count > buffer->room) {
    int64_t room = int64_t{buffer->room} + count + buffer->grow_step;
    int64_t inside =
        mem_offset_in(data, buffer->block, static_cast<uint32_t>(buffer->used + buffer->room));
    MemBlockRef grown =
        buffer->used + room <= INT32_MAX
            ? mem_realloc(buffer->block, static_cast<int32_t>(buffer->used + room), MEM_MOVABLE)
            : nullptr;
    if (!grown) {
      flex_fail(buffer);
      return 0;
    }
    buffer->block = grown;
    buffer->write = grown + buffer->used;
    buffer->room = static_cast<int32_t>(room);
    if (inside >= 0) data = grown + inside;
  }
  std::memmove(buffer->write, data, count);
  buffer->write += count;
  buffer->used += count;
  buffer->room -= count;
  return 1;
}

MemBlockRef flex_finish(FlexBuffer* buffer, int32_t* size) {
  MemBlockRef block = nullptr;
  int32_t used = 0;
  if (buffer && !buffer->failed && buffer->block) {
    used = buffer->used;
    block = mem_realloc(buffer->block, used, MEM_MOVABLE);
    if (!block) block = buffer->block;
  }
  if (size) *size = used;
  if (buffer) {
    // The block is the caller's now: the buffer keeps no reference to it, so
    // a later append cannot write into it (it fails as a grow of no block).
    buffer->block = nullptr;
    buffer->write = nullptr;
    buffer->used = buffer->room = 0;
  }
  return block;
}
