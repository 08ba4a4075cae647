// A palette of one entry installed under a checksum, for the picture tests
// and the picture fuzzer: palette maps apply when they name it.
#pragma once
#include <cstdint>

#include "display/color.h"
#include "win/gdi/gdi.h"

namespace pgn_test {

inline void install_palette(uint32_t checksum) {
  win::LOGPALETTE lp;
  lp.palNumEntries = 1;
  lp.palPalEntry[0] = {.peRed = 1, .peGreen = 2, .peBlue = 3, .peFlags = 0};
  color_install(win::CreatePalette(&lp), checksum, COLOR_ORIGIN_GIVEN, COLOR_KEEP_STATIC);
}

}  // namespace pgn_test
