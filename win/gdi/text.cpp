// Fonts and text through FreeType, in the faces the font catalogue finds
// (fontcat.cpp). Glyphs are drawn without smoothing, as on a Windows 3.1
// display; text is in the Windows code page.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <compare>
#include <cstring>
#include <list>
#include <map>
#include <new>
#include <string>
#include <utility>

#include "win/gdi/internal.h"
#include "win/kernel/codepage.h"
#include "win/kernel/config.h"

namespace win {
namespace gdi {

struct Glyph {
  int left = 0, top = 0, width = 0, rows = 0, advance = 0;
  std::vector<uint8_t> bits;  // one byte a pixel, once drawn
  bool rendered = false;
};

// A face file opened at one pixel size, with what depends on nothing else:
// the size's metrics and the glyphs drawn so far. Fonts share it (display
// code makes a font for each measurement), so a file is opened and a glyph
// rendered once for them all.
struct FontFace {
  FT_Face face = nullptr;
  bool fake_bold = false, fake_italic = false;
  FaceKind kind = FaceKind::truetype;  // as the file answers
  BYTE family = FF_DONTCARE;           // as the file's PANOSE numbers class it
  bool fixed = false;                  // fixed pitch
  bool symbol = false;                 // has a symbol character map
  uint32_t code_pages = 0;             // OS/2 ulCodePageRange1
  double upem = 1;                     // units an em
  double cell = 1;                     // units of the Windows ascent and descent
  // The size's metrics; the weight, style bits, pitch and family and
  // character set are each font's own.
  TEXTMETRIC tm;
  int ppem = 1;  // pixels an em
  int underline_pos = 0, underline_size = 1, strike_pos = 0;
  std::map<uint32_t, Glyph> glyphs;
  FontFace() = default;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  ~FontFace() {
    if (face) FT_Done_Face(face);
  }
  // Font units to device pixels at the face's size.
  int px(double units) const {
    return static_cast<int>(std::lround(units * ppem / face->units_per_EM));
  }
};

// A font at one device height: the face it shares, and the answers that
// depend on the font's LOGFONT and the Windows face it names.
struct SizedFont {
  std::shared_ptr<FontFace> face;
  FaceKind kind = FaceKind::truetype;
  TEXTMETRIC tm;
  std::string name;    // the face name GetTextFace answers
  std::string family;  // the catalogue's family of the face drawn
};

namespace {

// The faces kept for fonts to come, the least recently used going first. A
// font keeps its own faces, so a face dropped here lives while it is used.
constexpr size_t kFacesKept = 48;

struct FaceKey {
  std::string path;
  int index = 0;
  int ppem = 0;
  bool fake_bold = false, fake_italic = false;
  auto operator<=>(const FaceKey&) const = default;
};

struct TextState {
  FT_Library ft = nullptr;
  // The faces kept, the most recently used first, and each one's place.
  using Kept = std::list<std::pair<FaceKey, std::shared_ptr<FontFace>>>;
  Kept recent;
  std::map<FaceKey, Kept::iterator> by_key;
  int font_failures = 0;  // gdi_fail_next_font_creates
  TextState() { FT_Init_FreeType(&ft); }
};
TextState& ts() {
  static TextState t;
  return t;
}

// The kind a file's face answers as, when no Windows face decides.
FaceKind file_kind(FT_Face face) {
  if (!FT_IS_SCALABLE(face)) return FaceKind::raster;
  FT_ULong length = 0;
  bool glyf = FT_IS_SFNT(face) &&
              FT_Load_Sfnt_Table(face, FT_MAKE_TAG('g', 'l', 'y', 'f'), 0, nullptr, &length) == 0;
  return glyf ? FaceKind::truetype : FaceKind::vector;
}

// The FF_ family of a face that is no Windows face: fixed faces are modern,
// the others as their PANOSE numbers class them.
BYTE family_of(FT_Face face, const TT_OS2* os2) {
  if (FT_IS_FIXED_WIDTH(face)) return FF_MODERN;
  if (!os2) return FF_DONTCARE;
  BYTE kind = os2->panose[0], serif = os2->panose[1];
  if (kind == 2 && serif >= 11 && serif <= 13) return FF_SWISS;
  if (kind == 2 && serif >= 2 && serif <= 10) return FF_ROMAN;
  if (kind == 3) return FF_SCRIPT;
  if (kind == 4 || kind == 5) return FF_DECORATIVE;
  return FF_DONTCARE;
}

// Opens a face of the catalogue and reads what its size does not change.
std::shared_ptr<FontFace> open_file(const FontCatalogueFace& file) {
  auto f = std::make_shared<FontFace>();
  if (!ts().ft || FT_New_Face(ts().ft, file.path.c_str(), file.index, &f->face)) return nullptr;
  FT_Face face = f->face;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  f->kind = file_kind(face);
  f->family = family_of(face, os2);
  f->fixed = FT_IS_FIXED_WIDTH(face);
  for (int i = 0; i < face->num_charmaps; ++i)
    if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) f->symbol = true;
  f->code_pages = os2 && os2->version >= 1 ? static_cast<uint32_t>(os2->ulCodePageRange1) : 0;
  f->upem = face->units_per_EM;
  f->cell = os2 ? os2->usWinAscent + os2->usWinDescent : face->ascender - face->descender;
  return f;
}

// The pixels an em of a height in device units (lfHeight's sign rule: above
// 0 the cell, below 0 the em).
int pixel_size(const FontFace& f, int device_height) {
  int height = device_height == 0 ? 16 : device_height;
  double ppem = height > 0 && f.cell > 0 ? height * f.upem / f.cell : std::abs(height);
  return std::max(1, static_cast<int>(std::lround(ppem)));
}

// Sets the face to its size and measures it there.
void size_face(FontFace& f, int ppem, bool fake_bold, bool fake_italic) {
  f.fake_bold = fake_bold;
  f.fake_italic = fake_italic;
  f.ppem = ppem;
  // The width follows the height: faces keep their own proportions.
  FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(ppem));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_HHEA));
  double asc = os2 ? os2->usWinAscent : f.face->ascender;
  double desc = os2 ? os2->usWinDescent : -f.face->descender;
  double scale = ppem / f.upem;
  TEXTMETRIC& tm = f.tm;
  tm.tmAscent = static_cast<int16_t>(std::lround(asc * scale));
  tm.tmDescent = static_cast<int16_t>(std::lround(desc * scale));
  tm.tmHeight = static_cast<int16_t>(tm.tmAscent + tm.tmDescent);
  tm.tmInternalLeading = static_cast<int16_t>(std::max(0, tm.tmHeight - ppem));
  double gap = hhea ? hhea->Line_Gap - ((asc + desc) - (hhea->Ascender - hhea->Descender)) : 0;
  tm.tmExternalLeading = static_cast<int16_t>(std::max(0L, std::lround(gap * scale)));
  tm.tmAveCharWidth = static_cast<int16_t>(
      std::lround((os2 ? os2->xAvgCharWidth : f.face->max_advance_width / 2) * scale));
  tm.tmMaxCharWidth = static_cast<int16_t>(std::lround(f.face->max_advance_width * scale));
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x80;
  tm.tmBreakChar = 0x20;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  f.underline_size =
      std::max(1, static_cast<int>(std::lround(f.face->underline_thickness * scale)));
  f.underline_pos = std::max(1, static_cast<int>(std::lround(-f.face->underline_position * scale)));
  f.strike_pos =
      os2 ? static_cast<int>(std::lround(os2->yStrikeoutPosition * scale)) : tm.tmAscent / 3;
}

// The face of a catalogue face at a device height, shared with the fonts
// before that used it.
std::shared_ptr<FontFace> shared_face(const FontCatalogueFace& file, int device_height,
                                      bool fake_bold, bool fake_italic) {
  TextState& t = ts();
  FaceKey key{
      .path = file.path, .index = file.index, .fake_bold = fake_bold, .fake_italic = fake_italic};
  // Any size of the file kept gives its units, which turn the height into
  // the pixel size; else the file is opened for them.
  std::shared_ptr<FontFace> opened;
  auto same_file =
      t.by_key.lower_bound(FaceKey{.path = file.path, .index = file.index, .ppem = INT_MIN});
  if (same_file != t.by_key.end() && same_file->first.path == file.path &&
      same_file->first.index == file.index) {
    key.ppem = pixel_size(*same_file->second->second, device_height);
    auto it = t.by_key.find(key);
    if (it != t.by_key.end()) {
      t.recent.splice(t.recent.begin(), t.recent, it->second);
      return it->second->second;
    }
  } else {
    opened = open_file(file);
    if (!opened) return nullptr;
    key.ppem = pixel_size(*opened, device_height);
  }
  if (!opened) opened = open_file(file);
  if (!opened) return nullptr;
  size_face(*opened, key.ppem, fake_bold, fake_italic);
  t.recent.emplace_front(key, opened);
  t.by_key.emplace(std::move(key), t.recent.begin());
  if (t.recent.size() > kFacesKept) {
    t.by_key.erase(t.recent.back().first);
    t.recent.pop_back();
  }
  return opened;
}

// The character set a font answers: the face's own, or the one asked for
// when the face has it too. The faces that were raster or vector fonts had
// one set; a file lists its sets by Windows code page.
BYTE charset_of(const FontFace& f, const WindowsFace* windows, BYTE asked) {
  BYTE own = windows
                 ? (windows->charset == DEFAULT_CHARSET ? host_config().charset : windows->charset)
             : f.symbol ? SYMBOL_CHARSET
                        : ANSI_CHARSET;
  if (asked == own || asked == DEFAULT_CHARSET) return own;
  if (windows && windows->was != FaceKind::truetype) return own;
  static constexpr std::pair<int, BYTE> kCodePages[] = {{0, ANSI_CHARSET},
                                                        {17, SHIFTJIS_CHARSET},
                                                        {19, HANGEUL_CHARSET},
                                                        {20, CHINESEBIG5_CHARSET},
                                                        {31, SYMBOL_CHARSET}};
  for (const auto& [bit, set] : kCodePages)
    if (set == asked && ((f.code_pages >> bit) & 1)) return asked;
  return own;
}

// A font at a height in device units: its face, and its own answers.
std::shared_ptr<SizedFont> open_font(const LOGFONT& lf, int device_height) {
  FontFound found;
  if (!font_find(lf, &found)) return nullptr;
  bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
  std::shared_ptr<FontFace> face = shared_face(found.face, device_height, bold && !found.face.bold,
                                               italic && !found.face.italic);
  if (!face) return nullptr;
  auto s = std::make_shared<SizedFont>();
  const WindowsFace* w = found.windows;
  s->face = face;
  s->kind = w && w->was != FaceKind::truetype ? w->was : face->kind;
  s->name = std::move(found.shown);
  s->family = std::move(found.face.family);
  TEXTMETRIC& tm = s->tm;
  tm = face->tm;
  tm.tmWeight = static_cast<int16_t>(bold ? FW_BOLD : FW_NORMAL);
  if (lf.lfWeight) tm.tmWeight = lf.lfWeight;
  tm.tmItalic = italic;
  tm.tmUnderlined = lf.lfUnderline;
  tm.tmStruckOut = lf.lfStrikeOut;
  BYTE family = w ? w->family : face->family;
  BYTE kind = s->kind == FaceKind::truetype ? TMPF_TRUETYPE | TMPF_VECTOR
              : s->kind == FaceKind::vector ? TMPF_VECTOR
                                            : 0;
  tm.tmPitchAndFamily = static_cast<BYTE>(family | kind | (face->fixed ? 0 : TMPF_FIXED_PITCH));
  tm.tmCharSet = charset_of(*face, w, lf.lfCharSet);
  return s;
}

// Lengths between logical and device units under the DC's mapping, their
// signs kept.
int to_device_y(const DcAttrs& a, int v) {
  return a.map_mode == MM_ANISOTROPIC ? mul_div(v, std::abs(a.vey), std::abs(a.wey)) : v;
}
int to_device_x(const DcAttrs& a, int v) {
  return a.map_mode == MM_ANISOTROPIC ? mul_div(v, std::abs(a.vex), std::abs(a.wex)) : v;
}
int to_logical_y(const DcAttrs& a, int v) {
  return a.map_mode == MM_ANISOTROPIC ? mul_div(v, std::abs(a.wey), std::abs(a.vey)) : v;
}
int to_logical_x(const DcAttrs& a, int v) {
  return a.map_mode == MM_ANISOTROPIC ? mul_div(v, std::abs(a.wex), std::abs(a.vex)) : v;
}

// The DC's font at the device height its logical height maps to; a font
// keeps what it found for each height it has been used at, a failure too.
SizedFont* font_at(Dc* dc) {
  Object* o = obj(dc->a.font, Kind::font);
  if (!o) o = obj(gs().stock[SYSTEM_FONT], Kind::font);
  Font& font = *o->font;
  int h = std::clamp(to_device_y(dc->a, font.lf.lfHeight), -32767, 32767);
  if (h == 0 && font.lf.lfHeight != 0) h = font.lf.lfHeight < 0 ? -1 : 1;
  auto it = font.sizes.find(h);
  if (it == font.sizes.end()) it = font.sizes.emplace(h, open_font(font.lf, h)).first;
  return it->second.get();
}

constexpr FT_Pos kMaxGlyphPixels = 4096;

bool load_glyph(FontFace& f, uint32_t ch) {
  FT_Matrix shear{0x10000, f.fake_italic ? 0x5800 : 0, 0, 0x10000};
  FT_Set_Transform(f.face, &shear, nullptr);
  return FT_Load_Char(f.face, ch, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) == 0;
}

// The glyph as measured: its advance. Measuring renders nothing, so a text
// is measured at any size for the cost of its outlines.
Glyph& glyph(FontFace& f, uint32_t ch) {
  auto it = f.glyphs.find(ch);
  if (it != f.glyphs.end()) return it->second;
  Glyph g;
  if (load_glyph(f, ch))
    g.advance = static_cast<int>((f.face->glyph->advance.x + 32) >> 6) + (f.fake_bold ? 1 : 0);
  return f.glyphs.emplace(ch, std::move(g)).first->second;
}

// The glyph with its pixels, rendered on its first drawing.
const Glyph& drawn_glyph(FontFace& f, uint32_t ch) {
  Glyph& g = glyph(f, ch);
  if (g.rendered) return g;
  g.rendered = true;
  if (!load_glyph(f, ch)) return g;
  FT_GlyphSlot s = f.face->glyph;
  if (f.fake_bold && s->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Embolden(&s->outline, 64);
  // A glyph larger than any surface is measured but not drawn: a font of an
  // absurd size (damaged input) would cost its square in memory.
  if ((s->metrics.width >> 6) > kMaxGlyphPixels || (s->metrics.height >> 6) > kMaxGlyphPixels)
    return g;
  if (FT_Render_Glyph(s, FT_RENDER_MODE_MONO) != 0) return g;
  g.left = s->bitmap_left;
  g.top = s->bitmap_top;
  g.width = static_cast<int>(s->bitmap.width);
  g.rows = static_cast<int>(s->bitmap.rows);
  g.bits.resize(static_cast<size_t>(g.width) * g.rows);
  for (int y = 0; y < g.rows; ++y)
    for (int x = 0; x < g.width; ++x)
      g.bits[static_cast<size_t>(y) * g.width + x] =
          (s->bitmap.buffer[y * s->bitmap.pitch + (x >> 3)] >> (7 - (x & 7))) & 1;
  return g;
}

// The characters of Windows code page text.
std::vector<uint32_t> chars_of(LPCSTR text, int count) {
  std::vector<uint32_t> out;
  if (!text || count <= 0) return out;
  std::string utf8 = cp1252_to_utf8(std::string_view(text, static_cast<size_t>(count)));
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = static_cast<uint8_t>(utf8[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t v = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < utf8.size(); ++k) v = v << 6 | (utf8[i + k] & 0x3F);
    out.push_back(v);
    i += static_cast<size_t>(n);
  }
  return out;
}

// The device offset of each character from the start, and the whole width
// last. dx and the extra spacing are logical; summed before they are
// mapped, so no rounding adds up.
std::vector<int> text_offsets(Dc* dc, FontFace& f, const std::vector<uint32_t>& chars,
                              const int16_t* dx) {
  std::vector<int> at(chars.size() + 1, 0);
  int64_t logical = 0, device = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (dx) {
      logical += dx[i];
      at[i + 1] =
          to_device_x(dc->a, static_cast<int>(std::clamp<int64_t>(logical, -kMaxCoord, kMaxCoord)));
    } else {
      device += glyph(f, chars[i]).advance;
      logical += dc->a.extra;
      int64_t v =
          device +
          to_device_x(dc->a, static_cast<int>(std::clamp<int64_t>(logical, -kMaxCoord, kMaxCoord)));
      at[i + 1] = static_cast<int>(std::clamp<int64_t>(v, -kMaxCoord, kMaxCoord));
    }
  }
  return at;
}

int text_width(Dc* dc, FontFace& f, const std::vector<uint32_t>& chars, const int16_t* dx) {
  return text_offsets(dc, f, chars, dx).back();
}

}  // namespace

void fonts_reset() {
  TextState& t = ts();
  t.by_key.clear();
  t.recent.clear();
  t.font_failures = 0;
}

}  // namespace gdi

using namespace gdi;

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return 0;
  gdi_attach();
  if (ts().font_failures > 0) {
    --ts().font_failures;
    return 0;
  }
  Object* o;
  HFONT h = obj_new(Kind::font, &o);
  if (!h) return 0;
  o->font = std::make_unique<Font>();
  o->font->lf = *lf;
  o->font->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return h;
}

void gdi_fail_next_font_creates(int count) { ts().font_failures = count > 0 ? count : 0; }

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                 BYTE underline, BYTE strike_out, BYTE charset, BYTE out_precision,
                 BYTE clip_precision, BYTE quality, BYTE pitch_and_family, LPCSTR face) {
  LOGFONT lf;
  lf.lfHeight = static_cast<int16_t>(height);
  lf.lfWidth = static_cast<int16_t>(width);
  lf.lfEscapement = static_cast<int16_t>(escapement);
  lf.lfOrientation = static_cast<int16_t>(orientation);
  lf.lfWeight = static_cast<int16_t>(weight);
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strike_out;
  lf.lfCharSet = charset;
  lf.lfOutPrecision = out_precision;
  lf.lfClipPrecision = clip_precision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitch_and_family;
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

namespace {
// A face's metrics in the DC's logical units, as every other answer about
// text.
TEXTMETRIC logical_metrics(const DcAttrs& a, const SizedFont& f) {
  TEXTMETRIC out = f.tm;
  auto ly = [&](int16_t& v) { v = static_cast<int16_t>(to_logical_y(a, v)); };
  auto lx = [&](int16_t& v) { v = static_cast<int16_t>(to_logical_x(a, v)); };
  ly(out.tmAscent);
  ly(out.tmDescent);
  ly(out.tmInternalLeading);
  ly(out.tmExternalLeading);
  ly(out.tmHeight);
  lx(out.tmAveCharWidth);
  lx(out.tmMaxCharWidth);
  lx(out.tmOverhang);
  return out;
}
}  // namespace

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* out) {
  Dc* dc = dc_of(hdc);
  if (!dc || !out) return FALSE;
  SizedFont* f = font_at(dc);
  if (!f) return FALSE;
  *out = logical_metrics(dc->a, *f);
  return TRUE;
}

UINT GetOutlineTextMetrics(HDC hdc, UINT size, OUTLINETEXTMETRIC* out) {
  Dc* dc = dc_of(hdc);
  SizedFont* f = dc ? font_at(dc) : nullptr;
  if (!f || f->kind != FaceKind::truetype) return 0;
  if (!out || size == 0) return sizeof(OUTLINETEXTMETRIC);
  const DcAttrs& a = dc->a;
  FT_Face face = f->face->face;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  // Font units to logical units, down and across.
  auto y = [&](double units) { return user::clamp16(to_logical_y(a, f->face->px(units))); };
  auto x = [&](double units) { return user::clamp16(to_logical_x(a, f->face->px(units))); };
  auto uy = [&](double units) { return static_cast<UINT>(std::max<int>(0, y(units))); };
  OUTLINETEXTMETRIC m;
  m.otmSize = sizeof(OUTLINETEXTMETRIC);
  m.otmTextMetrics = logical_metrics(a, *f);
  const TEXTMETRIC& tm = f->tm;
  m.otmfsSelection = (os2 ? os2->fsSelection : 0) & ~0x73u;  // the font's own style bits follow
  m.otmfsSelection |= (tm.tmItalic ? 0x01 : 0) | (tm.tmUnderlined ? 0x02 : 0) |
                      (tm.tmStruckOut ? 0x10 : 0) | (tm.tmWeight >= 600 ? 0x20 : 0);
  if (!tm.tmItalic && tm.tmWeight < 600) m.otmfsSelection |= 0x40;
  m.otmEMSquare = face->units_per_EM;
  if (os2) {
    std::memcpy(m.otmPanoseNumber, os2->panose, sizeof m.otmPanoseNumber);
    m.otmfsType = os2->fsType;
    m.otmAscent = y(os2->sTypoAscender);
    m.otmDescent = y(os2->sTypoDescender);
    m.otmLineGap = uy(os2->sTypoLineGap);
    if (os2->version >= 2) {
      m.otmsCapEmHeight = uy(os2->sCapHeight);
      m.otmsXHeight = uy(os2->sxHeight);
    }
    m.otmptSubscriptSize = {x(os2->ySubscriptXSize), y(os2->ySubscriptYSize)};
    m.otmptSubscriptOffset = {x(os2->ySubscriptXOffset), y(os2->ySubscriptYOffset)};
    m.otmptSuperscriptSize = {x(os2->ySuperscriptXSize), y(os2->ySuperscriptYSize)};
    m.otmptSuperscriptOffset = {x(os2->ySuperscriptXOffset), y(os2->ySuperscriptYOffset)};
    m.otmsStrikeoutSize = uy(os2->yStrikeoutSize);
    m.otmsStrikeoutPosition = y(os2->yStrikeoutPosition);
  }
  if (hhea) {
    m.otmsCharSlopeRise = hhea->caret_Slope_Rise;
    m.otmsCharSlopeRun = hhea->caret_Slope_Run;
    m.otmMacAscent = y(hhea->Ascender);
    m.otmMacDescent = y(hhea->Descender);
    m.otmMacLineGap = uy(hhea->Line_Gap);
  }
  if (head) {
    m.otmrcFontBox = {x(head->xMin), y(head->yMax), x(head->xMax), y(head->yMin)};
    m.otmusMinimumPPEM = head->Lowest_Rec_PPEM;
  }
  if (post) {
    // Tenths of a degree, from 16.16 degrees.
    m.otmItalicAngle = static_cast<int16_t>(std::lround(post->italicAngle * 10.0 / 65536));
    m.otmsUnderscoreSize = y(post->underlineThickness);
    m.otmsUnderscorePosition = y(post->underlinePosition);
  }
  UINT n = std::min<UINT>(size, sizeof m);
  std::memcpy(out, &m, n);
  return n;
}

std::string gdi_font_family(HFONT font) {
  Object* o = obj(font, Kind::font);
  if (!o) return {};
  for (const auto& [height, sized] : o->font->sizes)
    if (sized) return sized->family;
  FontFound found;
  return font_find(o->font->lf, &found) ? found.face.family : std::string();
}

int GetTextFace(HDC hdc, int size, LPSTR out) {
  Dc* dc = dc_of(hdc);
  SizedFont* f = dc ? font_at(dc) : nullptr;
  if (!f || !out || size <= 0) return 0;
  std::strncpy(out, f->name.c_str(), static_cast<size_t>(size - 1));
  out[size - 1] = 0;
  return static_cast<int>(std::strlen(out));
}

BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, SIZE* out) {
  Dc* dc = dc_of(hdc);
  SizedFont* f = dc ? font_at(dc) : nullptr;
  if (!f || !out) return FALSE;
  int w = text_width(dc, *f->face, chars_of(text, count), nullptr);
  // Logical units: the device extent back through the mapping.
  POINT p[2] = {{0, 0}, {user::clamp16(w), user::clamp16(f->tm.tmHeight)}};
  DPtoLP(hdc, p, 2);
  out->cx = static_cast<int16_t>(std::abs(p[1].x - p[0].x));
  out->cy = static_cast<int16_t>(std::abs(p[1].y - p[0].y));
  return TRUE;
}

DWORD GetTextExtent(HDC hdc, LPCSTR text, int count) {
  SIZE s;
  if (!GetTextExtentPoint(hdc, text, count, &s)) return 0;
  return MAKELONG(static_cast<WORD>(s.cx), static_cast<WORD>(s.cy));
}

UINT SetTextAlign(HDC hdc, UINT align) {
  Dc* dc = dc_of(hdc);
  if (!dc || !meta_note(hdc, MetaOp::text_align, {static_cast<int32_t>(align)})) return 0;
  std::swap(dc->a.align, align);
  return align;
}
UINT GetTextAlign(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->a.align : 0;
}
int SetTextCharacterExtra(HDC hdc, int extra) {
  Dc* dc = dc_of(hdc);
  if (!dc || !meta_note(hdc, MetaOp::text_extra, {extra})) return 0x80000000;
  std::swap(dc->a.extra, extra);
  return extra;
}
int GetTextCharacterExtra(HDC hdc) {
  Dc* dc = dc_of(hdc);
  return dc ? dc->a.extra : 0x80000000;
}

namespace {
BOOL ext_text_out(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, int count,
                  const int16_t* dx) {
  Dc* dc = dc_of(hdc);
  Target t;
  if (!dc_target(dc, t)) return dc ? TRUE : FALSE;
  SizedFont* f = font_at(dc);
  if (!f) return FALSE;
  bool update_cp = (dc->a.align & TA_UPDATECP) != 0;
  if (update_cp) {
    x = dc->a.cur_x;
    y = dc->a.cur_y;
  }
  std::vector<uint32_t> chars = chars_of(text, count);
  std::vector<int> at = text_offsets(dc, *f->face, chars, dx);
  int width = at.back();
  int px = x, py = y;
  lp_to_dp(dc->a, px, py);
  px += t.ox;
  py += t.oy;
  UINT h = dc->a.align & 6, v = dc->a.align & 24;
  if (h == TA_RIGHT) px -= width;
  if (h == TA_CENTER) px -= width / 2;
  int top = v == TA_BASELINE ? py - f->tm.tmAscent : v == TA_BOTTOM ? py - f->tm.tmHeight : py;
  IRect box{px, top, px + width, top + f->tm.tmHeight};
  Target text_t = t;
  if (rect) {
    IRect r = user::offset(lp_rect_to_dp(dc->a, rect->left, rect->top, rect->right, rect->bottom),
                           t.ox, t.oy);
    if (options & ETO_OPAQUE) pat_fill(t, r, solid_ink(t, dc->a.bk), 0xF0);
    if (options & ETO_CLIPPED) text_t.clip.intersect(r);
  }
  if (dc->a.bk_mode == OPAQUE && !(rect && (options & ETO_OPAQUE)))
    pat_fill(text_t, box, solid_ink(t, dc->a.bk), 0xF0);
  Coverage cov(target_bounds(text_t));
  int base = top + f->tm.tmAscent;
  for (size_t i = 0; i < chars.size(); ++i) {
    const Glyph& g = drawn_glyph(*f->face, chars[i]);
    int pen = px + at[i];
    for (int gy = 0; gy < g.rows; ++gy) {
      int run = -1;
      for (int gx = 0; gx <= g.width; ++gx) {
        bool on = gx < g.width && g.bits[static_cast<size_t>(gy) * g.width + gx];
        if (on && run < 0) run = gx;
        if (!on && run >= 0) {
          cov.add(base - g.top + gy, pen + g.left + run, pen + g.left + gx);
          run = -1;
        }
      }
    }
  }
  if (f->tm.tmUnderlined)
    for (int k = 0; k < f->face->underline_size; ++k)
      cov.add(base + f->face->underline_pos + k, px, px + width);
  if (f->tm.tmStruckOut)
    for (int k = 0; k < f->face->underline_size; ++k)
      cov.add(base - f->face->strike_pos + k, px, px + width);
  paint_coverage(text_t, cov, solid_ink(t, dc->a.text), R2_COPYPEN);
  if (update_cp) {
    POINT p[2] = {{0, 0}, {user::clamp16(width), 0}};
    DPtoLP(hdc, p, 2);
    dc->a.cur_x += p[1].x - p[0].x;
  }
  target_changed(t);
  return TRUE;
}

// The text and its spacing as they are given; the font is the one the
// records selected before.
BOOL meta_text(Dc& dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, int count,
               const int16_t* dx) {
  if (!text || count < 0) count = 0;
  using F = TextField;
  std::vector<int32_t> n;
  std::vector<uint8_t> bytes;
  try {
    n.resize(F::dx);  // the sides stay 0 without a rectangle
    n[F::x] = x;
    n[F::y] = y;
    n[F::options] = static_cast<int32_t>(options);
    n[F::has_rect] = rect ? 1 : 0;
    if (rect) {
      n[F::left] = rect->left;
      n[F::top] = rect->top;
      n[F::right] = rect->right;
      n[F::bottom] = rect->bottom;
    }
    n[F::has_dx] = dx ? 1 : 0;
    if (dx) n.insert(n.end(), dx, dx + count);
    bytes.assign(text, text + count);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  if (!meta_add(dc, MetaOp::text_out, std::move(n), std::move(bytes))) return FALSE;
  if (dc.a.align & TA_UPDATECP) {
    // The position moves on by the text's width, as drawing would move it.
    SIZE size;
    if (dx) {
      for (int i = 0; i < count; ++i) dc.a.cur_x += dx[i];
    } else if (count && GetTextExtentPoint(dc.hdc, text, count, &size)) {
      dc.a.cur_x += size.cx;
    }
  }
  return TRUE;
}

}  // namespace

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, int count,
                const int16_t* dx) {
  if (Dc* m = meta_dc(hdc)) return meta_text(*m, x, y, options, rect, text, count, dx);
  try {
    return ext_text_out(hdc, x, y, options, rect, text, count, dx);
  } catch (const std::bad_alloc&) {
    return FALSE;  // out of memory: the call fails
  }
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count) {
  return ExtTextOut(hdc, x, y, 0, nullptr, text, count, nullptr);
}

namespace {
// The styles of a known face: those the catalogue holds, but one for the
// faces that were raster or vector fonts on Windows 3.1.
int enum_face(const std::string& name, bool first_only, FONTENUMPROC proc, LPARAM data) {
  std::vector<FontCatalogueFace> seen;
  int last = 1;
  for (int style = 0; style < 4; ++style) {
    FontFound found;
    if (!font_find_known(name, style & 1, style & 2, &found)) continue;
    if (found.windows && found.windows->was != FaceKind::truetype) first_only = true;
    const FontCatalogueFace& c = found.face;
    if (std::any_of(seen.begin(), seen.end(), [&](const FontCatalogueFace& s) {
          return s.path == c.path && s.index == c.index && s.bold == c.bold && s.italic == c.italic;
        }))
      continue;
    seen.push_back(c);
    LOGFONT lf;
    // The face as the system names it, whatever case it was asked in.
    std::strncpy(lf.lfFaceName, found.shown.c_str(), LF_FACESIZE - 1);
    lf.lfHeight = 16;
    lf.lfWeight = static_cast<int16_t>(c.bold ? FW_BOLD : FW_NORMAL);
    lf.lfItalic = c.italic;
    lf.lfCharSet = DEFAULT_CHARSET;
    auto f = open_font(lf, lf.lfHeight);
    if (!f) continue;
    lf.lfHeight = f->tm.tmHeight;
    lf.lfWidth = f->tm.tmAveCharWidth;
    lf.lfCharSet = f->tm.tmCharSet;
    lf.lfPitchAndFamily = static_cast<BYTE>(
        (f->tm.tmPitchAndFamily & 0xF0) |
        ((f->tm.tmPitchAndFamily & TMPF_FIXED_PITCH) ? VARIABLE_PITCH : FIXED_PITCH));
    int type = f->kind == FaceKind::truetype ? TRUETYPE_FONTTYPE
               : f->kind == FaceKind::raster ? RASTER_FONTTYPE
                                             : 0;
    last = proc(&lf, &f->tm, type, data);
    if (!last || first_only) break;
  }
  return last;
}
}  // namespace

int EnumFontFamilies(HDC hdc, LPCSTR family, FONTENUMPROC proc, LPARAM data) {
  if (!dc_of(hdc) || !proc) return 0;
  try {
    if (family) return enum_face(family, false, proc, data);
    int last = 1;
    for (const std::string& name : font_known_families()) {
      last = enum_face(name, true, proc, data);
      if (!last) break;
    }
    return last;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int EnumFonts(HDC hdc, LPCSTR face, FONTENUMPROC proc, LPARAM data) {
  return EnumFontFamilies(hdc, face, proc, data);
}

}  // namespace win
