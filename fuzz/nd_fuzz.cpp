// Node pages and property-group pages are records of a piece, read as they
// are. The input is the pages of a world without the rest of the file: the
// first byte picks a Shift-JIS system (bit 0), the next two give the node
// count (below 1024); then records, each of a 16-bit length and its bytes,
// in turn node page 0, group page 0, node page 1, group page 1 and the
// titles. They go into a store in memory under a world header that names
// them, and the world is attached when its root icon is there; every node is
// read, the first of each page asked every question, every walk made, and
// nodes of both pages changed. Nothing may crash or run away, and no read
// may reach past a record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "core/mem/mg.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/rm_write.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "fuzz/store_fuzz_common.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

constexpr int16_t kSlot = 1;
// Record numbers of the pages, in input order, and of the titles.
constexpr uint16_t kRecords[] = {10, 11, 12, 13, 2};
constexpr int32_t kNamedAt[] = {ND_HDR_PAGES, ND_HDR_PAGES + 2, ND_HDR_PAGES + 8, ND_HDR_PAGES + 10,
                                ND_HDR_TITLES};
constexpr int16_t kTypes[] = {ND_KIND_NODE_PAGE, ND_KIND_GROUP_PAGE, ND_KIND_NODE_PAGE,
                              ND_KIND_GROUP_PAGE, 0};

void check(bool ok) {
  if (!ok) std::abort();
}

bool put(uint16_t number, int16_t type, const uint8_t* data, int32_t size) {
  MemBlockRef block = mem_dup_bytes(data, size > 0 ? size : 0);
  if (!block) return false;
  RecordId id = rm_make_id(kSlot, static_cast<int16_t>(number));
  if (rm_write(id, type, block, size) != 0) {
    mem_free(block);
    return false;
  }
  rm_release(id, 0);
  return true;
}

int16_t count_visit(NodeId id, int16_t world, int16_t node, void* context) {
  auto* budget = static_cast<int32_t*>(context);
  check(--*budget >= 0);  // a walk stops after as many nodes as the world has
  return nd_type(id ? id : nd_make_id(world, node)) >= 0;
}

// What every node is asked: its entry, links, title and group; false for a
// node without an entry of its own (the blank entry stands for it).
bool read_node(int16_t w, int16_t n) {
  const NodeId id = nd_make_id(w, n);
  int32_t available = -1;
  const uint8_t* entry = nd_entry_span(w, n, &available);
  check(entry != nullptr && available >= ND_ENTRY_FIXED);
  if (entry == nd_entry(w, 0)) return false;
  volatile uint8_t sum = 0;
  for (int32_t i = 0; i < available; ++i) sum = static_cast<uint8_t>(sum + entry[i]);
  char title[ND_TITLE_MAX];
  nd_get_title(w, n, title, sizeof title);
  check(std::memchr(title, 0, sizeof title) != nullptr);
  volatile int32_t v = nd_type(id) + nd_class(w, n) + nd_is_valid(id);
  v = v + static_cast<int32_t>(nd_parent(w, n) + nd_next(id) + nd_first_child(id));
  for (int16_t list = ND_LIST_CHILDREN; list <= ND_LIST_FRAMEWORK_B; ++list)
    v = v + static_cast<int32_t>(nd_list_first(w, n, list));
  MemBlockRef group = nd_group(w, n);
  if (group) {
    check(mg_validate(group, mg_size(group)) == 0);
    v = v + mg_size(group);
  }
  (void)v;
  return true;
}

// And, of some nodes, the questions that walk lists and ancestors, and the
// attributes.
void question_node(int16_t w, int16_t n) {
  const NodeId id = nd_make_id(w, n);
  volatile int32_t v = 0;
  for (int16_t s = 0; s <= 11; ++s) v = v + nd_get_attr(w, n, 0, s);
  v = v + nd_get_attr(w, n, 256, 0x01FF) + nd_get_attr(w, n, 512, 776) + nd_get_attr(w, n, 769, 2) +
      nd_get_attr(w, n, 1024, 2) + nd_get_attr(w, n, 1278, 2);
  uint8_t field[16];
  v = v + nd_read_field(w, n, 1024, 8, field) + nd_read_field(w, n, 1279, 2, field);
  NdRect r;
  v = v + nd_get_area(w, n, &r) + nd_response_area_flag(w, n) + nd_library_link(w, n);
  v = v + nd_index_in_parent(id) + nd_child_count(id) + nd_is_branching(w, n) + nd_is_branch(w, n);
  v = v + static_cast<int32_t>(nd_prev(id) + nd_last_child(id) + nd_enclosing_branching(w, n));
  for (int16_t list = ND_LIST_CHILDREN; list <= ND_LIST_FRAMEWORK_B; ++list) {
    v = v + nd_list_count(w, list, n) + static_cast<int32_t>(nd_list_nth(2, id, list));
  }
  v = v + nd_is_inside(w, n, nd_make_id(w, 1)) + nd_is_framework_page(w, n) +
      nd_parent_is_interaction(w, n) + nd_parent_is_decision(w, n);
  int32_t value = 0;
  v = v + nd_group_get_long(id, 26, &value);
  mem_free(nd_group_get_hand(w, n, 26));
  (void)v;
}

void change(int16_t w, int16_t n) {
  const NodeId id = nd_make_id(w, n);
  const uint8_t item[3] = {1, 2, 3};
  for (int16_t s = 0; s <= 11; ++s) nd_set_attr(id, 0, 1 | s << 16);
  nd_set_attr(id, 256, 0x55 | 0x01FF << 16);
  nd_set_attr(id, 1026, 0x1234 | 2 << 16);
  nd_write_field(w, n, 1024, 8, "abcdefgh");
  nd_write_field(w, n, 1279, 2, "ab");
  uint16_t length = 0;
  if (uint8_t* p = nd_group_lock_item(w, n, 26, &length)) {
    if (length) p[0] ^= 1;
    nd_group_unlock_item(w, n, 26, 1, p);
  }
  // Only that the group stays whole counts here, not the answers.
  (void)nd_group_set(id, 40, item, 3);
  (void)nd_group_set(id, 26, nullptr, 0);
  if (MemBlockRef group = nd_group(w, n)) check(mg_validate(group, mg_size(group)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  store_fuzz::start();
  nd_worlds_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 0x30000) return 0;
  const uint8_t charset = (data[0] & 1) ? win::SHIFTJIS_CHARSET : win::ANSI_CHARSET;
  if (win::host_config().charset != charset) {
    win::host_config().charset = charset;
    strl_init(0, 7);
  }
  if (rm_open({0, 0x20202020u, nullptr, RM_MODE_WRITABLE, kSlot, nullptr}) != 0) return 0;
  uint8_t header[ND_HEADER_SIZE] = {};
  // Two pages hold nodes 0 to 511; a count past them stays below 1024, so
  // that walks over nodes without entries stay short.
  header[0] = data[1];
  header[1] = data[2] & 0x03;
  size_t at = 3;
  for (size_t r = 0; r < sizeof kRecords / sizeof kRecords[0] && at + 2 <= size; ++r) {
    size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    if (length > size - at) length = size - at;
    if (length > 0 && put(kRecords[r], kTypes[r], data + at, static_cast<int32_t>(length)))
      le16_put(header + kNamedAt[r], kRecords[r]);
    at += length;
  }
  if (put(1, ND_KIND_HEADER, header, ND_HEADER_SIZE) && nd_world_attach(kSlot) == 0) {
    nd_world_load_titles(kSlot);
    const int16_t count = nd_node_count(kSlot);
    // Of each page, the first nodes with entries are asked every question.
    int asked[2] = {};
    for (int16_t n = 0; n <= count && n < 520; ++n) {  // the last: blank
      if (read_node(kSlot, n) && asked[(n >> 8) & 1]++ < 40) question_node(kSlot, n);
    }
    question_node(kSlot, static_cast<int16_t>(count - 1));
    for (int16_t mode = 0; mode <= 10; ++mode) {
      for (int16_t start : {int16_t{1}, int16_t{256}}) {
        int32_t budget = count + 1;
        nd_walk(kSlot, start, mode, count_visit, &budget);
      }
    }
    int16_t unique = 0;
    nd_find_by_title(kSlot, "Quiz", 0, &unique);
    for (int n : {1, 2, 7, 255, 256, 300, count - 1}) change(kSlot, static_cast<int16_t>(n));
    for (int16_t n = 0; n <= count && n < 520; ++n) read_node(kSlot, n);
    nd_world_close(kSlot);
  }
  nd_world_clear(kSlot);
  rm_close(kSlot);
  return 0;
}
