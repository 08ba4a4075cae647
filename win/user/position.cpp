// Placing windows: SetWindowPos and the calls over it, showing and hiding,
// minimising, maximising and restoring, the Z order, and the size limits
// asked for with WM_GETMINMAXINFO.
#include <algorithm>

#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

// Both results start at 0,0, so right and bottom double as width and height. A child is measured
// in its parent's client area, everything else against the screen.
IRect parent_area(const Window* w) {
  if (const Window* p = wnd(w->parent)) return {0, 0, p->client.width(), p->client.height()};
  return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

}  // namespace

// Moves a top-level window to the top, with the windows it owns above it.
bool raise_top_level(HWND hwnd) {
  auto& list = st().top_levels;
  // Kept for the comparison at the end: the result tells whether the order changed at all.
  std::vector<HWND> before = list;
  std::vector<HWND> owned;
  for (HWND h : list) {
    if (h == hwnd) continue;
    // Climbs the whole owner chain, so a window owned by an owned window rises too.
    for (Window* o = wnd(wnd(h)->owner); o; o = wnd(o->owner)) {
      if (o->hwnd == hwnd) {
        owned.push_back(h);
        break;
      }
    }
  }
  std::vector<HWND> rest;
  for (HWND h : list)
    if (h != hwnd && std::find(owned.begin(), owned.end(), h) == owned.end()) rest.push_back(h);
  // The front of the list is the top. With C raised and D owned by C, A B C D becomes D C A B;
  // both groups keep their inner order.
  list = owned;
  list.push_back(hwnd);
  list.insert(list.end(), rest.begin(), rest.end());
  return list != before;
}

namespace {

IRect maximized_rect(HWND hwnd) {
  MINMAXINFO mmi;
  minmax_info(hwnd, &mmi);
  // The size query runs the window procedure, which may destroy the window, so it is looked up
  // afresh.
  Window* w = wnd(hwnd);
  if (w && w->parent) {
    IRect a = parent_area(w);
    int f = frame_width(w->style | WS_MAXIMIZE, w->ex_style);
    // A maximised child ignores the answer and pushes its frame outside the parent's client area:
    // a frame of 4 in 300 by 200 gives -4, -4, 304, 204.
    return {-f, -f, a.right + f, a.bottom + f};
  }
  return {mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
          mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
}

// Sets the styles and the target placement of a minimise, maximise or restore.
IRect min_max(HWND hwnd, int command) {
  Window* w = wnd(hwnd);
  bool iconic = (w->style & WS_MINIMIZE) != 0, zoomed = (w->style & WS_MAXIMIZE) != 0;
  switch (command) {
    case SW_MINIMIZE: {
      // An iconic window's rect is its icon place, so minimising it again must not overwrite what
      // was saved.
      if (!iconic) {
        w->restore_maximized = zoomed;
        // For a maximised window, restore already holds the normal placement from before it was
        // maximised.
        if (!zoomed) w->restore = w->rect;
      }
      // The bit has to be set before place() runs: SetWindowPos reads it to skip the minimum track
      // size, which would enlarge the icon.
      w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
      int bottom = parent_area(w).bottom;
      return {0, bottom - kIconSize, kIconSize, bottom};
    }
    case SW_MAXIMIZE: {
      if (!iconic && !zoomed) w->restore = w->rect;
      // Set before the rectangle is computed, because the frame width in it depends on the style.
      w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
      return maximized_rect(hwnd);
    }
    default:  // restore
      if (iconic && w->restore_maximized) {
        w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
        return maximized_rect(hwnd);
      }
      w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
      return w->restore;
  }
}

BOOL place(HWND hwnd, const IRect& r, UINT flags) {
  // The style bits have already changed, so the client area is recalculated even if the size stays
  // the same.
  return SetWindowPos(hwnd, 0, r.left, r.top, r.width(), r.height(),
                      flags | SWP_FRAMECHANGED | SWP_NOZORDER);
}

}  // namespace

bool wants_minmax(DWORD style) {
  return (style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD));
}

// Fills in defaults, then lets the window procedure overwrite them in place. If hwnd does not
// resolve, *mmi is left unwritten. Callers must look the window up again afterwards, as the
// message may destroy it.
void minmax_info(HWND hwnd, MINMAXINFO* mmi) {
  Window* w = wnd(hwnd);
  if (!w) return;
  int f = frame_width(w->style, w->ex_style);
  int16_t sx = clamp16(GetSystemMetrics(SM_CXSCREEN) + 2 * f);
  int16_t sy = clamp16(GetSystemMetrics(SM_CYSCREEN) + 2 * f);
  *mmi = MINMAXINFO{};
  mmi->ptMaxSize = {sx, sy};
  // The frame hangs off every screen edge: with a frame of 4 on 640 by 480, the position is -4, -4
  // and the size 648 by 488.
  mmi->ptMaxPosition = {clamp16(-f), clamp16(-f)};
  mmi->ptMinTrackSize = {clamp16(st().metrics.min_track_x()), clamp16(st().metrics.min_track_y())};
  mmi->ptMaxTrackSize = {sx, sy};
  SendMessage(hwnd, WM_GETMINMAXINFO, 0, FarPtr(mmi));
}

void size_messages(HWND hwnd, bool moved, bool sized) {
  Window* w = wnd(hwnd);
  if (w && moved) {
    SendMessage(hwnd, WM_MOVE, 0,
                MAKELPARAM(static_cast<WORD>(w->client.left), static_cast<WORD>(w->client.top)));
  }
  // Looked up again because the WM_MOVE handler may destroy or resize the window; WM_SIZE then
  // reports the size as it is now.
  if ((w = wnd(hwnd)) && sized) {
    WPARAM type = (w->style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                  : (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                             : SIZE_RESTORED;
    SendMessage(
        hwnd, WM_SIZE, type,
        MAKELPARAM(static_cast<WORD>(w->client.width()), static_cast<WORD>(w->client.height())));
  }
}

}  // namespace user

using namespace user;

// Works out the new rectangle, gets the client area through WM_NCCALCSIZE, stores both, then
// restacks, shows or hides, invalidates, activates and finally reports. Each message sent may
// destroy the window, hence the repeated lookups: FALSE if it dies before the new placement is
// stored, TRUE after.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int width, int height, UINT flags) {
  Window* w = wnd(hwnd);
  if (!w) return FALSE;
  IRect r = w->rect;
  if (!(flags & SWP_NOMOVE)) r = offset(r, clamp16(x) - r.left, clamp16(y) - r.top);
  if (!(flags & SWP_NOSIZE)) {
    int cx = std::max<int>(clamp16(width), 0), cy = std::max<int>(clamp16(height), 0);
    if (wants_minmax(w->style)) {
      // The answer bounds the size; a minimised window keeps its icon size.
      MINMAXINFO mmi;
      minmax_info(hwnd, &mmi);
      if (!(w = wnd(hwnd))) return FALSE;
      // The maximum is applied before the minimum, so the minimum wins a conflict: width 50 with
      // maximum 30 and minimum 40 ends as 40.
      cx = std::min<int>(cx, mmi.ptMaxTrackSize.x);
      cy = std::min<int>(cy, mmi.ptMaxTrackSize.y);
      if (!(w->style & WS_MINIMIZE)) {
        cx = std::max<int>(cx, mmi.ptMinTrackSize.x);
        cy = std::max<int>(cy, mmi.ptMinTrackSize.y);
      }
    }
    r.right = r.left + cx;
    r.bottom = r.top + cy;
  }
  // Taken before anything is stored, since the area to repaint and the final messages are judged
  // against the old placement.
  const IRect old_rect = w->rect, old_client = w->client, old_screen = window_screen(w);
  const bool was_visible = visible_chain(w);
  const bool show = (flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE);
  const bool hide = (flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE);
  const bool moved = r.left != old_rect.left || r.top != old_rect.top;
  const bool sized = r.width() != old_rect.width() || r.height() != old_rect.height();

  // Without a resize or frame change the client area simply travels with the window.
  IRect client = offset(old_client, r.left - old_rect.left, r.top - old_rect.top);
  if (sized || (flags & SWP_FRAMECHANGED)) {
    RECT rc = to_rect(r);
    SendMessage(hwnd, WM_NCCALCSIZE, FALSE, FarPtr(&rc));
    if (!(w = wnd(hwnd))) return FALSE;
    client = to_irect(rc);
  }
  w->rect = r;
  w->client = client;

  bool restacked = false;
  if (!(flags & SWP_NOZORDER)) {
    auto& list = siblings_of(w);
    std::vector<HWND> before = list;
    // Only a top-level window sent to the top takes its owned windows along; any other restacking
    // moves this window alone.
    if (!w->parent && after == HWND_TOP) {
      raise_top_level(hwnd);
      w = wnd(hwnd);
    } else {
      z_unlink(w);
      z_link(w, after);
    }
    restacked = before != siblings_of(w);
  }
  if (show) w->style |= WS_VISIBLE;
  if (hide) w->style &= ~WS_VISIBLE;
  geometry_changed();

  if (!(flags & SWP_NOREDRAW) &&
      (moved || sized || show || hide || restacked || (flags & SWP_FRAMECHANGED))) {
    // A moved or resized window is drawn anew, and what it uncovered too.
    if (was_visible && (moved || sized || hide)) invalidate_screen_area(old_screen, hwnd);
    if (visible_chain(w)) invalidate_window_tree(w);
  }

  if (hide && st().active == hwnd) activate_other(hwnd);
  if ((w = wnd(hwnd)) && !(flags & SWP_NOACTIVATE) && !w->parent && !hide && visible_chain(w))
    activate(hwnd, WA_ACTIVE);
  frames_flush();
  caret_refresh();  // at its owner's place as it is now
  if (!(w = wnd(hwnd))) return TRUE;
  // Compares client areas, not the window rectangle, so a frame change that alters only the client
  // size still sends WM_SIZE.
  bool client_moved = w->client.left != old_client.left || w->client.top != old_client.top;
  bool client_sized =
      w->client.width() != old_client.width() || w->client.height() != old_client.height();
  size_messages(hwnd, client_moved, client_sized);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, 0, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) {
  // SWP_NOACTIVATE is left out, so a visible top-level window is activated as well.
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL ShowWindow(HWND hwnd, int command) {
  Window* w = wnd(hwnd);
  if (!w) return FALSE;
  const bool was = (w->style & WS_VISIBLE) != 0;
  const bool child = w->parent != 0;
  // Sends WM_SHOWWINDOW only if visibility changes. False means the window died in the handler,
  // and w must not be used any more.
  auto announce = [&](bool showing) {
    if (was != showing) SendMessage(hwnd, WM_SHOWWINDOW, showing, 0);
    return wnd(hwnd) != nullptr;
  };
  switch (command) {
    case SW_HIDE: {
      if (!was) return FALSE;
      if (!announce(false)) return TRUE;
      SetWindowPos(hwnd, 0, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      // Focus inside the hidden child's subtree moves to the parent.
      if ((w = wnd(hwnd)) && child && in_subtree(hwnd, st().focus)) SetFocus(w->parent);
      return TRUE;
    }
    case SW_SHOW:
    case SW_SHOWNA:
      if (was) return TRUE;
      if (!announce(true)) return FALSE;
      SetWindowPos(hwnd, 0, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER |
                       (command == SW_SHOWNA ? SWP_NOACTIVATE : 0));
      return FALSE;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE: {
      if (!announce(true)) return was;
      // Read before place(), whose messages and activation may change the active window.
      bool was_active = st().active == hwnd;
      IRect r = min_max(hwnd, SW_MINIMIZE);
      place(hwnd, r, SWP_SHOWWINDOW | (command == SW_SHOWMINIMIZED ? 0 : SWP_NOACTIVATE));
      // An iconic active window keeps no focus; minimising hands activation on.
      if (command == SW_MINIMIZE && was_active && wnd(hwnd)) activate_other(hwnd);
      return was;
    }
    case SW_SHOWMAXIMIZED: {
      if (!announce(true)) return was;
      place(hwnd, min_max(hwnd, SW_MAXIMIZE), SWP_SHOWWINDOW);
      return was;
    }
    default: {  // SW_SHOWNORMAL, SW_RESTORE, SW_SHOWNOACTIVATE
      if (!announce(true)) return was;
      UINT activate_flag = command == SW_SHOWNOACTIVATE ? SWP_NOACTIVATE : 0;
      if (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) {
        place(hwnd, min_max(hwnd, SW_RESTORE), SWP_SHOWWINDOW | activate_flag);
      } else {
        SetWindowPos(hwnd, 0, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | activate_flag);
      }
      return was;
    }
  }
}

}  // namespace win
