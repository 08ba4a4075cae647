/*
 * Holds the one process-wide settings object, built on first use.
 */
#include "win/kernel/config.h"

namespace win {

HostConfig& host_config() {
  static HostConfig config;
  return config;
}

}  // namespace win
