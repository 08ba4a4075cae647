// The piece kit: writes the stored formats the player reads, laid out field
// by field from their descriptions (never by calling the player's own
// writers), so the two check each other. Tests build their fixtures with it.
//
// What it knows so far: record files (the store header, directories of
// every version, stored and compressed records, either byte order) and a
// sample record of every record kind whose byte order the core converts.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace pk {

using Bytes = std::vector<uint8_t>;

enum class Order { little, big };

// A record's bytes built field by field in one byte order.
class Fields {
 public:
  explicit Fields(Order order) : order_(order) {}

  Fields& u8(uint8_t v);
  Fields& w(uint16_t v);
  Fields& l(uint32_t v);
  Fields& real(double v);
  Fields& raw(const Bytes& bytes);
  Fields& zeros(size_t n);
  // One word (or long) of bit fields {width, value}, first field first: on
  // this platform the first field holds the lowest bits, on the other the
  // highest.
  Fields& bits16(std::initializer_list<std::pair<int, uint32_t>> fields);
  Fields& bits32(std::initializer_list<std::pair<int, uint32_t>> fields);
  // An item {tag, length, data, pad byte to even}; end_items writes tag 0.
  Fields& item(uint16_t tag, const Bytes& data);
  Fields& end_items() { return w(0); }
  // Pads with zeros up to the offset.
  Fields& pad_to(size_t offset);

  void put_w(size_t at, uint16_t v);
  void put_l(size_t at, uint32_t v);
  size_t size() const { return bytes_.size(); }
  Order order() const { return order_; }
  const Bytes& bytes() const { return bytes_; }

 private:
  Order order_;
  Bytes bytes_;
};

// A sample record of the kind (the same contents in either order); empty
// for a kind the kit has none of.
Bytes sample_record(int16_t kind, Order order);
// The kinds that have samples: every kind the core converts itself, plus
// kinds that are stored unconverted.
std::vector<int16_t> sample_kinds();
// The node count that the per-node samples (kinds 3 and 4) hold, and that
// the sample of kind 1 (a world header) gives in its word 0.
inline constexpr int kSampleNodes = 3;

// One record of a file. `data` is in the file's order.
struct Record {
  int16_t number = 0;
  int16_t type = -1;
  Bytes data;
  bool compress = false;  // a zlib stream (method 2) in place of the bytes
};

struct FileOptions {
  int version = 5;                    // 2 to 5
  Order order = Order::little;        // of the header, the directory and the data
  Bytes owner_header;                 // the owner's bytes before the store (the data offset)
  bool indexed = false;               // entry i describes record i + 1
  int32_t spare_entries = 0;          // directory room beyond the entries
  uint16_t type_swap_flags = 0x4001;  // written for typed records
};

// Where things landed in a written file.
struct Layout {
  Bytes bytes;
  int32_t header_at = 0;  // the store header (the data offset)
  int32_t dir_at = 0;
  int32_t dir_entry_size = 30;
  std::vector<int32_t> record_at;    // in the order given
  std::vector<int32_t> stored_size;  // in the order given
};

// A record file with the records (sorted by number in the directory; data
// in the order given, each right after the previous).
Layout write_record_file(const FileOptions& options, const std::vector<Record>& records);
// Writes bytes to a host file; false on failure.
bool save(const std::string& path, const Bytes& bytes);
// A zlib stream of the bytes at the default level.
Bytes deflate_bytes(const Bytes& bytes);

}  // namespace pk

namespace pk {

// --- Whole pieces -------------------------------------------------------------------------

// One icon of a piece. The class and common parts are stored as given in
// either order (the node-page converter turns only the first ten bytes);
// property data is given in the file's order.
struct Icon {
  int16_t number = 0;
  int16_t type = 0;
  int16_t cls = 0;
  int16_t parent = 0, next = 0, child = 0;
  uint8_t flags = 0;  // bit 0: type-word bit 4, bit 1: type-word bit 5
  std::string title;  // in the piece's character set; empty: none
  Bytes class_part;   // padded with zeros to the class's size
  Bytes common;       // the common part
  std::vector<std::pair<uint16_t, Bytes>> props;
  std::string indexed_text;  // its text in the second text block
  bool index_flag = false;   // bit 0 of its index-table value
};

struct Piece {
  Order order = Order::little;
  std::string tag = "PCRS";
  int32_t level = -7;
  int32_t writer = 22;
  int16_t node_count = 0;      // word 0 of the world header: nodes 1 .. count - 1
  int32_t header_size = 1212;  // the world header's record, cut shorter to test
  std::vector<Icon> icons;
  std::vector<uint16_t> title_translation;  // nodes whose titles are the other platform's
  bool translation_a = false;               // an empty list A
  Bytes charmap[2];                         // items 200 and 201 (256 bytes each), or none
  Bytes program;                            // a program file the piece is appended to
  bool index_table = false;                 // the index table and the second text block
  bool title_hashes = false;                // the title-hash table, one word a node
  std::vector<Record> extra;                // further records, numbered from 100
  // World-header words {byte offset, value} set after the layout, to damage
  // it; and whether record 1 is written at all.
  std::vector<std::pair<int, uint16_t>> header_words;
  bool header_record = true;
};

// The title hash of an ASCII title, as the description gives it.
uint16_t title_hash(const std::string& title);
// The size of a class part by class 0..15.
int class_part_size(int cls);
// The 16-byte piece header in the piece's order.
Bytes piece_header(const Piece& piece);
// A program file: a 64-byte "MZ" header followed by `body`.
Bytes mz_program(const Bytes& body);
// The whole file (the program first when one is given, its "MZ" header then
// naming the piece's offset).
Bytes write_piece(const Piece& piece);
// Adds an icon with an empty common part of 12 bytes; the reference stays
// good until the next icon is added.
Icon& add_icon(Piece& piece, int16_t number, int16_t type, int16_t parent, int16_t next,
               int16_t child = 0, const std::string& title = "");
// Builds a property's data in the piece's order.
Bytes prop_long(Order order, uint32_t v);
Bytes prop_longs(Order order, std::initializer_list<uint32_t> values);
Bytes prop_text(const std::string& text);  // with its NUL

// The sample piece: icons of every type under the top icon, responses,
// paths of a Decision, the three lists of a Framework, titles (one in the
// Macintosh character set), property groups and character maps. `title` is
// the root icon's window title (property 20).
Piece sample_piece(Order order, const std::string& title = "Sample Piece");

}  // namespace pk
