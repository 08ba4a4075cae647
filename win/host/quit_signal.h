// SIGTERM and SIGHUP ask the program to close, as the window's close box
// does. The handler only sets a flag; each backend turns it into a
// quit_request event the next time it is asked for one.
#pragma once

namespace win::host {

// Installs the handlers; calling it again does nothing.
void quit_signals_install();
// True once after such a signal arrived.
bool quit_signal_take();

}  // namespace win::host
