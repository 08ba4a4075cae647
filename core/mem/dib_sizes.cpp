/*
 * Derives colour table and pixel sizes from raw header bytes, with the image arithmetic in 64 bits
 * so that a large width times bit count and rows cannot overflow.
 */
#include "core/mem/dib_sizes.h"

#include "core/mem/bytes.h"

namespace {

// Fields of the 40-byte header, by byte offset.
constexpr int kWidth = 4, kHeight = 8, kBitCount = 14, kCompression = 16, kSizeImage = 20,
              kClrUsed = 32;

}  // namespace

int32_t dib_sizes_colours(uint16_t bits, uint32_t used) {
  if (bits > 8) return 0;
  if (bits >= 5) return used >= 1 && used <= 256 ? static_cast<int32_t>(used) : 256;
  if (bits >= 2) return used >= 1 && used <= 16 ? static_cast<int32_t>(used) : 16;
  return 2;
}

int32_t dib_sizes_table(const uint8_t* header) {
  // The masks take the table's place, so bit count and colours used are not consulted.
  if (le32_get(header + kCompression) == DIB_BI_BITFIELDS) return DIB_BITFIELDS_BYTES;
  return 4 * dib_sizes_colours(le16_get(header + kBitCount), le32_get(header + kClrUsed));
}

int64_t dib_sizes_image(const uint8_t* header) {
  if (uint32_t stated = le32_get(header + kSizeImage)) return stated;
  int64_t width = static_cast<int32_t>(le32_get(header + kWidth));
  if (width < 0) return 0;  // no rows of a negative width
  // Width 5 at 24 bits: (120 + 31) / 8 = 18, cut to 16, which holds the 15 bytes of pixels.
  int64_t row = (width * le16_get(header + kBitCount) + 31) / 8 / 4 * 4;
  int64_t rows = static_cast<int16_t>(le32_get(header + kHeight) & 0xFFFF);
  int64_t bytes = row * (rows < 0 ? -rows : rows);
  uint32_t compression = le32_get(header + kCompression);
  if (compression != DIB_BI_RGB && compression != DIB_BI_BITFIELDS) bytes += bytes / 2;
  return bytes;
}
