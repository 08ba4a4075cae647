// What tests may do to the engine's stand-ins that the engine itself would
// do: run something in each idle step, stop or restart the synchronisation
// clock, and look at the stepper's hold.
#pragma once
#include <cstdint>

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
