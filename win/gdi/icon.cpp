// DrawIcon.
#include "win/gdi/internal.h"

namespace win {

BOOL DrawIcon(HDC, int, int, HICON) { return FALSE; }

}  // namespace win
