// What the benchmarks over stored files share: a temporary folder mapped
// as drive C with the file layer and the record store over it, the worlds
// with the expression services that a piece opened there as world 1 runs
// on, and the two together under a benchmark's one piece.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/frame/open.h"
#include "core/store/rm_file.h"
#include "core/store/unpack.h"
#include "core/store/ver.h"
#include "core/text/strl.h"
#include "core/world/cm.h"
#include "core/world/nd.h"
#include "expr/eval.h"
#include "expr/intl.h"
#include "expr/listref.h"
#include "expr/sfunc.h"
#include "expr/symdict.h"
#include "expr/var.h"
#include "expr/var_world.h"
#include "resources/player_resources.h"
#include "tools/piecekit/piecekit.h"
#include "win/kernel/dospath.h"

namespace bench {

// The folder /tmp/pgn-NAME-XXXXXX as drive C, removed with the store.
class StoredFiles {
 public:
  explicit StoredFiles(const std::string& name) {
    std::string pattern = "/tmp/pgn-" + name + "-XXXXXX";
    if (::mkdtemp(pattern.data())) root_ = pattern;
    win::drive_map('C', root_);
    fsp_init();
    fs_init();
    rm_init();
    unpack_init();
  }
  ~StoredFiles() {
    rm_close_all();
    unpack_term();
    fsp_free(spec_);
    fs_term();
    fsp_term();
    win::drive_unmap('C');
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  StoredFiles(const StoredFiles&) = delete;
  StoredFiles& operator=(const StoredFiles&) = delete;

  const std::string& root() const { return root_; }
  // The bytes written as C:\FILE and opened as the store's file 1 with the
  // kind tag and callback of `params`: false when it does not open.
  bool open(const std::string& file, const pk::Bytes& bytes, RecordOpenParams params) {
    if (root_.empty() || !pk::save(root_ + "/" + file, bytes)) return false;
    if (fsp_new_from_path(("C:\\" + file).c_str(), &spec_) != 0) return false;
    params.slot = 1;
    params.spec = spec_;
    return rm_open(params) == 0;
  }

 private:
  std::string root_;
  FileSpecRoot* spec_ = nullptr;
};

// The worlds, code maps, symbols, lists, functions and variables; closes
// world 1 and what the store holds open before they go.
class Worlds {
 public:
  Worlds() {
    nd_worlds_init();
    cm_init();
    symdict_init();
    intl_init();
    listref_init();
    ev_sfunc_init();
    var_set_world_source(var_world_core_source());
  }
  ~Worlds() {
    open_current_piece = PieceFile{};
    nd_world_close(1);
    rm_close_all();
    var_set_world_source(nullptr);
    ev_sfunc_term();
    listref_term();
    symdict_term();
    cm_term();
    nd_worlds_term();
  }
  Worlds(const Worlds&) = delete;
  Worlds& operator=(const Worlds&) = delete;

  // The piece written as C:\FILE and opened as world 1, the current piece:
  // false when it does not open.
  static bool open_piece(StoredFiles& files, const std::string& file, const pk::Bytes& piece) {
    RecordOpenParams p{};
    p.kind_tag = VER_TAG_PIECE;
    p.callback = ver_header_callback;
    if (!files.open(file, piece, p) || nd_world_open(1) != 0) return false;
    open_current_piece.world = 1;
    return true;
  }
};

// The one piece a benchmark runs, with the player's resources and strings:
// the derived class builds and opens it, and sets ok_ once it stands as
// the benchmark needs it.
class StoredPiece {
 public:
  bool ok() const { return ok_; }

 protected:
  explicit StoredPiece(const std::string& name) : files_(name) {
    pgn_player_resources_register();
    strl_init(0, 7);
  }
  // Worlds::open_piece on this benchmark's drive.
  bool open(const std::string& file, const pk::Piece& piece) {
    return Worlds::open_piece(files_, file, pk::write_piece(piece));
  }

  bool ok_ = false;

 private:
  StoredFiles files_;
  Worlds worlds_;
};

}  // namespace bench
