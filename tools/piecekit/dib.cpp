// Packed DIBs and records of kind 53, written from the DIB layout.
#include "tools/piecekit/dib.h"

#include <algorithm>
#include <cstdlib>

namespace pk {

namespace {

// The order matters beyond looks: dib_pattern takes its colour table from the front of this list,
// so a 1-bit picture gets just the first two entries, black and white.
constexpr uint32_t kPatternColours[16] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF,
    0x808080, 0xC0C0C0, 0x800000, 0x008000, 0x000080, 0x808000, 0x008080, 0x800080};

// The sign of the height tells the row order and not the size, so -3 and 3 both mean three rows.
uint32_t rows_of(const Dib& d) { return static_cast<uint32_t>(std::abs(d.height)); }
uint32_t columns_of(const Dib& d) { return static_cast<uint32_t>(std::max(d.width, 0)); }

// A pixel list shorter than the picture reads as 0 past its end. Callers keep x below the width,
// since a larger x would land in the next row.
uint32_t pixel(const Dib& d, uint32_t x, uint32_t y) {
  size_t i = static_cast<size_t>(y) * columns_of(d) + x;
  return i < d.pixels.size() ? d.pixels[i] : 0;
}

// The picture row stored at position `stored` (0 the first in the bits).
uint32_t picture_row(const Dib& d, uint32_t stored) {
  // With height 3 the first stored row is picture row 2, the bottom one; with height -3 it is row
  // 0.
  return d.height < 0 ? stored : rows_of(d) - 1 - stored;
}

Bytes plain_bits(const Dib& d) {
  uint32_t row = dib_row_bytes(d), rows = rows_of(d);
  // The zero fill matters twice: the cases for 1 and 4 bits OR into these bytes, and the padding
  // at the end of a row is not written again.
  Bytes out(static_cast<size_t>(row) * rows, 0);
  for (uint32_t s = 0; s < rows; ++s) {
    uint8_t* r = out.data() + static_cast<size_t>(s) * row;
    uint32_t y = picture_row(d, s);
    for (uint32_t x = 0; x < columns_of(d); ++x) {
      uint32_t v = pixel(d, x, y);
      switch (d.bits) {
        case 1:
          // The leftmost pixel takes the highest bit: x = 9 goes to byte 1, bit 6.
          r[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
          break;
        case 4:
          // Even x takes the high half of the byte, odd x the low half.
          r[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
          break;
        case 8:
          r[x] = static_cast<uint8_t>(v);
          break;
        case 16:
          r[2 * x] = static_cast<uint8_t>(v);
          r[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        case 24:
          r[3 * x] = static_cast<uint8_t>(v);
          r[3 * x + 1] = static_cast<uint8_t>(v >> 8);
          r[3 * x + 2] = static_cast<uint8_t>(v >> 16);
          break;
        case 32:
          for (int k = 0; k < 4; ++k) r[4 * x + k] = static_cast<uint8_t>(v >> (8 * k));
          break;
        default:
          break;  // a depth no DIB has: its bits stay 0
      }
    }
  }
  return out;
}

// Encoded runs of equal pixels, up to 255 each, bottom row first; each row
// but the last ends with an end of line, the last with the end of the
// bitmap.
Bytes rle_bits(const Dib& d) {
  bool four = d.compression == DibCompression::rle4;
  // For rle4 the mask keeps an index within four bits, so the doubled value pushed below still
  // fits one byte.
  uint8_t mask = four ? 0x0F : 0xFF;
  uint32_t rows = rows_of(d), width = columns_of(d);
  Bytes out;
  for (uint32_t s = 0; s < rows; ++s) {
    // Rows run bottom up whatever the sign of the height, unlike plain_bits, which asks
    // picture_row.
    uint32_t y = rows - 1 - s;
    for (uint32_t x = 0; x < width;) {
      uint8_t v = static_cast<uint8_t>(pixel(d, x, y) & mask);
      uint32_t n = 1;
      while (x + n < width && n < 255 && (pixel(d, x + n, y) & mask) == v) ++n;
      // A pair is count, then value. Seven pixels of colour 5 give 07 55 in rle4 and 07 05 in
      // rle8; 300 equal pixels take two pairs, of 255 and 45.
      out.push_back(static_cast<uint8_t>(n));
      out.push_back(four ? static_cast<uint8_t>(v << 4 | v) : v);
      x += n;
    }
    // A count of 0 is an escape: 0 0 ends a line and 0 1 ends the bitmap.
    out.push_back(0);
    out.push_back(s + 1 == rows ? 1 : 0);
  }
  // Without rows the loop writes nothing, yet the stream still needs its end mark.
  if (rows == 0) out = {0, 1};
  return out;
}

bool is_rle(const Dib& d) {
  return d.compression == DibCompression::rle8 || d.compression == DibCompression::rle4;
}

}  // namespace

// Rounds the bits up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// units, so 12 bytes with 3 of padding.
uint32_t dib_row_bytes(const Dib& dib) { return (columns_of(dib) * dib.bits + 31) / 32 * 4; }

Dib dib_pattern(uint16_t bits, int32_t width, int32_t height, DibCompression compression) {
  Dib d;
  d.bits = bits;
  d.width = width;
  d.height = height;
  d.compression = compression;
  uint32_t count = bits <= 8 ? std::min<uint32_t>(1u << bits, 16) : 16;
  if (bits <= 8) d.colours.assign(kPatternColours, kPatternColours + count);
  for (int32_t y = 0; y < std::abs(height); ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Each row starts two colours further on than the row above it; at 1 bit the count is 2, so
      // the rows come out alike as upright stripes.
      uint32_t i = static_cast<uint32_t>(x + 2 * y) % count;
      uint32_t rgb = kPatternColours[i];
      if (bits <= 8) {
        d.pixels.push_back(i);
      } else if (bits == 16) {
        // Keeps the top five bits of each channel: 0xC0C0C0 gives 24 three times, the word 0x6318.
        d.pixels.push_back(((rgb >> 19) & 31) << 10 | ((rgb >> 11) & 31) << 5 | ((rgb >> 3) & 31));
      } else {
        d.pixels.push_back(rgb);
      }
    }
  }
  return d;
}

Bytes dib_bytes(const Dib& dib, Order order) {
  // The bits come first because the header states their size.
  Bytes bits = is_rle(dib) ? rle_bits(dib) : plain_bits(dib);
  // Above 8 bits the entries in colours are masks or extras, so the header counts none of them
  // even though they are written.
  uint32_t used = dib.bits <= 8 ? static_cast<uint32_t>(dib.colours.size()) : 0;
  Fields f(order);
  f.l(kDibHeaderSize)
      .l(static_cast<uint32_t>(dib.width))
      .l(static_cast<uint32_t>(dib.header_height.value_or(dib.height)))
      .w(dib.planes)
      .w(dib.bits)
      .l(static_cast<uint32_t>(dib.compression))
      .l(dib.image_size.value_or(static_cast<uint32_t>(bits.size())))
      .l(2835)  // 72 dots an inch
      .l(2835)
      .l(dib.colours_used.value_or(used))
      .l(0);
  // Entries go out byte by byte, so the order given to Fields does not touch them: 0xFF0000
  // becomes 00 00 FF 00. A mask keeps its high byte, while a colour has 0 there.
  for (uint32_t c : dib.colours) {
    if (dib.compression == DibCompression::bitfields) {
      f.raw({static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
             static_cast<uint8_t>(c >> 24)});
    } else {
      f.raw({static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16),
             0});
    }
  }
  f.raw(bits);
  return f.bytes();
}

DibRecord dib_record(const Dib& picture, const Dib* mask, Order order, size_t cut) {
  DibRecord r;
  r.bytes = dib_bytes(picture, order);
  // Counts the entries really written, not colours_used, so a false header count does not move the
  // offset. Sixteen colours put the bits at 40 + 64 = 104.
  r.bits_at = kDibHeaderSize + 4 * picture.colours.size();
  if (mask) {
    // Must be read before the mask is appended, while the size is still the end of the picture.
    r.mask_at = r.bytes.size();
    r.mask_bits_at = r.mask_at + kDibHeaderSize + 4 * mask->colours.size();
    Bytes m = dib_bytes(*mask, order);
    r.bytes.insert(r.bytes.end(), m.begin(), m.end());
  }
  // A cut longer than the record leaves it empty. The offsets are not adjusted, so after a cut
  // they may lie past the end.
  r.bytes.resize(r.bytes.size() - std::min(cut, r.bytes.size()));
  return r;
}

}  // namespace pk
