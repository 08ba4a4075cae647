// Drawing from a calculation: the current drawing style (SetMode, SetFill,
// SetFrame, SetLine), shapes drawn at given points or dragged by the learner
// (Line, Box, Circle, DrawLine, DrawBox, DrawCircle), RGB, ZoomRect,
// SetPalette and PostPict. Shapes become records of the drawing icon's
// kind-10 engine object, so erasing the icon removes them. The style is kept
// for the whole program and saved with the session in module 23's block.
#pragma once
#include <cstdint>
#include <vector>

#include "display/services.h"
#include "engine/services.h"
#include "expr/sfunc.h"

inline constexpr int32_t SFGRAF_STATE_SIZE = 48;

// The shapes of the drawing functions.
enum class SfgrafShape : int16_t { line = 0, rect = 1, oval = 2 };

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sfgraf_bindings(int* count);

// The style as at program start (gfx_default_style); a drag under way is
// dropped without a shape.
void sfgraf_reset_state();
// The style in its 48 stored bytes.
void sfgraf_save_state(uint8_t out[SFGRAF_STATE_SIZE]);
// The style from 48 stored bytes; a drag under way is dropped. A block whose
// ink mode or switches no function can set is damaged: the default style is
// taken and 5000 answered. Else 0 (any arrows byte is one SetLine stores).
int16_t sfgraf_restore_state(const uint8_t block[SFGRAF_STATE_SIZE]);
// The current style.
const GraphicStyle& sfgraf_style();

// Adds a copy of the shape record (its length in its header) to the icon's
// kind-10 object, made when missing with the display flags: the shape's id
// in that object, 0 when no object could be had (icon 0 has none). The object takes the
// icon's display sequence number.
int32_t sfgraf_draw_icon_graphics(const DisplayObject* shape, NodeId icon, int16_t display_flags);

// ZoomRect's rectangle i (0-16) between the point and the window's
// rectangle: each coordinate start + (end - start) * g / 136 with
// g = i * (i + 1) / 2.
win::RECT sfgraf_zoom_rect(win::POINT from, const win::RECT& to, int16_t i);

// The palette entries of a RIFF palette file's or a Windows bitmap's first
// bytes (SetPalette's reading): 0 with the entries (none for a palette of
// none or a bitmap without a colour table), 4 when the bytes are neither or
// name more entries than they hold.
int16_t sfgraf_read_palette(const uint8_t* bytes, int32_t size,
                            std::vector<win::PALETTEENTRY>* out);

// 1 while the learner drags a shape.
int16_t sfgraf_dragging();
