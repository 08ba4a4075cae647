// Record files: the slot table, opening, closing, committing and copying a
// file, the record directory and the file's free space.
//
// A file may begin with its owner's header (a piece's); the store starts at
// the data offset that the owner's callback reports, with a 74-byte header
// and, somewhere after it, the directory of 30-byte entries (older files:
// 10- or 16-byte entries, converted when read). Files are written
// copy-on-write between commits: nothing the committed directory refers to
// is overwritten before the next commit, and the header, written last,
// switches to the new state, so a run that ends without a commit (or a
// commit that fails half-way) leaves the last commit readable.
#pragma once
#include <cstdint>

#include "core/files/fs.h"
#include "core/store/rm.h"

class FileSpecRoot;

// The owner's header: mode 0 reads and checks it and reports the data
// offset, 1 rewrites it in place (at commit), 2 writes a fresh one (new
// file). The owner value is kept in the slot and handed back every time.
using RecordHeaderCallback = int16_t (*)(int16_t mode, FileHandle handle, int32_t* data_offset,
                                         uint32_t kind_tag, uint32_t* owner);

// Open modes.
inline constexpr uint16_t RM_MODE_WRITABLE = 0x01;
inline constexpr uint16_t RM_MODE_WRITE_AT_ONCE = 0x02;  // data written when placed
inline constexpr uint16_t RM_MODE_NEW = 0x04;          // a new empty store whatever the file holds
inline constexpr uint16_t RM_MODE_OVERWRITE = 0x08;    // records may be overwritten in place
inline constexpr uint16_t RM_MODE_NEVER_DIRTY = 0x10;  // nothing is written at commit

struct RecordOpenParams {
  int16_t create_if_empty;  // an empty file becomes a new store even when the callback fails
  uint32_t kind_tag;        // four letters in file order
  RecordHeaderCallback callback;
  uint16_t mode;
  int16_t slot;
  FileSpecRoot* spec;  // null: a store that lives only in memory
};

int16_t rm_init();  // 1, or 0 when the tables cannot be had
// Cuts every writable file back to its committed end, closes every slot and
// frees the tables.
void rm_close_all();

// 0 or an error. Only a file that is not there is created (a writable open).
[[nodiscard]] int16_t rm_open(RecordOpenParams params);
// The store on an open handle. On failure the caller closes its handle; when
// the file was closed for the moment meanwhile, that number is gone and the
// handle that replaced it is closed here.
[[nodiscard]] int16_t rm_open_handle(FileSpecRoot* spec, FileHandle handle, int16_t slot,
                                     uint16_t mode, RecordHeaderCallback callback,
                                     uint32_t kind_tag, int16_t create_if_empty);
// Changes not committed are lost: a writable file gets back its committed
// length and the date and time it had at opening or at the last commit.
int16_t rm_close(int16_t slot);
[[nodiscard]] int16_t rm_commit(int16_t slot, int16_t mode);  // mode 0
// Writes the store into a fresh file; with `switch_to` the slot goes on there.
[[nodiscard]] int16_t rm_copy_file(int16_t slot, FileHandle destination, int16_t switch_to);

// 1 when the slot has a file, slot_spec equals the candidate and the slot is
// writable; 0 when it is the candidate read-only; 2 otherwise.
int16_t rm_slot_of_open_file(const FileSpecRoot* slot_spec, int16_t slot,
                             const FileSpecRoot* candidate);
FileHandle rm_get_file_handle(int16_t slot);  // 0 when closed
int16_t rm_is_read_only(int16_t slot);
int32_t rm_get_file_length(int16_t slot);  // the committed end, -1 when closed
int32_t rm_free_space(int16_t slot);       // -1 without a file

using RmEntryVisitor = void (*)(int16_t slot, int16_t number, void* context,
                                const RecordDirEntry* entry);
void rm_foreach_entry(int16_t slot, RmEntryVisitor visitor, void* context);
// 1 when the record has an entry (copied out).
int16_t rm_find_entry(RecordId id, RecordDirEntry* out, int32_t* stored_size);
int16_t rm_ref_find_entry(const RecordRef* ref, RecordDirEntry* out, int32_t* stored_size);
[[nodiscard]] int16_t rm_dir_put(RecordId id, const RecordDirEntry* entry);  // 0 or an error
int32_t rm_get_size(int16_t slot, int16_t number);                           // 0 without an entry
int32_t rm_ref_get_size(const RecordRef* ref);

// Record refs.
RecordRef rm_ref_set(RecordRef* ref, int16_t type, RecordId id);
int16_t rm_ref_init(RecordRef* ref, int16_t type, RecordId id);  // 0
int16_t rm_ref_init_any(RecordRef* ref, RecordId id);            // type -1
void rm_ref_clear(RecordRef* ref);
void rm_ref_done(RecordRef* ref);
