// The Windows 3.1 look of menus and captions: the bar in a window's frame,
// the popups' items, and the caption's text. Texts and bitmaps go through
// the drawing side's seam; without it items are laid out in the system
// font's average measures and no text is drawn.
#include <algorithm>

#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

constexpr int kCheckArea = 16;     // a popup's left margin, where check marks go
constexpr int kArrowArea = 16;     // its right margin, where a cascade's arrow goes
constexpr int kSeparatorRows = 8;  // a separator's height in a popup, its line in the middle

HBRUSH sys_brush(int color) { return static_cast<HBRUSH>(color + 1); }

void fill(HDC dc, const IRect& r, int color) {
  RECT rc = to_rect(r);
  FillRect(dc, &rc, sys_brush(color));
}

// The text as shown: '&' marks the next character, which is underlined,
// and "&&" stands for '&'.
struct Label {
  std::string shown;
  int mark = -1;
};

Label label_of(std::string_view text) {
  Label l;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&' && l.mark < 0) l.mark = static_cast<int>(l.shown.size());
    }
    l.shown += text[i];
  }
  return l;
}

// An item's text and, after a tab, its shortcut (shown at the popup's right).
std::pair<std::string_view, std::string_view> split_tab(std::string_view text) {
  size_t tab = text.find('\t');
  if (tab == std::string_view::npos) return {text, {}};
  return {text.substr(0, tab), text.substr(tab + 1)};
}

void draw_label(HDC dc, int x, int y, const Label& l, COLORREF color) {
  FrameTextFn text = st().frame_text;
  if (!text || l.shown.empty()) return;
  text(dc, x, y, l.shown.data(), static_cast<int>(l.shown.size()), color, nullptr);
  if (l.mark < 0) return;
  FrameTextSize before = menu_text_size(std::string_view(l.shown).substr(0, l.mark));
  FrameTextSize mark = menu_text_size(std::string_view(l.shown).substr(l.mark, 1));
  int line = y + mark.ascent + 1;
  RECT r{static_cast<int16_t>(x + before.width), static_cast<int16_t>(line),
         static_cast<int16_t>(x + before.width + mark.width), static_cast<int16_t>(line + 1)};
  // The underline in the text's colour: a solid brush is not at hand below
  // the drawing side, so the pixels go straight to the screen.
  if (Dc* d = dc_get(dc)) surface_fill(d->clip, offset(to_irect(r), d->org_x, d->org_y), color);
}

bool bitmap_size(uint32_t bitmap, int* width, int* height) {
  *width = *height = 0;
  return bitmap && st().frame_bitmap && st().frame_bitmap(0, 0, 0, bitmap, 0, 0, width, height);
}

// A bitmap item's bitmap at `x`, centred in the rows of `r`.
void draw_bitmap(HDC dc, int x, const IRect& r, uint32_t bitmap, COLORREF color, COLORREF back) {
  int bw, bh;
  if (bitmap_size(bitmap, &bw, &bh))
    st().frame_bitmap(dc, x, r.top + std::max(0, (r.height() - bh) / 2), bitmap, color, back,
                      nullptr, nullptr);
}

int bar_margin() { return (menu_text_size("").max_char_width + 1) / 2 + 1; }

// Where item texts start in a bar of `rows`, as the caption's text too.
int text_top(int top, int rows, int text_height) {
  return top + std::max(0, (rows - text_height + 1) / 2);
}

// A check mark of 7 x 7 pixels, its top-left corner at (x, y).
void draw_check(HDC dc, int x, int y, COLORREF color) {
  static constexpr uint8_t kRows[7] = {0x01, 0x03, 0x47, 0x6E, 0x7C, 0x38, 0x10};
  Dc* d = dc_get(dc);
  if (!d) return;
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 7; ++col)
      if (kRows[row] >> (6 - col) & 1)
        surface_fill(d->clip,
                     IRect{d->org_x + x + col, d->org_y + y + row, d->org_x + x + col + 1,
                           d->org_y + y + row + 1},
                     color);
}

// A cascade's arrow, pointing right, 4 pixels wide, its tip at (x, y).
void draw_arrow(HDC dc, int x, int y, COLORREF color) {
  Dc* d = dc_get(dc);
  if (!d) return;
  for (int i = 0; i < 4; ++i)
    surface_fill(d->clip,
                 IRect{d->org_x + x - 3 + i, d->org_y + y - 3 + i, d->org_x + x - 2 + i,
                       d->org_y + y + 4 - i},
                 color);
}

}  // namespace

FrameTextSize menu_text_size(std::string_view text) {
  FrameTextSize z;
  if (st().frame_text &&
      st().frame_text(0, 0, 0, text.data(), static_cast<int>(text.size()), 0, &z))
    return z;
  // The system font's average measures.
  return {
      .width = 7 * static_cast<int>(text.size()), .height = 16, .ascent = 13, .max_char_width = 14};
}

IRect menu_bar_rect(const Window* w) {
  IRect in = nc_insets(w->style, w->ex_style, true);
  int top = in.top - st().metrics.cy_menu - st().metrics.border;
  return {in.left, top, w->rect.width() - in.right, top + st().metrics.cy_menu};
}

void menu_bar_layout(Window* w) {
  Menu* m = menu_get(w->menu);
  if (!m) return;
  IRect bar = menu_bar_rect(w);
  int margin = bar_margin(), x = bar.left;
  for (MenuItem& it : m->items) {
    int width = 0, height = 0;
    if (it.flags & MF_SEPARATOR) {
      width = 0;
    } else if (it.flags & MF_BITMAP) {
      bitmap_size(it.bitmap, &width, &height);
    } else {
      width = menu_text_size(label_of(split_tab(it.text).first).shown).width + 2 * margin;
    }
    it.rect = {x, bar.top, x + width, bar.bottom};
    x += width;
  }
}

void menu_bar_draw(Window* w, const Region& clip, const IRect& bar) {
  surface_fill(clip, bar, GetSysColor(COLOR_MENU));
  Menu* m = menu_get(w->menu);
  if (!m) return;
  menu_bar_layout(w);
  IRect ws = window_screen(w);
  Region area = clip;
  area.intersect(bar);
  if (area.empty()) return;
  HDC dc = dc_open(w->hwnd, 0, 0, area);
  OnUnwind close([dc] { ReleaseDC(0, dc); });
  int margin = bar_margin();
  const auto& lit = st().menu_lit;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    IRect r = offset(it.rect, ws.left, ws.top);
    if (r.left >= bar.right) break;  // the bar does not wrap: what does not fit is not shown
    if (r.empty()) continue;
    bool hilite =
        (it.flags & MF_HILITE) || (lit.bar == m->handle && lit.item == static_cast<int>(i));
    if (hilite) fill(dc, r, COLOR_HIGHLIGHT);
    // Disabled but not grey looks enabled, as on Windows.
    int ink = (it.flags & MF_GRAYED) ? COLOR_GRAYTEXT
              : hilite               ? COLOR_HIGHLIGHTTEXT
                                     : COLOR_MENUTEXT;
    if (it.flags & MF_BITMAP) {
      draw_bitmap(dc, r.left, r, it.bitmap,
                  GetSysColor(hilite ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT),
                  GetSysColor(hilite ? COLOR_HIGHLIGHT : COLOR_MENU));
      continue;
    }
    Label l = label_of(split_tab(it.text).first);
    draw_label(dc, r.left + margin, text_top(r.top, r.height(), menu_text_size(l.shown).height), l,
               GetSysColor(ink));
  }
  ReleaseDC(0, dc);
}

void caption_text_draw(Window* w, const Region& clip, const IRect& area, bool active) {
  if (w->text.empty() || !st().frame_text || area.empty()) return;
  FrameTextSize z = menu_text_size(w->text);
  // Centred; a text too long for the bar starts at its left and is cut.
  int x = area.left + std::max(0, (area.width() - z.width) / 2);
  Region rc = clip;
  rc.intersect(area);
  if (rc.empty()) return;
  HDC dc = dc_open(w->hwnd, 0, 0, rc);
  OnUnwind close([dc] { ReleaseDC(0, dc); });
  st().frame_text(dc, x, text_top(area.top, area.height(), z.height), w->text.data(),
                  static_cast<int>(w->text.size()),
                  GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT), nullptr);
  ReleaseDC(0, dc);
}

POINT popup_layout(Menu* m) {
  FrameTextSize font = menu_text_size("");
  int rows = font.height + 2;
  int left_width = 0, right_width = 0, y = 0;
  for (MenuItem& it : m->items) {
    int height = rows;
    if (it.flags & MF_SEPARATOR) {
      height = kSeparatorRows;
    } else if (it.flags & MF_BITMAP) {
      int bw, bh;
      bitmap_size(it.bitmap, &bw, &bh);
      left_width = std::max(left_width, bw);
      height = std::max(rows, bh);
    } else {
      auto [text, key] = split_tab(it.text);
      left_width = std::max(left_width, menu_text_size(label_of(text).shown).width);
      if (!key.empty()) right_width = std::max(right_width, menu_text_size(key).width);
    }
    it.rect = {0, y, 0, y + height};
    y += height;
  }
  int width =
      kCheckArea + left_width + (right_width ? font.max_char_width + right_width : 0) + kArrowArea;
  for (MenuItem& it : m->items) it.rect.right = width;
  return {static_cast<int16_t>(width), static_cast<int16_t>(y)};
}

void popup_paint(HDC dc, Menu* m, int hot) {
  if (!m) return;
  int width = m->items.empty() ? 0 : m->items.front().rect.right;
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    const IRect& r = it.rect;
    bool lit = static_cast<int>(i) == hot && !(it.flags & MF_SEPARATOR);
    fill(dc, r, lit ? COLOR_HIGHLIGHT : COLOR_MENU);
    if (it.flags & MF_SEPARATOR) {
      int line = r.top + kSeparatorRows / 2 - 1;
      fill(dc, IRect{r.left, line, r.right, line + 1}, COLOR_MENUTEXT);
      continue;
    }
    int ink = (it.flags & MF_GRAYED) ? COLOR_GRAYTEXT : lit ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
    COLORREF color = GetSysColor(ink);
    if (it.flags & MF_CHECKED) draw_check(dc, 4, r.top + (r.height() - 7) / 2, color);
    if (it.flags & MF_POPUP) draw_arrow(dc, width - 6, r.top + r.height() / 2, color);
    if (it.flags & MF_BITMAP) {
      draw_bitmap(dc, kCheckArea, r, it.bitmap, color,
                  GetSysColor(lit ? COLOR_HIGHLIGHT : COLOR_MENU));
      continue;
    }
    auto [text, key] = split_tab(it.text);
    Label l = label_of(text);
    int top = text_top(r.top, r.height(), menu_text_size(l.shown).height);
    draw_label(dc, kCheckArea, top, l, color);
    if (!key.empty()) {
      Label k{.shown = std::string(key), .mark = -1};
      draw_label(dc, width - kArrowArea - menu_text_size(k.shown).width, top, k, color);
    }
  }
}

}  // namespace user

using namespace user;

void user_set_frame_text_fn(FrameTextFn fn) { st().frame_text = fn; }
void user_set_frame_bitmap_fn(FrameBitmapFn fn) { st().frame_bitmap = fn; }

}  // namespace win
