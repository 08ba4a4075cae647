// Reads back the PDF files the printer writes (one Flate RGB image a page),
// checking their structure, so tests can look at the pages' pixels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "win/host/backend.h"

namespace pgn_test {

struct PdfPage {
  std::string media_box;  // "0 0 612 792"
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top down, 3 bytes a pixel
  // The page as a 32-bit screen, for compare_screenshot.
  win::host::Screen screen() const;
};

// The pages in order. False with a reason when the header, a cross-reference
// entry, the trailer, a page, its content or its image is not as written.
bool pdf_pages(const std::vector<uint8_t>& pdf, std::vector<PdfPage>* pages, std::string* error);
bool pdf_file_pages(const std::string& path, std::vector<PdfPage>* pages, std::string* error);

}  // namespace pgn_test
