// Cross-platform file references: a piece names each file it needs as a
// list of references, one per platform kind, so that the name survives the
// piece's moves between the Windows and the Macintosh authoring systems.
// Also the Macintosh path conversions and the reference to a file named by
// an icon property (a compiled path expression).
//
// Stored forms are little-endian, except the Macintosh reference's fields,
// which are big-endian on every platform. Sizes are the caller's buffer
// sizes: a text getter writes at most size - 1 bytes and a NUL (whole
// characters) and nothing for a size below 1.
#pragma once
#include <cstdint>
#include <memory>

#include "core/files/fsp_class.h"
#include "core/files/stored.h"
#include "core/mem/mem.h"

struct Value;  // the expression language's value, known here by name only

// --- References -----------------------------------------------------------------------

// The kinds of reference, which are also their indexes in a list.
inline constexpr int16_t XREF_WINDOWS = 0;    // a DOS path
inline constexpr int16_t XREF_PATH_PAIR = 1;  // a first and a second DOS path
inline constexpr int16_t XREF_MACINTOSH = 2;  // a ':' path, or volume, folder id and name
inline constexpr int16_t XREF_INTERNET = 3;   // a URL
inline constexpr int16_t XREF_FOREIGN = 4;    // another platform's data, kept unchanged
inline constexpr int16_t XREF_KINDS = 5;
inline constexpr int32_t XREF_MAC_NAME_SIZE = 64;
// The longest Windows path that becomes a Macintosh path.
inline constexpr int32_t XREF_MAC_PATH_MAX = 143;

// One reference. The virtual operations follow the stored-object base in the
// order of the reference's table of operations.
class FileRef : public StoredObject {
 public:
  FileRef(const FileRef&) = delete;
  FileRef& operator=(const FileRef&) = delete;
  virtual ~FileRef() = default;

  // A new reference of the same kind and contents; null on no memory.
  StoredObject* clone() const override;
  virtual int16_t reserved() const;  // 0
  int32_t stored_size() const override { return stored_size(0); }
  int32_t stored_size(int16_t mode) const override = 0;
  // Writes stored_size(mode) bytes: 0 or an error.
  int16_t write(void* destination, int16_t mode) const override = 0;
  // Empties the reference as its kind does (an internet reference keeps its
  // URL): 0.
  virtual int16_t clear() = 0;
  virtual PathText* path_text() { return &path; }
  // A new reference of kind 0, 1 or 2 made from this one; null when the kind
  // cannot be made from this kind, or on no memory.
  virtual FileRef* to_kind(int16_t kind) const = 0;
  // The text that shows the reference to a person.
  virtual void display_text(char* buffer, int32_t size) const = 0;
  // A new file spec of the file, null when the reference names none (the
  // caller releases it with fsp_release).
  virtual FileSpecRoot* new_spec() const = 0;
  // The second path text: the path text itself for every kind but the pair.
  virtual const PathText* second_path() const { return &path; }
  virtual int16_t kind() const = 0;

  PathText path;

 protected:
  FileRef() = default;
};

using FileRefOwner = std::unique_ptr<FileRef>;

// Kind 0: stored as the path text with its NUL.
class WindowsFileRef : public FileRef {
 public:
  int32_t stored_size(int16_t mode) const override;
  int16_t read(const void* data, int32_t size) override;
  int16_t write(void* destination, int16_t mode) const override;
  int16_t read_older(const void* data, int32_t size) override;  // the path text
  int16_t clear() override;                                     // nothing
  FileRef* to_kind(int16_t kind) const override;  // 1: a pair with this first path; 2: Mac
  void display_text(char* buffer, int32_t size) const override;  // the path
  FileSpecRoot* new_spec() const override;  // a disk spec; null for an invalid path
  int16_t kind() const override { return XREF_WINDOWS; }
};

// Kind 1: 32-bit length of the first text, the first text with its NUL,
// 32-bit length of the second text (0 when it is empty), the second text.
class PathPairFileRef : public FileRef {
 public:
  int32_t stored_size(int16_t mode) const override;  // the two lengths + 8
  // 5000 when a length word or a length passes the reference's own bytes.
  int16_t read(const void* data, int32_t size) override;
  int16_t write(void* destination, int16_t mode) const override;
  int16_t read_older(const void* data, int32_t size) override;  // the first path
  int16_t clear() override;                                     // both paths emptied
  // 0: the second path, else the first; 2: from the first path, else the second.
  FileRef* to_kind(int16_t kind) const override;
  void display_text(char* buffer, int32_t size) const override;  // "A (B)"; "" without A
  FileSpecRoot* new_spec() const override;  // a disk spec of the first path, else the second
  const PathText* second_path() const override { return &second; }
  int16_t kind() const override { return XREF_PATH_PAIR; }

  PathText second;
};

// Kind 2, big-endian: 32-bit value, 16-bit has-path flag; with a path the
// path text with its NUL; without, 16-bit volume, 32-bit parent folder id and
// the name as a NUL-terminated text of at most 64 bytes.
class MacFileRef : public FileRef {
 public:
  int32_t stored_size(int16_t mode) const override;  // the path's size + 6, else 76
  // 8004 when the data is shorter than its fields; a name without a NUL in
  // 64 bytes is cut there.
  int16_t read(const void* data, int32_t size) override;
  int16_t write(void* destination, int16_t mode) const override;
  int16_t read_older(const void* data, int32_t size) override;  // the path
  int16_t clear() override;  // volume, parent id, name and value zeroed
  // 0 and 1: a Windows path made from the Macintosh path (xfsp_mac_to_windows),
  // else from the name.
  FileRef* to_kind(int16_t kind) const override;
  void display_text(char* buffer, int32_t size) const override;  // the path, else the name
  FileSpecRoot* new_spec() const override;                       // null
  int16_t kind() const override { return XREF_MACINTOSH; }

  int16_t volume = 0;
  int32_t parent = 0;
  char name[XREF_MAC_NAME_SIZE] = {};
  int32_t value = 0;
};

// Kind 3: the URL with its NUL.
class InternetFileRef : public FileRef {
 public:
  int32_t stored_size(int16_t mode) const override;
  int16_t read(const void* data, int32_t size) override;
  int16_t write(void* destination, int16_t mode) const override;
  int16_t read_older(const void* data, int32_t size) override;   // as read
  int16_t clear() override;                                      // nothing: the URL stays
  FileRef* to_kind(int16_t kind) const override;                 // null
  void display_text(char* buffer, int32_t size) const override;  // the URL
  FileSpecRoot* new_spec() const override;                       // an internet spec
  int16_t kind() const override { return XREF_INTERNET; }
};

// Kind 4 (and every unknown kind): the data, unchanged.
class ForeignFileRef : public FileRef {
 public:
  ForeignFileRef() = default;
  ~ForeignFileRef() override;
  int32_t stored_size(int16_t mode) const override;  // the data's size
  int16_t read(const void* data, int32_t size) override;
  int16_t write(void* destination, int16_t mode) const override;
  int16_t read_older(const void* data, int32_t size) override;   // the path
  int16_t clear() override;                                      // path emptied, data freed, size 0
  FileRef* to_kind(int16_t kind) const override;                 // null
  void display_text(char* buffer, int32_t size) const override;  // "Unknown"
  FileSpecRoot* new_spec() const override;                       // null
  int16_t kind() const override { return XREF_FOREIGN; }

  MemBlockRef data = nullptr;
  int32_t size = 0;
};

// A new empty reference of the kind (kinds above 3 make kind 4); null on no
// memory.
FileRef* xfsp_ref_new(int16_t kind);
// A new Windows reference holding a copy of the path text; null on no memory.
FileRef* xfsp_ref_path_new(const PathText* path);
// A new internet reference holding a copy of the URL; null on no memory.
FileRef* xfsp_ref_url_new(const PathText* url);
// The Windows reference's conversion to the kind (null for any other
// reference).
FileRef* xfsp_ref_to_kind(int16_t kind, const FileRef* ref);
// A new Macintosh reference whose path is the Windows path turned into a ':'
// path ("C:\Work\Notes" gives "Work:Notes"); null on no memory.
FileRef* xfsp_ref_mac_from_path(const char* path);
void xfsp_ref_delete(FileRef* ref);  // null is ignored

// --- Path conversions -------------------------------------------------------------------

// A Macintosh path as a DOS path ("::Media:clip.mov" gives
// "..\Media\clip.mov"); internet locations and drive paths stay as they are.
void xfsp_mac_to_dos(const char* path, char* buffer, int32_t size);
// A Macintosh reference's path as a Windows path: "C:\" and the path with its
// ':' turned into '\' when it holds a ':', else the path; blanks become '_'.
void xfsp_mac_to_windows(const char* path, char* buffer, int32_t size);
// The text value converted with xfsp_mac_to_dos: the buffer, null when the
// value's text cannot be had.
char* xfsp_value_to_dos_path(const Value* value, char* buffer, int32_t size);

// --- Lists ------------------------------------------------------------------------------

// The references of a file by kind, and whether the list was read from the
// older stored form. The current stored form: 32-bit form version 1, 32-bit
// entry count c, then c entries of a 32-bit length (0: none) and the stored
// form of the reference of that index. The older form: three entries
// {32-bit length, path text} for kinds 0, 1 and 2.
class FileRefList : public StoredObject {
 public:
  FileRefList() = default;
  FileRefList(const FileRefList&) = delete;
  FileRefList& operator=(const FileRefList&) = delete;
  virtual ~FileRefList() = default;

  StoredObject* clone() const override;  // a copy through the stored form
  int32_t stored_size() const override { return stored_size(0); }
  int16_t read(const void* data, int32_t size) override;          // xfsp_list_read
  int32_t stored_size(int16_t mode) const override;               // xfsp_list_stored_size
  int16_t write(void* destination, int16_t mode) const override;  // xfsp_list_write
  int16_t read_older(const void* data, int32_t size) override;    // xfsp_list_read_old
  virtual FileSpecRoot* resolve(int16_t* converted);              // xfsp_list_resolve
  virtual void display_text(char* buffer, int32_t size) const;    // kind 0's; "" without

  FileRefOwner refs[XREF_KINDS];
  int16_t converted = 0;
};

// Lists are made and freed with xfsp_list_new, xfsp_list_from_data and
// xfsp_list_free (core/files/fsp.h), the ways the whole system has.
// Empties the list and clears its converted flag.
void xfsp_list_clear(FileRefList* list);
// Deletes every reference (the list stays, empty).
void xfsp_list_done(FileRefList* list);
// 0 when the data is the older form (its three lengths + 12 make its size, or
// its first word is not 1), else the form version.
int16_t xfsp_list_check(const void* data, int32_t size);
// Clears the list and reads it from either stored form (the older one sets
// the converted flag); null data reads nothing. 0; 8004 for an entry longer
// than the bytes left; 12 when a reference cannot be made; or the reference's
// own error. Entries of index 5 and above are skipped.
int16_t xfsp_list_read(const void* data, int32_t size, FileRefList* list);
// The older-form reader: 0, 8004 on overrun, 12 on no memory.
int16_t xfsp_list_read_old(const void* data, int32_t size, FileRefList* list);
// Bytes of the current stored form: 8 + 4 c + the references' sizes.
int32_t xfsp_list_stored_size(const FileRefList* list);
// Writes the current form (xfsp_list_stored_size bytes; no list writes the
// empty one): 0, 8004 without a destination, or the first error of a
// reference's writer.
int16_t xfsp_list_write(void* destination, const FileRefList* list);
// Puts the reference at the kind's index, deleting the one that was there;
// the list owns the reference whatever the answer (it is deleted on
// failure). 0, 8004 for a kind outside 0..4 or no list.
int16_t xfsp_list_put(FileRef* ref, int16_t kind, FileRefList* list);
int16_t xfsp_list_set_native(FileRef* ref, FileRefList* list);  // put at index 0
// The reference of the kind, null when there is none.
FileRef* xfsp_list_get(const FileRefList* list, int16_t kind);
// Stores the file spec: an internet spec as its internet reference (index
// 3), any other as the reference it makes of itself (index 0). 0; 8004 for
// no spec or list, or a memory spec (it names no file); 12 on no memory.
int16_t xfsp_list_add_spec(const FileSpecRoot* spec, FileRefList* list);
// A new spec of the file the list names (the internet reference, else the
// Windows one, else the pair's, else the Macintosh one converted), null when
// it names none. Hands out the converted flag and clears it in the list.
FileSpecRoot* xfsp_list_resolve(int16_t* converted, FileRefList* list);
// The display text of the list's Windows reference; "" without one.
void xfsp_list_display(const FileRefList* list, char* buffer, int32_t size);

// --- The file of an icon property -------------------------------------------------------

// Names the file held in an icon property as a compiled path expression.
// Stored form: 32-bit node id and 16-bit property id.
class NodeFileRef : public StoredObject {
 public:
  StoredObject* clone() const override;
  int32_t stored_size() const override { return stored_size(0); }
  int16_t read(const void* data, int32_t size) override;
  int32_t stored_size(int16_t mode) const override;  // 6
  int16_t write(void* destination, int16_t mode) const override;
  int16_t read_older(const void* data, int32_t size) override;  // as read
  virtual ~NodeFileRef() = default;
  virtual FileSpecRoot* to_spec();                              // xfsp_noderef_to_spec
  virtual void display_text(char* buffer, int32_t size) const;  // the property's path

  uint32_t node = 0;  // world << 16 | node number
  int16_t property = 0;
};

// A new reference naming nothing; null on no memory.
NodeFileRef* xfsp_noderef_new();
// Points the reference at the icon's property: 0.
int16_t xfsp_noderef_set(uint32_t node_id, int16_t property, NodeFileRef* ref);
// Stores the file spec's full path in the property as a compiled string
// literal and removes the property's item property + 2000: 0 or 8006.
int16_t xfsp_noderef_set_spec(const FileSpecRoot* spec, NodeFileRef* ref);
// A new disk spec of the file the property's value names (a relative path
// resolves against the current piece's folder); null when the property cannot
// be evaluated, is empty or is not a valid path.
FileSpecRoot* xfsp_noderef_to_spec(NodeFileRef* ref);
// 1 when the property's value is an internet location; 0 also when it cannot
// be evaluated.
int16_t xfsp_noderef_is_url(NodeFileRef* ref);
void xfsp_noderef_done(NodeFileRef* ref);  // deletes it; null is ignored
