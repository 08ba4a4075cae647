// Memory blocks: every dynamic allocation of the core that is not a small
// stack or static record, built on the layer's global memory.
//
// A block is locked once, when it is allocated, and used through its
// MemBlockRef, a pointer to its first byte, for its whole life. Every
// operation that takes a block also takes the block's handle (any value below
// 0x10000, see mem_handle_ref) or any pointer into the block, and takes a null
// reference as "no block". A block keeps its reference across
// mem_resize_in_place and mem_put_grow, and across mem_realloc to 2..65,536
// bytes; beyond that the reference may change.
//
// Byte operations take plain pointers and do nothing for null ones (or for
// values below 0x10000, which are handles and never addresses).
#pragma once
#include <cstdint>
#include <memory>

using MemBlockRef = uint8_t*;

// Allocation flags.
constexpr uint16_t MEM_MOVABLE = 0x0002;
constexpr uint16_t MEM_ZEROINIT = 0x0040;

// Kept back from the lockable memory when the ceiling is worked out.
constexpr uint32_t MEM_CEILING_RESERVE = 0x200000;

// The budget the record store measures itself against; set by
// mem_init_ceiling, changed later by system functions.
extern uint32_t mem_ceiling;

// A handle in the shape of a reference, for the operations that take either.
MemBlockRef mem_handle_ref(uint16_t handle);

// A new block of `size` bytes (0 gives a 1-byte block); null on failure or
// for a negative size.
MemBlockRef mem_alloc(int32_t size, uint16_t flags);
MemBlockRef mem_new(int32_t size, uint16_t flags);
// A new movable block holding `size` bytes copied from `source` (0 gives a
// 1-byte block and copies nothing); null on failure.
MemBlockRef mem_dup_bytes(const void* source, int32_t size);
MemBlockRef mem_new_copy(const void* source, int32_t size);
// A copy of the whole block; null for no block or on failure.
MemBlockRef mem_dup(MemBlockRef block);

// The block's handle (a value below 0x10000 comes back as it is), with the
// lock taken at allocation released so that the block may move.
uint16_t mem_handle_unlock(MemBlockRef block);

// 1 when the block now has `size` bytes (0 or below gives 1) at the same
// reference, 0 for no block or a size above 0xFFE0; MEM_ZEROINIT zero-fills
// the added bytes.
int16_t mem_resize_in_place(MemBlockRef block, int32_t size, uint16_t flags);
// The reference of the block resized to `size` bytes, null on failure (the
// old block then unchanged) and for no block or a negative size. Flags 0 mean
// movable and zero-initialised. A size of 0 or 1 gives a new 1-byte block
// (keeping the first byte for 1) and frees the old one.
MemBlockRef mem_realloc(MemBlockRef block, int32_t size, uint16_t flags);
// 1/0: resizes the block in place to exactly offset + count bytes and copies
// `count` bytes from `source` to block + offset; 0 (block unchanged) for no
// block or when offset + count is 65,536 or more. A gap between the old size
// and `offset` is zero-filled. `source` may lie in the block itself.
int16_t mem_put_grow(MemBlockRef block, const void* source, int32_t count, int32_t offset);
// As mem_put_grow without the 65,536 limit; the block may move. The new
// reference, null on failure (the old block unchanged).
MemBlockRef mem_put_grow_moving(MemBlockRef block, const void* source, int32_t count,
                                int32_t offset);

// Frees the block; null and references to no block are ignored. Outside
// sanitizer builds a block of more than a page and up to 0xFFE0 bytes keeps
// its handle and pages for the next block of its size (see mem_set_reuse);
// freed, it is no block to any operation here.
void mem_free(MemBlockRef block);
// The owner of a block: frees it with mem_free when it goes.
struct MemBlockFree {
  void operator()(uint8_t* block) const { mem_free(block); }
};
using MemBlockOwner = std::unique_ptr<uint8_t, MemBlockFree>;
// Frees the block a pointer points into; a bare handle is not freed.
void mem_free_block(MemBlockRef block);
// Marks the block discardable or not; 1 when it was discardable before.
int16_t mem_set_discardable(MemBlockRef block, int16_t on);
// Size in bytes; 0 for no block and for a discarded one.
int32_t mem_size(MemBlockRef block);
// Bytes from `p` to the end of the block it points into (a handle stands for
// the block's first byte); 0 for no block, a discarded one, or a pointer
// past the block's end.
int32_t mem_size_from(const void* p);
// 1 when the platform has discarded the block's contents.
int16_t mem_is_discarded(MemBlockRef block);
// Free global memory in bytes.
uint32_t mem_free_space();
// Size of the largest free block after compacting, which gives the kept
// freed blocks back.
uint32_t mem_compact(uint32_t wanted);
// Whether freed blocks are kept for reuse (on outside sanitizer builds); off
// gives the kept ones back. The bytes the kept blocks hold.
void mem_set_reuse(int16_t on);
uint32_t mem_kept_bytes();
// A zero-initialised movable block of the largest size between `minimum`
// and `wish` that can be had: the wish, cut to the largest free block, raised
// to the minimum, halved after each failure while not below the minimum (at
// least 1). The size obtained is mem_size's. Null when not even the minimum
// can be had.
MemBlockRef mem_alloc_largest(int32_t minimum, int32_t wish);

// Fills `count` bytes (none for 0 or below); returns `p`.
void* mem_fill(void* p, uint8_t byte, int32_t count);
// Copies `count` bytes between ranges that must not overlap.
void mem_copy(void* destination, const void* source, int32_t count);
// Copies `count` bytes, correctly for overlapping ranges.
void mem_move(void* destination, const void* source, int32_t count);
// a[i] - b[i] (bytes unsigned) at the first index where they differ, else 0.
int16_t mem_compare(const void* a, const void* b, int32_t count);
// Order of two whole blocks: no block first, then the contents over the
// shorter size, then the shorter block first; -1, 0, 1 or a byte difference.
int16_t mem_compare_blocks(MemBlockRef a, MemBlockRef b);

// A zero-initialised movable block whose real size is added to
// mem_counted_bytes; mem_counted_free takes it off again and frees the block.
MemBlockRef mem_counted_alloc(uint16_t size);
void mem_counted_free(MemBlockRef block);
uint32_t mem_counted_bytes();

// Sets mem_ceiling at start-up: with enhanced mode and paging, the lockable
// pages times the page size less MEM_CEILING_RESERVE, kept within 0 and
// 0x3FFFFFFF; otherwise 0x3FFFFFFF.
void mem_init_ceiling();

// An append-only buffer for building byte streams. Once `failed` is set the
// buffer owns no block and every append fails, so a caller may append
// without checking and test only the finish.
struct FlexBuffer {
  MemBlockRef block;
  uint8_t* write;  // just behind the used bytes
  int32_t used;
  int32_t room;  // free bytes behind `write`
  int32_t grow_step;
  int16_t failed;
};

// 1/0: takes a movable block of `initial_size` bytes; sets `failed` on
// failure.
int16_t flex_init(FlexBuffer* buffer, int32_t initial_size, int32_t grow_step);
// 1/0: appends `count` bytes, growing the block (which may move) by
// count + grow step when the room is short; a failed grow frees the block and
// fails the buffer. `data` may lie in the buffer's own block.
int16_t flex_append(FlexBuffer* buffer, const void* data, int32_t count);
// The block shrunk to the used size (unshrunk if that fails), the used size
// in `*size`; null and 0 for a failed buffer. The caller owns the block; the
// buffer owns nothing afterwards, and an append to it fails.
MemBlockRef flex_finish(FlexBuffer* buffer, int32_t* size);
