// The window layer's texts and bitmaps in frames and menus: it sits below
// the drawing side, which hands it these through its seam.
#include "win/gdi/internal.h"

namespace win {
namespace gdi {

namespace {

bool frame_text(HDC hdc, int x, int y, const char* text, int count, COLORREF color,
                FrameTextSize* size) {
  HDC dc = hdc ? hdc : GetDC(0);
  if (!dc) return false;
  HGDIOBJ old_font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  bool ok = true;
  if (size) {
    TEXTMETRIC tm;
    SIZE extent;
    ok = GetTextMetrics(dc, &tm) && GetTextExtentPoint(dc, text, count, &extent);
    *size = {.width = extent.cx,
             .height = tm.tmHeight,
             .ascent = tm.tmAscent,
             .max_char_width = tm.tmMaxCharWidth};
  }
  if (hdc && ok && count > 0) {
    int old_mode = SetBkMode(dc, TRANSPARENT);
    COLORREF old_color = SetTextColor(dc, color);
    UINT old_align = SetTextAlign(dc, TA_LEFT | TA_TOP);
    ok = TextOut(dc, x, y, text, count);
    SetTextAlign(dc, old_align);
    SetTextColor(dc, old_color);
    SetBkMode(dc, old_mode);
  }
  SelectObject(dc, old_font);
  if (!hdc) ReleaseDC(0, dc);
  return ok;
}

bool frame_bitmap(HDC hdc, int x, int y, uint32_t bitmap, COLORREF color, COLORREF back, int* width,
                  int* height) {
  BITMAP bm;
  if (GetObject(bitmap, sizeof bm, &bm) != sizeof bm) return false;
  if (width) *width = bm.bmWidth;
  if (height) *height = bm.bmHeight;
  if (!hdc) return true;
  HDC mem = CreateCompatibleDC(hdc);
  if (!mem) return false;
  HGDIOBJ old = SelectObject(mem, bitmap);
  bool ok = old != 0;
  if (ok) {
    COLORREF old_text = SetTextColor(hdc, color), old_back = SetBkColor(hdc, back);
    ok = BitBlt(hdc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    SetTextColor(hdc, old_text);
    SetBkColor(hdc, old_back);
    SelectObject(mem, old);
  }
  DeleteDC(mem);
  return ok;
}

}  // namespace

void frame_hooks_install(bool on) {
  user_set_frame_text_fn(on ? frame_text : nullptr);
  user_set_frame_bitmap_fn(on ? frame_bitmap : nullptr);
}

}  // namespace gdi
}  // namespace win
