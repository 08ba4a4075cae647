// PIG pictures from the fuzzer: converted from the other byte order and
// back (or the other way round), then walked with the state handlers on an
// 8-bit or a 32-bit screen. The picture lies in a buffer of exactly its
// size, so any read past it is caught.
//
// The first byte chooses: bit 0 converts to this machine's order first,
// bit 1 installs a palette under the checksum the kit's sample pictures
// name (so their palette maps apply), bit 2 a 32-bit screen. Conversions
// make palette maps for the player's built-in default palette.
#include <cstdint>
#include <cstring>
#include <vector>

#include "display/color.h"
#include "display/pig_format.h"
#include "display/pig_walk.h"
#include "resources/player_resources.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

constexpr uint32_t kChecksum = 0x0BADF00D;
// Which palette is installed: -1 none, 0 another, 1 the named one.
int installed = -1;

// The screen of the depth asked for; a new one when the depth changes. The
// last one stays to the end of the process: the window layer's own statics
// may be gone before a static host would be destroyed.
void screen_of(int bpp) {
  static win::UserTestHost* host = nullptr;
  static int depth = 0;
  if (depth == bpp) return;
  color_term();
  win::gdi_detach();
  delete host;
  host = new win::UserTestHost("", 32, 32, bpp);
  win::gdi_attach();
  pgn_player_resources_register();
  color_init();
  installed = -1;
  depth = bpp;
}

// Installs a palette under the checksum the kit's sample pictures name, or
// under another one.
void install_palette(bool named) {
  if (installed == int{named}) return;
  installed = named;
  win::LOGPALETTE lp;
  lp.palNumEntries = 1;
  lp.palPalEntry[0] = {.peRed = 1, .peGreen = 2, .peBlue = 3, .peFlags = 0};
  color_install(win::CreatePalette(&lp), named ? kChecksum : kChecksum + 1, COLOR_ORIGIN_GIVEN,
                COLOR_KEEP_STATIC);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const uint8_t how = data[0];
  screen_of((how & 4) ? 32 : 8);
  install_palette((how & 2) != 0);
  std::vector<uint8_t> picture(data + 1, data + size);
  auto bytes = static_cast<int32_t>(picture.size());
  int16_t first = (how & 1) ? 1 : 0;
  // Any answer will do: what is looked for is a read or write out of bounds.
  (void)pig_swap_picture(1, picture.data(), bytes, first);
  (void)pig_swap_picture(1, picture.data(), bytes, first ? 0 : 1);

  PigStream s;
  if (pig_open_read(1, picture.data(), bytes, &s) == 0) {
    PigDrawState state;
    pig_init_state(&state);
    s.state = &state;
    PigHandlerTable table;
    pig_fill_state_handlers(&table);
    (void)pig_run(&s, &table, PIG_HIGHEST_OPCODE);
    pig_close(&s);
    pig_free_state(&state);
  }
  return 0;
}
