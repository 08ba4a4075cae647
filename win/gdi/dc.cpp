// Coordinates (mapping modes, origins and extents), region objects and the
// clip region of a DC.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "win/gdi/internal.h"

namespace win {
namespace gdi {

// a * b / c rounded half away from zero, as MulDiv does; cut to the range of int.
int mul_div(int a, int b, int c) {
  // A zero divisor answers 0 instead of trapping. DPtoLP and OffsetClipRgn divide by extents
  // through here, so this is their last guard.
  if (c == 0) return 0;
  int64_t n = static_cast<int64_t>(a) * b;
  // Adding half the divisor before the division rounds to nearest. Signs are taken off first, so
  // halves go away from zero: 7 * 1 / 2 gives (14 + 2) / 4 = 4, and -7 * 1 / 2 gives -4.
  int64_t q = (std::llabs(n) * 2 + std::llabs(int64_t{c})) / (2 * std::llabs(int64_t{c}));
  // The magnitude is cut before the sign goes back on, so results lie in -INT32_MAX .. INT32_MAX
  // and INT32_MIN never comes out.
  q = std::min<int64_t>(q, INT32_MAX);
  return static_cast<int>(((n < 0) != (c < 0)) ? -q : q);
}

namespace {

// Extents count only in MM_ANISOTROPIC; in MM_TEXT the mapping is a plain shift by the two
// origins.
bool scaled(const DcAttrs& a) { return a.map_mode == MM_ANISOTROPIC; }

}  // namespace

// Takes 64-bit input so that a caller can pass a sum such as x + w that int could not hold. Per
// axis: subtract the window origin, scale by viewport over window extent, add the viewport origin,
// clamp to kMaxCoord. With origins 10 and 5 and extents 100 and 50, x = 30 gives 20 * 50 / 100 + 5
// = 15.
void lp_to_dp64(const DcAttrs& a, int64_t x, int64_t y, int& ox, int& oy) {
  auto map = [&](int64_t v, int wo, int we, int vo, int ve) {
    v -= wo;
    if (scaled(a)) {
      // Rounded half away from zero, as mul_div; in 64 bits the product cannot overflow.
      int64_t n = v * ve;
      // Unlike mul_div this has no test for a zero divisor, so it rests on window extents never
      // being 0; SetWindowExtEx refuses them for that reason.
      int64_t q = (std::llabs(n) * 2 + std::llabs(int64_t{we})) / (2 * std::llabs(int64_t{we}));
      v = (n < 0) != (we < 0) ? -q : q;
    }
    v += vo;
    return static_cast<int>(std::clamp<int64_t>(v, -kMaxCoord, kMaxCoord));
  };
  ox = map(x, a.wox, a.wex, a.vox, a.vex);
  oy = map(y, a.woy, a.wey, a.voy, a.vey);
}

// Input and output are the same variables. That works because lp_to_dp64 takes its coordinates by
// value, so writing x cannot disturb y.
void lp_to_dp(const DcAttrs& a, int& x, int& y) { lp_to_dp64(a, x, y, x, y); }

// Scales a width, not a position, so origins play no part and the sign is dropped when scaling. A
// nonzero width never vanishes: w = 1 with extents 10 to 1 rounds to 0 and is raised to 1. Zero
// stays 0, and in MM_TEXT w comes back untouched.
int scale_x(const DcAttrs& a, int w) {
  if (!scaled(a) || w == 0) return w;
  int s = std::abs(mul_div(w, a.vex, a.wex));
  return std::max(s, 1);
}

// The corners are sorted after mapping, since a negative extent flips an axis: with a y scale of
// -1, top 0 and bottom 10 become 0 and -10, answered as top -10, bottom 0.
IRect lp_rect_to_dp(const DcAttrs& a, int l, int t, int r, int b) {
  lp_to_dp(a, l, t);
  lp_to_dp(a, r, b);
  return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

// The pointer leads into the object itself, so writing through it changes the region behind the
// handle. It is null when h is not a region.
Region* region_of(HRGN h) {
  Object* o = obj(h, Kind::region);
  return o ? &o->region : nullptr;
}

// Judges by covered area, not by the length of the list: 10x5 rectangles stacked at y 0 and 5
// cover 100 of a 10x10 box and count as SIMPLEREGION. This holds only while the listed rectangles
// do not overlap.
int region_kind(const Region& r) {
  if (r.empty()) return NULLREGION;
  IRect b = r.bounds();
  int64_t area = 0;
  for (const IRect& e : r.rects()) area += static_cast<int64_t>(e.width()) * e.height();
  return area == static_cast<int64_t>(b.width()) * b.height() ? SIMPLEREGION : COMPLEXREGION;
}

namespace {

HRGN new_region(const Region& r) {
  Object* o;
  HRGN h = obj_new(Kind::region, &o);
  if (h) o->region = r;
  return h;
}

IRect norm(int l, int t, int r, int b) {
  return {std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

// Region arithmetic over the rectangle lists.
Region region_union(const Region& a, const Region& b) {
  Region r = a;
  for (const IRect& e : b.rects()) r.add(e);
  return r;
}
Region region_diff(const Region& a, const Region& b) {
  Region r = a;
  for (const IRect& e : b.rects()) r.subtract(e);
  return r;
}

// The visible part of the DC in device coordinates.
bool visible_device(HDC hdc, Region& out, Dc** dcp) {
  Dc* dc = dc_of(hdc);
  Target t;
  if (!dc_target(dc, t)) return false;
  out = t.clip;
  // The target's clip is in surface coordinates; taking off the DC's origin gives device
  // coordinates, the space lp_rect_to_dp answers in. region_pat goes the other way and adds the
  // same origin.
  out.offset(-t.ox, -t.oy);
  if (dcp) *dcp = dc;
  return true;
}

// A clip region on a metafile DC: its rectangles as they are, device
// coordinates of the DC it is played on, as the call would give them there.
int meta_select_clip(Dc& dc, HRGN rgn) {
  if (!rgn) return meta_add(dc, MetaOp::no_clip, {}) ? SIMPLEREGION : ERROR;
  Region* r = region_of(rgn);
  if (!r) return ERROR;
  std::vector<int32_t> n;
  // Four numbers per rectangle. An empty region records select_clip with no numbers, which stays
  // distinct from no_clip.
  for (const IRect& e : r->rects()) n.insert(n.end(), {e.left, e.top, e.right, e.bottom});
  int kind = region_kind(*r);
  return meta_add(dc, MetaOp::select_clip, std::move(n)) ? kind : ERROR;
}

Region device_region_of_dc(Dc* dc) {
  // The clip region as selected, or the whole surface when there is none.
  if (dc->a.has_clip) return dc->a.clip;
  Target t;
  if (!dc_target(dc, t)) return {};
  // The surface seen from the DC: at origin 20 on a surface 100 wide, x runs from -20 to 80.
  // Without a target the answer is an empty region.
  Region r(IRect{0, 0, t.s.width, t.s.height});
  r.offset(-t.ox, -t.oy);
  return r;
}

}  // namespace

}  // namespace gdi

using namespace gdi;

int SetMapMode(HDC hdc, int mode) {
  Dc* dc = dc_of(hdc);
  if (!dc || (mode != MM_TEXT && mode != MM_ANISOTROPIC)) return 0;
  // Recorded before anything changes, so a failed recording leaves the DC as it was. The origin
  // setters keep the same order.
  if (!meta_note(hdc, MetaOp::map_mode, {mode})) return 0;
  int old = dc->a.map_mode;
  dc->a.map_mode = mode;
  // Extents go back to 1:1, so a later switch to MM_ANISOTROPIC starts unscaled. The origins are
  // kept.
  if (mode == MM_TEXT) dc->a.wex = dc->a.wey = dc->a.vex = dc->a.vey = 1;
  return old;
}

int GetMapMode(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->a.map_mode : 0;
}

namespace {
int add_clamped(int a, int b) {
  return static_cast<int>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX));
}
// Common frame of the origin calls: finds the DC, then hands its attributes and the caller's
// optional out pointer to f. FALSE means a bad handle, and f has not run.
template <class F>
BOOL with_point(HDC hdc, POINT* old, F f) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  f(dc->a, old);
  return TRUE;
}
// Only the low 16 bits reach the caller, while the DC keeps the full int: an origin of 40000 reads
// back as -25536. A null p is allowed.
void put(POINT* p, int x, int y) {
  if (p) *p = POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
}
void put(SIZE* p, int x, int y) {
  if (p) *p = SIZE{static_cast<int16_t>(x), static_cast<int16_t>(y)};
}
}  // namespace

BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old) {
  if (!meta_note(hdc, MetaOp::window_org, {x, y})) return FALSE;
  return with_point(hdc, old, [&](DcAttrs& a, POINT* o) {
    put(o, a.wox, a.woy);
    a.wox = x;
    a.woy = y;
  });
}
BOOL GetWindowOrgEx(HDC hdc, POINT* out) {
  return with_point(hdc, out, [](DcAttrs& a, POINT* o) { put(o, a.wox, a.woy); });
}
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* old) {
  if (!meta_note(hdc, MetaOp::offset_window_org, {dx, dy})) return FALSE;
  return with_point(hdc, old, [&](DcAttrs& a, POINT* o) {
    put(o, a.wox, a.woy);
    // The sum saturates at the limits of int instead of overflowing.
    a.wox = add_clamped(a.wox, dx);
    a.woy = add_clamped(a.woy, dy);
  });
}
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) {
  if (!meta_note(hdc, MetaOp::viewport_org, {x, y})) return FALSE;
  return with_point(hdc, old, [&](DcAttrs& a, POINT* o) {
    put(o, a.vox, a.voy);
    a.vox = x;
    a.voy = y;
  });
}
BOOL GetViewportOrgEx(HDC hdc, POINT* out) {
  return with_point(hdc, out, [](DcAttrs& a, POINT* o) { put(o, a.vox, a.voy); });
}
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old) {
  if (!meta_note(hdc, MetaOp::offset_viewport_org, {dx, dy})) return FALSE;
  return with_point(hdc, old, [&](DcAttrs& a, POINT* o) {
    put(o, a.vox, a.voy);
    a.vox = add_clamped(a.vox, dx);
    a.voy = add_clamped(a.voy, dy);
  });
}

BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE* old) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  // The old extents are reported first, so the caller gets them even when the call then changes
  // nothing or is refused.
  put(old, dc->a.wex, dc->a.wey);
  // Extents are fixed in MM_TEXT; a zero extent is refused.
  // A metafile keeps extents in any mode: they serve the DC it is played on.
  bool meta = dc->kind == Dc::Kind::metafile;
  if (dc->a.map_mode != MM_ANISOTROPIC && !meta) return TRUE;
  // These extents are divisors in lp_to_dp64, where a zero would trap.
  if (x == 0 || y == 0) return FALSE;
  if (meta && !meta_add(*dc, MetaOp::window_ext, {x, y})) return FALSE;
  dc->a.wex = x;
  dc->a.wey = y;
  return TRUE;
}
BOOL GetWindowExtEx(HDC hdc, SIZE* out) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  put(out, dc->a.wex, dc->a.wey);
  return TRUE;
}
BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE* old) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  put(old, dc->a.vex, dc->a.vey);
  // A metafile keeps extents in any mode: they serve the DC it is played on.
  bool meta = dc->kind == Dc::Kind::metafile;
  if (dc->a.map_mode != MM_ANISOTROPIC && !meta) return TRUE;
  // Viewport extents are the divisors on the way back in DPtoLP; a zero would collapse every point
  // onto the window origin. Negative values pass and mirror the axis.
  if (x == 0 || y == 0) return FALSE;
  if (meta && !meta_add(*dc, MetaOp::viewport_ext, {x, y})) return FALSE;
  dc->a.vex = x;
  dc->a.vey = y;
  return TRUE;
}
BOOL GetViewportExtEx(HDC hdc, SIZE* out) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  put(out, dc->a.vex, dc->a.vey);
  return TRUE;
}

BOOL LPtoDP(HDC hdc, POINT* points, int count) {
  Dc* dc = dc_of(hdc);
  if (!dc || (!points && count > 0)) return FALSE;
  for (int i = 0; i < count; ++i) {
    int x = points[i].x, y = points[i].y;
    lp_to_dp(dc->a, x, y);
    put(&points[i], x, y);
  }
  return TRUE;
}

// Undoes lp_to_dp in reverse order: viewport origin off, scale by window over viewport extent,
// window origin on. With origins 10 and 5 and extents 100 and 50, x = 15 gives 10 * 100 / 50 + 10
// = 30. Rounding can keep a round trip from being exact.
BOOL DPtoLP(HDC hdc, POINT* points, int count) {
  Dc* dc = dc_of(hdc);
  if (!dc || (!points && count > 0)) return FALSE;
  const DcAttrs& a = dc->a;
  for (int i = 0; i < count; ++i) {
    int x = points[i].x, y = points[i].y;
    if (a.map_mode == MM_ANISOTROPIC) {
      x = mul_div(x - a.vox, a.wex, a.vex) + a.wox;
      y = mul_div(y - a.voy, a.wey, a.vey) + a.woy;
    } else {
      x = x - a.vox + a.wox;
      y = y - a.voy + a.woy;
    }
    put(&points[i], x, y);
  }
  return TRUE;
}

// --- Region objects ---

HRGN CreateRectRgn(int l, int t, int r, int b) {
  gdi_attach();
  return new_region(Region(norm(l, t, r, b)));
}

HRGN CreateRectRgnIndirect(const RECT* r) {
  return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : 0;
}

HRGN CreateEllipticRgnIndirect(const RECT* r) {
  return r ? CreateEllipticRgn(r->left, r->top, r->right, r->bottom) : 0;
}

void SetRectRgn(HRGN rgn, int l, int t, int r, int b) {
  if (Region* rg = region_of(rgn)) *rg = Region(norm(l, t, r, b));
}

// The result is built in a region of its own, so dest may also be a or b, and an ERROR leaves dest
// as it was. dest must already be a region.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  Region* d = region_of(dest);
  Region* ra = region_of(a);
  // RGN_COPY ignores b; standing ra in for it lets the null check below pass whatever b is.
  Region* rb = mode == RGN_COPY ? ra : region_of(b);
  if (!d || !ra || !rb) return ERROR;
  Region out;
  switch (mode) {
    case RGN_AND:
      out = *ra;
      out.intersect(*rb);
      break;
    case RGN_OR:
      out = region_union(*ra, *rb);
      break;
    case RGN_XOR:
      // What lies in exactly one of the two: spans 0..10 and 5..15 leave 0..5 and 10..15.
      out = region_union(region_diff(*ra, *rb), region_diff(*rb, *ra));
      break;
    case RGN_DIFF:
      out = region_diff(*ra, *rb);
      break;
    case RGN_COPY:
      out = *ra;
      break;
    default:
      return ERROR;
  }
  *d = std::move(out);
  return region_kind(*d);
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  Region* r = region_of(rgn);
  if (!r) return ERROR;
  r->offset(dx, dy);
  return region_kind(*r);
}

int GetRgnBox(HRGN rgn, RECT* out) {
  Region* r = region_of(rgn);
  if (!r) return ERROR;
  if (out) *out = user::to_rect(r->bounds());
  return region_kind(*r);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  Region* r = region_of(rgn);
  if (!r) return FALSE;
  for (const IRect& e : r->rects())
    if (e.contains(x, y)) return TRUE;
  return FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* rect) {
  Region* r = region_of(rgn);
  if (!r || !rect) return FALSE;
  IRect q = norm(rect->left, rect->top, rect->right, rect->bottom);
  for (const IRect& e : r->rects())
    if (!user::intersect(e, q).empty()) return TRUE;
  return FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  Region* ra = region_of(a);
  Region* rb = region_of(b);
  if (!ra || !rb) return FALSE;
  // Compared by difference both ways, because the same area can be cut into different rectangle
  // lists.
  return region_diff(*ra, *rb).empty() && region_diff(*rb, *ra).empty() ? TRUE : FALSE;
}

// Region fills take logical coordinates of MM_TEXT: the region is moved by
// the origins like any other drawing.
namespace {
BOOL region_pat(HDC hdc, HRGN rgn, HBRUSH brush, uint8_t code) {
  Dc* dc = dc_of(hdc);
  Region* r = region_of(rgn);
  Target t;
  if (!r || !dc_target(dc, t)) return FALSE;
  // Inverting needs no brush, so none is looked up. Other codes with an ink that paints nothing
  // fail here, before any pixel changes.
  Ink ink = code == 0x55 ? Ink{} : brush_ink(t, brush);
  if (code != 0x55 && ink.none) return FALSE;
  for (const IRect& e : r->rects()) {
    // Edges shared by neighbouring rectangles map to the same device value, so scaling opens no
    // gaps and makes no overlaps. InvertRgn depends on this: a pixel covered twice would turn
    // back.
    IRect d = lp_rect_to_dp(dc->a, e.left, e.top, e.right, e.bottom);
    pat_fill(t, user::offset(d, t.ox, t.oy), ink, code);
  }
  target_changed(t);
  return TRUE;
}
}  // namespace

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) { return region_pat(hdc, rgn, brush, 0xF0); }

BOOL PaintRgn(HDC hdc, HRGN rgn) {
  Dc* dc = dc_of(hdc);
  return dc ? region_pat(hdc, rgn, dc->a.brush, 0xF0) : FALSE;
}

BOOL InvertRgn(HDC hdc, HRGN rgn) { return region_pat(hdc, rgn, 0, 0x55); }

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int width, int height) {
  Region* r = region_of(rgn);
  if (!r || width < 1 || height < 1) return FALSE;
  // The frame: the region minus itself shrunk, where shrinking keeps the
  // pixels whose neighbourhood of the given size lies wholly inside.
  Region inner = *r;
  Region outside(r->bounds());
  IRect b = r->bounds();
  // A margin around the bounds, so that the area outside is a ring with something to grow inward.
  // For a 10x10 region at 0,0 with width 2 and height 1, the ring fills -2..12 by -1..11; grown by
  // 2 and 1 it leaves inner as 2..8 by 1..9.
  outside = Region(IRect{b.left - width, b.top - height, b.right + width, b.bottom + height});
  for (const IRect& e : r->rects()) outside.subtract(e);
  for (const IRect& o : outside.rects())
    inner.subtract({o.left - width, o.top - height, o.right + width, o.bottom + height});
  Region frame = region_diff(*r, inner);
  Object* tmp_o;
  // FillRgn takes a handle, so the frame needs a temporary region object, deleted whether or not
  // the fill succeeds.
  HRGN tmp = obj_new(Kind::region, &tmp_o);
  if (!tmp) return FALSE;
  tmp_o->region = frame;
  BOOL ok = FillRgn(hdc, tmp, brush);
  DeleteObject(tmp);
  return ok;
}

// --- Clipping ---

int SelectClipRgn(HDC hdc, HRGN rgn) {
  Dc* dc = dc_of(hdc);
  if (!dc) return ERROR;
  if (dc->kind == Dc::Kind::metafile) return meta_select_clip(*dc, rgn);
  if (rgn == 0) {
    // The flag tells "no clip" from a selected empty region, which hides everything.
    dc->a.has_clip = false;
    dc->a.clip.clear();
  } else {
    Region* r = region_of(rgn);
    if (!r) return ERROR;
    dc->a.has_clip = true;
    // Taken as device coordinates without mapping, and kept as the DC's own copy: later changes to
    // rgn do not reach it.
    dc->a.clip = *r;
  }
  Region vis;
  // The answer describes what is visible, not what was selected, so a plain rectangle off the
  // surface can give NULLREGION. Only without a target does the stored clip decide.
  if (!visible_device(hdc, vis, nullptr)) return region_kind(dc->a.clip);
  return region_kind(vis);
}

int IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
  Dc* dc = dc_of(hdc);
  if (!dc) return ERROR;
  if (dc->kind == Dc::Kind::metafile)
    return meta_add(*dc, MetaOp::intersect_clip, {l, t, r, b}) ? SIMPLEREGION : ERROR;
  Region c = device_region_of_dc(dc);
  // Mapped now and stored in device coordinates, so later changes of origin or extent do not move
  // the clip.
  c.intersect(lp_rect_to_dp(dc->a, l, t, r, b));
  dc->a.clip = std::move(c);
  dc->a.has_clip = true;
  return region_kind(dc->a.clip);
}

int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
  Dc* dc = dc_of(hdc);
  if (!dc) return ERROR;
  if (dc->kind == Dc::Kind::metafile)
    return meta_add(*dc, MetaOp::exclude_clip, {l, t, r, b}) ? COMPLEXREGION : ERROR;
  // With no clip selected, the whole surface is the starting area, since an exclusion needs
  // something to cut from.
  Region c = device_region_of_dc(dc);
  c.subtract(lp_rect_to_dp(dc->a, l, t, r, b));
  dc->a.clip = std::move(c);
  dc->a.has_clip = true;
  return region_kind(dc->a.clip);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
  Dc* dc = dc_of(hdc);
  if (!dc) return ERROR;
  if (dc->kind == Dc::Kind::metafile)
    return meta_add(*dc, MetaOp::offset_clip, {dx, dy}) ? SIMPLEREGION : ERROR;
  if (!dc->a.has_clip) return SIMPLEREGION;
  // A logical offset: scaled, with its sign, on each axis.
  int ddx = dx, ddy = dy;
  if (scaled(dc->a)) {
    // scale_x would not do here: it drops the sign and raises small values to 1, while an offset
    // may be negative or round to 0.
    ddx = mul_div(dx, dc->a.vex, dc->a.wex);
    ddy = mul_div(dy, dc->a.vey, dc->a.wey);
  }
  dc->a.clip.offset(ddx, ddy);
  return region_kind(dc->a.clip);
}

int GetClipBox(HDC hdc, RECT* out) {
  Dc* dc;
  Region vis;
  if (!visible_device(hdc, vis, &dc)) {
    if (out) *out = RECT{};
    return ERROR;
  }
  IRect b = vis.bounds();
  // POINT holds 16 bits, so the bounds are clamped first; plain truncation could wrap a far edge
  // to the other side.
  POINT p[2] = {{user::clamp16(b.left), user::clamp16(b.top)},
                {user::clamp16(b.right), user::clamp16(b.bottom)}};
  DPtoLP(hdc, p, 2);
  if (out) *out = RECT{p[0].x, p[0].y, p[1].x, p[1].y};
  return region_kind(vis);
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
  // A metafile has no device to clip against: all of it may show.
  if (meta_dc(hdc)) return rect ? TRUE : FALSE;
  Dc* dc;
  Region vis;
  if (!rect || !visible_device(hdc, vis, &dc)) return FALSE;
  // The rectangle is brought to device coordinates, where vis already is. One shared pixel is
  // enough for TRUE.
  IRect q = lp_rect_to_dp(dc->a, rect->left, rect->top, rect->right, rect->bottom);
  for (const IRect& e : vis.rects())
    if (!user::intersect(e, q).empty()) return TRUE;
  return FALSE;
}

BOOL PtVisible(HDC hdc, int x, int y) {
  if (meta_dc(hdc)) return TRUE;
  Dc* dc;
  Region vis;
  if (!visible_device(hdc, vis, &dc)) return FALSE;
  lp_to_dp(dc->a, x, y);
  for (const IRect& e : vis.rects())
    if (e.contains(x, y)) return TRUE;
  return FALSE;
}

}  // namespace win
