// The texts and icons of the window layer's "BUTTON" and "STATIC", drawn in
// the control's font over what the layer painted: a push button's label
// centred on its face with its "&" mnemonic underlined, grey when the
// button is disabled, and the focus rectangle round it; a static's text
// word-wrapped to the left, centre or right, or its icon.
#include <algorithm>

#include "win/ctl/internal.h"

namespace win {
namespace ctl {

namespace {

void paint_button_label(const ControlPaint& p) {
  RECT face = p.rect;
  if (p.text[0]) DrawText(p.dc, p.text, -1, &face, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (!p.focused) return;
  // The focus rectangle hugs the label, inside the face.
  RECT text{0, 0, 0, 0};
  DrawText(p.dc, p.text, -1, &text, DT_SINGLELINE | DT_CALCRECT);
  int w = text.right - text.left, h = text.bottom - text.top;
  int left = p.rect.left + (p.rect.right - p.rect.left - w) / 2;
  int top = p.rect.top + (p.rect.bottom - p.rect.top - h) / 2;
  RECT focus{static_cast<int16_t>(std::max<int>(p.rect.left, left - 2)),
             static_cast<int16_t>(std::max<int>(p.rect.top, top - 1)),
             static_cast<int16_t>(std::min<int>(p.rect.right, left + w + 2)),
             static_cast<int16_t>(std::min<int>(p.rect.bottom, top + h + 1))};
  if (focus.right > focus.left && focus.bottom > focus.top) DrawFocusRect(p.dc, &focus);
}

void paint_static_text(const ControlPaint& p) {
  DWORD kind = p.style & 0x0F;
  if (kind > SS_RIGHT || !p.text[0]) return;  // the kinds drawn here are text ones
  UINT format = DT_WORDBREAK |
                (kind == SS_CENTER  ? DT_CENTER
                 : kind == SS_RIGHT ? DT_RIGHT
                                    : 0) |
                ((p.style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
  RECT r = p.rect;
  DrawText(p.dc, p.text, -1, &r, format);
}

void paint(const ControlPaint& p) {
  if (p.look == ControlLook::static_icon) {
    if (p.icon) DrawIcon(p.dc, p.rect.left, p.rect.top, p.icon);
    return;
  }
  HGDIOBJ old_font = p.font ? SelectObject(p.dc, p.font) : 0;
  if (!old_font) old_font = SelectObject(p.dc, GetStockObject(SYSTEM_FONT));
  int old_mode = SetBkMode(p.dc, TRANSPARENT);
  bool button = p.look == ControlLook::push_button;
  int color = !p.enabled ? COLOR_GRAYTEXT : button ? COLOR_BTNTEXT : COLOR_WINDOWTEXT;
  COLORREF old_color = SetTextColor(p.dc, GetSysColor(color));
  if (button)
    paint_button_label(p);
  else
    paint_static_text(p);
  SetTextColor(p.dc, old_color);
  SetBkMode(p.dc, old_mode);
  SelectObject(p.dc, old_font);
}

}  // namespace

void install_control_painting() { user_set_control_paint_fn(paint); }

}  // namespace ctl
}  // namespace win
