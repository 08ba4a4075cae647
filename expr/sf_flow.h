// The functions that end or restart the piece from a calculation (Quit,
// QuitRestart, Restart): handlers of the system-function table. None acts
// at once: each posts a command to the icon engine and ends the evaluation
// of the expression, and the command runs after the current engine step.
// TextCopy, TextCut and TextPaste are bound here to the engine's text-entry
// field, which acts on the field of the current interaction; PressKey and
// FlushKeys to the engine's key queue.
#pragma once

#include "expr/sfunc.h"

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sfflow_bindings(int* count);
