/*
 * Keeps open record stores as slots in memory (header, directory, list of free areas) and carries
 * them to and from their files. An open checks the header and the directory first; a writable slot
 * then gets a second directory place, so the committed directory stays whole. New data goes into
 * holes or to the end through rm_place, and a commit writes the directory before the header that
 * refers to it. Slot accesses to the file run between rm_io_begin and rm_io_end, because the
 * handle rests closed otherwise and its number may change.
 */
#include "core/store/rm_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "core/files/fsp.h"
#include "core/mem/bytes.h"
#include "core/mem/damage.h"
#include "core/mem/err.h"
#include "core/store/rm_load.h"
#include "core/store/rm_private.h"
#include "core/store/swap.h"
#include "core/text/syserr.h"

namespace {

// One element more than RM_SLOTS, so slot numbers 1 to 25 index it directly; rm_slot does not hand
// out element 0.
std::array<RecordFileSlot, RM_SLOTS + 1> slots{};
int16_t store_error = 0;

constexpr int32_t kDirGrowth = 960;  // 32 entries

// Called where a handle cannot be reopened or closed for the moment. The slot would be left
// without its file, so control does not come back.
[[noreturn]] void internal_error(int line) {
  syserr_internal("%s, %d", "record", static_cast<int16_t>(line));
}

// Works in 64 bits and caps the result at INT32_MAX, so a size near 2 GB does not wrap. A unit of
// 0 or 1 leaves v as it is. With v 5000 and unit 4096, 9095 / 4096 is 2, giving 8192.
int32_t round_up(int64_t v, int32_t unit) {
  if (unit > 1) v = (v + unit - 1) / unit * unit;
  return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
}

// --- Header and directory in file form -----------------------------------------------

void header_from_bytes(const uint8_t* b, RmStoreHeader* h) {
  // This table follows the order of the eight longs in the file, and header_to_bytes lists the
  // same fields in the same order; change both together. Bytes 0 to 73 are read, so the buffer
  // must hold at least 74.
  int32_t* fields[] = {&h->version, &h->end,        &h->area,  &h->dir_size,
                       &h->count,   &h->dir_offset, &h->holes, &h->live};
  for (int i = 0; i < 8; ++i) *fields[i] = static_cast<int32_t>(le32_get(b + 4 * i));
  h->zero = le16_get(b + 32);
  std::memcpy(h->reserved, b + 34, 20);
  h->flags = le16_get(b + 54);
  h->order = b[56];
  std::memcpy(h->reserved2, b + 57, 17);
}

// The order byte is written as the struct holds it, so a caller sets order to 1 first to match the
// little-endian numbers.
void header_to_bytes(const RmStoreHeader& h, uint8_t* b) {
  const int32_t fields[] = {h.version, h.end,        h.area,  h.dir_size,
                            h.count,   h.dir_offset, h.holes, h.live};
  for (int i = 0; i < 8; ++i) le32_put(b + 4 * i, static_cast<uint32_t>(fields[i]));
  le16_put(b + 32, h.zero);
  std::memcpy(b + 34, h.reserved, 20);
  le16_put(b + 54, h.flags);
  b[56] = h.order;
  std::memcpy(b + 57, h.reserved2, 17);
}

// The other platform's header: eight longs, a word, 20 bytes as they are, a word.
void swap_header_bytes(uint8_t* b) {
  // The byte at 56 stays as read: read_directory later tells from it that the entries are
  // big-endian too.
  swap_bytes32_n(b, 8);
  swap_bytes16_n(b + 32, 1);
  swap_bytes16_n(b + 54, 1);
}

// Reads field by field at fixed offsets, because the 30 bytes in the file are packed while the
// struct in memory may have padding.
RecordDirEntry entry_from_bytes(const uint8_t* b, bool big) {
  auto g16 = [&](int at) { return big ? be16_get(b + at) : le16_get(b + at); };
  auto g32 = [&](int at) { return big ? be32_get(b + at) : le32_get(b + at); };
  RecordDirEntry e{};
  e.number = static_cast<int32_t>(g32(0));
  e.type = static_cast<int16_t>(g16(4));
  e.swap_flags = g16(6);
  e.stored_size = static_cast<int32_t>(g32(8));
  e.size = static_cast<int32_t>(g32(12));
  e.method = static_cast<int16_t>(g16(16));
  e.byte_order = b[18];
  e.reserved1 = b[19];
  e.reserved2 = static_cast<int32_t>(g32(20));
  e.offset = static_cast<int32_t>(g32(24));
  e.flags = g16(28);
  return e;
}

void entry_to_bytes(const RecordDirEntry& e, uint8_t* b) {
  le32_put(b + 0, static_cast<uint32_t>(e.number));
  le16_put(b + 4, static_cast<uint16_t>(e.type));
  le16_put(b + 6, e.swap_flags);
  le32_put(b + 8, static_cast<uint32_t>(e.stored_size));
  le32_put(b + 12, static_cast<uint32_t>(e.size));
  le16_put(b + 16, static_cast<uint16_t>(e.method));
  b[18] = e.byte_order;
  b[19] = e.reserved1;
  le32_put(b + 20, static_cast<uint32_t>(e.reserved2));
  le32_put(b + 24, static_cast<uint32_t>(e.offset));
  le16_put(b + 28, 0);  // "placed" is never stored
}

// The directory as written: its entries, zero-filled to its capacity.
std::vector<uint8_t> dir_bytes(const RecordFileSlot* s) {
  // The larger of the two sizes counts, so entries are not cut off when the capacity lags behind.
  // With 2 entries and a capacity of 960, 60 bytes of entries are followed by 900 zeros.
  std::vector<uint8_t> out(std::max<size_t>(s->dir_capacity, s->dir.size() * RM_DIR_ENTRY_SIZE));
  for (size_t i = 0; i < s->dir.size(); ++i) entry_to_bytes(s->dir[i], &out[i * RM_DIR_ENTRY_SIZE]);
  return out;
}

void slot_clear(RecordFileSlot* s) { *s = RecordFileSlot{}; }

// --- Free space ---------------------------------------------------------------------

void build_holes(RecordFileSlot* s) {
  // Free space is the gaps between used areas: they are collected, sorted by offset and swept,
  // with `reached` as the end of what is covered so far. With used bytes 0-99 and 150-199 and a
  // current_end of 260, the holes are {100, 50} and {200, 60}, and header.holes becomes 110.
  std::vector<RecordHole> used;
  for (const RecordDirEntry& e : s->dir) {
    if (e.offset > 0 && e.stored_size > 0) used.push_back({e.offset, e.stored_size});
  }
  // Both directories count as used: until a new header is written, the one in the file still
  // refers to the old directory.
  if (s->dir_place.offset) used.push_back({s->dir_place.offset, s->dir_place.size});
  if (s->dir_old.offset) used.push_back({s->dir_old.offset, s->dir_old.size});
  // Bytes up to the end of the store header are used, so no hole starts at 0, the offset that
  // means "no place" elsewhere.
  used.push_back({0, s->data_offset + RM_HEADER_SIZE});
  // A one-byte stop at current_end makes free space behind the last used area show up as a gap.
  used.push_back({s->current_end, 1});
  std::sort(used.begin(), used.end(), [](const RecordHole& a, const RecordHole& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.size < b.size;
  });
  s->holes.clear();
  int64_t total = 0, reached = 0;
  for (const RecordHole& u : used) {
    if (u.offset > reached) {
      s->holes.push_back({static_cast<int32_t>(reached), static_cast<int32_t>(u.offset - reached)});
      total += u.offset - reached;
    }
    reached = std::max<int64_t>(reached, int64_t{u.offset} + u.size);
  }
  // Smallest first, so the first hole that fits in rm_hole_take is also the tightest.
  std::sort(s->holes.begin(), s->holes.end(), [](const RecordHole& a, const RecordHole& b) {
    return a.size != b.size ? a.size < b.size : a.offset < b.offset;
  });
  s->header.holes = static_cast<int32_t>(total);
}

// --- Reading a directory -----------------------------------------------------------------

int16_t read_directory(RecordFileSlot* s, int32_t file_length) {
  // Fills s->dir, turns older layouts into version 5 in memory, then checks the entries. The
  // header must be in native byte order already. Its numbers come from the file, so they are
  // tested in 64 bits before memory is taken or bytes are read by them.
  RmStoreHeader& h = s->header;
  const bool big = h.order != 1;
  const int32_t entry_size = h.version == 2 ? 10 : h.version < 5 ? 16 : RM_DIR_ENTRY_SIZE;
  // The entries must fit the directory and the directory the file.
  if (h.count < 0 || h.dir_size < 0 || int64_t{h.count} * entry_size > h.dir_size) {
    return damage_in_file(ERR_FILE_DAMAGED, s->data_offset, "the entries do not fit the directory");
  }
  // Up to version 3 the directory follows the header and the `area` bytes of data; from version 4
  // on the header names its offset.
  const int64_t dir_at =
      h.version <= 3 ? int64_t{s->data_offset} + RM_HEADER_SIZE + h.area : h.dir_offset;
  if (dir_at < 0 || dir_at + h.dir_size > file_length)
    return damage_in_file(ERR_FILE_DAMAGED, s->data_offset, "the directory lies outside the file");
  // Older directories grow to 30-byte entries: they must still fit 32 bits.
  if (h.version < 5 && int64_t{h.count} * RM_DIR_ENTRY_SIZE > INT32_MAX)
    return damage_in_file(ERR_FILE_DAMAGED, s->data_offset, "too many entries to widen");
  const int32_t dir_offset = static_cast<int32_t>(dir_at);
  const int32_t file_dir_size = h.dir_size;
  std::vector<uint8_t> raw(static_cast<size_t>(h.dir_size));
  if (h.dir_size > 0) {
    if (int16_t rc = rm_io_read(s, dir_offset, raw.data(), h.dir_size)) return rc;
  }
  s->dir.clear();
  s->dir.reserve(static_cast<size_t>(h.count));
  const bool indexed = h.flags & 1;
  for (int32_t i = 0; i < h.count; ++i) {
    const uint8_t* b = &raw[static_cast<size_t>(i) * entry_size];
    RecordDirEntry e{};
    if (h.version == 5) {
      e = entry_from_bytes(b, big);
      if (!indexed) e.flags = 0;
    } else {
      // Entries before version 5 give only a number, a place, a size and, in versions 3 and 4,
      // flags. They become untyped records stored as they are, with equal sizes in file and
      // memory.
      e.number = static_cast<int16_t>(le16_get(b));
      e.type = -1;
      e.swap_flags = 0;
      e.method = REC_METHOD_STORED;
      e.byte_order = 1;
      // A stored offset of 132 in a store at 500 becomes 132 + 500 - 32 = 600.
      if (h.version == 2) {
        // Offsets of this version count from 32 bytes before the store.
        const int64_t offset = int64_t{static_cast<int32_t>(le32_get(b + 2))} + s->data_offset - 32;
        if (offset < 0 || offset > INT32_MAX)
          return damage_in_file(ERR_FILE_DAMAGED, dir_at + int64_t{i} * entry_size,
                                "an entry's offset lies outside 32 bits");
        e.offset = static_cast<int32_t>(offset);
        e.size = static_cast<int32_t>(le32_get(b + 6));
      } else {
        e.flags = le16_get(b + 2);
        e.offset = static_cast<int32_t>(le32_get(b + 8));
        e.size = static_cast<int32_t>(le32_get(b + 12));
      }
      e.stored_size = e.size;
    }
    // In an indexed directory the position gives the number: entry 0 is record 1. rm_dir_search
    // counts on this and does not look at the numbers there.
    if (indexed) e.number = i + 1;
    // Whatever the file holds, nothing in it was placed since the last commit.
    e.flags &= static_cast<uint16_t>(~RM_ENTRY_PLACED);
    s->dir.push_back(e);
  }
  // The committed directory's bytes stay reserved until the next commit.
  s->dir_old = {file_dir_size > 0 ? dir_offset : 0, file_dir_size, 0};
  if (h.version < 5) {
    // From here on the header describes the 30-byte layout, so 10 entries make 300 bytes whatever
    // they took in the file. The old directory's real place and size live on in dir_old.
    h.dir_size = h.count * RM_DIR_ENTRY_SIZE;
    h.dir_offset = 0;
    h.version = 5;
  }
  s->dir_capacity = h.dir_size;

  // Every entry inside the file, after the store header, not over the
  // directory nor over another entry, numbers rising.
  std::vector<RecordHole> areas;
  const int64_t data_start = int64_t{s->data_offset} + RM_HEADER_SIZE;
  for (size_t i = 0; i < s->dir.size(); ++i) {
    const RecordDirEntry& e = s->dir[i];
    const DamageSite site{.kind = e.type, .number = e.number, .offset = 0};
    if (e.stored_size < 0 || e.offset < 0 || e.size < 0)
      return damage(ERR_FILE_DAMAGED, site, "a negative size or offset in its entry");
    if (int64_t{e.offset} + e.stored_size > file_length)
      return damage(ERR_FILE_DAMAGED, site, "its bytes pass the end of the file");
    if (!indexed && i > 0 && e.number <= s->dir[i - 1].number)
      return damage(ERR_FILE_DAMAGED, site, "its number does not rise in the directory");
    // An empty record holds no bytes, so it can neither lie before the store nor overlap another.
    if (e.stored_size == 0) continue;
    if (e.offset < data_start)
      return damage(ERR_FILE_DAMAGED, site, "its bytes lie before the store");
    areas.push_back({e.offset, e.stored_size});
  }
  if (file_dir_size > 0) areas.push_back({dir_offset, file_dir_size});
  std::sort(areas.begin(), areas.end(),
            [](const RecordHole& a, const RecordHole& b) { return a.offset < b.offset; });
  // With the areas sorted by offset, comparing neighbours is enough: if two areas overlap, some
  // neighbouring pair does too.
  for (size_t i = 1; i < areas.size(); ++i) {
    if (int64_t{areas[i - 1].offset} + areas[i - 1].size > areas[i].offset)
      return damage_in_file(ERR_FILE_DAMAGED, areas[i].offset, "two records share bytes");
  }
  return ERR_NONE;
}

// Rewrites the directory where it stands while that place is large enough; otherwise rm_place
// takes a new one and writes it in the same call. dir_place is cleared after a commit, so the
// committed directory is not written over.
int16_t write_directory(RecordFileSlot* s) {
  std::vector<uint8_t> bytes = dir_bytes(s);
  if (!s->dir_place.offset || s->dir_place.size < static_cast<int32_t>(bytes.size())) {
    s->dir_capacity = static_cast<int32_t>(bytes.size());
    return rm_place(s, &s->dir_place, s->dir_capacity, RM_PLACE_DIRECTORY, bytes.data());
  }
  return rm_io_write(s, s->dir_place.offset, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The handle in use when an open failed: a virtual one may have replaced
// the number the caller opened.
FileHandle failed_handle = 0;

// The handle is saved before the slot is cleared, because open_slot needs it to tell its caller
// which one to close. Nothing is closed here.
int16_t fail_open(RecordFileSlot* s, int16_t rc) {
  failed_handle = s->handle;
  slot_clear(s);
  return store_error = rc;
}

bool same_entry(const RecordDirEntry& a, const RecordDirEntry& b) {
  return a.number == b.number && a.type == b.type && a.swap_flags == b.swap_flags &&
         a.stored_size == b.stored_size && a.size == b.size && a.method == b.method &&
         a.byte_order == b.byte_order && a.reserved1 == b.reserved1 && a.reserved2 == b.reserved2 &&
         a.offset == b.offset && a.flags == b.flags;
}

// Letters are raised to capitals first, so "exe" and "Exe" match as well. A spec whose extension
// cannot be had is not an EXE.
bool is_exe(FileSpecRoot* spec) {
  char ext[4] = {};
  if (fsp_get_ext(spec, ext) != 0) return false;
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return std::strcmp(ext, "EXE") == 0;
}

}  // namespace

// --- Slots and refs -------------------------------------------------------------------

RecordFileSlot* rm_slot(int16_t slot) {
  return slot >= 1 && slot <= RM_SLOTS ? &slots[slot] : nullptr;
}

// Null for a number out of range as well as for a closed slot, so callers need only this one
// check.
RecordFileSlot* rm_open_slot(int16_t slot) {
  RecordFileSlot* s = rm_slot(slot);
  return s && (s->flags & RM_SLOT_OPEN) ? s : nullptr;
}

// Indexed means that record n sits at position n - 1. Such a directory takes no inserts and no
// changed entries until a commit clears the bit.
bool rm_is_indexed(const RecordFileSlot* s) { return s->header.flags & 1; }

int16_t rm_get_error() { return store_error; }
int16_t rm_set_error(int16_t code) { return store_error = code; }

RecordRef rm_ref_set(RecordRef* ref, int16_t type, RecordId id) {
  *ref = RecordRef{1, type, id};
  return *ref;
}
int16_t rm_ref_init(RecordRef* ref, int16_t type, RecordId id) {
  rm_ref_set(ref, type, id);
  return 0;
}
int16_t rm_ref_init_any(RecordRef* ref, RecordId id) { return rm_ref_init(ref, -1, id); }
void rm_ref_clear(RecordRef* ref) { *ref = RecordRef{}; }
void rm_ref_done(RecordRef* ref) { *ref = RecordRef{}; }

// --- File access ---------------------------------------------------------------------

void rm_io_begin(RecordFileSlot* s) {
  // Calls nest, and only the outermost one reopens the file; each needs its rm_io_end on every
  // path out. The reopened handle may have another number, so read s->handle again afterwards. A
  // store without a file has handle 0 and skips this.
  if (!s->handle) return;
  if (s->io_depth++ == 0) {
    FileHandle h = fs_reopen(s->handle);
    if (!h) internal_error(__LINE__);
    s->handle = h;
  }
}

void rm_io_end(RecordFileSlot* s) {
  if (!s->handle || s->io_depth == 0) return;
  if (--s->io_depth == 0) {
    FileHandle h = fs_temp_close(s->handle);
    if (!h) internal_error(__LINE__);
    s->handle = h;
  }
}

int16_t rm_io_read(RecordFileSlot* s, int32_t offset, void* buffer, int32_t count) {
  if (!s->handle) return ERR_SHORT_READ;
  rm_io_begin(s);
  // Cleared first, so that a nonzero error after a short read does not stem from an earlier
  // access. A read that ends early without an error gives ERR_SHORT_READ.
  fs_set_error(0);
  int32_t got = fs_read(s->handle, buffer, count, 0, offset);
  rm_io_end(s);
  if (got == count) return ERR_NONE;
  int16_t rc = fs_get_error();
  return rc ? rc : ERR_SHORT_READ;
}

int16_t rm_io_write(RecordFileSlot* s, int32_t offset, const void* data, int32_t count) {
  // A store in memory goes through the same calls as one with a file, so having nowhere to write
  // counts as success.
  if (!s->handle || count == 0) return ERR_NONE;
  rm_io_begin(s);
  fs_set_error(0);
  // Places are taken in any order; a memory file cannot be written beyond
  // its end (a disk file fills the gap itself), so it is grown first.
  if (s->handle >= FH_MEMORY_BASE) {
    int32_t length = fs_get_length(s->handle);
    if (length >= 0 && offset > length && fs_set_length(s->handle, offset) < 0) {
      rm_io_end(s);
      return fs_get_error() ? fs_get_error() : FS_ERR_FULL;
    }
  }
  int32_t put = fs_write(s->handle, data, count, 0, offset);
  rm_io_end(s);
  if (put == count) return ERR_NONE;
  int16_t rc = fs_get_error();
  return rc ? rc : FS_ERR_FULL;
}

// --- Holes ----------------------------------------------------------------------------

int32_t rm_hole_take(RecordFileSlot* s, int32_t size) {
  // The whole hole leaves the list and rm_hole_add puts the rest back: taking 30 bytes from {500,
  // 80} returns 500 and leaves {530, 50}. An answer of 0 means that no hole is large enough.
  if (size <= 0) return 0;
  for (size_t i = 0; i < s->holes.size(); ++i) {
    if (s->holes[i].size < size) continue;
    RecordHole h = s->holes[i];
    s->holes.erase(s->holes.begin() + static_cast<ptrdiff_t>(i));
    s->header.holes -= h.size;
    if (h.size > size) rm_hole_add(s, h.offset + size, h.size - size);
    return h.offset;
  }
  return 0;
}

void rm_hole_add(RecordFileSlot* s, int32_t offset, int32_t size) {
  if (size <= 0 || offset <= 0) return;
  // Merge with a neighbour on either side (one pass).
  for (size_t i = 0; i < s->holes.size();) {
    // After a merge i stays, because the erase moved the next hole there. Adding {150, 50} to the
    // holes {100, 50} and {200, 40} grows it to {100, 100} and then {100, 140}; header.holes loses
    // 50 and 40 and gains 140 at the end.
    RecordHole h = s->holes[i];
    if (h.offset + h.size == offset || offset + size == h.offset) {
      s->header.holes -= h.size;
      offset = std::min(offset, h.offset);
      size += h.size;
      s->holes.erase(s->holes.begin() + static_cast<ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  // Going in before the first hole at least as large keeps the list ascending by size, as
  // rm_hole_take needs it.
  auto at = std::find_if(s->holes.begin(), s->holes.end(),
                         [&](const RecordHole& h) { return h.size >= size; });
  try {
    s->holes.insert(at, {offset, size});
  } catch (const std::bad_alloc&) {
    return;  // a list that cannot grow loses the space until the next commit
  }
  s->header.holes += size;
}

// Finds room for size bytes, writes them if the kind asks for it, and only then updates *place,
// which a failure leaves unchanged. A directory is written at once, a record only in write-at-once
// mode on a writable slot, and RM_PLACE_RESERVE just makes the file long enough. Otherwise the
// space is only booked.
int16_t rm_place(RecordFileSlot* s, RmPlace* place, int32_t size, int16_t kind, const void* data) {
  // File offsets are 32-bit: a place that would end beyond them cannot be had.
  if (size < 0 || int64_t{s->current_end} + size > INT32_MAX) return FS_ERR_FULL;
  rm_io_begin(s);
  int32_t at;
  bool reused = false;
  // The old place serves again only for the same size, and only when it was taken since the last
  // commit or the slot is in overwrite mode. Otherwise the data moves, and the committed bytes
  // stay whole.
  if (place->offset && size == place->size &&
      ((place->flags & RM_ENTRY_PLACED) || (s->flags & RM_SLOT_OVERWRITE))) {
    at = place->offset;
    reused = true;
  } else if (size == 0) {
    at = 0;
  } else {
    at = rm_hole_take(s, size);
    if (!at) at = s->current_end;
  }
  const int32_t old_end = s->current_end;
  if (size > 0 && int64_t{at} + size > s->current_end) s->current_end = at + size;
  int16_t rc = ERR_NONE;
  const bool writable = !(s->flags & RM_SLOT_READ_ONLY);
  if (kind == RM_PLACE_RESERVE && s->handle && writable) {
    int32_t length = fs_get_length(s->handle);
    // Growth goes by whole clusters: a current_end of 5000 with clusters of 4096 asks for 8192
    // bytes.
    int32_t wanted = std::max(round_up(s->current_end, s->cluster), s->committed_end);
    if (length >= 0 && wanted > length && fs_set_length(s->handle, wanted) < 0) {
      rc = fs_get_error() ? fs_get_error() : FS_ERR_FULL;
    }
  } else if (size > 0 &&
             (kind == RM_PLACE_DIRECTORY ||
              (kind == RM_PLACE_RECORD && (s->flags & RM_SLOT_WRITE_AT_ONCE) && writable))) {
    if (data) rc = rm_io_write(s, at, data, size);
  }
  if (rc != ERR_NONE) {
    // The space taken goes back.
    if (!reused && size > 0) {
      // Space taken at the end is undone by moving the end back, space from a hole by returning it
      // to the list. With old_end 1000, a place at 1000 resets the end, while one at 600 becomes a
      // hole again.
      if (at >= old_end) {
        s->current_end = old_end;
      } else {
        rm_hole_add(s, at, size);
      }
    }
  } else {
    // An uncommitted place that moves is free again; a committed one stays
    // reserved until the next commit.
    if (!reused && place->offset && place->size > 0 && (place->flags & RM_ENTRY_PLACED)) {
      rm_hole_add(s, place->offset, place->size);
    }
    place->offset = at;
    place->size = size;
    place->flags |= RM_ENTRY_PLACED;
  }
  rm_io_end(s);
  return rc;
}

// --- Directory -------------------------------------------------------------------------

int32_t rm_dir_search(int16_t slot, int16_t number) {
  // Answers the record's position or, when it is missing, ~position of where it belongs, which is
  // negative even for position 0. rm_dir_put hands ~i on to rm_dir_insert. A closed slot and an
  // empty directory both answer ~0.
  RecordFileSlot* s = rm_open_slot(slot);
  if (!s || s->dir.empty()) return ~0;
  const int32_t n = static_cast<int32_t>(s->dir.size());
  if (rm_is_indexed(s)) {
    if (number >= 1 && int64_t{number} * RM_DIR_ENTRY_SIZE <= s->header.dir_size && number <= n) {
      return number - 1;
    }
    return number < 1 ? ~0 : ~std::min<int32_t>(number - 1, n);
  }
  // The last hit is checked against the directory itself, so a cached position that no longer fits
  // leads to a search, not to a wrong record.
  if (s->cache_number == number && s->cache_index >= 0 && s->cache_index < n &&
      s->dir[s->cache_index].number == number) {
    return s->cache_index;
  }
  int32_t lo = 0, hi = n - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    // Guesses that the numbers run without gaps from mid to the target. Searching 9 in 1, 2, 3, 7,
    // 8, 9: position 2 (number 3) guesses 8, out of range; position 4 (number 8) guesses 5, which
    // holds 9. After a wrong guess the step is plain binary search.
    int64_t guess = mid + (int64_t{number} - s->dir[mid].number);
    if (guess >= lo && guess <= hi && s->dir[guess].number == number) {
      mid = static_cast<int32_t>(guess);
    }
    int32_t at = s->dir[mid].number;
    if (at == number) {
      s->cache_number = number;
      s->cache_index = static_cast<int16_t>(mid);
      return mid;
    }
    if (at < number) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // lo is now the first position with a larger number: searching 5 in 1, 2, 3, 7 ends with lo 3
  // and answers -4.
  return ~lo;
}

// The pointer leads into the directory's vector, so an insert, a removal or the closing of the
// slot makes it invalid.
RecordDirEntry* rm_dir_entry(int16_t slot, int16_t number) {
  int32_t i = rm_dir_search(slot, number);
  return i >= 0 ? &rm_slot(slot)->dir[i] : nullptr;
}

// index must be the position rm_dir_search gave for this number. The rising order is not checked
// here, and the binary search depends on it.
int16_t rm_dir_insert(int16_t slot, int32_t index, const RecordDirEntry& entry) {
  RecordFileSlot* s = rm_open_slot(slot);
  if (!s) return ERR_GENERAL;
  if (rm_is_indexed(s)) return ERR_FIXED_INDEX;
  const int32_t old_capacity = s->dir_capacity;
  try {
    s->dir.insert(s->dir.begin() + index, entry);
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  s->cache_number = 0;
  int32_t needed = static_cast<int32_t>(s->dir.size()) * RM_DIR_ENTRY_SIZE;
  if (needed > s->dir_capacity) {
    // Takes 32 entries more than needed, so the directory does not move at each insert. From
    // capacity 0, the first entry gives 30 + 960 = 990 bytes, enough for 33; the 34th needs 1020
    // and gives 1980.
    s->dir_capacity = needed + kDirGrowth;
    if (s->handle && !(s->flags & RM_SLOT_READ_ONLY)) {
      int16_t rc;
      try {
        std::vector<uint8_t> bytes = dir_bytes(s);
        rc = rm_place(s, &s->dir_place, s->dir_capacity, RM_PLACE_DIRECTORY, bytes.data());
      } catch (const std::bad_alloc&) {
        rc = ERR_NO_MEMORY;
      }
      if (rc) {
        // Entry and capacity both go back, so a directory that finds no room is as it was before
        // the call.
        s->dir.erase(s->dir.begin() + index);
        s->dir_capacity = old_capacity;
        return rc;
      }
    } else {
      // Nothing is written now; offset 0 makes write_directory take a fresh place when it runs.
      s->dir_place.offset = 0;
    }
  }
  return ERR_NONE;
}

// An index out of range, such as the negative answer of a failed search, is ignored. The capacity
// stays, and the record's own bytes in the file are not given back here.
void rm_dir_remove(int16_t slot, int32_t index) {
  RecordFileSlot* s = rm_open_slot(slot);
  if (!s || index < 0 || index >= static_cast<int32_t>(s->dir.size())) return;
  s->dir.erase(s->dir.begin() + index);
  s->cache_number = 0;
}

// Replaces the entry when the number is there, else inserts it. The number comes from the
// directory or the id, not from *entry, so a replacement cannot disturb the order.
int16_t rm_dir_put(RecordId id, const RecordDirEntry* entry) {
  int16_t slot = rm_id_slot(id), number = rm_id_number(id);
  RecordFileSlot* s = rm_open_slot(slot);
  if (!s || !entry) return store_error = ERR_GENERAL;
  int32_t i = rm_dir_search(slot, number);
  if (i >= 0) {
    RecordDirEntry e = *entry;
    e.number = s->dir[i].number;
    // An indexed directory accepts only a put that changes nothing, flags included.
    if (rm_is_indexed(s) && !same_entry(s->dir[i], e)) return store_error = ERR_FIXED_INDEX;
    s->dir[i] = e;
    return ERR_NONE;
  }
  RecordDirEntry e = *entry;
  e.number = number;
  return store_error = rm_dir_insert(slot, ~i, e);
}

int16_t rm_find_entry(RecordId id, RecordDirEntry* out, int32_t* stored_size) {
  RecordRef ref;
  rm_ref_init_any(&ref, id);
  return rm_ref_find_entry(&ref, out, stored_size);
}

// Only the id counts; the ref's type is not compared with the entry's. The outputs are left
// untouched when the answer is 0.
int16_t rm_ref_find_entry(const RecordRef* ref, RecordDirEntry* out, int32_t* stored_size) {
  if (!ref) return 0;
  RecordDirEntry* e = rm_dir_entry(rm_id_slot(ref->id), rm_id_number(ref->id));
  if (!e) return 0;
  if (out) *out = *e;
  if (stored_size) *stored_size = e->stored_size;
  return 1;
}

// 0 stands both for an empty record and for a missing one; rm_find_entry tells them apart.
int32_t rm_get_size(int16_t slot, int16_t number) {
  RecordDirEntry* e = rm_dir_entry(slot, number);
  return e ? e->size : 0;
}

int32_t rm_ref_get_size(const RecordRef* ref) {
  return ref ? rm_get_size(rm_id_slot(ref->id), rm_id_number(ref->id)) : 0;
}

// The visitor gets a copy, so changes to it are not kept. The directory may change during the
// walk, but removing the entry being visited makes the walk skip the next one.
void rm_foreach_entry(int16_t slot, RmEntryVisitor visitor, void* context) {
  RecordFileSlot* s = rm_open_slot(slot);
  if (!s || !visitor) return;
  for (size_t i = 0; i < s->dir.size(); ++i) {
    RecordDirEntry e = s->dir[i];
    visitor(slot, static_cast<int16_t>(e.number), context, &e);
  }
}

// --- Opening ---------------------------------------------------------------------------

namespace {

// Forgets what the slot held, lets the callback find where the store begins, then either starts an
// empty store or reads and checks the stored one. Failures once the slot is cleared go through
// fail_open, so a half-opened slot does not stay behind.
int16_t open_on_handle(FileSpecRoot* spec, FileHandle handle, int16_t slot, uint16_t mode,
                       RecordHeaderCallback callback, uint32_t kind_tag, int16_t create_if_empty) {
  RecordFileSlot* s = rm_slot(slot);
  if (!s) return store_error = ERR_NO_MEMORY;
  rm_drop_slot(slot, false);
  slot_clear(s);
  s->handle = handle;
  int32_t length = 0;
  s->cluster = 4096;
  if (handle) {
    length = fs_get_length(handle);
    if (length < 0) return fail_open(s, fs_get_error() ? fs_get_error() : ERR_FILE_DAMAGED);
    if (spec && !fsp_is_memory(spec)) {
      int32_t cluster = fsp_cluster_bytes(spec);
      s->cluster = cluster > 0 ? cluster : 512;
    }
    // Taken before anything is written, so that rm_close can put back the time the file had when
    // it was opened or last committed.
    fs_get_file_time(fs_is_virtual(handle), handle, &s->committed_time);
  }
  int32_t data_offset = 0;
  uint32_t owner = 0;
  if (callback) {
    // The first argument is 0 for an existing file and 2 for a new one; commit_slot passes 1. A
    // refusal is overlooked only when the file is empty and the caller lets it be created.
    int16_t rc = callback((mode & RM_MODE_NEW) ? 2 : 0, handle, &data_offset, kind_tag, &owner);
    if (rc && (length != 0 || !create_if_empty)) return fail_open(s, rc);
  }
  // The store header must lie inside 32-bit offsets.
  if (data_offset < 0 || data_offset > INT32_MAX - RM_HEADER_SIZE) {
    return fail_open(s, damage_in_file(ERR_FILE_DAMAGED, data_offset, "the store lies past 2 GB"));
  }
  s->handle = handle;
  s->number = slot;
  s->callback = callback;
  s->kind_tag = kind_tag;
  s->owner = owner;
  s->data_offset = data_offset;
  // An empty or new store keeps this length as its committed end, and a close without a commit
  // cuts the file back to it. A stored one takes the end from its header further down.
  s->committed_end = s->current_end = length;
  s->flags = RM_SLOT_OPEN;
  if (!(mode & RM_MODE_WRITABLE)) s->flags |= RM_SLOT_READ_ONLY;
  if (mode & RM_MODE_WRITE_AT_ONCE) s->flags |= RM_SLOT_WRITE_AT_ONCE;
  if (mode & RM_MODE_OVERWRITE) s->flags |= RM_SLOT_OVERWRITE;
  if (mode & RM_MODE_NEVER_DIRTY) s->flags2 |= RM_SLOT2_NEVER_DIRTY;
  const bool writable = !(s->flags & RM_SLOT_READ_ONLY);

  if (length == 0 || (mode & RM_MODE_NEW)) {
    if (!writable) return fail_open(s, ERR_FILE_DAMAGED);
    s->header = RmStoreHeader{};
    s->header.version = 5;
    s->header.order = 1;
    s->current_end = data_offset + RM_HEADER_SIZE;
    s->header.end = s->current_end;
    // rm_commit skips a slot that is not modified; without this mark a new store with no records
    // would not get its header.
    s->flags |= RM_SLOT_MODIFIED;
    if (handle) {
      rm_io_begin(s);
      int32_t wanted = round_up(s->current_end, s->cluster);
      int32_t rc = fs_get_length(s->handle) < wanted ? fs_set_length(s->handle, wanted) : wanted;
      rm_io_end(s);
      if (rc < 0) return fail_open(s, fs_get_error() ? fs_get_error() : FS_ERR_FULL);
      s->handle = fs_temp_close(s->handle);
      if (!s->handle) internal_error(__LINE__);
    }
    return store_error = ERR_NONE;
  }

  uint8_t raw[RM_HEADER_SIZE];
  if (int16_t rc = rm_io_read(s, data_offset, raw, RM_HEADER_SIZE)) return fail_open(s, rc);
  // An order byte of 0 counts as little-endian. With a value other than 1 the numbers must be
  // turned before header_from_bytes reads them.
  if (raw[56] == 0) raw[56] = 1;
  if (raw[56] != 1) swap_header_bytes(raw);
  RmStoreHeader& h = s->header;
  header_from_bytes(raw, &h);
  if (h.version < 2) return fail_open(s, ERR_FORMAT_TOO_OLD);
  if (h.version > 5) return fail_open(s, ERR_FORMAT_TOO_NEW);
  bool fits;
  // From version 4 on the directory only has to end within the store. In versions 2 and 3 header,
  // data and directory follow one another, so their sizes must add up to exactly the end.
  if (h.version >= 4) {
    fits = h.dir_offset >= 0 && h.dir_size >= 0 && int64_t{h.dir_offset} + h.dir_size <= h.end;
  } else {
    fits = h.area >= 0 && h.dir_size >= 0 &&
           int64_t{h.end} == int64_t{data_offset} + RM_HEADER_SIZE + h.area + h.dir_size;
  }
  if (!fits || h.zero != 0 || h.end > length || h.end < data_offset + RM_HEADER_SIZE) {
    return fail_open(
        s, damage_in_file(ERR_FILE_DAMAGED, data_offset, "the store header does not fit the file"));
  }
  s->committed_end = s->current_end = h.end;
  if (int16_t rc = read_directory(s, length)) return fail_open(s, rc);

  // The new directory place is taken now and filled with the present entries. build_holes runs
  // first because rm_place draws on its list; dir_old, set by read_directory, keeps the committed
  // directory off that list.
  if (writable) {
    build_holes(s);
    std::vector<uint8_t> bytes = dir_bytes(s);
    s->dir_capacity = static_cast<int32_t>(bytes.size());
    s->dir_place = {0, 0, 0};
    if (s->dir_capacity > 0) {
      if (int16_t rc =
              rm_place(s, &s->dir_place, s->dir_capacity, RM_PLACE_DIRECTORY, bytes.data())) {
        return fail_open(s, rc);
      }
    }
  }
  if (handle) {
    s->handle = fs_temp_close(s->handle);
    if (!s->handle) internal_error(__LINE__);
  }
  return store_error = ERR_NONE;
}

// Opens the slot on the handle; on failure *now is the handle to close (the
// number may have changed when the file was closed for the moment).
int16_t open_slot(FileSpecRoot* spec, FileHandle handle, int16_t slot, uint16_t mode,
                  RecordHeaderCallback callback, uint32_t kind_tag, int16_t create_if_empty,
                  FileHandle* now) {
  failed_handle = handle;
  int16_t rc;
  try {
    rc = open_on_handle(spec, handle, slot, mode, callback, kind_tag, create_if_empty);
  } catch (const std::bad_alloc&) {
    RecordFileSlot* s = rm_slot(slot);
    rc = s ? fail_open(s, ERR_NO_MEMORY) : (store_error = ERR_NO_MEMORY);
  }
  *now = rc ? failed_handle : handle;
  return store_error = rc;
}

}  // namespace

// On success the slot owns the handle and closes it with the store. On failure the caller still
// has to close its own, as long as the number has not changed.
int16_t rm_open_handle(FileSpecRoot* spec, FileHandle handle, int16_t slot, uint16_t mode,
                       RecordHeaderCallback callback, uint32_t kind_tag, int16_t create_if_empty) {
  FileHandle now = handle;
  int16_t rc = open_slot(spec, handle, slot, mode, callback, kind_tag, create_if_empty, &now);
  // The caller's number is gone when the file was closed for the moment:
  // the handle that replaced it is closed here.
  if (rc && now && now != handle) fs_close(now);
  return store_error = rc;
}

// Without a spec the store has no file and handle 0. It must then be opened writable, because
// open_on_handle refuses a read-only store of length 0.
int16_t rm_open(RecordOpenParams p) {
  store_error = 0;
  const bool writable = p.mode & RM_MODE_WRITABLE;
  FileHandle handle = 0;
  bool created = false;
  if (p.spec) {
    fs_reset_volume_word(p.spec);
    fs_take_error();
    uint16_t open_mode = writable ? FS_OPEN_READWRITE : FS_OPEN_READ;
    if (is_exe(p.spec)) open_mode = FS_OPEN_COMPAT_READ;
    handle = fs_open(p.spec, open_mode);
    // Only a missing file is created: creating truncates.
    if (writable && !handle && fs_get_error() == FS_ERR_NOT_FOUND) {
      int16_t rc = fs_create(p.spec);
      if (rc) return store_error = rc;
      created = true;
      handle = fs_open(p.spec, open_mode);
    }
    if (!handle) {
      int16_t rc = fs_get_error() ? fs_get_error() : FS_ERR_NOT_FOUND;
      if (created) (void)fs_delete(p.spec);  // the open's own error is the answer
      return store_error = rc;
    }
  }
  FileHandle now = handle;
  int16_t rc =
      open_slot(p.spec, handle, p.slot, p.mode, p.callback, p.kind_tag, p.create_if_empty, &now);
  // A file created above goes away again, so a failed open does not leave an empty one behind.
  if (rc && handle) {
    if (now) fs_close(now);
    if (created) (void)fs_delete(p.spec);  // as above
  }
  return store_error = rc;
}

// --- Commit -------------------------------------------------------------------------------

namespace {

// The order is the rule: callback, records, directory, flush, store header, flush. Until the store
// header is written, the one in the file refers to the old directory, so an earlier stop leaves
// the last commit in force. The slot takes over the new header only after the second flush.
int16_t commit_slot(int16_t slot, RecordFileSlot* s) {
  int16_t rc = ERR_NONE;
  if (s->callback) {
    int32_t offset = s->data_offset;
    rc = s->callback(1, s->handle, &offset, s->kind_tag, &s->owner);
  }
  if (!rc) {
    s->header.version = 5;
    rc = rm_commit_records(slot, s);
  }
  if (!rc && write_directory(s) != ERR_NONE) rc = ERR_GENERAL;
  // Everything the new header refers to reaches the disk before it: a flush
  // that fails stops the commit, and the file keeps its last one.
  if (!rc) rc = fs_commit(fs_is_virtual(s->handle), s->handle);
  if (!rc) {
    RmStoreHeader h = s->header;
    for (auto it = s->holes.begin(); it != s->holes.end(); ++it) {
      // A hole at the very end is cut off, but not below committed_end. With current_end 1000, a
      // hole {900, 100} and committed_end 850, the end becomes 900. Only one hole can end there,
      // hence the break after the erase.
      if (it->offset + it->size == s->current_end &&
          s->current_end - it->size >= s->committed_end) {
        s->current_end -= it->size;
        s->header.holes -= it->size;
        s->holes.erase(it);
        break;
      }
    }
    h.holes = s->header.holes;
    h.end = s->current_end;
    h.dir_offset = s->dir_place.offset;
    h.dir_size = s->dir_capacity;
    h.count = static_cast<int32_t>(s->dir.size());
    // area is what lies between header and end, less the directory; live is area less the holes.
    // With 500 such bytes, a directory of 120 and holes of 80, area is 380 and live 300.
    h.area = h.end - h.dir_size - s->data_offset - RM_HEADER_SIZE;
    h.live = h.area - h.holes;
    h.order = 1;
    // The entries are written with their numbers, so the store stops being indexed: after the
    // commit records are found by search and inserts are accepted.
    h.flags &= static_cast<uint16_t>(~1u);
    uint8_t raw[RM_HEADER_SIZE];
    header_to_bytes(h, raw);
    rc = rm_io_write(s, s->data_offset, raw, RM_HEADER_SIZE);
    if (!rc) rc = fs_commit(fs_is_virtual(s->handle), s->handle);
    if (!rc) {
      s->header = h;
      s->flags = static_cast<uint8_t>((s->flags & ~RM_SLOT_MODIFIED) | RM_SLOT_COMMITTED);
      s->committed_end = s->current_end;
      // The new header no longer refers to the former directory; clearing dir_old before
      // build_holes turns its bytes into free space.
      s->dir_old = {0, 0, 0};
      build_holes(s);
      for (RecordDirEntry& e : s->dir) e.flags &= static_cast<uint16_t>(~RM_ENTRY_PLACED);
      rm_drop_slot(slot, true);
      // Cleared only after build_holes has counted this directory as used. It now belongs to the
      // committed store, so the next commit must write its own elsewhere.
      s->dir_place = {0, 0, 0};
      // What a close gives back after later writes.
      fs_get_file_time(fs_is_virtual(s->handle), s->handle, &s->committed_time);
    }
  }
  return rc;
}

}  // namespace

int16_t rm_commit(int16_t slot, int16_t) {
  RecordFileSlot* s = rm_open_slot(slot);
  store_error = 0;
  if (!s || !s->handle || (s->flags & RM_SLOT_READ_ONLY) || !(s->flags & RM_SLOT_MODIFIED)) {
    return 0;
  }
  // Held open across the whole commit, so the accesses inside do not reopen and close the file one
  // by one.
  rm_io_begin(s);
  int16_t rc;
  try {
    rc = commit_slot(slot, s);
  } catch (const std::bad_alloc&) {
    rc = ERR_NO_MEMORY;  // the header is not written: the file keeps its last commit
  }
  rm_io_end(s);
  return store_error = rc;
}

// --- Closing -------------------------------------------------------------------------------

namespace {

// Does not commit: a writable file is cut to committed_end, which drops uncommitted data behind
// it. rm_close also puts the file time back; rm_close_all does not.
int16_t close_slot(int16_t slot, bool restore_time) {
  RecordFileSlot* s = rm_slot(slot);
  if (!s || !(s->flags & RM_SLOT_OPEN)) return 0;
  rm_drop_slot(slot, false);
  int16_t rc = 0;
  if (s->handle) {
    FileHandle h = fs_reopen(s->handle);
    if (!h) internal_error(__LINE__);
    const bool writable = !(s->flags & RM_SLOT_READ_ONLY);
    if (writable) {
      fs_set_error(0);
      if (fs_set_length(h, s->committed_end) < 0) rc = fs_get_error();
      if (restore_time) fs_set_file_time(h, &s->committed_time);
    }
    // A writable file's close may fail to keep what it was told.
    int16_t closed = fs_close(h);
    if (writable && !rc) rc = closed;
  }
  slot_clear(s);
  return rc;
}

}  // namespace

int16_t rm_close(int16_t slot) { return store_error = close_slot(slot, true); }

void rm_close_all() {
  for (int16_t slot = 1; slot <= RM_SLOTS; ++slot) close_slot(slot, false);
  rm_tables_free();
}

// --- Copying --------------------------------------------------------------------------------

namespace {

// Writes a compact copy: records one after another, the directory behind them, no holes. It works
// on its own copy of the directory, so the slot changes only at the end and only for switch_to.
// Records of 100, 0 and 50 bytes from 1000 on get the offsets 1000, 0 and 1100; the directory goes
// to 1150 and the end is 1240.
int16_t copy_file(int16_t slot, RecordFileSlot* s, FileHandle dest, int16_t switch_to) {
  std::vector<RecordDirEntry> dir = s->dir;
  int32_t data_offset = s->data_offset;
  uint32_t owner = s->owner;
  if (s->callback) {
    if (int16_t rc = s->callback(2, dest, &data_offset, s->kind_tag, &owner)) {
      return store_error = rc;
    }
  }
  RecordFileSlot d{};
  d.handle = dest;
  d.flags = RM_SLOT_OPEN;
  auto put = [&](int32_t at, const void* data, int32_t count) {
    fs_set_error(0);
    if (count == 0) return ERR_NONE;
    if (fs_write(dest, data, count, 0, at) == count) return ERR_NONE;
    return fs_get_error() ? fs_get_error() : FS_ERR_FULL;
  };
  RmStoreHeader h = s->header;
  h.order = 1;
  h.version = 5;
  uint8_t raw[RM_HEADER_SIZE];
  // Until the real header is written last, the place holds one that ends
  // before it begins: a copy cut short never reads as a store.
  RmStoreHeader blank{};
  blank.version = 5;
  blank.order = 1;
  header_to_bytes(blank, raw);
  int16_t rc = put(data_offset, raw, RM_HEADER_SIZE);
  int32_t at = data_offset + RM_HEADER_SIZE;
  rm_io_begin(s);
  for (RecordDirEntry& e : dir) {
    if (rc) break;
    std::vector<uint8_t> bytes;
    rc = rm_copy_record_stored(slot, &e, &bytes);
    if (rc) break;
    e.stored_size = static_cast<int32_t>(bytes.size());
    e.flags = 0;
    if (bytes.empty()) {
      e.offset = 0;
      continue;
    }
    // File offsets are 32-bit: a copy that would end beyond them cannot be made.
    if (int64_t{at} + e.stored_size > INT32_MAX) {
      rc = FS_ERR_FULL;
      break;
    }
    e.offset = at;
    rc = put(at, bytes.data(), e.stored_size);
    at += e.stored_size;
  }
  rm_io_end(s);
  if (rc) return store_error = rc;
  if (int64_t{at} + int64_t{RM_DIR_ENTRY_SIZE} * static_cast<int64_t>(dir.size()) > INT32_MAX) {
    return store_error = FS_ERR_FULL;
  }
  std::vector<uint8_t> dir_raw(dir.size() * RM_DIR_ENTRY_SIZE);
  for (size_t i = 0; i < dir.size(); ++i) entry_to_bytes(dir[i], &dir_raw[i * RM_DIR_ENTRY_SIZE]);
  rc = put(at, dir_raw.data(), static_cast<int32_t>(dir_raw.size()));
  if (rc) return store_error = rc;
  h.dir_offset = dir_raw.empty() ? 0 : at;
  h.dir_size = static_cast<int32_t>(dir_raw.size());
  h.count = static_cast<int32_t>(dir.size());
  h.end = at + h.dir_size;
  h.holes = 0;
  // Without holes both are the bytes of the records alone: 1240 - 1000 - 90 = 150 in the example
  // above.
  h.area = h.live = h.end - data_offset - RM_HEADER_SIZE - h.dir_size;
  h.flags &= static_cast<uint16_t>(~1u);
  header_to_bytes(h, raw);
  // The records and the directory reach the disk before the header that
  // makes them a store, and the header before the copy counts as made.
  rc = fs_commit(fs_is_virtual(dest), dest);
  if (!rc) rc = put(data_offset, raw, RM_HEADER_SIZE);
  if (!rc) rc = fs_commit(fs_is_virtual(dest), dest);
  if (rc) return store_error = rc;
  if (switch_to) {
    uint8_t flags = s->flags;
    FileHandle old = fs_reopen(s->handle);
    if (!old) internal_error(__LINE__);
    if (!(flags & RM_SLOT_READ_ONLY)) {
      // The old file as it was committed.
      fs_set_length(old, s->committed_end);
      fs_set_file_time(old, &s->committed_time);
    }
    fs_close(old);
    rm_drop_slot(slot, true);
    s->handle = dest;
    // The copy is a committed store on a new handle, so neither flag carries over; the slot's
    // other modes stay.
    s->flags = static_cast<uint8_t>(flags & ~(RM_SLOT_READ_ONLY | RM_SLOT_MODIFIED));
    s->dir = std::move(dir);
    s->header = h;
    s->data_offset = data_offset;
    s->owner = owner;
    // The copy has no gaps, so new data goes to its end. With dir_place cleared, the next commit
    // writes a new directory and leaves the one just copied in force until then.
    s->holes.clear();
    s->committed_end = s->current_end = h.end;
    s->dir_capacity = h.dir_size;
    s->dir_place = {0, 0, 0};
    s->dir_old = {0, 0, 0};
    s->cache_number = 0;
    s->io_depth = 0;
    fs_get_file_time(fs_is_virtual(dest), dest, &s->committed_time);
  }
  return ERR_NONE;
}

}  // namespace

// dest stays the caller's to close after a failure or a plain copy; after a successful switch the
// slot owns it.
int16_t rm_copy_file(int16_t slot, FileHandle dest, int16_t switch_to) {
  RecordFileSlot* s = rm_open_slot(slot);
  store_error = 0;
  // A store without a file has none to leave for the copy.
  if (!s || !dest || (switch_to && !s->handle)) return store_error = ERR_GENERAL;
  int16_t rc;
  try {
    rc = copy_file(slot, s, dest, switch_to);
  } catch (const std::bad_alloc&) {
    rc = ERR_NO_MEMORY;
  }
  return store_error = rc;
}

// --- Questions --------------------------------------------------------------------------------

int16_t rm_slot_of_open_file(const FileSpecRoot* slot_spec, int16_t slot,
                             const FileSpecRoot* candidate) {
  // Only the two given specs are compared; the slot tells whether it has a file and whether that
  // is read-only.
  RecordFileSlot* s = rm_open_slot(slot);
  if (!s || !s->handle || !fsp_equal(slot_spec, candidate)) return 2;
  return (s->flags & RM_SLOT_READ_ONLY) ? 0 : 1;
}

// The number holds only until the next rm_io_begin or rm_io_end, either of which may replace it.
FileHandle rm_get_file_handle(int16_t slot) {
  RecordFileSlot* s = rm_open_slot(slot);
  return s ? s->handle : 0;
}

int16_t rm_is_read_only(int16_t slot) {
  RecordFileSlot* s = rm_open_slot(slot);
  return s && (s->flags & RM_SLOT_READ_ONLY) ? 1 : 0;
}

// The committed end, not the length on disk: clusters taken ahead and data not yet committed do
// not count.
int32_t rm_get_file_length(int16_t slot) {
  RecordFileSlot* s = rm_open_slot(slot);
  return s ? s->committed_end : -1;
}

int32_t rm_free_space(int16_t slot) {
  RecordFileSlot* s = rm_open_slot(slot);
  if (!s || !s->handle) return -1;
  rm_io_begin(s);
  int32_t free_bytes = fs_handle_free_bytes(s->handle);
  rm_io_end(s);
  return free_bytes;
}
