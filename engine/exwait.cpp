// The wait clock of Wait icons (engine/exwait.h).
#include "engine/exwait.h"

#include <map>

#include "core/frame/clk.h"
#include "core/world/nd.h"
#include "engine/exeval.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exstubs.h"
#include "engine/extask.h"

namespace {

struct Clock {
  Stopwatch watch;
  int32_t limit_ms;
};

struct State {
  std::map<NodeId, Clock> clocks;
};

// The engine's pause holds every clock with this hold.
constexpr int16_t kHoldPaused = CLK_HOLD0_SET;
constexpr int16_t kReleasePaused = CLK_HOLD0_CLEAR;

State& st() {
  static State state;
  return state;
}

constexpr int32_t kClockOwnerValue = 0;  // the time-out's task has owner 1, node 1

// A clock made while the engine is paused starts held, as the others are.
Clock& start_clock(NodeId owner, int32_t limit_ms) {
  Clock& clock = st().clocks.try_emplace(owner, Clock{}).first->second;
  clk_control(&clock.watch, CLK_RESTART);
  if (exkernel_paused) clk_control(&clock.watch, kHoldPaused);
  clock.limit_ms = limit_ms;
  return clock;
}

}  // namespace

int32_t exwait_ms(double seconds) {
  const double ms = seconds * 1000.0;
  if (!(ms > 0.0)) return 0;
  if (ms >= 2147483647.0) return 2147483647;
  return static_cast<int32_t>(ms);
}

int32_t exwait_period(int32_t limit_ms) {
  const int32_t quotient = limit_ms >> 7;
  if (limit_ms > 0x7FFFFF || quotient > 10000) return 10000;
  return quotient < 1 ? 1 : quotient;
}

void exwait_start(NodeId owner, int32_t limit_ms, bool) {
  if (st().clocks.count(owner)) return;
  start_clock(owner, limit_ms);
  extask_add(TASK_CLOCK, kClockOwnerValue, owner, exwait_period(limit_ms));
}

// A task restored with a session has no clock until it first runs: it is
// removed all the same.
void exwait_stop(NodeId owner) {
  st().clocks.erase(owner);
  extask_remove(TASK_CLOCK, kClockOwnerValue, owner);
}

void exwait_pause(int16_t pause) {
  for (auto& entry : st().clocks)
    clk_control(&entry.second.watch, pause ? kHoldPaused : kReleasePaused);
}

int16_t exwait_running(NodeId owner) { return st().clocks.count(owner) ? 1 : 0; }

void exwait_reset() { st().clocks.clear(); }

int16_t exclock_task(int32_t owner, NodeId node) {
  if (owner != kClockOwnerValue) return 0;  // the time-out's task waits for the time limits
  auto it = st().clocks.find(node);
  if (it == st().clocks.end()) {
    // A task restored with a session: the clock is not stored, so the wait
    // counts its whole duration again from now.
    if (nd_type(node) != ND_WAIT || exkernel_current_node() != node ||
        exkernel_state() != STEP_WAITING)
      return 0;
    double seconds = 0.0;
    exeval_get_real(&seconds, 0.0, EXEVAL_ATTR_WAIT_DURATION, node);
    start_clock(node, exwait_ms(seconds));
    return 1;
  }
  Clock& clock = it->second;
  if (clk_fraction(&clock.watch, clock.limit_ms) < 0x10000) return 1;
  clk_control(&clock.watch, CLK_PAUSE);
  st().clocks.erase(it);
  if (exkernel_release_wait(node)) exobj_erase(node, EXOBJ_CONTINUE_BUTTON);
  return 0;
}
