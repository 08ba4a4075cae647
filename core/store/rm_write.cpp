/*
 * Changes records and turns them into the bytes their files hold. A write or a reservation first
 * updates the directory entry and its place in the file, then the loaded-record table, so that a
 * failure in the first step can be undone in the second. Commit later walks the dirty records,
 * compresses each one where that pays, and writes it without touching committed bytes. Deleting,
 * finding free numbers and copying stored forms work on the same slot, directory and table, and
 * whatever changes a record's size in memory must also adjust the shared memory count.
 */
#include "core/store/rm_write.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/mem/err.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/rm_private.h"
#include "core/store/swap.h"
#include "core/store/unpack.h"
#include "win/kernel/global.h"

namespace {

// Types outside 1..42 and 50..62 are never compressed: 43 to 49, for example, go to the file as
// they are.
bool has_converter_type(int16_t type) {
  return (type >= 1 && type <= 42) || (type >= 50 && type <= 62);
}

RmPlace place_of(const RecordDirEntry& e) { return {e.offset, e.stored_size, e.flags}; }

void set_place(RecordDirEntry* e, const RmPlace& p) {
  e->offset = p.offset;
  e->stored_size = p.size;
  e->flags = p.flags;
}

// Stores one record: kind 0 a write of `data`, 1 a reservation. On success
// *old_size is the entry's old size in memory and *inserted whether the
// entry is new.
int16_t store_one(RecordRef* ref, uint8_t* data, int32_t size, int16_t kind, int32_t* old_size) {
  const int16_t slot = rm_id_slot(ref->id), number = rm_id_number(ref->id);
  RecordFileSlot* s = rm_open_slot(slot);
  if (!s) return ERR_GENERAL;
  // An indexed directory never changes, so none of its records can.
  if (rm_is_indexed(s)) return ERR_FIXED_INDEX;
  // A missing number comes back as the complement of its insertion point, so even position 0 gives
  // a negative result (-1), and ~index recovers the position.
  int32_t index = rm_dir_search(slot, number);
  bool inserted = false;
  RecordDirEntry e{};
  if (index < 0) {
    e.number = number;
    e.type = ref->type;
    e.swap_flags = swap_kind_flags(ref->type);
    e.byte_order = 1;
    e.method = REC_METHOD_STORED;
    if (int16_t rc = rm_dir_insert(slot, ~index, e)) return rc;
    index = ~index;
    inserted = true;
  } else {
    // Changed in a copy: a failure leaves the entry as it was.
    e = s->dir[index];
    if (e.type == -1 && e.swap_flags != 0 && ref->type != 0) {
      e.type = ref->type;
      e.swap_flags = swap_kind_flags(ref->type);
    }
  }
  *old_size = inserted ? 0 : e.size;
  // Type -1, and node groups outside slot 25, are always stored as they are. For the rest
  // compression is only a wish, which rm_prepare_stored may turn down.
  int16_t method = ((e.type == REC_NODE_GROUPS && slot != 25) || e.type == -1) ? REC_METHOD_STORED
                                                                               : REC_METHOD_ZLIB;
  uint8_t* stored = data;
  int32_t stored_size = data ? size : (kind == RM_PLACE_RESERVE ? size : 0);
  int16_t rc = ERR_NONE;
  if (data && size > 0) {
    RecordLoadState state{1, e.number, e.type, e.swap_flags, size, size, method, 1, 0, data, slot};
    // Compression allocates, so the block is counted in the budget while it runs. The count is
    // taken back at once because rm_ref_write adds the size for good only after success.
    rm_memory_add(size);
    rc = rm_prepare_stored(&state, &stored);
    rm_memory_add(-size);
    method = state.method;
    stored_size = state.stored_size;
  } else {
    method = REC_METHOD_STORED;
  }
  if (!rc) {
    // Works on a copy of the place, so a failed rm_place leaves the entry's offset and size
    // untouched.
    RmPlace place = place_of(e);
    rc = rm_place(s, &place, stored_size, kind, stored);
    if (!rc) set_place(&e, place);
  }
  if (stored != data) mem_free(stored);
  if (rc) {
    // An entry made by this call goes again, so a failed first write leaves no record without data
    // in the directory.
    if (inserted) rm_dir_remove(slot, index);
    return rc;
  }
  e.byte_order = data ? 1 : 0;
  e.method = method;
  e.size = size;
  return rm_dir_put(ref->id, &e);
}

bool has_data(const LoadedRecord* r) { return r->ptr || r->handle; }

}  // namespace

// Compresses only when it is asked for, the type allows it and the result is shorter. The state is
// set to the plain form first, so every early return already describes `data` as it stands.
int16_t rm_prepare_stored(RecordLoadState* state, uint8_t** stored) {
  *stored = state->data;
  int16_t wanted = state->method;
  state->method = REC_METHOD_STORED;
  state->stored_size = state->size;
  if (!has_converter_type(state->type) || wanted != REC_METHOD_ZLIB || state->size <= 0) {
    return ERR_NONE;
  }
  uint8_t* packed = nullptr;
  int32_t length = state->size;
  int16_t rc = unpack_coder(REC_METHOD_ZLIB)(state->data, state->size, &packed, &length, 1);
  if (rc == ERR_NO_MEMORY) return rc;
  // Only running out of memory is an error; any other coder failure falls back to the plain form.
  // A 100-byte record packed to 100 bytes or more stays plain, one packed to 99 is stored
  // compressed.
  if (rc || length >= state->size) {
    mem_free(packed);
    return ERR_NONE;  // no gain: stored as it is
  }
  *stored = packed;
  state->method = REC_METHOD_ZLIB;
  state->stored_size = length;
  return ERR_NONE;
}

// Once a block is stored, the store owns it and the caller holds one lock on the record; on an
// error the block remains the caller's. A null block deletes the record. A discarded block, a
// closed slot or record number 0 returns 0 with nothing stored.
int16_t rm_ref_write(RecordRef* ref, uint8_t* block, int32_t size) {
  rm_set_error(0);
  if (!ref) return 0;
  if (!block) {
    rm_ref_delete(ref);
    return rm_get_error();
  }
  const int16_t slot = rm_id_slot(ref->id);
  RecordFileSlot* s = rm_open_slot(slot);
  if (mem_is_discarded(block) || !s || rm_id_number(ref->id) == 0) return 0;
  if (size < 0) return rm_set_error(ERR_GENERAL);

  uint16_t i = rmt_find(ref->id);
  bool was_in_memory = i != 0;
  LoadedRecord saved{};
  if (i) {
    // Out of the list while storing, so that no purge frees the old block.
    saved = *rmt_at(i);
    rmt_lru_unlink(i);
  } else {
    // The table entry is claimed before the file is touched, so a full table is noticed while
    // nothing has changed yet.
    i = rmt_add(ref->id);
    if (!i) return rm_set_error(ERR_NO_MEMORY);
  }
  int32_t old_size = 0;
  int16_t rc;
  try {
    rc = store_one(ref, block, size, RM_PLACE_RECORD, &old_size);
  } catch (const std::bad_alloc&) {
    rc = ERR_NO_MEMORY;
  }
  // The table may have changed while storing (compression allocates).
  i = rmt_find(ref->id);
  if (rc) {
    // Puts the table back: an entry added for this write goes, and one that was in the list
    // returns to it, now as the newest.
    if (!was_in_memory && i) rmt_remove(i);
    if (was_in_memory && i && (saved.flags & RM_REC_IN_LRU)) rmt_lru_push(i);
    return rm_set_error(rc);
  }
  if (!i) {
    i = rmt_add(ref->id);
    if (!i) return rm_set_error(ERR_NO_MEMORY);
  }
  LoadedRecord* r = rmt_at(i);
  if (was_in_memory) {
    // The old block is known by its pointer while locked and only by its handle otherwise. A
    // caller may pass back the very block it had loaded, which must not be freed.
    uint8_t* old = saved.ptr ? saved.ptr : (saved.handle ? mem_handle_ref(saved.handle) : nullptr);
    if (old && old != block) mem_free(old);
    rm_memory_add(-saved.size);
  }
  r->ptr = block;
  r->handle = static_cast<uint16_t>(win::GlobalHandle(block));
  // Locks held by earlier callers carry over; an unlocked or new record gets the one lock that
  // this caller has to release.
  r->locks = std::max<uint16_t>(saved.locks, 1);
  r->size = size;
  r->flags &= static_cast<uint8_t>(~(RM_REC_RESERVED | RM_REC_IN_LRU));
  r->flags &= static_cast<uint8_t>(~RM_REC_IN_LRU);
  // A record written at once is not marked dirty, so commit, which visits only dirty records, does
  // not take it up again.
  const bool at_once = (s->flags & RM_SLOT_WRITE_AT_ONCE) && !(s->flags & RM_SLOT_READ_ONLY);
  if (!(s->flags2 & RM_SLOT2_NEVER_DIRTY) && !at_once) r->flags |= RM_REC_DIRTY;
  rm_memory_add(size);
  s->flags |= RM_SLOT_MODIFIED;
  return ERR_NONE;
}

int16_t rm_write(RecordId id, int16_t type, uint8_t* block, int32_t size) {
  RecordRef ref;
  rm_ref_init(&ref, type, id);
  int16_t rc = rm_ref_write(&ref, block, size);
  rm_ref_clear(&ref);
  return rc;
}

// Reserves file space without supplying data. Unlike rm_ref_write it returns 1 for success and 0
// for failure, with size 0 counting as success and changing nothing.
int16_t rm_ref_resize(RecordRef* ref, int32_t size) {
  rm_set_error(0);
  if (!ref || size < 0) return 0;
  if (size == 0) return 1;
  RecordFileSlot* s = rm_open_slot(rm_id_slot(ref->id));
  if (!s) return 0;
  // The table entry first: a reservation that fails leaves the record as
  // it was.
  uint16_t i = rmt_find(ref->id);
  const bool was_in_memory = i != 0;
  if (!i) i = rmt_add(ref->id);
  if (!i) {
    rm_set_error(ERR_NO_MEMORY);
    return 0;
  }
  int32_t old_size = 0;
  int16_t rc;
  try {
    rc = store_one(ref, nullptr, size, RM_PLACE_RESERVE, &old_size);
  } catch (const std::bad_alloc&) {
    rc = ERR_NO_MEMORY;
  }
  i = rmt_find(ref->id);
  if (rc || !i) {
    if (!was_in_memory && i) rmt_remove(i);
    rm_set_error(rc ? rc : ERR_NO_MEMORY);
    return 0;
  }
  LoadedRecord* r = rmt_at(i);
  rmt_lru_unlink(i);
  r->flags |= RM_REC_RESERVED;
  // A record with data in memory keeps its block and the block's length
  // (readers copy that many bytes); one without counts the reserved size.
  if (!has_data(r)) {
    // Only the difference is counted: a reservation of 100 bytes raised to 250 adds 150.
    rm_memory_add(size - r->size);
    r->size = size;
  }
  s->flags |= RM_SLOT_MODIFIED;
  return 1;
}

// Frees the data even while it is locked, so pointers callers still hold become invalid. A number
// not in the directory is passed over without an error.
void rm_ref_delete(RecordRef* ref) {
  if (!ref) return;
  const int16_t slot = rm_id_slot(ref->id), number = rm_id_number(ref->id);
  RecordFileSlot* s = rm_open_slot(slot);
  if (!s) return;
  int32_t index = rm_dir_search(slot, number);
  if (index < 0) return;
  if (rm_is_indexed(s)) {
    rm_set_error(ERR_FIXED_INDEX);
    return;
  }
  if (uint16_t i = rmt_find(ref->id)) {
    LoadedRecord* r = rmt_at(i);
    int32_t size = r->size;
    if (r->ptr) {
      mem_free(r->ptr);
    } else if (r->handle) {
      mem_free(mem_handle_ref(r->handle));
    }
    r->ptr = nullptr;
    r->handle = 0;
    rm_memory_add(-size);
    rmt_remove(i);
  }
  const RecordDirEntry& e = s->dir[index];
  // Only space taken since the last commit, or any space in a slot that overwrites in place, may
  // be reused. Committed bytes stay untouched, so the last committed state remains readable.
  if (e.offset && e.stored_size > 0 &&
      ((e.flags & RM_ENTRY_PLACED) || (s->flags & RM_SLOT_OVERWRITE))) {
    rm_hole_add(s, e.offset, e.stored_size);
  }
  rm_dir_remove(slot, index);
  s->flags |= RM_SLOT_MODIFIED;
}

void rm_delete(RecordId id) {
  RecordRef ref;
  rm_ref_init_any(&ref, id);
  rm_ref_delete(&ref);
}

// Walks the sorted directory from `start`, upwards for positive numbers and downwards for negative
// ones, to the first gap. With 2, 3 and 5 in use, a start of 2 gives 4. Counting in 32 bits lets
// the walk step past the 16-bit range, which is reported as 0, none free.
int16_t rm_free_number(int16_t slot, int16_t start) {
  RecordFileSlot* s = rm_open_slot(slot);
  if (!s || start == 0 || rm_is_indexed(s)) return 0;
  int32_t i = rm_dir_search(slot, start);
  if (i < 0) return start;
  int32_t number = start;
  const int32_t n = static_cast<int32_t>(s->dir.size());
  if (start > 0) {
    while (i < n && s->dir[i].number == number) {
      ++i;
      ++number;
    }
    return number > INT16_MAX ? 0 : static_cast<int16_t>(number);
  }
  while (i >= 0 && s->dir[i].number == number) {
    --i;
    --number;
  }
  return number < INT16_MIN ? 0 : static_cast<int16_t>(number);
}

// Claims the number by writing an empty record under it, since a number counts as used only once
// it is in the directory.
int16_t rm_ref_new(RecordRef* ref) {
  if (!ref) return 0;
  int16_t slot = rm_id_slot(ref->id);
  int16_t number = rm_free_number(slot, rm_id_number(ref->id));
  if (!number) return 0;
  ref->id = rm_make_id(slot, number);
  MemBlockRef block = mem_alloc(0, MEM_MOVABLE | MEM_ZEROINIT);
  if (!block) return 0;
  if (rm_ref_write(ref, block, 0) != ERR_NONE) {
    mem_free(block);
    return 0;
  }
  // Gives back the lock that rm_ref_write left on the new record.
  rm_ref_release(ref, 0);
  return number;
}

// Only picks a number, from 2 upwards, and does not claim it: two calls with no write between them
// give the same one.
int16_t rm_ref_init_new(int16_t slot, int16_t type, RecordRef* ref) {
  if (slot == 0) return ERR_GENERAL;
  rm_ref_init(ref, type, rm_make_id(slot, rm_free_number(slot, 2)));
  return 0;
}

// --- Commit and copy (rm_file) -----------------------------------------------------------

int16_t rm_commit_records(int16_t slot, RecordFileSlot* s) {
  for (uint16_t i : rm_dirty_of_slot(slot)) {
    LoadedRecord* r = rmt_at(i);
    if (!r) continue;
    RecordDirEntry* e = rm_dir_entry(slot, rm_id_number(r->id));
    if (!e) continue;
    uint8_t* data = rmt_lock(r);
    if (!data) continue;
    int16_t method = ((e->type == REC_NODE_GROUPS && slot != 25) || e->type == -1)
                         ? REC_METHOD_STORED
                         : REC_METHOD_ZLIB;
    RecordLoadState state{1,      e->number, e->type, e->swap_flags, r->size, r->size,
                          method, 1,         0,       data,          slot};
    uint8_t* stored = nullptr;
    if (int16_t rc = rm_prepare_stored(&state, &stored)) return rc;
    // Only a place taken since the last commit (or any, in a slot that
    // overwrites in place) is written over: committed bytes never are. A
    // stored form grown beyond its place gets a new one, never its
    // neighbour's bytes.
    RmPlace place = {e->offset, e->stored_size, e->flags};
    const bool own =
        place.offset && ((place.flags & RM_ENTRY_PLACED) || (s->flags & RM_SLOT_OVERWRITE));
    int16_t rc = ERR_NONE;
    // With an own place of 80 bytes, a form of 60 is written there and the place shrinks to 60,
    // while one of 90 gets a new place. No data is passed to rm_place, as the write below serves
    // both cases.
    if (state.stored_size > 0 && (!own || state.stored_size > place.size)) {
      rc = rm_place(s, &place, state.stored_size, RM_PLACE_RECORD, nullptr);
    } else {
      place.size = state.stored_size;
    }
    if (!rc) rc = rm_io_write(s, place.offset, stored, state.stored_size);
    if (stored != data) mem_free(stored);
    if (rc) return rc;
    e->offset = state.stored_size ? place.offset : 0;
    e->stored_size = state.stored_size;
    e->flags = place.flags | RM_ENTRY_PLACED;
    e->method = state.method;
    e->byte_order = 1;
    e->size = r->size;
    // Cleared only after the write succeeded, so a record whose write failed is still dirty at the
    // next commit.
    r->flags &= static_cast<uint8_t>(~RM_REC_DIRTY);
    if (r->locks == 0) {
      // Unlocked and clean now: commit drops it.
      r->handle = mem_handle_unlock(r->ptr);
      r->ptr = nullptr;
    }
  }
  return ERR_NONE;
}

namespace {

int16_t copy_record_stored(int16_t slot, RecordDirEntry* entry, std::vector<uint8_t>* out) {
  const RecordDirEntry e = *entry;
  RecordFileSlot* s = rm_open_slot(slot);
  out->clear();
  uint16_t i = rmt_find(rm_make_id(slot, static_cast<int16_t>(e.number)));
  LoadedRecord* r = i ? rmt_at(i) : nullptr;
  uint8_t* data = r ? rmt_lock(r) : nullptr;
  // A copy in memory wins over the file, as it may hold changes not yet committed. The caller's
  // entry is then updated to match the bytes handed out.
  if (data) {
    int16_t wanted = ((e.type == REC_NODE_GROUPS && slot != 25) || e.type == -1) ? REC_METHOD_STORED
                                                                                 : REC_METHOD_ZLIB;
    RecordLoadState state{1,      e.number, e.type, e.swap_flags, r->size, r->size,
                          wanted, 1,        0,      data,         slot};
    uint8_t* stored = nullptr;
    int16_t rc = rm_prepare_stored(&state, &stored);
    if (!rc) {
      try {
        out->assign(stored, stored + state.stored_size);
      } catch (const std::bad_alloc&) {
        rc = ERR_NO_MEMORY;
      }
    }
    if (!rc) {
      entry->method = state.method;
      entry->byte_order = 1;
      entry->size = r->size;
    }
    if (stored != data) mem_free(stored);
    // Only a clean record is unlocked and made discardable again. A dirty one keeps its pointer,
    // because discarding it would lose changes the file does not have.
    if (r->locks == 0 && !(r->flags & RM_REC_DIRTY)) {
      r->handle = mem_handle_unlock(r->ptr);
      r->ptr = nullptr;
      mem_set_discardable(mem_handle_ref(r->handle), 1);
    }
    return rc;
  }
  if (e.stored_size <= 0) return ERR_NONE;
  // Straight from the source file, through one buffer.
  int32_t chunk = std::clamp<int32_t>(static_cast<int32_t>(mem_compact(0)), 512, 256 * 1024);
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  // With a 262144-byte buffer, a stored form of 600000 bytes is read as 262144, 262144 and 75712.
  for (int32_t done = 0; done < e.stored_size;) {
    int32_t n = std::min(chunk, e.stored_size - done);
    if (int16_t rc = rm_io_read(s, e.offset + done, buffer.data(), n)) return rc;
    out->insert(out->end(), buffer.begin(), buffer.begin() + n);
    done += n;
  }
  return ERR_NONE;
}

}  // namespace

// Turns a failed vector allocation into an error code; `out` may then hold only part of the
// record.
int16_t rm_copy_record_stored(int16_t slot, RecordDirEntry* entry, std::vector<uint8_t>* out) {
  try {
    return copy_record_stored(slot, entry, out);
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
}
