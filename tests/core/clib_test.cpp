// The icon libraries: a piece's links resolved into the library worlds it
// opens, the list of libraries in use (shared entries, merged entries, the
// slots), the records that are refused, matching by type and by text, the
// locate loop through the Find Library dialog, and the instance query.
#include "core/world/clib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/files/fs.h"
#include "core/files/xfsp.h"
#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/store/rm_file.h"
#include "core/world/nd.h"
#include "engine/exmodule.h"
#include "engine/services_thin.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/libraries.h"
#include "tools/piecekit/user_records.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::PieceTest;
using pk::Order;

constexpr int16_t kLibraryNode = 7;  // the first library icon
constexpr int16_t kContent = 123;    // the record number of its content
constexpr int16_t kPieceFirst = 7;   // the piece's first linked icon
constexpr int16_t kNoLink = 30;      // an icon of the piece without a link

std::vector<std::string> lines_of(const std::string& text, const std::string& channel) {
  std::vector<std::string> out;
  const std::string prefix = channel + ": ";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
    at = end + 1;
  }
  return out;
}

pk::FileRefList refs_to(const std::string& path) { return pk::list_of({pk::windows_ref(path)}); }

pk::LibraryEntry library_at(const std::string& path) {
  pk::LibraryEntry e;
  e.files = refs_to(path);
  return e;
}

pk::Link link_to(int16_t library, int16_t node, int16_t type = ND_DISPLAY,
                 const std::string& name = "") {
  pk::Link l;
  l.library = library;
  l.node = node;
  l.type = type;
  l.name = name;
  return l;
}

class ClibTest : public PieceTest {
 protected:
  void SetUp() override {
    PieceTest::SetUp();
    ASSERT_EQ(clib_init(), 1);
    ASSERT_EQ(clib_lists_init(), 1);
  }
  void TearDown() override {
    clib_close_all();
    PieceTest::TearDown();
    clib_term();
    host_.reset();
  }

  // A library file of Display icons 7, 8, ... with these indexed texts; icon
  // 7's content is record kContent.
  void put_library(const std::string& rel, const std::vector<std::string>& texts,
                   Order order = Order::little, const pk::Libraries* own = nullptr) {
    std::vector<pk::LibraryIcon> icons;
    for (size_t i = 0; i < texts.size(); ++i) {
      pk::LibraryIcon icon;
      icon.number = static_cast<int16_t>(kLibraryNode + i);
      icon.type = ND_DISPLAY;
      icon.indexed_text = texts[i];
      icon.common.assign(pk::kCommonSize, 0);
      icon.common[4] = static_cast<uint8_t>(kContent + i);
      icons.push_back(icon);
    }
    std::filesystem::create_directories(std::filesystem::path(host(rel)).parent_path());
    pk::Piece library = pk::library_file(order, icons);
    if (own) pk::add_libraries(library, *own);
    put(rel, pk::write_piece(library));
  }

  // A piece whose Display icon 7 + k - 1 links to link k, and an icon
  // without a link.
  pk::Piece piece_of(const pk::Libraries& libraries, Order order = Order::little) {
    pk::Piece p;
    p.order = order;
    p.node_count = kNoLink + 1;
    const auto n = static_cast<int16_t>(libraries.links.size());
    pk::add_icon(p, 1, ND_MAP, 0, 0, kPieceFirst);
    for (int16_t k = 1; k <= n; ++k) {
      const int16_t next = k < n ? static_cast<int16_t>(kPieceFirst + k) : kNoLink;
      pk::set_library_link(
          pk::add_icon(p, static_cast<int16_t>(kPieceFirst + k - 1), ND_DISPLAY, 1, next), k);
    }
    pk::add_icon(p, kNoLink, ND_DISPLAY, 1, 0);
    pk::add_libraries(p, libraries);
    return p;
  }

  // Opens the piece as the current piece (world 1, started, its flag of
  // libraries found where recorded set) and then its libraries:
  // clib_open_libraries's answer, with the "library" lines.
  int16_t open(const pk::Piece& p, std::string* trace = nullptr, int16_t always_ask = 0,
               int16_t keep_counts = 1) {
    put("PIECE.Q4R", pk::write_piece(p));
    fsp_free(open_current_piece.piece);
    open_current_piece.piece = fsp_dup(spec("C:\\PIECE.Q4R"));
    open_current_piece.world = 1;
    EXPECT_EQ(open_world("PIECE.Q4R"), 0);
    if (World* w = nd_world(1)) w->flags |= ND_WORLD_LIBS_FOUND;
    win::trace_enable("library");
    testing::internal::CaptureStderr();
    const int16_t answer = clib_open_libraries(1, keep_counts, always_ask, 1);
    const std::string text = testing::internal::GetCapturedStderr();
    win::trace_disable("library");
    if (trace) *trace = text;
    return answer;
  }

  // A headless window layer whose learner plays the script in dialogs.
  void learner(const std::string& script) {
    host_ = std::make_unique<win::UserTestHost>(script);
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    win::ctl_attach();
  }

  NodeId id(int16_t world, int16_t node) const { return nd_make_id(world, node); }
  // The piece's flag bit 0, cleared when a library or a link was found
  // elsewhere than recorded.
  static bool libs_found() { return nd_world(1) && (nd_world(1)->flags & ND_WORLD_LIBS_FOUND); }

  std::unique_ptr<win::UserTestHost> host_;
};

// Link indexes outside the table, links that do not resolve and icons
// without a link; the content attributes follow the link, the others stay.
TEST_F(ClibTest, LookupsAndResolutionFollowTheLinks) {
  put_library("LIBS/ART.Q4E", {"Apple", "Pear"});
  pk::Libraries libs;
  // Link 4 names a library number the list does not have.
  libs.links = {link_to(1, 7), link_to(1, 8, ND_CALC), link_to(1, 8), link_to(2, 7)};
  libs.entries = {library_at("C:\\LIBS\\ART.Q4E")};
  std::string trace;
  ASSERT_EQ(open(piece_of(libs), &trace), 0);
  EXPECT_EQ(lines_of(trace, "library"),
            (std::vector<std::string>{"unresolved 1:4", "open 1 \"C:\\LIBS\\ART.Q4E\" slot 2",
                                      "link 1:1 -> 2:7", "unresolved 1:2", "link 1:3 -> 2:8"}));
  struct Case {
    int16_t link;
    NodeId want;
  } cases[] = {{0, 0}, {1, id(2, 7)}, {2, 0}, {3, id(2, 8)}, {4, 0}, {-1, 0}, {0x7FFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(clib_lookup(1, c.link), c.want) << c.link;
  EXPECT_EQ(clib_lookup(0, 1), 0u);
  EXPECT_EQ(clib_lookup(3, 1), 0u);  // a world without links

  EXPECT_EQ(clib_resolve(id(1, 7)), id(2, 7));
  EXPECT_EQ(clib_resolve(id(1, 8)), 0u);
  EXPECT_EQ(clib_resolve(id(1, kNoLink)), 0u);
  EXPECT_EQ(clib_resolve_or_self(1, 9), id(2, 8));
  EXPECT_EQ(clib_resolve_or_self(1, 8), 0u);
  EXPECT_EQ(clib_resolve_or_self(1, kNoLink), id(1, kNoLink));
  for (int16_t attribute : {1599, 1600, 2000, 2998, 2999}) {
    const bool content = attribute >= 1600 && attribute <= 2998;
    EXPECT_EQ(clib_resolve_for_attr(1, 7, attribute), content ? id(2, 7) : id(1, 7)) << attribute;
    EXPECT_EQ(clib_resolve_for_attr(1, 8, attribute), content ? 0 : id(1, 8)) << attribute;
  }
  EXPECT_EQ(clib_content_record(id(1, 7)), rm_make_id(2, kContent));
  EXPECT_EQ(clib_content_record(id(1, 9)), rm_make_id(2, kContent + 1));
  EXPECT_EQ(clib_content_record(id(1, 8)), 0u);
  EXPECT_EQ(clib_content_record(id(1, kNoLink)), 0u);  // its own: none

  // A file stored into a content property of a linked icon goes where it is
  // read, the library icon; the link that does not resolve stores nothing.
  ex_thin_reset();
  constexpr int16_t kFileProperty = 1700;
  NodeFileRef ref;
  xfsp_noderef_set(id(1, 7), kFileProperty, &ref);
  EXPECT_EQ(xfsp_noderef_set_spec(spec("C:\\A.TXT"), &ref), 0);
  MemBlockRef stored = nd_group_get_hand(2, 7, kFileProperty);
  EXPECT_NE(stored, nullptr);
  mem_free(stored);
  EXPECT_EQ(nd_group_get_hand(1, 7, kFileProperty), nullptr);
  FileSpecOwner back{xfsp_noderef_to_spec(&ref)};
  char path[FSP_PATH_MAX] = {};
  fsp_get_path(back.get(), path, sizeof path);
  EXPECT_STREQ(path, "C:\\A.TXT");
  xfsp_noderef_set(id(1, 8), kFileProperty, &ref);
  EXPECT_EQ(xfsp_noderef_set_spec(spec("C:\\A.TXT"), &ref), ERR_GENERAL);
  EXPECT_EQ(nd_group_get_hand(1, 8, kFileProperty), nullptr);

  const ClibEntry* e = clib_list_entry(1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->world, 2);
  EXPECT_EQ(e->refs, 3);
  EXPECT_EQ(e->flags & (CLIB_ENTRY_USED | CLIB_ENTRY_LINKED | CLIB_ENTRY_CLOSED),
            CLIB_ENTRY_USED | CLIB_ENTRY_LINKED);
  EXPECT_EQ(nd_world_flag3(2), 1);
  EXPECT_TRUE(libs_found());
  char name[32];
  EXPECT_EQ(clib_entry_display_name(1, name, sizeof name), 1);
  EXPECT_STREQ(name, "ART.Q4E");
  EXPECT_EQ(clib_entry_display_name(2, name, sizeof name), 0);
  EXPECT_STREQ(name, "");

  clib_close_all();
  EXPECT_EQ(nd_world_is_open(2), 0);
  EXPECT_EQ(rm_get_file_handle(2), 0u);
  EXPECT_EQ(clib_list_entry(1), nullptr);
  EXPECT_EQ(clib_lookup(1, 1), 0u);
}

// Two library numbers naming one file (in another case) share one entry
// and one world; a big-endian piece and library read the same.
TEST_F(ClibTest, TwoLibraryNumbersNamingOneFileShareOneEntry) {
  for (Order order : {Order::little, Order::big}) {
    SCOPED_TRACE(order == Order::big ? "big" : "little");
    put_library("LIBS/ART.Q4E", {"Apple", "Pear"}, order);
    put_library("LIBS/MORE.Q4E", {"Plum"}, order);
    pk::Libraries libs;
    libs.links = {link_to(1, 7), link_to(2, 8), link_to(3, 7)};
    libs.entries = {library_at("C:\\LIBS\\ART.Q4E"), library_at("c:\\libs\\art.q4e"),
                    library_at("C:\\LIBS\\MORE.Q4E")};
    ASSERT_EQ(open(piece_of(libs, order)), 0);
    EXPECT_EQ(clib_lookup(1, 1), id(2, 7));
    EXPECT_EQ(clib_lookup(1, 2), id(2, 8));
    EXPECT_EQ(clib_lookup(1, 3), id(3, 7));
    ASSERT_NE(clib_list_entry(1), nullptr);
    EXPECT_EQ(clib_list_entry(1)->refs, 2);
    ASSERT_NE(clib_list_entry(2), nullptr);
    EXPECT_EQ(clib_list_entry(2)->world, 3);
    EXPECT_EQ(clib_list_entry(3), nullptr);
    EXPECT_EQ(clib_list_find_file(spec("C:\\LIBS\\ART.Q4E")), 1);
    EXPECT_EQ(clib_list_find_file(spec("C:\\LIBS\\MORE.Q4E")), 2);
    EXPECT_EQ(clib_list_find_file(spec("C:\\LIBS\\NONE.Q4E")), 0);
    clib_close_all();
    close_piece_file(&open_current_piece);
  }
}

// Libraries 1-20 open in slots 2-21; index 21 would open in slot 22, the
// web store's: it stays closed without asking the learner, and its links do
// not resolve. The piece's own (internal) library twice is one entry, the
// piece itself.
TEST_F(ClibTest, ALibraryWhoseSlotWouldBeTwentyTwoIsRefused) {
  pk::Libraries libs;
  for (int i = 1; i <= 21; ++i) {
    const std::string name = "L" + std::to_string(i) + ".Q4E";
    put_library("LIBS/" + name, {"Apple"});
    libs.entries.push_back(library_at("C:\\LIBS\\" + name));
    libs.links.push_back(link_to(static_cast<int16_t>(i), 7));
  }
  pk::LibraryEntry internal;
  internal.internal = true;
  libs.entries.push_back(internal);
  libs.entries.push_back(internal);
  libs.links.push_back(link_to(22, kNoLink));
  libs.links.push_back(link_to(23, 7));
  std::string trace;
  EXPECT_EQ(open(piece_of(libs), &trace), 0);
  const std::vector<std::string> lines = lines_of(trace, "library");
  ASSERT_EQ(lines.size(), 44u);
  EXPECT_EQ(lines[38], "open 20 \"C:\\LIBS\\L20.Q4E\" slot 21");
  EXPECT_EQ(lines[39], "link 1:20 -> 21:7");
  EXPECT_EQ(lines[40], "refused 21 \"L21.Q4E\"");
  EXPECT_EQ(lines[41], "unresolved 1:21");
  // The internal library's links name the piece's own icons.
  EXPECT_EQ(lines[42], "link 1:22 -> 1:" + std::to_string(kNoLink));
  EXPECT_EQ(lines[43], "link 1:23 -> 1:7");
  EXPECT_EQ(clib_lookup(1, 20), id(21, 7));
  EXPECT_EQ(clib_lookup(1, 21), 0u);
  EXPECT_EQ(clib_lookup(1, 22), id(1, kNoLink));
  EXPECT_EQ(clib_lookup(1, 23), id(1, 7));
  ASSERT_NE(clib_list_entry(21), nullptr);
  EXPECT_EQ(clib_list_entry(21)->world, 0);
  ASSERT_NE(clib_list_entry(22), nullptr);
  EXPECT_EQ(clib_list_entry(22)->refs, 2);
  EXPECT_EQ(clib_list_entry(23), nullptr);
  for (int16_t slot = 22; slot <= 25; ++slot) EXPECT_EQ(nd_world_is_open(slot), 0) << slot;
  char name[32];
  EXPECT_EQ(clib_entry_display_name(22, name, sizeof name), 1);
  EXPECT_STREQ(name, "[Internal]");
}

// A link record or library list that is missing or does not hold what its
// header counts makes the world's start fail, and its links resolve to
// nothing.
TEST_F(ClibTest, DamagedLinkRecordsAndLibraryListsFailTheWorldStart) {
  put_library("LIBS/ART.Q4E", {"Apple"});
  auto sound = [] {
    pk::Libraries libs;
    libs.links = {link_to(1, 7), link_to(1, 7)};
    libs.entries = {library_at("C:\\LIBS\\ART.Q4E")};
    return libs;
  };
  // The damage line: the record kind (5 links, 7 library list), the offset
  // refused and why; none for a record left out.
  constexpr char kLinkCount[] = " offset 6: the link count runs past the record";
  constexpr char kLibraryCount[] = " offset 6: the library count runs past the record";
  struct Case {
    const char* what;
    void (*damage)(pk::Libraries&);
    int16_t want;
    const char* kind;
    const char* line;
  } cases[] = {
      {"sound", [](pk::Libraries&) {}, 1, "", ""},
      {"link count beyond the record", [](pk::Libraries& l) { l.link_count = 3; }, 0, "5",
       kLinkCount},
      {"huge link count", [](pk::Libraries& l) { l.link_count = 0x7FFFFFFF; }, 0, "5", kLinkCount},
      {"link count 0xFFFFFFFF", [](pk::Libraries& l) { l.link_count = 0xFFFFFFFF; }, 0, "5",
       kLinkCount},
      {"no header mark", [](pk::Libraries& l) { l.link_header_word = 0; }, 0, "5",
       " offset 0: the link record's header is not one"},
      {"no link record", [](pk::Libraries& l) { l.link_record = false; }, 0, "", ""},
      {"library count beyond the list", [](pk::Libraries& l) { l.library_count = 2; }, 0, "7",
       kLibraryCount},
      {"huge library count", [](pk::Libraries& l) { l.library_count = 0x7FFFFFFF; }, 0, "7",
       kLibraryCount},
      {"entry cut short", [](pk::Libraries& l) { l.library_list_cut = 1; }, 0, "7", kLibraryCount},
      {"no library list", [](pk::Libraries& l) { l.library_list = false; }, 0, "", ""},
      {"more libraries than a piece holds",
       [](pk::Libraries& l) { l.entries.assign(256, library_at("C:\\LIBS\\ART.Q4E")); }, 0, "7",
       " offset 6: the library count is more than a piece holds"},
      {"fewer links than counted", [](pk::Libraries& l) { l.link_count = 1; }, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pk::Libraries libs = sound();
    c.damage(libs);
    open(piece_of(libs));
    clib_close_all();
    win::trace_enable("damage");
    testing::internal::CaptureStderr();
    EXPECT_EQ(clib_world_start(1), c.want);
    const std::vector<std::string> lines =
        lines_of(testing::internal::GetCapturedStderr(), "damage");
    win::trace_disable("damage");
    if (c.line[0]) {
      ASSERT_EQ(lines.size(), 1u);
      const std::string& line = lines[0];
      const std::string start = std::string("record ") + c.kind + " ";
      EXPECT_EQ(line.compare(0, start.size(), start), 0) << line;
      EXPECT_GT(line.size(), std::strlen(c.line));
      EXPECT_EQ(line.substr(line.size() - std::strlen(c.line)), c.line);
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{});
    }
    EXPECT_EQ(clib_lookup(1, 1), 0u);  // not opened again
    clib_close_all();
    close_piece_file(&open_current_piece);
  }
}

// Matching by text, a link whose icon moved inside its library is found
// again among the children of node 2 by its name, whatever the case; a
// name that no icon of the type has leaves it unresolved.
TEST_F(ClibTest, MatchingByTextRelinksAmongTheLibraryIcons) {
  put_library("LIBS/ART.Q4E", {"Apple", "Pear", "Fig"});
  pk::Libraries libs;
  libs.match_by_text = true;
  libs.links = {link_to(1, 7, ND_DISPLAY, "Apple"), link_to(1, 7, ND_DISPLAY, "PEAR"),
                link_to(1, 9, ND_DISPLAY, "Quince"), link_to(1, 9, ND_CALC, "Fig")};
  libs.entries = {library_at("C:\\LIBS\\ART.Q4E")};
  std::string trace;
  ASSERT_EQ(open(piece_of(libs), &trace), 0);
  EXPECT_EQ(lines_of(trace, "library"),
            (std::vector<std::string>{"open 1 \"C:\\LIBS\\ART.Q4E\" slot 2", "link 1:1 -> 2:7",
                                      "link 1:2 -> 2:8", "unresolved 1:3", "unresolved 1:4"}));
  EXPECT_EQ(clib_lookup(1, 2), id(2, 8));
  EXPECT_EQ(clib_lookup(1, 3), 0u);
  EXPECT_FALSE(libs_found());  // link 2 was relinked
  char name[32];
  EXPECT_EQ(clib_link_name(1, 2, name, sizeof name), 1);
  EXPECT_STREQ(name, "PEAR");
  EXPECT_EQ(clib_link_name(1, 5, name, sizeof name), 0);
}

// Matching by type alone, a link whose library icon has the recorded type
// is taken whatever its text; the current piece loads no link names then.
TEST_F(ClibTest, MatchingByTypeTakesAnyTextOfTheRightType) {
  put_library("LIBS/ART.Q4E", {"Apple", "Pear"});
  pk::Libraries libs;
  libs.links = {link_to(1, 7, ND_DISPLAY, "Pear"), link_to(1, 8, ND_SOUND, "Pear"),
                link_to(1, 12, ND_DISPLAY, "Pear")};
  libs.entries = {library_at("C:\\LIBS\\ART.Q4E")};
  ASSERT_EQ(open(piece_of(libs)), 0);
  EXPECT_EQ(clib_lookup(1, 1), id(2, 7));
  EXPECT_EQ(clib_lookup(1, 2), 0u);
  EXPECT_EQ(clib_lookup(1, 3), 0u);  // beyond the library's nodes
  EXPECT_TRUE(libs_found());
  char name[32];
  EXPECT_EQ(clib_link_name(1, 1, name, sizeof name), 0);
}

// Matching by text, a link without a name (none written, or no name pool
// at all) matches no icon, not even one without text: it stays unresolved.
TEST_F(ClibTest, MatchingByTextALinkWithoutANameMatchesNothing) {
  put_library("LIBS/ART.Q4E", {"Apple", ""});
  for (bool pool : {true, false}) {
    SCOPED_TRACE(pool ? "a link without a name" : "no name pool");
    pk::Libraries libs;
    libs.match_by_text = true;
    libs.link_names = pool;
    libs.links = {link_to(1, 7, ND_DISPLAY, pool ? "" : "Apple"), link_to(1, 8)};
    libs.entries = {library_at("C:\\LIBS\\ART.Q4E")};
    std::string trace;
    ASSERT_EQ(open(piece_of(libs), &trace), 0);
    EXPECT_EQ(lines_of(trace, "library"),
              (std::vector<std::string>{"open 1 \"C:\\LIBS\\ART.Q4E\" slot 2", "unresolved 1:1",
                                        "unresolved 1:2"}));
    EXPECT_EQ(clib_lookup(1, 1), 0u);
    EXPECT_EQ(clib_lookup(1, 2), 0u);
    EXPECT_TRUE(libs_found());
    clib_close_all();
    close_piece_file(&open_current_piece);
  }
}

// A library not where the piece recorded it is found along the piece's
// search path and opened from there.
TEST_F(ClibTest, ALibraryIsFoundAlongTheSearchPath) {
  put_library("ELSE/ART.Q4E", {"Apple"});
  pk::Libraries libs;
  libs.links = {link_to(1, 7)};
  libs.entries = {library_at("C:\\LIBS\\ART.Q4E")};
  pk::Piece p = piece_of(libs);
  std::string path = "C:\\ELSE";
  p.icons[0].props.push_back({ND_PROP_SEARCH_PATH, pk::Bytes(path.begin(), path.end() + 1)});
  std::string trace;
  ASSERT_EQ(open(p, &trace), 0);
  EXPECT_EQ(lines_of(trace, "library"),
            (std::vector<std::string>{"open 1 \"C:\\ELSE\\ART.Q4E\" slot 2", "link 1:1 -> 2:7"}));
  EXPECT_EQ(clib_query_file_open(spec("C:\\ELSE\\ART.Q4E")), 0);
  EXPECT_EQ(clib_query_file_open(spec("C:\\LIBS\\ART.Q4E")), 2);
  EXPECT_EQ(clib_query_file_open(spec("C:\\PIECE.Q4R")), 2);
}

// A relative reference found beside the piece opens as the piece's folder
// names it, whichever folder is current, and is known by its full path.
TEST_F(ClibTest, ARelativeReferenceOpensFromThePiecesFolderWhateverFolderIsCurrent) {
  put_library("LIBS/ART.Q4E", {"Apple"});
  put_library("ELSE/OTHER.Q4E", {"Pear"});
  ASSERT_EQ(fs_chdir(spec("C:\\ELSE\\OTHER.Q4E")), 0);
  pk::Libraries libs;
  libs.links = {link_to(1, 7)};
  libs.entries = {library_at("LIBS\\ART.Q4E")};
  std::string trace;
  EXPECT_EQ(open(piece_of(libs), &trace), 0);
  EXPECT_EQ(lines_of(trace, "library"),
            (std::vector<std::string>{"open 1 \"C:\\LIBS\\ART.Q4E\" slot 2", "link 1:1 -> 2:7"}));
  EXPECT_EQ(clib_lookup(1, 1), id(2, 7));
  EXPECT_EQ(clib_query_file_open(spec("C:\\LIBS\\ART.Q4E")), 0);
  EXPECT_EQ(clib_list_find_file(spec("C:\\LIBS\\ART.Q4E")), 1);
}

// A file found along the search path that another entry already names
// joins the two entries: into the open one it names, and, when the other
// one has no library slot (index 21, slot 22), the other way round, so the
// library opens in its own slot and the other's links follow it.
TEST_F(ClibTest, AFileFoundAlongTheSearchPathThatAnotherEntryNamesJoinsIt) {
  const std::string search = "C:\\LIBS";
  {
    SCOPED_TRACE("into the open entry");
    put_library("LIBS/ART.Q4E", {"Apple", "Pear"});
    pk::Libraries libs;
    libs.links = {link_to(1, 7), link_to(2, 8)};
    libs.entries = {library_at("C:\\LIBS\\ART.Q4E"), library_at("C:\\GONE\\ART.Q4E")};
    pk::Piece p = piece_of(libs);
    p.icons[0].props.push_back({ND_PROP_SEARCH_PATH, pk::Bytes(search.begin(), search.end() + 1)});
    std::string trace;
    ASSERT_EQ(open(p, &trace), 0);
    // Link 1 shows twice: joining entry 2 into the open entry 1 verifies
    // all of entry 1's links again, its own with those that came along.
    EXPECT_EQ(lines_of(trace, "library"),
              (std::vector<std::string>{"open 1 \"C:\\LIBS\\ART.Q4E\" slot 2", "link 1:1 -> 2:7",
                                        "link 1:1 -> 2:7", "link 1:2 -> 2:8"}));
    EXPECT_EQ(clib_lookup(1, 2), id(2, 8));
    EXPECT_EQ(clib_list_entry(2), nullptr);
    ASSERT_NE(clib_list_entry(1), nullptr);
    EXPECT_EQ(clib_list_entry(1)->refs, 2);
    EXPECT_EQ(nd_world_is_open(3), 0);
    clib_close_all();
    close_piece_file(&open_current_piece);
  }
  {
    SCOPED_TRACE("the entry without a slot into the one with");
    pk::Libraries libs;
    libs.entries.push_back(library_at("C:\\GONE\\ART.Q4E"));
    for (int i = 2; i <= 20; ++i) {
      const std::string name = "L" + std::to_string(i) + ".Q4E";
      put_library("LIBS/" + name, {"Apple"});
      libs.entries.push_back(library_at("C:\\LIBS\\" + name));
    }
    libs.entries.push_back(library_at("C:\\LIBS\\ART.Q4E"));
    for (int i = 1; i <= 21; ++i) libs.links.push_back(link_to(static_cast<int16_t>(i), 7));
    pk::Piece p = piece_of(libs);
    p.icons[0].props.push_back({ND_PROP_SEARCH_PATH, pk::Bytes(search.begin(), search.end() + 1)});
    std::string trace;
    ASSERT_EQ(open(p, &trace), 0);
    const std::vector<std::string> lines = lines_of(trace, "library");
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_EQ(lines[0], "open 1 \"C:\\LIBS\\ART.Q4E\" slot 2");
    EXPECT_EQ(lines[1], "link 1:1 -> 2:7");
    EXPECT_EQ(lines[2], "link 1:21 -> 2:7");
    EXPECT_EQ(lines[40], "link 1:20 -> 21:7");
    EXPECT_EQ(clib_lookup(1, 1), id(2, 7));
    EXPECT_EQ(clib_lookup(1, 21), id(2, 7));
    EXPECT_EQ(clib_list_entry(21), nullptr);
    ASSERT_NE(clib_list_entry(1), nullptr);
    EXPECT_EQ(clib_list_entry(1)->refs, 2);
    EXPECT_EQ(nd_world_is_open(22), 0);
    clib_close_all();
    close_piece_file(&open_current_piece);

    // The library opened names a library of its own, whose entry takes the
    // freed index 21: it is the library's, not the piece's, and is not
    // opened (nor refused) for the piece.
    SCOPED_TRACE("the freed entry taken by the library's own library");
    pk::Libraries own;
    own.links = {link_to(1, 7)};
    own.entries = {library_at("C:\\LIBS\\OWN.Q4E")};
    put_library("LIBS/OWN.Q4E", {"Plum"});
    put_library("LIBS/ART.Q4E", {"Apple", "Pear"}, Order::little, &own);
    ASSERT_EQ(open(p, &trace), 0);
    EXPECT_EQ(lines_of(trace, "library"), lines);
    ASSERT_NE(clib_list_entry(21), nullptr);
    EXPECT_EQ(clib_list_entry(21)->world, 0);
    char name[32];
    EXPECT_EQ(clib_entry_display_name(21, name, sizeof name), 1);
    EXPECT_STREQ(name, "OWN.Q4E");
    EXPECT_EQ(clib_lookup(1, 21), id(2, 7));
  }
}

// Asked always, the learner is asked even for a library that is where the
// piece recorded it. Without keeping the counts, an entry's count goes back
// to the library numbers that name it, not its links.
TEST_F(ClibTest, AlwaysAskingAsksAndTheCountsAreKeptOnlyWhenAsked) {
  put_library("LIBS/ART.Q4E", {"Apple", "Pear"});
  pk::Libraries libs;
  libs.links = {link_to(1, 7), link_to(1, 8), link_to(1, 7)};
  libs.entries = {library_at("C:\\LIBS\\ART.Q4E")};
  {
    SCOPED_TRACE("always ask");
    learner("wait 100\nkey Esc\nwait 60000\n");
    std::string trace;
    EXPECT_EQ(open(piece_of(libs), &trace, 1), 1);
    EXPECT_EQ(lines_of(trace, "library"),
              (std::vector<std::string>{"locate \"ART.Q4E\" -> cancelled", "unresolved 1:1",
                                        "unresolved 1:2", "unresolved 1:3"}));
    ASSERT_NE(clib_list_entry(1), nullptr);
    EXPECT_EQ(clib_list_entry(1)->world, 0);
    EXPECT_EQ(nd_world_is_open(2), 0);
    clib_close_all();
    close_piece_file(&open_current_piece);
  }
  for (int16_t keep : {1, 0}) {
    SCOPED_TRACE(keep ? "counts kept" : "counts restored");
    EXPECT_EQ(open(piece_of(libs), nullptr, 0, keep), 0);
    ASSERT_NE(clib_list_entry(1), nullptr);
    EXPECT_EQ(clib_list_entry(1)->world, 2);
    EXPECT_EQ(clib_list_entry(1)->refs, keep ? 3 : 1);
    EXPECT_EQ(clib_lookup(1, 2), id(2, 8));
    clib_close_all();
    close_piece_file(&open_current_piece);
  }
}

// Closing a world lowers the counts of the libraries its links use and
// drops its links. Entries freed by joining go back on the free list lowest
// first, and the next entries made take them in that order.
TEST_F(ClibTest, ClosingAWorldDropsItsLinksAndFreedEntriesAreTakenLowestFirst) {
  put_library("LIBS/ART.Q4E", {"Apple", "Pear"});
  pk::Libraries libs;
  libs.links = {link_to(1, 7), link_to(2, 8), link_to(3, 7)};
  libs.entries = {library_at("C:\\LIBS\\ART.Q4E"), library_at("C:\\OLD\\ART.Q4E"),
                  library_at("C:\\GONE\\ART.Q4E")};
  pk::Piece p = piece_of(libs);
  const std::string search = "C:\\LIBS";
  p.icons[0].props.push_back({ND_PROP_SEARCH_PATH, pk::Bytes(search.begin(), search.end() + 1)});
  ASSERT_EQ(open(p), 0);
  EXPECT_EQ(clib_list_entry(2), nullptr);
  EXPECT_EQ(clib_list_entry(3), nullptr);
  ASSERT_NE(clib_list_entry(1), nullptr);
  EXPECT_EQ(clib_list_entry(1)->refs, 3);
  EXPECT_EQ(clib_lookup(1, 3), id(2, 7));

  clib_world_close(1);
  EXPECT_EQ(clib_list_entry(1)->refs, 0);
  for (int16_t link = 1; link <= 3; ++link) EXPECT_EQ(clib_lookup(1, link), 0u) << link;
  char name[32];
  EXPECT_EQ(clib_link_name(1, 1, name, sizeof name), 0);

  // The piece's list merged again: library 1 is the open entry, 2 and 3
  // take the freed entries 2 and 3 in order.
  EXPECT_EQ(clib_world_start(1), 1);
  EXPECT_EQ(clib_list_entry(1)->refs, 1);
  EXPECT_EQ(clib_list_find_file(spec("C:\\OLD\\ART.Q4E")), 2);
  EXPECT_EQ(clib_list_find_file(spec("C:\\GONE\\ART.Q4E")), 3);
  EXPECT_EQ(clib_list_entry(4), nullptr);
}

// The learner is asked where a missing library is: Cancel leaves it closed
// and answers 1; the piece goes on with its other libraries.
TEST_F(ClibTest, CancellingTheFindLibraryDialogLeavesTheLibraryClosed) {
  learner("wait 100\nkey Esc\nwait 60000\n");
  put_library("LIBS/ART.Q4E", {"Apple"});
  pk::Libraries libs;
  libs.links = {link_to(1, 7), link_to(2, 7)};
  libs.entries = {library_at("C:\\GONE\\LOST.Q4E"), library_at("C:\\LIBS\\ART.Q4E")};
  std::string trace;
  EXPECT_EQ(open(piece_of(libs), &trace), 1);
  EXPECT_EQ(lines_of(trace, "library"),
            (std::vector<std::string>{"locate \"LOST.Q4E\" -> cancelled", "unresolved 1:1",
                                      "open 2 \"C:\\LIBS\\ART.Q4E\" slot 3", "link 1:2 -> 3:7"}));
  ASSERT_NE(clib_list_entry(1), nullptr);
  EXPECT_EQ(clib_list_entry(1)->world, 0);
  EXPECT_EQ(clib_lookup(1, 1), 0u);
  EXPECT_EQ(clib_lookup(1, 2), id(3, 7));
  EXPECT_EQ(nd_world_is_open(2), 0);
  EXPECT_TRUE(libs_found());
}

// Damaged file references of a library are reported on the "damage"
// channel, and the library is asked for as one without any.
TEST_F(ClibTest, DamagedFileReferencesAreReportedAndTheLibraryAskedFor) {
  learner("wait 100\nkey Esc\nwait 60000\n");
  pk::Libraries libs;
  libs.links = {link_to(1, 7)};
  libs.entries = {library_at("C:\\LIBS\\ART.Q4E")};
  libs.entries[0].files.reset();
  libs.entries[0].files_bytes = pk::Bytes{1, 2};
  std::string trace;
  EXPECT_EQ(open(piece_of(libs), &trace), 1);
  EXPECT_EQ(lines_of(trace, "library"),
            (std::vector<std::string>{"locate \"\" -> cancelled", "unresolved 1:1"}));
  EXPECT_EQ(clib_lookup(1, 1), 0u);
  // The piece's start read them: once more, to see the line.
  clib_close_all();
  win::trace_enable("damage");
  testing::internal::CaptureStderr();
  EXPECT_EQ(clib_world_start(1), 1);
  const std::vector<std::string> damage =
      lines_of(testing::internal::GetCapturedStderr(), "damage");
  win::trace_disable("damage");
  ASSERT_EQ(damage.size(), 1u);
  const std::string reason = " offset 0: the file references of library 1 are not whole";
  EXPECT_EQ(damage[0].compare(0, 10, "record 37 "), 0) << damage[0];
  ASSERT_GT(damage[0].size(), reason.size());
  EXPECT_EQ(damage[0].substr(damage[0].size() - reason.size()), reason);
}

// The line above the file list names the library; a file the learner
// chooses under another name opens in the library's slot.
TEST_F(ClibTest, TheLearnerLocatesALibraryUnderAnotherName) {
  learner("wait 100\ntype C:\\NEW\\ART2.Q4E\nkey Enter\nwait 60000\n");
  put_library("NEW/ART2.Q4E", {"Apple"});
  pk::Libraries libs;
  libs.links = {link_to(1, 7)};
  libs.entries = {library_at("C:\\GONE\\ART.Q4E")};
  win::trace_enable("window");
  std::string trace;
  EXPECT_EQ(open(piece_of(libs), &trace), 0);
  win::trace_disable("window");
  EXPECT_EQ(lines_of(trace, "library"),
            (std::vector<std::string>{"locate \"ART.Q4E\" -> \"C:\\NEW\\ART2.Q4E\"",
                                      "open 1 \"C:\\NEW\\ART2.Q4E\" slot 2", "link 1:1 -> 2:7"}));
  const std::vector<std::string> window = lines_of(trace, "window");
  EXPECT_NE(std::find(window.begin(), window.end(), "caption STATIC \"Where is library ART.Q4E:\""),
            window.end())
      << trace;
  EXPECT_EQ(clib_lookup(1, 1), id(2, 7));
  EXPECT_FALSE(libs_found());
}

// A file the learner chooses that another entry already names merges the
// missing library into that entry: its links follow, its entry is freed.
TEST_F(ClibTest, ALocatedLibraryThatAnotherEntryNamesMergesIntoIt) {
  learner("wait 100\ntype C:\\LIBS\\ART.Q4E\nkey Enter\nwait 60000\n");
  put_library("LIBS/ART.Q4E", {"Apple", "Pear"});
  pk::Libraries libs;
  libs.links = {link_to(1, 7), link_to(2, 8)};
  libs.entries = {library_at("C:\\LIBS\\ART.Q4E"), library_at("C:\\GONE\\OLD.Q4E")};
  std::string trace;
  EXPECT_EQ(open(piece_of(libs), &trace), 0);
  // Link 1 shows twice: the merged entry is open, so all its links are
  // verified again with those of the entry merged into it.
  EXPECT_EQ(lines_of(trace, "library"),
            (std::vector<std::string>{"open 1 \"C:\\LIBS\\ART.Q4E\" slot 2", "link 1:1 -> 2:7",
                                      "locate \"OLD.Q4E\" -> \"C:\\LIBS\\ART.Q4E\"",
                                      "link 1:1 -> 2:7", "link 1:2 -> 2:8"}));
  EXPECT_EQ(clib_lookup(1, 2), id(2, 8));
  EXPECT_EQ(clib_list_entry(2), nullptr);
  ASSERT_NE(clib_list_entry(1), nullptr);
  EXPECT_EQ(clib_list_entry(1)->refs, 2);
  EXPECT_EQ(nd_world_is_open(3), 0);
  EXPECT_FALSE(libs_found());
}

// A piece that fails to open after its libraries opened (its records
// cannot be resumed) closes them with it: no world is left in their slots
// and the next piece starts from an empty list.
TEST_F(ClibTest, APieceThatFailsToOpenClosesItsLibraries) {
  static ExModuleHandler sessions = nullptr;
  sessions = ex_module_set_handler(2, [](ModuleMessage* m) -> int16_t {
    return m->operation == EXM_RESTORE ? ERR_RECORDS_CANCELLED : sessions(m);
  });
  put_library("LIBS/ART.Q4E", {"Apple"});
  pk::Libraries libs;
  libs.links = {link_to(1, 7)};
  libs.entries = {library_at("C:\\LIBS\\ART.Q4E")};
  pk::Piece p = piece_of(libs);
  p.icons[0].common[0] = pk::kRootResume;
  const pk::Bytes bytes = pk::write_piece(p);
  put("PIECE.Q4R", bytes);
  const std::optional<pk::UserRecords> records = pk::saved_session(bytes, pk::SavedSession{});
  ASSERT_TRUE(records);
  put("USER.REC", pk::write_user_records(*records));
  EXPECT_EQ(open_piece(spec("C:\\PIECE.Q4R"), spec("C:\\USER.REC"), 0), ERR_RECORDS_CANCELLED);
  ex_module_set_handler(2, nullptr);
  EXPECT_EQ(nd_world_is_open(2), 0);
  EXPECT_EQ(rm_get_file_handle(2), 0u);
  EXPECT_EQ(clib_list_entry(1), nullptr);
}

}  // namespace
