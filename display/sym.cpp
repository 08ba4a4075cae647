/*
 * Draws numbered bitmap resources onto a device context, plain, stretched or through a mask. Each
 * drawing call takes the same path: it reads the context's colour depth, loads the best variant
 * that exists, selects it into a temporary memory context and blits from there. The glyph calls
 * sit on top of this, turning a glyph number into a picture number and shifting the position by a
 * hot spot read from a resource table. Nothing is cached between calls, so every draw loads its
 * bitmaps afresh.
 */
#include "display/sym.h"

#include <utility>

#include "display/gdi_owners.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"

namespace {

constexpr int kColour16 = 1000;
constexpr int kColour256 = 2000;
constexpr int kMask = 3000;
constexpr int kGlyphPicture = 500;
// The glyph table: one word per glyph number, the hot spot's x in bits 0-4
// and y in bits 5-9.
constexpr win::WORD kGlyphTable = 500;
constexpr win::DWORD kXnor = 0x00990066;

using gdi_owners::GdiObject;
using gdi_owners::MemoryDc;

// A resource number must fit in a WORD, so anything outside 1 to 0xFFFF answers 0 here instead of
// being cut down by the cast to some other picture's number.
win::HBITMAP load(int picture) {
  if (picture < 1 || picture > 0xFFFF) return 0;
  return win::LoadBitmap(win::kProgramInstance,
                         win::MAKEINTRESOURCE(static_cast<win::WORD>(picture)));
}

win::DWORD rop_of(int16_t selector) {
  switch (selector) {
    case SYM_ROP_AND:
      return win::SRCAND;
    case SYM_ROP_MERGE:
      return win::MERGEPAINT;
    case SYM_ROP_XNOR:
      return kXnor;
    default:
      return win::SRCCOPY;
  }
}

// Colour bits may be spread over planes or packed in one, so the product is what counts: 4 planes
// of 1 bit and 1 plane of 4 bits both give 4.
int depth_of(win::HDC hdc) {
  return win::GetDeviceCaps(hdc, win::PLANES) * win::GetDeviceCaps(hdc, win::BITSPIXEL);
}

std::pair<int, int> size_of(win::HBITMAP bitmap) {
  win::BITMAP info;
  if (!bitmap || !win::GetObject(bitmap, sizeof info, &info)) return {0, 0};
  return {info.bmWidth, info.bmHeight};
}

void blit(win::HDC hdc, win::HBITMAP bitmap, int x, int y, win::DWORD rop) {
  auto [w, h] = size_of(bitmap);
  MemoryDc src(hdc);
  if (src.select_bitmap(bitmap)) win::BitBlt(hdc, x, y, w, h, src.get(), 0, 0, rop);
}

// A place and extents, as the drawing calls take them.
struct Area {
  int x, y, width, height;
};

Area area_of(const win::RECT& r) {
  return {.x = r.left, .y = r.top, .width = r.right - r.left, .height = r.bottom - r.top};
}

void stretch(win::HDC hdc, win::HBITMAP bitmap, const Area& to, const Area& from, win::DWORD rop) {
  MemoryDc src(hdc);
  if (src.select_bitmap(bitmap))
    win::StretchBlt(hdc, to.x, to.y, to.width, to.height, src.get(), from.x, from.y, from.width,
                    from.height, rop);
}

// The glyph table's word for a glyph, 0 when the table has none.
uint16_t glyph_word(int16_t glyph) {
  if (glyph < 0) return 0;
  const win::HINSTANCE program = win::kProgramInstance;
  win::HRSRC found = win::FindResource(program, win::MAKEINTRESOURCE(kGlyphTable),
                                       win::MAKEINTRESOURCE(win::RT_RCDATA));
  if (!found) return 0;
  const win::DWORD size = win::SizeofResource(program, found);
  win::HGLOBAL loaded = win::LoadResource(program, found);
  if (!loaded) return 0;
  uint16_t word = 0;
  const auto* p = static_cast<const uint8_t*>(win::LockResource(loaded));
  // Entries are two bytes, low byte first. Glyph 3 reads bytes 6 and 7, so the resource must hold
  // at least 8 bytes; a shorter one leaves the word 0.
  const size_t at = 2 * static_cast<size_t>(glyph);
  if (p && at + 2 <= size) word = static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
  win::UnlockResource(loaded);
  win::FreeResource(loaded);
  return word;
}

}  // namespace

// Each step runs only if the one before found nothing. At depth 8, picture 12 is tried as 2012,
// 1012, then 12; at depth 4 as 1012, then 12.
win::HBITMAP sym_load_bitmap_for_depth(int16_t depth, int16_t picture) {
  win::HBITMAP bitmap = 0;
  if (depth > 7) bitmap = load(picture + kColour256);
  if (!bitmap && depth > 3) bitmap = load(picture + kColour16);
  if (!bitmap) bitmap = load(picture);
  return bitmap;
}

win::HBITMAP sym_load_bitmap(win::HDC hdc, int16_t picture) {
  return sym_load_bitmap_for_depth(static_cast<int16_t>(depth_of(hdc)), picture);
}

void sym_size(win::HDC hdc, int16_t picture, int16_t* width, int16_t* height) {
  GdiObject bitmap(sym_load_bitmap(hdc, picture));
  auto [w, h] = size_of(bitmap.get());
  if (width) *width = static_cast<int16_t>(w);
  if (height) *height = static_cast<int16_t>(h);
}

void sym_draw(win::HDC hdc, int16_t picture, int16_t x, int16_t y, int16_t rop) {
  GdiObject bitmap(sym_load_bitmap(hdc, picture));
  if (bitmap) blit(hdc, bitmap.get(), x, y, rop_of(rop));
}

void sym_stretch(win::HDC hdc, int16_t picture, int16_t x, int16_t y, int16_t width, int16_t height,
                 int16_t src_x, int16_t src_y, int16_t src_width, int16_t src_height, int16_t rop) {
  GdiObject bitmap(sym_load_bitmap(hdc, picture));
  if (!bitmap) return;
  stretch(hdc, bitmap.get(), {.x = x, .y = y, .width = width, .height = height},
          {.x = src_x, .y = src_y, .width = src_width, .height = src_height}, rop_of(rop));
}

void sym_draw_masked(win::HDC hdc, int16_t picture, int16_t x, int16_t y, int16_t rop) {
  GdiObject bitmap(sym_load_bitmap(hdc, picture));
  if (!bitmap) return;
  GdiObject mask(load(picture + kMask));
  if (!mask) {
    blit(hdc, bitmap.get(), x, y, rop_of(rop));
    return;
  }
  // Picture XOR destination, cleared to the destination where the mask is
  // white, XOR picture again: the picture where the mask is black.
  blit(hdc, bitmap.get(), x, y, win::SRCINVERT);
  // A monochrome bitmap blitted to a colour context takes the text colour for its 0 bits and the
  // background colour for its 1 bits. Black and white keep the mask a true AND mask.
  const win::COLORREF background = win::SetBkColor(hdc, win::RGB(255, 255, 255));
  const win::COLORREF text = win::SetTextColor(hdc, win::RGB(0, 0, 0));
  blit(hdc, mask.get(), x, y, win::SRCAND);
  // The caller's colours must be back before the last blit: both XOR passes have to turn a
  // monochrome picture into the same colours, or they would not cancel where the mask is white.
  win::SetBkColor(hdc, background);
  win::SetTextColor(hdc, text);
  blit(hdc, bitmap.get(), x, y, win::SRCINVERT);
}

void sym_stretch_masked(win::HDC hdc, int16_t picture, const win::RECT* target,
                        const win::RECT* source, int16_t rop) {
  if (!target || !source) return;
  GdiObject bitmap(sym_load_bitmap(hdc, picture));
  if (!bitmap) return;
  GdiObject mask(load(picture + kMask));
  // The opaque part goes white first, so the picture's raster operation
  // meets white there and the destination elsewhere.
  const Area to = area_of(*target), from = area_of(*source);
  // MERGEPAINT ORs the inverted mask into the destination: black mask pixels give white, white
  // ones change nothing. With SYM_ROP_AND the next pass then leaves the picture itself on the
  // white part.
  if (mask) stretch(hdc, mask.get(), to, from, win::MERGEPAINT);
  stretch(hdc, bitmap.get(), to, from, rop_of(rop));
}

int16_t sym_hotspot_x(int16_t glyph) { return static_cast<int16_t>(glyph_word(glyph) & 0x1F); }

// Word 0x00A3 gives y = 5 here and x = 3 in sym_hotspot_x.
int16_t sym_hotspot_y(int16_t glyph) {
  return static_cast<int16_t>((glyph_word(glyph) >> 5) & 0x1F);
}

void sym_draw_glyph(win::HDC hdc, int16_t glyph, int16_t x, int16_t y) {
  // A glyph without a table entry gets word 0 and is drawn with its top left corner at (x, y).
  // With word 0x00A3, glyph 3 at (100, 50) puts picture 503 at (97, 45).
  const uint16_t word = glyph_word(glyph);
  sym_draw_masked(hdc, static_cast<int16_t>(glyph + kGlyphPicture),
                  static_cast<int16_t>(x - (word & 0x1F)),
                  static_cast<int16_t>(y - ((word >> 5) & 0x1F)), SYM_ROP_COPY);
}

void sym_draw_glyph_colored(win::HDC hdc, int16_t glyph, win::COLORREF color, int16_t x,
                            int16_t y) {
  const win::COLORREF text = win::SetTextColor(hdc, color);
  const win::COLORREF background = win::SetBkColor(hdc, win::RGB(255, 255, 255));
  sym_draw_glyph(hdc, glyph, x, y);
  win::SetTextColor(hdc, text);
  win::SetBkColor(hdc, background);
}
