/*
 * Serves the tick calls from the host's monotonic clock or from a virtual counter, chosen by
 * host_config() on each call. Counted reads can push the virtual counter on, while the uncounted
 * one leaves it and the read count alone.
 */
#include "win/kernel/time.h"

#include <time.h>

#include "win/kernel/config.h"

namespace win {
namespace {

DWORD g_virtual_ms = 0;
unsigned g_reads_since_move = 0;

DWORD host_ms() {
  // Milliseconds since the host started, as Windows counts from boot.
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // The sum is done in 64 bits, so only the final cast wraps, every 49.7 days or so.
  uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}

DWORD virtual_read() {
  if (++g_reads_since_move >= kClockReadsPerQuantum) {
    g_virtual_ms += kClockReadQuantumMs;
    g_reads_since_move = 0;
  }
  return g_virtual_ms;
}

}  // namespace

DWORD GetTickCount() { return host_config().virtual_clock ? virtual_read() : host_ms(); }
DWORD clock_now_uncounted() { return host_config().virtual_clock ? g_virtual_ms : host_ms(); }
DWORD GetCurrentTime() { return GetTickCount(); }
DWORD timeGetTime() { return GetTickCount(); }

void clock_virtual_advance(DWORD ms) {
  g_virtual_ms += ms;
  g_reads_since_move = 0;
}

void clock_virtual_set(DWORD ms) {
  g_virtual_ms = ms;
  g_reads_since_move = 0;
}

}  // namespace win
