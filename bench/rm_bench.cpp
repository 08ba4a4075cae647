// Loading compressed records through the record store against zlib's own
// uncompress of the same streams from memory: 64 records of 16 KB each in
// one record file. BM_rm_load_vs_uncompress runs both in turns and reports
// the ratio of their times as the counter "ratio" (above 1: rm_load is
// slower; it also reads the file and keeps its tables).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "bench/stored_files.h"
#include "bench/timed.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "tools/piecekit/piecekit.h"
#include "win/kernel/dos.h"

namespace {

constexpr int kRecords = 64;
constexpr int kSize = 16384;

pk::Bytes record_bytes(int n) {
  // Text-like data: words from a small vocabulary, as pieces hold.
  static const char* const kWords[] = {"answer ", "score ", "icon ", "page ", "the ", "time "};
  pk::Bytes b;
  uint32_t x = 12345u + static_cast<uint32_t>(n);
  while (b.size() < kSize) {
    x = x * 1103515245u + 12345u;
    for (const char* p = kWords[(x >> 16) % 6]; *p && b.size() < kSize; ++p) b.push_back(*p);
  }
  return b;
}

class Store {
 public:
  Store() {
    std::vector<pk::Record> records;
    for (int n = 0; n < kRecords; ++n) {
      records.push_back({static_cast<int16_t>(n + 1), 1, record_bytes(n), true});
      streams_.push_back(pk::deflate_bytes(records.back().data));
    }
    // A store that does not open would measure nothing: say so at once.
    if (!files_.open("BENCH.DAT", pk::write_record_file({}, records).bytes,
                     {0, 0x20202020u, nullptr, 0, 0, nullptr}))
      throw std::runtime_error("the benchmark's record file does not open");
  }
  uint32_t load_turn() const {
    rm_purge_all();
    uint32_t sum = 0;
    for (int n = 1; n <= kRecords; ++n) {
      RecordId id = rm_make_id(1, static_cast<int16_t>(n));
      uint8_t* p = rm_load(id);
      sum += p ? p[kSize - 1] : 0;
      rm_release(id, 0);
    }
    return sum;
  }
  uint32_t uncompress_turn() const {
    uint32_t sum = 0;
    std::vector<uint8_t> out(kSize);
    for (const pk::Bytes& z : streams_) {
      uLongf length = kSize;
      uncompress(out.data(), &length, z.data(), static_cast<uLong>(z.size()));
      sum += out[kSize - 1];
    }
    return sum;
  }

 private:
  bench::StoredFiles files_{"rmbench"};
  std::vector<pk::Bytes> streams_;
};

Store& store() {
  static Store s;
  return s;
}

void BM_rm_load_compressed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(store().load_turn());
  state.SetBytesProcessed(state.iterations() * kRecords * kSize);
}
BENCHMARK(BM_rm_load_compressed);

void BM_zlib_uncompress(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(store().uncompress_turn());
  state.SetBytesProcessed(state.iterations() * kRecords * kSize);
}
BENCHMARK(BM_zlib_uncompress);

void BM_rm_load_vs_uncompress(benchmark::State& state) {
  double rm_seconds = 0, zlib_seconds = 0;
  for (auto _ : state) {
    rm_seconds += timed([] { return store().load_turn(); });
    zlib_seconds += timed([] { return store().uncompress_turn(); });
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kSize * 2);
  state.counters["ratio"] = zlib_seconds > 0 ? rm_seconds / zlib_seconds : 0;
}
BENCHMARK(BM_rm_load_vs_uncompress);

}  // namespace
