// The emulated Windows version for one scope: the host's version set on
// entry and put back on exit, the player's cached reading of it dropped both
// times so that utl_new_look() and its kin see the scope's version.
#pragma once

#include <cstdint>

#include "core/text/utl.h"
#include "win/kernel/config.h"

namespace pgn_test {

class WindowsVersionScope {
 public:
  WindowsVersionScope(uint8_t major, uint8_t minor) {
    config_.win_major = major;
    config_.win_minor = minor;
    utl_windows_version_forget();
  }
  ~WindowsVersionScope() {
    config_.win_major = major_;
    config_.win_minor = minor_;
    utl_windows_version_forget();
  }
  WindowsVersionScope(const WindowsVersionScope&) = delete;
  WindowsVersionScope& operator=(const WindowsVersionScope&) = delete;

 private:
  win::HostConfig& config_ = win::host_config();
  uint8_t major_ = config_.win_major, minor_ = config_.win_minor;
};

}  // namespace pgn_test
