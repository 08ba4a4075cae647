/*
 * Names one settings file in the Windows folder and passes reads and writes to the Windows profile
 * calls, with the folder, QuickTime and resource helpers beside it. ini_init builds the path and
 * tests once whether the file opens. Reads go by the result of that test and give their defaults
 * while there is no file, whereas a write may create the file and so switch later reads over to
 * it. The QuickTime choice is read through the same path, so ini_init has to run before
 * init_quicktime for a stored "no" to count.
 */
#include "core/text/ini.h"

#include <cstring>

#include "core/text/strl.h"
#include "win/kernel/files.h"
#include "win/kernel/module.h"
#include "win/kernel/profile.h"
#include "win/kernel/resource.h"
#include "win/kernel/sysinfo.h"
#include "win/kernel/trace.h"

namespace {

constexpr int kIniName = 1504;     // "Q4W.INI"
constexpr int kQuickTimeOff = 56;  // "no"

// Full DOS path of the settings file while there is one.
char ini_path[INI_PATH_SIZE];
// Nonzero only after ini_path has named a file that opened or was created, so the profile calls
// need no path check of their own.
int16_t ini_have_file = 0;
// Set once a write has tried to make the settings file.
int16_t ini_write_tried = 0;

int16_t ini_quicktime = QUICKTIME_UNDECIDED;

// 1 when the text's last character is a single-byte backslash.
bool ini_ends_in_backslash(const char* text) {
  // A backslash byte can also be the second half of a double-byte character. Stepping back one
  // whole character tells the two apart.
  size_t length = std::strlen(text);
  if (length == 0) return false;
  const char* last = strl_prev_char(text, text + length, nullptr);
  return *last == '\\' && last + 1 == text + length;
}

// The folder text with a backslash at its end, or empty and 0.
int ini_folder_with_slash(char* buffer, int size, win::UINT length) {
  // A length of size or more cannot have been stored together with its NUL, so the buffer content
  // is given up.
  if (length == 0 || static_cast<int>(length) >= size) {
    buffer[0] = '\0';
    return 0;
  }
  // A root folder such as "C:\" already ends in its backslash and must not get a second one.
  if (ini_ends_in_backslash(buffer)) return static_cast<int>(length);
  // The backslash and the NUL both need room: "C:\WINDOWS" is 10 long, so size 12 is enough, while
  // size 11 gives an empty text and 0.
  if (static_cast<int>(length) + 1 >= size) {
    buffer[0] = '\0';
    return 0;
  }
  buffer[length] = '\\';
  buffer[length + 1] = '\0';
  return static_cast<int>(length) + 1;
}

// Names the settings file in the Windows folder; 0 when it cannot be named.
int16_t ini_make_path() {
  int length = ini_windows_folder(ini_path, INI_PATH_SIZE);
  if (length == 0) return 0;
  char name[16];
  if (strl_load_string(name, sizeof name, kIniName, 0) == 0) return 0;
  // The sum must stay below INI_PATH_SIZE to leave a byte for the NUL that strcpy writes.
  if (length + static_cast<int>(std::strlen(name)) >= INI_PATH_SIZE) return 0;
  std::strcpy(ini_path + length, name);
  return 1;
}

// 1 when the file opens for reading; it is closed again.
bool ini_file_opens(const char* path) {
  win::HFILE file = win::_lopen(path, static_cast<int>(win::OF_READ));
  if (file == win::HFILE_ERROR) return false;
  win::_lclose(file);
  return true;
}

// QuickTime for Windows is a Windows program's library; there is none here.
bool ini_bind_quicktime() { return false; }

}  // namespace

int16_t ini_init() {
  ini_have_file = 0;
  ini_write_tried = 0;
  if (!ini_make_path()) return 0;
  // A file that does not open is no failure: the path stays named and the answer is still 1.
  ini_have_file = ini_file_opens(ini_path) ? 1 : 0;
  return 1;
}

void ini_term() {
  ini_have_file = 0;
  // Clearing this lets a write after ini_term try once more to name and make the file.
  ini_write_tried = 0;
  ini_path[0] = '\0';
}

int ini_read_string(char* out, int size, const char* section, const char* key,
                    const char* default_value) {
  if (!out || size < 1) return 0;
  if (!ini_have_file) return strl_copy_bounded(out, default_value, size);
  return win::GetPrivateProfileString(section, key, default_value ? default_value : "", out, size,
                                      ini_path);
}

int16_t ini_read_int(const char* section, const char* key, int16_t default_value) {
  if (!ini_have_file) return default_value;
  // Only the low 16 bits are kept, so an answer of 65535 reaches the caller as -1.
  return static_cast<int16_t>(win::GetPrivateProfileInt(section, key, default_value, ini_path));
}

int16_t ini_write_string(const char* section, const char* key, const char* value) {
  if (!ini_have_file) {
    if (ini_write_tried) return 0;
    // Set before the attempt, so that each failing return below is remembered and not repeated.
    ini_write_tried = 1;
    if (!ini_make_path()) return 0;
    // _lcreat empties a file that exists, so it is called only when opening has failed.
    if (!ini_file_opens(ini_path)) {
      win::HFILE file = win::_lcreat(ini_path, 0);
      if (file == win::HFILE_ERROR) return 0;
      win::_lclose(file);
    }
    ini_have_file = 1;
  }
  return win::WritePrivateProfileString(section, key, value, ini_path) ? 1 : 0;
}

int ini_program_folder(char* buffer, int size, int16_t keep_slash) {
  if (!buffer || size < 1) return 0;
  char path[INI_PATH_SIZE];
  if (win::GetModuleFileName(win::kProgramInstance, path, sizeof path) == 0) path[0] = '\0';
  // The search goes by whole characters, so a trail byte equal to the backslash is not taken for a
  // separator.
  char* slash = strl_rchr(path, '\\');
  if (slash) {
    // The NUL goes after the slash or onto it: "C:\Q4W.EXE" becomes "C:\" with keep_slash and "C:"
    // without.
    slash[keep_slash ? 1 : 0] = '\0';
  } else {
    path[0] = '\0';
  }
  return strl_copy_bounded(buffer, path, size);
}

int ini_windows_folder(char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  return ini_folder_with_slash(buffer, size, win::GetWindowsDirectory(buffer, size));
}

int ini_system_folder(char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  return ini_folder_with_slash(buffer, size, win::GetSystemDirectory(buffer, size));
}

void init_quicktime() {
  if (ini_quicktime != QUICKTIME_UNDECIDED) return;
  char value[16];
  char off[16];
  // Without a settings file this leaves value empty.
  ini_read_string(value, sizeof value, INI_SECTION_OPTIONS, INI_KEY_QUICKTIME, "");
  strl_load_string(off, sizeof off, kQuickTimeOff, 0);
  if (strl_icmp(value, off) == 0) {
    ini_quicktime = QUICKTIME_NOT_BOUND;
    win::trace("startup", "quicktime off");
  } else if (ini_bind_quicktime()) {
    ini_quicktime = QUICKTIME_BOUND;
  } else {
    ini_quicktime = QUICKTIME_NOT_BOUND;
    win::trace("startup", "quicktime missing");
  }
}

// Only the state is reset; the next init_quicktime reads the setting again.
void term_quicktime() { ini_quicktime = QUICKTIME_UNDECIDED; }

int16_t quicktime_state() { return ini_quicktime; }

win::HGLOBAL res_load(win::HINSTANCE instance, uint16_t id, uint16_t type) {
  win::HRSRC found =
      win::FindResource(instance, win::MAKEINTRESOURCE(id), win::MAKEINTRESOURCE(type));
  // Zero means either that the module has no such resource or that loading it gave no handle.
  if (!found) return 0;
  return win::LoadResource(instance, found);
}
