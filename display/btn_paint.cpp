// The standard controls of the button styles, painted pixel by pixel in the
// Macintosh, Windows and Windows 95 looks. Every painter works in box
// coordinates (the box's top-left is 0, 0); a segment includes its first
// point and leaves out its last, a filled rectangle leaves out its right
// column and bottom row.
#include <array>

#include "display/btn_draw.h"
#include "display/gdi_owners.h"
#include "win/gdi/gdi.h"
#include "win/user/user.h"

namespace {

using gdi_owners::GdiObject;

constexpr win::COLORREF kBlack = 0x000000, kWhite = 0xFFFFFF, kGrey = 0x7F7F7F;

// A segment (ax, ay)-(bx, by) or a filled rectangle (l, t)-(r, b).
struct Span {
  int ax, ay, bx, by;
};

struct StateOf {
  bool pressed, checked, disabled;
};
// States 4-7 are all checked: the mouse over a checked box (5) leaves its
// mark showing.
StateOf state_of(int16_t state) {
  return {.pressed = state == 2 || state == 6,
          .checked = state >= 4 && state <= 7,
          .disabled = state == 3 || state == 7};
}

// Draws in one context, saved on the way in and restored on the way out,
// with 1-pixel solid pens and the copy mode.
class Painter {
 public:
  Painter(win::HDC dc, int x, int y) : dc_(dc), x_(x), y_(y), saved_(win::SaveDC(dc)) {
    win::SetROP2(dc_, win::R2_COPYPEN);
  }
  ~Painter() { win::RestoreDC(dc_, saved_); }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Keeps the drawing inside (0, 0)-(w, h).
  void clip(int w, int h) { win::IntersectClipRect(dc_, x_, y_, x_ + w, y_ + h); }

  void line(win::COLORREF colour, int ax, int ay, int bx, int by) {
    GdiObject pen(win::CreatePen(win::PS_SOLID, 1, colour));
    if (!pen) return;
    win::HGDIOBJ old = win::SelectObject(dc_, pen.get());
    win::MoveToEx(dc_, x_ + ax, y_ + ay, nullptr);
    win::LineTo(dc_, x_ + bx, y_ + by);
    win::SelectObject(dc_, old);
  }
  template <size_t N>
  void lines(win::COLORREF colour, const std::array<Span, N>& spans) {
    for (const Span& s : spans) line(colour, s.ax, s.ay, s.bx, s.by);
  }
  void fill(win::COLORREF colour, int l, int t, int r, int b) {
    if (r <= l || b <= t) return;
    GdiObject brush(win::CreateSolidBrush(colour));
    if (!brush) return;
    const win::RECT rc{static_cast<int16_t>(x_ + l), static_cast<int16_t>(y_ + t),
                       static_cast<int16_t>(x_ + r), static_cast<int16_t>(y_ + b)};
    win::FillRect(dc_, &rc, static_cast<win::HBRUSH>(brush.get()));
  }
  template <size_t N>
  void fills(win::COLORREF colour, const std::array<Span, N>& spans) {
    for (const Span& s : spans) fill(colour, s.ax, s.ay, s.bx, s.by);
  }
  // The 1-pixel ring of the box (l, t)-(r, b): the top row and the left
  // column in `top_left`, the bottom row and the right column, with the
  // top-right and bottom-left corners, in `bottom_right`.
  void ring(int l, int t, int r, int b, win::COLORREF top_left, win::COLORREF bottom_right) {
    if (r - l < 1 || b - t < 1) return;
    line(top_left, l, t, r - 1, t);
    line(top_left, l, t, l, b - 1);
    line(bottom_right, l, b - 1, r, b - 1);
    line(bottom_right, r - 1, t, r - 1, b - 1);
  }
  // A rectangle's 1-pixel outline in one colour.
  void frame(int l, int t, int r, int b, win::COLORREF colour) { ring(l, t, r, b, colour, colour); }
  // A rounded rectangle through the drawing layer's own curve.
  void round_rect(int l, int t, int r, int b, int corner, win::COLORREF pen_colour, int width,
                  const win::COLORREF* fill) {
    GdiObject pen(
        win::CreatePen(width > 1 ? win::PS_INSIDEFRAME : win::PS_SOLID, width, pen_colour));
    GdiObject brush(fill ? win::CreateSolidBrush(*fill) : 0);
    if (!pen || (fill && !brush)) return;
    win::HGDIOBJ old_pen = win::SelectObject(dc_, pen.get());
    win::HGDIOBJ old_brush =
        win::SelectObject(dc_, fill ? brush.get() : win::GetStockObject(win::NULL_BRUSH));
    win::RoundRect(dc_, x_ + l, y_ + t, x_ + r, y_ + b, corner, corner);
    win::SelectObject(dc_, old_brush);
    win::SelectObject(dc_, old_pen);
  }

 private:
  win::HDC dc_;
  int x_, y_;
  int saved_;
};

int width_of(const win::RECT& r) { return r.right - r.left; }
int height_of(const win::RECT& r) { return r.bottom - r.top; }

// The first coordinate of a `size` span centred in the span from `start`
// of `extent`.
int centred(int start, int extent, int size) { return start + (extent - size) / 2; }

// --- Macintosh ----------------------------------------------------------------------

void paint_mac_button(win::HDC dc, const win::RECT& r, StateOf s, int16_t default_button) {
  Painter p(dc, r.left, r.top);
  const int w = width_of(r), h = height_of(r);
  p.clip(w, h);
  const win::COLORREF inside = s.pressed ? kBlack : kWhite;
  p.round_rect(4, 4, w - 4, h - 4, 9, kBlack, 1, &inside);
  if (default_button) p.round_rect(0, 0, w, h, 15, kBlack, 3, nullptr);
}

void paint_mac_check(win::HDC dc, const win::RECT& r, StateOf s) {
  Painter p(dc, centred(r.left, width_of(r), 12), centred(r.top, height_of(r), 12));
  const win::COLORREF ink = s.disabled ? kGrey : kBlack;
  p.frame(0, 0, 12, 12, ink);
  p.fill(kWhite, 1, 1, 11, 11);
  if (s.pressed) p.frame(1, 1, 11, 11, ink);
  if (s.checked) {
    // The diagonals from corner to corner: inside the single or the double
    // frame they cover the same pixels.
    p.line(ink, 0, 0, 12, 12);
    p.line(ink, 11, 0, -1, 12);
  }
}

// A disc in the square of size s at (at, at), built from filled rectangles,
// each one derived from the one before.
void mac_disc(Painter& p, int at, int size, win::COLORREF colour) {
  const int f = (size - 4) / 2;
  int l = 0, t = f, r = size, b = size - f;
  auto next = [&](int narrower, int taller) {
    l += narrower, r -= narrower, t -= taller, b += taller;
    p.fill(colour, at + l, at + t, at + r, at + b);
  };
  p.fill(colour, at + l, at + t, at + r, at + b);
  if (f > 2) next(1, 2);
  if (f == 4 || f == 2) next(1, 1);
  if (f > 2) next(2, 1);
  if (f < 3) next(1, 1);
}

void paint_mac_radio(win::HDC dc, const win::RECT& r, StateOf s) {
  Painter p(dc, centred(r.left, width_of(r), 12), centred(r.top, height_of(r), 12));
  const win::COLORREF ink = s.disabled ? kGrey : kBlack;
  mac_disc(p, 0, 12, ink);
  const int inset = s.pressed ? 2 : 1;
  mac_disc(p, inset, 12 - 2 * inset, kWhite);
  if (s.checked) mac_disc(p, 3, 6, ink);
}

// --- Windows ------------------------------------------------------------------------

void paint_win_button(win::HDC dc, const win::RECT& r, StateOf s, const ButtonColors& c,
                      int16_t default_button, int16_t interface_font) {
  Painter p(dc, r.left, r.top);
  const int w = width_of(r), h = height_of(r);
  p.clip(w, h);
  if (interface_font) {
    p.frame(0, 0, w, h, c.frame);
  } else {
    // The frame without its corner pixels.
    p.line(c.frame, 1, 0, w - 1, 0);
    p.line(c.frame, 1, h - 1, w - 1, h - 1);
    p.line(c.frame, 0, 1, 0, h - 1);
    p.line(c.frame, w - 1, 1, w - 1, h - 1);
  }
  int i = 1;
  if (default_button) {
    p.frame(i, i, w - i, h - i, c.frame);
    ++i;
  }
  p.fill(c.face, i, i, w - i, h - i);
  if (s.pressed) {
    p.line(c.shadow, i, i, w - i, i);
    p.line(c.shadow, i, i, i, h - i);
    return;
  }
  const int bevel = interface_font ? 1 : 2;
  for (int k = 0; k < bevel; ++k, ++i) p.ring(i, i, w - i, h - i, c.highlight, c.shadow);
}

void paint_win_check(win::HDC dc, const win::RECT& r, StateOf s, const ButtonColors& c) {
  Painter p(dc, centred(r.left, width_of(r), 13), centred(r.top, height_of(r), 13));
  p.fill(c.face, 0, 0, 13, 13);
  p.ring(0, 0, 13, 13, c.shadow, c.highlight);
  p.ring(1, 1, 12, 12, c.frame, c.face);
  if (!s.pressed && !s.disabled) p.fill(c.window, 2, 2, 11, 11);
  if (!s.checked) return;
  // Two diagonals of 2 x 2 squares over the 7 x 7 area at (3, 3).
  auto cross = [&](win::COLORREF colour, int d) {
    for (int k = 0; k < 6; ++k) {
      p.fill(colour, 3 + k + d, 3 + k + d, 5 + k + d, 5 + k + d);
      p.fill(colour, 3 + k + d, 8 - k + d, 5 + k + d, 10 - k + d);
    }
  };
  if (s.disabled) {
    cross(c.highlight, 1);
    cross(c.shadow, 0);
  } else {
    cross(c.window_text, 0);
  }
}

void paint_win_radio(win::HDC dc, const win::RECT& r, StateOf s, const ButtonColors& c) {
  static constexpr std::array<Span, 10> kShadow{{{0, 4, 0, 8},
                                                 {1, 2, 1, 10},
                                                 {2, 1, 2, 11},
                                                 {9, 1, 9, 11},
                                                 {10, 2, 10, 10},
                                                 {11, 4, 11, 9},
                                                 {4, 0, 8, 0},
                                                 {1, 2, 11, 2},
                                                 {2, 10, 10, 10},
                                                 {4, 11, 9, 11}}};
  static constexpr std::array<Span, 5> kFrame{
      {{2, 9, 3, 9}, {1, 3, 1, 9}, {2, 2, 3, 2}, {3, 1, 9, 1}, {9, 2, 10, 2}}};
  static constexpr std::array<Span, 4> kHighlight{
      {{4, 12, 9, 12}, {9, 11, 11, 11}, {11, 9, 11, 11}, {12, 4, 12, 9}}};
  static constexpr std::array<Span, 2> kFace{{{3, 2, 4, 2}, {2, 3, 3, 3}}};
  static constexpr std::array<Span, 3> kInterior{{{2, 4, 11, 9}, {3, 3, 10, 10}, {4, 2, 9, 11}}};
  static constexpr std::array<Span, 4> kDisabledMark{
      {{5, 10, 9, 10}, {8, 9, 10, 9}, {9, 8, 11, 8}, {10, 6, 10, 9}}};
  static constexpr std::array<Span, 2> kMarkEdge{{{3, 5, 10, 8}, {5, 3, 8, 10}}};

  Painter p(dc, centred(r.left, width_of(r), 13), centred(r.top, height_of(r), 13));
  const bool dim = s.pressed || s.disabled;
  p.lines(c.shadow, kShadow);
  p.lines(c.frame, kFrame);
  p.lines(c.highlight, kHighlight);
  if (!s.checked && dim) p.lines(c.face, kFace);
  p.fills(dim ? c.face : c.window, kInterior);
  if (!s.checked) return;
  if (s.disabled) p.lines(c.highlight, kDisabledMark);
  p.fills(c.shadow, kMarkEdge);
  p.fill(s.disabled ? c.shadow : c.window_text, 4, 4, 9, 9);
}

// --- Windows 95 ---------------------------------------------------------------------

void paint_w95_button(win::HDC dc, const win::RECT& r, StateOf s, const ButtonColors& c,
                      int16_t default_button) {
  Painter p(dc, r.left, r.top);
  const int w = width_of(r), h = height_of(r);
  p.clip(w, h);
  int i = 0;
  if (default_button) {
    p.frame(0, 0, w, h, c.frame);
    ++i;
  }
  if (s.pressed) {
    p.ring(i, i, w - i, h - i, c.frame, c.highlight);
    p.ring(i + 1, i + 1, w - i - 1, h - i - 1, c.shadow, c.face);
  } else {
    p.ring(i, i, w - i, h - i, c.highlight, c.frame);
    p.ring(i + 1, i + 1, w - i - 1, h - i - 1, c.face, c.shadow);
  }
  p.fill(c.face, i + 2, i + 2, w - i - 2, h - i - 2);
}

void paint_w95_check(win::HDC dc, const win::RECT& r, StateOf s, const ButtonColors& c) {
  Painter p(dc, centred(r.left, width_of(r), 13), centred(r.top, height_of(r), 13));
  p.ring(0, 0, 13, 13, c.shadow, c.highlight);
  p.ring(1, 1, 12, 12, c.frame, c.face);
  p.fill(s.pressed || s.disabled ? c.face : c.window, 2, 2, 11, 11);
  if (!s.checked) return;
  // The tick: seven columns three pixels high.
  static constexpr std::array<int, 7> kTop{3, 4, 5, 4, 3, 2, 1};
  for (int k = 0; k < 7; ++k) p.fill(c.text, 3 + k, 2 + kTop[k], 4 + k, 5 + kTop[k]);
}

void paint_w95_radio(win::HDC dc, const win::RECT& r, StateOf s, const ButtonColors& c) {
  static constexpr std::array<Span, 4> kShadow{
      {{0, 4, 0, 8}, {1, 2, 1, 10}, {4, 0, 8, 0}, {2, 1, 10, 1}}};
  static constexpr std::array<Span, 4> kHighlight{
      {{4, 11, 8, 11}, {2, 10, 10, 10}, {11, 4, 11, 8}, {10, 2, 10, 10}}};
  static constexpr std::array<Span, 4> kFrame{
      {{1, 4, 1, 8}, {2, 2, 2, 10}, {4, 1, 8, 1}, {2, 2, 10, 2}}};
  static constexpr std::array<Span, 4> kFace{
      {{4, 10, 8, 10}, {2, 9, 10, 9}, {10, 4, 10, 8}, {9, 3, 9, 10}}};
  static constexpr std::array<Span, 8> kInterior{{{2, 4, 2, 8},
                                                  {3, 3, 3, 9},
                                                  {4, 2, 4, 10},
                                                  {5, 2, 5, 10},
                                                  {6, 2, 6, 10},
                                                  {7, 2, 7, 10},
                                                  {8, 3, 8, 9},
                                                  {9, 4, 9, 8}}};
  static constexpr std::array<Span, 4> kDot{
      {{4, 5, 4, 7}, {5, 4, 5, 8}, {6, 4, 6, 8}, {7, 5, 7, 7}}};

  Painter p(dc, centred(r.left, width_of(r), 12), centred(r.top, height_of(r), 12));
  p.lines(c.shadow, kShadow);
  p.lines(c.highlight, kHighlight);
  p.lines(c.frame, kFrame);
  p.lines(c.face, kFace);
  p.lines(s.pressed || s.disabled ? c.face : c.window, kInterior);
  if (s.checked) p.lines(c.text, kDot);
}

}  // namespace

void btn_paint_standard(win::HDC hdc, int16_t kind, int16_t state, const win::RECT* box,
                        const ButtonColors* colors, int16_t default_button,
                        int16_t interface_font) {
  if (!hdc || !box || !colors) return;
  const StateOf s = state_of(state);
  const ButtonColors& c = *colors;
  // Push buttons fill their rectangle and paint nothing outside it; check
  // boxes and radio buttons keep their size, centred in it.
  const bool push = kind == 1 || kind == 2 || kind == 3 || kind == 6;
  if (push && (box->right <= box->left || box->bottom <= box->top)) return;
  switch (kind) {
    case 2:
      return paint_mac_button(hdc, *box, s, default_button);
    case 9:
      return paint_mac_check(hdc, *box, s);
    case 10:
      return paint_mac_radio(hdc, *box, s);
    case 1:
    case 6:
      return paint_win_button(hdc, *box, s, c, default_button, interface_font);
    case 7:
    case 11:
      return paint_win_check(hdc, *box, s, c);
    case 8:
    case 12:
      return paint_win_radio(hdc, *box, s, c);
    case 3:
      return paint_w95_button(hdc, *box, s, c, default_button);
    case 4:
      return paint_w95_check(hdc, *box, s, c);
    case 5:
      return paint_w95_radio(hdc, *box, s, c);
    default:
      return;
  }
}
