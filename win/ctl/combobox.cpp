// The "combobox" control as a drop-down list: a selection field with a
// button; a press on either (or F4, Alt+Down) drops the list below it (above
// when the screen ends) as a popup list box of its own, which holds the
// items. While the list is down the combo box keeps the focus and the
// mouse: a release on an item chooses it, Enter and F4 keep what is
// highlighted, Esc, a press outside and the focus going elsewhere put the
// former selection back. Up, Down, Home, End, PgUp, PgDn and a letter change
// the selection with the list up or down.
//
// Notices to the parent (WM_COMMAND): CBN_SELCHANGE for every change the
// user makes, CBN_DROPDOWN, CBN_SELENDOK or CBN_SELENDCANCEL then
// CBN_CLOSEUP, CBN_SETFOCUS, CBN_KILLFOCUS. The simple and drop-down styles
// (CBS_SIMPLE, CBS_DROPDOWN), which would edit the text, behave as the
// drop-down list, and the owner-drawn styles hold and draw texts: the
// player's dialogs use neither.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "win/ctl/drawing.h"
#include "win/ctl/listbox.h"

namespace win {
namespace ctl {

namespace {

struct Combo {
  HWND hwnd = 0;
  HWND list = 0;
  HFONT font = 0;
  int full_height = 0;  // the height it was made with: the field and its list
  bool dropped = false;
  bool focused = false;
  bool button_down = false;   // the field pressed: drawn pushed
  bool press_in_bar = false;  // the press in the list was on its scroll bar
  int saved_sel = -1;         // the selection when the list dropped
};

struct State {
  std::map<HWND, Combo> combos;
};
State& st() {
  static State s;
  return s;
}

Combo* find(HWND hwnd) {
  auto it = st().combos.find(hwnd);
  return it == st().combos.end() ? nullptr : &it->second;
}

LRESULT to_list(const Combo& c, UINT message, WPARAM wp, LPARAM lp) {
  return c.list ? SendMessage(c.list, message, wp, lp) : CB_ERR;
}
int cur_sel(const Combo& c) { return static_cast<int>(to_list(c, LB_GETCURSEL, 0, 0)); }

std::string selected_text(const Combo& c) {
  int i = cur_sel(c);
  if (i < 0) return "";
  LRESULT n = to_list(c, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (n < 0) return "";
  std::string text(static_cast<size_t>(n) + 1, '\0');
  to_list(c, LB_GETTEXT, static_cast<WPARAM>(i), FarPtr(text.data()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

void notify(const Combo& c, WORD code) {
  HWND parent = GetParent(c.hwnd);
  if (parent)
    SendMessage(parent, WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(c.hwnd)),
                MAKELPARAM(static_cast<WORD>(c.hwnd), code));
}

HGDIOBJ select_font(const Combo& c, HDC dc) { return ctl::select_font(dc, c.font); }

int text_height(const Combo& c) { return ctl::font_height(c.hwnd, c.font); }

// The field is as tall as its font's text with room for the frame, the
// highlight and the focus rectangle.
void fit_field(Combo& c) {
  RECT r;
  GetWindowRect(c.hwnd, &r);
  int height = text_height(c) + 8;
  if (height != r.bottom - r.top)
    SetWindowPos(c.hwnd, 0, 0, 0, r.right - r.left, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int button_width() { return GetSystemMetrics(SM_CXVSCROLL); }

void paint_field(const Combo& c, HDC dc) {
  RECT r;
  GetClientRect(c.hwnd, &r);
  FrameRect(dc, &r, sys_brush(COLOR_WINDOWFRAME));
  int bl = r.right - button_width();
  // The button: its left line, the face with its bevel (flat while pushed)
  // and the arrow with a bar under it.
  fill(dc, bl, 1, bl + 1, r.bottom - 1, COLOR_WINDOWFRAME);
  int fl = bl + 1, ft = 1, fr = r.right - 1, fb = r.bottom - 1;
  fill(dc, fl, ft, fr, fb, COLOR_BTNFACE);
  int d = 0;
  if (c.button_down) {
    fill(dc, fl, ft, fr, ft + 1, COLOR_BTNSHADOW);
    fill(dc, fl, ft, fl + 1, fb, COLOR_BTNSHADOW);
    d = 1;
  } else {
    fill(dc, fl, ft, fr - 1, ft + 1, COLOR_BTNHIGHLIGHT);
    fill(dc, fl, ft, fl + 1, fb - 1, COLOR_BTNHIGHLIGHT);
    for (int i = 1; i <= 2; ++i) {
      fill(dc, fl, fb - i, fr, fb - i + 1, COLOR_BTNSHADOW);
      fill(dc, fr - i, ft, fr - i + 1, fb, COLOR_BTNSHADOW);
    }
  }
  bool enabled = IsWindowEnabled(c.hwnd) != FALSE;
  int cx = (fl + fr) / 2 + d, cy = (ft + fb) / 2 - 2 + d;
  int glyph = enabled ? COLOR_BTNTEXT : COLOR_BTNSHADOW;
  for (int k = 0; k < 4; ++k) fill(dc, cx - 3 + k, cy + k, cx + 4 - k, cy + k + 1, glyph);
  fill(dc, cx - 3, cy + 5, cx + 4, cy + 6, glyph);
  // The selection's text; with the focus, highlighted in a focus rectangle.
  fill(dc, 1, 1, bl, r.bottom - 1, COLOR_WINDOW);
  RECT text{3, 3, s16(bl - 2), s16(r.bottom - 3)};
  if (text.right <= text.left || text.bottom <= text.top) return;
  bool lit = c.focused && !c.dropped;
  if (lit) fill(dc, text.left, text.top, text.right, text.bottom, COLOR_HIGHLIGHT);
  std::string t = selected_text(c);
  HGDIOBJ old_font = select_font(c, dc);
  int old_mode = SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT
                               : lit    ? COLOR_HIGHLIGHTTEXT
                                        : COLOR_WINDOWTEXT));
  TEXTMETRIC tm;
  int y = (r.bottom - (GetTextMetrics(dc, &tm) ? std::max<int>(1, tm.tmHeight) : 16)) / 2;
  ExtTextOut(dc, text.left + 1, y, ETO_CLIPPED, &text, t.c_str(), static_cast<int>(t.size()),
             nullptr);
  SetBkMode(dc, old_mode);
  SelectObject(dc, old_font);
  if (c.focused) DrawFocusRect(dc, &text);
}

void repaint(const Combo& c) {
  if (!IsWindowVisible(c.hwnd)) return;
  if (HDC dc = GetDC(c.hwnd)) {
    paint_field(c, dc);
    ReleaseDC(c.hwnd, dc);
  }
}

// Where the list drops: below the field, as wide, as tall as its items
// (within the height the combo box was made with); above the field when
// the screen ends below.
RECT drop_rect(const Combo& c) {
  RECT field;
  GetWindowRect(c.hwnd, &field);
  int n = std::max<int>(1, static_cast<int>(to_list(c, LB_GETCOUNT, 0, 0)));
  int ih = c.list ? listbox_item_height(c.list) : 16;
  int frame = 2 * GetSystemMetrics(SM_CYBORDER);
  int room = c.full_height - (field.bottom - field.top) - frame;
  int rows = std::clamp(room / std::max(1, ih), 1, n);
  int height = rows * ih + frame;
  int top = field.bottom;
  if (top + height > GetSystemMetrics(SM_CYSCREEN) && field.top - height >= 0)
    top = field.top - height;
  return RECT{field.left, s16(top), field.right, s16(top + height)};
}

void drop(Combo& c) {
  if (c.dropped || !c.list) return;
  HWND self = c.hwnd;
  notify(c, CBN_DROPDOWN);
  if (!find(self)) return;  // the parent ended the combo box on the notice
  c.saved_sel = cur_sel(c);
  RECT r = drop_rect(c);
  SetWindowPos(c.list, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  // The selection in view.
  if (c.saved_sel >= 0) to_list(c, LB_SETCURSEL, static_cast<WPARAM>(c.saved_sel), 0);
  UpdateWindow(c.list);
  c.dropped = true;
  SetCapture(c.hwnd);
  repaint(c);
}

enum class Close { keep, put_back };

void close_up(Combo& c, Close how) {
  if (!c.dropped) return;
  c.dropped = false;
  c.button_down = false;
  c.press_in_bar = false;
  ShowWindow(c.list, SW_HIDE);
  if (GetCapture() == c.hwnd) ReleaseCapture();
  HWND self = c.hwnd;
  if (how == Close::put_back && cur_sel(c) != c.saved_sel) {
    to_list(c, LB_SETCURSEL, static_cast<WPARAM>(c.saved_sel), 0);
    notify(c, CBN_SELCHANGE);
    if (!find(self)) return;
  }
  notify(c, how == Close::keep ? CBN_SELENDOK : CBN_SELENDCANCEL);
  if (!find(self)) return;
  notify(c, CBN_CLOSEUP);
  if (Combo* again = find(self)) repaint(*again);
}

// A point of the combo box's client area in the list's, and whether it
// lies on the list window.
POINT in_list(const Combo& c, POINT p, bool* inside) {
  ClientToScreen(c.hwnd, &p);
  RECT wr;
  GetWindowRect(c.list, &wr);
  *inside = PtInRect(&wr, p) != FALSE;
  ScreenToClient(c.list, &p);
  return p;
}
LPARAM lparam_of(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

void on_press(Combo& c, LPARAM lp, WPARAM keys) {
  HWND self = c.hwnd;
  if (!c.dropped) {
    if (GetFocus() != self) SetFocus(self);
    Combo* cc = find(self);
    if (!cc || GetFocus() != self) return;
    cc->button_down = true;
    drop(*cc);
    return;
  }
  bool inside;
  POINT lpnt = in_list(c, point_of(lp), &inside);
  if (inside) {
    c.press_in_bar = listbox_item_at(c.list, lpnt) < 0;
    SendMessage(c.list, WM_LBUTTONDOWN, keys, lparam_of(lpnt));
    return;
  }
  RECT field;
  GetClientRect(self, &field);
  close_up(c, PtInRect(&field, point_of(lp)) ? Close::keep : Close::put_back);
}

void on_release(Combo& c, LPARAM lp) {
  if (c.button_down) {
    c.button_down = false;
    repaint(c);
  }
  if (!c.dropped) return;
  bool inside;
  POINT lpnt = in_list(c, point_of(lp), &inside);
  HWND self = c.hwnd;
  SendMessage(c.list, WM_LBUTTONUP, 0, lparam_of(lpnt));
  if (!find(self)) return;
  bool on_item = inside && listbox_item_at(c.list, lpnt) >= 0;
  if (on_item && !std::exchange(c.press_in_bar, false)) close_up(c, Close::keep);
}

void on_key(Combo& c, WPARAM vk, bool alt) {
  bool toggles = vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP));
  if (toggles) {
    if (c.dropped) {
      close_up(c, Close::keep);
    } else {
      drop(c);
    }
    return;
  }
  if (alt) return;
  if (c.dropped && vk == VK_RETURN) {
    close_up(c, Close::keep);
    return;
  }
  if (c.dropped && vk == VK_ESCAPE) {
    close_up(c, Close::put_back);
    return;
  }
  switch (vk) {
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
      to_list(c, WM_KEYDOWN, vk, 0);
      break;
    default:
      break;
  }
}

void on_focus(Combo& c, bool gained) {
  HWND self = c.hwnd;
  if (!gained) close_up(c, Close::put_back);
  Combo* cc = find(self);
  if (!cc || cc->focused == gained) return;
  cc->focused = gained;
  repaint(*cc);
  notify(*cc, gained ? CBN_SETFOCUS : CBN_KILLFOCUS);
}

HWND top_level(HWND hwnd) {
  HWND top = hwnd;
  while (GetWindowLong(top, GWL_STYLE) & WS_CHILD) {
    HWND p = GetParent(top);
    if (!p) break;
    top = p;
  }
  return top;
}

LRESULT on_create(HWND hwnd, LPARAM lp) {
  const auto* cs = lparam_ptr<CREATESTRUCT>(lp);
  auto style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
  Combo c;
  c.hwnd = hwnd;
  c.full_height = cs ? cs->cy : 0;
  ComboListParams params{.combo = hwnd};
  DWORD list_style = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
                     ((style & CBS_SORT) ? LBS_SORT : 0);
  RECT r;
  GetWindowRect(hwnd, &r);
  c.list = CreateWindowEx(0, kComboListClass, "", list_style, r.left, r.bottom, r.right - r.left,
                          std::max(16, c.full_height), top_level(hwnd), 0, 0, &params);
  if (!c.list) return -1;
  Combo& stored = st().combos[hwnd] = c;
  fit_field(stored);
  return 0;
}

LRESULT get_text(const Combo& c, WPARAM size, LPARAM lp) {
  char* out = lparam_ptr<char>(lp);
  if (!out || size == 0) return 0;
  std::string t = selected_text(c);
  size_t n = std::min<size_t>(t.size(), size - 1u);
  std::memcpy(out, t.data(), n);
  out[n] = '\0';
  return static_cast<LRESULT>(n);
}

// The CB_ messages that are the list's LB_ ones.
UINT list_twin(UINT message) {
  switch (message) {
    case CB_ADDSTRING:
      return LB_ADDSTRING;
    case CB_INSERTSTRING:
      return LB_INSERTSTRING;
    case CB_DELETESTRING:
      return LB_DELETESTRING;
    case CB_RESETCONTENT:
      return LB_RESETCONTENT;
    case CB_GETCOUNT:
      return LB_GETCOUNT;
    case CB_GETCURSEL:
      return LB_GETCURSEL;
    case CB_SETCURSEL:
      return LB_SETCURSEL;
    case CB_GETLBTEXT:
      return LB_GETTEXT;
    case CB_GETLBTEXTLEN:
      return LB_GETTEXTLEN;
    case CB_FINDSTRING:
      return LB_FINDSTRING;
    case CB_FINDSTRINGEXACT:
      return LB_FINDSTRINGEXACT;
    case CB_SELECTSTRING:
      return LB_SELECTSTRING;
    case CB_GETITEMDATA:
      return LB_GETITEMDATA;
    case CB_SETITEMDATA:
      return LB_SETITEMDATA;
    default:
      return 0;
  }
}

LRESULT combobox_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_NCCREATE) {
    // The field draws its own frame: a WS_BORDER (as templates often give)
    // would double it.
    SetWindowLong(hwnd, GWL_STYLE, GetWindowLong(hwnd, GWL_STYLE) & ~static_cast<LONG>(WS_BORDER));
    return DefWindowProc(hwnd, message, wp, lp);
  }
  if (message == WM_CREATE) return on_create(hwnd, lp);
  Combo* c = find(hwnd);
  if (!c) return DefWindowProc(hwnd, message, wp, lp);
  if (UINT twin = list_twin(message)) {
    LRESULT r = to_list(*c, twin, wp, lp);
    if (message != CB_GETCOUNT && message != CB_GETCURSEL && message != CB_GETLBTEXT &&
        message != CB_GETLBTEXTLEN && message != CB_FINDSTRING && message != CB_FINDSTRINGEXACT &&
        message != CB_GETITEMDATA) {
      if (Combo* again = find(hwnd)) repaint(*again);
    }
    return r;
  }
  switch (message) {
    case WM_DESTROY: {
      HWND list = c->list;
      c->list = 0;
      if (GetCapture() == hwnd) ReleaseCapture();
      if (list) DestroyWindow(list);
      return DefWindowProc(hwnd, message, wp, lp);
    }
    case WM_NCDESTROY:
      st().combos.erase(hwnd);
      return DefWindowProc(hwnd, message, wp, lp);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      paint_field(*c, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_SETFONT:
      c->font = static_cast<HFONT>(wp);
      if (c->list) SendMessage(c->list, WM_SETFONT, wp, 0);
      fit_field(*c);
      if (LOWORD(static_cast<DWORD>(lp))) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return static_cast<LRESULT>(c->font);
    case WM_GETTEXT:
      return get_text(*c, wp, lp);
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(selected_text(*c).size());
    case WM_SETTEXT:
      return CB_ERR;  // a drop-down list shows only its items
    case WM_ENABLE:
      if (!wp) close_up(*c, Close::put_back);
      if (Combo* again = find(hwnd)) repaint(*again);
      return 0;
    case WM_GETDLGCODE:
      // Enter and Esc close the dropped list, not the dialog.
      return DLGC_WANTARROWS | DLGC_WANTCHARS |
             (c->dropped && (wp == VK_RETURN || wp == VK_ESCAPE) ? DLGC_WANTALLKEYS : 0);
    case WM_SETFOCUS:
      on_focus(*c, true);
      return 0;
    case WM_KILLFOCUS:
      on_focus(*c, false);
      return 0;
    case WM_KEYDOWN:
      on_key(*c, wp, false);
      return 0;
    case WM_SYSKEYDOWN:
      if (wp == VK_DOWN || wp == VK_UP) {
        on_key(*c, wp, true);
        return 0;
      }
      return DefWindowProc(hwnd, message, wp, lp);
    case WM_CHAR:
      if (wp >= ' ') to_list(*c, WM_CHAR, wp, 0);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      on_press(*c, lp, wp);
      return 0;
    case WM_MOUSEMOVE:
      if (c->dropped) {
        bool inside;
        POINT p = in_list(*c, point_of(lp), &inside);
        SendMessage(c->list, WM_MOUSEMOVE, wp, lparam_of(p));
      }
      return 0;
    case WM_LBUTTONUP:
      on_release(*c, lp);
      return 0;
    case WM_CANCELMODE:
      close_up(*c, Close::put_back);
      return 0;
    case WM_COMMAND:
      // The list's notices: a change the user made.
      if (HIWORD(static_cast<DWORD>(lp)) == LBN_SELCHANGE) {
        repaint(*c);
        notify(*c, CBN_SELCHANGE);
      }
      return 0;
    case CB_SHOWDROPDOWN:
      if (wp) {
        drop(*c);
      } else {
        close_up(*c, Close::keep);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return c->dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      auto* out = lparam_ptr<RECT>(lp);
      if (!out) return CB_ERR;
      *out = drop_rect(*c);
      return CB_OKAY;
    }
    case CB_GETEDITSEL:
    case CB_SETEDITSEL:
    case CB_LIMITTEXT:
      return CB_ERR;  // no edit field
    default:
      return DefWindowProc(hwnd, message, wp, lp);
  }
}

}  // namespace

void register_combobox() {
  st().combos.clear();  // the layer forgot its windows when it was detached
  WNDCLASS wc;
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = combobox_proc;
  wc.hCursor = IDC_ARROW_ID;
  wc.hbrBackground = sys_brush(COLOR_WINDOW);
  wc.lpszClassName = "combobox";
  RegisterClass(&wc);
}

}  // namespace ctl
}  // namespace win
