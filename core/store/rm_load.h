// Loading records, locking, the memory budget and purging.
//
// Records are read from their files on first use and stay in memory:
// locked while a caller works on them, and once unlocked and unchanged held
// as discardable blocks in a least-recently-used list (at most the limit + 1
// records, 500 by default) until memory is needed. Every load first checks
// the memory budget (mem_ceiling) that the store shares with the bitmap
// cache and the plug-in assets, and frees memory when it would be passed:
// first the store's own unlocked records, then from whichever of the other
// two holds the item left untouched longest.
#pragma once
#include <cstdint>

#include "core/store/rm.h"

inline constexpr int16_t RM_LRU_DEFAULT = 500;
inline constexpr int16_t RM_LRU_MAX = 1000;

// Frees the loaded-record tables and puts the loader back as at start-up,
// the least-recently-used limit too (rm_close_all calls it).
void rm_tables_free();

// The record's data, locked once more; null with the store error set (0
// when the slot is closed or the record has no entry).
uint8_t* rm_load(RecordId id);
uint8_t* rm_ref_load(RecordRef* ref);
// One lock less, or every lock when `all` is nonzero.
void rm_release(RecordId id, int16_t all);
void rm_ref_release(RecordRef* ref, int16_t all);

// One lock of a record for a scope: loaded when made, released when the
// scope ends unless keep() handed the lock on. Empty (false) when the load
// failed, with the store error set as by rm_load.
class RecordLock {
 public:
  explicit RecordLock(RecordId id) : id_(id), data_(rm_load(id)) {}
  ~RecordLock() {
    if (data_) rm_release(id_, 0);
  }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

  explicit operator bool() const { return data_ != nullptr; }
  uint8_t* get() const { return data_; }
  // The data, whose lock is now the caller's to release.
  [[nodiscard]] uint8_t* keep() {
    uint8_t* p = data_;
    data_ = nullptr;
    return p;
  }

 private:
  RecordId id_;
  uint8_t* data_;
};
uint8_t* rm_get_loaded(RecordId id);  // the data while locked, else null; never loads
uint8_t* rm_ref_get_loaded(const RecordRef* ref);
// 1 when the record is locked exactly once and now points at `block`.
int16_t rm_replace_loaded(RecordId id, uint8_t* block);
int16_t rm_ref_replace_loaded(const RecordRef* ref, uint8_t* block);
// A movable block the caller owns: the store's own when only this call
// locks the record and it is clean (it leaves the table), else a copy.
uint8_t* rm_take(RecordId id);
uint8_t* rm_ref_take(RecordRef* ref);
int16_t rm_is_available(RecordId id);
int16_t rm_ref_is_available(const RecordRef* ref);

void rm_set_lru_limit(int32_t count);  // clamped to 0..RM_LRU_MAX
int16_t rm_get_lru_limit();
int32_t rm_lru_count();
// Drops records from the oldest: of one slot (0 any), only discarded ones,
// until `count` are dropped (0 all) or `bytes` were freed (0 no limit).
int32_t rm_purge(int32_t count, int16_t slot, int16_t discarded_only, int32_t bytes);
int32_t rm_purge_all();
int32_t rm_purge_discarded();
int32_t rm_purge_some();
int16_t rm_purge_record(RecordId id);
int16_t rm_ref_purge_record(RecordRef* ref);
uint32_t rm_loaded_bytes();   // the records in the least-recently-used list
uint32_t rm_memory_in_use();  // every record in memory
// The lock count of a record in memory, 0 when it is not (for tests and
// traces).
int16_t rm_lock_count(RecordId id);

// The bitmap cache's share of the budget; it installs itself (null: it
// holds nothing).
struct RmMemorySharer {
  uint32_t (*bytes_in_use)();
  uint32_t (*oldest_stamp)();  // 0xFFFFFFFF when it holds nothing
  uint32_t (*free_bytes)(uint32_t wanted);
};
void rm_set_bitmap_cache(const RmMemorySharer* sharer);
