#include "win/kernel/time.h"

#include <gtest/gtest.h>

#include <vector>

#include "win/kernel/config.h"

namespace {

class VirtualClockTest : public ::testing::Test {
 protected:
  void SetUp() override { win::host_config().virtual_clock = true; }
  void TearDown() override {
    win::host_config().virtual_clock = false;
    win::clock_virtual_set(0);
  }
};

TEST_F(VirtualClockTest, EveryEighthRepeatedReadMovesOneMillisecond) {
  win::clock_virtual_set(1000);
  std::vector<win::DWORD> reads;
  for (int i = 0; i < 17; ++i) reads.push_back(win::GetTickCount());
  // Reads 1-7 see 1000, reads 8-15 1001, read 16 is the next step.
  EXPECT_EQ(reads, (std::vector<win::DWORD>{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1001, 1001,
                                            1001, 1001, 1001, 1001, 1001, 1001, 1002, 1002}));
}

TEST_F(VirtualClockTest, AnAdvanceRestartsTheCountAndTheClockWraps) {
  win::clock_virtual_set(0xFFFFFFF0u);
  for (int i = 0; i < 5; ++i) win::GetTickCount();
  win::clock_virtual_advance(0x20);
  // Seven reads see the advanced time; the three clock names share one clock.
  for (int i = 0; i < 7; ++i) {
    win::DWORD t = i % 3 == 0   ? win::GetTickCount()
                   : i % 3 == 1 ? win::timeGetTime()
                                : win::GetCurrentTime();
    EXPECT_EQ(t, 0x10u) << i;
  }
  EXPECT_EQ(win::GetTickCount(), 0x11u);
}

TEST_F(VirtualClockTest, ABusyWaitEndsAfterAKnownNumberOfReads) {
  win::clock_virtual_set(500);
  win::DWORD start = win::GetTickCount();
  int reads = 0;
  while (win::GetTickCount() - start < 150) ++reads;
  // The 1,200th read of the clock is the first to see 650.
  EXPECT_EQ(reads + 2, 1200);
}

TEST(HostClockTest, NeverGoesBack) {
  win::DWORD a = win::GetTickCount();
  win::DWORD b = win::GetTickCount();
  EXPECT_LT(b - a, 1000u);
}

}  // namespace
