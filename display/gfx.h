// Drawing primitives and graphic styles: rectangles, ovals, rounded
// rectangles, arcs, pies, polygons and lines with arrowheads, drawn on a
// device context in a GraphicStyle (an ink mode, a fill of two colours and
// an 8x8 pattern, a rectangular pen with its own colour and pattern), and
// the window-origin helpers.
//
// Every primitive makes its pen and brush, selects them, draws and deletes
// them before it returns: no GDI object outlives a call. Colours of a style
// or of the caller reach the context palette-relative (0x02 in the high
// byte); the white and black that the ink rules substitute stay plain RGB.
// The raster operation and the text and background colours that a
// primitive sets stay on the context.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "win/gdi/gdi.h"

// Ink modes.
inline constexpr uint8_t GFX_INK_COPY = 0;
inline constexpr uint8_t GFX_INK_TRANSPARENT = 1;  // only the pattern's foreground bits paint
inline constexpr uint8_t GFX_INK_XOR = 2;
inline constexpr uint8_t GFX_INK_CALLER = 3;   // the caller's colour replaces fill and pen colours
inline constexpr uint8_t GFX_INK_DEFAULT = 4;  // copy
// 5 and above leave the context's raster operation as it is.

// Arrow flags of lines.
inline constexpr uint8_t GFX_ARROW_FIRST = 1;
inline constexpr uint8_t GFX_ARROW_SECOND = 2;

// The drawing style of a shape, in the layout the engine keeps (48 bytes,
// fields at the offsets asserted below). Colours are Windows RGB values.
#pragma pack(push, 2)
struct GraphicStyle {
  uint8_t ink_mode;
  uint8_t field_a;  // 1 by default; not read by the primitives
  uint8_t field_b;  // 0 by default; not read by the primitives
  uint8_t arrows;   // GFX_ARROW_*
  int16_t fill_on;  // the fill switch
  uint32_t fill_color;
  uint32_t fill_back_color;
  uint32_t field_c;         // 0 by default; not read by the primitives
  uint8_t fill_pattern[8];  // monochrome 8x8, a byte a row; all zero is solid
  int16_t pen_on;           // the pen switch
  int16_t pen_width;
  int16_t pen_height;
  uint32_t pen_color;
  uint32_t pen_back_color;  // not read by the primitives
  uint8_t pen_pattern[8];   // all ones makes the pen white
};
#pragma pack(pop)
static_assert(sizeof(GraphicStyle) == 48);
static_assert(offsetof(GraphicStyle, arrows) == 3 && offsetof(GraphicStyle, fill_on) == 4);
static_assert(offsetof(GraphicStyle, fill_color) == 6 &&
              offsetof(GraphicStyle, fill_back_color) == 10);
static_assert(offsetof(GraphicStyle, field_c) == 14 && offsetof(GraphicStyle, fill_pattern) == 18);
static_assert(offsetof(GraphicStyle, pen_on) == 26 && offsetof(GraphicStyle, pen_width) == 28);
static_assert(offsetof(GraphicStyle, pen_height) == 30 && offsetof(GraphicStyle, pen_color) == 32);
static_assert(offsetof(GraphicStyle, pen_back_color) == 36 &&
              offsetof(GraphicStyle, pen_pattern) == 40);

inline constexpr int32_t GFX_STYLE_SIZE = 48;

// Ink 4, no arrows, fill on black on white, solid; pen on, 1 by 1, black on
// white, solid.
void gfx_default_style(GraphicStyle* out);
// The style from its 48 stored bytes (little-endian) and back.
GraphicStyle gfx_style_load(const uint8_t* bytes);
void gfx_style_store(uint8_t* bytes, const GraphicStyle& style);

// --- Shapes -------------------------------------------------------------------------
// `colour` is the caller's colour that ink 3 paints in (callers pass the
// presentation's background colour). A null style draws nothing.

void gfx_rect(win::HDC dc, const GraphicStyle* style, const win::RECT* rect, uint32_t colour);
void gfx_oval(win::HDC dc, const GraphicStyle* style, const win::RECT* rect, uint32_t colour);
void gfx_round_rect(win::HDC dc, const GraphicStyle* style, const win::RECT* rect,
                    int16_t corner_width, int16_t corner_height, uint32_t colour);
// With the fill on, the pie is filled first with the pen off.
void gfx_arc(win::HDC dc, const GraphicStyle* style, const win::RECT* rect, win::POINT start,
             win::POINT end, uint32_t colour);
void gfx_pie(win::HDC dc, const GraphicStyle* style, const win::RECT* rect, win::POINT start,
             win::POINT end, uint32_t colour);
// Closed when the first point equals the last.
void gfx_polygon(win::HDC dc, const GraphicStyle* style, const win::POINT* points, int16_t count,
                 uint32_t colour);
// A line of the style's pen size, with the style's arrowheads: 0.
int16_t gfx_line(win::HDC dc, const GraphicStyle* style, win::POINT first, win::POINT second,
                 uint32_t colour);
// Rectangle with the null brush and the context's current pen.
void gfx_frame_rect(win::HDC dc, const win::RECT* rect);
// The rectangle a line of that pen width and those arrow flags covers.
void gfx_line_bounds(win::RECT* out, win::POINT first, win::POINT second, int16_t pen_width,
                     uint8_t arrows);
// A brush of the 8 pattern rows (a one-plane bitmap, deleted once the brush
// holds it); 0 when it cannot be made.
win::HBRUSH gfx_pattern_brush(const uint8_t pattern[8]);

// --- The set-up steps of a shape ----------------------------------------------------

// The pen and brush a set-up made and selected. gfx_deselect_style selects
// the stock black pen and white brush back and deletes them; so does the end
// of the record's scope when that was not done, and so do gfx_select_style
// and gfx_pass_one before they fill a record that still holds objects.
struct GfxObjects {
  win::HDC dc = 0;
  win::HPEN pen = 0;      // 0: the null pen (nothing to delete)
  win::HBRUSH brush = 0;  // 0: the null brush
  GfxObjects() = default;
  GfxObjects(const GfxObjects&) = delete;
  GfxObjects& operator=(const GfxObjects&) = delete;
  ~GfxObjects();
};

enum class GfxPenColour { style, white };

// Selects the style's pen (the null pen when it is off or not positive in
// size): the pen made, 0 when none.
win::HPEN gfx_make_pen(win::HDC dc, const GraphicStyle& style, uint32_t colour, GfxPenColour which);
// Selects the style's brush (the null brush when the fill is off) and sets
// the text and background colours a pattern takes: the brush made, 0 when
// none.
win::HBRUSH gfx_make_brush(win::HDC dc, const GraphicStyle& style, uint32_t colour);
// Pen, brush and the ink's raster operation, for a shape drawn once.
void gfx_select_style(win::HDC dc, const GraphicStyle& style, uint32_t colour, GfxObjects* made);
// The two passes of inks 1 and 3 with the fill on: a white outline and the
// brush merged (R2_MERGEPEN), then the pen and the fill colours masked in
// (R2_MASKPEN), so that the pattern's background bits leave what lies below.
void gfx_pass_one(win::HDC dc, const GraphicStyle& style, uint32_t colour, GfxObjects* made);
void gfx_pass_two(win::HDC dc, const GraphicStyle& style, uint32_t colour, GfxObjects* made);
void gfx_deselect_style(GfxObjects* made);

// --- Window origin --------------------------------------------------------------------

void gfx_set_origin(win::HDC dc, win::POINT origin);
void gfx_get_origin(win::POINT* out, win::HDC dc);
void gfx_offset_origin(win::HDC dc, win::POINT by);

// --- For tests ----------------------------------------------------------------------

// While a log is set, every pen, brush, colour, raster operation and drawing
// call of the primitives appends a line to it ("pen 1 02000000", "brush
// null", "rop 13", "Rectangle 0 0 12 2", ...); null stops it.
void gfx_set_call_log(std::vector<std::string>* log);
