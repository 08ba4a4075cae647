#include "display/dib.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/dib_sizes.h"
#include "core/mem/err.h"
#include "display/color.h"
#include "display/gdi_owners.h"

namespace {

using gdi_owners::GdiObject;
using gdi_owners::MemoryDc;
using gdi_owners::ScreenDc;
using win::HBITMAP;
using win::HDC;
using win::HGDIOBJ;
using win::HPALETTE;

// Fields of the 40-byte header, by byte offset.
constexpr int kSize = 0, kWidth = 4, kHeight = 8, kPlanes = 12, kBitCount = 14, kCompression = 16,
              kSizeImage = 20, kXPels = 24, kClrUsed = 32, kClrImportant = 36;
constexpr int kHeader = 40;
// Headers of later systems are longer; the drawing layer takes up to this.
constexpr uint32_t kMaxHeader = 1024;
constexpr int32_t kMaxTable = 256 * 4;
constexpr int32_t kMaxSide = 32767;
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;
constexpr uint16_t kBlockFlags = MEM_MOVABLE | MEM_ZEROINIT;

// A DIB found to fit its bytes.
struct Layout {
  int32_t width = 0, height = 0;  // the height as stored: below 0 top down
  int32_t rows = 0;
  uint16_t bits = 0;
  uint32_t compression = win::BI_RGB;
  int32_t colours = 0;
  int32_t bits_at = 0;  // header and colour table
  int64_t image = 0;    // what the checks allow the bits to take
  bool top_down() const { return height < 0; }
  int64_t row_bytes() const { return (int64_t{width} * bits + 31) / 32 * 4; }
};

// The header and colour table fit `available` bytes.
bool table_fits(const uint8_t* dib, int64_t available, Layout* l) {
  if (!dib || available < kHeader) return false;
  uint32_t size = le32_get(dib + kSize);
  if (size < kHeader || size > kMaxHeader) return false;
  l->bits = le16_get(dib + kBitCount);
  l->compression = le32_get(dib + kCompression);
  l->colours = dib_sizes_colours(l->bits, le32_get(dib + kClrUsed));
  l->bits_at = static_cast<int32_t>(size) + dib_sizes_table(dib);
  return l->bits_at <= available;
}

// The rest of a DIB whose header and table fit (table_fits filled `l`): the
// whole DIB fits `available` bytes and its bits lie inside them, after the
// colour table; its depth and compression are ones the drawing layer knows,
// its sides within the bitmaps it makes.
bool image_fits(const uint8_t* dib, const uint8_t* bits, int64_t available, Layout* l) {
  if (!bits) return false;
  int32_t width = static_cast<int32_t>(le32_get(dib + kWidth));
  int32_t height = static_cast<int32_t>(le32_get(dib + kHeight));
  if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide)
    return false;
  l->width = width;
  l->height = height;
  l->rows = height < 0 ? -height : height;
  switch (l->compression) {
    case win::BI_RGB:
      if (l->bits != 1 && l->bits != 4 && l->bits != 8 && l->bits != 16 && l->bits != 24 &&
          l->bits != 32)
        return false;
      break;
    case win::BI_RLE8:
    case win::BI_RLE4:
      if (l->bits != (l->compression == win::BI_RLE8 ? 8 : 4) || l->top_down()) return false;
      break;
    case win::BI_BITFIELDS:
      if (l->bits != 16 && l->bits != 32) return false;
      break;
    default:
      return false;
  }
  l->image = dib_sizes_image(dib);
  bool plain = l->compression == win::BI_RGB || l->compression == win::BI_BITFIELDS;
  // The header may state less than the rows need; the rows are read all the same.
  if (plain) l->image = std::max(l->image, l->row_bytes() * l->rows);
  // Where the bits begin, as a distance from the header (pointers of other
  // blocks are never compared as pointers).
  auto at = reinterpret_cast<uintptr_t>(bits), from = reinterpret_cast<uintptr_t>(dib);
  if (at < from + static_cast<uintptr_t>(l->bits_at)) return false;
  uintptr_t offset = at - from;
  if (offset > static_cast<uintptr_t>(available)) return false;
  return l->image <= available - static_cast<int64_t>(offset);
}

bool dib_fits(const uint8_t* dib, const uint8_t* bits, int64_t available, Layout* l) {
  return table_fits(dib, available, l) && image_fits(dib, bits, available, l);
}

// The header and colour table where the drawing layer may read them as its
// records, the image size set to what the checks allow, so compressed bits
// are never read beyond it.
struct InfoCopy {
  alignas(8) uint8_t bytes[kMaxHeader + kMaxTable];
  InfoCopy(const uint8_t* dib, const Layout& l) {
    std::memcpy(bytes, dib, static_cast<size_t>(l.bits_at));
    le32_put(bytes + kSizeImage, static_cast<uint32_t>(l.image));
  }
  win::BITMAPINFO* info() { return reinterpret_cast<win::BITMAPINFO*>(bytes); }
  const win::BITMAPINFOHEADER* header() { return &info()->bmiHeader; }
  uint8_t* table() { return bytes + le32_get(bytes + kSize); }
};

// --- Colour tables -------------------------------------------------------------------

bool is_black(const uint8_t* quad) { return quad[0] == 0 && quad[1] == 0 && quad[2] == 0; }

void put_quad(uint8_t* quad, uint32_t rgb) {
  quad[0] = static_cast<uint8_t>(rgb);  // blue
  quad[1] = static_cast<uint8_t>(rgb >> 8);
  quad[2] = static_cast<uint8_t>(rgb >> 16);
}

// A 0x00RRGGBB colour from a Windows RGB value.
uint32_t rgb_of(uint32_t colorref) {
  return (colorref & 0xFF) << 16 | (colorref & 0xFF00) | (colorref >> 16 & 0xFF);
}

// Each entry that is not black becomes `others`, each black one `black`.
void recolour_table(uint8_t* dib, int32_t entries, uint32_t black, uint32_t others) {
  uint8_t* table = dib + le32_get(dib + kSize);
  for (int32_t i = 0; i < entries; ++i) {
    uint8_t* q = table + 4 * i;
    put_quad(q, is_black(q) ? black : others);
  }
}

// --- Building blocks -------------------------------------------------------------------

// The picture copied into a monochrome bitmap one row taller; the header
// and table are the copy's, the bits the caller's.
HBITMAP to_bitmap(const Layout& l, InfoCopy& info, const uint8_t* bits, DibInk ink) {
  ScreenDc screen;
  if (!screen) return 0;
  GdiObject colour(win::CreateDIBitmap(screen.get(), info.header(), win::CBM_INIT, bits,
                                       info.info(), win::DIB_RGB_COLORS));
  if (!colour) return 0;
  GdiObject mono;
  {
    MemoryDc from(screen.get()), to(screen.get());
    if (!from || !to) return 0;
    // Compatible with a fresh memory context: monochrome.
    mono.reset(win::CreateCompatibleBitmap(to.get(), l.width, l.rows + 1));
    if (!mono || !from.select_bitmap(colour.get()) || !to.select_bitmap(mono.get())) return 0;
    for (HDC dc : {from.get(), to.get()}) {
      win::SetTextColor(dc, win::PALETTERGB(0, 0, 0));
      win::SetBkColor(dc, win::PALETTERGB(255, 255, 255));
    }
    if (!win::BitBlt(to.get(), 0, 0, l.width, l.rows, from.get(), 0, 0,
                     ink == DibInk::inverted ? win::NOTSRCCOPY : win::SRCCOPY))
      return 0;
  }
  return mono.release();
}

void put_header(uint8_t* d, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                int32_t colours) {
  le32_put(d + kSize, kHeader);
  le32_put(d + kWidth, static_cast<uint32_t>(width));
  le32_put(d + kHeight, static_cast<uint32_t>(height));
  le16_put(d + kPlanes, 1);
  le16_put(d + kBitCount, bits);
  le32_put(d + kCompression, compression);
  le32_put(d + kClrUsed, static_cast<uint32_t>(colours));
  le32_put(d + kClrImportant, static_cast<uint32_t>(colours));
}

// The bytes of a row of a 1-bit DIB.
int64_t one_bit_row(int32_t width) { return (int64_t{width} + 31) / 32 * 4; }

// A 1-bit DIB of the size, its table black then white, its bits 0; the
// height as given (below 0 top down).
MemBlockRef one_bit_dib(int32_t width, int32_t height) {
  int64_t image = one_bit_row(width) * (height < 0 ? -int64_t{height} : height);
  MemBlockRef d = mem_alloc(static_cast<int32_t>(kHeader + 8 + image), kBlockFlags);
  if (!d) return nullptr;
  put_header(d, width, height, 1, win::BI_RGB, 2);
  le32_put(d + kSizeImage, static_cast<uint32_t>(image));
  put_quad(d + kHeader, kBlack);
  put_quad(d + kHeader + 4, kWhite);
  return d;
}

// A 1-bit DIB (black, white) of a picture of 16, 24 or 32 bits whose bit is
// 1 where the pixel is white, its rows bottom up.
MemBlockRef white_pixels(const Layout& l, const uint8_t* bits) {
  int64_t row = one_bit_row(l.width);
  MemBlockOwner block(one_bit_dib(l.width, l.rows));
  if (!block) return nullptr;
  uint8_t* out = block.get() + kHeader + 8;
  int64_t source_row = l.row_bytes();
  // A 5-bit channel widened as the display widens it ((v << 3) ^ (v & 7)):
  // only 31 gives 255.
  auto full = [](uint32_t v) { return v == 31; };
  for (int32_t s = 0; s < l.rows; ++s) {
    const uint8_t* r = bits + s * source_row;
    int32_t y = l.top_down() ? s : l.rows - 1 - s;  // the picture's row, from the top
    uint8_t* o = out + (l.rows - 1 - y) * row;
    for (int32_t x = 0; x < l.width; ++x) {
      bool white;
      if (l.bits == 16) {
        uint32_t v = le16_get(r + 2 * x);
        white = full(v >> 10 & 31) && full(v >> 5 & 31) && full(v & 31);
      } else {
        const uint8_t* p = r + (l.bits / 8) * x;
        white = p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
      }
      if (white) o[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return block.release();
}

// The key bitmap of a DIB with a colour table: entries of the key colour
// black, all others white, in a copy of the table.
HBITMAP palette_key_bitmap(const uint8_t* dib, const uint8_t* bits, const Layout& l, uint32_t key) {
  InfoCopy info(dib, l);
  uint8_t* table = info.table();
  uint32_t want = rgb_of(key);
  for (int32_t i = 0; i < l.colours; ++i) {
    uint8_t* q = table + 4 * i;
    uint32_t entry = uint32_t{q[2]} << 16 | uint32_t{q[1]} << 8 | q[0];
    put_quad(q, entry == want ? kBlack : kWhite);
  }
  return to_bitmap(l, info, bits, DibInk::plain);
}

win::BITMAPINFO* info_of(MemBlockRef block) { return reinterpret_cast<win::BITMAPINFO*>(block); }

}  // namespace

// --- Sizes -----------------------------------------------------------------------------------

int32_t dib_color_count(const uint8_t* header, int64_t available) {
  if (!header || available < kHeader) return 0;
  return dib_sizes_colours(le16_get(header + kBitCount), le32_get(header + kClrUsed));
}

int32_t dib_color_table_size(const uint8_t* header, int64_t available) {
  if (!header || available < kHeader) return 0;
  return dib_sizes_table(header);
}

int64_t dib_image_size(const uint8_t* header, int64_t available) {
  if (!header || available < kHeader) return 0;
  return dib_sizes_image(header);
}

void dib_rgbquad_from_colorref(uint32_t rgb, win::RGBQUAD* out) {
  if (!out) return;
  *out = win::RGBQUAD{.rgbBlue = static_cast<win::BYTE>(rgb >> 16),
                      .rgbGreen = static_cast<win::BYTE>(rgb >> 8),
                      .rgbRed = static_cast<win::BYTE>(rgb),
                      .rgbReserved = 0};
}

// --- Drawing ---------------------------------------------------------------------------------

int16_t dib_draw(HDC dc, const uint8_t* dib, int64_t available, const win::RECT* source,
                 const win::RECT* target, win::DWORD rop) {
  Layout l;
  if (!table_fits(dib, available, &l)) return 0;
  return dib_stretch(dc, dib, dib + l.bits_at, available, source, target, rop);
}

int16_t dib_stretch(HDC dc, const uint8_t* header, const uint8_t* bits, int64_t available,
                    const win::RECT* source, const win::RECT* target, win::DWORD rop) {
  Layout l;
  // A context that is none draws nothing, visible or not.
  if (!source || !target || !win::GetMapMode(dc) || !dib_fits(header, bits, available, &l))
    return 0;
  InfoCopy info(header, l);
  int width = std::min(l.width - source->left, source->right - source->left);
  int height = std::min(l.rows - source->top, source->bottom - source->top);
  int lines = win::StretchDIBits(dc, target->left, target->top, target->right - target->left,
                                 target->bottom - target->top, source->left, source->top, width,
                                 height, bits, info.info(), win::DIB_RGB_COLORS, rop);
  return lines > 0 || !win::RectVisible(dc, target) ? 1 : 0;
}

// --- Palettes and colour maps ----------------------------------------------------------------

int32_t dib_map_colors(const uint8_t* header, int64_t available, uint16_t* indices,
                       HPALETTE palette) {
  Layout l;
  win::WORD entries = 0;
  if (!indices || !table_fits(header, available, &l) ||
      win::GetObject(palette, sizeof entries, &entries) != sizeof entries || entries == 0)
    return 0;
  if (l.compression == win::BI_BITFIELDS) return 0;  // masks, no colours
  const uint8_t* table = header + le32_get(header + kSize);
  for (int32_t i = 0; i < l.colours; ++i) {
    const uint8_t* q = table + 4 * i;
    indices[i] =
        static_cast<uint16_t>(win::GetNearestPaletteIndex(palette, win::RGB(q[2], q[1], q[0])));
  }
  return l.colours;
}

MemBlockRef dib_logpalette_from_rgbquads(const uint8_t* quads, int32_t count, int64_t available) {
  if (!quads || count < 1 || count > 256 || int64_t{count} * 4 > available) return nullptr;
  std::vector<win::PALETTEENTRY> entries(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* q = quads + 4 * i;
    entries[i] = win::PALETTEENTRY{.peRed = q[2], .peGreen = q[1], .peBlue = q[0], .peFlags = 0};
  }
  return pal_logpalette_new(entries.data(), count);
}

HPALETTE dib_create_palette(const uint8_t* header, int64_t available) {
  Layout l;
  if (!table_fits(header, available, &l) || l.compression == win::BI_BITFIELDS || !l.colours)
    return 0;
  uint32_t size = le32_get(header + kSize);
  MemBlockOwner palette(dib_logpalette_from_rgbquads(header + size, l.colours, available - size));
  if (!palette) return 0;
  return win::CreatePalette(reinterpret_cast<const win::LOGPALETTE*>(palette.get()));
}

// --- DIBs of device bitmaps --------------------------------------------------------------------

MemBlockRef dib_from_bitmap(HBITMAP bitmap, uint16_t flags, int16_t bits_per_pixel,
                            HPALETTE palette) {
  win::BITMAP bm;
  if (win::GetObject(bitmap, sizeof bm, &bm) != sizeof bm) return nullptr;
  int depth = bits_per_pixel ? bits_per_pixel : bm.bmPlanes * bm.bmBitsPixel;
  uint16_t bits = depth >= 9 ? 24 : depth >= 5 ? 8 : depth < 2 ? 1 : 4;
  int32_t colours = bits == 24 ? 0 : 1 << bits;
  bool compress = (flags & ~DIB_DROP_LAST_ROW) != 0;
  uint32_t compression = !compress   ? win::BI_RGB
                         : bits == 8 ? win::BI_RLE8
                         : bits == 4 ? win::BI_RLE4
                                     : win::BI_RGB;
  bool drop = (flags & DIB_DROP_LAST_ROW) != 0;
  int32_t rows = bm.bmHeight - (drop ? 1 : 0);
  if (rows <= 0) return nullptr;
  int32_t head = kHeader + 4 * colours;
  MemBlockOwner block(mem_alloc(head, kBlockFlags));
  if (!block) return nullptr;
  put_header(block.get(), bm.bmWidth, rows, bits, compression, colours);
  ScreenDc screen(palette ? palette : win::GetStockObject(win::DEFAULT_PALETTE));
  if (!screen) return nullptr;
  // The rows counted from the bottom: the dropped row is the bottom one.
  auto start = static_cast<win::UINT>(drop ? 1 : 0), lines = static_cast<win::UINT>(rows);
  if (win::GetDIBits(screen.get(), bitmap, start, lines, nullptr, info_of(block.get()),
                     win::DIB_RGB_COLORS) != rows)
    return nullptr;
  int64_t image = dib_sizes_image(block.get());
  if (image > INT32_MAX - head) return nullptr;
  // The header says the size when GetDIBits left it 0.
  le32_put(block.get() + kSizeImage, static_cast<uint32_t>(image));
  MemBlockRef grown = mem_realloc(block.get(), static_cast<int32_t>(head + image), kBlockFlags);
  if (!grown) return nullptr;
  static_cast<void>(block.release());  // the resize freed or moved it
  block.reset(grown);
  if (win::GetDIBits(screen.get(), bitmap, start, lines, block.get() + head, info_of(block.get()),
                     win::DIB_RGB_COLORS) != rows)
    return nullptr;
  le32_put(block.get() + kClrUsed, static_cast<uint32_t>(colours));
  le32_put(block.get() + kClrImportant, static_cast<uint32_t>(colours));
  return block.release();
}

MemBlockRef dib_from_dc(HDC memory_dc) {
  GdiObject placeholder(win::CreateBitmap(1, 1, 1, 1, nullptr));
  if (!placeholder) return nullptr;
  HGDIOBJ bitmap = win::SelectObject(memory_dc, placeholder.get());
  if (!bitmap) return nullptr;
  // The context's bitmap goes back before the placeholder is deleted.
  struct Reselect {
    HDC dc;
    HGDIOBJ bitmap;
    ~Reselect() { win::SelectObject(dc, bitmap); }
  } reselect{memory_dc, bitmap};
  win::BITMAP bm;
  if (win::GetObject(bitmap, sizeof bm, &bm) != sizeof bm) return nullptr;
  uint8_t header[kHeader] = {};
  put_header(header, bm.bmWidth, bm.bmHeight, bm.bmBitsPixel, win::BI_RGB, 0);
  le16_put(header + kPlanes, bm.bmPlanes);
  int32_t colours = dib_sizes_colours(bm.bmBitsPixel, 0);
  le32_put(header + kClrUsed, static_cast<uint32_t>(colours));
  le32_put(header + kClrImportant, 0);
  int64_t image = dib_sizes_image(header);
  le32_put(header + kSizeImage, static_cast<uint32_t>(image));
  int64_t head = kHeader + dib_sizes_table(header);
  if (image > INT32_MAX - head) return nullptr;
  MemBlockOwner block(mem_alloc(static_cast<int32_t>(head + image), kBlockFlags));
  if (!block) return nullptr;
  std::memcpy(block.get(), header, kHeader);
  if (win::GetDIBits(memory_dc, bitmap, 0, static_cast<win::UINT>(bm.bmHeight), block.get() + head,
                     info_of(block.get()), win::DIB_RGB_COLORS) != bm.bmHeight)
    return nullptr;
  le32_put(block.get() + kClrUsed, static_cast<uint32_t>(colours));
  return block.release();
}

HBITMAP dib_to_bitmap(const uint8_t* header, const uint8_t* bits, int64_t available, DibInk ink) {
  Layout l;
  if (!dib_fits(header, bits, available, &l)) return 0;
  InfoCopy info(header, l);
  return to_bitmap(l, info, bits, ink);
}

// --- Masks -------------------------------------------------------------------------------------

HBITMAP dib_key_bitmap(const uint8_t* header, const uint8_t* bits, int64_t available,
                       uint32_t key_rgb) {
  Layout l;
  if (!dib_fits(header, bits, available, &l)) return 0;
  if (l.bits <= 8) return palette_key_bitmap(header, bits, l, key_rgb);
  MemBlockOwner whites(white_pixels(l, bits));
  if (!whites) return 0;
  int32_t size = mem_size(whites.get());
  Layout w;
  if (!dib_fits(whites.get(), whites.get() + kHeader + 8, size, &w)) return 0;
  return palette_key_bitmap(whites.get(), whites.get() + kHeader + 8, w, key_rgb);
}

int16_t dib_make_plain_mask(const uint8_t* header, const uint8_t* bits, int64_t available,
                            MemBlockRef* mask_out, uint32_t key_rgb, MaskTable table) {
  if (!mask_out) return ERR_NO_MEMORY;
  *mask_out = nullptr;
  GdiObject key(dib_key_bitmap(header, bits, available, key_rgb));
  if (!key) return ERR_NO_MEMORY;
  MemBlockRef mask = dib_from_bitmap(key.get(), DIB_DROP_LAST_ROW, 1, 0);
  if (!mask) return ERR_NO_MEMORY;
  if (table == MaskTable::inverted) recolour_table(mask, 2, kWhite, kBlack);
  *mask_out = mask;
  return ERR_NONE;
}

int16_t dib_make_mask(const uint8_t* header, const uint8_t* bits, int64_t available,
                      MemBlockRef* mask_out, uint32_t key_rgb, uint32_t mask_rgb) {
  if (!mask_out) return ERR_NO_MEMORY;
  *mask_out = nullptr;
  GdiObject key(dib_key_bitmap(header, bits, available, key_rgb));
  win::BITMAP bm;
  if (!key || win::GetObject(key.get(), sizeof bm, &bm) != sizeof bm) return ERR_NO_MEMORY;
  const int w = bm.bmWidth, h = bm.bmHeight;  // one row more than the picture
  ScreenDc screen;
  if (!screen) return ERR_NO_MEMORY;
  GdiObject work(win::CreateCompatibleBitmap(screen.get(), w + 3, h));
  GdiObject copy(win::CreateCompatibleBitmap(screen.get(), w, h));
  if (!work || !copy) return ERR_NO_MEMORY;
  bool filled = false;
  {
    MemoryDc keys(screen.get()), dc(screen.get());
    if (!keys || !dc || !keys.select_bitmap(key.get()) || !dc.select_bitmap(work.get()))
      return ERR_NO_MEMORY;
    const win::COLORREF green = win::GetNearestColor(screen.get(), win::RGB(0, 255, 0));
    win::SetTextColor(dc.get(), green);
    win::SetBkColor(dc.get(), win::RGB(255, 255, 255));
    for (int y = 0; y < h; ++y) {
      win::SetPixel(dc.get(), w, y, win::RGB(0, 0, 0));
      win::SetPixel(dc.get(), w + 1, y, win::RGB(255, 255, 255));
    }
    // Key pixels become green, the rest white.
    if (!win::BitBlt(dc.get(), 0, 0, w, h - 1, keys.get(), 0, 0, win::SRCCOPY) ||
        !dc.select_brush(win::GetStockObject(win::BLACK_BRUSH)))
      return ERR_NO_MEMORY;
    // Every green area that touches the border is filled black; true when
    // the fill happened.
    auto fill = [&](int x, int y) {
      if (win::GetPixel(dc.get(), x, y) != green) return false;
      bool done = win::ExtFloodFill(dc.get(), x, y, green, win::FLOODFILLSURFACE) != win::FALSE;
      filled = filled || done;
      return done;
    };
    for (int x = 0; x < w; ++x) fill(x, 0);
    for (int y = 0; y <= h - 2; ++y)
      if (fill(w - 1, y)) win::SetPixel(dc.get(), w - 1, y, win::RGB(0, 0, 0));
    for (int x = 0; x < w; ++x) fill(x, h - 2);
    for (int y = 0; y <= h - 2; ++y) fill(0, y);
    if (!filled) return ERR_NONE;
    if (!keys.select_bitmap(copy.get()) ||
        !win::BitBlt(keys.get(), 0, 0, w, h, dc.get(), 0, 0, win::SRCCOPY))
      return ERR_NO_MEMORY;
  }
  MemBlockOwner eight(dib_from_bitmap(copy.get(), DIB_DROP_LAST_ROW, 8, 0));
  if (!eight) return ERR_NO_MEMORY;
  MemBlockRef mask = dib_one_bit_from_eight(eight.get(), mem_size(eight.get()));
  if (!mask) return ERR_NO_MEMORY;
  if (mask_rgb != kWhite) {
    recolour_table(mask, 2, kWhite, kBlack);
  } else {
    recolour_table(mask, 2, kBlack, kWhite);
  }
  *mask_out = mask;
  return ERR_NONE;
}

MemBlockRef dib_one_bit_from_eight(const uint8_t* dib, int64_t available) {
  Layout l;
  if (!table_fits(dib, available, &l) || !image_fits(dib, dib + l.bits_at, available, &l) ||
      l.bits != 8 || l.compression != win::BI_RGB)
    return nullptr;
  int64_t row = one_bit_row(l.width);
  MemBlockOwner block(one_bit_dib(l.width, l.height));
  if (!block) return nullptr;
  uint8_t* d = block.get();
  std::memcpy(d + kXPels, dib + kXPels, 8);  // the resolution as it was
  const uint8_t* in = dib + l.bits_at;
  uint8_t* out = d + kHeader + 8;
  // Rows in the order they are stored, as the header keeps the orientation.
  for (int32_t s = 0; s < l.rows; ++s) {
    const uint8_t* r = in + s * l.row_bytes();
    uint8_t* o = out + s * row;
    for (int32_t x = 0; x < l.width; ++x)
      if (r[x]) o[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return block.release();
}
