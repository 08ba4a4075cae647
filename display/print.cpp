#include "display/print.h"

#include "core/mem/stub.h"

void print_screen(int16_t, int16_t) { stub_note("print_screen"); }

int16_t printer_setup() {
  stub_note("printer_setup");
  return {};
}

void printer_forget_setup() { stub_note("printer_forget_setup"); }

void printer_profile_changed(const char*) { stub_note("printer_profile_changed"); }

void printer_page_size(win::SIZE*, win::HDC) { stub_note("printer_page_size"); }

int32_t print_to_x(int32_t) {
  stub_note("print_to_x");
  return {};
}

int32_t print_to_y(int32_t) {
  stub_note("print_to_y");
  return {};
}
