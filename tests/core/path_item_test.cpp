// Path items (property tag 15) of pieces in either byte order reach the
// engine in this machine's order once the display's converter is
// registered; a tail that makes no record stays as it was stored.
#include <cstring>
#include <vector>

#include "core/world/nd.h"
#include "display/geom.h"
#include "tests/core/piece_fixture.h"

namespace {

using pgn_test::PieceTest;
using pk::Order;

const std::vector<pk::PathRecord> kPath = {
    {.x = 10, .y = 20, .smooth = 0, .straight = 1, .length = 50},
    {.x = 40,
     .y = -60,
     .smooth = 1,
     .tangent = FIXED_HALF_PI,
     .chord = -2,
     .centre_x = 3,
     .centre_y = 5,
     .radius = 256,
     .start = 7,
     .sweep = static_cast<int32_t>(0x80000001u),
     .length = 0x1234},
    {.x = -32768, .y = 32767},
};

class PathItemTest : public PieceTest {
 protected:
  void open(const pk::Piece& piece) {
    put("p.q4r", pk::write_piece(piece));
    ASSERT_EQ(open_world("P.Q4R"), 0);
  }
  // The item of the node, its records read in this machine's order.
  std::vector<uint8_t> item(int16_t node) {
    uint16_t length = 0;
    uint8_t* data = nd_group_lock_item(1, node, pk::kPathItem, &length);
    if (!data) return {};
    std::vector<uint8_t> out(data, data + length);
    nd_group_unlock_item(1, node, pk::kPathItem, 0, data);
    return out;
  }
};

TEST_F(PathItemTest, RecordsReadInBothByteOrders) {
  curve_register_swap();
  const std::vector<uint8_t> native = pk::path_records(Order::little, kPath);
  for (Order o : {Order::little, Order::big}) {
    pk::Piece piece = pk::sample_piece(o);
    pk::Icon& icon = pk::add_icon(piece, 30, 0, 1, 0);
    icon.props.push_back({pk::kPathItem, pk::path_records(o, kPath)});
    pk::Icon& odd = pk::add_icon(piece, 31, 0, 1, 0);
    pk::Bytes tail = pk::path_records(o, {kPath[1]}, 0);
    tail.insert(tail.end(), {0x12, 0x34, 0x56, 0x78, 0x9A});
    odd.props.push_back({pk::kPathItem, tail});
    piece.node_count = 32;
    open(piece);

    std::vector<uint8_t> got = item(30);
    EXPECT_EQ(got, native) << (o == Order::big ? "big" : "little");
    ASSERT_EQ(got.size(), 3u * PATH_POINT_SIZE);
    PathPoint p = path_point_load(got.data() + PATH_POINT_SIZE);
    EXPECT_EQ(p.position.x, 40);
    EXPECT_EQ(p.position.y, -60);
    EXPECT_EQ(p.tangent, FIXED_HALF_PI);
    EXPECT_EQ(p.centre.y, 5);
    EXPECT_EQ(p.sweep, static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(p.length, 0x1234);

    // One record and five bytes: the record converted, the tail as stored.
    got = item(31);
    ASSERT_EQ(got.size(), 37u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 32),
              pk::path_records(Order::little, {kPath[1]}));
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 32, got.end()),
              (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A}));

    // The engine takes them as a curve.
    PathCurve curve{};
    ASSERT_EQ(curve_init(&curve), 1);
    got = item(30);
    ASSERT_EQ(curve_set_segments(&curve, got.data(), static_cast<int32_t>(got.size())), 1);
    EXPECT_EQ(curve.count, 3);
    EXPECT_EQ(curve.total, 50 + 0x1234);
    curve_free(&curve);
    nd_world_close_file(1);
  }
}

}  // namespace
