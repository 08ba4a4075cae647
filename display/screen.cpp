/*
 * Keeps the pending areas of three drawing targets and turns them into pixels in one pass.
 * Invalidation puts a clipped rectangle in the list of the first target that shows the draw mode
 * and of those after it. The pass then runs background, composite and window in that order, each
 * handing its changed areas to the next and serving as its copy source. The targets, the window,
 * the origin and the buffer switches share one static state. The lists lie in the rectangle pool,
 * so the end of a pass frees the pool and zeroes the lists together. The rest is 16-bit rectangle
 * arithmetic.
 */
#include "display/screen.h"

#include <algorithm>
#include <string>

#include "display/color.h"
#include "display/dobj.h"
#include "win/gdi/gdi.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"

namespace {

// The buffers hold a context only while a pass or a buffering change works on them; the bitmap
// stays between passes. The old bitmap must be selected back before the context goes. The pending
// list is a pool offset and means nothing once the pool is freed.
struct Target {
  win::HDC dc = 0;
  RectList pending = 0;
  win::HBITMAP bitmap = 0;
  win::HBITMAP old_bitmap = 0;
};

struct State {
  Target targets[SCREEN_TARGETS];
  win::HWND window = 0;
  // Follows the client size and the origin only when screen_read_client_rect runs; setting the
  // origin alone leaves it as it was.
  win::RECT presentation{};
  win::POINT origin{};
  bool off[2] = {false, false};  // the background and composite switches
  int32_t depth = 0;             // planes * bits per pixel seen by the last pass
  bool in_pass = false;
  // Set when the pool ran full during a pass, whose end drops the lists the overflow handler has
  // just filled.
  bool overflow_in_pass = false;
};
State state;

// Indexed by ScreenTarget, so the order must match the enum.
const char* const kTargetNames[SCREEN_TARGETS] = {"background", "composite", "window"};
constexpr uint32_t kFlashMs = 200;

Target& target(ScreenTarget t) { return state.targets[t]; }

int16_t width_of(const win::RECT& r) { return static_cast<int16_t>(r.right - r.left); }
int16_t height_of(const win::RECT& r) { return static_cast<int16_t>(r.bottom - r.top); }

win::RECT clipped_to_presentation(const win::RECT& r) {
  const win::RECT& p = state.presentation;
  win::RECT c{.left = std::max(r.left, p.left),
              .top = std::max(r.top, p.top),
              .right = std::min(r.right, p.right),
              .bottom = std::min(r.bottom, p.bottom)};
  // An empty intersection becomes the all-zero rectangle because that is the one rlist_add
  // ignores. With a presentation 640 wide, a rectangle from 700 to 750 gives left 700 and right
  // 640, and so zeros.
  return rect_is_empty(c) ? win::RECT{} : c;
}

// The pool could not take a node: the whole presentation is drawn again on
// all three targets, from the reserve now, and once more after a pass that
// was running (its lists are dropped at its end).
void on_pool_overflow() {
  // Takes at most one node for each of the three targets, which is what RLIST_RESERVE_NODES holds
  // back.
  for (Target& t : state.targets) t.pending = rlist_add(state.presentation, t.pending);
  if (state.in_pass) state.overflow_in_pass = true;
  dobj_set_update_pending();
}

void trace_pass(ScreenTarget t, RectList changed) {
  if (!win::trace_on("display")) return;
  std::string line = "flush ";
  line += kTargetNames[t];
  win::RECT r;
  for (RectList n = changed; n;) {
    n = rlist_get(n, &r);
    line += " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
            std::to_string(r.right) + "," + std::to_string(r.bottom);
  }
  win::trace("display", line);
}

void delete_bitmap(Target& t) {
  if (t.bitmap) win::DeleteObject(t.bitmap);
  t.bitmap = 0;
}

// Selects the old bitmap back and deletes the memory context; the buffer's
// bitmap stays for the next pass.
void release_context(Target& t) {
  // Without a context there is nothing selected, so a second call does no harm.
  if (!t.dc) return;
  // GDI does not delete a bitmap that is selected into a context, so callers release the context
  // before they call delete_bitmap.
  win::SelectObject(t.dc, t.old_bitmap);
  win::DeleteDC(t.dc);
  t.dc = 0;
  t.old_bitmap = 0;
}

// A kept bitmap of the wrong size is dropped; one that remains gets a new
// memory context.
void reattach_buffer(Target& t, win::HDC window_dc) {
  if (t.bitmap) {
    win::BITMAP bm{};
    win::GetObject(t.bitmap, sizeof bm, &bm);
    // The presentation may have changed size since the last pass; a buffer of the old size would
    // not cover the same coordinates.
    if (bm.bmWidth != width_of(state.presentation) ||
        bm.bmHeight != height_of(state.presentation)) {
      delete_bitmap(t);
    }
  }
  if (!t.bitmap) return;
  win::HDC dc = win::CreateCompatibleDC(window_dc);
  win::HBITMAP old = dc ? static_cast<win::HBITMAP>(win::SelectObject(dc, t.bitmap)) : 0;
  // Selecting fails when the system has thrown away a discardable bitmap's contents. The bitmap is
  // then deleted too, which lets prepare_buffer make a new one in the same pass.
  if (!old) {
    if (dc) win::DeleteDC(dc);
    delete_bitmap(t);
    return;
  }
  t.dc = dc;
  t.old_bitmap = old;
}

// A new buffer of the presentation's size, all of it to be drawn. Without
// memory the pass goes on without it: the failure is reported, not raised
// as an alert, which would end the saving of the user's records.
void create_buffer(ScreenTarget which, bool discardable, win::HDC window_dc) {
  Target& t = target(which);
  int16_t w = width_of(state.presentation), h = height_of(state.presentation);
  win::HDC dc = win::CreateCompatibleDC(window_dc);
  win::HBITMAP bitmap = 0;
  // An empty presentation, such as that of a minimized window, gets no bitmap and takes the
  // failure path below.
  if (dc && w > 0 && h > 0) {
    bitmap = discardable ? win::CreateDiscardableBitmap(window_dc, w, h)
                         : win::CreateCompatibleBitmap(window_dc, w, h);
  }
  win::HBITMAP old = bitmap ? static_cast<win::HBITMAP>(win::SelectObject(dc, bitmap)) : 0;
  if (!old) {
    if (bitmap) win::DeleteObject(bitmap);
    if (dc) win::DeleteDC(dc);
    win::trace("display", std::string("no ") + kTargetNames[which] + " buffer (out of memory)");
    return;
  }
  t.dc = dc;
  t.bitmap = bitmap;
  t.old_bitmap = old;
  // The new bitmap holds no picture yet, so the whole presentation has to be drawn into it.
  t.pending = rlist_add(state.presentation, t.pending);
}

// Steps 4 and 6 of the pass: a context for the buffer, made when needed;
// the buffer is switched off exactly when it then has no bitmap.
void prepare_buffer(ScreenTarget which, bool discardable, win::HDC window_dc) {
  Target& t = target(which);
  if (!t.dc) reattach_buffer(t, window_dc);
  // A buffer that is switched off is not made here. As a failure also sets the switch, later
  // passes do not try again until screen_set_buffering clears it.
  if (!t.dc && !state.off[which]) create_buffer(which, discardable, window_dc);
  state.off[which] = t.bitmap == 0;
}

// Draws one target's objects within its update list and answers the areas that changed, which the
// pass joins to the next target's list. The source is the context of the target before it, or 0
// when there is none.
RectList run_mode(ScreenTarget which, uint16_t mask, RectList update, win::HDC source) {
  Target& t = target(which);
  color_select_palette(t.dc);
  RectList changed = dobj_update_mode(dobj_presentation_list(), mask, update, source, t.dc);
  trace_pass(which, changed);
  return changed;
}

}  // namespace

// --- The presentation window and its coordinates ------------------------------------

void screen_set_window(win::HWND window) {
  state.window = window;
  rlist_set_overflow_handler(on_pool_overflow);
  if (window) screen_read_client_rect(window);
}

void screen_forget_window() {
  state.window = 0;
  // Covers the two buffers only; the window's context belongs to the running pass.
  for (int i = 0; i < 2; ++i) {
    release_context(state.targets[i]);
    delete_bitmap(state.targets[i]);
  }
}

win::HWND screen_window() { return state.window; }

void screen_read_client_rect(win::HWND window) {
  win::GetClientRect(window, &state.presentation);
  // The left and top stay 0 while the bottom grows: a client area of 640 by 480 with a vertical
  // origin of 20 gives 0,0,640,500.
  state.presentation.bottom = static_cast<int16_t>(state.presentation.bottom + state.origin.y);
}

const win::RECT* screen_presentation_rect() { return &state.presentation; }

void screen_get_origin(int16_t* x, int16_t* y) {
  *x = state.origin.x;
  *y = state.origin.y;
}

void screen_set_origin(int16_t x, int16_t y) { state.origin = win::POINT{.x = x, .y = y}; }

win::HDC screen_get_dc(win::HWND window) {
  win::HDC dc = win::GetDC(window);
  if (!dc) return 0;
  // Moving the window origin lets drawing code use presentation coordinates: with an origin of 20,
  // y = 50 lands on client row 30.
  win::OffsetWindowOrgEx(dc, state.origin.x, state.origin.y, nullptr);
  color_select_palette(dc);
  return dc;
}

void screen_release_dc(win::HWND window, win::HDC dc) { win::ReleaseDC(window, dc); }

void screen_window_rect_to_pres(win::RECT* rect) {
  crect_offset(state.origin.x, state.origin.y, rect);
}

void screen_window_to_pres(win::POINT* point) {
  point->x = static_cast<int16_t>(point->x + state.origin.x);
  point->y = static_cast<int16_t>(point->y + state.origin.y);
}

void screen_pres_to_window(win::POINT* point) {
  point->x = static_cast<int16_t>(point->x - state.origin.x);
  point->y = static_cast<int16_t>(point->y - state.origin.y);
}

win::HRGN screen_select_clip_region(win::HDC dc, win::HRGN region) {
  win::POINT origin;
  win::GetWindowOrgEx(dc, &origin);
  // Clip regions are in device units and ignore the window origin, hence the shift: with an origin
  // of 20, a region at y = 50 moves to 30. The caller's region itself is moved, so passing it
  // twice shifts it twice. SelectClipRgn uses a copy, and the caller still owns the region.
  win::OffsetRgn(region, -origin.x, -origin.y);
  win::SelectClipRgn(dc, region);
  return region;
}

// --- Invalidation and the pass --------------------------------------------------------

void screen_invalidate(const win::RECT* rect, int16_t mode) {
  ScreenTarget first;
  switch (mode) {
    case DRAWMODE_BACKGROUND:
      first = SCREEN_BACKGROUND;
      break;
    case DRAWMODE_BUFFERED:
      first = SCREEN_COMPOSITE;
      break;
    case DRAWMODE_DIRECT:
      first = SCREEN_WINDOW;
      break;
    default:
      return;
  }
  win::RECT r = clipped_to_presentation(*rect);
  // Later targets are built from earlier ones, so a change in one must also reach those after it.
  // A background change enters all three lists, a direct one only the window's.
  for (int t = first; t < SCREEN_TARGETS; ++t) {
    state.targets[t].pending = rlist_add(r, state.targets[t].pending);
  }
  dobj_set_update_pending();
}

void screen_flush() {
  DmList* list = dobj_presentation_list();
  if (!state.window) {
    // Nothing can be drawn without a window, but the list is still purged.
    dobj_purge(list, DOBJ_PURGE_FROM_FRONT);
    return;
  }
  // The guard comes first, so a nested flush takes no context it would
  // leave behind.
  if (state.in_pass) return;
  win::HDC window_dc = screen_get_dc(state.window);
  if (!window_dc) return;
  state.in_pass = true;
  Target& bg = target(SCREEN_BACKGROUND);
  Target& comp = target(SCREEN_COMPOSITE);
  Target& win_target = target(SCREEN_WINDOW);
  win::HDC previous = win_target.dc;
  // Lent to the window target for the length of the pass; screen_flash_updates draws on it and
  // does nothing when it is 0.
  win_target.dc = window_dc;

  win::RECT update;
  if (win::GetUpdateRect(state.window, &update, win::FALSE)) {
    // Windows reports the update rectangle in client coordinates, whereas the pending lists hold
    // presentation coordinates.
    screen_window_rect_to_pres(&update);
    win_target.pending = rlist_add(update, win_target.pending);
  }

  prepare_buffer(SCREEN_BACKGROUND, false, window_dc);
  RectList changed = 0;
  if (bg.dc) changed = run_mode(SCREEN_BACKGROUND, DRAWMODE_BACKGROUND, bg.pending, 0);

  prepare_buffer(SCREEN_COMPOSITE, true, window_dc);
  if (bg.dc && !comp.dc) {
    // One buffer only: the background's serves as the composite.
    comp.dc = bg.dc;
    comp.bitmap = bg.bitmap;
    comp.old_bitmap = bg.old_bitmap;
    // The taken-over bitmap holds only background objects, so everything is composed again on it.
    comp.pending = rlist_add(state.presentation, comp.pending);
    // Clears the handles without releasing them, since the composite now owns them. The
    // background's switch stays on, so the next pass tries to make its buffer again.
    bg = Target{.pending = bg.pending};
  }
  // prepare_buffer may have switched the composite off before it took over the background's
  // bitmap.
  state.off[SCREEN_COMPOSITE] = comp.bitmap == 0;
  if (comp.dc) {
    comp.pending = rlist_join(comp.pending, changed);
    // Without a separate background buffer there is nothing to restore from, so the composite
    // draws the background objects itself.
    uint16_t mask = bg.dc ? DRAWMODE_BUFFERED : DRAWMODE_BACKGROUND | DRAWMODE_BUFFERED;
    changed = run_mode(SCREEN_COMPOSITE, mask, comp.pending, bg.dc);
  }
  // Not earlier, because the composite run reads from this context.
  release_context(bg);

  win_target.pending = rlist_join(win_target.pending, changed);
  // With a composite only the direct objects are left to draw; without one the window must take
  // objects of all modes.
  uint16_t mask = comp.dc ? DRAWMODE_DIRECT : DOBJ_DRAWMODE_MASK;
  run_mode(SCREEN_WINDOW, mask, win_target.pending, comp.dc);

  release_context(comp);
  // The objects' lists lie in the pool as well and must be dropped before it is freed; the zeroed
  // pending lists below follow for the same reason.
  dobj_drop_lists(list);
  rlist_free_pool();
  for (Target& t : state.targets) t.pending = 0;

  int32_t depth =
      win::GetDeviceCaps(window_dc, win::PLANES) * win::GetDeviceCaps(window_dc, win::BITSPIXEL);
  // A stored depth of 0 means no pass has run yet, so the first pass only records it. One plane of
  // 8 bits gives 8, four planes of 1 bit give 4.
  if (state.depth && depth != state.depth) dobj_depth_changed(state.depth, depth);
  state.depth = depth;

  dobj_purge(list, DOBJ_PURGE_FROM_FRONT);
  dobj_clear_update_pending();
  if (state.overflow_in_pass) {
    state.overflow_in_pass = false;
    // Must follow the freeing of the pool and the clearing of the update mark, or this new request
    // would be lost with them.
    screen_invalidate(&state.presentation, DRAWMODE_BACKGROUND);
  }
  state.in_pass = false;
  screen_release_dc(state.window, window_dc);
  win_target.dc = previous;
}

int16_t screen_set_buffering(int16_t mode) {
  switch (mode) {
    case 1:
      state.off[SCREEN_BACKGROUND] = state.off[SCREEN_COMPOSITE] = true;
      break;
    case 2:
      state.off[SCREEN_BACKGROUND] = true;
      state.off[SCREEN_COMPOSITE] = false;
      break;
    case 3:
      state.off[SCREEN_BACKGROUND] = state.off[SCREEN_COMPOSITE] = false;
      break;
    default:
      return screen_buffering_level();
  }
  for (int i = 0; i < 2; ++i) {
    // Turning a buffer off frees its bitmap at once, context first.
    if (state.off[i]) {
      release_context(state.targets[i]);
      delete_bitmap(state.targets[i]);
    }
  }
  // Makes the buffers now so that the answered level tells whether they could be had. During a
  // pass this is left alone, as the pass holds the contexts; without a window it waits for the
  // first pass.
  if (state.window && !state.in_pass) {
    if (win::HDC dc = screen_get_dc(state.window)) {
      // Switching on must not stay off from an earlier failure: the
      // preparation decides afresh.
      prepare_buffer(SCREEN_BACKGROUND, false, dc);
      prepare_buffer(SCREEN_COMPOSITE, true, dc);
      release_context(target(SCREEN_BACKGROUND));
      release_context(target(SCREEN_COMPOSITE));
      screen_release_dc(state.window, dc);
    }
  }
  return screen_buffering_level();
}

int16_t screen_buffering_level() {
  int16_t level = 1;
  // Both conditions count: a buffer may be switched on and still have no bitmap, for example
  // before any window is set.
  if (!state.off[SCREEN_BACKGROUND] && target(SCREEN_BACKGROUND).bitmap) ++level;
  if (!state.off[SCREEN_COMPOSITE] && target(SCREEN_COMPOSITE).bitmap) ++level;
  return level;
}

void screen_flash_updates(RectList list, uint16_t mask) {
  win::HDC dc = target(SCREEN_WINDOW).dc;
  if (!dc) return;
  // COLORREF keeps red in the low byte, so 0x0000FF is red. The background bit is tested first and
  // wins in a mask of several modes.
  win::COLORREF colour = mask & DRAWMODE_BACKGROUND ? 0x0000FF
                         : mask & DRAWMODE_BUFFERED ? 0x00FF00
                                                    : 0xFF0000;
  rlist_fill_color(list, dc, colour);
  uint32_t start = win::GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x00000010 is
  // 32 ms. The loop handles no messages while it waits.
  while (win::GetTickCount() - start < kFlashMs) {
  }
}

RectList screen_pending(ScreenTarget t) { return target(t).pending; }
win::HBITMAP screen_buffer_bitmap(ScreenTarget t) { return target(t).bitmap; }

void screen_reset() {
  // Comes before the state is overwritten, which would otherwise lose the handles of the bitmaps
  // and contexts.
  screen_forget_window();
  rlist_free_pool();
  state = State{};
  rlist_set_overflow_handler(on_pool_overflow);
}

// --- Rectangle helpers ------------------------------------------------------------------

namespace {

// Keeps the low 16 bits, so results wrap instead of saturating: 40000 becomes -25536.
int16_t as16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// One axis of rect_map: c + l * (v - from_near) / m with 32-bit products.
int32_t map_axis(int32_t c, int32_t l, int32_t v, int32_t m) {
  int32_t product = static_cast<int32_t>(static_cast<uint32_t>(int64_t{l} * v));
  return static_cast<int32_t>(static_cast<uint32_t>(c + int64_t{product} / m));
}

struct Axis {
  int32_t c, d, l, m;  // the target's near and far edge (flipped), its extent, the source's
};

// A flip swaps the target edges and makes the extent negative: 0 to 100 flipped gives c = 100, d =
// 0, l = -100. A source of no extent divides by 1 instead of 0, and if the target has none either,
// l = 1 carries distances over unchanged.
Axis axis(int16_t to_near, int16_t to_far, int16_t from_near, int16_t from_far, bool flip) {
  int32_t c = flip ? to_far : to_near, d = flip ? to_near : to_far;
  int32_t l = d - c, m = from_far - from_near;
  if (m == 0) {
    m = 1;
    if (c == d) l = 1;
  }
  return Axis{.c = c, .d = d, .l = l, .m = m};
}

}  // namespace

// The sums are formed in int and cannot overflow 16 bits. Halves go toward zero: edges 1 and 4
// give 2, edges -4 and -1 give -2.
void rect_center(const win::RECT& rect, win::POINT* out) {
  *out =
      win::POINT{.x = as16((rect.left + rect.right) / 2), .y = as16((rect.top + rect.bottom) / 2)};
}

// Moves by the difference of the centres, so the size stays the same.
void rect_center_at(win::POINT point, win::RECT* rect) {
  win::POINT c;
  rect_center(*rect, &c);
  crect_offset(as16(point.x - c.x), as16(point.y - c.y), rect);
}

// Accepts the points in any order and answers ordered edges; rect_map relies on this after a flip.
void rect_from_points(win::POINT a, win::POINT b, win::RECT* out) {
  *out = win::RECT{.left = std::min(a.x, b.x),
                   .top = std::min(a.y, b.y),
                   .right = std::max(a.x, b.x),
                   .bottom = std::max(a.y, b.y)};
}

void rect_move_to(win::POINT point, win::RECT* rect) {
  crect_offset(as16(point.x - rect->left), as16(point.y - rect->top), rect);
}

void crect_offset(int16_t dx, int16_t dy, win::RECT* rect) {
  rect->left = as16(rect->left + dx);
  rect->right = as16(rect->right + dx);
  rect->top = as16(rect->top + dy);
  rect->bottom = as16(rect->bottom + dy);
}

void crect_move_to(win::POINT point, win::RECT* rect) { rect_move_to(point, rect); }

void rect_push_inside(win::RECT* rect, const win::RECT& outer) {
  auto shift = [](int32_t near, int32_t far, int32_t outer_near, int32_t outer_far) {
    // For an outer range of 0 to 100, 90 to 120 shifts by -20 to 70 to 100. A range too long to
    // fit, 50 to 200, would shift by -100 to start at -50, so the near edges are aligned instead,
    // giving 0 to 150.
    int32_t s = std::min(0, outer_far - far);
    if (near + s < outer_near) s = outer_near - near;
    return s;
  };
  crect_offset(as16(shift(rect->left, rect->right, outer.left, outer.right)),
               as16(shift(rect->top, rect->bottom, outer.top, outer.bottom)), rect);
}

// Inverted rectangles count as empty, as do those of zero width or height.
int16_t rect_is_empty(const win::RECT& rect) {
  return rect.left < rect.right && rect.top < rect.bottom ? 0 : 1;
}

void rect_clamp_into(const win::RECT& outer, win::RECT* rect) {
  // The inner max keeps the upper limit from falling below the lower one, which std::clamp
  // requires. A rectangle wholly outside collapses onto the nearest edge: 120 to 150 in 0 to 100
  // becomes 100 to 100.
  rect->left = std::clamp(rect->left, outer.left, std::max(outer.left, outer.right));
  rect->right = std::clamp(rect->right, outer.left, std::max(outer.left, outer.right));
  rect->top = std::clamp(rect->top, outer.top, std::max(outer.top, outer.bottom));
  rect->bottom = std::clamp(rect->bottom, outer.top, std::max(outer.top, outer.bottom));
}

int16_t rect_touches(const win::RECT& a, const win::RECT& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom ? 1 : 0;
}

// Opposite grips are four steps apart, so 1 pairs with 5 and 4 with 8. Numbers outside 1 to 8 give
// 0.
int16_t rect_opposite_handle(int16_t handle) {
  if (handle < 1 || handle > 8) return 0;
  return static_cast<int16_t>(handle > 4 ? handle - 4 : handle + 4);
}

// The bottom-right point comes before the top-left one. Side grips fix one coordinate and leave
// the other 0, the value rect_flip_flags takes as an axis not to test.
void rect_handle_point(win::POINT* out, win::POINT bottom_right, win::POINT top_left,
                       int16_t handle) {
  int16_t l = top_left.x, t = top_left.y, r = bottom_right.x, b = bottom_right.y;
  switch (handle) {
    case 1:
      *out = top_left;
      break;
    case 2:
      *out = win::POINT{.x = 0, .y = t};
      break;
    case 3:
      *out = win::POINT{.x = r, .y = t};
      break;
    case 4:
      *out = win::POINT{.x = r, .y = 0};
      break;
    case 5:
      *out = bottom_right;
      break;
    case 6:
      *out = win::POINT{.x = 0, .y = b};
      break;
    case 7:
      *out = win::POINT{.x = l, .y = b};
      break;
    case 8:
      *out = win::POINT{.x = l, .y = 0};
      break;
    default:
      *out = win::POINT{};
      break;
  }
}

// Each axis is tested only when its anchor coordinate is not 0. Equality counts as not left and
// not below, so it can set a flag for handles 3, 4, 5 and 1, 2, 3. With handle 1, anchor (50,50)
// and point (30,70), the point is left, which sets the horizontal flag, but also below, so the
// vertical one stays clear.
int16_t rect_flip_flags(win::POINT point, int16_t handle, win::POINT anchor) {
  int16_t flags = 0;
  if (anchor.x != 0) {
    bool left = point.x < anchor.x;
    if ((left && (handle == 1 || handle == 7 || handle == 8)) ||
        (!left && (handle == 3 || handle == 4 || handle == 5))) {
      flags |= RECT_FLIP_HORIZONTAL;
    }
  }
  if (anchor.y != 0) {
    bool below = point.y > anchor.y;
    if ((below && (handle == 5 || handle == 6 || handle == 7)) ||
        (!below && (handle == 1 || handle == 2 || handle == 3))) {
      flags |= RECT_FLIP_VERTICAL;
    }
  }
  return flags;
}

// Each pair is passed y first. Equal coordinates count as neither left nor above, so two identical
// points give 1. From (10,10) to (50,50) also gives 1, the reverse gives 5.
int16_t rect_corner_of(int16_t y1, int16_t x1, int16_t y2, int16_t x2) {
  bool left = x2 < x1, above = y2 < y1;
  if (left) return above ? 5 : 3;
  return above ? 7 : 1;
}

// Near edges are measured from the source's near edge and far edges from its far edge, so a
// rectangle equal to the source frame fills the target exactly. Mapping 10 to 30 from 0..100 to a
// flipped 0..200 gives 200 - 20 = 180 and 0 + 140 = 140, which are then ordered as 140 to 180.
void rect_map(win::RECT* rect, const win::RECT* from, const win::RECT* to, int16_t flips) {
  Axis x = axis(to->left, to->right, from->left, from->right, flips & RECT_FLIP_HORIZONTAL);
  Axis y = axis(to->top, to->bottom, from->top, from->bottom, flips & RECT_FLIP_VERTICAL);
  win::POINT a{.x = as16(map_axis(x.c, x.l, rect->left - from->left, x.m)),
               .y = as16(map_axis(y.c, y.l, rect->top - from->top, y.m))};
  win::POINT b{.x = as16(map_axis(x.d, x.l, rect->right - from->right, x.m)),
               .y = as16(map_axis(y.d, y.l, rect->bottom - from->bottom, y.m))};
  rect_from_points(a, b, rect);
}

void rect_map_point(win::POINT* point, const win::RECT* from, const win::RECT* to, int16_t flips) {
  Axis x = axis(to->left, to->right, from->left, from->right, flips & RECT_FLIP_HORIZONTAL);
  Axis y = axis(to->top, to->bottom, from->top, from->bottom, flips & RECT_FLIP_VERTICAL);
  point->x = as16(map_axis(x.c, x.l, point->x - from->left, x.m));
  point->y = as16(map_axis(y.c, y.l, point->y - from->top, y.m));
}
