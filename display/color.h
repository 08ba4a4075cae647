// Colour and palettes: the presentation palette, the piece's background
// colour, the palette messages of the main window.
#pragma once
#include <cstdint>

#include "win/gdi/gdi.h"

int16_t color_init();  // nonzero when done
void color_term();
void color_app_deactivated();
void color_query_new_palette();
void color_palette_changed(win::HWND window);
void color_forget_default_palette();
// Selects and realises the presentation palette in the context.
void color_select_palette(win::HDC dc);
// The presentation's background colour (RGB).
uint32_t color_background();
