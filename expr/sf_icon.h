// The icon functions: walks of the piece's icon tree (siblings, parents and
// the three lists of a node's children, positions in them), icon types and
// titles, the icon log, and the showing, erasing and re-layering of icon
// displays; and GoTo, which continues the flow at another icon. Handlers of
// the system-function table. An icon argument is a NodeId; an invalid icon
// gives 0 or the empty text, and the system's own icons (node 6 or less)
// are never shown, erased or re-layered.
#pragma once

#include "expr/sfunc.h"

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sficon_bindings(int* count);
