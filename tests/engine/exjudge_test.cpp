// Judging: the precedence of the walk, the perpetual pass, the searches to
// the right, the kept inputs and match sets with their keys, module 6's
// saved block and record.
#include "engine/exjudge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/frame/task.h"
#include "core/mem/bytes.h"
#include "core/mem/dml.h"
#include "core/mem/mg.h"
#include "core/mem/set.h"
#include "display/dobj.h"
#include "display/dom.h"
#include "display/key.h"
#include "display/screen.h"
#include "engine/exanswer.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exrec.h"
#include "engine/extextq.h"
#include "engine/services.h"
#include "expr/value.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/judging_fixture.h"
#include "tests/engine/presentation_fixture.h"
#include "tests/engine/raw_responses.h"
#include "tests/engine/stepper_fixture.h"
#include "tests/support/traced.h"

namespace {

using raw_responses::area;
using raw_responses::response;

using pgn_test::EngineTest;

class JudgingListsTest : public EngineTest {
 protected:
  void TearDown() override {
    exjudge_reset();
    EngineTest::TearDown();
  }

  // Interactions (type 4) at the node numbers, each with one response
  // right after it, with a session begun.
  void open(const std::vector<int16_t>& interactions) {
    pk::Piece p;
    int16_t highest = 2;
    for (int16_t n : interactions)
      highest = std::max<int16_t>(highest, static_cast<int16_t>(n + 2));
    p.node_count = highest;
    pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, interactions.front(), "Lesson");
    for (size_t i = 0; i < interactions.size(); ++i) {
      const int16_t n = interactions[i];
      const int16_t next = i + 1 < interactions.size() ? interactions[i + 1] : 0;
      pk::add_icon(p, n, ND_INTERACTION, pk::kRootNode, next, static_cast<int16_t>(n + 1));
      pk::Icon& response = pk::add_icon(p, static_cast<int16_t>(n + 1), ND_MAP, n, 0);
      response.cls = 2;
      response.class_part.assign(static_cast<size_t>(pk::class_part_size(2)), 0);
    }
    put("LESSON.Q4R", pk::write_piece(p));
    ASSERT_EQ(open_world("LESSON.Q4R", 1), 0);
    open_current_piece.world = 1;
    ASSERT_EQ(ex_records_begin(nullptr), 0);
  }
  static NodeId id(int16_t node) { return nd_make_id(1, node); }

  // A set holding the ids.
  // Hit sets as the matcher keeps them: 32-bit keys.
  static MemBlockRef set_of(std::initializer_list<uint32_t> ids) {
    MemBlockRef set = set_create();
    for (uint32_t n : ids) lset_add(set, n);
    return set;
  }
  static std::vector<uint32_t> ids_of(MemBlockRef set) {
    std::vector<uint32_t> out;
    for (int16_t i = 1; i <= set_count(set); ++i) out.push_back(lset_get(set, i));
    return out;
  }

  // Module 6's message over the block.
  static int16_t send(int16_t operation, std::vector<uint8_t>* block) {
    ModuleMessage m{};
    m.operation = operation;
    m.state_size = static_cast<int16_t>(block->size());
    m.state = block->data();
    return exjudge_state_handler(&m);
  }
  // The tags of the group saved in the module's record, in order.
  static std::vector<uint16_t> saved_tags(const std::vector<uint8_t>& block) {
    std::vector<uint16_t> tags;
    const auto record = static_cast<int16_t>(le16_get(block.data() + 4));
    MemBlockRef group = exrec_read_record(record);
    if (!group) return tags;
    for (const uint8_t* p = group; le16_get(p); p += 4 + (le16_get(p + 2) + 1) / 2 * 2)
      tags.push_back(le16_get(p));
    mem_free(group);
    return tags;
  }
};

// Every field of the 40 stored bytes comes back; the entry text and the
// event value do not outlive the call that lent them, but an event input
// keeps its value as a copy of its own.
TEST_F(JudgingListsTest, AKeptInputComesBackWithoutItsPointers) {
  open({7});
  const char entry[] = "paris";
  const JudgeInput click{.kind = JUDGE_CLICK,
                         .response = id(8),
                         .x = 120,
                         .y = -80,
                         .double_click = 1,
                         .key = 0x00020041,
                         .drop_x = 3,
                         .drop_y = 4,
                         .object = id(9),
                         .object_kind = 2,
                         .entry_text = entry};
  uint8_t bytes[JUDGE_INPUT_BYTES];
  exjudge_put_input(click, bytes);
  const uint8_t expected[JUDGE_INPUT_BYTES] = {3,   0, 8,    0,    1, 0, 0,    0, 0, 0,
                                               120, 0, 0xB0, 0xFF, 1, 0, 0x41, 0, 2, 0,
                                               3,   0, 4,    0,    9, 0, 1,    0, 2, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, JUDGE_INPUT_BYTES), 0);

  exjudge_store_input(id(7), &click);
  JudgeInput back{};
  ASSERT_EQ(exjudge_load_input(id(7), &back, nullptr), 1);
  EXPECT_EQ(back.kind, JUDGE_CLICK);
  EXPECT_EQ(back.response, id(8));
  EXPECT_EQ(back.x, 120);
  EXPECT_EQ(back.y, -80);
  EXPECT_EQ(back.double_click, 1);
  EXPECT_EQ(back.key, 0x00020041u);
  EXPECT_EQ(back.object, id(9));
  EXPECT_EQ(back.object_kind, 2);
  EXPECT_EQ(back.entry_text, nullptr);

  Value lent;
  ev_clear_value(&lent);
  ev_set_string(&lent, "go ahead");
  const JudgeInput event{.kind = JUDGE_EVENT, .event_value = &lent};
  exjudge_store_input(id(7), &event);
  ev_free_value(&lent);  // the caller's value goes
  Value kept;
  ASSERT_EQ(exjudge_load_input(id(7), &back, &kept), 1);
  EXPECT_EQ(back.kind, JUDGE_EVENT);
  EXPECT_EQ(back.event_value, nullptr);
  ASSERT_EQ(kept.type, VT_STRING);
  EXPECT_STREQ(ev_string_address(&kept), "go ahead");
  ev_free_value(&kept);

  exjudge_store_input(id(7), nullptr);
  EXPECT_EQ(exjudge_load_input(id(7), &back, &kept), 0);
  EXPECT_EQ(back.kind, 0);
  EXPECT_TRUE(ev_is_empty_string(&kept));
}

// Below 64 node pages an interaction n keeps its input under n and its
// match sets under n + 0x4000; from there on the input moves to n | 0x8000,
// so the input of interaction 0x4010 never lands on the sets of 0x0010.
TEST_F(JudgingListsTest, InputAndMatchSetKeysNeverMeet) {
  open({0x0010, 0x3FF0, 0x4010});
  const JudgeInput key{.kind = JUDGE_KEY, .key = 0x0D};
  MemBlockRef words = set_of({0x00010001, 0x00020003});
  exjudge_store_match_set(id(0x0011), words);
  exjudge_store_input(id(0x4010), &key);
  exjudge_store_input(id(0x3FF0), &key);
  MemBlockRef other = set_of({2});
  exjudge_store_match_set(id(0x4011), other);
  set_free(words);
  set_free(other);

  std::vector<uint8_t> block(EXJUDGE_STATE_SIZE);
  ASSERT_EQ(send(EXM_SAVE, &block), 0);
  EXPECT_EQ(saved_tags(block), (std::vector<uint16_t>{0x4010, 0xC010, 0x3FF0, 0x8010}));

  MemBlockRef back = exjudge_load_match_set(id(0x0011));
  EXPECT_EQ(ids_of(back), (std::vector<uint32_t>{0x00010001, 0x00020003}));
  set_free(back);
  JudgeInput input{};
  EXPECT_EQ(exjudge_load_input(id(0x4010), &input, nullptr), 1);
  EXPECT_EQ(input.key, 0x0Du);

  // Forgetting one kind leaves the other.
  exjudge_drop_match_sets(id(0x0010));
  EXPECT_EQ(exjudge_load_input(id(0x4010), &input, nullptr), 1);
  exjudge_store_input(id(0x4010), nullptr);
  back = exjudge_load_match_set(id(0x4011));
  EXPECT_EQ(ids_of(back), (std::vector<uint32_t>{2}));
  set_free(back);
  EXPECT_EQ(exjudge_load_match_set(id(0x0011)), nullptr);
}

// An empty set forgets the response's words, and the interaction's item
// goes with its last set.
TEST_F(JudgingListsTest, AnEmptyMatchSetForgetsTheWords) {
  open({7});
  MemBlockRef words = set_of({4, 5, 6});
  exjudge_store_match_set(id(8), words);
  set_clear(words);
  exjudge_store_match_set(id(8), words);
  set_free(words);
  EXPECT_EQ(exjudge_load_match_set(id(8)), nullptr);
  std::vector<uint8_t> block(EXJUDGE_STATE_SIZE);
  ASSERT_EQ(send(EXM_SAVE, &block), 0);
  EXPECT_TRUE(saved_tags(block).empty());
  exjudge_store_match_set(id(8), nullptr);  // nothing to forget
  EXPECT_EQ(exjudge_load_match_set(id(8)), nullptr);
}

// A set too large to keep is not kept, and the response's words of the
// earlier tries go with it: the next try starts without them.
TEST_F(JudgingListsTest, ASetThatCannotBeKeptDropsTheOldOne) {
  open({7});
  MemBlockRef words = set_of({1, 2});
  exjudge_store_match_set(id(8), words);
  set_free(words);
  MemBlockRef huge = set_create();
  for (int16_t i = 1; i <= 32750; ++i)
    ASSERT_EQ(set_insert_at(huge, i, static_cast<uint16_t>(i)), 1);
  ASSERT_GT(set_bytes(huge), MG_MAX_ITEM);
  exjudge_store_match_set(id(8), huge);
  set_free(huge);
  EXPECT_EQ(exjudge_load_match_set(id(8)), nullptr);
  std::vector<uint8_t> block(EXJUDGE_STATE_SIZE);
  ASSERT_EQ(send(EXM_SAVE, &block), 0);
  EXPECT_TRUE(saved_tags(block).empty());
}

// The lists go into their record at a save and come back from it at a
// restore; a block of another size is 5001 and a record that holds no
// group 12, and the lists in memory stay as they were.
TEST_F(JudgingListsTest, TheListsSurviveASaveAndARestore) {
  open({7});
  std::vector<uint8_t> block(EXJUDGE_STATE_SIZE);
  ASSERT_EQ(send(EXM_INIT, &block), 0);
  const auto record = static_cast<int16_t>(le16_get(block.data() + 4));
  EXPECT_GT(record, 0);
  EXPECT_EQ(le32_get(block.data()), 0u);

  const JudgeInput drop{.kind = JUDGE_DROP, .drop_x = 50, .drop_y = 60};
  exjudge_store_input(id(7), &drop);
  MemBlockRef words = set_of({9});
  exjudge_store_match_set(id(8), words);
  set_free(words);
  ASSERT_EQ(send(EXM_SAVE, &block), 0);
  ASSERT_EQ(send(EXM_RELEASE, &block), 0);
  JudgeInput input{};
  EXPECT_EQ(exjudge_load_input(id(7), &input, nullptr), 0);

  ASSERT_EQ(send(EXM_RESTORE, &block), 0);
  ASSERT_EQ(exjudge_load_input(id(7), &input, nullptr), 1);
  EXPECT_EQ(input.drop_x, 50);
  EXPECT_EQ(input.drop_y, 60);
  MemBlockRef back = exjudge_load_match_set(id(8));
  EXPECT_EQ(ids_of(back), (std::vector<uint32_t>{9}));
  set_free(back);

  std::vector<uint8_t> short_block(5);
  EXPECT_EQ(send(EXM_RESTORE, &short_block), EXM_ERR_MISFIT);
  const uint8_t damaged[] = {7, 0, 200, 0, 1, 2};  // an item running past the record
  MemBlockRef bytes = mem_dup_bytes(damaged, sizeof damaged);
  ASSERT_EQ(exrec_write_record(record, bytes, sizeof damaged), 0);
  EXPECT_EQ(send(EXM_RESTORE, &block), EXM_ERR_MEMORY);
  EXPECT_EQ(exjudge_load_input(id(7), &input, nullptr), 1);

  ASSERT_EQ(send(EXM_DISCARD, &block), 0);
  EXPECT_EQ(exrec_record_size(record), 0);
  EXPECT_EQ(exjudge_load_input(id(7), &input, nullptr), 0);
}

}  // namespace

namespace {

constexpr uint8_t kPerpetual = 0x02;
constexpr uint8_t kContinue = 0x20;  // branch kind 2 in class byte 0

class JudgingTest : public pgn_test::JudgingFixture {
 protected:
  static NodeId judged(NodeId interaction, const JudgeInput& input) {
    JudgeResult r{};
    return exjudge_judge_interaction(interaction, input, &r) ? r.response : 0;
  }
};

// The precedence cases at the judging level: which response each input
// matches at which Tries.
TEST_F(JudgingTest, ConditionalsAndTriesLimitsLeftOfTheDecisiveResponseWin) {
  pk::Piece p = piece_of(30);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  // Interaction 7: tries limit 3, then a text entry "paris".
  pk::add_icon(p, 7, ND_INTERACTION, 1, 10, 8, "Capital");
  expression(response(p, 8, RESP_TRIES_LIMIT, 7, 9, {}), 1010, "3");
  response(p, 9, RESP_TEXT_ENTRY, 7, 0, {}, "paris");
  // Interaction 10: a text entry "paris", then tries limit 3.
  pk::add_icon(p, 10, ND_INTERACTION, 1, 13, 11, "Capital again");
  response(p, 11, RESP_TEXT_ENTRY, 10, 12, {}, "paris");
  expression(response(p, 12, RESP_TRIES_LIMIT, 10, 0, {}), 1010, "3");
  // Interaction 13: a conditional Tries = 2, then a hot spot.
  pk::add_icon(p, 13, ND_INTERACTION, 1, 16, 14, "Where");
  expression(response(p, 14, RESP_CONDITIONAL, 13, 15, {}), 1011, "Tries = 2");
  response(p, 15, RESP_HOT_SPOT, 13, 0, area(100, 50, 200, 120), "Spot");
  // Interaction 16: a target area waiting for object 20, then a hot spot
  // under it.
  pk::add_icon(p, 16, ND_INTERACTION, 1, 22, 17, "Drag");
  pk::Icon& target = response(p, 17, RESP_TARGET_AREA, 16, 18, area(0, 0, 50, 50));
  target.props.push_back({39, {20, 0, 0, 0}});
  response(p, 18, RESP_HOT_SPOT, 16, 0, area(0, 0, 300, 300), "Under");
  // Interaction 22: a text entry "paris", a keypress F1, a hot spot keyed F2.
  pk::add_icon(p, 22, ND_INTERACTION, 1, 0, 23, "Keys");
  response(p, 23, RESP_TEXT_ENTRY, 22, 24, {}, "paris");
  response(p, 24, RESP_KEYPRESS, 22, 25, {}, "F1");
  response(p, 25, RESP_HOT_SPOT, 22, 0, area(0, 0, 10, 10), "Help")
      .props.push_back({10, {'F', '2', 0}});
  open(p);

  struct Case {
    const char* what;
    NodeId interaction;
    JudgeInput input;
    const char* entry;
    int16_t tries;
    NodeId expected;
  };
  const JudgeInput entry{.kind = JUDGE_TEXT_ENTRY};
  const Case cases[] = {
      {"limit left, first try", id(7), entry, "paris", 0, id(9)},
      {"limit left, second try", id(7), entry, "paris", 1, id(9)},
      {"limit left, third try", id(7), entry, "paris", 2, id(8)},
      {"limit right, third try, entry matches", id(10), entry, "paris", 2, id(11)},
      {"limit right, third try, entry misses", id(10), entry, "rome", 2, id(12)},
      {"limit right, second try, entry misses", id(10), entry, "rome", 1, 0},
      {"Tries = 2 left, first click", id(13), click(150, 80), "", 0, id(15)},
      {"Tries = 2 left, second click", id(13), click(150, 80), "", 1, id(14)},
      {"Tries = 2 left, second click beside", id(13), click(10, 10), "", 1, 0},
      {"the awaited object clicked",
       id(16),
       {.kind = JUDGE_CLICK, .x = 20, .y = 20, .object = id(20), .object_kind = 0},
       "",
       0,
       0},
      {"another object clicked",
       id(16),
       {.kind = JUDGE_CLICK, .x = 20, .y = 20, .object = id(21), .object_kind = 0},
       "",
       0,
       id(18)},
  };
  const auto key = [](const char* name) {
    return JudgeInput{.kind = JUDGE_KEY, .key = key_parse(name)};
  };
  const Case keys[] = {
      {"a key while the entry matches", id(22), key("F1"), "paris", 0, id(23)},
      {"a key while the entry misses", id(22), key("F1"), "rome", 0, id(24)},
      {"a hot spot's key", id(22), key("F2"), "rome", 0, id(25)},
      {"a key of none", id(22), key("F3"), "paris", 0, 0},
      {"an entry against keys", id(22), entry, "F1", 0, 0},
  };
  for (const Case& c : keys) {
    ex_thin_set_current(c.interaction, 0, 0);
    exvar_set_entry_text(c.interaction, c.entry);
    EXPECT_EQ(judged(c.interaction, c.input), c.expected) << c.what;
  }
  for (const Case& c : cases) {
    ex_thin_set_current(c.interaction, 0, 0);  // whose Tries a condition reads
    exvar_set_entry_text(c.interaction, c.entry);
    exbrdata_set_count(c.interaction, c.tries);
    EXPECT_EQ(judged(c.interaction, c.input), c.expected) << c.what;
    EXPECT_EQ(exbrdata_get_count(c.interaction), c.tries) << c.what;  // set back
  }
}

// A perpetual hot spot of an interaction set up earlier wins over the
// waiting interaction's own hot spot under the same point; a perpetual
// keypress response is never tested in the perpetual pass.
TEST_F(JudgingTest, APerpetualHotSpotWinsOverTheWaitingInteraction) {
  pk::Piece p = piece_of(20);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 10);
  pk::add_icon(p, 10, ND_INTERACTION, 1, 7, 11, "Now");
  response(p, 11, RESP_HOT_SPOT, 10, 12, area(100, 100, 300, 300), "Mine");
  response(p, 12, RESP_KEYPRESS, 10, 0, {}, "F2");
  pk::add_icon(p, 7, ND_INTERACTION, 1, 0, 8, "Earlier");
  pk::Bytes highlighted = area(0, 0, 200, 200, kPerpetual);
  highlighted[11] = 0x40;  // inverted while pressed
  response(p, 8, RESP_HOT_SPOT, 7, 9, highlighted, "Menu");
  response(p, 9, RESP_KEYPRESS, 7, 13, {kPerpetual}, "F1");
  response(p, 13, RESP_TEXT_ENTRY, 7, 14, {kPerpetual}, "*");
  expression(response(p, 14, RESP_TRIES_LIMIT, 7, 0, {kPerpetual}), 1010, "0");
  open(p);
  exanswer_broadcast(id(7), RMSG_SETUP);
  wait_at(id(10));
  exanswer_broadcast(id(10), RMSG_SETUP);

  JudgeResult r{};
  std::string lines = pgn_test::traced("judge", [&] {
    EXPECT_EQ(exjudge_judge(click(150, 150), &r), 1);
    EXPECT_EQ(r.response, id(8));
    EXPECT_EQ(r.highlight, id(8));
    EXPECT_EQ(exjudge_judge(click(250, 250), &r), 1);
    EXPECT_EQ(r.response, id(11));
    EXPECT_EQ(r.highlight, 0u);
    EXPECT_EQ(exjudge_judge({.kind = JUDGE_KEY, .key = key_parse("F1")}, &r), 0);
    // Nor are a perpetual text entry taking any text and a perpetual tries
    // limit that holds at once.
    exvar_set_entry_text(id(10), "anything");
    EXPECT_EQ(exjudge_judge({.kind = JUDGE_TEXT_ENTRY}, &r), 0);
    EXPECT_EQ(exjudge_judge({.kind = JUDGE_TRIES}, &r), 0);
  });
  EXPECT_EQ(lines,
            "judge: click 150 150 -> 1:8 \"Menu\"\n"
            "judge: click 250 250 -> 1:11 \"Mine\"\n"
            "judge: key F1 -> none\n"
            "judge: entry \"anything\" try 1 -> none\n"
            "judge: input 10 -> none\n");
}

// A continuing response leaves its input for the search to the right,
// which a typed entry's response meets as an entry; a tries limit right of
// the last match is found when it holds.
TEST_F(JudgingTest, TheSearchesToTheRight) {
  pk::Piece p = piece_of(20);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 0, 8, "Q");
  response(p, 8, RESP_HOT_SPOT, 7, 9, area(0, 0, 100, 100, kContinue), "First");
  response(p, 9, RESP_HOT_SPOT, 7, 10, area(200, 200, 300, 300), "Elsewhere");
  response(p, 10, RESP_TEXT_ENTRY, 7, 11, {}, "yes");
  response(p, 11, RESP_HOT_SPOT, 7, 12, area(50, 50, 150, 150), "Also");
  expression(response(p, 12, RESP_TRIES_LIMIT, 7, 15, {}), 1010, "2");
  response(p, 15, RESP_HOT_SPOT, 7, 16, area(0, 0, 70, 70, kContinue), "Chained");
  response(p, 16, RESP_HOT_SPOT, 7, 0, area(60, 60, 61, 61), "Last");
  open(p);

  exvar_set_entry_text(id(7), "yes");
  EXPECT_EQ(judged(id(7), click(60, 60)), id(8));
  EXPECT_EQ(exjudge_continue_search(id(7), id(8)), id(10));  // the click as the entry "yes"
  EXPECT_EQ(exjudge_continue_search(id(7), id(10)), 0);      // the input is spent
  exvar_set_entry_text(id(7), "no");
  EXPECT_EQ(judged(id(7), click(60, 60)), id(8));
  EXPECT_EQ(exjudge_continue_search(id(7), id(8)), id(11));

  // A continuing response found by the search keeps the input for the next
  // search: the click goes on from 8 to 15 and then to 16.
  exbrdata_set_selected(id(7), 0);
  EXPECT_EQ(judged(id(7), click(60, 60)), id(8));
  EXPECT_EQ(exjudge_continue_search(id(7), id(12)), id(15));
  EXPECT_EQ(exjudge_continue_search(id(7), id(15)), id(16));
  EXPECT_EQ(exjudge_continue_search(id(7), id(16)), 0);

  // The tries limit right of the last match holds from Tries 2 on.
  exbrdata_set_selected(id(7), id(9));
  exbrdata_set_count(id(7), 1);
  EXPECT_EQ(exjudge_tries_limit_search(id(7)), 0);
  exbrdata_set_count(id(7), 2);
  EXPECT_EQ(exjudge_tries_limit_search(id(7)), id(12));
}

// A damaged piece whose response is its own next sibling: the walk over
// the interaction, the continue search and the tries-limit search end with
// no match.
TEST_F(JudgingTest, ALoopingSiblingLinkEndsEveryWalk) {
  pk::Piece p = piece_of(12);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 0, 8, "Q");
  response(p, 8, RESP_HOT_SPOT, 7, 9, area(0, 0, 10, 10, kContinue), "First");
  response(p, 9, RESP_HOT_SPOT, 7, 9, area(20, 20, 30, 30), "Itself");
  open(p);
  ASSERT_EQ(nd_next(id(9)), id(9));
  EXPECT_EQ(judged(id(7), click(50, 50)), 0u);
  EXPECT_EQ(judged(id(7), click(5, 5)), id(8));
  EXPECT_EQ(exjudge_continue_search(id(7), id(8)), 0u);
  exbrdata_set_selected(id(7), id(8));
  exbrdata_set_count(id(7), 5);
  EXPECT_EQ(exjudge_tries_limit_search(id(7)), 0u);
}

// An entry judged from the field: a miss still counts a try (and says so),
// a match is branched by the interaction, which counts its try.
TEST_F(JudgingTest, AnEntryThatMatchesNothingCountsATry) {
  exkernel_set_icon_handler(ND_INTERACTION, old_handler_);
  pk::Piece p = piece_of(12);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 0, 8, "Capital");
  response(p, 8, RESP_KEYPRESS, 7, 9, {}, "F1");
  response(p, 9, RESP_TEXT_ENTRY, 7, 0, {}, "paris");
  open(p);
  wait_at(id(7));
  ex_thin_set_current(id(7), 0, 0);

  // The entry is the field's text, judged from there.
  auto type = [](const char* text) {
    DisplayObject* field = exobj_find(2, id(7));
    ASSERT_NE(field, nullptr);
    extextq_set_text(field, text);
    dml_unlock(dobj_presentation_list());
  };
  type("rome");
  // The entry stored from the field tells the triggers (class 13, keyed by
  // the interaction's number), and so does the miss (class 12, keyed by the
  // interaction as the Interaction icon's own signals are).
  std::string lines =
      pgn_test::traced("judge,trigger", [] { EXPECT_EQ(exjudge_judge_entry(), 0); });
  // The field taken up again is an object shown anew (Layer, class 5).
  EXPECT_EQ(lines,
            "trigger: value 13 7\n"
            "judge: entry \"rome\" try 1 -> none\n"
            "judge: tries 1:7 1\n"
            "trigger: value 12 65543\n"
            "trigger: value 1 8347\n"
            "trigger: value 5 65543\n");
  EXPECT_EQ(exbrdata_get_count(id(7)), 1);
  EXPECT_EQ(exkernel_state(), STEP_WAITING);

  type("paris");
  lines = pgn_test::traced("judge", [] { EXPECT_EQ(exjudge_judge_entry(), 1); });
  EXPECT_EQ(lines.substr(0, lines.find('\n')), "judge: entry \"paris\" try 2 -> 1:9 \"paris\"");
  EXPECT_EQ(exbrdata_get_count(id(7)), 2);
  EXPECT_EQ(exbrdata_get_selected(id(7)), id(9));
}

// An expression tested during the walk that assigns EntryText leaves the
// entry being judged as it was (a text-entry response right of it still
// sees the learner's text) and tells the triggers (class 13); writing
// PresetEntry ends the pending preset. An untitled match is traced by its
// node alone.
TEST_F(JudgingTest, AnExpressionThatAssignsTheEntryDoesNotChangeTheJudgedOne) {
  const std::string answer = "the capital of france is paris";
  const std::string rewritten(200, 'x');
  pk::Piece p = piece_of(14);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 10, 8, "Capital");
  expression(response(p, 8, RESP_CONDITIONAL, 7, 9, {}), 1011,
             "(EntryText := \"" + rewritten + "\") = \"never\"");
  response(p, 9, RESP_TEXT_ENTRY, 7, 0, {}, answer);
  pk::add_icon(p, 10, ND_INTERACTION, 1, 0, 11, "Preset");
  expression(response(p, 11, RESP_CONDITIONAL, 10, 0, {}), 1011,
             "(PresetEntry := \"rome\") = \"rome\"");
  open(p);

  ex_thin_set_current(id(7), 0, 0);
  std::string lines = pgn_test::traced("trigger", [&] {
    exvar_set_entry_text(id(7), answer.c_str());  // held apart from the short-text buffer
  });
  EXPECT_EQ(lines, "trigger: value 13 7\n");
  EXPECT_EQ(judged(id(7), {.kind = JUDGE_TEXT_ENTRY}), id(9));
  const char* now = exvar_get_entry_cache(id(7));
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(std::string(now), rewritten);

  ex_thin_set_current(id(10), 0, 0);
  exmisc_set_preset_pending(1);
  lines = pgn_test::traced("judge",
                           [&] { EXPECT_EQ(judged(id(10), {.kind = JUDGE_TEXT_ENTRY}), id(11)); });
  EXPECT_EQ(lines, "judge: entry \"\" try 1 -> 1:11\n");
  EXPECT_EQ(exmisc_preset_pending(), 0);
}

int32_t hit_proc(DisplayObject* object, int16_t code, DomMessage* m) {
  if (code == DOM_HIT_TEST) return m && win::PtInRect(&object->bounds, m->point) ? 1 : 0;
  return dobj_default_proc(object, code, m);
}

// The first listed object under the point, in the list's order; a partial
// last entry is none.
TEST_F(JudgingTest, AHotObjectFindsTheFirstListedObjectHit) {
  TestPresentation presentation;
  const win::HWND window = presentation.open("JudgingTest");
  ASSERT_NE(window, 0u);
  screen_reset();
  screen_set_window(window);
  dobj_reset();
  exobj_reset();
  const DisplayObjectProc old = exobj_index_to_class(EXOBJ_CLASS_MARK);
  exobj_register_class(EXOBJ_CLASS_MARK, hit_proc, "hit");
  pk::Piece p = piece_of(24);
  pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(p, 7, ND_INTERACTION, 1, 0, 8, "Pick");
  response(p, 8, RESP_HOT_OBJECT, 7, 0, {}, "Either")
      .props.push_back({30, {21, 0, 0, 0, 20, 0, 0, 0, 22}});
  open(p);
  for (const auto& [node, bounds] :
       {std::pair{20, win::RECT{0, 0, 100, 100}}, std::pair{21, win::RECT{50, 50, 150, 150}}}) {
    DisplayObject record{};
    record.length = static_cast<int16_t>(sizeof record);
    record.flags = DOBJ_VISIBLE;
    record.bounds = bounds;
    ASSERT_NE(
        exobj_create(&record, hit_proc, EXOBJ_KIND_CONTENT, id(static_cast<int16_t>(node)), 0, 0),
        0);
  }
  struct Case {
    int16_t x, y;
    NodeId node;
  };
  for (const Case& c : {Case{60, 60, id(21)}, Case{10, 10, id(20)}, Case{140, 10, 0}}) {
    const JudgeHotObject hit = exjudge_hot_object_at(id(8), c.x, c.y);
    EXPECT_EQ(hit.node, c.node) << c.x << "," << c.y;
    EXPECT_EQ(hit.kind, 0);
  }
  exobj_register_class(EXOBJ_CLASS_MARK, old, "default");
  dobj_broadcast(dobj_presentation_list(), 0, DOM_DESTROY, nullptr);
  dobj_reset();
  exobj_reset();
  screen_reset();
  presentation.close();
}

}  // namespace
