// What SetPalette reads and module 23 keeps come from files and records a
// crash, another program or another build may have left. The first byte
// chooses:
// - bit 7 set: the next 48 bytes (short ones padded with zeros) are the
//   drawing style's stored block; a block restored is saved back byte for
//   byte, a damaged one leaves the default style. The style then draws a
//   rectangle, an oval and a line (its corners the 8 bytes after the block,
//   if any) into a memory context, as the shapes of Box, Circle and Line do.
// - clear: the rest is a palette file, a RIFF palette or a bitmap. Its
//   entries, when it has some, are made into a palette and, with bit 0 set,
//   installed on the 8-bit screen with the flags of bits 1 to 6, as
//   SetPalette does.
// Nothing may crash, whatever the bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "display/color.h"
#include "display/gfx.h"
#include "display/screen.h"
#include "expr/sf_graf.h"
#include "resources/player_resources.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

win::HDC memory = 0;

// The screen, the palette module and a memory context, made once; the host
// stays to the end of the process, as the window layer's statics may go
// first.
void start() {
  static bool started = false;
  if (started) return;
  started = true;
  new win::UserTestHost("", kWidth, kHeight, 8);
  win::gdi_attach();
  pgn_player_resources_register();
  check(color_init() == 1);
  memory = win::CreateCompatibleDC(0);
  win::HDC screen = win::GetDC(0);
  win::SelectObject(memory, win::CreateCompatibleBitmap(screen, kWidth, kHeight));
  win::ReleaseDC(0, screen);
}

void style_block(const uint8_t* bytes, size_t size) {
  uint8_t block[SFGRAF_STATE_SIZE] = {};
  std::memcpy(block, bytes, std::min<size_t>(size, SFGRAF_STATE_SIZE));
  const int16_t answer = sfgraf_restore_state(block);
  uint8_t saved[SFGRAF_STATE_SIZE];
  sfgraf_save_state(saved);
  if (answer == 0) {
    check(std::memcmp(saved, block, SFGRAF_STATE_SIZE) == 0);
  } else {
    check(answer == 5000);
    GraphicStyle defaults;
    gfx_default_style(&defaults);
    uint8_t stored[SFGRAF_STATE_SIZE];
    gfx_style_store(stored, defaults);
    check(std::memcmp(saved, stored, SFGRAF_STATE_SIZE) == 0);
  }
  check(sfgraf_dragging() == 0);
  win::POINT a{.x = 2, .y = 3}, b{.x = 40, .y = 30};
  if (size >= SFGRAF_STATE_SIZE + 8) {
    const uint8_t* corners = bytes + SFGRAF_STATE_SIZE;
    a = {.x = static_cast<int16_t>(le16_get(corners)),
         .y = static_cast<int16_t>(le16_get(corners + 2))};
    b = {.x = static_cast<int16_t>(le16_get(corners + 4)),
         .y = static_cast<int16_t>(le16_get(corners + 6))};
  }
  win::RECT r;
  rect_from_points(a, b, &r);
  const GraphicStyle style = sfgraf_style();
  gfx_rect(memory, &style, &r, 0xFFFFFF);
  gfx_oval(memory, &style, &r, 0xFFFFFF);
  gfx_line(memory, &style, a, b, 0xFFFFFF);
}

void palette_file(const uint8_t* bytes, size_t size, uint8_t how) {
  // The file's bytes in a buffer of their own size, so that a read past
  // them is seen.
  std::vector<uint8_t> file(bytes, bytes + size);
  std::vector<win::PALETTEENTRY> entries;
  const int16_t answer = sfgraf_read_palette(file.empty() ? nullptr : file.data(),
                                             static_cast<int32_t>(size), &entries);
  if (answer != 0) {
    check(answer == 4 && entries.empty());
    return;
  }
  check(entries.size() <= 256);
  // Every entry lies inside the file: four bytes each after a header.
  check(4 * entries.size() < size);
  // A palette of none reads, but no palette is made of it.
  if (entries.empty()) return;
  const MemBlockOwner block(
      pal_logpalette_new(entries.data(), static_cast<int32_t>(entries.size())));
  check(block != nullptr);
  const win::HPALETTE palette =
      win::CreatePalette(reinterpret_cast<const win::LOGPALETTE*>(block.get()));
  check(palette != 0);
  if (!(how & 1)) {
    win::DeleteObject(palette);
    return;
  }
  const auto flags = static_cast<uint16_t>((how >> 1) & 0x3F);
  const ColorAdopt adopt = flags & 2 ? COLOR_ADOPT_HANDLE : COLOR_COPY_ENTRIES;
  if (!color_set_palette(palette, 0, flags, adopt)) win::DeleteObject(palette);
  check(color_get_palette() != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  start();
  const uint8_t how = data[0];
  if (how & 0x80)
    style_block(data + 1, size - 1);
  else
    palette_file(data + 1, size - 1, how);
  return 0;
}
