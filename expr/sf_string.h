// The string functions of the expression language: handlers of the
// system-function table that cut out, reshape and count text.
//
// They step characters by the string library's double-byte flag, as text
// matching does. The line functions' delimiter is one character, a
// double-byte one whole. Char reads key texts (key_parse). Replace and
// ReplaceWord build their result from the text as given, so a replacement
// is never matched again. A result too large for a block (RepeatString:
// beyond the largest global block, 16 MB less 64 KB; Replace and
// ReplaceWord: beyond 16 MB) is the empty text.
#pragma once
#include <cstdint>

#include "expr/sfunc.h"

// The start of the next number at or after the position, null when none;
// the position is moved to the number's end. A number is an optional sign,
// then digits with an optional decimal character and digits, or a decimal
// character and at least one digit (the locale's sets).
const char* sfstr_next_number(const char** position);
int32_t sfstr_count_numbers(const char* text);
// The n-th number (from 1) as a number value; the integer 0 when none.
void sfstr_get_number(Value* out, const char* text, int32_t n);

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sfstr_bindings(int* count);
