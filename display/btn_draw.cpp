#include "display/btn_draw.h"

#include "core/mem/stub.h"

void btn_colors(win::HDC, ButtonColors*) { stub_note("btn_colors"); }

int16_t btn_layout(win::HDC, int16_t, const ButtonStyle*, const ButtonParts*, win::POINT,
                   const char*, const win::RECT*, uint8_t, int16_t, ButtonLayout*) {
  stub_note("btn_layout");
  return {};
}

void btn_draw(win::HDC, ButtonRef, const char*, int16_t, const win::RECT*, uint8_t, const char*) {
  stub_note("btn_draw");
}

void btn_draw_window_state(win::HDC, ButtonRef, const char*, int16_t, const win::RECT*, int16_t,
                           int16_t, uint8_t, int16_t) {
  stub_note("btn_draw_window_state");
}

int16_t btn_window_state(int16_t, int16_t, int16_t) {
  stub_note("btn_window_state");
  return {};
}

void btn_get_bounds(win::RECT*, ButtonRef, const char*, const win::RECT*, win::POINT*) {
  stub_note("btn_get_bounds");
}
