/*
 * Sets up the headless screen that the drawing tests run on, reads its pixels, checks parts of it
 * against reference images and packs DIBs in memory. The host must exist before the drawing layer
 * is attached, and the screen DC comes last; taking down goes the other way round.
 */
#include "tests/win/gdi/gdi_fixture.h"

#include <cstdlib>
#include <cstring>

#include "tests/support/screenshot.h"
#include "win/host/png.h"

namespace gditest {

void GdiTest::attach(int bits_per_pixel, int width, int height) {
  if (screen) ReleaseDC(0, screen);
  screen = 0;
  gdi_detach();
  // Assignment alone would build the new host while the old one still exists.
  host.reset();
  host = std::make_unique<UserTestHost>("", width, height, bits_per_pixel);
  gdi_attach();
  screen = GetDC(0);
}

void GdiTest::TearDown() {
  if (screen) ReleaseDC(0, screen);
  gdi_detach();
  host.reset();
}

uint32_t GdiTest::pixel(int x, int y) const {
  const host::Screen& s = host->screen;
  size_t i = static_cast<size_t>(y) * s.width + x;
  if (s.bits_per_pixel == 8) return s.pixels[i];
  uint32_t v;
  std::memcpy(&v, &s.pixels[i * 4], 4);
  // Drops the unused top byte, leaving 0x00RRGGBB.
  return v & 0xFFFFFF;
}

void GdiTest::golden(const std::string& name, int x, int y, int w, int h) {
  std::string ref = std::string(PGN_GDI_GOLDEN) + "/" + name + ".png";
  const char* update = std::getenv("PGN_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::string err;
    ASSERT_TRUE(host::write_png(host->screen, x, y, w, h, ref, &err)) << err;
    return;
  }
  auto r = pgn_test::compare_screenshot(host->screen, x, y, w, h, ref, PGN_GDI_OUT);
  EXPECT_TRUE(r.ok()) << r.message;
}

// The rows in bits are copied as given, so the caller pads them and orders them. A negative height
// means top-down rows.
Dib make_dib(int width, int height, int bpp, uint32_t compression,
             const std::vector<uint32_t>& colors, const std::vector<uint8_t>& bits) {
  Dib d;
  BITMAPINFOHEADER h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = static_cast<WORD>(bpp);
  h.biCompression = compression;
  h.biClrUsed = static_cast<DWORD>(colors.size());
  h.biSizeImage = static_cast<DWORD>(bits.size());
  d.bytes.resize(sizeof h + 4 * colors.size());
  std::memcpy(d.bytes.data(), &h, sizeof h);
  for (size_t i = 0; i < colors.size(); ++i) {
    uint32_t c = colors[i];  // 0x00RRGGBB
    uint8_t q[4] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                    static_cast<uint8_t>(c >> 16), 0};
    std::memcpy(&d.bytes[sizeof h + 4 * i], q, 4);
  }
  // With two colours the bits start at 40 + 2 * 4 = 48.
  d.bits_offset = d.bytes.size();
  d.bytes.insert(d.bytes.end(), bits.begin(), bits.end());
  return d;
}

}  // namespace gditest
