// A headless screen with the window and drawing layers attached, and the
// golden-image check of the drawing tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace gditest {

using namespace win;

class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override { attach(8); }
  void TearDown() override;
  void attach(int bits_per_pixel, int width = 640, int height = 480);
  // The screen pixel: an index on 8-bit screens, else 0x00RRGGBB.
  uint32_t pixel(int x, int y) const;
  // Compares the screen's rectangle with golden/NAME.png; with
  // PGN_UPDATE_GOLDEN=1 in the environment the reference is written instead.
  void golden(const std::string& name, int x, int y, int w, int h);

  std::unique_ptr<UserTestHost> host;
  HDC screen = 0;  // GetDC(0), released at the end
};

// A packed DIB in memory: the header, the colour table, then the bits.
struct Dib {
  std::vector<uint8_t> bytes;
  size_t bits_offset = 0;
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(bytes.data()); }
  BITMAPINFO* info() { return reinterpret_cast<BITMAPINFO*>(bytes.data()); }
  const uint8_t* bits() const { return bytes.data() + bits_offset; }
};
Dib make_dib(int width, int height, int bpp, uint32_t compression,
             const std::vector<uint32_t>& colors, const std::vector<uint8_t>& bits);

}  // namespace gditest
