// Colours and palettes: COLORREF to the pixels of a surface, logical
// palettes, their realisation into the system palette of an 8-bit screen,
// palette animation and the static colours.
#include <algorithm>

#include "win/gdi/internal.h"

namespace win {
namespace gdi {

namespace {

// Packs as 0x00RRGGBB, the layout the screen's palette uses. peFlags is dropped, so callers that
// care about it must look at the entry itself.
uint32_t rgb_of(const PALETTEENTRY& e) {
  return (static_cast<uint32_t>(e.peRed) << 16) | (e.peGreen << 8) | e.peBlue;
}
// A COLORREF keeps red in its low byte, so 0x000000FF becomes 0xFF0000 here. The type in the top
// byte is lost, so it has to be read from the COLORREF first.
uint32_t rgb_of(COLORREF c) {
  return (static_cast<uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}
// Inverse of the above; bits over 24 are ignored, so a raw palette word needs no masking.
COLORREF colorref_of(uint32_t rgb) {
  return RGB(static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8), static_cast<BYTE>(rgb));
}
// Squared distance, at most 3 * 255 * 255 = 195075. That stays below the 1 << 30 the searches
// start from, so the first candidate is sure to be taken.
int distance(uint32_t a, uint32_t b) {
  int dr = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
  int dg = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
  int db = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

host::Screen* screen() { return user::st().screen; }
bool palette_screen() {
  host::Screen* s = screen();
  return s && s->bits_per_pixel == 8;
}

// On a tie the lowest index wins. An empty list also gives 0, which is then no valid index, so
// callers test for empty first.
size_t nearest_entry(const std::vector<PALETTEENTRY>& entries, uint32_t rgb) {
  size_t best = 0;
  int best_d = 1 << 30;
  for (size_t i = 0; i < entries.size(); ++i) {
    int d = distance(rgb_of(entries[i]), rgb);
    if (d < best_d) {
      best_d = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

// With SYSPAL_NOSTATIC just the two ends are kept; otherwise ten at each end, 0 to 9 and 246 to
// 255.
bool reserved_slot(int i) {
  return gs().syspal_use == SYSPAL_NOSTATIC ? (i == 0 || i == 255) : (i < 10 || i > 245);
}

void broadcast_palette_changed(HWND from) {
  // Works on a copy: a window procedure may create or destroy windows while it handles the
  // message, which would upset a walk over the live list. IsWindow skips those gone by their turn.
  std::vector<HWND> tops = user::st().top_levels;
  for (HWND h : tops)
    if (IsWindow(h)) SendMessage(h, WM_PALETTECHANGED, static_cast<WPARAM>(from), 0);
}

}  // namespace

// The weights add up to 100, so the threshold is a grey level of 128. Pure green gives 59 * 255 =
// 15045, over 12800, and is white; pure red gives 7650 and is black.
int mono_of(uint32_t rgb) {
  int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return r * 30 + g * 59 + b * 11 >= 128 * 100 ? 1 : 0;
}

// With statics_only the search is confined to the reserved slots, whose colours palette
// realisation leaves alone.
uint32_t nearest_system_index(uint32_t rgb, bool statics_only) {
  host::Screen* s = screen();
  if (!s) return 0;
  uint32_t best = 0;
  int best_d = 1 << 30;
  for (uint32_t i = 0; i < 256; ++i) {
    if (statics_only && !reserved_slot(static_cast<int>(i))) continue;
    int d = distance(s->palette[i] & 0xFFFFFF, rgb);
    if (d < best_d) {
      best_d = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

// Falls back to the default palette both for a null DC and for a selected handle that no longer
// resolves. The result stays owned by its object.
Palette* dc_palette(const Dc* dc) {
  Object* o = obj(dc ? dc->a.palette : gs().stock[DEFAULT_PALETTE], Kind::palette);
  if (!o) o = obj(gs().stock[DEFAULT_PALETTE], Kind::palette);
  return o->palette.get();
}

void palette_ensure_map(Palette& p) {
  // Equal sizes are the sign of a usable map, so clearing the map is how other code forces it to
  // be built again.
  if (p.map.size() == p.entries.size()) return;
  // Not realised yet: each entry shows as the nearest colour already there.
  p.map.resize(p.entries.size());
  for (size_t i = 0; i < p.entries.size(); ++i)
    p.map[i] = static_cast<uint8_t>(nearest_system_index(rgb_of(p.entries[i]), false));
}

uint32_t system_color(uint32_t index) {
  host::Screen* s = screen();
  return s ? s->palette[index & 0xFF] & 0xFFFFFF : 0;
}

uint32_t recorded_pixel(const Dc* dc, const Surface& s, uint32_t index, uint32_t rgb) {
  // The index is kept only while the system palette still shows the recorded colour there;
  // otherwise the colour is matched afresh through the DC's palette.
  if (s.bpp == 8 && palette_screen() && system_color(index) == rgb) return index;
  return color_to_pixel(dc, s, 0x02000000u | colorref_of(rgb));
}

uint32_t color_to_pixel(const Dc* dc, const Surface& s, COLORREF c) {
  // The top byte selects the form: 1 means the low 16 bits are an index into the DC's palette, 2
  // means the nearest entry of that palette. So 0x01000005 is entry 5. On other than 8-bit
  // surfaces form 2 is just its RGB value.
  uint32_t kind = c >> 24;
  uint32_t rgb = rgb_of(c);
  if (kind == 1 || (kind == 2 && s.bpp == 8)) {
    Palette* p = dc_palette(dc);
    if (p->entries.empty()) {
      rgb = 0;
    } else {
      // An index past the end is clamped to the last entry.
      size_t i = kind == 1 ? std::min<size_t>(c & 0xFFFF, p->entries.size() - 1)
                           : nearest_entry(p->entries, rgb);
      if (s.bpp == 8) {
        palette_ensure_map(*p);
        // The map leads straight to the slot the entry was given, which may lie outside the static
        // colours.
        return p->map[i];
      }
      rgb = rgb_of(p->entries[i]);
    }
  }
  switch (s.bpp) {
    case 1:
      return static_cast<uint32_t>(mono_of(rgb));
    case 8:
      return nearest_system_index(rgb, true);  // plain colours: the static ones
    default:
      return rgb;
  }
}

COLORREF pixel_to_rgb(const Surface& s, uint32_t pixel) {
  switch (s.bpp) {
    case 1:
      return pixel ? RGB(255, 255, 255) : RGB(0, 0, 0);
    case 8: {
      host::Screen* scr = screen();
      return scr ? colorref_of(scr->palette[pixel & 0xFF]) : 0;
    }
    default:
      return colorref_of(pixel);
  }
}

void palette_deleted(HPALETTE h) {
  // Otherwise a later palette given the same handle value would pass for the one already in the
  // foreground.
  if (gs().foreground == h) gs().foreground = 0;
}

}  // namespace gdi

using namespace gdi;

COLORREF GetNearestColor(HDC hdc, COLORREF color) {
  Dc* dc = dc_of(hdc);
  if (!dc) return CLR_INVALID;
  Target t;
  Surface s;
  if (dc_target(dc, t)) {
    s = t.s;
  } else {
    // Without a target only the depth matters, as the two conversions below read nothing else of
    // the surface.
    s.bpp = user_screen_bits_per_pixel() == 32 ? 32 : 8;
  }
  return pixel_to_rgb(s, color_to_pixel(dc, s, color));
}

HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0 || lp->palNumEntries > 1024)
    return 0;
  gdi_attach();
  Object* o;
  HPALETTE h = obj_new(Kind::palette, &o);
  if (!h) return 0;
  o->palette = std::make_unique<Palette>();
  // The entries are copied, so the caller may free its LOGPALETTE. The map stays empty until first
  // needed.
  o->palette->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return h;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL background) {
  Dc* dc = dc_of(hdc);
  if (!dc || !obj(palette, Kind::palette)) return 0;
  if (dc->kind == Dc::Kind::metafile) {
    // Kept by its entries, made afresh when played.
    int i = meta_object(*dc, palette);
    // Recording comes first, so a failure leaves the DC's selection as it was.
    if (i < 0 || !meta_add(*dc, MetaOp::select_palette, {i, background ? 1 : 0})) return 0;
  }
  HPALETTE old = dc->a.palette;
  dc->a.palette = palette;
  dc->a.palette_background = background != FALSE;
  return old;
}

// Gives each logical entry a system slot, in order: a slot already showing its colour, a free
// slot, then the nearest in use. Returns how many system colours changed, so 0 is also a normal
// result.
UINT RealizePalette(HDC hdc) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  if (dc->kind == Dc::Kind::metafile)  // nothing is mapped until it is played
    return meta_add(*dc, MetaOp::realize_palette, {}) ? 0 : GDI_ERROR;
  State& s = gs();
  Object* o = obj(dc->a.palette, Kind::palette);
  if (!o) return 0;
  Palette& p = *o->palette;
  host::Screen* scr = user::st().screen;
  if (!palette_screen() || o->stock) {
    // The default palette is the static colours; a true-colour screen has
    // no palette to change.
    p.map.clear();
    palette_ensure_map(p);
    p.realized = true;
    return 0;
  }
  bool foreground = !dc->a.palette_background;
  if (foreground && s.foreground != dc->a.palette) {
    // A new foreground palette gets every entry that is not reserved.
    for (int i = 0; i < 256; ++i)
      if (!reserved_slot(i)) s.sys_owner[i] = 0;
    s.foreground = dc->a.palette;
    // The new epoch makes the maps of palettes realised earlier stale, since their slots may now
    // be given away.
    ++s.syspal_epoch;
    p.realized = false;
  }
  // Nothing has moved since the last time, so the existing map still holds.
  if (p.realized && p.map.size() == p.entries.size() && p.epoch == s.syspal_epoch) return 0;
  UINT changed = 0;
  std::vector<uint8_t> map(p.entries.size());
  std::array<uint8_t, 256> used{};
  // Owner 0 is a free slot, 1 a reserved one and 2 one taken by a realised palette.
  for (int i = 0; i < 256; ++i) used[i] = reserved_slot(i) || s.sys_owner[i] != 0;
  int next_free = 0;
  auto take_free = [&]() -> int {
    // next_free only moves forward, so all the calls together scan the 256 slots once.
    for (; next_free < 256; ++next_free)
      if (!used[next_free] && !reserved_slot(next_free)) return next_free++;
    return -1;
  };
  for (size_t i = 0; i < p.entries.size(); ++i) {
    const PALETTEENTRY& e = p.entries[i];
    uint32_t rgb = rgb_of(e);
    if (e.peFlags & PC_EXPLICIT) {
      // An explicit entry holds a system index, not a colour: red 7 and green 0 mean slot 7.
      map[i] = static_cast<uint8_t>(e.peRed | (e.peGreen << 8));
      continue;
    }
    int at = -1;
    // These entries must not share an existing slot; animating a shared one would recolour other
    // entries too.
    if (!(e.peFlags & (PC_NOCOLLAPSE | PC_RESERVED))) {
      for (int j = 0; j < 256; ++j)
        if (used[j] && (scr->palette[j] & 0xFFFFFF) == rgb) {
          at = j;
          break;
        }
    }
    if (at < 0) {
      at = take_free();
      if (at >= 0) {
        used[at] = 1;
        s.sys_owner[at] = 2;
        // A slot that already holds the colour is claimed without being counted, which avoids a
        // needless repaint and broadcast.
        if ((scr->palette[at] & 0xFFFFFF) != rgb) {
          scr->palette[at] = rgb;
          ++changed;
        }
      }
    }
    if (at < 0) {
      // The system palette is full: the nearest colour in use.
      int best_d = 1 << 30;
      // Slots 0 and 255 are reserved in either mode, so there is at least one candidate.
      for (int j = 0; j < 256; ++j) {
        if (!used[j]) continue;
        int d = distance(scr->palette[j] & 0xFFFFFF, rgb);
        if (d < best_d) {
          best_d = d;
          at = j;
        }
      }
    }
    map[i] = static_cast<uint8_t>(std::max(at, 0));
  }
  // The palette's state is complete before the broadcast, because window procedures may realise
  // palettes of their own while it runs.
  p.map = std::move(map);
  p.realized = true;
  p.epoch = s.syspal_epoch;
  if (changed) {
    user_screen_changed();
    broadcast_palette_changed(dc->kind == Dc::Kind::window ? user::dc_get(hdc)->hwnd : 0);
  }
  return changed;
}

BOOL UnrealizeObject(HGDIOBJ h) {
  Object* o = obj(h, Kind::none);
  if (!o) return FALSE;
  if (o->kind == Kind::palette) {
    o->palette->realized = false;
    // Forgetting the foreground makes the next foreground realisation release and hand out the
    // slots again.
    if (gs().foreground == h) gs().foreground = 0;
  }
  // Brushes are accepted, but nothing is done to them.
  return o->kind == Kind::palette || o->kind == Kind::brush ? TRUE : FALSE;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out) {
  Object* o = obj(palette, Kind::palette);
  if (!o) return 0;
  const auto& e = o->palette->entries;
  // A null buffer asks for the number of entries.
  if (!out) return static_cast<UINT>(e.size());
  if (start >= e.size()) return 0;
  // The check above keeps this subtraction from wrapping. With 256 entries, start 250 and count
  // 10, 6 are copied.
  UINT n = std::min<UINT>(count, static_cast<UINT>(e.size()) - start);
  std::copy_n(e.begin() + start, n, out);
  return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  Object* o = obj(palette, Kind::palette);
  if (!o || o->stock || !entries) return 0;
  auto& e = o->palette->entries;
  if (start >= e.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(e.size()) - start);
  std::copy_n(entries, n, e.begin() + start);
  o->palette->realized = false;
  return n;
}

BOOL ResizePalette(HPALETTE palette, UINT count) {
  Object* o = obj(palette, Kind::palette);
  if (!o || o->stock || count == 0 || count > 1024) return FALSE;
  // Entries added by growing are zeroed: black, with no flags.
  o->palette->entries.resize(count);
  o->palette->map.clear();
  o->palette->realized = false;
  return TRUE;
}

void AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  Object* o = obj(palette, Kind::palette);
  if (!o || o->stock || !entries) return;
  Palette& p = *o->palette;
  host::Screen* scr = user::st().screen;
  // Without a current map on an 8-bit screen only the logical entries change.
  bool shown = palette_screen() && p.realized && p.map.size() == p.entries.size();
  for (UINT i = 0; i < count && start + i < p.entries.size(); ++i) {
    PALETTEENTRY& e = p.entries[start + i];
    // Only entries made to be animated change, in the system palette at once.
    if (!(e.peFlags & PC_RESERVED)) continue;
    // The flags are left alone, so the entry can be animated again.
    e.peRed = entries[i].peRed;
    e.peGreen = entries[i].peGreen;
    e.peBlue = entries[i].peBlue;
    // An entry that found the palette full may be mapped to a static slot; the owner test keeps
    // animation from changing that colour.
    if (shown && gs().sys_owner[p.map[start + i]] == 2) scr->palette[p.map[start + i]] = rgb_of(e);
  }
  if (shown) user_screen_changed();
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  Object* o = obj(palette, Kind::palette);
  if (!o || o->palette->entries.empty()) return CLR_INVALID;
  return static_cast<UINT>(nearest_entry(o->palette->entries, rgb_of(color)));
}

UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* out) {
  if (!dc_of(hdc) || !palette_screen()) return 0;
  // A null buffer asks for the size of the system palette.
  if (!out) return 256;
  host::Screen* scr = user::st().screen;
  UINT n = 0;
  for (; n < count && start + n < 256; ++n) {
    uint32_t c = scr->palette[start + n];
    out[n] = PALETTEENTRY{static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8),
                          static_cast<BYTE>(c), 0};
  }
  return n;
}

UINT GetSystemPaletteUse(HDC hdc) { return dc_of(hdc) ? gs().syspal_use : 0; }

UINT SetSystemPaletteUse(HDC hdc, UINT use) {
  if (!dc_of(hdc) || (use != SYSPAL_STATIC && use != SYSPAL_NOSTATIC)) return 0;
  State& s = gs();
  UINT old = s.syspal_use;
  // The old use is returned even when nothing is switched; 0 is kept for a bad DC or value.
  if (!palette_screen() || old == use) return old;
  s.syspal_use = use;
  host::Screen* scr = user::st().screen;
  if (use == SYSPAL_STATIC) {
    // The static colours come back at both ends.
    Palette* def = dc_palette(nullptr);
    for (int i = 0; i < 10; ++i) {
      scr->palette[i] = rgb_of(def->entries[i]);
      // The second ten go to the top end: entry 10 to slot 246, entry 19 to slot 255.
      scr->palette[246 + i] = rgb_of(def->entries[10 + i]);
    }
    user_screen_changed();
  }
  // Ownership starts over under the new limits. With no foreground left, the next foreground
  // palette counts as new and cannot take the early return in RealizePalette.
  for (int i = 0; i < 256; ++i) s.sys_owner[i] = reserved_slot(i) ? 1 : 0;
  s.foreground = 0;
  return old;
}

}  // namespace win
