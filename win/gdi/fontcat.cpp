// The catalogues of installed faces, and the Windows faces over them: which
// font file shows a font, and which faces the display knows. Names here are
// in the Windows code page, as LOGFONT holds them; the machine's catalogue
// speaks UTF-8 to fontconfig.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "win/gdi/internal.h"
#include "win/kernel/codepage.h"

namespace win {
namespace gdi {
namespace {

// The machine's faces. Answers are kept: the installed fonts do not change
// while the player runs, and a match costs fontconfig a search.
class MachineCatalogue final : public FontCatalogue {
 public:
  bool find(const std::string& family, bool bold, bool italic, FontCatalogueFace* out) override {
    auto key = std::make_tuple(cp1252_upper(family), bold, italic);
    auto it = found_.find(key);
    if (it == found_.end()) it = found_.emplace(key, match(family, bold, italic)).first;
    if (!it->second) return false;
    if (out) *out = *it->second;
    return true;
  }

  std::vector<std::string> families() override {
    if (families_) return *families_;
    std::vector<std::string> names;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    for (int i = 0; set && i < set->nfont; ++i) {
      FcChar8* name = nullptr;
      std::string cp;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch &&
          utf8_to_cp1252(reinterpret_cast<const char*>(name), cp))
        names.push_back(cp);
    }
    if (set) FcFontSetDestroy(set);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return cp1252_upper(a) < cp1252_upper(b);
    });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) {
                              return cp1252_same_nocase(a, b);
                            }),
                names.end());
    families_ = names;
    return names;
  }

 private:
  // The scalable face of the family nearest to the weight and slant;
  // fontconfig's nearest face of another family is no match.
  static std::optional<FontCatalogueFace> match(const std::string& family, bool bold, bool italic) {
    std::string utf8 = cp1252_to_utf8(family);
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!m) return std::nullopt;
    std::optional<FontCatalogueFace> out;
    FcChar8* file = nullptr;
    FcChar8* got = nullptr;
    for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &got) == FcResultMatch; ++i) {
      std::string cp;
      if (!utf8_to_cp1252(reinterpret_cast<const char*>(got), cp) ||
          !cp1252_same_nocase(cp, family))
        continue;
      if (FcPatternGetString(m, FC_FILE, 0, &file) != FcResultMatch) break;
      int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, index = 0;
      FcPatternGetInteger(m, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(m, FC_SLANT, 0, &slant);
      FcPatternGetInteger(m, FC_INDEX, 0, &index);
      out = FontCatalogueFace{.family = cp,
                              .path = reinterpret_cast<const char*>(file),
                              .index = index,
                              .bold = weight >= FC_WEIGHT_DEMIBOLD,
                              .italic = slant != FC_SLANT_ROMAN};
      break;
    }
    FcPatternDestroy(m);
    return out;
  }

  std::map<std::tuple<std::string, bool, bool>, std::optional<FontCatalogueFace>> found_;
  std::optional<std::vector<std::string>> families_;
};

class ListCatalogue final : public FontCatalogue {
 public:
  explicit ListCatalogue(std::vector<FontCatalogueFace> faces) : faces_(std::move(faces)) {}

  bool find(const std::string& family, bool bold, bool italic, FontCatalogueFace* out) override {
    // A wrong slant is further off than a wrong weight.
    const FontCatalogueFace* best = nullptr;
    int best_cost = 4;
    for (const FontCatalogueFace& f : faces_) {
      if (!cp1252_same_nocase(f.family, family)) continue;
      int cost = (f.italic != italic ? 2 : 0) + (f.bold != bold ? 1 : 0);
      if (cost < best_cost) {
        best = &f;
        best_cost = cost;
      }
    }
    if (best && out) *out = *best;
    return best != nullptr;
  }

  std::vector<std::string> families() override {
    std::vector<std::string> names;
    for (const FontCatalogueFace& f : faces_)
      if (std::none_of(names.begin(), names.end(),
                       [&](const std::string& n) { return cp1252_same_nocase(n, f.family); }))
        names.push_back(f.family);
    return names;
  }

 private:
  std::vector<FontCatalogueFace> faces_;
};

struct Catalogues {
  MachineCatalogue machine;
  FontCatalogue* installed = nullptr;
};
Catalogues& cats() {
  static Catalogues c;
  return c;
}

// Windows faces and the families that stand in for them. The faces of their
// own come first, in the order they are enumerated; the others are names
// Windows took for one of them.
constexpr WindowsFace kWindowsFaces[] = {
    {"Arial", "Liberation Sans", FF_SWISS, ANSI_CHARSET, FaceKind::truetype, true},
    {"Courier New", "Liberation Mono", FF_MODERN, ANSI_CHARSET, FaceKind::truetype, true},
    {"Times New Roman", "Liberation Serif", FF_ROMAN, ANSI_CHARSET, FaceKind::truetype, true},
    {"Courier", "Liberation Mono", FF_MODERN, ANSI_CHARSET, FaceKind::raster, true},
    {"Fixedsys", "Liberation Mono", FF_MODERN, ANSI_CHARSET, FaceKind::raster, true},
    {"MS Sans Serif", "Liberation Sans", FF_SWISS, ANSI_CHARSET, FaceKind::raster, true},
    {"MS Serif", "Liberation Serif", FF_ROMAN, ANSI_CHARSET, FaceKind::raster, true},
    {"Small Fonts", "Liberation Sans", FF_SWISS, ANSI_CHARSET, FaceKind::raster, true},
    // Drawn in Latin letters: no stand-in has its Greek and signs at its codes.
    {"Symbol", "Liberation Serif", FF_DECORATIVE, SYMBOL_CHARSET, FaceKind::raster, true},
    {"System", "Liberation Sans", FF_SWISS, DEFAULT_CHARSET, FaceKind::raster, true},
    {"Terminal", "Liberation Mono", FF_MODERN, OEM_CHARSET, FaceKind::raster, true},
    {"Modern", "Liberation Mono", FF_MODERN, OEM_CHARSET, FaceKind::vector, true},
    {"Roman", "Liberation Serif", FF_ROMAN, OEM_CHARSET, FaceKind::vector, true},
    {"Script", "Liberation Serif", FF_SCRIPT, OEM_CHARSET, FaceKind::vector, true},
    {"Helv", "Liberation Sans", FF_SWISS, ANSI_CHARSET, FaceKind::raster, false},
    {"Tms Rmn", "Liberation Serif", FF_ROMAN, ANSI_CHARSET, FaceKind::raster, false},
    {"Helvetica", "Liberation Sans", FF_SWISS, ANSI_CHARSET, FaceKind::truetype, false},
    {"Times", "Liberation Serif", FF_ROMAN, ANSI_CHARSET, FaceKind::truetype, false},
    {"Swiss", "Liberation Sans", FF_SWISS, ANSI_CHARSET, FaceKind::truetype, false},
};

// The Windows face that shows a font without a known face, by its pitch and
// family, as Windows falls back.
const WindowsFace& generic_face(BYTE pitch_family) {
  const char* name = "Arial";
  switch (pitch_family & 0xF0) {
    case FF_ROMAN:
      name = "Times New Roman";
      break;
    case FF_MODERN:
      name = "Courier New";
      break;
    default:
      if ((pitch_family & 3) == FIXED_PITCH) name = "Courier New";
  }
  return *windows_face(name);
}

}  // namespace

FontCatalogue& font_catalogue() {
  Catalogues& c = cats();
  return c.installed ? *c.installed : c.machine;
}

const WindowsFace* windows_face(std::string_view name) {
  for (const WindowsFace& w : kWindowsFaces)
    if (cp1252_same_nocase(w.name, name)) return &w;
  return nullptr;
}

bool font_find_known(std::string_view name, bool bold, bool italic, FontFound* out) {
  if (name.empty()) return false;
  FontCatalogue& cat = font_catalogue();
  const WindowsFace* w = windows_face(name);
  // A Windows face installed under its own name is shown by itself.
  FontCatalogueFace face;
  if (!cat.find(std::string(name), bold, italic, &face) &&
      !(w && cat.find(w->stand_in, bold, italic, &face)))
    return false;
  std::string shown = w ? std::string(w->name) : face.family;
  *out = FontFound{.face = std::move(face), .shown = std::move(shown), .windows = w};
  return true;
}

bool font_find(const LOGFONT& lf, FontFound* out) {
  bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
  std::string_view name(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
  if (font_find_known(name, bold, italic, out)) return true;
  bool found = font_find_known(generic_face(lf.lfPitchAndFamily).name, bold, italic, out);
  if (!found) {
    for (const std::string& family : font_catalogue().families()) {
      found = font_find_known(family, bold, italic, out);
      if (found) break;
    }
  }
  // A face that was a raster or vector font answers as one whatever draws
  // it: the stock fonts are such faces.
  const WindowsFace* asked = windows_face(name);
  if (found && asked && asked->was != FaceKind::truetype) out->windows = asked;
  return found;
}

std::vector<std::string> font_known_families() {
  std::vector<std::string> names;
  FontFound found;
  for (const WindowsFace& w : kWindowsFaces)
    if (w.listed && font_find_known(w.name, false, false, &found)) names.push_back(w.name);
  for (const std::string& family : font_catalogue().families())
    if (!windows_face(family)) names.push_back(family);
  return names;
}

}  // namespace gdi

void gdi_set_font_catalogue(FontCatalogue* catalogue) { gdi::cats().installed = catalogue; }

std::unique_ptr<FontCatalogue> gdi_list_catalogue(std::vector<FontCatalogueFace> faces) {
  return std::make_unique<gdi::ListCatalogue>(std::move(faces));
}

}  // namespace win
