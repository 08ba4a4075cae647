// The editor record: creation, locking, rectangles, keys, typing, the
// bookkeeping of runs and spans on insertion, deletion and replacement,
// mouse and word selection, the input-method switch and scrolling.
#include "display/ed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem/stub.h"
#include "core/text/strl.h"
#include "display/ed_private.h"
#include "tests/display/ed_fixture.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"
#include "win/kernel/global.h"

namespace pgn_test {
namespace {

using win::RECT;

// These bits are ORed into the flags of ed_key_down. With V the code is a key, so 46 is Delete;
// without it the code is taken as a character, of which ed_key_down accepts Backspace and refuses
// 'a'.
constexpr int16_t V = ED_KEY_VIRTUAL, S = ED_KEY_SHIFT, C = ED_KEY_CTRL;
// The first nine are virtual key codes and go out with V set. kBack is the control character 8 and
// goes out with no flags at all.
constexpr int16_t kPgUp = 33, kPgDn = 34, kEnd = 35, kHome = 36, kLeft = 37, kUp = 38, kRight = 39,
                  kDown = 40, kDel = 46, kBack = 8;

// One step of a key script: a character typed, or a key pressed.
struct Step {
  // Chooses the call in run(): true goes to ed_key_char with the code alone, so flags then plays
  // no part; false goes to ed_key_down with both.
  bool typed;
  int16_t flags;
  int16_t code;
};
// The step through uint8_t keeps a byte above 0x7F positive: '\x82' becomes 130, where a signed
// char widened directly would become -126.
constexpr Step ch(char c) { return {true, 0, static_cast<int16_t>(static_cast<uint8_t>(c))}; }
// V is added here, so callers pass S and C alone. The cast is required because V | mods is an int
// and braces refuse to narrow a value that is not constant.
constexpr Step key(int16_t code, int16_t mods = 0) { return {false, int16_t(V | mods), code}; }
// Backspace is a character handled by ed_key_down, not by ed_key_char, hence typed is false
// although no key flag is set.
constexpr Step backspace() { return {false, 0, kBack}; }

// Copies the spans straight from their block and not through spans_ptr, which is null while the
// editor is unlocked. The copy also stays usable after an edit changes the block.
std::vector<TextSpan> spans_of(const TextEdit* ed) {
  const auto* s = reinterpret_cast<const TextSpan*>(ed->spans);
  return std::vector<TextSpan>(s, s + ed->span_count);
}

// A span reduced to its bounds, start inclusive and end exclusive, so that vectors of them can be
// compared in EXPECT_EQ. Kind and value are left out of the comparison.
struct SpanRange {
  int16_t start, end;
  bool operator==(const SpanRange&) const = default;
};
// Keeps the order of the span array and does not sort by position, so the expectations below also
// fix which entry is which.
std::vector<SpanRange> ranges_of(const TextEdit* ed) {
  std::vector<SpanRange> out;
  for (const TextSpan& s : spans_of(ed)) out.push_back({s.start, s.end});
  return out;
}
// The ASSERT returns from this helper alone. When a span cannot be added the test is marked failed
// but carries on after the call.
void add_span(TextEdit* ed, int16_t start, int16_t end, uint8_t kind = ED_SPAN_EMBED,
              uint32_t value = 0) {
  const TextSpan span{.start = start, .end = end, .value = value, .kind = kind, .spare = 0};
  ASSERT_NE(ed_add_span(ed, &span), 0);
}

// Gives the tests an editor environment whose input state and charset are put back around each
// test. ed_input_reset takes no editor, so what it resets is not tied to one record and could
// otherwise carry over from one test to the next.
class EdRecordTest : public EdTest {
 protected:
  void SetUp() override {
    EdTest::SetUp();
    ed_input_reset();
  }
  void TearDown() override {
    ed_input_reset();
    // A test that chose Shift-JIS must not hand it on: the charset decides how bytes pair into
    // characters. It is put back before the base fixture is torn down.
    if (win::host_config().charset != win::ANSI_CHARSET) use_charset(win::ANSI_CHARSET);
    EdTest::TearDown();
  }
  // The host's charset has to be set first, because strl_init is not given it as an argument.
  // Tests call this before they make the editors whose text holds double-byte characters.
  static void use_charset(uint8_t charset) {
    win::host_config().charset = charset;
    strl_init(0, 7);
  }
  // Brings stale lines up to date with the remaining arguments at null or 0. A valid layout may be
  // left standing; the one test that needs the lines rebuilt regardless calls ed_layout itself
  // with a 1 in fifth place.
  void layout(TextEdit* ed) { ed_layout(ed, screen_dc_, nullptr, 0, 0, 0); }
  // Runs the steps, laying the text out before each one as its object
  // would; the answer of the last.
  int16_t run(TextEdit* ed, const std::vector<Step>& steps) {
    int16_t answer = 0;
    for (const Step& s : steps) {
      // An edit leaves layout_state at the offset where the lines stop being valid, while Home,
      // End, Up and Down go by the line table. Without this call a script of several steps would
      // navigate on old lines.
      layout(ed);
      answer = s.typed ? ed_key_char(ed, screen_dc_, s.code)
                       : ed_key_down(ed, screen_dc_, s.flags, s.code);
      // The editor borrows the DC for the length of one call and must clear it before returning.
      // EXPECT is used because ASSERT needs a function returning void, and this one returns the
      // answer.
      EXPECT_EQ(ed->hdc, 0u) << "the DC is the call's only";
    }
    return answer;
  }
  // The x inside the character at `offset` (its left part).
  int16_t x_in(TextEdit* ed, int16_t offset) {
    RECT caret{};
    ed_caret_rect(ed, offset, &caret, 0);
    return static_cast<int16_t>(caret.left + 2);
  }
  // A point 2 pixels right of the caret position and 5 below its top lies in the left part of the
  // character there, so a plain click on it yields `offset` and not the next position. The text
  // must have been laid out.
  win::POINT on(TextEdit* ed, int16_t offset) {
    RECT caret{};
    ed_caret_rect(ed, offset, &caret, 0);
    return win::POINT{.x = static_cast<int16_t>(caret.left + 2),
                      .y = static_cast<int16_t>(caret.top + 5)};
  }
};

// --- The record ----------------------------------------------------------------------

TEST_F(EdRecordTest, ANewEditorIsEmptyWithOneLineOneRunOfStyle2AndTheCaretAt0) {
  // The view grows with its text (ED_NO_HEIGHT), while the frame has a fixed height of 100. Both
  // start at 5, 7, which is where the first line is expected.
  const RECT view{5, 7, 205, ED_NO_HEIGHT}, frame{5, 7, 205, 107};
  TextEdit* ed = ed_new(&view, &frame, 1, window_);
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(ed->text_length, 0);
  EXPECT_EQ(ed->run_count, 1);
  EXPECT_EQ(shape_of(ed), (std::vector<RunShape>{{0, ED_DEFAULT_STYLE, 0}}));
  EXPECT_EQ(ed->line_count, 1);
  // Nothing has been measured yet, so the baseline still equals the top. The loop goes over
  // whatever lines_of returns, which can include the entry that closes the table after the last
  // line.
  for (const TextLine& l : lines_of(ed)) {
    EXPECT_EQ(l.start, 0);
    EXPECT_EQ(l.top, 7);
    EXPECT_EQ(l.left, 5);
    EXPECT_EQ(l.baseline, 7);
  }
  EXPECT_EQ(ed->span_count, 0);
  EXPECT_EQ(set_count(ed->pending_styles), 0);
  EXPECT_EQ(ed->sel_start, 0);
  EXPECT_EQ(ed->sel_end, 0);
  EXPECT_EQ(ed->line_spacing, ED_SINGLE_SPACING);
  EXPECT_EQ(ed->draw_mode, ED_MODE_NEW);
  EXPECT_EQ(ed->layout_state, ED_LAYOUT_ALL);
  EXPECT_EQ(ed->background, 0xFFFFFFu);
  EXPECT_EQ(ed->border, 1);
  EXPECT_EQ(ed->style_file, 1);
  EXPECT_EQ(ed->window, window_);
  EXPECT_EQ(ed->text_ptr, nullptr) << "published only while locked";
  ed_free(ed);
}

// Fails the first to the sixth allocation in turn. As each one must make ed_new return null,
// creation needs at least six blocks, and those already obtained have to be given back on the way
// out.
TEST_F(EdRecordTest, ANewEditorWithoutMemoryLeavesNothingBehind) {
  const uint32_t before = win::global_block_count();
  for (uint32_t n = 1; n <= 6; ++n) {
    win::global_fail_nth(n);
    TextEdit* ed = ed_new(&kView, &kFrame, 1, window_);
    // Switched off before the checks, so the failure is confined to ed_new.
    win::global_fail_nth(0);
    EXPECT_EQ(ed, nullptr) << "allocation " << n;
    // Gets null when the test passes, which ed_free has to accept. If a record was returned after
    // all, this frees it, so the block count below is not thrown off by it.
    ed_free(ed);
    EXPECT_EQ(win::global_block_count(), before) << "allocation " << n;
  }
}

TEST_F(EdRecordTest, LocksNestAndPublishTheArraysOnlyWhileHeld) {
  EdPtr ed = make("abc");
  // One unlock too many. If the count went to -1, the next lock would merely bring it to 0 and the
  // pairs that follow would be off by one.
  ed_unlock(ed.get());
  EXPECT_EQ(ed->lock_count, 0) << "never below 0";
  // The count goes 1, 2, then back to 1 and 0. The pointers are published from the first lock to
  // the last unlock, so an inner function may lock and unlock without pulling them from under its
  // caller.
  ed_lock(ed.get());
  ed_lock(ed.get());
  EXPECT_EQ(ed->text_ptr, reinterpret_cast<char*>(ed->text));
  EXPECT_EQ(ed->runs_ptr, reinterpret_cast<TextRun*>(ed->runs));
  EXPECT_EQ(ed->lines_ptr, reinterpret_cast<TextLine*>(ed->lines));
  EXPECT_EQ(ed->spans_ptr, reinterpret_cast<TextSpan*>(ed->spans));
  ed_unlock(ed.get());
  EXPECT_NE(ed->text_ptr, nullptr) << "the outer lock still holds";
  ed_unlock(ed.get());
  EXPECT_EQ(ed->text_ptr, nullptr);
  EXPECT_EQ(ed->runs_ptr, nullptr);
  EXPECT_EQ(ed->lines_ptr, nullptr);
  EXPECT_EQ(ed->spans_ptr, nullptr);
}

TEST_F(EdRecordTest, AViewOfTheSameSizeIsAMoveAndAnotherSizeALayoutOfEverything) {
  EdPtr ed = make("abc");
  ed->view_rect = RECT{10, 20, 310, 120};
  struct Case {
    const char* name;
    // ED_LAYOUT_VALID, or a text offset such as 4 from which the lines are out of date. A pure
    // move is accepted only from a valid layout.
    int16_t state_before;
    RECT view;
    int16_t state, dx, dy;
  };
  // The old view is 300 wide and 100 high. The first case keeps both, so only the corner counts:
  // 15 - 10 = 5 and 10 - 20 = -10. A right edge of 311 makes the width 301, and line breaks may
  // change, so everything is laid out. The last case has the old size, but with lines valid only
  // up to offset 4 there is no complete set to shift.
  const Case cases[] = {
      {"moved", ED_LAYOUT_VALID, {15, 10, 315, 110}, ED_LAYOUT_MOVED, 5, -10},
      {"growing with its text counts as the same height",
       ED_LAYOUT_VALID,
       {12, 22, 312, ED_NO_HEIGHT},
       ED_LAYOUT_MOVED,
       2,
       2},
      {"wider", ED_LAYOUT_VALID, {10, 20, 311, 120}, ED_LAYOUT_ALL, 0, 0},
      {"taller", ED_LAYOUT_VALID, {10, 20, 310, 121}, ED_LAYOUT_ALL, 0, 0},
      {"lines not valid", 4, {15, 10, 315, 110}, ED_LAYOUT_ALL, 0, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from the same view, because the call replaces view_rect and writes the
    // state and the distances.
    ed->view_rect = RECT{10, 20, 310, 120};
    ed->layout_state = c.state_before;
    ed->move_dx = ed->move_dy = 0;
    ed_set_view_rect(ed.get(), &c.view);
    EXPECT_EQ(ed->layout_state, c.state) << c.name;
    EXPECT_EQ(ed->move_dx, c.dx) << c.name;
    EXPECT_EQ(ed->move_dy, c.dy) << c.name;
    // The new view is taken over in every case, whether it counts as a move or not.
    EXPECT_EQ(ed->view_rect.left, c.view.left) << c.name;
  }
}

TEST_F(EdRecordTest, OuterAndFullRectsAddTheBorderTheScrollBarAndTheAdjustment) {
  // With a border of 1 the outer rectangle equals the frame, 10, 20, 310, 220. Each further pixel
  // of border pushes all four sides out by one, so a border of 2 gives 9, 19, 311, 221.
  EdPtr ed = make("abc", {{0, ED_STYLE_DEFAULT}}, kView, &kFrame);
  RECT r{};
  ed_get_outer_rect(ed.get(), &r);
  EXPECT_EQ((std::vector<int16_t>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int16_t>{10, 20, 310, 220}));
  ed->border = 2;
  ed_get_outer_rect(ed.get(), &r);
  EXPECT_EQ((std::vector<int16_t>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int16_t>{9, 19, 311, 221}));
  ASSERT_EQ(ed_create_scroll(ed.get(), 0, nullptr), 1);
  // The adjustment is added to the bottom: 220 - 50 = 170. It applies even while the text does not
  // scroll, whereas the 16 pixels of the bar are added on the right only when scrolling is set.
  ed_set_scroll_adjust(ed.get(), -50);
  ed_get_outer_rect(ed.get(), &r);
  EXPECT_EQ(r.right, 311) << "no bar while the text does not scroll";
  ed_get_full_rect(ed.get(), &r);
  EXPECT_EQ((std::vector<int16_t>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int16_t>{10, 20, 310, 170}))
      << "nor in the full rectangle";
  // The setter is the inverse of the getter: it takes the adjustment off again, 170 + 50 = 220.
  // Otherwise a get followed by a set would shrink the frame by 50 pixels each time.
  ed_set_full_rect(ed.get(), &r);
  EXPECT_EQ((std::vector<int16_t>{ed->frame_rect.left, ed->frame_rect.top, ed->frame_rect.right,
                                  ed->frame_rect.bottom}),
            (std::vector<int16_t>{10, 20, 310, 220}))
      << "given back, the frame is as it was";
  // With scrolling set the bar's 16 pixels appear: outer right 311 + 16 = 327, full right 310 + 16
  // = 326. The bottoms are 221 - 50 = 171 and 170, as the full rectangle leaves the border out.
  ed->scrolling = 1;
  ed_get_outer_rect(ed.get(), &r);
  EXPECT_EQ((std::vector<int16_t>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int16_t>{9, 19, 327, 171}));
  ed_get_full_rect(ed.get(), &r);
  EXPECT_EQ((std::vector<int16_t>{r.left, r.top, r.right, r.bottom}),
            (std::vector<int16_t>{10, 20, 326, 170}));
  // Both corrections are undone on the way in: 116 - 16 = 100 for the width and 50 + 50 = 100 for
  // the height.
  const RECT full{0, 0, 116, 50};
  ed_set_full_rect(ed.get(), &full);
  EXPECT_EQ((std::vector<int16_t>{ed->frame_rect.left, ed->frame_rect.top, ed->frame_rect.right,
                                  ed->frame_rect.bottom}),
            (std::vector<int16_t>{0, 0, 100, 100}));
}

// --- Reading the text ----------------------------------------------------------------

TEST_F(EdRecordTest, CopyingTextClampsItsRangeAndAnEndBeforeTheStartGivesNothing) {
  EdPtr ed = make("hello world");
  struct Case {
    int32_t start, end;
    const char* text;
  };
  // The length is 11. A start of -4 is raised to 0 and an end of 999 lowered to 11; 20..30 lies
  // wholly past the text and 8..3 is reversed, and both give the empty string.
  const Case cases[] = {
      {0, 5, "hello"}, {-4, 2, "he"}, {6, 999, "world"}, {8, 3, ""}, {20, 30, ""}, {11, 11, ""},
  };
  for (const Case& c : cases) {
    MemBlockOwner block(ed_copy_text(ed.get(), c.start, c.end));
    ASSERT_NE(block, nullptr);
    // The block holds the text and its terminator, so an empty range still yields a block of one
    // byte and not null.
    EXPECT_EQ(mem_size(block.get()), static_cast<int32_t>(std::strlen(c.text)) + 1)
        << c.start << ".." << c.end;
    EXPECT_STREQ(reinterpret_cast<const char*>(block.get()), c.text) << c.start << ".." << c.end;
  }
}

TEST_F(EdRecordTest, ReadingTextIsCutToTheBufferOnACharacterBoundary) {
  EdPtr ed = make("hello world");
  char buffer[8];
  // The filler makes a write past the given size visible.
  std::memset(buffer, 'x', sizeof buffer);
  // A size of 6 leaves 5 bytes for text and one for the terminator, which lands at index 5. The
  // answer counts the text without the terminator.
  EXPECT_EQ(ed_read_text(ed.get(), 0, 11, buffer, 6), 5);
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(buffer[6], 'x') << "nothing past the size";
  EXPECT_EQ(ed_read_text(ed.get(), 9, 2, buffer, 8), 0) << "end before start";
  EXPECT_STREQ(buffer, "");
  // With size 0 there is no room even for a terminator, and the answer is 0.
  EXPECT_EQ(ed_read_text(ed.get(), 0, 5, buffer, 0), 0);

  use_charset(win::SHIFTJIS_CHARSET);
  // Five bytes: 'a' and two double-byte characters. A size of 3 leaves 2 for text, which would be
  // 'a' and a lone lead byte 0x82, so the cut falls back to 1. A size of 4 leaves 3, enough for
  // 'a' and one whole character.
  EdPtr wide = make("a\x82\xA0\x82\xA2");
  EXPECT_EQ(ed_read_text(wide.get(), 0, 5, buffer, 3), 1) << "the lead byte is not kept alone";
  EXPECT_STREQ(buffer, "a");
  EXPECT_EQ(ed_read_text(wide.get(), 0, 5, buffer, 4), 3);
  EXPECT_STREQ(buffer, "a\x82\xA0");
}

// --- Keys ------------------------------------------------------------------------------

TEST_F(EdRecordTest, KeyScripts) {
  // One row is a starting selection, the steps to run and the state expected after the last of
  // them. Each row gets an editor of its own, so no row depends on an earlier one.
  struct Case {
    const char* name;
    const char* text;
    int16_t start, end;
    std::vector<Step> steps;
    // What the last step returned: 1 when the text was changed, 0 when the step moved the caret,
    // changed the selection or was refused.
    int16_t answer;
    const char* after;  // null: unchanged
    int16_t sel_start, sel_end;
    int16_t anchor = -1;  // both anchors, -1: not looked at
  };
  // Offsets: "one" at 0 to 2, a blank at 3, "two" at 4 to 6, the CR at 7, "three" at 8 to 12,
  // length 13. End on the first line therefore gives 7, before the CR, and Ctrl+Right from 4 skips
  // the CR to 8.
  const char* kText = "one two\rthree";
  // An arrow on a selection steps on from its edge: Right from 1..3 gives 4, and Left from 2..5
  // gives 1. Shift works against an anchor: from 5, Right gives 5..6, Left gives 5..5 and Left
  // again 4..5, the anchor staying at 5. Up and Down keep the column over lines of 7 bytes, so 3
  // becomes 10. Codes 45 and 47 lie on either side of Delete, 46, and must do nothing.
  const Case cases[] = {
      {"Left at the start stays", kText, 0, 0, {key(kLeft)}, 0, nullptr, 0, 0},
      {"Right steps a character",
       kText,
       0,
       0,
       {key(kRight), key(kRight), key(kRight)},
       0,
       nullptr,
       3,
       3},
      {"Right collapses past the selection's end", kText, 1, 3, {key(kRight)}, 0, nullptr, 4, 4},
      {"Left collapses before the selection's start", kText, 2, 5, {key(kLeft)}, 0, nullptr, 1, 1},
      {"Right at the end stays", kText, 13, 13, {key(kRight)}, 0, nullptr, 13, 13},
      {"Shift+Left then Shift+Right comes back",
       kText,
       5,
       5,
       {key(kLeft, S), key(kRight, S)},
       0,
       nullptr,
       5,
       5,
       5},
      {"Shift+Right twice then Shift+Left",
       kText,
       2,
       2,
       {key(kRight, S), key(kRight, S), key(kLeft, S)},
       0,
       nullptr,
       2,
       3,
       2},
      {"Shift+Left past the anchor extends backwards",
       kText,
       5,
       5,
       {key(kRight, S), key(kLeft, S), key(kLeft, S)},
       0,
       nullptr,
       4,
       5,
       5},
      {"Ctrl+Right goes to word starts", kText, 0, 0, {key(kRight, C)}, 0, nullptr, 4, 4},
      {"Ctrl+Right over the line end", kText, 4, 4, {key(kRight, C)}, 0, nullptr, 8, 8},
      {"Ctrl+Right in the last word goes to the end",
       kText,
       9,
       9,
       {key(kRight, C)},
       0,
       nullptr,
       13,
       13},
      {"Ctrl+Left goes to word starts",
       kText,
       13,
       13,
       {key(kLeft, C), key(kLeft, C), key(kLeft, C)},
       0,
       nullptr,
       0,
       0},
      {"Ctrl+Left from inside a word", kText, 6, 6, {key(kLeft, C)}, 0, nullptr, 4, 4},
      {"Ctrl+Shift+Right selects to the next word",
       kText,
       0,
       0,
       {key(kRight, C | S)},
       0,
       nullptr,
       0,
       4,
       0},
      {"Home goes to the line's start", kText, 10, 10, {key(kHome)}, 0, nullptr, 8, 8},
      {"End goes to the line's last character", kText, 2, 2, {key(kEnd)}, 0, nullptr, 7, 7},
      {"End on the last line goes to the length", kText, 9, 9, {key(kEnd)}, 0, nullptr, 13, 13},
      {"Ctrl+End and Ctrl+Home", kText, 3, 3, {key(kEnd, C)}, 0, nullptr, 13, 13},
      {"Ctrl+Home", kText, 10, 12, {key(kHome, C)}, 0, nullptr, 0, 0},
      {"Shift+End selects to the line's end", kText, 1, 1, {key(kEnd, S)}, 0, nullptr, 1, 7, 1},
      {"Shift+Home selects back to the line's start",
       kText,
       11,
       11,
       {key(kHome, S)},
       0,
       nullptr,
       8,
       11,
       11},
      {"Page keys do nothing without scrolling",
       kText,
       3,
       3,
       {key(kPgDn), key(kPgUp, S)},
       0,
       nullptr,
       3,
       3},
      {"Backspace at 0 does nothing", kText, 0, 0, {backspace()}, 0, nullptr, 0, 0},
      {"Backspace removes the character before",
       kText,
       3,
       3,
       {backspace()},
       1,
       "on two\rthree",
       2,
       2},
      {"Backspace removes the selection", kText, 0, 4, {backspace()}, 1, "two\rthree", 0, 0},
      {"Delete removes the character after", kText, 3, 3, {key(kDel)}, 1, "onetwo\rthree", 3, 3},
      {"Delete at the end does nothing", kText, 13, 13, {key(kDel)}, 0, nullptr, 13, 13},
      {"Shift+Delete with a selection deletes it",
       kText,
       8,
       13,
       {key(kDel, S)},
       1,
       "one two\r",
       8,
       8},
      {"Typing replaces the selection", kText, 0, 3, {ch('X')}, 1, "X two\rthree", 1, 1},
      {"Typing at the end", kText, 13, 13, {ch('s'), ch('!')}, 1, "one two\rthrees!", 15, 15},
      {"A TAB and a CR are typed", "", 0, 0, {ch('a'), ch('\t'), ch('\r')}, 1, "a\t\r", 3, 3},
      {"Control characters and DEL are refused",
       kText,
       2,
       2,
       {ch('\x01'), ch('\x7F')},
       0,
       nullptr,
       2,
       2},
      {"A character through key_down is refused", kText, 2, 2, {{false, 0, 'a'}}, 0, nullptr, 2, 2},
      {"A control character other than Backspace changes nothing",
       kText,
       2,
       2,
       {{false, 0, 9}},
       0,
       nullptr,
       2,
       2},
      {"A virtual key outside the keys taken",
       kText,
       2,
       2,
       {key(20), key(45), key(47)},
       0,
       nullptr,
       2,
       2},
      {"Down keeps the column", "abcdef\rabcdef", 3, 3, {key(kDown)}, 0, nullptr, 10, 10},
      {"Up keeps the column", "abcdef\rabcdef", 9, 9, {key(kUp)}, 0, nullptr, 2, 2},
      {"Down on the last line stays on it",
       "abcdef\rabcdef",
       10,
       10,
       {key(kDown)},
       0,
       nullptr,
       10,
       10},
      {"Up on the first line stays on it", "abcdef\rabcdef", 4, 4, {key(kUp)}, 0, nullptr, 4, 4},
      {"Shift+Down selects a line down",
       "abcdef\rabcdef",
       3,
       3,
       {key(kDown, S)},
       0,
       nullptr,
       3,
       10,
       3},
  };
  for (const Case& c : cases) {
    EdPtr ed = make(c.text);
    // The selection is written directly and the anchors are not, so a step with Shift has to take
    // its anchor from the selection it finds.
    ed->sel_start = c.start;
    ed->sel_end = c.end;
    EXPECT_EQ(run(ed.get(), c.steps), c.answer) << c.name;
    EXPECT_EQ(text_of(ed.get()), c.after ? c.after : c.text) << c.name;
    EXPECT_EQ(ed->sel_start, c.sel_start) << c.name;
    EXPECT_EQ(ed->sel_end, c.sel_end) << c.name;
    if (c.anchor >= 0) {
      EXPECT_EQ(ed->anchor_start, c.anchor) << c.name;
      EXPECT_EQ(ed->anchor_end, c.anchor) << c.name;
    }
  }
}

// 32760 bytes plus ten typed would pass the limit. Six go in, "012345", which makes the length
// 32766 and the caret 100 + 6 = 106. The last four still answer 1 although they change nothing, so
// the answer does not prove that a character was inserted.
TEST_F(EdRecordTest, TypingIntoAFullTextInsertsOnlyWhatFits) {
  EdPtr ed = make(std::string(32760, 'a'));
  ed->sel_start = ed->sel_end = 100;
  for (char c : std::string("0123456789")) EXPECT_EQ(ed_key_char(ed.get(), 0, c), 1);
  EXPECT_EQ(ed->text_length, ED_MAX_TEXT);
  EXPECT_EQ(text_of(ed.get()).substr(100, 8), "012345aa");
  EXPECT_EQ(ed->sel_start, 106);
}

TEST_F(EdRecordTest, InsertionBeyondTheLimitIsCutOnACharacterBoundary) {
  use_charset(win::SHIFTJIS_CHARSET);
  // Three bytes are free, 32766 - 32763. Four are offered, and a cut at three would leave half of
  // the second character, so two go in and the length is 32765.
  EdPtr ed = make(std::string(32763, 'a'));
  ed->sel_start = ed->sel_end = 32763;
  ed_insert(ed.get(), "\x82\xA0\x82\xA2", 4);
  EXPECT_EQ(ed->text_length, 32765) << "one whole character of the two";
  EXPECT_EQ(text_of(ed.get()).substr(32763), "\x82\xA0");
  // One byte is free now. A pair typed one byte at a time does not fit and must be dropped whole;
  // the single byte 'z' then fills the last place.
  ed_key_char(ed.get(), 0, '\x82');
  ed_key_char(ed.get(), 0, '\xA4');
  EXPECT_EQ(ed->text_length, 32765) << "half a character is never inserted";
  ed_key_char(ed.get(), 0, 'z');
  EXPECT_EQ(ed->text_length, ED_MAX_TEXT);

  // An empty range at the text's end makes the replacement a pure insertion, and it is cut by the
  // same rule: one character of the two.
  EdPtr other = make(std::string(32763, 'a'));
  ed_replace_range(other.get(), "\x82\xA0\x82\xA2", 32763, 32763);
  EXPECT_EQ(text_of(other.get()).substr(32763), "\x82\xA0");
}

TEST_F(EdRecordTest, DoubleByteTypingAndMovesTakeWholeCharacters) {
  use_charset(win::SHIFTJIS_CHARSET);
  EdPtr ed = make("");
  // The lead byte is accepted, hence the answer 1, but the text stays empty until the trail byte
  // arrives. The caller cannot tell from the answer whether the text has grown.
  EXPECT_EQ(ed_key_char(ed.get(), screen_dc_, static_cast<int16_t>(0x82)), 1);
  EXPECT_EQ(ed->text_length, 0) << "the lead byte is held";
  EXPECT_EQ(ed_key_char(ed.get(), screen_dc_, static_cast<int16_t>(0xA0)), 1);
  EXPECT_EQ(text_of(ed.get()), "\x82\xA0");
  EXPECT_EQ(ed_key_char(ed.get(), screen_dc_, 'x'), 1);
  EXPECT_EQ(ed_key_char(ed.get(), screen_dc_, static_cast<int16_t>(0xB1)), 1)
      << "a half-width katakana is one byte";
  // The byte 0x9F can be a trail and also a lead byte. Coming after 0x88 it has to complete that
  // character, not begin a new one.
  ed_key_char(ed.get(), screen_dc_, static_cast<int16_t>(0x88));
  ed_key_char(ed.get(), screen_dc_, static_cast<int16_t>(0x9F));
  EXPECT_EQ(text_of(ed.get()), "\x82\xA0x\xB1\x88\x9F");
  EXPECT_EQ(ed->sel_start, 6);

  struct Case {
    const char* name;
    int16_t at;
    std::vector<Step> steps;
    const char* after;
    int16_t sel_start, sel_end;
  };
  // The characters start at 0, 2, 3 and 4 and the length is 6. Left twice from 3 therefore passes
  // 2 and ends at 0, and Backspace at 6 takes two bytes while at 4 it takes one.
  const char* kText = "\x82\xA0x\xB1\x88\x9F";
  const Case cases[] = {
      {"Left over a double-byte character", 6, {key(kLeft)}, kText, 4, 4},
      {"Left over two", 3, {key(kLeft), key(kLeft)}, kText, 0, 0},
      {"Right over one", 0, {key(kRight)}, kText, 2, 2},
      {"Shift+Right selects it whole", 4, {key(kRight, S)}, kText, 4, 6},
      {"Backspace removes it whole", 6, {backspace()}, "\x82\xA0x\xB1", 4, 4},
      {"Backspace after a single byte", 4, {backspace()}, "\x82\xA0x\x88\x9F", 3, 3},
      {"Delete removes it whole", 0, {key(kDel)}, "x\xB1\x88\x9F", 0, 0},
  };
  for (const Case& c : cases) {
    EdPtr e = make(kText);
    e->sel_start = e->sel_end = c.at;
    run(e.get(), c.steps);
    EXPECT_EQ(text_of(e.get()), c.after) << c.name;
    EXPECT_EQ(e->sel_start, c.sel_start) << c.name;
    EXPECT_EQ(e->sel_end, c.sel_end) << c.name;
  }
}

TEST_F(EdRecordTest, BackspaceOverStaleLinesStillTakesAWholeCharacter) {
  use_charset(win::SHIFTJIS_CHARSET);
  // Each character's trail byte 0x9F is also a lead byte: a walk started
  // on it pairs the wrong bytes all along the line.
  EdPtr ed = make("a\r\x88\x9F\x88\x9F\x88\x9F");
  layout(ed.get());
  ASSERT_EQ(lines_of(ed.get())[1].start, 2);
  // Removing the first byte moves the second line's start from 2 to 1, but the line table keeps 2
  // until the next layout. Offset 2 is now the trail byte 0x9F.
  ed->sel_start = 0;
  ed->sel_end = 1;
  ASSERT_EQ(ed_delete_selection(ed.get()), 1);
  ASSERT_EQ(lines_of(ed.get())[1].start, 2) << "not laid out again yet";
  // The text is a CR and three pairs starting at 1, 3 and 5. A walk begun at the stale start 2
  // would pair 2-3 and 4-5 and leave 6 as a single byte, so Backspace would remove half a
  // character. The right boundary before 7 is 5.
  ed->sel_start = ed->sel_end = 7;
  // Called directly and not through run(), which would lay the text out first and so remove the
  // condition under test.
  EXPECT_EQ(ed_key_down(ed.get(), screen_dc_, 0, kBack), 1);
  EXPECT_EQ(text_of(ed.get()), "\r\x88\x9F\x88\x9F");
  EXPECT_EQ(ed->sel_start, 5);
}

TEST_F(EdRecordTest, AByteHeldOfADoubleByteCharacterEndsWithAnyOtherInput) {
  use_charset(win::SHIFTJIS_CHARSET);
  // Holds what happens between a lead byte 0x82 and the byte 'b'. As 'b' can be a trail byte in
  // Shift-JIS, the two make one character if the lead byte is still held, and 'b' stands alone if
  // it was dropped.
  struct Case {
    const char* name;
    // The lambdas capture nothing, which is what lets them convert to a plain function pointer;
    // the editor and the DC come in as arguments.
    void (*between)(TextEdit* ed, win::HDC dc);  // null: typed into another editor
    const char* ed_text;
    const char* other_text;
  };
  // The first expected text is split into two literals because 'b' is a hexadecimal digit and
  // would otherwise be read as part of the escape \x82.
  const Case cases[] = {
      {"nothing: the character is whole", [](TextEdit*, win::HDC) {},
       "\x82"
       "b",
       ""},
      {"a key", [](TextEdit* ed, win::HDC dc) { ed_key_down(ed, dc, V, kLeft); }, "b", ""},
      {"a click",
       [](TextEdit* ed, win::HDC dc) { ed_mouse_down(ed, dc, win::POINT{.x = 12, .y = 25}, 0, 0); },
       "b", ""},
      {"a change of focus", [](TextEdit* ed, win::HDC dc) { ed_activate(ed, dc, 1); }, "b", ""},
      {"the next byte typed into another editor", nullptr, "", "b"},
  };
  for (const Case& c : cases) {
    EdPtr ed = make("");
    EdPtr other = make("");
    // The click among the cases needs lines to hit, even in an empty text.
    layout(ed.get());
    ASSERT_EQ(ed_key_char(ed.get(), screen_dc_, static_cast<int16_t>(0x82)), 1);
    if (c.between) c.between(ed.get(), screen_dc_);
    // In the null case the second byte goes to the other editor. It must arrive there as a plain
    // 'b', and the first editor must stay empty.
    ed_key_char(c.between ? ed.get() : other.get(), screen_dc_, 'b');
    EXPECT_EQ(text_of(ed.get()), c.ed_text) << c.name;
    EXPECT_EQ(text_of(other.get()), c.other_text) << c.name;
  }
}

TEST_F(EdRecordTest, DoubleByteWordStepsAndWordSelection) {
  use_charset(win::SHIFTJIS_CHARSET);
  // Two hiragana, two katakana, a blank, "ab": 0 2 | 4 6 | 8 | 9 10.
  const char* kText = "\x82\xA0\x82\xA2\x83\x41\x83\x42 ab";
  struct Case {
    const char* name;
    int16_t at;
    std::vector<Step> steps;
    int16_t sel_start, sel_end;
  };
  // From 4, Ctrl+Right crosses the katakana word to 8 and then the blank, stopping at 9. From 0 it
  // stops at 4 with no blank between, because hiragana and katakana count as different words.
  const Case cases[] = {
      {"Ctrl+Right stops where the class changes", 0, {key(kRight, C)}, 4, 4},
      {"Ctrl+Right skips the blanks after a word", 4, {key(kRight, C)}, 9, 9},
      {"Ctrl+Right in the last word goes to the end", 9, {key(kRight, C)}, 11, 11},
      {"Ctrl+Left to the word's start", 11, {key(kLeft, C)}, 9, 9},
      {"Ctrl+Left over the blank", 9, {key(kLeft, C)}, 4, 4},
      {"Ctrl+Left from inside a word", 6, {key(kLeft, C)}, 4, 4},
      {"Ctrl+Shift+Right selects whole characters", 2, {key(kRight, C | S)}, 2, 4},
  };
  for (const Case& c : cases) {
    EdPtr ed = make(kText);
    ed->sel_start = ed->sel_end = c.at;
    run(ed.get(), c.steps);
    EXPECT_EQ(ed->sel_start, c.sel_start) << c.name;
    EXPECT_EQ(ed->sel_end, c.sel_end) << c.name;
  }
  EdPtr ed = make(kText);
  layout(ed.get());
  // The last argument selects by word and the one before it extends the selection; here a word is
  // picked afresh. The point is on the second katakana character, at 6, and the whole word 4..8 is
  // taken.
  ed_mouse_down(ed.get(), screen_dc_, on(ed.get(), 6), 0, 1);
  EXPECT_EQ(ed->sel_start, 4);
  EXPECT_EQ(ed->sel_end, 8) << "the katakana word";
  // The drag ends at offset 1, inside the first double-byte character. The selection grows to the
  // word's start at 0, and the word first picked stays in it.
  ed_mouse_drag(ed.get(), screen_dc_, on(ed.get(), 1));
  EXPECT_EQ(ed->sel_start, 0);
  EXPECT_EQ(ed->sel_end, 8) << "and the hiragana word before it";
  ed_mouse_down(ed.get(), screen_dc_, on(ed.get(), 10), 0, 1);
  EXPECT_EQ(ed->sel_start, 9);
  EXPECT_EQ(ed->sel_end, 11);
}

TEST_F(EdRecordTest, ASelectionOfEverythingOnAnInactiveEditorIsNotDrawn) {
  EdPtr ed = make("one two\rthree");
  layout(ed.get());
  ed_draw(ed.get(), screen_dc_, nullptr);
  // A copy of the screen's pixels, the reference for all three comparisons below.
  const std::vector<uint8_t> before = host_->screen.pixels;
  // The end 32767 lies past the text and is lowered to its length, 13. The selection is stored
  // although nothing appears on the screen.
  ed_set_selection(ed.get(), screen_dc_, 0, 32767);
  EXPECT_EQ(ed->sel_start, 0);
  EXPECT_EQ(ed->sel_end, 13);
  EXPECT_TRUE(host_->screen.pixels == before) << "nothing drawn";

  // Collapsed before the activation, so that the highlight seen afterwards comes from the
  // selection set on the active editor.
  ed_set_selection(ed.get(), screen_dc_, 0, 0);
  ed_activate(ed.get(), screen_dc_, 1);
  ed_set_selection(ed.get(), screen_dc_, 0, 32767);
  EXPECT_EQ(ed->sel_end, 13) << "clamped";
  EXPECT_FALSE(host_->screen.pixels == before) << "an active editor shows its selection";
  // Both steps are needed to get the first picture back: collapsing removes the highlight, and
  // deactivating leaves no caret behind.
  ed_set_selection(ed.get(), screen_dc_, 0, 0);
  ed_activate(ed.get(), screen_dc_, 0);
  EXPECT_TRUE(host_->screen.pixels == before) << "the highlight taken back";
}

TEST_F(EdRecordTest, ChangingAnActiveSelectionInvertsOnlyWhatChanged) {
  EdPtr ed = make("one two three four");
  layout(ed.get());
  ed_draw(ed.get(), screen_dc_, nullptr);
  const std::vector<uint8_t> blank = host_->screen.pixels;
  ed_activate(ed.get(), screen_dc_, 1);
  ed_set_selection(ed.get(), screen_dc_, 2, 9);
  // The reference for 2..9 as drawn from a collapsed selection. The detour below has to end on the
  // same pixels.
  const std::vector<uint8_t> shown = host_->screen.pixels;
  // Overlapping moves leave the same picture as the selection drawn at once.
  ed_set_selection(ed.get(), screen_dc_, 4, 12);
  // Going from 4..12 to 0..6 changes 0..4 and 6..12 and leaves 4..6 alone. Inverting twice
  // restores a pixel, so a stretch missed or inverted once too often would remain visible in the
  // final comparison.
  ed_set_selection(ed.get(), screen_dc_, 0, 6);
  ed_set_selection(ed.get(), screen_dc_, 2, 9);
  EXPECT_TRUE(host_->screen.pixels == shown);
  // With no overlap the whole old range has to be cleared and the whole new one shown, unlike the
  // moves before it.
  ed_set_selection(ed.get(), screen_dc_, 14, 16);  // apart from the old range
  ed_set_selection(ed.get(), screen_dc_, 5, 5);
  ed_activate(ed.get(), screen_dc_, 0);  // and its caret gone
  EXPECT_TRUE(host_->screen.pixels == blank);
}

// --- Insertion and deletion bookkeeping -------------------------------------------

TEST_F(EdRecordTest, InsertionMovesSpansAndRunsByWhereItLands) {
  // "ab" CR "cd": runs at 0 (default) and 3 (bold); spans over "ab", the
  // CR, "cd" and an empty one at 5.
  struct Case {
    // The rule behind the rows: a boundary exactly at the caret moves with the inserted text, so
    // the text joins what ends there. At a paragraph's start, 0 or 3 here, such a boundary stays,
    // and the text joins what begins there. Inserting at 2 turns spans 0..2 and 2..3 into 0..3 and
    // 3..4, while inserting at 3 leaves 2..3 alone and widens 3..5 to 3..6.
    const char* name;
    int16_t at;
    std::vector<SpanRange> spans;
    std::vector<RunShape> runs;
  };
  const Case cases[] = {
      {"at the text's start: joins the span starting there",
       0,
       {{0, 3}, {3, 4}, {4, 6}, {6, 6}},
       {{0, ED_STYLE_DEFAULT, 0}, {4, ED_STYLE_BOLD, 0}}},
      {"right after a span: joins it, and the next span moves",
       2,
       {{0, 3}, {3, 4}, {4, 6}, {6, 6}},
       {{0, ED_STYLE_DEFAULT, 0}, {4, ED_STYLE_BOLD, 0}}},
      {"at a paragraph's start: takes the run starting there",
       3,
       {{0, 2}, {2, 3}, {3, 6}, {6, 6}},
       {{0, ED_STYLE_DEFAULT, 0}, {3, ED_STYLE_BOLD, 0}}},
      {"inside a run",
       4,
       {{0, 2}, {2, 3}, {3, 6}, {6, 6}},
       {{0, ED_STYLE_DEFAULT, 0}, {3, ED_STYLE_BOLD, 0}}},
      {"at the end: joins the spans ending there",
       5,
       {{0, 2}, {2, 3}, {3, 6}, {6, 6}},
       {{0, ED_STYLE_DEFAULT, 0}, {3, ED_STYLE_BOLD, 0}}},
  };
  for (const Case& c : cases) {
    EdPtr ed = make("ab\rcd", {{0, ED_STYLE_DEFAULT}, {3, ED_STYLE_BOLD}});
    add_span(ed.get(), 0, 2);
    add_span(ed.get(), 2, 3);
    add_span(ed.get(), 3, 5);
    // An empty span has both bounds on one offset. Inserting at 5 has to move them together to
    // 6..6; moving one alone would make the span swallow the text or turn it inside out.
    add_span(ed.get(), 5, 5);
    // Starting from a valid layout and a raised pending_flag shows that the insertion itself sets
    // the state to the caret's offset, from where lines must be laid out again, and clears the
    // flag.
    ed->layout_state = ED_LAYOUT_VALID;
    ed->pending_flag = 1;
    ed->sel_start = ed->sel_end = c.at;
    ed_insert(ed.get(), "X", 1);
    EXPECT_EQ(ranges_of(ed.get()), c.spans) << c.name;
    EXPECT_EQ(shape_of(ed.get()), c.runs) << c.name;
    EXPECT_EQ(ed->sel_start, c.at + 1) << c.name;
    EXPECT_EQ(ed->sel_end, c.at + 1) << c.name;
    EXPECT_EQ(ed->layout_state, c.at) << c.name;
    EXPECT_EQ(ed->pending_flag, 0) << c.name;
    EXPECT_EQ(ed->text_length, 6) << c.name;
  }
}

TEST_F(EdRecordTest, TypedTextTakesTheStyleOfTheRunBeforeItInsideAParagraph) {
  // Offset 1 is a run boundary inside a paragraph. The 'X' joins the default run before it, and
  // the bold run moves from 1 to 2 with its 'b'.
  EdPtr ed = make("ab", {{0, ED_STYLE_DEFAULT}, {1, ED_STYLE_BOLD}});
  ed->sel_start = ed->sel_end = 1;
  ed_key_char(ed.get(), 0, 'X');
  EXPECT_EQ(shape_of(ed.get()),
            (std::vector<RunShape>{{0, ED_STYLE_DEFAULT, 0}, {2, ED_STYLE_BOLD, 0}}));
  EXPECT_EQ(ed_style_at(ed.get(), 1), ED_STYLE_DEFAULT);
  // An empty text is a paragraph start: the run there stays at 0.
  EdPtr empty = make("", {{0, ED_STYLE_BOLD}});
  ed_key_char(empty.get(), 0, 'Y');
  EXPECT_EQ(shape_of(empty.get()), (std::vector<RunShape>{{0, ED_STYLE_BOLD, 0}}));
}

TEST_F(EdRecordTest, DeletionPullsBoundariesBackAndMergesRunsUnlessKept) {
  // With keep_runs set, a run that has lost its text stays as an entry; without it, empty runs go
  // and neighbours of the same style become one.
  for (int16_t keep : {0, 1}) {
    EdPtr ed = make("abcdefgh", {{0, ED_STYLE_DEFAULT}, {3, ED_STYLE_BOLD}, {5, ED_STYLE_DEFAULT}});
    add_span(ed.get(), 1, 4);
    add_span(ed.get(), 4, 7);
    add_span(ed.get(), 6, 8);
    ed->keep_runs = keep;
    ed->layout_state = ED_LAYOUT_VALID;
    // Deleting 2..6 pulls boundaries inside the range back to 2 and those beyond it back by 4:
    // 1..4 becomes 1..2, 4..7 becomes 2..3 and 6..8 becomes 2..4.
    ed->sel_start = 2;
    ed->sel_end = 6;
    // The answer is the number of bytes removed, 6 - 2 = 4.
    EXPECT_EQ(ed_delete_selection(ed.get()), 4);
    EXPECT_EQ(text_of(ed.get()), "abgh");
    EXPECT_EQ(ranges_of(ed.get()), (std::vector<SpanRange>{{1, 2}, {2, 3}, {2, 4}}));
    // Both later runs fall on offset 2, the bold one with no text left. Merging drops it and then
    // joins the default run to the one at 0, which leaves a single run.
    const std::vector<RunShape> kept{
        {0, ED_STYLE_DEFAULT, 0}, {2, ED_STYLE_BOLD, 0}, {2, ED_STYLE_DEFAULT, 0}};
    const std::vector<RunShape> merged{{0, ED_STYLE_DEFAULT, 0}};
    EXPECT_EQ(shape_of(ed.get()), keep ? kept : merged) << keep;
    EXPECT_EQ(ed->sel_start, 2);
    EXPECT_EQ(ed->sel_end, 2);
    EXPECT_EQ(ed->layout_state, 2);
    EXPECT_EQ(ed_delete_selection(ed.get()), 0) << "nothing selected";
  }
}

TEST_F(EdRecordTest, AnEditAfterAMoveLaysOutWhereTheTextNowIs) {
  EdPtr ed = make("one two");
  layout(ed.get());
  const std::vector<TextLine> before = lines_of(ed.get());
  const RECT moved{30, 50, 330, ED_NO_HEIGHT};
  ed_set_view_rect(ed.get(), &moved);
  ASSERT_EQ(ed->layout_state, ED_LAYOUT_MOVED);
  ed->sel_start = ed->sel_end = 3;
  // layout_state can say either that a move is pending or from which offset the lines are stale,
  // not both. The move therefore has to be worked into the lines before the edit writes its own
  // offset, or it would be lost.
  ed_insert(ed.get(), "!", 1);
  EXPECT_EQ(ed->layout_state, 3);
  // Checked before the next layout: the lines have already been shifted by 30 down and 20 right.
  EXPECT_EQ(lines_of(ed.get())[0].top, before[0].top + 30);
  EXPECT_EQ(lines_of(ed.get())[0].left, before[0].left + 20);
  layout(ed.get());
  EXPECT_EQ(lines_of(ed.get())[0].top, 50);
  EXPECT_EQ(lines_of(ed.get())[0].left, 30);
}

TEST_F(EdRecordTest, ADeletionAfterAMoveLaysOutWhereTheTextNowIs) {
  EdPtr ed = make("one two\rthree");
  layout(ed.get());
  const std::vector<TextLine> before = lines_of(ed.get());
  const RECT moved{25, 60, 325, ED_NO_HEIGHT};
  ed_set_view_rect(ed.get(), &moved);
  ASSERT_EQ(ed->layout_state, ED_LAYOUT_MOVED);
  ed->sel_start = ed->sel_end = 10;
  // Backspace at 10 removes the 'h' at 9, so the lines are stale from 9, and the pending distances
  // are back at 0. If they were left in place, a later move could add them a second time.
  EXPECT_EQ(ed_key_down(ed.get(), screen_dc_, 0, kBack), 1);
  EXPECT_EQ(text_of(ed.get()), "one two\rtree");
  EXPECT_EQ(ed->layout_state, 9);
  EXPECT_EQ(ed->move_dx, 0);
  EXPECT_EQ(ed->move_dy, 0);
  const std::vector<TextLine> after = lines_of(ed.get());
  // The CR is still there, so the table keeps its size and the entries can be compared one by one.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].top, before[i].top + 40) << i;
    EXPECT_EQ(after[i].baseline, before[i].baseline + 40) << i;
    EXPECT_EQ(after[i].left, before[i].left + 15) << i;
  }
  layout(ed.get());
  EXPECT_EQ(lines_of(ed.get())[1].start, 8);
  // Laying out again must agree with the shifted table. A difference would mean the move had been
  // applied twice or not at all.
  EXPECT_EQ(lines_of(ed.get())[1].top, after[1].top);
  EXPECT_EQ(lines_of(ed.get())[0].left, 25);
  // Applying a move when none is pending changes nothing.
  const std::vector<TextLine> laid = lines_of(ed.get());
  ed_apply_move(ed.get());
  EXPECT_EQ(ed->layout_state, ED_LAYOUT_VALID);
  EXPECT_EQ(lines_of(ed.get())[1].top, laid[1].top);
}

TEST_F(EdRecordTest, APendingMoveStopsAtTheLargestCoordinates) {
  EdPtr ed = make("one\rtwo");
  layout(ed.get());
  const std::vector<TextLine> laid = lines_of(ed.get());
  // Two lines give three entries, because the table ends with one more that closes the last line.
  ASSERT_EQ(laid.size(), 3u);
  // Writes a pending move by hand, so that distances far beyond a real view change can be applied
  // without touching view_rect.
  const auto move = [&](int16_t dx, int16_t dy) {
    ed->layout_state = ED_LAYOUT_MOVED;
    ed->move_dx = dx;
    ed->move_dy = dy;
    ed_apply_move(ed.get());
    EXPECT_EQ(ed->layout_state, ED_LAYOUT_VALID);
    EXPECT_EQ(ed->move_dx, 0);
    EXPECT_EQ(ed->move_dy, 0);
  };
  // Any positive coordinate plus 32767 would wrap round to a negative number in 16 bits. It has to
  // stop at the limit.
  move(INT16_MAX, INT16_MAX);
  for (const TextLine& line : lines_of(ed.get())) {
    EXPECT_EQ(line.left, INT16_MAX);
    EXPECT_EQ(line.top, INT16_MAX);
    EXPECT_EQ(line.baseline, INT16_MAX);
  }
  // Back to 0 and down past the smallest coordinate.
  move(static_cast<int16_t>(-INT16_MAX), static_cast<int16_t>(-INT16_MAX));
  move(-30000, -30000);
  move(-30000, -30000);
  for (const TextLine& line : lines_of(ed.get())) {
    EXPECT_EQ(line.left, INT16_MIN);
    EXPECT_EQ(line.top, INT16_MIN);
    EXPECT_EQ(line.baseline, INT16_MIN);
  }
  // Once clamped, the lines have lost their distances from one another, and no move back can
  // restore them. The 1 has them laid out afresh although the state says valid; view_rect was
  // never changed, so the old positions return.
  ed_layout(ed.get(), screen_dc_, nullptr, 0, 1, 0);
  EXPECT_EQ(lines_of(ed.get())[1].top, laid[1].top);
  // A line count past what the line block holds moves only the entries held.
  const int16_t count = ed->line_count;
  // The count is falsified on purpose and put back before the lines are read again.
  ed->line_count = 1000;
  ed->layout_state = ED_LAYOUT_MOVED;
  ed->move_dy = 7;
  ed_apply_move(ed.get());
  ed->line_count = count;
  const std::vector<TextLine> moved = lines_of(ed.get());
  ASSERT_EQ(moved.size(), laid.size());
  for (size_t i = 0; i < moved.size(); ++i) EXPECT_EQ(moved[i].top, laid[i].top + 7) << i;
}

TEST_F(EdRecordTest, AFailingSpliceLeavesEverythingAsItWas) {
  EdPtr ed = make("abc", {{0, ED_STYLE_DEFAULT}, {1, ED_STYLE_BOLD}});
  add_span(ed.get(), 1, 2);
  // The caret is placed where the run and the span begin, so an insertion that shifted boundaries
  // before it had secured room for the text would show up in both lists.
  ed->sel_start = ed->sel_end = 1;
  win::global_fail_above(4);
  // The temporary string lives until the end of the whole call, so the pointer passed stays valid
  // throughout it.
  ed_insert(ed.get(), std::string(300, 'x').c_str(), 300);
  ed_replace_range(ed.get(), std::string(300, 'x').c_str(), 0, 1);
  win::global_fail_above(0);
  EXPECT_EQ(text_of(ed.get()), "abc");
  EXPECT_EQ(ranges_of(ed.get()), (std::vector<SpanRange>{{1, 2}}));
  EXPECT_EQ(shape_of(ed.get()),
            (std::vector<RunShape>{{0, ED_STYLE_DEFAULT, 0}, {1, ED_STYLE_BOLD, 0}}));
  EXPECT_EQ(ed->sel_start, 1);
}

// --- Replacing a range ---------------------------------------------------------------

TEST_F(EdRecordTest, AnEmptyReplacementLeavesAHiddenPlaceholderInARunOfItsOwn) {
  EdPtr ed = make("Value: 42 units", {{0, ED_STYLE_DEFAULT}, {10, ED_STYLE_BOLD}});
  add_span(ed.get(), 7, 9);
  ed->layout_state = ED_LAYOUT_VALID;
  // Two bytes are replaced by the one-byte placeholder '{', so the length goes from 15 to 14. It
  // gets the hidden run 7..8, and the default run is reopened at 8 so that the blank stays
  // visible; the bold run moves from 10 to 9. The span shrinks to 7..8 and still has a character
  // to be found by. The layout restarts at 6, one before the range.
  ed_replace_range(ed.get(), "", 7, 9);
  EXPECT_EQ(text_of(ed.get()), "Value: { units");
  EXPECT_EQ(ed->text_length, 14) << "the placeholder counts";
  EXPECT_EQ(shape_of(ed.get()), (std::vector<RunShape>{{0, ED_STYLE_DEFAULT, 0},
                                                       {7, ED_STYLE_DEFAULT, ED_RUN_HIDDEN},
                                                       {8, ED_STYLE_DEFAULT, 0},
                                                       {9, ED_STYLE_BOLD, 0}}))
      << "the text around it stays visible";
  EXPECT_EQ(ranges_of(ed.get()), (std::vector<SpanRange>{{7, 8}}));
  EXPECT_EQ(ed->layout_state, 6);

  // The caller replaces the placeholder like any other text, by its range 7..8. The run there
  // loses its hidden flag, and what follows moves by 3: 8 to 11 and 9 to 12.
  ed_replace_range(ed.get(), "1234", 7, 8);
  EXPECT_EQ(text_of(ed.get()), "Value: 1234 units");
  EXPECT_EQ(shape_of(ed.get()), (std::vector<RunShape>{{0, ED_STYLE_DEFAULT, 0},
                                                       {7, ED_STYLE_DEFAULT, 0},
                                                       {11, ED_STYLE_DEFAULT, 0},
                                                       {12, ED_STYLE_BOLD, 0}}));
  EXPECT_EQ(ranges_of(ed.get()), (std::vector<SpanRange>{{7, 11}}));
  // Emptied and refilled again: the runs stay as they are now.
  ed_replace_range(ed.get(), nullptr, 7, 11);
  ed_replace_range(ed.get(), "5", 7, 8);
  EXPECT_EQ(text_of(ed.get()), "Value: 5 units");
  EXPECT_EQ(ed->run_count, 4);
  EXPECT_EQ(ranges_of(ed.get()), (std::vector<SpanRange>{{7, 8}}));
}

TEST_F(EdRecordTest, TextTypedAfterThePlaceholderIsNotHiddenWithIt) {
  struct Case {
    const char* name;
    const char* text;
    int16_t at;  // where the caret goes after [7, 9) is emptied
    const char* after;
    std::vector<RunShape> runs;
  };
  const std::vector<EdRunSpec> kRuns{{0, ED_STYLE_DEFAULT}, {10, ED_STYLE_BOLD}};
  // By the usual rule text typed at 8 would join the run that ends there, which is the hidden one.
  // It goes to the run starting at 8 instead, so that run stays put and the bold one moves from 9
  // to 10. At the text's end there is no run at 8, and one has to be made.
  const Case cases[] = {
      {"text follows: it joins the run after the placeholder",
       "Value: 42 units",
       8,
       "Value: {X units",
       {{0, ED_STYLE_DEFAULT, 0},
        {7, ED_STYLE_DEFAULT, ED_RUN_HIDDEN},
        {8, ED_STYLE_DEFAULT, 0},
        {10, ED_STYLE_BOLD, 0}}},
      {"at the text's end: a visible run of the placeholder's style",
       "Value: 42",
       8,
       "Value: {X",
       {{0, ED_STYLE_DEFAULT, 0}, {7, ED_STYLE_DEFAULT, ED_RUN_HIDDEN}, {8, ED_STYLE_DEFAULT, 0}}},
      {"right before it: the style before, as always",
       "Value: 42 units",
       7,
       "Value: X{ units",
       {{0, ED_STYLE_DEFAULT, 0},
        {8, ED_STYLE_DEFAULT, ED_RUN_HIDDEN},
        {9, ED_STYLE_DEFAULT, 0},
        {10, ED_STYLE_BOLD, 0}}},
  };
  for (const Case& c : cases) {
    // "Value: 42" has 9 characters, so a bold run at 10 would start past its end and is left out
    // for that text.
    const bool bold = std::strlen(c.text) > 10;
    EdPtr ed = make(c.text, bold ? kRuns : std::vector<EdRunSpec>{kRuns[0]});
    ed_replace_range(ed.get(), "", 7, 9);
    ed->sel_start = ed->sel_end = c.at;
    EXPECT_EQ(ed_key_char(ed.get(), 0, 'X'), 1) << c.name;
    EXPECT_EQ(text_of(ed.get()), c.after) << c.name;
    EXPECT_EQ(shape_of(ed.get()), c.runs) << c.name;
  }
  // Without room for that run nothing changes.
  EdPtr full = make("Value: 42");
  ed_replace_range(full.get(), "", 7, 9);
  full->sel_start = full->sel_end = 8;
  ASSERT_EQ(full->run_count, 2);
  // Cuts the block down to exactly the two runs in use, so that adding the third one needs an
  // allocation, which the next line makes fail. The character must then be refused as well, since
  // it would otherwise end up hidden.
  ASSERT_EQ(ed_resize_block(&full->runs, 2 * sizeof(TextRun)), 1);
  win::global_fail_nth(1);
  ed_insert(full.get(), "X", 1);
  win::global_fail_nth(0);
  EXPECT_EQ(text_of(full.get()), "Value: {");
  EXPECT_EQ(shape_of(full.get()), (std::vector<RunShape>{{0, ED_STYLE_DEFAULT, 0},
                                                         {7, ED_STYLE_DEFAULT, ED_RUN_HIDDEN}}));
}

TEST_F(EdRecordTest, AnEmptySpanRefilledKeepsItsTextWithoutPilingUp) {
  EdPtr ed = make("a  b");
  // All three spans touch offset 2. The replacement has to widen this one alone: the span ending
  // there must not grow and the one starting there must move on.
  add_span(ed.get(), 2, 2);     // the embedded span, empty
  add_span(ed.get(), 0, 2, 6);  // ends where it starts
  add_span(ed.get(), 2, 4, 6);  // starts there
  for (const char* value : {"12", "345", "6"}) {
    // The bounds are read again on each pass because the span grows and shrinks with its value:
    // 2..2, then 2..4, then 2..5. Index 1 is the first span added. If the span did not cover its
    // new text, each value would be added next to the last one.
    TextSpan s{};
    ASSERT_EQ(ed_get_span(ed.get(), 1, &s), 1);
    ed_replace_range(ed.get(), value, s.start, s.end);
  }
  EXPECT_EQ(text_of(ed.get()), "a 6 b");
  EXPECT_EQ(ranges_of(ed.get()), (std::vector<SpanRange>{{2, 3}, {0, 2}, {3, 5}}));
}

TEST_F(EdRecordTest, ReplacingARangeMovesWhatFollowsAndTheSelection) {
  struct Case {
    const char* name;
    const char* value;
    int16_t start, end;
    int16_t sel_start, sel_end;
    const char* after;
    std::vector<SpanRange> spans;
    std::vector<RunShape> runs;
    // The selection expected afterwards. It follows its own rule: in the second case the start, 5,
    // lies inside the replaced range and goes to the range's start, 3, while the end moves from 9
    // to 6.
    int16_t new_start, new_end;
  };
  // "0123456789", runs at 0, 4 (bold), 6; spans [1,3) [4,8) [8,10) [5,9).
  const Case cases[] = {
      {"longer",
       "abcdef",
       4,
       6,
       8,
       9,
       "0123abcdef6789",
       {{1, 3}, {4, 12}, {12, 14}, {5, 13}},
       {{0, ED_STYLE_DEFAULT, 0}, {4, ED_STYLE_BOLD, 0}, {10, ED_STYLE_DEFAULT, 0}},
       12,
       13},
      {"shorter, over boundaries inside the range",
       "x",
       3,
       7,
       5,
       9,
       "012x789",
       {{1, 3}, {4, 5}, {5, 7}, {4, 6}},
       // The bold run lost its characters and gives way.
       {{0, ED_STYLE_DEFAULT, 0}, {4, ED_STYLE_DEFAULT, 0}},
       3,
       6},
      {"to the end: a run left at the end goes",
       "y",
       5,
       10,
       0,
       0,
       "01234y",
       {{1, 3}, {4, 6}, {6, 6}, {5, 6}},
       {{0, ED_STYLE_DEFAULT, 0}, {4, ED_STYLE_BOLD, 0}},
       0,
       0},
  };
  for (const Case& c : cases) {
    EdPtr ed =
        make("0123456789", {{0, ED_STYLE_DEFAULT}, {4, ED_STYLE_BOLD}, {6, ED_STYLE_DEFAULT}});
    add_span(ed.get(), 1, 3);
    add_span(ed.get(), 4, 8);
    add_span(ed.get(), 8, 10);
    add_span(ed.get(), 5, 9);
    ed->sel_start = c.sel_start;
    ed->sel_end = c.sel_end;
    ed_replace_range(ed.get(), c.value, c.start, c.end);
    EXPECT_EQ(text_of(ed.get()), c.after) << c.name;
    EXPECT_EQ(ranges_of(ed.get()), c.spans) << c.name;
    EXPECT_EQ(shape_of(ed.get()), c.runs) << c.name;
    EXPECT_EQ(ed->sel_start, c.new_start) << c.name;
    EXPECT_EQ(ed->sel_end, c.new_end) << c.name;
    // Holds for the cases where a span begins inside the range and ends beyond it, or the other
    // way round, as its two bounds are then moved by different rules.
    for (const TextSpan& s : spans_of(ed.get())) EXPECT_LE(s.start, s.end) << c.name;
  }
}

// --- Mouse ---------------------------------------------------------------------------

TEST_F(EdRecordTest, ClicksPlaceTheCaretAndSelectWordsWithTheirAnchors) {
  // The words lie at 0..5, 6..11 with the blank and 11..16; "beta" itself ends at 10.
  EdPtr ed = make("alpha beta gamma");
  layout(ed.get());
  win::HDC dc = screen_dc_;
  ed_mouse_down(ed.get(), dc, on(ed.get(), 7), 0, 0);
  EXPECT_EQ(ed->sel_start, 7);
  EXPECT_EQ(ed->sel_end, 7);
  EXPECT_EQ(ed->anchor_start, 7);
  EXPECT_EQ(ed->anchor_end, 7);
  EXPECT_EQ(ed->hdc, 0u);

  ed_mouse_down(ed.get(), dc, on(ed.get(), 8), 0, 1);
  EXPECT_EQ(ed->sel_start, 6);
  EXPECT_EQ(ed->sel_end, 10) << "beta";
  EXPECT_EQ(ed->anchor_start, 6);
  EXPECT_EQ(ed->anchor_end, 10);
  // The mode is remembered in the record, because ed_mouse_drag is not told whether the press was
  // by word.
  EXPECT_EQ(ed->by_word, 1);
  // Dragging by word keeps the word and adds whole words.
  ed_mouse_drag(ed.get(), dc, on(ed.get(), 13));
  EXPECT_EQ(ed->sel_start, 6);
  EXPECT_EQ(ed->sel_end, 16);
  // The anchors 6 and 10 are both kept, so dragging to the other side still includes the whole of
  // "beta": 0..10, not 0..6.
  ed_mouse_drag(ed.get(), dc, on(ed.get(), 2));
  EXPECT_EQ(ed->sel_start, 0);
  EXPECT_EQ(ed->sel_end, 10);

  // Extending: past the middle moves the end, before it the start.
  ed_mouse_down(ed.get(), dc, on(ed.get(), 7), 0, 0);
  // Extending keeps the far end as the anchor. The click at 12 lies after 7, so the end moves and
  // both anchors are 7.
  ed_mouse_down(ed.get(), dc, on(ed.get(), 12), 1, 0);
  EXPECT_EQ(ed->sel_start, 7);
  EXPECT_EQ(ed->sel_end, 12);
  EXPECT_EQ(ed->anchor_start, 7);
  EXPECT_EQ(ed->anchor_end, 7);
  // The point at 2 lies before the middle of 7..12, so the start moves, by word to 0, and the
  // anchor changes over to the end, 12.
  ed_mouse_down(ed.get(), dc, on(ed.get(), 2), 1, 1);
  EXPECT_EQ(ed->sel_start, 0) << "the word's start";
  EXPECT_EQ(ed->sel_end, 12);
  EXPECT_EQ(ed->anchor_start, 12);
  // Crossing the anchor turns the selection round: it now begins at 12 and runs to the end of the
  // word under the point, 16.
  ed_mouse_drag(ed.get(), dc, on(ed.get(), 14));
  EXPECT_EQ(ed->sel_start, 12);
  EXPECT_EQ(ed->sel_end, 16);
}

TEST_F(EdRecordTest, AClickOnAWordsRightHalfSelectsThatWord) {
  EdPtr ed = make("alpha beta");
  layout(ed.get());
  RECT end{};
  ed_caret_rect(ed.get(), 5, &end, 0);
  // Three pixels left of the caret at 5 is still on the last 'a', but nearer to offset 5 than to
  // 4. The word has to be found from the character under the point; the nearest caret position
  // would belong to the blank.
  const win::POINT right_half{.x = static_cast<int16_t>(end.left - 3),
                              .y = static_cast<int16_t>(end.top + 5)};
  ed_mouse_down(ed.get(), screen_dc_, right_half, 0, 1);
  EXPECT_EQ(ed->sel_start, 0);
  EXPECT_EQ(ed->sel_end, 5);
}

TEST_F(EdRecordTest, HitWordGivesTheLineAndTheWordUnderThePoint) {
  EdPtr ed = make("first line\rsecond words here");
  layout(ed.get());
  int16_t line = 0;
  char word[16];
  // Offset 19 is the 'o' of "words", which starts at 18 on the second line. Lines are counted from
  // 1.
  EXPECT_EQ(ed_hit_word(ed.get(), screen_dc_, on(ed.get(), 19), &line, word, sizeof word), 1);
  EXPECT_EQ(line, 2);
  EXPECT_STREQ(word, "words");
  // The last argument is the size of the buffer with the terminator, so 4 leaves three letters.
  EXPECT_EQ(ed_hit_word(ed.get(), screen_dc_, on(ed.get(), 2), &line, word, 4), 1);
  EXPECT_EQ(line, 1);
  EXPECT_STREQ(word, "fir") << "cut to max - 1";
  const win::POINT outside{.x = 400, .y = 25};
  EXPECT_EQ(ed_hit_word(ed.get(), screen_dc_, outside, &line, word, sizeof word), 0);
  const win::POINT below{.x = 20, .y = 300};
  EXPECT_EQ(ed_hit_word(ed.get(), screen_dc_, below, &line, word, sizeof word), 0)
      << "inside the view, on no character";
}

// --- Activation and the input method ------------------------------------------------

TEST_F(EdRecordTest, SingleByteActivationNeverLooksForTheInputMethod) {
  EdPtr ed = make("abc");
  EXPECT_EQ(ed_activate(ed.get(), screen_dc_, 1), 0);
  EXPECT_EQ(ed_activate(ed.get(), screen_dc_, 0), 0);
  // With a single-byte charset activation must not even try. ed_ime_loads takes no editor, so the
  // count is not that of one record.
  EXPECT_EQ(ed_ime_loads(), 0);

  use_charset(win::SHIFTJIS_CHARSET);
  EXPECT_EQ(ed_activate(ed.get(), screen_dc_, 1), 0) << "no input method on this system";
  EXPECT_EQ(ed_activate(ed.get(), screen_dc_, 0), 0);
  // The second activation under Shift-JIS shows that a failed search is remembered: the count is
  // still 1.
  EXPECT_EQ(ed_activate(ed.get(), screen_dc_, 1), 0);
  EXPECT_EQ(ed_ime_loads(), 1) << "looked for once, never again";
}

TEST_F(EdRecordTest, ActivatingATextOfTheOtherPlatformLaysItOutAgain) {
  EdPtr ed = make("abc");
  ed->source_platform = 2;
  // Set to valid so that ED_LAYOUT_ALL can come only from the activation. Deactivating first shows
  // that it leaves source_platform alone.
  ed->layout_state = ED_LAYOUT_VALID;
  ed_activate(ed.get(), screen_dc_, 0);
  EXPECT_EQ(ed->source_platform, 2) << "only when it takes the focus";
  ed_activate(ed.get(), screen_dc_, 1);
  EXPECT_EQ(ed->source_platform, 1);
  EXPECT_EQ(ed->layout_state, ED_LAYOUT_ALL);
  EXPECT_EQ(ed->active, 1);
}

// --- Scrolling -----------------------------------------------------------------------

class EdScrollTest : public EdRecordTest {
 protected:
  // Ten lines of 18 pixels from y 20; three of them visible.
  EdPtr scrolling_text(const EdStoredScroll* stored) {
    // Each line is 6 characters and a CR, the last without one, so line n starts at offset 7 * n
    // and lies 18 * n pixels below the top. The numbers in the tests below follow from this.
    std::string text;
    for (int i = 0; i < 10; ++i) text += "line " + std::to_string(i) + (i < 9 ? "\r" : "");
    const RECT frame{10, 20, 310, 200};
    EdPtr ed = make(text, {{0, ED_STYLE_DEFAULT}}, RECT{10, 20, 310, 200}, &frame);
    ed->scrolling = 1;
    // The layout comes before ed_create_scroll, which fits the visible height to the bottoms of
    // the lines. The callback is set last, so redraws asked for during the creation are not
    // recorded.
    layout(ed.get());
    EXPECT_EQ(ed_create_scroll(ed.get(), 0, stored), 1);
    ed_set_redraw_callback(ed.get(), redrawn, this);
    return ed;
  }
  static void redrawn(void* context, const RECT* rect) {
    static_cast<EdScrollTest*>(context)->redraws.push_back(*rect);
  }
  static int16_t top_of(const TextEdit* ed, int line) { return lines_of(ed)[line].top; }
  std::vector<RECT> redraws;
};

TEST_F(EdScrollTest, TheVisibleHeightIsSnappedToALineBottom) {
  // The frame is 180 high, so -130 leaves 50 visible pixels, between two lines (36) and three
  // (54). The adjustment becomes 54 - 180 = -126.
  const EdStoredScroll stored{.height_adjust = -130, .has_bar = 1, .position = 0};
  EdPtr ed = scrolling_text(&stored);
  ASSERT_EQ(top_of(ed.get(), 10), 200) << "ten lines of 18 pixels";
  EXPECT_EQ(ed_scroll_adjust(ed.get()), -126) << "50 pixels raised to three lines";
  EXPECT_EQ(ed_can_scroll(ed.get()), 1);
  RECT bar{};
  ed_scroll_bar_rect(ed.get(), &bar);
  EXPECT_EQ((std::vector<int16_t>{bar.left, bar.top, bar.right, bar.bottom}),
            (std::vector<int16_t>{310, 19, 326, 75}));
  // The bar stands there, its range the hidden part, a page the visible one.
  const ScrollBar* b = ed->scroll_ptr->bar;
  ASSERT_NE(b, nullptr);
  // The maximum is the hidden height, 126, and the page the visible one, 54. The bar starts a
  // pixel above the frame and ends a pixel below the visible part, 20 + 54 + 1 = 75, which makes
  // it 56 high.
  EXPECT_EQ((std::vector<int32_t>{b->x, b->y, b->width, b->height, b->maximum, b->page, b->unit,
                                  b->slow_step, b->fast_step, b->thumb_shown}),
            (std::vector<int32_t>{310, 19, 16, 56, 126, 54, 1, 5, 30, 1}));
  ed_set_scroll_adjust(ed.get(), 0);
  EXPECT_EQ(ed_can_scroll(ed.get()), 0) << "everything shows";
  // The flag alone decides here: 126 pixels are hidden again, but a text not marked as scrolling
  // cannot scroll.
  ed->scrolling = 0;
  ed_set_scroll_adjust(ed.get(), -126);
  EXPECT_EQ(ed_can_scroll(ed.get()), 0);
}

TEST_F(EdScrollTest, SettingThePositionMovesTheLinesAndRedrawsTheVisiblePart) {
  const EdStoredScroll stored{.height_adjust = -126, .has_bar = 1, .position = 0};
  EdPtr ed = scrolling_text(&stored);
  ed_set_scroll_position(ed.get(), 36, 0);
  EXPECT_EQ(ed_scroll_position(ed.get()), 36);
  EXPECT_EQ(top_of(ed.get(), 2), 20);
  EXPECT_EQ(top_of(ed.get(), 10), 164);
  EXPECT_EQ(ed->view_rect.top, -16);
  EXPECT_EQ(ed->view_rect.bottom, 164);
  // The visible part, then the bar with its thumb.
  ASSERT_EQ(redraws.size(), 2u);
  EXPECT_EQ(
      (std::vector<int16_t>{redraws[0].left, redraws[0].top, redraws[0].right, redraws[0].bottom}),
      (std::vector<int16_t>{10, 20, 310, 74}));
  EXPECT_EQ(
      (std::vector<int16_t>{redraws[1].left, redraws[1].top, redraws[1].right, redraws[1].bottom}),
      (std::vector<int16_t>{310, 19, 326, 75}));
  EXPECT_EQ(ed->scroll_ptr->bar->position, 36);
  ed_set_scroll_position(ed.get(), 36, 0);
  EXPECT_EQ(redraws.size(), 2u) << "no change, no redraw";
  ed_set_scroll_position(ed.get(), 1000, 0);
  EXPECT_EQ(ed_scroll_position(ed.get()), 126) << "the hidden part at most";
  EXPECT_EQ(top_of(ed.get(), 7), 20);
  ed_set_scroll_position(ed.get(), -5, 0);
  EXPECT_EQ(ed_scroll_position(ed.get()), 0);
  EXPECT_EQ(top_of(ed.get(), 0), 20);
  // Laid out again, the lines stay where the position puts them.
  ed_set_scroll_position(ed.get(), 54, 0);
  // A layout starts at the view's top, 20 - 54 = -34 by now, so the scrolled position survives it
  // without being applied again.
  ed_invalidate_layout(ed.get());
  layout(ed.get());
  EXPECT_EQ(top_of(ed.get(), 3), 20);
}

TEST_F(EdScrollTest, LinesAndTheCaretAreScrolledIntoView) {
  const EdStoredScroll stored{.height_adjust = -126, .has_bar = 1, .position = 0};
  EdPtr ed = scrolling_text(&stored);
  ed_scroll_line_into_view(ed.get(), 5);
  EXPECT_EQ(ed_scroll_position(ed.get()), 54) << "line 5 ends at the visible bottom";
  ed_scroll_line_into_view(ed.get(), 4);
  EXPECT_EQ(ed_scroll_position(ed.get()), 54) << "already visible";
  ed_scroll_line_into_view(ed.get(), 1);
  EXPECT_EQ(ed_scroll_position(ed.get()), 18) << "line 1 at the top";

  ed->sel_start = ed->sel_end = 56;  // on line 8
  EXPECT_EQ(ed_scroll_to_caret(ed.get()), 1);
  EXPECT_EQ(ed_scroll_position(ed.get()), 108);
  EXPECT_EQ(ed_scroll_to_caret(ed.get()), 0) << "in view";
  ed->sel_start = ed->sel_end = 8;  // line 1
  EXPECT_EQ(ed_scroll_to_caret(ed.get()), 1);
  EXPECT_EQ(ed_scroll_position(ed.get()), 18);
}

TEST_F(EdScrollTest, PageKeysScrollByTheVisibleHeightAndPutTheCaretOnTheFirstLine) {
  const EdStoredScroll stored{.height_adjust = -126, .has_bar = 1, .position = 0};
  EdPtr ed = scrolling_text(&stored);
  ed->sel_start = ed->sel_end = 2;
  EXPECT_EQ(ed_key_down(ed.get(), screen_dc_, V, kPgDn), 0);
  EXPECT_EQ(ed_scroll_position(ed.get()), 54);
  EXPECT_EQ(ed->sel_start, 21) << "the start of line 3";
  EXPECT_EQ(ed->sel_end, 21);
  ed_key_down(ed.get(), screen_dc_, V | S, kPgDn);
  EXPECT_EQ(ed_scroll_position(ed.get()), 108);
  EXPECT_EQ(ed->sel_start, 21);
  EXPECT_EQ(ed->sel_end, 42) << "extended to the start of line 6";
  ed_key_down(ed.get(), screen_dc_, V, kPgUp);
  ed_key_down(ed.get(), screen_dc_, V, kPgUp);
  // The third press finds the position at 0 already, after 108, 54 and 0, and must leave it there.
  ed_key_down(ed.get(), screen_dc_, V, kPgUp);
  EXPECT_EQ(ed_scroll_position(ed.get()), 0);
  EXPECT_EQ(ed->sel_start, 0);
}

TEST_F(EdScrollTest, TheStoredPositionGivesWayToWhereTheViewLies) {
  const EdStoredScroll stored{.height_adjust = -126, .has_bar = 1, .position = 36};
  EdPtr ed = scrolling_text(&stored);
  // The position is worked out as the frame's top minus the view's, here 20 - 20, and the stored
  // 36 is not applied. In the second half it is 20 - -16 = 36 although 0 was stored.
  EXPECT_EQ(ed_scroll_position(ed.get()), 0) << "the view starts at the frame's top";
  EXPECT_EQ(top_of(ed.get(), 0), 20);

  std::string text;
  for (int i = 0; i < 10; ++i) text += "line " + std::to_string(i) + (i < 9 ? "\r" : "");
  const RECT frame{10, 20, 310, 200};
  EdPtr scrolled = make(text, {{0, ED_STYLE_DEFAULT}}, RECT{10, -16, 310, 164}, &frame);
  scrolled->scrolling = 1;
  layout(scrolled.get());
  const EdStoredScroll none{.height_adjust = -126, .has_bar = 1, .position = 0};
  ASSERT_EQ(ed_create_scroll(scrolled.get(), 0, &none), 1);
  EXPECT_EQ(ed_scroll_position(scrolled.get()), 36) << "its view 36 pixels above the frame";
}

TEST_F(EdScrollTest, KeysScrollTheCaretIntoViewOnlyInAScrollingText) {
  const EdStoredScroll stored{.height_adjust = -126, .has_bar = 1, .position = 0};
  for (int16_t scrolls : {0, 1}) {
    EdPtr ed = scrolling_text(&stored);
    ed->scrolling = scrolls;
    ed->sel_start = ed->sel_end = 15;  // line 2, the last visible
    ed_key_down(ed.get(), screen_dc_, V, kDown);
    EXPECT_EQ(ed->sel_start, 22) << scrolls;
    EXPECT_EQ(ed_scroll_position(ed.get()), scrolls ? 18 : 0) << scrolls;
  }
}

TEST_F(EdScrollTest, DraggingPastTheVisiblePartScrollsTheLineUnderThePoint) {
  const EdStoredScroll stored{.height_adjust = -126, .has_bar = 1, .position = 0};
  EdPtr ed = scrolling_text(&stored);
  ed_mouse_down(ed.get(), screen_dc_, win::POINT{.x = 10, .y = 25}, 0, 0);
  ASSERT_EQ(ed->sel_start, 0);
  // y 80 lies on line 3, just below the three lines shown.
  ed_mouse_drag(ed.get(), screen_dc_, win::POINT{.x = 30, .y = 80});
  EXPECT_EQ(ed_scroll_position(ed.get()), 18);
  EXPECT_EQ(ed->sel_start, 0);
  EXPECT_GT(ed->sel_end, 21) << "into line 3";
  EXPECT_LT(ed->sel_end, 28);
  ed->scrolling = 0;
  ed_mouse_drag(ed.get(), screen_dc_, win::POINT{.x = 30, .y = 150});
  EXPECT_EQ(ed_scroll_position(ed.get()), 18) << "a text that does not scroll stays";
}

TEST_F(EdScrollTest, ExtendingByKeysScrollsTheMovedEndIntoView) {
  const EdStoredScroll stored{.height_adjust = -126, .has_bar = 1, .position = 0};
  EdPtr ed = scrolling_text(&stored);
  ed->sel_start = ed->sel_end = 15;  // line 2
  layout(ed.get());
  ed_key_down(ed.get(), screen_dc_, V | S, kDown);
  EXPECT_EQ(ed->sel_start, 15);
  EXPECT_EQ(ed->sel_end, 22);
  EXPECT_EQ(ed_scroll_position(ed.get()), 18);
}

// The bar is the visible height and a row above and below it, at least the
// bar's smallest height.
TEST_F(EdScrollTest, TheBarIsTwoRowsTallerThanTheVisiblePart) {
  const EdStoredScroll stored{.height_adjust = -126, .has_bar = 1, .position = 0};
  EdPtr ed = scrolling_text(&stored);
  struct Case {
    int16_t adjust;
    int height;
  };
  // The frame is 180 high.
  for (const Case& c :
       {Case{-126, 56}, Case{-179, 3}, Case{-180, 2}, Case{-181, 1}, Case{-200, 1}}) {
    SCOPED_TRACE(c.adjust);
    // Unlike the creation, this call does not fit the height to a line, so a visible height of one
    // pixel is possible: 180 - 179 + 2 = 3. At -200 the sum would be -18, and it is raised to 1.
    ed_set_scroll_adjust(ed.get(), c.adjust);
    RECT bar{};
    ed_scroll_bar_rect(ed.get(), &bar);
    EXPECT_EQ(bar.bottom - bar.top, c.height);
    EXPECT_EQ(ed->scroll_ptr->bar->height, c.height);
  }
}

// Without memory for the scroll record or for its bar no record is made and
// nothing is kept; the record made has its bar, which a new window reaches.
TEST_F(EdScrollTest, ARecordIsMadeWithItsBarOrNotAtAll) {
  const RECT frame{10, 20, 310, 200};
  EdPtr ed = make("line", {{0, ED_STYLE_DEFAULT}}, RECT{10, 20, 310, 200}, &frame);
  ed->scrolling = 1;
  layout(ed.get());
  const EdStoredScroll stored{.height_adjust = -10, .has_bar = 1, .position = 0};
  // The first allocation is the scroll record and the second its bar. When the bar fails, the
  // record already made has to be freed again, which the block count shows.
  for (uint32_t nth : {1u, 2u}) {
    SCOPED_TRACE(nth);
    const int blocks = win::global_block_count();
    win::global_fail_nth(nth);
    EXPECT_EQ(ed_create_scroll(ed.get(), 0, &stored), 0);
    win::global_fail_nth(0);
    EXPECT_EQ(ed->scroll, nullptr);
    EXPECT_EQ(ed_scroll_record(ed.get()), nullptr);
    EXPECT_EQ(win::global_block_count(), blocks);
  }
  ASSERT_EQ(ed_create_scroll(ed.get(), 0, &stored), 1);
  ASSERT_NE(ed->scroll_ptr->bar, nullptr);
  EXPECT_EQ(ed->scroll_ptr->bar->window, window_);
  win::HWND other =
      win::CreateWindowEx(0, "EdTest", "", win::WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  ASSERT_NE(other, 0u);
  ed_set_window(ed.get(), other);
  EXPECT_EQ(ed->scroll_ptr->bar->window, other);
  // The editor and its bar get their own window back before the other one is destroyed, so that
  // neither keeps the handle of a window that is gone.
  ed_set_window(ed.get(), window_);
  win::DestroyWindow(other);
}

// A press on the bar scrolls the lines under the selection: the owner
// draws what the editor asks again (as a display pass does), and the
// selection shows inverted where its lines now lie, once; a caret follows
// its line at once, also for an owner that draws later, and goes while the
// line is out of view.
TEST_F(EdScrollTest, TheSelectionFollowsTheLinesTheBarScrolls) {
  const EdStoredScroll stored{.height_adjust = -126, .has_bar = 1, .position = 0};
  EdPtr ed = scrolling_text(&stored);
  struct Owner {
    TextEdit* ed;
    win::HDC dc;
    static void draw(void* context, const RECT* rect) {
      auto* o = static_cast<Owner*>(context);
      ed_draw(o->ed, o->dc, rect);
    }
  } owner{ed.get(), screen_dc_};
  ed_set_redraw_callback(ed.get(), Owner::draw, &owner);
  // No presentation to bring up to date: the owner's drawing stays.
  screen_set_window(0);
  const RECT visible{10, 20, 310, 74};
  // Reads the visible part back pixel by pixel, without the bar, whose look is not compared here.
  const auto shown = [&] {
    std::vector<uint32_t> out;
    for (int y = visible.top; y < visible.bottom; ++y)
      for (int x = visible.left; x < visible.right; ++x)
        out.push_back(win::GetPixel(screen_dc_, x, y) & 0xFFFFFF);
    return out;
  };
  ed_activate(ed.get(), screen_dc_, 1);
  ed_set_selection(ed.get(), screen_dc_, 10, 30);  // lines 1 to 4
  ed_draw(ed.get(), screen_dc_, nullptr);
  // The down arrow (the bar at 310, 19, 56 high), the button already up:
  // one step of 12 pixels; line 2, wholly selected, now at 44..62.
  win::SetCursorPos(318, 65);
  ed_scroll_track(ed.get(), screen_dc_, win::POINT{.x = 318, .y = 65});
  ASSERT_EQ(ed_scroll_position(ed.get()), 12);
  const std::vector<uint32_t> after = shown();
  EXPECT_EQ(win::GetPixel(screen_dc_, 305, 50) & 0xFFFFFF, 0u) << "inverted across the view";
  EXPECT_EQ(win::GetPixel(screen_dc_, 305, 22) & 0xFFFFFF, 0xFFFFFFu) << "line 0 is not";
  // A full drawing must change nothing. Had the scroll inverted the selection twice, or left it at
  // the old place of the lines, the two pictures would differ.
  ed_draw(ed.get(), screen_dc_, nullptr);
  EXPECT_EQ(after, shown()) << "as drawn afresh there";

  // A caret on line 2 (at 44 now), the thumb taken to the end and back.
  ed_set_selection(ed.get(), screen_dc_, 14, 14);
  win::POINT caret{};
  ASSERT_TRUE(win::GetCaretPos(&caret));
  EXPECT_EQ(caret.y, 44);
  win::SetCursorPos(318, 300);
  ed_scroll_track(ed.get(), screen_dc_, win::POINT{.x = 318, .y = 40});
  ASSERT_EQ(ed_scroll_position(ed.get()), 126);
  EXPECT_EQ(ed->caret_shown, 0) << "its line is out of view";
  win::SetCursorPos(318, 0);
  ed_scroll_track(ed.get(), screen_dc_, win::POINT{.x = 318, .y = 50});
  ASSERT_EQ(ed_scroll_position(ed.get()), 0);
  EXPECT_EQ(ed->caret_shown, 1);
  ASSERT_TRUE(win::GetCaretPos(&caret));
  EXPECT_EQ(caret.y, 56);
  // An owner that only invalidates draws later; the caret moves at once.
  ed_set_redraw_callback(ed.get(), nullptr, nullptr);
  win::SetCursorPos(318, 65);
  ed_scroll_track(ed.get(), screen_dc_, win::POINT{.x = 318, .y = 65});
  ASSERT_EQ(ed_scroll_position(ed.get()), 12);
  ASSERT_TRUE(win::GetCaretPos(&caret));
  EXPECT_EQ(caret.y, 44);
  ed_destroy_caret(ed.get());
  // Undoes the screen_set_window(0) above, after the caret is gone, so that the fixture's window
  // is current again for the teardown.
  screen_set_window(window_);
}

}  // namespace
}  // namespace pgn_test
