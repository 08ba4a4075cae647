#include "display/pending.h"

#include "core/mem/stub.h"

// Waits for the bitmap buttons: until then no class is registered.
int16_t bmpbut_register_class(win::HINSTANCE) {
  stub_note("bmpbut_register_class");
  return 1;
}

// Waits for the button styles.
int16_t btn_init() {
  stub_note("btn_init");
  return 1;
}

// Waits for the button styles.
void btn_term() { stub_note("btn_term"); }

// Waits for the button styles.
void btn_world_setup(int16_t) { stub_note("btn_world_setup"); }
