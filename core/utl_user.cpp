// The utilities that ask the window layer, thin until it has a message
// queue, key state, cursor and beep for the core.
#include "core/utl.h"
#include "engine/services.h"

// Waits for GetAsyncKeyState and PeekMessage: until then no key is held.
int16_t utl_ctrl_break() { return 0; }

// Waits for PeekMessage: until then no message waits.
int16_t utl_esc_pending(uint32_t) { return 0; }

// Waits for GetAsyncKeyState and PeekMessage: until then no button is down.
int16_t utl_mouse_still_down() { return 0; }

// Waits for PeekMessage: until then there is no queue to look at.
void utl_peek_yield() {}

// Waits for GetCursorPos and ScreenToClient: until then the cursor is at 0,0.
void utl_cursor_pos(uint32_t, UtlPoint* out) {
  if (out) *out = UtlPoint{0, 0};
}

// Waits for MessageBeep for the beep itself; the sound is stopped already.
void utl_beep(int16_t) { exsound_stop(1); }

void utl_beep_default() { utl_beep(-1); }
