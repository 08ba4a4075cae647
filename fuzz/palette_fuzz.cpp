// Palettes from the fuzzer on the 8-bit screen: a saved state, as the
// learner's records hand it back, is restored (a palette is installed
// whatever it holds); or a LOGPALETTE in a memory block of the input's size
// is fitted in a mode and keep-static the first byte chooses, and then made
// and installed. A fitted block holds the statics at both ends.
#include <cstdint>
#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "display/color.h"
#include "resources/player_resources.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The screen and the module, made once; the host stays to the end of the
// process, as the window layer's statics may go first.
void start() {
  static bool started = false;
  if (started) return;
  started = true;
  new win::UserTestHost("", 64, 48, 8);
  win::gdi_attach();
  pgn_player_resources_register();
  check(color_init() == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  start();
  const uint8_t how = data[0];
  const uint8_t* bytes = data + 1;
  const auto n = static_cast<int32_t>(size - 1);
  if (how & 0x80) {
    check(color_restore_state(n ? bytes : nullptr, n) == 1);
    check(color_get_palette() != 0);
    return 0;
  }
  MemBlockRef lp = mem_dup_bytes(bytes, n);
  if (!lp) return 0;
  const ColorStatic keep = (how & 1) ? COLOR_KEEP_STATIC : COLOR_TAKE_STATIC;
  const auto mode = static_cast<ColorFitMode>((how >> 1) % 3);
  if (color_fit_palette(lp, keep, mode)) {
    check(le16_get(lp + 2) == 256);
    check(std::memcmp(lp + 4, "\0\0\0\0", 4) == 0);                  // black
    check(std::memcmp(lp + 4 + 4 * 255, "\xFF\xFF\xFF\0", 4) == 0);  // white
    if (how & 8) {
      win::HPALETTE made = 0;
      const uint32_t sum = color_build_palette(lp, keep, &made);
      check(sum == color_checksum(lp));
      color_install(made, sum, COLOR_ORIGIN_GIVEN, keep);
    }
  }
  mem_free(lp);
  return 0;
}
