/*
 * Answers the message codes sent to line, rectangle and oval objects. Each procedure first checks
 * that the record is long enough for its class data, then switches on the code; what it does not
 * handle goes to dobj_default_proc, for an oval by way of objrect_proc. A line is governed by its
 * two endpoints: DOM_SET_BOUNDS changes them and derives the corner and the stored bounds, while
 * drawing, hit tests and invalidation work from the endpoints. Rectangles and ovals use the stored
 * bounds directly.
 */
#include "display/objshape.h"

#include "display/color.h"
#include "display/geom.h"
#include "display/rlist.h"
#include "display/screen.h"

namespace {

// The cast checks nothing: call it only once holds() has accepted the record.
ShapeObject* shape_of(DisplayObject* object) { return reinterpret_cast<ShapeObject*>(object); }
LineObject* line_of(DisplayObject* object) { return reinterpret_cast<LineObject*>(object); }

// The 5x5 square around the message point.
win::RECT probe_of(const DomMessage& m) {
  // A point at (10, 20) gives left 8, top 18, right 12, bottom 22.
  return win::RECT{.left = static_cast<int16_t>(m.point.x - 2),
                   .top = static_cast<int16_t>(m.point.y - 2),
                   .right = static_cast<int16_t>(m.point.x + 2),
                   .bottom = static_cast<int16_t>(m.point.y + 2)};
}

win::POINT pen_of(const GraphicStyle& s) { return win::POINT{.x = s.pen_width, .y = s.pen_height}; }

// A record too short for the class's data (a damaged saved group names the
// class of any record) is answered as a plain object.
template <typename Record>
bool holds(const DisplayObject* object) {
  // The length is compared with header and class data together, as each record starts with its
  // DisplayObject.
  return object->length >= static_cast<int16_t>(sizeof(Record));
}

// On a miss the message's context stays untouched; on a hit it names the object and the answer is
// -1. The message must not be null here, so callers test it first.
int32_t hit(DisplayObject* object, DomMessage* m, int16_t answer) {
  if (!answer) return 0;
  m->context = object;
  return -1;
}

using ShapePrimitive = void (*)(win::HDC, const GraphicStyle*, const win::RECT*, uint32_t);

// A rectangle or an oval draws its bounds, clipped to its redraw list.
void draw_shape(DisplayObject* object, const DomMessage* m, ShapePrimitive primitive) {
  if (m && rlist_select_clip(object->redraw, &object->bounds, m->dc))
    primitive(m->dc, &shape_of(object)->style, &object->bounds, color_background());
}

}  // namespace

void objline_bounds(const LineObject* line, win::RECT* out) {
  gfx_line_bounds(out, line->first, line->second, line->style.pen_width, line->style.arrows);
}

int32_t objline_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  if (!holds<LineObject>(object)) return dobj_default_proc(object, code, m);
  LineObject* line = line_of(object);
  switch (code) {
    case DOM_DRAW: {
      if (!m) return 0;
      win::RECT bounds;
      objline_bounds(line, &bounds);
      // Clipped to the computed bounds, because pen and arrowheads reach outside the stored ones.
      if (rlist_select_clip(object->redraw, &bounds, m->dc))
        gfx_line(m->dc, &line->style, line->first, line->second, color_background());
      return 0;
    }
    case DOM_HIT_TEST:
      if (!m) return 0;
      return hit(object, m,
                 hit_segment(probe_of(*m), line->first, line->second, pen_of(line->style)));
    case DOM_INVAL_DRAW:
    // The area follows the endpoints as they are now. DOM_SET_BOUNDS invalidates nothing itself,
    // so the old place must be invalidated before the endpoints move.
    case DOM_INVAL_ERASE: {
      win::RECT bounds;
      objline_bounds(line, &bounds);
      if (code == DOM_INVAL_DRAW)
        dobj_inval_draw_rect(object, &bounds);
      else
        dobj_inval_erase_rect(object, &bounds);
      dobj_set_update_pending();
      return 0;
    }
    case DOM_SET_BOUNDS: {
      if (!m) return 0;
      // Moving one endpoint reads only the message point; fitting reads only its rectangle.
      if (m->argument == OBJLINE_MOVE_FIRST) {
        line->first = m->point;
      } else if (m->argument == OBJLINE_MOVE_SECOND) {
        line->second = m->point;
      } else {
        // Fitted to the rectangle: a rectangle dragged past its anchor has
        // its corners swapped, and so has the line.
        win::POINT top_left{.x = m->rect.left, .y = m->rect.top};
        win::POINT bottom_right{.x = m->rect.right, .y = m->rect.bottom};
        win::POINT first, second;
        rect_handle_point(&first, bottom_right, top_left, line->corner);
        rect_handle_point(&second, bottom_right, top_left, rect_opposite_handle(line->corner));
        line->first = first;
        line->second = second;
      }
      // Derived again after every change, since the next fit reads it: an endpoint moved across
      // the other would otherwise leave an outdated corner and the fitted line would slant the
      // wrong way. The fit above must therefore finish with the old corner first.
      line->corner = rect_corner_of(line->first.y, line->first.x, line->second.y, line->second.x);
      win::RECT spanned;
      rect_from_points(line->first, line->second, &spanned);
      object->bounds = spanned;
      return 0;
    }
    case DOM_MOVED:
      // This is the endpoints' rectangle without pen or arrowheads, unlike the answer to
      // DOM_GET_BOUNDS.
      object->reported = object->bounds;
      return 0;
    case DOM_GET_BOUNDS:
      if (m) objline_bounds(line, &m->rect);
      return 0;
    case DOM_QUERY_41:
      return line->style.pen_width;
    default:
      return dobj_default_proc(object, code, m);
  }
}

int32_t objrect_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  if (!holds<ShapeObject>(object)) return dobj_default_proc(object, code, m);
  ShapeObject* shape = shape_of(object);
  switch (code) {
    case DOM_DRAW:
      draw_shape(object, m, gfx_rect);
      return 0;
    case DOM_HIT_TEST:
      if (!m) return 0;
      return hit(
          object, m,
          hit_rect_frame(probe_of(*m), object->bounds, pen_of(shape->style), shape->style.fill_on));
    case DOM_IS_OPAQUE: {
      // Only the rectangle class itself: a class passing codes on to this
      // one (the oval) does not paint its corners.
      uint8_t ink = shape->style.ink_mode;
      bool copies = ink == GFX_INK_COPY || ink == GFX_INK_DEFAULT;
      // All three conditions must hold: a filled rectangle in GFX_INK_XOR answers 0, as does an
      // unfilled one in GFX_INK_COPY.
      return object->proc == &objrect_proc && shape->style.fill_on != 0 && copies ? 1 : 0;
    }
    case DOM_QUERY_41:
      return shape->style.pen_width;
    case DOM_QUERY_42:
      return 1;
    case DOM_QUERY_43:
      return 0;
    default:
      return dobj_default_proc(object, code, m);
  }
}

int32_t objoval_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  if (!holds<ShapeObject>(object)) return dobj_default_proc(object, code, m);
  ShapeObject* shape = shape_of(object);
  switch (code) {
    case DOM_DRAW:
      draw_shape(object, m, gfx_oval);
      return 0;
    case DOM_HIT_TEST:
      if (!m) return 0;
      return hit(
          object, m,
          hit_oval(probe_of(*m), object->bounds, pen_of(shape->style), shape->style.fill_on));
    default:
      // A code newly handled in objrect_proc reaches ovals too, unless it is caught above.
      return objrect_proc(object, code, m);
  }
}
