// Text-style tables, font blocks, stored font descriptors and the stored
// font map, laid out from their descriptions.
#include "tools/piecekit/styles.h"

#include <algorithm>

namespace pk {

namespace {

// Turns plain descriptions of fonts, styles and font maps into the bytes a piece stores, in either
// byte order. style_table joins a header, the style entries, the font records and the font names,
// and takes its offsets and sizes from the parts once they are built; style_table_layout works out
// the same positions without writing the table. The font map takes two steps: stored_font_map
// turns names into pool offsets, then font_map_items writes the result as tagged items. Optional
// fields replace single header values without moving the data behind them, so a damaged sample
// still has its real parts in their places.
constexpr size_t kNameField = 32;
// Stands where the old form has its count, so the first word of a block tells the two forms apart.
constexpr uint16_t kNewFormMark = 0xFFFF;
constexpr size_t kPoolHead = 8;  // {reserved, used}
constexpr size_t kCountsItem = 16;
// Descriptors: versions 1 and 2 are 60 bytes, version 3 62.
constexpr size_t kStoredV2 = 60, kStoredV3 = 62;

// A name field: the name, cut to the field, then zeros.
void name_field(Fields& f, const std::string& name) {
  // A name of 32 or more characters fills the field and leaves no zero at its end, so a reader
  // must stop at 32.
  Bytes b(name.begin(),
          name.begin() + static_cast<std::ptrdiff_t>(std::min(name.size(), kNameField)));
  b.resize(kNameField, 0);
  f.raw(b);
}

// Keeps the bit pattern of a negative number: -16 becomes 0xFFF0.
uint16_t w16(int16_t v) { return static_cast<uint16_t>(v); }

// Points to pixels at 96 an inch, rounded to the nearest.
int16_t pixels_of(int16_t points) {
  // 87381 / 65536 is just under 96 / 72, and adding 32768 rounds to the nearest: 12 points give 16
  // pixels, 10 give 13 and 14 give 19. Up to 24575 points the product fits 32 bits and the result
  // 16.
  return static_cast<int16_t>((static_cast<int32_t>(points) * 87381 + 32768) >> 16);
}

}  // namespace

size_t stored_font_size(uint16_t version) {
  return version == 1 || version == 2 ? kStoredV2 : kStoredV3;
}

Bytes stored_font(Order order, const StoredFont& font) {
  Fields f(order);
  f.w(font.version).w(font.face).w(font.flags).w(w16(font.mac_size));
  f.raw(Bytes(font.mac_info.begin(), font.mac_info.end()));
  for (int16_t m : font.mac_metrics) f.w(w16(m));
  // Without this word the rest of version 1 starts at 24 instead of 26. Its fields then end at 58,
  // and the pad at the end brings them to 60.
  if (font.version != 1) f.w(0);  // reserved
  f.w(w16(font.height)).u8(font.valid).u8(font.true_type).u8(font.scalable).u8(0);
  f.w(0).w(0).w(w16(font.tm_height)).w(w16(font.ascent)).w(w16(font.descent));
  f.w(w16(font.internal_leading)).w(w16(font.leading)).w(w16(font.max_width));
  f.u8(font.pitch_family).u8(font.char_set);
  f.w(w16(font.overhang)).w(w16(font.outline_size));
  for (int16_t m : font.outline_mac) f.w(w16(m));
  // Versions above 3 skip this word but are still padded to 62, so it reads as 0 there.
  if (font.version == 3) f.w(w16(font.point_size));
  f.pad_to(stored_font_size(font.version));
  return f.bytes();
}

StoredFont mac_font(int16_t points, uint16_t version) {
  StoredFont font;
  font.version = version;
  font.flags = kFontMacMetrics;
  font.mac_size = points;
  // Taken as a difference, so ascent and descent add up to the point size whatever the division
  // drops: 10 points give 8 and 2.
  font.mac_metrics[2] = static_cast<int16_t>(points - points / 4);
  font.mac_metrics[3] = static_cast<int16_t>(points / 4);
  font.mac_metrics[4] = 1;
  return font;
}

StoredFont win_font(int16_t points, uint16_t version) {
  StoredFont font;
  font.version = version;
  const int16_t pixels = pixels_of(points);
  // Negative, as Windows asks for a font by character height and not by cell height. 12 points
  // give -16.
  font.height = static_cast<int16_t>(-pixels);
  font.valid = 1;
  font.tm_height = pixels;
  font.ascent = static_cast<int16_t>(pixels * 4 / 5);
  // The remainder and not a fifth, so ascent and descent add up to tm_height: 19 pixels give 15
  // and 4.
  font.descent = static_cast<int16_t>(pixels - font.ascent);
  font.max_width = pixels;
  font.point_size = points;
  return font;
}

Bytes font_name_block(Order order, const FontNameBlock& block) {
  const bool fresh = block.form == NameForm::new_form;
  const uint16_t fixed = fresh ? kNewNameEntry : kOldNameEntry;
  // The stride places the entries; header_entry_size changes only the word in the header. That way
  // a wrong size can be stored over entries that are spaced correctly.
  const uint16_t stride = block.entry_size ? block.entry_size : fixed;
  const auto count = static_cast<uint16_t>(block.names.size());
  Fields f(order);
  if (fresh) {
    f.w(kNewFormMark).w(block.version).w(block.count.value_or(count));
    f.w(block.header_entry_size.value_or(stride)).pad_to(kNewNameHeader);
  } else {
    f.w(block.count.value_or(count)).w(block.header_entry_size.value_or(stride));
  }
  for (const FontName& n : block.names) {
    const size_t at = f.size();
    name_field(f, n.mac);
    name_field(f, n.win);
    if (fresh) f.w(n.flags);
    // Counts from the start of this entry. A new-form entry is 66 bytes of names and flags, then
    // zeros up to 128.
    f.pad_to(at + stride);
  }
  return f.bytes();
}

Bytes font_record_block(Order order, const FontRecordBlock& block) {
  size_t largest = kStoredV3;
  if (!block.fonts.empty()) {
    // Drops the default of 62, which is meant for an empty block. Otherwise a block of version 1
    // and 2 fonts would get 64-byte entries and not 62.
    largest = 0;
    for (const StoredFont& font : block.fonts)
      largest = std::max(largest, stored_font_size(font.version));
  }
  const uint16_t stride = block.entry_size ? block.entry_size : static_cast<uint16_t>(2 + largest);
  Fields f(order);
  f.w(block.count.value_or(static_cast<uint16_t>(block.fonts.size())));
  f.w(block.header_entry_size.value_or(stride));
  for (const StoredFont& font : block.fonts) {
    const size_t at = f.size();
    // Shorter descriptors are filled up to the common stride, so entry i starts at 4 + i * stride.
    f.w(0).raw(stored_font(order, font)).pad_to(at + stride);
  }
  return f.bytes();
}

namespace {

Bytes style_entry(Order order, const StoredStyle& s) {
  Fields f(order);
  f.w(s.number).l(s.flags).l(s.colour).l(s.number_format).w(s.state).w(s.owner);
  f.u8(s.hot_kind).u8(0).w(s.face);
  f.w(w16(s.alignment)).w(w16(s.indent)).w(w16(s.left_margin)).w(w16(s.right_margin));
  // A given tab_count changes only this word; the tab stops written below are still those in tabs.
  f.w(s.tab_count.value_or(static_cast<uint16_t>(s.tabs.size())));
  f.w(w16(s.cursor_id)).w(0).w(w16(s.link_target)).w(w16(s.font_name)).w(w16(s.font_record));
  // The fields end at 42 and zeros run to 84, number word included, so the tab stops start at a
  // fixed place in the entry.
  f.pad_to(2 + kStoredStyle);
  for (int16_t t : s.tabs) f.w(w16(t));
  return f.bytes();
}

}  // namespace

StyleTableLayout style_table_layout(const StyleTable& table) {
  StyleTableLayout layout;
  size_t at = kStyleTableHeader;
  for (const StoredStyle& s : table.styles) {
    layout.style_at.push_back(at);
    // Must match what style_entry writes. It counts the tab stops really present, not tab_count,
    // so the positions hold for a damaged table as well.
    at += 2 + kStoredStyle + 2 * s.tabs.size();
  }
  layout.records_at = at;
  // The size of the block is the same in either order, so any order will do here.
  layout.names_at = at + font_record_block(Order::little, table.records).size();
  return layout;
}

Bytes style_table(Order order, const StyleTable& table) {
  Fields entries(order);
  for (const StoredStyle& s : table.styles) entries.raw(style_entry(order, s));
  const Bytes records = font_record_block(order, table.records);
  const Bytes names = font_name_block(order, table.names);
  // Relies on the header below being exactly 24 bytes; a field added there needs kStyleTableHeader
  // changed with it.
  const auto records_at = static_cast<uint32_t>(kStyleTableHeader + entries.size());
  Fields f(order);
  f.w(table.kind_word).w(table.count.value_or(static_cast<uint16_t>(table.styles.size())));
  f.w(table.table_word).l(table.records_at.value_or(records_at));
  f.l(table.names_size.value_or(static_cast<uint32_t>(names.size())));
  f.l(table.records_size.value_or(static_cast<uint32_t>(records.size())));
  f.w(table.plain).w(0).w(0);
  // The header holds no offset for the names, only their size, so they have to follow the records
  // directly.
  f.raw(entries.bytes()).raw(records).raw(names);
  Bytes bytes = f.bytes();
  // Applied last, so the header still describes the whole table. A size above the real one adds
  // zeros.
  if (table.size) bytes.resize(*table.size, 0);
  return bytes;
}

StyleTable kit_styles() {
  // Both font blocks stay empty but still write their 4-byte headers, so the table is 24 + 2 * 84
  // + 4 + 4 = 200 bytes.
  StyleTable table;
  StoredStyle plain;
  plain.number = 1;
  plain.flags = kStyleColour | kStyleAlignment;
  StoredStyle bold;
  bold.number = 2;
  bold.flags = kFaceBold;
  bold.face = kFaceBold;
  table.styles = {plain, bold};
  return table;
}

StyleTable kit_arial_styles(int16_t points) {
  StyleTable table;
  table.names.names = {{.mac = "Helvetica", .win = "Arial", .flags = 0}};
  table.records.fonts = {win_font(points)};
  StoredStyle plain;
  plain.number = 1;
  plain.flags = kStyleFontName | kStyleFontSize;
  // Indexes count from 1, so these point at the single name and the single record set above.
  plain.font_name = 1;
  plain.font_record = 1;
  table.styles = {plain};
  return table;
}

StoredFontMap stored_font_map(const std::vector<FontMapping>& mac_to_win,
                              const std::vector<FontMapping>& win_to_mac, bool sorted) {
  StoredFontMap map;
  // Reserves the head, so the first name gets id 8 and ids match offsets in the item
  // font_map_items writes.
  map.pool.assign(kPoolHead, 0);
  std::vector<std::pair<std::string, int32_t>> names;
  auto id_of = [&](const std::string& name) -> int32_t {
    // The default name never enters the pool or the index; an empty target gets the same id as an
    // empty source.
    if (name.empty()) return kFontMapDefault;
    for (const auto& [text, id] : names)
      if (text == name) return id;
    // The id is the pool's length before the name goes in: "New York" at 8 takes 9 bytes with its
    // zero, so the next name is at 17. Being an offset, it stays valid when the pool grows.
    const auto id = static_cast<int32_t>(map.pool.size());
    map.pool.insert(map.pool.end(), name.begin(), name.end());
    map.pool.push_back(0);
    names.push_back({name, id});
    return id;
  };
  const std::vector<FontMapping>* arrays[2] = {&mac_to_win, &win_to_mac};
  for (int a = 0; a < 2; ++a) {
    // The source is looked up before the target, and the first list is finished before the second.
    // This sets the order of the names in the pool, and so their ids.
    for (const FontMapping& m : *arrays[a])
      map.entries[a].push_back(
          {id_of(m.source), id_of(m.target), m.source_size, m.target_size, m.flags});
    if (sorted)
      std::stable_sort(map.entries[a].begin(), map.entries[a].end(),
                       [](const StoredFontMap::Entry& x, const StoredFontMap::Entry& y) {
                         return x.source < y.source;
                       });
  }
  // Sorting the pairs puts the ids in name order for the index; the pool itself stays as it is.
  if (sorted) std::sort(names.begin(), names.end());
  for (const auto& name : names) map.index.push_back(name.second);
  return map;
}

int32_t font_map_name_id(const StoredFontMap& map, const std::string& name) {
  // Steps from name to name by their closing zeros, so the last name in the pool needs one too.
  // Default mappings have no text here: an empty name gives -1, not kFontMapDefault.
  for (size_t at = kPoolHead; at < map.pool.size();) {
    const std::string text(reinterpret_cast<const char*>(map.pool.data() + at));
    if (text == name) return static_cast<int32_t>(at);
    at += text.size() + 1;
  }
  return -1;
}

std::vector<std::pair<uint16_t, Bytes>> font_map_items(Order order, const StoredFontMap& map) {
  std::array<uint32_t, 4> counts = {0, static_cast<uint32_t>(map.index.size()),
                                    static_cast<uint32_t>(map.entries[0].size()),
                                    static_cast<uint32_t>(map.entries[1].size())};
  if (map.counts) counts = *map.counts;
  Fields item1(order);
  for (uint32_t c : counts) item1.l(c);
  Bytes counts_bytes = item1.bytes();
  // A counts_size of 0 empties the item, and the filter at the end then removes it.
  counts_bytes.resize(map.counts_size.value_or(kCountsItem), 0);

  Fields pool(order);
  // The head is written anew here because its numbers depend on the order; the zeros at the front
  // of map.pool only hold the place. The used size includes these 8 bytes.
  pool.l(0).l(static_cast<uint32_t>(map.pool.size()));
  pool.raw(
      Bytes(map.pool.begin() + static_cast<std::ptrdiff_t>(std::min(map.pool.size(), kPoolHead)),
            map.pool.end()));
  Fields index(order);
  for (int32_t id : map.index) index.l(static_cast<uint32_t>(id));
  std::vector<std::pair<uint16_t, Bytes>> items = {
      {kFontMapCounts, counts_bytes}, {kFontMapPool, pool.bytes()}, {kFontMapIndex, index.bytes()}};
  for (int a = 0; a < 2; ++a) {
    Fields entries(order);
    for (const StoredFontMap::Entry& e : map.entries[a]) {
      entries.l(static_cast<uint32_t>(e.source)).l(static_cast<uint32_t>(e.target));
      // Three zeros bring the entry to 16 bytes.
      entries.w(w16(e.source_size)).w(w16(e.target_size)).u8(e.flags).zeros(3);
    }
    items.push_back({static_cast<uint16_t>(kFontMapMacToWin + a), entries.bytes()});
  }
  // A field group keeps no empty item: setting one to no bytes removes it.
  std::erase_if(items, [](const auto& item) { return item.second.empty(); });
  return items;
}

std::string font_map_text(const std::vector<std::string>& lines, LineEnd end) {
  // The last line gets an ending as well, and no lines at all give an empty text.
  const char* ending = end == LineEnd::cr ? "\r" : end == LineEnd::lf ? "\n" : "\r\n";
  std::string text;
  for (const std::string& line : lines) text += line + ending;
  return text;
}

}  // namespace pk
