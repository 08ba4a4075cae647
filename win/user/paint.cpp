// Painting: update regions and WM_PAINT, the minimal device contexts of
// windows (an origin and a clip region on the screen), visible regions, and
// the few pixel fills that erasing and the frames need.
#include <algorithm>
#include <cstring>

#include "win/host/backend.h"
#include "win/user/internal.h"

namespace win {
namespace user {

namespace {

// Without a screen this is an empty rectangle, so whatever is intersected with it comes out empty
// too.
IRect screen_rect() {
  const host::Screen* s = st().screen;
  return s ? IRect{0, 0, s->width, s->height} : IRect{};
}

// Depth first, in list order: a window comes before its own children, and a hidden one hides its
// whole subtree from the search. Both passes run again at each level, so WS_EX_TRANSPARENT delays
// a window only against its own siblings. A zero `filter` accepts every window, otherwise only
// that window and its descendants.
HWND search_paint(const std::vector<HWND>& list, HWND filter) {
  // A WS_EX_TRANSPARENT window paints after the siblings beneath it.
  for (int pass = 0; pass < 2; ++pass) {
    for (HWND h : list) {
      Window* w = wnd(h);
      if (!w || !(w->style & WS_VISIBLE)) continue;
      if (((w->ex_style & WS_EX_TRANSPARENT) != 0) != (pass == 1)) continue;
      if (needs_paint(w) && (!filter || h == filter || IsChild(filter, h))) return h;
      if (HWND c = search_paint(w->children, filter)) return c;
    }
  }
  return 0;
}

}  // namespace

// The result is in screen coordinates. It starts as the window's rectangle, then the loop climbs
// to the top level; at each step it takes out the siblings lying above and cuts the rest to the
// parent's client area.
Region visible_region(const Window* w, bool client_only) {
  if (!visible_chain(w) || !st().screen) return {};
  Region rg(intersect(client_only ? client_screen(w) : window_screen(w), screen_rect()));
  for (const Window* c = w;;) {
    // Top-level windows always clip each other; children only with WS_CLIPSIBLINGS.
    if (!c->parent || (c->style & WS_CLIPSIBLINGS)) {
      for (HWND s : siblings_of(c)) {
        // Siblings are listed topmost first, so those from here on lie beneath and cover nothing.
        if (s == c->hwnd) break;
        Window* sw = wnd(s);
        if (sw && (sw->style & WS_VISIBLE) && !(sw->ex_style & WS_EX_TRANSPARENT))
          rg.subtract(window_screen(sw));
      }
    }
    if (!c->parent) break;
    c = wnd(c->parent);
    if (!c) return {};  // a child whose parent is gone shows nowhere
    rg.intersect(client_screen(c));
  }
  if (w->style & WS_CLIPCHILDREN) {
    for (HWND h : w->children)
      if (Window* cw = wnd(h); cw && (cw->style & WS_VISIBLE)) rg.subtract(window_screen(cw));
  }
  return rg;
}

// Visible top-level windows are cut out first, so the background colour can be filled at once
// without touching their pixels.
void desktop_paint(const IRect& r) {
  Region rg(intersect(r, screen_rect()));
  for (HWND h : st().top_levels)
    if (Window* w = wnd(h); w && (w->style & WS_VISIBLE)) rg.subtract(w->rect);
  surface_fill(rg, r, GetSysColor(COLOR_BACKGROUND));
}

// Turns a COLORREF into what the surface stores: a palette index at 8 bits, otherwise 0xRRGGBB.
// The screen must exist; surface_fill tests that before calling.
uint32_t color_pixel(COLORREF c) {
  const host::Screen* s = st().screen;
  // A high byte of 1 marks a PALETTEINDEX colour, whose low byte is the index itself.
  bool index = (c >> 24) == 1;
  if (s->bits_per_pixel == 8) {
    if (index) return c & 0xFF;
    int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    uint32_t best = 0;
    int best_d = 1 << 30;
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t p = s->palette[i];
      int dr = static_cast<int>((p >> 16) & 0xFF) - r, dg = static_cast<int>((p >> 8) & 0xFF) - g,
          db = static_cast<int>(p & 0xFF) - b;
      // Squared distance in RGB: an entry off by 3 in red and 4 in green scores 9 + 16 = 25. The
      // strict comparison below lets the lowest index win a tie.
      int d = dr * dr + dg * dg + db * db;
      if (d < best_d) {
        best_d = d;
        best = i;
        if (d == 0) break;
      }
    }
    return best;
  }
  if (index) return s->palette[c & 0xFF] & 0xFFFFFF;
  // COLORREF keeps red in the low byte and the surface value keeps it in bits 16 to 23, so pure
  // red 0x0000FF becomes 0xFF0000.
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// Both `clip` and `r` are in screen coordinates. Cutting `r` to the screen first is what keeps the
// writes below inside the pixel buffer, even when the clip region reaches further.
void surface_fill(const Region& clip, const IRect& r, COLORREF c) {
  host::Screen* s = st().screen;
  if (!s) return;
  uint32_t pixel = color_pixel(c);
  IRect area = intersect(r, screen_rect());
  CaretShield shield(area);
  for (const IRect& e : clip.rects()) {
    IRect i = intersect(e, area);
    for (int y = i.top; y < i.bottom; ++y) {
      if (s->bits_per_pixel == 8) {
        std::memset(&s->pixels[static_cast<size_t>(y) * s->width + i.left], static_cast<int>(pixel),
                    static_cast<size_t>(i.width()));
      } else {
        uint8_t* row = &s->pixels[(static_cast<size_t>(y) * s->width + i.left) * 4];
        for (int x = 0; x < i.width(); ++x, row += 4) {
          // Bytes go in the order blue, green, red, zero: 0xFF8000 is stored as 00 80 FF 00.
          row[0] = pixel & 0xFF;
          row[1] = (pixel >> 8) & 0xFF;
          row[2] = (pixel >> 16) & 0xFF;
          row[3] = 0;
        }
      }
    }
    if (!i.empty()) st().screen_dirty = true;
  }
}

// Small brush values are system colours plus one, as in a window class background: brush 6 means
// colour index 5. Other nonzero values go to the `brush_color` hook if one is set; false means
// there is no colour to paint with.
bool brush_color(HBRUSH brush, COLORREF* c) {
  if (brush >= 1 && brush <= static_cast<HBRUSH>(COLOR_COUNT)) {
    *c = GetSysColor(static_cast<int>(brush) - 1);
    return true;
  }
  return brush && st().brush_color && st().brush_color(brush, c);
}

// Adds to the update region in client coordinates, a null rectangle meaning the whole client area,
// then recurses into the visible children it overlaps. Nothing is painted here: the client part
// waits for WM_PAINT and the frame for frames_flush.
void invalidate(Window* w, const IRect* client_rect, bool erase, bool frame, bool all_children) {
  if (!visible_chain(w)) return;
  IRect whole{0, 0, w->client.width(), w->client.height()};
  IRect r = client_rect ? intersect(*client_rect, whole) : whole;
  if (!r.empty()) {
    w->update.add(r);
    w->erase = w->erase || erase;
  }
  if (frame) {
    w->nc_pending = true;
    st().nc_dirty = true;
  }
  if (!all_children && (w->style & WS_CLIPCHILDREN)) return;
  // Children are in the parent's client coordinates, which r is in.
  IRect area = client_rect ? r : whole;
  std::vector<HWND> children = w->children;
  for (HWND h : children) {
    Window* c = wnd(h);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    IRect part = intersect(area, c->rect);
    if (part.empty()) continue;
    // A part that is not wholly inside the child's client area reaches its border. With a child at
    // (10,10)-(110,60), its client at (12,12)-(108,58) and a part of (10,20)-(50,30), the frame is
    // marked; the part becomes (-2,8)-(38,18) in the child, and the recursive call trims it to
    // start at 0.
    bool touches_frame = !(intersect(part, c->client) == part);
    IRect in_child = offset(part, -c->client.left, -c->client.top);
    invalidate(c, &in_child, erase, frame || touches_frame, all_children);
  }
}

void invalidate_window_tree(Window* w) { invalidate(w, nullptr, true, true, true); }

// The desktop is repainted immediately, while windows are only marked. Covered windows are marked
// as well, since the visible region clips them when they paint. `except` spares a window together
// with its subtree.
void invalidate_screen_area(const IRect& area, HWND except) {
  if (area.empty()) return;
  desktop_paint(area);
  for (HWND h : all_windows_top_down()) {
    if (except && in_subtree(except, h)) continue;
    Window* w = wnd(h);
    if (!w || !visible_chain(w)) continue;
    IRect part = intersect(window_screen(w), area);
    if (part.empty()) continue;
    IRect cs = client_screen(w);
    IRect in_client = intersect(part, cs);
    if (!in_client.empty()) {
      w->update.add(offset(in_client, -cs.left, -cs.top));
      w->erase = true;
    }
    if (!(in_client == part)) {
      w->nc_pending = true;
      st().nc_dirty = true;
    }
  }
}

void invalidate_everything() {
  std::vector<HWND> tops = st().top_levels;
  for (HWND h : tops)
    if (Window* w = wnd(h)) invalidate_window_tree(w);
  frames_flush();
}

// Sends WM_NCPAINT to the windows whose frames are pending. The global flag drops before the loop,
// so a frame marked by a handler meanwhile raises it again for the next flush.
void frames_flush() {
  if (!st().nc_dirty) return;
  st().nc_dirty = false;
  // The frames not yet painted when an exception passes wait for the next flush.
  OnUnwind again([] { st().nc_dirty = true; });
  for (HWND h : all_windows_top_down()) {
    Window* w = wnd(h);
    if (!w || !w->nc_pending) continue;
    // Cleared before the send, so that a request made inside the handler is not lost.
    w->nc_pending = false;
    if (visible_chain(w)) SendMessage(h, WM_NCPAINT, 1, 0);
  }
}

// A hidden window may keep an update region; it becomes due only once its whole parent chain is
// visible.
bool needs_paint(const Window* w) { return !w->update.empty() && visible_chain(w); }

HWND find_paint_window(HWND filter) { return search_paint(st().top_levels, filter); }

// The origin and clip are in screen coordinates. Returns 0 when the table is full and no slot is
// free.
HDC dc_open(HWND hwnd, int org_x, int org_y, Region clip) {
  State& s = st();
  uint16_t i;
  // New slots first, then the oldest free one, so a released DC's number recurs late.
  if (s.dcs.size() < kHandleSlots) {
    i = static_cast<uint16_t>(s.dcs.size());
    s.dcs.emplace_back();
  } else if (!s.free_dcs.empty()) {
    i = s.free_dcs.front();
    s.free_dcs.pop_front();
  } else {
    return 0;
  }
  Dc& dc = s.dcs[i];
  // A new generation for each use of a slot makes handles from its earlier uses fail in dc_get.
  dc.gen = next_gen(dc.gen);
  dc.live = true;
  dc.hwnd = hwnd;
  dc.org_x = org_x;
  dc.org_y = org_y;
  dc.clip = std::move(clip);
  static uint32_t serials = 0;  // kept across user_detach, unlike the table
  dc.serial = ++serials;
  return make_handle(kTagDc, dc.gen, i);
}

Dc* dc_get(HDC hdc) {
  State& s = st();
  uint32_t i = handle_slot(hdc, kTagDc);
  // Slot 0 never resolves to a DC, and dc_forget_window starts at 1 to match.
  if (i == 0 || i >= s.dcs.size()) return nullptr;
  Dc& dc = s.dcs[i];
  return dc.live && dc.gen == handle_gen(hdc) ? &dc : nullptr;
}

namespace {

// Undoes what dc_conceal_caret did for this DC. A stale or already closed handle does nothing, so
// a second release cannot free the slot twice.
void dc_close(HDC hdc) {
  if (Dc* dc = dc_get(hdc)) {
    dc->live = false;
    dc->clip = Region{};
    st().free_dcs.push_back(static_cast<uint16_t>(handle_slot(hdc, kTagDc)));
    if (dc->caret_concealed) {
      dc->caret_concealed = false;
      caret_reveal();
    }
    if (dc->paint) {
      dc->paint = false;
      Window* w = wnd(dc->hwnd);
      // Paint DCs are counted per window: with two open, the first close leaves 1 and the caret
      // stays off, and the second reaches 0 and refreshes it.
      if (w && --w->paints == 0 && st().caret.owner == dc->hwnd) caret_refresh();
    }
  }
}

// A paint DC keeps its window's caret off until it is released, wherever the
// caret is or goes meanwhile, and another window's caret when it is where
// the DC paints.
void dc_conceal_caret(HDC hdc) {
  Dc* dc = dc_get(hdc);
  if (!dc) return;
  if (Window* w = wnd(dc->hwnd)) {
    // Marks the DC as counted, so dc_close lowers `paints` once for it and leaves DCs from GetDC
    // out of the count.
    dc->paint = true;
    ++w->paints;
    if (st().caret.owner == dc->hwnd) {
      caret_refresh();  // off, and it stays off
      return;
    }
  }
  if (!caret_touches(dc->clip)) return;
  dc->caret_concealed = true;
  caret_conceal();
}

}  // namespace

// Rebuilds each live DC's handle from its slot and generation, so that closing goes through
// dc_close and the caret bookkeeping stays balanced.
void dc_forget_window(HWND hwnd) {
  State& s = st();
  for (size_t i = 1; i < s.dcs.size(); ++i) {
    Dc& dc = s.dcs[i];
    if (dc.live && dc.hwnd == hwnd) dc_close(make_handle(kTagDc, dc.gen, static_cast<uint32_t>(i)));
  }
}

}  // namespace user

using namespace user;

// A null window means the whole screen: the desktop is filled and frames are drawn before this
// returns, while client areas still wait for WM_PAINT.
void InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (hwnd == 0) {
    desktop_paint(screen_rect());
    invalidate_everything();
    return;
  }
  Window* w = wnd(hwnd);
  if (!w) return;
  IRect r = rect ? to_irect(*rect) : IRect{};
  invalidate(w, rect ? &r : nullptr, erase != FALSE, false, false);
}

void ValidateRect(HWND hwnd, const RECT* rect) {
  Window* w = wnd(hwnd);
  if (!w) return;
  if (rect) {
    w->update.subtract(to_irect(*rect));
  } else {
    w->update.clear();
  }
  // The pending erase is dropped only when no invalid area is left to need it.
  if (w->update.empty()) w->erase = false;
}

// Reports the bounding box, so (0,0)-(10,10) and (50,50)-(60,60) give (0,0)-(60,60). The update
// region stays as it is, unlike in BeginPaint.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) {
  Window* w = wnd(hwnd);
  if (!w) return FALSE;
  IRect b = w->update.bounds();
  if (rect) *rect = to_rect(b);
  if (b.empty()) return FALSE;
  if (erase && w->erase) {
    // Dropped before the message goes out, so a following BeginPaint does not erase a second time.
    w->erase = false;
    IRect cs = client_screen(w);
    Region clip = visible_region(w, true);
    Region update = w->update;
    update.offset(cs.left, cs.top);
    clip.intersect(update);
    HDC dc = dc_open(hwnd, cs.left, cs.top, std::move(clip));
    OnUnwind close([dc] { dc_close(dc); });
    dc_conceal_caret(dc);
    SendMessage(hwnd, WM_ERASEBKGND, static_cast<WPARAM>(dc), 0);
    dc_close(dc);
  }
  return TRUE;
}

// The order matters: a pending frame is drawn first, then the update region is taken, the DC
// opened and the caret hidden, and last the background erased through that DC.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  Window* w = wnd(hwnd);
  if (!w || !ps) return 0;
  *ps = PAINTSTRUCT{};
  if (w->nc_pending) {
    w->nc_pending = false;
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
    // The handler may have destroyed the window, so the pointer is fetched again.
    if (!(w = wnd(hwnd))) return 0;
  }
  // Taken before WM_ERASEBKGND is sent: whatever is invalidated from then on collects for the next
  // WM_PAINT instead of vanishing with this one.
  Region update = std::move(w->update);
  w->update.clear();
  bool erase = w->erase;
  w->erase = false;
  IRect cs = client_screen(w);
  Region clip = visible_region(w, true);
  Region on_screen = update;
  on_screen.offset(cs.left, cs.top);
  // A window that does not clip its children paints over their frames too:
  // those are drawn again after it.
  if (!(w->style & WS_CLIPCHILDREN) && !on_screen.empty()) {
    IRect painted = on_screen.bounds();
    for (HWND c : w->children) {
      Window* cw = wnd(c);
      if (!cw || !visible_chain(cw) || frame_width(cw->style, cw->ex_style) == 0) continue;
      if (intersect(window_screen(cw), painted).empty()) continue;
      cw->nc_pending = true;
      st().nc_dirty = true;
    }
  }
  clip.intersect(on_screen);
  HDC dc = dc_open(hwnd, cs.left, cs.top, std::move(clip));
  ps->hdc = dc;
  // In client coordinates, and not reduced by windows lying on top; only the DC's clip knows about
  // those.
  ps->rcPaint = to_rect(update.bounds());
  OnUnwind close([dc] { dc_close(dc); });  // no EndPaint follows an exception
  dc_conceal_caret(dc);
  if (erase)
    ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, static_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

void EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (ps) dc_close(ps->hdc);
}

// Paints synchronously, parent before children, so a parent that does not clip its children cannot
// paint over their fresh output. Each send may destroy windows, hence the repeated lookups and the
// copied child list.
void UpdateWindow(HWND hwnd) {
  Window* w = wnd(hwnd);
  if (!w) return;
  if (w->nc_pending && visible_chain(w)) {
    w->nc_pending = false;
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
  }
  if ((w = wnd(hwnd)) && needs_paint(w)) SendMessage(hwnd, WM_PAINT, 0, 0);
  if (!(w = wnd(hwnd))) return;
  std::vector<HWND> children = w->children;
  for (HWND c : children) UpdateWindow(c);
}

HDC GetDC(HWND hwnd) {
  // The screen DC is clipped to the screen alone, so drawing through it goes over windows.
  if (hwnd == 0) return dc_open(0, 0, 0, Region(screen_rect()));
  Window* w = wnd(hwnd);
  if (!w) return 0;
  IRect cs = client_screen(w);
  return dc_open(hwnd, cs.left, cs.top, visible_region(w, true));
}

HDC GetWindowDC(HWND hwnd) {
  if (hwnd == 0) return GetDC(0);
  Window* w = wnd(hwnd);
  if (!w) return 0;
  IRect ws = window_screen(w);
  // The origin is the window's outer corner and the clip includes the frame, where GetDC starts at
  // the client area.
  return dc_open(hwnd, ws.left, ws.top, visible_region(w, false));
}

// By the DC alone, as Windows does: a DC released with another window's
// handle is released all the same.
int ReleaseDC(HWND, HDC hdc) {
  if (!dc_get(hdc)) return 0;
  dc_close(hdc);
  return 1;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  // An installed `rect_fill` hook takes over completely; its last argument tells a frame from a
  // solid fill.
  if (st().rect_fill) return st().rect_fill(hdc, rect, brush, false);
  Dc* dc = dc_get(hdc);
  COLORREF c;
  if (!dc || !rect || !brush_color(brush, &c)) return 0;
  surface_fill(dc->clip, offset(to_irect(*rect), dc->org_x, dc->org_y), c);
  return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (st().rect_fill) return st().rect_fill(hdc, rect, brush, true);
  Dc* dc = dc_get(hdc);
  COLORREF c;
  if (!dc || !rect || !brush_color(brush, &c)) return 0;
  IRect r = offset(to_irect(*rect), dc->org_x, dc->org_y);
  if (r.empty()) return 1;
  // Four strips one pixel wide, all inside the rectangle because right and bottom are exclusive:
  // for (0,0)-(10,10) the bottom strip is row 9 and the right one column 9.
  surface_fill(dc->clip, {r.left, r.top, r.right, r.top + 1}, c);
  surface_fill(dc->clip, {r.left, r.bottom - 1, r.right, r.bottom}, c);
  surface_fill(dc->clip, {r.left, r.top, r.left + 1, r.bottom}, c);
  surface_fill(dc->clip, {r.right - 1, r.top, r.right, r.bottom}, c);
  return 1;
}

}  // namespace win
