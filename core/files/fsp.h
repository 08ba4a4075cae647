// File specifications: the objects that name every file the system opens.
// A file spec is a Windows disk path split into drive, folder, name and
// extension, an internet location (a URL), or a block of memory treated as a
// file. Callers outside this module hold a file spec by its pointer and use the
// flat fsp_ functions, which check it for null (8004 where a code is
// answered). A memory spec has a kind, a display name and its memory fields
// only: the functions of paths and parts answer it as they answer null. Disk
// specs come from a pool of 50 so that the many short-lived specs cost no
// allocation; internet and memory specs are allocated singly. Every getter
// writes at most size - 1 bytes and a NUL, never half a double-byte
// character; a buffer that takes a whole path holds FSP_PATH_MAX bytes. The
// classes behind the specs are in core/files/fsp_class.h.
//
// Texts are Windows-1252 bytes and stay in DOS form ("C:\COURSE\INTRO.Q4R");
// the file layer (core/files/fs.h) opens the files they name. The specs
// touch the system only for full paths (a relative path resolves against
// the current piece's folder, made current for the moment), free space, the
// system folder and temporary names, through the layer's DOS calls,
// GetSystemDirectory and GetTempFileName. The file references that specs
// are made from and turned into are stand-ins (core/files/xfsp.h); URLs
// are parsed by the web layer (ext/services.h).
#pragma once
#include <cstdint>
#include <memory>

#include "core/mem/mem.h"

class FileSpecRoot;
class FileRef;
class FileRefList;

// Kinds (the answer of the kind operation).
inline constexpr int16_t FSP_KIND_BASE = 1;
inline constexpr int16_t FSP_KIND_MEMORY = 2;
inline constexpr int16_t FSP_KIND_DISK = 4;
inline constexpr int16_t FSP_KIND_INTERNET = 6;

// Display forms of fsp_get_display_name.
inline constexpr int16_t FSP_SHOW_NAME = 0;
inline constexpr int16_t FSP_SHOW_MENU_PATH = 1;
inline constexpr int16_t FSP_SHOW_PATH = 2;

inline constexpr int FSP_POOL_SLOTS = 50;
// The size of every buffer that takes a whole or absolute path.
inline constexpr int FSP_PATH_MAX = 260;

// --- The pool ------------------------------------------------------------------

int16_t fsp_init();  // 1, or 0 when the pool cannot be had
void fsp_term();
// The first free pooled disk spec, marked in use; when all 50 are in use a
// new one from the heap. Null when out of memory.
FileSpecRoot* fsp_pool_take();
// A pooled spec is cleared and its slot freed; any other file spec is deleted.
void fsp_pool_release(FileSpecRoot* spec);

// --- Making and freeing specs ------------------------------------------------------

FileSpecRoot* fsp_new();  // a cleared disk spec, null when out of memory
// A disk spec parsed from the path; *out takes the new object even when parsing
// fails (the caller frees it). 12 when no file spec can be had.
[[nodiscard]] int16_t fsp_new_from_path(const char* text, FileSpecRoot** out);
// A disk spec whose drive and folder are the text's. On failure *out is
// null (the object is released here).
[[nodiscard]] int16_t fsp_new_in_dir(const char* text, FileSpecRoot** out);
// A disk spec set from a list of file references (empty when the list names
// nothing). On failure *out is null (the object is released here).
[[nodiscard]] int16_t fsp_new_from_refs(FileRefList* list, FileSpecRoot** out, int16_t* converted);
// An internet spec of the URL; null when out of memory.
FileSpecRoot* fsp_inet_new(const char* url);
// A memory spec over the creator's block (which the file spec never frees); null
// when out of memory. Freed with fsp_free. The volume word of disk specs is
// kept but read by nothing.
FileSpecRoot* fsp_memory_new(MemBlockRef block, int32_t length, int32_t capacity);
// A new spec of the same kind and contents (not the volume word); null on
// failure. A memory spec's duplicate holds its own copy of the block, which
// it frees.
FileSpecRoot* fsp_dup(const FileSpecRoot* spec);
// As fsp_dup into an existing file spec: a memory spec from a memory spec, an
// internet spec from any but a memory spec (the text), a disk spec from a
// disk spec; 8004 for other pairs.
[[nodiscard]] int16_t fsp_copy(FileSpecRoot* dst, const FileSpecRoot* src);
void fsp_free(FileSpecRoot* spec);  // null is ignored

// An owned file spec, freed with fsp_free when its owner goes; release()
// hands it on. A spec that comes through an out parameter is taken once the
// call has answered: FileSpecOwner owner(raw).
struct FileSpecFree {
  void operator()(FileSpecRoot* spec) const { fsp_free(spec); }
};
using FileSpecOwner = std::unique_ptr<FileSpecRoot, FileSpecFree>;

// --- Parts -------------------------------------------------------------------

int16_t fsp_kind(const FileSpecRoot* spec);  // 0 for null
int16_t fsp_clear(FileSpecRoot* spec);
[[nodiscard]] int16_t fsp_set_path(FileSpecRoot* spec, const char* text);
// The whole path text cut to size - 1; 2 (buffer untouched) without text.
int16_t fsp_get_path(const FileSpecRoot* spec, char* buffer, int32_t size);
// The path made absolute against the current piece's folder (the current
// drive and the folders changed are restored afterwards), cut to size - 1;
// 2 without text or when it cannot be made absolute.
int16_t fsp_get_full_path(const FileSpecRoot* spec, char* buffer, int32_t size);
// The stored text even when it is incomplete or empty.
int16_t fsp_get_path_text(const FileSpecRoot* spec, char* buffer, int32_t size);
[[nodiscard]] int16_t fsp_set_dir(FileSpecRoot* spec, const char* text);
int16_t fsp_set_dir_opt(FileSpecRoot* spec, const char* text);  // null text: nothing, 0
int16_t fsp_get_dir(const FileSpecRoot* spec, char* buffer, int32_t size);
// The folder in a new movable block of 144 bytes; 12 when none can be had.
int16_t fsp_get_dir_handle(const FileSpecRoot* spec, MemBlockRef* out, int32_t* size);
int16_t fsp_get_drive(const FileSpecRoot* spec, char* buffer, int32_t size);
[[nodiscard]] int16_t fsp_set_name(FileSpecRoot* spec, const char* text);
int16_t fsp_get_name(const FileSpecRoot* spec, char* buffer, int32_t size);
int16_t fsp_get_base_name(const FileSpecRoot* spec, char* buffer, int32_t size);
// The extension packed as by fsp_make_code4 (at most three characters).
int16_t fsp_set_ext(FileSpecRoot* spec, uint32_t code);
void fsp_make_code4(char buffer4[4], const char* text, uint32_t* code);
int16_t fsp_get_ext(const FileSpecRoot* spec, char buffer4[4]);
int16_t fsp_set_file_type(FileSpecRoot* spec, uint32_t type);  // 0: not kept here
void fsp_set_volume_word(FileSpecRoot* spec, uint16_t value);
// Clears the file spec and names a new temporary file that Windows made.
int16_t fsp_make_temp_name(FileSpecRoot* spec);
// Relative to / absolute against the folder of base.
int16_t fsp_make_relative(FileSpecRoot* spec, const FileSpecRoot* base);
int16_t fsp_make_absolute(FileSpecRoot* spec, const FileSpecRoot* base);

// --- Questions ----------------------------------------------------------------

int16_t fsp_is_valid(const FileSpecRoot* spec);
void fsp_check_name(FileSpecRoot* spec);  // no effect
int16_t fsp_is_memory(const FileSpecRoot* spec);
int16_t fsp_is_internet(const FileSpecRoot* spec);
int16_t fsp_get_display_name(const FileSpecRoot* spec, char* buffer, int32_t size, int16_t form);
int16_t fsp_set_memory(FileSpecRoot* spec, MemBlockRef block, int32_t length, int32_t capacity);
int16_t fsp_get_memory(const FileSpecRoot* spec, MemBlockRef* block, int32_t* length,
                       int32_t* capacity);
int16_t fsp_equal(const FileSpecRoot* a, const FileSpecRoot* b);
int16_t fsp_same_dir(const FileSpecRoot* a, const FileSpecRoot* b);
int16_t fsp_same_name(const FileSpecRoot* a, const FileSpecRoot* b);
int16_t fsp_same_ext(const FileSpecRoot* a, const FileSpecRoot* b);
// Free bytes of the file spec's volume, capped at 0x7FFFFFFF; 0 on failure.
int32_t fsp_free_bytes(const FileSpecRoot* spec);
int32_t fsp_cluster_bytes(const FileSpecRoot* spec);  // 0 on failure
// The free clusters, sectors per cluster and bytes per sector of the file spec's
// volume; 2 when they cannot be had.
int16_t fsp_free_space_parts(const FileSpecRoot* spec, int32_t* free_clusters,
                             int32_t* sectors_per_cluster, int32_t* bytes_per_sector);
// A new file reference of the file spec (kind 0 for disk specs, internet kind for
// URLs); null on failure.
FileRef* fsp_to_file_ref(const FileSpecRoot* spec);

// --- Texts --------------------------------------------------------------------

int16_t fsp_has_separator(const char* text);
// The character after the last '\' or '/', null when there is none.
const char* fsp_name_start(const char* text);
// Shortens a path in place to fit size - 1 characters ("C:\...\FILE.TXT").
int16_t fsp_shorten_for_display(char* text, int32_t size);
// 1 for "HTTP://server/..." or "FILE://server/..." (any case).
int16_t fsp_is_url(const char* text);

// --- Lists of file references ---------------------------------------------------------
// The lists themselves belong to the file references (core/files/xfsp.h,
// where xfsp_list_add_spec stores a file spec in one); these are the ways
// the whole system makes and frees them.

// A new empty list (one reference of each kind); null when out of memory.
FileRefList* xfsp_list_new();
// A new list read from its stored form; null (the list deleted again) when
// reading fails.
FileRefList* xfsp_list_from_data(const void* data, int32_t size);
void xfsp_list_free(FileRefList* list);  // with its references; null is ignored
