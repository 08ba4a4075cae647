// The flowline stepper: walks the icon tree of the open piece one node
// transition per step and hands each icon to the handler of its type. It
// keeps the one pending engine command, the icon log, the current
// interaction, decision and framework, the resume icon and the navigation
// values. Module 1 of the module-state protocol saves its state (72 bytes).
#pragma once
#include <cstdint>

#include "engine/services.h"

// The stepper's state.
enum StepperState : int16_t {
  STEP_ENTER = 0,          // the current node is to be entered
  STEP_ADVANCE = 1,        // the current node is done; move on
  STEP_WAITING = 2,        // an icon waits (interaction, wait, media until done)
  STEP_HELD = 3,           // held; steps do nothing
  STEP_EXECUTE = 4,        // the node gets its execute or container-step message
  STEP_CONTINUE_WAIT = 5,  // waiting at a Continue button after an icon
  STEP_RETURN = 6,         // the Continue wait ended; finish the node
  STEP_END = 7,            // the root icon has finished
  STEP_STOPPED = 8,        // a container kept a child, or a framework page ended
};

// Codes of the messages the stepper sends to icon handlers.
enum NodeCode : int16_t {
  NODE_EXECUTE = 0,
  NODE_LEAVE = 1,
  NODE_CHILD_DONE = 2,
  NODE_JUMP = 3,
  NODE_JUMP_ENTER = 5,
  NODE_JUMP_EXIT = 6,
  NODE_CLICK = 7,
  NODE_KEY = 8,
  NODE_PERPETUAL_CALL = 9,
  NODE_PERPETUAL_RETURN = 10,
  NODE_WAIT_STEP = 11,
  NODE_MAY_LEAVE = 12,
  NODE_FRAMEWORK_QUERY = 13,
  NODE_CONTEXT_EXIT = 14,
  NODE_CONTEXT_ENTER = 15,
};

// Answers of NODE_MAY_LEAVE and NODE_FRAMEWORK_QUERY.
inline constexpr int16_t NODE_ANSWER_HANDLED = 1;  // the handler moved the stepper
inline constexpr int16_t NODE_ANSWER_RUN_STEPS = 2;
inline constexpr int16_t NODE_ANSWER_STOP = 3;  // the child stays / stop

struct NodeMessage {
  int16_t code;      // NodeCode
  NodeId node;       // whose handler receives it
  int32_t argument;  // jump target, key, child, or the node that ended
  uint8_t area[12];  // NODE_CLICK: left, top, right, bottom (16 bits each)
  int16_t jump_flags;
};

// The handler of an icon type: answers as the message's code says.
using IconHandler = int16_t (*)(NodeMessage* message);

inline constexpr int16_t EXKERNEL_STATE_SIZE = 72;
inline constexpr int16_t EXKERNEL_ICON_LOG_MAX = 100;
inline constexpr int16_t EXKERNEL_ICON_LOG_SLOTS = 101;  // 404 bytes

// --- Steps ----------------------------------------------------------------------------------

// One step: 1 when the stepper is idle (waiting, held, stopped, at the
// end, or a container asked to stop), 0 when it did work.
int16_t exkernel_step();
// The stepper at node 1 of the open piece, entering, with nothing pending.
void exkernel_reset();
StepperState exkernel_state();
NodeId exkernel_current_node();
// 1 when the stepper has work for the next step (busy states or a command).
int16_t exkernel_is_busy();
// 1 when plug-in and key events may be delivered.
int16_t exkernel_can_deliver();
int16_t exkernel_is_at_end();

// --- Messages to icons ----------------------------------------------------------------------

// The handler of a type, null for none; answers the one it replaces. The
// icon modules bind theirs, tests a stand-in.
IconHandler exkernel_set_icon_handler(int16_t type, IconHandler handler);
int16_t exkernel_send_to_node(NodeMessage* message);
void exkernel_send_child_done(NodeId container, int16_t type);
int16_t exkernel_ask_may_leave(NodeId container, int16_t type, NodeId child);
int16_t exkernel_framework_query(NodeId framework, NodeId node);
void exkernel_set_current_container(NodeId node, int16_t type);
// Moves into a child of the container: its displays erased first, a try
// counted, a continuation (the message's NODE_JUMP flags 4, 2 and 1).
inline constexpr int16_t EXKERNEL_GOTO_ERASE = 1;
inline constexpr int16_t EXKERNEL_GOTO_COUNT_TRY = 2;
inline constexpr int16_t EXKERNEL_GOTO_CONTINUATION = 4;
void exkernel_goto_node(NodeId container, NodeId target, int16_t flags);
// The current node's handler makes it wait: the state becomes STEP_WAITING.
void exkernel_set_waiting();
void exkernel_stop();

// --- Jumps and perpetual calls --------------------------------------------------------------

// A jump to the target (flags: EXKERNEL_JUMP_ERASE, the displays of what
// is left erased; bits 1 and 2, EXKERNEL_JUMP_COUNT_TRY among them, go to
// the containers' NODE_JUMP). So far only a jump to a
// response of the interaction that holds the position is carried out,
// with no other container or call between; any other is traced and
// ignored.
inline constexpr int16_t EXKERNEL_JUMP_ERASE = 1;
inline constexpr int16_t EXKERNEL_JUMP_COUNT_TRY = 2;
void exkernel_jump(NodeId target, int16_t flags);
// A perpetual call of the node through its parent (flag 1: it counts a
// try). So far only responses are called; a call of any other node is
// traced and ignored.
void exkernel_call(NodeId node, int16_t flag);
// 1 when exkernel_jump (target) / exkernel_call (node) cannot be carried
// out now but may be later: while the containers hear of another move (a
// NODE_JUMP under way), and a jump while a perpetual call holds the flow
// away from the target. Timed work keeps its task and tries again then.
int16_t exkernel_jump_waits(NodeId target);
int16_t exkernel_call_waits(NodeId node);
// 1 when the newest call was of the node and it was returned from.
int16_t exkernel_return(NodeId node);
// Returns from the node's call, then re-enters its parent.
void exkernel_return_and_reenter(NodeId node);
// The called node of the k-th newest call (0 the newest), 0 beyond the stack.
NodeId exkernel_called_node(int16_t k);
// 1 when a call on the stack is of the node.
int16_t exkernel_is_called(NodeId node);
// 1 when the node's wait was released.
int16_t exkernel_release_wait(NodeId node);
// A click (rect given) or key for the waiting node: the handler's answer.
int16_t exkernel_send_input(const win::RECT* rect, KeyCode key);
int16_t exkernel_key_when_stopped(KeyCode key);
int16_t exkernel_can_continue_wait(NodeId node);
void exkernel_begin_continue_wait(NodeId node);
int16_t exkernel_end_continue_wait(int16_t force);

// --- Commands -------------------------------------------------------------------------------

// Keeps the command when none is pending, else drops it (traced). 1 when kept.
int16_t exkernel_post_command(const EngineCommand* command);
void exkernel_run_command(EngineCommand* command);
const EngineCommand* exkernel_pending();

// --- Icons of this module -------------------------------------------------------------------

int16_t exkernel_map_icon(NodeMessage* message);
int16_t exnodes_wait_icon(NodeMessage* message);
int16_t exnodes_motion_icon(NodeMessage* message);
int16_t exnodes_movie_icon(NodeMessage* message);
int16_t exnodes_sound_icon(NodeMessage* message);
int16_t exnodes_video_icon(NodeMessage* message);

// --- Module 1 -------------------------------------------------------------------------------

// The stepper's handler of the module-state protocol.
int16_t exkernel_module(ModuleMessage* message);

// The stepper as a new run finds it: no piece, every handler the table's
// (the stand-ins' reset, ex_thin_reset, calls it).
void exkernel_thin_reset();
