// DefWindowProc: the default handling that window procedures fall back on,
// and the modal mouse loop behind moving, sizing and the caption buttons.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

POINT point_of(LPARAM lp) {
  return {static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp))),
          static_cast<int16_t>(HIWORD(static_cast<DWORD>(lp)))};
}

LPARAM lparam_of(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

LRESULT sys_command(HWND hwnd, WPARAM wp, LPARAM lp) {
  WPARAM command = wp & 0xFFF0;
  int detail = wp & 0x000F;
  switch (command) {
    case SC_CLOSE:
      SendMessage(hwnd, WM_CLOSE, 0, 0);
      break;
    case SC_MINIMIZE:
      ShowWindow(hwnd, SW_MINIMIZE);
      break;
    case SC_MAXIMIZE:
      ShowWindow(hwnd, SW_SHOWMAXIMIZED);
      break;
    case SC_RESTORE:
      ShowWindow(hwnd, SW_RESTORE);
      break;
    case SC_MOVE:
    case SC_SIZE:
      // From the caption or an edge the button is down; chosen from the
      // system menu it is up, and the window follows the mouse until a click.
      if (command == SC_MOVE ? detail == HTCAPTION : detail >= 1 && detail <= 8) {
        track_modal(hwnd, wp, point_of(lp), Follow::held);
      } else if (detail == 0) {
        track_modal(hwnd, command, point_of(lp), Follow::till_click);
      }
      break;
    case SC_MOUSEMENU:
      menu_track(hwnd, detail == HTSYSMENU, point_of(lp));
      break;
    default:
      break;  // SC_KEYMENU: menus take the mouse only; SC_TASKLIST: no task list
  }
  return 0;
}

void nc_button_down(HWND hwnd, LRESULT hit, LPARAM lp) {
  State& s = st();
  switch (hit) {
    case HTCAPTION: {
      HWND top = root_of(hwnd);
      if (s.active != top) activate(top, WA_CLICKACTIVE);
      if (s.active == top && wnd(hwnd)) SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lp);
      break;
    }
    case HTMENU:
    case HTSYSMENU:
      SendMessage(hwnd, WM_SYSCOMMAND, hit == HTMENU ? SC_MOUSEMENU : SC_MOUSEMENU + HTSYSMENU, lp);
      break;
    case HTMINBUTTON:
      track_modal(hwnd, SC_MINIMIZE, point_of(lp));
      break;
    case HTMAXBUTTON:
      track_modal(hwnd, SC_MAXIMIZE, point_of(lp));
      break;
    default:
      if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT)
        SendMessage(hwnd, WM_SYSCOMMAND, static_cast<WPARAM>(SC_SIZE + (hit - HTLEFT + 1)), lp);
      break;
  }
}

// The new placement while one edge or corner (1 left ... 8 bottom right) is dragged.
IRect sized(IRect r, int edge, int dx, int dy, const MINMAXINFO& mmi) {
  bool left = edge == 1 || edge == 4 || edge == 7, right = edge == 2 || edge == 5 || edge == 8;
  bool top = edge >= 3 && edge <= 5, bottom = edge >= 6;
  if (left) r.left += dx;
  if (right) r.right += dx;
  if (top) r.top += dy;
  if (bottom) r.bottom += dy;
  int w = std::clamp<int>(r.width(), mmi.ptMinTrackSize.x,
                          std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
  int h = std::clamp<int>(r.height(), mmi.ptMinTrackSize.y,
                          std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
  if (left) {
    r.left = r.right - w;
  } else {
    r.right = r.left + w;
  }
  if (top) {
    r.top = r.bottom - h;
  } else {
    r.bottom = r.top + h;
  }
  return r;
}

// The edge a sizing chosen from the system menu takes: the one the mouse
// first heads for (right, left, bottom or top).
int edge_toward(int dx, int dy) {
  if (std::abs(dx) >= std::abs(dy)) return dx > 0 ? 2 : 1;
  return dy > 0 ? 6 : 3;
}

}  // namespace

// Follows the mouse with the capture until the button comes up (or, with
// Follow::till_click, until a click or Enter): a move, a sizing, or a press
// of a caption button (carried out when released over it). Esc puts the
// window back. Headless, it ends when no more input can come.
void track_modal(HWND hwnd, WPARAM command, POINT start, Follow follow) {
  State& s = st();
  Window* w = wnd(hwnd);
  if (!w) return;
  WPARAM mode = command & 0xFFF0;
  int edge = command & 0x000F;
  const IRect original = w->rect;
  MINMAXINFO mmi;
  if (mode == SC_SIZE) minmax_info(hwnd, &mmi);
  SetCapture(hwnd);
  OnUnwind release([hwnd] {
    if (st().capture == hwnd) ReleaseCapture();
  });
  POINT last = start;
  bool released = false, cancelled = false;
  while (!released && !cancelled) {
    MSG m;
    if (!take_input(&m)) {
      // Also over when the button is seen up, or the host took the focus away.
      if (user_modal_loop_over(hwnd) ||
          (follow == Follow::held && !(s.key_async[VK_LBUTTON] & 0x80)))
        break;
      wait_for_events();
      continue;
    }
    if (s.capture != hwnd || !wnd(hwnd)) break;
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
      cancelled = m.wParam == VK_ESCAPE;
      released = follow == Follow::till_click && m.wParam == VK_RETURN;
      continue;
    }
    if (m.message != WM_MOUSEMOVE && m.message != WM_LBUTTONUP) continue;
    released = m.message == WM_LBUTTONUP;
    last = m.pt;
    int dx = last.x - start.x, dy = last.y - start.y;
    if (mode == SC_SIZE && edge == 0) {
      if (dx == 0 && dy == 0) continue;
      edge = edge_toward(dx, dy);
    }
    if (mode == SC_MOVE) {
      SetWindowPos(hwnd, 0, original.left + dx, original.top + dy, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (mode == SC_SIZE) {
      IRect r = sized(original, edge, dx, dy, mmi);
      SetWindowPos(hwnd, 0, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (s.capture == hwnd) ReleaseCapture();
  if (!(w = wnd(hwnd))) return;
  if (cancelled && (mode == SC_MOVE || mode == SC_SIZE)) {
    SetWindowPos(hwnd, 0, original.left, original.top, original.width(), original.height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  if (released && (mode == SC_MINIMIZE || mode == SC_MAXIMIZE)) {
    LRESULT want = mode == SC_MINIMIZE ? HTMINBUTTON : HTMAXBUTTON;
    if (frame_hit_test(w, last.x, last.y) != want) return;
    WPARAM cmd = mode == SC_MAXIMIZE && (w->style & WS_MAXIMIZE) ? SC_RESTORE : mode;
    SendMessage(hwnd, WM_SYSCOMMAND, cmd, lparam_of(last));
  }
}

}  // namespace user

using namespace user;

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  Window* w = wnd(hwnd);
  if (!w) return 0;
  State& s = st();
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = lparam_ptr<CREATESTRUCT>(lp);
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      if (RECT* r = lparam_ptr<RECT>(lp)) *r = to_rect(calc_client(w, to_irect(*r)));
      return 0;
    }
    case WM_NCHITTEST: {
      POINT p = point_of(lp);
      return frame_hit_test(w, p.x, p.y);
    }
    case WM_NCPAINT:
      frame_draw(w);
      return 0;
    case WM_NCACTIVATE:
      w->nc_active = wp != 0;
      frame_draw(w);
      return TRUE;
    case WM_SETTEXT: {
      const char* text = lparam_ptr<const char>(lp);
      w->text = text ? text : "";
      if ((w->style & WS_CAPTION) == WS_CAPTION) frame_draw(w);
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buffer = lparam_ptr<char>(lp);
      if (!buffer || wp == 0) return 0;
      size_t n = std::min(w->text.size(), static_cast<size_t>(wp - 1));
      std::memcpy(buffer, w->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush = w->cls->wc.hbrBackground;
      RECT r;
      GetClientRect(hwnd, &r);
      return brush && FillRect(static_cast<HDC>(wp), &r, brush) ? 1 : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETREDRAW:
      // Drawing is switched off by clearing the visible bit, without hiding.
      if (wp) {
        w->style |= WS_VISIBLE;
      } else {
        w->style &= ~WS_VISIBLE;
      }
      geometry_changed();
      return 0;
    case WM_MOUSEACTIVATE:
      if (w->parent) {
        if (LRESULT r = SendMessage(w->parent, WM_MOUSEACTIVATE, wp, lp)) return r;
      }
      return LOWORD(static_cast<DWORD>(lp)) == HTCAPTION ? MA_NOACTIVATE : MA_ACTIVATE;
    case WM_ACTIVATE:
      if (wp != WA_INACTIVE && !(w->style & WS_MINIMIZE)) SetFocus(hwnd);
      return 0;
    case WM_CANCELMODE:
      if (s.capture == hwnd) ReleaseCapture();
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_SYSCOMMAND:
      return sys_command(hwnd, wp, lp);
    case WM_NCLBUTTONDOWN:
      nc_button_down(hwnd, static_cast<int16_t>(wp), lp);
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (static_cast<int16_t>(wp) == HTSYSMENU) {
        if (menu_can_close(hwnd)) SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, lp);
      } else if (static_cast<int16_t>(wp) == HTMENU && !s.menu_double) {
        nc_button_down(hwnd, HTMENU, lp);  // a quick second press on the bar opens it again
      } else if (static_cast<int16_t>(wp) == HTCAPTION && (w->style & WS_MINIMIZE)) {
        // An icon comes back with or without a maximise box.
        SendMessage(hwnd, WM_SYSCOMMAND, SC_RESTORE, lp);
      } else if (static_cast<int16_t>(wp) == HTCAPTION && (w->style & WS_MAXIMIZEBOX)) {
        SendMessage(hwnd, WM_SYSCOMMAND, (w->style & WS_MAXIMIZE) ? SC_RESTORE : SC_MAXIMIZE, lp);
      }
      return 0;
    case WM_KEYDOWN:
      s.menu_key_alone = false;
      return 0;
    case WM_SYSKEYDOWN: {
      bool alt = (HIWORD(static_cast<DWORD>(lp)) & KF_ALTDOWN) != 0;
      if (alt && wp == VK_F4) {
        HWND top = root_of(hwnd);
        if (menu_can_close(top)) PostMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      s.menu_key_alone = wp == VK_MENU || wp == VK_F10;
      return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if ((wp == VK_MENU || wp == VK_F10) && s.menu_key_alone)
        SendMessage(root_of(hwnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
      s.menu_key_alone = false;
      return 0;
    case WM_SYSCHAR:
      if (HIWORD(static_cast<DWORD>(lp)) & KF_ALTDOWN) {
        if (wp != VK_TAB && wp != VK_ESCAPE)
          SendMessage(root_of(hwnd), WM_SYSCOMMAND, SC_KEYMENU, wp);
      } else if (wp != VK_ESCAPE) {
        MessageBeep(0);
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace win
