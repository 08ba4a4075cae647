/*
 * Stores tagged items back to back in one memory block: a 16-bit tag, a 16-bit length and the data
 * padded to an even size, with a zero tag word as the end mark. Lookups walk the slots from the
 * start, so a block from elsewhere has to pass mg_attach before other calls rely on its lengths.
 * The setters and removers funnel into mg_change, which resizes the block in place and slides the
 * later items. Such a change can therefore make pointers to item data stale, while the group's own
 * reference stays valid.
 */
#include "core/mem/mg.h"

#include <algorithm>
#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/err.h"

namespace {

// Item data ending past this offset of its group is handed out as a copy.
constexpr int64_t kDirectLimit = 0x10000;

// Bytes an item's data takes in its slot.
int32_t mg_padded(uint16_t length) { return (int32_t{length} + 1) & ~1; }

// The tag and length words take 4 bytes, so 3 bytes of data pad to 4 and give a slot of 8.
int32_t mg_slot_size(const uint8_t* item) { return 4 + mg_padded(le16_get(item + 2)); }

// Offset of the item with `tag`, -1 when absent (tag 0 is never an item).
int32_t mg_offset_of(const uint8_t* group, uint16_t tag) {
  // Tag 0 has to be refused here, because in the walk it would mean the end word.
  if (!group || tag == 0) return -1;
  int32_t at = 0;
  for (uint16_t t; (t = le16_get(group + at)) != 0; at += mg_slot_size(group + at)) {
    if (t == tag) return at;
  }
  return -1;
}

// The walk stops only at the zero tag word; the group must not be null and must be well formed.
int32_t mg_end_offset(const uint8_t* group) {
  int32_t at = 0;
  while (le16_get(group + at) != 0) at += mg_slot_size(group + at);
  return at;
}

// Measures against the block's size, not the used bytes. A null group has size 0 and so contains
// nothing.
bool mg_points_into(MemBlockRef group, const void* p) {
  auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(group);
  return a >= b && a - b < static_cast<uint32_t>(mem_size(group));
}

// Writes the data (when given) and the pad byte of the slot at `at`.
void mg_fill_slot(uint8_t* group, int32_t at, const void* data, uint16_t length) {
  le16_put(group + at + 2, length);
  if (data) std::memcpy(group + at + 4, data, length);
  if (length & 1) group[at + 4 + length] = 0;
}

// Sets, replaces or removes an item: length 0 removes it, and removing an absent one succeeds.
// With null data and a nonzero length, only the length and pad byte are written into the slot.
int16_t mg_change(MemBlockRef group, uint16_t tag, const void* data, uint16_t length) {
  if (!group || tag == 0 || length > MG_MAX_ITEM) return 0;
  int32_t size = mg_size(group);
  int32_t at = mg_offset_of(group, tag);
  if (length == 0 && at < 0) return 1;
  int32_t old_slot = at < 0 ? 0 : mg_slot_size(group + at);
  int32_t new_slot = length == 0 ? 0 : 4 + mg_padded(length);
  // In an empty group (2 bytes), adding 3 data bytes makes an 8-byte slot and a new size of 10:
  // tag at 0, length at 2, data at 4 to 6, pad at 7, end word at 8.
  int32_t new_size = size - old_slot + new_slot;
  if (new_size >= MG_SIZE_LIMIT) return 0;

  // Data taken from the group itself would be overrun by the moving items.
  MemBlockRef copy = nullptr;
  if (data && length > 0 && mg_points_into(group, data)) {
    copy = mem_dup_bytes(data, length);
    if (!copy) return 0;
    data = copy;
  }
  int16_t ok = 1;
  if (at < 0) {
    // The new slot goes where the end word stood.
    at = size - 2;
    if (mem_resize_in_place(group, new_size, MEM_ZEROINIT)) {
      le16_put(group + at, tag);
      mg_fill_slot(group, at, data, length);
      le16_put(group + new_size - 2, 0);
    } else {
      ok = 0;
    }
  } else {
    // The tail holds the later items and the end word, so it is at least 2 bytes long.
    int32_t tail = at + old_slot;
    int32_t tail_bytes = size - tail;
    if (new_slot > old_slot) {
      // Growing needs the room before the tail can move up; if the resize fails, nothing has been
      // moved yet.
      if (mem_resize_in_place(group, new_size, MEM_ZEROINIT)) {
        std::memmove(group + at + new_slot, group + tail, tail_bytes);
      } else {
        ok = 0;
      }
    } else if (new_slot < old_slot) {
      // Shrinking goes the other way round: the tail moves down first, or the resize would cut off
      // its last bytes. The end word has then already moved, so the group is complete whatever the
      // resize returns.
      std::memmove(group + at + new_slot, group + tail, tail_bytes);
      mem_resize_in_place(group, new_size, 0);
    }
    if (ok && new_slot > 0) mg_fill_slot(group, at, data, length);
  }
  mem_free(copy);
  return ok;
}

}  // namespace

// Checks that the slots chain up to an end word within `size`; bytes behind the end word are
// accepted. Length 0 is refused, since mg_change treats it as removal and never stores it.
int16_t mg_validate(const void* bytes, int32_t size) {
  auto* p = static_cast<const uint8_t*>(bytes);
  if (!p || size < 2) return ERR_FILE_DAMAGED;
  int64_t at = 0;
  for (;;) {
    if (at + 2 > size) return ERR_FILE_DAMAGED;
    if (le16_get(p + at) == 0) return ERR_NONE;
    if (at + 4 > size) return ERR_FILE_DAMAGED;
    uint16_t length = le16_get(p + at + 2);
    if (length == 0 || length > MG_MAX_ITEM) return ERR_FILE_DAMAGED;
    // Data running past the end is caught by the next round's check, before anything is read
    // there.
    at += 4 + mg_padded(length);
  }
}

// Hands back the same block, not a copy; on an error the block is not freed and remains the
// caller's.
MemBlockRef mg_attach(MemBlockRef block, int16_t* error) {
  int16_t code = mg_validate(block, mem_size(block));
  if (error) *error = code;
  return code == ERR_NONE ? block : nullptr;
}

// The two zeroed bytes are the end word, which makes this a complete empty group.
MemBlockRef mg_create() { return mem_alloc(2, MEM_MOVABLE | MEM_ZEROINIT); }

int32_t mg_empty_size() { return 2; }

void mg_free(MemBlockRef group) { mem_free(group); }

// Counts the bytes up to and including the end word, which can be fewer than the block holds.
int32_t mg_size(MemBlockRef group) { return group ? mg_end_offset(group) + 2 : 0; }

int16_t mg_is_empty(MemBlockRef group) { return mg_size(group) <= 2 ? 1 : 0; }

// Points at the item's tag word; the data starts 4 bytes further on.
uint8_t* mg_find(MemBlockRef group, uint16_t tag) {
  int32_t at = mg_offset_of(group, tag);
  return at < 0 ? nullptr : group + at;
}

uint8_t* mg_end(MemBlockRef group) { return group ? group + mg_end_offset(group) : nullptr; }

uint16_t mg_item_length(MemBlockRef group, uint16_t tag) {
  int32_t at = mg_offset_of(group, tag);
  return at < 0 ? 0 : le16_get(group + at + 2);
}

// All or nothing: an item longer than the buffer gives zeros and 0, not a cut copy.
uint16_t mg_get(MemBlockRef group, uint16_t tag, void* buffer, uint16_t size) {
  if (!buffer) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t at = mg_offset_of(group, tag);
  uint16_t length = at < 0 ? 0 : le16_get(group + at + 2);
  if (length == 0 || length > size) {
    std::memset(out, 0, size);
    return 0;
  }
  std::memcpy(out, group + at + 4, length);
  std::memset(out + length, 0, size - length);
  return length;
}

// A null result with ERR_NONE means the item is absent; ERR_NO_MEMORY means it exists but could
// not be copied.
MemBlockRef mg_get_copy(MemBlockRef group, uint16_t tag, int16_t* error) {
  if (error) *error = ERR_NONE;
  int32_t at = mg_offset_of(group, tag);
  if (at < 0) return nullptr;
  MemBlockRef copy = mem_dup_bytes(group + at + 4, le16_get(group + at + 2));
  if (!copy && error) *error = ERR_NO_MEMORY;
  return copy;
}

uint16_t mg_get_text(MemBlockRef group, uint16_t tag, char* buffer, uint16_t size) {
  if (!buffer || size == 0) return 0;
  int32_t at = mg_offset_of(group, tag);
  if (at < 0) {
    buffer[0] = '\0';
    return 0;
  }
  uint16_t n = std::min(le16_get(group + at + 2), size);
  std::memcpy(buffer, group + at + 4, n);
  // Overwrites the stored terminator, or the last byte that fitted: "abc" stored as 4 bytes and
  // read into 3 gives "ab" and returns 2.
  buffer[n - 1] = '\0';
  return static_cast<uint16_t>(std::strlen(buffer));
}

int16_t mg_set(MemBlockRef group, uint16_t tag, const void* data, uint16_t length) {
  return mg_change(group, tag, data, length);
}

// Groups resize in place, so the reference held by the variable stays right.
int16_t mg_set_var(MemBlockRef* group, uint16_t tag, const void* data, uint16_t length) {
  return group ? mg_set(*group, tag, data, length) : 0;
}

int16_t mg_set_from_block(MemBlockRef group, uint16_t tag, MemBlockRef block, uint16_t length) {
  if (!block) return mg_change(group, tag, nullptr, 0);
  // A handle is no address to copy from, and a short block would be read
  // past its end; the pointer may lie inside the block, so what counts is
  // what lies behind it.
  if (reinterpret_cast<uintptr_t>(block) < 0x10000 || mem_is_discarded(block) ||
      mem_size_from(block) < length) {
    return 0;
  }
  return mg_change(group, tag, block, length);
}

int16_t mg_set_from_block_var(MemBlockRef* group, uint16_t tag, MemBlockRef block,
                              uint16_t length) {
  return group ? mg_set_from_block(*group, tag, block, length) : 0;
}

int16_t mg_set_text(MemBlockRef group, uint16_t tag, const char* text) {
  size_t length = text ? std::strlen(text) : 0;
  if (length == 0) return mg_change(group, tag, nullptr, 0);
  // Tested before the cast to 16 bits, which would otherwise wrap a long text to a small length.
  if (length + 1 > MG_MAX_ITEM) return 0;
  return mg_change(group, tag, text, static_cast<uint16_t>(length + 1));
}

int16_t mg_set_text_var(MemBlockRef* group, uint16_t tag, const char* text) {
  return group ? mg_set_text(*group, tag, text) : 0;
}

int16_t mg_remove(MemBlockRef group, uint16_t tag) {
  // Unlike mg_change, reports 0 when there was no such item.
  if (mg_offset_of(group, tag) < 0) return 0;
  return mg_change(group, tag, nullptr, 0);
}

int16_t mg_remove_var(MemBlockRef* group, uint16_t tag) {
  return group ? mg_remove(*group, tag) : 0;
}

// The result may be the item itself or a copy, so hand it to mg_unlock_item, which tells them
// apart and frees a copy.
uint8_t* mg_lock_item(MemBlockRef group, uint16_t tag, uint16_t* length) {
  if (length) *length = 0;
  int32_t at = mg_offset_of(group, tag);
  if (at < 0) return nullptr;
  uint16_t n = le16_get(group + at + 2);
  uint8_t* data = group + at + 4;
  if (at + 4 + int64_t{n} > kDirectLimit) {
    data = mem_dup_bytes(data, n);
    if (!data) return nullptr;
  }
  if (length) *length = n;
  return data;
}

void mg_unlock_item(MemBlockRef group, uint16_t tag, int16_t write_back, uint8_t* pointer) {
  // A pointer into the group is the item itself: nothing to write or free.
  if (!pointer || (group && mg_points_into(group, pointer))) return;
  // The tag is looked up again because the item may have moved or gone since the copy was made; if
  // it has gone, the copy is just freed.
  int32_t at = mg_offset_of(group, tag);
  if (write_back && at >= 0) {
    // The smaller size keeps the write inside both the item's present data and the copy.
    int32_t n = std::min<int32_t>(le16_get(group + at + 2), mem_size(pointer));
    std::memcpy(group + at + 4, pointer, n);
  }
  mem_free(pointer);
}

// Returns the tag at which the walk stopped, 0 when it reached the end. A failed copy stops it
// just as the visitor does.
uint16_t mg_for_each(MemBlockRef group, MgVisit visit, void* context, int16_t* changed) {
  int16_t any = 0;
  uint16_t stopped = 0;
  if (group && visit) {
    // The step reads the slot's length after the visit, so the visitor must not add, resize or
    // remove items.
    for (int32_t at = 0; uint16_t tag = le16_get(group + at); at += mg_slot_size(group + at)) {
      uint16_t length = le16_get(group + at + 2);
      uint8_t* data = group + at + 4;
      bool direct = at + 4 + int64_t{length} <= kDirectLimit;
      MemBlockRef copy = direct ? nullptr : mem_dup_bytes(data, length);
      if (!direct && !copy) {
        stopped = tag;
        break;
      }
      int16_t item_changed = 0;
      int16_t go_on = visit(tag, direct ? data : copy, length, context, &item_changed);
      if (copy) {
        if (item_changed) std::memcpy(data, copy, length);
        mem_free(copy);
      }
      if (item_changed) any = 1;
      if (!go_on) {
        stopped = tag;
        break;
      }
    }
  }
  if (changed) *changed = any;
  return stopped;
}
