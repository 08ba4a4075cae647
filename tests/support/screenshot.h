// Exact screenshot comparison for tests. Our pictures are integer and
// palette-exact, so a reference matches pixel for pixel or not at all.
//
// The reference is a PNG in the source tree; out_dir is a folder of the
// build where the outcome leaves its files (NAME is the reference's name
// without ".png"):
//   match              nothing is written
//   missing_reference  out_dir/NAME.png, a candidate: look at it by eye,
//                      then copy it to the reference's place
//   mismatch           out_dir/NAME-ACTUAL.png, what was seen, and
//                      out_dir/NAME-DIFF.png: differing pixels red
//                      (0xFF0000), equal ones a dark grey of the actual
//                      picture; pixels outside either picture count as
//                      differing
//   error              the reference cannot be read or a file not written
// Every outcome but match is a failure; message says what to look at.
#pragma once
#include <cstddef>
#include <string>

#include "win/host/backend.h"
#include "win/host/png.h"

namespace pgn_test {

struct ScreenshotComparison {
  enum class Outcome { match, missing_reference, mismatch, error };
  Outcome outcome = Outcome::error;
  size_t differing_pixels = 0;
  std::string message;
  bool ok() const { return outcome == Outcome::match; }
};

// The rectangle x, y, w, h of the screen against the reference.
ScreenshotComparison compare_screenshot(const win::host::Screen& screen, int x, int y, int w, int h,
                                        const std::string& reference, const std::string& out_dir);

// A PNG file written by the player (--screenshot, the script's screenshot)
// against the reference.
ScreenshotComparison compare_png_file(const std::string& actual, const std::string& reference,
                                      const std::string& out_dir);

}  // namespace pgn_test
