// The utilities that ask the window layer: keys, the queue, the cursor and
// the beep.
#include "core/text/utl.h"
#include "engine/services.h"
#include "win/user/user.h"

namespace {

// Removes every waiting message of the range.
void utl_remove_range(win::UINT first, win::UINT last) {
  win::MSG msg;
  while (win::PeekMessage(&msg, 0, first, last, win::PM_REMOVE | win::PM_NOYIELD)) {
  }
}

}  // namespace

int16_t utl_ctrl_break() {
  if (win::GetAsyncKeyState(win::VK_CONTROL) >= 0 || win::GetAsyncKeyState(win::VK_CANCEL) >= 0)
    return 0;
  utl_remove_range(win::WM_KEYFIRST, win::WM_KEYLAST);
  utl_remove_range(win::WM_MOUSEFIRST, win::WM_MOUSELAST);
  utl_remove_range(win::WM_NCMOUSEMOVE, win::WM_NCMBUTTONDBLCLK);
  return 1;
}

int16_t utl_esc_pending(uint32_t window) {
  // A look for one kind of message, made between the parts of a drawing
  // thousands of times: it does not yield, which would cost each look a
  // host wait (or a virtual millisecond).
  win::MSG msg;
  if (!win::PeekMessage(&msg, window, win::WM_KEYDOWN, win::WM_KEYDOWN,
                        win::PM_NOREMOVE | win::PM_NOYIELD) ||
      msg.wParam != win::VK_ESCAPE)
    return 0;
  win::PeekMessage(&msg, window, win::WM_KEYDOWN, win::WM_KEYDOWN,
                   win::PM_REMOVE | win::PM_NOYIELD);
  return 1;
}

int16_t utl_mouse_still_down() {
  if (win::GetAsyncKeyState(win::VK_LBUTTON) >= 0) return 0;
  win::MSG msg;
  if (win::PeekMessage(&msg, 0, win::WM_LBUTTONUP, win::WM_LBUTTONDBLCLK, win::PM_NOREMOVE))
    return 0;
  if (win::PeekMessage(&msg, 0, win::WM_NCLBUTTONUP, win::WM_NCLBUTTONDBLCLK, win::PM_NOREMOVE))
    return 0;
  return 1;
}

void utl_peek_yield() {
  win::MSG msg;
  win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE);
}

void utl_cursor_pos(uint32_t window, UtlPoint* out) {
  win::POINT p;
  win::GetCursorPos(&p);
  win::ScreenToClient(window, &p);
  if (out) *out = UtlPoint{p.x, p.y};
}

void utl_beep(int16_t type) {
  exsound_stop(1);
  win::MessageBeep(static_cast<uint16_t>(type));
}

void utl_beep_default() { utl_beep(-1); }
