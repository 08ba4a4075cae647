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

// The full DOS form of a path: drive letter, '\' separators, "." and ".."
// resolved against the current folder of the drive, upper case, no trailing
// '\' except at the root ("C:\"). Empty when the path climbs above the
// root or the drive letter is not a letter.
std::optional<std::string> dos_full_path(std::string_view dos_path);

// Current drive (upper-case letter; 'C' at start) and the current folder of
// each drive, kept as DOS keeps them ("\" at start; "\COURSE" later).
char dos_current_drive();
bool dos_set_current_drive(char letter);          // false for an unmapped drive
std::string dos_current_dir(char letter);         // "\" or "\DIR\SUB"
bool dos_set_current_dir(std::string_view path);  // false when not a host folder

// The name of the entry of host folder `dir` that matches `name` (code page
// text) without regard to case: the exact spelling wins, else the first in
// byte order, so the choice is the same on every run. Empty when none does.
std::optional<std::string> host_find_entry(const std::string& dir, std::string_view name);

// DOS form of a host path that lies under a mapped drive ("C:\DIR\FILE.EXT",
// upper case as DOS shows it); empty when no drive holds it.
std::optional<std::string> host_to_dos(std::string_view host_path);

}  // namespace win
