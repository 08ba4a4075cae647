// Whole pieces: the piece header, the world header, node pages, group
// pages, the title pool, the translation lists, the character maps (and the
// font map beside them) and the text-style table, in either byte order,
// laid out from their descriptions.
#include <algorithm>
#include <map>
#include <stdexcept>

#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/styles.h"

namespace pk {

namespace {

constexpr int kClassSize[16] = {0, 1, 2, 12, 10, 1, 1, 14, 2, 2, 1, 12, 2, 0, 0, 7};

// The numbers of the records the kit writes; node and group pages follow
// from kFirstPage, two a page.
constexpr int16_t kTitlesRecord = 2, kTranslationARecord = 3, kTitleTranslationRecord = 4,
                  kCharmapRecord = 5, kIndexRecord = 6, kTexts2Record = 7, kHashesRecord = 8,
                  kStylesRecord = 9;
constexpr int16_t kFirstPage = 10;

// Character-map items: table 0 and table 1.
constexpr uint16_t kCharmapItem = 200;

// A node page: 256 16-bit entry offsets, then the entries. A group page:
// 257 32-bit offsets (the last one the end), then the item chains.
constexpr int kSlots = 256;
constexpr uint32_t kNodeTableBytes = 2 * kSlots;
constexpr uint32_t kGroupTableBytes = 4 * (kSlots + 1);

// Title pools and the second text block: a 32-bit word, the pool's size,
// then the texts from offset 8 (0 is no text).
constexpr size_t kPoolHead = 8, kPoolSizeAt = 4;

// A program file's "MZ" header, with the offset of what follows the program
// (the appended piece); the piece header, then 16 bytes before the store.
constexpr size_t kMzHeader = 64, kMzPieceAt = 0x20;
constexpr size_t kPieceHeader = 16, kPieceHeaderPad = 16;

// Icon types and property tags the sample uses.
constexpr int16_t kDisplay = 1, kErase = 3, kMap = 6, kCalc = 8, kNavigate = 13, kSprite = 14;
constexpr int16_t kHotSpot = 3, kButton = 7;  // response classes
constexpr uint16_t kPropWindowTitle = 20, kPropPresentation = 21, kPropColour = 26, kPropChunk = 35,
                   kPropCharmapOptions = 62, kPropConditionSource = 1011;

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
  Bytes h(kPieceHeader, 0);
  put_le32(h, 0, tag);
  put_le32(h, 4, ~tag);
  Fields rest(piece.order);
  rest.l(static_cast<uint32_t>(piece.writer)).l(static_cast<uint32_t>(piece.level));
  std::copy(rest.bytes().begin(), rest.bytes().end(), h.begin() + 8);
  return h;
}

Bytes mz_program(const Bytes& body) {
  Bytes b(kMzHeader + body.size(), 0);
  b[0] = 'M';
  b[1] = 'Z';
  std::copy(body.begin(), body.end(), b.begin() + kMzHeader);
  return b;
}

Bytes stand_in_program() { return mz_program(Bytes(200, 0x90)); }

namespace {

// Lays out one piece: each family of records in the order the file holds
// them, each naming itself in the world header.
class PieceWriter {
 public:
  explicit PieceWriter(const Piece& piece)
      : piece_(piece), header_words_(world_header::size / 2, 0) {}

  Bytes write() {
    set_word(world_header::node_count, static_cast<uint16_t>(piece_.node_count));
    title_pool();
    translation_lists();
    character_maps();
    if (piece_.index_table) index_table();
    if (piece_.title_hashes) title_hashes();
    text_styles();
    pages();
    world_header_record();
    for (const Record& r : piece_.extra) records_.push_back(r);
    return write_record_file(file_options(), records_).bytes;
  }

 private:
  void set_word(int offset, uint16_t value) {
    header_words_[static_cast<size_t>(offset / 2)] = value;
  }
  void add(int16_t number, int16_t record_kind, Bytes data, int header_offset) {
    records_.push_back({number, record_kind, std::move(data), false});
    set_word(header_offset, static_cast<uint16_t>(number));
  }

  // Stored as it is, little-endian whatever the piece.
  void title_pool() {
    Bytes pool(kPoolHead, 0);
    for (const Icon& icon : piece_.icons) {
      if (icon.title.empty()) continue;
      title_at_[icon.number] = static_cast<uint32_t>(pool.size());
      pool.insert(pool.end(), icon.title.begin(), icon.title.end());
      pool.push_back(0);
    }
    put_le32(pool, kPoolSizeAt, static_cast<uint32_t>(pool.size()));
    add(kTitlesRecord, kind::stored, pool, world_header::titles);
  }

  void translation_lists() {
    const Order o = piece_.order;
    if (piece_.translation_a)
      add(kTranslationARecord, kind::id_set, Fields(o).w(0).bytes(), world_header::translation_a);
    if (!piece_.title_translation.empty()) {
      Fields set(o);
      set.w(static_cast<uint16_t>(piece_.title_translation.size()));
      for (uint16_t n : piece_.title_translation) set.w(n);
      add(kTitleTranslationRecord, kind::id_set, set.bytes(), world_header::title_translation);
    }
  }

  // The font map's items first; with them the record is of the font map's
  // kind, whose converter leaves the character maps' bytes as they are.
  void character_maps() {
    if (piece_.charmap[0].empty() && piece_.charmap[1].empty() && piece_.font_map.empty()) return;
    Fields items(piece_.order);
    for (const auto& [tag, data] : piece_.font_map) items.item(tag, data);
    for (int i = 0; i < 2; ++i)
      if (!piece_.charmap[i].empty())
        items.item(static_cast<uint16_t>(kCharmapItem + i), piece_.charmap[i]);
    items.end_items();
    add(kCharmapRecord, piece_.font_map.empty() ? kind::field_group : kind::font_map, items.bytes(),
        world_header::charmap);
  }

  // One value a node {flag bit, 7 bits, 24-bit offset in the second text
  // block}, and that block.
  void index_table() {
    Bytes texts(kPoolHead, 0);
    std::map<int16_t, const Icon*> by_number;
    for (const Icon& icon : piece_.icons) by_number[icon.number] = &icon;
    Fields index(piece_.order);
    for (int16_t n = 0; n < piece_.node_count; ++n) {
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
    put_le32(texts, kPoolSizeAt, static_cast<uint32_t>(texts.size()));
    add(kIndexRecord, kind::index_table, index.bytes(), world_header::index);
    add(kTexts2Record, kind::stored, texts, world_header::texts2);
  }

  // Nodes 1..6 never take titles from the pool, so their hashes stay 0.
  void title_hashes() {
    std::vector<uint16_t> hashes(static_cast<size_t>(piece_.node_count), 0);
    for (const Icon& icon : piece_.icons)
      if (icon.number > 6 && icon.number < piece_.node_count && !icon.title.empty())
        hashes[static_cast<size_t>(icon.number)] = title_hash(icon.title);
    Fields table(piece_.order);
    for (uint16_t h : hashes) table.w(h);
    add(kHashesRecord, kind::hashes, table.bytes(), world_header::hashes);
  }

  // The piece's own table, or the kit's (styles 1 and 2, no fonts).
  void text_styles() {
    if (piece_.no_text_styles) return;
    Bytes table = piece_.text_styles;
    if (table.empty()) table = style_table(piece_.order, kit_styles());
    add(kStylesRecord, kind::text_styles, table, world_header::text_styles);
  }

  // A node page and a group page for every page that has icons.
  void pages() {
    std::map<int, std::vector<const Icon*>> by_page;
    for (const Icon& icon : piece_.icons) by_page[icon.number >> 8].push_back(&icon);
    int16_t number = kFirstPage;
    for (auto& [page, icons] : by_page) {
      std::sort(icons.begin(), icons.end(),
                [](const Icon* a, const Icon* b) { return a->number < b->number; });
      std::map<int, const Icon*> by_slot;
      for (const Icon* icon : icons) by_slot[icon->number & 0xFF] = icon;
      const int descriptor = world_header::pages + world_header::page_size * page;
      const int16_t node_number = number++;
      add(node_number, kind::node_page, node_page(by_slot), descriptor);
      const int16_t group_number = number++;
      add(group_number, kind::group_page, group_page(by_slot),
          descriptor + world_header::group_page);
    }
  }

  Bytes node_page(const std::map<int, const Icon*>& by_slot) {
    Fields entries(piece_.order);
    std::vector<uint16_t> offsets(kSlots);
    for (int slot = 0; slot < kSlots; ++slot) {
      offsets[slot] = static_cast<uint16_t>(kNodeTableBytes + entries.size());
      auto it = by_slot.find(slot);
      if (it == by_slot.end()) continue;
      const Icon& icon = *it->second;
      auto title_it = title_at_.find(icon.number);
      uint32_t title = title_it == title_at_.end() ? 0 : title_it->second;
      entries.bits32({{20, title & 0xFFFFF},
                      {1, icon.flags & kTypeBit4 ? 1u : 0u},
                      {1, icon.flags & kTypeBit5 ? 1u : 0u},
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
    Fields page(piece_.order);
    for (uint16_t v : offsets) page.w(v);
    return page.raw(entries.bytes()).bytes();
  }

  Bytes group_page(const std::map<int, const Icon*>& by_slot) {
    Fields items(piece_.order);
    std::vector<uint32_t> item_at(kSlots + 1);
    for (int slot = 0; slot < kSlots; ++slot) {
      item_at[slot] = kGroupTableBytes + static_cast<uint32_t>(items.size());
      auto it = by_slot.find(slot);
      if (it == by_slot.end() || it->second->props.empty()) continue;
      for (const auto& [tag, data] : it->second->props) items.item(tag, data);
      items.end_items();
    }
    item_at[kSlots] = kGroupTableBytes + static_cast<uint32_t>(items.size());
    Fields page(piece_.order);
    for (uint32_t v : item_at) page.l(v);
    return page.raw(items.bytes()).bytes();
  }

  // Written last: the damage a test asks for overrides the layout.
  void world_header_record() {
    for (const auto& [offset, value] : piece_.header_words)
      if (offset >= 0 && static_cast<size_t>(offset / 2) < header_words_.size())
        set_word(offset, value);
    if (!piece_.header_record) return;
    Fields header(piece_.order);
    for (uint16_t w : header_words_) header.w(w);
    Bytes bytes = header.bytes();
    bytes.resize(static_cast<size_t>(piece_.header_size), 0);
    records_.push_back({1, kind::world_header, bytes, false});
  }

  // The owner's header: the program first when there is one (its "MZ"
  // header naming the piece's offset), then the piece header and 16 bytes.
  FileOptions file_options() const {
    FileOptions options;
    options.order = piece_.order;
    if (!piece_.program.empty()) {
      Bytes program = piece_.program;
      if (program.size() >= kMzHeader)
        put_le32(program, kMzPieceAt, static_cast<uint32_t>(program.size()));
      options.owner_header = program;
    }
    Bytes head = piece_header(piece_);
    options.owner_header.insert(options.owner_header.end(), head.begin(), head.end());
    options.owner_header.resize(options.owner_header.size() + kPieceHeaderPad, 0);
    return options;
  }

  const Piece& piece_;
  std::vector<uint16_t> header_words_;
  std::vector<Record> records_;
  std::map<int16_t, uint32_t> title_at_;  // by node number
};

}  // namespace

Bytes write_piece(const Piece& piece) {
  for (const Icon& icon : piece.icons)
    if (!icon.expressions.empty())
      throw std::logic_error("node " + std::to_string(icon.number) +
                             " has expressions not compiled (pk::compile_expressions)");
  return PieceWriter(piece).write();
}

void add_calc_line(Icon& icon, const std::string& line) {
  icon.flags |= kTypeBit4;
  for (Expression& e : icon.expressions) {
    if (e.tag != kCalcItem) continue;
    e.source += "\r" + line;
    return;
  }
  icon.expressions.push_back({kCalcItem, line, true, 0});
}

void set_wait_time(Icon& icon, const std::string& seconds) {
  for (Expression& e : icon.expressions) {
    if (e.tag != kWaitTimeItem) continue;
    e.source = seconds;
    return;
  }
  icon.expressions.push_back({kWaitTimeItem, seconds, false, 0});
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
  i.common.assign(kCommonSize, 0);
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
  // The icon of a node (the vector grows, so found again each time).
  auto of = [&](int16_t number) -> Icon& {
    return *std::find_if(p.icons.begin(), p.icons.end(),
                         [&](const Icon& i) { return i.number == number; });
  };
  // The root holds the flowline: an icon of every type in type order.
  Icon& root = icon(kRootNode, kMap, 0, 0, "");
  root.child = kFirstUserNode;
  root.common[0] = 0x0A;  // uses user records (bit 3), keeps its title bar (bit 1)
  root.props = {{kPropWindowTitle, prop_text(title)},
                {kPropCharmapOptions, prop_long(order, 0xFF)},
                {kPropPresentation, prop_longs(order, {0x00100020, 0x01E00280})}};
  static const char* const kNames[] = {
      "Intro Display", "Caf\x8E Motion", "Erase All", "Quiz", "Choose Path", "Group",   "Pause",
      "Set Score",     "Clip",           "Chime",     "Disc", "Book",        "Go Back", "Sprite"};
  for (int16_t t = kDisplay; t <= kSprite; ++t) {
    int16_t n = static_cast<int16_t>(kFirstUserNode - kDisplay + t);
    Icon& i = icon(n, t, kRootNode, t < kSprite ? static_cast<int16_t>(n + 1) : 0,
                   t == kNavigate ? "" : kNames[t - 1]);
    i.props = {{kPropColour, prop_long(order, 0x01000000u + static_cast<uint32_t>(t))}};
    if (t == kDisplay) i.common[4] = 40;  // its display content
  }
  of(7).common[3] = 0x10;   // the Display icon's computed attribute 9
  of(19).common[3] = 0x20;  // the Navigate icon has no automatic title
  // Interaction (10): a hot spot and a button.
  of(10).child = 21;
  Icon& hot = icon(21, kCalc, 10, 22, "Hot Spot");
  hot.cls = kHotSpot;
  hot.class_part = {0, 0x78, 0xEC, 10, 0, 0xB8, 0x0B, 5, 0, 2, 0, 0};  // (-5000, 10, 3000, 5)
  Icon& button = icon(22, kCalc, 10, 0, "OK Button");
  button.cls = kButton;
  button.class_part.assign(static_cast<size_t>(class_part_size(kButton)), 0);
  button.props = {{kPropConditionSource, prop_text("Score > 3")}};
  // Decision (11): one path.
  of(11).child = 23;
  icon(23, kCalc, 11, 0, "Path Calc");
  // Framework (18): a page in list 2, one node in each of lists 3 and 4.
  Icon& fw = of(18);
  fw.child = 24;
  fw.common[0] = 25;
  fw.common[2] = 26;
  icon(24, kDisplay, 18, 0, "Page One");
  icon(25, kCalc, 18, 0, "Entry Calc");
  icon(26, kCalc, 18, 0, "Exit Calc");
  // Map (12): an Erase inside.
  of(12).child = 27;
  icon(27, kErase, 12, 0, "Inner Erase").props = {{kPropChunk, Fields(order).w(1).w(2).bytes()}};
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
