#include "display/color.h"

#include "core/mem/stub.h"

// Waits for colour and palettes.
int16_t color_init() {
  stub_note("color_init");
  return 1;
}

// Waits for colour and palettes.
void color_term() { stub_note("color_term"); }

// Waits for colour and palettes.
void color_app_deactivated() { stub_note("color_app_deactivated"); }

// Waits for colour and palettes.
void color_query_new_palette() { stub_note("color_query_new_palette"); }

// Waits for colour and palettes.
void color_palette_changed(win::HWND) { stub_note("color_palette_changed"); }

// Waits for the palettes.
void color_forget_default_palette() { stub_note("color_forget_default_palette"); }

// Waits for colour and palettes: until then no palette is selected.
void color_select_palette(win::HDC) { stub_note("color_select_palette"); }

// Waits for colour and palettes: until then the background is white.
uint32_t color_background() {
  stub_note("color_background");
  return 0xFFFFFF;
}
