// The layer's predefined controls: "BUTTON" (push and default push buttons)
// and "STATIC" (left, centred and right text), and the registration of the
// system classes with the dialog class.
//
// Painting: the layer has no text drawing yet (it comes with win/gdi), so a
// control paints only what FillRect and FrameRect can: a button its face,
// frame and bevel (pressed or not), a static its background. Texts, the
// focus rectangle and the greyed look of a disabled control are left to the
// drawing module; a control's text is always there to read (WM_GETTEXT,
// GetDlgItemText, and the "caption" trace when it is set).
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

bool is_default(HWND hwnd) {
  return (static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & 0x0F) == BS_DEFPUSHBUTTON;
}

HBRUSH sys_brush(int color) { return static_cast<HBRUSH>(color + 1); }

void paint_button(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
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
  }
  EndPaint(hwnd, &ps);
}

void redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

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
  redraw(hwnd);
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
      return DLGC_BUTTON | (is_default(hwnd) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONDOWN:
      SetCapture(hwnd);
      set_state(hwnd, kMouseTrack | kPushed);
      if (GetFocus() != hwnd) SetFocus(hwnd);
      redraw(hwnd);
      return 0;
    case WM_MOUSEMOVE: {
      WORD s = state(hwnd);
      if (!(s & kMouseTrack)) return 0;
      WORD now =
          inside(hwnd, lp) ? static_cast<WORD>(s | kPushed) : static_cast<WORD>(s & ~kPushed);
      if (now != s) {
        set_state(hwnd, now);
        redraw(hwnd);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      WORD s = state(hwnd);
      if (!(s & kMouseTrack)) return 0;
      set_state(hwnd, 0);
      if (GetCapture() == hwnd) ReleaseCapture();
      redraw(hwnd);
      if (inside(hwnd, lp)) clicked(hwnd);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_SPACE && !(state(hwnd) & (kMouseTrack | kSpaceTrack))) {
        set_state(hwnd, kSpaceTrack | kPushed);
        redraw(hwnd);
      }
      return 0;
    case WM_KEYUP:
      if (wp == VK_SPACE && (state(hwnd) & kSpaceTrack)) {
        set_state(hwnd, 0);
        redraw(hwnd);
        clicked(hwnd);
      }
      return 0;
    case WM_KILLFOCUS:
    case WM_CANCELMODE:
      cancel_press(hwnd);
      redraw(hwnd);
      return 0;
    case WM_SETFOCUS:
    case WM_ENABLE:
      redraw(hwnd);
      return 0;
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

LRESULT static_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_STATIC;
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
}  // namespace win
