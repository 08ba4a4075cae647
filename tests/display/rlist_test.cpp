// Rectangle lists: adding and merging at the 20-pixel gap, joins, copies,
// splits and bounds, and the pool's growth up to its limit.
#include "display/rlist.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/display/rects.h"

namespace {

using pgn_test::rc;

using pgn_test::Rects;
using pgn_test::rects_of;

int overflows = 0;

class RlistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    overflows = 0;
    rlist_set_overflow_handler([] { ++overflows; });
  }
  void TearDown() override {
    rlist_free_pool();
    rlist_set_overflow_handler(nullptr);
  }
};

TEST_F(RlistTest, AddMergesWithinTheGap) {
  RectList l = rlist_add(rc(0, 0, 10, 10), 0);
  EXPECT_EQ(l, 2);  // the first node lies after the pool's first word
  EXPECT_EQ(rlist_add(rc(29, 0, 39, 10), l), l);
  EXPECT_EQ(rects_of(l), (Rects{{0, 0, 39, 10}}));

  RectList m = rlist_add(rc(0, 0, 10, 10), 0);
  m = rlist_add(rc(30, 0, 40, 10), m);  // a gap of exactly 20 is no overlap
  EXPECT_EQ(rects_of(m), (Rects{{0, 0, 10, 10}, {30, 0, 40, 10}}));
  m = rlist_add(rc(0, 0, 0, 0), m);  // the all-zero rectangle is ignored
  m = rlist_add(rc(5, 5, 5, 5), m);  // an empty one is not
  EXPECT_EQ(rlist_count(m), 2);
  EXPECT_EQ(rects_of(m)[0], (std::vector<int>{0, 0, 10, 10}));
  EXPECT_EQ(rlist_add(rc(0, 0, 0, 0), 0), 0);
}

TEST_F(RlistTest, JoinsAndMergesNeedingTwoPasses) {
  EXPECT_EQ(rlist_join(0, 0), 0);
  RectList a = rlist_add(rc(0, 0, 1, 1), 0);
  EXPECT_EQ(rlist_join(a, 0), a);
  EXPECT_EQ(rlist_join(0, a), a);
  RectList b = rlist_add(rc(100, 100, 101, 101), 0);
  EXPECT_EQ(rlist_join(a, b), b);
  EXPECT_EQ(rects_of(b), (Rects{{100, 100, 101, 101}, {0, 0, 1, 1}}));

  // A's first pass takes C; only then does A reach B, which it already
  // passed: a second pass merges them.
  RectList l = 0;
  l = rlist_join(rlist_add(rc(0, 0, 10, 10), 0), l);
  l = rlist_join(rlist_add(rc(50, 0, 60, 10), 0), l);
  l = rlist_join(rlist_add(rc(25, 0, 35, 10), 0), l);
  l = rlist_join(rlist_add(rc(500, 500, 510, 510), 0), l);
  EXPECT_EQ(rlist_count(l), 4);
  l = rlist_merge(l);
  EXPECT_EQ(rects_of(l), (Rects{{0, 0, 60, 10}, {500, 500, 510, 510}}));
  EXPECT_EQ(rlist_merge(0), 0);
}

TEST_F(RlistTest, CopyBoundsClipAndSplit) {
  RectList l = rlist_add(rc(0, 0, 10, 10), 0);
  l = rlist_add(rc(100, 0, 110, 10), l);
  l = rlist_add(rc(0, 100, 10, 110), l);
  RectList c = rlist_copy(l);
  EXPECT_NE(c, l);
  EXPECT_EQ(rects_of(c), rects_of(l));
  EXPECT_EQ(rlist_copy(0), 0);

  win::RECT r;
  EXPECT_EQ(rlist_bounds(l, &r), 1);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int>{0, 0, 110, 110}));
  EXPECT_EQ(rlist_bounds(0, &r), 0);
  EXPECT_EQ(r.right, 0);

  EXPECT_EQ(rlist_clip_bounds(l, rc(5, 5, 105, 105), &r), 1);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int>{5, 5, 105, 105}));
  EXPECT_EQ(rlist_clip_bounds(l, rc(10, 10, 100, 100), &r), 0);  // touching is no overlap
  EXPECT_EQ(r.left, 0);

  RectList in = 0, out = 0;
  rlist_split(l, rc(0, 0, 50, 200), &in, &out);
  EXPECT_EQ(rects_of(in), (Rects{{0, 0, 10, 10}, {0, 100, 10, 110}}));
  EXPECT_EQ(rects_of(out), (Rects{{100, 0, 110, 10}}));

  win::RECT keep = rc(1, 2, 3, 4);
  EXPECT_EQ(rlist_get(0, &keep), 0);
  EXPECT_EQ(keep.left, 1);
}

TEST_F(RlistTest, PoolGrowthAndItsLimits) {
  struct Case {
    int32_t end, size, want;
  } cases[] = {
      {256, 256, 256},                           // fits
      {266, 256, 512},                           // shortfall 10: rounded down to 0, plus 256
      {600, 256, 768},                           // shortfall 344: 256 + 256
      {65279, 65024, 65280}, {65280, 65024, 0},  // shortfall 256: 256 + 256 would reach 65,536
      {65281, 65280, 0},                         // would grow to 65,536
      {65503, 65248, 0},                         // would grow to 65,504 (0xFFE0)
      {65247, 64992, 65248}, {65536, 65536, 0},  // the end reaches 65,536
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rlist_pool_growth(c.end, c.size), c.want) << c.end << " " << c.size;
  }

  // Single nodes until the pool refuses: it stops at 65,280 bytes, short of
  // the reserve.
  int32_t taken = 0;
  while (rlist_take_nodes(1)) ++taken;
  EXPECT_EQ(rlist_pool_size(), 65280);
  EXPECT_EQ(taken, (65280 - 2 - RLIST_RESERVE_NODES * RLIST_NODE_SIZE) / RLIST_NODE_SIZE);
  EXPECT_EQ(overflows, 1);

  // A full pool keeps the list it was handed, and says so.
  RectList l = 2;
  EXPECT_EQ(rlist_add(rc(30000, 30000, 30001, 30001), l), l);
  EXPECT_EQ(overflows, 2);
  EXPECT_EQ(rlist_copy(l), 0);  // not even a bounding node
  rlist_free_pool();
  EXPECT_EQ(rlist_pool_size(), 0);
  EXPECT_EQ(rlist_add(rc(1, 1, 2, 2), 0), 2);
  EXPECT_EQ(rlist_pool_size(), 256);
}

TEST_F(RlistTest, OverflowHandlerTakesTheReserve) {
  static RectList from_reserve;
  from_reserve = 0;
  rlist_set_overflow_handler([] {
    ++overflows;
    for (int i = 0; i < RLIST_RESERVE_NODES; ++i) {
      from_reserve = rlist_add(
          rc(static_cast<int16_t>(i * 100), 0, static_cast<int16_t>(i * 100 + 1), 1), from_reserve);
    }
  });
  while (rlist_take_nodes(1)) {
  }
  EXPECT_EQ(overflows, 1);
  EXPECT_EQ(rlist_count(from_reserve), RLIST_RESERVE_NODES);
  // 6,524 ordinary nodes, then the reserve's three.
  EXPECT_EQ(rlist_pool_mark(), 2 + RLIST_NODE_SIZE * (6524 + RLIST_RESERVE_NODES));
}

}  // namespace
