// Hit testing PIG pictures: the hit context and table, the bitmap tests and
// the pixel test over uncompressed and run-length encoded bits.
#include "display/pig_hit.h"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "core/mem/bytes.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/text/syserr.h"
#include "display/dib.h"
#include "display/geom.h"
#include "display/pig_format.h"
#include "display/pig_records.h"
#include "display/pig_walk.h"
#include "display/screen.h"

namespace {

using win::POINT;
using win::RECT;

constexpr int32_t kHeader = 40;

struct State {
  std::unique_ptr<PigHandlerTable> table;
};

State& st() {
  static State s;
  return s;
}

// The walk of a hit test: the stream first, so its handlers find the rest.
struct HitWalk {
  PigStream stream;
  PigDrawState state;  // its colour table is the test's
  POINT point;
  RECT probe;
  int16_t fill_on = 1;
  int16_t line_on = 1;
  POINT pen{.x = 1, .y = 1};
  POINT tolerance{.x = 1, .y = 1};  // the pen while the line is on, else 0 by 0
  uint8_t mode = 0;
  PigHitText text = PigHitText::test;
};
static_assert(std::is_standard_layout_v<HitWalk> && offsetof(HitWalk, stream) == 0);

HitWalk& walk_of(PigStream* s) { return *reinterpret_cast<HitWalk*>(s); }

int16_t hit_if(bool hit) { return hit ? PIG_HIT : 0; }

// --- State --------------------------------------------------------------------------

int16_t fill_on(PigStream* s) {
  walk_of(s).fill_on = 1;
  return 0;
}
int16_t fill_off(PigStream* s) {
  walk_of(s).fill_on = 0;
  return 0;
}
int16_t line_on(PigStream* s) {
  HitWalk& w = walk_of(s);
  w.line_on = 1;
  w.tolerance = w.pen;
  return 0;
}
int16_t line_off(PigStream* s) {
  HitWalk& w = walk_of(s);
  w.line_on = 0;
  w.tolerance = POINT{};
  return 0;
}
int16_t pen_size(PigStream* s) {
  HitWalk& w = walk_of(s);
  w.pen = pig_point_at(s->record + 2);
  if (w.line_on) w.tolerance = w.pen;
  return 0;
}
int16_t transfer_mode(PigStream* s) {
  walk_of(s).mode = s->record[2];
  return 0;
}

// --- Shapes --------------------------------------------------------------------------

int16_t hit_rect(PigStream* s) {
  HitWalk& w = walk_of(s);
  return hit_if(hit_rect_frame(w.probe, pig_rect_at(s->record + 2), w.tolerance, w.fill_on) != 0);
}

int16_t hit_line(PigStream* s) {
  HitWalk& w = walk_of(s);
  const auto d = static_cast<int16_t>((w.tolerance.x + 1) / 2);
  POINT a = pig_point_at(s->record + 2), b = pig_point_at(s->record + 6);
  a = POINT{.x = static_cast<int16_t>(a.x + d), .y = static_cast<int16_t>(a.y + d)};
  b = POINT{.x = static_cast<int16_t>(b.x + d), .y = static_cast<int16_t>(b.y + d)};
  return hit_if(hit_segment(w.probe, a, b, w.tolerance) != 0);
}

int16_t hit_oval_record(PigStream* s) {
  HitWalk& w = walk_of(s);
  return hit_if(::hit_oval(w.probe, pig_rect_at(s->record + 2), w.tolerance, w.fill_on) != 0);
}

// The points lie inside the record; unfilled, the polygon is an open line.
int16_t hit_polygon_record(PigStream* s) {
  HitWalk& w = walk_of(s);
  const int16_t n = pig_polygon_count(s);
  if (n < 0) return PIG_ERR_PAST_END;
  std::vector<POINT> points;
  if (int16_t rc = pig_polygon_points(s, n, 0, &points)) return rc;
  int16_t index = 0;
  return hit_if(::hit_polygon(w.probe, n, points.data(), pig_rect_at(s->record + 6), w.tolerance,
                              w.fill_on, &index) != 0);
}

// Text and OLE objects: their bounds.
int16_t hit_object(PigStream* s) {
  HitWalk& w = walk_of(s);
  if (s->length < 14) return PIG_ERR_PAST_END;
  if (s->opcode == PIG_TEXT && w.text == PigHitText::skip) return 0;
  const RECT bounds = pig_rect_at(s->data + s->offset + 6);
  return hit_if(hit_rect_frame(w.probe, bounds, w.tolerance, w.fill_on) != 0);
}

// --- Bitmaps -------------------------------------------------------------------------

using Answer = PigPixelAnswer;

// The probe of a mask or image (3 x 3 around the point) and of a hit mask
// (2 x 2 from it).
RECT pixel_probe(POINT p, int16_t before, int16_t after) {
  return RECT{.left = static_cast<int16_t>(p.x - before),
              .top = static_cast<int16_t>(p.y - before),
              .right = static_cast<int16_t>(p.x + after),
              .bottom = static_cast<int16_t>(p.y + after)};
}

// The probe in the pixels of the source rectangle, inside it; empty when it
// falls outside, where a test that can answer finds no pixel.
RECT probe_in_source(RECT probe, const RECT& destination, const RECT& source) {
  rect_map(&probe, &destination, &source, 0);
  RECT inside;
  if (!win::IntersectRect(&inside, &probe, &source)) return RECT{};
  return inside;
}

// Where a bitmap's parts lie: a span of bytes, null when there is none.
struct Span {
  const uint8_t* at = nullptr;
  int64_t bytes = 0;
};

Span span_at(const uint8_t* base, int64_t bytes, int64_t offset) {
  if (offset < 0 || offset >= bytes) return {};
  return {.at = base + offset, .bytes = bytes - offset};
}

// Entries 0 white and 1 black: a mask's set bits are its opaque part.
constexpr uint8_t kMaskEntries[8] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0};

// A packed one-bit DIB (a mask, a hit mask): its header and two entries,
// then its bits, as the drawing reads them.
Answer test_mask(const Span& mask, const RECT& probe) {
  if (!mask.at || mask.bytes < kHeader) return Answer::unknown;
  const uint32_t size = le32_get(mask.at);
  const int64_t bits_at = int64_t{size} + PIG_MASK_ENTRY_BYTES;
  if (size < uint32_t{kHeader} || size > 1024 || bits_at > mask.bytes) return Answer::unknown;
  return pig_hit_pixels({.header = mask.at,
                         .entries = kMaskEntries,
                         .entry_count = 2,
                         .bits = mask.at + bits_at,
                         .bits_bytes = mask.bytes - bits_at},
                        probe);
}

// An image: its header, then its bits; the colours are the walk's colour
// table, without which an image of up to 8 bits cannot answer.
Answer test_image(HitWalk& w, const Span& image, const RECT& probe) {
  if (!image.at || image.bytes < kHeader) return Answer::unknown;
  const MemBlockRef table = w.state.color_table;
  const uint16_t bits = le16_get(image.at + 14);
  if (bits <= 8 && !table) return Answer::unknown;
  const int32_t room =
      table ? std::clamp((mem_size(table) - kHeader) / 4, 0, PIG_COLOR_TABLE_ENTRIES) : 0;
  return pig_hit_pixels({.header = image.at,
                         .entries = table ? table + kHeader : nullptr,
                         .entry_count = room,
                         .bits = image.at + kHeader,
                         .bits_bytes = image.bytes - kHeader},
                        probe);
}

bool colour_image(const Span& image) {
  return image.at && image.bytes >= kHeader && dib_color_count(image.at, kHeader) != 2;
}

// The answer of a bitmap record: a test that cannot answer leaves the
// bitmap hit.
int16_t answer_of(Answer a) { return a == Answer::miss ? 0 : PIG_HIT; }

// Tests the probe against the destination first; then the mode decides.
enum class Decision { miss, hit, test };
Decision decide(HitWalk& w, const RECT& destination) {
  if (!hit_rect_frame(w.probe, destination, w.tolerance, 1)) return Decision::miss;
  if (w.mode >= 7) return Decision::miss;
  if (w.mode >= 4) return Decision::hit;
  return Decision::test;
}

int16_t hit_bitmap(PigStream* s) {
  namespace f = pig_bitmap;
  HitWalk& w = walk_of(s);
  const RECT source = pig_rect_at(s->record + f::source);
  const RECT destination = pig_rect_at(s->record + f::destination);
  const Decision d = decide(w, destination);
  if (d != Decision::test) return hit_if(d == Decision::hit);
  const uint8_t* r = s->data + s->offset;
  const Span image = span_at(r, s->length, f::image_base + int64_t{le32_get(s->record + f::image)});
  const uint32_t mask_offset = le32_get(s->record + f::mask);
  const Span mask =
      mask_offset ? span_at(r, s->length, f::mask_base + int64_t{mask_offset}) : Span{};
  const RECT probe = probe_in_source(pixel_probe(w.point, 1, 2), destination, source);
  Answer a = Answer::unknown;
  if (w.mode == 0 || (w.mode == 1 && colour_image(image))) a = test_mask(mask, probe);
  if (a == Answer::unknown && w.mode != 0) a = test_image(w, image, probe);
  return answer_of(a);
}

// The bitmap record of a reference, loaded on first need.
class BitmapRecord {
 public:
  explicit BitmapRecord(RecordId id) : id_(id) {}
  BitmapRecord(const BitmapRecord&) = delete;
  BitmapRecord& operator=(const BitmapRecord&) = delete;
  ~BitmapRecord() {
    if (data_) rm_release(id_, 0);
  }
  const uint8_t* data() {
    if (!tried_) {
      tried_ = true;
      data_ = rm_load(id_);
      if (data_) bytes_ = pig_loaded_record_bytes(id_, data_);
    }
    return data_;
  }
  Span at(uint32_t offset) {
    if (!data()) return {};
    return span_at(data_, bytes_, offset);
  }

 private:
  RecordId id_;
  uint8_t* data_ = nullptr;
  int64_t bytes_ = 0;
  bool tried_ = false;
};

int16_t hit_bitmap_ref(PigStream* s) {
  namespace f = pig_bitmap_ref;
  HitWalk& w = walk_of(s);
  const RECT source = pig_rect_at(s->record + f::source);
  const RECT destination = pig_rect_at(s->record + f::destination);
  const Decision d = decide(w, destination);
  if (d != Decision::test) return hit_if(d == Decision::hit);
  Answer a = Answer::unknown;
  // The hit mask, inside this record.
  if (const uint32_t hit = le32_get(s->record + f::hit_mask); hit != 0) {
    const RECT hit_rect = pig_rect_at(s->record + f::hit_rect);
    RECT probe = pixel_probe(w.point, 0, 2);
    rect_map(&probe, &destination, &source, 0);
    rect_map(&probe, &source, &hit_rect, 0);
    RECT inside;
    if (win::IntersectRect(&inside, &probe, &hit_rect)) {
      a = test_mask(span_at(s->data + s->offset, s->length, f::hit_base + int64_t{hit}), inside);
    } else {
      a = Answer::miss;
    }
  }
  if (a != Answer::unknown) return answer_of(a);
  BitmapRecord record(pig_bitmap_record_id(s));
  const RECT probe = probe_in_source(pixel_probe(w.point, 1, 2), destination, source);
  const uint32_t mask_offset = le32_get(s->record + f::mask);
  const Span image = record.at(le32_get(s->record + f::image));
  if (w.mode == 0 || (w.mode == 1 && colour_image(image))) {
    if (mask_offset != 0xFFFFFFFFu) a = test_mask(record.at(mask_offset), probe);
  }
  if (a == Answer::unknown && w.mode != 0) a = test_image(w, image, probe);
  return answer_of(a);
}

void fill_hit_handlers(PigHandlerTable* table) {
  PigHandlerTable state;
  pig_fill_state_handlers(&state);
  pig_clear_handlers(table);
  auto& t = table->slots;
  t[PIG_FILL_ON] = fill_on;
  t[PIG_FILL_OFF] = fill_off;
  t[PIG_LINE_ON] = line_on;
  t[PIG_LINE_OFF] = line_off;
  t[PIG_PEN_SIZE] = pen_size;
  t[PIG_TRANSFER_MODE] = transfer_mode;
  t[PIG_COLOR_TABLE] = state.slots[PIG_COLOR_TABLE];
  t[PIG_BITMAP_REF] = hit_bitmap_ref;
  t[PIG_BITMAP] = hit_bitmap;
  t[PIG_RECT] = hit_rect;
  t[PIG_ROUND_RECT] = hit_rect;
  t[PIG_LINE] = hit_line;
  t[PIG_OVAL] = hit_oval_record;
  t[PIG_POLYGON] = hit_polygon_record;
  t[PIG_TEXT] = hit_object;
  t[PIG_OLE_OBJECT] = hit_object;
}

// --- The pixel test ---------------------------------------------------------------------

// The probe, inside the picture.
struct Area {
  int64_t left, top, right, bottom;
  bool contains(int64_t x, int64_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
};

bool white_entry(const PigPixels& p, uint32_t index) {
  if (!p.entries || index >= static_cast<uint32_t>(p.entry_count)) return false;
  const uint8_t* q = p.entries + 4 * index;
  return q[0] == 0xFF && q[1] == 0xFF && q[2] == 0xFF;
}

// Uncompressed rows, bottom row first unless the height is negative.
Answer uncompressed(const PigPixels& p, const Area& area, int64_t width, int64_t rows,
                    bool top_down, uint16_t bit_count) {
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 24 &&
      bit_count != 32)
    return Answer::unknown;
  const int64_t row_bytes = (bit_count * width + 31) / 32 * 4;
  if (row_bytes * rows > p.bits_bytes) return Answer::unknown;
  for (int64_t y = area.top; y < area.bottom; ++y) {
    const uint8_t* row = p.bits + row_bytes * (top_down ? y : rows - 1 - y);
    for (int64_t x = area.left; x < area.right; ++x) {
      bool white;
      switch (bit_count) {
        case 1:
          white = white_entry(p, (row[x / 8] >> (7 - x % 8)) & 1);
          break;
        case 4:
          white = white_entry(p, (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F);
          break;
        case 8:
          white = white_entry(p, row[x]);
          break;
        case 16: {
          const uint16_t v = le16_get(row + 2 * x);
          white = (v & 0x7FFF) == 0x7FFF;
          break;
        }
        default: {
          const uint8_t* q = row + (bit_count / 8) * x;
          white = q[0] == 0xFF && q[1] == 0xFF && q[2] == 0xFF;
          break;
        }
      }
      if (!white) return Answer::hit;
    }
  }
  return Answer::miss;
}

// The run-length forms, decoded from the bottom row up within the bits'
// bytes: 1 RLE8, 2 RLE4, 3 one-bit pixels by nibbles (4 pixels each), 4
// one-bit pixels by bytes (8 pixels each).
class RunDecoder {
 public:
  RunDecoder(const PigPixels& p, const Area& area, int64_t width, int64_t rows,
             uint32_t compression)
      : p_(p), area_(area), width_(width), row_(rows - 1), compression_(compression) {}

  Answer run() {
    const uint8_t* b = p_.bits;
    const int64_t n = p_.bits_bytes;
    int64_t at = 0;
    for (;;) {
      if (row_ < area_.top) return Answer::miss;
      if (n - at < 2) return Answer::unknown;
      const uint8_t count = b[at], value = b[at + 1];
      at += 2;
      if (count != 0) {
        if (encoded(count, value)) return Answer::hit;
        continue;
      }
      switch (value) {
        case 0:  // end of line
          --row_;
          x_ = 0;
          break;
        case 1:  // end of bitmap
          return Answer::miss;
        case 2: {  // delta
          if (n - at < 2) return Answer::unknown;
          const uint8_t first = b[at], second = b[at + 1];
          at += 2;
          if (compression_ <= 2) {
            x_ += first;
            row_ -= second;
          } else {
            row_ -= first;
            x_ += int64_t{second} * (compression_ == 3 ? 4 : 8);
          }
          break;
        }
        default: {  // an absolute run of `value` units, padded to 16 bits
          const int64_t bytes = absolute_bytes(value);
          if (n - at < bytes) return Answer::unknown;
          if (absolute(b + at, value)) return Answer::hit;
          at += bytes;
          break;
        }
      }
    }
  }

 private:
  int64_t absolute_bytes(int64_t units) const {
    if (compression_ == 1 || compression_ == 4) return units + (units & 1);
    return (units + 3) / 4 * 2;  // nibbles
  }
  // One pixel of the colour index at the current place: true when it hits.
  bool pixel(uint32_t index) {
    const bool hit = x_ < width_ && area_.contains(x_, row_) && !white_entry(p_, index);
    ++x_;
    return hit;
  }
  // A unit: a pixel index, or a nibble or byte of one-bit pixels.
  bool unit(uint32_t value) {
    switch (compression_) {
      case 3:
        for (int i = 3; i >= 0; --i)
          if (pixel((value >> i) & 1)) return true;
        return false;
      case 4:
        for (int i = 7; i >= 0; --i)
          if (pixel((value >> i) & 1)) return true;
        return false;
      default:
        return pixel(value);
    }
  }
  bool encoded(uint8_t count, uint8_t value) {
    // A run past the bitmap's width, or rows below the probe, hit nothing.
    for (int i = 0; i < count; ++i) {
      uint32_t u = value;
      if (compression_ == 2 || compression_ == 3) u = i % 2 ? value & 0x0F : value >> 4;
      if (unit(u)) return true;
    }
    return false;
  }
  bool absolute(const uint8_t* data, int units) {
    const bool nibbles = compression_ == 2 || compression_ == 3;
    for (int i = 0; i < units; ++i) {
      const uint32_t u = nibbles ? (i % 2 ? data[i / 2] & 0x0F : data[i / 2] >> 4) : data[i];
      if (unit(u)) return true;
    }
    return false;
  }

  const PigPixels& p_;
  const Area& area_;
  int64_t width_;
  int64_t row_;
  int64_t x_ = 0;
  uint32_t compression_;
};

}  // namespace

PigPixelAnswer pig_hit_pixels(const PigPixels& p, const RECT& probe) {
  if (!p.header || !p.bits || p.bits_bytes < 0) return Answer::unknown;
  const auto width = static_cast<int32_t>(le32_get(p.header + 4));
  const auto height = static_cast<int32_t>(le32_get(p.header + 8));
  const uint16_t bit_count = le16_get(p.header + 14);
  const uint32_t compression = le32_get(p.header + 16);
  if (width <= 0 || height == 0 || height < -32767 || width > 32767 || height > 32767)
    return Answer::unknown;
  const int64_t rows = height < 0 ? -int64_t{height} : height;
  const Area area{.left = std::max<int64_t>(probe.left, 0),
                  .top = std::max<int64_t>(probe.top, 0),
                  .right = std::min<int64_t>(probe.right, width),
                  .bottom = std::min<int64_t>(probe.bottom, rows)};
  if (compression == 0) {
    if (area.left >= area.right || area.top >= area.bottom) return Answer::miss;
    return uncompressed(p, area, width, rows, height < 0, bit_count);
  }
  if (compression > 4 || height < 0) return Answer::unknown;
  if (area.left >= area.right || area.top >= area.bottom) return Answer::miss;
  return RunDecoder(p, area, width, rows, compression).run();
}

void pig_hit_init() {
  State& s = st();
  if (s.table) return;
  s.table.reset(new (std::nothrow) PigHandlerTable);
  if (!s.table) syserr_internal("%s, %d", "pighit", static_cast<int16_t>(134));
  fill_hit_handlers(s.table.get());
}

void pig_hit_term() { st().table.reset(); }

int16_t pig_hit_test(uint32_t owner, uint8_t* picture, POINT point, const RECT* probe,
                     PigHitText text) {
  pig_hit_init();
  HitWalk w;
  pig_init_state(&w.state);
  const int32_t size = picture ? mem_size_from(picture) : 0;
  if (!probe || pig_open_read(owner, picture, size, &w.stream) != 0) return PIG_ERR_UNREADABLE;
  w.stream.state = &w.state;
  w.point = point;
  w.probe = *probe;
  w.fill_on = w.state.style.fill_on;
  w.line_on = w.state.style.pen_on;
  w.pen = POINT{.x = w.state.style.pen_width, .y = w.state.style.pen_height};
  w.tolerance = w.pen;
  w.text = text;
  const int16_t rc = pig_run(&w.stream, st().table.get(), PIG_HIGHEST_OPCODE);
  pig_close(&w.stream);
  pig_free_state(&w.state);
  return rc;
}
