// File specs set to the program's own places: the folder of the program
// file, the Windows folder and the Windows system folder (core/text/ini.h
// finds them; the file specs live here, above the settings).
#pragma once
#include <cstdint>

class FileSpecRoot;

// The answer when the place is not known (not configured, or too long for
// a path): "invalid directory specification".
inline constexpr int16_t FSP_ERR_NO_FOLDER = 3;

// The file spec's drive and folder become the place's (its name and extension
// stay): 0; FSP_ERR_NO_FOLDER, the file spec unchanged; or its own
// error (8004 for no disk spec).
[[nodiscard]] int16_t ini_spec_program_folder(FileSpecRoot* spec);
[[nodiscard]] int16_t ini_spec_windows_folder(FileSpecRoot* spec);
[[nodiscard]] int16_t ini_spec_system_folder(FileSpecRoot* spec);
