#include "core/mem/dml.h"

#include <cstring>

#include "core/mem/bytes.h"

namespace {

DmGroupTest group_test = nullptr;
// Unsigned, so that the counter wraps instead of overflowing.
uint32_t next_id = 1;

int16_t get16(const uint8_t* p) { return static_cast<int16_t>(le16_get(p)); }

void put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

int32_t get32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

void put32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Where `bytes` bytes go at or after `pos` without crossing 64 KB.
int32_t dml_place(int32_t pos, int32_t bytes) {
  return pos >> 16 == (pos + bytes - 1) >> 16 ? pos : ((pos >> 16) + 1) << 16;
}

void dml_put_span(uint8_t* b, int32_t from, int32_t to) {
  int32_t s = to - from;
  if (s <= 0) return;
  put16(b + from, -s);
  if (s > 2) put16(b + to - 2, -s);
}

int32_t dml_skip_spans(const uint8_t* b, int32_t pos) {
  for (int16_t w; (w = get16(b + pos)) < 0;) pos -= w;
  return pos;
}

// Takes `count` bytes at `offset` out of the 64 KB segment they lie in.
// In the segment of the list's end everything behind them moves down. In an
// earlier segment only the rest of that segment moves down; the room freed
// at its end is filled with records from the start of the next segment that
// fit, each taken out there by the same rule, and what is left of it is a
// free span, or the list's new end when the next segment is left empty.
// Records keep their order and never cross 64 KB.
void dml_cut(DmList* list, int32_t offset, int32_t count) {
  uint8_t* b = list->block;
  int32_t segment_end = (offset | 0xFFFF) + 1;
  if (list->used - 2 < segment_end) {
    std::memmove(b + offset, b + offset + count, list->used - offset - count);
    list->used -= count;
    return;
  }
  int32_t records_end = offset + count;
  while (records_end < segment_end && get16(b + records_end) > 0) {
    records_end += get16(b + records_end) + 2;
  }
  std::memmove(b + offset, b + offset + count, records_end - offset - count);
  // The span is written only once it is final: while records are still
  // coming in it may be too long for its length word.
  int32_t free_at = records_end - count;
  for (int32_t n; (n = get16(b + segment_end) + 2) > 2 && n <= segment_end - free_at;) {
    std::memcpy(b + free_at, b + segment_end, n);
    free_at += n;
    dml_cut(list, segment_end, n);
  }
  if (get16(b + segment_end) == 0) {
    put16(b + free_at, 0);
    list->used = free_at + 2;
  } else {
    dml_put_span(b, free_at, segment_end);
  }
}

// A free span in front of the terminating word holds nothing that a walk
// could reach: the list ends where the span begins.
void dml_drop_trailing_span(DmList* list) {
  int32_t end = list->used - 2;
  if (end <= 2) return;
  if (int16_t w = get16(list->block + end - 2); w < 0) {
    end += w;
    put16(list->block + end, 0);
    list->used = end + 2;
  }
}

// Writes a record of `length` bytes (even length `even`) at `at`, with its
// back word; the id is left as copied.
void dml_put_record(uint8_t* b, int32_t at, const uint8_t* record, int32_t length, int32_t even) {
  std::memcpy(b + at, record, length);
  if (even != length) b[at + length] = 0;
  put16(b + at, even);
  put16(b + at + even, even);
}

// The record's declared length and its even form; false when the list does
// not take it.
bool dml_record_length(const void* record, int32_t* length, int32_t* even) {
  if (!record) return false;
  auto* p = static_cast<const uint8_t*>(record);
  *length = le16_get(p);
  *even = (*length + 1) & ~1;
  return *length >= DML_RECORD_HEADER && *even <= DML_MAX_RECORD;
}

// True when a record of the list starts at `offset`.
bool dml_is_record(const DmList* list, int32_t offset) {
  const uint8_t* b = list->block;
  if (!b || list->used < 5) return false;
  for (int32_t pos = dml_skip_spans(b, 2); int16_t length = get16(b + pos);) {
    if (pos >= offset) return pos == offset;
    pos = dml_skip_spans(b, pos + length + 2);
  }
  return false;
}

int32_t dml_offset_of_id(const DmList* list, int32_t id) {
  const uint8_t* b = list->block;
  if (!b || list->used < 5) return -1;
  for (int32_t pos = dml_skip_spans(b, 2); int16_t length = get16(b + pos);) {
    if (get32(b + pos + DML_ID_OFFSET) == id) return pos;
    pos = dml_skip_spans(b, pos + length + 2);
  }
  return -1;
}

bool dml_points_into(MemBlockRef block, const void* p) {
  auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(block);
  return block && a >= b && a - b < static_cast<uint32_t>(mem_size(block));
}

void dml_follow(DmList* list) {
  if (list->lock_count > 0) list->address = list->block;
}

// A record taken from the list itself would be moved or overwritten by the
// change: such a source is copied first. False when that copy fails.
bool dml_own_source(const DmList* list, const void*& record, int32_t length, MemBlockRef* copy) {
  *copy = nullptr;
  if (!dml_points_into(list->block, record)) return true;
  *copy = mem_dup_bytes(record, length);
  record = *copy;
  return *copy != nullptr;
}

// Puts the record at `pos` (or the next 64 KB segment when it would cross
// one there) and the records that started at `tail` after it, laid out
// again from a copy of them with the terminating word as appends would lay
// them out: the record's fresh id, 0 (nothing changed) without memory.
int32_t dml_put_moving_rest(DmList* list, int32_t pos, int32_t tail, const uint8_t* source,
                            int32_t length, int32_t even) {
  uint8_t* b = list->block;
  int32_t at = dml_place(pos, even + 2);
  int32_t rest_bytes = list->used - tail;
  MemBlockRef rest = rest_bytes > 2 ? mem_dup_bytes(b + tail, rest_bytes) : nullptr;
  if (rest_bytes > 2 && !rest) return 0;
  int32_t end = at + even + 2;
  for (int32_t r = rest ? dml_skip_spans(rest, 0) : 0; rest && get16(rest + r) != 0;) {
    int32_t n = get16(rest + r) + 2;
    end = dml_place(end, n) + n;
    r = dml_skip_spans(rest, r + n);
  }
  int32_t fresh_id = 0;
  if (MemBlockRef grown = mem_realloc(b, end + 2, MEM_MOVABLE)) {
    list->block = b = grown;
    dml_put_span(b, pos, at);
    dml_put_record(b, at, source, length, even);
    fresh_id = dml_new_id();
    put32(b + at + DML_ID_OFFSET, fresh_id);
    end = at + even + 2;
    for (int32_t r = rest ? dml_skip_spans(rest, 0) : 0; rest && get16(rest + r) != 0;) {
      int32_t n = get16(rest + r) + 2;
      int32_t to = dml_place(end, n);
      dml_put_span(b, end, to);
      std::memcpy(b + to, rest + r, n);
      end = to + n;
      r = dml_skip_spans(rest, r + n);
    }
    put16(b + end, 0);
    list->used = end + 2;
  }
  mem_free(rest);
  return fresh_id;
}

}  // namespace

void dml_set_group_test(DmGroupTest test) { group_test = test; }

int16_t dml_init(DmList* list) {
  if (list) *list = DmList{};
  return 1;
}

void dml_free(DmList* list) {
  if (!list) return;
  mem_free(list->block);
  *list = DmList{};
}

uint8_t* dml_lock(DmList* list) {
  if (!list) return nullptr;
  ++list->lock_count;
  list->address = list->block;
  return list->address;
}

void dml_unlock(DmList* list) {
  if (!list) return;
  if (list->lock_count > 0) --list->lock_count;
  if (list->lock_count == 0) list->address = nullptr;
}

uint8_t* dml_first(const DmList* list) {
  if (!list || !list->address || list->used < 5) return nullptr;
  uint8_t* first = list->address + dml_skip_spans(list->address, 2);
  return get16(first) == 0 ? nullptr : first;
}

uint8_t* dml_last(const DmList* list) {
  if (!list || !list->address || list->used < 5) return nullptr;
  return dml_prev(list->address + list->used - 2);
}

uint8_t* dml_next(const uint8_t* record) {
  if (!record) return nullptr;
  int16_t length = get16(record);
  if (length <= 0) return nullptr;
  const uint8_t* next = record + length + 2;
  for (int16_t w; (w = get16(next)) < 0;) next -= w;
  return get16(next) == 0 ? nullptr : const_cast<uint8_t*>(next);
}

uint8_t* dml_prev(const uint8_t* record) {
  if (!record) return nullptr;
  for (;;) {
    int16_t w = get16(record - 2);
    if (w == 0) return nullptr;
    if (w > 0) return const_cast<uint8_t*>(record - 2 - w);
    record += w;  // back over a free span
  }
}

uint8_t* dml_find(const DmList* list, int32_t id) {
  for (uint8_t* r = dml_first(list); r; r = dml_next(r)) {
    if (get32(r + DML_ID_OFFSET) == id) return r;
  }
  return nullptr;
}

uint8_t* dml_find_nested(const DmList* list, int32_t id) {
  for (uint8_t* r = dml_first(list); r; r = dml_next(r)) {
    if (get32(r + DML_ID_OFFSET) == id) return r;
    const uint8_t* header = group_test ? group_test(r) : nullptr;
    // A header that does not lie wholly inside the record is none.
    if (!header || header < r + DML_RECORD_HEADER || header + sizeof(DmList) > r + get16(r)) {
      continue;
    }
    // The header sits unaligned inside the record; a copy is locked for the
    // search, so the record's own header is left exactly as it was.
    DmList nested;
    std::memcpy(&nested, header, sizeof nested);
    dml_lock(&nested);
    uint8_t* found = dml_find_nested(&nested, id);
    dml_unlock(&nested);
    if (found) return found;
  }
  return nullptr;
}

int32_t dml_add(DmList* list, const void* record) {
  int32_t length, even;
  if (!list || !dml_record_length(record, &length, &even)) return 0;
  MemBlockRef copy;
  if (!dml_own_source(list, record, length, &copy)) return 0;
  bool fresh = !list->block;
  if (fresh) {
    list->block = mem_alloc(4, MEM_MOVABLE | MEM_ZEROINIT);
    list->used = list->block ? 4 : 0;
  }
  int32_t id = 0;
  if (list->block) {
    int32_t end = list->used - 2;
    int32_t at = dml_place(end, even + 2);
    int32_t used = at + even + 4;
    if (MemBlockRef grown = mem_realloc(list->block, used, MEM_MOVABLE)) {
      list->block = grown;
      dml_put_span(grown, end, at);
      dml_put_record(grown, at, static_cast<const uint8_t*>(record), length, even);
      put16(grown + at + even + 2, 0);
      id = dml_new_id();
      put32(grown + at + DML_ID_OFFSET, id);
      list->used = used;
    } else if (fresh) {
      mem_free(list->block);
      list->block = nullptr;
      list->used = 0;
    }
  }
  dml_follow(list);
  mem_free(copy);
  return id;
}

int32_t dml_replace(DmList* list, const void* record, int32_t id) {
  int32_t length, even;
  if (!list || !dml_record_length(record, &length, &even)) return 0;
  int32_t pos = dml_offset_of_id(list, id);
  if (pos < 0) return dml_add(list, record);
  MemBlockRef copy;
  if (!dml_own_source(list, record, length, &copy)) return 0;
  const auto* source = static_cast<const uint8_t*>(record);
  uint8_t* b = list->block;
  int32_t old_even = get16(b + pos);
  int32_t tail = pos + old_even + 2;
  int32_t fresh_id = 0;
  if (even <= old_even) {
    // The record stays where it is; the bytes it no longer needs are taken
    // out as a removal takes a record out. The record itself stays in front
    // of the list's end, so no span can come to stand there.
    if (even < old_even) dml_cut(list, pos + even + 2, old_even - even);
    dml_put_record(b, pos, source, length, even);
    fresh_id = dml_new_id();
    put32(b + pos + DML_ID_OFFSET, fresh_id);
  } else {
    // The record stays where it is unless it would then cross 64 KB; the
    // later records move up.
    fresh_id = dml_put_moving_rest(list, pos, tail, source, length, even);
  }
  dml_follow(list);
  mem_free(copy);
  return fresh_id;
}

int32_t dml_insert_before(DmList* list, const void* record, int32_t before_id) {
  int32_t length, even;
  if (!list || !dml_record_length(record, &length, &even)) return 0;
  int32_t pos = before_id == 0 ? -1 : dml_offset_of_id(list, before_id);
  if (pos < 0) return dml_add(list, record);
  MemBlockRef copy;
  if (!dml_own_source(list, record, length, &copy)) return 0;
  int32_t id =
      dml_put_moving_rest(list, pos, pos, static_cast<const uint8_t*>(record), length, even);
  dml_follow(list);
  mem_free(copy);
  return id;
}

int16_t dml_remove(DmList* list, int32_t offset, int32_t count) {
  if (!list || !dml_is_record(list, offset)) return 0;
  if (count != get16(list->block + offset) + 2) return 0;
  dml_cut(list, offset, count);
  dml_drop_trailing_span(list);
  return 1;
}

int32_t dml_new_id() {
  if (next_id == 0) next_id = 1;
  return static_cast<int32_t>(next_id++);
}

void dml_set_next_id(int32_t id) { next_id = static_cast<uint32_t>(id); }
