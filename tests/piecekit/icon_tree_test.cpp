// A described icon tree as the player reads it, in either byte order: a
// Framework's three lists, the branching kinds of Decisions and their paths,
// inert Movie, Sound, Video and Sprite icons, computed attribute 10 of the
// icons shown on top, a layer expression, the root's menu-bar keep-size
// option and a damaged parent cycle; wrong branching lines say why.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/world/nd.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/piecekit_expr.h"

namespace {

using pk::Order;

constexpr int16_t kWorld = 1;

constexpr const char* kTree =
    "window 0 title-bar menu-bar tall-menu\n"
    "icon 1 Map\n"
    "  icon 7 Framework \"Frame\"\n"
    "    icon 8 Display \"Page\"\n"
    "    list 3\n"
    "      icon 9 Calc \"Entry A\"\n"
    "      icon 10 Calc \"Entry B\"\n"
    "    list 4\n"
    "      icon 11 Calc \"Exit\"\n"
    "  icon 12 Decision \"In order\"\n"
    "    branching sequential\n"
    "    icon 16 Calc \"Path 1\"\n"
    "    icon 17 Calc \"Path 2\"\n"
    "  icon 13 Decision \"Untaken\"\n"
    "    common FF\n"
    "    branching random-untaken\n"
    "  icon 14 Decision \"Any\"\n"
    "    branching random-all\n"
    "  icon 15 Decision \"Computed\"\n"
    "    branching calculated\n"
    "  icon 18 Movie \"Film\"\n"
    "  icon 19 Sound \"Chime\"\n"
    "  icon 20 Video \"Disc\"\n"
    "  icon 21 Sprite \"Actor\"\n"
    "    display-options on-top\n"
    "  icon 22 Display \"Top\"\n"
    "    display-options on-top\n"
    "    layer \"3 + 1\"\n"
    "  icon 23 Interaction \"Ask\"\n"
    "    interaction-options on-top\n"
    "icon 24 Map \"Loop A\"\n"
    "  parent 25\n"
    "icon 25 Map \"Loop B\"\n"
    "  parent 24\n";

class KitIconTreeTest : public pgn_test::PieceTest, public ::testing::WithParamInterface<Order> {
 protected:
  static NodeId id(int16_t node) { return nd_make_id(kWorld, node); }
  static int32_t attr(int16_t node, int16_t field, int16_t spec) {
    return nd_get_attr(kWorld, node, field, spec);
  }
};

TEST_P(KitIconTreeTest, ThePlayerReadsTheTreeAsDescribed) {
  pk::DescriptionError error;
  std::optional<pk::Piece> piece = pk::read_description(kTree, GetParam(), &error);
  ASSERT_TRUE(piece) << error.line << ": " << error.message;
  ASSERT_TRUE(pk::compile_expressions(*piece, &error)) << error.message;
  put("TREE.Q4R", pk::write_piece(*piece));
  ASSERT_EQ(open_world("TREE.Q4R"), 0);

  // The Framework's pages, entry list and exit list.
  EXPECT_EQ(nd_list_count(kWorld, ND_LIST_CHILDREN, 7), 1);
  EXPECT_EQ(nd_list_count(kWorld, ND_LIST_FRAMEWORK_A, 7), 2);
  EXPECT_EQ(nd_list_count(kWorld, ND_LIST_FRAMEWORK_B, 7), 1);
  EXPECT_EQ(nd_list_first(kWorld, 7, ND_LIST_CHILDREN), id(8));
  EXPECT_EQ(nd_list_first(kWorld, 7, ND_LIST_FRAMEWORK_A), id(9));
  EXPECT_EQ(nd_next(id(9)), id(10));
  EXPECT_EQ(nd_list_first(kWorld, 7, ND_LIST_FRAMEWORK_B), id(11));
  EXPECT_EQ(nd_list_of(id(7), kWorld, 10), ND_LIST_FRAMEWORK_A);
  EXPECT_EQ(nd_parent(kWorld, 11), id(7));

  // Each branching kind, read as the Decision engine reads it, and the paths;
  // the other bits of common byte 0 stay as given.
  const int16_t decisions[] = {12, 13, 14, 15};
  for (int kind = 0; kind < 4; ++kind)
    EXPECT_EQ(attr(decisions[kind], ND_FIELD_COMMON_BITS, nd_bits(0x18, 3)), kind) << kind;
  EXPECT_EQ(attr(13, ND_FIELD_COMMON_BITS, nd_bits(0xE7, 0)), 0xE7);
  EXPECT_EQ(nd_child_count(id(12)), 2);
  EXPECT_TRUE(nd_parent_is_decision(kWorld, 17));

  // The media icons are there, of their types.
  EXPECT_EQ(nd_type(id(18)), ND_MOVIE);
  EXPECT_EQ(nd_type(id(19)), ND_SOUND);
  EXPECT_EQ(nd_type(id(20)), ND_VIDEO);
  EXPECT_EQ(nd_type(id(21)), ND_SPRITE);

  // Shown on top: computed attribute 10 of a Sprite, a Display and an
  // Interaction; not of a Display without it. The layer is an expression.
  EXPECT_EQ(attr(21, ND_FIELD_COMPUTED, 10), 1);
  EXPECT_EQ(attr(22, ND_FIELD_COMPUTED, 10), 1);
  EXPECT_EQ(attr(23, ND_FIELD_COMPUTED, 10), 1);
  EXPECT_EQ(attr(8, ND_FIELD_COMPUTED, 10), 0);
  uint16_t length = 0;
  uint8_t* layer = nd_group_lock_item(kWorld, 22, 1044, &length);
  EXPECT_NE(layer, nullptr);
  if (layer) nd_group_unlock_item(kWorld, 22, 1044, 0, layer);

  // The root keeps its window size when the menu bar comes and goes.
  EXPECT_EQ(attr(1, ND_FIELD_COMMON_BITS + 1, nd_bits(0x40, 6)), 1);

  // The damaged pair name each other as parents.
  EXPECT_EQ(nd_parent(kWorld, 24), id(25));
  EXPECT_EQ(nd_parent(kWorld, 25), id(24));
}

INSTANTIATE_TEST_SUITE_P(Orders, KitIconTreeTest, ::testing::Values(Order::little, Order::big),
                         [](const ::testing::TestParamInfo<Order>& order) {
                           return std::string(order.param == Order::big ? "Big" : "Little");
                         });

TEST(IconTreeDescription, WrongBranchingLinesSayWhy) {
  struct Case {
    const char* text;
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"icon 1 Map\n  branching sequential\n", 2, "a Decision icon's"},
      {"icon 5 Decision\n  branching sideways\n", 2, "not \"sideways\""},
      {"icon 5 Decision\n  branching 1\n", 2, "not \"1\""},
      {"icon 5 Decision\n  branching\n", 2, ""},
      {"icon 5 Decision\n  branching random-all\n  branching calculated\n", 3, "twice"},
  };
  for (const Case& c : cases) {
    pk::DescriptionError error;
    EXPECT_FALSE(pk::read_description(c.text, std::nullopt, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << c.text << error.message;
  }
}

}  // namespace
