// The flowline stepper (engine/exkernel.h): one node transition per step,
// the one pending command, the icon log, the resume icon, and the Map,
// Wait and media icons' handlers.
#include "engine/exkernel.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/mem/mg.h"
#include "core/mem/stub.h"
#include "core/store/rm.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/rm_write.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "engine/ex.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exerase.h"
#include "engine/exeval.h"
#include "engine/exjudge.h"
#include "engine/exkey.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/exseq.h"
#include "engine/exstubs.h"
#include "engine/exwind.h"
#include "engine/services_thin.h"
#include "expr/value.h"
#include "ext/services.h"
#include "win/kernel/trace.h"

NodeId exkernel_current_icon = 0;
int16_t exkernel_paused = 0;
int16_t exkernel_under_way = 0;

namespace {

// Trigger classes the stepper signals.
constexpr int16_t kTrigExecuted = 2;
constexpr int16_t kTrigDecision = 14;
constexpr int16_t kTrigWatched = 16;
constexpr int16_t kTrigSystemFunction = 17;
constexpr int16_t kTrigFramework = 18;
constexpr int16_t kTrigCallStack = 19;
constexpr int32_t kIconLogTitleId = 31115;
constexpr int32_t kIconLogIdId = 31133;

// Computed attributes of nodes.
constexpr int16_t kComputedPauseAfter = 4;

// Sync clock events.
constexpr int16_t kSyncFinish = 2;

// A Wait's options, bits 4-7 of its first common byte.
constexpr int32_t kWaitContinueButton = 0x20;
constexpr int32_t kWaitKey = 0x40;
constexpr int32_t kWaitClick = 0x80;
// An Interaction's Continue button: common byte 8 bit 7.
constexpr int16_t kInteractionContinueButton = nd_bit(7);

constexpr int16_t kStringTypeNames = 6972;

// One perpetual call: the stepper's position when it was made, the
// called node's interaction with its selected response then, the node.
struct CallFrame {
  NodeId node = 0;
  int16_t type = 0;
  StepperState state = STEP_ENTER;
  int16_t depth = 0;
  NodeId decision = 0, interaction = 0, framework = 0;
  NodeId parent_interaction = 0;
  NodeId selected = 0;
  NodeId called = 0;
};

struct State {
  NodeId node = 0;
  int16_t type = 0;
  StepperState state = STEP_ENTER;
  int16_t call_depth = 0;
  NodeId decision = 0, interaction = 0, framework = 0;
  EngineCommand command = {};
  uint32_t commands_kept = 0;  // counts the commands the slot took
  // The icon log: a ring of 101 node ids while the size is above 0.
  int16_t log_size = 0, log_index = 0, log_wrapped = 0, log_record = 0;
  std::array<NodeId, EXKERNEL_ICON_LOG_SLOTS> log = {};
  bool log_present = false;
  int16_t call_record = 0;
  int16_t resume_flag = 1;  // until a piece's reset takes its setting
  int16_t click_armed = 0, click_fired = 0;
  uint16_t resume_icon = 0;
  NodeId nav_from = 0, nav_to = 0;
  int16_t navigating = 0;
  std::array<IconHandler, ND_SPRITE + 1> handlers = {};
  std::vector<CallFrame> frames;  // the perpetual call stack, newest last
  // Containers hearing of a move (NODE_JUMP) at this depth: a jump or call
  // made meanwhile (timed work run by a wait inside the handler) would move
  // the stepper under the move that is under way.
  int16_t moves_under_way = 0;
};

IconHandler default_handler(int16_t type) {
  switch (type) {
    case ND_DISPLAY:
      return exnodes_display_icon;
    case ND_MOTION:
      return exnodes_motion_icon;
    case ND_ERASE:
      return exnodes_erase_icon;
    case ND_INTERACTION:
      return exques_interaction_icon;
    case ND_MAP:
      return exkernel_map_icon;
    case ND_WAIT:
      return exnodes_wait_icon;
    case ND_MOVIE:
      return exnodes_movie_icon;
    case ND_SOUND:
      return exnodes_sound_icon;
    case ND_VIDEO:
      return exnodes_video_icon;
    default:
      return nullptr;  // the icon type's own module binds it
  }
}

State make_state() {
  State s;
  for (int16_t t = 0; t <= ND_SPRITE; ++t) s.handlers[static_cast<size_t>(t)] = default_handler(t);
  return s;
}

State& st() {
  static State state = make_state();
  return state;
}

bool is_container(int16_t type) {
  return type == ND_INTERACTION || type == ND_DECISION || type == ND_FRAMEWORK;
}

int16_t piece_world() { return open_current_piece.world; }

int16_t root_resumes() {
  const int16_t world = piece_world();
  return world && nd_get_attr(world, 1, ND_FIELD_ROOT_FLAGS, ND_BIT_ROOT_RESUMES) ? 1 : 0;
}

int32_t attr(NodeId node, int16_t field, int16_t spec) {
  return nd_get_attr(nd_id_world(node), nd_id_node(node), field, spec);
}

// --- The stepper's own records in the user-records file ---------------------------------

constexpr int32_t kIconLogBytes = EXKERNEL_ICON_LOG_SLOTS * 4;

// A new empty record: its number, 0 when none could be had.
int16_t record_new() { return exrec_new_record(); }

// 0 or the error; the records keep a copy of the bytes.
int16_t record_write(int16_t number, const uint8_t* data, int32_t size) {
  if (!number) return EXM_ERR_MISSING;
  MemBlockRef block = mem_alloc(size, MEM_MOVABLE);
  if (!block) return ERR_NO_MEMORY;
  if (size) std::memcpy(block, data, static_cast<size_t>(size));
  return exrec_write_record(number, block, size);
}

// The record's bytes into `out`: false when it is empty or cannot be read.
bool record_read(int16_t number, std::vector<uint8_t>* out) {
  if (!number) return false;
  MemBlockRef block = exrec_read_record(number);
  if (!block) return false;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(block);
  out->assign(data, data + mem_size(block));
  mem_free(block);
  return true;
}

// The record's bytes into `out`: 0; EXM_ERR_MISFIT when the record is
// missing or empty (the stored state names a record it does not have); the
// store's error, or ERR_NO_MEMORY, when it cannot be read.
int16_t record_load(int16_t number, std::vector<uint8_t>* out) {
  if (number <= 0 || exrec_record_size(number) <= 0) return EXM_ERR_MISFIT;
  if (record_read(number, out)) return 0;
  return rm_get_error() ? rm_get_error() : ERR_NO_MEMORY;
}

// Its memory given back; the record stays in the file.
void record_release(int16_t number) {
  if (number) rm_release(rm_make_id(EXREC_SLOT, number), 1);
}

void record_delete(int16_t number) { exrec_delete_record(number); }

int16_t log_record_new() { return record_new(); }
void log_record_delete(int16_t record) { record_delete(record); }

bool watched(NodeId node) { return node && exdata_get_field(node, EXDATA_FIELD_WATCHED) != 0; }

// --- Trace ------------------------------------------------------------------------------

void trace_icon(const char* what, NodeId node) {
  if (win::trace_on("icon")) win::trace("icon", std::string(what) + " " + exobj_node_text(node));
}

void trace_enter(NodeId node, int16_t type) {
  if (!win::trace_on("icon")) return;
  char name[32] = {};
  if (type >= 1 && type <= ND_SPRITE)
    strl_load_string(name, sizeof name, 0, kStringTypeNames + type - 1);
  char title[ND_TITLE_MAX] = {};
  title_get(node, title, sizeof title);
  win::trace("icon", "enter " + exobj_node_text(node) + " " + name + " \"" + title + "\"");
}

const char* command_name(uint16_t kind) {
  switch (kind) {
    case CMD_GOTO:
      return "goto";
    case CMD_QUIT:
      return "quit";
    case CMD_RESTART:
      return "restart";
    case CMD_CALL:
      return "call";
    default:
      return "none";
  }
}

void trace_command(const char* what, const EngineCommand& command) {
  if (!win::trace_on("engine")) return;
  std::string line = std::string(what) + " " + command_name(command.kind);
  if (command.kind == CMD_GOTO) line += " " + exobj_node_text(command.node);
  if (command.kind == CMD_CALL) line += " " + std::to_string(command.argument);
  win::trace("engine", line);
}

// --- Moves ------------------------------------------------------------------------------

void move_to(NodeId node, StepperState state) {
  State& s = st();
  s.node = node;
  s.type = node ? nd_type(node) : 0;
  s.state = state;
  exkernel_current_icon = node;
}

int16_t send(int16_t code, NodeId node, int32_t argument = 0) {
  NodeMessage m = {};
  m.code = code;
  m.node = node;
  m.argument = argument;
  return exkernel_send_to_node(&m);
}

void log_icon(NodeId node) {
  State& s = st();
  if (++s.log_index > EXKERNEL_ICON_LOG_MAX) {
    s.log_index = 0;
    s.log_wrapped = 1;
  }
  s.log[static_cast<size_t>(s.log_index)] = node;
  extrig_signal_value(kTrigSystemFunction, kIconLogTitleId);
  extrig_signal_value(kTrigSystemFunction, kIconLogIdId);
}

// Sets the icon's last display sequence number to the counter.
void mark_sequence(NodeId node) { exdata_set_field(node, EXDATA_FIELD_SEQUENCE, exseq_counter()); }

void step_enter(NodeId n, int16_t t) {
  State& s = st();
  trace_enter(n, t);
  if (s.log_size > 0) log_icon(n);
  if (watched(n)) extrig_signal_value(kTrigWatched, static_cast<int32_t>(n));
  s.state = STEP_EXECUTE;
  if (is_container(t)) {
    exdata_set_field(n, EXDATA_FIELD_SEQUENCE, exseq_next());
    exkernel_set_current_container(n, t);
    send(NODE_EXECUTE, n);
    exkernel_send_child_done(n, t);
    return;
  }
  mark_sequence(n);
  // No sound ever plays before the sound module, so a Sound icon never
  // waits for the previous one.
  exeval_run_attached_calc(n);
}

void step_execute(NodeId n, int16_t t) {
  State& s = st();
  trace_icon("execute", n);
  s.state = STEP_ADVANCE;
  if (is_container(t))
    send(NODE_WAIT_STEP, n);
  else if (t != ND_CALC)
    send(NODE_EXECUTE, n);
  if (s.state == STEP_WAITING && s.node == n) trace_icon("wait", n);
}

// A node is a child of a container when its parent is an Interaction or a
// Decision, or a Framework that holds it among its pages.
bool child_of_container(NodeId n, NodeId p, int16_t pt) {
  if (pt == ND_INTERACTION || pt == ND_DECISION) return true;
  return pt == ND_FRAMEWORK && nd_list_of(p, nd_id_world(n), nd_id_node(n)) == ND_LIST_CHILDREN;
}

constexpr int16_t kEndStep = -1;

// The rest of STEP_ADVANCE, and STEP_RETURN: kEndStep, or what the step
// answers at once.
int16_t step_finish(NodeId n, int16_t t) {
  State& s = st();
  if (is_container(t)) {
    exerase_container(n, EXERASE_CONTAINER_LEAVE);
    send(NODE_LEAVE, n);
  }
  if (nd_id_node(n) == 1) {
    trace_icon("leave", n);
    s.state = STEP_END;
    if (win::trace_on("icon")) win::trace("icon", "end");
    return 1;
  }
  const NodeId p = nd_parent(nd_id_world(n), nd_id_node(n));
  const int16_t pt = p ? nd_type(p) : 0;
  // The node leaves only once its container (or framework) let it go.
  if (p && child_of_container(n, p, pt)) {
    exerase_branch_left(p, n);
    if (exkernel_ask_may_leave(p, pt, n) == NODE_ANSWER_STOP) {
      s.state = STEP_STOPPED;
      return 1;
    }
    trace_icon("leave", n);
    move_to(p, STEP_EXECUTE);
    exkernel_set_current_container(p, pt);
    send(NODE_CHILD_DONE, p);
    if (s.state == STEP_HELD) s.state = STEP_EXECUTE;
  } else if (const NodeId next = nd_next(n)) {
    trace_icon("leave", n);
    move_to(next, STEP_ENTER);
  } else if (pt == ND_FRAMEWORK) {
    const int16_t answer = exkernel_framework_query(p, n);
    if (answer == NODE_ANSWER_STOP) {
      s.state = STEP_STOPPED;
      return 1;
    }
    trace_icon("leave", n);
    switch (answer) {
      case NODE_ANSWER_HANDLED:
        return 0;
      case NODE_ANSWER_RUN_STEPS:
        stub_note("exkernel_run_nav_steps");  // the jumps' navigation steps
        return 0;
      default:
        break;
    }
  } else if (p) {
    trace_icon("leave", n);
    const StepperState kept = s.state;
    move_to(p, kept);
  } else {
    // A node outside the tree (a damaged link): the piece has nowhere to go.
    s.state = STEP_STOPPED;
    return 1;
  }
  if (watched(n)) extrig_signal_value(kTrigWatched, static_cast<int32_t>(n));
  if (t == ND_MAP || t == ND_WAIT || t == ND_CALC) experm_sync_event(kSyncFinish, t, n);
  return kEndStep;
}

int16_t step_idle() {
  if (exkey_queue_empty()) {
    exwind_zoom_updates();
    plnotify_send(NOTIFY_IDLE);
  }
  return 1;
}

// Runs the pending command, then clears its kind. The slot holds it while
// it runs, so a command posted meanwhile is dropped as any second one is;
// when the run itself emptied the slot (a restart) and a new command was
// taken after that, the new one stays for the next step.
void run_posted() {
  State& s = st();
  if (!s.command.kind) return;
  const uint32_t kept = s.commands_kept;
  EngineCommand command = s.command;
  exkernel_run_command(&command);
  if (s.commands_kept == kept) s.command.kind = CMD_NONE;
}

}  // namespace

// --- Steps ------------------------------------------------------------------------------

int16_t exkernel_step() {
  State& s = st();
  exkernel_under_way = 1;
  if (extrig_has_pending()) extrig_process_pending();
  if (s.command.kind) {
    run_posted();
    return 0;
  }
  const NodeId n = s.node;
  const int16_t t = s.type;
  switch (s.state) {
    case STEP_ENTER:
      step_enter(n, t);
      break;
    case STEP_EXECUTE:
      step_execute(n, t);
      break;
    case STEP_ADVANCE: {
      exdata_set_field(n, EXDATA_FIELD_EXECUTED, 1);
      extrig_signal_value(kTrigExecuted, static_cast<int32_t>(n));
      if (attr(n, ND_FIELD_COMPUTED, kComputedPauseAfter) && exkernel_can_continue_wait(n)) {
        exkernel_begin_continue_wait(n);
        return 1;
      }
      const int16_t r = step_finish(n, t);
      if (r != kEndStep) return r;
      break;
    }
    case STEP_RETURN: {
      const int16_t r = step_finish(n, t);
      if (r != kEndStep) return r;
      break;
    }
    case STEP_WAITING:
      if (t != ND_DECISION) return step_idle();
      send(NODE_WAIT_STEP, n);
      break;
    case STEP_HELD:
      return 1;
    default:
      return step_idle();
  }
  run_posted();
  return 0;
}

void exkernel_reset() {
  State& s = st();
  const int16_t world = piece_world();
  move_to(world ? nd_make_id(world, 1) : 0, STEP_ENTER);
  exkernel_paused = 0;
  ex_input_state.paused = 0;
  exkernel_under_way = 0;
  s.command = EngineCommand{};
  s.call_depth = 0;
  s.frames.clear();
  s.click_armed = s.click_fired = 0;
  s.nav_from = s.nav_to = 0;
  s.navigating = 0;
  s.decision = s.interaction = s.framework = 0;
  exerase_clear_pending();
  s.resume_flag = root_resumes();
  exkey_flush();
}

StepperState exkernel_state() { return st().state; }
NodeId exkernel_current_node() { return st().node; }

int16_t exkernel_is_busy() {
  const State& s = st();
  if (exkernel_paused || !ex_input_state.pres_window) return 0;
  switch (s.state) {
    case STEP_ENTER:
    case STEP_ADVANCE:
    case STEP_EXECUTE:
    case STEP_RETURN:
      return 1;
    default:
      return s.command.kind ? 1 : 0;
  }
}

int16_t exkernel_can_deliver() {
  const StepperState state = st().state;
  return state != STEP_HELD && state != STEP_EXECUTE ? 1 : 0;
}

int16_t exkernel_is_at_end() { return st().state == STEP_END ? 1 : 0; }

// --- Messages to icons ------------------------------------------------------------------

IconHandler exkernel_set_icon_handler(int16_t type, IconHandler handler) {
  if (type < 1 || type > ND_SPRITE) return nullptr;
  IconHandler& slot = st().handlers[static_cast<size_t>(type)];
  const IconHandler old = slot;
  slot = handler ? handler : default_handler(type);
  return old;
}

int16_t exkernel_send_to_node(NodeMessage* message) {
  const int16_t type = nd_type(message->node);
  if (type < 1 || type > ND_SPRITE || type == ND_CALC) return 0;
  const IconHandler handler = st().handlers[static_cast<size_t>(type)];
  return handler ? handler(message) : 0;
}

void exkernel_send_child_done(NodeId container, int16_t) {
  State& s = st();
  s.state = STEP_EXECUTE;
  send(NODE_CHILD_DONE, container);
  if (s.state == STEP_HELD) s.state = STEP_ADVANCE;
}

int16_t exkernel_ask_may_leave(NodeId container, int16_t type, NodeId child) {
  if (type == ND_CALC) return 0;
  return send(NODE_MAY_LEAVE, container, static_cast<int32_t>(child));
}

int16_t exkernel_framework_query(NodeId framework, NodeId node) {
  return send(NODE_FRAMEWORK_QUERY, framework, static_cast<int32_t>(node));
}

void exkernel_set_current_container(NodeId node, int16_t type) {
  State& s = st();
  NodeId* slot = nullptr;
  int16_t trigger = 0;
  switch (type) {
    case ND_FRAMEWORK:
      slot = &s.framework, trigger = kTrigFramework;
      break;
    case ND_INTERACTION:
      slot = &s.interaction, trigger = EXTRIG_INTERACTION;
      break;
    case ND_DECISION:
      slot = &s.decision, trigger = kTrigDecision;
      break;
    default:
      return;
  }
  if (*slot == node) return;
  *slot = node;
  extrig_signal_value(trigger, 0);
}

namespace {

// Sends a container its NODE_JUMP; until it answers, no other move starts.
void send_move(NodeMessage* m) {
  State& s = st();
  const int16_t outer = s.moves_under_way;
  s.moves_under_way = static_cast<int16_t>(outer + 1);
  exkernel_send_to_node(m);
  st().moves_under_way = outer;
}

}  // namespace

void exkernel_goto_node(NodeId container, NodeId target, int16_t flags) {
  if (flags & EXKERNEL_GOTO_ERASE) exerase_container(container, EXERASE_CONTAINER_FIRST);
  NodeMessage m = {};
  m.code = NODE_JUMP;
  m.node = container;
  m.argument = static_cast<int32_t>(target);
  // The message's flags are the caller's in reverse bit order.
  m.jump_flags = static_cast<int16_t>((flags & 4) >> 2 | (flags & 2) | (flags & 1) << 2);
  send_move(&m);
  const NodeId old = exkernel_current_icon;
  move_to(target, STEP_ENTER);
  if (old && !nd_is_inside(nd_id_world(target), nd_id_node(target), old) && watched(old))
    extrig_signal_value(kTrigWatched, static_cast<int32_t>(old));
}

void exkernel_stop() { st().state = STEP_STOPPED; }

// --- Jumps and perpetual calls ----------------------------------------------------------

namespace {

constexpr int16_t kJumpPassedOn = 6;  // the bits a container's NODE_JUMP gets

void trace_move(const char* what, NodeId node, const char* tail = "") {
  if (win::trace_on("engine"))
    win::trace("engine", std::string(what) + " " + exobj_node_text(node) + tail);
}

bool waits(StepperState state) { return state == STEP_WAITING || state == STEP_CONTINUE_WAIT; }

NodeId parent_of(NodeId node) { return nd_parent(nd_id_world(node), nd_id_node(node)); }

bool on_call_stack(NodeId node) {
  for (const CallFrame& f : st().frames)
    if (f.called == node) return true;
  return false;
}

// The node is the other or one of its ancestors.
bool holds(NodeId node, NodeId other) {
  return node == other || nd_is_inside(nd_id_world(other), nd_id_node(other), node);
}

// The nodes a jump to the target leaves, innermost first, when it is a jump
// carried out so far: the target is a response of the interaction that is
// the position or holds it, with no other container and no called node
// between them.
bool plan_jump(NodeId target, std::vector<NodeId>* left) {
  const NodeId interaction = parent_of(target);
  if (!interaction || nd_type(interaction) != ND_INTERACTION) return false;
  // A damaged parent link that loops ends the walk: no jump.
  int32_t budget = exobj_walk_budget(target);
  for (NodeId r = st().node; r && budget-- > 0; r = parent_of(r)) {
    if (r == interaction) return true;
    if (is_container(nd_type(r)) || on_call_stack(r)) return false;
    left->push_back(r);
  }
  return false;
}

// Leaves a node inside the interaction on the way to one of its responses.
void leave_on_jump(NodeId a) {
  send(NODE_JUMP_EXIT, a);
  exobj_erase(a, EXOBJ_CONTINUE_BUTTON);
  const NodeId p = parent_of(a);
  if (p && child_of_container(a, p, nd_type(p))) {
    // Its last display keeps its number apart from what comes next.
    if (exseq_get_node_seq(a) == exseq_counter()) exseq_next();
    // The target's enclosing container is this one: the branch left it.
    exerase_branch_left(p, a);
  }
  if (watched(a)) extrig_signal_value(kTrigWatched, static_cast<int32_t>(a));
}

// Enters the interaction from inside towards its child.
void enter_from_inside(NodeId container, NodeId child, int16_t flags) {
  exkernel_set_current_container(container, nd_type(container));
  if ((flags & EXKERNEL_JUMP_ERASE) &&
      (exerase_has_live_display(container) || exbrdata_is_called(container)))
    exerase_container(container, EXERASE_CONTAINER_FIRST);
  if (!exseq_get_node_seq(container))
    exdata_set_field(container, EXDATA_FIELD_SEQUENCE, exseq_next());
  mark_sequence(child);
  exjudge_store_input(container, nullptr);
  NodeMessage m = {};
  m.code = NODE_JUMP;
  m.node = container;
  m.argument = static_cast<int32_t>(child);
  m.jump_flags = static_cast<int16_t>(flags & kJumpPassedOn);
  send_move(&m);
  if (watched(container)) extrig_signal_value(kTrigWatched, static_cast<int32_t>(container));
}

// The context messages of a perpetual call or return: the nodes left get
// NODE_CONTEXT_EXIT, innermost first, then the nodes entered
// NODE_CONTEXT_ENTER, innermost first.
void context_switch(NodeId from, NodeId to) {
  extrig_signal_value(kTrigCallStack, 0);
  exkernel_current_icon = to;
  // Each walk ends should a damaged parent link loop.
  int32_t budget = exobj_walk_budget(from);
  for (NodeId n = from; n && budget-- > 0 && !holds(n, to); n = parent_of(n)) {
    if (watched(n)) extrig_signal_value(kTrigWatched, static_cast<int32_t>(n));
    send(NODE_CONTEXT_EXIT, n);
  }
  budget = exobj_walk_budget(to);
  for (NodeId n = to; n && budget-- > 0 && !holds(n, from); n = parent_of(n)) {
    if (watched(n)) extrig_signal_value(kTrigWatched, static_cast<int32_t>(n));
    send(NODE_CONTEXT_ENTER, n);
  }
  if (extrig_has_pending()) extrig_process_pending();
}

// Whether a frame still calls a child of the interaction.
bool calls_child_of(NodeId interaction) {
  for (const CallFrame& f : st().frames)
    if (f.parent_interaction == interaction) return true;
  return false;
}

}  // namespace

void exkernel_jump(NodeId target, int16_t flags) {
  std::vector<NodeId> left;
  if (!target || !nd_is_valid(target) || !plan_jump(target, &left)) {
    trace_move("jump", target, " ignored");
    return;
  }
  trace_move("jump", target);
  State& s = st();
  exkernel_end_continue_wait(1);
  s.nav_from = s.nav_to = 0;
  s.navigating = 0;
  for (const NodeId a : left) leave_on_jump(a);
  enter_from_inside(parent_of(target), target, flags);
  move_to(target, STEP_ENTER);
  // The triggers see the flow at its new place before any handler runs.
  if (extrig_has_pending()) extrig_process_pending();
}

int16_t exkernel_jump_waits(NodeId target) {
  if (!target || !nd_is_valid(target)) return 0;
  if (st().moves_under_way) return 1;
  std::vector<NodeId> left;
  return !st().frames.empty() && !plan_jump(target, &left) ? 1 : 0;
}

int16_t exkernel_call_waits(NodeId node) {
  return node && nd_is_valid(node) && st().moves_under_way ? 1 : 0;
}

void exkernel_call(NodeId node, int16_t flag) {
  const NodeId parent = node && nd_is_valid(node) ? parent_of(node) : 0;
  if (!parent || nd_type(parent) != ND_INTERACTION) {
    trace_move("call", node, " ignored");
    return;
  }
  trace_move("call", node);
  State& s = st();
  s.frames.push_back(CallFrame{.node = s.node,
                               .type = s.type,
                               .state = s.state,
                               .depth = s.call_depth,
                               .decision = s.decision,
                               .interaction = s.interaction,
                               .framework = s.framework,
                               .parent_interaction = parent,
                               .selected = exbrdata_get_selected(parent),
                               .called = node});
  ++s.call_depth;
  const NodeId from = s.node;
  const bool waited = waits(s.state);
  context_switch(from, node);
  exbrdata_set_called(parent, 1);
  if (waited) send(NODE_PERPETUAL_CALL, from);
  exseq_next();
  exkernel_goto_node(parent, node, flag ? 2 : 0);
}

int16_t exkernel_return(NodeId node) {
  State& s = st();
  if (s.frames.empty() || s.frames.back().called != node || !nd_is_valid(s.frames.back().node))
    return 0;
  const CallFrame f = s.frames.back();
  s.frames.pop_back();
  trace_move("return", node);
  s.node = f.node;
  s.type = nd_type(f.node);
  s.state = f.state == STEP_HELD ? STEP_EXECUTE : f.state;
  s.call_depth = f.depth;
  s.decision = f.decision;
  s.interaction = f.interaction;
  s.framework = f.framework;
  exkernel_current_icon = f.node;
  if (f.parent_interaction) {
    exbrdata_set_selected(f.parent_interaction, f.selected);
    // Keyed by the interaction, as its own changes of response state are.
    extrig_signal_value(EXTRIG_INTERACTION, static_cast<int32_t>(f.parent_interaction));
    if (!calls_child_of(f.parent_interaction)) exbrdata_set_called(f.parent_interaction, 0);
  }
  context_switch(node, f.node);
  exerase_after_perpetual_return(node);
  if (s.type == ND_INTERACTION) exkernel_set_current_container(f.node, ND_INTERACTION);
  if (waits(s.state)) send(NODE_PERPETUAL_RETURN, f.node);
  return 1;
}

void exkernel_return_and_reenter(NodeId node) {
  if (!exkernel_return(node)) return;
  // Re-entering the interaction is a stand-in until the jumps to any node
  // are built: the return is carried out and the flow goes on where the
  // call came from, the jump traced as ignored. Only an interaction that is
  // itself a response of the interaction at the position is a jump built
  // so far, and that one is carried out.
  const NodeId interaction = parent_of(node);
  std::vector<NodeId> left;
  if (!plan_jump(interaction, &left)) {
    stub_note("exkernel_reenter");
    exkernel_jump(interaction, 0);  // traced as ignored
    return;
  }
  exkernel_jump(interaction, 0);
  // Its displays from now on are numbered apart from the earlier ones.
  exdata_set_field(interaction, EXDATA_FIELD_SEQUENCE, exseq_next());
}

NodeId exkernel_called_node(int16_t k) {
  const State& s = st();
  if (k < 0 || static_cast<size_t>(k) >= s.frames.size()) return 0;
  return s.frames[s.frames.size() - 1 - static_cast<size_t>(k)].called;
}

int16_t exkernel_is_called(NodeId node) { return node && on_call_stack(node) ? 1 : 0; }

void exkernel_set_waiting() { st().state = STEP_WAITING; }

int16_t exkernel_release_wait(NodeId node) {
  State& s = st();
  if (node == s.node && s.state == STEP_WAITING) {
    s.state = STEP_ADVANCE;
    return 1;
  }
  // A node that waited when a perpetual call left it finishes on the return.
  for (auto f = s.frames.rbegin(); f != s.frames.rend(); ++f) {
    if (f->node == node && f->state == STEP_WAITING) {
      f->state = STEP_ADVANCE;
      return 1;
    }
  }
  return 0;
}

int16_t exkernel_send_input(const win::RECT* rect, KeyCode key) {
  State& s = st();
  if (s.state != STEP_WAITING) return 0;
  NodeMessage m = {};
  m.node = s.node;
  if (rect) {
    m.code = NODE_CLICK;
    le16_put(m.area + 0, static_cast<uint16_t>(rect->left));
    le16_put(m.area + 2, static_cast<uint16_t>(rect->top));
    le16_put(m.area + 4, static_cast<uint16_t>(rect->right));
    le16_put(m.area + 6, static_cast<uint16_t>(rect->bottom));
  } else {
    m.code = NODE_KEY;
    m.argument = static_cast<int32_t>(key);
  }
  return exkernel_send_to_node(&m);
}

int16_t exkernel_key_when_stopped(KeyCode key) {
  State& s = st();
  if (s.state != STEP_STOPPED) return 0;
  send(NODE_KEY, s.node, static_cast<int32_t>(key));
  return 1;
}

int16_t exkernel_can_continue_wait(NodeId node) {
  if (nd_id_node(node) == 1) return 0;
  const int16_t world = nd_id_world(node);
  if (nd_type(node) == ND_INTERACTION)
    return !nd_first_child(node) || !exques_all_perpetual(node) ? 1 : 0;
  return nd_parent_is_decision(world, nd_id_node(node)) ? 1 : 0;
}

void exkernel_begin_continue_wait(NodeId node) {
  State& s = st();
  const NodeId previous = exkernel_current_icon;
  s.state = STEP_CONTINUE_WAIT;
  s.node = node;
  s.type = nd_type(node);
  exkernel_current_icon = node;
  if (previous && !nd_is_inside(nd_id_world(node), nd_id_node(node), previous)) {
    if (watched(previous)) extrig_signal_value(kTrigWatched, static_cast<int32_t>(previous));
    if (watched(node)) extrig_signal_value(kTrigWatched, static_cast<int32_t>(node));
  }
  if (s.type != ND_INTERACTION ||
      attr(node, ND_FIELD_COMMON_BITS + 8, kInteractionContinueButton) != 0)
    exbutton_create(EXOBJ_CONTINUE_BUTTON, node, 1);
  trace_icon("wait", node);
}

int16_t exkernel_end_continue_wait(int16_t force) {
  State& s = st();
  if (s.state != STEP_CONTINUE_WAIT) return 0;
  if (!force && exobj_exists(EXOBJ_CONTINUE_BUTTON, s.node)) return 0;
  exobj_erase(s.node, EXOBJ_CONTINUE_BUTTON);
  s.state = STEP_RETURN;
  return 1;
}

// --- Commands ---------------------------------------------------------------------------

int16_t exkernel_post_command(const EngineCommand* command) {
  State& s = st();
  if (!command || !command->kind) return 0;
  if (s.command.kind) {
    trace_command("drop", *command);
    return 0;
  }
  s.command = *command;
  ++s.commands_kept;
  trace_command("post", *command);
  return 1;
}

void exkernel_run_command(EngineCommand* command) {
  trace_command("run", *command);
  switch (command->kind) {
    case CMD_GOTO:
      // Until the jumps land, a jump ends what waits at the current icon
      // and moves the stepper to enter the target.
      stub_note("exkernel_jump_to");
      if (!nd_is_valid(command->node)) break;
      if (st().state == STEP_WAITING && st().type == ND_WAIT) send(NODE_JUMP_EXIT, st().node);
      exkernel_end_continue_wait(1);
      move_to(command->node, STEP_ENTER);
      break;
    case CMD_QUIT:
      ex_quit(EX_QUIT_RETURN, 0);
      break;
    case CMD_RESTART:
      ex_restart(0, 0);
      break;
    case CMD_CALL:
      if (command->function) {
        const EngineCommandFunction function = command->function;
        command->function = nullptr;
        function(static_cast<int32_t>(command->argument));
      }
      break;
    default:
      break;
  }
}

const EngineCommand* exkernel_pending() { return &st().command; }

// --- Readers of the record --------------------------------------------------------------

NodeId exkernel_current_interaction() { return st().interaction; }
NodeId exkernel_current_decision() { return st().decision; }
NodeId exkernel_current_framework() { return st().framework; }
int16_t exkernel_is_navigating() { return st().navigating; }
NodeId exkernel_nav_to() { return st().nav_to; }
NodeId exkernel_nav_from() { return st().nav_from; }

NodeId exkernel_called_from(NodeId icon) {
  const State& s = st();
  return !s.frames.empty() && s.frames.back().called == icon ? s.frames.back().node : 0;
}

namespace {
// An icon as the call-stack text names it: its type's name and its title.
std::string frame_icon_text(NodeId node) {
  char name[32] = {};
  const int16_t type = nd_type(node);
  if (type >= 1 && type <= ND_SPRITE)
    strl_load_string(name, sizeof name, 0, kStringTypeNames + type - 1);
  char title[410] = {};
  title_get(node, title, sizeof title);
  return std::string(name) + " \"" + title + "\"";
}
}  // namespace

void exkernel_call_stack_text(Value* out) {
  std::string text;
  const std::vector<CallFrame>& frames = st().frames;
  for (auto f = frames.rbegin(); f != frames.rend(); ++f)
    text += frame_icon_text(f->called) + " called from " + frame_icon_text(f->node) + "\r";
  ev_set_string(out, text.c_str());
}

int16_t exkernel_hold() {
  State& s = st();
  if (s.state == STEP_HELD) return 0;
  s.state = STEP_HELD;
  return 1;
}

int16_t exkernel_release_hold() {
  State& s = st();
  if (s.state != STEP_HELD) return 0;
  s.state = STEP_EXECUTE;
  return 1;
}

// --- Icon log ---------------------------------------------------------------------------

namespace {

std::array<uint8_t, kIconLogBytes> log_bytes() {
  std::array<uint8_t, kIconLogBytes> bytes = {};
  for (size_t i = 0; i < st().log.size(); ++i) le32_put(bytes.data() + 4 * i, st().log[i]);
  return bytes;
}

int16_t write_log() {
  const std::array<uint8_t, kIconLogBytes> bytes = log_bytes();
  return record_write(st().log_record, bytes.data(), kIconLogBytes);
}

}  // namespace

int16_t exkernel_get_icon_log_size() { return st().log_size; }

void exkernel_set_icon_log_size(int16_t n) {
  State& s = st();
  if (n < 0) n = 0;
  if (n > EXKERNEL_ICON_LOG_MAX) n = EXKERNEL_ICON_LOG_MAX;
  if (n == s.log_size) return;
  if (n == 0) {
    log_record_delete(s.log_record);
    s.log_record = 0;
    s.log_present = false;
  } else if (!s.log_present) {
    // The ring starts zero-filled, so slots never written read as no icon.
    s.log.fill(0);
    s.log_index = 0;
    s.log_wrapped = 0;
    s.log[0] = exkernel_current_icon;
    s.log_record = log_record_new();
    // A log without its record could not be saved: it stays off.
    if (!s.log_record || write_log() != 0) {
      log_record_delete(s.log_record);
      s.log_record = 0;
      return;
    }
    s.log_present = true;
  }
  s.log_size = n;
  extrig_signal_value(kTrigSystemFunction, kIconLogTitleId);
  extrig_signal_value(kTrigSystemFunction, kIconLogIdId);
}

NodeId exkernel_icon_log_get(int16_t k) {
  const State& s = st();
  if (!s.log_present || k < 0 || k > s.log_size) return 0;
  int16_t i = static_cast<int16_t>(s.log_index - k);
  if (i < 0) i = s.log_wrapped ? static_cast<int16_t>(i + EXKERNEL_ICON_LOG_SLOTS) : 0;
  return s.log[static_cast<size_t>(i)];
}

// --- Resume -----------------------------------------------------------------------------

int16_t exkernel_resume_enabled() { return st().resume_flag && root_resumes() ? 1 : 0; }

namespace {
void save_forced(int32_t) { (void)ex_save_all(1); }  // a failure is logged by the save
}  // namespace

void exkernel_set_resume(int16_t on) {
  State& s = st();
  const int16_t value = on ? 1 : 0;
  if (!root_resumes() || value == s.resume_flag) return;
  s.resume_flag = value;
  if (value) return;
  // Turning resuming off still saves once, so the records hold where the
  // learner is; nothing stored is discarded.
  EngineCommand command = {};
  command.kind = CMD_CALL;
  command.function = save_forced;
  exkernel_post_command(&command);
}

uint16_t exkernel_get_resume_icon() { return st().resume_icon; }

namespace {
bool resume_icon_fits(NodeId node) {
  const int16_t world = nd_id_world(node);
  return nd_is_valid(node) && world == piece_world() && nd_type(node) == ND_CALC &&
         !nd_is_inside(world, nd_id_node(node), nd_make_id(world, 2));
}
}  // namespace

int16_t exkernel_set_resume_icon(uint16_t id) {
  const int16_t world = piece_world();
  if (id && (!world || !resume_icon_fits(nd_make_id(world, static_cast<int16_t>(id))))) return 1;
  st().resume_icon = id;
  return 0;
}

void exkernel_run_resume_icon() {
  const uint16_t id = st().resume_icon;
  const int16_t world = piece_world();
  if (!id || !world) return;
  const NodeId node = nd_make_id(world, static_cast<int16_t>(id));
  if (!resume_icon_fits(node)) return;
  exeval_run_attached_calc(node);
}

// --- Icons of this module ---------------------------------------------------------------

int16_t exkernel_map_icon(NodeMessage* message) {
  if (message->code != NODE_EXECUTE) return 0;
  if (const NodeId child = nd_first_child(message->node)) move_to(child, STEP_ENTER);
  return 0;
}

namespace {
int32_t wait_options(NodeId node) { return attr(node, ND_FIELD_COMMON_BITS + 0, nd_bits(0xF0, 0)); }
// The clock and its task go whether or not the wait was released, so no
// stale task outlives the Wait.
void release_wait(NodeId node) {
  if (exkernel_release_wait(node)) exobj_erase(node, EXOBJ_CONTINUE_BUTTON);
  exclock_erase(node);
}
}  // namespace

int16_t exnodes_wait_icon(NodeMessage* message) {
  const NodeId node = message->node;
  const int32_t options = wait_options(node);
  switch (message->code) {
    case NODE_EXECUTE: {
      exwind_update_screen();
      if (options & kWaitContinueButton) exbutton_create(EXOBJ_CONTINUE_BUTTON, node, 1);
      const bool timed = exeval_has_attr(node, EXEVAL_ATTR_WAIT_DURATION);
      if (timed) exclock_start_wait(node);
      st().state = STEP_WAITING;
      exwind_update_screen();
      if (!timed && !(options & (kWaitContinueButton | kWaitKey | kWaitClick))) release_wait(node);
      return 0;
    }
    case NODE_CLICK:
      if (!(options & kWaitClick)) return 0;
      release_wait(node);
      return 1;
    case NODE_KEY:
      if (options & kWaitKey) release_wait(node);
      return 1;
    case NODE_JUMP_EXIT:
      exobj_erase(node, EXOBJ_CONTINUE_BUTTON);
      exclock_erase(node);
      experm_sync_event(kSyncFinish, ND_WAIT, node);
      return 0;
    default:
      return 0;
  }
}

int16_t exnodes_motion_icon(NodeMessage* message) {
  if (message->code == NODE_EXECUTE) {
    exwind_update_screen();
    stub_note("exmotion_start");  // nothing moves, so nothing is waited for
  }
  return 0;
}

int16_t exnodes_movie_icon(NodeMessage* message) {
  if (message->code == NODE_EXECUTE) stub_note("exmovie_run_icon");
  return 0;
}

int16_t exnodes_sound_icon(NodeMessage* message) {
  if (message->code == NODE_EXECUTE) stub_note("exsound_play_icon");
  return 0;
}

int16_t exnodes_video_icon(NodeMessage* message) {
  // The video devices never open before the video-driver host.
  if (message->code == NODE_EXECUTE) experm_sync_event(1, ND_VIDEO, message->node);
  return 0;
}

// --- Module 1 ---------------------------------------------------------------------------

namespace {

// Offsets in the 72-byte state block.
constexpr int kOffCommand = 4;
constexpr int kOffLogSize = 18;
constexpr int kOffLogIndex = 20;
constexpr int kOffLogWrapped = 22;
constexpr int kOffLogRecord = 24;
constexpr int kOffCallGroup = 26;
constexpr int kOffCallRecord = 30;
constexpr int kOffResume = 32;
constexpr int kOffClickArmed = 34;
constexpr int kOffClickFired = 36;
constexpr int kOffResumeIcon = 38;
constexpr int kOffNavFrom = 40;
constexpr int kOffNavTo = 44;
constexpr int kOffNavigating = 48;
constexpr int kOffNode = 50;
constexpr int kOffType = 54;
constexpr int kOffState = 56;
constexpr int kOffCallDepth = 58;
constexpr int kOffDecision = 60;
constexpr int kOffInteraction = 64;
constexpr int kOffFramework = 68;
static_assert(kOffFramework + 4 == EXKERNEL_STATE_SIZE);

void put16(uint8_t* b, int off, int32_t v) { le16s_put(b + off, static_cast<int16_t>(v)); }
void put32(uint8_t* b, int off, uint32_t v) { le32_put(b + off, v); }
int16_t get16(const uint8_t* b, int off) { return le16s_get(b + off); }
uint32_t get32(const uint8_t* b, int off) { return le32_get(b + off); }

// A hold belongs to the code that holds (a Sound icon, SyncWait in a
// calculation): after a resume nothing is left to release it, so it is
// stored, and read back, as its release would leave it.
StepperState stored_state(int32_t state) {
  return state == STEP_HELD ? STEP_EXECUTE : static_cast<StepperState>(state);
}

void pack(uint8_t* b) {
  const State& s = st();
  std::memset(b, 0, EXKERNEL_STATE_SIZE);
  // The function of a command is not stored: a pending command is never
  // restored.
  put16(b, kOffCommand, s.command.kind);
  put32(b, kOffCommand + 2, s.command.node);
  put32(b, kOffCommand + 10, s.command.argument);
  put16(b, kOffLogSize, s.log_size);
  put16(b, kOffLogIndex, s.log_index);
  put16(b, kOffLogWrapped, s.log_wrapped);
  put16(b, kOffLogRecord, s.log_record);
  put32(b, kOffCallGroup, 0);
  put16(b, kOffCallRecord, s.call_record);
  put16(b, kOffResume, s.resume_flag);
  put16(b, kOffClickArmed, s.click_armed);
  put16(b, kOffClickFired, s.click_fired);
  put16(b, kOffResumeIcon, s.resume_icon);
  put32(b, kOffNavFrom, s.nav_from);
  put32(b, kOffNavTo, s.nav_to);
  put16(b, kOffNavigating, s.navigating);
  put32(b, kOffNode, s.node);
  put16(b, kOffType, s.type);
  put16(b, kOffState, stored_state(s.state));
  put16(b, kOffCallDepth, s.call_depth);
  put32(b, kOffDecision, s.decision);
  put32(b, kOffInteraction, s.interaction);
  put32(b, kOffFramework, s.framework);
}

bool valid_or_none(NodeId node) { return !node || nd_is_valid(node); }

// A stored block that fits: sizes in range, nodes of the piece, a state
// the stepper knows.
bool block_fits(const uint8_t* b) {
  const int16_t log_size = get16(b, kOffLogSize), log_index = get16(b, kOffLogIndex);
  const int16_t state = get16(b, kOffState);
  if (log_size < 0 || log_size > EXKERNEL_ICON_LOG_MAX) return false;
  if (log_index < 0 || log_index > EXKERNEL_ICON_LOG_MAX) return false;
  if (state < STEP_ENTER || state > STEP_STOPPED) return false;
  if (!nd_is_valid(get32(b, kOffNode))) return false;
  for (int off : {kOffNavFrom, kOffNavTo, kOffDecision, kOffInteraction, kOffFramework})
    if (!valid_or_none(get32(b, off))) return false;
  return true;
}

void unpack(const uint8_t* b) {
  State& s = st();
  s.command = EngineCommand{};
  s.log_size = get16(b, kOffLogSize);
  s.log_index = get16(b, kOffLogIndex);
  s.log_wrapped = get16(b, kOffLogWrapped) ? 1 : 0;
  s.log_record = get16(b, kOffLogRecord);
  s.call_record = get16(b, kOffCallRecord);
  s.resume_flag = get16(b, kOffResume) ? 1 : 0;
  s.click_armed = get16(b, kOffClickArmed);
  s.click_fired = get16(b, kOffClickFired);
  s.resume_icon = static_cast<uint16_t>(get16(b, kOffResumeIcon));
  s.nav_from = get32(b, kOffNavFrom);
  s.nav_to = get32(b, kOffNavTo);
  s.navigating = get16(b, kOffNavigating);
  s.node = get32(b, kOffNode);
  s.type = nd_type(s.node);  // the node's own type, whatever was stored
  s.state = stored_state(get16(b, kOffState));
  s.call_depth = get16(b, kOffCallDepth);
  s.decision = get32(b, kOffDecision);
  s.interaction = get32(b, kOffInteraction);
  s.framework = get32(b, kOffFramework);
}

// A call frame's stored form: the position block (node, type, state,
// depth, decision, interaction, framework), the called node's
// interaction and its selected response then, the called node.
constexpr int kFrameSize = 34;

void put_frame(const CallFrame& f, uint8_t* b) {
  put32(b, 0, f.node);
  put16(b, 4, f.type);
  put16(b, 6, stored_state(f.state));
  put16(b, 8, f.depth);
  put32(b, 10, f.decision);
  put32(b, 14, f.interaction);
  put32(b, 18, f.framework);
  put32(b, 22, f.parent_interaction);
  put32(b, 26, f.selected);
  put32(b, 30, f.called);
}

// The frame, or false when it names nodes that are not the piece's or a
// state the stepper does not know.
bool get_frame(const uint8_t* b, CallFrame* f) {
  const int16_t state = get16(b, 6);
  if (state < STEP_ENTER || state > STEP_STOPPED) return false;
  *f = CallFrame{.node = get32(b, 0),
                 .type = 0,
                 .state = stored_state(state),
                 .depth = get16(b, 8),
                 .decision = get32(b, 10),
                 .interaction = get32(b, 14),
                 .framework = get32(b, 18),
                 .parent_interaction = get32(b, 22),
                 .selected = get32(b, 26),
                 .called = get32(b, 30)};
  f->type = nd_type(f->node);
  for (NodeId n : {f->decision, f->interaction, f->framework, f->parent_interaction, f->selected})
    if (!valid_or_none(n)) return false;
  return nd_is_valid(f->node) && nd_is_valid(f->called);
}

// The frames of a stored call stack (a group that passed mg_validate):
// items tagged 1, 2, ... in order, each one frame. False when one does not
// fit.
bool read_frames(const std::vector<uint8_t>& bytes, std::vector<CallFrame>* out) {
  out->clear();
  for (size_t at = 0; at + 2 <= bytes.size();) {
    const uint16_t tag = le16_get(&bytes[at]);
    if (!tag) return true;
    const uint16_t length = le16_get(&bytes[at + 2]);
    if (tag != out->size() + 1 || length != kFrameSize || at + 4 + length > bytes.size())
      return false;
    CallFrame f;
    if (!get_frame(&bytes[at + 4], &f)) return false;
    out->push_back(f);
    at += 4 + length;
  }
  return false;
}

int16_t write_call_stack() {
  MemBlockRef group = mg_create();
  if (!group) return ERR_NO_MEMORY;
  const std::vector<CallFrame>& frames = st().frames;
  for (size_t i = 0; i < frames.size(); ++i) {
    uint8_t b[kFrameSize];
    put_frame(frames[i], b);
    if (!mg_set_var(&group, static_cast<uint16_t>(i + 1), b, kFrameSize)) {
      mg_free(group);
      return ERR_NO_MEMORY;
    }
  }
  const int16_t rc = record_write(st().call_record, group, mg_size(group));
  mg_free(group);
  return rc;
}

int16_t module_init(ModuleMessage* m) {
  State& s = st();
  exkernel_reset();
  s.resume_icon = 0;
  s.log_size = 0;
  s.log_index = s.log_wrapped = 0;
  s.log_record = 0;
  s.log_present = false;
  s.call_record = record_new();
  m->state_size = EXKERNEL_STATE_SIZE;
  if (m->state) pack(m->state);
  if (!s.call_record) return rm_get_error() ? rm_get_error() : ERR_NO_MEMORY;
  return write_call_stack();
}

int16_t module_restore(ModuleMessage* m) {
  State& s = st();
  if (m->state_size != EXKERNEL_STATE_SIZE || !m->state || !block_fits(m->state))
    return EXM_ERR_MISFIT;
  // The call stack is read first: one that does not fit leaves the position
  // and the frames as they were.
  std::vector<uint8_t> bytes;
  int16_t rc = record_load(get16(m->state, kOffCallRecord), &bytes);
  if (!rc && mg_validate(bytes.data(), static_cast<int32_t>(bytes.size())) != 0)
    rc = EXM_ERR_MISFIT;
  std::vector<CallFrame> frames;
  if (!rc && !read_frames(bytes, &frames)) rc = EXM_ERR_MISFIT;
  // The depth counts the frames.
  if (!rc && get16(m->state, kOffCallDepth) != static_cast<int32_t>(frames.size()))
    rc = EXM_ERR_MISFIT;
  if (rc) return rc;
  unpack(m->state);
  s.frames = std::move(frames);
  exkernel_current_icon = s.node;
  exkernel_paused = 1;
  ex_input_state.paused = 1;
  exkernel_under_way = 1;
  s.log_present = false;
  s.log.fill(0);
  if (s.log_record || s.log_size) {
    rc = record_load(s.log_record, &bytes);
    if (!rc && bytes.size() != static_cast<size_t>(kIconLogBytes)) rc = EXM_ERR_MISFIT;
    if (rc) {
      s.log_size = 0;  // a log that cannot be read stays off
      return rc;
    }
    // An entry that names no icon of this piece reads as no icon.
    for (size_t i = 0; i < s.log.size(); ++i) {
      const NodeId node = le32_get(bytes.data() + 4 * i);
      s.log[i] = nd_is_valid(node) ? node : 0;
    }
    s.log_present = true;
  }
  return 0;
}

int16_t module_save(ModuleMessage* m) {
  const State& s = st();
  int16_t rc = write_call_stack();
  if (s.log_present) {
    const int16_t log_rc = write_log();
    if (!rc) rc = log_rc;
  }
  if (m->state && m->state_size >= EXKERNEL_STATE_SIZE) pack(m->state);
  return rc;
}

}  // namespace

int16_t exkernel_module(ModuleMessage* m) {
  State& s = st();
  switch (m->operation) {
    case EXM_INIT:
      return module_init(m);
    case EXM_RESTORE:
      return module_restore(m);
    case EXM_SAVE:
      return module_save(m);
    case EXM_RELEASE:
      record_release(s.call_record);
      record_release(s.log_record);
      s.log_present = false;
      s.type = 0;
      s.node = 0;
      exkernel_current_icon = 0;
      return 0;
    case EXM_DISCARD:
      record_delete(s.call_record);
      record_delete(s.log_record);
      s.call_record = 0;
      s.log_record = 0;
      s.log_present = false;
      return 0;
    case EXM_PAUSE:
      exkernel_paused = 1;
      ex_input_state.paused = 1;
      exclock_freeze_all(1);
      return 0;
    case EXM_RESUME:
      exkernel_paused = 0;
      ex_input_state.paused = 0;
      exclock_freeze_all(0);
      return 0;
    default:
      return 0;
  }
}

// --- Tests' hooks -----------------------------------------------------------------------

int16_t exkernel_thin_held() { return st().state == STEP_HELD ? 1 : 0; }

void ex_thin_set_current(NodeId interaction, NodeId decision, NodeId framework) {
  State& s = st();
  s.interaction = interaction;
  s.decision = decision;
  s.framework = framework;
}

void exkernel_thin_reset() {
  st() = make_state();
  exkernel_current_icon = 0;
  exkernel_paused = 0;
  exkernel_under_way = 0;
  exerase_clear_pending();
}
