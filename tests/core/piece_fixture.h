// A folder mapped as drive C: with the file layer, the record store, the
// world table and the character maps, for tests that open kit-made pieces.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/cm.h"
#include "core/fs.h"
#include "core/fsp.h"
#include "core/nd.h"
#include "core/open.h"
#include "core/rm_file.h"
#include "core/strl.h"
#include "core/unpack.h"
#include "core/ver.h"
#include "resources/player_resources.h"
#include "tools/piecekit/piecekit.h"
#include "win/kernel/dospath.h"

namespace pgn_test {

class PieceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pgn-piece-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    pgn_player_resources_register();
    win::drive_map('C', root_);
    win::dos_set_current_drive('C');
    win::dos_set_current_dir("C:\\");
    strl_init(0, 7);
    ASSERT_EQ(fsp_init(), 1);
    ASSERT_EQ(fs_init(), 1);
    ASSERT_EQ(rm_init(), 1);
    ASSERT_EQ(unpack_init(), 1);
    ASSERT_NE(nd_worlds_init(), 0);
    ASSERT_EQ(cm_init(), 0);
  }
  void TearDown() override {
    close_piece_file(&open_current_piece);
    for (int16_t w = 1; w < ND_WORLDS; ++w) nd_world_close(w);
    rm_close_all();
    cm_term();
    nd_worlds_term();
    unpack_term();
    for (FileSpecRoot* s : specs_) fsp_free(s);
    fs_term();
    fsp_term();
    win::drive_unmap('C');
    std::filesystem::remove_all(root_);
  }

  std::string host(const std::string& name) const { return root_ + "/" + name; }
  void put(const std::string& name, const pk::Bytes& bytes) {
    ASSERT_TRUE(pk::save(host(name), bytes));
  }
  FileSpecRoot* spec(const std::string& dos_path) {
    FileSpecRoot* s = nullptr;
    fsp_new_from_path(dos_path.c_str(), &s);
    specs_.push_back(s);
    return s;
  }
  // Opens the file as the piece in slot `world` and attaches and starts its
  // world: 0 or the error.
  int16_t open_world(const std::string& name, int16_t world = 1) {
    RecordOpenParams p{};
    p.kind_tag = VER_TAG_PIECE;
    p.callback = ver_header_callback;
    p.slot = world;
    p.spec = spec("C:\\" + name);
    if (int16_t rc = rm_open(p)) return rc;
    return nd_world_open(world);
  }

  std::string root_;
  std::vector<FileSpecRoot*> specs_;
};

}  // namespace pgn_test
