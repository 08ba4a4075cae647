// The non-client frame model: frame widths by style, the client rectangle
// inside them, the hit codes of every part, and the Windows 3.1 look drawn
// into the screen.
#include <algorithm>

#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

// Sorts window styles into four frame kinds, from which measuring, hit testing and painting all
// take their widths. nc_insets adds up the margins; calc_client takes them off a window rectangle
// and AdjustWindowRectEx puts them back on. frame_hit_test and frame_draw each walk the same
// layout in window coordinates, from the outer edge through the caption boxes to the menu, so a
// change to one walk needs the same change in the other. Sizes are read from the shared st()
// metrics on each call and kept nowhere else.
enum class FrameKind { none, thin, dialog, thick };

// The order of the tests decides between styles that overlap. WS_CAPTION is WS_BORDER and
// WS_DLGFRAME together, so a captioned sizing window is thick, while WS_THICKFRAME with
// WS_DLGFRAME alone falls through to dialog.
FrameKind frame_kind(DWORD style, DWORD ex_style) {
  if ((style & WS_THICKFRAME) && (style & (WS_DLGFRAME | WS_BORDER)) != WS_DLGFRAME)
    return FrameKind::thick;
  if ((ex_style & WS_EX_DLGMODALFRAME) || ((style & WS_DLGFRAME) && !(style & WS_BORDER)))
    return FrameKind::dialog;
  // A window that is neither child nor popup is overlapped and gets a thin frame even without
  // WS_BORDER.
  if ((style & WS_BORDER) || !(style & (WS_CHILD | WS_POPUP))) return FrameKind::thin;
  return FrameKind::none;
}

// Both bits must be set; a plain nonzero test would take WS_BORDER alone for a caption.
bool has_caption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

int caption_rows() { return st().metrics.cy_caption - st().metrics.border; }  // bar, line below

}  // namespace

int frame_width(DWORD style, DWORD ex_style) {
  switch (frame_kind(style, ex_style)) {
    case FrameKind::thick:
      return st().metrics.frame;
    case FrameKind::dialog:
      return st().metrics.dlg_frame;
    case FrameKind::thin:
      return st().metrics.border;
    default:
      return 0;
  }
}

// The result is four margins held in an IRect, not a rectangle. Only the top differs from the
// frame width, since the caption and the menu with its line are stacked there.
IRect nc_insets(DWORD style, DWORD ex_style, bool menu) {
  int f = frame_width(style, ex_style);
  int top = f + (has_caption(style) ? caption_rows() : 0) +
            (menu ? st().metrics.cy_menu + st().metrics.border : 0);
  return {f, top, f, f};
}

IRect calc_client(const Window* w, const IRect& r) {
  if (w->style & WS_MINIMIZE) return r;
  IRect in = nc_insets(w->style, w->ex_style, w->has_menu);
  IRect c{r.left + in.left, r.top + in.top, r.right - in.right, r.bottom - in.bottom};
  // A window smaller than its own margins gets an empty client at the top left, never one with
  // negative width or height.
  c.right = std::max(c.right, c.left);
  c.bottom = std::max(c.bottom, c.top);
  return c;
}

// Takes screen coordinates and tests from the outside in, so each later test may assume the
// earlier parts are ruled out.
LRESULT frame_hit_test(const Window* w, int sx, int sy) {
  IRect wr = window_screen(w);
  if (!wr.contains(sx, sy)) return HTNOWHERE;
  if (w->style & WS_MINIMIZE) return HTCAPTION;
  int x = sx - wr.left, y = sy - wr.top, width = wr.width(), height = wr.height();
  FrameKind kind = frame_kind(w->style, w->ex_style);
  int f = frame_width(w->style, w->ex_style);
  bool in_frame = x < f || x >= width - f || y < f || y >= height - f;
  if (in_frame && kind == FrameKind::thick) {
    // The corners take a box's width along each edge.
    const int grip = st().metrics.grip();
    bool left = x < grip, right = x >= width - grip;
    bool top = y < grip, bottom = y >= height - grip;
    // Corners reach along both edges. With a frame of 4 and a grip of 20, the points (10, 2) and
    // (2, 10) both give HTTOPLEFT, while (30, 2) gives HTTOP.
    if (y < f) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (y >= height - f) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (x < f) return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
    return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
  }
  if (in_frame) return HTBORDER;
  int caption_end = f;
  if (has_caption(w->style)) {
    caption_end += caption_rows();
    if (y < caption_end) {
      // The <= takes in the dividing line that frame_draw puts just right of the box.
      if ((w->style & WS_SYSMENU) && x <= f + st().metrics.box_size) return HTSYSMENU;
      int right = width - f;
      if (w->style & WS_MAXIMIZEBOX) {
        // Each box takes one column more than its size, for the line on its left. With a width of
        // 200, a frame of 4 and boxes of 18, maximize starts at 177 and minimize at 158; without a
        // maximize box, minimize moves to 177.
        right -= st().metrics.box_size + 1;
        if (x >= right) return HTMAXBUTTON;
      }
      if (w->style & WS_MINIMIZEBOX) {
        right -= st().metrics.box_size + 1;
        if (x >= right) return HTMINBUTTON;
      }
      return HTCAPTION;
    }
  }
  if (client_screen(w).contains(sx, sy)) return HTCLIENT;
  // Only a lower limit is needed, as the frame and caption rows have already returned.
  if (w->has_menu && y < caption_end + st().metrics.cy_menu + st().metrics.border) return HTMENU;
  return HTNOWHERE;
}

namespace {

// Callers give window coordinates; ox and oy shift them to the screen, where clip already lies. An
// int argument to fill is a system colour index, a COLORREF is the colour itself.
struct Painter {
  Region clip;
  int ox, oy;
  void fill(const IRect& r, COLORREF c) const { surface_fill(clip, offset(r, ox, oy), c); }
  void fill(const IRect& r, int sys) const { fill(r, GetSysColor(sys)); }
  // Draws a one pixel outline inside r. Right and bottom are exclusive, hence the - 1.
  void frame(const IRect& r, int sys) const {
    fill(IRect{r.left, r.top, r.right, r.top + 1}, sys);
    fill(IRect{r.left, r.bottom - 1, r.right, r.bottom}, sys);
    fill(IRect{r.left, r.top, r.left + 1, r.bottom}, sys);
    fill(IRect{r.right - 1, r.top, r.right, r.bottom}, sys);
  }
};

enum class Glyph { up, down, restore };

void draw_box(const Painter& p, const IRect& b, Glyph glyph) {
  p.fill(b, COLOR_BTNFACE);
  p.fill(IRect{b.left, b.top, b.right - 1, b.top + 1}, COLOR_BTNHIGHLIGHT);
  p.fill(IRect{b.left, b.top, b.left + 1, b.bottom - 1}, COLOR_BTNHIGHLIGHT);
  p.fill(IRect{b.left, b.bottom - 1, b.right, b.bottom}, COLOR_BTNSHADOW);
  // The second shadow row and column start one pixel in, so the highlight and shadow meet on a
  // slant at the corners.
  p.fill(IRect{b.left + 1, b.bottom - 2, b.right, b.bottom - 1}, COLOR_BTNSHADOW);
  p.fill(IRect{b.right - 1, b.top, b.right, b.bottom}, COLOR_BTNSHADOW);
  p.fill(IRect{b.right - 2, b.top + 1, b.right - 1, b.bottom}, COLOR_BTNSHADOW);
  // In the middle of the box as drawn: the caption's rows need not be its width.
  int cx = b.left + b.width() / 2 - 1, cy = b.top + b.height() / 2 - 1;
  // A row is 2 * half + 1 pixels wide, centred on cx: the up arrow's halves of 0 to 3 give widths
  // of 1, 3, 5 and 7.
  auto row = [&](int y, int half) {
    p.fill(IRect{cx - half, y, cx + half + 1, y + 1}, COLOR_BTNTEXT);
  };
  switch (glyph) {
    case Glyph::up:
      for (int i = 0; i < 4; ++i) row(cy - 2 + i, i);
      break;
    case Glyph::down:
      for (int i = 0; i < 4; ++i) row(cy - 1 + i, 3 - i);
      break;
    case Glyph::restore:
      for (int i = 0; i < 3; ++i) row(cy - 5 + i, i);
      for (int i = 0; i < 3; ++i) row(cy + 2 + i, 2 - i);
      break;
  }
}

}  // namespace

void frame_draw(Window* w) {
  if (!visible_chain(w) || !st().screen) return;
  IRect wr = window_screen(w);
  Painter p{visible_region(w, false), wr.left, wr.top};
  // With the client cut out of the clip, the fills below can't paint over the window's contents,
  // and the caption text and menu get the same clip.
  p.clip.subtract(client_screen(w));
  if (p.clip.empty()) return;
  int width = wr.width(), height = wr.height();
  bool active = w->nc_active;
  if (w->style & WS_MINIMIZE) {
    p.fill(IRect{0, 0, width, height}, COLOR_APPWORKSPACE);
    p.frame(IRect{0, 0, width, height}, COLOR_WINDOWFRAME);
    return;
  }
  FrameKind kind = frame_kind(w->style, w->ex_style);
  int f = frame_width(w->style, w->ex_style);
  if (kind != FrameKind::none) p.frame(IRect{0, 0, width, height}, COLOR_WINDOWFRAME);
  // A thin frame is all line, as wide as the border.
  for (int i = 1; kind == FrameKind::thin && i < f; ++i)
    p.frame(IRect{i, i, width - i, height - i}, COLOR_WINDOWFRAME);
  if (kind == FrameKind::thick) {
    int band = active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER;
    // The band lies between the outer line and an inner one at f - 1. With a frame of 4, row 0 is
    // line, rows 1 and 2 are band and row 3 is line.
    p.fill(IRect{1, 1, width - 1, f - 1}, band);
    p.fill(IRect{1, height - f + 1, width - 1, height - 1}, band);
    p.fill(IRect{1, f - 1, f - 1, height - f + 1}, band);
    p.fill(IRect{width - f + 1, f - 1, width - 1, height - f + 1}, band);
    p.frame(IRect{f - 1, f - 1, width - f + 1, height - f + 1}, COLOR_WINDOWFRAME);
    // The notches where the corner grips end.
    const int grip = st().metrics.grip();
    // Each notch is the first pixel past a corner as frame_hit_test measures it, so the marks show
    // where diagonal sizing ends.
    for (int x : {grip, width - grip - 1}) {
      p.fill(IRect{x, 0, x + 1, f}, COLOR_WINDOWFRAME);
      p.fill(IRect{x, height - f, x + 1, height}, COLOR_WINDOWFRAME);
    }
    for (int y : {grip, height - grip - 1}) {
      p.fill(IRect{0, y, f, y + 1}, COLOR_WINDOWFRAME);
      p.fill(IRect{width - f, y, width, y + 1}, COLOR_WINDOWFRAME);
    }
  } else if (kind == FrameKind::dialog) {
    int band = active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION;
    // The band runs right up to the caption in the caption's own colour, with no inner line
    // between them.
    p.fill(IRect{1, 1, width - 1, f}, band);
    p.fill(IRect{1, height - f, width - 1, height - 1}, band);
    p.fill(IRect{1, f, f, height - f}, band);
    p.fill(IRect{width - f, f, width - 1, height - f}, band);
  }
  if (has_caption(w->style)) {
    // The last caption row is the line, so the bar stops one short. With a frame of 4 and 19
    // caption rows, the bar fills rows 4 to 21 and the line is row 22.
    int bar_bottom = f + caption_rows() - 1;
    p.fill(IRect{f, f, width - f, bar_bottom},
           active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    p.fill(IRect{f, bar_bottom, width - f, bar_bottom + 1}, COLOR_WINDOWFRAME);
    if (w->style & WS_SYSMENU) {
      IRect box{f, f, f + st().metrics.box_size, bar_bottom};
      p.fill(box, COLOR_BTNFACE);
      // The bar's outline in the middle of the box as drawn, an odd pixel left
      // over going above and to the left; its shadow lies below and right.
      const int bar_left = box.left + (box.width() - 11) / 2;
      const int bar_top = box.top + (box.height() - 3) / 2;
      IRect bar{bar_left, bar_top, bar_left + 12, bar_top + 4};
      p.frame(bar, COLOR_WINDOWFRAME);
      p.fill(IRect{bar.left + 1, bar.top + 1, bar.right - 1, bar.bottom - 1}, COLOR_BTNHIGHLIGHT);
      p.fill(IRect{bar.left + 1, bar.bottom, bar.right + 1, bar.bottom + 1}, COLOR_BTNSHADOW);
      p.fill(IRect{bar.right, bar.top + 1, bar.right + 1, bar.bottom}, COLOR_BTNSHADOW);
      p.fill(IRect{box.right, f, box.right + 1, bar_bottom}, COLOR_WINDOWFRAME);
    }
    // The same walk from the right as in frame_hit_test; what remains of right afterwards bounds
    // the title text.
    int right = width - f;
    if (w->style & WS_MAXIMIZEBOX) {
      draw_box(p, IRect{right - st().metrics.box_size, f, right, bar_bottom},
               (w->style & WS_MAXIMIZE) ? Glyph::restore : Glyph::up);
      p.fill(IRect{right - st().metrics.box_size - 1, f, right - st().metrics.box_size, bar_bottom},
             COLOR_WINDOWFRAME);
      right -= st().metrics.box_size + 1;
    }
    if (w->style & WS_MINIMIZEBOX) {
      draw_box(p, IRect{right - st().metrics.box_size, f, right, bar_bottom}, Glyph::down);
      p.fill(IRect{right - st().metrics.box_size - 1, f, right - st().metrics.box_size, bar_bottom},
             COLOR_WINDOWFRAME);
      right -= st().metrics.box_size + 1;
    }
    int text_left = (w->style & WS_SYSMENU) ? f + st().metrics.box_size + 1 : f;
    caption_text_draw(w, p.clip, offset(IRect{text_left, f, right, bar_bottom}, p.ox, p.oy),
                      active);
  }
  if (w->has_menu) {
    IRect bar = menu_bar_rect(w);
    menu_bar_draw(w, p.clip, offset(bar, p.ox, p.oy));
    // This line under the menu is the extra border that nc_insets adds to the menu height.
    p.fill(IRect{bar.left, bar.bottom, bar.right, bar.bottom + st().metrics.border},
           COLOR_WINDOWFRAME);
  }
  st().screen_dirty = true;
}

}  // namespace user

using namespace user;

// Grows a client rectangle to the window rectangle around it, in place. With a frame of 4, 19
// caption rows and no menu, (0, 0, 100, 50) becomes (-4, -23, 104, 54). A null pointer is ignored,
// and a minimized style leaves the rectangle as it is, just as calc_client does.
void AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style) {
  if (!rect || (style & WS_MINIMIZE)) return;
  IRect in = nc_insets(style, ex_style, menu != FALSE);
  IRect r = to_irect(*rect);
  *rect = to_rect({r.left - in.left, r.top - in.top, r.right + in.right, r.bottom + in.bottom});
}

// Passes no extended style, so a frame that comes only from WS_EX_DLGMODALFRAME is not counted.
void AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
  AdjustWindowRectEx(rect, style, menu, 0);
}

}  // namespace win
