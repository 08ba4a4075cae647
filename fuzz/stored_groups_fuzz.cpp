// Tagged groups come from piece and user-records files, so any bytes may be
// handed over as one. Each input is attached as a group; an accepted group is
// read every way the program reads one, its items are tried as nested groups
// (items often hold groups), and every change made to it must leave a group
// that still validates and reads back what was set.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/mem/mg.h"

namespace {

constexpr int kMaxDepth = 3;

void check(bool ok) {
  if (!ok) std::abort();
}

void read_group(MemBlockRef group, int depth);

struct Walk {
  int depth;
  int32_t items;
};

int16_t visit(uint16_t tag, uint8_t* data, uint16_t length, void* context, int16_t* changed) {
  auto* walk = static_cast<Walk*>(context);
  check(tag != 0 && length >= 1 && length <= MG_MAX_ITEM);
  ++walk->items;
  // Touch every byte, so a bad length shows up as a bad read.
  uint8_t sum = 0;
  for (uint16_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  if (walk->depth < kMaxDepth && mg_validate(data, length) == ERR_NONE) {
    MemBlockRef nested = mg_attach(mem_dup_bytes(data, length), nullptr);
    check(nested != nullptr);
    read_group(nested, walk->depth + 1);
    mg_free(nested);
  }
  // Writing a byte back through a lent copy must land in the item.
  if (sum & 1) {
    data[0] = sum;
    *changed = 1;
  }
  return 1;
}

void read_group(MemBlockRef group, int depth) {
  int32_t size = mg_size(group);
  check(size >= 2 && size <= mem_size(group));
  check(mg_end(group) == group + size - 2);
  Walk walk{depth, 0};
  int16_t changed = 0;
  check(mg_for_each(group, visit, &walk, &changed) == 0);
  check(mg_is_empty(group) == (walk.items == 0 ? 1 : 0));
  for (int32_t at = 0; uint16_t tag = static_cast<uint16_t>(group[at] | group[at + 1] << 8);) {
    uint16_t length = mg_item_length(group, tag);
    uint8_t* item = mg_find(group, tag);
    check(item != nullptr && item <= group + at);
    uint8_t buffer[64];
    uint16_t got = mg_get(group, tag, buffer, sizeof buffer);
    check(got == (length <= sizeof buffer ? length : 0));
    char text[16];
    check(mg_get_text(group, tag, text, sizeof text) < sizeof text);
    int16_t error = -1;
    MemBlockRef copy = mg_get_copy(group, tag, &error);
    check(copy != nullptr && error == ERR_NONE && mem_size(copy) == length);
    uint16_t locked_length = 0;
    uint8_t* locked = mg_lock_item(group, tag, &locked_length);
    check(locked != nullptr && locked_length == length);
    check(std::memcmp(locked, copy, length) == 0);
    mg_unlock_item(group, tag, 1, locked);
    mem_free(copy);
    uint16_t here = static_cast<uint16_t>(group[at + 2] | group[at + 3] << 8);
    at += 4 + ((here + 1) & ~1);
  }
}

// A change either is refused and leaves the bytes alone, or leaves a valid
// group that reads back what was set.
void change(MemBlockRef group, uint16_t tag, const void* data, uint16_t length) {
  int32_t size = mg_size(group);
  MemBlockRef before = mem_dup_bytes(group, size);
  check(before != nullptr);
  uint16_t old_length = mg_item_length(group, tag);
  if (mg_set(group, tag, data, length)) {
    int32_t now = mg_size(group);
    check(now < MG_SIZE_LIMIT && now <= mem_size(group));
    check(mg_validate(group, now) == ERR_NONE);
    if (length > 0) {
      check(mg_item_length(group, tag) == length);
      check(std::memcmp(mg_find(group, tag) + 4, data, length) == 0);
    } else {
      // Stored bytes may repeat a tag: only its first item goes.
      check(now == size - (old_length ? 4 + ((old_length + 1) & ~1) : 0));
    }
  } else {
    check(mg_size(group) == size && std::memcmp(before, group, size) == 0);
  }
  mem_free(before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  auto n = static_cast<int32_t>(size);
  int16_t code = mg_validate(data, n);
  check(code == ERR_NONE || code == ERR_FILE_DAMAGED);
  MemBlockRef block = mem_dup_bytes(data, n);
  check(block != nullptr);
  int16_t error = -1;
  MemBlockRef group = mg_attach(block, &error);
  check(error == (size == 0 ? ERR_FILE_DAMAGED : code));
  if (!group) {
    mem_free(block);
    return 0;
  }
  read_group(group, 0);

  uint16_t first = static_cast<uint16_t>(group[0] | group[1] << 8);
  uint16_t fresh = static_cast<uint16_t>(size * 31 + 7);
  if (fresh == 0) fresh = 1;
  change(group, fresh, "fresh", 5);
  if (first != 0) {
    change(group, first, "ab", 2);
    change(group, first, group + 4, 1);  // from the group itself
    change(group, first, nullptr, 0);
  }
  read_group(group, 0);
  mg_free(group);
  return 0;
}
