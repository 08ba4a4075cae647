// Judging: the kept inputs and match sets with their keys, module 6's
// saved block and record.
#include "engine/exjudge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/mg.h"
#include "core/mem/set.h"
#include "engine/exmodule.h"
#include "engine/exrec.h"
#include "expr/value.h"
#include "tests/engine/engine_fixture.h"

namespace {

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
  static MemBlockRef set_of(std::initializer_list<uint16_t> ids) {
    MemBlockRef set = set_create();
    for (uint16_t n : ids) set_add(set, n);
    return set;
  }
  static std::vector<uint16_t> ids_of(MemBlockRef set) {
    std::vector<uint16_t> out;
    for (int16_t i = 1; i <= set_count(set); ++i) out.push_back(set_get(set, i));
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
  MemBlockRef words = set_of({1, 3});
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
  EXPECT_EQ(ids_of(back), (std::vector<uint16_t>{1, 3}));
  set_free(back);
  JudgeInput input{};
  EXPECT_EQ(exjudge_load_input(id(0x4010), &input, nullptr), 1);
  EXPECT_EQ(input.key, 0x0Du);

  // Forgetting one kind leaves the other.
  exjudge_drop_match_sets(id(0x0010));
  EXPECT_EQ(exjudge_load_input(id(0x4010), &input, nullptr), 1);
  exjudge_store_input(id(0x4010), nullptr);
  back = exjudge_load_match_set(id(0x4011));
  EXPECT_EQ(ids_of(back), (std::vector<uint16_t>{2}));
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

// The lists go into their record at a save and come back from it at a
// restore; a block of another size is 5001 and a record that holds no
// group 5000, and the lists in memory stay as they were.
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
  EXPECT_EQ(ids_of(back), (std::vector<uint16_t>{9}));
  set_free(back);

  std::vector<uint8_t> short_block(5);
  EXPECT_EQ(send(EXM_RESTORE, &short_block), EXM_ERR_MISFIT);
  const uint8_t damaged[] = {7, 0, 200, 0, 1, 2};  // an item running past the record
  MemBlockRef bytes = mem_dup_bytes(damaged, sizeof damaged);
  ASSERT_EQ(exrec_write_record(record, bytes, sizeof damaged), 0);
  EXPECT_EQ(send(EXM_RESTORE, &block), EXM_ERR_DAMAGED);
  EXPECT_EQ(exjudge_load_input(id(7), &input, nullptr), 1);

  ASSERT_EQ(send(EXM_DISCARD, &block), 0);
  EXPECT_EQ(exrec_record_size(record), 0);
  EXPECT_EQ(exjudge_load_input(id(7), &input, nullptr), 0);
}

}  // namespace
