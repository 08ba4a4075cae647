#include "ext/services.h"
#include "win/kernel/dos.h"
#include "win/kernel/files.h"
#include "win/kernel/module.h"

// Waits for the plug-in value conversions: until then a value has no text.
int16_t nexovalue_to_text(int16_t, char*, const PluxValue*) { return 0; }

// Waits for the user-code layer's loader (its last-error word): until then
// a library is looked for and loaded, and a failure is only 0.
win::HINSTANCE dll_load(const char* path) {
  win::DosStat st;
  if (!path || win::dos_stat(path, &st) != 0 || !(st.mode & win::DOS_S_IFREG)) return 0;
  win::UINT old_mode = win::SetErrorMode(win::SEM_FAILCRITICALERRORS);
  win::HINSTANCE module = win::LoadLibrary(path);
  win::SetErrorMode(old_mode);
  return module > 32 ? module : 0;
}

// Waits for the user-code layer: until then a plain FreeLibrary.
int16_t dll_free(win::HINSTANCE module) {
  win::FreeLibrary(module);
  return 0;
}
