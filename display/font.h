// Windows fonts and the interface-font cache. Everything that draws text
// ends here: a font descriptor (display/fontdesc.h) becomes a Windows font;
// a font is selected into a device context with baseline alignment and a
// transparent background; text is measured and drawn. The player's own
// interface (buttons, menus, tool windows, dialogs, the engine's own texts)
// uses up to 17 interface fonts described by the player's resources of type
// 258 (id = index), created once and cached; an index without a resource is
// the stock system font.
//
// Trace channel "font": `create "FACE" HEIGHT WEIGHT -> "FAMILY"` for every
// font made from a descriptor (FAMILY: the face that shows it here).
#pragma once
#include <cstdint>

#include "display/fontdesc.h"
#include "win/gdi/gdi.h"

// The number of cache slots (the resources are win::RT_INTERFACE_FONT's).
inline constexpr int16_t FONTSTK_SLOTS = 17;

// Whether the holder of a FontHandle deletes its font.
enum FontOwned : int16_t { FONT_NOT_OWNED = 0, FONT_OWNED = 1 };

// A font and its metrics. The record returned by selecting a font (the
// previous font, not owned, zero metrics) has the same shape, so selecting
// it back restores the DC and releasing it does nothing.
struct FontHandle {
  win::HFONT font;
  int16_t owned;  // FontOwned
  int16_t ascent;
  int16_t descent;
  int16_t max_width;
  int16_t leading;      // external leading
  int16_t line_height;  // ascent + descent + leading; interface fonts only
};

// 1/0: the font of the descriptor (weight 400, 700 bold, 900 bold "System"),
// its metrics from the descriptor; the stock system font, not owned, when
// it cannot be made; 0 only when not even that is there.
int16_t font_create(const FontDesc* desc, FontHandle* out);
// Deletes the font when owned; clears the record.
void font_release(FontHandle* font);
// Selects the font with TA_BASELINE and TRANSPARENT; `saved` gets the
// previous font, not owned, zero metrics.
void font_select(FontHandle* saved, win::HDC hdc, const FontHandle* font);
// The four metrics of the font record.
void font_copy_metrics(const FontHandle* font, FontHandle* out);
// The metrics of the DC's current font; line height = height + external leading.
void font_get_metrics(win::HDC hdc, FontHandle* out);
void font_text_out(win::HDC hdc, int16_t x, int16_t y, const char* text, int16_t count);
// Width in the low word, height in the high word.
uint32_t font_text_extent(win::HDC hdc, const char* text, int16_t count);

// Start-up (1/0: the cache) and shut-down of the module.
int16_t font_init();
void font_term();
int16_t fontstk_init();
// Deletes every cached font of slots 1..16 and frees the cache.
void fontstk_term();

// The interface font `index` (0..16), not owned, from the cache (made and
// cached on first use); without a cache made each time and owned.
void fontstk_get(int16_t index, FontHandle* out);
win::HFONT fontstk_get_handle(int16_t index);
void fontstk_select(FontHandle* saved, win::HDC hdc, int16_t index);
void fontstk_text_out(win::HDC hdc, int16_t index, int16_t x, int16_t y, const char* text,
                      int16_t count);
// A screen DC is taken for hdc 0.
int16_t fontstk_text_width(win::HDC hdc, int16_t index, const char* text, int16_t count);
int16_t fontstk_ascent(int16_t index);
int16_t fontstk_descent(int16_t index);
int16_t fontstk_max_width(int16_t index);
int16_t fontstk_leading(int16_t index);
int16_t fontstk_line_height(int16_t index);
int16_t fontstk_height(int16_t index);  // ascent + descent
