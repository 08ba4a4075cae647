// The variables' source over the worlds and the record store: the names,
// stored values and icon titles of a kit-made piece opened as the program
// opens it, the locks the source holds, and the piece's character map.
#include "expr/var_world.h"

#include <string>
#include <vector>

#include "core/frame/open.h"
#include "core/store/rm_load.h"
#include "engine/exvar.h"
#include "expr/eval.h"
#include "expr/services.h"
#include "expr/symdict.h"
#include "expr/var.h"
#include "expr_fixture.h"
#include "tests/core/piece_fixture.h"
#include "win/kernel/trace.h"

namespace {

using pk::Order;

constexpr uint16_t kMacEAcute = 0x8E, kWinEAcute = 0xE9;
constexpr uint32_t kCharmapStringsOff = 0x08;  // texts only

class VarWorldTest : public pgn_test::ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    ASSERT_TRUE(pgn_test::start_piece_modules(root_));
    expr_attach_core();
    exvar_thin_reset();
  }
  void TearDown() override {
    close_piece(0);
    pgn_test::stop_piece_modules(specs_);
    exvar_thin_reset();
    nd_set_world_listener(nullptr);
    var_set_world_source(nullptr);
    var_set_evaluator(nullptr);
    ExprTest::TearDown();
  }

  // Root 1 a Map, icon 7 "Intro" under it; variables 1 Total (42), 2 my
  // score (the expression 2 * 3), 3 deleted, 5 Name (a text of the other
  // platform). Characters of the other platform map through table 0.
  static pk::Piece piece(Order order) {
    pk::Piece p;
    p.order = order;
    p.node_count = 8;
    pk::add_icon(p, 1, ND_MAP, 0, 0, 7);
    pk::add_icon(p, 7, ND_CALC, 1, 0, 0, "Intro");
    pk::add_variables(p, {
                             {1, "Total", pk::stored_integer(order, 42)},
                             {2, "my score", pk::stored_text(order, "2 * 3", VT_STORED_EXPR)},
                             {3, "%", {}},
                             {5, "Name", pk::stored_text(order, "caf\x8E", VT_STRING, true)},
                         });
    p.charmap[0].resize(256);
    p.charmap[1].resize(256);
    for (int i = 0; i < 256; ++i) p.charmap[0][i] = p.charmap[1][i] = static_cast<uint8_t>(i);
    p.charmap[0][kMacEAcute] = kWinEAcute;
    p.charmap[1][kWinEAcute] = kMacEAcute;
    return p;
  }
  int16_t open(const pk::Piece& p, const std::string& name = "VARS.Q4R") {
    EXPECT_TRUE(pk::save(host(name), pk::write_piece(p)));
    FileSpecRoot* s = nullptr;
    EXPECT_EQ(fsp_new_from_path(("C:\\" + name).c_str(), &s), 0) << name;
    const int16_t rc = open_piece(s, nullptr, 0);
    fsp_free(s);
    return rc;
  }
  // The locks on the record the world header names at the offset.
  static int16_t locks(int16_t header_offset) {
    const uint16_t number = nd_header_word(1, header_offset);
    return number ? rm_lock_count(rm_make_id(1, static_cast<int16_t>(number))) : -1;
  }
  static std::string display(int16_t id, uint16_t icon) {
    char out[64];
    var_display_name(1, id, 1, icon, out, sizeof out);
    return out;
  }
  // The initial value as "i:42" or "s:text" (and the error of a stored
  // expression after a slash).
  static std::string initial(int16_t id) {
    Value v;
    const int16_t rc = var_read_initial(1, nd_make_id(1, 1), id, &v);
    std::string out = v.type == VT_INTEGER ? "i:" + std::to_string(ev_get_int(&v))
                                           : "s:" + std::string(exvar_lock_data(&v));
    exvar_unlock_data(&v);
    ev_free_value(&v);
    return rc == 1 ? out : out + "/" + std::to_string(rc);
  }

  std::vector<FileSpecRoot*> specs_;
};

TEST_F(VarWorldTest, ThePiecesNamesResolveWhileItIsOpenAndGoWithIt) {
  for (Order order : {Order::little, Order::big}) {
    const char* label = order == Order::little ? "little" : "big";
    ASSERT_EQ(open(piece(order)), 0) << label;
    EXPECT_EQ(var_names_world(), 1) << label;  // loaded into the index as the world started
    EXPECT_EQ(var_find(1, "total"), 1) << label;
    EXPECT_EQ(var_find(1, "MY SCORE"), 2) << label;
    EXPECT_EQ(var_find(1, "Name"), 5) << label;
    EXPECT_EQ(var_find(1, "%"), 0) << label;  // a deleted variable has no name
    char name[16];
    EXPECT_EQ(var_get_name(1, 2, name, sizeof name), 8) << label;
    EXPECT_STREQ(name, "my score") << label;
    EXPECT_EQ(display(1, 7), "Total@\"Intro\"") << label;
    EXPECT_EQ(display(1, 6), "Total") << label;  // node 6 is no icon
    EXPECT_EQ(display(3, 0), "DeletedVariable") << label;
    // The current piece's values come from the record in id order.
    EXPECT_EQ(initial(1), "i:42") << label;
    EXPECT_EQ(initial(2), "i:6") << label;
    EXPECT_EQ(initial(4), "s:") << label;     // an empty slot of the record
    EXPECT_EQ(initial(6), "i:0/0") << label;  // beyond it: no stored value
    EXPECT_EQ(initial(5), "s:caf\xE9") << label;

    close_piece(0);
    EXPECT_EQ(var_names_world(), 0) << label;
    EXPECT_EQ(var_find(1, "Total"), 0) << label;
    char title[16];
    EXPECT_EQ(var_world_core_source()->icon_title(1, 7, title, sizeof title), 0) << label;
  }
}

// One record is lent at a time, and a world that closes takes it back; a
// record let go may be purged and is loaded again when it is asked for.
TEST_F(VarWorldTest, TheSourceHoldsOneLockAtATime) {
  ASSERT_EQ(open(piece(Order::little)), 0);
  ASSERT_EQ(var_find(1, "Total"), 1);
  EXPECT_EQ(locks(VAR_REC_NAMES), 1);
  EXPECT_EQ(var_find(1, "Name"), 5);
  EXPECT_EQ(locks(VAR_REC_NAMES), 1);  // the same record lent again
  EXPECT_EQ(initial(1), "i:42");
  EXPECT_EQ(locks(VAR_REC_NAMES), 0);
  EXPECT_EQ(locks(VAR_REC_VALUES), 1);
  rm_purge_all();
  EXPECT_EQ(locks(VAR_REC_NAMES), 0);
  EXPECT_EQ(var_find(1, "my score"), 2);
  EXPECT_EQ(locks(VAR_REC_NAMES), 1);
  EXPECT_EQ(locks(VAR_REC_VALUES), 0);

  const RecordId names = rm_make_id(1, static_cast<int16_t>(nd_header_word(1, VAR_REC_NAMES)));
  ASSERT_EQ(locks(VAR_REC_NAMES), 1);
  nd_world_close(1);  // the file stays open: only the world lets go
  EXPECT_EQ(rm_lock_count(names), 0);
}

TEST_F(VarWorldTest, TextsOfTheOtherPlatformFollowThePiecesStringOption) {
  pk::Piece p = piece(Order::big);
  p.icons[0].props = {{ND_PROP_CHARMAP, pk::prop_long(p.order, kCharmapStringsOff)}};
  ASSERT_EQ(open(p), 0);
  EXPECT_EQ(initial(5), "s:caf\x8E");  // left as it was written
  char text[] = "caf\x8E";
  EXPECT_EQ(var_world_core_source()->translate(1, text), 0);
  EXPECT_STREQ(text, "caf\x8E");
}

// A header naming records the file lacks gives no names and no values.
TEST_F(VarWorldTest, MissingRecordsGiveNoNames) {
  pk::Piece p = piece(Order::little);
  p.header_words.push_back({VAR_REC_NAMES, 900});
  p.header_words.push_back({VAR_REC_VALUES, 901});
  ASSERT_EQ(open(p), 0);
  EXPECT_EQ(var_names_world(), 0);
  EXPECT_EQ(var_find(1, "Total"), 0);
  EXPECT_EQ(display(1, 7), "DeletedVariable@\"Intro\"");
  EXPECT_EQ(initial(1), "i:0/0");
}

}  // namespace
