#include "core/frame/task.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/mem/mem.h"
#include "win/kernel/config.h"
#include "win/kernel/global.h"
#include "win/kernel/time.h"

namespace {

// A task record of the tests: the header, then what the callback does.
struct Probe {
  TaskRecord header;
  int16_t tag;
  int16_t answer;   // TASK_KEEP, TASK_DELETE or TASK_STOP
  int16_t add_tag;  // nonzero: the callback adds a task with this tag, due at once
  int16_t purge;    // nonzero: the callback removes itself and purges
};

std::vector<int> ran;

int16_t probe_run(TaskRecord* task);

Probe probe(int16_t tag, int16_t answer = TASK_KEEP) {
  Probe p{};
  p.tag = tag;
  p.answer = answer;
  return p;
}

int32_t add(const Probe& p, int32_t interval, int16_t mask = 1, int32_t id = 0) {
  return task_add(id, &p.header, sizeof(Probe), probe_run, interval, mask);
}

int16_t probe_run(TaskRecord* task) {
  auto* p = reinterpret_cast<Probe*>(task);
  ran.push_back(p->tag);
  if (p->add_tag) {
    Probe more = probe(p->add_tag);
    task_add(0, &more.header, sizeof more, probe_run, TASK_DUE_LEAD_MS, 1);
    p->add_tag = 0;
  }
  if (p->purge) {
    task_remove(task->id);
    task_purge();
  }
  return p->answer;
}

// Tags of the live tasks in table order.
std::vector<int> live() {
  std::vector<int> tags;
  task_for_each(
      [](TaskRecord* t, void* context) -> int16_t {
        static_cast<std::vector<int>*>(context)->push_back(reinterpret_cast<Probe*>(t)->tag);
        return TASK_KEEP;
      },
      &tags);
  return tags;
}

// On the virtual clock: each step reads it fewer times than it takes to
// move it by itself.
class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::host_config().virtual_clock = true;
    blocks_before_ = win::global_block_count();
    at(0);
    ASSERT_EQ(task_init(), 1);
    ran.clear();
  }
  void TearDown() override {
    task_term();
    EXPECT_EQ(win::global_block_count(), blocks_before_);
    win::host_config() = saved_config_;
  }
  static void at(uint32_t ms) { win::clock_virtual_set(ms); }
  static void run_at(uint32_t ms, int16_t mask = 1) {
    at(ms);
    EXPECT_EQ(task_run_due(mask), 1);
  }
  uint32_t blocks_before_ = 0;
  win::HostConfig saved_config_ = win::host_config();
};

TEST_F(TaskTest, ATaskIsDueOnePeriodLessTheLeadAfterItWasAdded) {
  at(5000);
  EXPECT_EQ(add(probe(1), 1000), 1);
  run_at(5943);
  EXPECT_EQ(ran, std::vector<int>{});
  run_at(5944);
  EXPECT_EQ(ran, std::vector<int>{1});
  run_at(5944 + 943);
  EXPECT_EQ(ran, std::vector<int>{1});
  run_at(5944 + 944);
  EXPECT_EQ(ran, (std::vector<int>{1, 1}));
}

TEST_F(TaskTest, DueTasksRunInTheOrderTheyWereAdded) {
  at(100);
  Probe adder = probe(2);
  adder.add_tag = 9;  // appended during the pass and due: runs in it
  Probe own = probe(5);
  own.header.size = sizeof(Probe);
  own.header.callback = probe_run;
  own.header.interval = 10000;
  own.header.event_mask = 1;
  EXPECT_EQ(add(probe(1), 200), 1);
  EXPECT_EQ(add(adder, 200), 2);
  EXPECT_EQ(add(probe(3), 5000), 3);
  EXPECT_EQ(add(probe(4), 200, 2), 4);         // another kind of pass
  EXPECT_EQ(task_add_record(&own.header), 5);  // due at once
  Probe disabled = probe(6);
  disabled.header.disabled = 1;
  disabled.header.size = sizeof(Probe);
  disabled.header.event_mask = 1;
  disabled.header.callback = probe_run;
  EXPECT_EQ(task_add_record(&disabled.header), 6);
  run_at(100 + 144);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 5, 9}));
  ran.clear();
  run_at(100 + 144, 2);
  EXPECT_EQ(ran, std::vector<int>{4});
  EXPECT_EQ(live(), (std::vector<int>{1, 2, 3, 4, 5, 6, 9}));
}

TEST_F(TaskTest, CallbacksDeleteTheirTaskOrStopThePass) {
  Probe self_purging = probe(4);
  self_purging.purge = 1;
  add(probe(1, TASK_DELETE), 100);
  add(probe(2, TASK_STOP), 100);
  add(probe(3), 100);
  add(self_purging, 100);
  run_at(44);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
  EXPECT_EQ(live(), (std::vector<int>{2, 3, 4}));
  run_at(88);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 2}));
  // 3 and 4 stay due behind 2, which stops each pass; once 2 is gone they
  // run, and 4 removes itself and purges during its own call, safely.
  ran.clear();
  task_remove(2);
  run_at(90);
  EXPECT_EQ(ran, (std::vector<int>{3, 4}));
  EXPECT_EQ(live(), std::vector<int>{3});
}

TEST_F(TaskTest, AGivenIdReplacesTheLiveTaskOfThatId) {
  EXPECT_EQ(add(probe(1), 100), 1);
  EXPECT_EQ(add(probe(2), 100), 2);
  EXPECT_EQ(add(probe(3), 100, 1, 1), 1);  // replaces 1, keeps its id
  EXPECT_EQ(live(), (std::vector<int>{2, 3}));
  EXPECT_EQ(add(probe(4), 100), 3);  // a given id is not counted
  // Before any purge the replaced task still holds its id: removing the id
  // removes the task that now has it.
  task_remove(1);
  EXPECT_EQ(live(), (std::vector<int>{2, 4}));
  task_purge();
  EXPECT_EQ(live(), (std::vector<int>{2, 4}));
  run_at(44);
  EXPECT_EQ(ran, (std::vector<int>{2, 4}));
}

TEST_F(TaskTest, RecordsSmallerThanTheHeaderAreRefused) {
  Probe p = probe(1);
  p.header.size = 23;
  EXPECT_EQ(task_add_record(&p.header), 0);
  p.header.size = TASK_HEADER_SIZE - 1;
  EXPECT_EQ(task_add_record(&p.header), 0);
  EXPECT_EQ(task_add(0, &p.header, TASK_HEADER_SIZE - 1, probe_run, 100, 1), 0);
  p.header.size = TASK_HEADER_SIZE;
  p.header.callback = probe_run;
  p.header.event_mask = 1;
  EXPECT_EQ(task_add_record(&p.header), 1);  // a bare header is a task
}

TEST_F(TaskTest, WalkingTheTasks) {
  add(probe(1), 100);
  add(probe(2), 100);
  add(probe(3), 100);
  int visits = 0;
  EXPECT_EQ(task_for_each(
                [](TaskRecord* t, void* n) -> int16_t {
                  ++*static_cast<int*>(n);
                  return reinterpret_cast<Probe*>(t)->tag == 1 ? TASK_DELETE : TASK_KEEP;
                },
                &visits),
            0);
  EXPECT_EQ(visits, 3);
  EXPECT_EQ(task_for_each(
                [](TaskRecord* t, void*) -> int16_t {
                  return reinterpret_cast<Probe*>(t)->tag == 3 ? TASK_STOP : TASK_KEEP;
                },
                nullptr),
            3);
  EXPECT_EQ(live(), (std::vector<int>{2, 3}));
}

TEST_F(TaskTest, TasksFallDueAcrossTheWrapOfTheClock) {
  at(0xFFFFFE00u);      // 512 ms before the wrap
  add(probe(1), 1056);  // due at 0x1E8, after the wrap
  add(probe(2), 300);   // due at 0xFFFFFEF4, before it
  run_at(0xFFFFFF00u);
  EXPECT_EQ(ran, std::vector<int>{2});
  run_at(0x1E7);  // after the wrap, before 1's time
  EXPECT_EQ(ran, (std::vector<int>{2, 2}));
  run_at(0x1E8);
  EXPECT_EQ(ran, (std::vector<int>{2, 2, 1}));
}

TEST_F(TaskTest, WhenTheClockGoesBackFarAwayTasksFallDueAtOnce) {
  at(10000);
  add(probe(1), 1000);  // due at 10944
  add(probe(2), 5000);  // due at 14944
  run_at(10000);
  run_at(14000);  // a pass at 14000 runs 1, due again at 14944
  EXPECT_EQ(ran, std::vector<int>{1});
  // Back to 13000: both are due 1944 ms ahead, more than 1's period less
  // the lead (944) but within 2's (4944); so 1 runs at once, 2 keeps its time.
  run_at(13000);
  EXPECT_EQ(ran, (std::vector<int>{1, 1}));
  run_at(13943);
  EXPECT_EQ(ran, (std::vector<int>{1, 1}));
  run_at(14944);
  EXPECT_EQ(ran, (std::vector<int>{1, 1, 1, 2}));
}

// Periods at the ends of their range are reckoned without overflow when
// the clock goes back: both fall due at once (the longest lies half the
// clock's range ahead, which a step back turns into the past).
TEST_F(TaskTest, ExtremePeriodsAreReckonedWithoutOverflowWhenTheClockGoesBack) {
  at(10000);
  add(probe(1), INT32_MIN);
  add(probe(2), INT32_MAX);
  run_at(10000);
  EXPECT_TRUE(ran.empty());
  run_at(9000);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(TaskTest, TheTableGrowsAndKeepsItsOrder) {
  for (int16_t i = 1; i <= 40; ++i) EXPECT_EQ(add(probe(i, i % 3 == 0 ? TASK_DELETE : 0), 56), i);
  run_at(100);
  EXPECT_EQ(ran.size(), 40u);
  std::vector<int> expected;
  for (int i = 1; i <= 40; ++i)
    if (i % 3 != 0) expected.push_back(i);
  EXPECT_EQ(live(), expected);
}

}  // namespace

namespace {

// A nested pass (a callback that runs a modal loop) and a walk whose visit
// removes and purges: nothing is freed under the outer pass or the walk.
int16_t nested_pass(TaskRecord* task) {
  ran.push_back(100);
  task_remove(task->id);
  task_purge();
  task_run_due(1);
  return TASK_KEEP;
}

TEST_F(TaskTest, PurgesWaitForTheOutermostPassOrWalk) {
  Probe outer = probe(100);
  ASSERT_NE(task_add(0, &outer.header, sizeof outer, nested_pass, TASK_DUE_LEAD_MS, 1), 0);
  Probe other = probe(2);
  other.purge = 1;
  add(other, TASK_DUE_LEAD_MS);
  add(probe(3), TASK_DUE_LEAD_MS);
  win::clock_virtual_advance(1);
  task_run_due(1);
  EXPECT_EQ(live(), (std::vector<int>{3}));

  EXPECT_EQ(task_for_each(
                [](TaskRecord* t, void*) -> int16_t {
                  task_remove(t->id);
                  task_purge();
                  return TASK_KEEP;
                },
                nullptr),
            0);
  EXPECT_EQ(live(), (std::vector<int>{}));
}

}  // namespace
