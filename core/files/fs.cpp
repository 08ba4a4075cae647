/*
 * Opens, reads, writes and looks up files for the program, on disk through DOS-style calls and in
 * memory through blocks that belong to file specs. A table holds one entry per handle opened here,
 * and the handle's number tells a disk file, a memory file and a temporarily closed one apart.
 * Operations by file spec turn the spec into an absolute path first and suppress critical-error
 * boxes while they touch the drive. Failures mostly leave a code in one shared error variable,
 * which later successes need not clear. The table, that code, the single directory search and the
 * test counters form one state, which fs_init prepares and fs_term resets.
 */
#include "core/files/fs.h"

#include <cstring>

#include "core/files/context.h"
#include "core/files/fsp.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/mem/wbs.h"
#include "core/text/ini.h"
#include "core/text/strl.h"
#include "core/text/syserr.h"
#include "win/kernel/ansi.h"
#include "win/kernel/atom.h"
#include "win/kernel/dos.h"
#include "win/kernel/files.h"
#include "win/kernel/module.h"
#include "win/user/user.h"

namespace {

// Size of every table record, whatever the size of the struct; add_entry fills the rest with
// zeros.
constexpr int kEntrySize = 256;
constexpr int kStringKindPiece = 1472;     // "q4p"
constexpr int kStringKindPackaged = 1473;  // "q4r"
constexpr int kStringPreferences = 6895;   // "Preferences"
constexpr int kStringCloseFiles = 6896;    // "CloseFiles"
constexpr int kChangeDiskDialog = 1101;
constexpr int kChangeDiskText = 100;
// Window class by which ask_instance picks out the main windows of running instances; the
// comparison ignores case.
constexpr char kMainClass[] = "PGNMainClass";

// One open handle. A disk file keeps what OpenFile filled in and the mode, so
// it can be opened again after a temporary close, with the size and time it
// had then. A memory file keeps its position; its block, length and capacity
// belong to its file spec, which every operation reads them from and tells of
// every change, so two handles of one file spec never see a block the other has
// moved.
struct FileHandleEntry {
  // The key the table is searched by. fs_temp_close and fs_reopen rewrite it in place, so one open
  // file can go through several numbers.
  FileHandle handle;
  // Its path is in the OEM set; it is converted to ANSI before it goes to a file spec or a dialog.
  win::OFSTRUCT ofs;
  // The full OpenFile style rather than the caller's mode, so fs_reopen repeats the same access
  // and sharing. It stays 0 for a memory file.
  uint16_t mode;
  int32_t size;   // at the temporary close, -1 when unknown
  int64_t mtime;  // likewise
  // Set for memory files and null for disk files. The entry doesn't own it, so the spec has to
  // outlive the handle.
  const FileSpecRoot* spec;
  // This and the length and capacity are working copies, which memory_entry refreshes from the
  // spec before each use.
  MemBlockRef block;
  int32_t length;
  int32_t position;
  int32_t capacity;
};
// add_entry copies the whole struct into a buffer of kEntrySize bytes, which a larger struct would
// overrun.
static_assert(sizeof(FileHandleEntry) <= kEntrySize);

struct State {
  BlockArray table{};
  // Guards lookups and additions before fs_init and after fs_term, when there is no table to
  // search.
  bool table_made = false;
  int16_t error = 0;
  int16_t close_files = -1;  // the setting, -1 until read

  // The one directory search.
  FileSpecRoot* search = nullptr;
  // Runs one match ahead: it holds the entry that the next fs_find_next will hand out.
  win::DosFindRecord find{};
  // True while the record above holds no match still to be handed out.
  bool find_ended = true;

  // Failures that tests ask for.
  int32_t writes_until_failure = 0;   // 0: writes do not fail
  int32_t renames_until_failure = 0;  // 0: renames do not fail
  // How many renames in a row fail once the countdown above has run out.
  int32_t renames_failing = 0;
};

State& st() {
  static State state;
  return state;
}

bool is_memory_handle(FileHandle h) { return h >= FH_MEMORY_BASE; }
// Tests one bit, so a memory handle that has it set passes too; fs_get_length asks about memory
// first for that reason.
bool is_virtual_handle(FileHandle h) { return (h & 0x8000) != 0; }

// Entry i (from 0). Blocks never move below 64 KB, so the entry stays where
// it is while the caller uses it, until the next entry is added or removed.
FileHandleEntry* entry_at(int32_t i) {
  wbs_lock(&st().table);
  // The table counts from 1 and this layer from 0, hence the added 1 here and in remove_entry.
  auto* e = reinterpret_cast<FileHandleEntry*>(wbs_at(&st().table, i + 1));
  wbs_unlock(&st().table);
  return e;
}

// A linear search that gives -1 for an unknown handle. Handle 0 means "no file" throughout, so it
// is refused without looking.
int32_t find_index(FileHandle h) {
  if (!st().table_made || h == 0) return -1;
  int32_t n = wbs_count(&st().table);
  for (int32_t i = 0; i < n; ++i)
    if (entry_at(i)->handle == h) return i;
  return -1;
}

FileHandleEntry* lookup(FileHandle h) {
  int32_t i = find_index(h);
  return i < 0 ? nullptr : entry_at(i);
}

bool add_entry(const FileHandleEntry& e) {
  if (!st().table_made) return false;
  // The table takes records of kEntrySize bytes, so the entry goes in by way of a zeroed buffer of
  // that size.
  uint8_t raw[kEntrySize] = {};
  std::memcpy(raw, &e, sizeof e);
  return wbs_append(&st().table, raw) > 0;
}

void remove_entry(FileHandle h) {
  int32_t i = find_index(h);
  if (i >= 0) wbs_delete(&st().table, i + 1);
}

// The lowest free handle from `first` upward.
FileHandle free_handle(FileHandle first) {
  for (FileHandle h = first;; ++h)
    if (!lookup(h)) return h;
}

win::HFILE dos_handle(FileHandle h) { return static_cast<win::HFILE>(h); }

int16_t last_dos_error() { return static_cast<int16_t>(win::dos_exterr()); }

// Stores the C-runtime style number; last_dos_error above reads the extended DOS code instead and
// stores nothing. The two can differ for one failure.
void set_crt_error() { st().error = static_cast<int16_t>(win::dos_errno()); }

// The file's absolute path in the OEM set; false (error 2) when it has none.
bool full_path(const FileSpecRoot* spec, char* path) {
  // A URL is no disk file: the web layer fetches it.
  if (fsp_is_internet(spec) || fsp_get_full_path(spec, path, FSP_PATH_MAX) != 0 || !path[0]) {
    st().error = FS_ERR_NOT_FOUND;
    return false;
  }
  // The OpenFile and dos_ calls that use this path expect OEM text. The conversion keeps the
  // length, so it can be done in place.
  win::AnsiToOem(path, path);
  return true;
}

// Critical-error boxes stay suppressed while a drive is touched.
class QuietErrors {
 public:
  // The former mode is kept and put back at the end of the scope, so nested scopes unwind
  // correctly.
  QuietErrors() : old_(win::SetErrorMode(win::SEM_FAILCRITICALERRORS)) {}
  ~QuietErrors() { win::SetErrorMode(old_); }
  // A copy would restore the old mode a second time, possibly while another scope still needs the
  // boxes suppressed.
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  win::UINT old_;
};

// True means the spec is bad and the error has been stored, so callers return at once with their
// own failure value.
bool invalid(const FileSpecRoot* spec) {
  if (fsp_is_valid(spec)) return false;
  st().error = FS_ERR_BAD_SPEC;
  return true;
}

// Tells a memory file's spec where its data now is.
void memory_publish(const FileHandleEntry* e) {
  // fs_open takes the spec as const, yet growing the file moves its data, so the const is dropped
  // to record the new place.
  fsp_set_memory(const_cast<FileSpecRoot*>(e->spec), e->block, e->length, e->capacity);
}

// The entry of a memory handle with its file's data; null (error 2) when the
// handle is not open or its file spec has lost its data.
FileHandleEntry* memory_entry(FileHandle h) {
  FileHandleEntry* e = lookup(h);
  // Another handle of the same spec may have moved or resized the block since this one was last
  // used.
  if (e) fsp_get_memory(e->spec, &e->block, &e->length, &e->capacity);
  if (!e || !e->block) {
    st().error = FS_ERR_NOT_FOUND;
    return nullptr;
  }
  // Another handle may have shortened the file: at position 80, after a cut to 50 bytes, this
  // handle continues from 50.
  if (e->position > e->length) e->position = e->length;
  return e;
}

// No FileHandle is 0: a file that got DOS handle 0 moves to another.
win::HFILE move_off_zero(win::HFILE h) {
  if (h != 0) return h;
  // The copy is made while 0 is still open, so DOS can't give out 0 again; the file stays open
  // through the copy when 0 is closed.
  win::HFILE moved = win::dos_dup(0);
  win::_lclose(0);
  return moved < 0 ? win::HFILE_ERROR : moved;
}

// The drive letter of the file's path (upper case), 0 when it names none.
char drive_letter(const FileSpecRoot* spec) {
  char drive[8] = {};
  // A path without a letter and colon, such as one that starts with a network share, gives 0.
  if (fsp_get_drive(spec, drive, sizeof drive) != 0 || !drive[0] || drive[1] != ':') return 0;
  return win::AnsiUpper(drive[0]);
}

// True for "C:\" and "C:/", false for "C:" and "C:\A".
bool is_bare_root(const char* path) {
  return path[0] && path[1] == ':' && (path[2] == '\\' || path[2] == '/') && !path[3];
}

// --- The "Change Disk" dialog ----------------------------------------------------

win::BOOL change_disk_proc(win::HWND dialog, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  // Centres the box on the screen and fills in its text; lp carries the path that ask_for_disk
  // passed as a far pointer.
  if (message == win::WM_INITDIALOG) {
    win::RECT r{};
    win::GetWindowRect(dialog, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    win::SetWindowPos(dialog, 0, (win::GetSystemMetrics(win::SM_CXSCREEN) - w) / 2,
                      (win::GetSystemMetrics(win::SM_CYSCREEN) - h) / 2, 0, 0,
                      win::SWP_NOSIZE | win::SWP_NOZORDER);
    const char* path = win::lparam_ptr<const char>(lp);
    if (!path) return 1;
    const char* name = path;
    // Leaves name just after the last colon or backslash, so "A:\DIR\FILE.TXT" gives "FILE.TXT".
    // AnsiNext steps over whole characters, so the second byte of a double-byte character isn't
    // taken for a backslash.
    for (const char* p = path; *p; p = win::AnsiNext(p))
      if (*p == ':' || *p == '\\') name = p + 1;
    char format[256] = {};
    win::GetDlgItemText(dialog, kChangeDiskText, format, sizeof format);
    // The far-text directive of the template is a plain text here.
    for (char* p = format; (p = std::strstr(p, "%Fs")) != nullptr;)
      std::memmove(p + 1, p + 2, std::strlen(p + 2) + 1);
    char text[512];
    // The wording comes from the dialog template, which must take the file's name first and the
    // drive letter, passed as a 16-bit number, second.
    pf_sprintf(text, sizeof text, format, static_cast<const void*>(name),
               static_cast<int16_t>(win::AnsiUpper(path[0])));
    win::SetDlgItemText(dialog, kChangeDiskText, text);
    return 1;
  }
  if (message == win::WM_COMMAND) {
    // Whichever control sends a command ends the dialog, and its id becomes the answer that
    // ask_for_disk compares with IDCANCEL.
    win::EndDialog(dialog, win::LOWORD(static_cast<win::DWORD>(wp)));
    return 1;
  }
  return 0;
}

// Asks for the disk of the file; false when the learner cancels.
bool ask_for_disk(const char* path) {
  int answer = win::DialogBoxParam(win::kProgramInstance, win::MAKEINTRESOURCE(kChangeDiskDialog),
                                   piece_context_window(), change_disk_proc, win::FarPtr(path));
  // The answer -1 comes from DialogBoxParam itself when it can't make the box, and is no button's
  // id.
  if (answer == -1) syserr_internal("%s, %d", "fs_w", static_cast<int16_t>(__LINE__));
  return answer != win::IDCANCEL;
}

// --- Directories along a path -----------------------------------------------------

// The file's folder as an absolute path with its last backslash; empty when
// its path names no folder.
bool absolute_dir(const FileSpecRoot* spec, char* out) {
  // Cleared first, so a spec without a folder gives success with an empty text, and fs_make_dirs
  // then has nothing to make.
  out[0] = 0;
  char dir[FSP_PATH_MAX] = {};
  if (fsp_get_dir(spec, dir, sizeof dir) != 0 || !dir[0]) return true;
  // A stand-in name makes the folder a file path, which the full path keeps.
  char probe_path[FSP_PATH_MAX + 2];
  strl_copy_bounded(probe_path, dir, FSP_PATH_MAX);
  strl_append_bounded(probe_path, "X", sizeof probe_path);
  FileSpecRoot* parsed = nullptr;
  const bool made = fsp_new_from_path(probe_path, &parsed) == 0;
  FileSpecOwner probe{parsed};  // made even when the text does not parse
  if (!made || fsp_get_full_path(probe.get(), out, FSP_PATH_MAX) != 0 || !out[0]) return false;
  char* name = const_cast<char*>(fsp_name_start(out));
  if (name) *name = 0;
  return true;
}

}  // namespace

// --- Open files and handles ---------------------------------------------------------

int16_t fs_init() {
  // A repeated call does nothing and answers 1; 0 means the table could not be made.
  if (st().table_made) return 1;
  if (!wbs_create(&st().table, kEntrySize, nullptr)) return 0;
  st().table_made = true;
  return 1;
}

// Closes the first entry until none is left. This ends because fs_close removes the entry even
// when the close itself fails.
void fs_term() {
  if (!st().table_made) return;
  while (wbs_count(&st().table) > 0) fs_close(entry_at(0)->handle);
  wbs_free(&st().table);
  fsp_free(st().search);
  // As at start-up: the setting is read again by the next run of the layer,
  // and no failure a test asked for outlives it.
  st() = State{};
}

// Answers a new handle, or 0 with the error stored. Each open of a memory file gets its own
// position, starting at 0, over the data it shares through the spec.
FileHandle fs_open(const FileSpecRoot* spec, uint16_t mode) {
  if (fsp_is_memory(spec)) {
    FileHandleEntry e{};
    fsp_get_memory(spec, &e.block, &e.length, &e.capacity);
    if (!e.block) {
      st().error = FS_ERR_NOT_FOUND;
      return 0;
    }
    // Memory handles start one above the base, so the base value itself isn't given out.
    e.handle = free_handle(FH_MEMORY_BASE + 1);
    e.spec = spec;
    e.size = -1;
    e.mtime = -1;
    if (!add_entry(e)) {
      st().error = FS_ERR_FULL;
      return 0;
    }
    return e.handle;
  }
  if (invalid(spec)) return 0;
  char path[FSP_PATH_MAX];
  if (!full_path(spec, path)) return 0;
  // Compatibility reading asks for no sharing rule. Otherwise the low two bits choose the access
  // and others are denied writing: mode 2 opens for reading and writing while other programs may
  // at most read.
  win::UINT style =
      (mode & FS_OPEN_COMPAT_READ) ? win::OF_READ : ((mode & 3) | win::OF_SHARE_DENY_WRITE);
  FileHandleEntry e{};
  win::HFILE h = win::HFILE_ERROR;
  {
    QuietErrors quiet;
    // Tries up to three times in a row, without a pause, before it accepts the failure.
    for (int attempt = 0; attempt < 3 && h == win::HFILE_ERROR; ++attempt)
      h = win::OpenFile(path, &e.ofs, style);
    // A failed open passes through unchanged, as HFILE_ERROR isn't 0.
    h = move_off_zero(h);
  }
  if (h == win::HFILE_ERROR) {
    st().error = fs_errno();
    return 0;
  }
  e.handle = static_cast<FileHandle>(h);
  e.mode = static_cast<uint16_t>(style);
  e.size = -1;
  e.mtime = -1;
  if (!add_entry(e)) {
    // Without an entry no caller could reach the DOS handle again, so it is closed here.
    win::_lclose(h);
    st().error = ERR_NO_MEMORY;
    return 0;
  }
  return e.handle;
}

int16_t fs_close(FileHandle handle) {
  FileHandleEntry* e = lookup(handle);
  if (!e) return st().error = FS_ERR_NOT_FOUND;
  // The handle goes whatever the answer; a close that failed may have lost
  // data written through it, so its error is kept and answered.
  int16_t rc = 0;
  // Memory files have no DOS handle, and a virtual handle's file was already closed by
  // fs_temp_close; both just lose their entry.
  if (!is_memory_handle(handle) && !is_virtual_handle(handle) &&
      win::_lclose(dos_handle(handle)) == win::HFILE_ERROR) {
    set_crt_error();
    rc = st().error;
  }
  remove_entry(handle);
  return rc;
}

// Disk handles go straight to DOS, with no table lookup and no stored error. For memory files,
// origin 0 counts from the start, 1 from the position and 2 from the end.
int32_t fs_seek(FileHandle handle, int32_t offset, int16_t origin) {
  if (!is_memory_handle(handle)) return win::_llseek(dos_handle(handle), offset, origin);
  FileHandleEntry* e = memory_entry(handle);
  if (!e) return -1;
  int64_t base = origin == 0 ? 0 : origin == 1 ? e->position : e->length;
  // Added in 64 bits, so a large offset can't wrap round into the valid range.
  int64_t target = base + offset;
  // The end itself is a valid target, which is how a write appends. With 100 bytes, 100 is
  // accepted and 101 refused, and a refusal leaves the position alone.
  if ((origin < 0 || origin > 2) || target < 0 || target > e->length) {
    st().error = FS_ERR_BAD_SEEK;
    return -1;
  }
  e->position = static_cast<int32_t>(target);
  return e->position;
}

// Seeks first, then reads, so origin 1 with offset 0 reads on from the current position.
int32_t fs_read(FileHandle handle, void* buffer, int32_t count, int16_t origin, int32_t offset) {
  if (fs_seek(handle, offset, origin) < 0) return -1;
  if (!is_memory_handle(handle)) return win::_hread(dos_handle(handle), buffer, count);
  FileHandleEntry* e = memory_entry(handle);
  if (!e) return -1;
  int32_t n = count < 0 ? 0 : count;
  // Reading stops at the end: with 100 bytes, position 90 and a count of 20, it copies 10 and
  // answers 10.
  if (n > e->length - e->position) n = e->length - e->position;
  mem_copy(buffer, e->block + e->position, n);
  e->position += n;
  return n;
}

namespace {

// Grows a memory file's block to at least `need` bytes (zero-filled); false
// (error 28) when it cannot.
bool memory_grow(FileHandleEntry* e, int32_t need, int32_t new_size) {
  // The capacity in the spec and the real size of the block can differ, so both have to cover the
  // need before the block is left alone.
  if (need <= e->capacity && need <= mem_size(e->block)) return true;
  int32_t old_size = mem_size(e->block);
  MemBlockRef grown = mem_realloc(e->block, new_size, MEM_MOVABLE);
  if (!grown) {
    st().error = FS_ERR_FULL;
    return false;
  }
  // Clears just the part beyond the old block. Bytes between the file's length and the old block
  // size stay as they were, so fs_set_length clears those itself.
  if (new_size > old_size) mem_fill(grown + old_size, 0, new_size - old_size);
  e->block = grown;
  if (e->capacity < new_size) e->capacity = new_size;
  // The spec must learn the new address at once, since other handles of the file fetch the block
  // from it.
  memory_publish(e);
  return true;
}

}  // namespace

// With n = 3, two writes pass and the third and all later ones fail; 0 or less turns the failures
// off.
void fs_test_fail_writes_from(int32_t n) { st().writes_until_failure = n > 0 ? n : 0; }

int32_t fs_write(FileHandle handle, const void* data, int32_t count, int16_t origin,
                 int32_t offset) {
  // Comes before the seek, so a write that fails on request leaves the position where it was.
  if (st().writes_until_failure && --st().writes_until_failure == 0) {
    st().writes_until_failure = 1;  // this one and every later one fail
    st().error = FS_ERR_WRITE;
    return -1;
  }
  if (fs_seek(handle, offset, origin) < 0) return -1;
  if (!is_memory_handle(handle)) return fs_hwrite(handle, data, count);
  FileHandleEntry* e = memory_entry(handle);
  if (!e || count < 0) return -1;
  // Summed in 64 bits, as position plus count can exceed the 2147483647 bytes that a memory file's
  // 32-bit length can express.
  int64_t end = static_cast<int64_t>(e->position) + count;
  if (end > 0x7FFFFFFF) {
    st().error = FS_ERR_FULL;
    return -1;
  }
  if (end > e->length) {
    // Grows to exactly the new end: at position 90 of 100 bytes, writing 20 needs 110, and both
    // the block and the length become 110.
    if (!memory_grow(e, static_cast<int32_t>(end), static_cast<int32_t>(end))) return -1;
    e->length = static_cast<int32_t>(end);
  }
  mem_copy(e->block + e->position, data, count);
  e->position += count;
  // Needed even after memory_grow, which publishes before the new length is set and not at all
  // when the block was large enough.
  memory_publish(e);
  return count;
}

int32_t fs_get_length(FileHandle handle) {
  if (is_memory_handle(handle)) {
    FileHandleEntry* e = memory_entry(handle);
    return e ? e->length : -1;
  }
  if (is_virtual_handle(handle)) {
    FileHandleEntry* e = lookup(handle);
    if (!e) {
      st().error = FS_ERR_NOT_FOUND;
      return -1;
    }
    // The size noted by fs_temp_close, or -1 when it could not be found out; the disk isn't
    // touched.
    return e->size;
  }
  // Finds the length by seeking to the end and leaves the position there, so the caller has to
  // seek before it reads or writes on.
  return win::_llseek(dos_handle(handle), 0, 2);
}

// For disk files whose length may not fit 32 bits; the other kinds take the answer of
// fs_get_length.
int64_t fs_get_length64(FileHandle handle) {
  if (is_memory_handle(handle) || is_virtual_handle(handle)) return fs_get_length(handle);
  const int64_t length = win::dos_filelengthi64(dos_handle(handle));
  if (length < 0) set_crt_error();
  return length;
}

int32_t fs_set_length(FileHandle handle, int32_t length) {
  if (length < 0) {
    st().error = FS_ERR_BAD_SEEK;
    return -1;
  }
  if (is_memory_handle(handle)) {
    FileHandleEntry* e = memory_entry(handle);
    if (!e) return -1;
    // Asks for the larger of the two, so the block catches up with its capacity: length 150 with
    // capacity 200 over a block of 100 grows it to 200.
    int32_t grown = e->capacity > length ? e->capacity : length;
    if (!memory_grow(e, length, grown)) return -1;
    // Bytes past the old length may be left from a longer file. Cut from 100 to 40 and then set to
    // 80, bytes 40 to 79 must read as zero.
    if (length > e->length) mem_fill(e->block + e->length, 0, length - e->length);
    e->length = length;
    if (e->position > length) e->position = length;
    memory_publish(e);
    return length;
  }
  win::HFILE h = dos_handle(handle);
  // Notes the position, then takes the length from a seek to the end; if either seek fails,
  // nothing is resized.
  int32_t position = win::_llseek(h, 0, 1);
  int32_t current = position < 0 ? -1 : win::_llseek(h, 0, 2);
  if (current < 0) {
    set_crt_error();
    return -1;
  }
  win::_llseek(h, position, 0);  // the position stays where it was
  // Exactly the length asked for (never one byte more).
  if (current != length && win::dos_chsize(h, length) != 0) {
    set_crt_error();
    return -1;
  }
  return length;
}

int16_t fs_commit(int16_t skip, FileHandle handle) {
  // A memory file has no disk to reach.
  if (skip || is_memory_handle(handle)) return 0;
  // Closing a duplicate makes DOS write out the file's buffers and directory entry, while the
  // original handle stays open.
  win::HFILE copy = win::dos_dup(dos_handle(handle));
  if (copy < 0 || win::dos_close(copy) != 0) {
    set_crt_error();
    return st().error;
  }
  return 0;
}

// Answers 1 when out was filled; on 0 it is untouched, so the caller must not read it.
int16_t fs_get_file_time(int16_t skip, FileHandle handle, FsFileTime* out) {
  // Virtual and memory handles have no DOS file to ask.
  if (skip || is_virtual_handle(handle) || is_memory_handle(handle) || !out) return 0;
  uint16_t date = 0, time = 0;
  if (win::dos_getftime(dos_handle(handle), &date, &time) != 0) return 0;
  out->time = time;
  out->date = date;
  return 1;
}

int16_t fs_set_file_time(FileHandle handle, const FsFileTime* time) {
  if (!time || is_memory_handle(handle) || is_virtual_handle(handle)) return 0;
  return win::dos_setftime(dos_handle(handle), time->date, time->time) == 0 ? 1 : 0;
}

int16_t fs_is_virtual(FileHandle handle) { return is_virtual_handle(handle) ? 1 : 0; }

int32_t fs_handle_free_bytes(FileHandle handle) {
  FileHandleEntry* e = lookup(handle);
  if (!e) {
    st().error = FS_ERR_BAD_SEEK;
    return -1;
  }
  if (is_memory_handle(handle)) return fsp_free_bytes(e->spec);
  // A disk file has no spec in its entry, so one is made from the path OpenFile stored, just to
  // ask about its drive.
  char path[sizeof e->ofs.szPathName];
  win::OemToAnsi(e->ofs.szPathName, path);
  FileSpecRoot* spec = nullptr;
  int32_t free_bytes = fsp_new_from_path(path, &spec) == 0 ? fsp_free_bytes(spec) : 0;
  // Freed on both outcomes, since parsing can fail and still leave a spec behind.
  fsp_free(spec);
  return free_bytes;
}

int16_t fs_handle_usable(FileHandle) { return 0; }

// The caller must go on with the handle returned, which is the old one when the file stays open
// and a new virtual one when it was closed.
FileHandle fs_temp_close(FileHandle handle) {
  st().error = 0;
  if (is_memory_handle(handle) || is_virtual_handle(handle)) return handle;
  FileHandleEntry* e = lookup(handle);
  if (!e) {
    st().error = FS_ERR_BAD_SEEK;
    return 0;
  }
  char letter = win::AnsiUpper(e->ofs.szPathName[0]);
  bool floppy =
      strl_language_letter() == 'J' || strl_is_japanese() || letter == 'A' || letter == 'B';
  // The file is closed just when it isn't on a fixed disk, the drive is A or B or the language is
  // Japanese, and the setting allows it.
  if (e->ofs.fFixedDisk || !floppy || !fs_close_files_pref()) return handle;
  win::_lclose(dos_handle(handle));
  win::DosStat info;
  // Asked after the close, because closing can still change the size and time on the disk.
  if (win::dos_stat(e->ofs.szPathName, &info) == 0) {
    e->size = info.size;
    e->mtime = info.mtime;
  } else {
    set_crt_error();
    // With the size unknown, fs_reopen has nothing to compare and accepts whatever file it finds
    // under the path.
    e->size = -1;
    e->mtime = -1;
  }
  FileHandle v = free_handle(FH_VIRTUAL_BASE);
  e = lookup(handle);  // the search above leaves the table as it was
  e->handle = v;
  return v;
}

// Opens the file behind a virtual handle again, asking for its disk until the right file turns up
// or the user cancels. Handles of other kinds come back unchanged.
FileHandle fs_reopen(FileHandle handle) {
  st().error = 0;
  if (!is_virtual_handle(handle) || is_memory_handle(handle)) return handle;
  if (!lookup(handle)) {
    st().error = FS_ERR_BAD_SEEK;
    return 0;
  }
  for (;;) {
    // The dialog runs messages: the handle may have been closed meanwhile.
    FileHandleEntry* e = lookup(handle);
    if (!e) {
      st().error = FS_ERR_BAD_SEEK;
      return 0;
    }
    win::HFILE h;
    {
      QuietErrors quiet;
      h = move_off_zero(
          win::OpenFile(e->ofs.szPathName, &e->ofs, e->mode | win::OF_REOPEN | win::OF_PROMPT));
    }
    if (h != win::HFILE_ERROR) {
      win::DosStat info;
      // Accepts the file when no size was noted, when the new handle can't be examined, or when
      // size and time both match. With 500 bytes noted, a 700-byte file of the same name is closed
      // again.
      if (e->size == -1 || win::dos_fstat(h, &info) != 0 ||
          (info.size == e->size && info.mtime == e->mtime)) {
        // The entry stays in its place and takes the new DOS number, so the virtual handle stops
        // being valid.
        e->handle = static_cast<FileHandle>(h);
        st().error = 0;
        return e->handle;
      }
      // Another file stands in its place: the right disk is not in yet.
      win::_lclose(h);
    } else {
      st().error = static_cast<int16_t>(e->ofs.nErrCode);
      // Without a DOS error there is no sign that a disk is missing, so it gives up without
      // asking.
      if (win::dos_exterr() == 0) return 0;
    }
    // Copied out before the dialog runs, during which the entry may be moved or removed.
    char path[sizeof e->ofs.szPathName];
    win::OemToAnsi(e->ofs.szPathName, path);
    if (!ask_for_disk(path)) {
      // The file stays closed behind its virtual handle.
      if (!st().error) st().error = FS_ERR_NOT_FOUND;
      return 0;
    }
  }
}

int16_t fs_close_files_pref() {
  // Read from the settings once and then kept; section and key names come from string resources.
  if (st().close_files == -1) {
    char section[64], key[64];
    strl_load_string(section, sizeof section, kStringPreferences, 0);
    strl_load_string(key, sizeof key, kStringCloseFiles, 0);
    st().close_files = ini_read_int(section, key, INI_CLOSE_FILES_DEFAULT);
  }
  return st().close_files;
}

// Reads a disk handle at its current position and stores no error; memory files have to go through
// fs_read.
int32_t fs_hread(FileHandle handle, void* buffer, int32_t count) {
  return win::_hread(dos_handle(handle), buffer, count);
}

int32_t fs_hwrite(FileHandle handle, const void* data, int32_t count) {
  // -1 is a failed write and a smaller count a full disk. The short count is still returned, so
  // callers compare it with what they asked for.
  int32_t n = win::_hwrite(dos_handle(handle), data, count);
  if (n == -1)
    st().error = FS_ERR_WRITE;
  else if (n < count)
    st().error = FS_ERR_FULL;
  return n;
}

// Reads the stored error and clears it, whereas fs_get_error leaves it for the next reader.
int16_t fs_take_error() {
  int16_t e = st().error;
  st().error = 0;
  return e;
}
int16_t fs_get_error() { return st().error; }
int16_t fs_set_error(int16_t code) { return st().error = code; }
// The extended code of the last DOS failure, not the error stored by this layer, so it must be
// read before another DOS call replaces it.
int16_t fs_errno() { return last_dos_error(); }

// --- Files and folders by file spec -------------------------------------------------

int16_t fs_exists(const FileSpecRoot* spec) { return fs_can_open(spec, 1); }

// Tests by opening the file for reading and closing it again; for a memory file, having a block is
// enough.
int16_t fs_can_open(const FileSpecRoot* spec, int16_t deny_none) {
  if (fsp_is_memory(spec)) {
    MemBlockRef block = nullptr;
    int32_t length = 0, capacity = 0;
    fsp_get_memory(spec, &block, &length, &capacity);
    return block ? 1 : 0;
  }
  if (invalid(spec)) return 0;
  char path[FSP_PATH_MAX];
  // Doesn't use full_path, which would store an error and convert to OEM text: a missing path is a
  // plain "no" here, and _lopen takes ANSI.
  if (fsp_is_internet(spec) || fsp_get_full_path(spec, path, sizeof path) != 0 || !path[0])
    return 0;
  QuietErrors quiet;
  win::HFILE h = win::_lopen(path, win::OF_READ | (deny_none ? win::OF_SHARE_DENY_NONE : 0));
  if (h == win::HFILE_ERROR) return 0;
  win::_lclose(h);
  return 1;
}

int32_t fs_get_file_size(const FileSpecRoot* spec) {
  if (invalid(spec)) return -1;
  char path[FSP_PATH_MAX];
  if (!full_path(spec, path)) return -1;
  // A drive's root such as "C:\" is no file, so it is answered as not found before the drive is
  // asked.
  if (is_bare_root(path)) {
    st().error = FS_ERR_NOT_FOUND;
    return -1;
  }
  QuietErrors quiet;
  win::DosStat info;
  if (win::dos_stat(path, &info) != 0) {
    set_crt_error();
    return -1;
  }
  return info.size;
}

int16_t fs_create(FileSpecRoot* spec) {
  if (fsp_is_memory(spec)) {
    MemBlockRef block = nullptr;
    int32_t length = 0, capacity = 0;
    fsp_get_memory(spec, &block, &length, &capacity);
    // Emptying a memory file gives the spec a fresh block of the same capacity with length 0;
    // handles already open find it through memory_entry and drop back to position 0.
    MemBlockRef fresh = mem_alloc(capacity, MEM_MOVABLE);
    if (!fresh) return st().error = FS_ERR_FULL;
    fsp_set_memory(spec, fresh, 0, capacity);
    return 0;
  }
  if (invalid(spec)) return FS_ERR_BAD_SPEC;
  // The folders come first, as OpenFile creates the file but no folder on its path.
  if (int16_t e = fs_make_dirs(spec)) return e;
  char path[FSP_PATH_MAX];
  if (!full_path(spec, path)) return st().error;
  QuietErrors quiet;
  win::OFSTRUCT ofs{};
  win::HFILE h =
      win::OpenFile(path, &ofs, win::OF_CREATE | win::OF_SHARE_EXCLUSIVE | win::OF_READWRITE);
  if (h == win::HFILE_ERROR) return fs_errno();
  // The file was opened just to create or empty it; callers open it for use with fs_open.
  win::_lclose(h);
  return 0;
}

int16_t fs_delete(const FileSpecRoot* spec) {
  if (fsp_is_memory(spec)) return 0;
  if (invalid(spec)) return FS_ERR_BAD_SPEC;
  char path[FSP_PATH_MAX];
  if (!full_path(spec, path)) return st().error;
  QuietErrors quiet;
  win::DosStat info;
  // When the query fails the path is treated as a file, so the unlink that follows supplies the
  // error.
  bool folder = win::dos_stat(path, &info) == 0 && (info.mode & win::DOS_S_IFDIR);
  if ((folder ? win::dos_rmdir(path) : win::dos_unlink(path)) == 0) return 0;
  set_crt_error();
  return st().error;
}

// With n = 2 and count = 3, the first rename passes, the second to fourth fail, and later ones
// pass again. A count of 0 or less still fails one.
void fs_test_fail_renames_from(int32_t n, int32_t count) {
  st().renames_until_failure = n > 0 ? n : 0;
  st().renames_failing = count;
}

int16_t fs_rename(const FileSpecRoot* old_spec, const FileSpecRoot* new_spec) {
  if (invalid(old_spec) || invalid(new_spec)) return FS_ERR_BAD_SPEC;
  if (st().renames_until_failure && --st().renames_until_failure == 0) {
    st().renames_until_failure = --st().renames_failing > 0 ? 1 : 0;
    return FS_ERR_WRITE;
  }
  char from[FSP_PATH_MAX], to[FSP_PATH_MAX];
  if (!full_path(old_spec, from) || !full_path(new_spec, to)) return st().error;
  QuietErrors quiet;
  if (win::dos_rename(from, to) == 0) return 0;
  set_crt_error();
  // Answers the extended DOS code, while the error stored on the line above is the C-runtime
  // number.
  return fs_errno();
}

// Works like fs_rename but through dos_replace; it answers the stored error and isn't counted by
// the rename failures that tests ask for.
int16_t fs_replace(const FileSpecRoot* new_spec, const FileSpecRoot* target_spec) {
  if (invalid(new_spec) || invalid(target_spec)) return FS_ERR_BAD_SPEC;
  char from[FSP_PATH_MAX], to[FSP_PATH_MAX];
  if (!full_path(new_spec, from) || !full_path(target_spec, to)) return st().error;
  QuietErrors quiet;
  if (win::dos_replace(from, to) == 0) return 0;
  set_crt_error();
  return st().error;
}

int16_t fs_make_dirs(const FileSpecRoot* spec) {
  if (!fs_volume_ok(spec)) return FS_ERR_NOT_FOUND;
  char dir[FSP_PATH_MAX];
  if (!absolute_dir(spec, dir)) return FS_ERR_NOT_FOUND;
  win::AnsiToOem(dir, dir);
  QuietErrors quiet;
  // Cuts the path at each backslash in turn and restores it afterwards: "C:\A\B\" makes "C:\A",
  // then "C:\A\B", so each parent exists before its child.
  for (char* p = dir; *p; p = const_cast<char*>(win::AnsiNext(p))) {
    if (*p != '\\') continue;
    // The root, a drive's root and the "." and ".." parts are no folders to make.
    if (p == dir || p[-1] == ':' || p[-1] == '.') continue;
    *p = 0;
    win::DosStat info;
    if (win::dos_stat(dir, &info) != 0) {
      st().error = 0;
      if (win::dos_mkdir(dir) != 0) {
        set_crt_error();
        return fs_errno();
      }
    }
    *p = '\\';
  }
  return 0;
}

int16_t fs_volume_ok(const FileSpecRoot* spec) {
  // The query's own failure, not its count: a full disk is still a volume.
  QuietErrors quiet;
  int32_t clusters = 0, sectors = 0, bytes = 0;
  return fsp_free_space_parts(spec, &clusters, &sectors, &bytes) == 0 ? 1 : 0;
}

int16_t fs_get_cwd(int16_t drive, FileSpecRoot* spec) {
  char dir[FSP_PATH_MAX] = {};
  // One byte is held back for the backslash added below. A drive that gives no folder leaves the
  // text empty.
  if (!win::dos_getdcwd(drive, dir, FSP_PATH_MAX - 1)) dir[0] = 0;
  size_t n = std::strlen(dir);
  // File specs hold folders with their last backslash, so "C:\WORK" becomes "C:\WORK\" and "C:\"
  // stays as it is.
  if (n && dir[n - 1] != '\\') strl_append_bounded(dir, "\\", sizeof dir);
  return fsp_set_dir(spec, dir);
}

int16_t fs_chdir(const FileSpecRoot* spec) {
  char dir[FSP_PATH_MAX] = {};
  // A spec without a folder counts as success and changes nothing.
  if (fsp_get_dir(spec, dir, sizeof dir) != 0 || !dir[0]) return 0;
  QuietErrors quiet;
  if (dir[1] == ':') {
    // DOS numbers drives from 1, so "C" gives 3. The current drive is read back afterwards to
    // learn whether the change took effect.
    int drive = win::AnsiUpper(dir[0]) - 'A' + 1;
    win::dos_chdrive(drive);
    if (win::dos_getdrive() != drive) return FS_ERR_NOT_FOUND;
  }
  size_t n = std::strlen(dir);
  // A root keeps its backslash: without it the path names no folder.
  bool root = (n == 1) || (n == 3 && dir[1] == ':');
  if (!root && n && (dir[n - 1] == '\\' || dir[n - 1] == '/')) dir[n - 1] = 0;
  win::AnsiToOem(dir, dir);
  return win::dos_chdir(dir) == 0 ? 0 : fs_errno();
}

// Answers 0 on a match, otherwise an error code. There is one search for the whole program, so a
// new one discards any still running.
int16_t fs_find_first(const FileSpecRoot* dir_spec, const char* pattern) {
  if (invalid(dir_spec)) return FS_ERR_BAD_SPEC;
  fsp_free(st().search);
  st().search = fsp_dup(dir_spec);
  // Set before anything can fail, so that after an error fs_find_next reports the end instead of a
  // stale record.
  st().find_ended = true;
  if (!st().search) return st().error = ERR_NO_MEMORY;
  if (int16_t rc = fsp_set_name(st().search, pattern ? pattern : "")) return st().error = rc;
  char path[FSP_PATH_MAX];
  if (!full_path(st().search, path)) return st().error;
  QuietErrors quiet;
  unsigned r = win::dos_findfirst(path, win::DOS_A_RDONLY | win::DOS_A_SUBDIR, &st().find);
  st().find_ended = r != 0;
  return static_cast<int16_t>(r);
}

// Hands out the match already held and then fetches the next. With A.TXT and B.TXT, two calls
// answer 1 and the third answers 0 and frees the search.
int16_t fs_find_next(FileSpecRoot* out_spec, int16_t* is_directory) {
  if (!st().search || st().find_ended) {
    fsp_free(st().search);
    st().search = nullptr;
    return 0;
  }
  char name[sizeof st().find.name];
  win::OemToAnsi(st().find.name, name);
  // A name the search's spec cannot take, or a file spec that cannot take
  // a disk spec, gives no name and no success.
  int16_t rc = fsp_set_name(st().search, name);
  if (!rc) rc = fsp_copy(out_spec, st().search);
  if (rc) {
    st().error = rc;
    return 0;
  }
  // Gives the attribute bit itself, so a folder is any nonzero value, not necessarily 1.
  if (is_directory) *is_directory = st().find.attrib & win::DOS_A_SUBDIR;
  QuietErrors quiet;
  st().find_ended = win::dos_findnext(&st().find) != 0;
  return 1;
}

int16_t fs_find_in_dir(const FileSpecRoot* spec) {
  char name[FSP_PATH_MAX] = {};
  // The spec's own name serves as the pattern, and "*.*" stands in when it has none; the 4 counts
  // the closing zero.
  if (fsp_get_name(spec, name, sizeof name) != 0 || !name[0]) strl_copy_bounded(name, "*.*", 4);
  return fs_find_first(spec, name);
}

namespace {

// A copy naming the same file in the folder, when the file is there.
FileSpecRoot* exists_in(const FileSpecRoot* spec, const char* dir) {
  // The copy is freed on the way out unless release hands it to the caller, who then owns it.
  FileSpecOwner probe{fsp_dup(spec)};
  if (probe && fsp_set_dir(probe.get(), dir) == 0 && fs_exists(probe.get())) return probe.release();
  return nullptr;
}

const FileSpecRoot* current_piece_spec() {
  // A piece can be named before it has opened, so its file is used just when the piece reports
  // itself open.
  return piece_context_piece_open() ? piece_context_piece() : nullptr;
}

}  // namespace

// Frees whatever *out holds on entry, so it must be null or a spec the caller owns. On success the
// caller owns the new one.
int16_t fs_find_on_path(const FileSpecRoot* spec, const char* list, FileSpecRoot** out) {
  if (!out) return 0;
  fsp_free(*out);
  *out = nullptr;
  if (!spec || !list) return 0;
  const char* item = list;
  for (;;) {
    const char* end = strl_chr(item, ';');
    int n = end ? static_cast<int>(end - item) : static_cast<int>(std::strlen(item));
    char dir[FSP_PATH_MAX];
    // n + 1 leaves room for the closing zero: in "C:\A;D:\B" the first item has 4 characters and
    // is copied with a bound of 5. An item too long for the buffer is cut.
    strl_copy_bounded(dir, item, n + 1 < FSP_PATH_MAX ? n + 1 : FSP_PATH_MAX);
    if (FileSpecRoot* found = exists_in(spec, dir)) {
      if (const FileSpecRoot* piece = current_piece_spec()) fsp_make_absolute(found, piece);
      *out = found;
      return 1;
    }
    if (!end) return 0;
    item = end + 1;
  }
}

int16_t fs_find_in_places(const FileSpecRoot* spec, FileSpecRoot** out) {
  if (!out) return 0;
  fsp_free(*out);
  *out = nullptr;
  if (!spec) return 0;
  char dir[FSP_PATH_MAX];
  // Tries the open piece's folder, then the program's, the Windows and the system folder; the
  // first that has the file wins. Places without a folder are passed over.
  for (int place = 0; place < 4; ++place) {
    dir[0] = 0;
    if (place == 0) {
      const FileSpecRoot* piece = current_piece_spec();
      if (!piece || fsp_get_dir(piece, dir, sizeof dir) != 0) continue;
    } else if (place == 1) {
      ini_program_folder(dir, sizeof dir, 1);
    } else if (place == 2) {
      ini_windows_folder(dir, sizeof dir);
    } else {
      ini_system_folder(dir, sizeof dir);
    }
    if (!dir[0]) continue;
    if ((*out = exists_in(spec, dir)) != nullptr) return 1;
  }
  return 0;
}

namespace {

struct KindRow {
  int16_t kind;
  // Unused places are null and skipped in the search. The longest row fills 19 of the 20.
  const char* extensions[20];
};

// Entries must be upper case, since fs_file_kind raises the file's extension to upper case and
// then compares exactly.
const KindRow kKinds[] = {
    {FILE_KIND_PIECE, {"PGN", "QXW", "Q3W", "Q4W", "Q3M", "PGM", "Q4P"}},
    {FILE_KIND_PACKAGED, {"PQP", "Q4R"}},
    {FILE_KIND_MODEL, {"MOD", "Q4D"}},
    {FILE_KIND_SOUND, {"AIF", "MID", "PCM", "WAV"}},
    {FILE_KIND_MOVIE, {"AVI", "CEL", "STG", "FLC", "FLI", "MMM", "MOV", "MPG", "MVE"}},
    {FILE_KIND_CODE, {"UCD", "U32", "DLL"}},
    {FILE_KIND_TEXT, {"TXT", "RTF"}},
    {FILE_KIND_PROGRAM, {"BAT", "COM", "EXE", "PIF"}},
    {FILE_KIND_LIBRARY, {"PQL", "Q3L", "Q4L"}},
    {FILE_KIND_OLD_PACKAGED, {"PQR", "Q4E"}},
    {FILE_KIND_IMAGE,
     {"BMP", "DIB", "EMF", "EPS", "GIF", "JPE", "JPG", "LRG", "PCT", "PCX", "PIC", "PNG", "PNT",
      "PS3", "PSD", "RLE", "TGA", "TIF", "WMF"}},
    {FILE_KIND_PLUGIN, {"P16", "P32"}},
};

bool same_extension(const char* ext, int string_id) {
  char text[8] = {};
  strl_load_string(text, sizeof text, string_id, 0);
  win::AnsiUpper(text);
  // An empty string resource matches nothing, so a file can't get its kind from a missing text.
  return text[0] && std::strcmp(ext, text) == 0;
}

}  // namespace

// Judges by the extension, not by the content, but the file has to exist: a missing one gives
// FILE_KIND_NONE, an unknown extension FILE_KIND_OTHER.
int16_t fs_file_kind(const FileSpecRoot* spec) {
  if (invalid(spec)) return FILE_KIND_NONE;
  char path[FSP_PATH_MAX];
  if (!full_path(spec, path) || is_bare_root(path)) return FILE_KIND_NONE;
  win::DosStat info;
  {
    QuietErrors quiet;
    if (win::dos_stat(path, &info) != 0) {
      set_crt_error();
      return FILE_KIND_NONE;
    }
  }
  if (info.mode & win::DOS_S_IFDIR) return FILE_KIND_DIRECTORY;
  char ext[4] = {};
  fsp_get_ext(spec, ext);
  win::AnsiUpper(ext);
  win::AnsiToOem(ext, ext);
  if (!ext[0]) return FILE_KIND_OTHER;
  // The two extensions from string resources are tried before the fixed table, so they win over a
  // row that lists the same text.
  if (same_extension(ext, kStringKindPiece)) return FILE_KIND_PIECE;
  if (same_extension(ext, kStringKindPackaged)) return FILE_KIND_PACKAGED;
  for (const KindRow& row : kKinds)
    for (const char* e : row.extensions)
      if (e && std::strcmp(e, ext) == 0) return row.kind;
  return FILE_KIND_OTHER;
}

uint16_t fs_drive_type(const FileSpecRoot* spec) {
  char letter = drive_letter(spec);
  if (letter < 'A' || letter > 'Z') return 0;
  // This call numbers drives from 0, so "C" is passed as 2, unlike the dos_ calls, where it is 3.
  return static_cast<uint16_t>(win::GetDriveType(letter - 'A'));
}

// Answers 1 when the drive can not be written and 0 when it can, so a true result means refusal.
int16_t fs_check_writable(const FileSpecRoot* spec) {
  char letter = drive_letter(spec);
  if (!letter) letter = static_cast<char>('A' + win::dos_getdrive() - 1);
  char name[FSP_PATH_MAX] = {};
  QuietErrors quiet;
  // With 0 as the unique number, GetTempFileName picks a name and really creates the file, which
  // proves the disk writable; the forced drive keeps it off the usual temporary folder's drive.
  if (win::GetTempFileName(static_cast<win::BYTE>(win::TF_FORCEDRIVE | letter), "pgn", 0, name) ==
      0) {
    st().error = FS_ERR_WRITE_PROTECTED;
    return 1;
  }
  win::dos_unlink(name);
  return 0;
}

// On other than removable drives it answers 0 and does nothing, even when folders or the file were
// asked for. The order finds a missing disk first, then write protection, before anything is made.
int16_t fs_prepare_removable(FileSpecRoot* spec, int16_t make_dirs, int16_t create) {
  if (fs_drive_type(spec) != win::DRIVE_REMOVABLE) return 0;
  if (!fs_volume_ok(spec)) return FS_ERR_NOT_FOUND;
  if (fs_check_writable(spec)) return FS_ERR_WRITE_PROTECTED;
  if (make_dirs)
    if (int16_t e = fs_make_dirs(spec)) return e;
  if (create) return fs_create(spec);
  return 0;
}

// Overwrites *out without freeing it, unlike the fs_find_ functions, so the caller must not pass
// in a spec it still owns.
int16_t fs_program_spec(FileSpecRoot** out) {
  char path[FSP_PATH_MAX] = {};
  if (!out) return -1;
  *out = nullptr;
  if (win::GetModuleFileName(win::kProgramInstance, path, sizeof path) <= 0) return -1;
  if (fsp_new_from_path(path, out) == 0) return 0;
  // A path that doesn't parse can still leave a spec behind, which has to be freed before the
  // pointer is cleared.
  fsp_free(*out);
  *out = nullptr;
  return -1;
}

int16_t fs_program_dir_spec(FileSpecRoot** out) {
  if (fs_program_spec(out) != 0) return -1;
  (void)fsp_set_name(*out, "");  // no name always fits the disk spec just made
  return 0;
}

void fs_reset_volume_word(FileSpecRoot* spec) {
  if (!fsp_is_memory(spec)) fsp_set_volume_word(spec, 0);
}

namespace {

struct OpenQuery {
  win::ATOM atom;
  int16_t want_write;
  bool conflict;
};

// Called once for each top-level window; 1 goes on to the next window and 0 ends the enumeration.
win::BOOL ask_instance(win::HWND window, win::LPARAM lp) {
  auto* q = win::lparam_ptr<OpenQuery>(lp);
  if (!q) return 0;
  char name[64] = {};
  win::GetClassName(window, name, sizeof name);
  if (strl_icmp(name, kMainClass) != 0) return 1;
  auto answer = static_cast<int16_t>(win::SendMessage(window, MSG_QUERY_FILE_OPEN, q->atom, 0));
  // A file open for writing elsewhere is a conflict in any case, one open read-only just when the
  // caller wants to write; the answer 2 lets the search go on.
  if (answer == 1 || (answer == 0 && q->want_write)) {
    q->conflict = true;
    return 0;
  }
  return 1;
}

}  // namespace

int16_t fs_check_open_elsewhere(const FileSpecRoot* spec, int16_t want_write) {
  if (invalid(spec)) return FS_ERR_BAD_SPEC;
  char path[FSP_PATH_MAX];
  if (!full_path(spec, path)) return 0;
  // A global atom lets another instance read the path from a 16-bit number, where a pointer might
  // mean nothing to it.
  OpenQuery q{win::GlobalAddAtom(path), want_write, false};
  // The windows of this program answer for what its record store holds.
  if (q.atom) {
    win::EnumWindows(ask_instance, win::FarPtr(&q));
    // SendMessage waits for each answer, so by now no window still needs the atom.
    win::GlobalDeleteAtom(q.atom);
  }
  if (!q.conflict) {
    // Other players answer through the marks their opens leave on the file.
    win::DosTarget t;
    if (win::dos_resolve(path, t) == 0) {
      // The answer is weighed by the same rule as in ask_instance, and is asked for just when no
      // window has reported a conflict.
      int answer = win::dos_open_elsewhere(t.host);
      q.conflict = answer == 1 || (answer == 0 && want_write);
    }
  }
  return q.conflict ? FS_ERR_OPEN_ELSEWHERE : 0;
}
