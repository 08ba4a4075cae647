#include "core/frame/clk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/text/utl.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"

namespace {

// On the virtual clock; each step below reads the clock fewer times than it
// takes to move it by itself.
class ClkTest : public ::testing::Test {
 protected:
  void SetUp() override { win::host_config().virtual_clock = true; }
  void TearDown() override {
    clk_term();
    win::host_config() = saved_config_;
  }
  static void at(uint32_t ms) { win::clock_virtual_set(ms); }
  win::HostConfig saved_config_ = win::host_config();
};

constexpr uint32_t kBeforeWrap = 0xFFFFFF00u;

TEST_F(ClkTest, ElapsedTimeRunsAcrossTheWrapOfTheClock) {
  Stopwatch w{};
  at(kBeforeWrap);
  clk_control(&w, CLK_RESTART);
  at(0x100);
  EXPECT_EQ(clk_elapsed(&w), 0x200u);
  clk_set_elapsed(&w, 0x300);  // running: the start moves back
  at(0x180);
  EXPECT_EQ(clk_elapsed(&w), 0x380u);
}

TEST_F(ClkTest, PauseAndHoldsStopTheStopwatch) {
  Stopwatch w{};
  at(1000);
  clk_control(&w, CLK_RESTART);
  at(1400);
  clk_control(&w, CLK_PAUSE);
  at(9000);
  EXPECT_EQ(clk_elapsed(&w), 400u);  // nothing counts while paused
  clk_set_elapsed(&w, 250);          // stopped: the value itself
  clk_control(&w, CLK_RESUME);
  at(9100);
  EXPECT_EQ(clk_elapsed(&w), 350u);

  // A hold, then a pause: clearing the hold leaves it paused until resumed.
  clk_control(&w, CLK_HOLD0_SET);
  clk_control(&w, CLK_PAUSE);
  at(9500);
  clk_control(&w, CLK_HOLD0_CLEAR);
  at(9700);
  EXPECT_EQ(clk_elapsed(&w), 350u);
  clk_control(&w, CLK_RESUME);
  at(9710);
  EXPECT_EQ(clk_elapsed(&w), 360u);

  // The two holds are independent; the stopwatch runs when both are clear.
  clk_control(&w, CLK_HOLD0_SET);
  clk_control(&w, CLK_HOLD1_SET);
  at(9800);
  clk_control(&w, CLK_HOLD0_CLEAR);
  at(9900);
  EXPECT_EQ(clk_elapsed(&w), 360u);
  clk_control(&w, CLK_HOLD1_CLEAR);
  clk_control(&w, 7);  // no such operation
  at(9905);
  EXPECT_EQ(clk_elapsed(&w), 365u);

  // A restart clears pause and holds.
  clk_control(&w, CLK_PAUSE);
  clk_control(&w, CLK_HOLD1_SET);
  at(20000);
  clk_control(&w, CLK_RESTART);
  at(20007);
  EXPECT_EQ(clk_elapsed(&w), 7u);
}

TEST_F(ClkTest, FractionsOfAPeriod) {
  struct Case {
    uint32_t elapsed;
    int32_t period;
    int32_t fraction;
  };
  const Case cases[] = {
      {500, 0, 0x10000},
      {0, 0, 0x10000},
      {500, 1000, 0x8000},
      {1500, 1000, 0x18000},
      {1, 3, 21845},
      {0, 1000, 0},
      {40000, 80000, 32820},           // above 32767: 40000 x 256 / (80000 >> 8)
      {0x2000000, 0x40000, 0x800000},  // above 0xFFFFFF: a / (b >> 16)
      {40000, 100, 0x7FFFFFFF},        // the divisor shifts away to 0
  };
  for (const Case& c : cases) {
    Stopwatch w{c.elapsed, 0, 1};  // paused at that elapsed time
    EXPECT_EQ(clk_fraction(&w, c.period), c.fraction) << c.elapsed << " / " << c.period;
  }
}

TEST_F(ClkTest, PositionInTheCurrentCycle) {
  struct Case {
    uint32_t elapsed;
    int32_t period, scale;
    int16_t repeats;
    int16_t done;
    int32_t position;  // -1: untouched
  };
  const Case cases[] = {
      {2500, 1000, 100, 3, 0, 50},   {2500, 1000, 100, 2, 1, -1},
      {3000, 1000, 100, 3, 1, -1},   {2500, 1000, 100, 0, 0, 50},
      {2250, 1000, -100, 0, 0, -25}, {1, 3, -1, 0, 0, -1},  // -1/3 floors to -1
      {5, 0, 100, 1, 1, -1},         {5, 0, 100, 0, 0, 0},
      {999, 1000, 1000, 0, 0, 998},  // the fraction is cut to 16 bits first
  };
  for (const Case& c : cases) {
    Stopwatch w{c.elapsed, 1, 0};  // held at that elapsed time
    int32_t position = -1;
    EXPECT_EQ(clk_cycle_position(&w, c.period, c.scale, c.repeats, &position), c.done)
        << c.elapsed << " " << c.period;
    EXPECT_EQ(position, c.position) << c.elapsed << " " << c.period;
  }
}

// "timeGetTime" is bound only when the library is there to load; either
// way the clock is the same one.
TEST_F(ClkTest, TheClockBindsTheMultimediaTimerWhenTheLibraryIsThere) {
  char tmpl[] = "/tmp/pgn-system-XXXXXX";
  std::string system = ::mkdtemp(tmpl);
  win::host_config().system_dir = system;
  win::trace_enable("startup");
  testing::internal::CaptureStderr();
  EXPECT_EQ(clk_init(), 0);
  at(1234);
  EXPECT_EQ(clk_now_ms(), 1234u);
  clk_term();
  std::ofstream(system + "/mmsystem.dll") << "";
  EXPECT_EQ(clk_init(), 1);
  at(5678);
  EXPECT_EQ(clk_now_ms(), 5678u);
  clk_term();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "startup: clock GetTickCount\nstartup: clock timeGetTime\n");
  std::filesystem::remove_all(system);
}

TEST_F(ClkTest, TheMillisecondTotalAddsWhatPassedAcrossTheWrap) {
  MsTotal total{};
  U64 out{};
  at(kBeforeWrap);
  utl_ms_total_start(&total);
  EXPECT_EQ(total.total.high, 0u);
  EXPECT_EQ(total.total.low, kBeforeWrap);
  at(0x100);
  utl_ms_total(&total, &out);
  EXPECT_EQ(out.high, 1u);
  EXPECT_EQ(out.low, 0x100u);
  at(0x200);
  utl_ms_total(&total, &out);
  EXPECT_EQ(out.high, 1u);
  EXPECT_EQ(out.low, 0x200u);
}

TEST(U64, ComparisonAndAdditionWithCarry) {
  const U64 a{0, 0xFFFFFFFFu}, b{0, 1}, c{1, 0};
  U64 sum{};
  u64_add(&a, &b, &sum);
  EXPECT_EQ(sum.high, 1u);
  EXPECT_EQ(sum.low, 0u);
  U64 acc{2, 0x80000000u};
  u64_add_to(&acc, &acc);
  EXPECT_EQ(acc.high, 5u);
  EXPECT_EQ(acc.low, 0u);
  EXPECT_EQ(u64_le(&a, &c), 1);
  EXPECT_EQ(u64_le(&c, &a), 0);
  EXPECT_EQ(u64_le(&c, &sum), 1);
  EXPECT_EQ(u64_le(&b, &a), 1);
  EXPECT_EQ(u64_le(&a, &b), 0);
}

}  // namespace
