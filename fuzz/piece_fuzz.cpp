// Pieces come from disks and downloads as they are. The input is a whole
// piece file held in memory: its header is checked, it is opened as the
// record file of world 1, the world attached and started, and the tree
// read every way there is: walks of every mode, titles and their search,
// fields and attributes of every node, property groups, then changed:
// attributes and fields, group items on every page, chunks and field-group
// records, and the stored cursors built, shown and freed. Nothing may crash
// or run away, whatever the bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/frame/open.h"
#include "core/mem/mem.h"
#include "core/mem/mg.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/unpack.h"
#include "core/store/ver.h"
#include "core/world/cm.h"
#include "core/world/nd.h"
#include "display/curs.h"
#include "fuzz/store_fuzz_common.h"

namespace {

// The nodes the walks reach first: each walk mode's first 64 visits, each
// node once. The walks themselves only count; every question is asked of
// these nodes afterwards, once, so a node that many walks reach is not read
// again each time.
struct Reached {
  std::vector<bool> seen = std::vector<bool>(0x8000);
  std::vector<int16_t> nodes;
  int32_t visits = 0;  // of the current mode
};

int16_t visit(NodeId id, int16_t world, int16_t node, void* context) {
  auto* reached = static_cast<Reached*>(context);
  int16_t n = id ? nd_id_node(id) : node;
  if (++reached->visits <= 64 && n > 0 && !reached->seen[n]) {
    reached->seen[n] = true;
    reached->nodes.push_back(n);
  }
  return nd_type(id ? id : nd_make_id(world, node)) >= 0;
}

void read_node(int16_t w, int16_t n) {
  char title[ND_TITLE_MAX];
  nd_get_title(w, n, title, sizeof title);
  nd_get_indexed_text(w, n, title, sizeof title);
  volatile int32_t sum = nd_type(nd_make_id(w, n)) + nd_class(w, n);
  for (int16_t s = 0; s <= 11; ++s) sum = sum + nd_get_attr(w, n, 0, s);
  sum = sum + nd_get_attr(w, n, 256, 0x01FF) + nd_get_attr(w, n, 512, 776);
  sum = sum + nd_get_attr(w, n, 769, 2) + nd_get_attr(w, n, 1024, 2) + nd_get_attr(w, n, 1278, 2);
  NdRect r;
  sum = sum + nd_get_area(w, n, &r) + nd_response_area_flag(w, n) + nd_library_link(w, n);
  sum = sum + nd_index_in_parent(nd_make_id(w, n)) + nd_child_count(nd_make_id(w, n));
  sum = sum + static_cast<int32_t>(nd_prev(nd_make_id(w, n)) + nd_enclosing_branching(w, n));
  int32_t v = 0;
  sum = sum + nd_group_get_long(nd_make_id(w, n), 26, &v) + mg_size(nd_group(w, n));
  (void)sum;
}

// Changes through every writer, on nodes of the first pages and the last.
void change(int16_t world) {
  const uint8_t item[3] = {1, 2, 3};
  const int16_t count = nd_node_count(world);
  const int16_t nodes[] = {1, 2, 7, 255, 256, 257, 513, static_cast<int16_t>(count - 1)};
  for (int16_t n : nodes) {
    NodeId id = nd_make_id(world, n);
    for (int16_t s = 0; s <= 11; ++s) nd_set_attr(id, 0, 1 | s << 16);
    nd_set_attr(id, 256, 0x55 | 0x01FF << 16);
    nd_set_attr(id, 513, 0x55 | 0x0308 << 16);
    nd_set_attr(id, 769, 0x1234 | 2 << 16);
    nd_set_attr(id, 1026, 0x1234 | 2 << 16);
    nd_write_field(world, n, 1024, 8, "abcdefgh");
    nd_write_field(world, n, 1279, 2, "ab");
    uint16_t length = 0;
    if (uint8_t* p = nd_group_lock_item(world, n, 26, &length)) {
      if (length) p[0] ^= 1;
      nd_group_unlock_item(world, n, 26, 1, p);
    }
    // Only that nothing breaks counts here, not the answers.
    (void)nd_group_set(id, 40, item, 3);
    (void)nd_group_set(id, 26, nullptr, 0);
    MemBlockRef data = mem_dup_bytes(item, 3);
    (void)nd_group_set_block(world, n, 41, data, 3);
    mem_free(data);
    if (MemBlockRef chunk = nd_chunk_open(id)) {
      volatile int32_t sum = 0;
      for (int16_t i = 0; i <= nd_chunk_count(chunk) + 1 && i < 8; ++i) {
        sum = sum + nd_chunk_piece_size(chunk, i);
        if (nd_chunk_lock_piece(chunk, i)) nd_chunk_unlock_piece(chunk, i);
      }
      nd_chunk_close(chunk);
    }
    nd_chunk_discard(id);
  }
  // Field groups: read over the piece's records and one it does not have,
  // changed over those the header does not name (a writer replaces a
  // record's block), the one not there included.
  std::vector<bool> named(0x10000);
  for (int32_t offset = 4; offset < ND_HDR_PAGES + 8 * ND_PAGES; offset += 2)
    named[nd_header_word(world, offset)] = true;
  std::vector<int16_t> numbers;
  rm_foreach_entry(
      world,
      [](int16_t, int16_t number, void* context, const RecordDirEntry*) {
        auto* all = static_cast<std::vector<int16_t>*>(context);
        if (all->size() < 64) all->push_back(number);
      },
      &numbers);
  int16_t absent = 2;
  while (std::find(numbers.begin(), numbers.end(), absent) != numbers.end()) ++absent;
  numbers.push_back(absent);
  for (int16_t number : numbers) {
    RecordId rec = rm_make_id(world, number);
    char text[16];
    uint8_t block[8];
    volatile int32_t sum = fg_get_len(rec, 1) + fg_get_str(rec, 1, text, sizeof text) +
                           fg_get_block(rec, 200, block, sizeof block);
    (void)sum;
    mem_free(fg_get_hand_g(rec, 1));
    if (number <= 1 || named[static_cast<uint16_t>(number)]) continue;
    uint16_t length = 0;
    if (uint8_t* p = fg_lock_item(rec, 1, &length)) {
      if (length) p[0] ^= 1;
      fg_unlock_item(rec, 1, 1, p);
    }
    fg_foreach(
        rec,
        [](uint16_t, uint8_t* d, uint16_t l, void*, int16_t* changed) -> int16_t {
          if (l) d[0] ^= 1, *changed = 1;
          return 1;
        },
        nullptr);
    (void)fg_put(world, number, 17, 5, item, 3);
    (void)fg_delete(rec, 5);
    (void)fg_delete_typed(rec, 1, 17);
  }
  (void)fg_put(world, 3000, 17, 5, item, 3);
  (void)fg_put(world, 3000, 17, 5, nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  store_fuzz::start();
  static bool ready = [] {
    nd_worlds_init();
    cm_init();
    curs_init();
    return true;
  }();
  (void)ready;
  FileSpecRoot* spec = store_fuzz::memory_file(data, size);
  if (!spec) return 0;
  RecordOpenParams p{};
  p.kind_tag = VER_TAG_PIECE;
  p.callback = ver_header_callback;
  p.slot = 1;
  p.spec = spec;
  if (rm_open(p) == 0) {
    if (nd_world_open(1) == 0) {
      open_current_piece.world = 1;
      cm_load(1, cm_global);
      Reached reached;
      for (int16_t mode = 0; mode <= 10; ++mode) {
        reached.visits = 0;
        nd_walk(1, 1, mode, visit, &reached);
        nd_walk(1, 2, mode, visit, &reached);
      }
      for (int16_t n : reached.nodes) read_node(1, n);
      int16_t unique = 0;
      nd_find_by_title(1, "Quiz", 0, &unique);
      const uint8_t item[3] = {1, 2, 3};
      (void)nd_group_set(nd_make_id(1, 7), 40, item, 3);
      (void)nd_group_set(nd_make_id(1, 1), 20, nullptr, 0);
      change(1);
      // Starting the world built them once; again over the changed records.
      curs_load_piece_cursors(1);
      for (int16_t number = 1; number <= 4; ++number) {
        const CursorRef stored = {.stored = 1, .index = number, .file = 1};
        curs_set(nullptr, 1, &stored);
      }
      curs_free_piece_cursors(1);
      open_current_piece.world = 0;
    }
    nd_world_close_file(1);
    nd_world_clear(1);
  }
  cm_reset(cm_global);
  store_fuzz::finish(spec);
  return 0;
}
