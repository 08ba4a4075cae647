// The keyboard queue: the filter's flags, appending and its limit, the
// double-byte pairing, PressKey, delivery to the waiting icon with keys
// typed ahead, the focused object and Tab; the key lists and hot-key lists,
// and module 11's records.
#include "engine/exkey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/set.h"
#include "core/text/strl.h"
#include "display/dobj.h"
#include "display/dom.h"
#include "display/screen.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/exwind.h"
#include "resources/player_resources.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/presentation_fixture.h"
#include "tests/engine/stepper_fixture.h"
#include "tests/support/traced.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

using pgn_test::EngineTest;
using pgn_test::StepperFixture;

constexpr uint16_t N = KEY_FLAG_NAMED;
constexpr uint16_t S = KEY_FLAG_SHIFT;
constexpr uint16_t C = KEY_FLAG_CTRL;
constexpr uint16_t A = KEY_FLAG_ALT;

KeyEvent event(int16_t kind, KeyCode code, int16_t character = 0) {
  return KeyEvent{.kind = kind, .code = code, .repeat = 0, .character = character, .reserved = 0};
}
KeyEvent down(KeyCode code) { return event(KEY_EVENT_DOWN, code); }
KeyEvent up(KeyCode code) { return event(KEY_EVENT_UP, code); }
KeyEvent chr(int16_t c) { return event(KEY_EVENT_CHAR, static_cast<KeyCode>(c & 0xFF), c); }

std::string key_name_of(KeyCode key) {
  char text[64] = {};
  key_format(0, key, text, sizeof text);
  return text;
}

// The queue as (kind, code, character) triples.
using Queued = std::tuple<int16_t, KeyCode, int16_t>;
std::vector<Queued> queued() {
  std::vector<Queued> out;
  for (int16_t i = 0; i < exkey_queue_count(); ++i) {
    const KeyEvent* e = exkey_queue_at(i);
    out.emplace_back(e->kind, e->code, e->character);
  }
  return out;
}

std::vector<KeyCode> keys_of(MemBlockRef set) {
  std::vector<KeyCode> out;
  for (int16_t i = 1; i <= set_count(set); ++i) out.push_back(lset_get(set, i));
  return out;
}

class KeyQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pgn_player_resources_register();
    use_charset(win::ANSI_CHARSET);
    exkey_reset();
  }
  void TearDown() override {
    exkey_reset();
    use_charset(win::ANSI_CHARSET);
  }
  static void use_charset(uint8_t charset) {
    win::host_config().charset = charset;
    strl_init(0, 7);
  }
};

// --- The filter -----------------------------------------------------------------------

TEST_F(KeyQueueTest, TheFilterDropsShiftFromPlainCodesOnly) {
  struct Case {
    const char* what;
    KeyEvent in;
    int16_t queued;
    KeyCode out;
  };
  const Case cases[] = {
      {"Shift+A arrives as A", down(key_make(S, 'A')), 1, 'A'},
      {"Ctrl+Shift+1 keeps Ctrl", down(key_make(C | S, '1')), 1, key_make(C, '1')},
      {"Shift+Left arrow", down(key_make(N | S, 0x25)), 1, key_make(N, 0x25)},
      {"Shift+F1", down(key_make(N | S, 0x70)), 1, key_make(N, 0x70)},
      {"Shift+F15 (126)", down(key_make(N | S, 0x7E)), 1, key_make(N, 0x7E)},
      {"Shift+F16 (127) is no printable code", down(key_make(N | S, 0x7F)), 1,
       key_make(N | S, 0x7F)},
      {"Shift+Esc keeps Shift", down(key_make(N | S, 0x1B)), 1, key_make(N | S, 0x1B)},
      {"Shift+Enter keeps Shift", down(key_make(S, 13)), 1, key_make(S, 13)},
      {"the plain space keeps Shift", down(key_make(S, ' ')), 1, key_make(S, ' ')},
      {"a named space loses it", down(key_make(N | S, ' ')), 1, key_make(N, ' ')},
      {"a high character keeps Shift", down(key_make(S, 0xE9)), 1, key_make(S, 0xE9)},
      {"Caps Lock and flag 0x20 go", down(key_make(KEY_FLAG_CAPS | KEY_FLAG_RESERVED | A, 'a')), 1,
       key_make(A, 'a')},
      {"code 0 without a name is dropped", down(key_make(S, 0)), 0, key_make(S, 0)},
      {"a named code 0 passes", down(key_make(N, 0)), 1, key_make(N, 0)},
      {"a key-up passes as it is", up(key_make(S | KEY_FLAG_CAPS, 'A')), 1,
       key_make(S | KEY_FLAG_CAPS, 'A')},
      {"a character passes as it is", event(KEY_EVENT_CHAR, key_make(S, 'A')), 1, key_make(S, 'A')},
      {"another kind is dropped", event(3, 'a'), 0, 'a'},
  };
  for (const Case& c : cases) {
    KeyEvent e = c.in;
    EXPECT_EQ(exkey_filter_event(&e), c.queued) << c.what;
    EXPECT_EQ(e.code, c.out) << c.what;
  }
  // Posting filters: only the events that pass are queued, fixed.
  for (const Case& c : cases) exkey_post_key(&c.in);
  std::vector<KeyCode> codes;
  for (const Queued& q : queued()) codes.push_back(std::get<1>(q));
  std::vector<KeyCode> expected;
  for (const Case& c : cases)
    if (c.queued) expected.push_back(c.out);
  EXPECT_EQ(codes, expected);
}

// --- The queue ------------------------------------------------------------------------

TEST_F(KeyQueueTest, TheQueueHolds160AndTheHeadKeepsTheLastKeys) {
  for (int i = 0; i < EXKEY_QUEUE_SIZE + 5; ++i) {
    const KeyEvent e = down(static_cast<KeyCode>(i + 1));
    exkey_append(&e);
  }
  ASSERT_EQ(exkey_queue_count(), EXKEY_QUEUE_SIZE);
  EXPECT_EQ(exkey_queue_at(EXKEY_QUEUE_SIZE - 1)->code, 160u) << "the later ones were dropped";
  EXPECT_EQ(exkey_queue_at(EXKEY_QUEUE_SIZE), nullptr);

  exkey_last_key = 0x99;
  KeyEvent e{};
  ASSERT_EQ(exkey_pop(&e), 1);
  EXPECT_EQ(e.code, 1u);
  EXPECT_EQ(exkey_last_key, 1u);
  EXPECT_EQ(exkey_previous_key(), 0x99u);
  EXPECT_EQ(exkey_queue_at(0)->code, 2u);
  // Put back at the head: the last key is the one before it again.
  exkey_push_front(&e);
  EXPECT_EQ(exkey_last_key, 0x99u);
  EXPECT_EQ(exkey_queue_at(0)->code, 1u);
  EXPECT_EQ(exkey_queue_at(1)->code, 2u);
  EXPECT_EQ(exkey_queue_count(), EXKEY_QUEUE_SIZE);
  EXPECT_EQ(exkey_queue_at(EXKEY_QUEUE_SIZE - 1)->code, 160u);
  // Put back into a full queue: the event is the head, the last one is lost.
  const KeyEvent extra = down(0x200);
  exkey_push_front(&extra);
  EXPECT_EQ(exkey_queue_count(), EXKEY_QUEUE_SIZE);
  EXPECT_EQ(exkey_queue_at(0)->code, 0x200u);
  EXPECT_EQ(exkey_queue_at(1)->code, 1u);
  EXPECT_EQ(exkey_queue_at(EXKEY_QUEUE_SIZE - 1)->code, 159u);

  // A modifier key-down and other kinds leave the last key alone.
  exkey_flush();
  EXPECT_EQ(exkey_queue_empty(), 1);
  const KeyEvent shift = down(key_make(N, win::VK_SHIFT));
  const KeyEvent ch = chr('x');
  exkey_append(&shift);
  exkey_append(&ch);
  ASSERT_EQ(exkey_pop(&e), 1);
  ASSERT_EQ(exkey_pop(&e), 1);
  EXPECT_EQ(exkey_last_key, 0x99u);
  EXPECT_EQ(exkey_pop(&e), 0);
}

// A key put back into a full queue loses the queue's last event.
TEST_F(KeyQueueTest, PushingIntoAFullQueueLosesTheLast) {
  for (int16_t i = 0; i < EXKEY_QUEUE_SIZE; ++i) {
    const KeyEvent e = chr(static_cast<int16_t>('0' + i % 10));
    exkey_append(&e);
  }
  ASSERT_EQ(exkey_queue_count(), EXKEY_QUEUE_SIZE);
  const KeyEvent last = *exkey_queue_at(EXKEY_QUEUE_SIZE - 1);
  EXPECT_EQ(last.character, '0' + (EXKEY_QUEUE_SIZE - 1) % 10);
  const KeyEvent head = down('h');
  exkey_push_front(&head);
  EXPECT_EQ(exkey_queue_count(), EXKEY_QUEUE_SIZE);
  EXPECT_EQ(exkey_queue_at(0)->code, static_cast<KeyCode>('h'));
  EXPECT_EQ(exkey_queue_at(1)->character, '0');
  EXPECT_EQ(exkey_queue_at(EXKEY_QUEUE_SIZE - 1)->character, '0' + (EXKEY_QUEUE_SIZE - 2) % 10);
}

TEST_F(KeyQueueTest, PressKeyQueuesDownCharacterAndUpUnfiltered) {
  struct Case {
    KeyCode key;
    std::vector<Queued> events;
  };
  const Case cases[] = {
      {'a', {{KEY_EVENT_DOWN, 'a', 0}, {KEY_EVENT_CHAR, 'a', 'a'}, {KEY_EVENT_UP, 'a', 0}}},
      {key_make(S, 'A'),
       {{KEY_EVENT_DOWN, key_make(S, 'A'), 0}, {KEY_EVENT_UP, key_make(S, 'A'), 0}}},
      {key_make(C, 'A'),
       {{KEY_EVENT_DOWN, key_make(C, 'A'), 0}, {KEY_EVENT_UP, key_make(C, 'A'), 0}}},
      {key_make(N, 0x70),
       {{KEY_EVENT_DOWN, key_make(N, 0x70), 0}, {KEY_EVENT_UP, key_make(N, 0x70), 0}}},
  };
  for (const Case& c : cases) {
    exkey_flush();
    exkey_press_key(c.key);
    EXPECT_EQ(queued(), c.events) << std::hex << c.key;
  }
}

// Each event of a pairing is queued only while there is room: with 1, 2
// and 3 free slots after the typed key-down, the paired key-down, then the
// lead byte, then the trail byte come in; the key-up needs a fourth.
TEST_F(KeyQueueTest, APairingFillsOnlyTheFreeSlots) {
  use_charset(win::SHIFTJIS_CHARSET);
  exkey_set_double_byte(1);
  const KeyEvent typed = down('A'), lead = chr(static_cast<int16_t>(0x82)), trail = chr(0x60);
  const std::vector<Queued> pairing = {{KEY_EVENT_DOWN, 0x8260, 0},
                                       {KEY_EVENT_CHAR, 0x82, static_cast<int16_t>(0x82)},
                                       {KEY_EVENT_CHAR, 0x60, 0x60},
                                       {KEY_EVENT_UP, 0x8260, 0}};
  for (int16_t free = 1; free <= 4; ++free) {
    SCOPED_TRACE(free);
    exkey_flush();
    const KeyEvent filler = up('f');
    while (exkey_queue_count() < EXKEY_QUEUE_SIZE - 1 - free) exkey_append(&filler);
    exkey_append(&typed);
    exkey_append(&lead);
    exkey_append(&trail);
    ASSERT_EQ(exkey_queue_count(), EXKEY_QUEUE_SIZE);
    const std::vector<Queued> all = queued();
    const std::vector<Queued> tail(all.end() - free, all.end());
    EXPECT_EQ(tail, std::vector<Queued>(pairing.begin(), pairing.begin() + free));
  }
}

TEST_F(KeyQueueTest, ADoubleByteCharacterIsQueuedAsOneKey) {
  use_charset(win::SHIFTJIS_CHARSET);
  exkey_set_double_byte(1);
  // A full-width A typed with Shift: its single-byte form is printable, so
  // the paired key-down loses Shift; Alt goes while the Alt key is up.
  const KeyEvent typed = down(key_make(S | A, 'A'));
  const KeyEvent lead = chr(static_cast<int16_t>(0x82));
  const KeyEvent trail = chr(0x60);
  exkey_append(&typed);
  exkey_append(&lead);
  EXPECT_EQ(exkey_queue_count(), 1) << "the lead byte is held";
  exkey_append(&trail);
  const std::vector<Queued> expected = {
      {KEY_EVENT_DOWN, key_make(S | A, 'A'), 0},
      {KEY_EVENT_DOWN, 0x8260, 0},
      {KEY_EVENT_CHAR, 0x82, static_cast<int16_t>(0x82)},
      {KEY_EVENT_CHAR, 0x60, 0x60},
      {KEY_EVENT_UP, 0x8260, 0},
  };
  EXPECT_EQ(queued(), expected);

  // The same key-down as the one remembered is not queued twice, nor its up.
  exkey_flush();
  const KeyEvent same = down(0x8260);
  exkey_append(&same);
  exkey_append(&lead);
  exkey_append(&trail);
  const std::vector<Queued> once = {
      {KEY_EVENT_DOWN, 0x8260, 0},
      {KEY_EVENT_CHAR, 0x82, static_cast<int16_t>(0x82)},
      {KEY_EVENT_CHAR, 0x60, 0x60},
  };
  EXPECT_EQ(queued(), once);

  // Outside double-byte mode a lead byte is a character like any other.
  exkey_flush();
  exkey_set_double_byte(0);
  exkey_append(&lead);
  EXPECT_EQ(exkey_queue_count(), 1);
}

// --- Key lists ------------------------------------------------------------------------

TEST_F(KeyQueueTest, KeyListsParseEscapesBarsAndTheEnd) {
  const KeyCode any = EXKEY_ANY_KEY;
  struct Case {
    const char* text;
    HotKeyTextKind kind;
    std::vector<KeyCode> keys;
  };
  const Case cases[] = {
      {"Y|y|\\|", HOTKEY_TEXT_PLAIN, {'Y', 'y', '|'}},
      {"?", HOTKEY_TEXT_PLAIN, {any}},
      {"?anything", HOTKEY_TEXT_PLAIN, {any}},
      {"\\?", HOTKEY_TEXT_PLAIN, {'?'}},
      {"\\", HOTKEY_TEXT_PLAIN, {'\\'}},
      {"a|\\", HOTKEY_TEXT_PLAIN, {'a', '\\'}},
      {"\\-|x--y", HOTKEY_TEXT_PLAIN, {'-', 'x'}},
      {"a--|b", HOTKEY_TEXT_PLAIN, {'a'}},
      {"--a", HOTKEY_TEXT_PLAIN, {}},
      {"||a|||b|", HOTKEY_TEXT_PLAIN, {'a', 'b'}},
      {"a|a|A", HOTKEY_TEXT_PLAIN, {'a', 'A'}},
      {"Bogus|b|Ctrl", HOTKEY_TEXT_PLAIN, {'b'}},
      {"F1|CtrlF3|Esc|Enter|Tab",
       HOTKEY_TEXT_PLAIN,
       {key_make(N, 0x70), key_make(C | N, 0x72), key_make(N, 0x1B), 13, 9}},
      {"CtrlShiftx", HOTKEY_TEXT_PLAIN, {key_make(C | S, 'X')}},
      {"s", HOTKEY_TEXT_PULLDOWN, {key_make(C, 'S')}},
      {"S|1", HOTKEY_TEXT_PULLDOWN, {key_make(C, 'S'), key_make(C, '1')}},
      {"Altx|F2", HOTKEY_TEXT_PULLDOWN, {key_make(A, 'X'), key_make(N, 0x71)}},
      {"\\s", HOTKEY_TEXT_PULLDOWN, {'s'}},
  };
  for (const Case& c : cases) {
    MemBlockRef set = set_create();
    const int16_t added =
        exhotkey_parse_text(c.text, static_cast<int32_t>(std::strlen(c.text)), c.kind, set);
    EXPECT_EQ(keys_of(set), c.keys) << c.text;
    EXPECT_EQ(added, static_cast<int16_t>(c.keys.size())) << c.text;
    set_free(set);
  }
  // The length bounds the text; a list of "?" matches every key.
  MemBlockRef set = set_create();
  EXPECT_EQ(exhotkey_parse_text("a|b", 1, HOTKEY_TEXT_PLAIN, set), 1);
  EXPECT_EQ(keys_of(set), std::vector<KeyCode>{'a'});
  EXPECT_EQ(exhotkey_in_set('a', set), 1);
  EXPECT_EQ(exhotkey_in_set('b', set), 0);
  exhotkey_parse_text("?", 1, HOTKEY_TEXT_PLAIN, set);
  EXPECT_EQ(exhotkey_in_set(key_make(N, 0x70), set), 1);
  set_free(set);
}

// --- Hot-key lists of a piece and module 11 ---------------------------------------------

class HotKeyTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    pgn_player_resources_register();
    exkey_reset();
  }
  void TearDown() override {
    exkey_reset();
    EngineTest::TearDown();
  }

  static pk::Icon& response(pk::Piece& p, int16_t parent, int16_t n, int16_t cls, int16_t next,
                            const std::string& title = "") {
    pk::Icon& r = pk::add_icon(p, n, ND_MAP, parent, next, 0, title);
    r.cls = cls;
    r.class_part.assign(static_cast<size_t>(pk::class_part_size(cls)), 0);
    return r;
  }
  // Interaction 7 with a keypress response (title "Y|y"), a hot spot (item
  // 10 "F1"), a pull-down item ("s") and a conditional whose item 10 is no
  // key list; interaction 12 with a perpetual keypress response ("Esc").
  void open_piece() {
    pk::Piece p;
    p.node_count = 14;
    pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 7, "Lesson");
    pk::add_icon(p, 7, ND_INTERACTION, pk::kRootNode, 12, 8, "Question");
    response(p, 7, 8, 6, 9, "Y|y");
    response(p, 7, 9, 3, 10).props.push_back({EXKEY_ITEM_KEYS, pk::prop_text("F1")});
    response(p, 7, 10, 5, 11, "Save").props.push_back({EXKEY_ITEM_KEYS, pk::prop_text("s")});
    response(p, 7, 11, 8, 0, "x").props.push_back({EXKEY_ITEM_KEYS, pk::prop_text("q")});
    pk::add_icon(p, 12, ND_INTERACTION, pk::kRootNode, 0, 13, "Always");
    response(p, 12, 13, 6, 0, "Esc").class_part[0] = 0x02;  // perpetual
    put("HOT.Q4R", pk::write_piece(p));
    ASSERT_EQ(open_world("HOT.Q4R", 1), 0);
    open_current_piece.world = 1;
  }
  static NodeId id(int16_t n) { return nd_make_id(1, n); }
  static int16_t send(int16_t operation, std::vector<uint8_t>* block) {
    ModuleMessage m{};
    m.operation = operation;
    m.state_size = static_cast<int16_t>(block->size());
    m.state = block->data();
    return exhotkey_state_handler(&m);
  }
};

TEST_F(HotKeyTest, TheListsHoldTheResponsesKeys) {
  open_piece();
  exhotkey_build(id(7));
  exhotkey_parse(id(13), HOTKEY_PERPETUAL);
  EXPECT_EQ(keys_of(exhotkey_list(HOTKEY_CURRENT)),
            (std::vector<KeyCode>{'Y', 'y', key_make(N, 0x70), key_make(C, 'S')}));
  EXPECT_EQ(keys_of(exhotkey_list(HOTKEY_PERPETUAL)), std::vector<KeyCode>{key_make(N, 0x1B)});
  EXPECT_EQ(exhotkey_is_hot_key(key_make(C, 'S')), 1);
  EXPECT_EQ(exhotkey_is_hot_key(key_make(N, 0x1B)), 1);
  EXPECT_EQ(exhotkey_is_hot_key('q'), 0) << "a conditional has no keys";
  EXPECT_EQ(exhotkey_key_matches('y', id(8)), 1);
  EXPECT_EQ(exhotkey_key_matches('Y', id(9)), 0);
  EXPECT_EQ(exhotkey_key_matches(key_make(N, 0x70), id(9)), 1);
  EXPECT_EQ(exhotkey_key_matches('q', id(11)), 0);

  // Cleared after a match: only the perpetual keys stay hot; each key is
  // added once.
  exhotkey_clear();
  EXPECT_EQ(exhotkey_is_hot_key('y'), 0);
  EXPECT_EQ(exhotkey_in_list(key_make(N, 0x1B), HOTKEY_PERPETUAL), 1);
  exhotkey_parse(id(13), HOTKEY_PERPETUAL);
  EXPECT_EQ(set_count(exhotkey_list(HOTKEY_PERPETUAL)), 1);
  exhotkey_build(id(7));
  EXPECT_EQ(exhotkey_is_hot_key('y'), 1);
  // A perpetual response's keys go into the perpetual list.
  exhotkey_build(id(12));
  EXPECT_EQ(set_count(exhotkey_list(HOTKEY_CURRENT)), 0);
  EXPECT_EQ(keys_of(exhotkey_list(HOTKEY_PERPETUAL)), std::vector<KeyCode>{key_make(N, 0x1B)});
}

TEST_F(HotKeyTest, ModuleElevenKeepsBothListsInRecords) {
  open_piece();
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  EXPECT_EQ(ex_module_state_size(11), EXKEY_STATE_SIZE);
  exhotkey_build(id(7));
  exhotkey_parse(id(13), HOTKEY_PERPETUAL);

  std::vector<uint8_t> block(EXKEY_STATE_SIZE, 0xEE);
  ASSERT_EQ(send(EXM_SAVE, &block), 0);
  const auto current = static_cast<int16_t>(le16_get(block.data() + 8));
  const auto perpetual = static_cast<int16_t>(le16_get(block.data() + 10));
  EXPECT_GT(current, 1);
  EXPECT_GT(perpetual, current);
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 8), std::vector<uint8_t>(8, 0))
      << "the pointers are stored as 0";
  EXPECT_EQ(exrec_record_size(current), 4 + 4 * 4);

  exhotkey_clear();
  lset_add(exhotkey_list(HOTKEY_PERPETUAL), 'z');
  ASSERT_EQ(send(EXM_RESTORE, &block), 0);
  EXPECT_EQ(keys_of(exhotkey_list(HOTKEY_CURRENT)),
            (std::vector<KeyCode>{'Y', 'y', key_make(N, 0x70), key_make(C, 'S')}));
  EXPECT_EQ(keys_of(exhotkey_list(HOTKEY_PERPETUAL)), std::vector<KeyCode>{key_make(N, 0x1B)});
  // The restored set grows as a new one does.
  for (KeyCode k = 1000; k < 1100; ++k) ASSERT_EQ(lset_add(exhotkey_list(HOTKEY_CURRENT), k), 1);

  // A block of another size, and a record whose count runs past it.
  std::vector<uint8_t> small(10, 0);
  EXPECT_EQ(send(EXM_RESTORE, &small), EXM_ERR_MISFIT);
  MemBlockRef damaged = mem_alloc(8, MEM_ZEROINIT);
  le16_put(damaged, 5);
  ASSERT_EQ(exrec_write_record(current, damaged, 8), 0);
  EXPECT_EQ(send(EXM_RESTORE, &block), EXM_ERR_MEMORY);
  EXPECT_EQ(set_count(exhotkey_list(HOTKEY_CURRENT)), 104) << "the lists stay as they were";

  ASSERT_EQ(send(EXM_DISCARD, &block), 0);
  EXPECT_EQ(exrec_record_size(current), 0);
  EXPECT_EQ(exhotkey_list(HOTKEY_CURRENT), nullptr);
}

// Without a record store the start makes the lists but no records and
// answers 12, and a save that cannot keep them answers 12 as well; a
// release forgets the lists and their records.
TEST_F(HotKeyTest, ModuleElevenWithoutRecordsAnswers12) {
  open_piece();
  ASSERT_EQ(exrec_is_open(), 0);
  std::vector<uint8_t> block(EXKEY_STATE_SIZE, 0xEE);
  EXPECT_EQ(send(EXM_INIT, &block), EXM_ERR_MEMORY);
  EXPECT_EQ(block, std::vector<uint8_t>(EXKEY_STATE_SIZE, 0));
  ASSERT_NE(exhotkey_list(HOTKEY_CURRENT), nullptr);
  ASSERT_NE(exhotkey_list(HOTKEY_PERPETUAL), nullptr);
  exhotkey_build(id(7));
  EXPECT_EQ(exhotkey_is_hot_key('y'), 1) << "the lists work in memory";
  EXPECT_EQ(send(EXM_SAVE, &block), EXM_ERR_MEMORY);

  ASSERT_EQ(ex_records_begin(nullptr), 0);
  ASSERT_EQ(send(EXM_SAVE, &block), 0);
  const auto current = static_cast<int16_t>(le16_get(block.data() + 8));
  EXPECT_GT(current, 1);
  EXPECT_EQ(send(EXM_RELEASE, &block), 0);
  EXPECT_EQ(exhotkey_list(HOTKEY_CURRENT), nullptr);
  EXPECT_EQ(exhotkey_list(HOTKEY_PERPETUAL), nullptr);
  EXPECT_GT(exrec_record_size(current), 0) << "a release keeps what was saved";
  EXPECT_EQ(send(EXM_SAVE, &block), EXM_ERR_MEMORY) << "the records are forgotten";
}

// A damaged piece whose responses' sibling links loop (9 -> 8): the build
// ends, each key added once.
TEST_F(HotKeyTest, ALoopingSiblingLinkEndsTheBuild) {
  pk::Piece p;
  p.node_count = 10;
  pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 7, "Lesson");
  pk::add_icon(p, 7, ND_INTERACTION, pk::kRootNode, 0, 8, "Question");
  response(p, 7, 8, 6, 9, "Y|y");
  response(p, 7, 9, 3, 8).props.push_back({EXKEY_ITEM_KEYS, pk::prop_text("F1")});
  put("LOOP.Q4R", pk::write_piece(p));
  ASSERT_EQ(open_world("LOOP.Q4R", 1), 0);
  open_current_piece.world = 1;
  ASSERT_EQ(nd_next(id(9)), id(8));
  exhotkey_build(id(7));
  EXPECT_EQ(keys_of(exhotkey_list(HOTKEY_CURRENT)),
            (std::vector<KeyCode>{'Y', 'y', key_make(N, 0x70)}));
}

// --- Delivery -------------------------------------------------------------------------

class KeyDeliveryTest : public StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    pgn_player_resources_register();
    exkey_reset();
  }
  void TearDown() override {
    exkey_reset();
    StepperFixture::TearDown();
  }
  // Two Wait icons that a key ends, then the end of the piece.
  void open_two_waits() {
    pk::Piece piece = piece_of(9);
    pk::add_icon(piece, pk::kRootNode, ND_MAP, 0, 0, 7, "Lesson");
    pk::add_icon(piece, 7, ND_WAIT, 1, 8, 0, "First").common[0] = 0x40;
    pk::add_icon(piece, 8, ND_WAIT, 1, 0, 0, "Second").common[0] = 0x40;
    open(piece);
  }
  // Delivers until the queue answers 0: the key lines.
  static std::string deliver_all() {
    return pgn_test::traced("key", [] {
      while (exkey_deliver()) {
      }
    });
  }
};

TEST_F(KeyDeliveryTest, KeysTypedAheadReachTheWaitsInOrder) {
  open_two_waits();
  exkey_press_key('a');
  exkey_press_key('b');
  // The flowline runs: the first key-down waits at the head.
  EXPECT_EQ(deliver_all(), "key: down a -> wait\n");
  EXPECT_EQ(exkey_queue_count(), 6);
  run();
  ASSERT_EQ(exkernel_state(), STEP_WAITING);
  ASSERT_EQ(exkernel_current_node(), id(7));
  EXPECT_EQ(deliver_all(),
            "key: down a -> icon\nkey: char \"a\" -> none\nkey: up a -> none\n"
            "key: down b -> wait\n");
  EXPECT_EQ(exkey_last_key, static_cast<KeyCode>('a'));
  run();
  ASSERT_EQ(exkernel_current_node(), id(8));
  EXPECT_EQ(deliver_all(), "key: down b -> icon\nkey: char \"b\" -> none\nkey: up b -> none\n");
  EXPECT_EQ(exkey_last_key, static_cast<KeyCode>('b'));
  EXPECT_EQ(exkey_previous_key(), static_cast<KeyCode>('a'));
  run();
  ASSERT_EQ(exkernel_is_at_end(), 1);
  // At the end of the flowline a key is dropped; a modifier needs no taker.
  exkey_press_key('c');
  const KeyEvent shift = down(key_make(N, win::VK_SHIFT));
  exkey_append(&shift);
  EXPECT_EQ(deliver_all(),
            "key: down c -> dropped\nkey: char \"c\" -> none\nkey: up c -> none\n"
            "key: down 0x10010 -> none\n");
  EXPECT_EQ(exkey_queue_empty(), 1);
}

// Trigger class 8 follows key-ups of codes 0-47, 112-127 and 144 and every
// taken key-down, class 9 the taken key-downs; an auto-repeat signals
// nothing. Both carry the key's low 17 bits.
TEST_F(KeyDeliveryTest, KeysSignalTheirTriggers) {
  open_two_waits();
  run();
  exkernel_stop();  // every key-down is taken (dropped)
  const KeyCode f1 = key_make(N, 0x70), esc = key_make(N | S, 0x1B);
  KeyEvent repeated = down('r');
  repeated.repeat = 1;
  const KeyEvent events[] = {down('c'), up('c'), down(f1), up(f1),  repeated,
                             up(esc),   up('/'), up('0'),  up(144), up(145)};
  for (const KeyEvent& e : events) exkey_append(&e);
  const std::string lines = pgn_test::traced("trigger", [] {
    while (exkey_deliver()) {
    }
  });
  EXPECT_EQ(lines,
            "trigger: value 8 99\ntrigger: value 9 99\n"
            "trigger: value 8 65648\ntrigger: value 9 65648\ntrigger: value 8 65648\n"
            "trigger: value 8 65563\ntrigger: value 8 47\ntrigger: value 8 144\n");
  EXPECT_EQ(exkey_queue_empty(), 1);
}

// A stopped stepper drops a key-down (its node hears it); a Wait icon that
// waits takes the next.
TEST_F(KeyDeliveryTest, AStoppedStepperDropsTheKey) {
  open_two_waits();
  run();
  ASSERT_EQ(exkernel_state(), STEP_WAITING);
  exkernel_stop();
  exkey_press_key('a');
  EXPECT_EQ(deliver_all(), "key: down a -> dropped\nkey: char \"a\" -> none\nkey: up a -> none\n");
  EXPECT_EQ(exkey_queue_empty(), 1);
}

TEST_F(KeyDeliveryTest, AnyKeyEndsAContinueWait) {
  open_two_waits();
  run();
  exkernel_begin_continue_wait(id(7));
  ASSERT_EQ(exkernel_state(), STEP_CONTINUE_WAIT);
  exkey_press_key(key_make(N, 0x70));
  EXPECT_EQ(deliver_all(), "key: down F1 -> continue\nkey: up F1 -> none\n");
  EXPECT_EQ(exkernel_state(), STEP_RETURN);
}

TEST_F(KeyDeliveryTest, NothingIsDeliveredWhileTheStepperIsHeld) {
  open_two_waits();
  run();
  exkernel_hold();
  exkey_press_key('a');
  EXPECT_EQ(exkey_deliver(), 0);
  EXPECT_EQ(exkey_queue_count(), 3);
  exkernel_release_hold();
  run();
  EXPECT_EQ(exkey_deliver(), 1);
  EXPECT_EQ(exkey_queue_count(), 2);
}

// A lead byte the focus leaves brings the next event into the same call; a
// key-down there that nobody takes waits, and the call still answers 1.
TEST_F(KeyDeliveryTest, ALeadByteDeliveredBeforeAWaitingKeyCounts) {
  win::host_config().charset = win::SHIFTJIS_CHARSET;
  strl_init(0, 7);
  exkey_set_double_byte(1);
  open_two_waits();  // the flowline runs: a key-down waits
  const KeyEvent a = down('a');
  const KeyEvent lead = chr(static_cast<int16_t>(0x82));
  exkey_append(&a);
  exkey_push_front(&lead);  // as a pairing left it, unheld
  std::string lines;
  int16_t answer = -1;
  lines = pgn_test::traced("key", [&] { answer = exkey_deliver(); });
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(lines, "key: char #130 -> none\nkey: down a -> wait\n");
  EXPECT_EQ(queued(), (std::vector<Queued>{{KEY_EVENT_DOWN, 'a', 0}}));
  lines = pgn_test::traced("key", [&] { answer = exkey_deliver(); });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(lines, "key: down a -> wait\n");

  // A lead byte brings its trail byte along; the event after them waits
  // for the next call.
  exkey_flush();
  const KeyEvent trail = chr(0x60), next = chr('n');
  for (const KeyEvent* e : {&next, &trail, &lead}) exkey_push_front(e);
  lines = pgn_test::traced("key", [&] { answer = exkey_deliver(); });
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(lines, "key: char #130 -> none\nkey: char \"`\" -> none\n");
  EXPECT_EQ(queued(), (std::vector<Queued>{{KEY_EVENT_CHAR, 'n', 'n'}}));
  win::host_config().charset = win::ANSI_CHARSET;
  strl_init(0, 7);
}

// An interaction with a keypress response "y|Y" that exits and a hot spot
// reached by F1 that tries again, then a Wait icon that a key ends.
TEST_F(KeyDeliveryTest, AHotKeyTypedAheadIsJudgedAtTheNextInteraction) {
  pk::Piece piece = piece_of(11);
  pk::add_icon(piece, pk::kRootNode, ND_MAP, 0, 0, 7, "Lesson");
  pk::add_icon(piece, 7, ND_INTERACTION, 1, 10, 8, "Ask");
  pk::Icon& yes = pk::add_icon(piece, 8, ND_MAP, 7, 9, 0, "y|Y");
  yes.cls = 6;
  yes.class_part.assign(static_cast<size_t>(pk::class_part_size(6)), 0);
  yes.class_part[0] = 0x10;  // exit
  pk::Icon& spot = pk::add_icon(piece, 9, ND_MAP, 7, 0, 0, "Help");
  spot.cls = 3;
  spot.class_part.assign(static_cast<size_t>(pk::class_part_size(3)), 0);
  spot.props.push_back({EXKEY_ITEM_KEYS, pk::prop_text("F1")});
  pk::add_icon(piece, 10, ND_WAIT, 1, 0, 0, "After").common[0] = 0x40;
  open(piece);

  // Typed while the flowline runs: they wait in the queue.
  exkey_press_key('q');
  exkey_press_key('Y');
  exkey_press_key('z');
  EXPECT_EQ(deliver_all(), "key: down q -> wait\n");
  run();
  ASSERT_EQ(exkernel_current_node(), id(7));
  ASSERT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exhotkey_is_hot_key(key_make(N, 0x70)), 1);
  // A key of no response is taken by the interaction, unjudged;
  // the hot key is judged and exits; the next key waits for the Wait icon.
  const std::string lines = pgn_test::traced("key,judge", [] {
    while (exkey_deliver()) {
    }
  });
  EXPECT_EQ(lines,
            "key: down q -> icon\nkey: char \"q\" -> none\nkey: up q -> none\n"
            "judge: key Y -> 1:8 \"y|Y\"\njudge: tries 1:7 1\n"
            "key: down Y -> hotkey\nkey: char \"Y\" -> none\nkey: up Y -> none\n"
            "key: down z -> wait\n");
  EXPECT_EQ(exhotkey_is_hot_key('y'), 0) << "the interaction was left";
  run();
  ASSERT_EQ(exkernel_current_node(), id(10));
  EXPECT_EQ(deliver_all(), "key: down z -> icon\nkey: char \"z\" -> none\nkey: up z -> none\n");
  EXPECT_EQ(exkernel_state(), STEP_ADVANCE);
}

// A hot key of a hot spot with the highlight option flashes it for 150 ms
// before the branch; a plain hot spot's key moves no time.
TEST_F(KeyDeliveryTest, AHighlightedHotSpotFlashesForItsKey) {
  pk::Piece piece = piece_of(10);
  pk::add_icon(piece, pk::kRootNode, ND_MAP, 0, 0, 7, "Lesson");
  pk::add_icon(piece, 7, ND_INTERACTION, 1, 0, 8, "Ask");
  const char* keys[] = {"F1", "F2"};
  for (int16_t n = 8; n <= 9; ++n) {
    pk::Icon& spot = pk::add_icon(piece, n, ND_MAP, 7, n == 8 ? 9 : 0, 0, n == 8 ? "Lit" : "Plain");
    spot.cls = 3;
    spot.class_part.assign(static_cast<size_t>(pk::class_part_size(3)), 0);
    le16_put(spot.class_part.data() + 5, 40);  // right
    le16_put(spot.class_part.data() + 7, 40);  // bottom
    if (n == 8) spot.class_part[11] = 0x40;    // highlight
    spot.props.push_back({EXKEY_ITEM_KEYS, pk::prop_text(keys[n - 8])});
  }
  open(piece);
  run();
  ASSERT_EQ(exkernel_state(), STEP_WAITING);
  for (const auto& [key, ms] : {std::pair<uint16_t, uint32_t>{0x71, 0}, {0x70, 150}}) {
    SCOPED_TRACE(key);
    exkey_press_key(key_make(N, key));
    const uint32_t before = win::GetTickCount();
    const std::string lines = pgn_test::traced("key", [] { exkey_deliver(); });
    EXPECT_EQ(lines, "key: down " + key_name_of(key_make(N, key)) + " -> hotkey\n");
    EXPECT_GE(win::GetTickCount() - before, ms);
    EXPECT_LT(win::GetTickCount() - before, ms + 20);
    exkey_flush();
    run();
  }
}

// --- The focused object and Tab -------------------------------------------------------

std::vector<std::pair<int16_t, int16_t>> seen;      // (icon number, code) of key and activate codes
std::set<int16_t> accepting;                        // icons whose objects take the focus
std::vector<std::pair<int16_t, int16_t>> key_data;  // (key_data, key_flags) of key codes
std::set<int16_t> taking;                           // icons whose objects take key-downs

int32_t focus_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  const int16_t number = nd_id_node(exobj_node(object));
  switch (code) {
    case DOM_ACTIVATE:
      seen.emplace_back(number,
                        message ? static_cast<int16_t>(code * 10 + message->argument) : code);
      return accepting.count(number) ? 1 : 0;
    case DOM_KEY_DOWN:
    case DOM_KEY_EVENT:
    case DOM_CHAR:
      seen.emplace_back(number, code);
      key_data.emplace_back(message->key_data, message->key_flags);
      return code == DOM_CHAR || (code == DOM_KEY_DOWN && taking.count(number)) ? 1 : 0;
    default:
      return dobj_default_proc(object, code, message);
  }
}

class FocusTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    pgn_player_resources_register();
    exkey_reset();
    window_ = test_window_.open("FocusTest");
    ASSERT_NE(window_, 0u);
    engine_objects_start(window_, ScreenWindow::now, ObjectKeeper::windowing);
    seen.clear();
    accepting.clear();
    key_data.clear();
    taking.clear();
    saved_class_ = exobj_index_to_class(EXOBJ_CLASS_FRAME_BUTTON);
    exobj_register_class(EXOBJ_CLASS_FRAME_BUTTON, focus_proc, "focus");
    pk::Piece p;
    p.node_count = 12;
    pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 7, "Lesson");
    for (int16_t n = 7; n < 12; ++n) pk::add_icon(p, n, ND_DISPLAY, 1, n + 1 < 12 ? n + 1 : 0);
    put("FOCUS.Q4R", pk::write_piece(p));
    ASSERT_EQ(open_world("FOCUS.Q4R", 1), 0);
    open_current_piece.world = 1;
  }
  void TearDown() override {
    exwind_reset();
    dobj_broadcast(dobj_presentation_list(), 0, DOM_DESTROY, nullptr);
    dobj_reset();
    exobj_reset();
    exobj_register_class(EXOBJ_CLASS_FRAME_BUTTON,
                         saved_class_ == dobj_default_proc ? nullptr : saved_class_, nullptr);
    screen_reset();
    test_window_.close();
    close_piece_world();
    exkey_reset();
    EngineTest::TearDown();
  }
  // The icon's object, stacked by `key` (a higher key above), visible or not.
  static void create(int16_t number, int32_t key, bool visible = true) {
    DisplayObject r{};
    r.length = sizeof r;
    r.flags = DOBJ_VISIBLE;
    r.bounds = win::RECT{.left = 10, .top = 20, .right = 30, .bottom = 60};
    const NodeId node = nd_make_id(1, number);
    ASSERT_NE(exobj_create(&r, focus_proc, EXOBJ_KIND_CONTENT, node, DRAWMODE_BUFFERED, key), 0);
    if (visible) return;
    DisplayObject* object = exobj_find(EXOBJ_KIND_CONTENT, node);
    ASSERT_NE(object, nullptr);
    object->flags &= static_cast<uint16_t>(~DOBJ_VISIBLE);
    dml_unlock(dobj_presentation_list());
  }
  static int16_t focused() {
    EngineActiveObject a{};
    exwind_get_active(&a);
    return a.node ? nd_id_node(a.node) : 0;
  }

  DisplayObjectProc saved_class_ = nullptr;
  TestWindow test_window_;
  win::HWND window_ = 0;
};

TEST_F(FocusTest, TabMovesToTheNextVisibleAcceptingObjectAndRoundAgain) {
  // Display-list order 7, 8, 9, 10, 11 (bottom first); 9 is hidden, 10
  // refuses the focus.
  for (int16_t n = 7; n < 12; ++n) create(n, n * 10, n != 9);
  accepting = {7, 8, 9, 11};
  const KeyCode tab = 9;
  EXPECT_EQ(exkey_tab_focus(tab), 1);
  EXPECT_EQ(focused(), 7) << "nothing focused: the first";
  EXPECT_EQ(exkey_tab_focus(tab), 1);
  EXPECT_EQ(focused(), 8);
  seen.clear();
  EXPECT_EQ(exkey_tab_focus(tab), 1);
  EXPECT_EQ(focused(), 11) << "past the hidden and the refusing object";
  EXPECT_EQ(seen, (std::vector<std::pair<int16_t, int16_t>>{{10, 621}, {11, 621}, {8, 620}}));
  EXPECT_EQ(exkey_tab_focus(tab), 1);
  EXPECT_EQ(focused(), 7) << "from the last field to the first again";
  // Only Tab as a character key moves the focus.
  EXPECT_EQ(exkey_tab_focus(key_make(N, 9)), 0);
  EXPECT_EQ(exkey_tab_focus('a'), 0);
  // No other object takes it: the focus stays.
  accepting = {7};
  EXPECT_EQ(exkey_tab_focus(tab), 0);
  EXPECT_EQ(focused(), 7);
}

TEST_F(FocusTest, TheFocusedObjectGetsEachKindOfEvent) {
  create(7, 10);
  accepting = {7};
  ASSERT_EQ(exwind_activate(EXOBJ_KIND_CONTENT, nd_make_id(1, 7)), 1);
  seen.clear();
  const KeyEvent d = down(key_make(C | N, 0x70));
  const KeyEvent u = up(key_make(C | N | 0x100, 0x1234));
  const KeyEvent c = chr('z');
  EXPECT_EQ(exkey_to_focus(&d), 0);
  EXPECT_EQ(exkey_to_focus(&u), 0);
  EXPECT_EQ(exkey_to_focus(&c), 1);
  EXPECT_EQ(seen, (std::vector<std::pair<int16_t, int16_t>>{
                      {7, DOM_KEY_DOWN}, {7, DOM_KEY_EVENT}, {7, DOM_CHAR}}));
  // A key-up carries the key's low 17 bits: the code and the named flag.
  EXPECT_EQ(key_data,
            (std::vector<std::pair<int16_t, int16_t>>{{0x70, C | N}, {0x1234, N}, {'z', 0}}));
  exwind_activate(EXOBJ_KIND_CONTENT, 0);
  EXPECT_EQ(exkey_to_focus(&c), 0) << "nothing focused";
}

// Through the delivery: Tab moves the focus, a key-down the focused object
// answers is its own, one it leaves goes on to the other takers.
TEST_F(FocusTest, DeliveryGivesTabToTheFocusMoveAndKeysToTheFocus) {
  create(7, 10);
  create(8, 20);
  accepting = {7, 8};
  taking = {8};
  ASSERT_EQ(exwind_activate(EXOBJ_KIND_CONTENT, nd_make_id(1, 7)), 1);
  const KeyEvent events[] = {down(9), chr(9), down('a')};
  for (const KeyEvent& e : events) exkey_append(&e);
  const std::string lines = pgn_test::traced("key", [] {
    while (exkey_deliver()) {
    }
  });
  EXPECT_EQ(lines, "key: down Tab -> tab\nkey: char #9 -> focus\nkey: down a -> focus\n");
  EXPECT_EQ(focused(), 8);
  EXPECT_EQ(exkey_queue_empty(), 1);
}

}  // namespace
