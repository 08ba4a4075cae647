// The printer DC's escapes.
#include "win/gdi/internal.h"

namespace win {

int Escape(HDC, int, int, const void*, void*) { return SP_ERROR; }

}  // namespace win
