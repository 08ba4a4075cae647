/*
 * Checks the PNG writer and reader against each other and against fixed header bytes, then the
 * screenshot comparison built on such files. Small screens with computed pixels are written into a
 * temporary folder, read back and compared with what pixel_of takes from the screen. The
 * comparison tests then go through its outcomes (missing reference, match, mismatch, error) and
 * the files it leaves in the same folder.
 */
#include "win/host/png.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/screenshot.h"
#include "win/host/backend.h"

namespace {

using win::host::Image;
using win::host::Screen;

// A fresh folder per test, removed afterwards.
class PngFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "pngXXXXXX";
    // mkdtemp replaces the six X characters in place, so the name is copied to dir_ only after the
    // call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  bool exists(const std::string& name) const { return ::access(path(name).c_str(), F_OK) == 0; }
  // The raw file, for looking at PNG header fields. A file that cannot be opened gives an empty
  // vector.
  std::vector<uint8_t> bytes(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A failed read is recorded but does not stop the test, which is why several callers assert the
  // size before they index the pixels.
  Image read(const std::string& name) const {
    Image image;
    std::string error;
    EXPECT_TRUE(win::host::read_png(path(name), image, &error)) << error;
    return image;
  }

  std::string dir_;
};

// 16x16 pixels holding every index once, with a palette whose three
// channels all differ.
Screen palette_screen() {
  Screen s;
  s.width = 16;
  s.height = 16;
  s.bits_per_pixel = 8;
  for (int i = 0; i < 256; ++i) {
    // Red is i, green 255 - i and blue i * 37 modulo 256, as 0x00RRGGBB. Entry 16 is 0x10EF50. Red
    // alone makes every entry distinct, so a wrong index or swapped channels show up as a wrong
    // colour.
    s.palette[i] = static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(255 - i) << 8 |
                   static_cast<uint32_t>((i * 37) & 0xFF);
    s.pixels.push_back(static_cast<uint8_t>(i));
  }
  return s;
}

Screen true_colour_screen(int w, int h) {
  Screen s;
  s.width = w;
  s.height = h;
  s.bits_per_pixel = 32;
  for (int i = 0; i < w * h; ++i) {
    // Unsigned multiplication wraps and the mask clears the top byte. The first pixel is 0x3779B9,
    // stored below with its low byte first as B9 79 37 00.
    uint32_t c = 0x00FFFFFFu & (0x9E3779B9u * static_cast<uint32_t>(i + 1));
    for (int b = 0; b < 4; ++b) s.pixels.push_back(static_cast<uint8_t>(c >> (8 * b)));
  }
  return s;
}

// The colour a correct PNG must give back, as 0x00RRGGBB, worked out without the PNG code. Rows
// follow each other without padding.
uint32_t pixel_of(const Screen& s, int x, int y) {
  size_t at = static_cast<size_t>(y) * s.width + x;
  if (s.bits_per_pixel == 8) return s.palette[s.pixels[at]];
  const uint8_t* p = &s.pixels[at * 4];
  return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

TEST_F(PngFiles, PaletteScreenRoundTripsAsAPalettePng) {
  Screen s = palette_screen();
  std::string error;
  // The offset and the unequal sides would expose a swap of x and y: the first pixel written is
  // the one at 3,2, index 2 * 16 + 3 = 35.
  ASSERT_TRUE(win::host::write_png(s, 3, 2, 10, 12, path("part.png"), &error)) << error;
  std::vector<uint8_t> file = bytes("part.png");
  // 33 bytes are the 8 byte signature and the whole IHDR chunk: length 4, type 4, data 13,
  // checksum 4. Bit depth follows width and height, at 8 + 8 + 8 = 24.
  ASSERT_GT(file.size(), 33u);
  EXPECT_EQ(file[24], 8);  // IHDR bit depth
  EXPECT_EQ(file[25], 3);  // IHDR colour type: palette
  std::string text(file.begin(), file.end());
  size_t plte = text.find("PLTE");
  ASSERT_NE(plte, std::string::npos);
  // A chunk's length stands big-endian in the four bytes before its type; the low two are enough
  // for 256 * 3 = 768.
  EXPECT_EQ((file[plte - 2] << 8) | file[plte - 1], 768);  // all 256 colours
  Image image = read("part.png");
  ASSERT_EQ(image.width, 10);
  ASSERT_EQ(image.height, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 10; ++x)
      ASSERT_EQ(image.pixels[y * 10 + x], pixel_of(s, x + 3, y + 2)) << x << "," << y;
}

TEST_F(PngFiles, TrueColourScreenRoundTripsAsRgb) {
  Screen s = true_colour_screen(7, 5);
  std::string error;
  ASSERT_TRUE(win::host::write_png(s, 0, 0, 7, 5, path("rgb.png"), &error)) << error;
  EXPECT_EQ(bytes("rgb.png")[25], 2);  // colour type: RGB
  Image image = read("rgb.png");
  ASSERT_EQ(image.width, 7);
  ASSERT_EQ(image.height, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(image.pixels[y * 7 + x], pixel_of(s, x, y));
  // A fixed value, so that an error shared by the writer, the reader and pixel_of would still be
  // noticed.
  EXPECT_EQ(image.pixels[0], 0x3779B9u);
}

TEST_F(PngFiles, BadRequestsFailWithAMessage) {
  Screen s = palette_screen();
  struct Case {
    int x, y, w, h;
    const char* message;
  } rects[] = {
      {0, 0, 17, 1, "the rectangle 0,0 17x1 is not inside the screen"},
      {-1, 0, 2, 2, "the rectangle -1,0 2x2 is not inside the screen"},
      {15, 15, 2, 1, "the rectangle 15,15 2x1 is not inside the screen"},
      {0, 0, 0, 5, "the rectangle 0,0 0x5 is not inside the screen"},
  };
  std::string error;
  for (const Case& c : rects) {
    EXPECT_FALSE(win::host::write_png(s, c.x, c.y, c.w, c.h, path("x.png"), &error));
    EXPECT_EQ(error, c.message);
  }
  Screen empty;
  EXPECT_FALSE(win::host::write_png(empty, 0, 0, 1, 1, path("x.png"), &error));
  EXPECT_EQ(error, "the screen has no pixels yet");
  // All the refused requests above named this file, and none of them may leave one behind.
  EXPECT_FALSE(exists("x.png"));
  EXPECT_FALSE(win::host::write_png(s, 0, 0, 1, 1, path("no/such/x.png"), &error));
  // rfind with position 0 tests for a prefix. The reason after the colon is left open, and is
  // printed if the check fails.
  EXPECT_EQ(error.rfind("cannot write " + path("no/such/x.png") + ": ", 0), 0u) << error;

  Image image;
  EXPECT_FALSE(win::host::read_png(path("missing.png"), image, &error));
  EXPECT_EQ(error.rfind("cannot read " + path("missing.png") + ": ", 0), 0u) << error;
  // The signature is right and the rest is not, so the reader has to fail after the first bytes.
  // The temporary stream closes at the end of this statement, before the file is read.
  std::ofstream(path("damaged.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n garbage";
  EXPECT_FALSE(win::host::read_png(path("damaged.png"), image, &error));
  EXPECT_EQ(error.rfind("cannot read " + path("damaged.png") + ": ", 0), 0u) << error;
}

using Outcome = pgn_test::ScreenshotComparison::Outcome;

TEST_F(PngFiles, MissingReferenceWritesACandidateAndFails) {
  Screen s = palette_screen();
  // The folder ref does not exist. The candidate goes straight into dir_ under the reference's
  // file name.
  auto r = pgn_test::compare_screenshot(s, 0, 0, 16, 16, path("ref/intro.png"), dir_);
  EXPECT_EQ(r.outcome, Outcome::missing_reference);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.message, "no reference " + path("ref/intro.png") + "; wrote the candidate " +
                           path("intro.png") + ": look at it, then copy it there");
  EXPECT_EQ(bytes("intro.png")[25], 3);  // the candidate keeps the palette
  Image candidate = read("intro.png");
  ASSERT_EQ(candidate.pixels.size(), 256u);
  // Pixel 200 holds index 200, so its colour is that palette entry.
  EXPECT_EQ(candidate.pixels[200], s.palette[200]);
}

TEST_F(PngFiles, EqualPicturesMatchAndWriteNothing) {
  Screen s = true_colour_screen(6, 4);
  ASSERT_TRUE(win::host::write_png(s, 1, 1, 4, 3, path("ref.png"), nullptr));
  auto r = pgn_test::compare_screenshot(s, 1, 1, 4, 3, path("ref.png"), dir_);
  EXPECT_EQ(r.outcome, Outcome::match) << r.message;
  EXPECT_TRUE(r.ok());
  // Neither of the two files that a mismatch leaves may appear after a match.
  EXPECT_FALSE(exists("ref-ACTUAL.png"));
  EXPECT_FALSE(exists("ref-DIFF.png"));
  // A written screenshot compares the same way.
  ASSERT_TRUE(win::host::write_png(s, 1, 1, 4, 3, path("shot.png"), nullptr));
  EXPECT_EQ(pgn_test::compare_png_file(path("shot.png"), path("ref.png"), dir_).outcome,
            Outcome::match);
}

TEST_F(PngFiles, MismatchWritesTheActualPictureAndADifference) {
  Screen s = palette_screen();
  ASSERT_TRUE(win::host::write_png(s, 0, 0, 16, 16, path("ref.png"), nullptr));
  // Changed only after the reference was written, so the file still holds the old colours.
  s.pixels[17] = 0;  // 1,1 and 15,15 take colour 0
  s.pixels[255] = 0;
  auto r = pgn_test::compare_screenshot(s, 0, 0, 16, 16, path("ref.png"), dir_);
  EXPECT_EQ(r.outcome, Outcome::mismatch);
  EXPECT_EQ(r.differing_pixels, 2u);
  EXPECT_EQ(r.message, "2 pixels differ from " + path("ref.png") + " (16x16 against 16x16); see " +
                           path("ref-ACTUAL.png") + " and " + path("ref-DIFF.png"));
  Image actual = read("ref-ACTUAL.png");
  EXPECT_EQ(actual.pixels[17], s.palette[0]);
  Image diff = read("ref-DIFF.png");
  ASSERT_EQ(diff.pixels.size(), 256u);
  // Pixels that differ are pure red in the difference picture; equal ones become a dark grey of
  // their own brightness.
  EXPECT_EQ(diff.pixels[17], 0xFF0000u);
  EXPECT_EQ(diff.pixels[255], 0xFF0000u);
  // Pixel 16 is 0x10EF50, equal: dark grey (0x10 + 0xEF + 0x50) / 12 = 0x1B.
  EXPECT_EQ(diff.pixels[16], 0x1B1B1Bu);

  // Pictures of another size differ everywhere outside the common part.
  auto sized = pgn_test::compare_screenshot(s, 0, 0, 16, 15, path("ref.png"), dir_);
  EXPECT_EQ(sized.outcome, Outcome::mismatch);
  EXPECT_EQ(sized.differing_pixels, 17u);  // the missing row and pixel 1,1
  // The difference picture takes the larger height, so the row missing from the 16x15 picture is
  // still shown.
  EXPECT_EQ(read("ref-DIFF.png").height, 16);

  std::ofstream(path("bad.png"), std::ios::binary) << "not a png";
  auto bad = pgn_test::compare_screenshot(s, 0, 0, 16, 16, path("bad.png"), dir_);
  // A reference that exists but cannot be read is an error of its own, not a missing reference or
  // a mismatch.
  EXPECT_EQ(bad.outcome, Outcome::error);
  EXPECT_EQ(bad.message.rfind("cannot read " + path("bad.png"), 0), 0u) << bad.message;
}

}  // namespace
