// Shared state and internal functions of the drawing side. Nothing outside
// win/ includes this.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/gdi/gdi.h"
#include "win/user/internal.h"

namespace win::gdi {

using user::IRect;
using user::Region;

// Object handles: tag 0xC000, a generation in bits 10-13 (1 to 15), a slot in
// bits 0-9. Slot 0 is never used; the stock objects hold the first slots. A
// freed slot is taken again only after the others that were freed before it,
// and fifteen generations must pass before one of its handles comes back.
constexpr uint32_t kTagObject = 0xC000;
// A handle's tag bits and its high word, which no handle sets: masked, an
// object's handle gives kTagObject.
constexpr uint32_t kTagMask = 0xFFFFC000u;
constexpr int kSlotBits = 10;
constexpr uint32_t kObjectSlots = 1u << kSlotBits;
constexpr uint16_t kGenerations = 15;

// A pixel surface. bpp 1: one byte per pixel, 0 black or 1 white; bpp 8: one
// byte per pixel, an index of the system palette; bpp 32: 0x00RRGGBB in four
// bytes, little-endian, as the screen keeps it.
struct Surface {
  uint8_t* data = nullptr;
  int width = 0, height = 0;
  int bpp = 1;
  size_t stride = 0;
  int bytes() const { return bpp == 32 ? 4 : 1; }
  uint32_t mask() const { return bpp == 32 ? 0xFFFFFFu : bpp == 8 ? 0xFFu : 1u; }
  uint8_t* at(int x, int y) const {
    return data + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * bytes();
  }
  uint32_t get(int x, int y) const {
    if (bpp != 32) return *at(x, y);
    uint32_t v;
    std::memcpy(&v, at(x, y), 4);
    return v & 0xFFFFFF;
  }
  void set(int x, int y, uint32_t v) const {
    if (bpp != 32) {
      *at(x, y) = static_cast<uint8_t>(v);
    } else {
      std::memcpy(at(x, y), &v, 4);
    }
  }
};

struct Bitmap {
  int width = 0, height = 0, bpp = 1;
  std::vector<uint8_t> bits;
  bool discardable = false, discarded = false;
  HDC selected_in = 0;
  Surface surface() {
    return Surface{bits.data(), width, height, bpp,
                   static_cast<size_t>(width) * (bpp == 32 ? 4 : 1)};
  }
};

struct Pen {
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct Brush {
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  // BS_PATTERN: 8x8 pixels, rows top down; mono ones take the DC's colours.
  int pattern_bpp = 1;
  std::array<uint32_t, 64> pattern{};
};

struct Palette {
  std::vector<PALETTEENTRY> entries;
  std::vector<uint8_t> map;  // system index of each entry, once realised
  bool realized = false;
  uint32_t epoch = 0;  // the system palette's epoch the map was made in
};

struct SizedFont;  // text.cpp: a font's face and answers at one device height
struct Font {
  LOGFONT lf;
  // By device height, found on first use; null where no face could be
  // opened, which is not tried again.
  std::map<int, std::shared_ptr<SizedFont>> sizes;
};

// What SaveDC keeps.
struct DcAttrs {
  HPEN pen = 0;
  HBRUSH brush = 0;
  HFONT font = 0;
  HBITMAP bitmap = 0;  // memory DCs
  HPALETTE palette = 0;
  bool palette_background = false;
  COLORREF text = 0, bk = 0xFFFFFF;
  int bk_mode = OPAQUE, rop2 = R2_COPYPEN, stretch_mode = BLACKONWHITE, fill_mode = ALTERNATE;
  UINT align = 0;
  int extra = 0;
  int map_mode = MM_TEXT;
  int wox = 0, woy = 0, wex = 1, wey = 1, vox = 0, voy = 0, vex = 1, vey = 1;
  int cur_x = 0, cur_y = 0;
  int brush_x = 0, brush_y = 0;
  bool has_clip = false;
  Region clip;  // device coordinates
};

struct Metafile;  // metafile.cpp
struct PrintJob;  // print.cpp

struct Dc {
  // printer: a page of the built-in printer (print.cpp); an information
  // context of that printer is an info one with a job record.
  enum class Kind { window, memory, display, info, metafile, printer } kind = Kind::window;
  HDC hdc = 0;
  uint32_t serial = 0;  // window DCs: the window layer's DC this state belongs to
  DcAttrs a;
  std::vector<DcAttrs> saved;
  std::shared_ptr<Metafile> meta;   // metafile DCs: the records so far
  std::shared_ptr<PrintJob> print;  // the printer's DCs and ICs: the job and its page
  bool listed = false;              // window DCs: in State::window_dc_slots
};

enum class Kind : uint8_t { none, pen, brush, bitmap, palette, region, font, dc, metafile };

struct Object {
  uint16_t gen = 0;
  Kind kind = Kind::none;
  bool stock = false;
  Pen pen;
  Brush brush;
  std::unique_ptr<Bitmap> bitmap;
  std::unique_ptr<Palette> palette;
  Region region;
  std::unique_ptr<Font> font;
  std::unique_ptr<Dc> dc;
  std::shared_ptr<Metafile> metafile;
};

struct State {
  bool attached = false;
  std::vector<Object> objects = std::vector<Object>(1);
  std::deque<uint32_t> free_slots;  // oldest first
  std::array<HGDIOBJ, 17> stock{};
  std::vector<Dc> window_dcs;  // by the window layer's DC slot
  // The DCs that may hold objects, so a delete asks only them: the object
  // slots of memory, display, information and metafile DCs, and the window
  // DC slots given state here (dropped once their window DC is gone).
  std::vector<uint32_t> dc_slots;
  std::vector<uint32_t> window_dc_slots;
  // The system palette: who holds each entry (0 free, 1 static, 2 taken).
  std::array<uint8_t, 256> sys_owner{};
  UINT syspal_use = SYSPAL_STATIC;
  HPALETTE foreground = 0;  // the palette realised last in the foreground
  // Moves on whenever a new foreground palette takes the free entries, so
  // maps made before (background palettes') are made again.
  uint32_t syspal_epoch = 0;
  std::vector<uint32_t> scratch;
  int bitmap_failures = 0;  // gdi_fail_next_bitmaps
};
State& gs();

// objects.cpp
Object* obj(HGDIOBJ h, Kind kind);  // null for 0, stale or other kinds
HGDIOBJ obj_new(Kind kind, Object** out);
void obj_free(HGDIOBJ h);  // the slot is free, its handles stale
Dc* dc_of(HDC hdc);
void dc_defaults(Dc& dc);

// The place a DC draws on: a surface, the surface position of device (0,0)
// and the clip in surface coordinates.
struct Target {
  Surface s;
  int ox = 0, oy = 0;
  Region clip;
  bool screen = false;
  Dc* dc = nullptr;
};
bool dc_target(Dc* dc, Target& t);
IRect target_bounds(const Target& t);  // the clip's bounds in surface coordinates
void target_changed(const Target& t);

// Coordinates (dc.cpp). Device coordinates are cut to +-kMaxCoord: far beyond
// any surface, and small enough that sums and products of two stay in range.
constexpr int kMaxCoord = 1 << 22;
void lp_to_dp(const DcAttrs& a, int& x, int& y);
void lp_to_dp64(const DcAttrs& a, int64_t x, int64_t y, int& ox, int& oy);
int mul_div(int a, int b, int c);      // a * b / c rounded half away from zero, 0 for c 0
int scale_x(const DcAttrs& a, int w);  // a logical width in device units, at least 1 when w is
IRect lp_rect_to_dp(const DcAttrs& a, int l, int t, int r, int b);  // normalised

// Colours (palette.cpp).
uint32_t color_to_pixel(const Dc* dc, const Surface& s, COLORREF c);
COLORREF pixel_to_rgb(const Surface& s, uint32_t pixel);
uint32_t nearest_system_index(uint32_t rgb, bool statics_only);
Palette* dc_palette(const Dc* dc);
void palette_ensure_map(Palette& p);
int mono_of(uint32_t rgb);  // 1 for light colours
// A pixel recorded as an index of the system palette with the colour it
// showed then, for a surface now: the same index while the system palette
// still shows that colour there, so a picture played under the palette it
// was recorded in gives the same pixels; else the colour, taken as DIB
// colours are (the nearest of the DC's palette on 8-bit surfaces).
uint32_t recorded_pixel(const Dc* dc, const Surface& s, uint32_t index, uint32_t rgb);
// The colour each index of the system palette shows (0 without a screen).
uint32_t system_color(uint32_t index);

// Raster operations (blit.cpp).
inline uint32_t rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  if (code & 0x01) r |= ~p & ~s & ~d;
  if (code & 0x02) r |= ~p & ~s & d;
  if (code & 0x04) r |= ~p & s & ~d;
  if (code & 0x08) r |= ~p & s & d;
  if (code & 0x10) r |= p & ~s & ~d;
  if (code & 0x20) r |= p & ~s & d;
  if (code & 0x40) r |= p & s & ~d;
  if (code & 0x80) r |= p & s & d;
  return r;
}
// The ROP3 table of a ROP2 code (the source plays no part).
inline uint8_t rop2_as_rop3(int r2) {
  int t = (r2 - 1) & 15;  // bit (P*2 + D)
  uint8_t code = 0;
  for (int i = 0; i < 8; ++i) {
    int p = (i >> 2) & 1, d = i & 1;
    if ((t >> (p * 2 + d)) & 1) code |= static_cast<uint8_t>(1 << i);
  }
  return code;
}

// A brush made ready for one surface: 64 pixels, and which of them paint.
struct Ink {
  bool none = true;
  bool solid = false;
  std::array<uint32_t, 64> pix{};
  std::array<uint8_t, 64> paints{};
  int org_x = 0, org_y = 0;  // surface position of the pattern's (0,0)
  uint32_t at(int x, int y) const { return pix[((y - org_y) & 7) * 8 + ((x - org_x) & 7)]; }
  bool paints_at(int x, int y) const { return paints[((y - org_y) & 7) * 8 + ((x - org_x) & 7)]; }
};
Ink brush_ink(const Target& t, HBRUSH brush);
Ink solid_ink(const Target& t, COLORREF c);

// Rows of spans in surface coordinates, merged, for shapes. What falls
// outside the limit (the clip's bounds, for drawing) is dropped as it is
// added, and shapes walk only the rows of their limit; rows are kept by y
// from the first one added, so adding a row costs the same anywhere.
class Coverage {
 public:
  Coverage() = default;  // unlimited: regions, bounded by their 16-bit coordinates
  explicit Coverage(const IRect& limit) : limit_(limit) {}
  const IRect& limit() const { return limit_; }
  void add(int y, int x0, int x1);  // [x0, x1)
  void add(const Coverage& other);
  void subtract(const Coverage& other);
  bool empty() const;
  // Each row's spans, sorted and disjoint.
  void for_each(void (*fn)(void*, int y, int x0, int x1), void* ctx) const;
  template <class F>
  void each(F f) const {
    for_each([](void* c, int y, int a, int b) { (*static_cast<F*>(c))(y, a, b); }, &f);
  }
  void normalize() const;

 private:
  IRect limit_{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
  int top_ = 0;  // the y of rows_[0]
  mutable std::vector<std::vector<std::pair<int, int>>> rows_;
  mutable bool sorted_ = true;
  std::vector<std::pair<int, int>>& row(int y);
  const std::vector<std::pair<int, int>>* find(int y) const;
};
// An ink under a pattern operation, made ready for rows of one surface. The
// operation works bit by bit, so for a given pattern pixel the result is
// (d & on) | (~d & off) of the destination d, where on and off are its
// results for destination bits all 1 and all 0.
struct InkOp {
  enum class Form : uint8_t { nothing, constant, solid, pattern } form = Form::nothing;
  uint32_t mask = 0;
  uint32_t on = 0, off = 0;  // solid and constant inks (constant: on, whatever d is)
  std::array<uint32_t, 64> pon{}, poff{};
  const Ink* ink = nullptr;  // held by the caller while the operation is used
  bool all_paint = true;
};
InkOp ink_op(const Surface& s, const Ink& ink, uint8_t code);
// Paints the pixels [x0, x1) of row y with the operation, inside the clip.
void paint_span(const Target& t, const InkOp& op, int y, int x0, int x1);
// Paints the covered pixels with the ink under a ROP2 code, inside the clip.
void paint_coverage(const Target& t, const Coverage& c, const Ink& ink, int rop2);
// The clipped pattern operation of PatBlt, FillRect and friends.
void pat_fill(const Target& t, const IRect& r, const Ink& ink, uint8_t code);
// A rectangle painted as paint_coverage paints it.
void paint_rect(const Target& t, const IRect& r, const Ink& ink, int rop2);

// A blit's source: a rectangle of a surface (extents may be negative to
// mirror), and the DC whose background colour reduces colour to monochrome.
struct Source {
  Surface s;
  int x = 0, y = 0, w = 0, h = 0;
  const Dc* dc = nullptr;
  // The source pixel that turns white on a monochrome destination, when it
  // is known without the DC (recorded sources); -1 takes the DC's background.
  int64_t key = -1;
  // Recorded 8-bit sources: the colour (0x00RRGGBB) each index showed when
  // recorded, which it is drawn in (recorded_pixel); null for live sources.
  const uint32_t* colors = nullptr;
};
// Destination in device coordinates; drew tells whether any of it is visible.
bool blit_device(Dc* ddc, int dx, int dy, int dw, int dh, const Source* src, DWORD rop, bool* drew);

// The built-in printer (print.cpp). print_create answers 0 for another
// driver; print_caps answers a printer DC's or IC's GetDeviceCaps;
// print_surface is the page being drawn (false outside a document);
// print_deleted ends a job left open as cancelled.
HDC print_create(LPCSTR driver, LPCSTR device, LPCSTR port, const void* init, bool info);
int print_caps(const Dc& dc, int index);
bool print_surface(Dc& dc, Surface& out);
void print_deleted(Dc& dc);

// Regions
Region* region_of(HRGN h);
int region_kind(const Region& r);

// Palettes
void palette_deleted(HPALETTE h);

// Text (text.cpp): drops the faces kept for fonts to come; fonts made keep
// theirs.
void fonts_reset();

// The window layer's frame texts and bitmaps (framehooks.cpp), while attached.
void frame_hooks_install(bool on);

// Fonts and the catalogue's faces (fontcat.cpp).
// What a face answers as: TrueType outlines, a raster font or a vector one.
// A Windows face keeps to what it was on Windows 3.1, whatever draws it
// here; a TrueType one answers as the file that draws it.
enum class FaceKind : uint8_t { truetype, raster, vector };
struct WindowsFace {
  const char* name;      // as Windows names it
  const char* stand_in;  // the metric-compatible family drawn when it is not installed
  BYTE family;           // FF_ROMAN, FF_SWISS, ...
  BYTE charset;          // DEFAULT_CHARSET: the system's character set
  FaceKind was;
  bool listed;  // a face of its own on Windows 3.1, not another name of one
};
// The Windows face of a name (case-blind); null for other names.
const WindowsFace* windows_face(std::string_view name);
// The installed face that shows a font, and the name GetTextFace answers
// (spelt as the face table or the catalogue spells it).
struct FontFound {
  FontCatalogueFace face;
  std::string shown;
  const WindowsFace* windows = nullptr;  // the Windows face shown, if any
};
// A known face of the name in the weight and slant: the name's own family
// in the catalogue, or a Windows face's stand-in.
bool font_find_known(std::string_view name, bool bold, bool italic, FontFound* out);
// The face of a font, known or not (falling back as the catalogue's
// comment says); false when the catalogue has no face at all.
bool font_find(const LOGFONT& lf, FontFound* out);
// The known families: the Windows faces of their own, then the catalogue's
// other families.
std::vector<std::string> font_known_families();
FontCatalogue& font_catalogue();

// Metafiles (metafile.cpp). A metafile DC records the calls made on it; each
// recorded entry point asks meta_dc first and, for such a DC, appends a
// record instead of drawing.
enum class MetaOp : uint8_t {
  select,          // n: object index
  select_palette,  // n: object index, background
  realize_palette,
  text_color,  // n: colour (and so on: the value set)
  bk_color,
  bk_mode,
  rop2,
  stretch_mode,
  fill_mode,
  text_align,
  text_extra,
  brush_org,  // n: x, y
  map_mode,
  window_org,  // n: x, y
  offset_window_org,
  window_ext,
  viewport_org,
  offset_viewport_org,
  viewport_ext,
  save_dc,
  restore_dc,   // n: a level counted back from the last (-1 the last)
  select_clip,  // n: rectangles (left, top, right, bottom) in device coordinates
  no_clip,
  intersect_clip,  // n: left, top, right, bottom
  exclude_clip,
  offset_clip,  // n: dx, dy
  move_to,      // n: x, y
  line_to,
  polyline,  // n: x, y pairs
  polygon,
  poly_polygon,  // n: polygons, their counts, then x, y pairs
  rectangle,     // n: left, top, right, bottom (and the shapes' further values)
  ellipse,
  round_rect,
  arc,
  pie,
  chord,
  pat_blt,           // n: x, y, w, h, rop
  blit,              // n: BlitField; bits
  set_pixel,         // n: x, y, colour
  stretch_dibits,    // n: x, y, w, h, sx, sy, sw, sh, usage, rop; data: header; bits
  dibits_to_device,  // n: x, y, w, h, sx, sy, start, lines, usage; data: header; bits
  text_out,          // n: TextField; data: the text
  fill_rect,         // n: object index (or -1 - a system colour brush), l, t, r, b
  frame_rect,
};
// Where each value lies in the n of a blit record (meta_blit): the
// destination, the source rectangle relative to the copied pixels, their
// size and depth, the key (Source::key), then for an 8-bit source the 256
// colours its indices showed.
struct BlitField {
  enum : size_t { x, y, w, h, rop, src_x, src_y, src_w, src_h, width, height, bpp, key, colors };
};
// Where each value lies in the n of a text record (meta_text): whether a
// rectangle is given, then its sides (0 when not), whether spacing is
// given, then one advance for each character.
struct TextField {
  enum : size_t { x, y, options, has_rect, left, top, right, bottom, has_dx, dx };
};
Dc* meta_dc(HDC hdc);  // the DC when it is a metafile DC, else null; costs a tag test
// Records the call when hdc is a metafile DC: false only when that fails.
// Other DCs pay for the kind test alone: the record is made only here.
bool meta_note(HDC hdc, MetaOp op, std::initializer_list<int32_t> n);
// Appends a record; false when memory runs out.
bool meta_add(Dc& dc, MetaOp op, std::vector<int32_t> n, std::vector<uint8_t> data = {},
              std::vector<uint8_t> bits = {});
// The index of an object's description in the metafile's table, -1 when
// it is none that can be recorded.
int meta_object(Dc& dc, HGDIOBJ h);
// A blit's source as a copy of its pixels (the call's own source rectangle,
// cut to its surface), kept for playback.
bool meta_blit(Dc& dc, int x, int y, int w, int h, const Source& src, DWORD rop);
// A blit onto the logical rectangle of the DC (recorded on a metafile DC).
bool blit_logical(Dc* ddc, int x, int y, int w, int h, const Source* src, DWORD rop);

}  // namespace win::gdi
