// The machine's catalogue, with fontconfig set up to know the test font
// alone ("Liberation Sans"): fontconfig's nearest face of another family is
// no match, and answers are kept once found.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "win/gdi/gdi.h"
#include "win/user/testhost.h"

namespace {

using namespace win;

// Before anything in the program asks fontconfig, which reads it then.
const bool kConfigured = setenv("FONTCONFIG_FILE", PGN_FC_CONFIG, 1) == 0;

constexpr const char* kFontFile = PGN_GDI_FONTS "/LiberationSans-Regular.ttf";

// The file of fontconfig's own best match, whatever its family.
std::string fc_match(const char* family, bool italic) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern* m = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  FcChar8* file = nullptr;
  std::string out;
  if (m && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch)
    out = reinterpret_cast<const char*>(file);
  if (m) FcPatternDestroy(m);
  return out;
}

// Makes the configuration current (fontconfig holds its own reference).
void use_config(FcConfig* config) {
  ASSERT_TRUE(FcConfigSetCurrent(config));
  FcConfigDestroy(config);
}

std::vector<std::string> seen;  // LPARAM is 32 bits: no pointer travels in it
int note(const LOGFONT* lf, const TEXTMETRIC*, int, LPARAM) {
  seen.emplace_back(lf->lfFaceName);
  return 1;
}
std::vector<std::string> enumerated(HDC dc, const char* family) {
  seen.clear();
  EnumFontFamilies(dc, family, note, 0);
  return seen;
}

std::string family_shown(const char* face, BYTE italic = 0, BYTE pitch_family = 0) {
  HFONT f =
      CreateFont(-16, 0, 0, 0, FW_NORMAL, italic, 0, 0, ANSI_CHARSET, 0, 0, 0, pitch_family, face);
  std::string family = gdi_font_family(f);
  DeleteObject(f);
  return family;
}

TEST(MachineFontCatalogue, TakesOnlyTheFamilyAskedAndKeepsItsAnswers) {
  ASSERT_TRUE(kConfigured);
  UserTestHost host;
  gdi_attach();
  HDC dc = GetDC(0);
  // fontconfig answers the test font for any family; the catalogue only
  // for its own.
  ASSERT_EQ(fc_match("DejaVu Sans", false), kFontFile);
  ASSERT_EQ(fc_match("Liberation Serif", false), kFontFile);
  EXPECT_EQ(family_shown("Liberation Sans"), "Liberation Sans");
  EXPECT_EQ(family_shown("Arial"), "Liberation Sans");
  // Times New Roman's stand-in is not installed either: the first family.
  EXPECT_EQ(family_shown("DejaVu Serif", 0, VARIABLE_PITCH | FF_ROMAN), "Liberation Sans");
  EXPECT_EQ(enumerated(dc, "DejaVu Sans"), std::vector<std::string>());
  EXPECT_EQ(enumerated(dc, "Liberation Serif"), std::vector<std::string>());
  EXPECT_EQ(enumerated(dc, "Times New Roman"), std::vector<std::string>());
  const std::vector<std::string> all{"Arial", "MS Sans Serif", "Small Fonts", "System",
                                     "Liberation Sans"};
  EXPECT_EQ(enumerated(dc, nullptr), all);

  // With no fonts at all, what was found is still found: a new question
  // finds nothing.
  use_config(FcConfigCreate());
  ASSERT_EQ(fc_match("Liberation Sans", false), "");
  EXPECT_EQ(family_shown("Liberation Sans"), "Liberation Sans");
  EXPECT_EQ(family_shown("Arial"), "Liberation Sans");
  EXPECT_EQ(enumerated(dc, nullptr), all);
  EXPECT_EQ(family_shown("Liberation Sans", 1), "");
  // With the test font back, what was not found stays so.
  use_config(FcInitLoadConfigAndFonts());
  ASSERT_EQ(fc_match("Liberation Sans", true), kFontFile);
  EXPECT_EQ(family_shown("Liberation Sans", 1), "");

  ReleaseDC(0, dc);
  gdi_detach();
}

}  // namespace
