// Drawing editor texts on the 32-bit screen: the drawing modes, highlight
// spans, tabs, justified gaps, raised and lowered runs, the hidden
// placeholder and the double-byte underline as pixel scenes; the selection's
// inversion, the caret and the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/text/strl.h"
#include "display/color.h"
#include "display/ed.h"
#include "display/ed_private.h"
#include "display/screen.h"
#include "display/txtstyle.h"
#include "tests/display/ed_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/traced.h"
#include "tools/piecekit/styles.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/kernel/global.h"
#include "win/user/user.h"

namespace {

using pgn_test::EdPtr;
using pgn_test::EdRunSpec;
using namespace pgn_test;  // the fixture's styles
using win::RECT;

// Screen pixels are 0x00RRGGBB; the colours given to the DC are COLORREFs.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kGrey = 0x808080, kRed = 0xFF0000,
                   kBlue = 0x0000FF, kYellow = 0xFFFF00;
constexpr uint32_t kRedRef = 0x0000FF, kYellowRef = 0x00FFFF;

uint32_t ref_of(uint32_t rgb) { return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF); }

// A rectangle's edges, for comparisons.
std::array<int, 4> edges(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

RECT rect(int left, int top, int right, int bottom) {
  return RECT{.left = static_cast<int16_t>(left),
              .top = static_cast<int16_t>(top),
              .right = static_cast<int16_t>(right),
              .bottom = static_cast<int16_t>(bottom)};
}

class EdDrawTest : public EdTest {
 protected:
  void SetUp() override {
    EdTest::SetUp();
    fill(rect(0, 0, 640, 480), kWhite);
  }
  void TearDown() override {
    if (win::host_config().charset != win::ANSI_CHARSET) use_charset(win::ANSI_CHARSET);
    EdTest::TearDown();
  }
  static void use_charset(uint8_t charset) {
    win::host_config().charset = charset;
    strl_init(0, 7);
  }

  uint32_t pixel(int x, int y) const {
    uint32_t v = 0;
    std::memcpy(&v, &host_->screen.pixels[(static_cast<size_t>(y) * host_->screen.width + x) * 4],
                4);
    return v & 0xFFFFFF;
  }
  // The first x and the x after the last of a row's pixels in `color`
  // ({-1, 0} when none).
  std::pair<int, int> row_extent(int y, uint32_t color) const {
    int first = -1, last = -1;
    for (int x = 0; x < 330; ++x)
      if (pixel(x, y) == color) {
        if (first < 0) first = x;
        last = x;
      }
    return {first, last + 1};
  }
  std::vector<uint32_t> pixels(const RECT& r) const {
    std::vector<uint32_t> out;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) out.push_back(pixel(x, y));
    return out;
  }
  // The pixels of `r` moved by (dx, dy).
  std::vector<uint32_t> pixels(const RECT& r, int dx, int dy) const {
    return pixels(rect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy));
  }
  void fill(const RECT& r, uint32_t rgb) {
    win::HBRUSH b = win::CreateSolidBrush(ref_of(rgb));
    win::FillRect(screen_dc_, &r, b);
    win::DeleteObject(b);
  }
  // An editor over the view (frame: the view 200 high unless given), laid out.
  EdPtr laid_out(std::string_view text, const std::vector<EdRunSpec>& runs = {{0, ED_STYLE_PLAIN}},
                 const RECT& view = kView, const RECT* frame = nullptr) {
    EdPtr ed = make(text, runs, view, frame);
    if (ed) ed_layout(ed.get(), screen_dc_, nullptr, 0, 0, 0);
    return ed;
  }
  void draw(TextEdit* ed, const RECT* clip = nullptr) { ed_draw(ed, screen_dc_, clip); }
  RECT caret(TextEdit* ed, int16_t offset) {
    RECT r{};
    ed->hdc = screen_dc_;
    ed_lock(ed);
    ed_caret_rect(ed, offset, &r, 1);
    ed_unlock(ed);
    ed->hdc = 0;
    return r;
  }
  int16_t width(int16_t style, const char* text) {
    return txtstyle_text_width(screen_dc_, style, 1, text, static_cast<int16_t>(std::strlen(text)));
  }
  void golden(const std::string& name, const RECT& r) {
    const std::string ref = std::string(PGN_DISPLAY_GOLDEN) + "/" + name + ".png";
    auto c = pgn_test::compare_screenshot(host_->screen, r.left, r.top, r.right - r.left,
                                          r.bottom - r.top, ref, PGN_DISPLAY_OUT);
    EXPECT_TRUE(c.ok()) << c.message;
  }
  static std::string clipboard_text() {
    std::string out;
    if (!win::OpenClipboard(0)) return "(not open)";
    if (win::HANDLE h = win::GetClipboardData(win::CF_TEXT)) {
      const auto* p = static_cast<const char*>(win::GlobalLock(h));
      out = p ? std::string(p) : "(unlockable)";
      win::GlobalUnlock(h);
    }
    win::CloseClipboard();
    return out;
  }
  // Puts `size` bytes on the clipboard as CF_TEXT, a NUL only where the
  // bytes have one.
  static void put_clipboard(const std::string& bytes) {
    win::HGLOBAL h = win::GlobalAlloc(win::GMEM_MOVEABLE, static_cast<win::DWORD>(bytes.size()));
    ASSERT_NE(h, 0u);
    std::memcpy(win::GlobalLock(h), bytes.data(), bytes.size());
    win::GlobalUnlock(h);
    ASSERT_TRUE(win::OpenClipboard(0));
    win::EmptyClipboard();
    EXPECT_EQ(win::SetClipboardData(win::CF_TEXT, h), h);
    win::CloseClipboard();
  }
  static void clear_clipboard() {
    ASSERT_TRUE(win::OpenClipboard(0));
    win::EmptyClipboard();
    win::CloseClipboard();
  }
};

// --- Backgrounds and modes --------------------------------------------------------------

TEST_F(EdDrawTest, AnEmptyTextFillsItsFrameOnlyInTheOpaqueModes) {
  const RECT around = rect(0, 0, 330, 240);
  for (int16_t mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    fill(around, kGrey);
    EdPtr ed = laid_out("");
    ed->draw_mode = mode;
    ed->background = kYellowRef;
    draw(ed.get());
    const bool opaque = mode == ED_MODE_OPAQUE || mode == ED_MODE_NEW;
    size_t yellow = 0, grey = 0;
    for (int y = around.top; y < around.bottom; ++y)
      for (int x = around.left; x < around.right; ++x) {
        const bool inside =
            x >= kFrame.left && x < kFrame.right && y >= kFrame.top && y < kFrame.bottom;
        const uint32_t want = opaque && inside ? kYellow : kGrey;
        (want == kYellow ? yellow : grey) += pixel(x, y) == want;
      }
    EXPECT_EQ(yellow, opaque ? 300u * 200u : 0u);
    EXPECT_EQ(grey, 330u * 240u - yellow);
  }
}

// The clip rectangle and the frame bound what is filled.
TEST_F(EdDrawTest, TheFillKeepsToTheFrameAndTheClip) {
  const RECT around = rect(0, 0, 330, 240);
  fill(around, kGrey);
  EdPtr ed = laid_out("x");
  ed->background = kYellowRef;
  const RECT clip = rect(0, 100, 50, 300);
  draw(ed.get(), &clip);
  for (const auto& [x, y, want] : std::vector<std::tuple<int, int, uint32_t>>{{10, 100, kYellow},
                                                                              {49, 219, kYellow},
                                                                              {50, 150, kGrey},
                                                                              {9, 150, kGrey},
                                                                              {20, 99, kGrey},
                                                                              {20, 220, kGrey}})
    EXPECT_EQ(pixel(x, y), want) << x << "," << y;
}

// Five editors, one a mode, over a backdrop half black and half white.
TEST_F(EdDrawTest, TheFiveModesOverBlackAndWhite) {
  const RECT scene = rect(0, 0, 320, 150);
  fill(scene, kWhite);
  fill(rect(0, 0, 160, 150), kBlack);
  for (int16_t mode = 0; mode <= 4; ++mode) {
    const auto top = static_cast<int16_t>(5 + 28 * mode);
    const RECT view = rect(20, top, 300, ED_NO_HEIGHT), frame = rect(20, top, 300, top + 24);
    const std::string text = "Mode " + std::to_string(mode) + ": plain and hot text";
    EdPtr ed = laid_out(text, {{0, ED_STYLE_PLAIN}, {18, ED_STYLE_HOT}}, view, &frame);
    ed->draw_mode = mode;
    ed->background = ref_of(0xFFFFC0);
    draw(ed.get());
  }
  golden("ed_modes", scene);
}

// The mode of new editors draws exactly as the opaque one.
TEST_F(EdDrawTest, TheNewModeDrawsAsTheOpaqueOne) {
  const RECT scene = rect(0, 0, 330, 240);
  std::vector<uint32_t> drawn[2];
  for (const int16_t mode : {ED_MODE_OPAQUE, ED_MODE_NEW}) {
    fill(scene, kGrey);
    EdPtr ed = laid_out("Opaque, hot\rand marked", {{0, ED_STYLE_PLAIN}, {8, ED_STYLE_HOT}});
    const TextSpan mark{
        .start = 4, .end = 15, .value = kRedRef, .kind = ED_SPAN_HIGHLIGHT, .spare = 0};
    ASSERT_EQ(ed_add_span(ed.get(), &mark), 1);
    ed->draw_mode = mode;
    ed->background = kYellowRef;
    draw(ed.get());
    drawn[mode == ED_MODE_NEW] = pixels(scene);
  }
  EXPECT_EQ(drawn[1], drawn[0]);
  EXPECT_NE(std::count(drawn[0].begin(), drawn[0].end(), kBlue), 0);
}

// Text entries draw segments themselves: each mode leaves the DC's
// background mode and the text colour of the run's font as they were
// (mode 2 also without its mask).
TEST_F(EdDrawTest, ASegmentGivesTheDcBackItsBackgroundModeAndTextColour) {
  EdPtr ed = laid_out("Segment", {{0, ED_STYLE_HOT}});
  const int16_t seg = width(ED_STYLE_HOT, "Seg");
  for (int16_t mode = 0; mode <= 5; ++mode) {
    SCOPED_TRACE(mode);
    ed->draw_mode = mode == 5 ? int16_t{ED_MODE_INVERSE} : mode;
    ed->hdc = screen_dc_;
    ed_lock(ed.get());
    EdFontSave saved{};
    ed_select_run_font(ed.get(), 0, &saved);
    win::SetBkMode(screen_dc_, win::OPAQUE);
    const win::COLORREF ink = win::GetTextColor(screen_dc_);
    if (mode == 5) win::gdi_fail_next_bitmaps(1);
    const int16_t x = ed_draw_segment(ed.get(), 20, 40, "Seg\r", 4, 0);
    win::gdi_fail_next_bitmaps(0);
    EXPECT_EQ(std::make_tuple(x, win::GetBkMode(screen_dc_), win::GetTextColor(screen_dc_)),
              std::make_tuple(static_cast<int16_t>(20 + seg), win::OPAQUE, ink))
        << "the CR is not drawn";
    ed_restore_font(ed.get(), &saved);
    ed_unlock(ed.get());
    ed->hdc = 0;
  }
}

// A segment's width is added in 32 bits and the x after it stops at the
// largest coordinate: a 16-bit sum would wrap.
TEST_F(EdDrawTest, ASegmentWiderThanSixteenBitsEndsAtTheLargestCoordinate) {
  EdPtr ed = laid_out("a", {{0, ED_STYLE_PLAIN}});
  const std::string word(6000, 'a');
  const int16_t a = width(ED_STYLE_PLAIN, "a");
  ed->hdc = screen_dc_;
  ed_lock(ed.get());
  EdFontSave saved{};
  ed_select_run_font(ed.get(), 0, &saved);
  for (const int16_t mode : {ED_MODE_TRANSPARENT, ED_MODE_INVERSE}) {
    SCOPED_TRACE(mode);
    ed->draw_mode = mode;
    EXPECT_EQ(ed_draw_segment(ed.get(), 10, 40, word.data(), 6000, 0), INT16_MAX);
    EXPECT_EQ(ed_draw_segment(ed.get(), -32000, 40, word.data(), 4000, 0), -32000 + 4000 * a);
  }
  ed_restore_font(ed.get(), &saved);
  ed_unlock(ed.get());
  ed->hdc = 0;
}

// An editor whose window went draws in the presentation window.
TEST_F(EdDrawTest, AnEditorWhoseWindowWentTakesThePresentationWindow) {
  EdPtr ed = laid_out("caret");
  win::HWND gone =
      win::CreateWindowEx(0, "EdTest", "", win::WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_NE(gone, 0u);
  ed_set_window(ed.get(), gone);
  ASSERT_TRUE(win::DestroyWindow(gone));
  ed->active = 1;
  ed->sel_start = ed->sel_end = 2;
  draw(ed.get());
  EXPECT_EQ(ed->window, window_);
  EXPECT_EQ(win::user_caret_state().owner, window_);
  EXPECT_NE(pixels(rect(kFrame.left, kFrame.top, kFrame.left + 40, kFrame.top + 18)),
            std::vector<uint32_t>(40 * 18, kWhite));
  ed_destroy_caret(ed.get());
}

// One text of every kind of line: styles, tab stops, a highlight, raised
// and lowered runs, a hidden placeholder, a justified and a centred
// paragraph.
TEST_F(EdDrawTest, ATextOfEveryKindOfLine) {
  const std::string text =
      "Plain, bold and large\r"
      "Tabs:\tleft\t3.25\tend\r"
      "A highlighted word, x2 and y3{ hidden\r"
      "Justified words share the slack of each line of their paragraph but the last one\r"
      "Centred";
  const auto at = [&](const char* piece) { return static_cast<int16_t>(text.find(piece)); };
  const RECT view = rect(10, 10, 310, ED_NO_HEIGHT), frame = rect(10, 10, 310, 190);
  EdPtr ed = laid_out(text,
                      {{0, ED_STYLE_PLAIN},
                       {at("bold"), ED_STYLE_BOLD},
                       {at(" and"), ED_STYLE_PLAIN},
                       {at("large"), ED_STYLE_LARGE},
                       {at("Tabs"), ED_STYLE_TABS},
                       {at("A high"), ED_STYLE_PLAIN},
                       {static_cast<int16_t>(at("x2") + 1), ED_STYLE_SUPERSCRIPT},
                       {at(" and y"), ED_STYLE_PLAIN},
                       {static_cast<int16_t>(at("y3") + 1), ED_STYLE_SUBSCRIPT},
                       {at("{"), ED_STYLE_PLAIN, ED_RUN_HIDDEN},
                       {at(" hidden"), ED_STYLE_HOT},
                       {at("Justified"), ED_STYLE_JUSTIFY},
                       {at("Centred"), ED_STYLE_CENTER}},
                      view, &frame);
  const TextSpan mark{.start = at("highlighted"),
                      .end = static_cast<int16_t>(at("highlighted") + 11),
                      .value = kYellowRef,
                      .kind = ED_SPAN_HIGHLIGHT,
                      .spare = 0};
  ASSERT_EQ(ed_add_span(ed.get(), &mark), 1);
  ed_layout(ed.get(), screen_dc_, nullptr, 0, 0, 0);
  ed->background = ref_of(0xE0F0FF);
  draw(ed.get());
  golden("ed_lines", rect(0, 0, 320, 200));
}

TEST_F(EdDrawTest, InverseTextInvertsWhatLiesBeneathAndTwiceRestoresIt) {
  const RECT on_white = rect(0, 0, 320, 40), on_black = rect(0, 40, 320, 80);
  fill(on_white, kWhite);
  fill(on_black, kBlack);
  const RECT view_a = rect(10, 10, 310, ED_NO_HEIGHT), frame_a = rect(10, 10, 310, 40);
  const RECT view_b = rect(10, 50, 310, ED_NO_HEIGHT), frame_b = rect(10, 50, 310, 80);
  // Plain text is black: inverted over white it shows as mode 1 draws it.
  EdPtr ink = laid_out("Inverse Wq", {{0, ED_STYLE_PLAIN}}, view_a, &frame_a);
  ink->draw_mode = ED_MODE_TRANSPARENT;
  draw(ink.get());
  const std::vector<uint32_t> mode1 = pixels(on_white);
  fill(on_white, kWhite);
  ink->draw_mode = ED_MODE_INVERSE;
  draw(ink.get());
  EXPECT_EQ(pixels(on_white), mode1);
  // Over black the same glyphs turn white: the inverse of the scene above.
  EdPtr over_black = laid_out("Inverse Wq", {{0, ED_STYLE_PLAIN}}, view_b, &frame_b);
  over_black->draw_mode = ED_MODE_INVERSE;
  draw(over_black.get());
  std::vector<uint32_t> inverse = mode1;
  for (uint32_t& p : inverse) p = ~p & 0xFFFFFF;
  EXPECT_EQ(pixels(on_black), inverse);
  EXPECT_NE(std::count(inverse.begin(), inverse.end(), kWhite), 0);
  // Drawn again, the inversion is undone.
  draw(over_black.get());
  EXPECT_EQ(pixels(on_black), std::vector<uint32_t>(320 * 40, kBlack));
}

TEST_F(EdDrawTest, InverseTextWithoutItsMaskIsDrawnAsTransparentText) {
  const RECT scene = rect(0, 0, 320, 40);
  const RECT view = rect(10, 10, 310, ED_NO_HEIGHT), frame = rect(10, 10, 310, 40);
  EdPtr ed = laid_out("Hot and blue", {{0, ED_STYLE_HOT}}, view, &frame);
  fill(scene, kWhite);
  ed->draw_mode = ED_MODE_TRANSPARENT;
  draw(ed.get());
  const std::vector<uint32_t> mode1 = pixels(scene);
  EXPECT_NE(std::count(mode1.begin(), mode1.end(), kBlue), 0);
  fill(scene, kWhite);
  ed->draw_mode = ED_MODE_INVERSE;
  win::gdi_fail_next_bitmaps(1);
  draw(ed.get());
  win::gdi_fail_next_bitmaps(0);
  EXPECT_EQ(pixels(scene), mode1);
}

// Mode 3 writes the piece's background colour (white without a piece)
// where mode 1 writes the style's.
TEST_F(EdDrawTest, BackgroundInkTakesThePiecesBackgroundColour) {
  ASSERT_EQ(color_background(), 0xFFFFFFu);
  const RECT scene = rect(0, 0, 320, 40);
  const RECT view = rect(10, 10, 310, ED_NO_HEIGHT), frame = rect(10, 10, 310, 40);
  EdPtr ed = laid_out("Background ink", {{0, ED_STYLE_HOT}}, view, &frame);
  fill(scene, kGrey);
  ed->draw_mode = ED_MODE_TRANSPARENT;
  draw(ed.get());
  std::vector<uint32_t> want = pixels(scene);
  for (uint32_t& p : want) p = p == kGrey ? kGrey : kWhite;
  fill(scene, kGrey);
  ed->draw_mode = ED_MODE_BACKGROUND_INK;
  draw(ed.get());
  EXPECT_EQ(pixels(scene), want);
}

// --- Highlight spans ---------------------------------------------------------------------

TEST_F(EdDrawTest, ARedHighlightFillsBehindItsPartOfTheLineOnly) {
  EdPtr ed = laid_out("hello world and more");
  const TextSpan span{
      .start = 6, .end = 11, .value = kRedRef, .kind = ED_SPAN_HIGHLIGHT, .spare = 0};
  ASSERT_EQ(ed_add_span(ed.get(), &span), 1);
  const RECT a = caret(ed.get(), 6), b = caret(ed.get(), 11);
  ASSERT_EQ(a.top, b.top);
  draw(ed.get());
  size_t red = 0, ink_inside = 0, wrong = 0;
  for (int y = kFrame.top; y < kFrame.bottom; ++y)
    for (int x = kFrame.left; x < kFrame.right; ++x) {
      const bool inside = x >= a.left && x < b.left && y >= a.top && y < a.bottom;
      const uint32_t p = pixel(x, y);
      red += p == kRed;
      ink_inside += inside && p == kBlack;
      wrong += inside ? p != kRed && p != kBlack : p != kWhite && p != kBlack;
    }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(red + ink_inside, static_cast<size_t>((b.left - a.left) * (a.bottom - a.top)));
  EXPECT_GT(ink_inside, 0u) << "the text is drawn over the highlight";
}

// Over three lines: the first from its start to the paragraphs' right, the
// middle across, the last from the paragraphs' left to its end.
TEST_F(EdDrawTest, AHighlightOverThreeLinesFillsThreeRectangles) {
  const std::string text =
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
      "sixteen seventeen eighteen";
  EdPtr ed = laid_out(text, {{0, ED_STYLE_INDENTED}});
  ASSERT_GE(ed->line_count, 3);
  const std::vector<TextLine> lines = lines_of(ed.get());
  const auto start = static_cast<int16_t>(lines[0].start + 4);
  const auto end = static_cast<int16_t>(lines[2].start + 3);
  const TextSpan span{
      .start = start, .end = end, .value = kRedRef, .kind = ED_SPAN_HIGHLIGHT, .spare = 0};
  ASSERT_EQ(ed_add_span(ed.get(), &span), 1);
  const RECT a = caret(ed.get(), start), b = caret(ed.get(), end);
  // The style's margins 10 and 20 and its first-line indent 15.
  const int left = kFrame.left + 10, right = kFrame.right - 20;
  draw(ed.get());
  // Rows below the glyphs' descenders keep only the fill.
  EXPECT_EQ(row_extent(a.bottom - 1, kRed), (std::pair<int, int>{a.left, right}));
  EXPECT_EQ(row_extent(a.bottom, kRed), (std::pair<int, int>{left, right}));
  EXPECT_EQ(row_extent(b.top - 1, kRed), (std::pair<int, int>{left, right}));
  EXPECT_EQ(row_extent(b.bottom - 1, kRed), (std::pair<int, int>{left, b.left}));
  EXPECT_EQ(row_extent(a.top - 1, kRed), (std::pair<int, int>{-1, 0}));
  EXPECT_EQ(row_extent(b.bottom, kRed), (std::pair<int, int>{-1, 0}));
}

// The extent of a highlight over paragraphs of other margins: the smallest
// left (a hanging first line's included) and the largest right, each
// paragraph taken at its first character whatever the run the span starts
// in.
TEST_F(EdDrawTest, AHighlightOverParagraphsSpansTheirWidestExtent) {
  // A hanging style: left margin 30, first line 25 left of it, right margin 10.
  pk::StyleTable table = ed_test_styles();
  pk::StoredStyle hanging = table.styles.back();
  hanging.number = ED_STYLE_COUNT + 1;
  hanging.left_margin = 30;
  hanging.indent = -25;
  hanging.right_margin = 10;
  table.styles.push_back(hanging);
  const pk::Bytes bytes = pk::style_table(pk::Order::little, table);
  ASSERT_EQ(txtstyle_read(1, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
  const std::string text =
      "Indented words, then plain words that run on over a second line of this paragraph\r"
      "Hanging paragraph";
  const auto plain = static_cast<int16_t>(text.find("plain"));
  const auto second = static_cast<int16_t>(text.find("Hanging"));
  EdPtr ed = laid_out(text, {{0, ED_STYLE_INDENTED},
                             {plain, ED_STYLE_PLAIN},
                             {second, static_cast<int16_t>(ED_STYLE_COUNT + 1)}});
  const std::vector<TextLine> lines = lines_of(ed.get());
  const TextLine& hanging_line = lines[static_cast<size_t>(ed->line_count - 1)];
  ASSERT_GE(ed->line_count, 3);
  ASSERT_LT(plain, lines[1].start);
  ASSERT_EQ(hanging_line.start, second);
  ASSERT_EQ(hanging_line.left, kView.left + 30 - 25);
  const auto start = static_cast<int16_t>(plain + 2), end = static_cast<int16_t>(second + 3);
  const TextSpan span{
      .start = start, .end = end, .value = kRedRef, .kind = ED_SPAN_HIGHLIGHT, .spare = 0};
  ASSERT_EQ(ed_add_span(ed.get(), &span), 1);
  const RECT a = caret(ed.get(), start), b = caret(ed.get(), end);
  draw(ed.get());
  // Lefts 10 + 10 and 10 + 30 - 25, rights 310 - 20 and 310 - 10.
  const int left = kView.left + 5, right = kView.right - 10;
  EXPECT_EQ(row_extent(a.bottom - 1, kRed), (std::pair<int, int>{a.left, right}));
  EXPECT_EQ(row_extent(a.bottom, kRed), (std::pair<int, int>{left, right}));
  EXPECT_EQ(row_extent(b.bottom - 1, kRed), (std::pair<int, int>{left, b.left}));
}

// --- Clipped drawing ----------------------------------------------------------------------

// Drawn within a clip, an editor changes nothing outside it: neither its
// highlights nor the lines it crosses nor its selection; inside it shows
// what a whole drawing shows.
TEST_F(EdDrawTest, ADrawingWithinAClipChangesNothingOutsideIt) {
  const RECT all = rect(0, 0, 330, 240);
  EdPtr ed = laid_out("first line\rsecond line\rthird line");
  ASSERT_EQ(ed->line_count, 3);
  const std::vector<TextLine> lines = lines_of(ed.get());
  const TextSpan span{
      .start = 0, .end = ed->text_length, .value = kRedRef, .kind = ED_SPAN_HIGHLIGHT, .spare = 0};
  ASSERT_EQ(ed_add_span(ed.get(), &span), 1);
  ed->draw_mode = ED_MODE_TRANSPARENT;
  ed->active = 1;
  ed->sel_start = 3;
  ed->sel_end = static_cast<int16_t>(lines[2].start + 2);
  fill(all, kGrey);
  draw(ed.get());
  const std::vector<uint32_t> whole = pixels(all);
  // The clip covers the lower half of the second line.
  const int middle = (lines[1].top + lines[2].top) / 2;
  const RECT clip = rect(0, middle, 330, lines[2].top);
  fill(all, kGrey);
  draw(ed.get(), &clip);
  const std::vector<uint32_t> clipped = pixels(all);
  for (int y = all.top; y < all.bottom; ++y)
    for (int x = all.left; x < all.right; ++x) {
      const size_t i = static_cast<size_t>(y * 330 + x);
      const bool inside = y >= clip.top && y < clip.bottom;
      ASSERT_EQ(clipped[i], inside ? whole[i] : kGrey) << x << "," << y;
    }
}

// A drawing that starts inside a paragraph takes the settings of its first
// character: the second line of a justified paragraph, whose first run is
// plain, is drawn justified as in the whole drawing.
TEST_F(EdDrawTest, ADrawingStartingInsideAParagraphTakesItsFirstCharactersSettings) {
  const std::string text =
      "aaa bb cccc d ee fff gggg hh iii j kk llll mm nnn oooo pp qqq rr "
      "ss tttt u vv www xx yyyy zz aaa bb cccc d ee fff gggg hh iii j";
  EdPtr probe = laid_out(text, {{0, ED_STYLE_JUSTIFY}});
  ASSERT_GE(probe->line_count, 3);
  const std::vector<TextLine> lines = lines_of(probe.get());
  EdPtr ed = laid_out(text, {{0, ED_STYLE_JUSTIFY}, {lines[1].start, ED_STYLE_PLAIN}});
  ASSERT_EQ(lines_of(ed.get())[2].start, lines[2].start);
  const RECT all = rect(0, 0, 330, 240);
  draw(ed.get());
  const std::vector<uint32_t> whole = pixels(all);
  fill(all, kWhite);
  const RECT clip = rect(0, lines[1].top, 330, lines[2].top);
  draw(ed.get(), &clip);
  std::vector<uint32_t> want;
  for (int y = clip.top; y < clip.bottom; ++y)
    for (int x = clip.left; x < clip.right; ++x)
      want.push_back(whole[static_cast<size_t>(y * 330 + x)]);
  EXPECT_EQ(pixels(clip), want);
}

// --- Selection -----------------------------------------------------------------------------

TEST_F(EdDrawTest, InvertingThreeLinesInvertsThreeRectanglesAndTwiceRestoresTheScreen) {
  EdPtr ed = laid_out(
      "one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
      "sixteen seventeen eighteen");
  ASSERT_GE(ed->line_count, 3);
  const std::vector<TextLine> lines = lines_of(ed.get());
  const auto start = static_cast<int16_t>(lines[0].start + 5);
  const auto end = static_cast<int16_t>(lines[2].start + 2);
  draw(ed.get());
  const RECT all = rect(0, 0, 330, 240);
  const std::vector<uint32_t> before = pixels(all);
  const RECT a = caret(ed.get(), start), b = caret(ed.get(), end);
  ed->at_line_end = 1;
  ed_invert_range(ed.get(), screen_dc_, end, start);
  EXPECT_EQ(ed->at_line_end, 1) << "kept";
  const std::vector<RECT> want = {rect(a.left, a.top, kView.right, a.bottom),
                                  rect(kView.left, a.bottom, kView.right, b.top),
                                  rect(kView.left, b.top, b.left, b.bottom)};
  const std::vector<uint32_t> after = pixels(all);
  size_t changed = 0, expected = 0;
  for (int y = all.top; y < all.bottom; ++y)
    for (int x = all.left; x < all.right; ++x) {
      const size_t i = static_cast<size_t>(y * 330 + x);
      const bool in = std::any_of(want.begin(), want.end(), [&](const RECT& r) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
      });
      expected += in;
      changed += after[i] != before[i];
      EXPECT_EQ(after[i], in ? ~before[i] & 0xFFFFFF : before[i]) << x << "," << y;
      if (after[i] != (in ? ~before[i] & 0xFFFFFF : before[i])) return;
    }
  EXPECT_EQ(changed, expected);
  ed_invert_range(ed.get(), screen_dc_, start, end);
  EXPECT_EQ(pixels(all), before);
  // On one line: one rectangle; an empty range: nothing.
  ed_invert_range(ed.get(), screen_dc_, 4, 4);
  EXPECT_EQ(pixels(all), before);
  const RECT c = caret(ed.get(), 4), d = caret(ed.get(), 7);
  ed_invert_range(ed.get(), screen_dc_, 4, 7);
  const RECT line_part = rect(c.left, c.top, d.left, c.bottom);
  std::vector<uint32_t> inverted = pixels(line_part);
  EXPECT_EQ(inverted, [&] {
    std::vector<uint32_t> v;
    for (int y = line_part.top; y < line_part.bottom; ++y)
      for (int x = line_part.left; x < line_part.right; ++x)
        v.push_back(~before[static_cast<size_t>(y * 330 + x)] & 0xFFFFFF);
    return v;
  }());
  ed_invert_range(ed.get(), screen_dc_, 4, 7);
  EXPECT_EQ(pixels(all), before);
}

// A scrolled text's hidden part is not inverted.
TEST_F(EdDrawTest, InversionKeepsToTheVisiblePart) {
  EdPtr ed = laid_out("first line\rsecond line\rthird line");
  ASSERT_EQ(ed->line_count, 3);
  ASSERT_EQ(ed_create_scroll(ed.get(), 0, nullptr), 1);
  const std::vector<TextLine> lines = lines_of(ed.get());
  ed_set_scroll_adjust(ed.get(), static_cast<int16_t>(lines[1].top - kFrame.bottom));
  draw(ed.get());
  const RECT all = rect(0, 0, 330, 240);
  const std::vector<uint32_t> before = pixels(all);
  ed_invert_range(ed.get(), screen_dc_, 0, ed->text_length);
  const std::vector<uint32_t> after = pixels(all);
  for (int y = lines[1].top; y < all.bottom; ++y)
    for (int x = 0; x < 330; ++x)
      ASSERT_EQ(after[static_cast<size_t>(y * 330 + x)], before[static_cast<size_t>(y * 330 + x)])
          << x << "," << y;
  EXPECT_EQ(after[static_cast<size_t>(lines[0].top * 330 + 20)],
            ~before[static_cast<size_t>(lines[0].top * 330 + 20)] & 0xFFFFFF);
}

// --- Caret ------------------------------------------------------------------------------------

TEST_F(EdDrawTest, TheCaretShowsOnlyForTheEmptySelectionOfAnActiveEditor) {
  EdPtr ed = laid_out("caret here");
  ed->active = 1;
  ed->sel_start = 3;
  ed->sel_end = 5;
  draw(ed.get());
  EXPECT_EQ(win::user_caret_state().owner, 0u);
  EXPECT_EQ(ed->caret_shown, 0);
  ed->sel_end = 3;
  draw(ed.get());
  const RECT r = caret(ed.get(), 3);
  win::CaretState c = win::user_caret_state();
  EXPECT_EQ(c.owner, window_);
  EXPECT_EQ(edges(c.rect), edges(rect(r.left, r.top, r.left + 1, r.bottom)));
  EXPECT_EQ(r.bottom - r.top, 18) << "ascent 14, descent 3, leading 1";
  EXPECT_EQ(c.hide_count, 0);
  EXPECT_EQ(ed->caret_shown, 1);
  ed_destroy_caret(ed.get());
  EXPECT_EQ(win::user_caret_state().owner, 0u);
  EXPECT_EQ(ed->caret_shown, 0);
  // Inactive: none.
  ed->active = 0;
  ed_place_caret(ed.get());
  EXPECT_EQ(win::user_caret_state().owner, 0u);
}

TEST_F(EdDrawTest, TheCaretIsClippedToTheFrameAndMovedByThePresentationOrigin) {
  const RECT frame = rect(10, 20, 310, 30);
  EdPtr ed = laid_out("first\rsecond", {{0, ED_STYLE_PLAIN}}, kView, &frame);
  ed->active = 1;
  ed->sel_start = ed->sel_end = 2;
  ed_place_caret(ed.get());
  const int x = caret(ed.get(), 2).left;
  EXPECT_EQ(edges(win::user_caret_state().rect), edges(rect(x, 20, x + 1, 30)));
  // The second line lies below the frame: no caret.
  ed->sel_start = ed->sel_end = 8;
  ed_place_caret(ed.get());
  EXPECT_EQ(win::user_caret_state().owner, 0u);
  EXPECT_EQ(ed->caret_shown, 0);
  // Presentation coordinates are the window's plus the origin.
  screen_set_origin(0, 15);
  ed->frame_rect = rect(10, 20, 310, 220);
  ed_place_caret(ed.get());
  const RECT r = caret(ed.get(), 8);
  EXPECT_EQ(edges(win::user_caret_state().rect),
            edges(rect(r.left, r.top - 15, r.left + 1, r.bottom - 15)));
  // The caret's window and top-left are kept; its window forgotten with it.
  const EdCaretRecord made = ed_caret_record();
  ed_destroy_caret(ed.get());
  EXPECT_EQ((std::tuple<win::HWND, int, int, win::HWND>{made.window, made.point.x, made.point.y,
                                                        ed_caret_record().window}),
            (std::tuple<win::HWND, int, int, win::HWND>{window_, r.left, r.top - 15, 0}));
  screen_set_origin(0, 0);
}

// --- Lines --------------------------------------------------------------------------------

// The text after a TAB continues at the stop: left at 72, decimal at 144
// (its '.' on the stop), from the frame's left.
TEST_F(EdDrawTest, TabsMoveTheTextToItsStops) {
  const RECT line_a = rect(0, 20, 330, 38), line_b = rect(0, 60, 330, 78);
  const RECT view_b = rect(10, 60, 310, ED_NO_HEIGHT), frame_b = rect(10, 60, 310, 80);
  EdPtr tabs = laid_out("a\tb\t12.5", {{0, ED_STYLE_TABS}});
  draw(tabs.get());
  const std::vector<uint32_t> drawn = pixels(line_a);
  // The same pieces drawn one by one where the stops put them.
  fill(rect(0, 0, 330, 240), kWhite);
  const int decimal = kFrame.left + 144 - width(ED_STYLE_PLAIN, "12");
  for (const auto& [text, x] : std::vector<std::pair<std::string, int>>{
           {"a", kFrame.left}, {"b", kFrame.left + 72}, {"12.5", decimal}}) {
    const RECT view = rect(x, 20, 330, ED_NO_HEIGHT), frame = rect(x, 20, 330, 40);
    EdPtr piece = laid_out(text, {{0, ED_STYLE_PLAIN}}, view, &frame);
    piece->draw_mode = ED_MODE_TRANSPARENT;
    draw(piece.get());
  }
  EXPECT_EQ(pixels(line_a), drawn);
  // Without stops a TAB is a blank.
  EdPtr no_stops = laid_out("a\tb", {{0, ED_STYLE_PLAIN}}, view_b, &frame_b);
  draw(no_stops.get());
  const std::vector<uint32_t> with_tab = pixels(line_b);
  EdPtr blank = laid_out("a b", {{0, ED_STYLE_PLAIN}}, view_b, &frame_b);
  draw(blank.get());
  EXPECT_EQ(pixels(line_b), with_tab);
}

// Each gap of a justified line takes its share of the slack: the words are
// those of the left-aligned line moved right by the gaps before them, the
// last ending on the paragraph's right.
TEST_F(EdDrawTest, JustifiedGapsShareTheSlack) {
  const std::string text = "aaa bb cccc d ee fff gggg hh iii j kk llll mm nnn oooo pp qqq rr";
  const RECT view_b = rect(10, 120, 310, ED_NO_HEIGHT), frame_b = rect(10, 120, 310, 220);
  EdPtr justified = laid_out(text, {{0, ED_STYLE_JUSTIFY}});
  EdPtr plain = laid_out(text, {{0, ED_STYLE_PLAIN}}, view_b, &frame_b);
  ASSERT_GE(justified->line_count, 2);
  const std::vector<TextLine> lines = lines_of(justified.get());
  ASSERT_EQ(lines[1].start, lines_of(plain.get())[1].start);
  draw(justified.get());
  draw(plain.get());
  // The words of the first line, its trailing blank left out.
  std::vector<std::pair<int16_t, int16_t>> words;
  for (int16_t i = 0; i < lines[1].start;) {
    int16_t j = i;
    while (j < lines[1].start && text[j] != ' ') ++j;
    words.emplace_back(i, j);
    while (j < lines[1].start && text[j] == ' ') ++j;
    i = j;
  }
  const auto gaps = static_cast<int32_t>(words.size() - 1);
  const int natural = width(ED_STYLE_PLAIN, text.substr(0, words.back().second).c_str());
  const int32_t slack = (kView.right - kView.left) - natural;
  ASSERT_GT(slack, 0);
  auto cumulative = [&](int32_t k) {
    return k == gaps ? slack : ((slack * 1024 / gaps) * k + 512) / 1024;
  };
  for (size_t k = 0; k < words.size(); ++k) {
    SCOPED_TRACE(k);
    const int x = kView.left + width(ED_STYLE_PLAIN, text.substr(0, words[k].first).c_str());
    const int w = width(ED_STYLE_PLAIN,
                        text.substr(words[k].first, words[k].second - words[k].first).c_str());
    const RECT in_plain = rect(x, lines[0].top + 100, x + w, lines[1].top + 100);
    EXPECT_EQ(pixels(in_plain, cumulative(static_cast<int32_t>(k)), -100), pixels(in_plain));
  }
  // The paragraph's last line is not justified.
  const RECT last = rect(0, lines[1].top, 330, lines[2].top);
  EXPECT_EQ(pixels(last), pixels(last, 0, 100));
}

// A raised run is drawn its shift above the line's baseline, a lowered one
// below it; the line's other characters sit on the baseline.
TEST_F(EdDrawTest, RaisedAndLoweredRunsAreDrawnByTheirShift) {
  const RECT view_b = rect(10, 120, 310, ED_NO_HEIGHT), frame_b = rect(10, 120, 310, 220);
  EdPtr plain = laid_out("x2y", {{0, ED_STYLE_PLAIN}}, view_b, &frame_b);
  draw(plain.get());
  const int16_t plain_base = lines_of(plain.get())[0].baseline;
  const int x1 = kView.left + width(ED_STYLE_PLAIN, "x"),
            x2 = kView.left + width(ED_STYLE_PLAIN, "x2");
  for (const auto& [style, shift] : std::vector<std::pair<int16_t, int16_t>>{
           {ED_STYLE_SUPERSCRIPT, 7}, {ED_STYLE_SUBSCRIPT, -7}}) {
    SCOPED_TRACE(style);
    fill(rect(0, 0, 330, 110), kWhite);
    const RECT frame = rect(10, 20, 310, 110);
    EdPtr ed =
        laid_out("x2y", {{0, ED_STYLE_PLAIN}, {1, style}, {2, ED_STYLE_PLAIN}}, kView, &frame);
    EXPECT_EQ(runs_of(ed.get())[1].shift, shift) << "half the ascent of 14";
    draw(ed.get());
    const int base = lines_of(ed.get())[0].baseline;
    // Rows around the plain baseline: 16 above, 8 below.
    auto band = [&](int left, int right, int baseline) {
      return rect(left, baseline - 16, right, baseline + 8);
    };
    const int dy = base - plain_base;
    EXPECT_EQ(pixels(band(kView.left, x1, plain_base), 0, dy),
              pixels(band(kView.left, x1, plain_base)));
    EXPECT_EQ(pixels(band(x1, x2, plain_base), 0, dy - shift), pixels(band(x1, x2, plain_base)));
  }
}

// A hidden run's characters take no room and show nothing.
TEST_F(EdDrawTest, TheHiddenPlaceholderIsNotDrawn) {
  const RECT view_b = rect(10, 120, 310, ED_NO_HEIGHT), frame_b = rect(10, 120, 310, 220);
  EdPtr hidden = laid_out(
      "ab{cd", {{0, ED_STYLE_PLAIN}, {2, ED_STYLE_PLAIN, ED_RUN_HIDDEN}, {3, ED_STYLE_PLAIN}});
  EdPtr plain = laid_out("abcd", {{0, ED_STYLE_PLAIN}}, view_b, &frame_b);
  draw(hidden.get());
  draw(plain.get());
  const RECT line = rect(0, 20, 330, 40);
  EXPECT_EQ(pixels(line), pixels(line, 0, 100));
  // An editor of nothing but the placeholder shows only its background.
  fill(line, kGrey);
  EdPtr only = laid_out("{", {{0, ED_STYLE_PLAIN, ED_RUN_HIDDEN}});
  only->draw_mode = ED_MODE_TRANSPARENT;
  draw(only.get());
  EXPECT_EQ(pixels(line), std::vector<uint32_t>(330 * 20, kGrey));
}

// A TAB in a hidden run is drawn as nothing and laid out as nothing: the
// text after it is where the layout puts it, next to the text before it.
TEST_F(EdDrawTest, AHiddenTabIsDrawnWhereTheLayoutPutsIt) {
  const RECT view_b = rect(10, 120, 310, ED_NO_HEIGHT), frame_b = rect(10, 120, 310, 220);
  EdPtr hidden = laid_out(
      "ab\tcd", {{0, ED_STYLE_TABS}, {2, ED_STYLE_TABS, ED_RUN_HIDDEN}, {3, ED_STYLE_TABS}});
  EdPtr plain = laid_out("abcd", {{0, ED_STYLE_TABS}}, view_b, &frame_b);
  EXPECT_EQ(caret(hidden.get(), 3).left, kFrame.left + width(ED_STYLE_PLAIN, "ab"));
  EXPECT_EQ(caret(hidden.get(), 4).left, caret(plain.get(), 3).left);
  draw(hidden.get());
  draw(plain.get());
  const RECT line = rect(0, 20, 330, 40);
  EXPECT_EQ(pixels(line), pixels(line, 0, 100));
}

// A line table left from a longer text (edited, not yet laid out again)
// draws the characters there are: lines starting past the text are empty.
TEST_F(EdDrawTest, LinesStartingPastTheTextDrawNothing) {
  const RECT view_b = rect(10, 120, 310, ED_NO_HEIGHT), frame_b = rect(10, 120, 310, 220);
  EdPtr stale = laid_out("one\rtwo\rthree");
  ASSERT_EQ(stale->line_count, 3);
  stale->text_length = 4;  // "one\r": lines 2 and 3 start at 4 and 8
  stale->text[4] = 0;
  EdPtr fresh = laid_out("one\r", {{0, ED_STYLE_PLAIN}}, view_b, &frame_b);
  draw(stale.get());
  draw(fresh.get());
  const RECT area = rect(0, 20, 330, 80);
  EXPECT_EQ(pixels(area), pixels(area, 0, 100));
  const RECT at_end = caret(fresh.get(), 4);
  EXPECT_EQ(edges(caret(stale.get(), 4)),
            edges(rect(at_end.left, at_end.top - 100, at_end.right, at_end.bottom - 100)));
  // The third line starts past the text: every point of it is the end.
  EXPECT_EQ(ed_point_to_offset(stale.get(), screen_dc_, 60, 100, ED_HIT_NEAREST, nullptr), 4);
}

// In double-byte mode the underline is a line of its own one pixel below
// the baseline, from the text's start to its end, under a font without one.
TEST_F(EdDrawTest, DoubleByteUnderlineIsDrawnApart) {
  use_charset(win::SHIFTJIS_CHARSET);
  const int16_t underlined = txtstyle_new(0, 1);
  ASSERT_NE(underlined, 0);
  txtstyle_apply(ED_STYLE_PLAIN, underlined, 1);
  txtstyle_clear(underlined, 1, 0, TXTSTYLE_FACE_BITS);
  txtstyle_set_face(underlined, 1, TXTSTYLE_UNDERLINE, TXTSTYLE_UNDERLINE);
  const uint32_t flags = txtstyle_flags(underlined, 1);
  const RECT view_b = rect(10, 120, 310, ED_NO_HEIGHT), frame_b = rect(10, 120, 310, 220);
  EdPtr ed = laid_out("Under", {{0, underlined}});
  EdPtr plain = laid_out("Under", {{0, ED_STYLE_PLAIN}}, view_b, &frame_b);
  draw(ed.get());
  draw(plain.get());
  EXPECT_EQ(txtstyle_face(underlined, 1), TXTSTYLE_UNDERLINE) << "restored";
  EXPECT_EQ(txtstyle_flags(underlined, 1), flags);
  const int base = lines_of(ed.get())[0].baseline,
            end = kView.left + width(ED_STYLE_PLAIN, "Under");
  std::vector<uint32_t> want = pixels(rect(0, 120, 330, 160));
  for (int x = kView.left; x <= end; ++x)
    want[static_cast<size_t>((base + 1 - 20) * 330 + x)] = kBlack;
  EXPECT_EQ(pixels(rect(0, 20, 330, 60)), want);
  txtstyle_release(underlined, 1);
}

// --- Clipboard ------------------------------------------------------------------------------

TEST_F(EdDrawTest, CopyingEndsLinesWithCrLfAndPastingBackGivesThreeCharacters) {
  clear_clipboard();
  EdPtr ed = laid_out("a\rb");
  ed_copy(ed.get());
  EXPECT_EQ(clipboard_text(), "") << "an empty selection copies nothing";
  ed->sel_start = 0;
  ed->sel_end = 3;
  EXPECT_EQ(traced("text", [&] { ed_copy(ed.get()); }), "text: copy 3\n");
  EXPECT_EQ(clipboard_text(), "a\r\nb");
  EdPtr into = laid_out("xy");
  into->sel_start = 1;
  into->sel_end = 2;
  EXPECT_EQ(traced("text", [&] { ed_paste(into.get()); }), "text: paste 3\n");
  EXPECT_EQ(text_of(into.get()), "xa\rb");
  EXPECT_EQ(into->sel_start, 4);
  EXPECT_EQ(into->sel_end, 4);
  EXPECT_EQ(clipboard_text(), "a\r\nb") << "the clipboard keeps its text";
  // A clipboard without text only deletes the selection.
  clear_clipboard();
  into->sel_start = 0;
  into->sel_end = 1;
  ed_paste(into.get());
  EXPECT_EQ(text_of(into.get()), "a\rb");
}

TEST_F(EdDrawTest, CopyingWithoutMemoryPutsNothingOnTheClipboard) {
  put_clipboard(std::string("old", 4));
  EdPtr ed = laid_out("abc");
  ed->sel_start = 0;
  ed->sel_end = 2;
  win::global_fail_nth(1);
  ed_copy(ed.get());
  win::global_fail_nth(0);
  EXPECT_EQ(clipboard_text(), "old");
}

// The pasted text ends at its NUL or with its block, and a lead byte left
// without its trail there is not pasted; the cursor shown before comes back.
TEST_F(EdDrawTest, APasteEndsWithItsBlockOrNulAndKeepsWholeCharacters) {
  const win::HCURSOR beam = win::LoadCursor(0, win::IDC_IBEAM);
  for (const auto& [double_byte, bytes, pasted] :
       std::vector<std::tuple<bool, std::string, std::string>>{
           {false, "hello", "hello"},
           {false, std::string("hi\0there", 8), "hi"},
           {true, "ab\x82", "ab"},
           {true, std::string("ab\x82\0", 4), "ab"},
           {true, "ab\x82\xA0", "ab\x82\xA0"},
           {true, "\x82", ""}}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    use_charset(double_byte ? win::SHIFTJIS_CHARSET : win::ANSI_CHARSET);
    put_clipboard(bytes);
    EdPtr ed = laid_out("");
    win::SetCursor(beam);
    EXPECT_EQ(traced("text", [&] { ed_paste(ed.get()); }),
              "text: paste " + std::to_string(pasted.size()) + "\n");
    EXPECT_EQ(text_of(ed.get()), pasted);
    EXPECT_EQ(win::GetCursor(), beam);
  }
}

// A paste of 40,000 bytes without a NUL: read no further than its block,
// cut to 32,766 characters, never between the bytes of one character.
TEST_F(EdDrawTest, AFortyThousandBytePasteIsCutOnACharacterBoundary) {
  EdPtr ed = laid_out("");
  put_clipboard(std::string(40000, 'x'));
  EXPECT_EQ(traced("text", [&] { ed_paste(ed.get()); }), "text: paste 32766\n");
  EXPECT_EQ(ed->text_length, ED_MAX_TEXT);
  EXPECT_EQ(text_of(ed.get()), std::string(ED_MAX_TEXT, 'x'));
  // Double-byte: one single byte, then characters of two bytes, so that byte
  // 32,766 is the trail of a character.
  use_charset(win::SHIFTJIS_CHARSET);
  std::string wide = "a";
  while (wide.size() < 40000) wide += "\x82\xA0";
  wide.resize(40000);
  put_clipboard(wide);
  EdPtr empty = laid_out("");
  ed_paste(empty.get());
  EXPECT_EQ(empty->text_length, 32765);
  EXPECT_EQ(text_of(empty.get()), wide.substr(0, 32765));
  // Beside ten characters the cut is to 32,756 bytes, again between two
  // characters.
  EdPtr beside = laid_out("0123456789");
  beside->sel_start = beside->sel_end = 10;
  ed_paste(beside.get());
  EXPECT_EQ(beside->text_length, 10 + 32755);
  EXPECT_EQ(text_of(beside.get()), "0123456789" + wide.substr(0, 32755));
}

}  // namespace
