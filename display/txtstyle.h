// Text styles. Each open file (piece or library, by its record-store slot
// 0..25) has a table of styles read from one record of the file (named by
// world-header word 50). A style gathers what a run of text can carry: its
// font (font-name id and font record, display/fontname.h), face bits,
// colour, the number format of embedded values, paragraph settings
// (alignment, indent, margins, tab stops) and hot-text behaviour
// (activation kind, own cursor, link target icon). A style defines only
// some attributes, marked by its flag bits; applying one style over
// another copies just those. Style numbers are 1-based positions in the
// table. The player makes temporary styles in free slots of the table.
//
// Stored table (a record of kind 25, in the file's byte order):
//   0  19            2  entry count       4  table word
//   6  offset of the font-record block (32)
//   10 size of the font-name block (32)  14 size of the font-record block (32)
//   18 the plain style number            20, 22 reserved
//   24 entries in increasing style number: the number, the 82-byte stored
//      style (TextStyle's first 82 bytes), its tab stops (16-bit)
// The font-name block follows the font-record block. Every count, offset
// and size is bounded by the record, and a font block lies after the
// entries; a style number more than 4096 beyond the entry count is refused,
// and an entry whose number does not increase is skipped.
//
// Trace channel "font": `styles WORLD COUNT` when a table is read.
#pragma once
#include <cstdint>

#include "core/mem/set.h"
#include "core/mem/wbs.h"
#include "display/font.h"
#include "win/gdi/gdi.h"

inline constexpr int16_t TXTSTYLE_SLOTS = 26;
inline constexpr uint16_t TXTSTYLE_TABLE_KIND = 19;     // word 0 of the stored table
inline constexpr int32_t TXTSTYLE_STORED_SIZE = 82;     // a stored style
inline constexpr int32_t TXTSTYLE_HEADER_SIZE = 24;     // the stored table's header
inline constexpr int32_t TXTSTYLE_NUMBER_SLACK = 4096;  // the largest gap of numbers
// Files whose link targets are kept unchecked.
inline constexpr int16_t TXTSTYLE_FIRST_UNCHECKED_SLOT = 24;

// Defined-attribute flags (TextStyle::flags).
inline constexpr uint32_t TXTSTYLE_FACE_BITS = 0x0000007F;  // the face bit of the same value
inline constexpr uint32_t TXTSTYLE_FONT_NAME = 0x00000100;
inline constexpr uint32_t TXTSTYLE_FONT_SIZE = 0x00000200;
inline constexpr uint32_t TXTSTYLE_ALIGNMENT = 0x00000800;
inline constexpr uint32_t TXTSTYLE_NUMBER_FORMAT = 0x00001000;
inline constexpr uint32_t TXTSTYLE_COLOR = 0x00004000;
inline constexpr uint32_t TXTSTYLE_LEFT_MARGIN = 0x00100000;
inline constexpr uint32_t TXTSTYLE_RIGHT_MARGIN = 0x00200000;
inline constexpr uint32_t TXTSTYLE_INDENT = 0x00400000;
inline constexpr uint32_t TXTSTYLE_TABS = 0x00800000;
inline constexpr uint32_t TXTSTYLE_OWN_CURSOR = 0x01000000;
inline constexpr uint32_t TXTSTYLE_HOT = 0x02000000;
inline constexpr uint32_t TXTSTYLE_HIGHLIGHT_PRESSED = 0x04000000;
inline constexpr uint32_t TXTSTYLE_LINK = 0x10000000;
// What the plain style (style 1) never keeps.
inline constexpr uint32_t TXTSTYLE_NOT_PLAIN =
    TXTSTYLE_OWN_CURSOR | TXTSTYLE_HOT | TXTSTYLE_HIGHLIGHT_PRESSED | TXTSTYLE_LINK;

// Face bits (TextStyle::face); 0x08 and 0x10 are carried but not drawn.
inline constexpr uint16_t TXTSTYLE_BOLD = 0x01;
inline constexpr uint16_t TXTSTYLE_ITALIC = 0x02;
inline constexpr uint16_t TXTSTYLE_UNDERLINE = 0x04;
inline constexpr uint16_t TXTSTYLE_SUPERSCRIPT = 0x20;
inline constexpr uint16_t TXTSTYLE_SUBSCRIPT = 0x40;

// TextStyle::state.
inline constexpr uint16_t TXTSTYLE_IN_USE = 0x0001;
inline constexpr uint16_t TXTSTYLE_TEMPORARY = 0x0002;
inline constexpr uint16_t TXTSTYLE_MADE = 0x0080;  // made by the player
// Bits of a stored state byte that set bit 0 of the slot's table word.
inline constexpr uint16_t TXTSTYLE_STATE_MARKS = 0x0024;

// Owner codes of styles the player makes.
inline constexpr uint16_t TXTSTYLE_OWNER_PENDING = 1;    // a combination of pending styles
inline constexpr uint16_t TXTSTYLE_OWNER_SELECTION = 3;  // the style at a selection

// Hot-text activation kinds (TextStyle::hot_kind).
inline constexpr uint8_t TXTSTYLE_HOT_CLICK = 0;
inline constexpr uint8_t TXTSTYLE_HOT_DOUBLE_CLICK = 1;
inline constexpr uint8_t TXTSTYLE_HOT_CURSOR_WITHIN = 2;

// Alignment.
enum TxtStyleAlign : int16_t {
  TXTSTYLE_ALIGN_LEFT = 0,
  TXTSTYLE_ALIGN_CENTER = 1,
  TXTSTYLE_ALIGN_RIGHT = 2,
  TXTSTYLE_ALIGN_JUSTIFY = 3,
};

// One element of a table; the fields up to `reserved40` are the stored
// form, in native order once read.
struct TextStyle {
  uint32_t flags;
  uint32_t color;          // RGB
  uint32_t number_format;  // of embedded values
  uint16_t state;
  uint16_t owner;
  uint8_t hot_kind;
  uint8_t reserved17;
  uint16_t face;
  int16_t alignment;
  int16_t indent;  // first line
  int16_t left_margin;
  int16_t right_margin;
  int16_t tab_count;
  int16_t cursor_id;
  int16_t reserved32;
  int16_t link_target;  // node of the same file
  int16_t font_name;    // id (in the file: 1-based index into its font-name block)
  int16_t font_record;  // id (in the file: 1-based index into its font-record block)
  uint8_t reserved40[42];
  int16_t* tabs;  // the style's own copy (negative: a decimal tab), null when none
  int16_t point_size;
};

// A cursor: a stored cursor of a piece, a built-in one (0..6) or a resource.
struct CursorRef {
  int16_t stored;  // 1 for a cursor stored in a piece
  int16_t index;   // the stored cursor's number, built-in 0..6, or a resource id
  int16_t file;    // world of the piece that stores it, 0 for others
};

// Start-up (1/0) and shut-down: the 26 slots.
int16_t txtstyle_init();
void txtstyle_term();
// Registers the byte-order converter of stored tables (record kind 25).
void txtstyle_register_swap();
// The byte-order conversion of a stored table of `size` bytes (to_native:
// the counts are read after their conversion): 0, or ERR_FORMAT_TOO_OLD
// where the table's own layout does not hold. It then stops at the fault
// with all that a reader reads before it converted, so reading the table
// fails the same way in either byte order (kind 25's converter hands such
// a table over for that), and converting back gives its bytes again. Of a
// damaged font block it converts what the lookups read (display/fontname.h),
// so its styles get the same fonts in either order.
int16_t txtstyle_swap_table(uint8_t* table, int32_t size, int16_t to_native);
// Reads the file's table: 0, ERR_RECORD_MISSING (no record, or record
// number 0), the store's error for a record that cannot be loaded,
// ERR_FORMAT_TOO_OLD (5001) for one that is not a style table or does not
// hold what it says, ERR_NO_MEMORY.
int16_t txtstyle_load(int16_t file);
// Reads a stored table in this machine's order (`size` bytes) into the
// file's slot, as txtstyle_load does once the record is loaded: 0,
// ERR_FORMAT_TOO_OLD or ERR_NO_MEMORY.
int16_t txtstyle_read(int16_t file, const uint8_t* table, int32_t size);
// Frees the file's table; with the last table the font names and records.
void txtstyle_free(int16_t file);
// The number of styles of the file's table, 0 without one.
int32_t txtstyle_count(int16_t file);

// Accessors; a style that is not there answers 0.
uint32_t txtstyle_flags(int16_t style, int16_t file);
uint32_t txtstyle_color(int16_t style, int16_t file);
uint32_t txtstyle_number_format(int16_t style, int16_t file);
uint16_t txtstyle_face(int16_t style, int16_t file);
uint8_t txtstyle_hot_kind(int16_t style, int16_t file);
int16_t txtstyle_link_target(int16_t style, int16_t file);  // 0 without TXTSTYLE_LINK
int16_t txtstyle_alignment(int16_t style, int16_t file);
int16_t txtstyle_indent(int16_t style, int16_t file);
int16_t txtstyle_left_margin(int16_t style, int16_t file);
int16_t txtstyle_right_margin(int16_t style, int16_t file);
const int16_t* txtstyle_tabs(int16_t style, int16_t file, int16_t* count);
int16_t txtstyle_point_size(int16_t style, int16_t file);
int16_t txtstyle_font_record(int16_t style, int16_t file);
// The Windows name of the style's font.
void txtstyle_font_name(int16_t style, int16_t file, char* out, int32_t size);
// When the style defines a font name: 1 when its font-name record says the
// characters are translated (FONTNAME_MAP_CHARS), else 0; otherwise
// `fallback`.
int16_t txtstyle_map_chars(int16_t style, int16_t file, int16_t fallback);
int16_t txtstyle_plain(int16_t file);
// The style's own cursor when TXTSTYLE_OWN_CURSOR, else built-in 0.
void txtstyle_get_cursor(CursorRef* out, int16_t style, int16_t file);

// Fonts of a style: the descriptor they are made from (the font record's,
// with the style's bold, italic and underline faces; 1, or 0 without a
// font record) and a font made from it.
int16_t txtstyle_font_desc(int16_t style, int16_t file, FontDesc* out);
int16_t txtstyle_make_font(int16_t style, int16_t file, FontHandle* out);
int16_t txtstyle_text_width(win::HDC hdc, int16_t style, int16_t file, const char* text,
                            int16_t count);
// Metrics by choice (FontMetricChoice); 0 without a font record.
int16_t txtstyle_ascent(win::HDC hdc, int16_t style, int16_t file, int16_t choice);
int16_t txtstyle_descent(win::HDC hdc, int16_t style, int16_t file, int16_t choice);
int16_t txtstyle_leading(win::HDC hdc, int16_t style, int16_t file, int16_t choice);

// Making styles: a free slot or a new element, zeroed, state 0x81 (and
// temporary), owner set; 0 without memory.
int16_t txtstyle_new(uint16_t owner, int16_t file);
int16_t txtstyle_new_temp(uint16_t owner, int16_t file);
void txtstyle_release(int16_t style, int16_t file);
// The face bits under mask (at most 0x7F) take value's bits and become defined.
void txtstyle_set_face(int16_t style, int16_t file, uint16_t mask, uint16_t value);
// Removes defined bits (high and low 16 bits of the flags).
void txtstyle_clear(int16_t style, int16_t file, uint16_t high, uint16_t low);

void txtstyle_apply(int16_t source, int16_t target, int16_t file);
// An IdSet of styles (core/mem/set.h), applied in order.
void txtstyle_apply_set(MemBlockRef styles, int16_t target, int16_t file);
// The mask of attributes that differ.
uint32_t txtstyle_compare(int16_t a, int16_t file_a, int16_t b, int16_t file_b);
// Another style equal to it, or 0.
int16_t txtstyle_find_equal(int16_t style, int16_t file);
