// A temporary Windows folder (with its system folder and the program's
// folder inside) for the tests of the settings file and the error log, on
// the player's string table and a fixed date. Everything is put back after
// each test.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/text/ini.h"
#include "resources/player_resources.h"
#include "win/kernel/config.h"

namespace pgn_test {

class WindowsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pgn-windows-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root_ + "/SYSTEM");
    std::filesystem::create_directories(root_ + "/BIN");
    std::ofstream(root_ + "/BIN/TIVPLY16.EXE") << "";
    pgn_player_resources_register();
    win::HostConfig& c = win::host_config();
    c.windows_dir = root_;
    c.system_dir = root_ + "/SYSTEM";
    c.program_path = root_ + "/BIN/TIVPLY16.EXE";
    c.fixed_date_time = win::LocalDateTime{2001, 2, 3, 4, 5, 6};
  }
  void TearDown() override {
    ini_term();
    win::host_config() = saved_config_;
    std::filesystem::remove_all(root_);
  }

  std::string host(const std::string& name) const { return root_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(host(name), std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(host(name)); }

  std::string root_;
  win::HostConfig saved_config_ = win::host_config();
};

}  // namespace pgn_test
