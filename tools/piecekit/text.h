// Stored texts as a piece keeps them: the 76-byte header, then the blocks of
// style runs, lines, spans, a reserved block and the characters, back to
// back, with one zero byte after a record of odd length. Laid out field by
// field in either byte order; the sizes and the count a reader trusts can be
// given wrong to damage a record.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/pig.h"

namespace pk {

// The property item of an icon that holds its stored text.
inline constexpr uint16_t kStoredTextItem = 17;
// Header flag bits: the characters need no translation; lay out with the
// font records' stored metrics.
inline constexpr uint8_t kTextNoTranslation = 0x01, kTextStoredMetrics = 0x02;
// Platform bytes.
inline constexpr uint8_t kTextWindows = 1, kTextMacintosh = 2;
// Span kinds.
inline constexpr uint8_t kSpanStyle = 1, kSpanUncollected = 2, kSpanRaw = 3, kSpanEmbedded = 4,
                         kSpanEmbeddedToo = 5, kSpanMark = 6;
inline constexpr size_t kTextHeaderSize = 76;

struct TextRunRecord {
  int16_t start = 0, shift = 0, style = 0, flags = 0;
};
struct TextLineRecord {
  int16_t start = 0, top = 0, left = 0, baseline = 0;
};
// A kind-3 span's value is four raw bytes that no conversion turns: the kit
// writes them as the value's little-endian bytes in either order.
struct TextSpanRecord {
  int16_t start = 0, end = 0;
  uint32_t value = 0;
  uint8_t kind = kSpanStyle, spare = 0;
};

struct StoredText {
  uint32_t version = 10;  // 9 for the older header
  PigRect frame{}, view{};
  int16_t spacing = 0, mode = 0;
  uint32_t background = 0xFFFFFF;  // RGB
  int16_t border = 1;
  // The scroll record's fields: height adjustment, whether there is one,
  // position; and the scrolling flag.
  int16_t scroll_adjust = 0, has_scroll = 0, scroll_position = 0, scrolling = 0;
  uint8_t platform = kTextWindows;
  uint8_t flags = 0;
  std::vector<TextRunRecord> runs{};    // block 1, after its record-size word
  std::vector<TextLineRecord> lines{};  // block 2: line_count + 1 entries, or none
  std::vector<TextSpanRecord> spans{};  // block 3
  Bytes reserved{};                     // block 4, empty in every record the player writes
  std::string characters{};             // block 5

  // Damage: the header's block sizes and character count written in place of
  // the true ones (the blocks stay as they are), the runs' record size, bytes
  // after the line records (counted in the lines block's size), and bytes
  // appended after the record (before any pad byte).
  std::optional<uint32_t> runs_size{}, lines_size{}, spans_size{}, reserved_size{}, count{};
  uint16_t run_record_size = 8;
  Bytes lines_tail{};
  Bytes tail{};
};

// The record in the byte order.
Bytes stored_text(Order order, const StoredText& text);

// A plain text in one style: one run of `style` and no lines (the reader
// lays it out), frame and view the rectangle.
StoredText plain_text(const std::string& characters, PigRect rect = {0, 0, 200, 100},
                      int16_t style = 1);

// The record as an icon's property item (tag 17), in the icon's piece order.
void add_stored_text(Icon& icon, Order order, const StoredText& text);
// The record as a picture's text object over `bounds`, in the picture's order.
PigWriter& add_stored_text(PigWriter& pig, PigRect bounds, const StoredText& text);

// Embedded expressions: the compiled block of a kind-4 span's id lies in the
// property item of that tag of the icon owning the text.
inline constexpr uint16_t kFirstEmbedItem = 1600, kLastEmbedItem = 2998;
// Gives the icon an expression (compiled by compile_expressions) under the
// next free id from kFirstEmbedItem and lays a kind-4 span naming it over
// [start, end) of the text; the id, or 0 (nothing added) when the ids up to
// kLastEmbedItem are taken.
uint16_t add_embedded(Icon& icon, StoredText& text, int16_t start, int16_t end,
                      const std::string& source);

// Damaged records, one per fault a reader must survive, by name, made from
// a whole two-run text with lines and spans: the header cut short, a block
// size past the record, sizes whose 32-bit sum wraps, a count past the
// record or past what a text holds, a run block of another record size or
// not whole, an unknown version, a reserved block that is not empty, spans
// past the characters, runs and line tables out of order, a line block that
// is not whole entries and a line table of more entries than a text holds.
struct TextDamaged {
  std::string name;
  Bytes bytes;
};
std::vector<TextDamaged> damaged_texts(Order order);

}  // namespace pk
