// Packed DIBs from the fuzzer, drawn with StretchDIBits or SetDIBitsToDevice
// onto an 8-bit or a 32-bit screen, or loaded into a bitmap and written back
// with GetDIBits: the header, colour table and bits lie in one global memory
// block, as the player keeps them, so the bits are bounded by the block. The
// bits GetDIBits writes go to a buffer of exactly the size it asked for.
#include <cstdint>
#include <cstring>
#include <vector>

#include "win/gdi/gdi.h"
#include "win/kernel/global.h"
#include "win/user/testhost.h"

namespace {

// The screen of the depth asked for; a new one when the depth changes. The
// last one stays to the end of the process: the window layer's own statics
// may be gone before a static host would be destroyed.
win::HDC screen_of(int bpp) {
  static win::UserTestHost* host = nullptr;
  static win::HDC screen = 0;
  static int depth = 0;
  if (depth != bpp) {
    if (screen) win::ReleaseDC(0, screen);
    win::gdi_detach();
    delete host;
    host = new win::UserTestHost("", 64, 48, bpp);
    win::gdi_attach();
    screen = win::GetDC(0);
    depth = bpp;
  }
  return screen;
}

// GetDIBits of a bitmap loaded from the DIB, in the format the flags choose,
// with no stated size, the exact size or half of it.
void get_bits(win::HDC screen, const win::BITMAPINFO* info, const uint8_t* bits, uint8_t how,
              uint8_t dw, uint8_t fmt) {
  int w = (info->bmiHeader.biWidth & 0x3F) + 1;
  int h = (info->bmiHeader.biHeight & 0x1F) + 1;
  win::HBITMAP bm = win::CreateCompatibleBitmap(screen, w, h);
  if (!bm) return;
  win::SetDIBits(screen, bm, 0, static_cast<win::UINT>(h), bits, info,
                 (how & 2) ? win::DIB_PAL_COLORS : win::DIB_RGB_COLORS);
  static constexpr win::WORD kDepths[] = {1, 4, 8, 16, 24, 32};
  win::WORD bpp = kDepths[fmt % 6];
  bool rle = (fmt & 0x08) && (bpp == 4 || bpp == 8);
  std::vector<uint8_t> out_info(sizeof(win::BITMAPINFOHEADER) + 256 * 4);
  auto* bi = reinterpret_cast<win::BITMAPINFO*>(out_info.data());
  bi->bmiHeader = win::BITMAPINFOHEADER{};
  bi->bmiHeader.biBitCount = bpp;
  bi->bmiHeader.biCompression = rle ? (bpp == 8 ? win::BI_RLE8 : win::BI_RLE4) : win::BI_RGB;
  if (fmt & 0x10) bi->bmiHeader.biHeight = -h;  // top down, where allowed
  win::UINT start = (fmt >> 5) % static_cast<win::UINT>(h);
  win::UINT lines = static_cast<win::UINT>(h) - start + (dw & 1);
  if (win::GetDIBits(screen, bm, start, lines, nullptr, bi, win::DIB_RGB_COLORS) > 0) {
    win::DWORD need = bi->bmiHeader.biSizeImage;
    std::vector<uint8_t> out(need ? need : 1);
    switch ((how >> 5) & 3) {
      case 0:
        bi->bmiHeader.biSizeImage = 0;
        break;
      case 1:
        bi->bmiHeader.biSizeImage = need / 2;
        break;
      default:
        break;
    }
    win::GetDIBits(screen, bm, start, lines, out.data(), bi, win::DIB_RGB_COLORS);
  }
  win::DeleteObject(bm);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 44 || size > (1u << 20)) return 0;
  // The first four bytes choose the call: bit 0 mirrors, bit 1 palette
  // indices, bit 2 a 32-bit screen, bits 3-4 the call (StretchDIBits,
  // SetDIBitsToDevice, GetDIBits), bits 5-6 the size GetDIBits is told; then
  // the extents and GetDIBits' format.
  uint8_t how = data[0], dw = data[1], dh = data[2], fmt = data[3];
  data += 4;
  size -= 4;
  win::HDC screen = screen_of((how & 4) ? 32 : 8);
  win::HGLOBAL h = win::GlobalAlloc(win::GMEM_MOVEABLE, static_cast<win::DWORD>(size));
  if (!h) return 0;
  auto* p = static_cast<uint8_t*>(win::GlobalLock(h));
  std::memcpy(p, data, size);
  auto* info = reinterpret_cast<win::BITMAPINFO*>(p);
  // The bits follow a colour table of the size the header claims.
  uint32_t header = info->bmiHeader.biSize;
  size_t offset = header < size ? header + 4u * (info->bmiHeader.biClrUsed & 0x1FF) : size;
  if (offset > size) offset = size;
  win::UINT usage = (how & 2) ? win::DIB_PAL_COLORS : win::DIB_RGB_COLORS;
  switch ((how >> 3) & 3) {
    case 0: {
      int w = (how & 1) ? -static_cast<int>(dw % 80) : dw % 80;
      win::StretchDIBits(screen, 2, 2, w, dh % 60, 0, 0, info->bmiHeader.biWidth & 0xFFF,
                         info->bmiHeader.biHeight & 0xFFF, p + offset, info, usage, win::SRCCOPY);
      break;
    }
    case 1:
      win::SetDIBitsToDevice(screen, (how & 1) ? -5 : 3, 1, dw % 80, dh % 60, fmt & 7, fmt >> 5,
                             fmt & 3, dh % 70, p + offset, info, usage);
      break;
    default:
      get_bits(screen, info, p + offset, how, dw, fmt);
      break;
  }
  win::GlobalUnlock(h);
  win::GlobalFree(h);
  return 0;
}
