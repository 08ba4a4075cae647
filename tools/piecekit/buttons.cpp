// A piece's stored button styles, their parts records with the state
// sounds, the button records kept beside them and the default style, laid
// out field by field in either byte order.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/pig.h"

namespace pk {

namespace {

// Turns button styles into byte records and hangs them on a piece, where header words and item
// numbers tie them together. The add function writes in order of dependency: sound parts first, as
// each style stores the number of its parts record, then the group of styles, then the optional
// button records and the default style on the root icon. All records share one run of numbers, so
// a number has to be taken right before its record is appended. The remaining functions draw a
// test strip of bars, store a picture and build a style.
constexpr int16_t kFirstExtra = 100;
constexpr uint16_t kHeaderItem = 1;
// The body is always brought to this length, so the value behind it stays at offset 84: two head
// bytes, a word, then 80.
constexpr size_t kRecordBody = 80;
// Items state + 1 hold the sound headers, state + 8 the sound data.
constexpr uint16_t kSoundHeaderItem = 1, kSoundDataItem = 8;

// One more than the highest number in use, but at least 100. An empty piece gives 100; records 100
// and 103 give 104, so gaps are not filled. The result holds only until the next record is
// appended.
int16_t next_extra_number(const Piece& piece) {
  int16_t number = kFirstExtra;
  for (const Record& r : piece.extra) number = std::max<int16_t>(number, r.number + 1);
  return number;
}

uint16_t w16(int16_t v) { return static_cast<uint16_t>(v); }

// A point of the other order is stored y, x (a rectangle as two points:
// top, left, bottom, right).
void point(Fields& f, int16_t x, int16_t y) {
  // For x = 3, y = 7 the little order stores 3, 7 and the other stores 7, 3. This swap of fields
  // comes on top of the byte order within each word.
  if (f.order() == Order::little) {
    f.w(w16(x)).w(w16(y));
  } else {
    f.w(w16(y)).w(w16(x));
  }
}

// Works both ways: short data is filled with zeros, long data loses its tail. A stored size
// smaller than the known fields therefore cuts them off.
Bytes sized(Bytes bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// The parts record of a style with sounds: an item group of the headers
// and the data by state.
Bytes parts_group(Order order, const StoredButtonStyle& style) {
  std::vector<std::pair<uint16_t, const Bytes*>> items;
  for (int16_t s = 0; s < 8; ++s) {
    const std::optional<StateSound>& sound = style.sounds[static_cast<size_t>(s)];
    // A state without a sound gets neither item, so the tags in the group may have gaps.
    if (!sound) continue;
    items.emplace_back(static_cast<uint16_t>(kSoundHeaderItem + s), &sound->header);
    items.emplace_back(static_cast<uint16_t>(kSoundDataItem + s), &sound->data);
  }
  // Headers and data are collected in pairs, such as 1, 8, 2, 9 for states 0 and 1, but go into
  // the group by rising tag: 1, 2, 8, 9.
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // The header tags run from 1 to 8 and the data tags from 8 to 15, so they meet only at 8.
  // Sorting has put equal tags side by side, which makes a look at neighbours enough.
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i].first == items[i - 1].first)
      throw std::logic_error("style " + std::to_string(style.id) +
                             ": state 7's sound header and state 0's sound data are both item 8");
  }
  Fields group(order);
  for (const auto& [tag, bytes] : items) group.item(tag, *bytes);
  group.end_items();
  return group.bytes();
}

bool has_sounds(const StoredButtonStyle& style) {
  return std::any_of(style.sounds.begin(), style.sounds.end(),
                     [](const std::optional<StateSound>& s) { return s.has_value(); });
}

}  // namespace

Bytes button_style_item(Order order, const StoredButtonStyle& style) {
  Fields f(order);
  f.u8(style.flags).u8(style.spare).w(w16(style.width)).w(w16(style.height));
  f.w(style.kind).w(style.parts);
  // The fields before the states take 10 bytes and each state takes 18, so state 2 starts at
  // offset 46. The final resize to the style's own size applies to the whole item.
  for (const ButtonStateEntry& s : style.states) {
    f.u8(s.parts).u8(s.row).u8(s.alignment).u8(s.spare);
    point(f, s.left, s.top);
    point(f, s.right, s.bottom);
    point(f, s.x, s.y);
    f.w(s.text_style);
  }
  return sized(f.bytes(), style.size);
}

Bytes button_record_item(Order order, const StoredButtonRecord& record) {
  Fields f(order);
  f.u8(record.head[0]).u8(record.head[1]).w(record.word);
  f.raw(sized(record.body, kRecordBody)).l(record.value);
  for (const StoredButtonRecord::Entry& e : record.entries)
    f.u8(e.head[0]).u8(e.head[1]).w(e.a).w(e.b).l(e.value);
  return sized(f.bytes(), record.size);
}

Bytes button_styles_group(Order order, const ButtonStyles& styles) {
  Fields group(order);
  // A header size of 0 means no header item at all. Otherwise the two words are padded or cut to
  // that size.
  if (styles.header_size > 0) {
    Fields header(order);
    header.w(styles.version).w(styles.header_word);
    group.item(kHeaderItem, sized(header.bytes(), styles.header_size));
  }
  std::vector<const StoredButtonStyle*> by_id;
  for (const StoredButtonStyle& s : styles.styles) by_id.push_back(&s);
  // Sorts pointers, which leaves the caller's list as it was. Styles with equal ids keep their
  // given order.
  std::stable_sort(by_id.begin(), by_id.end(),
                   [](const auto* a, const auto* b) { return a->id < b->id; });
  for (const StoredButtonStyle* s : by_id) group.item(s->id, button_style_item(order, *s));
  group.end_items();
  return group.bytes();
}

// Takes the styles by value because it fills in their parts numbers. Returns the number of the
// styles record, not of the last record added. In a piece without extra records, two styles with
// sounds take 100 and 101, the styles get 102 and the button records 103.
int16_t add_button_styles(Piece& piece, ButtonStyles styles) {
  for (StoredButtonStyle& s : styles.styles) {
    // A parts number that is already set is kept, and a style without sounds keeps 0 instead of
    // pointing to an empty record.
    if (s.parts != 0 || !has_sounds(s)) continue;
    const int16_t number = next_extra_number(piece);
    piece.extra.push_back({number, kind::button_parts, parts_group(piece.order, s), false});
    s.parts = static_cast<uint16_t>(number);
  }
  // Has to follow the loop, since building the group copies the parts numbers just assigned.
  const int16_t number = next_extra_number(piece);
  piece.extra.push_back(
      {number, kind::button_styles, button_styles_group(piece.order, styles), false});
  piece.header_words.push_back({kButtonStylesWord, static_cast<uint16_t>(number)});
  if (styles.record_33) {
    Fields group(piece.order);
    for (const StoredButtonRecord& r : styles.records)
      group.item(r.tag, button_record_item(piece.order, r));
    group.end_items();
    const int16_t second = next_extra_number(piece);
    piece.extra.push_back({second, kind::buttons, group.bytes(), false});
    piece.header_words.push_back({kButtonsWord, static_cast<uint16_t>(second)});
  }
  if (styles.default_style) {
    auto root = std::find_if(piece.icons.begin(), piece.icons.end(),
                             [](const Icon& i) { return i.number == kRootNode; });
    if (root == piece.icons.end())
      throw std::logic_error("a default button style needs the root icon in the piece");
    // Two words: the group page converts the item as a pair of them.
    Fields value(piece.order);
    value.w(w16(styles.default_style->first)).w(w16(styles.default_style->second));
    // Drops an earlier default first, so the root ends up with a single item of this kind.
    std::erase_if(root->props, [](const auto& p) { return p.first == kDefaultButtonItem; });
    root->props.emplace_back(kDefaultButtonItem, value.bytes());
  }
  return number;
}

// Returns left, top, right, bottom, relative to the top of the row. Each row's bar sits 3 further
// right, starts 1 lower and is 1 wider, so rows can be told apart. At height 20, row 0 gives 2, 2,
// 5, 18 and row 2 gives 8, 4, 13, 17.
std::array<int16_t, 4> kit_strip_bar(int16_t height, int16_t row) {
  const auto left = static_cast<int16_t>(2 + 3 * row);
  return {left, static_cast<int16_t>(2 + row), static_cast<int16_t>(left + 3 + row),
          static_cast<int16_t>(height - 2 - row / 2)};
}

Bytes kit_button_strip(Order order, int16_t width, int16_t height, int16_t rows) {
  const auto bottom = static_cast<int16_t>(button_row_top(height, rows - 1) + height);
  PigWriter w(order, {.left = 0, .top = 0, .right = width, .bottom = bottom});
  w.fill_on(true).line_on(true).pen_size(1, 1);
  w.fill_color({0, 0, 0}).line_color({0, 0, 0});
  for (int16_t k = 0; k < rows; ++k) {
    const std::array<int16_t, 4> bar = kit_strip_bar(height, k);
    // Bars are computed within a row, so the row's top is added to both vertical edges to place
    // them in the strip.
    const auto top = static_cast<int16_t>(button_row_top(height, k));
    w.rect({.left = bar[0],
            .top = static_cast<int16_t>(top + bar[1]),
            .right = bar[2],
            .bottom = static_cast<int16_t>(top + bar[3])});
  }
  return w.bytes();
}

int16_t add_picture_record(Piece& piece, const Bytes& picture) {
  const int16_t number = next_extra_number(piece);
  piece.extra.push_back({number, kind::picture, picture, false});
  return number;
}

// A negative entry in rows marks a state whose graphic is borrowed, and its row stays at the
// default. Other entries name the state's own row, which is stored in one byte. No sounds are set,
// so adding the style creates no parts record for it.
StoredButtonStyle custom_button_style(uint16_t id, uint16_t strip, int16_t width, int16_t height,
                                      const std::array<int, 8>& rows, uint8_t flags) {
  StoredButtonStyle style;
  style.id = id;
  style.flags = flags;
  style.width = width;
  style.height = height;
  style.kind = strip;
  for (size_t s = 0; s < 8; ++s) {
    ButtonStateEntry& e = style.states[s];
    if (rows[s] < 0) {
      e.parts = kGraphicBorrowed;
    } else {
      e.parts = kGraphicOwn;
      e.row = static_cast<uint8_t>(rows[s]);
    }
  }
  return style;
}

}  // namespace pk
