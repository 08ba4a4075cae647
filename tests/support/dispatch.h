// Dispatching the queue on the headless virtual clock, as a message loop
// would, for a while.
#pragma once
#include <cstdint>

#include "win/kernel/time.h"
#include "win/user/user.h"

namespace pgn_test {

// Dispatches what comes for `ms` virtual milliseconds.
inline void dispatch_for(win::DWORD ms) {
  const win::DWORD end = win::GetTickCount() + ms;
  while (static_cast<int32_t>(win::GetTickCount() - end) < 0) {
    win::MSG m;
    if (win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) {
      win::TranslateMessage(&m);
      win::DispatchMessage(&m);
    }
  }
}

}  // namespace pgn_test
