// Font names and font records of the open files. Text styles name their
// font by a font-name id and their exact font by a font-record id: indexes
// (1-based) into two tables kept for all open files together. A font-name
// record knows a font by its Macintosh name and its Windows name, one of
// them made by the font map (display/fontmap.h) when the piece gave only
// the other; a font record is a font descriptor with its font-name id.
// Reading a style table turns the file's own font-name and font-record
// blocks into ids of these tables, reusing equal entries. The tables are
// made on first use and live until the last style table is freed.
//
// Stored blocks (inside a style-table record, in the file's byte order):
//   font names, old form: {count, entry size}, then 64-byte entries
//     {Macintosh name 32 bytes, Windows name 32 bytes};
//   font names, new form: a 128-byte header {0xFFFF, version, count, entry
//     size, reserved}, then entries {Macintosh name 32, Windows name 32,
//     flags, reserved} of at least 66 bytes (128 as written);
//   font records: {count, entry size}, then entries {a word read and
//     ignored, a stored font descriptor (display/fontdesc.h)}.
// Both lookups and both conversions step by one stride per block: the
// header's entry size, at least the fixed entry (font names) or 2 + the
// first stored descriptor's own size (font records). A stored index outside
// 1..count, or an entry that does not lie inside the block (a descriptor:
// of a known version, inside its stride), gives id 0.
#pragma once
#include <cstdint>

#include "display/fontdesc.h"

// The name of a font-name record that a call is about.
enum FontNameType : int16_t { FONTNAME_WINDOWS = 1, FONTNAME_MAC = 2 };

// Font-name record flags.
inline constexpr int16_t FONTNAME_FROM_MAC = 0x10;      // created from a Macintosh name
inline constexpr int16_t FONTNAME_FROM_WINDOWS = 0x20;  // created from a Windows name
inline constexpr int16_t FONTNAME_MAP_CHARS = 0x40;     // characters translated between platforms
inline constexpr int16_t FONTNAME_MADE_BY_MAP = 0x80;   // one name was made by the font map

// fontname_set_flags: OR the flags in, or replace them.
enum FontNameKeep : int16_t { FONTNAME_OR_FLAGS = 0, FONTNAME_REPLACE_FLAGS = 1 };

// The longest name kept (31 characters and the NUL).
inline constexpr int32_t FONTNAME_SIZE = 32;

// An element of the font-record table.
struct FontRecord {
  FontDesc desc;
  int16_t font_name;
};

// A new font-name id; 0 for an empty name or without memory.
int16_t fontname_add(const char* name, int16_t type);
// Stores the name of that type (31 characters at most) and its hash;
// nonzero flags replace the record's.
void fontname_set(int16_t id, int16_t type, const char* name, int16_t flags);
void fontname_set_flags(int16_t id, int16_t keep, int16_t flags);
// The id whose name of that type equals the name (case-blind), else 0.
// Every Windows name is completed first.
int16_t fontname_find(int16_t type, const char* name);
// The name of that type, made by the font map when it is empty, the other
// is known and a map exists. Id 0 gives an empty name.
void fontname_get(int16_t id, int16_t type, char* out, int32_t size);
// The flags, after completing the Windows name.
int16_t fontname_flags(int16_t id);
// The id for the 1-based entry `index` of a stored font-name block (native
// order) of `size` bytes; 0 for index 0 or an entry that is not there.
int16_t fontname_lookup_stored(int16_t index, const uint8_t* block, int32_t size);
void fontname_free_all();

// A new font-record id for the descriptor (copied); 0 without memory.
int16_t fontrec_add(int16_t font_name, const FontDesc* desc);
// The record, locked; null for an id that is not there. fontrec_release
// unlocks what a get of the same id locked; a release without one does
// nothing.
FontRecord* fontrec_get(int16_t id);
void fontrec_release(int16_t id);
// A record of that font whose point size equals `point_size`, else 0.
int16_t fontrec_find_by_size(int16_t font_name, int16_t point_size);
// A record of that font whose Macintosh point size equals `size`, else 0.
int16_t fontrec_find_by_stored_size(int16_t font_name, int16_t size);
// The id for the 1-based entry `index` of a stored font-record block
// (native order) of `size` bytes, reusing an equal record; 0 when it is
// not there.
int16_t fontrec_lookup_stored(int16_t index, const uint8_t* block, int32_t size, int16_t font_name);
void fontrec_free_all();

// The byte-order conversions of the stored blocks (to_native: the header
// is converted before its counts are read). The header and the entries the
// lookups find are converted, by the same stride and bounds; the rest stays
// as it is, so a damaged block gives the same ids in either order. 0, or
// ERR_FILE_DAMAGED (nothing converted) when the header does not fit the
// `size` bytes.
int16_t fontname_swap_block(uint8_t* block, int32_t size, int16_t to_native);
int16_t fontrec_swap_block(uint8_t* block, int32_t size, int16_t to_native);
