// The screen update: the presentation window, its coordinate origin, the
// three drawing targets (the background buffer, the composite buffer and the
// window) with their pending rectangle lists, the update pass that composes
// the picture through them, and the rectangle helpers of the display code.
//
// Nothing is drawn when an object changes; changes are rectangles in lists
// (display/rlist.h). screen_flush runs one pass: background-mode objects are
// drawn into the background buffer, buffered-mode objects into the
// composite buffer (uncovered areas restored from the background buffer),
// and the composite buffer's changed areas are copied to the window beside
// the direct-mode objects drawn on it. A buffer that cannot be made is done
// without (the pass composes with what there is) and reported on the
// "display" channel.
//
// A full rectangle pool is made up for by invalidating the whole
// presentation on all three targets, so no change is lost.
//
// Presentation coordinates are window client coordinates plus the origin.
#pragma once
#include <cstdint>

#include "display/rlist.h"
#include "win/user/user.h"

// The drawing layer's handles, as win/gdi/gdi.h names them: this header is
// part of the display's seam, which lower folders include beside code-page
// headers that the drawing layer's own would clash with.
namespace win {
using HBITMAP = uint32_t;
using HRGN = uint32_t;
}  // namespace win

// --- The presentation window and its coordinates ------------------------------------

void screen_set_window(win::HWND window);
// No presentation window; both buffer bitmaps deleted.
void screen_forget_window();
win::HWND screen_window();
// The presentation rectangle: the client rectangle, its bottom extended by
// the vertical origin.
void screen_read_client_rect(win::HWND window);
const win::RECT* screen_presentation_rect();
void screen_get_origin(int16_t* x, int16_t* y);
void screen_set_origin(int16_t x, int16_t y);
// GetDC with the window origin moved by the presentation origin and the
// presentation palette selected.
win::HDC screen_get_dc(win::HWND window);
void screen_release_dc(win::HWND window, win::HDC dc);
void screen_window_rect_to_pres(win::RECT* rect);
void screen_window_to_pres(win::POINT* point);
void screen_pres_to_window(win::POINT* point);
// Moves the region by the negated window origin of the context and selects
// it as the clip region; the region.
win::HRGN screen_select_clip_region(win::HDC dc, win::HRGN region);

// --- Invalidation and the pass --------------------------------------------------------

// Adds the rectangle, clipped to the presentation, to the pending lists of
// the targets that show the draw mode (2: all three, 4: composite and
// window, 8: the window) and marks the screen for update; another mode
// does nothing.
void screen_invalidate(const win::RECT* rect, int16_t mode);
// One update pass; without a presentation window only a front purge of the
// presentation list. A flush from inside a pass returns at once.
void screen_flush();
// 1: both buffers off, 2: the composite buffer only, 3: both; another mode
// changes nothing. The level after (screen_buffering_level).
int16_t screen_set_buffering(int16_t mode);
// 1 + one for each buffer that is on and has a bitmap.
int16_t screen_buffering_level();
// Fills the list on the window's context in the colour of the mask's mode
// (red for background, green for buffered, blue for direct) and waits
// 200 ms of tick clock.
void screen_flash_updates(RectList list, uint16_t mask);

// The targets, for traces and tests.
enum ScreenTarget : int16_t { SCREEN_BACKGROUND, SCREEN_COMPOSITE, SCREEN_WINDOW, SCREEN_TARGETS };
RectList screen_pending(ScreenTarget target);
win::HBITMAP screen_buffer_bitmap(ScreenTarget target);
// Forgets the window, deletes the buffers and puts the switches, the origin
// and the pool back as at start-up; for tests.
void screen_reset();

// --- Rectangle helpers ------------------------------------------------------------------
// Handles number a rectangle's grips clockwise from the top-left corner:
// 1 top-left, 2 top, 3 top-right, 4 right, 5 bottom-right, 6 bottom,
// 7 bottom-left, 8 left.

inline constexpr int16_t RECT_FLIP_HORIZONTAL = 1;
inline constexpr int16_t RECT_FLIP_VERTICAL = 2;

void rect_center(const win::RECT& rect, win::POINT* out);
void rect_center_at(win::POINT point, win::RECT* rect);
void rect_from_points(win::POINT a, win::POINT b, win::RECT* out);
void rect_move_to(win::POINT point, win::RECT* rect);
void crect_offset(int16_t dx, int16_t dy, win::RECT* rect);
void crect_move_to(win::POINT point, win::RECT* rect);
// Moves the rectangle inside `outer` per axis: the far edge in, unless
// that puts the near edge out, then the near edges aligned.
void rect_push_inside(win::RECT* rect, const win::RECT& outer);
int16_t rect_is_empty(const win::RECT& rect);
void rect_clamp_into(const win::RECT& outer, win::RECT* rect);
// 1 when the closed rectangles overlap or touch.
int16_t rect_touches(const win::RECT& a, const win::RECT& b);
int16_t rect_opposite_handle(int16_t handle);
void rect_handle_point(win::POINT* out, win::POINT bottom_right, win::POINT top_left,
                       int16_t handle);
// RECT_FLIP_* bits: whether a drag of the handle to the point crossed the
// anchor.
int16_t rect_flip_flags(win::POINT point, int16_t handle, win::POINT anchor);
// The corner handle at which (x1, y1) lies in the rectangle spanned with
// (x2, y2).
int16_t rect_corner_of(int16_t y1, int16_t x1, int16_t y2, int16_t x2);
// Maps the rectangle (point) from one frame to another, with flips; 32-bit
// products and quotients as the player computes them.
void rect_map(win::RECT* rect, const win::RECT* from, const win::RECT* to, int16_t flips);
void rect_map_point(win::POINT* point, const win::RECT* from, const win::RECT* to, int16_t flips);
