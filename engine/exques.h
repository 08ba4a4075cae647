// The Interaction icon: where a piece waits for the learner. Its children
// are the responses (engine/exanswer.h); the icons inside a response are
// its feedback. The icon-type handler enters and leaves the interaction,
// enters a matched response, decides after the feedback by the response's
// branch kind, and takes the waiting step; the operations beside it turn a
// judged input into a move of the stepper.
#pragma once
#include <cstdint>

#include "engine/exkernel.h"
#include "engine/services.h"

// A response's branch kind (execution field 5, copied from class byte 0
// bits 4-5 at start; BranchPath reads and writes it through its own
// mapping).
enum RespBranch : int16_t {
  BRANCH_TRY_AGAIN = 0,  // a satisfied tries limit to the right, else wait again
  BRANCH_EXIT = 1,       // leave the interaction
  BRANCH_CONTINUE = 2,   // judge the same input to the right, else as try again
  BRANCH_RETURN = 3,     // a perpetual response returns to where it was called
};

// Flags of NODE_JUMP to an interaction: the matched response is entered as
// a continuation (no try, no re-judging), counts a try, erases the display.
inline constexpr int16_t EXQUES_JUMP_CONTINUATION = 1;
inline constexpr int16_t EXQUES_JUMP_COUNT_TRY = 2;
inline constexpr int16_t EXQUES_JUMP_ERASE = 4;

// Whether an input came from the learner (a try) or a response fired by
// itself (a conditional).
enum ExquesLearner : int16_t {
  EXQUES_BY_ITSELF = 0,
  EXQUES_BY_LEARNER = 1,
};

// The branch kind a response has now (execution field 5): what judging,
// the Interaction icon and the time-out go by, BranchPath's writes as well.
int16_t exques_branch_kind(NodeId response);

// The icon-type handler of type 4: answers 1 to NODE_KEY (a key that
// matched nothing is consumed), 0 to everything else.
int16_t exques_interaction_icon(NodeMessage* message);

// The one way from judging into the flowline: enters the matched response
// (a move inside the waiting interaction, a perpetual call, or a jump).
void exques_judge_and_branch(NodeId response, int16_t learner);
// After the matched response's feedback: 1 when a branch moved the stepper
// elsewhere, 0 when the interaction waits again.
int16_t exques_after_feedback(NodeId interaction, NodeId response);
// 1 when the stepper's position lies inside the interaction, or is the
// interaction and the stepper waits there.
int16_t exques_in_current_context(NodeId interaction);
// Shows the interaction's own display when it has one (again 0: a first
// showing, redrawn through its transition; 1: shown again after a try).
void exques_show_interaction(NodeId interaction, int16_t again);
// Judges the interaction's JudgeString as a typed entry: 1 when it matched
// (and was branched).
int16_t exques_judge_string(NodeId interaction);
// 1 when every response is perpetual, or there are none.
int16_t exques_all_perpetual(NodeId interaction);
// Enter on the default response button: 1 when it was pressed.
int16_t exques_press_default_button();
// A menu command or a pressed button chose the response.
void exques_choose_response(NodeId response);
// Puts the remembered entry text back into the interaction's field.
void exques_restore_entry(NodeId interaction);
// The pending roll-over erase: noted for a response matched by the pointer
// entering its area, ended when the pointer leaves or the flow moves on.
void exques_note_rollover_erase(NodeId response);
void exques_end_rollover_erase();
// The interaction whose feedback waits for the roll-over erase, 0 if none.
NodeId exques_rollover_pending();

// The module's state as a new run finds it: the responses' module start and
// restore, tests.
void exques_reset();
