/*
 * Looks up resources and strings in compiled tables and hands out counted global memory copies of
 * the resources. A find packs the instance and the entry's position into a handle, and later calls
 * decode it against the same table, so nothing is allocated before a load. The list in state()
 * ties each block to its load count, and lock, unlock and free act only on blocks found there.
 * Strings bypass that list and are copied straight from the table.
 */
#include "win/kernel/resource.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "win/kernel/codepage.h"
#include "win/kernel/global.h"
#include "win/kernel/module.h"

namespace win {
namespace {

// A loaded resource is a global memory block holding a copy of its bytes
// and one byte more, always 0, so a text resource that lacks its terminator
// still ends inside the copy.
struct LoadedResource {
  HRSRC resource;
  HINSTANCE instance;
  HGLOBAL block;
  int loads;
};

struct State {
  const ResourceTable* program = nullptr;
  std::vector<LoadedResource> loaded;
};

State& state() {
  static State s;
  return s;
}

HINSTANCE canonical(HINSTANCE instance) { return instance == 0 ? kProgramInstance : instance; }

const ResourceTable* table_of(HINSTANCE instance) {
  instance = canonical(instance);
  if (instance == kProgramInstance) return state().program;
  return module_resources(instance);
}

// A null pointer counts as the number 0 here, so it never reaches the name comparison.
bool matches(uint16_t id, const char* name, LPCSTR wanted) {
  if (IS_INTRESOURCE(wanted)) return !name && id == reinterpret_cast<uintptr_t>(wanted);
  return name && cp1252_same_nocase(name, wanted);
}

// Entry 0 of instance 40 has handle 0x00280001: the high word must equal the instance passed in,
// and the low word less 1 is the index. A low word of 0 is refused first, as the subtraction would
// wrap.
const ResourceEntry* entry_of(HINSTANCE instance, HRSRC resource) {
  if (HIWORD(resource) != canonical(instance) || LOWORD(resource) == 0) return nullptr;
  const ResourceTable* table = table_of(instance);
  size_t index = LOWORD(resource) - 1u;
  if (!table || index >= table->entry_count) return nullptr;
  return &table->entries[index];
}

// The answer points into the vector, so it goes stale with the next load or final free.
LoadedResource* loaded(HGLOBAL handle) {
  if (handle == 0) return nullptr;
  for (LoadedResource& r : state().loaded)
    if (r.block == handle) return &r;
  return nullptr;
}

}  // namespace

void resource_set_program_table(const ResourceTable* table) { state().program = table; }

HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
  const ResourceTable* table = table_of(instance);
  if (!table) return 0;
  // Position + 1 must fit the low word, so the search stops after 65535 entries.
  size_t n = std::min<size_t>(table->entry_count, 0xFFFF);
  for (size_t i = 0; i < n; ++i) {
    const ResourceEntry& e = table->entries[i];
    if (matches(e.type_id, e.type_name, type) && matches(e.id, e.name, name))
      return MAKELONG(static_cast<WORD>(i + 1), static_cast<WORD>(canonical(instance)));
  }
  return 0;
}

HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource) {
  const ResourceEntry* e = entry_of(instance, resource);
  if (!e) return 0;
  // The handle alone identifies the resource, since its high word carries the instance that
  // entry_of has just checked.
  for (LoadedResource& r : state().loaded) {
    if (r.resource == resource) {
      ++r.loads;
      return r.block;
    }
  }
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, e->size + DWORD{1});
  if (!block) return 0;
  // An empty resource has null data, so its block stays a single zero byte.
  if (e->size) {
    void* p = GlobalLock(block);
    if (!p) {
      GlobalFree(block);
      return 0;
    }
    std::memcpy(p, e->data, e->size);
    GlobalUnlock(block);
  }
  state().loaded.push_back(LoadedResource{resource, canonical(instance), block, 1});
  return block;
}

void* LockResource(HGLOBAL handle) { return loaded(handle) ? GlobalLock(handle) : nullptr; }

BOOL UnlockResource(HGLOBAL handle) { return loaded(handle) ? GlobalUnlock(handle) : FALSE; }

BOOL FreeResource(HGLOBAL handle) {
  LoadedResource* r = loaded(handle);
  if (!r) return TRUE;
  if (--r->loads == 0) {
    GlobalFree(r->block);
    // Erasing shifts later elements onto r, so the block is freed through r beforehand.
    state().loaded.erase(state().loaded.begin() + (r - state().loaded.data()));
  }
  return FALSE;
}

DWORD SizeofResource(HINSTANCE instance, HRSRC resource) {
  const ResourceEntry* e = entry_of(instance, resource);
  return e ? e->size : 0;
}

int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int buffer_size) {
  if (!buffer || buffer_size < 1) return 0;
  buffer[0] = '\0';
  const ResourceTable* table = table_of(instance);
  if (!table || id > 0xFFFF) return 0;
  const ResourceString* end = table->strings + table->string_count;
  const ResourceString* s = std::lower_bound(
      table->strings, end, id, [](const ResourceString& r, UINT key) { return r.id < key; });
  // The search gives the first id not below the wanted one, which may be a larger id.
  if (s == end || s->id != id) return 0;
  // A 5-byte string in a 4-byte buffer copies 3 bytes, puts the NUL at index 3 and answers 3.
  size_t n = std::min<size_t>(s->length, static_cast<size_t>(buffer_size - 1));
  std::memcpy(buffer, s->text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

void resource_forget_module(HINSTANCE instance) {
  auto& all = state().loaded;
  for (const LoadedResource& r : all)
    if (r.instance == instance) GlobalFree(r.block);
  std::erase_if(all, [instance](const LoadedResource& r) { return r.instance == instance; });
}

}  // namespace win
