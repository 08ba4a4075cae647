// Tables of the learner's answers across modules: the precedence of
// judging (the perpetual pass, keys while a text waits, target areas, tries
// limits and empty entries), a conditional on Tries met by real tries,
// ForceCaps set by a calculation, the key filter's named keys and the keys
// of responses, the mouse's move threshold, other buttons' double clicks
// and the highlight's wait, and the clock's periods at their bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/frame/task.h"
#include "core/mem/bytes.h"
#include "core/mem/dml.h"
#include "core/mem/mem.h"
#include "display/dobj.h"
#include "display/dom.h"
#include "display/ed_private.h"
#include "display/key.h"
#include "display/screen.h"
#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exclick.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exjudge.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/extextq.h"
#include "engine/exwind.h"
#include "engine/services.h"
#include "resources/player_resources.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/judging_fixture.h"
#include "tests/engine/mouse_fixture.h"
#include "tests/engine/presentation_fixture.h"
#include "tests/engine/raw_responses.h"
#include "tests/engine/stepper_fixture.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"
#include "win/kernel/time.h"
#include "win/user/user.h"

namespace {

using raw_responses::area;
using raw_responses::response;

constexpr uint8_t kPerpetual = 0x02;         // class byte 0 bit 1
constexpr uint8_t kExit = BRANCH_EXIT << 4;  // class byte 0 bits 4-5
constexpr uint8_t kMatchAny = 0x02;          // text entry: class byte 1 bit 1
constexpr int16_t kActiveIf = 1008, kTriesLimit = 1010, kCondition = 1011;

class JudgingCasesTest : public pgn_test::JudgingFixture {
 protected:
  static pk::Icon& keyed(pk::Icon& icon, const char* keys) {
    icon.props.push_back({EXKEY_ITEM_KEYS, pk::prop_text(keys)});
    return icon;
  }
  // A list of objects (item 30 or 39) of one entry: the node, kind 0.
  static pk::Icon& listing(pk::Icon& icon, uint16_t item, uint8_t node) {
    icon.props.push_back({item, {node, 0, 0, 0}});
    return icon;
  }
  static JudgeInput key(const char* name) { return {.kind = JUDGE_KEY, .key = key_parse(name)}; }
};

// The perpetual pass: a perpetual hot spot of an earlier interaction wins
// only while its active-if holds; of two, the one set up last; the waiting
// interaction's own perpetual responses are judged in its walk, in flowline
// order, where a perpetual conditional is no first candidate. A perpetual
// match forgets the waiting interaction's kept input.
TEST_F(JudgingCasesTest, ThePerpetualPassAndTheWaitingInteraction) {
  pk::Piece p = piece_of(20);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 10);
  pk::add_icon(p, 10, ND_INTERACTION, 1, 0, 13, "Now");
  expression(response(p, 13, RESP_CONDITIONAL, 10, 11, {kPerpetual}, "Always true"), kCondition,
             "1 = 1");
  response(p, 11, RESP_HOT_SPOT, 10, 12, area(100, 100, 300, 300), "Mine");
  response(p, 12, RESP_HOT_SPOT, 10, 0, area(100, 100, 300, 300, kPerpetual), "Mine always");
  pk::add_icon(p, 7, ND_INTERACTION, 1, 0, 8, "Earlier");
  expression(response(p, 8, RESP_HOT_SPOT, 7, 9, area(0, 0, 120, 120, kPerpetual), "Asleep"),
             kActiveIf, "1 = 2");
  response(p, 9, RESP_HOT_SPOT, 7, 16, area(90, 90, 110, 110, kPerpetual), "Menu");
  response(p, 16, RESP_HOT_SPOT, 7, 0, area(0, 0, 20, 20, kPerpetual), "Early corner");
  pk::add_icon(p, 14, ND_INTERACTION, 1, 0, 15, "Later");
  response(p, 15, RESP_HOT_SPOT, 14, 0, area(0, 0, 20, 20, kPerpetual), "Late corner");
  open(p);
  exanswer_broadcast(id(7), RMSG_SETUP);
  exanswer_broadcast(id(14), RMSG_SETUP);
  wait_at(id(10));
  exanswer_broadcast(id(10), RMSG_SETUP);

  struct Case {
    const char* what;
    int16_t x, y;
    NodeId expected;
  };
  const Case cases[] = {
      {"an active perpetual hot spot over the waiting one", 105, 105, id(9)},
      {"an inactive one lets the waiting one match", 115, 115, id(11)},
      {"the interaction set up last first", 10, 10, id(15)},
      {"nothing under the point", 60, 10, 0},
      {"own perpetual spot in flowline order", 250, 250, id(11)},
  };
  for (const Case& c : cases) {
    const JudgeInput kept{.kind = JUDGE_CLICK, .x = 1, .y = 2};
    exjudge_store_input(id(10), &kept);
    JudgeResult r{};
    EXPECT_EQ(exjudge_judge(click(c.x, c.y), &r), c.expected ? 1 : 0) << c.what;
    EXPECT_EQ(r.response, c.expected) << c.what;
    JudgeInput back{};
    EXPECT_EQ(exjudge_load_input(id(10), &back, nullptr), 0) << c.what << ": kept input forgotten";
  }
}

// The walk of one interaction at a given Tries (the count before the try
// judged), by input.
TEST_F(JudgingCasesTest, TheWalkOfOneInteraction) {
  pk::Piece p = piece_of(40);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 20);
  // A text waits beside responses reached by keys.
  pk::add_icon(p, 20, ND_INTERACTION, 1, 25, 21, "Keys");
  response(p, 21, RESP_TEXT_ENTRY, 20, 22, {}, "paris");
  listing(keyed(response(p, 22, RESP_HOT_OBJECT, 20, 23, {}, "Pick"), "F4"),
          EXANSWER_ITEM_HOT_OBJECTS, 39);
  keyed(response(p, 23, RESP_BUTTON, 20, 24, {}, "OK"), "F5");
  keyed(response(p, 24, RESP_PULLDOWN, 20, 0, {}, "Save"), "F6");
  // A target area waiting for object 38 among hot spots and a hot object.
  pk::add_icon(p, 25, ND_INTERACTION, 1, 31, 26, "Drag");
  response(p, 26, RESP_HOT_SPOT, 25, 27, area(0, 0, 10, 10), "Left");
  expression(response(p, 27, RESP_CONDITIONAL, 25, 28, {}, "First try"), kCondition, "Tries = 1");
  listing(response(p, 28, RESP_TARGET_AREA, 25, 29, area(0, 0, 50, 50)),
          EXANSWER_ITEM_TARGET_OBJECTS, 38);
  listing(response(p, 29, RESP_HOT_OBJECT, 25, 30, {}, "Picked"), EXANSWER_ITEM_HOT_OBJECTS, 38);
  response(p, 30, RESP_HOT_SPOT, 25, 0, area(0, 0, 300, 300), "Under");
  // A tries limit of 3 left of a hot spot, no text entry.
  pk::add_icon(p, 31, ND_INTERACTION, 1, 34, 32, "Limit");
  expression(response(p, 32, RESP_TRIES_LIMIT, 31, 33, {}, "Three"), kTriesLimit, "3");
  response(p, 33, RESP_HOT_SPOT, 31, 0, area(0, 0, 10, 10), "Spot");
  open(p);

  struct Case {
    const char* what;
    int16_t interaction;
    JudgeInput input;
    const char* entry;
    int16_t tries;
    int16_t expected;
  };
  const JudgeInput entry{.kind = JUDGE_TEXT_ENTRY};
  const Case cases[] = {
      {"a hot object's key", 20, key("F4"), "rome", 0, 22},
      {"a button's key", 20, key("F5"), "rome", 0, 23},
      {"a pull-down's key is no key input", 20, key("F6"), "rome", 0, 0},
      {"the matching entry left of a hot object's key", 20, key("F4"), "paris", 0, 21},
      {"a hot spot left of the target area", 25, click(5, 5, 38), "", 0, 26},
      {"the awaited object ends the walk before the candidate wins", 25, click(20, 20, 38), "", 0,
       0},
      {"the awaited object clicked as a listed object",
       25,
       {.kind = JUDGE_OBJECT_CLICK, .x = 20, .y = 20, .object = id(38)},
       "",
       1,
       0},
      {"another object: the conditional left of the hot spot", 25, click(20, 20, 37), "", 0, 27},
      {"another object at the second try", 25, click(20, 20, 37), "", 1, 30},
      {"a tries limit alone ends no walk for a click", 31, click(50, 50), "", 2, 0},
      {"a tries limit alone ends no walk for a key", 31, key("F1"), "", 2, 0},
      {"a tries limit left of the clicked hot spot", 31, click(5, 5), "", 2, 32},
      {"the hot spot before the limit holds", 31, click(5, 5), "", 1, 33},
      {"an entry stops at the tries limit alone", 31, entry, "x", 2, 32},
      {"an entry is no click", 31, entry, "x", 1, 0},
  };
  for (const Case& c : cases) {
    const NodeId interaction = id(c.interaction);
    ex_thin_set_current(interaction, 0, 0);  // whose Tries a condition reads
    exvar_set_entry_text(interaction, c.entry);
    exbrdata_set_count(interaction, c.tries);
    JudgeResult r{};
    const int16_t matched = exjudge_judge_interaction(interaction, c.input, &r);
    EXPECT_EQ(matched ? r.response : 0, c.expected ? id(c.expected) : 0) << c.what;
    EXPECT_EQ(exbrdata_get_count(interaction), c.tries) << c.what;  // set back
  }
}

// An empty entry matches a response that takes any entry unless the
// interaction ignores empty entries, also when a key brings it (the text
// entry left of the key's response then wins, or not).
TEST_F(JudgingCasesTest, AnEmptyEntryAndTheIgnoreOption) {
  pk::Piece p = piece_of(14);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 9, 8, "Ignoring").common[7] = EXTEXTQ_OPT_IGNORE_EMPTY;
  response(p, 8, RESP_TEXT_ENTRY, 7, 11, {0, kMatchAny}, "Anything");
  response(p, 11, RESP_KEYPRESS, 7, 0, {}, "F1");
  pk::add_icon(p, 9, ND_INTERACTION, 1, 0, 10, "Taking");
  response(p, 10, RESP_TEXT_ENTRY, 9, 12, {0, kMatchAny}, "Anything");
  response(p, 12, RESP_KEYPRESS, 9, 0, {}, "F1");
  open(p);
  struct Case {
    int16_t interaction;
    JudgeInput input;
    const char* entry;
    int16_t expected;
  };
  const JudgeInput entry{.kind = JUDGE_TEXT_ENTRY};
  const Case cases[] = {
      {7, entry, "", 0},      {7, entry, "x", 8},     {9, entry, "", 10},     {9, entry, "x", 10},
      {7, key("F1"), "", 11}, {9, key("F1"), "", 10}, {7, key("F1"), "x", 8},
  };
  for (const Case& c : cases) {
    const NodeId interaction = id(c.interaction);
    ex_thin_set_current(interaction, 0, 0);
    exvar_set_entry_text(interaction, c.entry);
    JudgeResult r{};
    const int16_t matched = exjudge_judge_interaction(interaction, c.input, &r);
    EXPECT_EQ(matched ? r.response : 0, c.expected ? id(c.expected) : 0)
        << c.interaction << " \"" << c.entry << "\" kind " << c.input.kind;
  }
}

// A conditional on Tries = 2 left of a hot spot, met by real tries: the
// first click enters the hot spot (try again), the second the conditional,
// which exits.
TEST_F(JudgingCasesTest, ATriesConditionalMeetsTheSecondClick) {
  exkernel_set_icon_handler(ND_INTERACTION, old_handler_);
  pk::Piece p = piece_of(12);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 0, 8, "Where");
  expression(response(p, 8, RESP_CONDITIONAL, 7, 9, {kExit}, "Second"), kCondition, "Tries = 2");
  response(p, 9, RESP_HOT_SPOT, 7, 0, area(100, 50, 200, 120), "Spot");
  open(p);
  wait_at(id(7));
  struct Try {
    int16_t x, y;
    NodeId matched;  // 0: nothing, the interaction waits on
    int16_t tries_after;
  };
  const Try tries[] = {{10, 10, 0, 0}, {150, 80, id(9), 1}, {150, 80, id(8), 2}};
  for (const Try& t : tries) {
    SCOPED_TRACE(t.tries_after);
    ASSERT_EQ(exkernel_current_node(), id(7));
    JudgeResult r{};
    EXPECT_EQ(exjudge_judge(click(t.x, t.y), &r), t.matched ? 1 : 0);
    EXPECT_EQ(r.response, t.matched);
    if (r.response) exques_judge_and_branch(r.response, 1);
    for (int i = 0; i < 40 && exkernel_state() != STEP_WAITING && !exkernel_is_at_end(); ++i)
      step();
    EXPECT_EQ(exbrdata_get_count(id(7)), t.tries_after);
    if (t.matched) {
      EXPECT_EQ(exbrdata_get_selected(id(7)), t.matched);
    }
  }
  EXPECT_EQ(exkernel_is_at_end(), 1) << "the conditional exits";
}

// ForceCaps set by a calculation (here one a conditional runs while it is
// judged) makes the letters typed into the waiting field upper case.
TEST_F(JudgingCasesTest, ForceCapsSetByACalculation) {
  exkernel_set_icon_handler(ND_INTERACTION, old_handler_);
  pk::Piece p = piece_of(12);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 0, 8, "Capital");
  expression(response(p, 8, RESP_CONDITIONAL, 7, 9, {}, "Caps"), kCondition,
             "(ForceCaps := TRUE) = FALSE");
  response(p, 9, RESP_TEXT_ENTRY, 7, 0, {}, "PARIS");
  open(p);
  wait_at(id(7));
  const auto type = [](char c) {
    DisplayObject* field = exobj_find(EXTEXTQ_KIND, id(7));
    ASSERT_NE(field, nullptr);
    DomMessage m{};
    m.key_data = static_cast<uint8_t>(c);
    dobj_send(field, DOM_CHAR, &m);
    dml_unlock(dobj_presentation_list());
  };
  const auto text = [] {
    MemBlockOwner t(extextq_text(id(7)));
    return std::string(t ? reinterpret_cast<const char*>(t.get()) : "<none>");
  };
  type('p');
  type('1');
  EXPECT_EQ(text(), "p1");
  EXPECT_EQ(exbrdata_get_force_caps(id(7)), 0);
  ex_thin_set_current(id(7), 0, 0);
  JudgeResult r{};
  EXPECT_EQ(exjudge_judge_interaction(id(7), {.kind = JUDGE_TEXT_ENTRY}, &r), 0);
  EXPECT_EQ(exbrdata_get_force_caps(id(7)), 1);
  type('a');
  type('r');
  type('!');
  EXPECT_EQ(text(), "p1AR!");
  // The field and its editor's fonts go with the test, so that no later
  // test draws with a font made here.
  dobj_broadcast(dobj_presentation_list(), 0, DOM_DESTROY, nullptr);
  dobj_reset();
  exobj_reset();
  extextq_reset();
  ed_release_fonts();
}

// --- Keys ---------------------------------------------------------------------------------

class KeyCasesTest : public pgn_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    pgn_player_resources_register();
    win::host_config().charset = win::ANSI_CHARSET;
    exkey_reset();
  }
  void TearDown() override {
    exkey_reset();
    EngineTest::TearDown();
  }
  static NodeId id(int16_t n) { return nd_make_id(1, n); }
};

// Named keys whose codes fall below 128 at printable characters lose Shift
// (Page Up to Down, Insert, Delete, F12); control codes keep it, also under
// a name.
TEST_F(KeyCasesTest, TheFilterOnNamedKeys) {
  constexpr uint16_t N = KEY_FLAG_NAMED, S = KEY_FLAG_SHIFT, C = KEY_FLAG_CTRL;
  struct Case {
    const char* what;
    KeyCode in, out;
  };
  const Case cases[] = {
      {"Page Up", key_make(N | S, 0x21), key_make(N, 0x21)},
      {"Page Down", key_make(N | S, 0x22), key_make(N, 0x22)},
      {"End", key_make(N | S, 0x23), key_make(N, 0x23)},
      {"Home", key_make(N | S, 0x24), key_make(N, 0x24)},
      {"Up", key_make(N | S, 0x26), key_make(N, 0x26)},
      {"Right", key_make(N | S, 0x27), key_make(N, 0x27)},
      {"Down", key_make(N | S, 0x28), key_make(N, 0x28)},
      {"Insert", key_make(N | S, 0x2D), key_make(N, 0x2D)},
      {"Delete", key_make(N | S, 0x2E), key_make(N, 0x2E)},
      {"F12", key_make(N | S, 0x7B), key_make(N, 0x7B)},
      {"Ctrl+Shift+Left keeps Ctrl", key_make(N | C | S, 0x25), key_make(N | C, 0x25)},
      {"Home with Caps Lock", key_make(N | S | KEY_FLAG_CAPS, 0x24), key_make(N, 0x24)},
      {"Shift+Tab keeps Shift", key_make(S, 9), key_make(S, 9)},
      {"Shift+Backspace keeps Shift", key_make(S, 8), key_make(S, 8)},
      {"a named control code keeps Shift", key_make(N | S, 9), key_make(N | S, 9)},
      {"Ctrl+Shift+Esc keeps both", key_make(N | C | S, 0x1B), key_make(N | C | S, 0x1B)},
      {"Shift+z", key_make(S, 'z'), key_make(0, 'z')},
  };
  for (const Case& c : cases) {
    KeyEvent e{.kind = KEY_EVENT_DOWN, .code = c.in, .repeat = 0, .character = 0, .reserved = 0};
    EXPECT_EQ(exkey_filter_event(&e), 1) << c.what;
    EXPECT_EQ(e.code, c.out) << c.what;
  }
}

// The keys of a response as judging asks for them: a pull-down's "s" is
// Ctrl+S only; "?" is every key; escaped bars and a trailing backslash.
TEST_F(KeyCasesTest, AResponsesKeysMatch) {
  pk::Piece p;
  p.node_count = 12;
  pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 7, "Lesson");
  pk::add_icon(p, 7, ND_INTERACTION, pk::kRootNode, 0, 8, "Question");
  response(p, 8, RESP_PULLDOWN, 7, 9, {}, "Save")
      .props.push_back({EXKEY_ITEM_KEYS, pk::prop_text("s")});
  response(p, 9, RESP_KEYPRESS, 7, 10, {}, "?");
  response(p, 10, RESP_KEYPRESS, 7, 11, {}, "Y|y|\\|");
  response(p, 11, RESP_HOT_SPOT, 7, 0, area(0, 0, 1, 1), "Help")
      .props.push_back({EXKEY_ITEM_KEYS, pk::prop_text("F1|\\")});
  put("KEYS.Q4R", pk::write_piece(p));
  ASSERT_EQ(open_world("KEYS.Q4R", 1), 0);
  open_current_piece.world = 1;
  struct Case {
    int16_t response;
    KeyCode key;
    int16_t matches;
  };
  const Case cases[] = {
      {8, key_make(KEY_FLAG_CTRL, 'S'), 1},
      {8, 's', 0},
      {8, 'S', 0},
      {9, 'x', 1},
      {9, key_parse("F1"), 1},
      {9, '?', 1},
      {10, '|', 1},
      {10, 'Y', 1},
      {10, '\\', 0},
      {11, key_parse("F1"), 1},
      {11, '\\', 1},
      {11, 'F', 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(exhotkey_key_matches(c.key, id(c.response)), c.matches)
        << c.response << " " << std::hex << c.key;
}

// --- The mouse ----------------------------------------------------------------------------

using pgn_test::Heard;

// Icon 7 shows a picture (a probe object over 10,10-60,50); the Wait icon
// 8 after it waits for a click. Subclasses build other pieces.
class MouseCasesTest : public pgn_test::MouseFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    ASSERT_EQ(task_init(), 1);
    ASSERT_NO_FATAL_FAILURE(open_presentation("MouseCasesTest", pgn_test::ProbeNotes::buttons));
  }
  void TearDown() override {
    close_presentation();
    task_term();
    StepperFixture::TearDown();
  }
  static int32_t probe() { return MouseFixture::probe({10, 10, 60, 50}); }
};

// An icon made non-movable (field 3 clear): a move of more than 5 pixels
// (a squared distance of 26 or more) makes the press no click but a drag's
// end for the object; up to 5 pixels it is a click for the Wait icon.
TEST_F(MouseCasesTest, AMoveOfMoreThanFivePixelsIsNoClick) {
  struct Case {
    int dx, dy;
    bool click;
  };
  const Case cases[] = {{5, 0, true},  {4, 3, true},   {-3, -4, true},
                        {5, 1, false}, {0, -6, false}, {-1, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    exkernel_reset();
    run();
    ASSERT_EQ(exkernel_state(), STEP_WAITING);
    heard.clear();
    exobj_erase(id(7), EXOBJ_KIND_CONTENT);
    ASSERT_NE(probe(), 0);
    exdata_set_field(id(7), 3, 0);
    mouse(win::WM_LBUTTONDOWN, 30, 30);
    mouse(win::WM_MOUSEMOVE, 30 + c.dx, 30 + c.dy);
    mouse(win::WM_LBUTTONUP, 30 + c.dx, 30 + c.dy);
    EXPECT_EQ(exkernel_state() != STEP_WAITING, c.click);
    std::vector<Heard> expected{{DOM_MOUSE_DOWN, 30, 30, 0}};
    if (!c.click) expected.push_back({DOM_DRAG_END, int16_t(30 + c.dx), int16_t(30 + c.dy), 0});
    EXPECT_EQ(heard, expected);
  }
}

// Right and middle double clicks reach the object with their down codes
// and the double-click flag; a second press while a tracker is down ends
// the first one first.
TEST_F(MouseCasesTest, DoubleClicksOfTheOtherButtons) {
  ASSERT_NE(probe(), 0);
  taken = {DOM_RBUTTON_DOWN, DOM_MBUTTON_DOWN};
  mouse(win::WM_MBUTTONDBLCLK, 20, 21);
  mouse(win::WM_MBUTTONUP, 22, 23);
  mouse(win::WM_RBUTTONDOWN, 30, 31);
  mouse(win::WM_RBUTTONDBLCLK, 32, 33);
  mouse(win::WM_RBUTTONUP, 34, 35);
  EXPECT_EQ(codes(), (std::vector<int16_t>{DOM_MBUTTON_DOWN, DOM_MBUTTON_UP, DOM_RBUTTON_DOWN,
                                           DOM_RBUTTON_UP, DOM_RBUTTON_DOWN, DOM_RBUTTON_UP}));
  ASSERT_EQ(heard.size(), 6u);
  EXPECT_EQ(heard[0], (Heard{DOM_MBUTTON_DOWN, 20, 21, 1}));
  EXPECT_EQ(heard[1], (Heard{DOM_MBUTTON_UP, 22, 23, 0}));
  EXPECT_EQ(heard[2], (Heard{DOM_RBUTTON_DOWN, 30, 31, 0}));
  EXPECT_EQ(heard[4], (Heard{DOM_RBUTTON_DOWN, 32, 33, 1}));
  EXPECT_EQ(heard[5], (Heard{DOM_RBUTTON_UP, 34, 35, 0}));
  EXPECT_EQ(win::GetCapture(), 0u);
}

// Interaction 7 waits with a highlighted hot spot (try again) over
// 100,50-200,80.
class HighlightCasesTest : public MouseCasesTest {
 protected:
  void build(pk::Piece& p) override {
    pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 7);
    pk::add_icon(p, 7, ND_INTERACTION, pk::kRootNode, 0, 10, "Q");
    pk::Bytes bytes = area(100, 50, 200, 80);
    bytes[11] = 0x40;  // highlight
    response(p, 10, RESP_HOT_SPOT, 7, 0, bytes, "Yes");
  }
};

// The highlight ends and the response is entered once 150 ms have passed
// since the press, at once when the release comes later.
TEST_F(HighlightCasesTest, TheReleaseWaitsFor150MsAfterThePress) {
  for (const uint32_t held : {0u, 1u, 100u, 149u, 150u, 151u, 400u}) {
    SCOPED_TRACE(held);
    run();
    ASSERT_EQ(exkernel_state(), STEP_WAITING);
    ASSERT_EQ(exkernel_current_node(), id(7));
    mouse(win::WM_LBUTTONDOWN, 150, 60);
    ASSERT_EQ(exclick_state(), EXCLICK_HILITE);
    const uint32_t pressed = win::clock_now_uncounted();
    win::clock_virtual_advance(held);
    mouse(win::WM_LBUTTONUP, 150, 60);
    EXPECT_EQ(win::clock_now_uncounted() - pressed, std::max<uint32_t>(held, 150));
    EXPECT_EQ(exclick_hilite_shown(), 0);
    EXPECT_EQ(exclick_state(), EXCLICK_IDLE);
    EXPECT_NE(exkernel_state(), STEP_WAITING);
  }
}

// --- Clocks -------------------------------------------------------------------------------

// A clock's task runs every 128th of the limit, at least every
// millisecond and at most every 10 seconds.
TEST(ClockPeriodCases, TheBoundsOfThePeriod) {
  struct Case {
    int32_t limit, period;
  };
  const Case cases[] = {
      {0, 1},           {1, 1},           {255, 1},          {1279999, 9999},   {1280000, 10000},
      {1280127, 10000}, {1280128, 10000}, {0x7FFFFF, 10000}, {0x800000, 10000}, {2147483647, 10000},
  };
  for (const Case& c : cases) EXPECT_EQ(exclock_period(c.limit), c.period) << c.limit;
}

}  // namespace
