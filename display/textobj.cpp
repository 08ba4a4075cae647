// Text objects (display/textobj.h).
#include "display/textobj.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "display/color.h"
#include "display/dom.h"
#include "display/ed_private.h"
#include "display/gdi_owners.h"
#include "display/gfx.h"
#include "display/rlist.h"
#include "display/screen.h"
#include "expr/embed.h"

namespace {

// A text keeps at least this width for its characters.
constexpr int16_t kMinTextWidth = 20;
constexpr uint16_t kTextModes = DRAWMODE_BACKGROUND | DRAWMODE_BUFFERED;

struct State {
  // While a scroll bar tracks the mouse: each object handed a code makes
  // itself its editor's redraw context again, as its record may have moved.
  int16_t tracking = 0;
  // The editors text objects made and have not freed. A record copied from
  // another (a saved group restored) names an editor only while it lives.
  std::unordered_set<TextEdit*> editors;
};

State& st() {
  static State s;
  return s;
}

bool holds_data(const DisplayObject* object) { return object->length >= TEXTOBJ_RECORD_SIZE; }

bool is_live(TextEdit* ed) { return ed && st().editors.count(ed) != 0; }

uint16_t own_mode(const DisplayObject* object) { return object->flags & DOBJ_DRAWMODE_MASK; }

// Draws through the texts' own modes: the background and composite passes,
// and the window pass of a direct object.
bool draws_in(const DisplayObject* object, int16_t argument) {
  return (argument & kTextModes) != 0 || own_mode(object) == DRAWMODE_DIRECT;
}

// Modes 0 and 4 fill their frame: what lies beneath stays covered.
bool is_opaque(TextEdit* ed) {
  const int16_t mode = ed_get_mode(ed);
  return mode == ED_MODE_OPAQUE || mode == ED_MODE_NEW;
}

// The editor's full rectangle for the object's bounds, which are its outer
// rectangle: a border wider than 1 takes a pixel on every side.
win::RECT full_of_bounds(const TextEdit* ed, const win::RECT& bounds) {
  win::RECT r = bounds;
  if (ed_border(ed) > 1) {
    r.left = ed_clamp16(r.left + 1);
    r.top = ed_clamp16(r.top + 1);
    r.right = ed_clamp16(r.right - 1);
    r.bottom = ed_clamp16(r.bottom - 1);
  }
  return r;
}

// Names the object in the layout trace while it lays its text out.
class TraceAs {
 public:
  explicit TraceAs(const DisplayObject* object) : before_(ed_trace_object()) {
    ed_trace_object() = object->id;
  }
  ~TraceAs() { ed_trace_object() = before_; }
  TraceAs(const TraceAs&) = delete;
  TraceAs& operator=(const TraceAs&) = delete;

 private:
  int32_t before_;
};

// Each area the editor reports while its scroll bar tracks goes to the
// list of the object's mode.
void scroll_redraw(void* context, const win::RECT* rect) {
  auto* object = static_cast<DisplayObject*>(context);
  TextEdit* ed = textobj_editor(object);
  if (!ed || !rect) return;
  if (is_opaque(ed))
    dobj_inval_draw_rect(object, rect);
  else
    dobj_inval_erase_rect(object, rect);
  dobj_set_update_pending();
}

// The outline one pixel around the full rectangle (the scroll bar's
// included) of a text with a border or a scroll bar, its right edge one
// pixel in.
void draw_border(TextEdit* ed, win::HDC dc) {
  win::RECT full{};
  ed_get_full_rect(ed, &full);
  win::RECT outline{.left = ed_clamp16(full.left - 1),
                    .top = ed_clamp16(full.top - 1),
                    .right = full.right,
                    .bottom = ed_clamp16(full.bottom + 1)};
  GraphicStyle style;
  gfx_default_style(&style);
  style.ink_mode = GFX_INK_DEFAULT;
  style.fill_on = 0;
  style.pen_on = 1;
  style.pen_width = 1;
  style.pen_height = 1;
  style.pen_color = 0;
  gfx_rect(dc, &style, &outline, color_background());
}

int32_t draw(DisplayObject* object, TextEdit* ed, DomMessage* m) {
  if (!m || !ed) return 0;
  if (draws_in(object, m->argument)) {
    win::RECT outer{};
    ed_get_outer_rect(ed, &outer);
    win::RECT clip{};
    win::IntersectRect(&clip, &outer, screen_presentation_rect());
    if (rlist_select_clip(object->redraw, &clip, m->dc)) {
      ed_draw(ed, m->dc, nullptr);
      if (ed_border(ed) > 1 || ed_is_scrolling(ed)) draw_border(ed, m->dc);
      if (ed_is_scrolling(ed)) ed_draw_scroll_bar(ed, m->dc);
    }
  }
  if (ed_is_active(ed) && (m->argument & DRAWMODE_DIRECT)) ed_place_caret(ed);
  return 0;
}

int32_t hit_test(DisplayObject* object, TextEdit* ed, DomMessage* m) {
  if (!m || !ed) return 0;
  win::RECT outer{};
  ed_get_outer_rect(ed, &outer);
  if (!win::PtInRect(&outer, m->point)) return 0;
  if (!is_opaque(ed) && !ed_is_scrolling(ed)) {
    gdi_owners::PresentationDc dc;
    int16_t line = 0;
    if (!ed_hit_word(ed, dc.get(), m->point, &line, nullptr, 0)) return 0;
  }
  m->context = object;
  return -1;
}

int32_t mouse_down(DisplayObject* object, TextEdit* ed, DomMessage* m) {
  win::RECT bar{};
  if (ed) ed_scroll_bar_rect(ed, &bar);
  if (!m || !ed || !ed_can_scroll(ed) || !win::PtInRect(&bar, m->point))
    return dobj_default_proc(object, DOM_MOUSE_DOWN, m);
  const win::HWND window = screen_window();
  win::HDC dc = m->dc;
  const bool own_dc = !dc;
  if (own_dc) dc = screen_get_dc(window);
  ed_set_redraw_callback(ed, scroll_redraw, object);
  st().tracking = 1;
  {
    TraceAs trace(object);
    ed_scroll_track(ed, dc, m->point);
  }
  st().tracking = 0;
  ed_set_redraw_callback(ed, nullptr, nullptr);
  if (own_dc && dc) screen_release_dc(window, dc);
  return 1;
}

int32_t inval(DisplayObject* object, TextEdit* ed, int16_t code) {
  win::RECT outer = object->bounds;
  if (ed) ed_get_outer_rect(ed, &outer);
  if (code == DOM_INVAL_DRAW)
    dobj_inval_draw_rect(object, &outer);
  else
    dobj_inval_erase_rect(object, &outer);
  dobj_set_update_pending();
  return 0;
}

int32_t set_bounds(DisplayObject* object, DomMessage* m) {
  if (!m) return 0;
  // Without an editor the object moves as any other.
  if (!textobj_editor(object)) return dobj_default_proc(object, DOM_SET_BOUNDS, m);
  const win::RECT previous = object->bounds;
  if (textobj_set_bounds(&m->rect, object) == ED_ERR_TOO_MANY_LINES)
    textobj_set_bounds(&previous, object);
  return 0;
}

void free_editor(TextObjectData* data) {
  TextEdit* ed = data->editor;
  data->editor = nullptr;
  if (!is_live(ed)) return;
  st().editors.erase(ed);
  ed_free(ed);
}

}  // namespace

TextObjectData* textobj_data(DisplayObject* object) {
  return reinterpret_cast<TextObjectData*>(reinterpret_cast<uint8_t*>(object) +
                                           TEXTOBJ_DATA_OFFSET);
}

TextEdit* textobj_editor(DisplayObject* object) {
  if (!object || !holds_data(object)) return nullptr;
  TextEdit* ed = textobj_data(object)->editor;
  return is_live(ed) ? ed : nullptr;
}

int32_t textobj_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  // A record too short for the class data (a damaged saved group can name
  // any record's class) is answered as a plain object.
  if (!holds_data(object)) return dobj_default_proc(object, code, m);
  TextEdit* ed = textobj_editor(object);
  if (ed && st().tracking) ed_set_redraw_context(ed, object);
  switch (code) {
    case DOM_DRAW:
      return draw(object, ed, m);
    case DOM_HIT_TEST:
      return hit_test(object, ed, m);
    case DOM_MOUSE_DOWN:
      return mouse_down(object, ed, m);
    case DOM_INVAL_DRAW:
    case DOM_INVAL_ERASE:
      return inval(object, ed, code);
    case DOM_COLLECT_ERASE:
      if (ed && m && (object->flags & DOBJ_VISIBLE) && draws_in(object, m->argument))
        textobj_relayout(object, m->dc);
      return dobj_default_proc(object, code, m);
    case DOM_SET_BOUNDS:
      return set_bounds(object, m);
    case DOM_DESTROY:
      free_editor(textobj_data(object));
      return dobj_default_proc(object, code, m);
    case DOM_UPDATE_EMBEDDED:
      if (ed && m) {
        embed_refresh(ed, static_cast<NodeId>(m->id), m->argument);
        textobj_relayout(object, m->dc);
      }
      return 0;
    case DOM_UPDATE_EMBEDDED_VAR:
      if (ed && m) {
        embed_set_value(ed, m->argument, static_cast<const Value*>(m->context));
        textobj_relayout(object, m->dc);
      }
      return 0;
    case DOM_GET_BOUNDS:
      if (!ed) return dobj_default_proc(object, code, m);
      if (m) ed_get_outer_rect(ed, &m->rect);
      return 0;
    case DOM_QUERY_49:
      return 2;
    case DOM_RELAYOUT:
      if (!ed || ed_is_active(ed)) return dobj_default_proc(object, code, m);
      {
        TraceAs trace(object);
        ed_layout(ed, m ? m->dc : 0, nullptr, 0, 1, 0);
      }
      draw(object, ed, m);
      return 0;
    case DOM_SET_DRAW_MODE:
      if (m && (m->argument & kTextModes)) return 1;
      return dobj_default_proc(object, code, m);
    default:
      return dobj_default_proc(object, code, m);
  }
}

int16_t textobj_load_text(const uint8_t* stored, int32_t size, int16_t style_file, win::HWND window,
                          DisplayObject* object) {
  if (!object || !holds_data(object)) return 0;
  TextEdit* ed = nullptr;
  {
    TraceAs trace(object);  // the text is laid out as it is read
    ed = ed_unpack(stored, size, style_file, window);
  }
  if (!ed) return 0;
  TextObjectData* data = textobj_data(object);
  free_editor(data);
  st().editors.insert(ed);
  data->editor = ed;
  data->auto_height = ed_is_scrolling(ed) ? 0 : 1;
  return 1;
}

int16_t textobj_adopt_editor(TextEdit* ed, int16_t auto_height, DisplayObject* object) {
  if (!ed || !object || !holds_data(object)) return 0;
  TextObjectData* data = textobj_data(object);
  if (data->editor != ed) free_editor(data);
  st().editors.insert(ed);
  data->editor = ed;
  data->auto_height = auto_height ? 1 : 0;
  return 1;
}

MemBlockRef textobj_pack(DisplayObject* object, int32_t* size) {
  if (size) *size = 0;
  TextEdit* ed = textobj_editor(object);
  if (!ed) return nullptr;
  int32_t packed = 0;
  MemBlockRef block = ed_pack(ed, 0, 32767, 0, &packed);
  if (size && block) *size = packed;
  return block;
}

namespace {

// What a change of bounds alters before its layout, put back when the
// layout fails.
struct BoundsState {
  win::RECT bounds, view, frame;
  int16_t adjust, position;
};

BoundsState save_bounds_state(const DisplayObject* object, TextEdit* ed) {
  return {.bounds = object->bounds,
          .view = ed->view_rect,
          .frame = ed->frame_rect,
          .adjust = ed_scroll_adjust(ed),
          .position = ed_scroll_position(ed)};
}

void restore_bounds_state(DisplayObject* object, TextEdit* ed, const BoundsState& saved) {
  object->bounds = saved.bounds;
  ed->view_rect = saved.view;
  ed->frame_rect = saved.frame;
  ed_set_scroll_adjust(ed, saved.adjust);
  ed_lock(ed);
  if (ed->scroll_ptr) ed->scroll_ptr->position = saved.position;
  ed_unlock(ed);
  ed_place_scroll_bar(ed);
  // The lines kept through the failure may not match the view put back.
  ed_invalidate_layout(ed);
}

}  // namespace

int16_t textobj_set_bounds(const win::RECT* bounds, DisplayObject* object) {
  TextEdit* ed = textobj_editor(object);
  if (!ed || !bounds) return 0;
  const bool scrolling = ed_is_scrolling(ed) != 0;
  const int16_t bar = scrolling ? ED_SCROLL_BAR_WIDTH : 0;
  win::RECT r = full_of_bounds(ed, *bounds);
  int16_t sel_start = 0, sel_end = 0;
  ed_get_selection(ed, &sel_start, &sel_end);
  TextParagraph paragraph{};
  ed_lock(ed);
  ed_paragraph_at(ed, sel_start, &paragraph);
  ed_unlock(ed);
  const int32_t indent = std::abs(static_cast<int32_t>(paragraph.indent));
  if (r.right - r.left - indent - bar < kMinTextWidth)
    r.right = ed_clamp16(r.left + indent + bar + kMinTextWidth);

  const BoundsState saved = save_bounds_state(object, ed);
  const win::RECT old_bounds = full_of_bounds(ed, object->bounds);
  win::RECT view = ed->view_rect;
  view.left = ed_clamp16(r.left + (saved.view.left - old_bounds.left));
  view.right = ed_clamp16(r.right - (saved.frame.right - saved.view.right));
  view.top = r.top;
  if (scrolling) {
    view.top = ed_clamp16(view.top - saved.position);
    view.right = ed_clamp16(view.right - ED_SCROLL_BAR_WIDTH);
  }
  view.bottom = ED_NO_HEIGHT;
  ed_set_view_rect(ed, &view);
  ed_set_full_rect(ed, &r);

  // The heights of the outer rectangles: the border counts in both.
  const int32_t reported_height = object->reported.bottom - object->reported.top;
  const int32_t height = bounds->bottom - bounds->top;
  if (scrolling && reported_height != height) {
    const int16_t adjust = ed_clamp16(saved.adjust + height - reported_height);
    win::RECT frame{};
    ed_get_frame_rect(ed, &frame);
    frame.top = r.top;
    ed_set_frame_rect(ed, &frame);
    if (saved.position != 0 && adjust > 0) ed_set_scroll_position(ed, 0, 0);
    textobj_set_scroll_adjust(object, adjust);
  }

  int16_t bottom = 0;
  {
    TraceAs trace(object);
    gdi_owners::PresentationDc dc;
    bottom = ed_layout(ed, dc.get(), nullptr, 1, 0, 0);
  }
  if (int16_t error = ed_layout_error()) {
    restore_bounds_state(object, ed, saved);
    return error;
  }
  if (textobj_data(object)->auto_height) r.bottom = bottom;
  ed_set_full_rect(ed, &r);
  ed_get_outer_rect(ed, &object->bounds);
  if (scrolling) ed_place_scroll_bar(ed);
  return 0;
}

void textobj_relayout(DisplayObject* object, win::HDC hdc) {
  TextEdit* ed = textobj_editor(object);
  if (!ed) return;
  const int16_t old_bottom = object->bounds.bottom;
  win::RECT update{};
  int16_t bottom = 0;
  {
    TraceAs trace(object);
    bottom = ed_layout(ed, hdc, &update, 1, 0, 0);
  }
  if (textobj_data(object)->auto_height) {
    // The frame ends at the text's bottom, the bounds around it.
    win::RECT full = full_of_bounds(ed, object->bounds);
    full.bottom = bottom;
    ed_set_full_rect(ed, &full);
    win::RECT outer{};
    ed_get_outer_rect(ed, &outer);
    object->bounds.bottom = outer.bottom;
  }
  if (rect_is_empty(update)) return;
  const bool scrolling = ed_is_scrolling(ed) != 0;
  win::RECT bar{};
  if (scrolling) ed_scroll_bar_rect(ed, &bar);
  const bool shorter = object->bounds.bottom < old_bottom;
  if (shorter) {
    // The strip the text no longer covers is uncovered.
    if (update.bottom < old_bottom) update.bottom = old_bottom;
    if (scrolling && bar.bottom < old_bottom) bar.bottom = old_bottom;
  }
  const bool erase = !is_opaque(ed) || shorter;
  auto add = [&](const win::RECT& rect) {
    if (erase)
      dobj_inval_erase_rect(object, &rect);
    else
      dobj_inval_draw_rect(object, &rect);
  };
  add(update);
  if (scrolling) add(bar);
  dobj_set_update_pending();
}

void textobj_set_scroll_adjust(DisplayObject* object, int16_t height) {
  TextEdit* ed = textobj_editor(object);
  if (!ed) return;
  ed_set_scroll_adjust(ed, height);
  // The frame's bottom with the adjustment (and a wide border's pixel).
  win::RECT outer{};
  ed_get_outer_rect(ed, &outer);
  object->bounds.bottom = outer.bottom;
}
