// The Interaction icon (engine/exques.h).
#include "engine/exques.h"

#include "core/mem/stub.h"

int16_t exques_interaction_icon(NodeMessage* message) {
  stub_note("exques_interaction_icon");
  return message->code == NODE_KEY ? 1 : 0;
}

void exques_judge_and_branch(NodeId, int16_t) { stub_note("exques_judge_and_branch"); }

int16_t exques_after_feedback(NodeId, NodeId) {
  stub_note("exques_after_feedback");
  return 0;
}

int16_t exques_in_current_context(NodeId) { return 0; }

void exques_show_interaction(NodeId, int16_t) { stub_note("exques_show_interaction"); }

int16_t exques_judge_string(NodeId) { return 0; }

int16_t exques_all_perpetual(NodeId) { return 1; }

int16_t exques_press_default_button() { return 0; }

void exques_choose_response(NodeId) { stub_note("exques_choose_response"); }

void exques_restore_entry(NodeId) { stub_note("exques_restore_entry"); }

void exques_note_rollover_erase(NodeId) { stub_note("exques_note_rollover_erase"); }

void exques_end_rollover_erase() {}

NodeId exques_rollover_pending() { return 0; }

int16_t exques_branch_path_of(int16_t branch) {
  static constexpr int16_t kPath[4] = {2, 1, 0, 3};
  return kPath[branch & 3];
}

int16_t exques_branch_of_path(int16_t path) {
  static constexpr int16_t kBranch[4] = {BRANCH_CONTINUE, BRANCH_EXIT, BRANCH_TRY_AGAIN,
                                         BRANCH_RETURN};
  return kBranch[path & 3];
}

void exques_reset() {}
