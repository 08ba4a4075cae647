// What the program frame calls of the display and interface modules that
// are not built yet: their start and stop.
// Each stand-in does the least the frame needs and reports itself once on
// the "stub" channel (core/mem/stub.h).
#pragma once
#include <cstdint>

#include "win/user/user.h"

// --- Start-up and shut-down ----------------------------------------------------

int16_t bmpbut_register_class(win::HINSTANCE instance);  // nonzero when done
int16_t btn_init();                                      // nonzero when done
void btn_term();

// --- What a piece brings: button styles ---------------------------------------------

// The world's stored button styles made ready.
void btn_world_setup(int16_t world);
