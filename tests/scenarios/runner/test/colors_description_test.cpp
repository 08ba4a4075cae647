// The root's colours in a piece's text description: the properties and
// bits they give in either byte order, and the lines that are refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/piecekit/piecekit.h"

namespace {

using pk::Order;

// Returns the first icon whose number is kRootNode, or null when the description gave none. The
// pointer leads into p.icons, so it is good only while that piece lives unchanged.
const pk::Icon* root_of(const pk::Piece& p) {
  for (const pk::Icon& icon : p.icons)
    if (icon.number == pk::kRootNode) return &icon;
  return nullptr;
}

// Returns the data of the first property with this tag, or null when the icon has none. A
// dereferenced result therefore also relies on the statement having made its property.
const pk::Bytes* prop_of(const pk::Icon& icon, uint16_t tag) {
  for (const auto& [t, data] : icon.props)
    if (t == tag) return &data;
  return nullptr;
}

TEST(ColorsDescription, TheRootsColoursInEitherOrder) {
  // The colour statements stand above the icon 1 line on purpose: they describe a root that has
  // not been read yet.
  const std::string text =
      "background 0x60309F\n"
      "overlay-key 0x00FF00\n"
      "palette 16\n"
      "window-background\n"
      "no-static-colors\n"
      "icon 1 Map\n";
  for (Order order : {Order::little, Order::big}) {
    pk::DescriptionError error;
    const std::optional<pk::Piece> piece = pk::read_description(text, order, &error);
    ASSERT_TRUE(piece) << error.line << ": " << error.message;
    const pk::Icon* root = root_of(*piece);
    ASSERT_NE(root, nullptr);
    // The colour 0x60309F has red 60, green 30 and blue 9F, which makes the long 0x009F3060.
    // Little order stores that as 60 30 9F 00, big order as 00 9F 30 60.
    const bool big = order == Order::big;
    // Red in the low byte: 9F 30 60 00 as a long.
    EXPECT_EQ(*prop_of(*root, pk::kBackgroundItem),
              big ? pk::Bytes({0x00, 0x9F, 0x30, 0x60}) : pk::Bytes({0x60, 0x30, 0x9F, 0x00}));
    // Pure green is the long 0x0000FF00, so FF is the second byte in little order and the third in
    // big order.
    EXPECT_EQ(*prop_of(*root, pk::kOverlayKeyItem),
              big ? pk::Bytes({0x00, 0x00, 0xFF, 0x00}) : pk::Bytes({0x00, 0xFF, 0x00, 0x00}));
    const pk::Bytes& palette = *prop_of(*root, pk::kPaletteItem);
    // A head of 4 bytes and 16 entries of 4 bytes make 68 bytes. This has to hold before the
    // slices below are taken.
    ASSERT_EQ(palette.size(), 4u + 4 * 16);
    // The head is two 16-bit words, 0x0300 and the number of entries, 16 (0x0010); each word
    // follows the piece's byte order.
    EXPECT_EQ(pk::Bytes(palette.begin(), palette.begin() + 4),
              big ? pk::Bytes({0x03, 0x00, 0x00, 0x10}) : pk::Bytes({0x00, 0x03, 0x10, 0x00}));
    // Entry 0 takes bytes 4 to 7, so bytes 8 to 11 are entry 1. An entry is single bytes, hence
    // one expectation for both orders.
    EXPECT_EQ(pk::Bytes(palette.begin() + 8, palette.begin() + 12),
              pk::Bytes({0x11, 0x11, 0x11, 0x00}));
    // Whole bytes are compared, so a stray extra bit in either one fails too. Byte order does not
    // touch them.
    EXPECT_EQ(root->common[10], 0x10);
    EXPECT_EQ(root->common[1], 0x20);
  }
}

TEST(ColorsDescription, The256ColoursAndTheDamagedPalette) {
  pk::DescriptionError error;
  // The empty braces pass no order, and the description states none either, so the palettes below
  // show the default, which is little.
  std::optional<pk::Piece> piece = pk::read_description("palette 256\nicon 1 Map\n", {}, &error);
  ASSERT_TRUE(piece);
  const pk::Bytes& all = *prop_of(*root_of(*piece), pk::kPaletteItem);
  ASSERT_EQ(all.size(), 4u + 4 * 256);
  // Entry 96 starts at 4 + 4 * 96 = 388 and ends before 392.
  EXPECT_EQ(pk::Bytes(all.begin() + 4 + 4 * 96, all.begin() + 8 + 4 * 96),
            pk::Bytes({0x60, 0x30, 0x9F, 0x00}));
  // The assignment replaces the piece that `all` refers into, so `all` must not be read from here
  // on.
  piece = pk::read_description("palette damaged\nicon 1 Map\n", {}, &error);
  ASSERT_TRUE(piece);
  const pk::Bytes& damaged = *prop_of(*root_of(*piece), pk::kPaletteItem);
  EXPECT_EQ(damaged.size(), 4u + 4 * 16);
  // The second word is 0x0100, a count of 256, while the size above has room for 16 entries only:
  // that mismatch is the damage.
  EXPECT_EQ(pk::Bytes(damaged.begin(), damaged.begin() + 4), pk::Bytes({0x00, 0x03, 0x00, 0x01}));
}

TEST(ColorsDescription, WrongLinesSayWhereAndWhy) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"icon 7 Map\nbackground 0xFFFFFF\n", 2,
       "the colours are the root's settings: describe icon 1"},
      {"background 0x1000000\nicon 1 Map\n", 1,
       "the colour 0xRRGGBB must be a number from 0 to 16777215, not \"0x1000000\""},
      {"palette 17\nicon 1 Map\n", 1, "palette is 16, 256 or damaged, not \"17\""},
      {"no-static-colors 1\nicon 1 Map\n", 1, "no-static-colors takes 0 values, not 1"},
      {"background 0x000000\nicon 1 Map\n  prop 26 long 0\n", 1,
       "item 26 of the root is given twice"},
      {"icon 1 Map\n  palette 16\n", 2,
       "\"palette\" is a statement of the piece: write it at the left margin"},
  };
  for (const Case& c : cases) {
    pk::DescriptionError error;
    EXPECT_FALSE(pk::read_description(c.text, std::nullopt, &error).has_value()) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

}  // namespace
