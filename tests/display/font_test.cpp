// Windows fonts of descriptors (weights, faces, the stock font in their
// place), selecting, measuring and releasing them, and the interface-font
// cache over the player's resources, with the bundled test font as the only
// installed face.
#include "display/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

#include "core/text/strl.h"
#include "resources/player_resources.h"
#include "tests/support/traced.h"
#include "win/gdi/gdi.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"
#include "win/kernel/global.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using win::LOGFONT;

// Every test starts with the font cache running and one installed face. TearDown calls font_term
// itself, so a test that shuts the cache down starts it again with font_init before it ends.
class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before the host, the resources and the cache exist, so the comparison in TearDown
    // covers the blocks of all three as well as those of the test body.
    blocks_before_ = win::global_block_count();
    host_ = std::make_unique<win::UserTestHost>();
    win::gdi_attach();
    pgn_player_resources_register();
    win::gdi_set_font_catalogue(catalogue_.get());
    // When this fails, googletest skips the test body but still runs TearDown, with screen_ left
    // at 0.
    ASSERT_EQ(font_init(), 1);
    screen_ = win::GetDC(0);
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp. The host is reset by hand because the block count
    // is compared here, before the fixture's members are destroyed.
    win::ReleaseDC(0, screen_);
    font_term();
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
    host_.reset();
    EXPECT_EQ(win::global_block_count(), blocks_before_) << "the cache and resources given back";
  }
  // The metrics are made up. Ascent 11, width 20 and leading 2 differ from the 14, 18 and 1
  // measured for the installed face at this height, so a test can tell values copied from the
  // descriptor from measured ones. The negative height asks for an em size rather than a cell
  // height.
  static FontDesc desc(const char* face, int16_t bits, int16_t height = -16) {
    FontDesc d{};
    d.height = height;
    d.face = bits;
    d.pitch_family = 0x22;
    d.char_set = win::SYMBOL_CHARSET;
    d.ascent = 11;
    d.descent = 3;
    d.max_width = 20;
    d.leading = 2;
    win::lstrcpyn(d.face_name, face, win::LF_FACESIZE);
    return d;
  }
  // GetObject answers the number of bytes it wrote, so the full size also shows that the handle
  // still names a live font.
  static LOGFONT logfont(win::HFONT font) {
    LOGFONT lf;
    EXPECT_EQ(win::GetObject(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    return lf;
  }
  static win::HFONT stock_font() {
    return static_cast<win::HFONT>(win::GetStockObject(win::SYSTEM_FONT));
  }
  std::unique_ptr<win::UserTestHost> host_;
  // GDI is handed the bare pointer, so the fixture keeps the catalogue alive until TearDown has
  // detached it. Requests for other faces, such as Arial, are drawn with this one.
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
  win::HDC screen_ = 0;
  uint32_t blocks_before_ = 0;
};

// The weight of 900 needs both the bold bit and the whole name System. Letter case and a leading @
// make no difference, a longer name such as Systems gets the ordinary 700, and System without the
// bold bit stays at 400.
TEST_F(FontTest, DescriptorsGiveTheirWeightAndFace) {
  struct Case {
    const char* face;
    int16_t bits;
    int16_t weight;
    uint8_t italic, underline;
  };
  // A bold system face is drawn heavier than any other bold face.
  for (const Case& c :
       {Case{"System", FONT_FACE_BOLD, 900, 0, 0}, Case{"system", FONT_FACE_BOLD, 900, 0, 0},
        Case{"@SYSTEM", FONT_FACE_BOLD, 900, 0, 0}, Case{"Arial", FONT_FACE_BOLD, 700, 0, 0},
        Case{"Systems", FONT_FACE_BOLD, 700, 0, 0}, Case{"System", 0, 400, 0, 0},
        Case{"Arial", FONT_FACE_ITALIC | FONT_FACE_UNDERLINE, 400, 1, 1}}) {
    const FontDesc d = desc(c.face, c.bits);
    FontHandle f;
    ASSERT_EQ(font_create(&d, &f), 1) << c.face;
    EXPECT_EQ(f.owned, FONT_OWNED);
    EXPECT_EQ(f.ascent, 11);
    EXPECT_EQ(f.descent, 3);
    EXPECT_EQ(f.max_width, 20);
    EXPECT_EQ(f.leading, 2);
    // A descriptor carries no line height, so the handle starts with 0 here while the other four
    // metrics are copied.
    EXPECT_EQ(f.line_height, 0);
    const LOGFONT lf = logfont(f.font);
    EXPECT_EQ(lf.lfHeight, -16);
    // Fields joined with | are zero together only if each one is zero, so one check covers them
    // all.
    EXPECT_EQ(lf.lfWidth | lf.lfEscapement | lf.lfOrientation, 0) << c.face;
    EXPECT_EQ(lf.lfWeight, c.weight) << c.face << " " << c.bits;
    EXPECT_EQ(lf.lfItalic, c.italic) << c.face;
    EXPECT_EQ(lf.lfUnderline, c.underline) << c.face;
    EXPECT_EQ(lf.lfStrikeOut, 0) << c.face;
    EXPECT_EQ(lf.lfCharSet, win::SYMBOL_CHARSET) << c.face;
    EXPECT_EQ(lf.lfOutPrecision | lf.lfClipPrecision | lf.lfQuality, 0) << c.face;
    EXPECT_EQ(lf.lfPitchAndFamily, 0x22);
    EXPECT_STREQ(lf.lfFaceName, c.face);
    // font_release clears the handle in f, so a copy is kept to ask about afterwards. With a null
    // buffer GetObject answers the size of the object, and 0 once it is deleted.
    const win::HFONT made = f.font;
    font_release(&f);
    EXPECT_EQ(f.font, 0u);
    EXPECT_EQ(f.ascent, 0);
    EXPECT_EQ(win::GetObject(made, sizeof(LOGFONT), nullptr), 0) << "deleted";
  }
}

// A font that cannot be made is the stock system font, which is never the
// caller's to delete.
TEST_F(FontTest, AFontThatCannotBeMadeIsTheStockSystemFont) {
  const FontDesc d = desc("Arial", FONT_FACE_BOLD);
  FontHandle f;
  win::gdi_fail_next_font_creates(1);
  ASSERT_EQ(font_create(&d, &f), 1);
  EXPECT_EQ(f.font, stock_font());
  EXPECT_EQ(f.owned, FONT_NOT_OWNED);
  EXPECT_EQ(f.ascent, 11);
  EXPECT_EQ(f.descent, 3);
  EXPECT_EQ(f.max_width, 20);
  EXPECT_EQ(f.leading, 2);
  EXPECT_EQ(f.line_height, 0);
  font_release(&f);
  EXPECT_EQ(f.font, 0u);
  EXPECT_EQ(f.owned, FONT_NOT_OWNED);
  EXPECT_EQ(win::GetObject(stock_font(), sizeof(LOGFONT), nullptr),
            static_cast<int>(sizeof(LOGFONT)))
      << "not deleted";
  // Selecting the stock font after the release shows that it is still usable, which the handle
  // alone would not. The second select puts the context's earlier font back.
  FontHandle saved, back, stock{};
  stock.font = stock_font();
  font_select(&saved, screen_, &stock);
  EXPECT_EQ(win::GetCurrentObject(screen_, win::OBJ_FONT), stock_font());
  font_select(&back, screen_, &saved);

  // Only the calls counted fail.
  ASSERT_EQ(font_create(&d, &f), 1);
  EXPECT_EQ(f.owned, FONT_OWNED);
  EXPECT_NE(f.font, stock_font());
  font_release(&f);
}

TEST_F(FontTest, CreatingTraces) {
  FontHandle f;
  const FontDesc d = desc("Arial", FONT_FACE_BOLD, -13);
  // The trace gives the requested face, height and computed weight, then the face that GDI really
  // chose.
  EXPECT_EQ(pgn_test::traced("font", [&] { font_create(&d, &f); }),
            "font: create \"Arial\" -13 700 -> \"Liberation Sans\"\n");
  font_release(&f);
}

TEST_F(FontTest, SelectingSetsBaselineAndTransparencyAndGivesThePreviousFontBack) {
  const FontDesc d = desc("Arial", 0);
  FontHandle f, saved, back;
  ASSERT_EQ(font_create(&d, &f), 1);
  const win::HGDIOBJ before = win::GetCurrentObject(screen_, win::OBJ_FONT);
  font_select(&saved, screen_, &f);
  EXPECT_EQ(win::GetCurrentObject(screen_, win::OBJ_FONT), f.font);
  EXPECT_EQ(win::GetTextAlign(screen_), win::TA_BASELINE);
  EXPECT_EQ(win::GetBkMode(screen_), win::TRANSPARENT);
  EXPECT_EQ(saved.font, before);
  EXPECT_EQ(saved.owned, FONT_NOT_OWNED);
  // The previous font comes back as a bare, unowned handle. Its metrics are zero, not measured, so
  // it serves for selecting back and not for layout.
  EXPECT_EQ(saved.ascent | saved.descent | saved.max_width | saved.leading | saved.line_height, 0);

  FontHandle m{};
  // Measured from the font selected in the context, not taken from f: the ascent is 14 here
  // although f says 11. The line height is ascent, descent and leading together, 14 + 3 + 1 = 18.
  font_get_metrics(screen_, &m);
  // Liberation Sans at 16 pixels an em: height 17, external leading 1.
  EXPECT_EQ(m.ascent, 14);
  EXPECT_EQ(m.descent, 3);
  EXPECT_EQ(m.max_width, 18);
  EXPECT_EQ(m.leading, 1);
  EXPECT_EQ(m.line_height, 18);
  // The height is packed in the high word and the width in the low one. The height of 17 is ascent
  // plus descent, without the leading.
  EXPECT_EQ(font_text_extent(screen_, "Hello", 5), (17u << 16) | 35u);
  font_copy_metrics(&f, &m);
  EXPECT_EQ(m.ascent, 11);
  EXPECT_EQ(m.leading, 2);
  EXPECT_EQ(m.line_height, 18) << "not a metric that is copied";

  // The earlier font goes back before f is released, since a font should not be deleted while a
  // context has it selected.
  font_select(&back, screen_, &saved);
  EXPECT_EQ(win::GetCurrentObject(screen_, win::OBJ_FONT), before);
  EXPECT_EQ(back.font, f.font);
  font_release(&saved);  // not owned: nothing is deleted
  EXPECT_EQ(win::GetObject(before, sizeof(LOGFONT), nullptr), static_cast<int>(sizeof(LOGFONT)));
  font_release(&f);
}

TEST_F(FontTest, InterfaceFontsComeFromTheResourcesOrAreTheSystemFont) {
  struct Case {
    int16_t index;
    int16_t height, weight;
    uint8_t out_precision, clip_precision, quality, pitch_family;
    const char* face;  // null: the stock system font
  };
  // Indexes missing from this table must answer the stock system font; the loop below walks every
  // slot to prove it.
  const Case cases[] = {
      {1, 13, 400, 0, 0, 0, 0x22, "Helv"},           {7, 14, 700, 0, 0, 0, 0x22, "Helv"},
      {8, 14, 700, 0, 0, 0, 0x22, "Helv"},           {9, 14, 400, 0, 0, 2, 0x22, "Helv"},
      {10, 14, 700, 0, 0, 2, 0x22, "Helv"},          {11, 12, 400, 1, 2, 1, 0x12, ""},
      {15, 20, 400, 0, 0, 0, 0x22, "MS Sans Serif"}, {16, 24, 400, 0, 0, 0, 0x22, "MS Sans Serif"},
  };
  for (int16_t index = 0; index < FONTSTK_SLOTS; ++index) {
    const Case* c = nullptr;
    for (const Case& each : cases)
      if (each.index == index) c = &each;
    FontHandle f;
    fontstk_get(index, &f);
    // Fonts made from the resources are unowned too, because the cache keeps them and deletes them
    // itself.
    EXPECT_EQ(f.owned, FONT_NOT_OWNED) << index;
    if (!c) {
      EXPECT_EQ(f.font, stock_font()) << index;
      continue;
    }
    const LOGFONT lf = logfont(f.font);
    EXPECT_EQ(lf.lfHeight, c->height) << index;
    EXPECT_EQ(lf.lfWidth | lf.lfEscapement | lf.lfOrientation, 0) << index;
    EXPECT_EQ(lf.lfWeight, c->weight) << index;
    EXPECT_EQ(lf.lfItalic | lf.lfUnderline | lf.lfStrikeOut | lf.lfCharSet, 0) << index;
    EXPECT_EQ(lf.lfOutPrecision, c->out_precision) << index;
    EXPECT_EQ(lf.lfClipPrecision, c->clip_precision) << index;
    EXPECT_EQ(lf.lfQuality, c->quality) << index;
    EXPECT_EQ(lf.lfPitchAndFamily, c->pitch_family) << index;
    EXPECT_STREQ(lf.lfFaceName, c->face) << index;
  }
}

// The line height is ascent, descent and leading added up, for example 12 + 3 + 0 = 15 for font 7,
// while fontstk_height leaves the leading out.
TEST_F(FontTest, InterfaceFontMetrics) {
  struct Case {
    int16_t index, ascent, descent, max_width, leading, line_height;
  };
  // Helv at a cell height of 13 and 14, and the stock system font.
  for (const Case& c :
       {Case{1, 11, 3, 13, 0, 14}, Case{7, 12, 3, 14, 0, 15}, Case{14, 13, 3, 15, 0, 16}}) {
    EXPECT_EQ(fontstk_ascent(c.index), c.ascent) << c.index;
    EXPECT_EQ(fontstk_descent(c.index), c.descent) << c.index;
    EXPECT_EQ(fontstk_max_width(c.index), c.max_width) << c.index;
    EXPECT_EQ(fontstk_leading(c.index), c.leading) << c.index;
    EXPECT_EQ(fontstk_line_height(c.index), c.line_height) << c.index;
    EXPECT_EQ(fontstk_height(c.index), c.ascent + c.descent) << c.index;
  }
}

// Without a face to measure, the display's context answers no metrics.
TEST_F(FontTest, InterfaceFontsTheDisplayCannotMeasureTakeFallbackMetrics) {
  const std::unique_ptr<win::FontCatalogue> none = win::gdi_list_catalogue({});
  // The catalogue is swapped after font_init has run, so getting the fallbacks also shows that
  // starting the cache does not fix the metrics in advance.
  win::gdi_set_font_catalogue(none.get());
  for (int16_t index : {1, 14}) {
    EXPECT_EQ(fontstk_ascent(index), 10) << index;
    EXPECT_EQ(fontstk_descent(index), 2) << index;
    EXPECT_EQ(fontstk_max_width(index), 10) << index;
    EXPECT_EQ(fontstk_leading(index), 2) << index;
    // The fallback line height is a value of its own, not the sum of the others, which would be 10
    // + 2 + 2 = 14.
    EXPECT_EQ(fontstk_line_height(index), 13) << index;
  }
}

TEST_F(FontTest, TheCacheKeepsEachFontUntilShutDown) {
  const win::HFONT seven = fontstk_get_handle(7);
  EXPECT_EQ(fontstk_get_handle(7), seven);
  EXPECT_NE(seven, stock_font());
  EXPECT_EQ(fontstk_get_handle(14), stock_font());
  font_term();
  EXPECT_EQ(win::GetObject(seven, sizeof(LOGFONT), nullptr), 0) << "deleted";
  EXPECT_EQ(win::GetObject(stock_font(), sizeof(LOGFONT), nullptr),
            static_cast<int>(sizeof(LOGFONT)))
      << "the system font stays";

  // Without the cache each call makes a font the caller owns.
  FontHandle a, b, c;
  // Ownership now depends on the font: 7 is made anew for each call and must be released, while 14
  // is still the shared stock font. Callers can release either, as the owned mark decides whether
  // anything is deleted.
  fontstk_get(7, &a);
  fontstk_get(7, &b);
  fontstk_get(14, &c);
  EXPECT_EQ(a.owned, FONT_OWNED);
  EXPECT_NE(a.font, b.font);
  EXPECT_EQ(logfont(a.font).lfWeight, 700);
  EXPECT_EQ(c.owned, FONT_NOT_OWNED);
  EXPECT_EQ(c.font, stock_font());
  font_release(&a);
  font_release(&b);
  // Metrics need no cache either, and the answer is the same 11 as with it.
  EXPECT_EQ(fontstk_ascent(1), 11);
  ASSERT_EQ(font_init(), 1);
}

// An interface font that cannot be made is the stock system font, measured
// as itself, and neither the cache nor its caller deletes it.
TEST_F(FontTest, AnInterfaceFontThatCannotBeMadeIsTheStockSystemFont) {
  // Armed after font_init and used up by the first request for font 7, which shows that the cache
  // makes a font when it is first asked for and not at start.
  win::gdi_fail_next_font_creates(1);
  FontHandle f;
  fontstk_get(7, &f);
  EXPECT_EQ(f.font, stock_font());
  EXPECT_EQ(f.owned, FONT_NOT_OWNED);
  // The stock system font's metrics, not Helv's at 14 (ascent 12, width 14).
  EXPECT_EQ(f.ascent, 13);
  EXPECT_EQ(f.descent, 3);
  EXPECT_EQ(f.max_width, 15);
  EXPECT_EQ(f.leading, 0);
  EXPECT_EQ(f.line_height, 16);
  font_release(&f);
  // The slot for font 7 now holds the stock font, so shutting down has to tell it from the fonts
  // the cache made.
  font_term();
  EXPECT_EQ(win::GetObject(stock_font(), sizeof(LOGFONT), nullptr),
            static_cast<int>(sizeof(LOGFONT)))
      << "not deleted";
  FontHandle saved, back, stock{};
  stock.font = stock_font();
  font_select(&saved, screen_, &stock);
  EXPECT_EQ(win::GetCurrentObject(screen_, win::OBJ_FONT), stock_font()) << "still selectable";
  font_select(&back, screen_, &saved);

  // Without the cache the caller is given it unowned.
  win::gdi_fail_next_font_creates(1);
  fontstk_get(7, &f);
  EXPECT_EQ(f.font, stock_font());
  EXPECT_EQ(f.owned, FONT_NOT_OWNED);
  font_release(&f);
  EXPECT_EQ(win::GetObject(stock_font(), sizeof(LOGFONT), nullptr),
            static_cast<int>(sizeof(LOGFONT)));
  ASSERT_EQ(font_init(), 1);
}

TEST_F(FontTest, NoCacheWithoutMemory) {
  // The cache from SetUp has to go first, so that font_init must allocate again and can meet the
  // failure.
  font_term();
  win::global_fail_nth(1);
  EXPECT_EQ(font_init(), 0);
  // Zero disarms the failure. The start that follows also shows that a failed font_init leaves
  // nothing in the way of a later one.
  win::global_fail_nth(0);
  ASSERT_EQ(font_init(), 1);
}

TEST_F(FontTest, DoubleByteSystemsShowTheInterfaceInTheirCharacterSet) {
  // Cached fonts keep the character set they were made with, so the cache is dropped before the
  // change. The new set is then passed on in order: host configuration, strl_init, font_init.
  font_term();
  win::host_config().charset = win::SHIFTJIS_CHARSET;
  strl_init(0, 7);
  ASSERT_EQ(font_init(), 1);
  EXPECT_EQ(logfont(fontstk_get_handle(1)).lfCharSet, win::SHIFTJIS_CHARSET);
  EXPECT_EQ(logfont(fontstk_get_handle(11)).lfCharSet, win::SHIFTJIS_CHARSET);
  font_term();
  win::host_config().charset = win::ANSI_CHARSET;
  strl_init(0, 7);
  ASSERT_EQ(font_init(), 1);
  EXPECT_EQ(logfont(fontstk_get_handle(1)).lfCharSet, win::ANSI_CHARSET);
}

TEST_F(FontTest, InterfaceTextIsDrawnAndMeasuredInItsFont) {
  const win::HGDIOBJ before = win::GetCurrentObject(screen_, win::OBJ_FONT);
  // The screen's own context is taken for hdc 0.
  EXPECT_EQ(fontstk_text_width(0, 7, "Hello", 5), fontstk_text_width(screen_, 7, "Hello", 5));
  // The same text is wider in font 7, which is bold and a pixel taller, than in font 1. Equal
  // widths would mean the index was ignored.
  EXPECT_EQ(fontstk_text_width(screen_, 7, "Hello", 5), 34);
  EXPECT_EQ(fontstk_text_width(screen_, 1, "Hello", 5), 29);
  fontstk_text_out(screen_, 7, 10, 30, "Hello", 5);
  // Measuring and drawing select the interface font only for the call and put the earlier one
  // back, unlike fontstk_select, which leaves that to its caller.
  EXPECT_EQ(win::GetCurrentObject(screen_, win::OBJ_FONT), before);
  FontHandle saved, back;
  fontstk_select(&saved, screen_, 7);
  EXPECT_EQ(win::GetCurrentObject(screen_, win::OBJ_FONT), fontstk_get_handle(7));
  EXPECT_EQ(saved.font, before);
  font_select(&back, screen_, &saved);
}

// The columns and rows that hold ink in a white bitmap after drawing.
struct Ink {
  // The starting bounds lie outside the bitmap on the wrong sides, so the first inked pixel
  // replaces all four. A blank bitmap keeps 1000..-1, which equals no real extent.
  int left = 1000, right = -1, top = 1000, bottom = -1;
  bool operator==(const Ink&) const = default;
};
// Lets a failed comparison print the bounds in readable form, such as "x 11..42 y 20..29".
std::ostream& operator<<(std::ostream& out, const Ink& ink) {
  return out << "x " << ink.left << ".." << ink.right << " y " << ink.top << ".." << ink.bottom;
}

// "Hello" drawn at (10, 30) in interface font `index` on a white bitmap.
Ink drawn_ink(win::HDC screen, int16_t index) {
  constexpr int kWidth = 80, kHeight = 48;
  const win::HDC dc = win::CreateCompatibleDC(screen);
  // Made compatible with the screen, not with dc: a new memory context holds a monochrome bitmap,
  // and one compatible with it would be monochrome too.
  const win::HBITMAP bitmap = win::CreateCompatibleBitmap(screen, kWidth, kHeight);
  const win::HGDIOBJ old = win::SelectObject(dc, bitmap);
  // A new bitmap's contents are undefined, so it is whitened before ink is looked for.
  win::PatBlt(dc, 0, 0, kWidth, kHeight, win::WHITENESS);
  fontstk_text_out(dc, index, 10, 30, "Hello", 5);
  Ink ink;
  // Any pixel that is not pure white counts as ink, so the grey edges of smoothed glyphs would
  // widen the bounds too.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (win::GetPixel(dc, x, y) != win::RGB(255, 255, 255)) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
  // The bitmap has to leave the context before it can be deleted.
  win::SelectObject(dc, old);
  win::DeleteObject(bitmap);
  win::DeleteDC(dc);
  return ink;
}

// The text stands on its baseline at y (no descender in "Hello": the ink
// ends on the row above it), inside the width and ascent of its own font;
// another font draws it otherwise.
TEST_F(FontTest, InterfaceTextIsDrawnOnItsBaselineInItsFont) {
  const Ink seven = drawn_ink(screen_, 7);
  // The bounds are inclusive. The right edge, 42, lies below 10 + 34 = 44, and the top, 20, is not
  // above 30 - 12 = 18.
  EXPECT_EQ(seven, (Ink{.left = 11, .right = 42, .top = 20, .bottom = 29}));
  EXPECT_LT(seven.right, 10 + fontstk_text_width(screen_, 7, "Hello", 5));
  EXPECT_GE(seven.top, 30 - fontstk_ascent(7));
  EXPECT_EQ(drawn_ink(screen_, 1), (Ink{.left = 11, .right = 37, .top = 21, .bottom = 29}));
}

}  // namespace
