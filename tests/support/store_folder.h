// A temporary folder mapped as drive C: with the file layer and the record
// store started on it, for tests that keep records in files.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/mem/mem.h"
#include "core/store/rm_file.h"
#include "core/store/unpack.h"
#include "tests/support/drive_folder.h"

namespace pgn_test {

// Call start() in SetUp (under ASSERT_NO_FATAL_FAILURE) and stop() in
// TearDown; the file specs made or kept here are freed at stop().
class StoreFolder {
 public:
  void start(const std::string& name) {
    ASSERT_NO_FATAL_FAILURE(drive_.map(name));
    ASSERT_EQ(fsp_init(), 1);
    ASSERT_EQ(fs_init(), 1);
    ASSERT_EQ(rm_init(), 1);
    ASSERT_EQ(unpack_init(), 1);
  }
  void stop() {
    fs_test_fail_writes_from(0);  // the closes write
    mem_ceiling = 0x3FFFFFFF;
    rm_close_all();  // the loader as at start-up, its limit too
    unpack_term();
    free_specs();  // once no store uses them
    fs_term();
    fsp_term();
    drive_.unmap();
  }

  // A spec of C:\NAME, kept: fsp_new_from_path's answer.
  int16_t new_spec(const std::string& name, FileSpecRoot** out) {
    int16_t rc = fsp_new_from_path(("C:\\" + name).c_str(), out);
    keep(*out);
    return rc;
  }
  FileSpecRoot* keep(FileSpecRoot* spec) {
    specs_.push_back(spec);
    return spec;
  }
  // Frees the kept specs now, for a fixture that counts blocks before stop().
  void free_specs() {
    for (FileSpecRoot* s : specs_) fsp_free(s);
    specs_.clear();
  }

  const std::string& root() const { return drive_.root(); }
  std::string host(const std::string& name) const { return drive_.host(name); }

 private:
  DriveFolder drive_;
  std::vector<FileSpecRoot*> specs_;
};

}  // namespace pgn_test
