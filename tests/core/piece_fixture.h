// A folder mapped as drive C: with the file layer, the record store, the
// world table and the character maps, for tests that open kit-made pieces.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/frame/open.h"
#include "core/store/rm_file.h"
#include "core/store/unpack.h"
#include "core/store/ver.h"
#include "core/text/strl.h"
#include "core/world/cm.h"
#include "core/world/nd.h"
#include "resources/player_resources.h"
#include "tools/piecekit/piecekit.h"
#include "win/kernel/dospath.h"

namespace pgn_test {

// The modules that open pieces, with drive C: mapped to the host folder.
inline ::testing::AssertionResult start_piece_modules(const std::string& root) {
  win::drive_map('C', root);
  win::dos_set_current_drive('C');
  win::dos_set_current_dir("C:\\");
  if (fsp_init() != 1 || fs_init() != 1 || rm_init() != 1 || unpack_init() != 1 ||
      !nd_worlds_init() || cm_init() != 0)
    return ::testing::AssertionFailure() << "the piece modules did not start";
  return ::testing::AssertionSuccess();
}

// Closes every piece and world, frees the file specs once no store uses them
// and stops what start_piece_modules started.
inline void stop_piece_modules(const std::vector<FileSpecRoot*>& specs = {}) {
  close_piece_file(&open_current_piece);
  for (int16_t w = 1; w < ND_WORLDS; ++w) nd_world_close(w);
  rm_close_all();
  cm_term();
  nd_worlds_term();
  unpack_term();
  for (FileSpecRoot* s : specs) fsp_free(s);
  fs_term();
  fsp_term();
  win::drive_unmap('C');
}

// Opens the file C:\NAME as the piece in slot `world` and attaches and
// starts its world: 0 or the error. The file spec is the caller's to free.
inline int16_t open_piece_world(const std::string& name, int16_t world, FileSpecRoot** spec) {
  RecordOpenParams p{};
  p.kind_tag = VER_TAG_PIECE;
  p.callback = ver_header_callback;
  p.slot = world;
  if (int16_t rc = fsp_new_from_path(("C:\\" + name).c_str(), spec)) return rc;
  p.spec = *spec;
  if (int16_t rc = rm_open(p)) return rc;
  return nd_world_open(world);
}

class PieceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pgn-piece-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    pgn_player_resources_register();
    strl_init(0, 7);
    ASSERT_TRUE(start_piece_modules(root_));
  }
  void TearDown() override {
    stop_piece_modules(specs_);
    specs_.clear();
    std::filesystem::remove_all(root_);
  }

  std::string host(const std::string& name) const { return root_ + "/" + name; }
  void put(const std::string& name, const pk::Bytes& bytes) {
    ASSERT_TRUE(pk::save(host(name), bytes));
  }
  FileSpecRoot* spec(const std::string& dos_path) {
    FileSpecRoot* s = nullptr;
    EXPECT_EQ(fsp_new_from_path(dos_path.c_str(), &s), 0) << dos_path;
    specs_.push_back(s);
    return s;
  }
  // Opens the file as the piece in slot `world` and attaches and starts its
  // world: 0 or the error.
  int16_t open_world(const std::string& name, int16_t world = 1) {
    FileSpecRoot* s = nullptr;
    const int16_t rc = open_piece_world(name, world, &s);
    specs_.push_back(s);
    return rc;
  }

  std::string root_;
  std::vector<FileSpecRoot*> specs_;
};

}  // namespace pgn_test
