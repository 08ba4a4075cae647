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

// The name of the entry of host folder `dir` that `name` (code page text)
// names: the exact spelling; else, for a name DOS can spell, an entry of
// that DOS name without regard to case (the first in byte order, so the
// choice is the same on every run) or the entry with that alias. Empty when
// none does.
std::optional<std::string> host_find_entry(const std::string& dir, std::string_view name);

// True when DOS can spell the name (code page text) as it stands: 1 to 8
// characters, optionally a dot and 1 to 3 more, none that DOS refuses.
bool dos_name_spellable(std::string_view name);

// The name DOS knows entry `host_name` (UTF-8) of host folder `dir` by: its
// own name in upper case when DOS can spell it, else an alias such as
// "LO3E26~1.TXT" (a name longer than 8.3, or with characters DOS refuses or
// code page 1252 lacks): two of its characters and a hash of the host name,
// so the same on every run, and kept for the whole run. Empty for a name
// with a leading '.' and for one the folder does not hold.
std::optional<std::string> host_dos_name(const std::string& dir, const std::string& host_name);

// DOS form of a host path that lies under a mapped drive ("C:\DIR\FILE.EXT",
// upper case as DOS shows it, entries that are there by their DOS names);
// empty when no drive holds it.
std::optional<std::string> host_to_dos(std::string_view host_path);

}  // namespace win
