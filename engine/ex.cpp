// The engine loop (engine/ex.h): the idle loop, the engine step, pause,
// quit, restart, the run-time error alerts and the main window's hook.
#include "engine/ex.h"

#include <string>

#include "core/files/fs.h"
#include "core/frame/clk.h"
#include "core/frame/jmp.h"
#include "core/frame/main.h"
#include "core/frame/open.h"
#include "core/frame/task.h"
#include "core/mem/err.h"
#include "core/mem/stub.h"
#include "core/store/rm_load.h"
#include "core/text/syserr.h"
#include "core/world/nd.h"
#include "display/alert.h"
#include "display/bmcache.h"
#include "display/btnwin.h"
#include "display/pig_draw.h"
#include "display/screen.h"
#include "display/ssb.h"
#include "engine/exclick.h"
#include "engine/exclock.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exmodule.h"
#include "engine/exstubs.h"
#include "engine/extask.h"
#include "engine/exwind.h"
#include "engine/services_thin.h"
#include "ext/services.h"
#include "win/kernel/global.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"

ExFlags ex_flags = {};
EngineInputState ex_input_state = {};

namespace {

// Alerts of the run time.
constexpr int16_t kAlertIcon = 45;
constexpr int16_t kAlertDisplay = 56;
constexpr int16_t kAlertSave = 57;
// Alert 56's reasons (its sub-texts).
constexpr int16_t kReasonMemory = 1;
constexpr int16_t kReasonBadData = 2;
constexpr int16_t kReasonUnknown = 3;
constexpr int16_t kTitleRoom = 31;  // 30 bytes of the icon's title

// The idle loop waits at least this long after an idle step: tasks whose
// period is under the due lead are due at every pass.
constexpr uint32_t kMinIdleWaitMs = 10;

constexpr int32_t kNoMessage = -1;

struct State {
  int32_t last_peek = kNoMessage;  // the message id the last peek saw
  uint32_t steps = 0;
  bool last_step_idle = false;
  ExThinStepHook step_hook = nullptr;  // tests' own
  void* step_context = nullptr;
};

State& st() {
  static State state;
  return state;
}

void trace_engine(const std::string& text) {
  if (win::trace_on("engine")) win::trace("engine", text);
}

int16_t broadcast(int16_t operation, int16_t fresh_start = 0) {
  ModuleMessage m = {};
  m.operation = operation;
  m.fresh_start = fresh_start;
  return ex_module_broadcast(&m);
}

}  // namespace

// --- The loop ---------------------------------------------------------------------------

int16_t ex_peek_message(int16_t flag) {
  State& s = st();
  win::MSG msg;
  if (!win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE)) {
    s.last_peek = kNoMessage;
    return 0;
  }
  const int32_t id = static_cast<int32_t>(msg.message & 0xFFFF);
  if (flag && id == win::WM_TIMER && s.last_peek == win::WM_TIMER) return 0;
  s.last_peek = id;
  return 1;
}

namespace {

bool timeout_wanted() {
  const EngineInputState& in = ex_input_state;
  return in.timeout_length && in.timeout_target && !exkernel_paused && in.pres_window &&
         !in.timeout_running;
}

// After an idle step with an empty queue: waits for a message, or until
// the next task falls due, but at least kMinIdleWaitMs. False when no task
// is live: the message loop's own wait then takes over.
bool idle_wait(int16_t mask) {
  uint32_t due = 0;
  if (!task_next_due(mask, &due)) return false;
  const uint32_t now = clk_now_ms();
  const uint32_t soonest = now + kMinIdleWaitMs;
  if (static_cast<int32_t>(due - soonest) < 0) due = soonest;
  win::WaitMessageUntil(due);
  return true;
}

}  // namespace

void ex_idle(int16_t limit) {
  State& s = st();
  if (ex_peek_message(EX_PEEK_SKIP_TIMER)) return;
  for (;;) {
    if (main_close_requested()) return;
    if (ex_engine_step(limit)) return;
    if (timeout_wanted()) exclock_start_timeout();
    if (ex_peek_message(EX_PEEK_SKIP_TIMER)) return;
    // A timer message passed over is still in the queue: a wait would end
    // at once, so the loop goes on polling. Only a pass that waited looks at
    // the queue again: a busy pass looks once, as each look costs time.
    if (s.last_step_idle && s.last_peek == kNoMessage) {
      if (!idle_wait(limit)) return;
      if (ex_peek_message(EX_PEEK_SKIP_TIMER)) return;
    }
  }
}

void ex_thin_set_step_hook(ExThinStepHook hook, void* context) {
  st().step_hook = hook;
  st().step_context = context;
}

uint32_t ex_step_count() { return st().steps; }

int16_t ex_run_engine() {
  if (!ex_session_open()) return 1;
  eevt_deliver_next();
  while (exkey_deliver() && !exkernel_is_busy()) {
  }
  const int16_t idle = exkernel_step();
  return idle && exkey_queue_empty() ? 1 : 0;
}

int16_t ex_engine_step(int16_t mask) {
  State& s = st();
  ++s.steps;
  if (s.step_hook) s.step_hook(s.step_context);
  const bool runs = !exkernel_paused && ex_input_state.pres_window;
  int16_t idle = 1;
  if (runs)
    idle = ex_run_engine();
  else
    plnotify_send(NOTIFY_IDLE);
  task_run_due(mask);
  const bool busy = runs && exkernel_is_busy();
  if (!busy) {
    exbutton_refresh_if_flagged();
    if (exwind_update_pending() && ex_input_state.pres_window) exwind_update_screen();
  }
  s.last_step_idle = idle && !busy;
  return 0;
}

// --- Start, pause, quit, restart --------------------------------------------------------

void ex_init() {
  ex_srand(static_cast<uint16_t>(win::GetTickCount() & 0xFFFF));
  ex_records_location();
  extask_set_handler(TASK_CLOCK, exclock_task);
  pig_set_retry_callback(ex_free_memory_cb);
  custbutt_register_class();
  // The presentation window is the main window.
  ex_input_state.pres_window = main_window();
  broadcast(EXM_START);
}

void ex_pause(int16_t resume) {
  if (!ex_session_open()) return;
  const int16_t paused = resume ? 0 : 1;
  if (paused == exkernel_paused) return;
  trace_engine(paused ? "pause" : "resume");
  broadcast(paused ? EXM_PAUSE : EXM_RESUME);
  // Mouse messages do not reach the engine while paused: a held hot spot
  // would outlive its release.
  if (paused) exclick_pause();
}

int16_t ex_post_quit(int16_t option, int16_t restart) {
  EngineCommand command = {};
  command.kind = CMD_CALL;
  command.function = ex_quit_command;
  command.argument = static_cast<uint32_t>(option) | (restart ? EX_QUIT_RESTART_BIT : 0);
  return exkernel_post_command(&command);
}

void ex_quit_command(int32_t argument) {
  ex_quit(static_cast<int16_t>(argument & ~EX_QUIT_RESTART_BIT),
          (argument & EX_QUIT_RESTART_BIT) ? 1 : 0);
}

int16_t ex_quit(int16_t option, int16_t restart) {
  trace_engine("quit " + std::to_string(option) + " restart " + std::to_string(restart));
  exwind_update_screen();
  if (option == EX_QUIT_RETURN) {
    if (const int16_t returned = jmp_return(restart)) return returned;
  } else {
    jmp_save_resume();
  }
  if (restart) ex_restart(0, 0);
  // Options 2 and 3 name the end of the desktop's session, which a piece
  // may not end: every option closes the main window.
  quit_post_close();
  return 0;
}

void ex_restart(int16_t, int16_t) {
  trace_engine("restart");
  exwind_update_screen();
  ex_flags.error_alert_shown = 0;
  ex_flags.display_alert_shown = 0;
  const int16_t open = ex_session_open();
  if (open) broadcast(EXM_DISCARD);
  broadcast(EXM_INIT, open ? 0 : 1);
  if (const win::HWND pres = ex_input_state.pres_window) {
    win::ValidateRect(pres, nullptr);
    exwind_invalidate_all();
    win::GlobalCompact(0);
    ssb_set_old_style(0);
  }
}

// --- Alerts -----------------------------------------------------------------------------

int16_t ex_error_alert(int16_t alert, const char* a1, const char* a2, const char* a3,
                       const char* a4, const char* a5, const char* a6) {
  if (ex_flags.error_alert_shown || ex_flags.saving) return 0;
  ex_flags.error_alert_shown = 1;
  auto text = [](const char* t) { return t ? t : ""; };
  const int16_t button =
      msg_alert(alert, text(a1), text(a2), text(a3), text(a4), text(a5), text(a6));
  // Alert 57 has only "Continue"; the others' first button is "Quit".
  if (button == 1 && alert != kAlertSave) {
    ex_post_quit(EX_QUIT_RETURN, 0);
    return 0;
  }
  return static_cast<int16_t>(button - 1);
}

namespace {
void icon_title(NodeId icon, char (&title)[kTitleRoom]) {
  title[0] = 0;
  nd_get_title(nd_id_world(icon), nd_id_node(icon), title, kTitleRoom);
}
}  // namespace

int16_t ex_icon_error_alert(NodeId icon, int16_t error) {
  char title[kTitleRoom];
  icon_title(icon, title);
  return ex_error_alert(kAlertIcon, title, oserr_error_text(error));
}

int16_t ex_display_error_alert(NodeId icon, int16_t error) {
  if (ex_flags.display_alert_shown || ex_flags.error_alert_shown) return 0;
  ex_flags.display_alert_shown = 1;
  int16_t reason = kReasonUnknown;
  if (error == ERR_NO_MEMORY || error == 4 || (error == 15 && fs_get_error() == ERR_NO_MEMORY))
    reason = kReasonMemory;
  else if (error == 15)
    reason = kReasonBadData;
  char title[kTitleRoom];
  icon_title(icon, title);
  const int16_t button = msg_alert(kAlertDisplay, reason, title);
  if (button == 1) {
    ex_post_quit(EX_QUIT_RETURN, 0);
    return 0;
  }
  return static_cast<int16_t>(button - 1);
}

int16_t ex_free_memory_cb() {
  bmcache_drop_discarded();
  if (rm_purge_some()) return 1;
  return bmcache_flush() ? 1 : 0;
}

// What the stand-ins' reset puts back of the loop.
void ex_loop_reset() {
  st() = State{};
  ex_flags = ExFlags{};
  ex_input_state = EngineInputState{};
  exwind_reset();
}
