// The mouse input of the engine (engine/exclick.h). Until the left button's
// states land every message only reaches the triggers, as before.
#include "engine/exclick.h"

#include "core/mem/stub.h"

void exclick_route(win::UINT, win::LPARAM) { stub_note("exclick_route"); }
void exclick_mouse_down(win::POINT, int16_t) { stub_note("exclick_mouse_down"); }
void exclick_mouse_move(win::POINT) { stub_note("exclick_mouse_move"); }
void exclick_mouse_up(win::POINT) { stub_note("exclick_mouse_up"); }
void exclick_other_button(win::UINT, win::POINT) { stub_note("exclick_other_button"); }
int16_t exclick_judge_click(win::POINT, int16_t) {
  stub_note("exclick_judge_click");
  return 0;
}
int16_t exclick_get_last_click(win::POINT* point, uint32_t* ticks, uint32_t* object) {
  stub_note("exclick_get_last_click");
  if (point) *point = {};
  if (ticks) *ticks = 0;
  if (object) *object = 0;
  return 0;
}
void exclick_capture(ExclickPointProc, ExclickPointProc) { stub_note("exclick_capture"); }
void exclick_set_capture() { stub_note("exclick_set_capture"); }
void exclick_release_capture() { stub_note("exclick_release_capture"); }
void exclick_capture_lost() { stub_note("exclick_capture_lost"); }
void exclick_set_after_release(ExclickAfterRelease, int32_t, int32_t) {
  stub_note("exclick_set_after_release");
}
void exbutton_highlight(NodeId) { stub_note("exbutton_highlight"); }
void exbutton_flash_highlight(NodeId) { stub_note("exbutton_flash_highlight"); }
ExclickState exclick_state() { return EXCLICK_IDLE; }
ExobjName exclick_pressed_object() { return {}; }
int16_t exclick_hilite_shown() { return 0; }
void exclick_init() { stub_note("exclick_init"); }
