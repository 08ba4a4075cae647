// Modules: the program, shared objects opened by their DOS names, and the
// modules the layer answers itself.
//
// Instance handles: the program is kProgramInstance; modules the layer
// answers itself have fixed handles from 0x0101 up; loaded files get handles
// from 0x0200 up, not reused while the program runs (until 0xFFFF wraps).
// Values of 32 or less are failures, numbered as Windows numbers them
// (2 file not found, 3 path not found, 11 not a loadable module).
//
// A loaded shared object may export, with C linkage:
//   const win::ResourceTable pgn_module_resources;   its resource table
//   const win::ModuleOrdinal pgn_module_ordinals[];  ordinal -> export name,
//                                                    ended by ordinal 0
#pragma once
#include <span>
#include <string_view>

#include "win/kernel/types.h"

namespace win {

constexpr HINSTANCE kProgramInstance = 0x0100;

struct ModuleOrdinal {
  uint16_t ordinal;  // 0 ends the table
  const char* name;
};

// An export of a module the layer answers itself.
struct ModuleExport {
  const char* name;  // matched without regard to case
  uint16_t ordinal;  // 0: by name only
  FARPROC proc;
};

// Adds exports to a module the layer answers itself ("MMSYSTEM.DLL",
// later "USER.EXE", a printer "<driver>.drv"), making it when it is new.
// Such a module is always resident: LoadLibrary answers its fixed handle
// without looking for a file and FreeLibrary never unloads it. The export
// records must outlive the program (static tables). Resources, when given,
// are the module's own table (FindResource and the dialogs find them by its
// handle); a later call without them keeps the first.
struct ResourceTable;
void module_add_builtin(std::string_view file_name, std::span<const ModuleExport> exports,
                        const ResourceTable* resources = nullptr);

// Bare names are looked for in the current folder, the Windows folder, the
// system folder and the program's folder, without regard to case; a name
// without extension gets ".DLL". A second load of the same file answers the
// same handle and counts the load.
HINSTANCE LoadLibrary(LPCSTR file_name);
// Drops one load; the last one closes the shared object.
void FreeLibrary(HINSTANCE module);
// By name without regard to case (an exact match wins), or by ordinal
// (MAKEINTRESOURCE of it). Only the module's own exports are found.
FARPROC GetProcAddress(HINSTANCE module, LPCSTR proc_name);
// The handle of a resident module by its module name ("MMSYSTEM") or file
// name ("TIVLD1.VDR", a path is allowed), without regard to case; the
// program for a null name; 0 when none is resident.
HINSTANCE GetModuleHandle(LPCSTR module_name);
// DOS-form full path of the program or of a loaded module, cut to size - 1
// bytes and NUL-terminated; answers the bytes copied, 0 for an unknown
// handle. A folder that lies under no mapped drive is mapped to the first
// free drive letter from P: on (P..Z, then D..O), so the path can be opened
// again; no free letter answers 0.
int GetModuleFileName(HINSTANCE module, LPSTR buffer, int buffer_size);

// The resource table of a loaded or built-in module (null for none or an
// unknown handle).
const ResourceTable* module_resources(HINSTANCE module);

}  // namespace win
