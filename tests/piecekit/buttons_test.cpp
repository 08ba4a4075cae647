// The kit's stored button styles pinned at the offsets of their layouts in
// both byte orders: the player's button code is tested against these
// builders, so a field the kit put in the wrong place would pass them.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/pig.h"

namespace {

using pk::Bytes;
using pk::Order;

// Reads the low byte first. Neither 16-bit reader checks its range, so at + 1 must lie inside b.
uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint16_t be16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
// Joins two 16-bit halves, low half first. The widening to uint32_t comes before the shift so that
// a half with its top bit set, such as 0x7788 shifted up to 0x8899 and beyond, is never shifted in
// a signed int.
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | uint32_t{le16(b, at + 2)} << 16; }
uint32_t be32(const Bytes& b, size_t at) { return uint32_t{be16(b, at)} << 16 | be16(b, at + 2); }

// A style whose every field holds a value of its own.
pk::StoredButtonStyle full_style() {
  // The values are chosen so that a misplaced field shows: the two bytes of kind and of parts
  // differ, so a swapped word reads as another number, and height and x are negative to show that
  // the sign survives in 16 bits. The id is not part of the item's bytes; it becomes the item's
  // tag in the group.
  pk::StoredButtonStyle s;
  s.id = 60;
  s.flags = pk::kButtonCustom | pk::kButtonToggles;
  s.spare = 0xA5;
  s.width = 40;
  s.height = -3;
  s.kind = 0x0102;
  s.parts = 0x0304;
  for (uint8_t i = 0; i < 8; ++i) {
    // Each state differs from its neighbours, so a wrong stride or index cannot match. State 7,
    // for instance, has parts 0x27, row 17, alignment 1 and x -12.
    s.states[i] = {.parts = static_cast<uint8_t>(0x20 | i),
                   .row = static_cast<uint8_t>(10 + i),
                   .alignment = static_cast<uint8_t>(i % 3),
                   .spare = 0xEE,
                   .left = static_cast<int16_t>(100 + i),
                   .top = static_cast<int16_t>(200 + i),
                   .right = static_cast<int16_t>(300 + i),
                   .bottom = static_cast<int16_t>(400 + i),
                   .x = static_cast<int16_t>(-5 - i),
                   .y = static_cast<int16_t>(500 + i),
                   .text_style = static_cast<uint16_t>(600 + i)};
  }
  return s;
}

// The head takes 10 bytes (two single bytes, then four words) and each state 18 (four single
// bytes, then seven words), so the item is 10 + 8 * 18 = 154 bytes long. Only the words depend on
// the byte order; the single bytes are checked with the same offsets in both items.
TEST(KitButtons, AStyleLaysOutItsHeadAndEightStatesInEitherOrder) {
  const pk::StoredButtonStyle s = full_style();
  const Bytes little = pk::button_style_item(Order::little, s);
  const Bytes big = pk::button_style_item(Order::big, s);
  ASSERT_EQ(little.size(), 154u);
  ASSERT_EQ(big.size(), 154u);
  for (const Bytes* b : {&little, &big}) {
    EXPECT_EQ((*b)[0], 0x81);
    EXPECT_EQ((*b)[1], 0xA5);
  }
  EXPECT_EQ(le16(little, 2), 40);
  // The height -3 as an unsigned word: 0x10000 - 3 = 0xFFFD.
  EXPECT_EQ(le16(little, 4), 0xFFFD);
  EXPECT_EQ(le16(little, 6), 0x0102);
  EXPECT_EQ(le16(little, 8), 0x0304);
  EXPECT_EQ(be16(big, 2), 40);
  EXPECT_EQ(be16(big, 4), 0xFFFD);
  EXPECT_EQ(be16(big, 6), 0x0102);
  EXPECT_EQ(be16(big, 8), 0x0304);
  for (size_t i = 0; i < 8; ++i) {
    // State 7 starts at 10 + 126 = 136 and ends at 154, the end of the item.
    const size_t at = 10 + 18 * i;
    for (const Bytes* b : {&little, &big}) {
      EXPECT_EQ((*b)[at], 0x20 | i) << i;
      EXPECT_EQ((*b)[at + 1], 10 + i) << i;
      EXPECT_EQ((*b)[at + 2], i % 3) << i;
      EXPECT_EQ((*b)[at + 3], 0xEE) << i;
    }
    // Little: left, top, right, bottom, x, y. Big: top, left, bottom,
    // right, y, x.
    EXPECT_EQ(le16(little, at + 4), 100 + i);
    EXPECT_EQ(le16(little, at + 6), 200 + i);
    EXPECT_EQ(le16(little, at + 8), 300 + i);
    EXPECT_EQ(le16(little, at + 10), 400 + i);
    // The readers return unsigned words, so x must be cast back before the comparison: -5 is
    // stored as 0xFFFB and would otherwise read as 65531.
    EXPECT_EQ(static_cast<int16_t>(le16(little, at + 12)), -5 - static_cast<int>(i));
    EXPECT_EQ(le16(little, at + 14), 500 + i);
    EXPECT_EQ(le16(little, at + 16), 600 + i);
    EXPECT_EQ(be16(big, at + 4), 200 + i);
    EXPECT_EQ(be16(big, at + 6), 100 + i);
    EXPECT_EQ(be16(big, at + 8), 400 + i);
    EXPECT_EQ(be16(big, at + 10), 300 + i);
    EXPECT_EQ(be16(big, at + 12), 500 + i);
    EXPECT_EQ(static_cast<int16_t>(be16(big, at + 14)), -5 - static_cast<int>(i));
    EXPECT_EQ(be16(big, at + 16), 600 + i);
  }
  // Damage: one byte short keeps the first 153.
  pk::StoredButtonStyle cut = s;
  // The byte cut off is the last of state 7's text style: 607 is 0x025F, so in big order its low
  // byte 0x5F goes and 0x02 stays.
  cut.size = 153;
  const Bytes short_item = pk::button_style_item(Order::big, cut);
  EXPECT_EQ(short_item, Bytes(big.begin(), big.end() - 1));
}

// The widths add up to 168: 2 bytes of head, a word, 80 bytes of body and a 32-bit value make 88,
// then come eight entries of 10 bytes each. The head and body are plain bytes and keep their order
// in both items.
TEST(KitButtons, AButtonRecordIsItsFieldsInTheirWidths) {
  pk::StoredButtonRecord r;
  r.head = {0x11, 0x22};
  r.word = 0x3344;
  r.body = {0x55, 0x66};
  r.value = 0x778899AA;
  // Each entry's value holds i in its high half and 7 in its low half, so exchanged halves are
  // noticed: entry 3 holds 0x00030007.
  for (uint16_t i = 0; i < 8; ++i)
    r.entries[i] = {.head = {0xB0, static_cast<uint8_t>(i)},
                    .a = static_cast<uint16_t>(0x100 + i),
                    .b = static_cast<uint16_t>(0x200 + i),
                    .value = 0x10000u * i + 7};
  const Bytes little = pk::button_record_item(Order::little, r);
  const Bytes big = pk::button_record_item(Order::big, r);
  ASSERT_EQ(little.size(), 168u);
  ASSERT_EQ(big.size(), 168u);
  EXPECT_EQ(little[0], 0x11);
  EXPECT_EQ(big[1], 0x22);
  EXPECT_EQ(le16(little, 2), 0x3344);
  EXPECT_EQ(be16(big, 2), 0x3344);
  EXPECT_EQ(big[4], 0x55);
  EXPECT_EQ(big[5], 0x66);
  EXPECT_EQ(big[83], 0);  // the body is 80 bytes whatever is given
  EXPECT_EQ(le32(little, 84), 0x778899AAu);
  EXPECT_EQ(be32(big, 84), 0x778899AAu);
  for (size_t i = 0; i < 8; ++i) {
    // An entry is two bytes of head, the words a and b at 2 and 4, and the 32-bit value at 6.
    const size_t at = 88 + 10 * i;
    EXPECT_EQ(big[at], 0xB0);
    EXPECT_EQ(big[at + 1], i);
    EXPECT_EQ(le16(little, at + 2), 0x100 + i);
    EXPECT_EQ(be16(big, at + 4), 0x200 + i);
    EXPECT_EQ(le32(little, at + 6), 0x10000u * i + 7);
    EXPECT_EQ(be32(big, at + 6), 0x10000u * i + 7);
  }
}

// Item {tag, length} words, data padded to even; the group ends with tag 0.
struct Item {
  // The length is the one stored in the item, without the padding byte.
  uint16_t tag, length;
  // Counted from the start of the group, so it can index the group's bytes directly.
  size_t at;  // the data
};
// Walks the items from the start of the group. The closing tag 0 is the only thing that stops the
// walk, so the group must have one.
std::vector<Item> items_of(const Bytes& group, Order order) {
  std::vector<Item> out;
  size_t at = 0;
  for (;;) {
    const uint16_t tag = order == Order::little ? le16(group, at) : be16(group, at);
    if (tag == 0) break;
    const uint16_t length = order == Order::little ? le16(group, at + 2) : be16(group, at + 2);
    out.push_back({tag, length, at + 4});
    // Steps over the four bytes of tag and length, the data, and one more byte if the length is
    // odd: a length of 153 moves on by 158.
    at += 4 + length + (length & 1);
  }
  // The closing tag is a lone word without a length, and nothing may follow it.
  EXPECT_EQ(at + 2, group.size());
  return out;
}

// The styles are given as 90 then 52 and must come out as 52 then 90, behind the header item with
// tag 1. The shortened style is the one in front, so the place of the last item also proves the
// padding.
TEST(KitButtons, TheGroupHasItsHeaderThenTheStylesByIdAndDamagedHeaders) {
  pk::ButtonStyles styles;
  pk::StoredButtonStyle a = full_style(), b = full_style();
  a.id = 90;
  b.id = 52;
  b.size = 153;
  styles.styles = {a, b};
  styles.header_word = 0x0A0B;
  for (Order order : {Order::little, Order::big}) {
    const Bytes group = pk::button_styles_group(order, styles);
    const std::vector<Item> items = items_of(group, order);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].tag, 1);
    EXPECT_EQ(items[0].length, 4);
    EXPECT_EQ(items[1].tag, 52);
    EXPECT_EQ(items[1].length, 153);
    EXPECT_EQ(items[2].tag, 90);
    EXPECT_EQ(items[2].length, 154);
    // The header item takes 4 + 4 bytes, the first style 4 + 154, and the last item's own tag and
    // length 4, which puts its data at 170.
    EXPECT_EQ(items[2].at, 4u + 4 + 4 + 154 + 4);  // 153 padded to 154
    if (order == Order::little) {
      // The header's data is the version, 6 unless set otherwise, and then the header word.
      EXPECT_EQ(le16(group, items[0].at), 6);
      EXPECT_EQ(le16(group, items[0].at + 2), 0x0A0B);
    } else {
      EXPECT_EQ(be16(group, items[0].at), 6);
      EXPECT_EQ(be16(group, items[0].at + 2), 0x0A0B);
    }
  }
  // The old two-byte header, a header of the wrong version or size, none.
  styles.styles.clear();
  styles.version = 3;
  styles.header_size = 2;
  // Tag 1, length 2, version 3, closing tag: a two-byte header has no room for the header word,
  // although it is still set.
  EXPECT_EQ(pk::button_styles_group(Order::big, styles), (Bytes{0, 1, 0, 2, 0, 3, 0, 0}));
  styles.header_size = 6;
  // At six bytes the header holds the version and the header word, then two zero bytes to fill the
  // length; the last two bytes are the closing tag.
  EXPECT_EQ(pk::button_styles_group(Order::little, styles),
            (Bytes{1, 0, 6, 0, 3, 0, 0x0B, 0x0A, 0, 0, 0, 0}));
  styles.header_size = 0;
  // With size 0 the header item is left out altogether, not written with an empty length.
  EXPECT_EQ(pk::button_styles_group(Order::little, styles), (Bytes{0, 0}));
}

// The smallest piece that can take a default style: its one icon is icons[0], where the default is
// stored as a property.
pk::Piece root_piece(Order order) {
  pk::Piece p;
  p.order = order;
  p.node_count = 2;
  pk::add_icon(p, 1, 6, 0, 0);
  return p;
}

// Record numbers run on from the strip's 100: the sounds' parts record gets 101, the styles 102
// and the button records 103. The styles refer to the parts record by number, which is why that
// one is made first.
TEST(KitButtons, APieceGetsTheRecordsTheWordsTheSoundsAndTheDefault) {
  for (Order order : {Order::little, Order::big}) {
    pk::Piece piece = root_piece(order);
    const int16_t strip = pk::add_picture_record(piece, pk::kit_button_strip(order, 32, 16, 4));
    EXPECT_EQ(strip, 100);
    pk::ButtonStyles styles;
    pk::StoredButtonStyle s =
        pk::custom_button_style(70, 100, 32, 16, {0, -1, 1, 3, 2, -1, -1, -1});
    s.states[2].parts |= pk::kSoundOwn;
    // A sound is split over two items: state i has its header under tag 1 + i and its data under
    // tag 8 + i. State 2 thus uses 3 and 10, state 7 uses 8 and 15.
    s.sounds[2] = pk::StateSound{.header = {1, 2, 3}, .data = {4, 5, 6, 7}};
    s.sounds[7] = pk::StateSound{.header = {8}, .data = {9}};
    pk::StoredButtonStyle quiet =
        pk::custom_button_style(71, 100, 32, 16, {0, 0, 0, 0, 0, 0, 0, 0});
    styles.styles = {s, quiet};
    pk::StoredButtonRecord r;
    r.tag = 5;
    styles.records = {r};
    styles.default_style = {{70, 0}};
    // The number returned is that of the styles record, the same one that header word 52 names.
    EXPECT_EQ(pk::add_button_styles(piece, styles), 102);
    ASSERT_EQ(piece.extra.size(), 4u);
    // The parts record first, then the styles, then the button records.
    const pk::Record& parts = piece.extra[1];
    EXPECT_EQ(parts.number, 101);
    EXPECT_EQ(parts.type, pk::kind::button_parts);
    const std::vector<Item> sounds = items_of(parts.data, order);
    ASSERT_EQ(sounds.size(), 4u);
    EXPECT_EQ(sounds[0].tag, 3);  // state 2's header
    EXPECT_EQ(sounds[0].length, 3);
    EXPECT_EQ(sounds[1].tag, 8);   // state 7's header
    EXPECT_EQ(sounds[2].tag, 10);  // state 2's data
    EXPECT_EQ(sounds[2].length, 4);
    EXPECT_EQ(parts.data[sounds[2].at + 3], 7);
    EXPECT_EQ(sounds[3].tag, 15);  // state 7's data
    const pk::Record& group = piece.extra[2];
    EXPECT_EQ(group.type, 31);
    const std::vector<Item> items = items_of(group.data, order);
    ASSERT_EQ(items.size(), 3u);
    // Item 0 is the group's header, so item 1 is style 70; its parts word lies at offset 8 of the
    // style's head.
    const size_t parts_at = items[1].at + 8;
    EXPECT_EQ(order == Order::little ? le16(group.data, parts_at) : be16(group.data, parts_at),
              101);
    // Zero reads the same in both orders, so one reader serves.
    EXPECT_EQ(le16(group.data, items[2].at + 8), 0);  // no sounds, no parts record
    // The row -1 given for state 1 becomes this flag in the state's first byte.
    EXPECT_EQ(group.data[items[1].at + 10 + 18 * 1], pk::kGraphicBorrowed);
    EXPECT_EQ(group.data[items[1].at + 10 + 18 * 3 + 1], 3);  // state 3's row
    const pk::Record& buttons = piece.extra[3];
    EXPECT_EQ(buttons.number, 103);
    EXPECT_EQ(buttons.type, 33);
    const std::vector<Item> records = items_of(buttons.data, order);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].tag, 5);
    EXPECT_EQ(records[0].length, 168);
    // Word 52 names the styles record and word 54 the button records.
    EXPECT_EQ(piece.header_words, (std::vector<std::pair<int, uint16_t>>{{52, 102}, {54, 103}}));
    const pk::Icon& root = piece.icons[0];
    ASSERT_EQ(root.props.size(), 1u);
    EXPECT_EQ(root.props[0].first, 59);
    // The default is stored as two words in the piece's order, here 70 and 0.
    EXPECT_EQ(root.props[0].second,
              order == Order::little ? (Bytes{70, 0, 0, 0}) : (Bytes{0, 70, 0, 0}));
    EXPECT_FALSE(pk::write_piece(piece).empty());
  }
  // Without the kind-33 record word 54 stays unset; a default without the
  // root, and two sounds in item 8, cannot be written.
  pk::Piece piece = root_piece(Order::little);
  pk::ButtonStyles styles;
  styles.record_33 = false;
  pk::add_button_styles(piece, styles);
  // This piece has no strip and its styles have no sounds, so the styles record itself takes the
  // first number, 100.
  EXPECT_EQ(piece.header_words, (std::vector<std::pair<int, uint16_t>>{{52, 100}}));
  pk::Piece no_root;
  styles.default_style = {{0, 0}};
  EXPECT_THROW(pk::add_button_styles(no_root, styles), std::logic_error);
  styles.default_style.reset();
  pk::StoredButtonStyle both;
  // State 0's data would need tag 8 + 0 and state 7's header tag 1 + 7, the same item. An empty
  // sound counts too, since the field is set.
  both.sounds[0] = pk::StateSound{};
  both.sounds[7] = pk::StateSound{};
  styles.styles = {both};
  EXPECT_THROW(pk::add_button_styles(piece, styles), std::logic_error);
}

// Row 0 starts at 0 and the later rows checked start one line below a multiple of the height: 16 *
// 1 + 1 = 17 and 16 * 3 + 1 = 49.
TEST(KitButtons, TheStripHasOneBarARowAtTheRowsTops) {
  EXPECT_EQ(pk::button_row_top(16, 0), 0);
  EXPECT_EQ(pk::button_row_top(16, 1), 17);
  EXPECT_EQ(pk::button_row_top(16, 3), 49);
  // A bar is left, top, right, bottom, measured from the top of its row.
  EXPECT_EQ(pk::kit_strip_bar(16, 0), (std::array<int16_t, 4>{2, 2, 5, 14}));
  EXPECT_EQ(pk::kit_strip_bar(16, 3), (std::array<int16_t, 4>{11, 5, 17, 13}));
  for (Order order : {Order::little, Order::big}) {
    const Bytes strip = pk::kit_button_strip(order, 32, 16, 4);
    auto word = [&](size_t at) {
      return order == Order::little ? le16(strip, at) : be16(strip, at);
    };
    // The bounds (26, a rectangle as two points) end below row 3.
    const size_t right = order == Order::little ? 30 : 32,
                 bottom = order == Order::little ? 32 : 30;
    EXPECT_EQ(word(right), 32);
    EXPECT_EQ(word(bottom), 65);
    // The last record: row 3's bar (opcode 113) from y 49 + 5 to 49 + 13.
    const size_t at = strip.size() - 10;
    EXPECT_EQ(word(at), 113);
    // Offsets of the first point after the opcode; the second point lies 4 bytes further on.
    const size_t x = order == Order::little ? 2 : 4, y = order == Order::little ? 4 : 2;
    EXPECT_EQ(word(at + x), 11);
    EXPECT_EQ(word(at + y), 54);
    EXPECT_EQ(word(at + x + 4), 17);
    EXPECT_EQ(word(at + y + 4), 62);
  }
}

}  // namespace
