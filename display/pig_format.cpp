// PIG pictures: opening and closing streams, and the conversion between
// byte orders. The conversion's handlers convert the fields of the copy of
// the fixed part they are handed, put it back into the picture, and only
// then convert what lies behind the fixed part, each such place checked
// against the record's length first: a count or offset that points outside
// the record stops the conversion (PIG_ERR_PAST_END) rather than converting
// bytes that are not the record's.
#include "display/pig_format.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/store/swap.h"
#include "display/color.h"
#include "display/pig_walk.h"
#include "ext/services.h"
#include "win/kernel/trace.h"

namespace {

struct State {
  PigStoredSwap text_swap = nullptr;
};

State& st() {
  static State s;
  return s;
}

// --- Field conversion --------------------------------------------------------------

void rev16(uint8_t* p) { std::swap(p[0], p[1]); }
void rev32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}
// A point stored y, x big-endian reverses to x, y little-endian, and back.
void point_swap(uint8_t* p) { rev32(p); }
// A rectangle stored top, left, bottom, right big-endian: each half reversed.
void rect_swap(uint8_t* p) {
  rev32(p);
  rev32(p + 4);
}

bool converting_to_native(const PigStream* s) { return s->direction != 0; }

// Converts a count or offset of the copy and answers it in this machine's
// order: converting to native it is read once converted, converting to the
// other order before.
uint32_t turn32(const PigStream* s, uint8_t* p) {
  if (converting_to_native(s)) rev32(p);
  uint32_t v = le32_get(p);
  if (!converting_to_native(s)) rev32(p);
  return v;
}
int16_t turn16(const PigStream* s, uint8_t* p) {
  if (converting_to_native(s)) rev16(p);
  auto v = static_cast<int16_t>(le16_get(p));
  if (!converting_to_native(s)) rev16(p);
  return v;
}

// The BITMAPINFOHEADER of a DIB inside the picture.
void bitmap_header_swap(uint8_t* h) {
  rev32(h);       // size
  rev32(h + 4);   // width
  rev32(h + 8);   // height
  rev16(h + 12);  // planes
  rev16(h + 14);  // bits per pixel
  for (int at = 16; at < 40; at += 4) rev32(h + at);
}

// The record in the picture.
uint8_t* in_picture(PigStream* s) { return s->data + s->offset; }

// The converted copy of the fixed part back into the picture.
void put_fixed(PigStream* s) {
  std::memcpy(in_picture(s), s->record, static_cast<size_t>(s->fixed));
}

// Whether `bytes` bytes from `at` lie inside the record.
bool inside(const PigStream* s, int64_t at, int64_t bytes) {
  return at >= 0 && bytes >= 0 && at + bytes <= s->length;
}

// --- The conversion's handlers -------------------------------------------------------

int16_t swap_header(PigStream* s) {
  uint8_t* r = s->record;
  rev32(r + PIG_HEADER_COUNT);
  rev32(r + PIG_HEADER_BYTES);
  rect_swap(r + PIG_HEADER_BOUNDS);
  rect_swap(r + PIG_HEADER_FRAME);
  put_fixed(s);
  return 0;
}

int16_t swap_client_data(PigStream* s) {
  rev16(s->record + 6);
  put_fixed(s);
  return 0;
}

int16_t swap_pen_size(PigStream* s) {
  rev16(s->record + 2);
  rev16(s->record + 4);
  put_fixed(s);
  return 0;
}

// The colours of a colour-table record, kept in the conversion's block for
// the palette map that may follow. At most what the record holds and the
// block has room for; a table of no colours is collected too.
int16_t swap_color_table(PigStream* s) {
  uint32_t n = turn32(s, s->record + 6);
  put_fixed(s);
  if (MemBlockRef block = s->color_block) {
    uint32_t m =
        std::min<uint32_t>({n, PIG_COLOR_TABLE_ENTRIES, static_cast<uint32_t>(s->length - 10) / 4});
    std::memcpy(block + 40, in_picture(s) + 10, 4 * m);
    le32_put(block + 32, m);
    s->table_collected = 1;
  }
  return 0;
}

// A palette map after a colour table is made valid on this machine: its
// checksum becomes the default palette's and its indices the nearest of
// that palette for the colours collected.
int16_t swap_palette_map(PigStream* s) {
  uint8_t* r = s->record;
  uint32_t n = turn32(s, r + 6);
  rev32(r + 10);
  // The default palette is made only for a picture that has a map to make.
  if (s->table_collected && !s->palette) {
    s->default_checksum = color_default_palette(&s->palette);
  }
  bool remap = s->table_collected && s->palette;
  if (remap) {
    if (converting_to_native(s)) {
      le32_put(r + 10, s->default_checksum);
    } else {
      be32_put(r + 10, s->default_checksum);
    }
  }
  put_fixed(s);
  if (remap) {
    // One index for each colour collected, but no more than the map counts
    // nor than its record holds: the bytes past them are not the map's, and
    // a short map stays short.
    uint32_t colours = le32_get(s->color_block + 32);
    uint32_t m = std::min<uint32_t>({colours, n, static_cast<uint32_t>(s->length - 14)});
    uint8_t* index = in_picture(s) + 14;
    for (uint32_t i = 0; i < m; ++i) {
      const uint8_t* c = s->color_block + 40 + 4 * i;  // blue, green, red
      win::COLORREF rgb =
          win::COLORREF{c[2]} | win::COLORREF{c[1]} << 8 | win::COLORREF{c[0]} << 16;
      index[i] = static_cast<uint8_t>(win::GetNearestPaletteIndex(s->palette, rgb));
    }
  }
  return 0;
}

// The hit mask's header, when there is one, lies inside the record.
int16_t swap_bitmap_ref(PigStream* s) {
  namespace f = pig_bitmap_ref;
  uint8_t* r = s->record;
  int64_t hit = turn32(s, r + f::hit_mask);
  if (hit != 0 && !inside(s, f::hit_base + hit, 40)) return PIG_ERR_PAST_END;
  for (int at : {6, f::record, f::mask, f::image}) rev32(r + at);
  for (int at : {f::source, f::destination, f::hit_rect}) rect_swap(r + at);
  rev16(r + 38);
  rev16(r + 40);
  put_fixed(s);
  if (hit != 0) bitmap_header_swap(in_picture(s) + f::hit_base + hit);
  return 0;
}

// The image's header, and the mask's when there is one, lie inside the
// record.
int16_t swap_bitmap(PigStream* s) {
  namespace f = pig_bitmap;
  uint8_t* r = s->record;
  int64_t mask = turn32(s, r + f::mask), image = turn32(s, r + f::image);
  if (!inside(s, f::image_base + image, 40)) return PIG_ERR_PAST_END;
  if (mask != 0 && !inside(s, f::mask_base + mask, 40)) return PIG_ERR_PAST_END;
  rev32(r + 6);
  rect_swap(r + f::source);
  rect_swap(r + f::destination);
  rev16(r + 26);
  rev16(r + 28);
  put_fixed(s);
  bitmap_header_swap(in_picture(s) + f::image_base + image);
  if (mask != 0) bitmap_header_swap(in_picture(s) + f::mask_base + mask);
  return 0;
}

int16_t swap_rect_at_2(PigStream* s) {
  rect_swap(s->record + 2);
  put_fixed(s);
  return 0;
}

int16_t swap_line(PigStream* s) {
  point_swap(s->record + 2);
  point_swap(s->record + 6);
  put_fixed(s);
  return 0;
}

int16_t swap_round_rect(PigStream* s) {
  rect_swap(s->record + 2);
  rev16(s->record + 10);
  rev16(s->record + 12);
  put_fixed(s);
  return 0;
}

int16_t swap_wedge(PigStream* s) {
  rect_swap(s->record + 2);
  point_swap(s->record + 10);
  point_swap(s->record + 14);
  put_fixed(s);
  return 0;
}

// Its points lie inside the record; a negative count is refused.
int16_t swap_polygon(PigStream* s) {
  int16_t n = turn16(s, s->record + 14);
  if (n < 0 || !inside(s, 16, int64_t{4} * n)) return PIG_ERR_PAST_END;
  rect_swap(s->record + 6);
  put_fixed(s);
  uint8_t* points = in_picture(s) + 16;
  for (int16_t i = 0; i < n; ++i) point_swap(points + 4 * i);
  return 0;
}

// Text, OLE and media records: bounds at 6 and their stored data from 14.
enum class Payload { text, ole, none };

int16_t swap_object(PigStream* s, Payload payload) {
  if (!inside(s, 6, 8)) return PIG_ERR_PAST_END;
  // Turned in the picture alone: nothing reads the copy of the fixed part
  // afterwards.
  uint8_t* r = in_picture(s);
  rect_swap(r + 6);
  int32_t size = s->length - 14;
  if (payload == Payload::text) {
    // Without the text module's converter the text keeps its bytes.
    if (st().text_swap) st().text_swap(r + 14, size, s->direction);
  } else if (payload == Payload::ole) {
    oleobj_swap_data(r + 14, size, s->direction);
  }
  return 0;
}

int16_t swap_text(PigStream* s) { return swap_object(s, Payload::text); }
int16_t swap_ole(PigStream* s) { return swap_object(s, Payload::ole); }
int16_t swap_media(PigStream* s) { return swap_object(s, Payload::none); }

const PigHandlerTable& conversion_table() {
  static const PigHandlerTable table = [] {
    PigHandlerTable t;
    t.slots[PIG_HEADER] = swap_header;
    t.slots[PIG_CLIENT_DATA] = swap_client_data;
    t.slots[PIG_PEN_SIZE] = swap_pen_size;
    t.slots[PIG_PALETTE_MAP] = swap_palette_map;
    t.slots[PIG_COLOR_TABLE] = swap_color_table;
    t.slots[PIG_BITMAP_REF] = swap_bitmap_ref;
    t.slots[PIG_BITMAP] = swap_bitmap;
    t.slots[PIG_RECT] = swap_rect_at_2;
    t.slots[PIG_OVAL] = swap_rect_at_2;
    t.slots[PIG_LINE] = swap_line;
    t.slots[PIG_ROUND_RECT] = swap_round_rect;
    t.slots[PIG_PIE] = swap_wedge;
    t.slots[PIG_ARC] = swap_wedge;
    t.slots[PIG_POLYGON] = swap_polygon;
    t.slots[PIG_TEXT] = swap_text;
    t.slots[PIG_OLE_OBJECT] = swap_ole;
    t.slots[PIG_MEDIA_OBJECT] = swap_media;
    return t;
  }();
  return table;
}

// --- Streams --------------------------------------------------------------------------

enum class HeaderOrder { native, foreign };

win::RECT rect_of(const uint8_t* p, HeaderOrder order) {
  uint8_t copy[8];
  std::memcpy(copy, p, 8);
  if (order == HeaderOrder::foreign) rect_swap(copy);
  return win::RECT{.left = static_cast<int16_t>(le16_get(copy)),
                   .top = static_cast<int16_t>(le16_get(copy + 2)),
                   .right = static_cast<int16_t>(le16_get(copy + 4)),
                   .bottom = static_cast<int16_t>(le16_get(copy + 6))};
}

int16_t open_stream(uint32_t owner, uint8_t* picture, int32_t size, HeaderOrder order,
                    PigStream* s) {
  if (!picture) return PIG_ERR_NULL;
  if (size < PIG_HEADER_SIZE) return PIG_ERR_UNREADABLE;
  auto get32 = [&](int32_t at) {
    return order == HeaderOrder::native ? le32_get(picture + at) : be32_get(picture + at);
  };
  uint32_t bytes = get32(PIG_HEADER_BYTES);
  if (bytes < uint32_t{PIG_HEADER_SIZE}) return PIG_ERR_UNREADABLE;
  s->picture = picture;
  s->data = picture;
  s->reading = 1;
  s->mode = 0;
  s->owner = owner;
  s->end = static_cast<int32_t>(std::min<uint32_t>(bytes, static_cast<uint32_t>(size)));
  s->count = static_cast<int32_t>(get32(PIG_HEADER_COUNT));
  s->bounds = rect_of(picture + PIG_HEADER_BOUNDS, order);
  s->offset = 0;
  s->walked = 0;
  std::fill(std::begin(s->spare), std::end(s->spare), int16_t{0});
  return 0;
}

void put_rect(uint8_t* p, const win::RECT& r) {
  le16_put(p, static_cast<uint16_t>(r.left));
  le16_put(p + 2, static_cast<uint16_t>(r.top));
  le16_put(p + 4, static_cast<uint16_t>(r.right));
  le16_put(p + 6, static_cast<uint16_t>(r.bottom));
}

const char* refusal_of(int16_t result) {
  switch (result) {
    case PIG_ERR_UNREADABLE:
      return "the picture's header does not fit it";
    case PIG_ERR_PAST_END:
      return "a picture record, or a part it gives the place of, passes its end";
    case PIG_ERR_NO_MEMORY:
      return "no memory to convert the picture";
    default:
      return "the picture does not convert";
  }
}

int16_t swap_kind_52(RecordLoadState* record, int16_t direction) {
  int32_t at = 0;
  int16_t rc = pig_swap_picture(static_cast<uint16_t>(record->slot), record->data, record->size,
                                direction, &at);
  if (win::trace_on("picture")) {
    win::trace("picture", "swap " + std::to_string(record->number) +
                              (direction ? " native " : " foreign ") + std::to_string(rc));
  }
  if (rc == 0) return ERR_NONE;
  return swap_refused(record->data + at, refusal_of(rc));
}

}  // namespace

int16_t pig_open_read(uint32_t owner, uint8_t* picture, int32_t size, PigStream* stream) {
  return open_stream(owner, picture, size, HeaderOrder::native, stream);
}

PigPicture pig_close(PigStream* s) {
  if (s->reading) return {.picture = s->picture, .owner = s->owner};
  int32_t size = 0;
  MemBlockRef block = flex_finish(&s->recording, &size);
  if (!block || size < PIG_HEADER_SIZE) {
    mem_free(block);
    return {};
  }
  s->end = size;
  s->offset = size;
  le16_put(block, PIG_HEADER);
  static constexpr uint8_t kTags[12] = {'P', 'I', 'G', 0, 'W', 'I', 'N', 0, '0', '0', '1', 0};
  std::memcpy(block + PIG_HEADER_TAGS, kTags, sizeof kTags);
  le32_put(block + PIG_HEADER_COUNT, static_cast<uint32_t>(s->count));
  le32_put(block + PIG_HEADER_BYTES, static_cast<uint32_t>(size));
  le32_put(block + PIG_HEADER_RESERVED, s->reserved);
  put_rect(block + PIG_HEADER_BOUNDS, s->bounds);
  put_rect(block + PIG_HEADER_FRAME, s->bounds);
  return {.picture = block, .owner = s->owner};
}

void pig_free_state(PigDrawState* state) {
  mem_free(state->color_table);
  state->color_table = nullptr;
}

int16_t pig_swap_picture(uint32_t owner, uint8_t* picture, int32_t size, int16_t to_native,
                         int32_t* stopped_at) {
  if (stopped_at) *stopped_at = 0;
  PigStream s;
  if (open_stream(owner, picture, size, to_native ? HeaderOrder::foreign : HeaderOrder::native,
                  &s) != 0) {
    return PIG_ERR_UNREADABLE;
  }
  PigDrawState state;
  pig_init_state(&state);
  s.state = &state;
  s.direction = to_native ? 1 : 0;
  s.color_block = mem_alloc(PIG_COLOR_TABLE_BYTES, MEM_MOVABLE | MEM_ZEROINIT);
  if (s.color_block) {
    le32_put(s.color_block, 40);
    le16_put(s.color_block + 12, 1);
    le16_put(s.color_block + 14, 8);
  }
  int16_t rc = pig_run_ex(&s, &conversion_table(), PIG_HIGHEST_OPCODE,
                          to_native ? PigByteSwap::to_native : PigByteSwap::to_foreign);
  if (rc != 0 && stopped_at) *stopped_at = s.offset;
  pig_close(&s);
  if (s.palette) win::DeleteObject(s.palette);
  mem_free(s.color_block);
  pig_free_state(&state);
  return rc;
}

void pig_register_swap() { swap_register_kind(PIG_RECORD_KIND, swap_kind_52); }

void pig_set_text_swap(PigStoredSwap swap) { st().text_swap = swap; }
