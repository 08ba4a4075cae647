// The walk over a PIG picture's records (pig_format.h has the records): the
// opcode length table that frames them, the handler tables indexed by
// opcode, the drawing state the state records change, and the standard
// state handlers that every drawing and hit-testing table starts from.
//
// A record of a positive table length L is L bytes long, its opcode
// included. Any other record is of variable length: its whole length is the
// 32-bit value at offset 2 and its fixed part is -L bytes. Opcodes above the
// walk's highest opcode are of variable length with no handler.
//
// The walk trusts no length: a record is walked only when its length holds
// at least its opcode, length field and fixed part and ends inside the
// picture (PIG_ERR_PAST_END otherwise, before its handler runs), so a walk
// always moves forward and never reads past the picture's end.
#pragma once
#include <array>
#include <cstdint>

#include "display/gfx.h"
#include "display/pig_format.h"

// The signed length of each opcode (see above).
int8_t pig_length_of(uint16_t opcode);

struct PigHandlerTable {
  std::array<PigHandler, 256> slots{};
};

void pig_clear_handlers(PigHandlerTable* table);
// Clears the table and installs the state handlers.
void pig_fill_state_handlers(PigHandlerTable* table);

// Walks the stream's picture from its current offset through the table:
// 0 when the stream's count of records was walked, else the first nonzero
// handler result or PIG_ERR_PAST_END. `highest` is the highest opcode whose
// length the table knows (callers pass PIG_HIGHEST_OPCODE).
[[nodiscard]] int16_t pig_run(PigStream* stream, const PigHandlerTable* table, int16_t highest);
// The same converting each record's opcode and length between byte orders
// as it goes: to_native reads them in the other order and stores them in
// this machine's, to_foreign the other way. The handlers see the fixed part
// as it is stored while they run and convert the record's own fields.
[[nodiscard]] int16_t pig_run_ex(PigStream* stream, const PigHandlerTable* table, int16_t highest,
                                 PigByteSwap swap);

// The state that the state records change, one per walk (pig_init_state
// gives its defaults). Its style is the shapes' drawing style: the transfer
// mode is its ink mode, the line fields its pen fields.
struct PigDrawState {
  GraphicStyle style;
  // A BITMAPINFO block (header and room for its entries) owned by whoever
  // ran the walk; pig_free_state frees it.
  MemBlockRef color_table = nullptr;
  int16_t palette_map_active = 0;  // 1: the table holds 16-bit palette indices
  int16_t reserved = 0;
};
