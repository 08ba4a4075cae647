// Menus: handles, items, the bars of top-level windows and the system menu.
// Drawing and tracking are in menudraw.cpp and menutrack.cpp.
#include <algorithm>
#include <cstring>

#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

constexpr UINT kStoredFlags = ~(MF_BYPOSITION);

struct Where {
  Menu* menu = nullptr;
  size_t index = 0;
  MenuItem* item() const { return menu ? &menu->items[index] : nullptr; }
};

// Popups nest a few levels deep at most; the bound keeps a damaged chain finite.
constexpr int kMaxDepth = 16;

Where find_command(Menu* m, UINT id, int depth) {
  if (!m || depth > kMaxDepth) return {};
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (it.flags & MF_POPUP) {
      if (Where w = find_command(menu_get(it.popup), id, depth + 1); w.menu) return w;
    }
    if (it.id == id) return {m, i};
  }
  return {};
}

Where locate(HMENU handle, UINT item, UINT flags) {
  Menu* m = menu_get(handle);
  if (!m) return {};
  if (flags & MF_BYPOSITION) return item < m->items.size() ? Where{m, item} : Where{};
  return find_command(m, item, 0);
}

// `inner` is `outer` or lies in one of its popups.
bool reaches(HMENU outer, HMENU inner, int depth) {
  if (outer == inner) return true;
  const Menu* m = menu_get(outer);
  if (!m) return false;
  if (depth > kMaxDepth) return true;  // too deep to tell: taken as a loop, so refused
  for (const MenuItem& it : m->items)
    if ((it.flags & MF_POPUP) && reaches(it.popup, inner, depth + 1)) return true;
  return false;
}

// The item AppendMenu or ModifyMenu describes; false when it names no
// popup menu, or one that holds the menu it goes into.
bool make_item(HMENU into, UINT flags, UINT id, LPCSTR item, MenuItem* out) {
  MenuItem it;
  it.flags = flags & kStoredFlags;
  it.id = id;
  if (flags & MF_POPUP) {
    if (!menu_get(id) || reaches(id, into, 0)) return false;
    it.popup = id;
  }
  if (flags & MF_SEPARATOR) {
    it.flags &= ~(MF_BITMAP | MF_POPUP);
    it.popup = 0;
  } else if (flags & MF_BITMAP) {
    it.bitmap = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item));
  } else if (item) {
    it.text = item;
  }
  *out = std::move(it);
  return true;
}

using MenuTable = std::vector<std::unique_ptr<Menu>>;

// Where `handle` is or would go in the table, which is sorted by handle.
MenuTable::iterator table_at(HMENU handle) {
  auto& menus = st().menus;
  return std::lower_bound(menus.begin(), menus.end(), handle,
                          [](const std::unique_ptr<Menu>& m, HMENU h) { return m->handle < h; });
}

// The first free handle from `from` on, 0 when all up to the last are taken.
HMENU free_from(HMENU from, MenuTable::iterator* at) {
  auto& menus = st().menus;
  HMENU handle = from;
  *at = table_at(from);
  while (*at != menus.end() && (**at)->handle == handle) ++*at, ++handle;
  return handle <= kMenuLast ? handle : 0;
}

HMENU new_menu(bool popup) {
  // Handles go round the range, so a destroyed menu's number comes back as
  // late as it can: a handle kept past DestroyMenu fails rather than naming
  // the next menu made.
  MenuTable::iterator at;
  HMENU handle = free_from(std::max(st().menu_next, kMenuFirst), &at);
  if (!handle) handle = free_from(kMenuFirst, &at);
  if (!handle) return 0;
  st().menu_next = handle + 1;
  auto m = std::make_unique<Menu>();
  m->handle = handle;
  m->popup = popup;
  st().menus.insert(at, std::move(m));
  return handle;
}

void destroy_tree(HMENU handle, int depth) {
  auto at = table_at(handle);
  if (at == st().menus.end() || (*at)->handle != handle) return;
  std::unique_ptr<Menu> m = std::move(*at);
  st().menus.erase(at);
  if (Window* w = wnd(m->system_of); w && w->sys_menu == handle) w->sys_menu = 0;
  // A bar destroyed under its window leaves the bar empty, not naming a
  // menu that gets its number later.
  for (Slot& slot : st().slots)
    if (slot.w && slot.w->menu == handle) slot.w->menu = 0;
  // A popup that other menus hold too leaves their items opening nothing.
  for (const std::unique_ptr<Menu>& other : st().menus)
    for (MenuItem& it : other->items)
      if ((it.flags & MF_POPUP) && it.popup == handle) it.popup = it.id = 0;
  if (depth > kMaxDepth) return;
  for (const MenuItem& it : m->items)
    if (it.flags & MF_POPUP) destroy_tree(it.popup, depth + 1);
}

void redraw_frame(Window* w) {
  IRect none;
  invalidate(w, &none, false, true, false);
  frames_flush();
}

HMENU make_system_menu(HWND hwnd) {
  HMENU h = CreatePopupMenu();
  if (!h) return 0;
  menu_get(h)->system_of = hwnd;
  AppendMenu(h, MF_STRING, SC_RESTORE, "&Restore");
  AppendMenu(h, MF_STRING, SC_MOVE, "&Move");
  AppendMenu(h, MF_STRING, SC_SIZE, "&Size");
  AppendMenu(h, MF_STRING, SC_MINIMIZE, "Mi&nimize");
  AppendMenu(h, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
  AppendMenu(h, MF_SEPARATOR, 0, nullptr);
  AppendMenu(h, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  AppendMenu(h, MF_SEPARATOR, 0, nullptr);
  AppendMenu(h, MF_STRING, SC_TASKLIST, "S&witch To...\tCtrl+Esc");
  return h;
}

}  // namespace

Menu* menu_get(HMENU handle) {
  auto at = table_at(handle);
  return at != st().menus.end() && (*at)->handle == handle ? at->get() : nullptr;
}

bool menu_can_close(HWND hwnd) {
  Window* w = wnd(hwnd);
  if (!w || (w->cls->wc.style & CS_NOCLOSE)) return false;
  if (!w->sys_menu) return true;  // the system menu made on demand has Close
  UINT state = GetMenuState(w->sys_menu, SC_CLOSE, MF_BYCOMMAND);
  return state != 0xFFFFFFFFu && !(state & (MF_GRAYED | MF_DISABLED));
}

void menu_forget_window(HWND hwnd) {
  Window* w = wnd(hwnd);
  if (!w) return;
  if (!w->parent && w->menu) destroy_tree(w->menu, 0);
  if ((w = wnd(hwnd)) && w->sys_menu) destroy_tree(w->sys_menu, 0);
}

}  // namespace user

using namespace user;

HMENU CreateMenu() { return new_menu(false); }
HMENU CreatePopupMenu() { return new_menu(true); }

BOOL DestroyMenu(HMENU menu) {
  if (!menu_get(menu)) return FALSE;
  destroy_tree(menu, 0);
  return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT id, LPCSTR item) {
  Menu* m = menu_get(menu);
  MenuItem it;
  if (!m || !make_item(menu, flags, id, item, &it)) return FALSE;
  m->items.push_back(std::move(it));
  return TRUE;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT id, LPCSTR item) {
  Where at = locate(menu, position, flags);
  MenuItem it;
  if (!at.menu || !make_item(at.menu->handle, flags, id, item, &it)) return FALSE;
  // The popup the item opened goes unless the item keeps it.
  HMENU old_popup = (at.item()->flags & MF_POPUP) ? at.item()->popup : 0;
  *at.item() = std::move(it);
  if (old_popup && old_popup != at.item()->popup) destroy_tree(old_popup, 0);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  Where at = locate(menu, position, flags);
  if (!at.menu) return FALSE;
  HMENU popup = (at.item()->flags & MF_POPUP) ? at.item()->popup : 0;
  at.menu->items.erase(at.menu->items.begin() + static_cast<ptrdiff_t>(at.index));
  if (popup) destroy_tree(popup, 0);
  return TRUE;
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  Where at = locate(menu, position, flags);
  if (!at.menu) return FALSE;
  at.menu->items.erase(at.menu->items.begin() + static_cast<ptrdiff_t>(at.index));
  return TRUE;
}

int EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  Where at = locate(menu, item, enable);
  if (!at.menu) return -1;
  MenuItem* it = at.item();
  int before = static_cast<int>(it->flags & (MF_GRAYED | MF_DISABLED));
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return before;
}

HMENU GetSubMenu(HMENU menu, int position) {
  Menu* m = menu_get(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0;
  const MenuItem& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? it.popup : 0;
}

int GetMenuItemCount(HMENU menu) {
  Menu* m = menu_get(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  Menu* m = menu_get(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0xFFFFFFFFu;
  const MenuItem& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? 0xFFFFFFFFu : it.id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  Where at = locate(menu, item, flags);
  if (!at.menu) return 0xFFFFFFFFu;
  const MenuItem* it = at.item();
  const auto& lit = st().menu_lit;
  UINT state = it->flags;
  if (lit.bar == at.menu->handle && lit.item == static_cast<int>(at.index)) state |= MF_HILITE;
  if (!(state & MF_POPUP)) return state;
  const Menu* sub = menu_get(it->popup);
  UINT count = sub ? static_cast<UINT>(std::min<size_t>(sub->items.size(), 0xFF)) : 0;
  return count << 8 | (state & 0xFF);
}

int GetMenuString(HMENU menu, UINT item, LPSTR text, int max, UINT flags) {
  if (text && max > 0) text[0] = 0;
  Where at = locate(menu, item, flags);
  if (!at.menu) return 0;
  const MenuItem* it = at.item();
  if (it->flags & (MF_BITMAP | MF_SEPARATOR)) return 0;
  if (!text) return static_cast<int>(it->text.size());
  if (max <= 0) return 0;
  size_t n = std::min(it->text.size(), static_cast<size_t>(max - 1));
  std::memcpy(text, it->text.data(), n);
  text[n] = 0;
  return static_cast<int>(n);
}

HMENU GetMenu(HWND window) {
  Window* w = wnd(window);
  return w && !w->parent ? w->menu : 0;
}

BOOL SetMenu(HWND window, HMENU menu) {
  Window* w = wnd(window);
  if (!w || w->parent || (menu && !menu_get(menu))) return FALSE;
  w->menu = menu;
  bool had = w->has_menu;
  w->has_menu = menu != 0;
  if (had != w->has_menu) {
    // The frame takes the bar's rows or gives them back, as at creation.
    SetWindowPos(window, 0, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    redraw_frame(w);
  }
  return TRUE;
}

void DrawMenuBar(HWND window) {
  if (Window* w = wnd(window); w && w->has_menu) redraw_frame(w);
}

HMENU GetSystemMenu(HWND window, BOOL revert) {
  Window* w = wnd(window);
  if (!w) return 0;
  if (revert && w->sys_menu) {
    destroy_tree(w->sys_menu, 0);
    if (!(w = wnd(window))) return 0;
  }
  if (!w->sys_menu) {
    HMENU h = make_system_menu(window);
    if (!(w = wnd(window))) return 0;
    w->sys_menu = h;
  }
  // Going back to the default answers no menu: the window's own copy is
  // made anew and the next call hands it out.
  return revert ? 0 : w->sys_menu;
}

}  // namespace win
