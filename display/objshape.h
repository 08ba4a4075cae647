// Line, rectangle and oval objects: the shapes of Display icons, each a
// display object whose class data is its GraphicStyle, followed for a line
// by its two endpoints and the corner handle that keeps its direction when
// it is fitted to a new rectangle.
//
// A line's bounds for drawing, hit tests and invalidation are computed from
// its endpoints, pen and arrowheads (gfx_line_bounds); its stored bounds are
// the rectangle its endpoints span, which the codes answered by the default
// procedure use. Rectangles and ovals draw their bounds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/dobj.h"
#include "display/gfx.h"

// The records, packed to 2 like the DisplayObject they start with.
#pragma pack(push, 2)
struct ShapeObject {
  DisplayObject header;
  GraphicStyle style;
};
struct LineObject {
  DisplayObject header;
  GraphicStyle style;
  win::POINT first;
  win::POINT second;
  int16_t corner;  // the rectangle handle (1, 3, 5 or 7) the first endpoint lies at
};
#pragma pack(pop)
static_assert(offsetof(ShapeObject, style) == sizeof(DisplayObject));
static_assert(sizeof(ShapeObject) == sizeof(DisplayObject) + GFX_STYLE_SIZE);
static_assert(offsetof(LineObject, first) == sizeof(DisplayObject) + GFX_STYLE_SIZE);
static_assert(sizeof(LineObject) == sizeof(DisplayObject) + GFX_STYLE_SIZE + 10);

// The argument words of DOM_SET_BOUNDS that move one endpoint of a line to
// the message point.
inline constexpr int16_t OBJLINE_MOVE_FIRST = 9;
inline constexpr int16_t OBJLINE_MOVE_SECOND = 10;

// Of the queries, a shape answers 41 with its pen width; rectangles and
// ovals answer DOM_QUERY_42 with 1 and DOM_QUERY_43 with 0.

int32_t objline_proc(DisplayObject* object, int16_t code, DomMessage* message);
int32_t objrect_proc(DisplayObject* object, int16_t code, DomMessage* message);
int32_t objoval_proc(DisplayObject* object, int16_t code, DomMessage* message);

// The rectangle a line object covers: its endpoints' rectangle grown by its
// pen and arrowheads.
void objline_bounds(const LineObject* line, win::RECT* out);
