// The kit's samples of the kinds whose converters the display registers:
// written on the other platform they convert to the samples written here
// and back, and the record store loads them in either order, stored or
// compressed.
#include <gtest/gtest.h>

#include <vector>

#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "display/fontmap.h"
#include "display/txtstyle.h"
#include "tests/support/store_folder.h"
#include "tests/support/swap_sample.h"
#include "tools/piecekit/piecekit.h"

namespace {

using pk::Bytes;
using pk::Order;

// Keeps the order of the kit's own list, which the exact comparison in the first test relies on.
std::vector<int16_t> display_kinds() {
  std::vector<int16_t> kinds;
  for (int16_t kind : pk::sample_kinds())
    if (pk::display_converts(kind)) kinds.push_back(kind);
  return kinds;
}

class DisplayKinds : public testing::Test {
 protected:
  // The converters are registered before any test body runs, since both tests convert samples of
  // these kinds.
  void SetUp() override {
    txtstyle_register_swap();
    fontmap_register_swap();
    ASSERT_NO_FATAL_FAILURE(store_.start("pgn-display-kinds"));
  }
  void TearDown() override { store_.stop(); }
  pgn_test::StoreFolder store_;
};

TEST_F(DisplayKinds, SamplesConvertBothWays) {
  // Pins the list itself: if the filter returned nothing, the loops over it would pass without
  // checking a sample.
  ASSERT_EQ(display_kinds(), (std::vector<int16_t>{25, 40}));
  for (int16_t kind : display_kinds()) {
    // Were both orders the same bytes, a converter that did nothing would pass unnoticed.
    ASSERT_NE(pk::sample_record(kind, Order::little), pk::sample_record(kind, Order::big)) << kind;
    pgn_test::expect_sample_converts_both_ways(kind);
  }
}

TEST_F(DisplayKinds, TheStoreLoadsThemInBothOrdersStoredAndCompressed) {
  for (Order order : {Order::little, Order::big}) {
    for (bool compress : {false, true}) {
      // The kind doubles as the record's number, so kind 25 is looked up below as record 25 of
      // file 3.
      std::vector<pk::Record> records;
      for (int16_t kind : display_kinds())
        records.push_back({kind, kind, pk::sample_record(kind, order), compress});
      pk::FileOptions options;
      options.order = order;
      ASSERT_TRUE(pk::save(store_.host("S.DAT"), pk::write_record_file(options, records).bytes));
      FileSpecRoot* spec = nullptr;
      ASSERT_EQ(store_.new_spec("S.DAT", &spec), 0);
      ASSERT_EQ(rm_open({1, 0x20202020u, nullptr, 0, 3, spec}), 0);
      for (int16_t kind : display_kinds()) {
        const RecordId id = rm_make_id(3, kind);
        const uint8_t* p = rm_load(id);
        ASSERT_NE(p, nullptr) << kind;
        // The expected bytes are little-endian in all four rounds, so a big-endian record has to
        // be converted by the time it is loaded.
        EXPECT_EQ(Bytes(p, p + rm_get_size(3, kind)), pk::sample_record(kind, Order::little))
            << "kind " << kind << (order == Order::big ? " big" : " little")
            << (compress ? " compressed" : "");
        rm_release(id, 0);
      }
      // The next round writes S.DAT again and reopens it under number 3, so this round gives both
      // up first.
      EXPECT_EQ(rm_close(3), 0);
    }
  }
}

}  // namespace
