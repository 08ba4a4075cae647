// The string functions of the expression language: handlers of the
// system-function table that cut out, reshape and count text.
#pragma once
#include <cstdint>

#include "expr/sfunc.h"

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sfstr_bindings(int* count);
