// Small drawing and message pieces that the list box and the combo box share.
#pragma once
#include <algorithm>
#include <cstdint>

#include "win/ctl/internal.h"

namespace win {
namespace ctl {

// The brush of a system colour, as a class background takes it.
inline HBRUSH sys_brush(int color) { return static_cast<HBRUSH>(color + 1); }
// A coordinate kept in the 16-bit range rather than wrapped.
inline int16_t s16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
inline RECT rect_of(int l, int t, int r, int b) { return RECT{s16(l), s16(t), s16(r), s16(b)}; }
// Fills l..r x t..b (nothing when empty) with a system colour.
inline void fill(HDC dc, int l, int t, int r, int b, int color) {
  if (r <= l || b <= t) return;
  RECT rc = rect_of(l, t, r, b);
  FillRect(dc, &rc, sys_brush(color));
}
// Selects the control's font (0 or one that cannot be selected: the system
// font); the font it replaced.
inline HGDIOBJ select_font(HDC dc, HFONT font) {
  HGDIOBJ old = font ? SelectObject(dc, font) : 0;
  return old ? old : SelectObject(dc, GetStockObject(SYSTEM_FONT));
}
// The height of the font's text on the window (at least 1; 16 when it
// cannot be measured).
inline int font_height(HWND window, HFONT font) {
  HDC dc = GetDC(window);
  if (!dc) return 16;
  HGDIOBJ old = select_font(dc, font);
  TEXTMETRIC tm;
  int h = GetTextMetrics(dc, &tm) ? tm.tmHeight : 16;
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return std::max(1, h);
}
// The point of a mouse message's lParam.
inline POINT point_of(LPARAM lp) {
  return POINT{static_cast<int16_t>(LOWORD(static_cast<DWORD>(lp))),
               static_cast<int16_t>(HIWORD(static_cast<DWORD>(lp)))};
}

}  // namespace ctl
}  // namespace win
