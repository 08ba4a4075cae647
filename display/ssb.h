// Scroll bars drawn inside the presentation: the vertical bar of a
// scrolling text object, part of the display rather than a control, in one
// of two styles: the old style (a narrow bar with both arrows stacked at its
// bottom and an arrow speed that grows with the distance from their centre)
// or the standard style (an arrow at each end). The bar draws its arrows
// and thumb from picture strips (display/sym.h), tracks clicks until the
// button is released, and reports every position change to its owner.
//
// Positions are in units of the owner's choosing (a text's pixels); the
// maximum is unit x (item count - 1).
#pragma once
#include <cstdint>

#include "win/gdi/gdi.h"

struct ScrollBar;

// Called with the bar, the new position and a flag: the redraw flag of
// ssb_set_position (1 for every move a tracking makes, whose thumb moves on
// the screen), 0 from ssb_set_range, and 1 for the one final call every
// tracked click ends with, at the position it left (changed or not).
using SsbCallback = void (*)(ScrollBar* bar, int32_t position, int16_t flag, void* context);
// The owner's context provider: a DC of the presentation for drawing the
// bar, which the bar does not release; 0 makes the bar take the screen's.
using SsbDcProvider = win::HDC (*)(void* context);

// The smallest bar height.
inline constexpr int16_t SSB_MIN_HEIGHT = 1;

enum SsbStyle : int16_t { SSB_STANDARD = 0, SSB_OLD = 1 };
enum SsbTracking : int16_t { SSB_IDLE = 0, SSB_ARROWS = 1, SSB_PAGE = 2, SSB_THUMB = 3 };
enum SsbPart : int16_t { SSB_NONE = 0, SSB_DOWN = 1, SSB_UP = 2 };

struct ScrollBar {
  int16_t x, y, width, height;  // in presentation coordinates; height at least 1
  int16_t slow_step, fast_step;
  int16_t unit;
  int16_t count_less_one;
  int16_t page;
  int32_t position;
  int32_t maximum;
  int16_t tracking;  // SsbTracking
  uint32_t repeat_tick;
  int16_t part;  // SsbPart under the mouse
  win::HWND window;
  int16_t grab_offset;
  int16_t arrow_distance;
  SsbCallback callback;
  void* context;
  ScrollBar* self;
  int16_t thumb_shown;
  SsbDcProvider dc_provider;
  int16_t style;  // SsbStyle
};

// Where a bar's parts lie, from its rectangle, style and position. A bar
// too short for its parts has a travel of 0 or less; its thumb then stays
// at the trough's top. Rectangles of parts that do not fit may be empty or
// reach outside the bar; drawing clips them to it.
struct SsbGeometry {
  win::RECT trough;
  int16_t travel;   // pixels the thumb can move
  win::RECT thumb;  // clipped to the bar's bottom
  win::RECT up;     // old style: the upper half of the arrow box
  win::RECT down;   // old style: the lower half of the arrow box
  win::RECT box;    // the old style's arrow box; empty in the standard style
};
void ssb_geometry(const ScrollBar* bar, SsbGeometry* out);

// A bar in a zeroed block, 0 without memory.
ScrollBar* ssb_create(win::HWND window, int16_t x, int16_t y, int16_t width, int16_t height,
                      SsbCallback callback, void* context, SsbDcProvider provider, int16_t style);
void ssb_free(ScrollBar* bar);
void ssb_set_rect(ScrollBar* bar, int16_t x, int16_t y, int16_t width, int16_t height);
// The old position; the position is clamped into the new range.
int32_t ssb_set_range(ScrollBar* bar, int16_t count, int16_t unit, int16_t page, int16_t slow_step,
                      int16_t fast_step);
int32_t ssb_set_units(ScrollBar* bar, int32_t units, int16_t redraw);  // the old units
int32_t ssb_get_units(const ScrollBar* bar);
int32_t ssb_set_position(ScrollBar* bar, int32_t position, int16_t redraw);  // the old position
void ssb_draw(ScrollBar* bar, win::HDC hdc);
// 1 when the point lies in the bar, else 0. A click on an arrow, on the
// trough or on a thumb that can move is tracked until release: the mouse is
// polled until the button is up as the queue's key state says (so the press
// is one already taken from the queue) or a button message waits, which is
// left in the queue; the final call follows. A click on the bar's frame
// outside its arrows and trough, or on the thumb of a bar too short for it
// to move, answers 1 and is neither tracked nor reported.
int16_t ssb_click(ScrollBar* bar, win::POINT point);
void ssb_set_window(ScrollBar* bar, win::HWND window);
void ssb_set_thumb_shown(ScrollBar* bar, int16_t shown);
void ssb_set_old_style(int16_t on);
int16_t ssb_old_style();
int16_t ssb_accepts();
