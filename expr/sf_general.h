// The general functions of a calculation: the presentation window's place
// and size, the menu bar, printing, the beep, waiting for the mouse, the
// piece's trace lines, Initialize, the media functions, the keyboard focus,
// the named-window properties of user-code windows, the functions kept only
// for older pieces, and BackDoor's maintenance operations by number.
#pragma once

#include "expr/sfunc.h"

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sfgen_bindings(int* count);

// A request to the display objects for a named window (DOM_SET_PROPERTY,
// DOM_GET_PROPERTY, DOM_CLOSE_WINDOW), handed in DomMessage::context. The
// object owning a window of that name answers nonzero; to DOM_GET_PROPERTY
// it puts a new text block (strl_dup) into `answer`, which the caller owns.
struct NamedWindowRequest {
  const char* window;
  const char* property;  // null for DOM_CLOSE_WINDOW
  const char* value;     // DOM_SET_PROPERTY only
  MemBlockRef answer;
};
