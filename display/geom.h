// Geometry of the display: 16.16 fixed point and its trigonometry, distances
// between points, the hit tests of framed and filled shapes, thick segments
// and polygons, and the path curves along which the engine moves objects.
//
// Every result is bit-exact against the player's integer rules; where a
// 16-bit program would have overflowed or divided by zero, the answer is the
// saturated or straight one named at each operation. Angles are 16.16
// radians measured from the +y axis towards +x: the point at angle t and
// distance r from p is (p.x + r sin t, p.y + r cos t).
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "win/user/user.h"

using Fixed = int32_t;

inline constexpr Fixed FIXED_ONE = 0x10000;
inline constexpr Fixed FIXED_TWO_PI = 411776;
inline constexpr Fixed FIXED_PI = 205888;
inline constexpr Fixed FIXED_HALF_PI = 102944;

// --- Fixed point and angles --------------------------------------------------------

// The product; 0x7FFFFFFF (-0x7FFFFFFF) when its magnitude needs 32 bits.
Fixed fixed_mul(Fixed a, Fixed b);
// The quotient: exact for a in -32768..32767 (saturated to 0x7FFFFFFF for
// -32768 / -1), else of reduced precision; b = 0 gives 0x80000000 for a
// negative a, else 0x7FFFFFFF.
Fixed fixed_div(Fixed a, Fixed b);
// Truncated square root; 0 for n <= 0.
int32_t fixed_isqrt(int64_t n);
// x * 65536 truncated; 0x7FFFFFFF and 0x80000001 beyond +-32767.99998, 0 for
// a NaN.
Fixed fixed_from_radians(double x);
Fixed fixed_atan2(int32_t x, int32_t y);
// The angle of q seen from p.
Fixed fixed_point_angle(win::POINT p, win::POINT q);
// The angle moved by whole turns to within pi of the reference.
Fixed fixed_wrap_angle(Fixed angle, Fixed reference);
Fixed fixed_sin(Fixed angle);
Fixed fixed_cos(Fixed angle);  // fixed_sin (angle + pi/2)
// A 16.16 product rounded to the nearest integer, halves away from zero.
int32_t fixed_round(int64_t product);

// --- Distances -----------------------------------------------------------------------

int32_t dist_distance(win::POINT p, win::POINT q);
// dx^2 + dy^2, in 64 bits: far points of 16-bit coordinates pass 32 bits.
int64_t dist_distance_sq(win::POINT p, win::POINT q);
// The foot of the perpendicular from (x, y) onto the line through p and q.
void dist_foot_on_line(win::POINT* out, win::POINT p, win::POINT q, int16_t y, int16_t x);

// --- Rectangles ------------------------------------------------------------------------

// A rectangle of 16-bit sides from wider values, each saturated to
// -32768..32767 so that a far side stays far rather than wrapping round.
win::RECT rect_saturated(int32_t left, int32_t top, int32_t right, int32_t bottom);

// --- Hit tests -------------------------------------------------------------------------
// A probe is the small rectangle around the mouse point; a pen is the
// shape's pen width (x) and height (y).

// 1 when b is unset (top + bottom = 0) or the closed rectangles meet.
int16_t hit_rects_touch(const win::RECT& a, const win::RECT& b);
int16_t hit_rect_frame(const win::RECT& probe, const win::RECT& rect, win::POINT pen,
                       int16_t filled);
int16_t hit_oval(const win::RECT& probe, const win::RECT& rect, win::POINT pen, int16_t filled);
// -1 when the point lies inside or on the oval inscribed in the rectangle.
int16_t hit_point_in_oval(win::POINT point, const win::RECT& rect);
// ((q.y - p.y) << 16) / (q.x - p.x); 0 for a vertical pair.
Fixed hit_slope(win::POINT p, win::POINT q);
// -1 when the probe hits the segment p-q drawn with the pen.
int16_t hit_segment(const win::RECT& probe, win::POINT p, win::POINT q, win::POINT pen);
// 1 when the probe hits an edge (its index stored) or, closed, lies inside.
int16_t hit_polygon(const win::RECT& probe, int16_t count, const win::POINT* points,
                    const win::RECT& bounds, win::POINT pen, int16_t closed, int16_t* hit_index);
int16_t hit_segments_cross(win::POINT a, win::POINT b, win::POINT c, win::POINT d);
// +1 counter-clockwise, -1 clockwise, collinear points by their order.
int16_t hit_orientation(win::POINT p0, win::POINT p1, win::POINT p2);

// --- Path curves -----------------------------------------------------------------------

// One point of a path, as stored in its 32-byte record (this machine's
// order, the widths below; byte-swapped field by field as 4, 2, 2, 4, 4, 4,
// 2, 4, 4, 2, so a POINT swaps as one long).
struct PathPoint {
  win::POINT position;
  int16_t smooth;    // the path passes through along a curve
  int16_t straight;  // 1: the segment to the next point is straight, 0: an arc
  Fixed tangent;
  Fixed chord;
  win::POINT centre;
  int16_t radius;
  Fixed start;  // arc start angle
  Fixed sweep;  // signed
  uint16_t length;
};
inline constexpr int32_t PATH_POINT_SIZE = 32;

PathPoint path_point_load(const uint8_t* record);
void path_point_store(uint8_t* record, const PathPoint& point);

struct PathCurve {
  int16_t count;
  int32_t total;
  int16_t stored;  // 0 once segments are stored
  int16_t needs_recalc;
  MemBlockRef points;  // count records of PATH_POINT_SIZE bytes
};

// Answers of the nearest-point and tracking operations.
inline constexpr int16_t CURVE_AT_START = 0;
inline constexpr int16_t CURVE_INSIDE = 1;
inline constexpr int16_t CURVE_AT_END = 2;

// 1 with an empty point block, 0 when there is none.
int16_t curve_init(PathCurve* curve);
void curve_free(PathCurve* curve);
// A copy of the recalculated points (size = count * 32); null and 0 when
// empty or out of memory. The caller frees it.
MemBlockRef curve_get_segments(PathCurve* curve, int32_t* size);
// 1 when the points are now a copy of the block (size / 32 records); 0 and
// the curve unchanged when the copy fails.
int16_t curve_set_segments(PathCurve* curve, const uint8_t* block, int32_t size);
// Byte order of size / 32 records while conversion is on (core/store/swap.h);
// a tail shorter than a record is left alone.
void curve_swap_segments(uint8_t* block, int32_t size);
// Registers the converter of the stored path records (group-page tag 15).
void curve_register_swap();
// Inserts a point at index 1..count + 1; 0 for another index, no block or no
// memory.
int16_t curve_insert_point(PathCurve* curve, int16_t index, int16_t y, int16_t x, int16_t smooth);
void curve_point_of(win::POINT* out, const PathCurve* curve, int16_t index);
// The segment (1-based) nearest to the point, and the nearest point on it.
int16_t curve_nearest_point(PathCurve* curve, win::POINT point, win::POINT* out);
// Follows a dragged point along the path from *segment (updated in place).
int16_t curve_track_point(PathCurve* curve, win::POINT point, int16_t* segment, win::POINT* out);
// The 16.16 fraction of the total length at which (x, y) lies on the segment.
Fixed curve_fraction_at(PathCurve* curve, int16_t y, int16_t x, int16_t segment);
void curve_point_at(win::POINT* out, PathCurve* curve, Fixed fraction);
void curve_recalc(PathCurve* curve);
// The sum of the segment lengths of the records in [records, end).
int32_t curve_total_length(const uint8_t* records, const uint8_t* end);
