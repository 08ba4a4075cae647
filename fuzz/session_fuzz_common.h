// What the fuzz targets of a learner's saved session share: a temporary
// folder as drive C, removed when the process ends, the modules a session
// of the engine needs on the virtual clock, and the piece it runs opened
// from that folder as world 1.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/files/fsp.h"
#include "core/frame/open.h"
#include "core/frame/task.h"
#include "core/store/rm_file.h"
#include "core/store/ver.h"
#include "core/text/strl.h"
#include "core/world/cm.h"
#include "core/world/nd.h"
#include "fuzz/store_fuzz_common.h"
#include "resources/player_resources.h"
#include "tools/piecekit/piecekit.h"
#include "win/kernel/config.h"
#include "win/kernel/dospath.h"
#include "win/kernel/time.h"

namespace session_fuzz {

// The folder /tmp/pgn-NAME-XXXXXX mapped as drive C, with the record
// store, the worlds, the code maps and the task list started; empty when
// any of them does not start.
inline std::string start(const std::string& name) {
  static std::string folder;
  std::string pattern = "/tmp/pgn-" + name + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  win::host_config().virtual_clock = true;
  win::clock_virtual_set(100000);
  pgn_player_resources_register();
  strl_init(0, 7);
  store_fuzz::start();
  win::drive_map('C', folder);
  if (!nd_worlds_init() || cm_init() != 0 || task_init() != 1) return {};
  return folder;
}

// The piece written as C:\LESSON.Q4R in the folder and opened as world 1,
// the current piece; false when it does not open.
inline bool open_piece(const std::string& folder, const pk::Bytes& piece) {
  if (!pk::save(folder + "/LESSON.Q4R", piece)) return false;
  FileSpecRoot* spec = nullptr;
  if (fsp_new_from_path("C:\\LESSON.Q4R", &spec) != 0) return false;
  RecordOpenParams p{};
  p.kind_tag = VER_TAG_PIECE;
  p.callback = ver_header_callback;
  p.slot = 1;
  p.spec = spec;
  if (rm_open(p) != 0 || nd_world_open(1) != 0) return false;
  open_current_piece.world = 1;
  return true;
}

}  // namespace session_fuzz
