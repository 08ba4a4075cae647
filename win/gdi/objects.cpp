// The object table, stock objects, device contexts and their attributes,
// pens, brushes and bitmaps.
#include <algorithm>
#include <cstring>
#include <new>

#include "win/gdi/internal.h"
#include "win/kernel/config.h"

namespace win {
namespace gdi {

// Keeps GDI objects in one table behind handles that carry a generation, and serves their
// creation, selection, query and deletion. A handle made by obj_new is resolved by obj and dies in
// free_slot; dc_of does the same for DCs, including the window layer's, whose attributes sit in a
// parallel array. The setters here record on a metafile DC first and change its attributes only
// once that succeeded. Drawing code turns a DC into a surface, origin and clip with dc_target.
// This function holds the one State they share; ensure() must fill it before obj_new or
// dc_defaults is used, because new DCs start out with the stock objects.
State& gs() {
  static State state;
  return state;
}

namespace {

// Puts the tag, the generation and the slot into one value. obj() takes them apart again and reads
// the generation as four bits, so kGenerations may not exceed 15; the slot is masked with
// kObjectSlots - 1, which needs a power of two.
HGDIOBJ make_obj_handle(uint16_t gen, uint32_t slot) {
  return kTagObject | static_cast<uint32_t>(gen) << kSlotBits | slot;
}

HGDIOBJ default_bitmap();

int rect_fill_hook(HDC hdc, const RECT* rect, HBRUSH brush, bool frame);
// Answers for solid brushes; for any other brush, or a dead handle, it returns false and leaves *c
// as it was.
bool brush_color_hook(HBRUSH brush, COLORREF* c) {
  Object* o = obj(brush, Kind::brush);
  if (!o || o->brush.style != BS_SOLID) return false;
  *c = o->brush.color;
  return true;
}

// Fills the stock array by calling obj_new directly, so it counts on a fresh table with room: the
// results are used without a check. The stock flag it sets makes DeleteObject a successful no-op
// on these objects.
void make_stock() {
  State& s = gs();
  // The pointer obj_new hands out is good only until the next obj_new, which may move the table,
  // so each object is filled in before another is made.
  auto brush = [&](int i, UINT style, COLORREF c) {
    Object* o;
    s.stock[i] = obj_new(Kind::brush, &o);
    o->stock = true;
    o->brush.style = style;
    o->brush.color = c;
  };
  auto pen = [&](int i, int style, COLORREF c) {
    Object* o;
    s.stock[i] = obj_new(Kind::pen, &o);
    o->stock = true;
    o->pen.style = style;
    o->pen.color = c;
  };
  brush(WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255));
  brush(LTGRAY_BRUSH, BS_SOLID, RGB(192, 192, 192));
  brush(GRAY_BRUSH, BS_SOLID, RGB(128, 128, 128));
  brush(DKGRAY_BRUSH, BS_SOLID, RGB(64, 64, 64));
  brush(BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0));
  brush(NULL_BRUSH, BS_NULL, 0);
  pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
  pen(BLACK_PEN, PS_SOLID, RGB(0, 0, 0));
  pen(NULL_PEN, PS_NULL, 0);
  // The fonts of the system, each a fixed choice (text.cpp maps the faces).
  struct StockFont {
    int index;
    int16_t height;
    int16_t weight;
    BYTE pitch;
    const char* face;
  };
  static constexpr StockFont kFonts[] = {
      {OEM_FIXED_FONT, 12, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Terminal"},
      {ANSI_FIXED_FONT, 12, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Courier"},
      {ANSI_VAR_FONT, 12, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "Helv"},
      {SYSTEM_FONT, 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "System"},
      {DEVICE_DEFAULT_FONT, 16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "System"},
      {SYSTEM_FIXED_FONT, 16, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Fixedsys"},
  };
  for (const StockFont& f : kFonts) {
    Object* o;
    s.stock[f.index] = obj_new(Kind::font, &o);
    o->stock = true;
    o->font = std::make_unique<Font>();
    o->font->lf.lfHeight = f.height;
    o->font->lf.lfWeight = f.weight;
    o->font->lf.lfPitchAndFamily = f.pitch;
    o->font->lf.lfCharSet = f.index == OEM_FIXED_FONT ? OEM_CHARSET : host_config().charset;
    // Copies at most LF_FACESIZE - 1 characters, which leaves the last byte of the name alone.
    std::strncpy(o->font->lf.lfFaceName, f.face, LF_FACESIZE - 1);
  }
  {
    Object* o;
    s.stock[DEFAULT_PALETTE] = obj_new(Kind::palette, &o);
    o->stock = true;
    o->palette = std::make_unique<Palette>();
    static constexpr uint32_t kStatic[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                             0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0,
                                             0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                             0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    // The constants are 0xRRGGBB and the entries want red, green, blue: 0xA6CAF0 becomes 0xA6,
    // 0xCA, 0xF0 with flags 0.
    for (uint32_t c : kStatic)
      o->palette->entries.push_back(PALETTEENTRY{
          static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c), 0});
  }
  {
    Object* o;
    s.stock[9] = obj_new(Kind::bitmap, &o);  // slot 9 is no stock index: the DC's 1x1 bitmap
    // As a stock object this bitmap can sit in many memory DCs at once: SelectObject does not mark
    // its selected_in.
    o->stock = true;
    o->bitmap = std::make_unique<Bitmap>();
    o->bitmap->width = o->bitmap->height = 1;
    o->bitmap->bits.assign(1, 1);
  }
}

HGDIOBJ default_bitmap() { return gs().stock[9]; }

// Sets the module up on first use and returns at once afterwards, until gdi_detach clears the
// state. obj() and dc_of() call it, so a function that starts with one of them needs no call of
// its own; one that goes straight to obj_new does.
void ensure() {
  State& s = gs();
  if (s.attached) return;
  // Set before the work, so a call that comes back into obj() or dc_of() during the set-up does
  // not start it again.
  s.attached = true;
  s.window_dcs.assign(user::kHandleSlots, Dc{});
  // Room for one entry per object slot. obj_new can then list a new DC without allocating, after
  // it has already taken the slot.
  s.dc_slots.reserve(kObjectSlots);
  // Enough as well, since the listed flag lets a window DC slot into the list once at a time.
  s.window_dc_slots.reserve(user::kHandleSlots);
  s.sys_owner.fill(0);
  // Marks ten entries at either end as the system's: i = 0 takes 0 and 255, i = 9 takes 9 and 246.
  // That makes the 20 that GetDeviceCaps reports as reserved.
  for (int i = 0; i < 10; ++i) s.sys_owner[i] = s.sys_owner[255 - i] = 1;
  make_stock();
  user_set_rect_fill_fn(rect_fill_hook);
  user_set_brush_color_fn(brush_color_hook);
  user_set_gdi_delete_fn(DeleteObject);  // the clipboard's bitmaps and palettes
  frame_hooks_install(true);
}

// Takes entry i out of an unordered list.
void unlist(std::vector<uint32_t>& list, size_t i) {
  // The last entry moves into place i, so a caller walking the list must look at i again before
  // going on. When i is the last entry it is copied onto itself and then popped.
  list[i] = list.back();
  list.pop_back();
}

// Tells whether a pen, brush, font or palette is in use by a live DC, in its current attributes or
// in a state SaveDC kept. DeleteObject relies on it, as these objects carry no mark of their own,
// unlike bitmaps with selected_in. It also tidies window_dc_slots on the way.
bool selected_anywhere(HGDIOBJ h) {
  State& s = gs();
  auto holds = [h](const Dc& dc) {
    auto in = [h](const DcAttrs& a) {
      return a.pen == h || a.brush == h || a.font == h || a.bitmap == h || a.palette == h;
    };
    if (in(dc.a)) return true;
    return std::any_of(dc.saved.begin(), dc.saved.end(), in);
  };
  for (uint32_t slot : s.dc_slots) {
    const Object& o = s.objects[slot];
    // obj_new lists a DC's slot before its creator has allocated the Dc, so a listed object may
    // have none yet.
    if (o.dc && holds(*o.dc)) return true;
  }
  // Window DCs released since they drew hold nothing: they leave the list.
  for (size_t i = 0; i < s.window_dc_slots.size();) {
    Dc& dc = s.window_dcs[s.window_dc_slots[i]];
    user::Dc* u = user::dc_get(dc.hdc);
    if (!u) {
      dc.listed = false;
      unlist(s.window_dc_slots, i);
      continue;
    }
    // Another serial means the window layer has given the slot out anew. The attributes here are
    // then left over from the earlier use, and dc_of will reset them, so they hold nothing.
    if (u->serial == dc.serial && holds(dc)) return true;
    ++i;
  }
  return false;
}

// Whether the DC or one of its saved states holds the bitmap: a bitmap
// stays the DC's until the last of them lets it go, so no other DC takes it
// while a RestoreDC could bring it back.
bool dc_holds_bitmap(const Dc& dc, HBITMAP h) {
  if (dc.a.bitmap == h) return true;
  return std::any_of(dc.saved.begin(), dc.saved.end(),
                     [h](const DcAttrs& a) { return a.bitmap == h; });
}

// Gives the bitmap back when the DC no longer holds it anywhere.
void release_bitmap(const Dc& dc, HBITMAP h) {
  // Call this after the DC's attributes have changed, because it looks at what the DC holds now. A
  // bitmap marked for another DC is left alone.
  Object* b = obj(h, Kind::bitmap);
  if (b && !b->stock && b->bitmap->selected_in == dc.hdc && !dc_holds_bitmap(dc, h))
    b->bitmap->selected_in = 0;
}

// Frees the slot without checking the handle, so callers resolve it first. Assigning an empty
// Object destroys what the old one owned.
void free_slot(HGDIOBJ h) {
  State& s = gs();
  uint32_t slot = h & (kObjectSlots - 1);
  Object& o = s.objects[slot];
  if (o.kind == Kind::dc) {
    auto at = std::find(s.dc_slots.begin(), s.dc_slots.end(), slot);
    if (at != s.dc_slots.end()) unlist(s.dc_slots, static_cast<size_t>(at - s.dc_slots.begin()));
  }
  // The generation outlives the reset: the next object in this slot gets the following number, and
  // obj() then refuses the old handle.
  uint16_t gen = o.gen;
  o = Object{};
  o.gen = gen;
  s.free_slots.push_back(slot);
}

}  // namespace

void obj_free(HGDIOBJ h) { free_slot(h); }

// Resolves a handle, or returns null when its tag, slot, generation or kind does not fit;
// Kind::none accepts any kind. Do not keep the pointer across an obj_new, which may move the
// table.
Object* obj(HGDIOBJ h, Kind kind) {
  ensure();
  if ((h & kTagMask) != kTagObject) return nullptr;
  uint32_t slot = h & (kObjectSlots - 1);
  State& s = gs();
  if (slot == 0 || slot >= s.objects.size()) return nullptr;
  Object& o = s.objects[slot];
  if (o.kind == Kind::none || o.gen != ((h >> kSlotBits) & 15)) return nullptr;
  return kind == Kind::none || o.kind == kind ? &o : nullptr;
}

// Takes a slot and returns its handle, with *out pointing at an object that has just its kind and
// generation set. When the table is full it returns 0 and a null *out. A caller that fails to
// complete the object must give it back with obj_free or free_slot.
HGDIOBJ obj_new(Kind kind, Object** out) {
  State& s = gs();
  uint32_t slot;
  // New slots first, then the oldest free one, so a deleted handle recurs late.
  if (s.objects.size() < kObjectSlots) {
    slot = static_cast<uint32_t>(s.objects.size());
    s.objects.emplace_back();
  } else if (!s.free_slots.empty()) {
    slot = s.free_slots.front();
    s.free_slots.pop_front();
  } else {
    *out = nullptr;
    return 0;
  }
  Object& o = s.objects[slot];
  // Runs from 1 to kGenerations and then starts again at 1, so a live object never has generation
  // 0.
  o.gen = static_cast<uint16_t>(o.gen % kGenerations + 1);
  o.kind = kind;
  if (kind == Kind::dc) s.dc_slots.push_back(slot);  // reserved: cannot throw
  *out = &o;
  return make_obj_handle(o.gen, slot);
}

// Set dc.kind before calling this: a memory DC gets the 1x1 stock bitmap here, and other kinds get
// none. Saved states are dropped too.
void dc_defaults(Dc& dc) {
  State& s = gs();
  dc.a = DcAttrs{};
  dc.saved.clear();
  dc.a.pen = s.stock[BLACK_PEN];
  dc.a.brush = s.stock[WHITE_BRUSH];
  dc.a.font = s.stock[SYSTEM_FONT];
  dc.a.palette = s.stock[DEFAULT_PALETTE];
  if (dc.kind == Dc::Kind::memory) dc.a.bitmap = default_bitmap();
}

// Finds the Dc behind either sort of handle, or null. An object DC lives on the heap behind its
// table entry, so its pointer stays good when the table moves, until the DC is deleted.
Dc* dc_of(HDC hdc) {
  ensure();
  if (uint32_t slot = user::handle_slot(hdc, user::kTagDc)) {
    user::Dc* u = user::dc_get(hdc);
    if (!u) return nullptr;
    Dc& dc = gs().window_dcs[slot];
    // The window layer reuses its slots, and a new serial shows that this is a new DC. It starts
    // from the defaults instead of inheriting its predecessor's pens, modes and saved states.
    if (dc.serial != u->serial) {
      if (!dc.listed) gs().window_dc_slots.push_back(slot);
      dc.listed = true;
      dc.kind = Dc::Kind::window;
      dc.serial = u->serial;
      dc.hdc = hdc;
      dc_defaults(dc);
    }
    return &dc;
  }
  Object* o = obj(hdc, Kind::dc);
  return o ? o->dc.get() : nullptr;
}

// Works out where drawing on the DC lands: the surface, the DC's origin on it, and the clip in
// surface coordinates. False means there is nothing to draw on, as with an info or metafile DC, a
// discarded bitmap or a missing screen; t may be partly filled by then.
bool dc_target(Dc* dc, Target& t) {
  if (!dc) return false;
  t = Target{};
  t.dc = dc;
  if (dc->kind == Dc::Kind::memory) {
    Object* o = obj(dc->a.bitmap, Kind::bitmap);
    if (!o || o->bitmap->discarded) return false;
    t.s = o->bitmap->surface();
    t.clip = Region(IRect{0, 0, t.s.width, t.s.height});
  } else if (dc->kind == Dc::Kind::info || dc->kind == Dc::Kind::metafile) {
    return false;  // nothing to draw on
  } else if (dc->kind == Dc::Kind::printer) {
    if (!print_surface(*dc, t.s)) return false;
    t.clip = Region(IRect{0, 0, t.s.width, t.s.height});
  } else {
    host::Screen* scr = user::st().screen;
    if (!scr || scr->pixels.empty()) return false;
    // Any depth but 32 counts as 8 bits. Rows follow each other without padding: 640 pixels take
    // 2560 bytes at 32 bits and 640 at 8.
    t.s = Surface{scr->pixels.data(), scr->width, scr->height, scr->bits_per_pixel == 32 ? 32 : 8,
                  static_cast<size_t>(scr->width) * (scr->bits_per_pixel == 32 ? 4 : 1)};
    t.screen = true;
    if (dc->kind == Dc::Kind::window) {
      user::Dc* u = user::dc_get(dc->hdc);
      if (!u) return false;
      t.ox = u->org_x;
      t.oy = u->org_y;
      t.clip = u->clip;
      // Mostly the clip lies on the screen already: the cut would copy it.
      IRect screen{0, 0, t.s.width, t.s.height}, b = t.clip.bounds();
      if (user::intersect(b, screen) != b) t.clip.intersect(screen);
    } else {
      t.clip = Region(IRect{0, 0, t.s.width, t.s.height});
    }
  }
  if (dc->a.has_clip) {
    // The DC's own clip is relative to its origin, so a copy is shifted onto the surface and the
    // DC's stays as it is. With the origin at (100, 50), a clip of 0,0 to 10,10 becomes 100,50 to
    // 110,60.
    Region c = dc->a.clip;
    c.offset(t.ox, t.oy);
    t.clip.intersect(c);
  }
  return true;
}

IRect target_bounds(const Target& t) { return t.clip.bounds(); }

// Only the screen needs telling; drawing into a memory bitmap or on a printer page reports nothing
// here.
void target_changed(const Target& t) {
  if (t.screen) user_screen_changed();
}

namespace {

// Does the work of FillRect and FrameRect, on a metafile by recording and elsewhere by drawing.
// Returns 1 when that was done and 0 for a null rectangle, a DC without a surface or a brush
// without ink.
int rect_fill_hook(HDC hdc, const RECT* rect, HBRUSH brush, bool frame) {
  if (Dc* m = meta_dc(hdc)) {
    // A system colour brush is kept as its value, below 0.
    int i = brush >= 1 && brush <= static_cast<HBRUSH>(COLOR_COUNT) ? -1 - static_cast<int>(brush)
                                                                    : meta_object(*m, brush);
    // Brush value 1 is kept as -2, and playback gets it back as -1 - (-2) = 1. So -1 never stands
    // for a colour and is free to mean that meta_object failed.
    if (!rect || i == -1) return 0;
    return meta_add(*m, frame ? MetaOp::frame_rect : MetaOp::fill_rect,
                    {i, rect->left, rect->top, rect->right, rect->bottom});
  }
  Dc* dc = dc_of(hdc);
  Target t;
  if (!rect || !dc_target(dc, t)) return 0;
  Ink ink = brush_ink(t, brush);
  if (ink.none) return 0;
  // FillRect and FrameRect take logical coordinates but no ROP2: the pattern
  // is copied.
  IRect r = lp_rect_to_dp(dc->a, rect->left, rect->top, rect->right, rect->bottom);
  r = user::offset(r, t.ox, t.oy);
  if (!frame) {
    pat_fill(t, r, ink, 0xF0);
  } else if (!r.empty()) {
    // The frame is one device pixel wide whatever the mapping. The top and bottom strips take the
    // corners and the sides run between them: for 0,0 to 10,5 the strips are rows 0 and 4, the
    // sides rows 1 to 3.
    pat_fill(t, {r.left, r.top, r.right, r.top + 1}, ink, 0xF0);
    pat_fill(t, {r.left, r.bottom - 1, r.right, r.bottom}, ink, 0xF0);
    pat_fill(t, {r.left, r.top + 1, r.left + 1, r.bottom - 1}, ink, 0xF0);
    pat_fill(t, {r.right - 1, r.top + 1, r.right, r.bottom - 1}, ink, 0xF0);
  }
  target_changed(t);
  return 1;
}

// Makes a zero-filled bitmap in the table. On failure it returns null with *h set to 0, so a
// caller may pass *h on unchecked.
Bitmap* new_bitmap(int width, int height, int bpp, HBITMAP* h) {
  *h = 0;
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  // Caps the area at 2^26 pixels: 8192 by 8192 just passes, 8193 by 8192 does not.
  if (static_cast<uint64_t>(width) * height > (1u << 26)) return nullptr;
  // Counts down the failures asked for by gdi_fail_next_bitmaps. A size refused above does not use
  // one up.
  if (gs().bitmap_failures > 0) {
    --gs().bitmap_failures;
    return nullptr;
  }
  Object* o;
  HBITMAP made = obj_new(Kind::bitmap, &o);
  if (!made) return nullptr;
  try {
    o->bitmap = std::make_unique<Bitmap>();
    // In memory a monochrome pixel takes a whole byte, like an 8-bit one. The packed form exists
    // just in the buffers of GetBitmapBits and SetBitmapBits.
    o->bitmap->bits.assign(static_cast<size_t>(width) * height * (bpp == 32 ? 4 : 1), 0);
  } catch (const std::bad_alloc&) {
    free_slot(made);  // no memory for the bits: no bitmap, as Windows answers
    return nullptr;
  }
  Bitmap* b = o->bitmap.get();
  b->width = width;
  b->height = height;
  b->bpp = bpp;
  *h = made;
  return b;
}

int screen_bpp() {
  host::Screen* s = user::st().screen;
  return s && s->bits_per_pixel == 32 ? 32 : 8;
}

// Rows of GetBitmapBits' layout: padded to 16 bits, 1 bit per pixel for mono
// bitmaps (the first pixel in the high bit), 1 or 4 bytes per pixel else.
int bitmap_row_bytes(const Bitmap& b) {
  int bits = b.width * (b.bpp == 1 ? 1 : b.bpp);
  // A monochrome width of 17 gives (17 + 15) / 16 * 2 = 4 bytes; an 8-bit width of 5 gives (40 +
  // 15) / 16 * 2 = 6.
  return (bits + 15) / 16 * 2;
}

}  // namespace

}  // namespace gdi

using namespace gdi;

void gdi_attach() { ensure(); }

// Throws away the whole state, objects and stock included, and unhooks the window layer. The next
// call that reaches ensure() builds everything again with generations starting over, so no handle
// may be kept across this.
void gdi_detach() {
  State& s = gs();
  if (!s.attached) return;
  // Done while the state still stands, before the next line replaces it.
  fonts_reset();
  s = State{};
  user_set_rect_fill_fn(nullptr);
  user_set_brush_color_fn(nullptr);
  user_set_gdi_delete_fn(nullptr);
  frame_hooks_install(false);
}

HGDIOBJ GetStockObject(int index) {
  ensure();
  // Entry 9 holds the bitmap for new memory DCs, which is internal and not given out.
  if (index < 0 || index >= static_cast<int>(gs().stock.size()) || index == 9) return 0;
  return gs().stock[index];
}

// The given DC is merely checked, and 0 is accepted; nothing is copied from it. The new DC draws
// on the 1x1 stock bitmap until another is selected.
HDC CreateCompatibleDC(HDC hdc) {
  if (hdc && !dc_of(hdc)) return 0;
  // Needed for hdc 0, where dc_of above was not called.
  ensure();
  Object* o;
  HDC h = obj_new(Kind::dc, &o);
  if (!h) return 0;
  o->dc = std::make_unique<Dc>();
  o->dc->kind = Dc::Kind::memory;
  o->dc->hdc = h;
  dc_defaults(*o->dc);
  return h;
}

namespace {
// Makes a DC for the driver name DISPLAY and returns 0 for others. A display DC draws on the whole
// screen, while an info DC keeps attributes and answers queries but gets no surface from
// dc_target.
HDC create_display_dc(LPCSTR driver, Dc::Kind kind) {
  ensure();
  if (!driver || !user::same_name(driver, "DISPLAY")) return 0;
  Object* o;
  HDC h = obj_new(Kind::dc, &o);
  if (!h) return 0;
  o->dc = std::make_unique<Dc>();
  o->dc->kind = kind;
  o->dc->hdc = h;
  dc_defaults(*o->dc);
  return h;
}
}  // namespace

// The printer code is asked first; when it returns 0 the name is tried as the display.
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init) {
  if (HDC printer = print_create(driver, device, output, init, false)) return printer;
  return create_display_dc(driver, Dc::Kind::display);
}
HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init) {
  if (HDC printer = print_create(driver, device, output, init, true)) return printer;
  return create_display_dc(driver, Dc::Kind::info);
}

// Takes DCs from the object table; a window DC's handle has another tag and gets FALSE. Selected
// pens, brushes and fonts are not deleted, they just stop being held once the slot is free.
BOOL DeleteDC(HDC hdc) {
  Object* o = obj(hdc, Kind::dc);
  if (!o) return FALSE;
  // Comes before free_slot, which destroys the Dc this is given.
  if (o->dc->print) print_deleted(*o->dc);
  if (Object* b = obj(o->dc->a.bitmap, Kind::bitmap)) b->bitmap->selected_in = 0;
  // Bitmaps held by saved states go free as well; otherwise they could never be selected elsewhere
  // or deleted.
  for (const DcAttrs& a : o->dc->saved)
    if (Object* b = obj(a.bitmap, Kind::bitmap); b && b->bitmap->selected_in == hdc)
      b->bitmap->selected_in = 0;
  free_slot(hdc);
  return TRUE;
}

// Returns the number of states now saved, so the first save gives 1, and that number is what
// RestoreDC takes. 0 means failure.
int SaveDC(HDC hdc) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  if (dc->kind == Dc::Kind::metafile && !meta_add(*dc, MetaOp::save_dc, {})) return 0;
  dc->saved.push_back(dc->a);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  Dc* dc = dc_of(hdc);
  if (!dc) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  // With three states saved, -1 means level 3 and -3 level 1; 0 stays 0 and is refused. On a
  // metafile, level 2 of 3 is recorded as 2 - 3 - 1 = -2.
  int level = saved < 0 ? n + 1 + saved : saved;
  if (level < 1 || level > n) return FALSE;
  // A metafile keeps the level counted back from the last, so it holds on
  // a DC that has saved states of its own when played.
  if (dc->kind == Dc::Kind::metafile && !meta_add(*dc, MetaOp::restore_dc, {level - n - 1}))
    return FALSE;
  // Collected before the states are cut off. The list may name the bitmap being restored, which
  // does no harm: release_bitmap keeps whatever the DC still holds.
  std::vector<HBITMAP> dropped{dc->a.bitmap};
  for (int i = level - 1; i < n; ++i) dropped.push_back(dc->saved[static_cast<size_t>(i)].bitmap);
  dc->a = dc->saved[static_cast<size_t>(level - 1)];
  // The restored state is used up along with those above it: going back to level 2 of 3 leaves
  // one.
  dc->saved.resize(static_cast<size_t>(level - 1));
  // Only now do the attributes and saved states show what the DC still holds, which release_bitmap
  // goes by.
  for (HBITMAP b : dropped) release_bitmap(*dc, b);
  if (Object* b = obj(dc->a.bitmap, Kind::bitmap); b && !b->stock) b->bitmap->selected_in = hdc;
  return TRUE;
}

DWORD GetDCOrg(HDC hdc) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  if (dc->kind == Dc::Kind::window) {
    user::Dc* u = user::dc_get(hdc);
    // x goes in the low word and y in the high one, each cut to 16 bits, so an origin of -4 reads
    // as 0xFFFC. u needs no check, as dc_of has just found the same window DC.
    return MAKELONG(static_cast<WORD>(u->org_x), static_cast<WORD>(u->org_y));
  }
  return 0;
}

int GetDeviceCaps(HDC hdc, int index) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  if (dc->print) return print_caps(*dc, index);
  host::Screen* s = user::st().screen;
  // Without a screen the answers are those of a 640 by 480 one.
  int w = s ? s->width : 640, h = s ? s->height : 480;
  bool palette = screen_bpp() == 8;
  switch (index) {
    case DRIVERVERSION:
      return 0x030A;
    case TECHNOLOGY:
      return dc->kind == Dc::Kind::metafile ? DT_METAFILE : DT_RASDISPLAY;
    case HORZSIZE:
      // 254 / 960 is 25.4 / 96 kept in whole numbers: 640 pixels give 169 mm, and 480 give 127.
      return w * 254 / 960;  // millimetres at 96 pixels an inch
    case VERTSIZE:
      return h * 254 / 960;
    case HORZRES:
      return w;
    case VERTRES:
      return h;
    case BITSPIXEL:
      return screen_bpp();
    case PLANES:
      return 1;
    case NUMBRUSHES:
      return -1;
    case NUMPENS:
      return 100;
    case NUMMARKERS:
      return 0;
    case NUMFONTS:
      return 0;
    case NUMCOLORS:
      return palette ? 20 : -1;
    case PDEVICESIZE:
      return 0;
    case CURVECAPS:
      return 0xFF;
    case LINECAPS:
      return 0xFE;
    case POLYGONALCAPS:
      return 0xFF;
    case TEXTCAPS:
      return 0x7E00;
    case CLIPCAPS:
      return 1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT |
             RC_STRETCHBLT | RC_FLOODFILL | RC_STRETCHDIB | (palette ? RC_PALETTE : 0);
    case ASPECTX:
      return 36;
    case ASPECTY:
      return 36;
    case ASPECTXY:
      // The diagonal of the 36 by 36 aspect, about 50.9, rounded.
      return 51;
    case LOGPIXELSX:
      return 96;
    case LOGPIXELSY:
      return 96;
    case SIZEPALETTE:
      return palette ? 256 : 0;
    case NUMRESERVED:
      return palette ? 20 : 0;
    case COLORRES:
      return palette ? 18 : 24;
    default:
      return 0;
  }
}

// Puts the object into the DC and returns the handle it replaced, which the caller needs to put it
// back; 0 means nothing changed. On a metafile the selection is recorded first, so a failed record
// leaves the DC as it was.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  Dc* dc = dc_of(hdc);
  Object* o = obj(h, Kind::none);
  if (!dc || !o) return 0;
  DcAttrs& a = dc->a;
  if (dc->kind == Dc::Kind::metafile && o->kind != Kind::region) {
    // Pens, brushes and fonts are recorded by what they are; a bitmap
    // cannot be recorded.
    if (o->kind != Kind::pen && o->kind != Kind::brush && o->kind != Kind::font) return 0;
    int i = meta_object(*dc, h);
    if (i < 0 || !meta_add(*dc, MetaOp::select, {i})) return 0;
  }
  switch (o->kind) {
    case Kind::pen:
      std::swap(a.pen, h);
      return h;
    case Kind::brush:
      std::swap(a.brush, h);
      return h;
    case Kind::font:
      std::swap(a.font, h);
      return h;
    case Kind::region:
      // For a region the result is SelectClipRgn's code, not a previous handle.
      return static_cast<HGDIOBJ>(SelectClipRgn(hdc, h));
    case Kind::bitmap: {
      Bitmap* b = o->bitmap.get();
      if (dc->kind != Dc::Kind::memory || b->discarded) return 0;
      // A bitmap belongs to one DC at a time, counting that DC's saved states. Selecting it again
      // into the same DC is allowed, and the stock bitmap is exempt.
      if (b->selected_in && b->selected_in != hdc && !o->stock) return 0;
      // Drawing deals with monochrome and the screen's own depth, so a bitmap of another depth,
      // such as one made before the screen changed, is refused.
      if (b->bpp != 1 && b->bpp != screen_bpp()) return 0;
      HBITMAP old = a.bitmap;
      a.bitmap = h;
      if (!o->stock) b->selected_in = hdc;
      // Must follow the change of a.bitmap, or the DC would still seem to hold the old one. If a
      // saved state has it, it stays the DC's.
      release_bitmap(*dc, old);
      return old;
    }
    default:
      return 0;  // palettes go through SelectPalette
  }
}

// FALSE for an object still held by a DC, which then lives on; metafile playback depends on that
// to try again later. DCs and metafiles have their own delete functions.
BOOL DeleteObject(HGDIOBJ h) {
  Object* o = obj(h, Kind::none);
  if (!o || o->kind == Kind::dc || o->kind == Kind::metafile) return FALSE;
  if (o->stock) return TRUE;  // stock objects are never deleted
  if (o->kind == Kind::bitmap ? o->bitmap->selected_in != 0 : selected_anywhere(h)) return FALSE;
  // Told while the handle still resolves, before the slot is freed.
  if (o->kind == Kind::palette) palette_deleted(h);
  free_slot(h);
  return TRUE;
}

int GetObject(HGDIOBJ h, int size, void* out) {
  Object* o = obj(h, Kind::none);
  if (!o || size < 0) return 0;
  // A null buffer asks for the size needed. Otherwise the copy is cut to the caller's size, and
  // the count returned is what was written.
  auto give = [&](const void* p, int n) {
    if (!out) return n;
    n = std::min(n, size);
    std::memcpy(out, p, static_cast<size_t>(n));
    return n;
  };
  switch (o->kind) {
    case Kind::pen: {
      LOGPEN lp;
      lp.lopnStyle = static_cast<UINT>(o->pen.style);
      lp.lopnWidth.x = static_cast<int16_t>(o->pen.width);
      lp.lopnColor = o->pen.color;
      return give(&lp, sizeof lp);
    }
    case Kind::brush: {
      LOGBRUSH lb;
      lb.lbStyle = o->brush.style;
      lb.lbColor = o->brush.color;
      lb.lbHatch = static_cast<int16_t>(o->brush.hatch);
      return give(&lb, sizeof lb);
    }
    case Kind::bitmap: {
      const Bitmap& b = *o->bitmap;
      BITMAP bm;
      bm.bmWidth = static_cast<int16_t>(b.width);
      bm.bmHeight = static_cast<int16_t>(b.height);
      bm.bmWidthBytes = static_cast<int16_t>(bitmap_row_bytes(b));
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<BYTE>(b.bpp);
      return give(&bm, sizeof bm);
    }
    case Kind::palette: {
      // A palette gives just its number of entries, as one WORD.
      WORD n = static_cast<WORD>(o->palette->entries.size());
      return give(&n, sizeof n);
    }
    case Kind::font:
      return give(&o->font->lf, sizeof(LOGFONT));
    default:
      return 0;
  }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT kind) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  switch (kind) {
    case OBJ_PEN:
      return dc->a.pen;
    case OBJ_BRUSH:
      return dc->a.brush;
    case OBJ_FONT:
      return dc->a.font;
    case OBJ_PAL:
      return dc->a.palette;
    case OBJ_BITMAP:
      return dc->a.bitmap;
    default:
      return 0;
  }
}

// --- Attributes ---

#define PGN_DC_ATTR(Set, Get, field, type, fail, op)                                     \
  type Set(HDC hdc, type v) {                                                            \
    Dc* dc = dc_of(hdc);                                                                 \
    if (!dc) return fail;                                                                \
    if (dc->kind == Dc::Kind::metafile && !meta_add(*dc, op, {static_cast<int32_t>(v)})) \
      return fail;                                                                       \
    std::swap(dc->a.field, v);                                                           \
    return v;                                                                            \
  }                                                                                      \
  type Get(HDC hdc) {                                                                    \
    Dc* dc = dc_of(hdc);                                                                 \
    return dc ? dc->a.field : fail;                                                      \
  }
// Makes a setter and its getter. The setter returns the previous colour through the swap, or
// CLR_INVALID for a bad DC or a failed record, in which case the colour is unchanged.
PGN_DC_ATTR(SetTextColor, GetTextColor, text, COLORREF, CLR_INVALID, MetaOp::text_color)
PGN_DC_ATTR(SetBkColor, GetBkColor, bk, COLORREF, CLR_INVALID, MetaOp::bk_color)
#undef PGN_DC_ATTR

namespace {
// The common body of the mode setters: lo and hi are both allowed, and field picks the attribute
// by reference so the swap writes to the DC. Returns the old mode, or 0 with nothing recorded or
// changed.
template <class F>
int set_mode(HDC hdc, int v, int lo, int hi, MetaOp op, F field) {
  Dc* dc = dc_of(hdc);
  if (!dc || v < lo || v > hi) return 0;
  if (dc->kind == Dc::Kind::metafile && !meta_add(*dc, op, {v})) return 0;
  int& f = field(dc->a);
  std::swap(f, v);
  return v;
}
template <class F>
int get_mode(HDC hdc, F field) {
  Dc* dc = dc_of(hdc);
  return dc ? field(dc->a) : 0;
}
}  // namespace

int SetBkMode(HDC hdc, int m) {
  return set_mode(hdc, m, TRANSPARENT, OPAQUE, MetaOp::bk_mode,
                  [](DcAttrs& a) -> int& { return a.bk_mode; });
}
int GetBkMode(HDC hdc) {
  return get_mode(hdc, [](DcAttrs& a) { return a.bk_mode; });
}
int SetROP2(HDC hdc, int m) {
  return set_mode(hdc, m, R2_BLACK, R2_WHITE, MetaOp::rop2,
                  [](DcAttrs& a) -> int& { return a.rop2; });
}
int GetROP2(HDC hdc) {
  return get_mode(hdc, [](DcAttrs& a) { return a.rop2; });
}
int SetStretchBltMode(HDC hdc, int m) {
  // HALFTONE (4) of later systems counts as COLORONCOLOR.
  return set_mode(hdc, m, BLACKONWHITE, 4, MetaOp::stretch_mode,
                  [](DcAttrs& a) -> int& { return a.stretch_mode; });
}
int GetStretchBltMode(HDC hdc) {
  return get_mode(hdc, [](DcAttrs& a) { return a.stretch_mode; });
}
int SetPolyFillMode(HDC hdc, int m) {
  return set_mode(hdc, m, ALTERNATE, WINDING, MetaOp::fill_mode,
                  [](DcAttrs& a) -> int& { return a.fill_mode; });
}
int GetPolyFillMode(HDC hdc) {
  return get_mode(hdc, [](DcAttrs& a) { return a.fill_mode; });
}

DWORD SetBrushOrg(HDC hdc, int x, int y) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  if (dc->kind == Dc::Kind::metafile && !meta_add(*dc, MetaOp::brush_org, {x, y})) return 0;
  DWORD old = MAKELONG(static_cast<WORD>(dc->a.brush_x), static_cast<WORD>(dc->a.brush_y));
  // Patterns repeat every 8 pixels, so the origin is kept modulo 8: 10 becomes 2 and -1 becomes 7.
  // The metafile record has the values as given.
  dc->a.brush_x = x & 7;
  dc->a.brush_y = y & 7;
  return old;
}

// --- Pens and brushes ---

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return 0;
  ensure();
  Object* o;
  HPEN h = obj_new(Kind::pen, &o);
  if (!h) return 0;
  o->pen.style = style;
  // A negative width becomes 0.
  o->pen.width = std::max(width, 0);
  o->pen.color = color;
  return h;
}

HPEN CreatePenIndirect(const LOGPEN* p) {
  return p ? CreatePen(static_cast<int>(p->lopnStyle), p->lopnWidth.x, p->lopnColor) : 0;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  ensure();
  Object* o;
  HBRUSH h = obj_new(Kind::brush, &o);
  if (!h) return 0;
  o->brush.style = BS_SOLID;
  o->brush.color = color;
  return h;
}

HBRUSH CreateHatchBrush(int style, COLORREF color) {
  if (style < HS_HORIZONTAL || style > HS_DIAGCROSS) return 0;
  ensure();
  Object* o;
  HBRUSH h = obj_new(Kind::brush, &o);
  if (!h) return 0;
  o->brush.style = BS_HATCHED;
  o->brush.color = color;
  o->brush.hatch = style;
  return h;
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  Object* b = obj(bitmap, Kind::bitmap);
  if (!b || b->bitmap->discarded) return 0;
  Object* o;
  HBRUSH h = obj_new(Kind::brush, &o);
  if (!h) return 0;
  b = obj(bitmap, Kind::bitmap);  // the table may have grown
  o->brush.style = BS_PATTERN;
  Surface s = b->bitmap->surface();
  o->brush.pattern_bpp = s.bpp;
  // Copies the top left 8x8 pixels, so the brush does not need the bitmap afterwards. A smaller
  // bitmap repeats: at width 5, column 6 comes from 6 % 5 = 1.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) o->brush.pattern[y * 8 + x] = s.get(x % s.width, y % s.height);
  return h;
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return 0;
  switch (lb->lbStyle) {
    case BS_SOLID:
      return CreateSolidBrush(lb->lbColor);
    case BS_NULL:
      // The shared stock brush, which a later DeleteObject accepts and leaves alone.
      return GetStockObject(NULL_BRUSH);
    case BS_HATCHED:
      return CreateHatchBrush(lb->lbHatch, lb->lbColor);
    case BS_PATTERN:
      // lbHatch carries the bitmap's handle here. Going through uint16_t keeps one with its top
      // bit set from being sign-extended.
      return CreatePatternBrush(static_cast<HBITMAP>(static_cast<uint16_t>(lb->lbHatch)));
    default:
      return 0;
  }
}

// --- Bitmaps ---

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  ensure();
  // One bit in one plane makes a monochrome bitmap; everything else gets the screen's depth.
  int bpp = planes * bits_per_pixel == 1 ? 1 : screen_bpp();
  if (planes != 1 || (bits_per_pixel != 1 && static_cast<int>(bits_per_pixel) != bpp)) {
    // Colour bitmaps of another format are made in the screen's format.
    if (planes * bits_per_pixel == 0) return 0;
  }
  HBITMAP h;
  Bitmap* b = new_bitmap(width, height, bpp, &h);
  if (!b) return 0;
  // Bits of another depth than the bitmap's are not converted: the bitmap is still returned,
  // filled with zeros.
  if (bits && static_cast<int>(planes * bits_per_pixel) == bpp) {
    SetBitmapBits(h, static_cast<DWORD>(bitmap_row_bytes(*b)) * height, bits);
  }
  return h;
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm) return 0;
  // Made without the bits, because CreateBitmap would take the rows to be packed as
  // bitmap_row_bytes says.
  HBITMAP h = CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, nullptr);
  Object* o = obj(h, Kind::bitmap);
  if (!o || !bm->bmBits) return h;
  const Bitmap& b = *o->bitmap;
  if (bm->bmPlanes * bm->bmBitsPixel != static_cast<UINT>(b.bpp)) return h;  // as CreateBitmap
  // The caller's rows are bmWidthBytes apart, which may be more than ours.
  int row = bitmap_row_bytes(b);
  // Rows shorter than a packed one would be read past their end. Longer ones are fine: with a
  // packed row of 4 and bmWidthBytes 6, 4 bytes are copied and 2 skipped.
  if (bm->bmWidthBytes < row) {
    DeleteObject(h);
    return 0;
  }
  std::vector<uint8_t> packed;
  try {
    packed.resize(static_cast<size_t>(row) * b.height);
  } catch (const std::bad_alloc&) {
    DeleteObject(h);
    return 0;
  }
  const auto* src = static_cast<const uint8_t*>(bm->bmBits);
  for (int y = 0; y < b.height; ++y)
    std::memcpy(&packed[static_cast<size_t>(y) * row],
                src + static_cast<size_t>(y) * bm->bmWidthBytes, static_cast<size_t>(row));
  SetBitmapBits(h, static_cast<DWORD>(packed.size()), packed.data());
  return h;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  Dc* dc = dc_of(hdc);
  if (!dc) return 0;
  int bpp = screen_bpp();
  if (dc->kind == Dc::Kind::memory) {
    Object* o = obj(dc->a.bitmap, Kind::bitmap);
    // A memory DC passes on the depth of its selected bitmap, which in a new one is the 1x1 stock
    // bitmap and not the screen's.
    if (o) bpp = o->bitmap->bpp;
  }
  // A zero size gives the 1x1 monochrome bitmap, as in Windows.
  if (width == 0 || height == 0) return CreateBitmap(1, 1, 1, 1, nullptr);
  HBITMAP h;
  new_bitmap(width, height, bpp, &h);
  return h;
}

HBITMAP CreateDiscardableBitmap(HDC hdc, int width, int height) {
  HBITMAP h = CreateCompatibleBitmap(hdc, width, height);
  if (Object* o = obj(h, Kind::bitmap)) o->bitmap->discardable = true;
  return h;
}

// Makes the next count bitmaps of valid size fail in new_bitmap; zero or less switches that off.
void gdi_fail_next_bitmaps(int count) { gs().bitmap_failures = count > 0 ? count : 0; }

// Drops the pixels but keeps the handle and the size. From then on selecting the bitmap, reading
// or writing its bits and making a brush of it fail. One held by a DC is refused.
bool gdi_discard_bitmap(HBITMAP bitmap) {
  Object* o = obj(bitmap, Kind::bitmap);
  if (!o || !o->bitmap->discardable || o->bitmap->selected_in) return false;
  o->bitmap->discarded = true;
  o->bitmap->bits.clear();
  // clear() alone would keep the memory allocated.
  o->bitmap->bits.shrink_to_fit();
  return true;
}

LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, void* out) {
  Object* o = obj(bitmap, Kind::bitmap);
  if (!o || !out || bytes <= 0 || o->bitmap->discarded) return 0;
  Bitmap& b = *o->bitmap;
  int row = bitmap_row_bytes(b);
  auto* dst = static_cast<uint8_t*>(out);
  LONG done = 0;
  Surface s = b.surface();
  // Whole rows only: with rows of 4 bytes and room for 10, two rows are copied and 8 is returned.
  for (int y = 0; y < b.height && done + row <= bytes; ++y, done += row) {
    uint8_t* r = dst + done;
    // Clears the row first, since the mono loop only sets bits and the padding at the end of a row
    // is not written otherwise.
    std::memset(r, 0, static_cast<size_t>(row));
    if (b.bpp == 1) {
      // Pixel 10 goes to byte 1 as 0x80 >> 2 = 0x20.
      for (int x = 0; x < b.width; ++x)
        if (s.get(x, y)) r[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else {
      std::memcpy(r, s.at(0, y), s.stride);
    }
  }
  return done;
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD bytes, const void* bits) {
  Object* o = obj(bitmap, Kind::bitmap);
  if (!o || !bits || o->bitmap->discarded) return 0;
  Bitmap& b = *o->bitmap;
  int row = bitmap_row_bytes(b);
  const auto* src = static_cast<const uint8_t*>(bits);
  LONG done = 0;
  Surface s = b.surface();
  // As in GetBitmapBits, a last row that is not complete is left out, and rows beyond the data
  // keep their pixels.
  for (int y = 0; y < b.height && static_cast<DWORD>(done + row) <= bytes; ++y, done += row) {
    const uint8_t* r = src + done;
    if (b.bpp == 1) {
      // Unpacks to one byte per pixel: pixel 10 is bit 7 - 2 = 5 of byte 1.
      for (int x = 0; x < b.width; ++x) s.set(x, y, (r[x >> 3] >> (7 - (x & 7))) & 1);
    } else {
      std::memcpy(s.at(0, y), r, s.stride);
      if (b.bpp == 32)
        for (int x = 0; x < b.width; ++x) s.set(x, y, s.get(x, y));  // the high byte stays 0
    }
  }
  return done;
}

}  // namespace win
