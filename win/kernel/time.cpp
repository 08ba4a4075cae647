#include "win/kernel/time.h"

#include <chrono>

namespace win {

DWORD GetTickCount() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

DWORD GetCurrentTime() { return GetTickCount(); }
DWORD timeGetTime() { return GetTickCount(); }

}  // namespace win
