// Drawing PIG pictures: the drawing handlers, bitmaps and their passes, the
// cached wrappers of record draws, the mask handlers, the module's tables,
// and the helpers that draw into metafiles, bitmaps and DIBs.
#include "display/pig_draw.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/stub.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/text/syserr.h"
#include "core/world/clib.h"
#include "display/bmcache.h"
#include "display/color.h"
#include "display/dib.h"
#include "display/ed.h"
#include "display/gfx.h"
#include "display/pig_hit.h"
#include "display/pig_records.h"
#include "display/pig_walk.h"
#include "display/screen.h"
#include "expr/embed.h"
#include "win/kernel/trace.h"

namespace {

using win::HDC;
using win::POINT;
using win::RECT;

constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kPaletteRelative = 0x02000000;
constexpr win::DWORD kSourceXnor = 0x00990066;  // the destination XNOR the image
constexpr int32_t kMaxOffscreen = 4096;
constexpr int32_t kHeader = 40;

// --- Module state ----------------------------------------------------------------------

using TableOwner = std::unique_ptr<PigHandlerTable>;

struct State {
  TableOwner drawing;  // the drawing handlers
  TableOwner cached;   // the drawing table with the wrappers of record draws
  TableOwner mask;     // the drawing table with the mask handlers
  TableOwner render;   // pig_render's own copy of the drawing table
  // The table whose handlers the wrappers and mask handlers call.
  const PigHandlerTable* base = nullptr;
  PigHandler state_color_table = nullptr;  // the state handler of colour tables
  uint32_t tint = kWhite;
  PigRetryCallback retry = nullptr;
};

State& st() {
  static State s;
  return s;
}

TableOwner new_table(const char* module, int16_t line) {
  TableOwner table(new (std::nothrow) PigHandlerTable);
  if (!table) syserr_internal("%s, %d", module, line);
  return table;
}

// --- The walk of a draw -------------------------------------------------------------

// One half of the off-screen pair: a memory context holding its own 1 x 1
// bitmap and the presentation palette.
struct OffscreenHalf {
  HDC dc = 0;
  win::HBITMAP before = 0;  // what the context held when it was made
  win::HBITMAP own = 0;
  win::HPALETTE palette_before = 0;
};

// The two contexts that cached bitmaps are made in and blitted from: the
// first in the screen's format, the second monochrome.
class OffscreenPair {
 public:
  OffscreenPair() = default;
  OffscreenPair(const OffscreenPair&) = delete;
  OffscreenPair& operator=(const OffscreenPair&) = delete;
  ~OffscreenPair() {
    free(image_);
    free(mask_);
  }
  bool make() {
    HDC screen = win::GetDC(0);
    if (!screen) return false;
    bool made = make_half(&image_, screen, win::CreateCompatibleBitmap(screen, 1, 1)) &&
                make_half(&mask_, screen, win::CreateBitmap(1, 1, 1, 1, nullptr));
    win::ReleaseDC(0, screen);
    return made;
  }
  OffscreenHalf& image() { return image_; }
  OffscreenHalf& mask() { return mask_; }
  BitmapCachePair cache_pair() const { return {.image_dc = image_.dc, .mask_dc = mask_.dc}; }

 private:
  static bool make_half(OffscreenHalf* h, HDC screen, win::HBITMAP own) {
    h->own = own;
    h->dc = win::CreateCompatibleDC(screen);
    if (!h->dc || !h->own) return false;
    h->before = win::SelectObject(h->dc, h->own);
    if (win::HPALETTE palette = color_get_palette()) {
      h->palette_before = win::SelectPalette(h->dc, palette, win::FALSE);
      win::RealizePalette(h->dc);
    }
    return h->before != 0;
  }
  static void free(OffscreenHalf& h) {
    if (h.dc) {
      if (h.palette_before) win::SelectPalette(h.dc, h.palette_before, win::FALSE);
      if (h.before) win::SelectObject(h.dc, h.before);
      win::DeleteDC(h.dc);
    }
    if (h.own) win::DeleteObject(h.own);
    h = OffscreenHalf{};
  }
  OffscreenHalf image_, mask_;
};

// A walk of the drawing tables: the stream, its state, and what record
// draws keep for their wrappers. The stream comes first, so its handlers
// find the rest.
struct DrawWalk {
  PigStream stream;
  PigDrawState state;
  bool colours_given = false;  // a colour-table record was walked
  // Record draws:
  int16_t drawables = 0;
  int16_t bitmaps = 0;  // the index of the bitmap walked last, from 1
  RecordId record = 0;
  uint16_t flags = 0;
  OffscreenPair* pair = nullptr;
  uint32_t budget = 0;
  uint32_t media_value = 0;
};
static_assert(std::is_standard_layout_v<DrawWalk> && offsetof(DrawWalk, stream) == 0);

DrawWalk& walk_of(PigStream* s) { return *reinterpret_cast<DrawWalk*>(s); }
PigDrawState& state_of(PigStream* s) { return *s->state; }
bool charging(const DrawWalk& w) { return (w.flags & PIG_DRAW_CHARGE) != 0; }
bool caching(const DrawWalk& w) { return (w.flags & PIG_DRAW_CACHE) != 0; }

int16_t identity_map(const RECT* source, void*, RECT* out) {
  *out = *source;
  return 1;
}
void no_callback(PigStream*) {}

uint8_t* record_in_picture(PigStream* s) { return s->data + s->offset; }

std::string record_name(RecordId id) {
  return std::to_string(rm_id_slot(id)) + ":" + std::to_string(rm_id_number(id));
}

// A picture's bytes: those of its block from the picture on.
int32_t picture_size(const uint8_t* picture) { return picture ? mem_size_from(picture) : 0; }

RECT frame_of(const uint8_t* picture) { return pig_rect_at(picture + PIG_HEADER_FRAME); }

// The slots a walk installs its hooks in, put back when it ends.
class HookSlots {
 public:
  HookSlots(PigHandlerTable* table, PigHandler text, PigHandler ole, PigHandler media,
            bool palette_maps)
      : table_(table) {
    for (size_t i = 0; i < kSlots.size(); ++i) saved_[i] = table->slots[kSlots[i]];
    table->slots[PIG_TEXT] = text;
    table->slots[PIG_OLE_OBJECT] = ole;
    table->slots[PIG_MEDIA_OBJECT] = media;
    if (!palette_maps) table->slots[PIG_PALETTE_MAP] = nullptr;
  }
  HookSlots(const HookSlots&) = delete;
  HookSlots& operator=(const HookSlots&) = delete;
  ~HookSlots() {
    for (size_t i = 0; i < kSlots.size(); ++i) table_->slots[kSlots[i]] = saved_[i];
  }

 private:
  static constexpr std::array<uint16_t, 4> kSlots = {PIG_TEXT, PIG_OLE_OBJECT, PIG_MEDIA_OBJECT,
                                                     PIG_PALETTE_MAP};
  PigHandlerTable* table_;
  std::array<PigHandler, 4> saved_{};
};

// --- DIBs inside records ------------------------------------------------------------

// A DIB of a bitmap record, found to fit the bytes it lies in.
struct DibPlace {
  const uint8_t* header = nullptr;
  const uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;  // rows, whichever way they are stored
  uint16_t bit_count = 0;
  uint32_t compression = 0;
};

// Why a DIB is not drawn: its place or size passes its record, or it is of
// a kind that cannot be drawn.
enum class DibFit { fits, outside, refused };

// The header and its sides and depth are ones the drawing layer takes; the
// image (dib_image_size, at least all rows of an uncompressed picture)
// lies within `available` bytes from `bits_at` on.
DibFit fit_dib(const uint8_t* header, int64_t available, int64_t bits_at, DibPlace* out) {
  if (available < kHeader || bits_at > available) return DibFit::outside;
  const auto width = static_cast<int32_t>(le32_get(header + 4));
  const auto height = static_cast<int32_t>(le32_get(header + 8));
  const uint16_t bit_count = le16_get(header + 14);
  const uint32_t compression = le32_get(header + 16);
  if (le16_get(header + 12) != 1) return DibFit::refused;
  if (width <= 0 || width > 32767 || height < -32767 || height > 32767) return DibFit::refused;
  switch (compression) {
    case win::BI_RGB:
      if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 &&
          bit_count != 24 && bit_count != 32)
        return DibFit::refused;
      break;
    case win::BI_RLE8:
    case win::BI_RLE4:
      if (bit_count != (compression == win::BI_RLE8 ? 8 : 4) || height < 0) return DibFit::refused;
      break;
    default:
      return DibFit::refused;
  }
  const int64_t rows = height < 0 ? -int64_t{height} : height;
  int64_t image = dib_image_size(header, kHeader);
  if (compression == win::BI_RGB)
    image = std::max(image, (int64_t{width} * bit_count + 31) / 32 * 4 * rows);
  if (image > available - bits_at) return DibFit::outside;
  *out = DibPlace{.header = header,
                  .bits = header + bits_at,
                  .width = width,
                  .height = static_cast<int32_t>(rows),
                  .bit_count = bit_count,
                  .compression = compression};
  return DibFit::fits;
}

// An image: its header, then its bits; its colours are the walk's.
DibFit fit_image(const uint8_t* header, int64_t available, DibPlace* out) {
  return fit_dib(header, available, kHeader, out);
}

// A mask: a packed DIB, its bits after its header and colour table.
// A mask's bits follow its header and two entries, as the hit test reads
// them.
DibFit fit_mask(const uint8_t* header, int64_t available, DibPlace* out) {
  if (available < kHeader) return DibFit::outside;
  const uint32_t size = le32_get(header);
  if (size < uint32_t{kHeader} || size > 1024) return DibFit::refused;
  return fit_dib(header, available, int64_t{size} + PIG_MASK_ENTRY_BYTES, out);
}

int16_t refusal(DibFit fit) {
  return fit == DibFit::outside ? PIG_ERR_PAST_END : PIG_ERR_NO_MEMORY;
}

// A BITMAPINFO of the drawing's own: a header and room for 256 entries.
struct InfoBuffer {
  alignas(4) uint8_t bytes[PIG_COLOR_TABLE_BYTES] = {};
  // A copy of the header (as 40 bytes), every entry `others` but entry 0.
  InfoBuffer(const uint8_t* header, uint32_t entry0, uint32_t others) {
    std::memcpy(bytes, header, kHeader);
    le32_put(bytes, kHeader);
    for (int i = 0; i < PIG_COLOR_TABLE_ENTRIES; ++i) put_entry(i, i == 0 ? entry0 : others);
  }
  // A mask's copy: entries 0 black and 1 white, and a table of those two
  // whatever the mask's header counts.
  static InfoBuffer of_mask(const uint8_t* header) {
    InfoBuffer info(header, 0x000000, kWhite);
    le32_put(info.bytes + 32, 2);
    return info;
  }
  void put_entry(int i, uint32_t rgb) { put_quad(bytes + kHeader + 4 * i, rgb); }
  static void put_quad(uint8_t* q, uint32_t rgb) {
    q[0] = static_cast<uint8_t>(rgb >> 16);
    q[1] = static_cast<uint8_t>(rgb >> 8);
    q[2] = static_cast<uint8_t>(rgb);
    q[3] = 0;
  }
};

// --- Stretching DIBs ------------------------------------------------------------------

// StretchDIBits from (source left, source top counted from the bottom row),
// cut to the bitmap. A call that draws nothing where the destination is
// visible runs the retry callback, and is tried again once when it freed
// something: 0, or PIG_ERR_NO_MEMORY.
int16_t stretch_dib(HDC dc, const RECT& destination, const RECT& source, const uint8_t* bits,
                    uint8_t* info, win::DWORD rop, win::UINT usage) {
  if (le32_get(info + 32) == 0 && le16_get(info + 14) == 4) le32_put(info + 32, 16);
  const auto width = static_cast<int32_t>(le32_get(info + 4));
  const int32_t height = std::abs(static_cast<int32_t>(le32_get(info + 8)));
  const int32_t sw = std::min<int32_t>(source.right - source.left, width - source.left);
  const int32_t sh = std::min<int32_t>(source.bottom - source.top, height - source.top);
  const int dw = destination.right - destination.left, dh = destination.bottom - destination.top;
  // A source cut to nothing draws nothing; rows or columns it has outside the
  // bitmap (a source taller than its image) are left to StretchDIBits, which
  // reads only the bitmap's own pixels.
  auto draw = [&] {
    if (!bits || sw <= 0 || sh <= 0) return 0;
    return win::StretchDIBits(dc, destination.left, destination.top, dw, dh, source.left,
                              source.top, sw, sh, bits,
                              reinterpret_cast<const win::BITMAPINFO*>(info), usage, rop);
  };
  if (draw() > 0) return 0;
  if (!win::RectVisible(dc, &destination)) return 0;
  if (st().retry && st().retry() && draw() > 0) return 0;
  return PIG_ERR_NO_MEMORY;
}

// The source counted from the bottom row, as StretchDIBits takes it.
RECT from_bottom(const RECT& source, int32_t height) {
  RECT r = source;
  r.top = static_cast<int16_t>(height - source.bottom);
  r.bottom = static_cast<int16_t>(r.top + (source.bottom - source.top));
  return r;
}

// --- Bitmaps --------------------------------------------------------------------------

// The parts of a bitmap record.
struct BitmapParts {
  const uint8_t* image = nullptr;
  int64_t image_bytes = 0;
  const uint8_t* mask = nullptr;  // null: none
  int64_t mask_bytes = 0;
  RECT source, destination;
};

bool offset_inside(int64_t at, int64_t length) { return at >= 0 && at < length; }

// A PIG_BITMAP record's parts, its offsets checked against the record.
int16_t bitmap_parts(PigStream* s, BitmapParts* out) {
  namespace f = pig_bitmap;
  const uint8_t* r = record_in_picture(s);
  const int64_t image = f::image_base + int64_t{le32_get(s->record + f::image)};
  const uint32_t mask = le32_get(s->record + f::mask);
  if (!offset_inside(image, s->length)) return PIG_ERR_PAST_END;
  out->image = r + image;
  out->image_bytes = s->length - image;
  if (mask != 0) {
    const int64_t at = f::mask_base + int64_t{mask};
    if (!offset_inside(at, s->length)) return PIG_ERR_PAST_END;
    out->mask = r + at;
    out->mask_bytes = s->length - at;
  }
  out->source = pig_rect_at(s->record + f::source);
  out->destination = pig_rect_at(s->record + f::destination);
  return 0;
}

// A PIG_BITMAP_REF record's parts in its loaded bitmap record.
int16_t bitmap_ref_parts(PigStream* s, const uint8_t* data, int64_t bytes, BitmapParts* out) {
  namespace f = pig_bitmap_ref;
  const int64_t image = le32_get(s->record + f::image);
  const uint32_t mask = le32_get(s->record + f::mask);
  if (!offset_inside(image, bytes)) return PIG_ERR_PAST_END;
  out->image = data + image;
  out->image_bytes = bytes - image;
  if (mask != 0xFFFFFFFFu) {
    if (!offset_inside(mask, bytes)) return PIG_ERR_PAST_END;
    out->mask = data + mask;
    out->mask_bytes = bytes - mask;
  }
  out->source = pig_rect_at(s->record + f::source);
  out->destination = pig_rect_at(s->record + f::destination);
  return 0;
}

bool monochrome(const uint8_t* header) { return dib_color_count(header, kHeader) == 2; }

uint32_t rgb_of_quad(const uint8_t* q) {
  return uint32_t{q[2]} | uint32_t{q[1]} << 8 | uint32_t{q[0]} << 16;
}

// Entry i of the walk's colour table as a colour.
uint32_t entry_rgb(const PigDrawState& state, int i) {
  const uint8_t* entries = state.color_table + kHeader;
  if (state.palette_map_active) {
    return pal_entry_rgb(color_get_palette(), static_cast<int16_t>(le16_get(entries + 2 * i)));
  }
  return rgb_of_quad(entries + 4 * i);
}

win::UINT usage_of(const PigDrawState& state) {
  return state.palette_map_active ? win::DIB_PAL_COLORS : win::DIB_RGB_COLORS;
}

// A colour table for the walk: the state's, or a new one (PIG_ERR_NO_MEMORY
// without memory).
int16_t ensure_table(DrawWalk& w) {
  if (!w.state.color_table) {
    w.state.color_table = mem_alloc(PIG_COLOR_TABLE_BYTES, MEM_MOVABLE | MEM_ZEROINIT);
    if (!w.state.color_table) return PIG_ERR_NO_MEMORY;
  }
  return 0;
}

// The image's header over the walk's colour table. An image of 8 bits or
// fewer has no colours unless a colour-table record came before it; neither
// has one of 16 or 32 bits.
int16_t table_for_image(DrawWalk& w, const DibPlace& image) {
  if (int16_t rc = ensure_table(w)) return rc;
  if (!w.colours_given && image.bit_count != 24) return PIG_ERR_NO_MEMORY;
  std::memcpy(w.state.color_table, image.header, kHeader);
  le32_put(w.state.color_table, kHeader);
  return 0;
}

// Which passes draw a bitmap.
struct Passes {
  enum class Mask { none, record, image } mask = Mask::none;
  bool image = true;
  win::DWORD rop = win::SRCCOPY;
};

Passes passes_for(bool colour, int mode, bool has_mask, bool white_entry) {
  using M = Passes::Mask;
  const Passes plain_copy{};
  const Passes masked{.mask = has_mask ? M::record : M::none,
                      .rop = has_mask ? win::SRCAND : win::SRCCOPY};
  switch (mode) {
    case 0:
      return masked;
    case 1:
      if (colour) return masked;
      return white_entry ? Passes{.mask = M::image, .rop = win::SRCAND} : plain_copy;
    case 2:
      return Passes{.rop = kSourceXnor};
    case 3:
      return colour ? Passes{.rop = win::MERGEPAINT} : Passes{.mask = M::image, .image = false};
    default:
      return plain_copy;
  }
}

// The clipped source and destination of a bitmap: false when nothing is to
// be drawn (the map answered 0, or the bitmap covers no rows or columns).
bool clip_bitmap(PigStream* s, RECT* source, RECT* destination) {
  const int32_t sh = source->bottom - source->top, dh = destination->bottom - destination->top;
  const int32_t sw = source->right - source->left, dw = destination->right - destination->left;
  if (sh <= 0 || dh <= 0 || sw <= 0 || dw <= 0) return false;
  RECT mapped;
  if (!s->map(destination, s->context, &mapped)) return false;
  const int32_t big = std::max(sh, dh), small = std::min(sh, dh);
  if (big % small == 0) {
    auto up = [](int64_t a, int32_t sz, int32_t d) {
      return static_cast<int32_t>((a * sz + d - 1) / d);
    };
    const int32_t left = source->left + up(mapped.left - destination->left, sw, dw);
    const int32_t top = source->top + up(mapped.top - destination->top, sh, dh);
    source->left = static_cast<int16_t>(left);
    source->right = static_cast<int16_t>(left + up(mapped.right - mapped.left, sw, dw));
    source->top = static_cast<int16_t>(top);
    source->bottom = static_cast<int16_t>(top + up(mapped.bottom - mapped.top, sh, dh));
    *destination = mapped;
  }
  return true;
}

// An image pass. On a device other than a raster display a compressed
// image goes through a device bitmap and back into an uncompressed DIB
// first; only when that fails is it drawn as it is.
int16_t image_pass(HDC dc, const RECT& destination, const RECT& source, const DibPlace& image,
                   uint8_t* info, win::DWORD rop, win::UINT usage) {
  const RECT bottom_up = from_bottom(source, image.height);
  if (image.compression != win::BI_RGB &&
      win::GetDeviceCaps(dc, win::TECHNOLOGY) != win::DT_RASDISPLAY) {
    HDC screen = win::GetDC(0);
    win::HBITMAP bitmap = win::CreateDIBitmap(
        screen, reinterpret_cast<const win::BITMAPINFOHEADER*>(info), win::CBM_INIT, image.bits,
        reinterpret_cast<const win::BITMAPINFO*>(info), usage);
    win::ReleaseDC(0, screen);
    if (bitmap) {
      MemBlockRef dib = dib_from_bitmap(bitmap, 0, 0, color_get_palette());
      win::DeleteObject(bitmap);
      const int16_t drawn =
          dib ? dib_draw(dc, dib, mem_size(dib), &bottom_up, &destination, rop) : 0;
      mem_free(dib);
      if (drawn) return 0;
    }
  }
  return stretch_dib(dc, destination, bottom_up, image.bits, info, rop, usage);
}

// Draws a bitmap of the picture with its mask and the walk's transfer mode.
int16_t draw_bitmap(DrawWalk& w, const BitmapParts& parts) {
  PigStream* s = &w.stream;
  RECT source = parts.source, destination = parts.destination;
  DibPlace image, mask;
  if (DibFit fit = fit_image(parts.image, parts.image_bytes, &image); fit != DibFit::fits)
    return refusal(fit);
  if (parts.mask) {
    if (DibFit fit = fit_mask(parts.mask, parts.mask_bytes, &mask); fit != DibFit::fits)
      return refusal(fit);
  }
  // A bitmap the map leaves out is not drawn, whatever its colours.
  if (int16_t rc = ensure_table(w)) return rc;
  if (!clip_bitmap(s, &source, &destination)) return 0;
  if (int16_t rc = table_for_image(w, image)) return rc;
  PigDrawState& state = w.state;
  const bool colour = !monochrome(image.header);
  const bool white_entry =
      !colour && (entry_rgb(state, 0) == kWhite || entry_rgb(state, 1) == kWhite);
  const Passes passes =
      passes_for(colour, state.style.ink_mode, parts.mask != nullptr, white_entry);
  HDC dc = s->dc;
  if (passes.mask != Passes::Mask::none) {
    win::SetStretchBltMode(dc, win::WHITEONBLACK);
    int16_t rc;
    if (passes.mask == Passes::Mask::record) {
      InfoBuffer info = InfoBuffer::of_mask(mask.header);
      rc = stretch_dib(dc, destination, from_bottom(source, mask.height), mask.bits, info.bytes,
                       win::SRCPAINT, win::DIB_RGB_COLORS);
    } else {
      // The pixels of the table's white entry leave the destination as it is.
      const bool first_white = entry_rgb(state, 0) == kWhite;
      InfoBuffer info(image.header, first_white ? 0x000000 : kWhite, first_white ? kWhite : 0);
      rc = stretch_dib(dc, destination, from_bottom(source, image.height), image.bits, info.bytes,
                       win::SRCPAINT, win::DIB_RGB_COLORS);
    }
    if (rc) return rc;
  }
  if (!passes.image) return 0;
  if (colour) {
    win::SetStretchBltMode(dc, win::COLORONCOLOR);
    return image_pass(dc, destination, source, image, state.color_table, passes.rop,
                      usage_of(state));
  }
  // Entry 0 takes the fill background colour and entry 1 the fill colour,
  // and keep them for the bitmaps that follow. A table of palette indices
  // keeps its indices: the image is drawn from a copy in colours.
  win::SetStretchBltMode(dc, win::BLACKONWHITE);
  if (state.palette_map_active) {
    InfoBuffer info(image.header, state.style.fill_back_color, state.style.fill_color);
    return image_pass(dc, destination, source, image, info.bytes, passes.rop, win::DIB_RGB_COLORS);
  }
  InfoBuffer::put_quad(state.color_table + kHeader, state.style.fill_back_color);
  InfoBuffer::put_quad(state.color_table + kHeader + 4, state.style.fill_color);
  return image_pass(dc, destination, source, image, state.color_table, passes.rop,
                    win::DIB_RGB_COLORS);
}

// --- Drawing handlers -------------------------------------------------------------------

int16_t draw_bitmap_of(PigStream* s, const BitmapParts& parts) {
  return draw_bitmap(walk_of(s), parts);
}

int16_t draw_bitmap_inside(PigStream* s) {
  BitmapParts parts;
  if (int16_t rc = bitmap_parts(s, &parts)) return rc;
  return draw_bitmap_of(s, parts);
}

// A PIG_BITMAP_REF handler: the bitmap record is held while `Use` has its
// parts.
template <int16_t (*Use)(PigStream*, const BitmapParts&)>
int16_t bitmap_ref_handler(PigStream* s) {
  const RecordId id = pig_bitmap_record_id(s);
  RecordLock record(id);
  if (!record) return PIG_ERR_LOAD;
  BitmapParts parts;
  if (int16_t rc =
          bitmap_ref_parts(s, record.get(), pig_loaded_record_bytes(id, record.get()), &parts))
    return rc;
  return Use(s, parts);
}

// The shape's rectangle when the map function has it drawn.
bool mapped(PigStream* s, const RECT& r) {
  RECT out;
  return s->map(&r, s->context, &out) != 0;
}

// A rectangle or an oval: its rectangle in the state's style.
template <void (*Primitive)(HDC, const GraphicStyle*, const RECT*, uint32_t)>
int16_t draw_framed(PigStream* s) {
  const RECT r = pig_rect_at(s->record + 2);
  if (mapped(s, r)) Primitive(s->dc, &state_of(s).style, &r, st().tint);
  return 0;
}

int16_t draw_round_rect(PigStream* s) {
  const RECT r = pig_rect_at(s->record + 2);
  if (mapped(s, r)) {
    gfx_round_rect(s->dc, &state_of(s).style, &r, static_cast<int16_t>(le16_get(s->record + 10)),
                   static_cast<int16_t>(le16_get(s->record + 12)), st().tint);
  }
  return 0;
}

// A pie or an arc: its rectangle and the two points its sweep runs between.
template <void (*Primitive)(HDC, const GraphicStyle*, const RECT*, POINT, POINT, uint32_t)>
int16_t draw_swept(PigStream* s) {
  const RECT r = pig_rect_at(s->record + 2);
  if (mapped(s, r)) {
    Primitive(s->dc, &state_of(s).style, &r, pig_point_at(s->record + 10),
              pig_point_at(s->record + 14), st().tint);
  }
  return 0;
}

int16_t draw_line(PigStream* s) {
  const GraphicStyle& style = state_of(s).style;
  const POINT a = pig_point_at(s->record + 2), b = pig_point_at(s->record + 6);
  RECT bounds;
  gfx_line_bounds(&bounds, a, b, style.pen_width, style.arrows);
  if (mapped(s, bounds)) gfx_line(s->dc, &style, a, b, st().tint);
  return 0;
}

constexpr uint8_t kSmoothPolygons = 0x08;

// The points lie inside the record; a polygon that is to be smooth and is
// open is closed by its first point.
int16_t draw_polygon(PigStream* s) {
  const int16_t n = pig_polygon_count(s);
  if (n < 0) return PIG_ERR_PAST_END;
  if (!mapped(s, pig_rect_at(s->record + 6)) || n == 0) return 0;
  std::vector<POINT> points;
  if (int16_t rc = pig_polygon_points(s, n, 1, &points)) return rc;
  const GraphicStyle& style = state_of(s).style;
  const POINT first = points.front(), last = points.back();
  if ((style.field_a & kSmoothPolygons) && (first.x != last.x || first.y != last.y) && n < 32767)
    points.push_back(first);
  gfx_polygon(s->dc, &style, points.data(), static_cast<int16_t>(points.size()), st().tint);
  return 0;
}

int16_t client_data(PigStream* s) {
  if (s->client_data) {
    s->client_data(record_in_picture(s), static_cast<int16_t>(le16_get(s->record + 6)), s->context,
                   s->map);
  }
  return 0;
}

// A colour table: the state handler's, and the images that follow have
// colours.
int16_t color_table(PigStream* s) {
  const int16_t rc = st().state_color_table(s);
  if (rc == 0) walk_of(s).colours_given = true;
  return rc;
}

int16_t nothing(PigStream*) { return 0; }

void fill_draw_handlers(PigHandlerTable* table) {
  pig_fill_state_handlers(table);
  st().state_color_table = table->slots[PIG_COLOR_TABLE];
  auto& t = table->slots;
  for (int op : {0, 4, 5, 8, 64, 65}) t[op] = nothing;
  t[PIG_CLIENT_DATA] = client_data;
  t[PIG_COLOR_TABLE] = color_table;
  t[PIG_BITMAP_REF] = bitmap_ref_handler<draw_bitmap_of>;
  t[PIG_BITMAP] = draw_bitmap_inside;
  t[PIG_RECT] = draw_framed<gfx_rect>;
  t[PIG_LINE] = draw_line;
  t[PIG_OVAL] = draw_framed<gfx_oval>;
  t[PIG_ROUND_RECT] = draw_round_rect;
  t[PIG_PIE] = draw_swept<gfx_pie>;
  t[PIG_ARC] = draw_swept<gfx_arc>;
  t[PIG_POLYGON] = draw_polygon;
}

// --- The bitmap cache -------------------------------------------------------------------

// The 25 bytes an entry keeps for the picture code: transfer mode, fill
// colour, fill background colour, the cached bitmap's rectangle and the
// destination, little-endian.
struct EntryPicture {
  uint8_t mode = 0;
  uint32_t fill = 0, back = 0;
  RECT bitmap, destination;
};

void put_rect(uint8_t* p, const RECT& r) {
  le16_put(p, static_cast<uint16_t>(r.left));
  le16_put(p + 2, static_cast<uint16_t>(r.top));
  le16_put(p + 4, static_cast<uint16_t>(r.right));
  le16_put(p + 6, static_cast<uint16_t>(r.bottom));
}

void store_picture(BitmapCacheEntry* e, const EntryPicture& p) {
  e->picture[0] = p.mode;
  le32_put(e->picture + 1, p.fill);
  le32_put(e->picture + 5, p.back);
  put_rect(e->picture + 9, p.bitmap);
  put_rect(e->picture + 17, p.destination);
}

EntryPicture load_picture(const BitmapCacheEntry& e) {
  return {.mode = e.picture[0],
          .fill = le32_get(e.picture + 1),
          .back = le32_get(e.picture + 5),
          .bitmap = pig_rect_at(e.picture + 9),
          .destination = pig_rect_at(e.picture + 17)};
}

uint32_t relative(uint32_t rgb) { return (rgb & 0x00FFFFFF) | kPaletteRelative; }

// Blits the part of a cached entry that the map function has drawn.
void blit_cached(HDC dc, PigMapFunction map, void* context, const BitmapCacheEntry& e,
                 OffscreenPair& pair) {
  const EntryPicture p = load_picture(e);
  RECT m;
  if (!map(&p.destination, context, &m)) return;
  const int sx = m.left + (p.bitmap.left - p.destination.left);
  const int sy = m.top + (p.bitmap.top - p.destination.top);
  const int w = m.right - m.left, h = m.bottom - m.top;
  win::BITMAP bm;
  const bool colour = win::GetObject(e.image, sizeof bm, &bm) == static_cast<int>(sizeof bm) &&
                      bm.bmPlanes * bm.bmBitsPixel > 1;
  const Passes passes =
      passes_for(colour, static_cast<int8_t>(p.mode), e.mask != 0, /*white_entry=*/true);
  if (passes.mask != Passes::Mask::none) {
    win::SetTextColor(dc, relative(0));
    win::SetBkColor(dc, relative(kWhite));
    HDC source = passes.mask == Passes::Mask::record ? pair.mask().dc : pair.image().dc;
    win::BitBlt(dc, m.left, m.top, w, h, source, sx, sy, win::SRCPAINT);
  }
  if (!passes.image) return;
  win::SetTextColor(dc, relative(p.back));
  win::SetBkColor(dc, relative(p.fill));
  win::BitBlt(dc, m.left, m.top, w, h, pair.image().dc, sx, sy, passes.rop);
}

// The bytes a cached bitmap of that many pixels takes on this screen.
uint64_t screen_bytes(uint64_t pixels) {
  const int16_t depth = pal_screen_depth();
  if (depth == 1) return pixels / 8;
  if (depth == 2) return pixels / 4;
  if (depth == 4) return pixels / 2;
  if (depth <= 8) return pixels;
  return depth <= 16 ? pixels * 2 : pixels * 4;
}

// Makes the cache entry of a bitmap: the image, and its mask when the
// transfer mode uses one, stretched to the destination's size into
// discardable bitmaps. 0 (with *built when it was stored), or an error.
int16_t cache_bitmap(DrawWalk& w, const BitmapParts& parts, uint16_t index, bool* built) {
  DibPlace image, mask;
  if (DibFit fit = fit_image(parts.image, parts.image_bytes, &image); fit != DibFit::fits)
    return refusal(fit);
  if (parts.mask) {
    if (DibFit fit = fit_mask(parts.mask, parts.mask_bytes, &mask); fit != DibFit::fits)
      return refusal(fit);
  }
  if (int16_t rc = table_for_image(w, image)) return rc;
  const RECT source = parts.source, destination = parts.destination;
  const int32_t width = destination.right - destination.left;
  const int32_t height = destination.bottom - destination.top;
  if (width <= 0 || height <= 0 || source.right <= source.left || source.bottom <= source.top)
    return 0;
  PigDrawState& state = w.state;
  const bool colour = !monochrome(image.header);
  const uint8_t mode = state.style.ink_mode;
  const bool use_mask = parts.mask && (mode == 0 || (mode == 1 && colour));
  if (charging(w)) {
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t needed = screen_bytes(pixels) + (use_mask ? pixels / 8 : 0);
    if (w.budget < needed) return PIG_ERR_BUDGET;
  }
  OffscreenHalf& ih = w.pair->image();
  OffscreenHalf& mh = w.pair->mask();
  win::HBITMAP made_image = 0, made_mask = 0;
  auto fail = [&] {
    win::SelectObject(ih.dc, ih.own);
    win::SelectObject(mh.dc, mh.own);
    if (made_image) win::DeleteObject(made_image);
    if (made_mask) win::DeleteObject(made_mask);
    return PIG_ERR_NO_MEMORY;
  };
  // A monochrome image goes into a monochrome bitmap.
  if (!colour) win::SelectObject(ih.dc, ih.before);
  made_image = win::CreateDiscardableBitmap(ih.dc, width, height);
  if (!made_image || !win::SelectObject(ih.dc, made_image)) return fail();
  const RECT target{.left = 0,
                    .top = 0,
                    .right = static_cast<int16_t>(width),
                    .bottom = static_cast<int16_t>(height)};
  const RECT image_source = from_bottom(source, image.height);
  int16_t rc;
  if (colour) {
    win::SetStretchBltMode(ih.dc, win::COLORONCOLOR);
    rc = stretch_dib(ih.dc, target, image_source, image.bits, state.color_table, win::SRCCOPY,
                     usage_of(state));
  } else {
    win::SetStretchBltMode(ih.dc, win::WHITEONBLACK);
    if (state.palette_map_active) {
      InfoBuffer info(image.header, 0x000000, kWhite);
      rc = stretch_dib(ih.dc, target, image_source, image.bits, info.bytes, win::SRCCOPY,
                       win::DIB_RGB_COLORS);
    } else {
      InfoBuffer::put_quad(state.color_table + kHeader, 0x000000);
      InfoBuffer::put_quad(state.color_table + kHeader + 4, kWhite);
      rc = stretch_dib(ih.dc, target, image_source, image.bits, state.color_table, win::SRCCOPY,
                       win::DIB_RGB_COLORS);
    }
  }
  if (rc) return fail();
  if (use_mask) {
    made_mask = win::CreateDiscardableBitmap(mh.dc, width, height);
    if (!made_mask || !win::SelectObject(mh.dc, made_mask)) return fail();
    win::SetStretchBltMode(mh.dc, win::WHITEONBLACK);
    InfoBuffer info = InfoBuffer::of_mask(mask.header);
    if (stretch_dib(mh.dc, target, from_bottom(source, mask.height), mask.bits, info.bytes,
                    win::SRCCOPY, win::DIB_RGB_COLORS))
      return fail();
  }
  win::SelectObject(ih.dc, ih.own);
  win::SelectObject(mh.dc, mh.own);
  BitmapCacheEntry e;
  e.variant = index;
  e.image = static_cast<uint16_t>(made_image);
  e.mask = static_cast<uint16_t>(made_mask);
  store_picture(&e, {.mode = mode,
                     .fill = state.style.fill_color,
                     .back = state.style.fill_back_color,
                     .bitmap = target,
                     .destination = destination});
  if (!bmcache_add(&e, w.record)) return fail();
  bmcache_trace("add", w.record, index);
  if (charging(w)) w.budget -= std::min(w.budget, e.size);
  *built = true;
  return 0;
}

// --- The wrappers of record draws ---------------------------------------------------------

int16_t base_call(PigStream* s) {
  PigHandler handler = st().base ? st().base->slots[s->opcode] : nullptr;
  return handler ? handler(s) : 0;
}

// Shapes, text and OLE objects: one drawable more, drawn by the base table.
int16_t cached_drawable(PigStream* s) {
  ++walk_of(s).drawables;
  return s->dc ? base_call(s) : 0;
}

// Media objects are drawn by the base table's hook; without a context the
// media link that would preload them is the extension layer's.
int16_t cached_media(PigStream* s) {
  ++walk_of(s).drawables;
  if (s->dc) return base_call(s);
  stub_note("medobj_link_init");
  return 0;
}

// Takes `bytes` from the walk's budget: false when it holds less.
bool charge(DrawWalk& w, uint32_t bytes) {
  if (w.budget < bytes) return false;
  w.budget -= bytes;
  return true;
}

// Blits the entry (key, variant) when it is cached: whether it was.
bool blit_entry(DrawWalk& w, uint16_t variant) {
  BitmapCachePair pair = w.pair->cache_pair();
  BitmapCacheEntry e;
  if (!bmcache_lookup(w.record, variant, &pair, &e)) return false;
  if (w.stream.dc) blit_cached(w.stream.dc, w.stream.map, w.stream.context, e, *w.pair);
  bmcache_unselect(&e, &pair);
  return true;
}

// A bitmap: its cache entry when there is one; else, as the flags say, a
// new entry, or the bitmap drawn directly.
int16_t cached_bitmap(PigStream* s) {
  DrawWalk& w = walk_of(s);
  ++w.drawables;
  const auto index = static_cast<uint16_t>(++w.bitmaps);
  if (blit_entry(w, index)) {
    bmcache_trace("hit", w.record, index);
    return 0;
  }
  const bool build = caching(w) && bmcache_enabled();
  int16_t failed = 0;
  bool built = false;
  if (s->opcode == PIG_BITMAP_REF) {
    const RecordId id = pig_bitmap_record_id(s);
    const auto size =
        static_cast<uint32_t>(std::max<int32_t>(0, rm_get_size(rm_id_slot(id), rm_id_number(id))));
    if (charging(w) && !charge(w, size)) return PIG_ERR_BUDGET;
    uint8_t* data = rm_load(id);
    if (!data) return PIG_ERR_LOAD;
    if (!s->dc && !caching(w)) {
      rm_release(id, 0);
      return 0;
    }
    if (build) {
      BitmapParts parts;
      failed = bitmap_ref_parts(s, data, pig_loaded_record_bytes(id, data), &parts);
      if (!failed) failed = cache_bitmap(w, parts, index, &built);
    }
    rm_release(id, 0);
    if (built) {
      rm_purge_record(id);
      if (charging(w)) w.budget += size;
    }
  } else {
    if (!s->dc && !caching(w)) return 0;
    if (build) {
      BitmapParts parts;
      failed = bitmap_parts(s, &parts);
      if (!failed) failed = cache_bitmap(w, parts, index, &built);
    }
  }
  if (built) {
    blit_entry(w, index);
    return 0;
  }
  return s->dc ? base_call(s) : failed;
}

// --- The mask handlers ------------------------------------------------------------------

// Shapes of a mask invert white into it, whatever their colours.
void force_mask_state(GraphicStyle& g, bool line_on) {
  g.ink_mode = GFX_INK_XOR;
  g.fill_on = 1;
  if (line_on) g.pen_on = 1;
  g.fill_color = 0;
  g.fill_back_color = kWhite;
  g.pen_color = 0;
  g.pen_back_color = kWhite;
  std::memset(g.fill_pattern, 0, sizeof g.fill_pattern);
  std::memset(g.pen_pattern, 0, sizeof g.pen_pattern);
}

int16_t mask_shape(PigStream* s) {
  force_mask_state(state_of(s).style, true);
  return base_call(s);
}

// Text, OLE and media objects: their bounds.
int16_t mask_object(PigStream* s) {
  if (s->length < 14) return PIG_ERR_PAST_END;
  GraphicStyle& style = state_of(s).style;
  force_mask_state(style, s->opcode == PIG_TEXT);
  const RECT bounds = pig_rect_at(record_in_picture(s) + 6);
  gfx_rect(s->dc, &style, &bounds, kWhite);
  return 0;
}

// A bitmap's mask, or without one every pixel of the image that is not of
// colour 0, inverted into the destination.
int16_t mask_of_bitmap(PigStream* s, const BitmapParts& parts) {
  DibPlace image, mask;
  if (DibFit fit = fit_image(parts.image, parts.image_bytes, &image); fit != DibFit::fits)
    return refusal(fit);
  if (parts.mask) {
    if (DibFit fit = fit_mask(parts.mask, parts.mask_bytes, &mask); fit != DibFit::fits)
      return refusal(fit);
  }
  RECT source = parts.source, destination = parts.destination;
  if (!clip_bitmap(s, &source, &destination)) return 0;
  win::SetStretchBltMode(s->dc, win::BLACKONWHITE);
  const DibPlace& drawn = parts.mask ? mask : image;
  InfoBuffer info =
      parts.mask ? InfoBuffer::of_mask(mask.header) : InfoBuffer(image.header, 0x000000, kWhite);
  return stretch_dib(s->dc, destination, from_bottom(source, drawn.height), drawn.bits, info.bytes,
                     win::SRCINVERT, win::DIB_RGB_COLORS);
}

int16_t mask_bitmap_inside(PigStream* s) {
  BitmapParts parts;
  if (int16_t rc = bitmap_parts(s, &parts)) return rc;
  return mask_of_bitmap(s, parts);
}

// --- Tables ---------------------------------------------------------------------------------

constexpr uint16_t kShapes[] = {PIG_RECT, PIG_LINE, PIG_OVAL,   PIG_ROUND_RECT,
                                PIG_PIE,  PIG_ARC,  PIG_POLYGON};

void build_tables() {
  State& s = st();
  if (s.drawing) return;
  s.drawing = new_table("pigutl", 146);
  fill_draw_handlers(s.drawing.get());
  s.cached = new_table("pigutl", 1973);
  *s.cached = *s.drawing;
  for (uint16_t op : kShapes) s.cached->slots[op] = cached_drawable;
  s.cached->slots[PIG_TEXT] = cached_drawable;
  s.cached->slots[PIG_OLE_OBJECT] = cached_drawable;
  s.cached->slots[PIG_MEDIA_OBJECT] = cached_media;
  s.cached->slots[PIG_BITMAP_REF] = cached_bitmap;
  s.cached->slots[PIG_BITMAP] = cached_bitmap;
  pig_hit_init();
  s.mask = new_table("pigutl", 2024);
  *s.mask = *s.drawing;
  for (uint16_t op : kShapes) s.mask->slots[op] = mask_shape;
  for (uint16_t op : {PIG_TEXT, PIG_OLE_OBJECT, PIG_MEDIA_OBJECT}) s.mask->slots[op] = mask_object;
  s.mask->slots[PIG_BITMAP_REF] = bitmap_ref_handler<mask_of_bitmap>;
  s.mask->slots[PIG_BITMAP] = mask_bitmap_inside;
  s.base = s.drawing.get();
}

PigHandlerTable* render_table() {
  State& s = st();
  if (!s.render) {
    s.render = new_table("pigdraw", 126);
    fill_draw_handlers(s.render.get());
  }
  return s.render.get();
}

// The stream's drawing fields from the caller's.
void fill_stream(DrawWalk& w, HDC dc, PigMapFunction map, PigStreamCallback second, uint32_t third,
                 PigClientDataCallback client_data, void* context) {
  pig_init_state(&w.state);
  w.stream.state = &w.state;
  w.stream.dc = dc;
  w.stream.context = context;
  w.stream.map = map ? map : identity_map;
  w.stream.second_callback = second ? second : no_callback;
  w.stream.third_value = third;
  w.stream.client_data = client_data;
}

void close_walk(DrawWalk& w) {
  pig_close(&w.stream);
  pig_free_state(&w.state);
}

POINT origin_shift(const RECT& at, POINT origin) {
  return POINT{.x = static_cast<int16_t>(at.left - origin.x),
               .y = static_cast<int16_t>(at.top - origin.y)};
}

// --- The standard hooks -------------------------------------------------------------------

struct StandardContext {
  HDC dc = 0;
  PigTarget target = PigTarget::device;
  uint32_t icon = 0;
  int16_t embed_mode = 0;
};

// The stored text after a text record's opcode, length and bounds.
constexpr int32_t kTextRecordHead = 14;

// A text record: an editor made from a copy of its stored text, in the
// styles of the file holding the (library) icon, its embedded values
// refreshed, laid out and drawn where the text places itself.
int16_t standard_text(PigStream* s) {
  const auto* c = static_cast<const StandardContext*>(s->context);
  const uint32_t icon = clib_resolve_or_self(static_cast<int16_t>(c->icon >> 16),
                                             static_cast<int16_t>(c->icon & 0xFFFF));
  // The walk keeps the record inside the picture.
  const int32_t bytes = s->length - kTextRecordHead;
  if (bytes <= 0) return PIG_ERR_NO_MEMORY;
  MemBlockOwner copy(mem_dup_bytes(record_in_picture(s) + kTextRecordHead, bytes));
  if (!copy) return PIG_ERR_NO_MEMORY;
  std::unique_ptr<TextEdit, TextEditFree> ed(
      ed_unpack(copy.get(), bytes, static_cast<int16_t>(icon >> 16), screen_window()));
  copy.reset();
  if (!ed) return PIG_ERR_NO_MEMORY;
  embed_refresh(ed.get(), icon, c->embed_mode);
  ed_layout(ed.get(), s->dc, nullptr, 0, 0, 0);
  ed_draw(ed.get(), s->dc, nullptr);
  return 0;
}
// OLE and media objects wait for the extension layer: their records are
// skipped.
int16_t standard_ole(PigStream*) {
  stub_note("oleobj_draw");
  return 0;
}
int16_t standard_media(PigStream*) {
  stub_note("medobj_class_proc");
  return 0;
}

}  // namespace

// --- Start and stop ---------------------------------------------------------------------

int16_t pig_init() {
  build_tables();
  return 1;
}

void pig_term() {
  State& s = st();
  s.render.reset();
  s.cached.reset();
  pig_hit_term();
  s.mask.reset();
  s.drawing.reset();
  s.base = nullptr;
}

void pig_set_retry_callback(PigRetryCallback callback) { st().retry = callback; }

uint32_t pig_get_tint_color() { return st().tint; }

uint32_t pig_set_tint_color(uint32_t colour) {
  const uint32_t before = st().tint;
  st().tint = colour;
  return before;
}

// --- Drawing ----------------------------------------------------------------------------

int16_t pig_render(const PigDrawRequest* r) {
  if (!r) return PIG_ERR_UNREADABLE;
  DrawWalk w;
  if (pig_open_read(r->owner, r->picture, picture_size(r->picture), &w.stream) != 0)
    return PIG_ERR_UNREADABLE;
  const bool device = r->target != PigTarget::metafile;
  POINT saved{};
  if (device) gfx_get_origin(&saved, r->dc);
  PigHandlerTable* table = render_table();
  fill_stream(w, r->dc, r->map, r->second_callback, r->third_value, r->client_data, r->context);
  const POINT origin =
      r->origin ? *r->origin : POINT{.x = w.stream.bounds.left, .y = w.stream.bounds.top};
  gfx_set_origin(r->dc, origin_shift(frame_of(r->picture), origin));
  int16_t rc;
  {
    HookSlots hooks(table, device ? r->text_hook : nullptr, r->ole_hook, r->media_hook, device);
    rc = pig_run(&w.stream, table, PIG_HIGHEST_OPCODE);
  }
  close_walk(w);
  if (device) gfx_set_origin(r->dc, saved);
  return rc;
}

int16_t pig_draw(const PigRecordDrawRequest* r) {
  if (!r) return PIG_ERR_UNREADABLE;
  POINT saved{};
  if (r->dc) gfx_get_origin(&saved, r->dc);
  const int16_t rc = pig_draw_record(r);
  if (r->dc) gfx_set_origin(r->dc, saved);
  return rc;
}

namespace {

int16_t draw_record(const PigRecordDrawRequest* r, DrawWalk& w, OffscreenPair& pair) {
  State& s = st();
  // Without a budget to charge, nothing is charged.
  uint32_t* budget = (r->flags & PIG_DRAW_CHARGE) ? static_cast<uint32_t*>(r->context) : nullptr;
  const int16_t slot = rm_id_slot(r->record);
  // The whole picture, when its only drawable is a cached bitmap.
  BitmapCachePair cache_pair = pair.cache_pair();
  BitmapCacheEntry whole;
  if (bmcache_lookup(r->record, 0, &cache_pair, &whole)) {
    bmcache_trace("hit", r->record, 0);
    int16_t rc = 0;
    if (r->dc) {
      const RECT destination = load_picture(whole).destination;
      const POINT origin =
          r->origin ? *r->origin : POINT{.x = destination.left, .y = destination.top};
      gfx_offset_origin(r->dc, origin_shift(destination, origin));
      blit_cached(r->dc, r->map ? r->map : identity_map, r->context, whole, pair);
    } else if (budget) {
      if (*budget < whole.size) {
        rc = PIG_ERR_BUDGET;
      } else {
        *budget -= whole.size;
      }
    }
    bmcache_unselect(&whole, &cache_pair);
    return rc;
  }
  uint32_t remaining = budget ? *budget : 0;
  if (budget) {
    const auto size =
        static_cast<uint32_t>(std::max<int32_t>(0, rm_get_size(slot, rm_id_number(r->record))));
    if (remaining < size) return PIG_ERR_BUDGET;
    remaining -= size;
  }
  uint8_t* data = rm_load(r->record);
  if (!data) return rm_get_error() == ERR_NO_MEMORY ? PIG_ERR_NO_MEMORY : PIG_ERR_LOAD;
  if (pig_open_read(static_cast<uint16_t>(slot), data, picture_size(data), &w.stream) != 0) {
    rm_release(r->record, 0);
    return PIG_ERR_UNREADABLE;
  }
  fill_stream(w, r->dc, r->map, r->second_callback, r->third_value, r->client_data, r->context);
  w.record = r->record;
  w.flags = budget ? r->flags : static_cast<uint16_t>(r->flags & ~PIG_DRAW_CHARGE);
  w.pair = &pair;
  w.budget = remaining;
  w.media_value = r->media_value;
  if (r->dc) {
    const POINT origin =
        r->origin ? *r->origin : POINT{.x = w.stream.bounds.left, .y = w.stream.bounds.top};
    gfx_offset_origin(r->dc, origin_shift(frame_of(data), origin));
  }
  s.base = s.drawing.get();
  int16_t rc;
  {
    HookSlots hooks(s.drawing.get(), r->text_hook, r->ole_hook, r->media_hook, true);
    rc = pig_run(&w.stream, s.cached.get(), PIG_HIGHEST_OPCODE);
  }
  close_walk(w);
  if (rc == 0 && w.drawables == 1 && (r->flags & PIG_DRAW_CACHE)) bmcache_release(r->record);
  if (budget) *budget = w.budget;
  rm_release(r->record, 0);
  return rc;
}

}  // namespace

int16_t pig_draw_record(const PigRecordDrawRequest* r) {
  if (!r) return PIG_ERR_UNREADABLE;
  build_tables();
  OffscreenPair pair;
  if (!pair.make()) return PIG_ERR_NO_MEMORY;
  DrawWalk w;
  const int16_t rc = draw_record(r, w, pair);
  if (win::trace_on("picture")) {
    win::trace("picture", "draw " + record_name(r->record) + " result " + std::to_string(rc) +
                              " drawables " + std::to_string(w.drawables) + " bitmaps " +
                              std::to_string(w.bitmaps));
  }
  return rc;
}

int16_t pig_draw_mask(HDC dc, uint32_t owner, uint8_t* picture, int16_t x, int16_t y) {
  State& s = st();
  build_tables();
  POINT saved{};
  gfx_get_origin(&saved, dc);
  gfx_offset_origin(dc, POINT{.x = static_cast<int16_t>(-x), .y = static_cast<int16_t>(-y)});
  DrawWalk w;
  int16_t rc = PIG_ERR_UNREADABLE;
  if (pig_open_read(owner, picture, picture_size(picture), &w.stream) == 0) {
    fill_stream(w, dc, nullptr, nullptr, 0, nullptr, nullptr);
    const uint32_t tint = pig_set_tint_color(kWhite);
    s.base = s.drawing.get();
    rc = pig_run(&w.stream, s.mask.get(), PIG_HIGHEST_OPCODE);
    close_walk(w);
    pig_set_tint_color(tint);
  }
  gfx_set_origin(dc, saved);
  return rc;
}

void pig_get_frame(uint32_t, const uint8_t* picture, RECT* out) {
  if (picture && out && picture_size(picture) >= PIG_HEADER_SIZE) *out = frame_of(picture);
}

int16_t pig_render_standard(uint32_t owner, uint8_t* picture, HDC dc, PigTarget target,
                            uint32_t icon, int16_t embed_mode, const POINT* origin) {
  StandardContext context{.dc = dc,
                          .target = target,
                          .icon = icon,
                          .embed_mode = (icon & 0xFFFF) == 0 ? PIG_EMBED_NONE : embed_mode};
  const PigDrawRequest request{.dc = dc,
                               .target = target,
                               .picture = picture,
                               .owner = owner,
                               .origin = origin,
                               .text_hook = standard_text,
                               .ole_hook = standard_ole,
                               .media_hook = standard_media,
                               .context = &context};
  return pig_render(&request);
}

MemBlockRef pig_make_metafile(uint32_t owner, uint8_t* picture, uint32_t icon, int16_t embed_mode) {
  if (!picture) return nullptr;
  RECT frame{};
  pig_get_frame(owner, picture, &frame);
  PictRecording recording;
  HDC dc = pict_begin_metafile(&recording, static_cast<uint16_t>(frame.right - frame.left),
                               static_cast<uint16_t>(frame.bottom - frame.top));
  if (!dc) return nullptr;
  const POINT origin{};
  const int16_t rc =
      pig_render_standard(owner, picture, dc, PigTarget::metafile, icon, embed_mode, &origin);
  MemBlockRef block = pict_end_metafile(&recording);
  if (rc != 0) {
    pict_free_metafile(block);
    return nullptr;
  }
  return block;
}

win::HBITMAP pig_render_to_bitmap(uint32_t owner, uint8_t* picture, uint32_t icon,
                                  int16_t embed_mode, win::HPALETTE palette) {
  if (!picture) return 0;
  RECT frame{};
  pig_get_frame(owner, picture, &frame);
  PigWhiteBitmap bitmap(frame.right - frame.left, frame.bottom - frame.top, palette);
  if (!bitmap.ready()) return 0;
  const POINT origin{};
  if (pig_render_standard(owner, picture, bitmap.dc(), PigTarget::device, icon, embed_mode,
                          &origin) != 0)
    return 0;
  return bitmap.take();
}

MemBlockRef pig_render_to_dib(uint32_t owner, uint8_t* picture, uint32_t icon, int16_t embed_mode,
                              win::HPALETTE palette) {
  win::HBITMAP bitmap = pig_render_to_bitmap(owner, picture, icon, embed_mode, palette);
  if (!bitmap) return nullptr;
  MemBlockRef dib = dib_from_bitmap(bitmap, 0, 0, palette);
  win::DeleteObject(bitmap);
  return dib;
}

int16_t pig_render_stretched(HDC dc, uint32_t owner, uint8_t* picture, const RECT* source,
                             const RECT* destination) {
  if (!source || !destination) return PIG_ERR_NO_MEMORY;
  RECT frame{};
  pig_get_frame(owner, picture, &frame);
  // The frame's corner comes from the picture: an off-screen bitmap is made
  // only of a size the screen could show.
  if (frame.right <= 0 || frame.bottom <= 0 || frame.right > kMaxOffscreen ||
      frame.bottom > kMaxOffscreen)
    return PIG_ERR_NO_MEMORY;
  PigWhiteBitmap bitmap(frame.right, frame.bottom, color_get_palette());
  if (!bitmap.ready()) return PIG_ERR_NO_MEMORY;
  const POINT origin{.x = frame.left, .y = frame.top};
  const PigDrawRequest request{
      .dc = bitmap.dc(), .picture = picture, .owner = owner, .origin = &origin};
  if (int16_t rc = pig_render(&request)) return rc;
  win::SetStretchBltMode(dc, win::COLORONCOLOR);
  win::StretchBlt(dc, destination->left, destination->top, destination->right - destination->left,
                  destination->bottom - destination->top, bitmap.dc(), source->left, source->top,
                  source->right - source->left, source->bottom - source->top, win::SRCCOPY);
  return 0;
}

int16_t pig_clip_map(const RECT* source, void* context, RECT* out) {
  return static_cast<int16_t>(win::IntersectRect(out, source, static_cast<const RECT*>(context)));
}

int16_t pig_render_clipped(HDC dc, uint32_t owner, uint8_t* picture, const POINT* origin,
                           const RECT* clip, PigDrawRequest* request) {
  request->dc = dc;
  request->target = PigTarget::device;
  request->picture = picture;
  request->owner = owner;
  request->origin = origin;
  if (!request->map) {
    request->map = pig_clip_map;
    request->context = const_cast<RECT*>(clip);
  }
  return pig_render(request);
}

int16_t pig_draw_clipped(HDC dc, RecordId record, const POINT* origin, const RECT* clip,
                         PigRecordDrawRequest* request) {
  request->dc = dc;
  request->record = record;
  request->origin = origin;
  if (!request->map) {
    request->map = pig_clip_map;
    request->context = const_cast<RECT*>(clip);
  }
  return pig_draw(request);
}

int16_t pig_render_clipped_at(HDC dc, uint32_t owner, uint8_t* picture, const RECT* source,
                              const RECT* destination, PigDrawRequest* request) {
  const POINT origin{.x = static_cast<int16_t>(destination->left - source->left),
                     .y = static_cast<int16_t>(destination->top - source->top)};
  const int16_t rc = pig_render_clipped(dc, owner, picture, &origin, source, request);
  request->origin = nullptr;  // it pointed at this call's own
  return rc;
}

int16_t pig_draw_clipped_at(HDC dc, RecordId record, const RECT* source, const RECT* destination,
                            PigRecordDrawRequest* request) {
  const POINT origin{.x = static_cast<int16_t>(destination->left - source->left),
                     .y = static_cast<int16_t>(destination->top - source->top)};
  const int16_t rc = pig_draw_clipped(dc, record, &origin, source, request);
  request->origin = nullptr;
  return rc;
}

void pig_reset_map_mode(HDC dc) {
  win::SetMapMode(dc, win::MM_TEXT);
  win::SetWindowOrgEx(dc, 0, 0, nullptr);
  win::SetViewportOrgEx(dc, 0, 0, nullptr);
}

void pig_set_scaled_map_mode(HDC dc, const RECT* destination, const RECT* source) {
  win::SetMapMode(dc, win::MM_ANISOTROPIC);
  win::SetViewportOrgEx(dc, destination->left, destination->top, nullptr);
  win::SetWindowOrgEx(dc, source->left, source->top, nullptr);
  win::SetWindowExtEx(dc, source->right - source->left, source->bottom - source->top, nullptr);
  win::SetViewportExtEx(dc, destination->right - destination->left,
                        destination->bottom - destination->top, nullptr);
}

PigMapping pig_save_map_mode(HDC dc) {
  PigMapping m{.mode = win::GetMapMode(dc)};
  win::GetWindowOrgEx(dc, &m.window_origin);
  win::GetViewportOrgEx(dc, &m.viewport_origin);
  win::GetWindowExtEx(dc, &m.window_extent);
  win::GetViewportExtEx(dc, &m.viewport_extent);
  return m;
}

void pig_restore_map_mode(HDC dc, const PigMapping& saved) {
  win::SetMapMode(dc, saved.mode);
  if (saved.mode == win::MM_ANISOTROPIC) {
    win::SetWindowExtEx(dc, saved.window_extent.cx, saved.window_extent.cy, nullptr);
    win::SetViewportExtEx(dc, saved.viewport_extent.cx, saved.viewport_extent.cy, nullptr);
  }
  win::SetWindowOrgEx(dc, saved.window_origin.x, saved.window_origin.y, nullptr);
  win::SetViewportOrgEx(dc, saved.viewport_origin.x, saved.viewport_origin.y, nullptr);
}

// --- Off-screen bitmaps -------------------------------------------------------------------

PigWhiteBitmap::PigWhiteBitmap(int width, int height, win::HPALETTE palette) {
  HDC screen = win::GetDC(0);
  if (!screen) return;
  bitmap_ = win::CreateCompatibleBitmap(screen, width, height);
  dc_ = win::CreateCompatibleDC(screen);
  win::ReleaseDC(0, screen);
  if (!bitmap_ || !dc_) return;
  before_ = win::SelectObject(dc_, bitmap_);
  if (!before_) return;
  if (palette) {
    palette_before_ = win::SelectPalette(dc_, palette, win::FALSE);
    win::RealizePalette(dc_);
  }
  win::PatBlt(dc_, 0, 0, width, height, win::WHITENESS);
  ready_ = true;
}

PigWhiteBitmap::~PigWhiteBitmap() {
  if (dc_) {
    if (palette_before_) win::SelectPalette(dc_, palette_before_, win::FALSE);
    if (before_) win::SelectObject(dc_, before_);
    win::DeleteDC(dc_);
  }
  if (bitmap_) win::DeleteObject(bitmap_);
}

win::HBITMAP PigWhiteBitmap::take() {
  if (palette_before_) win::SelectPalette(dc_, palette_before_, win::FALSE);
  palette_before_ = 0;
  if (before_) win::SelectObject(dc_, before_);
  before_ = 0;
  win::HBITMAP b = bitmap_;
  bitmap_ = 0;
  return b;
}

PigWhiteBitmap::Selected PigWhiteBitmap::release() {
  const Selected selected{.dc = dc_, .bitmap_before = before_, .palette_before = palette_before_};
  bitmap_ = 0;
  dc_ = 0;
  before_ = 0;
  palette_before_ = 0;
  ready_ = false;
  return selected;
}
