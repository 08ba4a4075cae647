// The text-entry field: its placement and record, typing with the maximum,
// the field's height and ForceCaps, the action keys, the entry stored (an
// empty one too), focus and activation, the preset entry, the clipboard
// functions, saving and restoring, and the clicked word and line of a text.
#include "engine/extextq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/set.h"
#include "core/text/strl.h"
#include "display/dobj.h"
#include "display/ed.h"
#include "display/ed_private.h"
#include "display/font.h"
#include "display/key.h"
#include "display/screen.h"
#include "display/textobj.h"
#include "display/txtstyle.h"
#include "engine/exdata.h"
#include "engine/exdisp.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/extext.h"
#include "engine/exwind.h"
#include "expr/value.h"
#include "tests/engine/presentation_fixture.h"
#include "tests/engine/raw_responses.h"
#include "tests/engine/stepper_fixture.h"
#include "tests/support/screenshot.h"
#include "tools/piecekit/styles.h"
#include "tools/piecekit/text.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"

namespace {

using pgn_test::StepperFixture;

constexpr int16_t kInteraction = 7;
constexpr size_t kOptionsByte = 7;
constexpr int16_t kEntryTextId = 8201, kPresetEntryId = 8218;
constexpr int16_t kWordClicked = 8344, kLineClicked = 8345, kLastWordClicked = 8351;

pk::Bytes rect_item(int16_t l, int16_t t, int16_t r, int16_t b) {
  pk::Bytes bytes(8, 0);
  le16_put(bytes.data(), static_cast<uint16_t>(l));
  le16_put(bytes.data() + 2, static_cast<uint16_t>(t));
  le16_put(bytes.data() + 4, static_cast<uint16_t>(r));
  le16_put(bytes.data() + 6, static_cast<uint16_t>(b));
  return bytes;
}

pk::Bytes text_item(const std::string& text) {
  pk::Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

struct FieldLook {
  bool exists = false;
  win::RECT bounds{};
  ExTextqData data{};
  int32_t key = 0;
  uint16_t mode = 0;
  std::string text;
  int16_t sel_start = 0, sel_end = 0;
};

class ExtextqTest : public StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    window_ = presentation_.open("ExtextqTest");
    ASSERT_NE(window_, 0u);
    // Texts are measured in Arial 12 (the test fonts' Liberation Sans).
    // Fonts and styles another test made are not ours (an editor's cached
    // fonts were made from another catalogue).
    ed_release_fonts();
    txtstyle_term();
    font_term();
    win::gdi_set_font_catalogue(catalogue_.get());
    ASSERT_EQ(font_init(), 1);
    ASSERT_EQ(txtstyle_init(), 1);
    engine_objects_start(window_, ScreenWindow::now, ObjectKeeper::windowing);
    piece_ = piece_of(20);
    // A new field's editor types in style 2, an item-17 text's in its own.
    pk::StyleTable styles = pk::kit_arial_styles(12);
    styles.styles.push_back(styles.styles.front());
    styles.styles.back().number = 2;
    piece_.text_styles = pk::style_table(pk::Order::little, styles);
    pk::add_icon(piece_, pk::kRootNode, ND_MAP, 0, 0, kInteraction);
  }
  void TearDown() override {
    ex_records_end();
    ex_input_state.pres_window = 0;
    ex_input_state.paused = 0;
    engine_objects_clear(ObjectKeeper::windowing);
    extextq_reset();
    // While the fonts' drawing layer lives (an editor another test left
    // keeps the cache from emptying itself).
    ed_release_fonts();
    txtstyle_term();
    font_term();
    win::gdi_set_font_catalogue(nullptr);
    presentation_.close();
    StepperFixture::TearDown();
  }

  // The interaction under the root with its options (common byte 7).
  pk::Icon& interaction(uint8_t options = 0) {
    pk::Icon& icon = pk::add_icon(piece_, kInteraction, ND_INTERACTION, pk::kRootNode, 0);
    icon.common[kOptionsByte] = options;
    return piece_.icons.back();
  }
  void open_piece() {
    open(piece_);
    ASSERT_EQ(ex_records_begin(nullptr), 0);
    ex_input_state.pres_window = window_;
  }
  // The piece opened and run until the interaction waits.
  void open_and_wait() {
    open_piece();
    exkernel_reset();
    for (int i = 0; i < 20 && exkernel_state() != STEP_WAITING; ++i) exkernel_step();
    ASSERT_EQ(exkernel_state(), STEP_WAITING);
  }
  NodeId ia() const { return current_ ? current_ : id(kInteraction); }
  // A running piece waiting at an interaction whose one text-entry response
  // ("rome", exit) misses every other entry; `action_keys` is item 10,
  // `calc` a line of the interaction's calculation.
  void wait_for_entry(const std::string& action_keys, const std::string& calc = "") {
    piece_ = piece_of(12);
    pk::add_icon(piece_, pk::kRootNode, ND_MAP, 0, 0, kInteraction);
    pk::Icon& q =
        pk::add_icon(piece_, kInteraction, ND_INTERACTION, pk::kRootNode, 0, 8, "Question");
    if (!action_keys.empty()) q.props.push_back({EXTEXTQ_ITEM_ACTION_KEYS, text_item(action_keys)});
    if (!calc.empty()) pk::add_calc_line(q, calc);
    raw_responses::response(piece_, 8, ND_CLASS_TEXT_ENTRY, kInteraction, 0,
                            pk::Bytes{static_cast<uint8_t>(1 << 2 | BRANCH_EXIT << 4)}, "rome");
    ASSERT_NO_FATAL_FAILURE(open_and_wait());
    ASSERT_TRUE(look().exists);
  }

  FieldLook look() {
    FieldLook f;
    DisplayObject* o = exobj_find(EXTEXTQ_KIND, ia());
    if (!o) return f;
    f.exists = true;
    f.bounds = o->bounds;
    f.data = extextq_data(o);
    f.key = exobj_key(o);
    f.mode = o->flags & DOBJ_DRAWMODE_MASK;
    if (TextEdit* ed = textobj_editor(o)) {
      char buffer[512] = {};
      ed_read_text(ed, 0, ed_text_length(ed), buffer, sizeof buffer);
      f.text = buffer;
      ed_get_selection(ed, &f.sel_start, &f.sel_end);
    }
    dml_unlock(dobj_presentation_list());
    return f;
  }
  int32_t send(int16_t code, DomMessage* m) {
    DisplayObject* o = exobj_find(EXTEXTQ_KIND, ia());
    if (!o) return -99;
    const int32_t answer = dobj_send(o, code, m);
    dml_unlock(dobj_presentation_list());
    return answer;
  }
  int32_t type_char(char c) {
    DomMessage m{};
    m.key_data = static_cast<uint8_t>(c);
    return send(DOM_CHAR, &m);
  }
  void type(const std::string& text) {
    for (char c : text) type_char(c);
  }
  int32_t key_down(uint16_t code, uint16_t flags = 0) {
    DomMessage m{};
    m.key_data = static_cast<int16_t>(code);
    m.key_flags = static_cast<int16_t>(flags);
    return send(DOM_KEY_DOWN, &m);
  }
  std::string entry() {
    const char* cache = exvar_get_entry_cache(ia());
    return cache ? cache : "<none>";
  }
  static std::string stored_text(int16_t var) {
    Value v;
    ev_clear_value(&v);
    if (!exvar_get_stored(var, &v)) return "<none>";
    ev_convert(&v, VT_STRING);
    const char* chars = exvar_lock_data(&v);
    std::string s = chars ? chars : "";
    exvar_unlock_data(&v);
    ev_free_value(&v);
    return s;
  }

  TestPresentation presentation_;
  win::HWND window_ = 0;
  pk::Piece piece_;
  NodeId current_ = 0;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
};

// The field lies where item 13 puts it unless 1036-1039 say otherwise; it
// is at least one line high and 5 wide; it is kind 2 on top, drawn in the
// background and direct modes, active and focused; the marker adds its box
// to the bounds.
TEST_F(ExtextqTest, PlacesCreatesAndFocusesTheField) {
  struct Case {
    pk::Bytes rect;
    std::vector<pk::Expression> expressions;
    win::RECT expected;
  };
  const Case cases[] = {
      {{}, {}, {150, 150, 320, 168}},
      {rect_item(10, 20, 110, 60), {}, {10, 20, 110, 60}},
      {rect_item(10, 20, 110, 60),
       {{.tag = 1036, .source = "30"}, {.tag = 1039, .source = "50"}},
       {30, 20, 130, 70}},
      {rect_item(10, 20, 110, 60), {{.tag = 1038, .source = "2"}}, {10, 20, 15, 60}},
  };
  // The field's interaction first, then one for each case.
  pk::Icon& own = interaction(EXTEXTQ_OPT_MARKER);
  own.next = kInteraction + 1;
  own.props.push_back({EXTEXTQ_ITEM_RECT, rect_item(40, 50, 140, 52)});
  for (int16_t i = 0; i < 4; ++i) {
    const int16_t n = static_cast<int16_t>(kInteraction + 1 + i);
    pk::Icon& icon = pk::add_icon(piece_, n, ND_INTERACTION, pk::kRootNode, i < 3 ? n + 1 : 0);
    if (!cases[i].rect.empty()) icon.props.push_back({EXTEXTQ_ITEM_RECT, cases[i].rect});
    icon.expressions = cases[i].expressions;
  }
  open_piece();
  for (int16_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    win::RECT placed{};
    extextq_place(id(static_cast<int16_t>(kInteraction + 1 + i)), &placed);
    EXPECT_EQ(placed.left, cases[i].expected.left);
    EXPECT_EQ(placed.top, cases[i].expected.top);
    EXPECT_EQ(placed.right, cases[i].expected.right);
    EXPECT_EQ(placed.bottom, cases[i].expected.bottom);
  }

  ASSERT_EQ(extextq_create(ia()), 1);
  const FieldLook f = look();
  ASSERT_TRUE(f.exists);
  EXPECT_EQ(f.data.interaction, ia());
  EXPECT_EQ(f.data.active, 1);
  EXPECT_EQ(f.data.border, 0);
  EXPECT_EQ(f.data.marker_shown, 1);
  EXPECT_EQ(f.data.line_height, 18);       // measured in Arial 12, not the default 20
  EXPECT_EQ(f.data.action_keys, nullptr);  // Enter acts
  EXPECT_EQ(f.key, EXTEXTQ_KEY_ACTIVE);
  EXPECT_EQ(f.mode, DRAWMODE_BACKGROUND | DRAWMODE_DIRECT);
  EXPECT_EQ(f.bounds.left, 40);
  EXPECT_EQ(f.bounds.top, 50);
  EXPECT_EQ(f.bounds.right, 140);
  EXPECT_EQ(f.bounds.bottom, 50 + f.data.line_height + 2);  // grown to one line
  EngineActiveObject active{};
  exwind_get_active(&active);
  EXPECT_EQ(active.node, ia());
  EXPECT_EQ(active.kind, EXTEXTQ_KIND);
  DomMessage m{};
  send(DOM_GET_BOUNDS, &m);
  EXPECT_EQ(m.rect.left, 40 - EXTEXTQ_MARKER_MARGIN);
  EXPECT_EQ(m.rect.right, 140);
  // Made again, the field is the same one with its text selected.
  type("ab");
  ASSERT_EQ(extextq_create(ia()), 1);
  EXPECT_EQ(look().text, "ab");
  EXPECT_EQ(look().sel_start, 0);
  EXPECT_EQ(look().sel_end, 2);
}

// Typing stores the entry at each change; at the maximum the next
// character is refused unless it replaces a selection; Backspace counts;
// ForceCaps turns lower-case letters to capitals; a character that would
// make the text taller than one and a half lines is taken out again.
TEST_F(ExtextqTest, TypingKeepsTheMaximumForceCapsAndTheHeight) {
  interaction().expressions.push_back({.tag = EXTEXTQ_ATTR_MAX_CHARS, .source = "3"});
  open_piece();
  ASSERT_EQ(extextq_create(ia()), 1);
  EXPECT_EQ(type_char('a'), 1);
  EXPECT_EQ(entry(), "a");
  type("bcd");
  EXPECT_EQ(look().text, "abc");
  EXPECT_EQ(entry(), "abc");
  EXPECT_EQ(key_down(8), 1);  // Backspace
  EXPECT_EQ(look().text, "ab");
  EXPECT_EQ(entry(), "ab");
  exbrdata_set_force_caps(ia(), 1);
  type("x");
  EXPECT_EQ(look().text, "abX");
  // A selection is replaced even at the maximum.
  extextq_activate(ia(), EXTEXTQ_SELECT_ALL, 1);
  type("q7");
  EXPECT_EQ(look().text, "Q7");
  EXPECT_EQ(entry(), "Q7");
  exbrdata_set_force_caps(ia(), 0);
  extextq_activate(ia(), EXTEXTQ_SELECT_ALL, 1);
  key_down(8);
  EXPECT_EQ(look().text, "");
  EXPECT_EQ(entry(), "");
}

// Enter acts by default: its key-down is taken and judges (a miss counts a
// try and selects the entry again), its character is not typed. With Tab
// and Esc as action keys Enter is typed where it fits and Tab is never
// typed.
TEST_F(ExtextqTest, ActionKeysJudgeAndAreNotTyped) {
  wait_for_entry("");
  type("paris");
  EXPECT_EQ(exbrdata_get_count(ia()), 0);
  EXPECT_EQ(key_down('\r'), 1);
  EXPECT_EQ(exbrdata_get_count(ia()), 1);
  EXPECT_EQ(look().sel_start, 0);
  EXPECT_EQ(look().sel_end, 5);
  EXPECT_EQ(type_char('\r'), 0);
  EXPECT_EQ(type_char('\t'), 0);
  EXPECT_EQ(look().text, "paris");
  EXPECT_EQ(entry(), "paris");
}

TEST_F(ExtextqTest, NamedActionKeysLetEnterBeTypedWhereItFits) {
  // Interaction 7's field has one line, 8's room for more.
  const int16_t bottoms[] = {28, 90};
  for (int16_t i = 0; i < 2; ++i) {
    const int16_t n = static_cast<int16_t>(kInteraction + i);
    pk::Icon& icon = pk::add_icon(piece_, n, ND_INTERACTION, pk::kRootNode, i == 0 ? n + 1 : 0);
    icon.props.push_back({EXTEXTQ_ITEM_ACTION_KEYS, text_item("Tab|Esc|\\|")});
    icon.props.push_back({EXTEXTQ_ITEM_RECT, rect_item(10, 10, 200, bottoms[i])});
  }
  open_piece();
  for (int16_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    current_ = id(static_cast<int16_t>(kInteraction + i));
    ASSERT_EQ(extextq_create(ia()), 1);
    const MemBlockRef keys = look().data.action_keys;
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(set_count(keys), 3);
    EXPECT_EQ(lset_contains(keys, key_parse("Tab")), 1);
    EXPECT_EQ(lset_contains(keys, key_parse("Esc")), 1);
    EXPECT_EQ(lset_contains(keys, '|'), 1);
    type("a");
    EXPECT_EQ(type_char('\r'), 1);
    type("b");
    // A second line fits only into the taller field.
    const std::string typed = i == 1 ? "a\rb" : "ab";
    EXPECT_EQ(look().text, typed);
    EXPECT_EQ(entry(), typed);
    EXPECT_EQ(type_char('\t'), 0);
    EXPECT_EQ(type_char('|'), 0);
    EXPECT_EQ(key_down('\r'), 1);  // taken by the editor, not acting
    EXPECT_EQ(look().text, typed);
  }
}

// The editor takes every key first: Backspace as an action key deletes,
// then judges the shortened entry; a key that is no action key only edits.
TEST_F(ExtextqTest, ActionKeysGoToTheEditorFirst) {
  wait_for_entry("Backspace|Esc");
  type("paris");
  EXPECT_EQ(key_down(8), 1);
  EXPECT_EQ(exbrdata_get_count(ia()), 1);
  EXPECT_EQ(look().text, "pari");
  EXPECT_EQ(entry(), "pari");
  // The miss selected the entry: Delete removes it without judging.
  const KeyCode del = key_parse("Delete");
  ASSERT_NE(del, 0u);
  EXPECT_EQ(key_down(static_cast<uint16_t>(del), static_cast<uint16_t>(del >> 16)), 1);
  EXPECT_EQ(exbrdata_get_count(ia()), 1);
  EXPECT_EQ(look().text, "");
  EXPECT_EQ(entry(), "");
}

// Without action keys Enter judges with Shift or Ctrl held as well; with
// Alt, or as a named key of that code, it does not.
TEST_F(ExtextqTest, EnterJudgesWithShiftOrCtrlWithoutActionKeys) {
  wait_for_entry("");
  type("paris");
  const struct {
    uint16_t flags;
    int16_t tries;
  } cases[] = {{0, 1},
               {KEY_FLAG_SHIFT, 2},
               {KEY_FLAG_CTRL, 3},
               {KEY_FLAG_SHIFT | KEY_FLAG_CTRL, 4},
               {KEY_FLAG_SHIFT | KEY_FLAG_CAPS, 5},
               {KEY_FLAG_ALT, 5},
               {KEY_FLAG_NAMED, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(key_down('\r', c.flags), 1);
    EXPECT_EQ(exbrdata_get_count(ia()), c.tries);
  }
  EXPECT_EQ(look().text, "paris");
}

// Taking the focus again, the field's editor draws into the window that
// shows it now.
TEST_F(ExtextqTest, TheFocusPutsTheEditorIntoTheShownWindow) {
  interaction();
  open_piece();
  ASSERT_EQ(extextq_create(ia()), 1);
  exwind_activate(0, 0);
  DisplayObject* o = exobj_find(EXTEXTQ_KIND, ia());
  ASSERT_NE(o, nullptr);
  TextEdit* ed = textobj_editor(o);
  dml_unlock(dobj_presentation_list());
  ASSERT_NE(ed, nullptr);
  ed_set_window(ed, 0);
  ASSERT_EQ(exwind_activate(EXTEXTQ_KIND, ia()), 1);
  EXPECT_EQ(ed->window, screen_window());
  EXPECT_NE(ed->window, 0u);
}

// In a waiting interaction with Tab, Esc and "|" as action keys, Tab's and
// Esc's key-downs judge (each miss a try) and Enter's does not.
TEST_F(ExtextqTest, NamedActionKeysJudgeAndEnterDoesNot) {
  wait_for_entry("Tab|Esc|\\|");
  type("a");
  EXPECT_EQ(key_down('\r'), 1);
  EXPECT_EQ(exbrdata_get_count(ia()), 0);
  EXPECT_EQ(look().text, "a");
  const KeyCode tab = key_parse("Tab"), esc = key_parse("Esc");
  EXPECT_EQ(key_down(static_cast<uint16_t>(tab), static_cast<uint16_t>(tab >> 16)), 1);
  EXPECT_EQ(exbrdata_get_count(ia()), 1);
  EXPECT_EQ(key_down(static_cast<uint16_t>(esc), static_cast<uint16_t>(esc >> 16)), 1);
  EXPECT_EQ(exbrdata_get_count(ia()), 2);
  EXPECT_EQ(look().text, "a");
  EXPECT_EQ(entry(), "a");
}

// A double-byte character comes as a lead and a trail byte: ForceCaps and
// the action keys leave its trail alone (here 'a' and '|'), and at one byte
// below the maximum it is refused whole, the byte after it typed on its own.
TEST_F(ExtextqTest, DoubleByteCharactersAreTypedAndRefusedWhole) {
  struct Charset {
    Charset() { use(win::SHIFTJIS_CHARSET); }
    ~Charset() { use(win::ANSI_CHARSET); }
    static void use(uint8_t charset) {
      win::host_config().charset = charset;
      strl_init(0, 7);
    }
  } shift_jis;
  pk::Icon& icon = interaction();
  icon.props.push_back({EXTEXTQ_ITEM_ACTION_KEYS, text_item("Tab|\\|")});
  icon.expressions.push_back({.tag = EXTEXTQ_ATTR_MAX_CHARS, .source = "6"});
  open_piece();
  ASSERT_EQ(extextq_create(ia()), 1);
  exbrdata_set_force_caps(ia(), 1);
  EXPECT_EQ(type_char('|'), 0);
  type("a");
  EXPECT_EQ(type_char('\x82'), 1);
  EXPECT_EQ(look().text, "A") << "the lead byte is held";
  EXPECT_EQ(type_char('a'), 1);
  EXPECT_EQ(type_char('\x82'), 1);
  EXPECT_EQ(type_char('|'), 1);
  EXPECT_EQ(look().text,
            "A\x82"
            "a\x82|");
  EXPECT_EQ(entry(),
            "A\x82"
            "a\x82|");
  EXPECT_EQ(type_char('\x83'), 1);
  EXPECT_EQ(type_char('a'), 1);
  EXPECT_EQ(look().text,
            "A\x82"
            "a\x82|")
      << "no room for both bytes";
  type("b");
  EXPECT_EQ(look().text,
            "A\x82"
            "a\x82|B");
  EXPECT_EQ(entry(),
            "A\x82"
            "a\x82|B");
}

// The entry is stored as typed; an empty field stores the empty entry and
// answers 0.
TEST_F(ExtextqTest, StoresTheEntryAndTheEmptyEntry) {
  interaction(EXTEXTQ_OPT_IGNORE_EMPTY);
  open_piece();
  EXPECT_EQ(extextq_store_entry(ia()), 0);  // no field
  EXPECT_EQ(entry(), "<none>");
  ASSERT_EQ(extextq_create(ia()), 1);
  EXPECT_EQ(extextq_store_entry(ia()), 0);
  EXPECT_EQ(entry(), "");
  EXPECT_EQ(extextq_length(ia()), 0);
  type("rome");
  EXPECT_EQ(extextq_store_entry(ia()), 1);
  EXPECT_EQ(extextq_length(ia()), 4);
  MemBlockOwner text(extextq_text(ia()));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(text.get()), "rome");
}

// An inactive field takes no keys, refuses the focus and is hit over its
// whole rectangle; deactivating gives up the focus; after a match it is
// stacked at 0; the engine's pause deactivates it and its resume while
// nothing waits leaves it inactive.
TEST_F(ExtextqTest, ActivationFocusAndPause) {
  interaction();
  open_piece();
  ASSERT_EQ(extextq_create(ia()), 1);
  type("ab");
  EXPECT_EQ(extextq_deactivate(ia()), 1);
  EngineActiveObject active{};
  exwind_get_active(&active);
  EXPECT_EQ(active.node, 0u);
  EXPECT_EQ(look().data.active, 0);
  EXPECT_EQ(type_char('c'), 0);
  EXPECT_EQ(key_down('\r'), 0);
  EXPECT_EQ(look().text, "ab");
  EXPECT_EQ(exwind_activate(EXTEXTQ_KIND, ia()), 0);
  DomMessage hit{};
  hit.point = {151, 152};
  EXPECT_EQ(send(DOM_HIT_TEST, &hit), -1);
  hit.point = {149, 152};
  EXPECT_EQ(send(DOM_HIT_TEST, &hit), 0);

  EXPECT_EQ(extextq_activate(ia(), EXTEXTQ_KEEP_TEXT, 0), 1);
  exwind_get_active(&active);
  EXPECT_EQ(active.node, ia());  // nothing had the focus
  EXPECT_EQ(look().sel_start, look().sel_end);
  type("c");
  EXPECT_EQ(look().text, "abc");

  extextq_after_match(ia());
  EXPECT_EQ(look().data.active, 0);
  EXPECT_EQ(look().key, EXTEXTQ_KEY_MATCHED);
  extextq_pause(ia(), 0);
  EXPECT_EQ(look().key, EXTEXTQ_KEY_ACTIVE);
  extextq_pause(ia(), 1);  // the stepper does not wait here
  EXPECT_EQ(look().data.active, 0);
  EXPECT_EQ(extextq_activate(id(9), EXTEXTQ_KEEP_TEXT, 1), 0);
  EXPECT_EQ(extextq_deactivate(id(9)), 0);
}

// Placing an existing field moves it back to its rectangle at the minimum
// size; the marker's box comes and goes with the marker; a resume while
// the stepper waits takes input again with the text kept and the focus.
TEST_F(ExtextqTest, PlacingAMarkerAndResumingWhileWaiting) {
  wait_for_entry("");
  type("ab");
  const int16_t line_height = look().data.line_height;
  DomMessage moved{};
  moved.rect = {10, 10, 60, 80};
  ASSERT_EQ(send(DOM_SET_BOUNDS, &moved), 0);
  ASSERT_EQ(look().bounds.left, 10);
  win::RECT placed{};
  extextq_place(ia(), &placed);
  EXPECT_EQ(placed.left, 150);
  EXPECT_EQ(placed.bottom, 168);
  EXPECT_EQ(look().bounds.left, 150);
  EXPECT_EQ(look().bounds.top, 150);
  EXPECT_EQ(look().bounds.right, 320);
  EXPECT_EQ(look().bounds.bottom, std::max<int32_t>(168, 150 + line_height + 2));

  DomMessage m{};
  extextq_show_marker(ia(), 1);
  EXPECT_EQ(look().data.marker_shown, 1);
  send(DOM_GET_BOUNDS, &m);
  EXPECT_EQ(m.rect.left, 150 - EXTEXTQ_MARKER_MARGIN);
  extextq_show_marker(ia(), 0);
  send(DOM_GET_BOUNDS, &m);
  EXPECT_EQ(m.rect.left, 150);

  extextq_pause(ia(), 0);
  EXPECT_EQ(look().data.active, 0);
  EngineActiveObject active{};
  exwind_get_active(&active);
  EXPECT_EQ(active.node, 0u);
  extextq_pause(ia(), 1);
  EXPECT_EQ(look().data.active, 1);
  exwind_get_active(&active);
  EXPECT_EQ(active.node, ia());
  EXPECT_EQ(look().text, "ab");
  EXPECT_EQ(look().sel_start, 2);
  EXPECT_EQ(look().sel_end, 2);
}

// The mouse: an active field is hit as a text; a press focuses it and
// places the caret, a double press selects the word, a drag extends the
// selection; an inactive field takes no press.
TEST_F(ExtextqTest, TheMouseFocusesAndSelects) {
  interaction();
  open_piece();
  ASSERT_EQ(extextq_create(ia()), 1);
  type("hello world");
  exwind_activate(0, 0);
  DomMessage m{};
  m.point = {152, 155};
  EXPECT_NE(send(DOM_HIT_TEST, &m), 0);
  m.argument = 0;
  EXPECT_EQ(send(DOM_MOUSE_DOWN, &m), 1);
  EngineActiveObject active{};
  exwind_get_active(&active);
  EXPECT_EQ(active.node, ia());
  EXPECT_EQ(look().sel_start, 0);
  EXPECT_EQ(look().sel_end, 0);
  m.point = {310, 155};
  EXPECT_EQ(send(DOM_MOUSE_TRACK, &m), 1);
  EXPECT_EQ(look().sel_start, 0);
  EXPECT_EQ(look().sel_end, 11);
  EXPECT_EQ(send(DOM_MOUSE_UP, &m), 1);
  m.point = {152, 155};
  m.argument = 1;
  EXPECT_EQ(send(DOM_MOUSE_DOWN, &m), 1);
  EXPECT_EQ(look().sel_start, 0);
  EXPECT_EQ(look().sel_end, 5);
  extextq_deactivate(ia());
  EXPECT_EQ(send(DOM_MOUSE_DOWN, &m), 0);
  EXPECT_EQ(send(DOM_MOUSE_TRACK, &m), 0);
}

// PresetEntry fills the field, is stored as the entry and is selected; an
// empty preset changes nothing unless forced.
TEST_F(ExtextqTest, PresetEntryFillsTheField) {
  interaction();
  open_piece();
  ASSERT_EQ(extextq_create(ia()), 1);
  type("old");
  extextq_load_preset(ia(), 0, 1);
  EXPECT_EQ(look().text, "old");
  extextq_load_preset(ia(), 1, 1);
  EXPECT_EQ(look().text, "");
  EXPECT_EQ(entry(), "");
  exvar_set_string(ia(), kPresetEntryId, ia(), "paris");
  extextq_load_preset(ia(), 0, 1);
  EXPECT_EQ(look().text, "paris");
  EXPECT_EQ(entry(), "paris");
  EXPECT_EQ(look().sel_start, 0);
  EXPECT_EQ(look().sel_end, 5);
  (void)kEntryTextId;
}

// TextCut takes the selection to the clipboard and the entry follows;
// TextPaste puts it back; TextCopy leaves the text; each answers 0, and
// without a current interaction nothing happens.
TEST_F(ExtextqTest, ClipboardFunctionsActOnTheCurrentField) {
  interaction();
  open_piece();
  ASSERT_EQ(extextq_create(ia()), 1);
  type("london");
  EXPECT_EQ(TextCut(0, nullptr), 0);  // no current interaction
  EXPECT_EQ(look().text, "london");
  ex_thin_set_current(ia(), 0, 0);
  extextq_activate(ia(), EXTEXTQ_SELECT_ALL, 1);
  EXPECT_EQ(TextCopy(0, nullptr), 0);
  EXPECT_EQ(look().text, "london");
  EXPECT_EQ(TextCut(0, nullptr), 0);
  EXPECT_EQ(look().text, "");
  EXPECT_EQ(entry(), "");
  EXPECT_EQ(TextPaste(0, nullptr), 0);
  EXPECT_EQ(TextPaste(0, nullptr), 0);
  EXPECT_EQ(look().text, "londonlondon");
  EXPECT_EQ(entry(), "londonlondon");
}

// A paste is the editor's: the field's maximum (here 3) limits typing
// only, and the entry follows the pasted text.
TEST_F(ExtextqTest, APasteIsNotCutAtTheMaximum) {
  interaction().expressions = {{.tag = EXTEXTQ_ATTR_MAX_CHARS, .source = "3"}};
  open_piece();
  ASSERT_EQ(extextq_create(ia()), 1);
  type("london");
  EXPECT_EQ(look().text, "lon");
  ex_thin_set_current(ia(), 0, 0);
  extextq_activate(ia(), EXTEXTQ_SELECT_ALL, 1);
  ASSERT_EQ(TextCopy(0, nullptr), 0);
  extextq_activate(ia(), EXTEXTQ_KEEP_TEXT, 1);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(TextPaste(0, nullptr), 0);
  EXPECT_EQ(look().text, "lonlonlonlon");
  EXPECT_EQ(entry(), "lonlonlonlon");
  EXPECT_EQ(type_char('x'), 1);
  EXPECT_EQ(look().text, "lonlonlonlon") << "typing stays refused";
}

// The field's text goes with the saved display list and comes back into a
// new editor, with its action keys parsed again.
TEST_F(ExtextqTest, SavesAndRestoresItsText) {
  interaction().props.push_back({EXTEXTQ_ITEM_ACTION_KEYS, text_item("Tab")});
  open_piece();
  ASSERT_EQ(extextq_create(ia()), 1);
  type("oslo");
  struct Saved {
    std::vector<uint8_t> bytes;
    int32_t tag = 0;
  } saved;
  DomMessage out{};
  out.context = &saved;
  out.state_writer = [](MemBlockRef block, int32_t tag, void* context) {
    auto* s = static_cast<Saved*>(context);
    s->bytes.assign(block, block + mem_size(block));
    s->tag = tag;
  };
  EXPECT_EQ(send(DOM_SAVE_STATE, &out), 0);
  EXPECT_EQ(saved.tag, EXTEXTQ_STATE_TAG);
  ASSERT_FALSE(saved.bytes.empty());
  const win::RECT before = look().bounds;
  DomMessage in{};
  in.context = &saved;
  in.state_reader = [](int32_t tag, void* context) -> MemBlockRef {
    auto* s = static_cast<Saved*>(context);
    if (tag != s->tag) return nullptr;
    MemBlockRef b = mem_alloc(static_cast<int32_t>(s->bytes.size()), MEM_MOVABLE);
    std::memcpy(b, s->bytes.data(), s->bytes.size());
    return b;
  };
  // The record as a restored list has it: its pointers name nothing live.
  {
    DisplayObject* o = exobj_find(EXTEXTQ_KIND, ia());
    ASSERT_NE(o, nullptr);
    TextEdit* old_editor = textobj_editor(o);
    const MemBlockRef old_keys = extextq_data(o).action_keys;
    dobj_send(o, DOM_RESTORE_STATE, &in);
    dml_unlock(dobj_presentation_list());
    ed_free(old_editor);
    set_free(old_keys);
  }
  const FieldLook f = look();
  EXPECT_EQ(f.text, "oslo");
  EXPECT_EQ(f.bounds.left, before.left);
  EXPECT_EQ(f.bounds.bottom, before.bottom);
  ASSERT_NE(f.data.action_keys, nullptr);
  EXPECT_EQ(lset_contains(f.data.action_keys, key_parse("Tab")), 1);
  // A key list the record names that is not live is never freed.
  DisplayObject* o = exobj_find(EXTEXTQ_KIND, ia());
  ASSERT_NE(o, nullptr);
  const MemBlockRef live = f.data.action_keys;
  uint8_t other_run[8] = {};
  uint8_t* stale = other_run;
  std::memcpy(reinterpret_cast<uint8_t*>(o) + EXTEXTQ_DATA_OFFSET + 6, &stale, sizeof stale);
  EXPECT_EQ(extextq_data(o).action_keys, nullptr);
  dobj_send(o, DOM_DESTROY, nullptr);
  o->flags |= DOBJ_DELETED;
  dml_unlock(dobj_presentation_list());
  set_free(live);
}

// A press on a Display icon's text sets WordClicked and LineClicked and
// their Last forms, even where the text has no hot text; a press beside
// the characters leaves them.
TEST_F(ExtextqTest, APressOnATextSetsTheClickedWordAndLine) {
  open_piece();
  std::vector<uint8_t> record(EXTEXT_RECORD_SIZE, 0);
  auto* object = reinterpret_cast<DisplayObject*>(record.data());
  object->length = static_cast<int16_t>(EXTEXT_RECORD_SIZE);
  object->proc = textobj_proc;
  const pk::Bytes stored =
      pk::stored_text(pk::Order::little, pk::plain_text("alpha beta\rgamma", {0, 0, 200, 100}));
  ASSERT_EQ(textobj_load_text(stored.data(), static_cast<int32_t>(stored.size()), 1,
                              screen_window(), object),
            1);
  ed_layout(textobj_editor(object), 0, nullptr, 0, 0, 0);
  EXPECT_EQ(extext_note_click(object, {150, 90}), 0);
  EXPECT_EQ(stored_text(kWordClicked), "<none>");
  DomMessage m{};
  m.point = {2, 25};  // the second line
  extext_proc(object, DOM_MOUSE_DOWN, &m);
  EXPECT_EQ(stored_text(kWordClicked), "gamma");
  EXPECT_EQ(stored_text(kLastWordClicked), "gamma");
  EXPECT_EQ(stored_text(kLineClicked), "2");
  dobj_send(object, DOM_DESTROY, nullptr);
}

// ForceCaps set by the interaction's calculation makes typed letters
// capitals.
TEST_F(ExtextqTest, ForceCapsSetByACalculation) {
  wait_for_entry("", "ForceCaps := 1");
  EXPECT_EQ(exbrdata_get_force_caps(ia()), 1);
  type("paris 2");
  EXPECT_EQ(look().text, "PARIS 2");
  EXPECT_EQ(entry(), "PARIS 2");
}

// The live path: a press on a shown Display icon reaches its texts through
// the display's own procedure, the top text first; a press beside every
// text leaves the clicked word as it was.
TEST_F(ExtextqTest, APressOnADisplayIconNamesTheWordOfItsTopText) {
  pk::PigWriter pig(pk::Order::little, {0, 0, 200, 60});
  pk::add_stored_text(pig, {0, 0, 200, 60}, pk::plain_text("under", {0, 0, 200, 60}));
  pk::add_stored_text(pig, {0, 0, 200, 60}, pk::plain_text("above", {0, 0, 200, 60}));
  pk::add_icon(piece_, kInteraction, ND_DISPLAY, pk::kRootNode, 0);
  pk::add_display_picture(piece_, kInteraction, pig.bytes());
  open_piece();
  ASSERT_NE(exdisp_show(ia(), EXDISP_SHOW_EXECUTE), 0);
  DisplayObject* o = exobj_find(EXOBJ_KIND_CONTENT, ia());
  ASSERT_NE(o, nullptr);
  DomMessage m{};
  m.point = {150, 50};
  dobj_send(o, DOM_MOUSE_DOWN, &m);
  EXPECT_EQ(stored_text(kWordClicked), "<none>");
  m.point = {5, 5};
  dobj_send(o, DOM_MOUSE_DOWN, &m);
  dml_unlock(dobj_presentation_list());
  EXPECT_EQ(stored_text(kWordClicked), "above");
  EXPECT_EQ(stored_text(kLineClicked), "1");
}

// A field made while the engine is paused shows its dotted frame; with the
// marker option the marker stands left of it; the typed answer is drawn in
// the field's style.
TEST_F(ExtextqTest, DrawsTheTypedAnswerWithItsMarkerAndFrame) {
  interaction(EXTEXTQ_OPT_MARKER).props.push_back({EXTEXTQ_ITEM_RECT, rect_item(60, 40, 220, 58)});
  open_piece();
  ex_input_state.paused = 1;
  ASSERT_EQ(extextq_create(ia()), 1);
  ex_input_state.paused = 0;
  EXPECT_EQ(look().data.border, 1);
  EXPECT_EQ(look().data.active, 0);
  ASSERT_EQ(extextq_activate(ia(), EXTEXTQ_KEEP_TEXT, 1), 1);
  type("Paris");
  exwind_update_screen();
  const auto c =
      pgn_test::compare_screenshot(presentation_.host->screen, 30, 30, 200, 40,
                                   PGN_ENGINE_GOLDEN "/extextq_field.png", PGN_ENGINE_OUT);
  EXPECT_TRUE(c.ok()) << c.message;
}

// A field whose interaction names a stored text (item 17) types in that
// text's style and starts empty.
TEST_F(ExtextqTest, TakesTheStyleOfItsStoredText) {
  pk::add_stored_text(interaction(), pk::Order::little,
                      pk::plain_text("ignored", {0, 0, 80, 20}, 1));
  open_piece();
  ASSERT_EQ(extextq_create(ia()), 1);
  EXPECT_EQ(look().text, "");
  EXPECT_EQ(look().bounds.left, 150);
  EXPECT_EQ(look().bounds.right, 320);
  type("oui");
  EXPECT_EQ(look().text, "oui");
  DisplayObject* o = exobj_find(EXTEXTQ_KIND, ia());
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(ed_style_at(textobj_editor(o), 0), 1);
  dml_unlock(dobj_presentation_list());
}

// In a running piece: the interaction's field is made when it waits; with
// maximum 3 and auto-judge the third character judges the entry at once; a
// miss counts a try and selects the entry again; the right answer exits.
TEST_F(ExtextqTest, TheThirdCharacterJudgesAtTheMaximum) {
  piece_ = piece_of(12);
  piece_.text_styles = pk::style_table(pk::Order::little, pk::kit_arial_styles(12));
  pk::add_icon(piece_, pk::kRootNode, ND_MAP, 0, 0, kInteraction);
  pk::Icon& q = pk::add_icon(piece_, kInteraction, ND_INTERACTION, pk::kRootNode, 0, 8, "Question");
  q.common[kOptionsByte] = EXTEXTQ_OPT_AUTO_JUDGE;
  q.expressions.push_back({.tag = EXTEXTQ_ATTR_MAX_CHARS, .source = "3"});
  // Correct, exit.
  raw_responses::response(piece_, 8, ND_CLASS_TEXT_ENTRY, kInteraction, 0,
                          pk::Bytes{static_cast<uint8_t>(1 << 2 | BRANCH_EXIT << 4)}, "abc");
  ASSERT_NO_FATAL_FAILURE(open_and_wait());
  ASSERT_TRUE(look().exists);
  type("xy");
  EXPECT_EQ(exbrdata_get_count(ia()), 0);
  type("z");
  EXPECT_EQ(exbrdata_get_count(ia()), 1);  // a miss counts a try
  EXPECT_EQ(look().sel_start, 0);
  EXPECT_EQ(look().sel_end, 3);
  type("abc");
  EXPECT_EQ(entry(), "abc");
  EXPECT_EQ(exbrdata_get_count(ia()), 2);
  EXPECT_EQ(exbrdata_get_selected(ia()), id(8));
}

// With the ignore-empty option Enter on an empty field matches no
// text-entry response, not even one that takes any text, but counts a try.
TEST_F(ExtextqTest, AnIgnoredEmptyEntryStillCountsATry) {
  piece_ = piece_of(12);
  pk::add_icon(piece_, pk::kRootNode, ND_MAP, 0, 0, kInteraction);
  pk::Icon& q = pk::add_icon(piece_, kInteraction, ND_INTERACTION, pk::kRootNode, 0, 8, "Question");
  q.common[kOptionsByte] = EXTEXTQ_OPT_IGNORE_EMPTY;
  raw_responses::response(piece_, 8, ND_CLASS_TEXT_ENTRY, kInteraction, 0,
                          pk::Bytes{static_cast<uint8_t>(1 << 2 | BRANCH_EXIT << 4)}, "*");
  ASSERT_NO_FATAL_FAILURE(open_and_wait());
  EXPECT_EQ(key_down('\r'), 1);
  EXPECT_EQ(entry(), "");
  EXPECT_EQ(exbrdata_get_count(ia()), 1);
  EXPECT_EQ(exbrdata_get_selected(ia()), 0u);
  type("x");
  EXPECT_EQ(key_down('\r'), 1);
  EXPECT_EQ(exbrdata_get_count(ia()), 2);
  EXPECT_EQ(exbrdata_get_selected(ia()), id(8));
}

// Keys from the queue reach the focused field: the characters are typed,
// Enter's key-down judges the entry and its character is taken out of the
// queue, so nothing is typed after the match.
TEST_F(ExtextqTest, QueuedKeysTypeAndEnterJudges) {
  piece_ = piece_of(12);
  pk::add_icon(piece_, pk::kRootNode, ND_MAP, 0, 0, kInteraction);
  pk::add_icon(piece_, kInteraction, ND_INTERACTION, pk::kRootNode, 0, 8, "Capital");
  raw_responses::response(piece_, 8, ND_CLASS_TEXT_ENTRY, kInteraction, 0,
                          pk::Bytes{static_cast<uint8_t>(1 << 2 | BRANCH_EXIT << 4)}, "paris");
  ASSERT_NO_FATAL_FAILURE(open_and_wait());
  exkey_flush();
  for (char c : std::string("paris")) exkey_press_key(static_cast<uint8_t>(c));
  exkey_press_key('\r');
  exkey_press_key('x');
  for (int i = 0; i < 40 && exkey_deliver(); ++i) {
  }
  EXPECT_EQ(entry(), "paris");
  EXPECT_EQ(exbrdata_get_count(ia()), 1);
  EXPECT_EQ(exbrdata_get_selected(ia()), id(8));
  EXPECT_EQ(look().text, "paris");
  EXPECT_EQ(look().data.active, 0);
  exkey_flush();
}

}  // namespace
