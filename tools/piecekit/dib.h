// Device-independent bitmaps as pieces store them: a packed DIB (the
// 40-byte BITMAPINFOHEADER, the colour table, the pixel bits, rows padded to
// 4 bytes, bottom row first unless the height is negative) and the records
// of kind 53 that hold one, optionally followed by a mask DIB (its own
// header, table and bits) inside the same record.
//
// Only the headers follow the record's byte order: colour tables, bit-field
// masks and pixel bits are bytes in the DIB's own little-endian layout in
// either order, as the store converts only the headers.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/piecekit/piecekit.h"

namespace pk {

namespace kind {
inline constexpr int16_t dib = 53;
}  // namespace kind

inline constexpr int kDibHeaderSize = 40;

enum class DibCompression : uint32_t { none = 0, rle8 = 1, rle4 = 2, bitfields = 3 };

struct Dib {
  uint16_t bits = 8;              // 1, 4, 8, 16, 24 or 32 (others are written as given)
  int32_t width = 0, height = 0;  // a height below 0: rows stored top down
  // rle8 and rle4 encode the pixels in runs (8 and 4 bits); bitfields puts
  // the three masks of `colours` in place of a colour table.
  DibCompression compression = DibCompression::none;
  std::vector<uint32_t> colours;  // 0x00RRGGBB each, or the three masks
  // |height| rows of `width` pixels, the top row first: colour-table
  // indices; for 16 bits the stored word (5-5-5, red in bits 10-14); for 24
  // and 32 bits 0x00RRGGBB (32 bits: the high byte is stored as well).
  std::vector<uint32_t> pixels;
  // Header fields as written; nothing: what the DIB holds (the table's
  // entries for up to 8 bits, else 0; the bytes of the bits).
  std::optional<uint32_t> colours_used;
  std::optional<uint32_t> image_size;
  // The height the header claims, in place of `height` (whose rows the bits
  // hold): more rows than there are makes an inflated DIB.
  std::optional<int32_t> header_height;
  uint16_t planes = 1;
};

// A picture of the size in the kit's pattern: for up to 8 bits a table of
// min(2^bits, 16) colours beginning black, white, red, green, blue and the
// pixel (x + 2y) mod that count; for 16, 24 and 32 bits the first 16 of
// those colours by the same rule. rle8/rle4 are taken for 8 and 4 bits.
Dib dib_pattern(uint16_t bits, int32_t width, int32_t height,
                DibCompression compression = DibCompression::none);

// The bits' rows: ((width x bits + 31) / 32) x 4 bytes.
uint32_t dib_row_bytes(const Dib& dib);

// One packed DIB in the order's header layout.
Bytes dib_bytes(const Dib& dib, Order order = Order::little);

// A record of kind 53 and where its parts landed.
struct DibRecord {
  Bytes bytes;
  size_t bits_at = 0;       // the picture's bits
  size_t mask_at = 0;       // the mask's header; 0 without a mask
  size_t mask_bits_at = 0;  // the mask's bits
};
// The picture, then the mask when given; the last `cut` bytes left off (a
// truncated record).
DibRecord dib_record(const Dib& picture, const Dib* mask, Order order, size_t cut = 0);

}  // namespace pk
