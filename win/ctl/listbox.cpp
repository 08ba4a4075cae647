// The "listbox" control: a list of texts (or of owner-drawn items) with a
// single or a multiple selection, kept sorted with LBS_SORT, chosen with the
// mouse and the keyboard, and a vertical scroll bar that the list draws
// itself at the right of its client area (WS_VSCROLL): the layer has no
// scroll-bar control. Also the popup list of the combo box ("ComboLBox").
//
// Notices go to the parent as WM_COMMAND (the id, the list and the notice):
// LBN_SELCHANGE and LBN_DBLCLK only with LBS_NOTIFY and only for what the
// user did, LBN_SETFOCUS and LBN_KILLFOCUS always. Tab stops, several
// columns, WM_COMPAREITEM (sorted lists of items without texts keep the
// order they were added in) and WM_DELETEITEM are not part of it.
#include "win/ctl/listbox.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "win/ctl/drawing.h"

namespace win {
namespace ctl {

namespace {

constexpr UINT kRepeatTimer = 1;
constexpr UINT kRepeatFirst = 400, kRepeatNext = 50;  // ms, the arrows held down

struct Item {
  std::string text;
  DWORD data = 0;
  bool selected = false;  // multiple-selection lists
  int height = 0;         // LBS_OWNERDRAWVARIABLE
};

// What a press on the list started.
enum class Drag { none, items, thumb, line_up, line_down, page_up, page_down };

struct ListBox {
  HWND hwnd = 0;
  DWORD style = 0;
  HFONT font = 0;
  std::vector<Item> items;
  int sel = -1;    // single selection: the selected item
  int caret = 0;   // the item with the focus rectangle
  int anchor = 0;  // LBS_EXTENDEDSEL: where a Shift range starts
  int top = 0;
  int item_height = 16;
  int asked_height = 0;  // the window's height as made, before whole items
  bool focused = false;
  bool redraw = true;
  HWND combo = 0;  // a combo box's popup list: the combo box
  Drag drag = Drag::none;
  int thumb_grip = 0;  // Drag::thumb: the press's row within the thumb
  bool moved = false;  // Drag::items: the selection changed since the press
  // A list destroyed while one of its messages runs (its parent ends it on
  // a notice or while drawing an item) keeps its record until the outermost
  // message returns, so the code unwinding from the send reads no freed
  // memory; find() no longer sees it.
  int calls = 0;
  bool gone = false;
};

struct State {
  std::map<HWND, ListBox> lists;
};
State& st() {
  static State s;
  return s;
}

ListBox* find(HWND hwnd) {
  auto it = st().lists.find(hwnd);
  return it == st().lists.end() || it->second.gone ? nullptr : &it->second;
}

bool owner_draw(const ListBox& lb) {
  return (lb.style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}
bool variable(const ListBox& lb) { return (lb.style & LBS_OWNERDRAWVARIABLE) != 0; }
bool has_strings(const ListBox& lb) { return !owner_draw(lb) || (lb.style & LBS_HASSTRINGS); }
bool multiple(const ListBox& lb) { return (lb.style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool extended(const ListBox& lb) { return (lb.style & LBS_EXTENDEDSEL) != 0; }
int count(const ListBox& lb) { return static_cast<int>(lb.items.size()); }
bool valid(const ListBox& lb, int i) { return i >= 0 && i < count(lb); }

bool selected(const ListBox& lb, int i) {
  if (!valid(lb, i)) return false;
  return multiple(lb) ? lb.items[static_cast<size_t>(i)].selected : lb.sel == i;
}

int height_of(const ListBox& lb, int i) {
  if (variable(lb) && valid(lb, i)) return std::max(1, lb.items[static_cast<size_t>(i)].height);
  return std::max(1, lb.item_height);
}

// --- Geometry ---------------------------------------------------------------

RECT client(const ListBox& lb) {
  RECT r;
  GetClientRect(lb.hwnd, &r);
  return r;
}
int view_height(const ListBox& lb) { return client(lb).bottom; }

// The smallest top item that still fills the view down to the last item.
int max_top(const ListBox& lb) {
  int h = view_height(lb), used = 0;
  if (!variable(lb)) {
    int fit = h / std::max(1, lb.item_height), n = count(lb);
    return n <= fit ? 0 : n - std::max(fit, 1);
  }
  for (int i = count(lb) - 1; i >= 0; --i) {
    used += height_of(lb, i);
    if (used > h) return std::min(count(lb) - 1, i + 1);
  }
  return 0;
}

int scroll_width() { return GetSystemMetrics(SM_CXVSCROLL) - 1; }  // its right line is the border's
int arrow_height() { return GetSystemMetrics(SM_CYVSCROLL) - 1; }  // its top line is the border's

bool bar_shown(const ListBox& lb) {
  if (!(lb.style & WS_VSCROLL)) return false;
  return (lb.style & LBS_DISABLENOSCROLL) || max_top(lb) > 0;
}
bool bar_enabled(const ListBox& lb) { return max_top(lb) > 0; }
int items_width(const ListBox& lb) {
  int w = client(lb).right;
  return bar_shown(lb) ? std::max(0, w - scroll_width()) : w;
}

// Rows of the bar: the up arrow's face ends at `up_end` (its line below on
// that row), the down arrow's line is at `down_line`; the thumb is a face
// with a line above and below it.
struct Bar {
  int left = 0, up_end = 0, down_line = 0;
  int thumb_line = -1;  // the thumb's upper line, -1 when there is no thumb
  int thumb_size = 0;   // lines included
};
Bar bar_of(const ListBox& lb) {
  RECT r = client(lb);
  Bar b;
  b.left = r.right - scroll_width();
  int a = arrow_height();
  b.up_end = std::min<int>(a - 1, r.bottom / 2);
  b.down_line = std::max<int>(r.bottom - a, b.up_end);
  b.thumb_size = a;
  int track = b.down_line - b.up_end + 1;  // from the up arrow's line to the down arrow's
  int mt = max_top(lb);
  if (mt > 0 && track >= b.thumb_size) {
    int span = track - b.thumb_size;
    b.thumb_line =
        b.up_end + static_cast<int>(static_cast<int64_t>(span) * std::min(lb.top, mt) / mt);
  }
  return b;
}

int item_top(const ListBox& lb, int i) {
  int y = 0;
  if (i >= lb.top) {
    for (int k = lb.top; k < i; ++k) y += height_of(lb, k);
  } else {
    for (int k = i; k < lb.top; ++k) y -= height_of(lb, k);
  }
  return y;
}
RECT item_rect(const ListBox& lb, int i) {
  int y = item_top(lb, i);
  return rect_of(0, y, items_width(lb), y + height_of(lb, i));
}

int item_at(const ListBox& lb, int y) {
  if (y < 0) return -1;
  int at = 0;
  for (int i = lb.top; i < count(lb); ++i) {
    at += height_of(lb, i);
    if (y < at) return i;
  }
  return -1;
}

// The last item wholly shown (at least the top one).
int last_shown(const ListBox& lb) {
  int h = view_height(lb), at = 0, last = lb.top;
  for (int i = lb.top; i < count(lb); ++i) {
    at += height_of(lb, i);
    if (at > h) break;
    last = i;
  }
  return std::min(last, count(lb) - 1);
}
int rows_shown(const ListBox& lb) { return std::max(1, last_shown(lb) - lb.top + 1); }

// --- Drawing ------------------------------------------------------------------

bool can_draw(const ListBox& lb) { return lb.redraw && IsWindowVisible(lb.hwnd); }

HGDIOBJ select_font(const ListBox& lb, HDC dc) { return ctl::select_font(dc, lb.font); }

void send_draw_item(const ListBox& lb, HDC dc, int i, UINT action) {
  if (lb.gone) return;
  HWND parent = lb.combo ? GetParent(lb.combo) : GetParent(lb.hwnd);
  if (!parent) return;
  DRAWITEMSTRUCT di;
  di.CtlType = lb.combo ? ODT_COMBOBOX : ODT_LISTBOX;
  di.CtlID = static_cast<UINT>(GetDlgCtrlID(lb.combo ? lb.combo : lb.hwnd));
  di.itemID = static_cast<UINT>(i);
  di.itemAction = action;
  di.itemState = (selected(lb, i) ? ODS_SELECTED : 0) |
                 (lb.focused && lb.caret == i ? ODS_FOCUS : 0) |
                 (IsWindowEnabled(lb.hwnd) ? 0 : ODS_DISABLED);
  di.hwndItem = lb.combo ? lb.combo : lb.hwnd;
  di.hDC = dc;
  di.rcItem = item_rect(lb, i);
  di.itemData = lb.items[static_cast<size_t>(i)].data;
  SendMessage(parent, WM_DRAWITEM, static_cast<WPARAM>(di.CtlID), FarPtr(&di));
}

// An item of a list the control draws: its background, its text and, with
// the focus on it, the focus rectangle.
void draw_text_item(const ListBox& lb, HDC dc, int i) {
  RECT r = item_rect(lb, i);
  bool sel = selected(lb, i);
  bool enabled = IsWindowEnabled(lb.combo ? lb.combo : lb.hwnd) != FALSE;
  SetBkColor(dc, GetSysColor(sel ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT
                               : sel    ? COLOR_HIGHLIGHTTEXT
                                        : COLOR_WINDOWTEXT));
  const std::string& t = lb.items[static_cast<size_t>(i)].text;
  ExtTextOut(dc, r.left + 2, r.top, ETO_OPAQUE | ETO_CLIPPED, &r, t.c_str(),
             static_cast<int>(t.size()), nullptr);
  if (lb.focused && lb.caret == i) DrawFocusRect(dc, &r);
}

void draw_item(const ListBox& lb, HDC dc, int i, UINT action) {
  if (!valid(lb, i)) return;
  if (owner_draw(lb)) {
    send_draw_item(lb, dc, i, action);
  } else {
    draw_text_item(lb, dc, i);
  }
}

void draw_arrow(HDC dc, int left, int top, int width, int height, bool up, bool enabled) {
  // A triangle of four rows on a stem, centred on the face.
  int cx = left + width / 2, cy = top + height / 2;
  int color = enabled ? COLOR_BTNTEXT : COLOR_BTNSHADOW;
  for (int k = 0; k < 4; ++k) {
    int row = up ? cy - 3 + k : cy + 2 - k;
    fill(dc, cx - k, row, cx + k + 1, row + 1, color);
  }
  int stem_top = up ? cy + 1 : cy - 3;
  fill(dc, cx - 1, stem_top, cx + 2, stem_top + 3, color);
}

// A raised face with its bevel: highlight at the top and left, shadow at
// the bottom and right.
void draw_face(HDC dc, int l, int t, int r, int b) {
  fill(dc, l, t, r, b, COLOR_BTNFACE);
  fill(dc, l, t, r - 1, t + 1, COLOR_BTNHIGHLIGHT);
  fill(dc, l, t, l + 1, b - 1, COLOR_BTNHIGHLIGHT);
  fill(dc, l, b - 1, r, b, COLOR_BTNSHADOW);
  fill(dc, r - 1, t, r, b, COLOR_BTNSHADOW);
}

void draw_bar(const ListBox& lb, HDC dc) {
  if (!bar_shown(lb)) return;
  RECT r = client(lb);
  Bar b = bar_of(lb);
  bool enabled = bar_enabled(lb);
  fill(dc, b.left, 0, b.left + 1, r.bottom, COLOR_WINDOWFRAME);
  int x = b.left + 1;
  // The arrows.
  draw_face(dc, x, 0, r.right, b.up_end);
  fill(dc, x, b.up_end, r.right, b.up_end + 1, COLOR_WINDOWFRAME);
  draw_arrow(dc, x, 0, r.right - x, b.up_end, true, enabled);
  fill(dc, x, b.down_line, r.right, b.down_line + 1, COLOR_WINDOWFRAME);
  draw_face(dc, x, b.down_line + 1, r.right, r.bottom);
  draw_arrow(dc, x, b.down_line + 1, r.right - x, r.bottom - b.down_line - 1, false, enabled);
  // The track and the thumb.
  fill(dc, x, b.up_end + 1, r.right, b.down_line, COLOR_SCROLLBAR);
  if (enabled && b.thumb_line >= 0) {
    int bottom_line = b.thumb_line + b.thumb_size - 1;
    fill(dc, x, b.thumb_line, r.right, b.thumb_line + 1, COLOR_WINDOWFRAME);
    fill(dc, x, bottom_line, r.right, bottom_line + 1, COLOR_WINDOWFRAME);
    draw_face(dc, x, b.thumb_line + 1, r.right, bottom_line);
  }
}

void paint(ListBox& lb, HDC dc) {
  HGDIOBJ old_font = select_font(lb, dc);
  int h = view_height(lb), w = items_width(lb), y = 0;
  for (int i = lb.top; i < count(lb) && y < h && !lb.gone; ++i) {
    draw_item(lb, dc, i, ODA_DRAWENTIRE);
    y += height_of(lb, i);
  }
  if (lb.gone) {  // the parent ended the list while it drew an item
    SelectObject(dc, old_font);
    return;
  }
  fill(dc, 0, y, w, h, COLOR_WINDOW);
  if (owner_draw(lb) && lb.focused && valid(lb, lb.caret) && lb.caret >= lb.top &&
      item_top(lb, lb.caret) < h)
    send_draw_item(lb, dc, lb.caret, ODA_FOCUS);
  draw_bar(lb, dc);
  SelectObject(dc, old_font);
}

// Draws one item now, through the action that changed it.
void refresh(const ListBox& lb, int i, UINT action) {
  if (!can_draw(lb) || !valid(lb, i) || i < lb.top || item_top(lb, i) >= view_height(lb)) return;
  HWND self = lb.hwnd;
  HDC dc = GetDC(self);
  if (!dc) return;
  HGDIOBJ old_font = select_font(lb, dc);
  draw_item(lb, dc, i, action);
  SelectObject(dc, old_font);
  ReleaseDC(self, dc);
}

void invalidate(const ListBox& lb) {
  if (lb.redraw) InvalidateRect(lb.hwnd, nullptr, FALSE);
}

// --- Changing the list ----------------------------------------------------------

void notify(const ListBox& lb, WORD code) {
  if (lb.gone) return;
  if (lb.combo) {
    SendMessage(lb.combo, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(lb.hwnd)),
                MAKELPARAM(static_cast<WORD>(lb.hwnd), code));
    return;
  }
  bool always = code == LBN_SETFOCUS || code == LBN_KILLFOCUS;
  if (!always && !(lb.style & LBS_NOTIFY)) return;
  HWND parent = GetParent(lb.hwnd);
  if (parent)
    SendMessage(parent, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(lb.hwnd)),
                MAKELPARAM(static_cast<WORD>(lb.hwnd), code));
}

void set_top(ListBox& lb, int top) {
  top = std::clamp(top, 0, max_top(lb));
  if (top == lb.top) return;
  lb.top = top;
  invalidate(lb);
}

void make_visible(ListBox& lb, int i) {
  if (!valid(lb, i)) return;
  if (i < lb.top) {
    set_top(lb, i);
    return;
  }
  int h = view_height(lb);
  int top = lb.top;
  while (top < i) {
    int bottom = 0;
    for (int k = top; k <= i; ++k) bottom += height_of(lb, k);
    if (bottom <= h) break;
    ++top;
  }
  set_top(lb, top);
}

// Tells the owner that the focus left item i (its state without ODS_FOCUS).
void focus_off(ListBox& lb, int i) {
  lb.focused = false;
  refresh(lb, i, ODA_FOCUS);
  lb.focused = true;
}

// Moves the focus rectangle; owner-drawn lists are told of it on both items.
void set_caret(ListBox& lb, int i) {
  if (i == lb.caret) return;
  int was = lb.caret;
  if (lb.focused && owner_draw(lb)) focus_off(lb, was);
  lb.caret = i;
  if (lb.focused) {
    if (owner_draw(lb)) {
      refresh(lb, i, ODA_FOCUS);
    } else {
      refresh(lb, was, ODA_DRAWENTIRE);
      refresh(lb, i, ODA_DRAWENTIRE);
    }
  }
}

// The single selection becomes item i (-1: none); true when it changed.
// The focus rectangle moves with it: off the old item before that is drawn
// unselected, onto the new one after it is drawn selected.
bool select_single(ListBox& lb, int i) {
  if (!valid(lb, i)) i = -1;
  if (lb.sel == i) {
    if (i >= 0) set_caret(lb, i);
    return false;
  }
  int was = lb.sel, old_caret = lb.caret;
  bool focus_moves = i >= 0 && old_caret != i && lb.focused;
  if (focus_moves && owner_draw(lb)) focus_off(lb, old_caret);
  lb.sel = i;
  if (i >= 0) lb.caret = i;
  if (was >= 0) refresh(lb, was, ODA_SELECT);
  if (i < 0) return true;
  if (focus_moves && !owner_draw(lb) && old_caret != was) refresh(lb, old_caret, ODA_DRAWENTIRE);
  refresh(lb, i, ODA_SELECT);
  if (focus_moves && owner_draw(lb)) refresh(lb, i, ODA_FOCUS);
  return true;
}

// One item of a multiple-selection list; true when it changed.
bool select_one(ListBox& lb, int i, bool on) {
  if (!valid(lb, i) || lb.items[static_cast<size_t>(i)].selected == on) return false;
  lb.items[static_cast<size_t>(i)].selected = on;
  refresh(lb, i, ODA_SELECT);
  return true;
}

// Exactly the items from a to b (either order) selected.
bool select_range(ListBox& lb, int a, int b) {
  if (a > b) std::swap(a, b);
  bool changed = false;
  for (int i = 0; i < count(lb); ++i) changed |= select_one(lb, i, i >= a && i <= b);
  return changed;
}

int measure(ListBox& lb, int index, DWORD data) {
  HWND parent = lb.combo ? GetParent(lb.combo) : GetParent(lb.hwnd);
  MEASUREITEMSTRUCT mi;
  mi.CtlType = lb.combo ? ODT_COMBOBOX : ODT_LISTBOX;
  mi.CtlID = static_cast<UINT>(GetDlgCtrlID(lb.combo ? lb.combo : lb.hwnd));
  mi.itemID = static_cast<UINT>(index);
  mi.itemWidth = static_cast<UINT>(items_width(lb));
  mi.itemHeight = static_cast<UINT>(lb.item_height);
  mi.itemData = data;
  if (parent) SendMessage(parent, WM_MEASUREITEM, static_cast<WPARAM>(mi.CtlID), FarPtr(&mi));
  return mi.itemHeight > 0 && mi.itemHeight < 256 ? static_cast<int>(mi.itemHeight)
                                                  : lb.item_height;
}

int font_height(const ListBox& lb) { return ctl::font_height(lb.hwnd, lb.font); }

// Unless LBS_NOINTEGRALHEIGHT, the list is made as tall as the whole items
// that fit the height it was made with.
void fit_whole_items(ListBox& lb) {
  if (lb.combo || (lb.style & LBS_NOINTEGRALHEIGHT) || variable(lb) || lb.asked_height <= 0) return;
  RECT wr, cr;
  GetWindowRect(lb.hwnd, &wr);
  GetClientRect(lb.hwnd, &cr);
  int frame = (wr.bottom - wr.top) - cr.bottom;
  int inner = lb.asked_height - frame;
  int ih = std::max(1, lb.item_height);
  int whole = std::max(ih, inner / ih * ih);
  if (inner < ih) whole = inner;  // too low for one item: left as it is
  int height = whole + frame;
  if (height != wr.bottom - wr.top)
    SetWindowPos(lb.hwnd, 0, 0, 0, wr.right - wr.left, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int compare_texts(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if (ca < 128) ca = static_cast<unsigned char>(std::tolower(ca));
    if (cb < 128) cb = static_cast<unsigned char>(std::tolower(cb));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && compare_texts(text.substr(0, prefix.size()), prefix) == 0;
}

LRESULT insert(ListBox& lb, int at, LPARAM lp, bool sorted) {
  Item it;
  if (has_strings(lb)) {
    const char* text = lparam_ptr<const char>(lp);
    it.text = text ? text : "";
  } else {
    it.data = static_cast<DWORD>(lp);
  }
  if (sorted && has_strings(lb)) {
    auto pos = std::upper_bound(
        lb.items.begin(), lb.items.end(), it,
        [](const Item& a, const Item& b) { return compare_texts(a.text, b.text) < 0; });
    at = static_cast<int>(pos - lb.items.begin());
  } else if (at < 0 || at > count(lb)) {
    if (at > count(lb)) return LB_ERR;
    at = count(lb);
  }
  if (variable(lb)) it.height = measure(lb, at, static_cast<DWORD>(lp));
  lb.items.insert(lb.items.begin() + at, std::move(it));
  if (lb.sel >= at) ++lb.sel;
  if (lb.caret >= at && count(lb) > 1) ++lb.caret;
  if (lb.anchor >= at && count(lb) > 1) ++lb.anchor;
  invalidate(lb);
  return at;
}

LRESULT remove(ListBox& lb, int i) {
  if (!valid(lb, i)) return LB_ERR;
  lb.items.erase(lb.items.begin() + i);
  if (lb.sel == i) {
    lb.sel = -1;
  } else if (lb.sel > i) {
    --lb.sel;
  }
  if (lb.caret > i || lb.caret >= count(lb)) lb.caret = std::max(0, lb.caret - 1);
  if (lb.anchor > i || lb.anchor >= count(lb)) lb.anchor = std::max(0, lb.anchor - 1);
  lb.top = std::clamp(lb.top, 0, max_top(lb));
  invalidate(lb);
  return count(lb);
}

void reset(ListBox& lb) {
  lb.items.clear();
  lb.sel = -1;
  lb.caret = lb.anchor = lb.top = 0;
  invalidate(lb);
}

// The first item after `start` (-1: from the first), wrapping, whose text
// begins with (or is) `text`; of lists without strings, whose data is it.
LRESULT find_item(const ListBox& lb, int start, LPARAM lp, bool exact) {
  int n = count(lb);
  if (n == 0) return LB_ERR;
  if (start < -1 || start >= n) start = -1;
  std::string text;
  if (has_strings(lb)) {
    const char* t = lparam_ptr<const char>(lp);
    if (!t) return LB_ERR;
    text = t;
  }
  for (int k = 1; k <= n; ++k) {
    int i = (start + k) % n;
    const Item& it = lb.items[static_cast<size_t>(i)];
    bool match = !has_strings(lb) ? it.data == static_cast<DWORD>(lp)
                 : exact          ? compare_texts(it.text, text) == 0
                                  : starts_with(it.text, text);
    if (match) return i;
  }
  return LB_ERR;
}

// --- The user's choices --------------------------------------------------------

// The keyboard or the mouse moved to item i: the selection follows as the
// list's kind wants, and the change is told.
void user_moves_to(ListBox& lb, int i, bool shift, bool ctrl) {
  if (!valid(lb, i)) return;
  bool changed = false;
  if (!multiple(lb)) {
    changed = select_single(lb, i);
  } else if (!extended(lb)) {
    set_caret(lb, i);  // LBS_MULTIPLESEL: the space bar or a click toggles
  } else if (shift) {
    changed = select_range(lb, lb.anchor, i);
    set_caret(lb, i);
  } else if (ctrl) {
    set_caret(lb, i);
  } else {
    lb.anchor = i;
    changed = select_range(lb, i, i);
    set_caret(lb, i);
  }
  make_visible(lb, i);
  if (changed) notify(lb, LBN_SELCHANGE);
}

void toggle(ListBox& lb, int i) {
  if (!valid(lb, i)) return;
  select_one(lb, i, !lb.items[static_cast<size_t>(i)].selected);
  lb.anchor = i;
  set_caret(lb, i);
  notify(lb, LBN_SELCHANGE);
}

void on_key(ListBox& lb, WPARAM vk) {
  int n = count(lb);
  if ((lb.style & LBS_WANTKEYBOARDINPUT) && !lb.combo) {
    HWND self = lb.hwnd, parent = GetParent(self);
    LRESULT r = parent
                    ? SendMessage(parent, WM_VKEYTOITEM, vk,
                                  MAKELPARAM(static_cast<WORD>(self), static_cast<WORD>(lb.caret)))
                    : -1;
    if (!find(self)) return;
    if (r == -2) return;
    if (r >= 0) {
      user_moves_to(lb, static_cast<int>(r), false, false);
      return;
    }
  }
  if (n == 0) return;
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  int from = valid(lb, lb.caret) ? lb.caret : 0;
  int page = std::max(1, rows_shown(lb) - 1);
  int to = -1;
  switch (vk) {
    case VK_UP:
    case VK_LEFT:
      to = from - 1;
      break;
    case VK_DOWN:
    case VK_RIGHT:
      to = from + 1;
      break;
    case VK_PRIOR:
      to = from - page;
      break;
    case VK_NEXT:
      to = from + page;
      break;
    case VK_HOME:
      to = 0;
      break;
    case VK_END:
      to = n - 1;
      break;
    case VK_SPACE:
      if (multiple(lb)) toggle(lb, from);
      return;
    default:
      return;
  }
  // Single selection with none yet: the first key selects the caret's item.
  if (!multiple(lb) && lb.sel < 0 && vk != VK_HOME && vk != VK_END) to = from;
  user_moves_to(lb, std::clamp(to, 0, n - 1), shift, ctrl);
}

void on_char(ListBox& lb, WPARAM ch) {
  if ((lb.style & LBS_WANTKEYBOARDINPUT) && !lb.combo && !has_strings(lb)) {
    // Items without texts: the parent says which item a character goes to.
    HWND self = lb.hwnd, parent = GetParent(self);
    LRESULT r = parent
                    ? SendMessage(parent, WM_CHARTOITEM, ch,
                                  MAKELPARAM(static_cast<WORD>(self), static_cast<WORD>(lb.caret)))
                    : -1;
    if (find(self) && r >= 0) user_moves_to(lb, static_cast<int>(r), false, false);
    return;
  }
  if (ch < ' ' || !has_strings(lb) || count(lb) == 0) return;
  std::string prefix(1, static_cast<char>(ch));
  LRESULT i = find_item(lb, lb.caret, FarPtr(prefix.c_str()), false);
  if (i >= 0) user_moves_to(lb, static_cast<int>(i), false, false);
}

// One step of what a press on the bar does.
void bar_step(ListBox& lb) {
  switch (lb.drag) {
    case Drag::line_up:
      set_top(lb, lb.top - 1);
      break;
    case Drag::line_down:
      set_top(lb, lb.top + 1);
      break;
    case Drag::page_up:
      set_top(lb, lb.top - std::max(1, rows_shown(lb) - 1));
      break;
    case Drag::page_down:
      set_top(lb, lb.top + std::max(1, rows_shown(lb) - 1));
      break;
    default:
      break;
  }
}

// The top item for the thumb's upper line at row y.
void thumb_to(ListBox& lb, int y) {
  Bar b = bar_of(lb);
  int span = (b.down_line - b.up_end + 1) - b.thumb_size;
  int mt = max_top(lb);
  if (span <= 0 || mt <= 0) return;
  int pos = std::clamp(y - b.up_end, 0, span);
  set_top(lb, (pos * mt + span / 2) / span);
}

void press_bar(ListBox& lb, int y) {
  if (!bar_enabled(lb)) return;
  Bar b = bar_of(lb);
  if (y < b.up_end) {
    lb.drag = Drag::line_up;
  } else if (y > b.down_line) {
    lb.drag = Drag::line_down;
  } else if (b.thumb_line >= 0 && y >= b.thumb_line && y < b.thumb_line + b.thumb_size) {
    lb.drag = Drag::thumb;
    lb.thumb_grip = y - b.thumb_line;
    return;
  } else {
    lb.drag = b.thumb_line >= 0 && y < b.thumb_line ? Drag::page_up : Drag::page_down;
  }
  bar_step(lb);
  SetTimer(lb.hwnd, kRepeatTimer, kRepeatFirst, nullptr);
}

bool in_bar(const ListBox& lb, int x) { return bar_shown(lb) && x >= items_width(lb); }

void press_items(ListBox& lb, POINT p, WPARAM keys) {
  int i = item_at(lb, p.y);
  if (i < 0) return;
  lb.drag = Drag::items;
  if ((lb.style & LBS_MULTIPLESEL) && !extended(lb)) {
    toggle(lb, i);
    return;
  }
  bool shift = (keys & MK_SHIFT) != 0, ctrl = (keys & MK_CONTROL) != 0;
  if (extended(lb) && ctrl && !shift) {
    toggle(lb, i);
    return;
  }
  user_moves_to(lb, i, shift, false);
}

void on_press(ListBox& lb, POINT p, WPARAM keys, bool twice) {
  HWND self = lb.hwnd;
  if (!lb.combo) {
    if (GetFocus() != self) SetFocus(self);
    if (!find(self)) return;  // the parent ended the list on LBN_SETFOCUS
    SetCapture(self);
  }
  if (in_bar(lb, p.x)) {
    press_bar(lb, p.y);
    return;
  }
  press_items(lb, p, keys);
  if (!find(self)) return;  // the parent ended the list on the notice
  if (twice && item_at(lb, p.y) >= 0) {
    // The second press of a double click ends the drag: what it chose is
    // final, and the parent may close the list's dialog on the notice.
    lb.drag = Drag::none;
    if (!lb.combo && GetCapture() == lb.hwnd) ReleaseCapture();
    notify(lb, LBN_DBLCLK);
  }
}

void on_move(ListBox& lb, POINT p) {
  if (lb.drag == Drag::thumb) {
    thumb_to(lb, p.y - lb.thumb_grip);
    return;
  }
  // A combo box's list follows the mouse over its items, pressed or not.
  bool follow = lb.drag == Drag::items || (lb.combo && lb.drag == Drag::none);
  if (!follow || ((lb.style & LBS_MULTIPLESEL) && !extended(lb))) return;
  if (lb.combo && (p.x < 0 || p.x >= items_width(lb))) return;
  int i;
  if (p.y < 0) {
    if (lb.combo && lb.drag == Drag::none) return;
    i = std::max(0, lb.top - 1);
  } else if (p.y >= view_height(lb)) {
    if (lb.combo && lb.drag == Drag::none) return;
    i = std::min(count(lb) - 1, last_shown(lb) + 1);
  } else {
    i = item_at(lb, p.y);
    if (i < 0) return;
  }
  user_moves_to(lb, i, extended(lb), false);
}

void on_release(ListBox& lb) {
  lb.drag = Drag::none;
  KillTimer(lb.hwnd, kRepeatTimer);
  if (!lb.combo && GetCapture() == lb.hwnd) ReleaseCapture();
}

void on_timer(ListBox& lb) {
  if (lb.drag == Drag::none || lb.drag == Drag::items || lb.drag == Drag::thumb) {
    KillTimer(lb.hwnd, kRepeatTimer);
    return;
  }
  // Repeats only while the mouse is still on what was pressed.
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(lb.hwnd, &p);
  bool over = in_bar(lb, p.x) && p.y >= 0 && p.y < view_height(lb);
  Bar b = bar_of(lb);
  switch (lb.drag) {
    case Drag::line_up:
      over = over && p.y < b.up_end;
      break;
    case Drag::line_down:
      over = over && p.y > b.down_line;
      break;
    case Drag::page_up:
      over = over && p.y > b.up_end && b.thumb_line >= 0 && p.y < b.thumb_line;
      break;
    default:
      over = over && p.y < b.down_line && b.thumb_line >= 0 && p.y >= b.thumb_line + b.thumb_size;
      break;
  }
  if (over) bar_step(lb);
  SetTimer(lb.hwnd, kRepeatTimer, kRepeatNext, nullptr);
}

void on_focus(ListBox& lb, bool gained) {
  if (lb.focused == gained) return;
  lb.focused = gained;
  if (!lb.combo && !gained && lb.drag != Drag::none) on_release(lb);
  if (owner_draw(lb)) {
    refresh(lb, lb.caret, ODA_FOCUS);
  } else {
    refresh(lb, lb.caret, ODA_DRAWENTIRE);
  }
  notify(lb, gained ? LBN_SETFOCUS : LBN_KILLFOCUS);  // nothing when drawing ended it
}

int index_of(WPARAM wp) { return static_cast<int16_t>(wp); }

LRESULT on_create(HWND hwnd, LPARAM lp) {
  const auto* cs = lparam_ptr<CREATESTRUCT>(lp);
  ListBox lb;
  lb.hwnd = hwnd;
  lb.style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  lb.redraw = !(lb.style & LBS_NOREDRAW);
  lb.asked_height = cs ? cs->cy : 0;
  char cls[16] = {};
  GetClassName(hwnd, cls, sizeof cls);
  if (std::strcmp(cls, kComboListClass) == 0 && cs && cs->lpCreateParams)
    lb.combo = static_cast<const ComboListParams*>(cs->lpCreateParams)->combo;
  ListBox& stored = st().lists[hwnd] = std::move(lb);
  stored.item_height = font_height(stored);
  if (owner_draw(stored) && !variable(stored)) stored.item_height = measure(stored, 0, 0);
  fit_whole_items(stored);
  return 0;
}

LRESULT get_text(const ListBox& lb, int i, LPARAM lp) {
  if (!valid(lb, i)) return LB_ERR;
  const Item& it = lb.items[static_cast<size_t>(i)];
  char* out = lparam_ptr<char>(lp);
  if (!has_strings(lb)) {
    if (out) std::memcpy(out, &it.data, sizeof it.data);
    return sizeof it.data;
  }
  if (out) std::memcpy(out, it.text.c_str(), it.text.size() + 1);
  return static_cast<LRESULT>(it.text.size());
}

LRESULT list_message(ListBox& lb, UINT message, WPARAM wp, LPARAM lp) {
  int i = index_of(wp);
  switch (message) {
    case LB_ADDSTRING:
      return insert(lb, -1, lp, (lb.style & LBS_SORT) != 0);
    case LB_INSERTSTRING:
      return insert(lb, i, lp, false);
    case LB_DELETESTRING:
      return remove(lb, i);
    case LB_RESETCONTENT:
      reset(lb);
      return LB_OKAY;
    case LB_GETCOUNT:
      return count(lb);
    case LB_GETTEXT:
      return get_text(lb, i, lp);
    case LB_GETTEXTLEN:
      if (!valid(lb, i)) return LB_ERR;
      return has_strings(lb) ? static_cast<LRESULT>(lb.items[static_cast<size_t>(i)].text.size())
                             : static_cast<LRESULT>(sizeof(DWORD));
    case LB_GETITEMDATA:
      return valid(lb, i) ? static_cast<LRESULT>(lb.items[static_cast<size_t>(i)].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid(lb, i)) return LB_ERR;
      lb.items[static_cast<size_t>(i)].data = static_cast<DWORD>(lp);
      return LB_OKAY;
    case LB_SETCURSEL:
      if (multiple(lb)) return LB_ERR;
      select_single(lb, i);
      make_visible(lb, lb.sel);
      return lb.sel >= 0 ? lb.sel : LB_ERR;
    case LB_GETCURSEL:
      if (multiple(lb)) return valid(lb, lb.caret) ? lb.caret : LB_ERR;
      return lb.sel >= 0 ? lb.sel : LB_ERR;
    case LB_SETSEL: {
      if (!multiple(lb)) return LB_ERR;
      int at = static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp)));
      if (at == -1) {
        for (int k = 0; k < count(lb); ++k) select_one(lb, k, wp != 0);
        return LB_OKAY;
      }
      if (!valid(lb, at)) return LB_ERR;
      select_one(lb, at, wp != 0);
      return LB_OKAY;
    }
    case LB_GETSEL:
      return valid(lb, i) ? (selected(lb, i) ? 1 : 0) : LB_ERR;
    case LB_GETSELCOUNT: {
      if (!multiple(lb)) return LB_ERR;
      return static_cast<LRESULT>(std::count_if(lb.items.begin(), lb.items.end(),
                                                [](const Item& it) { return it.selected; }));
    }
    case LB_GETSELITEMS: {
      if (!multiple(lb)) return LB_ERR;
      auto* out = lparam_ptr<int16_t>(lp);
      if (!out) return LB_ERR;
      int n = 0;
      for (int k = 0; k < count(lb) && n < static_cast<int>(wp); ++k)
        if (lb.items[static_cast<size_t>(k)].selected) out[n++] = static_cast<int16_t>(k);
      return n;
    }
    case LB_SELECTSTRING: {
      if (multiple(lb)) return LB_ERR;
      LRESULT at = find_item(lb, i, lp, false);
      if (at < 0) return LB_ERR;
      select_single(lb, static_cast<int>(at));
      make_visible(lb, static_cast<int>(at));
      return at;
    }
    case LB_FINDSTRING:
      return find_item(lb, i, lp, false);
    case LB_FINDSTRINGEXACT:
      return find_item(lb, i, lp, true);
    case LB_GETTOPINDEX:
      return lb.top;
    case LB_SETTOPINDEX:
      if (!valid(lb, i)) return LB_ERR;
      set_top(lb, i);
      return LB_OKAY;
    case LB_GETITEMRECT: {
      auto* out = lparam_ptr<RECT>(lp);
      if (!valid(lb, i) || !out) return LB_ERR;
      *out = item_rect(lb, i);
      return LB_OKAY;
    }
    case LB_SETITEMHEIGHT: {
      int h = LOWORD(static_cast<DWORD>(lp));
      if (h <= 0 || h > 255) return LB_ERR;
      if (variable(lb)) {
        if (!valid(lb, i)) return LB_ERR;
        lb.items[static_cast<size_t>(i)].height = h;
      } else {
        lb.item_height = h;
      }
      lb.top = std::clamp(lb.top, 0, max_top(lb));
      invalidate(lb);
      return LB_OKAY;
    }
    case LB_GETITEMHEIGHT:
      if (variable(lb)) return valid(lb, i) ? height_of(lb, i) : LB_ERR;
      return lb.item_height;
    default:
      return LB_ERR;
  }
}

LRESULT listbox_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_CREATE) return on_create(hwnd, lp);
  ListBox* lb = find(hwnd);
  if (!lb) return DefWindowProc(hwnd, message, wp, lp);
  ++lb->calls;
  struct Release {
    HWND hwnd;
    ~Release() {
      auto it = st().lists.find(hwnd);
      if (it != st().lists.end() && --it->second.calls == 0 && it->second.gone)
        st().lists.erase(it);
    }
  } release{hwnd};
  if (message >= LB_ADDSTRING && message <= LB_FINDSTRINGEXACT) {
    return list_message(*lb, message, wp, lp);
  }
  switch (message) {
    case WM_NCDESTROY:
      lb->gone = true;  // erased as the outermost of its messages returns
      return DefWindowProc(hwnd, message, wp, lp);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (lb->redraw) paint(*lb, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the painting covers the client area
    case WM_SIZE:
      lb->top = std::clamp(lb->top, 0, max_top(*lb));
      invalidate(*lb);
      return 0;
    case WM_SETREDRAW:
      lb->redraw = wp != 0;
      invalidate(*lb);
      return 0;
    case WM_SETFONT:
      lb->font = static_cast<HFONT>(wp);
      if (!owner_draw(*lb)) lb->item_height = font_height(*lb);
      fit_whole_items(*lb);
      if (LOWORD(static_cast<DWORD>(lp))) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return static_cast<LRESULT>(lb->font);
    case WM_ENABLE:
      invalidate(*lb);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
      on_focus(*lb, true);
      return 0;
    case WM_KILLFOCUS:
      on_focus(*lb, false);
      return 0;
    case WM_KEYDOWN:
      on_key(*lb, wp);
      return 0;
    case WM_CHAR:
      on_char(*lb, wp);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      on_press(*lb, point_of(lp), wp, message == WM_LBUTTONDBLCLK);
      return 0;
    case WM_MOUSEMOVE:
      on_move(*lb, point_of(lp));
      return 0;
    case WM_LBUTTONUP:
      on_release(*lb);
      return 0;
    case WM_CANCELMODE:
      on_release(*lb);
      return 0;
    case WM_TIMER:
      if (wp == kRepeatTimer) on_timer(*lb);
      return 0;
    case WM_MOUSEACTIVATE:
      if (lb->combo) return MA_NOACTIVATE;
      return DefWindowProc(hwnd, message, wp, lp);
    default:
      return DefWindowProc(hwnd, message, wp, lp);
  }
}

void register_class(const char* name, UINT style) {
  WNDCLASS wc;
  wc.style = style | CS_GLOBALCLASS;
  wc.lpfnWndProc = listbox_proc;
  wc.hCursor = IDC_ARROW_ID;
  wc.hbrBackground = sys_brush(COLOR_WINDOW);
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

}  // namespace

int listbox_item_at(HWND list, POINT point) {
  ListBox* lb = find(list);
  if (!lb || point.x < 0 || point.x >= items_width(*lb) || point.y >= view_height(*lb)) return -1;
  return item_at(*lb, point.y);
}

int listbox_item_height(HWND list) {
  ListBox* lb = find(list);
  return lb ? height_of(*lb, 0) : 16;
}

void register_listbox() {
  st().lists.clear();  // the layer forgot its windows when it was detached
  register_class("listbox", CS_DBLCLKS);
  register_class(kComboListClass, 0);
}

}  // namespace ctl
}  // namespace win
