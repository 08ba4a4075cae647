/*
 * Keeps record contents in memory between the record files and their users. A load finds the
 * record in a hash table, or reads its bytes, inflates them, converts the byte order and enters
 * the block with one lock. A release takes locks off; once none is left, a clean, unreserved
 * record becomes discardable and joins a list ordered by last use, from which purging takes its
 * victims. The table, the list and the byte total share one State, so every removal must keep all
 * three in step. Removing an entry can move another one, so an index or reference held across a
 * call that may purge or add has to be looked up again. Nothing here works until rm_init has set
 * up the table.
 */
#include "core/store/rm_load.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/chunk.h"
#include "core/mem/damage.h"
#include "core/mem/err.h"
#include "core/mem/htab.h"
#include "core/store/rm_private.h"
#include "core/store/swap.h"
#include "core/store/unpack.h"
#include "ext/services.h"
#include "win/kernel/global.h"

namespace {

constexpr uint16_t kHeads = 1024;
constexpr uint16_t kOverflowStep = 100;
constexpr uint16_t kOverflowMax = 4000;

// Entries refer to each other by index, not by pointer, because the vector moves when it grows.
// Index 0 is never used and so can mean "none" in the chains, the free list and the use list.
struct State {
  std::vector<LoadedRecord> entries;  // 0 unused, 1..1024 heads, then overflow
  bool ready = false;
  uint16_t overflow_capacity = 0;
  uint16_t overflow_used = 0;
  // Head of the emptied overflow entries, linked through their next fields.
  uint16_t free_list = 0;
  uint16_t lru_newest = 0, lru_oldest = 0;
  int32_t lru_count = 0;
  int16_t lru_limit = RM_LRU_DEFAULT;
  // Sum of the sizes of the records held, locked ones included; signed because rm_memory_add takes
  // deltas of either sign.
  int64_t in_memory = 0;
  const RmMemorySharer* bitmap_cache = nullptr;
  // A removal that moved a chain entry into its head: from, to.
  uint16_t moved_from = 0, moved_to = 0;
};

State& st() {
  static State state;
  return state;
}

// Each slot starts 64 places after the one before, so the pattern repeats every 16 slots. Slot 2,
// number 5 gives 64 + 5 = 69 and head 70; slot 17, number 5 gives 1029, which wraps to 5 and head
// 6, the same as slot 1, number 5. Number -3 in slot 1 wraps to 1021 and head 1022.
uint16_t head_of(RecordId id) {
  // Negative record numbers wrap inside the head table.
  int64_t k = (int64_t{rm_id_slot(id)} - 1) * 64 + rm_id_number(id);
  return static_cast<uint16_t>(((k % kHeads) + kHeads) % kHeads + 1);
}

// The entry must not be in the list yet: a second push would overwrite its links and count it
// twice.
void lru_push_newest(uint16_t i) {
  State& s = st();
  LoadedRecord& r = s.entries[i];
  r.older = s.lru_newest;
  r.newer = 0;
  if (s.lru_newest) s.entries[s.lru_newest].newer = i;
  s.lru_newest = i;
  if (!s.lru_oldest) s.lru_oldest = i;
  r.flags |= RM_REC_IN_LRU;
  ++s.lru_count;
}

// A locked block is known by its pointer and an unlocked one by its handle alone, so the pointer
// is tried first. The byte total is left to the caller.
void free_data(LoadedRecord& r) {
  if (r.ptr) {
    mem_free(r.ptr);
  } else if (r.handle) {
    mem_free(mem_handle_ref(r.handle));
  }
  r.ptr = nullptr;
  r.handle = 0;
}

// A record with a pointer is locked and counts as present; without one, the memory manager may
// have thrown the block away.
bool is_discarded(const LoadedRecord& r) {
  return !r.ptr && (!r.handle || mem_is_discarded(mem_handle_ref(r.handle)));
}

// Drops one record: its data freed, its entry removed.
int32_t drop(uint16_t i) {
  State& s = st();
  // Read before the removal, which clears the entry or puts another record into it.
  int32_t size = s.entries[i].size;
  free_data(s.entries[i]);
  s.in_memory -= size;
  rmt_remove(i);
  return size;
}

// Drops from the oldest; the number dropped and the bytes freed.
int32_t purge(int32_t count, int16_t slot, bool discarded_only, int64_t bytes, int64_t* freed) {
  State& s = st();
  int32_t dropped = 0;
  int64_t total = 0;
  uint16_t i = s.lru_oldest;
  while (i) {
    // Taken before the drop, which clears the links of this entry.
    uint16_t next = s.entries[i].newer;
    const LoadedRecord& r = s.entries[i];
    if ((slot == 0 || rm_id_slot(r.id) == slot) && (!discarded_only || is_discarded(r))) {
      total += drop(i);
      ++dropped;
      // Dropping a head can move its first chained entry, which may be the very one the walk goes
      // to next. Without this step the walk would continue at an emptied entry and stop early.
      if (next == s.moved_from) next = s.moved_to;
      if ((count && dropped >= count) || (bytes && total >= bytes)) break;
    }
    i = next;
  }
  if (freed) *freed = total;
  return dropped;
}

// Makes room for a record of this size under the ceiling shared by assets, bitmap cache and
// records. Records are asked for half of the excess first: with 100 bytes too many, the oldest go
// until at least 50 are freed. What remains is asked of whichever of the other two holds the older
// item.
void budget(int32_t size) {
  State& s = st();
  int64_t excess = int64_t{iplasset_bytes_in_use()} +
                   (s.bitmap_cache ? s.bitmap_cache->bytes_in_use() : 0) + s.in_memory + size -
                   int64_t{mem_ceiling};
  if (excess <= 0) return;
  int64_t freed = 0;
  purge(0, 0, false, excess / 2, &freed);  // an excess of 1 asks for no limit
  excess -= freed;
  if (excess <= 0) return;
  // Without a bitmap cache the highest stamp stands in, so that any lower asset stamp wins.
  uint32_t cache_stamp = s.bitmap_cache ? s.bitmap_cache->oldest_stamp() : 0xFFFFFFFFu;
  uint32_t asset_stamp = iplasset_oldest_stamp();
  uint32_t wanted = static_cast<uint32_t>(std::min<int64_t>(excess, UINT32_MAX));
  if (cache_stamp <= asset_stamp) {
    if (s.bitmap_cache) s.bitmap_cache->free_bytes(wanted);
  } else {
    iplasset_free_bytes(wanted);
  }
}

// Each failed attempt gives up the oldest unlocked record, so the loop ends with a block or with
// an empty list and null.
MemBlockRef alloc_purging(int32_t size) {
  for (;;) {
    if (MemBlockRef b = mem_alloc(size, MEM_MOVABLE)) return b;
    if (!st().lru_oldest) return nullptr;
    drop(st().lru_oldest);
  }
}

// The world's node count for the per-node tables: word 0 of its header.
int32_t node_count(int16_t slot) {
  // Record 1 must exist with type 1 and hold at least the two bytes read here; otherwise the count
  // is -1.
  RecordDirEntry* e = rm_dir_entry(slot, 1);
  if (!e || e->type != 1) return -1;
  RecordLock header(rm_make_id(slot, 1));
  if (!header) return -1;
  return e->size >= 2 ? le16_get(header.get()) : -1;
}

uint8_t* chunk_load(void*, uint32_t id) { return rm_load(id); }
void chunk_release(void*, uint32_t id, int16_t all) { rm_release(id, all); }
int32_t chunk_size(void*, uint32_t id) { return rm_get_size(rm_id_slot(id), rm_id_number(id)); }
int16_t chunk_purge(void*, uint32_t id) { return rm_purge_record(id); }
// Lets the chunk code load and release records through this table, so both sides share one set of
// locks.
const ChunkRecordSource kChunkSource = {chunk_load, chunk_release, chunk_size, chunk_purge,
                                        nullptr};

}  // namespace

// --- The table ---------------------------------------------------------------------------

int16_t rm_init() {
  State& s = st();
  if (!s.ready) {
    try {
      s.entries.assign(1 + kHeads + kOverflowStep, LoadedRecord{});
    } catch (const std::bad_alloc&) {
      return 0;
    }
    s.overflow_capacity = kOverflowStep;
    s.overflow_used = 0;
    s.free_list = 0;
    s.lru_newest = s.lru_oldest = 0;
    s.lru_count = 0;
    s.in_memory = 0;
    s.ready = true;
  }
  htab_set_swap(swap_htab_block);
  chunk_set_record_source(&kChunkSource);
  swap_set_node_count(node_count);
  return 1;
}

// Frees locked and changed records too, so pointers handed out earlier are dead afterwards. The
// hooks go as well, since they lead back into this table.
void rm_tables_free() {
  State& s = st();
  if (!s.ready) return;
  for (size_t i = 1; i < s.entries.size(); ++i) {
    if (s.entries[i].id) free_data(s.entries[i]);
  }
  chunk_set_record_source(nullptr);
  swap_set_node_count(nullptr);
  htab_set_swap(nullptr);
  // Everything as at start-up but the bitmap cache, which installs itself
  // once and outlives the store's runs.
  State fresh;
  fresh.bitmap_cache = s.bitmap_cache;
  s = std::move(fresh);
}

// Null for index 0, an index past the end or an unused entry, so callers can test an index that
// may have gone stale.
LoadedRecord* rmt_at(uint16_t index) {
  State& s = st();
  return s.ready && index && index < s.entries.size() && s.entries[index].id ? &s.entries[index]
                                                                             : nullptr;
}

uint16_t rmt_find(RecordId id) {
  State& s = st();
  if (!s.ready || !id) return 0;
  for (uint16_t i = head_of(id); i; i = s.entries[i].next) {
    if (s.entries[i].id == id) return i;
  }
  return 0;
}

namespace {

// Growing may move the whole vector; a LoadedRecord reference taken before the call must not be
// used after it.
bool grow_overflow() {
  State& s = st();
  try {
    s.entries.resize(1 + kHeads + s.overflow_capacity + kOverflowStep);
  } catch (const std::bad_alloc&) {
    return false;  // the table stays as it is: purging makes room
  }
  s.overflow_capacity += kOverflowStep;
  return true;
}

}  // namespace

// Does not look for an entry with the same id, so the caller has to know there is none. An
// overflow index comes from the free list, then from entries never used, then from growth, and
// last from purging, discarded records first.
uint16_t rmt_add(RecordId id) {
  State& s = st();
  if (!s.ready || !id) return 0;
  for (;;) {
    // Worked out again on every round, because a purge may have emptied this very head.
    uint16_t head = head_of(id);
    if (!s.entries[head].id) {
      s.entries[head] = LoadedRecord{};
      s.entries[head].id = id;
      return head;
    }
    uint16_t i = 0;
    if (s.free_list) {
      i = s.free_list;
      s.free_list = s.entries[i].next;
    } else if (s.overflow_used < s.overflow_capacity) {
      i = static_cast<uint16_t>(1 + kHeads + s.overflow_used++);
    } else if (s.overflow_capacity < kOverflowMax && grow_overflow()) {
      // One purge may not be enough: a record that sat alone in another head frees no overflow
      // entry, so the loop goes on until a usable place turns up or nothing is left to purge.
      continue;
    } else if (purge(1, 0, true, 0, nullptr) == 0 && purge(1, 0, false, 0, nullptr) == 0) {
      rm_set_error(ERR_TOO_MANY_RECORDS);
      return 0;
    } else {
      continue;
    }
    s.entries[i] = LoadedRecord{};
    s.entries[i].id = id;
    // The new entry goes in directly behind the head, so the rest of the chain need not be walked.
    s.entries[i].next = s.entries[head].next;
    s.entries[head].next = i;
    return i;
  }
}

// Harmless for an entry that is not in the list; a neighbour of 0 means that the matching end of
// the list has to move instead.
void rmt_lru_unlink(uint16_t i) {
  State& s = st();
  LoadedRecord& r = s.entries[i];
  if (!(r.flags & RM_REC_IN_LRU)) return;
  if (r.newer) {
    s.entries[r.newer].older = r.older;
  } else {
    s.lru_newest = r.older;
  }
  if (r.older) {
    s.entries[r.older].newer = r.newer;
  } else {
    s.lru_oldest = r.newer;
  }
  r.newer = r.older = 0;
  r.flags &= static_cast<uint8_t>(~RM_REC_IN_LRU);
  --s.lru_count;
}

void rmt_lru_push(uint16_t i) {
  if (rmt_at(i) && !(st().entries[i].flags & RM_REC_IN_LRU)) lru_push_newest(i);
}

// Unlinks an entry from its chain and from the use list, but does not free its data. A head cannot
// simply be emptied while others are chained to it, as lookups start there. Removing head 70 with
// 1025 chained copies 1025 into 70, puts 1025 on the free list and leaves moved_from 1025,
// moved_to 70 for purge.
void rmt_remove(uint16_t i) {
  State& s = st();
  s.moved_from = s.moved_to = 0;
  if (!rmt_at(i)) return;
  rmt_lru_unlink(i);
  uint16_t head = head_of(s.entries[i].id);
  if (i != head) {
    uint16_t p = head;
    while (s.entries[p].next != i) p = s.entries[p].next;
    s.entries[p].next = s.entries[i].next;
    s.entries[i] = LoadedRecord{};
    s.entries[i].next = s.free_list;
    s.free_list = i;
    return;
  }
  uint16_t f = s.entries[head].next;
  if (!f) {
    s.entries[head] = LoadedRecord{};
    return;
  }
  // The first chained entry moves into the head, with its place in the list.
  LoadedRecord moved = s.entries[f];
  // The neighbours in the use list still name the old index and must be pointed at the head before
  // the old entry is cleared.
  if (moved.flags & RM_REC_IN_LRU) {
    if (moved.newer) {
      s.entries[moved.newer].older = head;
    } else {
      s.lru_newest = head;
    }
    if (moved.older) {
      s.entries[moved.older].newer = head;
    } else {
      s.lru_oldest = head;
    }
  }
  s.entries[head] = moved;
  s.entries[f] = LoadedRecord{};
  s.entries[f].next = s.free_list;
  s.free_list = f;
  s.moved_from = f;
  s.moved_to = head;
}

// Gives the block a fixed address but leaves the lock count and the use list to the caller. Null
// means the contents are gone.
uint8_t* rmt_lock(LoadedRecord* r) {
  if (r->ptr) return r->ptr;
  if (!r->handle || mem_is_discarded(mem_handle_ref(r->handle))) return nullptr;
  // Must come before the lock, so that the block cannot be discarded once its address is in use.
  mem_set_discardable(mem_handle_ref(r->handle), 0);
  r->ptr = static_cast<uint8_t*>(win::GlobalLock(r->handle));
  return r->ptr;
}

// Without clean_unlocked_only, locked and changed records go too, and with them the changes.
// Chained entries lie at higher indexes than their heads, so a move never carries a record behind
// the scan.
void rm_drop_slot(int16_t slot, bool clean_unlocked_only) {
  State& s = st();
  if (!s.ready) return;
  for (uint16_t i = 1; i < s.entries.size();) {
    LoadedRecord& r = s.entries[i];
    bool match = r.id && rm_id_slot(r.id) == slot &&
                 (!clean_unlocked_only || (!(r.flags & RM_REC_DIRTY) && r.locks == 0));
    if (match) {
      drop(i);  // a chained entry may have moved into this index: look again
      continue;
    }
    ++i;
  }
}

void rm_memory_add(int64_t delta) { st().in_memory += delta; }

// The result holds table indexes, which are good only until a removal moves an entry.
std::vector<uint16_t> rm_dirty_of_slot(int16_t slot) {
  State& s = st();
  std::vector<uint16_t> out;
  if (!s.ready) return out;
  for (uint16_t i = 1; i < s.entries.size(); ++i) {
    const LoadedRecord& r = s.entries[i];
    if (r.id && rm_id_slot(r.id) == slot && (r.flags & RM_REC_DIRTY)) out.push_back(i);
  }
  return out;
}

// --- Loading ----------------------------------------------------------------------------

uint8_t* rm_ref_load(RecordRef* ref) {
  rm_set_error(0);
  if (!ref || !st().ready) return nullptr;
  const RecordId id = ref->id;
  const int16_t slot = rm_id_slot(id);
  RecordFileSlot* s = rm_open_slot(slot);
  if (!s) return nullptr;
  RecordDirEntry* found = rm_dir_entry(slot, rm_id_number(id));
  if (!found) return nullptr;
  // Copied, because purging, reading and converting follow before the last use of these fields.
  const RecordDirEntry e = *found;
  ref->type = e.type;

  if (uint16_t i = rmt_find(id)) {
    LoadedRecord* r = &st().entries[i];
    // Off the list before it is locked, so that no purge can free a block in use.
    rmt_lru_unlink(i);
    if (uint8_t* p = rmt_lock(r)) {
      ++r->locks;
      return p;
    }
    // Changes or a reservation exist only in memory, and a lock means someone counts on this
    // entry, so none of these may be replaced by the bytes on file. A clean, unlocked record that
    // was discarded is dropped and read again.
    if (r->locks || (r->flags & (RM_REC_DIRTY | RM_REC_RESERVED))) return nullptr;
    drop(i);
  }

  const DamageSite site{.kind = e.type, .number = e.number, .offset = 0};
  if (e.method != 0 && e.method != REC_METHOD_STORED && e.method != REC_METHOD_ZLIB) {
    rm_set_error(damage(ERR_FILE_DAMAGED, site, "unknown storage method"));
    return nullptr;
  }
  // Stored records are their bytes: the sizes must agree, or a reader would
  // go past the block.
  if (e.method != REC_METHOD_ZLIB && e.stored_size != e.size) {
    rm_set_error(damage(ERR_FILE_DAMAGED, site, "stored size differs from size"));
    return nullptr;
  }
  // Done before the allocation and with the full size; the block allocated next holds the stored
  // bytes, which for a compressed record is a different size.
  budget(e.size);
  MemBlockRef block = alloc_purging(e.stored_size);
  if (!block) {
    rm_set_error(ERR_NO_MEMORY);
    return nullptr;
  }
  if (e.stored_size > 0) {
    if (int16_t rc = rm_io_read(s, e.offset, block, e.stored_size)) {
      mem_free(block);
      rm_set_error(rc);
      return nullptr;
    }
  }
  if (e.method == REC_METHOD_ZLIB) {
    uint8_t* decoded = nullptr;
    int32_t size = e.size;
    int16_t rc = unpack_coder(REC_METHOD_ZLIB)(block, e.stored_size, &decoded, &size, 0);
    // The packed bytes are finished with whether or not inflating worked.
    mem_free(block);
    if (rc) {
      rm_set_error(rc == ERR_FILE_DAMAGED
                       ? damage(rc, site, "compressed bytes do not inflate to the size")
                       : rc);
      return nullptr;
    }
    block = decoded;
  }
  if (e.byte_order != 1) {
    RecordLoadState state{1,        e.number,     e.type,      e.swap_flags, e.stored_size, e.size,
                          e.method, e.byte_order, e.reserved1, block,        slot};
    if (swap_record(&state, SWAP_TO_NATIVE) != ERR_NONE) {
      DamageSite at = site;
      int32_t offset = 0;
      // Asked while the block still exists, since it examines the bytes.
      const char* why = swap_refusal(block, e.size, &offset);
      at.offset = offset;
      mem_free(block);
      rm_set_error(
          damage(ERR_FILE_DAMAGED, at, why ? why : "fields do not convert to this byte order"));
      return nullptr;
    }
  }
  // Looked up this late because the conversion can call node_count, which locks another record and
  // may change the table.
  uint16_t i = rmt_add(id);
  if (!i) {
    mem_free(block);
    rm_set_error(ERR_NO_MEMORY);
    return nullptr;
  }
  LoadedRecord& r = st().entries[i];
  r.ptr = block;
  r.handle = static_cast<uint16_t>(win::GlobalHandle(block));
  r.locks = 1;
  r.size = e.size;
  st().in_memory += e.size;
  return block;
}

namespace {

// A by-reference call for a caller that has only the id: the reference
// lives for the call alone.
uint8_t* by_id(RecordId id, uint8_t* (*by_ref)(RecordRef*)) {
  RecordRef ref;
  rm_ref_init_any(&ref, id);
  uint8_t* p = by_ref(&ref);
  rm_ref_clear(&ref);
  return p;
}

}  // namespace

uint8_t* rm_load(RecordId id) { return by_id(id, rm_ref_load); }

// Takes off one lock, or all of them. A changed record keeps its pointer and stays off the use
// list even at zero locks, so purging cannot lose the changes; a reserved one is unlocked but not
// listed either.
void rm_ref_release(RecordRef* ref, int16_t all) {
  State& s = st();
  if (!ref) return;
  uint16_t i = rmt_find(ref->id);
  if (!i) return;
  LoadedRecord* r = &s.entries[i];
  if (r->locks == 0) return;
  r->locks = all ? 0 : r->locks - 1;
  if (r->locks || (r->flags & RM_REC_DIRTY)) return;
  if (r->ptr) {
    r->handle = mem_handle_unlock(r->ptr);
    r->ptr = nullptr;
    mem_set_discardable(mem_handle_ref(r->handle), 1);
  }
  if (r->flags & RM_REC_RESERVED) return;
  // Tested before this record is pushed: with a limit of 10, a list of 11 loses its oldest and is
  // back at 11 after the push.
  if (s.lru_count > s.lru_limit && s.lru_oldest) {
    // The drop may move this record to another index, so it is found again by its id.
    RecordId keep = r->id;
    drop(s.lru_oldest);
    i = rmt_find(keep);
  }
  lru_push_newest(i);
}

void rm_release(RecordId id, int16_t all) {
  RecordRef ref;
  rm_ref_init_any(&ref, id);
  rm_ref_release(&ref, all);
}

// Adds no lock: the pointer lasts only as long as the lock someone else holds. A record in memory
// with no locks gives null.
uint8_t* rm_ref_get_loaded(const RecordRef* ref) {
  uint16_t i = ref ? rmt_find(ref->id) : 0;
  return i && st().entries[i].locks ? st().entries[i].ptr : nullptr;
}

uint8_t* rm_get_loaded(RecordId id) {
  RecordRef ref;
  rm_ref_init_any(&ref, id);
  return rm_ref_get_loaded(&ref);
}

// Works only with exactly one lock, as any other holder would be left with the old address. The
// old block is not freed here, and the recorded size and byte total stay as they are.
int16_t rm_ref_replace_loaded(const RecordRef* ref, uint8_t* block) {
  State& s = st();
  uint16_t i = ref ? rmt_find(ref->id) : 0;
  if (!i || s.entries[i].locks != 1 || !block) return 0;
  s.entries[i].ptr = block;
  s.entries[i].handle = static_cast<uint16_t>(win::GlobalHandle(block));
  return 1;
}

int16_t rm_replace_loaded(RecordId id, uint8_t* block) {
  RecordRef ref;
  rm_ref_init_any(&ref, id);
  return rm_ref_replace_loaded(&ref, block);
}

// The caller owns the result and must free it. A clean record with no other user gives up its own
// block; otherwise the caller gets a copy and the loaded record stays.
uint8_t* rm_ref_take(RecordRef* ref) {
  uint8_t* p = rm_ref_load(ref);
  if (!p) return nullptr;
  uint16_t i = rmt_find(ref->id);
  LoadedRecord& r = st().entries[i];
  if (r.locks == 1 && !(r.flags & (RM_REC_DIRTY | RM_REC_RESERVED))) {
    st().in_memory -= r.size;
    // Cleared so that the entry no longer refers to the block now owned by the caller; drop would
    // have freed it.
    r.ptr = nullptr;
    r.handle = 0;
    rmt_remove(i);
    return p;
  }
  uint8_t* copy = mem_dup_bytes(p, r.size);
  rm_ref_release(ref, 0);
  if (!copy) rm_set_error(ERR_NO_MEMORY);
  return copy;
}

uint8_t* rm_take(RecordId id) { return by_id(id, rm_ref_take); }

int16_t rm_is_available(RecordId id) {
  RecordRef ref;
  rm_ref_init_any(&ref, id);
  return rm_ref_is_available(&ref);
}

// Answers without loading: the record is in memory, or it has a directory entry and its file
// handle is usable.
int16_t rm_ref_is_available(const RecordRef* ref) {
  if (!ref) return 0;
  const RecordId id = ref->id;
  if (uint16_t i = rmt_find(id)) {
    if (!is_discarded(st().entries[i])) return 1;
  }
  RecordFileSlot* s = rm_open_slot(rm_id_slot(id));
  if (s && rm_dir_entry(rm_id_slot(id), rm_id_number(id)) && fs_handle_usable(s->handle)) return 1;
  return 0;
}

// --- Purging ----------------------------------------------------------------------------

void rm_set_lru_limit(int32_t count) {
  State& s = st();
  s.lru_limit = static_cast<int16_t>(std::clamp<int32_t>(count, 0, RM_LRU_MAX));
  // The test is needed because purge takes a count of 0 as no limit. With 12 listed and a new
  // limit of 8, the 4 oldest go.
  if (s.lru_count > s.lru_limit) purge(s.lru_count - s.lru_limit, 0, false, 0, nullptr);
}

int16_t rm_get_lru_limit() { return st().lru_limit; }
int32_t rm_lru_count() { return st().lru_count; }

int32_t rm_purge(int32_t count, int16_t slot, int16_t discarded_only, int32_t bytes) {
  if (!st().ready) return 0;
  return purge(count, slot, discarded_only != 0, bytes, nullptr);
}

int32_t rm_purge_all() { return rm_purge(0, 0, 0, 0); }
int32_t rm_purge_discarded() { return rm_purge(0, 0, 1, 0); }
int32_t rm_purge_some() { return rm_purge_discarded() + rm_purge(1, 0, 0, 0); }

// A record outside the use list is refused with 0, whether it is locked, changed or reserved.
int16_t rm_ref_purge_record(RecordRef* ref) {
  uint16_t i = ref ? rmt_find(ref->id) : 0;
  if (!i || !(st().entries[i].flags & RM_REC_IN_LRU)) return 0;
  drop(i);
  return 1;
}

int16_t rm_purge_record(RecordId id) {
  RecordRef ref;
  rm_ref_init_any(&ref, id);
  return rm_ref_purge_record(&ref);
}

// Counts only records on the use list, that is, what purging could free; rm_memory_in_use gives
// the total for all.
uint32_t rm_loaded_bytes() {
  State& s = st();
  int64_t total = 0;
  for (uint16_t i = s.lru_oldest; i; i = s.entries[i].newer) total += s.entries[i].size;
  return static_cast<uint32_t>(total);
}

// Held at 0 from below, as a negative total would turn into a huge unsigned number.
uint32_t rm_memory_in_use() { return static_cast<uint32_t>(std::max<int64_t>(st().in_memory, 0)); }

// 0 means either unlocked or not in the table.
int16_t rm_lock_count(RecordId id) {
  uint16_t i = rmt_find(id);
  return i ? static_cast<int16_t>(st().entries[i].locks) : 0;
}

// Only the pointer is kept, so the sharer must live as long as it is installed; null takes it out
// of the budget.
void rm_set_bitmap_cache(const RmMemorySharer* sharer) { st().bitmap_cache = sharer; }
