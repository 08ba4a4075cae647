// The layer's predefined controls: "BUTTON" (push, default push and
// owner-drawn buttons) and "STATIC" (left, centred and right text, icons),
// and the registration of the system classes with the dialog class.
//
// Painting: the layer draws no text, so a control paints what FillRect and
// FrameRect can (a button its face, frame and bevel, pressed or not; a
// static its background) and leaves its label, focus rectangle, text or
// icon to the painter installed through user_set_control_paint_fn (win/ctl).
// A control's text is always there to read (WM_GETTEXT, GetDlgItemText, and
// the "caption" trace when it is set).
#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

// The button's state word (window extra bytes 0-1).
constexpr int kStateOffset = 0;
constexpr WORD kPushed = 0x0004;      // drawn pressed (BST_PUSHED)
constexpr WORD kMouseTrack = 0x0100;  // the left button went down on it
constexpr WORD kSpaceTrack = 0x0200;  // the space bar went down on it

WORD state(HWND hwnd) { return GetWindowWord(hwnd, kStateOffset); }
void set_state(HWND hwnd, WORD s) { SetWindowWord(hwnd, kStateOffset, s); }

DWORD kind_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & 0x0F; }
bool is_default(HWND hwnd) { return kind_of(hwnd) == BS_DEFPUSHBUTTON; }
bool is_owner_draw(HWND hwnd) { return kind_of(hwnd) == BS_OWNERDRAW; }

HBRUSH sys_brush(int color) { return static_cast<HBRUSH>(color + 1); }

// Hands the painter what it draws over the control's own painting.
void paint_text(HWND hwnd, HDC dc, ControlLook look, const RECT& rect, bool pushed) {
  ControlPaintFn fn = st().control_paint;
  Window* w = wnd(hwnd);
  if (!fn || !w) return;
  ControlPaint p{.look = look,
                 .hwnd = hwnd,
                 .dc = dc,
                 .rect = rect,
                 .style = w->style,
                 .text = w->text.c_str(),
                 .font = w->font,
                 .icon = w->icon,
                 .pushed = pushed,
                 .focused = GetFocus() == hwnd,
                 .enabled = IsWindowEnabled(hwnd) != FALSE};
  fn(p);
}

// An owner-drawn button asks its parent to draw it.
void draw_item(HWND hwnd, HDC dc, UINT action) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  DRAWITEMSTRUCT di;
  di.CtlType = ODT_BUTTON;
  di.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
  di.itemAction = action;
  di.itemState = ((state(hwnd) & kPushed) ? ODS_SELECTED : 0) |
                 (GetFocus() == hwnd ? ODS_FOCUS : 0) | (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
  di.hwndItem = hwnd;
  di.hDC = dc;
  GetClientRect(hwnd, &di.rcItem);
  SendMessage(parent, WM_DRAWITEM, static_cast<WPARAM>(di.CtlID), FarPtr(&di));
}

// The pushed state or the focus of an owner-drawn button changed: its
// parent draws that at once.
void draw_item_now(HWND hwnd, UINT action) {
  if (!IsWindowVisible(hwnd)) return;
  if (HDC dc = GetDC(hwnd)) {
    draw_item(hwnd, dc, action);
    ReleaseDC(hwnd, dc);
  }
}

void paint_button(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (is_owner_draw(hwnd)) {
    draw_item(hwnd, dc, ODA_DRAWENTIRE);
    EndPaint(hwnd, &ps);
    return;
  }
  RECT r;
  GetClientRect(hwnd, &r);
  bool pushed = (state(hwnd) & kPushed) != 0;
  // The Windows 3.1 push button: a black frame (two pixels for the default
  // button), the face, and a bevel of highlight and shadow.
  FillRect(dc, &r, sys_brush(COLOR_BTNFACE));
  int frame = is_default(hwnd) ? 2 : 1;
  RECT f = r;
  for (int i = 0; i < frame && f.right - f.left > 2 && f.bottom - f.top > 2; ++i) {
    FrameRect(dc, &f, sys_brush(COLOR_WINDOWFRAME));
    f = {static_cast<int16_t>(f.left + 1), static_cast<int16_t>(f.top + 1),
         static_cast<int16_t>(f.right - 1), static_cast<int16_t>(f.bottom - 1)};
  }
  if (f.right - f.left > 2 && f.bottom - f.top > 2) {
    RECT top{f.left, f.top, f.right, static_cast<int16_t>(f.top + 1)};
    RECT left{f.left, f.top, static_cast<int16_t>(f.left + 1), f.bottom};
    if (pushed) {
      FillRect(dc, &top, sys_brush(COLOR_BTNSHADOW));
      FillRect(dc, &left, sys_brush(COLOR_BTNSHADOW));
    } else {
      FillRect(dc, &top, sys_brush(COLOR_BTNHIGHLIGHT));
      FillRect(dc, &left, sys_brush(COLOR_BTNHIGHLIGHT));
      for (int i = 1; i <= 2; ++i) {
        RECT bottom{f.left, static_cast<int16_t>(f.bottom - i), f.right,
                    static_cast<int16_t>(f.bottom - i + 1)};
        RECT right{static_cast<int16_t>(f.right - i), f.top, static_cast<int16_t>(f.right - i + 1),
                   f.bottom};
        FillRect(dc, &bottom, sys_brush(COLOR_BTNSHADOW));
        FillRect(dc, &right, sys_brush(COLOR_BTNSHADOW));
      }
    }
    // The label sits on the face inside the bevel; pushed, it moves down
    // and right by a pixel.
    int d = pushed ? 1 : 0;
    RECT face{static_cast<int16_t>(f.left + 1 + d), static_cast<int16_t>(f.top + 1 + d),
              static_cast<int16_t>(f.right - 2 + d), static_cast<int16_t>(f.bottom - 2 + d)};
    paint_text(hwnd, dc, ControlLook::push_button, face, pushed);
  }
  EndPaint(hwnd, &ps);
}

void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// The button's look changed in `action` (ODA_SELECT, ODA_FOCUS): an
// owner-drawn one is drawn at once by its parent, another is painted anew.
void look_changed(HWND hwnd, UINT action) {
  if (is_owner_draw(hwnd))
    draw_item_now(hwnd, action);
  else
    redraw(hwnd);
}

// WM_SETFONT and WM_GETFONT of both controls.
LRESULT font_message(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  Window* w = wnd(hwnd);
  if (!w) return 0;
  if (message == WM_GETFONT) return static_cast<LRESULT>(w->font);
  w->font = wp;
  if (LOWORD(static_cast<DWORD>(lp))) InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

void clicked(HWND hwnd) {
  HWND parent = GetParent(hwnd);
  WORD id = static_cast<WORD>(GetDlgCtrlID(hwnd));
  if (parent) SendMessage(parent, WM_COMMAND, id, MAKELPARAM(static_cast<WORD>(hwnd), BN_CLICKED));
}

// Ends a press without a click (the focus or the mouse went elsewhere).
void cancel_press(HWND hwnd) {
  WORD s = state(hwnd);
  if (!(s & (kMouseTrack | kSpaceTrack | kPushed))) return;
  if ((s & kMouseTrack) && GetCapture() == hwnd) ReleaseCapture();
  set_state(hwnd, 0);
  if (!is_owner_draw(hwnd)) redraw(hwnd);
}

bool inside(HWND hwnd, LPARAM lp) {
  RECT r;
  GetClientRect(hwnd, &r);
  POINT p{static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp))),
          static_cast<int16_t>(HIWORD(static_cast<DWORD>(lp)))};
  return PtInRect(&r, p) != FALSE;
}

LRESULT button_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_GETDLGCODE:
      if (is_owner_draw(hwnd)) return DLGC_BUTTON;
      return DLGC_BUTTON | (is_default(hwnd) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONDOWN:
      // The focus first, so that an owner-drawn button is drawn focused,
      // then pushed.
      if (GetFocus() != hwnd) SetFocus(hwnd);
      SetCapture(hwnd);
      set_state(hwnd, kMouseTrack | kPushed);
      look_changed(hwnd, ODA_SELECT);
      return 0;
    case WM_MOUSEMOVE: {
      WORD s = state(hwnd);
      if (!(s & kMouseTrack)) return 0;
      WORD now =
          inside(hwnd, lp) ? static_cast<WORD>(s | kPushed) : static_cast<WORD>(s & ~kPushed);
      if (now != s) {
        set_state(hwnd, now);
        look_changed(hwnd, ODA_SELECT);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      WORD s = state(hwnd);
      if (!(s & kMouseTrack)) return 0;
      set_state(hwnd, 0);
      if (GetCapture() == hwnd) ReleaseCapture();
      if (s & kPushed) look_changed(hwnd, ODA_SELECT);
      if (inside(hwnd, lp)) clicked(hwnd);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_SPACE && !(state(hwnd) & (kMouseTrack | kSpaceTrack))) {
        set_state(hwnd, kSpaceTrack | kPushed);
        look_changed(hwnd, ODA_SELECT);
      }
      return 0;
    case WM_KEYUP:
      if (wp == VK_SPACE && (state(hwnd) & kSpaceTrack)) {
        set_state(hwnd, 0);
        look_changed(hwnd, ODA_SELECT);
        clicked(hwnd);
      }
      return 0;
    case WM_KILLFOCUS:
    case WM_CANCELMODE:
      cancel_press(hwnd);
      look_changed(hwnd, message == WM_KILLFOCUS ? ODA_FOCUS : ODA_SELECT);
      if (message == WM_KILLFOCUS) dialog_button_focus(hwnd, static_cast<HWND>(wp), false);
      return 0;
    case WM_SETFOCUS:
      // In a dialog the focused push button is the default one.
      dialog_button_focus(hwnd, static_cast<HWND>(wp), true);
      look_changed(hwnd, ODA_FOCUS);
      return 0;
    case WM_ENABLE:
      redraw(hwnd);
      return 0;
    case WM_SETFONT:
    case WM_GETFONT:
      return font_message(hwnd, message, wp, lp);
    case WM_SETTEXT:
      DefWindowProc(hwnd, message, wp, lp);
      redraw(hwnd);
      return TRUE;
    case WM_ERASEBKGND:
      return 1;  // the face is painted whole
    case WM_PAINT:
      paint_button(hwnd);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wp, lp);
  }
}

void paint_static(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT r;
  GetClientRect(hwnd, &r);
  bool icon = (static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & 0x0F) == SS_ICON;
  paint_text(hwnd, dc, icon ? ControlLook::static_icon : ControlLook::static_text, r, false);
  EndPaint(hwnd, &ps);
}

LRESULT static_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_PAINT:
      paint_static(hwnd);
      return 0;
    case WM_SETFONT:
    case WM_GETFONT:
      return font_message(hwnd, message, wp, lp);
    case STM_GETICON: {
      Window* w = wnd(hwnd);
      return w ? static_cast<LRESULT>(w->icon) : 0;
    }
    case STM_SETICON: {
      // An icon static takes its icon's size, whatever its template says.
      Window* w = wnd(hwnd);
      if (!w || (w->style & 0x0F) != SS_ICON) return 0;
      HICON old = w->icon;
      w->icon = wp;
      if (wp) {
        const IconImage* image = user_icon_image(wp);
        int side = image ? image->width : kIconSize;
        SetWindowPos(hwnd, 0, 0, 0, side, image ? image->height : kIconSize,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return static_cast<LRESULT>(old);
    }
    case WM_NCHITTEST:
      return HTTRANSPARENT;  // the mouse falls through to the dialog
    case WM_SETTEXT:
    case WM_ENABLE:
      if (message == WM_SETTEXT) DefWindowProc(hwnd, message, wp, lp);
      InvalidateRect(hwnd, nullptr, TRUE);
      return message == WM_SETTEXT ? TRUE : 0;
    default:
      return DefWindowProc(hwnd, message, wp, lp);
  }
}

void register_one(const char* name, WNDPROC proc, int extra, HBRUSH background) {
  WNDCLASS wc;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = static_cast<int16_t>(extra);
  wc.hCursor = IDC_ARROW_ID;
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  RegisterClass(&wc);
}

}  // namespace

void register_system_classes() {
  register_one("BUTTON", button_proc, 2, 0);
  register_one("STATIC", static_proc, 0, sys_brush(COLOR_WINDOW));
  register_one("#32770", DefDlgProc, DLGWINDOWEXTRA, sys_brush(COLOR_WINDOW));
}

}  // namespace user

void user_set_control_paint_fn(ControlPaintFn fn) { user::st().control_paint = fn; }

}  // namespace win
