// Value: the one datum of the expression language, 16 bytes, the same in
// memory, on the evaluator's stack, in the user-variable table and in saved
// list elements. Byte 0 is reserved (0), byte 1 the ValueType, bytes 2-15 the
// payload, little-endian:
//
//   VT_STRING   2 StringStorage, 3 character-set state (0 here), 4-7 length
//               with the NUL (int32), 8-15 the text or its locator
//   VT_INTEGER  2-5 int32
//   VT_REAL     2-9 IEEE double (unaligned)
//   VT_REF      2-7 a variable reference (evaluator stack only)
//   VT_SYMBOL   2-5 symbol id
//   5..9 lists  2-5 reference id, 6-9 the object's serial number, 10-13 the
//               reference entry's generation (together they tell a stale
//               reference from a live one)
//
// Locators hold no host pointer: a STR_BLOCK text is the 16-bit handle of
// its global block (bytes 8-11); a STR_CONST text is the handle of the block
// it lies in (bytes 8-9) and its offset there (bytes 10-13).
//
// The all-zero record is the empty string and the cleared state of a value.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"

struct Value {
  uint8_t reserved;
  uint8_t type;
  uint8_t payload[14];
};
static_assert(sizeof(Value) == 16);

// ValueType.
constexpr uint8_t VT_STRING = 0;
constexpr uint8_t VT_INTEGER = 1;
constexpr uint8_t VT_REAL = 2;
constexpr uint8_t VT_REF = 3;
constexpr uint8_t VT_SYMBOL = 4;
constexpr uint8_t VT_RECT = 5;
constexpr uint8_t VT_POINT = 6;
constexpr uint8_t VT_LIST = 7;
constexpr uint8_t VT_PROPLIST = 8;
constexpr uint8_t VT_EVENT = 9;
// Conversion targets only, never stored in a value.
constexpr uint8_t VT_NUMBER = 16;
constexpr uint8_t VT_ANY = 18;

// StringStorage.
constexpr uint8_t STR_INLINE = 0;
constexpr uint8_t STR_BLOCK = 1;
constexpr uint8_t STR_RECORD = 2;
constexpr uint8_t STR_VARRECORD = 3;
constexpr uint8_t STR_CONST = 4;

// Texts of the string table.
constexpr int16_t EV_STR_TRUE_WORDS = 53;
constexpr int16_t EV_STR_FALSE_WORDS = 54;

// The evaluator's error word, and its code for memory that ran out.
constexpr int16_t EVERR_NO_MEMORY = 11;
extern int16_t ev_error_word;

inline bool ev_is_list_type(uint8_t type) { return type >= VT_RECT && type <= VT_EVENT; }

// Payload fields, read and written byte by byte at `offset` of the value.
int32_t ev_get_i32(const Value* value, int offset);
void ev_put_i32(Value* value, int offset, int32_t v);
int32_t ev_get_int(const Value* value);  // bytes 2-5
double ev_get_real(const Value* value);  // bytes 2-9
uint8_t ev_get_storage(const Value* value);
int32_t ev_get_length(const Value* value);  // with the NUL

void ev_clear_value(Value* value);
// 1, or 0 when memory ran out (the value then holds the first 7 bytes of the
// text inline, length 8).
int16_t ev_set_string(Value* value, const char* text);
// Takes over a global text block (null: the empty string).
void ev_set_string_block(Value* value, MemBlockRef block);
// A borrowed text that lies inside a global block (a string constant of a
// compiled block); 0, the value cleared, when `text` lies in no block.
int16_t ev_set_const_string(Value* value, const char* text);
// A string held in a record: STR_RECORD with a record id, STR_VARRECORD with
// a record number; the length is the text's with its NUL.
void ev_set_record_string(Value* value, uint8_t storage, int32_t locator, int32_t length);
void ev_set_integer(Value* value, int32_t v);
void ev_set_real(Value* value, double v);
void ev_set_symbol(Value* value, int32_t id);
void ev_set_typed(Value* value, uint8_t type, int32_t payload);

// The text of an inline, block or constant string where it lies; null for a
// text held in a record, for a stale block or for another storage code.
// Callers read strings through exvar_lock_data, which also loads records.
const char* ev_string_address(const Value* value);

int16_t ev_is_empty_string(const Value* value);
// Releases what the value owns (the block of a STR_BLOCK string, whose
// locator is zeroed; one reference of a list); the type byte stays.
void ev_free_value(Value* value);
// 0, ERR_NO_MEMORY or ERR_STALE_REF; the destination is not freed first.
int16_t ev_copy_value(Value* destination, const Value* source);
int16_t ev_values_equal(const Value* a, const Value* b);
int16_t ev_compare_strings(const Value* a, const Value* b);
// 1 when the text is one of the words of string 53 (which = 1) or 54 (0).
int16_t ev_is_truth_word(const char* text, int16_t which);
// The value becomes the integer 0 or 1, which is also the answer. A list is
// true while its reference is live; its reference is released.
int16_t ev_truth(Value* value);
// Conversion in place to a ValueType, VT_NUMBER or VT_ANY. The number format
// is a text style's: its high word the width flags, its low word the format
// flags of the number formatter; with use-defaults the default formats.
void ev_convert(Value* value, uint8_t target);
void ev_convert_fmt(Value* value, uint8_t target, uint32_t number_format, int16_t use_defaults);
// The part of the conversion where the source or the target is a list type.
void ev_convert_object(Value* value, uint8_t target, uint32_t number_format, int16_t use_defaults);
// The text of an integer or a real: 1, or 0 (error word 11) when memory ran
// out.
int16_t ev_number_text(const Value* number, Value* out, int16_t use_defaults,
                       uint32_t number_format);
// Real to integer: truncated toward zero through a checked 64-bit integer
// (not-a-number gives 0, out of range saturates), then its low 32 bits.
int32_t ev_real_to_int(double v);
