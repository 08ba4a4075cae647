// The colours of a piece: the root icon's colour properties and palettes.
#include "tools/piecekit/piecekit.h"

namespace pk {

uint32_t rgb_value(uint32_t rrggbb) {
  return (rrggbb >> 16 & 0xFF) | (rrggbb & 0xFF00) | (rrggbb & 0xFF) << 16;
}

Bytes palette_item(Order order, const std::vector<PaletteColor>& colors,
                   std::optional<uint16_t> count) {
  Fields f(order);
  f.w(0x300).w(count ? *count : static_cast<uint16_t>(colors.size()));
  for (const PaletteColor& c : colors) f.u8(c.r).u8(c.g).u8(c.b).u8(0);
  return f.bytes();
}

std::vector<PaletteColor> kit_palette(int entries) {
  std::vector<PaletteColor> out;
  if (entries == 16) {
    for (int i = 0; i < 16; ++i) {
      const auto v = static_cast<uint8_t>(17 * i);
      out.push_back({v, v, v});
    }
  } else if (entries == 256) {
    for (int i = 0; i < 256; ++i)
      out.push_back(
          {static_cast<uint8_t>(i), static_cast<uint8_t>(i / 2), static_cast<uint8_t>(255 - i)});
  }
  return out;
}

}  // namespace pk
