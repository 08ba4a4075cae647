// The kit's stored texts, pinned at the offsets of the header, the order of
// the blocks and the pad byte: the player's reader is tested against this
// builder, so a field put in the wrong place here would pass it.
#include "tools/piecekit/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using pk::Bytes;
using pk::Order;

uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint16_t be16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | uint32_t{le16(b, at + 2)} << 16; }
uint32_t be32(const Bytes& b, size_t at) { return uint32_t{be16(b, at)} << 16 | be16(b, at + 2); }

// Every field set apart from its neighbours; five characters make the
// record odd.
pk::StoredText full_text() {
  return {.frame = {.left = 1, .top = 2, .right = 3, .bottom = 4},
          .view = {.left = 5, .top = 6, .right = 7, .bottom = 8},
          .spacing = 3,
          .mode = 2,
          .background = 0x112233,
          .border = 2,
          .scroll_adjust = 4,
          .has_scroll = 1,
          .scroll_position = 9,
          .scrolling = 1,
          .platform = pk::kTextMacintosh,
          .flags = pk::kTextNoTranslation | pk::kTextStoredMetrics,
          .runs = {{.start = 0, .shift = 0, .style = 1, .flags = 0},
                   {.start = 2, .shift = -3, .style = 7, .flags = 1}},
          .lines = {{.start = 0, .top = 0, .left = 0, .baseline = 12},
                    {.start = 3, .top = 15, .left = 4, .baseline = 27},
                    {.start = 5, .top = 30, .left = 0, .baseline = 0}},
          .spans = {{.start = 1, .end = 4, .value = 0x00050006, .kind = pk::kSpanStyle},
                    {.start = 0, .end = 5, .value = 0x0A0B0C0D, .kind = pk::kSpanRaw}},
          .characters = "Hello"};
}

TEST(KitText, HeaderFieldsBlocksAndPadLieAtTheirOffsets) {
  const Bytes b = pk::stored_text(Order::little, full_text());
  // 76 + runs 2 + 16 + lines 24 + spans 20 + characters 5 = 143, then the pad.
  ASSERT_EQ(b.size(), 144u);
  const std::pair<size_t, uint16_t> words[] = {
      {4, 1},   {6, 2},    {8, 3},   {10, 4},      {12, 5},  {14, 6},   {16, 7},  {18, 8},
      {22, 3},  {24, 2},   {48, 2},  {50, 4},      {52, 1},  {54, 9},   {56, 1},  {76, 8},
      {80, 0},  {82, 1},   {86, 2},  {88, 0xFFFD}, {90, 7},  {92, 1},              // runs
      {94, 0},  {100, 12}, {102, 3}, {104, 15},    {106, 4}, {108, 27}, {110, 5},  // lines
      {118, 1}, {120, 4},  {128, 0}, {130, 5}};                                    // spans
  for (auto [at, v] : words) EXPECT_EQ(le16(b, at), v) << at;
  const std::pair<size_t, uint32_t> longs[] = {
      {0, 10},  {26, 18}, {38, 5},           {42, 0x112233},   {60, 24},
      {64, 20}, {68, 0},  {122, 0x00050006}, {132, 0x0A0B0C0D}};
  for (auto [at, v] : longs) EXPECT_EQ(le32(b, at), v) << at;
  EXPECT_EQ(b[72], 2);
  EXPECT_EQ(b[73], 3);
  EXPECT_EQ(b[126], pk::kSpanStyle);
  EXPECT_EQ(b[136], pk::kSpanRaw);
  EXPECT_EQ(std::string(b.begin() + 138, b.begin() + 143), "Hello");
  EXPECT_EQ(b[143], 0);
  for (size_t at : {20, 30, 34, 46, 58, 74}) EXPECT_EQ(le16(b, at), 0) << at;
}

// The big-endian twin read in its order gives the same values, field by
// field as the conversion turns them: the rectangles as 32-bit pairs, so a
// big-endian file holds top-left first; a kind-3 value keeps its bytes.
TEST(KitText, BigEndianTwinHoldsTheSameValuesInItsOrder) {
  const Bytes le = pk::stored_text(Order::little, full_text());
  const Bytes be = pk::stored_text(Order::big, full_text());
  ASSERT_EQ(be.size(), le.size());
  EXPECT_EQ(be16(be, 4), 2);  // top
  EXPECT_EQ(be16(be, 6), 1);  // left
  for (size_t at : {0, 4, 8, 12, 16, 26, 30, 34, 38, 42, 60, 64, 68}) {
    EXPECT_EQ(be32(be, at), le32(le, at)) << at;
  }
  for (size_t at : {20, 22, 24, 46, 48, 50, 52, 54, 56, 58, 74}) {
    EXPECT_EQ(be16(be, at), le16(le, at)) << at;
  }
  EXPECT_EQ(be[72], le[72]);
  EXPECT_EQ(be[73], le[73]);
  for (size_t at = 76; at < 118; at += 2) EXPECT_EQ(be16(be, at), le16(le, at)) << at;
  for (size_t at = 118; at < 138; at += 10) {
    EXPECT_EQ(be16(be, at), le16(le, at)) << at;
    EXPECT_EQ(be16(be, at + 2), le16(le, at + 2)) << at;
    EXPECT_EQ(be[at + 8], le[at + 8]) << at;
    EXPECT_EQ(be[at + 9], le[at + 9]) << at;
  }
  EXPECT_EQ(be32(be, 122), 0x00050006u);
  EXPECT_TRUE(std::equal(be.begin() + 132, be.begin() + 136, le.begin() + 132));  // kind 3 raw
  EXPECT_TRUE(std::equal(be.begin() + 138, be.end(), le.begin() + 138));
}

// A part without lines and an empty text with pending styles; the damage
// fields change only the header, the blocks stay as built.
TEST(KitText, EmptyBlocksAndDamageFieldsChangeOnlyWhatTheySay) {
  pk::StoredText pending = {.version = 9,
                            .runs = {{.style = 4}},
                            .spans = {{.start = 0, .end = 0, .value = 4, .kind = pk::kSpanStyle}}};
  Bytes b = pk::stored_text(Order::little, pending);
  ASSERT_EQ(b.size(), 76u + 10 + 10);  // even: no pad
  EXPECT_EQ(le32(b, 0), 9u);
  EXPECT_EQ(le32(b, 26), 10u);
  EXPECT_EQ(le32(b, 38), 0u);
  EXPECT_EQ(le32(b, 60), 0u);
  EXPECT_EQ(le32(b, 64), 10u);
  EXPECT_EQ(le16(b, 90), 4u);  // the span's value right after the runs

  pk::StoredText damaged = pk::plain_text("abcd");
  damaged.runs_size = 12;
  damaged.count = 40000;
  damaged.run_record_size = 6;
  damaged.reserved = {7, 7};
  damaged.tail = {0xEE};
  b = pk::stored_text(Order::little, damaged);
  ASSERT_EQ(b.size(), 76u + 10 + 2 + 4 + 1 + 1);
  EXPECT_EQ(le32(b, 26), 12u);
  EXPECT_EQ(le32(b, 38), 40000u);
  EXPECT_EQ(le32(b, 68), 2u);
  EXPECT_EQ(le16(b, 76), 6u);
  EXPECT_EQ(le16(b, 86), 0x0707u);
  EXPECT_EQ(std::string(b.begin() + 88, b.begin() + 92), "abcd");
  EXPECT_EQ(b[92], 0xEE);
  EXPECT_EQ(b[93], 0);
}

TEST(KitText, RecordGoesIntoAnIconItemAndAPictureTextObject) {
  const pk::StoredText text =
      pk::plain_text("Hi", {.left = 0, .top = 0, .right = 50, .bottom = 20});
  for (Order order : {Order::little, Order::big}) {
    const Bytes record = pk::stored_text(order, text);
    pk::Icon icon;
    pk::add_stored_text(icon, order, text);
    ASSERT_EQ(icon.props.size(), 1u);
    EXPECT_EQ(icon.props[0].first, 17);
    EXPECT_EQ(icon.props[0].second, record);

    pk::PigWriter pig(order, {.left = 0, .top = 0, .right = 100, .bottom = 100});
    pk::add_stored_text(pig, {.left = 5, .top = 6, .right = 55, .bottom = 26}, text);
    const Bytes picture = pig.bytes();
    const size_t at = pig.first_record(152);
    ASSERT_NE(at, 0u);
    ASSERT_EQ(pig.record_length(1), 14 + record.size());
    EXPECT_TRUE(std::equal(record.begin(), record.end(), picture.begin() + at + 14));
  }
}

// Embedded expressions take the ids from 1600 in turn, each a kind-4 span
// over its range and an expression the compiler puts in that item.
TEST(KitText, EmbeddedExpressionsTakeTheNextIdFrom1600) {
  pk::Icon icon;
  icon.expressions.push_back({.tag = pk::kCalcItem, .source = "x := 1"});
  pk::StoredText text = pk::plain_text("a  b");
  EXPECT_EQ(pk::add_embedded(icon, text, 1, 2, "x"), 1600);
  EXPECT_EQ(pk::add_embedded(icon, text, 3, 3, "x + 1"), 1601);
  ASSERT_EQ(icon.expressions.size(), 3u);
  EXPECT_EQ(icon.expressions[2].tag, 1601);
  EXPECT_EQ(icon.expressions[2].source, "x + 1");
  EXPECT_FALSE(icon.expressions[2].statements);
  ASSERT_EQ(text.spans.size(), 2u);
  EXPECT_EQ(text.spans[1].start, 3);
  EXPECT_EQ(text.spans[1].end, 3);
  EXPECT_EQ(text.spans[1].value, 1601u);
  EXPECT_EQ(text.spans[1].kind, pk::kSpanEmbedded);

  // The last id is 2998; after it there is none to give.
  icon.expressions.push_back({.tag = pk::kLastEmbedItem - 1, .source = "y"});
  EXPECT_EQ(pk::add_embedded(icon, text, 0, 1, "z"), pk::kLastEmbedItem);
  EXPECT_EQ(pk::add_embedded(icon, text, 0, 1, "w"), 0);
  EXPECT_EQ(icon.expressions.size(), 5u);
  EXPECT_EQ(text.spans.size(), 3u);
}

// The damaged records differ from the good one where their names say, in
// either order.
TEST(KitText, DamagedTextsChangeWhatTheirNamesSay) {
  struct Field {
    const char* name;
    size_t at;
    int width;
    uint32_t value;
  };
  const Field fields[] = {{"version-11", 0, 4, 11},          {"count-past-record", 38, 4, 40000},
                          {"sizes-wrap", 60, 4, 0xFFFFFFF0}, {"run-record-size-6", 76, 2, 6},
                          {"runs-not-whole", 26, 4, 14},     {"lines-out-of-order", 102, 2, 12},
                          {"runs-not-from-zero", 78, 2, 1},  {"reserved-not-empty", 68, 4, 4},
                          {"lines-not-whole", 60, 4, 28},    {"lines-too-many", 60, 4, 65536}};
  for (Order order : {Order::little, Order::big}) {
    const std::vector<pk::TextDamaged> damaged = pk::damaged_texts(order);
    std::vector<std::string> names;
    for (const pk::TextDamaged& d : damaged) names.push_back(d.name);
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names[0], "header-cut-short");
    EXPECT_EQ(damaged[0].bytes.size(), 75u);
    for (const Field& f : fields) {
      const auto it = std::find(names.begin(), names.end(), f.name);
      ASSERT_NE(it, names.end()) << f.name;
      const Bytes& b = damaged[static_cast<size_t>(it - names.begin())].bytes;
      const bool little = order == Order::little;
      const uint32_t v = f.width == 2 ? (little ? le16(b, f.at) : be16(b, f.at))
                                      : (little ? le32(b, f.at) : be32(b, f.at));
      EXPECT_EQ(v, f.value) << f.name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  }
}

}  // namespace
