// The kit's stored fonts, font blocks, style tables and font maps, pinned at
// the offsets of their layouts: the player's readers are tested against
// these builders, so a field the kit put in the wrong place would pass them.
#include "tools/piecekit/styles.h"

#include <gtest/gtest.h>

namespace {

using pk::Bytes;
using pk::Order;

// The readers put bytes together by hand, so the expected offsets rest on none of the kit's own
// readers. They check no bounds: at + 1 must lie inside b, which is why the tests assert a block's
// size before reading it.
uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint16_t be16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
// The high word is widened before the shift, since a word of 0x8000 or more shifted by 16 as a
// plain int would not fit.
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | uint32_t{le16(b, at + 2)} << 16; }

TEST(KitStyles, StoredFontsPutTheWindowsPartWhereTheirVersionSays) {
  pk::StoredFont font = pk::win_font(12);
  font.mac_info = {1, 2, 3, 4};
  font.pitch_family = 0x22;
  font.char_set = 0x4D;
  struct Case {
    uint16_t version;
    // height_at is the offset of the Windows height. Version 2 has it 2 bytes later than version 1
    // in the same 60 bytes; version 3 keeps it at 26 and ends with one more word.
    size_t size, height_at;
  } cases[] = {{1, 60, 24}, {2, 60, 26}, {3, 62, 26}};
  for (const Case& c : cases) {
    font.version = c.version;
    const Bytes little = pk::stored_font(Order::little, font);
    const Bytes big = pk::stored_font(Order::big, font);
    ASSERT_EQ(little.size(), c.size) << c.version;
    ASSERT_EQ(big.size(), c.size) << c.version;
    EXPECT_EQ(le16(little, 0), c.version);
    EXPECT_EQ(le16(little, 4), pk::kFontWinMetrics);
    // 12 points at 96 dots an inch are 16 pixels, and Windows marks a character height by a
    // negative value. The word reads as 0xFFF0, hence the signed cast.
    EXPECT_EQ(static_cast<int16_t>(le16(little, c.height_at)), -16) << c.version;
    EXPECT_EQ(little[c.height_at + 2], 1) << c.version;  // valid
    // tm_height after two reserved words; pitch and family after 8 words.
    EXPECT_EQ(le16(little, c.height_at + 10), 16) << c.version;
    // The metrics start 6 bytes past the height, so 8 words further is 22. The two bytes here
    // differ, so swapping them as a word would show.
    EXPECT_EQ(little[c.height_at + 22], 0x22) << c.version;
    EXPECT_EQ(little[c.height_at + 23], 0x4D) << c.version;
    // The word version 3 adds is the last of its 62 bytes and holds the point size.
    if (c.version == 3) {
      EXPECT_EQ(le16(little, 60), 12);
    }
    // The bytes stay, the words turn.
    for (size_t at : {size_t{8}, size_t{9}, size_t{10}, size_t{11}, c.height_at + 2,
                      c.height_at + 22, c.height_at + 23})
      EXPECT_EQ(little[at], big[at]) << c.version << " at " << at;
    EXPECT_EQ(be16(big, c.height_at + 10), 16) << c.version;
  }
}

// Each block states its entry size and the entries must follow at that step: with 72, the second
// old-form name is at 4 + 72 = 76 and its replacement 32 bytes on, at 108.
TEST(KitStyles, BlocksStepByTheirEntrySize) {
  pk::FontNameBlock names;
  names.names = {{"Geneva", "", 0}, {"New York", "Times New Roman", 0x40}};
  names.entry_size = 72;
  Bytes old_form = pk::font_name_block(Order::little, names);
  ASSERT_EQ(old_form.size(), 4u + 2 * 72);
  EXPECT_EQ(le16(old_form, 0), 2);
  EXPECT_EQ(le16(old_form, 2), 72);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&old_form[4 + 72])), "New York");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&old_form[4 + 72 + 32])), "Times New Roman");

  // An entry size of 0 leaves the choice to the builder, which writes 128. The header also takes
  // 128 bytes, so entry 2 starts at 256. The false count of 7 is stored as given while the block
  // still holds two entries.
  names.form = pk::NameForm::new_form;
  names.entry_size = 0;
  names.count = 7;  // damage: more than it holds
  const Bytes new_form = pk::font_name_block(Order::big, names);
  ASSERT_EQ(new_form.size(), 128u * 3);
  EXPECT_EQ(be16(new_form, 0), 0xFFFF);
  EXPECT_EQ(be16(new_form, 2), 1);  // version
  EXPECT_EQ(be16(new_form, 4), 7);
  EXPECT_EQ(be16(new_form, 6), 128);
  EXPECT_EQ(be16(new_form, 256 + 64), 0x40);  // entry 2's flags

  pk::FontRecordBlock records;
  records.fonts = {pk::mac_font(12, 2), pk::mac_font(9)};
  // The second record starts at 4 + 64 = 68 and its descriptor at 70, after the leading word; the
  // point size is 6 bytes into the descriptor.
  const Bytes block = pk::font_record_block(Order::little, records);
  ASSERT_EQ(block.size(), 4u + 2 * 64);  // 2 + the largest descriptor
  EXPECT_EQ(le16(block, 2), 64);
  EXPECT_EQ(le16(block, 4 + 64), 0);      // the leading word
  EXPECT_EQ(le16(block, 4 + 64 + 2), 3);  // version
  EXPECT_EQ(le16(block, 4 + 64 + 2 + 6), 9);
}

TEST(KitStyles, AStyleTableNamesItsBlocksAndTabs) {
  pk::StyleTable table = pk::kit_styles();
  table.styles.push_back(
      {.number = 5, .flags = pk::kStyleTabs | pk::kStyleLink, .link_target = 9, .tabs = {40, -80}});
  table.records.fonts = {pk::mac_font(12)};
  table.names.names = {{"New York", "", 0}};
  const Bytes b = pk::style_table(Order::little, table);
  const pk::StyleTableLayout layout = pk::style_table_layout(table);
  // Three 84-byte styles follow the 24-byte header, then the two tabs as 2-byte words: 24 + 252 +
  // 4 puts the records at 280, and their 68 bytes put the names at 348.
  EXPECT_EQ(layout.style_at, (std::vector<size_t>{24, 24 + 84, 24 + 2 * 84}));
  EXPECT_EQ(layout.records_at, 24u + 3 * 84 + 4);
  EXPECT_EQ(layout.names_at, layout.records_at + 4 + 64);
  EXPECT_EQ(b.size(), layout.names_at + 4 + 64);
  EXPECT_EQ(le16(b, 0), 19);
  EXPECT_EQ(le16(b, 2), 3);
  EXPECT_EQ(le32(b, 6), layout.records_at);
  EXPECT_EQ(le32(b, 10), 4u + 64);  // the names' size
  EXPECT_EQ(le32(b, 14), 4u + 64);  // the records' size
  EXPECT_EQ(le16(b, 18), 1);        // the plain style
  const size_t five = layout.style_at[2];
  EXPECT_EQ(le16(b, five), 5);
  EXPECT_EQ(le32(b, five + 2), pk::kStyleTabs | pk::kStyleLink);
  // The offsets within a style are counted from its flags, which follow the 2-byte number.
  EXPECT_EQ(le16(b, five + 2 + 28), 2);  // the tab count
  EXPECT_EQ(le16(b, five + 2 + 34), 9);  // the link target
  // The tabs start right after the last style, 40 first, so -80 is the second word there.
  EXPECT_EQ(static_cast<int16_t>(le16(b, five + 84 + 2)), -80);
}

TEST(KitStyles, AStoredFontMapSortsItsIndexAndEntriesUnlessAskedNotTo) {
  const std::vector<pk::FontMapping> mac = {{"New York", "Times New Roman", 0, 0, 0},
                                            {"New York", "Times New Roman", 12, 10, 0},
                                            {"", "Arial", 0, 0, pk::kFontMapNoCharMap}};
  const pk::StoredFontMap map = pk::stored_font_map(mac, {});
  // A name's id is its byte offset in the pool. Names start at 8, and each takes its length plus a
  // nul: 9 for New York, 16 for Times New Roman. A repeated name is stored once.
  const int32_t york = 8, times = 8 + 9, arial = 8 + 9 + 16;
  EXPECT_EQ(pk::font_map_name_id(map, "Arial"), arial);
  EXPECT_EQ(map.index, (std::vector<int32_t>{arial, york, times}));
  ASSERT_EQ(map.entries[0].size(), 3u);
  EXPECT_EQ(map.entries[0][0].source, pk::kFontMapDefault);
  // The default entry, given last, sorts first; the two New York entries then go by size, 0 before
  // 12.
  EXPECT_EQ(map.entries[0][2].source_size, 12);
  EXPECT_EQ(pk::stored_font_map(mac, {}, false).index, (std::vector<int32_t>{york, times, arial}));

  // No Windows -> Macintosh entries: no item 101.
  const auto items = pk::font_map_items(Order::big, map);
  ASSERT_EQ(items.size(), 4u);
  const Bytes& counts = items[0].second;
  EXPECT_EQ(counts, Bytes({0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 0}));
  const Bytes& pool = items[1].second;
  EXPECT_EQ(be16(pool, 6), arial + 6);  // the used length
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pool[times])), "Times New Roman");
  const Bytes& entries = items[3].second;
  EXPECT_EQ(items[3].first, pk::kFontMapMacToWin);
  ASSERT_EQ(entries.size(), 48u);
  // An entry is 16 bytes: source id, target id, source size, target size, then the flag at byte
  // 12. The default source is stored as -2.
  EXPECT_EQ(
      Bytes(entries.begin(), entries.begin() + 16),
      Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, arial, 0, 0, 0, 0, pk::kFontMapNoCharMap, 0, 0, 0}));
  EXPECT_EQ(Bytes(entries.begin() + 32, entries.end()),
            Bytes({0, 0, 0, york, 0, 0, 0, times, 0, 12, 0, 10, 0, 0, 0, 0}));
}

}  // namespace
