// LoadBitmap: bitmap resources of a module, and the layer's own artwork.
//
// An RT_BITMAP resource is a packed DIB: BITMAPINFOHEADER, its colour table,
// then the bits. A 1-bit DIB whose two colours are black and white becomes a
// monochrome bitmap (drawn in the text and background colours of the
// context it is copied to); every other DIB a bitmap in the screen's format.
#include <array>
#include <vector>

#include "win/gdi/gdi.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"

namespace win {

namespace {

uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void wr32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr uint32_t kMaxSide = 32767;
constexpr uint64_t kMaxPixels = 1u << 24;

// The header of a packed DIB of `size` bytes, checked: the colour table and,
// for uncompressed bits, every row lie inside; compressed runs are bounded
// by the resource's end (rle_bytes) when they are decoded.
struct Packed {
  int width = 0, height = 0;
  int bits = 0;
  bool monochrome = false;
  size_t bits_offset = 0;
  uint32_t rle_bytes = 0;  // 0 for uncompressed bits
};

bool parse_packed(const uint8_t* p, size_t size, Packed& out) {
  if (size < 40) return false;
  const uint32_t header = rd32(p);
  const auto width = static_cast<int32_t>(rd32(p + 4));
  const auto height = static_cast<int32_t>(rd32(p + 8));
  const uint16_t planes = rd16(p + 12);
  const uint16_t bits = rd16(p + 14);
  const uint32_t compression = rd32(p + 16);
  const uint32_t used = rd32(p + 32);
  if (header < 40 || header > size || planes != 1) return false;
  if (width <= 0 || static_cast<uint32_t>(width) > kMaxSide || height == 0 ||
      height < -static_cast<int32_t>(kMaxSide) || height > static_cast<int32_t>(kMaxSide))
    return false;
  const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
  if (static_cast<uint64_t>(width) * rows > kMaxPixels) return false;
  size_t table = 0;
  if (bits <= 8) {
    if (bits != 1 && bits != 4 && bits != 8) return false;
    const uint32_t max = 1u << bits;
    table = 4 * static_cast<size_t>(used == 0 || used > max ? max : used);
  } else if (bits != 16 && bits != 24 && bits != 32) {
    return false;
  } else {
    // The masks, then the colours a deeper DIB may list for palette devices.
    table = (compression == BI_BITFIELDS ? 12 : 0) + 4 * static_cast<size_t>(used);
  }
  if (size - header < table) return false;
  const size_t bits_offset = header + table;
  if (compression == BI_RGB || compression == BI_BITFIELDS) {
    const size_t row = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    if ((size - bits_offset) / row < rows) return false;
  } else if (compression == BI_RLE8 || compression == BI_RLE4) {
    // The runs' size, when the header gives it, lies inside; at least an end
    // mark does. Without it the runs may take the rest of the resource, and
    // no more: its memory block is longer than the resource.
    const uint32_t image = rd32(p + 20);
    if (size - bits_offset < (image > 2 ? image : 2)) return false;
    out.rle_bytes = image != 0 ? image : static_cast<uint32_t>(size - bits_offset);
  } else {
    return false;
  }
  out.width = width;
  out.height = static_cast<int>(rows);
  out.bits = bits;
  out.bits_offset = bits_offset;
  if (bits == 1 && table == 8) {
    const uint32_t a = rd32(p + header) & 0xFFFFFF, b = rd32(p + header + 4) & 0xFFFFFF;
    out.monochrome = (a == 0 && b == 0xFFFFFF) || (a == 0xFFFFFF && b == 0);
  }
  return true;
}

HBITMAP from_packed(const uint8_t* p, size_t size) {
  Packed d;
  if (!parse_packed(p, size, d)) return 0;
  HDC dc = CreateCompatibleDC(0);
  if (!dc) return 0;
  const int depth = d.monochrome ? 1 : GetDeviceCaps(dc, BITSPIXEL);
  // Runs are decoded up to the header's image size: a copy of the header
  // and colour table gives it when the DIB leaves it 0.
  std::vector<uint8_t> header;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(p);
  if (d.rle_bytes != 0 && rd32(p + 20) == 0) {
    header.assign(p, p + d.bits_offset);
    wr32(&header[20], d.rle_bytes);
    info = reinterpret_cast<const BITMAPINFO*>(header.data());
  }
  HBITMAP bitmap = CreateBitmap(d.width, d.height, 1, static_cast<UINT>(depth), nullptr);
  if (bitmap && SetDIBits(dc, bitmap, 0, static_cast<UINT>(d.height), p + d.bits_offset, info,
                          DIB_RGB_COLORS) == 0) {
    DeleteObject(bitmap);
    bitmap = 0;
  }
  DeleteDC(dc);
  return bitmap;
}

// The system-menu box as the system draws it, twice: the left half the box
// of a main window (a long bar), the right half the box of a document
// window (a short bar), each 18 pixels square. '+' is the button face,
// '.' white, '#' black, 'o' the shadow.
constexpr int kCloseWidth = 36, kCloseHeight = 18;
constexpr std::array<const char*, kCloseHeight> kClose = {
    "++++++++++++++++++++++++++++++++++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
    "++##############+++++++#######++++++",  //
    "++#............#o++++++#.....#o+++++",  //
    "++##############o++++++#######o+++++",  //
    "+++oooooooooooooo+++++++ooooooo+++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
    "++++++++++++++++++++++++++++++++++++",  //
};

HBITMAP close_box() {
  HDC dc = CreateCompatibleDC(0);
  if (!dc) return 0;
  HBITMAP bitmap = CreateBitmap(kCloseWidth, kCloseHeight, 1,
                                static_cast<UINT>(GetDeviceCaps(dc, BITSPIXEL)), nullptr);
  if (bitmap) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int y = 0; y < kCloseHeight; ++y)
      for (int x = 0; x < kCloseWidth; ++x) {
        const char c = kClose[static_cast<size_t>(y)][x];
        SetPixel(dc, x, y,
                 c == '#'   ? RGB(0, 0, 0)
                 : c == '.' ? RGB(255, 255, 255)
                 : c == 'o' ? RGB(128, 128, 128)
                            : RGB(192, 192, 192));
      }
    SelectObject(dc, old);
  }
  DeleteDC(dc);
  return bitmap;
}

}  // namespace

HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
  if (instance == 0) {
    // The system's bitmaps: only the ones the layer draws itself.
    if (IS_INTRESOURCE(name) && reinterpret_cast<uintptr_t>(name) == OBM_CLOSE) return close_box();
    return 0;
  }
  HRSRC found = FindResource(instance, name, MAKEINTRESOURCE(RT_BITMAP));
  if (!found) return 0;
  HGLOBAL loaded = LoadResource(instance, found);
  if (!loaded) return 0;
  const auto* p = static_cast<const uint8_t*>(LockResource(loaded));
  HBITMAP bitmap = p ? from_packed(p, SizeofResource(instance, found)) : 0;
  UnlockResource(loaded);
  FreeResource(loaded);
  return bitmap;
}

}  // namespace win
