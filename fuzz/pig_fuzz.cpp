// PIG pictures from the fuzzer: converted from the other byte order and
// back (or the other way round), then walked with the state handlers on an
// 8-bit or a 32-bit screen, drawn into a small memory context and hit
// tested at a few points. The picture lies in a buffer of exactly its size
// (for drawing and hit testing, a memory block of exactly its size), so any
// read past it is caught.
//
// The first byte chooses: bit 0 converts to this machine's order first,
// bit 1 installs a palette under the checksum the kit's sample pictures
// name (so their palette maps apply), bit 2 a 32-bit screen. Conversions
// make palette maps for the player's built-in default palette.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mem/mem.h"
#include "display/color.h"
#include "display/pig_draw.h"
#include "display/pig_format.h"
#include "display/pig_hit.h"
#include "display/pig_walk.h"
#include "resources/player_resources.h"
#include "tests/display/pig_palette.h"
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
  pgn_test::install_palette(named ? kChecksum : kChecksum + 1);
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

  // Drawn into a 32 x 32 memory context of the screen's format, the
  // picture's frame on its corner, and hit tested there.
  MemBlockRef block = mem_dup_bytes(picture.data(), bytes);
  if (!block) return 0;
  win::HDC screen = win::GetDC(0);
  win::HDC dc = win::CreateCompatibleDC(screen);
  win::HBITMAP bitmap = win::CreateCompatibleBitmap(screen, 32, 32);
  win::ReleaseDC(0, screen);
  win::HGDIOBJ before = win::SelectObject(dc, bitmap);
  const win::POINT origin{};
  const PigDrawRequest request{.dc = dc, .picture = block, .owner = 1, .origin = &origin};
  (void)pig_render(&request);
  for (int16_t at : {0, 5, 17}) {
    const win::POINT point{.x = at, .y = at};
    const win::RECT probe{.left = static_cast<int16_t>(at - 2),
                          .top = static_cast<int16_t>(at - 2),
                          .right = static_cast<int16_t>(at + 2),
                          .bottom = static_cast<int16_t>(at + 2)};
    (void)pig_hit_test(1, block, point, &probe, PigHitText::test);
  }
  win::SelectObject(dc, before);
  win::DeleteObject(bitmap);
  win::DeleteDC(dc);
  mem_free(block);
  return 0;
}
