// Text styles: stored tables read in either byte order (gaps, numbers that
// do not increase, bounds), fonts translated to shared ids, link targets
// checked against the piece, and the operations on styles.
#include "display/txtstyle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/mem/err.h"
#include "core/mem/set.h"
#include "core/store/rm.h"
#include "core/store/swap.h"
#include "display/fontname.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/styles.h"
#include "win/kernel/trace.h"

namespace {

using pk::Order;
using pk::StoredStyle;
using pk::StyleTable;

// Most tables are read in both orders, with the same results expected, so a field that is
// converted wrongly or left out shows as a difference.
constexpr Order kOrders[] = {Order::little, Order::big};

const char* order_name(Order o) { return o == Order::little ? "little-endian" : "big-endian"; }

// The colour is stored whether or not the flags define it, and txtstyle_color gives it back either
// way: entry 5 reads as 0x500. An empty style reads as 0, so the colour also tells a gap from an
// entry.
StoredStyle entry(uint16_t number, uint32_t flags = 0) {
  StoredStyle s;
  s.number = number;
  s.flags = flags;
  s.colour = 0x100u * number;  // tells the entries apart
  return s;
}

StyleTable table_of(std::vector<StoredStyle> styles) {
  StyleTable t;
  t.styles = std::move(styles);
  return t;
}

// Reads the table into the slot as the store hands it over: a big-endian
// one converted to this machine's order first, also where its layout does
// not hold (the reader then finds the fault). Converted back, it is the
// file's bytes again.
int16_t read_table(Order order, const StyleTable& table, int16_t file = 1) {
  // Both orders start from the same description of a table. The little-endian bytes go to the
  // reader as they are, which takes a machine of that order.
  const pk::Bytes stored = pk::style_table(order, table);
  pk::Bytes bytes = stored;
  const auto size = static_cast<int32_t>(bytes.size());
  if (order == Order::little) return txtstyle_read(file, bytes.data(), size);
  const int16_t swapped = txtstyle_swap_table(bytes.data(), size, SWAP_TO_NATIVE);
  const int16_t rc = txtstyle_read(file, bytes.data(), size);
  // When the conversion refuses the table, the reader must refuse what it left with the same code.
  // A conversion that succeeds promises nothing about the reader's answer.
  if (swapped) {
    EXPECT_EQ(rc, swapped);
  }
  pk::Bytes back = bytes;
  (void)txtstyle_swap_table(back.data(), size, SWAP_TO_BIG_ENDIAN);
  // The copy was taken after the read, so this also shows that reading left the table's bytes
  // alone. For a damaged table it means that both directions convert exactly the same fields and
  // stop at the same place.
  EXPECT_EQ(back, stored);
  return rc;
}

class TxtStyleTest : public ::testing::Test {
 protected:
  // Every test starts with empty slots and no shared fonts. The tests that expect a font record to
  // have id 1 depend on this.
  void SetUp() override { ASSERT_EQ(txtstyle_init(), 1); }
  void TearDown() override { txtstyle_term(); }
};

TEST_F(TxtStyleTest, GapsAreEmptyStylesAndNumbersThatDoNotIncreaseAreSkipped) {
  // Each entry carries tab stops, so a skipped one must be stepped over whole.
  const auto with_tabs = [](uint16_t number) {
    // The two stops make the entry longer than its fixed part. A reader that stepped over the
    // fixed part alone would take the stops for the start of the next entry.
    StoredStyle s = entry(number, TXTSTYLE_TABS);
    s.tabs = {10, -20};
    return s;
  };
  struct Case {
    const char* name;
    std::vector<uint16_t> numbers;
    std::vector<uint32_t> colours;  // of styles 1.., 0 for an empty one
  } cases[] = {
      {"gap", {1, 2, 5}, {0x100, 0x200, 0, 0, 0x500}},
      {"going back", {1, 3, 2, 4}, {0x100, 0, 0x300, 0x400}},
      {"repeated", {1, 2, 2, 3}, {0x100, 0x200, 0x300}},
      {"zero", {0, 1}, {0x100}},
  };
  for (Order o : kOrders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + order_name(o));
      StyleTable t;
      for (uint16_t n : c.numbers) t.styles.push_back(with_tabs(n));
      // Slot 1 is filled again for every case without being freed: a read replaces what the slot
      // held.
      ASSERT_EQ(read_table(o, t), 0);
      ASSERT_EQ(txtstyle_count(1), static_cast<int32_t>(c.colours.size()));
      for (size_t i = 0; i < c.colours.size(); ++i) {
        const auto style = static_cast<int16_t>(i + 1);
        EXPECT_EQ(txtstyle_color(style, 1), c.colours[i]) << style;
        int16_t tabs = 0;
        const int16_t* stops = txtstyle_tabs(style, 1, &tabs);
        if (c.colours[i] == 0) {
          EXPECT_EQ(txtstyle_flags(style, 1), 0u);
          EXPECT_EQ(stops, nullptr);
        } else {
          ASSERT_EQ(tabs, 2);
          EXPECT_EQ(stops[0], 10);
          EXPECT_EQ(stops[1], -20);
        }
      }
      // A number past the last style gives 0, as an empty style does.
      EXPECT_EQ(txtstyle_color(static_cast<int16_t>(c.colours.size() + 1), 1), 0u);
    }
  }
}

TEST_F(TxtStyleTest, NumbersFarPastTheEntriesAndTablesThatDoNotHoldWhatTheySayAreRefused) {
  const StyleTable two = table_of({entry(1), entry(2)});
  struct Case {
    const char* name;
    StyleTable table;
    int16_t rc;
  };
  // The highest number may exceed the count of entries by TXTSTYLE_NUMBER_SLACK. With two entries,
  // 2 + the slack is accepted and fills the gap with empty styles; 3 + the slack is refused. The
  // bound keeps a few bytes of table from asking for a huge array.
  std::vector<Case> cases = {
      {"a gap of the largest size", table_of({entry(1), entry(2 + TXTSTYLE_NUMBER_SLACK)}), 0},
      {"one more", table_of({entry(1), entry(3 + TXTSTYLE_NUMBER_SLACK)}), ERR_FORMAT_TOO_OLD},
      {"not a style table", two, ERR_FORMAT_TOO_OLD},
      {"header cut short", two, ERR_FORMAT_TOO_OLD},
      {"an entry cut short", two, ERR_FORMAT_TOO_OLD},
      {"more entries than there are", two, ERR_FORMAT_TOO_OLD},
      {"tab stops past the end", two, ERR_FORMAT_TOO_OLD},
      {"a negative tab count", two, ERR_FORMAT_TOO_OLD},
      {"font records past the end", two, ERR_FORMAT_TOO_OLD},
      {"font-name size wrapping", two, ERR_FORMAT_TOO_OLD},
  };
  // The remaining rows start as copies of the valid table and each gets its damage here by index,
  // so the order of the list above matters.
  cases[2].table.kind_word = 18;
  cases[3].table.size = TXTSTYLE_HEADER_SIZE - 1;
  // The table ends 50 bytes into its second entry. The font blocks are made empty and moved to the
  // new end, so that the entry is the one thing that does not fit.
  cases[4].table.size = pk::style_table_layout(two).style_at[1] + 50;
  cases[4].table.records_at = static_cast<uint32_t>(*cases[4].table.size);  // empty blocks
  cases[4].table.records_size = 0;
  cases[4].table.names_size = 0;
  cases[5].table.count = 3;
  cases[6].table.styles[1].tab_count = 300;
  // As a signed 16-bit number this is -32768. Taken as a size it would move the reader backwards.
  cases[7].table.styles[1].tab_count = 0x8000;
  cases[8].table.records_at = 4000;
  cases[9].table.names_size = 0xFFFFFFF0u;
  // Added to the block's offset, this size passes 2^32: an offset of 0x100 would give an end of
  // 0xF0, which looks as if it lay inside the table. The check must not rely on such a sum.
  for (Order o : kOrders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + order_name(o));
      // The slot is filled with a valid table first, so the count of 0 after a refusal shows that
      // the old styles were dropped and not kept.
      ASSERT_EQ(read_table(o, two), 0);  // what the slot held goes
      EXPECT_EQ(read_table(o, c.table), c.rc);
      EXPECT_EQ(txtstyle_count(1), c.rc ? 0 : 2 + TXTSTYLE_NUMBER_SLACK);
    }
  }
}

// A font block lies after the entries: one over the header or an entry
// would be read as both (and converted twice). An empty block may lie
// anywhere.
TEST_F(TxtStyleTest, FontBlocksOverTheHeaderOrTheEntriesAreRefused) {
  const StyleTable two = table_of({entry(1), entry(2)});
  const pk::StyleTableLayout at = pk::style_table_layout(two);
  struct Case {
    const char* name;
    uint32_t records_at;
    // Left empty, a size is worked out from the block's contents; a value replaces it in the
    // stored header.
    std::optional<uint32_t> records_size, names_size;
    int16_t rc;
  } cases[] = {
      {"font records over the header", 10, {}, {}, ERR_FORMAT_TOO_OLD},
      {"font records over the entries", TXTSTYLE_HEADER_SIZE, {}, {}, ERR_FORMAT_TOO_OLD},
      {"font records over the last entry's last byte",
       static_cast<uint32_t>(at.records_at - 1),
       {},
       {},
       ERR_FORMAT_TOO_OLD},
      {"font names over the entries", TXTSTYLE_HEADER_SIZE, 0, {}, ERR_FORMAT_TOO_OLD},
      {"empty blocks over the entries", TXTSTYLE_HEADER_SIZE, 0, 0, 0},
      {"right after the entries", static_cast<uint32_t>(at.records_at), {}, {}, 0},
  };
  for (Order o : kOrders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + order_name(o));
      StyleTable t = two;
      t.records_at = c.records_at;
      t.records_size = c.records_size;
      t.names_size = c.names_size;
      EXPECT_EQ(read_table(o, t), c.rc);
      EXPECT_EQ(txtstyle_count(1), c.rc ? 0 : 2);
      // The second entry's colour shows that an accepted table was really read, beyond its count
      // being right.
      EXPECT_EQ(txtstyle_color(2, 1), c.rc ? 0u : 0x200u);
    }
  }
}

// A table with every attribute and a font of each block: the font-record
// block first, then a new-form font-name block. The table word and the
// state bit 0x20 convert with the rest, but no accessor reads them back.
StyleTable full_table() {
  StyleTable t;
  t.table_word = 0x0100;
  t.plain = 2;
  t.names.form = pk::NameForm::new_form;
  t.names.names = {{.mac = "Helvetica", .win = "Arial", .flags = 0}};
  t.records.fonts = {pk::win_font(12)};
  // Style 1 is given a link, a cursor and hot behaviour on purpose: the reader has to take them
  // off again and leave just the colour.
  StoredStyle plain = entry(1, TXTSTYLE_HOT | TXTSTYLE_OWN_CURSOR | TXTSTYLE_HIGHLIGHT_PRESSED |
                                   TXTSTYLE_LINK | TXTSTYLE_COLOR);
  plain.hot_kind = TXTSTYLE_HOT_CURSOR_WITHIN;
  StoredStyle s = entry(
      2, TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE | TXTSTYLE_ALIGNMENT | TXTSTYLE_NUMBER_FORMAT |
             TXTSTYLE_COLOR | TXTSTYLE_LEFT_MARGIN | TXTSTYLE_RIGHT_MARGIN | TXTSTYLE_INDENT |
             TXTSTYLE_TABS | TXTSTYLE_OWN_CURSOR | TXTSTYLE_HOT | TXTSTYLE_LINK | TXTSTYLE_ITALIC);
  s.state = TXTSTYLE_IN_USE | 0x20;
  // The bytes of this value and of the number format all differ, so a conversion of the wrong
  // width or at the wrong offset cannot give the right result by chance.
  s.colour = 0x00123456;
  s.number_format = 0x89ABCDEF;
  s.hot_kind = TXTSTYLE_HOT_DOUBLE_CLICK;
  s.face = TXTSTYLE_ITALIC;
  s.alignment = TXTSTYLE_ALIGN_RIGHT;
  s.indent = -5;
  s.left_margin = 7;
  s.right_margin = 9;
  s.tabs = {36, -72, 144};
  s.cursor_id = 53;
  s.link_target = 11;
  // Fonts are numbered from 1 within their block, and 0 means none. The name and the record are
  // separate references; the point size comes from the record, as the entry itself holds none.
  s.font_name = 1;
  s.font_record = 1;
  t.styles = {plain, s};
  return t;
}

TEST_F(TxtStyleTest, EveryReadableFieldAndFontIsTheSameInBothOrders) {
  for (Order o : kOrders) {
    SCOPED_TRACE(order_name(o));
    // From this slot on, links are kept without looking for their target, so the stored 11 can be
    // read back with no piece open.
    ASSERT_EQ(read_table(o, full_table(), TXTSTYLE_FIRST_UNCHECKED_SLOT), 0);
    const int16_t f = TXTSTYLE_FIRST_UNCHECKED_SLOT;
    // The plain style is never hot, and keeps what else it defines.
    EXPECT_EQ(txtstyle_flags(1, f), TXTSTYLE_COLOR);
    EXPECT_EQ(txtstyle_link_target(1, f), 0);
    EXPECT_EQ(txtstyle_plain(f), 2);
    EXPECT_EQ(txtstyle_color(2, f), 0x00123456u);
    EXPECT_EQ(txtstyle_number_format(2, f), 0x89ABCDEFu);
    EXPECT_EQ(txtstyle_face(2, f), TXTSTYLE_ITALIC);
    EXPECT_EQ(txtstyle_hot_kind(2, f), TXTSTYLE_HOT_DOUBLE_CLICK);
    EXPECT_EQ(txtstyle_alignment(2, f), TXTSTYLE_ALIGN_RIGHT);
    EXPECT_EQ(txtstyle_indent(2, f), -5);
    EXPECT_EQ(txtstyle_left_margin(2, f), 7);
    EXPECT_EQ(txtstyle_right_margin(2, f), 9);
    int16_t count = 0;
    const int16_t* tabs = txtstyle_tabs(2, f, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<int16_t>(tabs, tabs + 3), (std::vector<int16_t>{36, -72, 144}));
    // The library slots keep a link unchecked.
    EXPECT_EQ(txtstyle_link_target(2, f), 11);
    EXPECT_EQ(txtstyle_point_size(2, f), 12);
    EXPECT_EQ(txtstyle_font_record(2, f), 1);
    char name[32];
    txtstyle_font_name(2, f, name, sizeof name);
    // The stored font has a name for each platform; the Windows one is used here.
    EXPECT_STREQ(name, "Arial");
    EXPECT_EQ(txtstyle_map_chars(2, f, 1), 0);
    EXPECT_EQ(txtstyle_map_chars(1, f, 1), 1);
    CursorRef cursor{};
    txtstyle_get_cursor(&cursor, 2, f);
    EXPECT_EQ(cursor.stored, 1);
    // Cursor ids above 50 mean cursors stored in the file, numbered from 1: 53 - 50 = 3.
    EXPECT_EQ(cursor.index, 3);
    EXPECT_EQ(cursor.file, f);
    // A second table naming the same font shares its ids.
    ASSERT_EQ(read_table(o, full_table(), f + 1), 0);
    EXPECT_EQ(txtstyle_font_record(2, f + 1), 1);
    // Both tables hold the shared record, so freeing the first must leave it alive.
    // fontrec_release gives back what the fontrec_get above took; otherwise the record would
    // outlive the second table too, and the last check would fail.
    txtstyle_free(f);
    EXPECT_NE(fontrec_get(1), nullptr);
    fontrec_release(1);
    txtstyle_free(f + 1);
    EXPECT_EQ(fontrec_get(1), nullptr);  // with the last table
  }
}

// Damaged font blocks give a style no font where the lookups find none, in
// either order alike: entries past a block's count or end, and a block too
// short for its own header.
TEST_F(TxtStyleTest, DamagedFontBlocksGiveTheSameFontsInBothOrders) {
  // Style 2 uses the first font of each block, which exists; style 3 uses the second, which the
  // counts below claim but the blocks do not contain.
  const auto fonts = [](uint16_t number, int16_t name, int16_t record) {
    StoredStyle s = entry(number, TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE);
    s.font_name = name;
    s.font_record = record;
    return s;
  };
  StyleTable counted = table_of({entry(1), fonts(2, 1, 1), fonts(3, 2, 2)});
  counted.names.names = {{.mac = "", .win = "Arial", .flags = 0}};
  counted.names.count = 2;
  counted.records.fonts = {pk::win_font(12)};
  counted.records.count = 2;
  // The copies keep the overstated counts, so each cut comes on top of them.
  StyleTable short_names = counted;
  short_names.names_size = 3;  // no room for the old form's header
  StyleTable short_records = counted;
  short_records.records_size = 3;  // and the font names, then empty, follow
  short_records.names_size = 0;
  struct Case {
    const char* name;
    const StyleTable& table;
    std::vector<std::string> want;  // styles 2 and 3: name, record, points
  } cases[] = {
      {"counts past the blocks", counted, {"Arial 1 12", " 0 0"}},
      {"font names cut to 3 bytes", short_names, {" 1 12", " 0 0"}},
      {"font records cut to 3 bytes", short_records, {" 0 0", " 0 0"}},
  };
  for (Order o : kOrders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + order_name(o));
      // Damage inside a font block does not refuse the table, unlike a block that lies outside it
      // or over the entries.
      ASSERT_EQ(read_table(o, c.table), 0);
      std::vector<std::string> got;
      for (int16_t style : {2, 3}) {
        char name[32];
        txtstyle_font_name(style, 1, name, sizeof name);
        got.push_back(std::string(name) + " " + std::to_string(txtstyle_font_record(style, 1)) +
                      " " + std::to_string(txtstyle_point_size(style, 1)));
      }
      EXPECT_EQ(got, c.want);
      // Lets go of the fonts before the next table is read, so that no case sees a record held by
      // the one before.
      txtstyle_free(1);
    }
  }
}

TEST_F(TxtStyleTest, OutsideTheLibrarySlotsALinkNeedsItsTarget) {
  // No world is open in slot 1: the target is not there.
  ASSERT_EQ(read_table(Order::little, full_table()), 0);
  EXPECT_EQ(txtstyle_link_target(2, 1), 0);
  EXPECT_EQ(txtstyle_flags(2, 1) & TXTSTYLE_LINK, 0u);
  // Only the link goes with its missing target; the style stays hot.
  EXPECT_EQ(txtstyle_flags(2, 1) & TXTSTYLE_HOT, TXTSTYLE_HOT);
}

TEST_F(TxtStyleTest, OwnCursorIdsMapToStoredAndBuiltInCursors) {
  struct Case {
    int16_t id;
    uint32_t flags;
    CursorRef want;
  } cases[] = {
      {51, TXTSTYLE_OWN_CURSOR, {.stored = 1, .index = 1, .file = 2}},
      {6, TXTSTYLE_OWN_CURSOR, {.stored = 0, .index = 6, .file = 0}},
      {7, TXTSTYLE_OWN_CURSOR, {.stored = 0, .index = 0, .file = 0}},
      {50, TXTSTYLE_OWN_CURSOR, {.stored = 0, .index = 0, .file = 0}},
      {-3, TXTSTYLE_OWN_CURSOR, {.stored = 0, .index = 0, .file = 0}},
      {53, 0, {.stored = 0, .index = 0, .file = 0}},
  };
  // Style 1 is a filler, so that the first case is style 2; the loop below adds 2 to its index for
  // this reason.
  StyleTable t = table_of({entry(1)});
  for (const Case& c : cases) {
    StoredStyle s = entry(static_cast<uint16_t>(t.styles.size() + 1), c.flags);
    s.cursor_id = c.id;
    t.styles.push_back(s);
  }
  ASSERT_EQ(read_table(Order::little, t, 2), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].id);
    // Starts with values no case expects, so a field the call leaves unwritten fails the test.
    CursorRef got{.stored = 9, .index = 9, .file = 9};
    txtstyle_get_cursor(&got, static_cast<int16_t>(i + 2), 2);
    EXPECT_EQ(got.stored, cases[i].want.stored);
    EXPECT_EQ(got.index, cases[i].want.index);
    EXPECT_EQ(got.file, cases[i].want.file);
  }
}

TEST_F(TxtStyleTest, ApplyingCopiesWhatTheSourceDefines) {
  StyleTable t = full_table();
  StoredStyle bold = entry(3, TXTSTYLE_BOLD);
  // The flags say which face bits a style defines and the face gives their values. A bit in the
  // flags but not in the face is defined as off, which differs from not being defined.
  bold.face = TXTSTYLE_BOLD;
  StoredStyle name_only = entry(4, TXTSTYLE_FONT_NAME);
  name_only.font_name = 1;
  StoredStyle italic = entry(5, TXTSTYLE_ITALIC | TXTSTYLE_UNDERLINE);
  italic.face = TXTSTYLE_ITALIC;  // underline defined as off
  t.styles.push_back(bold);
  t.styles.push_back(name_only);
  t.styles.push_back(italic);
  ASSERT_EQ(read_table(Order::little, t, 24), 0);

  // Bold over italic is bold italic.
  txtstyle_apply(3, 5, 24);
  EXPECT_EQ(txtstyle_face(5, 24), TXTSTYLE_BOLD | TXTSTYLE_ITALIC);
  // Bold, italic and underline are all defined now, underline still as off.
  EXPECT_EQ(txtstyle_flags(5, 24), 0x07u);

  // The whole style over bold: its values, its own copy of the tab stops.
  txtstyle_apply(2, 3, 24);
  // What the target defined and the source does not is kept, so the flags are the union of both.
  EXPECT_EQ(txtstyle_flags(3, 24), txtstyle_flags(2, 24) | TXTSTYLE_BOLD);
  EXPECT_EQ(txtstyle_face(3, 24), TXTSTYLE_BOLD | TXTSTYLE_ITALIC);
  EXPECT_EQ(txtstyle_font_record(3, 24), 1);
  EXPECT_EQ(txtstyle_point_size(3, 24), 12);
  EXPECT_EQ(txtstyle_link_target(3, 24), 11);
  int16_t n2 = 0, n3 = 0;
  const int16_t* tabs2 = txtstyle_tabs(2, 24, &n2);
  const int16_t* tabs3 = txtstyle_tabs(3, 24, &n3);
  ASSERT_EQ(n3, 3);
  // Shared tab stops would be lost to one style as soon as the other was cleared or released.
  EXPECT_NE(tabs3, tabs2);
  EXPECT_EQ(std::vector<int16_t>(tabs3, tabs3 + 3), std::vector<int16_t>(tabs2, tabs2 + n2));
  // After the copy, bold is the one thing left that style 3 defines and style 2 does not.
  EXPECT_EQ(txtstyle_compare(2, 24, 3, 24), TXTSTYLE_BOLD);

  // Only the font name: the font record goes, the size stays.
  txtstyle_apply(4, 3, 24);
  // The record described the old name together with its size, so it no longer fits. The size is
  // held separately and outlives it.
  EXPECT_EQ(txtstyle_font_record(3, 24), 0);
  EXPECT_EQ(txtstyle_point_size(3, 24), 12);

  // A set applies in order: the font record that style 2 gives, style 4
  // takes away again.
  MemBlockRef set = set_create();
  // A set is applied from its lowest number up, so style 4 has the last word on the font.
  ASSERT_EQ(set_add(set, 2), 1);
  ASSERT_EQ(set_add(set, 4), 1);
  txtstyle_apply_set(set, 1, 24);
  set_free(set);
  EXPECT_EQ(txtstyle_font_record(1, 24), 0);
  EXPECT_EQ(txtstyle_point_size(1, 24), 12);
  // Style 4 also stores a colour, 0x400, but does not define it, so the colour from style 2 stays.
  EXPECT_EQ(txtstyle_color(1, 24), 0x00123456u);
}

TEST_F(TxtStyleTest, ComparingReportsWhatOnlyOneDefinesOrBothDefineDifferently) {
  // Gives every style the same values in place of the numbered colours of entry(), then applies
  // one change, so each pair below differs in a single respect.
  const auto style = [](uint16_t number, uint32_t flags, auto change) {
    StoredStyle s = entry(number, flags);
    s.colour = 0x10;
    s.tabs = {4, 8};
    s.link_target = 0;
    change(s);
    return s;
  };
  // Bold is among the flags while the face stays 0: defined as off. Style 4 then differs by its
  // value and not by its flags.
  const uint32_t common = TXTSTYLE_COLOR | TXTSTYLE_TABS | TXTSTYLE_LINK | TXTSTYLE_BOLD;
  const auto same = [](StoredStyle&) {};
  StyleTable t = table_of({entry(1), style(2, common, same),
                           style(3, common, [](StoredStyle& s) { s.tabs[1] = 9; }),
                           style(4, common, [](StoredStyle& s) { s.face = TXTSTYLE_BOLD; }),
                           style(5, common & ~TXTSTYLE_COLOR, same),
                           style(6, common, [](StoredStyle& s) { s.link_target = 5; })});
  // Slots 24 and 25 keep links as stored, so they can differ.
  ASSERT_EQ(read_table(Order::little, t, 24), 0);
  ASSERT_EQ(read_table(Order::little, t, 25), 0);
  struct Case {
    int16_t a, file_a, b, file_b;
    uint32_t mask;
  } cases[] = {
      {2, 24, 2, 25, 0},
      {2, 24, 3, 24, TXTSTYLE_TABS},
      {2, 24, 4, 24, TXTSTYLE_BOLD},
      {2, 24, 5, 24, TXTSTYLE_COLOR},
      {2, 24, 6, 24, TXTSTYLE_LINK},
      {2, 24, 6, 25, 0},  // links of different files
  };
  for (const Case& c : cases) {
    EXPECT_EQ(txtstyle_compare(c.a, c.file_a, c.b, c.file_b), c.mask) << c.a << " " << c.b;
  }
  // Each of the other styles in the slot differs from style 2 in something, and a style is not
  // reported as its own equal.
  EXPECT_EQ(txtstyle_find_equal(2, 24), 0);
}

TEST_F(TxtStyleTest, MadeStylesTakeFreeSlotsAndEqualOnesAreFound) {
  // Number 3 is left out to give one free place. The first new style fills it, and the second,
  // finding no other, is added after 4.
  ASSERT_EQ(read_table(Order::little, table_of({entry(1), entry(2), entry(4)}), 1), 0);
  const int16_t made = txtstyle_new(TXTSTYLE_OWNER_SELECTION, 1);
  EXPECT_EQ(made, 3);  // the gap
  const int16_t temp = txtstyle_new_temp(TXTSTYLE_OWNER_SELECTION, 1);
  EXPECT_EQ(temp, 5);
  // The third argument says which face bits to define and the fourth gives their values. Bits that
  // are not face bits are dropped from both: 0xFF becomes TXTSTYLE_FACE_BITS, and 0x80 vanishes.
  txtstyle_set_face(made, 1, 0xFF, TXTSTYLE_BOLD | 0x80);
  txtstyle_set_face(temp, 1, TXTSTYLE_BOLD | TXTSTYLE_ITALIC, TXTSTYLE_BOLD);
  EXPECT_EQ(txtstyle_flags(made, 1), TXTSTYLE_FACE_BITS);
  EXPECT_EQ(txtstyle_face(made, 1), TXTSTYLE_BOLD);
  // Undefines the other face bits, which leaves bold on and italic off, exactly what the temporary
  // style defines.
  txtstyle_clear(made, 1, 0, TXTSTYLE_FACE_BITS & ~(TXTSTYLE_BOLD | TXTSTYLE_ITALIC));
  // The temporary one is never found; the made one matches it.
  EXPECT_EQ(txtstyle_find_equal(temp, 1), made);
  // The temporary style has the same contents but is passed over, and the made one does not match
  // itself, so nothing is found.
  EXPECT_EQ(txtstyle_find_equal(made, 1), 0);
  txtstyle_release(made, 1);
  EXPECT_EQ(txtstyle_find_equal(temp, 1), 0);
  EXPECT_EQ(txtstyle_new_temp(TXTSTYLE_OWNER_PENDING, 1), made);
  // A reused place starts empty: the face bits of the released style must not show up in the new
  // one.
  EXPECT_EQ(txtstyle_flags(made, 1), 0u);
}

TEST_F(TxtStyleTest, ClearingTabStopsOrTheFontNameDropsWhatTheyHeld) {
  ASSERT_EQ(read_table(Order::little, full_table(), 24), 0);
  // The flags to clear come in two halves, the high 16 bits first and then the low ones.
  // TXTSTYLE_TABS is in the high half, hence the shift.
  txtstyle_clear(2, 24, TXTSTYLE_TABS >> 16, 0);
  // Starts at a wrong count, to show that the call writes 0 even when it returns no tab stops.
  int16_t count = 9;
  EXPECT_EQ(txtstyle_tabs(2, 24, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(txtstyle_flags(2, 24) & TXTSTYLE_TABS, 0u);
  char name[32];
  txtstyle_font_name(2, 24, name, sizeof name);
  ASSERT_STREQ(name, "Arial");
  txtstyle_clear(2, 24, 0, TXTSTYLE_FONT_NAME);
  txtstyle_font_name(2, 24, name, sizeof name);
  EXPECT_STREQ(name, "");
  // The record goes with the name, while the size stays defined, just as when another name is
  // applied.
  EXPECT_EQ(txtstyle_font_record(2, 24), 0);
  EXPECT_EQ(txtstyle_map_chars(2, 24, 1), 1);
  EXPECT_EQ(txtstyle_flags(2, 24) & (TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE), TXTSTYLE_FONT_SIZE);
}

TEST_F(TxtStyleTest, FontsAndMetricsComeFromTheFontRecord) {
  StyleTable t = table_of({entry(1), entry(2, TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE), entry(3)});
  t.names.names = {{.mac = "Geneva", .win = "", .flags = 0}};
  t.records.fonts = {pk::mac_font(12)};  // Macintosh ascent 9, descent 3, leading 1
  t.styles[1].font_name = 1;
  t.styles[1].font_record = 1;
  ASSERT_EQ(read_table(Order::little, t), 0);
  EXPECT_EQ(txtstyle_ascent(0, 2, 1, FONT_METRICS_MAC), 9);
  EXPECT_EQ(txtstyle_descent(0, 2, 1, FONT_METRICS_MAC), 3);
  EXPECT_EQ(txtstyle_leading(0, 2, 1, FONT_METRICS_MAC), 1);
  EXPECT_EQ(txtstyle_ascent(0, 3, 1, FONT_METRICS_MAC), 0);
  FontHandle font{};
  // A style without a font gives 0 and leaves the handle empty, so there is nothing to release.
  EXPECT_EQ(txtstyle_make_font(3, 1, &font), 0);
  EXPECT_EQ(font.font, 0u);
  ASSERT_EQ(txtstyle_make_font(2, 1, &font), 1);
  EXPECT_NE(font.font, 0u);
  // A font that was made belongs to the caller, who has to release it.
  font_release(&font);
}

// --- Through the record store -----------------------------------------------------------

class TxtStylePieceTest : public pgn_test::PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    // Registered before any piece is opened, so that the store can convert a big-endian table when
    // it loads the record.
    txtstyle_register_swap();
    ASSERT_EQ(txtstyle_init(), 1);
  }
  void TearDown() override {
    PieceTest::TearDown();
    // The styles are ended after the base fixture, the reverse of the order in SetUp.
    txtstyle_term();
  }
  int16_t open(pk::Piece piece) {
    // Each call writes the same file again, so a test has to close the piece before it opens the
    // next one.
    put("p.q4r", pk::write_piece(piece));
    return open_world("p.q4r");
  }
  // A world that did not start stays attached until it is closed.
  void close() {
    nd_world_close(1);
    rm_close(1);
  }
};

// Root 1 with children 3 (a map) and 5 (a Navigate icon); under 3 a
// Navigate icon 4 and a Calc 6.
pk::Piece linked_piece(Order order, const StyleTable& styles) {
  // The numbers after an icon's type are its parent, its next sibling and, for a map, its first
  // child. Icon 3 thus has parent 1, sibling 5 and child 4.
  pk::Piece p;
  p.order = order;
  p.node_count = 8;
  pk::add_icon(p, 1, ND_MAP, 0, 0, 3);
  pk::add_icon(p, 3, ND_MAP, 1, 5, 4);
  pk::add_icon(p, 4, ND_NAVIGATE, 3, 6);
  pk::add_icon(p, 6, ND_CALC, 3, 0);
  pk::add_icon(p, 5, ND_NAVIGATE, 1, 0);
  p.text_styles = pk::style_table(order, styles);
  return p;
}

TEST_F(TxtStylePieceTest, ALinkKeepsOnlyANavigateIconUnderNodeThree) {
  StyleTable t = table_of({entry(1)});
  // Only 4 qualifies. 5 is a Navigate icon outside map 3, 6 lies under 3 but is a Calc, 3 is the
  // map itself, and 99 and -1 are no icons of the piece.
  for (int16_t target : {4, 5, 6, 3, 99, -1}) {
    StoredStyle s = entry(static_cast<uint16_t>(t.styles.size() + 1), TXTSTYLE_LINK);
    s.link_target = target;
    t.styles.push_back(s);
  }
  for (Order o : kOrders) {
    SCOPED_TRACE(order_name(o));
    win::trace_enable("font");
    testing::internal::CaptureStderr();
    ASSERT_EQ(open(linked_piece(o, t)), 0);
    // Slot 1 and seven styles: the filler and the six targets. The whole output is compared, so a
    // second load of the table would show as another line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "font: styles 1 7\n");
    win::trace_disable("font");
    EXPECT_EQ(txtstyle_link_target(2, 1), 4);
    EXPECT_EQ(txtstyle_flags(2, 1), TXTSTYLE_LINK);
    for (int16_t style = 3; style <= 7; ++style) {
      EXPECT_EQ(txtstyle_link_target(style, 1), 0) << style;
      // The flag goes with the target. A style left with the flag alone would claim a link that
      // leads nowhere.
      EXPECT_EQ(txtstyle_flags(style, 1), 0u) << style;
    }
    close();
    // Closing the piece frees its styles, which leaves the slot empty for the other byte order.
    EXPECT_EQ(txtstyle_count(1), 0);
  }
}

TEST_F(TxtStylePieceTest, APieceWithoutItsTableDoesNotStart) {
  pk::Piece none = linked_piece(Order::little, table_of({entry(1)}));
  none.no_text_styles = true;
  EXPECT_EQ(open(none), ERR_RECORD_MISSING);
  close();
  pk::Piece elsewhere = linked_piece(Order::little, table_of({entry(1)}));
  // The header names a record that the piece does not contain, which gives the same error as
  // having no table.
  elsewhere.header_words = {{ND_HDR_TEXT_STYLES, 900}};
  EXPECT_EQ(open(elsewhere), ERR_RECORD_MISSING);
  close();
  pk::Piece damaged = linked_piece(Order::little, table_of({entry(1)}));
  // Changes the low byte of the word that marks a style table. The record is found this time, so
  // the error is the reader's and not the store's.
  damaged.text_styles[0] = 20;
  EXPECT_EQ(open(damaged), ERR_FORMAT_TOO_OLD);
  EXPECT_EQ(txtstyle_count(1), 0);
}

// A table stored compressed whose stream does not inflate: the record is
// there but cannot be loaded, and the store says why.
TEST_F(TxtStylePieceTest, ATableThatCannotBeLoadedGivesTheStoresError) {
  pk::Piece piece = linked_piece(Order::little, table_of({entry(1)}));
  const pk::Bytes table = pk::style_table(Order::little, table_of({entry(1), entry(2)}));
  piece.extra.push_back({.number = 100, .type = 25, .data = table, .compress = true});
  // Points the header at the added record in place of the piece's usual table.
  piece.header_words = {{ND_HDR_TEXT_STYLES, 100}};
  pk::Bytes file = pk::write_piece(piece);
  // Compressing the same bytes again gives the stream as it lies in the file, which is how its
  // position is found.
  const pk::Bytes stream = pk::deflate_bytes(table);
  const auto found = std::search(file.begin(), file.end(), stream.begin(), stream.end());
  ASSERT_NE(found, file.end());
  *found = 0;  // no zlib header
  put("p.q4r", file);
  // The record exists, so the answer must be the store's reason for failing to load it and not
  // ERR_RECORD_MISSING.
  EXPECT_EQ(open_world("p.q4r"), ERR_FILE_DAMAGED);
  EXPECT_EQ(txtstyle_count(1), 0);
  close();
}

}  // namespace
