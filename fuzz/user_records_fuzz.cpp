// A learner's records file comes back from the disk as it was left, or as
// a crash, another program or another build left it. The input is a whole
// user-records file: the open piece resumes it (with force, so that every
// module's block is read whatever the piece's setting), and when it
// resumes the session is saved and ended, and the file it saved must
// resume again. Nothing may crash, whatever the bytes.
//
// The piece is a small one made here (root Map with the resume setting, a
// Wait under it). With PGN_USER_RECORDS_SEEDS=FOLDER set, the target writes
// its seed files there (sessions saved at the root and at the Wait, one
// with engine tasks, and each kind of damage) and stops.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/world/nd.h"
#include "engine/exmodule.h"
#include "engine/exrec.h"
#include "fuzz/session_fuzz_common.h"
#include "fuzz/store_fuzz_common.h"
#include "tools/piecekit/piecekit.h"
#include "tools/piecekit/user_records.h"
#include "win/kernel/time.h"

namespace {

std::string folder;
pk::Bytes piece_bytes;
constexpr int16_t kNodes = 8;  // the piece's, which the saved icon flags follow

pk::Bytes make_piece() {
  pk::Piece p;
  p.node_count = kNodes;
  pk::Icon& root = pk::add_icon(p, pk::kRootNode, ND_MAP, 0, 0, pk::kFirstUserNode, "Lesson");
  root.common[0] = pk::kRootResume;
  pk::add_icon(p, pk::kFirstUserNode, ND_WAIT, pk::kRootNode, 0, 0, "Pause");
  return pk::write_piece(p);
}

void write_seeds(const std::string& out) {
  std::filesystem::create_directories(out);
  const auto length = static_cast<uint32_t>(piece_bytes.size());
  auto save = [&](const std::string& name, const pk::UserRecords& records) {
    pk::save(out + "/" + name, pk::write_user_records(records));
  };
  pk::SavedSession at_root;
  at_root.node_count = kNodes;
  save("root", pk::saved_session(length, at_root));
  pk::SavedSession at_wait;
  at_wait.node_count = kNodes;
  at_wait.node = pk::kFirstUserNode;
  at_wait.type = ND_WAIT;
  at_wait.state = pk::user_records::step_waiting;
  at_wait.sessions.sessions = 3;
  at_wait.icon_log = {1, pk::kFirstUserNode};
  at_wait.tasks = {pk::engine_task(4, nd_make_id(1, pk::kFirstUserNode), 7, 2000, 0),
                   pk::engine_task(3, 1, 0, 300000, 0)};
  save("wait", pk::saved_session(length, at_wait));
  struct Damage {
    const char* name;
    void (*apply)(pk::UserRecords*);
  } damages[] = {
      {"no-session", [](pk::UserRecords* r) { r->session_record = false; }},
      {"no-header", [](pk::UserRecords* r) { r->header_item = false; }},
      {"foreign", [](pk::UserRecords* r) { r->foreign_piece = true; }},
      {"header-13", [](pk::UserRecords* r) { r->header_size = 13; }},
      {"wrong-sizes", [](pk::UserRecords* r) { r->wrong_sizes = true; }},
      {"short-log", [](pk::UserRecords* r) { r->short_log_record = true; }},
      {"oversized-queue", [](pk::UserRecords* r) { r->oversized_step_queue = true; }},
  };
  for (const Damage& d : damages) {
    pk::UserRecords records = pk::saved_session(length, at_wait);
    d.apply(&records);
    save(d.name, records);
  }
}

FileSpecRoot* records_spec() {
  FileSpecRoot* spec = nullptr;
  if (fsp_new_from_path("C:\\USER.REC", &spec) != 0) {
    fsp_free(spec);
    return nullptr;
  }
  return spec;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = session_fuzz::start("user-records");
  if (folder.empty()) return 1;
  piece_bytes = make_piece();
  if (const char* seeds = std::getenv("PGN_USER_RECORDS_SEEDS")) {
    write_seeds(seeds);
    std::exit(0);
  }
  return session_fuzz::open_piece(folder, piece_bytes) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  if (!pk::save(folder + "/USER.REC", pk::Bytes(data, data + size))) return 0;
  FileSpecRoot* spec = records_spec();
  if (!spec) return 0;
  if (ex_records_resume(spec, 1) == 0) {
    win::clock_virtual_advance(1000);
    const int16_t saved = ex_save_all(1);
    ex_records_end();
    // What this build saved resumes.
    if (saved == 0) {
      if (ex_records_resume(spec, 1) != 0) std::abort();
      ex_records_end();
    }
  }
  fsp_free(spec);
  std::error_code ignored;
  for (const char* leftover : {"/USER.REC", "/USER.BAK", "/USER.$$$", "/USER.OLD"})
    std::filesystem::remove(folder + leftover, ignored);
  rm_purge_all();
  return 0;
}
