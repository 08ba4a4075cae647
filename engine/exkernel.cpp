// The flowline stepper (engine/exkernel.h).
#include "engine/exkernel.h"

// Module 1: answers every operation with 0 until the stepper's state lands.
int16_t exkernel_module(ModuleMessage*) { return 0; }
