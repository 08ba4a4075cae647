// The saved state of the icon flags (module 7), the run records (module 8)
// and the presentation (module 13), the display sequence numbers (module
// 10) and the scores (module 17) come back from records that a crash,
// another program or another build may have left. The input is counted
// pieces (fuzz/fuzz_input.h): the bytes of records 2 to 8 of a store in
// memory, then the blocks of modules 7, 8 and 13, the bytes of record 9
// (the erased ranges) and the blocks of modules 10 and 17. Each module
// restores its block; one that takes it saves and releases again. Nothing
// may crash, whatever the bytes.
//
// The piece is a small one made here (root Map, an interaction with a
// response, a Display icon). With PGN_RUN_RECORDS_SEEDS=FOLDER set, the
// target writes its seed files there (the kit's saved display state, good
// and damaged) and stops.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/world/nd.h"
#include "engine/exmodule.h"
#include "engine/exrec.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/session_fuzz_common.h"
#include "fuzz/store_fuzz_common.h"
#include "tools/piecekit/displays.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/user_records.h"
#include "win/kernel/time.h"

namespace {

constexpr int16_t kNodes = 10;
constexpr int16_t kFirstRecord = 2, kRecords = 7;  // records 2 to 8
constexpr int16_t kModules[] = {7, 8, 13, 10, 17};
// Module 10's record is made with the others but filled just before its
// block, so that what comes before keeps its place in the input.
constexpr int16_t kRangesModule = 10, kRangesRecord = kFirstRecord + kRecords;

std::string folder;

pk::Bytes make_piece() {
  pk::Piece p;
  p.node_count = kNodes;
  pk::Icon& root = pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 7, "Lesson");
  root.common[0] = pk::kRootResume;
  pk::add_icon(p, 7, ND_INTERACTION, pk::kRootNode, 9, 8, "Ask");
  pk::Icon& response = pk::add_icon(p, 8, ND_CALC, 7, 0, 0, "Yes");
  response.cls = 3;
  response.class_part = {0x10};
  pk::add_icon(p, 9, ND_DISPLAY, pk::kRootNode, 0, 0, "Shown").common[3] = 0x40;
  return pk::write_piece(p);
}

void put_counted(pk::Bytes* out, const pk::Bytes& piece) {
  out->push_back(static_cast<uint8_t>(piece.size()));
  out->push_back(static_cast<uint8_t>(piece.size() >> 8));
  out->insert(out->end(), piece.begin(), piece.end());
}

// The input that gives the display state's records and blocks.
pk::Bytes seed_of(const pk::DisplayState& state) {
  pk::UserRecords file;
  pk::add_display_state(file, state);
  pk::Bytes out;
  auto put_record = [&](int16_t n) {
    pk::Bytes data;
    for (const pk::Record& r : file.records)
      if (r.number == n) data = r.data;
    put_counted(&out, data);
  };
  for (int16_t n = kFirstRecord; n < kFirstRecord + kRecords; ++n) put_record(n);
  for (int16_t module : kModules) {
    if (module == kRangesModule) put_record(kRangesRecord);
    pk::Bytes block;
    for (const pk::ModuleBlock& b : file.blocks)
      if (b.tag == module) block = b.data;
    put_counted(&out, block);
  }
  return out;
}

void write_seeds(const std::string& out) {
  std::filesystem::create_directories(out);
  pk::DisplayState good;
  good.node_count = kNodes;
  good.flags.icons = {{9, pk::IconFlags{.sequence = 4}}, {8, pk::IconFlags{.branch = 1}}};
  good.flags_record = 2;
  pk::StoredRunRecord interaction;
  interaction.node = 7;
  interaction.selected = 8;
  interaction.count = 3;
  interaction.path_count = 1;
  good.runs = {interaction};
  good.erase_lists = {{7, {4 * 4 + 1}}};
  good.runs_record = 3;
  good.erase_lists_record = 4;
  good.display_list_record = 5;
  good.states_record = 6;
  good.index_record = 7;
  good.palette_record = 8;
  good.counter = 12;
  good.erased = {{2, 3}, {6, 9}};
  good.ranges_record = kRangesRecord;
  good.scores = {3, 5, 4, 1, 2, 1};
  good.display_list = pk::saved_display_list({pk::saved_display(1, 9, 4, 0, {10, 10, 60, 40})});
  good.states = {{1, 7, pk::Bytes{1, 2, 3, 4}}};
  auto save = [&](const std::string& name, const pk::DisplayState& state) {
    pk::save(out + "/" + name, seed_of(state));
  };
  save("good", good);
  struct Damage {
    const char* name;
    void (*apply)(pk::DisplayState*);
  } damages[] = {
      {"flags-size", [](pk::DisplayState* s) { s->flags_size_wrong = true; }},
      {"runs-tail", [](pk::DisplayState* s) { s->runs_tail = 7; }},
      {"erase-overrun", [](pk::DisplayState* s) { s->erase_list_overrun = true; }},
      {"state-beyond", [](pk::DisplayState* s) { s->state_offset_beyond = 3; }},
      {"index-tail", [](pk::DisplayState* s) { s->index_tail = 5; }},
      {"no-states", [](pk::DisplayState* s) { s->no_state_records = true; }},
      // A group's children: damaged in its record; an entry of theirs among
      // the states, as earlier saves wrote one.
      {"children-damaged",
       [](pk::DisplayState* s) {
         pk::SavedObject shown = pk::saved_display(1, 9, 4, 0, {10, 10, 60, 40});
         shown.children = pk::Bytes{1, 0, 0, 0};
         s->display_list = pk::saved_display_list({shown});
       }},
      {"children-in-states",
       [](pk::DisplayState* s) {
         s->states.push_back({1, 1, pk::Bytes{1, 2, 3, 4}});
       }},
  };
  for (const Damage& d : damages) {
    pk::DisplayState state = good;
    d.apply(&state);
    save(d.name, state);
  }
}

int16_t send(int16_t module, int16_t operation, uint8_t* state, int16_t size) {
  ModuleMessage m{};
  m.operation = operation;
  m.state = state;
  m.state_size = size;
  return ex_module_send(module, &m);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = session_fuzz::start("run-records");
  if (folder.empty()) return 1;
  if (const char* seeds = std::getenv("PGN_RUN_RECORDS_SEEDS")) {
    write_seeds(seeds);
    std::exit(0);
  }
  return session_fuzz::open_piece(folder, make_piece()) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  FuzzInput in{data, size};
  if (exrec_open(nullptr) != 0) return 0;
  auto fill = [&in](int16_t number) {
    const std::vector<uint8_t> bytes = in.counted();
    if (number <= 0 || bytes.empty()) return;
    MemBlockRef block = mem_dup_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (block) exrec_write_record(number, block, static_cast<int32_t>(bytes.size()));
  };
  for (int16_t n = 0; n < kRecords; ++n) fill(exrec_new_record());
  const int16_t ranges_record = exrec_new_record();
  for (int16_t module : kModules) {
    if (module == kRangesModule) fill(ranges_record);
    std::vector<uint8_t> block = in.counted();
    if (block.size() > EXM_STATE_MAX) block.resize(EXM_STATE_MAX);
    const auto length = static_cast<int16_t>(block.size());
    block.resize(EXM_STATE_MAX);
    if (send(module, EXM_RESTORE, block.data(), length) == 0) {
      win::clock_virtual_advance(100);
      send(module, EXM_PAUSE, nullptr, 0);
      send(module, EXM_RESUME, nullptr, 0);
      send(module, EXM_SAVE, block.data(), length);
    }
    send(module, EXM_RELEASE, nullptr, 0);
  }
  exrec_discard();
  rm_purge_all();
  return 0;
}
