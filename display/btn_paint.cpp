#include "core/mem/stub.h"
#include "display/btn_draw.h"

void btn_paint_standard(win::HDC, int16_t, int16_t, const win::RECT*, const ButtonColors*, int16_t,
                        int16_t) {
  stub_note("btn_paint_standard");
}
