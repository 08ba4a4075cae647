// Text layout on the test font: line tables, tab stops, alignment, indents,
// justified gaps, line spacing, point and offset mapping, caret rectangles,
// a line table that would pass its limit or find no memory, moves and
// incremental layout, and double-byte breaking by the language's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem/mem.h"
#include "core/text/strl.h"
#include "display/ed.h"
#include "display/ed_private.h"
#include "tests/display/ed_fixture.h"
#include "tests/support/traced.h"
#include "win/kernel/config.h"
#include "win/kernel/global.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"

namespace {

using pgn_test::EdPtr;
using pgn_test::EdRunSpec;
using pgn_test::EdTest;
using win::RECT;
namespace s = pgn_test;

// Widths of the test font at 16 pixels an em.
constexpr int16_t kA = 9, kBlank = 4;
// Single spacing of its lines: ascent 14, descent 3 and leading 1, the
// sum rounded up to whole half lines.
constexpr int16_t kLine = 18, kAscent = 14;

std::string table(const std::vector<TextLine>& lines) {
  std::string out;
  for (const TextLine& l : lines)
    out += "{" + std::to_string(l.start) + " " + std::to_string(l.top) + " " +
           std::to_string(l.left) + " " + std::to_string(l.baseline) + "}";
  return out;
}

RECT view_of(int16_t width) { return RECT{10, 20, static_cast<int16_t>(10 + width), ED_NO_HEIGHT}; }

class EdLayoutTest : public EdTest {
 protected:
  EdPtr laid_out(std::string_view text, const std::vector<EdRunSpec>& runs, int16_t width,
                 int16_t spacing = ED_SINGLE_SPACING) {
    EdPtr ed = make(text, runs, view_of(width));
    ed->line_spacing = spacing;
    bottom_ = ed_layout(ed.get(), 0, &update_, 0, 0, 0);
    EXPECT_EQ(ed_layout_error(), 0);
    EXPECT_EQ(ed->layout_state, ED_LAYOUT_VALID);
    return ed;
  }
  int16_t width(const char* text, int16_t style = s::ED_STYLE_DEFAULT) {
    return txtstyle_text_width(screen_dc_, style, 1, text, static_cast<int16_t>(strlen(text)));
  }
  static RECT caret(TextEdit* ed, int16_t offset, int16_t justified = 0) {
    RECT r{};
    ed_caret_rect(ed, offset, &r, justified);
    return r;
  }
  // Replaces the characters but keeps the line table (as editing does
  // until the next layout).
  static void replace_text_keeping_lines(TextEdit* ed, std::string_view text,
                                         const std::vector<EdRunSpec>& runs) {
    const std::vector<TextLine> lines = lines_of(ed);
    fill(ed, text, runs);
    const auto bytes = static_cast<int32_t>(lines.size() * sizeof(TextLine));
    ed->lines = mem_realloc(ed->lines, bytes, MEM_MOVABLE);
    ASSERT_NE(ed->lines, nullptr);
    std::memcpy(ed->lines, lines.data(), static_cast<size_t>(bytes));
    ed->lines_ptr = reinterpret_cast<TextLine*>(ed->lines);
    ed->line_count = static_cast<int16_t>(lines.size() - 1);
  }
  int16_t bottom_ = 0;
  RECT update_{};
};

// --- Line tables --------------------------------------------------------------------------

TEST_F(EdLayoutTest, GoldenLineTables) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<EdRunSpec> runs;
    int16_t width;
    int16_t spacing;
    const char* lines;
  };
  const std::vector<EdRunSpec> plain = {{0, s::ED_STYLE_DEFAULT}};
  const Case cases[] = {
      {"an empty text has one line", "", plain, 300, ED_SINGLE_SPACING, "{0 20 10 34}{0 38 10 34}"},
      {"one line", "Hello world", plain, 300, ED_SINGLE_SPACING, "{0 20 10 34}{11 38 10 34}"},
      {"a word longer than the line breaks between characters", "abcdefghijkl", plain, 20,
       ED_SINGLE_SPACING,
       "{0 20 10 34}{2 38 10 52}{4 56 10 70}{6 74 10 88}{8 92 10 106}{12 110 10 106}"},
      {"the first character stays on its line however wide", "WW", plain, 5, ED_SINGLE_SPACING,
       "{0 20 10 34}{1 38 10 52}{2 56 10 52}"},
      {"blanks at a wrap stay at the end of the line", "aaa   bbb", plain, 40, ED_SINGLE_SPACING,
       "{0 20 10 34}{6 38 10 52}{9 56 10 52}"},
      {"centring ignores them",
       "aaa   bbb",
       {{0, s::ED_STYLE_CENTER}},
       40,
       ED_SINGLE_SPACING,
       "{0 20 16 34}{6 38 16 52}{9 56 16 52}"},
      {"a text ending in CR has an empty last line", "ab\r", plain, 300, ED_SINGLE_SPACING,
       "{0 20 10 34}{3 38 10 52}{3 56 10 52}"},
      {"CRs alone", "\r\r", plain, 300, ED_SINGLE_SPACING,
       "{0 20 10 34}{1 38 10 52}{2 56 10 70}{2 74 10 70}"},
      {"paragraphs wrap apart", "aaa bbb\rccc", plain, 40, ED_SINGLE_SPACING,
       "{0 20 10 34}{4 38 10 52}{8 56 10 70}{11 74 10 70}"},
      {"one and a half lines", "a\rb", plain, 300, ED_SINGLE_SPACING + 1,
       "{0 20 10 34}{2 47 10 61}{3 74 10 61}"},
      {"double lines", "a\rb", plain, 300, ED_SINGLE_SPACING + 2,
       "{0 20 10 34}{2 56 10 70}{3 92 10 70}"},
      {"4 pixels more", "a\rb", plain, 300, 4, "{0 20 10 34}{2 42 10 56}{3 64 10 56}"},
      {"2 pixels less", "a\rb", plain, 300, -2, "{0 20 10 34}{2 36 10 50}{3 52 10 50}"},
      {"a larger run sets the line's height",
       "ab\rc",
       {{0, s::ED_STYLE_DEFAULT}, {1, s::ED_STYLE_LARGE}},
       300,
       ED_SINGLE_SPACING,
       "{0 20 10 42}{3 48 10 70}{4 76 10 70}"},
      {"a raised run by half the ascent before it",
       "x2",
       {{0, s::ED_STYLE_DEFAULT}, {1, s::ED_STYLE_SUPERSCRIPT}},
       300,
       ED_SINGLE_SPACING,
       "{0 20 10 41}{2 46 10 41}"},
      {"a lowered run",
       "x2",
       {{0, s::ED_STYLE_DEFAULT}, {1, s::ED_STYLE_SUBSCRIPT}},
       300,
       ED_SINGLE_SPACING,
       "{0 20 10 34}{2 46 10 34}"},
      {"a TAB without stops is a blank", "a\tb", plain, 27, ED_SINGLE_SPACING,
       "{0 20 10 34}{3 38 10 34}"},
      {"past a TAB a word that does not fit is cut", "aaa\taaa", plain, 50, ED_SINGLE_SPACING,
       "{0 20 10 34}{6 38 10 52}{7 56 10 52}"},
      {"a hidden run measures nothing",
       "aaaaaaaaaab",
       {{0, s::ED_STYLE_DEFAULT, ED_RUN_HIDDEN}, {10, s::ED_STYLE_DEFAULT}},
       20,
       ED_SINGLE_SPACING,
       "{0 20 10 34}{11 38 10 34}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EdPtr ed = laid_out(c.text, c.runs, c.width, c.spacing);
    const std::vector<TextLine> lines = lines_of(ed.get());
    EXPECT_EQ(table(lines), c.lines);
    EXPECT_EQ(bottom_, lines.back().top);
  }
}

TEST_F(EdLayoutTest, RaisedAndLoweredRunsKeepTheirShift) {
  EdPtr ed = laid_out("x2y3",
                      {{0, s::ED_STYLE_DEFAULT},
                       {1, s::ED_STYLE_SUPERSCRIPT},
                       {2, s::ED_STYLE_DEFAULT},
                       {3, s::ED_STYLE_SUBSCRIPT}},
                      300);
  std::vector<int16_t> shifts;
  for (const TextRun& r : runs_of(ed.get())) shifts.push_back(r.shift);
  EXPECT_EQ(shifts, (std::vector<int16_t>{0, kAscent / 2, 0, -kAscent / 2}));
  // Raised ascent 21 and lowered descent 11 with leading: (32 + 1) / 2 half lines.
  EXPECT_EQ(table(lines_of(ed.get())), "{0 20 10 41}{4 52 10 41}");
}

// --- Tab stops, alignment, indents -----------------------------------------------------

// Stops at 72 (left), 144 (decimal) and 216 (left) from the view's left.
TEST_F(EdLayoutTest, TabStopsLeftAndDecimal) {
  const std::vector<EdRunSpec> tabs = {{0, s::ED_STYLE_TABS}};
  {
    EdPtr ed = laid_out("a\tb\t12.5\tc", tabs, 300);
    EXPECT_EQ(ed->line_count, 1);
    EXPECT_EQ(caret(ed.get(), 2).left, 10 + 72);
    // The decimal point stands at the stop.
    EXPECT_EQ(caret(ed.get(), 4).left, 10 + 144 - width("12"));
    EXPECT_EQ(caret(ed.get(), 6).left, 10 + 144);
    EXPECT_EQ(caret(ed.get(), 9).left, 10 + 216);
  }
  {
    // Without a point the text up to a blank ends at the decimal stop; a
    // stop less than 3 pixels right of the text is passed over.
    EdPtr ed = laid_out("aaaaaaaa\t123 b", tabs, 300);
    ASSERT_EQ(width("aaaaaaaa"), 72);
    EXPECT_EQ(caret(ed.get(), 9).left, 10 + 144 - width("123"));
  }
  {
    // Past the last stop the line ends before the TAB.
    EdPtr ed = laid_out("a\t\t\t\tb", tabs, 300);
    EXPECT_EQ(table(lines_of(ed.get())), "{0 20 10 34}{4 38 10 52}{6 56 10 52}");
    EXPECT_EQ(caret(ed.get(), 5).left, 10 + 72);
  }
  TextParagraph p{};
  EdPtr ed = laid_out("a\tb", {{0, s::ED_STYLE_DEFAULT}}, 300);
  ed_paragraph_at(ed.get(), 0, &p);
  ed_lock(ed.get());
  ed->hdc = screen_dc_;
  EXPECT_EQ(ed_tab_stop(ed.get(), &p, 30, 2, 3), 30 + kBlank) << "no stops: a blank";
  ed_paragraph_at(ed.get(), 0, &p);
  const int16_t stops[] = {72, -144};
  p.tabs = stops;
  p.tab_count = 2;
  EXPECT_EQ(ed_tab_stop(ed.get(), &p, 79, 2, 3), 82);
  EXPECT_EQ(ed_tab_stop(ed.get(), &p, 80, 2, 3), 154 - width("b")) << "the next, a decimal one";
  EXPECT_EQ(ed_tab_stop(ed.get(), &p, 152, 2, 3), -1);
  // A decimal stop moves left by at most the room before it less 3 pixels.
  EXPECT_EQ(ed_tab_stop(ed.get(), &p, 148, 2, 3), 151);
  ed->hdc = 0;
  ed_unlock(ed.get());
}

// A TAB in a hidden run is drawn as nothing: it moves nothing, so the word
// after it stays on the line, where a TAB at its stop would push it to the
// next one.
TEST_F(EdLayoutTest, AHiddenTabMovesNothing) {
  // A word wider than the room after the first stop (82 to 310), narrower
  // than the room after "a".
  std::string word;
  while (width(word.c_str(), s::ED_STYLE_TABS) <= 310 - 82) word += 'a';
  ASSERT_LE(kA + width(word.c_str(), s::ED_STYLE_TABS), 300);
  const std::string text = "a\t" + word;
  const std::vector<EdRunSpec> shown = {{0, s::ED_STYLE_TABS}};
  const std::vector<EdRunSpec> hidden = {
      {0, s::ED_STYLE_TABS}, {1, s::ED_STYLE_TABS, ED_RUN_HIDDEN}, {2, s::ED_STYLE_TABS}};
  EXPECT_EQ(laid_out(text, shown, 300)->line_count, 2) << "the word needs the TAB's room";
  EdPtr ed = laid_out(text, hidden, 300);
  EXPECT_EQ(table(lines_of(ed.get())),
            "{0 20 10 34}{" + std::to_string(text.size()) + " 38 10 34}");
  EXPECT_EQ(caret(ed.get(), 2).left, 10 + kA);
  EXPECT_EQ(caret(ed.get(), 3).left, 10 + 2 * kA);
  EXPECT_EQ(ed_point_to_offset(ed.get(), 0, 25, 10 + kA + 1, ED_HIT_EXACT, nullptr), 2);
  // Asked for its stop, a hidden TAB stays where it stands.
  TextParagraph p{};
  ed_paragraph_at(ed.get(), 0, &p);
  ed_lock(ed.get());
  ed->hdc = screen_dc_;
  EXPECT_EQ(ed_tab_stop(ed.get(), &p, 19, 2, 3), 19);
  ed->hdc = 0;
  ed_unlock(ed.get());
}

// A word of 6,000 characters is wider than a 16-bit width can say: it is
// measured whole in 32 bits, found too wide and broken between characters.
TEST_F(EdLayoutTest, AWordWiderThanSixteenBitsBreaksBetweenCharacters) {
  const std::string word(6000, 'a');
  EdPtr ed = laid_out(word, {{0, s::ED_STYLE_DEFAULT}}, 300);
  const int per_line = 300 / kA;  // 33
  const int lines = (6000 + per_line - 1) / per_line;
  ASSERT_EQ(ed->line_count, lines);
  const std::vector<TextLine> table = lines_of(ed.get());
  for (int i = 0; i <= lines; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[static_cast<size_t>(i)].start, std::min(i * per_line, 6000));
    EXPECT_EQ(table[static_cast<size_t>(i)].left, 10);
  }
  EXPECT_EQ(caret(ed.get(), 6000).left, 10 + (6000 - (lines - 1) * per_line) * kA);
  EXPECT_EQ(ed_measure(ed.get(), 0, 6000), INT16_MAX) << "stored in 16 bits";
  ed_lock(ed.get());
  ed->hdc = screen_dc_;
  EdFontSave saved{};
  ed_select_run_font(ed.get(), 0, &saved);
  EXPECT_EQ(ed_text_width(screen_dc_, word.data(), 6000), 6000 * kA);
  EXPECT_EQ(ed_text_width(screen_dc_, word.data(), 1), kA);
  EXPECT_EQ(ed_text_width(screen_dc_, word.data(), 0), 0);
  ed_restore_font(ed.get(), &saved);
  ed->hdc = 0;
  ed_unlock(ed.get());
}

TEST_F(EdLayoutTest, AlignmentsShareTheRoomLeftOver) {
  const int16_t ab = width("ab");
  struct Case {
    int16_t style;
    int16_t left;
  } cases[] = {
      {s::ED_STYLE_DEFAULT, 10},
      {s::ED_STYLE_CENTER, static_cast<int16_t>(10 + (300 - ab) / 2)},
      {s::ED_STYLE_RIGHT, static_cast<int16_t>(310 - ab)},
      {s::ED_STYLE_JUSTIFY, 10},  // a last line is not justified
  };
  for (const Case& c : cases) {
    EdPtr ed = laid_out("ab", {{0, c.style}}, 300);
    EXPECT_EQ(lines_of(ed.get())[0].left, c.left) << c.style;
  }
}

// Left margin 10, right margin 20, first-line indent 15.
TEST_F(EdLayoutTest, IndentsAndMargins) {
  EdPtr ed = laid_out("aaaa aaaa aaaa aaaa aaaa aaaa aaaa\raaaa", {{0, s::ED_STYLE_INDENTED}}, 200);
  const std::vector<TextLine> lines = lines_of(ed.get());
  // Room: 290 - 35 = 155 on the first line, 170 on the others; "aaaa " is 40.
  EXPECT_EQ(table(lines), "{0 20 35 34}{15 38 20 52}{35 56 35 70}{39 74 35 70}");
  TextParagraph p{};
  ed_paragraph_at(ed.get(), 0, &p);
  EXPECT_EQ(p.alignment, TXTSTYLE_ALIGN_LEFT);
  EXPECT_EQ(p.indent, 15);
  EXPECT_EQ(p.left, 20);
  EXPECT_EQ(p.right, 190);
  EXPECT_EQ(p.tab_origin, 10);
  EXPECT_EQ(p.tab_count, 0);
  // A narrow view: the indent leaves no room of 20 pixels, and never moves
  // the line left of the view.
  EdPtr narrow = make("a", {{0, s::ED_STYLE_INDENTED}}, view_of(40));
  ed_paragraph_at(narrow.get(), 0, &p);
  EXPECT_EQ(p.right - p.left, 10);
  EXPECT_EQ(p.indent, -10);
  EdPtr empty = laid_out("", {{0, s::ED_STYLE_INDENTED}}, 200);
  EXPECT_EQ(caret(empty.get(), 0).left, 35);
}

// --- Justification -----------------------------------------------------------------------

TEST_F(EdLayoutTest, JustifiedGapsSumToTheSlack) {
  // Four words of "aa " to a line.
  EdPtr ed = laid_out("aa aa aa aa aa aa aa aa aa aa\raa aa", {{0, s::ED_STYLE_JUSTIFY}}, 100);
  ASSERT_EQ(table(lines_of(ed.get())),
            "{0 20 10 34}{12 38 10 52}{24 56 10 70}{30 74 10 88}{35 92 10 88}");
  ed_lock(ed.get());
  TextParagraph p{};
  ed_paragraph_at(ed.get(), 0, &p);
  int justified_lines = 0;
  for (int16_t line = 0; line < ed->line_count; ++line) {
    EdJustify j{};
    const bool last_of_paragraph =
        line + 1 == ed->line_count || ed->text_ptr[ed->lines_ptr[line + 1].start - 1] == '\r';
    ASSERT_EQ(ed_line_justify(ed.get(), line, &p, &j), last_of_paragraph ? 0 : 1) << line;
    if (last_of_paragraph) continue;
    ++justified_lines;
    const int16_t start = ed->lines_ptr[line].start;
    std::string trimmed(ed->text_ptr + start, static_cast<size_t>(j.end - start));
    EXPECT_NE(trimmed.back(), ' ');
    EXPECT_EQ(j.first, start);
    EXPECT_EQ(j.gaps, static_cast<int16_t>(std::count(trimmed.begin(), trimmed.end(), ' ')));
    EXPECT_EQ(j.slack, 110 - (10 + width(trimmed.c_str())));
    int sum = 0;
    for (int16_t k = 1; k <= j.gaps; ++k) sum += ed_gap_pixels(&j, k);
    EXPECT_EQ(sum, j.slack) << line;
    // The justified caret after the last non-blank character stands at the right edge.
    ed->hdc = screen_dc_;
    EXPECT_EQ(caret(ed.get(), j.end, 1).left, 110) << line;
    EXPECT_EQ(caret(ed.get(), j.end, 0).left, 110 - j.slack) << line;
    ed->hdc = 0;
  }
  EXPECT_EQ(justified_lines, 2);
  ed_unlock(ed.get());
}

TEST_F(EdLayoutTest, GapsFollowTheRoundedShares) {
  struct Case {
    int16_t slack, gaps;
    std::vector<int16_t> pixels;
  } cases[] = {
      {10, 3, {3, 4, 3}}, {7, 4, {2, 2, 1, 2}}, {1, 3, {0, 1, 0}}, {0, 2, {0, 0}}, {-5, 2, {0, 0}},
  };
  for (const Case& c : cases) {
    const EdJustify j{.gaps = c.gaps, .slack = c.slack, .first = 0, .end = 0};
    std::vector<int16_t> got;
    for (int16_t k = 1; k <= c.gaps; ++k) got.push_back(ed_gap_pixels(&j, k));
    EXPECT_EQ(got, c.pixels) << c.slack << "/" << c.gaps;
    EXPECT_EQ(ed_gap_pixels(&j, 0), 0);
    EXPECT_EQ(ed_gap_pixels(&j, static_cast<int16_t>(c.gaps + 1)), 0);
  }
  const EdJustify none{};
  EXPECT_EQ(ed_gap_pixels(&none, 1), 0);
  EXPECT_EQ(ed_gap_pixels(nullptr, 1), 0);
}

TEST_F(EdLayoutTest, OnlyTheTextAfterTheLastTabIsJustified) {
  EdPtr ed = laid_out("a b\tcc dd ee ff gg hh", {{0, s::ED_STYLE_JUSTIFY}}, 120);
  ASSERT_EQ(table(lines_of(ed.get())), "{0 20 10 34}{19 38 10 52}{21 56 10 52}");
  EdLock lock(ed.get());
  ASSERT_GE(ed->line_count, 2);
  TextParagraph p{};
  ed_paragraph_at(ed.get(), 0, &p);
  EdJustify j{};
  ASSERT_EQ(ed_line_justify(ed.get(), 0, &p, &j), 1);
  EXPECT_EQ(j.first, 4);
  const int16_t end = lines_of(ed.get())[1].start;
  EXPECT_EQ(j.end, end - 1);  // before the blank the line wrapped at
  EXPECT_EQ(j.gaps, static_cast<int16_t>(std::count(ed->text_ptr + 4, ed->text_ptr + j.end, ' ')));
  // The natural width runs through the TAB, a blank here.
  EXPECT_EQ(j.slack, 130 - (10 + width("a b") + kBlank + width("cc dd ee ff gg")));
}

// --- Point and offset ----------------------------------------------------------------------

TEST_F(EdLayoutTest, PointToOffsetByMode) {
  // Lines "aaa " (soft-wrapped), "bbb" CR, "ccc".
  EdPtr ed = laid_out("aaa bbb\rccc", {{0, s::ED_STYLE_DEFAULT}}, 40);
  TextEdit* e = ed.get();
  struct Case {
    const char* name;
    int16_t y, x, mode;
    int16_t result, rounded, at_line_end;
  } cases[] = {
      {"above the text", 19, 20, ED_HIT_EXACT, -1, 0, 0},
      {"above, nearest", 19, 20, ED_HIT_NEAREST, 0, 0, 0},
      {"below the text", 74, 20, ED_HIT_EXACT, -1, 0, 0},
      {"below, nearest", 74, 20, ED_HIT_NEAREST, 11, 0, 0},
      {"left of the line", 40, 9, ED_HIT_EXACT, -1, 0, 0},
      {"left, nearest", 40, 9, ED_HIT_NEAREST, 4, 0, 0},
      {"on the first character", 25, 10, ED_HIT_EXACT, 0, 0, 0},
      {"a pixel short of the second: consumed", 25, 18, ED_HIT_EXACT, 1, 0, 0},
      {"inside the second", 25, 21, ED_HIT_EXACT, 1, 0, 0},
      {"nearer its right edge", 25, 24, ED_HIT_NEAREST, 2, 1, 0},
      {"nearer its left edge", 25, 20, ED_HIT_NEAREST, 1, 0, 0},
      {"right of a soft-wrapped line", 25, 200, ED_HIT_NEAREST, 4, 0, 1},
      {"right of it, exact", 25, 200, ED_HIT_EXACT, -1, 0, 0},
      {"right of a line ending in CR", 40, 200, ED_HIT_NEAREST, 7, 0, 0},
      {"on the last line", 60, 20, ED_HIT_GAP, 1 + 8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t justified = 5;
    e->at_line_end = 0;
    EXPECT_EQ(ed_point_to_offset(e, 0, c.y, c.x, c.mode, &justified), c.result);
    EXPECT_EQ(ed_point_rounded(), c.rounded);
    EXPECT_EQ(e->at_line_end, c.at_line_end);
    EXPECT_EQ(justified, 0);
  }
  // The caret after a soft wrap shows at the end of the wrapped line.
  e->at_line_end = 1;
  EXPECT_EQ(caret(e, 4).left, 10 + 3 * kA + kBlank);
  EXPECT_EQ(caret(e, 4).top, 20);
  e->at_line_end = 0;
  EXPECT_EQ(caret(e, 4).left, 10);
  EXPECT_EQ(caret(e, 4).top, 20 + kLine);
}

TEST_F(EdLayoutTest, AWidenedGapMapsToTheBlankBeforeIt) {
  EdPtr ed = laid_out("aa bb cc dd ee ff", {{0, s::ED_STYLE_JUSTIFY}}, 100);
  ASSERT_GE(ed->line_count, 2);
  TextParagraph p{};
  ed_paragraph_at(ed.get(), 0, &p);
  EdJustify j{};
  ASSERT_EQ(ed_line_justify(ed.get(), 0, &p, &j), 1);
  const int16_t gap = ed_gap_pixels(&j, 1);
  ASSERT_GT(gap, 2);
  // Inside the widened part of the first gap: after "aa" and its blank.
  const auto x = static_cast<int16_t>(10 + 2 * kA + kBlank + gap / 2);
  int16_t justified = 0;
  EXPECT_EQ(ed_point_to_offset(ed.get(), 0, 25, x, ED_HIT_GAP, &justified), 2);
  EXPECT_EQ(justified, 1);
  EXPECT_EQ(ed_point_to_offset(ed.get(), 0, 25, x, ED_HIT_EXACT, nullptr), -1)
      << "the widened part is on no character";
  EXPECT_EQ(ed_point_to_offset(ed.get(), 0, 25, x, ED_HIT_NEAREST, nullptr), 3)
      << "nearer the next word's left edge";
  // Every mode finds a character where it is drawn: at its justified caret.
  const int16_t end = lines_of(ed.get())[1].start;
  for (int16_t offset = 0; offset + 1 < end; ++offset) {
    SCOPED_TRACE(offset);
    const int16_t at = caret(ed.get(), offset, 1).left;
    EXPECT_EQ(ed_point_to_offset(ed.get(), 0, 25, at, ED_HIT_NEAREST, nullptr), offset);
    EXPECT_EQ(ed_point_to_offset(ed.get(), 0, 25, at, ED_HIT_EXACT, nullptr), offset);
    EXPECT_EQ(ed_point_to_offset(ed.get(), 0, 25, at, ED_HIT_GAP, nullptr), offset);
  }
}

TEST_F(EdLayoutTest, CaretRectsAndLines) {
  EdPtr ed = laid_out("Hello\rworld\r", {{0, s::ED_STYLE_DEFAULT}}, 300);
  const auto rect = [](const RECT& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
           " " + std::to_string(r.bottom);
  };
  EXPECT_EQ(rect(caret(ed.get(), 0)), "10 20 11 38");
  EXPECT_EQ(rect(caret(ed.get(), 1)),
            std::to_string(10 + width("H")) + " 20 " + std::to_string(11 + width("H")) + " 38");
  EXPECT_EQ(rect(caret(ed.get(), 5)), std::to_string(10 + width("Hello")) + " 20 " +
                                          std::to_string(11 + width("Hello")) + " 38");
  EXPECT_EQ(rect(caret(ed.get(), 6)), "10 38 11 56");
  // After the final CR: on the empty last line.
  EXPECT_EQ(rect(caret(ed.get(), 12)), "10 56 11 74");
  EXPECT_EQ(rect(caret(ed.get(), 99)), "10 56 11 74");
  EXPECT_EQ(rect(caret(ed.get(), -4)), "10 20 11 38");
  struct LineCase {
    int16_t offset, line;
  } offsets[] = {{0, 0}, {5, 0}, {6, 1}, {11, 1}, {12, 2}};
  for (const LineCase& c : offsets)
    EXPECT_EQ(ed_line_of_offset(ed.get(), c.offset), c.line) << c.offset;
  struct YCase {
    int16_t y, line;
  } ys[] = {{-100, 0}, {20, 0}, {37, 0}, {38, 1}, {56, 2}, {73, 2}, {500, 2}};
  for (const YCase& c : ys) EXPECT_EQ(ed_line_at_y(ed.get(), c.y), c.line) << c.y;
  // Measuring skips hidden runs.
  EdPtr hidden = laid_out(
      "abcd",
      {{0, s::ED_STYLE_DEFAULT}, {1, s::ED_STYLE_DEFAULT, ED_RUN_HIDDEN}, {3, s::ED_STYLE_LARGE}},
      300);
  EXPECT_EQ(ed_measure(hidden.get(), 0, 4), width("a") + width("d", s::ED_STYLE_LARGE));
  EXPECT_EQ(ed_measure(hidden.get(), 1, 2), 0);
  EXPECT_EQ(ed_measure(hidden.get(), 3, 100), width("d", s::ED_STYLE_LARGE));
}

// The shared lookups of lines and paragraphs, locked or not.
TEST_F(EdLayoutTest, LinesAndParagraphsOfOffsets) {
  // Lines "aaa " (soft-wrapped), "bbb" CR, "ccc" CR and the empty last one.
  EdPtr ed = laid_out("aaa bbb\rccc\r", {{0, s::ED_STYLE_DEFAULT}}, 40);
  ASSERT_EQ(table(lines_of(ed.get())),
            "{0 20 10 34}{4 38 10 52}{8 56 10 70}{12 74 10 88}{12 92 10 88}");
  struct Case {
    int32_t offset;
    int16_t line;
    bool starts;
    int16_t first;
  } cases[] = {{-5, 0, true, 0},  {0, 0, true, 0},   {3, 0, false, 0},
               {4, 1, false, 0},  {7, 1, false, 0},  {8, 2, true, 8},
               {11, 2, false, 8}, {12, 3, true, 12}, {99, 3, true, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(ed_line_holding(ed.get(), c.offset), c.line);
    EXPECT_EQ(ed_paragraph_start(ed.get(), c.offset), c.starts);
    EXPECT_EQ(ed_paragraph_first(ed.get(), c.offset), c.first);
  }
  EdLock lock(ed.get());
  EXPECT_EQ(ed_line_holding(ed.get(), 5), 1);
  EXPECT_EQ(ed_line_holding(nullptr, 5), 0);
  EXPECT_EQ(ed_paragraph_first(nullptr, 5), 0);
}

// --- Incremental layout, moves, limits ---------------------------------------------------

TEST_F(EdLayoutTest, IncrementalLayoutGivesTheLinesOfAFullOne) {
  const std::string before = "aaa bbb ccc ddd\reee fff ggg\rhhh";
  const std::string after = "aaa bbb ccc ddd\reeeX fff ggg\rhhh";
  EdPtr ed = laid_out(before, {{0, s::ED_STYLE_DEFAULT}}, 60);
  const int16_t old_bottom = lines_of(ed.get()).back().top;
  replace_text_keeping_lines(ed.get(), after, {{0, s::ED_STYLE_DEFAULT}});
  ed->layout_state = 19;  // the typed character
  RECT update{};
  const int16_t bottom = ed_layout(ed.get(), 0, &update, 0, 0, 0);
  EdPtr full = laid_out(after, {{0, s::ED_STYLE_DEFAULT}}, 60);
  EXPECT_EQ(table(lines_of(ed.get())), table(lines_of(full.get())));
  EXPECT_EQ(bottom, bottom_);
  // From the line before the one holding it to the lower bottom.
  const int16_t line = ed_line_of_offset(ed.get(), 19);
  EXPECT_EQ(update.left, 10);
  EXPECT_EQ(update.right, 70);
  EXPECT_EQ(update.top, lines_of(ed.get())[line - 1].top);
  EXPECT_EQ(update.bottom, std::max(old_bottom, bottom));
  // Laid out already: nothing to do.
  EXPECT_EQ(ed_layout(ed.get(), 0, &update, 0, 0, 0), bottom);
  EXPECT_EQ(update.right - update.left, 0);
}

// A paragraph takes the settings of its first character's style, also on
// lines that begin in a run of another style.
TEST_F(EdLayoutTest, AParagraphOfTwoStylesKeepsTheSettingsOfItsFirstCharacter) {
  const std::string text = "aaa bbb ccc ddd eee fff ggg";
  const std::vector<EdRunSpec> runs = {{0, s::ED_STYLE_CENTER}, {8, s::ED_STYLE_DEFAULT}};
  EdPtr full = laid_out(text, runs, 60);
  std::string centred;
  int16_t top = 20;
  for (const char* line : {"aaa bbb", "ccc ddd", "eee fff", "ggg"}) {
    const auto start = static_cast<int16_t>(text.find(line));
    centred += "{" + std::to_string(start) + " " + std::to_string(top) + " " +
               std::to_string(10 + (60 - width(line)) / 2) + " " + std::to_string(top + kAscent) +
               "}";
    top = static_cast<int16_t>(top + kLine);
  }
  centred += "{27 92 " + std::to_string(10 + (60 - width("ggg")) / 2) + " 88}";
  ASSERT_EQ(table(lines_of(full.get())), centred);
  // Laid out again from the third line's character: from the second line,
  // which begins in the plain run.
  EdPtr ed = laid_out(text, runs, 60);
  ed->layout_state = 17;
  ed_layout(ed.get(), 0, nullptr, 0, 0, 0);
  EXPECT_EQ(table(lines_of(ed.get())), table(lines_of(full.get())));

  // Justified: the lines after the first are justified and hit as drawn.
  EdPtr justified = laid_out("aa aa aa aa aa aa aa aa aa aa",
                             {{0, s::ED_STYLE_JUSTIFY}, {12, s::ED_STYLE_DEFAULT}}, 100);
  ASSERT_EQ(table(lines_of(justified.get())),
            "{0 20 10 34}{12 38 10 52}{24 56 10 70}{29 74 10 70}");
  TextParagraph p{};
  ed_paragraph_of_line(justified.get(), 1, &p);
  EXPECT_EQ(p.alignment, TXTSTYLE_ALIGN_JUSTIFY);
  EdJustify j{};
  ASSERT_EQ(ed_line_justify(justified.get(), 1, &p, &j), 1);
  EXPECT_EQ(caret(justified.get(), j.end, 1).left, 110);
  int16_t flag = 0;
  const int16_t at = caret(justified.get(), 22, 1).left;
  EXPECT_EQ(ed_point_to_offset(justified.get(), 0, 40, at, ED_HIT_EXACT, &flag), 22);
  EXPECT_EQ(flag, 1);
}

TEST_F(EdLayoutTest, AMoveShiftsEveryEntryWithoutMeasuring) {
  EdPtr ed = laid_out("ab\rcd", {{0, s::ED_STYLE_DEFAULT}}, 300);
  ed->layout_state = ED_LAYOUT_MOVED;
  ed->move_dx = 5;
  ed->move_dy = -7;
  RECT update{};
  EXPECT_EQ(ed_layout(ed.get(), 0, &update, 0, 0, 0), 56 - 7);
  EXPECT_EQ(table(lines_of(ed.get())), "{0 13 15 27}{3 31 15 45}{5 49 15 45}");
  EXPECT_EQ(update.left, ed->frame_rect.left);
  EXPECT_EQ(update.right, ed->frame_rect.right);
  EXPECT_EQ(update.top, 49);
  EXPECT_EQ(update.bottom, 49);
  EXPECT_EQ(ed->layout_state, ED_LAYOUT_VALID);
  // reset lays everything out again.
  EXPECT_EQ(ed_layout(ed.get(), 0, nullptr, 0, 1, 0), 56);
  EXPECT_EQ(table(lines_of(ed.get())), "{0 20 10 34}{3 38 10 52}{5 56 10 52}");
  // Moved far: the entries stop at the largest and smallest values, as laid-out ones do.
  ed->layout_state = ED_LAYOUT_MOVED;
  ed->move_dx = -32760;
  ed->move_dy = 32740;
  EXPECT_EQ(ed_layout(ed.get(), 0, nullptr, 0, 0, 0), INT16_MAX);
  EXPECT_EQ(table(lines_of(ed.get())),
            "{0 32760 -32750 32767}{3 32767 -32750 32767}{5 32767 -32750 32767}");
}

std::string repeated(const char* piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_F(EdLayoutTest, MoreLinesThanTheTableHoldsKeepTheOldLinesClampedToTheText) {
  // Two long lines of hidden characters, then 8,300 short ones: shorter
  // than the old text, whose second line started past the new end.
  const std::string old_text = std::string(20000, 'x') + "\ry";
  EdPtr ed = laid_out(old_text, {{0, s::ED_STYLE_DEFAULT, ED_RUN_HIDDEN}}, 300);
  ASSERT_EQ(table(lines_of(ed.get())), "{0 20 10 34}{20001 38 10 52}{20002 56 10 52}");
  const std::string many = repeated("a\r", 8300);
  replace_text_keeping_lines(ed.get(), many, {{0, s::ED_STYLE_DEFAULT}});
  ed->layout_state = ED_LAYOUT_ALL;
  RECT update{1, 1, 2, 2};
  int16_t bottom = 0;
  EXPECT_EQ(pgn_test::traced("text", [&] { bottom = ed_layout(ed.get(), 0, &update, 0, 0, 0); }),
            "text: layout 0 lines 2 bottom 56\n")
      << "the old lines";
  EXPECT_EQ(bottom, 56);
  EXPECT_EQ(ed_layout_error(), ED_ERR_TOO_MANY_LINES);
  EXPECT_EQ(table(lines_of(ed.get())), "{0 20 10 34}{16600 38 10 52}{16600 56 10 52}");
  EXPECT_EQ(ed->layout_state, ED_LAYOUT_ALL) << "laid out again next time";
  EXPECT_EQ(update.right - update.left, 0);
  EXPECT_LT(mem_size(ed->lines), 65536);
  // Fewer lines fit.
  replace_text_keeping_lines(ed.get(), repeated("a\r", 8000), {{0, s::ED_STYLE_DEFAULT}});
  ed_layout(ed.get(), 0, nullptr, 0, 0, 0);
  EXPECT_EQ(ed_layout_error(), 0);
  EXPECT_EQ(ed->line_count, 8001);
  EXPECT_EQ(lines_of(ed.get()).back().start, 16000);
  EXPECT_EQ(lines_of(ed.get()).back().top, INT16_MAX) << "tops stop at the largest";
}

TEST_F(EdLayoutTest, NoMemoryForTheLinesAlertsAndKeepsTheOldOnes) {
  EdPtr ed = laid_out(repeated("a\r", 20), {{0, s::ED_STYLE_DEFAULT}}, 300);
  const std::vector<TextLine> before = lines_of(ed.get());
  ASSERT_EQ(before.size(), 22u);
  // Shorter, with more lines: the table must grow, and cannot.
  replace_text_keeping_lines(ed.get(), repeated("\r", 30), {{0, s::ED_STYLE_DEFAULT}});
  ed->layout_state = ED_LAYOUT_ALL;
  const auto have = static_cast<win::DWORD>(mem_size(ed->lines));
  win::global_fail_above(have + 8);
  const std::string alert =
      pgn_test::traced("alert", [&] { ed_layout(ed.get(), 0, nullptr, 0, 0, 0); });
  win::global_fail_above(0);
  EXPECT_EQ(ed_layout_error(), ED_ERR_NO_MEMORY);
  EXPECT_EQ(alert,
            "alert: box \"Pedagon\": The computer memory is full.  You must cancel the selected "
            "operation.\nalert: button 1\n");
  std::vector<TextLine> clamped = before;
  for (TextLine& l : clamped) l.start = std::min<int16_t>(l.start, 30);
  EXPECT_EQ(table(lines_of(ed.get())), table(clamped));
  EXPECT_EQ(ed->layout_state, ED_LAYOUT_ALL);
  ed_layout(ed.get(), 0, nullptr, 0, 0, 0);
  EXPECT_EQ(ed_layout_error(), 0);
  EXPECT_EQ(ed->line_count, 31);
  // Longer: the closing entry still holds the text's length.
  replace_text_keeping_lines(ed.get(), repeated("\r", 60), {{0, s::ED_STYLE_DEFAULT}});
  const std::vector<TextLine> shorter = lines_of(ed.get());
  win::global_fail_above(static_cast<win::DWORD>(mem_size(ed->lines)) + 8);
  pgn_test::traced("alert", [&] { ed_layout(ed.get(), 0, nullptr, 0, 0, 0); });
  win::global_fail_above(0);
  EXPECT_EQ(ed_layout_error(), ED_ERR_NO_MEMORY);
  std::vector<TextLine> closed = shorter;
  closed.back().start = 60;
  EXPECT_EQ(table(lines_of(ed.get())), table(closed));
}

TEST_F(EdLayoutTest, TheWaitCursorGivesWayToThePreviousOne) {
  EdPtr ed = make(repeated("aaaa ", 1001), {{0, s::ED_STYLE_DEFAULT}}, view_of(300));
  const win::HCURSOR beam = win::LoadCursor(0, win::IDC_IBEAM);
  ASSERT_NE(beam, 0u);
  win::SetCursor(beam);
  ed_layout(ed.get(), 0, nullptr, 0, 0, 0);
  EXPECT_EQ(ed_layout_error(), 0);
  EXPECT_EQ(win::GetCursor(), beam);
}

TEST_F(EdLayoutTest, ScrollingTextsTrackTheirHeightAndFrame) {
  EdPtr ed = laid_out("a\rb", {{0, s::ED_STYLE_DEFAULT}}, 300);
  ed->scroll = mem_alloc(sizeof(TextScroll), MEM_MOVABLE | MEM_ZEROINIT);
  ASSERT_NE(ed->scroll, nullptr);
  ed->scroll_ptr = reinterpret_cast<TextScroll*>(ed->scroll);
  // Every scroll record has its bar.
  ed->scroll_ptr->bar = ssb_create(ed->window, 0, 0, ED_SCROLL_BAR_WIDTH, SSB_MIN_HEIGHT, nullptr,
                                   nullptr, nullptr, SSB_STANDARD);
  ASSERT_NE(ed->scroll_ptr->bar, nullptr);
  ed->scrolling = 1;
  ed->scroll_ptr->height_adjust = -10;
  ed->scroll_ptr->position = 4;
  replace_text_keeping_lines(ed.get(), "a\rb\rc", {{0, s::ED_STYLE_DEFAULT}});
  ed->layout_state = 3;
  // The view follows the scroll position; the frame spans the text.
  const int16_t bottom = ed_layout(ed.get(), 0, nullptr, 1, 0, 0);
  EXPECT_EQ(ed->view_rect.top, 20 - 4);
  EXPECT_EQ(lines_of(ed.get()).back().top, 16 + 3 * kLine);
  EXPECT_EQ(ed->scroll_ptr->height_adjust, -10 - kLine);
  EXPECT_EQ(bottom, 16 + 3 * kLine + 4 - 10 - kLine);
  EXPECT_EQ(ed->frame_rect.bottom, bottom + 10 + kLine);
}

TEST_F(EdLayoutTest, LayingOutTraces) {
  EdPtr ed = make("a\rb", {{0, s::ED_STYLE_DEFAULT}}, view_of(300));
  EXPECT_EQ(pgn_test::traced("text", [&] { ed_layout(ed.get(), 0, nullptr, 0, 0, 0); }),
            "text: layout 0 lines 2 bottom 56\n");
  EXPECT_EQ(pgn_test::traced("text", [&] { ed_layout(ed.get(), 0, nullptr, 0, 0, 0); }), "")
      << "nothing laid out";
  // The object laying its text out.
  ed_trace_object() = 42;
  EXPECT_EQ(pgn_test::traced("text", [&] { ed_layout(ed.get(), 0, nullptr, 0, 1, 0); }),
            "text: layout 42 lines 2 bottom 56\n");
  ed_trace_object() = 0;
}

// --- Word stepping and double-byte breaking ----------------------------------------------

TEST_F(EdLayoutTest, WordSteps) {
  const char text[] = "  ab cd  ef";
  const auto end = static_cast<int32_t>(strlen(text));
  struct Case {
    int32_t position;
    int16_t flags;
    int32_t next;
  } nexts[] = {
      {0, 0, 4},
      {4, 0, 7},
      {4, ED_WORD_SKIP_BLANKS_AFTER, 9},
      {0, ED_WORD_BLANKS_ONLY, 2},
      {2, ED_WORD_BLANKS_ONLY, 4},
      {7, 0, 11},
      {11, 0, 11},
      {-1, 0, 0},
  };
  for (const Case& c : nexts)
    EXPECT_EQ(ed_next_word(text, c.position, end, c.flags), c.next) << c.position;
  struct Back {
    int32_t position, lower;
    int16_t flags;
    int32_t prev;
  } prevs[] = {
      {11, 0, 0, 9},   {9, 0, 0, 5}, {8, 0, 0, 5},
      {4, 0, 0, 2},    {3, 0, 0, 2}, {2, 0, 0, 0},
      {11, 10, 0, 10}, {0, 0, 0, 0}, {8, 0, ED_WORD_FROM_BLANK, 5},
  };
  for (const Back& c : prevs)
    EXPECT_EQ(ed_prev_word(text, c.position, end, c.lower, c.flags), c.prev) << c.position;
  // Single-byte texts break only at blanks.
  EXPECT_EQ(ed_break_allowed(text, 2, 3, end, ED_WORD_NO_BREAK_RULES), 0);
  EXPECT_EQ(ed_break_allowed(text, 10, 11, end, 0), 1) << "at the end";
}

// The rules of a double-byte language, as a localised string table holds
// them: characters that begin no line, that end none, and in parallel the
// pairs and digit rules.
constexpr char kNoBegin[] = "\x81\x42\x81\x41";  // the ideographic full stop and comma
constexpr char kNoEnd[] = "\x81\x75";            // the opening corner bracket
constexpr char kEast[] = "\x93\x8C";
constexpr char kCapital[] = "\x8B\x9E";
constexpr char kYen[] = "\x89\x7E";
constexpr char kOrdinal[] = "\x91\xE6";  // the prefix of ordinal numbers
// The yen sign follows no digit, the ordinal prefix precedes none, and
// "east" never breaks before "capital".
constexpr char kPairsA[] = "0\x91\xE6\x93\x8C";
constexpr char kPairsB[] =
    "\x89\x7E"
    "0"
    "\x8B\x9E";

class EdDoubleByteTest : public EdLayoutTest {
 protected:
  void SetUp() override {
    EdLayoutTest::SetUp();
    const win::ResourceTable& player = pgn_player_resources_table();
    strings_.assign(player.strings, player.strings + player.string_count);
    const std::pair<uint16_t, const char*> rules[] = {
        {7792, kNoBegin}, {7794, kNoEnd}, {7796, kPairsA}, {7797, kPairsB}};
    for (const auto& [id, text] : rules)
      strings_.push_back({id, text, static_cast<uint16_t>(strlen(text))});
    std::sort(
        strings_.begin(), strings_.end(),
        [](const win::ResourceString& a, const win::ResourceString& b) { return a.id < b.id; });
    table_ = player;
    table_.strings = strings_.data();
    table_.string_count = strings_.size();
    win::resource_set_program_table(&table_);
    win::host_config().charset = win::SHIFTJIS_CHARSET;
    strl_init(0, 7);
    ed_reset_break_tables();
  }
  void TearDown() override {
    win::host_config().charset = win::ANSI_CHARSET;
    strl_init(0, 7);
    pgn_player_resources_register();
    ed_reset_break_tables();
    EdLayoutTest::TearDown();
  }
  std::vector<win::ResourceString> strings_;
  win::ResourceTable table_{};
};

TEST_F(EdDoubleByteTest, TheLanguageRulesForbidBreaks) {
  struct Case {
    const char* name;
    std::string a, b;
    int16_t with_rules, without;
  } cases[] = {
      {"between two kanji", kCapital, kEast, 1, 1},
      {"before a full stop", kEast, "\x81\x42", 0, 1},
      {"before a comma", kEast, "\x81\x41", 0, 1},
      {"after an opening bracket", "\x81\x75", kEast, 0, 1},
      {"a yen sign after a digit", "1", kYen, 0, 1},
      {"a yen sign after a full-width digit", "\x82\x50", kYen, 0, 1},
      {"the ordinal prefix before a digit", kOrdinal, "1", 0, 1},
      {"a listed pair", kEast, kCapital, 0, 1},
      {"half of a pair", kEast, kEast, 1, 1},
      {"two full-width letters", "\x82\x60", "\x82\x61", 0, 0},
      {"a letter and a kanji", "a", kEast, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.a + c.b;
    const auto n = static_cast<int32_t>(text.size());
    const auto at = static_cast<int32_t>(c.a.size());
    EXPECT_EQ(ed_break_allowed(text.c_str(), 0, at, n, ED_WORD_NO_BREAK_RULES), c.with_rules);
    EXPECT_EQ(ed_break_allowed(text.c_str(), 0, at, n, 0), c.without);
  }
  // The same-class rule: one class, no break.
  const std::string letters = "ab\x82\x60";
  EXPECT_EQ(ed_break_allowed(letters.c_str(), 0, 1, 4, ED_WORD_SAME_CLASS), 0);
  EXPECT_EQ(ed_break_allowed(letters.c_str(), 1, 2, 4, ED_WORD_SAME_CLASS), 1);
  // Words end between kanji, and at the full-width blank.
  const std::string words = std::string(kCapital) + kEast + "\x81\x40" + kEast;
  EXPECT_EQ(ed_next_word(words.c_str(), 0, 8, ED_WORD_NO_BREAK_RULES), 2);
  EXPECT_EQ(ed_next_word(words.c_str(), 4, 8, ED_WORD_NO_BREAK_RULES), 8);
  EXPECT_EQ(ed_next_word(words.c_str(), 4, 8, ED_WORD_BLANKS_ONLY), 6);
  EXPECT_EQ(ed_prev_word(words.c_str(), 8, 8, 0, ED_WORD_NO_BREAK_RULES), 6);
  EXPECT_EQ(ed_prev_word(words.c_str(), 6, 8, 0, ED_WORD_NO_BREAK_RULES), 2);
}

TEST_F(EdDoubleByteTest, LinesBreakBetweenKanjiButNeverBeforeAFullStop) {
  std::string text;
  for (int i = 0; i < 8; ++i) text += kEast;
  text += "\x81\x42";  // a full stop after the eighth kanji
  text += kCapital;
  const int16_t kanji = width(kEast);
  // Room for exactly eight kanji.
  const auto room = static_cast<int16_t>(width(text.substr(0, 16).c_str()));
  EdPtr ed = laid_out(text, {{0, s::ED_STYLE_DEFAULT}}, room);
  std::vector<int16_t> starts;
  for (const TextLine& l : lines_of(ed.get())) starts.push_back(l.start);
  EXPECT_EQ(starts, (std::vector<int16_t>{0, 14, 20})) << kanji;
  // Without the rules the full stop may begin a line.
  pgn_player_resources_register();
  ed_reset_break_tables();
  EdPtr plain = laid_out(text, {{0, s::ED_STYLE_DEFAULT}}, room);
  starts.clear();
  for (const TextLine& l : lines_of(plain.get())) starts.push_back(l.start);
  EXPECT_EQ(starts, (std::vector<int16_t>{0, 16, 20}));
}

TEST_F(EdDoubleByteTest, JustifiedKanjiLinesCountABreakBetweenEachPair) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += kCapital;
  const auto room = static_cast<int16_t>(width(text.substr(0, 10).c_str()) + 3);
  EdPtr ed = laid_out(text, {{0, s::ED_STYLE_JUSTIFY}}, room);
  ASSERT_GE(ed->line_count, 2);
  TextParagraph p{};
  ed_paragraph_at(ed.get(), 0, &p);
  EdJustify j{};
  ASSERT_EQ(ed_line_justify(ed.get(), 0, &p, &j), 1);
  const int16_t end = lines_of(ed.get())[1].start;
  EXPECT_EQ(j.end, end);
  EXPECT_EQ(j.gaps, end / 2 - 1) << "no gap where the next line begins";
  int sum = 0;
  for (int16_t k = 1; k <= j.gaps; ++k) sum += ed_gap_pixels(&j, k);
  EXPECT_EQ(sum, j.slack);
}

}  // namespace
