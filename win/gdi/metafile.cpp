// Memory metafiles: a DC that keeps the calls made on it as records, and
// their playback onto another DC. Objects are kept by their description, so
// a metafile needs none of the handles it was drawn with; playback makes
// them afresh and deletes them when it is done.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "win/gdi/internal.h"

namespace win {
namespace gdi {

struct MetaRecord {
  MetaOp op = MetaOp::save_dc;
  std::vector<int32_t> n;
  std::vector<uint8_t> data;
  std::vector<uint8_t> bits;
};

// An object as the records select it: a stock object by its index, others
// by what they are made of.
struct MetaObject {
  Kind kind = Kind::none;
  int stock = -1;
  Pen pen;
  Brush brush;
  // 8-bit pattern brushes: the colour each pixel showed (recorded_pixel).
  std::array<uint32_t, 64> pattern_rgb{};
  LOGFONT font;
  std::vector<PALETTEENTRY> palette;
};

struct Metafile {
  std::vector<MetaObject> objects;
  std::vector<MetaRecord> records;
};

namespace {

bool same(const MetaObject& a, const MetaObject& b) {
  if (a.kind != b.kind || a.stock != b.stock) return false;
  if (a.stock >= 0) return true;
  switch (a.kind) {
    case Kind::pen:
      return a.pen.style == b.pen.style && a.pen.width == b.pen.width && a.pen.color == b.pen.color;
    case Kind::brush:
      return a.brush.style == b.brush.style && a.brush.color == b.brush.color &&
             a.brush.hatch == b.brush.hatch && a.brush.pattern_bpp == b.brush.pattern_bpp &&
             a.brush.pattern == b.brush.pattern && a.pattern_rgb == b.pattern_rgb;
    case Kind::font:
      return std::memcmp(&a.font, &b.font, sizeof(LOGFONT)) == 0;
    case Kind::palette:
      return a.palette.size() == b.palette.size() &&
             std::equal(a.palette.begin(), a.palette.end(), b.palette.begin(),
                        [](const PALETTEENTRY& x, const PALETTEENTRY& y) {
                          return std::memcmp(&x, &y, sizeof x) == 0;
                        });
    default:
      return false;
  }
}

// Makes the object a record selects, for the DC it is played on; 0 when it
// cannot be made.
HGDIOBJ make_object(const MetaObject& m, const Dc* dc) {
  if (m.stock >= 0) return GetStockObject(m.stock);
  Object* o;
  HGDIOBJ h = obj_new(m.kind, &o);
  if (!h) return 0;
  try {
    switch (m.kind) {
      case Kind::pen:
        o->pen = m.pen;
        break;
      case Kind::brush:
        o->brush = m.brush;
        if (m.brush.style == BS_PATTERN && m.brush.pattern_bpp == 8) {
          Surface s{nullptr, 8, 8, 8, 0};
          for (size_t i = 0; i < 64; ++i)
            o->brush.pattern[i] = recorded_pixel(dc, s, m.brush.pattern[i], m.pattern_rgb[i]);
        }
        break;
      case Kind::font:
        o->font = std::make_unique<Font>();
        o->font->lf = m.font;
        break;
      case Kind::palette:
        o->palette = std::make_unique<Palette>();
        o->palette->entries = m.palette;
        break;
      default:
        break;
    }
  } catch (const std::bad_alloc&) {
    obj_free(h);  // no half-made object left in the table
    return 0;
  }
  return h;
}

// The objects of one playback: each made when a record first needs it and
// deleted once nothing holds it any more (selected out, or dropped by a
// RestoreDC), so a picture of more objects than the table has room for
// plays in full; made again when a later record needs it.
class Made {
 public:
  Made(const Metafile& mf, HDC hdc) : mf_(mf), hdc_(hdc), handles_(mf.objects.size(), 0) {}
  Made(const Made&) = delete;
  Made& operator=(const Made&) = delete;
  ~Made() { release_all(); }

  // The handle of object i; 0, and the playback failed, when it cannot be made.
  HGDIOBJ get(int32_t i) {
    if (i < 0 || static_cast<size_t>(i) >= handles_.size()) {
      failed = true;
      return 0;
    }
    HGDIOBJ& h = handles_[static_cast<size_t>(i)];
    if (h) return h;
    const MetaObject& m = mf_.objects[static_cast<size_t>(i)];
    h = make_object(m, dc_of(hdc_));
    if (!h) {
      failed = true;
    } else if (m.stock < 0) {
      try {
        live_.push_back(static_cast<size_t>(i));
      } catch (const std::bad_alloc&) {
        DeleteObject(h);
        h = 0;
        failed = true;
      }
    }
    return h;
  }
  // Deletes h when it is an object made here that nothing holds.
  void release(HGDIOBJ h) {
    if (!h) return;
    for (size_t k = 0; k < live_.size(); ++k) {
      HGDIOBJ& made = handles_[live_[k]];
      if (made != h) continue;
      if (DeleteObject(made)) {
        made = 0;
        live_[k] = live_.back();
        live_.pop_back();
      }
      return;
    }
  }
  // Deletes every object made here that nothing holds.
  void release_all() {
    for (size_t k = live_.size(); k-- > 0;) release(handles_[live_[k]]);
  }

  bool failed = false;

 private:
  const Metafile& mf_;
  HDC hdc_;
  std::vector<HGDIOBJ> handles_;  // by object index, 0 when not made
  std::vector<size_t> live_;      // the indexes made and not yet deleted
};

POINT pt(int32_t x, int32_t y) { return POINT{user::clamp16(x), user::clamp16(y)}; }

std::vector<POINT> points_of(const std::vector<int32_t>& n, size_t from) {
  std::vector<POINT> p;
  for (size_t i = from; i + 1 < n.size(); i += 2) p.push_back(pt(n[i], n[i + 1]));
  return p;
}

// Plays one record with the objects of the playback.
void play(HDC hdc, const MetaRecord& r, Made& made) {
  const std::vector<int32_t>& n = r.n;
  auto u = [&](size_t i) { return static_cast<COLORREF>(static_cast<uint32_t>(n[i])); };
  switch (r.op) {
    case MetaOp::select:
      // What it replaces may be one of the playback's that is no longer used.
      if (HGDIOBJ h = made.get(n[0])) made.release(SelectObject(hdc, h));
      break;
    case MetaOp::select_palette:
      if (HGDIOBJ h = made.get(n[0])) made.release(SelectPalette(hdc, h, n[1]));
      break;
    case MetaOp::realize_palette:
      RealizePalette(hdc);
      break;
    case MetaOp::text_color:
      SetTextColor(hdc, u(0));
      break;
    case MetaOp::bk_color:
      SetBkColor(hdc, u(0));
      break;
    case MetaOp::bk_mode:
      SetBkMode(hdc, n[0]);
      break;
    case MetaOp::rop2:
      SetROP2(hdc, n[0]);
      break;
    case MetaOp::stretch_mode:
      SetStretchBltMode(hdc, n[0]);
      break;
    case MetaOp::fill_mode:
      SetPolyFillMode(hdc, n[0]);
      break;
    case MetaOp::text_align:
      SetTextAlign(hdc, u(0));
      break;
    case MetaOp::text_extra:
      SetTextCharacterExtra(hdc, n[0]);
      break;
    case MetaOp::brush_org:
      SetBrushOrg(hdc, n[0], n[1]);
      break;
    case MetaOp::map_mode:
      SetMapMode(hdc, n[0]);
      break;
    case MetaOp::window_org:
      SetWindowOrgEx(hdc, n[0], n[1], nullptr);
      break;
    case MetaOp::offset_window_org:
      OffsetWindowOrgEx(hdc, n[0], n[1], nullptr);
      break;
    case MetaOp::window_ext:
      SetWindowExtEx(hdc, n[0], n[1], nullptr);
      break;
    case MetaOp::viewport_org:
      SetViewportOrgEx(hdc, n[0], n[1], nullptr);
      break;
    case MetaOp::offset_viewport_org:
      OffsetViewportOrgEx(hdc, n[0], n[1], nullptr);
      break;
    case MetaOp::viewport_ext:
      SetViewportExtEx(hdc, n[0], n[1], nullptr);
      break;
    case MetaOp::save_dc:
      SaveDC(hdc);
      break;
    case MetaOp::restore_dc:
      RestoreDC(hdc, n[0]);
      made.release_all();  // the states it dropped may have held some
      break;
    case MetaOp::select_clip: {
      HRGN rgn = CreateRectRgn(0, 0, 0, 0);
      Region* region = region_of(rgn);
      if (!region) {
        made.failed = true;
        break;
      }
      for (size_t i = 0; i + 3 < n.size(); i += 4)
        region->add(IRect{n[i], n[i + 1], n[i + 2], n[i + 3]});
      SelectClipRgn(hdc, rgn);
      DeleteObject(rgn);
      break;
    }
    case MetaOp::no_clip:
      SelectClipRgn(hdc, 0);
      break;
    case MetaOp::intersect_clip:
      IntersectClipRect(hdc, n[0], n[1], n[2], n[3]);
      break;
    case MetaOp::exclude_clip:
      ExcludeClipRect(hdc, n[0], n[1], n[2], n[3]);
      break;
    case MetaOp::offset_clip:
      OffsetClipRgn(hdc, n[0], n[1]);
      break;
    case MetaOp::move_to:
      MoveToEx(hdc, n[0], n[1], nullptr);
      break;
    case MetaOp::line_to:
      LineTo(hdc, n[0], n[1]);
      break;
    case MetaOp::polyline: {
      std::vector<POINT> p = points_of(n, 0);
      Polyline(hdc, p.data(), static_cast<int>(p.size()));
      break;
    }
    case MetaOp::polygon: {
      std::vector<POINT> p = points_of(n, 0);
      Polygon(hdc, p.data(), static_cast<int>(p.size()));
      break;
    }
    case MetaOp::poly_polygon: {
      size_t polys = static_cast<size_t>(n[0]);
      std::vector<int> counts(n.begin() + 1, n.begin() + 1 + static_cast<ptrdiff_t>(polys));
      std::vector<POINT> p = points_of(n, 1 + polys);
      PolyPolygon(hdc, p.data(), counts.data(), static_cast<int>(polys));
      break;
    }
    case MetaOp::rectangle:
      Rectangle(hdc, n[0], n[1], n[2], n[3]);
      break;
    case MetaOp::ellipse:
      Ellipse(hdc, n[0], n[1], n[2], n[3]);
      break;
    case MetaOp::round_rect:
      RoundRect(hdc, n[0], n[1], n[2], n[3], n[4], n[5]);
      break;
    case MetaOp::arc:
      Arc(hdc, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
      break;
    case MetaOp::pie:
      Pie(hdc, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
      break;
    case MetaOp::chord:
      Chord(hdc, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
      break;
    case MetaOp::pat_blt:
      PatBlt(hdc, n[0], n[1], n[2], n[3], u(4));
      break;
    case MetaOp::blit: {
      using F = BlitField;
      int width = n[F::width], height = n[F::height], bpp = n[F::bpp];
      Surface s{const_cast<uint8_t*>(r.bits.data()), width, height, bpp,
                static_cast<size_t>(width) * (bpp == 32 ? 4 : 1)};
      Source src{s, n[F::src_x], n[F::src_y], n[F::src_w], n[F::src_h], nullptr, n[F::key]};
      if (bpp == 8 && n.size() >= F::colors + 256)
        src.colors = reinterpret_cast<const uint32_t*>(&n[F::colors]);
      blit_logical(dc_of(hdc), n[F::x], n[F::y], n[F::w], n[F::h], &src, u(F::rop));
      break;
    }
    case MetaOp::set_pixel:
      SetPixel(hdc, n[0], n[1], u(2));
      break;
    case MetaOp::stretch_dibits:
      StretchDIBits(hdc, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], r.bits.data(),
                    reinterpret_cast<const BITMAPINFO*>(r.data.data()), u(8), u(9));
      break;
    case MetaOp::dibits_to_device:
      SetDIBitsToDevice(hdc, n[0], n[1], n[2], n[3], n[4], n[5], u(6), u(7), r.bits.data(),
                        reinterpret_cast<const BITMAPINFO*>(r.data.data()), u(8));
      break;
    case MetaOp::text_out: {
      using F = TextField;
      RECT rc{static_cast<int16_t>(n[F::left]), static_cast<int16_t>(n[F::top]),
              static_cast<int16_t>(n[F::right]), static_cast<int16_t>(n[F::bottom])};
      std::vector<int16_t> dx;
      if (n[F::has_dx])
        for (size_t i = F::dx; i < n.size(); ++i) dx.push_back(static_cast<int16_t>(n[i]));
      ExtTextOut(hdc, n[F::x], n[F::y], u(F::options), n[F::has_rect] ? &rc : nullptr,
                 reinterpret_cast<const char*>(r.data.data()), static_cast<int>(r.data.size()),
                 n[F::has_dx] ? dx.data() : nullptr);
      break;
    }
    case MetaOp::fill_rect:
    case MetaOp::frame_rect: {
      // A system colour brush is kept as its value (below 0 in the record).
      HBRUSH brush = n[0] < 0 ? static_cast<HBRUSH>(-1 - n[0]) : made.get(n[0]);
      if (!brush) break;
      RECT rc{static_cast<int16_t>(n[1]), static_cast<int16_t>(n[2]), static_cast<int16_t>(n[3]),
              static_cast<int16_t>(n[4])};
      if (r.op == MetaOp::fill_rect)
        FillRect(hdc, &rc, brush);
      else
        FrameRect(hdc, &rc, brush);
      if (n[0] >= 0) made.release(brush);
      break;
    }
  }
}

}  // namespace

Dc* meta_dc(HDC hdc) {
  // Window DCs carry the window layer's tag: no metafile among them.
  if ((hdc & kTagMask) != kTagObject) return nullptr;
  Object* o = obj(hdc, Kind::dc);
  return o && o->dc->kind == Dc::Kind::metafile ? o->dc.get() : nullptr;
}

bool meta_add(Dc& dc, MetaOp op, std::vector<int32_t> n, std::vector<uint8_t> data,
              std::vector<uint8_t> bits) {
  if (!dc.meta) return false;
  try {
    dc.meta->records.push_back(MetaRecord{op, std::move(n), std::move(data), std::move(bits)});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool meta_note(HDC hdc, MetaOp op, std::initializer_list<int32_t> n) {
  Dc* dc = meta_dc(hdc);
  if (!dc) return true;
  std::vector<int32_t> values;
  try {
    values.assign(n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return meta_add(*dc, op, std::move(values));
}

int meta_object(Dc& dc, HGDIOBJ h) {
  Object* o = obj(h, Kind::none);
  if (!o || !dc.meta) return -1;
  MetaObject m;
  m.kind = o->kind;
  if (o->stock) {
    const auto& stock = gs().stock;
    auto it = std::find(stock.begin(), stock.end(), h);
    if (it == stock.end()) return -1;
    m.stock = static_cast<int>(it - stock.begin());
  }
  switch (o->kind) {
    case Kind::pen:
      m.pen = o->pen;
      break;
    case Kind::brush:
      m.brush = o->brush;
      // Colour patterns of the system palette's indices keep the colours
      // they show, which they are played in.
      if (m.brush.style == BS_PATTERN && m.brush.pattern_bpp == 8)
        for (size_t i = 0; i < 64; ++i) m.pattern_rgb[i] = system_color(m.brush.pattern[i]);
      break;
    case Kind::font:
      m.font = o->font->lf;
      break;
    case Kind::palette:
      m.palette = o->palette->entries;
      break;
    default:
      return -1;
  }
  std::vector<MetaObject>& table = dc.meta->objects;
  for (size_t i = 0; i < table.size(); ++i)
    if (same(table[i], m)) return static_cast<int>(i);
  try {
    table.push_back(std::move(m));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return static_cast<int>(table.size() - 1);
}

bool meta_blit(Dc& dc, int x, int y, int w, int h, const Source& src, DWORD rop) {
  const Surface& s = src.s;
  // The source rectangle, normalised, on the source surface.
  int ax = std::min(src.x, src.x + src.w), ay = std::min(src.y, src.y + src.h);
  IRect cut = user::intersect({ax, ay, ax + std::abs(src.w), ay + std::abs(src.h)},
                              {0, 0, s.width, s.height});
  if (cut.empty()) return true;  // no source pixel: nothing would be drawn
  int64_t key = src.key;
  if (key < 0 && s.bpp != 1 && src.dc) key = color_to_pixel(src.dc, s, src.dc->a.bk);
  std::vector<uint8_t> bits;
  std::vector<int32_t> n;
  try {
    using F = BlitField;
    n.resize(F::colors);
    n[F::x] = x;
    n[F::y] = y;
    n[F::w] = w;
    n[F::h] = h;
    n[F::rop] = static_cast<int32_t>(rop);
    n[F::src_x] = src.x - cut.left;
    n[F::src_y] = src.y - cut.top;
    n[F::src_w] = src.w;
    n[F::src_h] = src.h;
    n[F::width] = cut.width();
    n[F::height] = cut.height();
    n[F::bpp] = s.bpp;
    n[F::key] = static_cast<int32_t>(key);
    size_t row = static_cast<size_t>(cut.width()) * s.bytes();
    bits.resize(row * cut.height());
    for (int yy = cut.top; yy < cut.bottom; ++yy)
      std::memcpy(&bits[(yy - cut.top) * row], s.at(cut.left, yy), row);
    // Indices of the system palette go with the colours they show now, as
    // a DIB's go with its colour table: a later palette does not change them.
    if (s.bpp == 8)
      for (uint32_t i = 0; i < 256; ++i)
        n.push_back(static_cast<int32_t>(src.colors ? src.colors[i] : system_color(i)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return meta_add(dc, MetaOp::blit, std::move(n), {}, std::move(bits));
}

}  // namespace gdi

using namespace gdi;

HDC CreateMetaFile(LPCSTR file) {
  if (file) return 0;  // only memory metafiles
  gdi_attach();
  Object* o;
  HDC h = obj_new(Kind::dc, &o);
  if (!h) return 0;
  try {
    o->dc = std::make_unique<Dc>();
    o->dc->meta = std::make_shared<Metafile>();
  } catch (const std::bad_alloc&) {
    obj_free(h);
    return 0;
  }
  o->dc->kind = Dc::Kind::metafile;
  o->dc->hdc = h;
  dc_defaults(*o->dc);
  return h;
}

HMETAFILE CloseMetaFile(HDC hdc) {
  Dc* dc = meta_dc(hdc);
  if (!dc) return 0;
  // The handle first: without one the recording DC stays as it was.
  Object* o;
  HMETAFILE h = obj_new(Kind::metafile, &o);
  if (!h) return 0;
  o->metafile = std::move(dc->meta);
  DeleteDC(hdc);
  return h;
}

BOOL DeleteMetaFile(HMETAFILE mf) {
  if (!obj(mf, Kind::metafile)) return FALSE;
  obj_free(mf);
  return TRUE;
}

BOOL PlayMetaFile(HDC hdc, HMETAFILE hmf) {
  Object* o = obj(hmf, Kind::metafile);
  if (!o || !dc_of(hdc)) return FALSE;
  // Held here: the object table may move while playback makes objects.
  std::shared_ptr<Metafile> mf = o->metafile;
  std::unique_ptr<Made> made;
  try {
    made = std::make_unique<Made>(*mf, hdc);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  int level = SaveDC(hdc);
  if (!level) return FALSE;
  bool ok = true;
  try {
    for (const MetaRecord& r : mf->records) play(hdc, r, *made);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  RestoreDC(hdc, level);
  made->release_all();
  // An object or clip region that could not be made leaves the picture
  // short of it: the playback fails, though it went on to the end.
  return ok && !made->failed ? TRUE : FALSE;
}

}  // namespace win
