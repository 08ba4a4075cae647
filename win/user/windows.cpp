// The window table, creation and destruction, the parent, owner and Z-order
// tree, window words and longs, texts and properties.
#include <algorithm>
#include <cstring>

#include "win/kernel/codepage.h"
#include "win/kernel/trace.h"
#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

// Puts a window in the table and returns its handle, or 0 when the table is full, in which case
// the window is freed on return. The table grows to kHandleSlots before a freed slot is reused,
// and the free list is taken oldest first, so a handle number stays out of use as long as
// possible.
HWND alloc_window(std::unique_ptr<Window> w) {
  State& s = st();
  uint16_t i = 0;
  if (s.slots.size() < kHandleSlots) {
    i = static_cast<uint16_t>(s.slots.size());
    s.slots.emplace_back();
  } else if (!s.free_slots.empty()) {
    i = s.free_slots.front();
    s.free_slots.pop_front();
  } else {
    return 0;
  }
  Slot& slot = s.slots[i];
  // The new generation goes into both the slot and the handle, so wnd turns down handles of the
  // slot's former window.
  slot.gen = next_gen(slot.gen);
  w->hwnd = make_handle(kTagWindow, slot.gen, i);
  slot.w = std::move(w);
  return slot.w->hwnd;
}

// Lists each window before its children, siblings front to back.
void collect(const std::vector<HWND>& list, std::vector<HWND>& out) {
  for (HWND h : list) {
    out.push_back(h);
    if (Window* w = wnd(h)) collect(w->children, out);
  }
}

// Flags the whole subtree before any message goes out, so a handler that calls DestroyWindow on
// one of these windows gets TRUE and starts no second destruction.
void mark_destroying(Window* w) {
  w->destroying = true;
  for (HWND c : w->children)
    if (Window* cw = wnd(c)) mark_destroying(cw);
}

// WM_DESTROY goes from the parent down, the reverse of the order in which free_tree frees.
void send_destroy(HWND h) {
  SendMessage(h, WM_DESTROY, 0, 0);
  Window* w = wnd(h);
  if (!w) return;
  // A copy, because handlers may create or destroy children during the walk; each entry is checked
  // again before use.
  std::vector<HWND> children = w->children;
  for (HWND c : children)
    if (wnd(c)) send_destroy(c);
}

// Frees a window and its children, children first, each after its
// WM_NCDESTROY unless an exception is passing (quiet).
void free_tree(HWND h, bool quiet = false) {
  Window* w = wnd(h);
  if (!w) return;
  std::vector<HWND> children = w->children;
  for (HWND c : children) free_tree(c, quiet);
  if (!quiet) {
    // If the handler throws, the guard frees what is left of this subtree without sending more
    // messages.
    OnUnwind finish([h] { free_tree(h, true); });
    SendMessage(h, WM_NCDESTROY, 0, 0);
    // Children made during WM_NCDESTROY go with their parent.
    while ((w = wnd(h)) && !w->children.empty()) {
      HWND c = w->children.front();
      if (Window* cw = wnd(c); cw && !cw->destroying) {
        // The same order as in DestroyWindow: flag, move the focus, WM_DESTROY, then free.
        mark_destroying(cw);
        focus_leaving(c);  // not to the parent, which has had its last message
        send_destroy(c);
        free_tree(c);
      }
      // One already on its way out is left to that destruction, without a parent.
      if ((w = wnd(h)) && !w->children.empty() && w->children.front() == c)
        w->children.erase(w->children.begin());
    }
  }
  // Looked up again because the handler may have led to the window being freed already.
  w = wnd(h);
  if (!w) return;
  trace("window", "destroy " + std::string(class_name_of(w)));
  State& s = st();
  timers_forget_window(h);
  dc_forget_window(h);
  caret_forget_window(h);
  clipboard_forget_window(h);
  menu_forget_window(h);
  // A window that gets the number later must not receive them.
  std::erase_if(s.posted, [h](const MSG& m) { return m.hwnd == h; });
  if (s.capture == h) s.capture = 0;
  if (s.focus == h) s.focus = 0;
  if (s.active == h) s.active = 0;
  if (s.last_active == h) s.last_active = 0;
  for (Slot& slot : s.slots)
    if (slot.w && slot.w->last_active_popup == h) slot.w->last_active_popup = 0;
  // Needs the window's parent and handle, so it must come before the slot is reset.
  z_unlink(w);
  // Balances the increment in CreateWindowEx.
  if (w->cls) --w->cls->windows;
  if (w->own_font && s.gdi_delete) s.gdi_delete(w->own_font);
  uint16_t i = static_cast<uint16_t>(handle_slot(h, kTagWindow));
  s.slots[i].w.reset();
  // The slot keeps its generation, from which alloc_window derives the next one.
  s.free_slots.push_back(i);
}

}  // namespace

// Turns a handle into a window, or nullptr if it is stale or out of range. If slot 5 was freed at
// generation 3 and reused at generation 4, a handle with generation 3 fails here. The pointer is
// good only until the window is freed, which any message may cause, so callers look it up again
// after sending one.
Window* wnd(HWND hwnd) {
  State& s = st();
  uint32_t i = handle_slot(hwnd, kTagWindow);
  if (i == 0 || i >= s.slots.size()) return nullptr;
  Slot& slot = s.slots[i];
  return slot.w && slot.gen == handle_gen(hwnd) ? slot.w.get() : nullptr;
}

std::string_view class_name_of(const Window* w) {
  return w && w->cls ? std::string_view(w->cls->name) : std::string_view();
}

// Goes by the parent link and not by WS_CHILD, so a style set through SetWindowLong does not
// change the answer.
bool is_child_style(const Window* w) { return w->parent != 0; }

// Returns the live list, front being topmost, so z_link and z_unlink edit the tree through it.
// Don't hold the reference across a message.
std::vector<HWND>& siblings_of(const Window* w) {
  if (!w->parent) return st().top_levels;
  if (Window* p = wnd(w->parent)) return p->children;
  static std::vector<HWND> none;  // a child whose parent is gone has no siblings
  none.clear();
  return none;
}

// Gives 0 for an invalid handle, and also when a parent on the way up is gone.
HWND root_of(HWND hwnd) {
  Window* w = wnd(hwnd);
  while (w && w->parent) w = wnd(w->parent);
  return w ? w->hwnd : 0;
}

// Climbs to the top-level window first, then along owners. Owners are stored as top-level windows
// at creation, so the parent chain need not be climbed again at each step.
HWND root_owner_of(HWND hwnd) {
  Window* w = wnd(root_of(hwnd));
  while (w && wnd(w->owner)) w = wnd(w->owner);
  return w ? w->hwnd : 0;
}

// A child whose parent is gone is placed as a top-level window.
IRect window_screen(const Window* w) {
  const Window* p = wnd(w->parent);
  if (!p) return w->rect;
  IRect pc = client_screen(p);
  return offset(w->rect, pc.left, pc.top);
}

// The client rect is kept in the same coordinates as the window rect, not relative to it, so only
// the parent's origin is added.
IRect client_screen(const Window* w) {
  const Window* p = wnd(w->parent);
  if (!p) return w->client;
  IRect pc = client_screen(p);
  return offset(w->client, pc.left, pc.top);
}

// One hidden ancestor hides the window. Owners are not consulted.
bool visible_chain(const Window* w) {
  for (; w; w = wnd(w->parent))
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

bool enabled_chain(const Window* w) {
  for (; w; w = wnd(w->parent))
    if (w->style & WS_DISABLED) return false;
  return true;
}

// The root counts as part of its own subtree, unlike in IsChild. An invalid handle is in no
// subtree.
bool in_subtree(HWND root, HWND hwnd) {
  for (Window* w = wnd(hwnd); w; w = wnd(w->parent))
    if (w->hwnd == root) return true;
  return false;
}

void z_unlink(Window* w) {
  auto& list = siblings_of(w);
  list.erase(std::remove(list.begin(), list.end(), w->hwnd), list.end());
}

// Inserts just below the given window: B in {A, B, C} gives {A, B, new, C}. The window must not be
// in the list yet, or it would appear twice.
void z_link(Window* w, HWND after) {
  auto& list = siblings_of(w);
  if (after == HWND_BOTTOM) {
    list.push_back(w->hwnd);
    return;
  }
  // HWND_TOP and a window that is not a sibling both end up as list.end(), which places the window
  // in front.
  auto it = after == HWND_TOP ? list.end() : std::find(list.begin(), list.end(), after);
  list.insert(it == list.end() ? list.begin() : it + 1, w->hwnd);
}

std::vector<HWND> all_windows_top_down() {
  std::vector<HWND> out;
  collect(st().top_levels, out);
  return out;
}

void geometry_changed() { ++st().geometry_gen; }

// Sends no messages and does not hand on focus or activation; free_tree merely clears them.
void destroy_quietly(HWND hwnd) {
  free_tree(hwnd, true);
  geometry_changed();
}

}  // namespace user

using namespace user;

HWND CreateWindow(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  return CreateWindowEx(0, class_name, title, style, x, y, width, height, parent, menu, instance,
                        param);
}

// Builds the window hidden, links it into the tree, then sends the creation messages. Any handler
// may destroy the window, so it is looked up after each step and creation returns 0 once it is
// gone.
HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                    void* param) {
  Class* c = class_find(class_name);
  if (!c) return 0;
  bool child = (style & WS_CHILD) != 0;
  // A child needs a live parent. Other windows may have none, but a handle that is given must be
  // valid.
  if ((child || parent) && !wnd(parent)) return 0;
  int16_t x16 = clamp16(x), y16 = clamp16(y), cx16 = clamp16(width), cy16 = clamp16(height);
  bool overlapped = !(style & (WS_CHILD | WS_POPUP));
  // A default x overrides y as well, and a default width overrides height. On a 640 by 480 screen
  // an overlapped window gets 480 by 360; other kinds get 0 by 0.
  if (x16 == CW_USEDEFAULT) x16 = y16 = 0;
  if (cx16 == CW_USEDEFAULT) {
    cx16 = overlapped ? clamp16(GetSystemMetrics(SM_CXSCREEN) * 3 / 4) : 0;
    cy16 = overlapped ? clamp16(GetSystemMetrics(SM_CYSCREEN) * 3 / 4) : 0;
  }

  auto w = std::make_unique<Window>();
  w->cls = c;
  w->parent = child ? parent : 0;
  // A child passed as owner is replaced by its top-level window.
  w->owner = child ? 0 : root_of(parent);
  // These bits are held back until ShowWindow at the end, so creation handlers find the window
  // hidden. The CREATESTRUCT still carries the style as requested.
  w->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  w->ex_style = ex_style;
  w->proc = c->wc.lpfnWndProc;
  w->instance = instance;
  // For a child the menu argument is its control id.
  w->id = child ? static_cast<WORD>(menu) : 0;
  // A number that is no menu gives no bar: kept, it would name the menu
  // that gets the number later.
  w->menu = !child && menu_get(menu) ? menu : 0;
  w->has_menu = w->menu != 0;
  w->extra.assign(static_cast<size_t>(c->wc.cbWndExtra), 0);
  // Stays valid after the move, which passes on ownership but leaves the object in place.
  Window* raw = w.get();
  HWND h = alloc_window(std::move(w));
  if (!h) return 0;
  ++c->windows;
  // New children go below their siblings, new top-level windows above theirs.
  z_link(raw, child ? HWND_BOTTOM : HWND_TOP);
  geometry_changed();
  trace("window", "create " + c->name + " \"" +
                      cp1252_to_utf8(title && !IS_INTRESOURCE(title) ? title : "") + "\"");
  // A window whose creation an exception interrupts is taken back.
  OnUnwind undo([h] {
    free_tree(h, true);
    geometry_changed();
  });

  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = title;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  if (wants_minmax(style)) {
    MINMAXINFO mmi;
    minmax_info(h, &mmi);
    // Only the upper track limit is applied here; negative sizes are raised to 0 below.
    cx16 = std::min(cx16, mmi.ptMaxTrackSize.x);
    cy16 = std::min(cy16, mmi.ptMaxTrackSize.y);
  }
  cs.x = x16;
  cs.y = y16;
  cs.cx = std::max<int16_t>(cx16, 0);
  cs.cy = std::max<int16_t>(cy16, 0);
  if (!(raw = wnd(h))) return 0;
  raw->rect = {cs.x, cs.y, cs.x + cs.cx, cs.y + cs.cy};
  raw->client = raw->rect;
  raw->restore = raw->rect;

  // A refusal here frees the window with WM_NCDESTROY but no WM_DESTROY, as WM_CREATE was never
  // sent.
  if (!SendMessage(h, WM_NCCREATE, 0, FarPtr(&cs))) {
    free_tree(h);
    return 0;
  }
  if (!(raw = wnd(h))) return 0;
  RECT rc = to_rect(raw->rect);
  // The handler gets the window rect and shrinks it in place to the client area; left alone, the
  // two are equal.
  SendMessage(h, WM_NCCALCSIZE, FALSE, FarPtr(&rc));
  if (!(raw = wnd(h))) return 0;
  raw->client = to_irect(rc);
  // By now the window counts as created, so a refusal takes the full DestroyWindow path.
  if (SendMessage(h, WM_CREATE, 0, FarPtr(&cs)) == -1) {
    DestroyWindow(h);
    return 0;
  }
  if (!(raw = wnd(h))) return 0;
  SendMessage(
      h, WM_SIZE, SIZE_RESTORED,
      MAKELPARAM(static_cast<WORD>(raw->client.width()), static_cast<WORD>(raw->client.height())));
  if (!(raw = wnd(h))) return 0;
  SendMessage(h, WM_MOVE, 0,
              MAKELPARAM(static_cast<WORD>(raw->client.left), static_cast<WORD>(raw->client.top)));
  if (style & WS_VISIBLE) {
    // If both bits are set, maximized wins. Without WS_VISIBLE neither is applied.
    ShowWindow(h, (style & WS_MAXIMIZE)   ? SW_SHOWMAXIMIZED
                  : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                                          : SW_SHOW);
  }
  return wnd(h) ? h : 0;
}

// Hides the window, destroys the windows it owns, moves focus and activation away, then sends
// WM_DESTROY downwards and frees upwards. A window that vanishes along the way counts as success.
BOOL DestroyWindow(HWND hwnd) {
  Window* w = wnd(hwnd);
  if (!w) return FALSE;
  if (w->destroying) return TRUE;
  mark_destroying(w);
  // A window whose destruction an exception interrupts is freed without
  // further messages, so it does not stay half destroyed.
  OnUnwind finish([hwnd] {
    free_tree(hwnd, true);
    geometry_changed();
  });
  // Read now, because w may dangle once the hiding below has sent messages.
  bool child = is_child_style(w);
  if (w->style & WS_VISIBLE) {
    if (child) {
      ShowWindow(hwnd, SW_HIDE);
    } else {
      SetWindowPos(hwnd, 0, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    }
  }
  if (!wnd(hwnd)) return TRUE;
  if (!child) {
    // Collected first, since each destruction changes the top-level list.
    std::vector<HWND> owned;
    for (HWND t : st().top_levels)
      if (Window* tw = wnd(t); tw && tw->owner == hwnd) owned.push_back(t);
    for (HWND t : owned) DestroyWindow(t);
  }
  if (!wnd(hwnd)) return TRUE;
  // Must precede WM_DESTROY, so the focus has left the subtree before its windows are told they
  // are going.
  focus_leaving(hwnd);
  if (st().active == hwnd) activate_other(hwnd);
  send_destroy(hwnd);
  free_tree(hwnd);
  geometry_changed();
  frames_flush();
  return TRUE;
}

WORD GetWindowWord(HWND hwnd, int index) {
  Window* w = wnd(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWW_HINSTANCE:
      return static_cast<WORD>(w->instance);
    case GWW_HWNDPARENT:
      return static_cast<WORD>(GetParent(hwnd));
    case GWW_ID:
      return w->id;
    default:
      return extra_word(w->extra, index);
  }
}

WORD SetWindowWord(HWND hwnd, int index, WORD value) {
  Window* w = wnd(hwnd);
  if (!w) return 0;
  WORD old = GetWindowWord(hwnd, index);
  if (index == GWW_ID) {
    w->id = value;
    return old;
  }
  // Returns 0 if the extra bytes refuse the write, which looks the same as an old value of 0.
  return set_extra(w->extra, index, value, 2) ? old : 0;
}

LONG GetWindowLong(HWND hwnd, int index) {
  Window* w = wnd(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_WNDPROC:
      return wndproc_to_long(w->proc);
    case GWL_STYLE:
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->ex_style);
    default:
      return extra_long(w->extra, index);
  }
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  Window* w = wnd(hwnd);
  if (!w) return 0;
  LONG old = GetWindowLong(hwnd, index);
  switch (index) {
    case GWL_WNDPROC: {
      WNDPROC proc = wndproc_from_long(value);
      // An unknown procedure value leaves the current one in place, so the window always keeps one
      // it can be called through.
      if (!proc) return 0;
      w->proc = proc;
      return old;
    }
    case GWL_STYLE:
      // Frame changes show after SetWindowPos with SWP_FRAMECHANGED.
      w->style = static_cast<DWORD>(value);
      geometry_changed();
      return old;
    case GWL_EXSTYLE:
      w->ex_style = static_cast<DWORD>(value);
      return old;
    default:
      return set_extra(w->extra, index, static_cast<uint32_t>(value), 4) ? old : 0;
  }
}

void GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect) return;
  Window* w = wnd(hwnd);
  *rect = w ? to_rect(window_screen(w)) : RECT{};
}

void GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return;
  Window* w = wnd(hwnd);
  *rect = w ? RECT{0, 0, clamp16(w->client.width()), clamp16(w->client.height())} : RECT{};
}

void ClientToScreen(HWND hwnd, POINT* point) {
  Window* w = wnd(hwnd);
  if (!w || !point) return;
  // With the client origin at (100, 50), the point (5, 5) becomes (105, 55). ScreenToClient
  // reverses this unless clamping to 16 bits cut the result.
  IRect c = client_screen(w);
  *point = {clamp16(point->x + c.left), clamp16(point->y + c.top)};
}

void ScreenToClient(HWND hwnd, POINT* point) {
  Window* w = wnd(hwnd);
  if (!w || !point) return;
  IRect c = client_screen(w);
  *point = {clamp16(point->x - c.left), clamp16(point->y - c.top)};
}

HWND WindowFromPoint(POINT point) { return window_from_point(point.x, point.y, nullptr, true); }

// Takes client coordinates and looks at direct children only, topmost first, hidden and disabled
// ones included. A point outside the client area gives 0; one inside that hits no child gives the
// parent.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
  Window* p = wnd(parent);
  if (!p) return 0;
  if (!IRect{0, 0, p->client.width(), p->client.height()}.contains(point.x, point.y)) return 0;
  for (HWND c : p->children)
    if (Window* cw = wnd(c); cw && cw->rect.contains(point.x, point.y)) return c;
  return parent;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  // A copy, as the callback may create or destroy windows. Those destroyed meanwhile are skipped,
  // and new ones are not visited.
  std::vector<HWND> tops = st().top_levels;
  for (HWND h : tops)
    if (wnd(h) && !proc(h, data)) break;
  // TRUE even when the callback ended the walk early.
  return TRUE;
}

HWND FindWindow(LPCSTR class_name, LPCSTR title) {
  Class* c = nullptr;
  // A null class or title matches anything, but an unknown class name ends the search instead of
  // being ignored.
  if (class_name && !(c = class_find(class_name))) return 0;
  for (HWND h : st().top_levels) {
    Window* w = wnd(h);
    if (w && (!c || w->cls == c) && (!title || same_name(w->text, title))) return h;
  }
  return 0;
}

BOOL IsWindow(HWND hwnd) { return wnd(hwnd) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hwnd) {
  Window* w = wnd(hwnd);
  return w && visible_chain(w) ? TRUE : FALSE;
}

// Looks at the window's own bit only; enabled_chain also takes the ancestors into account.
BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = wnd(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// Returns whether the window was disabled before. Asking for the state it already has sends
// nothing.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = wnd(hwnd);
  if (!w) return FALSE;
  bool was_disabled = (w->style & WS_DISABLED) != 0;
  if (enable && was_disabled) {
    w->style &= ~WS_DISABLED;
    geometry_changed();
    SendMessage(hwnd, WM_ENABLE, TRUE, 0);
  } else if (!enable && !was_disabled) {
    // Sent while the window is still enabled, so it can end a mode such as a drag before losing
    // input.
    SendMessage(hwnd, WM_CANCELMODE, 0, 0);
    if (!(w = wnd(hwnd))) return FALSE;
    w->style |= WS_DISABLED;
    geometry_changed();
    // A disabled window holds neither the focus nor the mouse.
    if (in_subtree(hwnd, st().focus)) SetFocus(0);
    if (in_subtree(hwnd, st().capture)) ReleaseCapture();
    SendMessage(hwnd, WM_ENABLE, FALSE, 0);
  }
  return was_disabled ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  Window* w = wnd(hwnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  Window* w = wnd(hwnd);
  return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
  Window* w = wnd(hwnd);
  if (!w) return 0;
  // A top-level window reports its owner, so a result here does not mean that the window is a
  // child.
  return w->parent ? w->parent : w->owner;
}

BOOL IsChild(HWND parent, HWND hwnd) {
  Window* w = wnd(hwnd);
  if (!w || !wnd(parent)) return FALSE;
  // Starts at the parent, so a window is not its own child, and owner links do not count.
  for (Window* p = wnd(w->parent); p; p = wnd(p->parent))
    if (p->hwnd == parent) return TRUE;
  return FALSE;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  Window* w = wnd(hwnd);
  if (!w) return 0;
  if (relation == GW_OWNER) return w->owner;
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  const auto& list = siblings_of(w);
  // The list runs from top to bottom, so the next window is the one below and the previous one the
  // one above.
  auto it = std::find(list.begin(), list.end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST:
      return list.front();
    case GW_HWNDLAST:
      return list.back();
    case GW_HWNDNEXT:
      return it + 1 < list.end() ? *(it + 1) : 0;
    case GW_HWNDPREV:
      return it > list.begin() ? *(it - 1) : 0;
    default:
      return 0;
  }
}

HWND GetTopWindow(HWND hwnd) {
  if (hwnd == 0) return st().top_levels.empty() ? 0 : st().top_levels.front();
  Window* w = wnd(hwnd);
  return w && !w->children.empty() ? w->children.front() : 0;
}

HWND GetLastActivePopup(HWND hwnd) {
  Window* w = wnd(hwnd);
  if (!w) return 0;
  // Falls back to the window itself when no popup is recorded or the recorded one is gone.
  return wnd(w->last_active_popup) ? w->last_active_popup : hwnd;
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // The caller gets an empty string even if the window is invalid or its procedure writes nothing.
  buffer[0] = '\0';
  return SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(std::min(size, 0xFFFF)), FarPtr(buffer));
}

int GetWindowTextLength(HWND hwnd) { return SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0); }

void SetWindowText(HWND hwnd, LPCSTR text) {
  if (Window* w = wnd(hwnd))
    trace("window", "caption " + std::string(class_name_of(w)) + " \"" +
                        cp1252_to_utf8(text ? text : "") + "\"");
  SendMessage(hwnd, WM_SETTEXT, 0, FarPtr(text));
}

namespace {

// Gives integer names a text key, so both kinds share one list: 5 becomes "#5", the same property
// as the string "#5".
std::string prop_name(LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return name;
  std::string key(1, '#');
  key.append(std::to_string(reinterpret_cast<uintptr_t>(name)));
  return key;
}

}  // namespace

// Overwrites the value of an existing name, which keeps names unique in the list; GetProp and
// RemoveProp can therefore stop at the first match.
BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data) {
  Window* w = wnd(hwnd);
  if (!w || !name) return FALSE;
  std::string key = prop_name(name);
  for (auto& [k, v] : w->props) {
    if (same_name(k, key)) {
      v = data;
      return TRUE;
    }
  }
  w->props.emplace_back(key, data);
  return TRUE;
}

HANDLE GetProp(HWND hwnd, LPCSTR name) {
  Window* w = wnd(hwnd);
  if (!w || !name) return 0;
  std::string key = prop_name(name);
  for (auto& [k, v] : w->props)
    if (same_name(k, key)) return v;
  // Also what a property stored as 0 returns, so the two cases can't be told apart.
  return 0;
}

HANDLE RemoveProp(HWND hwnd, LPCSTR name) {
  Window* w = wnd(hwnd);
  if (!w || !name) return 0;
  std::string key = prop_name(name);
  for (auto it = w->props.begin(); it != w->props.end(); ++it) {
    if (same_name(it->first, key)) {
      // Read before the erase, which invalidates the iterator. The data is handed back to the
      // caller and not freed here.
      HANDLE v = it->second;
      w->props.erase(it);
      return v;
    }
  }
  return 0;
}

}  // namespace win
