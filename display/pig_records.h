// Reading the fields of picture records, shared by the picture drawing and
// the hit test so that both read a record the same way. Internal to those
// two: not a service of the display.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "core/store/rm_file.h"
#include "display/pig_format.h"
#include "win/user/user.h"

inline win::RECT pig_rect_at(const uint8_t* p) {
  return win::RECT{.left = static_cast<int16_t>(le16_get(p)),
                   .top = static_cast<int16_t>(le16_get(p + 2)),
                   .right = static_cast<int16_t>(le16_get(p + 4)),
                   .bottom = static_cast<int16_t>(le16_get(p + 6))};
}

inline win::POINT pig_point_at(const uint8_t* p) {
  return win::POINT{.x = static_cast<int16_t>(le16_get(p)),
                    .y = static_cast<int16_t>(le16_get(p + 2))};
}

// The bytes of a loaded record: its block, no more than the record's size
// in the store when the store knows it.
inline int64_t pig_loaded_record_bytes(RecordId id, const uint8_t* data) {
  int64_t bytes = mem_size_from(data);
  const int32_t size = rm_get_size(rm_id_slot(id), rm_id_number(id));
  if (size > 0) bytes = std::min<int64_t>(bytes, size);
  return bytes;
}

// The bitmap record a PIG_BITMAP_REF names, in the file that holds the
// picture.
inline RecordId pig_bitmap_record_id(const PigStream* s) {
  return rm_make_id(static_cast<int16_t>(s->owner & 0xFFFF),
                    static_cast<int16_t>(le32_get(s->record + pig_bitmap_ref::record) & 0xFFFF));
}

// A mask (and a hit mask) is a one-bit DIB whose bits follow its header and
// two colour entries, whatever its header says of its table.
inline constexpr int32_t PIG_MASK_ENTRY_BYTES = 8;

// The point count of a PIG_POLYGON record; -1 when its points pass the
// record.
inline int16_t pig_polygon_count(const PigStream* s) {
  const auto n = static_cast<int16_t>(le16_get(s->record + 14));
  if (n < 0 || 16 + int64_t{4} * n > s->length) return -1;
  return n;
}

// The n points of a PIG_POLYGON record, with room for `extra` more: 0, or
// PIG_ERR_NO_MEMORY.
inline int16_t pig_polygon_points(const PigStream* s, int16_t n, int extra,
                                  std::vector<win::POINT>* out) {
  try {
    out->reserve(static_cast<size_t>(n) + static_cast<size_t>(extra));
  } catch (const std::bad_alloc&) {
    return PIG_ERR_NO_MEMORY;
  }
  const uint8_t* at = s->data + s->offset + 16;
  for (int16_t i = 0; i < n; ++i) out->push_back(pig_point_at(at + 4 * i));
  return 0;
}
