// Calculations, waits and the resume setting of described pieces: the
// compiled blocks the kit stores read back through the core in either byte
// order, the player's conversion of the other platform's blocks gives the
// compiler's own bytes again, and a source that does not compile says where.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/world/nd.h"
#include "expr/eval.h"
#include "expr/evblock.h"
#include "expr/value.h"
#include "tests/core/piece_fixture.h"
#include "tools/piecekit/piecekit_expr.h"

namespace {

using pk::Bytes;
using pk::Order;

const char kDescription[] =
    "resume\n"
    "variable 1 \"x\" 3\n"
    "variable 2 \"total score\"\n"
    "icon 1 Map\n"
    "  icon 7 Calc \"Set x\"\n"
    "    calc \"x := x + 1\"\n"
    "    calc \"total score := x * 2.5\"\n"
    "  icon 8 Map \"Outer\"\n"
    "    icon 9 Wait \"Pause\"\n"
    "      wait 2.5\n"
    "      wait-options key click\n"
    "    icon 10 Wait \"Until\"\n"
    "      wait \"x * 2\"\n"
    "      wait-options countdown button\n"
    "  icon 11 Display \"Shown\"\n"
    "    calc \"x := 0\"\n";

class KitExpressionTest : public pgn_test::PieceTest {
 protected:
  static pk::Piece compiled(const std::string& text, Order order) {
    pk::DescriptionError error;
    std::optional<pk::Piece> piece = pk::read_description(text, order, &error);
    EXPECT_TRUE(piece) << error.line << ": " << error.message;
    if (!piece) return {};
    EXPECT_TRUE(pk::compile_expressions(*piece, &error)) << error.line << ": " << error.message;
    return *piece;
  }
  // A property item of an icon of world 1, as the core reads it.
  static Bytes item(int16_t node, uint16_t tag) {
    uint16_t length = 0;
    uint8_t* data = nd_group_lock_item(1, node, tag, &length);
    if (!data) return {};
    Bytes copy(data, data + length);
    nd_group_unlock_item(1, node, tag, 0, data);
    return copy;
  }
};

TEST_F(KitExpressionTest, CalculationsWaitsAndResumeReadBackInEitherOrder) {
  Bytes calc[2], wait[2], attached[2];
  for (Order order : {Order::little, Order::big}) {
    const int o = order == Order::big;
    put("p.q4r", pk::write_piece(compiled(kDescription, order)));
    ASSERT_EQ(open_world("P.Q4R"), 0) << o;
    EXPECT_EQ(nd_get_attr(1, 1, 512, 776), 1) << o;  // the root's resume setting
    EXPECT_EQ(nd_get_attr(1, 7, 0, 1), 1) << o;      // computed 1: a calculation
    EXPECT_EQ(nd_get_attr(1, 11, 0, 1), 1) << o;     // attached to a Display
    EXPECT_EQ(nd_get_attr(1, 9, 0, 1), 0) << o;
    EXPECT_EQ(nd_get_attr(1, 9, 512, 0xFF), 0xC0) << o;   // key, click
    EXPECT_EQ(nd_get_attr(1, 10, 512, 0xFF), 0x30) << o;  // countdown, button
    calc[o] = item(7, pk::kCalcItem);
    wait[o] = item(9, pk::kWaitTimeItem);
    attached[o] = item(11, pk::kCalcItem);
    EXPECT_FALSE(item(10, pk::kWaitTimeItem).empty()) << o;
    EXPECT_TRUE(item(9, pk::kCalcItem).empty()) << o;
    nd_world_close_file(1);
  }
  for (Bytes* b : {calc, wait, attached}) {
    ASSERT_GE(b[0].size(), 10u);
    EXPECT_EQ(ev_block_check(b[0].data(), static_cast<int32_t>(b[0].size())), 0);
    EXPECT_NE(b[1], b[0]);
    Bytes native = b[1];
    EXPECT_EQ(ev_swap_block(native.data(), static_cast<int32_t>(native.size()), 1), 0);
    EXPECT_EQ(native, b[0]);
  }
  // The duration evaluates to its seconds.
  Value seconds;
  ev_clear_value(&seconds);
  ASSERT_EQ(ev_eval(nd_make_id(1, 9), reinterpret_cast<const CompiledBlock*>(wait[0].data()),
                    &seconds, 0),
            0);
  EXPECT_EQ(seconds.type, VT_REAL);
  EXPECT_EQ(ev_get_real(&seconds), 2.5);
  ev_free_value(&seconds);
}

// Every kind of constant and token: the kit's big-endian block is what the
// player's conversion turns back into the compiler's bytes.
TEST_F(KitExpressionTest, TheKitsOtherOrderIsThePlayersConversion) {
  struct Case {
    const char* source;
    bool statements;
  } const cases[] = {
      {"x := 1.5", true},
      {"x := 123456789", true},
      {"x := \"text\" ^ x", true},
      {"x := Sqrt(16) + Sqrt(x)", true},
      {"x := #name", true},
      {"x := [1, 2, x]", true},
      {"if x > 3 then\rx := x - 1  -- down\rend if", true},
      {"x + x * x", false},
  };
  for (const Case& c : cases) {
    Bytes block[2];
    for (Order order : {Order::little, Order::big}) {
      pk::Piece p;
      p.order = order;
      p.node_count = 8;
      pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
      pk::add_icon(p, 7, ND_CALC, 1, 0).expressions = {{pk::kCalcItem, c.source, c.statements}};
      pk::add_variables(p, {{1, "x", {}}});
      pk::DescriptionError error;
      ASSERT_TRUE(pk::compile_expressions(p, &error)) << c.source << ": " << error.message;
      ASSERT_EQ(p.icons[1].props.size(), 1u);
      EXPECT_TRUE(p.icons[1].expressions.empty());
      block[order == Order::big] = p.icons[1].props[0].second;
    }
    EXPECT_EQ(pk::block_to_big_endian(block[0]), block[1]) << c.source;
    Bytes native = block[1];
    EXPECT_EQ(ev_swap_block(native.data(), static_cast<int32_t>(native.size()), 1), 0) << c.source;
    EXPECT_EQ(native, block[0]) << c.source;
    // A block cut short is no block.
    Bytes cut(block[0].begin(), block[0].end() - 1);
    EXPECT_TRUE(pk::block_to_big_endian(cut).empty()) << c.source;
  }
}

TEST_F(KitExpressionTest, ASourceThatDoesNotCompileSaysWhereAndWhy) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  } const cases[] = {
      {"icon 1 Map\n  icon 7 Calc\n    calc \"y := 1\"\n", 3,
       "node 7, item 1001: compile error 22: Variable 'y' is not defined."},
      {"variable 1 \"x\"\nicon 1 Map\n  icon 7 Wait\n    wait \"x +\"\n", 4,
       "node 7, item 1007: compile error 14: Operand missing."},
  };
  for (const Case& c : cases) {
    pk::DescriptionError error;
    std::optional<pk::Piece> piece = pk::read_description(c.text, std::nullopt, &error);
    ASSERT_TRUE(piece) << error.message;
    EXPECT_FALSE(pk::compile_expressions(*piece, &error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.message, c.message);
    // The piece is not written with a source left in it.
    EXPECT_THROW(pk::write_piece(*piece), std::logic_error);
  }
}

// The text-style table of every piece: record kind 25 named by header word
// 50, styles 1 (plain) and 2 (bold), in the piece's order.
TEST_F(KitExpressionTest, EveryPieceHasTheTwoTextStyles) {
  for (Order order : {Order::little, Order::big}) {
    put("s.q4r", pk::write_piece(pk::sample_piece(order)));
    ASSERT_EQ(open_world("S.Q4R"), 0);
    const RecordId id = rm_make_id(1, static_cast<int16_t>(nd_header_word(1, 50)));
    RecordDirEntry entry{};
    int32_t stored = 0;
    ASSERT_TRUE(rm_find_entry(id, &entry, &stored));
    EXPECT_EQ(entry.type, 25);
    RecordLock table(id);
    ASSERT_TRUE(table);
    ASSERT_EQ(mem_size(table.get()), 24 + 2 * 84 + 8);
    const uint8_t* t = table.get();
    // The store converts a big-endian table to this machine's order as it
    // loads it.
    auto word = [&](int at) { return le16_get(t + at); };
    auto longword = [&](int at) { return le32_get(t + at); };
    EXPECT_EQ(word(0), 19);
    EXPECT_EQ(word(2), 2);         // styles
    EXPECT_EQ(longword(6), 192u);  // the font-record block after the entries
    EXPECT_EQ(word(18), 1);        // the plain style
    EXPECT_EQ(word(24), 1);        // style 1: colour and alignment defined
    EXPECT_EQ(longword(26), 0x4800u);
    EXPECT_EQ(word(24 + 84), 2);  // style 2: bold
    EXPECT_EQ(longword(24 + 84 + 2), 0x01u);
    EXPECT_EQ(word(24 + 84 + 2 + 18), 0x01);  // its face
    close_piece_file(&open_current_piece);
    nd_world_close_file(1);
  }
}

}  // namespace
