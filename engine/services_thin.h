// What tests may do to the engine's stand-ins that the engine itself would
// do: run something in each idle step, stop or restart the synchronisation
// clock, look at the stepper's hold, set the current icons and start the
// stand-ins' state afresh.
#pragma once
#include <cstdint>

#include "engine/services.h"

// Called by every ex_engine_step with its context; null: nothing.
using ExThinStepHook = void (*)(void* context);
void ex_thin_set_step_hook(ExThinStepHook hook, void* context);

// The synchronisation clock started again from now with no trigger armed,
// as a fresh session does; stopped (pause 1) or running again (0), as the
// engine's pause and resume do.
void experm_thin_sync_reset();
void experm_thin_sync_pause(int16_t pause);

// 1 while the flowline stepper is on hold.
int16_t exkernel_thin_held();

// Every stand-in back to its start, as a new run of the program finds it:
// the input state, the executing and current icons, the stepper's pause and
// hold, the execution fields, the resume flag and icon, the icon log, the
// last key, the time-out limit, the random generator, the synchronisation
// clock (running from now) and the step hook. The variable store has a
// reset of its own (exvar_thin_reset, engine/exvar.h).
void ex_thin_reset();
// What the stepper will answer, set by tests until it lands: the current
// interaction, decision and framework.
void ex_thin_set_current(NodeId interaction, NodeId decision, NodeId framework);
