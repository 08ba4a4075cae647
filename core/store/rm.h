// The record store: numbered, typed blocks of data ("records") kept in
// record files (pieces, libraries, the learner's user records) or in stores
// that live only in memory. Up to 25 files are open at once, each in a
// numbered slot; a record is named by a RecordId (slot << 16 | record
// number). This header holds the types and codes shared by the store's
// modules: rm_file (files, slots, directory, commit), rm_load (loading,
// locking, the memory budget, purging) and rm_write (writing, deleting,
// stored forms).
#pragma once
#include <cstdint>

#include "core/mem/err.h"

using RecordId = uint32_t;

inline constexpr int16_t RM_SLOTS = 25;

inline RecordId rm_make_id(int16_t slot, int16_t number) {
  return static_cast<RecordId>(static_cast<uint16_t>(slot)) << 16 | static_cast<uint16_t>(number);
}
inline int16_t rm_id_slot(RecordId id) { return static_cast<int16_t>(id >> 16); }
inline int16_t rm_id_number(RecordId id) { return static_cast<int16_t>(id & 0xFFFF); }

// The store's error codes (besides the file layer's, which pass through).
inline constexpr int16_t ERR_FORMAT_TOO_OLD = 5001;
inline constexpr int16_t ERR_TOO_MANY_RECORDS = 5003;
inline constexpr int16_t ERR_SHORT_READ = 5006;
inline constexpr int16_t ERR_FORMAT_TOO_NEW = 5009;
inline constexpr int16_t ERR_FIXED_INDEX = 5014;
inline constexpr int16_t ERR_REFUSED_KIND = 8005;

// Storage methods of a directory entry.
inline constexpr int16_t REC_METHOD_STORED = 1;  // 0 reads the same
inline constexpr int16_t REC_METHOD_ZLIB = 2;

// Record types with a meaning to the store itself.
inline constexpr int16_t REC_TYPE_ANY = -1;
inline constexpr int16_t REC_NODE_GROUPS = 37;

// The accessor of a record that callers keep on their stack.
struct RecordRef {
  int16_t valid;  // 1
  int16_t type;   // -1: any
  RecordId id;
};

// One directory entry, 30 bytes in the file (little-endian as written).
struct RecordDirEntry {
  int32_t number;       // sign-extended record number
  int16_t type;         // -1: none
  uint16_t swap_flags;  // swap_kind_flags of the type
  int32_t stored_size;  // bytes in the file
  int32_t size;         // bytes in memory
  int16_t method;       // REC_METHOD_*
  uint8_t byte_order;   // 1 little-endian
  uint8_t reserved1;
  int32_t reserved2;
  int32_t offset;  // file offset of the data, 0 for an empty record
  uint16_t flags;  // RM_ENTRY_PLACED
};
inline constexpr int32_t RM_DIR_ENTRY_SIZE = 30;
inline constexpr uint16_t RM_ENTRY_PLACED = 1;  // placed since the last commit

// What the byte-order converters and the coders see of one record.
struct RecordLoadState {
  int16_t one;  // 1
  int32_t number;
  int16_t type;
  uint16_t swap_flags;
  int32_t stored_size;
  int32_t size;  // bytes at `data`
  int16_t method;
  uint8_t byte_order;
  uint8_t reserved;
  uint8_t* data;
  int16_t slot;
};

// The store's error word: set by every store operation.
int16_t rm_get_error();
int16_t rm_set_error(int16_t code);
