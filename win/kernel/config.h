// Host configuration of the platform layer: what the emulated Windows
// machine looks like and where its folders and drives live on this host.
// Filled once by the program from settings and host options (or by a test),
// before the first call into the layer.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace win {

struct DriveSpec {
  std::string host_dir;    // host folder the drive's root maps to
  bool removable = false;  // reported as DRIVE_REMOVABLE
};

// A date and time of day as the run-time library reads them.
struct LocalDateTime {
  uint16_t year = 2001;  // 1980..2099
  uint8_t month = 2, day = 3, hour = 4, minute = 5, second = 6;
};

struct HostConfig {
  // Host folders behind GetWindowsDirectory and GetSystemDirectory; the
  // Windows folder is created on first use.
  std::string windows_dir;
  std::string system_dir;
  // Host path of the running program (GetModuleFileName of the program).
  std::string program_path;
  // Drive letter (upper case) to host folder.
  std::map<char, DriveSpec> drives;

  // The emulated platform, as GetVersion and GetWinFlags answer it.
  uint8_t win_major = 3, win_minor = 10;
  uint8_t dos_major = 6, dos_minor = 22;
  bool enhanced_mode = true;  // WF_ENHANCED
  bool paging = true;         // WF_PAGING
  bool winnt = false;         // WF_WINNT

  // tmCharSet of the system font: 0 ANSI, 128 Shift-JIS, 129 Hangeul, 136 Big5.
  uint8_t charset = 0;

  // Headless runs use the virtual clock, which moves only when told to.
  bool virtual_clock = false;
  // Today's date and time of day (dos_getdate, dos_gettime); absent means
  // the host's local time. Tests fix it.
  std::optional<LocalDateTime> fixed_date_time;

  // Free memory figure for GetFreeSpace; absent means the host's own.
  std::optional<uint64_t> free_memory_bytes;
};

HostConfig& host_config();

}  // namespace win
