// What the fuzz targets of stored files share: the modules a record store
// needs, and the input held as a file in memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/mem/mem.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/unpack.h"

namespace store_fuzz {

// Starts the file specs, the file layer, the record store and the
// decompression once per process.
inline void start() {
  static bool ready = [] {
    fsp_init();
    fs_init();
    rm_init();
    unpack_init();
    return true;
  }();
  (void)ready;
}

// A memory file spec over a copy of the input; null when the input is too
// large or no memory can be had.
inline FileSpecRoot* memory_file(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return nullptr;
  int32_t n = static_cast<int32_t>(size);
  MemBlockRef block = mem_dup_bytes(data, n);
  FileSpecRoot* spec = fsp_memory_new(block, n, n);
  if (!spec) mem_free(block);
  return spec;
}

// Purges what the store still holds and frees the file spec with its block
// (which the store may have moved).
inline void finish(FileSpecRoot* spec) {
  rm_purge_all();
  MemBlockRef now = nullptr;
  int32_t length = 0, capacity = 0;
  fsp_get_memory(spec, &now, &length, &capacity);
  fsp_free(spec);
  mem_free(now);
}

}  // namespace store_fuzz
