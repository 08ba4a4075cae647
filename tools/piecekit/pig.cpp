// PIG pictures, written from the layout of each record.
#include "tools/piecekit/pig.h"

#include <algorithm>
#include <cstring>

namespace pk {

namespace {

// Two zero bytes, 12 signature bytes, the record count at 14, the total size at 18, the reserved
// field at 22 and two 8-byte rectangles at 26 and 34 end at byte 42. The offsets kept in at_ are
// built on this sum, so it has to change together with bytes().
constexpr size_t kHeaderSize = 42;
// Opcodes of the records the sample damages.
constexpr uint16_t kColorTable = 86, kPaletteMap = 84, kBitmapRef = 96, kBitmap = 101,
                   kPolygon = 141, kOle = 153;

// A one-bit mask, black and white, its pixels in the kit's pattern.
Dib mask_of(int32_t width, int32_t height, uint32_t phase) {
  // The alternation runs along the flat pixel list, not per row. Four pixels give 0, 1, 0, 1 with
  // phase 0 and 1, 0, 1, 0 with phase 1, so two masks of the same size can be told apart.
  Dib m = dib_pattern(1, width, height);
  for (size_t i = 0; i < m.pixels.size(); ++i) m.pixels[i] = (i + phase) % 2;
  return m;
}

// One past the highest number in use, but at least 100: records 100 and 205 give 206, while a
// piece without extra records, or with numbers below 99, gives 100.
int16_t next_extra(const Piece& piece) {
  int16_t number = 100;
  for (const Record& r : piece.extra) number = std::max<int16_t>(number, r.number + 1);
  return number;
}

}  // namespace

// --- The writer ---------------------------------------------------------------------------

PigWriter::PigWriter(Order order, PigRect bounds, uint32_t reserved)
    : order_(order), bounds_(bounds), reserved_(reserved), at_{0} {}

Fields PigWriter::start(uint16_t opcode) const { return std::move(Fields(order_).w(opcode)); }

// The zero holds the place of the length at byte 2, which is known once the record is complete. A
// record begun here has to be passed to add() with variable set, or the zero stays.
Fields PigWriter::start_variable(uint16_t opcode) const {
  return std::move(Fields(order_).w(opcode).l(0));
}

// The length counts the whole record, its opcode and the length field included, so a variable
// record without data says 6. The offset is taken before the bytes are appended, since it has to
// name the record's start, and it counts from the start of the picture, not of body_.
void PigWriter::add(Fields& record, bool variable) {
  if (variable) record.put_l(2, static_cast<uint32_t>(record.size()));
  at_.push_back(kHeaderSize + body_.size());
  body_.insert(body_.end(), record.bytes().begin(), record.bytes().end());
}

// The byte order also decides which coordinate comes first: x then y in little-endian pictures, y
// then x in big-endian ones. Swapping the bytes of each word alone does not turn one form into the
// other.
void PigWriter::point(Fields& f, PigPoint p) const {
  if (order_ == Order::little) {
    f.w(static_cast<uint16_t>(p.x)).w(static_cast<uint16_t>(p.y));
  } else {
    f.w(static_cast<uint16_t>(p.y)).w(static_cast<uint16_t>(p.x));
  }
}

// Built from two points, so the fields lie as left, top, right, bottom in little-endian pictures
// and as top, left, bottom, right in big-endian ones.
void PigWriter::rect_of(Fields& f, PigRect r) const {
  point(f, {r.left, r.top});
  point(f, {r.right, r.bottom});
}

// Eight bytes in all: the opcode, red, green, blue and three zeros. There is no length field, so
// add() must not patch one in.
PigWriter& PigWriter::colour(uint16_t opcode, PigColor c) {
  Fields f = start(opcode);
  f.u8(c.red).u8(c.green).u8(c.blue).zeros(3);
  add(f, false);
  return *this;
}

PigWriter& PigWriter::pattern(uint16_t opcode, const PigPattern& p) {
  Fields f = start(opcode);
  f.raw(Bytes(p.begin(), p.end()));
  add(f, false);
  return *this;
}

// The rectangle takes bytes 6 to 13 and the data starts at 14, which makes 14 the smallest length
// of such a record.
PigWriter& PigWriter::object(uint16_t opcode, PigRect bounds, const Bytes& data) {
  Fields f = start_variable(opcode);
  rect_of(f, bounds);
  f.raw(data);
  add(f, true);
  return *this;
}

// On and off are separate opcodes without data, so the record is the two opcode bytes alone.
PigWriter& PigWriter::fill_on(bool on) { return fixed(on ? 1 : 2, {}); }
PigWriter& PigWriter::fill_color(PigColor c) { return colour(6, c); }
PigWriter& PigWriter::fill_back_color(PigColor c) { return colour(14, c); }
PigWriter& PigWriter::fill_pattern(const PigPattern& p) { return pattern(10, p); }
PigWriter& PigWriter::line_on(bool on) { return fixed(on ? 33 : 34, {}); }

// The casts keep the bits of negative sizes: -2 is stored as 0xFFFE.
PigWriter& PigWriter::pen_size(int16_t width, int16_t height) {
  Fields f = start(35);
  f.w(static_cast<uint16_t>(width)).w(static_cast<uint16_t>(height));
  add(f, false);
  return *this;
}

PigWriter& PigWriter::line_color(PigColor c) { return colour(38, c); }
PigWriter& PigWriter::line_back_color(PigColor c) { return colour(46, c); }
PigWriter& PigWriter::line_pattern(const PigPattern& p) { return pattern(42, p); }
PigWriter& PigWriter::state_flag(bool on) { return fixed(on ? 66 : 67, {}); }
// The value and its padding byte are raw bytes, so the value comes first in either byte order.
// Written as one 16-bit number it would move to the second byte in big-endian pictures.
PigWriter& PigWriter::arrows(uint8_t which) { return fixed(72, {which, 0}); }
PigWriter& PigWriter::no_arrows() { return fixed(73, {}); }
PigWriter& PigWriter::transfer_mode(uint8_t mode) { return fixed(80, {mode, 0}); }
PigWriter& PigWriter::shape_flags(uint8_t flags) { return fixed(81, {flags, 0}); }

PigWriter& PigWriter::client_data(uint16_t kind, const Bytes& data) {
  Fields f = start_variable(7);
  f.w(kind).raw(data);
  add(f, true);
  return *this;
}

PigWriter& PigWriter::color_table(const std::vector<PigColor>& colours) {
  Fields f = start_variable(kColorTable);
  f.l(static_cast<uint32_t>(colours.size()));
  // Entries run blue, green, red, zero, the reverse of the colour records above. The count lies at
  // byte 6 and the entries start at 10, so four colours make a record of 26 bytes.
  for (const PigColor& c : colours) f.u8(c.blue).u8(c.green).u8(c.red).u8(0);
  add(f, true);
  return *this;
}

// The count is taken from the indices, one byte apiece, and lies at byte 6; the checksum at 10 is
// stored as given and not computed here.
PigWriter& PigWriter::palette_map(uint32_t checksum, const Bytes& indices) {
  Fields f = start_variable(kPaletteMap);
  f.l(static_cast<uint32_t>(indices.size())).l(checksum).raw(indices);
  add(f, true);
  return *this;
}

// The rectangles start at bytes 14, 22 and 30, and the three offsets lie at 42, 46 and 50. The hit
// mask's offset counts from the end of its own field, byte 54, so 20 leads to byte 74; zero stands
// for no hit mask.
PigWriter& PigWriter::bitmap_ref(const PigBitmapRef& ref) {
  Fields f = start_variable(kBitmapRef);
  f.l(ref.field6).l(ref.record);
  rect_of(f, ref.source);
  rect_of(f, ref.destination);
  rect_of(f, ref.hit_rect);
  f.w(static_cast<uint16_t>(ref.field38)).w(static_cast<uint16_t>(ref.field40));
  // The hit mask lies right behind the fixed part: 20 bytes after byte 54.
  f.l(ref.mask).l(ref.image).l(ref.hit_mask.empty() ? 0 : 20);
  for (uint8_t i = 0; i < 20; ++i) f.u8(static_cast<uint8_t>(0xC0 + i));  // never read
  f.raw(ref.hit_mask);
  add(f, true);
  return *this;
}

PigWriter& PigWriter::bitmap(PigRect source, PigRect destination, const Bytes& image,
                             const Bytes& mask) {
  Fields f = start_variable(kBitmap);
  f.l(0x01020304);
  rect_of(f, source);
  rect_of(f, destination);
  f.w(0x0506).w(0x0708);
  // The image right behind the fixed part (byte 58 = 38 + 20), the mask
  // behind the image.
  uint32_t mask_at = mask.empty() ? 0 : static_cast<uint32_t>(58 + image.size() - 34);
  // Both offsets count from the end of their own field: the mask's, at byte 30, from 34, and the
  // image's, at byte 34, from 38. With an image of 100 bytes the mask's offset is 124, and 34 +
  // 124 = 158 = 58 + 100.
  f.l(mask_at).l(20);
  for (uint8_t i = 0; i < 20; ++i) f.u8(static_cast<uint8_t>(0xD0 + i));  // never read
  f.raw(image).raw(mask);
  add(f, true);
  return *this;
}

PigWriter& PigWriter::rect(PigRect r) {
  Fields f = start(113);
  rect_of(f, r);
  add(f, false);
  return *this;
}

PigWriter& PigWriter::line(PigPoint a, PigPoint b) {
  Fields f = start(117);
  point(f, a);
  point(f, b);
  add(f, false);
  return *this;
}

PigWriter& PigWriter::oval(PigRect r) {
  Fields f = start(125);
  rect_of(f, r);
  add(f, false);
  return *this;
}

PigWriter& PigWriter::round_rect(PigRect r, int16_t corner_width, int16_t corner_height) {
  Fields f = start(129);
  rect_of(f, r);
  f.w(static_cast<uint16_t>(corner_width)).w(static_cast<uint16_t>(corner_height));
  add(f, false);
  return *this;
}

PigWriter& PigWriter::pie(PigRect r, PigPoint a, PigPoint b) {
  Fields f = start(133);
  rect_of(f, r);
  point(f, a);
  point(f, b);
  add(f, false);
  return *this;
}

PigWriter& PigWriter::arc(PigRect r, PigPoint a, PigPoint b) {
  Fields f = start(137);
  rect_of(f, r);
  point(f, a);
  point(f, b);
  add(f, false);
  return *this;
}

// The count lies at byte 14 and the points start at 16, four bytes apiece, so three points make a
// length of 28. The damaged pictures patch these positions by number and depend on this layout.
PigWriter& PigWriter::polygon(PigRect bounds, const std::vector<PigPoint>& points) {
  Fields f = start_variable(kPolygon);
  rect_of(f, bounds);
  f.w(static_cast<uint16_t>(points.size()));
  for (PigPoint p : points) point(f, p);
  add(f, true);
  return *this;
}

PigWriter& PigWriter::text(PigRect bounds, const Bytes& stored_text) {
  return object(152, bounds, stored_text);
}
PigWriter& PigWriter::ole_object(PigRect bounds, const Bytes& data) {
  return object(kOle, bounds, data);
}
PigWriter& PigWriter::media_object(PigRect bounds, const Bytes& data) {
  return object(154, bounds, data);
}

// Nothing in the record tells its size, so whoever reads it has to know the size from the opcode.
PigWriter& PigWriter::fixed(uint16_t opcode, const Bytes& rest) {
  Fields f = start(opcode);
  f.raw(rest);
  add(f, false);
  return *this;
}

PigWriter& PigWriter::variable(uint16_t opcode, const Bytes& rest) {
  Fields f = start_variable(opcode);
  f.raw(rest);
  add(f, true);
  return *this;
}

// Entry 0 of at_ is the header, so the search starts at 1, and the result is an offset from the
// start of the picture. Zero means not found, which is unambiguous because records start at byte
// 42 or later.
size_t PigWriter::first_record(uint16_t opcode) const {
  const Bytes stored = Fields(order_).w(opcode).bytes();
  for (size_t i = 1; i < at_.size(); ++i) {
    auto at = static_cast<long>(at_[i] - kHeaderSize);
    if (std::equal(stored.begin(), stored.end(), body_.begin() + at)) return at_[i];
  }
  return 0;
}

// Lengths come from the distance to the next record, or to the end of the picture for the last
// one, so this also works for records without a length field. The index must be below the number
// of entries in at_.
size_t PigWriter::record_length(size_t i) const {
  return (i + 1 < at_.size() ? at_[i + 1] : kHeaderSize + body_.size()) - at_[i];
}

// The stored count is the size of at_, which includes the header's own entry: a picture with three
// records says 4. The total size covers the header too.
Bytes PigWriter::bytes() const {
  Fields f(order_);
  f.w(0).raw({'P', 'I', 'G', 0, 'W', 'I', 'N', 0, '0', '0', '1', 0});
  f.l(static_cast<uint32_t>(at_.size())).l(static_cast<uint32_t>(kHeaderSize + body_.size()));
  // The reserved field is the same bytes in either order.
  f.raw({static_cast<uint8_t>(reserved_), static_cast<uint8_t>(reserved_ >> 8),
         static_cast<uint8_t>(reserved_ >> 16), static_cast<uint8_t>(reserved_ >> 24)});
  rect_of(f, bounds_);
  rect_of(f, bounds_);
  f.raw(body_);
  return f.bytes();
}

// --- The sample and its damaged forms --------------------------------------------------------

namespace {

// The damaged pictures look up the colour table, palette map, bitmap reference, bitmap, polygon
// and OLE records by opcode, so all of them have to stay in here. Several values are negative, to
// exercise the signed fields.
PigWriter sample_writer(Order o, int16_t bitmap_record) {
  PigWriter w(o, {.left = -10, .top = 5, .right = 300, .bottom = 200}, 0xA1B2C3D4);
  const PigPattern checks = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  const PigPattern stripes = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
  w.fill_on(false).fill_on(true).fixed(3, {1, 2, 3, 4}).fixed(4, {}).variable(5, {9, 8, 7});
  w.fill_color({0x12, 0x34, 0x56}).client_data(0x0102, {0xE1, 0xE2, 0xE3});
  w.variable(8, {}).fill_pattern(checks).variable(12, {0x77, 1, 2});
  w.fill_back_color({0xFE, 0xDC, 0xBA}).fixed(16, {});
  w.line_on(false).line_on(true).pen_size(3, -2).line_color({1, 2, 3}).variable(40, {4, 5});
  w.line_pattern(stripes).variable(44, {0x66}).line_back_color({0xF0, 0xF1, 0xF2});
  w.fixed(48, {}).fixed(49, {}).fixed(64, {}).fixed(65, {});
  w.state_flag(true).state_flag(false).arrows(3).no_arrows().arrows(2);
  w.transfer_mode(2).shape_flags(8).fixed(82, {});
  w.color_table({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}});
  w.palette_map(0x0BADF00D, {5, 6, 7, 8});
  // A 2 x 2 image of 8 bits coloured by the table, with a mask.
  Dib image = dib_pattern(8, 2, 2);
  // Without colours of its own, the image leaves pixels 0 to 3 to the four entries of the colour
  // table record written before it.
  image.colours.clear();
  image.pixels = {0, 1, 2, 3};
  Dib mask = mask_of(2, 2, 0);
  w.bitmap({.left = 0, .top = 0, .right = 2, .bottom = 2},
           {.left = 20, .top = 30, .right = 24, .bottom = 34}, dib_bytes(image, o),
           dib_bytes(mask, o));
  // Built here just for the mask's offset. The record stored under bitmap_record therefore has to
  // be this same one in the same byte order, or the offset points elsewhere.
  DibRecord record = pig_sample_bitmap_record(o);
  w.bitmap_ref({.record = static_cast<uint32_t>(bitmap_record),
                .source = {.left = 0, .top = 0, .right = 2, .bottom = 2},
                .destination = {.left = 40, .top = 50, .right = 42, .bottom = 52},
                .hit_rect = {.left = 0, .top = 0, .right = 2, .bottom = 2},
                .image = 0,
                .mask = static_cast<uint32_t>(record.mask_at),
                .hit_mask = dib_bytes(mask_of(2, 2, 1), o),
                .field6 = 0x11121314,
                .field38 = -3,
                .field40 = 0x1516});
  w.rect({.left = 1, .top = 2, .right = 3, .bottom = 4});
  w.line({.x = -5, .y = 6}, {.x = 70, .y = -80});
  w.fixed(121, {1, 2, 3, 4, 5, 6, 7, 8});
  w.oval({.left = 10, .top = 20, .right = 30, .bottom = 40});
  w.round_rect({.left = 11, .top = 21, .right = 31, .bottom = 41}, 6, -7);
  w.pie({.left = 12, .top = 22, .right = 32, .bottom = 42}, {.x = 1, .y = 2}, {.x = 3, .y = 4});
  w.arc({.left = 13, .top = 23, .right = 33, .bottom = 43}, {.x = 5, .y = 6}, {.x = 7, .y = 8});
  w.polygon({.left = 0, .top = 0, .right = 100, .bottom = 90},
            {{.x = 0, .y = 0}, {.x = 100, .y = 10}, {.x = 50, .y = 90}});
  w.variable(145, {1});
  w.text({.left = 5, .top = 6, .right = 200, .bottom = 60}, {});
  w.ole_object({.left = 7, .top = 8, .right = 9, .bottom = 10}, {0x4F, 0x4C, 0x45});
  w.media_object({.left = 11, .top = 12, .right = 13, .bottom = 14}, {0x4D, 0x45, 0x44, 0x49});
  // The picture has to end with a variable record, since the damaged forms overwrite the length
  // field of the last one. This one has no data, so its length is 6.
  w.variable(160, {1, 2, 3, 4}).variable(255, {});
  return w;
}

}  // namespace

DibRecord pig_sample_bitmap_record(Order o) {
  // 2 x 2 pixels of 24 bits, then a one-bit mask.
  Dib image = dib_pattern(24, 2, 2);
  Dib mask = mask_of(2, 2, 1);
  return dib_record(image, &mask, o);
}

PigWriter pig_sample(Order order, int16_t bitmap_record) {
  return sample_writer(order, bitmap_record);
}

std::vector<PigDamaged> pig_damaged_pictures(Order o) {
  const PigWriter w = sample_writer(o, 41);
  const Bytes good = w.bytes();
  const size_t size = good.size();
  auto first = [&](uint16_t opcode) { return w.first_record(opcode); };
  // Zero if the sample has no such record. The mask offsets below subtract from this length, so a
  // missing record would make them wrap around.
  auto length_of = [&](uint16_t opcode) {
    for (size_t i = 1; i < w.records(); ++i) {
      if (w.record_at(i) == first(opcode)) return static_cast<uint32_t>(w.record_length(i));
    }
    return uint32_t{0};
  };
  const size_t last = w.record_at(w.records() - 1);
  const auto last_length = static_cast<uint32_t>(w.record_length(w.records() - 1));
  std::vector<PigDamaged> out;
  // Thirty of the 42 header bytes, which stops halfway through the first rectangle.
  out.push_back({"header-cut-short", Bytes(good.begin(), good.begin() + 30)});
  // Every change starts from a fresh copy of the good picture, so damages do not add up. Offsets
  // count from the start of the picture, and values are written in the picture's own byte order.
  auto damaged = [&](const std::string& name, auto change) {
    Fields f(o);
    f.raw(good);
    change(f);
    out.push_back({name, f.bytes()});
  };
  damaged("size-below-header", [&](Fields& f) { f.put_l(18, 41); });
  // The stated size ends three bytes into the polygon record, after its opcode and one byte of its
  // length.
  damaged("size-short",
          [&](Fields& f) { f.put_l(18, static_cast<uint32_t>(first(kPolygon) + 3)); });
  damaged("size-inflated", [&](Fields& f) {
    // The polygon's points reach 4,000 bytes past the picture's bytes.
    f.put_l(18, static_cast<uint32_t>(size + 8192));
    // Length and count agree with each other, and the 4,016 bytes fit within the 8,192 added to
    // the stated size. Only the number of bytes really present contradicts them.
    f.put_l(first(kPolygon) + 2, 16 + 4 * 1000);
    f.put_w(first(kPolygon) + 14, 1000);
  });
  damaged("count-beyond-records",
          [&](Fields& f) { f.put_l(14, static_cast<uint32_t>(w.records() + 5)); });
  // Ten is less than the 16 bytes that come before a polygon's first point.
  damaged("length-below-fixed-part", [&](Fields& f) { f.put_l(first(kPolygon) + 2, 10); });
  // Stepping on by a length of zero would stay on the same record.
  damaged("length-zero", [&](Fields& f) { f.put_l(last + 2, 0); });
  // As a 32-bit sum, the record's offset plus this length lands eight bytes before the record.
  damaged("length-wraps", [&](Fields& f) { f.put_l(last + 2, 0xFFFFFFF8u); });
  damaged("length-one-past-end", [&](Fields& f) { f.put_l(last + 2, last_length + 1); });
  // Times four bytes an entry, this count wraps in 32 bits to 0xFFFFFFFC.
  damaged("color-table-count", [&](Fields& f) { f.put_l(first(kColorTable) + 6, 0x7FFFFFFF); });
  damaged("palette-map-count", [&](Fields& f) { f.put_l(first(kPaletteMap) + 6, 0xFFFF); });
  damaged("polygon-count", [&](Fields& f) { f.put_w(first(kPolygon) + 14, 30000); });
  // Read as a signed 16-bit number, the count is -1; unsigned, it is 65,535.
  damaged("polygon-count-negative", [&](Fields& f) { f.put_w(first(kPolygon) + 14, 0xFFFF); });
  damaged("hit-mask-outside", [&](Fields& f) {
    // A header one byte short.
    f.put_l(first(kBitmapRef) + 50, length_of(kBitmapRef) - 54 - 39);
  });
  // In 32 bits this is -16, so 54 plus the offset wraps to byte 38, back inside the record's fixed
  // part.
  damaged("hit-mask-wraps", [&](Fields& f) { f.put_l(first(kBitmapRef) + 50, 0xFFFFFFF0u); });
  damaged("image-outside", [&](Fields& f) { f.put_l(first(kBitmap) + 34, 0x7FFFFFF0); });
  // Counted from byte 34, the mask starts 39 bytes before the record's end, one less than a
  // 40-byte bitmap header needs.
  damaged("mask-outside",
          [&](Fields& f) { f.put_l(first(kBitmap) + 30, length_of(kBitmap) - 34 - 39); });
  // Eight bytes end the record inside its rectangle, which runs to byte 14.
  damaged("object-short", [&](Fields& f) { f.put_l(first(kOle) + 2, 8); });
  return out;
}

// --- Pieces -------------------------------------------------------------------------------

int16_t add_bitmap_record(Piece& piece, const Bytes& bitmap) {
  int16_t number = next_extra(piece);
  piece.extra.push_back({number, kind::dib, bitmap, false});
  return number;
}

// The picture becomes an extra record, and its number goes into bytes 4 and 5 of the icon's common
// fields. If no icon has the given number, the record is still added and its number returned.
int16_t add_display_picture(Piece& piece, int16_t icon, const Bytes& picture) {
  int16_t number = next_extra(piece);
  piece.extra.push_back({number, kind::picture, picture, false});
  for (Icon& i : piece.icons) {
    if (i.number != icon) continue;
    // Short common data is padded with zeros up to the two bytes written next; longer data keeps
    // its other bytes.
    if (i.common.size() < 6) i.common.resize(6, 0);
    // The player reads the icon's common fields in this machine's order.
    i.common[4] = static_cast<uint8_t>(number);
    i.common[5] = static_cast<uint8_t>(number >> 8);
  }
  return number;
}

}  // namespace pk
