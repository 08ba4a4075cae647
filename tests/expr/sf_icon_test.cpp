// The icon functions through the system-function table over a kit-made
// piece: the tree walks of every list, positions (and a damaged parent
// cycle), types, titles and the icon log, the showing, erasing and
// re-layering of displays, the Decision paths that ReplaceSelection makes
// available again, and GoTo's posted command.
#include "expr/sf_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/mem/stub.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "expr/eval.h"
#include "expr/sysvar.h"
#include "expr/value.h"
#include "tests/engine/display_stepper_fixture.h"
#include "tools/piecekit/pig.h"

namespace {

using pgn_test::DisplayStepperFixture;

// Common byte 6 of a Display icon: bit 2 shows it on top.
constexpr size_t kPlacement = 6;
constexpr uint8_t kOnTop = 0x04;

constexpr int16_t kGoTo = 31078, kIconTitle = 31110, kReplaceSelection = 31112,
                  kDisplayIcon = 31113, kEraseAll = 31114, kIconLogTitle = 31115,
                  kEraseIcon = 31116, kLayerDisplay = 31117, kDisplayIconNoErase = 31118,
                  kIconLogID = 31133, kIconNext = 31149, kIconPrev = 31150,
                  kIconNumChildren = 31151, kIconFirstChild = 31152, kIconLastChild = 31153,
                  kIconParent = 31154, kChildIDToNum = 31155, kChildNumToID = 31156,
                  kIconTypeName = 31157, kIconType = 31168;

// The piece's tree (node: type, children):
//   1 root Map: 7, 8, 15, 16, 20, 24
//   7 Framework: list 2 none; list 3 (entry) 9, 10; list 4 (exit) 11
//   8 Map "Group": 12, 13; 13 Map: 14 (a grandchild of 8), 27 a Display
//   shown on top, 28 a Movie, 29 a Sprite
//   15 Display "Picture", 16 Display "Second"
//   17, 18 Maps whose parents name each other (damage), 19 a Calc
//   20 Decision: paths 21, 22, 23; 24 Decision repeating until every
//   path is taken: paths 25, 26
class SfIconTest : public DisplayStepperFixture {
 protected:
  void SetUp() override {
    DisplayStepperFixture::SetUp();
    piece_ = piece_of(30);
    pk::add_icon(piece_, pk::kRootNode, ND_MAP, 0, 0, 7);
    pk::Icon& fw = pk::add_icon(piece_, 7, ND_FRAMEWORK, 1, 8, 0, "Frame");
    fw.common[0] = 9;   // list 3 from node 9
    fw.common[2] = 11;  // list 4 from node 11
    pk::add_icon(piece_, 9, ND_MAP, 7, 10, 0, "Entry A");
    pk::add_icon(piece_, 10, ND_MAP, 7, 0, 0, "Entry B");
    pk::add_icon(piece_, 11, ND_MAP, 7, 0, 0, "Exit");
    pk::add_icon(piece_, 8, ND_MAP, 1, 15, 12, "Group");
    pk::add_icon(piece_, 12, ND_CALC, 8, 13, 0, "First");
    pk::add_icon(piece_, 13, ND_MAP, 8, 0, 14, "Inner");
    pk::add_icon(piece_, 14, ND_CALC, 13, 27, 0, "Deep");
    display(27, 28, "On top", 13);
    pk::add_icon(piece_, 28, ND_MOVIE, 13, 29, 0, "Film");
    pk::add_icon(piece_, 29, ND_SPRITE, 13, 0, 0, "Sprite");
    icon(27).common[kPlacement] = kOnTop;
    display(15, 16, "Picture");
    display(16, 20, "Second");
    pk::add_icon(piece_, 17, ND_MAP, 18, 0, 0, "Loop A");
    pk::add_icon(piece_, 18, ND_MAP, 17, 0, 0, "Loop B");
    pk::add_icon(piece_, 19, ND_CALC, 0, 0, 0, "Loose");
    pk::add_icon(piece_, 20, ND_DECISION, 1, 24, 21, "Choice");
    pk::add_icon(piece_, 21, ND_CALC, 20, 22, 0, "Path 1");
    pk::add_icon(piece_, 22, ND_CALC, 20, 23, 0, "Path 2");
    pk::add_icon(piece_, 23, ND_CALC, 20, 0, 0, "Path 3");
    pk::Icon& all = pk::add_icon(piece_, 24, ND_DECISION, 1, 0, 25, "Every");
    all.common[0] = 0x08;  // branching setting 1
    pk::add_icon(piece_, 25, ND_CALC, 24, 26, 0, "Path A");
    pk::add_icon(piece_, 26, ND_CALC, 24, 0, 0, "Path B");
  }
  void TearDown() override {
    exkernel_reset();
    DisplayStepperFixture::TearDown();
    ev_error_word = 0;
  }

  void display(int16_t number, int16_t next, const std::string& title,
               int16_t parent = pk::kRootNode) {
    pk::add_icon(piece_, number, ND_DISPLAY, parent, next, 0, title);
    pk::PigWriter pig(pk::Order::little, {0, 0, 40, 40});
    pig.fill_on(true).fill_color({255, 0, 0}).line_on(false).rect({0, 0, 40, 40});
    pk::add_display_picture(piece_, number, pig.bytes());
  }
  static Value int_value(int32_t v) {
    Value value;
    ev_clear_value(&value);
    ev_set_integer(&value, v);
    return value;
  }
  // The function called with integer arguments: its result as text.
  static std::string call(int16_t fn, std::vector<int32_t> ints) {
    std::vector<Value> args;
    for (int32_t i : ints) args.push_back(int_value(i));
    Value out;
    ev_clear_value(&out);
    ev_sfunc_call(0, fn, static_cast<int16_t>(args.size()), args.data(), &out);
    for (Value& v : args) ev_free_value(&v);
    ev_convert(&out, VT_STRING);
    std::string text = ev_string_address(&out) ? ev_string_address(&out) : "";
    ev_free_value(&out);
    return text;
  }
  static int32_t n(int16_t node) { return static_cast<int32_t>(id(node)); }
  static std::string s(int16_t node) { return std::to_string(n(node)); }

  static bool has_object(int16_t node, int16_t kind = EXOBJ_KIND_CONTENT) {
    return exobj_exists(kind, id(node)) != 0;
  }
  struct Shown {
    uint16_t mode = 0, display_flags = 0;
    int32_t key = 0;
    int16_t in_display = -1;
  };
  static Shown shown(int16_t node) {
    Shown r;
    if (DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, id(node))) {
      r.mode = o->flags & DOBJ_DRAWMODE_MASK;
      r.key = exobj_key(o);
      r.in_display = exobj_in_display(o);
      r.display_flags = exobj_display_flags(o);
      dml_unlock(dobj_presentation_list());
    }
    return r;
  }

  void check_walks();
};

TEST_F(SfIconTest, WalksEveryListOfTheTree) {
  open_piece();
  check_walks();
}

// The links of the node entries in the other platform's order (the
// common part, which holds the Framework's list words, is read as stored).
TEST_F(SfIconTest, WalksTheTreeOfABigEndianPiece) {
  piece_.order = pk::Order::big;
  open_piece();
  check_walks();
}

void SfIconTest::check_walks() {
  struct Case {
    int16_t fn;
    std::vector<int32_t> args;
    std::string result;
  };
  const Case cases[] = {
      {kIconNext, {n(7)}, s(8)},
      {kIconNext, {n(16)}, s(20)},
      {kIconNext, {n(20)}, s(24)},
      {kIconNext, {n(24)}, "0"},
      {kIconNext, {n(9)}, s(10)},  // within list 3
      {kIconPrev, {n(10)}, s(9)},
      {kIconPrev, {n(7)}, "0"},
      {kIconParent, {n(14)}, s(13)},
      {kIconParent, {n(11)}, s(7)},
      {kIconParent, {n(99)}, "0"},
      {kIconNumChildren, {n(1)}, "6"},
      {kIconNumChildren, {n(7)}, "0"},
      {kIconNumChildren, {n(7), 1}, "2"},
      {kIconNumChildren, {n(7), 2}, "1"},
      {kIconNumChildren, {n(7), 3}, "0"},  // no such list
      {kIconNumChildren, {n(7), 0x10001}, "0"},
      {kIconFirstChild, {n(8)}, s(12)},
      {kIconFirstChild, {n(12)}, "0"},
      {kIconFirstChild, {n(7), 1}, s(9)},
      {kIconLastChild, {n(1)}, s(24)},
      {kIconLastChild, {n(7), 1}, s(10)},
      {kIconLastChild, {n(7), 2}, s(11)},
      {kIconLastChild, {n(12)}, "0"},
      {kChildIDToNum, {n(8), n(14)}, "2"},  // the child that holds the grandchild
      {kChildIDToNum, {n(1), n(16)}, "4"},
      {kChildIDToNum, {n(7), n(10), 1}, "2"},
      {kChildIDToNum, {n(7), n(10)}, "0"},  // in list 3, not list 2
      {kChildIDToNum, {n(8), n(15)}, "0"},  // not under it
      {kChildIDToNum, {n(1), n(17)}, "0"},  // a parent cycle ends the climb
      {kChildIDToNum, {n(1), n(19)}, "0"},
      {kChildNumToID, {n(1), 2}, s(8)},
      {kChildNumToID, {n(7), 1, 2}, s(11)},
      {kChildNumToID, {n(1), 0}, "0"},
      {kChildNumToID, {n(1), 6}, s(24)},
      {kChildNumToID, {n(1), 7}, "0"},
      {kIconType, {n(7)}, "12"},
      {kIconType, {n(99)}, "0"},
      {kIconTypeName, {8}, "Calc"},
      {kIconTypeName, {1}, "Display"},
      {kIconTypeName, {14}, "Sprite"},
      {kIconTypeName, {15}, ""},
      {kIconTypeName, {0}, ""},
      {kIconTitle, {n(13)}, "Inner"},
      {kIconTitle, {n(1)}, ""},  // the system's own
      {kIconTitle, {n(99)}, ""},
  };
  for (const Case& c : cases) {
    std::string args;
    for (int32_t a : c.args) args += std::to_string(a) + " ";
    EXPECT_EQ(call(c.fn, c.args), c.result) << c.fn << " of " << args;
  }
}

TEST_F(SfIconTest, TheIconLogListsItsEntriesInEitherDirection) {
  // A flow of three calculations, stepped through with the log on.
  piece_ = piece_of(10);
  pk::add_icon(piece_, pk::kRootNode, ND_MAP, 0, 0, 7);
  pk::add_icon(piece_, 7, ND_CALC, 1, 8, 0, "Path 1");
  pk::add_icon(piece_, 8, ND_CALC, 1, 9, 0, "Path 2");
  pk::add_icon(piece_, 9, ND_CALC, 1, 0, 0, "Path 3");
  open_piece();
  exkernel_set_icon_log_size(5);
  run();
  const std::string latest = call(kIconLogID, {});
  ASSERT_EQ(latest, s(9)) << "the log records the icons entered";
  EXPECT_EQ(call(kIconLogID, {1}), s(8));
  EXPECT_EQ(call(kIconLogID, {-1}), "0");
  EXPECT_EQ(call(kIconLogID, {6}), "0");
  EXPECT_EQ(call(kIconLogTitle, {2, 0}), "Path 1\rPath 2\rPath 3");
  EXPECT_EQ(call(kIconLogTitle, {0, 2}), "Path 3\rPath 2\rPath 1");
  EXPECT_EQ(call(kIconLogTitle, {1}), "Path 2");
  EXPECT_EQ(call(kIconLogTitle, {-3, -1}), "");
  EXPECT_EQ(call(kIconLogTitle, {6, 9}), "");
  EXPECT_EQ(call(kIconLogTitle, {1, -4}), "Path 2\rPath 3");
}

TEST_F(SfIconTest, DisplaysErasesAndRelayersIconObjects) {
  open_piece();
  EXPECT_EQ(call(kDisplayIcon, {n(15)}), "0");
  EXPECT_TRUE(has_object(15));
  EXPECT_EQ(shown(15).in_display, 1);
  EXPECT_EQ(call(kDisplayIcon, {n(12)}), "0");  // a Calc shows nothing
  EXPECT_FALSE(has_object(12));
  EXPECT_EQ(call(kDisplayIcon, {n(1)}), "0");
  EXPECT_FALSE(has_object(1));

  // A display of its own is left out of erasing by sequence and layer; one
  // already there keeps its word.
  call(kDisplayIconNoErase, {n(16)});
  EXPECT_EQ(shown(16).in_display, 0);
  call(kDisplayIconNoErase, {n(15)});
  EXPECT_EQ(shown(15).in_display, 1);

  call(kLayerDisplay, {3, n(15)});
  EXPECT_EQ(shown(15).key, 3);
  EXPECT_EQ(shown(15).mode, DRAWMODE_BUFFERED);
  EXPECT_EQ(shown(15).display_flags, DRAWMODE_BUFFERED);
  call(kLayerDisplay, {0, n(15)});
  EXPECT_EQ(shown(15).key, 0);
  EXPECT_EQ(shown(15).mode, DRAWMODE_BACKGROUND);
  call(kLayerDisplay, {70000, n(16)});  // clamped to 16 bits
  EXPECT_EQ(shown(16).key, 32767);
  call(kDisplayIcon, {n(27)});
  call(kLayerDisplay, {0, n(27)});  // on top whatever its layer
  EXPECT_EQ(shown(27).mode, DRAWMODE_DIRECT);
  EXPECT_EQ(shown(27).key, 0);

  // The icon being executed takes the layer when its display is made.
  exkernel_current_icon = id(16);
  call(kLayerDisplay, {5});
  NodeId pending = 0;
  int32_t layer = 0;
  exdisp_get_pending_layer(&pending, &layer);
  EXPECT_EQ(pending, id(16));
  EXPECT_EQ(layer, 5);
  EXPECT_EQ(shown(16).key, 32767);

  // Nor is it erased.
  call(kEraseIcon, {n(16)});
  EXPECT_TRUE(has_object(16));
  exkernel_current_icon = 0;
  call(kEraseIcon, {n(16)});
  EXPECT_FALSE(has_object(16));
  EXPECT_TRUE(has_object(15));
  call(kEraseIcon, {-1});
  EXPECT_FALSE(has_object(15));

  call(kDisplayIcon, {n(15)});
  call(kDisplayIcon, {n(16)});
  EXPECT_EQ(call(kEraseAll, {}), "0");
  EXPECT_FALSE(has_object(15));
  EXPECT_FALSE(has_object(16));
}

// The draw mode is the only part of the display-flags word that layering
// changes: the other bits (visible) stay for the mode an ended motion gives
// back.
TEST_F(SfIconTest, LayeringChangesOnlyTheDrawModeOfTheDisplayFlags) {
  open_piece();
  call(kDisplayIcon, {n(15)});
  DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, id(15));
  ASSERT_NE(o, nullptr);
  exobj_set_display_flags(o, DOBJ_VISIBLE | DRAWMODE_BACKGROUND);
  dml_unlock(dobj_presentation_list());
  call(kLayerDisplay, {3, n(15)});
  EXPECT_EQ(shown(15).display_flags, DOBJ_VISIBLE | DRAWMODE_BUFFERED);
  Value on = int_value(1);  // DirectToScreen
  EXPECT_EQ(sysvar_set(0, 8395, id(15), &on), 1);
  EXPECT_EQ(shown(15).display_flags, DOBJ_VISIBLE | DRAWMODE_DIRECT);
}

// Movies and sprites are not built: their icons get no display, no layer,
// and each call notes itself as a stand-in.
TEST_F(SfIconTest, MovieAndSpriteIconsAreShownAndLayeredByNothingYet) {
  open_piece();
  for (int16_t node : {28, 29}) {
    EXPECT_EQ(call(kDisplayIcon, {n(node)}), "0") << node;
    EXPECT_EQ(call(kDisplayIconNoErase, {n(node)}), "0") << node;
    EXPECT_EQ(call(kLayerDisplay, {3, n(node)}), "0") << node;
    EXPECT_FALSE(has_object(node)) << node;
  }
  NodeId pending = 0;
  exdisp_get_pending_layer(&pending, nullptr);
  EXPECT_EQ(pending, 0u);
  const std::vector<std::string>& noted = stub_noted();
  for (const char* name : {"DisplayIcon of a Movie icon", "DisplayIcon of a Sprite icon",
                           "LayerDisplay of a Movie icon", "LayerDisplay of a Sprite icon"})
    EXPECT_NE(std::find(noted.begin(), noted.end(), name), noted.end()) << name;
}

TEST_F(SfIconTest, EraseIconOfACalcErasesItsDrawings) {
  open_piece();
  DisplayObject* drawing = exfcnpic_get_object(id(12), DOBJ_VISIBLE | DRAWMODE_BACKGROUND);
  ASSERT_NE(drawing, nullptr);
  dml_unlock(dobj_presentation_list());
  ASSERT_TRUE(has_object(12, EXOBJ_KIND_DRAWING));
  call(kEraseIcon, {n(12)});
  EXPECT_FALSE(has_object(12, EXOBJ_KIND_DRAWING));
}

TEST_F(SfIconTest, ReplaceSelectionMakesPathsAvailableAgain) {
  open_piece();
  auto untaken = [](int16_t node) { return exdata_get_field(id(node), EXDATA_FIELD_UNTAKEN); };
  for (int16_t node : {21, 22, 23}) exdata_set_field(id(node), EXDATA_FIELD_UNTAKEN, 0);
  EXPECT_EQ(exdecis_count_untaken(id(20)), 0);
  call(kReplaceSelection, {n(22)});
  EXPECT_EQ(untaken(22), 1);
  EXPECT_EQ(untaken(21), 0);
  EXPECT_EQ(exdecis_count_untaken(id(20)), 1);
  call(kReplaceSelection, {n(20)});
  EXPECT_EQ(exdecis_count_untaken(id(20)), 3);
  exdata_set_field(id(12), EXDATA_FIELD_UNTAKEN, 0);
  call(kReplaceSelection, {n(12)});  // no path of a decision
  EXPECT_EQ(untaken(12), 0);

  // Without an icon: nothing while no decision is current (a stand-in).
  for (int16_t node : {21, 22, 23}) exdata_set_field(id(node), EXDATA_FIELD_UNTAKEN, 0);
  call(kReplaceSelection, {});
  EXPECT_EQ(exdecis_count_untaken(id(20)), 0);
  const std::vector<std::string>& noted = stub_noted();
  EXPECT_NE(std::find(noted.begin(), noted.end(), "ReplaceSelection without a current decision"),
            noted.end());
  // The selected path of the current decision, whose branching is not
  // "until all are taken".
  exkernel_set_current_container(id(20), ND_DECISION);
  exbrdata_set_selected(id(20), id(23));
  call(kReplaceSelection, {});
  EXPECT_EQ(untaken(23), 1);
  EXPECT_EQ(exdecis_count_untaken(id(20)), 1);
  // A decision repeating until every path is taken starts over once none
  // is left, and else gives back the selected path alone.
  exdata_set_field(id(25), EXDATA_FIELD_UNTAKEN, 0);
  exdata_set_field(id(26), EXDATA_FIELD_UNTAKEN, 0);
  exkernel_set_current_container(id(24), ND_DECISION);
  exbrdata_set_selected(id(24), id(26));
  call(kReplaceSelection, {});
  EXPECT_EQ(exdecis_count_untaken(id(24)), 2);
  exdata_set_field(id(25), EXDATA_FIELD_UNTAKEN, 0);
  call(kReplaceSelection, {});
  EXPECT_EQ(untaken(25), 0);
  EXPECT_EQ(untaken(26), 1);
}

TEST_F(SfIconTest, GoToPostsTheIconAndEndsTheExpression) {
  open_piece();
  exkernel_current_icon = id(12);
  ev_error_word = 0;
  call(kGoTo, {n(12)});  // the icon being executed: the expression goes on
  EXPECT_EQ(ev_error_word, 0);
  EXPECT_EQ(exkernel_pending()->kind, CMD_NONE);
  call(kGoTo, {n(3)});
  call(kGoTo, {n(99)});
  EXPECT_EQ(exkernel_pending()->kind, CMD_NONE);
  EXPECT_EQ(ev_error_word, 0);
  call(kGoTo, {n(15)});
  EXPECT_EQ(ev_error_word, EVERR_RT_ABORTED);
  EXPECT_EQ(exkernel_pending()->kind, CMD_GOTO);
  EXPECT_EQ(exkernel_pending()->node, id(15));
  exkernel_current_icon = 0;
}

}  // namespace
