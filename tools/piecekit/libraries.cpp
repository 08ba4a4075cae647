// Icon libraries: library files and the records that link a piece's icons
// to them, in the forms libraries.h gives.
#include "tools/piecekit/libraries.h"

#include <algorithm>
#include <stdexcept>

namespace pk {

namespace {

// Builds the records that tie a piece's icons to icon libraries, and whole library files.
// add_libraries turns one Libraries description into up to four further records, and for each adds
// a header word holding its number. The records depend on each other: link entries hold offsets
// into the name pool, and the file groups are tagged with the numbers that the library list gives
// its entries. Both sides of each pair must therefore be built from the same vectors in the same
// order.
constexpr int16_t kMap = 6;
// Names start after these eight bytes, so no name has offset 0 and that value is free to mean a
// link without a name.
constexpr size_t kPoolHead = 8, kPoolSizeAt = 4;
constexpr uint16_t kHeaderWord = 0x8000;  // byte 1 bit 7: not a link, not a library

// Record numbers of the further records: after the highest one the piece
// has, from 100.
int16_t next_record(const Piece& piece) {
  int16_t n = 99;
  // Numbers below 100 do not count: records 7 and 104 give 105, and 7 alone gives 100.
  for (const Record& r : piece.extra) n = std::max(n, r.number);
  return static_cast<int16_t>(n + 1);
}

}  // namespace

bool takes_library_link(int16_t type) {
  return type == 1 || type == 4 || type == 8 || type == 9 || type == 10;
}

void set_library_link(Icon& icon, int16_t link) {
  // Resizes only when the field does not fit, so longer common bytes are left alone. The link is
  // then stored low byte first whatever the piece's order.
  if (icon.common.size() < library::link_field + 2) icon.common.resize(kCommonSize, 0);
  icon.common[library::link_field] = static_cast<uint8_t>(link);
  icon.common[library::link_field + 1] = static_cast<uint8_t>(static_cast<uint16_t>(link) >> 8);
}

// Offsets get one entry per link, in step with the links. The names "ab", "" and "c" give 8, 0 and
// 11, since "ab" and its closing zero fill bytes 8-10; the used size is then 13.
Bytes link_name_pool(const std::vector<Link>& links, std::vector<uint32_t>* offsets) {
  Bytes pool(kPoolHead, 0);
  if (offsets) offsets->clear();
  for (const Link& link : links) {
    uint32_t at = 0;
    if (!link.name.empty()) {
      at = static_cast<uint32_t>(pool.size());
      pool.insert(pool.end(), link.name.begin(), link.name.end());
      pool.push_back(0);
    }
    if (offsets) offsets->push_back(at);
  }
  const auto used = static_cast<uint32_t>(pool.size());
  for (int i = 0; i < 4; ++i) pool[kPoolSizeAt + i] = static_cast<uint8_t>(used >> (8 * i));
  return pool;
}

Bytes link_record(Order order, const Libraries& libraries) {
  std::vector<uint32_t> names;
  // Run here for the offsets alone. The pool itself becomes a separate record in add_libraries,
  // built from the same links so that the offsets agree.
  link_name_pool(libraries.links, &names);
  Fields f(order);
  f.w(libraries.link_header_word)
      .l(0)
      .l(libraries.link_count ? *libraries.link_count
                              : static_cast<uint32_t>(libraries.links.size()))
      .l(0)
      .zeros(2);
  for (size_t k = 0; k < libraries.links.size(); ++k) {
    const Link& link = libraries.links[k];
    // The flags take the low half and byte1 the high half: 1 and 0x80 make 0x8001.
    f.w(static_cast<uint16_t>(link.flags | link.byte1 << 8))
        .w(0)
        .w(static_cast<uint16_t>(link.library))
        .w(static_cast<uint16_t>(link.node))
        .w(static_cast<uint16_t>(link.type))
        .w(0)
        .l(names[k]);
  }
  return f.bytes();
}

Bytes library_list(Order order, const Libraries& libraries) {
  Fields f(order);
  // The header is padded to the size of one entry, so entry k, counted from 0, starts at (k + 1) *
  // entry_size.
  f.w(kHeaderWord)
      .l(0)
      .l(libraries.library_count ? *libraries.library_count
                                 : static_cast<uint32_t>(libraries.entries.size()))
      .l(0)
      .pad_to(library::entry_size);
  for (size_t k = 0; k < libraries.entries.size(); ++k) {
    const LibraryEntry& e = libraries.entries[k];
    const size_t at = f.size();
    f.w(static_cast<uint16_t>(e.flags | (e.internal ? library::entry_internal : 0) << 8))
        .w(static_cast<uint16_t>(k + 1))
        .w(e.refs)
        .w(0)
        .l(e.data8)
        .l(e.data12)
        .w(e.data16)
        .pad_to(at + library::entry_size);
  }
  Bytes bytes = f.bytes();
  // Cuts bytes off the end. The min keeps the unsigned subtraction from wrapping: a cut of 50 on
  // 40 bytes leaves an empty record.
  bytes.resize(bytes.size() - std::min(bytes.size(), libraries.library_list_cut));
  return bytes;
}

Bytes library_refs_group(Order order, const Libraries& libraries) {
  Fields f(order);
  for (size_t k = 0; k < libraries.entries.size(); ++k) {
    const LibraryEntry& e = libraries.entries[k];
    // The same number as in the entry's second word in library_list. An entry without files is
    // skipped but still uses up its number, so the tags can have gaps.
    const auto tag = static_cast<uint16_t>(k + 1);
    // Ready-made bytes win over a file list when an entry has both.
    if (e.files_bytes) {
      f.item(tag, *e.files_bytes);
    } else if (e.files) {
      f.item(tag, stored_list(*e.files));
    }
  }
  return f.end_items().bytes();
}

void add_libraries(Piece& piece, const Libraries& libraries) {
  if (libraries.match_by_text) {
    auto root = std::find_if(piece.icons.begin(), piece.icons.end(),
                             [](const Icon& i) { return i.number == kRootNode; });
    // Checked before any change, so a piece without a root is left as it was when this throws.
    if (root == piece.icons.end())
      throw std::logic_error("links matched by text are the root's setting: add icon 1");
    if (root->common.size() <= library::match_by_text_byte) root->common.resize(kCommonSize, 0);
    // Only ever sets the bit; the other bits of the byte stay, and a false setting does not clear
    // it.
    root->common[library::match_by_text_byte] |= library::match_by_text_bit;
  }
  auto add = [&](int16_t record_kind, Bytes data, int offset) {
    // Taken anew for each record, after the one before was added. A piece with no further records
    // gets 100 to 103 when all four are made.
    const int16_t number = next_record(piece);
    piece.extra.push_back({number, record_kind, std::move(data), false});
    piece.header_words.push_back({offset, static_cast<uint16_t>(number)});
  };
  if (libraries.link_record)
    add(kind::link_record, link_record(piece.order, libraries), world_header::links);
  if (libraries.link_names)
    add(kind::stored, link_name_pool(libraries.links), world_header::link_names);
  if (libraries.library_list)
    add(kind::library_list, library_list(piece.order, libraries), world_header::library_list);
  const bool any_refs = std::any_of(libraries.entries.begin(), libraries.entries.end(),
                                    [](const LibraryEntry& e) { return e.files || e.files_bytes; });
  if (any_refs)
    add(kind::library_refs, library_refs_group(piece.order, libraries), world_header::library_refs);
}

Piece library_file(Order order, const std::vector<LibraryIcon>& icons) {
  Piece p;
  p.order = order;
  p.tag = library::tag;
  p.index_table = true;
  int16_t highest = library::icons_node;
  for (const LibraryIcon& i : icons) highest = std::max(highest, i.number);
  // Nodes are counted from 0, so the count is one more than the highest number. With no icons the
  // highest is icons_node itself.
  p.node_count = static_cast<int16_t>(highest + 1);
  add_icon(p, kRootNode, kMap, 0, 0, library::icons_node);
  add_icon(p, library::icons_node, kMap, kRootNode, 0, icons.empty() ? 0 : icons[0].number);
  for (size_t k = 0; k < icons.size(); ++k) {
    const LibraryIcon& li = icons[k];
    // Siblings are chained in the order given, not by number, and 0 ends the chain.
    const int16_t next = k + 1 < icons.size() ? icons[k + 1].number : 0;
    Icon& icon = add_icon(p, li.number, li.type, library::icons_node, next, 0, li.title);
    icon.indexed_text = li.indexed_text;
    // Empty common bytes mean the ones add_icon gave the icon are kept.
    if (!li.common.empty()) icon.common = li.common;
    icon.props = li.props;
  }
  return p;
}

}  // namespace pk
