// Packed DIBs from the fuzzer, drawn with StretchDIBits onto an 8-bit
// screen: the header, colour table and bits lie in one global memory block,
// as the player keeps them, so the bits are bounded by the block.
#include <cstdint>
#include <cstring>

#include "win/gdi/gdi.h"
#include "win/kernel/global.h"
#include "win/user/testhost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static win::UserTestHost host("", 64, 48, 8);
  static win::HDC screen = (win::gdi_attach(), win::GetDC(0));
  if (size < 44 || size > (1u << 20)) return 0;
  // The first four bytes choose the call: colour use, stretch and mirroring.
  uint8_t how = data[0], dw = data[1], dh = data[2];
  data += 4;
  size -= 4;
  win::HGLOBAL h = win::GlobalAlloc(win::GMEM_MOVEABLE, static_cast<win::DWORD>(size));
  if (!h) return 0;
  auto* p = static_cast<uint8_t*>(win::GlobalLock(h));
  std::memcpy(p, data, size);
  auto* info = reinterpret_cast<win::BITMAPINFO*>(p);
  // The bits follow a colour table of the size the header claims.
  uint32_t header = info->bmiHeader.biSize;
  size_t offset = header < size ? header + 4u * (info->bmiHeader.biClrUsed & 0x1FF) : size;
  if (offset > size) offset = size;
  int w = (how & 1) ? -static_cast<int>(dw % 80) : dw % 80;
  win::StretchDIBits(screen, 2, 2, w, dh % 60, 0, 0, info->bmiHeader.biWidth & 0xFFF,
                     info->bmiHeader.biHeight & 0xFFF, p + offset, info,
                     (how & 2) ? win::DIB_PAL_COLORS : win::DIB_RGB_COLORS, win::SRCCOPY);
  win::GlobalUnlock(h);
  win::GlobalFree(h);
  return 0;
}
