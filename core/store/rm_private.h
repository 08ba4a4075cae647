// What the record store's modules (rm_file, rm_load, rm_write) share inside
// the store: the slot table, the loaded-record table and the helpers that
// place and move data in a file. Not for callers outside the store.
#pragma once
#include <cstdint>
#include <vector>

#include "core/files/fs.h"
#include "core/mem/mem.h"
#include "core/store/rm.h"
#include "core/store/rm_file.h"

// Slot flags.
inline constexpr uint8_t RM_SLOT_OPEN = 0x01;
inline constexpr uint8_t RM_SLOT_READ_ONLY = 0x02;
inline constexpr uint8_t RM_SLOT_MODIFIED = 0x04;
inline constexpr uint8_t RM_SLOT_WRITE_AT_ONCE = 0x08;
inline constexpr uint8_t RM_SLOT_COMMITTED = 0x10;
inline constexpr uint8_t RM_SLOT_OVERWRITE = 0x80;
inline constexpr uint8_t RM_SLOT2_NEVER_DIRTY = 0x01;

inline constexpr int32_t RM_HEADER_SIZE = 74;

// The store header at the data offset.
struct RmStoreHeader {
  int32_t version;
  int32_t end;
  int32_t area;  // end - directory size - data offset - 74
  int32_t dir_size;
  int32_t count;
  int32_t dir_offset;
  int32_t holes;
  int32_t live;
  uint16_t zero;
  uint8_t reserved[20];
  uint16_t flags;  // bit 0 indexed
  uint8_t order;
  uint8_t reserved2[17];
};

struct RecordHole {
  int32_t offset;
  int32_t size;
};

// A place in the file: the directory's, kept like a record's.
struct RmPlace {
  int32_t offset;  // 0: none
  int32_t size;
  uint16_t flags;  // RM_ENTRY_PLACED
};

struct RecordFileSlot {
  uint8_t flags;
  uint8_t flags2;
  int16_t number;
  FileHandle handle;
  int32_t committed_end;
  int32_t current_end;
  int16_t cache_number;
  int16_t cache_index;
  RmStoreHeader header;
  std::vector<RecordDirEntry> dir;
  int32_t data_offset;
  RecordHeaderCallback callback;
  uint32_t kind_tag;
  uint32_t owner;
  std::vector<RecordHole> holes;  // by size, then offset
  int32_t cluster;
  FsFileTime committed_time;  // the file's date and time at opening or the last commit
  int32_t dir_capacity;       // bytes of the directory's place
  RmPlace dir_place;          // where the directory is written next
  RmPlace dir_old;            // the committed place it left at opening
  int16_t io_depth;           // nested reopenings of a virtual handle
};

RecordFileSlot* rm_slot(int16_t slot);  // null outside 1..25
// The slot when it is open.
RecordFileSlot* rm_open_slot(int16_t slot);
bool rm_is_indexed(const RecordFileSlot* s);

// Directory.
int32_t rm_dir_search(int16_t slot, int16_t number);
RecordDirEntry* rm_dir_entry(int16_t slot, int16_t number);
// Inserts a zeroed entry at the complement of a search; 0 or an error.
int16_t rm_dir_insert(int16_t slot, int32_t index, const RecordDirEntry& entry);
void rm_dir_remove(int16_t slot, int32_t index);

// File access around a virtual handle.
void rm_io_begin(RecordFileSlot* s);
void rm_io_end(RecordFileSlot* s);
int16_t rm_io_read(RecordFileSlot* s, int32_t offset, void* buffer, int32_t count);
int16_t rm_io_write(RecordFileSlot* s, int32_t offset, const void* data, int32_t count);

// Placing data: kind 0 a record write, 1 reserve only, 2 the directory.
inline constexpr int16_t RM_PLACE_RECORD = 0;
inline constexpr int16_t RM_PLACE_RESERVE = 1;
inline constexpr int16_t RM_PLACE_DIRECTORY = 2;
int16_t rm_place(RecordFileSlot* s, RmPlace* place, int32_t size, int16_t kind, const void* data);
void rm_hole_add(RecordFileSlot* s, int32_t offset, int32_t size);
int32_t rm_hole_take(RecordFileSlot* s, int32_t size);

// The loaded-record table.
inline constexpr uint8_t RM_REC_DIRTY = 1;
inline constexpr uint8_t RM_REC_RESERVED = 2;
inline constexpr uint8_t RM_REC_IN_LRU = 4;

struct LoadedRecord {
  RecordId id;   // 0: free
  uint8_t* ptr;  // while locked
  uint16_t handle;
  uint8_t flags;
  uint16_t locks;
  uint16_t next;  // hash chain
  uint16_t newer, older;
  int32_t size;  // counted in the records in memory
};

LoadedRecord* rmt_at(uint16_t index);
uint16_t rmt_find(RecordId id);
uint16_t rmt_add(RecordId id);  // 0 when the table is full even after purging
void rmt_remove(uint16_t index);
void rmt_lru_unlink(uint16_t index);
void rmt_lru_push(uint16_t index);  // as the newest
// The record's data as a pointer, locked once more when it was unlocked;
// null when the platform discarded it.
uint8_t* rmt_lock(LoadedRecord* r);
// Every loaded record of the slot; with `clean_unlocked_only` only those
// that are neither dirty nor locked.
void rm_drop_slot(int16_t slot, bool clean_unlocked_only);
void rm_memory_add(int64_t delta);
// The loaded records of a slot that are dirty.
std::vector<uint16_t> rm_dirty_of_slot(int16_t slot);

// Stored forms (rm_write): prepares the record's bytes for the file. On
// success *stored is `data` itself or a new block (a compressed copy that
// the caller frees), and the state's method and stored size are set.
int16_t rm_prepare_stored(RecordLoadState* state, uint8_t** stored);
// Writes the dirty records of the slot at commit.
int16_t rm_commit_records(int16_t slot, RecordFileSlot* s);
// The entry's stored form for a copy: from memory when loaded (the entry's
// method, byte order and size follow), else read from the file.
int16_t rm_copy_record_stored(int16_t slot, RecordDirEntry* entry, std::vector<uint8_t>* out);
