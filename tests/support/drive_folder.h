// A temporary host folder mapped as drive C:, for tests that reach files
// through DOS paths.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "win/kernel/dospath.h"

namespace pgn_test {

// map() makes the folder and C:\ the current drive and folder; unmap() takes
// the drive away and removes the folder with all it holds.
class DriveFolder {
 public:
  // `name` begins the folder's name, so that a folder left behind says whose it is.
  void map(const std::string& name) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << pattern;
    root_ = pattern;
    win::drive_map('C', root_);
    win::dos_set_current_drive('C');
    win::dos_set_current_dir("C:\\");
  }
  void unmap() {
    if (root_.empty()) return;
    // A test may have left another current folder, or taken the folder's rights.
    win::dos_set_current_drive('C');
    win::dos_set_current_dir("C:\\");
    win::drive_unmap('C');
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove_all(root_);
    root_.clear();
  }

  const std::string& root() const { return root_; }
  std::string host(const std::string& rel) const { return root_ + "/" + rel; }

 private:
  std::string root_;
};

}  // namespace pgn_test
