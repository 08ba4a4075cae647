#include "display/windoid.h"

#include "core/mem/stub.h"

int16_t windoid_init() {
  stub_note("windoid_init");
  return 1;
}

void windoid_term() { stub_note("windoid_term"); }

int16_t windoid_caption_height() {
  stub_note("windoid_caption_height");
  return {};
}

void windoid_update_caption_height() { stub_note("windoid_update_caption_height"); }

void windoid_mark(win::HWND) { stub_note("windoid_mark"); }

void windoid_unmark(win::HWND) { stub_note("windoid_unmark"); }

int16_t windoid_is(win::HWND) {
  stub_note("windoid_is");
  return {};
}

int16_t windoid_nc_message(win::HWND, win::UINT, win::WPARAM, win::LPARAM, win::LRESULT*) {
  stub_note("windoid_nc_message");
  return {};
}

win::LRESULT windoid_proc(win::HWND, win::UINT, win::WPARAM, win::LPARAM) {
  stub_note("windoid_proc");
  return {};
}

int16_t windoid_main_ncactivate(win::HWND, win::WPARAM, win::LPARAM, win::LRESULT*) {
  stub_note("windoid_main_ncactivate");
  return {};
}

void windoid_paint_frame(win::HWND) { stub_note("windoid_paint_frame"); }
