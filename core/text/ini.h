// The program's settings file "Q4W.INI" in the Windows folder, the folders
// of the program, of Windows and of the system, the QuickTime start-up
// option, and resources by number.
//
// Without a settings file every read gives its default; that is no error.
#pragma once
#include <cstdint>

#include "win/kernel/types.h"

// Sections and keys of the settings file. A default is given where the
// reader's default is fixed; the others belong to their readers.
inline constexpr char INI_SECTION_OPTIONS[] = "Options";
inline constexpr char INI_KEY_QUICKTIME[] = "QuickTime";  // default empty
inline constexpr char INI_SECTION_DEBUG[] = "Debug";
inline constexpr char INI_KEY_SHOW_ERRORS[] = "ShowErrors";  // default empty
inline constexpr char INI_SECTION_PREFERENCES[] = "Preferences";
inline constexpr char INI_KEY_CLOSE_FILES[] = "CloseFiles";
inline constexpr int16_t INI_CLOSE_FILES_DEFAULT = 1;
// "RecordsLocation" and "SearchPath" are also read from a section named
// after the piece. The records location defaults to the Windows folder
// followed by INI_RECORDS_FOLDER.
inline constexpr char INI_SECTION_DIRECTORY[] = "Directory";
inline constexpr char INI_KEY_RECORDS_LOCATION[] = "RecordsLocation";
inline constexpr char INI_RECORDS_FOLDER[] = "Q4W_DATA\\";
inline constexpr char INI_KEY_SEARCH_PATH[] = "SearchPath";  // default empty
inline constexpr char INI_KEY_COURSES[] = "Courses";
inline constexpr char INI_KEY_PACKAGES[] = "Packages";
inline constexpr char INI_KEY_LIBRARIES[] = "Libraries";
inline constexpr char INI_KEY_MOVIES[] = "Movies";
inline constexpr char INI_SECTION_VIDEO[] = "Video";
inline constexpr char INI_KEY_PORT[] = "Port";
inline constexpr char INI_KEY_PLAYER[] = "Player";
inline constexpr char INI_KEY_OVERLAY[] = "Overlay";
inline constexpr char INI_KEY_PLAYER_DRIVER[] = "PlayerDriver";
inline constexpr char INI_KEY_OVERLAY_DRIVER[] = "OverlayDriver";

// Longest DOS path of a file the program names, with its NUL.
inline constexpr int INI_PATH_SIZE = 144;

// 1/0 at start-up: 0 only when the settings file cannot be named (no
// Windows folder). When the file exists it is used; when it does not, the
// program runs without one and 1 is answered.
int16_t ini_init();
// Forgets the settings file.
void ini_term();

// The value of the key, or the default (null is empty), cut to size - 1
// bytes without splitting a character; answers its length.
int ini_read_string(char* out, int size, const char* section, const char* key,
                    const char* default_value);
// The value's leading number as a 16-bit integer (0 when it starts with no
// number), or the default when the key is absent or empty.
int16_t ini_read_int(const char* section, const char* key, int16_t default_value);
// 1/0. Without a settings file, the first write makes one (creating the
// file in the Windows folder when it does not exist); when that fails,
// this write and every later one answer 0 without trying again.
int16_t ini_write_string(const char* section, const char* key, const char* value);

// The folder of the program file, with its backslash when keep_slash is
// nonzero ("C:\PLAYER\" or "C:\PLAYER"), cut to size - 1 bytes without
// splitting a character; answers its length. Empty when the program's path
// has no folder.
int ini_program_folder(char* buffer, int size, int16_t keep_slash);
// The Windows folder and the system folder, always ending in a backslash
// ("W:\" , "C:\WINDOWS\SYSTEM\"); empty and 0 when not configured or when
// it does not fit the size. Answer the length.
int ini_windows_folder(char* buffer, int size);
int ini_system_folder(char* buffer, int size);

// QuickTime for Windows: decided once per run by init_quicktime.
inline constexpr int16_t QUICKTIME_UNDECIDED = 0;
inline constexpr int16_t QUICKTIME_NOT_BOUND = 1;
inline constexpr int16_t QUICKTIME_BOUND = 2;
// Unless [Options] "QuickTime" is "no" (any case), binds QuickTime for
// Windows; does nothing once decided. QuickTime for Windows does not exist
// on this platform, so it stays unbound either way.
void init_quicktime();
// Ends the binding when there is one; the state is undecided again.
void term_quicktime();
int16_t quicktime_state();

// The loaded resource of that numeric id and type of a module, 0 when it
// has none.
win::HGLOBAL res_load(win::HINSTANCE instance, uint16_t id, uint16_t type);
