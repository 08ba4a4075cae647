#include "core/mem/stub.h"
#include "display/fx.h"

int16_t fx_effect(int16_t, win::HDC, win::HDC, const win::RECT*, int32_t, int32_t) {
  stub_note("fx_effect");
  return {};
}
