// Geometry: fixed point at its limits, the sine against the real one, hit
// tests at the corners where 32 bits would wrap, and path curves built,
// walked, tracked and byte-swapped.
#include "display/geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/mem/err.h"
#include "core/store/swap.h"
#include "tests/display/rects.h"

namespace {

using pgn_test::pt;
using pgn_test::rc;

// The lowest Fixed, -32768.0 with 16 fraction bits. Its magnitude has no positive counterpart in
// 32 bits, which makes it the awkward operand in the cases below.
constexpr Fixed kMin = static_cast<Fixed>(0x80000000u);

// The product is a * b / 65536, cut toward zero and held between -0x7FFFFFFF and 0x7FFFFFFF, so a
// negative overflow stops one unit short of kMin. 0x3FFFFFFF times 2.0 is 0x7FFFFFFE, the last
// doubling that still fits; 0x40000000 times 2.0 is one step too far and saturates.
TEST(FixedTest, MulSaturatesAndTruncatesTowardZero) {
  struct Case {
    Fixed a, b, want;
  } cases[] = {
      {0x7FFFFFFF, 0x20000, 0x7FFFFFFF},
      {-0x7FFFFFFF, 0x20000, -0x7FFFFFFF},
      {kMin, kMin, 0x7FFFFFFF},
      {0x10000, 0x10000, 0x10000},
      {3, 0x8000, 1},    // 1.5 truncated
      {-3, 0x8000, -1},  // toward zero, not -2
      {0x40000000, 0x20000, 0x7FFFFFFF},
      {0x3FFFFFFF, 0x20000, 0x7FFFFFFE},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed_mul(c.a, c.b), c.want) << c.a << " * " << c.b;
}

// The quotient is worked out differently by the size of a, and the rows pin the precision lost on
// each path. 0x100000 / 0x20000 becomes 0x10000000 / 0x200 = 0x80000, which is 16 / 2 = 8. The
// negative limit also depends on the path: a zero b gives kMin, while a b that only shifts down to
// zero gives -0x7FFFFFFF.
TEST(FixedTest, DivBranchesAndLimits) {
  struct Case {
    Fixed a, b, want;
  } cases[] = {
      {1, 0, 0x7FFFFFFF},
      {-1, 0, kMin},
      {0, 0, 0x7FFFFFFF},
      {-32768, -1, 0x7FFFFFFF},  // would trap in 32 bits
      {-32768, 1, kMin},
      {1, 2, 0x8000},
      {-1, 3, -21845},
      {32767, 0x10000, 32767},
      // |a| <= 0xFFFFFF: (|a| << 8) / (|b| >> 8).
      {0x100000, 0x20000, 0x80000},
      {0x100000, 0xFF, 0x7FFFFFFF},  // divisor 0
      {-0x100000, 0xFF, -0x7FFFFFFF},
      // |a| > 0xFFFFFF: |a| / (|b| >> 16).
      {0x1000000, 0x20000, 0x800000},
      {0x7FFFFFFF, -0x10000, -0x7FFFFFFF},
      {0x1000000, 0xFFFF, 0x7FFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed_div(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(FixedTest, FromRadiansBoundsIsqrtAndWrap) {
  EXPECT_EQ(fixed_from_radians(1.5), 0x18000);
  EXPECT_EQ(fixed_from_radians(-1.00001), -65536);
  // Plain truncation would give 0x7FFFFFFE here, as the product is about 2147483646.7; so close to
  // 32768 the result goes to the limit instead. 32767.9999 below is still truncated normally, to
  // 0x7FFFFFF9.
  EXPECT_EQ(fixed_from_radians(32767.99998), 0x7FFFFFFF);
  EXPECT_EQ(fixed_from_radians(-32767.99998), static_cast<Fixed>(0x80000001u));
  EXPECT_EQ(fixed_from_radians(32767.9999), 0x7FFFFFF9);
  // NaN needs its own answer, because converting it to an integer is undefined in C++.
  EXPECT_EQ(fixed_from_radians(std::nan("")), 0);

  EXPECT_EQ(fixed_isqrt(0), 0);
  EXPECT_EQ(fixed_isqrt(-5), 0);
  EXPECT_EQ(fixed_isqrt(15), 3);
  EXPECT_EQ(fixed_isqrt(16), 4);
  EXPECT_EQ(fixed_isqrt(0x7FFFFFFF), 46340);
  // 46341 squared is 2147488281, past signed 32 bits, so the argument has to stay 64 bits wide.
  // One less must still give 46340: the root is rounded down, not to the nearest.
  EXPECT_EQ(fixed_isqrt(int64_t{46341} * 46341 - 1), 46340);

  // The second argument is the angle to stay near: whole turns are added or taken off until the
  // result is within pi of it. Exactly +pi is kept, and one unit more goes round to the negative
  // side.
  EXPECT_EQ(fixed_wrap_angle(FIXED_PI, 0), FIXED_PI);
  EXPECT_EQ(fixed_wrap_angle(FIXED_PI + 1, 0), FIXED_PI + 1 - FIXED_TWO_PI);
  EXPECT_EQ(fixed_wrap_angle(-FIXED_PI - 1, 0), -FIXED_PI - 1 + FIXED_TWO_PI);
  EXPECT_EQ(fixed_wrap_angle(5 * FIXED_TWO_PI + 7, 0), 7);
  EXPECT_EQ(fixed_wrap_angle(0, 3 * FIXED_TWO_PI), 3 * FIXED_TWO_PI);

  // Angles from +y towards +x.
  EXPECT_EQ(fixed_point_angle(pt(0, 0), pt(0, 10)), 0);
  EXPECT_EQ(fixed_point_angle(pt(0, 0), pt(10, 0)), 102943);  // pi/2 truncated
  EXPECT_EQ(fixed_point_angle(pt(0, 0), pt(-10, 0)), -102943);
}

TEST(FixedTest, SineExactPointsAndErrorOverASweep) {
  EXPECT_EQ(fixed_sin(FIXED_HALF_PI), 0x10000);
  EXPECT_EQ(fixed_sin(-FIXED_HALF_PI), -0x10000);
  EXPECT_EQ(fixed_sin(0), 0);
  EXPECT_EQ(fixed_sin(FIXED_PI), 0);
  // The table has 16 entries to the radian, so this angle falls on an entry and needs no
  // correction. The real value is 55146.6, cut to 55146.
  EXPECT_EQ(fixed_sin(16 << 12), 55146);  // one radian: table entry 16
  EXPECT_EQ(fixed_cos(0), 0x10000);
  EXPECT_EQ(fixed_sin(FIXED_HALF_PI + 3 * FIXED_TWO_PI), 0x10000);
  // The expected side drops the whole turns before it adds the quarter turn, because 0x7FFFFFFF +
  // FIXED_HALF_PI would overflow 32 bits.
  EXPECT_EQ(fixed_cos(0x7FFFFFFF), fixed_sin(0x7FFFFFFF % FIXED_TWO_PI + FIXED_HALF_PI));

  int32_t worst = 0;
  // Two turns each way, in steps of 97 units so that the samples fall at varying places between
  // table entries. The sine must also be exactly odd, not just close. The worst error is compared
  // for equality, so a more accurate sine fails this test just as a poorer one does.
  for (Fixed a = -2 * FIXED_TWO_PI; a <= 2 * FIXED_TWO_PI; a += 97) {
    int32_t exact = static_cast<int32_t>(std::lround(std::sin(a / 65536.0) * 65536.0));
    worst = std::max(worst, std::abs(fixed_sin(a) - exact));
    ASSERT_EQ(fixed_sin(-a), -fixed_sin(a)) << a;
  }
  // The player's table and its correction stay this close to the sine.
  EXPECT_EQ(worst, 47);
}

// Halves go away from zero on both sides, so rounding -v gives the negative of rounding v. One
// unit less than a half goes toward zero.
TEST(FixedTest, RoundingOfProducts) {
  EXPECT_EQ(fixed_round(0x18000), 2);  // 1.5 up
  EXPECT_EQ(fixed_round(0x17FFF), 1);
  EXPECT_EQ(fixed_round(-0x18000), -2);  // -1.5 away from zero too
  EXPECT_EQ(fixed_round(-0x17FFF), -1);
  EXPECT_EQ(fixed_round(int64_t{3000} * 0x10000), 3000);
}

TEST(DistTest, DistancesAndFeet) {
  EXPECT_EQ(dist_distance(pt(0, 0), pt(3, 4)), 5);
  // Coordinates at the 16-bit extremes differ by 65535, and the sum of the two squares is
  // 8589672450. The squared distance therefore has to be computed and returned in 64 bits.
  EXPECT_EQ(dist_distance_sq(pt(-32768, -32768), pt(32767, 32767)), int64_t{2} * 65535 * 65535);
  EXPECT_EQ(dist_distance(pt(-32768, 0), pt(32767, 0)), 65535);

  win::POINT f;
  // The point is passed as y, then x: here it is (3, 9), and its foot on the line y = 5 is (3, 5).
  // Horizontal and vertical lines come first because one of their differences is zero; the
  // diagonal takes the general case.
  dist_foot_on_line(&f, pt(0, 5), pt(10, 5), 9, 3);
  EXPECT_EQ(f.x, 3);
  EXPECT_EQ(f.y, 5);
  dist_foot_on_line(&f, pt(2, 0), pt(2, 10), 9, 3);
  EXPECT_EQ(f.x, 2);
  EXPECT_EQ(f.y, 9);
  dist_foot_on_line(&f, pt(0, 0), pt(10, 10), 0, 10);
  EXPECT_EQ(f.x, 5);
  EXPECT_EQ(f.y, 5);
}

TEST(HitTest, RectanglesAndFrames) {
  EXPECT_EQ(hit_rects_touch(rc(0, 0, 10, 10), rc(10, 10, 20, 20)), 1);  // corners touch
  EXPECT_EQ(hit_rects_touch(rc(0, 0, 10, 10), rc(11, 0, 20, 10)), 0);
  // The second rectangle starts at x 500, far right of 10, and the answer is still 1. A result of
  // 1 is therefore no proof that the two overlap.
  EXPECT_EQ(hit_rects_touch(rc(0, 0, 10, 10), rc(500, -5, 600, 5)), 1);  // unset
  win::RECT frame = rc(0, 0, 100, 100);
  win::POINT pen = pt(2, 2);
  // The last argument says whether the inside counts. With 0 only the band drawn by the pen is
  // hit; with 1 the hole is hit too, but a place outside the frame still is not.
  EXPECT_EQ(hit_rect_frame(rc(0, 49, 2, 51), frame, pen, 0), 1);    // on the left edge
  EXPECT_EQ(hit_rect_frame(rc(49, 49, 51, 51), frame, pen, 0), 0);  // in the hole
  EXPECT_EQ(hit_rect_frame(rc(49, 49, 51, 51), frame, pen, 1), 1);
  EXPECT_EQ(hit_rect_frame(rc(200, 0, 202, 2), frame, pen, 1), 0);
}

// The pairs of neighbouring points fix the edge. In the 480 oval (70, 70) is 170 from the centre
// both ways, and 2 * 170 * 170 = 57800 is over 240 * 240 = 57600; at (72, 72) the sum is 56448,
// inside. In the 512 oval halving loses a bit: 257 becomes 128, equal to the halved axis, so x 513
// is still in, while 258 becomes 129 and is out.
TEST(HitTest, OvalsAtTheCornersWhere32BitsWrap) {
  struct Case {
    win::RECT oval;
    win::POINT point;
    // -1 for a point inside or on the edge, 0 for one outside; callers should test for non-zero,
    // not for 1.
    int16_t want;
  } cases[] = {
      // 480 x 480: the sums of products pass signed 32 bits.
      {rc(0, 0, 480, 480), pt(240, 240), -1},
      {rc(0, 0, 480, 480), pt(240, 0), -1},
      {rc(0, 0, 480, 480), pt(0, 0), 0},
      {rc(0, 0, 480, 480), pt(70, 70), 0},
      {rc(0, 0, 480, 480), pt(72, 72), -1},
      // 512 x 512: a = b = 256, a^2 b^2 = 2^32 (0 in 32 bits).
      {rc(0, 0, 512, 512), pt(256, 256), -1},
      {rc(0, 0, 512, 512), pt(256, 0), -1},
      {rc(0, 0, 512, 512), pt(75, 75), -1},
      {rc(0, 0, 512, 512), pt(74, 74), 0},
      {rc(0, 0, 512, 512), pt(0, 0), 0},
      {rc(0, 0, 512, 512), pt(512, 256), -1},
      {rc(0, 0, 512, 512), pt(513, 256), -1},  // halved with the axis: 128 of 128
      {rc(0, 0, 512, 512), pt(514, 256), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hit_point_in_oval(c.point, c.oval), c.want) << c.point.x << "," << c.point.y;
  }
  win::RECT ring = rc(0, 0, 100, 100);
  EXPECT_EQ(hit_oval(rc(49, 0, 51, 2), ring, pt(1, 1), 0), 1);
  EXPECT_EQ(hit_oval(rc(49, 49, 51, 51), ring, pt(1, 1), 0), 0);
  EXPECT_EQ(hit_oval(rc(49, 49, 51, 51), ring, pt(1, 1), 1), 1);
  // Inside the bounding box but outside the oval: (2, 2) is 48 from the centre both ways, and 4608
  // is over 50 * 50 = 2500. Filling the oval does not make its box corners a hit.
  EXPECT_EQ(hit_oval(rc(1, 1, 3, 3), ring, pt(1, 1), 1), 0);
}

TEST(HitTest, SegmentsOrientationAndPolygons) {
  EXPECT_EQ(hit_slope(pt(0, 0), pt(2, 1)), 0x8000);
  // A vertical line gives 0, the same as a horizontal one, so the slope alone cannot tell them
  // apart.
  EXPECT_EQ(hit_slope(pt(3, 0), pt(3, 9)), 0);
  // A rise of 65535 over a run of 1 keeps only its low 32 bits, 0xFFFF0000, which reads as -1.0.
  EXPECT_EQ(hit_slope(pt(-32768, -32768), pt(-32767, 32767)), static_cast<Fixed>(0xFFFF0000u));

  win::POINT pen = pt(2, 2);
  EXPECT_EQ(hit_segment(rc(49, 49, 51, 51), pt(0, 0), pt(100, 100), pen), -1);
  EXPECT_EQ(hit_segment(rc(49, 59, 51, 61), pt(0, 0), pt(100, 100), pen), 0);
  EXPECT_EQ(hit_segment(rc(9, 50, 11, 52), pt(10, 0), pt(10, 100), pen), -1);  // steep
  EXPECT_EQ(hit_segment(rc(20, 50, 22, 52), pt(10, 0), pt(10, 100), pen), 0);

  // 1 is a turn from +x towards +y, -1 the other way. Points on one line have an order too: -1
  // when the third lies behind the first, 0 when it lies between the first two or on an end, 1
  // when it lies beyond the second.
  EXPECT_EQ(hit_orientation(pt(0, 0), pt(10, 0), pt(0, 10)), 1);
  EXPECT_EQ(hit_orientation(pt(0, 0), pt(0, 10), pt(10, 0)), -1);
  EXPECT_EQ(hit_orientation(pt(0, 0), pt(5, 0), pt(-1, 0)), -1);
  EXPECT_EQ(hit_orientation(pt(0, 0), pt(5, 0), pt(0, 0)), 0);
  EXPECT_EQ(hit_orientation(pt(0, 0), pt(5, 5), pt(9, 9)), 1);
  EXPECT_EQ(hit_orientation(pt(0, 0), pt(5, 5), pt(2, 2)), 0);
  EXPECT_EQ(hit_orientation(pt(0, 0), pt(5, 5), pt(-2, -2)), -1);
  // Products of 16-bit extremes pass 32 bits.
  EXPECT_EQ(hit_orientation(pt(-32768, -32768), pt(32767, -32768), pt(-32768, 32767)), 1);
  EXPECT_EQ(hit_segments_cross(pt(0, 0), pt(10, 10), pt(0, 10), pt(10, 0)), 1);
  EXPECT_EQ(hit_segments_cross(pt(0, 0), pt(10, 10), pt(20, 0), pt(30, 5)), 0);

  const win::POINT square[] = {pt(0, 0), pt(100, 0), pt(100, 100), pt(0, 100)};
  win::RECT bounds = rc(0, 0, 100, 100);
  // Edges are numbered from 0 by the point they start at, so edge 1 runs from (100, 0) to (100,
  // 100) and edge 3 closes the square. With filling on, a place on an edge still reports that
  // edge.
  int16_t index = -1;
  EXPECT_EQ(hit_polygon(rc(49, 49, 51, 51), 4, square, bounds, pen, 1, &index), 1);
  EXPECT_EQ(index, -1);  // inside, no edge
  EXPECT_EQ(hit_polygon(rc(49, 49, 51, 51), 4, square, bounds, pen, 0, &index), 0);
  EXPECT_EQ(hit_polygon(rc(99, 49, 101, 51), 4, square, bounds, pen, 0, &index), 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(hit_polygon(rc(-1, 49, 1, 51), 4, square, bounds, pen, 1, &index), 1);
  EXPECT_EQ(index, 3);  // the closing edge
  EXPECT_EQ(hit_polygon(rc(149, 49, 151, 51), 4, square, bounds, pen, 1, &index), 0);
  EXPECT_EQ(hit_polygon(rc(149, 49, 151, 51), 4, square, rc(0, 0, 0, 0), pen, 1, &index), 0);
}

// --- Path curves ---------------------------------------------------------------------

struct CurveFixture : ::testing::Test {
  // Set up and freed by the fixture for each test. Points are stored as packed records in
  // curve.points, and the segment that leaves a point keeps its length and arc in that point's
  // record.
  PathCurve curve{};
  void SetUp() override { ASSERT_EQ(curve_init(&curve), 1); }
  void TearDown() override { curve_free(&curve); }
  void add(int16_t x, int16_t y, int16_t smooth) {
    // Positions count from 1, so count + 1 appends. The call takes y before x, the reverse of this
    // helper's own order.
    ASSERT_EQ(curve_insert_point(&curve, static_cast<int16_t>(curve.count + 1), y, x, smooth), 1);
  }
  // Returns a loaded copy of record i, counted from 1; changing it does not change the curve.
  // Derived fields are current only after a recalculation.
  PathPoint at(int i) { return path_point_load(curve.points + (i - 1) * PATH_POINT_SIZE); }
};

using CurveTest = CurveFixture;

// The segments are 50 and 60 long. Half of 110 is 55, so the point is 5 into the second segment,
// at (30, 45); a quarter is 27.5 along the first, about (16.5, 22), rounded to (17, 22). Fractions
// below 0 or above 1 stop at the ends.
TEST_F(CurveTest, StraightPathLengthsPointsAndFractions) {
  add(0, 0, 0);
  add(30, 40, 0);
  add(30, 100, 0);
  EXPECT_EQ(curve.needs_recalc, 1);
  curve_recalc(&curve);
  EXPECT_EQ(at(1).straight, 1);
  EXPECT_EQ(at(1).length, 50);
  EXPECT_EQ(at(2).length, 60);
  EXPECT_EQ(curve.total, 110);

  struct Case {
    Fixed fraction;
    int16_t x, y;
  } cases[] = {{0, 0, 0},        {0x10000, 30, 100}, {0x8000, 30, 45},
               {0x4000, 17, 22}, {-5, 0, 0},         {0x20000, 30, 100}};
  for (const Case& c : cases) {
    win::POINT p;
    curve_point_at(&p, &curve, c.fraction);
    EXPECT_EQ(p.x, c.x) << c.fraction;
    EXPECT_EQ(p.y, c.y) << c.fraction;
  }
  // The arguments are y, x and the segment. (30, 40) begins segment 2, so the 50 units of segment
  // 1 lie behind it.
  EXPECT_EQ(curve_fraction_at(&curve, 40, 30, 2), 50 * 65536 / 110);
  EXPECT_EQ(curve_fraction_at(&curve, 100, 30, 2), 0x10000);
  EXPECT_EQ(curve_fraction_at(&curve, 0, 0, 3), 0x10000);  // no segment 3

  win::POINT p;
  curve_point_of(&p, &curve, 2);
  EXPECT_EQ(p.x, 30);
  curve_point_of(&p, &curve, 4);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0);
  // With three points the valid places are 1 to 4, the last one appending; 5 and 0 are refused.
  EXPECT_EQ(curve_insert_point(&curve, 5, 0, 0, 0), 0);
  EXPECT_EQ(curve_insert_point(&curve, 0, 0, 0, 0), 0);
}

// Nearest searches the whole path, while tracking starts from a given segment and moves to a
// neighbour when the foot of the dragged point falls past an end. From segment 1, (110, 50) has
// its foot at x 110, beyond 100, so tracking goes on to segment 2 and gives (100, 50).
TEST_F(CurveTest, NearestAndTrackedPoints) {
  add(0, 0, 0);
  add(100, 0, 0);
  add(100, 100, 0);
  win::POINT out;
  EXPECT_EQ(curve_nearest_point(&curve, pt(50, 7), &out), 1);
  EXPECT_EQ(out.x, 50);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(curve_nearest_point(&curve, pt(107, 60), &out), 2);
  EXPECT_EQ(out.x, 100);
  EXPECT_EQ(out.y, 60);

  struct Case {
    win::POINT drag;
    int16_t from, answer, segment, x, y;
  } cases[] = {
      {pt(50, 5), 1, CURVE_INSIDE, 1, 50, 0},
      {pt(110, 50), 1, CURVE_INSIDE, 2, 100, 50},  // steps forward
      {pt(120, 200), 1, CURVE_AT_END, 2, 100, 100},
      {pt(-20, -5), 2, CURVE_AT_START, 1, 0, 0},  // steps back to the first
      {pt(40, -3), 2, CURVE_INSIDE, 1, 40, 0},
      {pt(40, -3), 9, CURVE_INSIDE, 1, 40, 0},  // clamped to the last segment
  };
  for (const Case& c : cases) {
    // The segment is read as the start and written back as the result, so each case needs its own
    // copy.
    int16_t segment = c.from;
    EXPECT_EQ(curve_track_point(&curve, c.drag, &segment, &out), c.answer) << c.drag.x;
    EXPECT_EQ(segment, c.segment) << c.drag.x;
    EXPECT_EQ(out.x, c.x) << c.drag.x;
    EXPECT_EQ(out.y, c.y) << c.drag.x;
  }
}

TEST_F(CurveTest, CollinearSmoothPointsAreStraight) {
  add(0, 0, 1);
  add(50, 50, 1);
  add(100, 100, 1);
  curve_recalc(&curve);
  EXPECT_EQ(at(1).straight, 1);
  EXPECT_EQ(at(2).straight, 1);
  // Each chord of 70.71 is truncated before the sum, so the total is 140 and not the 141 of the
  // whole diagonal.
  EXPECT_EQ(at(1).length, 70);
  EXPECT_EQ(curve.total, 140);
}

TEST_F(CurveTest, SmoothPointsMakeArcsThroughThem) {
  // Three points of the circle of radius 100 around (100, 0).
  add(0, 0, 0);
  add(100, 100, 1);
  add(200, 0, 0);
  curve_recalc(&curve);
  // The arc turns by twice the angle between tangent and chord: 2 * (51471 - 0) = 102942. That is
  // also the tangent handed to the next segment, whose chord angle is 154415, giving 2 * (154415 -
  // 102942) = 102946. Each start angle is the tangent less FIXED_HALF_PI (102944), hence -2 for
  // the second. These small errors travel along the run, so a change in rounding moves the later
  // values too.
  PathPoint a = at(1), b = at(2);
  // The chord of 141.42 is truncated to 141 first, so the radius is 99.
  EXPECT_EQ(a.straight, 0);
  EXPECT_EQ(b.straight, 0);
  EXPECT_EQ(a.tangent, 0);
  EXPECT_EQ(a.chord, 51471);
  EXPECT_EQ(a.radius, 99);
  EXPECT_EQ(a.centre.x, 99);
  EXPECT_EQ(a.centre.y, 0);
  EXPECT_EQ(a.start, -FIXED_HALF_PI);
  EXPECT_EQ(a.sweep, 102942);
  EXPECT_EQ(b.radius, 99);
  // A quarter circle each: 99 * pi / 2 = 155.5, rounded up.
  EXPECT_EQ(a.length, 156);
  EXPECT_EQ(b.length, 156);
  EXPECT_EQ(curve.total, 312);
  EXPECT_EQ(b.centre.x, 100);
  EXPECT_EQ(b.centre.y, 1);
  EXPECT_EQ(b.start, -2);
  EXPECT_EQ(b.sweep, 102946);
  // Both arcs are 156 long, so 0x8000 is exactly the joint. The quarter points are not mirror
  // images, (29, 70) and (170, 71), because the truncated radius puts the two centres at (99, 0)
  // and (100, 1).
  struct Case {
    Fixed fraction;
    int16_t x, y;
  } cases[] = {{0x4000, 29, 70}, {0x8000, 100, 100}, {0xC000, 170, 71}, {0x10000, 200, 0}};
  for (const Case& c : cases) {
    win::POINT p;
    curve_point_at(&p, &curve, c.fraction);
    EXPECT_EQ(p.x, c.x) << c.fraction;
    EXPECT_EQ(p.y, c.y) << c.fraction;
  }
  win::POINT out;
  EXPECT_EQ(curve_nearest_point(&curve, pt(30, 80), &out), 1);
  EXPECT_EQ(dist_distance(out, a.centre), 99);
}

TEST_F(CurveTest, ArcWithTangentNearlyOppositeItsChordIsStraight) {
  // The smooth run's second segment leaves 35 units short of pi from its
  // chord: its radius would be some 160,000 pixels, past the 16-bit field.
  add(102, 51, 0);
  add(36, 158, 1);
  add(163, 40, 1);
  add(187, 87, 1);
  add(169, 136, 0);
  curve_recalc(&curve);
  PathPoint s = at(2);
  // The radius is the chord over twice the sine of this angle. The sine of 35 units is about
  // 0.00053, so a chord of 173 gives roughly 162,000.
  EXPECT_EQ(fixed_wrap_angle(s.tangent - s.chord, 0), FIXED_PI - 35);
  EXPECT_EQ(s.straight, 1);
  EXPECT_EQ(s.radius, 0);
  EXPECT_EQ(s.length, 173);  // the chord
  // Only the one segment falls back to its chord; its neighbours stay arcs.
  for (int i : {1, 3, 4}) EXPECT_EQ(at(i).straight, 0) << i;
  EXPECT_EQ(curve.total, curve_total_length(curve.points, curve.points + 4 * PATH_POINT_SIZE));

  // A segment of 25,536 pixels: its length does not wrap in 16 bits.
  PathPoint r{};
  r.position = pt(0, 0);
  r.smooth = 1;
  uint8_t two[2 * PATH_POINT_SIZE] = {};
  path_point_store(two, r);
  // 40000 as a signed 16-bit coordinate is -25536.
  r.position = pt(0, 40000 - 65536);
  path_point_store(two + PATH_POINT_SIZE, r);
  ASSERT_EQ(curve_set_segments(&curve, two, sizeof two), 1);
  // Setting segments takes the records with the lengths stored in them, here 0, and asks for no
  // recalculation, so the test asks for it itself.
  curve.needs_recalc = 1;
  curve_recalc(&curve);
  EXPECT_EQ(at(1).length, 25536);
}

TEST_F(CurveTest, SegmentsCopiedOutAndIn) {
  add(0, 0, 0);
  add(10, 0, 0);
  int32_t size = -1;
  // No recalculation was asked for after the points were added, yet the copy holds the length 10:
  // copying out brings the records up to date first. The block belongs to the caller, who frees
  // it.
  MemBlockRef copy = curve_get_segments(&curve, &size);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(size, 64);
  EXPECT_EQ(path_point_load(copy).length, 10);
  PathCurve other{};
  ASSERT_EQ(curve_init(&other), 1);
  // 70 bytes are two records of 32 and 6 left over. Those 6 lie beyond the 64-byte copy, so they
  // must not be read.
  ASSERT_EQ(curve_set_segments(&other, copy, 70), 1);  // the tail is no record
  EXPECT_EQ(other.count, 2);
  EXPECT_EQ(other.total, 10);
  EXPECT_EQ(other.needs_recalc, 0);
  mem_free(copy);
  curve_free(&other);

  PathCurve empty{};
  ASSERT_EQ(curve_init(&empty), 1);
  // No points means no block, and the size is set to 0 rather than left at 64.
  EXPECT_EQ(curve_get_segments(&empty, &size), nullptr);
  EXPECT_EQ(size, 0);
  win::POINT p;
  curve_point_at(&p, &empty, 0x8000);
  EXPECT_EQ(p.x, 0);
  // Without a segment the answer is 0 and the point asked about comes back unchanged. Tracking
  // instead reports the end and sets the segment to 1, although there is none.
  EXPECT_EQ(curve_nearest_point(&empty, pt(4, 5), &p), 0);
  EXPECT_EQ(p.x, 4);
  int16_t segment = 7;
  EXPECT_EQ(curve_track_point(&empty, pt(4, 5), &segment, &p), CURVE_AT_END);
  EXPECT_EQ(segment, 1);
  curve_free(&empty);
}

// A record written in the other byte order, field by field.
std::vector<uint8_t> big_endian_record() {
  // The fields add up to one record of 32 bytes. Each is reversed at its own width, and a point as
  // a single 4-byte unit, which is why y stands before x here.
  return {0x00, 0x14, 0x00, 0x0A,  // POINT as one long: y 20, x 10 (reads x 10, y 20)
          0x00, 0x01,              // smooth
          0x00, 0x00,              // straight
          0x00, 0x01, 0x92, 0x20,  // tangent pi/2
          0xFF, 0xFF, 0xFF, 0xFE,  // chord -2
          0x00, 0x05, 0x00, 0x03,  // centre y 5, x 3
          0x01, 0x00,              // radius 256
          0x00, 0x00, 0x00, 0x07,  // start
          0x80, 0x00, 0x00, 0x00,  // sweep
          0x12, 0x34};             // length
}

// Two records in a row show that the conversion steps by the record size, and the way back must
// restore the original bytes exactly. The switch and the direction are shared state, set before
// each conversion; the test ends with conversion off.
TEST(CurveSwapTest, RecordsConvertFieldByFieldBothWays) {
  std::vector<uint8_t> data = big_endian_record();
  std::vector<uint8_t> two = data;
  two.insert(two.end(), data.begin(), data.end());
  two.push_back(0xAB);  // a tail shorter than a record stays
  two.push_back(0xCD);
  std::vector<uint8_t> original = two;

  swap_set_active(1);
  swap_set_direction(SWAP_TO_NATIVE);
  curve_swap_segments(two.data(), static_cast<int32_t>(two.size()));
  for (int i = 0; i < 2; ++i) {
    PathPoint p = path_point_load(two.data() + i * PATH_POINT_SIZE);
    EXPECT_EQ(p.position.x, 10);
    EXPECT_EQ(p.position.y, 20);
    EXPECT_EQ(p.smooth, 1);
    EXPECT_EQ(p.tangent, FIXED_HALF_PI);
    EXPECT_EQ(p.chord, -2);
    EXPECT_EQ(p.centre.x, 3);
    EXPECT_EQ(p.centre.y, 5);
    EXPECT_EQ(p.radius, 256);
    EXPECT_EQ(p.start, 7);
    EXPECT_EQ(p.sweep, kMin);
    EXPECT_EQ(p.length, 0x1234);
  }
  // Bytes 64 and 65 follow the two records of 32 and are too few for a third.
  EXPECT_EQ(two[64], 0xAB);
  EXPECT_EQ(two[65], 0xCD);
  swap_set_direction(SWAP_TO_BIG_ENDIAN);
  curve_swap_segments(two.data(), static_cast<int32_t>(two.size()));
  EXPECT_EQ(two, original);

  // While conversion is off nothing moves.
  swap_set_active(0);
  curve_swap_segments(two.data(), static_cast<int32_t>(two.size()));
  EXPECT_EQ(two, original);
  curve_swap_segments(two.data(), 31);
  EXPECT_EQ(two, original);
}

}  // namespace
