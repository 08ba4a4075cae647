// Fonts and text.
#include "win/gdi/internal.h"

namespace win::gdi {
void fonts_reset() {}
}  // namespace win::gdi
