// Raster operations: brushes made ready for a surface, pattern fills,
// BitBlt, StretchBlt, PatBlt and the pixel calls.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "win/gdi/internal.h"

namespace win {
namespace gdi {

namespace {

bool uses_source(uint8_t code) { return (((code >> 2) ^ code) & 0x33) != 0; }
bool uses_pattern(uint8_t code) { return (((code >> 4) ^ code) & 0x0F) != 0; }

uint8_t hatch_bit(int style, int x, int y) {
  switch (style) {
    case HS_HORIZONTAL:
      return y == 7;
    case HS_VERTICAL:
      return x == 7;
    case HS_FDIAGONAL:
      return x == y;
    case HS_BDIAGONAL:
      return x + y == 7;
    case HS_CROSS:
      return x == 7 || y == 7;
    default:
      return x == y || x + y == 7;
  }
}

// Source pixels converted into the destination's format.
struct Converter {
  const Surface* s = nullptr;
  int kind = 0;  // 0 same, 1 table (mono or 8-bit source), 2 32 to 8, 3 32 to mono
  std::array<uint32_t, 256> table{};
  uint32_t bk = 0;
  uint32_t operator()(uint32_t v) const {
    switch (kind) {
      case 0:
        return v;
      case 1:
        return table[v & 0xFF];
      case 2:
        return nearest_system_index(v, false);
      default:
        return v == bk ? 1 : 0;
    }
  }
};

Converter make_converter(const Surface& src, const Dc* sdc, int64_t key, const uint32_t* colors,
                         const Surface& dst, const Dc* ddc) {
  Converter c;
  c.s = &src;
  if (colors && src.bpp == 8 && dst.bpp != 1) {
    // A recorded source in the colours it showed; its own indices where the
    // system palette still shows them.
    bool same = dst.bpp == 8;
    for (uint32_t i = 0; i < 256; ++i) {
      c.table[i] = recorded_pixel(ddc, dst, i, colors[i] & 0xFFFFFF);
      same = same && c.table[i] == i;
    }
    c.kind = same ? 0 : 1;
    return c;
  }
  if (src.bpp == dst.bpp) return c;
  if (src.bpp == 1) {
    // Monochrome to colour: 0 bits in the text colour, 1 bits in the background colour.
    c.kind = 1;
    c.table[0] = color_to_pixel(ddc, dst, ddc->a.text);
    c.table[1] = color_to_pixel(ddc, dst, ddc->a.bk);
    return c;
  }
  if (dst.bpp == 1) {
    // Colour to monochrome: the source's background colour gives 1, all else 0.
    uint32_t bk = key >= 0 ? static_cast<uint32_t>(key)
                  : sdc    ? color_to_pixel(sdc, src, sdc->a.bk)
                           : src.mask();
    if (src.bpp == 8) {
      c.kind = 1;
      for (uint32_t i = 0; i < 256; ++i) c.table[i] = i == bk ? 1 : 0;
    } else {
      c.kind = 3;
      c.bk = bk;
    }
    return c;
  }
  if (src.bpp == 8) {  // to 32
    c.kind = 1;
    for (uint32_t i = 0; i < 256; ++i) {
      COLORREF rgb = pixel_to_rgb(src, i);
      c.table[i] = (GetRValue(rgb) << 16) | (GetGValue(rgb) << 8) | GetBValue(rgb);
    }
    return c;
  }
  c.kind = 2;
  return c;
}

// The source index of each destination pixel along one axis, for the
// destination pixels [from, to) of count made from src_len source pixels
// (both positive); mirror walks the source backwards. With combine, lo..hi
// of each is the range of source pixels that fold into it. Only the visible
// part is mapped, so the maps are no larger than the surface.
struct AxisMap {
  int from = 0;
  std::vector<int> lo, hi;
  int lo_at(int i) const { return lo[static_cast<size_t>(i - from)]; }
  int hi_at(int i) const { return hi[static_cast<size_t>(i - from)]; }
};
AxisMap axis_map(int from, int to, int count, int src_len, bool mirror, bool combine) {
  AxisMap m;
  m.from = from;
  m.lo.resize(static_cast<size_t>(std::max(to - from, 0)));
  m.hi.resize(m.lo.size());
  for (int i = from; i < to; ++i) {
    int a, b;
    if (combine && src_len > count) {
      a = static_cast<int>(static_cast<int64_t>(i) * src_len / count);
      b = static_cast<int>(static_cast<int64_t>(i + 1) * src_len / count) - 1;
    } else {
      a = b = static_cast<int>((2 * static_cast<int64_t>(i) + 1) * src_len / (2 * count));
    }
    if (mirror) {
      std::swap(a, b);
      a = src_len - 1 - a;
      b = src_len - 1 - b;
    }
    m.lo[static_cast<size_t>(i - from)] = a;
    m.hi[static_cast<size_t>(i - from)] = b;
  }
  return m;
}

// A stretched SRCCOPY that converts and folds nothing: each row is gathered
// through the column map (turned into source columns in place), the bounds
// tested once for the whole map, and a row made from the same source row as
// the row above is a copy of that row. Writes what the general path writes.
void stretch_copy(const Surface& d, const Surface& s, const IRect& dest, const Region& clip,
                  AxisMap& mx, const AxisMap& my, int ssx, int ssy) {
  // The map is monotonic, so its columns inside the source form one span.
  size_t first = mx.lo.size(), last = 0;
  for (size_t k = 0; k < mx.lo.size(); ++k) {
    int a = mx.lo[k] += ssx;
    if (a >= 0 && a < s.width) {
      first = std::min(first, k);
      last = k + 1;
    }
  }
  if (first >= last) return;
  int span_left = dest.left + mx.from + static_cast<int>(first);
  int span_right = dest.left + mx.from + static_cast<int>(last);
  size_t bytes = static_cast<size_t>(d.bytes());
  for (const IRect& c : clip.rects()) {
    IRect r = user::intersect(c, dest);
    int x0 = std::max(r.left, span_left), x1 = std::min(r.right, span_right);
    if (r.empty() || x0 >= x1) continue;
    const int* cols = &mx.lo[static_cast<size_t>(x0 - dest.left - mx.from)];
    size_t n = static_cast<size_t>(x1 - x0);
    int above = -1;  // source row of the row above, -1 when it was not drawn
    for (int y = r.top; y < r.bottom; ++y) {
      int sy = ssy + my.lo_at(y - dest.top);
      uint8_t* out = d.at(x0, y);
      if (sy < 0 || sy >= s.height) {
        above = -1;
      } else if (sy == above) {
        std::memcpy(out, d.at(x0, y - 1), n * bytes);
      } else {
        above = sy;
        const uint8_t* in = s.at(0, sy);
        if (bytes == 1) {
          for (size_t k = 0; k < n; ++k) out[k] = in[cols[k]];
        } else {
          for (size_t k = 0; k < n; ++k) {
            uint32_t v;
            std::memcpy(&v, in + static_cast<size_t>(cols[k]) * 4, 4);
            v &= 0xFFFFFF;  // as Surface::get reads it
            std::memcpy(out + k * 4, &v, 4);
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

// A negative extent names the same span from its other end, drawn mirrored.
void flip_negative(int& start, int& extent, bool& mirror) {
  if (extent >= 0) return;
  start += extent;
  extent = -extent;
  mirror = !mirror;
}

bool blit(Dc* ddc, int dx, int dy, int dw, int dh, const Source* src, DWORD rop, bool* drew) {
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  bool need_src = uses_source(code);
  if (drew) *drew = false;
  Target t;
  if (!dc_target(ddc, t)) return false;
  if (need_src && !src) return false;
  int sx = need_src ? src->x : 0, sy = need_src ? src->y : 0;
  int sw = need_src ? src->w : 0, sh = need_src ? src->h : 0;
  const Dc* sdc = need_src ? src->dc : nullptr;
  if (dw == 0 || dh == 0) return true;
  bool mirror_x = false, mirror_y = false;
  flip_negative(dx, dw, mirror_x);
  flip_negative(dy, dh, mirror_y);
  if (need_src) {
    if (sw == 0 || sh == 0) return true;
    flip_negative(sx, sw, mirror_x);
    flip_negative(sy, sh, mirror_y);
  }
  IRect dest = user::offset(IRect{dx, dy, dx + dw, dy + dh}, t.ox, t.oy);
  Ink ink;
  if (uses_pattern(code)) {
    ink = brush_ink(t, ddc->a.brush);
    if (ink.none) ink = solid_ink(t, 0);  // the null brush paints as black
  }
  if (drew) {
    for (const IRect& c : t.clip.rects())
      if (!user::intersect(c, dest).empty()) *drew = true;
  }
  if (!need_src) {
    pat_fill(t, dest, ink, code);
    target_changed(t);
    return true;
  }
  const Surface& d = t.s;
  Surface s = src->s;
  int ssx = sx, ssy = sy;  // source rectangle on its surface
  // A source overlapping the destination is read from a copy.
  std::vector<uint8_t> copy;
  if (s.data == d.data) {
    IRect need = user::intersect(IRect{ssx, ssy, ssx + sw, ssy + sh}, {0, 0, s.width, s.height});
    if (need.empty()) return true;
    size_t row = static_cast<size_t>(need.width()) * s.bytes();
    copy.resize(row * need.height());
    for (int y = need.top; y < need.bottom; ++y)
      std::memcpy(&copy[(y - need.top) * row], s.at(need.left, y), row);
    // Pixels outside the copy lie outside the source surface; the maps below
    // skip them by the surface's bounds, now those of the copy.
    s = Surface{copy.data(), need.width(), need.height(), s.bpp, row};
    ssx -= need.left;
    ssy -= need.top;
  }
  Converter conv = make_converter(s, sdc, src->key, src->colors, d, ddc);
  bool combine = ddc->a.stretch_mode == BLACKONWHITE || ddc->a.stretch_mode == WHITEONBLACK;
  bool and_mode = ddc->a.stretch_mode == BLACKONWHITE;
  // Monochrome bits are combined as bits, before they become colours, so a
  // shrunk mask keeps its black (or white) pixels whatever colours they map to.
  bool combine_raw = s.bpp == 1;
  bool plain = sw == dw && sh == dh && !mirror_x && !mirror_y;
  AxisMap mx, my;
  if (!plain) {
    IRect vis = user::intersect(dest, t.clip.bounds());
    if (vis.empty()) return true;
    mx = axis_map(vis.left - dest.left, vis.right - dest.left, dw, sw, mirror_x, combine);
    my = axis_map(vis.top - dest.top, vis.bottom - dest.top, dh, sh, mirror_y, combine);
    bool folds = combine && (sw > dw || sh > dh);
    if (code == 0xCC && conv.kind == 0 && !folds) {
      stretch_copy(d, s, dest, t.clip, mx, my, ssx, ssy);
      target_changed(t);
      return true;
    }
  }
  uint32_t mask = d.mask();
  for (const IRect& c : t.clip.rects()) {
    IRect r = user::intersect(c, dest);
    if (r.empty()) continue;
    for (int y = r.top; y < r.bottom; ++y) {
      int i = y - dest.top;
      int sy0 = plain ? ssy + i : ssy + my.lo_at(i);
      int sy1 = plain ? sy0 : ssy + my.hi_at(i);
      if (sy0 < 0 || sy1 >= s.height || sy0 >= s.height || sy1 < 0) continue;
      int x0 = r.left, x1 = r.right;
      if (plain) {
        // Only the part with source pixels is drawn.
        x0 = std::max(x0, dest.left + (0 - ssx));
        x1 = std::min(x1, dest.left + (s.width - ssx));
        if (x0 >= x1) continue;
        if (code == 0xCC && conv.kind == 0) {
          std::memmove(d.at(x0, y), s.at(ssx + (x0 - dest.left), sy0),
                       static_cast<size_t>(x1 - x0) * d.bytes());
          continue;
        }
      }
      for (int x = x0; x < x1; ++x) {
        int j = x - dest.left;
        uint32_t sv;
        if (plain) {
          sv = conv(s.get(ssx + j, sy0));
        } else {
          int a = ssx + mx.lo_at(j), b = ssx + mx.hi_at(j);
          if (a < 0 || b >= s.width || a >= s.width || b < 0) continue;
          if (a == b && sy0 == sy1) {
            sv = conv(s.get(a, sy0));
          } else {
            uint32_t acc = and_mode ? ~0u : 0u;
            for (int yy = sy0; yy <= sy1; ++yy)
              for (int xx = a; xx <= b; ++xx) {
                uint32_t v = combine_raw ? s.get(xx, yy) : conv(s.get(xx, yy));
                acc = and_mode ? (acc & v) : (acc | v);
              }
            sv = combine_raw ? conv(acc & 1) : acc;
          }
        }
        uint32_t dv = d.get(x, y);
        uint32_t pv = uses_pattern(code) ? ink.at(x, y) : 0;
        uint32_t out = code == 0xCC ? sv : rop3(code, pv, sv, dv) & mask;
        d.set(x, y, out);
      }
    }
  }
  target_changed(t);
  return true;
}

}  // namespace

bool blit_device(Dc* ddc, int dx, int dy, int dw, int dh, const Source* src, DWORD rop,
                 bool* drew) {
  if (drew) *drew = false;
  try {
    return blit(ddc, dx, dy, dw, dh, src, rop, drew);
  } catch (const std::bad_alloc&) {
    return false;  // out of memory: the call fails
  }
}

bool blit_logical(Dc* ddc, int x, int y, int w, int h, const Source* src, DWORD rop) {
  if (!ddc) return false;
  if (ddc->kind == Dc::Kind::metafile) {
    if (!uses_source(static_cast<uint8_t>(rop >> 16)))
      return meta_add(*ddc, MetaOp::pat_blt, {x, y, w, h, static_cast<int32_t>(rop)});
    return src && meta_blit(*ddc, x, y, w, h, *src, rop);
  }
  int x1, y1;
  lp_to_dp64(ddc->a, int64_t{x} + w, int64_t{y} + h, x1, y1);
  lp_to_dp(ddc->a, x, y);
  return blit_device(ddc, x, y, x1 - x, y1 - y, src, rop, nullptr);
}

Ink solid_ink(const Target& t, COLORREF c) {
  Ink ink;
  ink.none = false;
  ink.solid = true;
  ink.pix.fill(color_to_pixel(t.dc, t.s, c));
  ink.paints.fill(1);
  return ink;
}

Ink brush_ink(const Target& t, HBRUSH brush) {
  if (brush >= 1 && brush <= static_cast<HBRUSH>(COLOR_COUNT))
    return solid_ink(t, GetSysColor(static_cast<int>(brush) - 1));
  Object* o = obj(brush, Kind::brush);
  if (!o || o->brush.style == BS_NULL) return Ink{};
  const Brush& b = o->brush;
  const Dc* dc = t.dc;
  Ink ink = b.style == BS_SOLID ? solid_ink(t, b.color) : Ink{};
  if (b.style == BS_HATCHED) {
    ink.none = false;
    uint32_t fg = color_to_pixel(dc, t.s, b.color), bg = color_to_pixel(dc, t.s, dc->a.bk);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        uint8_t on = hatch_bit(b.hatch, x, y);
        ink.pix[y * 8 + x] = on ? fg : bg;
        ink.paints[y * 8 + x] = on || dc->a.bk_mode == OPAQUE;
      }
  } else if (b.style != BS_SOLID) {
    ink.none = false;
    ink.paints.fill(1);
    if (b.pattern_bpp == 1) {
      // A monochrome pattern takes the DC's colours on every surface, a
      // monochrome one too: 0 bits the text colour, 1 bits the background.
      uint32_t fg = color_to_pixel(dc, t.s, dc ? dc->a.text : RGB(0, 0, 0));
      uint32_t bg = color_to_pixel(dc, t.s, dc ? dc->a.bk : RGB(255, 255, 255));
      for (int i = 0; i < 64; ++i) ink.pix[i] = b.pattern[i] & 1 ? bg : fg;
    } else {
      Surface ps{nullptr, 8, 8, b.pattern_bpp, 0};
      Converter conv = make_converter(ps, dc, -1, nullptr, t.s, dc);
      for (int i = 0; i < 64; ++i) ink.pix[i] = conv(b.pattern[i]);
    }
  }
  if (dc) {
    ink.org_x = t.ox + dc->a.brush_x;
    ink.org_y = t.oy + dc->a.brush_y;
  }
  return ink;
}

InkOp ink_op(const Surface& s, const Ink& ink, uint8_t code) {
  InkOp op;
  op.mask = s.mask();
  op.ink = &ink;
  bool solid = ink.none || ink.solid;
  if (solid) {
    uint32_t p = ink.none ? 0 : ink.pix[0];
    op.on = rop3(code, p, 0, ~0u) & op.mask;
    op.off = rop3(code, p, 0, 0) & op.mask;
    // Writing a 32-bit pixel clears its high byte, as it always has: there
    // a pixel the code leaves is written all the same.
    bool keeps = op.on == op.mask && op.off == 0 && s.bpp != 32;
    op.form = op.on == op.off ? InkOp::Form::constant
              : keeps         ? InkOp::Form::nothing
                              : InkOp::Form::solid;
    return op;
  }
  op.form = InkOp::Form::pattern;
  for (int i = 0; i < 64; ++i) {
    op.pon[i] = rop3(code, ink.pix[i], 0, ~0u) & op.mask;
    op.poff[i] = rop3(code, ink.pix[i], 0, 0) & op.mask;
  }
  op.all_paint = std::all_of(ink.paints.begin(), ink.paints.end(), [](uint8_t p) { return p; });
  return op;
}

namespace {

// The pixels [x0, x1) of row y.
void span_op(const Surface& s, int y, int x0, int x1, const InkOp& op) {
  if (x0 >= x1 || op.form == InkOp::Form::nothing) return;
  size_t n = static_cast<size_t>(x1 - x0);
  uint8_t* row = s.at(x0, y);
  switch (op.form) {
    case InkOp::Form::constant:
      if (s.bpp != 32) {
        std::memset(row, static_cast<int>(op.on), n);
      } else {
        for (size_t k = 0; k < n; ++k) std::memcpy(row + 4 * k, &op.on, 4);
      }
      return;
    case InkOp::Form::solid:
      if (s.bpp != 32) {
        auto on = static_cast<uint8_t>(op.on), off = static_cast<uint8_t>(op.off);
        for (size_t k = 0; k < n; ++k)
          row[k] = static_cast<uint8_t>((row[k] & on) | (~row[k] & off));
      } else {
        for (size_t k = 0; k < n; ++k) {
          uint32_t d;
          std::memcpy(&d, row + 4 * k, 4);
          d = ((d & op.on) | (~d & op.off)) & op.mask;
          std::memcpy(row + 4 * k, &d, 4);
        }
      }
      return;
    default:
      break;
  }
  // A pattern: the row of it this surface row takes, from the pixel at x0.
  const Ink& ink = *op.ink;
  int base = ((y - ink.org_y) & 7) * 8;
  for (int x = x0; x < x1; ++x) {
    int i = base + ((x - ink.org_x) & 7);
    if (!op.all_paint && !ink.paints[i]) continue;
    uint32_t d = s.get(x, y);
    s.set(x, y, ((d & op.pon[i]) | (~d & op.poff[i])) & op.mask);
  }
}

}  // namespace

void pat_fill(const Target& t, const IRect& r, const Ink& ink, uint8_t code) {
  InkOp op = ink_op(t.s, ink, code);
  for (const IRect& c : t.clip.rects()) {
    IRect i = user::intersect(c, r);
    if (i.empty()) continue;
    for (int y = i.top; y < i.bottom; ++y) span_op(t.s, y, i.left, i.right, op);
  }
}

void paint_rect(const Target& t, const IRect& r, const Ink& ink, int rop2) {
  if (!ink.none) pat_fill(t, r, ink, rop2_as_rop3(rop2));
}

// --- Coverage ---

std::vector<std::pair<int, int>>& Coverage::row(int y) {
  if (rows_.empty()) {
    top_ = y;
    rows_.resize(1);
    return rows_[0];
  }
  if (y < top_) {
    // Room above at least doubles, so rows added bottom up cost O(1) each.
    int64_t grow = std::max<int64_t>(int64_t{top_} - y, static_cast<int64_t>(rows_.size()));
    grow = std::min<int64_t>(grow, int64_t{top_} - limit_.top);
    rows_.insert(rows_.begin(), static_cast<size_t>(grow), {});
    top_ -= static_cast<int>(grow);
  }
  size_t i = static_cast<size_t>(int64_t{y} - top_);
  if (i >= rows_.size()) rows_.resize(i + 1);
  return rows_[i];
}

const std::vector<std::pair<int, int>>* Coverage::find(int y) const {
  int64_t i = int64_t{y} - top_;
  if (i < 0 || i >= static_cast<int64_t>(rows_.size())) return nullptr;
  return &rows_[static_cast<size_t>(i)];
}

void Coverage::add(int y, int x0, int x1) {
  if (y < limit_.top || y >= limit_.bottom) return;
  x0 = std::max(x0, limit_.left);
  x1 = std::min(x1, limit_.right);
  if (x1 <= x0) return;
  row(y).emplace_back(x0, x1);
  sorted_ = false;
}

void Coverage::add(const Coverage& other) {
  other.normalize();
  other.each([&](int y, int a, int b) { add(y, a, b); });
}

void Coverage::normalize() const {
  if (sorted_) return;
  for (auto& spans : rows_) {
    if (spans.size() < 2) continue;
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> merged;
    for (const auto& s : spans) {
      if (!merged.empty() && s.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, s.second);
      } else {
        merged.push_back(s);
      }
    }
    spans.swap(merged);
  }
  sorted_ = true;
}

void Coverage::subtract(const Coverage& other) {
  normalize();
  other.normalize();
  for (size_t r = 0; r < rows_.size(); ++r) {
    auto& spans = rows_[r];
    const auto* cut = other.find(top_ + static_cast<int>(r));
    if (!cut || cut->empty() || spans.empty()) continue;
    std::vector<std::pair<int, int>> out;
    for (auto [a, b] : spans) {
      for (const auto& [c, d] : *cut) {
        if (d <= a || c >= b) continue;
        if (c > a) out.emplace_back(a, c);
        a = std::max(a, d);
        if (a >= b) break;
      }
      if (a < b) out.emplace_back(a, b);
    }
    spans.swap(out);
  }
}

bool Coverage::empty() const {
  for (const auto& r : rows_)
    if (!r.empty()) return false;
  return true;
}

void Coverage::for_each(void (*fn)(void*, int, int, int), void* ctx) const {
  normalize();
  for (size_t r = 0; r < rows_.size(); ++r)
    for (const auto& [a, b] : rows_[r]) fn(ctx, top_ + static_cast<int>(r), a, b);
}

void paint_span(const Target& t, const InkOp& op, int y, int x0, int x1) {
  for (const IRect& c : t.clip.rects()) {
    if (y < c.top || y >= c.bottom) continue;
    span_op(t.s, y, std::max(x0, c.left), std::min(x1, c.right), op);
  }
}

void paint_coverage(const Target& t, const Coverage& cov, const Ink& ink, int rop2) {
  if (ink.none) return;
  InkOp op = ink_op(t.s, ink, rop2_as_rop3(rop2));
  cov.each([&](int y, int a, int b) { paint_span(t, op, y, a, b); });
}

}  // namespace gdi

using namespace gdi;

BOOL StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop) {
  Dc* ddc = dc_of(dest);
  if (!ddc) return FALSE;
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  Dc* sdc = nullptr;
  if (uses_source(code)) {
    sdc = dc_of(src);
    if (!sdc) return FALSE;
  }
  // Both rectangles go through their own DC's mapping.
  int sdw = 0, sdh = 0;
  if (sdc) {
    int sx1, sy1;
    lp_to_dp64(sdc->a, int64_t{sx} + sw, int64_t{sy} + sh, sx1, sy1);
    lp_to_dp(sdc->a, sx, sy);
    sdw = sx1 - sx;
    sdh = sy1 - sy;
  }
  Source source;
  Target st;
  if (sdc) {
    if (!dc_target(sdc, st)) return FALSE;
    source = Source{st.s, sx + st.ox, sy + st.oy, sdw, sdh, sdc};
  }
  return blit_logical(ddc, x, y, w, h, sdc ? &source : nullptr, rop) ? TRUE : FALSE;
}

BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  Dc* ddc = dc_of(dest);
  if (!ddc) return FALSE;
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  if (!uses_source(code)) return PatBlt(dest, x, y, w, h, rop);
  Dc* sdc = dc_of(src);
  if (!sdc) return FALSE;
  // The source's extent is the destination's, in the source's own units.
  int sx1, sy1;
  lp_to_dp64(sdc->a, int64_t{sx} + w, int64_t{sy} + h, sx1, sy1);
  lp_to_dp(sdc->a, sx, sy);
  Target st;
  if (!dc_target(sdc, st)) return FALSE;
  Source source{st.s, sx + st.ox, sy + st.oy, sx1 - sx, sy1 - sy, sdc};
  return blit_logical(ddc, x, y, w, h, &source, rop) ? TRUE : FALSE;
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  Dc* dc = dc_of(hdc);
  uint8_t code = static_cast<uint8_t>(rop >> 16);
  if (!dc || uses_source(code)) return FALSE;
  return blit_logical(dc, x, y, w, h, nullptr, rop) ? TRUE : FALSE;
}

BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
              RECT* update_rect) {
  Dc* dc = dc_of(hdc);
  Target t;
  if (!dc_target(dc, t)) return FALSE;
  // The area in device coordinates: the scroll rectangle (or the whole
  // surface) within the clip rectangle.
  IRect whole = user::offset(t.clip.bounds(), -t.ox, -t.oy);
  IRect area = scroll
                   ? lp_rect_to_dp(dc->a, scroll->left, scroll->top, scroll->right, scroll->bottom)
                   : whole;
  IRect limit =
      clip ? lp_rect_to_dp(dc->a, clip->left, clip->top, clip->right, clip->bottom) : area;
  IRect src = user::intersect(area, limit);
  int ddx = scale_x(dc->a, dx), ddy = dy;
  if (dc->a.map_mode == MM_ANISOTROPIC) {
    int ox = 0, oy = 0, px = dx, py = dy;
    lp_to_dp(dc->a, ox, oy);
    lp_to_dp(dc->a, px, py);
    ddx = px - ox;
    ddy = py - oy;
  }
  IRect moved = user::intersect(user::offset(src, ddx, ddy), limit);
  // The caret stays where it is: off the screen while the pixels move.
  std::optional<user::CaretShield> shield;
  if (t.screen && user::caret_drawn()) {
    Region touched(src);
    touched.add(moved);
    shield.emplace(user::offset(touched.bounds(), t.ox, t.oy));
  }
  if (!moved.empty()) {
    DcAttrs saved = dc->a;
    Region c(moved);
    if (dc->a.has_clip) c.intersect(dc->a.clip);
    dc->a.clip = c;
    dc->a.has_clip = true;
    dc->a.map_mode = MM_TEXT;
    dc->a.wox = dc->a.woy = dc->a.vox = dc->a.voy = 0;
    dc->a.wex = dc->a.wey = dc->a.vex = dc->a.vey = 1;
    Source source{t.s,           moved.left - ddx + t.ox, moved.top - ddy + t.oy,
                  moved.width(), moved.height(),          dc};
    blit_device(dc, moved.left, moved.top, moved.width(), moved.height(), &source, SRCCOPY,
                nullptr);
    dc->a = saved;
  }
  Region uncovered(src);
  uncovered.subtract(moved);
  if (Region* u = region_of(update)) *u = uncovered;
  if (update_rect) {
    IRect b = uncovered.bounds();
    POINT p[2] = {{user::clamp16(b.left), user::clamp16(b.top)},
                  {user::clamp16(b.right), user::clamp16(b.bottom)}};
    DPtoLP(hdc, p, 2);
    *update_rect = RECT{p[0].x, p[0].y, p[1].x, p[1].y};
  }
  return TRUE;
}

namespace {
bool visible_pixel(const Target& t, int x, int y) {
  for (const IRect& c : t.clip.rects())
    if (c.contains(x, y)) return true;
  return false;
}

// The DC's target and the logical point moved to it: false when the DC has
// no target or the point lies outside its clipping.
bool target_pixel(Dc* dc, Target& t, int& x, int& y) {
  if (!dc_target(dc, t)) return false;
  lp_to_dp(dc->a, x, y);
  x += t.ox;
  y += t.oy;
  return visible_pixel(t, x, y);
}
}  // namespace

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  if (Dc* m = meta_dc(hdc))
    return meta_add(*m, MetaOp::set_pixel, {x, y, static_cast<int32_t>(color)}) ? color
                                                                                : CLR_INVALID;
  Dc* dc = dc_of(hdc);
  Target t;
  if (!target_pixel(dc, t, x, y)) return CLR_INVALID;
  uint32_t p = color_to_pixel(dc, t.s, color);
  t.s.set(x, y, p);
  target_changed(t);
  return pixel_to_rgb(t.s, p);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  Dc* dc = dc_of(hdc);
  Target t;
  if (!target_pixel(dc, t, x, y)) return CLR_INVALID;
  return pixel_to_rgb(t.s, t.s.get(x, y));
}

BOOL ExtFloodFill(HDC hdc, int x, int y, COLORREF color, UINT type) {
  Dc* dc = dc_of(hdc);
  Target t;
  if (!target_pixel(dc, t, x, y)) return FALSE;
  Ink ink = brush_ink(t, dc->a.brush);
  if (ink.none) return FALSE;
  uint32_t key = color_to_pixel(dc, t.s, color);
  auto inside = [&](int px, int py) {
    uint32_t v = t.s.get(px, py);
    return type == FLOODFILLSURFACE ? v == key : v != key;
  };
  if (!inside(x, y)) return FALSE;
  // One byte a pixel of the clip's bounds on the surface: bit 0 in the
  // clip, bit 1 filled already.
  IRect b = user::intersect(t.clip.bounds(), {0, 0, t.s.width, t.s.height});
  int w = b.width(), h = b.height();
  std::vector<uint8_t> state;
  try {
    state.assign(static_cast<size_t>(w) * h, 0);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  for (const IRect& c0 : t.clip.rects()) {
    IRect c = user::intersect(c0, b);
    for (int yy = c.top; yy < c.bottom; ++yy)
      std::memset(&state[static_cast<size_t>(yy - b.top) * w + (c.left - b.left)], 1,
                  static_cast<size_t>(c.width()));
  }
  auto ok = [&](int px, int py) {
    if (px < b.left || px >= b.right || py < b.top || py >= b.bottom) return false;
    size_t i = static_cast<size_t>(py - b.top) * w + (px - b.left);
    return state[i] == 1 && inside(px, py);
  };
  try {
    Coverage cov(b);
    std::vector<std::pair<int, int>> stack{{x, y}};
    while (!stack.empty()) {
      auto [px, py] = stack.back();
      stack.pop_back();
      if (!ok(px, py)) continue;
      int l = px, r = px;
      while (ok(l - 1, py)) --l;
      while (ok(r + 1, py)) ++r;
      for (int i = l; i <= r; ++i) state[static_cast<size_t>(py - b.top) * w + (i - b.left)] |= 2;
      cov.add(py, l, r + 1);
      for (int i = l; i <= r; ++i) {
        if (ok(i, py - 1)) stack.emplace_back(i, py - 1);
        if (ok(i, py + 1)) stack.emplace_back(i, py + 1);
      }
    }
    paint_coverage(t, cov, ink, R2_COPYPEN);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  target_changed(t);
  return TRUE;
}

BOOL FloodFill(HDC hdc, int x, int y, COLORREF border) {
  return ExtFloodFill(hdc, x, y, border, FLOODFILLBORDER);
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
  if (!rect) return FALSE;
  return PatBlt(hdc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                DSTINVERT);
}

void DrawFocusRect(HDC hdc, const RECT* rect) {
  Dc* dc = dc_of(hdc);
  Target t;
  if (!rect || !dc_target(dc, t)) return;
  IRect r = user::offset(lp_rect_to_dp(dc->a, rect->left, rect->top, rect->right, rect->bottom),
                         t.ox, t.oy);
  if (r.empty()) return;
  // Every other pixel inverted, aligned to the surface, so a second call
  // takes it away again.
  Ink ink;
  ink.none = false;
  ink.paints.fill(1);
  uint32_t white = t.s.mask();
  for (int i = 0; i < 64; ++i) ink.pix[i] = ((i / 8 + i % 8) & 1) ? 0 : white;
  pat_fill(t, {r.left, r.top, r.right, r.top + 1}, ink, 0x5A);
  if (r.height() > 1) pat_fill(t, {r.left, r.bottom - 1, r.right, r.bottom}, ink, 0x5A);
  pat_fill(t, {r.left, r.top + 1, r.left + 1, r.bottom - 1}, ink, 0x5A);
  if (r.width() > 1) pat_fill(t, {r.right - 1, r.top + 1, r.right, r.bottom - 1}, ink, 0x5A);
  target_changed(t);
}

}  // namespace win
