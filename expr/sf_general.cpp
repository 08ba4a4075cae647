// The general functions and BackDoor (expr/sf_general.h).
#include "expr/sf_general.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/frame/main.h"
#include "core/frame/open.h"
#include "core/mem/mem.h"
#include "core/mem/stub.h"
#include "core/store/rm_load.h"
#include "core/text/strl.h"
#include "core/text/utl.h"
#include "core/world/nd.h"
#include "display/services.h"
#include "engine/services.h"
#include "expr/eval.h"
#include "expr/sfunc.h"
#include "expr/value.h"
#include "expr/var.h"
#include "win/host/printable.h"
#include "win/kernel/codepage.h"
#include "win/kernel/trace.h"
#include "win/user/user.h"

namespace {

// The presentation window, 0 when none.
win::HWND presentation() { return ex_input_state.pres_window; }

// The world of the calling icon, else the one whose names are loaded.
int16_t calling_world() {
  const int16_t world = nd_id_world(ev_sfunc_context_icon());
  return world ? world : var_names_world();
}

// The running piece's world; the calling icon's without one (a library's
// icon would otherwise lend its library's settings).
int16_t piece_world() {
  return open_current_piece.world ? open_current_piece.world : calling_world();
}

// The piece's keep-size option of the menu bar: the root icon's common byte 1
// bit 6 (the bar taken from the client area, not added to the window).
int16_t menu_keeps_size() {
  const int16_t world = piece_world();
  if (!world || !nd_is_valid(nd_make_id(world, 1))) return 0;
  return nd_get_attr(world, 1, ND_FIELD_ROOT_FLAGS1, ND_BIT_ROOT_TALL_MENU) ? 1 : 0;
}

// An argument of any kind taken as an integer: false when it is missing or
// does not convert.
bool int_argument(int16_t count, const Value* a, int16_t index, int32_t* out) {
  if (index >= count) return false;
  Value copy;
  ev_clear_value(&copy);
  if (ev_copy_value(&copy, &a[index]) != 0) return false;
  ev_convert(&copy, VT_INTEGER);
  const bool ok = copy.type == VT_INTEGER;
  if (ok) *out = ev_get_int(&copy);
  ev_free_value(&copy);
  return ok;
}

MemBlockRef empty_text() { return strl_dup(""); }

// --- The presentation window -----------------------------------------------------------------

// The client area's top-left corner goes to (left, top) of the screen.
int32_t MoveWindow(int16_t, Value* a) {
  const win::HWND window = presentation();
  if (!window) return 0;
  win::RECT insets{};
  wnd_get_frame_insets(window, &insets);
  // In 64 bits: a place at the edge of the integers does not wrap before
  // it is clamped.
  const int64_t top = int64_t{ev_get_int(&a[0])} - insets.top;
  const int64_t left = int64_t{ev_get_int(&a[1])} - insets.left;
  const auto place = [](int64_t v) {
    return sf_coordinate(static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
  };
  wnd_move(window, win::POINT{.x = place(left), .y = place(top)});
  wnd_trace_place(window);
  return 0;
}

// The client area gets the size given; a menu bar the piece keeps inside
// its size is taken from the client area.
int32_t ResizeWindow(int16_t, Value* a) {
  const win::HWND window = presentation();
  if (!window) return 0;
  win::RECT insets{};
  wnd_get_frame_insets(window, &insets);
  int64_t width = int64_t{ev_get_int(&a[0])} + insets.left + insets.right;
  int64_t height = int64_t{ev_get_int(&a[1])} + insets.top + insets.bottom;
  if (win::GetMenu(window) && menu_keeps_size()) height -= wnd_menu_bar_height();
  win::SetWindowPos(window, 0, 0, 0, static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT16_MAX)),
                    static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT16_MAX)),
                    win::SWP_NOMOVE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
  wnd_trace_place(window);
  return 0;
}

int32_t ShowMenuBar(int16_t, Value* a) {
  exmenu_show_menu_bar(ev_get_int(&a[0]) != 0 ? 1 : 0, menu_keeps_size(), 0);
  return 0;
}

// ShowTitleBar, ShowTaskBar, the Voltik functions: kept for older pieces.
int32_t NoEffect(int16_t, Value*) { return 0; }

Value* NoEffectValue(Value* out, int16_t, Value*) {
  ev_set_integer(out, 0);
  return out;
}

MemBlockRef EmptyText(int16_t, Value*) { return empty_text(); }

int32_t OldStyleScrollBars(int16_t, Value*) {
  ssb_set_old_style(1);
  return 1;
}

// Nothing while the engine is paused or without a presentation window to
// print; the screen is brought up to date only once the printer's settings
// are confirmed, and a cancelled set-up prints nothing.
int32_t PrintScreen(int16_t, Value*) {
  if (exkernel_paused || !presentation()) return 0;
  int16_t confirmed = 0;
  if (!printer_setup(&confirmed) || !confirmed) return 0;
  screen_flush();
  print_screen(0, 0);
  return 0;
}

// --- Sound, the mouse and the trace ----------------------------------------------------------

int32_t Beep(int16_t, Value*) {
  utl_beep_default();
  return 0;
}

// The wait also ends once the program is asked to close or its session has
// ended: a button held through the close would otherwise keep it open.
int32_t WaitMouseUp(int16_t, Value*) {
  screen_flush();
  while (utl_mouse_still_down() && main_pump_one() != 2 && !main_close_requested() &&
         !quit_shutdown_done())
    utl_peek_yield();
  return 0;
}

// The piece's own trace lines, for its author. Its control characters show
// as escapes: a CR or LF would start a line of the piece's making.
int32_t Trace(int16_t count, Value* a) {
  if (count < 1 || !win::trace_on("piece")) return 0;
  SfText text(&a[0]);
  win::trace("piece", win::host::printable(win::cp1252_to_utf8(text.c_str())));
  return 0;
}

// --- Variables ---------------------------------------------------------------------------------

// Each variable named gets its initial value again; without names every
// variable is cleared.
int32_t Initialize(int16_t count, Value* a) {
  const NodeId context = ev_sfunc_context_icon();
  if (count == 0) {
    if (exvar_clear_all() != 0) ev_error_word = EVERR_NO_MEMORY;
    return 0;
  }
  const int16_t world = calling_world();
  for (int16_t i = 0; i < count; ++i) {
    if (a[i].type != VT_REF) continue;
    VariableRef ref{};
    var_ref_read(a[i].payload, &ref);
    const NodeId icon = ref.icon ? (context & 0xFFFF0000u) | ref.icon : 0;
    Value initial;
    ev_clear_value(&initial);
    if (!var_read_initial(world, context, static_cast<int16_t>(ref.id), &initial)) {
      ev_free_value(&initial);
      ev_set_integer(&initial, 0);
    }
    exvar_set(context, static_cast<int16_t>(ref.id), icon, &initial);
  }
  return 0;
}

// --- Platform and named windows --------------------------------------------------------------

MemBlockRef Application(int16_t, Value*) { return strl_dup("ZEB "); }

Value* TestPlatform(Value* out, int16_t count, Value* a) {
  if (count < 3 || ev_copy_value(out, &a[2]) != 0) ev_set_integer(out, 0);
  return out;
}

struct NamedWindowWalk {
  int16_t code;
  NamedWindowRequest* request;
};

// The object that owns the named window answers nonzero, which ends the walk;
// so does an answer given, so that a later object cannot write over it.
int16_t ask_object(DisplayObject* object, void* context) {
  auto* walk = static_cast<NamedWindowWalk*>(context);
  DomMessage m{};
  m.context = walk->request;
  return dobj_send(object, walk->code, &m) != 0 || walk->request->answer ? 1 : 0;
}

// No object owns a named window until user-code windows are built.
void ask_named_window(int16_t code, NamedWindowRequest* request) {
  stub_note("user-code windows");
  NamedWindowWalk walk{.code = code, .request = request};
  dobj_enum(nullptr, ask_object, &walk);
}

MemBlockRef GetProperty(int16_t, Value* a) {
  SfText window(&a[0]), property(&a[1]);
  NamedWindowRequest request{
      .window = window.c_str(), .property = property.c_str(), .value = nullptr, .answer = nullptr};
  ask_named_window(DOM_GET_PROPERTY, &request);
  return request.answer ? request.answer : empty_text();
}

int32_t SetProperty(int16_t, Value* a) {
  SfText window(&a[0]), property(&a[1]), value(&a[2]);
  NamedWindowRequest request{.window = window.c_str(),
                             .property = property.c_str(),
                             .value = value.c_str(),
                             .answer = nullptr};
  ask_named_window(DOM_SET_PROPERTY, &request);
  mem_free(request.answer);
  return 0;
}

int32_t CloseWindow(int16_t, Value* a) {
  SfText window(&a[0]);
  NamedWindowRequest request{
      .window = window.c_str(), .property = nullptr, .value = nullptr, .answer = nullptr};
  ask_named_window(DOM_CLOSE_WINDOW, &request);
  mem_free(request.answer);
  return 0;
}

// --- Displays, media and the focus -----------------------------------------------------------

// The union of the icon's display and of its drawings, false when it has
// neither.
bool icon_bounds(NodeId icon, win::RECT* out) {
  win::RECT display{}, drawing{};
  const bool has_display = exobj_get_rect(0, icon, &display) != 0;
  const bool has_drawing = exobj_get_rect(10, icon, &drawing) != 0;
  if (has_display && has_drawing) {
    *out = win::RECT{.left = std::min(display.left, drawing.left),
                     .top = std::min(display.top, drawing.top),
                     .right = std::max(display.right, drawing.right),
                     .bottom = std::max(display.bottom, drawing.bottom)};
  } else {
    *out = has_display ? display : drawing;
  }
  return has_display || has_drawing;
}

int32_t Overlapping(int16_t, Value* a) {
  win::RECT first{}, second{}, common{};
  if (!icon_bounds(static_cast<NodeId>(ev_get_int(&a[0])), &first) ||
      !icon_bounds(static_cast<NodeId>(ev_get_int(&a[1])), &second))
    return 0;
  return win::IntersectRect(&common, &first, &second) ? 1 : 0;
}

// Movies, sounds and videos of icons are not played yet.
int32_t MediaPlay(int16_t, Value*) {
  stub_note("MediaPlay");
  return 0;
}
int32_t MediaPause(int16_t, Value*) {
  stub_note("MediaPause");
  return 0;
}
int32_t MediaSeek(int16_t, Value*) {
  stub_note("MediaSeek");
  return 0;
}
int32_t GetMovieInstance(int16_t, Value*) {
  stub_note("GetMovieInstance");
  return 0;
}

// The nearest Sprite, Movie or Interaction icon from the icon up to the root
// takes the keyboard focus.
int32_t SetKeyboardFocus(int16_t, Value* a) {
  NodeId icon = static_cast<NodeId>(ev_get_int(&a[0]));
  if (!nd_is_valid(icon)) return 0;
  const int16_t world = nd_id_world(icon);
  for (int16_t steps = nd_node_count(world); icon && steps >= 0; --steps) {
    const int16_t type = nd_type(icon);
    if (type == ND_SPRITE || type == ND_MOVIE) {
      // Neither kind has an object yet to take the focus.
      stub_note("SetKeyboardFocus of a Sprite or Movie icon");
      exwind_activate(0, icon);
      return 0;
    }
    if (type == ND_INTERACTION) {
      exwind_activate(2, icon);
      return 0;
    }
    icon = nd_parent(world, nd_id_node(icon));
  }
  return 0;
}

// --- Network -----------------------------------------------------------------------------------

int32_t GoToNetPage(int16_t, Value*) { return 0; }

// --- BackDoor ----------------------------------------------------------------------------------

// The memory ceiling BackDoor 7 can set.
constexpr int64_t kCeilingLeast = 0x100000;
constexpr int64_t kCeilingMost = 0x3FFFFFFF;
// The bitmap cache's entries BackDoor 6 can ask for.
constexpr int32_t kCacheMost = 1000;

Value* integer(Value* out, int32_t n) {
  ev_set_integer(out, n);
  return out;
}

Value* BackDoor(Value* out, int16_t count, Value* a) {
  ev_clear_value(out);
  const int32_t n = ev_get_int(&a[0]);
  int32_t arg = 0;
  const bool has = int_argument(count, a, 1, &arg);
  switch (n) {
    case 1:
      if (has) return integer(out, screen_set_buffering(arg == 1 || arg == 2 ? arg : 3));
      return out;
    case 2:
      return integer(out, screen_buffering_level());
    case 3: {
      if (!has) return out;
      const NodeId icon = static_cast<NodeId>(arg);
      const bool set = nd_is_valid(icon) && nd_get_attr(nd_id_world(icon), nd_id_node(icon),
                                                        ND_FIELD_COMMON_BITS + 3, nd_bit(3)) != 0;
      return integer(out, set ? 1 : 0);
    }
    case 4:
      if (has) dobj_set_show_updates(arg != 0 ? 1 : 0);
      return out;
    case 5:
      if (has) rm_set_lru_limit(arg);
      return out;
    case 6:
      if (!has) return integer(out, -1);
      return integer(out, bmcache_init(static_cast<int16_t>(std::clamp(arg, 0, kCacheMost))));
    case 7: {
      if (!has) return integer(out, 0);
      const int64_t ceiling = std::clamp(int64_t{mem_ceiling} + arg, kCeilingLeast, kCeilingMost);
      mem_ceiling = static_cast<uint32_t>(ceiling);
      return integer(out, static_cast<int32_t>(ceiling));
    }
    case 10:
      exsound_stop(1);
      return out;
    case 11: {
      if (!has) return out;
      const int16_t world = piece_world();
      if (arg != 0) return integer(out, var_build_names(world));
      var_unload_names(world);
      return out;
    }
    case 12:
      // The event sources are not built yet: nothing to read or change.
      stub_note("eevt_backdoor");
      return out;
    case 13: {
      // No sprite classes are registered yet.
      stub_note("sfplux_backdoor_list");
      ev_set_string(out, "");
      return out;
    }
    case 14:
      return integer(out, 0);
    case 16:
      return integer(out, 1);
    case 8:
    case 9:
    case 15:
      return out;
    default:
      return integer(out, 0);
  }
}

const SfuncBinding kBindings[] = {
    {31051, sfunc_int(WaitMouseUp)},        {31055, sfunc_int(Beep)},
    {31061, sfunc_int(Initialize)},         {31083, sfunc_int(PrintScreen)},
    {31084, sfunc_int(MoveWindow)},         {31085, sfunc_int(ResizeWindow)},
    {31091, sfunc_int(Overlapping)},        {31121, sfunc_int(ShowMenuBar)},
    {31122, sfunc_int(NoEffect)},  // ShowTitleBar
    {31126, sfunc_int(MediaPlay)},          {31127, sfunc_int(MediaPause)},
    {31128, sfunc_int(MediaSeek)},          {31129, sfunc_int(Trace)},
    {31130, sfunc_int(NoEffect)},  // ShowTaskBar
    {31169, sfunc_int(GetMovieInstance)},   {31187, sfunc_value(BackDoor)},
    {31188, sfunc_text(EmptyText)},  // DisableCmdSpace
    {31189, sfunc_value(NoEffectValue)},    {31190, sfunc_value(NoEffectValue)},
    {31191, sfunc_value(NoEffectValue)},    {31192, sfunc_value(NoEffectValue)},
    {31193, sfunc_value(NoEffectValue)},    {31194, sfunc_value(NoEffectValue)},
    {31195, sfunc_value(NoEffectValue)},    {31196, sfunc_value(NoEffectValue)},
    {31197, sfunc_value(NoEffectValue)},    {31198, sfunc_value(NoEffectValue)},
    {31210, sfunc_int(SetKeyboardFocus)},   {31211, sfunc_text(Application)},
    {31212, sfunc_int(SetProperty)},        {31213, sfunc_text(GetProperty)},
    {31214, sfunc_int(CloseWindow)},        {31215, sfunc_value(TestPlatform)},
    {31216, sfunc_int(GoToNetPage)},        {31217, sfunc_text(EmptyText)},  // NetDownload
    {31240, sfunc_int(OldStyleScrollBars)},
};

}  // namespace

const SfuncBinding* sfgen_bindings(int* count) {
  if (count) *count = static_cast<int>(sizeof kBindings / sizeof kBindings[0]);
  return kBindings;
}
