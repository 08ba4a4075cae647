// The tick clocks. Real runs read the host's monotonic clock; headless runs
// (host_config().virtual_clock) read a virtual clock that moves only when the
// backend, the input script or a waiting reader moves it, so they are
// deterministic. Both are u32 milliseconds that wrap.
#pragma once
#include "win/kernel/types.h"

namespace win {

DWORD GetTickCount();
DWORD GetCurrentTime();
DWORD timeGetTime();

// The tick count as GetTickCount gives it, without counting as a read of
// the virtual clock: for the layer's own looks at the time (the headless
// backend asking whether its next event is due), which are not the
// program's and must not move its time.
DWORD clock_now_uncounted();

// Number of consecutive reads of the virtual clock, with no advance in
// between, after which a read moves it by kClockReadQuantumMs: the 8th read
// in a row returns a time 1 ms later, and counting starts again. Busy waits
// ("loop until 150 ms have passed") therefore end after a known number of
// reads, while a few reads in a row see the same time.
constexpr unsigned kClockReadsPerQuantum = 8;
constexpr DWORD kClockReadQuantumMs = 1;

// Moves the virtual clock forward (wrapping) or sets it; either restarts the
// count of reads. The backend advances it when it finds the queue empty.
void clock_virtual_advance(DWORD ms);
void clock_virtual_set(DWORD ms);

}  // namespace win
