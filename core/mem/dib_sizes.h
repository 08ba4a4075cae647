// Sizes of the parts of a packed DIB (a 40-byte bitmap header, its colour
// table, its pixel bits), read from the header's little-endian fields. The
// record store finds what follows a header with them; the display checks
// that a DIB fits its bytes. Each function reads 40 bytes at `header`.
#pragma once
#include <cstdint>

// The header's compression field.
constexpr uint32_t DIB_BI_RGB = 0, DIB_BI_RLE8 = 1, DIB_BI_RLE4 = 2, DIB_BI_BITFIELDS = 3;
// The three colour masks that stand in place of a BI_BITFIELDS colour table.
constexpr int32_t DIB_BITFIELDS_BYTES = 12;

// 0 for more than 8 bits a pixel; for 5-8 bits `used` when it is 1-256, else
// 256; for 2-4 bits `used` when it is 1-16, else 16; for fewer than 2 bits, 2.
int32_t dib_sizes_colours(uint16_t bits, uint32_t used);
// The colour table's bytes: DIB_BITFIELDS_BYTES for BI_BITFIELDS, else 4 x
// the colour count.
int32_t dib_sizes_table(const uint8_t* header);
// The header's image size when it is not 0; else the row size ((width x bits
// + 31) / 8, cut to a multiple of 4) times |height| of the height's low 16
// bits (below 0 the picture is stored top down), half as much again for a
// compressed DIB; 0 for a width below 0 (no rows). Below 2^60.
int64_t dib_sizes_image(const uint8_t* header);
