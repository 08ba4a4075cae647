// The walk over a picture's records, the length table, the state handlers
// and the drawing state's defaults.
#include "display/pig_walk.h"

#include <algorithm>
#include <cstring>

#include "core/mem/bytes.h"
#include "display/color.h"

namespace {

constexpr std::array<int8_t, 256> kLengths = [] {
  std::array<int8_t, 256> t{};
  t[PIG_HEADER] = PIG_HEADER_SIZE;
  for (int op : {1, 2, 4, 16, 33, 34, 48, 49, 64, 65, 66, 67, 73, 82}) t[op] = 2;
  for (int op : {3, 35}) t[op] = 6;
  for (int op : {72, 80, 81}) t[op] = 4;
  for (int op : {6, 14, 38, 46}) t[op] = 8;
  for (int op : {10, 42, 113, 117, 121, 125}) t[op] = 10;
  t[129] = 14;
  for (int op : {133, 137}) t[op] = 18;
  t[5] = -6;
  t[7] = -8;
  for (int op : {12, 44}) t[op] = -7;
  for (int op : {84, 152}) t[op] = -14;
  t[86] = -10;
  t[96] = -74;
  t[101] = -58;
  t[141] = -16;
  return t;
}();

// The opcode and length fields in the order they are stored in while the
// walk reads them.
uint32_t get16(const uint8_t* p, PigByteSwap swap) {
  return swap == PigByteSwap::to_native ? be16_get(p) : le16_get(p);
}
uint32_t get32(const uint8_t* p, PigByteSwap swap) {
  return swap == PigByteSwap::to_native ? be32_get(p) : le32_get(p);
}

// ... and in the order they are to be stored in once the record was walked.
void put_framing(uint8_t* p, uint16_t opcode, int32_t length, bool variable, PigByteSwap swap) {
  auto l = static_cast<uint32_t>(length);
  if (swap == PigByteSwap::to_foreign) {
    be16_put(p, opcode);
    if (variable) be32_put(p + 2, l);
  } else {
    le16_put(p, opcode);
    if (variable) le32_put(p + 2, l);
  }
}

// --- State handlers ----------------------------------------------------------------

PigDrawState& state_of(PigStream* s) { return *s->state; }

uint32_t color_at(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

int16_t fill_on(PigStream* s) {
  state_of(s).style.fill_on = 1;
  return 0;
}
int16_t fill_off(PigStream* s) {
  state_of(s).style.fill_on = 0;
  return 0;
}
int16_t fill_color(PigStream* s) {
  state_of(s).style.fill_color = color_at(s->record + 2);
  return 0;
}
int16_t fill_back_color(PigStream* s) {
  state_of(s).style.fill_back_color = color_at(s->record + 2);
  return 0;
}
int16_t fill_pattern(PigStream* s) {
  std::memcpy(state_of(s).style.fill_pattern, s->record + 2, 8);
  return 0;
}
int16_t nothing(PigStream*) { return 0; }
int16_t line_on(PigStream* s) {
  state_of(s).style.pen_on = 1;
  return 0;
}
int16_t line_off(PigStream* s) {
  state_of(s).style.pen_on = 0;
  return 0;
}
int16_t pen_size(PigStream* s) {
  state_of(s).style.pen_width = static_cast<int16_t>(le16_get(s->record + 2));
  state_of(s).style.pen_height = static_cast<int16_t>(le16_get(s->record + 4));
  return 0;
}
int16_t line_color(PigStream* s) {
  state_of(s).style.pen_color = color_at(s->record + 2);
  return 0;
}
int16_t line_back_color(PigStream* s) {
  state_of(s).style.pen_back_color = color_at(s->record + 2);
  return 0;
}
int16_t line_pattern(PigStream* s) {
  std::memcpy(state_of(s).style.pen_pattern, s->record + 2, 8);
  return 0;
}
int16_t state_flag_on(PigStream* s) {
  state_of(s).style.field_b = 1;
  return 0;
}
int16_t state_flag_off(PigStream* s) {
  state_of(s).style.field_b = 0;
  return 0;
}
int16_t arrows(PigStream* s) {
  state_of(s).style.arrows = s->record[2];
  return 0;
}
int16_t no_arrows(PigStream* s) {
  state_of(s).style.arrows = 0;
  return 0;
}
int16_t transfer_mode(PigStream* s) {
  state_of(s).style.ink_mode = s->record[2];
  return 0;
}
int16_t shape_flags(PigStream* s) {
  state_of(s).style.field_a = s->record[2];
  return 0;
}

// The entries the state's colour table has room for.
int32_t table_room(MemBlockRef table) {
  return std::min(PIG_COLOR_TABLE_ENTRIES, std::max(0, (mem_size(table) - 40) / 4));
}

// The colours a colour table holds: its used count, no more than its room.
uint32_t table_used(MemBlockRef table) {
  auto room = static_cast<uint32_t>(table_room(table));
  return room == 0 ? 0 : std::min(le32_get(table + 32), room);
}

// A colour table: the colours of the bitmaps that follow, as many as the
// record holds and the table has room for. A table too small for its header
// grows to the full size.
int16_t color_table(PigStream* s) {
  PigDrawState& state = state_of(s);
  state.palette_map_active = 0;
  if (!state.color_table) {
    state.color_table = mem_alloc(PIG_COLOR_TABLE_BYTES, MEM_MOVABLE | MEM_ZEROINIT);
    if (!state.color_table) return PIG_ERR_NO_MEMORY;
  } else if (mem_size(state.color_table) < 40) {
    MemBlockRef grown = mem_realloc(state.color_table, PIG_COLOR_TABLE_BYTES, 0);
    if (!grown) return PIG_ERR_NO_MEMORY;
    state.color_table = grown;
  }
  uint8_t* t = state.color_table;
  uint32_t n = le32_get(s->record + 6);
  uint32_t m = std::min<uint32_t>(
      {n, static_cast<uint32_t>(table_room(t)), static_cast<uint32_t>(s->length - 10) / 4});
  std::memset(t, 0, 40);
  le32_put(t, 40);
  le16_put(t + 12, 1);
  le16_put(t + 14, 8);
  le32_put(t + 32, m);
  std::memcpy(t + 40, s->data + s->offset + 10, 4 * m);
  return 0;
}

// The screen's colours in bits per pixel (planes times bits).
int screen_depth() {
  win::HDC dc = win::GetDC(0);
  if (!dc) return 0;
  int depth = win::GetDeviceCaps(dc, win::PLANES) * win::GetDeviceCaps(dc, win::BITSPIXEL);
  win::ReleaseDC(0, dc);
  return depth;
}

// A palette map made for the palette installed now turns the colour table
// into palette indices on a 256-colour screen; else the colours stay.
int16_t palette_map(PigStream* s) {
  PigDrawState& state = state_of(s);
  if (!state.color_table) return 0;
  uint32_t checksum = le32_get(s->record + 10);
  if (checksum == 0 || checksum != color_palette_checksum()) return 0;
  if (screen_depth() != 8) return 0;
  // One index for each colour the table holds, as many as the map counts
  // and its record holds.
  uint32_t count = le16_get(s->record + 6);
  uint32_t m = std::min<uint32_t>(
      {count, table_used(state.color_table), static_cast<uint32_t>(s->length - 14)});
  const uint8_t* index = s->data + s->offset + 14;
  for (uint32_t i = 0; i < m; ++i) le16_put(state.color_table + 40 + 2 * i, index[i]);
  state.palette_map_active = 1;
  return 0;
}

}  // namespace

int8_t pig_length_of(uint16_t opcode) { return opcode < kLengths.size() ? kLengths[opcode] : 0; }

void pig_clear_handlers(PigHandlerTable* table) { table->slots.fill(nullptr); }

void pig_fill_state_handlers(PigHandlerTable* table) {
  pig_clear_handlers(table);
  auto& t = table->slots;
  t[PIG_FILL_ON] = fill_on;
  t[PIG_FILL_OFF] = fill_off;
  t[PIG_FILL_COLOR] = fill_color;
  t[PIG_FILL_PATTERN] = fill_pattern;
  for (int op : {12, 16, 44, 48}) t[op] = nothing;
  t[PIG_FILL_BACK_COLOR] = fill_back_color;
  t[PIG_LINE_ON] = line_on;
  t[PIG_LINE_OFF] = line_off;
  t[PIG_PEN_SIZE] = pen_size;
  t[PIG_LINE_COLOR] = line_color;
  t[PIG_LINE_PATTERN] = line_pattern;
  t[PIG_LINE_BACK_COLOR] = line_back_color;
  t[PIG_STATE_FLAG_ON] = state_flag_on;
  t[PIG_STATE_FLAG_OFF] = state_flag_off;
  t[PIG_ARROWS] = arrows;
  t[PIG_NO_ARROWS] = no_arrows;
  t[PIG_TRANSFER_MODE] = transfer_mode;
  t[PIG_SHAPE_FLAGS] = shape_flags;
  t[PIG_PALETTE_MAP] = palette_map;
  t[PIG_COLOR_TABLE] = color_table;
}

void pig_init_state(PigDrawState* state) {
  *state = PigDrawState{};
  GraphicStyle& g = state->style;
  g.ink_mode = 0;
  g.field_a = 1;
  g.field_b = 0;
  g.arrows = 0;
  g.fill_on = 1;
  g.fill_color = 0;
  g.fill_back_color = 0x00FFFFFF;
  g.pen_on = 1;
  g.pen_width = 1;
  g.pen_height = 1;
  g.pen_color = 0;
  g.pen_back_color = 0x00FFFFFF;
}

int16_t pig_run(PigStream* stream, const PigHandlerTable* table, int16_t highest) {
  return pig_run_ex(stream, table, highest, PigByteSwap::off);
}

int16_t pig_run_ex(PigStream* s, const PigHandlerTable* table, int16_t highest, PigByteSwap swap) {
  s->walked = 0;
  if (s->count <= 0) return 0;
  int32_t top = std::clamp<int32_t>(highest, -1, 255);
  for (;;) {
    int64_t left = int64_t{s->end} - s->offset;
    if (s->offset < 0 || left < 2) return PIG_ERR_PAST_END;
    uint8_t* at = s->data + s->offset;
    auto opcode = static_cast<uint16_t>(get16(at, swap));
    int32_t table_length = opcode <= top ? pig_length_of(opcode) : 0;
    bool variable = table_length <= 0;
    int64_t length = table_length;
    int32_t fixed = table_length;
    if (variable) {
      // The opcode, the length field and the fixed part lie inside the record.
      if (left < 6) return PIG_ERR_PAST_END;
      length = get32(at + 2, swap);
      fixed = std::max(6, -table_length);
      if (length < fixed) return PIG_ERR_PAST_END;
    }
    if (length > left) return PIG_ERR_PAST_END;
    PigHandler handler = opcode <= top ? table->slots[opcode] : nullptr;
    if (handler) {
      std::memcpy(s->fixed_copy, at, static_cast<size_t>(fixed));
      s->record = s->fixed_copy;
      s->opcode = opcode;
      s->length = static_cast<int32_t>(length);
      s->fixed = fixed;
      if (int16_t rc = handler(s)) return rc;
    }
    s->offset += static_cast<int32_t>(length);
    if (swap != PigByteSwap::off) {
      put_framing(at, opcode, static_cast<int32_t>(length), variable, swap);
    }
    if (++s->walked >= s->count) return 0;
  }
}
