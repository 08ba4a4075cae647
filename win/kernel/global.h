// Global memory: handles into a table of blocks, as the rest of the system,
// the clipboard, drivers and user-code libraries expect them.
//
// Memory model. Every block of 64 KB or less lives alone in a 68 KB slot of
// address space (reserved up front in arenas of slots); pages are
// committed as they are touched and given back when a block shrinks or is
// freed. Bigger blocks have a mapping of their own. A block keeps its address
// while it stays where it is:
//  - a locked block (lock count above 0), or a resize without GMEM_MOVEABLE,
//    is resized only in place: up to 0xFFE0 bytes for a block in a slot, as
//    the original's locked segments held, and within its own mapping for a
//    bigger one; anything else is refused;
//  - an unlocked block resized with GMEM_MOVEABLE stays in its slot up to
//    65,536 bytes and moves to a mapping of its own beyond; a big block may
//    move when it outgrows its mapping. Its handle never changes.
// A big block's mapping is never smaller than 64 KB, so a big block shrunk
// below 64 KB and grown back to 65,536 bytes or less stays where it is.
//
// Only the main thread may call these functions.
#pragma once
#include <cstdint>

#include "win/kernel/types.h"

namespace win {

constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GMEM_DISCARDABLE = 0x0100;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GMEM_SHARE = 0x2000;
constexpr UINT GMEM_DISCARDED = 0x4000;  // reported by GlobalFlags only
constexpr UINT GMEM_LOCKCOUNT = 0x00FF;  // the lock count in GlobalFlags

// A new block of `bytes` bytes (0 is allowed and gives a block that holds
// nothing), unlocked; 0 when memory, handles or the failure hooks say no.
HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
// GlobalAlloc and GlobalLock in one step, for callers that keep a block
// locked from its start and name it by address; null where GlobalAlloc
// answers 0.
void* global_alloc_locked(UINT flags, DWORD bytes);
// The block's address, and one more lock (the count stops at 255); null for
// a wrong, stale or discarded handle.
void* GlobalLock(HGLOBAL mem);
// One lock less; TRUE while the block is still locked.
BOOL GlobalUnlock(HGLOBAL mem);
// Resizes the block (see the memory model above), zero-filling added bytes
// with GMEM_ZEROINIT; with GMEM_MODIFY changes only the discardable flag (and
// makes the block movable with GMEM_MOVEABLE). A discarded block is given
// new, zeroed contents. Returns the handle, 0 on failure (block unchanged).
// Only growing can fail.
HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags);
// Frees the block, locked or not; 0 on success, the handle when it is wrong.
HGLOBAL GlobalFree(HGLOBAL mem);
// Frees the block that `p` points into or names, as GlobalHandle finds it,
// when it holds `max_bytes` or less (a discarded block holds 0): GlobalHandle
// and GlobalFree in one step, for callers that free by address. True when it
// freed a block.
bool global_free_small(const void* p, DWORD max_bytes);
// Size in bytes as asked for; 0 for a wrong handle or a discarded block.
DWORD GlobalSize(HGLOBAL mem);
// The block that `p` points into: any address in its slot, or in the
// mapping of a big block. A value below 0x10000 is taken as a handle, as the
// original took a selector or a handle; it is returned when it names a live
// block. 0 when nothing matches.
HGLOBAL GlobalHandle(const void* p);
// Lock count in the low byte, GMEM_DISCARDABLE, GMEM_SHARE, GMEM_DISCARDED;
// 0 for a wrong handle.
UINT GlobalFlags(HGLOBAL mem);
// Compacts nothing (blocks never need it) and answers the free figure.
DWORD GlobalCompact(DWORD min_free);
// Free bytes: host_config().free_memory_bytes when set, else the host's
// available memory, clamped to 32 bits.
DWORD GetFreeSpace(UINT flags);

// What the DPMI memory-information and page-size services answered: the
// largest number of lockable pages and the page size, from the host.
struct DpmiMemoryInfo {
  uint32_t lockable_pages;
  uint32_t page_size;
};
DpmiMemoryInfo dpmi_memory_info();

// Hooks for tests of this layer and of the code above it. Each counts as
// "an allocation": every GlobalAlloc and every GlobalReAlloc that grows a
// block (or gives a discarded one new contents).
//
// The n-th allocation from now fails (1: the next one); 0 turns it off. It
// fires once.
void global_fail_nth(uint32_t n);
// Every allocation of more than `bytes` bytes fails until turned off with 0.
void global_fail_above(DWORD bytes);
// Discards a discardable block as the platform would under pressure: its
// contents are gone, GlobalSize answers 0, GlobalLock null, GlobalFlags
// GMEM_DISCARDED. False for a wrong handle or a block that is not
// discardable.
bool global_discard(HGLOBAL mem);
// Answers `info` from dpmi_memory_info instead of the host's figures; null
// goes back to the host.
void global_set_memory_info(const DpmiMemoryInfo* info);
// Number of live blocks, to check that code gives back what it takes.
uint32_t global_block_count();
// How freed handles are handed out again: on, the last freed first, at once;
// off, the first freed first and only after thousands of others, so that a
// stale handle stays wrong for a long while. Off in sanitizer builds, on in
// others.
void global_handles_lifo(bool on);

}  // namespace win
