// The arithmetic, random-number, date and synchronisation functions of the
// expression language: handlers of the system-function table.
//
// Day numbers count days since 31 December 1899 (25,568 is 1 January 1970);
// the date functions take them in 25,568 .. 49,709 (5 February 2036, the
// last whole day of the 32-bit clock of seconds), a negative one as the
// last; DateToNum answers in the same range.
//
// Every step from a real to an integer goes through ev_real_to_int, and the
// functions give a defined result where the operation has none: MOD by 0
// (and -2147483648 by -1) is 0, Round and Random take integer parts in
// double, a Random step that is not a number draws as a step of 0, SQRT is
// the root of the magnitude (pieces rely on it).
//
// SyncWait holds the flowline stepper and runs engine steps itself until
// the synchronisation clock has counted its seconds, another icon is
// executing or a close command waits; it touches neither the pause state
// nor the presentation window, so a jump the engine makes during the wait
// ends the evaluation (-6) after the call.
#pragma once
#include <cstdint>

#include "expr/sfunc.h"

constexpr uint32_t SFMATH_FIRST_DAY = 25568;
constexpr uint32_t SFMATH_LAST_DAY = 49709;

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sfmath_bindings(int* count);
