// Resources of the program and of loaded modules. Each carries one table
// compiled from a resource script by pgn_rc: the program registers its own
// at start, a module exports it as `pgn_module_resources` and the module
// layer finds it on load.
#pragma once
#include <cstddef>
#include <cstdint>

#include "win/kernel/types.h"

namespace win {

// One resource of a table. A numeric type or id has a null name; names are
// code page text compared without regard to case.
struct ResourceEntry {
  uint16_t type_id;
  const char* type_name;
  uint16_t id;
  const char* name;
  const uint8_t* data;  // null when size is 0
  uint32_t size;
};

// One text of a string table, code page bytes without a NUL inside.
struct ResourceString {
  uint16_t id;
  const char* text;  // NUL-terminated
  uint16_t length;
};

// The whole table; strings are sorted by id.
struct ResourceTable {
  const ResourceEntry* entries;
  size_t entry_count;
  const ResourceString* strings;
  size_t string_count;
};

// Resource types in use.
constexpr uint16_t RT_CURSOR = 1;
constexpr uint16_t RT_BITMAP = 2;
constexpr uint16_t RT_ICON = 3;
constexpr uint16_t RT_DIALOG = 5;
constexpr uint16_t RT_STRING = 6;
constexpr uint16_t RT_ACCELERATOR = 9;
constexpr uint16_t RT_RCDATA = 10;
constexpr uint16_t RT_ALERT = 256;           // message resources shown by number
constexpr uint16_t RT_INTERFACE_FONT = 258;  // LOGFONT header and face name
constexpr uint16_t RT_ABOUT_LAYOUT = 261;
constexpr uint16_t RT_PALETTE = 264;  // RIFF "PAL " palettes
constexpr uint16_t RT_TAB_LIST = 266;

// A numeric id or type passed where a name may stand: values up to 0xFFFF
// in the pointer are numbers, anything else points at a name.
inline LPCSTR MAKEINTRESOURCE(WORD id) {
  return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id));
}
inline bool IS_INTRESOURCE(LPCSTR p) { return reinterpret_cast<uintptr_t>(p) <= 0xFFFF; }

// Registers the program's own table (answered for kProgramInstance and for
// instance 0). The table must outlive every use; generated tables are static.
void resource_set_program_table(const ResourceTable* table);

// HRSRC of a resource: the module's instance in the high word, the entry's
// position + 1 in the low word; 0 when the module has no such resource.
HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type);

// Loads a writable copy of the resource; loading the same resource again
// answers the same handle and counts the load. The copy is a global memory
// block (GlobalSize is the resource's size + 1, the last byte 0). 0 on failure.
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
// The copy's bytes (null for a handle that is not a loaded resource).
void* LockResource(HGLOBAL loaded);
// TRUE while the resource is still locked after this unlock.
BOOL UnlockResource(HGLOBAL loaded);
// Drops one load; the copy goes with the last. 0 on success, 1 for a handle
// that is not a loaded resource.
BOOL FreeResource(HGLOBAL loaded);
DWORD SizeofResource(HINSTANCE instance, HRSRC resource);

// Copies string `id` of the module's table into the buffer, cut to size - 1
// bytes and NUL-terminated; answers the bytes copied. An absent string, an
// id above 0xFFFF or a buffer size below 1 answers 0 (an empty buffer then).
int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int buffer_size);

// Called by the module layer when a module is unloaded: its loaded
// resources are dropped and their handles go stale.
void resource_forget_module(HINSTANCE instance);

}  // namespace win
