// Icon libraries of the kit as the player reads them, in both byte orders:
// a piece's link record, link-name pool, library list and file-reference
// field group after the record store converted them, its icons' link
// indexes and the root's match-by-text bit; a library file opened under the
// library kind tag with node 2 heading its icons and their indexed texts;
// and the damaged forms, each with its one fault; the description lines give
// the same records as the kit's writers.
#include "tools/piecekit/libraries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/ver.h"
#include "core/world/clib.h"
#include "core/world/nd.h"
#include "tests/core/piece_fixture.h"

namespace {

using pk::Bytes;
using pk::Order;

constexpr int16_t kWorld = 1, kLibraryWorld = 3;

pk::Link link(int16_t library, int16_t node, int16_t type, const std::string& name = "") {
  pk::Link l;
  l.library = library;
  l.node = node;
  l.type = type;
  l.name = name;
  return l;
}

pk::LibraryIcon library_icon(int16_t number, int16_t type, const std::string& text) {
  pk::LibraryIcon i;
  i.number = number;
  i.type = type;
  i.title = text;
  i.indexed_text = text;
  return i;
}

// The kit's piece: root 1 over Display 7 (link 1), Calc 8 (link 3) and Map 9;
// links 1 and 3 in use (link 2 not), 1 named; libraries 1 (a Windows and a
// Macintosh reference) and 3 (internal), 2 not in use; matched by text.
pk::Libraries kit_libraries() {
  pk::Libraries l;
  l.links = {link(1, 12, 1, "Harbour"), link(0, 0, 0), link(3, 9, 8)};
  l.links[1].flags = 0;
  pk::LibraryEntry art;
  art.flags = pk::library::entry_used | 0x08;
  art.refs = 1;
  art.data8 = 0x11223344;
  art.data12 = 0x55667788;
  art.data16 = 0x99AA;
  art.files = pk::list_of({pk::windows_ref("C:\\LIBS\\ART.Q4L"), pk::mac_path_ref(":Libs:Art")});
  pk::LibraryEntry unused;
  unused.flags = 0;
  pk::LibraryEntry internal;
  internal.internal = true;
  l.entries = {art, unused, internal};
  l.match_by_text = true;
  return l;
}

pk::Piece kit_piece(Order order, const pk::Libraries& libraries) {
  pk::Piece p;
  p.order = order;
  p.node_count = 10;
  pk::add_icon(p, 1, 6, 0, 0, 7);
  pk::set_library_link(pk::add_icon(p, 7, 1, 1, 8), 1);
  pk::set_library_link(pk::add_icon(p, 8, 8, 1, 9), 3);
  pk::add_icon(p, 9, 6, 1, 0);
  pk::add_libraries(p, libraries);
  return p;
}

class KitLibrariesTest : public pgn_test::PieceTest, public ::testing::WithParamInterface<Order> {
 protected:
  // The record the world header names at the offset, converted.
  static Bytes named(int16_t world, int offset) {
    const uint16_t number = nd_header_word(world, offset);
    if (!number) return {};
    RecordLock r(rm_make_id(world, static_cast<int16_t>(number)));
    if (!r) return {};
    return Bytes(r.get(), r.get() + mem_size(r.get()));
  }
  static uint16_t w(const Bytes& b, size_t at) { return le16_get(b.data() + at); }
  static uint32_t l(const Bytes& b, size_t at) { return le32_get(b.data() + at); }
  // Opens the file in the slot under the kind tag, its world started.
  int16_t open_as(const std::string& name, int16_t slot, uint32_t tag) {
    RecordOpenParams p{};
    p.kind_tag = tag;
    p.callback = ver_header_callback;
    p.slot = slot;
    p.spec = spec("C:\\" + name);
    if (int16_t rc = rm_open(p)) return rc;
    return nd_world_open(slot);
  }
};

TEST_P(KitLibrariesTest, APiecesLinksAndLibrariesReadBackConverted) {
  const pk::Libraries libraries = kit_libraries();
  put("P.Q4R", pk::write_piece(kit_piece(GetParam(), libraries)));
  ASSERT_EQ(open_world("P.Q4R"), 0);

  // The link record: the header element, then 16 bytes a link.
  const Bytes links = named(kWorld, pk::world_header::links);
  ASSERT_EQ(links.size(), 4u * 16);
  EXPECT_EQ(w(links, 0), 0x8000);
  EXPECT_EQ(l(links, 2), 0u);
  EXPECT_EQ(l(links, 6), 3u);
  EXPECT_EQ(w(links, 16), 0x0001);  // in use, a link
  EXPECT_EQ(w(links, 20), 1);
  EXPECT_EQ(w(links, 22), 12);
  EXPECT_EQ(w(links, 24), 1);
  EXPECT_EQ(l(links, 28), 8u);  // the first text of the pool
  EXPECT_EQ(w(links, 32), 0);   // link 2 not in use
  EXPECT_EQ(w(links, 48), 0x0001);
  EXPECT_EQ(w(links, 52), 3);
  EXPECT_EQ(w(links, 54), 9);
  EXPECT_EQ(w(links, 56), 8);
  EXPECT_EQ(l(links, 60), 0u);  // no name

  // The link-name pool, as stored: the used length, then the names.
  const Bytes names = named(kWorld, pk::world_header::link_names);
  EXPECT_EQ(names, Bytes({0, 0, 0, 0, 16, 0, 0, 0, 'H', 'a', 'r', 'b', 'o', 'u', 'r', 0}));

  // The library list: the header element, then 512 bytes a library.
  const Bytes list = named(kWorld, pk::world_header::library_list);
  ASSERT_EQ(list.size(), 4u * 512);
  EXPECT_EQ(w(list, 0), 0x8000);
  EXPECT_EQ(l(list, 6), 3u);
  EXPECT_EQ(w(list, 512), 0x0009);  // in use, bit 3 the piece's own
  EXPECT_EQ(w(list, 514), 1);       // its own index: its number
  EXPECT_EQ(w(list, 516), 1);
  EXPECT_EQ(l(list, 520), 0x11223344u);
  EXPECT_EQ(l(list, 524), 0x55667788u);
  EXPECT_EQ(w(list, 528), 0x99AA);
  EXPECT_EQ(l(list, 530), 0u);
  EXPECT_EQ(w(list, 534), 0);
  EXPECT_EQ(w(list, 1024), 0);       // library 2 not in use
  EXPECT_EQ(w(list, 1536), 0x0101);  // in use, internal
  EXPECT_EQ(w(list, 1538), 3);

  // The file references: item k of the field group, the same bytes in
  // either order.
  const RecordId refs = rm_make_id(
      kWorld, static_cast<int16_t>(nd_header_word(kWorld, pk::world_header::library_refs)));
  const Bytes stored = pk::stored_list(*libraries.entries[0].files);
  Bytes item(stored.size());
  EXPECT_EQ(fg_get_block(refs, 1, item.data(), static_cast<int32_t>(item.size())),
            static_cast<int32_t>(stored.size()));
  EXPECT_EQ(item, stored);
  EXPECT_EQ(fg_get_len(refs, 2), 0);
  EXPECT_EQ(fg_get_len(refs, 3), 0);

  // The icons' links and the root's bit.
  EXPECT_EQ(nd_library_link(kWorld, 7), 1);
  EXPECT_EQ(nd_library_link(kWorld, 8), 3);
  EXPECT_EQ(nd_library_link(kWorld, 9), 0);
  EXPECT_EQ(nd_get_attr(kWorld, 1, ND_FIELD_ROOT_FLAGS1, ND_BIT_ROOT_LINKS_BY_TEXT), 1);
}

TEST_P(KitLibrariesTest, APieceMatchingByTypeLeavesTheRootsBitClear) {
  pk::Libraries libraries = kit_libraries();
  libraries.match_by_text = false;
  put("P.Q4R", pk::write_piece(kit_piece(GetParam(), libraries)));
  ASSERT_EQ(open_world("P.Q4R"), 0);
  EXPECT_EQ(nd_get_attr(kWorld, 1, ND_FIELD_ROOT_FLAGS1, ND_BIT_ROOT_LINKS_BY_TEXT), 0);
}

TEST_P(KitLibrariesTest, ALibraryFileOpensUnderItsKindTagWithNode2HeadingItsIcons) {
  pk::Piece lib =
      pk::library_file(GetParam(), {library_icon(12, 1, "Harbour"), library_icon(9, 8, "Sums")});
  put("ART.Q4L", pk::write_piece(lib));
  EXPECT_EQ(open_as("ART.Q4L", kLibraryWorld, VER_TAG_PIECE), ERR_WRONG_FILE_TYPE);
  rm_close(kLibraryWorld);
  ASSERT_EQ(open_as("ART.Q4L", kLibraryWorld, VER_TAG_LIBRARY), 0);
  EXPECT_EQ(nd_node_count(kLibraryWorld), 13);
  EXPECT_EQ(nd_first_child(nd_make_id(kLibraryWorld, 1)), nd_make_id(kLibraryWorld, 2));
  const NodeId first = nd_first_child(nd_make_id(kLibraryWorld, pk::library::icons_node));
  EXPECT_EQ(first, nd_make_id(kLibraryWorld, 12));
  EXPECT_EQ(nd_next(first), nd_make_id(kLibraryWorld, 9));
  EXPECT_EQ(nd_next(nd_make_id(kLibraryWorld, 9)), 0u);
  EXPECT_EQ(nd_type(first), 1);
  EXPECT_EQ(nd_type(nd_make_id(kLibraryWorld, 9)), 8);
  char text[32];
  nd_get_indexed_text(kLibraryWorld, 12, text, sizeof text);
  EXPECT_STREQ(text, "Harbour");
  nd_get_indexed_text(kLibraryWorld, 9, text, sizeof text);
  EXPECT_STREQ(text, "Sums");
  nd_world_close(kLibraryWorld);
}

// Each damage changes only what it names; a count beyond its record is
// refused by the converter of a big-endian piece, and read as stored in a
// little-endian one (the icon-library code checks it there); a smaller
// count leaves the big-endian entries after it unconverted.
TEST_P(KitLibrariesTest, DamagedCountsAndACutListKeepTheRestAsItWas) {
  pk::Libraries libraries = kit_libraries();
  libraries.link_count = 40;
  libraries.library_count = 2;
  libraries.library_list_cut = 100;
  put("P.Q4R", pk::write_piece(kit_piece(GetParam(), libraries)));
  ASSERT_EQ(open_world("P.Q4R"), 0);
  const Bytes links = named(kWorld, pk::world_header::links);
  if (GetParam() == Order::big) {
    EXPECT_TRUE(links.empty());
  } else {
    ASSERT_EQ(links.size(), 4u * 16);
    EXPECT_EQ(l(links, 6), 40u);
  }
  const Bytes list = named(kWorld, pk::world_header::library_list);
  ASSERT_EQ(list.size(), 4u * 512 - 100);
  EXPECT_EQ(l(list, 6), 2u);
  EXPECT_EQ(w(list, 514), 1);
  // Past the count the converter leaves the entries as stored.
  EXPECT_EQ(w(list, 1538), GetParam() == Order::little ? 3 : 0x0300);
}

TEST_P(KitLibrariesTest, RecordsLeftOutAreNamedByNoHeaderWord) {
  pk::Libraries libraries = kit_libraries();
  libraries.link_record = false;
  libraries.link_names = false;
  libraries.library_list = false;
  libraries.entries.clear();
  put("P.Q4R", pk::write_piece(kit_piece(GetParam(), libraries)));
  ASSERT_EQ(open_world("P.Q4R"), 0);
  for (int offset : {pk::world_header::links, pk::world_header::link_names,
                     pk::world_header::library_list, pk::world_header::library_refs})
    EXPECT_EQ(nd_header_word(kWorld, offset), 0) << offset;
}

// The icon-library code reads the kit's records when the world starts: the
// links and their names, the libraries merged into the list in use with the
// fields the piece gave; each of the kit's damages makes its start fail.
class KitLibrariesReadTest : public KitLibrariesTest {
 protected:
  void SetUp() override {
    KitLibrariesTest::SetUp();
    ASSERT_EQ(clib_init(), 1);
    ASSERT_EQ(clib_lists_init(), 1);
  }
  void TearDown() override {
    clib_close_all();
    KitLibrariesTest::TearDown();
    clib_term();
  }
};

TEST_P(KitLibrariesReadTest, TheLinksAndLibrariesMergeIntoTheListInUse) {
  put("P.Q4R", pk::write_piece(kit_piece(GetParam(), kit_libraries())));
  ASSERT_EQ(open_world("P.Q4R"), 0);
  char text[64];
  EXPECT_EQ(clib_link_name(kWorld, 1, text, sizeof text), 1);
  EXPECT_STREQ(text, "Harbour");
  EXPECT_EQ(clib_link_name(kWorld, 3, text, sizeof text), 0);
  const ClibEntry* art = clib_list_entry(1);
  ASSERT_TRUE(art);
  EXPECT_EQ(art->flags & CLIB_ENTRY_PIECE_BITS, 0x08);
  EXPECT_EQ(art->data8, 0x11223344u);
  EXPECT_EQ(art->data12, 0x55667788u);
  EXPECT_EQ(art->data16, 0x99AA);
  EXPECT_EQ(clib_entry_display_name(1, text, sizeof text), 1);
  EXPECT_STREQ(text, "ART.Q4L");
  const ClibEntry* internal = clib_list_entry(2);
  ASSERT_TRUE(internal);
  EXPECT_EQ(internal->kind & CLIB_ENTRY_INTERNAL, CLIB_ENTRY_INTERNAL);
  EXPECT_FALSE(clib_list_entry(3));
  EXPECT_EQ(clib_links_load(kWorld), 1);
}

TEST_P(KitLibrariesReadTest, EachDamageMakesTheStartFail) {
  const struct {
    const char* what;
    void (*damage)(pk::Libraries&);
  } kCases[] = {
      {"a link count beyond its record", [](pk::Libraries& l) { l.link_count = 4; }},
      {"a header element without bit 7", [](pk::Libraries& l) { l.link_header_word = 0; }},
      {"no link record", [](pk::Libraries& l) { l.link_record = false; }},
      {"a library count beyond its record", [](pk::Libraries& l) { l.library_count = 4; }},
      {"the last library cut short", [](pk::Libraries& l) { l.library_list_cut = 1; }},
      {"no library list", [](pk::Libraries& l) { l.library_list = false; }},
  };
  int n = 0;
  for (const auto& c : kCases) {
    pk::Libraries libraries = kit_libraries();
    c.damage(libraries);
    const std::string name = "D" + std::to_string(++n) + ".Q4R";
    put(name, pk::write_piece(kit_piece(GetParam(), libraries)));
    const auto world = static_cast<int16_t>(kLibraryWorld + n);
    ASSERT_EQ(open_world(name, world), 0) << c.what;
    EXPECT_EQ(clib_world_start(world), 0) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, KitLibrariesReadTest, ::testing::Values(Order::little, Order::big),
                         [](const ::testing::TestParamInfo<Order>& order) {
                           return std::string(order.param == Order::little ? "Little" : "Big");
                         });

INSTANTIATE_TEST_SUITE_P(Orders, KitLibrariesTest, ::testing::Values(Order::little, Order::big),
                         [](const ::testing::TestParamInfo<Order>& order) {
                           return std::string(order.param == Order::little ? "Little" : "Big");
                         });

// --- Descriptions ---------------------------------------------------------------------------

const pk::Record* record_named(const pk::Piece& p, int offset) {
  for (const auto& [at, value] : p.header_words)
    if (at == offset)
      for (const pk::Record& r : p.extra)
        if (r.number == static_cast<int16_t>(value)) return &r;
  return nullptr;
}

const pk::Icon* icon_of(const pk::Piece& p, int16_t number) {
  for (const pk::Icon& icon : p.icons)
    if (icon.number == number) return &icon;
  return nullptr;
}

TEST(KitLibraryDescription, ThePiecesLinesGiveTheWritersRecordsInEitherOrder) {
  const std::string text =
      "match-by-text\n"
      "library 1 flags 9 refs 1 windows \"C:\\\\LIBS\\\\ART.Q4L\" mac \":Libs:Art\"\n"
      "library 3 internal\n"
      "link 1 1 12 Display \"Harbour\"\n"
      "link 3 3 9 Calc\n"
      "icon 1 Map\n"
      "  icon 7 Display\n"
      "    library-link 1\n"
      "  icon 8 Calc\n"
      "    library-link 3\n"
      "  icon 9 Map\n";
  pk::Libraries libraries = kit_libraries();
  libraries.entries[0].data8 = libraries.entries[0].data12 = libraries.entries[0].data16 = 0;
  for (Order order : {Order::little, Order::big}) {
    pk::DescriptionError error;
    const std::optional<pk::Piece> p = pk::read_description(text, order, &error);
    ASSERT_TRUE(p) << error.line << ": " << error.message;
    const pk::Piece code = kit_piece(order, libraries);
    for (int offset : {pk::world_header::links, pk::world_header::link_names,
                       pk::world_header::library_list, pk::world_header::library_refs}) {
      const pk::Record* described = record_named(*p, offset);
      const pk::Record* built = record_named(code, offset);
      ASSERT_TRUE(described && built) << offset;
      EXPECT_EQ(described->type, built->type) << offset;
      EXPECT_EQ(described->data, built->data) << offset;
    }
    for (int16_t n : {1, 7, 8, 9}) EXPECT_EQ(icon_of(*p, n)->common, icon_of(code, n)->common) << n;
    EXPECT_EQ(p->tag, "PCRS");
  }
}

TEST(KitLibraryDescription, ALibraryFilesLinesAndTheDamage) {
  const std::string text =
      "library-file\n"
      "library 1 damaged huge-count\n"
      "library 2 old \"A.Q4L\" \"\" \":A\"\n"
      "link-count 9\n"
      "library-cut 12\n"
      "icon 1 Map\n"
      "  icon 2 Map\n"
      "    icon 7 Display \"Harbour\"\n"
      "      indexed-text \"Harbour\"\n";
  pk::DescriptionError error;
  const std::optional<pk::Piece> p = pk::read_description(text, std::nullopt, &error);
  ASSERT_TRUE(p) << error.line << ": " << error.message;
  EXPECT_EQ(p->tag, "PLIB");
  EXPECT_TRUE(p->index_table);
  EXPECT_EQ(icon_of(*p, 7)->parent, 2);
  EXPECT_EQ(icon_of(*p, 2)->child, 7);
  const pk::Record* links = record_named(*p, pk::world_header::links);
  ASSERT_TRUE(links);
  EXPECT_EQ(links->data, Bytes({0, 0x80, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const pk::Record* list = record_named(*p, pk::world_header::library_list);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->data.size(), 3u * 512 - 12);
  pk::Libraries expected;
  pk::LibraryEntry one, two;
  one.files_bytes = pk::damaged_list(pk::ListDamage::huge_count);
  two.files_bytes = pk::stored_list_old("A.Q4L", "", ":A");
  expected.entries = {one, two};
  EXPECT_EQ(record_named(*p, pk::world_header::library_refs)->data,
            pk::library_refs_group(Order::little, expected));
}

TEST(KitLibraryDescription, WrongLinesSayWhereAndWhy) {
  const struct {
    const char* text;
    int line;
    const char* message;
  } kCases[] = {
      {"library-file\nicon 1 Map\n", 1, "a library's icons go under icon 2: describe it"},
      {"library 1\nmatch-by-text\nicon 7 Display\n", 2,
       "matching links by text is the root's setting: describe icon 1"},
      {"icon 1 Map\n  icon 7 Map\n    library-link 1\n", 3,
       "a library link is a Display, Interaction, Calc, Movie or Sound icon's"},
      {"library 2\nlibrary 2\n", 2, "library 2 is given twice"},
      {"link 1 1 7 Display\nlink 1 1 8 Display\n", 2, "link 1 is given twice"},
      {"library 1 windows \"A\" windows \"B\"\n", 1, "a library has one reference of each kind"},
      {"library 1 damaged torn\n", 1,
       "a damaged list is length-past-rest, huge-count, mac-name-without-nul, "
       "index-beyond-kinds, pair-inner-length or short-old-form, not \"torn\""},
      {"library 1 windows \"A\" old \"A\" \"\" \"\"\n", 1,
       "a library's list is its references or given bytes"},
  };
  for (const auto& c : kCases) {
    pk::DescriptionError error;
    EXPECT_FALSE(pk::read_description(c.text, std::nullopt, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

}  // namespace
