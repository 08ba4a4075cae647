#include "win/kernel/resource.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "win/kernel/codepage.h"
#include "win/kernel/module.h"

namespace win {
namespace {

constexpr HGLOBAL kFirstLoaded = 0xF000;
constexpr size_t kSlots = 0x10000 - kFirstLoaded;

struct LoadedResource {
  HRSRC resource;
  HINSTANCE instance;
  // One byte more than the resource, always 0, so a text resource that
  // lacks its terminator still ends inside the copy.
  std::vector<uint8_t> bytes;
  int loads;
  int locks;
};

struct State {
  const ResourceTable* program = nullptr;
  std::vector<std::optional<LoadedResource>> slots =
      std::vector<std::optional<LoadedResource>>(kSlots);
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

bool same_name(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (cp1252_upper(static_cast<uint8_t>(*a)) != cp1252_upper(static_cast<uint8_t>(*b)))
      return false;
    if (*a == '\0') return true;
  }
}

bool matches(uint16_t id, const char* name, LPCSTR wanted) {
  if (IS_INTRESOURCE(wanted)) return !name && id == reinterpret_cast<uintptr_t>(wanted);
  return name && same_name(name, wanted);
}

const ResourceEntry* entry_of(HINSTANCE instance, HRSRC resource) {
  if (HIWORD(resource) != canonical(instance) || LOWORD(resource) == 0) return nullptr;
  const ResourceTable* table = table_of(instance);
  size_t index = LOWORD(resource) - 1u;
  if (!table || index >= table->entry_count) return nullptr;
  return &table->entries[index];
}

LoadedResource* loaded(HGLOBAL handle) {
  if (handle < kFirstLoaded) return nullptr;
  auto& slot = state().slots[handle - kFirstLoaded];
  return slot ? &*slot : nullptr;
}

}  // namespace

void resource_set_program_table(const ResourceTable* table) { state().program = table; }

HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
  const ResourceTable* table = table_of(instance);
  if (!table) return 0;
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
  auto& slots = state().slots;
  for (size_t i = 0; i < kSlots; ++i) {
    if (slots[i] && slots[i]->resource == resource) {
      ++slots[i]->loads;
      return static_cast<HGLOBAL>(kFirstLoaded + i);
    }
  }
  for (size_t i = 0; i < kSlots; ++i) {
    if (slots[i]) continue;
    std::vector<uint8_t> bytes(e->size + size_t{1}, 0);
    if (e->size) std::memcpy(bytes.data(), e->data, e->size);
    slots[i] = LoadedResource{resource, canonical(instance), std::move(bytes), 1, 0};
    return static_cast<HGLOBAL>(kFirstLoaded + i);
  }
  return 0;
}

void* LockResource(HGLOBAL handle) {
  LoadedResource* r = loaded(handle);
  if (!r) return nullptr;
  ++r->locks;
  return r->bytes.data();
}

BOOL UnlockResource(HGLOBAL handle) {
  LoadedResource* r = loaded(handle);
  if (!r || r->locks == 0) return FALSE;
  return --r->locks > 0 ? TRUE : FALSE;
}

BOOL FreeResource(HGLOBAL handle) {
  LoadedResource* r = loaded(handle);
  if (!r) return TRUE;
  if (--r->loads == 0) state().slots[handle - kFirstLoaded].reset();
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
  if (s == end || s->id != id) return 0;
  size_t n = std::min<size_t>(s->length, static_cast<size_t>(buffer_size - 1));
  std::memcpy(buffer, s->text, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

void resource_forget_module(HINSTANCE instance) {
  for (auto& slot : state().slots)
    if (slot && slot->instance == instance) slot.reset();
}

}  // namespace win
