// Time limits and the clock object. A clock is an engine object of kind 5
// (EXOBJ_CLOCK) that times one limit for its owner icon (a time-limit
// response, a Decision icon or a Wait icon), may show a clock face whose
// pie shrinks as the time runs, and fires once when the limit has passed.
// The time-out is the piece-wide idle timer: no input for TimeOutLimit
// seconds jumps to the icon TimeOutGoTo names. Both are TASK_CLOCK tasks:
// a clock's has owner value 0 and its owner icon, the time-out's owner 1
// and node 1.
//
// The time-out's state is module 19's block (16 bytes, little-endian):
// target, limit in ms, and two running words that are both nonzero while
// its task exists. The frame reads it as ex_input_state's timeout fields.
#pragma once
#include <cstdint>

#include "core/frame/clk.h"
#include "display/dobj.h"
#include "engine/services.h"

struct ModuleMessage;

// --- The clock object's class data (a stored format: it is saved with the display list) ----

// Bytes of class data after the display object's header.
inline constexpr int32_t EXCLOCK_DATA_SIZE = 54;
inline constexpr int32_t EXCLOCK_DATA_WATCH = 0;   // Stopwatch: value u32, hold u8, pause u8
inline constexpr int32_t EXCLOCK_DATA_LIMIT = 6;   // the limit in ms (32-bit)
inline constexpr int32_t EXCLOCK_DATA_OWNER = 10;  // the owner icon's node id
inline constexpr int32_t EXCLOCK_DATA_ZERO = 14;   // two zero words
inline constexpr int32_t EXCLOCK_DATA_FLAGS = 18;  // EXCLOCK_FLAG_*
// The flags byte.
inline constexpr uint8_t EXCLOCK_FLAG_RESPONSE = 0x01;  // the owner is a time-limit response
inline constexpr uint8_t EXCLOCK_FLAG_RUN_OUT = 0x04;   // the limit has run out

// The built-in glyph of the clock face; the face's half size beyond the
// owner's clock position; the pie's square; the hit radius.
inline constexpr int16_t EXCLOCK_FACE_GLYPH = 51;
inline constexpr int16_t EXCLOCK_HALF_SIZE = 17;
inline constexpr int16_t EXCLOCK_PIE_SIZE = 22;
inline constexpr int16_t EXCLOCK_HIT_RADIUS = 12;

// The owner value of the clock tasks, and the time-out task's owner and node.
inline constexpr int32_t EXCLOCK_TASK_OWNER = 0;
inline constexpr int32_t EXCLOCK_TIMEOUT_OWNER = 1;
inline constexpr NodeId EXCLOCK_TIMEOUT_NODE = 1;

// Bytes of module 19's block.
inline constexpr int16_t EXCLOCK_STATE_SIZE = 16;

// Seconds to the clock's milliseconds: 0 when not positive, 2147483647 at
// most, else truncated.
int32_t exclock_ms(double seconds);
// A clock task's period for a limit: limit / 128 (shifted right by 7),
// 10000 when the limit is above 0x7FFFFF or the quotient above 10000, at
// least 1.
int32_t exclock_period(int32_t limit_ms);

// --- Clocks ---------------------------------------------------------------------------------

// Kinds of clock owners for exclock_create.
enum ExclockShow : int16_t { EXCLOCK_HIDDEN = 0, EXCLOCK_SHOWN = 1 };
enum ExclockOwnerKind : int16_t { EXCLOCK_OWNER_ICON = 0, EXCLOCK_OWNER_RESPONSE = 1 };

// Creates the owner's clock object and its task, unless it has one: the
// stopwatch runs from now (held when the engine is paused); a shown clock
// is centred on the owner's clock position (item 7). 1 when the owner has
// a clock afterwards; 0 when the task list refused the task (no clock).
int16_t exclock_create(NodeId owner, int32_t limit_ms, ExclockShow show, ExclockOwnerKind kind);
// The clock of a Wait icon: its duration's limit, shown when the icon asks
// for a countdown; what exclock_create answers.
int16_t exclock_start_wait(NodeId wait);
// The clock's class procedure (EXOBJ_CLASS_CLOCK): draws the face and the
// pie, hit-tests 12 pixels around the centre, holds on DOM_FREEZE,
// removes its task on DOM_ERASE, and on DOM_RESTORE_STATE keeps the time a
// clock saved stopped had left (one saved running counts its limit again).
int32_t exclock_object_proc(DisplayObject* object, int16_t code, DomMessage* message);
// Binds the class at EXOBJ_CLASS_CLOCK (done once by a static initializer
// of the module; tests call it).
void exclock_register_class();
// The TASK_CLOCK handler: the time-out (owner 1, node 1) or a clock step;
// nonzero keeps the task.
int16_t exclock_task(int32_t owner, NodeId node);
// Restarts the owner's clocks with the limit; with skip set, a clock that
// has run out is left as it is. A clock whose task is refused is erased.
enum ExclockSkip : int16_t { EXCLOCK_RESTART_ALL = 0, EXCLOCK_SKIP_RUN_OUT = 1 };
void exclock_restart(NodeId owner, int32_t limit_ms, ExclockSkip skip);
// Sets and clears hold bit 1 of the owner's clocks (a perpetual response
// interrupting a time limit).
void exclock_hold(NodeId owner);
void exclock_release(NodeId owner);
// Pauses the clocks of the interaction's responses and of the interaction
// (an exit branch matched).
void exclock_pause_interaction(NodeId interaction);
// Declared in services.h: exclock_time_remaining (interaction): the
// smallest positive remaining ms of the clocks of the interaction and its
// responses (TimeRemaining), 0 when none.
// 1 while the owner has a clock object.
int16_t exclock_exists(NodeId owner);
// 1 when the owner's clock has run out.
int16_t exclock_run_out(NodeId owner);
// Erases the owner's clock (and so its task); a task without its object
// is removed too.
void exclock_erase(NodeId owner);
// Holds (1) or releases (0) hold bit 0 of every clock, as DOM_FREEZE does:
// the engine's pause.
void exclock_freeze_all(int16_t frozen);

// --- The time-out ---------------------------------------------------------------------------

// Declared in services.h: exclock_set_timeout_target (TimeOutGoTo),
// exclock_set_timeout_limit (TimeOutLimit, seconds), exclock_get_timeout_limit,
// exclock_get_timeout_remaining (TimeOutRemaining, seconds),
// exclock_start_timeout and exclock_stop_timeout.
// Stops the timer, stores both, and starts it when both are nonzero, the
// engine runs and the presentation window exists.
void exclock_set_timeout(NodeId target, int32_t limit_ms);

// Module 19: the time-out's 16 bytes. A restored time-out clears its
// running words and starts again when it is set, the engine runs and the
// window exists.
int16_t exclock_state_handler(ModuleMessage* message);

// Forgets the time-out's start time (a new session).
void exclock_reset();
