/*
 * Exercises the engine's timed tasks and its step queue on a virtual clock, so no test waits for
 * real time. A recording handler stands in for motion tasks, and its answer decides whether a task
 * stays in the list. The later tests drive both modules through messages to initialise, save,
 * release and restore, with their contents held in a record whose number is in the module's small
 * state block. Those tests open a piece and a records file first, since inside a session each
 * module needs a record.
 */
#include "engine/extask.h"

#include <array>
#include <string>
#include <vector>

#include "core/mem/mg.h"
#include "engine/exkernel.h"
#include "engine/exrec.h"
#include "tests/engine/engine_fixture.h"
#include "win/kernel/global.h"

namespace {

using pgn_test::EngineTest;

class TaskTest : public EngineTest {
 protected:
  // The list of runs outlives a single test, so it is emptied before the handler that fills it is
  // installed.
  void SetUp() override {
    EngineTest::SetUp();
    runs().clear();
    // The lambda captures nothing and reaches its results through the static runs(). A nonzero
    // answer keeps the task for its next period, zero ends it.
    extask_set_handler(TASK_MOTION, [](int32_t owner, NodeId node) -> int16_t {
      runs().push_back(owner);
      return node != 0;  // a task of node 0 runs once
    });
  }
  void TearDown() override {
    extask_set_handler(TASK_MOTION, nullptr);
    EngineTest::TearDown();
  }
  static std::vector<int32_t>& runs() {
    static std::vector<int32_t> list;
    return list;
  }
  // Moving the clock runs nothing by itself; tasks run in the call after it. A task that has
  // become due several times over still needs further calls to run again.
  static void pass(uint32_t ms) {
    win::clock_virtual_advance(ms);
    task_run_due(0x7FFF);
  }
};

TEST_F(TaskTest, SaveRecordsSavesOnceOrEverySoManyMinutes) {
  struct Case {
    int32_t minutes;
    NodeId node;
    // Milliseconds, at 60000 a minute: 35791 minutes give 2147460000, which still fits 32 bits,
    // while 35792 would give 2147520000, above INT32_MAX (2147483647). Zero or negative minutes
    // use node 0 and period 1, a save that happens once.
    int32_t period;
  } cases[] = {{0, 0, 1},
               {-3, 0, 1},
               {5, 1, 300000},
               {1, 1, 60000},
               {35791, 1, 2147460000},
               {35792, 1, INT32_MAX},  // beyond: the longest period
               {INT32_MAX, 1, INT32_MAX}};
  for (const Case& c : cases) {
    extask_save_records(c.minutes);
    int32_t period = 0;
    // Starts at 0 so that the 1 expected below must have been written by the find.
    int16_t enabled = 0;
    EXPECT_EQ(extask_count(), 1) << c.minutes;  // the call replaces the one before
    ASSERT_EQ(extask_find(TASK_AUTOSAVE, 0, c.node, &period, &enabled), 1) << c.minutes;
    EXPECT_EQ(period, c.period);
    EXPECT_EQ(enabled, 1);
  }
}

TEST_F(TaskTest, TheSaveTaskPostsASaveAndRepeatsOnlyWithMinutes) {
  // The save task is called directly here. Its second argument is the node the test above finds in
  // the list: node 1 answers 1 and repeats, node 0 answers 0 and ends, though both calls ask for a
  // save.
  EXPECT_EQ(extask_autosave(0, 1), 1);
  const EngineCommand* posted = exkernel_pending();
  ASSERT_NE(posted, nullptr);
  EXPECT_EQ(posted->kind, CMD_CALL);
  EXPECT_NE(posted->function, nullptr);
  EXPECT_EQ(extask_autosave(0, 0), 0);
}

TEST_F(TaskTest, TasksAddedWhilePausedRunOnlyAfterTheEngineResumes) {
  exkernel_paused = 1;
  ASSERT_EQ(extask_add(TASK_MOTION, 7, 0x10007, 100), 1);
  EXPECT_EQ(extask_add(TASK_MOTION, 7, 0x10007, 100), 1);  // an equal task is there
  EXPECT_EQ(extask_count(), 1);
  pass(500);
  EXPECT_TRUE(runs().empty());
  ModuleMessage m{};
  m.operation = EXM_RESUME;
  ex_input_state.pres_window = 0;
  extask_module(&m);  // no presentation window: nothing runs yet
  pass(500);
  EXPECT_TRUE(runs().empty());
  ex_input_state.pres_window = 1;
  extask_module(&m);
  // The 1000 ms that went by before the resume are not made up: one period afterwards gives
  // exactly one run.
  pass(100);
  EXPECT_EQ(runs(), std::vector<int32_t>{7});
  m.operation = EXM_PAUSE;
  extask_module(&m);
  pass(500);
  EXPECT_EQ(runs(), std::vector<int32_t>{7});
  // The input state is global and outlives this test, so the window is taken away again.
  ex_input_state.pres_window = 0;
}

// Both tasks are due after 10 ms and run in the order they were added. Owner 1 has node 0 and is
// gone after the first pass; owner 2 has node 5 and runs in both, until it is removed by kind,
// owner and node.
TEST_F(TaskTest, AHandlerThatAnswersZeroEndsItsTask) {
  ASSERT_EQ(extask_add(TASK_MOTION, 1, 0, 10), 1);
  ASSERT_EQ(extask_add(TASK_MOTION, 2, 5, 10), 1);
  pass(10);
  pass(10);
  EXPECT_EQ(runs(), (std::vector<int32_t>{1, 2, 2}));
  EXPECT_EQ(extask_exists(TASK_MOTION, 1, 0), 0);
  extask_remove(TASK_MOTION, 2, 5);
  EXPECT_EQ(extask_count(), 0);
}

TEST_F(TaskTest, TheTasksComeBackWithTheSessionSuspended) {
  open_piece(true);
  FileSpecRoot* records = spec("C:\\LESSON.REC");
  ASSERT_EQ(ex_records_begin(records), 0);
  ASSERT_EQ(extask_add(TASK_MOTION, 3, 0x10007, 250), 1);
  ASSERT_EQ(extask_add(TASK_CLOCK, 4, 0x10008, 2000), 1);
  ASSERT_EQ(ex_save_all(1), 0);
  // Ending the session empties the list, so the tasks found after the resume can only have come
  // from the file.
  ex_records_end();
  EXPECT_EQ(extask_count(), 0);  // released with the session
  ASSERT_EQ(ex_records_resume(records, 0), 0);
  int32_t period = 0;
  int16_t enabled = 0;
  ASSERT_EQ(extask_find(TASK_MOTION, 3, 0x10007, &period, &enabled), 1);
  EXPECT_EQ(period, 250);
  ASSERT_EQ(extask_find(TASK_CLOCK, 4, 0x10008, &period, &enabled), 1);
  EXPECT_EQ(period, 2000);
  EXPECT_EQ(extask_count(), 2);
}

// Stored task lists keep only whole tasks of the known kinds.
TEST_F(TaskTest, ARestoredTaskListKeepsOnlyWholeTasksOfKnownKinds) {
  open_piece(true);
  ASSERT_EQ(exrec_open(spec("C:\\T.REC")), 0);
  const int16_t record = exrec_new_record();
  ASSERT_NE(record, 0);
  MemBlockRef group = mg_create();
  // A stored task is 34 bytes: its length first, the interval from byte 10, a 16-bit kind at 24
  // and the node from 26, low bytes first. The owner stays 0, which is why the lookups below ask
  // for owner 0.
  auto task = [](int16_t kind, uint32_t node) {
    std::array<uint8_t, 34> b{};
    b[0] = 34;
    b[10] = 100;  // interval
    b[24] = static_cast<uint8_t>(kind);
    // The high byte matters for kind -1, which must be stored as FF FF to read back as negative.
    b[25] = static_cast<uint8_t>(static_cast<uint16_t>(kind) >> 8);
    b[26] = static_cast<uint8_t>(node);
    return b;
  };
  auto good = task(TASK_MOTION, 1), unknown = task(6, 2), negative = task(-1, 3);
  mg_set_var(&group, 1, good.data(), 34);
  mg_set_var(&group, 2, unknown.data(), 34);
  mg_set_var(&group, 3, negative.data(), 34);
  // The length byte inside still says 34 while only 33 bytes are stored.
  mg_set_var(&group, 4, good.data(), 33);  // cut short
  ASSERT_EQ(exrec_write_record(record, group, mg_size(group)), 0);
  // The module's state block is nothing but the record's number, low byte first; the tasks
  // themselves are in the record.
  uint8_t block[2] = {static_cast<uint8_t>(record), static_cast<uint8_t>(record >> 8)};
  ModuleMessage m{};
  m.operation = EXM_RESTORE;
  m.state = block;
  m.state_size = 2;
  EXPECT_EQ(extask_module(&m), 0);
  EXPECT_EQ(extask_count(), 1);
  EXPECT_EQ(extask_exists(TASK_MOTION, 0, 1), 1);
  m.state_size = 3;
  EXPECT_EQ(extask_module(&m), EXM_ERR_MISFIT);
  // A task of a negative period is damage; the longest period comes back.
  for (auto [interval, answer] : {std::pair{0x80000000u, EXM_ERR_DAMAGED},
                                  {0xFFFFFFC8u, EXM_ERR_DAMAGED},
                                  {0x7FFFFFFFu, int16_t{0}}}) {
    MemBlockRef more = mg_create();
    auto stored = task(TASK_MOTION, 1);
    // Replaces the interval of 100, low byte first. 0x80000000 reads as INT32_MIN and 0xFFFFFFC8
    // as -56, both negative; 0x7FFFFFFF is INT32_MAX.
    for (int b = 0; b < 4; ++b) stored[10 + b] = static_cast<uint8_t>(interval >> (8 * b));
    mg_set_var(&more, 1, stored.data(), 34);
    ASSERT_EQ(exrec_write_record(record, more, mg_size(more)), 0);
    m.state_size = 2;
    EXPECT_EQ(extask_module(&m), answer) << interval;
    int32_t period = 0;
    // The first restore left a task of this same kind, owner and node, so finding none after a
    // damaged record shows that the old list does not survive the failure.
    EXPECT_EQ(extask_find(TASK_MOTION, 0, 1, &period, nullptr), answer ? 0 : 1) << interval;
    if (!answer) {
      EXPECT_EQ(period, INT32_MAX);
    }
  }
}

TEST_F(TaskTest, TwoBatchesRunTheSecondWholeBeforeTheRestOfTheFirst) {
  ModuleMessage m{};
  m.operation = EXM_INIT;
  ASSERT_EQ(exqueue_module(&m), 0);
  auto item = [](uint8_t v) {
    std::array<uint8_t, 16> b{};
    b.fill(v);
    return b;
  };
  exqueue_reset(16, 0);
  for (uint8_t v : {1, 2, 3}) ASSERT_EQ(exqueue_insert(item(v).data()), 1);
  std::array<uint8_t, 16> out{};
  ASSERT_EQ(exqueue_pop(out.data()), 1);
  EXPECT_EQ(out, item(1));  // a batch comes out in the order it went in
  // With 1 as the second argument the items still waiting, 2 and 3, are kept, and what is inserted
  // next comes out ahead of them.
  exqueue_reset(16, 1);
  for (uint8_t v : {4, 5}) ASSERT_EQ(exqueue_insert(item(v).data()), 1);
  // Popping answers 0 once the queue is empty, which ends the loop; each item is filled with one
  // value, so its first byte identifies it.
  std::vector<uint8_t> order;
  while (exqueue_pop(out.data())) order.push_back(out[0]);
  EXPECT_EQ(order, (std::vector<uint8_t>{4, 5, 2, 3}));
  // Growing past 50 items keeps them all.
  exqueue_reset(16, 0);
  for (int i = 0; i < 120; ++i) ASSERT_EQ(exqueue_insert(item(static_cast<uint8_t>(i)).data()), 1);
  EXPECT_EQ(exqueue_count(), 120);
  m.operation = EXM_RELEASE;
  exqueue_module(&m);
  EXPECT_EQ(exqueue_insert(item(0).data()), 0);  // no block
}

// Both modules always have a record of their own: a stored number outside
// the file is damage, and a session cannot begin without one.
TEST_F(TaskTest, TheTasksAndTheStepQueueNeedARecordOfTheirOwn) {
  open_piece(true);
  ASSERT_EQ(exrec_open(spec("C:\\Q.REC")), 0);
  for (const int16_t record : {int16_t{0}, int16_t{-1}}) {
    const auto lo = static_cast<uint8_t>(record), hi = static_cast<uint8_t>(record >> 8);
    uint8_t tasks[2] = {lo, hi};
    ModuleMessage m{};
    m.operation = EXM_RESTORE;
    m.state = tasks;
    m.state_size = 2;
    EXPECT_EQ(extask_module(&m), EXM_ERR_DAMAGED) << record;
    uint8_t queue[18] = {};  // an empty queue
    // Bytes 12 and 13 hold the record's number and byte 14 the item size. The count at byte 8
    // stays 0, so the bad record number is refused even with no items to read.
    queue[12] = lo, queue[13] = hi, queue[14] = 16;
    m.state = queue;
    m.state_size = 18;
    EXPECT_EQ(exqueue_module(&m), EXM_ERR_DAMAGED) << record;
  }
  struct Case {
    ExModuleHandler module;
    uint32_t failing_allocation;  // the record's block
  } cases[] = {{extask_module, 1}, {exqueue_module, 2}};
  for (const Case& c : cases) {
    uint8_t block[18] = {};
    ModuleMessage m{};
    m.operation = EXM_INIT;
    m.state = block;
    // Makes the allocation of that number fail; 0 switches this off again. The same message then
    // succeeds, so a failed start does not prevent another.
    win::global_fail_nth(c.failing_allocation);
    EXPECT_EQ(c.module(&m), EXM_ERR_MEMORY);
    win::global_fail_nth(0);
    EXPECT_EQ(c.module(&m), 0);
  }
  exrec_discard();  // outside a session no record is needed
  uint8_t block[18] = {};
  ModuleMessage m{};
  m.operation = EXM_INIT;
  m.state = block;
  EXPECT_EQ(extask_module(&m), 0);
  EXPECT_EQ(exqueue_module(&m), 0);
}

TEST_F(TaskTest, TheStepQueueComesBackOnlyWhenItsSizesAgree) {
  open_piece(true);
  ASSERT_EQ(exrec_open(spec("C:\\Q.REC")), 0);
  ModuleMessage m{};
  uint8_t block[18] = {};
  m.operation = EXM_INIT;
  m.state = block;
  ASSERT_EQ(exqueue_module(&m), 0);
  EXPECT_EQ(m.state_size, 18);
  exqueue_reset(16, 0);
  std::array<uint8_t, 16> a{}, b{};
  a.fill(0xA1);
  b.fill(0xB2);
  exqueue_insert(a.data());
  exqueue_insert(b.data());
  m.operation = EXM_SAVE;
  ASSERT_EQ(exqueue_module(&m), 0);
  // The queue is released before the restore, so the item popped afterwards must come from the
  // record.
  m.operation = EXM_RELEASE;
  exqueue_module(&m);
  m.operation = EXM_RESTORE;
  ASSERT_EQ(exqueue_module(&m), 0);
  std::array<uint8_t, 16> out{};
  ASSERT_EQ(exqueue_pop(out.data()), 1);
  EXPECT_EQ(out, a);
  // Damaged blocks: another item size, a count the record does not hold.
  struct Case {
    int offset;
    uint8_t value;
  } cases[] = {{14, 8}, {8, 5}, {8, 0xFF}};
  for (const Case& c : cases) {
    uint8_t damaged[18];
    std::copy(block, block + 18, damaged);
    damaged[c.offset] = c.value;
    // The count takes two bytes, low first: the rows give 5 and 0x7FFF (32767), against the two
    // items stored. The item size row leaves byte 9 alone.
    if (c.offset == 8) damaged[9] = c.value == 0xFF ? 0x7F : 0;
    m.state = damaged;
    EXPECT_EQ(exqueue_module(&m), EXM_ERR_DAMAGED) << c.offset << " " << int{c.value};
  }
  m.state_size = 17;
  EXPECT_EQ(exqueue_module(&m), EXM_ERR_MISFIT);
}

}  // namespace
