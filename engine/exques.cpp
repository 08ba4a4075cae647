// The Interaction icon (engine/exques.h).
#include "engine/exques.h"

#include <string>

#include "core/mem/stub.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "engine/exanswer.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exerase.h"
#include "engine/exeval.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exseq.h"
#include "engine/extextq.h"
#include "engine/exwind.h"
#include "expr/sysvar.h"
#include "expr/value.h"
#include "expr/var.h"
#include "win/kernel/trace.h"

namespace {

// Trigger class signalled here besides the shared ones: the interaction
// waiting anew.
constexpr int16_t kTrigWaiting = 15;

// Computed flags of an interaction: every response perpetual pauses at the
// interaction after an exit; the erase-interaction option (0-3).
constexpr int16_t kComputedPauseAllPerpetual = 4;
constexpr int16_t kComputedEraseOption = 7;
// The interaction's erase transition: the byte of field code 1030.
constexpr int16_t kFieldEraseTransition = ND_FIELD_COMMON_BYTES + 6;
// The Continue button of the all-perpetual pause: common byte 8 bit 7.
constexpr int16_t kFieldContinueButton = ND_FIELD_COMMON_BITS + 8;
constexpr int16_t kBitContinueButton = nd_bit(7);

// The erase-interaction option: erased on a judged match up to 1, on
// leaving up to 2, never at 3.
constexpr int16_t kEraseOnMatchMax = 1;
constexpr int16_t kEraseOnLeaveMax = 2;

// Sync-clock events that an interaction reports.
constexpr int16_t kSyncFinish = 2;
constexpr int16_t kSyncInteractionEnds = 3;

struct State {
  // Set by exques_note_rollover_erase for responses that do not branch by return; those that do
  // are handed to exerase_set_pending instead. 0 when nothing waits.
  NodeId rollover = 0;  // the interaction whose roll-over feedback waits to be erased
};

State& st() {
  static State state;
  return state;
}

int16_t world_of(NodeId node) { return nd_id_world(node); }
int16_t node_of(NodeId node) { return nd_id_node(node); }

int32_t computed(NodeId node, int16_t selector) {
  return nd_get_attr(world_of(node), node_of(node), ND_FIELD_COMPUTED, selector);
}

// Only the low two bits count. The callers compare with <=, so option 1 erases both on a match and
// on leaving, 2 on leaving alone.
int16_t erase_option(NodeId interaction) {
  return static_cast<int16_t>(computed(interaction, kComputedEraseOption) & 3);
}

const char* branch_name(int16_t branch) {
  switch (branch) {
    case BRANCH_EXIT:
      return "exit";
    case BRANCH_CONTINUE:
      return "continue";
    case BRANCH_RETURN:
      return "return";
    default:
      return "try-again";
  }
}

void trace_branch(NodeId interaction, NodeId response, int16_t branch) {
  if (!win::trace_on("judge")) return;
  win::trace("judge", "branch " + exobj_node_text(interaction) + " " + exobj_node_text(response) +
                          " " + branch_name(branch));
}

// The Continue button of the interaction's all-perpetual pause, shown
// disabled while the flow is elsewhere; the buttons are not built yet.
void continue_button_enabled(NodeId interaction, int16_t enabled) {
  if (!nd_get_attr(world_of(interaction), node_of(interaction), kFieldContinueButton,
                   kBitContinueButton))
    return;
  if (!exobj_exists(EXOBJ_CONTINUE_BUTTON, interaction)) return;
  stub_note(enabled ? "exbutton_enable" : "exbutton_disable");
}

// Erases the interaction's own display, its drawings and its marks, through
// its erase transition.
void erase_interaction_display(NodeId interaction) {
  const int16_t transition = static_cast<int16_t>(
      nd_get_attr(world_of(interaction), node_of(interaction), kFieldEraseTransition, ND_BYTE) &
      0xFF);
  // Comes before the two erases, which are meant to run through this transition.
  exwind_set_transition(transition, interaction, EXWIND_ITEM_ERASE);
  exobj_erase(interaction, EXOBJ_KIND_CONTENT);
  exobj_erase(interaction, EXOBJ_KIND_DRAWING);
  stub_note("exmark_erase");  // the response marks come with the cursor areas
}

// Starts the per-entry match counts at 0; response_entered adds 1 for each match. The budget ends
// the walk if damaged sibling links form a loop.
void reset_times_matched(NodeId interaction) {
  int32_t budget = exobj_walk_budget(interaction);
  for (NodeId r = nd_first_child(interaction); r && budget-- > 0; r = nd_next(r))
    exdata_set_field(r, EXDATA_FIELD_TIMES, 0);
}

// Makes the interaction's state fresh for a new entry: no selected response, match counts at 0,
// clocks started, old match sets dropped. With `execute` false it stops at this bookkeeping, and
// nothing is calculated, shown or set up. The try count is not touched here; NODE_EXECUTE clears
// it before the call.
void enter(NodeId interaction, bool execute) {
  exques_end_rollover_erase();
  exscore_interaction_judged(interaction);
  exbrdata_set_selected(interaction, 0);
  reset_times_matched(interaction);
  exbrdata_control_interaction_clock(interaction, CLK_RESTART);
  exbrdata_start_response_clock(interaction);
  exjudge_drop_match_sets(interaction);
  extrig_signal_value(EXTRIG_INTERACTION, static_cast<int32_t>(interaction));
  // This trigger carries the node number without its world, unlike the interaction triggers around
  // it, which carry the whole id.
  extrig_signal_value(EXTRIG_ENTRY, static_cast<uint16_t>(node_of(interaction)));
  if (execute) {
    // The attached calculation runs first, so that what it sets is in place when the display is
    // drawn and the responses are set up.
    exeval_run_attached_calc(interaction);
    exques_show_interaction(interaction, 0);
    exanswer_broadcast(interaction, RMSG_SETUP);
  }
  extrig_signal_value(kTrigWaiting, static_cast<int32_t>(interaction));
}

// The sync clock hears of the interaction only while it waits for that
// kind of event.
void report_sync(int16_t kind, NodeId interaction) {
  SessionInfo info{};
  experm_get_session_info(&info);
  if (info.sync_kind == kind) experm_sync_event(kind, ND_INTERACTION, interaction);
}

// Closes the interaction: waiting roll-over feedback goes first, then the responses clean up, then
// the display is erased if the option asks for it. A jump exit passes `leave_message` false and
// leaves the display standing whatever the option says.
void leave(NodeId interaction, bool leave_message) {
  exques_end_rollover_erase();
  exbrdata_control_interaction_clock(interaction, CLK_PAUSE);
  exanswer_broadcast(interaction, RMSG_CLEANUP);
  if (leave_message && erase_option(interaction) <= kEraseOnLeaveMax)
    erase_interaction_display(interaction);
  // The clock waits for a single kind of event and a match disarms it, so at most one of these two
  // reports restarts it.
  report_sync(kSyncInteractionEnds, interaction);
  report_sync(kSyncFinish, interaction);
}

void set_empty(NodeId interaction, int16_t id) {
  exvar_set_string(interaction, id, interaction, "");
}

// Runs when the flow enters a response, before its feedback. A continuation is a further response
// reached from one already matched, so the steps that end the learner's input are done for the
// first match and not repeated.
void response_entered(NodeId interaction, NodeId response, int16_t flags) {
  exques_end_rollover_erase();
  if (flags & EXQUES_JUMP_COUNT_TRY) {
    exbrdata_add_count(interaction, 1);
    exjudge_trace_tries(interaction);
  }
  const bool continuation = (flags & EXQUES_JUMP_CONTINUATION) != 0;
  if (!continuation) {
    exbrdata_stop_response_clock(interaction);
    // If the text stayed, exques_judge_string would judge it again at the next wait step.
    set_empty(interaction, SYSVAR_JUDGE_STRING);
    set_empty(interaction, SYSVAR_PRESET_ENTRY);
    exmisc_set_preset_pending(1);
    exanswer_broadcast(interaction, RMSG_AFTER_MATCH);
  }
  // Options 0 and 1 erase here, ahead of the matched response's own message; option 2 leaves the
  // display until the interaction is left. A jump without the erase flag keeps it under any
  // option.
  if ((flags & EXQUES_JUMP_ERASE) && erase_option(interaction) <= kEraseOnMatchMax) {
    erase_interaction_display(interaction);
    exanswer_broadcast(interaction, RMSG_ERASE);
  }
  ResponseMessage matched{};
  matched.code = RMSG_MATCHED;
  matched.node = interaction;
  exanswer_send(response, &matched);
  if (nd_class(world_of(response), node_of(response)) == RESP_EVENT)
    stub_note("eevt_suspend");  // no event response matches before the plug-in events
  // feedback_done reads this back to learn whose feedback has ended.
  exbrdata_set_selected(interaction, response);
  exdata_add_field(response, EXDATA_FIELD_TIMES, 1);
  exdata_set_field(response, EXDATA_FIELD_UNTAKEN, 0);
  // For an exit the clocks stop now, before the feedback, instead of running on until the
  // interaction is left.
  if (exques_branch_kind(response) == BRANCH_EXIT) {
    exclock_pause_interaction(interaction);
    exbrdata_control_interaction_clock(interaction, CLK_PAUSE);
  }
  // A continuation is not scored here: go_right has already scored it where a score is due.
  if (!continuation) exscore_response_judged(interaction, response);
  // A status that is already set is kept; the response's own judgement only fills an empty one.
  if (exbrdata_get_status(interaction) == EXJUDGE_NONE)
    exbrdata_set_status(interaction, exanswer_judgement(response));
  stub_note("exmark_add");  // the response marks come with the cursor areas
  report_sync(kSyncInteractionEnds, interaction);
  extrig_signal_value(EXTRIG_INTERACTION, static_cast<int32_t>(interaction));
}

// Decides what follows a response's feedback. When exques_after_feedback sends the flow elsewhere,
// the continue flag goes back to 0 and wait_step does nothing; otherwise the flag stays 1, the
// feedback is erased and the interaction gets ready for another try.
void feedback_done(NodeId interaction) {
  exbrdata_set_continue(interaction, 1);
  const NodeId response = exbrdata_get_selected(interaction);
  if (!response) return;
  if (exques_after_feedback(interaction, response)) {
    exbrdata_set_continue(interaction, 0);
    return;
  }
  // Roll-over feedback of this interaction stays up for now; exques_end_rollover_erase removes it
  // later.
  if (st().rollover != interaction) exerase_container(interaction, 0);
  exeval_run_attached_calc(interaction);
}

// Puts the interaction into its waiting state, unless there is nothing to wait for (no response,
// or perpetual ones only) or a judge string has just been matched and taken.
void wait_step(NodeId interaction) {
  if (!exbrdata_get_continue(interaction)) return;
  if (!nd_first_child(interaction) || exques_all_perpetual(interaction)) return;
  if (exques_judge_string(interaction)) return;
  exkernel_set_waiting();
  // With no response selected this is the first wait after entry, and enter has done the showing
  // and set-up that NODE_EXECUTE needs.
  if (!exbrdata_get_selected(interaction)) return;
  // A try again: the interaction shows and takes input as before.
  exques_show_interaction(interaction, 1);
  exques_restore_entry(interaction);
  exanswer_broadcast(interaction, RMSG_RESETUP);
  extrig_signal_value(kTrigWaiting, static_cast<int32_t>(interaction));
  // Comes last so that the selection covers the entry text put back above.
  extextq_activate(interaction, EXTEXTQ_SELECT_ALL, 0);
}

// Goes into a response found to the right of the matched one.
void go_right(NodeId interaction, NodeId response, bool score) {
  if (score) exscore_response_judged(interaction, response);
  exkernel_goto_node(interaction, response, EXKERNEL_GOTO_CONTINUATION);
}

}  // namespace

int16_t exques_branch_kind(NodeId response) {
  return static_cast<int16_t>(exdata_get_field(response, EXDATA_FIELD_BRANCH) & 3);
}

int16_t exques_interaction_icon(NodeMessage* message) {
  const NodeId interaction = message->node;
  switch (message->code) {
    case NODE_EXECUTE:
      // A jump into the interaction skips this and keeps the tries counted so far.
      exbrdata_set_count(interaction, 0);
      enter(interaction, true);
      return 0;
    case NODE_JUMP_ENTER:
      enter(interaction, false);
      return 0;
    case NODE_LEAVE:
    case NODE_JUMP_EXIT:
      leave(interaction, message->code == NODE_LEAVE);
      return 0;
    case NODE_CHILD_DONE:
      feedback_done(interaction);
      return 0;
    case NODE_JUMP:
      response_entered(interaction, static_cast<NodeId>(message->argument), message->jump_flags);
      return 0;
    case NODE_KEY:
      return 1;
    case NODE_PERPETUAL_CALL:
      // The responses are told only while the interaction waits. The return below undoes this in
      // reverse: set up again first, then resumed.
      if (exkernel_state() == STEP_WAITING) {
        exanswer_broadcast(interaction, RMSG_SUSPEND);
        exanswer_broadcast(interaction, RMSG_AFTER_MATCH);
      }
      continue_button_enabled(interaction, 0);
      return 0;
    case NODE_PERPETUAL_RETURN:
      if (exkernel_state() == STEP_WAITING) {
        exanswer_broadcast(interaction, RMSG_RESETUP_RETURN);
        exanswer_broadcast(interaction, RMSG_RESUME);
      }
      continue_button_enabled(interaction, 1);
      return 0;
    case NODE_WAIT_STEP:
      wait_step(interaction);
      return 0;
    case NODE_MAY_LEAVE: {
      // An event response that held the plug-in events back lets them go;
      // none matches before the plug-in events are built.
      const auto child = static_cast<NodeId>(message->argument);
      // The argument may be 0 or an id that is no longer valid, so the class is read last.
      if (child && nd_is_valid(child) && nd_class(world_of(child), node_of(child)) == RESP_EVENT)
        stub_note("eevt_release");
      return 0;
    }
    case NODE_CONTEXT_EXIT:
      if (exkernel_state() == STEP_WAITING) exanswer_broadcast(interaction, RMSG_SUSPEND);
      continue_button_enabled(interaction, 0);
      return 0;
    case NODE_CONTEXT_ENTER:
      if (exkernel_state() == STEP_WAITING) exanswer_broadcast(interaction, RMSG_RESUME);
      continue_button_enabled(interaction, 1);
      return 0;
    default:
      return 0;
  }
}

// Takes a matched response by one of three routes. If the flow stands at the interaction, it goes
// straight to the response; a return branch whose interaction lies outside the current context is
// called; anything else is a jump. A match not made by the learner is not counted as a try.
void exques_judge_and_branch(NodeId response, int16_t learner) {
  const NodeId interaction = exanswer_interaction_of(response);
  if (!interaction) return;
  const bool by_learner = learner != EXQUES_BY_ITSELF;
  if (interaction == exkernel_current_node()) {
    exkernel_goto_node(interaction, response,
                       by_learner
                           ? static_cast<int16_t>(EXKERNEL_GOTO_ERASE | EXKERNEL_GOTO_COUNT_TRY)
                           : EXKERNEL_GOTO_ERASE);
    return;
  }
  if (exques_branch_kind(response) == BRANCH_RETURN) {
    // A return response that is already called is not entered a second time.
    if (exkernel_is_called(response)) return;
    if (!exques_in_current_context(interaction)) {
      exerase_erase_deferred_now(interaction);
      exkernel_call(response, by_learner ? 1 : 0);
      return;
    }
  }
  exkernel_jump(response, by_learner
                              ? static_cast<int16_t>(EXKERNEL_JUMP_ERASE | EXKERNEL_JUMP_COUNT_TRY)
                              : EXKERNEL_JUMP_ERASE);
}

// Answers nonzero when the flow goes elsewhere and 0 when the interaction should wait again. The
// limit on tries is looked at only for a try again, or for a continue that found no further match;
// exit and return leave the function before it.
int16_t exques_after_feedback(NodeId interaction, NodeId response) {
  const int16_t branch = exques_branch_kind(response);
  trace_branch(interaction, response, branch);
  if (branch != BRANCH_RETURN && exkernel_called_node(0) == response) {
    exkernel_return_and_reenter(response);
    // Back where the call came from without re-entering the interaction:
    // the branch is not taken from there.
    if (exkernel_called_node(0) != response && exkernel_current_node() != interaction) return 1;
  }
  switch (branch) {
    case BRANCH_EXIT:
      exjudge_store_input(interaction, nullptr);
      if (computed(interaction, kComputedPauseAllPerpetual) && exques_all_perpetual(interaction))
        exkernel_begin_continue_wait(interaction);
      return 1;
    case BRANCH_CONTINUE:
      // When a further response matches, the input is not stored yet; that response's own pass
      // through here does it. With no match the case falls out of the switch and ends as a try
      // again.
      if (const NodeId next = exjudge_continue_search(interaction, response)) {
        go_right(interaction, next, true);
        return 1;
      }
      break;
    case BRANCH_RETURN:
      exjudge_store_input(interaction, nullptr);
      // The kernel's answer is passed on: 0 makes feedback_done treat the interaction as staying.
      return exkernel_return(response);
    default:
      break;
  }
  exjudge_store_input(interaction, nullptr);
  // The search starts right of the matched response, whatever selection a
  // return put back.
  exbrdata_set_selected(interaction, response);
  if (const NodeId limit = exjudge_tries_limit_search(interaction)) {
    // Reaching the limit is no judged answer, so this response is not scored.
    go_right(interaction, limit, false);
    return 1;
  }
  return 0;
}

int16_t exques_in_current_context(NodeId interaction) {
  const NodeId position = exkernel_current_node();
  if (!position || !interaction) return 0;
  // Standing at the interaction itself counts only while it waits; a position anywhere inside it
  // counts in any state.
  if (position == interaction) return exkernel_state() == STEP_WAITING ? 1 : 0;
  return nd_is_inside(world_of(position), node_of(position), interaction) ? 1 : 0;
}

void exques_show_interaction(NodeId interaction, int16_t again) {
  // An interaction without a content record has no display to show. A try again leaves out the
  // redraw flag that the first showing passes.
  if (nd_content_record(world_of(interaction), node_of(interaction)))
    exdisp_show(interaction,
                again ? EXDISP_SHOW_REUSE_SEQUENCE
                      : static_cast<int16_t>(EXDISP_SHOW_REUSE_SEQUENCE | EXDISP_SHOW_REDRAW));
  stub_note("exmark_build");  // the response marks come with the cursor areas
}

// Judges the judge string as if the learner had typed it. 1 only when a response matched and was
// taken; missing or empty text, a failed copy or no match give 0, and wait_step then goes on to
// wait.
int16_t exques_judge_string(NodeId interaction) {
  Value text{};
  {
    BorrowedValue judged;
    if (!exvar_get(interaction, SYSVAR_JUDGE_STRING, interaction, &judged)) return 0;
    if (judged.copy_to(&text) != 0) return 0;
  }
  ev_convert(&text, VT_STRING);
  const char* chars = exvar_lock_data(&text);
  // Worked out while the data is locked, since `chars` must not be used after the unlock and the
  // free below.
  const bool empty = !chars || !*chars;
  if (!empty) exvar_set_entry_text(interaction, chars);
  exvar_unlock_data(&text);
  ev_free_value(&text);
  if (empty) return 0;
  JudgeResult result{};
  if (!exjudge_judge_interaction(interaction, JudgeInput{.kind = JUDGE_TEXT_ENTRY}, &result))
    return 0;
  exques_judge_and_branch(result.response, EXQUES_BY_LEARNER);
  return 1;
}

// An interaction without responses also answers 1, which is why wait_step groups the two cases.
int16_t exques_all_perpetual(NodeId interaction) {
  int32_t budget = exobj_walk_budget(interaction);
  for (NodeId r = nd_first_child(interaction); r && budget-- > 0; r = nd_next(r))
    if (!exanswer_is_perpetual(r)) return 0;
  return 1;
}

int16_t exques_press_default_button() {
  // The default button is remembered by the buttons, which are not built
  // yet: no button is shown, so none is the default.
  stub_note("exbutton_default");
  return 0;
}

// Takes a response picked directly. It is judged first, unless it is perpetual and the flow is not
// at its interaction; then it only has to be set up and active.
void exques_choose_response(NodeId response) {
  const NodeId interaction = exanswer_interaction_of(response);
  if (!interaction) return;
  NodeId chosen = response;
  if (!exanswer_is_perpetual(response) || interaction == exkernel_current_node()) {
    JudgeInput input{};
    input.kind = nd_class(world_of(response), node_of(response));
    input.response = response;
    JudgeResult result{};
    if (!exjudge_judge(input, &result)) return;
    // Judging may settle on another response than the one picked, and that one is taken.
    chosen = result.response;
  } else if (!exdata_get_field(response, EXDATA_FIELD_ACTIVE) || !exanswer_active(response)) {
    // A perpetual response of an interaction that is not waiting is not
    // judged; it must be set up and active to be taken.
    return;
  }
  exques_judge_and_branch(chosen, EXQUES_BY_LEARNER);
}

void exques_restore_entry(NodeId interaction) {
  // The holder keeps the presentation list locked until the function returns, so the field stays
  // valid while its text is set.
  const ExobjLocked field{EXTEXTQ_KIND, interaction};
  if (!field) return;
  if (char* cached = exvar_get_entry_cache(interaction)) {
    extextq_set_text(field.get(), cached);
    exvar_set_entry_cache(interaction, cached);
  }
}

// An earlier roll-over is finished first, so two never wait together.
void exques_note_rollover_erase(NodeId response) {
  exques_end_rollover_erase();
  if (exques_branch_kind(response) == BRANCH_RETURN)
    exerase_set_pending(response);
  else
    st().rollover = exanswer_interaction_of(response);
}

void exques_end_rollover_erase() {
  State& s = st();
  if (s.rollover) {
    const NodeId interaction = s.rollover;
    // Cleared before the erase, so a call that comes back here during it finds nothing left to
    // erase.
    s.rollover = 0;
    exerase_container(interaction, 0);
  }
  // Runs even when no roll-over is noted, because the feedback of return responses waits there and
  // not in the state above.
  exkernel_do_pending_erase();
}

NodeId exques_rollover_pending() { return st().rollover; }

// Forgets a waiting roll-over without erasing its feedback.
void exques_reset() { st() = State{}; }
