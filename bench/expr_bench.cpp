// The evaluator against Lua 5.4 on one loop: the sum of i * i mod 7 for i
// from 1 to 1,000,000. The language's MOD function has no handler yet, so
// both sides compute the remainder the same way, from a running i mod 7 and
// a table of squares mod 7, and multiply i * i all the same.
// BM_expr_vs_lua runs both in turns and reports the ratio of their times as
// the counter "ratio" (above 1: the evaluator is slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "engine/exvar.h"
#include "expr/eval.h"
#include "expr/evblock.h"
#include "expr/evscan.h"
#include "expr/listref.h"
#include "expr/symdict.h"
#include "expr/var.h"

namespace {

constexpr int64_t kExpected = 1999999;  // sum of i * i mod 7 for i = 1..1,000,000

const char kScript[] =
    "s := 0\r\n"
    "r := 0\r\n"
    "q := [1, 4, 2, 2, 4, 1, 0]\r\n"
    "repeat with i := 1 to 1000000\r\n"
    "  p := i * i\r\n"
    "  r := r + 1\r\n"
    "  s := s + q[r]\r\n"
    "  if r = 7 then r := 0\r\n"
    "end repeat";

const char kLua[] =
    "local s, r, q = 0, 0, {1, 4, 2, 2, 4, 1, 0}\n"
    "for i = 1, 1000000 do\n"
    "  local p = i * i\n"
    "  r = r + 1\n"
    "  s = s + q[r]\n"
    "  if r == 7 then r = 0 end\n"
    "end\n"
    "return s\n";

// The names of the script's variables, as a piece file's field group.
const std::vector<uint8_t>& names() {
  static const std::vector<uint8_t> group = [] {
    const char* const kNames[] = {"s", "r", "q", "i", "p"};
    std::vector<uint8_t> g;
    for (uint16_t id = 1; id <= 5; ++id) {
      uint8_t head[4];
      le16_put(head, id);
      le16_put(head + 2, 1);
      g.insert(g.end(), head, head + 4);
      g.push_back(static_cast<uint8_t>(kNames[id - 1][0]));
      g.push_back(0);
    }
    g.push_back(0);
    g.push_back(0);
    return g;
  }();
  return group;
}

const VarWorldSource kWorlds = {
    [](int16_t world, int16_t offset, int32_t* size) -> const uint8_t* {
      if (world != 1 || offset != VAR_REC_NAMES) return nullptr;
      *size = static_cast<int32_t>(names().size());
      return names().data();
    },
    [] { return int16_t{1}; },
    [](int16_t, uint16_t, char*, int32_t) -> int16_t { return 0; },
    [](int16_t, char*) -> int16_t { return 0; },
};

constexpr NodeId kIcon = 0x10001;

class Script {
 public:
  Script() {
    symdict_init();
    listref_init();
    var_set_world_source(&kWorlds);
    int32_t token = 0, offset = 0, length = 0;
    if (ev_compile(kIcon, kScript, &block_, &token, 1, '.', ',', 0, &offset, &length) != 0)
      std::abort();
  }
  ~Script() {
    mem_free(reinterpret_cast<MemBlockRef>(block_));
    exvar_thin_reset();
    var_set_world_source(nullptr);
  }
  int64_t run() const {
    Value out;
    if (ev_eval(kIcon, block_, &out, 1) != 0) std::abort();
    ev_free_value(&out);
    BorrowedValue s;
    exvar_get(kIcon, 1, 0, &s);
    return ev_get_int(&s.view());
  }

 private:
  CompiledBlock* block_ = nullptr;
};

class Lua {
 public:
  Lua() : state_(luaL_newstate()) {
    luaL_openlibs(state_);
    if (luaL_loadstring(state_, kLua) != LUA_OK) std::abort();
    chunk_ = luaL_ref(state_, LUA_REGISTRYINDEX);
  }
  ~Lua() { lua_close(state_); }
  int64_t run() const {
    lua_rawgeti(state_, LUA_REGISTRYINDEX, chunk_);
    if (lua_pcall(state_, 0, 1, 0) != LUA_OK) std::abort();
    int64_t s = lua_tointeger(state_, -1);
    lua_pop(state_, 1);
    return s;
  }

 private:
  lua_State* state_;
  int chunk_;
};

template <class Runner>
double timed_run(const Runner& runner) {
  auto start = std::chrono::steady_clock::now();
  int64_t s = runner.run();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (s != kExpected) std::abort();
  return seconds;
}

void BM_expr_loop(benchmark::State& state) {
  Script script;
  for (auto _ : state) benchmark::DoNotOptimize(script.run());
}
BENCHMARK(BM_expr_loop)->Unit(benchmark::kMillisecond);

void BM_lua_loop(benchmark::State& state) {
  Lua lua;
  for (auto _ : state) benchmark::DoNotOptimize(lua.run());
}
BENCHMARK(BM_lua_loop)->Unit(benchmark::kMillisecond);

void BM_expr_vs_lua(benchmark::State& state) {
  Script script;
  Lua lua;
  double expr_seconds = 0, lua_seconds = 0;
  for (auto _ : state) {
    expr_seconds += timed_run(script);
    lua_seconds += timed_run(lua);
  }
  state.counters["ratio"] = lua_seconds > 0 ? expr_seconds / lua_seconds : 0;
}
BENCHMARK(BM_expr_vs_lua)->Unit(benchmark::kMillisecond);

}  // namespace
