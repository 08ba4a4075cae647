// The wait clock of Wait icons: a stopwatch and a limit per owner icon,
// timed by a TASK_CLOCK engine task that releases the wait when the limit
// has passed. It stands in for the clock object of the time limits (kind 5),
// which will also draw the countdown, until that object is built.
#pragma once
#include <cstdint>

#include "engine/services.h"

// Seconds to milliseconds, as the clock takes them: 2147483647 at most.
int32_t exwait_ms(double seconds);
// Starts the owner's clock with the limit unless it has one, and its task.
void exwait_start(NodeId owner, int32_t limit_ms, bool show);
// Forgets the owner's clock and removes its task.
void exwait_stop(NodeId owner);
// Holds every clock while the engine is paused (1), lets them run on (0).
void exwait_pause(int16_t pause);
// The task's period for a limit: limit / 128, 10000 for long limits, at least 1.
int32_t exwait_period(int32_t limit_ms);
// 1 while the owner has a clock.
int16_t exwait_running(NodeId owner);
// Forgets every clock (a new session).
void exwait_reset();
// The TASK_CLOCK handler: nonzero keeps the task.
int16_t exclock_task(int32_t owner, NodeId node);
