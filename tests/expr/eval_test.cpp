// The evaluator: operators over every type combination, conversions,
// short-cut logic, loops with exit and next, lists, assignments, the shared
// stack and nested evaluations, and blocks built by hand that a compiler
// never makes.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "tests/core/piece_fixture.h"
#include "tests/expr/compile_fixture.h"
#include "tools/piecekit/piecekit.h"

namespace pgn_test {
namespace {

// Every case runs on the stored code and on its translation, which must
// agree in everything they do.
class EvalTest : public CompileTest, public testing::WithParamInterface<EvCode> {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    ev_set_code(GetParam());
  }
  static std::string eval_block(CompiledBlock* block, int16_t* error) {
    Value v;
    *error = ev_eval(kIcon, block, &v, 1);
    mem_free(reinterpret_cast<MemBlockRef>(block));
    return describe(v);
  }
  static double real_of(const std::string& text) {
    Value v;
    EXPECT_EQ(run(text, &v, 0), 0);
    EXPECT_EQ(v.type, VT_REAL);
    return ev_get_real(&v);
  }
};

TEST_P(EvalTest, OperatorsAndConversions) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"7 / 2", "r:3.5"},
      {"7 * 2", "i:14"},
      {"2 ** 3", "r:8"},
      {"1 + 2 * 3 ** 2", "r:19"},
      {"(1 + 2) * 3", "i:9"},
      {"2 ** 3 ** 2", "r:64"},
      {"-2 ** 2", "r:4"},
      {"10 - 2 - 3", "i:5"},
      {"65536 * 32768", "i:-2147483648"},
      {"2147483647 + 1", "r:2147483648"},  // ten digits are a real
      {"65536 * 65536", "i:0"},
      {"1.5 + 1", "r:2.5"},
      {"\"5\" + 1", "i:6"},
      {"\"2.5\" + 1", "r:3.5"},
      {"\"abc\" + 1", "i:1"},
      {"-\"3\"", "i:-3"},
      {"-2.5", "r:-2.5"},
      {"+5", "i:5"},
      {"~0", "i:1"},
      {"~\"TRUE\"", "i:0"},
      {"~\"no\"", "i:1"},
      {"-#sym", "i:0"},
      {"\"a\" ^ 1 ^ #b ^ 2.5", "s:a1#b2.5"},
      {"TRUE + ON + FALSE + OFF", "i:2"},
      {"\"abc\" < \"abd\"", "i:1"},
      {"\"B\" < \"a\"", "i:1"},
      {"\"a\" = \"A\"", "i:0"},
      {"#a = \"#a\"", "i:1"},
      {"2147483647 > -2", "i:1"},
      {"1.5 >= 1", "i:1"},
      {"\"10\" > 9", "i:1"},
      {"3 <> 3", "i:0"},
      {"2 <= 2", "i:1"},
      {"0 & 1", "i:0"},
      {"1 & \"s\"", "s:s"},
      {"0 | \"s\"", "s:s"},
      {"1 | 0", "i:1"},
      {"\"yes\" | 0", "i:1"},
      {"Test(1 > 0, \"pos\", \"neg\")", "s:pos"},
      {"Test(0, 5)", "i:0"},
      {"#Other", "y:#Other"},
      {"[]", "l:[]"},
      {"[:]", "l:[:]"},
      {"[1, 2, 3] + 10", "l:[11, 12, 13]"},
      {"[1, 2, 3] * [2, 2]", "l:[2, 4, 3]"},
      {"2 - [1, 2]", "l:[1, 0]"},
      {"-[1, 2]", "l:[-1, -2]"},
      {"[#a: 1, #b: 2] * 3", "l:[#a:3, #b:6]"},
      {"[1, 2] ^ \"x\"", "l:[\"1x\", \"2x\"]"},
      {"[1, 2] = [1, 2]", "i:1"},
      {"[1, 2] < [1, 2, 3]", "i:1"},
      {"[1] > 5", "i:1"},
      {"5 < [1]", "i:1"},
      {"[:] > [1, 2, 3]", "i:1"},
      {"[2] > [1]", "i:1"},
  };
  for (const Case& k : cases) EXPECT_EQ(value_of(k.text), k.result) << k.text;
}

TEST_P(EvalTest, DivisionByZeroKeepsTheSign) {
  EXPECT_EQ(real_of("1 / 0"), EV_HUGE);
  EXPECT_EQ(real_of("-1 / 0"), -EV_HUGE);
  EXPECT_EQ(real_of("0 / 0"), EV_HUGE);
  EXPECT_EQ(real_of("2 / 0.0"), EV_HUGE);
}

TEST_P(EvalTest, ShortCutsSkipTheRightSide) {
  Value v;
  ASSERT_EQ(run("0 & (x := 5)", &v, 0), 0);
  EXPECT_EQ(describe(v), "i:0");
  ASSERT_EQ(run("1 | (x := 5)", &v, 0), 0);
  EXPECT_EQ(describe(v), "i:1");
  ASSERT_EQ(run("Test(1, 2, x := 5)", &v, 0), 0);
  EXPECT_EQ(describe(v), "i:2");
  EXPECT_EQ(var(1), "i:0");
}

TEST_P(EvalTest, ChainedComparisons) {
  struct Case {
    int32_t x;
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {5, "x > 1 & < 10", "i:1"},  {12, "x > 1 & < 10", "i:0"}, {0, "x > 1 & < 10", "i:0"},
      {1, "x = 1 | = 2", "i:1"},   {2, "x = 1 | = 2", "i:1"},   {3, "x = 1 | = 2", "i:0"},
      {2, "x = 1 & y = 0", "i:0"}, {1, "x = 1 & y = 0", "i:1"},
  };
  for (const Case& k : cases) {
    exvar_set_int(kIcon, 1, 0, k.x);
    EXPECT_EQ(value_of(k.text), k.result) << k.x << ": " << k.text;
  }
}

TEST_P(EvalTest, Scripts) {
  struct Case {
    const char* script;
    int16_t variable;
    const char* value;
  };
  const Case cases[] = {
      {"y := (x := 3) + 1", 2, "i:4"},
      {"y := (x := 3) + 1", 1, "i:3"},
      {"x = 5", 1, "i:5"},
      {"y := x = 0", 2, "i:1"},
      {"total score := 10\r\nmy var := total score * 2", 4, "i:20"},
      {"repeat with i := 1 to 3\r\n  x := x + i\r\nend repeat", 1, "i:6"},
      {"repeat with i := 1 to 3\r\n  x := x + i\r\nend repeat", 6, "i:4"},
      {"repeat with i := 3 down to 1\r\n  x := x * 10 + i\r\nend repeat", 1, "i:321"},
      {"repeat with i := 3 down to 1\r\nend repeat", 6, "i:0"},
      {"repeat with i := 5 to 1\r\n  x := 1\r\nend repeat", 1, "i:0"},
      {"repeat with i := 5 to 1\r\n  x := 1\r\nend repeat", 6, "i:5"},
      {"repeat with e in [10, 20]\r\n  x := x + e\r\nend repeat", 1, "i:30"},
      {"repeat with e in [10, 20]\r\n  x := x + e\r\nend repeat", 7, "i:20"},
      {"repeat with e in []\r\n  x := 1\r\nend repeat", 1, "i:0"},
      {"repeat while x < 5\r\n  x := x + 2\r\nend repeat", 1, "i:6"},
      {"repeat with i := 1 to 3\r\n  repeat with n := 1 to 3\r\n    exit repeat\r\n  end "
       "repeat\r\n  x := x + n\r\nend repeat",
       1, "i:3"},
      {"repeat with i := 1 to 4\r\n  if i = 2 then next repeat\r\n  x := x + i\r\nend repeat", 1,
       "i:8"},
      {"repeat with i := 1 to 3\r\n  repeat with e in [1]\r\n    exit\r\n  end repeat\r\nend "
       "repeat\r\nx := 9",
       1, "i:0"},
      {"if x then y := 1 else y := 2", 2, "i:2"},
      {"if x = 0 then\r\n  y := 1\r\n  z := 1\r\nelse\r\n  y := 2\r\nend if", 2, "i:1"},
      {"if x then\r\n  y := 1\r\nelse if x = 0 then\r\n  y := 2\r\nelse\r\n  y := 3\r\nend if", 2,
       "i:2"},
      {"if x then y := 1\r\nelse y := 3", 2, "i:3"},
      {"L := [1, 2]\r\nL[2] := 5", 5, "l:[1, 5]"},
      {"L := [1, [2, 3]]\r\nL[2, 1] := 9", 5, "l:[1, [9, 3]]"},
      {"L := [#a: 1]\r\nL[#b] := 2\r\nx := L[#a] + L[#b]", 1, "i:3"},
      {"L := [0, 0]\r\nrepeat with L[2] := 1 to 3\r\n  x := x + L[2]\r\nend repeat", 1, "i:6"},
      {"L := [0, 0]\r\nrepeat with L[2] := 1 to 3\r\nend repeat", 5, "l:[0, 4]"},
      {"L := [0]\r\nrepeat with L[1] in [5, 6]\r\n  x := x + L[1]\r\nend repeat", 1, "i:11"},
      {"s := \"ab\"\r\ns := s ^ s ^ s ^ s", 8, "s:abababab"},
      {"x := 1\r\nexit\r\nx := 2", 1, "i:1"},
  };
  for (const Case& k : cases) {
    exvar_thin_reset();
    Value v;
    ASSERT_EQ(run(k.script, &v), 0) << k.script;
    EXPECT_EQ(describe(v), "s:") << k.script;  // a block of statements yields nothing
    EXPECT_EQ(ev_stack_depth(), 0) << k.script;
    EXPECT_EQ(var(k.variable), k.value) << k.script;
  }
}

TEST_P(EvalTest, AssignmentsRefusedInConditions) {
  Value v;
  EXPECT_EQ(run("x := 5", &v, 0, 0), EVERR_BAD_ASSIGN);
  EXPECT_EQ(describe(v), "s:");
  EXPECT_EQ(var(1), "i:0");
  EXPECT_EQ(run("x := 5", &v, 0, 1), 0);
  EXPECT_EQ(var(1), "i:5");
}

TEST_P(EvalTest, TheStackHoldsFortyValues) {
  std::vector<std::pair<uint16_t, uint16_t>> code;
  for (int i = 0; i < 40; ++i) code.push_back({OP_PUSH_SMALL, 1});
  for (int i = 0; i < 39; ++i) code.push_back({OP_BINARY, TOK_ADD});
  code.push_back({OP_END, 0});
  int16_t error = 0;
  EXPECT_EQ(eval_block(make_block(code), &error), "i:40");
  EXPECT_EQ(error, 0);
  code.insert(code.begin(), {OP_PUSH_SMALL, 1});
  code.insert(code.end() - 1, {OP_BINARY, TOK_ADD});
  EXPECT_EQ(eval_block(make_block(code), &error), "s:");
  EXPECT_EQ(error, EVERR_TOO_COMPLEX);
  EXPECT_EQ(ev_stack_depth(), 0);
}

TEST_P(EvalTest, NestedEvaluationsShareTheStack) {
  Compiled inner = compile("1 + 2", 0);
  ASSERT_EQ(inner.error, 0);
  // An outer run with values of its own and an error word of its own.
  for (int i = 0; i < 30; ++i) ev_set_integer(ev_push(), i);
  ev_error_word = 7;
  Value v;
  EXPECT_EQ(ev_eval(0x20003, inner.block, &v, 1), 0);
  EXPECT_EQ(describe(v), "i:3");
  EXPECT_EQ(ev_error_word, 7);
  EXPECT_EQ(ev_stack_depth(), 30);
  EXPECT_EQ(ev_context_icon(), 0u);
  // The inner run has only the slots above the outer values.
  std::vector<std::pair<uint16_t, uint16_t>> code(11, {OP_PUSH_SMALL, 1});
  code.push_back({OP_END, 0});
  CompiledBlock* deep = make_block(code);
  EXPECT_EQ(ev_eval(kIcon, deep, &v, 1), EVERR_TOO_COMPLEX);
  EXPECT_EQ(ev_stack_depth(), 30);
  EXPECT_EQ(ev_get_int(ev_top()), 29);
  EXPECT_EQ(ev_error_word, 7);
  mem_free(reinterpret_cast<MemBlockRef>(deep));
  while (ev_stack_depth() > 0) ev_pop();
  ev_error_word = 0;
  mem_free(reinterpret_cast<MemBlockRef>(inner.block));
}

TEST_P(EvalTest, StackPrimitivesOnAnEmptyStack) {
  ev_error_word = 0;
  Value* v = ev_pop();
  EXPECT_EQ(v->type, VT_STRING);
  EXPECT_EQ(ev_error_word, EVERR_RT_STACK_EMPTY);
  ev_error_word = 0;
  ev_top();
  EXPECT_EQ(ev_error_word, EVERR_RT_STACK_EMPTY);
  ev_error_word = 0;
  // The scratch slot of a full stack is freed when it is handed out again.
  uint32_t blocks = win::global_block_count();
  for (int i = 0; i < EV_STACK_SIZE; ++i) ev_set_integer(ev_push(), i);
  ASSERT_EQ(ev_set_string(ev_push(), "a text too long to be inline"), 1);
  EXPECT_EQ(ev_error_word, EVERR_TOO_COMPLEX);
  while (ev_stack_depth() > 0) ev_pop();
  ev_pop();
  EXPECT_EQ(win::global_block_count(), blocks);
  ev_error_word = 0;
}

// A nested run has only the values above its entry depth: an instruction
// that needs more stops it and the outer values stay as they were.
TEST_P(EvalTest, ANestedRunReachesNoValueBelowIt) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, uint16_t>> code;
    int16_t error;
  };
  const Case cases[] = {
      {"assignment", {{OP_PUSH_SMALL, 1}, {OP_ASSIGN_REF, 0}, {OP_END, 0}}, EVERR_RT_STACK_EMPTY},
      {"element", {{OP_PUSH_SMALL, 1}, {OP_INDEX_SET, 0}, {OP_END, 0}}, EVERR_RT_STACK_EMPTY},
      {"operator", {{OP_PUSH_SMALL, 1}, {OP_BINARY, TOK_ADD}, {OP_END, 0}}, EVERR_RT_STACK_EMPTY},
      {"copies", {{OP_PUSH_SMALL, 1}, {OP_DUP, 3}, {OP_END, 0}}, EVERR_RT_STACK_EMPTY},
      {"pop", {{OP_DISCARD, 0}, {OP_END, 0}}, EVERR_RT_STACK_EMPTY},
      {"call", {{OP_CALL, 8}, {OP_END, 0}}, EVERR_RT_STACK_EMPTY},
  };
  const std::string text = "an outer text of some length";
  for (const Case& k : cases) {
    ev_set_integer(ev_push(), 7);
    ASSERT_EQ(ev_set_string(ev_push(), text.c_str()), 1);
    ev_set_integer(ev_push(), 9);
    // The call descriptor {2 arguments, id 5} at offset 8.
    int16_t error = 0;
    EXPECT_EQ(eval_block(make_block(k.code, {0, 0, 2, 0, 5, 0}), &error), "s:") << k.what;
    EXPECT_EQ(error, k.error) << k.what;
    ASSERT_EQ(ev_stack_depth(), 3) << k.what;
    EXPECT_EQ(describe(*ev_pop()), "i:9") << k.what;
    Value* t = ev_pop();
    EXPECT_STREQ(exvar_lock_data(t), text.c_str()) << k.what;
    ev_free_value(t);
    EXPECT_EQ(describe(*ev_pop()), "i:7") << k.what;
  }
  ev_error_word = 0;
}

TEST_P(EvalTest, HandMadeBlocks) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, uint16_t>> code;
    int16_t error;
    const char* result;
  };
  const Case cases[] = {
      {"opcode 5", {{OP_PUSH_SMALL, 1}, {5, 0}, {OP_END, 0}}, EVERR_RT_BAD_OPCODE, "s:"},
      {"unknown operator",
       {{OP_PUSH_SMALL, 1}, {OP_PUSH_SMALL, 1}, {OP_BINARY, 99}, {OP_END, 0}},
       EVERR_RT_BAD_OPERATOR,
       "s:"},
      {"pop of nothing", {{OP_DISCARD, 0}, {OP_END, 0}}, EVERR_RT_STACK_EMPTY, "s:"},
      {"dup of too much",
       {{OP_PUSH_SMALL, 1}, {OP_DUP, 2}, {OP_END, 0}},
       EVERR_RT_STACK_EMPTY,
       "s:"},
      {"assignment to a number",
       {{OP_PUSH_SMALL, 1}, {OP_PUSH_SMALL, 2}, {OP_ASSIGN_REF, 0}, {OP_END, 0}},
       0,
       "i:2"},
      {"element of a number",
       {{OP_PUSH_SMALL, 1}, {OP_PUSH_SMALL, 1}, {OP_PUSH_SMALL, 5}, {OP_INDEX_SET, 0}, {OP_END, 0}},
       0,
       "i:5"},
      {"index of a number",
       {{OP_PUSH_SMALL, 3}, {OP_PUSH_SMALL, 1}, {OP_INDEX_GET, 0}, {OP_END, 0}},
       0,
       "s:"},
      {"user code without its descriptor", {{OP_CALL, 8}, {OP_END, 0}}, EVERR_NO_DESCRIPTOR, "s:"},
      {"SubStr without arguments", {{OP_CALL, 12}, {OP_END, 0}}, EVERR_RT_BAD_CALL, "s:"},
      {"SubStr with three",
       {{OP_PUSH_SMALL, 1}, {OP_PUSH_SMALL, 1}, {OP_PUSH_SMALL, 1}, {OP_CALL, 16}, {OP_END, 0}},
       0,
       "s:"},
      {"SubStr with four",
       {{OP_PUSH_SMALL, 1},
        {OP_PUSH_SMALL, 1},
        {OP_PUSH_SMALL, 1},
        {OP_PUSH_SMALL, 1},
        {OP_CALL, 20},
        {OP_END, 0}},
       EVERR_RT_BAD_CALL,
       "s:"},
  };
  for (const Case& k : cases) {
    // Call descriptors: {0 arguments, id 5} at offset 8, and SubStr (31015)
    // with 0, 3 and 4 arguments at 12, 16 and 20.
    std::vector<uint8_t> constants = {0,    0, 0, 0,    5,    0, 0, 0,    0x27,
                                      0x79, 3, 0, 0x27, 0x79, 4, 0, 0x27, 0x79};
    int16_t error = 0;
    EXPECT_EQ(eval_block(make_block(k.code, constants), &error), k.result) << k.what;
    EXPECT_EQ(error, k.error) << k.what;
    EXPECT_EQ(ev_stack_depth(), 0) << k.what;
  }
  // Nothing was assigned anywhere.
  for (int16_t id = 1; id <= 10; ++id) EXPECT_EQ(var(id), "i:0");
}

// Whatever the variable, the store takes what it is given and the result is
// a copy of the run's own: once the store is emptied nothing is left. A
// variable that may not be written (Precision, an id of no kind) refuses
// the value, which is released.
TEST_P(EvalTest, AssignmentsLeaveNothingBehind) {
  for (int16_t id : {int16_t{1}, int16_t{8217}, int16_t{8196}, int16_t{16384}}) {
    const bool refused = id == 8196 || id == 16384;
    // "abcdefgh" at offset 6, the variable's reference {id, 0, 0} at 16.
    std::vector<uint8_t> constants = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0, 0};
    constants.insert(constants.end(),
                     {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0, 0, 0});
    const std::vector<std::pair<uint16_t, uint16_t>> text = {
        {OP_PUSH_STRING, 6}, {OP_PUSH_STRING, 6}, {OP_BINARY, TOK_CONCAT}};
    const std::vector<std::pair<uint16_t, uint16_t>> list = {
        {OP_NEW_LIST, 0}, {OP_PUSH_STRING, 6}, {OP_LIST_APPEND, 0}};
    for (const auto& make : {text, list}) {
      for (bool by_ref : {false, true}) {
        std::vector<std::pair<uint16_t, uint16_t>> code;
        if (by_ref) code.push_back({OP_PUSH_REF, 16});
        code.insert(code.end(), make.begin(), make.end());
        code.push_back(by_ref ? std::pair<uint16_t, uint16_t>{OP_ASSIGN_REF, 0}
                              : std::pair<uint16_t, uint16_t>{OP_ASSIGN, 16});
        code.push_back({OP_END, 0});
        uint32_t blocks = win::global_block_count();
        CompiledBlock* block = make_block(code, constants);
        Value v;
        EXPECT_EQ(ev_eval(kIcon, block, &v, 1), refused ? EVERR_BAD_ASSIGN : 0) << id;
        mem_free(reinterpret_cast<MemBlockRef>(block));
        Value seen = v;
        EXPECT_EQ(text_of(v), refused        ? ""
                              : make == text ? "abcdefghabcdefgh"
                                             : "[\"abcdefgh\"]")
            << id;
        exvar_thin_reset();
        EXPECT_EQ(win::global_block_count(), blocks) << id << by_ref;
        if (make == list && !refused) {
          EXPECT_EQ(listref_validate(&seen), 0) << id << by_ref;
        }
      }
    }
  }
}

// Assignments are checked when they run, since a block from a file may name
// any row: one that may not be written is refused (12) and keeps its value.
TEST_P(EvalTest, SystemVariablesAreAssignedOnlyWhereTheirRowsAllow) {
  Value v;
  EXPECT_EQ(run("EvalStatus := 7", &v), 0);
  ev_free_value(&v);
  EXPECT_EQ(value_of("EvalStatus"), "i:7");
  EXPECT_EQ(value_of("Tab"), "s:\t");
  // Tries, FileName, NumEntry and the hidden Random; the reference {id, 0, 0}
  // at offset 6.
  for (int16_t id : {int16_t{8204}, int16_t{8231}, int16_t{8193}, int16_t{8195}}) {
    const std::vector<uint8_t> constants = {
        static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0, 0, 0};
    for (bool by_ref : {false, true}) {
      std::vector<std::pair<uint16_t, uint16_t>> code;
      if (by_ref)
        code = {{OP_PUSH_REF, 6}, {OP_PUSH_SMALL, 5}, {OP_ASSIGN_REF, 0}, {OP_END, 0}};
      else
        code = {{OP_PUSH_SMALL, 5}, {OP_ASSIGN, 6}, {OP_END, 0}};
      const uint32_t blocks = win::global_block_count();
      int16_t error = 0;
      eval_block(make_block(code, constants), &error);
      EXPECT_EQ(error, EVERR_BAD_ASSIGN) << id << by_ref;
      EXPECT_EQ(ev_stack_depth(), 0) << id;
      EXPECT_EQ(win::global_block_count(), blocks) << id;
      Value stored;
      EXPECT_EQ(exvar_get_stored(id, &stored), 0) << id;
      ev_free_value(&stored);
    }
  }
  // A reference whose icon is given at run time carries none of its own: the
  // icon word of Movable {8290, 1, 7} is not read, as on a read, so the
  // context's icon is the one assigned. Icon flags are kept for the open
  // piece's icons only.
  pk::Piece p;
  p.node_count = 8;
  pk::add_icon(p, pk::kRootNode, 6, 0, 0, 0, "Root");
  pk::add_icon(p, 7, 8, 1, 0, 0, "Other");
  ASSERT_TRUE(start_piece_modules(root_));
  ASSERT_TRUE(pk::save(host("MOVE.Q4R"), pk::write_piece(p)));
  FileSpecRoot* spec = nullptr;
  ASSERT_EQ(open_piece_world("MOVE.Q4R", 1, &spec), 0);
  open_current_piece.world = 1;
  const std::vector<uint8_t> movable = {0x62, 0x20, 1, 0, 7, 0};
  int16_t error = 0;
  eval_block(make_block({{OP_PUSH_SMALL, 1}, {OP_ASSIGN, 6}, {OP_END, 0}}, movable), &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(var(8290), "i:1");
  stop_piece_modules({spec});
  open_current_piece.world = 0;
}

// The blocks of pieces write exit as a bare OP_END, inside a loop too: the
// loop's working value is freed and the block yields the empty value.
TEST_P(EvalTest, ExitAsThePiecesBlocksWriteIt) {
  // repeat with i := 1 to 3 / x := i / exit / end repeat; i at 6, x at 12.
  const std::vector<uint8_t> constants = {6, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  const std::vector<std::pair<uint16_t, uint16_t>> code = {
      {OP_PUSH_REF, 6},    {OP_DUP, 1},        {OP_PUSH_SMALL, 1},   {OP_JUMP, 8},
      {OP_DUP, 1},         {OP_DUP, 0xFFFF},   {OP_PUSH_SMALL, 1},   {OP_BINARY, TOK_ADD},
      {OP_ASSIGN_REF, 0},  {OP_PUSH_SMALL, 3}, {OP_COMPARE, TOK_LE}, {OP_REPLACE_UNDER, 0},
      {OP_JUMP_FALSE, 19}, {OP_PUSH_REF, 12},  {OP_PUSH_VAR, 6},     {OP_ASSIGN_REF, 0},
      {OP_DISCARD, 0},     {OP_END, 0},        {OP_JUMP, 4},         {OP_DISCARD, 0},
      {OP_END, 0}};
  int16_t error = 0;
  EXPECT_EQ(eval_block(make_block(code, constants), &error), "s:");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ev_stack_depth(), 0);
  EXPECT_EQ(var(1), "i:1");
}

TEST_P(EvalTest, DynamicIconWithoutTheIcon) {
  // No icon tree is open, so the icon given at run time is not found: the
  // value is empty and the run goes on.
  EXPECT_EQ(value_of("IconTitle@ 5"), "s:");
  EXPECT_EQ(value_of("IconTitle@ \"Intro\""), "s:");
}

}  // namespace
}  // namespace pgn_test

namespace pgn_test {
namespace {

TEST_P(EvalTest, StoredExpressionsRefuseNamesAndCalls) {
  Value v;
  EXPECT_EQ(ev_eval_constant_text(kIcon, "2 * 3", &v), 0);
  EXPECT_EQ(describe(v), "i:6");
  EXPECT_EQ(ev_eval_constant_text(kIcon, "[1, #a] ^ \"b\"", &v), 0);
  EXPECT_EQ(describe(v), "l:[\"1b\", \"#ab\"]");
  EXPECT_EQ(ev_eval_constant_text(kIcon, "x + 1", &v), 22);
  EXPECT_EQ(ev_eval_constant_text(kIcon, "ABS(1)", &v), 21);
  EXPECT_EQ(ev_eval_constant_text(kIcon, "1 +", &v), 14);
  // Through the variables' module, as a stored initial value reads.
  var_set_evaluator(ev_eval_constant_text);
  int32_t offset = 0;
  int32_t length = 0;
  EXPECT_EQ(var_eval_text(kIcon, "2 * 3", &v, &offset, &length), 0);
  EXPECT_EQ(describe(v), "i:6");
  var_set_evaluator(nullptr);
}

TEST_P(EvalTest, LongTextsInVariables) {
  // Texts past 7 characters go to the store's records and come back whole.
  const std::string forty(40, 'a');
  Value v;
  ASSERT_EQ(run("s := \"" + forty + "\"\r\ns := s ^ s ^ \"!\"\r\nn := s", &v), 0);
  EXPECT_EQ(var(8), "s:" + forty + forty + "!");
  EXPECT_EQ(var(9), "s:" + forty + forty + "!");
  ASSERT_EQ(run("s ^ \"?\"", &v, 0), 0);
  EXPECT_EQ(describe(v), "s:" + forty + forty + "!?");
}

TEST_P(EvalTest, CompilingWithoutMemory) {
  win::global_fail_nth(1);
  Compiled c = compile("x := 1");
  win::global_fail_nth(0);
  EXPECT_EQ(c.error, 11);
  EXPECT_EQ(c.block, nullptr);
}

}  // namespace
}  // namespace pgn_test

namespace pgn_test {
namespace {

TEST_P(EvalTest, VariablesOfTheUserRecords) {
  int16_t id = exvar_new_variable("Visits");
  ASSERT_GT(id, 12288);
  Value v;
  ASSERT_EQ(run("Visits := 3\r\nVISITS := visits + 1", &v), 0);
  EXPECT_EQ(var(id), "i:4");
  EXPECT_EQ(compile("Visits@\"Intro\" := 1").error, 25);
  // While the stepper is paused only the file's names count.
  exkernel_paused = 1;
  EXPECT_EQ(compile("Visits := 1").error, 22);
}

}  // namespace
}  // namespace pgn_test

namespace pgn_test {
namespace {

TEST_P(EvalTest, CheckOfHandMadeBlocks) {
  // Instructions after the first OP_END are never checked, so no jump may
  // lead there.
  std::vector<uint8_t> eight(8, 0);
  CompiledBlock* b = make_block({{OP_JUMP, 2}, {OP_END, 0}, {OP_PUSH_REAL, 0xFFF0}, {OP_END, 0}});
  EXPECT_EQ(ev_block_check(b, b->size), ERR_FILE_DAMAGED);
  mem_free(reinterpret_cast<MemBlockRef>(b));
  // Constants that change with the byte order may be shared, not overlap.
  b = make_block({{OP_PUSH_REAL, 6}, {OP_PUSH_REAL, 6}, {OP_END, 0}}, eight);
  EXPECT_EQ(ev_block_check(b, b->size), 0);
  mem_free(reinterpret_cast<MemBlockRef>(b));
  b = make_block({{OP_PUSH_REAL, 6}, {OP_PUSH_INT, 8}, {OP_END, 0}}, eight);
  EXPECT_EQ(ev_block_check(b, b->size), ERR_FILE_DAMAGED);
  mem_free(reinterpret_cast<MemBlockRef>(b));
  // A text may not end inside a number.
  std::vector<uint8_t> text = {'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0};
  b = make_block({{OP_PUSH_STRING, 6}, {OP_PUSH_INT, 8}, {OP_END, 0}}, text);
  EXPECT_EQ(ev_block_check(b, b->size), ERR_FILE_DAMAGED);
  mem_free(reinterpret_cast<MemBlockRef>(b));
}

}  // namespace
}  // namespace pgn_test

namespace pgn_test {
namespace {

INSTANTIATE_TEST_SUITE_P(Codes, EvalTest, testing::Values(EvCode::stored, EvCode::translated),
                         [](const testing::TestParamInfo<EvCode>& param) {
                           return param.param == EvCode::stored ? "Stored" : "Translated";
                         });

}  // namespace
}  // namespace pgn_test
