// Name lookups in a HashIndex against std::unordered_map: 10,000 names of
// the length of variable and function names, each looked up in a shuffled
// order. BM_hash_vs_unordered_map runs both in turns and reports the ratio of
// their times as the counter "ratio" (above 1: hash_lookup is slower).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/mem/hash.h"

namespace {

// Two tables are filled from one shared set of names and asked for the same ids in the same order,
// so the lookup itself is what differs. Index and Map both offer turn(), one pass over the order,
// which lets the templates below time either. Each pass adds up what the lookups return, so their
// results are used.
constexpr int kNames = 10000;

struct Names {
  std::vector<std::string> names{""};  // ids start at 1
  std::vector<uint16_t> order;         // the ids in lookup order
  Names() {
    static const char* const kStems[] = {"Total", "Score", "Icon", "Page", "Answer", "Time"};
    std::mt19937 rng(12345);
    for (int i = 0; i < kNames; ++i) {
      // The trailing i makes each name unique even when stem and random number repeat, so Map ends
      // up with kNames entries.
      names.push_back(std::string(kStems[rng() % 6]) + "_" + std::to_string(rng() % 100000) + "_" +
                      std::to_string(i));
      order.push_back(static_cast<uint16_t>(i + 1));
    }
    std::shuffle(order.begin(), order.end(), rng);
  }
};

// Built on the first call, which the table constructors make, so making the names falls outside
// the timed passes.
const Names& names() {
  static const Names n;
  return n;
}

// Turns the candidate id back into its text through context and returns 1 on an equal name, 0
// otherwise.
int16_t same_name(const char* name, uint16_t id, void* context, void*) {
  return std::strcmp(static_cast<const Names*>(context)->names[id].c_str(), name) == 0;
}

class Index {
 public:
  Index() {
    hash_create(&index_, kNames);
    for (int id = 1; id <= kNames; ++id) {
      hash_insert(&index_, names().names[id].c_str(), static_cast<uint16_t>(id));
    }
  }
  ~Index() { hash_free(&index_); }
  uint32_t turn() const {
    uint32_t sum = 0;
    // The callback's context is a plain void*, hence the cast; same_name only reads through it.
    auto* context = const_cast<Names*>(&names());
    for (uint16_t id : names().order) {
      sum += hash_lookup(&index_, names().names[id].c_str(), same_name, context, nullptr);
    }
    return sum;
  }

 private:
  HashIndex index_{};
};

class Map {
 public:
  Map() {
    for (int id = 1; id <= kNames; ++id) map_[names().names[id]] = static_cast<uint16_t>(id);
  }
  uint32_t turn() const {
    uint32_t sum = 0;
    for (uint16_t id : names().order) sum += map_.find(names().names[id])->second;
    // The result of find is used unchecked because the constructor inserted every id in the order;
    // the sum is 50,005,000, which fits 32 bits.
    return sum;
  }

 private:
  std::unordered_map<std::string, uint16_t> map_;
};

template <class Table>
void BM_lookup(benchmark::State& state) {
  Table table;
  for (auto _ : state) benchmark::DoNotOptimize(table.turn());
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_lookup<Index>)->Name("BM_hash_lookup");
BENCHMARK(BM_lookup<Map>)->Name("BM_unordered_map_find");

template <class Table>
double timed_turn(const Table& table) {
  auto start = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(table.turn());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_hash_vs_unordered_map(benchmark::State& state) {
  Index index;
  Map map;
  double index_seconds = 0, map_seconds = 0;
  for (auto _ : state) {
    index_seconds += timed_turn(index);
    map_seconds += timed_turn(map);
  }
  // One iteration makes a pass over each table, 20,000 lookups.
  state.SetItemsProcessed(state.iterations() * kNames * 2);
  state.counters["ratio"] = map_seconds > 0 ? index_seconds / map_seconds : 0;
}
BENCHMARK(BM_hash_vs_unordered_map);

}  // namespace
