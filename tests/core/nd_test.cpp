#include "core/world/nd.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/mem/bytes.h"
#include "core/mem/mg.h"
#include "core/mem/set.h"
#include "core/store/rm_load.h"
#include "tests/core/piece_fixture.h"

namespace {

using pgn_test::PieceTest;
using pk::Bytes;
using pk::Order;

class NodeTest : public PieceTest {
 protected:
  // Opens a piece file as the current piece's world 1, with its character
  // maps.
  void open(const pk::Piece& piece, const std::string& name = "SAMPLE.Q4R") {
    put(name, pk::write_piece(piece));
    ASSERT_EQ(open_world(name), 0);
    open_current_piece.world = 1;
    cm_load(1, cm_global);
  }
  NodeId id(int16_t node) const { return nd_make_id(1, node); }
};

pk::Icon& icon_of(pk::Piece& p, int16_t number) {
  for (pk::Icon& i : p.icons)
    if (i.number == number) return i;
  throw std::out_of_range("no such icon");
}

std::string hex(const uint8_t* p, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// One line an icon: number, type, class, links, title, property items.
std::string dump_icon(NodeId id) {
  int16_t w = nd_id_world(id), n = nd_id_node(id);
  char title[ND_TITLE_MAX];
  nd_get_title(w, n, title, sizeof title);
  std::ostringstream out;
  out << n << " t" << nd_type(id) << " c" << nd_class(w, n) << " p" << nd_id_node(nd_parent(w, n))
      << " n" << nd_id_node(nd_next(id)) << " k" << nd_id_node(nd_first_child(id)) << " \"" << title
      << "\"";
  mg_for_each(
      nd_group(w, n),
      [](uint16_t tag, uint8_t* data, uint16_t length, void* c, int16_t*) -> int16_t {
        *static_cast<std::ostringstream*>(c) << " " << tag << "=" << hex(data, length);
        return 1;
      },
      &out, nullptr);
  return out.str();
}

std::string dump_walks(int16_t world) {
  std::ostringstream out;
  struct Mode {
    int16_t mode, start;
  } modes[] = {{ND_WALK_CHILDREN, 1},       {ND_WALK_PREORDER, 1},  {ND_WALK_NEXT_SIBLINGS, 9},
               {ND_WALK_ANCESTORS, 24},     {ND_WALK_ALL_NODES, 1}, {ND_WALK_TOP, 1},
               {ND_WALK_PREORDER_SELF, 18}, {ND_WALK_POSTORDER, 1}, {ND_WALK_POSTORDER_SELF, 10}};
  for (const Mode& m : modes) {
    out << "mode " << m.mode << " from " << m.start << "\n";
    nd_walk(
        world, m.start, m.mode,
        [](NodeId id, int16_t, int16_t, void* c) -> int16_t {
          *static_cast<std::ostringstream*>(c) << "  " << dump_icon(id) << "\n";
          return 1;
        },
        &out);
  }
  return out.str();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(NodeTest, BothByteOrdersGiveTheGoldenDumpInEveryWalkMode) {
  open(pk::sample_piece(Order::little), "LITTLE.Q4R");
  std::string little = dump_walks(1);
  close_piece_file(&open_current_piece);
  nd_world_close_file(1);
  open(pk::sample_piece(Order::big), "BIG.Q4R");
  std::string big = dump_walks(1);
  EXPECT_EQ(little, big);
  const std::string golden = PGN_CORE_GOLDEN "/sample_piece.txt";
  if (std::getenv("PGN_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << little;
  EXPECT_EQ(little, read_file(golden));
}

TEST_F(NodeTest, LinksListsAndFields) {
  open(pk::sample_piece(Order::little));
  EXPECT_EQ(nd_type(id(0)), 0);
  EXPECT_EQ(nd_next(id(0)), 0u);
  EXPECT_EQ(nd_first_child(id(0)), 0u);
  EXPECT_EQ(nd_get_attr(1, 0, 0, 0), 0);
  EXPECT_EQ(nd_list_first(1, 18, ND_LIST_FRAMEWORK_A), id(25));
  EXPECT_EQ(nd_list_first(1, 18, ND_LIST_FRAMEWORK_B), id(26));
  EXPECT_EQ(nd_list_first(1, 7, ND_LIST_FRAMEWORK_A), 0u);
  EXPECT_EQ(nd_list_of(id(18), 1, 26), ND_LIST_FRAMEWORK_B);
  EXPECT_EQ(nd_list_of(id(10), 1, 21), ND_LIST_CHILDREN);
  EXPECT_EQ(nd_child_count(id(1)), 14);
  EXPECT_EQ(nd_last_child(id(1)), id(20));
  EXPECT_EQ(nd_prev(id(9)), id(8));
  EXPECT_EQ(nd_prev(id(7)), 0u);
  EXPECT_EQ(nd_list_nth(3, id(1), ND_LIST_CHILDREN), id(9));
  EXPECT_EQ(nd_list_nth(15, id(1), ND_LIST_CHILDREN), 0u);
  EXPECT_EQ(nd_index_in_parent(id(9)), 3);
  EXPECT_EQ(nd_is_inside(1, 24, id(18)), 1);
  EXPECT_EQ(nd_is_inside(1, 24, id(1)), 1);
  EXPECT_EQ(nd_is_inside(1, 24, id(10)), 0);
  EXPECT_EQ(nd_is_branch(1, 21), 1);
  EXPECT_EQ(nd_is_framework_page(1, 24), 1);
  EXPECT_EQ(nd_is_framework_page(1, 25), 0);
  EXPECT_EQ(nd_enclosing_branching(1, 24), id(18));
  EXPECT_EQ(nd_is_valid(id(29)), 0);  // an empty slot
  EXPECT_EQ(nd_is_valid(id(30)), 0);  // the node count
  EXPECT_EQ(nd_is_valid(id(27)), 1);
  EXPECT_EQ(nd_library_link(1, 7), 0);
  EXPECT_EQ(nd_content_record(1, 7), rm_make_id(1, 40));
  EXPECT_EQ(nd_get_attr(1, 1, 512, 776), 1);  // the root uses user records
  EXPECT_EQ(nd_get_attr(1, 7, 2, 9), 1);      // computed 9 of a Display: common byte 3 bit 4
  EXPECT_EQ(nd_get_attr(1, 7, 2, 2), 1);      // no run table
  EXPECT_EQ(nd_get_attr(1, 7, 2, 8), 0);
  NdRect r{};
  EXPECT_NE(nd_get_area(1, 21, &r), 0);
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int>{-1000, 10, 2000, 10}));
  EXPECT_EQ(nd_get_area(1, 7, &r), 0);
  nd_set_attr(id(7), 2, 1 | 1 << 16);  // type-word bit 4
  EXPECT_EQ(nd_get_attr(1, 7, 0, 1), 1);
  nd_set_attr(id(21), 256, 0x5 | 0x030F << 16);  // class byte 0: mask 0x0F, shift 3
  EXPECT_EQ(nd_get_attr(1, 21, 256, 0x030F), 5 & 1);
}

TEST_F(NodeTest, TitlesAreTranslatedOnceAndFoundByTitle) {
  open(pk::sample_piece(Order::little));
  char t[ND_TITLE_MAX];
  nd_get_title(1, 8, t, sizeof t);
  EXPECT_STREQ(t, "Caf\xE9 Motion");
  nd_get_title(1, 8, t, sizeof t);
  EXPECT_STREQ(t, "Caf\xE9 Motion");
  nd_get_title(1, 1, t, sizeof t);
  EXPECT_STREQ(t, "");
  EXPECT_EQ(nd_title_hash(""), 1);
  int16_t unique = -1;
  EXPECT_EQ(nd_find_by_title(1, "quiz", 0, &unique), id(10));
  EXPECT_EQ(unique, 1);
  EXPECT_EQ(nd_find_by_title(1, "caf\xC9 motion", 0, nullptr), id(8));
  EXPECT_EQ(nd_find_by_title(1, "Quiz", 10, nullptr), 0u);
  // The translated title keeps a high character: list A holds it.
  EXPECT_EQ(set_contains(nd_world(1)->translation_a, 8), 1);
  EXPECT_EQ(nd_world(1)->title_translation, nullptr);
}

TEST_F(NodeTest, TwoIconsWithOneTitleAreNotUnique) {
  pk::Piece p = pk::sample_piece(Order::little);
  icon_of(p, 8).title = "Quiz";
  open(p);
  int16_t unique = -1;
  EXPECT_EQ(nd_find_by_title(1, "QUIZ", 0, &unique), id(8));
  EXPECT_EQ(unique, 0);
  EXPECT_EQ(nd_find_by_title(1, "No Such Icon", 0, &unique), 0u);
  EXPECT_EQ(unique, 1);
}

TEST_F(NodeTest, OnlyTheHashSearchSkipsTheFirstSixNodes) {
  for (bool hashes : {false, true}) {
    pk::Piece p = pk::sample_piece(Order::little);
    // A titled node 2 (the system's own part, as a library has it) first
    // under the root.
    pk::add_icon(p, 2, ND_MAP, 1, 7, 0, "Top Map");
    icon_of(p, 1).child = 2;
    p.title_hashes = hashes;
    open(p);
    EXPECT_EQ(nd_find_by_title(1, "top map", 0, nullptr), hashes ? 0u : id(2)) << hashes;
    NodeId seen = 0;
    nd_walk_titles(
        1, 1, ND_WALK_PREORDER,
        [](NodeId id, const char*, void* c) -> int16_t {
          *static_cast<NodeId*>(c) = id;
          return 0;
        },
        &seen);
    EXPECT_EQ(seen, id(2)) << hashes;
    nd_world_close_file(1);
  }
}

TEST_F(NodeTest, AShortHeaderRecordReadsAsZeros) {
  pk::Piece p = pk::sample_piece(Order::little);
  p.header_size = 1000;  // the node count and page 0 stay, the rest reads as zeros
  put("p.q4r", pk::write_piece(p));
  ASSERT_EQ(open_world("P.Q4R"), 0);
  EXPECT_EQ(nd_type(id(7)), ND_DISPLAY);
  EXPECT_EQ(nd_header_word(1, 1210), 0);
  EXPECT_EQ(nd_world_is_open(0), 0);
  EXPECT_EQ(nd_world_is_open(26), 0);
  char text[40] = "x";
  nd_get_indexed_text(1, 3, text, sizeof text);
  EXPECT_STREQ(text, "");
}

// A short header is enlarged in memory, in either byte order.
TEST_F(NodeTest, AShortBigEndianHeaderRecordOpens) {
  pk::Piece p = pk::sample_piece(Order::big);
  p.header_size = 1000;
  put("p.q4r", pk::write_piece(p));
  EXPECT_EQ(open_world("P.Q4R"), 0);
  EXPECT_EQ(nd_world_is_open(1), 1);
}

TEST_F(NodeTest, ClosingReleasesEveryRecordTheWorldHeld) {
  open(pk::sample_piece(Order::little));
  char title[ND_TITLE_MAX];
  nd_get_title(1, 10, title, sizeof title);
  nd_group(1, 10);
  nd_world_load_hashes(1);
  const RecordId node_page = rm_make_id(1, nd_header_word(1, ND_HDR_PAGES));
  const RecordId group_page = rm_make_id(1, nd_header_word(1, ND_HDR_PAGES + 2));
  EXPECT_EQ(rm_lock_count(node_page), 1);
  EXPECT_EQ(rm_lock_count(group_page), 1);
  nd_world_close(1);
  for (int16_t n : {1, 2, 3, 10, 11}) EXPECT_EQ(rm_lock_count(rm_make_id(1, n)), 0) << n;
}

TEST_F(NodeTest, AFilePropertyWithoutReferencesNamesNoFile) {
  open(pk::sample_piece(Order::little));
  FileSpecRoot* destination = spec("C:\\KEEP.WAV");
  nd_set_attr(id(8), 1024, 3 | 2 << 16);  // a library link that resolves to no icon
  for (int16_t node : {7, 8, 0, 29}) {
    EXPECT_EQ(nd_get_file_prop(1, node, 2200, destination), ERR_BAD_INDEX) << node;
    char path[FSP_PATH_MAX];
    fsp_get_path(destination, path, sizeof path);
    EXPECT_STREQ(path, "C:\\KEEP.WAV") << node;
  }
}

TEST_F(NodeTest, ClosingAWorldThatIsNotAttachedDoesNothing) {
  nd_world_close(3);
  nd_world_close(0);
  EXPECT_EQ(nd_world_is_open(3), 0);
}

TEST_F(NodeTest, ARootWithoutTypeIsADamagedFile) {
  // Page descriptors of the sample: page 0 is node record 10, group record 11.
  struct Case {
    const char* name;
    std::vector<std::pair<int, uint16_t>> words;
    bool root_type, header;
    int16_t rc;
  } cases[] = {
      {"a root without type", {}, false, true, ERR_FILE_DAMAGED},
      {"no header record", {}, true, false, ERR_RECORD_MISSING},
      {"a group page that is the node page", {{190, 10}}, true, true, ERR_FILE_DAMAGED},
      {"a group page that is the header", {{190, 1}}, true, true, ERR_FILE_DAMAGED},
      {"two pages, one group record", {{198, 11}}, true, true, ERR_FILE_DAMAGED},
      {"a node page that is a group page", {{196, 11}}, true, true, ERR_FILE_DAMAGED},
      {"a group page that is the title block", {{190, 2}}, true, true, ERR_FILE_DAMAGED},
  };
  for (const Case& c : cases) {
    pk::Piece p = pk::sample_piece(Order::little);
    if (!c.root_type) p.icons[0].type = 0;
    p.header_words = c.words;
    p.header_record = c.header;
    put("d.q4r", pk::write_piece(p));
    EXPECT_EQ(open_world("D.Q4R"), c.rc) << c.name;
    EXPECT_EQ(nd_world_is_open(1), 0) << c.name;
    // Only what the attach took is given back.
    for (int16_t n : {1, 10, 11}) EXPECT_EQ(rm_lock_count(rm_make_id(1, n)), 0) << c.name;
    nd_world_close_file(1);
  }
}

TEST_F(NodeTest, AnOpenWorldIsNotAttachedAgain) {
  open(pk::sample_piece(Order::little));
  EXPECT_EQ(nd_world_attach(1), ERR_GENERAL);
  EXPECT_EQ(nd_world_is_open(1), 1);
  EXPECT_EQ(rm_lock_count(rm_make_id(1, 1)), 1);
  EXPECT_EQ(nd_type(id(7)), ND_DISPLAY);
}

TEST_F(NodeTest, AWalkStopsAtTheFirstNodeItsCallbackRefuses) {
  open(pk::sample_piece(Order::little));
  struct Case {
    int16_t mode, start, stop;  // stop 0: nothing visited
  } cases[] = {
      {ND_WALK_CHILDREN, 1, 7},
      {ND_WALK_PREORDER, 1, 7},
      {ND_WALK_NEXT_SIBLINGS, 7, 8},
      {ND_WALK_ANCESTORS, 7, 1},
      {ND_WALK_ALL_NODES, 7, 1},
      {ND_WALK_TOP, 7, 0},  // no node 2 (TheTopWalkIsTheChildrenOfNodeTwo)
      {ND_WALK_PREORDER_SELF, 1, 1},
      {ND_WALK_POSTORDER, 1, 7},
      {ND_WALK_POSTORDER_SELF, 7, 7},
      {4, 1, 0},
      {10, 1, 0},
  };
  for (const Case& c : cases) {
    NodeId stop = nd_walk(
        1, c.start, c.mode, [](NodeId, int16_t, int16_t, void*) -> int16_t { return 0; }, nullptr);
    EXPECT_EQ(stop, c.stop ? id(c.stop) : 0u) << c.mode;
  }
}

TEST_F(NodeTest, ASiblingCycleEndsEveryWalk) {
  pk::Piece p = pk::sample_piece(Order::little);
  icon_of(p, 20).next = 7;   // the last icon back to the first
  icon_of(p, 7).child = 1;   // the first icon holds the root as its child
  icon_of(p, 1).parent = 7;  // and the root climbs back to it
  open(p);
  for (int16_t mode : {0, 1, 2, 3, 5, 6, 7, 8, 9}) {
    int visits = 0;
    nd_walk(
        1, 1, mode,
        [](NodeId, int16_t, int16_t, void* c) -> int16_t {
          ++*static_cast<int*>(c);
          return 1;
        },
        &visits);
    EXPECT_LE(visits, 31) << mode;  // the start itself and at most as many as the world has
  }
  EXPECT_LE(nd_child_count(id(1)), 30);
  EXPECT_EQ(nd_is_inside(1, 7, id(99)), 0);
  EXPECT_EQ(nd_enclosing_branching(1, 7), 0u);
}

TEST_F(NodeTest, LinksAndOffsetsOutsideTheRecordAreNone) {
  pk::Piece p = pk::sample_piece(Order::little);
  icon_of(p, 7).next = 300;  // beyond the node count
  icon_of(p, 7).child = -5;
  open(p);
  EXPECT_EQ(nd_next(id(7)), 0u);
  EXPECT_EQ(nd_first_child(id(7)), 0u);
  EXPECT_EQ(nd_type(id(300)), 0);
  EXPECT_EQ(nd_type(id(-1)), 0);
  // A page whose offsets point past its record gives blank entries.
  uint8_t* page = nd_world(1)->node_pages[0];
  le16_put(page + 2 * 9, 0xFFF0);
  EXPECT_EQ(nd_type(id(9)), 0);
  EXPECT_EQ(nd_get_attr(1, 9, 1024, 2), 0);
}

// An entry ends where the next entry of its page begins, or at the end of
// the record: a field beyond reads 0, never a byte of the next icon, also
// when the empty slot after it is stored as offset 0.
TEST_F(NodeTest, FieldsBeyondAnEntryReadZero) {
  pk::Piece p;
  p.node_count = 10;
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_DISPLAY, 1, 9).common = {0x11, 0x22};  // a common part of two bytes
  pk::add_icon(p, 9, ND_DISPLAY, 1, 0).common.assign(pk::kCommonSize, 0xFF);
  open(p);
  // Node 7's entry is 12 bytes; its common byte 12 would be node 9's first.
  struct Case {
    int16_t node, field, spec;
    int32_t value;
  } cases[] = {
      {7, 513, 0xFF, 0x22},       // inside
      {7, 1024, 2, 0x2211},       // a word inside
      {7, 1025, 2, 0},            // a word half beyond
      {7, 524, 0xFF, 0},          // a byte of the next entry
      {7, 1036, 2, 0},            // a word of it
      {7, 2, 9, 0},               // computed 9 of a Display: common byte 3 bit 4
      {9, 512 + 31, 0xFF, 0xFF},  // the last entry of the record
      {9, 512 + 32, 0xFF, 0},     // beyond the record
      {8, 512, 0xFF, 0},          // an empty slot: the blank entry
  };
  for (bool zero_slot : {false, true}) {
    if (zero_slot) le16_put(nd_world(1)->node_pages[0] + 2 * 8, 0);
    for (const Case& c : cases)
      EXPECT_EQ(nd_get_attr(1, c.node, c.field, c.spec), c.value)
          << c.node << " " << c.field << (zero_slot ? " slot 8 at 0" : "");
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(nd_read_field(1, 7, 1036, 4, bytes), 0);
    EXPECT_EQ(nd_write_field(1, 7, 1036, 4, bytes), 0);
    EXPECT_EQ(nd_get_attr(1, 9, 1024, 2), 0xFFFF);  // the write touched no other entry
    EXPECT_EQ(nd_type(id(9)), ND_DISPLAY);
  }
}

// Mode 6 walks the children of node 2, which only libraries have: the
// sample piece gives nothing.
TEST_F(NodeTest, TheTopWalkIsTheChildrenOfNodeTwo) {
  struct Seen {
    std::vector<int16_t> nodes;
    int16_t stop_at = 0;
  };
  auto walk = [](int16_t start, Seen* seen) {
    return nd_walk(
        1, start, ND_WALK_TOP,
        [](NodeId id, int16_t, int16_t, void* c) -> int16_t {
          Seen* s = static_cast<Seen*>(c);
          s->nodes.push_back(nd_id_node(id));
          return nd_id_node(id) == s->stop_at ? 0 : 1;
        },
        seen);
  };
  pk::Piece p;
  p.node_count = 10;
  pk::add_icon(p, 1, ND_MAP, 0, 0, 2);
  pk::add_icon(p, 2, ND_MAP, 1, 0, 7);
  pk::add_icon(p, 7, ND_CALC, 2, 8);
  pk::add_icon(p, 8, ND_MAP, 2, 0, 9);
  pk::add_icon(p, 9, ND_CALC, 8, 0);
  open(p);
  Seen all;
  EXPECT_EQ(walk(9, &all), 0u);  // from any node
  EXPECT_EQ(all.nodes, (std::vector<int16_t>{7, 8}));
  Seen stopped;
  stopped.stop_at = 7;
  EXPECT_EQ(walk(1, &stopped), id(7));
  EXPECT_EQ(stopped.nodes, (std::vector<int16_t>{7}));
  nd_world_close_file(1);
  open(pk::sample_piece(Order::little));
  Seen none;
  EXPECT_EQ(walk(1, &none), 0u);
  EXPECT_TRUE(none.nodes.empty());
}

}  // namespace

namespace {

class IndexedNodeTest : public NodeTest {};

TEST_F(IndexedNodeTest, IndexedTextsAndTheIndexFlag) {
  for (Order o : {Order::little, Order::big}) {
    pk::Piece p = pk::sample_piece(o);
    p.index_table = true;
    icon_of(p, 10).indexed_text = "notes of the quiz";
    icon_of(p, 7).index_flag = true;
    icon_of(p, 1).indexed_text = "never shown";
    open(p, o == Order::little ? "L.Q4R" : "B.Q4R");
    char text[64];
    nd_get_indexed_text(1, 10, text, sizeof text);
    EXPECT_STREQ(text, "notes of the quiz");
    nd_get_indexed_text(1, 1, text, sizeof text);
    EXPECT_STREQ(text, "");
    nd_get_indexed_text(1, 9, text, sizeof text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(nd_get_attr(1, 7, 0, 6), 1);
    EXPECT_EQ(nd_get_attr(1, 8, 0, 6), 0);
    nd_set_attr(nd_make_id(1, 8), 0, 1 | 6 << 16);
    EXPECT_EQ(nd_get_attr(1, 8, 0, 6), 1);
    close_piece_file(&open_current_piece);
    nd_world_close_file(1);
  }
}

TEST_F(IndexedNodeTest, TwinTitlesAreFoundInNumberOrderByHashAndInWalkOrderWithout) {
  for (bool hashes : {true, false}) {
    pk::Piece p = pk::sample_piece(Order::little);
    p.title_hashes = hashes;
    icon_of(p, 13).title = "Twin";
    icon_of(p, 27).title = "twin";  // inside node 12: earlier in walk order
    open(p, hashes ? "H.Q4R" : "N.Q4R");
    int16_t unique = -1;
    EXPECT_EQ(nd_find_by_title(1, "TWIN", 0, &unique), nd_make_id(1, hashes ? 13 : 27)) << hashes;
    EXPECT_EQ(unique, 0);
    EXPECT_EQ(nd_find_by_title(1, "TWIN", hashes ? 13 : 27, &unique),
              nd_make_id(1, hashes ? 27 : 13));
    EXPECT_EQ(unique, 1);
    // A translated title gets its new hash and is found by its Windows form.
    EXPECT_EQ(nd_find_by_title(1, "Caf\xE9 Motion", 0, nullptr), nd_make_id(1, 8)) << hashes;
    close_piece_file(&open_current_piece);
    nd_world_close_file(1);
  }
}

TEST_F(IndexedNodeTest, TheRunTableHoldsComputedAttributesTwoThreeAndEight) {
  open(pk::sample_piece(Order::little));
  EXPECT_EQ(nd_get_attr(1, 7, 0, 2), 1);  // no run table
  EXPECT_EQ(nd_get_attr(1, 7, 0, 3), 0);
  MemBlockRef run = mem_alloc(30 * 8, MEM_MOVABLE | MEM_ZEROINIT);
  nd_world(1)->run_table = run;
  EXPECT_EQ(nd_get_attr(1, 7, 0, 2), 0);
  nd_set_attr(nd_make_id(1, 7), 0, 1 | 2 << 16);
  nd_set_attr(nd_make_id(1, 7), 0, 1 | 3 << 16);
  nd_set_attr(nd_make_id(1, 7), 0, 0xF | 8 << 16);
  EXPECT_EQ(run[7 * 8 + 4], 0x3F);
  EXPECT_EQ(nd_get_attr(1, 7, 0, 3), 1);
  EXPECT_EQ(nd_get_attr(1, 7, 0, 8), 0);
  EXPECT_EQ(nd_get_attr(1, 29, 0, 2), 0);
  nd_world(1)->run_table = nullptr;
  mem_free(run);
}

}  // namespace
