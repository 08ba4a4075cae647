#include "display/about.h"

#include "core/mem/stub.h"

int16_t about_show(int16_t) {
  stub_note("about_show");
  return {};
}

win::LRESULT about_proc(win::HWND, win::UINT, win::WPARAM, win::LPARAM) {
  stub_note("about_proc");
  return {};
}
