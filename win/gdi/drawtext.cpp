// DrawText.
#include "win/gdi/internal.h"

namespace win {

int DrawText(HDC, LPCSTR, int, RECT*, UINT) { return 0; }

}  // namespace win
