// Font names and font records: the tables, the stored blocks of a style
// table looked up by index, checked against their bounds, and converted from
// the other byte order to give the same fonts as their twins in this order.
#include "display/fontname.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files/fs.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/store/swap.h"
#include "display/fontmap.h"
#include "tests/core/piece_fixture.h"
#include "tests/display/fontmap_fixture.h"
#include "tools/piecekit/styles.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

using pk::Bytes;
using pk::FontName;
using pk::Order;
using pk::StoredFont;

// Blocks whose entries lie `stride` bytes apart (0: the form's own), the
// header saying `header` when given, and `count` when given.
Bytes names_block(Order o, pk::NameForm form, uint16_t version, const std::vector<FontName>& names,
                  uint16_t stride, std::optional<uint16_t> header,
                  std::optional<uint16_t> count = {}) {
  // A stride of 0 leaves the spacing to the form. The header's entry size and count are passed on
  // separately, so a test can make the header disagree with where the entries really lie or how
  // many there are.
  pk::FontNameBlock b;
  b.form = form;
  b.version = version;
  b.names = names;
  b.entry_size = stride;
  b.header_entry_size = header;
  b.count = count;
  return pk::font_name_block(o, b);
}
// The old form is built with version 0, and its entries give no flags of their own: in the tests
// below these records end up with 32 or 16, depending on the names present.
Bytes old_names(Order o, const std::vector<FontName>& names, uint16_t stride = 0,
                std::optional<uint16_t> header = {}) {
  return names_block(o, pk::NameForm::old_form, 0, names, stride, header);
}
Bytes new_names(Order o, uint16_t version, const std::vector<FontName>& names, uint16_t stride = 0,
                std::optional<uint16_t> header = {}) {
  return names_block(o, pk::NameForm::new_form, version, names, stride, header);
}
// The count matters when it differs from the fonts given: 1 over two fonts hides the second, and 3
// over two points past the end of the block.
Bytes records(Order o, const std::vector<StoredFont>& fonts, uint16_t stride = 0,
              std::optional<uint16_t> header = {}, std::optional<uint16_t> count = {}) {
  pk::FontRecordBlock b;
  b.count = count;
  b.fonts = fonts;
  b.entry_size = stride;
  b.header_entry_size = header;
  return pk::font_record_block(o, b);
}

// Windows metrics of that size; with a Macintosh size, flagged as the
// Macintosh's.
StoredFont font(int16_t points, uint16_t version = 3, int16_t mac_size = 0) {
  // The metrics come from the point size even when a Macintosh size follows, so font(9, 3, 12) is
  // 9 points high on Windows but stands for a Macintosh size of 12.
  StoredFont f = pk::win_font(points, version);
  if (mac_size) {
    // This replaces the flags that win_font set instead of adding to them, so a record never
    // claims both kinds of metrics.
    f.flags = pk::kFontMacMetrics;
    f.mac_size = mac_size;
  }
  return f;
}

// Lookups and swaps take a signed 32-bit length, so the narrowing is done here once.
int32_t size_of(const Bytes& b) { return static_cast<int32_t>(b.size()); }

// A lookup isn't read-only: the first one for a stored font adds a record to the shared table and
// later ones return its id. Indexes count from 1, and 0 means no id. Expected ids therefore depend
// on the order of the calls in a test.
int16_t name_at(const Bytes& b, int16_t index) {
  return fontname_lookup_stored(index, b.data(), size_of(b));
}
// The font-name id is part of what identifies a record, so the same stored entry looked up under
// two names gives two ids.
int16_t record_at(const Bytes& b, int16_t index, int16_t font_name) {
  return fontrec_lookup_stored(index, b.data(), size_of(b), font_name);
}

std::string name_of(int16_t id, int16_t type) {
  // The buffer starts uninitialized, so fontname_get has to leave a terminated string even for an
  // id without a record; describe_name(0) and describe_name(3) below depend on this.
  char out[FONTNAME_SIZE];
  fontname_get(id, type, out, sizeof out);
  return out;
}

// What a lookup made: the names and flags of a font-name id, or the fields
// of a font record that the stored form gave.
std::string describe_name(int16_t id) {
  // In this order: asking for a name may make it and set flags.
  const std::string mac = name_of(id, FONTNAME_MAC), win_name = name_of(id, FONTNAME_WINDOWS);
  // The flags are read last, after both names, so they include whatever asking for the names has
  // set.
  return std::to_string(id) + " " + mac + "/" + win_name + " " + std::to_string(fontname_flags(id));
}
std::string describe_record(int16_t id) {
  const FontRecord* r = fontrec_get(id);
  // Without a record there is nothing to release, so this path returns before the release below.
  if (!r) return std::to_string(id) + " none";
  std::string s = std::to_string(id) + " name " + std::to_string(r->font_name) + " mac " +
                  std::to_string(r->desc.mac_size) + " height " + std::to_string(r->desc.height) +
                  " points " + std::to_string(r->desc.point_size) + " flags " +
                  std::to_string(r->desc.flags) + " " + r->desc.face_name;
  // The release pairs with the fontrec_get above and comes after the last use of r; the string
  // already holds its own copy of the face name.
  fontrec_release(id);
  return s;
}

// Font records are completed on the display, where the bundled face is
// the only one installed ("Arial" stands on it).
class FontNameTest : public testing::Test {
 protected:
  // The host and GDI come first because records are completed on the display. Emptying both tables
  // then makes ids start at 1 in each test, which the literal ids in the expected strings need.
  void SetUp() override {
    host_ = std::make_unique<win::UserTestHost>();
    win::gdi_attach();
    win::gdi_set_font_catalogue(catalogue_.get());
    fontmap_term();  // names are completed only through a map
    fontname_free_all();
    fontrec_free_all();
  }
  // The tables are emptied while the display still exists, then the setup is undone in reverse:
  // catalogue, GDI, host.
  void TearDown() override {
    fontname_free_all();
    fontrec_free_all();
    // GDI was given a raw pointer to a catalogue that the fixture owns, so it has to let go before
    // the fixture's members are destroyed.
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
    host_.reset();
  }
  std::unique_ptr<win::UserTestHost> host_;
  // The member initializer runs when the fixture is constructed, before SetUp passes the pointer
  // to GDI.
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
};

TEST_F(FontNameTest, NamesAreAddedFoundCaseBlindAndSet) {
  // An empty name, a null name and an unknown type are each refused with 0. None of them uses up
  // an id, as Arial still gets id 1 afterwards.
  EXPECT_EQ(fontname_add("", FONTNAME_WINDOWS), 0);
  EXPECT_EQ(fontname_add(nullptr, FONTNAME_MAC), 0);
  EXPECT_EQ(fontname_add("Arial", 3), 0);
  const int16_t arial = fontname_add("Arial", FONTNAME_WINDOWS);
  const int16_t geneva = fontname_add("Geneva", FONTNAME_MAC);
  // Without a map the other platform's name stays empty. A record added by its Windows name
  // carries flag 32, one added by its Macintosh name 16.
  EXPECT_EQ(describe_name(arial), "1 /Arial 32");
  EXPECT_EQ(describe_name(geneva), "2 Geneva/ 16");
  EXPECT_EQ(fontname_find(FONTNAME_WINDOWS, "aRIAL"), arial);
  EXPECT_EQ(fontname_find(FONTNAME_MAC, "GENEVA"), geneva);
  // The search looks at the names of the platform asked for, and Arial is known here as a Windows
  // name alone.
  EXPECT_EQ(fontname_find(FONTNAME_MAC, "Arial"), 0);
  EXPECT_EQ(fontname_find(FONTNAME_WINDOWS, ""), 0);  // geneva has no Windows name

  // The name is cut to 31 characters, ending in "tha". Flags of 0 leave the record's flags as they
  // were, still 32.
  fontname_set(arial, FONTNAME_MAC, "A Macintosh name far longer than thirty-one", 0);
  EXPECT_EQ(describe_name(arial), "1 A Macintosh name far longer tha/Arial 32");
  // Flags other than 0 replace the old ones: the 32 is gone, and OR-ing in 0x0040 gives 0x0105 |
  // 0x0040 = 0x0145, which is 325.
  fontname_set(arial, FONTNAME_MAC, "Helvetica", 0x0105);
  fontname_set_flags(arial, FONTNAME_OR_FLAGS, 0x0040);
  EXPECT_EQ(describe_name(arial), "1 Helvetica/Arial 325");
  // Replacing drops the earlier bits but leaves the names alone, so the Macintosh name is still
  // found below.
  fontname_set_flags(arial, FONTNAME_REPLACE_FLAGS, 0x0020);
  EXPECT_EQ(fontname_flags(arial), 0x20);
  EXPECT_EQ(fontname_find(FONTNAME_MAC, "helvetica"), arial);
  // Id 0 and the unused id 3 read as two empty names and no flags.
  EXPECT_EQ(describe_name(0), "0 / 0");
  EXPECT_EQ(describe_name(3), "3 / 0");
}

TEST_F(FontNameTest, StoredNamesOfTwoTablesShareIdsAndEmptyNamesAddNothing) {
  // The second name is one character too long to be kept whole, and the third entry has no name on
  // either platform.
  const Bytes old_form =
      old_names(Order::little, {{"Helvetica", "Arial"}, {std::string(32, 'M'), ""}, {"", ""}});
  const Bytes new_form =
      new_names(Order::little, 1,
                {{"", "ARIAL", 0x0041}, {"Geneva", "", 0x0123}, {"Chicago", "System", 0x0041}});
  // Old-form entries get their flags from the names: 32 when there is a Windows name, as here
  // beside a Macintosh one, and 16 when there is just a Macintosh name.
  EXPECT_EQ(describe_name(name_at(old_form, 1)), "1 Helvetica/Arial 32");
  EXPECT_EQ(describe_name(name_at(old_form, 2)), "2 " + std::string(31, 'M') + "/ 16");
  EXPECT_EQ(name_at(old_form, 3), 0);
  EXPECT_EQ(name_at(new_form, 1), 1);  // the same Windows font
  // An entry without a Windows name gets 16, and its stored 0x0123 is not taken over. The next
  // entry has a Windows name and keeps its stored 0x0041, which is 65.
  EXPECT_EQ(describe_name(name_at(new_form, 2)), "3 Geneva/ 16");
  EXPECT_EQ(describe_name(name_at(new_form, 3)), "4 Chicago/System 65");
  // Looking up the same entry again returns the id it got before and adds nothing.
  EXPECT_EQ(name_at(new_form, 2), 3);
  EXPECT_EQ(describe_name(5), "5 / 0");  // nothing was added for the empty entry
}

// A header's entry size below the fixed entry steps by the fixed entry,
// one above it by itself; a version-0 block has no flags to read.
TEST_F(FontNameTest, StoredNamesStepByTheirStride) {
  // The tests look up entry 2 because its position depends on the step; entry 1 follows the header
  // whatever the entry size is.
  const std::vector<FontName> two = {{"A", "a"}, {"B", "b", 0x41}};
  struct Case {
    const char* what;
    Bytes block;
    std::string want;
  } cases[] = {
      {"old, entry size 0", old_names(Order::little, two, 64, 0), "1 B/b 32"},
      {"old, entry size 70", old_names(Order::little, two, 70), "1 B/b 32"},
      {"new, entry size 2", new_names(Order::little, 1, two, 66, 2), "1 B/b 65"},
      {"new, entry size 80", new_names(Order::little, 1, two, 80), "1 B/b 65"},
      {"new, version 0", new_names(Order::little, 0, two), "1 B/b 32"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty table, so the expected id is 1 every time.
    fontname_free_all();
    EXPECT_EQ(describe_name(name_at(c.block, 2)), c.want) << c.what;
  }
}

TEST_F(FontNameTest, StoredIndexesOutsideTheirBlockGiveNoId) {
  const Bytes two = old_names(Order::little, {{"A", "a"}, {"B", "b"}});
  const Bytes cut(two.begin(), two.end() - 1);  // entry 2 one byte short
  const Bytes new_two = new_names(Order::little, 1, {{"A", "a"}, {"B", "b"}});
  // An entry 2 of 128 bytes loses its last 63 and keeps 65, one short of the 66 that two 32-byte
  // names and a 2-byte flag word take.
  const Bytes new_cut(new_two.begin(), new_two.end() - 63);  // entry 2's flags cut
  // The new form's header is 128 bytes long, so 127 bytes cut it short by one.
  const Bytes header_only(new_two.begin(), new_two.begin() + 127);
  // Both entries are present in full but the header counts one, so the count has to stop the
  // lookup, not the length.
  const Bytes one_of_two =
      names_block(Order::little, pk::NameForm::new_form, 1, {{"A", "a"}, {"B", "b"}}, 0, {}, 1);
  struct Case {
    const char* what;
    // The reference may bind to the temporary in the "3 bytes" row: brace initialization of an
    // aggregate extends the temporary's life to that of the array.
    const Bytes& block;
    int16_t index;
  } cases[] = {
      {"index 0", two, 0},
      {"index -1", two, -1},
      {"index 3", two, 3},
      {"past the count", one_of_two, 2},
      {"cut entry", cut, 2},
      {"new, cut entry", new_cut, 2},
      {"short header", header_only, 1},
      {"3 bytes", Bytes{1, 0, 64}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(name_at(c.block, c.index), 0) << c.what;
  EXPECT_EQ(fontname_lookup_stored(1, nullptr, 0), 0);
  EXPECT_EQ(name_at(cut, 1), 1);  // entries that fit are still there
  // This is the same font as entry 1 of the old-form block, so it finds the record just added and
  // not a second id.
  EXPECT_EQ(name_at(new_cut, 1), 1);

  const Bytes recs = records(Order::little, {font(12), font(14)});
  const Bytes recs_cut(recs.begin(), recs.end() - 1);
  // Entry 2's version-3 descriptor is longer than the stride of version 2.
  const Bytes mixed = records(Order::little, {font(12, 2), font(12, 3)}, 62);
  // Version 4 is no known descriptor form, so the entry gives no record although its bytes lie
  // inside the block.
  const Bytes unknown = records(Order::little, {font(12, 4)});
  const Bytes recs_one = records(Order::little, {font(12), font(14)}, 0, {}, 1);
  struct RecCase {
    const char* what;
    const Bytes& block;
    int16_t index;
  } rec_cases[] = {
      {"index 0", recs, 0},
      {"index 3", recs, 3},
      {"past the count", recs_one, 2},
      {"cut entry", recs_cut, 2},
      {"mixed", mixed, 2},
      {"version 4", unknown, 1},
      {"3 bytes", Bytes{1, 0, 64}, 1},
  };
  for (const RecCase& c : rec_cases) EXPECT_EQ(record_at(c.block, c.index, 1), 0) << c.what;
  // The refused lookups above left no records behind, so the first entry that fits gets id 1.
  EXPECT_EQ(record_at(recs_cut, 1, 1), 1);
  EXPECT_EQ(record_at(mixed, 1, 1), 1);  // the same 12 points
}

TEST_F(FontNameTest, StoredRecordsAreFoundByPointSizeOrMacintoshSize) {
  const int16_t arial = fontname_add("Arial", FONTNAME_WINDOWS);
  const int16_t times = fontname_add("Times New Roman", FONTNAME_WINDOWS);
  // With its flags cleared, this entry says nothing about whose metrics it holds. The lookup
  // treats it as Windows metrics, and the record made from it shows flags 32.
  StoredFont unflagged = font(10);
  unflagged.flags = 0;
  // Entries 4 and 5 differ in points, 9 against 20, but share the Macintosh size 12, so they show
  // which of the two sizes decides.
  const Bytes block =
      records(Order::little, {font(12), font(14), unflagged, font(9, 3, 12), font(20, 3, 12)});
  const Bytes v2 = records(Order::little, {font(12, 2)});
  // The height is the point size at 96 dots per inch, negative as GDI writes a character height:
  // 12 * 96 / 72 = 16. In the same way 10 points round to 13 and 9 points give 12.
  EXPECT_EQ(describe_record(record_at(block, 1, arial)),
            "1 name 1 mac 0 height -16 points 12 flags 32 Arial");
  EXPECT_EQ(record_at(block, 1, arial), 1);
  EXPECT_EQ(record_at(v2, 1, arial), 1);  // 16 pixels are 12 points
  // The size is the same but the font name differs, so this is a new record.
  EXPECT_EQ(record_at(block, 1, times), 2);
  EXPECT_EQ(record_at(block, 2, arial), 3);
  EXPECT_EQ(describe_record(record_at(block, 3, arial)),
            "4 name 1 mac 0 height -13 points 10 flags 32 Arial");
  EXPECT_EQ(describe_record(record_at(block, 4, arial)),
            "5 name 1 mac 12 height -12 points 9 flags 16 Arial");
  EXPECT_EQ(record_at(block, 5, arial), 5);  // the Macintosh size decides
  // The stored size is the Macintosh size: this finds record 5 and not record 1, which has 12
  // points but no Macintosh size. Record 2 has none either, so the search for times finds nothing.
  EXPECT_EQ(fontrec_find_by_stored_size(arial, 12), 5);
  EXPECT_EQ(fontrec_find_by_stored_size(times, 12), 0);
  // This search goes by points within one font name. Times has 12 points in record 2; the 14
  // points of record 3 belong to Arial and don't count.
  EXPECT_EQ(fontrec_find_by_size(times, 12), 2);
  EXPECT_EQ(fontrec_find_by_size(times, 14), 0);
  EXPECT_EQ(fontrec_get(6), nullptr);
  // Releasing an id that has no record must be accepted and do nothing harmful to the table.
  fontrec_release(6);
  EXPECT_EQ(fontrec_get(0), nullptr);
}

// The big-endian twin, converted, gives the same lookups (and, where every
// word is converted, the same bytes), also where the entry size is neither
// the fixed entry nor 2 + the descriptor's size.
TEST_F(FontNameTest, BigEndianBlocksConvertToTheirTwins) {
  const std::vector<std::string> old_ids = {"1 H/Arial 32", "2 Geneva/ 16"};
  const std::vector<std::string> new_ids = {"1 H/Arial 65", "2 G/ 16"};
  struct NameCase {
    const char* what;
    // A function that builds the block in either order keeps the twins equal in content. The
    // lambdas capture nothing, so they convert to a plain function pointer.
    Bytes (*make)(Order);
    // False for version 0, where the flag words are not converted: the bytes then differ from the
    // twin's although the lookups agree.
    bool same_bytes;
    std::vector<std::string> want;
  } name_cases[] = {
      {"old 64",
       [](Order o) {
         return old_names(o, {{"H", "Arial"}, {"Geneva", ""}});
       },
       true, old_ids},
      {"old 70",
       [](Order o) {
         return old_names(o, {{"H", "Arial"}, {"Geneva", ""}}, 70);
       },
       true, old_ids},
      {"new 128",
       [](Order o) {
         return new_names(o, 1, {{"H", "Arial", 0x41}, {"G", "", 2}});
       },
       true, new_ids},
      {"new 80",
       [](Order o) {
         return new_names(o, 2, {{"H", "Arial", 0x41}, {"G", "", 2}}, 80);
       },
       true, new_ids},
      {"new version 0",
       [](Order o) {
         // The stored 0x41 is ignored in a version-0 block, so the first record gets 32 from its
         // Windows name.
         return new_names(o, 0, {{"H", "Arial", 0x41}, {"G", "", 2}});
       },
       false,
       {"1 H/Arial 32", "2 G/ 16"}},
  };
  for (const NameCase& c : name_cases) {
    const Bytes little = c.make(Order::little);
    Bytes big = c.make(Order::big);
    ASSERT_EQ(fontname_swap_block(big.data(), size_of(big), SWAP_TO_NATIVE), 0) << c.what;
    if (c.same_bytes) {
      EXPECT_EQ(big, little) << c.what;
    }
    std::vector<std::string> want, got;
    for (int16_t i = 1; i <= 2; ++i) want.push_back(describe_name(name_at(little, i)));
    // The table is emptied between the two passes; otherwise the second would find the records of
    // the first and agree without having read the names correctly itself.
    fontname_free_all();
    for (int16_t i = 1; i <= 2; ++i) got.push_back(describe_name(name_at(big, i)));
    fontname_free_all();
    EXPECT_EQ(got, want) << c.what;
    // The literal values catch a mistake that both orders share, which comparing the twins with
    // each other would miss.
    EXPECT_EQ(want, c.want) << c.what;
    // The other direction starts from the native block, so it is tested apart from the conversion
    // above.
    Bytes back = little;
    ASSERT_EQ(fontname_swap_block(back.data(), size_of(back), SWAP_TO_BIG_ENDIAN), 0);
    if (c.same_bytes) {
      EXPECT_EQ(back, c.make(Order::big)) << c.what;
    }
  }

  // Both fonts have 12 points, but the second is identified by its Macintosh size 9 and so must
  // become a record of its own.
  const std::vector<StoredFont> v3 = {font(12), font(12, 3, 9)};
  // Versions 1 and 2 stand together in one block at the same stride, so the version has to be read
  // for each entry.
  const std::vector<StoredFont> v2 = {font(12, 2), font(9, 1)};
  const std::string v3_second = "2 name 1 mac 9 height -16 points 12 flags 16 Arial";
  const std::string v2_second = "2 name 1 mac 0 height -12 points 9 flags 32 Arial";
  struct RecCase {
    const char* what;
    const std::vector<StoredFont>& fonts;
    uint16_t stride;
    std::optional<uint16_t> header;
    const std::string& second;  // what entry 2 gives
  } rec_cases[] = {
      {"v3 64", v3, 64, {}, v3_second},      {"v3 70", v3, 70, {}, v3_second},
      {"v3 header 0", v3, 64, 0, v3_second}, {"v2 62", v2, 62, {}, v2_second},
      {"v2 70", v2, 70, {}, v2_second},
  };
  for (const RecCase& c : rec_cases) {
    // The records refer to this id. It is 1 in every case because the names are emptied at the end
    // of the loop.
    const int16_t arial = fontname_add("Arial", FONTNAME_WINDOWS);
    const Bytes little = records(Order::little, c.fonts, c.stride, c.header);
    Bytes big = records(Order::big, c.fonts, c.stride, c.header);
    ASSERT_EQ(fontrec_swap_block(big.data(), size_of(big), SWAP_TO_NATIVE), 0) << c.what;
    EXPECT_EQ(big, little) << c.what;
    std::vector<std::string> want, got;
    for (int16_t i = 1; i <= 2; ++i) want.push_back(describe_record(record_at(little, i, arial)));
    // Just the records are cleared here; the names stay, so arial is still valid for the second
    // pass.
    fontrec_free_all();
    for (int16_t i = 1; i <= 2; ++i) got.push_back(describe_record(record_at(big, i, arial)));
    fontrec_free_all();
    EXPECT_EQ(got, want) << c.what;
    EXPECT_EQ(want[0], "1 name 1 mac 0 height -16 points 12 flags 32 Arial") << c.what;
    EXPECT_EQ(want[1], c.second) << c.what;
    Bytes back = little;
    ASSERT_EQ(fontrec_swap_block(back.data(), size_of(back), SWAP_TO_BIG_ENDIAN), 0);
    EXPECT_EQ(back, records(Order::big, c.fonts, c.stride, c.header)) << c.what;
    fontname_free_all();
  }

  // A descriptor of no known version is absent in either order, also one
  // whose version word would read as 1 unconverted.
  Bytes unknown = records(Order::big, {font(12), font(12, 0x0100)});
  ASSERT_EQ(fontrec_swap_block(unknown.data(), size_of(unknown), SWAP_TO_NATIVE), 0);
  // Entry 2 starts after the 4-byte header and 64 bytes of entry 1, and its version word lies 2
  // bytes in. Unconverted, the bytes 01 00 would read as 1 in little-endian order, so 0x0100 shows
  // that the word was swapped.
  EXPECT_EQ(le16_get(&unknown[4 + 64 + 2]), 0x0100);
  EXPECT_EQ(record_at(unknown, 2, 1), 0);
}

// A damaged block converts the header and the entries that a lookup finds,
// so the big-endian twin gives the same ids entry by entry; converted back
// it is the twin again.
TEST_F(FontNameTest, DamagedBlocksGiveTheSameIdsInBothOrders) {
  struct NameCase {
    const char* what;
    Bytes (*make)(Order);
    std::vector<std::string> want;  // entries 1..3
  } name_cases[] = {
      {"old, entry 2 cut",
       [](Order o) {
         const Bytes b = old_names(o, {{"A", "a"}, {"B", "b"}});
         // The block loses its last byte after it is built, so the header still counts two
         // entries.
         return Bytes(b.begin(), b.end() - 1);
       },
       {"1 A/a 32", "0 / 0", "0 / 0"}},
      {"old, count past the block",
       [](Order o) {
         // The header counts three entries but two are there: the lookup of the third has to stop
         // at the end of the block.
         return names_block(o, pk::NameForm::old_form, 0, {{"A", "a"}, {"B", "b"}}, 0, {}, 3);
       },
       {"1 A/a 32", "2 B/b 32", "0 / 0"}},
      {"new, count past the block",
       [](Order o) {
         // Entry 2 has just a Windows name and keeps its stored flags, 0x43 = 67.
         return names_block(o, pk::NameForm::new_form, 1, {{"A", "a", 0x41}, {"", "b", 0x43}}, 0,
                            {}, 3);
       },
       {"1 A/a 65", "2 /b 67", "0 / 0"}},
      {"new, entry 2's flags cut",
       [](Order o) {
         const Bytes b = new_names(o, 1, {{"A", "a", 0x41}, {"", "b", 0x43}});
         // The block keeps the 128-byte header, the 128 bytes of entry 1 and 65 bytes of entry 2,
         // so one byte of entry 2's flag word is missing.
         return Bytes(b.begin(), b.begin() + 128 + 128 + 65);
       },
       {"1 A/a 65", "0 / 0", "0 / 0"}},
  };
  for (const NameCase& c : name_cases) {
    const Bytes little = c.make(Order::little);
    Bytes big = c.make(Order::big);
    ASSERT_EQ(fontname_swap_block(big.data(), size_of(big), SWAP_TO_NATIVE), 0) << c.what;
    std::vector<std::string> want, got;
    for (int16_t i = 1; i <= 3; ++i) want.push_back(describe_name(name_at(little, i)));
    fontname_free_all();
    for (int16_t i = 1; i <= 3; ++i) got.push_back(describe_name(name_at(big, i)));
    fontname_free_all();
    EXPECT_EQ(want, c.want) << c.what;
    EXPECT_EQ(got, c.want) << c.what;
    // The conversion back works on the converted block, not on a fresh one. It restores the twin
    // if both directions pick the same parts to convert and leave the same parts alone.
    ASSERT_EQ(fontname_swap_block(big.data(), size_of(big), SWAP_TO_BIG_ENDIAN), 0) << c.what;
    EXPECT_EQ(big, c.make(Order::big)) << c.what;
  }

  struct RecCase {
    const char* what;
    Bytes (*make)(Order);
    std::vector<std::string> want;  // entries 1..3
  } rec_cases[] = {
      {"entry 2 cut",
       [](Order o) {
         const Bytes b = records(o, {font(12), font(14)});
         return Bytes(b.begin(), b.end() - 1);
       },
       {"1 name 1 mac 0 height -16 points 12 flags 32 Arial", "0 none", "0 none"}},
      {"count past the block",
       [](Order o) {
         return records(o, {font(12), font(14)}, 0, {}, 3);
       },
       {"1 name 1 mac 0 height -16 points 12 flags 32 Arial",
        "2 name 1 mac 0 height -19 points 14 flags 32 Arial", "0 none"}},
      {"entry 2's descriptor past its stride",
       [](Order o) {
         // Version-2 entries, 62 bytes apart; entry 2 says version 3.
         Bytes b = records(o, {font(12, 2), font(12, 2), font(14, 2)});
         // Entry 2 starts at 4 + 62 = 66 and its version word lies at 68. The word is written in
         // the block's own order so that the twins mean the same.
         if (o == Order::big) {
           be16_put(&b[4 + 62 + 2], 3);
         } else {
           le16_put(&b[4 + 62 + 2], 3);
         }
         // The third entry is intact and must still be found past the bad one. It gets id 2, since
         // a failed lookup uses up no id.
         return b;
       },
       {"1 name 1 mac 0 height -16 points 12 flags 32 Arial", "0 none",
        "2 name 1 mac 0 height -19 points 14 flags 32 Arial"}},
      {"a version of no known form",
       [](Order o) {
         // The stride is given because version 7 has no known size to derive one from. Entry 1
         // gives no record, so entry 2 becomes record 1.
         return records(o, {font(12, 7), font(14)}, 64);
       },
       {"0 none", "1 name 1 mac 0 height -19 points 14 flags 32 Arial", "0 none"}},
  };
  for (const RecCase& c : rec_cases) {
    const int16_t arial = fontname_add("Arial", FONTNAME_WINDOWS);
    const Bytes little = c.make(Order::little);
    Bytes big = c.make(Order::big);
    ASSERT_EQ(fontrec_swap_block(big.data(), size_of(big), SWAP_TO_NATIVE), 0) << c.what;
    std::vector<std::string> want, got;
    for (int16_t i = 1; i <= 3; ++i) want.push_back(describe_record(record_at(little, i, arial)));
    fontrec_free_all();
    for (int16_t i = 1; i <= 3; ++i) got.push_back(describe_record(record_at(big, i, arial)));
    fontrec_free_all();
    EXPECT_EQ(want, c.want) << c.what;
    EXPECT_EQ(got, c.want) << c.what;
    ASSERT_EQ(fontrec_swap_block(big.data(), size_of(big), SWAP_TO_BIG_ENDIAN), 0) << c.what;
    EXPECT_EQ(big, c.make(Order::big)) << c.what;
    fontname_free_all();
  }
}

TEST_F(FontNameTest, BlocksWhoseHeaderDoesNotFitAreRefusedUnconverted) {
  const Bytes new_form = new_names(Order::big, 1, {{"A", "a"}});
  struct Case {
    const char* what;
    Bytes block;
    // Name and record swaps share this signature, so one loop can test both.
    int16_t (*swap)(uint8_t*, int32_t, int16_t);
  } cases[] = {
      {"names, 1 byte", Bytes{0}, fontname_swap_block},
      {"names, 3 bytes", Bytes{0, 1, 0}, fontname_swap_block},
      {"new form, header cut", Bytes(new_form.begin(), new_form.begin() + 127),
       fontname_swap_block},
      {"records, 3 bytes", Bytes{0, 1, 0}, fontrec_swap_block},
  };
  for (const Case& c : cases) {
    // The swap works in place, so it gets a copy and the original stays to compare with: a refused
    // block must come back byte for byte.
    Bytes b = c.block;
    EXPECT_EQ(c.swap(b.data(), size_of(b), SWAP_TO_NATIVE), ERR_FILE_DAMAGED) << c.what;
    EXPECT_EQ(b, c.block) << c.what;
  }
  // A header without entries is complete, so it is converted and accepted, unlike the cut headers
  // above.
  Bytes empty = records(Order::big, {});
  EXPECT_EQ(fontrec_swap_block(empty.data(), size_of(empty), SWAP_TO_NATIVE), 0);
  EXPECT_EQ(empty, records(Order::little, {}));
}

// A map read from a font-map file: names a piece gave on one platform only
// get the other's when first asked for.
struct FontNameMapTest : pgn_test::FontMapFileTest {
  // The three lines map two names from Macintosh to Windows and one the other way. "Map None" on
  // the Geneva line shows up in the flags that its record gets.
  FontNameMapTest()
      : FontMapFileTest({"Mac: \"New York\" => Win: \"Times New Roman\"",
                         "Mac: Geneva => Win: Arial Map None", "Win: Tahoma => Mac: Charcoal"}) {}
};

// Looking up a stored name completes the Windows names first, so the
// Windows "Arial" is the record that the Macintosh "Geneva" maps to.
TEST_F(FontNameMapTest, AMissingNameIsMadeByTheMapWhenFirstAskedFor) {
  // Each entry names one platform, so the other name has to come from the map.
  const Bytes block =
      old_names(Order::little, {{"New York", ""}, {"Geneva", ""}, {"", "Arial"}, {"", "Tahoma"}});
  EXPECT_EQ(name_at(block, 1), 1);
  EXPECT_EQ(name_at(block, 2), 2);
  EXPECT_EQ(name_at(block, 3), 2);
  // No mapped name so far is Tahoma, so this adds a record. It is the third, because entry 3
  // shared the record of entry 2.
  EXPECT_EQ(name_at(block, 4), 3);
  EXPECT_EQ(describe_name(1), "1 New York/Times New Roman 208");  // 0x10 0x40 0x80
  EXPECT_EQ(describe_name(2), "2 Geneva/Arial 144");              // Map None: no 0x40
  // The map made the Macintosh name from the Windows one here, so 0x20 takes the place of 0x10: 32
  // + 64 + 128 = 224.
  EXPECT_EQ(describe_name(3), "3 Charcoal/Tahoma 224");
}

// A name no entry of the map applies to is the other name itself, its
// characters translated.
TEST_F(FontNameMapTest, ANameNoEntryAppliesToIsTheOtherName) {
  // Neither name appears in the fixture's three map lines. The flags come out the same as for
  // mapped names without "Map None".
  const int16_t monaco = fontname_add("Monaco", FONTNAME_MAC);
  const int16_t verdana = fontname_add("Verdana", FONTNAME_WINDOWS);
  EXPECT_EQ(describe_name(monaco), "1 Monaco/Monaco 208");     // 0x10 0x40 0x80
  EXPECT_EQ(describe_name(verdana), "2 Verdana/Verdana 224");  // 0x20 0x40 0x80
}

// Finding a Windows name completes every record first.
TEST_F(FontNameMapTest, FindingCompletesEveryWindowsName) {
  const int16_t new_york = fontname_add("New York", FONTNAME_MAC);
  // The record was added with a Macintosh name alone. The search succeeds because the missing
  // Windows name is made before the comparison, which ignores case.
  EXPECT_EQ(fontname_find(FONTNAME_WINDOWS, "times new roman"), new_york);
  // 0xD0 is 0x10 + 0x40 + 0x80. The flags are complete although nobody has asked for the name
  // itself, so the search did the work.
  EXPECT_EQ(fontname_flags(new_york), 0xD0);
}

}  // namespace
