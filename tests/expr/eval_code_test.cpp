// The translated code beside the stored one: translations kept and made
// afresh as blocks change, variables read and written in the store's slots
// and where not, the run hook at the same points on both codes, blocks that
// do not translate, and the resets of the evaluator and the list table.
#include <string>
#include <utility>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "tests/expr/compile_fixture.h"
#include "win/kernel/global.h"

namespace pgn_test {
namespace {

class EvalCodeTest : public CompileTest {
 protected:
  void TearDown() override {
    var_set_slots(nullptr, 0, 0);
    var_clear_watches();
    CompileTest::TearDown();
  }
  static CompiledBlock* block(const std::string& text) {
    Compiled c = compile(text);
    EXPECT_EQ(c.error, 0) << text;
    return c.block;
  }
  static void drop(CompiledBlock* b) { mem_free(reinterpret_cast<MemBlockRef>(b)); }
  // Runs a block with assignments allowed: its error, its result described.
  static std::string eval(const CompiledBlock* b, int16_t* error = nullptr) {
    Value v;
    const int16_t e = ev_eval(kIcon, b, &v, 1);
    if (error) *error = e;
    return describe(v);
  }
  // Runs a script on both codes from an empty store: the variables it left,
  // "x=.. y=.." for the ids given.
  static std::string both(const std::string& script, std::initializer_list<int16_t> ids,
                          std::string* stored) {
    std::string seen[2];
    for (EvCode code : {EvCode::stored, EvCode::translated}) {
      exvar_thin_reset();
      ev_set_code(code);
      CompiledBlock* b = block(script);
      ev_set_step_limit(100000);
      eval(b);
      ev_set_step_limit(0);
      drop(b);
      std::string& out = seen[code == EvCode::translated];
      for (int16_t id : ids) out += std::to_string(id) + "=" + var(id) + " ";
    }
    *stored = seen[0];
    return seen[1];
  }
};

TEST_F(EvalCodeTest, TranslationsAreKeptAndMadeAfresh) {
  CompiledBlock* b = block("x := x + 1");
  for (int i = 0; i < 3; ++i) eval(b);
  EXPECT_EQ(var(1), "i:3");
  EXPECT_EQ(ev_code_stats().translations, 1u);
  EXPECT_EQ(ev_code_stats().translated_runs, 3u);
  // Changed in place, the block is translated again: it now counts y.
  ev_block_walk(
      b,
      [](uint8_t* data, int16_t kind, void*) -> int16_t {
        if (kind == 0) le16_put(data, 2);
        return 1;
      },
      nullptr, nullptr);
  eval(b);
  EXPECT_EQ(var(1), "i:3");
  EXPECT_EQ(var(2), "i:1");
  EXPECT_EQ(ev_code_stats().translations, 2u);
  // Another block at the same address (here a buffer of the test's, as a
  // freed block's memory may be taken by the next) is not taken for it.
  std::vector<uint8_t> at(256, 0);
  auto* here = reinterpret_cast<CompiledBlock*>(at.data());
  CompiledBlock* other = block("y := y * 10 + 7\r\nz := \"seven!\"");
  std::memcpy(at.data(), other, other->size);
  eval(here);
  std::memcpy(at.data(), b, b->size);
  eval(here);
  eval(here);
  EXPECT_EQ(var(2), "i:19");
  EXPECT_EQ(var(10), "s:seven!");
  EXPECT_EQ(ev_code_stats().translations, 4u);
  EXPECT_EQ(ev_code_stats().stored_runs, 0u);
  drop(other);
  drop(b);
}

TEST_F(EvalCodeTest, ManyBlocksAndRunsInsideRuns) {
  // The runs of the hook come inside the outer run, as a function's
  // evaluation would: more blocks than the translations kept, and once the
  // outer block itself.
  struct Nest {
    CompiledBlock* outer;
    int depth = 0;
    int made = 0;
    bool again = false;
  } nest{block("repeat with n := 1 to 20\r\n  x := x + 1\r\nend repeat")};
  std::string seen[2];
  for (EvCode code : {EvCode::stored, EvCode::translated}) {
    exvar_thin_reset();
    ev_set_code(code);
    nest.made = 0;
    nest.again = false;
    ev_set_run_hook(
        [](void* context, int32_t) -> int16_t {
          auto* n = static_cast<Nest*>(context);
          if (n->depth > 0) return 0;
          ++n->depth;
          Value v;
          for (int k = 0; k < 30; ++k) {
            CompiledBlock* b = block("y := y + " + std::to_string(++n->made));
            ev_eval(kIcon, b, &v, 1);
            drop(b);
          }
          if (!n->again) {
            n->again = true;
            BorrowedValue counter;
            exvar_get(kIcon, 9, 0, &counter);
            const int32_t saved = ev_get_int(&counter.view());
            ev_eval(kIcon, n->outer, &v, 1);
            exvar_set_int(kIcon, 9, 0, saved);
          }
          --n->depth;
          return 0;
        },
        &nest);
    eval(nest.outer);
    ev_set_run_hook(nullptr, nullptr);
    seen[code == EvCode::translated] = var(1) + " " + var(2);
  }
  EXPECT_EQ(seen[0], "i:40 i:180300");  // 20 + 20 passes; 1 + ... + 600
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_GT(ev_code_stats().translations, 600u);
  drop(nest.outer);
}

// The store's slots, published here by the test: writes in place land in
// them, the others in the variable store, which the test can tell apart.
TEST_F(EvalCodeTest, PlainVariablesLiveInTheStoresSlots) {
  Value slots[10] = {};
  var_set_slots(slots, 10, 0);
  ASSERT_EQ(run("x := 5\r\ny := x + 2\r\nrepeat with i := 1 to 3\r\n  n := n + i\r\nend repeat",
                &slots[9]),
            0);
  EXPECT_EQ(describe(copy_of(slots[0])), "i:5");
  EXPECT_EQ(describe(copy_of(slots[1])), "i:7");
  EXPECT_EQ(describe(copy_of(slots[5])), "i:4");
  EXPECT_EQ(describe(copy_of(slots[8])), "i:6");
  EXPECT_EQ(var(1), "i:0");  // the store was not asked
  // Reads of numbers, symbols and texts, in place.
  ev_set_real(&slots[2], 2.5);
  ev_set_symbol(&slots[3], symdict_intern("abc", 1));
  ev_set_string(&slots[6], "inline");
  EXPECT_EQ(value_of("total score * 2"), "r:5");
  EXPECT_EQ(value_of("my var"), "y:#abc");
  EXPECT_EQ(value_of("e ^ \"!\""), "s:inline!");
  // A watched variable is written through the store.
  var_set_watch(1, VarWatch::on);
  Value v;
  ASSERT_EQ(run("x := 9", &v), 0);
  EXPECT_EQ(describe(copy_of(slots[0])), "i:5");
  EXPECT_EQ(var(1), "i:9");
  var_set_watch(1, VarWatch::off);
  // So is one that holds a text of its own, and a text given to one.
  ASSERT_EQ(ev_set_string(&slots[1], "a text of its own"), 1);
  ASSERT_EQ(run("y := 1\r\nx := \"a text\"", &v), 0);
  EXPECT_EQ(describe(copy_of(slots[1])), "s:a text of its own");
  EXPECT_EQ(var(2), "i:1");
  EXPECT_EQ(var(1), "s:a text");
  ev_free_value(&slots[1]);
  // Variables past the table, and the slots of another world, are the
  // store's.
  var_set_slots(slots, 3, 0);
  ASSERT_EQ(run("L := 3", &v), 0);
  EXPECT_EQ(var(5), "i:3");
  var_set_slots(slots, 10, 2);
  ASSERT_EQ(run("x := 11", &v), 0);
  EXPECT_EQ(var(1), "i:11");
  EXPECT_EQ(describe(copy_of(slots[0])), "i:5");
  // The stored code always asks the store.
  var_set_slots(slots, 10, 0);
  ev_set_code(EvCode::stored);
  ASSERT_EQ(run("x := 12", &v), 0);
  EXPECT_EQ(var(1), "i:12");
  EXPECT_EQ(describe(copy_of(slots[0])), "i:5");
  for (Value& slot : slots) ev_free_value(&slot);
}

// Scripts of numbers alone never leave the slots, so what they leave there
// can be set beside what the stored code leaves in the store.
TEST_F(EvalCodeTest, NumbersInTheSlotsAsInTheStore) {
  const char* const scripts[] = {
      "repeat with i := 1 to 3.5\r\n  n := n + i\r\nend repeat",
      "y := 3\r\nrepeat with i := 1 to y\r\n  y := y - 1\r\n  x := x + 1\r\nend repeat",
      "repeat with i := 1 to 5\r\n  i := i + 1\r\n  x := x + 1\r\nend repeat",
      "x := 2\r\nrepeat with i := 5 down to x\r\n  x := x + 1\r\nend repeat",
      ("repeat with i := 1 to 3\r\n  repeat with n := i to 3\r\n    x := x + n\r\n  end "
       "repeat\r\nend repeat"),
      "x := 7 / 2\r\ny := x * 2\r\nn := y - 0.5\r\ni := -x",
      "repeat while x < 100\r\n  x := x * 3 + 1\r\n  if x > 3 & < 20 then y := y + 1\r\nend repeat",
      "x := 2147483647\r\nx := x + 1\r\ny := x - 1\r\nn := 65536 * 65536",
  };
  for (const char* script : scripts) {
    std::string stored;
    std::string in_slots;
    for (EvCode code : {EvCode::stored, EvCode::translated}) {
      exvar_thin_reset();
      ev_set_code(code);
      Value slots[10] = {};
      if (code == EvCode::translated) var_set_slots(slots, 10, 0);
      // A loop that went wrong ends all the same, and shows in what it left.
      ev_set_step_limit(100000);
      Value v;
      ASSERT_EQ(run(script, &v), 0) << script;
      ev_set_step_limit(0);
      var_set_slots(nullptr, 0, 0);
      std::string& out = code == EvCode::stored ? stored : in_slots;
      for (int16_t id : {1, 2, 6, 9}) {
        const Value& slot = slots[id - 1];
        const bool unset = slot.type == VT_STRING && ev_is_empty_string(&slot);
        out += code == EvCode::stored ? var(id) : unset ? "i:0" : describe(copy_of(slot));
        out += " ";
      }
    }
    EXPECT_EQ(in_slots, stored) << script;
    EXPECT_EQ(var(1), "i:0") << script;  // the store was not asked
  }
}

TEST_F(EvalCodeTest, AListInASlotIsIndexedWithoutACountedCopy) {
  Value slots[10] = {};
  var_set_slots(slots, 10, 0);
  slots[4] = list({integer(10), str("twenty, in words"), integer(30)});
  ListRefEntry before;
  ASSERT_EQ(listref_lookup(&slots[4], &before), 1);
  EXPECT_EQ(value_of("L[1] + L[3]"), "i:40");
  ev_set_integer(&slots[5], 2);
  EXPECT_EQ(value_of("L[i]"), "s:twenty, in words");
  EXPECT_EQ(value_of("L[4]"), "s:");
  ListRefEntry after;
  ASSERT_EQ(listref_lookup(&slots[4], &after), 1);
  EXPECT_EQ(after.count, before.count);
  ev_free_value(&slots[4]);
}

TEST_F(EvalCodeTest, BothCodesAgree) {
  const char* const scripts[] = {
      "x := 2147483647 + 1\r\ny := 7 / 2\r\nz := 1 - 0.5",
      "x := \"5\" + 1\r\ny := #a\r\nz := y = \"#a\"",
      ("repeat with i := 10 down to 1\r\n  x := x + i * i\r\n  if x > 100 then exit repeat\r\nend "
       "repeat"),
      "repeat with i := 1 to 3.5\r\n  x := x ^ i\r\nend repeat",
      "y := 3\r\nrepeat with i := 1 to y\r\n  y := y - 1\r\n  x := x + 1\r\nend repeat",
      "repeat with i := 1 to 5\r\n  i := i + 1\r\n  x := x + 1\r\nend repeat",
      "L := [1, [2, 3], #a]\r\nrepeat with e in L\r\n  x := x ^ e\r\nend repeat\r\ny := L[2, 2]",
      "x := 1 & 0 | 5\r\ny := x > 1 & < 10\r\nz := Test(x, \"t\", \"f\")",
      "x := 1\r\nexit\r\nx := 2",
      "repeat while x < 40000\r\n  x := x * 2 + 1\r\nend repeat\r\ny := -x",
      // Never ends: both are cut at the same step.
      "repeat with i := 1 to i + 3\r\n  x := x + i\r\nend repeat",
  };
  for (const char* script : scripts) {
    std::string stored;
    EXPECT_EQ(both(script, {1, 2, 6, 10}, &stored), stored) << script;
  }
}

// The hook is called at the same points of a block on both codes: after
// each jump back (with its length) and after each call.
TEST_F(EvalCodeTest, TheRunHookSeesTheSameSteps) {
  struct Count {
    int32_t calls = 0;
    int32_t steps = 0;
    int32_t stop_at = 0;
  };
  ASSERT_EQ(ev_sfunc_init(), 1);
  const std::string script =
      "repeat with i := 1 to 5\r\n  x := x + ABS(-i)\r\n  if i = 2 then next repeat\r\nend repeat";
  std::string seen[2];
  for (EvCode code : {EvCode::stored, EvCode::translated}) {
    for (int32_t stop_at : {0, 4}) {
      exvar_thin_reset();
      ev_set_code(code);
      Count count{0, 0, stop_at};
      ev_set_run_hook(
          [](void* context, int32_t steps) -> int16_t {
            auto* c = static_cast<Count*>(context);
            ++c->calls;
            c->steps += steps;
            return c->calls == c->stop_at ? 1 : 0;
          },
          &count);
      Value v;
      // An abandoned run is no error for the caller.
      EXPECT_EQ(run(script, &v), 0);
      ev_set_run_hook(nullptr, nullptr);
      seen[code == EvCode::translated] +=
          std::to_string(count.calls) + "/" + std::to_string(count.steps) + " " + var(1) + " ";
    }
  }
  // Five calls and five jumps back (the next repeat of 23 instructions
  // once, the end repeat of 24 four times); cut at the fourth: two passes.
  EXPECT_EQ(seen[0], "10/124 i:15 4/49 i:3 ");
  EXPECT_EQ(seen[1], seen[0]);
  ev_sfunc_term();
}

TEST_F(EvalCodeTest, AStepLimitEndsALoopThatNeverEnds) {
  std::string seen[2];
  for (EvCode code : {EvCode::stored, EvCode::translated}) {
    exvar_thin_reset();
    ev_set_code(code);
    ev_set_step_limit(1000);
    Value v;
    EXPECT_EQ(run("repeat while 1\r\n  x := x + 1\r\nend repeat", &v), 0);
    ev_set_step_limit(0);
    EXPECT_EQ(ev_stack_depth(), 0);
    seen[code == EvCode::translated] = var(1);
  }
  EXPECT_EQ(seen[0], "i:112");  // jumps of 9 steps each: the 112th passes 1000
  EXPECT_EQ(seen[1], seen[0]);
}

// Blocks that do not translate, and runs without room for the translation's
// values, take the stored code.
TEST_F(EvalCodeTest, WhatDoesNotTranslateRunsStored) {
  // Two paths reach the end with different depths.
  CompiledBlock* uneven =
      make_block({{OP_PUSH_SMALL, 1}, {OP_JUMP_FALSE, 3}, {OP_PUSH_SMALL, 2}, {OP_END, 0}});
  EXPECT_EQ(eval(uneven), "i:2");
  EXPECT_EQ(ev_code_stats().refused, 1u);
  EXPECT_EQ(ev_code_stats().stored_runs, 1u);
  EXPECT_EQ(eval(uneven), "i:2");
  EXPECT_EQ(ev_code_stats().refused, 1u);  // refused once
  drop(uneven);
  CompiledBlock* deep = block("x := ((((1 + 2) * 3) - 4) / 5) ^ 6");
  for (int i = 0; i < 38; ++i) ev_set_integer(ev_push(), i);
  EXPECT_EQ(eval(deep), "s:");  // the stack ran full
  EXPECT_EQ(ev_code_stats().stored_runs, 3u);
  EXPECT_EQ(ev_code_stats().translated_runs, 0u);
  ev_reset();
  EXPECT_EQ(eval(deep), "s:");
  EXPECT_EQ(var(1), "s:16");
  EXPECT_EQ(ev_code_stats().translated_runs, 1u);
  drop(deep);
}

TEST_F(EvalCodeTest, TheResetsStartFromNothing) {
  const uint32_t blocks = win::global_block_count();
  ASSERT_EQ(ev_set_string(ev_push(), "a text held on the stack"), 1);
  *ev_push() = list({str("a text held by a list"), list({})});
  ev_set_step_limit(5);
  ev_set_code(EvCode::stored);
  ev_error_word = 3;
  ev_reset();
  EXPECT_EQ(ev_stack_depth(), 0);
  EXPECT_EQ(ev_error_word, 0);
  EXPECT_EQ(ev_code(), EvCode::translated);
  EXPECT_EQ(win::global_block_count(), blocks);
  Value v;
  EXPECT_EQ(run("repeat while x < 10\r\n  x := x + 1\r\nend repeat", &v), 0);
  EXPECT_EQ(var(1), "i:10");  // no step limit left
  EXPECT_EQ(ev_code_stats().translated_runs, 1u);
  // The list table: what is still held goes with it, and the generations
  // start again.
  Value held = list({list({str("nested, and long enough")})});
  (void)held;
  listref_reset();
  ASSERT_EQ(listref_init(), 1);
  Value fresh = list({});
  EXPECT_EQ(ev_get_int(&fresh), 1);
  EXPECT_EQ(ev_get_i32(&fresh, 10), 1);
  ev_free_value(&fresh);
}

TEST_F(EvalCodeTest, TheTwoTopForms) {
  struct Case {
    const char* text;
    int16_t statements;  // how it is scanned
    int16_t expression;  // the error of each form
    int16_t script;
  };
  const Case cases[] = {
      {"", 0, 0, 0},           {"1 + 2", 0, 0, 33},
      {"x := 1", 1, 0, 0},     {"x := 1\r\ny := 2", 1, 5, 0},
      {"x := 1\r\n", 1, 5, 0}, {"if x then y := 1", 1, 19, 0},
  };
  for (const Case& k : cases) {
    ScanResult scan;
    ASSERT_EQ(ev_scan_tokens(kIcon, k.text, k.statements, 0, 0, &scan), 0) << k.text;
    for (bool expression : {true, false}) {
      CompiledBlock* out = nullptr;
      CompiledBlock* via = nullptr;
      int32_t at = 0;
      const int16_t error = expression ? evparse_expression_only(kIcon, scan.tokens, &out, &at)
                                       : evparse_script(kIcon, scan.tokens, &out, &at);
      EXPECT_EQ(error, expression ? k.expression : k.script) << k.text << expression;
      EXPECT_EQ(out != nullptr, error == 0) << k.text;
      // evparse_program takes one of them.
      EXPECT_EQ(evparse_program(kIcon, scan.tokens, expression, &via, &at), error) << k.text;
      if (out && via) {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), out->size),
                  std::string(reinterpret_cast<char*>(via), via->size));
      }
      drop(out);
      drop(via);
    }
  }
}

}  // namespace
}  // namespace pgn_test
