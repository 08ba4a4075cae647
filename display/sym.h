// Built-in glyphs: the small pictures the player draws itself (scroll-bar
// arrows and thumbs, bitmap buttons, the engine's clock and mark symbols)
// are bitmap resources of the program in up to three colour depths with an
// optional mask. For a picture number p: p is the monochrome variant,
// p + 1000 the 16-colour one, p + 2000 the 256-colour one, p + 3000 the
// mask (black where the picture is opaque). A glyph g is picture g + 500
// placed by its hot spot from the glyph table.
//
// Every bitmap and memory context a drawing or size call loads or makes is
// deleted before it returns.
#pragma once
#include <cstdint>

#include "win/gdi/gdi.h"

// Raster-operation selectors of the drawing calls.
enum SymRop : int16_t {
  SYM_ROP_AND = 0,    // SRCAND
  SYM_ROP_MERGE = 1,  // MERGEPAINT
  SYM_ROP_XNOR = 2,   // destination XNOR source (0x990066)
  SYM_ROP_COPY = 3,   // SRCCOPY (any other value too)
};

// The variant for the context's depth: p + 2000 above 7 bits, p + 1000
// above 3, else (or when those are missing) p; 0 when none exists. The
// bitmap is the caller's: it deletes it (DeleteObject).
win::HBITMAP sym_load_bitmap(win::HDC hdc, int16_t picture);
// The same for a depth (planes x bits per pixel) given, without a context:
// for callers and tests that choose the depth themselves. The bitmap is
// the caller's too.
win::HBITMAP sym_load_bitmap_for_depth(int16_t depth, int16_t picture);
// The loaded variant's size, (0, 0) when there is none.
void sym_size(win::HDC hdc, int16_t picture, int16_t* width, int16_t* height);
void sym_draw(win::HDC hdc, int16_t picture, int16_t x, int16_t y, int16_t rop);
void sym_stretch(win::HDC hdc, int16_t picture, int16_t x, int16_t y, int16_t width, int16_t height,
                 int16_t src_x, int16_t src_y, int16_t src_width, int16_t src_height, int16_t rop);
// Transparent through the mask when it exists, else one copy with `rop`.
void sym_draw_masked(win::HDC hdc, int16_t picture, int16_t x, int16_t y, int16_t rop);
void sym_stretch_masked(win::HDC hdc, int16_t picture, const win::RECT* target,
                        const win::RECT* source, int16_t rop);
int16_t sym_hotspot_x(int16_t glyph);
int16_t sym_hotspot_y(int16_t glyph);
// Picture glyph + 500 drawn transparently with its hot spot at (x, y).
void sym_draw_glyph(win::HDC hdc, int16_t glyph, int16_t x, int16_t y);
// The same with the text colour `color` and a white background, which a
// monochrome picture takes.
void sym_draw_glyph_colored(win::HDC hdc, int16_t glyph, win::COLORREF color, int16_t x, int16_t y);
