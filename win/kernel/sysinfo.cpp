/*
 * Reports the emulated machine's version, mode flags and folders from host_config(), and stops in
 * an attached debugger. The folder calls turn a configured host path into DOS form and map a spare
 * drive when no existing one reaches it, so merely asking can change the drive table. Each of the
 * two keeps its own static record of the drive it made, which lets a later call release that drive
 * once the setting has changed.
 */
#include "win/kernel/sysinfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "win/kernel/config.h"
#include "win/kernel/dospath.h"

namespace win {
namespace {

// Absolute host form without trailing slashes, as the drive table keeps it.
std::string normal_dir(std::string dir) {
  if (!dir.empty() && dir[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) dir = std::string(cwd) + "/" + dir;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Creates the missing parents from the top: "/a/b" tries "/a" at i = 2, then "/a/b" at i = 4.
// EEXIST also comes back for a plain file, so the closing stat decides.
bool make_dirs(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder the drive table does not reach gets a drive of its own; the
// drive we made for it may be moved when the configured folder changes.
struct OwnDrive {
  char letter = 0;
  std::string host_dir;
};

std::optional<std::string> dos_folder(const std::string& configured, char preferred,
                                      OwnDrive& own) {
  if (configured.empty()) return std::nullopt;
  std::string dir = normal_dir(configured);
  // Only a drive that still points where we mapped it is released. This comes before the lookup,
  // or a new folder beneath the old one would be answered through the outdated drive.
  if (own.letter && host_config().drives.count(own.letter) &&
      host_config().drives[own.letter].host_dir == own.host_dir && own.host_dir != dir) {
    drive_unmap(own.letter);
    own = OwnDrive{};
  }
  if (auto dos = host_to_dos(dir)) return dos;
  char letter = 0;
  if (!host_config().drives.count(preferred)) {
    letter = preferred;
  } else {
    for (char l = 'Z'; l >= 'D' && !letter; --l)
      if (!host_config().drives.count(l)) letter = l;
  }
  if (!letter) return std::nullopt;
  drive_map(letter, dir);
  // Keeps the path as the drive table stored it, because the check above compares against that
  // spelling.
  own = OwnDrive{letter, host_config().drives[letter].host_dir};
  return host_to_dos(dir);
}

UINT answer(const std::optional<std::string>& text, LPSTR buffer, UINT size) {
  if (!text) {
    if (buffer && size) buffer[0] = '\0';
    return 0;
  }
  UINT len = static_cast<UINT>(text->size());
  // "C:\WINDOWS" has 10 characters: a buffer of 10 becomes an empty string and answers 11, while
  // one of 11 takes the text and answers 10.
  if (!buffer || size <= len) {
    if (buffer && size) buffer[0] = '\0';
    return len + 1;
  }
  std::memcpy(buffer, text->c_str(), len + 1);
  return len;
}

}  // namespace

DWORD GetVersion() {
  const HostConfig& c = host_config();
  // The two halves use opposite byte orders: Windows 3.10 gives 0x0A03, DOS 5.0 gives 0x0500.
  WORD win = static_cast<WORD>(c.win_major | (c.win_minor << 8));
  WORD dos = static_cast<WORD>((c.dos_major << 8) | c.dos_minor);
  return MAKELONG(win, dos);
}

DWORD GetWinFlags() {
  const HostConfig& c = host_config();
  DWORD flags = 0;
  if (c.enhanced_mode) flags |= WF_ENHANCED;
  if (c.paging) flags |= WF_PAGING;
  if (c.winnt) flags |= WF_WINNT;
  return flags;
}

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
  static OwnDrive own;
  const std::string& dir = host_config().windows_dir;
  if (dir.empty() || !make_dirs(normal_dir(dir))) return answer(std::nullopt, buffer, size);
  return answer(dos_folder(dir, 'W', own), buffer, size);
}

UINT GetSystemDirectory(LPSTR buffer, UINT size) {
  static OwnDrive own;
  return answer(dos_folder(host_config().system_dir, 'S', own), buffer, size);
}

void DebugBreak() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) != 0) continue;
    // The number after the 10-character label is the tracer's process id, 0 when there is none.
    // Raising SIGTRAP then would by default end the process.
    if (std::strtol(line.c_str() + 10, nullptr, 10) != 0) std::raise(SIGTRAP);
    return;
  }
}

}  // namespace win
