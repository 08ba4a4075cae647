/*
 * Saves a rectangle of the screen as a PNG and loads a PNG into packed pixels, both through
 * libpng's simplified API. Writing checks its input, then takes one of two paths by pixel depth
 * that meet at a shared error check. Reading takes the header first, then the pixels, with a size
 * limit in between.
 */
#include "win/host/png.h"

#include <png.h>

#include <cstring>

namespace win::host {
namespace {

// Returns false so that callers can report and leave in one statement; a null error drops the
// message.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool write_png(const Screen& screen, int x, int y, int w, int h, const std::string& path,
               std::string* error) {
  if (screen.bits_per_pixel != 8 && screen.bits_per_pixel != 32)
    return fail(error, "the screen has " + std::to_string(screen.bits_per_pixel) +
                           " bits per pixel; PNG files are written from 8 or 32");
  const size_t bpp = static_cast<size_t>(screen.bits_per_pixel / 8);
  if (screen.width <= 0 || screen.height <= 0 ||
      screen.pixels.size() < static_cast<size_t>(screen.width) * screen.height * bpp)
    return fail(error, "the screen has no pixels yet");
  // Subtracting keeps x + w from overflowing: on a 640 pixel wide screen with w 600, x may be at
  // most 40.
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x > screen.width - w || y > screen.height - h)
    return fail(error, "the rectangle " + std::to_string(x) + "," + std::to_string(y) + " " +
                           std::to_string(w) + "x" + std::to_string(h) +
                           " is not inside the screen");

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  int ok = 0;
  if (screen.bits_per_pixel == 8) {
    uint8_t colormap[256 * 3];
    for (int i = 0; i < 256; ++i) {
      colormap[i * 3] = static_cast<uint8_t>(screen.palette[i] >> 16);
      colormap[i * 3 + 1] = static_cast<uint8_t>(screen.palette[i] >> 8);
      colormap[i * 3 + 2] = static_cast<uint8_t>(screen.palette[i]);
    }
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = 256;
    // The rectangle is written in place: first points at its top left pixel, and the full screen
    // width as row stride skips the pixels beside it.
    const uint8_t* first = &screen.pixels[static_cast<size_t>(y) * screen.width + x];
    ok = png_image_write_to_file(&image, path.c_str(), 0, first, screen.width, colormap);
  } else {
    // Screen pixels are 0x00RRGGBB words in memory order B, G, R, unused.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int row = 0; row < h; ++row) {
      const uint8_t* src = &screen.pixels[((static_cast<size_t>(y) + row) * screen.width + x) * 4];
      uint8_t* dst = &rgb[static_cast<size_t>(row) * w * 3];
      for (int col = 0; col < w; ++col, src += 4, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    }
    image.format = PNG_FORMAT_RGB;
    ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), w * 3, nullptr);
  }
  if (!ok) {
    std::string why = image.message;
    png_image_free(&image);
    return fail(error, "cannot write " + path + ": " + why);
  }
  return true;
}

bool read_png(const std::string& path, Image& out, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    std::string why = image.message;
    png_image_free(&image);
    return fail(error, "cannot read " + path + ": " + why);
  }
  // Checked before the buffer is allocated, so the header's size alone cannot demand more than
  // 16384 * 16384 * 3 bytes.
  if (image.width > 16384 || image.height > 16384) {
    png_image_free(&image);
    return fail(error, "cannot read " + path + ": larger than 16384 pixels a side");
  }
  // Must be set before PNG_IMAGE_SIZE, which depends on it; libpng converts other PNG layouts to
  // this one.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // Transparent pixels are blended onto black, as the RGB result has no alpha.
  png_color black{0, 0, 0};
  if (!png_image_finish_read(&image, &black, rgb.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return fail(error, "cannot read " + path + ": " + why);
  }
  // The caller's image is touched only from here on, so a failed read leaves it as it was.
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (size_t i = 0; i < out.pixels.size(); ++i)
    out.pixels[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  return true;
}

}  // namespace win::host
