// Converting the kit's sample records between byte orders, for the tests of
// the kinds' converters on either side of the store.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "core/mem/err.h"
#include "core/store/rm.h"
#include "core/store/swap.h"
#include "tools/piecekit/piecekit.h"

namespace pgn_test {

// Converts a record of `kind` in place, as the store does on loading it.
inline int16_t swap_sample(int16_t kind, pk::Bytes& data, int16_t direction) {
  RecordLoadState state{};
  state.one = 1;
  state.type = kind;
  state.data = data.data();
  state.size = static_cast<int32_t>(data.size());
  state.slot = 1;
  return swap_record(&state, direction);
}

// The sample of `kind` written big-endian converts to the one written here,
// and converting that back gives the big-endian bytes again.
inline void expect_sample_converts_both_ways(int16_t kind) {
  const pk::Bytes little = pk::sample_record(kind, pk::Order::little);
  const pk::Bytes big = pk::sample_record(kind, pk::Order::big);
  ASSERT_EQ(little.size(), big.size()) << kind;
  pk::Bytes data = big;
  ASSERT_EQ(swap_sample(kind, data, SWAP_TO_NATIVE), ERR_NONE) << kind;
  EXPECT_EQ(data, little) << "kind " << kind << " to native";
  ASSERT_EQ(swap_sample(kind, data, SWAP_TO_BIG_ENDIAN), ERR_NONE) << kind;
  EXPECT_EQ(data, big) << "kind " << kind << " to big-endian";
}

}  // namespace pgn_test
