// Time limits and the clock object (engine/exclock.h).
#include "engine/exclock.h"

#include <cmath>
#include <vector>

#include "core/frame/task.h"
#include "core/mem/bytes.h"
#include "core/mem/dml.h"
#include "core/mem/stub.h"
#include "core/text/utl.h"
#include "core/world/nd.h"
#include "display/rlist.h"
#include "display/sym.h"
#include "engine/exanswer.h"
#include "engine/exeval.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/extask.h"
#include "engine/extextq.h"
#include "win/gdi/gdi.h"

namespace {

constexpr int32_t kHeader = static_cast<int32_t>(sizeof(DisplayObject));
constexpr int32_t kRecordSize = kHeader + EXCLOCK_DATA_SIZE;
constexpr uint16_t kClockPositionItem = 7;
// 31/32 of a full turn in 16.16 fixed-point radians: the hand never closes
// the circle before the limit.
constexpr int64_t kHandTurn = 398908;
constexpr int32_t kOne = 0x10000;  // 1.0 in 16.16
// Common byte 0 of a Wait icon: the countdown is shown.
constexpr int32_t kWaitCountdown = 0x10;

// The time-out's own state beside the block in ex_input_state: not saved.
// No first-run flag: the task list runs a new task first after one period,
// never at once, so the elapsed test in timeout_task covers that run.
struct State {
  uint32_t start_ms = 0;
};

State& st() {
  static State state;
  return state;
}

DmList* presentation() { return dobj_presentation_list(); }

// The square of half size `half` around the point.
win::RECT around(int x, int y, int half) {
  return win::RECT{static_cast<int16_t>(x - half), static_cast<int16_t>(y - half),
                   static_cast<int16_t>(x + half), static_cast<int16_t>(y + half)};
}

bool holds_clock(const DisplayObject* object) {
  return object && exobj_is_engine(object) && exobj_kind(object) == EXOBJ_CLOCK &&
         exobj_real_proc(object) == exclock_object_proc &&
         object->length >= kRecordSize + EXOBJ_TRAILER_SIZE;
}

uint8_t* data_of(DisplayObject* object) { return reinterpret_cast<uint8_t*>(object) + kHeader; }

Stopwatch watch_of(DisplayObject* object) {
  const uint8_t* d = data_of(object) + EXCLOCK_DATA_WATCH;
  return Stopwatch{.value = le32_get(d), .hold = d[4], .pause = d[5]};
}
void put_watch(DisplayObject* object, const Stopwatch& watch) {
  uint8_t* d = data_of(object) + EXCLOCK_DATA_WATCH;
  le32_put(d, watch.value);
  d[4] = watch.hold;
  d[5] = watch.pause;
}
void control(DisplayObject* object, int16_t operation) {
  Stopwatch watch = watch_of(object);
  clk_control(&watch, operation);
  put_watch(object, watch);
}
int32_t limit_of(DisplayObject* object) {
  return static_cast<int32_t>(le32_get(data_of(object) + EXCLOCK_DATA_LIMIT));
}
uint8_t flags_of(DisplayObject* object) { return data_of(object)[EXCLOCK_DATA_FLAGS]; }
void put_flags(DisplayObject* object, uint8_t flags) {
  data_of(object)[EXCLOCK_DATA_FLAGS] = flags;
}
bool stopped(const Stopwatch& watch) { return watch.pause || watch.hold; }

// The owner's clock with the presentation list locked for as long as it is
// held; empty when the owner has none.
class OwnerClock : public ExobjLocked {
 public:
  explicit OwnerClock(NodeId owner) : ExobjLocked(EXOBJ_CLOCK, owner, holds_clock) {}
};

void invalidate(DisplayObject* object) { dobj_send(object, DOM_INVAL_DRAW, nullptr); }

// Item 7 of the owner: 16-bit x, then 16-bit y; (0, 0) without one.
win::POINT clock_position(NodeId owner) {
  win::POINT at{};
  uint16_t length = 0;
  const int16_t world = nd_id_world(owner), node = nd_id_node(owner);
  uint8_t* item = nd_group_lock_item(world, node, kClockPositionItem, &length);
  if (!item) return at;
  if (length >= 4) {
    at.x = static_cast<int16_t>(le16_get(item));
    at.y = static_cast<int16_t>(le16_get(item + 2));
  }
  nd_group_unlock_item(world, node, kClockPositionItem, 0, item);
  return at;
}

// The hand inside the 22-pixel square around the centre: the rest of the
// circle white up to the limit (the face shows in the elapsed sector);
// after it the whole circle white with a line to 12 o'clock.
void draw_hand(win::HDC dc, const win::RECT& bounds, int32_t fraction) {
  const int cx = (bounds.left + bounds.right) / 2;
  const int cy = (bounds.top + bounds.bottom) / 2;
  const int radius = EXCLOCK_PIE_SIZE / 2;
  const win::RECT square = around(cx, cy, radius);
  const win::HGDIOBJ old_pen = win::SelectObject(dc, win::GetStockObject(win::NULL_PEN));
  const win::HGDIOBJ old_brush = win::SelectObject(dc, win::GetStockObject(win::WHITE_BRUSH));
  if (fraction <= kOne) {
    const int64_t angle = (int64_t{fraction < 0 ? 0 : fraction} * kHandTurn) >> 16;
    const double radians = static_cast<double>(angle) / 65536.0;
    const int x2 = cx + static_cast<int>(std::lround(radius * std::sin(radians)));
    const int y2 = cy - static_cast<int>(std::lround(radius * std::cos(radians)));
    // The ends meet only at the start (the hand stops short of a full turn;
    // near half time they share x but not y): all the time is left, so the
    // whole circle is white, never the whole face as if it had run out.
    if (x2 == cx && y2 == square.top)
      win::Ellipse(dc, square.left, square.top, square.right, square.bottom);
    else
      win::Pie(dc, square.left, square.top, square.right, square.bottom, cx, square.top, x2, y2);
  } else {
    win::Ellipse(dc, square.left, square.top, square.right, square.bottom);
    win::SelectObject(dc, win::GetStockObject(win::BLACK_PEN));
    win::MoveToEx(dc, cx, cy, nullptr);
    win::LineTo(dc, cx, square.top);
  }
  win::SelectObject(dc, old_brush);
  win::SelectObject(dc, old_pen);
}

void draw(DisplayObject* object, win::HDC dc) {
  const win::RECT b = object->bounds;
  const int16_t cx = static_cast<int16_t>((b.left + b.right) / 2);
  const int16_t cy = static_cast<int16_t>((b.top + b.bottom) / 2);
  sym_draw_glyph_colored(dc, EXCLOCK_FACE_GLYPH, win::RGB(0, 0, 0), cx, cy);
  const Stopwatch watch = watch_of(object);
  draw_hand(dc, b, clk_fraction(&watch, limit_of(object)));
}

int32_t hit_test(DisplayObject* object, DomMessage* m) {
  if (!m || !(object->flags & DOBJ_VISIBLE)) return 0;
  const win::RECT b = object->bounds;
  const int64_t dx = m->point.x - (b.left + b.right) / 2;
  const int64_t dy = m->point.y - (b.top + b.bottom) / 2;
  if (dx * dx + dy * dy > int64_t{EXCLOCK_HIT_RADIUS} * EXCLOCK_HIT_RADIUS) return 0;
  m->context = object;
  return -1;
}

NodeId owner_of(DisplayObject* object) { return exobj_node(object); }

// A restored session's task whose clock did not come back with the display
// list: a Wait still waiting counts its whole duration again from now.
int16_t orphan_task(NodeId node) {
  if (nd_type(node) != ND_WAIT || exkernel_current_node() != node ||
      exkernel_state() != STEP_WAITING)
    return 0;
  exclock_start_wait(node);
  return 1;
}

// What the owner does when its clock runs out.
void fire(NodeId owner, bool response) {
  if (response) {
    const NodeId interaction = nd_parent(nd_id_world(owner), nd_id_node(owner));
    extextq_store_entry(interaction);
    exkernel_jump(owner, 0);  // the expired time is no try
    return;
  }
  switch (nd_type(owner)) {
    case ND_DECISION:
      stub_note("exdecis_time_limit_expired");  // the Decision icon's time-limit branch
      return;
    case ND_WAIT:
      if (exkernel_release_wait(owner)) exobj_erase(owner, EXOBJ_CONTINUE_BUTTON);
      exclock_erase(owner);
      return;
    default:
      return;
  }
}

int16_t clock_step(NodeId owner) {
  exwind_update_screen();
  Stopwatch watch{};
  int32_t limit = 0;
  uint8_t flags = 0;
  bool visible = false;
  {
    OwnerClock clock(owner);
    if (!clock) return orphan_task(owner);
    DisplayObject* object = clock.get();
    watch = watch_of(object);
    limit = limit_of(object);
    flags = flags_of(object);
    visible = (object->flags & DOBJ_VISIBLE) != 0;
    // The hand is redrawn through the update pass, so that what lies
    // under the clock shows again where the white part shrank.
    if (visible && !stopped(watch)) invalidate(object);
  }
  if (visible && !stopped(watch)) exwind_update_screen();
  if (watch.pause) return 0;  // a held stopwatch only freezes the fraction
  if ((clk_fraction(&watch, limit) >> 16) == 0) return 1;
  const bool response = (flags & EXCLOCK_FLAG_RESPONSE) != 0;
  // A jump that cannot be carried out yet (the flow is in a perpetual call,
  // or a move is under way) waits for the next run, the clock still counting:
  // marked run out, the limit would never fire.
  if (response && exkernel_jump_waits(owner)) return 1;
  {
    OwnerClock clock(owner);
    if (!clock) return 0;
    control(clock.get(), CLK_PAUSE);
  }
  if (response) {
    ResponseMessage m{};
    m.code = RMSG_MATCHED;
    m.node = nd_parent(nd_id_world(owner), nd_id_node(owner));
    // An inactive response lets its clock run out without firing.
    if (!exanswer_send(owner, &m) || !m.result) return 0;
  }
  if (visible) utl_beep_default();
  {
    OwnerClock clock(owner);
    if (clock)
      put_flags(clock.get(), static_cast<uint8_t>(flags_of(clock.get()) | EXCLOCK_FLAG_RUN_OUT));
  }
  fire(owner, response);
  return 0;
}

// --- The time-out -----------------------------------------------------------------------

bool timeout_set() {
  const EngineInputState& in = ex_input_state;
  return in.timeout_length > 0 && in.timeout_target != 0;
}

bool engine_runs() { return !exkernel_paused && ex_input_state.pres_window; }

uint32_t timeout_elapsed() { return clk_now_ms() - st().start_ms; }

int16_t timeout_task() {
  EngineInputState& in = ex_input_state;
  // A task left behind by a stopped timer.
  if (!in.timeout_running) return 0;
  // The task list runs a task up to its lead early: a run that falls due
  // counts, an earlier one only waits.
  if (timeout_elapsed() + TASK_DUE_LEAD_MS < static_cast<uint32_t>(in.timeout_length)) return 1;
  if (timeout_set() && engine_runs()) {
    const NodeId target = static_cast<NodeId>(in.timeout_target);
    const bool call = nd_is_valid(target) && exques_branch_kind(target) == BRANCH_RETURN;
    // A move that cannot be carried out yet keeps the time-out for the next
    // run; cleared first, it would be lost for good.
    if (call ? exkernel_call_waits(target) : exkernel_jump_waits(target)) return 1;
    exclock_set_timeout(0, 0);
    if (call)
      exkernel_call(target, 0);  // no try is counted
    else if (nd_is_valid(target))
      exkernel_jump(target, EXKERNEL_JUMP_ERASE);
  }
  return timeout_set() ? 1 : 0;
}

// Module 19's block.
void pack(uint8_t* p) {
  const EngineInputState& in = ex_input_state;
  le32_put(p + 0, static_cast<uint32_t>(in.timeout_target));
  le32_put(p + 4, static_cast<uint32_t>(in.timeout_length));
  le32_put(p + 8, static_cast<uint32_t>(in.timeout_running));
  le32_put(p + 12, static_cast<uint32_t>(in.timeout_pending));
}

}  // namespace

// --- Limits -------------------------------------------------------------------------------

int32_t exclock_ms(double seconds) {
  const double ms = seconds * 1000.0;
  if (!(ms > 0.0)) return 0;
  if (ms >= 2147483647.0) return 2147483647;
  return static_cast<int32_t>(ms);
}

int16_t exclock_start_wait(NodeId wait) {
  double seconds = 0.0;
  exeval_get_real(&seconds, 0.0, EXEVAL_ATTR_WAIT_DURATION, wait);
  const int32_t options =
      nd_get_attr(nd_id_world(wait), nd_id_node(wait), ND_FIELD_COMMON_BITS, nd_bits(0xF0, 0));
  return exclock_create(wait, exclock_ms(seconds),
                        (options & kWaitCountdown) ? EXCLOCK_SHOWN : EXCLOCK_HIDDEN,
                        EXCLOCK_OWNER_ICON);
}

int32_t exclock_period(int32_t limit_ms) {
  const int32_t quotient = limit_ms >> 7;
  if (limit_ms > 0x7FFFFF || quotient > 10000) return 10000;
  return quotient < 1 ? 1 : quotient;
}

// --- Clocks -------------------------------------------------------------------------------

int16_t exclock_create(NodeId owner, int32_t limit_ms, ExclockShow show, ExclockOwnerKind kind) {
  if (!owner) return 0;
  if (exobj_exists(EXOBJ_CLOCK, owner)) return 1;
  std::vector<uint8_t> bytes(static_cast<size_t>(kRecordSize), 0);
  auto* shell = reinterpret_cast<DisplayObject*>(bytes.data());
  shell->length = static_cast<int16_t>(kRecordSize);
  const bool shown = show == EXCLOCK_SHOWN;
  if (shown) {
    const win::POINT at = clock_position(owner);
    shell->bounds = around(at.x, at.y, EXCLOCK_HALF_SIZE);
    shell->reported = shell->bounds;
  }
  Stopwatch watch{};
  clk_control(&watch, CLK_RESTART);
  // A clock made while the engine is paused is held as the others are.
  if (exkernel_paused) clk_control(&watch, CLK_HOLD0_SET);
  put_watch(shell, watch);
  uint8_t* d = data_of(shell);
  le32_put(d + EXCLOCK_DATA_LIMIT, static_cast<uint32_t>(limit_ms));
  le32_put(d + EXCLOCK_DATA_OWNER, owner);
  d[EXCLOCK_DATA_FLAGS] = kind == EXCLOCK_OWNER_RESPONSE ? EXCLOCK_FLAG_RESPONSE : 0;
  const int32_t id = exobj_create(shell, exclock_object_proc, EXOBJ_CLOCK, owner,
                                  DRAWMODE_BACKGROUND, EXOBJ_KEY_TOP);
  if (!id) return 0;
  if (!shown) {
    if (DisplayObject* object = exobj_find_by_id(id)) {
      object->flags = static_cast<uint16_t>(object->flags & ~DOBJ_VISIBLE);
      object->redraw = 0;
      dml_unlock(presentation());
    }
  }
  // A clock without its task would never run out: none is made.
  if (!extask_add(TASK_CLOCK, EXCLOCK_TASK_OWNER, owner, exclock_period(limit_ms))) {
    exobj_erase(owner, EXOBJ_CLOCK);
    return 0;
  }
  return 1;
}

int32_t exclock_object_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  if (!holds_clock(object)) return dobj_default_proc(object, code, m);
  switch (code) {
    case DOM_DRAW:
      if (m && (object->flags & DOBJ_VISIBLE) &&
          rlist_select_clip(object->redraw, &object->bounds, m->dc))
        draw(object, m->dc);
      return 0;
    case DOM_HIT_TEST:
      return hit_test(object, m);
    case DOM_INVAL_DRAW:
    case DOM_INVAL_ERASE:
      // A clock that is not shown has nothing to draw.
      if (!(object->flags & DOBJ_VISIBLE)) return 0;
      return dobj_default_proc(object, code, m);
    case DOM_FREEZE:
      if (m && m->argument == 0) {
        control(object, CLK_HOLD0_SET);
        invalidate(object);
      } else {
        control(object, CLK_HOLD0_CLEAR);
      }
      return 0;
    case DOM_ERASE:
      extask_remove(TASK_CLOCK, EXCLOCK_TASK_OWNER, owner_of(object));
      return dobj_default_proc(object, code, m);
    case DOM_RESTORE_STATE: {
      // A session is saved paused, so a clock comes back stopped with its
      // elapsed time and goes on from there when the resumed engine lets it
      // run. A stopwatch saved running holds a start time of another run of
      // the program, which means nothing now: that clock counts its whole
      // limit again. The engine's own hold follows the engine as it is now.
      Stopwatch watch = watch_of(object);
      watch.hold &= 3;  // only two holders exist: other bits would hold it for good
      put_watch(object, watch);
      if (!stopped(watch)) control(object, CLK_RESTART);
      control(object, exkernel_paused ? CLK_HOLD0_SET : CLK_HOLD0_CLEAR);
      return dobj_default_proc(object, code, m);
    }
    default:
      return dobj_default_proc(object, code, m);
  }
}

void exclock_register_class() {
  exobj_register_class(EXOBJ_CLASS_CLOCK, exclock_object_proc, "clock");
}

int16_t exclock_task(int32_t owner, NodeId node) {
  if (owner == EXCLOCK_TIMEOUT_OWNER && node == EXCLOCK_TIMEOUT_NODE) return timeout_task();
  if (owner != EXCLOCK_TASK_OWNER) return 0;
  return clock_step(node);
}

void exclock_restart(NodeId owner, int32_t limit_ms, ExclockSkip skip) {
  int32_t old_limit = 0;
  {
    OwnerClock clock(owner);
    if (!clock) return;
    DisplayObject* object = clock.get();
    if (skip == EXCLOCK_SKIP_RUN_OUT && (flags_of(object) & EXCLOCK_FLAG_RUN_OUT)) return;
    invalidate(object);
    const bool held = (watch_of(object).hold & 1) != 0;
    control(object, CLK_RESTART);
    if (held) control(object, CLK_HOLD0_SET);
    put_flags(object, static_cast<uint8_t>(flags_of(object) & ~EXCLOCK_FLAG_RUN_OUT));
    old_limit = limit_of(object);
    le32_put(data_of(object) + EXCLOCK_DATA_LIMIT, static_cast<uint32_t>(limit_ms));
  }
  const int32_t period = exclock_period(limit_ms);
  if (limit_ms != old_limit) extask_remove(TASK_CLOCK, EXCLOCK_TASK_OWNER, owner);
  // As at creation, a clock whose task is refused goes.
  if (!extask_add(TASK_CLOCK, EXCLOCK_TASK_OWNER, owner, period)) exobj_erase(owner, EXOBJ_CLOCK);
}

void exclock_hold(NodeId owner) {
  OwnerClock clock(owner);
  if (clock) control(clock.get(), CLK_HOLD1_SET);
}

void exclock_release(NodeId owner) {
  OwnerClock clock(owner);
  if (clock) control(clock.get(), CLK_HOLD1_CLEAR);
}

namespace {

struct ClockWalk {
  NodeId interaction;  // its own clock counts beside its responses'
  uint32_t smallest;
  int16_t operation;  // a clk_control operation, or -1 for none
};

bool belongs(DisplayObject* object, const ClockWalk& walk) {
  if (!holds_clock(object)) return false;
  const NodeId owner = owner_of(object);
  if (owner == walk.interaction) return true;
  return nd_parent(nd_id_world(owner), nd_id_node(owner)) == walk.interaction;
}

int16_t visit_clock(DisplayObject* object, void* context) {
  auto* walk = static_cast<ClockWalk*>(context);
  if (!belongs(object, *walk)) return 1;
  if (walk->operation >= 0) {
    control(object, walk->operation);
    return 1;
  }
  const Stopwatch watch = watch_of(object);
  const int64_t remaining = int64_t{limit_of(object)} - int64_t{clk_elapsed(&watch)};
  if (remaining > 0 && (walk->smallest == 0 || remaining < walk->smallest))
    walk->smallest = static_cast<uint32_t>(remaining);
  return 1;
}

int16_t visit_freeze(DisplayObject* object, void* context) {
  if (holds_clock(object))
    control(object, *static_cast<const int16_t*>(context) ? CLK_HOLD0_SET : CLK_HOLD0_CLEAR);
  return 1;
}

}  // namespace

void exclock_pause_interaction(NodeId interaction) {
  if (!interaction) return;
  ClockWalk walk{.interaction = interaction, .smallest = 0, .operation = CLK_PAUSE};
  exobj_for_each(visit_clock, &walk, nullptr);
}

uint32_t exclock_time_remaining(NodeId interaction) {
  if (!interaction) return 0;
  ClockWalk walk{.interaction = interaction, .smallest = 0, .operation = -1};
  exobj_for_each(visit_clock, &walk, nullptr);
  return walk.smallest;
}

int16_t exclock_exists(NodeId owner) {
  OwnerClock clock(owner);
  return clock ? 1 : 0;
}

int16_t exclock_run_out(NodeId owner) {
  OwnerClock clock(owner);
  return clock && (flags_of(clock.get()) & EXCLOCK_FLAG_RUN_OUT) ? 1 : 0;
}

void exclock_erase(NodeId owner) {
  if (!owner) return;
  exobj_erase(owner, EXOBJ_CLOCK);
  extask_remove(TASK_CLOCK, EXCLOCK_TASK_OWNER, owner);
}

void exclock_freeze_all(int16_t frozen) {
  int16_t on = frozen ? 1 : 0;
  exobj_for_each(visit_freeze, &on, nullptr);
}

// --- The time-out -----------------------------------------------------------------------

void exclock_set_timeout(NodeId target, int32_t limit_ms) {
  EngineInputState& in = ex_input_state;
  if (in.timeout_running) exclock_stop_timeout();
  in.timeout_target = static_cast<int32_t>(target);
  in.timeout_length = limit_ms;
  if (timeout_set() && engine_runs()) exclock_start_timeout();
}

void exclock_set_timeout_limit(double seconds) {
  const int32_t ms = exclock_ms(seconds);
  if (ms == ex_input_state.timeout_length) return;
  exclock_set_timeout(static_cast<NodeId>(ex_input_state.timeout_target), ms);
}

double* exclock_get_timeout_limit(double* out) {
  *out = ex_input_state.timeout_length * 0.001;
  return out;
}

double* exclock_get_timeout_remaining(double* out) {
  const EngineInputState& in = ex_input_state;
  const int64_t limit = in.timeout_length > 0 ? in.timeout_length : 0;
  int64_t remaining = limit;
  if (in.timeout_running) {
    remaining = limit - int64_t{timeout_elapsed()};
    if (remaining < 0) remaining = 0;
  }
  *out = static_cast<double>(remaining) * 0.001;
  return out;
}

void exclock_set_timeout_target(NodeId icon) {
  EngineInputState& in = ex_input_state;
  const NodeId old = static_cast<NodeId>(in.timeout_target);
  if (old == icon) return;
  if (old && icon) {
    in.timeout_target = static_cast<int32_t>(icon);  // the timer runs on
    return;
  }
  exclock_set_timeout(icon, in.timeout_length);
}

void exclock_start_timeout() {
  EngineInputState& in = ex_input_state;
  if (in.timeout_running) return;
  if (!timeout_set()) return;  // only both together arm the timer
  // Without its task the timer is not running, so the next start tries again.
  if (!extask_add(TASK_CLOCK, EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE, in.timeout_length))
    return;
  st().start_ms = clk_now_ms();
  in.timeout_running = 1;
  in.timeout_pending = 1;
}

void exclock_stop_timeout() {
  EngineInputState& in = ex_input_state;
  if (in.timeout_running || in.timeout_pending) {
    in.timeout_running = 0;
    in.timeout_pending = 0;
    extask_remove(TASK_CLOCK, EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE);
  }
  st() = State{};
}

int16_t exclock_state_handler(ModuleMessage* m) {
  EngineInputState& in = ex_input_state;
  switch (m->operation) {
    case EXM_INIT:
      exclock_stop_timeout();
      in.timeout_target = 0;
      in.timeout_length = 0;
      m->state_size = EXCLOCK_STATE_SIZE;
      if (m->state) pack(m->state);
      return 0;
    case EXM_RESTORE: {
      if (m->state_size != EXCLOCK_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
      exclock_stop_timeout();
      const uint8_t* p = m->state;
      in.timeout_target = static_cast<int32_t>(le32_get(p + 0));
      const auto limit = static_cast<int32_t>(le32_get(p + 4));
      in.timeout_length = limit > 0 ? limit : 0;
      // The task list came back without the timer's own state: the running
      // words are cleared (no task counts for them) and a time-out that is
      // set starts counting from now when the engine runs.
      in.timeout_running = 0;
      in.timeout_pending = 0;
      extask_remove(TASK_CLOCK, EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE);
      if (timeout_set() && engine_runs()) exclock_start_timeout();
      return 0;
    }
    case EXM_SAVE:
      if (m->state_size != EXCLOCK_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
      pack(m->state);
      return 0;
    default:
      return 0;
  }
}

void exclock_reset() {
  st() = State{};
  ex_input_state.timeout_target = 0;
  ex_input_state.timeout_length = 0;
  ex_input_state.timeout_running = 0;
  ex_input_state.timeout_pending = 0;
}

namespace {

// The class is known before any list is walked or restored.
[[maybe_unused]] const bool registered = [] {
  exclock_register_class();
  return true;
}();

}  // namespace
