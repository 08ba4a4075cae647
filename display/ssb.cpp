// Scroll bars of scrolling texts: geometry, drawing from the picture
// strips, click tracking and the thumb's moves on the screen.
//
// Tracking polls the mouse and lets the window layer run without taking
// messages, so the release stays in the queue for the owner's loop.
#include "display/ssb.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>

#include "core/mem/mem.h"
#include "core/text/utl.h"
#include "display/gdi_owners.h"
#include "display/geom.h"
#include "display/screen.h"
#include "display/sym.h"
#include "win/kernel/time.h"
#include "win/user/user.h"

namespace {

// Arrow sizes, thumb heights and pictures of the styles.
constexpr int16_t kOldArrow = 9;
constexpr int16_t kArrow = 15;
constexpr int16_t kOldThumb = 7;
constexpr int16_t kNewLookThumb = 6;
constexpr int16_t kThumb = 16;
constexpr int16_t kOldPicture = 1;
constexpr int16_t kNewLookPicture = 6;
constexpr int16_t kPicture = 7;

// The picture strips: parts 14 pixels wide, the thumb's 12 from x 1.
constexpr int16_t kPartWidth = 14;
constexpr int16_t kThumbPartWidth = 12;
constexpr int16_t kOldBoxHeight = 19;
constexpr int16_t kOldThumbRow = 41;
constexpr int16_t kThumbRow = 62;
constexpr int16_t kOldPressedOffset = 20;
constexpr int16_t kPressedOffset = 31;

// The delay before a held press repeats.
constexpr uint32_t kRepeatDelay = 200;

struct State {
  int16_t old_style = 0;
};
State state;

bool is_old(const ScrollBar* bar) { return bar->style == SSB_OLD; }

int16_t arrow_size(const ScrollBar* bar) { return is_old(bar) ? kOldArrow : kArrow; }

int16_t thumb_height(const ScrollBar* bar) {
  if (is_old(bar)) return kOldThumb;
  return utl_new_look() ? kNewLookThumb : kThumb;
}

int16_t picture_of(const ScrollBar* bar) {
  if (is_old(bar)) return kOldPicture;
  return utl_new_look() ? kNewLookPicture : kPicture;
}

int16_t c16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

win::RECT bar_rect(const ScrollBar* bar) {
  return rect_saturated(bar->x, bar->y, bar->x + bar->width, bar->y + bar->height);
}

int32_t travel_of(const ScrollBar* bar) {
  if (is_old(bar)) return bar->height - 29;
  return bar->height - 2 * arrow_size(bar) - thumb_height(bar) - 1;
}

// The thumb's distance from the trough's top.
int32_t thumb_offset(const ScrollBar* bar) {
  const int32_t travel = travel_of(bar);
  if (bar->maximum <= 0 || travel <= 0) return 0;
  const int64_t position = std::clamp<int32_t>(bar->position, 0, bar->maximum);
  return static_cast<int32_t>(position * travel / bar->maximum);
}

// The largest multiple of the unit within the maximum.
int32_t unit_limit(const ScrollBar* bar, int32_t unit) { return bar->maximum / unit * unit; }

int32_t unit_of(const ScrollBar* bar) { return std::max<int32_t>(bar->unit, 1); }

void fill(win::HDC dc, const win::RECT& r, int color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  gdi_owners::GdiObject brush(win::CreateSolidBrush(win::GetSysColor(color)));
  if (brush) win::FillRect(dc, &r, brush.get());
}

void frame(win::HDC dc, const win::RECT& r, int color) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  gdi_owners::GdiObject brush(win::CreateSolidBrush(win::GetSysColor(color)));
  if (brush) win::FrameRect(dc, &r, brush.get());
}

// The pieces of the picture strip.
enum Piece : int16_t {
  PIECE_BOX = 0,
  PIECE_THUMB = 1,
  PIECE_DOWN = 2,
  PIECE_DOWN_PRESSED = 3,
  PIECE_UP = 4,
  PIECE_UP_PRESSED = 5,
};

void draw_piece(win::HDC dc, const ScrollBar* bar, Piece piece, const win::RECT& target) {
  const int16_t width = static_cast<int16_t>(target.right - target.left);
  const int16_t height = static_cast<int16_t>(target.bottom - target.top);
  if (width <= 0 || height <= 0) return;
  const bool old = is_old(bar);
  const int16_t a = arrow_size(bar);
  const int16_t pressed = old ? kOldPressedOffset : kPressedOffset;
  const int16_t down_row = static_cast<int16_t>(a + (old ? 1 : 0));
  int16_t src_x = 0, src_y = 0, src_width = kPartWidth, src_height = a;
  switch (piece) {
    case PIECE_BOX:
      src_height = kOldBoxHeight;
      break;
    case PIECE_THUMB:
      src_x = 1;
      src_width = kThumbPartWidth;
      src_y = old ? kOldThumbRow : kThumbRow;
      src_height = static_cast<int16_t>(thumb_height(bar) - 2);
      break;
    case PIECE_DOWN:
      src_y = down_row;
      break;
    case PIECE_DOWN_PRESSED:
      src_y = static_cast<int16_t>(down_row + pressed);
      break;
    case PIECE_UP:
      break;
    case PIECE_UP_PRESSED:
      src_y = pressed;
      break;
  }
  sym_stretch(dc, picture_of(bar), target.left, target.top, width, height, src_x, src_y, src_width,
              src_height, SYM_ROP_COPY);
}

// The arrows as the tracking state shows them: the pressed one while the
// arrows are tracked.
void draw_arrows(win::HDC dc, const ScrollBar* bar, const SsbGeometry& g) {
  if (is_old(bar)) {
    const int16_t line = static_cast<int16_t>(bar->y + bar->height - 21);
    frame(dc, rect_saturated(bar->x + 1, line, bar->x + bar->width - 1, line + 1),
          win::COLOR_WINDOWFRAME);
    draw_piece(dc, bar, PIECE_BOX, g.box);
  } else {
    draw_piece(dc, bar, PIECE_UP, g.up);
    draw_piece(dc, bar, PIECE_DOWN, g.down);
  }
  if (bar->tracking != SSB_ARROWS) return;
  if (bar->part == SSB_DOWN) draw_piece(dc, bar, PIECE_DOWN_PRESSED, g.down);
  if (bar->part == SSB_UP) draw_piece(dc, bar, PIECE_UP_PRESSED, g.up);
}

void draw_thumb(win::HDC dc, const ScrollBar* bar, const SsbGeometry& g) {
  frame(dc, g.thumb, win::COLOR_WINDOWFRAME);
  const win::RECT inner =
      rect_saturated(g.thumb.left + 1, g.thumb.top + 1, g.thumb.right - 1, g.thumb.bottom - 1);
  draw_piece(dc, bar, PIECE_THUMB, inner);
}

// Drawing stays inside the bar, whatever its parts' rectangles say.
class BarClip {
 public:
  BarClip(win::HDC dc, const ScrollBar* bar) : dc_(dc), saved_(win::SaveDC(dc)) {
    const win::RECT r = bar_rect(bar);
    win::IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
  }
  ~BarClip() {
    if (saved_) win::RestoreDC(dc_, saved_);
  }
  BarClip(const BarClip&) = delete;
  BarClip& operator=(const BarClip&) = delete;

 private:
  win::HDC dc_;
  int saved_;
};

// The owner's DC (kept), else one of the screen (released when it goes).
class BarDc {
 public:
  explicit BarDc(const ScrollBar* bar) {
    if (bar->dc_provider) dc_ = bar->dc_provider(bar->context);
    if (dc_) return;
    own_.emplace(bar->window ? bar->window : screen_window());
    dc_ = own_->get();
  }
  BarDc(const BarDc&) = delete;
  BarDc& operator=(const BarDc&) = delete;
  win::HDC get() const { return dc_; }

 private:
  win::HDC dc_ = 0;
  std::optional<gdi_owners::PresentationDc> own_;  // when the bar has no context of its own
};

// Draws the thumb and the arrows again in the rows [top, bottom) only.
void redraw_rows(win::HDC dc, const ScrollBar* bar, const SsbGeometry& g, int32_t top,
                 int32_t bottom) {
  if (bottom <= top) return;
  const int saved = win::SaveDC(dc);
  win::IntersectClipRect(dc, bar->x, c16(top), c16(bar->x + bar->width), c16(bottom));
  draw_thumb(dc, bar, g);
  draw_arrows(dc, bar, g);
  if (saved) win::RestoreDC(dc, saved);
}

// Moves the drawn thumb from where `old_offset` put it to where it is now.
void move_thumb(ScrollBar* bar, int32_t old_offset) {
  if (!bar->thumb_shown) return;
  SsbGeometry g{};
  ssb_geometry(bar, &g);
  const int32_t dy = g.thumb.top - (g.trough.top + old_offset);
  if (dy == 0) return;
  BarDc dc(bar);
  if (!dc.get()) return;
  BarClip clip(dc.get(), bar);
  const int32_t height = thumb_height(bar);
  const int32_t old_top = g.trough.top + old_offset;
  const int32_t top = std::min<int32_t>(old_top, g.thumb.top);
  const int32_t bottom =
      std::min<int32_t>(std::max<int32_t>(old_top, g.thumb.top) + height, bar->y + bar->height);
  const win::RECT strip = rect_saturated(g.trough.left, top, g.trough.right, bottom);
  win::RECT uncovered{};
  win::ScrollDC(dc.get(), 0, dy, &strip, &strip, 0, &uncovered);
  fill(dc.get(), uncovered, win::COLOR_SCROLLBAR);
  // Where the strip meets an arrow (the standard trough's first row is the
  // up arrow's last) the move carried the arrow's row along, or the thumb's
  // top onto it: that row and the thumb's top row are drawn again.
  bool shared = false;
  for (const win::RECT& arrow : {g.up, g.down}) {
    const int32_t from = std::max<int32_t>(top, arrow.top);
    const int32_t to = std::min<int32_t>(bottom, arrow.bottom);
    if (to <= from || arrow.right <= arrow.left) continue;
    redraw_rows(dc.get(), bar, g, from, to);
    shared = true;
  }
  if (shared) redraw_rows(dc.get(), bar, g, g.thumb.top, g.thumb.top + 1);
}

void report(ScrollBar* bar, int16_t flag) {
  if (bar->callback) bar->callback(bar, bar->position, flag, bar->context);
}

// Sets a changed position during a tracking.
void track_to(ScrollBar* bar, int32_t position) {
  position = std::clamp<int32_t>(position, 0, std::max<int32_t>(bar->maximum, 0));
  if (position != bar->position) ssb_set_position(bar, position, 1);
}

// --- Tracking ---------------------------------------------------------------------------

win::POINT mouse_point(const ScrollBar* bar) {
  win::POINT p{};
  win::GetCursorPos(&p);
  win::ScreenToClient(bar->window ? bar->window : screen_window(), &p);
  screen_window_to_pres(&p);
  return p;
}

// A release (or any other press) ends the tracking: the button is up, or a
// button message waits in the queue. A headless run whose script has ended
// with the button down ends it too, or the loop would never stop, and so does
// the player's loss of the activation, after which the release goes elsewhere.
bool still_down() {
  if (win::GetKeyState(win::VK_LBUTTON) >= 0 || win::user_modal_loop_over(0)) return false;
  win::MSG msg;
  constexpr win::UINT kPeek = win::PM_NOREMOVE | win::PM_NOYIELD;
  if (win::PeekMessage(&msg, 0, win::WM_LBUTTONDOWN, win::WM_MBUTTONDBLCLK, kPeek)) return false;
  if (win::PeekMessage(&msg, 0, win::WM_NCLBUTTONDOWN, win::WM_NCMBUTTONDBLCLK, kPeek))
    return false;
  return true;
}

// The first action at once, the next after the delay, then every pass.
bool repeat_due(ScrollBar* bar, uint32_t now) {
  if (bar->repeat_tick == 0) {
    bar->repeat_tick = std::max<uint32_t>(now + kRepeatDelay, 1);
    return true;
  }
  return static_cast<int32_t>(now - bar->repeat_tick) > 0;
}

// Each pass reads the clock, which also lets a virtual one run while
// messages wait untaken.
template <typename Pass>
void track(ScrollBar* bar, Pass pass) {
  do {
    pass(mouse_point(bar), win::GetTickCount());
    win::MSG msg;
    win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE);
  } while (still_down());
}

void track_page(ScrollBar* bar) {
  track(bar, [bar](win::POINT p, uint32_t now) {
    SsbGeometry g{};
    ssb_geometry(bar, &g);
    const int32_t page = static_cast<int32_t>(bar->page) * unit_of(bar);
    int32_t position = bar->position;
    if (bar->part == SSB_DOWN && p.y >= g.thumb.bottom) {
      if (!repeat_due(bar, now)) return;
      position += page;
    } else if (bar->part == SSB_UP && p.y < g.thumb.top) {
      if (!repeat_due(bar, now)) return;
      position -= page;
    } else {
      return;
    }
    track_to(bar, position);
  });
}

void track_thumb(ScrollBar* bar) {
  const int32_t travel = travel_of(bar);
  const int32_t base = bar->y + bar->grab_offset + (is_old(bar) ? 1 : arrow_size(bar));
  track(bar, [bar, travel, base](win::POINT p, uint32_t) {
    const int64_t offset = std::clamp<int32_t>(p.y - base, 0, travel);
    const int64_t position = (offset * bar->maximum + travel - 1) / travel;
    track_to(bar, static_cast<int32_t>(std::min<int64_t>(position, bar->maximum)));
  });
  // The thumb lets go on the nearest multiple of the unit.
  const int32_t unit = unit_of(bar);
  const int32_t nearest = (bar->position + unit / 2) / unit * unit;
  track_to(bar, std::min(nearest, unit_limit(bar, unit)));
}

// Redraws the arrows when the part under the mouse changed.
void set_part(ScrollBar* bar, int16_t part) {
  if (part == bar->part) return;
  bar->part = part;
  BarDc dc(bar);
  if (!dc.get()) return;
  BarClip clip(dc.get(), bar);
  SsbGeometry g{};
  ssb_geometry(bar, &g);
  draw_arrows(dc.get(), bar, g);
}

void track_standard_arrows(ScrollBar* bar) {
  // Half-way between the steps, never below the slow one.
  const int32_t step = std::max<int32_t>(bar->slow_step, (bar->fast_step - bar->slow_step) / 2);
  track(bar, [bar, step](win::POINT p, uint32_t now) {
    SsbGeometry g{};
    ssb_geometry(bar, &g);
    set_part(bar, win::PtInRect(&g.down, p) ? SSB_DOWN
                  : win::PtInRect(&g.up, p) ? SSB_UP
                                            : SSB_NONE);
    if (bar->part == SSB_NONE || !repeat_due(bar, now)) return;
    track_to(bar, bar->position + (bar->part == SSB_DOWN ? step : -step));
  });
}

void track_old_arrows(ScrollBar* bar) {
  const int32_t a = kOldArrow;
  int32_t last_step = 0;
  track(bar, [bar, a, &last_step](win::POINT p, uint32_t now) {
    SsbGeometry g{};
    ssb_geometry(bar, &g);
    const int32_t d = p.y - (g.box.top + g.box.bottom) / 2;
    set_part(bar, d < 0 ? SSB_UP : d > 0 ? SSB_DOWN : SSB_NONE);
    const int32_t distance = std::min<int32_t>(std::abs(d), a);
    bar->arrow_distance = static_cast<int16_t>(distance);
    // The speed grows with the distance from the centre.
    int32_t step = 0;
    if (distance >= 1 && distance <= 2) {
      step = bar->slow_step;
    } else if (distance > 2) {
      step = bar->slow_step + (distance - 2) * (bar->fast_step - bar->slow_step) / (a - 2);
    }
    last_step = step;
    if (step == 0 || !repeat_due(bar, now)) return;
    track_to(bar, bar->position + (bar->part == SSB_DOWN ? step : -step));
  });
  // The arrows let go on a multiple of the unit, in the last direction, in
  // steps of the last speed.
  const int32_t unit = unit_of(bar);
  int32_t target = bar->position / unit * unit;
  if (bar->part == SSB_DOWN && target < bar->position) target += unit;
  target = std::min(target, unit_limit(bar, unit));
  const int32_t step = std::max<int32_t>(last_step, 1);
  while (bar->position != target) {
    const int32_t p = bar->position;
    track_to(bar, p < target ? std::min(p + step, target) : std::max(p - step, target));
    if (bar->position == p) break;
  }
}

}  // namespace

void ssb_geometry(const ScrollBar* bar, SsbGeometry* out) {
  if (!out) return;
  *out = SsbGeometry{};
  if (!bar) return;
  const int32_t x = bar->x, y = bar->y, w = bar->width, h = bar->height;
  const int32_t a = arrow_size(bar);
  if (is_old(bar)) {
    out->trough = rect_saturated(x + 1, y + 1, x + w - 1, y + h - 19);
    out->box = rect_saturated(x + 1, y + h - 20, x + w - 1, y + h - 1);
    out->up = rect_saturated(x + 1, y + h - 20, x + w - 1, y + h - 20 + a);
    out->down = rect_saturated(x + 1, y + h - 1 - a, x + w - 1, y + h - 1);
  } else {
    out->trough = rect_saturated(x + 1, y + 15, x + w - 1, y + h - 15);
    out->up = rect_saturated(x + 1, y + 1, x + w - 1, y + 16);
    out->down = rect_saturated(x + 1, y + h - 16, x + w - 1, y + h - 1);
  }
  out->travel = c16(travel_of(bar));
  const int32_t top = out->trough.top + thumb_offset(bar);
  const int32_t bottom = std::min<int32_t>(top + thumb_height(bar), y + h);
  out->thumb = rect_saturated(out->trough.left, top, out->trough.right, std::max(top, bottom));
}

ScrollBar* ssb_create(win::HWND window, int16_t x, int16_t y, int16_t width, int16_t height,
                      SsbCallback callback, void* context, SsbDcProvider provider, int16_t style) {
  MemBlockRef block = mem_alloc(sizeof(ScrollBar), MEM_MOVABLE | MEM_ZEROINIT);
  if (!block) return nullptr;
  auto* bar = new (block) ScrollBar{};
  ssb_set_rect(bar, x, y, width, height);
  bar->window = window;
  bar->callback = callback;
  bar->context = context;
  bar->self = bar;
  bar->thumb_shown = 1;
  bar->dc_provider = provider;
  bar->style = style == SSB_OLD ? SSB_OLD : SSB_STANDARD;
  return bar;
}

void ssb_free(ScrollBar* bar) {
  if (bar) mem_free(reinterpret_cast<MemBlockRef>(bar));
}

void ssb_set_rect(ScrollBar* bar, int16_t x, int16_t y, int16_t width, int16_t height) {
  if (!bar) return;
  bar->x = x;
  bar->y = y;
  bar->width = width;
  bar->height = std::max(height, SSB_MIN_HEIGHT);
}

int32_t ssb_set_range(ScrollBar* bar, int16_t count, int16_t unit, int16_t page, int16_t slow_step,
                      int16_t fast_step) {
  if (!bar) return 0;
  const int32_t old = bar->position;
  bar->count_less_one = static_cast<int16_t>(std::max<int16_t>(count, 1) - 1);
  bar->unit = std::max<int16_t>(unit, 1);
  bar->page = page;
  bar->slow_step = std::max<int16_t>(slow_step, 1);
  bar->fast_step = std::max(fast_step, bar->slow_step);
  bar->maximum = static_cast<int32_t>(bar->unit) * bar->count_less_one;
  ssb_set_position(bar, bar->position, 0);
  return old;
}

int32_t ssb_set_units(ScrollBar* bar, int32_t units, int16_t redraw) {
  if (!bar) return 0;
  const int32_t old = ssb_get_units(bar);
  const int64_t position = static_cast<int64_t>(units) * bar->unit;
  ssb_set_position(bar, static_cast<int32_t>(std::clamp<int64_t>(position, 0, INT32_MAX)), redraw);
  return old;
}

int32_t ssb_get_units(const ScrollBar* bar) {
  return bar && bar->unit ? bar->position / bar->unit : 0;
}

int32_t ssb_set_position(ScrollBar* bar, int32_t position, int16_t redraw) {
  if (!bar) return 0;
  const int32_t old = bar->position;
  const int32_t old_offset = thumb_offset(bar);
  bar->position = std::clamp<int32_t>(position, 0, std::max<int32_t>(bar->maximum, 0));
  if (redraw) move_thumb(bar, old_offset);
  report(bar, redraw);
  return old;
}

void ssb_draw(ScrollBar* bar, win::HDC hdc) {
  if (!bar || !hdc) return;
  BarClip clip(hdc, bar);
  const win::RECT whole = bar_rect(bar);
  win::FillRect(hdc, &whole, static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH)));
  frame(hdc, whole, win::COLOR_WINDOWFRAME);
  SsbGeometry g{};
  ssb_geometry(bar, &g);
  if (bar->thumb_shown) {
    fill(hdc, g.trough, win::COLOR_SCROLLBAR);
    draw_thumb(hdc, bar, g);
  }
  draw_arrows(hdc, bar, g);
}

int16_t ssb_click(ScrollBar* bar, win::POINT point) {
  if (!bar) return 0;
  const win::RECT whole = bar_rect(bar);
  if (!win::PtInRect(&whole, point)) return 0;
  if (bar->tracking != SSB_IDLE) return 1;
  bar->repeat_tick = 0;
  bar->part = SSB_NONE;
  SsbGeometry g{};
  ssb_geometry(bar, &g);
  const bool on_arrows = is_old(bar) ? win::PtInRect(&g.box, point)
                                     : win::PtInRect(&g.up, point) || win::PtInRect(&g.down, point);
  if (on_arrows) {
    bar->tracking = SSB_ARROWS;
    if (is_old(bar)) {
      track_old_arrows(bar);
    } else {
      track_standard_arrows(bar);
    }
    // Drawn released.
    bar->part = SSB_NONE;
    BarDc dc(bar);
    if (dc.get()) {
      BarClip clip(dc.get(), bar);
      draw_arrows(dc.get(), bar, g);
    }
  } else if (!win::PtInRect(&g.trough, point)) {
    return 1;
  } else if (win::PtInRect(&g.thumb, point)) {
    // A bar too short for its thumb to move has nothing to track.
    if (g.travel <= 0) return 1;
    bar->tracking = SSB_THUMB;
    bar->grab_offset = static_cast<int16_t>(point.y - g.thumb.top);
    track_thumb(bar);
  } else {
    bar->tracking = SSB_PAGE;
    const int32_t offset = thumb_offset(bar);
    const int32_t top = is_old(bar) ? bar->y + offset : bar->y + arrow_size(bar) + offset;
    bar->part = point.y > top ? SSB_DOWN : SSB_UP;
    track_page(bar);
  }
  bar->tracking = SSB_IDLE;
  report(bar, 1);
  return 1;
}

void ssb_set_window(ScrollBar* bar, win::HWND window) {
  if (bar) bar->window = window;
}

void ssb_set_thumb_shown(ScrollBar* bar, int16_t shown) {
  if (bar) bar->thumb_shown = shown ? 1 : 0;
}

void ssb_set_old_style(int16_t on) { state.old_style = on ? 1 : 0; }

int16_t ssb_old_style() { return state.old_style; }

int16_t ssb_accepts() { return 1; }
