#include "display/sym.h"

#include "core/mem/stub.h"

win::HBITMAP sym_load_bitmap(win::HDC, int16_t) {
  stub_note("sym_load_bitmap");
  return {};
}

void sym_size(win::HDC, int16_t, int16_t*, int16_t*) { stub_note("sym_size"); }

void sym_draw(win::HDC, int16_t, int16_t, int16_t, int16_t) { stub_note("sym_draw"); }

void sym_stretch(win::HDC, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                 int16_t, int16_t) {
  stub_note("sym_stretch");
}

void sym_draw_masked(win::HDC, int16_t, int16_t, int16_t, int16_t) { stub_note("sym_draw_masked"); }

void sym_stretch_masked(win::HDC, int16_t, const win::RECT*, const win::RECT*, int16_t) {
  stub_note("sym_stretch_masked");
}

int16_t sym_hotspot_x(int16_t) {
  stub_note("sym_hotspot_x");
  return {};
}

int16_t sym_hotspot_y(int16_t) {
  stub_note("sym_hotspot_y");
  return {};
}

void sym_draw_glyph(win::HDC, int16_t, int16_t, int16_t) { stub_note("sym_draw_glyph"); }

void sym_draw_glyph_colored(win::HDC, int16_t, win::COLORREF, int16_t, int16_t) {
  stub_note("sym_draw_glyph_colored");
}
