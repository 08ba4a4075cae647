// DOS paths inside the system, host paths below the layer. Paths stay in
// DOS form ("C:\COURSE\MEDIA\INTRO.WAV", any case, '\' or '/') everywhere
// above win/; these functions are the one place where they meet the host.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace win {

// Maps a drive letter to a host folder (replacing an earlier mapping).
void drive_map(char letter, std::string host_dir, bool removable = false);
void drive_unmap(char letter);

// Host path of a DOS path. Each existing component is found without regard
// to case; components that do not exist yet keep the spelling given (so a
// file can be created). Relative paths and paths without a drive resolve
// against the current drive and its current folder. Empty when the drive is
// not mapped or the path climbs above the drive's root.
std::optional<std::string> dos_to_host(std::string_view dos_path);

// DOS form of a host path that lies under a mapped drive ("C:\DIR\FILE.EXT",
// upper case as DOS shows it); empty when no drive holds it.
std::optional<std::string> host_to_dos(std::string_view host_path);

}  // namespace win
