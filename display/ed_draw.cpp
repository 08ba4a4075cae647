// Drawing editor texts, the caret and the clipboard.
#include "display/ed.h"
#include "display/ed_private.h"

void ed_draw(TextEdit*, win::HDC, const win::RECT*) {}
void ed_draw_underline(win::HDC, int16_t, uint32_t, int16_t, int16_t, int16_t, int16_t) {}
void ed_invert_range(TextEdit*, win::HDC, int16_t, int16_t) {}
void ed_place_caret(TextEdit*) {}
void ed_destroy_caret(TextEdit*) {}
void ed_copy(TextEdit*) {}
void ed_paste(TextEdit*) {}
int16_t ed_draw_segment(TextEdit*, int16_t, int16_t, const char*, int16_t, int16_t) { return {}; }
void ed_fill(TextEdit*, const win::RECT*, uint32_t) {}
void ed_set_text_color(win::HDC, uint32_t) {}
