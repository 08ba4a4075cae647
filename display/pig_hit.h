// Hit testing PIG pictures: whether a point, with the caller's small probe
// rectangle around it, hits what a picture draws. Shapes are tested
// geometrically (geom.h) with the pen as tolerance; bitmaps pixel by pixel
// in their mask, in the hit mask a bitmap reference keeps, or in the image
// itself, as the picture's transfer mode says. Pies, arcs and media objects
// are never hit.
//
// Every DIB is read within the bytes of its record: run-length forms are
// decoded only as far as their bytes go, and a bitmap whose test cannot
// answer (no mask, a picture it cannot read, a record that does not load)
// counts as hit.
#pragma once
#include <cstdint>

#include "win/user/user.h"

// pig_hit_test's answer for a hit; the others are pig_format.h's.
inline constexpr int16_t PIG_HIT = 13;

// Whether text blocks are tested.
enum class PigHitText : int16_t { test = 0, skip = 1 };

// PIG_HIT, 0 when not hit, PIG_ERR_UNREADABLE for a picture that does not
// open, PIG_ERR_NO_MEMORY when a colour table finds no memory,
// PIG_ERR_PAST_END for a record that passes the picture's end. The point
// and probe are in picture coordinates.
int16_t pig_hit_test(uint32_t owner, uint8_t* picture, win::POINT point, const win::RECT* probe,
                     PigHitText text);

// The hit table: pig_init builds it (an internal error without memory) and
// pig_term frees it; pig_hit_test builds it when it is missing.
void pig_hit_init();
void pig_hit_term();

// --- The pixel test ------------------------------------------------------------------

// A picture's pixels: its 40-byte header, the colour entries it indexes
// (RGBQUADs; an index past them is a colour that is not white) and its bits.
struct PigPixels {
  const uint8_t* header = nullptr;
  const uint8_t* entries = nullptr;
  int32_t entry_count = 0;
  const uint8_t* bits = nullptr;
  int64_t bits_bytes = 0;
};

enum class PigPixelAnswer : int16_t { miss = 0, hit = 1, unknown = 2 };

// Whether a pixel inside the probe (pixel coordinates, y from the top) is
// not white. Compression 0 (1 to 32 bits), 1 and 2 (RLE8, RLE4), 3 and 4
// (one-bit pixels run-length encoded in units of 4 and of 8 pixels); any
// other, or bits that end before the picture does, cannot answer.
PigPixelAnswer pig_hit_pixels(const PigPixels& pixels, const win::RECT& probe);
