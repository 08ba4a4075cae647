#include "display/btnwin.h"

#include "core/mem/stub.h"

int16_t bmpbut_register_class(win::HINSTANCE) {
  stub_note("bmpbut_register_class");
  return 1;
}

int16_t custbutt_register_class() {
  stub_note("custbutt_register_class");
  return 1;
}
