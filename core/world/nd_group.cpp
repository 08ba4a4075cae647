// Property groups of nodes in their group pages, node chunks, and field
// groups (records that hold one tagged group).
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/chunk.h"
#include "core/mem/damage.h"
#include "core/mem/mg.h"
#include "core/mem/set.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/rm_write.h"
#include "core/world/nd.h"
#include "win/kernel/trace.h"

namespace {

uint8_t nd_empty_group[2] = {0, 0};

uint16_t nd_group_page_number(int16_t world, int16_t node) {
  return nd_header_word(world, ND_HDR_PAGES + 8 * (node >> 8) + 2);
}

// 0 when the page's offset table rises inside the record and every item
// is a whole tagged group.
int16_t nd_check_group_page(const uint8_t* page, int32_t size) {
  if (size < 4) return ERR_FILE_DAMAGED;
  uint32_t first = le32_get(page);
  if (first < 4 || first % 4 || first > static_cast<uint32_t>(size)) return ERR_FILE_DAMAGED;
  uint32_t count = first / 4, previous = first;
  for (uint32_t i = 1; i < count; ++i) {
    uint32_t at = le32_get(page + 4 * i);
    if (at < previous || at > static_cast<uint32_t>(size)) return ERR_FILE_DAMAGED;
    uint32_t length = at - previous;
    if (length && mg_validate(page + previous, static_cast<int32_t>(length)))
      return ERR_FILE_DAMAGED;
    previous = at;
  }
  return ERR_NONE;
}

// The item of the slot inside the page: start and length (0: none).
uint32_t nd_page_item(const uint8_t* page, int slot, uint32_t* length) {
  *length = 0;
  uint32_t count = le32_get(page) / 4;
  if (static_cast<uint32_t>(slot) + 1 >= count) return 0;
  uint32_t at = le32_get(page + 4 * slot);
  *length = le32_get(page + 4 * (slot + 1)) - at;
  return at;
}

// Whether a field-group record was loaded and holds a whole group; the
// store error says damaged when it does not hold one.
bool fg_whole(const RecordLock& data) {
  if (!data) return false;
  if (mg_validate(data.get(), mem_size(data.get()))) {
    rm_set_error(ERR_FILE_DAMAGED);
    return false;
  }
  return true;
}

int16_t fg_type_of(RecordId id, int16_t fallback) {
  RecordDirEntry e{};
  int32_t stored = 0;
  return rm_find_entry(id, &e, &stored) ? e.type : fallback;
}

}  // namespace

// --- Property groups -------------------------------------------------------------------

uint8_t* nd_group_page(int16_t world, int16_t node) {
  World* w = nd_world(world);
  if (!w || !w->header || node <= 0 || node >= nd_node_count(world)) return nullptr;
  int page = node >> 8;
  if (page >= ND_PAGES) return nullptr;
  if (!w->group_pages[page]) {
    uint16_t number = nd_group_page_number(world, node);
    if (!number) return nullptr;
    RecordId id = rm_make_id(world, static_cast<int16_t>(number));
    RecordLock p(id);
    if (p && nd_check_group_page(p.get(), mem_size(p.get()))) {
      rm_set_error(damage(ERR_FILE_DAMAGED,
                          {.kind = ND_KIND_GROUP_PAGE, .number = number, .offset = 0},
                          "the page's offsets or groups do not fit the record"));
    } else {
      w->group_pages[page] = p.keep();
    }
  }
  return w->group_pages[page];
}

MemBlockRef nd_group(int16_t world, int16_t node) {
  uint8_t* page = nd_group_page(world, node);
  if (!page) return nd_empty_group;
  uint32_t length = 0;
  uint32_t at = nd_page_item(page, node & 0xFF, &length);
  return length ? page + at : nd_empty_group;
}

MemBlockRef nd_group_page_copy(int16_t world, int16_t node) {
  uint8_t* page = nd_group_page(world, node);
  if (!page) return nullptr;
  uint32_t length = 0;
  uint32_t at = nd_page_item(page, node & 0xFF, &length);
  rm_set_error(0);
  if (!length) return nullptr;
  MemBlockRef copy = mem_dup_bytes(page + at, static_cast<int32_t>(length));
  if (!copy) rm_set_error(ERR_NO_MEMORY);
  return copy;
}

int16_t nd_group_store(int16_t world, int16_t node, MemBlockRef group) {
  // The store's error is this load's: an older one does not stand for it.
  rm_set_error(0);
  uint8_t* page = nd_group_page(world, node);
  if (!page) {
    if (int16_t rc = rm_get_error()) return rc;
    // No record failed: the node is none of the world's, or its page has
    // no group record.
    if (!nd_world_is_open(world) || node <= 0 || node >= nd_node_count(world)) return ERR_BAD_INDEX;
    return ERR_RECORD_MISSING;
  }
  const uint8_t* item = group ? group : nd_empty_group;
  uint32_t item_length = static_cast<uint32_t>(group ? mg_size(group) : 2);
  int slot = node & 0xFF;
  uint32_t count = le32_get(page) / 4;
  uint32_t items = count - 1 > static_cast<uint32_t>(slot) ? count - 1 : slot + 1;
  std::vector<std::pair<const uint8_t*, uint32_t>> parts(items);
  for (uint32_t i = 0; i < items; ++i) {
    uint32_t length = 0;
    uint32_t at = nd_page_item(page, static_cast<int>(i), &length);
    parts[i] = {page + at, length};
  }
  parts[slot] = {item, item_length};
  uint32_t size = 4 * (items + 1);
  for (const auto& p : parts) size += p.second;
  MemBlockRef block = mem_alloc(static_cast<int32_t>(size), MEM_MOVABLE);
  if (!block) return ERR_NO_MEMORY;
  uint32_t at = 4 * (items + 1);
  for (uint32_t i = 0; i < items; ++i) {
    le32_put(block + 4 * i, at);
    if (parts[i].second) std::memcpy(block + at, parts[i].first, parts[i].second);
    at += parts[i].second;
  }
  le32_put(block + 4 * items, at);
  RecordId id = rm_make_id(world, static_cast<int16_t>(nd_group_page_number(world, node)));
  if (int16_t rc = rm_write(id, ND_KIND_GROUP_PAGE, block, static_cast<int32_t>(size))) {
    mem_free(block);
    return rc;
  }
  nd_world(world)->group_pages[node >> 8] = block;
  return ERR_NONE;
}

MemBlockRef nd_group_get_hand(int16_t world, int16_t node, uint16_t tag) {
  return mg_get_copy(nd_group(world, node), tag);
}

int16_t nd_property_damage(int16_t world, int16_t node, uint16_t tag, int16_t code,
                           const char* reason) {
  if (!win::trace_on("damage")) return code;
  const uint16_t number = nd_group_page_number(world, node);
  const uint8_t* page = nd_group_page(world, node);
  MemBlockRef group = nd_group(world, node);
  int64_t offset = 0;
  uint16_t length = 0;
  if (uint8_t* item = page ? mg_lock_item(group, tag, &length) : nullptr) {
    offset = item - page;
    mg_unlock_item(group, tag, 0, item);
  }
  char why[160];
  std::snprintf(why, sizeof why, "property %u of icon %d: %s", tag, node, reason ? reason : "");
  return damage(code, {.kind = ND_KIND_GROUP_PAGE, .number = number, .offset = offset}, why);
}

namespace {

// Changes the node's group through a copy; an icon without properties yet
// starts from an empty group.
template <typename Change>
int16_t nd_group_change(int16_t world, int16_t node, Change change) {
  MemBlockRef copy = nd_group_page_copy(world, node);
  if (!copy) {
    // No group yet: the icon starts from an empty one, and the store says
    // why when no page can hold it.
    if (rm_get_error()) return rm_get_error();
    copy = mg_create();
    if (!copy) return ERR_NO_MEMORY;
  }
  int16_t rc = change(&copy) ? nd_group_store(world, node, copy) : ERR_NO_MEMORY;
  mg_free(copy);
  return rc;
}

}  // namespace

int16_t nd_group_set_block(int16_t world, int16_t node, uint16_t tag, MemBlockRef data,
                           uint16_t length) {
  return nd_group_change(world, node, [&](MemBlockRef* g) {
    return mg_set_from_block_var(g, tag, length ? data : nullptr, length);
  });
}

int16_t nd_group_set(NodeId id, uint16_t tag, const void* data, uint16_t length) {
  return nd_group_change(nd_id_world(id), nd_id_node(id), [&](MemBlockRef* g) {
    return length ? mg_set_var(g, tag, data, length) : (mg_remove_var(g, tag), int16_t{1});
  });
}

uint8_t* nd_group_lock_item(int16_t world, int16_t node, uint16_t tag, uint16_t* length) {
  return mg_lock_item(nd_group(world, node), tag, length);
}

void nd_group_unlock_item(int16_t world, int16_t node, uint16_t tag, int16_t modified,
                          uint8_t* pointer) {
  MemBlockRef group = nd_group(world, node);
  if (group == nd_empty_group) return;
  mg_unlock_item(group, tag, modified, pointer);
  if (!modified) return;
  uint8_t* page = nd_group_page(world, node);
  RecordId id = rm_make_id(world, static_cast<int16_t>(nd_group_page_number(world, node)));
  uint32_t count = le32_get(page) / 4;
  // A write that fails leaves the store error for the caller to read and the
  // change in the loaded page.
  (void)rm_write(id, ND_KIND_GROUP_PAGE, page,
                 static_cast<int32_t>(le32_get(page + 4 * (count - 1))));
}

int16_t nd_group_get_long(NodeId id, uint16_t tag, int32_t* out) {
  *out = 0;
  MemBlockRef group = nd_group(nd_id_world(id), nd_id_node(id));
  if (mg_item_length(group, tag) != 4) return 0;
  uint8_t b[4];
  mg_get(group, tag, b, 4);
  *out = static_cast<int32_t>(le32_get(b));
  return 1;
}

// --- Node chunks --------------------------------------------------------------------------

MemBlockRef nd_chunk_open(NodeId id) {
  MemBlockRef chunk = nd_group_get_hand(nd_id_world(id), nd_id_node(id), ND_PROP_CHUNK);
  if (!chunk) return nullptr;
  // The list comes from the file: a count that runs past the item is damage.
  if (lset_check(chunk)) {
    mem_free(chunk);
    rm_set_error(ERR_FILE_DAMAGED);
    return nullptr;
  }
  if (!chunk_set_header(chunk, id)) {
    mem_free(chunk);
    return nullptr;
  }
  return chunk;
}

int16_t nd_chunk_close(MemBlockRef chunk) {
  if (chunk) chunk_free_list(chunk);
  return 0;
}

int16_t nd_chunk_count(MemBlockRef chunk) { return chunk_piece_count(chunk); }
int32_t nd_chunk_piece_size(MemBlockRef chunk, int16_t i) { return chunk_piece_size(chunk, i); }
uint8_t* nd_chunk_lock_piece(MemBlockRef chunk, int16_t i) { return chunk_lock_piece(chunk, i); }
void nd_chunk_unlock_piece(MemBlockRef chunk, int16_t i) { chunk_unlock_piece(chunk, i); }

void nd_chunk_discard(NodeId id) {
  MemBlockRef chunk = nd_chunk_open(id);
  if (!chunk) return;
  chunk_free_pieces(chunk);
  nd_chunk_close(chunk);
}

// --- Field groups ---------------------------------------------------------------------------

int32_t fg_get_block(RecordId id, uint16_t tag, void* buffer, int32_t size) {
  if (size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
  RecordLock group(id);
  if (!fg_whole(group)) return 0;
  uint16_t length = mg_item_length(group.get(), tag);
  if (!length || length > size) return 0;
  return mg_get(group.get(), tag, buffer, static_cast<uint16_t>(length));
}

int32_t fg_get_len(RecordId id, uint16_t tag) {
  RecordLock group(id);
  if (!fg_whole(group)) return 0;
  return mg_item_length(group.get(), tag);
}

int32_t fg_get_str(RecordId id, uint16_t tag, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  RecordLock group(id);
  if (!fg_whole(group)) {
    fg_trace("fg_get_str", id);
    return 0;
  }
  return mg_get_text(group.get(), tag, buffer,
                     static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size));
}

MemBlockRef fg_get_hand_g(RecordId id, uint16_t tag) {
  RecordLock group(id);
  if (!fg_whole(group)) {
    fg_trace("fg_get_hand_g", id);
    return nullptr;
  }
  int16_t error = 0;
  MemBlockRef copy = mg_get_copy(group.get(), tag, &error);
  if (error) rm_set_error(ERR_NO_MEMORY);
  return copy;
}

int16_t fg_put(int16_t slot, int16_t number, int16_t type, uint16_t tag, const void* data,
               uint16_t length) {
  RecordId id = rm_make_id(slot, number);
  if (!length) return fg_delete_typed(id, tag, type);
  if (!number || !tag) return 0;
  // A stored group stays locked until the grown one is written over it.
  std::optional<RecordLock> stored;
  if (rm_get_size(slot, number) > 0) {
    stored.emplace(id);
    if (!fg_whole(*stored)) return rm_get_error() ? rm_get_error() : ERR_FILE_DAMAGED;
  }
  MemBlockRef group = stored ? mem_dup_bytes(stored->get(), mg_size(stored->get())) : mg_create();
  if (!group) return ERR_NO_MEMORY;
  // File room for the grown group first: a record that cannot grow stays
  // as it was.
  RecordRef ref{1, type, id};
  if (!rm_ref_resize(&ref, mg_size(group) + length + 4)) {
    int16_t rc = rm_get_error() ? rm_get_error() : ERR_NO_MEMORY;
    mem_free(group);
    return rc;
  }
  int16_t rc = mg_set_var(&group, tag, data, length) ? ERR_NONE : ERR_NO_MEMORY;
  if (int16_t w = rm_write(id, type, group, mg_size(group))) {
    mem_free(group);
    rc = w;
  }
  // The write locks a new record once (a stored one keeps the load's lock).
  if (!stored) rm_release(id, 0);
  return rc ? rc : rm_get_error();
}

uint8_t* fg_lock_item(RecordId id, uint16_t tag, uint16_t* length) {
  if (length) *length = 0;
  RecordLock group(id);
  if (!fg_whole(group)) return nullptr;
  uint8_t* p = mg_lock_item(group.get(), tag, length);
  // The item holds the record's lock until fg_unlock_item.
  if (p) static_cast<void>(group.keep());
  return p;
}

void fg_unlock_item(RecordId id, uint16_t tag, int16_t modified, uint8_t* pointer) {
  uint8_t* group = rm_get_loaded(id);
  if (!group) {
    // The record went meanwhile: a separate copy (a block of its own) is
    // still ours to free; a pointer into the record went with it.
    if (pointer && mem_size(pointer) > 0 && mem_size_from(pointer) == mem_size(pointer))
      mem_free(pointer);
    return;
  }
  mg_unlock_item(group, tag, modified, pointer);
  // A write that fails leaves the store error for the caller to read.
  if (modified) (void)rm_write(id, fg_type_of(id, REC_TYPE_ANY), group, mg_size(group));
  rm_release(id, 0);
}

int16_t fg_delete(RecordId id, uint16_t tag) { return fg_delete_typed(id, tag, REC_TYPE_ANY); }

int16_t fg_delete_typed(RecordId id, uint16_t tag, int16_t type) {
  if (rm_get_size(rm_id_slot(id), rm_id_number(id)) <= 0) return rm_set_error(0);
  RecordLock stored(id);
  if (!fg_whole(stored)) return rm_get_error() ? rm_get_error() : ERR_FILE_DAMAGED;
  rm_set_error(0);
  if (mg_find(stored.get(), tag)) {
    MemBlockRef group = mem_dup_bytes(stored.get(), mg_size(stored.get()));
    if (!group) return rm_set_error(ERR_NO_MEMORY);
    mg_remove(group, tag);
    if (mg_is_empty(group)) {
      mem_free(group);
      rm_delete(id);
      return rm_get_error();
    }
    if (type == REC_TYPE_ANY) type = fg_type_of(id, type);
    if (rm_write(id, type, group, mg_size(group))) mem_free(group);
  }
  return rm_get_error();
}

int16_t fg_foreach(RecordId id, FgVisit visit, void* context) {
  RecordLock group(id);
  if (!fg_whole(group)) return 0;
  int16_t changed = 0;
  uint16_t stopped = mg_for_each(group.get(), visit, context, &changed);
  // As in fg_unlock_item: a failed write leaves the store error set.
  if (changed) (void)rm_write(id, fg_type_of(id, REC_TYPE_ANY), group.get(), mg_size(group.get()));
  return static_cast<int16_t>(stopped);
}

namespace {

struct FgElementStep {
  FgVisit visit;
  void* context;
};

}  // namespace

int16_t rm_foreach_element(RecordId id, FgVisit visit, void* context) {
  FgElementStep step{visit, context};
  return fg_foreach(
      id,
      [](uint16_t tag, uint8_t* data, uint16_t length, void* c, int16_t* changed) -> int16_t {
        auto* s = static_cast<FgElementStep*>(c);
        if (length < 2) return 1;
        return s->visit(tag, data + 2, static_cast<uint16_t>(length - 2), s->context, changed);
      },
      &step);
}

void fg_trace(const char*, RecordId) { rm_set_error(0); }
