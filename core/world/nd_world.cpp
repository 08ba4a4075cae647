// The world table and the life of a world: attach, start, the lazily
// loaded tables, close.
#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/damage.h"
#include "core/mem/set.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/world/clib.h"
#include "core/world/nd.h"
#include "core/world/nd_private.h"
#include "display/services.h"

namespace {

World* nd_table = nullptr;
const WorldListener* listener = nullptr;

RecordId nd_rec(int16_t world, uint16_t number) {
  return rm_make_id(world, static_cast<int16_t>(number));
}

void nd_release_number(int16_t world, uint16_t number) {
  if (number) rm_release(nd_rec(world, number), 0);
}

// A record of the world's header, loaded and locked; null when missing.
uint8_t* nd_load_named(int16_t world, int32_t offset) {
  uint16_t number = nd_header_word(world, offset);
  return number ? rm_load(nd_rec(world, number)) : nullptr;
}

// 0 when every page record of the header is its own: no record named
// twice, none the header itself, and no group page one of the header's
// other records. A group page is rewritten in a new block when it changes,
// so a record shared with another cached pointer would leave that one
// dangling.
int16_t nd_check_page_records(const uint8_t* header) {
  static constexpr int32_t kNamed[] = {
      ND_HDR_TITLES,      ND_HDR_RELEASED, ND_HDR_INDEX,         ND_HDR_LIB_LINKS,
      ND_HDR_LINK_NAMES,  ND_HDR_LIB_LIST, ND_HDR_TEXTS2,        ND_HDR_CURSORS,
      ND_HDR_TEXT_STYLES, ND_HDR_HASHES,   ND_HDR_EXEC_FLAGS,    ND_HDR_VARIABLES,
      ND_HDR_LIB_REFS,    ND_HDR_CHARMAP,  ND_HDR_TRANSLATION_A, ND_HDR_TITLE_TRANSLATION};
  uint8_t seen[0x10000 / 8] = {};
  auto take = [&seen](uint16_t number) {
    uint8_t bit = static_cast<uint8_t>(1u << (number & 7));
    if (seen[number >> 3] & bit) return false;
    seen[number >> 3] |= bit;
    return true;
  };
  take(1);
  for (int p = 0; p < ND_PAGES; ++p) {
    for (int i = 0; i < 2; ++i) {
      const int32_t at = ND_HDR_PAGES + 8 * p + 2 * i;
      uint16_t number = le16_get(header + at);
      if (number && !take(number))
        return damage(ERR_FILE_DAMAGED, {.kind = ND_KIND_HEADER, .number = 1, .offset = at},
                      "a page names a record named before");
    }
  }
  for (int32_t offset : kNamed) {
    uint16_t number = le16_get(header + offset);
    for (int p = 0; number && p < ND_PAGES; ++p)
      if (le16_get(header + ND_HDR_PAGES + 8 * p + 2) == number)
        return damage(ERR_FILE_DAMAGED, {.kind = ND_KIND_HEADER, .number = 1, .offset = offset},
                      "a table's record is also a group page");
  }
  return ERR_NONE;
}

// Says where the root icon should have been: its entry in the first node
// page, or the page's slot in the header when the page is missing.
int16_t root_damaged(int16_t world) {
  if (const uint16_t page = nd_header_word(world, ND_HDR_PAGES)) {
    RecordLock p(nd_rec(world, page));
    if (p && mem_size(p.get()) >= ND_PAGE_TABLE_BYTES)
      return damage(ERR_FILE_DAMAGED,
                    {.kind = ND_KIND_NODE_PAGE, .number = page, .offset = le16_get(p.get() + 2)},
                    "the root icon has no type");
  }
  return damage(ERR_FILE_DAMAGED, {.kind = ND_KIND_HEADER, .number = 1, .offset = ND_HDR_PAGES},
                "the first node page is missing");
}

}  // namespace

void nd_set_world_listener(const WorldListener* l) { listener = l; }

int16_t nd_worlds_init() {
  if (!nd_table) nd_table = new (std::nothrow) World[ND_WORLDS]();
  return nd_table ? 1 : 0;
}

int16_t nd_worlds_term() {
  // The record store has closed its files by now: the records of worlds
  // left open went with them.
  delete[] nd_table;
  nd_table = nullptr;
  return 0;
}

World* nd_world(int16_t world) {
  if (!nd_table || world < 1 || world >= ND_WORLDS) return nullptr;
  return &nd_table[world];
}

uint16_t nd_header_word(int16_t world, int32_t offset) {
  World* w = nd_world(world);
  if (!w || !w->header || offset < 0 || offset + 2 > ND_HEADER_SIZE) return 0;
  return le16_get(w->header + offset);
}

int16_t nd_node_count(int16_t world) {
  return static_cast<int16_t>(nd_header_word(world, ND_HDR_NODE_COUNT));
}

int16_t nd_world_is_open(int16_t world) {
  World* w = nd_world(world);
  return w && w->header ? 1 : 0;
}

namespace {

// Undoes an attach that failed: the node pages it loaded, the header and
// the two tables; nothing of the started world's modules.
void nd_world_detach(int16_t world) {
  World* w = nd_world(world);
  for (int p = 0; p < ND_PAGES; ++p)
    if (w->node_pages[p]) nd_release_number(world, le16_get(w->header + ND_HDR_PAGES + 8 * p));
  rm_release(nd_rec(world, 1), 0);
  *w = World{};
}

}  // namespace

int16_t nd_world_attach(int16_t world) {
  World* w = nd_world(world);
  if (!w) return ERR_GENERAL;
  // An open world is closed first; attaching over it would lose its locks.
  if (w->header) return ERR_GENERAL;
  *w = World{};
  RecordLock header(nd_rec(world, 1));
  if (!header) return ERR_RECORD_MISSING;
  int32_t size = mem_size(header.get());
  if (size < ND_HEADER_SIZE) {
    if (!mem_resize_in_place(header.get(), ND_HEADER_SIZE, MEM_ZEROINIT)) return ERR_NO_MEMORY;
    std::memset(header.get() + size, 0, static_cast<size_t>(ND_HEADER_SIZE - size));
  }
  w->header = header.keep();
  int16_t rc = nd_check_page_records(w->header);
  // A piece without a root icon is damaged, not short of memory.
  if (!rc && nd_type(nd_make_id(world, 1)) == 0) rc = root_damaged(world);
  if (rc) nd_world_detach(world);
  return rc;
}

int16_t nd_world_start(int16_t world) {
  if (!nd_world_is_open(world)) return ERR_GENERAL;
  // Its 0 is no failure of the world: one without libraries has no link
  // record, and a damaged record or list is reported as it is refused; the
  // world goes on with no link resolved.
  clib_world_start(world);
  if (int16_t rc = txtstyle_load(world)) return rc;
  curs_load_piece_cursors(world);
  btn_world_setup(world);
  nd_world_load_titles(world);
  if (listener && listener->started) listener->started(world);
  return ERR_NONE;
}

int16_t nd_world_open(int16_t world) {
  int16_t rc = nd_world_attach(world);
  return rc ? rc : nd_world_start(world);
}

void nd_world_close(int16_t world) {
  World* w = nd_world(world);
  if (!w || !w->header) {
    if (w) *w = World{};
    return;
  }
  // Only the pages this world loaded: a damaged header naming one record
  // twice, or a record someone else holds, loses no lock of theirs.
  for (int p = 0; p < ND_PAGES; ++p) {
    const uint8_t* d = w->header + ND_HDR_PAGES + 8 * p;
    if (w->node_pages[p]) nd_release_number(world, le16_get(d));
    if (w->group_pages[p]) nd_release_number(world, le16_get(d + 2));
  }
  clib_world_close(world);
  txtstyle_free(world);
  if (listener && listener->closing) listener->closing(world);
  if (w->texts2.block) {
    uint16_t n = nd_header_word(world, ND_HDR_TEXTS2);
    if (n && rm_get_loaded(nd_rec(world, n)) == w->texts2.block) nd_release_number(world, n);
  }
  if (w->titles.block) {
    uint16_t n = nd_header_word(world, ND_HDR_TITLES);
    if (n && rm_get_loaded(nd_rec(world, n)) == w->titles.block) nd_release_number(world, n);
  }
  nd_world_free_translation(1, world);
  nd_world_free_translation(2, world);
  nd_release_number(world, nd_header_word(world, ND_HDR_RELEASED));
  if (w->index_table) nd_release_number(world, nd_header_word(world, ND_HDR_INDEX));
  nd_world_free_hashes(world);
  rm_release(nd_rec(world, 1), 0);
  *w = World{};
}

int16_t nd_world_close_file(int16_t world) {
  nd_world_close(world);
  return rm_close(world);
}

void nd_world_clear(int16_t world) {
  if (World* w = nd_world(world)) *w = World{};
}

void nd_world_clear_flag0(int16_t world) {
  if (World* w = nd_world(world)) w->flags &= static_cast<uint8_t>(~ND_WORLD_LIBS_FOUND);
}
int16_t nd_world_flag1(int16_t world) {
  World* w = nd_world(world);
  return w && (w->flags & ND_WORLD_FLAG1) ? 1 : 0;
}
int16_t nd_world_is_untitled(int16_t world) {
  World* w = nd_world(world);
  return w && (w->flags & ND_WORLD_UNTITLED) ? 1 : 0;
}
int16_t nd_world_flag3(int16_t world) {
  World* w = nd_world(world);
  return w && (w->flags & ND_WORLD_LIBRARY) ? 1 : 0;
}
void nd_world_set_flag3(int16_t world, int16_t on) {
  World* w = nd_world(world);
  if (!w) return;
  if (on) {
    w->flags |= ND_WORLD_LIBRARY;
  } else {
    w->flags &= static_cast<uint8_t>(~ND_WORLD_LIBRARY);
  }
}

int16_t nd_world_load_index(int16_t world) {
  World* w = nd_world(world);
  if (!w || !w->header) return 0;
  if (!w->index_table) w->index_table = nd_load_named(world, ND_HDR_INDEX);
  return w->index_table ? 1 : 0;
}

int16_t nd_world_load_texts2(int16_t world) {
  World* w = nd_world(world);
  if (!w || !w->header) return 0;
  if (w->texts2.block) return 1;
  uint8_t* block = nd_load_named(world, ND_HDR_TEXTS2);
  if (!block) return 0;
  if (!tp_attach(&w->texts2, block)) {
    nd_release_number(world, nd_header_word(world, ND_HDR_TEXTS2));
    return 0;
  }
  return 1;
}

void nd_get_indexed_text(int16_t world, int16_t node, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  if (node < 7 || node >= nd_node_count(world)) return;
  if (!nd_world_load_index(world) || !nd_world_load_texts2(world)) return;
  World* w = nd_world(world);
  if (mem_size(w->index_table) < 4 * (static_cast<int32_t>(node) + 1)) return;
  uint32_t at = le32_get(w->index_table + 4 * node) >> 8;
  if (at) tp_get_string(&w->texts2, static_cast<int32_t>(at), buffer, size);
}

int16_t nd_library_link(int16_t world, int16_t node) {
  switch (nd_type(nd_make_id(world, node))) {
    case ND_DISPLAY:
    case ND_INTERACTION:
    case ND_CALC:
    case ND_MOVIE:
    case ND_SOUND:
      return static_cast<int16_t>(nd_get_attr(world, node, ND_FIELD_LIBRARY_LINK, ND_WORD));
    default:
      return 0;
  }
}

int16_t nd_world_load_titles(int16_t world) {
  World* w = nd_world(world);
  if (!w || !w->header) return 0;
  if (!w->titles.block) {
    if (uint8_t* block = nd_load_named(world, ND_HDR_TITLES)) {
      if (!tp_attach(&w->titles, block))
        nd_release_number(world, nd_header_word(world, ND_HDR_TITLES));
    }
  }
  // The lists are IdSets: a count word and that many ids inside the record.
  auto load_set = [&](int32_t offset, MemBlockRef* slot) {
    if (*slot) return;
    uint8_t* set = nd_load_named(world, offset);
    if (set && set_check(set) != 0) {
      nd_release_number(world, nd_header_word(world, offset));
      set = nullptr;
    }
    *slot = set;
  };
  load_set(ND_HDR_TRANSLATION_A, &w->translation_a);
  if (!w->titles_translated) load_set(ND_HDR_TITLE_TRANSLATION, &w->title_translation);
  return w->titles.block ? 1 : 0;
}

int16_t nd_world_load_hashes(int16_t world) {
  World* w = nd_world(world);
  if (!w || !w->header) return 0;
  if (!w->title_hashes) w->title_hashes = nd_load_named(world, ND_HDR_HASHES);
  return w->title_hashes ? 1 : 0;
}

void nd_world_free_hashes(int16_t world) {
  World* w = nd_world(world);
  if (!w || !w->title_hashes) return;
  nd_release_number(world, nd_header_word(world, ND_HDR_HASHES));
  w->title_hashes = nullptr;
}

void nd_world_free_translation(int16_t which, int16_t world) {
  World* w = nd_world(world);
  if (!w) return;
  MemBlockRef* slot = which == 1 ? &w->translation_a : which == 2 ? &w->title_translation : nullptr;
  if (!slot || !*slot) return;
  nd_release_number(
      world, nd_header_word(world, which == 1 ? ND_HDR_TRANSLATION_A : ND_HDR_TITLE_TRANSLATION));
  *slot = nullptr;
}
