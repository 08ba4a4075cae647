#include "core/files/fsp_places.h"

#include "core/files/fsp.h"
#include "core/text/ini.h"

namespace {

// The folder ends in a backslash as every place gives it; fsp_set_dir adds
// one to a text without.
int16_t set_place(FileSpecRoot* spec, const char* folder, int length) {
  if (length <= 0) return FSP_ERR_NO_FOLDER;
  return fsp_set_dir(spec, folder);
}

}  // namespace

int16_t ini_spec_program_folder(FileSpecRoot* spec) {
  char folder[INI_PATH_SIZE];
  const int length = ini_program_folder(folder, sizeof folder, 1);
  return set_place(spec, folder, length);
}

int16_t ini_spec_windows_folder(FileSpecRoot* spec) {
  char folder[INI_PATH_SIZE];
  const int length = ini_windows_folder(folder, sizeof folder);
  return set_place(spec, folder, length);
}

int16_t ini_spec_system_folder(FileSpecRoot* spec) {
  char folder[INI_PATH_SIZE];
  const int length = ini_system_folder(folder, sizeof folder);
  return set_place(spec, folder, length);
}
