#include "display/ssb.h"

#include "core/mem/stub.h"

ScrollBar* ssb_create(win::HWND, int16_t, int16_t, int16_t, int16_t, SsbCallback, void*,
                      SsbDcProvider, int16_t) {
  stub_note("ssb_create");
  return {};
}

void ssb_free(ScrollBar*) { stub_note("ssb_free"); }

void ssb_set_rect(ScrollBar*, int16_t, int16_t, int16_t, int16_t) { stub_note("ssb_set_rect"); }

int32_t ssb_set_range(ScrollBar*, int16_t, int16_t, int16_t, int16_t, int16_t) {
  stub_note("ssb_set_range");
  return {};
}

int32_t ssb_set_units(ScrollBar*, int32_t, int16_t) {
  stub_note("ssb_set_units");
  return {};
}

int32_t ssb_get_units(const ScrollBar*) {
  stub_note("ssb_get_units");
  return {};
}

int32_t ssb_set_position(ScrollBar*, int32_t, int16_t) {
  stub_note("ssb_set_position");
  return {};
}

void ssb_draw(ScrollBar*, win::HDC) { stub_note("ssb_draw"); }

int16_t ssb_click(ScrollBar*, win::POINT) {
  stub_note("ssb_click");
  return {};
}

void ssb_set_window(ScrollBar*, win::HWND) { stub_note("ssb_set_window"); }

void ssb_set_thumb_shown(ScrollBar*, int16_t) { stub_note("ssb_set_thumb_shown"); }

void ssb_set_old_style(int16_t) { stub_note("ssb_set_old_style"); }

int16_t ssb_old_style() {
  stub_note("ssb_old_style");
  return {};
}

int16_t ssb_accepts() {
  stub_note("ssb_accepts");
  return {};
}
