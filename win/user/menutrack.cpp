// Menus tracked with the mouse: a press on a bar item or the system-menu box
// opens its popup as a layer window; the mouse lights items, moves between
// bar items and into cascades; a release on an item chooses it. Esc, a
// press outside or the host taking the focus away close without a command.
#include <algorithm>
#include <cstdlib>

#include "win/kernel/trace.h"
#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

constexpr const char* kPopupClass = "#32768";
constexpr int kBox = -1, kNone = -2;  // Tracker::top besides bar item positions

enum class Spot { none, bar, box, popup };
struct Hit {
  Spot spot = Spot::none;
  size_t level = 0;  // Spot::popup: which one
  int item = -1;     // the item under the mouse, -1 none
};

struct Choice {
  UINT id = 0;
  bool system = false;
};

// A press, kept to tell whether the next one makes a double click with it.
struct Press {
  DWORD time = 0;
  POINT pt{};
  int top = kNone;  // the bar item (or box) it was on, kNone elsewhere
};

struct Tracker {
  HWND owner = 0;
  int top = kNone;  // the lit bar item, or kBox while the system menu is open
  std::optional<Press> last_press;
  bool toggle = false;  // a press on the open item: its release closes the menu
  std::optional<Choice> choice;
  bool close_window = false;        // a double click on the box
  std::optional<POINT> bar_double;  // one on a bar item, told to the window
};

std::vector<MenuLevel>& levels() { return st().menu_popups; }

MenuLevel* level_of(HWND popup) {
  for (MenuLevel& l : levels())
    if (l.window == popup) return &l;
  return nullptr;
}

LRESULT popup_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (MenuLevel* l = level_of(hwnd)) popup_paint(dc, menu_get(l->menu), l->hot);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the items cover the client area
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return DefWindowProc(hwnd, message, wp, lp);
  }
}

void repaint(const MenuLevel& l) {
  HDC dc = GetDC(l.window);
  if (!dc) return;
  OnUnwind release([dc] { ReleaseDC(0, dc); });
  popup_paint(dc, menu_get(l.menu), l.hot);
  ReleaseDC(0, dc);
}

void close_from(size_t level) {
  while (levels().size() > level) {
    HWND h = levels().back().window;
    levels().pop_back();
    DestroyWindow(h);
  }
}

bool is_system_menu(HMENU menu, HWND owner) {
  const Menu* m = menu_get(menu);
  return m && m->system_of == owner;
}

// The system commands a window in its present state takes.
void system_states(HWND owner, HMENU sys) {
  Window* w = wnd(owner);
  if (!w) return;
  DWORD s = w->style;
  bool max = s & WS_MAXIMIZE, min = s & WS_MINIMIZE;
  auto set = [sys](UINT id, bool on) { EnableMenuItem(sys, id, on ? MF_ENABLED : MF_GRAYED); };
  set(SC_SIZE, (s & WS_THICKFRAME) && !max && !min);
  set(SC_MINIMIZE, (s & WS_MINIMIZEBOX) && !min);
  set(SC_MAXIMIZE, (s & WS_MAXIMIZEBOX) && !max);
  set(SC_MOVE, !max);
  set(SC_RESTORE, max || min);
  // A Close the program greyed stays grey: only the class can take it away here.
  if (w->cls->wc.style & CS_NOCLOSE) set(SC_CLOSE, false);
}

// Where a popup opens: below the bar item (or box) that opens it, or right
// of the popup item; above it or left of it where the screen ends there,
// so that it never covers the item the mouse is on.
enum class Side { below, right };

// Opens `menu` beside `anchor` (screen); `position` and `system` go with
// WM_INITMENUPOPUP. An empty popup stays closed.
void open_popup(Tracker& t, HMENU menu, const IRect& anchor, Side side, int position, bool system) {
  SendMessage(t.owner, WM_INITMENUPOPUP, menu,
              MAKELPARAM(static_cast<WORD>(position), system ? 1 : 0));
  Menu* m = menu_get(menu);
  if (!wnd(t.owner) || !m || m->items.empty()) return;
  if (!class_find(kPopupClass)) {
    WNDCLASS wc;
    wc.lpfnWndProc = popup_proc;
    wc.lpszClassName = kPopupClass;
    RegisterClass(&wc);
  }
  POINT size = popup_layout(m);
  int width = size.x + 2 * st().metrics.border, height = size.y + 2 * st().metrics.border;
  int x = side == Side::below ? anchor.left : anchor.right;
  int y = side == Side::below ? anchor.bottom : anchor.top;
  if (const host::Screen* s = st().screen) {
    if (x + width > s->width) x = side == Side::right ? anchor.left - width : s->width - width;
    if (y + height > s->height) y = side == Side::below ? anchor.top - height : s->height - height;
    // Where neither side has room it takes the screen's edge.
    if (x < 0) x = std::max(0, s->width - width);
    if (y < 0) y = std::max(0, s->height - height);
  }
  HWND h = CreateWindowEx(0, kPopupClass, "", WS_POPUP | WS_BORDER, x, y, width, height, t.owner, 0,
                          0, nullptr);
  if (!h) return;
  levels().push_back(MenuLevel{.menu = menu, .window = h, .hot = -1});
  SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  UpdateWindow(h);
  if (trace_on("menu")) trace("menu", "popup " + std::to_string(menu));
}

// A popup item whose popup was destroyed (it was another menu's too) opens nothing.
bool opens_popup(const MenuItem& it) {
  return (it.flags & MF_POPUP) && it.popup && !(it.flags & (MF_GRAYED | MF_DISABLED));
}

// Lights bar item `item` of the owner's bar (a negative item: none).
void light_bar_item(HWND owner, int item) {
  auto& lit = st().menu_lit;
  Window* w = wnd(owner);
  Menu* bar = w ? menu_get(w->menu) : nullptr;
  bool valid = bar && item >= 0 && static_cast<size_t>(item) < bar->items.size();
  HMENU was = lit.bar;
  lit = {.bar = valid ? bar->handle : 0, .item = valid ? item : -1};
  if (w && (was || lit.bar)) DrawMenuBar(owner);
}

// Makes `top` the open bar item (or the system box) and opens its popup.
void select_top(Tracker& t, int top) {
  if (top == t.top) return;
  close_from(0);
  light_bar_item(t.owner, -1);
  t.top = top;
  Window* w = wnd(t.owner);
  if (!w) return;
  IRect ws = window_screen(w);
  if (top == kBox) {
    HMENU sys = GetSystemMenu(t.owner, FALSE);
    system_states(t.owner, sys);
    if (!(w = wnd(t.owner))) return;
    int f = frame_width(w->style, w->ex_style);
    int line = ws.top + nc_insets(w->style, w->ex_style, false).top - 1;  // under the caption
    open_popup(t, sys, IRect{ws.left + f, ws.top + f, ws.left + f + st().metrics.box_size, line},
               Side::below, 0, true);
    return;
  }
  light_bar_item(t.owner, top);
  if (!(w = wnd(t.owner))) return;
  Menu* bar = menu_get(w->menu);
  if (!bar || static_cast<size_t>(top) >= bar->items.size()) return;
  const MenuItem& it = bar->items[static_cast<size_t>(top)];
  if (!opens_popup(it)) return;
  open_popup(t, it.popup, offset(it.rect, ws.left, ws.top), Side::below, top, false);
}

Hit hit_at(const Tracker& t, POINT p) {
  for (size_t k = levels().size(); k-- > 0;) {
    const MenuLevel& l = levels()[k];
    const Window* pw = wnd(l.window);
    const Menu* m = menu_get(l.menu);
    if (!pw || !m || !window_screen(pw).contains(p.x, p.y)) continue;
    IRect cs = client_screen(pw);
    for (size_t i = 0; i < m->items.size(); ++i)
      if (offset(m->items[i].rect, cs.left, cs.top).contains(p.x, p.y))
        return {Spot::popup, k, (m->items[i].flags & MF_SEPARATOR) ? -1 : static_cast<int>(i)};
    return {Spot::popup, k, -1};
  }
  const Window* w = wnd(t.owner);
  if (!w) return {};
  LRESULT code = frame_hit_test(w, p.x, p.y);
  if (code == HTSYSMENU) return {Spot::box, 0, kBox};
  const Menu* bar = menu_get(w->menu);
  if (code != HTMENU || !bar) return {};
  IRect ws = window_screen(w);
  for (size_t i = 0; i < bar->items.size(); ++i) {
    const IRect& r = bar->items[i].rect;
    if (p.x >= ws.left + r.left && p.x < ws.left + r.right)
      return {Spot::bar, 0, static_cast<int>(i)};
  }
  return {Spot::bar, 0, -1};
}

// The mouse is over item `item` of popup `k`: it is lit, and a cascade it
// holds opens beside it.
void light_popup_item(Tracker& t, size_t k, int item) {
  if (k >= levels().size()) return;
  bool same = levels()[k].hot == item;
  if (!same) {
    close_from(k + 1);
    levels()[k].hot = item;
    repaint(levels()[k]);
  }
  if (item < 0 || levels().size() > k + 1) return;
  const Menu* m = menu_get(levels()[k].menu);
  const Window* pw = wnd(levels()[k].window);
  if (!m || !pw || static_cast<size_t>(item) >= m->items.size()) return;
  const MenuItem& it = m->items[static_cast<size_t>(item)];
  if (!opens_popup(it) || same) return;
  IRect cs = client_screen(pw), ws = window_screen(pw);
  // Over the popup's side border, the cascade's first item level with the item.
  int top = cs.top + it.rect.top - st().metrics.border;
  open_popup(t, it.popup, IRect{ws.left + 1, top, ws.right - 1, top + it.rect.height()},
             Side::right, item, false);
}

bool can_choose(const MenuItem& it) {
  return !(it.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP));
}

enum class Act { move, down, up, other };

Act act_of(UINT message) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
      return Act::move;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      return Act::down;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
      return Act::up;
    default:
      return Act::other;
  }
}

// One mouse message; false when the tracking is over.
bool on_mouse(Tracker& t, Act act, POINT p, DWORD time) {
  Hit h = hit_at(t, p);
  bool on_top = h.spot == Spot::bar || h.spot == Spot::box;
  if (act == Act::move) {
    // Over another bar item (or the box) its popup takes the open one's place.
    if ((h.spot == Spot::box || (h.spot == Spot::bar && h.item >= 0)) && h.item != t.top)
      select_top(t, h.item);
    if (h.spot == Spot::popup) {
      light_popup_item(t, h.level, h.item);
    } else if (!levels().empty() && levels().back().hot >= 0 && !on_top) {
      light_popup_item(t, levels().size() - 1, -1);
    }
    return true;
  }
  if (act == Act::down) {
    std::optional<Press> before =
        std::exchange(t.last_press, Press{time, p, on_top ? h.item : kNone});
    if (h.spot == Spot::none || (h.spot == Spot::bar && h.item < 0)) return false;
    if (h.spot == Spot::popup) {
      light_popup_item(t, h.level, h.item);
      return true;
    }
    if (h.item == t.top) {
      // Two presses on the item, close in time and place, as the queue tells them.
      bool twice =
          before && before->top == h.item && double_click_of(time, p, before->time, before->pt);
      if (twice) {
        if (t.top == kBox) {
          t.close_window = true;
        } else {
          t.bar_double = p;
        }
        return false;
      }
      t.toggle = true;
      return true;
    }
    select_top(t, h.item);
    return true;
  }
  if (act != Act::up) return true;
  bool toggle = std::exchange(t.toggle, false);
  if (h.spot == Spot::popup) {
    const MenuLevel& l = levels()[h.level];
    const Menu* m = menu_get(l.menu);
    if (h.item < 0 || !m) return true;
    const MenuItem& it = m->items[static_cast<size_t>(h.item)];
    if (!can_choose(it)) return true;
    t.choice = Choice{.id = it.id, .system = is_system_menu(l.menu, t.owner)};
    return false;
  }
  if (on_top && h.item == t.top) {
    if (toggle) return false;
    // A bar item without a popup is a command of its own.
    const Window* w = wnd(t.owner);
    const Menu* bar = w ? menu_get(w->menu) : nullptr;
    if (t.top >= 0 && bar && static_cast<size_t>(t.top) < bar->items.size()) {
      const MenuItem& it = bar->items[static_cast<size_t>(t.top)];
      if (can_choose(it)) {
        t.choice = Choice{.id = it.id, .system = false};
        return false;
      }
    }
    return true;
  }
  // Released away from the menu after dragging from the bar: nothing chosen.
  return on_top;
}

}  // namespace

void menu_track(HWND hwnd, bool system, POINT pt) {
  State& s = st();
  Window* w = wnd(hwnd);
  if (!w || !s.menu_popups.empty()) return;
  if (!system && !menu_get(w->menu)) return;
  Tracker t;
  t.owner = hwnd;
  menu_bar_layout(w);
  SetCapture(hwnd);
  OnUnwind cleanup([hwnd] {
    close_from(0);
    st().menu_lit = {};
    if (st().capture == hwnd) ReleaseCapture();
  });
  Hit first = hit_at(t, pt);
  bool going = first.spot == Spot::box || (first.spot == Spot::bar && first.item >= 0);
  if (going) {
    // The press that starts the tracking is the message being handled.
    t.last_press = Press{GetMessageTime(), pt, first.spot == Spot::box ? kBox : first.item};
    select_top(t, t.last_press->top);
  }
  while (going) {
    MSG m;
    if (!take_input(&m)) {
      if (user_modal_loop_over(hwnd)) break;
      wait_for_events();
      continue;
    }
    if (s.capture != hwnd || !wnd(hwnd)) break;
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
      going = m.wParam != VK_ESCAPE;  // the keyboard has no other part in menus
      continue;
    }
    Act act = act_of(m.message);
    if (act != Act::other) going = on_mouse(t, act, m.pt, m.time);
  }
  close_from(0);
  light_bar_item(hwnd, -1);
  if (s.capture == hwnd) ReleaseCapture();
  if (!wnd(hwnd)) return;
  if (t.close_window) {
    // Without an enabled Close in the system menu the double click only closes the menu.
    if (menu_can_close(hwnd))
      SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE,
                  MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
    return;
  }
  if (t.bar_double) {
    // The window's own say (a bar's system popup closes it): the menu stays closed.
    s.menu_double = true;
    OnUnwind clear([] { st().menu_double = false; });
    SendMessage(hwnd, WM_NCLBUTTONDBLCLK, HTMENU,
                MAKELPARAM(static_cast<WORD>(t.bar_double->x), static_cast<WORD>(t.bar_double->y)));
    s.menu_double = false;
    return;
  }
  if (!t.choice) return;
  if (trace_on("menu")) trace("menu", "command " + std::to_string(t.choice->id));
  if (t.choice->system) {
    PostMessage(hwnd, WM_SYSCOMMAND, t.choice->id,
                MAKELPARAM(static_cast<WORD>(s.cursor.x), static_cast<WORD>(s.cursor.y)));
  } else {
    PostMessage(hwnd, WM_COMMAND, t.choice->id, 0);
  }
}

}  // namespace user
}  // namespace win
