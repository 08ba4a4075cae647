// The window-layer part of an internal error: the box and the key state.
#include "core/text/syserr.h"
#include "win/user/user.h"

int16_t syserr_show_box(const char* caption, const char* text) {
  return static_cast<int16_t>(
      win::MessageBox(0, text, caption, win::MB_TASKMODAL | win::MB_ICONHAND | win::MB_OK));
}

int16_t syserr_debug_keys_down() {
  return win::GetAsyncKeyState(win::VK_CONTROL) < 0 && win::GetAsyncKeyState(win::VK_MENU) < 0;
}
