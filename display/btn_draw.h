// Drawing a button of a style in one of its eight states: the layout of
// its graphic and label, the graphic (a standard control painted in the
// Macintosh, Windows or Windows 95 look, a built-in glyph, or a row of the
// piece's own picture strip), then the label text.
#pragma once
#include <cstdint>

#include "display/btn.h"
#include "win/gdi/gdi.h"

struct PigRecordDrawRequest;  // display/pig_draw.h

// Draw flags (a byte of the caller's).
inline constexpr uint8_t BTN_DRAW_RESOLVE = 0x01;    // resolve borrowed parts
inline constexpr uint8_t BTN_DRAW_FIT_LABEL = 0x02;  // size from the label, rect gives the centre
inline constexpr uint8_t BTN_DRAW_LABEL_ONLY = 0x04;
inline constexpr uint8_t BTN_DRAW_STRETCH = 0x08;     // a custom graphic stretched
inline constexpr uint8_t BTN_DRAW_DEFAULT = 0x10;     // default button (Macintosh border)
inline constexpr uint8_t BTN_DRAW_BY_REQUEST = 0x20;  // custom graphic through the record drawing
inline constexpr uint8_t BTN_DRAW_OWN_OFFSET = 0x40;  // sized from the label too; graphic by its
                                                      // own offset only

// The interface font used when the caller names none.
inline constexpr int16_t BTN_DEFAULT_FONT = 13;

// The colours the painters use.
struct ButtonColors {
  win::COLORREF window = 0;
  win::COLORREF frame = 0;
  win::COLORREF face = 0;
  win::COLORREF highlight = 0;
  win::COLORREF shadow = 0;
  win::COLORREF text = 0;  // button text
  win::COLORREF window_text = 0;
};
// The system colours, or the fixed set (white, black, 0xC0C0C0, white,
// 0x808080, black, black) on an 8-bit screen whose palette has no static
// colours or when the piece does not use the system colours.
void btn_colors(win::HDC hdc, ButtonColors* out);

// Where a state's graphic and label go, and the label's text rectangle.
struct ButtonLayout {
  win::RECT base{};
  win::RECT graphic{};
  win::RECT label{};
  win::RECT text{};
};
// Lays out the state's parts for `rect` (the drawing's step 2). `parts`
// and `origin` are the state's (btn_get_state_parts, btn_graphic_origin);
// `label` may be null. 0 when the state has neither label nor graphic.
int16_t btn_layout(win::HDC hdc, int16_t file, const ButtonStyle* style, const ButtonParts* parts,
                   win::POINT origin, const char* label, const win::RECT* rect, uint8_t flags,
                   int16_t font, ButtonLayout* out);

// Locks the style, draws it, unlocks. File 0 is the current piece; nothing
// is drawn without a piece or a style. `label` is measured for the layout,
// `text` is the label drawn (null: `label`). With BTN_DRAW_BY_REQUEST a
// custom graphic is drawn through the record drawing with `request`'s
// callbacks and hooks (null: none).
void btn_draw(win::HDC hdc, ButtonRef ref, const char* label, int16_t state, const win::RECT* rect,
              uint8_t flags, const char* text, const PigRecordDrawRequest* request = nullptr);
// The same with the state mapped by enabled and checked first, and the
// caller's interface font (0: the default one).
void btn_draw_window_state(win::HDC hdc, ButtonRef ref, const char* label, int16_t state,
                           const win::RECT* rect, int16_t enabled, int16_t checked, uint8_t flags,
                           int16_t font);
// The state btn_draw_window_state draws.
int16_t btn_window_state(int16_t state, int16_t enabled, int16_t checked);

// --- The painters (btn_paint.cpp) -----------------------------------------------------

// Paints the standard control of effective kind `kind` in `state` into
// `box` (its top-left is the painters' origin). `default_button` draws a
// default button's border; `interface_font` is the Windows push button's
// full frame and 1-pixel bevel.
void btn_paint_standard(win::HDC hdc, int16_t kind, int16_t state, const win::RECT* box,
                        const ButtonColors* colors, int16_t default_button, int16_t interface_font);
