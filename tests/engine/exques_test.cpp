// The Interaction icon on kit-made pieces: entering and waiting, a matched
// response's feedback and the branch taken after it, the tries count, the
// response status and scores, the jumps to a response of the waiting
// interaction and the perpetual call with its return.
#include "engine/exques.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/mg.h"
#include "core/mem/stub.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "display/screen.h"
#include "engine/exanswer.h"
#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/experm.h"
#include "engine/exrec.h"
#include "engine/exseq.h"
#include "expr/sysvar.h"
#include "expr/value.h"
#include "stepper_fixture.h"
#include "tests/engine/presentation_fixture.h"
#include "tools/piecekit/pig.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"

namespace {

using pgn_test::StepperFixture;
using Lines = std::vector<std::string>;

// Class byte 0 of a response: perpetual (bit 1), judgement (bits 2-3),
// branch kind (bits 4-5).
constexpr uint8_t kPerpetual = 0x02;
constexpr uint8_t kCorrect = 1 << 2, kWrong = 2 << 2;
constexpr uint8_t kExit = BRANCH_EXIT << 4, kContinue = BRANCH_CONTINUE << 4,
                  kReturn = BRANCH_RETURN << 4;
constexpr int16_t kKeypress = 6;

class QuesTest : public StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    use_virtual_clock();
    exques_reset();
    // The branch lines join the stepper's channels in each step's lines.
    win::trace_enable("judge");
  }
  void TearDown() override {
    win::trace_disable("judge");
    ex_records_end();
    exques_reset();
    StepperFixture::TearDown();
  }

  // A response of the interaction: a Map of the class, its class byte 0,
  // holding one Calc that counts the feedback in `fed`.
  static void add_response(pk::Piece& piece, int16_t node, int16_t parent, int16_t next,
                           uint8_t byte0, const std::string& title) {
    pk::Icon& r =
        pk::add_icon(piece, node, ND_MAP, parent, next, static_cast<int16_t>(node + 1), title);
    r.cls = kKeypress;
    r.class_part.assign(static_cast<size_t>(pk::class_part_size(kKeypress)), 0);
    r.class_part[0] = byte0;
    pk::add_calc_line(pk::add_icon(piece, static_cast<int16_t>(node + 1), ND_CALC, node, 0),
                      "fed := fed + 1");
  }

  // Node 7 the interaction "Question" with responses 8 "Wrong" (try
  // again), 10 "Right" (exit), 12 as given; node 14 a Calc after it.
  void open_question(uint8_t third = kWrong, uint8_t first = kWrong) {
    pk::Piece piece = piece_of(16);
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::add_icon(piece, 7, ND_INTERACTION, 1, 14, 8, "Question");
    add_response(piece, 8, 7, 10, first, "Wrong");
    add_response(piece, 10, 7, 12, kCorrect | kExit, "Right");
    add_response(piece, 12, 7, 0, third, "Third");
    pk::add_calc_line(pk::add_icon(piece, 14, ND_CALC, 1, 0, 0, "After"), "after := 1");
    pk::add_variables(piece, {{1, "fed", {}}, {2, "after", {}}});
    open(piece);
    ASSERT_EQ(ex_records_begin(nullptr), 0);
    exkernel_reset();
  }

  static bool has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static int16_t tries() { return exbrdata_get_count(id(7)); }
  static int32_t score(int16_t score_id) {
    Value v;
    ev_clear_value(&v);
    exscore_get(score_id, &v);
    const int32_t n = ev_get_int(&v);
    ev_free_value(&v);
    return n;
  }
};

// The interaction is entered and waits. A wrong answer counts a try, runs
// its feedback and waits again (try again); the right one then runs its
// feedback and leaves the interaction (exit), and the flow goes on after
// it. The first judged answer fixes the response status; both are scored.
TEST_F(QuesTest, AWrongAnswerWaitsAgainAndTheRightOneExits) {
  open_question();
  Lines lines = run();
  EXPECT_TRUE(has(lines, "icon: wait 1:7"));
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exkernel_current_node(), id(7));
  EXPECT_EQ(tries(), 0);

  exques_judge_and_branch(id(8), EXQUES_BY_LEARNER);
  EXPECT_EQ(tries(), 1);
  EXPECT_EQ(exbrdata_get_selected(id(7)), id(8));
  EXPECT_EQ(exdata_get_field(id(8), EXDATA_FIELD_TIMES), 1);
  EXPECT_EQ(exbrdata_get_status(id(7)), EXJUDGE_WRONG);
  lines = run();
  EXPECT_TRUE(has(lines, "var: fed 1"));
  EXPECT_TRUE(has(lines, "judge: branch 1:7 1:8 try-again"));
  EXPECT_TRUE(has(lines, "icon: wait 1:7"));
  EXPECT_EQ(exkernel_current_node(), id(7));

  exques_judge_and_branch(id(10), EXQUES_BY_LEARNER);
  EXPECT_EQ(tries(), 2);
  lines = run();
  EXPECT_TRUE(has(lines, "judge: branch 1:7 1:10 exit"));
  EXPECT_TRUE(has(lines, "icon: leave 1:7"));
  EXPECT_TRUE(has(lines, "var: after 1"));
  EXPECT_EQ(exkernel_state(), STEP_END);
  EXPECT_EQ(exbrdata_get_status(id(7)), EXJUDGE_WRONG);  // the first judged match stays
  EXPECT_EQ(score(EXSCORE_JUDGED_INTERACTIONS), 1);
  EXPECT_EQ(score(EXSCORE_JUDGED_RESPONSES), 2);
  EXPECT_EQ(score(EXSCORE_TOTAL_WRONG), 1);
  EXPECT_EQ(score(EXSCORE_TOTAL_CORRECT), 1);
  EXPECT_EQ(score(EXSCORE_FIRST_TRY_WRONG), 1);
  EXPECT_EQ(score(EXSCORE_FIRST_TRY_CORRECT), 0);
}

// A response that fires by itself (a conditional) counts no try; a
// response not judged leaves the status 0. BranchPath written at run time
// decides: a response made to exit leaves.
TEST_F(QuesTest, AResponseFiredByItselfCountsNoTry) {
  open_question(/*third=*/0);
  run();
  exdata_set_field(id(12), EXDATA_FIELD_BRANCH, BRANCH_EXIT);
  exques_judge_and_branch(id(12), EXQUES_BY_ITSELF);
  EXPECT_EQ(tries(), 0);
  EXPECT_EQ(exbrdata_get_status(id(7)), EXJUDGE_NONE);
  const Lines lines = run();
  EXPECT_TRUE(has(lines, "judge: branch 1:7 1:12 exit"));
  EXPECT_EQ(exkernel_state(), STEP_END);
}

// NODE_EXECUTE sets Tries to 0; a jump entry keeps it. Either resets the
// times matched of every response and the selected response.
TEST_F(QuesTest, OnlyExecuteResetsTheTries) {
  open_question();
  run();
  exques_judge_and_branch(id(8), EXQUES_BY_LEARNER);
  run();
  ASSERT_EQ(tries(), 1);
  NodeMessage m{};
  m.node = id(7);
  m.code = NODE_JUMP_ENTER;
  exques_interaction_icon(&m);
  EXPECT_EQ(tries(), 1);
  EXPECT_EQ(exbrdata_get_selected(id(7)), 0u);
  EXPECT_EQ(exdata_get_field(id(8), EXDATA_FIELD_TIMES), 0);
  m.code = NODE_EXECUTE;
  exques_interaction_icon(&m);
  EXPECT_EQ(tries(), 0);
  // A key that matched nothing is consumed; other messages answer 0.
  m.code = NODE_KEY;
  EXPECT_EQ(exques_interaction_icon(&m), 1);
  m.code = NODE_CLICK;
  EXPECT_EQ(exques_interaction_icon(&m), 0);
}

// An interaction without responses, or whose responses are all
// perpetual, never waits: the flow passes through it.
TEST_F(QuesTest, AnInteractionWithNothingToWaitForIsPassed) {
  pk::Piece piece = piece_of(10);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_INTERACTION, 1, 8, 0, "Empty");
  pk::add_calc_line(pk::add_icon(piece, 8, ND_CALC, 1, 0, 0, "After"), "after := 1");
  pk::add_variables(piece, {{2, "after", {}}});
  open(piece);
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  exkernel_reset();
  const Lines lines = run();
  EXPECT_FALSE(has(lines, "icon: wait 1:7"));
  EXPECT_TRUE(has(lines, "var: after 1"));
  EXPECT_EQ(exkernel_state(), STEP_END);
}

// A time limit's jump to a response of the waiting interaction enters it
// without a try; from inside another response's feedback the jump leaves
// that feedback first (a Wait there ends). A jump anywhere else is traced
// and ignored.
TEST_F(QuesTest, AJumpToAResponseOfTheWaitingInteraction) {
  open_question();
  run();
  std::vector<std::string> lines;
  win::trace_enable("engine,judge");
  testing::internal::CaptureStderr();
  exkernel_jump(id(14), 1);
  exkernel_jump(id(10), 0);
  const std::string text = testing::internal::GetCapturedStderr();
  win::trace_disable("engine");
  EXPECT_NE(text.find("engine: jump 1:14 ignored"), std::string::npos) << text;
  EXPECT_NE(text.find("engine: jump 1:10\n"), std::string::npos) << text;
  EXPECT_EQ(tries(), 0);
  EXPECT_EQ(exkernel_current_node(), id(10));
  EXPECT_EQ(exkernel_state(), STEP_ENTER);
  EXPECT_EQ(exbrdata_get_selected(id(7)), id(10));
  const Lines after = run();
  EXPECT_TRUE(has(after, "judge: branch 1:7 1:10 exit"));
  EXPECT_EQ(exkernel_state(), STEP_END);
}

TEST_F(QuesTest, AJumpFromInsideFeedbackLeavesIt) {
  pk::Piece piece = piece_of(16);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_INTERACTION, 1, 14, 8, "Question");
  pk::Icon& r = pk::add_icon(piece, 8, ND_MAP, 7, 10, 9, "Waits");
  r.cls = kKeypress;
  r.class_part.assign(static_cast<size_t>(pk::class_part_size(kKeypress)), 0);
  pk::Icon& wait = pk::add_icon(piece, 9, ND_WAIT, 8, 0, 0, "Key");
  wait.common[0] = pk::kWaitKey;
  add_response(piece, 10, 7, 0, kCorrect | kExit, "Right");
  pk::add_calc_line(pk::add_icon(piece, 14, ND_CALC, 1, 0, 0, "After"), "after := 1");
  pk::add_variables(piece, {{1, "fed", {}}, {2, "after", {}}});
  open(piece);
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  exkernel_reset();
  run();
  exques_judge_and_branch(id(8), EXQUES_BY_LEARNER);
  Lines lines = run();
  ASSERT_TRUE(has(lines, "icon: wait 1:9"));
  ASSERT_EQ(exkernel_current_node(), id(9));
  exkernel_jump(id(10), 0);
  EXPECT_EQ(exkernel_current_node(), id(10));
  EXPECT_EQ(tries(), 1);
  lines = run();
  EXPECT_TRUE(has(lines, "var: fed 1"));
  EXPECT_TRUE(has(lines, "judge: branch 1:7 1:10 exit"));
  EXPECT_TRUE(has(lines, "var: after 1"));
}

// A perpetual call of a response with the return branch while the
// interaction waits: its feedback runs, then the flow is back waiting at
// the interaction, the frame gone and the selected response restored.
TEST_F(QuesTest, APerpetualCallReturnsToTheWait) {
  open_question(kPerpetual | kReturn);
  run();
  win::trace_enable("engine");
  testing::internal::CaptureStderr();
  exkernel_call(id(12), 0);
  std::string text = testing::internal::GetCapturedStderr();
  win::trace_disable("engine");
  EXPECT_NE(text.find("engine: call 1:12"), std::string::npos) << text;
  EXPECT_EQ(exkernel_called_node(0), id(12));
  EXPECT_EQ(exkernel_is_called(id(12)), 1);
  EXPECT_EQ(exkernel_current_node(), id(12));
  EXPECT_EQ(exbrdata_is_called(id(7)), 1);
  EXPECT_EQ(exkernel_called_from(id(12)), id(7));
  Value stack;
  ev_clear_value(&stack);
  exkernel_call_stack_text(&stack);
  EXPECT_EQ(std::string(ev_string_address(&stack)),
            "Map \"Third\" called from Interaction \"Question\"\r");
  ev_free_value(&stack);
  win::trace_enable("trigger");
  const Lines lines = run();
  win::trace_disable("trigger");
  EXPECT_TRUE(has(lines, "var: fed 1"));
  EXPECT_TRUE(has(lines, "judge: branch 1:7 1:12 return"));
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exkernel_current_node(), id(7));
  EXPECT_EQ(exkernel_called_node(0), 0u);
  EXPECT_EQ(exbrdata_is_called(id(7)), 0);
  EXPECT_EQ(exbrdata_get_selected(id(7)), 0u);
  EXPECT_EQ(tries(), 0);
  // The return tells the triggers of the interaction whose selection it
  // put back.
  EXPECT_TRUE(has(lines, "trigger: value 12 65543"));
  EXPECT_FALSE(has(lines, "trigger: value 12 0"));
  // A return for a node that is not the newest call changes nothing.
  EXPECT_EQ(exkernel_return(id(12)), 0);
  // The interaction still takes the learner's answers.
  exques_judge_and_branch(id(10), EXQUES_BY_LEARNER);
  run();
  EXPECT_EQ(exkernel_state(), STEP_END);
}

// The call stack is saved with the stepper's state, one 34-byte frame an
// item, and read back at a restore: the return then finds its frame. A
// frame naming a node outside the piece does not fit (5001).
TEST_F(QuesTest, TheCallStackSurvivesASaveAndARestore) {
  open_question(kPerpetual | kReturn);
  run();
  exkernel_call(id(12), 0);
  std::vector<uint8_t> block(EXKERNEL_STATE_SIZE);
  ModuleMessage m{};
  m.state = block.data();
  m.state_size = EXKERNEL_STATE_SIZE;
  m.operation = EXM_SAVE;
  ASSERT_EQ(exkernel_module(&m), 0);
  const auto record = static_cast<int16_t>(le16_get(block.data() + 30));
  MemBlockRef group = exrec_read_record(record);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(mg_item_length(group, 1), 34);
  const uint8_t* frame = mg_find(group, 1) + 4;
  EXPECT_EQ(le32_get(frame + 0), id(7));         // the position
  EXPECT_EQ(le16_get(frame + 6), STEP_WAITING);  // its state
  EXPECT_EQ(le32_get(frame + 22), id(7));        // the called node's interaction
  EXPECT_EQ(le32_get(frame + 30), id(12));       // the called node
  EXPECT_EQ(mg_item_length(group, 2), 0);
  mem_free(group);

  exkernel_reset();
  ASSERT_EQ(exkernel_called_node(0), 0u);
  m.operation = EXM_RESTORE;
  ASSERT_EQ(exkernel_module(&m), 0);
  EXPECT_EQ(exkernel_called_node(0), id(12));
  run();
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exkernel_current_node(), id(7));

  // The frame names node 99 of a piece of 16 nodes as the called node. The
  // flow returns to the wait before the restore: a stack that does not fit
  // leaves that position and the empty stack as they are.
  exkernel_call(id(12), 0);
  m.operation = EXM_SAVE;
  ASSERT_EQ(exkernel_module(&m), 0);
  run();
  ASSERT_EQ(exkernel_called_node(0), 0u);
  group = exrec_read_record(record);
  ASSERT_NE(group, nullptr);
  uint8_t damaged[34];
  std::copy(mg_find(group, 1) + 4, mg_find(group, 1) + 38, damaged);
  le32_put(damaged + 30, id(99));
  ASSERT_EQ(mg_set_var(&group, 1, damaged, 34), 1);
  const int32_t size = mg_size(group);
  ASSERT_EQ(exrec_write_record(record, group, size), 0);
  m.operation = EXM_RESTORE;
  EXPECT_EQ(exkernel_module(&m), EXM_ERR_MISFIT);
  EXPECT_EQ(exkernel_current_node(), id(7));
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exkernel_called_node(0), 0u);

  // With the frame whole again, a saved depth that does not count the
  // frames does not fit either; the right one restores the call.
  le32_put(damaged + 30, id(12));
  group = exrec_read_record(record);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(mg_set_var(&group, 1, damaged, 34), 1);
  ASSERT_EQ(exrec_write_record(record, group, mg_size(group)), 0);
  constexpr int kDepth = 58;  // the call depth in the saved block
  ASSERT_EQ(le16_get(block.data() + kDepth), 1);
  le16_put(block.data() + kDepth, 2);
  EXPECT_EQ(exkernel_module(&m), EXM_ERR_MISFIT);
  EXPECT_EQ(exkernel_called_node(0), 0u);
  le16_put(block.data() + kDepth, 1);
  EXPECT_EQ(exkernel_module(&m), 0);
  EXPECT_EQ(exkernel_called_node(0), id(12));
}

// A damaged piece whose response links to itself as its next sibling, and
// whose nodes 3 and 4 are each other's parent: the walks over the
// responses and up the parents end, and a jump from inside the loop is
// ignored while a perpetual call still goes to its response.
TEST_F(QuesTest, LoopingLinksOfADamagedPieceEndTheWalks) {
  pk::Piece piece = piece_of(16);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 3, ND_MAP, 4, 0, 0, "Loop A");
  pk::add_icon(piece, 4, ND_MAP, 3, 0, 0, "Loop B");
  pk::add_icon(piece, 7, ND_INTERACTION, 1, 0, 8, "Question");
  add_response(piece, 8, 7, 8, kPerpetual | kReturn, "Itself");
  pk::add_variables(piece, {{1, "fed", {}}});
  open(piece);
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  exkernel_reset();
  ASSERT_EQ(nd_next(id(8)), id(8));
  EXPECT_EQ(exques_all_perpetual(id(7)), 1);
  exscore_interaction_judged(id(7));  // its one response is not judged
  EXPECT_EQ(score(EXSCORE_JUDGED_INTERACTIONS), 0);

  exkernel_goto_node(id(4), id(3), 0);
  ASSERT_EQ(exkernel_current_node(), id(3));
  exkernel_jump(id(8), 0);
  EXPECT_EQ(exkernel_current_node(), id(3));
  exkernel_call(id(8), 0);
  EXPECT_EQ(exkernel_called_node(0), id(8));
  EXPECT_EQ(exkernel_current_node(), id(8));
}

// The sync clock hears of the interaction only while it waits for that
// kind: armed for kind 3, the match reports it once (and the clock is no
// longer armed); unarmed, leaving reports nothing.
TEST_F(QuesTest, TheSyncClockHearsOnlyWhatItWaitsFor) {
  open_question();
  run();
  win::trace_enable("sync");
  experm_set_sync_trigger(3, id(7));
  testing::internal::CaptureStderr();
  exques_judge_and_branch(id(10), EXQUES_BY_LEARNER);
  const std::string text = testing::internal::GetCapturedStderr();
  const Lines lines = run();
  win::trace_disable("sync");
  experm_sync_reset();
  // The interaction's own reports name type 4 and the interaction.
  const auto own = [](const std::string& line) {
    return line.rfind("sync: event ", 0) == 0 && line.size() > 11 &&
           line.substr(line.size() - 8) == " 4 65543";
  };
  std::istringstream in(text);
  Lines reported;
  for (std::string line; std::getline(in, line);)
    if (own(line)) reported.push_back(line);
  EXPECT_EQ(reported, Lines{"sync: event 3 4 65543"}) << text;
  EXPECT_TRUE(has(lines, "icon: leave 1:7"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), own), 0);
}

// JudgeString and PresetEntry are emptied when a response is matched (not
// when it is entered as a continuation), and the preset is pending again.
TEST_F(QuesTest, AMatchEmptiesJudgeStringAndPresetEntry) {
  open_question();
  run();
  exvar_set_string(id(7), 8218, id(7), "preset");
  exmisc_set_preset_pending(0);
  exques_judge_and_branch(id(8), EXQUES_BY_LEARNER);
  BorrowedValue preset;
  EXPECT_EQ(exvar_get(id(7), 8218, id(7), &preset), 0);
  EXPECT_EQ(exmisc_preset_pending(), 1);
}

// A response entered as a continuation leaves JudgeString as it is, counts
// no try and is not scored again; the response status fixed in one visit
// stays in a later one.
TEST_F(QuesTest, AContinuationKeepsJudgeStringAndTheStatusOutlivesTheVisit) {
  open_question();
  run();
  exques_judge_and_branch(id(8), EXQUES_BY_LEARNER);
  run();
  ASSERT_EQ(exbrdata_get_status(id(7)), EXJUDGE_WRONG);
  ASSERT_EQ(score(EXSCORE_JUDGED_RESPONSES), 1);
  exvar_set_string(id(7), 8217, id(7), "kept");
  exkernel_goto_node(id(7), id(10), 4);  // goto flag 4: a continuation
  BorrowedValue judged;
  EXPECT_EQ(exvar_get(id(7), 8217, id(7), &judged), 1);
  EXPECT_EQ(tries(), 1);
  EXPECT_EQ(score(EXSCORE_JUDGED_RESPONSES), 1);
  EXPECT_EQ(exbrdata_get_selected(id(7)), id(10));

  NodeMessage m{};
  m.node = id(7);
  m.code = NODE_EXECUTE;
  exques_interaction_icon(&m);
  exques_judge_and_branch(id(10), EXQUES_BY_LEARNER);
  EXPECT_EQ(exbrdata_get_status(id(7)), EXJUDGE_WRONG);
  EXPECT_EQ(score(EXSCORE_TOTAL_CORRECT), 1);
}

// --- With judging ---------------------------------------------------------------------------

class QuesJudgedTest : public QuesTest {
 protected:
  // A response of the class with its title (its key list or pattern), its
  // feedback at node + 1 a Calc that counts it in `fed` (or none, for the
  // caller's own).
  static pk::Icon& response(pk::Piece& piece, int16_t node, int16_t parent, int16_t next,
                            int16_t cls, uint8_t byte0, const std::string& title,
                            bool counted = true) {
    const auto feedback = static_cast<int16_t>(node + 1);
    if (counted)
      pk::add_calc_line(pk::add_icon(piece, feedback, ND_CALC, node, 0), "fed := fed + 1");
    pk::Icon& r = pk::add_icon(piece, node, ND_MAP, parent, next, feedback, title);
    r.cls = cls;
    r.class_part.assign(static_cast<size_t>(pk::class_part_size(cls)), 0);
    r.class_part[0] = byte0;
    return r;
  }
  void open_piece(pk::Piece& piece) {
    pk::add_variables(piece, {{1, "fed", {}}, {2, "after", {}}});
    open(piece);
    ASSERT_EQ(ex_records_begin(nullptr), 0);
    exkernel_reset();
  }
  // A hot spot's response over the area left, top, right, bottom.
  static pk::Icon& spot(pk::Piece& piece, int16_t node, int16_t parent, int16_t next, uint8_t byte0,
                        std::array<int16_t, 4> area, bool counted = true) {
    pk::Icon& r = response(piece, node, parent, next, RESP_HOT_SPOT, byte0, "", counted);
    for (size_t i = 0; i < area.size(); ++i) {
      r.class_part[1 + 2 * i] = static_cast<uint8_t>(area[i] & 0xFF);
      r.class_part[2 + 2 * i] = static_cast<uint8_t>((area[i] >> 8) & 0xFF);
    }
    return r;
  }
  // Adds the Wait icon 14 after the interaction (it waits for a key), opens
  // the piece and leaves the interaction for the Wait by a click on its hot
  // spot 8.
  void click_through_to_the_wait(pk::Piece& piece) {
    pk::add_icon(piece, 14, ND_WAIT, 1, 0, 0, "Key").common[0] = pk::kWaitKey;
    open_piece(piece);
    run();
    ASSERT_EQ(click(10, 10), id(8));
    ASSERT_TRUE(has(run(), "icon: wait 1:14"));
  }
  // A click judged as the learner's input and branched, as the mouse does.
  static NodeId click(int16_t x, int16_t y) {
    JudgeResult result{};
    if (!exjudge_judge(JudgeInput{.kind = JUDGE_CLICK, .x = x, .y = y}, &result)) return 0;
    exques_judge_and_branch(result.response, EXQUES_BY_LEARNER);
    return result.response;
  }
};

// A continuing response passes the same input to the right: the next
// response it matches is scored and entered as a continuation, with no
// second try counted.
TEST_F(QuesJudgedTest, AContinueResponsePassesTheInputToTheRight) {
  pk::Piece piece = piece_of(16);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_INTERACTION, 1, 14, 8, "Question");
  spot(piece, 8, 7, 10, kWrong | kContinue, {0, 0, 100, 100});
  spot(piece, 10, 7, 12, kCorrect | kExit, {50, 50, 150, 150});
  spot(piece, 12, 7, 0, kWrong, {200, 200, 300, 300});
  pk::add_calc_line(pk::add_icon(piece, 14, ND_CALC, 1, 0, 0, "After"), "after := 1");
  open_piece(piece);
  run();
  ASSERT_EQ(click(60, 60), id(8));
  const Lines lines = run();
  EXPECT_TRUE(has(lines, "judge: branch 1:7 1:8 continue"));
  EXPECT_TRUE(has(lines, "var: fed 2"));
  EXPECT_TRUE(has(lines, "judge: branch 1:7 1:10 exit"));
  EXPECT_TRUE(has(lines, "var: after 1"));
  EXPECT_EQ(tries(), 1);
  EXPECT_EQ(score(EXSCORE_JUDGED_RESPONSES), 2);
  EXPECT_EQ(score(EXSCORE_TOTAL_WRONG), 1);
  EXPECT_EQ(score(EXSCORE_TOTAL_CORRECT), 1);
}

// A try again looks right of the matched response for a tries limit that
// holds: on the second try the limit of 2 is taken after the feedback (and
// is not scored).
TEST_F(QuesJudgedTest, ATriesLimitRightOfATryAgainIsTakenWhenItHolds) {
  pk::Piece piece = piece_of(16);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_INTERACTION, 1, 14, 8, "Question");
  spot(piece, 8, 7, 10, kWrong, {0, 0, 100, 100});
  response(piece, 10, 7, 12, RESP_TRIES_LIMIT, kExit, "")
      .expressions.push_back({.tag = 1010, .source = "2"});
  spot(piece, 12, 7, 0, kCorrect | kExit, {200, 200, 300, 300});
  pk::add_calc_line(pk::add_icon(piece, 14, ND_CALC, 1, 0, 0, "After"), "after := 1");
  open_piece(piece);
  run();
  ASSERT_EQ(click(10, 10), id(8));
  Lines lines = run();
  EXPECT_TRUE(has(lines, "judge: branch 1:7 1:8 try-again"));
  EXPECT_EQ(exkernel_current_node(), id(7));
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  ASSERT_EQ(click(10, 10), id(8));
  lines = run();
  EXPECT_TRUE(has(lines, "judge: branch 1:7 1:10 exit"));
  EXPECT_TRUE(has(lines, "var: after 1"));
  EXPECT_EQ(tries(), 2);
  EXPECT_EQ(score(EXSCORE_JUDGED_RESPONSES), 2);
}

// A JudgeString set by the interaction's calculation is judged as a typed
// entry at the waiting step and matches without the learner; the match
// empties it.
TEST_F(QuesJudgedTest, JudgeStringIsJudgedAtTheWaitingStep) {
  pk::Piece piece = piece_of(16);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_calc_line(pk::add_icon(piece, 7, ND_INTERACTION, 1, 14, 8, "Question"),
                    "JudgeString := \"paris\"");
  response(piece, 8, 7, 10, RESP_TEXT_ENTRY, kWrong, "london");
  response(piece, 10, 7, 0, RESP_TEXT_ENTRY, kCorrect | kExit, "paris");
  pk::add_calc_line(pk::add_icon(piece, 14, ND_CALC, 1, 0, 0, "After"), "after := 1");
  open_piece(piece);
  const Lines lines = run();
  EXPECT_TRUE(has(lines, "judge: branch 1:7 1:10 exit"));
  EXPECT_TRUE(has(lines, "var: after 1"));
  EXPECT_EQ(tries(), 1);
  BorrowedValue judged;
  EXPECT_EQ(exvar_get(id(7), 8217, id(7), &judged), 0);
}

// A perpetual response of an interaction the flow has left, chosen by a
// menu command, is called from where the flow waits and returns there; it
// is taken only while it is set up and active.
TEST_F(QuesJudgedTest, AChosenPerpetualResponseIsCalledFromElsewhere) {
  pk::Piece piece = piece_of(16);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_INTERACTION, 1, 14, 8, "Question");
  spot(piece, 8, 7, 10, kCorrect | kExit, {0, 0, 100, 100});
  response(piece, 10, 7, 0, RESP_PULLDOWN, kPerpetual | kReturn, "Help");
  ASSERT_NO_FATAL_FAILURE(click_through_to_the_wait(piece));
  exdata_set_field(id(10), EXDATA_FIELD_ACTIVE, 0);
  exques_choose_response(id(10));
  EXPECT_EQ(exkernel_called_node(0), 0u);
  EXPECT_EQ(exkernel_current_node(), id(14));
  exdata_set_field(id(10), EXDATA_FIELD_ACTIVE, 1);
  exques_choose_response(id(10));
  EXPECT_EQ(exkernel_called_node(0), id(10));
  EXPECT_EQ(tries(), 2);  // the click's try and the learner's call
  // Already on the call stack: chosen again, it is not called again.
  exques_choose_response(id(10));
  EXPECT_EQ(exkernel_called_node(1), 0u);
  EXPECT_EQ(tries(), 2);
  const Lines lines = run();
  EXPECT_TRUE(has(lines, "var: fed 2"));  // the first came from the click
  EXPECT_TRUE(has(lines, "judge: branch 1:7 1:10 return"));
  EXPECT_EQ(exkernel_current_node(), id(14));
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exkernel_called_node(0), 0u);
}

// The system variables read the call stack while a response is called:
// CalledFrom of the called icon names the interaction it was called from
// (of any other icon, 0); CallStackText, read by the response's own
// calculation, has a line for the frame.
TEST_F(QuesTest, TheCalledResponseReadsItsCallerThroughTheSystemVariables) {
  pk::Piece piece = piece_of(16);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_INTERACTION, 1, 0, 8, "Question");
  add_response(piece, 8, 7, 10, kWrong, "Wrong");
  pk::Icon& third = pk::add_icon(piece, 10, ND_MAP, 7, 0, 11, "Third");
  third.cls = kKeypress;
  third.class_part.assign(static_cast<size_t>(pk::class_part_size(kKeypress)), 0);
  third.class_part[0] = kPerpetual | kReturn;
  pk::add_calc_line(pk::add_icon(piece, 11, ND_CALC, 10, 0, 0),
                    "after := CharCount(CallStackText)");
  pk::add_variables(piece, {{1, "fed", {}}, {2, "after", {}}});
  open(piece);
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  exkernel_reset();
  run();
  exkernel_call(id(10), 0);
  for (const auto& [icon, from] : {std::pair{id(10), id(7)}, std::pair{id(11), NodeId{0}}}) {
    Value v;
    ev_clear_value(&v);
    sysvar_get(icon, 8365, icon, &v);  // CalledFrom
    EXPECT_EQ(ev_get_int(&v), static_cast<int32_t>(from)) << icon;
    ev_free_value(&v);
  }
  // Map "Third" called from Interaction "Question" and its line end.
  EXPECT_TRUE(has(run(), "var: after 47"));
}

// Set up with its execution field set but its active-if false, the chosen
// perpetual response is not taken.
TEST_F(QuesJudgedTest, AChosenPerpetualResponseWhoseActiveIfIsFalseIsNotTaken) {
  pk::Piece piece = piece_of(16);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_INTERACTION, 1, 14, 8, "Question");
  spot(piece, 8, 7, 10, kCorrect | kExit, {0, 0, 100, 100});
  response(piece, 10, 7, 0, RESP_PULLDOWN, kPerpetual | kReturn, "Help")
      .expressions.push_back({.tag = 1008, .source = "0"});
  ASSERT_NO_FATAL_FAILURE(click_through_to_the_wait(piece));
  exdata_set_field(id(10), EXDATA_FIELD_ACTIVE, 1);
  exques_choose_response(id(10));
  EXPECT_EQ(exkernel_called_node(0), 0u);
  EXPECT_EQ(exkernel_current_node(), id(14));
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
}

// A called response whose branch was made try again in its feedback
// returns to where it was called from; its interaction is not re-entered
// from there, so the branch stops: no tries limit of the interaction is
// gone into, its calculation does not run, and the flow waits as before.
TEST_F(QuesJudgedTest, ACalledResponseThatNoLongerReturnsStopsAtTheReturn) {
  pk::Piece piece = piece_of(16);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_calc_line(pk::add_icon(piece, 7, ND_INTERACTION, 1, 14, 8, "Question"),
                    "after := after + 1");
  spot(piece, 8, 7, 10, kCorrect | kExit, {0, 0, 100, 100});
  response(piece, 10, 7, 12, RESP_PULLDOWN, kPerpetual | kReturn, "Help");
  response(piece, 12, 7, 0, RESP_TRIES_LIMIT, kExit, "")
      .expressions.push_back({.tag = 1010, .source = "1"});
  ASSERT_NO_FATAL_FAILURE(click_through_to_the_wait(piece));
  exdata_set_field(id(10), EXDATA_FIELD_ACTIVE, 1);
  exques_choose_response(id(10));
  ASSERT_EQ(exkernel_called_node(0), id(10));
  exdata_set_field(id(10), EXDATA_FIELD_BRANCH, BRANCH_TRY_AGAIN);
  const Lines lines = run();
  EXPECT_TRUE(has(lines, "var: fed 2"));
  EXPECT_TRUE(has(lines, "judge: branch 1:7 1:10 try-again"));
  EXPECT_FALSE(has(lines, "var: fed 3"));  // the tries limit's feedback
  EXPECT_FALSE(has(lines, "var: after 2"));
  EXPECT_EQ(exkernel_current_node(), id(14));
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exkernel_called_node(0), 0u);
  const std::vector<std::string>& noted = stub_noted();
  EXPECT_NE(std::find(noted.begin(), noted.end(), "exkernel_reenter"), noted.end());
}

// The tries-limit search after a try again starts right of the matched
// response, not at the interaction's selection: a limit that holds left
// of it is not taken.
TEST_F(QuesJudgedTest, TheTriesLimitSearchStartsRightOfTheMatchedResponse) {
  pk::Piece piece = piece_of(16);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_INTERACTION, 1, 14, 8, "Question");
  response(piece, 8, 7, 10, RESP_TRIES_LIMIT, kExit, "")
      .expressions.push_back({.tag = 1010, .source = "1"});
  spot(piece, 10, 7, 12, kWrong, {0, 0, 100, 100});
  spot(piece, 12, 7, 0, kCorrect | kExit, {200, 200, 300, 300});
  pk::add_calc_line(pk::add_icon(piece, 14, ND_CALC, 1, 0, 0, "After"), "after := 1");
  open_piece(piece);
  run();
  exques_judge_and_branch(id(10), EXQUES_BY_LEARNER);
  ASSERT_EQ(tries(), 1);
  // As a return puts back the selection of the call's time.
  exbrdata_set_selected(id(7), 0);
  EXPECT_EQ(exques_after_feedback(id(7), id(10)), 0);
  EXPECT_EQ(exkernel_current_node(), id(10));
  EXPECT_EQ(exbrdata_get_selected(id(7)), id(10));
}

// --- The interaction's display ------------------------------------------------------------

class QuesDisplayTest : public QuesJudgedTest {
 protected:
  void SetUp() override {
    QuesJudgedTest::SetUp();
    window_ = presentation_.open("QuesDisplayTest");
    ASSERT_NE(window_, 0u);
    engine_objects_start(window_, ScreenWindow::now, ObjectKeeper::displays);
  }
  void TearDown() override {
    ex_records_end();
    ex_input_state.pres_window = 0;
    engine_objects_clear(ObjectKeeper::displays);
    presentation_.close();
    QuesJudgedTest::TearDown();
  }
  static bool shows(NodeId node) {
    if (!exobj_find(EXOBJ_KIND_CONTENT, node)) return false;
    dml_unlock(dobj_presentation_list());
    return true;
  }
  TestPresentation presentation_;
  win::HWND window_ = 0;
};

// The erase-interaction option (common byte 8 bits 4-5): up to 1 the
// display goes when an answer is matched, at 2 it stays for the feedback
// and goes when the interaction is left, at 3 it stays.
struct EraseCase {
  uint8_t option;
  bool during_feedback, after_leaving;
};

class QuesEraseOptionTest : public QuesDisplayTest,
                            public testing::WithParamInterface<EraseCase> {};

TEST_P(QuesEraseOptionTest, TheEraseOptionSaysWhenTheDisplayGoes) {
  const EraseCase c = GetParam();
  pk::Piece piece = piece_of(16);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_INTERACTION, 1, 14, 8, "Question").common[8] =
      static_cast<uint8_t>(c.option << 4);
  pk::PigWriter pig(pk::Order::little, {0, 0, 100, 100});
  pig.fill_on(true).fill_color({255, 0, 0}).line_on(false).rect({10, 10, 60, 60});
  pk::add_display_picture(piece, 7, pig.bytes());
  // A feedback that waits for a key, to look at the screen meanwhile.
  spot(piece, 8, 7, 0, kCorrect | kExit, {0, 0, 100, 100}, /*counted=*/false);
  pk::add_icon(piece, 9, ND_WAIT, 8, 0, 0, "Key").common[0] = pk::kWaitKey;
  pk::add_icon(piece, 14, ND_WAIT, 1, 0, 0, "End").common[0] = pk::kWaitKey;
  open_piece(piece);
  ex_input_state.pres_window = window_;
  run();
  ASSERT_TRUE(shows(id(7)));
  ASSERT_EQ(click(10, 10), id(8));
  run();
  ASSERT_EQ(exkernel_current_node(), id(9));
  EXPECT_EQ(shows(id(7)), c.during_feedback);
  exkernel_send_input(nullptr, 'x');
  run();
  ASSERT_EQ(exkernel_current_node(), id(14));
  EXPECT_EQ(shows(id(7)), c.after_leaving);
}

INSTANTIATE_TEST_SUITE_P(Options, QuesEraseOptionTest,
                         testing::Values(EraseCase{0, false, false}, EraseCase{1, false, false},
                                         EraseCase{2, true, false}, EraseCase{3, true, true}));

}  // namespace
