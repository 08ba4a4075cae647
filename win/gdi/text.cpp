// Fonts and text through FreeType, in the faces the font catalogue finds
// (fontcat.cpp). Glyphs are drawn without smoothing, as on a Windows 3.1
// display; text is in the Windows code page.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "win/gdi/internal.h"
#include "win/kernel/codepage.h"
#include "win/kernel/config.h"

namespace win {
namespace gdi {

struct Glyph {
  int left = 0, top = 0, width = 0, rows = 0, advance = 0;
  std::vector<uint8_t> bits;  // one byte a pixel
};

// What a face answers as: TrueType outlines, a raster font, or a vector one.
enum class FaceKind : uint8_t { truetype, raster, vector };

struct FontFace {
  FT_Face face = nullptr;
  bool fake_bold = false, fake_italic = false;
  FaceKind kind = FaceKind::truetype;
  TEXTMETRIC tm;
  std::string name;    // the face name GetTextFace answers
  std::string family;  // the catalogue's family of the face drawn
  int ppem = 1;        // pixels an em
  int underline_pos = 0, underline_size = 1, strike_pos = 0;
  std::map<uint32_t, Glyph> glyphs;
  ~FontFace() {
    if (face) FT_Done_Face(face);
  }
  // Font units to device pixels at the face's size.
  int px(double units) const {
    return static_cast<int>(std::lround(units * ppem / face->units_per_EM));
  }
};

namespace {

struct Library {
  FT_Library ft = nullptr;
  Library() { FT_Init_FreeType(&ft); }
};
Library& lib() {
  static Library l;
  return l;
}

// The kind a face answers as: a Windows face as it was on Windows 3.1 when
// that was a raster or vector font; otherwise by its file.
FaceKind kind_of(FT_Face face, const WindowsFace* windows) {
  if (windows && windows->was == FaceWas::raster) return FaceKind::raster;
  if (windows && windows->was == FaceWas::vector) return FaceKind::vector;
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

BYTE charset_of(FT_Face face, const WindowsFace* windows) {
  if (windows)
    return windows->charset == DEFAULT_CHARSET ? host_config().charset : windows->charset;
  for (int i = 0; i < face->num_charmaps; ++i)
    if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) return SYMBOL_CHARSET;
  return ANSI_CHARSET;
}

// The face of a font at a height in device units (lfHeight's sign rule).
std::shared_ptr<FontFace> open_face(const LOGFONT& lf, int device_height) {
  FontFound found;
  if (!font_find(lf, &found)) return nullptr;
  auto f = std::make_shared<FontFace>();
  if (!lib().ft || FT_New_Face(lib().ft, found.face.path.c_str(), found.face.index, &f->face))
    return nullptr;
  bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
  f->fake_bold = bold && !found.face.bold;
  f->fake_italic = italic && !found.face.italic;
  f->name = found.shown;
  f->family = found.face.family;
  f->kind = kind_of(f->face, found.windows);
  // Heights: above 0 the cell (ascent and descent of Windows), below 0 the em.
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f->face, FT_SFNT_OS2));
  const TT_HoriHeader* hhea =
      static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(f->face, FT_SFNT_HHEA));
  double upem = f->face->units_per_EM;
  double asc = os2 ? os2->usWinAscent : f->face->ascender;
  double desc = os2 ? os2->usWinDescent : -f->face->descender;
  int height = device_height == 0 ? 16 : device_height;
  double ppem = height > 0 ? height * upem / (asc + desc) : -height;
  int px = std::max(1, static_cast<int>(std::lround(ppem)));
  f->ppem = px;
  // The width follows the height: faces keep their own proportions.
  FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(px));
  double scale = px / upem;
  TEXTMETRIC& tm = f->tm;
  tm.tmAscent = static_cast<int16_t>(std::lround(asc * scale));
  tm.tmDescent = static_cast<int16_t>(std::lround(desc * scale));
  tm.tmHeight = static_cast<int16_t>(tm.tmAscent + tm.tmDescent);
  tm.tmInternalLeading = static_cast<int16_t>(std::max(0, tm.tmHeight - px));
  double gap = hhea ? hhea->Line_Gap - ((asc + desc) - (hhea->Ascender - hhea->Descender)) : 0;
  tm.tmExternalLeading = static_cast<int16_t>(std::max(0L, std::lround(gap * scale)));
  tm.tmAveCharWidth = static_cast<int16_t>(
      std::lround((os2 ? os2->xAvgCharWidth : f->face->max_advance_width / 2) * scale));
  tm.tmMaxCharWidth = static_cast<int16_t>(std::lround(f->face->max_advance_width * scale));
  tm.tmWeight = static_cast<int16_t>(bold ? FW_BOLD : FW_NORMAL);
  if (lf.lfWeight) tm.tmWeight = lf.lfWeight;
  tm.tmItalic = italic;
  tm.tmUnderlined = lf.lfUnderline;
  tm.tmStruckOut = lf.lfStrikeOut;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x80;
  tm.tmBreakChar = 0x20;
  bool fixed = FT_IS_FIXED_WIDTH(f->face);
  BYTE family = found.windows ? found.windows->family : family_of(f->face, os2);
  BYTE kind = f->kind == FaceKind::truetype ? TMPF_TRUETYPE | TMPF_VECTOR
              : f->kind == FaceKind::vector ? TMPF_VECTOR
                                            : 0;
  tm.tmPitchAndFamily = static_cast<BYTE>(family | kind | (fixed ? 0 : TMPF_FIXED_PITCH));
  // The character set asked for, or the face's own when any would do.
  tm.tmCharSet =
      lf.lfCharSet == DEFAULT_CHARSET ? charset_of(f->face, found.windows) : lf.lfCharSet;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  f->underline_size =
      std::max(1, static_cast<int>(std::lround(f->face->underline_thickness * scale)));
  f->underline_pos =
      std::max(1, static_cast<int>(std::lround(-f->face->underline_position * scale)));
  f->strike_pos =
      os2 ? static_cast<int>(std::lround(os2->yStrikeoutPosition * scale)) : tm.tmAscent / 3;
  return f;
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
// keeps a face for each height it has been used at.
FontFace* face_of(Dc* dc) {
  Object* o = obj(dc->a.font, Kind::font);
  if (!o) o = obj(gs().stock[SYSTEM_FONT], Kind::font);
  Font& font = *o->font;
  int h = std::clamp(to_device_y(dc->a, font.lf.lfHeight), -32767, 32767);
  if (h == 0 && font.lf.lfHeight != 0) h = font.lf.lfHeight < 0 ? -1 : 1;
  auto& face = font.faces[h];
  if (!face) face = open_face(font.lf, h);
  return face.get();
}

const Glyph& glyph(FontFace& f, uint32_t ch) {
  auto it = f.glyphs.find(ch);
  if (it != f.glyphs.end()) return it->second;
  Glyph g;
  FT_Matrix shear{0x10000, f.fake_italic ? 0x5800 : 0, 0, 0x10000};
  FT_Set_Transform(f.face, &shear, nullptr);
  if (FT_Load_Char(f.face, ch, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) == 0) {
    FT_GlyphSlot s = f.face->glyph;
    if (f.fake_bold && s->format == FT_GLYPH_FORMAT_OUTLINE) FT_Outline_Embolden(&s->outline, 64);
    if (FT_Render_Glyph(s, FT_RENDER_MODE_MONO) == 0) {
      g.left = s->bitmap_left;
      g.top = s->bitmap_top;
      g.width = static_cast<int>(s->bitmap.width);
      g.rows = static_cast<int>(s->bitmap.rows);
      g.bits.resize(static_cast<size_t>(g.width) * g.rows);
      for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x)
          g.bits[static_cast<size_t>(y) * g.width + x] =
              (s->bitmap.buffer[y * s->bitmap.pitch + (x >> 3)] >> (7 - (x & 7))) & 1;
    }
    g.advance = static_cast<int>((s->advance.x + 32) >> 6) + (f.fake_bold ? 1 : 0);
  }
  return f.glyphs.emplace(ch, std::move(g)).first->second;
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
  // Faces belong to their font objects, which the table's reset frees.
}

}  // namespace gdi

using namespace gdi;

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return 0;
  gdi_attach();
  Object* o;
  HFONT h = obj_new(Kind::font, &o);
  if (!h) return 0;
  o->font = std::make_unique<Font>();
  o->font->lf = *lf;
  o->font->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return h;
}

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
TEXTMETRIC logical_metrics(const DcAttrs& a, const FontFace& f) {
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
  FontFace* f = face_of(dc);
  if (!f) return FALSE;
  *out = logical_metrics(dc->a, *f);
  return TRUE;
}

UINT GetOutlineTextMetrics(HDC hdc, UINT size, OUTLINETEXTMETRIC* out) {
  Dc* dc = dc_of(hdc);
  FontFace* f = dc ? face_of(dc) : nullptr;
  if (!f || f->kind != FaceKind::truetype) return 0;
  if (!out) return sizeof(OUTLINETEXTMETRIC);
  const DcAttrs& a = dc->a;
  FT_Face face = f->face;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  // Font units to logical units, down and across.
  auto y = [&](double units) { return user::clamp16(to_logical_y(a, f->px(units))); };
  auto x = [&](double units) { return user::clamp16(to_logical_x(a, f->px(units))); };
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
  for (const auto& [height, face] : o->font->faces)
    if (face) return face->family;
  FontFound found;
  return font_find(o->font->lf, &found) ? found.face.family : std::string();
}

int GetTextFace(HDC hdc, int size, LPSTR out) {
  Dc* dc = dc_of(hdc);
  FontFace* f = dc ? face_of(dc) : nullptr;
  if (!f || !out || size <= 0) return 0;
  std::strncpy(out, f->name.c_str(), static_cast<size_t>(size - 1));
  out[size - 1] = 0;
  return static_cast<int>(std::strlen(out));
}

BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, SIZE* out) {
  Dc* dc = dc_of(hdc);
  FontFace* f = dc ? face_of(dc) : nullptr;
  if (!f || !out) return FALSE;
  int w = text_width(dc, *f, chars_of(text, count), nullptr);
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
  FontFace* f = face_of(dc);
  if (!f) return FALSE;
  bool update_cp = (dc->a.align & TA_UPDATECP) != 0;
  if (update_cp) {
    x = dc->a.cur_x;
    y = dc->a.cur_y;
  }
  std::vector<uint32_t> chars = chars_of(text, count);
  std::vector<int> at = text_offsets(dc, *f, chars, dx);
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
    const Glyph& g = glyph(*f, chars[i]);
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
    for (int k = 0; k < f->underline_size; ++k)
      cov.add(base + f->underline_pos + k, px, px + width);
  if (f->tm.tmStruckOut)
    for (int k = 0; k < f->underline_size; ++k) cov.add(base - f->strike_pos + k, px, px + width);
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
    if (found.windows && found.windows->was != FaceWas::outline) first_only = true;
    const FontCatalogueFace& c = found.face;
    if (std::any_of(seen.begin(), seen.end(), [&](const FontCatalogueFace& s) {
          return s.path == c.path && s.index == c.index && s.bold == c.bold && s.italic == c.italic;
        }))
      continue;
    seen.push_back(c);
    LOGFONT lf;
    const WindowsFace* w = found.windows;
    // The face as the system names it, whatever case it was asked in.
    std::string proper = w ? w->name : c.family;
    std::strncpy(lf.lfFaceName, proper.c_str(), LF_FACESIZE - 1);
    lf.lfHeight = 16;
    lf.lfWeight = static_cast<int16_t>(c.bold ? FW_BOLD : FW_NORMAL);
    lf.lfItalic = c.italic;
    lf.lfCharSet = DEFAULT_CHARSET;
    auto f = open_face(lf, lf.lfHeight);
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
