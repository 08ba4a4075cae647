// TextPool: NUL-terminated texts in one block, addressed by their byte
// offset from the block's start (symbol names, font names, node texts). The
// block is stored as it is (little-endian):
//   0  reserved (int32, 0)
//   4  used length (int32): bytes in use, the 8-byte header included
//   8  the texts; spare room may follow the used part
// Every valid offset is at least 8. The block may move when it grows
// (always beyond 64 KB); the descriptor follows it.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"

constexpr int32_t TP_HEADER_SIZE = 8;

struct TextPool {
  MemBlockRef block;
  uint8_t* address;  // the block while locked, else null
  int16_t lock_count;
};

// 1/0: a zero-filled block of 8 + the initial block's size + 2048 bytes, the
// initial block's bytes after the header, used = 8 + that size.
int16_t tp_create(TextPool* pool, MemBlockRef initial);
// 0, or ERR_FILE_DAMAGED for a block whose used length is below 8 or runs
// past the block.
[[nodiscard]] int16_t tp_check_block(MemBlockRef block);
// 1/0: a descriptor over a stored pool block, refused (descriptor
// untouched) unless the block passes tp_check_block.
int16_t tp_attach(TextPool* pool, MemBlockRef block);
// The block, for saving; the descriptor is zeroed.
MemBlockRef tp_detach(TextPool* pool);
void tp_free(TextPool* pool);
int16_t tp_is_valid(const TextPool* pool);
int16_t tp_lock(TextPool* pool);    // the new lock count
int16_t tp_unlock(TextPool* pool);  // the remaining lock count
int32_t tp_used(const TextPool* pool);
// 1/0: resizes the block to exactly `size` bytes, zero-filling growth;
// refused below the used length, which would lose texts.
int16_t tp_reserve(TextPool* pool, int32_t size);
// Puts `insert` bytes of room in place of the `remove` bytes at `offset`
// (below 8: the end of the used part), moving the rest of the used part;
// the offset, or 0 when the offset or the removed range runs past the used
// part or the block cannot grow.
int32_t tp_splice(TextPool* pool, int32_t offset, uint16_t remove, uint16_t insert);
// The offset of a copy of the text with its NUL, made room for at `offset`
// (0: the end of the used part); 0 on failure. A text of the pool's own
// block is first copied to a memory block, and must end inside the block.
int32_t tp_add_string(TextPool* pool, const char* text, int32_t offset);
// Copies the text at the offset, cut to out_size - 1 characters and to the
// used part, NUL-terminated; empty for an offset below 8 or not below the
// used length.
void tp_get_string(const TextPool* pool, int32_t offset, char* out, int32_t out_size);
// The length of the whole block's used part (whole set) or of the texts
// after the header, with their start in `*out`; leaves the pool locked for
// the caller to unlock.
int32_t tp_contents(TextPool* pool, int16_t whole, uint8_t** out);
