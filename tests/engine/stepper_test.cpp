// The flowline stepper on kit-made pieces, one step at a time: the order in
// which icons are entered and left, what a step costs, containers that hold,
// keep or stop, commands, the icon log and the resume icon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/frame/task.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exeval.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exseq.h"
#include "engine/extask.h"
#include "expr/value.h"
#include "stepper_fixture.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::StepperFixture;
using Lines = std::vector<std::string>;

class StepperTest : public StepperFixture {};

// Calc, a nested Map, an empty Map and a Wait that nothing holds, in order
// to the end of the root: each Calc runs in its enter step and costs two.
TEST_F(StepperTest, TheFlowlineRunsInOrderToTheRootsEnd) {
  pk::Piece piece = piece_of(13);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_calc_line(pk::add_icon(piece, 7, ND_CALC, 1, 8, 0, "Set x"), "x := 1");
  pk::add_icon(piece, 8, ND_MAP, 1, 10, 9, "Outer");
  pk::add_calc_line(pk::add_icon(piece, 9, ND_CALC, 8, 0, 0, "Inner"), "x := x + 1");
  pk::add_icon(piece, 10, ND_MAP, 1, 11, 0, "Empty");
  pk::add_icon(piece, 11, ND_WAIT, 1, 12, 0, "Pass");
  pk::add_icon(piece, 12, ND_CALC, 1, 0, 0, "Last");
  pk::add_variables(piece, {{1, "x", {}}});
  open(piece);
  int steps = 0;
  const Lines lines = run(200, &steps);
  const Lines expected = {
      "icon: enter 1:1 Map \"[Untitled]\"",
      "icon: execute 1:1",
      "icon: enter 1:7 Calc \"Set x\"",
      "var: x 1",
      "icon: execute 1:7",
      "icon: leave 1:7",
      "icon: enter 1:8 Map \"Outer\"",
      "icon: execute 1:8",
      "icon: enter 1:9 Calc \"Inner\"",
      "var: x 2",
      "icon: execute 1:9",
      "icon: leave 1:9",
      "icon: leave 1:8",
      "icon: enter 1:10 Map \"Empty\"",
      "icon: execute 1:10",
      "icon: leave 1:10",
      "icon: enter 1:11 Wait \"Pass\"",
      "icon: execute 1:11",
      "icon: leave 1:11",
      "icon: enter 1:12 Calc \"Last\"",
      "icon: execute 1:12",
      "icon: leave 1:12",
      "icon: leave 1:1",
      "icon: end",
  };
  EXPECT_EQ(lines, expected);
  // Three steps an icon (enter, execute, leave); the root's leave ends the
  // piece and answers idle.
  EXPECT_EQ(steps, 3 * 7);
  EXPECT_EQ(exkernel_state(), STEP_END);
  EXPECT_EQ(exkernel_is_at_end(), 1);
  EXPECT_EQ(step(), 1);  // the end stays
}

// A test container handler (a Decision's slot): what it does to the state
// when it is told, and what it answers when a child asks to leave.
struct Container {
  int16_t hold_on_entry = 0;  // STEP_HELD while answering NODE_CHILD_DONE on entry
  int16_t hold_after_child = 0;
  int16_t may_leave = 0;  // the answer to NODE_MAY_LEAVE
  std::vector<int16_t> codes;
  int32_t key = 0;
  bool entered_child = false;
};
Container* the_container = nullptr;

int16_t container_handler(NodeMessage* m) {
  Container& c = *the_container;
  c.codes.push_back(m->code);
  switch (m->code) {
    case NODE_CHILD_DONE:
      if (!c.entered_child) {
        if (c.hold_on_entry) exkernel_hold();
        c.entered_child = true;
        exkernel_goto_node(m->node, nd_first_child(m->node), 0);
        if (c.hold_on_entry) exkernel_hold();
      } else if (c.hold_after_child) {
        exkernel_hold();
      } else {
        exkernel_stop();
      }
      return 0;
    case NODE_MAY_LEAVE:
      return c.may_leave;
    case NODE_KEY:
      c.key = m->argument;
      return 1;
    default:
      return 0;
  }
}

class ContainerTest : public StepperTest {
 protected:
  void SetUp() override {
    StepperTest::SetUp();
    the_container = &container_;
    exkernel_set_icon_handler(ND_DECISION, container_handler);
    pk::Piece piece = piece_of(10);
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::add_icon(piece, 7, ND_DECISION, 1, 9, 8, "Box");
    pk::add_icon(piece, 8, ND_CALC, 7, 0, 0, "Path");
    pk::add_icon(piece, 9, ND_CALC, 1, 0, 0, "After");
    open(piece);
  }
  void TearDown() override {
    exkernel_set_icon_handler(ND_DECISION, nullptr);
    the_container = nullptr;
    StepperTest::TearDown();
  }
  // Steps until the stepper is at the node in the state (at most 20).
  bool reach(int16_t node, StepperState state) {
    for (int i = 0; i < 20; ++i) {
      if (exkernel_current_node() == id(node) && exkernel_state() == state) return true;
      step();
    }
    return false;
  }
  Container container_;
};

// The stepper's edge cases with a container: the hold it leaves while
// answering NODE_CHILD_DONE, the answer to a child that wants to leave.
TEST_F(ContainerTest, AHoldOnEntryAdvancesAndAHoldAfterAChildExecutes) {
  container_.hold_on_entry = 1;
  step();  // the root
  step();  // the root's execute: the Map moves to the container
  ASSERT_EQ(exkernel_current_node(), id(7));
  step();  // the container's entry: it moved into its child and held
  // The handler left STEP_HELD on entry: the stepper advances, at the node
  // the handler moved it to.
  EXPECT_EQ(exkernel_current_node(), id(8));
  EXPECT_EQ(exkernel_state(), STEP_ADVANCE);
  EXPECT_EQ(exkernel_current_decision(), id(7));
  container_.hold_after_child = 1;
  step();  // the child finishes, the container is told, holds again
  EXPECT_EQ(exkernel_current_node(), id(7));
  EXPECT_EQ(exkernel_state(), STEP_EXECUTE);
  const std::vector<int16_t> codes = {NODE_EXECUTE, NODE_CHILD_DONE, NODE_JUMP, NODE_MAY_LEAVE,
                                      NODE_CHILD_DONE};
  EXPECT_EQ(container_.codes, codes);
}

TEST_F(ContainerTest, AChildTheContainerKeepsStopsTheStepperAndKeysStillReachIt) {
  container_.may_leave = NODE_ANSWER_STOP;
  ASSERT_TRUE(reach(8, STEP_ADVANCE));
  Lines lines;
  EXPECT_EQ(step(&lines), 1);
  EXPECT_EQ(lines, Lines{});  // kept: it does not leave
  EXPECT_EQ(exkernel_state(), STEP_STOPPED);
  EXPECT_EQ(exkernel_current_node(), id(8));
  EXPECT_EQ(step(), 1);  // stopped stays stopped
  // The key goes to the current node's handler: the Calc has none, so the
  // container's is reached through its own node.
  exkernel_goto_node(id(7), id(7), 0);
  exkernel_stop();
  EXPECT_EQ(exkernel_key_when_stopped(0x41), 1);
  EXPECT_EQ(container_.key, 0x41);
  EXPECT_EQ(exkernel_send_input(nullptr, 0x42), 0);  // only while waiting
}

TEST_F(ContainerTest, TheContainerThatLetsGoIsFinishedAndTheFlowGoesOn) {
  ASSERT_TRUE(reach(8, STEP_ADVANCE));
  Lines lines;
  step(&lines);  // the child leaves; the container stops itself (no hold)
  EXPECT_EQ(lines, Lines{"icon: leave 1:8"});
  EXPECT_EQ(exkernel_current_node(), id(7));
  EXPECT_EQ(exkernel_state(), STEP_STOPPED);
  EXPECT_EQ(exkernel_current_decision(), id(7));
}

// The container of ContainerTest, and under a Map after the flow's end
// Decisions enough that renumbering cannot make room.
class ManyContainersTest : public ContainerTest {
 protected:
  static constexpr int16_t kOthers = 253;
  void SetUp() override {
    StepperTest::SetUp();
    the_container = &container_;
    exkernel_set_icon_handler(ND_DECISION, container_handler);
    pk::Piece piece = piece_of(11 + kOthers);
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::add_icon(piece, 7, ND_DECISION, 1, 9, 8, "Box");
    pk::add_icon(piece, 8, ND_CALC, 7, 0, 0, "Path");
    pk::add_icon(piece, 9, ND_CALC, 1, 10, 0, "After");
    pk::add_icon(piece, 10, ND_MAP, 1, 0, 11, "Others");
    for (int16_t n = 11; n < 11 + kOthers; ++n)
      pk::add_icon(piece, n, ND_DECISION, 10, n + 1 < 11 + kOthers ? n + 1 : 0, 0);
    open(piece);
  }
  void TearDown() override {
    exseq_reset();
    ContainerTest::TearDown();
  }
};

// A container entered at 511 takes its number with one renumbering, also
// when that renumbering gives up (each Decision keeps its number and the
// one after it: 506 numbers), and the numbers go on growing.
TEST_F(ManyContainersTest, EnteringAContainerRenumbersOnce) {
  const win::UserTestHost host("wait 100000\n");  // alert 58 answered
  ASSERT_TRUE(host.ok());
  for (int16_t i = 0; i < kOthers; ++i)
    exdata_set_field(id(static_cast<int16_t>(11 + i)), EXDATA_FIELD_SEQUENCE,
                     static_cast<int16_t>(2 * i + 1));
  exseq_set_counter(511);
  ASSERT_TRUE(reach(8, STEP_ADVANCE));
  EXPECT_EQ(exseq_renumber_walks(), 1);
  EXPECT_EQ(exdata_get_field(id(7), EXDATA_FIELD_SEQUENCE), 511);
  EXPECT_EQ(exseq_counter(), 512);
}

// --- Commands ----------------------------------------------------------------------------

EngineCommand goto_command(NodeId node) {
  EngineCommand c = {};
  c.kind = CMD_GOTO;
  c.node = node;
  return c;
}

int calls = 0;
void count_call(int32_t argument) { calls += argument; }

// A Wait handler that posts two jumps while it executes, then waits.
int16_t posting_wait(NodeMessage* m) {
  if (m->code != NODE_EXECUTE) return 0;
  const EngineCommand first = goto_command(nd_make_id(1, 9));
  const EngineCommand second = goto_command(nd_make_id(1, 8));
  exkernel_post_command(&first);
  exkernel_post_command(&second);
  return 0;
}

class CommandTest : public StepperTest {
 protected:
  void SetUp() override {
    StepperTest::SetUp();
    pk::Piece piece = piece_of(10);
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::add_icon(piece, 7, ND_WAIT, 1, 8, 0, "Posts");
    pk::add_icon(piece, 8, ND_CALC, 1, 9, 0, "Skipped");
    pk::add_icon(piece, 9, ND_CALC, 1, 0, 0, "Target");
    open(piece);
  }
  void TearDown() override {
    exkernel_set_icon_handler(ND_WAIT, nullptr);
    StepperTest::TearDown();
  }
};

// Two commands posted in one step: the first is carried out at the end of
// that same step, the second dropped (and said so).
TEST_F(CommandTest, ASecondCommandInOneStepIsDroppedAndTheFirstRunsAtItsEnd) {
  exkernel_set_icon_handler(ND_WAIT, posting_wait);
  for (int i = 0; i < 3; ++i) step();  // the root's enter and execute, the Wait's enter
  ASSERT_EQ(exkernel_current_node(), id(7));
  Lines lines;
  step(&lines);
  const Lines expected = {"icon: execute 1:7", "engine: post goto 1:9", "engine: drop goto 1:8",
                          "engine: run goto 1:9"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(exkernel_current_node(), id(9));
  EXPECT_EQ(exkernel_state(), STEP_ENTER);
  EXPECT_EQ(exkernel_pending()->kind, CMD_NONE);
}

// A command posted while the pending one runs is a second command: the
// slot still holds the one that runs, so it is dropped, and the slot is
// empty once the run is over.
EngineCommand g_posted_by_call = {};
void posting_call(int32_t) { exkernel_post_command(&g_posted_by_call); }

TEST_F(CommandTest, ACommandPostedWhileOneRunsIsDropped) {
  for (int i = 0; i < 3; ++i) step();
  g_posted_by_call = goto_command(id(9));
  EngineCommand c = {};
  c.kind = CMD_CALL;
  c.function = posting_call;
  c.argument = 3;
  ASSERT_EQ(exkernel_post_command(&c), 1);
  Lines lines;
  EXPECT_EQ(step(&lines), 0);
  const Lines expected = {"engine: run call 3", "engine: drop goto 1:9"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(exkernel_pending()->kind, CMD_NONE);
  EXPECT_EQ(exkernel_current_node(), id(7));
  // A restart's reset empties the slot while it runs: what is posted after
  // that is kept for the next step.
  c.function = [](int32_t) {
    exkernel_reset();
    exkernel_post_command(&g_posted_by_call);
  };
  ASSERT_EQ(exkernel_post_command(&c), 1);
  step();
  EXPECT_EQ(exkernel_pending()->kind, CMD_GOTO);
  EXPECT_EQ(exkernel_pending()->node, id(9));
}

// One posted while the stepper waits runs at the start of the next step,
// which does nothing else.
TEST_F(CommandTest, ACommandPostedWhileWaitingRunsAloneInTheNextStep) {
  for (int i = 0; i < 4; ++i) step();
  ASSERT_EQ(exkernel_state(), STEP_ADVANCE);  // a Wait without options passes
  exkernel_goto_node(id(1), id(7), 0);
  // Wait with a key that ends it: the stepper waits.
  exkernel_set_icon_handler(ND_WAIT, [](NodeMessage* m) -> int16_t {
    if (m->code == NODE_EXECUTE) exkernel_hold();
    return 0;
  });
  step();
  step();
  ASSERT_EQ(exkernel_state(), STEP_HELD);
  EngineCommand c = {};
  c.kind = CMD_CALL;
  c.function = count_call;
  c.argument = 5;
  calls = 0;
  ASSERT_EQ(exkernel_post_command(&c), 1);
  EXPECT_EQ(exkernel_is_busy(), 0);  // no presentation window: nothing is busy
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(exkernel_state(), STEP_HELD);  // that step did nothing else
  EXPECT_EQ(exkernel_release_hold(), 1);
  EXPECT_EQ(exkernel_release_hold(), 0);
  EXPECT_EQ(exkernel_state(), STEP_EXECUTE);
}

// --- Icon log ----------------------------------------------------------------------------

TEST_F(StepperTest, TheIconLogClampsItsSizeAndReadsItsRing) {
  pk::Piece piece = piece_of(9);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_CALC, 1, 8, 0, "A");
  pk::add_icon(piece, 8, ND_CALC, 1, 0, 0, "B");
  open(piece);
  open_records_store();
  struct Case {
    int16_t set, size;
  };
  for (const Case c : {Case{150, 100}, Case{-1, 0}, Case{5, 5}, Case{100, 100}}) {
    exkernel_set_icon_log_size(c.set);
    EXPECT_EQ(exkernel_get_icon_log_size(), c.size) << c.set;
  }
  // Slot 0 holds the position when the log began; before the ring wraps,
  // reads past its start answer slot 0.
  EXPECT_EQ(exkernel_icon_log_get(0), id(1));
  EXPECT_EQ(exkernel_icon_log_get(1), id(1));
  run();
  EXPECT_EQ(exkernel_icon_log_get(0), id(8));  // the newest
  EXPECT_EQ(exkernel_icon_log_get(1), id(7));
  EXPECT_EQ(exkernel_icon_log_get(2), id(1));
  EXPECT_EQ(exkernel_icon_log_get(-1), 0u);
  // A full ring: 101 more entries wrap it; 101 is past the size.
  for (int i = 0; i < 101; ++i) {
    exkernel_goto_node(id(1), id(7), 0);
    step();
  }
  EXPECT_EQ(exkernel_icon_log_get(0), id(7));
  EXPECT_EQ(exkernel_icon_log_get(100), id(7));
  EXPECT_EQ(exkernel_icon_log_get(101), 0u);
}

// Without a user-records file the log has no record to be saved in: it
// stays off.
TEST_F(StepperTest, AnIconLogWithoutItsRecordStaysOff) {
  pk::Piece piece = piece_of(8);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_CALC, 1, 0, 0, "A");
  open(piece);
  exkernel_set_icon_log_size(5);
  EXPECT_EQ(exkernel_get_icon_log_size(), 0);
  EXPECT_EQ(exkernel_icon_log_get(0), 0u);
  run();
  EXPECT_EQ(exkernel_icon_log_get(0), 0u);
}

// --- Resume ------------------------------------------------------------------------------

TEST_F(StepperTest, TheResumeIconIsACalcOfThePieceOutsideNodeTwo) {
  pk::Piece piece = piece_of(10);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_calc_line(pk::add_icon(piece, 7, ND_CALC, 1, 8, 0, "Again"), "y := 7");
  pk::add_icon(piece, 8, ND_MAP, 1, 0, 9, "Box");
  pk::add_icon(piece, 9, ND_CALC, 8, 0, 0, "Inside");
  pk::add_variables(piece, {{1, "y", {}}});
  open(piece);
  EXPECT_EQ(exkernel_set_resume_icon(7), 0);
  EXPECT_NE(exkernel_set_resume_icon(8), 0);  // a Map: refused, nothing changed
  EXPECT_EQ(exkernel_get_resume_icon(), 7);
  EXPECT_NE(exkernel_set_resume_icon(40), 0);  // no such node
  EXPECT_EQ(exkernel_get_resume_icon(), 7);
  EXPECT_EQ(exkernel_set_resume_icon(0), 0);  // none
  EXPECT_EQ(exkernel_get_resume_icon(), 0);
  EXPECT_EQ(exkernel_set_resume_icon(7), 0);
  win::trace_enable("var");
  testing::internal::CaptureStderr();
  exkernel_run_resume_icon();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "var: y 7\n");
  win::trace_disable("var");
}

// The resume setting off: Resume cannot be turned on or off; on, turning it
// off posts one forced save.
TEST_F(StepperTest, TurningResumeOffPostsOneSave) {
  pk::Piece piece = piece_of(8);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7).common[0] = pk::kRootResume;
  pk::add_icon(piece, 7, ND_CALC, 1, 0, 0, "A");
  open(piece);
  EXPECT_EQ(exkernel_resume_enabled(), 1);
  exkernel_set_resume(1);  // unchanged: nothing
  EXPECT_EQ(exkernel_pending()->kind, CMD_NONE);
  exkernel_set_resume(0);
  EXPECT_EQ(exkernel_resume_enabled(), 0);
  EXPECT_EQ(exkernel_pending()->kind, CMD_CALL);
  EXPECT_NE(exkernel_pending()->function, nullptr);
}

// --- Wait --------------------------------------------------------------------------------

TEST_F(StepperTest, AWaitWithADurationWaitsForItsClockTask) {
  use_virtual_clock();
  ASSERT_EQ(task_init(), 1);  // a clock is made only with its task
  pk::Piece piece = piece_of(9);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::set_wait_time(pk::add_icon(piece, 7, ND_WAIT, 1, 8, 0, "Pause"), "2.5");
  pk::add_icon(piece, 8, ND_CALC, 1, 0, 0, "After");
  open(piece);
  EXPECT_EQ(exeval_has_attr(id(7), EXEVAL_ATTR_WAIT_DURATION), 1);
  double secs = 0;
  exeval_get_real(&secs, -1.0, EXEVAL_ATTR_WAIT_DURATION, id(7));
  EXPECT_EQ(secs, 2.5);
  Lines lines;
  for (int i = 0; i < 4; ++i) step(&lines);
  EXPECT_EQ(lines.back(), "icon: wait 1:7");
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exclock_exists(id(7)), 1);
  EXPECT_EQ(step(), 1);  // waiting is idle
  // The clock's task: not yet, then released once 2.5 s have passed.
  EXPECT_EQ(exclock_task(0, id(7)), 1);
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  win::clock_virtual_advance(2499);
  EXPECT_EQ(exclock_task(0, id(7)), 1);
  win::clock_virtual_advance(1);
  EXPECT_EQ(exclock_task(0, id(7)), 0);
  EXPECT_EQ(exkernel_state(), STEP_ADVANCE);
  EXPECT_EQ(exclock_exists(id(7)), 0);
}

// A GoTo away from a waiting Wait ends the wait: its clock and its task go,
// also a task restored without its clock. A Continue wait is ended with
// force.
TEST_F(StepperTest, AGoToEndsTheWaitItLeaves) {
  use_virtual_clock();
  ASSERT_EQ(task_init(), 1);
  pk::Piece piece = piece_of(10);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::set_wait_time(pk::add_icon(piece, 7, ND_WAIT, 1, 8, 0, "Pause"), "5");
  pk::add_icon(piece, 8, ND_CALC, 1, 9, 0, "After");
  pk::add_icon(piece, 9, ND_CALC, 1, 0, 0, "Target");
  open(piece);
  for (int round = 0; round < 2; ++round) {
    exkernel_goto_node(id(1), id(7), 0);
    step();
    step();
    ASSERT_EQ(exkernel_state(), STEP_WAITING) << round;
    ASSERT_EQ(extask_exists(TASK_CLOCK, 0, id(7)), 1) << round;
    if (round == 1) {  // as a restore without its display finds it: a task, no clock
      exobj_erase(id(7), EXOBJ_CLOCK);
      ASSERT_EQ(extask_add(TASK_CLOCK, 0, id(7), 39), 1);
    }
    EngineCommand jump = {};
    jump.kind = CMD_GOTO;
    jump.node = id(9);
    ASSERT_EQ(exkernel_post_command(&jump), 1);
    step();
    EXPECT_EQ(exkernel_current_node(), id(9)) << round;
    EXPECT_EQ(exkernel_state(), STEP_ENTER) << round;
    EXPECT_EQ(exclock_exists(id(7)), 0) << round;
    EXPECT_EQ(extask_exists(TASK_CLOCK, 0, id(7)), 0) << round;
  }
  exkernel_begin_continue_wait(id(8));
  ASSERT_EQ(exkernel_state(), STEP_CONTINUE_WAIT);
  EngineCommand back = {};
  back.kind = CMD_GOTO;
  back.node = id(7);
  ASSERT_EQ(exkernel_post_command(&back), 1);
  step();
  EXPECT_EQ(exkernel_current_node(), id(7));
  EXPECT_EQ(exkernel_state(), STEP_ENTER);
  task_term();
}

// The engine's pause holds the wait clocks, also one started while paused.
TEST_F(StepperTest, APauseHoldsTheWaitClocks) {
  use_virtual_clock();
  ASSERT_EQ(task_init(), 1);  // a clock is made only with its task
  pk::Piece piece = piece_of(9);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::set_wait_time(pk::add_icon(piece, 7, ND_WAIT, 1, 8, 0, "Pause"), "2");
  pk::add_icon(piece, 8, ND_CALC, 1, 0, 0, "After");
  open(piece);
  for (int i = 0; i < 4; ++i) step();
  ASSERT_EQ(exkernel_state(), STEP_WAITING);
  ModuleMessage m = {};
  win::clock_virtual_advance(1500);
  m.operation = EXM_PAUSE;
  exkernel_module(&m);
  win::clock_virtual_advance(10000);
  EXPECT_EQ(exclock_task(0, id(7)), 1);
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  m.operation = EXM_RESUME;
  exkernel_module(&m);
  win::clock_virtual_advance(499);
  EXPECT_EQ(exclock_task(0, id(7)), 1);
  win::clock_virtual_advance(1);
  EXPECT_EQ(exclock_task(0, id(7)), 0);
  EXPECT_EQ(exkernel_state(), STEP_ADVANCE);
  // A restored wait's clock is made by its task while the session is still
  // paused: it starts held.
  exkernel_goto_node(id(1), id(7), 0);
  step();
  step();
  ASSERT_EQ(exkernel_state(), STEP_WAITING);
  exobj_erase(id(7), EXOBJ_CLOCK);  // as a restore without its display finds it
  m.operation = EXM_PAUSE;
  exkernel_module(&m);
  EXPECT_EQ(exclock_task(0, id(7)), 1);  // the clock made, held
  win::clock_virtual_advance(5000);
  EXPECT_EQ(exclock_task(0, id(7)), 1);
  m.operation = EXM_RESUME;
  exkernel_module(&m);
  win::clock_virtual_advance(2000);
  EXPECT_EQ(exclock_task(0, id(7)), 0);
  EXPECT_EQ(exkernel_state(), STEP_ADVANCE);
}

// The call stack holds no frame yet: no icon was called from another and
// its text is the empty string.
TEST_F(StepperTest, TheEmptyCallStackNamesNoCaller) {
  pk::Piece piece = piece_of(8);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_CALC, 1, 0, 0, "A");
  open(piece);
  EXPECT_EQ(exkernel_called_from(id(7)), 0u);
  Value text = {};
  exkernel_call_stack_text(&text);
  EXPECT_EQ(ev_is_empty_string(&text), 1);
  ev_free_value(&text);
}

TEST(WaitClock, ThePeriodIsAHundredAndTwentyEighthOfTheLimit) {
  struct Case {
    int32_t limit, period;
  };
  for (const Case c :
       {Case{0, 1}, Case{100, 1}, Case{60000, 468}, Case{0x7FFFFF, 10000}, Case{1280000, 10000},
        Case{1279999, 9999}, Case{0x800000, 10000}, Case{2147483647, 10000}})
    EXPECT_EQ(exclock_period(c.limit), c.period) << c.limit;
  EXPECT_EQ(exclock_ms(2.5), 2500);
  EXPECT_EQ(exclock_ms(-1.0), 0);
  EXPECT_EQ(exclock_ms(1e12), 2147483647);
}

}  // namespace
