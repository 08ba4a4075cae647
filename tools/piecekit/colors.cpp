// The root icon's settings: its colour properties and palettes, and the
// presentation window it asks for.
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

void set_window_settings(Order order, Icon& root, const WindowSettings& settings) {
  if (root.common.size() < kCommonSize) root.common.resize(kCommonSize);
  uint8_t& b0 = root.common[0];
  b0 = static_cast<uint8_t>((b0 & 0x09) | (settings.code & 0x0F) << 4);
  if (settings.title_bar) b0 |= 0x02;
  if (settings.menu_bar) b0 |= 0x04;
  auto bit = [&root](size_t byte, uint8_t mask, bool on) {
    root.common[byte] =
        static_cast<uint8_t>(on ? root.common[byte] | mask : root.common[byte] & ~mask);
  };
  bit(1, 0x40, settings.tall_menu);
  bit(8, 0x80, settings.centre);
  bit(10, 0x04, settings.new_metrics);
  if (!settings.origin) return;
  std::erase_if(root.props, [](const auto& p) { return p.first == kOriginItem; });
  // Two longs, x and width in the low words: the other platform keeps the
  // pairs as y, x and height, width, and the player turns the item as longs.
  const auto& o = *settings.origin;
  auto pair = [](int16_t low, int16_t high) {
    return static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16 | static_cast<uint16_t>(low);
  };
  root.props.push_back({kOriginItem, prop_longs(order, {pair(o[0], o[1]), pair(o[2], o[3])})});
}

}  // namespace pk
