// DrawIcon: the icons of LoadIcon, pixel by pixel through their mask.
#include "win/gdi/internal.h"

namespace win {

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  const IconImage* image = user_icon_image(icon);
  if (!image) return FALSE;
  for (int row = 0; row < image->height; ++row)
    for (int col = 0; col < image->width; ++col) {
      size_t i = static_cast<size_t>(row) * image->width + col;
      if (image->opaque[i]) SetPixel(hdc, x + col, y + row, image->colors[i]);
    }
  return TRUE;
}

}  // namespace win
