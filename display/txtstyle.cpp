// Text styles: the 26 tables, reading a stored table, the byte-order
// conversion of the stored form, and the operations on styles.
//
// A slot's BlockArray stays locked from the time it is made until it is
// freed, so a style is reached by its address; an operation that may grow
// the array (txtstyle_new) asks for addresses again after it.
#include "display/txtstyle.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/store/rm.h"
#include "core/store/rm_load.h"
#include "core/store/swap.h"
#include "core/world/nd.h"
#include "display/fontdesc.h"
#include "display/fontmap.h"
#include "display/fontname.h"
#include "win/kernel/trace.h"

namespace {

// The record kind of a stored table.
constexpr int16_t kTableRecordKind = 25;

// Offsets of the stored table's header.
constexpr int32_t kHdrKind = 0;
constexpr int32_t kHdrCount = 2;
constexpr int32_t kHdrWord = 4;
constexpr int32_t kHdrFontRecordsAt = 6;
constexpr int32_t kHdrFontNamesSize = 10;
constexpr int32_t kHdrFontRecordsSize = 14;
constexpr int32_t kHdrPlain = 18;
constexpr int32_t kHdrReserved = 20;

// A stored entry: its number, then the stored style.
constexpr int32_t kEntryStyle = 2;
constexpr int32_t kEntryFixed = kEntryStyle + TXTSTYLE_STORED_SIZE;
// Offsets inside the stored style.
constexpr int32_t kStFlags = 0;
constexpr int32_t kStColor = 4;
constexpr int32_t kStNumberFormat = 8;
constexpr int32_t kStState = 12;
constexpr int32_t kStOwner = 14;
constexpr int32_t kStHotKind = 16;
constexpr int32_t kStReserved17 = 17;
constexpr int32_t kStFace = 18;  // the first of the run of 16-bit fields up to kStReserved40
constexpr int32_t kStTabCount = 28;
constexpr int32_t kStReserved40 = 40;
constexpr int32_t kStWordRun = (kStReserved40 - kStFace) / 2;

// The icon a link may target, and its parent.
constexpr int16_t kLinkParentNode = 3;

// Cursor ids as pieces give them: above the base, a cursor stored in the
// piece; below the built-in count, a built-in cursor; between, built-in 0.
constexpr int16_t kStoredCursorBase = 50;
constexpr int16_t kBuiltInCursors = 7;

struct Slot {
  BlockArray styles{};  // locked while valid
  uint16_t word = 0;
  int16_t plain = 0;
};

struct State {
  std::array<Slot, TXTSTYLE_SLOTS> slots{};
};

State& st() {
  static State s;
  return s;
}

Slot* slot_of(int16_t file) {
  if (file < 0 || file >= TXTSTYLE_SLOTS) return nullptr;
  return &st().slots[static_cast<size_t>(file)];
}

TextStyle* style_at(int16_t style, int16_t file) {
  Slot* s = slot_of(file);
  if (!s || !wbs_is_valid(&s->styles)) return nullptr;
  return reinterpret_cast<TextStyle*>(wbs_at(&s->styles, style));
}

void free_tabs(TextStyle* style) {
  mem_free(reinterpret_cast<MemBlockRef>(style->tabs));
  style->tabs = nullptr;
}

// A copy of `count` tab stops; null for none or without memory.
int16_t* copy_tabs(const int16_t* tabs, int16_t count) {
  if (!tabs || count <= 0) return nullptr;
  MemBlockRef block = mem_dup_bytes(tabs, count * 2);
  return reinterpret_cast<int16_t*>(block);
}

// Frees every tab copy and the array of a slot; its words are cleared.
void free_slot(Slot* s) {
  if (wbs_is_valid(&s->styles)) {
    for (int32_t i = 1; i <= wbs_count(&s->styles); ++i) {
      free_tabs(reinterpret_cast<TextStyle*>(wbs_at(&s->styles, i)));
    }
    wbs_unlock(&s->styles);
    wbs_free(&s->styles);
  }
  *s = Slot{};
}

bool any_table() {
  return std::any_of(st().slots.begin(), st().slots.end(),
                     [](const Slot& s) { return wbs_is_valid(&s.styles) != 0; });
}

// The font names and records belong to the tables together: they go with
// the last one.
void free_fonts_unless_used() {
  if (any_table()) return;
  fontname_free_all();
  fontrec_free_all();
}

// An empty array for the slot, locked; 0 without memory.
int16_t make_array(Slot* s) {
  if (wbs_is_valid(&s->styles)) return 1;
  if (!wbs_create(&s->styles, sizeof(TextStyle), nullptr)) return 0;
  wbs_lock(&s->styles);
  return 1;
}

// --- Reading a stored table ---------------------------------------------------------

bool fixed_part_fits(int32_t size, int32_t at) { return at <= size - kEntryFixed; }

// The stored entry at `at`: its size with its tab stops, or 0 when it does
// not lie inside the table (or its tab count is negative).
int32_t entry_size(const uint8_t* table, int32_t size, int32_t at) {
  if (!fixed_part_fits(size, at)) return 0;
  const auto tabs = static_cast<int16_t>(le16_get(table + at + kEntryStyle + kStTabCount));
  if (tabs < 0 || tabs > (size - at - kEntryFixed) / 2) return 0;
  return kEntryFixed + 2 * tabs;
}

// The bounds a stored table claims, checked against its size.
struct TableLayout {
  uint16_t count;
  int32_t records_at;  // the font-record block
  int32_t records_size;
  int32_t names_at;  // the font-name block, after the font records
  int32_t names_size;
};

// The header of a style table: its first word, and both font blocks
// inside the record.
bool header_of(const uint8_t* table, int32_t size, TableLayout* out) {
  if (size < TXTSTYLE_HEADER_SIZE || le16_get(table + kHdrKind) != TXTSTYLE_TABLE_KIND)
    return false;
  const uint32_t at = le32_get(table + kHdrFontRecordsAt);
  const uint32_t records = le32_get(table + kHdrFontRecordsSize);
  const uint32_t names = le32_get(table + kHdrFontNamesSize);
  // Three unsigned 32-bit numbers whose sum is checked in 64 bits, so no
  // wrap lets one pass.
  if (uint64_t{at} + records + names > static_cast<uint64_t>(size)) return false;
  *out = TableLayout{.count = le16_get(table + kHdrCount),
                     .records_at = static_cast<int32_t>(at),
                     .records_size = static_cast<int32_t>(records),
                     .names_at = static_cast<int32_t>(at + records),
                     .names_size = static_cast<int32_t>(names)};
  return true;
}

// Whether the font blocks lie after the entries, which end at `end`: bytes
// read as two things would also be converted twice. The font names follow
// the font records, so only the entries can meet them.
bool blocks_clear(const TableLayout& l, int32_t end) {
  return (l.records_size == 0 || l.records_at >= end) && (l.names_size == 0 || l.names_at >= end);
}

// The header, every entry inside the table, and the font blocks clear of
// the entries.
bool layout_of(const uint8_t* table, int32_t size, TableLayout* out) {
  if (!header_of(table, size, out)) return false;
  int32_t end = TXTSTYLE_HEADER_SIZE;
  for (int32_t i = 0; i < out->count; ++i) {
    const int32_t bytes = entry_size(table, size, end);
    if (!bytes) return false;
    end += bytes;
  }
  return blocks_clear(*out, end);
}

void style_from_stored(const uint8_t* p, TextStyle* out) {
  *out = TextStyle{};
  out->flags = le32_get(p + kStFlags);
  out->color = le32_get(p + kStColor);
  out->number_format = le32_get(p + kStNumberFormat);
  out->state = le16_get(p + kStState);
  out->owner = le16_get(p + kStOwner);
  out->hot_kind = p[kStHotKind];
  out->reserved17 = p[kStReserved17];
  int16_t words[kStWordRun];
  for (int32_t i = 0; i < kStWordRun; ++i) {
    words[i] = static_cast<int16_t>(le16_get(p + kStFace + 2 * i));
  }
  out->face = static_cast<uint16_t>(words[0]);
  out->alignment = words[1];
  out->indent = words[2];
  out->left_margin = words[3];
  out->right_margin = words[4];
  out->tab_count = words[5];
  out->cursor_id = words[6];
  out->reserved32 = words[7];
  out->link_target = words[8];
  out->font_name = words[9];
  out->font_record = words[10];
  std::memcpy(out->reserved40, p + kStReserved40, sizeof out->reserved40);
}

// The file's font-name and font-record indexes become ids of the shared
// tables; the point size comes from the font record.
void translate_fonts(TextStyle* style, const uint8_t* table, const TableLayout& layout) {
  const int16_t name_index = style->font_name, record_index = style->font_record;
  style->font_name = 0;
  style->font_record = 0;
  if (!(style->flags & (TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE))) return;
  style->font_name = fontname_lookup_stored(name_index, table + layout.names_at, layout.names_size);
  if (!record_index) return;
  style->font_record = fontrec_lookup_stored(record_index, table + layout.records_at,
                                             layout.records_size, style->font_name);
  if (FontRecord* record = fontrec_get(style->font_record)) {
    style->point_size = font_point_size(&record->desc);
    fontrec_release(style->font_record);
  }
}

// A link keeps its target only when that is a Navigate icon directly under
// node 3 of the same file; the library slots keep theirs unchecked.
void check_link(TextStyle* style, int16_t file) {
  if (!(style->flags & TXTSTYLE_LINK)) {
    style->link_target = 0;
    return;
  }
  if (file >= TXTSTYLE_FIRST_UNCHECKED_SLOT) return;
  const NodeId target = nd_make_id(file, style->link_target);
  if (nd_is_valid(target) && nd_type(target) == ND_NAVIGATE &&
      nd_parent(file, style->link_target) == nd_make_id(file, kLinkParentNode))
    return;
  style->link_target = 0;
  style->flags &= ~TXTSTYLE_LINK;
}

int16_t read_entries(Slot* s, int16_t file, const uint8_t* table, int32_t size,
                     const TableLayout& layout) {
  int32_t expected = 1;
  int32_t at = TXTSTYLE_HEADER_SIZE;
  for (int32_t i = 0; i < layout.count; ++i) {
    // Every entry lies inside the table: layout_of stepped over them all.
    const int32_t bytes = entry_size(table, size, at);
    const int32_t number = le16_get(table + at);
    const uint8_t* stored = table + at + kEntryStyle;
    at += bytes;
    // Numbers only increase; one that does not is skipped, and one far past
    // the entries would make a table of empty styles.
    if (number < expected) continue;
    if (number > int32_t{layout.count} + TXTSTYLE_NUMBER_SLACK) return ERR_FORMAT_TOO_OLD;
    if (!wbs_append_n(&s->styles, number - expected, nullptr)) return ERR_NO_MEMORY;
    expected = number + 1;

    TextStyle style;
    style_from_stored(stored, &style);
    if (style.state & TXTSTYLE_STATE_MARKS) s->word |= 1;
    translate_fonts(&style, table, layout);
    check_link(&style, file);
    if (style.tab_count > 0) {
      MemBlockRef tabs = mem_alloc(2 * style.tab_count, MEM_MOVABLE);
      if (!tabs) return ERR_NO_MEMORY;
      style.tabs = reinterpret_cast<int16_t*>(tabs);
      for (int16_t t = 0; t < style.tab_count; ++t) {
        style.tabs[t] = static_cast<int16_t>(le16_get(stored + TXTSTYLE_STORED_SIZE + 2 * t));
      }
    }
    // The plain style can never be hot.
    if (number == 1) style.flags &= ~TXTSTYLE_NOT_PLAIN;
    if (!wbs_append(&s->styles, &style)) {
      free_tabs(&style);
      return ERR_NO_MEMORY;
    }
  }
  return ERR_NONE;
}

// --- Byte-order conversion ------------------------------------------------------------

// The stored table's header, the entries and the two font blocks: 0, or
// ERR_FORMAT_TOO_OLD where the table's own layout does not hold (a short
// header, another first word, an entry outside the record, a font block
// outside it or over the entries). The conversion stops at the fault, with
// all that the reader reads before it converted: the reader finds the same
// fault in either byte order, and converting back gives the bytes again.
int16_t swap_table(uint8_t* table, int32_t size, int16_t to_native) {
  if (size < TXTSTYLE_HEADER_SIZE) return ERR_FORMAT_TOO_OLD;
  const auto header = [table] {
    swap_bytes16_n(table + kHdrKind, 3);           // kind, count, table word
    swap_bytes32_n(table + kHdrFontRecordsAt, 3);  // the blocks' offset and sizes
    swap_bytes16_n(table + kHdrPlain, 1);
    swap_bytes16_n(table + kHdrReserved, 2);
  };
  if (to_native) header();
  TableLayout layout{};
  const bool valid = header_of(table, size, &layout);
  if (!to_native) header();
  if (!valid) return ERR_FORMAT_TOO_OLD;

  int32_t at = TXTSTYLE_HEADER_SIZE;
  for (int32_t i = 0; i < layout.count; ++i) {
    if (!fixed_part_fits(size, at)) return ERR_FORMAT_TOO_OLD;
    // The tab count as this machine reads it: before the conversion to the
    // other order, after the conversion to this one.
    int32_t bytes = to_native ? 0 : entry_size(table, size, at);
    uint8_t* entry = table + at;
    uint8_t* style = entry + kEntryStyle;
    swap_bytes16_n(entry, 1);                     // the number
    swap_bytes32_n(style + kStFlags, 3);          // flags, colour, number format
    swap_bytes16_n(style + kStState, 2);          // state, owner
    swap_bytes16_n(style + kStFace, kStWordRun);  // face .. font record
    if (to_native) bytes = entry_size(table, size, at);
    if (!bytes) return ERR_FORMAT_TOO_OLD;
    swap_bytes16_n(style + TXTSTYLE_STORED_SIZE, (bytes - kEntryFixed) / 2);  // tab stops
    at += bytes;
  }
  if (!blocks_clear(layout, at)) return ERR_FORMAT_TOO_OLD;
  // A font block too short for its own header is left as it is: lookups
  // find no entry of it in either order.
  if (layout.records_size > 0) {
    (void)fontrec_swap_block(table + layout.records_at, layout.records_size, to_native);
  }
  if (layout.names_size > 0) {
    (void)fontname_swap_block(table + layout.names_at, layout.names_size, to_native);
  }
  return ERR_NONE;
}

int16_t swap_kind_25(RecordLoadState* record, int16_t direction) {
  // A table whose layout does not hold loads all the same: reading it then
  // fails with ERR_FORMAT_TOO_OLD, as its twin in this order does.
  (void)swap_table(record->data, record->size, direction);
  return ERR_NONE;
}

}  // namespace

// --- The tables -------------------------------------------------------------------------

int16_t txtstyle_init() {
  txtstyle_term();
  return 1;
}

void txtstyle_term() {
  for (Slot& s : st().slots) free_slot(&s);
  fontname_free_all();
  fontrec_free_all();
}

void txtstyle_register_swap() { swap_register_kind(kTableRecordKind, swap_kind_25); }

int16_t txtstyle_swap_table(uint8_t* table, int32_t size, int16_t to_native) {
  // Every conversion of a table is unconditional, so none needs the record
  // store's conversion switch.
  if (!table) return ERR_FORMAT_TOO_OLD;
  return swap_table(table, size, to_native ? 1 : 0);
}

int16_t txtstyle_read(int16_t file, const uint8_t* table, int32_t size) {
  Slot* s = slot_of(file);
  if (!s) return ERR_GENERAL;
  free_slot(s);
  TableLayout layout{};
  if (!table || !layout_of(table, size, &layout)) {
    free_fonts_unless_used();
    return ERR_FORMAT_TOO_OLD;
  }
  if (!make_array(s)) {
    free_fonts_unless_used();
    return ERR_NO_MEMORY;
  }
  s->word = le16_get(table + kHdrWord);
  int16_t rc = read_entries(s, file, table, size, layout);
  if (rc) {
    free_slot(s);
    free_fonts_unless_used();
    return rc;
  }
  s->plain = static_cast<int16_t>(le16_get(table + kHdrPlain));
  if (win::trace_on("font")) {
    win::trace("font",
               "styles " + std::to_string(file) + " " + std::to_string(wbs_count(&s->styles)));
  }
  return ERR_NONE;
}

int16_t txtstyle_load(int16_t file) {
  if (!slot_of(file)) return ERR_GENERAL;
  // The piece's own font map decides the names its styles' fonts get; a
  // map that cannot be read leaves the styles with the names they carry.
  (void)fontmap_load_for_file(file);
  // A table of a file from the other platform converts as it loads, also
  // where the start-up list did not register the converter.
  txtstyle_register_swap();
  const uint16_t number = nd_header_word(file, ND_HDR_TEXT_STYLES);
  if (!number) return ERR_RECORD_MISSING;
  const RecordId id = rm_make_id(file, static_cast<int16_t>(number));
  RecordLock record(id);
  if (!record) {
    const int16_t rc = rm_get_error();
    return rc ? rc : ERR_RECORD_MISSING;
  }
  return txtstyle_read(file, record.get(), mem_size(record.get()));
}

void txtstyle_free(int16_t file) {
  Slot* s = slot_of(file);
  if (!s) return;
  const bool had = wbs_is_valid(&s->styles) != 0;
  free_slot(s);
  if (had) free_fonts_unless_used();
}

int32_t txtstyle_count(int16_t file) {
  Slot* s = slot_of(file);
  return s && wbs_is_valid(&s->styles) ? wbs_count(&s->styles) : 0;
}

// --- Accessors --------------------------------------------------------------------------

namespace {

// A field of a style, 0 for a style that is not there.
template <typename T>
T field_of(int16_t style, int16_t file, T TextStyle::*field) {
  const TextStyle* t = style_at(style, file);
  return t ? t->*field : T{};
}

}  // namespace

uint32_t txtstyle_flags(int16_t style, int16_t file) {
  return field_of(style, file, &TextStyle::flags);
}

uint32_t txtstyle_color(int16_t style, int16_t file) {
  return field_of(style, file, &TextStyle::color);
}

uint32_t txtstyle_number_format(int16_t style, int16_t file) {
  return field_of(style, file, &TextStyle::number_format);
}

uint16_t txtstyle_face(int16_t style, int16_t file) {
  return field_of(style, file, &TextStyle::face);
}

uint8_t txtstyle_hot_kind(int16_t style, int16_t file) {
  return field_of(style, file, &TextStyle::hot_kind);
}

int16_t txtstyle_link_target(int16_t style, int16_t file) {
  const TextStyle* t = style_at(style, file);
  return t && (t->flags & TXTSTYLE_LINK) ? t->link_target : 0;
}

int16_t txtstyle_alignment(int16_t style, int16_t file) {
  return field_of(style, file, &TextStyle::alignment);
}

int16_t txtstyle_indent(int16_t style, int16_t file) {
  return field_of(style, file, &TextStyle::indent);
}

int16_t txtstyle_left_margin(int16_t style, int16_t file) {
  return field_of(style, file, &TextStyle::left_margin);
}

int16_t txtstyle_right_margin(int16_t style, int16_t file) {
  return field_of(style, file, &TextStyle::right_margin);
}

const int16_t* txtstyle_tabs(int16_t style, int16_t file, int16_t* count) {
  const TextStyle* t = style_at(style, file);
  const int16_t* tabs = t ? t->tabs : nullptr;
  if (count) *count = tabs ? t->tab_count : 0;
  return tabs;
}

int16_t txtstyle_point_size(int16_t style, int16_t file) {
  return field_of(style, file, &TextStyle::point_size);
}

int16_t txtstyle_font_record(int16_t style, int16_t file) {
  const TextStyle* t = style_at(style, file);
  return t && (t->flags & TXTSTYLE_FONT_NAME) ? t->font_record : 0;
}

void txtstyle_font_name(int16_t style, int16_t file, char* out, int32_t size) {
  if (!out || size <= 0) return;
  const TextStyle* t = style_at(style, file);
  fontname_get(t ? t->font_name : 0, FONTNAME_WINDOWS, out, size);
}

int16_t txtstyle_map_chars(int16_t style, int16_t file, int16_t fallback) {
  const TextStyle* t = style_at(style, file);
  if (!t || !(t->flags & TXTSTYLE_FONT_NAME)) return fallback;
  return (fontname_flags(t->font_name) & FONTNAME_MAP_CHARS) ? 1 : 0;
}

int16_t txtstyle_plain(int16_t file) {
  Slot* s = slot_of(file);
  return s ? s->plain : 0;
}

void txtstyle_get_cursor(CursorRef* out, int16_t style, int16_t file) {
  if (!out) return;
  *out = CursorRef{};
  const TextStyle* t = style_at(style, file);
  if (!t || !(t->flags & TXTSTYLE_OWN_CURSOR)) return;
  const int16_t id = t->cursor_id;
  if (id > kStoredCursorBase) {
    *out =
        CursorRef{.stored = 1, .index = static_cast<int16_t>(id - kStoredCursorBase), .file = file};
  } else if (id > 0 && id < kBuiltInCursors) {
    out->index = id;
  }
}

// --- Fonts ------------------------------------------------------------------------------

int16_t txtstyle_font_desc(int16_t style, int16_t file, FontDesc* out) {
  if (!out) return 0;
  const TextStyle* t = style_at(style, file);
  const int16_t id = t ? txtstyle_font_record(style, file) : 0;
  FontRecord* record = fontrec_get(id);
  if (!record) return 0;
  *out = record->desc;
  fontrec_release(id);
  out->face =
      static_cast<int16_t>(t->face & (FONT_FACE_BOLD | FONT_FACE_ITALIC | FONT_FACE_UNDERLINE));
  return 1;
}

int16_t txtstyle_make_font(int16_t style, int16_t file, FontHandle* out) {
  if (!out) return 0;
  *out = FontHandle{};
  FontDesc desc{};
  if (!txtstyle_font_desc(style, file, &desc)) return 0;
  return font_create(&desc, out);
}

int16_t txtstyle_text_width(win::HDC hdc, int16_t style, int16_t file, const char* text,
                            int16_t count) {
  FontHandle font{};
  const bool own = txtstyle_make_font(style, file, &font) != 0;
  FontHandle saved{};
  if (own) font_select(&saved, hdc, &font);
  const auto width = static_cast<int16_t>(font_text_extent(hdc, text, count) & 0xFFFF);
  if (own) {
    FontHandle ignored{};
    font_select(&ignored, hdc, &saved);
    font_release(&font);
  }
  return width;
}

namespace {

using MetricOf = int16_t (*)(const FontDesc* desc, int16_t choice);

int16_t metric(int16_t style, int16_t file, int16_t choice, MetricOf of) {
  const int16_t id = txtstyle_font_record(style, file);
  const FontRecord* record = fontrec_get(id);
  if (!record) return 0;
  const int16_t value = of(&record->desc, choice);
  fontrec_release(id);
  return value;
}

}  // namespace

int16_t txtstyle_ascent(win::HDC, int16_t style, int16_t file, int16_t choice) {
  return metric(style, file, choice, font_ascent);
}

int16_t txtstyle_descent(win::HDC, int16_t style, int16_t file, int16_t choice) {
  return metric(style, file, choice, font_descent);
}

int16_t txtstyle_leading(win::HDC, int16_t style, int16_t file, int16_t choice) {
  return metric(style, file, choice, font_leading);
}

// --- Making styles ----------------------------------------------------------------------

namespace {

int16_t new_style(uint16_t owner, int16_t file, uint16_t state) {
  Slot* s = slot_of(file);
  if (!s || !make_array(s)) return 0;
  int32_t found = 0;
  const int32_t count = wbs_count(&s->styles);
  for (int32_t i = 1; i <= count && !found; ++i) {
    if (!(reinterpret_cast<TextStyle*>(wbs_at(&s->styles, i))->state & TXTSTYLE_IN_USE)) found = i;
  }
  if (!found) {
    if (count >= INT16_MAX) return 0;
    const TextStyle blank{};
    found = wbs_append(&s->styles, &blank);
    if (!found) return 0;
  }
  auto* t = reinterpret_cast<TextStyle*>(wbs_at(&s->styles, found));
  free_tabs(t);
  *t = TextStyle{};
  t->state = state;
  t->owner = owner;
  return static_cast<int16_t>(found);
}

}  // namespace

int16_t txtstyle_new(uint16_t owner, int16_t file) {
  return new_style(owner, file, TXTSTYLE_MADE | TXTSTYLE_IN_USE);
}

int16_t txtstyle_new_temp(uint16_t owner, int16_t file) {
  return new_style(owner, file, TXTSTYLE_MADE | TXTSTYLE_TEMPORARY | TXTSTYLE_IN_USE);
}

void txtstyle_release(int16_t style, int16_t file) {
  TextStyle* t = style_at(style, file);
  if (!t) return;
  free_tabs(t);
  t->tab_count = 0;
  t->state = 0;
}

void txtstyle_set_face(int16_t style, int16_t file, uint16_t mask, uint16_t value) {
  TextStyle* t = style_at(style, file);
  if (!t) return;
  mask &= TXTSTYLE_FACE_BITS;
  t->face = static_cast<uint16_t>((t->face & ~mask) | (value & mask));
  t->flags |= mask;
}

void txtstyle_clear(int16_t style, int16_t file, uint16_t high, uint16_t low) {
  TextStyle* t = style_at(style, file);
  if (!t) return;
  const uint32_t bits = uint32_t{high} << 16 | low;
  t->flags &= ~bits;
  if (bits & TXTSTYLE_TABS) {
    free_tabs(t);
    t->tab_count = 0;
  }
  if (bits & TXTSTYLE_FONT_NAME) {
    t->font_name = 0;
    t->font_record = 0;
  }
}

void txtstyle_apply(int16_t source, int16_t target, int16_t file) {
  const TextStyle* s = style_at(source, file);
  TextStyle* t = style_at(target, file);
  if (!s || !t) return;
  const uint32_t f = s->flags;
  const uint32_t font = f & (TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE);
  if (font == (TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE)) {
    t->font_record = s->font_record;
  } else if (font) {
    t->font_record = 0;
  }
  if (f & TXTSTYLE_FONT_NAME) t->font_name = s->font_name;
  if (f & TXTSTYLE_FONT_SIZE) t->point_size = s->point_size;
  if (f & TXTSTYLE_HOT) t->hot_kind = s->hot_kind;
  if (f & TXTSTYLE_NUMBER_FORMAT) t->number_format = s->number_format;
  if (f & TXTSTYLE_COLOR) t->color = s->color;
  if (f & TXTSTYLE_ALIGNMENT) t->alignment = s->alignment;
  if (f & TXTSTYLE_INDENT) t->indent = s->indent;
  if (f & TXTSTYLE_LEFT_MARGIN) t->left_margin = s->left_margin;
  if (f & TXTSTYLE_RIGHT_MARGIN) t->right_margin = s->right_margin;
  if (f & TXTSTYLE_OWN_CURSOR) t->cursor_id = s->cursor_id;
  if (f & TXTSTYLE_LINK) t->link_target = s->link_target;
  if ((f & TXTSTYLE_TABS) && s != t) {
    int16_t* copy = copy_tabs(s->tabs, s->tab_count);
    free_tabs(t);
    t->tabs = copy;
    t->tab_count = copy ? s->tab_count : 0;
  }
  const uint16_t defined = f & TXTSTYLE_FACE_BITS;
  t->face = static_cast<uint16_t>((s->face & defined) | (t->face & ~defined));
  t->flags |= f;
}

void txtstyle_apply_set(MemBlockRef styles, int16_t target, int16_t file) {
  const int16_t count = set_count(styles);
  for (int16_t i = 1; i <= count; ++i) {
    txtstyle_apply(static_cast<int16_t>(set_get(styles, i)), target, file);
  }
}

namespace {

bool same_tabs(const TextStyle& a, const TextStyle& b) {
  const int16_t na = a.tabs ? a.tab_count : 0, nb = b.tabs ? b.tab_count : 0;
  return na == nb && (na == 0 || std::memcmp(a.tabs, b.tabs, static_cast<size_t>(na) * 2) == 0);
}

uint32_t compare(const TextStyle& a, const TextStyle& b, bool same_file) {
  // Defined by one of them only, or by both with different values.
  uint32_t differ = a.flags ^ b.flags;
  const uint32_t both = a.flags & b.flags;
  differ |= both & (a.face ^ b.face) & TXTSTYLE_FACE_BITS;
  const auto check = [&](uint32_t bit, bool equal) {
    if ((both & bit) && !equal) differ |= bit;
  };
  check(TXTSTYLE_FONT_NAME, a.font_name == b.font_name);
  check(TXTSTYLE_FONT_SIZE, a.point_size == b.point_size);
  check(TXTSTYLE_ALIGNMENT, a.alignment == b.alignment);
  check(TXTSTYLE_NUMBER_FORMAT, a.number_format == b.number_format);
  check(TXTSTYLE_COLOR, a.color == b.color);
  check(TXTSTYLE_LEFT_MARGIN, a.left_margin == b.left_margin);
  check(TXTSTYLE_RIGHT_MARGIN, a.right_margin == b.right_margin);
  check(TXTSTYLE_INDENT, a.indent == b.indent);
  check(TXTSTYLE_TABS, same_tabs(a, b));
  check(TXTSTYLE_OWN_CURSOR, a.cursor_id == b.cursor_id);
  check(TXTSTYLE_HOT, a.hot_kind == b.hot_kind);
  // A link names an icon of its own file: between files it is no difference.
  check(TXTSTYLE_LINK, !same_file || a.link_target == b.link_target);
  return differ;
}

}  // namespace

uint32_t txtstyle_compare(int16_t a, int16_t file_a, int16_t b, int16_t file_b) {
  const TextStyle* sa = style_at(a, file_a);
  const TextStyle* sb = style_at(b, file_b);
  if (!sa || !sb) return sa || sb ? (sa ? sa->flags : sb->flags) : 0;
  return compare(*sa, *sb, file_a == file_b);
}

int16_t txtstyle_find_equal(int16_t style, int16_t file) {
  const TextStyle* t = style_at(style, file);
  if (!t) return 0;
  const int32_t count = txtstyle_count(file);
  const int16_t plain = txtstyle_plain(file);
  for (int32_t i = 1; i <= count && i <= INT16_MAX; ++i) {
    if (i == style || i == plain) continue;
    const TextStyle* o = style_at(static_cast<int16_t>(i), file);
    if (!(o->state & TXTSTYLE_IN_USE) || (o->state & TXTSTYLE_TEMPORARY)) continue;
    if (o->owner != t->owner || o->flags != t->flags) continue;
    if (compare(*t, *o, true) == 0) return static_cast<int16_t>(i);
  }
  return 0;
}
