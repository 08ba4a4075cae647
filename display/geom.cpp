/*
 * Does integer geometry for 16-bit points in 16.16 fixed point: angles, distances, hit tests
 * against a small probe rectangle, and paths of straight and circular segments. A path is a block
 * of packed records, one per point, and each record also describes the segment from its point to
 * the next one. Edits only set needs_recalc; the queries that depend on shapes call curve_recalc
 * first, which rebuilds chords, tangents, arcs and lengths from the positions and smooth flags.
 * Distances along a path come from the stored segment lengths, and the public path calls number
 * points and segments from 1 while the internal helpers count from 0.
 */
#include "display/geom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/mem/err.h"
#include "core/store/swap.h"

namespace {

// Entry k is sin(k / 16) * 65536 as the player has it; read backwards it
// stands for the cosine.
constexpr uint16_t kSineTable[26] = {0,     4093,  8170,  12216, 16213, 20148, 24004, 27766, 31419,
                                     34950, 38344, 41589, 44671, 47579, 50301, 52827, 55146, 57250,
                                     59130, 60780, 62192, 63361, 64283, 64953, 65370, 65532};

// A tangent within this of its chord (about 3 degrees) makes a straight segment.
constexpr Fixed kStraightAngle = 3428;
// Squared distance 2^30, that is 32768 units: curve_nearest_point finds nothing on a curve that
// lies this far away or farther.
constexpr int64_t kNearestLimit = 0x40000000;

// 32-bit wrap of a value computed wider, where the player's 32 bits are meant.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Keeps the low 16 bits, so 40000 becomes -25536; rect_saturated is the variant that clamps
// instead.
int16_t as16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

win::POINT make_point(int64_t x, int64_t y) { return win::POINT{.x = as16(x), .y = as16(y)}; }

// The point at the angle and radius from the centre, rounded.
win::POINT point_on_circle(win::POINT centre, int32_t radius, Fixed angle) {
  // Sine goes with x and cosine with y, so angle 0 points along +y and a quarter turn along +x,
  // the same convention as fixed_atan2. The radius is widened because radius times sine can pass
  // 32 bits.
  return make_point(centre.x + fixed_round(int64_t{radius} * fixed_sin(angle)),
                    centre.y + fixed_round(int64_t{radius} * fixed_cos(angle)));
}

int64_t square(int64_t v) { return v * v; }

}  // namespace

// --- Fixed point and angles --------------------------------------------------------

Fixed fixed_mul(Fixed a, Fixed b) {
  // Multiplying magnitudes and restoring the sign afterwards truncates toward zero for both signs;
  // shifting a negative product would round it down. Results too large saturate at plus or minus
  // 0x7FFFFFFF.
  uint64_t magnitude = (static_cast<uint64_t>(std::llabs(a)) * std::llabs(b)) >> 16;
  bool negative = (a < 0) != (b < 0);
  if (magnitude > 0x7FFFFFFF) return negative ? -0x7FFFFFFF : 0x7FFFFFFF;
  Fixed r = static_cast<Fixed>(magnitude);
  return negative ? -r : r;
}

// Division by zero gives the extreme value with the sign of a, and 0 / 0 counts as positive.
Fixed fixed_div(Fixed a, Fixed b) {
  if (b == 0) return a < 0 ? static_cast<Fixed>(0x80000000u) : 0x7FFFFFFF;
  if (a >= -32768 && a <= 32767) {
    int64_t q = int64_t{a} * 65536 / b;
    // In this range only -32768 / -1 exceeds 32 bits: the quotient is 2^31, one more than the
    // largest value. Negative quotients reach -2^31 at the lowest, which still fits.
    return q > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<Fixed>(q);
  }
  uint32_t ua = static_cast<uint32_t>(std::llabs(a));
  uint32_t ub = static_cast<uint32_t>(std::llabs(b));
  uint32_t dividend, divisor;
  // For larger a the 16-bit scaling is split between the operands to stay within 32 bits, at the
  // price of low divisor bits. With a = 0x20000 (2.0) and b = 0x18000 (1.5) the division is
  // 0x2000000 / 0x180 = 87381, about 1.3333. A divisor shifted down to nothing gives 0x7FFFFFFF
  // before the sign is applied.
  if (ua > 0xFFFFFF) {
    dividend = ua;
    divisor = ub >> 16;
  } else {
    dividend = ua << 8;
    divisor = ub >> 8;
  }
  uint32_t q = divisor == 0 ? 0x7FFFFFFFu : dividend / divisor;
  if ((a < 0) != (b < 0)) q = 0u - q;
  return static_cast<Fixed>(q);
}

int32_t fixed_isqrt(int64_t n) {
  if (n <= 0) return 0;
  // The double is only an estimate, since large n do not fit its mantissa; the two loops move it
  // to the exact floor of the root.
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > static_cast<uint64_t>(n)) --r;
  while ((r + 1) * (r + 1) <= static_cast<uint64_t>(n)) ++r;
  return static_cast<int32_t>(r);
}

Fixed fixed_from_radians(double x) {
  constexpr double kBound = 32767.99998;
  if (std::isnan(x)) return 0;
  if (x >= kBound) return 0x7FFFFFFF;
  if (x <= -kBound) return static_cast<Fixed>(0x80000001u);
  return static_cast<Fixed>(std::trunc(x * 65536.0));
}

// The arguments reach atan2 in the order x, y, so the angle is measured from the +y axis toward
// +x. Every angle here follows this.
Fixed fixed_atan2(int32_t x, int32_t y) { return fixed_from_radians(std::atan2(x, y)); }

Fixed fixed_point_angle(win::POINT p, win::POINT q) { return fixed_atan2(q.x - p.x, q.y - p.y); }

// Adds or takes off the fewest whole turns that bring the angle within half a turn of the
// reference. An angle already that near, or exactly half a turn away, is left as it is. The sums
// are 64-bit because reference plus or minus pi could overflow.
Fixed fixed_wrap_angle(Fixed angle, Fixed reference) {
  int64_t a = angle, ref = reference;
  if (a < ref - FIXED_PI) {
    a += (ref - a + (FIXED_PI - 1)) / FIXED_TWO_PI * FIXED_TWO_PI;
  } else if (a > ref + FIXED_PI) {
    a -= (a - ref + (FIXED_PI - 1)) / FIXED_TWO_PI * FIXED_TWO_PI;
  }
  return wrap32(a);
}

Fixed fixed_sin(Fixed angle) {
  // The remainder keeps the sign of the angle. The steps below fold it into the first quarter
  // turn, using sin(-a) = -sin(a), sin(a + pi) = -sin(a) and sin(pi - a) = sin(a).
  int32_t a = angle % FIXED_TWO_PI;
  bool negative = false;
  if (a < 0) {
    a = -a;
    negative = true;
  }
  if (a > FIXED_PI) {
    a -= FIXED_PI;
    negative = !negative;
  }
  if (a > FIXED_HALF_PI) a = FIXED_PI - a;
  int32_t s;
  if (a == FIXED_HALF_PI) {
    s = FIXED_ONE;
  } else {
    // k picks the table step of 1/16 radian (4096 units) and f is the rest. Below a quarter turn k
    // is at most 25, so 26 - k stays in the table except for k = 0, which therefore takes its own
    // value of 1.0.
    int32_t k = a >> 12, f = a & 0xFFF;
    int32_t c = k == 0 ? 0x10000 : kSineTable[26 - k];
    s = kSineTable[k] + ((f * c) >> 16);
    // A second-order correction, taken off because the sine bends below its tangent. Shifting f *
    // f by 10 first keeps it under 16384, so the product with s stays within 32 bits.
    int32_t t = (s * ((f * f) >> 10)) >> 16;
    s -= (t * 192) >> 13;
  }
  return negative ? -s : s;
}

Fixed fixed_cos(Fixed angle) {
  // Reduced first so that adding pi/2 cannot overflow; the sine reduces by
  // the same turn.
  return fixed_sin(angle % FIXED_TWO_PI + FIXED_HALF_PI);
}

int32_t fixed_round(int64_t product) {
  if (product < 0) return wrap32((product + 0x7FFF) >> 16);
  return wrap32((product >> 16) + ((product >> 15) & 1));
}

// --- Distances -----------------------------------------------------------------------

int32_t dist_distance(win::POINT p, win::POINT q) { return fixed_isqrt(dist_distance_sq(p, q)); }

// Two 16-bit coordinates can differ by 65535, whose square no longer fits 32 signed bits, hence
// the 64-bit result.
int64_t dist_distance_sq(win::POINT p, win::POINT q) {
  return square(q.x - p.x) + square(q.y - p.y);
}

// Finds the foot of the perpendicular on the endless line through p and q; keeping it between the
// ends is left to the caller. Note that y comes before x. Level and upright lines are answered
// first, since m would be 0 or infinite. If p equals q the line counts as level.
void dist_foot_on_line(win::POINT* out, win::POINT p, win::POINT q, int16_t y, int16_t x) {
  if (p.y == q.y) {
    *out = win::POINT{.x = x, .y = p.y};
    return;
  }
  if (p.x == q.x) {
    *out = win::POINT{.x = p.x, .y = y};
    return;
  }
  double m = static_cast<double>(q.y - p.y) / (q.x - p.x);
  double k = 1.0 / m;
  // Intersects the line of slope m with its perpendicular of slope -1/m. m and k have the same
  // sign, so their sum is not 0. For p (0,0), q (10,10) and the point x = 10, y = 0, both are 1
  // and the foot is (5,5).
  double fx = (m * p.x + k * x + (y - p.y)) / (m + k);
  double fy = p.y + m * (fx - p.x);
  *out = make_point(static_cast<int64_t>(fx), static_cast<int64_t>(fy));
}

// --- Hit tests -------------------------------------------------------------------------

namespace {

// Edges are inclusive: rectangles that merely share an edge or a corner touch, and so can a probe
// of zero size.
bool closed_touch(const win::RECT& a, const win::RECT& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Negative amounts grow the rectangle. The edges wrap at 16 bits.
win::RECT inset(const win::RECT& r, int32_t dx, int32_t dy) {
  return win::RECT{.left = as16(r.left + dx),
                   .top = as16(r.top + dy),
                   .right = as16(r.right - dx),
                   .bottom = as16(r.bottom - dy)};
}

int32_t width_of(const win::RECT& r) { return r.right - r.left; }
int32_t height_of(const win::RECT& r) { return r.bottom - r.top; }

win::POINT centre_of(const win::RECT& r) {
  return make_point((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

}  // namespace

// A b whose top and bottom sum to 0, such as an all-zero rectangle, counts as touched wherever a
// is, so with such bounds hit_polygon goes on to test the edges.
int16_t hit_rects_touch(const win::RECT& a, const win::RECT& b) {
  return b.top + b.bottom == 0 || closed_touch(a, b) ? 1 : 0;
}

int16_t hit_rect_frame(const win::RECT& probe, const win::RECT& rect, win::POINT pen,
                       int16_t filled) {
  if (!closed_touch(probe, rect)) return 0;
  if (filled) return 1;
  // The hollow part is shrunk by the probe's size as well as the pen's. For a rectangle 0..100, a
  // pen of 2 and a probe 4 wide, it spans 6..94: at mid-height a probe with its left edge at 1
  // hits, and one at 2 misses.
  win::RECT inner = inset(rect, pen.x + width_of(probe), pen.y + height_of(probe));
  return closed_touch(probe, inner) ? 0 : 1;
}

int16_t hit_oval(const win::RECT& probe, const win::RECT& rect, win::POINT pen, int16_t filled) {
  int32_t w = width_of(probe), h = height_of(probe);
  win::POINT c = centre_of(probe);
  // The probe is reduced to its centre and the oval is grown by the probe's size to make up for
  // it. For a hollow oval the inner one shrinks by pen plus probe in the same way.
  if (!hit_point_in_oval(c, inset(rect, -w, -h))) return 0;
  if (filled) return 1;
  return hit_point_in_oval(c, inset(rect, pen.x + w, pen.y + h)) ? 0 : 1;
}

int16_t hit_point_in_oval(win::POINT point, const win::RECT& rect) {
  win::POINT c = centre_of(rect);
  int64_t a = (rect.right - rect.left) / 2, b = (rect.bottom - rect.top) / 2;
  int64_t dx = std::llabs(point.x - c.x), dy = std::llabs(point.y - c.y);
  // An offset and its half axis are halved together, so their ratio, which is all the test needs,
  // survives apart from dropped bits: 600 against 1000 becomes 150 against 250. The comparison
  // below is the ellipse equation multiplied out to avoid dividing.
  while (dx > 256 || a > 256) {
    dx >>= 1;
    a >>= 1;
  }
  while (dy > 256 || b > 256) {
    dy >>= 1;
    b >>= 1;
  }
  // 64-bit products: a = b = 256 makes a^2 b^2 exactly 2^32.
  return dx * dx * b * b + dy * dy * a * a <= a * a * b * b ? -1 : 0;
}

// The slope is dy/dx in 16.16. An upright pair gives 0, the same as a level one, so a caller has
// to tell them apart itself.
Fixed hit_slope(win::POINT p, win::POINT q) {
  if (q.x == p.x) return 0;
  return wrap32(int64_t{q.y - p.y} * 65536 / (q.x - p.x));
}

// Answers -1 for a hit and 0 for a miss. The tolerance a is half the pen's x size plus the probe's
// width; when it is 0 the two compared slopes coincide and nothing hits.
int16_t hit_segment(const win::RECT& probe, win::POINT p, win::POINT q, win::POINT pen) {
  int32_t a = pen.x / 2 + width_of(probe);
  win::RECT box{.left = std::min(p.x, q.x),
                .top = std::min(p.y, q.y),
                .right = std::max(p.x, q.x),
                .bottom = std::max(p.y, q.y)};
  box = inset(box, -a, -a);
  if (!closed_touch(box, probe)) return 0;
  win::POINT c = centre_of(probe);
  // Swapping the axes of a steep segment keeps its slope within plus or minus 1.0. The box was
  // grown equally on all sides, so comparing its sides still compares the segment's own extents.
  if (height_of(box) > width_of(box)) {
    std::swap(p.x, p.y);
    std::swap(q.x, q.y);
    std::swap(c.x, c.y);
  }
  Fixed s = hit_slope(p, q);
  // The probe's centre is near the line when the segment's slope lies strictly between the slopes
  // to it from p moved by -a and by +a. For p (0,0), q (100,0), a = 5 and a centre at (50,3) these
  // are 8/50 and -2/50, with 0 between them: a hit. At (50,7) both are positive: a miss.
  Fixed below = hit_slope(make_point(p.x, p.y - a), c);
  Fixed above = hit_slope(make_point(p.x, p.y + a), c);
  return (below < s) != (above < s) && s != below && s != above ? -1 : 0;
}

int16_t hit_polygon(const win::RECT& probe, int16_t count, const win::POINT* points,
                    const win::RECT& bounds, win::POINT pen, int16_t closed, int16_t* hit_index) {
  if (count < 1 || !points || !hit_rects_touch(probe, bounds)) return 0;
  // A closed polygon has one edge more, from the last point back to the first; the modulo below
  // supplies its end.
  int16_t edges = closed ? count : static_cast<int16_t>(count - 1);
  for (int16_t i = 0; i < edges; ++i) {
    win::POINT p = points[i], q = points[(i + 1) % count];
    if (p.x == q.x && p.y == q.y) continue;
    if (hit_segment(probe, p, q, pen)) {
      // The index counts from 0 and is written only for a hit on an edge. A hit in the interior
      // leaves it untouched.
      if (hit_index) *hit_index = i;
      return 1;
    }
  }
  if (!closed) return 0;
  int16_t first = 0;
  for (int16_t i = 1; i < count; ++i) {
    if (points[i].y < points[first].y ||
        (points[i].y == points[first].y && points[i].x < points[first].x)) {
      first = i;
    }
  }
  // Even-odd test: a ray runs from the probe's centre to the right limit of 16-bit coordinates,
  // and an odd number of crossings means inside. An area enclosed twice therefore counts as
  // outside.
  win::POINT c = centre_of(probe);
  win::POINT far = make_point(32767, c.y);
  int32_t crossings = 0;
  for (int16_t n = 0; n < count; ++n) {
    win::POINT u = points[(first + n) % count], v = points[(first + n + 1) % count];
    if (u.y == c.y && u.x >= c.x) continue;
    if (hit_segments_cross(u, v, c, far)) ++crossings;
  }
  return crossings & 1 ? 1 : 0;
}

// Each segment must have its ends on different sides of the other. A zero product counts too, so
// touching is crossing.
int16_t hit_segments_cross(win::POINT a, win::POINT b, win::POINT c, win::POINT d) {
  return hit_orientation(a, b, c) * hit_orientation(a, b, d) <= 0 &&
                 hit_orientation(c, d, a) * hit_orientation(c, d, b) <= 0
             ? 1
             : 0;
}

// The sign of the cross product tells the side of p0-p1 on which p2 lies. Points in line need a
// finer answer: -1 behind p0, 0 between the ends, 1 at p1 or beyond. On a level line only the side
// of p0 counts, so a point between the ends there gives 1 or -1.
int16_t hit_orientation(win::POINT p0, win::POINT p1, win::POINT p2) {
  int64_t dx1 = p1.x - p0.x, dy1 = p1.y - p0.y, dx2 = p2.x - p0.x, dy2 = p2.y - p0.y;
  if (dx1 * dy2 > dy1 * dx2) return 1;
  if (dx1 * dy2 < dy1 * dx2) return -1;
  if (p0.y == p1.y && p1.y == p2.y) return p2.x > p0.x ? 1 : p2.x == p0.x ? 0 : -1;
  if (dx1 * dx2 >= 0 && dy1 * dy2 >= 0) {
    return dist_distance_sq(p0, p2) >= dist_distance_sq(p0, p1) ? 1 : 0;
  }
  return -1;
}

// --- Path curves -----------------------------------------------------------------------

namespace {

template <typename T>
T get(const uint8_t* p) {
  // Some 32-bit fields sit at offsets such as 22 and 26, not multiples of 4; memcpy reads them
  // without needing alignment.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

uint8_t* record_at(const PathCurve* curve, int32_t index0) {
  return curve->points + index0 * PATH_POINT_SIZE;
}

// Returns a copy, so a changed record takes effect only once it is stored back.
PathPoint load(const PathCurve* curve, int32_t index0) {
  return path_point_load(record_at(curve, index0));
}
void store(PathCurve* curve, int32_t index0, const PathPoint& p) {
  path_point_store(record_at(curve, index0), p);
}

// The nearest point on segment index0 (to index0 + 1): CURVE_AT_START,
// CURVE_INSIDE or CURVE_AT_END.
int16_t nearest_on_segment(const PathCurve* curve, int32_t index0, win::POINT point,
                           win::POINT* out) {
  PathPoint s = load(curve, index0);
  win::POINT p = s.position, q = load(curve, index0 + 1).position;
  if (s.straight) {
    win::POINT foot;
    dist_foot_on_line(&foot, p, q, point.y, point.x);
    // The foot has been truncated to whole units, so one unit of slack keeps a foot right at an
    // end from being rejected. Otherwise the nearer end is taken, the far one on a tie.
    if (foot.x >= std::min(p.x, q.x) - 1 && foot.x <= std::max(p.x, q.x) + 1 &&
        foot.y >= std::min(p.y, q.y) - 1 && foot.y <= std::max(p.y, q.y) + 1) {
      *out = foot;
      return CURVE_INSIDE;
    }
    if (dist_distance_sq(point, q) <= dist_distance_sq(point, p)) {
      *out = q;
      return CURVE_AT_END;
    }
    *out = p;
    return CURVE_AT_START;
  }
  // Wrapping around the middle of the arc makes the gap outside it split evenly: a point beyond
  // the arc goes to the end it is nearer in angle. With start 0 and sweep 1.0, an angle of -0.2
  // lies before the start. A negative sweep reverses both comparisons.
  Fixed middle = wrap32(int64_t{s.start} + s.sweep / 2);
  Fixed angle = fixed_wrap_angle(fixed_point_angle(s.centre, point), middle);
  int64_t offset = int64_t{angle} - s.start;
  int16_t answer = CURVE_INSIDE;
  bool before = s.sweep >= 0 ? offset < 0 : offset > 0;
  bool beyond = s.sweep >= 0 ? offset > s.sweep : offset < s.sweep;
  if (before) {
    offset = 0;
    answer = CURVE_AT_START;
  } else if (beyond) {
    offset = s.sweep;
    answer = CURVE_AT_END;
  }
  *out = point_on_circle(s.centre, s.radius, wrap32(s.start + offset));
  return answer;
}

// The start tangent of a run whose chords are in records [first, first + n).
Fixed start_tangent(const PathCurve* curve, int32_t first, int32_t n) {
  // A single chord is its own tangent, which makes the segment straight. For more, this picks the
  // start that minimises the sum of squared angles between tangent and chord over the run. The
  // weights are odd numbers over n with alternating signs: two chords give 1.5 * c0 - 0.5 * c1, so
  // 0 and 0.4 radians start at -0.2 and the tangents go on 0.2, 0.6.
  if (n < 2) return load(curve, first).chord;
  int64_t sum = 0, w = 2;
  bool plus = n % 2 == 1;
  for (int32_t i = first + n - 1; i >= first; --i, w += 4, plus = !plus) {
    int64_t term = int64_t{load(curve, i).chord >> 6} * w;
    sum += plus ? term : -term;
  }
  return wrap32(sum / n * 32);
}

// Tangents of records [first, last] from the start tangent: each segment an
// arc making equal angles with its chord at both ends.
void propagate_tangents(PathCurve* curve, int32_t first, int32_t last, Fixed tangent) {
  for (int32_t i = first; i <= last; ++i) {
    PathPoint r = load(curve, i);
    r.tangent = tangent;
    store(curve, i, r);
    // An arc leaves its chord at the angle at which it met it, so the end tangent is twice the
    // chord less the start tangent.
    tangent = wrap32(2 * int64_t{r.chord} - r.tangent);
  }
}

void make_straight(PathPoint* r, win::POINT next) {
  r->straight = 1;
  r->centre = win::POINT{};
  r->radius = 0;
  r->start = 0;
  r->sweep = 0;
  r->length = static_cast<uint16_t>(dist_distance(r->position, next));
}

// The shape of segment i of a run from its tangent and chord.
void shape_segment(PathCurve* curve, int32_t i) {
  PathPoint r = load(curve, i);
  win::POINT next = load(curve, i + 1).position;
  // d is the angle from chord to tangent, within half a turn. The signed radius is distance / (2
  // sin d), its sign telling the side of the centre: distance 100 and d = 30 degrees give radius
  // 100, sweep -60 degrees and length 105.
  Fixed d = fixed_wrap_angle(wrap32(int64_t{r.tangent} - r.chord), 0);
  Fixed sine = fixed_sin(d);
  int64_t distance = dist_distance(r.position, next);
  // Near |d| = pi the sine vanishes and the radius grows past any 16-bit
  // field: such a segment is drawn straight.
  int64_t e = sine == 0 ? 0 : distance * 0x8000 / sine;
  if (std::abs(d) <= kStraightAngle || sine == 0 || e == 0 || std::llabs(e) > 0x7FFF) {
    make_straight(&r, next);
    store(curve, i, r);
    return;
  }
  r.straight = 0;
  r.radius = static_cast<int16_t>(std::llabs(e));
  // The centre lies at right angles to the tangent, so the start angle, seen from the centre, is
  // the tangent plus or minus a quarter turn according to the sign of e.
  r.centre = make_point(r.position.x - fixed_round(e * fixed_cos(r.tangent)),
                        r.position.y + fixed_round(e * fixed_sin(r.tangent)));
  r.start = wrap32(int64_t{r.tangent} + (e > 0 ? FIXED_HALF_PI : -FIXED_HALF_PI));
  int64_t sweep = -2 * int64_t{d};
  if (sweep > FIXED_TWO_PI) sweep -= 2 * int64_t{FIXED_TWO_PI};
  if (sweep < -FIXED_TWO_PI) sweep += 2 * int64_t{FIXED_TWO_PI};
  r.sweep = wrap32(sweep);
  r.length = static_cast<uint16_t>(fixed_round(int64_t{r.radius} * std::llabs(sweep)));
  store(curve, i, r);
}

// A run of smooth points over records [first, last]: segments first..last-1.
void recalc_run(PathCurve* curve, int32_t first, int32_t last) {
  for (int32_t i = first; i < last; ++i) {
    PathPoint r = load(curve, i);
    Fixed projected = 0;
    if (i > first) {
      // The tangents so far are provisional and serve only to predict where segment i - 1 ends up
      // pointing. The next chord is unwrapped next to that direction, so a chord of -3.1 after one
      // of 3.0 becomes about 3.18; a jump of a full turn would upset the weighted sum in
      // start_tangent.
      propagate_tangents(curve, first, i - 1, start_tangent(curve, first, i - first));
      PathPoint prev = load(curve, i - 1);
      projected = wrap32(2 * int64_t{prev.chord} - prev.tangent);
    }
    r.chord =
        fixed_wrap_angle(fixed_point_angle(r.position, load(curve, i + 1).position), projected);
    store(curve, i, r);
  }
  // Now that all chords are known the tangents are computed again for good. The shapes depend on
  // them and so come last.
  propagate_tangents(curve, first, last, start_tangent(curve, first, last - first));
  for (int32_t i = first; i < last; ++i) shape_segment(curve, i);
}

}  // namespace

PathPoint path_point_load(const uint8_t* r) {
  return PathPoint{.position = get<win::POINT>(r),
                   .smooth = get<int16_t>(r + 4),
                   .straight = get<int16_t>(r + 6),
                   .tangent = get<Fixed>(r + 8),
                   .chord = get<Fixed>(r + 12),
                   .centre = get<win::POINT>(r + 16),
                   .radius = get<int16_t>(r + 20),
                   .start = get<Fixed>(r + 22),
                   .sweep = get<Fixed>(r + 26),
                   .length = get<uint16_t>(r + 30)};
}

void path_point_store(uint8_t* r, const PathPoint& p) {
  put(r, p.position);
  put(r + 4, p.smooth);
  put(r + 6, p.straight);
  put(r + 8, p.tangent);
  put(r + 12, p.chord);
  put(r + 16, p.centre);
  put(r + 20, p.radius);
  put(r + 22, p.start);
  put(r + 26, p.sweep);
  put(r + 30, p.length);
}

int16_t curve_init(PathCurve* curve) {
  *curve = PathCurve{};
  // An empty curve still owns a block, because a null points means an unusable curve to the other
  // calls. Any block held before is not released here.
  curve->points = mem_alloc(0, MEM_MOVABLE | MEM_ZEROINIT);
  return curve->points ? 1 : 0;
}

void curve_free(PathCurve* curve) {
  mem_free(curve->points);
  curve->points = nullptr;
  curve->count = 0;
}

MemBlockRef curve_get_segments(PathCurve* curve, int32_t* size) {
  *size = 0;
  if (!curve->points || curve->count <= 0) return nullptr;
  // Brings the records up to date first, so that the copy carries finished shapes:
  // curve_set_segments takes them over without a recalculation.
  curve_recalc(curve);
  int32_t bytes = curve->count * PATH_POINT_SIZE;
  MemBlockRef copy = mem_dup_bytes(curve->points, bytes);
  if (copy) *size = bytes;
  return copy;
}

int16_t curve_set_segments(PathCurve* curve, const uint8_t* block, int32_t size) {
  int32_t count = size > 0 ? size / PATH_POINT_SIZE : 0;
  if (count > 0x7FFF) return 0;
  // Copied before the old block is freed, so a failure leaves the curve as it was. Bytes after the
  // last whole record are dropped.
  MemBlockRef copy = mem_dup_bytes(block, count * PATH_POINT_SIZE);
  if (!copy) return 0;
  mem_free(curve->points);
  curve->points = copy;
  curve->count = static_cast<int16_t>(count);
  curve->stored = 0;
  curve->needs_recalc = 0;
  curve->total = count > 1 ? curve_total_length(copy, record_at(curve, count - 1)) : 0;
  return 1;
}

void curve_swap_segments(uint8_t* block, int32_t size) {
  // One code for each field in the order of path_point_load, a point counting as one long; a
  // change to the layout has to be made in both and in the length offset of curve_total_length.
  static const uint8_t kRecord[] = {SWAP_LONG, SWAP_WORD, SWAP_WORD, SWAP_LONG,
                                    SWAP_LONG, SWAP_LONG, SWAP_WORD, SWAP_LONG,
                                    SWAP_LONG, SWAP_WORD, SWAP_END};
  static_assert(sizeof kRecord == 11);
  if (!block || size < PATH_POINT_SIZE) return;
  swap_struct_array(block, kRecord, size / PATH_POINT_SIZE);
}

void curve_register_swap() {
  swap_register_item(SWAP_ITEM_PATH,
                     [](uint16_t, uint8_t* data, int32_t length, int16_t) -> int16_t {
                       curve_swap_segments(data, length);
                       return ERR_NONE;
                     });
}

int16_t curve_insert_point(PathCurve* curve, int16_t index, int16_t y, int16_t x, int16_t smooth) {
  // The index runs from 1 to count + 1, the last appending. The count is a 16-bit field, so 0x7FFF
  // points are the limit.
  if (!curve->points || index < 1 || index > curve->count + 1 || curve->count == 0x7FFF) return 0;
  int32_t count = curve->count;
  MemBlockRef grown = mem_realloc(curve->points, (count + 1) * PATH_POINT_SIZE, MEM_MOVABLE);
  if (!grown) return 0;
  curve->points = grown;
  // Taken only after the reallocation, which may have moved the block. With 3 points and index 2,
  // two records move up.
  uint8_t* at = record_at(curve, index - 1);
  std::memmove(at + PATH_POINT_SIZE, at,
               static_cast<size_t>(count - (index - 1)) * PATH_POINT_SIZE);
  PathPoint p{};
  p.position = win::POINT{.x = x, .y = y};
  p.smooth = smooth;
  path_point_store(at, p);
  curve->count = static_cast<int16_t>(count + 1);
  curve->needs_recalc = 1;
  return 1;
}

void curve_point_of(win::POINT* out, const PathCurve* curve, int16_t index) {
  *out = win::POINT{};
  if (curve->points && index >= 1 && index <= curve->count) *out = load(curve, index - 1).position;
}

int16_t curve_nearest_point(PathCurve* curve, win::POINT point, win::POINT* out) {
  *out = point;
  if (curve->count <= 0 || !curve->points) return 0;
  if (curve->count == 1) {
    *out = load(curve, 0).position;
    return 1;
  }
  curve_recalc(curve);
  int64_t best = kNearestLimit;
  int16_t answer = 0;
  for (int32_t i = 0; i + 1 < curve->count; ++i) {
    win::POINT on;
    nearest_on_segment(curve, i, point, &on);
    int64_t d = dist_distance_sq(on, point);
    // On a tie the earliest segment wins. If nothing is near enough the answer is 0 and out keeps
    // the given point.
    if (d < best) {
      best = d;
      answer = static_cast<int16_t>(i + 1);
      *out = on;
    }
  }
  return answer;
}

int16_t curve_track_point(PathCurve* curve, win::POINT point, int16_t* segment, win::POINT* out) {
  if (curve->count < 2 || !curve->points) {
    *out = point;
    *segment = 1;
    return CURVE_AT_END;
  }
  curve_recalc(curve);
  int32_t last = curve->count - 1;
  int32_t seg = std::clamp<int32_t>(*segment, 1, last);
  // The walk starts from the caller's segment and finds a nearby nearest point, not necessarily
  // the nearest of the whole curve. It never turns back: if segment 2 says past its end and
  // segment 3 says before its start, it stops at their shared point and answers CURVE_INSIDE.
  // Without this it would swing between the two forever.
  int step = 0;  // the direction of the previous step: +1 forward, -1 back
  for (;;) {
    int16_t where = nearest_on_segment(curve, seg - 1, point, out);
    if (where == CURVE_AT_END && step >= 0) {
      if (seg == last) {
        *out = load(curve, last).position;
        *segment = static_cast<int16_t>(seg);
        return CURVE_AT_END;
      }
      ++seg;
      step = 1;
      continue;
    }
    if (where == CURVE_AT_START && step <= 0) {
      if (seg == 1) {
        *out = load(curve, 0).position;
        *segment = 1;
        return CURVE_AT_START;
      }
      --seg;
      step = -1;
      continue;
    }
    *segment = static_cast<int16_t>(seg);
    return CURVE_INSIDE;
  }
}

Fixed curve_fraction_at(PathCurve* curve, int16_t y, int16_t x, int16_t segment) {
  if (!curve->points || curve->count < 2 || segment >= curve->count) return FIXED_ONE;
  curve_recalc(curve);
  if (curve->total == 0) return FIXED_ONE;
  int32_t seg = std::max<int32_t>(segment, 1);
  double before = 0;
  for (int32_t i = 0; i + 1 < seg; ++i) before += load(curve, i).length;
  PathPoint s = load(curve, seg - 1);
  win::POINT point{.x = x, .y = y};
  double along;
  if (s.straight) {
    along = std::sqrt(static_cast<double>(dist_distance_sq(s.position, point)));
  } else {
    Fixed middle = wrap32(int64_t{s.start} + s.sweep / 2);
    Fixed angle = fixed_wrap_angle(fixed_point_angle(s.centre, point), middle);
    // Arc length is angle times radius. The point is taken to lie on the given segment. With
    // lengths 100 and 50, a point 25 along segment 2 gives 125/150, or 54613.
    along = std::fabs(static_cast<double>(int64_t{angle} - s.start)) / 65536.0 * s.radius;
  }
  return wrap32(static_cast<int64_t>((before + along) * 65536.0 / curve->total));
}

void curve_point_at(win::POINT* out, PathCurve* curve, Fixed fraction) {
  *out = win::POINT{};
  if (!curve->points || curve->count <= 0) return;
  if (curve->count == 1 || fraction == 0) {
    *out = load(curve, 0).position;
    return;
  }
  curve_recalc(curve);
  // The fraction becomes a distance, and the walk takes off whole segments. With lengths 100 and
  // 50, a fraction of 0.8 is 120, which leaves 20 in the second segment, so r is 0.4. A distance
  // that ends exactly on a joint belongs to the next segment, and 1.0 runs through to the last
  // point.
  int64_t h = fixed_round(int64_t{fraction} * curve->total);
  int32_t i = 0;
  while (i + 1 < curve->count && h >= load(curve, i).length) h -= load(curve, i++).length;
  if (i + 1 >= curve->count) {
    *out = load(curve, curve->count - 1).position;
    return;
  }
  PathPoint s = load(curve, i);
  // The walk passes over segments of zero length unless the fraction is negative; this keeps that
  // case from dividing by zero.
  if (s.length == 0) {
    *out = s.position;
    return;
  }
  int64_t r = h * 65536 / s.length;
  if (s.straight) {
    win::POINT e = load(curve, i + 1).position;
    *out = make_point(s.position.x + fixed_round(r * (e.x - s.position.x)),
                      s.position.y + fixed_round(r * (e.y - s.position.y)));
    return;
  }
  Fixed angle = wrap32(int64_t{s.start} + fixed_mul(wrap32(r), s.sweep));
  *out = point_on_circle(s.centre, s.radius, angle);
}

void curve_recalc(PathCurve* curve) {
  if (!curve->needs_recalc || !curve->points) return;
  curve->needs_recalc = 0;
  int32_t n = curve->count;
  if (n < 2) {
    curve->total = 0;
    return;
  }
  int32_t i = 0;
  while (i < n - 1) {
    // A segment is curved if its end point is smooth, or if it is the first and the curve starts
    // smooth. The run goes on to the next corner or the last point: smooth flags 0, 1, 0, 0 give a
    // run over the first two segments and then a straight one.
    bool run = load(curve, i + 1).smooth || (i == 0 && load(curve, 0).smooth);
    if (!run) {
      PathPoint r = load(curve, i);
      make_straight(&r, load(curve, i + 1).position);
      r.tangent = 0;
      r.chord = 0;
      store(curve, i, r);
      ++i;
      continue;
    }
    int32_t last = i + 1;
    while (last < n - 1 && load(curve, last).smooth) ++last;
    recalc_run(curve, i, last);
    i = last;
  }
  curve->total = curve_total_length(curve->points, record_at(curve, n - 1));
}

int32_t curve_total_length(const uint8_t* records, const uint8_t* end) {
  int32_t total = 0;
  // end is the last point's record and is left out, since no segment starts there.
  for (const uint8_t* r = records; r && r + PATH_POINT_SIZE <= end; r += PATH_POINT_SIZE) {
    total += get<uint16_t>(r + 30);
  }
  return total;
}

win::RECT rect_saturated(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  auto c16 = [](int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); };
  return win::RECT{.left = c16(left), .top = c16(top), .right = c16(right), .bottom = c16(bottom)};
}
