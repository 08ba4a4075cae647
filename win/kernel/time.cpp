#include "win/kernel/time.h"

#include <chrono>

#include "win/kernel/config.h"

namespace win {

namespace {
DWORD g_virtual_ms = 0;
}

void clock_virtual_advance(DWORD ms) { g_virtual_ms += ms; }

DWORD GetTickCount() {
  if (host_config().virtual_clock) return g_virtual_ms;
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

DWORD GetCurrentTime() { return GetTickCount(); }
DWORD timeGetTime() { return GetTickCount(); }

}  // namespace win
