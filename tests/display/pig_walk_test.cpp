// The walk over a picture's records: framing by the length table, the
// lengths it refuses, the fixed part it hands a handler, and the state
// handlers with their colour tables and palette maps.
#include "display/pig_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/mem/bytes.h"
#include "tests/display/pig_fixture.h"

namespace {

using pgn_test::first_record;
using pgn_test::PigTest;
using pk::Bytes;
using pk::Order;

TEST(PigLengths, EveryOpcodeHasItsLength) {
  struct Row {
    std::vector<int> opcodes;
    int length;
  };
  const Row rows[] = {
      {{0}, 42},
      {{1, 2, 4, 16, 33, 34, 48, 49, 64, 65, 66, 67, 73, 82}, 2},
      {{3, 35}, 6},
      {{72, 80, 81}, 4},
      {{6, 14, 38, 46}, 8},
      {{10, 42, 113, 117, 121, 125}, 10},
      {{129}, 14},
      {{133, 137}, 18},
      {{5}, -6},
      {{7}, -8},
      {{12, 44}, -7},
      {{84, 152}, -14},
      {{86}, -10},
      {{96}, -74},
      {{101}, -58},
      {{141}, -16},
  };
  std::vector<int> expected(256, 0);
  for (const Row& r : rows)
    for (int op : r.opcodes) expected[static_cast<size_t>(op)] = r.length;
  for (int op = 0; op < 256; ++op)
    EXPECT_EQ(pig_length_of(static_cast<uint16_t>(op)), expected[op]) << op;
  EXPECT_EQ(pig_length_of(256), 0);
}

// What the noting handler saw of each record.
struct Seen {
  uint16_t opcode;
  int32_t offset, length, fixed;
  Bytes record;
};
std::vector<Seen> seen;
int16_t answer = 0;

int16_t note(PigStream* s) {
  seen.push_back(
      {s->opcode, s->offset, s->length, s->fixed, Bytes(s->record, s->record + s->fixed)});
  return answer;
}

class PigWalkTest : public PigTest {
 protected:
  void SetUp() override {
    PigTest::SetUp();
    seen.clear();
    answer = 0;
    table_.slots.fill(note);
  }
  int16_t walk(Bytes& b, int16_t highest = PIG_HIGHEST_OPCODE) {
    PigStream s;
    if (int16_t rc = pig_open_read(1, b.data(), static_cast<int32_t>(b.size()), &s)) return rc;
    int16_t rc = pig_run(&s, &table_, highest);
    walked_ = s.walked;
    return rc;
  }
  PigHandlerTable table_;
  int32_t walked_ = 0;
};

TEST_F(PigWalkTest, HandlersSeeTheFixedPartOfEachRecord) {
  pk::PigWriter w(Order::little, {.left = 0, .top = 0, .right = 9, .bottom = 9});
  w.pen_size(3, 4).polygon({.left = 1, .top = 2, .right = 3, .bottom = 4},
                           {{.x = 1, .y = 1}, {.x = 2, .y = 2}});
  w.variable(8, {1, 2, 3});
  Bytes b = w.bytes();
  ASSERT_EQ(walk(b), 0);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].opcode, PIG_HEADER);
  EXPECT_EQ(seen[0].fixed, 42);
  EXPECT_EQ(seen[1].record, (Bytes{35, 0, 3, 0, 4, 0}));
  EXPECT_EQ(seen[2].opcode, PIG_POLYGON);
  EXPECT_EQ(seen[2].offset, 48);
  EXPECT_EQ(seen[2].length, 24);
  EXPECT_EQ(seen[2].fixed, 16);
  EXPECT_EQ(seen[2].record, Bytes(b.begin() + 48, b.begin() + 64));
  // A variable record of no fixed part: its opcode and length.
  EXPECT_EQ(seen[3].record, (Bytes{8, 0, 9, 0, 0, 0}));
}

TEST_F(PigWalkTest, TheRecordCountEndsTheWalk) {
  Bytes b = pk::pig_sample(Order::little).bytes();
  le32_put(&b[14], 1);
  ASSERT_EQ(walk(b), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].opcode, PIG_HEADER);
  EXPECT_EQ(walked_, 1);
  seen.clear();
  le32_put(&b[14], 0xFFFFFFFF);  // none at all
  ASSERT_EQ(walk(b), 0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(PigWalkTest, OpcodesAboveTheHighestAreSkippedByTheirLength) {
  pk::PigWriter w(Order::little, {});
  w.variable(160, {1, 2, 3, 4}).rect({}).variable(300, {}).rect({});
  Bytes b = w.bytes();
  ASSERT_EQ(walk(b), 0);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].offset, 52);  // 42 + 10
  EXPECT_EQ(seen[2].offset, 68);  // + 10 + 6
  // To a table that knows fewer opcodes the rectangle is a record of
  // variable length, whose length field (its top and left) passes the end.
  seen.clear();
  EXPECT_EQ(walk(b, 112), PIG_ERR_PAST_END);
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(PigWalkTest, AHandlersAnswerEndsTheWalk) {
  Bytes b = pk::pig_sample(Order::little).bytes();
  table_.slots[PIG_HEADER] = nullptr;
  answer = 13;
  EXPECT_EQ(walk(b), 13);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].opcode, PIG_FILL_OFF);
}

// A record must hold its opcode, its length field and its fixed part, and
// end inside the picture; else the walk ends with 11 before its handler.
TEST_F(PigWalkTest, LengthsThatDoNotFrameARecordEndTheWalk) {
  struct Case {
    const char* what;
    uint16_t opcode;
    Bytes rest;
    int32_t length;  // written over the length field; -1: as it is
    size_t cut = 0;  // bytes cut off the picture
  };
  const Case cases[] = {
      {"one byte past the end", 160, {1, 2, 3}, 10},
      {"below the fixed part", 141, Bytes(16, 0), 10},
      {"below the length field", 8, {}, 5},
      {"zero", 8, {}, 0},
      {"wrapping", 160, {1, 2}, static_cast<int32_t>(0xFFFFFFFA)},
      {"a fixed record cut short", 113, Bytes(8, 0), -1, 1},
      {"a length field cut short", 160, {}, -1, 3},
      {"an opcode cut short", 1, {}, -1, 1},
  };
  for (const Case& c : cases) {
    pk::PigWriter w(Order::little, {});
    w.fill_on(true);
    if (pig_length_of(c.opcode) > 0) {
      w.fixed(c.opcode, c.rest);
    } else {
      w.variable(c.opcode, c.rest);
    }
    Bytes b = w.bytes();
    if (c.length >= 0 || c.length < -1) le32_put(&b[44 + 2], static_cast<uint32_t>(c.length));
    b.resize(b.size() - c.cut);
    le32_put(&b[18], static_cast<uint32_t>(b.size()));
    seen.clear();
    EXPECT_EQ(walk(b), PIG_ERR_PAST_END) << c.what;
    EXPECT_EQ(seen.size(), 2u) << c.what;  // the header and the fill
  }
}

// --- State handlers ------------------------------------------------------------------

class PigStateTest : public PigTest {
 protected:
  // Walks the picture with the state handlers into `state_`.
  int16_t walk(Bytes& b) {
    PigStream s;
    if (int16_t rc = pig_open_read(1, b.data(), static_cast<int32_t>(b.size()), &s)) return rc;
    s.state = &state_;
    PigHandlerTable table;
    pig_fill_state_handlers(&table);
    return pig_run(&s, &table, PIG_HIGHEST_OPCODE);
  }
  void TearDown() override {
    pig_free_state(&state_);
    PigTest::TearDown();
  }
  // The colour table's entries as 16-bit palette indices.
  std::vector<uint16_t> indices(int n) const {
    std::vector<uint16_t> out;
    for (int i = 0; i < n; ++i) out.push_back(le16_get(state_.color_table + 40 + 2 * i));
    return out;
  }
  PigDrawState state_{};
};

TEST_F(PigStateTest, TheDefaults) {
  pig_init_state(&state_);
  // The style's fields are packed: each is read as a copy.
  const GraphicStyle& g = state_.style;
  const uint8_t solid[8] = {};
  EXPECT_EQ(g.ink_mode, 0);
  EXPECT_EQ(g.field_a, 1);
  EXPECT_EQ(g.field_b, 0);
  EXPECT_EQ(g.arrows, 0);
  EXPECT_EQ(g.fill_on, 1);
  EXPECT_EQ(uint32_t{g.fill_color}, 0u);
  EXPECT_EQ(uint32_t{g.fill_back_color}, 0x00FFFFFFu);
  EXPECT_EQ(uint32_t{g.field_c}, 0u);
  EXPECT_EQ(std::memcmp(g.fill_pattern, solid, 8), 0);
  EXPECT_EQ(g.pen_on, 1);
  EXPECT_EQ(g.pen_width, 1);
  EXPECT_EQ(g.pen_height, 1);
  EXPECT_EQ(uint32_t{g.pen_color}, 0u);
  EXPECT_EQ(uint32_t{g.pen_back_color}, 0x00FFFFFFu);
  EXPECT_EQ(std::memcmp(g.pen_pattern, solid, 8), 0);
  EXPECT_EQ(state_.color_table, nullptr);
  EXPECT_EQ(state_.palette_map_active, 0);
}

TEST_F(PigStateTest, StateRecordsSetTheState) {
  pig_init_state(&state_);
  Bytes b = pk::pig_sample(Order::little).bytes();
  ASSERT_EQ(walk(b), 0);
  const GraphicStyle& g = state_.style;
  const uint8_t checks[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  const uint8_t stripes[8] = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
  EXPECT_EQ(g.fill_on, 1);
  EXPECT_EQ(uint32_t{g.fill_color}, 0x563412u);
  EXPECT_EQ(uint32_t{g.fill_back_color}, 0xBADCFEu);
  EXPECT_EQ(std::memcmp(g.fill_pattern, checks, 8), 0);
  EXPECT_EQ(g.pen_on, 1);
  EXPECT_EQ(g.pen_width, 3);
  EXPECT_EQ(g.pen_height, -2);
  EXPECT_EQ(uint32_t{g.pen_color}, 0x030201u);
  EXPECT_EQ(uint32_t{g.pen_back_color}, 0xF2F1F0u);
  EXPECT_EQ(std::memcmp(g.pen_pattern, stripes, 8), 0);
  EXPECT_EQ(g.field_b, 0);  // the state flag, set then cleared
  EXPECT_EQ(g.arrows, 2);
  EXPECT_EQ(g.ink_mode, 2);
  EXPECT_EQ(g.field_a, 8);
  ASSERT_NE(state_.color_table, nullptr);
  EXPECT_EQ(mem_size(state_.color_table), PIG_COLOR_TABLE_BYTES);
  EXPECT_EQ(le32_get(state_.color_table), 40u);
  EXPECT_EQ(le16_get(state_.color_table + 12), 1);
  EXPECT_EQ(le16_get(state_.color_table + 14), 8);
  EXPECT_EQ(le32_get(state_.color_table + 32), 4u);
  EXPECT_EQ(Bytes(state_.color_table + 40, state_.color_table + 56),
            (Bytes{0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}));
  // No palette is installed whose checksum the map names.
  EXPECT_EQ(state_.palette_map_active, 0);

  // The other record of each pair last: fill and line off, the state flag
  // set, no arrows.
  pig_free_state(&state_);
  pig_init_state(&state_);
  pk::PigWriter w(Order::little, {});
  w.fill_on(true).line_on(true).state_flag(false).arrows(3);
  w.fill_on(false).line_on(false).state_flag(true).no_arrows();
  b = w.bytes();
  ASSERT_EQ(walk(b), 0);
  EXPECT_EQ(g.fill_on, 0);
  EXPECT_EQ(g.pen_on, 0);
  EXPECT_EQ(g.field_b, 1);
  EXPECT_EQ(g.arrows, 0);
}

TEST_F(PigStateTest, ColourTablesHoldWhatTheRecordAndTheTableHold) {
  pig_init_state(&state_);
  std::vector<pk::PigColor> many(300);
  for (size_t i = 0; i < many.size(); ++i) many[i] = {static_cast<uint8_t>(i), 1, 2};
  pk::PigWriter w(Order::little, {});
  w.color_table(many).color_table({{9, 8, 7}});
  Bytes b = w.bytes();
  ASSERT_EQ(walk(b), 0);
  // The second writes into the table the first made: one entry.
  EXPECT_EQ(mem_size(state_.color_table), PIG_COLOR_TABLE_BYTES);
  EXPECT_EQ(le32_get(state_.color_table + 32), 1u);
  EXPECT_EQ(Bytes(state_.color_table + 40, state_.color_table + 44), (Bytes{7, 8, 9, 0}));
  EXPECT_EQ(state_.color_table[40 + 4 * 255 + 2], 255);  // the first one's 256th entry

  // 300 claimed, 2 held; a table of the caller's with room for 2 of 3.
  pig_free_state(&state_);
  pk::PigWriter small(Order::little, {});
  small.color_table({{1, 1, 1}, {2, 2, 2}});
  b = small.bytes();
  le32_put(&b[48], 300);
  ASSERT_EQ(walk(b), 0);
  EXPECT_EQ(le32_get(state_.color_table + 32), 2u);
  pig_free_state(&state_);
  state_.color_table = mem_alloc(40 + 4 * 2, MEM_MOVABLE | MEM_ZEROINIT);
  pk::PigWriter three(Order::little, {});
  three.color_table({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
  b = three.bytes();
  ASSERT_EQ(walk(b), 0);
  EXPECT_EQ(le32_get(state_.color_table + 32), 2u);
  EXPECT_EQ(mem_size(state_.color_table), 48);

  // A table of the caller's too small for its header grows to the full size.
  pig_free_state(&state_);
  state_.color_table = mem_alloc(20, MEM_MOVABLE | MEM_ZEROINIT);
  b = three.bytes();
  ASSERT_EQ(walk(b), 0);
  EXPECT_EQ(mem_size(state_.color_table), PIG_COLOR_TABLE_BYTES);
  EXPECT_EQ(le32_get(state_.color_table), 40u);
  EXPECT_EQ(le32_get(state_.color_table + 32), 3u);
  EXPECT_EQ(Bytes(state_.color_table + 40, state_.color_table + 52),
            (Bytes{1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0}));
}

TEST_F(PigStateTest, NoMemoryForTheColourTableEndsTheWalk) {
  pig_init_state(&state_);
  pk::PigWriter w(Order::little, {});
  w.color_table({{1, 2, 3}}).fill_on(false);
  Bytes b = w.bytes();
  win::global_fail_nth(1);
  EXPECT_EQ(walk(b), PIG_ERR_NO_MEMORY);
  win::global_fail_nth(0);
  EXPECT_EQ(state_.color_table, nullptr);
  EXPECT_EQ(state_.style.fill_on, 1);  // not walked
}

// A palette map applies on a 256-colour screen when it names the palette
// installed now: the table becomes 16-bit palette indices.
TEST_F(PigStateTest, PaletteMapsApplyToTheirPaletteOnAnEightBitScreen) {
  pgn_test::install_palette(0x00C0FFEE);
  auto picture = [](uint32_t checksum, uint32_t count) {
    pk::PigWriter w(Order::little, {});
    w.color_table({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}).palette_map(checksum, {7, 200, 9});
    Bytes b = w.bytes();
    le32_put(&b[42 + 22 + 6], count);
    return b;
  };
  struct Case {
    const char* what;
    uint32_t checksum, count;
    std::vector<uint16_t> first_entries;  // of the table after the walk
    int16_t active;
  };
  const Case cases[] = {
      {"applied", 0x00C0FFEE, 3, {7, 200, 9, 0x0002}, 1},
      // The low 16 bits of the count; no more indices than the record holds.
      {"count cut", 0x00C0FFEE, 0x10002, {7, 200, 0x0202, 0x0002}, 1},
      {"count beyond the record", 0x00C0FFEE, 0xFFFF, {7, 200, 9, 0x0002}, 1},
      {"another palette", 0x00C0FFEF, 3, {0x0101, 0x0001, 0x0202, 0x0002}, 0},
      {"no checksum", 0, 3, {0x0101, 0x0001, 0x0202, 0x0002}, 0},
  };
  for (const Case& c : cases) {
    pig_init_state(&state_);
    Bytes b = picture(c.checksum, c.count);
    ASSERT_EQ(walk(b), 0) << c.what;
    EXPECT_EQ(indices(4), c.first_entries) << c.what;
    EXPECT_EQ(state_.palette_map_active, c.active) << c.what;
    pig_free_state(&state_);
  }
  // A second colour table ends the map.
  pig_init_state(&state_);
  pk::PigWriter w(Order::little, {});
  w.color_table({{1, 1, 1}}).palette_map(0x00C0FFEE, {7}).color_table({{4, 4, 4}});
  Bytes b = w.bytes();
  ASSERT_EQ(walk(b), 0);
  EXPECT_EQ(state_.palette_map_active, 0);
  EXPECT_EQ(indices(2), (std::vector<uint16_t>{0x0404, 0x0004}));
  pig_free_state(&state_);

  // A map before any colour table changes nothing.
  pig_init_state(&state_);
  pk::PigWriter before(Order::little, {});
  before.palette_map(0x00C0FFEE, {7}).fill_on(false);
  b = before.bytes();
  ASSERT_EQ(walk(b), 0);
  EXPECT_EQ(state_.color_table, nullptr);
  EXPECT_EQ(state_.palette_map_active, 0);
  EXPECT_EQ(state_.style.fill_on, 0);
}

// A map makes an index for each colour the table holds (its used count, no
// more than its room), even where its own count and record hold more.
TEST_F(PigStateTest, PaletteMapsIndexOnlyTheColoursTheTableHolds) {
  pgn_test::install_palette(0x00C0FFEE);
  // Three colours, then two in the same table: its third entry stays.
  pig_init_state(&state_);
  pk::PigWriter w(Order::little, {});
  w.color_table({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}).color_table({{4, 4, 4}, {5, 5, 5}});
  w.palette_map(0x00C0FFEE, {7, 8, 9, 10, 11, 12});
  Bytes b = w.bytes();
  ASSERT_EQ(walk(b), 0);
  EXPECT_EQ(state_.palette_map_active, 1);
  EXPECT_EQ(indices(6), (std::vector<uint16_t>{7, 8, 0x0505, 0x0005, 0x0303, 0x0003}));
  pig_free_state(&state_);

  // A table of the caller's with room for two colours that claims fifty.
  pig_init_state(&state_);
  state_.color_table = mem_alloc(40 + 4 * 2, MEM_MOVABLE | MEM_ZEROINIT);
  le32_put(state_.color_table + 32, 50);
  pk::PigWriter many(Order::little, {});
  many.palette_map(0x00C0FFEE, Bytes(100, 7));
  b = many.bytes();
  ASSERT_EQ(walk(b), 0);
  EXPECT_EQ(state_.palette_map_active, 1);
  EXPECT_EQ(indices(4), (std::vector<uint16_t>{7, 7, 0, 0}));
  EXPECT_EQ(mem_size(state_.color_table), 48);
}

TEST_F(PigStateTest, PaletteMapsLeaveTrueColourScreensAlone) {
  stop();
  start(32);
  pgn_test::install_palette(0x00C0FFEE);
  pig_init_state(&state_);
  pk::PigWriter w(Order::little, {});
  w.color_table({{1, 1, 1}}).palette_map(0x00C0FFEE, {7});
  Bytes b = w.bytes();
  ASSERT_EQ(walk(b), 0);
  EXPECT_EQ(state_.palette_map_active, 0);
  EXPECT_EQ(indices(2), (std::vector<uint16_t>{0x0101, 0x0001}));
}

}  // namespace
