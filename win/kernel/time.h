// The tick clocks. Real runs read the host's monotonic clock; headless runs
// read a virtual clock that moves only when the backend, the input script or
// a waiting reader moves it, so they are deterministic.
#pragma once
#include "win/kernel/types.h"

namespace win {

DWORD GetTickCount();
DWORD GetCurrentTime();
DWORD timeGetTime();

// Moves the virtual clock on by ms (headless runs).
void clock_virtual_advance(DWORD ms);

}  // namespace win
