// Display and Erase icons in a piece's text description: the lines give the
// same fields and the same picture, record for record, as the kit's writers
// given the same values in code, in either byte order; wrong lines say where
// and why.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/piecekit/dib.h"
#include "tools/piecekit/displays.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/pig.h"
#include "tools/piecekit/text.h"

namespace {

using pk::Bytes;
using pk::Order;

// An unknown number gives an empty icon. It is static because the function returns a reference,
// which must outlive the call.
const pk::Icon& icon_of(const pk::Piece& p, int16_t number) {
  for (const pk::Icon& icon : p.icons)
    if (icon.number == number) return icon;
  static const pk::Icon none;
  return none;
}

// The pointer leads into the piece's own records, so it is good only while the piece lives and its
// records stay unchanged; an unknown number gives nullptr.
const Bytes* record_of(const pk::Piece& p, int16_t number) {
  for (const pk::Record& r : p.extra)
    if (r.number == number) return &r.data;
  return nullptr;
}

// The number of the icon's picture record, kept in bytes 4 and 5 of the common part. It is read
// low byte first for pieces of both orders.
int16_t content_of(const pk::Icon& icon) {
  return static_cast<int16_t>(icon.common[4] | icon.common[5] << 8);
}

// Builds the icon and its picture a second time with the kit's writers and compares the bytes. The
// calls must follow the order of the description's lines, because the picture is a sequence of
// records and is compared as a whole.
TEST(DisplayDescription, ADisplayIconsLinesAndPictureInEitherOrder) {
  const std::string text =
      "dib 60 8 6 4 mask\n"
      "icon 1 Map\n"
      "  icon 7 Display \"Shapes\"\n"
      "    display-options erase-previous opaque on-top\n"
      "    transition 9\n"
      "    layer -1\n"
      "    position 120 \"Score * 2\"\n"
      "    positioning 1\n"
      "    offset -4 5\n"
      "    relative 9 0 2 -3\n"
      "    picture 0 0 200 100\n"
      "      fill on\n"
      "      outline off\n"
      "      fill-color 0x1020F0\n"
      "      outline-color 0x00FF00\n"
      "      pen-size 2 3\n"
      "      rect 10 10 60 40\n"
      "      oval 70 10 120 40\n"
      "      round-rect 10 50 60 90 8 6\n"
      "      line 0 99 199 0\n"
      "      polygon 130 90 190 60 150 20\n"
      "      bitmap 60 140 70\n"
      "      text 5 60 195 95 style 2 \"Score: {Score}!\"\n";
  for (Order order : {Order::little, Order::big}) {
    SCOPED_TRACE(order == Order::little ? "little" : "big");
    pk::DescriptionError error;
    const std::optional<pk::Piece> piece = pk::read_description(text, order, &error);
    ASSERT_TRUE(piece) << error.line << ": " << error.message;

    // The same icon built in code.
    pk::Icon expected;
    // The common part starts as zeros at its full size, so bytes that no option sets compare as
    // zero.
    expected.common.assign(pk::kCommonSize, 0);
    pk::set_display(expected, order,
                    {.transition = 9,
                     .erase_previous = true,
                     .opaque = true,
                     .positioning = 1,
                     .on_top = true,
                     .layer = "-1",
                     .x = "120",
                     .y = "Score * 2",
                     .offset = {{-4, 5}},
                     .relative = pk::DisplayRelative{.node = 9, .kind = 0, .dx = 2, .dy = -3}});
    // These arguments are the 8, 6 and 4 of the dib line; the mask has the same width and height
    // but one bit per pixel.
    pk::Dib dib = pk::dib_pattern(8, 6, 4), mask = pk::dib_pattern(1, 6, 4);
    // Comes before the picture, whose bitmap reference needs the mask's offset inside this record.
    const pk::DibRecord bitmap = pk::dib_record(dib, &mask, order);
    pk::PigWriter pig(order, {0, 0, 200, 100});
    // The first rectangle of the polygon call is the box around its points: x runs from 130 to 190
    // and y from 20 to 90. The description gives only the points, so the reader has to work the
    // box out.
    pig.fill_on(true)
        .line_on(false)
        .fill_color({0x10, 0x20, 0xF0})
        .line_color({0, 0xFF, 0})
        .pen_size(2, 3)
        .rect({10, 10, 60, 40})
        .oval({70, 10, 120, 40})
        .round_rect({10, 50, 60, 90}, 8, 6)
        .line({0, 99}, {199, 0})
        .polygon({130, 20, 190, 90}, {{130, 90}, {190, 60}, {150, 20}});
    // The dib's colours are packed as 0xRRGGBB and are split into bytes here: 0x1020F0 would give
    // 0x10, 0x20 and 0xF0.
    std::vector<pk::PigColor> colours;
    for (uint32_t c : dib.colours)
      colours.push_back(
          {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
    // The colour table goes in front of the bitmap reference. The description gives only the
    // corner 140, 70; the far corner follows from the 6 by 4 size, 146 and 74.
    pig.color_table(colours).bitmap_ref({.record = 60,
                                         .source = {0, 0, 6, 4},
                                         .destination = {140, 70, 146, 74},
                                         .hit_rect = {0, 0, 6, 4},
                                         .image = 0,
                                         .mask = static_cast<uint32_t>(bitmap.mask_at),
                                         .hit_mask = {}});
    pk::StoredText t = pk::plain_text("Score: {Score}!", {5, 60, 195, 95}, 2);
    // In "Score: {Score}!" the opening brace is character 7 and the closing one 13, so the range 7
    // to 14 covers both braces and excludes its end.
    ASSERT_EQ(pk::add_embedded(expected, t, 7, 14, "Score"), pk::kFirstEmbedItem);
    pk::add_stored_text(pig, {5, 60, 195, 95}, t);

    const pk::Icon& got = icon_of(*piece, 7);
    EXPECT_EQ(got.type, 1);
    // Bytes 4 and 5 are left out of the comparison: they hold the number the reader gave the
    // picture record, and the icon built in code has no such record.
    EXPECT_EQ(Bytes(got.common.begin(), got.common.begin() + 4),
              Bytes(expected.common.begin(), expected.common.begin() + 4));
    EXPECT_EQ(got.common[6], expected.common[6]);
    EXPECT_EQ(got.props, expected.props);
    ASSERT_EQ(got.expressions.size(), expected.expressions.size());
    for (size_t i = 0; i < got.expressions.size(); ++i) {
      EXPECT_EQ(got.expressions[i].tag, expected.expressions[i].tag);
      EXPECT_EQ(got.expressions[i].source, expected.expressions[i].source);
      EXPECT_GT(got.expressions[i].line, 0);  // compile errors say where
    }
    // The picture's number is not written in the description, so it is taken from the icon; the
    // bitmap's record keeps the number 60 from its own line.
    const Bytes* picture = record_of(*piece, content_of(got));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(*picture, pig.bytes());
    EXPECT_EQ(*record_of(*piece, 60), bitmap.bytes);
  }
}

// An erase-object line becomes a pair of numbers in the order given, so "9 7" is {9, 7}. Icons 7
// and 9 are not in this description, and the reader accepts the lines all the same.
TEST(DisplayDescription, AnEraseIconsLines) {
  const std::string text =
      "icon 1 Map\n"
      "  icon 8 Erase\n"
      "    erase-kind all-but-listed\n"
      "    erase-options update-screen\n"
      "    transition 4\n"
      "    erase-object 7 0\n"
      "    erase-object 9 7\n";
  for (Order order : {Order::little, Order::big}) {
    pk::DescriptionError error;
    const std::optional<pk::Piece> piece = pk::read_description(text, order, &error);
    ASSERT_TRUE(piece) << error.line << ": " << error.message;
    pk::Icon expected;
    expected.common.assign(pk::kCommonSize, 0);
    pk::set_erase(expected, order,
                  {.transition = 4,
                   .update_screen = true,
                   .kind = pk::EraseKind::all_but_listed,
                   .objects = {{7, 0}, {9, 7}}});
    const pk::Icon& got = icon_of(*piece, 8);
    // The first two bytes are also pinned as plain numbers, since the comparison with the kit's
    // own writer would pass if the writer and the reader shared a mistake.
    EXPECT_EQ(got.common[0], 4);
    EXPECT_EQ(got.common[1], 0x28);
    EXPECT_EQ(got.props, expected.props);
    // Here the whole common part can be compared, because an Erase icon with these lines has no
    // picture number in it.
    EXPECT_EQ(got.common, expected.common);
  }
}

// Each text has one wrong line and the lines above it are good, so the number reported must be
// that of the wrong line itself.
TEST(DisplayDescription, WrongLinesSayWhereAndWhy) {
  struct Case {
    const char* text;
    // Counted from 1. For the picture given twice it is the line of the second picture, not the
    // first.
    int line;
    const char* message;
  } const cases[] = {
      {"icon 7 Display\n  display-options shiny\n", 2,
       "a display option is erase-previous, opaque, no-auto-erase, builder-option or on-top, not "
       "\"shiny\""},
      {"icon 7 Display\n  transition 256\n", 2,
       "the transition must be a number from 0 to 255, not \"256\""},
      {"icon 7 Display\n  layer \"\"\n", 2, "the layer must not be an empty expression"},
      {"icon 7 Display\n  picture 0 0 10 10\n  picture 0 0 10 10\n", 3,
       "the picture is given twice"},
      {"icon 7 Display\n  picture 0 0 10 10\n    star 1 2\n", 3,
       "\"star\" draws nothing (fill, outline, fill-color, outline-color, pen-size, rect, oval, "
       "round-rect, line, polygon, bitmap, text)"},
      {"icon 7 Display\n  picture 0 0 10 10\n    polygon 1 2 3 4 5 6 7\n", 3,
       "a polygon takes pairs X Y"},
      {"icon 7 Display\n  picture 0 0 10 10\n    fill maybe\n", 3,
       "fill is on or off, not \"maybe\""},
      {"icon 7 Display\n  picture 0 0 10 10\n    text 0 0 5 5 plain\n", 3,
       "a text ends in its characters in double quotes"},
      {"icon 7 Display\n  picture 0 0 10 10\n    bitmap 61 0 0\n", 3,
       "bitmap 61 names no dib record"},
      {"icon 7 Display\n  erase-kind everything\n", 2, "\"erase-kind\" describes an Erase icon"},
      {"icon 8 Erase\n  erase-kind some\n", 2,
       "an erase kind is listed, all-but-listed or everything, not \"some\""},
      {"icon 8 Erase\n  erase-options slowly\n", 2,
       "the erase option is update-screen, not \"slowly\""},
      {"layer 2\n", 1, "\"layer\" describes an icon: indent it under one"},
  };
  for (const Case& c : cases) {
    // Names the description in a failure's output, as all the cases share the same checks.
    SCOPED_TRACE(c.text);
    pk::DescriptionError error;
    EXPECT_FALSE(pk::read_description(c.text, {}, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message, c.message);
  }
}

}  // namespace
