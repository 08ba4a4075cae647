// The file layer: the one place where the system touches files. Callers
// name a file by a file spec (core/files/fsp.h) and get back a FileHandle, a
// 32-bit number for an open DOS file, for a file on a removable drive that is
// closed for the moment (a virtual handle), or for a file held in memory.
//
// Every operation keeps the module's last-error word: the run-time
// library's error number of a failed run-time call, or the layer's own codes
// (FS_ERR_*). fs_errno reads the DOS extended error of the last failed DOS
// call, which several operations answer.
#pragma once
#include <cstdint>

class FileSpecRoot;

using FileHandle = uint32_t;  // 0 is a failure

inline constexpr FileHandle FH_VIRTUAL_BASE = 0x8000;
inline constexpr FileHandle FH_MEMORY_BASE = 0x10000;

// Open modes of fs_open.
inline constexpr uint16_t FS_OPEN_READ = 0;
inline constexpr uint16_t FS_OPEN_WRITE = 1;
inline constexpr uint16_t FS_OPEN_READWRITE = 2;
inline constexpr uint16_t FS_OPEN_COMPAT_READ = 8;  // read in compatibility mode

// The layer's own error codes.
inline constexpr int16_t FS_ERR_NOT_FOUND = 2;  // also: handle not in the table
inline constexpr int16_t FS_ERR_WRITE = 5;      // a write was refused
inline constexpr int16_t FS_ERR_BAD_SPEC = 6;   // the file spec is not valid
inline constexpr int16_t FS_ERR_BAD_SEEK = 22;  // also: handle not in the table
inline constexpr int16_t FS_ERR_FULL = 28;      // disk or memory full
inline constexpr int16_t FS_ERR_OPEN_ELSEWHERE = 32;
inline constexpr int16_t FS_ERR_WRITE_PROTECTED = 500;

// File kinds of fs_file_kind.
inline constexpr int16_t FILE_KIND_NONE = 0;
inline constexpr int16_t FILE_KIND_DIRECTORY = 1;
inline constexpr int16_t FILE_KIND_PIECE = 2;
inline constexpr int16_t FILE_KIND_PACKAGED = 3;
inline constexpr int16_t FILE_KIND_MODEL = 4;
inline constexpr int16_t FILE_KIND_SOUND = 5;
inline constexpr int16_t FILE_KIND_MOVIE = 6;
inline constexpr int16_t FILE_KIND_CODE = 8;
inline constexpr int16_t FILE_KIND_TEXT = 9;
inline constexpr int16_t FILE_KIND_PROGRAM = 10;
inline constexpr int16_t FILE_KIND_OTHER = 11;
inline constexpr int16_t FILE_KIND_LIBRARY = 12;
inline constexpr int16_t FILE_KIND_OLD_PACKAGED = 13;
inline constexpr int16_t FILE_KIND_IMAGE = 14;
inline constexpr int16_t FILE_KIND_PLUGIN = 15;

// A file's DOS time and date words.
struct FsFileTime {
  uint16_t time;
  uint16_t date;
};

// --- Open files and handles ---------------------------------------------------------

int16_t fs_init();  // 1, or 0 when the handle table cannot be made
// Closes every open file, frees the handle table and puts the layer back as
// at start-up: the error, the setting read and the failures tests asked for.
void fs_term();

FileHandle fs_open(const FileSpecRoot* spec, uint16_t mode);
// 0, or the error of a close that failed (data written may be lost); the
// handle is gone either way.
int16_t fs_close(FileHandle handle);
// Seek (origin 0 start, 1 current, 2 end), then read or write; the count
// done, or -1.
int32_t fs_read(FileHandle handle, void* buffer, int32_t count, int16_t origin, int32_t offset);
int32_t fs_write(FileHandle handle, const void* data, int32_t count, int16_t origin,
                 int32_t offset);
int32_t fs_seek(FileHandle handle, int32_t offset, int16_t origin);  // new position or -1
int32_t fs_get_length(FileHandle handle);                            // -1 on failure
int32_t fs_set_length(FileHandle handle, int32_t length);            // the length, or -1
// The length also past 0x7FFFFFFF, where fs_get_length fails; -1 on failure.
int64_t fs_get_length64(FileHandle handle);
// Writes the file through to the disk; nothing when skip is nonzero. 0, or
// the error of the flush (28 on a full disk): what was written since may
// not be on the disk.
int16_t fs_commit(int16_t skip, FileHandle handle);
int16_t fs_get_file_time(int16_t skip, FileHandle handle, FsFileTime* out);  // 1 when read
int16_t fs_set_file_time(FileHandle handle, const FsFileTime* time);         // 1 when set
int16_t fs_is_virtual(FileHandle handle);
int32_t fs_handle_free_bytes(FileHandle handle);
int16_t fs_handle_usable(FileHandle handle);  // whether a closed file's record is at hand: 0
// A file on a removable drive is closed until fs_reopen; the answer is the
// handle to use meanwhile (a virtual one, or the handle unchanged).
FileHandle fs_temp_close(FileHandle handle);
// Opens a virtually closed file again, asking for its disk ("Change Disk")
// while it is missing or another file stands in its place; 0 when the
// learner cancels or the file cannot be had.
FileHandle fs_reopen(FileHandle handle);
// The [Preferences] CloseFiles setting, read once.
int16_t fs_close_files_pref();
// Whole-buffer reads and writes on DOS handles.
int32_t fs_hread(FileHandle handle, void* buffer, int32_t count);
int32_t fs_hwrite(FileHandle handle, const void* data, int32_t count);

int16_t fs_take_error();  // the last error, then cleared
int16_t fs_get_error();
int16_t fs_set_error(int16_t code);
int16_t fs_errno();  // DOS extended error of the last failed DOS call

// --- Files and folders by file spec -------------------------------------------------

int16_t fs_exists(const FileSpecRoot* spec);
// Whether the file opens for reading (shared with everyone when deny_none).
int16_t fs_can_open(const FileSpecRoot* spec, int16_t deny_none);
int32_t fs_get_file_size(const FileSpecRoot* spec);   // -1 on failure
[[nodiscard]] int16_t fs_create(FileSpecRoot* spec);  // 0 or error
[[nodiscard]] int16_t fs_delete(const FileSpecRoot* spec);
[[nodiscard]] int16_t fs_rename(const FileSpecRoot* old_spec, const FileSpecRoot* new_spec);
// Puts the whole file of new_spec in the place of target_spec's file in one
// step, which the target need not have: after a crash the target is the old
// file or the new one, never missing (see win::dos_replace). 0, or the error
// (28 on a full disk). A failure before the rename leaves the target as it
// was; a failed flush of the folder after it leaves the new file in place,
// perhaps not yet on the disk.
[[nodiscard]] int16_t fs_replace(const FileSpecRoot* new_spec, const FileSpecRoot* target_spec);
[[nodiscard]] int16_t fs_make_dirs(const FileSpecRoot* spec);
int16_t fs_volume_ok(const FileSpecRoot* spec);
// Sets the named folder to the current folder of the drive (0 current, 1 A:).
int16_t fs_get_cwd(int16_t drive, FileSpecRoot* spec);
int16_t fs_chdir(const FileSpecRoot* spec);
// One directory search at a time: first names the folder and the pattern;
// next hands out the entries (1), then 0 at the end.
int16_t fs_find_first(const FileSpecRoot* dir_spec, const char* pattern);
int16_t fs_find_next(FileSpecRoot* out_spec, int16_t* is_directory);
int16_t fs_find_in_dir(const FileSpecRoot* spec);
// The file's name in the folders of a ';' list (an empty item is the current
// folder); *out is a new spec of the file found (the caller frees it), else
// null.
int16_t fs_find_on_path(const FileSpecRoot* spec, const char* list, FileSpecRoot** out);
// The same in the current piece's folder, the program's, the Windows folder
// and the system folder.
int16_t fs_find_in_places(const FileSpecRoot* spec, FileSpecRoot** out);
int16_t fs_file_kind(const FileSpecRoot* spec);
uint16_t fs_drive_type(const FileSpecRoot* spec);     // 0 without a drive part
int16_t fs_check_writable(const FileSpecRoot* spec);  // 0, or 1 with error 500
int16_t fs_prepare_removable(FileSpecRoot* spec, int16_t make_dirs, int16_t create);
int16_t fs_program_spec(FileSpecRoot** out);  // 0, or -1
int16_t fs_program_dir_spec(FileSpecRoot** out);
void fs_reset_volume_word(FileSpecRoot* spec);
// 32 when another instance of the player has the file open writable (or at
// all, when want_write), else 0; 6 for an invalid file spec.
int16_t fs_check_open_elsewhere(const FileSpecRoot* spec, int16_t want_write);

// --- For tests -----------------------------------------------------------------------

// The n-th fs_write from now (1: the next) and every later one fail with
// FS_ERR_WRITE, writing nothing, as if the machine stopped there; 0 turns
// it off.
void fs_test_fail_writes_from(int32_t n);
// The same for fs_rename: `count` renames from the n-th from now on fail
// with FS_ERR_WRITE, renaming nothing; n = 0 turns it off.
void fs_test_fail_renames_from(int32_t n, int32_t count);
