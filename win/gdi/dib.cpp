// Device-independent bitmaps: headers checked before use, bits of 1, 4, 8,
// 16, 24 and 32 bits and BI_RLE8/BI_RLE4 decoded into the device's format
// (runs and deltas beyond the bitmap are clipped, data beyond its end never
// read), and device bitmaps written back as DIBs.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "win/gdi/internal.h"
#include "win/kernel/global.h"

namespace win {
namespace gdi {

namespace {

constexpr int kMaxSide = 32767;
constexpr uint64_t kMaxPixels = 1u << 24;
// Headers of later systems are longer than BITMAPINFOHEADER; none is near this.
constexpr DWORD kMaxHeader = 1024;
// Source positions and extents beyond any DIB are cut to this, so sums stay in range.
constexpr int kMaxSpan = 1 << 24;

struct DibInfo {
  int width = 0, height = 0;  // height positive
  bool top_down = false;
  int bpp = 0;
  DWORD compression = BI_RGB;
  int colors = 0;               // entries of the colour table
  std::vector<uint32_t> table;  // RGB_COLORS: 0x00RRGGBB; PAL_COLORS: palette indices
  uint32_t masks[3] = {0, 0, 0};
  size_t row_bytes = 0;
};

// Bytes available from p on: the rest of its global memory block, or limit.
size_t bytes_from(const void* p, size_t limit) {
  if (!p) return 0;
  HGLOBAL h = GlobalHandle(p);
  if (!h) return limit;
  const auto* base = static_cast<const uint8_t*>(GlobalLock(h));
  DWORD size = GlobalSize(h);
  GlobalUnlock(h);
  const auto* q = static_cast<const uint8_t*>(p);
  if (!base || q < base || q > base + size) return limit;
  return static_cast<size_t>(base + size - q);
}

uint32_t rd32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Checks the header and reads the colour table; false for a damaged one.
bool parse(const BITMAPINFO* info, UINT usage, DibInfo& d) {
  if (!info) return false;
  size_t avail = bytes_from(info, SIZE_MAX);
  if (avail < sizeof(BITMAPINFOHEADER)) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < 40 || h.biSize > kMaxHeader || h.biSize > avail || h.biPlanes != 1) return false;
  if (h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 || h.biHeight < -kMaxSide ||
      h.biHeight > kMaxSide)
    return false;
  d.width = h.biWidth;
  d.top_down = h.biHeight < 0;
  d.height = d.top_down ? -h.biHeight : h.biHeight;
  if (static_cast<uint64_t>(d.width) * d.height > kMaxPixels) return false;
  d.bpp = h.biBitCount;
  d.compression = h.biCompression;
  switch (d.compression) {
    case BI_RGB:
      if (d.bpp != 1 && d.bpp != 4 && d.bpp != 8 && d.bpp != 16 && d.bpp != 24 && d.bpp != 32)
        return false;
      break;
    case BI_RLE8:
      if (d.bpp != 8 || d.top_down) return false;
      break;
    case BI_RLE4:
      if (d.bpp != 4 || d.top_down) return false;
      break;
    case BI_BITFIELDS:
      if (d.bpp != 16 && d.bpp != 32) return false;
      break;
    default:
      return false;
  }
  if (d.top_down && d.compression != BI_RGB) return false;
  d.row_bytes = (static_cast<size_t>(d.width) * d.bpp + 31) / 32 * 4;
  const uint8_t* table = reinterpret_cast<const uint8_t*>(info) + h.biSize;
  size_t table_avail = avail - h.biSize;
  if (d.bpp <= 8) {
    int max = 1 << d.bpp;
    // More colours than the depth holds: only those it can address are read.
    d.colors = h.biClrUsed == 0 ? max : static_cast<int>(std::min<DWORD>(h.biClrUsed, max));
    size_t entry = usage == DIB_PAL_COLORS ? 2 : 4;
    if (table_avail < entry * static_cast<size_t>(d.colors)) return false;
    d.table.resize(static_cast<size_t>(max), 0);
    for (int i = 0; i < d.colors; ++i) {
      const uint8_t* e = table + entry * static_cast<size_t>(i);
      d.table[static_cast<size_t>(i)] =
          usage == DIB_PAL_COLORS ? static_cast<uint32_t>(e[0] | (e[1] << 8))
                                  : (static_cast<uint32_t>(e[2]) << 16) | (e[1] << 8) | e[0];
    }
  } else if (d.compression == BI_BITFIELDS) {
    if (table_avail < 12) return false;
    for (int i = 0; i < 3; ++i) d.masks[i] = rd32(table + 4 * i);
    if (!d.masks[0] || !d.masks[1] || !d.masks[2]) return false;
  } else if (d.bpp == 16) {
    d.masks[0] = 0x7C00;
    d.masks[1] = 0x03E0;
    d.masks[2] = 0x001F;
  }
  return true;
}

// A channel of a mask widened to 8 bits (a full 5-bit channel gives 255).
uint32_t channel(uint32_t v, uint32_t mask) {
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint32_t m = mask >> shift;
  int bits = 0;
  while (bits < 32 && ((m >> bits) & 1)) ++bits;
  uint32_t c = (v & mask) >> shift;
  if (bits >= 8) return (c >> (bits - 8)) & 0xFF;
  return (c * 255 + m / 2) / m;
}

// The DIB's pixels top down, as colour-table indices (up to 8 bits) or
// 0x00RRGGBB, for the rows [y0, y1) and columns [x0, x1) of the picture.
bool decode(const DibInfo& d, const uint8_t* bits, size_t avail, int x0, int y0, int x1, int y1,
            std::vector<uint32_t>& out) {
  int w = x1 - x0, h = y1 - y0;
  out.assign(static_cast<size_t>(w) * h, 0);
  if (d.compression == BI_RLE8 || d.compression == BI_RLE4) {
    // The whole picture is walked; what falls outside it is dropped.
    std::vector<uint8_t> idx(static_cast<size_t>(d.width) * d.height, 0);
    size_t p = 0;
    int x = 0, y = 0;  // y counts rows from the bottom
    bool rle4 = d.compression == BI_RLE4;
    auto put = [&](uint8_t v) {
      if (x < d.width && y < d.height) idx[static_cast<size_t>(d.height - 1 - y) * d.width + x] = v;
      ++x;
    };
    while (p + 1 < avail && y < d.height) {
      uint8_t n = bits[p], c = bits[p + 1];
      p += 2;
      if (n) {
        for (int i = 0; i < n && x < d.width; ++i) put(rle4 ? ((i & 1) ? c & 15 : c >> 4) : c);
        continue;
      }
      if (c == 0) {
        x = 0;
        ++y;
      } else if (c == 1) {
        break;
      } else if (c == 2) {
        if (p + 1 >= avail) break;
        x += bits[p];
        y += bits[p + 1];
        p += 2;
      } else {
        size_t bytes = rle4 ? (c + 1u) / 2 : c;
        if (p + bytes > avail) break;
        for (int i = 0; i < c; ++i) {
          uint8_t b = bits[p + (rle4 ? i / 2 : i)];
          if (x < d.width) put(rle4 ? ((i & 1) ? b & 15 : b >> 4) : b);
        }
        p += bytes + (bytes & 1);
      }
    }
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx)
        out[static_cast<size_t>(yy) * w + xx] =
            idx[static_cast<size_t>(y0 + yy) * d.width + x0 + xx];
    return true;
  }
  for (int yy = 0; yy < h; ++yy) {
    int row = y0 + yy;
    size_t stored = d.top_down ? row : static_cast<size_t>(d.height - 1 - row);
    size_t off = stored * d.row_bytes;
    // A row the data does not hold stays 0.
    if (off + d.row_bytes > avail) continue;
    const uint8_t* r = bits + off;
    uint32_t* o = &out[static_cast<size_t>(yy) * w];
    for (int xx = 0; xx < w; ++xx) {
      int x = x0 + xx;
      switch (d.bpp) {
        case 1:
          o[xx] = (r[x >> 3] >> (7 - (x & 7))) & 1;
          break;
        case 4:
          o[xx] = (x & 1) ? r[x >> 1] & 15 : r[x >> 1] >> 4;
          break;
        case 8:
          o[xx] = r[x];
          break;
        case 16: {
          uint32_t v = r[2 * x] | (r[2 * x + 1] << 8);
          o[xx] = (channel(v, d.masks[0]) << 16) | (channel(v, d.masks[1]) << 8) |
                  channel(v, d.masks[2]);
          break;
        }
        case 24:
          o[xx] = (static_cast<uint32_t>(r[3 * x + 2]) << 16) | (r[3 * x + 1] << 8) | r[3 * x];
          break;
        default: {
          uint32_t v = rd32(r + 4 * x);
          o[xx] = d.compression == BI_BITFIELDS
                      ? (channel(v, d.masks[0]) << 16) | (channel(v, d.masks[1]) << 8) |
                            channel(v, d.masks[2])
                      : v & 0xFFFFFF;
        }
      }
    }
  }
  return true;
}

bool is_rle(DWORD compression) { return compression == BI_RLE8 || compression == BI_RLE4; }

// The bytes the bits of a DIB may occupy. RLE data has no size of its own:
// biSizeImage, bounded by the global block; 0 when neither tells.
size_t bits_avail(const DibInfo& d, const BITMAPINFO* info, const void* bits) {
  DWORD image = info->bmiHeader.biSizeImage;
  if (!is_rle(d.compression)) return bytes_from(bits, d.row_bytes * d.height);
  size_t block = bytes_from(bits, image);
  return image ? std::min<size_t>(block, image) : block;
}

// Decoded pixels in the target's format, as a surface of their own.
struct Decoded {
  std::vector<uint8_t> bytes;
  Surface s;
};

void to_device(const DibInfo& d, const std::vector<uint32_t>& raw, int w, int h, const Dc* dc,
               int bpp, UINT usage, Decoded& out) {
  Surface probe{nullptr, 0, 0, bpp, 0};
  out.bytes.assign(static_cast<size_t>(w) * h * (bpp == 32 ? 4 : 1), 0);
  out.s = Surface{out.bytes.data(), w, h, bpp, static_cast<size_t>(w) * (bpp == 32 ? 4 : 1)};
  // DIB colours go to the nearest colour of the DC's palette, as
  // palette-relative colours do.
  auto device = [&](uint32_t rgb) {
    return color_to_pixel(dc, probe,
                          0x02000000u | RGB(static_cast<BYTE>(rgb >> 16),
                                            static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb)));
  };
  if (d.bpp <= 8) {
    std::vector<uint32_t> map(d.table.size());
    for (size_t i = 0; i < d.table.size(); ++i)
      map[i] = usage == DIB_PAL_COLORS
                   ? color_to_pixel(dc, probe, PALETTEINDEX(static_cast<WORD>(d.table[i])))
                   : device(d.table[i]);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        out.s.set(x, y, map[raw[static_cast<size_t>(y) * w + x] % map.size()]);
    return;
  }
  std::unordered_map<uint32_t, uint32_t> cache;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t rgb = raw[static_cast<size_t>(y) * w + x];
      uint32_t v;
      if (bpp == 32) {
        v = rgb;
      } else {
        auto it = cache.find(rgb);
        if (it == cache.end()) it = cache.emplace(rgb, device(rgb)).first;
        v = it->second;
      }
      out.s.set(x, y, v);
    }
}

// Draws the DIB's source rectangle (top-down picture coordinates, extents
// possibly negative) onto the device rectangle. Answers the source lines,
// 0 when nothing was drawn.
int dib_draw(Dc* dc, int dx, int dy, int dw, int dh, const DibInfo& d, const uint8_t* bits,
             size_t avail, int sx, int sy, int sw, int sh, UINT usage, DWORD rop) {
  Target t;
  if (!dc_target(dc, t)) return 0;
  if (is_rle(d.compression) && avail == 0) return 0;  // nothing tells where the runs end
  sx = std::clamp(sx, -kMaxSpan, kMaxSpan);
  sy = std::clamp(sy, -kMaxSpan, kMaxSpan);
  sw = std::clamp(sw, -kMaxSpan, kMaxSpan);
  sh = std::clamp(sh, -kMaxSpan, kMaxSpan);
  int ax = std::min(sx, sx + sw), ay = std::min(sy, sy + sh);
  IRect need =
      user::intersect({ax, ay, ax + std::abs(sw), ay + std::abs(sh)}, {0, 0, d.width, d.height});
  if (need.empty()) return 0;
  try {
    std::vector<uint32_t> raw;
    if (!decode(d, bits, avail, need.left, need.top, need.right, need.bottom, raw)) return 0;
    Decoded dev;
    to_device(d, raw, need.width(), need.height(), dc, t.s.bpp, usage, dev);
    Source src{dev.s, sx - need.left, sy - need.top, sw, sh, dc};
    bool drew = false;
    if (!blit_device(dc, dx, dy, dw, dh, &src, rop, &drew) || !drew) return 0;
  } catch (const std::bad_alloc&) {
    return 0;  // out of memory: the call fails
  }
  return need.height();
}

// Records a DIB drawing on a metafile DC: the header with its colour table
// and the bits are copied (uncompressed rows the caller's data does not hold
// as zeros, which draw as such rows do). Answers what drawing would: the
// source lines, 0 when none.
int meta_dib(Dc& dc, MetaOp op, std::vector<int32_t> n, const DibInfo& d, const BITMAPINFO* info,
             const void* bits, UINT usage, int sx, int top, int sw, int sh) {
  int ax = std::min(sx, sx + sw), ay = std::min(top, top + sh);
  IRect need =
      user::intersect({ax, ay, ax + std::abs(sw), ay + std::abs(sh)}, {0, 0, d.width, d.height});
  size_t avail = bits_avail(d, info, bits);
  if (need.empty() || (is_rle(d.compression) && avail == 0)) return 0;
  size_t table = d.bpp <= 8 ? (usage == DIB_PAL_COLORS ? 2u : 4u) * static_cast<size_t>(d.colors)
                 : d.compression == BI_BITFIELDS ? 12u
                                                 : 0u;
  size_t header = info->bmiHeader.biSize + table;
  std::vector<uint8_t> head, copy;
  try {
    const auto* p = reinterpret_cast<const uint8_t*>(info);
    head.assign(p, p + header);
    const auto* b = static_cast<const uint8_t*>(bits);
    size_t full = is_rle(d.compression) ? avail : d.row_bytes * d.height;
    copy.assign(full, 0);
    std::memcpy(copy.data(), b, std::min(avail, full));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  BITMAPINFOHEADER h;
  std::memcpy(&h, head.data(), sizeof h);
  h.biSizeImage = static_cast<DWORD>(copy.size());  // where RLE runs end
  std::memcpy(head.data(), &h, sizeof h);
  if (!meta_add(dc, op, std::move(n), std::move(head), std::move(copy))) return 0;
  return need.height();
}

}  // namespace

}  // namespace gdi

using namespace gdi;

namespace {
int dib_draw_failures = 0;
}  // namespace

void gdi_fail_next_dib_draws(int count) { dib_draw_failures = count > 0 ? count : 0; }

int StretchDIBits(HDC hdc, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (dib_draw_failures > 0) {
    --dib_draw_failures;
    return 0;
  }
  Dc* dc = dc_of(hdc);
  DibInfo d;
  if (!dc || !bits || !parse(info, usage, d)) return 0;
  sy = std::clamp(sy, -kMaxSpan, kMaxSpan);
  sh = std::clamp(sh, -kMaxSpan, kMaxSpan);
  // The source's y counts from the bottom row of a bottom-up picture.
  int top = d.top_down ? sy : d.height - sy - sh;
  if (dc->kind == Dc::Kind::metafile)
    return meta_dib(
        *dc, MetaOp::stretch_dibits,
        {x, y, w, h, sx, sy, sw, sh, static_cast<int32_t>(usage), static_cast<int32_t>(rop)}, d,
        info, bits, usage, sx, top, sw, sh);
  int x1, y1;
  lp_to_dp64(dc->a, int64_t{x} + w, int64_t{y} + h, x1, y1);
  lp_to_dp(dc->a, x, y);
  return dib_draw(dc, x, y, x1 - x, y1 - y, d, static_cast<const uint8_t*>(bits),
                  bits_avail(d, info, bits), sx, top, sw, sh, usage, rop);
}

int SetDIBitsToDevice(HDC hdc, int x, int y, int w, int h, int sx, int sy, UINT start, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  Dc* dc = dc_of(hdc);
  DibInfo d;
  if (!dc || !bits || !parse(info, usage, d) || w <= 0 || h <= 0) return 0;
  std::vector<int32_t> call{x,
                            y,
                            w,
                            h,
                            sx,
                            sy,
                            static_cast<int32_t>(start),
                            static_cast<int32_t>(lines),
                            static_cast<int32_t>(usage)};
  // Only the position is mapped: the extents are pixels of the DIB.
  lp_to_dp(dc->a, x, y);
  w = std::min(w, kMaxSpan);
  h = std::min(h, kMaxSpan);
  sx = std::clamp(sx, -kMaxSpan, kMaxSpan);
  sy = std::clamp(sy, -kMaxSpan, kMaxSpan);
  int top;
  if (d.compression == BI_RGB || d.compression == BI_BITFIELDS) {
    // The bits hold the band of rows start .. start + lines - 1, counted from
    // the bottom (from the top for a top-down picture).
    if (lines == 0 || start >= static_cast<UINT>(d.height)) return 0;
    int band = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(d.height) - start));
    d.height = band;
    top = d.top_down ? sy - static_cast<int>(start) : band - (sy - static_cast<int>(start)) - h;
  } else {
    top = d.height - sy - h;
  }
  if (dc->kind == Dc::Kind::metafile)
    return meta_dib(*dc, MetaOp::dibits_to_device, std::move(call), d, info, bits, usage, sx, top,
                    w, h);
  return dib_draw(dc, x, y, w, h, d, static_cast<const uint8_t*>(bits), bits_avail(d, info, bits),
                  sx, top, w, h, usage, SRCCOPY);
}

int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage) {
  Dc* ref = dc_of(hdc);
  Object* o = obj(bitmap, Kind::bitmap);
  DibInfo d;
  if (!ref || !o || o->bitmap->discarded || !bits || !parse(info, usage, d)) return 0;
  // Drawn through a DC of our own that holds the bitmap and the palette of hdc.
  HDC mem = CreateCompatibleDC(0);
  Dc* dc = dc_of(mem);
  if (!dc) return 0;
  dc->a.bitmap = bitmap;
  dc->a.palette = ref->a.palette;
  int n = 0;
  if (d.compression == BI_RGB || d.compression == BI_BITFIELDS) {
    if (lines > 0 && start < static_cast<UINT>(d.height)) {
      int band = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(d.height) - start));
      int full = d.height;
      d.height = band;
      // Band rows land where they belong in the whole picture.
      int dest_top = d.top_down ? static_cast<int>(start) : full - static_cast<int>(start) - band;
      n = dib_draw(dc, 0, dest_top, d.width, band, d, static_cast<const uint8_t*>(bits),
                   bits_avail(d, info, bits), 0, 0, d.width, band, usage, SRCCOPY);
    }
  } else {
    n = dib_draw(dc, 0, 0, d.width, d.height, d, static_cast<const uint8_t*>(bits),
                 bits_avail(d, info, bits), 0, 0, d.width, d.height, usage, SRCCOPY);
  }
  dc->a.bitmap = 0;
  DeleteDC(mem);
  return n;
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  if (!header || header->biWidth <= 0 || header->biHeight == 0) return 0;
  int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  HBITMAP bm = CreateCompatibleBitmap(hdc, header->biWidth, height);
  if (!bm) return 0;
  if ((init & CBM_INIT) && bits) {
    if (!SetDIBits(hdc, bm, 0, static_cast<UINT>(height), bits, info, usage)) {
      DeleteObject(bm);
      return 0;
    }
  }
  return bm;
}

namespace {

// RLE encoding of one row of indices (up to 8 bits, or 4 for BI_RLE4).
void rle_row(const uint8_t* px, int w, bool rle4, std::vector<uint8_t>& out) {
  int i = 0;
  while (i < w) {
    int run = 1;
    if (rle4) {
      // A run repeats a pair of nibbles.
      while (i + run < w && run < 255 && px[i + run] == px[i + (run & 1)]) ++run;
    } else {
      while (i + run < w && run < 255 && px[i + run] == px[i]) ++run;
    }
    if (run >= 3 || w - i < 3) {
      if (run < 3) run = rle4 ? std::min(2, w - i) : 1;
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(rle4 ? static_cast<uint8_t>((px[i] << 4) | (run > 1 ? px[i + 1] : 0)) : px[i]);
      i += run;
      continue;
    }
    // Absolute mode up to the next run of three.
    int n = 0;
    while (i + n < w && n < 255) {
      if (i + n + 2 < w && px[i + n] == px[i + n + 1] && px[i + n] == px[i + n + 2] && n >= 3)
        break;
      ++n;
    }
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(n));
    size_t bytes = rle4 ? (n + 1) / 2 : n;
    for (size_t b = 0; b < bytes; ++b) {
      if (rle4) {
        uint8_t hi = px[i + 2 * b],
                lo = (i + 2 * static_cast<int>(b) + 1 < i + n) ? px[i + 2 * b + 1] : 0;
        out.push_back(static_cast<uint8_t>((hi << 4) | lo));
      } else {
        out.push_back(px[i + b]);
      }
    }
    if (bytes & 1) out.push_back(0);
    i += n;
  }
}

}  // namespace

namespace {

constexpr uint32_t kVga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                               0x008080, 0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00,
                               0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The colours of an 8-bit DIB made from a true-colour bitmap: the DC's own
// palette when one is selected, else the static colours around a 6x6x6 cube
// and a grey ramp, as a 256-colour display shows them.
std::vector<uint32_t> true_colour_table(const Dc* dc) {
  std::vector<uint32_t> t;
  const Palette* p = dc_palette(dc);
  Object* stock = obj(gs().stock[DEFAULT_PALETTE], Kind::palette);
  if (p && !(stock && p == stock->palette.get())) {
    for (size_t i = 0; i < p->entries.size() && i < 256; ++i) {
      const PALETTEENTRY& e = p->entries[i];
      t.push_back((static_cast<uint32_t>(e.peRed) << 16) | (e.peGreen << 8) | e.peBlue);
    }
    t.resize(256, 0);
    return t;
  }
  const auto& statics = stock->palette->entries;  // 20: the first ten, then the last ten
  auto rgb = [](const PALETTEENTRY& e) {
    return (static_cast<uint32_t>(e.peRed) << 16) | (e.peGreen << 8) | e.peBlue;
  };
  for (int i = 0; i < 10; ++i) t.push_back(rgb(statics[static_cast<size_t>(i)]));
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        t.push_back(static_cast<uint32_t>(r * 51) << 16 | static_cast<uint32_t>(g * 51) << 8 |
                    static_cast<uint32_t>(b * 51));
  for (int i = 1; i <= 20; ++i) {
    uint32_t v = static_cast<uint32_t>(i * 255 / 21);
    t.push_back(v << 16 | v << 8 | v);
  }
  for (int i = 10; i < 20; ++i) t.push_back(rgb(statics[static_cast<size_t>(i)]));
  return t;
}

int nearest_of(const std::vector<uint32_t>& table, uint32_t rgb) {
  int best = 0, best_d = 1 << 30;
  for (size_t i = 0; i < table.size(); ++i) {
    int dr = static_cast<int>((rgb >> 16) & 255) - static_cast<int>((table[i] >> 16) & 255);
    int dg = static_cast<int>((rgb >> 8) & 255) - static_cast<int>((table[i] >> 8) & 255);
    int db = static_cast<int>(rgb & 255) - static_cast<int>(table[i] & 255);
    int dd = dr * dr + dg * dg + db * db;
    if (dd < best_d) {
      best_d = dd;
      best = static_cast<int>(i);
      if (dd == 0) break;
    }
  }
  return best;
}

int get_dibits(Dc* dc, Bitmap& b, UINT start, UINT lines, void* bits, BITMAPINFO* info,
               UINT usage) {
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biBitCount == 0) {
    // Only the header: the bitmap's own format.
    h.biWidth = b.width;
    h.biHeight = b.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(b.bpp == 32 ? 24 : b.bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>((b.width * h.biBitCount + 31) / 32 * 4 * b.height);
    return b.height;
  }
  int bpp = h.biBitCount;
  bool rle = is_rle(h.biCompression);
  if ((bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) ||
      (h.biCompression != BI_RGB && !(h.biCompression == BI_RLE8 && bpp == 8) &&
       !(h.biCompression == BI_RLE4 && bpp == 4)))
    return 0;
  if (start >= static_cast<UINT>(b.height) || lines == 0) return 0;
  // The DIB made holds the lines asked for, and its header says so: a band
  // of n rows whose first row is the bitmap's row start.
  int n = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(b.height) - start));
  bool top_down = h.biHeight < 0 && !rle;
  DWORD room = h.biSizeImage;  // what the caller says the bits hold
  h.biWidth = b.width;
  h.biHeight = top_down ? -n : n;
  h.biPlanes = 1;
  Surface s = b.surface();
  // The colour table: the system palette for 8 bits on a palette screen (the
  // pixels are its indices), a table of our own on a true-colour one, the 16
  // fixed colours for 4, black and white for 1.
  int colors = bpp <= 8 ? 1 << bpp : 0;
  std::vector<uint32_t> table(static_cast<size_t>(colors));
  host::Screen* scr = user::st().screen;
  if (bpp == 8 && b.bpp == 32) {
    table = true_colour_table(dc);
  } else {
    for (int i = 0; i < colors; ++i) {
      uint32_t c = bpp == 1 ? (i ? 0xFFFFFF : 0) : bpp == 4 ? kVga[i] : (scr ? scr->palette[i] : 0);
      table[static_cast<size_t>(i)] = c & 0xFFFFFF;
    }
  }
  if (bpp == 8 && b.bpp == 1)
    for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = i == 1 ? 0xFFFFFF : 0;
  for (int i = 0; i < colors; ++i) {
    if (usage == DIB_PAL_COLORS) {
      reinterpret_cast<WORD*>(info->bmiColors)[i] = static_cast<WORD>(i);
    } else {
      uint32_t c = table[static_cast<size_t>(i)];
      info->bmiColors[i] =
          RGBQUAD{static_cast<BYTE>(c), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c >> 16), 0};
    }
  }
  if (colors) h.biClrUsed = h.biClrImportant = 0;
  // The pixel of the bitmap as an index of that table, or as RGB.
  auto rgb_at = [&](int x, int y) -> uint32_t {
    uint32_t v = s.get(x, y);
    if (b.bpp == 1) return v ? 0xFFFFFF : 0;
    if (b.bpp == 8) return scr ? scr->palette[v] & 0xFFFFFF : 0;
    return v;
  };
  std::unordered_map<uint32_t, uint8_t> cache;
  auto idx_at = [&](int x, int y) -> uint8_t {
    uint32_t v = s.get(x, y);
    if (bpp == 1) return static_cast<uint8_t>(b.bpp == 1 ? v : mono_of(rgb_at(x, y)));
    if (bpp == 8 && b.bpp != 32) return static_cast<uint8_t>(v);
    uint32_t rgb = rgb_at(x, y);
    auto it = cache.find(rgb);
    if (it == cache.end())
      it = cache.emplace(rgb, static_cast<uint8_t>(nearest_of(table, rgb))).first;
    return it->second;
  };
  size_t row_bytes = (static_cast<size_t>(b.width) * bpp + 31) / 32 * 4;
  if (rle) {
    std::vector<uint8_t> out, px(static_cast<size_t>(b.width));
    for (int k = 0; k < n; ++k) {
      int y = b.height - 1 - (static_cast<int>(start) + k);
      for (int x = 0; x < b.width; ++x) px[static_cast<size_t>(x)] = idx_at(x, y);
      rle_row(px.data(), b.width, bpp == 4, out);
      out.push_back(0);
      out.push_back(k + 1 == n ? 1 : 0);
    }
    h.biSizeImage = static_cast<DWORD>(out.size());
    if (!bits) return n;
    // The encoded size is known only now: the caller's buffer must be said
    // to hold it (a call without bits tells the size).
    size_t limit = bytes_from(bits, room);
    if (room) limit = std::min<size_t>(limit, room);
    if (limit < out.size()) return 0;
    std::memcpy(bits, out.data(), out.size());
    return n;
  }
  h.biSizeImage = static_cast<DWORD>(row_bytes * static_cast<size_t>(n));
  if (!bits) return n;
  size_t limit = bytes_from(bits, room ? room : h.biSizeImage);
  if (room) limit = std::min<size_t>(limit, room);
  int fit = static_cast<int>(std::min<size_t>(static_cast<size_t>(n), limit / row_bytes));
  if (fit == 0) return 0;
  if (fit < n) {
    // A short buffer gets the rows it holds, and the header describes them.
    n = fit;
    h.biHeight = top_down ? -n : n;
    h.biSizeImage = static_cast<DWORD>(row_bytes * static_cast<size_t>(n));
  }
  auto* dst = static_cast<uint8_t*>(bits);
  for (int k = 0; k < n; ++k) {
    int r = static_cast<int>(start) + k;  // counted from the bottom, or the top when top down
    int y = top_down ? r : b.height - 1 - r;
    uint8_t* row = dst + static_cast<size_t>(k) * row_bytes;
    std::memset(row, 0, row_bytes);
    for (int x = 0; x < b.width; ++x) {
      switch (bpp) {
        case 1:
          row[x >> 3] |= static_cast<uint8_t>(idx_at(x, y) << (7 - (x & 7)));
          break;
        case 4:
          row[x >> 1] |= static_cast<uint8_t>(idx_at(x, y) << ((x & 1) ? 0 : 4));
          break;
        case 8:
          row[x] = idx_at(x, y);
          break;
        case 16: {
          uint32_t c = rgb_at(x, y);
          uint16_t v = static_cast<uint16_t>((((c >> 19) & 31) << 10) | (((c >> 11) & 31) << 5) |
                                             ((c >> 3) & 31));
          row[2 * x] = static_cast<uint8_t>(v);
          row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
          break;
        }
        default: {
          uint32_t c = rgb_at(x, y);
          int step = bpp / 8;
          row[step * x] = static_cast<uint8_t>(c);
          row[step * x + 1] = static_cast<uint8_t>(c >> 8);
          row[step * x + 2] = static_cast<uint8_t>(c >> 16);
        }
      }
    }
  }
  return n;
}

}  // namespace

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info,
              UINT usage) {
  Dc* dc = dc_of(hdc);
  Object* o = obj(bitmap, Kind::bitmap);
  if (!dc || !o || !info || o->bitmap->discarded) return 0;
  if (info->bmiHeader.biSize < 40 || info->bmiHeader.biSize > kMaxHeader) return 0;
  try {
    return get_dibits(dc, *o->bitmap, start, lines, bits, info, usage);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace win
