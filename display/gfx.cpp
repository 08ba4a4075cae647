#include "display/gfx.h"

#include "core/mem/stub.h"

// Waits for the drawing primitives: until then nothing is drawn.
void gfx_rect(win::HDC, const GraphicStyle*, const win::RECT*, uint32_t) { stub_note("gfx_rect"); }

// Waits for the drawing primitives: until then nothing is drawn.
void gfx_placeholder_rect(win::HDC, const win::RECT*, uint8_t, uint32_t) {
  stub_note("gfx_placeholder_rect");
}

// Waits for the drawing primitives: until then nothing is drawn.
void gfx_hilite_rect(win::HDC, const win::RECT*) { stub_note("gfx_hilite_rect"); }
