// The global atom table: names up to kAtomNameMax bytes, compared without
// regard to case, each counted once per add. String atoms are numbered from
// 0xC000 to 0xFFFF; a name "#n" (n from 1 to 0xBFFF, decimal) is the integer
// atom n, which is never stored and never counted.
//
// The table lives in this process. Other instances of the program ask
// whether a file is open by sending the atom to their windows; that answer
// will cross processes through file locks, not through this table.
#pragma once
#include "win/kernel/types.h"

namespace win {

constexpr int kAtomNameMax = 144;
constexpr ATOM MAXINTATOM = 0xC000;

// The atom of the name, added or counted once more; 0 for a null, empty or
// overlong name, an integer atom out of range, or a full table.
ATOM GlobalAddAtom(LPCSTR name);
// The atom of the name when it is in the table (or an integer atom); else 0.
ATOM GlobalFindAtom(LPCSTR name);
// Copies the name (truncated to size - 1 bytes, NUL-ended); answers its
// length, 0 for an unknown atom or a buffer of no size. An integer atom's
// name is "#n".
UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int size);
// Counts one add off; the name goes when its count reaches 0. Answers 0 on
// success and the atom itself when it is not in the table.
ATOM GlobalDeleteAtom(ATOM atom);

}  // namespace win
