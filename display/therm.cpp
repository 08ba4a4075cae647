#include "display/therm.h"

#include "core/mem/stub.h"

int16_t therm_register_class(win::HINSTANCE) {
  stub_note("therm_register_class");
  return 1;
}

int16_t therm_open(const char*, int32_t, int32_t, int16_t, int16_t) {
  stub_note("therm_open");
  return {};
}

void therm_set_range(int32_t, int32_t) { stub_note("therm_set_range"); }

void therm_set_value_args(int32_t, const char*, PfArgList) { stub_note("therm_set_value_args"); }

void therm_set_status_args(const char*, PfArgList) { stub_note("therm_set_status_args"); }

void therm_set_caption(const char*) { stub_note("therm_set_caption"); }

void therm_show_stop(int16_t) { stub_note("therm_show_stop"); }

int16_t therm_poll() {
  stub_note("therm_poll");
  return {};
}

void therm_close() { stub_note("therm_close"); }
