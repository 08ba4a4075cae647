// Compiling and running texts of the expression language against a few
// named user variables kept by the variable store's stand-in.
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "engine/exvar.h"
#include "engine/services.h"
#include "expr/eval.h"
#include "expr/evblock.h"
#include "expr/evparse.h"
#include "expr/evscan.h"
#include "expr/sysvar.h"
#include "expr/var.h"
#include "tests/expr/expr_fixture.h"

namespace pgn_test {

// The context icon of the tests: node 1 of world 1.
constexpr NodeId kIcon = 0x10001;

// The names of world 1's user variables 1-10, as the field group of a
// piece file holds them.
inline const std::vector<uint8_t>& test_var_names() {
  static const std::vector<uint8_t> group = [] {
    const char* names[] = {"x", "y", "total score", "my var", "L", "i", "e", "s", "n", "z"};
    std::vector<uint8_t> g;
    for (uint16_t id = 1; id <= 10; ++id) {
      size_t n = std::strlen(names[id - 1]);
      uint8_t head[4];
      le16_put(head, id);
      le16_put(head + 2, static_cast<uint16_t>(n));
      g.insert(g.end(), head, head + 4);
      g.insert(g.end(), names[id - 1], names[id - 1] + n);
      if (n & 1) g.push_back(0);
    }
    g.push_back(0);
    g.push_back(0);
    return g;
  }();
  return group;
}

inline const VarWorldSource kTestWorlds = {
    [](int16_t world, int16_t offset, int32_t* size) -> const uint8_t* {
      if (world != 1 || offset != VAR_REC_NAMES) return nullptr;
      *size = static_cast<int32_t>(test_var_names().size());
      return test_var_names().data();
    },
    [] { return int16_t{1}; },
    [](int16_t, uint16_t, char*, int32_t) -> int16_t { return 0; },
    [](int16_t, char*) -> int16_t { return 0; },
};

class CompileTest : public ExprTest {
 protected:
  void SetUp() override {
    ExprTest::SetUp();
    var_set_world_source(&kTestWorlds);
    exvar_thin_reset();
    evparse_set_calc_mode(1);
  }
  void TearDown() override {
    exvar_thin_reset();
    var_set_world_source(nullptr);
    evparse_set_calc_mode(0);
    ExprTest::TearDown();
  }

  struct Compiled {
    CompiledBlock* block = nullptr;
    int16_t error = 0;
    int32_t offset = 0;
    int32_t length = 0;
  };
  static Compiled compile(const std::string& text, int16_t statements = 1) {
    Compiled c;
    int32_t token = 0;
    c.error = ev_compile(kIcon, text.c_str(), &c.block, &token, statements, 0, 0, 0, &c.offset,
                         &c.length);
    return c;
  }
  static std::string print(const CompiledBlock* block) {
    MemBlockRef text = ev_scana_block_text(kIcon, block);
    std::string s = text ? reinterpret_cast<const char*>(text) : "<none>";
    mem_free(text);
    return s;
  }
  static int32_t block_size(const CompiledBlock* block) { return block->size; }
  // A block of code without tokens; constants follow the header.
  static CompiledBlock* make_block(const std::vector<std::pair<uint16_t, uint16_t>>& code,
                                   const std::vector<uint8_t>& constants = {}) {
    std::vector<uint8_t> b(6, 0);
    b.insert(b.end(), constants.begin(), constants.end());
    while (b.size() % 4) b.push_back(0);
    size_t code_start = b.size();
    for (auto [op, operand] : code) {
      uint8_t w[4];
      le16_put(w, op);
      le16_put(w + 2, operand);
      b.insert(b.end(), w, w + 4);
    }
    le16_put(b.data(), static_cast<uint16_t>(b.size()));
    le16_put(b.data() + 2, static_cast<uint16_t>(code_start / 4));
    MemBlockRef m = mem_dup_bytes(b.data(), static_cast<int32_t>(b.size()));
    return reinterpret_cast<CompiledBlock*>(m);
  }

  // Runs a text: the error of the run, the result in *out.
  static int16_t run(const std::string& text, Value* out, int16_t statements = 1,
                     int16_t allow_assign = 1) {
    Compiled c = compile(text, statements);
    ev_clear_value(out);
    if (c.error) return static_cast<int16_t>(1000 + c.error);
    int16_t error = ev_eval(kIcon, c.block, out, allow_assign);
    mem_free(reinterpret_cast<MemBlockRef>(c.block));
    return error;
  }
  // The printed result of an expression ("error N" when it fails).
  static std::string value_of(const std::string& text) {
    Value v;
    int16_t error = run(text, &v, 0);
    if (error) {
      ev_free_value(&v);
      return "error " + std::to_string(error);
    }
    return describe(v);
  }
  // Type letter and text: "i:6", "r:3.5", "s:abc", "y:#a", "l:[1, 2]".
  static std::string describe(Value v) {
    char letter =
        "sirvy"
        "lllll"[v.type < 10 ? v.type : 0];
    if (v.type == VT_SYMBOL) letter = 'y';
    if (v.type == VT_REF) letter = 'v';
    return std::string(1, letter) + ":" + text_of(v);
  }
  // The value of a variable after a script.
  static std::string var(int16_t id) {
    BorrowedValue v;
    exvar_get(kIcon, id, 0, &v);
    Value copy;
    v.copy_to(&copy);
    return describe(copy);
  }
};

}  // namespace pgn_test
