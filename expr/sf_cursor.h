// The mouse pointer of the presentation from a calculation (SetCursor,
// ShowCursor): handlers of the system-function table, which hand the work
// to the display's cursors.
#pragma once

#include "expr/sfunc.h"

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sfcurs_bindings(int* count);
