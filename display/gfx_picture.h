// The picture drawable: an icon's picture made ready to be drawn into
// rectangles of any size, as the zoom effect does: drawn once into an
// off-screen bitmap, or kept loaded and drawn each time.
#pragma once
#include <cstdint>

#include "win/gdi/gdi.h"

enum class GfxOffscreen : int16_t { no = 0, yes = 1 };

// The fields in the order the engine keeps them; the drawable lives only
// in memory, its handles and picture pointer are this machine's.
struct GfxPictureDrawable {
  GfxOffscreen offscreen = GfxOffscreen::no;
  int16_t width = 0;
  int16_t height = 0;
  win::HDC memory_dc = 0;            // holding the off-screen bitmap
  win::HBITMAP bitmap_before = 0;    // what the memory context held before
  win::HPALETTE palette_before = 0;  // likewise
  uint32_t record = 0;               // the picture record kept loaded, 0 off-screen
  uint8_t* picture = nullptr;
  int16_t embed_mode = 0;  // the picture's drawing arguments
  int16_t target = 0;      // PigTarget
  uint32_t node = 0;
  win::RECT frame;  // the picture's frame moved to (0, 0)
};

// Loads the picture the icon displays and makes the drawable: the record's
// id, 0 when the icon has none, it does not load or (off-screen) drawing it
// fails. Off-screen the record is released at once, else the drawable
// keeps it loaded until gfx_picture_close.
uint32_t gfx_picture_open(uint32_t node, GfxPictureDrawable* drawable, GfxOffscreen offscreen);
// The whole picture into the rectangle: the off-screen bitmap stretched
// (COLORONCOLOR), or the picture drawn under a mapping of its frame onto
// the rectangle, the context's mapping put back afterwards.
void gfx_picture_draw(win::HDC dc, const win::RECT* rect, const GfxPictureDrawable* drawable);
// Deletes the off-screen context and bitmap, or releases the record.
void gfx_picture_close(GfxPictureDrawable* drawable);
