/*
 * Chooses a Windows folder from environment values passed in by the caller; only the last fallback
 * touches the disk.
 */
#include "app/windir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace app {

std::optional<WindowsFolder> default_windows_folder(const char* xdg_config_home, const char* home,
                                                    const char* tmpdir, std::string& error) {
  // A variable set to nothing counts as unset.
  if (xdg_config_home && *xdg_config_home)
    return WindowsFolder{std::string(xdg_config_home) + "/pedagon/windows", false};
  if (home && *home) return WindowsFolder{std::string(home) + "/.config/pedagon/windows", false};
  std::string base = tmpdir && *tmpdir ? tmpdir : "/tmp";
  std::string pattern = base + "/pedagon-windows-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so it needs a writable copy, with the
  // terminating zero added by hand.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    error = "no Windows folder could be made in " + base + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return WindowsFolder{name.data(), true};
}

}  // namespace app
