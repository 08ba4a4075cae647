// Every record kind the core converts: the kit's sample written on the other
// platform converts to the sample written here, and back.
#include <gtest/gtest.h>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/store/swap.h"
#include "tests/support/swap_sample.h"
#include "tools/piecekit/piecekit.h"

namespace {

using pgn_test::swap_sample;
using pk::Bytes;
using pk::Order;

TEST(SwapKinds, EverySampleConvertsBothWays) {
  for (int16_t kind : pk::sample_kinds()) {
    if (pk::display_converts(kind)) continue;  // the display's converters: tests/display
    pgn_test::expect_sample_converts_both_ways(kind);
  }
}

TEST(SwapKinds, ConvertedKindsChangeTheirBytes) {
  // A sample that reads the same in both orders would test nothing.
  for (int16_t kind : pk::sample_kinds()) {
    bool converted =
        (kind >= 1 && kind <= 42) || kind == 51 || kind == 53 || kind == 54 || kind == 57;
    EXPECT_EQ(pk::sample_record(kind, Order::little) != pk::sample_record(kind, Order::big),
              converted)
        << kind;
  }
}

// Records whose own counts or offsets do not fit them are refused; nothing
// of them is converted, except the item headers before the damaged item of
// an item chain.
struct Damage {
  int16_t kind;
  size_t at;  // the byte to change in the big-endian sample
  uint8_t value;
  size_t cut = 0;  // or bytes cut off the end
};

TEST(SwapKinds, CountsAndOffsetsAreCheckedAgainstTheRecord) {
  const Damage cases[] = {
      {5, 9, 9},                      // entry count 9 of 2
      {7, 9, 3},                      // entry count 3 of 2
      {36, 1, 0xF0},                  // offset table longer than the record
      {36, 3, 0x60},                  // an entry beyond the record
      {36, 3, 0x02},                  // an entry inside the offset table
      {37, 3, 0x0F},                  // offset table not a multiple of 4
      {37, 7, 0xFF},                  // an item beyond the record
      {38, 11, 0x01},                 // offsets that run backwards
      {39, 3, 0x40},                  // a table longer than the record
      {41, 1, 0x20},                  // more words than the record holds
      {51, 1, 0x30},                  // more entries than the record holds
      {51, 18, 0xFF},                 // the bitmap header beyond the record
      {53, 0, 0, 70},                 // a bitmap header cut short
      {54, 0, 0, 1},  {57, 5, 0x09},  // a counted list longer than its item
      {12, 3, 0x40},                  // an item beyond the record
      {30, 0, 0, 0},                  // (no damage: a control)
  };
  for (const Damage& d : cases) {
    Bytes data = pk::sample_record(d.kind, Order::big);
    if (d.cut) data.resize(data.size() - d.cut);
    if (!d.cut && (d.at || d.value)) data[d.at] = d.value;
    Bytes before = data;
    int16_t expected = (d.cut || d.at || d.value) ? ERR_FILE_DAMAGED : ERR_NONE;
    EXPECT_EQ(swap_sample(d.kind, data, SWAP_TO_NATIVE), expected) << "kind " << d.kind;
    bool chain = d.kind == 12 || d.kind == 57;
    if (expected != ERR_NONE && !chain) {
      EXPECT_EQ(data, before) << "kind " << d.kind;
    }
  }
}

// A world header shorter than its 1,212 bytes converts the words it has.
TEST(SwapKinds, ShortWorldHeadersConvertTheirWords) {
  for (size_t size : {size_t{1212}, size_t{1000}, size_t{3}, size_t{0}}) {
    Bytes data = pk::sample_record(1, Order::big);
    Bytes little = pk::sample_record(1, Order::little);
    data.resize(size);
    little.resize(size);
    if (size % 2) little.back() = data.back();  // half a word stays as it is
    EXPECT_EQ(swap_sample(1, data, SWAP_TO_NATIVE), ERR_NONE) << size;
    EXPECT_EQ(data, little) << size;
  }
}

// A bitmap stored top-down (negative height) finds its second header too.
TEST(SwapKinds, TopDownBitmapsFindTheirSecondHeader) {
  Bytes big = pk::sample_record(53, Order::big);
  Bytes little = pk::sample_record(53, Order::little);
  be32_put(&big[8], static_cast<uint32_t>(-2));
  le32_put(&little[8], static_cast<uint32_t>(-2));
  ASSERT_EQ(swap_sample(53, big, SWAP_TO_NATIVE), ERR_NONE);
  EXPECT_EQ(big, little);
}

// A chain converter handed a kind that has no chain refuses it.
TEST(SwapKinds, ChainConvertersCheckTheKind) {
  Bytes data = pk::sample_record(11, Order::big);
  RecordLoadState state{};
  state.data = data.data();
  state.size = static_cast<int32_t>(data.size());
  for (int16_t kind : {int16_t{-7}, int16_t{1}, int16_t{43}, int16_t{99}}) {
    state.type = kind;
    EXPECT_EQ(swap_kind_converter(11)(&state, SWAP_TO_NATIVE), ERR_GENERAL) << kind;
  }
}

int32_t nodes_from_world(int16_t) { return pk::kSampleNodes + 1; }

TEST(SwapKinds, PerNodeTablesFollowTheWorldsNodeCount) {
  // A world of four nodes, a table of three: damaged.
  swap_set_node_count(nodes_from_world);
  Bytes data = pk::sample_record(3, Order::big);
  EXPECT_EQ(swap_sample(3, data, SWAP_TO_NATIVE), ERR_FILE_DAMAGED);
  swap_set_node_count(nullptr);
}

}  // namespace
