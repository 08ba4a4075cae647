// The converters of record kinds 1..42 and 50..62. Every count and offset
// that a record gives about itself is checked against the record's size
// before anything is converted, so a damaged record is refused whole
// (ERR_FILE_DAMAGED) rather than converted past its end.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/dib_sizes.h"
#include "core/mem/err.h"
#include "core/mem/stub.h"
#include "core/store/swap.h"

namespace {

constexpr uint8_t W = SWAP_WORD, L = SWAP_LONG, LP = SWAP_LONG_PAIR, R = SWAP_REAL, S = SWAP_SKIP,
                  B16 = SWAP_BITS16, B32 = SWAP_BITS32;

// --- Descriptors ---------------------------------------------------------------------

constexpr uint8_t kTwoLongs[] = {L, L, 0};
constexpr uint8_t kRunEntry[] = {L, B32, 1, B32, 1, B32, 4, B32, 26, 0};
constexpr uint8_t kIndexEntry[] = {B32, 1, B32, 7, B32, 24, 0};
constexpr uint8_t kTableHeader[] = {W, L, L, L, 0};
constexpr uint8_t kEntry16[] = {W, W, W, W, W, W, L, 0};
constexpr uint8_t kEntry512[] = {W, W, W, W, L, L, W, 0};
constexpr uint8_t kFlagWords[] = {L, 0};
constexpr uint8_t kFlagPair[] = {B16, 9,   B16, 1,   B16, 1,   B16, 1,   B16, 1,   B16, 2, B16,
                                 1,   B16, 8,   B16, 1,   B16, 1,   B16, 1,   B16, 5,   0};
constexpr uint8_t kWordPair[] = {W, W, 0};
constexpr uint8_t kOffsetEntry[] = {B32, 20, B32, 1, B32, 1, B32, 2, B32, 4, B32, 4, W, W, W, 0};
constexpr uint8_t kMovieHeader[] = {W, W, W, W, L, L, L, L, W, L, L, 0};
constexpr uint8_t kMovieEntry[] = {W, LP, W, W, L, L, W, L, L, 0};
constexpr uint8_t kBitmapHeader[] = {L, L, L, W, W, L, L, L, L, L, L, 0};
constexpr uint8_t kKind54[] = {W, L, L, W, L, L, S, 2, W, S, 4, R, W, L, W, W, W, 0};
// Item families.
constexpr uint8_t kFamily2[] = {W, W, W, L, 0};
constexpr uint8_t kFamily3[] = {W, W, W, W, 0};
constexpr uint8_t kFamily4Tag1[] = {S, 4, W, L, L, L, S,  8, W, W, W, L, L,
                                    S, 8, W, W, L, S, 32, W, W, W, W, 0};
constexpr uint8_t kFamily12[] = {W, L, W, W, W, S, 2, 0};
constexpr uint8_t kFamily15Tag2[] = {S, 4, L, L, L, L, W, L, 0};
// Group-page property items.
constexpr uint8_t kProp12[] = {W, W, L, 0};
constexpr uint8_t kProp13[] = {LP, 0};
constexpr uint8_t kProp16[] = {L, L, 0};
constexpr uint8_t kProp28[] = {W, L, W, LP, W, W, W, W, W, W, W, L, W, 0};
constexpr uint8_t kProp32[] = {W, L, W, W, 0};
constexpr uint8_t kProp33[] = {W, L, W, W, W, W, 0};
constexpr uint8_t kProp53[] = {W, L, L, 0};

// --- Registries --------------------------------------------------------------------------

std::array<SwapKindConverter, 64> registered_kinds{};
std::array<SwapItemConverter, SWAP_ITEM_CLASSES> registered_items{};
SwapNodeCount node_count_source = nullptr;

const char* const kItemClassNames[SWAP_ITEM_CLASSES] = {
    "swap: compiled expressions", "swap: trigger tables", "swap: path segments",
    "swap: packed text",          "swap: button styles",  "swap: button records",
    "swap: font-map data"};

int16_t convert_item(SwapItemClass item_class, uint16_t tag, uint8_t* data, int32_t length,
                     int16_t direction) {
  if (SwapItemConverter c = registered_items[item_class]) return c(tag, data, length, direction);
  stub_note(kItemClassNames[item_class]);
  return ERR_NONE;
}

// Counts and offsets in the order they will have once converted: while
// conversion is off the data stays as it is, in this machine's order.
uint32_t read16(const uint8_t* p, int16_t direction) {
  return direction && swap_is_active() ? be16_get(p) : le16_get(p);
}
uint32_t read32(const uint8_t* p, int16_t direction) {
  return direction && swap_is_active() ? be32_get(p) : le32_get(p);
}

// One structure at `offset` of the `size` bytes at `data`, refused when it
// does not fit.
int16_t one(uint8_t* data, int32_t size, int64_t offset, const uint8_t* desc) {
  if (offset < 0 || offset > size)
    return swap_refused(nullptr, "a structure lies outside the record");
  return swap_struct_within(data + offset, data + size, desc)
             ? ERR_NONE
             : swap_refused(data + offset, "a structure passes the end of the record");
}

// `count` structures from `offset`, refused whole when they do not fit.
int16_t many(uint8_t* data, int32_t size, int64_t offset, int64_t count, int32_t stride,
             const uint8_t* desc) {
  if (count <= 0) return ERR_NONE;
  int32_t span = swap_desc_size(desc);
  if (span < 0 || offset < 0 || offset + (count - 1) * stride + span > size) {
    return swap_refused(nullptr, "a count or offset of the record does not fit it");
  }
  for (int64_t i = 0; i < count; ++i) swap_struct(data + offset + i * stride, desc);
  return ERR_NONE;
}

// `length / 4` pairs of words, `length / 4` longs, `length / 2` words.
void word_pairs(uint8_t* data, int32_t length) { swap_words(data, length / 4 * 2); }
void longs(uint8_t* data, int32_t length) { swap_longs(data, length / 4); }
void words(uint8_t* data, int32_t length) { swap_words(data, length / 2); }

// A stored 16-byte value, by its type byte.
void swap_value(uint8_t* v) {
  uint8_t type = v[1];
  if (type == 1 || (type >= 4 && type <= 9)) {
    swap_long(v + 2);
  } else if (type == 2) {
    if (swap_is_active()) swap_real(v + 2);
  } else if (type == 0 || type == 19 || type == 20) {
    swap_long(v + 4);
    if (v[2] == 2 || v[2] == 3) swap_words(v + 8, 2);
  }
}

// --- Item families -------------------------------------------------------------------

int16_t family_item(uint16_t tag, uint8_t* data, int32_t length, int16_t direction, void* context) {
  int family = static_cast<int>(reinterpret_cast<intptr_t>(context));
  switch (family) {
    case 0:
    case 1:
    case 14:
      word_pairs(data, length);
      return ERR_NONE;
    case 2:
      return one(data, length, 0, kFamily2);
    case 3:
      return one(data, length, 0, kFamily3);
    case 4:
      if (tag == 1 && length == 96) return one(data, length, 0, kFamily4Tag1);
      if (tag == 2 || tag == 5 || tag == 7 || tag == 9 || tag == 11 || tag == 13) {
        longs(data, length);
      } else if (tag == 3) {
        if (length < 2)
          return swap_refused(nullptr, "a count or offset of the record does not fit it");
        swap_word(data);
      }
      return ERR_NONE;
    case 11:
      if (length < 16)
        return swap_refused(nullptr, "a count or offset of the record does not fit it");
      swap_value(data);
      return ERR_NONE;
    case 12:
      return one(data, length, 0, kFamily12);
    case 15:
      if (tag == 1 || tag == 5) {
        words(data, length);
      } else if (tag == 2 && length == 60) {
        return one(data, length, 0, kFamily15Tag2);
      } else if (tag == 3 || tag == 4 || tag == 6 || tag == 7) {
        word_pairs(data, length);
      }
      return ERR_NONE;
    case 16:
      return convert_item(SWAP_ITEM_BUTTON_STYLE, tag, data, length, direction);
    case 17:
      return convert_item(SWAP_ITEM_BUTTON, tag, data, length, direction);
    case 18:
      return convert_item(SWAP_ITEM_FONT_MAP, tag, data, length, direction);
    default:  // 5..10, 13: the item headers only
      return ERR_NONE;
  }
}

int16_t chain(RecordLoadState* s, int16_t direction, int family) {
  return swap_item_chain(s->data, direction, family_item,
                         reinterpret_cast<void*>(static_cast<intptr_t>(family)), s->size);
}

// --- Group pages (kind 37) -------------------------------------------------------------

int16_t inner_item_78(uint16_t tag, uint8_t* data, int32_t length, int16_t, void*) {
  if (tag == 1) {
    if (length < 2) return swap_refused(nullptr, "a count or offset of the record does not fit it");
    swap_word(data);
  }
  return ERR_NONE;
}

int16_t property_item(uint16_t tag, uint8_t* data, int32_t length, int16_t direction, void*) {
  if (tag >= 1000 && tag <= 2999) {
    return convert_item(SWAP_ITEM_EXPRESSION, tag, data, length, direction);
  }
  if (tag >= 3000 && tag <= 4999) {
    return convert_item(SWAP_ITEM_TRIGGERS, tag, data, length, direction);
  }
  switch (tag) {
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 50:
    case 51:
    case 52:
    case 61:
    case 75:
      longs(data, length);
      return ERR_NONE;
    case 11:
    case 30:
    case 39:
    case 14:
      word_pairs(data, length);
      return ERR_NONE;
    case 12:
      return one(data, length, 0, kProp12);
    case 13:
    case 21:
      return one(data, length, 0, kProp13);
    case 15:
      return convert_item(SWAP_ITEM_PATH, tag, data, length, direction);
    case 16:
      return one(data, length, 0, kProp16);
    case 17:
      return convert_item(SWAP_ITEM_TEXT, tag, data, length, direction);
    case 26:
    case 31:
    case 60:
    case 62:
    case 79:
    case 80:
      return one(data, length, 0, kFlagWords);
    case 28:
      return one(data, length, 0, kProp28);
    case 32:
      return one(data, length, 0, kProp32);
    case 33:
      return one(data, length, 0, kProp33);
    case 35:
      if (length < 4)
        return swap_refused(nullptr, "a count or offset of the record does not fit it");
      swap_words(data, 2);
      swap_longs(data + 4, (length - 4) / 4);
      return ERR_NONE;
    case 36:
      return one(data, length, 0, kWordPair);
    case 40:
      if (length < 2)
        return swap_refused(nullptr, "a count or offset of the record does not fit it");
      swap_word(data);
      return ERR_NONE;
    case 53:
      return one(data, length, 0, kProp53);
    case 59:
      return one(data, length, 0, kWordPair);
    case 77:
      return swap_item_chain(data, direction, nullptr, nullptr, length);
    case 78:
      return swap_item_chain(data, direction, inner_item_78, nullptr, length);
    default:
      return ERR_NONE;
  }
}

// An offset-indexed item table: n + 1 32-bit offsets from the record's
// start (offset[0] = 4 (n + 1)), item i spanning offset[i] .. offset[i + 1].
// The offsets must rise and stay inside the record.
int16_t check_offset_table(const uint8_t* data, int32_t size, int16_t direction, uint32_t* count) {
  if (size < 4) return swap_refused(nullptr, "a count or offset of the record does not fit it");
  uint32_t first = read32(data, direction);
  if (first < 4 || first % 4 || first > static_cast<uint32_t>(size))
    return swap_refused(nullptr, "a count or offset of the record does not fit it");
  *count = first / 4;
  uint32_t previous = first;
  for (uint32_t i = 1; i < *count; ++i) {
    uint32_t at = read32(data + 4 * i, direction);
    if (at < previous || at > static_cast<uint32_t>(size))
      return swap_refused(nullptr, "a count or offset of the record does not fit it");
    previous = at;
  }
  return ERR_NONE;
}

int16_t kind_group_page(RecordLoadState* s, int16_t direction) {
  uint32_t count;
  if (int16_t rc = check_offset_table(s->data, s->size, direction, &count)) return rc;
  // The table is read in this machine's order: converted first going to
  // native, last going the other way.
  if (direction) swap_longs(s->data, static_cast<int32_t>(count));
  for (uint32_t i = 0; i + 1 < count; ++i) {
    uint32_t at = le32_get(s->data + 4 * i), next = le32_get(s->data + 4 * i + 4);
    int32_t length = static_cast<int32_t>(next - at);
    if (length == 0) continue;
    if (int16_t rc = swap_item_chain(s->data + at, direction, property_item, nullptr, length)) {
      return rc;
    }
  }
  if (!direction) swap_longs(s->data, static_cast<int32_t>(count));
  return ERR_NONE;
}

int16_t kind_item_table(RecordLoadState* s, int16_t direction) {
  uint32_t count;
  if (int16_t rc = check_offset_table(s->data, s->size, direction, &count)) return rc;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    uint32_t at = read32(s->data + 4 * i, direction), next = read32(s->data + 4 * i + 4, direction);
    if (next - at >= 2) swap_word(s->data + at);
  }
  swap_longs(s->data, static_cast<int32_t>(count));
  return ERR_NONE;
}

// --- Kinds -------------------------------------------------------------------------

// Kinds 1..10 answer 8006 when handed a record of another kind.
bool is_kind(const RecordLoadState* s, int16_t kind) { return s->type == kind; }

// A header shorter than its 606 words is enlarged when the world opens; the
// words it has are converted.
int16_t kind_1(RecordLoadState* s, int16_t) {
  if (!is_kind(s, 1)) return ERR_GENERAL;
  swap_words(s->data, std::min<int32_t>(s->size / 2, 606));
  return ERR_NONE;
}

int16_t two_longs(RecordLoadState* s, int16_t kind) {
  if (!is_kind(s, kind)) return ERR_GENERAL;
  return one(s->data, s->size, 0, kTwoLongs);
}
int16_t kind_2(RecordLoadState* s, int16_t) { return two_longs(s, 2); }
int16_t kind_6(RecordLoadState* s, int16_t) { return two_longs(s, 6); }
int16_t kind_9(RecordLoadState* s, int16_t) { return two_longs(s, 9); }

// The per-node tables hold one element per node of the world.
int16_t per_node(RecordLoadState* s, int16_t kind, int32_t element, const uint8_t* desc) {
  if (!is_kind(s, kind)) return ERR_GENERAL;
  int64_t n = s->size / element;
  if (node_count_source) {
    int32_t nodes = node_count_source(s->slot);
    if (nodes > n) return swap_refused(nullptr, "a count or offset of the record does not fit it");
    if (nodes >= 0) n = nodes;
  }
  return many(s->data, s->size, 0, n, element, desc);
}
int16_t kind_3(RecordLoadState* s, int16_t) { return per_node(s, 3, 8, kRunEntry); }
int16_t kind_4(RecordLoadState* s, int16_t) { return per_node(s, 4, 4, kIndexEntry); }

int16_t header_and_entries(RecordLoadState* s, int16_t direction, int16_t kind, int32_t first,
                           int32_t stride, const uint8_t* desc) {
  if (!is_kind(s, kind)) return ERR_GENERAL;
  if (s->size < 14) return swap_refused(nullptr, "a count or offset of the record does not fit it");
  int64_t count = read32(s->data + 6, direction);
  if (count > 0 && first + (count - 1) * stride + swap_desc_size(desc) > s->size) {
    return swap_refused(nullptr, "a count or offset of the record does not fit it");
  }
  swap_struct(s->data, kTableHeader);
  return many(s->data, s->size, first, count, stride, desc);
}
int16_t kind_5(RecordLoadState* s, int16_t d) {
  return header_and_entries(s, d, 5, 16, 16, kEntry16);
}
int16_t kind_7(RecordLoadState* s, int16_t d) {
  return header_and_entries(s, d, 7, 512, 512, kEntry512);
}
int16_t kind_8(RecordLoadState* s, int16_t) {
  if (!is_kind(s, 8)) return ERR_GENERAL;
  return one(s->data, s->size, 0, kEntry512);
}

int16_t kind_10(RecordLoadState* s, int16_t d) {
  if (!is_kind(s, 10)) return ERR_GENERAL;
  return chain(s, d, 5);
}

// Kinds whose records are item chains of one family.
constexpr int kChainFamily[43] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 5,  // 0..10
                                  6,  11, 7,  8,  9,  13, 10, 15,             // 11..18
                                  0,  1,  2,  3,  4,  12,                     // 19..24
                                  -1, 12, 14, -1, -1, -1, 16, -1, 17, -1, 9,  // 25..35
                                  -1, -1, -1, -1, 18, -1, -1};                // 36..42

int16_t kind_chain(RecordLoadState* s, int16_t d) {
  if (s->type < 0 || s->type > 42 || kChainFamily[s->type] < 0) return ERR_GENERAL;
  return chain(s, d, kChainFamily[s->type]);
}

int16_t kind_all_words(RecordLoadState* s, int16_t) {
  words(s->data, s->size);
  return ERR_NONE;
}

int16_t kind_29(RecordLoadState* s, int16_t) {
  if (s->size < 4) return swap_refused(nullptr, "a count or offset of the record does not fit it");
  swap_long(s->data);
  return many(s->data, s->size, 4, (s->size - 4) / 4, 4, kFlagPair);
}

int16_t kind_30(RecordLoadState* s, int16_t) {
  for (int32_t i = s->size / 16; i-- > 0;) swap_value(s->data + 16 * i);
  return ERR_NONE;
}

int16_t kind_32(RecordLoadState* s, int16_t) {
  return many(s->data, s->size, 0, s->size / 4, 4, kWordPair);
}

int16_t kind_36(RecordLoadState* s, int16_t direction) {
  if (s->size < 2) return swap_refused(nullptr, "a count or offset of the record does not fit it");
  uint32_t bytes = read16(s->data, direction);
  if (bytes < 2 || bytes % 2 || bytes > static_cast<uint32_t>(s->size))
    return swap_refused(nullptr, "a count or offset of the record does not fit it");
  uint32_t count = bytes / 2;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    uint32_t at = read16(s->data + 2 * i, direction), next = read16(s->data + 2 * i + 2, direction);
    // An entry inside the offset table would change offsets still to be read.
    if (next != at && (at < bytes || at + 10 > static_cast<uint32_t>(s->size)))
      return swap_refused(nullptr, "a count or offset of the record does not fit it");
  }
  // The table in this machine's order while the entries are converted.
  if (direction) swap_words(s->data, static_cast<int32_t>(count));
  for (uint32_t i = 0; i + 1 < count; ++i) {
    uint32_t at = le16_get(s->data + 2 * i), next = le16_get(s->data + 2 * i + 2);
    if (next != at) swap_struct(s->data + at, kOffsetEntry);
  }
  if (!direction) swap_words(s->data, static_cast<int32_t>(count));
  return ERR_NONE;
}

int16_t kind_39(RecordLoadState* s, int16_t d) { return swap_long_table(s->data, d, s->size); }

int16_t kind_counted_words(RecordLoadState* s, int16_t d) {
  return swap_counted_words(s->data, d, s->size);
}

int16_t kind_50(RecordLoadState*, int16_t) { return ERR_REFUSED_KIND; }

int16_t kind_51(RecordLoadState* s, int16_t direction) {
  uint8_t* d = s->data;
  int32_t size = s->size;
  if (size < swap_desc_size(kMovieHeader))
    return swap_refused(nullptr, "a count or offset of the record does not fit it");
  // Counts in header words 0 and 1, offsets at header words 4, 6 and 8 (the
  // three 32-bit values from byte 8).
  uint32_t count0 = read16(d + 0, direction), count1 = read16(d + 2, direction);
  uint32_t at0 = read32(d + 8, direction), at1 = read32(d + 12, direction);
  uint32_t at2 = read32(d + 16, direction);
  int32_t entry = swap_desc_size(kMovieEntry);
  auto fits = [&](uint64_t at, uint64_t n, uint64_t bytes) {
    return at + n * bytes <= uint64_t(size);
  };
  if (!fits(at0, count0, entry) || !fits(at1, count1, entry) ||
      !fits(at2, 1, swap_desc_size(kBitmapHeader))) {
    return swap_refused(nullptr, "a count or offset of the record does not fit it");
  }
  swap_struct(d, kMovieHeader);
  swap_struct_array(d + at0, kMovieEntry, static_cast<int32_t>(count0));
  swap_struct_array(d + at1, kMovieEntry, static_cast<int32_t>(count1));
  swap_struct(d + at2, kBitmapHeader);
  return ERR_NONE;
}

// The bytes of the colour table and of the pixel bits that follow a bitmap
// header, read in native order.
int64_t dib_body_bytes(const uint8_t* h) {
  // The rows are the height's low 16 bits, as the display counts them.
  return dib_sizes_table(h) + dib_sizes_image(h);
}

// The record's headers are of 40 bytes, each followed by its colour table;
// the second one is looked for at 40 + table + bits only when the first
// one's size field says 40. A longer first header is not this layout, and
// the bytes there may be pixels, so only its first 40 bytes are converted.
// The display takes a DIB's table from its header's own size (40 to 1024),
// the same place for a header of 40; in a record of the other order with a
// longer first header it finds the second header unconverted (its size
// field out of range) and refuses that mask, the picture left whole.
int16_t kind_53(RecordLoadState* s, int16_t direction) {
  constexpr int32_t kHeader = 40;
  if (s->size < kHeader)
    return swap_refused(nullptr, "a count or offset of the record does not fit it");
  uint8_t native[kHeader];
  std::memcpy(native, s->data, kHeader);
  if (direction) {
    // Measure on a converted copy; the record itself is converted below.
    swap_struct(native, kBitmapHeader);
  }
  int64_t second = kHeader + dib_body_bytes(native);
  swap_struct(s->data, kBitmapHeader);
  if (le32_get(native) == kHeader && second + kHeader <= s->size)
    swap_struct(s->data + second, kBitmapHeader);
  return ERR_NONE;
}

int16_t kind_54(RecordLoadState* s, int16_t) { return one(s->data, s->size, 0, kKind54); }

int16_t kind_57_item(uint16_t tag, uint8_t* data, int32_t length, int16_t direction, void*) {
  if (tag > 7) return ERR_NONE;
  return swap_counted_longs(data, direction, length);
}

int16_t kind_57(RecordLoadState* s, int16_t d) {
  return swap_item_chain(s->data, d, kind_57_item, nullptr, s->size);
}

int16_t kind_nothing(RecordLoadState*, int16_t) { return ERR_NONE; }

// The converters of this module by kind (null: another module's).
SwapKindConverter builtin(int16_t kind) {
  switch (kind) {
    case 1:
      return kind_1;
    case 2:
      return kind_2;
    case 3:
      return kind_3;
    case 4:
      return kind_4;
    case 5:
      return kind_5;
    case 6:
      return kind_6;
    case 7:
      return kind_7;
    case 8:
      return kind_8;
    case 9:
      return kind_9;
    case 10:
      return kind_10;
    case 28:
    case 34:
      return kind_all_words;
    case 29:
      return kind_29;
    case 30:
      return kind_30;
    case 32:
      return kind_32;
    case 36:
      return kind_36;
    case 37:
      return kind_group_page;
    case 38:
      return kind_item_table;
    case 39:
      return kind_39;
    case 41:
    case 42:
      return kind_counted_words;
    case 50:
      return kind_50;
    case 51:
      return kind_51;
    case 53:
      return kind_53;
    case 54:
      return kind_54;
    case 57:
      return kind_57;
    case 55:
    case 56:
    case 58:
    case 59:
    case 60:
    case 61:
    case 62:
      return kind_nothing;
    default:
      if (kind >= 11 && kind <= 42 && kChainFamily[kind] >= 0) return kind_chain;
      return nullptr;
  }
}

bool has_table_entry(int16_t kind) {
  return (kind >= 1 && kind <= 42) || (kind >= 50 && kind <= 62);
}

}  // namespace

SwapKindConverter swap_kind_converter(int16_t kind) {
  if (!has_table_entry(kind)) return nullptr;
  if (SwapKindConverter c = builtin(kind)) return c;
  return registered_kinds[kind];
}

void swap_register_kind(int16_t kind, SwapKindConverter converter) {
  if (has_table_entry(kind) && !builtin(kind)) registered_kinds[kind] = converter;
}

void swap_register_item(SwapItemClass item_class, SwapItemConverter converter) {
  if (item_class >= 0 && item_class < SWAP_ITEM_CLASSES) registered_items[item_class] = converter;
}

void swap_set_node_count(SwapNodeCount source) { node_count_source = source; }

uint16_t swap_kind_flags(int16_t kind) {
  if (has_table_entry(kind) || kind == -2 || kind == -3) return 0x4001;
  return 1;
}

int16_t swap_record(RecordLoadState* state, int16_t direction) {
  if (!state) return ERR_GENERAL;
  int16_t kind = state->type;
  if (kind == -1) return ERR_GENERAL;
  if (!has_table_entry(kind)) return ERR_NONE;
  SwapKindConverter converter = swap_kind_converter(kind);
  if (!converter) {
    // Kinds whose stored format another subsystem owns (text styles and
    // pictures, registered by the display as the program starts) stay as
    // they are until their owner registers.
    return ERR_NONE;
  }
  if (!state->data || state->size < 0) return swap_refused(nullptr, "the record has no bytes");
  swap_refused(nullptr, nullptr);
  int16_t was_active = swap_is_active(), was_direction = swap_get_direction();
  swap_set_active(1);
  swap_set_direction(direction);
  int16_t rc = converter(state, direction);
  swap_set_direction(was_direction ? 1 : 0);
  swap_set_active(was_active);
  return rc;
}
