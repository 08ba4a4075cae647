/*
 * Places, sizes and activates the program's windows, chiefly the main window in which a piece is
 * presented. Root-node settings of the open piece yield a screen size code, which becomes a stored
 * or fixed rectangle, then a presentation rectangle, and at last a window placement with its
 * frame, caption and menu bar worked out. One shared State holds the window list, the capture and
 * active windows and the non-client metrics saved before a piece changed them. The list must be
 * made before windows are added to it, and the metrics saved before they are applied and restored.
 * Nearly all sums are done in int and cut to 16-bit coordinates at the end.
 */
#include "display/wnd.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/files/context.h"
#include "core/mem/bytes.h"
#include "core/mem/mg.h"
#include "core/mem/wbs.h"
#include "core/text/utl.h"
#include "display/geom.h"
#include "display/smenu.h"
#include "engine/services.h"
#include "ext/services.h"
#include "win/kernel/trace.h"

namespace {

constexpr NodeId kRootNode = 1;
constexpr int16_t kSpriteIcon = 14;
// The look forced by a piece that asks for the new-look metrics.
constexpr int32_t kForcedCaption = 20, kForcedMenu = 17, kForcedBorder = 1;
// How much of a window keeps inside the main window's client area.
constexpr int kInsideMain = 6;
// The tries count only under the new look; otherwise wnd_move sets the position once.
constexpr int kMoveTries = 5;
// Both bits go on and off together: wnd_show_caption adds them when either is missing and clears
// them when either is set.
constexpr win::DWORD kCaptionBits = win::WS_DLGFRAME | win::WS_SYSMENU;

// One entry of the window list.
struct ListEntry {
  // Kept for the caller and handed back by wnd_list_get_data; nothing here interprets it.
  int32_t data;
  int16_t id;
  uint16_t window;
};

// capture and active record what was set through the functions here; they are not asked back from
// Windows. metrics_changed is true only between a successful write of forced metrics and the next
// restore or save, and saved is usable only when saved_ok is true.
struct State {
  BlockArray list{};
  win::HWND capture = 0;
  win::HWND active = 0;
  win::NONCLIENTMETRICS saved{};
  bool saved_ok = false;
  bool metrics_changed = false;
};

// The state is built on the first call, so a caller does not depend on the order in which static
// objects are initialised.
State& st() {
  static State state;
  return state;
}

int screen_width() { return win::GetSystemMetrics(win::SM_CXSCREEN); }
int screen_height() { return win::GetSystemMetrics(win::SM_CYSCREEN); }
int caption_height() { return win::GetSystemMetrics(win::SM_CYCAPTION); }

// The open piece's world, 0 without one.
int16_t piece_world() { return piece_context_piece_open() ? piece_context_world() : 0; }

// Without an open piece or world the answer is 0, so every setting reads as off and the screen
// size code as 0, which wnd_code_size turns into 512 by 342.
int32_t root_attr(int16_t field, int16_t spec) {
  const int16_t world = piece_world();
  return world && nd_world_is_open(world) ? nd_get_attr(world, kRootNode, field, spec) : 0;
}

bool centre_setting() { return root_attr(ND_FIELD_ROOT_FLAGS8, ND_BIT_ROOT_CENTRE) != 0; }
bool menu_variant() { return root_attr(ND_FIELD_ROOT_FLAGS1, ND_BIT_ROOT_TALL_MENU) != 0; }
bool new_metrics_setting() {
  return root_attr(ND_FIELD_ROOT_FLAGS10, ND_BIT_ROOT_NEW_METRICS) != 0;
}

// An 8-byte property item of the icon as four signed 16-bit words.
bool read_four_words(int16_t world, NodeId node, uint16_t tag, int16_t out[4]) {
  // Any failure, an item of another length included, leaves out untouched, so callers must look at
  // the answer before they use the words. The cast restores the sign: the bytes FF FF give -1.
  if (!world || !nd_world_is_open(world)) return false;
  MemBlockRef group = nd_group(world, static_cast<int16_t>(node));
  if (!group || mg_item_length(group, tag) != 8) return false;
  uint8_t b[8];
  mg_get(group, tag, b, 8);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<int16_t>(le16_get(b + 2 * i));
  return true;
}

// wnd_stored_rect takes the four words as x, y, width and height, not as two corners.
bool stored_origin(int16_t out[4]) {
  return read_four_words(piece_world(), kRootNode, ND_PROP_ORIGIN, out);
}

// Edges must fit in 16 bits, as the casts do not limit them: 32768 would come out as -32768.
win::RECT make_rect(int left, int top, int right, int bottom) {
  return win::RECT{.left = static_cast<int16_t>(left),
                   .top = static_cast<int16_t>(top),
                   .right = static_cast<int16_t>(right),
                   .bottom = static_cast<int16_t>(bottom)};
}

void offset(win::RECT* r, int dx, int dy) {
  *r = make_rect(r->left + dx, r->top + dy, r->right + dx, r->bottom + dy);
}

// The window's client rectangle in screen coordinates.
win::RECT client_on_screen(win::HWND window) {
  win::RECT c;
  win::GetClientRect(window, &c);
  win::POINT origin{};
  win::ClientToScreen(window, &origin);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height and can be
  // added to the converted origin.
  return make_rect(origin.x, origin.y, origin.x + c.right, origin.y + c.bottom);
}

// The window has a caption that the piece does not want.
bool unwanted_caption(win::HWND window) {
  const win::DWORD style = wnd_style(window);
  // This is the case where wnd_place_presentation reckons with a captionless style while the
  // window itself still has the bits, so placing and centring must allow for the extra height.
  return (style & win::WS_DLGFRAME) && !wnd_has_title_bar() && !wnd_has_menu_bar();
}

void trace_place(win::HWND window) {
  if (!win::trace_on("window")) return;
  win::RECT w, c;
  win::GetWindowRect(window, &w);
  win::GetClientRect(window, &c);
  win::trace("window", "place " + std::to_string(w.left) + " " + std::to_string(w.top) + " " +
                           std::to_string(w.right - w.left) + " " +
                           std::to_string(w.bottom - w.top) + " client " + std::to_string(c.right) +
                           " " + std::to_string(c.bottom));
}

bool read_metrics(win::NONCLIENTMETRICS* out) {
  *out = win::NONCLIENTMETRICS{};
  return win::SystemParametersInfo(win::SPI_GETNONCLIENTMETRICS, sizeof *out, out, 0) != 0;
}

bool write_metrics(win::NONCLIENTMETRICS* metrics) {
  // The last argument of 0 keeps the change out of the user's profile and sends no settings
  // broadcast to other programs.
  return win::SystemParametersInfo(win::SPI_SETNONCLIENTMETRICS, sizeof *metrics, metrics, 0) != 0;
}

// The index of the first list entry that matches, 0 when none does.
template <class Match>
int32_t list_find(Match match) {
  State& s = st();
  if (!wbs_is_valid(&s.list)) return 0;
  // Entries count from 1, which leaves 0 free to mean none. A list that was not made also gives 0.
  const int32_t n = wbs_count(&s.list);
  for (int32_t i = 1; i <= n; ++i) {
    ListEntry e;
    if (wbs_get(&s.list, i, &e) && match(e)) return i;
  }
  return 0;
}

int32_t list_index(win::HWND window) {
  // Without this test a null window would match an entry stored with handle 0.
  if (!window) return 0;
  return list_find([window](const ListEntry& e) { return e.window == window; });
}

ListEntry list_entry(int32_t index) {
  // Index 0 gives an entry of zeros, so the getters answer 0 for an unknown window and
  // wnd_list_find_id answers a null window. A stored 0 looks the same as no entry.
  ListEntry e{};
  if (index) wbs_get(&st().list, index, &e);
  return e;
}

}  // namespace

// --- The window list ------------------------------------------------------------------------

int16_t wnd_list_init() {
  State& s = st();
  // A second call keeps the list and its entries.
  if (wbs_is_valid(&s.list)) return 1;
  return wbs_create(&s.list, sizeof(ListEntry), nullptr);
}

void wnd_list_term() {
  State& s = st();
  if (wbs_is_valid(&s.list)) wbs_free(&s.list);
  s.list = BlockArray{};
}

// No earlier entry is looked for: a window added twice has two entries, lookups find the first,
// and each wnd_list_remove takes away one. The answer is 0 when there is no list.
int16_t wnd_list_add(win::HWND window, int16_t id, int32_t data) {
  State& s = st();
  if (!wbs_is_valid(&s.list)) return 0;
  const ListEntry e{.data = data, .id = id, .window = static_cast<uint16_t>(window)};
  return static_cast<int16_t>(wbs_append(&s.list, &e));
}

void wnd_list_remove(win::HWND window) {
  if (int32_t i = list_index(window)) wbs_delete(&st().list, i);
}

int32_t wnd_list_get_data(win::HWND window) { return list_entry(list_index(window)).data; }

int16_t wnd_list_get_id(win::HWND window) { return list_entry(list_index(window)).id; }

win::HWND wnd_list_find_id(int16_t id) {
  return list_entry(list_find([id](const ListEntry& e) { return e.id == id; })).window;
}

// --- Capture, focus, activation ---------------------------------------------------------------

void wnd_set_capture(win::HWND window) {
  win::SetCapture(window);
  st().capture = window;
}

void wnd_release_capture() {
  win::ReleaseCapture();
  st().capture = 0;
}

win::HWND wnd_capture() { return st().capture; }

void wnd_set_focus(win::HWND window) {
  win::SetFocus(window);
  // The Windows focus moves in any case; only a running piece has an engine object to look at.
  // When that object is a node of type kSpriteIcon, the engine is asked to activate the same kind
  // with 0 in place of the node.
  if (!wnd_piece_running()) return;
  EngineActiveObject active{};
  if (exwind_get_active(&active) && active.node && nd_type(active.node) == kSpriteIcon)
    exwind_activate(active.kind, 0);
}

void wnd_set_active(win::HWND window, int16_t on) {
  State& s = st();
  if (!on) {
    // Switching off a window that is not the recorded one changes nothing, so a late call cannot
    // clear its successor. No message is sent on this path.
    if (s.active == window) s.active = 0;
    return;
  }
  // A new caret starts hidden, and making it takes the place of the caret that was there before.
  win::CreateCaret(window, 0, 1, 1);
  // The window's answer decides about the focus: 0 lets wnd_set_focus give it the focus below,
  // anything else leaves the focus alone.
  const win::LRESULT answer = win::SendMessage(window, WND_MSG_ACTIVATE, 1, 0);
  win::SendMessage(window, win::WM_NCACTIVATE, 1, 0);
  // Recorded after both messages, so a handler that asks wnd_active_child meanwhile still gets the
  // previous window.
  s.active = window;
  if (answer == 0) wnd_set_focus(window);
}

win::HWND wnd_active_child() { return st().active; }

void wnd_destroy(win::HWND window) {
  // Noted before the record is cleared, since the choice of a successor at the end depends on it.
  // The record and the list entry go while the handle is still valid, so messages sent during the
  // destruction find the window already unlisted.
  const bool was_active = window && st().active == window;
  if (was_active) wnd_set_active(window, 0);
  wnd_list_remove(window);
  win::DestroyWindow(window);
  if (!was_active) return;
  // The successor is the topmost child of the main window; with no child left, no window is
  // active.
  if (win::HWND top = win::GetTopWindow(wnd_main_window())) wnd_set_active(top, 1);
}

// --- Geometry ---------------------------------------------------------------------------------

win::HWND wnd_parent_of(win::HWND window) {
  // GetParent answers the owner for a popup window. The style test keeps an owner from being taken
  // for the parent whose client area the coordinates count from.
  return (wnd_style(window) & win::WS_CHILD) ? win::GetParent(window) : win::HWND{};
}

// A child's rectangle comes out in its parent's client coordinates, any other window's in screen
// coordinates. These are the coordinates SetWindowPos expects, so the result can be handed back to
// it.
void wnd_get_rect_in_parent(win::HWND window, win::RECT* out) {
  if (!out) return;
  win::GetWindowRect(window, out);
  if (win::HWND parent = wnd_parent_of(window)) {
    win::POINT a{out->left, out->top}, b{out->right, out->bottom};
    win::ScreenToClient(parent, &a);
    win::ScreenToClient(parent, &b);
    *out = make_rect(a.x, a.y, b.x, b.y);
  }
}

void wnd_get_pos_in_parent(win::HWND window, win::POINT* out) {
  if (!out) return;
  win::RECT r;
  wnd_get_rect_in_parent(window, &r);
  *out = win::POINT{r.left, r.top};
}

void wnd_get_client_rect(win::HWND window, win::RECT* out) {
  if (out) win::GetClientRect(window, out);
}

void wnd_get_client_size(win::HWND window, int16_t* width, int16_t* height) {
  win::RECT r;
  win::GetClientRect(window, &r);
  if (width) *width = static_cast<int16_t>(r.right - r.left);
  if (height) *height = static_cast<int16_t>(r.bottom - r.top);
}

// The piece context's window: in a run the frame's main window, in a test
// whatever window the test gives it.
win::HWND wnd_main_window() { return piece_context_window(); }

// A piece is running while it is open and the engine shows it.
int16_t wnd_piece_running() { return piece_world() && ex_input_state.pres_window ? 1 : 0; }

void wnd_main_client_rect(win::RECT* out) { wnd_get_client_rect(wnd_main_window(), out); }

// The insets are the widths of the frame on each side: a window from 100 to 300 whose client area
// runs from 104 to 296 has 4 at left and right. The top one includes the caption and the menu bar
// when the window has them.
void wnd_get_frame_insets(win::HWND window, win::RECT* out) {
  if (!out) return;
  win::RECT w;
  win::GetWindowRect(window, &w);
  const win::RECT c = client_on_screen(window);
  *out = make_rect(c.left - w.left, c.top - w.top, w.right - c.right, w.bottom - c.bottom);
}

void wnd_move(win::HWND window, win::POINT to) {
  constexpr win::UINT kFlags = win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE;
  const int tries = utl_new_look() ? kMoveTries : 1;
  for (int i = 0; i < tries; ++i) {
    win::SetWindowPos(window, 0, to.x, to.y, 0, 0, kFlags);
    // The place is read back and the move repeated while it differs, up to kMoveTries times under
    // the new look. A move that lands at once takes one pass.
    win::POINT now;
    wnd_get_pos_in_parent(window, &now);
    if (now.x == to.x && now.y == to.y) break;
  }
}

void wnd_bring_to_top(win::HWND window) {
  win::BringWindowToTop(window);
  win::EnableWindow(window, win::TRUE);
}

void wnd_place_behind(win::HWND window, win::HWND after) {
  // With no window to go behind, it goes to the front. BringWindowToTop can activate a top-level
  // window, while the SetWindowPos below leaves the activation as it is.
  if (!after) {
    win::BringWindowToTop(window);
    return;
  }
  win::SetWindowPos(window, after, 0, 0, 0, 0,
                    win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
}

void wnd_enable_others(win::HWND window, win::HWND except, int16_t enable) {
  // The walk starts at the next sibling down the Z order, so the window itself and those above it
  // stay as they are. To reach all siblings, a caller has to start from the top one.
  for (win::HWND w = wnd_next_window(window); w; w = wnd_next_window(w))
    if (w != except) win::EnableWindow(w, enable ? win::TRUE : win::FALSE);
}

win::HWND wnd_top_window(win::HWND parent) { return win::GetTopWindow(parent); }

win::HWND wnd_next_window(win::HWND window) { return win::GetWindow(window, win::GW_HWNDNEXT); }

void wnd_enable(win::HWND window, int16_t enable) {
  win::EnableWindow(window, enable ? win::TRUE : win::FALSE);
}

win::DWORD wnd_style(win::HWND window) {
  return static_cast<win::DWORD>(win::GetWindowLong(window, win::GWL_STYLE));
}

void wnd_keep_on_screen(win::RECT* rect) {
  if (!rect) return;
  // Right and bottom are corrected first so that left and top have the last word when the
  // rectangle is larger than the screen. On a screen 640 wide, 600 to 1300 moves to -60 to 640 and
  // then to 0 to 700, which keeps the left edge in view.
  if (rect->right > screen_width()) offset(rect, screen_width() - rect->right, 0);
  if (rect->bottom > screen_height()) offset(rect, 0, screen_height() - rect->bottom);
  if (rect->left < 0) offset(rect, -rect->left, 0);
  if (rect->top < 0) offset(rect, 0, -rect->top);
}

void wnd_keep_in_main(win::RECT* rect, int16_t check_screen) {
  if (!rect) return;
  const win::RECT m = client_on_screen(wnd_main_window());
  const bool inside = rect->left >= m.left && rect->top >= m.top && rect->right <= m.right &&
                      rect->bottom <= m.bottom;
  // The pull onto the screen comes first, and only for a rectangle not wholly inside the main
  // window; the four steps after it may move the rectangle again. With a client area from 100 to
  // 500, a left edge at 520 goes to 494, so that kInsideMain pixels still show.
  if (check_screen && !inside) wnd_keep_on_screen(rect);
  if (rect->left > m.right - kInsideMain) offset(rect, m.right - kInsideMain - rect->left, 0);
  if (rect->right < m.left + kInsideMain) offset(rect, m.left + kInsideMain - rect->right, 0);
  if (rect->top > m.bottom - kInsideMain) offset(rect, 0, m.bottom - kInsideMain - rect->top);
  if (rect->bottom < m.top + kInsideMain) offset(rect, 0, m.top + kInsideMain - rect->bottom);
}

void wnd_rect_for_client(win::DWORD style, int16_t menu, int16_t x, int16_t y, int16_t width,
                         int16_t height, win::RECT* out) {
  if (!out) return;
  // Here x and y place the outer corner of the frame. With a frame of 4 at the sides and bottom
  // and 23 on top, a client area of 100 by 50 at 10,10 gives a window from 10,10 to 118,87.
  win::RECT r = make_rect(0, 0, width, height);
  win::AdjustWindowRect(&r, style, menu ? win::TRUE : win::FALSE);
  offset(&r, x - r.left, y - r.top);
  *out = r;
}

void wnd_rect_for_client_at(win::DWORD style, int16_t menu, int16_t x, int16_t y, int16_t width,
                            int16_t height, win::RECT* out) {
  if (!out) return;
  // Here x and y place the client area and the frame grows outwards from it. The same frame and
  // client area at 10,10 give a window from 6,-13 to 114,64.
  win::RECT r = make_rect(x, y, x + width, y + height);
  win::AdjustWindowRect(&r, style, menu ? win::TRUE : win::FALSE);
  *out = r;
}

// --- The presentation window ------------------------------------------------------------------

void wnd_trace_place(win::HWND window) { trace_place(window); }

int16_t wnd_has_title_bar() { return root_attr(ND_FIELD_ROOT_FLAGS, ND_BIT_ROOT_CAPTION) ? 1 : 0; }

int16_t wnd_has_menu_bar() { return root_attr(ND_FIELD_ROOT_FLAGS, ND_BIT_ROOT_MENU) ? 1 : 0; }

int16_t wnd_screen_size_code() {
  return static_cast<int16_t>(root_attr(ND_FIELD_ROOT_FLAGS, ND_BITS_ROOT_SCREEN_SIZE));
}

int16_t wnd_menu_bar_height() {
  // With SM_CYMENU at 18 the bar counts as 19, or as 20 when a running piece has the variant set
  // and the new look is on.
  const int extra = wnd_piece_running() && menu_variant() && utl_new_look() ? 2 : 1;
  return static_cast<int16_t>(win::GetSystemMetrics(win::SM_CYMENU) + extra);
}

void wnd_code_size(int16_t code, int16_t* width, int16_t* height) {
  // These values stand for codes 3, 10 and 12, which set nothing of their own.
  int w = 640, h = 480;
  switch (code) {
    case 0:
      w = 512, h = 342;
      break;
    case 1:
      w = screen_width(), h = screen_height();
      break;
    case 4:
      w = 640, h = 350;
      break;
    case 5:
      w = 800, h = 600;
      break;
    case 6:
      w = 1024, h = 768;
      break;
    case 7:
    case 11:
      w = 512, h = 384;
      break;
    case 8:
    case 9:
      w = 640, h = 400;
      break;
    case 13:
      w = 640, h = 870;
      break;
    case 14:
      w = 832, h = 624;
      break;
    case 15:
      w = 1152, h = 870;
      break;
    case 3:
    case 10:
    case 12:
      break;
    default: {  // 2 and above 15: what the main window holds inside a sizing frame
      int16_t cw = 0, ch = 0;
      // The answer follows the main window's present size: a client area of 648 by 488 with sizing
      // frames of 4 gives 640 by 480.
      wnd_get_client_size(wnd_main_window(), &cw, &ch);
      w = cw - 2 * win::GetSystemMetrics(win::SM_CXFRAME);
      h = ch - 2 * win::GetSystemMetrics(win::SM_CYFRAME);
      break;
    }
  }
  if (width) *width = static_cast<int16_t>(w);
  if (height) *height = static_cast<int16_t>(h);
}

// Place and size are decided apart: a stored item always gives the place, but gives the size only
// under code 2. Without an item the place is 0,0 and code 2 counts as code 3, 640 by 480. Any
// pointer may be null, and the answer tells whether an item was stored.
int16_t wnd_stored_rect(int16_t code, int16_t* x, int16_t* y, int16_t* width, int16_t* height) {
  int16_t item[4];
  const bool stored = stored_origin(item);
  int16_t w = 0, h = 0;
  if (stored && code == 2) {
    // Made positive; -32768 has no positive word and takes the largest.
    w = static_cast<int16_t>(std::min(std::abs(int{item[2]}), 0x7FFF));
    h = static_cast<int16_t>(std::min(std::abs(int{item[3]}), 0x7FFF));
  } else {
    wnd_code_size(!stored && code == 2 ? 3 : code, &w, &h);
  }
  if (x) *x = stored ? item[0] : 0;
  if (y) *y = stored ? item[1] : 0;
  if (width) *width = w;
  if (height) *height = h;
  return stored ? 1 : 0;
}

int16_t wnd_presentation_rect(int16_t* x, int16_t* y, int16_t* width, int16_t* height) {
  const int16_t code = wnd_screen_size_code();
  int16_t px = 0, py = 0, pw = 0, ph = 0;
  const int16_t stored = wnd_stored_rect(code, &px, &py, &pw, &ph);
  // -1,-1 stands for a place that the piece does not set or that filling the screen overrules.
  // wnd_fills_screen works from wnd_stored_rect and not from this function; calling back here
  // would never end.
  if (!stored || wnd_fills_screen()) px = py = -1;
  // A size that comes from a code includes the caption, so a title bar takes its height out of it:
  // 480 with a caption of 20 leaves 461. A stored size under code 2 is left whole.
  if (!(stored && code == 2) && wnd_has_title_bar())
    ph = static_cast<int16_t>(ph - (caption_height() - 1));
  if (x) *x = px;
  if (y) *y = py;
  if (width) *width = pw;
  if (height) *height = ph;
  return stored;
}

void wnd_presentation_area(win::RECT* out) {
  if (!out) return;
  int16_t x, y, w, h;
  wnd_presentation_rect(&x, &y, &w, &h);
  // The menu bar takes its height from the area except under code 1 without a title bar. There
  // wnd_place_presentation uses a y one menu bar above the screen, so the area keeps its full
  // height.
  if (wnd_has_menu_bar() && (wnd_has_title_bar() || wnd_screen_size_code() != 1))
    h = static_cast<int16_t>(h - wnd_menu_bar_height());
  *out = make_rect(x, y, x + w, y + h);
}

int16_t wnd_fills_screen() {
  const int16_t code = wnd_screen_size_code();
  // A piece with code 2 never counts as filling the screen, however large its stored size.
  if (code == 2) return 0;
  int16_t h = 0;
  wnd_stored_rect(code, nullptr, nullptr, nullptr, &h);
  // Only the height is compared, with some slack: on a screen 480 high with a caption of 20 the
  // limit is 455, so 480 fills it and 400 does not.
  return h >= screen_height() - caption_height() - 5 ? 1 : 0;
}

int16_t wnd_caption_blocks_drag() {
  if (!piece_world() || !wnd_fills_screen()) return 0;
  // The presentation's y, which is -1 for one that fills the screen: such a
  // window always lies with its caption above the screen.
  int16_t y = 0;
  wnd_presentation_rect(nullptr, &y, nullptr, nullptr);
  // With a caption of 20 and a menu bar of 19 the limit is 37, and the y of -1 lies well below it.
  return y < caption_height() + wnd_menu_bar_height() - 2 ? 1 : 0;
}

void wnd_show_caption(int16_t show) {
  win::HWND window = wnd_main_window();
  if (!window) return;
  const win::DWORD style = wnd_style(window);
  win::DWORD now = style;
  if (show && (style & kCaptionBits) != kCaptionBits) now = style | kCaptionBits;
  // The caption stays while the window has a menu, so a caller has to take the menu away first.
  if (!show && (style & kCaptionBits) && !win::GetMenu(window)) now = style & ~kCaptionBits;
  // Without this return a repeated call would shift the top edge once more.
  if (now == style) return;
  win::SetWindowLong(window, win::GWL_STYLE, static_cast<int32_t>(now));
  // The top edge moves by the caption so that the client area stays where it is.
  const int shift = caption_height() - win::GetSystemMetrics(win::SM_CYBORDER);
  win::RECT r;
  wnd_get_rect_in_parent(window, &r);
  // Only the top edge moves, the bottom stays: with a caption of 20 and a border of 1, showing it
  // takes a top of 100 to 81 and makes the window 19 higher. SWP_FRAMECHANGED then makes Windows
  // work out the frame again for the new style bits.
  const int top = show ? r.top - shift : r.top + shift;
  win::SetWindowPos(window, 0, r.left, top, r.right - r.left, r.bottom - top,
                    win::SWP_NOZORDER | win::SWP_NOACTIVATE | win::SWP_FRAMECHANGED);
}

// The menu bar and caption are settled first, then the frame is measured, the rectangle computed,
// and the window sized and moved last. Each step uses what the one before it left, so the order
// matters.
void wnd_place_presentation(win::HWND window, int16_t keep_position) {
  if (!window) return;
  // The piece's settings, and its menu bar shown or hidden.
  int16_t item[4];
  const bool fills = wnd_fills_screen() != 0;
  // A presentation that fills the screen keeps the place that hides its
  // frame: centring it would bring part of the caption back.
  const bool centre = (!stored_origin(item) || centre_setting()) && !fills;
  const int16_t menu = wnd_has_menu_bar();
  const int16_t title = wnd_has_title_bar();
  // The bar comes before wnd_get_frame_insets because the top inset counts the menu bar.
  smenu_show_bar(menu, 0);
  // A piece with a title bar gets its caption back when one before it had
  // none; the frame is then taken with the caption.
  if (title && window == wnd_main_window()) wnd_show_caption(1);
  // The frame as it will be: a piece without either bar has a thin border only.
  win::DWORD style = wnd_style(window);
  win::RECT insets;
  wnd_get_frame_insets(window, &insets);
  bool had_caption = false;
  if (!title && !menu) {
    // The bits are dropped from the local style only; the window keeps them. had_caption remembers
    // this, so that the top can be raised later to make room for the caption above the
    // presentation.
    had_caption = (style & win::WS_DLGFRAME) != 0;
    style &= ~kCaptionBits;
    insets = make_rect(1, 1, 1, 1);
  }
  int16_t x, y, w, h;
  wnd_presentation_rect(&x, &y, &w, &h);
  win::RECT r;
  if (fills) {
    // The frame goes past the screen's edges the presentation reaches; while
    // the flowline is under way, the client area is put there instead.
    const bool under_way = exkernel_under_way != 0;
    // An edge moves out only on an axis the presentation covers: 640 wide on a screen of 640 with
    // an inset of 4 gives x = -4, so the client area starts at 0. A narrower one keeps the -1 of
    // wnd_presentation_rect.
    if (w >= screen_width()) x = static_cast<int16_t>(under_way ? 0 : -insets.left);
    if (h >= screen_height()) y = static_cast<int16_t>(under_way ? 0 : -insets.top);
    // This replaces the y set just above: without a title bar it is the menu bar that goes over
    // the top edge.
    if (!title && menu) y = static_cast<int16_t>(-wnd_menu_bar_height());
    if (under_way) {
      // Both calls pass 0 for the menu, so a menu bar takes its room out of h and does not enlarge
      // the window.
      wnd_rect_for_client_at(style, 0, x, y, w, h, &r);
    } else {
      wnd_rect_for_client(style, 0, x, y, w, h, &r);
    }
  } else {
    // The stored place with the client area less the menu bar.
    if (menu) h = static_cast<int16_t>(h - wnd_menu_bar_height() + (menu_variant() ? 1 : 0));
    // The menu is passed here, so the frame calculation adds its height back around the reduced
    // client area.
    wnd_rect_for_client(style, menu, x, y, w, h, &r);
  }
  // An icon stays as it is; a caption the piece does not want goes above the client.
  if (win::IsIconic(window)) return;
  // Done before the height is taken, so the window grows by what the top rises: with a caption of
  // 20, a top of 50 becomes 31 and the height gains 19.
  if (had_caption) r.top = static_cast<int16_t>(r.top - (caption_height() - 1));
  // Keeping the position: the same size changes nothing, another size keeps
  // the window where it is unless the presentation fills the screen.
  win::RECT now;
  wnd_get_rect_in_parent(window, &now);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (keep_position) {
    if (now.right - now.left == width && now.bottom - now.top == height) return;
    if (!fills) offset(&r, now.left - r.left, now.top - r.top);
  }
  // Size it, and move it to its place or centre it.
  constexpr win::UINT kFlags = win::SWP_NOZORDER | win::SWP_NOACTIVATE;
  // When centring, SWP_NOMOVE makes this call set the size alone. It must come before wnd_center,
  // which reads the window's size back to find the middle.
  win::SetWindowPos(window, 0, r.left, r.top, width, height,
                    centre ? kFlags | win::SWP_NOMOVE : kFlags);
  if (centre) wnd_center(window);
  trace_place(window);
}

void wnd_center(win::HWND window) {
  win::RECT r;
  wnd_get_rect_in_parent(window, &r);
  // An unwanted caption is left out of the centring by starting the space above the screen. On a
  // screen 480 high with a caption of 20, a window 300 high gets y = -19 + (499 - 300) / 2 = 80;
  // below its caption it shows from 99 to 380, with 99 free above and 100 below.
  const int above =
      window == wnd_main_window() && unwanted_caption(window) ? caption_height() - 1 : 0;
  const int top = -above, bottom = screen_height();
  const int x = (screen_width() - (r.right - r.left)) / 2;
  const int y = top + (bottom - top - (r.bottom - r.top)) / 2;
  offset(&r, x - r.left, y - r.top);
  // The main window is not kept inside its own client area.
  if (window != wnd_main_window()) wnd_keep_in_main(&r, 0);
  wnd_move(window, win::POINT{r.left, r.top});
}

void wnd_center_over(win::HWND window, win::HWND owner) {
  win::RECT box;
  // The whole screen stands in when there is no owner. With an owner from 100 to 500, a box 200
  // wide gets its left edge at 100 + (400 - 200) / 2 = 200.
  win::RECT over = rect_saturated(0, 0, screen_width(), screen_height());
  win::GetWindowRect(window, &box);
  if (owner) win::GetWindowRect(owner, &over);
  const int width = box.right - box.left, height = box.bottom - box.top;
  const int left = over.left + (over.right - over.left - width) / 2;
  const int top = over.top + (over.bottom - over.top - height) / 2;
  win::RECT placed = rect_saturated(left, top, left + width, top + height);
  wnd_keep_on_screen(&placed);
  win::SetWindowPos(window, 0, placed.left, placed.top, 0, 0,
                    win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

void wnd_to_screen(win::POINT* point, int16_t convert) {
  if (!point || !convert) return;
  // The point counts from the main window's client corner: with that corner at 104,120 on the
  // screen, 10,10 becomes 114,130.
  const win::RECT c = client_on_screen(wnd_main_window());
  point->x = static_cast<int16_t>(point->x + c.left);
  point->y = static_cast<int16_t>(point->y + c.top);
}

void wnd_rect_to_screen(win::RECT* rect, int16_t convert, int16_t both_corners) {
  if (!rect || !convert) return;
  const win::RECT c = client_on_screen(wnd_main_window());
  // With both_corners at 0 only left and top are moved, and right and bottom keep the values they
  // came with.
  const int right = both_corners ? rect->right + c.left : rect->right;
  const int bottom = both_corners ? rect->bottom + c.top : rect->bottom;
  *rect = make_rect(rect->left + c.left, rect->top + c.top, right, bottom);
}

int16_t wnd_read_node_rect(int16_t world, NodeId node, int16_t tag, win::RECT* out, int16_t convert,
                           int16_t both_corners) {
  int16_t v[4];
  // A missing item or one that is not 8 bytes long answers 0 and leaves *out as it was.
  if (!out || !read_four_words(world, node, static_cast<uint16_t>(tag), v)) return 0;
  *out = make_rect(v[0], v[1], v[2], v[3]);
  wnd_rect_to_screen(out, convert, both_corners);
  return 1;
}

// --- The main window's messages -------------------------------------------------------------

void wnd_on_create(win::HWND window) {
  // The metrics are taken at creation, before wnd_metrics_apply can force its own, so that there
  // is something to go back to.
  wnd_metrics_save();
  // Off the screen until a piece places it.
  win::SetWindowPos(window, 0, -150, -150, 50, 50, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
}

void wnd_on_move(win::HWND) {}

void wnd_on_size(win::HWND) { ole_resize_inplace(); }

void wnd_on_minmax(win::MINMAXINFO* info) {
  if (!info) return;
  const int fw = win::GetSystemMetrics(win::SM_CXFRAME),
            fh = win::GetSystemMetrics(win::SM_CYFRAME);
  const int menu = wnd_menu_bar_height(), caption = caption_height();
  // The maximised window is larger than the screen by its frame, caption and menu bar, which then
  // lie outside. For 640 by 480 with a frame of 4, a caption of 20 and a menu bar of 19 it is 648
  // by 526 at -4,-42, which leaves the client area 0,0 to 640,480.
  const win::POINT max{static_cast<int16_t>(screen_width() + 2 * fw),
                       static_cast<int16_t>(menu + 2 * fh + screen_height() + caption - 1)};
  info->ptMaxSize = max;
  info->ptMaxPosition =
      win::POINT{static_cast<int16_t>(-fw), static_cast<int16_t>(-(menu + caption + fh - 1))};
  info->ptMinTrackSize = win::POINT{200, 50};
  info->ptMaxTrackSize = max;
}

// --- Non-client metrics ---------------------------------------------------------------------

void wnd_metrics_save() {
  State& s = st();
  // Call this only while no forced metrics are in force: it would save them as the user's own and
  // forget that a restore is due.
  s.metrics_changed = false;
  s.saved_ok = read_metrics(&s.saved);
}

void wnd_metrics_apply() {
  // A piece without the setting gives back what an earlier piece forced, so pieces can follow one
  // another without a restore between them.
  if (!new_metrics_setting()) {
    wnd_metrics_restore(0);
    return;
  }
  win::NONCLIENTMETRICS m;
  if (!read_metrics(&m)) return;
  bool differ = false;
  auto force = [&differ](int32_t* field, int32_t value) {
    if (*field == value) return;
    *field = value;
    differ = true;
  };
  force(&m.iCaptionHeight, kForcedCaption);
  force(&m.iMenuHeight, kForcedMenu);
  force(&m.iBorderWidth, kForcedBorder);
  // Nothing is written when the values already match, as when an earlier piece forced them.
  // metrics_changed keeps its value then, so the restore that is due still happens.
  if (!differ) return;
  // A set the system refuses leaves nothing to give back.
  if (write_metrics(&m)) st().metrics_changed = true;
}

void wnd_metrics_restore(int16_t) {
  State& s = st();
  if (!s.metrics_changed) return;
  // Cleared before anything can fail, so a second call does nothing.
  s.metrics_changed = false;
  win::NONCLIENTMETRICS m;
  if (!s.saved_ok || !read_metrics(&m)) return;
  // A value the user changed while the piece ran stays as it is.
  if (m.iCaptionHeight == kForcedCaption) m.iCaptionHeight = s.saved.iCaptionHeight;
  // Each field is judged by itself: if the user set the caption to 24 while the menu is still 17,
  // the caption stays at 24 and only the menu goes back to its saved height.
  if (m.iMenuHeight == kForcedMenu) m.iMenuHeight = s.saved.iMenuHeight;
  if (m.iBorderWidth == kForcedBorder) m.iBorderWidth = s.saved.iBorderWidth;
  write_metrics(&m);
}
