// The icon libraries: an icon of a piece may link to an icon of a library
// file, which holds its content. Each world keeps its link table (the link
// record, 16-byte elements after a header element, and the link-name pool);
// the program keeps one list of the libraries in use, which the worlds'
// library lists merge into, so two library numbers naming one file share one
// entry. Opening a piece opens its libraries as further worlds (library
// index i in record-store slot i + 1, slots 2-21 only), verifies every link
// (by type, and by text when the piece matches links by text) and from then
// on answers which icon really holds a linked icon's content. Node ids are
// world << 16 | node number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/files/fsp.h"

// --- Stored forms ------------------------------------------------------------------

inline constexpr int32_t CLIB_LINK_SIZE = 16;    // a link record element
inline constexpr int32_t CLIB_ENTRY_SIZE = 512;  // a library list element
inline constexpr int16_t CLIB_WORLDS = 26;       // one link table a world, 0 unused
// Library index i opens in slot i + 1; slot 22 is the web store, 23 the user
// records, 24 and 25 are reserved.
inline constexpr int16_t CLIB_FIRST_SLOT = 2;
inline constexpr int16_t CLIB_LAST_SLOT = 21;

// Link flags (byte 0) and the not-a-link mark (byte 1 bit 7).
inline constexpr uint8_t CLIB_LINK_USED = 0x01;
inline constexpr uint8_t CLIB_LINK_RESOLVED = 0x02;
inline constexpr uint8_t CLIB_NOT_ELEMENT = 0x80;

// Library entry flags (byte 0).
inline constexpr uint8_t CLIB_ENTRY_USED = 0x01;
inline constexpr uint8_t CLIB_ENTRY_BIT1 = 0x02;        // cleared when its links are verified
inline constexpr uint8_t CLIB_ENTRY_PIECE_BITS = 0x1C;  // bits 2-4, from the piece's entry
inline constexpr uint8_t CLIB_ENTRY_LINKED = 0x20;      // links of the piece refer to it
inline constexpr uint8_t CLIB_ENTRY_CLOSED = 0x40;      // cleared when it opens
// Library entry kind (byte 1).
inline constexpr uint8_t CLIB_ENTRY_INTERNAL = 0x01;   // the piece itself
inline constexpr uint8_t CLIB_ENTRY_KIND_BIT4 = 0x10;  // cleared when its links are verified

struct ClibFilesFree {
  void operator()(FileRefList* list) const { xfsp_list_free(list); }
};
using ClibFilesOwner = std::unique_ptr<FileRefList, ClibFilesFree>;

// A library in use, as the list keeps it (the stored entry's fields; the
// reference list owned here in place of the stored 32-bit handle).
struct ClibEntry {
  uint8_t flags = 0;
  uint8_t kind = 0;
  int16_t index = 0;               // own index; in a free entry the next free index
  int16_t refs = 0;                // links that refer to it
  uint32_t data8 = 0, data12 = 0;  // copied from the piece's entry
  uint16_t data16 = 0;
  ClibFilesOwner files;
  int16_t world = 0;     // its slot while open (internal: the piece's world), else 0
  FileSpecOwner opened;  // the file it is open from, while open
};

// The opening of pieces sits above the libraries: it lends them how a
// library file is looked for and opened (installed as the program starts).
struct ClibFileOpener {
  // Looks for the file along the search path, beside the current piece and
  // in the program's places: 1 with a new spec of the file found (the
  // caller frees it).
  int16_t (*find)(const FileSpecRoot* spec, FileSpecRoot** out);
  // Opens the file as a library in the record-store slot, with its world: 0
  // or the error (alerted unless the file or its folder is missing).
  int16_t (*open)(int16_t slot, FileSpecRoot* spec);
};
// Null: none, so no library file opens.
void clib_set_file_opener(const ClibFileOpener* opener);

// --- Start-up and shut-down ----------------------------------------------------

int16_t clib_init();  // the icon-library table: 1 when made
// The list of libraries in use with its header, empty: nonzero when made.
int16_t clib_lists_init();
void clib_term();  // frees the table and the list (closing nothing)

// --- Libraries of a world ------------------------------------------------------------

// Loads the world's library links and merges its libraries into the list in
// use: 1, 0 when its link record or library list is missing or damaged.
int16_t clib_world_start(int16_t world);
// Loads the world's link record (header checked, count against its size,
// resolved bits cleared) and, unless it is the current piece matching by
// type only, its link-name pool: 1, 0 when missing or damaged.
int16_t clib_links_load(int16_t world);
// Merges the world's library list into the list in use and rewrites its
// links' library numbers to in-use indexes: 1, 0 when missing or damaged.
int16_t clib_lists_merge_world(int16_t world);
// Lowers the counts of the libraries the world's links use and drops its
// link table.
void clib_world_close(int16_t world);

// Opens the libraries the piece uses: 1 when the learner cancelled looking
// for one (that library stays closed), else 0.
int16_t clib_open_libraries(int16_t world, int16_t keep_counts, int16_t always_ask, int16_t open);
// Opens the library of in-use index *entry from the file spec (searched along the
// search path when the open flag is set) and verifies the piece's links to
// it. When another entry already names the file found, the two become one:
// the one with a library slot is kept (else the other), and *entry becomes
// the one kept. 0 or an error of the piece opening (ERR_GENERAL when the
// entry's slot is not a library's: it is refused, stays closed, and the
// refusal is logged).
int16_t clib_open_library(int16_t world, FileSpecRoot* spec, int16_t* entry, int16_t open);
// Asks the learner where the library of in-use index *entry is ("Find
// Library") until it opens: 1 when cancelled (the library stays closed),
// else 0: open, or refused without asking when the entry's slot is not a
// library's (it stays closed and the refusal is logged), so the caller
// checks the entry's world. A chosen file another entry names joins the two
// as clib_open_library does. The open flag is taken for the callers' sake:
// the file the learner chose is opened as it is, never searched for.
int16_t clib_locate_library(int16_t world, int16_t* entry, int16_t open);
// Closes every open library (its world and slot), has the variables of their
// worlds forgotten and empties the list of libraries in use (every entry,
// also those that stayed closed: the next piece merges its own).
void clib_close_all();

// --- Resolution ------------------------------------------------------------------------

// The node id of a resolved link of the world (library world << 16 | node
// number); 0 for index 0, an index beyond the table, an unresolved link or a
// library that is not open.
uint32_t clib_lookup(int16_t world, int16_t link);
// clib_lookup of the icon's library link; 0 when it has none.
uint32_t clib_resolve(uint32_t node);
// The icon the node's library link names, the node itself without a link; 0
// when the link does not resolve.
uint32_t clib_resolve_or_self(int16_t world, int16_t node);
// Where the node's attribute lives: the library icon (as clib_resolve_or_self)
// for the content attributes CLIB_PROPS_FIRST..CLIB_PROPS_LAST, whose data
// the library icon holds; the node itself for every other attribute.
inline constexpr int16_t CLIB_PROPS_FIRST = 1600;
inline constexpr int16_t CLIB_PROPS_LAST = 2998;
uint32_t clib_resolve_for_attr(int16_t world, int16_t node, int16_t attribute);
// The record id of the icon's display content (its common field 1028,
// following its library link); 0 when it has none or its link does not
// resolve.
uint32_t clib_content_record(uint32_t node);

// --- The list of libraries in use ----------------------------------------------------

// The entry of in-use index `index`, null when not in use.
const ClibEntry* clib_list_entry(int16_t index);
// The index of the in-use entry naming the same file as the file spec, 0 when none.
int16_t clib_list_find_file(const FileSpecRoot* spec);
// The library's file name with its extension, or "[Internal]": 1 when the
// entry is in use (the buffer then holds the name, cut to fit).
int16_t clib_entry_display_name(int16_t index, char* buffer, size_t size);
// The link's name from the world's link-name pool: 1 when it has one.
int16_t clib_link_name(int16_t world, int16_t link, char* buffer, size_t size);

// The answer to another instance's question about a file for the open
// libraries (1 writable, 0 read-only): 2 when none holds the file.
int16_t clib_query_file_open(const FileSpecRoot* spec);
