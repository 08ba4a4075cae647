// What the picture tests share: an 8-bit screen, a default palette the
// tests choose, and the kit's pictures as bytes.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "display/color.h"
#include "display/pig_format.h"
#include "resources/player_resources.h"
#include "tests/display/pig_palette.h"
#include "tools/piecekit/dib.h"
#include "tools/piecekit/pig.h"
#include "win/gdi/gdi.h"
#include "win/kernel/global.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"

namespace pgn_test {

using pk::Bytes;
using pk::Order;

// An 8-bit screen with the colour module started on it, whose default
// palette is the player's built-in one.
class PigTest : public ::testing::Test {
 protected:
  void SetUp() override { start(8); }
  void TearDown() override { stop(); }
  void start(int bits_per_pixel, int width = 64, int height = 48) {
    blocks_before_ = win::global_block_count();
    host_ = std::make_unique<win::UserTestHost>("", width, height, bits_per_pixel);
    win::gdi_attach();
    pgn_player_resources_register();
    ASSERT_EQ(color_init(), 1);
  }
  void stop() {
    color_term();
    pig_set_text_swap(nullptr);
    win::gdi_detach();
    host_.reset();
    EXPECT_EQ(win::global_block_count(), blocks_before_);
  }
  uint32_t blocks_before_ = 0;
  std::unique_ptr<win::UserTestHost> host_;
};

// A picture in a memory block of its own, as pictures are drawn from.
class PictureBlock {
 public:
  explicit PictureBlock(const Bytes& bytes)
      : block_(mem_dup_bytes(bytes.data(), static_cast<int32_t>(bytes.size()))) {}
  ~PictureBlock() { mem_free(block_); }
  PictureBlock(const PictureBlock&) = delete;
  PictureBlock& operator=(const PictureBlock&) = delete;
  uint8_t* get() const { return block_; }

 private:
  MemBlockRef block_;
};

// The default palette's nearest entries to the colours.
inline Bytes nearest_default(const std::vector<pk::PigColor>& colours) {
  win::HPALETTE palette = 0;
  EXPECT_NE(color_default_palette(&palette), 0u);
  Bytes out;
  for (const pk::PigColor& c : colours) {
    win::COLORREF rgb =
        win::COLORREF{c.red} | win::COLORREF{c.green} << 8 | win::COLORREF{c.blue} << 16;
    out.push_back(static_cast<uint8_t>(win::GetNearestPaletteIndex(palette, rgb)));
  }
  win::DeleteObject(palette);
  return out;
}

// The colours of the kit's sample picture's colour table.
inline const std::vector<pk::PigColor> kSampleColours = {
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// Where the first record of the opcode begins in a kit picture (the bytes
// are the writer's); 0 if none.
inline size_t first_record(const pk::PigWriter& w, const Bytes&, uint16_t opcode) {
  return w.first_record(opcode);
}

// The lines a trace channel prints while it lives.
class TraceLines {
 public:
  explicit TraceLines(std::string channel) : channel_(std::move(channel)) {
    win::trace_enable(channel_);
    testing::internal::CaptureStderr();
  }
  ~TraceLines() {
    if (!taken_) testing::internal::GetCapturedStderr();
    win::trace_disable(channel_);
  }
  std::string take() {
    taken_ = true;
    return testing::internal::GetCapturedStderr();
  }

 private:
  std::string channel_;
  bool taken_ = false;
};

// An image of `bits` (8 by default) whose pixels are colour-table indices,
// without colours.
inline Bytes indexed_image(int32_t width, int32_t height, const std::vector<uint32_t>& pixels,
                           uint16_t bits = 8) {
  pk::Dib d;
  d.bits = bits;
  d.width = width;
  d.height = height;
  d.pixels = pixels;
  return pk::dib_bytes(d);
}

}  // namespace pgn_test
