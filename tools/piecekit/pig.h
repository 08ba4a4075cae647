// PIG pictures for the kit: the vector pictures of Display icons (record
// kind 52), written record by record in either byte order from the layout
// of each record, and the bitmap records (kind 53) that their bitmap
// references name.
//
// In the other order every 16- and 32-bit field is big-endian, a point is
// stored y, x and a rectangle top, left, bottom, right; colours, patterns,
// byte fields, pixel bits and colour entries are the same in both orders.
// The DIBs inside are dib.h's.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/piecekit/dib.h"
#include "tools/piecekit/piecekit.h"

namespace pk {

namespace kind {
inline constexpr int16_t picture = 52;
}  // namespace kind

struct PigRect {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
};
struct PigPoint {
  int16_t x = 0, y = 0;
};
struct PigColor {
  uint8_t red = 0, green = 0, blue = 0;
};
using PigPattern = std::array<uint8_t, 8>;

// A bitmap kept in another record of the picture's file (opcode 96).
struct PigBitmapRef {
  uint32_t record = 0;
  PigRect source, destination, hit_rect;
  uint32_t image = 0;          // offsets within the bitmap record
  uint32_t mask = 0xFFFFFFFF;  // none
  Bytes hit_mask;              // a packed one-bit DIB behind the fixed part; empty: none
  uint32_t field6 = 0;         // fields the player converts but never reads
  int16_t field38 = 0, field40 = 0;
};

class PigWriter {
 public:
  // A picture whose bounds (and frame) are `bounds`; `reserved` is header
  // offset 22, which no order changes.
  PigWriter(Order order, PigRect bounds, uint32_t reserved = 0);

  PigWriter& fill_on(bool on);  // 1, 2
  PigWriter& fill_color(PigColor colour);
  PigWriter& fill_back_color(PigColor colour);
  PigWriter& fill_pattern(const PigPattern& pattern);
  PigWriter& line_on(bool on);  // 33, 34
  PigWriter& pen_size(int16_t width, int16_t height);
  PigWriter& line_color(PigColor colour);
  PigWriter& line_back_color(PigColor colour);
  PigWriter& line_pattern(const PigPattern& pattern);
  PigWriter& state_flag(bool on);    // 66, 67
  PigWriter& arrows(uint8_t which);  // 72: 1 start, 2 end, 3 both
  PigWriter& no_arrows();            // 73
  PigWriter& transfer_mode(uint8_t mode);
  PigWriter& shape_flags(uint8_t flags);  // bit 3: smooth polygons
  PigWriter& client_data(uint16_t kind, const Bytes& data);
  // A colour table (count = the entries) and a palette map (count = the
  // indices) with the palette's checksum.
  PigWriter& color_table(const std::vector<PigColor>& colours);
  PigWriter& palette_map(uint32_t checksum, const Bytes& indices);
  PigWriter& bitmap_ref(const PigBitmapRef& ref);
  // A bitmap inside the picture: the image right after the fixed part (its
  // header and bits: a Dib without colours, whose colours come from the
  // picture's colour table, or of 24 bits), then the mask (a packed DIB)
  // when there is one.
  PigWriter& bitmap(PigRect source, PigRect destination, const Bytes& image,
                    const Bytes& mask = {});
  PigWriter& rect(PigRect r);
  PigWriter& line(PigPoint start, PigPoint end);
  PigWriter& oval(PigRect r);
  PigWriter& round_rect(PigRect r, int16_t corner_width, int16_t corner_height);
  PigWriter& pie(PigRect r, PigPoint start, PigPoint end);
  PigWriter& arc(PigRect r, PigPoint start, PigPoint end);
  PigWriter& polygon(PigRect bounds, const std::vector<PigPoint>& points);
  PigWriter& text(PigRect bounds, const Bytes& stored_text);
  PigWriter& ole_object(PigRect bounds, const Bytes& data);
  PigWriter& media_object(PigRect bounds, const Bytes& data);
  // Records the player does nothing with: an opcode and the bytes after it
  // (a fixed length), or an opcode, its 32-bit length and the bytes.
  PigWriter& fixed(uint16_t opcode, const Bytes& rest);
  PigWriter& variable(uint16_t opcode, const Bytes& rest);

  // The picture: the header with the record count (the header included) and
  // the size, then the records.
  Bytes bytes() const;
  // Where record i begins (0 is the header); the number of records.
  size_t record_at(size_t i) const { return at_[i]; }
  size_t records() const { return at_.size(); }
  // The length of record i; where the first record of the opcode begins (0
  // if none).
  size_t record_length(size_t i) const;
  size_t first_record(uint16_t opcode) const;
  Order order() const { return order_; }

 private:
  Fields start(uint16_t opcode) const;           // a fixed record
  Fields start_variable(uint16_t opcode) const;  // its length field set by add
  void add(Fields& record, bool variable);
  void point(Fields& f, PigPoint p) const;
  void rect_of(Fields& f, PigRect r) const;
  PigWriter& colour(uint16_t opcode, PigColor c);
  PigWriter& pattern(uint16_t opcode, const PigPattern& p);
  PigWriter& object(uint16_t opcode, PigRect bounds, const Bytes& data);

  Order order_;
  PigRect bounds_;
  uint32_t reserved_;
  Bytes body_;
  std::vector<size_t> at_;
};

// A picture of every opcode: state records with colours, patterns, pen
// sizes, arrows, transfer modes and shape flags, a colour table and its
// palette map, a bitmap with image and mask and a bitmap reference to
// record `bitmap_record` (pig_sample_bitmap_record) with a hit mask, every
// shape, a polygon, text (an empty stored text), OLE and media objects, the
// records of no effect and opcodes above 159.
PigWriter pig_sample(Order order, int16_t bitmap_record = 41);
DibRecord pig_sample_bitmap_record(Order order);

// Damaged pictures, one per fault a reader must survive, by name.
struct PigDamaged {
  std::string name;
  Bytes bytes;
};
std::vector<PigDamaged> pig_damaged_pictures(Order order);

// Further records of a piece for pictures, numbered after the piece's other
// further records (from 100): a bitmap record (kind 53), and a picture
// (kind 52) that Display icon `icon` shows, named by its common field 1028
// (common bytes 4-5). Each answers the record's number.
int16_t add_bitmap_record(Piece& piece, const Bytes& bitmap);
int16_t add_display_picture(Piece& piece, int16_t icon, const Bytes& picture);

}  // namespace pk
