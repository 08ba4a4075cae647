// A piece's stored cursors: the element group named by world-header word 48.
#include <algorithm>
#include <stdexcept>

#include "tools/piecekit/piecekit.h"

namespace pk {

namespace {

constexpr int kCursorsWord = 48;
// An item chain whose converter turns only the items' headers.
constexpr int16_t kCursorsKind = 10;
constexpr int16_t kFirstExtra = 100;

int16_t next_extra_number(const Piece& piece) {
  int16_t number = kFirstExtra;
  for (const Record& r : piece.extra) number = std::max<int16_t>(number, r.number + 1);
  return number;
}

void set_bit(Bytes& plane, int width, int x, int y, bool on) {
  const size_t at = static_cast<size_t>(y * (width / 8) + x / 8);
  const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
  plane[at] = static_cast<uint8_t>(on ? plane[at] | bit : plane[at] & ~bit);
}

}  // namespace

// AND 1 XOR 0 leaves the screen, 0 0 is black, 0 1 white, 1 1 inverts.
StoredCursor kit_cursor(uint16_t number, int size) {
  StoredCursor c;
  c.number = number;
  c.width = c.height = static_cast<int16_t>(size);
  c.hot_x = c.hot_y = static_cast<int16_t>(size / 2);
  const size_t bytes = static_cast<size_t>(size / 8 * size);
  c.and_plane.assign(bytes, 0xFF);
  c.xor_plane.assign(bytes, 0x00);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const bool frame = x == 0 || y == 0 || x == size - 1 || y == size - 1;
      const bool cross = x == size / 2 || y == size / 2;
      if (frame) {
        set_bit(c.and_plane, size, x, y, false);
      } else if (cross) {
        set_bit(c.and_plane, size, x, y, false);
        set_bit(c.xor_plane, size, x, y, true);
      }
    }
  }
  set_bit(c.xor_plane, size, 1, 1, true);  // over AND 1: inverts
  return c;
}

void add_cursors(Piece& piece, const std::vector<StoredCursor>& cursors) {
  // The player reads a cursor's words little-endian whatever the piece's
  // order; a big-endian piece would hold cursors it cannot read.
  if (piece.order != Order::little)
    throw std::logic_error(
        "stored cursors are read little-endian: a big-endian piece cannot hold them");
  Fields group(piece.order);
  for (const StoredCursor& c : cursors) {
    Fields item(piece.order);
    item.w(0)
        .w(static_cast<uint16_t>(c.hot_x))
        .w(static_cast<uint16_t>(c.hot_y))
        .w(static_cast<uint16_t>(c.width))
        .w(static_cast<uint16_t>(c.height))
        .w(0)
        .raw(c.and_plane)
        .raw(c.xor_plane);
    Bytes data = item.bytes();
    data.resize(data.size() - std::min(c.cut, data.size()));
    group.item(c.number, data);
  }
  group.end_items();
  Record record{0, kCursorsKind, group.bytes(), false};
  record.number = next_extra_number(piece);
  piece.header_words.push_back({kCursorsWord, static_cast<uint16_t>(record.number)});
  piece.extra.push_back(std::move(record));
}

}  // namespace pk
