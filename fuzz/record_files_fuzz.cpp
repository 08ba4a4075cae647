// Record files come from disks and downloads as they are. The input is a
// whole record file held in memory: it is opened read-only and every record
// loaded, then opened writable, changed, committed and read again. Nothing
// may crash, and a commit that succeeds must leave a file that opens.
//
// A file that starts with "OWNR" has an owner's header before the store, as
// pieces and learner records do: the 32-bit word after the letters is the
// data offset (any value the bytes hold), so the offset arithmetic of the
// store header and directory is tried as well.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/rm_write.h"
#include "core/store/unpack.h"
#include "fuzz/store_fuzz_common.h"

namespace {

// The owner's header: mode 0 reads it; a rewrite or a fresh header keeps
// the bytes as they are.
int16_t owner_header(int16_t mode, FileHandle handle, int32_t* data_offset, uint32_t, uint32_t*) {
  if (mode != 0) return 0;
  *data_offset = 0;
  uint8_t header[8] = {};
  if (handle && fs_read(handle, header, 8, 0, 0) == 8 && std::memcmp(header, "OWNR", 4) == 0)
    *data_offset = static_cast<int32_t>(le32_get(header + 4));
  return 0;
}

struct Entries {
  int16_t numbers[64];
  int count;
};

void collect(int16_t, int16_t number, void* context, const RecordDirEntry*) {
  auto* e = static_cast<Entries*>(context);
  if (e->count < 64) e->numbers[e->count++] = number;
}

void load_all(int16_t slot) {
  Entries e{};
  rm_foreach_entry(slot, collect, &e);
  for (int i = 0; i < e.count; ++i) {
    RecordId id = rm_make_id(slot, e.numbers[i]);
    if (uint8_t* p = rm_load(id)) {
      int32_t size = rm_get_size(slot, e.numbers[i]);
      volatile uint8_t sum = 0;
      for (int32_t k = 0; k < size; ++k) sum = static_cast<uint8_t>(sum + p[k]);
      rm_release(id, 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  store_fuzz::start();
  FileSpecRoot* spec = store_fuzz::memory_file(data, size);
  if (!spec) return 0;
  if (rm_open({0, 0x20202020u, owner_header, 0, 1, spec}) == 0) {
    load_all(1);
    rm_close(1);
  }
  if (rm_open({0, 0x20202020u, owner_header, RM_MODE_WRITABLE, 2, spec}) == 0) {
    load_all(2);
    MemBlockRef record = mem_alloc(100, MEM_MOVABLE | MEM_ZEROINIT);
    RecordId id = rm_make_id(2, 77);
    if (rm_write(id, 1, record, 100) == 0) {
      rm_release(id, 0);
    } else {
      mem_free(record);
    }
    rm_delete(rm_make_id(2, 2));
    bool committed = rm_commit(2, 0) == 0;
    rm_close(2);
    if (committed) {
      if (rm_open({0, 0x20202020u, owner_header, 0, 3, spec}) != 0) abort();
      load_all(3);
      rm_close(3);
    }
  }
  store_fuzz::finish(spec);
  return 0;
}
