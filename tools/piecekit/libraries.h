// Icon libraries, laid out from their description: library files (the
// library kind tag, node 2 heading the library icons, their indexed texts
// for text matching) and, in a piece, what links its icons to them: the
// link record, the link-name pool, the library list, the file-reference
// field group holding one stored FileRefList (tools/piecekit/filerefs.h)
// per library number, the link index of each linked icon and the root's
// match-by-text bit. Both byte orders; damaged forms by switch.
//
// Link record (world-header offset 10, kind 5): 16-byte elements. Element 1
// is the header: byte 1 bit 7 (not a link), 32-bit 0 at offset 2, the link
// count n at offset 6. Element k + 1 is link k: byte 0 flags (bit 0 in use),
// library number at 4, node number at 6, icon type at 8, name offset in the
// link-name pool at 12 (0: no name). The converter turns the words at 0, 2,
// ..., 10 and the long at 12, so bytes 0 and 1 are one word in the file's
// order (flags in its low byte).
//
// Link-name pool (offset 12, kind 0, as stored): a text pool, the used
// length at offset 4 and the texts with their NULs from offset 8.
//
// Library list (offset 14, kind 7): 512-byte elements. Element 1 is the
// header (word 0x8000, the count at offset 6); element k + 1 is library
// number k: byte 0 flags (bit 0 in use, bits 2-4 the piece's own), byte 1
// (bit 0 the internal library: the piece itself), own index (= k) at 2,
// reference count at 4, the fields at 8 (32-bit), 12 (32-bit) and 16
// (16-bit); offsets 18 (the run-time list) and 22 (the world) stay 0.
//
// File references (offset 72, a field group of kind 17, converted no
// further than its item headers): item k holds library k's stored list.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/piecekit/filerefs.h"
#include "tools/piecekit/piecekit.h"

namespace pk {

namespace world_header {
inline constexpr int links = 10;         // the link record
inline constexpr int link_names = 12;    // the link-name pool
inline constexpr int library_list = 14;  // the piece's library list
inline constexpr int library_refs = 72;  // the file-reference field group
}  // namespace world_header

namespace kind {
inline constexpr int16_t link_record = 5;
inline constexpr int16_t library_list = 7;
inline constexpr int16_t library_refs = 17;  // a field group (as field_group)
}  // namespace kind

namespace library {
inline constexpr char tag[] = "PLIB";     // a library file's kind tag
inline constexpr int16_t icons_node = 2;  // heads the library icons
inline constexpr size_t link_size = 16, entry_size = 512;
inline constexpr uint8_t link_used = 0x01;       // link byte 0
inline constexpr uint8_t not_element = 0x80;     // byte 1 of a header element
inline constexpr uint8_t entry_used = 0x01;      // library entry byte 0
inline constexpr uint8_t entry_internal = 0x01;  // library entry byte 1
// Common bytes 0-1 (field 1024) of Display, Interaction, Calc, Movie and
// Sound icons: the library link index, little-endian in either order (the
// node-page converter leaves the common part as it is stored).
inline constexpr size_t link_field = 0;
// Root common byte 1 bit 4 (field 513, spec 1040): links are matched by
// their names against the library icons' indexed texts.
inline constexpr size_t match_by_text_byte = 1;
inline constexpr uint8_t match_by_text_bit = 0x10;
}  // namespace library

// The icon types that may carry a library link: Display, Interaction, Calc,
// Movie, Sound.
bool takes_library_link(int16_t type);
// Sets the icon's library link index (common bytes 0-1).
void set_library_link(Icon& icon, int16_t link);

// One link of the link record.
struct Link {
  int16_t library = 0;  // the piece's library number
  int16_t node = 0;     // the linked icon's node number in the library
  int16_t type = 0;     // its icon type
  std::string name;     // for text matching: a text of the link-name pool (empty: none)
  uint8_t flags = library::link_used;
  uint8_t byte1 = 0;  // bit 7: not a link
};

// One library of the piece's list, number k at element k + 1.
struct LibraryEntry {
  uint8_t flags = library::entry_used;  // bit 0 in use, bits 2-4 the piece's own
  bool internal = false;                // the piece itself (no file)
  uint16_t refs = 0;                    // the reference count as stored
  uint32_t data8 = 0, data12 = 0;
  uint16_t data16 = 0;
  // Its file references: an item of the field group in the current form,
  // or these bytes in place of it (the older form, a damaged list); none:
  // no item.
  std::optional<FileRefList> files;
  std::optional<Bytes> files_bytes;
};

struct Libraries {
  std::vector<Link> links;            // link k is links[k - 1]
  std::vector<LibraryEntry> entries;  // library number k is entries[k - 1]
  bool match_by_text = false;         // root common byte 1 bit 4; the root must be in the piece
  // Damage: the header counts in place of the real ones, bytes cut off the
  // library list's end (an entry cut short), and records left out.
  std::optional<uint32_t> link_count, library_count;
  size_t library_list_cut = 0;
  uint16_t link_header_word = 0x8000;  // word 0 of the link record's header
  bool link_record = true, link_names = true, library_list = true;
};

// The records alone, in the order.
Bytes link_record(Order order, const Libraries& libraries);
// The pool, and each link's offset in it (0 for a link without a name).
Bytes link_name_pool(const std::vector<Link>& links, std::vector<uint32_t>* offsets = nullptr);
Bytes library_list(Order order, const Libraries& libraries);
Bytes library_refs_group(Order order, const Libraries& libraries);

// Adds the records to the piece (numbered after its further records), names
// them in the world header (offsets 10, 12, 14, 72) and sets the root's
// match-by-text bit. Throws std::logic_error when the bit is asked for and
// the piece has no root.
void add_libraries(Piece& piece, const Libraries& libraries);

// An icon of a library file, a child of node 2 in the order given.
struct LibraryIcon {
  int16_t number = 0;  // 7 and up
  int16_t type = 1;
  std::string title;
  std::string indexed_text;  // what links match by text
  Bytes common;              // empty: kCommonSize zeros
  std::vector<std::pair<uint16_t, Bytes>> props;
};
// A library file: the tag "PLIB", root 1 (a Map) whose child is node 2 (a
// Map) heading the icons, the index table and second text block with the
// icons' indexed texts. Add pictures and the like to the result before
// writing it.
Piece library_file(Order order, const std::vector<LibraryIcon>& icons);

}  // namespace pk
