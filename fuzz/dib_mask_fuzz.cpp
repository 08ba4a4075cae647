// Packed DIBs from the fuzzer, told they have a random number of bytes, into
// the key bitmap, the transparent and matte masks and the 1-bit DIB of an
// 8-bit one, on an 8-bit or a 32-bit screen; each is also drawn (whole and
// stretched from a source the key bytes give) into a small memory context,
// and its colour table made a palette and mapped onto one. The bytes said
// to be there are exactly those of a buffer of their own, so a read beyond
// them is caught.
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "display/dib.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

// The screen of the depth asked for; a new one when the depth changes. The
// last one stays to the end of the process: the window layer's own statics
// may be gone before a static host would be destroyed.
void screen_of(int bpp) {
  static win::UserTestHost* host = nullptr;
  static int depth = 0;
  if (depth == bpp) return;
  win::gdi_detach();
  delete host;
  host = new win::UserTestHost("", 64, 48, bpp);
  win::gdi_attach();
  depth = bpp;
}

// Pictures beyond 256 x 256 pixels are left out: masks of them are slow,
// and their size is no new path.
bool too_large(const uint8_t* dib, size_t size) {
  if (size < 12) return false;
  int64_t width = static_cast<int32_t>(le32_get(dib + 4));
  int64_t height = static_cast<int32_t>(le32_get(dib + 8));
  return (width < 0 ? -width : width) * (height < 0 ? -height : height) > 256 * 256;
}

// Draws the DIB into a small bitmap, and makes and maps its palette.
void draw_and_map(const uint8_t* dib, const uint8_t* bits, int64_t bytes, uint32_t key) {
  win::HDC screen = win::GetDC(0);
  win::HDC dc = win::CreateCompatibleDC(screen);
  win::HBITMAP bitmap = win::CreateCompatibleBitmap(screen, 16, 16);
  win::HGDIOBJ old = win::SelectObject(dc, bitmap);
  // The source from the key's bytes: a corner of -8..7 each way, a size of
  // -2..29 each way.
  auto side = [](uint32_t v) { return static_cast<int16_t>(v); };
  const int16_t left = side((key & 15) - 8), top = side((key >> 4 & 15) - 8);
  const win::RECT source{.left = left,
                         .top = top,
                         .right = side(left + (key >> 8 & 31) - 2),
                         .bottom = side(top + (key >> 13 & 31) - 2)};
  const win::RECT whole{.left = 0, .top = 0, .right = 16, .bottom = 16};
  const win::RECT part{.left = 2, .top = 3, .right = 11, .bottom = 9};
  dib_draw(dc, dib, bytes, &whole, &whole, win::SRCCOPY);
  dib_stretch(dc, dib, bits, bytes, &source, &part, win::SRCINVERT);
  win::SelectObject(dc, old);
  win::DeleteObject(bitmap);
  win::DeleteDC(dc);
  win::ReleaseDC(0, screen);
  win::HPALETTE own = dib_create_palette(dib, bytes);
  uint16_t indices[256];
  dib_map_colors(dib, bytes, indices,
                 own ? own : static_cast<win::HPALETTE>(win::GetStockObject(win::DEFAULT_PALETTE)));
  if (own) win::DeleteObject(own);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Byte 0: bits 0-1 the operation (key bitmap, transparent mask, matte
  // mask, 1-bit DIB), bit 2 a 32-bit screen, bit 3 the mask table kept / a
  // white mask colour, bits 4-7 moving the bits by -8..7 bytes from where
  // the table ends; bytes 1-3 the key colour; bytes 4-5 the bytes taken
  // from the DIB's end; then the DIB.
  if (size < 6 || size > (1u << 20)) return 0;
  uint8_t how = data[0];
  uint32_t key = uint32_t{data[1]} | uint32_t{data[2]} << 8 | uint32_t{data[3]} << 16;
  size_t cut = le16_get(data + 4);
  data += 6;
  size -= 6;
  if (too_large(data, size)) return 0;
  size_t available = size - cut % (size + 1);
  screen_of((how & 4) ? 32 : 8);
  std::unique_ptr<uint8_t[]> dib(new uint8_t[available ? available : 1]);
  std::memcpy(dib.get(), data, available);
  const auto bytes = static_cast<int64_t>(available);
  int64_t table =
      bytes >= 40 ? int64_t{le32_get(dib.get())} + dib_color_table_size(dib.get(), bytes) : 0;
  int64_t at = table + static_cast<int8_t>(how & 0xF0) / 16;
  const uint8_t* bits = dib.get() + (at < 0 ? 0 : at > bytes ? bytes : at);
  MemBlockRef mask = nullptr;
  switch (how & 3) {
    case 0:
      win::DeleteObject(dib_key_bitmap(dib.get(), bits, bytes, key));
      break;
    case 1:
      dib_make_plain_mask(dib.get(), bits, bytes, &mask, key,
                          (how & 8) ? MaskTable::kept : MaskTable::inverted);
      break;
    case 2:
      dib_make_mask(dib.get(), bits, bytes, &mask, key, (how & 8) ? 0x00FFFFFF : 0);
      break;
    default:
      mask = dib_one_bit_from_eight(dib.get(), bytes);
      break;
  }
  mem_free(mask);
  draw_and_map(dib.get(), bits, bytes, key);
  return 0;
}
