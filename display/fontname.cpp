#include "display/fontname.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/hash.h"
#include "core/mem/wbs.h"
#include "core/store/swap.h"
#include "display/fontmap.h"
#include "win/kernel/ansi.h"

namespace {

// An element of the font-name table.
struct NameRecord {
  char mac[FONTNAME_SIZE];
  uint32_t mac_hash;
  char win[FONTNAME_SIZE];
  uint32_t win_hash;
  int16_t flags;
};

struct State {
  BlockArray names{};
  BlockArray records{};
  // The gets of each font record not yet released: a release answers only
  // a get of its own id, so it never drops another caller's lock.
  std::vector<int32_t> record_gets;
};
State state;

// Ids are 16-bit: the tables stop growing there.
constexpr int32_t kMaxId = 0x7FFF;

// Stored font-name blocks.
constexpr uint16_t kNewFormMark = 0xFFFF;
constexpr int32_t kOldHeader = 4;
constexpr int32_t kNewHeader = 128;
constexpr int32_t kNameBytes = 32;             // each name's field
constexpr int32_t kOldEntry = 2 * kNameBytes;  // the names
constexpr int32_t kNewEntry = kOldEntry + 2;   // the names and the flags
constexpr int32_t kNewVersion = 2, kNewCount = 4, kNewEntrySize = 6;
constexpr int32_t kEntryFlags = kOldEntry;

// Stored font-record blocks: {count, entry size}, entries {word, descriptor}.
constexpr int32_t kRecHeader = 4;
constexpr int32_t kRecWord = 2;
constexpr int32_t kDescVersionBytes = 2;

static_assert(FONTNAME_WINDOWS == FONTMAP_WINDOWS && FONTNAME_MAC == FONTMAP_MAC);

bool is_type(int16_t type) { return type == FONTNAME_WINDOWS || type == FONTNAME_MAC; }

char* name_of(NameRecord* r, int16_t type) { return type == FONTNAME_WINDOWS ? r->win : r->mac; }
uint32_t* hash_of(NameRecord* r, int16_t type) {
  return type == FONTNAME_WINDOWS ? &r->win_hash : &r->mac_hash;
}

bool ensure(BlockArray* array, int32_t elem_size) {
  return wbs_is_valid(array) || wbs_create(array, elem_size, nullptr);
}

bool get_name(int16_t id, NameRecord* out) { return id > 0 && wbs_get(&state.names, id, out) != 0; }

void put_name(int16_t id, const NameRecord& r) { wbs_put(&state.names, id, &r); }

// Copies at most FONTNAME_SIZE - 1 bytes of a name that need not end
// inside its `limit` bytes.
void copy_name(char* out, const char* name, int32_t limit) {
  const int32_t cap = limit < FONTNAME_SIZE - 1 ? limit : FONTNAME_SIZE - 1;
  const void* end = std::memchr(name, 0, static_cast<size_t>(cap));
  const size_t n = end ? static_cast<size_t>(static_cast<const char*>(end) - name) : cap;
  std::memcpy(out, name, n);
  out[n] = 0;
}

void set_name(NameRecord* r, int16_t type, const char* name) {
  char* field = name_of(r, type);
  copy_name(field, name ? name : "", FONTNAME_SIZE);
  *hash_of(r, type) = hash_string_nocase(field);
}

// Fills the empty name of that type through the font map when the other
// one is known; the record is written back when it changed.
void complete(int16_t id, NameRecord* r, int16_t type) {
  const int16_t other = type == FONTNAME_WINDOWS ? FONTNAME_MAC : FONTNAME_WINDOWS;
  if (name_of(r, type)[0] || !name_of(r, other)[0] || !fontmap_exists()) return;
  char made[FONTNAME_SIZE] = {};
  int16_t made_size = 0, map_chars = 0;
  fontmap_lookup(made, sizeof made, &made_size, &map_chars, type, name_of(r, other), 0, other);
  set_name(r, type, made);
  r->flags = static_cast<int16_t>(r->flags | FONTNAME_MADE_BY_MAP);
  if (map_chars) r->flags = static_cast<int16_t>(r->flags | FONTNAME_MAP_CHARS);
  put_name(id, *r);
}

// 0 before the table is made.
int32_t count_of(const BlockArray* array) { return wbs_is_valid(array) ? wbs_count(array) : 0; }

// A 16-bit word of a stored block: in the other byte order (a block about
// to be converted to this machine's), or in this machine's.
enum class Order { native, foreign };
uint16_t word_in(const uint8_t* p, Order order) {
  return order == Order::foreign ? be16_get(p) : le16_get(p);
}
Order before_swap(int16_t to_native) { return to_native ? Order::foreign : Order::native; }

void swap16(uint8_t* p) { le16_put(p, swap_bytes16(le16_get(p))); }

// --- Stored font-name blocks ----------------------------------------------------------

struct NameLayout {
  int32_t base = 0;   // the first entry
  int32_t fixed = 0;  // the bytes of an entry that are read
  int32_t stride = 0;
  int32_t count = 0;
  bool flags = false;  // the entries' flags are there (new form, version 1 on)
};

// The layout of a font-name block whose header is in that order; false
// when its header does not fit.
bool name_layout(const uint8_t* block, int32_t size, Order order, NameLayout* out) {
  if (!block || size < 2) return false;
  NameLayout l;
  int32_t entry_size = 0;
  if (le16_get(block) == kNewFormMark) {
    if (size < kNewHeader) return false;
    l.base = kNewHeader;
    l.fixed = kNewEntry;
    l.flags = static_cast<int16_t>(word_in(block + kNewVersion, order)) >= 1;
    l.count = word_in(block + kNewCount, order);
    entry_size = word_in(block + kNewEntrySize, order);
  } else {
    if (size < kOldHeader) return false;
    l.base = kOldHeader;
    l.fixed = kOldEntry;
    l.count = word_in(block, order);
    entry_size = word_in(block + 2, order);
  }
  // An entry size below the fixed entry would overlap the entries.
  l.stride = entry_size > l.fixed ? entry_size : l.fixed;
  *out = l;
  return true;
}

bool entry_fits(int32_t base, int32_t stride, int32_t index, int32_t used, int32_t size) {
  return int64_t{base} + int64_t{index - 1} * stride + used <= size;
}

// --- Stored font-record blocks --------------------------------------------------------

bool known_version(int16_t version) { return version >= 1 && version <= 3; }

struct RecordLayout {
  int32_t count = 0;
  int32_t stride = 0;
};

// The layout of a font-record block whose header and first descriptor are
// in that order; false when its header does not fit. The stride is the
// entry size, but at least the word and the first entry's descriptor (by
// its version; the larger form when that is not known).
bool record_layout(const uint8_t* block, int32_t size, Order order, RecordLayout* out) {
  if (!block || size < kRecHeader) return false;
  const int32_t count = word_in(block, order);
  int16_t first = 3;
  if (count > 0 && size >= kRecHeader + kRecWord + kDescVersionBytes) {
    first = static_cast<int16_t>(word_in(block + kRecHeader + kRecWord, order));
  }
  const int32_t least = kRecWord + font_stored_size(first);
  const int32_t entry_size = word_in(block + 2, order);
  *out = {.count = count, .stride = entry_size > least ? entry_size : least};
  return true;
}

// The offset of entry `index`'s stored descriptor (index 1..count), and
// the bytes it may take: up to the end of its stride or of the block,
// whichever comes first. -1 when the entry's word and the descriptor's
// version do not lie inside the block. A descriptor is there only when its
// version is known and its whole stored form fits that room.
int32_t record_entry(int32_t size, const RecordLayout& l, int32_t index, int32_t* room) {
  if (!entry_fits(kRecHeader, l.stride, index, kRecWord + kDescVersionBytes, size)) return -1;
  const int32_t at = kRecHeader + (index - 1) * l.stride + kRecWord;
  *room = std::min(l.stride - kRecWord, size - at);
  return at;
}

}  // namespace

// --- Font names -----------------------------------------------------------------------

int16_t fontname_add(const char* name, int16_t type) {
  if (!name || !name[0] || !is_type(type)) return 0;
  if (!ensure(&state.names, sizeof(NameRecord))) return 0;
  if (count_of(&state.names) >= kMaxId) return 0;
  NameRecord r{};
  set_name(&r, type, name);
  r.flags = type == FONTNAME_WINDOWS ? FONTNAME_FROM_WINDOWS : FONTNAME_FROM_MAC;
  return static_cast<int16_t>(wbs_append(&state.names, &r));
}

void fontname_set(int16_t id, int16_t type, const char* name, int16_t flags) {
  NameRecord r;
  if (!is_type(type) || !get_name(id, &r)) return;
  set_name(&r, type, name);
  if (flags) r.flags = flags;
  put_name(id, r);
}

void fontname_set_flags(int16_t id, int16_t keep, int16_t flags) {
  NameRecord r;
  if (!get_name(id, &r)) return;
  r.flags = keep == FONTNAME_OR_FLAGS ? static_cast<int16_t>(r.flags | flags) : flags;
  put_name(id, r);
}

int16_t fontname_find(int16_t type, const char* name) {
  // An empty name names no font, though records may lack a name.
  if (!name || !name[0] || !is_type(type)) return 0;
  const int32_t count = count_of(&state.names);
  for (int32_t id = 1; id <= count; ++id) fontname_flags(static_cast<int16_t>(id));
  const uint32_t hash = hash_string_nocase(name);
  NameRecord r;
  for (int32_t id = 1; id <= count; ++id) {
    if (!get_name(static_cast<int16_t>(id), &r)) continue;
    if (*hash_of(&r, type) == hash && win::lstrcmpi(name_of(&r, type), name) == 0) {
      return static_cast<int16_t>(id);
    }
  }
  return 0;
}

void fontname_get(int16_t id, int16_t type, char* out, int32_t size) {
  if (!out || size < 1) return;
  out[0] = 0;
  NameRecord r;
  if (!is_type(type) || !get_name(id, &r)) return;
  complete(id, &r, type);
  win::lstrcpyn(out, name_of(&r, type), size);
}

int16_t fontname_flags(int16_t id) {
  NameRecord r;
  if (!get_name(id, &r)) return 0;
  complete(id, &r, FONTNAME_WINDOWS);
  return r.flags;
}

int16_t fontname_lookup_stored(int16_t index, const uint8_t* block, int32_t size) {
  NameLayout l;
  if (index < 1 || !name_layout(block, size, Order::native, &l) || index > l.count ||
      !entry_fits(l.base, l.stride, index, l.fixed, size)) {
    return 0;
  }
  const uint8_t* entry = block + l.base + (index - 1) * l.stride;
  char mac[FONTNAME_SIZE], win_name[FONTNAME_SIZE];
  copy_name(mac, reinterpret_cast<const char*>(entry), kNameBytes);
  copy_name(win_name, reinterpret_cast<const char*>(entry + kNameBytes), kNameBytes);
  if (win_name[0]) {
    int16_t id = fontname_find(FONTNAME_WINDOWS, win_name);
    if (!id && (id = fontname_add(win_name, FONTNAME_WINDOWS)) != 0) {
      const int16_t flags = l.flags ? static_cast<int16_t>(le16_get(entry + kEntryFlags)) : 0;
      fontname_set(id, FONTNAME_MAC, mac, flags);
    }
    return id;
  }
  int16_t id = fontname_find(FONTNAME_MAC, mac);
  // A name added as a Macintosh name has FONTNAME_FROM_MAC alone.
  return id ? id : fontname_add(mac, FONTNAME_MAC);
}

void fontname_free_all() { wbs_free(&state.names); }

int16_t fontname_swap_block(uint8_t* block, int32_t size, int16_t to_native) {
  NameLayout l;
  if (!name_layout(block, size, before_swap(to_native), &l)) {
    return swap_refused(block, "the font-name block's header does not fit it");
  }
  if (l.base == kNewHeader) {
    for (int32_t at : {kNewVersion, kNewCount, kNewEntrySize}) swap16(block + at);
  } else {
    swap16(block);
    swap16(block + 2);
  }
  // The entries a lookup finds; those past the block stay as they are, as
  // absent in this order as in the other.
  for (int32_t i = 1; l.flags && i <= l.count && entry_fits(l.base, l.stride, i, l.fixed, size);
       ++i) {
    swap16(block + l.base + (i - 1) * l.stride + kEntryFlags);
  }
  return ERR_NONE;
}

// --- Font records ---------------------------------------------------------------------

int16_t fontrec_add(int16_t font_name, const FontDesc* desc) {
  if (!desc || !ensure(&state.records, sizeof(FontRecord))) return 0;
  if (count_of(&state.records) >= kMaxId) return 0;
  const FontRecord r{.desc = *desc, .font_name = font_name};
  return static_cast<int16_t>(wbs_append(&state.records, &r));
}

FontRecord* fontrec_get(int16_t id) {
  if (id < 1 || id > count_of(&state.records)) return nullptr;
  std::vector<int32_t>& gets = state.record_gets;
  if (gets.size() <= static_cast<size_t>(id)) gets.resize(static_cast<size_t>(id) + 1);
  ++gets[static_cast<size_t>(id)];
  wbs_lock(&state.records);
  return reinterpret_cast<FontRecord*>(wbs_at(&state.records, id));
}

void fontrec_release(int16_t id) {
  std::vector<int32_t>& gets = state.record_gets;
  if (id < 1 || static_cast<size_t>(id) >= gets.size() || gets[static_cast<size_t>(id)] < 1) return;
  --gets[static_cast<size_t>(id)];
  wbs_unlock(&state.records);
}

int16_t fontrec_find_by_size(int16_t font_name, int16_t point_size) {
  const int32_t count = count_of(&state.records);
  for (int32_t id = 1; id <= count; ++id) {
    FontRecord* r = fontrec_get(static_cast<int16_t>(id));
    const bool match = r && r->font_name == font_name && font_point_size(&r->desc) == point_size;
    fontrec_release(static_cast<int16_t>(id));
    if (match) return static_cast<int16_t>(id);
  }
  return 0;
}

int16_t fontrec_find_by_stored_size(int16_t font_name, int16_t size) {
  const int32_t count = count_of(&state.records);
  FontRecord r;
  for (int32_t id = 1; id <= count; ++id) {
    if (wbs_get(&state.records, id, &r) && r.font_name == font_name && r.desc.mac_size == size) {
      return static_cast<int16_t>(id);
    }
  }
  return 0;
}

int16_t fontrec_lookup_stored(int16_t index, const uint8_t* block, int32_t size,
                              int16_t font_name) {
  RecordLayout l;
  int32_t room = 0;
  if (index < 1 || !record_layout(block, size, Order::native, &l) || index > l.count) return 0;
  const int32_t at = record_entry(size, l, index, &room);
  if (at < 0) return 0;
  const uint8_t* stored = block + at;
  const auto version = static_cast<int16_t>(le16_get(stored));
  const int32_t stored_size = font_stored_size(version);
  if (!known_version(version) || stored_size > room) return 0;

  int16_t macintosh = 0;
  const int16_t key = font_stored_size_key(stored, stored_size, &macintosh);
  const int16_t found = macintosh ? fontrec_find_by_stored_size(font_name, key)
                                  : fontrec_find_by_size(font_name, key);
  if (found) return found;
  FontDesc desc;
  if (!font_desc_from_stored(stored, stored_size, font_name, &desc)) return 0;
  if (!(desc.flags & (FONT_FLAG_MAC_METRICS | FONT_FLAG_WIN_METRICS))) {
    desc.flags = static_cast<int16_t>(desc.flags | FONT_FLAG_WIN_METRICS);
  }
  return fontrec_add(font_name, &desc);
}

void fontrec_free_all() {
  wbs_free(&state.records);
  state.record_gets.clear();
}

int16_t fontrec_swap_block(uint8_t* block, int32_t size, int16_t to_native) {
  const Order order = before_swap(to_native);
  RecordLayout l;
  if (!record_layout(block, size, order, &l)) {
    return swap_refused(block, "the font-record block's header does not fit it");
  }
  swap16(block);
  swap16(block + 2);
  // Each entry's word and version where they lie inside the block, so the
  // stride and every lookup read the same in both orders; its descriptor
  // where the lookup finds one (a known version whose stored form fits the
  // room): font_swap_stored converts exactly those and leaves the others.
  int32_t room = 0;
  for (int32_t i = 1; i <= l.count; ++i) {
    const int32_t at = record_entry(size, l, i, &room);
    if (at < 0) break;  // the later entries lie further on
    swap16(block + at - kRecWord);
    if (!font_swap_stored(block + at, room, to_native)) swap16(block + at);
  }
  return ERR_NONE;
}
