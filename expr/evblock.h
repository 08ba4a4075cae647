// CompiledBlock: the stored form of an expression or a script. One global
// block, little-endian in memory:
//
//   0  u16  total size in bytes
//   2  u16  start of the code, in 4-byte units
//   4  u16  start of the token stream in bytes, 0 when there is none
//   6  ...  constants, zero padding up to the code
//   code    instructions {u16 opcode, u16 operand}, OP_END last
//   tokens  the token stream of the scanner, up to the total size
//
// Constants are addressed by their byte offset from the block's start.
// Blocks from files are checked (ev_block_check) before they are swapped or
// run; the walkers and the evaluator then trust them.
//
// Also here: the printing of the token stream back to source text, the
// resolution of variable names and "@" icon references, the compile error
// texts. A block prints back (ev_scana_block_text) with the locale's
// decimal and list characters of the moment. The texts of compile errors
// are strings 64 + error of the string table (33-42 among them); 46 has
// none.
#pragma once
#include <cstdint>
#include <string>

#include "core/mem/mem.h"
#include "engine/services.h"
#include "expr/var.h"

struct CompiledBlock {
  uint16_t size;
  uint16_t code_start;  // in 4-byte units
  uint16_t token_start;
};

// EvOpcode.
constexpr uint16_t OP_END = 0;
constexpr uint16_t OP_PUSH_REAL = 1;
constexpr uint16_t OP_PUSH_STRING = 2;
constexpr uint16_t OP_PUSH_SMALL = 3;
constexpr uint16_t OP_PUSH_INT = 7;
constexpr uint16_t OP_PUSH_VAR = 8;
constexpr uint16_t OP_PUSH_REF = 9;
constexpr uint16_t OP_ASSIGN = 10;
constexpr uint16_t OP_UNARY = 11;
constexpr uint16_t OP_BINARY = 12;
constexpr uint16_t OP_COMPARE = 13;
constexpr uint16_t OP_CALL = 14;
constexpr uint16_t OP_REPLACE_UNDER = 15;
constexpr uint16_t OP_AND_JUMP = 16;
constexpr uint16_t OP_OR_JUMP = 17;
constexpr uint16_t OP_JUMP_FALSE = 18;
constexpr uint16_t OP_JUMP = 19;
constexpr uint16_t OP_DISCARD = 20;
constexpr uint16_t OP_PUSH_VAR_AT = 21;
constexpr uint16_t OP_PUSH_STRING_HIGH = 22;
constexpr uint16_t OP_PUSH_HOOKED = 23;
constexpr uint16_t OP_PUSH_SYMBOL = 24;
constexpr uint16_t OP_NEW_LIST = 25;
constexpr uint16_t OP_NEW_PROPLIST = 26;
constexpr uint16_t OP_LIST_APPEND = 27;
constexpr uint16_t OP_LIST_ADD_PROP = 28;
constexpr uint16_t OP_INDEX_GET = 29;
constexpr uint16_t OP_INDEX_SET = 30;
constexpr uint16_t OP_PUSH_REF_AT = 31;
constexpr uint16_t OP_ASSIGN_REF = 32;
constexpr uint16_t OP_LOOP_FETCH = 33;
constexpr uint16_t OP_LOOP_FETCH_INDEXED = 34;
constexpr uint16_t OP_DUP = 35;
constexpr uint16_t OP_LAST = 35;

// Texts of the string table.
constexpr int16_t EV_STR_COMPILE_ERROR = 64;  // + error number
constexpr int16_t EV_STR_DELETED_VARIABLE = 1236;
constexpr int16_t EV_STR_DELETED_FUNCTION = 7715;
// The highest compile error number.
constexpr int16_t EV_LAST_COMPILE_ERROR = 46;

// --- Walkers -------------------------------------------------------------------

const uint8_t* ev_code_start(const CompiledBlock* block);
const uint8_t* ev_code_end(const CompiledBlock* block);      // the tokens or the total size
const uint8_t* ev_token_stream(const CompiledBlock* block);  // null when none
const uint8_t* ev_token_end(const CompiledBlock* block);
uint16_t ev_operand_at(const CompiledBlock* block, int32_t instruction);
uint16_t ev_opcode_at(const CompiledBlock* block, int32_t instruction);

// One instruction with its constant (null and 0 when it names none).
struct EvInstr {
  int32_t index;
  uint16_t opcode;
  uint16_t operand;
  const uint8_t* constant;
  int32_t constant_size;
};
// 1 with the first instruction, 0 when the code is empty.
int16_t ev_instr_begin(const CompiledBlock* block, EvInstr* out);
// 1 with the next one, 0 after OP_END or at the end of the code.
int16_t ev_instr_next(const CompiledBlock* block, EvInstr* io);
// 1 when the opcode's operand is a constant offset.
int16_t ev_opcode_has_constant(uint16_t opcode);

// One token of a token stream.
struct EvTokenCursor {
  const uint8_t* start;
  const uint8_t* end;
  const uint8_t* pos;  // the token
  uint8_t code;
  const uint8_t* data;  // its data, null when none
  int32_t data_length;
  int32_t length;  // bytes the whole entry takes
};
void ev_tokens_init(EvTokenCursor* cursor, const uint8_t* start, const uint8_t* end);
int16_t ev_tokens_begin(const CompiledBlock* block, EvTokenCursor* cursor);
// Reads the token at the cursor: 1, or 0 at the end or at a damaged entry.
int16_t ev_tokens_read(EvTokenCursor* cursor);
// Moves past the token read: 1 when another follows.
int16_t ev_tokens_next(EvTokenCursor* cursor);
void ev_tokens_seek(EvTokenCursor* cursor, int32_t offset);

// 0, or ERR_FILE_DAMAGED when the block is not whole: sizes inside the
// block of `size` bytes, constants inside the constants area, texts ended,
// opcodes known, jump targets inside the code, tokens whole.
int16_t ev_block_check(const void* block, int32_t size);
// Converts a block between big-endian and native order in place: 0, or
// ERR_FILE_DAMAGED (the block unchanged) when it is not whole.
int16_t ev_swap_block(void* block, int32_t size, int16_t to_native);

// Calls callback(data, kind, context) for each VariableRef constant (kind
// 0, 6 bytes) and each call's function id (kind 1, 2 bytes); a 0 answer
// stops the walk (answer 0). Changes are written back, and to the tokens.
using EvBlockWalkProc = int16_t (*)(uint8_t* data, int16_t kind, void* context);
int16_t ev_block_walk(CompiledBlock* block, EvBlockWalkProc callback, void* context,
                      int16_t* changed);

// --- Names ---------------------------------------------------------------------

// 0 or a compile error. The title is null for a name without "@", empty
// for a dynamic reference ("@" alone).
int16_t ev_resolve_name(NodeId context, const char* name, const char* title, uint16_t icon,
                        VariableRef* out);
int16_t ev_resolve_icon_title(NodeId context, const char* title, uint16_t* icon);
int16_t ev_var_assignable(uint16_t id);

// --- Printing ------------------------------------------------------------------

// The printed form of one token.
std::string ev_scana_token_text(NodeId context, const EvTokenCursor* token);
// The source text of a token stream.
std::string ev_scana_tokens_text(NodeId context, const uint8_t* start, const uint8_t* end);
// A new global text block with the block's source text, 0 when none.
MemBlockRef ev_scana_block_text(NodeId context, const CompiledBlock* block);
// Maps a token position to the offset and length of its text in the source.
void ev_scana_error_span(NodeId context, const char* source, const std::string& tokens,
                         int32_t* offset, int32_t* length);
// 1 when the block is a single string literal with only layout around it.
int16_t ev_scana_is_plain_string(const CompiledBlock* block);
// 1 when the compiled block held in that property item of the icon is more
// than a plain string literal; 0 for a plain string literal, and when the
// item is absent or holds no whole block (in either byte order).
int16_t ev_scana_attr_is_expression(NodeId icon, uint16_t attribute);

// A new global block with the message of a compile error.
MemBlockRef ev_error_text(int16_t error, const char* source, int32_t offset, int32_t length);
