#include "display/fx.h"

#include "core/mem/stub.h"

int16_t fx_run(win::HDC, win::HDC, const win::RECT*, const win::RECT*, int16_t, NodeId, int16_t) {
  stub_note("fx_run");
  return {};
}

int16_t fx_get_params(NodeId, int16_t, FxParams*) {
  stub_note("fx_get_params");
  return {};
}

FxDefaults fx_defaults(int16_t) {
  stub_note("fx_defaults");
  return {};
}

int16_t fx_pace(uint32_t, int32_t, int32_t, int32_t) {
  stub_note("fx_pace");
  return {};
}

void fx_copy_cell(win::HDC, win::HDC, const win::RECT*, int32_t, int32_t, int32_t, int32_t,
                  uint32_t) {
  stub_note("fx_copy_cell");
}

int32_t fx_plugins_init() {
  stub_note("fx_plugins_init");
  return {};
}

void fx_plugins_term() { stub_note("fx_plugins_term"); }

PendingTransition* fx_pending() {
  stub_note("fx_pending");
  return {};
}

int16_t fx_plugin_index(const char*) {
  stub_note("fx_plugin_index");
  return {};
}

const void* fx_plugin_class(int16_t) {
  stub_note("fx_plugin_class");
  return {};
}

int16_t fx_plugin_count() {
  stub_note("fx_plugin_count");
  return {};
}

void fx_report_missing(const char*) { stub_note("fx_report_missing"); }

namespace {
FxBlit blit_fn = nullptr;
}

void fx_set_blit(FxBlit blit) { blit_fn = blit; }

win::BOOL fx_blit(win::HDC target, int x, int y, int width, int height, win::HDC source,
                  int source_x, int source_y, win::DWORD rop) {
  if (blit_fn) return blit_fn(target, x, y, width, height, source, source_x, source_y, rop);
  return win::BitBlt(target, x, y, width, height, source, source_x, source_y, rop);
}
