// Erasing: erase options, the containers' erase states and lists, the erase
// pass in both modes, deferring, the Erase icon's kinds and the pending
// erase after a perpetual return. The displays are engine objects numbered
// as the Display icon numbers them; a test container handler drives the
// stepper through a Decision's paths.
#include "engine/exerase.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/mem/set.h"
#include "display/dobj.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exseq.h"
#include "engine/exwind.h"
#include "tests/engine/stepper_fixture.h"
#include "tests/support/traced.h"
#include "tools/piecekit/displays.h"

namespace {

using pgn_test::StepperFixture;
using pgn_test::traced;

// Option bits of a branch (class byte 0 bits 6-7) and of an Interaction
// (common byte 8 bits 4-5).
pk::Bytes branch_class(int option) { return pk::Bytes{static_cast<uint8_t>(option << 6)}; }

// Decision 11 under the root, followed by `next`: path 12 (a Map of option
// 1 holding Display 14) and path 13 (a Display of option 3).
void add_choice(pk::Piece& p, int16_t next) {
  pk::add_icon(p, 11, ND_DECISION, 1, next, 12, "Choice");
  pk::Icon& path12 = pk::add_icon(p, 12, ND_MAP, 11, 13, 14, "Path");
  path12.cls = 1;
  path12.class_part = branch_class(1);
  pk::Icon& path13 = pk::add_icon(p, 13, ND_DISPLAY, 11, 0, 0, "Kept");
  path13.cls = 1;
  path13.class_part = branch_class(3);
  pk::add_icon(p, 14, ND_DISPLAY, 12, 0, 0, "Inside");
}

// The piece:
//   1 root Map: 7, 11, 15, 18, 19
//   7 Interaction (option 1): responses 8 (option 1, holding Display 22 of
//     option 3), 9 (option 2, holding Display 20 and Display 21 of option 1),
//     10 (option 3)
//   11 Decision: path 12 (a Map, option 1) holding Display 14; path 13 (a Display, option 3)
//   15 Framework: page 16; entry flow 17
//   18 Erase icon
//   19 Display
pk::Piece erase_piece(const pk::EraseSettings& erase = {}) {
  pk::Piece p;
  p.node_count = 23;
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::Icon& interaction = pk::add_icon(p, 7, ND_INTERACTION, 1, 11, 8, "Question");
  interaction.common[8] = 1 << 4;
  for (int16_t n = 8; n <= 10; ++n) {
    const int16_t first = n == 8 ? 22 : n == 9 ? 20 : 0;
    pk::Icon& r = pk::add_icon(p, n, ND_MAP, 7, n < 10 ? n + 1 : 0, first, "Response");
    r.cls = 1;
    r.class_part = branch_class(n - 7);
  }
  add_choice(p, 15);
  pk::Icon& frame = pk::add_icon(p, 15, ND_FRAMEWORK, 1, 18, 16, "Frame");
  frame.common[0] = 17;  // the entry flow's first node
  pk::add_icon(p, 16, ND_DISPLAY, 15, 0, 0, "Page");
  pk::add_icon(p, 17, ND_DISPLAY, 15, 0, 0, "Entry");
  pk::add_erase_icon(p, 18, 1, 19, erase, "Erase");
  pk::add_icon(p, 19, ND_DISPLAY, 1, 0, 0, "Last");
  pk::add_icon(p, 20, ND_DISPLAY, 9, 21, 0, "Feedback");
  for (const auto& [node, parent, option] : {std::tuple{21, 9, 1}, std::tuple{22, 8, 3}}) {
    pk::Icon& own = pk::add_icon(p, static_cast<int16_t>(node), ND_DISPLAY,
                                 static_cast<int16_t>(parent), 0, 0, "Own option");
    own.cls = 1;
    own.class_part = branch_class(option);
  }
  return p;
}

class EraseTest : public StepperFixture {
 protected:
  void TearDown() override {
    exkernel_current_icon = 0;
    ex_records_end();
    exobj_reset();
    StepperFixture::TearDown();
  }

  // With a tail, the Erase icon's list ends in those bytes.
  void start(const pk::EraseSettings& erase = {}, const pk::Bytes& tail = {}) {
    pk::Piece piece = erase_piece(erase);
    for (pk::Icon& icon : piece.icons) {
      for (auto& [item, bytes] : icon.props)
        if (icon.number == 18 && item == EXERASE_PROP_LIST)
          bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
    open(piece);
    ASSERT_EQ(ex_records_begin(nullptr), 0);
  }

  // An engine object of the node numbered `sequence`, taking part in erasing.
  static void make_object(int16_t node, int16_t kind, int16_t sequence,
                          DisplayObjectProc proc = dobj_default_proc) {
    DisplayObject record{};
    record.length = static_cast<int16_t>(sizeof(DisplayObject));
    record.flags = DRAWMODE_BACKGROUND;
    record.bounds = win::RECT{10, 10, 20, 20};
    ASSERT_NE(exobj_create(&record, proc, kind, id(node), 0, 0), 0);
    DisplayObject* object = exobj_find(kind, id(node));
    ASSERT_NE(object, nullptr);
    exobj_set_sequence(object, sequence);
    exobj_set_in_display(object, 1);
    dml_unlock(dobj_presentation_list());
  }
  // The node shows its display: the next number, in its flags and its object.
  static int16_t show(int16_t node) {
    const int16_t s = exseq_next();
    exdata_set_field(id(node), EXDATA_FIELD_SEQUENCE, s);
    make_object(node, EXOBJ_KIND_CONTENT, s);
    return s;
  }
  // A container is entered: it takes a number of its own.
  static int16_t enter(int16_t node) {
    const int16_t s = exseq_next();
    exdata_set_field(id(node), EXDATA_FIELD_SEQUENCE, s);
    return s;
  }
  static bool shown(int16_t node, int16_t kind = EXOBJ_KIND_CONTENT) {
    return exobj_exists(kind, id(node)) != 0;
  }
  static std::vector<uint32_t> list_of(int16_t node) {
    std::vector<uint32_t> out;
    MemBlockRef set = exbrdata_get_erase_list(id(node));
    for (int16_t i = 1; set && i <= set_count(set); ++i) out.push_back(lset_get(set, i));
    return out;
  }
  static int16_t run_erase_icon() {
    NodeMessage m{};
    m.code = NODE_EXECUTE;
    m.node = id(18);
    return exnodes_erase_icon(&m);
  }
};

TEST_F(EraseTest, EachKindOfNodeHasItsOption) {
  start();
  const std::vector<std::pair<int16_t, int16_t>> cases = {
      {7, 1},                              // an Interaction: common byte 8 bits 4-5
      {8, 1},                              // responses: class byte 0 bits 6-7
      {9, 2},  {10, 3}, {12, 1},           // a decision path
      {13, 3}, {14, 0},                    // a node without a class
      {16, 1},                             // a framework page
      {17, 2},                             // a framework's entry flow
      {19, 0}, {1, 0},  {21, 1}, {22, 3},  // displays with a class of their own
  };
  for (const auto& [node, option] : cases) EXPECT_EQ(exerase_option(id(node)), option) << node;
  EXPECT_EQ(exerase_option(id(99)), 0);
  EXPECT_EQ(exerase_child_toward(id(11), id(14)), id(12));
  EXPECT_EQ(exerase_child_toward(id(11), id(13)), id(13));
  EXPECT_EQ(exerase_child_toward(id(11), id(11)), 0u);
  EXPECT_EQ(exerase_child_toward(id(7), id(14)), 0u);
}

// A branch leaves a display behind only with a live number below the
// counter; otherwise its number is cleared and the state stays.
TEST_F(EraseTest, ABranchThatLeftNothingOnTheScreenSetsNoStateBit) {
  start();
  enter(7);
  exerase_branch_left(id(7), id(8));  // number 0
  EXPECT_EQ(exbrdata_get_erase_state(id(7)), 0);
  exdata_set_field(id(8), EXDATA_FIELD_SEQUENCE, exseq_counter());  // not below the counter
  exerase_branch_left(id(7), id(8));
  EXPECT_EQ(exdata_get_field(id(8), EXDATA_FIELD_SEQUENCE), 0);
  const int16_t erased = show(10);
  exseq_add_erased(erased, erased);
  exerase_branch_left(id(7), id(10));
  EXPECT_EQ(exdata_get_field(id(10), EXDATA_FIELD_SEQUENCE), 0);
  EXPECT_EQ(exbrdata_get_erase_state(id(7)), 0);
  show(9);
  exerase_branch_left(id(7), id(9));
  EXPECT_EQ(exbrdata_get_erase_state(id(7)), 1 << 2);
}

// A jump back in with erasing (mode 1) takes the feedback of option 1 and
// keeps options 2 and 3; leaving (mode 2) then takes option 2; option 3
// stays, and the container's state and list go.
TEST_F(EraseTest, EachModeErasesTheBranchesWhoseOptionItAllows) {
  start();
  enter(7);
  const int16_t s8 = show(8);
  exerase_branch_left(id(7), id(8));
  const int16_t s9 = show(9);
  show(20);  // goes with its branch's option, not its own
  exerase_branch_left(id(7), id(9));
  show(10);
  exerase_branch_left(id(7), id(10));
  ASSERT_EQ(exbrdata_get_erase_state(id(7)), 0x0E);

  exerase_container(id(7), EXERASE_CONTAINER_FIRST);
  EXPECT_FALSE(shown(8));
  EXPECT_TRUE(shown(9));
  EXPECT_TRUE(shown(20));
  EXPECT_TRUE(shown(10));
  EXPECT_EQ(exseq_is_erased(s8), 1);
  EXPECT_EQ(exseq_is_erased(s9), 0);
  EXPECT_EQ(exbrdata_get_erase_state(id(7)), 0x0C);

  exerase_container(id(7), EXERASE_CONTAINER_LEAVE);
  EXPECT_FALSE(shown(9));
  EXPECT_FALSE(shown(20));
  EXPECT_TRUE(shown(10));
  EXPECT_EQ(exbrdata_get_erase_state(id(7)), 0);
  EXPECT_EQ(exbrdata_get_erase_list(id(7)), nullptr);
}

// A node goes with one option in the pass and when deferred: its own,
// lowered to its branch's when that is smaller; a display without an option
// of its own goes with its branch.
TEST_F(EraseTest, ThePassAndDeferringGiveANodeTheSameOption) {
  start();
  enter(7);
  show(8);
  const int16_t s22 = show(22);  // option 3 in a response of option 1
  exerase_branch_left(id(7), id(8));
  show(9);
  const int16_t s20 = show(20);  // no option of its own: its response's 2
  const int16_t s21 = show(21);  // option 1 in a response of option 2
  exerase_branch_left(id(7), id(9));
  show(10);
  exerase_branch_left(id(7), id(10));
  for (const int16_t node : {22, 20, 21}) exerase_defer(id(7), id(node));
  const auto entry = [](int16_t s, int16_t option) {
    return static_cast<uint32_t>(s * 4 + option);
  };
  EXPECT_EQ(list_of(7), (std::vector<uint32_t>{entry(s22, 1), entry(s20, 2), entry(s21, 1)}));

  exerase_container(id(7), EXERASE_CONTAINER_FIRST);
  const std::vector<bool> stays = {shown(8), shown(22), shown(9), shown(20), shown(21), shown(10)};
  EXPECT_EQ(stays, (std::vector<bool>{false, false, true, true, false, true}));
  EXPECT_EQ(list_of(7), std::vector<uint32_t>{entry(s20, 2)});
  EXPECT_EQ(exbrdata_get_erase_state(id(7)), 0x0C);
}

// A jump into the container with erasing (goto flags bit 0) runs its pass
// in mode 1 first; without it nothing is erased.
TEST_F(EraseTest, AJumpWithErasingRunsThePassOfModeOne) {
  start();
  enter(7);
  show(8);
  exerase_branch_left(id(7), id(8));
  show(9);
  exerase_branch_left(id(7), id(9));
  exkernel_goto_node(id(7), id(10), 0);
  EXPECT_TRUE(shown(8));
  EXPECT_EQ(exbrdata_get_erase_state(id(7)), 0x06);
  exkernel_goto_node(id(7), id(10), 1);
  EXPECT_FALSE(shown(8));
  EXPECT_TRUE(shown(9));
  EXPECT_EQ(exbrdata_get_erase_state(id(7)), 0x04);
}

// Only options at or below the mode: a container whose branches all go
// erases everything after its own number; a path of option 3 keeps its
// display when the decision is left.
TEST_F(EraseTest, ADecisionPathOfOptionThreeKeepsItsDisplay) {
  start();
  const int16_t own = enter(11);
  const int16_t inside = show(14);
  exdata_set_field(id(12), EXDATA_FIELD_SEQUENCE, inside);
  exerase_branch_left(id(11), id(12));
  make_object(19, 4, inside);  // another object of the same display
  // Up to the counter: the range recorded, and traced, ends below it.
  EXPECT_EQ(traced("erase", [] { exerase_container(id(11), EXERASE_CONTAINER_LEAVE); }),
            "erase: pass 1:11 2 2\nerase: range 1:11 " + std::to_string(own + 1) + "-" +
                std::to_string(inside) + "\n");
  EXPECT_EQ(exseq_counter(), inside + 1);
  EXPECT_FALSE(shown(14));
  EXPECT_FALSE(shown(19, 4));
  EXPECT_EQ(exseq_is_erased(static_cast<int16_t>(own + 1)), 1);
  EXPECT_EQ(exseq_is_erased(own), 0);

  enter(11);
  show(14);
  exdata_set_field(id(12), EXDATA_FIELD_SEQUENCE, exdata_get_field(id(14), EXDATA_FIELD_SEQUENCE));
  exerase_branch_left(id(11), id(12));
  show(13);
  exerase_branch_left(id(11), id(13));
  exerase_container(id(11), EXERASE_CONTAINER_LEAVE);
  EXPECT_FALSE(shown(14));
  EXPECT_TRUE(shown(13));

  // Option 3 alone: the pass has nothing to do.
  exobj_erase(id(13), EXOBJ_KIND_CONTENT);
  enter(11);
  show(13);
  exerase_branch_left(id(11), id(13));
  EXPECT_EQ(exbrdata_get_erase_state(id(11)), 1 << 3);
  exerase_container(id(11), EXERASE_CONTAINER_LEAVE);
  EXPECT_TRUE(shown(13));
}

TEST_F(EraseTest, TheLowestKeptNumberSkipsErasedOnes) {
  start();
  MemBlockRef set = set_create();
  ASSERT_NE(set, nullptr);
  for (const uint32_t e : {5u * 4 + 1, 9u * 4 + 2, 12u * 4}) ASSERT_EQ(lset_add(set, e), 1);
  exseq_add_erased(9, 9);
  EXPECT_EQ(exerase_lowest_kept(set, 5), 5);
  EXPECT_EQ(exerase_lowest_kept(set, 6), 12);
  EXPECT_EQ(exerase_lowest_kept(set, 13), 0);
  EXPECT_EQ(exerase_lowest_kept(nullptr, 1), 0);
  set_free(set);
}

// A deferred display goes with the option of its branch when that is lower;
// matching a response erases what was deferred for it in option 1, up to the
// next deferred number.
TEST_F(EraseTest, DeferredDisplaysGoWhenTheResponseIsMatched) {
  start();
  enter(7);
  exkernel_current_icon = id(8);
  ASSERT_EQ(exerase_innermost_container(), id(7));
  const int16_t s8 = show(8);
  const int16_t s9 = show(9);
  exerase_defer(id(7), id(8));
  exerase_defer(id(7), id(9));
  exerase_defer(id(7), id(19));  // no live display: nothing
  const std::vector<uint32_t> listed = {static_cast<uint32_t>(s8 * 4 + 1),
                                        static_cast<uint32_t>(s9 * 4 + 2)};
  EXPECT_EQ(list_of(7), listed);
  EXPECT_EQ(exbrdata_get_erase_state(id(7)), (1 << 1) | (1 << 2));
  EXPECT_EQ(exerase_max_sequence(id(7)), s9);

  exerase_erase_deferred_now(id(8));
  EXPECT_FALSE(shown(8));
  EXPECT_TRUE(shown(9));
  EXPECT_EQ(list_of(7), std::vector<uint32_t>{static_cast<uint32_t>(s9 * 4 + 2)});
  exerase_erase_deferred_now(id(9));  // listed with option 2: stays
  EXPECT_TRUE(shown(9));

  exkernel_current_icon = id(1);
  EXPECT_EQ(exerase_innermost_container(), 0u);
  exkernel_current_icon = id(11);
  EXPECT_EQ(exerase_innermost_container(), id(11));
}

// After a perpetual return: option 0 erases at once; with no container about
// the position option 3 stays and options 1-2 wait as the pending erase; a
// framework page waits too; inside a container the display is deferred.
TEST_F(EraseTest, APerpetualReturnErasesKeepsOrDefersByTheOption) {
  start();
  exkernel_current_icon = id(19);
  show(19);
  exerase_after_perpetual_return(id(19));
  EXPECT_FALSE(shown(19));
  EXPECT_EQ(exerase_pending_node(), 0u);

  show(10);
  exerase_after_perpetual_return(id(10));
  EXPECT_TRUE(shown(10));
  EXPECT_EQ(exerase_pending_node(), 0u);

  const int16_t s9 = show(9);
  show(19);
  exerase_after_perpetual_return(id(9));
  EXPECT_EQ(exerase_pending_node(), id(9));
  EXPECT_TRUE(shown(9));
  exkernel_do_pending_erase();
  EXPECT_FALSE(shown(9));
  EXPECT_FALSE(shown(19));  // numbered after it, up to the counter then
  EXPECT_EQ(exseq_is_erased(s9), 1);
  EXPECT_EQ(exerase_pending_node(), 0u);

  show(16);
  exerase_after_perpetual_return(id(16));
  EXPECT_EQ(exerase_pending_node(), id(16));
  exerase_clear_pending();
  EXPECT_TRUE(shown(16));

  enter(7);
  exkernel_current_icon = id(8);
  const int16_t s13 = show(13);
  exerase_after_perpetual_return(id(13));
  const std::vector<uint32_t> listed = {static_cast<uint32_t>(s13 * 4 + 3),
                                        static_cast<uint32_t>(exseq_counter() * 4 + 1)};
  EXPECT_EQ(list_of(7), listed);
  EXPECT_TRUE(shown(13));
}

// A pending erase remembered before its node had a display takes the
// node's display as it is when carried out, up to the counter: the number
// the counter hands out next stays live.
TEST_F(EraseTest, APendingEraseWithoutANumberStopsBelowTheCounter) {
  start();
  exerase_set_pending(id(19));
  const int16_t s19 = show(19);
  const int16_t s14 = show(14);
  EXPECT_EQ(traced("erase", [] { exkernel_do_pending_erase(); }),
            "erase: pending 1:19 " + std::to_string(s19) + "-" + std::to_string(s14) + "\n");
  EXPECT_FALSE(shown(19));
  EXPECT_FALSE(shown(14));
  EXPECT_EQ(exseq_is_erased(s14), 1);
  const int16_t next = show(13);
  EXPECT_EQ(next, s14 + 1);
  EXPECT_EQ(exseq_get_node_seq(id(13)), next);
  EXPECT_EQ(exerase_has_live_display(id(13)), 1);
  EXPECT_EQ(exerase_pending_node(), 0u);
}

// The Erase icon by kind; its list's invalid nodes are skipped and a tail
// shorter than an entry is no entry (its bytes would name node 14).
struct KindCase {
  const char* name;
  pk::EraseSettings erase;
  std::vector<bool> stays;  // 13, 14, 19, 19 kind 4
  pk::Bytes tail{};
};

class EraseKindTest : public EraseTest, public testing::WithParamInterface<KindCase> {};

TEST_P(EraseKindTest, TheEraseIconErasesByKind) {
  start(GetParam().erase, GetParam().tail);
  show(13);
  show(14);
  const int16_t s19 = show(19);
  make_object(19, 4, s19);
  EXPECT_EQ(run_erase_icon(), 0);
  const std::vector<bool> stays = {shown(13), shown(14), shown(19), shown(19, 4)};
  EXPECT_EQ(stays, GetParam().stays);
}

using Kind = pk::EraseKind;
INSTANTIATE_TEST_SUITE_P(
    Kinds, EraseKindTest,
    testing::Values(KindCase{"Listed",
                             {.kind = Kind::listed, .objects = {{13, 0}, {99, 0}, {19, 4}}},
                             {false, true, true, false}},
                    KindCase{"AllButListed",
                             {.kind = Kind::all_but_listed, .objects = {{13, 0}, {19, 4}}},
                             {true, false, false, true}},
                    KindCase{"AllButAnEmptyList",
                             {.kind = Kind::all_but_listed, .objects = {}},
                             {false, false, false, false}},
                    KindCase{"Everything",
                             {.kind = Kind::everything, .objects = {{13, 0}}},
                             {false, false, false, false}},
                    KindCase{"ATailIsNoEntry",
                             {.kind = Kind::listed, .objects = {{13, 0}}},
                             {false, true, true, true},
                             {14, 0, 0}}),
    [](const testing::TestParamInfo<KindCase>& param) { return std::string(param.param.name); });

TEST_F(EraseTest, TheListIsReadInWholeEntries) {
  start(pk::EraseSettings{.objects = {{13, 0}, {19, 4}}, .tail = 2});
  EraseListEntry entries[4] = {};
  EXPECT_EQ(exerase_read_list(id(18), entries, 4), 2);
  EXPECT_EQ(entries[1].node, 19);
  EXPECT_EQ(entries[1].kind, 4);
  EXPECT_EQ(exerase_read_list(id(18), entries, 1), 2);  // the count, however few fit
  EXPECT_EQ(exerase_read_list(id(19), entries, 4), 0);
}

// The erase's transition becomes the pending one, its parameters in the
// icon's item 63; a pending zoom is dropped first. With something erased
// the update waits, with its transition; with nothing to draw the
// transition goes and the sync clock hears of the Erase icon.
TEST_F(EraseTest, TheEraseIconSetsItsTransition) {
  start(pk::EraseSettings{.transition = 7, .objects = {{13, 0}}});
  show(13);
  exwind_set_transition(EXWIND_ZOOM_BOX, id(19), EXWIND_ITEM_DISPLAY);
  EXPECT_EQ(traced("sync", [] { run_erase_icon(); }), "");
  EXPECT_EQ(exwind_get_transition(), 7);
  EXPECT_EQ(exwind_get_transition_node(), id(18));
  EXPECT_EQ(exwind_get_transition_item(), EXWIND_ITEM_DISPLAY);
  EXPECT_EQ(exwind_update_pending(), 1);

  dobj_clear_update_pending();
  const std::string icon = std::to_string(id(18));
  EXPECT_EQ(traced("sync", [] { run_erase_icon(); }),  // 13 is gone: nothing to draw
            "sync: event 1 3 " + icon + "\nsync: event 2 3 " + icon + "\n");
  EXPECT_EQ(exwind_get_transition(), EXWIND_TRANSITION_NONE);
}

// With the option set the screen is brought up to date after erasing too:
// the erase is drawn and its transition forgotten.
TEST_F(EraseTest, TheScreenIsBroughtUpToDateBeforeAndAfter) {
  start(pk::EraseSettings{.transition = 7, .update_screen = true, .objects = {{13, 0}}});
  show(13);
  exwind_set_transition(EXWIND_ZOOM_BOX, id(19), EXWIND_ITEM_DISPLAY);
  ASSERT_EQ(exwind_update_pending(), 1);
  run_erase_icon();
  EXPECT_FALSE(shown(13));
  EXPECT_EQ(exwind_get_transition(), EXWIND_TRANSITION_NONE);
  EXPECT_EQ(exwind_get_transition_node(), 0u);
}

// Erasing everything gives up the active object first.
std::vector<int16_t> activations;
int32_t activating_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  if (code != DOM_ACTIVATE) return dobj_default_proc(object, code, m);
  activations.push_back(m ? m->argument : int16_t{-1});
  return 1;
}

TEST_F(EraseTest, ErasingEverythingGivesUpTheActiveObject) {
  start(pk::EraseSettings{.kind = pk::EraseKind::everything});
  exobj_register_class(EXOBJ_CLASS_MARK, activating_proc, "activating");
  activations.clear();
  make_object(19, EXOBJ_KIND_CONTENT, exseq_next(), activating_proc);
  ASSERT_EQ(exwind_activate(EXOBJ_KIND_CONTENT, id(19)), 1);
  run_erase_icon();
  EngineActiveObject active{};
  exwind_get_active(&active);
  EXPECT_EQ(active.node, 0u);
  EXPECT_EQ(activations, (std::vector<int16_t>{1, 0}));
  EXPECT_FALSE(shown(19));
  exobj_register_class(EXOBJ_CLASS_MARK, dobj_default_proc, "default");
}

// --- Through the stepper ------------------------------------------------------------------

int16_t show_handler(NodeMessage* m) {
  if (m->code != NODE_EXECUTE) return 0;
  const int16_t s = exseq_next();
  exdata_set_field(m->node, EXDATA_FIELD_SEQUENCE, s);
  DisplayObject record{};
  record.length = static_cast<int16_t>(sizeof(DisplayObject));
  record.flags = DRAWMODE_BACKGROUND;
  record.bounds = win::RECT{0, 0, 8, 8};
  exobj_create(&record, dobj_default_proc, EXOBJ_KIND_CONTENT, m->node, 0, 0);
  if (DisplayObject* object = exobj_find(EXOBJ_KIND_CONTENT, m->node)) {
    exobj_set_sequence(object, s);
    exobj_set_in_display(object, 1);
    dml_unlock(dobj_presentation_list());
  }
  return 0;
}

// The decision enters each of its paths once, then lets the flow go on.
int paths_entered = 0;
int16_t decision_handler(NodeMessage* m) {
  if (m->code != NODE_CHILD_DONE) return 0;
  const NodeId paths[] = {nd_make_id(1, 12), nd_make_id(1, 13)};
  if (paths_entered < 2) exkernel_goto_node(m->node, paths[paths_entered++], 0);
  return 0;
}

// Root 1: Decision 11 (path 12, a Map of option 1 holding Display 14; path
// 13, a Display of option 3), then Display 19.
pk::Piece decision_piece() {
  pk::Piece p;
  p.node_count = 20;
  pk::add_icon(p, 1, ND_MAP, 0, 0, 11);
  add_choice(p, 19);
  pk::add_icon(p, 19, ND_DISPLAY, 1, 0, 0, "Last");
  return p;
}

TEST_F(EraseTest, LeavingTheDecisionErasesItsPathsByTheirOptions) {
  pk::Piece piece = decision_piece();
  open(piece);
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  const IconHandler old_display = exkernel_set_icon_handler(ND_DISPLAY, show_handler);
  const IconHandler old_decision = exkernel_set_icon_handler(ND_DECISION, decision_handler);
  paths_entered = 0;
  bool kept_both = false;
  std::vector<std::string> lines;
  win::trace_enable("erase");
  for (int i = 0; i < 60 && exkernel_current_node() != id(19); ++i) {
    step(&lines);
    if (exkernel_current_node() == id(11) && paths_entered == 2)
      kept_both = kept_both || (shown(14) && shown(13));
  }
  win::trace_disable("erase");
  EXPECT_TRUE(kept_both);  // both paths' displays stay while the decision runs
  // The decision took number 1, path 12 and its display 2, path 13 number 3:
  // state bits 1 and 3; the pass erases 2 up to the kept 3.
  std::vector<std::string> erase_lines;
  for (const std::string& line : lines)
    if (line.rfind("erase:", 0) == 0) erase_lines.push_back(line);
  EXPECT_EQ(erase_lines,
            (std::vector<std::string>{"erase: pass 1:11 2 10", "erase: range 1:11 2-2"}));
  EXPECT_EQ(exkernel_current_node(), id(19));
  EXPECT_FALSE(shown(14));
  EXPECT_TRUE(shown(13));
  exkernel_set_icon_handler(ND_DISPLAY, old_display);
  exkernel_set_icon_handler(ND_DECISION, old_decision);
}

}  // namespace
