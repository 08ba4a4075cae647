// A piece open on an 8-bit screen of 320 x 240 with the palette, the bitmap
// cache and the picture tables started, and the screen's DC at hand: what
// the tests of picture records and of picture scenes stand on.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "display/bmcache.h"
#include "display/color.h"
#include "display/pig_draw.h"
#include "tests/core/piece_fixture.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace pgn_test {

class PigPieceScreenTest : public PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    host_ = std::make_unique<win::UserTestHost>("", 320, 240, 8);
    win::gdi_attach();
    ASSERT_EQ(color_init(), 1);
    ASSERT_EQ(bmcache_init(BMCACHE_START_CAPACITY), 1);
    pig_init();
    dc_ = win::GetDC(0);
  }
  void TearDown() override {
    win::ReleaseDC(0, dc_);
    pig_term();
    bmcache_term();
    color_term();
    win::gdi_detach();
    host_.reset();
    PieceTest::TearDown();
  }

  std::unique_ptr<win::UserTestHost> host_;
  win::HDC dc_ = 0;
};

}  // namespace pgn_test
