// Drawing primitives and graphic styles.
#pragma once
#include <cstdint>

#include "win/gdi/gdi.h"

// The shapes' drawing style.
struct GraphicStyle;
// The framed rectangle in a style; `colour` serves the caller-colour ink.
void gfx_rect(win::HDC dc, const GraphicStyle* style, const win::RECT* rect, uint32_t colour);
// The framed rectangle in the style of a display object's placeholder
// (the ink mode given), and in the highlight's (exclusive or).
void gfx_placeholder_rect(win::HDC dc, const win::RECT* rect, uint8_t ink_mode, uint32_t colour);
void gfx_hilite_rect(win::HDC dc, const win::RECT* rect);
