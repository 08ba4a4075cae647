// DOS services of the run-time library over the host's files: find, stat,
// delete, folders, rename, full paths, current drive and folder, free space,
// DOS handles and the file date and time.
//
// Names: the run-time call `name`, `_name` or `_dos_name` is `win::dos_name`
// here (stat -> dos_stat, _fullpath -> dos_fullpath, _dos_findfirst ->
// dos_findfirst, chsize -> dos_chsize, dosexterr -> dos_exterr). Results are
// the run-time's: the POSIX-style calls answer 0 (or a handle or position)
// and -1 on failure, the _dos_ calls 0 or the DOS error code, the path texts
// the buffer or null.
//
// Paths are DOS paths (any case, '\' or '/') in the Windows code page, which
// is also this layer's OEM set (see AnsiToOem). Each goes through the drive
// table, so no path reaches outside its drive's host folder; one that does
// not map (unmapped drive, climbing above the root, a missing folder) fails
// with DOS error 3, a drive number that is not mapped with 15.
//
// Errors: every failed call records the DOS extended error (dos_exterr) and
// the run-time error number (dos_errno, also stored in errno); success
// leaves both alone, as DOS does. DOS codes: 1 invalid function, 2 file not
// found, 3 path not found, 4 too many open files, 5 access denied, 6 invalid
// handle, 8 out of memory, 12 invalid access code, 15 invalid drive, 17 not
// the same device, 18 no more files, 32 sharing violation, 39 disk full, 80
// file exists, 87 invalid parameter. Run-time numbers: ENOENT 2, EBADF 9,
// ENOMEM 12, EACCES 13, EEXIST 17, EXDEV 18, EINVAL 22, EMFILE 24, ENOSPC
// 28, ERANGE 34 (the host's numbers for these are the same).
#pragma once
#include <cstdint>
#include <string>

#include "win/kernel/types.h"

struct stat;

namespace win {

// --- Errors -------------------------------------------------------------

uint16_t dos_exterr();  // DOS code of the last failed call, 0 before any
int dos_errno();        // run-time error number of the last failed call

// The one mapping of host error numbers to DOS codes (ENOENT 2, ENOTDIR 3,
// EMFILE 4, EACCES 5, EBADF 6, ENOMEM 8, EXDEV 17, ENOSPC 39, EEXIST 80...).
uint16_t dos_error_from_host(int host_errno);
// The run-time library's number for a DOS code (2, 3, 15, 18 ENOENT; 5, 32
// EACCES; 80 EEXIST...).
int dos_crt_errno(uint16_t dos_code);
// Records a failure: the DOS code and the run-time number (0 = the one that
// goes with the code).
void dos_fail(uint16_t dos_code, int crt_errno = 0);

// --- DOS date and time words ---------------------------------------------

// Date: bits 15-9 year - 1980, 8-5 month, 4-0 day; time: bits 15-11 hours,
// 10-5 minutes, 4-0 seconds / 2; both in local time. Times before 1980 or
// after 2107 give the first or last time DOS can hold.
void dos_time_pack(int64_t unix_seconds, uint16_t& date, uint16_t& time);
// False for words that name no time (month 13, day 0, hour 24...).
bool dos_time_unpack(uint16_t date, uint16_t time, int64_t& unix_seconds);

// --- Today's date and time of day ---------------------------------------

// The run-time's _dos_getdate and _dos_gettime records: local time, or
// host_config().fixed_date_time when it is set. Day of week 0 is Sunday.
struct DosDate {
  uint8_t day = 0;
  uint8_t month = 0;
  uint16_t year = 0;
  uint8_t dayofweek = 0;
};
struct DosTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hsecond = 0;
};
void dos_getdate(DosDate* out);
void dos_gettime(DosTime* out);

// --- Files and folders by path --------------------------------------------

// File attributes of find records.
constexpr uint8_t DOS_A_RDONLY = 0x01;
constexpr uint8_t DOS_A_HIDDEN = 0x02;
constexpr uint8_t DOS_A_SYSTEM = 0x04;
constexpr uint8_t DOS_A_SUBDIR = 0x10;
constexpr uint8_t DOS_A_ARCH = 0x20;

// Mode bits of DosStat (the read and write bits repeat for group and other).
constexpr uint16_t DOS_S_IFDIR = 0x4000;
constexpr uint16_t DOS_S_IFREG = 0x8000;
constexpr uint16_t DOS_S_IREAD = 0x0100;
constexpr uint16_t DOS_S_IWRITE = 0x0080;
constexpr uint16_t DOS_S_IEXEC = 0x0040;

struct DosStat {
  int16_t dev = 0;    // drive number, 0 = A:
  uint16_t mode = 0;  // DOS_S_* bits
  int16_t nlink = 1;
  int32_t size = 0;   // bytes (0 for a folder)
  int64_t atime = 0;  // seconds since 1970 UTC; all three are the DOS
  int64_t mtime = 0;  // date and time of last writing, in 2-second steps
  int64_t ctime = 0;
};

int dos_stat(const char* path, DosStat* out);  // 0, or -1 with ENOENT
// A read-only file, a folder or a file that is open anywhere cannot be
// deleted (EACCES, DOS 5); a missing one gives ENOENT.
int dos_unlink(const char* path);
int dos_mkdir(const char* path);  // EACCES when it exists, ENOENT without a parent
// EACCES for a folder that is not empty, a file or a drive's root.
int dos_rmdir(const char* path);
// Never replaces a file: EACCES when the new name exists or the file is
// open, ENOENT when the old one is missing, EXDEV (DOS 17) across drives.
int dos_rename(const char* old_path, const char* new_path);
// Puts the file at `new_path` in the place of `target_path` (which need not
// exist) so that the target is never missing: the new file is written
// through to the disk, renamed over the target in one step, and the folder
// written through, so that after a crash at any point the target is the old
// file or the whole new one. For files that must never be lost, such as a
// learner's records; DOS itself has no such call. The file replaced goes as
// a deleted one would (EACCES for a folder, a read-only or an open file);
// the new one must be a file that is not open. A failed flush, such as a
// full disk, gives its error (DOS 39 and ENOSPC) and leaves the target as it
// was; a failure of the last flush comes after the rename.
int dos_replace(const char* new_path, const char* target_path);

// Find records. `search` and `next` stand for DOS's reserved bytes: the
// search the record continues and its position in it. A search lasts until
// a record of it reaches the end; of more than 16 unfinished searches the
// oldest is dropped, and its records then end too.
struct DosFindRecord {
  uint32_t search = 0;
  uint32_t next = 0;
  uint8_t attrib = 0;    // DOS_A_*
  uint16_t wr_time = 0;  // DOS time and date words of last writing
  uint16_t wr_date = 0;
  int32_t size = 0;
  char name[13] = {};  // "NAME.EXT", upper case, NUL-ended
};

// Starts a search of a folder for names matching the pattern after the
// last separator ("C:\COURSE\*.*"; '*' fills the rest of the name or the
// extension with '?', '?' matches any character or none at the end; "*.*"
// also matches names without a dot). Files are always included, read-only
// ones too; folders (and "." and ".." below a root) only when `attrib`
// holds DOS_A_SUBDIR; there are no hidden or system files. Host names that
// DOS cannot spell (not an 8.3 name, not in the code page) are left out.
// Entries come "." and ".." first, then in name order. 0 with the first
// entry in `out`, 2 when nothing matches, 3 when the folder does not exist.
unsigned dos_findfirst(const char* pattern_path, unsigned attrib, DosFindRecord* out);
unsigned dos_findnext(DosFindRecord* rec);  // 0, or 18 at the end

// --- Current drive, folder and full paths ----------------------------------

// The full DOS form of a path against the current drive and its folder
// ("C:\COURSE\INTRO.PGN", upper case). Null with ERANGE when it does not fit
// in `maxlen` bytes with its NUL, null with ENOENT when it climbs above the
// root or its drive has no current folder (unmapped) and the path needs it.
char* dos_fullpath(char* buf, const char* path, size_t maxlen);
char* dos_getcwd(char* buf, int maxlen);  // "C:\COURSE" or "C:\"
// Drive 0 is the current drive, 1 is A:; null with EACCES for an unmapped one.
char* dos_getdcwd(int drive, char* buf, int maxlen);
int dos_chdrive(int drive);  // 1 = A:; 0, or -1 for an unmapped drive
int dos_getdrive();          // the current drive, 1 = A:
// Changes the current folder of the path's drive (not the current drive).
int dos_chdir(const char* path);

struct DosDiskFree {
  uint16_t total_clusters = 0;
  uint16_t avail_clusters = 0;
  uint16_t sectors_per_cluster = 0;
  uint16_t bytes_per_sector = 0;
};
// Free space of a drive (0 current, 1 = A:): 512-byte sectors, clusters of
// the host's block size grown up to 64 sectors while the disk has more than
// 65535 of them, the counts then clamped to 65535 (about 2 GB), as DOS
// reports a large disk. 0, or 15 for an unmapped drive.
unsigned dos_getdiskfree(unsigned drive, DosDiskFree* out);

// --- DOS handles -------------------------------------------------------------

// Handles are the layer's small numbers (0-254), the lowest free one first.
// 0-4 stand for the standard devices, so the first file gets 5; they are not
// provided here (any call but closing fails with 6), but once one is closed
// its number goes to the next file, as in DOS.

// How dos_open treats the file: open an existing one (INT 21h 3Dh), create
// or truncate one (3Ch), create only a new one (5Bh).
enum class DosCreate { kNo, kTruncate, kNew };

// Opens a file: `mode` holds the access (0 read, 1 write, 2 read-write) and
// the share mode (0 compatibility, 0x10 exclusive, 0x20 deny write, 0x30
// deny read, 0x40 deny none). Share modes hold between all opens, of this
// program and of others: 32 when an open conflicts, and compatibility-mode
// opens mix only with each other. A created file keeps `mode`'s share mode
// and is truncated only once the share check passed; `attrib` DOS_A_RDONLY
// makes it read-only. 0 with the handle, or the DOS error: 2, 3, 4, 5 (a
// folder, a device, writing a read-only file), 12 (a bad mode), 32, 80.
unsigned dos_open(const char* path, unsigned mode, DosCreate create, unsigned attrib,
                  HFILE* handle);
// 0, 6 for a bad handle, or the DOS error of a flush or close that failed
// (39 on a full disk): the handle is closed all the same.
unsigned dos_close(HFILE handle);
// Reads or writes up to `count` bytes at the position and advances it; `done`
// takes the count. A full disk is no error: the write stops short. 5 for the
// wrong access, 6 for a bad handle.
unsigned dos_read(HFILE handle, void* buf, uint32_t count, uint32_t* done);
unsigned dos_write(HFILE handle, const void* buf, uint32_t count, uint32_t* done);
// Origins 0 start, 1 current position, 2 end. -1 for a bad handle (EBADF), a
// bad origin or a position outside 0..0x7FFFFFFF (EINVAL).
LONG dos_lseek(HFILE handle, LONG offset, int origin);

// A second handle of the same open file (INT 21h 45h); closing it writes the
// file through to the disk, which is how DOS programs commit a file, and a
// failed flush is the close's error. -1 with EBADF or EMFILE.
HFILE dos_dup(HFILE handle);
// Extends the file with zeros or cuts it; the position stays. -1 with EBADF,
// EACCES (a read-only handle), EINVAL (a negative size) or ENOSPC.
int dos_chsize(HFILE handle, LONG size);
int dos_fstat(HFILE handle, DosStat* out);  // -1 with EBADF
// The length of the open file as the host has it, also past 0x7FFFFFFF,
// which the other calls cannot tell; -1 with EBADF.
int64_t dos_filelengthi64(HFILE handle);
// The DOS date and time words of the file: 0, 6 for a bad handle, 87 for
// words that name no time.
unsigned dos_getftime(HFILE handle, uint16_t* date, uint16_t* time);
unsigned dos_setftime(HFILE handle, uint16_t date, uint16_t time);

// --- For tests: steps that fail, fall short or stop the program ---------

// The calls that change files on disk, as a hook sees them: a write of a
// handle, a flush (closing a duplicate handle, or one of dos_replace's), a
// close of a handle that may write, a rename or replace, a delete.
enum class DosStep : uint8_t { kWrite, kFlush, kClose, kRename, kDelete };
// A hook's answer that lets a write put only half its bytes (rounded down).
constexpr int DOS_STEP_SHORT = -1;
// Called before every step: 0 lets it run; a host error number makes it fail
// with that error, changing nothing (on a write, a full disk's ENOSPC gives
// a short write of 0 bytes, as the disk would); DOS_STEP_SHORT cuts a write
// short. A hook may also end the process there, to show what a crash at
// that step leaves behind. Null removes the hook.
using DosStepHook = int (*)(DosStep step, void* context);
void dos_set_step_hook(DosStepHook hook, void* context);
// The hook's answer for the step, 0 without a hook (for the layer's calls).
int dos_step(DosStep step);

// --- For the layer's own file calls -------------------------------------

// A DOS path resolved for a call on one file.
struct DosTarget {
  std::string dos;   // full DOS path, upper case
  std::string host;  // host path
  char drive = 0;    // upper-case letter
};
// 0, or the DOS error of a path that names no file: 2 when it is empty or
// its name holds wildcards, 3 when the drive is not mapped, the path climbs
// above the root, its folder is missing or holds wildcards.
unsigned dos_resolve(const char* path, DosTarget& out);

// True when any handle of any program has the host file open.
bool dos_file_in_use(const std::string& host_path);
// Whether another program (any process but this one) has the host file
// open: 1 for writing, 0 for reading only, 2 not at all.
int dos_open_elsewhere(const std::string& host_path);

// DOS's read-only attribute of a host file: no write permission bit, or no
// write access for this program.
bool dos_host_read_only(const struct ::stat& st, const std::string& host_path);
// Writes the folder that holds the host file through to the disk, so that a
// name just made or changed in it survives a crash: 0 or a host error.
int dos_host_flush_folder_of(const std::string& host_file);
// The DosStat of a host file (regular file or folder) on a drive.
void dos_stat_fill(const struct ::stat& st, const std::string& host_path, char drive, DosStat& out);

}  // namespace win
