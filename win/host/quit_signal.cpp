/*
 * Latches SIGTERM and SIGHUP in one atomic flag that ordinary code polls and clears.
 */
#include "win/host/quit_signal.h"

#include <atomic>
#include <csignal>

namespace win::host {
namespace {

std::atomic<bool> g_quit{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs a lock-free flag");

extern "C" void on_quit_signal(int) { g_quit.store(true); }

}  // namespace

void quit_signals_install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;  // the program's own reads and writes go on undisturbed
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

// Reading and clearing are one atomic step, so a signal landing between them is not lost; several
// before a take count as one.
bool quit_signal_take() { return g_quit.exchange(false); }

}  // namespace win::host
