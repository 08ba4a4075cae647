/*
 * Finds variables by name, tells their names and reads and evaluates the values a world starts
 * with. Stored data comes from the world source set by var_set_world_source; without one, the
 * records count as absent. Names of one world at a time can be held in a hash index, and other
 * worlds are searched by walking their names record, with the same rules for a match. System
 * variables are passed on to the sysvar functions, and stored expressions go to the evaluator,
 * which must be set before they can be read. The watch bits, the slot table and the item-table
 * functions at the end stand apart from this.
 */
#include "expr/var.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/hash.h"
#include "core/text/strl.h"
#include "engine/services.h"
#include "expr/evblock.h"
#include "expr/listref.h"
#include "expr/sysvar.h"
#include "win/kernel/ansi.h"

namespace {

// Borrowed: the caller keeps the source alive while it is set. Its functions may be null and are
// tested before each call.
const VarWorldSource* world_source = nullptr;
VarEvalFn evaluator = nullptr;

// The index describes the world in names_world_id, and 0 there means that no index may be used.
// The two are changed together, or lookups would answer with ids of another world.
HashIndex names_index = {};
int16_t names_world_id = 0;

constexpr int kKeySize = 2 * VAR_MAX_NAME + 1;  // 40 characters, double-byte ones too
// Goes with offset 0 when an evaluation fails, so that the error covers the text from its start.
constexpr int32_t kNoLength = 32767;

// The bytes of a record of the world, null when there is none.
const uint8_t* world_record(int16_t world, int16_t offset, int32_t* size) {
  *size = 0;
  if (!world_source || !world_source->record) return nullptr;
  const uint8_t* bytes = world_source->record(world, offset, size);
  if (!bytes || *size <= 0) {
    *size = 0;
    // The size is 0 whenever null is returned, so callers can hand both on to walk_group without a
    // test.
    return nullptr;
  }
  return bytes;
}

int16_t current_world() {
  return world_source && world_source->current_world ? world_source->current_world() : 0;
}

// Walks the items of a stored field group within its size; the walk stops
// at the end tag or at the first item that does not fit.
template <typename Visit>
void walk_group(const uint8_t* bytes, int32_t size, Visit visit) {
  // An item is a 2-byte tag, a 2-byte length and the data, padded to an even size. The length
  // leaves out the padding: 5 bytes of data advance the walk by 4 + 5 + 1 = 10.
  int32_t at = 0;
  // Two bytes are enough to go on, because the end tag 0 may stand last without a length.
  while (bytes && at + 2 <= size) {
    uint16_t tag = le16_get(bytes + at);
    if (tag == 0 || at + 4 > size) return;
    int32_t length = le16_get(bytes + at + 2);
    if (at + 4 + length > size) return;
    if (!visit(tag, bytes + at + 4, length)) return;
    at += 4 + length + (length & 1);
  }
}

// The item's data, null when absent.
const uint8_t* group_item(const uint8_t* bytes, int32_t size, uint16_t tag, int32_t* length) {
  const uint8_t* found = nullptr;
  *length = 0;
  walk_group(bytes, size, [&](uint16_t t, const uint8_t* data, int32_t n) {
    if (t != tag) return true;
    found = data;
    *length = n;
    // Stops the walk, so the first of several items with the same tag is the one found.
    return false;
  });
  return found;
}

// A stored name as text: up to its length or its NUL.
std::string item_text(const uint8_t* data, int32_t length) {
  // The stored name need not end in a NUL, so the length bounds the search.
  int32_t n = 0;
  while (n < length && data[n]) ++n;
  return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
}

// A name that is just "%" marks a deleted variable whose id remains in the record. stored_name
// returns it as it stands, so its callers have to test for it.
bool is_deleted(const std::string& name) { return name == "%"; }

// The stored name of a user variable; empty when it has none.
std::string stored_name(int16_t world, int16_t id) {
  int32_t size = 0, length = 0;
  const uint8_t* names = world_record(world, VAR_REC_NAMES, &size);
  const uint8_t* data = group_item(names, size, static_cast<uint16_t>(id), &length);
  return data ? item_text(data, length) : std::string();
}

// A name cut to 40 characters and upper-cased, as the index holds it.
void upper_key(const char* name, char* key) {
  // The cut is counted in characters and turned into bytes, so a double-byte character is not
  // split. The key buffer must hold kKeySize bytes.
  int bytes = strl_chars_to_bytes(name, 0, VAR_MAX_NAME);
  strl_copy_bounded(key, name, bytes < kKeySize ? bytes + 1 : kKeySize);
  win::AnsiUpper(key);
}

std::string upper_name(const char* name) {
  std::string upper = name;
  win::AnsiUpper(upper.data());
  return upper;
}

// Names that share their first 40 characters are still different names.
bool same_name(const std::string& upper, const std::string& name) {
  // The first argument must be upper-cased already; only the stored name is converted here.
  if (name.empty() || is_deleted(name)) return false;
  return upper_name(name.c_str()) == upper;
}

// The whole upper-cased name comes as the first context.
int16_t index_match(const char*, uint16_t id, void* upper, void*) {
  // The index keys hold just 40 characters, so a hit is confirmed against the whole stored name.
  // That name is read from the world in names_world_id, which must be the one the index was made
  // for.
  if (var_id_kind(id) != VAR_KIND_USER) return 0;
  return same_name(*static_cast<const std::string*>(upper),
                   stored_name(names_world_id, static_cast<int16_t>(id)))
             ? 1
             : 0;
}

void drop_index() {
  hash_free(&names_index);
  names_world_id = 0;
}

// A stored string locator: its record id, whose slot half names the world.
void bind_record_string(Value* v, int16_t world) {
  // The low 16 bits stay and the upper half becomes the world: locator 0x00010005 read for world 2
  // becomes 0x00020005.
  int32_t locator = ev_get_i32(v, 8);
  ev_put_i32(v, 8,
             static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(world)) << 16 |
                                  (static_cast<uint32_t>(locator) & 0xFFFF)));
}

}  // namespace

// The stored form is 6 bytes, three little-endian 16-bit fields, and var_ref_write puts them in
// the same order.
void var_ref_read(const uint8_t* bytes, VariableRef* ref) {
  ref->id = le16_get(bytes);
  ref->dynamic = le16_get(bytes + 2);
  ref->icon = le16_get(bytes + 4);
}

void var_ref_write(uint8_t* bytes, const VariableRef& ref) {
  le16_put(bytes, ref.id);
  le16_put(bytes + 2, ref.dynamic);
  le16_put(bytes + 4, ref.icon);
}

void var_set_world_source(const VarWorldSource* source) {
  // The index came from the records of the old source and would give wrong ids for the new one.
  drop_index();
  world_source = source;
}

void var_set_evaluator(VarEvalFn fn) { evaluator = fn; }

namespace {

// The values belong to the caller of var_set_slots, who must replace the table before freeing
// them.
VarSlots slot_table{nullptr, 0, 0};
// One bit for each user variable, starting with id 1 at bit 0 of byte 0: id 10 is bit 1 of byte 1.
// The size is exact only while VAR_USER_LAST is a multiple of 8.
uint8_t watch_bits[VAR_USER_LAST / 8]{};

}  // namespace

void var_set_slots(Value* values, int32_t count, int16_t world) {
  // Without an array the count is forced to 0, so a loop over the table finds nothing to read.
  slot_table = VarSlots{values, values ? count : 0, world};
}

const VarSlots& var_slot_table() { return slot_table; }

void var_set_watch(int16_t id, VarWatch watch) {
  // Other ids have no bit, and the index computed below would fall outside the array.
  if (var_id_kind(id) != VAR_KIND_USER) return;
  const auto bit = static_cast<uint8_t>(1u << ((id - 1) % 8));
  if (watch == VarWatch::on)
    watch_bits[(id - 1) / 8] |= bit;
  else
    watch_bits[(id - 1) / 8] &= static_cast<uint8_t>(~bit);
}

int16_t var_is_watched(int16_t id) {
  if (var_id_kind(id) != VAR_KIND_USER) return 0;
  return (watch_bits[(id - 1) / 8] >> ((id - 1) % 8)) & 1;
}

void var_clear_watches() { std::memset(watch_bits, 0, sizeof watch_bits); }

const uint8_t* var_watch_bits() { return watch_bits; }

// Takes 32 bits so that a signed id and an unsigned 16-bit tag from a record both arrive with
// their value unchanged.
int16_t var_id_kind(int32_t id) {
  if (id >= VAR_USER_FIRST && id <= VAR_USER_LAST) return VAR_KIND_USER;
  if (id >= VAR_SYSTEM_FIRST && id <= VAR_SYSTEM_LAST) return VAR_KIND_SYSTEM;
  if (id >= VAR_RECORD_FIRST && id <= VAR_RECORD_LAST) return VAR_KIND_RECORD;
  return VAR_KIND_NONE;
}

// Prefers the index stored with the world and builds one from the names when that is absent or
// cannot be attached. The old index is gone even if this fails; var_find_user then walks the
// records instead.
int16_t var_load_names(int16_t world) {
  drop_index();
  int32_t size = 0;
  const uint8_t* slots = world_record(world, VAR_REC_INDEX, &size);
  if (slots && hash_attach_copy(&names_index, slots, size)) {
    names_world_id = world;
    return 0;
  }
  if (!world_record(world, VAR_REC_NAMES, &size)) return ERR_RECORD_MISSING;
  return var_build_names(world) ? 0 : ERR_NO_MEMORY;
}

void var_unload_names(int16_t world) {
  // Unloading a world whose names are not the loaded ones leaves the index alone.
  if (world == names_world_id) drop_index();
}

int16_t var_build_names(int16_t world) {
  drop_index();
  // The names are counted first, by the same scan that inserts them below, so the table is sized
  // for what it will hold.
  if (!hash_create(&names_index, var_count_names(world))) return 0;
  bool full = false;
  var_scan_file_names(
      world,
      [](int16_t id, const char* name, void* context) {
        char key[kKeySize];
        upper_key(name, key);
        if (!hash_insert(&names_index, key, static_cast<uint16_t>(id)))
          *static_cast<bool*>(context) = true;
      },
      &full);
  // An incomplete index is thrown away, because a lookup would take a name left out of it for one
  // that does not exist.
  if (full) {
    hash_free(&names_index);
    return 0;
  }
  // Set last, so that no lookup uses the index before it is complete.
  names_world_id = world;
  return 1;
}

int16_t var_names_world() { return names_world_id; }

int16_t var_find_user(int16_t world, const char* name) {
  if (!name || !*name) return 0;
  char key[kKeySize];
  upper_key(name, key);
  // Both forms are needed: the key is cut to 40 characters for the hash, while the full name
  // decides between names that start alike.
  std::string upper = upper_name(name);
  // With the index loaded its answer is final, and a miss is not followed by a walk. World 0 does
  // not use the index, since 0 also means that none is loaded.
  if (world && world == names_world_id)
    return static_cast<int16_t>(hash_lookup(&names_index, key, index_match, &upper, nullptr));
  int16_t found = 0;
  int32_t size = 0;
  const uint8_t* names = world_record(world, VAR_REC_NAMES, &size);
  walk_group(names, size, [&](uint16_t tag, const uint8_t* data, int32_t length) {
    if (var_id_kind(tag) == VAR_KIND_USER && same_name(upper, item_text(data, length)))
      found = static_cast<int16_t>(tag);
    // Goes on only while nothing is found, so the first match in record order wins.
    return found == 0;
  });
  return found;
}

int16_t var_find(int16_t world, const char* name) {
  // User variables come first, so one that has the name of a system variable hides it.
  int16_t id = var_find_user(world, name);
  return id ? id : sysvar_find(name);
}

int32_t var_get_name(int16_t world, int16_t id, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = '\0';
  switch (var_id_kind(id)) {
    case VAR_KIND_USER: {
      std::string name = stored_name(world, id);
      // A deleted variable answers like one without a name: length 0 and an empty buffer.
      if (is_deleted(name)) return 0;
      return strl_copy_bounded(buffer, name.c_str(), size);
    }
    case VAR_KIND_SYSTEM:
      return sysvar_name(id, buffer, size);
    default:
      return 0;
  }
}

void var_display_name(int16_t world, int16_t id, int16_t icon_world, uint16_t icon_node,
                      char* buffer, int32_t size) {
  if (!buffer || size < 1) return;
  buffer[0] = '\0';
  // The title is quoted in a buffer of the caller's size, so it is cut as
  // the whole text would be.
  std::string title(static_cast<size_t>(size) + 2, '\0');
  bool with_icon = icon_node && world_source && world_source->icon_title &&
                   world_source->icon_title(icon_world, icon_node, title.data(), size);
  // With an icon given, the two ids for the executing icon are shown under the names of their
  // counterparts for a named icon, since the title follows after the "@".
  if (with_icon) {
    if (id == VAR_ID_EXEC_ICON_ID) id = VAR_ID_ICON_ID;
    if (id == VAR_ID_EXEC_ICON_TITLE) id = VAR_ID_ICON_TITLE;
  }
  // A length of 0 means a missing or deleted name, and a text from the string table takes its
  // place. The unnamed variable keeps its empty name.
  if (var_get_name(world, id, buffer, size) == 0 && id != VAR_ID_UNNAMED)
    strl_load_string(buffer, size, VAR_STR_DELETED, 0);
  if (!with_icon) return;
  strl_append_bounded(buffer, "@", size);
  strl_quote(title.data(), size);
  strl_append_bounded(buffer, title.c_str(), size);
}

// Delivers the 16 bytes as they are stored. Type and storage may be kinds that mean nothing to
// this run, so the value must not be locked or freed before var_read_initial has sorted them out.
int16_t var_read_stored(int16_t world, int16_t id, Value* out) {
  ev_clear_value(out);
  if (var_id_kind(id) != VAR_KIND_USER) return 0;
  int32_t size = 0;
  if (world && world == current_world()) {
    const uint8_t* values = world_record(world, VAR_REC_VALUES, &size);
    // The current world keeps its values in one array ordered by id: id 1 is at byte 0, id 3 at
    // byte 32. The other worlds are read from a group of items tagged with the id.
    int32_t at = (id - 1) * static_cast<int32_t>(sizeof(Value));
    if (!values || at + static_cast<int32_t>(sizeof(Value)) > size) return 0;
    std::memcpy(out, values + at, sizeof(Value));
    return 1;
  }
  int32_t length = 0;
  const uint8_t* initial = world_record(world, VAR_REC_INITIAL, &size);
  const uint8_t* data = group_item(initial, size, static_cast<uint16_t>(id), &length);
  if (!data || length < static_cast<int32_t>(sizeof(Value))) return 0;
  std::memcpy(out, data, sizeof(Value));
  return 1;
}

// Answers 1 when a value was found and 0, with the integer 0 as value, when none is stored. A
// failed evaluation gives the evaluator's error code and an empty value.
int16_t var_read_initial(int16_t world, NodeId context, int16_t id, Value* out) {
  ev_clear_value(out);
  if (var_id_kind(id) == VAR_KIND_SYSTEM) {
    sysvar_get(context, id, 0, out);
    return 1;
  }
  if (!var_read_stored(world, id, out)) {
    ev_set_integer(out, 0);
    return 0;
  }
  // Remembered because the type is set to VT_STRING below, while the last step still has to know
  // whether the text was an expression or a symbol.
  uint8_t type = out->type;
  bool text = type == VT_STRING || type == VT_STORED_EXPR || type == VT_STORED_SYMBOL;
  // A list value names a list of the run that wrote the file (this run's
  // list of that number is another one), and a type of no kind is damage:
  // both read as the empty value.
  if (!text && type != VT_INTEGER && type != VT_REAL && type != VT_REF && type != VT_SYMBOL) {
    ev_clear_value(out);
    return 1;
  }
  if (text) {
    uint8_t storage = ev_get_storage(out);
    // Blocks and constants are places in memory of the run that wrote the
    // file, and a record number one of its user records: stored, they name
    // nothing of this run (a record of the same number is another text).
    if (storage == STR_BLOCK || storage == STR_CONST || storage == STR_VARRECORD) {
      ev_clear_value(out);
      return 1;
    }
    out->type = VT_STRING;
    // Must come before the text is locked, since the locator finds its record through the world
    // half.
    if (storage == STR_RECORD) bind_record_string(out, world);
    if (out->payload[1] == VAR_CHARSET_FOREIGN && world_source && world_source->translate) {
      // Translation works in place, so it is given a copy and not the locked text of the record.
      std::string copy = exvar_lock_data(out);
      exvar_unlock_data(out);
      if (world_source->translate(world, copy.data())) {
        ev_set_string(out, copy.c_str());
        // ev_set_string has cleared the whole payload, so the character-set state is written again
        // afterwards.
        out->payload[1] = VAR_CHARSET_NATIVE;
      }
    }
    if (type == VT_STORED_EXPR) {
      int16_t error = var_eval_stored(context, id, out);
      if (error) return error;
    } else if (type == VT_STORED_SYMBOL) {
      ev_convert(out, VT_SYMBOL);
    }
  }
  return 1;
}

int16_t var_assign(NodeId context, int16_t id, NodeId icon, Value* value) {
  // On this path the value is untouched and still belongs to the caller. Otherwise exvar_set takes
  // it over.
  if (!ev_var_assignable(static_cast<uint16_t>(id))) return 12;
  exvar_set(context, id, icon, value);
  return 0;
}

// The result is cleared without being released, so it must own nothing on entry. After an error it
// is empty again; after success the offset and length are left unwritten.
int16_t var_eval_text(NodeId context, const char* text, Value* out, int32_t* error_offset,
                      int32_t* error_length) {
  ev_clear_value(out);
  // Without the compiler nothing can be evaluated: an internal error.
  int16_t error = evaluator ? evaluator(context, text ? text : "", out) : 18;
  if (error) {
    ev_free_value(out);
    ev_clear_value(out);
    if (error_offset) *error_offset = 0;
    if (error_length) *error_length = kNoLength;
  }
  return error;
}

int16_t var_eval_stored(NodeId context, int16_t id, Value* value) {
  // The text is copied out because the same value is released and then receives the result.
  std::string text = exvar_lock_data(value);
  exvar_unlock_data(value);
  ev_free_value(value);
  int16_t error = var_eval_text(context, text.c_str(), value, nullptr, nullptr);
  // A list that results is tied to the id of its variable; scalar results need no such link.
  if (!error && ev_is_list_type(value->type)) listref_link_var(id, value);
  return error;
}

void var_scan_file_names(int16_t world, VarNameFn callback, void* context) {
  if (!callback) return;
  int32_t size = 0;
  const uint8_t* names = world_record(world, VAR_REC_NAMES, &size);
  walk_group(names, size, [&](uint16_t tag, const uint8_t* data, int32_t length) {
    // The name lives only for the length of the callback, which must copy it if it is to be kept.
    std::string name = item_text(data, length);
    if (var_id_kind(tag) == VAR_KIND_USER && !name.empty() && !is_deleted(name))
      callback(static_cast<int16_t>(tag), name.c_str(), context);
    return true;
  });
}

// Counts what the scan reports, so deleted and unnamed entries are left out.
int32_t var_count_names(int16_t world) {
  int32_t n = 0;
  var_scan_file_names(
      world, [](int16_t, const char*, void* count) { ++*static_cast<int32_t*>(count); }, &n);
  return n;
}

// Unlike the length kept in a string value, this one leaves out the NUL.
int32_t var_text_length(const char* text) {
  return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

namespace {

// The offsets of an item table, checked against its block: the item count,
// or -1 when the offsets do not describe items inside the block.
int32_t itemtab_count(MemBlockRef block) {
  int32_t size = mem_size(block);
  if (!block || size < 4) return -1;
  // The table starts with one offset for each item and one for the end, so the first offset also
  // tells the size of the offset list: 12 means three offsets and two items.
  int32_t first = static_cast<int32_t>(le32_get(block));
  int32_t n = (first & ~3) / 4 - 1;
  if (n < 0 || (n + 1) * 4 > size) return -1;
  int32_t previous = (n + 1) * 4;
  for (int32_t i = 0; i <= n; ++i) {
    int32_t at = static_cast<int32_t>(le32_get(block + 4 * i));
    // Offsets may not go down or pass the end of the block, so every item length worked out later
    // is 0 or more.
    if (at < previous || at > size) return -1;
    previous = at;
  }
  return n;
}

// Makes no check of its own; itemtab_count must have accepted the block. Entry n, one past the
// last item, is the end of the data.
int32_t offset_at(MemBlockRef block, int32_t i) {
  return static_cast<int32_t>(le32_get(block + 4 * i));
}

}  // namespace

// Replaces one item and returns the block, which may have moved, so the caller must go on with the
// result. Null is returned before anything is written. No data or a negative size empties the
// item, but its entry stays.
MemBlockRef var_itemtab_put(MemBlockRef block, int32_t index, const void* data, int32_t size) {
  int32_t n = itemtab_count(block);
  if (n < 0 || index < 0 || index >= n) return nullptr;
  if (!data || size < 0) size = 0;
  int32_t start = offset_at(block, index);
  int32_t old_length = offset_at(block, index + 1) - start;
  int32_t end = offset_at(block, n);
  // Items are stored with an even size, so 5 bytes become 6 and read back as 6. The sum is done in
  // 64 bits because size + 1 could overflow.
  int64_t padded64 = (static_cast<int64_t>(size) + 1) & ~int64_t{1};
  if (end - old_length + padded64 > INT32_MAX) return nullptr;
  int32_t padded = static_cast<int32_t>(padded64);
  int32_t difference = padded - old_length;
  // Data taken from the block itself would move or go stale below.
  std::vector<uint8_t> own;
  auto at = reinterpret_cast<uintptr_t>(data);
  auto base = reinterpret_cast<uintptr_t>(block);
  if (size && at < base + static_cast<uintptr_t>(mem_size(block)) && at + size > base) {
    try {
      own.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    data = own.data();
  }
  // The block only grows; after a shorter item the spare room stays at its end.
  if (end + difference > mem_size(block)) {
    MemBlockRef grown = mem_realloc(block, end + difference, MEM_MOVABLE);
    if (!grown) return nullptr;
    block = grown;
  }
  // The items behind must move before the new data is copied, or a longer item would overwrite
  // them. With offsets 12, 16, 22 and 5 bytes put at index 0, the 6 bytes at 16 move to 18 and the
  // offsets become 12, 18, 24.
  mem_move(block + start + padded, block + start + old_length, end - start - old_length);
  if (size) {
    mem_copy(block + start, data, size);
    if (padded > size) block[start + size] = 0;
  }
  // The item's own start does not change, so only the offsets after it are shifted.
  for (int32_t i = index + 1; i <= n; ++i)
    le32_put(block + 4 * i, static_cast<uint32_t>(offset_at(block, i) + difference));
  return block;
}

// The copy is a new block that belongs to the caller and includes any padding byte. An empty item
// gives null, just like a bad index, so null alone does not tell an error.
MemBlockRef var_itemtab_dup(MemBlockRef block, int32_t index) {
  int32_t n = itemtab_count(block);
  if (n < 0 || index < 0 || index >= n) return nullptr;
  int32_t start = offset_at(block, index);
  int32_t length = offset_at(block, index + 1) - start;
  if (length <= 0) return nullptr;
  return mem_dup_bytes(block + start, length);
}
