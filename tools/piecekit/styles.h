// Text styles and fonts as a piece stores them: stored font descriptors,
// the font-name and font-record blocks, whole text-style tables (records of
// kind 25, named by world-header word 50), the font map's items of the
// record that world-header word 74 names (then of kind 40, beside the
// character maps' items 200 and 201) and font-map text files. Each is laid
// out field by field in either byte order; the fields a reader checks
// (counts, sizes, offsets, strides, order) can be given wrong to damage it.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/piecekit/piecekit.h"

namespace pk {

namespace kind {
inline constexpr int16_t font_map = 40;  // the offset-74 record with font-map items
}  // namespace kind

// --- Stored font descriptors --------------------------------------------------------------

// Flags of a descriptor: whose metrics it stores.
inline constexpr uint16_t kFontMacMetrics = 0x10, kFontWinMetrics = 0x20;
// Face bits of descriptors and styles.
inline constexpr uint16_t kFaceBold = 0x01, kFaceItalic = 0x02, kFaceUnderline = 0x04;

// The fields of a stored descriptor, in their order.
struct StoredFont {
  uint16_t version = 3;  // 1..3; another makes a descriptor the player refuses
  uint16_t face = 0;
  uint16_t flags = kFontWinMetrics;
  int16_t mac_size = 0;  // Macintosh point size
  std::array<uint8_t, 4> mac_info{};
  std::array<int16_t, 6> mac_metrics{};  // [2] ascent, [3] descent, [4] leading
  int16_t height = 0;                    // 0: the size comes through the font map
  uint8_t valid = 0, true_type = 0, scalable = 0;
  int16_t tm_height = 0, ascent = 0, descent = 0, internal_leading = 0, leading = 0, max_width = 0;
  uint8_t pitch_family = 0, char_set = 0;
  int16_t overhang = 0, outline_size = 0;
  std::array<int16_t, 3> outline_mac{};  // the outline's Macintosh ascent, descent, line gap
  int16_t point_size = 0;                // version 3 only
};
// 60 bytes for versions 1 and 2 (version 1's Windows part starts at 24, not
// 26, and 2 zero bytes end it), 62 for version 3 and any other, as the
// player sizes them (another version's last word, version 3's point size,
// is 0).
size_t stored_font_size(uint16_t version);
Bytes stored_font(Order order, const StoredFont& font);
// A font authored on the Macintosh: Macintosh metrics of that size (ascent
// points - points / 4, descent points / 4, leading 1), height 0.
StoredFont mac_font(int16_t points, uint16_t version = 3);
// A font measured on Windows at that size: height -(pixels at 96 an inch),
// tm_height the pixels, no internal leading (so versions 1 and 2 give the
// point size back), ascent 4/5 of the pixels, valid.
StoredFont win_font(int16_t points, uint16_t version = 3);

// --- Font-name and font-record blocks -----------------------------------------------------

// Old form: {count, entry size}, 64-byte entries {Macintosh name 32,
// Windows name 32}. New form: a 128-byte header {0xFFFF, version, count,
// entry size}, 128-byte entries {Macintosh name 32, Windows name 32, flags}.
enum class NameForm { old_form, new_form };
inline constexpr uint16_t kOldNameEntry = 64, kNewNameEntry = 128, kNewNameHeader = 128;

struct FontName {
  std::string mac{}, win{};  // empty: not given; 32 characters fill the field without a NUL
  uint16_t flags = 0;        // the new form's
};

struct FontNameBlock {
  NameForm form = NameForm::old_form;
  uint16_t version = 1;  // the new form's
  std::vector<FontName> names;
  // The header's entry size and the stride of the entries; 0: the form's
  // fixed entry. Larger ones pad each entry with zeros. One below what an
  // entry holds (64 bytes of the old form, 66 of the new: names and flags)
  // sets only the header word: the entries are still written whole.
  uint16_t entry_size = 0;
  // Damage: header words other than what the block holds.
  std::optional<uint16_t> count{}, header_entry_size{};
};
Bytes font_name_block(Order order, const FontNameBlock& block);

// {count, entry size}, entries {a word (0), a stored descriptor}.
struct FontRecordBlock {
  std::vector<StoredFont> fonts;
  // The header's entry size and the stride; 0: 2 + the largest stored
  // descriptor (64 for none). Larger ones pad each entry with zeros; one
  // below 2 + an entry's descriptor sets only the header word: that entry
  // is still written whole.
  uint16_t entry_size = 0;
  std::optional<uint16_t> count, header_entry_size;  // damage
};
Bytes font_record_block(Order order, const FontRecordBlock& block);

// --- Text-style tables --------------------------------------------------------------------

// Defined-attribute flags of a style.
inline constexpr uint32_t kStyleFontName = 0x100, kStyleFontSize = 0x200, kStyleAlignment = 0x800,
                          kStyleNumberFormat = 0x1000, kStyleColour = 0x4000,
                          kStyleLeftMargin = 0x100000, kStyleRightMargin = 0x200000,
                          kStyleIndent = 0x400000, kStyleTabs = 0x800000,
                          kStyleOwnCursor = 0x01000000, kStyleHot = 0x02000000,
                          kStyleHighlightPressed = 0x04000000, kStyleLink = 0x10000000;
inline constexpr uint16_t kStyleInUse = 0x01;
inline constexpr uint16_t kStyleTableKind = 19;  // word 0 of a table
inline constexpr size_t kStyleTableHeader = 24, kStoredStyle = 82;

// One entry: its number, the 82-byte stored style, its tab stops.
struct StoredStyle {
  uint16_t number = 0;
  uint32_t flags = 0, colour = 0, number_format = 0;
  uint16_t state = kStyleInUse, owner = 0;
  uint8_t hot_kind = 0;
  uint16_t face = 0;
  int16_t alignment = 0, indent = 0, left_margin = 0, right_margin = 0;
  int16_t cursor_id = 0, link_target = 0;
  int16_t font_name = 0, font_record = 0;  // 1-based indexes into the table's blocks
  std::vector<int16_t> tabs{};             // negative: a decimal tab
  std::optional<uint16_t> tab_count{};     // damage: a stored count other than tabs' size
};

struct StyleTable {
  std::vector<StoredStyle> styles;  // written in this order
  uint16_t table_word = 0, plain = 1;
  FontRecordBlock records;  // the font-name block follows it
  FontNameBlock names;
  // Damage: header fields other than what the table holds, and a record cut
  // to `size` bytes.
  uint16_t kind_word = kStyleTableKind;
  std::optional<uint16_t> count;
  std::optional<uint32_t> records_at, names_size, records_size;
  std::optional<size_t> size;
};
Bytes style_table(Order order, const StyleTable& table);
// Where the parts of a written table start.
struct StyleTableLayout {
  std::vector<size_t> style_at;  // each entry's number word
  size_t records_at = 0, names_at = 0;
};
StyleTableLayout style_table_layout(const StyleTable& table);
// The kit's own table: style 1, plain (left-aligned black text), and
// style 2, bold; no fonts.
StyleTable kit_styles();
// A table whose plain style 1 is Arial (Helvetica on the Macintosh) of
// `points`.
StyleTable kit_arial_styles(int16_t points);

// --- The stored font map ------------------------------------------------------------------

inline constexpr uint16_t kFontMapCounts = 1, kFontMapPool = 2, kFontMapIndex = 3,
                          kFontMapMacToWin = 100, kFontMapWinToMac = 101;
inline constexpr int32_t kFontMapDefault = -2;  // the name id of "_Default_"
// Entry flags.
inline constexpr uint8_t kFontMapNoCharMap = 0x02, kFontMapLookedFor = 0x04, kFontMapExists = 0x08,
                         kFontMapChosen = 0x10;

// One mapping by names.
struct FontMapping {
  std::string source{};  // empty: "_Default_"
  std::string target{};
  int16_t source_size = 0, target_size = 0;
  uint8_t flags = 0;
};

// A map as stored: name ids are offsets in the pool.
struct StoredFontMap {
  struct Entry {
    int32_t source = 0, target = 0;
    int16_t source_size = 0, target_size = 0;
    uint8_t flags = 0;
  };
  Bytes pool;  // a text pool: {0, used}, then the names (written in the file's order)
  std::vector<int32_t> index;
  std::vector<Entry> entries[2];  // Macintosh -> Windows, Windows -> Macintosh
  // Damage: item 1's four longs other than {0, names, entries, entries},
  // and item 1 of another size than 16.
  std::optional<std::array<uint32_t, 4>> counts;
  std::optional<size_t> counts_size;
};
// The pool holds each name once, in the order first met; the index is
// sorted byte-wise by name and each array by source id (stable: entries of
// one source keep the given order) unless `sorted` is false.
StoredFontMap stored_font_map(const std::vector<FontMapping>& mac_to_win,
                              const std::vector<FontMapping>& win_to_mac, bool sorted = true);
// The pool offset of a name, or -1.
int32_t font_map_name_id(const StoredFontMap& map, const std::string& name);
// Items 1, 2, 3, 100 and 101 in the file's order; an item with no bytes is left out.
std::vector<std::pair<uint16_t, Bytes>> font_map_items(Order order, const StoredFontMap& map);

// --- Font-map text files -----------------------------------------------------------------

enum class LineEnd { cr, lf, crlf };
// The lines, each ended by `end`.
std::string font_map_text(const std::vector<std::string>& lines, LineEnd end);

}  // namespace pk
