// LoadBitmap: bitmap resources of a module, and the layer's own artwork.
#include "win/gdi/gdi.h"

namespace win {

HBITMAP LoadBitmap(HINSTANCE, LPCSTR) { return 0; }

}  // namespace win
