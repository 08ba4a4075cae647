// The root's window settings in a piece's text description: the common bits
// and the stored origin they give in either byte order, and the lines that
// are refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/piecekit/piecekit.h"

namespace {

using pk::Order;

// The pointer looks into p.icons, so it holds only while the piece lives unchanged; nullptr means
// that no icon carries the root's number.
const pk::Icon* root_of(const pk::Piece& p) {
  for (const pk::Icon& icon : p.icons)
    if (icon.number == pk::kRootNode) return &icon;
  return nullptr;
}

TEST(WindowDescription, TheRootsBitsAndItsStoredOriginInEitherOrder) {
  const std::string text =
      "resume\n"
      "window 13 title-bar menu-bar tall-menu centre new-metrics at -2 30 -300 200\n"
      "icon 1 Map\n";
  // The four bytes of common bits must come out the same in both orders; only the stored origin
  // depends on the order.
  for (Order order : {Order::little, Order::big}) {
    pk::DescriptionError error;
    const std::optional<pk::Piece> piece = pk::read_description(text, order, &error);
    ASSERT_TRUE(piece) << error.line << ": " << error.message;
    const pk::Icon* root = root_of(*piece);
    ASSERT_NE(root, nullptr);
    // The code sits in the high four bits: 13 is 0xD0, and the three flags add 0x0E, which makes
    // 0xDE.
    EXPECT_EQ(root->common[0], 0xDE);  // code 13, menu bar, title bar, resume
    EXPECT_EQ(root->common[1], 0x40);
    EXPECT_EQ(root->common[8], 0x80);
    EXPECT_EQ(root->common[10], 0x04);
    ASSERT_EQ(root->props.size(), 1u);
    // X and width are the low words: -2 and 30 make 0x001EFFFE, -300 and 200 make 0x00C8FED4.
    // Little-endian reverses the four bytes of each long as a whole, so x comes first there.
    EXPECT_EQ(root->props[0].first, pk::kOriginItem);
    // Two longs: y and height in the high words.
    EXPECT_EQ(root->props[0].second,
              order == Order::big ? pk::Bytes({0x00, 0x1E, 0xFF, 0xFE, 0x00, 0xC8, 0xFE, 0xD4})
                                  : pk::Bytes({0xFE, 0xFF, 0x1E, 0x00, 0xD4, 0xFE, 0xC8, 0x00}));
  }
}

TEST(WindowDescription, WithoutSettingsTheBitsStayClear) {
  pk::DescriptionError error;
  // No order is given here, and the longs 5 and 6 are then expected low byte first.
  const std::optional<pk::Piece> piece =
      pk::read_description("window 0\nicon 1 Map\n  prop 21 long 5 6\n", {}, &error);
  ASSERT_TRUE(piece) << error.message;
  const pk::Icon* root = root_of(*piece);
  EXPECT_EQ(root->common[0], 0x00);
  ASSERT_EQ(root->props.size(), 1u);  // the item given as a prop stays
  EXPECT_EQ(root->props[0].second, pk::Bytes({5, 0, 0, 0, 6, 0, 0, 0}));
}

TEST(WindowDescription, WrongLinesSayWhereAndWhy) {
  struct Case {
    const char* text;
    int line;
    // Compared as a whole, so a change of wording in the reader has to be repeated here.
    const char* message;
  } cases[] = {
      {"icon 7 Map\nwindow 1\n", 2, "the window is the root's setting: describe icon 1"},
      {"window 16\nicon 1 Map\n", 1,
       "the screen-size code must be a number from 0 to 15, not \"16\""},
      {"window 1 caption\nicon 1 Map\n", 1,
       "a window setting is title-bar, menu-bar, tall-menu, centre, new-metrics or at, not "
       "\"caption\""},
      {"window 1 at 1 2 3\nicon 1 Map\n", 1, "at takes X Y WIDTH HEIGHT"},
      {"window 1\nwindow 2\nicon 1 Map\n", 2, "the window is given twice"},
      {"window 1 at 0 0 10 10\nicon 1 Map\n  prop 21 long 0 0\n", 1,
       "item 21 of the root is given twice"},
  };
  for (const Case& c : cases) {
    pk::DescriptionError error;
    EXPECT_FALSE(pk::read_description(c.text, std::nullopt, &error).has_value()) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

}  // namespace
