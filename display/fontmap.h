// The font map: which Windows font shows a Macintosh font of a piece (and
// the other way when a name must be given back), optionally size by size,
// and whether that font's characters are translated between the two
// platforms' character sets. A piece may carry its own map (items 1-3 and
// 100-199 of the field-group record that world-header word 74 names; items
// 200-201 of that record are the character maps, core/world/cm.h); a text
// file "FONTMAP.TXT" in the current piece's folder adds to it and takes
// precedence. The same file holds character-map sections, which the reader
// hands to cm_parse_map.
//
// The object holds a text pool of names (a name's id is its offset there;
// FONTMAP_DEFAULT stands for "_Default_", any font of the source platform
// without an entry of its own), a name index sorted byte-wise, and two
// entry arrays sorted by source name id: Macintosh -> Windows and
// Windows -> Macintosh; entries with the same source and target are
// ordered by source size.
//
// Trace channel "font": `map mac|win "SOURCE" SIZE -> win|mac "TARGET" SIZE
// result N` for every lookup.
#pragma once
#include <cstdint>

#include "core/files/fs.h"
#include "core/world/cm.h"

// The platforms of the map (core/world/cm.h's numbers).
inline constexpr int16_t FONTMAP_WINDOWS = CM_PLATFORM_WINDOWS;  // 1
inline constexpr int16_t FONTMAP_MAC = CM_PLATFORM_MAC;          // 2

// The name id of "_Default_".
inline constexpr int32_t FONTMAP_DEFAULT = -2;

// FontMapEntry::flags.
inline constexpr uint8_t FONTMAP_NO_CHAR_MAP = 0x02;  // the statement said None
inline constexpr uint8_t FONTMAP_LOOKED_FOR = 0x04;   // the target was looked for here
inline constexpr uint8_t FONTMAP_EXISTS = 0x08;       // the target is installed
inline constexpr uint8_t FONTMAP_CHOSEN = 0x10;       // the entry chosen for its source
inline constexpr uint8_t FONTMAP_STATE_BITS = 0x1C;

// Items of the stored map.
inline constexpr uint16_t FONTMAP_ITEM_COUNTS = 1;  // 16 bytes: reserved, names, entries x2
inline constexpr uint16_t FONTMAP_ITEM_POOL = 2;
inline constexpr uint16_t FONTMAP_ITEM_INDEX = 3;
inline constexpr uint16_t FONTMAP_ITEM_MAC_TO_WIN = 100;
inline constexpr uint16_t FONTMAP_ITEM_WIN_TO_MAC = 101;

// One mapping, also its stored form (16 bytes, little-endian once loaded).
struct FontMapEntry {
  int32_t source;       // name id, FONTMAP_DEFAULT
  int32_t target;       // name id
  int16_t source_size;  // points; 0 every size
  int16_t target_size;  // points; 0 keeps the size
  uint8_t flags;        // FONTMAP_*
  uint8_t reserved[3];
};
static_assert(sizeof(FontMapEntry) == 16);

// What fontmap_lookup found.
enum FontMapResult : int16_t {
  FONTMAP_NO_MAPPING = 0,     // the source name and size are copied
  FONTMAP_NOT_INSTALLED = 1,  // a mapping whose target is not on this system
  FONTMAP_BY_DEFAULT = 2,     // a "_Default_" mapping
  FONTMAP_MAPPED = 3,         // a mapping of this font
};

// Token kinds of the font-map file (core/world/cm.h's CmToken are among them).
enum FontTokenKind : int16_t {
  FONTTOK_READ_ERROR = 1,
  FONTTOK_NOTHING = 2,  // nothing read yet
  FONTTOK_COMMENT = 4,  // internal
  FONTTOK_MARKER = 5,   // internal
  FONTTOK_MAC = 6,
  FONTTOK_WIN = 7,
  FONTTOK_MAP = 8,
  FONTTOK_ALL = 9,
  FONTTOK_NONE = 10,
  FONTTOK_DEFAULT = 11,
  FONTTOK_END_OF_LINE = 12,
  FONTTOK_QUOTE = 13,
  FONTTOK_COLON = 14,
  FONTTOK_ARROW = 15,
  FONTTOK_WORD = 16,
  FONTTOK_NUMBER = 17,
  FONTTOK_END_OF_FILE = 18,
};

// The reader of the font-map file, one token at a time; the character-map
// sections read their pairs through it.
class FontTokenizer final : public CmMapParser {
 public:
  int16_t next() override;
  int32_t number() const override { return value; }
  void unget() override;

  FileHandle file = 0;
  char text[128] = {};  // the last word or quoted name
  int32_t value = 0;    // the last number
  uint8_t buffer[1024] = {};
  int32_t end = 0, position = 0;
  int32_t line = 1;
  uint16_t flags = 0;  // FONTTOK_READY, FONTTOK_AT_END
  int16_t error = 0;   // after a read error: the file layer's, else ERR_GENERAL
  char keywords[15][16] = {};
  int16_t last = FONTTOK_NOTHING;
  bool again = false;  // unget: the last token is read again
};
inline constexpr uint16_t FONTTOK_READY = 0x01;
inline constexpr uint16_t FONTTOK_AT_END = 0x02;

// Start-up (0, or ERR_NO_MEMORY without the object or its tables) and
// shut-down.
int16_t fontmap_init();
void fontmap_term();
// A piece opens: tables that came from the previous piece are rebuilt, the
// mapping is marked not loaded, the character maps are reset.
void fontmap_reset();
// Once per current piece: the stored map of that file (and its character
// maps), then "FONTMAP.TXT" of the current piece's folder. 0, ERR_NO_MEMORY,
// or the file layer's error of opening or reading the file (ERR_GENERAL
// when the layer gives none).
int16_t fontmap_load_for_file(int16_t file);
// 1 while the object and its tables are there.
int16_t fontmap_exists();
// Maps a font from `source_platform` to `target_platform`; `out_name` gets
// at most out_name_size - 1 characters. A FontMapResult; *map_chars 1 when
// the font's characters are translated.
int16_t fontmap_lookup(char* out_name, int32_t out_name_size, int16_t* out_size, int16_t* map_chars,
                       int16_t target_platform, const char* source_name, int16_t source_size,
                       int16_t source_platform);
// FONTMAP_MAC for FONTTOK_MAC, FONTMAP_WINDOWS for FONTTOK_WIN, else 0.
int16_t fontmap_platform_of(int16_t token);
// The byte-order conversion of one stored item: 0, an item too short for
// its values converting the whole values it holds (loading then refuses it).
int16_t fontmap_swap_item(uint16_t tag, uint8_t* item, int32_t size, int16_t to_native);
// Registers the item converter of the stored map (records of kind 40).
void fontmap_register_swap();
// Parses a font-map file already open in the tokenizer into the tables
// (merge rules of "FONTMAP.TXT"); 0, the error of a read that failed (the
// tokenizer's), or ERR_GENERAL for a tokenizer not open or no object.
int16_t fontmap_parse(FontTokenizer* tokenizer);

// The tokenizer over an open file: 0, or ERR_NO_MEMORY.
int16_t fonttok_open(FontTokenizer* tokenizer, FileHandle file);
void fonttok_close(FontTokenizer* tokenizer);
int16_t fonttok_next(FontTokenizer* tokenizer);
// The first token of the next non-empty line.
int16_t fonttok_next_line(FontTokenizer* tokenizer);
// FONTTOK_END_OF_LINE after skipping the rest of the line (the end of the
// file, or a read error, when the file ends first).
int16_t fonttok_skip_line(FontTokenizer* tokenizer);
// FONTTOK_WORD with the name between the quotes (127 characters at most,
// cut there), ended by the same quote or the line end.
int16_t fonttok_read_quoted(FontTokenizer* tokenizer, char quote);
