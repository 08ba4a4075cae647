// Runs and spans of the editor: lookups, the span array, highlight tags,
// hot ranges, merging, the selection's style, run fonts and metrics, the
// pending style and the character translation by runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/world/cm.h"
#include "display/ed.h"
#include "display/ed_private.h"
#include "display/fontname.h"
#include "tests/display/ed_fixture.h"
#include "win/gdi/gdi.h"

namespace pgn_test {
namespace {

// Builds a span from its bounds, kind and value. The end is the first offset after the span, so
// [2, 5) holds the characters 2, 3 and 4.
TextSpan span(int16_t start, int16_t end, uint8_t kind, uint32_t value = 0) {
  return TextSpan{.start = start, .end = end, .value = value, .kind = kind, .spare = 0};
}

class EdRunsTest : public EdTest {};

TEST_F(EdRunsTest, TheRunHoldingAnOffsetIsTheLastStartingAtOrBeforeIt) {
  // Two runs start at 3, so run 1 is empty and can never hold a character: offset 3 must find run
  // 2. The offsets -1 and 100 lie outside the text and are answered by the first and the last run.
  EdPtr ed =
      make("abcdefgh",
           {{0, ED_STYLE_DEFAULT}, {3, ED_STYLE_BOLD}, {3, ED_STYLE_LARGE}, {6, ED_STYLE_HOT}});
  const struct {
    int16_t offset, run, style;
  } cases[] = {{-1, 0, ED_STYLE_DEFAULT}, {0, 0, ED_STYLE_DEFAULT}, {2, 0, ED_STYLE_DEFAULT},
               {3, 2, ED_STYLE_LARGE},    {5, 2, ED_STYLE_LARGE},   {6, 3, ED_STYLE_HOT},
               {100, 3, ED_STYLE_HOT}};
  for (const auto& c : cases) {
    EXPECT_EQ(ed_run_at(ed.get(), c.offset), c.run) << c.offset;
    EXPECT_EQ(ed_style_at(ed.get(), c.offset), c.style) << c.offset;
  }
  // Starting from a valid layout makes the change visible. Offset 7 lies inside run 3, which
  // starts at 6: the flag goes on the whole run, while layout_state takes the offset passed in, 7
  // and then 6.
  ed->layout_state = ED_LAYOUT_VALID;
  ed_set_hidden(ed.get(), 7, 1);
  EXPECT_EQ(shape_of(ed.get())[3].flags, ED_RUN_HIDDEN);
  EXPECT_EQ(ed->layout_state, 7);
  ed_set_hidden(ed.get(), 6, 0);
  EXPECT_EQ(shape_of(ed.get())[3].flags, 0);
  EXPECT_EQ(ed->layout_state, 6);
}

TEST_F(EdRunsTest, SpansAreAddedAtTheEndAndAddressedFromOne) {
  EdPtr ed = make("abcdefgh");
  // Filled with nines so that a failed lookup which wrote to it would show; the check for 9
  // further down relies on this.
  TextSpan out = span(9, 9, 9, 9);
  EXPECT_EQ(ed_get_span(ed.get(), 1, &out), 0) << "none yet";
  for (int16_t i = 0; i < 40; ++i) {
    // The value identifies the span after others are deleted: span n is added with value 1600 + n
    // - 1, so span 40 carries 1639.
    const TextSpan s = span(i, static_cast<int16_t>(i + 1), ED_SPAN_EMBED, 1600u + i);
    ASSERT_EQ(ed_add_span(ed.get(), &s), i + 1);
  }
  EXPECT_EQ(ed_span_count(ed.get()), 40);
  // The number of spans the memory block can hold, as opposed to the number in use. With 40 in
  // use, at least 48 must fit.
  const int32_t room = mem_size(ed->spans) / static_cast<int32_t>(sizeof(TextSpan));
  EXPECT_GE(room, 48) << "the array grows by steps, not by one span";
  // Fills the block exactly, so that the next span added cannot avoid growing it.
  for (int16_t i = 40; i < room; ++i) {
    const TextSpan s = span(i, static_cast<int16_t>(i + 1), ED_SPAN_EMBED, 1600u + i);
    ASSERT_EQ(ed_add_span(ed.get(), &s), i + 1) << "within its room";
  }
  // Requests larger than the present block now fail, which rules out growing by a step and by a
  // single span alike. The add must then return 0 and leave the count as it was; the limit of 0
  // below lifts the restriction.
  win::global_fail_above(static_cast<win::DWORD>(mem_size(ed->spans)));
  const TextSpan more = span(0, 1, ED_SPAN_STYLE);
  EXPECT_EQ(ed_add_span(ed.get(), &more), 0) << "the array cannot grow";
  win::global_fail_above(0);
  EXPECT_EQ(ed_span_count(ed.get()), room);
  // Only the first request fails this time. The larger step is refused, the second try for just
  // one more span succeeds, and the block ends up at exactly room + 1 spans.
  win::global_fail_nth(1);
  EXPECT_EQ(ed_add_span(ed.get(), &more), room + 1) << "a step too many: grown by one span";
  win::global_fail_nth(0);
  EXPECT_EQ(mem_size(ed->spans), (room + 1) * static_cast<int32_t>(sizeof(TextSpan)));
  // Deletes from the end downwards, because deleting a span renumbers those after it. Spans 1 to
  // 40 keep their numbers.
  for (int16_t n = ed->span_count; n > 40; --n) ed_delete_span(ed.get(), n);
  EXPECT_EQ(ed_get_span(ed.get(), 0, &out), 0);
  EXPECT_EQ(ed_get_span(ed.get(), 41, &out), 0);
  EXPECT_EQ(out.start, 9) << "left alone";
  // Deleting span 1 moves the rest down by one, so 39 are left. Number 0 is never valid and 40 is
  // now past the end, so the next two calls change nothing. Span 1 is then the one with value 1601
  // and span 39 the one with 1639.
  ed_delete_span(ed.get(), 1);
  ed_delete_span(ed.get(), 0);
  ed_delete_span(ed.get(), 40);
  ASSERT_EQ(ed_span_count(ed.get()), 39);
  ASSERT_EQ(ed_get_span(ed.get(), 1, &out), 1);
  EXPECT_EQ(out.start, 1);
  EXPECT_EQ(out.value, 1601u);
  ASSERT_EQ(ed_get_span(ed.get(), 39, &out), 1);
  EXPECT_EQ(out.value, 1639u);
  EXPECT_EQ(out.kind, ED_SPAN_EMBED);
}

TEST_F(EdRunsTest, ASpanOfTheArrayItselfIsCopiedBeforeTheArrayMoves) {
  EdPtr ed = make("abcdefgh");
  const TextSpan first = span(1, 2, ED_SPAN_EMBED, 1600);
  ASSERT_EQ(ed_add_span(ed.get(), &first), 1);
  // Past 65,536 bytes the array may move as it grows: each span added is
  // the one before it, read from the array.
  constexpr int16_t kSpans = 7000;
  for (int16_t i = 2; i <= kSpans; ++i) {
    // The source pointer leads into the very block that the add may move, so it must be read
    // before the block grows. The pointer is fetched again under a new lock in each round, since
    // an earlier add may have moved the array.
    ed_lock(ed.get());
    const TextSpan* last = ed->spans_ptr + (i - 2);
    ASSERT_EQ(ed_add_span(ed.get(), last), i);
    ed_unlock(ed.get());
  }
  // Each span was copied from its predecessor, so one bad copy would be handed on to those after
  // it. Checking them in order reports the first that went wrong.
  for (int16_t i = 1; i <= kSpans; ++i) {
    TextSpan s{};
    ASSERT_EQ(ed_get_span(ed.get(), i, &s), 1);
    const uint32_t value = s.value;
    ASSERT_EQ(s.start, 1) << i;
    ASSERT_EQ(s.end, 2) << i;
    ASSERT_EQ(value, 1600u) << i;
    ASSERT_EQ(s.kind, ED_SPAN_EMBED) << i;
  }
}

TEST_F(EdRunsTest, TagsAddHighlightsAndTakeBackOnlyThoseInsideTheRange) {
  EdPtr ed = make("0123456789");
  // An empty range and a reversed one, 6 to 3, are both treated as nothing to tag.
  ed_tag_range(ed.get(), 4, 4, 1, 0xFF);
  ed_tag_range(ed.get(), 6, 3, 1, 0xFF);
  EXPECT_EQ(ed_span_count(ed.get()), 0) << "empty ranges add nothing";
  ed_tag_range(ed.get(), 8, 100, 1, 0x0000FF);
  TextSpan s{};
  ASSERT_EQ(ed_get_span(ed.get(), 1, &s), 1);
  EXPECT_EQ(s.start, 8);
  EXPECT_EQ(s.end, 10) << "cut to the length";
  EXPECT_EQ(s.value, 0x0000FFu);
  EXPECT_EQ(s.kind, ED_SPAN_HIGHLIGHT);
  for (const TextSpan& t : {span(1, 3, ED_SPAN_STYLE, ED_STYLE_HOT), span(2, 5, ED_SPAN_HIGHLIGHT),
                            span(0, 4, ED_SPAN_EMBED), span(3, 9, ED_SPAN_HIGHLIGHT)})
    ed_add_span(ed.get(), &t);
  // The range is [2, 9) and a span touching its edge counts as inside: [2, 5) starts on the lower
  // edge and [3, 9) ends on the upper one.
  ed_tag_range(ed.get(), 2, 9, 0, 0);
  // Gone: [2, 5) and [3, 9); [8, 10) reaches past the range.
  ASSERT_EQ(ed_span_count(ed.get()), 3);
  std::vector<uint8_t> kinds;
  for (int16_t i = 1; i <= 3; ++i) {
    ed_get_span(ed.get(), i, &s);
    kinds.push_back(s.kind);
  }
  EXPECT_EQ(kinds, (std::vector<uint8_t>{ED_SPAN_HIGHLIGHT, ED_SPAN_STYLE, ED_SPAN_EMBED}));
  // The range now covers the whole text, so position no longer protects the style and embed spans;
  // only their kind does.
  ed_tag_range(ed.get(), 0, 100, 0, 0);
  EXPECT_EQ(ed_span_count(ed.get()), 2) << "only the highlight goes";
}

TEST_F(EdRunsTest, AHotRangeJoinsTheHotLinksOverTheOffset) {
  // The first two spans are hot and overlap in [5, 8). The bold span is of the right kind with
  // another style, and the embed span has the hot value under another kind, so neither may widen
  // the result.
  EdPtr ed = make("0123456789abcdef");
  for (const TextSpan& t :
       {span(2, 8, ED_SPAN_STYLE, ED_STYLE_HOT), span(5, 12, ED_SPAN_STYLE, ED_STYLE_HOT),
        span(0, 14, ED_SPAN_STYLE, ED_STYLE_BOLD), span(1, 15, ED_SPAN_EMBED, ED_STYLE_HOT)})
    ed_add_span(ed.get(), &t);
  // Only links that hold the offset are joined. Offset 6 is in both, giving [2, 12); offset 2 is
  // in the first alone, giving [2, 8) although the second link overlaps that. Ends are exclusive,
  // so 8 belongs to the second link only and 12 to none.
  const struct {
    int16_t offset;
    int16_t found, start, end;
  } cases[] = {{6, 1, 2, 12}, {2, 1, 2, 8}, {8, 1, 5, 12}, {12, 0, 12, 12}, {1, 0, 1, 1}};
  for (const auto& c : cases) {
    // Values no case expects, which proves that both bounds are written even when nothing is
    // found: they are then set to the offset itself.
    int16_t start = -9, end = -9;
    EXPECT_EQ(ed_hot_range_at(ed.get(), c.offset, &start, &end), c.found) << c.offset;
    EXPECT_EQ(start, c.start) << c.offset;
    EXPECT_EQ(end, c.end) << c.offset;
  }
}

TEST_F(EdRunsTest, MergingDropsEmptyAndRepeatedRuns) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<EdRunSpec> runs;
    std::vector<RunShape> merged;
  };
  // Neighbours merge only if style and flags both agree. A run is empty when the next one starts
  // at the same offset, and it is the later one that survives. Runs starting at or after the
  // text's length are dropped, except that an empty text keeps its run at 0, so there is still a
  // style to type in.
  const Case cases[] = {
      {"equal neighbours",
       "abcdef",
       {{0, ED_STYLE_BOLD}, {2, ED_STYLE_BOLD}, {4, ED_STYLE_DEFAULT}},
       {{0, ED_STYLE_BOLD, 0}, {4, ED_STYLE_DEFAULT, 0}}},
      {"flags differ",
       "abcdef",
       {{0, ED_STYLE_BOLD}, {2, ED_STYLE_BOLD, ED_RUN_HIDDEN}},
       {{0, ED_STYLE_BOLD, 0}, {2, ED_STYLE_BOLD, ED_RUN_HIDDEN}}},
      {"an empty run gives way to the one after",
       "abcdef",
       {{0, ED_STYLE_DEFAULT}, {3, ED_STYLE_HOT}, {3, ED_STYLE_BOLD}},
       {{0, ED_STYLE_DEFAULT, 0}, {3, ED_STYLE_BOLD, 0}}},
      {"an empty first run",
       "abc",
       {{0, ED_STYLE_HOT}, {0, ED_STYLE_BOLD}},
       {{0, ED_STYLE_BOLD, 0}}},
      {"runs at the end go",
       "abc",
       {{0, ED_STYLE_DEFAULT}, {3, ED_STYLE_BOLD}, {5, ED_STYLE_HOT}},
       {{0, ED_STYLE_DEFAULT, 0}}},
      {"an empty text keeps its run at 0", "", {{0, ED_STYLE_HOT}}, {{0, ED_STYLE_HOT, 0}}},
  };
  for (const Case& c : cases) {
    EdPtr ed = make(c.text, c.runs);
    ed_merge_runs(ed.get());
    EXPECT_EQ(shape_of(ed.get()), c.merged) << c.name;
  }
}

TEST_F(EdRunsTest, DeletingTheOnlyCharacterOfARunMergesEqualNeighbours) {
  // Removing X moves the last run from 3 to 2, where the hot run also starts. The hot run is then
  // empty and goes, which brings the two bold runs together as one.
  EdPtr ed = make("abXcd", {{0, ED_STYLE_BOLD}, {2, ED_STYLE_HOT}, {3, ED_STYLE_BOLD}});
  ed->sel_start = 2;
  ed->sel_end = 3;
  ed_delete_selection(ed.get());
  EXPECT_EQ(shape_of(ed.get()), (std::vector<RunShape>{{0, ED_STYLE_BOLD, 0}}));
  // The same deletion with different styles on both sides: the empty run still goes, but the large
  // run stays separate, now starting at 2.
  EdPtr other = make("abXcd", {{0, ED_STYLE_BOLD}, {2, ED_STYLE_HOT}, {3, ED_STYLE_LARGE}});
  other->sel_start = 2;
  other->sel_end = 3;
  ed_delete_selection(other.get());
  EXPECT_EQ(shape_of(other.get()),
            (std::vector<RunShape>{{0, ED_STYLE_BOLD, 0}, {2, ED_STYLE_LARGE, 0}}));
}

class EdSelectionStyleTest : public EdRunsTest {
 protected:
  // The face of the style the selection reports.
  uint16_t face_at(TextEdit* ed, int16_t start, int16_t end) {
    // Sets only the selection and leaves the anchor alone, so a test can place the anchor first.
    // The null arguments are for results that are not wanted.
    ed->sel_start = start;
    ed->sel_end = end;
    EdFontInfo font{};
    ed_selection_style(ed, nullptr, nullptr, &font);
    return font.face;
  }
};

TEST_F(EdSelectionStyleTest, ACaretReportsTheCharacterBeforeItOrAtAParagraphsStartTheOneAfter) {
  // "ab" plain, CR bold, "cd" large; "ef" hot.
  EdPtr ed = make("ab\rcdef", {{0, ED_STYLE_DEFAULT},
                               {2, ED_STYLE_BOLD},
                               {3, ED_STYLE_SUPERSCRIPT},
                               {5, ED_STYLE_SUBSCRIPT}});
  // No character comes before offset 0, so the one after the caret answers. At 3 the character
  // before is the bold CR, but a new paragraph starts there, so the superscript character at 3
  // answers instead.
  EXPECT_EQ(face_at(ed.get(), 0, 0), 0) << "the first character's";
  EXPECT_EQ(face_at(ed.get(), 2, 2), 0) << "the character before";
  EXPECT_EQ(face_at(ed.get(), 3, 3), TXTSTYLE_SUPERSCRIPT) << "a paragraph's first";
  EXPECT_EQ(face_at(ed.get(), 5, 5), TXTSTYLE_SUPERSCRIPT);
  EXPECT_EQ(face_at(ed.get(), 6, 6), TXTSTYLE_SUBSCRIPT);
  // A selection: its fixed end's character.
  EXPECT_EQ(face_at(ed.get(), 2, 6), TXTSTYLE_BOLD);
  // The anchor 0 to 6 and the selection 2 to 6 share the end 6, so that end is the fixed one and
  // the character before it, at 5, is reported. Without this anchor the same selection reported
  // the character at 2.
  ed->anchor_start = 0;
  ed->anchor_end = 6;
  EXPECT_EQ(face_at(ed.get(), 2, 6), TXTSTYLE_SUBSCRIPT) << "extended backwards from its end";
  // Seven queries have been made by now; a slot kept by each would have raised the count by seven.
  EXPECT_EQ(txtstyle_count(1), ED_STYLE_COUNT + 1) << "one temporary slot, given back each time";
}

TEST_F(EdSelectionStyleTest, TheFontTheSettingsAndTheMaskOfUniformAttributes) {
  EdPtr ed = make("ab cd ef", {{0, ED_STYLE_DEFAULT}, {3, ED_STYLE_BOLD}, {6, ED_STYLE_HOT}});
  ed->background = 0x123456;
  ed->draw_mode = ED_MODE_TRANSPARENT;
  ed->line_spacing = 0x7001;
  EdTextSettings settings{};
  EdFontInfo font{};
  // The caret at 5 reports the character at 4, which is in the bold run starting at 3.
  ed->sel_start = ed->sel_end = 5;
  EXPECT_EQ(ed_selection_style(ed.get(), &settings, nullptr, &font), ED_UNIFORM_MASK)
      << "everything for a caret";
  EXPECT_EQ(settings.background, 0x123456u);
  EXPECT_EQ(settings.draw_mode, ED_MODE_TRANSPARENT);
  EXPECT_EQ(settings.line_spacing, 0x7001);
  EXPECT_STREQ(font.name, "Arial");
  EXPECT_EQ(font.point_size, 12);
  EXPECT_EQ(font.face, TXTSTYLE_BOLD);
  EXPECT_EQ(font.color, 0u);

  // The selection's end is exclusive: 3 to 6 stops just before the hot run, so a single run is
  // covered.
  ed->sel_start = 3;
  ed->sel_end = 6;
  EXPECT_EQ(ed_selection_style(ed.get(), nullptr, nullptr, nullptr), ED_UNIFORM_MASK)
      << "within one run";
  // Now 1 to 6 takes in part of the plain run as well. Only the bit of the attribute that varies
  // is cleared from the mask.
  ed->sel_start = 1;
  EXPECT_EQ(ed_selection_style(ed.get(), nullptr, nullptr, nullptr),
            ED_UNIFORM_MASK & ~uint32_t{TXTSTYLE_BOLD})
      << "the bold face differs";
  ed->sel_start = 4;
  ed->sel_end = 8;
  EXPECT_EQ(ed_selection_style(ed.get(), nullptr, nullptr, nullptr),
            ED_UNIFORM_MASK & ~uint32_t{TXTSTYLE_BOLD})
      << "the hot flag is not among the attributes reported";
}

TEST_F(EdSelectionStyleTest, TheParagraphHoldsACopyOfTheTabStops) {
  EdPtr ed = make("a\tb", {{0, ED_STYLE_TABS}});
  ed->sel_start = ed->sel_end = 1;
  // The tab array in the result belongs to the caller, who must free it with delete[].
  TextParagraph p{};
  ed_selection_style(ed.get(), nullptr, &p, nullptr);
  ASSERT_EQ(p.tab_count, 3);
  ASSERT_NE(p.tabs, nullptr);
  EXPECT_EQ((std::vector<int16_t>(p.tabs, p.tabs + 3)), (std::vector<int16_t>{72, -144, 216}));
  int16_t count = 0;
  EXPECT_NE(p.tabs, txtstyle_tabs(ED_STYLE_TABS, 1, &count)) << "a copy";
  EXPECT_EQ(p.left, kView.left);
  EXPECT_EQ(p.tab_origin, kView.left);
  delete[] p.tabs;

  EdPtr indented = make("abc", {{0, ED_STYLE_INDENTED}});
  // The array from the first query has been freed, but p still holds its address. The query must
  // overwrite the pointer with null when the style has no tabs.
  ed_selection_style(indented.get(), nullptr, &p, nullptr);
  EXPECT_EQ(p.tabs, nullptr);
  EXPECT_EQ(p.tab_count, 0);
  EXPECT_EQ(p.left, 20);
  EXPECT_EQ(p.right, 290);
  EXPECT_EQ(p.indent, 15);
  EXPECT_EQ(p.alignment, TXTSTYLE_ALIGN_LEFT);
}

// The paragraph reported is the one the layout gives the reference
// character: from the view (where lines are laid out), not the frame.
TEST_F(EdSelectionStyleTest, TheParagraphIsTheLayoutsOfTheReferenceCharacter) {
  // View and frame differ on both sides, so using the wrong one shows. With margins of 10 and 20
  // the view gives 40 and 110, while the frame would give 10 and 310.
  const win::RECT view{30, 20, 130, ED_NO_HEIGHT}, frame{0, 20, 330, 220};
  EdPtr ed = make("ab\rcd\tef", {{0, ED_STYLE_DEFAULT}, {3, ED_STYLE_INDENTED}, {6, ED_STYLE_TABS}},
                  view, &frame);
  // The same choice of character as for the font: the one before a caret, as 5 gives 4, the one
  // after it at a paragraph's start, as 3 gives 3, and the first one of the selection 4 to 8.
  const struct {
    int16_t start, end;
    int16_t reference;  // the character whose paragraph it is
  } cases[] = {{3, 3, 3}, {5, 5, 4}, {7, 7, 6}, {4, 8, 4}, {1, 1, 0}};
  for (const auto& c : cases) {
    ed->sel_start = c.start;
    ed->sel_end = c.end;
    TextParagraph p{};
    ed_selection_style(ed.get(), nullptr, &p, nullptr);
    TextParagraph layout{};
    ed_paragraph_at(ed.get(), c.reference, &layout);
    EXPECT_EQ(p.alignment, layout.alignment) << c.start;
    EXPECT_EQ(p.indent, layout.indent) << c.start;
    EXPECT_EQ(p.left, layout.left) << c.start;
    EXPECT_EQ(p.right, layout.right) << c.start;
    EXPECT_EQ(p.tab_origin, layout.tab_origin) << c.start;
    ASSERT_EQ(p.tab_count, layout.tab_count) << c.start;
    if (p.tab_count) {
      EXPECT_NE(p.tabs, layout.tabs) << "a copy";
      EXPECT_EQ(std::vector<int16_t>(p.tabs, p.tabs + p.tab_count),
                std::vector<int16_t>(layout.tabs, layout.tabs + layout.tab_count));
    }
    // Only the copy is freed, as layout.tabs is not the test's to delete. Without tabs the pointer
    // is null, which delete[] accepts.
    delete[] p.tabs;
  }
  // The indented paragraph in a view 100 pixels wide: margins 10 and 20
  // leave 70, the indent of 15 fits.
  ed->sel_start = ed->sel_end = 4;
  TextParagraph p{};
  ed_selection_style(ed.get(), nullptr, &p, nullptr);
  EXPECT_EQ(p.left, 40);
  EXPECT_EQ(p.right, 110);
  // Tab stops count from the view's left edge at 30, not from the margin at 40.
  EXPECT_EQ(p.tab_origin, 30);
  EXPECT_EQ(p.indent, 15);
  delete[] p.tabs;
}

TEST_F(EdSelectionStyleTest, PendingStylesApplyOverThePlainStyleUntilSomethingIsTyped) {
  EdPtr ed = make("");
  // The two styles combine: bold supplies the face and large the size of 18. The flag set below
  // makes the selection report them instead of the style in the text.
  set_add(ed->pending_styles, ED_STYLE_BOLD);
  set_add(ed->pending_styles, ED_STYLE_LARGE);
  ed->pending_flag = 1;
  EdFontInfo font{};
  ed_selection_style(ed.get(), nullptr, nullptr, &font);
  EXPECT_EQ(font.face, TXTSTYLE_BOLD);
  EXPECT_EQ(font.point_size, 18);

  // No style of the table equals the combination: its slot is kept for the
  // stored run that names it, and serves every text of the same styles.
  const int16_t pending = ed_pending_style(ed.get());
  ASSERT_GT(pending, ED_STYLE_COUNT) << "no equal style in the table";
  EXPECT_EQ(txtstyle_face(pending, 1), TXTSTYLE_BOLD);
  EXPECT_EQ(txtstyle_point_size(pending, 1), 18);
  // Takes another temporary slot to show that the pending one is not handed out a second time, and
  // gives it back at once so that it does not disturb the comparisons below.
  const int16_t other = txtstyle_new_temp(TXTSTYLE_OWNER_SELECTION, 1);
  EXPECT_NE(other, pending) << "the slot is still in use";
  txtstyle_release(other, 1);
  EXPECT_EQ(txtstyle_face(pending, 1), TXTSTYLE_BOLD);
  EXPECT_EQ(txtstyle_face(ED_STYLE_BOLD, 1), TXTSTYLE_BOLD);
  EdPtr same = make("");
  set_add(same->pending_styles, ED_STYLE_BOLD);
  set_add(same->pending_styles, ED_STYLE_LARGE);
  EXPECT_EQ(ed_pending_style(same.get()), pending) << "the kept slot again";
  EXPECT_EQ(ed_pending_style(ed.get()), pending);
  // Adding a style changes the combination, so this editor needs a new slot. The first slot must
  // keep its own attributes, because the other editor still uses it; its colour stays 0.
  set_add(same->pending_styles, ED_STYLE_HOT);
  const int16_t hot = ed_pending_style(same.get());
  EXPECT_GT(hot, ED_STYLE_COUNT);
  EXPECT_NE(hot, pending) << "other styles, another slot";
  EXPECT_EQ(txtstyle_color(hot, 1), kEdHotColour);
  EXPECT_EQ(txtstyle_color(pending, 1), 0u);

  ed_key_char(ed.get(), 0, 'a');
  EXPECT_EQ(ed->pending_flag, 0);
  ed_selection_style(ed.get(), nullptr, nullptr, &font);
  EXPECT_EQ(font.face, 0) << "the run's style now";
}

// --- Run fonts and metrics -----------------------------------------------------------

TEST_F(EdRunsTest, RunMetricsComeFromTheRunsStyle) {
  EdPtr ed = make("ab", {{0, ED_STYLE_DEFAULT}, {1, ED_STYLE_LARGE}});
  // Run metrics are measured in the editor's DC, which must be set before they are asked for. The
  // DC comes from the fixture, so it is taken out of the editor again at the end.
  ed->hdc = screen_dc_;
  EXPECT_EQ(ed_run_ascent(ed.get(), 0), 14);
  EXPECT_EQ(ed_run_descent(ed.get(), 0), 4) << "descent and leading";
  EXPECT_EQ(ed_run_ascent(ed.get(), 1), 22);
  EXPECT_EQ(ed_run_descent(ed.get(), 1), 6);
  EXPECT_EQ(ed_run_face(ed.get(), 1), 0);
  ed->hdc = 0;
}

TEST_F(EdRunsTest, ARunsFontAndColourAreSelectedAndRestored) {
  EdPtr ed = make("ab", {{0, ED_STYLE_HOT}, {1, ED_STYLE_BOLD}});
  ed->hdc = screen_dc_;
  win::SetTextColor(screen_dc_, win::RGB(1, 2, 3));
  const win::HFONT original = win::HFONT(win::GetCurrentObject(screen_dc_, win::OBJ_FONT));
  EdFontSave hot{};
  ed_select_run_font(ed.get(), 0, &hot);
  // The save records the font and text colour found in the DC, which is what makes nesting
  // possible: each save leads back to the state just before its own selection.
  EXPECT_EQ(hot.font, original);
  EXPECT_EQ(hot.color, win::RGB(1, 2, 3));
  EXPECT_EQ(win::GetTextColor(screen_dc_), 0x02000000u | kEdHotColour) << "palette-relative";
  const win::HFONT hot_font = win::HFONT(win::GetCurrentObject(screen_dc_, win::OBJ_FONT));
  EXPECT_NE(hot_font, original);
  // Nested: the bold run's font over the hot one, and back.
  EdFontSave bold{};
  ed_select_run_font(ed.get(), 1, &bold);
  EXPECT_EQ(bold.font, hot_font);
  win::LOGFONT lf{};
  win::GetObject(win::GetCurrentObject(screen_dc_, win::OBJ_FONT), sizeof lf, &lf);
  EXPECT_EQ(lf.lfWeight, 700);
  // Saves must be restored in reverse order. The bold save holds the hot font, and the hot save
  // holds the original font and colour.
  ed_restore_font(ed.get(), &bold);
  EXPECT_EQ(win::HFONT(win::GetCurrentObject(screen_dc_, win::OBJ_FONT)), hot_font);
  ed_restore_font(ed.get(), &hot);
  EXPECT_EQ(win::HFONT(win::GetCurrentObject(screen_dc_, win::OBJ_FONT)), original);
  EXPECT_EQ(win::GetTextColor(screen_dc_), win::RGB(1, 2, 3));
  // The same style again gets the font kept for it.
  ed_select_run_font(ed.get(), 0, &hot);
  EXPECT_EQ(win::HFONT(win::GetCurrentObject(screen_dc_, win::OBJ_FONT)), hot_font);
  ed_restore_font(ed.get(), &hot);
  ed->hdc = 0;
  // A save that had no font to put back still gives the colour back.
  ed->hdc = screen_dc_;
  // A font of 0 means there is none to select, so the restore must leave the current font in place
  // and still set the colour.
  const EdFontSave colour_only{.font = 0, .color = win::RGB(4, 5, 6)};
  ed_restore_font(ed.get(), &colour_only);
  EXPECT_EQ(win::GetTextColor(screen_dc_), win::RGB(4, 5, 6));
  EXPECT_EQ(win::HFONT(win::GetCurrentObject(screen_dc_, win::OBJ_FONT)), original);
  ed->hdc = 0;
  // Fonts are let go with the editors, except one still selected.
  ed_release_fonts();
  EXPECT_EQ(win::GetObject(hot_font, 0, nullptr), 0) << "deleted";
}

// File 2: styles 1..18, each in a font of its own size.
class EdFontCacheTest : public EdRunsTest {
 protected:
  // Two more than the sixteen fonts the cache keeps, so that a test can force it to give up a font
  // twice.
  static constexpr int16_t kStyles = 18;
  void SetUp() override {
    EdRunsTest::SetUp();
    pk::StyleTable t;
    t.names.names = {{.mac = "Helvetica", .win = "Arial", .flags = 0}};
    for (int16_t i = 1; i <= kStyles; ++i) {
      t.records.fonts.push_back(pk::win_font(static_cast<int16_t>(6 + i)));
      pk::StoredStyle s;
      s.number = static_cast<uint16_t>(i);
      s.flags = TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE;
      // Names and font records are numbered from 1. Style i uses record i, made with size 6 + i,
      // so the sizes run from 7 to 24 and no two styles can share a font.
      s.font_name = 1;
      s.font_record = i;
      t.styles.push_back(s);
    }
    pk::Bytes table = pk::style_table(pk::Order::little, t);
    ASSERT_EQ(txtstyle_read(2, table.data(), static_cast<int32_t>(table.size())), 0);
    // The cache starts empty.
    ed_release_fonts();
    std::vector<EdRunSpec> runs;
    // One character per run: run i covers character i and has style i + 1.
    for (int16_t i = 0; i < kStyles; ++i) runs.push_back({i, static_cast<int16_t>(i + 1)});
    ed_ = make(std::string(kStyles, 'x'), runs);
    // The style numbers in the runs are looked up in this file, so it must be set before a font is
    // selected.
    ed_->style_file = 2;
    ed_->hdc = screen_dc_;
  }
  void TearDown() override {
    // The editor goes first, while the style file its runs refer to is still loaded.
    ed_.reset();
    txtstyle_free(2);
    EdRunsTest::TearDown();
  }
  win::HFONT current() const {
    return win::HFONT(win::GetCurrentObject(screen_dc_, win::OBJ_FONT));
  }
  // The font run `run` selects, selected and restored again.
  win::HFONT use(int16_t run) {
    // After the restore the font is no longer selected in the DC, so it counts as used but may be
    // given up later.
    EdFontSave saved{};
    ed_select_run_font(ed_.get(), run, &saved);
    const win::HFONT font = current();
    ed_restore_font(ed_.get(), &saved);
    return font;
  }
  // Asked with no buffer, GetObject returns the size it would need, or 0 if the handle is no
  // longer a valid object.
  static bool alive(win::HFONT font) { return win::GetObject(font, 0, nullptr) != 0; }
  EdPtr ed_;
};

TEST_F(EdFontCacheTest, SixteenFontsAreKeptAndTheLongestUnusedThatNoDcHoldsGoesFirst) {
  std::vector<win::HFONT> fonts;
  for (int16_t run = 0; run < 16; ++run) fonts.push_back(use(run));
  for (int16_t run = 0; run < 16; ++run) {
    EXPECT_TRUE(alive(fonts[run])) << run;
    // This also renews each font's last use, so the order of age is again run 0 to run 15.
    EXPECT_EQ(use(run), fonts[run]) << "kept: " << run;
  }
  // Used again in order: run 0's font is the longest unused.
  fonts.push_back(use(16));
  EXPECT_FALSE(alive(fonts[0])) << "given up for the seventeenth";
  for (int16_t run = 1; run <= 16; ++run) EXPECT_TRUE(alive(fonts[run])) << run;
  // Selected into another DC, run 1's font is passed over.
  const win::HDC other = win::CreateCompatibleDC(screen_dc_);
  // GDI does not delete a font that is selected into a DC. Run 1's font is the longest unused when
  // the eighteenth is made, so the cache has to go on to run 2's.
  const win::HGDIOBJ before = win::SelectObject(other, fonts[1]);
  fonts.push_back(use(17));
  EXPECT_TRUE(alive(fonts[1]));
  EXPECT_FALSE(alive(fonts[2]));
  // The editors gone, only the selected font stays.
  ed_release_fonts();
  EXPECT_TRUE(alive(fonts[1]));
  for (int16_t run = 3; run <= 17; ++run) EXPECT_FALSE(alive(fonts[run])) << run;
  win::SelectObject(other, before);
  // The font kept back by the first release must still be known to the cache, so that a second
  // release can delete it once the other DC has let it go.
  ed_release_fonts();
  EXPECT_FALSE(alive(fonts[1]));
  win::DeleteDC(other);
}

TEST_F(EdFontCacheTest, TheFontsAreKeptUntilTheLastEditorGoes) {
  const win::HFONT first = use(0);
  // Its only run has style 1 of the same file as run 0 of the first editor. The cache goes by
  // style, not by editor, so both get the same handle.
  EdPtr other = make("y", {{0, 1}});
  other->style_file = 2;
  other->hdc = screen_dc_;
  EdFontSave saved{};
  ed_select_run_font(other.get(), 0, &saved);
  EXPECT_EQ(current(), first) << "one font for both";
  ed_restore_font(other.get(), &saved);
  other.reset();
  EXPECT_TRUE(alive(first)) << "the other editor still uses it";
  EXPECT_EQ(use(0), first);
  ed_.reset();
  EXPECT_FALSE(alive(first)) << "the last editor gone";
}

TEST_F(EdFontCacheTest, AFontASavedStateSelectsAgainOutlivesAFullCache) {
  const win::HFONT original = current();
  EdFontSave outer{}, middle{}, inner{};
  ed_select_run_font(ed_.get(), 0, &outer);
  const win::HFONT first = current();
  ed_select_run_font(ed_.get(), 1, &middle);
  const win::HFONT second = current();
  EXPECT_EQ(middle.font, first);
  // Fourteen more fill the cache; the first font, no longer selected, is
  // the longest unused when the seventeenth is made.
  for (int16_t run = 2; run < 16; ++run) use(run);
  // No DC holds the first font now, as the second one is selected, so GDI would allow its
  // deletion. Only the middle save still refers to it, and restoring that save would then select a
  // deleted font.
  ed_select_run_font(ed_.get(), 16, &inner);
  ed_restore_font(ed_.get(), &inner);
  EXPECT_EQ(current(), second);
  ed_restore_font(ed_.get(), &middle);
  EXPECT_TRUE(alive(first)) << "held by the middle save";
  EXPECT_EQ(current(), first);
  ed_restore_font(ed_.get(), &outer);
  EXPECT_EQ(current(), original);
  // With the saves restored nothing refers to these fonts any more, so the release can delete
  // them.
  ed_release_fonts();
  EXPECT_FALSE(alive(first)) << "let go once restored";
  EXPECT_FALSE(alive(second));
}

// --- Character translation --------------------------------------------------------------

class EdTranslateTest : public EdRunsTest {
 protected:
  void SetUp() override {
    EdRunsTest::SetUp();
    // File 2: style 1 in a font whose characters are translated, style 2
    // in one whose are not, style 3 without a font name.
    pk::StyleTable t;
    t.names.form = pk::NameForm::new_form;
    t.names.names = {{.mac = "Times", .win = "Times New Roman", .flags = FONTNAME_MAP_CHARS},
                     {.mac = "Symbol", .win = "Symbol", .flags = 0}};
    t.records.fonts = {pk::win_font(12)};
    // Passing 0 for the name makes a style that sets only a colour and has neither a font name nor
    // a font record.
    const auto style = [](uint16_t number, int16_t name) {
      pk::StoredStyle s;
      s.number = number;
      s.flags = name ? TXTSTYLE_FONT_NAME | TXTSTYLE_FONT_SIZE : TXTSTYLE_COLOR;
      s.font_name = name;
      s.font_record = name ? 1 : 0;
      return s;
    };
    t.styles = {style(1, 1), style(2, 2), style(3, 0)};
    pk::Bytes table = pk::style_table(pk::Order::little, t);
    ASSERT_EQ(txtstyle_read(2, table.data(), static_cast<int32_t>(table.size())), 0);
    // The table and options written next are reached through cm_global, so the initialisation must
    // have succeeded first.
    ASSERT_EQ(cm_init(), 0);
    // 0x8E is é in the Mac character set and 0xE9 is é in the Windows one. This entry is the only
    // one the tests depend on, since their text consists of 0x8E alone.
    cm_global->table[0][0x8E] = 0xE9;  // é
    cm_global->options |= CM_OPT_TEXTS;
  }
  void TearDown() override {
    cm_term();
    txtstyle_free(2);
    EdRunsTest::TearDown();
  }
  std::string translated(const std::vector<EdRunSpec>& runs, int16_t from = CM_PLATFORM_MAC,
                         int16_t flag = 0, int32_t start = 0, int32_t end = 6) {
    EdPtr ed = make("\x8E\x8E\x8E\x8E\x8E\x8E", runs);
    ed->style_file = 2;
    ed_translate_runs(ed.get(), from, flag, start, end);
    std::string out;
    // Reduces the text to one mark per character: T where it was translated, a dot where it was
    // not.
    for (char c : text_of(ed.get())) out += c == '\xE9' ? 'T' : '.';
    return out;
  }
};

TEST_F(EdTranslateTest, StretchesOfRunsWhoseFontsAskForItAreTranslated) {
  // In the third case style 3 at 1 follows a translated run and is translated too, while at 3 it
  // follows style 2 and is not. Style 1 at 5 then starts a new stretch, which gives TT...T.
  EXPECT_EQ(translated({{0, 1}}), "TTTTTT");
  EXPECT_EQ(translated({{0, 2}, {2, 1}, {4, 2}}), "..TT..");
  EXPECT_EQ(translated({{0, 1}, {1, 3}, {2, 2}, {3, 3}, {5, 1}}), "TT...T")
      << "a style without a font name keeps the answer before it, to the end";
  EXPECT_EQ(translated({{0, 3}, {3, 1}}), "...TTT") << "none before the first font name";
  EXPECT_EQ(translated({{0, 1}}, CM_PLATFORM_WINDOWS), "......") << "this platform's text";
  EXPECT_EQ(translated({{0, 1}}, CM_PLATFORM_MAC, 1), "......") << "stored as needing none";
  // This stays off for the rest of the test, so the check that needs it comes last.
  cm_global->options &= ~CM_OPT_TEXTS;
  EXPECT_EQ(translated({{0, 1}}), "......") << "texts are not translated";
}

TEST_F(EdTranslateTest, OnlyTheRangeAskedIsTranslated) {
  struct Case {
    std::vector<EdRunSpec> runs;
    int32_t start, end;
    const char* out;
  };
  // The range cuts stretches without moving them. In the second case the stretch is [2, 4) and the
  // range [3, 6), so only character 3 changes. Bounds outside the text are brought to 0 and 6, and
  // an empty or reversed range changes nothing.
  const Case cases[] = {
      {{{0, 1}}, 2, 5, "..TTT."},
      {{{0, 2}, {2, 1}, {4, 2}}, 3, 6, "...T.."},  // a stretch begun before the range
      {{{0, 2}, {2, 1}, {4, 2}}, 0, 3, "..T..."},  // one going on after it
      {{{0, 1}, {3, 2}}, 2, 4, "..T..."},
      {{{0, 1}}, -5, 100, "TTTTTT"},  // limited to the text
      {{{0, 1}}, 4, 4, "......"},
      {{{0, 1}}, 5, 2, "......"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(translated(c.runs, CM_PLATFORM_MAC, 0, c.start, c.end), c.out)
        << c.start << ".." << c.end;
}

}  // namespace
}  // namespace pgn_test
