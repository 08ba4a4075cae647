// Faces the display knows through a catalogue of the test font: the font
// file stands for two installed families, "Liberation Sans" and "Liberation
// Serif", so that Windows faces of both kinds have a stand-in.
#include <cstring>
#include <string>
#include <vector>

#include "tests/win/gdi/gdi_fixture.h"
#include "win/kernel/config.h"

namespace gditest {
namespace {

constexpr const char* kFontFile = PGN_GDI_FONTS "/LiberationSans-Regular.ttf";

// One callback's answer, copied so that a test can look at it after the enumeration has returned.
// tmpf holds the low four bits of tmPitchAndFamily: the TMPF_ flags without the font family.
struct Seen {
  std::string face;
  int type;
  BYTE pitch_family, charset, tmpf;
  int16_t weight;
};
std::vector<Seen> seen;  // LPARAM is 32 bits: no pointer travels in it

// Counts everything in the list so far, so a test clears the list before it enumerates. The result
// is 0, which ends the enumeration, when the count reaches stop_after: with 2 the first call
// returns 1 and the second 0. A size never equals -1, so -1 lets the enumeration run to its end.
int note(const LOGFONT* lf, const TEXTMETRIC* tm, int type, LPARAM stop_after) {
  seen.push_back({lf->lfFaceName, type, lf->lfPitchAndFamily, lf->lfCharSet,
                  static_cast<BYTE>(tm->tmPitchAndFamily & 0x0F), lf->lfWeight});
  return static_cast<int>(seen.size()) != stop_after;
}

class FontCatalogueTest : public GdiTest {
 protected:
  // The layer has to be attached before it is given the catalogue. It gets a bare pointer; the
  // fixture stays the owner.
  void SetUp() override {
    GdiTest::SetUp();
    gdi_set_font_catalogue(catalogue.get());
    seen.clear();
  }
  // The layer lets go of the catalogue here, before the fixture's destructor frees it.
  void TearDown() override {
    gdi_set_font_catalogue(nullptr);
    GdiTest::TearDown();
  }
  // A negative height asks for an em of that many pixels, a positive one for a cell of that
  // height. pitch_family decides the face when the name is not known.
  static HFONT font(int height, const char* face, BYTE pitch_family = 0) {
    return CreateFont(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, pitch_family,
                      face);
  }
  // Built anew for each test. Both families share one file, so their names tell them apart but
  // their measurements do not.
  std::unique_ptr<FontCatalogue> catalogue =
      gdi_list_catalogue({{.family = "Liberation Sans", .path = kFontFile},
                          {.family = "Liberation Serif", .path = kFontFile}});
};

// TMPF_FIXED_PITCH means the opposite of its name: the bit is set when the pitch is variable. That
// is why all three masks carry it.
constexpr BYTE kTrueType = TMPF_TRUETYPE | TMPF_VECTOR | TMPF_FIXED_PITCH;  // and variable
constexpr BYTE kRaster = TMPF_FIXED_PITCH;
constexpr BYTE kVector = TMPF_VECTOR | TMPF_FIXED_PITCH;

TEST_F(FontCatalogueTest, AFaceIsKnownWhenItOrItsStandInIsInstalled) {
  // Names match whatever their case and come back in their proper spelling. The type, character
  // set and flags are those of the Windows face asked for, so System is reported as a raster font
  // although the only file behind it is TrueType.
  struct Case {
    const char* asked;
    const char* face;  // as enumerated; null: not known
    int type;
    BYTE pitch_family, charset, tmpf;
  } cases[] = {
      {"Arial", "Arial", TRUETYPE_FONTTYPE, VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, kTrueType},
      {"times new roman", "Times New Roman", TRUETYPE_FONTTYPE, VARIABLE_PITCH | FF_ROMAN,
       ANSI_CHARSET, kTrueType},
      {"Liberation Sans", "Liberation Sans", TRUETYPE_FONTTYPE, VARIABLE_PITCH | FF_SWISS,
       ANSI_CHARSET, kTrueType},
      {"System", "System", RASTER_FONTTYPE, VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, kRaster},
      {"Helv", "Helv", RASTER_FONTTYPE, VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET, kRaster},
      {"Tms Rmn", "Tms Rmn", RASTER_FONTTYPE, VARIABLE_PITCH | FF_ROMAN, ANSI_CHARSET, kRaster},
      {"Roman", "Roman", 0, VARIABLE_PITCH | FF_ROMAN, OEM_CHARSET, kVector},
      {"small fonts", "Small Fonts", RASTER_FONTTYPE, VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET,
       kRaster},
      {"Symbol", "Symbol", RASTER_FONTTYPE, VARIABLE_PITCH | FF_DECORATIVE, SYMBOL_CHARSET,
       kRaster},
      {"Script", "Script", 0, VARIABLE_PITCH | FF_SCRIPT, OEM_CHARSET, kVector},
      {"Courier New", nullptr, 0, 0, 0, 0},  // Liberation Mono is not installed
      {"Terminal", nullptr, 0, 0, 0, 0},
      {"No Such Face", nullptr, 0, 0, 0, 0},
      {"", nullptr, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    seen.clear();
    // The result is 1 for an unknown face as well, since no callback returned 0. Only the list of
    // what was seen tells known from unknown.
    EXPECT_EQ(EnumFontFamilies(screen, c.asked, note, -1), 1) << c.asked;
    if (!c.face) {
      EXPECT_TRUE(seen.empty()) << c.asked;
      continue;
    }
    // The test font has its regular style only.
    ASSERT_EQ(seen.size(), 1u) << c.asked;
    EXPECT_EQ(seen[0].face, c.face);
    EXPECT_EQ(seen[0].type, c.type) << c.asked;
    EXPECT_EQ(seen[0].pitch_family, c.pitch_family) << c.asked;
    EXPECT_EQ(seen[0].charset, c.charset) << c.asked;
    EXPECT_EQ(seen[0].tmpf, c.tmpf) << c.asked;
    EXPECT_EQ(seen[0].weight, FW_NORMAL) << c.asked;
  }
}

TEST_F(FontCatalogueTest, EnumeratingAllGivesEachKnownFamilyOnce) {
  EXPECT_EQ(EnumFontFamilies(screen, nullptr, note, -1), 1);
  std::vector<std::string> faces;
  for (const Seen& s : seen) faces.push_back(s.face);
  // The order counts: Windows faces first, then the installed families. Helv and Tms Rmn can be
  // asked for by name but are not listed here, while MS Sans Serif and MS Serif are. Courier New
  // and Terminal are missing because nothing stands in for them.
  EXPECT_EQ(faces, (std::vector<std::string>{"Arial", "Times New Roman", "MS Sans Serif",
                                             "MS Serif", "Small Fonts", "Symbol", "System", "Roman",
                                             "Script", "Liberation Sans", "Liberation Serif"}));
  // EnumFonts answers the same, and a callback's 0 ends either.
  seen.clear();
  // The callback returns 0 at the second face, and that 0 becomes the result of the whole call.
  EXPECT_EQ(EnumFonts(screen, nullptr, note, 2), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].face, "Times New Roman");
  seen.clear();
  EXPECT_EQ(EnumFonts(screen, "Helv", note, -1), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].type, RASTER_FONTTYPE);
}

TEST_F(FontCatalogueTest, TrueTypeIsAnsweredByTheFaceAndItsPast) {
  struct Case {
    const char* face;
    bool true_type;
  } cases[] = {{"Arial", true}, {"Liberation Serif", true}, {"System", false},
               {"Helv", false}, {"MS Serif", false},        {"Roman", false}};
  for (const Case& c : cases) {
    HFONT f = font(-16, c.face);
    HGDIOBJ old = SelectObject(screen, f);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(screen, &tm)) << c.face;
    EXPECT_EQ((tm.tmPitchAndFamily & TMPF_TRUETYPE) != 0, c.true_type) << c.face;
    // A null buffer of size 0 asks only for the size needed; 0 means that the font has no outline
    // metrics. The answer must agree with the TMPF_TRUETYPE bit above.
    EXPECT_EQ(GetOutlineTextMetrics(screen, 0, nullptr) != 0, c.true_type) << c.face;
    // The font is taken out of the DC before it is deleted, as GDI requires of any selected
    // object.
    SelectObject(screen, old);
    DeleteObject(f);
  }
  // The stock fonts were raster fonts.
  TEXTMETRIC tm;
  for (int stock : {SYSTEM_FONT, ANSI_VAR_FONT, ANSI_FIXED_FONT}) {
    // Stock fonts belong to the system, so they are selected without being deleted afterwards.
    SelectObject(screen, GetStockObject(stock));
    ASSERT_TRUE(GetTextMetrics(screen, &tm));
    EXPECT_EQ(tm.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_VECTOR), 0) << stock;
  }
  SelectObject(screen, GetStockObject(SYSTEM_FONT));
}

TEST_F(FontCatalogueTest, OutlineMetricsScaleTheFontTables) {
  // The test font: 2048 units an em; hhea ascender 1854, descender -434,
  // line gap 67; OS/2 typographic 1491, -431, 307.
  struct Case {
    // Negative, so the number of pixels an em: each table value is multiplied by it and divided by
    // 2048. At -2048 the factor is 1 and the table values come out unchanged.
    int height;
    int16_t mac_ascent, mac_descent;
    UINT mac_gap;
    int16_t ascent, descent;
    UINT gap;
  } cases[] = {
      {-2048, 1854, -434, 67, 1491, -431, 307},
      {-16, 14, -3, 1, 12, -3, 2},  // 14.48, -3.39, 0.52; 11.65, -3.37, 2.40
      {-36, 33, -8, 1, 26, -8, 5},  // 32.59, -7.63, 1.18; 26.21, -7.58, 5.40
  };
  for (const Case& c : cases) {
    HFONT f = font(c.height, "Arial");
    HGDIOBJ old = SelectObject(screen, f);
    EXPECT_EQ(GetOutlineTextMetrics(screen, 0, nullptr), sizeof(OUTLINETEXTMETRIC));
    OUTLINETEXTMETRIC otm;
    ASSERT_EQ(GetOutlineTextMetrics(screen, sizeof otm, &otm), sizeof otm) << c.height;
    EXPECT_EQ(otm.otmSize, sizeof otm);
    // The em square is in font units and stays 2048 at every height.
    EXPECT_EQ(otm.otmEMSquare, 2048u);
    EXPECT_EQ(otm.otmMacAscent, c.mac_ascent) << c.height;
    EXPECT_EQ(otm.otmMacDescent, c.mac_descent) << c.height;
    EXPECT_EQ(otm.otmMacLineGap, c.mac_gap) << c.height;
    EXPECT_EQ(otm.otmAscent, c.ascent) << c.height;
    EXPECT_EQ(otm.otmDescent, c.descent) << c.height;
    EXPECT_EQ(otm.otmLineGap, c.gap) << c.height;
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(screen, &tm));
    // The TEXTMETRIC inside the outline metrics has to match GetTextMetrics byte for byte, not
    // just in the fields checked above.
    EXPECT_EQ(std::memcmp(&otm.otmTextMetrics, &tm, sizeof tm), 0) << c.height;
    SelectObject(screen, old);
    DeleteObject(f);
  }
  // A short buffer takes what fits; a size of 0 asks the size needed.
  HFONT f = font(-16, "Arial");
  SelectObject(screen, f);
  OUTLINETEXTMETRIC otm;
  // A marker: if the call wrote past its 4 bytes as far as this field, the 7 would be gone.
  otm.otmEMSquare = 7;
  EXPECT_EQ(GetOutlineTextMetrics(screen, 4, &otm), 4u);
  // Even a cut answer tells the full size, not the number of bytes copied.
  EXPECT_EQ(otm.otmSize, sizeof otm);
  EXPECT_EQ(otm.otmEMSquare, 7u);
  // Another marker: with a size of 0 the buffer must stay untouched although its address is given.
  otm.otmSize = 0;
  EXPECT_EQ(GetOutlineTextMetrics(screen, 0, &otm), sizeof otm);
  EXPECT_EQ(otm.otmSize, 0u);
  SelectObject(screen, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(FontCatalogueTest, OutlineMetricsAreLogicalUnderScaling) {
  // Two device pixels a logical unit: the font is 32 pixels an em, each
  // value scaled there (hhea 1854, -434, 67; OS/2 1491, -431, 307 of 2048)
  // and halved, halves away from 0.
  HFONT f = font(-16, "Arial");
  SelectObject(screen, f);
  SetMapMode(screen, MM_ANISOTROPIC);
  // Window extent 1 to viewport extent 2 gives the two device pixels a unit. The font was created
  // before this, so its height has to be scaled when it is measured, not when it is made.
  SetWindowExtEx(screen, 1, 1, nullptr);
  SetViewportExtEx(screen, 2, 2, nullptr);
  OUTLINETEXTMETRIC otm;
  ASSERT_EQ(GetOutlineTextMetrics(screen, sizeof otm, &otm), sizeof otm);
  EXPECT_EQ(otm.otmEMSquare, 2048u);
  // This value shows where the rounding happens: scaled straight to 16 pixels an em, the ascender
  // would be 14.48 and give 14.
  EXPECT_EQ(otm.otmMacAscent, 15);   // 28.97 -> 29 -> 14.5
  EXPECT_EQ(otm.otmMacDescent, -4);  // -6.78 -> -7 -> -3.5
  EXPECT_EQ(otm.otmMacLineGap, 1u);  // 1.05 -> 1 -> 0.5
  EXPECT_EQ(otm.otmAscent, 12);      // 23.30 -> 23 -> 11.5
  EXPECT_EQ(otm.otmDescent, -4);     // -6.73 -> -7 -> -3.5
  EXPECT_EQ(otm.otmLineGap, 3u);     // 4.80 -> 5 -> 2.5
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(screen, &tm));
  // The height is halved as a sum, 36 to 18; adding the halved parts, 15 and 4, would give 19.
  EXPECT_EQ(tm.tmHeight, 18);  // 1854 + 434 at 32 of 2048: 29 + 7 -> 18
  EXPECT_EQ(std::memcmp(&otm.otmTextMetrics, &tm, sizeof tm), 0);
  SetMapMode(screen, MM_TEXT);
  SelectObject(screen, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(FontCatalogueTest, TheCharacterSetIsTheFacesOwnUnlessItHasTheOneAsked) {
  struct Case {
    const char* face;
    BYTE asked, answered;
  } cases[] = {
      {"Arial", ANSI_CHARSET, ANSI_CHARSET},     {"Arial", DEFAULT_CHARSET, ANSI_CHARSET},
      {"Arial", SYMBOL_CHARSET, ANSI_CHARSET},  // the file lists no symbol code page
      {"Arial", SHIFTJIS_CHARSET, ANSI_CHARSET}, {"Liberation Sans", OEM_CHARSET, ANSI_CHARSET},
      {"Symbol", ANSI_CHARSET, SYMBOL_CHARSET},  {"Symbol", SYMBOL_CHARSET, SYMBOL_CHARSET},
      {"Roman", ANSI_CHARSET, OEM_CHARSET},      {"Script", DEFAULT_CHARSET, OEM_CHARSET},
      {"System", OEM_CHARSET, ANSI_CHARSET},
  };
  // Makes a new font for each question, so a changed system character set is taken into account.
  // The check inside is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  auto answered = [&](const char* face, BYTE asked) {
    HFONT f = CreateFont(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, asked, 0, 0, 0, 0, face);
    SelectObject(screen, f);
    TEXTMETRIC tm;
    EXPECT_TRUE(GetTextMetrics(screen, &tm)) << face;
    SelectObject(screen, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    return tm.tmCharSet;
  };
  for (const Case& c : cases)
    EXPECT_EQ(answered(c.face, c.asked), c.answered) << c.face << " " << int{c.asked};
  // System has the system's character set; other faces keep theirs.
  host_config().charset = SHIFTJIS_CHARSET;
  EXPECT_EQ(answered("System", SHIFTJIS_CHARSET), SHIFTJIS_CHARSET);
  EXPECT_EQ(answered("System", ANSI_CHARSET), SHIFTJIS_CHARSET);
  EXPECT_EQ(answered("MS Sans Serif", SHIFTJIS_CHARSET), ANSI_CHARSET);
  // Put back before the test ends, so that later tests start from the ANSI setting. A failed
  // EXPECT above does not skip this line.
  host_config().charset = ANSI_CHARSET;
}

TEST_F(FontCatalogueTest, TheFaceNameIsSpeltAsTheSystemSpellsIt) {
  struct Case {
    const char* asked;
    // Matters only for the unknown name, where FF_ROMAN leads to Times New Roman. The answer is
    // the Windows face, not the family that stands in for it.
    BYTE pitch_family;
    const char* answered;
  } cases[] = {
      {"arial", 0, "Arial"},
      {"TMS RMN", 0, "Tms Rmn"},
      {"liberation serif", 0, "Liberation Serif"},
      {"No Such Face", VARIABLE_PITCH | FF_ROMAN, "Times New Roman"},
  };
  for (const Case& c : cases) {
    HFONT f = font(-16, c.asked, c.pitch_family);
    SelectObject(screen, f);
    char face[LF_FACESIZE] = {};
    // The count leaves out the closing null: 5 for "Arial".
    EXPECT_EQ(GetTextFace(screen, sizeof face, face), static_cast<int>(std::strlen(c.answered)));
    EXPECT_STREQ(face, c.answered) << c.asked;
    SelectObject(screen, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
  }
}

TEST_F(FontCatalogueTest, AFaceThatCannotBeOpenedIsNotTriedAgainAtThatHeight) {
  auto broken = gdi_list_catalogue({{.family = "Broken", .path = PGN_GDI_FONTS "/none.ttf"}});
  gdi_set_font_catalogue(broken.get());
  HFONT f = font(-16, "Broken");
  SelectObject(screen, f);
  TEXTMETRIC tm;
  EXPECT_FALSE(GetTextMetrics(screen, &tm));
  // Now the family is a file that opens: the font keeps its failure at that
  // height, and finds the face at another and in a new font.
  auto mended = gdi_list_catalogue({{.family = "Broken", .path = kFontFile}});
  gdi_set_font_catalogue(mended.get());
  EXPECT_FALSE(GetTextMetrics(screen, &tm));
  EXPECT_EQ(GetTextExtent(screen, "A", 1), 0u);
  // Doubling the scale makes the same font 32 pixels an em, a height at which it has not failed
  // yet.
  SetMapMode(screen, MM_ANISOTROPIC);
  SetWindowExtEx(screen, 1, 1, nullptr);
  SetViewportExtEx(screen, 2, 2, nullptr);
  EXPECT_TRUE(GetTextMetrics(screen, &tm));
  // Back to one pixel a unit, so that the new font is measured at 16 pixels, the height at which
  // the old one keeps failing.
  SetMapMode(screen, MM_TEXT);
  HFONT again = font(-16, "Broken");
  SelectObject(screen, again);
  ASSERT_TRUE(GetTextMetrics(screen, &tm));
  // 1854 and 434 units at 16 of 2048 are 14.48 and 3.39: 14 + 3.
  EXPECT_EQ(tm.tmHeight, 17);
  SelectObject(screen, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
  DeleteObject(again);
  // The local catalogues are freed when this test returns, so the layer is given the fixture's own
  // again first.
  gdi_set_font_catalogue(catalogue.get());
}

TEST_F(FontCatalogueTest, TheLargeHeightProbeIsASixteenBitHeight) {
  // 65500 as a 16-bit height is -36: a font 36 pixels an em.
  struct Case {
    const char* face;
    bool true_type;
  } cases[] = {{"Arial", true}, {"System", false}};
  for (const Case& c : cases) {
    // 65500 - 65536 = -36, so both fonts should be the same in every measurement.
    HFONT probe = font(65500, c.face), plain = font(-36, c.face);
    LOGFONT lf;
    ASSERT_EQ(GetObject(probe, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -36);
    TEXTMETRIC a, b;
    SelectObject(screen, probe);
    ASSERT_TRUE(GetTextMetrics(screen, &a));
    SelectObject(screen, plain);
    ASSERT_TRUE(GetTextMetrics(screen, &b));
    EXPECT_EQ(a.tmHeight, 41) << c.face;  // 1854 + 434 units at 36 of 2048: 33 + 8
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << c.face;
    EXPECT_EQ((a.tmPitchAndFamily & TMPF_TRUETYPE) != 0, c.true_type) << c.face;
    SelectObject(screen, GetStockObject(SYSTEM_FONT));
    DeleteObject(probe);
    DeleteObject(plain);
  }
}

TEST_F(FontCatalogueTest, TheFamilyThatShowsAFont) {
  struct Case {
    const char* face;
    BYTE pitch_family;
    const char* family;
  } cases[] = {
      {"Times New Roman", 0, "Liberation Serif"},
      {"Arial", 0, "Liberation Sans"},
      {"MS Serif", 0, "Liberation Serif"},
      {"No Such Face", VARIABLE_PITCH | FF_ROMAN, "Liberation Serif"},  // as Times New Roman
      {"No Such Face", VARIABLE_PITCH | FF_SWISS, "Liberation Sans"},
      // Nor Courier New's stand-in: the catalogue's first family.
      {"Courier New", FIXED_PITCH | FF_MODERN, "Liberation Sans"},
  };
  for (const Case& c : cases) {
    // The family is asked of the font handle alone; the font need not be selected into a DC.
    HFONT f = font(-13, c.face, c.pitch_family);
    EXPECT_EQ(gdi_font_family(f), c.family) << c.face;
    DeleteObject(f);
  }
  EXPECT_EQ(gdi_font_family(0), "");
  // A font keeps the face it found; without faces none shows a new one.
  HFONT used = font(-13, "Times New Roman"), unused = font(-13, "Times New Roman");
  SelectObject(screen, used);
  TEXTMETRIC tm;
  // Measuring makes this font find its face while the catalogue still has families. The other font
  // is left untouched until the catalogue is empty.
  ASSERT_TRUE(GetTextMetrics(screen, &tm));
  auto empty = gdi_list_catalogue({});
  gdi_set_font_catalogue(empty.get());
  EXPECT_EQ(gdi_font_family(used), "Liberation Serif");
  EXPECT_EQ(gdi_font_family(unused), "");
  SelectObject(screen, unused);
  EXPECT_FALSE(GetTextMetrics(screen, &tm));
  seen.clear();
  // With an empty catalogue even the Windows faces disappear, since nothing can stand in for them.
  EnumFontFamilies(screen, nullptr, note, -1);
  EXPECT_TRUE(seen.empty());
  SelectObject(screen, GetStockObject(SYSTEM_FONT));
  DeleteObject(used);
  DeleteObject(unused);
}

}  // namespace
}  // namespace gditest
