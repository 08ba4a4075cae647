#include "display/fontmap.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/files/context.h"
#include "core/files/fsp.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/mem/sort.h"
#include "core/mem/tp.h"
#include "core/mem/wbs.h"
#include "core/store/swap.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "display/fontdesc.h"
#include "win/kernel/ansi.h"
#include "win/kernel/trace.h"

namespace {

// The object's flags.
constexpr uint16_t kReady = 0x01;  // the tables are there
// The last line read had a syntax problem: kept as part of the object's
// state, though nothing reads it.
constexpr uint16_t kSyntax = 0x02;
constexpr uint16_t kLoaded = 0x04;     // the current piece's mapping is loaded
constexpr uint16_t kFromPiece = 0x08;  // the tables hold a piece's mapping

constexpr int16_t kStringFileName = 7936;
constexpr int16_t kStringKeywords = 7938;  // 13 strings, table entries 2..14

constexpr int32_t kCountsSize = 16;
constexpr int32_t kNameMax = 127;
constexpr int32_t kSizeMax = 32767;  // points

// The kind of each entry of the tokenizer's keyword table (strings 7938..7950
// from entry 2).
constexpr int16_t kEntryKind[15] = {
    0,                // unused
    0,                // unused
    FONTTOK_COMMENT,  // ";"
    FONTTOK_COMMENT,  // "--"
    FONTTOK_MARKER,   // ";$!$:"
    FONTTOK_MAC,      // "Mac"
    FONTTOK_WIN,      // "Win"
    FONTTOK_MAP,      // "Map"
    FONTTOK_ALL,      // "All"
    FONTTOK_NONE,     // "None"
    FONTTOK_DEFAULT,  // "_Default_"
    FONTTOK_QUOTE,    // the double quote
    FONTTOK_QUOTE,    // the apostrophe
    FONTTOK_COLON,    // ":"
    FONTTOK_ARROW,    // "=>"
};

bool is_punctuation(int16_t kind) {
  return kind == FONTTOK_COMMENT || kind == FONTTOK_MARKER || kind == FONTTOK_QUOTE ||
         kind == FONTTOK_COLON || kind == FONTTOK_ARROW;
}

struct State {
  bool created = false;
  uint16_t flags = 0;
  TextPool pool{};
  BlockArray index{};       // 32-bit pool offsets, by name
  BlockArray entries[2]{};  // FontMapEntry by source id: 0 Macintosh -> Windows, 1 the other way
  // The piece's character maps are loaded once for each piece: a library's
  // style table that asks again must not put its maps in their place.
  bool char_maps_loaded = false;
};
State state;

// --- Names ---------------------------------------------------------------------------

// The name with that id: an offset with a NUL after it inside the pool;
// null for any other.
const char* name_of(int32_t id) {
  if (!state.pool.block) return nullptr;
  const int32_t used = tp_used(&state.pool);
  if (id < TP_HEADER_SIZE || id >= used) return nullptr;
  const char* p = reinterpret_cast<const char*>(state.pool.block) + id;
  return std::memchr(p, 0, static_cast<size_t>(used - id)) ? p : nullptr;
}

int32_t index_at(int32_t i) {
  int32_t id = 0;
  wbs_get(&state.index, i, &id);
  return id;
}

// The id of the name, 0 when the index does not hold it; *where takes the
// index position it has or would have.
int32_t find_name(const char* name, int32_t* where) {
  int32_t lo = 1, hi = wbs_count(&state.index) + 1;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const char* at = name_of(index_at(mid));
    const int c = std::strcmp(at ? at : "", name);
    if (c == 0) {
      if (where) *where = mid;
      return index_at(mid);
    }
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (where) *where = lo;
  return 0;
}

// The id of the name, added to the pool and the index when new; 0 when it
// cannot be.
int32_t add_name(const char* name) {
  int32_t where = 0;
  if (int32_t id = find_name(name, &where)) return id;
  const int32_t id = tp_add_string(&state.pool, name, 0);
  if (!id) return 0;
  return wbs_insert(&state.index, where, &id) ? id : 0;
}

// --- Entries ------------------------------------------------------------------------

FontMapEntry entry_at(const BlockArray* array, int32_t i) {
  FontMapEntry e{};
  wbs_get(array, i, &e);
  return e;
}

// The entries of the source: [*first, *end).
void source_run(const BlockArray* array, int32_t source, int32_t* first, int32_t* end) {
  int32_t lo = 1, hi = wbs_count(array) + 1;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (entry_at(array, mid).source < source) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  *first = lo;
  int32_t e = lo;
  while (e <= wbs_count(array) && entry_at(array, e).source == source) ++e;
  *end = e;
}

bool has_pair(const BlockArray* array, int32_t source, int32_t target) {
  int32_t first = 0, end = 0;
  source_run(array, source, &first, &end);
  for (int32_t i = first; i < end; ++i)
    if (entry_at(array, i).target == target) return true;
  return false;
}

// The entry's place: among its source's entries, after those of earlier
// targets and, within its target, by source size. An entry of the same
// source, target and source size takes the new target size and option.
bool add_entry(BlockArray* array, const FontMapEntry& entry) {
  int32_t first = 0, end = 0;
  source_run(array, entry.source, &first, &end);
  int32_t at = end;
  for (int32_t i = first; i < end; ++i) {
    FontMapEntry e = entry_at(array, i);
    if (e.target != entry.target) {
      // Past the target's entries, which lie together.
      if (at != end) break;
      continue;
    }
    if (e.source_size == entry.source_size) {
      e.target_size = entry.target_size;
      e.flags = static_cast<uint8_t>((e.flags & ~FONTMAP_NO_CHAR_MAP) |
                                     (entry.flags & FONTMAP_NO_CHAR_MAP));
      return wbs_put(array, i, &e) != 0;
    }
    at = i + 1;
    if (e.source_size > entry.source_size) {
      at = i;
      break;
    }
  }
  return wbs_insert(array, at, &entry) != 0;
}

// The key of an entry's source and target.
uint64_t pair_of(const FontMapEntry& e) {
  return (uint64_t{static_cast<uint32_t>(e.source)} << 32) | static_cast<uint32_t>(e.target);
}

// An entry taken in with others: `rank` is the position of the first entry
// of its source and target, `position` its own.
struct Placed {
  FontMapEntry entry;
  int32_t rank;
  int32_t position;
};

template <typename T>
int16_t order_of(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

int16_t compare_placed(const void* a, const void* b, void*) {
  const Placed& x = *static_cast<const Placed*>(a);
  const Placed& y = *static_cast<const Placed*>(b);
  if (int16_t c = order_of(x.entry.source, y.entry.source)) return c;
  if (int16_t c = order_of(x.rank, y.rank)) return c;
  if (int16_t c = order_of(x.entry.source_size, y.entry.source_size)) return c;
  return order_of(x.position, y.position);
}

// Fills the empty array with the entries as adding them one by one would,
// but in one sort: each source's targets in the order they first came, and
// of entries with the same source, target and source size the first, with
// the last one's target size and option. False when memory ran out.
bool put_in_order(BlockArray* array, const std::vector<FontMapEntry>& entries) {
  std::vector<Placed> placed;
  placed.reserve(entries.size());
  std::unordered_map<uint64_t, int32_t> first_of_pair;
  for (const FontMapEntry& e : entries) {
    const auto position = static_cast<int32_t>(placed.size());
    const int32_t rank = first_of_pair.try_emplace(pair_of(e), position).first->second;
    placed.push_back({.entry = e, .rank = rank, .position = position});
  }
  if (!placed.empty())
    sort_quick(placed.data(), static_cast<int32_t>(placed.size()),
               static_cast<int32_t>(sizeof(Placed)), compare_placed, nullptr);
  bool ok = true;
  for (size_t i = 0; i < placed.size();) {
    FontMapEntry kept = placed[i].entry;
    size_t j = i + 1;
    for (; j < placed.size() && placed[j].rank == placed[i].rank &&
           placed[j].entry.source_size == kept.source_size;
         ++j) {
      kept.target_size = placed[j].entry.target_size;
      kept.flags = static_cast<uint8_t>((kept.flags & ~FONTMAP_NO_CHAR_MAP) |
                                        (placed[j].entry.flags & FONTMAP_NO_CHAR_MAP));
    }
    ok = wbs_append(array, &kept) && ok;
    i = j;
  }
  return ok;
}

std::vector<FontMapEntry> entries_of(const BlockArray* array) {
  std::vector<FontMapEntry> out;
  out.reserve(static_cast<size_t>(wbs_count(array)));
  for (int32_t i = 1; i <= wbs_count(array); ++i) out.push_back(entry_at(array, i));
  return out;
}

void clear_state_bits() {
  for (BlockArray& array : state.entries) {
    for (int32_t i = 1; i <= wbs_count(&array); ++i) {
      FontMapEntry e = entry_at(&array, i);
      e.flags &= static_cast<uint8_t>(~FONTMAP_STATE_BITS);
      wbs_put(&array, i, &e);
    }
  }
}

// --- The tables --------------------------------------------------------------------

void free_tables() {
  tp_free(&state.pool);
  wbs_free(&state.index);
  for (BlockArray& array : state.entries) wbs_free(&array);
  state.flags &= static_cast<uint16_t>(~kReady);
}

// Empty tables; false (and none) without memory.
bool make_tables() {
  free_tables();
  bool ok = tp_create(&state.pool, nullptr) && wbs_create(&state.index, 4, nullptr);
  for (BlockArray& array : state.entries)
    ok = ok && wbs_create(&array, static_cast<int32_t>(sizeof(FontMapEntry)), nullptr);
  if (!ok) {
    free_tables();
    return false;
  }
  state.flags |= kReady;
  return true;
}

// --- The stored map ----------------------------------------------------------------

// A stored name id met while loading, with its place among those met.
struct StoredName {
  const char* name;
  int32_t id;
  int32_t position;
};

int16_t compare_stored_names(const void* a, const void* b, void*) {
  const StoredName& x = *static_cast<const StoredName*>(a);
  const StoredName& y = *static_cast<const StoredName*>(b);
  if (const int c = std::strcmp(x.name, y.name)) return c < 0 ? -1 : 1;
  return order_of(x.position, y.position);
}

// The index of the stored name ids in the order met: each name once, under
// the id it was first met by; an id that names no text of the pool is left
// out.
void index_names(const std::vector<int32_t>& ids) {
  std::vector<StoredName> names;
  names.reserve(ids.size());
  for (const int32_t id : ids)
    if (const char* name = name_of(id))
      names.push_back({.name = name, .id = id, .position = static_cast<int32_t>(names.size())});
  if (!names.empty())
    sort_quick(names.data(), static_cast<int32_t>(names.size()),
               static_cast<int32_t>(sizeof(StoredName)), compare_stored_names, nullptr);
  for (size_t i = 0; i < names.size(); ++i)
    if (i == 0 || std::strcmp(names[i - 1].name, names[i].name) != 0)
      wbs_append(&state.index, &names[i].id);
}

// The index's id for a stored name id, 0 when it names no text of the pool.
int32_t stored_name(int32_t id) {
  const char* name = name_of(id);
  return name ? find_name(name, nullptr) : 0;
}

// Takes the piece's stored map into the tables. Nothing stored is trusted:
// counts are bounded by their items, names must be whole texts of the pool
// (the index gets every name the entries use), and the index and the
// entries are put in order as they are taken in.
void load_stored(RecordId record, const uint8_t* counts) {
  const uint32_t names = le32_get(counts + 4);
  const uint32_t stored_count[2] = {le32_get(counts + 8), le32_get(counts + 12)};
  MemBlockOwner pool(fg_get_hand_g(record, FONTMAP_ITEM_POOL));
  if (pool && tp_check_block(pool.get()) == ERR_NONE) {
    tp_free(&state.pool);
    tp_attach(&state.pool, pool.release());
  }
  std::vector<int32_t> met;  // every stored name id, in the order met
  MemBlockOwner index(fg_get_hand_g(record, FONTMAP_ITEM_INDEX));
  if (index) {
    const uint32_t n = std::min<uint32_t>(names, static_cast<uint32_t>(mem_size(index.get()) / 4));
    for (uint32_t i = 0; i < n; ++i)
      met.push_back(static_cast<int32_t>(le32_get(index.get() + 4 * i)));
  }
  std::vector<FontMapEntry> stored[2];
  for (int d = 0; d < 2; ++d) {
    MemBlockOwner block(fg_get_hand_g(record, static_cast<uint16_t>(FONTMAP_ITEM_MAC_TO_WIN + d)));
    if (!block) continue;
    const uint32_t n = std::min<uint32_t>(
        stored_count[d], static_cast<uint32_t>(mem_size(block.get()) / sizeof(FontMapEntry)));
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = block.get() + sizeof(FontMapEntry) * i;
      FontMapEntry e{};
      e.source = static_cast<int32_t>(le32_get(p));
      e.target = static_cast<int32_t>(le32_get(p + 4));
      e.source_size = static_cast<int16_t>(le16_get(p + 8));
      e.target_size = static_cast<int16_t>(le16_get(p + 10));
      e.flags = static_cast<uint8_t>(p[12] & ~FONTMAP_STATE_BITS);
      met.push_back(e.target);
      if (e.source != FONTMAP_DEFAULT) met.push_back(e.source);
      stored[d].push_back(e);
    }
  }
  index_names(met);
  for (int d = 0; d < 2; ++d) {
    std::vector<FontMapEntry> kept;
    kept.reserve(stored[d].size());
    for (FontMapEntry e : stored[d]) {
      e.target = stored_name(e.target);
      if (e.source != FONTMAP_DEFAULT) e.source = stored_name(e.source);
      const char* target = name_of(e.target);
      if (e.source && target && *target) kept.push_back(e);
    }
    put_in_order(&state.entries[d], kept);
  }
}

// --- Reading the file ---------------------------------------------------------------

// At least `n` bytes from the read position when the file still has them:
// the unread rest moves to the front and the buffer is filled behind it.
bool have(FontTokenizer* t, int32_t n) {
  if (t->end - t->position >= n) return true;
  if (t->flags & FONTTOK_AT_END) return false;
  const int32_t rest = t->end - t->position;
  std::memmove(t->buffer, t->buffer + t->position, static_cast<size_t>(rest));
  t->position = 0;
  t->end = rest;
  const int32_t room = static_cast<int32_t>(sizeof t->buffer) - rest;
  fs_take_error();  // a failure's code is then this read's own
  const int32_t got = fs_read(t->file, t->buffer + rest, room, 1, 0);
  if (got < 0) {
    const int16_t error = fs_take_error();
    t->error = error ? error : ERR_GENERAL;
    t->flags |= FONTTOK_AT_END;
  } else {
    t->end += got;
    if (got < room) t->flags |= FONTTOK_AT_END;
  }
  return t->end - t->position >= n;
}

struct Char {
  uint16_t code = 0;   // narrowed, ASCII letters in lower case
  int32_t length = 0;  // 0 at the end of the data
  bool blank = false;
};

// The character `at` bytes past the read position.
Char peek(FontTokenizer* t, int32_t at) {
  Char c;
  if (!have(t, at + 1)) return c;
  const uint8_t b = t->buffer[t->position + at];
  c.code = b;
  c.length = 1;
  if (strl_is_dbcs_system() && win::IsDBCSLeadByte(b) && have(t, at + 2)) {
    const char wide[3] = {static_cast<char>(b), static_cast<char>(t->buffer[t->position + at + 1]),
                          0};
    c.length = 2;
    c.blank = strl_char_class(wide) == STRL_CLASS_WIDE_BLANK;
    c.code = strl_char_to_narrow(wide, STRL_LETTERS | STRL_DIGITS | STRL_SYMBOLS);
  } else {
    c.blank = (b <= 0x20 && b != '\r' && b != '\n') || b == 0x7F;
  }
  if (c.code >= 'A' && c.code <= 'Z') c.code = static_cast<uint16_t>(c.code + ('a' - 'A'));
  return c;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// The table entry of the punctuation token at the read position (longest
// first), 0 when none; *length its bytes.
int16_t punctuation_at(FontTokenizer* t, int32_t* length) {
  int16_t best = 0;
  size_t best_chars = 0;
  for (int16_t k = 2; k < 15; ++k) {
    const char* word = t->keywords[k];
    const size_t chars = std::strlen(word);
    if (!is_punctuation(kEntryKind[k]) || chars == 0 || chars <= best_chars) continue;
    int32_t at = 0;
    size_t i = 0;
    for (; i < chars; ++i) {
      const Char c = peek(t, at);
      if (!c.length || c.code != static_cast<uint8_t>(fold(word[i]))) break;
      at += c.length;
    }
    if (i == chars) {
      best = k;
      best_chars = chars;
      *length = at;
    }
  }
  return best;
}

bool line_end(const Char& c) { return c.length && (c.code == '\r' || c.code == '\n'); }

int16_t token(FontTokenizer* t, int16_t kind) { return t->last = kind; }

// The word at the read position: its first 127 bytes (never half a
// character) kept, the rest of it read past.
int16_t read_word(FontTokenizer* t) {
  int32_t kept = 0;
  std::string folded;
  bool digits = true;
  int64_t value = 0;
  for (;;) {
    const Char c = peek(t, 0);
    if (!c.length || c.blank || line_end(c)) break;
    int32_t ignored = 0;
    if (punctuation_at(t, &ignored)) break;
    if (kept + c.length <= kNameMax) {
      std::memcpy(t->text + kept, t->buffer + t->position, static_cast<size_t>(c.length));
      kept += c.length;
      folded += static_cast<char>(c.code <= 0xFF ? c.code : 0xFF);
    }
    if (c.code >= '0' && c.code <= '9') {
      value = std::min<int64_t>(value * 10 + (c.code - '0'), INT32_MAX);
    } else {
      digits = false;
    }
    t->position += c.length;
  }
  t->text[kept] = 0;
  if (digits) {
    t->value = static_cast<int32_t>(value);
    return token(t, FONTTOK_NUMBER);
  }
  for (int16_t k = 2; k < 15; ++k) {
    if (is_punctuation(kEntryKind[k]) || !t->keywords[k][0]) continue;
    std::string word;
    for (const char* p = t->keywords[k]; *p; ++p) word += fold(*p);
    if (word == folded) return token(t, kEntryKind[k]);
  }
  return token(t, FONTTOK_WORD);
}

// --- Parsing --------------------------------------------------------------------------

bool ends_line(int16_t kind) {
  return kind == FONTTOK_END_OF_LINE || kind == FONTTOK_END_OF_FILE || kind == FONTTOK_READ_ERROR;
}

// The token that ends the line: the last one read when it does, else the
// one after the rest of the line, which is dropped.
int16_t finish_line(FontTokenizer* t, int16_t last) {
  return ends_line(last) ? last : fonttok_skip_line(t);
}

// A syntax problem: the rest of the line is dropped.
int16_t syntax_error(FontTokenizer* t, int16_t last) {
  state.flags |= kSyntax;
  return finish_line(t, last);
}

// A name: a word (a number is a name too) or a quoted name.
bool read_name(FontTokenizer* t, int16_t kind, std::string* out) {
  if (kind == FONTTOK_QUOTE) kind = fonttok_read_quoted(t, t->text[0]);
  if (kind != FONTTOK_WORD && kind != FONTTOK_NUMBER) return false;
  *out = t->text;
  return true;
}

// A point size of a size pair.
bool size_of(FontTokenizer* t, int16_t* out) {
  if (t->value > kSizeMax) return false;
  *out = static_cast<int16_t>(t->value);
  return true;
}

// A font mapping statement after "P :" and its source token.
int16_t font_statement(FontTokenizer* t, int16_t from, int16_t kind) {
  std::string source, target;
  // Only the keyword stands for every font: an empty quoted name is none.
  const bool by_default = kind == FONTTOK_DEFAULT;
  if (!by_default && (!read_name(t, kind, &source) || source.empty())) return syntax_error(t, kind);
  if ((kind = fonttok_next(t)) != FONTTOK_ARROW) return syntax_error(t, kind);
  kind = fonttok_next(t);
  const int16_t to = fontmap_platform_of(kind);
  if (!to || to == from) return syntax_error(t, kind);
  if ((kind = fonttok_next(t)) != FONTTOK_COLON) return syntax_error(t, kind);
  kind = fonttok_next(t);
  if (!read_name(t, kind, &target) || target.empty()) return syntax_error(t, kind);
  uint8_t option = 0;
  kind = fonttok_next(t);
  if (kind == FONTTOK_MAP) {
    kind = fonttok_next(t);
    if (kind == FONTTOK_NONE) {
      option = FONTMAP_NO_CHAR_MAP;
    } else if (kind != FONTTOK_ALL) {
      return syntax_error(t, kind);
    }
    kind = fonttok_next(t);
  }
  BlockArray* array = &state.entries[from == FONTMAP_MAC ? 0 : 1];
  // The first statement for a pair wins.
  const int32_t known_source = by_default ? FONTMAP_DEFAULT : find_name(source.c_str(), nullptr);
  const int32_t known_target = find_name(target.c_str(), nullptr);
  if (known_source && known_target && has_pair(array, known_source, known_target)) {
    state.flags &= static_cast<uint16_t>(~kSyntax);
    return finish_line(t, kind);
  }
  FontMapEntry e{};
  e.source = by_default ? FONTMAP_DEFAULT : add_name(source.c_str());
  e.target = add_name(target.c_str());
  e.flags = option;
  if (!e.source || !e.target || !add_entry(array, e)) return syntax_error(t, kind);
  while (kind == FONTTOK_NUMBER) {
    if (!size_of(t, &e.source_size)) return syntax_error(t, kind);
    if ((kind = fonttok_next(t)) != FONTTOK_ARROW) return syntax_error(t, kind);
    if ((kind = fonttok_next(t)) != FONTTOK_NUMBER || !size_of(t, &e.target_size))
      return syntax_error(t, kind);
    add_entry(array, e);
    kind = fonttok_next(t);
  }
  if (!ends_line(kind)) return syntax_error(t, kind);
  state.flags &= static_cast<uint16_t>(~kSyntax);
  return kind;
}

// A character-map section after "P : =>".
int16_t char_map_statement(FontTokenizer* t, int16_t from) {
  int16_t status = 1;
  cm_parse_map(t, from, &status, cm_global);
  if (status == 0) {
    state.flags &= static_cast<uint16_t>(~kSyntax);
  } else {
    state.flags |= kSyntax;
  }
  // The pairs' reader hands back the token that ended them; when it gave up
  // before the pairs it did not, but that token is the last one read all
  // the same. Reading on would take a line end for the rest of the line.
  t->again = false;
  return finish_line(t, t->last);
}

const char* platform_word(int16_t platform) {
  return platform == FONTMAP_MAC ? "mac" : platform == FONTMAP_WINDOWS ? "win" : "none";
}

// Looks for a target among the source's entries, target by target in
// order: each target is looked for once, and only Windows faces can be
// found here; the entries of a target found are marked existing and
// chosen. The first entry of the first target found, or 0.
int32_t choose(BlockArray* array, int32_t source, bool windows_target) {
  int32_t first = 0, end = 0;
  source_run(array, source, &first, &end);
  for (int32_t i = first; i < end;) {
    const FontMapEntry head = entry_at(array, i);
    int32_t next = i + 1;
    while (next < end && entry_at(array, next).target == head.target) ++next;
    if (!(head.flags & FONTMAP_LOOKED_FOR)) {
      const char* name = name_of(head.target);
      const bool exists = windows_target && name && font_face_exists(name);
      for (int32_t j = i; j < next; ++j) {
        FontMapEntry e = entry_at(array, j);
        e.flags |= FONTMAP_LOOKED_FOR;
        if (exists) e.flags |= FONTMAP_EXISTS | FONTMAP_CHOSEN;
        wbs_put(array, j, &e);
      }
    }
    if (entry_at(array, i).flags & FONTMAP_EXISTS) return i;
    i = next;
  }
  return 0;
}

// Reads the open font-map file into the tables: its entries come first;
// those there before are put back behind them unless the file mapped the
// same font to the same target (*read then true). 0 or the error that
// ended the reading.
int16_t merge_file(FileHandle handle, bool* read) {
  BlockArray aside[2] = {state.entries[0], state.entries[1]};
  bool made = true;
  for (BlockArray& array : state.entries)
    made = wbs_create(&array, static_cast<int32_t>(sizeof(FontMapEntry)), nullptr) && made;
  if (!made) {
    for (int d = 0; d < 2; ++d) {
      wbs_free(&state.entries[d]);
      state.entries[d] = aside[d];
    }
    return ERR_NO_MEMORY;
  }
  FontTokenizer tokenizer;
  int16_t rc = fonttok_open(&tokenizer, handle);
  if (rc == ERR_NONE) rc = fontmap_parse(&tokenizer);
  fonttok_close(&tokenizer);
  *read = true;
  for (int d = 0; d < 2; ++d) {
    std::vector<FontMapEntry> merged = entries_of(&state.entries[d]);
    std::unordered_set<uint64_t> from_file;
    for (const FontMapEntry& e : merged) from_file.insert(pair_of(e));
    for (const FontMapEntry& e : entries_of(&aside[d]))
      if (!from_file.count(pair_of(e))) merged.push_back(e);
    wbs_free(&aside[d]);
    wbs_clear(&state.entries[d]);
    if (!put_in_order(&state.entries[d], merged) && rc == ERR_NONE) rc = ERR_NO_MEMORY;
  }
  return rc;
}

// "FONTMAP.TXT" of the current piece's folder merged into the tables when
// it is there (*read then true): 0, or the error of opening or reading it.
int16_t read_text_map(bool* read) {
  const FileSpecRoot* piece = piece_context_piece();
  if (!piece) return ERR_NONE;
  char name[16] = {};
  strl_load_string(name, sizeof name, kStringFileName, 0);
  FileSpecOwner spec{fsp_dup(piece)};
  if (!name[0] || !spec || fsp_kind(spec.get()) != FSP_KIND_DISK ||
      fsp_set_name(spec.get(), name) != ERR_NONE || !fs_exists(spec.get()))
    return ERR_NONE;
  fs_take_error();  // a failure's code is then the open's own
  const FileHandle handle = fs_open(spec.get(), FS_OPEN_READ);
  if (!handle) {
    const int16_t error = fs_take_error();
    return error ? error : ERR_GENERAL;
  }
  const int16_t rc = merge_file(handle, read);
  fs_close(handle);
  if (*read) state.flags |= kLoaded | kFromPiece;
  return rc;
}

}  // namespace

// --- The object ------------------------------------------------------------------------

int16_t fontmap_init() {
  fontmap_term();
  if (!make_tables()) return ERR_NO_MEMORY;
  state.created = true;
  state.flags = kReady;
  return ERR_NONE;
}

void fontmap_term() {
  free_tables();
  state = State{};
}

int16_t fontmap_exists() { return state.created && (state.flags & kReady) ? 1 : 0; }

void fontmap_reset() {
  if (state.created && (state.flags & kFromPiece)) {
    if (make_tables()) state.flags &= static_cast<uint16_t>(~kFromPiece);
  }
  state.flags &= static_cast<uint16_t>(~kLoaded);
  state.char_maps_loaded = false;
  cm_reset(cm_global);
}

int16_t fontmap_load_for_file(int16_t file) {
  // Without the object the piece's character maps still apply.
  if (!state.created || !(state.flags & kReady)) return cm_load(file, cm_global);
  if (state.flags & kLoaded) return ERR_NONE;
  bool found = false;
  const uint16_t number = nd_header_word(file, ND_HDR_CHARMAP);
  const RecordId record = rm_make_id(file, static_cast<int16_t>(number));
  uint8_t counts[kCountsSize] = {};
  if (number && fg_get_len(record, FONTMAP_ITEM_COUNTS) == kCountsSize &&
      fg_get_block(record, FONTMAP_ITEM_COUNTS, counts, kCountsSize) == kCountsSize) {
    if (!make_tables()) return ERR_NO_MEMORY;
    load_stored(record, counts);
    state.flags |= kLoaded | kFromPiece;
    found = true;
  } else if (!make_tables()) {
    return ERR_NO_MEMORY;
  }
  if (!state.char_maps_loaded) {
    cm_load(file, cm_global);
    state.char_maps_loaded = true;
  }
  const int16_t rc = read_text_map(&found);
  clear_state_bits();
  if (!found) state.flags &= static_cast<uint16_t>(~kLoaded);
  return rc;
}

int16_t fontmap_lookup(char* out_name, int32_t out_name_size, int16_t* out_size, int16_t* map_chars,
                       int16_t target_platform, const char* source_name, int16_t source_size,
                       int16_t source_platform) {
  const char* source = source_name ? source_name : "";
  std::string name = source;
  int16_t size = source_size;
  int16_t chars = 1;
  int16_t result = FONTMAP_NO_MAPPING;
  const bool mac_to_win = source_platform == FONTMAP_MAC && target_platform == FONTMAP_WINDOWS;
  const bool win_to_mac = source_platform == FONTMAP_WINDOWS && target_platform == FONTMAP_MAC;
  if (fontmap_exists() && (mac_to_win || win_to_mac)) {
    BlockArray* array = &state.entries[mac_to_win ? 0 : 1];
    const int32_t id = *source ? find_name(source, nullptr) : 0;
    int32_t chosen = id ? choose(array, id, mac_to_win) : 0;
    if (chosen) {
      result = FONTMAP_MAPPED;
    } else if ((chosen = choose(array, FONTMAP_DEFAULT, mac_to_win)) != 0) {
      result = FONTMAP_BY_DEFAULT;
    } else if (id) {
      int32_t first = 0, end = 0;
      source_run(array, id, &first, &end);
      if (first < end) {
        chosen = first;
        result = FONTMAP_NOT_INSTALLED;
      }
    }
    if (chosen) {
      FontMapEntry e = entry_at(array, chosen);
      e.flags |= FONTMAP_CHOSEN;
      wbs_put(array, chosen, &e);
      const char* target = name_of(e.target);
      name = target ? target : "";
      chars = (e.flags & FONTMAP_NO_CHAR_MAP) ? 0 : 1;
      for (int32_t i = chosen, n = wbs_count(array); i <= n; ++i) {
        const FontMapEntry s = entry_at(array, i);
        if (s.source != e.source || s.target != e.target || s.source_size > source_size) break;
        if (s.source_size == source_size) {
          if (s.target_size) size = s.target_size;
          break;
        }
      }
    }
  }
  if (out_name && out_name_size > 0) strl_copy_bounded(out_name, name.c_str(), out_name_size);
  if (out_size) *out_size = size;
  if (map_chars) *map_chars = chars;
  if (win::trace_on("font")) {
    win::trace("font", std::string("map ") + platform_word(source_platform) + " \"" + source +
                           "\" " + std::to_string(source_size) + " -> " +
                           platform_word(target_platform) + " \"" + name + "\" " +
                           std::to_string(size) + " result " + std::to_string(result));
  }
  return result;
}

int16_t fontmap_platform_of(int16_t token) {
  return token == FONTTOK_MAC ? FONTMAP_MAC : token == FONTTOK_WIN ? FONTMAP_WINDOWS : 0;
}

int16_t fontmap_swap_item(uint16_t tag, uint8_t* item, int32_t size, int16_t) {
  if (!item || size <= 0) return ERR_NONE;
  if (tag == FONTMAP_ITEM_COUNTS) {
    swap_bytes32_n(item, std::min(size, kCountsSize) / 4);
  } else if (tag == FONTMAP_ITEM_POOL) {
    swap_bytes32_n(item, std::min(size, TP_HEADER_SIZE) / 4);
  } else if (tag == FONTMAP_ITEM_INDEX) {
    swap_bytes32_n(item, size / 4);
  } else if (tag >= FONTMAP_ITEM_MAC_TO_WIN && tag <= 199) {
    constexpr auto kEntry = static_cast<int32_t>(sizeof(FontMapEntry));
    for (int32_t at = 0; at + kEntry <= size; at += kEntry) {
      swap_bytes32_n(item + at, 2);
      swap_bytes16_n(item + at + 8, 2);
      item[at + 12] &= static_cast<uint8_t>(~FONTMAP_STATE_BITS);
    }
  }
  return ERR_NONE;
}

void fontmap_register_swap() { swap_register_item(SWAP_ITEM_FONT_MAP, fontmap_swap_item); }

int16_t fontmap_parse(FontTokenizer* t) {
  if (!t || !(t->flags & FONTTOK_READY)) return ERR_GENERAL;
  if (!state.created || !(state.flags & kReady)) return ERR_GENERAL;
  for (;;) {
    int16_t kind = fonttok_next_line(t);
    if (kind == FONTTOK_END_OF_FILE) return ERR_NONE;
    if (kind == FONTTOK_READ_ERROR) return t->error;
    const int16_t from = fontmap_platform_of(kind);
    if (!from) {
      kind = fonttok_skip_line(t);
    } else if ((kind = fonttok_next(t)) != FONTTOK_COLON) {
      kind = syntax_error(t, kind);
    } else if ((kind = fonttok_next(t)) == FONTTOK_ARROW) {
      kind = char_map_statement(t, from);
    } else if (kind == FONTTOK_DEFAULT || kind == FONTTOK_WORD || kind == FONTTOK_NUMBER ||
               kind == FONTTOK_QUOTE) {
      kind = font_statement(t, from, kind);
    } else {
      kind = syntax_error(t, kind);
    }
    if (kind == FONTTOK_READ_ERROR) return t->error;
    if (kind == FONTTOK_END_OF_FILE) return ERR_NONE;
  }
}

// --- The tokenizer -------------------------------------------------------------------------

int16_t FontTokenizer::next() { return fonttok_next(this); }

void FontTokenizer::unget() {
  if (last != FONTTOK_NOTHING) again = true;
}

int16_t fonttok_open(FontTokenizer* t, FileHandle file) {
  if (!t) return ERR_NO_MEMORY;
  *t = FontTokenizer{};
  t->file = file;
  for (int16_t k = 2; k < 15; ++k) {
    char* word = t->keywords[k];
    strl_load_string(word, sizeof t->keywords[k], kStringKeywords, k - 2);
    const size_t n = std::strlen(word);
    if (n && word[n - 1] == ' ') word[n - 1] = 0;
  }
  t->flags = FONTTOK_READY;
  return ERR_NONE;
}

void fonttok_close(FontTokenizer* t) {
  if (!t) return;
  t->flags = 0;
  t->position = t->end = 0;
}

int16_t fonttok_next(FontTokenizer* t) {
  if (!t || !(t->flags & FONTTOK_READY)) return FONTTOK_END_OF_FILE;
  if (t->again) {
    t->again = false;
    return t->last;
  }
  if (t->last == FONTTOK_END_OF_LINE) ++t->line;
  for (;;) {
    Char c = peek(t, 0);
    while (c.length && c.blank) {
      t->position += c.length;
      c = peek(t, 0);
    }
    if (!c.length) return token(t, t->error ? FONTTOK_READ_ERROR : FONTTOK_END_OF_FILE);
    if (line_end(c)) {
      t->position += 1;
      const Char pair = peek(t, 0);
      if (pair.length == 1 && pair.code != c.code && line_end(pair)) t->position += 1;
      return token(t, FONTTOK_END_OF_LINE);
    }
    int32_t length = 0;
    const int16_t k = punctuation_at(t, &length);
    if (!k) return read_word(t);
    if (kEntryKind[k] == FONTTOK_MARKER) {
      t->position += length;
      continue;
    }
    if (kEntryKind[k] == FONTTOK_COMMENT) {
      for (c = peek(t, 0); c.length && !line_end(c); c = peek(t, 0)) t->position += c.length;
      continue;
    }
    std::memcpy(t->text, t->keywords[k], sizeof t->keywords[k]);
    t->text[sizeof t->keywords[k] - 1] = 0;
    t->position += length;
    return token(t, kEntryKind[k]);
  }
}

int16_t fonttok_next_line(FontTokenizer* t) {
  if (!t) return FONTTOK_END_OF_FILE;
  int16_t kind = t->last;
  if (kind != FONTTOK_NOTHING && kind != FONTTOK_END_OF_LINE) {
    kind = fonttok_skip_line(t);
    if (kind != FONTTOK_END_OF_LINE) return kind;
  }
  do {
    kind = fonttok_next(t);
  } while (kind == FONTTOK_END_OF_LINE);
  return kind;
}

int16_t fonttok_skip_line(FontTokenizer* t) {
  int16_t kind;
  do {
    kind = fonttok_next(t);
  } while (kind != FONTTOK_END_OF_LINE && kind != FONTTOK_END_OF_FILE &&
           kind != FONTTOK_READ_ERROR);
  return kind;
}

int16_t fonttok_read_quoted(FontTokenizer* t, char quote) {
  if (!t) return FONTTOK_END_OF_FILE;
  t->again = false;
  const uint16_t closing = static_cast<uint8_t>(fold(quote));
  int32_t kept = 0;
  for (Char c = peek(t, 0); c.length && !line_end(c); c = peek(t, 0)) {
    t->position += c.length;
    if (c.code == closing) break;
    if (kept + c.length <= kNameMax) {
      std::memcpy(t->text + kept, t->buffer + t->position - c.length,
                  static_cast<size_t>(c.length));
      kept += c.length;
    }
  }
  t->text[kept] = 0;
  return token(t, FONTTOK_WORD);
}
