// The mouse input of the engine (engine/exclick.h). One left-button state
// machine; a press decides what the release will do, so a release only
// finishes what its press began. The right and middle buttons each keep a
// small tracker of the object that took their press.
#include "engine/exclick.h"

#include <chrono>
#include <thread>
#include <vector>

#include "core/frame/open.h"
#include "core/mem/stub.h"
#include "core/world/nd.h"
#include "display/curs.h"
#include "display/dobj.h"
#include "display/dom.h"
#include "engine/exanswer.h"
#include "engine/exdata.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exques.h"
#include "engine/exstubs.h"
#include "engine/extask.h"
#include "engine/exwind.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"
#include "win/user/user.h"

namespace {

// System variables written here.
constexpr int16_t kLastObjectClicked = 8323;
constexpr int16_t kObjectMoved = 8327;
constexpr int16_t kObjectMatched = 8328;
constexpr int16_t kWordClicked = 8344;
constexpr int16_t kLineClicked = 8345;
constexpr int16_t kObjectClicked = 8350;
// Watched-item classes of the triggers: button values, pointer values, the
// dragged icon's motion.
constexpr int16_t kWatchVariable = 1;
constexpr int16_t kWatchMotion = 4;
constexpr int16_t kWatchMouseButton = 6;
constexpr int16_t kWatchMouseMove = 7;

constexpr int16_t kKindResponseButton = 1;
constexpr int32_t kTitleMax = 410;
// More than 5 pixels away from the press (a squared distance of 26 and up).
constexpr int32_t kMoveAwaySquared = 26;
// Execution fields: the icon is movable; a press on it stays a click.
constexpr int16_t kFieldMovable = 2;
constexpr int16_t kFieldClickStays = 3;

// Movable options (common byte 3 bits 6-7 of the icon).
constexpr int16_t kMovableOnPath = 2;
constexpr int16_t kMovableInWindow = 3;

struct Tracker {
  int16_t down = 0;
  ExobjName object{};
  int16_t down_code = 0;
  int16_t up_code = 0;
  int16_t capturing = 0;
};

struct Dragged {
  ExobjName object;
  DragRecord record;
};

struct State {
  ExclickState left = EXCLICK_IDLE;
  win::POINT click_point{};
  uint32_t click_ticks = 0;
  int16_t click_recorded = 0;
  int16_t double_click = 0;
  ExobjName pressed{};
  ExobjName moved_from{};
  ExobjName hover{};
  // The held highlighted response (state 2).
  NodeId held_response = 0;
  NodeId held_highlight = 0;
  win::RECT held_rect{};
  int16_t inside = 0;
  int16_t hilite_shown = 0;
  int16_t hot_object = 0;
  win::POINT last_point{};
  ExclickAfterRelease after_release = nullptr;
  int32_t after_first = 0, after_second = 0;
  ExclickPointProc lent_move = nullptr;
  ExclickPointProc lent_release = nullptr;
  Tracker right{.down_code = EXCLICK_RIGHT_DOWN, .up_code = EXCLICK_RIGHT_UP};
  Tracker middle{.down_code = EXCLICK_MIDDLE_DOWN, .up_code = EXCLICK_MIDDLE_UP};
  std::vector<Dragged> dragged;
};

State& st() {
  static State s;
  return s;
}

win::HWND window() { return ex_input_state.pres_window; }

// Presentation coordinates are 16-bit.
win::POINT pt(int32_t x, int32_t y) { return {static_cast<int16_t>(x), static_cast<int16_t>(y)}; }
win::RECT rc(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
          static_cast<int16_t>(bottom)};
}
// Rounded down, also left of and above the origin, so that a dragged
// object placed back around its centre lands where it was.
int32_t half_down(int32_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }
win::POINT centre_of(const win::RECT& r) {
  return pt(half_down(r.left + r.right), half_down(r.top + r.bottom));
}

int16_t world_of(NodeId id) { return nd_id_world(id); }
int16_t node_of(NodeId id) { return nd_id_node(id); }

// Sends a message to an object that may have gone meanwhile: 0 when gone.
int32_t send_to(const ExobjName& name, int16_t code, DomMessage* m) {
  const ExobjLocked object{name};
  return object ? dobj_send(object.get(), code, m) : 0;
}

int32_t send_point(const ExobjName& name, int16_t code, win::POINT point, int16_t argument = 0) {
  DomMessage m{};
  m.point = point;
  m.argument = argument;
  return send_to(name, code, &m);
}

// A point just outside the object's bounds (above and left of it, or at
// its right and bottom edges, which are outside, when it starts at the
// least coordinate).
win::POINT outside_of(const ExobjName& name) {
  win::RECT b{};
  if (const ExobjLocked object{name}) b = object.get()->bounds;
  if (b.left > INT16_MIN && b.top > INT16_MIN) return pt(b.left - 1, b.top - 1);
  return pt(b.right, b.bottom);
}

void set_title_variable(int16_t id, NodeId icon) {
  char title[kTitleMax + 1] = {};
  if (icon) title_get(icon, title, sizeof title);
  exvar_set_string(0, id, 0, title);
}

// --- Seams of the modules still to come ---------------------------------------------

// The cursor and roll-over matching while no button is down: 1 when a
// roll-over response matched now. Until the marks and cursor areas land
// there is no roll-over.
int16_t cursor_update(win::POINT) {
  stub_note("excurs_update");
  return 0;
}
// The in-place object of the OLE layer, ended by a press elsewhere.
void ole_deactivate_active() { stub_note("ole_deactivate_active"); }
// The draw mode of the interaction's button objects.
void relayer_buttons(NodeId, uint16_t) { stub_note("exbutton_relayer_children"); }

// The motion module's drag: until it lands the dragged objects are kept
// here and moved by their bounds.
void set_drag(const ExobjName& name, const DragRecord& record) {
  stub_note("exmotion_set_drag");
  ExobjLocked object{name};
  if (!object) return;
  exobj_set_motion_state(object.get(), EXOBJ_MOTION_DRAGGED);
  // Its place now is the one a drop compares with.
  dobj_send(object.get(), DOM_MOVED, nullptr);
  object.release();
  exobj_send_draw_mode(name.kind, name.node, DRAWMODE_BUFFERED);
  for (Dragged& d : st().dragged)
    if (d.object.node == name.node && d.object.kind == name.kind) {
      d.record = record;
      return;
    }
  st().dragged.push_back({name, record});
}

// Every dragged object moved so that its centre lies at the point the
// constraint allows.
void drag_to(win::POINT point) {
  stub_note("exmotion_drag_to");
  exwind_clear_transition();
  for (Dragged& d : st().dragged) {
    win::POINT at{};
    exdrag_constrain(&at, &d.record, point);
    const ExobjLocked found{d.object};
    if (!found) continue;
    DisplayObject* object = found.get();
    const win::RECT b = object->bounds;
    const int32_t width = b.right - b.left, height = b.bottom - b.top;
    DomMessage m{};
    m.rect = rc(at.x - width / 2, at.y - height / 2, at.x - width / 2 + width,
                at.y - height / 2 + height);
    if (m.rect.left != b.left || m.rect.top != b.top) {
      dobj_send(object, DOM_INVAL_ERASE, nullptr);
      dobj_send(object, DOM_SET_BOUNDS, &m);
      dobj_send(object, DOM_INVAL_DRAW, nullptr);
    }
  }
  exwind_update_screen();
}

void end_drags() {
  stub_note("exmotion_end_drag");
  for (const Dragged& d : st().dragged) {
    if (const ExobjLocked object{d.object})
      exobj_set_motion_state(object.get(), EXOBJ_MOTION_STILL);
  }
  st().dragged.clear();
}

// --- Capture -----------------------------------------------------------------------

bool needs_capture() {
  const State& s = st();
  return s.left != EXCLICK_IDLE || s.right.capturing || s.middle.capturing;
}

// --- The held response -------------------------------------------------------------

bool is_hot_object(NodeId response) {
  return response && nd_class(world_of(response), node_of(response)) == RESP_HOT_OBJECT;
}

// The area a held response is tested against: its own area, or for a hot
// object without one the pressed object's bounds.
win::RECT held_area(NodeId response, const ExobjName& pressed) {
  win::RECT r{};
  if (exanswer_get_response_rect(response, &r)) return r;
  if (const ExobjLocked object{pressed}) r = object.get()->bounds;
  return r;
}

// --- Judging -----------------------------------------------------------------------

void note_object_matched(NodeId response, NodeId object) {
  const NodeId interaction = exanswer_interaction_of(response);
  if (!interaction) return;
  exbrdata_set_object_matched(interaction, object);
  extrig_signal_value(kWatchVariable, kObjectMatched);
}

// --- Dragging ----------------------------------------------------------------------

// The window's client area less half the object at each side, moved below
// the menu bar when the piece shows one and keeps its window size.
win::RECT inside_window(const win::RECT& bounds) {
  win::RECT client{};
  if (window()) win::GetClientRect(window(), &client);
  // The object spans centre - size/2 up to centre - size/2 + size: an odd
  // size reaches one pixel further right and down than left and up.
  const int32_t width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  win::RECT area = rc(client.left + width / 2, client.top + height / 2,
                      client.right - (width - width / 2), client.bottom - (height - height / 2));
  const int16_t world = open_current_piece.world;
  if (world && nd_get_attr(world, 1, ND_FIELD_COMMON_BITS + 0, nd_bit(2)) &&
      nd_get_attr(world, 1, ND_FIELD_COMMON_BITS + 1, nd_bit(6))) {
    const int32_t bar = win::GetSystemMetrics(win::SM_CYMENU);
    area.top += bar;
    area.bottom += bar;
  }
  return area;
}

void start_drag(const ExobjName& name, win::POINT point) {
  win::RECT bounds{};
  {
    const ExobjLocked object{name};
    if (!object) return;
    bounds = object.get()->bounds;
  }
  const win::POINT centre = centre_of(bounds);
  DragRecord record{};
  record.kind = EXDRAG_FREE;
  record.offset = pt(centre.x - point.x, centre.y - point.y);
  if (name.kind == EXOBJ_KIND_CONTENT) {
    const auto option = static_cast<int16_t>(nd_get_attr(
        world_of(name.node), node_of(name.node), ND_FIELD_COMMON_BITS + 3, nd_bits(0xC0, 6)));
    if (option == kMovableInWindow) {
      record.kind = EXDRAG_AREA;
      record.area = inside_window(bounds);
    } else if (option == kMovableOnPath) {
      // Along the icon's own positioning: the motion module's, still to come.
      stub_note("exmotion_drag_constraint");
    }
  }
  set_drag(name, record);
  extrig_signal_value(kWatchMotion, static_cast<int32_t>(name.node));
  if (nd_type(name.node) == ND_INTERACTION) relayer_buttons(name.node, DRAWMODE_BUFFERED);
}

// The end of a drag: the move noted and the object told, where it now
// lies (its centre in `at`). False while paused or when the object went.
bool end_drag_of(const ExobjName& name, win::POINT* at) {
  end_drags();
  if (exkernel_paused) return false;
  ExobjLocked object{name};
  if (!object) return false;
  const win::RECT b = object.get()->bounds;
  const bool moved = b.left != object.get()->reported.left || b.top != object.get()->reported.top;
  if (moved) exobj_set_placed_by(object.get(), 0);
  object.release();
  if (moved) set_title_variable(kObjectMoved, name.node);
  *at = centre_of(b);
  send_point(name, DOM_DRAG_END, *at);
  return true;
}

// The drop of a dragged object: the drag ended, then judged as an answer.
void drop(const ExobjName& name) {
  win::POINT centre{};
  if (!end_drag_of(name, &centre)) return;
  JudgeInput input{};
  input.kind = JUDGE_DROP;
  input.drop_x = centre.x;
  input.drop_y = centre.y;
  input.object = name.node;
  input.object_kind = name.kind;
  JudgeResult result{};
  if (!exjudge_judge(input, &result)) return;
  note_object_matched(result.response, name.node);
  exques_judge_and_branch(result.response, 1);
}

// --- The release -------------------------------------------------------------------

// The end of a held highlighted response: inside, the highlight has shown
// for its least time and the response branches; outside nothing matched.
void release_held(bool inside) {
  State& s = st();
  const NodeId response = s.held_response;
  const NodeId highlight = s.held_highlight;
  const bool hot = s.hot_object != 0;
  const ExobjName pressed = s.pressed;
  if (inside) exclick_wait_since(s.click_ticks, EXCLICK_HILITE_MS);
  if (s.hilite_shown) {
    exbutton_highlight(highlight);
    s.hilite_shown = 0;
  }
  s.held_response = s.held_highlight = 0;
  s.hot_object = 0;
  // A pause that came while the response was held keeps the tasks held.
  if (!exkernel_paused) extask_set_running(1);
  if (!inside) return;
  if (hot) note_object_matched(response, pressed.node);
  exques_judge_and_branch(response, 1);
}

void release_click(win::POINT point) {
  const win::RECT at{point.x, point.y, point.x, point.y};
  if (exkernel_send_input(&at, 0)) return;
  if (exkernel_end_continue_wait(0)) return;
  if (exkernel_fire_click_or_key()) return;
  send_point(st().pressed, DOM_DRAG_END, point);
}

// --- The other buttons -------------------------------------------------------------

void tracker_release(Tracker& t, win::POINT point) {
  if (t.capturing) {
    t.capturing = 0;
    exclick_release_capture();
  }
  if (t.down) send_point(t.object, t.up_code, point);
  t.down = 0;
}

// The tracker's press ends without its release: the object hears its up
// code away from itself.
void tracker_lost(Tracker& t) {
  t.capturing = 0;
  if (t.down) send_point(t.object, t.up_code, outside_of(t.object));
  t.down = 0;
}

void tracker_press(Tracker& t, win::POINT point, int16_t double_click) {
  if (t.down) tracker_release(t, point);
  ExobjName name{};
  t.object = exobj_hit_test(point, &name) ? name : ExobjName{};
  if (send_point(t.object, t.down_code, point, double_click)) {
    t.down = 1;
    t.capturing = 1;
    exclick_set_capture();
  }
}

// Ends what a left press in state `old` began without its release: the
// state is already idle.
void end_left_press(ExclickState old) {
  State& s = st();
  switch (old) {
    case EXCLICK_IDLE:
      // A press that moved away from its object ends its drag there.
      if (s.moved_from.node) send_point(s.moved_from, DOM_DRAG_END, s.last_point);
      s.moved_from = {};
      break;
    case EXCLICK_HILITE:
      release_held(false);
      break;
    case EXCLICK_OBJECT:
      // The object ends its press away from itself, so that nothing (a
      // button's press) happens as at a release over it; what was to follow
      // a real release does not.
      s.after_release = nullptr;
      send_point(s.pressed, DOM_MOUSE_UP, outside_of(s.pressed));
      break;
    case EXCLICK_DRAG: {
      // The object stays where it was dragged to, its move noted, but
      // nothing was dropped: no answer is judged.
      win::POINT centre{};
      end_drag_of(s.pressed, &centre);
      break;
    }
    case EXCLICK_LENT: {
      const ExclickPointProc release = s.lent_release;
      s.lent_release = s.lent_move = nullptr;
      if (release) release(s.last_point);
      break;
    }
    case EXCLICK_CLICK:
    case EXCLICK_CLICK_MOVE:
      // No release: no click.
      break;
  }
}

}  // namespace

// --- Routing -------------------------------------------------------------------------

void exclick_route(win::UINT message, win::LPARAM lParam) {
  const win::POINT point{static_cast<int16_t>(win::LOWORD(lParam)),
                         static_cast<int16_t>(win::HIWORD(lParam))};
  switch (message) {
    case win::WM_MOUSEMOVE:
      exclick_mouse_move(point);
      extrig_signal_value(kWatchMouseMove, 0);
      return;
    case win::WM_LBUTTONDOWN:
    case win::WM_LBUTTONDBLCLK:
      exclick_mouse_down(point, message == win::WM_LBUTTONDBLCLK ? 1 : 0);
      if (message == win::WM_LBUTTONDOWN) extrig_signal_value(kWatchMouseButton, 0);
      return;
    case win::WM_LBUTTONUP:
      exclick_mouse_up(point);
      extrig_signal_value(kWatchMouseButton, 0);
      return;
    case win::WM_RBUTTONDOWN:
    case win::WM_RBUTTONUP:
    case win::WM_MBUTTONDOWN:
    case win::WM_MBUTTONUP:
      extrig_signal_value(kWatchMouseButton, 0);
      exclick_other_button(message, point);
      return;
    case win::WM_RBUTTONDBLCLK:
    case win::WM_MBUTTONDBLCLK:
      exclick_other_button(message, point);
      return;
    default:
      return;
  }
}

// --- The left button -----------------------------------------------------------------

void exclick_mouse_down(win::POINT point, int16_t double_click) {
  State& s = st();
  s.after_release = nullptr;
  if (s.left != EXCLICK_IDLE)
    exclick_mouse_up(point);
  else
    ole_deactivate_active();
  s.double_click = double_click ? 1 : 0;
  s.click_ticks = win::GetTickCount();
  s.click_recorded = 1;
  s.click_point = point;
  s.last_point = point;
  s.moved_from = {};
  exvar_set_string(0, kObjectClicked, 0, "");
  exvar_set_string(0, kWordClicked, 0, "");
  exvar_set_string(0, kLineClicked, 0, "");

  ExobjName name{};
  s.pressed = exobj_hit_test(point, &name) ? name : ExobjName{};
  if (s.pressed.node) {
    set_title_variable(kObjectClicked, s.pressed.node);
    set_title_variable(kLastObjectClicked, s.pressed.node);
    DomMessage m{};
    m.point = point;
    m.argument = s.double_click;
    if (ExobjLocked object{s.pressed}) {
      m.id = object.get()->id;
      const int32_t taken = dobj_send(object.get(), DOM_MOUSE_DOWN, &m);
      object.release();
      if (taken) {
        s.left = EXCLICK_OBJECT;
        exclick_set_capture();
        return;
      }
    }
  }
  if (exclick_judge_click(point, s.double_click)) return;
  if (s.double_click) {
    end_drags();
    if (s.pressed.node && nd_type(s.pressed.node) == ND_INTERACTION)
      relayer_buttons(s.pressed.node, exdisp_get_layer(s.pressed.node, 1044) > 0
                                          ? DRAWMODE_BUFFERED
                                          : DRAWMODE_BACKGROUND);
    exclick_release_capture();
    return;
  }
  if (s.pressed.node && s.pressed.kind == kKindResponseButton) return;
  if (s.pressed.node && exobj_is_content_kind(s.pressed.kind) &&
      exdata_get_field(s.pressed.node, kFieldMovable)) {
    start_drag(s.pressed, point);
    s.left = EXCLICK_DRAG;
  } else if (s.pressed.node && exdata_get_field(s.pressed.node, kFieldClickStays)) {
    s.left = EXCLICK_CLICK;
  } else {
    s.left = EXCLICK_CLICK_MOVE;
  }
  exclick_set_capture();
}

void exclick_mouse_move(win::POINT point) {
  State& s = st();
  s.last_point = point;
  // The capture went elsewhere without a word (another window took it):
  // what the press began ends as if released away from it.
  if (s.left != EXCLICK_IDLE && window() && win::GetCapture() != window()) {
    exclick_capture_lost();
    return;
  }
  switch (s.left) {
    case EXCLICK_IDLE: {
      if (cursor_update(point)) return;
      if (!exobj_mouse_over()) break;
      ExobjName name{};
      const ExobjName now = exobj_hit_test(point, &name) ? name : ExobjName{};
      if (now.node == s.hover.node && now.kind == s.hover.kind) {
        if (now.node) {
          const ExobjLocked object{now};
          if (object && object.get()->flags & DOBJ_MOUSE_OVER) {
            DomMessage m{};
            m.point = point;
            dobj_send(object.get(), DOM_MOUSE_WITHIN, &m);
          }
        }
        break;
      }
      for (const auto& [who, code] :
           {std::pair{s.hover, DOM_MOUSE_LEAVE}, {now, DOM_MOUSE_ENTER}}) {
        const ExobjLocked object{who};
        if (object && object.get()->flags & DOBJ_MOUSE_OVER) {
          DomMessage m{};
          m.point = point;
          dobj_send(object.get(), code, &m);
        }
      }
      s.hover = now;
      break;
    }
    case EXCLICK_OBJECT:
      send_point(s.pressed, DOM_MOUSE_TRACK, point);
      break;
    case EXCLICK_HILITE: {
      const int16_t inside = win::PtInRect(&s.held_rect, point) ? 1 : 0;
      if (inside != s.inside) {
        s.inside = inside;
        exbutton_highlight(s.held_highlight);
        s.hilite_shown = static_cast<int16_t>(!s.hilite_shown);
      }
      break;
    }
    case EXCLICK_DRAG:
      drag_to(point);
      break;
    case EXCLICK_LENT:
      if (s.lent_move) s.lent_move(point);
      break;
    case EXCLICK_CLICK_MOVE: {
      const int32_t dx = point.x - s.click_point.x, dy = point.y - s.click_point.y;
      if (dx * dx + dy * dy >= kMoveAwaySquared) {
        s.left = EXCLICK_IDLE;
        s.moved_from = s.pressed;
      }
      break;
    }
    case EXCLICK_CLICK:
      break;
  }
  if (!exkernel_paused && curs_hide_count() >= 0) {
    CursorRef current{}, base{};
    curs_get(&current);
    curs_get_base(&base);
    if (curs_ref_equal(&current, &base)) curs_restore_base();
  }
}

void exclick_mouse_up(win::POINT point) {
  State& s = st();
  const ExclickState old = s.left;
  s.left = EXCLICK_IDLE;
  exclick_release_capture();
  switch (old) {
    case EXCLICK_IDLE:
      if (s.moved_from.node) send_point(s.moved_from, DOM_DRAG_END, point);
      s.moved_from = {};
      break;
    case EXCLICK_OBJECT: {
      send_point(s.pressed, DOM_MOUSE_UP, point);
      const ExclickAfterRelease after = s.after_release;
      s.after_release = nullptr;
      if (after) after(s.after_first, s.after_second);
      break;
    }
    case EXCLICK_HILITE:
      release_held(s.inside != 0);
      break;
    case EXCLICK_DRAG:
      drop(s.pressed);
      break;
    case EXCLICK_CLICK:
    case EXCLICK_CLICK_MOVE:
      release_click(point);
      break;
    case EXCLICK_LENT: {
      const ExclickPointProc release = s.lent_release;
      s.lent_release = s.lent_move = nullptr;
      if (release) release(point);
      break;
    }
  }
}

void exclick_other_button(win::UINT message, win::POINT point) {
  State& s = st();
  switch (message) {
    case win::WM_RBUTTONDOWN:
    case win::WM_RBUTTONDBLCLK:
      tracker_press(s.right, point, message == win::WM_RBUTTONDBLCLK ? 1 : 0);
      return;
    case win::WM_RBUTTONUP:
      tracker_release(s.right, point);
      return;
    case win::WM_MBUTTONDOWN:
    case win::WM_MBUTTONDBLCLK:
      tracker_press(s.middle, point, message == win::WM_MBUTTONDBLCLK ? 1 : 0);
      return;
    case win::WM_MBUTTONUP:
      tracker_release(s.middle, point);
      return;
    default:
      return;
  }
}

int16_t exclick_judge_click(win::POINT point, int16_t double_click) {
  State& s = st();
  JudgeInput input{};
  input.kind = JUDGE_CLICK;
  input.x = static_cast<int16_t>(point.x);
  input.y = static_cast<int16_t>(point.y);
  input.double_click = double_click;
  input.object = s.pressed.node;
  input.object_kind = s.pressed.kind;
  JudgeResult result{};
  if (!exjudge_judge(input, &result)) return 0;
  if (result.highlight) {
    s.held_response = result.response;
    s.held_highlight = result.highlight;
    s.hot_object = is_hot_object(result.highlight) ? 1 : 0;
    s.held_rect = held_area(result.highlight, s.pressed);
    exbutton_highlight(result.highlight);
    s.hilite_shown = 1;
    s.inside = 1;
    s.left = EXCLICK_HILITE;
    extask_set_running(0);
    exclick_set_capture();
    return 1;
  }
  if (is_hot_object(result.response)) note_object_matched(result.response, s.pressed.node);
  exques_judge_and_branch(result.response, 1);
  return 1;
}

int16_t exclick_get_last_click(win::POINT* point, uint32_t* ticks, uint32_t* object) {
  const State& s = st();
  if (point) *point = s.click_point;
  if (ticks) *ticks = s.click_recorded ? s.click_ticks : 0;
  if (object) *object = s.pressed.node;
  return s.double_click;
}

// --- Capture -------------------------------------------------------------------------

void exclick_capture(ExclickPointProc release, ExclickPointProc move) {
  State& s = st();
  // The press in progress ends first, as at a loss of the capture: a
  // dragged object stays where it is, a held one hears its release away.
  const ExclickState old = s.left;
  s.left = EXCLICK_IDLE;
  end_left_press(old);
  s.lent_release = release;
  s.lent_move = move;
  s.left = EXCLICK_LENT;
  exclick_set_capture();
}

void exclick_set_capture() {
  if (window() && win::GetCapture() != window()) win::SetCapture(window());
}

void exclick_release_capture() {
  if (needs_capture()) return;
  if (window() && win::GetCapture() == window()) win::ReleaseCapture();
}

void exclick_end_loan(ExclickPointProc release) {
  State& s = st();
  if (s.left != EXCLICK_LENT || s.lent_release != release) return;
  s.left = EXCLICK_IDLE;
  s.lent_release = s.lent_move = nullptr;
  exclick_release_capture();
}

void exclick_capture_lost() {
  State& s = st();
  const ExclickState old = s.left;
  s.left = EXCLICK_IDLE;
  tracker_lost(s.right);
  tracker_lost(s.middle);
  end_left_press(old);
  exclick_release_capture();
}

// Whatever a press began would wait for a release that is not heard while
// paused; a drag so ends as at a release while paused (nothing judged).
void exclick_pause() { exclick_capture_lost(); }

int16_t exclick_click_recorded() { return st().click_recorded; }

void exclick_set_after_release(ExclickAfterRelease callback, int32_t first, int32_t second) {
  State& s = st();
  s.after_release = callback;
  s.after_first = first;
  s.after_second = second;
}

void exclick_wait_since(uint32_t start, uint32_t ms) {
  for (;;) {
    const uint32_t passed = win::GetTickCount() - start;
    if (passed >= ms) return;
    const uint32_t left = ms - passed;
    if (win::host_config().virtual_clock)
      win::clock_virtual_advance(left);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(left));
  }
}

// --- Queries and the start -----------------------------------------------------------

ExclickState exclick_state() { return st().left; }
ExobjName exclick_pressed_object() { return st().pressed; }
int16_t exclick_hilite_shown() { return st().hilite_shown; }

void exclick_init() {
  State& s = st();
  if (s.left != EXCLICK_IDLE || s.right.capturing || s.middle.capturing) {
    s.left = EXCLICK_IDLE;
    s.right.capturing = s.middle.capturing = 0;
    exclick_release_capture();
  }
  s = State{};
}
