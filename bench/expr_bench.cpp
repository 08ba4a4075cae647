// The evaluator against Lua 5.4 on the same loops, run in turns in short
// chunks of 5,000 passes, so that both sides see the same machine; each
// ratio (the counter "ratio", above 1: the evaluator is slower) is the
// median of the chunks' ratios.
//
//   BM_expr_vs_lua        the sum of i * i mod 7, with MOD (Lua: %)
//   BM_expr_vs_lua_table  the same sum from a table of squares mod 7 and a
//                         running i mod 7, with i * i computed all the same
//   BM_expr_vs_lua_call   a system function in the loop: CharCount, the
//                         length of a text (Lua: string.len)
//   BM_expr_loop, BM_lua_loop  the time of one chunk of the first loop
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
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
#include "expr/sfunc.h"
#include "expr/symdict.h"
#include "expr/var.h"
#include "win/kernel/resource.h"

namespace {

constexpr int kPasses = 5000;  // of one chunk
constexpr int kPairs = 100;    // chunks of each side in one iteration

struct Case {
  std::string script;  // its result is left in variable 1 (s)
  std::string lua;
  int64_t expected;
};

// The loop texts name their passes as PASSES.
std::string with_passes(std::string text) {
  const std::string passes = std::to_string(kPasses);
  for (size_t at; (at = text.find("PASSES")) != std::string::npos;) text.replace(at, 6, passes);
  return text;
}

int64_t squares_mod_7() {
  int64_t s = 0;
  for (int64_t i = 1; i <= kPasses; ++i) s += i * i % 7;
  return s;
}

const Case kMod = {with_passes("s := 0\r\n"
                               "repeat with i := 1 to PASSES\r\n"
                               "  s := s + MOD(i * i, 7)\r\n"
                               "end repeat"),
                   with_passes("local s = 0\n"
                               "for i = 1, PASSES do\n"
                               "  s = s + i * i % 7\n"
                               "end\n"
                               "return s\n"),
                   squares_mod_7()};

const Case kTable = {with_passes("s := 0\r\n"
                                 "r := 0\r\n"
                                 "q := [1, 4, 2, 2, 4, 1, 0]\r\n"
                                 "repeat with i := 1 to PASSES\r\n"
                                 "  p := i * i\r\n"
                                 "  r := r + 1\r\n"
                                 "  s := s + q[r]\r\n"
                                 "  if r = 7 then r := 0\r\n"
                                 "end repeat"),
                     with_passes("local s, r, q = 0, 0, {1, 4, 2, 2, 4, 1, 0}\n"
                                 "for i = 1, PASSES do\n"
                                 "  local p = i * i\n"
                                 "  r = r + 1\n"
                                 "  s = s + q[r]\n"
                                 "  if r == 7 then r = 0 end\n"
                                 "end\n"
                                 "return s\n"),
                     squares_mod_7()};

const Case kCall = {with_passes("s := 0\r\n"
                                "t := \"Pedagon\"\r\n"
                                "repeat with i := 1 to PASSES\r\n"
                                "  s := s + CharCount(t)\r\n"
                                "end repeat"),
                    with_passes("local s, t = 0, \"Pedagon\"\n"
                                "for i = 1, PASSES do\n"
                                "  s = s + string.len(t)\n"
                                "end\n"
                                "return s\n"),
                    7 * kPasses};

// The names of the scripts' variables, as a piece file's field group.
const std::vector<uint8_t>& names() {
  static const std::vector<uint8_t> group = [] {
    const char* const kNames = "srqipt";
    std::vector<uint8_t> g;
    for (uint16_t id = 1; kNames[id - 1]; ++id) {
      uint8_t head[4];
      le16_put(head, id);
      le16_put(head + 2, 1);
      g.insert(g.end(), head, head + 4);
      g.push_back(static_cast<uint8_t>(kNames[id - 1]));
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

// The player's string table is not linked here: the texts the scripts need
// (the truth words and the names of the functions they call) are given.
const win::ResourceString kStrings[] = {
    {53, "TRUE,T,YES,ON", 13},
    {54, "FALSE,F,NO,OFF", 14},
    {SFUNC_NAME_BASE + 13, "MOD", 3},
    {SFUNC_NAME_BASE + 18, "CharCount", 9},
};
const win::ResourceTable kResources = {nullptr, 0, kStrings, std::size(kStrings)};

class Script {
 public:
  explicit Script(const Case& c) : expected_(c.expected) {
    win::resource_set_program_table(&kResources);
    symdict_init();
    listref_init();
    ev_sfunc_init();
    var_set_world_source(&kWorlds);
    int32_t token = 0, offset = 0, length = 0;
    if (ev_compile(kIcon, c.script.c_str(), &block_, &token, 1, '.', ',', 0, &offset, &length) != 0)
      std::abort();
  }
  ~Script() {
    mem_free(reinterpret_cast<MemBlockRef>(block_));
    exvar_thin_reset();
    var_set_world_source(nullptr);
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;
  int64_t expected() const { return expected_; }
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
  int64_t expected_;
};

class Lua {
 public:
  explicit Lua(const Case& c) : state_(luaL_newstate()), expected_(c.expected) {
    luaL_openlibs(state_);
    if (luaL_loadstring(state_, c.lua.c_str()) != LUA_OK) std::abort();
    chunk_ = luaL_ref(state_, LUA_REGISTRYINDEX);
  }
  ~Lua() { lua_close(state_); }
  Lua(const Lua&) = delete;
  Lua& operator=(const Lua&) = delete;
  int64_t expected() const { return expected_; }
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
  int64_t expected_;
};

template <class Runner>
double timed_run(const Runner& runner) {
  auto start = std::chrono::steady_clock::now();
  int64_t s = runner.run();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (s != runner.expected()) std::abort();
  return seconds;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

void ratio_of(benchmark::State& state, const Case& c) {
  Script script(c);
  Lua lua(c);
  timed_run(script);  // the first run translates the block
  timed_run(lua);
  std::vector<double> ratios;
  for (auto _ : state) {
    for (int pair = 0; pair < kPairs; ++pair) {
      const double ours = timed_run(script);
      const double theirs = timed_run(lua);
      if (theirs > 0) ratios.push_back(ours / theirs);
    }
  }
  state.counters["ratio"] = median(ratios);
}

void BM_expr_vs_lua(benchmark::State& state) { ratio_of(state, kMod); }
BENCHMARK(BM_expr_vs_lua)->Unit(benchmark::kMillisecond);

void BM_expr_vs_lua_table(benchmark::State& state) { ratio_of(state, kTable); }
BENCHMARK(BM_expr_vs_lua_table)->Unit(benchmark::kMillisecond);

void BM_expr_vs_lua_call(benchmark::State& state) { ratio_of(state, kCall); }
BENCHMARK(BM_expr_vs_lua_call)->Unit(benchmark::kMillisecond);

void BM_expr_loop(benchmark::State& state) {
  Script script(kMod);
  for (auto _ : state) benchmark::DoNotOptimize(script.run());
}
BENCHMARK(BM_expr_loop)->Unit(benchmark::kMicrosecond);

void BM_lua_loop(benchmark::State& state) {
  Lua lua(kMod);
  for (auto _ : state) benchmark::DoNotOptimize(lua.run());
}
BENCHMARK(BM_lua_loop)->Unit(benchmark::kMicrosecond);

}  // namespace
