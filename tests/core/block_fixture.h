// A fixture that checks that a test gives back every block it took and
// turns the allocation failure hooks off again.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/mem/mem.h"
#include "win/kernel/global.h"

class BlockTest : public ::testing::Test {
 protected:
  void SetUp() override { blocks_before_ = win::global_block_count(); }
  void TearDown() override {
    win::global_fail_nth(0);
    win::global_fail_above(0);
    EXPECT_EQ(win::global_block_count(), blocks_before_);
  }

  static std::vector<uint8_t> bytes_of(const uint8_t* p, int32_t n) {
    return std::vector<uint8_t>(p, p + n);
  }
  static MemBlockRef block_of(const std::vector<uint8_t>& bytes) {
    return mem_dup_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  }

 private:
  uint32_t blocks_before_ = 0;
};
