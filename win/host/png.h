// Screenshots as PNG files: the player's --screenshot, the input script's
// screenshot command, and exact pixel comparison in tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "win/host/backend.h"

namespace win::host {

// Writes the rectangle x, y, w, h of the screen, which must lie inside it:
// an 8-bit screen as a palette PNG with the screen's 256 colours and its
// own indices, a 32-bit one as RGB. False, with a message, when the
// rectangle or the screen is bad or the file cannot be written.
bool write_png(const Screen& screen, int x, int y, int w, int h, const std::string& path,
               std::string* error);

// A picture read back: rows top down, each pixel 0x00RRGGBB.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};
bool read_png(const std::string& path, Image& image, std::string* error);

}  // namespace win::host
