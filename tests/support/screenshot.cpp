/*
 * Compares a picture with a reference PNG pixel by pixel and leaves files to look at when they
 * differ. Both entry points first bring their input, a rectangle of a screen or a PNG file, into
 * an Image of 0xRRGGBB values, then hand it to compare with a function that can write the actual
 * picture from its source. That function is called only for a missing reference or a mismatch, so
 * a match costs no output. The difference picture is built during the comparison itself and
 * written only if a pixel differs.
 */
#include "tests/support/screenshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace pgn_test {
namespace {

using win::host::Image;
using Outcome = ScreenshotComparison::Outcome;

// refs/menu.png gives menu. A name without the ending stays whole, and so does one that is nothing
// but .png.
std::string stem_of(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
    name.resize(name.size() - 4);
  return name;
}

// Any failure of stat counts as absent, so a reference in a folder that cannot be searched is
// reported as missing.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

ScreenshotComparison failed(Outcome outcome, std::string message) {
  ScreenshotComparison r;
  r.outcome = outcome;
  r.message = std::move(message);
  return r;
}

bool write_image(const Image& image, const std::string& path, std::string* error) {
  win::host::Screen s;
  s.width = image.width;
  s.height = image.height;
  s.bits_per_pixel = 32;
  s.pixels.resize(image.pixels.size() * 4);
  // Splits 0xRRGGBB into the screen's B, G, R bytes; the fourth stays 0 from the resize.
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    s.pixels[i * 4] = static_cast<uint8_t>(image.pixels[i]);
    s.pixels[i * 4 + 1] = static_cast<uint8_t>(image.pixels[i] >> 8);
    s.pixels[i * 4 + 2] = static_cast<uint8_t>(image.pixels[i] >> 16);
  }
  return win::host::write_png(s, 0, 0, s.width, s.height, path, error);
}

// write_actual(path, error) writes the actual picture as a PNG of its own kind.
ScreenshotComparison compare(
    const Image& actual, const std::function<bool(const std::string&, std::string*)>& write_actual,
    const std::string& reference, const std::string& out_dir) {
  std::string name = stem_of(reference), error;
  // Absence is settled before read_png, so that a new reference yields a candidate while a damaged
  // one is an error.
  if (!exists(reference)) {
    std::string candidate = out_dir + "/" + name + ".png";
    if (!write_actual(candidate, &error)) return failed(Outcome::error, error);
    return failed(Outcome::missing_reference, "no reference " + reference +
                                                  "; wrote the candidate " + candidate +
                                                  ": look at it, then copy it there");
  }
  Image ref;
  if (!win::host::read_png(reference, ref, &error)) return failed(Outcome::error, error);
  // The difference picture covers both sizes. A 10x10 picture against a 12x10 one has 20 pixels
  // that only the reference holds, so pictures of unequal size cannot match.
  int w = std::max(actual.width, ref.width), h = std::max(actual.height, ref.height);
  Image diff;
  diff.width = w;
  diff.height = h;
  diff.pixels.resize(static_cast<size_t>(w) * h);
  size_t differing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool in_a = x < actual.width && y < actual.height, in_r = x < ref.width && y < ref.height;
      uint32_t a = in_a ? actual.pixels[static_cast<size_t>(y) * actual.width + x] : 0;
      // The 0 only fills in for a pixel outside the picture; the test below asks for both to be
      // inside, so it does not pass for black.
      uint32_t r = in_r ? ref.pixels[static_cast<size_t>(y) * ref.width + x] : 0;
      uint32_t& d = diff.pixels[static_cast<size_t>(y) * w + x];
      if (in_a && in_r && a == r) {
        // Dividing the sum of three channels by 12 gives a quarter of their mean: white becomes
        // 765 / 12 = 63, which keeps equal areas dark beside the red.
        uint32_t grey = (((a >> 16) & 0xFF) + ((a >> 8) & 0xFF) + (a & 0xFF)) / 12;
        d = grey << 16 | grey << 8 | grey;
      } else {
        d = 0xFF0000;
        ++differing;
      }
    }
  }
  if (differing == 0) {
    ScreenshotComparison r;
    r.outcome = Outcome::match;
    return r;
  }
  std::string actual_path = out_dir + "/" + name + "-ACTUAL.png";
  std::string diff_path = out_dir + "/" + name + "-DIFF.png";
  // The difference picture is not tried once writing the actual one has failed, so error holds the
  // first reason.
  if (!write_actual(actual_path, &error) || !write_image(diff, diff_path, &error))
    return failed(Outcome::error, error);
  ScreenshotComparison r =
      failed(Outcome::mismatch, std::to_string(differing) + " pixels differ from " + reference +
                                    " (" + std::to_string(actual.width) + "x" +
                                    std::to_string(actual.height) + " against " +
                                    std::to_string(ref.width) + "x" + std::to_string(ref.height) +
                                    "); see " + actual_path + " and " + diff_path);
  r.differing_pixels = differing;
  return r;
}

}  // namespace

ScreenshotComparison compare_screenshot(const win::host::Screen& screen, int x, int y, int w, int h,
                                        const std::string& reference, const std::string& out_dir) {
  const int bpp = screen.bits_per_pixel;
  // x is compared with width - w because x + w could overflow. The size test on pixels comes last,
  // when the depth is known to be 8 or 32, and covers the indexing below.
  if ((bpp != 8 && bpp != 32) || w <= 0 || h <= 0 || x < 0 || y < 0 || x > screen.width - w ||
      y > screen.height - h ||
      screen.pixels.size() < static_cast<size_t>(screen.width) * screen.height * (bpp / 8))
    return failed(Outcome::error, "the rectangle is not inside the screen, or it has no pixels");
  Image actual;
  actual.width = w;
  actual.height = h;
  actual.pixels.resize(static_cast<size_t>(w) * h);
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      // Counts pixels, not bytes: an 8-bit screen uses it directly, a 32-bit one times 4.
      size_t at = (static_cast<size_t>(y) + row) * screen.width + x + col;
      uint32_t c;
      if (bpp == 8) {
        // Colours are compared, not palette indexes, so two indexes with the same colour count as
        // equal.
        c = screen.palette[screen.pixels[at]];
      } else {
        const uint8_t* p = &screen.pixels[at * 4];  // B, G, R, unused
        c = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
      }
      actual.pixels[static_cast<size_t>(row) * w + col] = c;
    }
  }
  // Writes from the screen itself instead of the converted Image. It holds references, which is
  // enough because compare uses it only during the call.
  auto write_actual = [&](const std::string& path, std::string* err) {
    return win::host::write_png(screen, x, y, w, h, path, err);
  };
  return compare(actual, write_actual, reference, out_dir);
}

ScreenshotComparison compare_png_file(const std::string& actual_path, const std::string& reference,
                                      const std::string& out_dir) {
  Image actual;
  std::string error;
  if (!win::host::read_png(actual_path, actual, &error)) return failed(Outcome::error, error);
  // Copies the file's bytes instead of encoding the decoded picture again, so what is left for
  // inspection is the file as it was written.
  auto copy = [&](const std::string& path, std::string* err) {
    std::ifstream in(actual_path, std::ios::binary);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    if (!in || !out) {
      *err = "cannot copy " + actual_path + " to " + path;
      return false;
    }
    return true;
  };
  return compare(actual, copy, reference, out_dir);
}

}  // namespace pgn_test
