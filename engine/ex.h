// The engine loop: the idle loop that the message loop calls between
// messages, the engine step, the message peek, pause and resume, quit and
// restart, the run-time error alerts and the low-memory callback. What the
// lower folders call of it is declared in engine/services.h (ex_idle,
// ex_engine_step, ex_init, ex_pres_wndproc, ex_close_main...); this header
// holds the rest, for the engine's own modules and the tests.
#pragma once
#include <cstdint>

#include "engine/services.h"

// The engine's flags, all 0 at start. The session-open flag belongs to the
// module-state protocol (ex_session_open, engine/exmodule.h) and the paused
// flag to the stepper (exkernel_paused).
struct ExFlags {
  int16_t error_alert_shown;    // records of the session are no longer saved
  int16_t display_alert_shown;  // alert 56 was shown in this session
  int16_t saving;               // ex_save_all is writing; error alerts wait
};
extern ExFlags ex_flags;

// What ex_pause is asked for.
inline constexpr int16_t EX_PAUSE = 0;
inline constexpr int16_t EX_RESUME = 1;

// ex_peek_message's flag: one timer message left in the queue does not
// count twice in a row.
inline constexpr int16_t EX_PEEK_SKIP_TIMER = 1;

// Quit options of ex_post_quit and ex_quit: 0 returns to a calling piece
// when there is one; the others close the main window.
inline constexpr int16_t EX_QUIT_RETURN = 0;
inline constexpr int16_t EX_QUIT_CLOSE = 1;
// ex_quit_command's argument: the option, plus this when restarting.
inline constexpr int32_t EX_QUIT_RESTART_BIT = 16;

// The flowline part of a step: nonzero when the engine is idle (no session,
// or the stepper idle with no key queued).
int16_t ex_run_engine();
// Nonzero when a message waits (see EX_PEEK_SKIP_TIMER).
int16_t ex_peek_message(int16_t flag);
// Pauses (EX_PAUSE) or resumes (EX_RESUME) the engine while a session is
// open, broadcasting EXM_PAUSE or EXM_RESUME when the state changes.
void ex_pause(int16_t resume);
// Performs a quit at once (the command of ex_post_quit runs it): nonzero
// when the flow returned to a calling piece.
int16_t ex_quit(int16_t option, int16_t restart);
// The CMD_CALL function of a posted quit: option | EX_QUIT_RESTART_BIT.
void ex_quit_command(int32_t argument);
// Alert 56 for a display failure of the icon (once per session, not after
// an error alert); alert 45 for an icon's failure. 0 or the button - 1.
int16_t ex_display_error_alert(NodeId icon, int16_t error);
int16_t ex_icon_error_alert(NodeId icon, int16_t error);

// Engine steps taken since the program started (for the idle measurements).
uint32_t ex_step_count();
// The loop's state as a new run finds it (the stand-ins' reset calls it).
void ex_loop_reset();
