// File specifications: the pool, the flat functions, the path text, the
// operations common to disk and internet specs, and the shortening of paths
// for display. The disk and memory specs are in fsp_disk.cpp, the internet
// file spec in fsp_inet.cpp.
#include "core/files/fsp.h"

#include <cstring>
#include <new>
#include <string>

#include "core/files/context.h"
#include "core/files/fsp_class.h"
#include "core/files/xfsp.h"
#include "core/mem/err.h"
#include "core/text/strl.h"
#include "win/kernel/dos.h"

namespace {

// The size of the block that fsp_get_dir_handle hands out.
constexpr int32_t kDirBlockSize = 144;
// A name as the 8.3 rule reads it: 12 bytes and a NUL.
constexpr int32_t kShortName = 13;

// A slot keeps its spec for the life of the pool; in_use alone says whether it is lent out. A null
// spec marks a slot whose allocation failed, which is passed over when one is taken.
struct PoolSlot {
  int16_t in_use;
  DiskFileSpec* spec;
};
struct FileSpecPool {
  PoolSlot slots[FSP_POOL_SLOTS];
};
// Null until fsp_init and again after fsp_term. The functions below cope with that by using the
// heap alone.
FileSpecPool* fsp_pool = nullptr;

// Steps over a whole character. In double-byte code pages the second byte can have the value of a
// backslash, so text must be walked from its start, not byte by byte.
const char* next_char(const char* p) { return p + (strl_is_single_byte(p) ? 1 : 2); }

// Both slashes count here, while fsp_shorten_text below splits at backslashes alone.
bool is_separator(const char* p) { return (*p == '\\' || *p == '/') && strl_is_single_byte(p); }

// The last single-byte '.' of the text, null when none.
char* last_dot(char* text) {
  // The pointer leads into the caller's text, so callers can cut the extension off by writing a
  // NUL there.
  char* found = nullptr;
  for (char* p = text; *p; p = const_cast<char*>(next_char(p)))
    if (*p == '.' && strl_is_single_byte(p)) found = p;
  return found;
}

void empty(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}

// Makes the folder of the piece file spec current: its drive, then its folder
// without the last backslash (a root keeps it). 0 or 2.
int16_t change_to_dir_of(const FileSpec* spec) {
  char dir[FSP_PATH_MAX];
  // An empty folder text is refused as well, since there would be nothing to change to.
  if (spec->get_dir(dir, sizeof dir) != 0 || !dir[0]) return 2;
  if (strl_is_single_byte(dir) && dir[1] == ':') {
    // Clearing bit 0x20 folds a lower-case letter to upper case: 'c' (0x63) becomes 'C' (0x43).
    int letter = dir[0] & ~0x20;
    if (letter < 'A' || letter > 'Z') return 2;
    // DOS numbers drives from 1, so "C:" gives 3. Whether the change took effect is checked by
    // asking for the current drive afterwards.
    win::dos_chdrive(letter - 'A' + 1);
    if (win::dos_getdrive() != letter - 'A' + 1) return 2;
  }
  size_t length = std::strlen(dir);
  char* last = strl_prev_char(dir, dir + length, nullptr);
  // The last character is the root's backslash if it is the whole text ("\") or stands at offset 2
  // after a colon ("C:\"). Cutting that one would turn "C:\" into "C:", which names the drive's
  // current folder instead of its root.
  bool root = last == dir || (last == dir + 2 && dir[1] == ':');
  if (!root && *last == '\\' && strl_is_single_byte(last)) *last = 0;
  return win::dos_chdir(dir) == 0 ? 0 : 2;
}

// The shortening's marker and its cost.
struct Marker {
  const char* text;
  // The marker's length in bytes, its backslash included; it is also the count copied into the
  // result.
  int32_t cost;
};

}  // namespace

// --- Path text -------------------------------------------------------------------

PathText::~PathText() { pt_done(this); }

// No copy can be had through the StoredObject interface; pt_copy is the way to duplicate a text.
StoredObject* PathText::clone() const { return nullptr; }

// The stored form is the text with its NUL, so an empty text takes 1 byte.
int32_t PathText::stored_size() const { return pt_length(this) + 1; }

int32_t PathText::stored_size(int16_t) const { return stored_size(); }

// Null data means an empty text and succeeds. Otherwise a NUL must lie within the size bytes,
// because pt_set measures the text with strlen and would run past the data without one.
int16_t PathText::read(const void* data, int32_t size) {
  if (!data) {
    pt_clear(this);
    return ERR_NONE;
  }
  if (size < 1 || !std::memchr(data, 0, static_cast<size_t>(size))) return ERR_BAD_INDEX;
  return pt_set(static_cast<const char*>(data), this);
}

// The destination must have room for stored_size() bytes; no size is passed in to check against.
int16_t PathText::write(void* destination, int16_t) const {
  if (!destination) return ERR_BAD_INDEX;
  std::memcpy(destination, pt_text(this), static_cast<size_t>(pt_length(this)) + 1);
  return ERR_NONE;
}

// Older data has the same form, so the plain read serves.
int16_t PathText::read_older(const void* data, int32_t size) { return read(data, size); }

// Sets the fields without freeing anything, so it is for a fresh PathText or one whose block is
// already gone. On a text in use it would lose the block.
void pt_init(PathText* pt) {
  if (!pt) return;
  pt->block = nullptr;
  pt->locked = nullptr;
  pt->length = 0;
}

// Ends in the initial state, so a second call finds a null block and the object can be filled
// again.
void pt_done(PathText* pt) {
  if (!pt) return;
  mem_free(pt->block);
  pt_init(pt);
}

void pt_clear(PathText* pt) { pt_done(pt); }

// The new block is made and filled before the old one is freed. So text may point into this very
// PathText, and when memory runs out the old text stays.
int16_t pt_set(const char* text, PathText* pt) {
  if (!pt) return ERR_BAD_INDEX;
  if (!text) {
    pt_clear(pt);
    return ERR_NONE;
  }
  int32_t length = static_cast<int32_t>(std::strlen(text));
  MemBlockRef block = mem_alloc(length + 1, MEM_MOVABLE);
  if (!block) return ERR_NO_MEMORY;
  std::memcpy(block, text, static_cast<size_t>(length) + 1);
  bool was_locked = pt->locked != nullptr;
  mem_free(pt->block);
  pt->block = block;
  // length counts the NUL: "AB" is kept as 3, and pt_length answers 2.
  pt->length = length + 1;
  // A locked text stays locked, but on the new block. A pointer that pt_lock gave out earlier is
  // no longer valid after this.
  pt->locked = was_locked ? reinterpret_cast<char*>(block) : nullptr;
  return ERR_NONE;
}

// A source without text empties the destination, and copying onto itself changes nothing.
int16_t pt_copy(const PathText* src, PathText* dst) {
  if (!dst) return ERR_BAD_INDEX;
  if (src == dst) return ERR_NONE;
  if (!src || !src->block) {
    pt_clear(dst);
    return ERR_NONE;
  }
  return pt_set(pt_text(src), dst);
}

// max counts a NUL and limits the added piece, not the joined text: with max 4, at most 3 bytes of
// text are added. Nothing to add, or max below 2, is a success that changes nothing.
int16_t pt_append(const char* text, int32_t max, PathText* pt) {
  if (!pt) return ERR_BAD_INDEX;
  if (!text || max < 2) return ERR_NONE;
  int32_t count = strl_fit_bytes(text, max - 1);
  int32_t old = pt_length(pt);
  std::string joined(pt_text(pt), static_cast<size_t>(old));
  joined.append(text, static_cast<size_t>(count));
  return pt_set(joined.c_str(), pt);
}

// Replaces part_length bytes at start with text. In "C:\OLD\F.TXT", start 3 and part length 3 with
// "NEWER" give "C:\NEWER\F.TXT"; change becomes 2 and the part length 5. Both outputs are written
// only on success, so a caller's offsets stay right for the old text on failure.
int16_t pt_splice(const char* text, int32_t start, int32_t* part_length, int32_t* change,
                  PathText* pt) {
  if (!pt || !part_length) return ERR_BAD_INDEX;
  if (!text) text = "";
  int32_t old = pt_length(pt);
  int32_t part = *part_length;
  // Comparing part with old - start, after start is known to lie within the text, avoids a sum
  // that could overflow.
  if (start < 0 || part < 0 || start > old || part > old - start) return ERR_BAD_INDEX;
  const char* current = pt_text(pt);
  std::string joined(current, static_cast<size_t>(start));
  joined.append(text);
  joined.append(current + start + part);
  int32_t added = static_cast<int32_t>(std::strlen(text));
  int16_t result = pt_set(joined.c_str(), pt);
  if (result) return result;
  if (change) *change = added - part;
  *part_length = added;
  return ERR_NONE;
}

// A block that holds only the NUL has length 1 and counts as no text.
int16_t pt_has_text(const PathText* pt) { return pt && pt->block && pt->length > 1 ? 1 : 0; }

// Gives a writable pointer to length bytes, the NUL included. A text without a block gets a
// one-byte empty one first, so null comes back only for a null pt or when memory runs out.
char* pt_lock(PathText* pt) {
  if (!pt) return nullptr;
  if (!pt->block) {
    pt->block = mem_alloc(1, MEM_MOVABLE | MEM_ZEROINIT);
    if (!pt->block) return nullptr;
    pt->length = 1;
  }
  pt->block[pt->length - 1] = 0;
  pt->locked = reinterpret_cast<char*>(pt->block);
  return pt->locked;
}

// Locks are not counted: one unlock ends any number of pt_lock calls. The length is not measured
// again, so a text written through the pointer keeps the length it had.
void pt_unlock(PathText* pt) {
  if (pt) pt->locked = nullptr;
}

int32_t pt_length(const PathText* pt) {
  return pt && pt->block && pt->length > 0 ? pt->length - 1 : 0;
}

// Makes room for more bytes beyond the present text without changing the text or its length. With
// 4 characters stored (length 5) and more = 10, the block must hold 15 bytes.
int16_t pt_grow(int32_t more, PathText* pt) {
  if (!pt || more < 0) return ERR_BAD_INDEX;
  // Growing may move the block, which would leave the locked pointer behind.
  if (pt->locked) return ERR_NO_MEMORY;
  if (!pt->block) {
    MemBlockRef block = mem_alloc(more + 1, MEM_MOVABLE | MEM_ZEROINIT);
    if (!block) return ERR_NO_MEMORY;
    pt->block = block;
    pt->length = 1;
    return ERR_NONE;
  }
  int32_t wanted = pt->length + more;
  if (mem_size(pt->block) >= wanted) return ERR_NONE;
  MemBlockRef block = mem_realloc(pt->block, wanted, MEM_MOVABLE | MEM_ZEROINIT);
  if (!block) return ERR_NO_MEMORY;
  pt->block = block;
  return ERR_NONE;
}

// Case is ignored, and a null PathText equals an empty one.
int16_t pt_equal(const PathText* a, const PathText* b) {
  if (a == b) return 1;
  if (!a) return pt_has_text(b) ? 0 : 1;
  if (!b) return pt_has_text(a) ? 0 : 1;
  return strl_icmp(pt_text(a), pt_text(b)) == 0 ? 1 : 0;
}

// Never null. The pointer leads into the block, so it is good only until the text is next set,
// grown or cleared.
const char* pt_text(const PathText* pt) {
  return pt && pt->block ? reinterpret_cast<const char*>(pt->block) : "";
}

// --- Helpers of the module ------------------------------------------------------------

FileSpec* fsp_as_file_spec(FileSpecRoot* spec) {
  // A memory spec has no path and is not a FileSpec, so the cast would be wrong for it. The fsp_
  // functions rely on the null to answer ERR_BAD_INDEX or 0.
  if (!spec || spec->kind() == FSP_KIND_MEMORY) return nullptr;
  return static_cast<FileSpec*>(spec);
}

const FileSpec* fsp_as_file_spec(const FileSpecRoot* spec) {
  return fsp_as_file_spec(const_cast<FileSpecRoot*>(spec));
}

// Copies at most count bytes and always ends with a NUL, which size includes. With size 5,
// "ABCDEF" becomes "ABCD". Text that does not fit is cut without an error; the answer is the
// number of bytes copied.
int32_t fsp_copy_part(char* buffer, int32_t size, const char* text, int32_t count) {
  if (!buffer || size < 1) return 0;
  if (!text) text = "";
  int32_t limit = count < size - 1 ? count : size - 1;
  int32_t pos = 0;
  while (pos < limit && text[pos]) {
    int32_t step = strl_is_single_byte(text + pos) ? 1 : 2;
    // A double-byte character that would cross the limit is left out whole, so the result may be
    // one byte shorter than the room allows.
    if (pos + step > limit) break;
    pos += step;
  }
  // The source and the buffer may overlap; fsp_shorten_text passes the same pointer for both.
  std::memmove(buffer, text, static_cast<size_t>(pos));
  buffer[pos] = 0;
  return pos;
}

void fsp_put_unknown(char* buffer, int32_t size) { fsp_copy_part(buffer, size, "Unknown", 7); }

// Shortens in place by dropping parts from the middle. With size 19, "C:\ONE\TWO\FILE.TXT" (19
// bytes) has a budget of 18: FILE.TXT takes 8, then C: takes 2 + 1 + 4, leaving 3. TWO needs 4, so
// the result is "C:\...\FILE.TXT". When memory runs out the text is left unchanged.
int16_t fsp_shorten_text(char* text, int32_t size, bool url) {
  if (!text || size < 1) return ERR_NONE;
  int32_t length = static_cast<int32_t>(std::strlen(text));
  if (length <= size - 1) return ERR_NONE;
  const Marker marker = url ? Marker{"\xC9\\", 2} : Marker{"...\\", 4};

  // The parts, as offsets and lengths, in a block sized by the backslashes.
  int32_t separators = 0;
  for (const char* p = text; *p; p = next_char(p))
    if (*p == '\\' && strl_is_single_byte(p)) ++separators;
  struct Part {
    int32_t start;
    int32_t length;
  };
  // n backslashes part the text into n + 1 pieces; one more is needed because a drive is split off
  // even without a backslash after it: "C:A\B" has one backslash and three parts.
  int32_t room = separators + 2;
  MemBlockRef block = mem_alloc(room * static_cast<int32_t>(sizeof(Part)), MEM_MOVABLE);
  MemBlockRef out = mem_alloc(length + 1, MEM_MOVABLE);
  if (!block || !out) {
    mem_free(block);
    mem_free(out);
    return ERR_NO_MEMORY;
  }
  Part* parts = reinterpret_cast<Part*>(block);
  int32_t count = 0;
  int32_t rest = 0;
  bool whole = false;
  if (!url) {
    // For "\\SRV\SHARE\DIR\F" the first part is "\\SRV\SHARE", so server and share are kept or
    // dropped together. With no backslash after the share, the whole text is a single part.
    if (text[0] == '\\' && text[1] == '\\') {
      // The server and share name: up to the second backslash after the two.
      int32_t seen = 0, end = -1;
      for (const char* p = text + 2; *p; p = next_char(p))
        if (*p == '\\' && strl_is_single_byte(p) && ++seen == 2) {
          end = static_cast<int32_t>(p - text);
          break;
        }
      if (end < 0) {
        parts[count++] = {0, length};
        whole = true;
      } else {
        parts[count++] = {0, end};
        rest = end + 1;
      }
    } else if (strl_is_single_byte(text) && text[0] && text[1] == ':') {
      parts[count++] = {0, 2};
      // The backslash after the drive is skipped, as it would otherwise make an empty part.
      rest = text[2] == '\\' ? 3 : 2;
    }
  }
  if (!whole) {
    int32_t start = rest;
    for (const char* p = text + rest; *p; p = next_char(p))
      if (*p == '\\' && strl_is_single_byte(p)) {
        int32_t at = static_cast<int32_t>(p - text);
        parts[count++] = {start, at - start};
        start = at + 1;
      }
    // The last part follows the last backslash and has no separator of its own; it is empty when
    // the text ends in a backslash.
    parts[count++] = {start, length - start};
  }

  // Alternately from the end and from the start while they fit.
  int32_t budget = size - 1, kept = 0, low = 0, high = count - 1;
  // The kept parts are always a run at the start and a run at the end; what lies between them is
  // replaced by one marker.
  int32_t kept_low = 0, kept_high = count;  // parts [0, kept_low) and [kept_high, count)
  bool from_end = true;
  while (low <= high) {
    int32_t index = from_end ? high : low;
    // The first part kept costs only its length. The second also pays for a backslash and the
    // marker, later ones for a backslash each. The full text is over the budget, so at least one
    // part is left out.
    int32_t cost = parts[index].length + (kept == 0 ? 0 : kept == 1 ? 1 + marker.cost : 1);
    // Stops at the first part that does not fit, even if one on the other side would, so the two
    // runs stay balanced.
    if (cost > budget) break;
    budget -= cost;
    ++kept;
    if (from_end) {
      kept_high = index;
      --high;
    } else {
      kept_low = index + 1;
      ++low;
    }
    from_end = !from_end;
  }

  char* o = reinterpret_cast<char*>(out);
  int32_t used = 0;
  // With no room for a start, a marker and an end together, the last part stands alone, cut to the
  // size if need be.
  if (kept < 2) {
    const Part& last = parts[count - 1];
    used = fsp_copy_part(o, size, text + last.start, last.length);
  } else {
    bool marked = false;
    for (int32_t i = 0; i < count; ++i) {
      if (i < kept_low || i >= kept_high) {
        std::memcpy(o + used, text + parts[i].start, static_cast<size_t>(parts[i].length));
        used += parts[i].length;
        // The last part ends the text, so it gets no backslash; each other kept part is followed
        // by one.
        if (i != count - 1) o[used++] = '\\';
      } else if (!marked) {
        std::memcpy(o + used, marker.text, static_cast<size_t>(marker.cost));
        used += marker.cost;
        marked = true;
      }
    }
    o[used] = 0;
    used = fsp_copy_part(o, size, o, used);
  }
  std::memcpy(text, o, static_cast<size_t>(used) + 1);
  mem_free(block);
  mem_free(out);
  return ERR_NONE;
}

// --- Operations common to disk and internet specs ---------------------------------------

int16_t FileSpec::kind() const { return FSP_KIND_BASE; }

PathText* FileSpec::path_text() { return &path; }

// Null leaves the folder as it is, while an empty text is passed on to set_dir.
int16_t FileSpec::set_dir_opt(const char* text) { return text ? set_dir(text) : ERR_NONE; }

// The caller owns the block. The size reported is that of the block, not the length of the folder
// text in it.
int16_t FileSpec::dir_to_block(MemBlockRef* out, int32_t* size) const {
  if (!out) return ERR_BAD_INDEX;
  MemBlockRef block = mem_alloc(kDirBlockSize, MEM_MOVABLE | MEM_ZEROINIT);
  if (!block) return ERR_NO_MEMORY;
  get_dir(reinterpret_cast<char*>(block), kDirBlockSize);
  *out = block;
  if (size) *size = kDirBlockSize;
  return ERR_NONE;
}

// Resolves the path against the folder of the current piece, if there is one, by making that
// folder current for the time of dos_fullpath. This changes the state of the whole process, so
// each way out after the change must pass through the restoring calls.
int16_t FileSpec::absolute_path(char* buffer, int32_t size) const {
  if (!pt_has_text(&path)) return 2;
  int saved_drive = win::dos_getdrive();
  char saved_dir[FSP_PATH_MAX] = {};
  bool have_saved = win::dos_getdcwd(saved_drive, saved_dir, sizeof saved_dir) != nullptr;
  char piece_dir[FSP_PATH_MAX] = {};
  int piece_drive = 0;
  const FileSpec* piece = fsp_as_file_spec(piece_context_piece());
  if (piece) {
    char dir[FSP_PATH_MAX];
    if (piece->get_dir(dir, sizeof dir) == 0 && strl_is_single_byte(dir) && dir[1] == ':') {
      int letter = dir[0] & ~0x20;
      // DOS keeps a current folder for each drive. If the piece is on another drive, that drive's
      // folder has to be saved too; on the same drive saved_dir already covers it.
      if (letter >= 'A' && letter <= 'Z' && letter - 'A' + 1 != saved_drive &&
          win::dos_getdcwd(letter - 'A' + 1, piece_dir, sizeof piece_dir))
        piece_drive = letter - 'A' + 1;
    }
    change_to_dir_of(piece);
  }
  char full[FSP_PATH_MAX];
  bool made = win::dos_fullpath(full, pt_text(&path), sizeof full) != nullptr;
  // The other drive's folder goes back first, and the saved drive and its folder last, so that the
  // process ends up where it started.
  if (piece_drive) win::dos_chdir(piece_dir);
  win::dos_chdrive(saved_drive);
  if (have_saved) win::dos_chdir(saved_dir);
  // Checked only after everything is restored, so a failure does not leave the piece's folder
  // current.
  if (!made) return 2;
  fsp_copy_part(buffer, size, full, FSP_PATH_MAX);
  return ERR_NONE;
}

// Only the last extension goes: "A.B.TXT" gives "A.B". On failure the buffer is emptied, so it
// never holds a leftover.
int16_t FileSpec::get_base_name(char* buffer, int32_t size) const {
  int16_t result = get_name(buffer, size);
  if (result) {
    empty(buffer, size);
    return result;
  }
  if (buffer && size > 0)
    if (char* dot = last_dot(buffer)) *dot = 0;
  return ERR_NONE;
}

// Replaces the extension, given without its dot; an empty one removes it. The name is cut to 11
// minus the extension's length so that name, dot and extension fit in 12 bytes: "TXT" leaves 8 for
// the name. An extension of 11 bytes or more is not added.
int16_t FileSpec::set_ext(const char* text) {
  if (!text) text = "";
  int32_t ext_length = static_cast<int32_t>(std::strlen(text));
  char name[kShortName];
  if (get_name(name, sizeof name) != 0) {
    if (ext_length == 0) return 2;
    // Without a name the extension becomes the name, as in ".TXT"; if both are missing the answer
    // is 2.
    std::string only = std::string(".") + text;
    return set_name(only.c_str());
  }
  if (char* dot = last_dot(name)) *dot = 0;
  std::string result;
  if (ext_length + 1 < 12) {
    int32_t keep = strl_fit_bytes(name, 11 - ext_length);
    result.assign(name, static_cast<size_t>(keep));
    if (ext_length) result.append(".").append(text);
  } else {
    result = name;
  }
  return set_name(result.c_str());
}

// A missing name or extension is no error: the buffer is then empty and the answer still ERR_NONE.
// The dot is not part of the result.
int16_t FileSpec::get_ext(char* buffer, int32_t size) const {
  empty(buffer, size);
  char name[kShortName];
  if (get_name(name, sizeof name) != 0) return ERR_NONE;
  if (char* dot = last_dot(name)) fsp_copy_part(buffer, size, dot + 1, kShortName);
  return ERR_NONE;
}

int16_t FileSpec::reserved() { return ERR_NONE; }

// --- The pool ---------------------------------------------------------------------

int16_t fsp_init() {
  // A second call keeps the existing pool and the specs lent out from it.
  if (fsp_pool) return 1;
  fsp_pool = new (std::nothrow) FileSpecPool{};
  if (!fsp_pool) return 0;
  // A spec that cannot be allocated leaves its slot null without failing the start; the pool is
  // just smaller.
  for (PoolSlot& slot : fsp_pool->slots) slot = {0, new (std::nothrow) DiskFileSpec};
  return 1;
}

// Deletes the pooled specs whether or not they are in use, so each must have been given back
// before this.
void fsp_term() {
  if (!fsp_pool) return;
  for (PoolSlot& slot : fsp_pool->slots) delete slot.spec;
  delete fsp_pool;
  fsp_pool = nullptr;
}

// Takes the first free slot, and falls back to the heap when the pool is full or not there. The
// caller need not know which, since fsp_pool_release tells them apart.
FileSpecRoot* fsp_pool_take() {
  if (fsp_pool)
    for (PoolSlot& slot : fsp_pool->slots)
      if (!slot.in_use && slot.spec) {
        slot.in_use = 1;
        return slot.spec;
      }
  return new (std::nothrow) DiskFileSpec;
}

// Takes specs of all kinds. One that is found in the pool by its address is cleared for the next
// user and stays allocated; any other is deleted.
void fsp_pool_release(FileSpecRoot* spec) {
  if (!spec) return;
  if (fsp_pool)
    for (PoolSlot& slot : fsp_pool->slots)
      if (slot.spec == spec) {
        slot.spec->clear();
        slot.in_use = 0;
        return;
      }
  delete spec;
}

int16_t fsp_pool_is_pooled(const FileSpecRoot* spec) {
  if (fsp_pool && spec)
    for (const PoolSlot& slot : fsp_pool->slots)
      if (slot.spec == spec) return 1;
  return 0;
}

int16_t fsp_pool_in_use() {
  int16_t n = 0;
  if (fsp_pool)
    for (const PoolSlot& slot : fsp_pool->slots) n += slot.in_use ? 1 : 0;
  return n;
}

// --- Making and freeing specs -------------------------------------------------------

FileSpecRoot* fsp_new() { return fsp_pool_take(); }

// A spec whose text cannot be parsed still comes back in *out along with the error, and the caller
// must free it. fsp_new_in_dir and fsp_new_from_refs set *out to null instead.
int16_t fsp_new_from_path(const char* text, FileSpecRoot** out) {
  if (!out) return ERR_BAD_INDEX;
  FileSpecRoot* spec = fsp_pool_take();
  *out = spec;
  if (!spec) return ERR_NO_MEMORY;
  return static_cast<DiskFileSpec*>(spec)->parse(text);
}

int16_t fsp_new_in_dir(const char* text, FileSpecRoot** out) {
  if (!out) return ERR_BAD_INDEX;
  FileSpecRoot* spec = fsp_pool_take();
  *out = spec;
  if (!spec) return ERR_NO_MEMORY;
  int16_t result = static_cast<DiskFileSpec*>(spec)->set_dir(text);
  if (result) {
    fsp_pool_release(spec);
    *out = nullptr;
  }
  return result;
}

int16_t fsp_new_from_refs(FileRefList* list, FileSpecRoot** out, int16_t* converted) {
  if (!out) return ERR_BAD_INDEX;
  FileSpecRoot* spec = fsp_pool_take();
  *out = spec;
  if (!spec) return ERR_NO_MEMORY;
  int16_t result = static_cast<DiskFileSpec*>(spec)->set_from_refs(list, converted);
  if (result) {
    fsp_pool_release(spec);
    *out = nullptr;
  }
  return result;
}

// Makes an empty spec of the same kind and lets fsp_copy fill it. Memory and internet specs do not
// come from the pool, but fsp_pool_release serves for them too if the copy fails.
FileSpecRoot* fsp_dup(const FileSpecRoot* spec) {
  if (!spec) return nullptr;
  FileSpecRoot* copy = nullptr;
  switch (spec->kind()) {
    case FSP_KIND_MEMORY:
      copy = new (std::nothrow) MemoryFileSpec;
      break;
    case FSP_KIND_INTERNET:
      copy = fsp_inet_alloc();
      break;
    case FSP_KIND_DISK:
      copy = fsp_pool_take();
      break;
    default:
      return nullptr;
  }
  if (!copy) return nullptr;
  if (fsp_copy(copy, spec) != ERR_NONE) {
    fsp_pool_release(copy);
    return nullptr;
  }
  return copy;
}

// The destination's kind decides. Memory takes only memory, disk only disk, and internet takes the
// path text of either a disk or an internet spec. Any other pair gives ERR_BAD_INDEX and leaves
// the destination alone.
int16_t fsp_copy(FileSpecRoot* dst, const FileSpecRoot* src) {
  if (!dst || !src) return ERR_BAD_INDEX;
  if (dst == src) return ERR_NONE;
  int16_t to = dst->kind(), from = src->kind();
  if (to == FSP_KIND_MEMORY) {
    if (from != FSP_KIND_MEMORY) return ERR_BAD_INDEX;
    auto* d = static_cast<MemoryFileSpec*>(dst);
    const auto* s = static_cast<const MemoryFileSpec*>(src);
    MemBlockRef block = nullptr;
    if (s->block) {
      // The bytes are duplicated before the destination is cleared, so running out of memory
      // leaves it as it was.
      block = mem_dup(s->block);
      if (!block) return ERR_NO_MEMORY;
    }
    d->clear();
    d->block = block;
    d->owns_block = block != nullptr;
    d->length = s->length;
    d->capacity = s->capacity;
    return ERR_NONE;
  }
  if (to == FSP_KIND_INTERNET) {
    const FileSpec* s = fsp_as_file_spec(src);
    if (!s) return ERR_BAD_INDEX;
    return pt_copy(&s->path, &static_cast<InternetFileSpec*>(dst)->path);
  }
  if (to == FSP_KIND_DISK && from == FSP_KIND_DISK) {
    auto* d = static_cast<DiskFileSpec*>(dst);
    const auto* s = static_cast<const DiskFileSpec*>(src);
    // The path goes first because it is the step that can fail, and the offsets below are only
    // right for that text. The destination's volume_word is not touched.
    int16_t result = pt_copy(&s->path, &d->path);
    if (result) return result;
    d->flags = s->flags;
    d->drive_length = s->drive_length;
    d->dir_end = s->dir_end;
    d->name_start = s->name_start;
    d->name_length = s->name_length;
    return ERR_NONE;
  }
  return ERR_BAD_INDEX;
}

void fsp_free(FileSpecRoot* spec) { fsp_pool_release(spec); }

// --- Parts -------------------------------------------------------------------------

int16_t fsp_kind(const FileSpecRoot* spec) { return spec ? spec->kind() : 0; }

int16_t fsp_clear(FileSpecRoot* spec) { return spec ? spec->clear() : ERR_BAD_INDEX; }

// A disk spec parses the text into parts; an internet spec keeps it as it is.
int16_t fsp_set_path(FileSpecRoot* spec, const char* text) {
  if (!spec) return ERR_BAD_INDEX;
  if (spec->kind() == FSP_KIND_DISK) return static_cast<DiskFileSpec*>(spec)->parse(text);
  if (spec->kind() == FSP_KIND_INTERNET)
    return pt_set(text, &static_cast<InternetFileSpec*>(spec)->path);
  return ERR_BAD_INDEX;
}

// An empty path answers 2 here and leaves the buffer alone. fsp_get_path_text instead gives an
// empty text and succeeds for a disk spec.
int16_t fsp_get_path(const FileSpecRoot* spec, char* buffer, int32_t size) {
  const FileSpec* s = fsp_as_file_spec(spec);
  if (!s) return ERR_BAD_INDEX;
  if (!pt_has_text(&s->path)) return 2;
  fsp_copy_part(buffer, size, pt_text(&s->path), pt_length(&s->path));
  return ERR_NONE;
}

int16_t fsp_get_full_path(const FileSpecRoot* spec, char* buffer, int32_t size) {
  const FileSpec* s = fsp_as_file_spec(spec);
  return s ? s->absolute_path(buffer, size) : ERR_BAD_INDEX;
}

int16_t fsp_get_path_text(const FileSpecRoot* spec, char* buffer, int32_t size) {
  const FileSpec* s = fsp_as_file_spec(spec);
  if (!s) return ERR_BAD_INDEX;
  if (s->kind() == FSP_KIND_INTERNET) return fsp_get_path(spec, buffer, size);
  fsp_copy_part(buffer, size, pt_text(&s->path), pt_length(&s->path));
  return ERR_NONE;
}

int16_t fsp_set_dir(FileSpecRoot* spec, const char* text) {
  FileSpec* s = fsp_as_file_spec(spec);
  return s ? s->set_dir(text) : ERR_BAD_INDEX;
}

int16_t fsp_set_dir_opt(FileSpecRoot* spec, const char* text) {
  FileSpec* s = fsp_as_file_spec(spec);
  return s ? s->set_dir_opt(text) : ERR_BAD_INDEX;
}

int16_t fsp_get_dir(const FileSpecRoot* spec, char* buffer, int32_t size) {
  const FileSpec* s = fsp_as_file_spec(spec);
  return s ? s->get_dir(buffer, size) : ERR_BAD_INDEX;
}

int16_t fsp_get_dir_handle(const FileSpecRoot* spec, MemBlockRef* out, int32_t* size) {
  const FileSpec* s = fsp_as_file_spec(spec);
  return s ? s->dir_to_block(out, size) : ERR_BAD_INDEX;
}

int16_t fsp_get_drive(const FileSpecRoot* spec, char* buffer, int32_t size) {
  const FileSpec* s = fsp_as_file_spec(spec);
  return s ? s->get_drive(buffer, size) : ERR_BAD_INDEX;
}

int16_t fsp_set_name(FileSpecRoot* spec, const char* text) {
  FileSpec* s = fsp_as_file_spec(spec);
  return s ? s->set_name(text) : ERR_BAD_INDEX;
}

int16_t fsp_get_name(const FileSpecRoot* spec, char* buffer, int32_t size) {
  const FileSpec* s = fsp_as_file_spec(spec);
  return s ? s->get_name(buffer, size) : ERR_BAD_INDEX;
}

int16_t fsp_get_base_name(const FileSpecRoot* spec, char* buffer, int32_t size) {
  const FileSpec* s = fsp_as_file_spec(spec);
  return s ? s->get_base_name(buffer, size) : ERR_BAD_INDEX;
}

// The code holds up to three characters, the first in the lowest byte. A shorter extension has
// zero bytes above it, which end the text early.
int16_t fsp_set_ext(FileSpecRoot* spec, uint32_t code) {
  FileSpec* s = fsp_as_file_spec(spec);
  if (!s) return ERR_BAD_INDEX;
  char text[4] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                  static_cast<char>((code >> 16) & 0xFF), 0};
  return s->set_ext(text);
}

// The reverse of the unpacking in fsp_set_ext: "DLL" (0x44, 0x4C, 0x4C) gives 0x004C4C44. Text
// past three bytes is dropped, unused bytes are zero, and either output may be null.
void fsp_make_code4(char buffer4[4], const char* text, uint32_t* code) {
  char bytes[4] = {};
  if (text) std::memcpy(bytes, text, static_cast<size_t>(strl_fit_bytes(text, 3)));
  if (buffer4) std::memcpy(buffer4, bytes, 4);
  if (code)
    *code = static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) |
            static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 8 |
            static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 16;
}

int16_t fsp_get_ext(const FileSpecRoot* spec, char buffer4[4]) {
  const FileSpec* s = fsp_as_file_spec(spec);
  return s ? s->get_ext(buffer4, 4) : ERR_BAD_INDEX;
}

// The type is not stored; only a null spec is an error.
int16_t fsp_set_file_type(FileSpecRoot* spec, uint32_t) { return spec ? ERR_NONE : ERR_BAD_INDEX; }

// Specs of other kinds, and null, are passed over silently.
void fsp_set_volume_word(FileSpecRoot* spec, uint16_t value) {
  if (spec && spec->kind() == FSP_KIND_DISK) static_cast<DiskFileSpec*>(spec)->volume_word = value;
}

int16_t fsp_make_temp_name(FileSpecRoot* spec) {
  FileSpec* s = fsp_as_file_spec(spec);
  return s ? s->make_temp_name() : ERR_BAD_INDEX;
}

int16_t fsp_make_relative(FileSpecRoot* spec, const FileSpecRoot* base) {
  FileSpec* s = fsp_as_file_spec(spec);
  const FileSpec* b = fsp_as_file_spec(base);
  return s && b ? s->make_relative(b) : ERR_BAD_INDEX;
}

int16_t fsp_make_absolute(FileSpecRoot* spec, const FileSpecRoot* base) {
  FileSpec* s = fsp_as_file_spec(spec);
  const FileSpec* b = fsp_as_file_spec(base);
  return s && b ? s->make_absolute(b) : ERR_BAD_INDEX;
}

// --- Questions ---------------------------------------------------------------------

int16_t fsp_is_valid(const FileSpecRoot* spec) {
  if (!spec) return 0;
  switch (spec->kind()) {
    case FSP_KIND_MEMORY:
      return 1;
    case FSP_KIND_DISK: {
      const auto* d = static_cast<const DiskFileSpec*>(spec);
      // A disk spec that names only a folder passes without a look at its parts.
      if (!(d->flags & FSP_HAS_NAME)) return 1;
      if (d->name_length > 13) return 0;
      std::string name(pt_text(&d->path) + d->name_start, static_cast<size_t>(d->name_length));
      char* dot = last_dot(name.data());
      // The distance from the last dot to the end counts the dot, so at most three characters may
      // follow it: "A.TXT" gives 4 and passes, "A.HTML" gives 5 and fails.
      return !dot || name.data() + name.size() - dot <= 4 ? 1 : 0;
    }
    case FSP_KIND_INTERNET: {
      const auto* s = static_cast<const FileSpec*>(spec);
      // Room for the entire path and a NUL.
      std::string name(static_cast<size_t>(pt_length(&s->path)) + 1, '\0');
      if (s->get_name(name.data(), static_cast<int32_t>(name.size())) != 0) return 0;
      return strl_chr(name.c_str(), ' ') ? 0 : 1;
    }
    default:
      return 0;
  }
}

void fsp_check_name(FileSpecRoot*) {}

int16_t fsp_is_memory(const FileSpecRoot* spec) {
  return spec && spec->kind() == FSP_KIND_MEMORY ? 1 : 0;
}

int16_t fsp_is_internet(const FileSpecRoot* spec) {
  return spec && spec->kind() == FSP_KIND_INTERNET ? 1 : 0;
}

int16_t fsp_get_display_name(const FileSpecRoot* spec, char* buffer, int32_t size, int16_t form) {
  if (!spec) return ERR_BAD_INDEX;
  // Only the low byte of form is passed on: 0x0102 arrives as 2.
  return spec->display_name(buffer, size, static_cast<int16_t>(form & 0xFF));
}

int16_t fsp_set_memory(FileSpecRoot* spec, MemBlockRef block, int32_t length, int32_t capacity) {
  if (!spec || spec->kind() != FSP_KIND_MEMORY) return ERR_BAD_INDEX;
  auto* m = static_cast<MemoryFileSpec*>(spec);
  m->clear();
  // The spec takes the block itself, not a copy of its bytes; what it held before was cleared
  // above.
  m->block = block;
  m->length = length;
  m->capacity = capacity;
  return ERR_NONE;
}

int16_t fsp_get_memory(const FileSpecRoot* spec, MemBlockRef* block, int32_t* length,
                       int32_t* capacity) {
  if (!spec || spec->kind() != FSP_KIND_MEMORY) return ERR_BAD_INDEX;
  const auto* m = static_cast<const MemoryFileSpec*>(spec);
  // The caller gets the spec's own block, not a copy. Each output may be null when it is not
  // wanted.
  if (block) *block = m->block;
  if (length) *length = m->length;
  if (capacity) *capacity = m->capacity;
  return ERR_NONE;
}

// Specs of different kinds are never equal, and neither are memory specs, not even one compared
// with itself.
int16_t fsp_equal(const FileSpecRoot* a, const FileSpecRoot* b) {
  if (!a || !b) return 0;
  int16_t kind = a->kind();
  if (kind != b->kind() || (kind != FSP_KIND_DISK && kind != FSP_KIND_INTERNET)) return 0;
  return static_cast<const FileSpec*>(a)->equals(static_cast<const FileSpec*>(b));
}

int16_t fsp_same_dir(const FileSpecRoot* a, const FileSpecRoot* b) {
  const FileSpec* s = fsp_as_file_spec(a);
  // A memory spec must be ruled out here, since fsp_as_file_spec would turn it into null and it
  // would look like a missing b, which same_dir is left to judge.
  if (!s || (b && b->kind() == FSP_KIND_MEMORY)) return 0;
  return s->same_dir(fsp_as_file_spec(b));
}

int16_t fsp_same_name(const FileSpecRoot* a, const FileSpecRoot* b) {
  const FileSpec* s = fsp_as_file_spec(a);
  if (!s || (b && b->kind() == FSP_KIND_MEMORY)) return 0;
  return s->same_name(fsp_as_file_spec(b));
}

int16_t fsp_same_ext(const FileSpecRoot* a, const FileSpecRoot* b) {
  const FileSpec* s = fsp_as_file_spec(a);
  if (!s || (b && b->kind() == FSP_KIND_MEMORY)) return 0;
  return s->same_ext(fsp_as_file_spec(b));
}

int32_t fsp_free_bytes(const FileSpecRoot* spec) {
  const FileSpec* s = fsp_as_file_spec(spec);
  if (!s) return 0;
  int32_t clusters = 0, sectors = 0, bytes = 0;
  if (s->free_space_parts(&clusters, &sectors, &bytes) != 0) return 0;
  // Multiplied as doubles because the product can pass 32 bits: 100000 clusters of 64 sectors of
  // 512 bytes are 3276800000 bytes, answered as 0x7FFFFFFF. A 0 can mean a full disk or a failed
  // query.
  double total = static_cast<double>(clusters) * sectors * bytes;
  return total > 2147483647.0 ? 0x7FFFFFFF : static_cast<int32_t>(total);
}

int32_t fsp_cluster_bytes(const FileSpecRoot* spec) {
  const FileSpec* s = fsp_as_file_spec(spec);
  if (!s) return 0;
  int32_t clusters = 0, sectors = 0, bytes = 0;
  if (s->free_space_parts(&clusters, &sectors, &bytes) != 0) return 0;
  // With 64 sectors of 512 bytes this is 32768.
  return sectors * bytes;
}

int16_t fsp_free_space_parts(const FileSpecRoot* spec, int32_t* free_clusters,
                             int32_t* sectors_per_cluster, int32_t* bytes_per_sector) {
  const FileSpec* s = fsp_as_file_spec(spec);
  if (!s || !free_clusters || !sectors_per_cluster || !bytes_per_sector) return ERR_BAD_INDEX;
  return s->free_space_parts(free_clusters, sectors_per_cluster, bytes_per_sector);
}

FileRef* fsp_to_file_ref(const FileSpecRoot* spec) {
  const FileSpec* s = fsp_as_file_spec(spec);
  return s ? s->to_file_ref() : nullptr;
}

// --- Lists of file references ---------------------------------------------------------

FileRefList* xfsp_list_new() { return new (std::nothrow) FileRefList; }

// Gives a complete list or null: a list that fails to read is freed here. The caller frees the
// result with xfsp_list_free.
FileRefList* xfsp_list_from_data(const void* data, int32_t size) {
  FileRefList* list = xfsp_list_new();
  if (!list) return nullptr;
  if (xfsp_list_read(data, size, list) != 0) {
    xfsp_list_free(list);
    return nullptr;
  }
  return list;
}

void xfsp_list_free(FileRefList* list) { delete list; }

// --- Texts ------------------------------------------------------------------------

int16_t fsp_has_separator(const char* text) {
  if (!text) return 0;
  for (const char* p = text; *p; p = next_char(p))
    if (is_separator(p)) return 1;
  return 0;
}

// Answers null, not the start of the text, when there is no separator, so "C:FILE" gives null.
// After a final separator, as in "C:\DIR\", it points at the closing NUL.
const char* fsp_name_start(const char* text) {
  if (!text) return nullptr;
  const char* found = nullptr;
  for (const char* p = text; *p; p = next_char(p))
    if (is_separator(p)) found = p + 1;
  return found;
}

// size includes the NUL, and a text that already fits is left unchanged.
int16_t fsp_shorten_for_display(char* text, int32_t size) {
  return fsp_shorten_text(text, size, false);
}
