// The judge of a typed entry: a learner's answer of 20 words against a
// response pattern of five alternatives with stars, ignoring case,
// punctuation, word order and additional words. The last alternative is the one that
// matches, so every alternative is tried on every word. BM_judge_entry
// reports the time of one judgement; BM_wildcard_word that of one word
// against one starred pattern word, the step the judge repeats, and
// BM_wildcard_word_plain the same match by the plain recursive search, the
// reference the tabled star search is measured against.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/mem/set.h"
#include "expr/matchtx.h"
#include "tests/expr/wildcard_reference.h"

namespace {

const char kEntry[] =
    "Well, I think that the capital city of France is Paris, which lies on the river "
    "Seine, near the north.";

const char kPattern[] =
    "lond* is the cap* of engl*|"
    "the cap* of ita* is rom*|"
    "berl?n on the spree|"
    "madr* lies in the cent*|"
    "cap*tal* of fr*nce is par*s on the sein*";

constexpr uint8_t kOptions =
    MATCHTX_IGNORE_CASE | MATCHTX_IGNORE_PUNCT | MATCHTX_IGNORE_EXTRA_WORDS | MATCHTX_IGNORE_ORDER;

void BM_judge_entry(benchmark::State& state) {
  int16_t result = 0;
  for (auto _ : state) {
    result = matchtx_judge_pattern(kOptions, 0, kPattern, nullptr, 1, kEntry);
    benchmark::DoNotOptimize(result);
  }
  if (result != 1) state.SkipWithError("the entry should match its alternative");
  state.counters["judgements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_judge_entry)->Unit(benchmark::kMicrosecond);

void BM_wildcard_word(benchmark::State& state) {
  const char word[] = "Capital,";
  const char* end = word + std::strlen(word);
  const char* result = nullptr;
  for (auto _ : state) {
    result = matchtx_wildcard(word, end, "cap*tal*", 1, 1, 1);
    benchmark::DoNotOptimize(result);
  }
  if (result != end) state.SkipWithError("the word should match to its end");
}
BENCHMARK(BM_wildcard_word)->Unit(benchmark::kNanosecond);

void BM_wildcard_word_plain(benchmark::State& state) {
  const char word[] = "Capital,";
  const char* end = word + std::strlen(word);
  const pgn_test::WildcardReference plain{end, true, true, true};
  const char* result = nullptr;
  for (auto _ : state) {
    result = plain.wild(word, "cap*tal*");
    benchmark::DoNotOptimize(result);
  }
  if (result != end) state.SkipWithError("the word should match to its end");
}
BENCHMARK(BM_wildcard_word_plain)->Unit(benchmark::kNanosecond);

}  // namespace
