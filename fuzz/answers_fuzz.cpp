// The saved state of the learner's answers comes back from records that a
// crash, another program or another build may have left: the perpetual
// set (module 5), the judging lists (module 6), the hot-key lists (module
// 11) and the time-out (module 19); and key lists of any text are parsed.
// The input is counted pieces (fuzz/fuzz_input.h): the bytes of records 2
// to 7 of a store in memory, the blocks of modules 5, 6, 11 and 19, then a
// key list text. Each module restores its block; one that takes it is
// paused, resumed, saved and released again, and the judging lists are
// read and written once in between. Nothing may crash, whatever the bytes.
//
// With PGN_ANSWERS_SEEDS=FOLDER set, the target writes its seed files there
// (the modules' state after a fresh start and after some use) and stops.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/mem/set.h"
#include "core/world/nd.h"
#include "engine/exanswer.h"
#include "engine/exclock.h"
#include "engine/exjudge.h"
#include "engine/exkey.h"
#include "engine/exmodule.h"
#include "engine/exrec.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/session_fuzz_common.h"
#include "fuzz/store_fuzz_common.h"
#include "tools/piecekit/piecekit.h"
#include "win/kernel/time.h"

namespace {

constexpr int16_t kNodes = 12;
constexpr int16_t kRecords = 6;  // records 2 to 7
const ExModuleHandler kModules[] = {exanswer_state_handler, exjudge_state_handler,
                                    exhotkey_state_handler, exclock_state_handler};

std::string folder;

// A root Map, an interaction with a perpetual hot spot, a text entry and a
// keypress response.
pk::Bytes make_piece() {
  pk::Piece p;
  p.node_count = kNodes;
  pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, 7, "Lesson");
  pk::add_icon(p, 7, ND_INTERACTION, pk::kRootNode, 0, 8, "Ask");
  const int16_t classes[] = {RESP_HOT_SPOT, RESP_TEXT_ENTRY, RESP_KEYPRESS};
  for (int16_t i = 0; i < 3; ++i) {
    const auto n = static_cast<int16_t>(8 + i);
    pk::Icon& r = pk::add_icon(p, n, ND_MAP, 7, i < 2 ? n + 1 : 0, 0, i == 2 ? "F1|y" : "yes");
    r.cls = classes[i];
    r.class_part.assign(static_cast<size_t>(pk::class_part_size(r.cls)), 0);
    if (i == 0) r.class_part = {0x02, 10, 0, 10, 0, 90, 0, 90, 0, 0, 0, 0};
  }
  return pk::write_piece(p);
}

int16_t send(ExModuleHandler module, int16_t operation, uint8_t* state, int16_t size) {
  ModuleMessage m{};
  m.operation = operation;
  m.state = state;
  m.state_size = size;
  return module(&m);
}

void put_counted(pk::Bytes* out, const pk::Bytes& bytes) {
  out->push_back(static_cast<uint8_t>(bytes.size()));
  out->push_back(static_cast<uint8_t>(bytes.size() >> 8));
  out->insert(out->end(), bytes.begin(), bytes.end());
}

// The modules started afresh in a store in memory (`use` then works with
// them), saved, and written out as an input.
pk::Bytes seed(void (*use)(), const std::string& keys) {
  pk::Bytes out;
  if (exrec_open(nullptr) != 0) return out;
  std::vector<std::vector<uint8_t>> blocks;
  for (ExModuleHandler module : kModules) {
    std::vector<uint8_t> block(EXM_STATE_MAX);
    ModuleMessage m{};
    m.operation = EXM_INIT;
    m.state = block.data();
    m.fresh_start = 1;
    module(&m);
    block.resize(static_cast<size_t>(m.state_size));
    blocks.push_back(block);
  }
  if (use) use();
  for (size_t i = 0; i < blocks.size(); ++i)
    send(kModules[i], EXM_SAVE, blocks[i].data(), static_cast<int16_t>(blocks[i].size()));
  for (int16_t n = 2; n < 2 + kRecords; ++n) {
    pk::Bytes data;
    if (MemBlockRef block = exrec_read_record(n)) {
      data.assign(block, block + exrec_record_size(n));
      mem_free(block);
    }
    put_counted(&out, data);
  }
  for (const auto& block : blocks) put_counted(&out, pk::Bytes(block.begin(), block.end()));
  put_counted(&out, pk::Bytes(keys.begin(), keys.end()));
  for (ExModuleHandler module : kModules) send(module, EXM_RELEASE, nullptr, 0);
  exrec_discard();
  return out;
}

void write_seeds(const std::string& out) {
  std::filesystem::create_directories(out);
  pk::save(out + "/fresh", seed(nullptr, "F1|Enter"));
  pk::save(out + "/used", seed(
                              [] {
                                exanswer_broadcast(nd_make_id(1, 7), RMSG_SETUP);
                                const JudgeInput click{.kind = JUDGE_CLICK, .x = 20, .y = 30};
                                exjudge_store_input(nd_make_id(1, 7), &click);
                                MemBlockRef words = set_create();
                                set_add(words, 1);
                                exjudge_store_match_set(nd_make_id(1, 9), words);
                                set_free(words);
                              },
                              "Ctrl\\|A|--|x\\"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = session_fuzz::start("answers");
  if (folder.empty()) return 1;
  if (!session_fuzz::open_piece(folder, make_piece())) return 1;
  if (const char* seeds = std::getenv("PGN_ANSWERS_SEEDS")) {
    write_seeds(seeds);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  FuzzInput in{data, size};
  if (exrec_open(nullptr) != 0) return 0;
  for (int16_t n = 0; n < kRecords; ++n) {
    const int16_t number = exrec_new_record();
    const std::vector<uint8_t> bytes = in.counted();
    if (number <= 0 || bytes.empty()) continue;
    MemBlockRef block = mem_dup_bytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (block) exrec_write_record(number, block, static_cast<int32_t>(bytes.size()));
  }
  for (ExModuleHandler module : kModules) {
    std::vector<uint8_t> block = in.counted();
    if (block.size() > EXM_STATE_MAX) block.resize(EXM_STATE_MAX);
    const auto length = static_cast<int16_t>(block.size());
    block.resize(EXM_STATE_MAX);
    if (send(module, EXM_RESTORE, block.data(), length) == 0) {
      if (module == exjudge_state_handler) {
        JudgeInput input{};
        exjudge_load_input(nd_make_id(1, 7), &input, nullptr);
        exjudge_store_input(nd_make_id(1, 7), &input);
        MemBlockRef words = exjudge_load_match_set(nd_make_id(1, 9));
        if (!words) words = set_create();
        set_add(words, 2);
        exjudge_store_match_set(nd_make_id(1, 9), words);
        set_free(words);
      }
      win::clock_virtual_advance(100);
      send(module, EXM_PAUSE, nullptr, 0);
      send(module, EXM_RESUME, nullptr, 0);
      send(module, EXM_SAVE, block.data(), length);
    }
    send(module, EXM_RELEASE, nullptr, 0);
  }
  const std::vector<uint8_t> keys = in.counted();
  MemBlockRef set = set_create();
  for (HotKeyTextKind kind : {HOTKEY_TEXT_PLAIN, HOTKEY_TEXT_PULLDOWN})
    exhotkey_parse_text(reinterpret_cast<const char*>(keys.data()),
                        static_cast<int32_t>(keys.size()), kind, set);
  set_free(set);
  exrec_discard();
  rm_purge_all();
  return 0;
}
