// A piece's user variables: the field group of their names, the field group
// of their stored initial values and the same values in id order (which the
// current piece reads), as further records of the piece.
#include <algorithm>

#include "tools/piecekit/piecekit.h"

namespace pk {

namespace {

// World-header words naming the three records.
constexpr int kNamesWord = 20, kInitialWord = 24, kValuesWord = 60;
// Their record kinds: items kept as they are (texts), items that are one
// stored value each, and stored values one after the other (both converted
// by each value's type).
constexpr int16_t kNamesKind = 11, kInitialKind = 12, kValuesKind = 30;
// Further records are numbered from here.
constexpr int16_t kFirstExtra = 100;

constexpr size_t kValueSize = 16, kInlineText = 8;

int16_t next_extra_number(const Piece& piece) {
  int16_t number = kFirstExtra;
  for (const Record& r : piece.extra) number = std::max<int16_t>(number, r.number + 1);
  return number;
}

}  // namespace

void add_variables(Piece& piece, const std::vector<Variable>& variables) {
  Fields names(piece.order), initial(piece.order);
  Bytes values;  // variable n at (n - 1) x 16
  for (const Variable& v : variables) {
    names.item(v.id, Bytes(v.name.begin(), v.name.end()));
    if (v.initial.empty() || v.id == 0) continue;
    initial.item(v.id, v.initial);
    const size_t at = (v.id - 1u) * kValueSize;
    if (values.size() < at + kValueSize) values.resize(at + kValueSize, 0);
    std::copy_n(v.initial.begin(), std::min(v.initial.size(), kValueSize), values.begin() + at);
  }
  names.end_items();
  initial.end_items();
  const std::pair<int, Record> records[] = {
      {kNamesWord, {0, kNamesKind, names.bytes(), false}},
      {kInitialWord, {0, kInitialKind, initial.bytes(), false}},
      {kValuesWord, {0, kValuesKind, values, false}},
  };
  for (auto [word, record] : records) {
    record.number = next_extra_number(piece);
    piece.header_words.push_back({word, static_cast<uint16_t>(record.number)});
    piece.extra.push_back(std::move(record));
  }
}

// Byte 0 reserved, byte 1 the type, the integer at byte 2.
Bytes stored_integer(Order order, int32_t value) {
  return Fields(order).u8(0).u8(1).l(static_cast<uint32_t>(value)).zeros(10).bytes();
}

// Byte 2 the storage (0: in the value), byte 3 the character set (2: the
// other platform's, not translated yet), bytes 4-7 the length with the NUL,
// the text from byte 8.
Bytes stored_text(Order order, const std::string& text, uint8_t type, bool foreign) {
  const size_t length = std::min(text.size(), kInlineText - 1);
  Fields f(order);
  f.u8(0).u8(type).u8(0).u8(foreign ? 2 : 0).l(static_cast<uint32_t>(length + 1));
  Bytes inline_text(kInlineText, 0);
  std::copy_n(text.begin(), length, inline_text.begin());
  return f.raw(inline_text).pad_to(kValueSize).bytes();
}

}  // namespace pk
