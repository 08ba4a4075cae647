// DrawText's layout, pinned against TextOut of the same lines where
// DrawText should put them, and DrawIcon's masked pixels.
#include <string>
#include <vector>

#include "tests/win/gdi/gdi_fixture.h"

namespace gditest {
namespace {

class DrawTextTest : public GdiTest {
 protected:
  void SetUp() override {
    GdiTest::SetUp();
    attach(32);
    gdi_set_font_catalogue(catalogue.get());
    clear();
    font = CreateFont(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                      VARIABLE_PITCH | FF_SWISS, "Pgn Test Sans");
    old_font = SelectObject(screen, font);
    SetBkMode(screen, TRANSPARENT);
    GetTextMetrics(screen, &tm);
  }
  void TearDown() override {
    SelectObject(screen, old_font);
    DeleteObject(font);
    gdi_set_font_catalogue(nullptr);
    GdiTest::TearDown();
  }
  void clear() {
    RECT r{0, 0, 640, 480};
    FillRect(screen, &r, GetStockObject(WHITE_BRUSH));
  }
  int width(const std::string& s) {
    return LOWORD(GetTextExtent(screen, s.data(), static_cast<int>(s.size())));
  }
  // The screen's w x h pixels at (ax, ay) and at (bx, by) are the same.
  ::testing::AssertionResult same(int ax, int ay, int bx, int by, int w, int h) {
    int ink = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (pixel(ax + x, ay + y) != pixel(bx + x, by + y))
          return ::testing::AssertionFailure() << "differs at " << x << "," << y;
        ink += pixel(ax + x, ay + y) != 0xFFFFFF;
      }
    if (ink == 0) return ::testing::AssertionFailure() << "nothing drawn";
    return ::testing::AssertionSuccess();
  }
  void underline(int x, int y, int w) {
    RECT u{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w),
           static_cast<int16_t>(y + 1)};
    FillRect(screen, &u, GetStockObject(BLACK_BRUSH));
  }

  std::unique_ptr<FontCatalogue> catalogue = gdi_list_catalogue(
      {{.family = "Pgn Test Sans", .path = PGN_GDI_FONTS "/LiberationSans-Regular.ttf"}});
  HFONT font = 0;
  HGDIOBJ old_font = 0;
  TEXTMETRIC tm;
};

// DrawText in the rectangle at (10, 10), TextOut in the same one at (10, 210).
constexpr int kW = 200, kH = 60, kTop = 10, kOther = 210;

TEST_F(DrawTextTest, ASingleLineIsPlacedByTheAlignmentFlags) {
  struct Case {
    UINT format;
    int x, y;  // where TextOut puts it, from the rectangle's corner
  };
  std::string text = "Hello";
  int w = width(text), h = tm.tmHeight;
  const Case cases[] = {
      {DT_SINGLELINE, 0, 0},
      {DT_SINGLELINE | DT_CENTER, (kW - w) / 2, 0},
      {DT_SINGLELINE | DT_RIGHT, kW - w, 0},
      {DT_SINGLELINE | DT_CENTER | DT_VCENTER, (kW - w) / 2, (kH - h) / 2},
      {DT_SINGLELINE | DT_BOTTOM, 0, kH - h},
      {DT_CENTER | DT_VCENTER, (kW - w) / 2, 0},  // DT_VCENTER is for single lines only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    clear();
    RECT r{10, kTop, 10 + kW, kTop + kH};
    EXPECT_EQ(DrawText(screen, text.c_str(), -1, &r, c.format), h);
    TextOut(screen, 10 + c.x, kOther + c.y, text.c_str(), 5);
    EXPECT_TRUE(same(10, kTop, 10, kOther, kW, kH));
  }
}

TEST_F(DrawTextTest, PrefixesUnderlineTheirCharacter) {
  struct Case {
    const char* text;
    UINT format;
    const char* shown;
    int underlined;  // the index in `shown` of the underlined character, -1 for none
  };
  const Case cases[] = {
      {"&File", DT_SINGLELINE, "File", 0},
      {"Sa&ve", DT_SINGLELINE, "Save", 2},
      {"A&&B", DT_SINGLELINE, "A&B", -1},
      {"&File", DT_SINGLELINE | DT_NOPREFIX, "&File", -1},
      {"Fi&", DT_SINGLELINE, "Fi", -1},
      {"&Open &Now", DT_SINGLELINE, "Open Now", 0},  // only the first one shows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    clear();
    RECT r{10, kTop, 10 + kW, kTop + kH};
    DrawText(screen, c.text, -1, &r, c.format);
    std::string shown = c.shown;
    TextOut(screen, 10, kOther, shown.c_str(), static_cast<int>(shown.size()));
    if (c.underlined >= 0)
      underline(10 + width(shown.substr(0, c.underlined)), kOther + tm.tmAscent + 1,
                width(shown.substr(c.underlined, 1)));
    EXPECT_TRUE(same(10, kTop, 10, kOther, kW, kH));
  }
}

TEST_F(DrawTextTest, WordBreakLinesAndTheCalculatedRectangle) {
  int h = tm.tmHeight;
  std::string text = "one two three";
  // As wide as "one two": two lines.
  RECT calc{10, kTop, static_cast<int16_t>(10 + width("one two")), kTop};
  EXPECT_EQ(DrawText(screen, text.c_str(), -1, &calc, DT_WORDBREAK | DT_CALCRECT), 2 * h);
  EXPECT_EQ(calc.right, 10 + width("one two"));
  EXPECT_EQ(calc.bottom, kTop + 2 * h);
  // Narrower than any word: one word a line, the rectangle as wide as the widest.
  RECT narrow{10, kTop, 12, kTop};
  EXPECT_EQ(DrawText(screen, text.c_str(), -1, &narrow, DT_WORDBREAK | DT_CALCRECT), 3 * h);
  EXPECT_EQ(narrow.right, 10 + width("three"));
  // Line breaks; a single line keeps them as characters; the calculation draws nothing.
  RECT lines{10, kTop, 300, kTop};
  EXPECT_EQ(DrawText(screen, "ab\r\ncd\nef\n", -1, &lines, DT_CALCRECT), 3 * h);
  EXPECT_EQ(lines.right, 10 + std::max({width("ab"), width("cd"), width("ef")}));
  RECT single{10, kTop, 300, kTop};
  EXPECT_EQ(DrawText(screen, "ab\ncd", -1, &single, DT_SINGLELINE | DT_CALCRECT), h);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(pixel(x, y), 0xFFFFFFu);
  // Drawn centred, line by line.
  RECT r{10, kTop, static_cast<int16_t>(10 + kW), static_cast<int16_t>(kTop + kH)};
  int box = width("one two");
  r.right = static_cast<int16_t>(10 + box);
  EXPECT_EQ(DrawText(screen, text.c_str(), -1, &r, DT_WORDBREAK | DT_CENTER), 2 * h);
  TextOut(screen, 10, kOther, "one two", 7);
  TextOut(screen, 10 + (box - width("three")) / 2, kOther + h, "three", 5);
  EXPECT_TRUE(same(10, kTop, 10, kOther, kW, kH));
}

TEST_F(DrawTextTest, TextIsClippedToTheRectangleUnlessNoClip) {
  std::string text = "Wide text";
  int half = width(text) / 2;
  RECT r{10, kTop, static_cast<int16_t>(10 + half), static_cast<int16_t>(kTop + kH)};
  DrawText(screen, text.c_str(), -1, &r, DT_SINGLELINE);
  for (int y = kTop; y < kTop + kH; ++y)
    for (int x = 10 + half; x < 10 + kW; ++x) ASSERT_EQ(pixel(x, y), 0xFFFFFFu) << x << "," << y;
  DrawText(screen, text.c_str(), -1, &r, DT_SINGLELINE | DT_NOCLIP);
  TextOut(screen, 10, kOther, text.c_str(), static_cast<int>(text.size()));
  EXPECT_TRUE(same(10, kTop, 10, kOther, kW, kH));
}

TEST_F(DrawTextTest, DrawIconDrawsThroughTheMask) {
  RECT r{100, 100, 300, 200};
  FillRect(screen, &r, GetStockObject(GRAY_BRUSH));
  uint32_t grey = pixel(100, 100);
  EXPECT_TRUE(DrawIcon(screen, 100, 100, LoadIcon(0, IDI_HAND)));
  EXPECT_EQ(pixel(100, 100), grey);           // a corner outside the badge
  EXPECT_EQ(pixel(116, 116), 0xFFFFFFu);      // the cross
  EXPECT_EQ(pixel(116, 106), 0xFF0000u);      // the disc
  EXPECT_EQ(pixel(116, 100 + 1), 0x000000u);  // the rim
  EXPECT_FALSE(DrawIcon(screen, 0, 0, 999));
  // The five system icons side by side, for the eye.
  int x = 110;
  for (WORD id :
       {IDI_APPLICATION_ID, IDI_HAND_ID, IDI_QUESTION_ID, IDI_EXCLAMATION_ID, IDI_ASTERISK_ID}) {
    EXPECT_TRUE(DrawIcon(screen, x, 140, id));
    x += 36;
  }
  golden("system_icons", 100, 130, 200, 50);
}

}  // namespace
}  // namespace gditest
