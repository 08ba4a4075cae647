// The window layer's texts and bitmaps in frames and menus, and its dialog
// fonts: it sits below the drawing side, which hands it these through its
// seams.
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

// A dialog template's font: bold, as Windows 3.1 showed dialog texts, at
// the point size on the screen's 96 dpi; its base units are the average
// width of the letters (rounded) and the character height.
bool dialog_font(int point_size, const char* face, DialogFont* out) {
  int height = -((point_size * 96 + 36) / 72);
  HFONT font = CreateFont(height, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                          DEFAULT_PITCH | FF_DONTCARE, face);
  if (!font) return false;
  HDC dc = GetDC(0);
  bool ok = dc != 0;
  if (ok) {
    HGDIOBJ old = SelectObject(dc, font);
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    TEXTMETRIC tm;
    SIZE extent;
    ok = GetTextMetrics(dc, &tm) && GetTextExtentPoint(dc, kLetters, 52, &extent);
    if (ok) *out = {.font = font, .base_x = (extent.cx / 26 + 1) / 2, .base_y = tm.tmHeight};
    SelectObject(dc, old);
    ReleaseDC(0, dc);
  }
  if (!ok) DeleteObject(font);
  return ok;
}

}  // namespace

void frame_hooks_install(bool on) {
  user_set_frame_text_fn(on ? frame_text : nullptr);
  user_set_frame_bitmap_fn(on ? frame_bitmap : nullptr);
  user_set_dialog_font_fn(on ? dialog_font : nullptr);
}

}  // namespace gdi
}  // namespace win
