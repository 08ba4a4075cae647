// The arithmetic, random-number, date and synchronisation functions of the
// expression language: handlers of the system-function table.
//
// Day numbers count days since 31 December 1899 (25,568 is 1 January 1970);
// the date functions take them in 25,568 .. 49,709 (5 February 2036, the
// last whole day of the 32-bit clock of seconds).
#pragma once
#include <cstdint>

#include "expr/sfunc.h"

constexpr uint32_t SFMATH_FIRST_DAY = 25568;
constexpr uint32_t SFMATH_LAST_DAY = 49709;

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sfmath_bindings(int* count);
