// The window layer's part of an internal error, thin until the layer has
// message boxes and key state.
#include <string>

#include "core/syserr.h"
#include "win/kernel/trace.h"

// Waits for MessageBox (MB_TASKMODAL | MB_ICONHAND | MB_OK): until then the
// box is a line on the "alert" channel, answered OK.
int16_t syserr_show_box(const char* caption, const char* text) {
  win::trace("alert",
             std::string("box \"") + (caption ? caption : "") + "\": " + (text ? text : ""));
  return 1;
}

// Waits for GetAsyncKeyState: until then no key is ever held down.
int16_t syserr_debug_keys_down() { return 0; }
