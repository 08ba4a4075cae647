// The functions that start another program, open a document with the
// program the desktop has for it, or print it (JumpOut, JumpOutReturn,
// JumpPrintReturn): handlers of the system-function table. Each posts the
// launch as an engine command (core/frame/launch.h) and ends the expression
// there (EVERR_RT_ABORTED); the start runs after the current engine step.
// The third argument is taken and not used.
#pragma once

#include <cstdint>

#include "expr/sfunc.h"

constexpr int16_t SFUNC_ID_JUMP_OUT_RETURN = 31074;
constexpr int16_t SFUNC_ID_JUMP_OUT = 31077;
constexpr int16_t SFUNC_ID_JUMP_PRINT_RETURN = 31082;

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sflaunch_bindings(int* count);
