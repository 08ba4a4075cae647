// The presentation window and its objects (engine/exwind.h): the engine's
// hook on the main window, closing, the pending transition and the screen
// update, activation, zooms, drag constraints, input flush, the cover
// window and module 13.
#include "engine/exwind.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame/clk.h"
#include "core/frame/jmp.h"
#include "core/frame/main.h"
#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/mem/stub.h"
#include "core/store/rm.h"
#include "core/store/rm_file.h"
#include "core/world/nd.h"
#include "display/bmcache.h"
#include "display/color.h"
#include "display/dom.h"
#include "display/fx.h"
#include "display/key.h"
#include "display/rlist.h"
#include "display/screen.h"
#include "display/wnd.h"
#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exclick.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/exstubs.h"
#include "ext/services.h"
#include "win/gdi/gdi.h"
#include "win/kernel/trace.h"

namespace {

// Trigger classes and the system variables the window signals.
constexpr int16_t kWatchSystemVariable = 1;
constexpr int16_t kWatchActiveObject = 9;
constexpr int32_t kSysvarWindowLeft = 8209;
constexpr int32_t kSysvarWindowTop = 8307;
constexpr int32_t kSysvarWindowWidth = 8235;
constexpr int32_t kSysvarWindowHeight = 8236;

// The window's own messages the hook answers.
constexpr win::UINT kMsgForwardedMouse = 0x4A;
constexpr win::UINT kLastMouseMessage = 0x209;
constexpr win::UINT kMsgImeReport = 0x280;
constexpr win::UINT kMsgPresActivate = 0x464;

// What the sync clock waits for, and the icon types a screen update reports.
constexpr int16_t kSyncStart = 1;
constexpr int16_t kSyncFinish = 2;

constexpr int32_t kPluginNameRoom = 64;
constexpr const char* kCoverClass = "PGN_COVER";

// The saved block: four record numbers, the active object, the
// application-active flag, the next display-record id.
enum Record : int16_t { kRecordList, kRecordStates, kRecordIndex, kRecordPalette, kRecords };

struct Transition {
  int16_t id = EXWIND_TRANSITION_UNSET;
  NodeId node = 0;
  int16_t item = 0;
  int16_t page = 0;  // a framework's page transition is pending
};

struct State {
  Transition transition;
  Transition drawing;  // the one the erase callback draws with
  int16_t records[kRecords] = {};
  EngineActiveObject active{};
  int16_t app_active = 0;
  bool show_pending = false;
};

State& st() {
  static State state;
  return state;
}

void trace_line(const std::string& text) {
  if (win::trace_on("presentation")) win::trace("presentation", text);
}

std::string rect_text(const win::RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

int16_t broadcast(int16_t operation) {
  ModuleMessage m{};
  m.operation = operation;
  return ex_module_broadcast(&m);
}

// The screen follows the engine: the presentation window once a session is
// open; none while the engine's window has no session. A new or resized
// presentation is drawn whole.
void track_presentation() {
  const win::HWND engine = ex_input_state.pres_window;
  const win::HWND pres = ex_session_open() ? engine : 0;
  if (!pres) {
    if (engine && screen_window() == engine) screen_forget_window();
    return;
  }
  const win::RECT before = *screen_presentation_rect();
  const bool same = pres == screen_window();
  if (same) {
    screen_read_client_rect(pres);
  } else {
    screen_set_window(pres);
  }
  const win::RECT& now = *screen_presentation_rect();
  if (!same || now.right != before.right || now.bottom != before.bottom) {
    screen_invalidate(&now, DRAWMODE_BACKGROUND);
  }
}

// An engine-object walk holds the presentation list locked.
bool walk_in_progress() { return dobj_presentation_list()->lock_count != 0; }

void report_sync(int16_t event) {
  SessionInfo info{};
  experm_get_session_info(&info);
  if (info.sync_kind != event) return;
  experm_sync_event(event, ND_DISPLAY, 0);
  experm_sync_event(event, ND_ERASE, 0);
}

// The update pass's erase callback while a transition draws: the area the
// pass restores goes to the window through the transition.
void draw_with_transition(RectList list, win::HDC source, win::HDC target,
                          const win::RECT* presentation) {
  win::RECT bounds{};
  if (!rlist_bounds(list, &bounds)) return;
  const Transition& t = st().drawing;
  fx_run(target, source, &bounds, presentation, t.id, t.node, t.item);
}

bool is_sprite(NodeId node) { return node && nd_type(node) == ND_SPRITE; }

// DOM_ACTIVATE to (kind, node): its answer, 0 when there is no such object.
int32_t send_activate(int16_t kind, NodeId node, int16_t flag, win::HDC dc) {
  DisplayObject* object = exobj_find(kind, node);
  if (!object) return 0;
  DomMessage m{};
  m.argument = flag;
  m.dc = dc;
  const int32_t answer = dobj_send(object, DOM_ACTIVATE, &m);
  dml_unlock(dobj_presentation_list());
  return answer;
}

void focus_presentation() {
  if (const win::HWND pres = ex_input_state.pres_window) win::SetFocus(pres);
}

// The zoom's record: the object's picture as it looked before the zoom.
struct ZoomObject {
  DisplayObject header;
  win::HDC picture;
  win::HBITMAP bitmap;
  win::HGDIOBJ old_bitmap;
  int32_t width;
  int32_t height;
};

// Draws the object into a memory context the size of its bounds; false
// when the context or its bitmap cannot be made.
bool take_picture(DisplayObject* object, ZoomObject* zoom) {
  const win::RECT bounds = object->bounds;
  zoom->width = bounds.right - bounds.left;
  zoom->height = bounds.bottom - bounds.top;
  if (zoom->width <= 0 || zoom->height <= 0) return false;
  win::HDC screen = win::GetDC(0);
  zoom->picture = win::CreateCompatibleDC(screen);
  zoom->bitmap = zoom->picture ? win::CreateCompatibleBitmap(screen, zoom->width, zoom->height) : 0;
  win::ReleaseDC(0, screen);
  if (!zoom->bitmap) {
    if (zoom->picture) win::DeleteDC(zoom->picture);
    zoom->picture = 0;
    return false;
  }
  zoom->old_bitmap = win::SelectObject(zoom->picture, zoom->bitmap);
  color_select_palette(zoom->picture);
  win::SetWindowOrgEx(zoom->picture, bounds.left, bounds.top, nullptr);
  const RectList area = rlist_add(bounds, 0);
  dobj_fill_background(area, zoom->picture);
  const RectList pending = object->redraw;
  object->redraw = area;
  DomMessage m{};
  m.argument = static_cast<int16_t>(object->flags & DOBJ_DRAWMODE_MASK);
  m.dc = zoom->picture;
  dobj_send(object, DOM_DRAW, &m);
  object->redraw = pending;
  win::SetWindowOrgEx(zoom->picture, 0, 0, nullptr);
  return true;
}

void drop_picture(ZoomObject* zoom) {
  if (!zoom->picture) return;
  win::SelectObject(zoom->picture, zoom->old_bitmap);
  win::DeleteObject(zoom->bitmap);
  win::DeleteDC(zoom->picture);
  zoom->picture = 0;
  zoom->bitmap = 0;
}

// Gives the zoom object the rectangle, in the order the direction wants.
void zoom_frame(int32_t id, const win::RECT& rect, int16_t direction) {
  DomMessage m{};
  m.rect = rect;
  if (direction == EXZOOM_APPEAR) {
    dobj_send_to_id(id, DOM_SET_BOUNDS, &m);
    dobj_send_to_id(id, DOM_INVAL_ERASE, nullptr);
  } else {
    dobj_send_to_id(id, DOM_INVAL_ERASE, nullptr);
    dobj_send_to_id(id, DOM_SET_BOUNDS, &m);
  }
  trace_line("zoom frame " + rect_text(rect));
  exwind_flush(EXWIND_KEEP);
}

// The engine objects' neighbours: a zoomed object shrinks away before it
// is erased, and the active object is given up.
void zoom_out_hook(int16_t kind, NodeId node) { exzoom_run(kind, node, EXZOOM_DISAPPEAR); }

void deactivate_hook(DisplayObject* object) {
  EngineActiveObject& active = st().active;
  if (!active.node || exobj_node(object) != active.node || exobj_kind(object) != active.kind)
    return;
  DomMessage m{};
  m.argument = 0;
  dobj_send(object, DOM_ACTIVATE, &m);
  active = EngineActiveObject{};
}

void install_hooks() {
  exobj_set_display_hooks(
      ExobjDisplayHooks{.zoom_out = zoom_out_hook, .deactivate = deactivate_hook});
}

// Sends the code to every object of the presentation list; answers ignored.
void send_all(int16_t code, int16_t argument = 0) {
  DomMessage m{};
  m.argument = argument;
  dobj_broadcast(dobj_presentation_list(), 0, code, &m);
}

int16_t send_each_idle(DisplayObject* object, void*) {
  DomMessage m{};
  dobj_send(object, DOM_IDLE_STEP, &m);
  return 1;
}

int16_t name_each(DisplayObject* object, void* context) {
  static_cast<std::vector<ExobjName>*>(context)->push_back(
      ExobjName{.node = exobj_node(object), .kind = exobj_kind(object)});
  return 1;
}

// The motion task runs while the presentation shows; it waits for the
// motion module.
void add_motion_task() { stub_note("exmotion_add_task"); }
void remove_motion_task() { stub_note("exmotion_remove_task"); }

}  // namespace

// --- Transitions and the screen update ---------------------------------------------------

void exwind_set_transition(int16_t id, NodeId node, int16_t item) {
  Transition& t = st().transition;
  if (id == EXWIND_TRANSITION_PLUGIN && node) {
    const int16_t world = nd_id_world(node), number = nd_id_node(node);
    char name[kPluginNameRoom + 1] = {};
    if (MemBlockOwner text{nd_group_get_hand(world, number, static_cast<uint16_t>(item + 1))}) {
      std::memcpy(name, text.get(),
                  static_cast<size_t>(std::min<int32_t>(mem_size(text.get()), kPluginNameRoom)));
    }
    if (const int16_t index = fx_plugin_index(name)) {
      id = static_cast<int16_t>(EXWIND_TRANSITION_PLUGIN + index);
    } else {
      char shown[kPluginNameRoom + 1] = {};
      MemBlockOwner own{nd_group_get_hand(world, number, static_cast<uint16_t>(item))};
      if (own) {
        std::memcpy(shown, own.get(),
                    static_cast<size_t>(std::min<int32_t>(mem_size(own.get()), kPluginNameRoom)));
      }
      fx_report_missing(shown[0] ? shown : name);
    }
  }
  if (id == t.id) return;
  if (t.id != EXWIND_TRANSITION_UNSET) {
    if (id == EXWIND_TRANSITION_NONE && t.page) return;
    // The changes made so far appear with the transition they asked for.
    if (t.id != EXWIND_ZOOM_BOX && t.id != EXWIND_ZOOM_BANDS) exwind_flush(EXWIND_FORGET);
  }
  trace_line("transition " + std::to_string(id) + " " + exobj_node_text(node) + " item " +
             std::to_string(item));
  t.id = id;
  t.node = node;
  t.item = item;
}

void exwind_clear_transition() {
  Transition& t = st().transition;
  t.id = EXWIND_TRANSITION_NONE;
  t.node = 0;
  t.item = 0;
}
int16_t exwind_get_transition() { return st().transition.id; }
NodeId exwind_get_transition_node() { return st().transition.node; }
int16_t exwind_get_transition_item() { return st().transition.item; }
void exwind_set_transition_id(int16_t id) { st().transition.id = id; }
void exwind_set_page_pending(int16_t flag) { st().transition.page = flag ? 1 : 0; }
int16_t exwind_page_pending() { return st().transition.page; }

void exwind_forget_transition() {
  dobj_set_erase_callback(nullptr);
  exwind_clear_transition();
  st().transition.page = 0;
}

int16_t exwind_flush(int16_t forget) {
  if (walk_in_progress()) return 0;
  track_presentation();
  if (!dobj_update_pending()) return 0;
  report_sync(kSyncStart);
  State& s = st();
  const int16_t id = s.transition.id;
  const bool through = id != EXWIND_TRANSITION_UNSET && id != EXWIND_TRANSITION_NONE &&
                       id != EXWIND_ZOOM_BOX && id != EXWIND_ZOOM_BANDS;
  const DobjEraseCallback before = dobj_erase_callback();
  if (through) {
    s.drawing = s.transition;
    dobj_set_erase_callback(draw_with_transition);
  }
  screen_flush();
  if (through) dobj_set_erase_callback(before);
  if (forget) {
    exwind_clear_transition();
    s.transition.page = 0;
  }
  report_sync(kSyncFinish);
  return 0;
}

void exwind_update_screen() { exwind_flush(EXWIND_FORGET); }

int16_t exwind_update_pending() {
  track_presentation();
  return dobj_update_pending();
}

void exwind_show_after_jump() { broadcast(EXM_SHOW); }

void exwind_invalidate_all() {
  track_presentation();
  if (screen_window()) screen_invalidate(screen_presentation_rect(), DRAWMODE_BACKGROUND);
}

void exwind_presentation_rect(win::RECT* out) {
  if (!out) return;
  const win::HWND pres = ex_input_state.pres_window;
  if (!pres) {
    wnd_presentation_area(out);
    return;
  }
  win::GetClientRect(pres, out);
  screen_window_rect_to_pres(out);
}

// --- The window ----------------------------------------------------------------------

void exwind_paint(win::HWND window) {
  track_presentation();
  win::PAINTSTRUCT ps;
  win::BeginPaint(window, &ps);
  const bool composed = window == screen_window();
  if (composed) {
    // Only the window is repainted, from the composed picture.
    win::RECT area = ps.rcPaint;
    screen_window_rect_to_pres(&area);
    screen_invalidate(&area, DRAWMODE_DIRECT);
  }
  win::EndPaint(window, &ps);
  if (composed) screen_flush();
}

void ex_window_moved() {
  broadcast(EXM_MOVED);
  extrig_signal_value(kWatchSystemVariable, kSysvarWindowLeft);
  extrig_signal_value(kWatchSystemVariable, kSysvarWindowTop);
}

void ex_window_sized(win::HWND) {
  track_presentation();
  extrig_signal_value(kWatchSystemVariable, kSysvarWindowWidth);
  extrig_signal_value(kWatchSystemVariable, kSysvarWindowHeight);
}

int16_t ex_is_active_window() {
  const win::HWND pres = ex_input_state.pres_window;
  return pres && win::GetActiveWindow() == pres ? 1 : 0;
}

void ex_flush_input(int16_t flags) {
  const win::HWND pres = ex_input_state.pres_window;
  if (!pres) return;
  win::MSG msg;
  if (flags & EX_FLUSH_MOUSE) {
    while (win::PeekMessage(&msg, pres, win::WM_MOUSEMOVE, 0x209, win::PM_REMOVE)) {
    }
  }
  if (flags & EX_FLUSH_KEYS) {
    while (win::PeekMessage(&msg, pres, win::WM_KEYDOWN, 0x108, win::PM_REMOVE)) {
    }
  }
}

namespace {

win::LRESULT cover_proc(win::HWND window, win::UINT message, win::WPARAM wParam,
                        win::LPARAM lParam) {
  switch (message) {
    case win::WM_PAINT:
      win::ValidateRect(window, nullptr);
      return 0;
    case win::WM_ERASEBKGND:
    case win::WM_NCHITTEST:
    case win::WM_NCPAINT:
      return 0;
    default:
      return win::DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

win::HWND ex_create_cover(win::HWND window) {
  // Registered once, for as long as the window layer knows the class.
  win::WNDCLASS known{};
  if (!win::GetClassInfo(main_instance(), kCoverClass, &known)) {
    win::WNDCLASS wc{};
    wc.lpfnWndProc = cover_proc;
    wc.hInstance = main_instance();
    wc.hCursor = win::LoadCursor(0, win::IDC_ARROW);
    wc.lpszClassName = kCoverClass;
    if (!win::RegisterClass(&wc)) return 0;
  }
  win::RECT r{};
  win::GetWindowRect(window, &r);
  const win::HWND cover =
      win::CreateWindow(kCoverClass, "", win::WS_POPUP, r.left, r.top, r.right - r.left + 1,
                        r.bottom - r.top + 1, window, 0, main_instance(), nullptr);
  if (cover) win::ShowWindow(cover, win::SW_SHOWNOACTIVATE);
  return cover;
}

void ex_send_ime_report(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  const EngineActiveObject active = st().active;
  if (!active.node) return;
  DisplayObject* object = exobj_find(active.kind, active.node);
  if (!object) return;
  DomMessage m{};
  m.sub_code = static_cast<int16_t>(message);
  m.argument = static_cast<int16_t>(wParam);
  m.result = static_cast<int32_t>(lParam);
  dobj_send(object, DOM_IME_REPORT, &m);
  dml_unlock(dobj_presentation_list());
}

void exwind_route_mouse(win::UINT message, win::LPARAM lParam) { exclick_route(message, lParam); }

void exwind_zoom_updates() { exobj_for_each(send_each_idle, nullptr, nullptr); }

namespace {

// A child's forwarded mouse message: the child hears that it arrived, and
// the presentation window gets the message at the point in its own client
// coordinates.
void forward_mouse(win::HWND window, win::WPARAM child, win::LPARAM lParam) {
  const auto* given = win::lparam_ptr<const ExwindForwardedMouse>(lParam);
  if (!given || given->tag != EXWIND_FORWARD_TAG || given->zero != 0) return;
  const ExwindForwardedMouse r = *given;  // the child may drop it once answered
  if (r.message < win::WM_MOUSEMOVE || r.message > kLastMouseMessage) return;
  win::SendMessage(static_cast<win::HWND>(child), EXWIND_FORWARD_REPLY, 0, 0);
  win::POINT p{.x = r.x, .y = r.y};
  win::ScreenToClient(window, &p);
  win::SendMessage(window, r.message, r.keys,
                   win::MAKELPARAM(static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y)));
}

}  // namespace

int16_t ex_pres_wndproc(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam,
                        win::LRESULT* result) {
  State& s = st();
  switch (message) {
    case win::WM_CREATE:
      s.show_pending = true;
      return 0;
    case win::WM_MOVE:
      ex_window_moved();
      return 0;
    case win::WM_SIZE:
      ex_window_sized(window);
      return 0;
    case win::WM_PAINT:
      // The window procedure's own painting would find nothing left to do.
      exwind_paint(window);
      *result = 0;
      return 1;
    case win::WM_CLOSE:
      main_request_close();
      *result = 0;
      return 1;
    case win::WM_ERASEBKGND:
      *result = 1;
      return 1;
    case win::WM_ENDSESSION:
      if (wParam) {
        jmp_save_resume();
        // The session is saved and closed as the close would: the terminate
        // list that follows would drop what it changed. A failure is logged
        // (and alerted) by the save; the session ends all the same.
        (void)ex_save_all(0);
        ex_records_end();
        ex_input_state.pres_window = 0;
        win::DestroyWindow(window);
      }
      return 0;
    case win::WM_SHOWWINDOW:
      if (s.show_pending) {
        s.show_pending = false;
        broadcast(EXM_SHOW);
      }
      return 0;
    case win::WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == win::SC_CLOSE) jmp_save_resume();
      return 0;
    case win::WM_KEYDOWN:
    case win::WM_SYSKEYDOWN:
    case win::WM_KEYUP:
    case win::WM_SYSKEYUP:
    case win::WM_CHAR: {
      const bool down = message == win::WM_KEYDOWN || message == win::WM_SYSKEYDOWN;
      if (down && main_both_flags()) return 0;
      if (exkernel_paused || !ex_is_active_window()) return 0;
      win::UINT plain = message;
      if (message == win::WM_SYSKEYDOWN) plain = win::WM_KEYDOWN;
      if (message == win::WM_SYSKEYUP) plain = win::WM_KEYUP;
      KeyEvent event{};
      key_event_from_message(plain, wParam, lParam, &event);
      exkey_post_key(&event);
      return 0;
    }
    case kMsgImeReport:
      ex_send_ime_report(message, wParam, lParam);
      return 0;
    case kMsgPresActivate:
      // A press held across losing the activation ends there.
      if (!wParam) exclick_capture_lost();
      if (!exkernel_paused) broadcast(wParam ? EXM_ACTIVATE : EXM_DEACTIVATE);
      return 0;
    case win::WM_CANCELMODE:
    case win::WM_KILLFOCUS:
      exclick_capture_lost();
      return 0;
    case kMsgForwardedMouse:
      forward_mouse(window, wParam, lParam);
      return 0;
    case POST_RESET_PALETTE:
      // SetPalette without a file: the piece's own palette, and no
      // transition left to show the old one.
      exwind_forget_transition();
      color_reset_palette();
      *result = 0;
      return 1;
    default:
      if (message >= win::WM_MOUSEMOVE && message <= kLastMouseMessage && !exkernel_paused) {
        exwind_route_mouse(message, lParam);
        // Without a presentation window nothing else would take it.
        if (!ex_input_state.pres_window) {
          *result = 0;
          return 1;
        }
      }
      return 0;
  }
}

void ex_pres_close(win::HWND window) {
  if (win::trace_on("engine")) win::trace("engine", "close");
  (void)ex_save_all(0);  // a failure is logged (and alerted) by the save; closing goes on
  broadcast(EXM_CLOSE);
  color_term();
  if (open_piece_is_open()) close_piece(0);
  // The presentation window is gone from here on: nothing may reach the
  // engine through it while it is destroyed.
  ex_input_state.pres_window = 0;
  screen_forget_window();
  win::DestroyWindow(window);
}

void ex_close_main(win::HWND main_window) { ex_pres_close(main_window); }

// --- The active object ---------------------------------------------------------------

EngineActiveObject* exwind_get_active(EngineActiveObject* out) {
  if (out) *out = st().active;
  return out;
}

int16_t exwind_activate(int16_t kind, NodeId node) {
  State& s = st();
  if (s.active.node == node && (!node || s.active.kind == kind)) {
    if (node && !is_sprite(node)) focus_presentation();
    return 1;
  }
  const win::HWND pres = ex_input_state.pres_window;
  const win::HDC dc = pres ? screen_get_dc(pres) : 0;
  const bool accepted = !node || send_activate(kind, node, 1, dc) != 0;
  if (accepted && s.active.node) send_activate(s.active.kind, s.active.node, 0, dc);
  if (dc) screen_release_dc(pres, dc);
  if (!accepted) return 0;
  s.active = EngineActiveObject{.node = node, .kind = kind};
  s.app_active = ex_is_active_window();
  extrig_signal_value(kWatchActiveObject, static_cast<int32_t>(node));
  if (node && s.app_active && !is_sprite(node)) focus_presentation();
  return 1;
}

void exwind_note_activation(int16_t flag) {
  State& s = st();
  flag = flag ? 1 : 0;
  if (flag == s.app_active) return;
  s.app_active = flag;
  if (s.active.node) send_activate(s.active.kind, s.active.node, flag, 0);
}

void exwind_deactivate_all() {
  State& s = st();
  if (s.active.node) send_activate(s.active.kind, s.active.node, 0, 0);
  s.active = EngineActiveObject{};
  exanswer_clear_drag();  // the dropped object a target area remembers
  // Named first: each erase goes through the engine's own (its display
  // line, zoom and hooks), never inside the walk.
  std::vector<ExobjName> names;
  exobj_for_each(name_each, &names, nullptr);
  for (const ExobjName& n : names) exobj_erase(n.node, n.kind);
}

// --- Zooms ---------------------------------------------------------------------------

ExzoomTiming exzoom_timing(int32_t width, int32_t height, int32_t chunk) {
  const int32_t b = std::max<int32_t>(FX_MAX_SMOOTHNESS - std::min(chunk, FX_MAX_SMOOTHNESS), 1);
  const int32_t step = std::max<int32_t>((width + height + b / 2) / b, 1);
  return ExzoomTiming{.step = step, .frames = height / (2 * step) + 1};
}

int32_t exzoom_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  auto* zoom = reinterpret_cast<ZoomObject*>(object);
  if (code == DOM_DRAW && message && zoom->picture) {
    const win::RECT& r = object->bounds;
    if (rlist_select_clip(object->redraw, &r, message->dc)) {
      win::StretchBlt(message->dc, r.left, r.top, r.right - r.left, r.bottom - r.top, zoom->picture,
                      0, 0, zoom->width, zoom->height, win::SRCCOPY);
    }
    return 0;
  }
  if (code == DOM_DESTROY) drop_picture(zoom);
  return dobj_default_proc(object, code, message);
}

void exzoom_run(int16_t kind, NodeId node, int16_t direction) {
  const int16_t id = st().transition.id;
  if ((id != EXWIND_ZOOM_BOX && id != EXWIND_ZOOM_BANDS) || kind != EXOBJ_KIND_CONTENT) return;
  DmList* list = dobj_presentation_list();
  DisplayObject* object = exobj_find(kind, node);
  if (!object) return;
  if (!(object->flags & DOBJ_VISIBLE)) {
    dml_unlock(list);
    return;
  }
  const int32_t object_id = object->id;
  const win::RECT bounds = object->bounds;
  ZoomObject zoom{};
  const bool pictured = take_picture(object, &zoom);
  object->flags = static_cast<uint16_t>(object->flags & ~DOBJ_VISIBLE);
  dobj_send(object, DOM_INVAL_ERASE, nullptr);
  dml_unlock(list);

  int32_t zoom_id = 0;
  if (pictured) {
    zoom.header.length = static_cast<int16_t>(sizeof(ZoomObject));
    zoom.header.proc = exzoom_proc;
    zoom.header.flags = DOBJ_VISIBLE | DRAWMODE_BUFFERED;
    zoom.header.bounds = bounds;
    zoom_id = dobj_insert(list, &zoom.header, 0);
    if (!zoom_id) drop_picture(&zoom);
  }
  if (zoom_id) {
    const int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    FxParams params;
    fx_get_params(st().transition.node,
                  direction == EXZOOM_APPEAR ? EXWIND_ITEM_DISPLAY : EXWIND_ITEM_ERASE, &params);
    const ExzoomTiming timing = exzoom_timing(w, h, params.smoothness);
    const int32_t q = timing.step;
    trace_line("zoom " + std::to_string(id) + " " + exobj_node_text(node) +
               (direction == EXZOOM_APPEAR ? " in" : " out") + " step " + std::to_string(q) +
               " frames " + std::to_string(timing.frames));
    win::RECT r = bounds;
    if (direction == EXZOOM_APPEAR) {
      const int32_t dy = (id == EXWIND_ZOOM_BOX ? std::min(w, h) : h) / 2 - 1;
      const int32_t dx = id == EXWIND_ZOOM_BOX ? dy : 0;
      r = win::RECT{static_cast<int16_t>(bounds.left + dx), static_cast<int16_t>(bounds.top + dy),
                    static_cast<int16_t>(bounds.right - dx),
                    static_cast<int16_t>(bounds.bottom - dy)};
    }
    const uint32_t start = clk_now_ms();
    for (int32_t i = 1;; ++i) {
      const bool stopped =
          !fx_pace(start, params.duration, timing.frames, std::min(i, timing.frames));
      if (!stopped) {
        const int32_t grow = direction == EXZOOM_APPEAR ? q : -q;
        r.top -= grow;
        r.bottom += grow;
        if (id == EXWIND_ZOOM_BOX) {
          r.left -= grow;
          r.right += grow;
        }
      }
      if (stopped || r.bottom > bounds.bottom) r = bounds;
      zoom_frame(zoom_id, r, direction);
      if (r.top >= r.bottom || r.bottom == bounds.bottom) break;
    }
    dml_lock(list);
    if (DisplayObject* z = reinterpret_cast<DisplayObject*>(dml_find(list, zoom_id))) dobj_erase(z);
    dml_unlock(list);
  }
  if (direction == EXZOOM_APPEAR) {
    dml_lock(list);
    if (auto* again = reinterpret_cast<DisplayObject*>(dml_find(list, object_id))) {
      again->flags = static_cast<uint16_t>(again->flags | DOBJ_VISIBLE);
      dobj_send(again, DOM_INVAL_ERASE, nullptr);
    }
    dml_unlock(list);
    exwind_flush(EXWIND_KEEP);
  }
}

// --- Drag constraints ----------------------------------------------------------------

int16_t exdrag_constrain(win::POINT* out, DragRecord* record, win::POINT point) {
  win::POINT p{static_cast<int16_t>(point.x + record->offset.x),
               static_cast<int16_t>(point.y + record->offset.y)};
  int16_t end = 0;
  if (record->kind == EXDRAG_PATH) {
    win::POINT on{};
    if (curve_track_point(&record->path, p, &record->position, &on) == CURVE_AT_END) {
      record->done = 1;
      end = 1;
    }
    p = on;
  } else if (record->kind == EXDRAG_AREA) {
    p.x = std::clamp(p.x, record->area.left, std::max(record->area.left, record->area.right));
    p.y = std::clamp(p.y, record->area.top, std::max(record->area.top, record->area.bottom));
  }
  if (out) *out = p;
  if (record->moved) record->moved(record);
  return end;
}

Fixed exdrag_fraction(DragRecord* record, win::POINT point) {
  return curve_fraction_at(&record->path, static_cast<int16_t>(point.y),
                           static_cast<int16_t>(point.x), record->position);
}

// --- Module 13 -----------------------------------------------------------------------

namespace {

constexpr int32_t kBlockNextId = 16;

// The display knows which classes are groups.
bool is_group_class(DisplayObjectProc proc) { return dobj_is_group_proc(proc) != 0; }

void put_block(uint8_t* out) {
  const State& s = st();
  for (int i = 0; i < kRecords; ++i) le16_put(out + 2 * i, static_cast<uint16_t>(s.records[i]));
  le32_put(out + 8, s.active.node);
  le16_put(out + 12, static_cast<uint16_t>(s.active.kind));
  le16_put(out + 14, static_cast<uint16_t>(s.app_active));
}

// --- Saving the display list ---

struct Captured {
  std::vector<uint8_t> bytes;
};

void capture_tag1(MemBlockRef block, int32_t tag, void* context) {
  if (tag != 1 || !block) return;
  auto* c = static_cast<Captured*>(context);
  c->bytes.assign(block, block + mem_size(block));
}

// The saved form of one top-level record: an engine object with its class
// as an index in the trailer, its procedure slot clear; a group's children
// as their saved block (its size, then the block) where the list header
// lies in memory. Another record is stored marked as of no known class.
bool saved_record(DisplayObject* object, std::vector<uint8_t>* out) {
  const auto* record = reinterpret_cast<const uint8_t*>(object);
  const int32_t length = object->length;
  if (!exobj_is_engine(object)) {
    out->assign(record, record + length);
    std::memset(out->data() + DML_PROC_OFFSET, 0, sizeof(DisplayObjectProc));
    le32_put(out->data() + DML_PROC_OFFSET, DOBJ_KIND_UNKNOWN);
    return true;
  }
  if (is_group_class(exobj_real_proc(object)) &&
      length >= GRPOBJ_RECORD_SIZE + EXOBJ_TRAILER_SIZE) {
    Captured children;
    DomMessage m{};
    m.state_writer = capture_tag1;
    m.context = &children;
    grpobj_proc(object, DOM_SAVE_STATE, &m);
    if (m.argument) return false;
    const auto nested = static_cast<int32_t>(children.bytes.size());
    const int64_t total = int64_t{GRPOBJ_LIST_OFFSET} + 4 + nested + (length - GRPOBJ_RECORD_SIZE);
    if (total > DML_MAX_RECORD) return false;
    out->assign(record, record + GRPOBJ_LIST_OFFSET);
    out->resize(static_cast<size_t>(total));
    le32_put(out->data() + GRPOBJ_LIST_OFFSET, static_cast<uint32_t>(nested));
    if (nested) std::memcpy(out->data() + GRPOBJ_LIST_OFFSET + 4, children.bytes.data(), nested);
    std::memcpy(out->data() + GRPOBJ_LIST_OFFSET + 4 + nested, record + GRPOBJ_RECORD_SIZE,
                static_cast<size_t>(length - GRPOBJ_RECORD_SIZE));
    le16_put(out->data(), static_cast<uint16_t>(total));
  } else {
    out->assign(record, record + length);
  }
  exobj_prepare_save(reinterpret_cast<DisplayObject*>(out->data()));
  return true;
}

// The presentation list in the saved form, record by record with their
// ids; null when empty or out of memory (*ok false for the latter).
MemBlockRef save_list(bool* ok) {
  *ok = true;
  DmList* list = dobj_presentation_list();
  DmList copy{};
  std::vector<uint8_t> bytes;
  dml_lock(list);
  for (uint8_t* r = dml_first(list); r; r = dml_next(r)) {
    auto* object = reinterpret_cast<DisplayObject*>(r);
    if (object->flags & DOBJ_DELETED) continue;
    if (!saved_record(object, &bytes) || !dml_add(&copy, bytes.data())) {
      *ok = false;
      break;
    }
    dml_lock(&copy);
    le32_put(dml_last(&copy) + DML_ID_OFFSET, static_cast<uint32_t>(object->id));
    dml_unlock(&copy);
  }
  dml_unlock(list);
  if (!*ok) {
    dml_free(&copy);
    return nullptr;
  }
  return copy.block;
}

// A group's children (its tag 1) travel in the display-list record alone.
constexpr int32_t kChildrenTag = 1;

bool is_engine_group(DisplayObject* object) {
  return exobj_is_engine(object) && is_group_class(exobj_real_proc(object));
}

struct StateSave {
  std::vector<uint8_t> data;
  std::vector<uint8_t> index;
  int32_t id = 0;
  bool group = false;
  int16_t error = 0;
};

void append_state(MemBlockRef block, int32_t tag, void* context) {
  auto* save = static_cast<StateSave*>(context);
  if (save->group && tag == kChildrenTag) return;
  const int32_t length = block ? mem_size(block) : 0;
  uint8_t entry[EXWIND_INDEX_ENTRY];
  le32_put(entry, static_cast<uint32_t>(save->id));
  le32_put(entry + 4, static_cast<uint32_t>(tag));
  le32_put(entry + 8, static_cast<uint32_t>(save->data.size()));
  le32_put(entry + 12, static_cast<uint32_t>(length));
  save->index.insert(save->index.end(), entry, entry + EXWIND_INDEX_ENTRY);
  if (length) save->data.insert(save->data.end(), block, block + length);
}

// Writes the bytes as the record; none leave it empty, never deleted, so
// that a restore finds it.
int16_t write_bytes(int16_t number, const uint8_t* bytes, int32_t size) {
  if (!number) return EXM_ERR_MISSING;
  MemBlockRef block = mem_dup_bytes(bytes, size);
  if (!block) return EXM_ERR_MEMORY;
  return exrec_write_record(number, block, size);
}

int16_t save_module(ModuleMessage* m) {
  State& s = st();
  if (m->state_size != EXWIND_STATE_SIZE) return EXM_ERR_MISFIT;
  exwind_update_screen();
  const int32_t next_id = dml_new_id();
  dml_set_next_id(next_id);
  put_block(m->state);
  le32_put(m->state + kBlockNextId, static_cast<uint32_t>(next_id));
  int32_t palette_size = 0;
  MemBlockRef palette = color_save_state(&palette_size);
  if (!palette) return EXM_ERR_MEMORY;
  if (!s.records[kRecordPalette]) {
    mem_free(palette);
    return EXM_ERR_MISSING;
  }
  if (const int16_t rc = exrec_write_record(s.records[kRecordPalette], palette, palette_size))
    return rc;
  // Every object's own state, in list order.
  StateSave save;
  DmList* list = dobj_presentation_list();
  dml_lock(list);
  for (uint8_t* r = dml_first(list); r && !save.error; r = dml_next(r)) {
    auto* object = reinterpret_cast<DisplayObject*>(r);
    if (object->flags & DOBJ_DELETED) continue;
    save.id = object->id;
    save.group = is_engine_group(object);
    DomMessage msg{};
    msg.id = object->id;
    msg.state_writer = append_state;
    msg.context = &save;
    dobj_send(object, DOM_SAVE_STATE, &msg);
    if (msg.argument) save.error = msg.argument;
  }
  dml_unlock(list);
  if (save.error) return save.error;
  if (const int16_t rc = write_bytes(s.records[kRecordStates], save.data.data(),
                                     static_cast<int32_t>(save.data.size())))
    return rc;
  if (const int16_t rc = write_bytes(s.records[kRecordIndex], save.index.data(),
                                     static_cast<int32_t>(save.index.size())))
    return rc;
  bool ok = true;
  MemBlockRef saved = save_list(&ok);
  if (!ok) return EXM_ERR_MEMORY;
  if (!s.records[kRecordList]) {
    mem_free(saved);
    return EXM_ERR_MISSING;
  }
  return exrec_write_record(s.records[kRecordList], saved, saved ? mem_size(saved) : 0);
}

// --- Restoring the display list ---

// The offsets of the records of a saved list block of `size` bytes: the
// leading word 0, records whose length and back words lie inside it and
// agree, free spans, a terminating word. False for anything else.
bool walk_saved_list(const uint8_t* b, int32_t size, std::vector<int32_t>* records) {
  if (size < 4 || le16_get(b) != 0) return false;
  for (int32_t pos = 2;;) {
    if (pos > size - 2) return false;
    const int32_t w = static_cast<int16_t>(le16_get(b + pos));
    if (w == 0) return true;
    if (w < 0) {
      const int32_t span = -w;
      if (span % 2 != 0 || span > size - 2 - pos) return false;
      if (span > 2 && static_cast<int16_t>(le16_get(b + pos + span - 2)) != w) return false;
      pos += span;
      continue;
    }
    if (w % 2 != 0 || w < static_cast<int32_t>(sizeof(DisplayObject)) || w > size - 4 - pos)
      return false;
    if (static_cast<int16_t>(le16_get(b + pos + w)) != w) return false;
    records->push_back(pos);
    pos += w + 2;
  }
}

struct Nested {
  int32_t id;
  std::vector<uint8_t> block;
};

// One saved record made live again (into `out`), a group's children kept
// apart in `nested`. False when the record is damaged.
bool live_record(const uint8_t* saved, std::vector<uint8_t>* out, Nested* nested) {
  const int32_t length = static_cast<int16_t>(le16_get(saved));
  out->assign(saved, saved + length);
  auto* object = reinterpret_cast<DisplayObject*>(out->data());
  exobj_after_load(object);
  nested->block.clear();
  if (!exobj_is_engine(object) || !is_group_class(exobj_real_proc(object))) return true;
  if (length < GRPOBJ_LIST_OFFSET + 4 + EXOBJ_TRAILER_SIZE) return false;
  const int64_t size = static_cast<int32_t>(le32_get(saved + GRPOBJ_LIST_OFFSET));
  const int64_t rest = length - GRPOBJ_LIST_OFFSET - 4 - size;
  if (size < 0 || rest < EXOBJ_TRAILER_SIZE) return false;
  const uint8_t* children = saved + GRPOBJ_LIST_OFFSET + 4;
  nested->block.assign(children, children + size);
  std::vector<uint8_t> group(static_cast<size_t>(GRPOBJ_RECORD_SIZE + rest));
  std::memcpy(group.data(), out->data(), GRPOBJ_LIST_OFFSET);
  std::memset(group.data() + GRPOBJ_LIST_OFFSET, 0, sizeof(DmList));
  std::memcpy(group.data() + GRPOBJ_RECORD_SIZE, children + size, static_cast<size_t>(rest));
  le16_put(group.data(), static_cast<uint16_t>(group.size()));
  *out = std::move(group);
  return true;
}

struct StateRead {
  const uint8_t* data = nullptr;
  int32_t data_size = 0;
  const uint8_t* index = nullptr;
  int32_t entries = 0;
  int32_t id = 0;
  int16_t error = 0;
  // The object's children as its display-list record saved them, for a
  // group (null for another object, empty for a group without children).
  const std::vector<uint8_t>* children = nullptr;
};

MemBlockRef read_state(int32_t tag, void* context) {
  auto* read = static_cast<StateRead*>(context);
  if (read->children && tag == kChildrenTag) {
    if (read->children->empty()) return nullptr;
    MemBlockRef copy =
        mem_dup_bytes(read->children->data(), static_cast<int32_t>(read->children->size()));
    if (!copy) read->error = EXM_ERR_MEMORY;
    return copy;
  }
  for (int32_t i = 0; i < read->entries; ++i) {
    const uint8_t* e = read->index + i * EXWIND_INDEX_ENTRY;
    if (static_cast<int32_t>(le32_get(e)) != read->id) continue;
    if (static_cast<int32_t>(le32_get(e + 4)) != tag) continue;
    const auto length = static_cast<int32_t>(le32_get(e + 12));
    MemBlockRef copy = mem_dup_bytes(read->data + le32_get(e + 8), length);
    if (!copy && length) read->error = EXM_ERR_MEMORY;
    return copy;
  }
  return nullptr;
}

// Frees the presentation list after DOM_DESTROY to each of its objects;
// false (nothing freed) while a walk holds it.
bool drop_list() {
  DmList* list = dobj_presentation_list();
  if (list->lock_count) return false;
  dobj_broadcast(list, 0, DOM_DESTROY, nullptr);
  dml_free(list);
  return true;
}

// Reads a record of the store; *size its length. False when the record has
// data that cannot be read.
bool read_record(int16_t number, MemBlockOwner* out, int32_t* size) {
  out->reset(exrec_read_record(number));
  *size = *out ? mem_size(out->get()) : 0;
  return *out || exrec_record_size(number) <= 0;
}

int32_t offsets_count(DmList* list) {
  int32_t n = 0;
  dml_lock(list);
  for (uint8_t* r = dml_first(list); r; r = dml_next(r)) ++n;
  dml_unlock(list);
  return n;
}

bool record_exists(int16_t number) {
  int32_t stored = 0;
  return exrec_is_open() && number > 0 &&
         rm_find_entry(rm_make_id(EXREC_SLOT, number), nullptr, &stored) != 0;
}

// The saved list made the presentation list again; each record's saved
// children (none but a group's) kept in `groups`, *top the highest id.
int16_t restore_list(const uint8_t* saved, int32_t size, std::vector<Nested>* groups,
                     int32_t* top) {
  std::vector<int32_t> offsets;
  if (!walk_saved_list(saved, size, &offsets)) return EXM_ERR_DAMAGED;
  // A walk holding the list would keep the old records: nothing changes.
  if (dobj_presentation_list()->lock_count) return ERR_GENERAL;
  DmList fresh{};
  std::vector<uint8_t> bytes;
  for (const int32_t at : offsets) {
    Nested nested{};
    const bool live = live_record(saved + at, &bytes, &nested);
    if (!live || !dml_add(&fresh, bytes.data())) {
      dobj_broadcast(&fresh, 0, DOM_DESTROY, nullptr);
      dml_free(&fresh);
      return live ? EXM_ERR_MEMORY : EXM_ERR_DAMAGED;
    }
    nested.id = static_cast<int32_t>(le32_get(saved + at + DML_ID_OFFSET));
    *top = std::max(*top, nested.id);
    dml_lock(&fresh);
    le32_put(dml_last(&fresh) + DML_ID_OFFSET, static_cast<uint32_t>(nested.id));
    dml_unlock(&fresh);
    groups->push_back(std::move(nested));
  }
  drop_list();
  *dobj_presentation_list() = fresh;
  return 0;
}

int16_t restore_module(ModuleMessage* m) {
  State& s = st();
  if (m->state_size != EXWIND_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
  const uint8_t* b = m->state;
  for (int i = 0; i < kRecords; ++i) s.records[i] = static_cast<int16_t>(le16_get(b + 2 * i));
  s.active =
      EngineActiveObject{.node = le32_get(b + 8), .kind = static_cast<int16_t>(le16_get(b + 12))};
  s.app_active = 0;
  s.transition = Transition{.id = EXWIND_TRANSITION_NONE};
  const auto next_id = static_cast<int32_t>(le32_get(b + kBlockNextId));
  install_hooks();
  if (next_id > 0) dml_set_next_id(next_id);
  // The palette first: the objects draw in it.
  MemBlockOwner palette;
  int32_t palette_size = 0;
  if (!read_record(s.records[kRecordPalette], &palette, &palette_size)) return EXM_ERR_MEMORY;
  color_restore_state(palette.get(), palette_size);
  MemBlockOwner saved;
  int32_t saved_size = 0;
  if (!read_record(s.records[kRecordList], &saved, &saved_size)) return EXM_ERR_MEMORY;
  // A block that names no records held nothing: the module takes its own.
  for (int16_t& record : s.records)
    if (!record) record = exrec_new_record();
  if (!saved) return 0;
  if (!record_exists(s.records[kRecordStates]) || !record_exists(s.records[kRecordIndex]))
    return EXM_ERR_MISSING;
  MemBlockOwner data, index;
  StateRead read;
  int32_t index_size = 0;
  if (!read_record(s.records[kRecordStates], &data, &read.data_size) ||
      !read_record(s.records[kRecordIndex], &index, &index_size))
    return EXM_ERR_MEMORY;
  read.data = data.get();
  read.index = index.get();
  // Every entry must name bytes inside the data record.
  if (index_size % EXWIND_INDEX_ENTRY != 0) return EXM_ERR_DAMAGED;
  read.entries = index_size / EXWIND_INDEX_ENTRY;
  for (int32_t i = 0; i < read.entries; ++i) {
    const uint8_t* e = read.index + i * EXWIND_INDEX_ENTRY;
    const int64_t offset = le32_get(e + 8), length = le32_get(e + 12);
    if (offset + length > read.data_size) return EXM_ERR_DAMAGED;
  }
  std::vector<Nested> records;
  int32_t top = 0;
  if (const int16_t rc = restore_list(saved.get(), saved_size, &records, &top)) return rc;
  // The objects' own states, a group's children from its record; a group
  // whose children cannot be read is a damaged record.
  DmList* list = dobj_presentation_list();
  dml_lock(list);
  for (uint8_t* r = dml_first(list); r; r = dml_next(r)) {
    auto* object = reinterpret_cast<DisplayObject*>(r);
    if (!read.error && !(object->flags & DOBJ_DELETED)) {
      read.id = object->id;
      read.children = nullptr;
      if (is_engine_group(object)) {
        for (const Nested& g : records)
          if (g.id == object->id) read.children = &g.block;
      }
      DomMessage msg{};
      msg.id = object->id;
      msg.state_reader = read_state;
      msg.context = &read;
      dobj_send(object, DOM_RESTORE_STATE, &msg);
      if (read.children && msg.argument && !read.error) read.error = EXM_ERR_DAMAGED;
      read.children = nullptr;
    }
    object->redraw = object->erase = 0;
  }
  dml_unlock(list);
  // Restored groups took fresh ids for their children on the way; a damaged
  // block's next id never hands out one of the records' own.
  if (top > 0 || next_id > 0) dml_set_next_id(std::max(next_id, top + 1));
  if (!read.error) {
    trace_line("restore " + std::to_string(offsets_count(list)) + " objects " +
               std::to_string(read.entries) + " states");
    exwind_invalidate_all();
  }
  return read.error;
}

void release_module() {
  drop_list();
  bmcache_flush();
  stub_note("exsprite_release_all");  // the sprites' asset instances
}

}  // namespace

int16_t exwind_module(ModuleMessage* m) {
  State& s = st();
  switch (m->operation) {
    case EXM_START:
      install_hooks();
      return 0;
    case EXM_INIT:
      install_hooks();
      for (int16_t& record : s.records) record = exrec_new_record();
      color_reset_palette();
      s.transition = Transition{};
      exwind_deactivate_all();
      exobj_clear_mouse_over();
      m->state_size = EXWIND_STATE_SIZE;
      if (m->state) {
        put_block(m->state);
        le32_put(m->state + kBlockNextId, 0);
      }
      return 0;
    case EXM_RESTORE:
      return restore_module(m);
    case EXM_SAVE:
      return save_module(m);
    case EXM_RELEASE:
      release_module();
      return 0;
    case EXM_DISCARD:
      exwind_deactivate_all();
      bmcache_flush();
      for (int i = kRecordList; i <= kRecordIndex; ++i) {
        if (s.records[i]) exrec_delete_record(s.records[i]);
        s.records[i] = 0;
      }
      release_module();
      return 0;
    case EXM_PAUSE:
      send_all(DOM_FREEZE, 0);
      remove_motion_task();
      return 0;
    case EXM_RESUME:
      send_all(DOM_FREEZE, 1);
      if (ex_input_state.pres_window) add_motion_task();
      return 0;
    case EXM_ACTIVATE:
    case EXM_DEACTIVATE:
      exwind_note_activation(m->operation == EXM_ACTIVATE ? 1 : 0);
      return 0;
    case EXM_SHOW:
      if (!exkernel_paused) add_motion_task();
      send_all(DOM_RESUME_MEDIA);
      return 0;
    case EXM_CLOSE:
      send_all(DOM_SUSPEND_MEDIA);
      dobj_purge(dobj_presentation_list(), DOBJ_PURGE_FROM_BACK);
      remove_motion_task();
      return 0;
    default:
      return 0;
  }
}

void exwind_reset() {
  st() = State{};
  dobj_set_erase_callback(nullptr);
  exclick_init();  // no press of an earlier run is left half done
}
