// Text in the test font shipped with the tests (a copy of Liberation Sans,
// SIL Open Font License), so layout does not depend on the machine's fonts.
#include <cstring>
#include <vector>

#include "tests/win/gdi/gdi_fixture.h"

namespace gditest {
namespace {

class TextTest : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    gdi_set_font_catalogue(catalogue.get());
    RECT r{0, 0, 640, 480};
    FillRect(screen, &r, GetStockObject(WHITE_BRUSH));
  }
  void TearDown() override {
    gdi_set_font_catalogue(nullptr);
    GdiTest::TearDown();
  }
  std::unique_ptr<FontCatalogue> catalogue = gdi_list_catalogue(
      {{.family = "Pgn Test Sans", .path = PGN_GDI_FONTS "/LiberationSans-Regular.ttf"}});
  HFONT font(int height, int weight = FW_NORMAL, BYTE italic = 0, BYTE underline = 0,
             BYTE strike = 0) {
    return CreateFont(height, 0, 0, 0, weight, italic, underline, strike, ANSI_CHARSET, 0, 0, 0,
                      VARIABLE_PITCH | FF_SWISS, "Pgn Test Sans");
  }
};

TEST_F(TextTest, MetricsAndExtents) {
  HFONT f = font(-16);
  HGDIOBJ old = SelectObject(screen, f);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(screen, &tm));
  // Liberation Sans: win ascent 1854, descent 434 of 2048 units, at 16 pixels an em.
  EXPECT_EQ(tm.tmAscent, 14);
  EXPECT_EQ(tm.tmDescent, 3);
  EXPECT_EQ(tm.tmHeight, 17);
  EXPECT_EQ(tm.tmInternalLeading, 1);
  EXPECT_EQ(tm.tmPitchAndFamily & (TMPF_TRUETYPE | TMPF_FIXED_PITCH),
            TMPF_TRUETYPE | TMPF_FIXED_PITCH);
  char face[40];
  EXPECT_EQ(GetTextFace(screen, sizeof face, face), 13);
  EXPECT_STREQ(face, "Pgn Test Sans");
  DWORD e = GetTextExtent(screen, "Hello", 5);
  EXPECT_EQ(HIWORD(e), 17);
  int plain = LOWORD(e);
  EXPECT_GT(plain, 20);
  EXPECT_EQ(LOWORD(GetTextExtent(screen, "Hel", 3)) + LOWORD(GetTextExtent(screen, "lo", 2)), plain)
      << "pieces add up";
  SetTextCharacterExtra(screen, 2);
  EXPECT_EQ(LOWORD(GetTextExtent(screen, "Hello", 5)), plain + 10);
  EXPECT_EQ(LOWORD(GetTextExtent(screen, "Hel", 3)) + LOWORD(GetTextExtent(screen, "lo", 2)),
            plain + 10);
  SetTextCharacterExtra(screen, 0);
  SelectObject(screen, old);
  DeleteObject(f);
}

TEST_F(TextTest, GoldenTextInTheTestFont) {
  HFONT fonts[] = {font(-16), font(20, FW_BOLD), font(-14, FW_NORMAL, 1),
                   font(-12, FW_NORMAL, 0, 1, 1)};
  SetTextColor(screen, RGB(0, 0, 128));
  SetBkColor(screen, RGB(255, 255, 0));
  int y = 2;
  for (HFONT f : fonts) {
    SelectObject(screen, f);
    TextOut(screen, 4, y, "Quick fox \xE9t\xE9 \x80 5", 15);
    y += 22;
  }
  SetBkMode(screen, TRANSPARENT);
  SelectObject(screen, fonts[0]);
  SetTextAlign(screen, TA_BASELINE | TA_CENTER);
  MoveTo(screen, 0, 110);
  LineTo(screen, 240, 110);
  TextOut(screen, 120, 110, "Centred", 7);
  SetTextAlign(screen, TA_TOP | TA_LEFT);
  RECT r{150, 2, 230, 20};
  SetBkColor(screen, RGB(192, 192, 192));
  ExtTextOut(screen, 152, 4, ETO_OPAQUE | ETO_CLIPPED, &r, "Clipped text", 12, nullptr);
  SetTextCharacterExtra(screen, 3);
  TextOut(screen, 150, 40, "Wide", 4);
  SetTextCharacterExtra(screen, 0);
  SelectObject(screen, GetStockObject(SYSTEM_FONT));
  for (HFONT f : fonts) EXPECT_TRUE(DeleteObject(f));
  golden("text_test_font", 0, 0, 240, 116);
}

TEST_F(TextTest, MetricsAndExtentsAreLogicalUnderScaling) {
  HFONT f = font(-16);
  HGDIOBJ old = SelectObject(screen, f);
  TEXTMETRIC plain, scaled;
  ASSERT_TRUE(GetTextMetrics(screen, &plain));
  DWORD plain_ext = GetTextExtent(screen, "Hello", 5);
  // Two device pixels a logical unit: the font is made 32 pixels an em, its
  // answers stay near those of 16 in logical units.
  SetMapMode(screen, MM_ANISOTROPIC);
  SetWindowExtEx(screen, 1, 1, nullptr);
  SetViewportExtEx(screen, 2, 2, nullptr);
  ASSERT_TRUE(GetTextMetrics(screen, &scaled));
  DWORD scaled_ext = GetTextExtent(screen, "Hello", 5);
  EXPECT_NEAR(scaled.tmHeight, plain.tmHeight, 1);
  EXPECT_NEAR(scaled.tmAscent, plain.tmAscent, 1);
  EXPECT_NEAR(scaled.tmAveCharWidth, plain.tmAveCharWidth, 1);
  EXPECT_NEAR(LOWORD(scaled_ext), LOWORD(plain_ext), 3);
  EXPECT_NEAR(HIWORD(scaled_ext), HIWORD(plain_ext), 1);
  // The ink is twice as tall on the screen.
  TextOut(screen, 0, 0, "H", 1);
  int bottom = -1;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 40; ++x)
      if (pixel(x, y) == 0) bottom = y;
  EXPECT_GT(bottom, plain.tmAscent + 4);
  SetMapMode(screen, MM_TEXT);
  SelectObject(screen, old);
  DeleteObject(f);
}

TEST_F(TextTest, GetTextFaceAnswersTheFaceUsed) {
  struct Case {
    const char* asked;
    const char* answered;  // as the catalogue spells it
  };
  for (Case c : {Case{"Pgn Test Sans", "Pgn Test Sans"}, Case{"PGN test sans", "Pgn Test Sans"},
                 Case{"No Such Face", "Pgn Test Sans"}}) {
    HFONT f = CreateFont(-12, 0, 0, 0, 400, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FF_SWISS, c.asked);
    HGDIOBJ old = SelectObject(screen, f);
    char face[LF_FACESIZE] = {};
    EXPECT_EQ(GetTextFace(screen, LF_FACESIZE, face), 13) << c.asked;
    EXPECT_STREQ(face, c.answered) << c.asked;
    SelectObject(screen, old);
    DeleteObject(f);
  }
}

// The ink of a word at the top left of the screen, drawn in the font.
std::vector<uint32_t> ink(HDC screen, HFONT f, const char* word) {
  RECT r{0, 0, 80, 30};
  FillRect(screen, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HGDIOBJ old = SelectObject(screen, f);
  TextOut(screen, 0, 0, word, static_cast<int>(std::strlen(word)));
  SelectObject(screen, old);
  std::vector<uint32_t> out;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 80; ++x) out.push_back(GetPixel(screen, x, y));
  return out;
}

TEST_F(TextTest, FontsOfOneSizeShareNoFakedStyle) {
  // The test font has a regular face only: bold and italic are made from it
  // at the same size, and must not take the plain face's glyphs.
  HFONT plain = font(-16), bold = font(-16, FW_BOLD), italic = font(-16, FW_NORMAL, 1);
  auto width = [&](HFONT f) {
    SelectObject(screen, f);
    int w = LOWORD(GetTextExtent(screen, "Hello", 5));
    SelectObject(screen, GetStockObject(SYSTEM_FONT));
    return w;
  };
  int w = width(plain);
  EXPECT_EQ(width(bold), w + 5);  // a pixel wider each character
  EXPECT_EQ(width(italic), w);
  std::vector<uint32_t> a = ink(screen, plain, "Hello"), b = ink(screen, bold, "Hello"),
                        c = ink(screen, italic, "Hello");
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(b, c);
  // The plain font again, after the others: the same ink.
  EXPECT_EQ(ink(screen, plain, "Hello"), a);
  for (HFONT f : {plain, bold, italic}) DeleteObject(f);
}

TEST_F(TextTest, AFontKeepsItsFaceAfterManyOthers) {
  HFONT kept = font(-16);
  std::vector<uint32_t> before = ink(screen, kept, "Hello");
  // More sizes than the faces kept for fonts to come, each made, measured
  // and deleted: the kept font's face is dropped from them but not freed.
  for (int height = -20; height > -120; --height) {
    HFONT f = font(height);
    SelectObject(screen, f);
    EXPECT_NE(GetTextExtent(screen, "Hello", 5), 0u) << height;
    SelectObject(screen, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
  }
  EXPECT_EQ(ink(screen, kept, "Hello"), before);
  // A new font of its size opens the face again, and draws the same.
  HFONT fresh = font(-16);
  EXPECT_EQ(ink(screen, fresh, "Hello"), before);
  DeleteObject(kept);
  DeleteObject(fresh);
}

TEST_F(TextTest, WindowsFacesMapToInstalledOnes) {
  static int found;  // LPARAM is 32 bits: no pointer travels in it
  found = 0;
  EnumFonts(
      screen, "Pgn Test Sans",
      [](const LOGFONT*, const TEXTMETRIC*, int type, LPARAM data) {
        found += type == TRUETYPE_FONTTYPE && data == 7;
        return 1;
      },
      7);
  EXPECT_EQ(found, 1);
  TEXTMETRIC tm;
  EXPECT_TRUE(GetTextMetrics(screen, &tm));  // the system font
  EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
}

}  // namespace
}  // namespace gditest
