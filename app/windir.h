// The Windows folder of a run that --windir does not name.
#pragma once
#include <optional>
#include <string>

namespace app {

struct WindowsFolder {
  std::string path;
  bool temporary = false;  // made for this run: kept, with the records in it
};

// "pedagon/windows" under XDG_CONFIG_HOME, else under HOME/.config. With
// neither set, a private folder made for the run (mode 0700, under TMPDIR or
// /tmp), not a shared one in which another user could have put settings
// first. Empty, with an error text, when that folder cannot be made.
std::optional<WindowsFolder> default_windows_folder(const char* xdg_config_home, const char* home,
                                                    const char* tmpdir, std::string& error);

}  // namespace app
