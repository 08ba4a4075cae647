// The class tree behind the flat file-spec functions (core/files/fsp.h),
// and the path text that every file spec (and, later, every file reference)
// keeps its text in. Only this module and the file references use the
// classes; everyone else goes through core/files/fsp.h.
//
// The virtual operations are declared in the order of the classes' tables of
// operations. Sizes are the caller's buffer sizes: a getter writes at most
// size - 1 bytes and a NUL, never splitting a double-byte character, and
// writes nothing for a size below 1.
#pragma once
#include <cstdint>

#include "core/files/fsp.h"
#include "core/files/stored.h"
#include "core/mem/mem.h"

// --- Path text --------------------------------------------------------------------

// One NUL-terminated text in a movable block of its own. `length` counts the
// NUL; no block means no text. `locked` is the text's address between
// pt_lock and pt_unlock, else null; the text must not grow meanwhile.
class PathText : public StoredObject {
 public:
  PathText() = default;
  PathText(const PathText&) = delete;
  PathText& operator=(const PathText&) = delete;
  ~PathText();

  StoredObject* clone() const override;  // null: not copied this way
  int32_t stored_size() const override;  // the text length + 1
  // 8004 when the data holds no NUL within `size` bytes (the text is longer
  // than the maximum), else pt_set.
  int16_t read(const void* data, int32_t size) override;
  int32_t stored_size(int16_t mode) const override;  // as stored_size()
  // The text with its NUL.
  int16_t write(void* destination, int16_t mode) const override;
  int16_t read_older(const void* data, int32_t size) override;  // as read

  MemBlockRef block = nullptr;
  char* locked = nullptr;
  int32_t length = 0;
};

void pt_init(PathText* pt);
void pt_done(PathText* pt);   // frees the block
void pt_clear(PathText* pt);  // frees the block and zeroes the fields
// Copies the text into a new block; a null text empties. 12 on no memory
// (the old text is kept).
int16_t pt_set(const char* text, PathText* pt);
int16_t pt_copy(const PathText* src, PathText* dst);
// Appends at most max - 1 bytes of the text (whole characters); 12 on no
// memory.
int16_t pt_append(const char* text, int32_t max, PathText* pt);
// Replaces the *part_length bytes at `start` by the text; *part_length
// becomes the text's length and *change the new length less the old. 12 on
// no memory, 8004 for a part outside the text.
int16_t pt_splice(const char* text, int32_t start, int32_t* part_length, int32_t* change,
                  PathText* pt);
int16_t pt_has_text(const PathText* pt);  // a block and a length above 1
// The text's address (a one-byte empty block is made when there is none);
// null only when that block cannot be had.
char* pt_lock(PathText* pt);
void pt_unlock(PathText* pt);
int32_t pt_length(const PathText* pt);  // without the NUL
// Makes room for `more` bytes behind the text; 12 while locked or on no
// memory.
int16_t pt_grow(int32_t more, PathText* pt);
// The same object is equal; a null one equals one without text; else the
// texts compared case-blind.
int16_t pt_equal(const PathText* a, const PathText* b);
// The text for reading: "" when there is none.
const char* pt_text(const PathText* pt);

// --- The specs ------------------------------------------------------------------

class FileSpecRoot {
 public:
  virtual ~FileSpecRoot() = default;  // the deleting destructor
  virtual int16_t clear() = 0;
  virtual int16_t kind() const = 0;
  // Display forms FSP_SHOW_...; 0, or 12 from the shortening.
  virtual int16_t display_name(char* buffer, int32_t size, int16_t form) const = 0;
};

// Disk and internet specs: a path text and the operations on its parts.
class FileSpec : public FileSpecRoot {
 public:
  int16_t kind() const override;  // FSP_KIND_BASE
  virtual int16_t make_temp_name() = 0;
  virtual PathText* path_text();
  const PathText* path_text() const { return const_cast<FileSpec*>(this)->path_text(); }
  virtual int16_t set_from_refs(FileRefList* list, int16_t* converted) = 0;
  // set_dir when the text is not null, else 0.
  virtual int16_t set_dir_opt(const char* text);
  virtual int16_t set_dir(const char* text) = 0;
  // The directory in a new movable block of 144 bytes (*size 144); 12 when
  // the block cannot be had.
  virtual int16_t dir_to_block(MemBlockRef* out, int32_t* size) const;
  virtual int16_t get_dir(char* buffer, int32_t size) const = 0;
  virtual int16_t get_drive(char* buffer, int32_t size) const = 0;
  // The path made absolute, as fsp_get_full_path.
  virtual int16_t absolute_path(char* buffer, int32_t size) const;
  virtual int16_t set_name(const char* text) = 0;
  virtual int16_t get_name(char* buffer, int32_t size) const = 0;
  // get_name cut at its last '.'; on failure the buffer is emptied.
  virtual int16_t get_base_name(char* buffer, int32_t size) const;
  // The 8.3 rule: the name (read as its first 12 bytes) without its
  // extension, shortened to 11 - the extension's length, then "." and the
  // extension; set with set_name. 2 for an empty extension on no name.
  virtual int16_t set_ext(const char* text);
  // The text after the last '.' of the name (read as its first 12 bytes),
  // empty when there is none; 0.
  virtual int16_t get_ext(char* buffer, int32_t size) const;
  virtual int16_t equals(const FileSpec* other) const = 0;
  virtual int16_t same_dir(const FileSpec* other) const = 0;
  virtual int16_t same_name(const FileSpec* other) const = 0;
  virtual int16_t same_ext(const FileSpec* other) const = 0;
  virtual int16_t reserved();  // 0
  virtual int16_t make_relative(const FileSpec* base) = 0;
  virtual int16_t make_absolute(const FileSpec* base) = 0;
  virtual int16_t free_space_parts(int32_t* free_clusters, int32_t* sectors_per_cluster,
                                   int32_t* bytes_per_sector) const = 0;
  virtual FileRef* to_file_ref() const = 0;

  PathText path;
};

// Flags of a disk spec.
inline constexpr uint8_t FSP_HAS_DRIVE = 1;
inline constexpr uint8_t FSP_HAS_DIR = 2;
inline constexpr uint8_t FSP_HAS_NAME = 4;
inline constexpr uint8_t FSP_HAS_EXT = 8;

// A DOS path split into its parts. The directory part runs from the start of
// the text to dir_end and holds the drive and the last separator; the name
// (with its extension) runs from name_start for name_length bytes and ends
// the text.
class DiskFileSpec : public FileSpec {
 public:
  int16_t clear() override;
  int16_t kind() const override;  // FSP_KIND_DISK
  int16_t display_name(char* buffer, int32_t size, int16_t form) const override;
  int16_t make_temp_name() override;
  int16_t set_from_refs(FileRefList* list, int16_t* converted) override;
  // The text (with a backslash appended unless it is empty or ends in one)
  // takes the place of the directory part, or of the drive part when there
  // is no directory; the drive follows the new text. 8004 when the text with
  // its backslash passes FSP_PATH_MAX - 1 bytes.
  int16_t set_dir(const char* text) override;
  int16_t get_dir(char* buffer, int32_t size) const override;    // 2: none
  int16_t get_drive(char* buffer, int32_t size) const override;  // "X:\"; 2: none
  // The name part of the parsed text (its first 12 bytes) replaces the name,
  // or is put behind the directory (or the drive) when there was none.
  int16_t set_name(const char* text) override;
  int16_t get_name(char* buffer, int32_t size) const override;  // 2: none
  int16_t set_ext(const char* text) override;
  int16_t equals(const FileSpec* other) const override;
  int16_t same_dir(const FileSpec* other) const override;
  int16_t same_name(const FileSpec* other) const override;
  int16_t same_ext(const FileSpec* other) const override;
  int16_t make_relative(const FileSpec* base) override;
  int16_t make_absolute(const FileSpec* base) override;
  int16_t free_space_parts(int32_t* free_clusters, int32_t* sectors_per_cluster,
                           int32_t* bytes_per_sector) const override;
  FileRef* to_file_ref() const override;

  // Clears the file spec and splits the text into it: 0, 12 on no memory, 8004
  // for a text of more than 32767 bytes (the file spec stays cleared).
  int16_t parse(const char* text);

  uint8_t flags = 0;
  int16_t drive_length = 0;
  int16_t dir_end = 0;
  int16_t name_start = 0;
  int16_t name_length = 0;
  uint16_t volume_word = 0;  // kept, never read
};

// A block of memory taken as a file. The block is the creator's and is not
// freed, except a copy that fsp_dup or fsp_copy made, which the file spec owns.
class MemoryFileSpec : public FileSpecRoot {
 public:
  MemoryFileSpec() = default;
  MemoryFileSpec(const MemoryFileSpec&) = delete;  // it may own its block
  MemoryFileSpec& operator=(const MemoryFileSpec&) = delete;
  ~MemoryFileSpec() override;
  int16_t clear() override;
  int16_t kind() const override;  // FSP_KIND_MEMORY
  // "Memory Based File" in every form.
  int16_t display_name(char* buffer, int32_t size, int16_t form) const override;

  MemBlockRef block = nullptr;
  int32_t length = 0;
  int32_t capacity = 0;
  bool owns_block = false;
};

// A file named by a URL: everything up to the last '/' is its directory,
// what follows its name; its drive is "Internet".
inline constexpr int32_t FSP_URL_MAX = 1024;
class InternetFileSpec : public FileSpec {
 public:
  int16_t clear() override;
  int16_t kind() const override;  // FSP_KIND_INTERNET
  int16_t display_name(char* buffer, int32_t size, int16_t form) const override;
  int16_t make_temp_name() override;  // only clears
  int16_t set_from_refs(FileRefList* list, int16_t* converted) override;
  // The URL becomes the text and the current name; 8004 when the two and a
  // NUL pass FSP_URL_MAX bytes.
  int16_t set_dir(const char* text) override;
  int16_t get_dir(char* buffer, int32_t size) const override;
  int16_t get_drive(char* buffer, int32_t size) const override;
  // 2 when there is no URL or the result would pass FSP_URL_MAX bytes.
  int16_t set_name(const char* text) override;
  int16_t get_name(char* buffer, int32_t size) const override;
  int16_t equals(const FileSpec* other) const override;  // 0
  int16_t same_dir(const FileSpec* other) const override;
  int16_t same_name(const FileSpec* other) const override;
  int16_t same_ext(const FileSpec* other) const override;
  int16_t make_relative(const FileSpec* base) override;  // no change, 0
  int16_t make_absolute(const FileSpec* base) override;  // no change, 0
  // All three 0, answer 2.
  int16_t free_space_parts(int32_t* free_clusters, int32_t* sectors_per_cluster,
                           int32_t* bytes_per_sector) const override;
  FileRef* to_file_ref() const override;
};

// The internet spec, allocated with one retry; null when out of memory.
InternetFileSpec* fsp_inet_alloc();

// The disk spec of a Windows file reference: a pooled spec parsed from the
// first path that has text, else the second (null: none); null (the file spec
// released) when neither has text or parsing fails.
FileSpecRoot* fsp_from_ref_paths(const PathText* first, const PathText* second);

// 1 when the file spec is one of the pool's; the number of pool slots in use.
int16_t fsp_pool_is_pooled(const FileSpecRoot* spec);
int16_t fsp_pool_in_use();

// --- Shared helpers of the module ----------------------------------------------

// The file spec as a FileSpec: null for null and for memory specs.
FileSpec* fsp_as_file_spec(FileSpecRoot* spec);
const FileSpec* fsp_as_file_spec(const FileSpecRoot* spec);
// Copies at most min(count, size - 1) bytes of the text, whole characters,
// and a NUL; nothing for a size below 1. Answers the bytes copied.
int32_t fsp_copy_part(char* buffer, int32_t size, const char* text, int32_t count);
// "Unknown" cut to the size.
void fsp_put_unknown(char* buffer, int32_t size);
// The shortening of fsp_shorten_for_display; `url` cuts only at backslashes
// and writes the marker 0xC9 '\' (costing 2) instead of "...\".
int16_t fsp_shorten_text(char* text, int32_t size, bool url);
