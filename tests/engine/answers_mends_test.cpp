// The learner's answers where timed work meets a move of the flow: a time
// limit or time-out that cannot jump yet waits for the move to be over,
// inside a match's put-back wait and during a perpetual call; the branch
// kind a response has now (what BranchPath writes) decides what judging
// keeps; module 6 without its record; the pending roll-over erase at a new
// run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/frame/task.h"
#include "core/mem/dml.h"
#include "display/dobj.h"
#include "engine/exanswer.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/extask.h"
#include "engine/services.h"
#include "tests/engine/presentation_fixture.h"
#include "tests/engine/raw_responses.h"
#include "tests/engine/stepper_fixture.h"
#include "win/kernel/time.h"

namespace {

using pgn_test::StepperFixture;
using raw_responses::area;
using raw_responses::response;
using Lines = std::vector<std::string>;

class AnswersMendsTest : public StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    win::host_config().virtual_clock = true;  // restored by the fixture
    win::clock_virtual_set(100000);
    ASSERT_EQ(task_init(), 1);
    // The clocks' tasks run as in the engine (a wait runs every task).
    extask_set_handler(TASK_CLOCK, exclock_task);
    exques_reset();
    exanswer_reset();
    exjudge_reset();
  }
  void TearDown() override {
    if (records_) ex_records_end();
    ex_input_state.pres_window = 0;
    exques_reset();
    exanswer_reset();
    exjudge_reset();
    ModuleMessage m{};
    m.operation = EXM_RELEASE;
    ex_module_send(7, &m);
    ex_module_send(8, &m);
    extask_set_handler(TASK_CLOCK, nullptr);
    task_term();
    StepperFixture::TearDown();
  }

  // Node 7 the interaction "Question": a time-limit response 8 "Late" (exit,
  // 2 seconds, active while `open` is 1, its feedback counts in `fed`), a
  // keypress 10 "Key" (its feedback counts in `keyed`) and a target area 12
  // "Home" that puts the ball 13 back, a conditional 15 "Met" (exit, met
  // while `open` is 2); node 14 a Calc after it.
  void open_question() {
    pk::Piece piece = piece_of(18);
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::add_icon(piece, 7, ND_INTERACTION, 1, 14, 8, "Question");
    pk::Icon& late = response(piece, 8, RESP_TIME_LIMIT, 7, 10, {BRANCH_EXIT << 4}, "Late");
    late.child = 9;
    late.expressions.push_back({.tag = 1009, .source = "2"});
    late.expressions.push_back({.tag = 1008, .source = "open = 1"});
    pk::add_calc_line(pk::add_icon(piece, 9, ND_CALC, 8, 0), "fed := fed + 1");
    pk::Icon& key = response(piece, 10, RESP_KEYPRESS, 7, 12, {}, "Key");
    key.child = 11;
    pk::add_calc_line(pk::add_icon(piece, 11, ND_CALC, 10, 0), "keyed := keyed + 1");
    pk::Bytes back = area(0, 0, 100, 100);
    back[9] = 0x40;  // put the object back
    response(piece, 12, RESP_TARGET_AREA, 7, 15, back, "Home")
        .props.push_back({EXANSWER_ITEM_TARGET_OBJECTS, {13, 0, 0, 0}});
    response(piece, 15, RESP_CONDITIONAL, 7, 0, {BRANCH_EXIT << 4}, "Met")
        .expressions.push_back({.tag = 1011, .source = "open = 2"});
    pk::add_icon(piece, 13, ND_DISPLAY, 1, 0, 0, "Ball");
    pk::add_calc_line(pk::add_icon(piece, 14, ND_CALC, 1, 0, 0, "After"), "after := 1");
    pk::add_variables(piece, {{1, "fed", {}}, {2, "after", {}}, {3, "open", {}}, {4, "keyed", {}}});
    open(piece);
    ASSERT_EQ(ex_records_begin(nullptr), 0);
    records_ = true;
    exkernel_reset();
  }
  // Runs until the stepper waits in the interaction.
  void wait_in_question() {
    run();
    ASSERT_EQ(exkernel_state(), STEP_WAITING);
    ASSERT_EQ(exkernel_current_node(), id(7));
  }
  static bool has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static int16_t limit_task() { return exclock_task(EXCLOCK_TASK_OWNER, id(8)); }
  static int16_t timeout_task() {
    return exclock_task(EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE);
  }
  static uint32_t times_matched(int16_t node) {
    return exdata_get_field(id(node), EXDATA_FIELD_TIMES);
  }

  bool records_ = false;
};

// The put-back wait runs every task while the match is under way: the limit
// that runs out meanwhile does not jump inside the match (no second response
// matched in one try), but waits until the target area is entered, and then
// fires once.
TEST_F(AnswersMendsTest, ALimitRunningOutDuringAPutBackFiresAfterTheMatch) {
  ASSERT_NO_FATAL_FAILURE(open_question());
  exvar_set_int(0, 3, 0, 1);  // open
  ASSERT_NO_FATAL_FAILURE(wait_in_question());
  win::clock_virtual_advance(1000);
  DisplayObject record{};
  record.length = static_cast<int16_t>(sizeof record);
  record.flags = DOBJ_VISIBLE;
  record.bounds = {200, 300, 220, 320};  // dropped here
  record.reported = {10, 20, 30, 40};    // before the drag
  ASSERT_NE(exobj_create(&record, dobj_default_proc, 0, id(13), 0, 0), 0);
  DisplayObject* ball = exobj_find(0, id(13));
  ASSERT_NE(ball, nullptr);
  exobj_set_motion_state(ball, 1);  // a motion that never ends: the wait's 2 s
  dml_unlock(dobj_presentation_list());

  const uint32_t start = win::clock_now_uncounted();
  exques_judge_and_branch(id(12), EXQUES_BY_LEARNER);
  EXPECT_EQ(win::clock_now_uncounted() - start, 2000u);
  EXPECT_EQ(exkernel_current_node(), id(12));
  EXPECT_EQ(exkernel_state(), STEP_ENTER);
  EXPECT_EQ(times_matched(12), 1u);
  EXPECT_EQ(times_matched(8), 0u);
  EXPECT_EQ(exclock_run_out(id(8)), 0);
  EXPECT_EQ(exbrdata_get_selected(id(7)), id(12));

  EXPECT_EQ(limit_task(), 0);
  EXPECT_EQ(exclock_run_out(id(8)), 1);
  EXPECT_EQ(exkernel_current_node(), id(8));
  EXPECT_EQ(times_matched(8), 1u);
  const Lines lines = run();
  EXPECT_TRUE(has(lines, "var: fed 1"));
  EXPECT_TRUE(has(lines, "var: after 1"));
  exobj_erase(id(13), 0);
}

// A condition met while a perpetual call holds the flow away from its
// interaction is not judged inside the call: its task stays, and the
// response is matched once the call has returned.
TEST_F(AnswersMendsTest, AConditionMetDuringAPerpetualCallIsJudgedAfterTheReturn) {
  ASSERT_NO_FATAL_FAILURE(open_question());
  ASSERT_NO_FATAL_FAILURE(wait_in_question());
  exdata_set_field(id(10), EXDATA_FIELD_BRANCH, BRANCH_RETURN);
  exkernel_call(id(10), 0);
  ASSERT_EQ(exkernel_called_node(0), id(10));
  exvar_set_int(0, 3, 0, 2);  // met
  EXPECT_EQ(exanswer_condition_task(0, id(15)), 1);
  EXPECT_EQ(times_matched(15), 0u);
  EXPECT_EQ(exkernel_current_node(), id(10));
  run();
  ASSERT_EQ(exkernel_called_node(0), 0u);
  EXPECT_EQ(exanswer_condition_task(0, id(15)), 0);
  EXPECT_EQ(times_matched(15), 1u);
  EXPECT_EQ(exkernel_current_node(), id(15));
}

// A limit that runs out while a perpetual call holds the flow away from its
// interaction cannot jump yet: the clock is not marked run out and its task
// stays, so the limit fires once the call has returned.
TEST_F(AnswersMendsTest, ALimitRunningOutDuringAPerpetualCallFiresAfterTheReturn) {
  ASSERT_NO_FATAL_FAILURE(open_question());
  exvar_set_int(0, 3, 0, 1);  // open
  ASSERT_NO_FATAL_FAILURE(wait_in_question());
  exdata_set_field(id(10), EXDATA_FIELD_BRANCH, BRANCH_RETURN);
  exkernel_call(id(10), 0);
  ASSERT_EQ(exkernel_called_node(0), id(10));
  win::clock_virtual_advance(2000);
  EXPECT_EQ(limit_task(), 1);
  EXPECT_EQ(exclock_run_out(id(8)), 0);
  EXPECT_EQ(exkernel_current_node(), id(10));
  EXPECT_EQ(exclock_time_remaining(id(7)), 0u);

  const Lines called = run();
  EXPECT_TRUE(has(called, "var: keyed 1"));
  ASSERT_EQ(exkernel_called_node(0), 0u);
  ASSERT_EQ(exkernel_current_node(), id(7));
  ASSERT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(limit_task(), 0);
  EXPECT_EQ(exclock_run_out(id(8)), 1);
  EXPECT_EQ(exkernel_current_node(), id(8));
  const Lines fired = run();
  EXPECT_TRUE(has(fired, "var: fed 1"));
  EXPECT_TRUE(has(fired, "var: after 1"));
}

// The time-out that falls due during a perpetual call is kept, running, until
// the call returns, and then jumps to its target.
TEST_F(AnswersMendsTest, ATimeOutDueDuringAPerpetualCallJumpsAfterTheReturn) {
  ASSERT_NO_FATAL_FAILURE(open_question());
  TestPresentation presentation;
  const win::HWND window = presentation.open("AnswersMendsTest");
  ASSERT_NE(window, 0u);
  ex_input_state.pres_window = window;
  exvar_set_int(0, 3, 0, 0);  // the limit never fires by itself
  ASSERT_NO_FATAL_FAILURE(wait_in_question());
  exdata_set_field(id(10), EXDATA_FIELD_BRANCH, BRANCH_RETURN);
  exkernel_call(id(10), 0);
  exclock_set_timeout(id(8), 3000);
  ASSERT_EQ(ex_input_state.timeout_running, 1);
  win::clock_virtual_advance(3000);
  EXPECT_EQ(timeout_task(), 1);
  EXPECT_EQ(ex_input_state.timeout_target, static_cast<int32_t>(id(8)));
  EXPECT_EQ(ex_input_state.timeout_length, 3000);
  EXPECT_EQ(ex_input_state.timeout_running, 1);
  EXPECT_EQ(exkernel_current_node(), id(10));

  run();
  ASSERT_EQ(exkernel_current_node(), id(7));
  ASSERT_EQ(exkernel_called_node(0), 0u);
  EXPECT_EQ(timeout_task(), 0);
  EXPECT_EQ(exkernel_current_node(), id(8));
  EXPECT_EQ(ex_input_state.timeout_target, 0);
  EXPECT_EQ(ex_input_state.timeout_running, 0);
  EXPECT_EQ(extask_exists(TASK_CLOCK, EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), 0);
  EXPECT_TRUE(has(run(), "var: fed 1"));
  ex_input_state.pres_window = 0;
  presentation.close();
}

// Judging goes by the branch kind the response has now (execution field 5,
// which BranchPath writes), not by the one stored in the piece: a response
// made to continue keeps the click for the search to the right, and one made
// to try again does not.
TEST_F(AnswersMendsTest, TheBranchKindSetAtRunTimeDecidesWhatJudgingKeeps) {
  pk::Piece p = piece_of(12);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 0, 8, "Q");
  response(p, 8, RESP_HOT_SPOT, 7, 9, area(0, 0, 100, 100), "First");
  response(p, 9, RESP_HOT_SPOT, 7, 10, area(50, 50, 150, 150), "Also");
  response(p, 10, RESP_HOT_SPOT, 7, 0, area(0, 0, 100, 100, BRANCH_CONTINUE << 4), "Stored");
  open(p);
  const auto judged = [](NodeId interaction, int16_t x, int16_t y) {
    JudgeResult r{};
    const JudgeInput click{.kind = JUDGE_CLICK, .x = x, .y = y};
    return exjudge_judge_interaction(interaction, click, &r) ? r.response : 0;
  };
  JudgeInput kept{};
  ASSERT_EQ(exques_branch_kind(id(8)), BRANCH_TRY_AGAIN);
  EXPECT_EQ(judged(id(7), 60, 60), id(8));
  EXPECT_EQ(exjudge_load_input(id(7), &kept, nullptr), 0);

  exdata_set_field(id(8), EXDATA_FIELD_BRANCH, BRANCH_CONTINUE);
  EXPECT_EQ(judged(id(7), 60, 60), id(8));
  ASSERT_EQ(exjudge_load_input(id(7), &kept, nullptr), 1);
  EXPECT_EQ(kept.kind, JUDGE_CLICK);
  EXPECT_EQ(kept.x, 60);
  EXPECT_EQ(exjudge_continue_search(id(7), id(8)), id(9));

  // The stored continue set back to try again: a click only 10 takes is not
  // kept, and the search from 9 finds nothing.
  exdata_set_field(id(10), EXDATA_FIELD_BRANCH, BRANCH_TRY_AGAIN);
  exdata_set_field(id(8), EXDATA_FIELD_BRANCH, BRANCH_CONTINUE);
  EXPECT_EQ(judged(id(7), 60, 60), id(8));
  EXPECT_EQ(exjudge_continue_search(id(7), id(8)), id(9));
  exdata_set_field(id(9), EXDATA_FIELD_BRANCH, BRANCH_CONTINUE);
  EXPECT_EQ(judged(id(7), 60, 60), id(8));
  EXPECT_EQ(exjudge_continue_search(id(7), id(8)), id(9));
  EXPECT_EQ(exjudge_continue_search(id(7), id(9)), id(10));
  EXPECT_EQ(exjudge_load_input(id(7), &kept, nullptr), 0);
}

// Without a record store module 6 cannot keep its lists: its start and a save
// answer 12 (as modules 5 and 11 do), while the lists still work in memory.
TEST_F(AnswersMendsTest, JudgingListsWithoutTheirRecordAreAFailure) {
  pk::Piece p = piece_of(10);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 0, 0, "Q");
  open(p);
  ASSERT_EQ(exrec_is_open(), 0);
  std::vector<uint8_t> block(EXJUDGE_STATE_SIZE, 0xEE);
  ModuleMessage m{};
  m.operation = EXM_INIT;
  m.state_size = static_cast<int16_t>(block.size());
  m.state = block.data();
  EXPECT_EQ(exjudge_state_handler(&m), EXM_ERR_MEMORY);
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
  const JudgeInput drop{.kind = JUDGE_DROP, .drop_x = 5, .drop_y = 6};
  exjudge_store_input(id(7), &drop);
  JudgeInput back{};
  EXPECT_EQ(exjudge_load_input(id(7), &back, nullptr), 1);
  EXPECT_EQ(back.drop_y, 6);
  m.operation = EXM_SAVE;
  EXPECT_EQ(exjudge_state_handler(&m), EXM_ERR_MEMORY);
  m.operation = EXM_RELEASE;
  EXPECT_EQ(exjudge_state_handler(&m), 0);
}

// A roll-over erase still pending when a new run starts, or a session is
// restored, is dropped with the run it belonged to.
TEST_F(AnswersMendsTest, APendingRollOverEraseEndsWithItsRun) {
  pk::Piece p = piece_of(10);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 0, 8, "Q");
  response(p, 8, RESP_HOT_SPOT, 7, 0, area(0, 0, 10, 10), "Over");
  open(p);
  std::vector<uint8_t> block(EXANSWER_STATE_SIZE);
  ModuleMessage m{};
  m.state_size = static_cast<int16_t>(block.size());
  m.state = block.data();
  for (const int16_t operation : {EXM_INIT, EXM_RESTORE}) {
    exques_note_rollover_erase(id(8));
    ASSERT_EQ(exques_rollover_pending(), id(7));
    m.operation = operation;
    exanswer_state_handler(&m);
    EXPECT_EQ(exques_rollover_pending(), 0u) << operation;
  }
}

}  // namespace
