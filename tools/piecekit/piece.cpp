// Whole pieces: the piece header, the world header, node pages, group
// pages, the title pool, the translation lists and the character maps, in
// either byte order, laid out from their descriptions.
#include <algorithm>
#include <map>

#include "tools/piecekit/piecekit.h"

namespace pk {

namespace {

constexpr int kClassSize[16] = {0, 1, 2, 12, 10, 1, 1, 14, 2, 2, 1, 12, 2, 0, 0, 7};
constexpr int16_t kTitles = 2, kTranslationA = 3, kTitleTranslation = 4, kCharmap = 5, kIndex = 6,
                  kTexts2 = 7, kHashes = 8;
constexpr int16_t kFirstPage = 10;

uint32_t tag_value(const std::string& tag) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(tag[i])) << (8 * i);
  return v;
}

void put_le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

uint16_t title_hash(const std::string& title) {
  uint16_t h = 0;
  for (char ch : title) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    int16_t c = static_cast<int8_t>(ch);
    int16_t hs = static_cast<int16_t>(h);
    h = static_cast<uint16_t>(c + (hs >> 14) + 4 * h);
  }
  return h ? h : 1;
}

int class_part_size(int cls) { return cls >= 0 && cls < 16 ? kClassSize[cls] : 0; }

Bytes prop_long(Order order, uint32_t v) { return Fields(order).l(v).bytes(); }

Bytes prop_longs(Order order, std::initializer_list<uint32_t> values) {
  Fields f(order);
  for (uint32_t v : values) f.l(v);
  return f.bytes();
}

Bytes prop_text(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

Bytes piece_header(const Piece& piece) {
  uint32_t tag = tag_value(piece.tag);
  Bytes h(16, 0);
  put_le32(h, 0, tag);
  put_le32(h, 4, ~tag);
  Fields rest(piece.order);
  rest.l(static_cast<uint32_t>(piece.writer)).l(static_cast<uint32_t>(piece.level));
  std::copy(rest.bytes().begin(), rest.bytes().end(), h.begin() + 8);
  return h;
}

Bytes mz_program(const Bytes& body) {
  Bytes b(64 + body.size(), 0);
  b[0] = 'M';
  b[1] = 'Z';
  std::copy(body.begin(), body.end(), b.begin() + 64);
  return b;
}

Bytes write_piece(const Piece& piece) {
  const Order o = piece.order;
  std::vector<Record> records;
  // The title pool: stored as it is, little-endian whatever the piece.
  Bytes pool(8, 0);
  std::map<int16_t, uint32_t> title_at;
  for (const Icon& icon : piece.icons) {
    if (icon.title.empty()) continue;
    title_at[icon.number] = static_cast<uint32_t>(pool.size());
    pool.insert(pool.end(), icon.title.begin(), icon.title.end());
    pool.push_back(0);
  }
  put_le32(pool, 4, static_cast<uint32_t>(pool.size()));
  records.push_back({kTitles, 0, pool, false});

  Fields header(o);
  std::vector<uint16_t> words(606, 0);
  words[0] = static_cast<uint16_t>(piece.node_count);
  words[2] = kTitles;
  if (piece.translation_a) {
    words[38] = kTranslationA;
    records.push_back({kTranslationA, 41, Fields(o).w(0).bytes(), false});
  }
  if (!piece.title_translation.empty()) {
    words[39] = kTitleTranslation;
    Fields set(o);
    set.w(static_cast<uint16_t>(piece.title_translation.size()));
    for (uint16_t n : piece.title_translation) set.w(n);
    records.push_back({kTitleTranslation, 41, set.bytes(), false});
  }
  if (!piece.charmap[0].empty() || !piece.charmap[1].empty()) {
    words[37] = kCharmap;
    Fields cm(o);
    for (int i = 0; i < 2; ++i)
      if (!piece.charmap[i].empty()) cm.item(static_cast<uint16_t>(200 + i), piece.charmap[i]);
    cm.end_items();
    records.push_back({kCharmap, 17, cm.bytes(), false});
  }

  if (piece.index_table) {
    Bytes texts(8, 0);
    std::map<int16_t, const Icon*> by_number;
    for (const Icon& icon : piece.icons) by_number[icon.number] = &icon;
    Fields index(o);
    for (int16_t n = 0; n < piece.node_count; ++n) {
      uint32_t at = 0, flag = 0;
      if (auto it = by_number.find(n); it != by_number.end()) {
        flag = it->second->index_flag ? 1 : 0;
        if (!it->second->indexed_text.empty()) {
          at = static_cast<uint32_t>(texts.size());
          texts.insert(texts.end(), it->second->indexed_text.begin(),
                       it->second->indexed_text.end());
          texts.push_back(0);
        }
      }
      index.bits32({{1, flag}, {7, 0}, {24, at}});
    }
    put_le32(texts, 4, static_cast<uint32_t>(texts.size()));
    words[4] = kIndex;
    words[9] = kTexts2;
    records.push_back({kIndex, 4, index.bytes(), false});
    records.push_back({kTexts2, 0, texts, false});
  }
  if (piece.title_hashes) {
    std::vector<uint16_t> hashes(static_cast<size_t>(piece.node_count), 0);
    for (const Icon& icon : piece.icons)
      if (icon.number > 6 && icon.number < piece.node_count && !icon.title.empty())
        hashes[static_cast<size_t>(icon.number)] = title_hash(icon.title);
    Fields table(o);
    for (uint16_t h : hashes) table.w(h);
    words[28] = kHashes;
    records.push_back({kHashes, 34, table.bytes(), false});
  }

  // Node pages and group pages, one of each for every page that has icons.
  std::map<int, std::vector<const Icon*>> pages;
  for (const Icon& icon : piece.icons) pages[icon.number >> 8].push_back(&icon);
  int16_t number = kFirstPage;
  for (auto& [page, icons] : pages) {
    std::sort(icons.begin(), icons.end(),
              [](const Icon* a, const Icon* b) { return a->number < b->number; });
    std::map<int, const Icon*> by_slot;
    for (const Icon* icon : icons) by_slot[icon->number & 0xFF] = icon;
    Fields entries(o);
    std::vector<uint16_t> offsets(256);
    uint32_t at = 512;
    for (int slot = 0; slot < 256; ++slot) {
      offsets[slot] = static_cast<uint16_t>(at + entries.size());
      auto it = by_slot.find(slot);
      if (it == by_slot.end()) continue;
      const Icon& icon = *it->second;
      uint32_t title = title_at.count(icon.number) ? title_at[icon.number] : 0;
      entries.bits32({{20, title & 0xFFFFF},
                      {1, icon.flags & 1u},
                      {1, (icon.flags >> 1) & 1u},
                      {2, (title >> 20) & 3u},
                      {4, static_cast<uint32_t>(icon.cls)},
                      {4, static_cast<uint32_t>(icon.type)}});
      entries.w(static_cast<uint16_t>(icon.parent))
          .w(static_cast<uint16_t>(icon.next))
          .w(static_cast<uint16_t>(icon.child));
      Bytes cls = icon.class_part;
      cls.resize(static_cast<size_t>(class_part_size(icon.cls)), 0);
      entries.raw(cls).raw(icon.common);
    }
    Fields node_page(o);
    for (uint16_t v : offsets) node_page.w(v);
    node_page.raw(entries.bytes());
    const int16_t node_number = number++;
    records.push_back({node_number, 36, node_page.bytes(), false});

    Fields items(o);
    std::vector<uint32_t> item_at(257);
    const uint32_t table = 4 * 257;
    for (int slot = 0; slot < 256; ++slot) {
      item_at[slot] = table + static_cast<uint32_t>(items.size());
      auto it = by_slot.find(slot);
      if (it == by_slot.end() || it->second->props.empty()) continue;
      for (const auto& [tag, data] : it->second->props) items.item(tag, data);
      items.end_items();
    }
    item_at[256] = table + static_cast<uint32_t>(items.size());
    Fields group_page(o);
    for (uint32_t v : item_at) group_page.l(v);
    group_page.raw(items.bytes());
    const int16_t group_number = number++;
    records.push_back({group_number, 37, group_page.bytes(), false});
    words[94 + 4 * page] = static_cast<uint16_t>(node_number);
    words[95 + 4 * page] = static_cast<uint16_t>(group_number);
  }
  for (const auto& [offset, value] : piece.header_words)
    if (offset >= 0 && static_cast<size_t>(offset / 2) < words.size()) words[offset / 2] = value;
  for (uint16_t w : words) header.w(w);
  Bytes header_bytes = header.bytes();
  header_bytes.resize(static_cast<size_t>(piece.header_size), 0);
  if (piece.header_record) records.push_back({1, 1, header_bytes, false});
  for (const Record& r : piece.extra) records.push_back(r);

  FileOptions options;
  options.order = o;
  Bytes head = piece_header(piece);
  if (!piece.program.empty()) {
    Bytes program = piece.program;
    if (program.size() >= 64) put_le32(program, 0x20, static_cast<uint32_t>(program.size()));
    options.owner_header = program;
  }
  options.owner_header.insert(options.owner_header.end(), head.begin(), head.end());
  options.owner_header.resize(options.owner_header.size() + 16, 0);
  return write_record_file(options, records).bytes;
}

Icon& add_icon(Piece& piece, int16_t number, int16_t type, int16_t parent, int16_t next,
               int16_t child, const std::string& title) {
  Icon i;
  i.number = number;
  i.type = type;
  i.parent = parent;
  i.next = next;
  i.child = child;
  i.title = title;
  i.common.assign(12, 0);
  piece.icons.push_back(i);
  return piece.icons.back();
}

Piece sample_piece(Order order, const std::string& title) {
  Piece p;
  p.order = order;
  p.node_count = 30;
  auto icon = [&](int16_t number, int16_t type, int16_t parent, int16_t next,
                  const std::string& name) -> Icon& {
    return add_icon(p, number, type, parent, next, 0, name);
  };
  // The root holds the top of the flowline; the flowline holds an icon of
  // every type in type order.
  Icon& root = icon(1, 6, 0, 0, "");
  root.child = 2;
  root.common[0] = 0x0A;  // uses user records (bit 3), keeps its title bar (bit 1)
  root.props = {{20, prop_text(title)},
                {62, prop_long(order, 0xFF)},
                {21, prop_longs(order, {0x00100020, 0x01E00280})}};
  icon(2, 6, 1, 0, "").child = 7;
  static const char* const kNames[] = {
      "Intro Display", "Caf\x8E Motion", "Erase All", "Quiz", "Choose Path", "Group",   "Pause",
      "Set Score",     "Clip",           "Chime",     "Disc", "Book",        "Go Back", "Sprite"};
  for (int16_t t = 1; t <= 14; ++t) {
    int16_t n = static_cast<int16_t>(6 + t);
    Icon& i = icon(n, t, 2, t < 14 ? static_cast<int16_t>(n + 1) : 0, t == 13 ? "" : kNames[t - 1]);
    i.props = {{26, prop_long(order, 0x01000000u + static_cast<uint32_t>(t))}};
    if (t == 1) i.common[4] = 40;  // its display content
  }
  p.icons[2 + 0].common[3] = 0x10;   // the Display icon's computed attribute 9
  p.icons[2 + 12].common[3] = 0x20;  // the Navigate icon has no automatic title
  // Interaction (10): a hot spot and a button.
  p.icons[2 + 3].child = 21;
  Icon& hot = icon(21, 8, 10, 22, "Hot Spot");
  hot.cls = 3;
  hot.class_part = {0, 0x78, 0xEC, 10, 0, 0xB8, 0x0B, 5, 0, 2, 0, 0};  // (-5000, 10, 3000, 5)
  Icon& button = icon(22, 8, 10, 0, "OK Button");
  button.cls = 7;
  button.class_part.assign(14, 0);
  button.props = {{1011, prop_text("Score > 3")}};
  // Decision (11): one path.
  p.icons[2 + 4].child = 23;
  icon(23, 8, 11, 0, "Path Calc");
  // Framework (18): a page in list 2, one node in each of lists 3 and 4.
  Icon& fw = p.icons[2 + 11];
  fw.child = 24;
  fw.common[0] = 25;
  fw.common[2] = 26;
  icon(24, 1, 18, 0, "Page One");
  icon(25, 8, 18, 0, "Entry Calc");
  icon(26, 8, 18, 0, "Exit Calc");
  // Map (12): an Erase inside.
  p.icons[2 + 5].child = 27;
  icon(27, 3, 12, 0, "Inner Erase").props = {{35, Fields(order).w(1).w(2).bytes()}};
  p.title_translation = {8};
  p.translation_a = true;
  p.charmap[0].resize(256);
  p.charmap[1].resize(256);
  for (int c = 0; c < 256; ++c) {
    p.charmap[0][c] = static_cast<uint8_t>(c);
    p.charmap[1][c] = static_cast<uint8_t>(c);
  }
  p.charmap[0][0x8E] = 0xE9;  // e acute
  p.charmap[1][0xE9] = 0x8E;
  p.charmap[0]['A'] = 'B';  // below 0x80: never used
  return p;
}

}  // namespace pk
