// Sessions and the sync clock (engine/experm.h).
#include "engine/experm.h"

#include <string>

#include "core/frame/clk.h"
#include "core/mem/bytes.h"
#include "core/world/nd.h"
#include "engine/exmodule.h"
#include "engine/services_thin.h"
#include "expr/intl.h"
#include "win/kernel/trace.h"

namespace {

// The session's counters and the sync clock, whose stop mark is not saved:
// the clock runs while the stop mark equals its start.
struct State {
  SessionInfo info = {};
  // Has a meaning only beside info.sync_start_ms: code that moves one of the two marks must move
  // the other, or a running clock turns into a stopped one.
  uint32_t sync_stop_ms = 0;
};

State& st() {
  static State state;
  return state;
}

bool sync_stopped() { return st().sync_stop_ms != st().info.sync_start_ms; }

void sync_stop(uint32_t now) {
  if (sync_stopped()) return;  // a second pause counts from the first
  // Equal marks mean running, so a pause in the very millisecond of the start takes the next one:
  // start 5000, now 5000 gives the mark 5001 and 1 ms elapsed.
  st().sync_stop_ms = now == st().info.sync_start_ms ? now + 1 : now;
}

void sync_run(uint32_t now) {
  SessionInfo& info = st().info;
  if (!sync_stopped()) return;
  // The start moves forward by the length of the pause, which keeps the elapsed value: start 1000,
  // stopped at 4000, run at 9000 gives start 6000 and 3000 ms elapsed.
  info.sync_start_ms += now - st().sync_stop_ms;
  st().sync_stop_ms = info.sync_start_ms;
}

}  // namespace

// Fields go one by one to fixed offsets, 2 + 8 * 4 + 2 = 36 bytes, so the struct's padding stays
// out of the stored block. experm_read_info must use the same offsets.
void experm_put_info(const SessionInfo& info, uint8_t out[SESSION_INFO_SIZE]) {
  le16_put(out, static_cast<uint16_t>(info.sessions));
  le32_put(out + 2, info.first_date);
  le32_put(out + 6, info.previous_date);
  le32_put(out + 10, info.current_date);
  le32_put(out + 14, info.session_start_ms);
  le32_put(out + 18, info.save_ms);
  le32_put(out + 22, info.earlier_seconds);
  le32_put(out + 26, info.sync_start_ms);
  le32_put(out + 30, info.sync_node);
  le16_put(out + 34, static_cast<uint16_t>(info.sync_kind));
}

SessionInfo experm_read_info(const uint8_t in[SESSION_INFO_SIZE]) {
  SessionInfo info{};
  info.sessions = static_cast<int16_t>(le16_get(in));
  info.first_date = le32_get(in + 2);
  info.previous_date = le32_get(in + 6);
  info.current_date = le32_get(in + 10);
  info.session_start_ms = le32_get(in + 14);
  info.save_ms = le32_get(in + 18);
  info.earlier_seconds = le32_get(in + 22);
  info.sync_start_ms = le32_get(in + 26);
  info.sync_node = le32_get(in + 30);
  info.sync_kind = static_cast<int16_t>(le16_get(in + 34));
  return info;
}

void experm_get_session_info(SessionInfo* out) {
  if (out) *out = st().info;
}

int32_t experm_total_seconds() {
  const SessionInfo& info = st().info;
  // The unsigned difference survives a wrap of the millisecond counter, and a started second is
  // not counted: 2900 ms add 2.
  return static_cast<int32_t>(info.earlier_seconds + (clk_now_ms() - info.session_start_ms) / 1000);
}

void experm_sync_reset() {
  SessionInfo& info = st().info;
  info.sync_start_ms = st().sync_stop_ms = clk_now_ms();
  info.sync_kind = 0;
  info.sync_node = 0;
}

uint32_t experm_sync_elapsed() {
  const uint32_t end = sync_stopped() ? st().sync_stop_ms : clk_now_ms();
  return end - st().info.sync_start_ms;
}

void experm_set_sync_trigger(int16_t code, NodeId icon) {
  SessionInfo& info = st().info;
  info.sync_kind = code;
  info.sync_node = icon;
  if (win::trace_on("sync"))
    win::trace("sync", "trigger " + std::to_string(code) + " " + std::to_string(icon));
}

void experm_sync_event(int16_t event, int16_t icon_type, NodeId icon) {
  if (win::trace_on("sync"))
    win::trace("sync", "event " + std::to_string(event) + " " + std::to_string(icon_type) + " " +
                           std::to_string(icon));
  const SessionInfo& info = st().info;
  if (!info.sync_node || event != info.sync_kind) return;
  // Node 0 stands for any icon of the type.
  if (icon != info.sync_node && (icon || nd_type(info.sync_node) != icon_type)) return;
  // The reset also clears the trigger, so an armed trigger restarts the clock once.
  experm_sync_reset();
}

// A stopped clock with a trigger armed does not count as paused, so EXM_SAVE leaves its marks
// alone.
int16_t experm_sync_is_paused() { return !st().info.sync_kind && sync_stopped() ? 1 : 0; }

int16_t experm_sync_reached(double seconds) {
  // While a trigger is armed the awaited restart has not come, so no time counts as reached. A
  // stopped clock answers 1, since its frozen value could keep a wait from ending.
  if (st().info.sync_kind) return 0;
  if (sync_stopped()) return 1;
  return experm_sync_elapsed() * 0.001 >= seconds ? 1 : 0;
}

void experm_thin_sync_reset() { experm_sync_reset(); }

// Pauses do not nest, and EXM_PAUSE and EXM_RESUME work on the same stop mark: one run ends the
// pause, whoever made it.
void experm_thin_sync_pause(int16_t pause) {
  if (pause)
    sync_stop(clk_now_ms());
  else
    sync_run(clk_now_ms());
}

int16_t experm_module(ModuleMessage* m) {
  SessionInfo& info = st().info;
  const uint32_t now = clk_now_ms();
  switch (m->operation) {
    case EXM_INIT:
      m->state_size = SESSION_INFO_SIZE;
      if (m->fresh_start) {
        info = SessionInfo{};
        info.sessions = 1;
        info.first_date = info.current_date = intl_now_seconds();
        info.session_start_ms = now;
      }
      experm_sync_reset();
      if (m->state) experm_put_info(info, m->state);
      return 0;
    case EXM_RESTORE: {
      if (m->state_size != SESSION_INFO_SIZE || !m->state) return EXM_ERR_MISFIT;
      info = experm_read_info(m->state);
      ++info.sessions;
      if (info.save_ms) {
        // The clock goes on from where it was saved, without the time
        // between the sessions.
        if (static_cast<int32_t>(info.save_ms - info.sync_start_ms) > 0)
          info.sync_start_ms += now - info.save_ms;
        // Taken before session_start_ms is overwritten below: a session begun at 5000 and saved at
        // 25000 adds 20.
        info.earlier_seconds += (info.save_ms - info.session_start_ms) / 1000;
      }
      st().sync_stop_ms = info.sync_start_ms;
      info.previous_date = info.current_date;
      info.current_date = intl_now_seconds();
      info.session_start_ms = now;
      info.save_ms = 0;
      return 0;
    }
    case EXM_SAVE:
      if (m->state_size != SESSION_INFO_SIZE || !m->state) return EXM_ERR_MISFIT;
      info.save_ms = now;
      // Start 1000, stopped at 4000, saved at 9000: the start becomes 6000 and the mark 9000,
      // still 3000 ms. EXM_RESTORE measures up to save_ms, so without the shift the pause would
      // count as elapsed time.
      if (experm_sync_is_paused()) {
        // Stopped clocks keep their elapsed value across the sessions.
        info.sync_start_ms = now - (st().sync_stop_ms - info.sync_start_ms);
        st().sync_stop_ms = now;
      }
      experm_put_info(info, m->state);
      return 0;
    case EXM_PAUSE:
      sync_stop(now);
      return 0;
    case EXM_RESUME:
      sync_run(now);
      return 0;
    default:
      return 0;
  }
}
