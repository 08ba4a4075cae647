// A host folder mapped as drive C: for the tests of the DOS file calls.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/support/drive_folder.h"
#include "win/kernel/config.h"
#include "win/kernel/dospath.h"

namespace pgn_test {

class DriveTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(drive_.map("pgn-drive")); }
  void TearDown() override { drive_.unmap(); }

  const std::string& root() const { return drive_.root(); }
  std::string host(const std::string& rel) const { return drive_.host(rel); }
  void make_dir(const std::string& rel) const { std::filesystem::create_directories(host(rel)); }
  void write(const std::string& rel, const std::string& data) const {
    std::ofstream(host(rel), std::ios::binary) << data;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(host(rel)); }
  void set_mtime(const std::string& rel, time_t when) const {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, host(rel).c_str(), times, 0);
  }

  DriveFolder drive_;
};

// Local time as the tests need it, restored afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = ::getenv("TZ")) old_ = old, had_ = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (had_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

// Runs `body` in a child process and answers its exit code, so that a test
// can change process-wide state (resource limits, the standard handles).
inline int run_in_child(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

}  // namespace pgn_test
