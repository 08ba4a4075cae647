// The Display icon (engine/exdisp.h).
#include "engine/exdisp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/stub.h"
#include "core/store/rm_load.h"
#include "core/world/clib.h"
#include "display/color.h"
#include "display/gdi_owners.h"
#include "display/gfx.h"
#include "display/pig_draw.h"
#include "display/pig_hit.h"
#include "display/pig_walk.h"
#include "display/rlist.h"
#include "display/screen.h"
#include "engine/ex.h"
#include "engine/exdata.h"
#include "engine/exeval.h"
#include "engine/exobj.h"
#include "engine/exseq.h"
#include "engine/extext.h"
#include "engine/exwind.h"
#include "expr/embed.h"
#include "expr/value.h"

namespace {

// Node number 2 holds the system's own icons: what they show takes no
// sequence number.
constexpr int16_t kSystemSubtree = 2;
// Heads of the picture's object records: opcode, 32-bit length, bounds; a
// media record's stored link follows a longer head.
constexpr int32_t kObjectHead = 14;
constexpr int32_t kMediaHead = 46;
// The hit test's tolerance around the point.
constexpr int16_t kHitTolerance = 2;
// The trigger class of a display shown (the dependency triggers).
constexpr int16_t kTriggerDisplayShown = 5;
// Sync-clock events.
constexpr int16_t kSyncStart = 1;
constexpr int16_t kSyncFinish = 2;

// Shared by the module and emptied by exdisp_reset. The pending pair is a one-shot layer for one
// icon: exdisp_set_pending_layer writes it, layer_of prefers it to the icon's attribute, and
// exdisp_show clears it at its end, whichever icon it was showing.
struct State {
  NodeId pending_node = 0;
  int32_t pending_layer = 0;
  // Kept as an id and looked up again for each message, because a record can move within its list;
  // 0 when no child took the last press.
  int32_t remembered_child = 0;  // the drawing object's child that took the mouse
};

// Built on first use, so a call made while other statics are still being set up finds it ready.
State& st() {
  static State state;
  return state;
}

int32_t attr(NodeId node, int16_t field, int16_t spec) {
  return nd_get_attr(nd_id_world(node), nd_id_node(node), field, spec);
}
int16_t computed(NodeId node, int16_t selector) {
  return static_cast<int16_t>(attr(node, ND_FIELD_COMPUTED, selector));
}
// The mask keeps the result within 0-255 whatever the upper bits of the attribute hold; 0 stands
// for no transition, which exdisp_show tests for.
int16_t transition_of(NodeId node) {
  return static_cast<int16_t>(attr(node, EXDISP_FIELD_TRANSITION, ND_BYTE) & 0xFF);
}

// Both sources have passed exdisp_clamp_layer, so the result fits 16 bits and the draw mode can be
// derived from it directly.
int32_t layer_of(NodeId node) {
  const State& s = st();
  if (s.pending_node && s.pending_node == node) return s.pending_layer;
  return exdisp_get_layer(node, EXDISP_ATTR_LAYER);
}

DmList* presentation() { return dobj_presentation_list(); }

// Halves round towards zero: edges 10 and 15 give 12, edges -3 and 0 give -1. Positions are
// compared and moved by this centre, so both sides of a comparison must come from this function.
win::POINT centre_of(const win::RECT& r) {
  return win::POINT{.x = static_cast<int16_t>((r.left + r.right) / 2),
                    .y = static_cast<int16_t>((r.top + r.bottom) / 2)};
}

win::RECT offset_rect(win::RECT r, int32_t dx, int32_t dy) {
  r.left = static_cast<int16_t>(r.left + dx);
  r.right = static_cast<int16_t>(r.right + dx);
  r.top = static_cast<int16_t>(r.top + dy);
  r.bottom = static_cast<int16_t>(r.bottom + dy);
  return r;
}

// An empty rectangle adds nothing, and an empty target is replaced instead of joined: (0,0,0,0)
// with (50,50,80,60) gives (50,50,80,60), where a plain minimum and maximum would stretch it to
// the origin.
void union_into(win::RECT* into, const win::RECT& r) {
  if (r.left >= r.right || r.top >= r.bottom) return;
  if (into->left >= into->right || into->top >= into->bottom) {
    *into = r;
    return;
  }
  into->left = std::min(into->left, r.left);
  into->top = std::min(into->top, r.top);
  into->right = std::max(into->right, r.right);
  into->bottom = std::max(into->bottom, r.bottom);
}

// A property item of the icon read as little-endian words, false when it
// is missing or shorter.
bool read_item_words(NodeId node, uint16_t tag, int16_t* words, int count) {
  // Four words need at least 8 bytes; a longer item passes and its tail is ignored. On false the
  // caller's words keep what they held, so the callers start them at 0.
  MemBlockOwner item(nd_group_get_hand(nd_id_world(node), nd_id_node(node), tag));
  if (!item || mem_size(item.get()) < 2 * count) return false;
  for (int i = 0; i < count; ++i) words[i] = static_cast<int16_t>(le16_get(item.get() + 2 * i));
  return true;
}

// The presentation's pending transition and zoom.
void pres_forget_transition() { exwind_forget_transition(); }
void pres_set_transition(int16_t id, NodeId node) {
  exwind_set_transition(id, node, EXWIND_ITEM_DISPLAY);
}
bool pres_page_pending() { return exwind_page_pending() != 0; }
void pres_zoom_in(NodeId node) { exzoom_run(EXOBJ_KIND_CONTENT, node, EXZOOM_APPEAR); }

// Moves the object so that its bounds are centred on the point; its old
// place is uncovered and the new one drawn.
void move_to(DisplayObject* object, win::POINT point) {
  // The order of the messages matters. The old place must be invalidated while the bounds still
  // describe it; DOM_MOVED then records the present frame as the starting point that
  // content_set_bounds measures the nested objects from; the new place is invalidated last, with
  // the new bounds. An object already centred on the point gets none of these.
  const win::POINT now = centre_of(object->bounds);
  if (now.x == point.x && now.y == point.y) return;
  dobj_send(object, DOM_INVAL_ERASE, nullptr);
  DomMessage moved{};
  dobj_send(object, DOM_MOVED, &moved);
  DomMessage m{};
  // The size stays and the shift is the difference of the centres: from (60,40) to the point
  // (100,40) the rectangle goes 40 to the right.
  m.rect = offset_rect(object->bounds, point.x - now.x, point.y - now.y);
  dobj_send(object, DOM_SET_BOUNDS, &m);
  dobj_send(object, DOM_INVAL_DRAW, nullptr);
}

// Places a shown object: by the icon's own position, else where it is.
void place(DisplayObject* object, NodeId node) {
  const int16_t type = nd_type(node);
  // exdisp_position can change the point and still answer 0, as it does for a place relative to
  // another icon. The move below then uses that point; an unchanged point equals the centre, and
  // move_to does nothing.
  ExDispPosition request{.icon = node, .object = object, .point = centre_of(object->bounds)};
  const int16_t own = exdisp_position(&request);
  if (own && computed(node, EXDISP_COMPUTED_POSITIONING) != 0) {
    stub_note("exmotion_bind_object");  // the motion module's positioning
  }
  if (!own && type == ND_SPRITE) return;
  // While exkernel_under_way is set, an interaction stays where it is, even when it has a position
  // of its own.
  if (type == ND_INTERACTION && exkernel_under_way) return;
  move_to(object, request.point);
}

// --- Building --------------------------------------------------------------------------

struct BuildContext {
  PigStream stream;  // first, so the handlers find the rest
  DmList* nested = nullptr;
  win::RECT* bounds = nullptr;
  NodeId icon = 0;
  int16_t style_file = 0;
  uint16_t draw_mode = 0;
  // The number for the next text, from 0 in the order of the picture's records. draw_text counts
  // the same records in the same order, and that is what ties a text record to its object, so both
  // counts must change together.
  int16_t texts = 0;
  int16_t error = 0;
};
// build_of casts the stream pointer back to the whole context, which the language allows only for
// the first member of a standard-layout type. A member put before the stream, or a virtual
// function, stops the compilation here.
static_assert(std::is_standard_layout_v<BuildContext> && offsetof(BuildContext, stream) == 0);

BuildContext& build_of(PigStream* s) { return *reinterpret_cast<BuildContext*>(s); }
// The start of the record with its head; the body begins kObjectHead bytes further on.
const uint8_t* record_bytes(const PigStream* s) { return s->data + s->offset; }

int16_t build_text(PigStream* s) {
  BuildContext& b = build_of(s);
  // A length below the head would make the size negative, and the cast to size_t below would turn
  // that into a huge allocation and copy.
  if (s->length < kObjectHead) return b.error = ERR_FILE_DAMAGED;
  const int32_t size = s->length - kObjectHead;
  // A record of 20 bytes has 6 bytes of text, copied into 8; the request still gives the size as
  // 6, so the two zero bytes are only a margin behind it.
  std::vector<uint8_t> copy(static_cast<size_t>(size) + 2, 0);  // zeroed past the text
  std::memcpy(copy.data(), record_bytes(s) + kObjectHead, static_cast<size_t>(size));
  const ExTextRequest request{.stored = copy.data(),
                              .size = size,
                              .icon = b.icon,
                              .style_file = b.style_file,
                              .embed_mode = EMBED_EVALUATE,
                              .draw_mode = b.draw_mode,
                              .number = b.texts};
  win::RECT text{};
  // A text that does not unpack, or finds no room, stops the build: the
  // display is not shown without it.
  if (const int16_t error = extext_create(request, b.nested, &text, nullptr)) {
    return b.error = error;
  }
  union_into(b.bounds, text);
  ++b.texts;
  return 0;
}

// OLE and media objects wait for the extension layer: skipped with a warning.
int16_t build_ole(PigStream* s) {
  // The answer 0 lets the walk go on to the texts that follow, and b.texts is left alone, so their
  // numbers still agree with those of draw_text.
  BuildContext& b = build_of(s);
  if (s->length < kObjectHead) return b.error = ERR_FILE_DAMAGED;
  stub_note("oleobj_load");
  return 0;
}
int16_t build_media(PigStream* s) {
  BuildContext& b = build_of(s);
  if (s->length < kMediaHead) return b.error = ERR_FILE_DAMAGED;
  stub_note("medlink_attach");
  return 0;
}

// --- Drawing ---------------------------------------------------------------------------

struct DrawContext {
  DisplayObject* object;
  DomMessage* message;
  // Text records met so far in this draw; it has to start at 0 for each draw, or the records would
  // be matched to the wrong objects.
  int16_t texts;
};

// The nth text of the nested list, null when there are fewer.
DisplayObject* nth_child(DmList* list, int16_t n) {
  // The match is by the number stored when the text was made, not by its place in the list, so a
  // deleted text leaves the numbers of the others valid. The caller keeps the list locked while it
  // uses the result.
  for (uint8_t* r = dml_first(list); r; r = dml_next(r)) {
    auto* child = reinterpret_cast<DisplayObject*>(r);
    if (child->flags & DOBJ_DELETED) continue;
    if (extext_is_text(child) && extext_data(child).number == n) return child;
  }
  return nullptr;
}

// A text record of the picture being drawn: its object in the nested list
// is drawn in its place, through the content's redraw list.
int16_t draw_text(PigStream* s) {
  auto* c = static_cast<DrawContext*>(s->context);
  // Counted before anything can fail, so that a text whose object is not found does not shift the
  // ones after it.
  const int16_t n = c->texts++;
  // This is a copy of the list's head. It is locked for the walk, unlocked, and then stored back
  // in the object, since the work in between may have changed it; the other walks of nested lists
  // here keep the same order.
  DmList nested = dobj_group_list(c->object);
  if (!dml_lock(&nested)) return 0;
  if (DisplayObject* child = nth_child(&nested, n)) {
    // The child borrows the content's redraw list for this one message and gets its own back
    // afterwards. Left in place, the same list would be held by two objects.
    const RectList own = child->redraw;
    child->redraw = c->object->redraw;
    DomMessage m{};
    // The child's own draw mode bits are added to the argument the content was drawn with.
    m.argument = static_cast<int16_t>(c->message->argument | (child->flags & DOBJ_DRAWMODE_MASK));
    m.dc = c->message->dc;
    dobj_send(child, DOM_DRAW, &m);
    child->redraw = own;
    // The text's clip stays the content's.
    rlist_select_clip(c->object->redraw, &c->object->bounds, m.dc);
  }
  dml_unlock(&nested);
  dobj_group_set_list(c->object, nested);
  return 0;
}
int16_t skip_record(PigStream*) { return 0; }

// The walk's own answers as the system's errors, which the icon's alert
// names: a picture that does not open or a record that passes its end
// (an object record too short for its head among them) is damage.
int16_t system_error(int16_t rc) {
  // Codes not listed here, 0 among them, pass through unchanged, so a walk that ended without
  // error stays 0.
  switch (rc) {
    case PIG_ERR_UNREADABLE:
    case PIG_ERR_PAST_END:
      return ERR_FILE_DAMAGED;
    case PIG_ERR_NO_MEMORY:
      return ERR_NO_MEMORY;
    default:
      return rc;
  }
}

// The picture's record of the object's icon, 0 when it has none.
RecordId content_record(const DisplayObject* object) {
  const NodeId node = exobj_node(object);
  return node ? clib_content_record(node) : 0;
}

// Draws the picture record in one pass, clipped to the redraw list within the bounds. Shapes are
// drawn by the picture walk itself, while text records come back through draw_text, so texts and
// shapes keep the stacking order of the picture.
int32_t content_draw(DisplayObject* object, DomMessage* m) {
  if (!m || !m->dc) return 0;
  const RecordId record = content_record(object);
  if (!record) return 0;
  const ExDispContentData data = exdisp_content_data(object);
  if (!rlist_select_clip(object->redraw, &object->bounds, m->dc)) return 0;
  DrawContext context{.object = object, .message = m, .texts = 0};
  // The picture is anchored at its frame, not at the bounds: a text reaching past the left or top
  // edge widens the bounds and would otherwise shift the whole drawing.
  const win::POINT origin{.x = data.frame.left, .y = data.frame.top};
  PigRecordDrawRequest request{.record = record,
                               .dc = m->dc,
                               .origin = &origin,
                               .text_hook = draw_text,
                               .ole_hook = skip_record,
                               .media_hook = skip_record,
                               .context = &context,
                               .flags = PIG_DRAW_CACHE};
  // Shapes drawn in the background ink take the presentation's background.
  const uint32_t tint = pig_set_tint_color(color_background());
  const int16_t rc = pig_draw(&request);
  // The tint outlasts this call, so the former value is put back before anything else is drawn.
  pig_set_tint_color(tint);
  // A null region removes the clip; without this, later drawing on the same device context would
  // be cut to this object's redraw area.
  win::SelectClipRgn(m->dc, 0);
  if (rc) {
    dobj_send(object, DOM_DRAW_SKIPPED, nullptr);
    ex_display_error_alert(exobj_node(object), rc);
  }
  return 0;
}

// The picture hit at the point (presentation coordinates), 2 pixels around.
bool picture_hit(const DisplayObject* object, win::POINT point) {
  const RecordId record = content_record(object);
  if (!record) return false;
  uint8_t* data = rm_load(record);
  if (!data) return false;
  const ExDispContentData c = exdisp_content_data(object);
  // Turns the presentation point into the picture's own coordinates, undoing the moves since
  // creation. A picture whose own corner is (10,20) and whose frame now starts at (110,70) sees
  // the point (115,75) as (15,25).
  const win::POINT at{.x = static_cast<int16_t>(point.x - c.frame.left + c.offset.x),
                      .y = static_cast<int16_t>(point.y - c.frame.top + c.offset.y)};
  const win::RECT probe{.left = static_cast<int16_t>(at.x - kHitTolerance),
                        .top = static_cast<int16_t>(at.y - kHitTolerance),
                        .right = static_cast<int16_t>(at.x + kHitTolerance),
                        .bottom = static_cast<int16_t>(at.y + kHitTolerance)};
  // Texts are skipped because they are objects of their own in the nested list; the callers ask
  // the group about them before they come here.
  const int16_t rc =
      pig_hit_test(static_cast<uint16_t>(rm_id_slot(record)), data, at, &probe, PigHitText::skip);
  // Pairs with the rm_load above, so a return added between the two would leave the record held.
  rm_release(record, 0);
  return rc == PIG_HIT;
}

// True while no nested object reaches past the picture. An opaque picture covers its whole object
// only then, which is why both content_collect_erase and DOM_IS_OPAQUE ask for it.
bool bounds_are_frame(const DisplayObject* object) {
  const ExDispContentData c = exdisp_content_data(object);
  return std::memcmp(&c.frame, &object->bounds, sizeof c.frame) == 0;
}

// The bounds: the frame's union with the nested objects'.
void bounds_from_frame(DisplayObject* object) {
  // Starting again from the frame, instead of growing the present bounds, lets them shrink when a
  // text has become shorter. When the nested list cannot be locked, the frame alone is the result.
  win::RECT bounds = exdisp_content_data(object).frame;
  DmList nested = dobj_group_list(object);
  if (dml_lock(&nested)) {
    for (uint8_t* r = dml_first(&nested); r; r = dml_next(r)) {
      auto* child = reinterpret_cast<DisplayObject*>(r);
      if (child->flags & DOBJ_DELETED) continue;
      DomMessage m{};
      dobj_send(child, DOM_GET_BOUNDS, &m);
      union_into(&bounds, m.rect);
    }
    dml_unlock(&nested);
    dobj_group_set_list(object, nested);
  }
  object->bounds = bounds;
}

// Moves the redraw lists of the nested objects into the object's own: the
// picture draws them.
void gather_nested_redraw(DisplayObject* object) {
  DmList nested = dobj_group_list(object);
  if (!dml_lock(&nested)) return;
  for (uint8_t* r = dml_first(&nested); r; r = dml_next(r)) {
    auto* child = reinterpret_cast<DisplayObject*>(r);
    object->redraw = rlist_join(object->redraw, child->redraw);
    // The content's list has taken these rectangles over. With the child's list emptied, a second
    // call gathers only what was added since the first.
    child->redraw = 0;
  }
  dml_unlock(&nested);
  dobj_group_set_list(object, nested);
}

int32_t content_collect_erase(DisplayObject* object, DomMessage* m) {
  gather_nested_redraw(object);
  // The group's answer is the list of places to uncover, passed as an integer. The children's
  // lists are gathered before and after it, so that nothing marked on a nested object is left
  // behind.
  const int32_t answer = grpobj_proc(object, DOM_COLLECT_ERASE, m);
  gather_nested_redraw(object);  // what the texts' layouts added meanwhile
  const bool opaque = exdisp_content_data(object).opaque != 0;
  if (!opaque || !(object->flags & DOBJ_VISIBLE) || !bounds_are_frame(object) || !answer) {
    return answer;
  }
  // What the opaque picture covers wholly is drawn again instead of uncovered.
  RectList inside = 0, outside = 0;
  // With a frame of (0,0,100,100), an erase rectangle (10,10,30,30) goes to the redraw list, since
  // the picture will paint over it, while (200,0,220,20) stays in the answer.
  rlist_split(static_cast<RectList>(answer), exdisp_content_data(object).frame, &inside, &outside);
  object->redraw = rlist_join(object->redraw, inside);
  return outside;
}

int32_t content_set_bounds(DisplayObject* object, DomMessage* m) {
  if (!m) return 0;
  // The new bounds move the frame by as much as they move the bounds.
  ExDispContentData c = exdisp_content_data(object);
  // The frame need not start where the bounds start, so the shift is carried over and not the
  // position: when the bounds go from left 10 to left 50, a frame at 20 goes to 60.
  c.frame =
      offset_rect(c.frame, m->rect.left - object->bounds.left, m->rect.top - object->bounds.top);
  // Must be stored before bounds_from_frame runs, which reads the frame back from the record.
  exdisp_set_content_data(object, c);
  // The nested objects are placed from where they stood at the last move
  // (the reported bounds, the frame then at `previous`): as far as the frame
  // has gone since.
  DomMessage move = *m;
  // With the previous frame at left 20 and the new one at 60, the group is given the reported
  // bounds moved 40 to the right. The distance counts from the last DOM_MOVED, not from the last
  // DOM_SET_BOUNDS.
  move.rect =
      offset_rect(object->reported, c.frame.left - c.previous.left, c.frame.top - c.previous.top);
  grpobj_proc(object, DOM_SET_BOUNDS, &move);
  // The final bounds come from the frame and the nested objects, not from the rectangle in the
  // message, so they follow whatever size the texts have by now.
  bounds_from_frame(object);
  return 0;
}

int32_t content_cursor_query(DisplayObject* object, DomMessage* m) {
  if (!m || m->argument != 0 || !win::PtInRect(&object->bounds, m->point)) return 0;
  // The nested objects are asked first, so a text lying on the picture decides before the picture
  // does. When the picture itself is hit, id and result are both set to -1, as no nested object
  // stands behind the answer.
  if (grpobj_proc(object, DOM_CURSOR_QUERY, m)) return 1;
  if (!picture_hit(object, m->point)) return 0;
  m->id = -1;
  m->result = -1;
  return 1;
}

int32_t content_hit_test(DisplayObject* object, DomMessage* m) {
  // PtInRect leaves out the right and bottom edges, and it is tested before the picture. The
  // tolerance of picture_hit therefore never reaches outside the bounds: a point one pixel beyond
  // them is a miss even beside a line.
  if (!m || !win::PtInRect(&object->bounds, m->point)) return 0;
  if (grpobj_proc(object, DOM_HIT_TEST, m)) return -1;
  if (!picture_hit(object, m->point)) return 0;
  m->context = object;
  return -1;
}

// A press on the display: the text under it (from the top) gives the
// clicked word and line.
void note_text_click(DisplayObject* object, const DomMessage* m) {
  if (!m) return;
  DmList nested = dobj_group_list(object);
  if (!dml_lock(&nested)) return;
  // The list runs from bottom to top, so the walk starts at its end. It stops at the first text
  // that accepts the click, and one lying underneath cannot replace the word just noted.
  for (uint8_t* r = dml_last(&nested); r; r = dml_prev(r)) {
    auto* child = reinterpret_cast<DisplayObject*>(r);
    if (!(child->flags & DOBJ_DELETED) && extext_is_text(child) &&
        extext_note_click(child, m->point)) {
      break;
    }
  }
  dml_unlock(&nested);
  dobj_group_set_list(object, nested);
}

// The texts' own state after the group's: their characters and styles.
void save_or_restore_texts(DisplayObject* object, int16_t code, DomMessage* m) {
  DmList nested = dobj_group_list(object);
  if (!dml_lock(&nested)) return;
  for (uint8_t* r = dml_first(&nested); r; r = dml_next(r)) {
    auto* child = reinterpret_cast<DisplayObject*>(r);
    if (code == DOM_SAVE_STATE) {
      // A failure is left in the message's argument and the walk goes on; a later text that is
      // saved without error does not clear it.
      if (const int16_t error = extext_save(child, *m)) m->argument = error;
    } else {
      extext_restore(child, *m);
    }
  }
  dml_unlock(&nested);
  dobj_group_set_list(object, nested);
}

// --- Layers and positions ---------------------------------------------------------------

int16_t clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

}  // namespace

// The class data's stored words (little-endian): the frame, the previous
// frame, the offset and the opaque word.
namespace {
// Two rectangles of 8 bytes, a point of 4 and a word of 2 make 22 bytes. They are read and written
// byte by byte, so alignment and the machine's byte order play no part.
constexpr int32_t kFrame = 0, kPrevious = 8, kOffset = 16, kOpaque = 20;

win::RECT rect_at(const uint8_t* p) {
  return {.left = le16s_get(p),
          .top = le16s_get(p + 2),
          .right = le16s_get(p + 4),
          .bottom = le16s_get(p + 6)};
}
void put_rect(uint8_t* p, const win::RECT& r) {
  le16s_put(p, r.left);
  le16s_put(p + 2, r.top);
  le16s_put(p + 4, r.right);
  le16s_put(p + 6, r.bottom);
}
}  // namespace

// Gives a copy, all zero for a null object or a record too short to hold the class data. A change
// to the copy takes effect only through exdisp_set_content_data.
ExDispContentData exdisp_content_data(const DisplayObject* object) {
  ExDispContentData data{};
  if (!object || object->length < EXDISP_CONTENT_RECORD_SIZE) return data;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(object) + EXDISP_CONTENT_DATA_OFFSET;
  data.frame = rect_at(p + kFrame);
  data.previous = rect_at(p + kPrevious);
  data.offset = {.x = le16s_get(p + kOffset), .y = le16s_get(p + kOffset + 2)};
  data.opaque = le16s_get(p + kOpaque);
  return data;
}
// A record too short for the class data is left untouched without any sign to the caller, so the
// length has to be set before the first call.
void exdisp_set_content_data(DisplayObject* object, const ExDispContentData& data) {
  if (!object || object->length < EXDISP_CONTENT_RECORD_SIZE) return;
  uint8_t* p = reinterpret_cast<uint8_t*>(object) + EXDISP_CONTENT_DATA_OFFSET;
  put_rect(p + kFrame, data.frame);
  put_rect(p + kPrevious, data.previous);
  le16s_put(p + kOffset, data.offset.x);
  le16s_put(p + kOffset + 2, data.offset.y);
  le16s_put(p + kOpaque, data.opaque);
}

// --- The icon ----------------------------------------------------------------------------

int16_t exnodes_display_icon(NodeMessage* message) {
  if (message->code == NODE_EXECUTE) exdisp_show(message->node, EXDISP_SHOW_EXECUTE);
  return 0;
}

// Answers the sequence number the content was shown with, and 0 when nothing was shown or the icon
// belongs to the system's subtree. An object already present is kept and brought up to date,
// unless the redraw flag has it erased first; after that, or when there was none, a new one is
// made, placed and invalidated.
int16_t exdisp_show(NodeId node, int16_t flags) {
  const int16_t type = nd_type(node);
  const int16_t transition = transition_of(node);
  // Without a transition there is nothing to replay, so the redraw request is dropped and an
  // object already shown is updated in place instead of being erased and built again.
  if (!transition) flags = static_cast<int16_t>(flags & ~EXDISP_SHOW_REDRAW);
  int16_t sequence = 0;
  const int16_t world = nd_id_world(node);
  if (!nd_is_inside(world, nd_id_node(node), nd_make_id(world, kSystemSubtree))) {
    // An icon that holds no number yet gets 0 here even with the reuse flag, and so falls through
    // to a new number.
    if (flags & EXDISP_SHOW_REUSE_SEQUENCE) sequence = exseq_get_node_seq(node);
    if (!sequence) sequence = exseq_next();
  }
  const int32_t layer = layer_of(node);
  const uint16_t mode = exdisp_draw_mode(node, layer);
  // An object already shown was given its draw mode for its former layer. A pending layer may lie
  // on the other side of 0, so the mode is sent to the object again below.
  const bool pending = st().pending_node && st().pending_node == node;
  // The icon carries its number before its object is made, so that the
  // object is numbered from its first moment.
  int16_t before = exdata_get_field(node, EXDATA_FIELD_SEQUENCE);
  if (sequence) exdata_set_field(node, EXDATA_FIELD_SEQUENCE, sequence);

  // exobj_find leaves the presentation list locked when it finds the object, so each hit needs one
  // unlock and a miss needs none. The lock is given back before the erase or layer change, which
  // look the object up again themselves.
  if (exobj_find(EXOBJ_KIND_CONTENT, node)) {
    dml_unlock(presentation());
    pres_forget_transition();
    if (flags & EXDISP_SHOW_REDRAW) {
      before = 0;  // the icon shows nothing now, whatever comes of the new one
      exobj_erase(node, EXOBJ_KIND_CONTENT);
      // The screen is brought up to date without the old picture, so that the transition of the
      // new one starts from what lies behind it.
      exwind_update_screen();
    } else if (flags & EXDISP_SHOW_RELAYER) {
      exobj_set_layer(EXOBJ_KIND_CONTENT, node, layer, EXOBJ_LAYER_OVER_EQUAL);
    }
  }
  // Searched again because the redraw branch may just have erased the object; the miss then leads
  // to the creation below.
  if (DisplayObject* object = exobj_find(EXOBJ_KIND_CONTENT, node)) {
    if (type != ND_SPRITE) exdisp_update_embedded(object, node);
    exobj_set_placed_by(object, node);
    place(object, node);
    if (pending) {
      DomMessage m{};
      m.argument = static_cast<int16_t>(mode);
      dobj_send(object, DOM_SET_DRAW_MODE, &m);
    }
    exobj_set_sequence(object, sequence);
    dml_unlock(presentation());
    exwind_update_screen();
  } else {
    // With a transition chosen or a page pending, the screen is left as it is, both here and after
    // the new object has been drawn.
    if (!transition && !pres_page_pending()) exwind_update_screen();
    pres_set_transition(transition, node);
    int32_t id = 0;
    if (type == ND_SPRITE) {
      stub_note("exsprite_create");
    } else {
      id = exdisp_create(EXOBJ_KIND_CONTENT, node);
    }
    if (id && (object = exobj_find_by_id(id))) {
      exobj_set_sequence(object, sequence);
      exobj_set_in_display(object, computed(node, EXDISP_COMPUTED_NO_AUTO_ERASE) ? 0 : 1);
      exobj_set_placed_by(object, node);
      place(object, node);
      object->redraw = 0;
      dobj_send(object, DOM_INVAL_DRAW, nullptr);
      // The object pointer must not be used from here on: the trigger signal, the zoom and the
      // screen update run with the list unlocked.
      dml_unlock(presentation());
      extrig_signal_value(kTriggerDisplayShown, static_cast<int32_t>(node));
      pres_zoom_in(node);
      if (!transition && !pres_page_pending()) exwind_update_screen();
    } else {
      sequence = 0;
      // Nothing was shown, so the number stored in advance is taken back: an icon that carried 7
      // and was given 12 returns to 7, or to 0 when the redraw branch erased its old object.
      exdata_set_field(node, EXDATA_FIELD_SEQUENCE, before);
      // Start and finish are sent together, so that the sync clock sees a complete display even
      // though nothing appeared.
      experm_sync_event(kSyncStart, type, node);
      experm_sync_event(kSyncFinish, type, node);
    }
  }
  // Cleared last, because exdisp_create above still reads the pair through layer_of and has to
  // arrive at the same layer and mode.
  st().pending_node = 0;
  st().pending_layer = 0;
  return sequence;
}

// Works in two steps: a bare record is entered in the presentation, then the picture's texts are
// built into a nested list that is hung on it. Answers the new id, or 0 when there is no picture
// or the build failed. The picture stays loaded until the build is over, and each path after the
// load check releases it.
int32_t exdisp_create(int16_t kind, NodeId node) {
  const int32_t layer = layer_of(node);
  const uint16_t mode = exdisp_draw_mode(node, layer);
  const RecordId record = clib_content_record(node);
  uint8_t* picture = record ? rm_load(record) : nullptr;
  if (!picture) {
    // An icon without a picture record is no error. For the content kind, with bit 0 of common
    // byte 3 set, it still has its erasing done, although it shows nothing itself.
    const int16_t error = record ? rm_get_error() : 0;
    if (error) {
      ex_icon_error_alert(node, error);
    } else if (kind == EXOBJ_KIND_CONTENT && attr(node, ND_FIELD_COMMON_BITS + 3, nd_bit(0))) {
      exobj_erase_below_key(layer);
    }
    return 0;
  }
  win::RECT frame{};
  pig_get_frame(static_cast<uint16_t>(rm_id_slot(record)), picture, &frame);
  // The class data lies behind the DisplayObject part, so the record is laid out in a zeroed
  // buffer of the full size. The buffer is only the pattern: the live object is the one found by
  // its id afterwards.
  std::vector<uint8_t> bytes(EXDISP_CONTENT_RECORD_SIZE, 0);
  auto* shell = reinterpret_cast<DisplayObject*>(bytes.data());
  // Set first, since exdisp_set_content_data ignores a record whose length does not cover the
  // class data.
  shell->length = static_cast<int16_t>(EXDISP_CONTENT_RECORD_SIZE);
  shell->bounds = frame;
  shell->reported = frame;
  // Frame, previous frame and offset start out equal. Later moves change the first two, while the
  // offset keeps the picture's own corner, which picture_hit and exdisp_position count from.
  const ExDispContentData data{
      .frame = frame,
      .previous = frame,
      .offset = {.x = frame.left, .y = frame.top},
      .opaque = static_cast<int16_t>(attr(node, ND_FIELD_COMMON_BITS + 3, nd_bit(3)) ? 1 : 0)};
  exdisp_set_content_data(shell, data);
  const int32_t id = exobj_create(shell, exdisp_content_proc, kind, node, mode, layer);
  if (id) {
    if (DisplayObject* object = exobj_find_by_id(id)) {
      DmList nested = dobj_group_list(object);
      win::RECT bounds = frame;
      const int16_t transparent =
          static_cast<int16_t>(attr(node, ND_FIELD_COMMON_BITS + 3, nd_bit(5)) ? 1 : 0);
      const int16_t error =
          exdisp_build_picture(picture, record, &nested, &bounds, node, transparent, mode);
      // The record may have moved while the list grew: find it again.
      dml_unlock(presentation());
      object = exobj_find_by_id(id);
      if (object) {
        dobj_group_set_list(object, nested);
        object->bounds = bounds;
        // The reported bounds are the place from which content_set_bounds moves the nested
        // objects, so they must include the texts just built.
        object->reported = bounds;
        if (!error) dobj_send(object, DOM_INVAL_DRAW, nullptr);
        dml_unlock(presentation());
      } else {
        // The object is gone and has not taken the list over, so the list is freed here.
        dml_free(&nested);
      }
      if (error) {
        // The texts built before the failure were hung on the object above, so they go with it.
        exobj_erase(node, kind);
        ex_icon_error_alert(node, error);
        rm_release(record, 0);
        return 0;
      }
    }
  }
  rm_release(record, 0);
  return id;
}

int16_t exdisp_build_picture(uint8_t* picture, RecordId record, DmList* nested, win::RECT* bounds,
                             NodeId node, int16_t transparent, uint16_t draw_mode) {
  (void)transparent;  // the builder's option: the picture's objects are built alike
  if (!picture || !nested || !bounds) return ERR_GENERAL;
  BuildContext b;
  if (const int16_t rc = pig_open_read(static_cast<uint16_t>(rm_id_slot(record)), picture,
                                       mem_size_from(picture), &b.stream)) {
    // Nothing but the stream has been touched yet, so this return has no state to free; later
    // exits must pass pig_close and pig_free_state.
    return system_error(rc);
  }
  PigDrawState state;
  pig_init_state(&state);
  b.stream.state = &state;
  b.nested = nested;
  b.bounds = bounds;
  b.icon = node;
  // Styles are looked up in the world the content resolves to, which need not be the icon's own; a
  // result of 0 falls back to the icon's world.
  b.style_file = nd_id_world(clib_resolve_or_self(nd_id_world(node), nd_id_node(node)));
  if (!b.style_file) b.style_file = nd_id_world(node);
  b.draw_mode = draw_mode;
  PigHandlerTable table;
  // Fills the table with the handlers that track the drawing state, so it has to come before the
  // three slots below are set, or it could overwrite them.
  pig_fill_state_handlers(&table);
  table.slots[PIG_TEXT] = build_text;
  table.slots[PIG_OLE_OBJECT] = build_ole;
  table.slots[PIG_MEDIA_OBJECT] = build_media;
  const int16_t rc = pig_run(&b.stream, &table, PIG_HIGHEST_OPCODE);
  pig_close(&b.stream);
  pig_free_state(&state);
  // A handler's error is already a system error and goes first; the walk's own code still has to
  // be translated.
  return b.error ? b.error : system_error(rc);
}

void exdisp_update_embedded(DisplayObject* object, NodeId node) {
  if (!object) return;
  DmList nested = dobj_group_list(object);
  // Without nested objects there is no text to evaluate, and the bounds stay as they are.
  if (!nested.block) return;
  ExDispContentData c = exdisp_content_data(object);
  // The bounds are the bare frame while the texts lay themselves out again; bounds_from_frame adds
  // the new extents at the end.
  object->bounds = c.frame;
  gdi_owners::PresentationDc dc;
  if (dml_lock(&nested)) {
    for (uint8_t* r = dml_first(&nested); r; r = dml_next(r)) {
      auto* child = reinterpret_cast<DisplayObject*>(r);
      if (child->flags & DOBJ_DELETED) continue;
      DomMessage m{};
      m.argument = EMBED_EVALUATE;
      m.id = static_cast<int32_t>(node);
      m.dc = dc.get();
      dobj_send(child, DOM_UPDATE_EMBEDDED, &m);
    }
    dml_unlock(&nested);
    dobj_group_set_list(object, nested);
  }
  bounds_from_frame(object);
}

// Tries the sources in a fixed order: positioning kind, X and Y attributes, then the place
// relative to another icon. The answer 1 means that the icon's own position decides; 0 means it
// does not, though the relative place may still have changed the point.
int16_t exdisp_position(ExDispPosition* request) {
  if (!request || !request->object) return 0;
  const NodeId node = request->icon;
  DisplayObject* object = request->object;
  const win::POINT centre = centre_of(object->bounds);
  // The present centre is the default and means no move, so the point is usable whichever return
  // is taken.
  request->point = centre;
  const int16_t kind = computed(node, EXDISP_COMPUTED_POSITIONING);
  if (kind >= 2 && kind <= 4) {
    stub_note("exmotion_position");  // the motion module's positioning
    return 0;
  }
  if (kind != 0) {
    int16_t words[2] = {};
    if (!read_item_words(node, EXDISP_PROP_OFFSET, words, 2)) return 0;
    const ExDispContentData c = exdisp_content_data(object);
    // The stored words count from the picture's own corner, not from where the frame is now. With
    // the frame at 110, the offset 10 and a stored 30, the shift is 10 - 110 + 30 = -70, which
    // puts the left edge at 40, that is 10 + 30.
    const win::RECT stored = offset_rect(c.frame, c.offset.x - c.frame.left + words[0],
                                         c.offset.y - c.frame.top + words[1]);
    request->point = centre_of(stored);
    return 1;
  }
  const bool has_x = exeval_has_attr(node, EXDISP_ATTR_X) != 0;
  const bool has_y = exeval_has_attr(node, EXDISP_ATTR_Y) != 0;
  if (has_x || has_y) {
    // A coordinate without an attribute keeps the present centre: with X alone set to 200 and the
    // centre at (60,40), the point is (200,40). Values outside 16 bits are held at the limit
    // instead of wrapping.
    request->point.x = clamp16(has_x ? exeval_get_int(node, EXDISP_ATTR_X, centre.x) : centre.x);
    request->point.y = clamp16(has_y ? exeval_get_int(node, EXDISP_ATTR_Y, centre.y) : centre.y);
    return 1;
  }
  int16_t words[4] = {};
  // The words are a node number (0 for none), the kind of its object, and a shift. An object at
  // (100,50,140,70) with the shift (0,30) gives the centre (120,90). The icon itself, or one
  // without a rectangle, leaves the point alone.
  if (read_item_words(node, EXDISP_PROP_RELATIVE, words, 4) && words[0]) {
    win::RECT other{};
    const NodeId other_node = nd_make_id(nd_id_world(node), words[0]);
    if (other_node != node && exobj_get_rect(words[1], other_node, &other)) {
      request->point = centre_of(offset_rect(other, words[2], words[3]));
    }
  }
  return 0;
}

void exdisp_display_icon(NodeId node) {
  // An object already shown keeps its number, layer and place here, and only its embedded texts
  // are evaluated again; otherwise the icon is shown as new, with no flags.
  if (DisplayObject* object = exobj_find(EXOBJ_KIND_CONTENT, node)) {
    // The texts' layouts mark what changed; the rest stays on the screen.
    exdisp_update_embedded(object, node);
    dml_unlock(presentation());
    return;
  }
  exdisp_show(node, 0);
}

void exdisp_trigger(NodeId node, int16_t, int32_t item) {
  // The embedded expression's new value, shown where the text embeds it.
  Value value{};
  // When the evaluation fails, the text keeps the value it shows now.
  if (exeval_eval_attr(node, static_cast<int16_t>(item), &value) != 0) return;
  if (DisplayObject* object = exobj_find(EXOBJ_KIND_CONTENT, node)) {
    gdi_owners::PresentationDc dc;
    DomMessage m{};
    m.argument = static_cast<int16_t>(item);
    m.context = &value;
    m.dc = dc.get();
    dobj_send(object, DOM_UPDATE_EMBEDDED_VAR, &m);
    dml_unlock(presentation());
  }
  // Freed whether or not the icon is shown. The message carries the address of this local value,
  // so a receiver may use it only during the call.
  ev_free_value(&value);
}

// Layer 40000 becomes 32767. A movie at -5 or 0 becomes 1, which keeps it out of the background
// mode of exdisp_layer_draw_mode.
int16_t exdisp_clamp_layer(NodeId node, int32_t layer) {
  const int16_t clamped = clamp16(layer);
  if (clamped <= 0 && nd_type(node) == ND_MOVIE) return 1;
  return clamped;
}

int32_t exdisp_get_layer(NodeId node, int16_t attribute) {
  return exdisp_clamp_layer(node, exeval_get_int(node, attribute, 0));
}

void exdisp_set_pending_layer(NodeId node, int32_t layer) {
  st().pending_node = node;
  st().pending_layer = exdisp_clamp_layer(node, layer);
}

// The border lies between 0 and 1: layer 0 and the negative ones are drawn as background, 1 and
// above buffered.
uint16_t exdisp_layer_draw_mode(int32_t layer) {
  return layer > 0 ? DRAWMODE_BUFFERED : DRAWMODE_BACKGROUND;
}

// An icon marked as on top is drawn directly whatever its layer is.
uint16_t exdisp_draw_mode(NodeId node, int32_t layer) {
  if (computed(node, EXDISP_COMPUTED_ON_TOP)) return DRAWMODE_DIRECT;
  return exdisp_layer_draw_mode(layer);
}

// Either pointer may be null; a node of 0 means that no layer is pending.
void exdisp_get_pending_layer(NodeId* node, int32_t* layer) {
  if (node) *node = st().pending_node;
  if (layer) *layer = st().pending_layer;
}

// --- Class procedures ----------------------------------------------------------------------

int32_t exdisp_content_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  // Drawing, highlighting and hit questions need the picture, so without a record they end here
  // with 0. The other messages go on, as bounds, nested objects and saved state do not depend on
  // it.
  switch (code) {
    case DOM_DRAW:
    case DOM_HIT_TEST:
    case DOM_HILITE:
    case DOM_CURSOR_QUERY:
      if (!content_record(object)) return 0;
      break;
    default:
      break;
  }
  switch (code) {
    case DOM_DRAW:
      return content_draw(object, m);
    case DOM_HIT_TEST:
      return content_hit_test(object, m);
    case DOM_INVAL_DRAW:
      // The object marks its own bounds, then the group passes the message to the nested objects.
      // What they mark on themselves is gathered into this object's list by content_collect_erase.
      dobj_inval_draw_rect(object, &object->bounds);
      dobj_set_update_pending();
      return grpobj_proc(object, code, m);
    case DOM_INVAL_ERASE:
      dobj_inval_erase_rect(object, &object->bounds);
      dobj_set_update_pending();
      return grpobj_proc(object, code, m);
    case DOM_COLLECT_ERASE:
      return content_collect_erase(object, m);
    case DOM_SET_BOUNDS:
      return content_set_bounds(object, m);
    case DOM_DESTROY:
      // The display's triggers go with it (the dependency triggers).
      if (!exobj_exists(exobj_kind(object), exobj_node(object))) stub_note("extrig_remove_owner");
      return grpobj_proc(object, code, m);
    case DOM_MOVED: {
      ExDispContentData c = exdisp_content_data(object);
      // Has to happen before the frame changes: the DOM_SET_BOUNDS that follows measures the
      // nested objects' move from here.
      c.previous = c.frame;
      exdisp_set_content_data(object, c);
      return grpobj_proc(object, code, m);
    }
    case DOM_UPDATE_EMBEDDED_VAR: {
      // The group goes first because a new value can change the size of a text, and the bounds are
      // then taken from the new layout.
      const int32_t answer = grpobj_proc(object, code, m);
      bounds_from_frame(object);
      return answer;
    }
    case DOM_ERASE: {
      const NodeId placed = exobj_placed_by(object);
      // exdisp_show enters the icon itself as the placer, which sends nothing. When another icon
      // has placed the object, that motion is reported as finished, since what it moved is going
      // away.
      if (placed && placed != exobj_node(object)) experm_sync_event(kSyncFinish, ND_MOTION, placed);
      return grpobj_proc(object, code, m);
    }
    case DOM_IS_OPAQUE:
      return exdisp_content_data(object).opaque && exobj_is_engine(object) &&
                     bounds_are_frame(object)
                 ? 1
                 : 0;
    case DOM_HILITE:
      stub_note("pig_hilite");  // the picture's highlight drawing
      return 0;
    case DOM_CURSOR_QUERY:
      return content_cursor_query(object, m);
    case DOM_MOUSE_DOWN:
      // The word is noted before the group passes the press on, so whatever the press sets off can
      // already ask for it.
      note_text_click(object, m);
      return grpobj_proc(object, code, m);
    case DOM_SAVE_STATE:
    case DOM_RESTORE_STATE: {
      const int32_t answer = grpobj_proc(object, code, m);
      if (m) save_or_restore_texts(object, code, m);
      return answer;
    }
    default:
      return grpobj_proc(object, code, m);
  }
}

// Gives the icon's drawing object, made on first use. The presentation list stays locked behind a
// non-null answer, so the caller must unlock it when done; null leaves no lock. The flags count
// only for a new object, and one that exists keeps its mode.
DisplayObject* exfcnpic_get_object(NodeId node, int16_t display_flags) {
  if (DisplayObject* object = exobj_find(EXOBJ_KIND_DRAWING, node)) return object;
  std::vector<uint8_t> bytes(EXFCNPIC_RECORD_SIZE, 0);
  auto* shell = reinterpret_cast<DisplayObject*>(bytes.data());
  shell->length = static_cast<int16_t>(EXFCNPIC_RECORD_SIZE);
  const int32_t id = exobj_create(shell, exfcnpic_proc, EXOBJ_KIND_DRAWING, node,
                                  static_cast<uint16_t>(display_flags), 0);
  if (!id) return nullptr;
  DisplayObject* object = exobj_find_by_id(id);
  if (object) exobj_set_in_display(object, computed(node, EXDISP_COMPUTED_NO_AUTO_ERASE) ? 0 : 1);
  return object;
}

namespace {

// The nested objects from the top, each given the code until one answers
// nonzero (all of them when `every`): that answer, else 0.
int32_t nested_from_top(DisplayObject* object, int16_t code, DomMessage* m, bool every,
                        int32_t* hit_id) {
  DmList nested = dobj_group_list(object);
  if (!dml_lock(&nested)) return 0;
  int32_t answer = 0;
  for (uint8_t* r = dml_last(&nested); r; r = dml_prev(r)) {
    auto* child = reinterpret_cast<DisplayObject*>(r);
    if (child->flags & DOBJ_DELETED) continue;
    // In this mode the answers are ignored and the result stays 0, so no child can keep the
    // message from the ones below it.
    if (every) {
      dobj_send(child, code, m);
      continue;
    }
    // The hit test writes into a copy, so the child receives the message as it came. The first
    // child under the point ends the walk, whatever it answers.
    DomMessage probe = m ? *m : DomMessage{};
    if (!dobj_send(child, DOM_HIT_TEST, &probe)) continue;
    answer = dobj_send(child, code, m);
    if (answer && hit_id) *hit_id = child->id;
    break;
  }
  dml_unlock(&nested);
  dobj_group_set_list(object, nested);
  return answer;
}

// Sends the message to the child that took the press, wherever the mouse is now. The answer is 0
// when no child took it, or when that child has since left the list.
int32_t to_remembered(DisplayObject* object, int16_t code, DomMessage* m) {
  const int32_t id = st().remembered_child;
  if (!id) return 0;
  DmList nested = dobj_group_list(object);
  if (!dml_lock(&nested)) return 0;
  int32_t answer = 0;
  if (uint8_t* r = dml_find(&nested, id)) {
    answer = dobj_send(reinterpret_cast<DisplayObject*>(r), code, m);
  }
  dml_unlock(&nested);
  dobj_group_set_list(object, nested);
  return answer;
}

}  // namespace

int32_t exfcnpic_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  switch (code) {
    case DOM_MOUSE_DOWN:
      // Cleared first, so that a press that hits no child does not leave the following track and
      // release messages with the child of an earlier press.
      st().remembered_child = 0;
      return nested_from_top(object, code, m, false, &st().remembered_child);
    case DOM_MOUSE_TRACK:
    case DOM_MOUSE_UP:
      return to_remembered(object, code, m);
    case DOM_MEDIA_STEP:
    case DOM_RESUME_MEDIA:
    case DOM_SUSPEND_MEDIA:
      nested_from_top(object, code, m, true, nullptr);
      return 0;
    case DOM_PURGE: {
      DmList nested = dobj_group_list(object);
      // The nested list is purged before the group handles the message, and its head is stored
      // back because the purge may have changed it.
      dobj_purge(&nested, DOBJ_PURGE_FROM_FRONT);
      dobj_group_set_list(object, nested);
      return grpobj_proc(object, code, m);
    }
    default:
      return grpobj_proc(object, code, m);
  }
}

void exdisp_init() {
  exkernel_set_icon_handler(ND_DISPLAY, exnodes_display_icon);
  exobj_register_class(EXOBJ_CLASS_DISPLAY, exdisp_content_proc, "display");
  exobj_register_class(EXOBJ_CLASS_DRAWING, exfcnpic_proc, "drawing");
  // Both classes keep a nested list and hand what they do not treat themselves to grpobj_proc, so
  // both are made known as group procedures.
  dobj_register_group_proc(exdisp_content_proc);
  dobj_register_group_proc(exfcnpic_proc);
}

// Forgets the pending layer and the remembered child; the registrations of exdisp_init stay.
void exdisp_reset() { st() = State{}; }

namespace {

// The classes are known before any list is walked or restored.
[[maybe_unused]] const bool registered = [] {
  // Runs once while the program's statics are being set up, so the tables that exdisp_init writes
  // to must be usable before main starts.
  exdisp_init();
  return true;
}();

}  // namespace
