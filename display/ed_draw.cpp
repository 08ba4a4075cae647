// Drawing editor texts, the caret and the clipboard.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "display/color.h"
#include "display/ed.h"
#include "display/ed_private.h"
#include "display/gfx.h"
#include "display/screen.h"
#include "display/txtstyle.h"
#include "display/wnd.h"
#include "win/kernel/global.h"
#include "win/kernel/trace.h"

using win::HDC;
using win::POINT;
using win::RECT;

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kTab = '\t';
// Destination XNOR source: a black source pixel inverts, a white one keeps.
constexpr win::DWORD kRopInvertUnderBlack = 0x00990066;
// Room around the text in the inversion mask, for glyphs that overhang.
constexpr int kMaskSlack = 16;
// A paste this long or longer is cut at once.
constexpr int32_t kPasteCutFrom = 32768;

// The one system caret: the window it was made in and where.
struct State {
  win::HWND caret_window = 0;
  // ed_destroy_caret clears only caret_window, so this point keeps its last value and means
  // something only while caret_window is not 0.
  POINT caret_point{};
};
// Shared by all editors, because the system has a single caret: whichever editor placed it last
// has its window and point here.
State& st() {
  static State s;
  return s;
}

// The frame lengthened by the height adjustment: where the editor draws.
RECT drawn_area(TextEdit* ed) {
  RECT r = ed->frame_rect;
  // With a frame bottom of 200 and an adjustment of -50 the area ends at 150. An editor without a
  // scroll record adds 0 and draws in its plain frame.
  r.bottom = static_cast<int16_t>(r.bottom + ed_scroll_adjust(ed));
  return r;
}

// The last-mapping flag left out of the rectangles of ranges, put back after.
class LineEndOff {
 public:
  // at_line_end concerns the caret alone. Left on, the end of a range at a soft wrap could be
  // measured on the line before. The destructor puts the value back on every way out of the scope.
  explicit LineEndOff(TextEdit* ed) : ed_(ed), before_(ed->at_line_end) { ed_->at_line_end = 0; }
  ~LineEndOff() { ed_->at_line_end = before_; }
  LineEndOff(const LineEndOff&) = delete;
  LineEndOff& operator=(const LineEndOff&) = delete;

 private:
  TextEdit* ed_;
  int16_t before_;
};

// Passes the same last argument as ed_place_caret, so that the edges of highlights and selections
// in justified lines fall where the caret would stand.
RECT caret_at(TextEdit* ed, int16_t offset) {
  RECT r{};
  ed_caret_rect(ed, offset, &r, 1);
  return r;
}

RECT make_rect(int left, int top, int right, int bottom) {
  return RECT{.left = static_cast<int16_t>(left),
              .top = static_cast<int16_t>(top),
              .right = static_cast<int16_t>(right),
              .bottom = static_cast<int16_t>(bottom)};
}

// --- Highlight spans -----------------------------------------------------------------

// The smallest left (a negative first-line indent included) and the largest
// right of the paragraphs over [start, end], each taken at its first
// character as the layout takes it.
void paragraph_extent(TextEdit* ed, int16_t start, int16_t end, int16_t* left, int16_t* right) {
  const char* text = ed->text_ptr;
  // The extremes are replaced by the first paragraph, and the loop below measures at least one
  // before it can stop.
  int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
  for (int16_t at = ed_paragraph_first(ed, start);;) {
    TextParagraph p{};
    ed_paragraph_at(ed, at, &p);
    // Only a negative indent widens the extent: left 20 with indent -12 gives 8, while indent 12
    // leaves 20.
    lo = std::min(lo, p.left + std::min<int>(p.indent, 0));
    hi = std::max(hi, static_cast<int>(p.right));
    // The next paragraph starts after the next CR.
    int16_t next = at;
    while (next < end && text[next] != kCr) ++next;
    // For the text "ab", CR, "cd", CR, "ef" and the range 1 to 5, the paragraphs at 0 and 3 are
    // measured, and the search then stops at 5. With the end at 6, just after the second CR, the
    // paragraph at 6 is measured too, since the range's end then lies on its line.
    if (next >= end) break;
    at = static_cast<int16_t>(next + 1);
  }
  *left = static_cast<int16_t>(lo);
  *right = static_cast<int16_t>(hi);
}

// Must run after the background is filled and before the lines are drawn, so that the colours lie
// behind the characters. Spans are painted in table order, so where two overlap the later one
// covers the earlier.
void paint_highlights(TextEdit* ed) {
  if (!ed->spans_ptr) return;
  LineEndOff line_end_off(ed);
  for (int16_t i = 0; i < ed->span_count; ++i) {
    const TextSpan span = ed->spans_ptr[i];
    if (span.kind != ED_SPAN_HIGHLIGHT) continue;
    // Limits a span to the text as it is now: with 10 characters, a span 8 to 15 becomes 8 to 10,
    // and one 12 to 15 becomes 10 to 10 and is skipped.
    const auto start = static_cast<int16_t>(std::clamp<int>(span.start, 0, ed->text_length));
    const auto end = static_cast<int16_t>(std::clamp<int>(span.end, start, ed->text_length));
    if (start == end) continue;
    const RECT a = caret_at(ed, start), b = caret_at(ed, end);
    if (a.top == b.top) {
      const RECT r = make_rect(a.left, a.top, b.left, a.bottom);
      if (!rect_is_empty(r)) ed_fill(ed, &r, span.value);
      continue;
    }
    int16_t left = 0, right = 0;
    paragraph_extent(ed, start, end, &left, &right);
    // The first line from the range's start to the right edge, the full width between the two
    // lines, then the last line up to the range's end. When the two lines touch, a.bottom equals
    // b.top and the middle rectangle has no height, so it is dropped.
    for (const RECT& r :
         {make_rect(a.left, a.top, right, a.bottom), make_rect(left, a.bottom, right, b.top),
          make_rect(left, b.top, b.left, b.bottom)})
      if (!rect_is_empty(r)) ed_fill(ed, &r, span.value);
  }
}

// --- Lines -----------------------------------------------------------------------------

// Selecting a run's font. In double-byte mode an underlined style is drawn
// in a font without the underline, the line drawn apart (the font's own
// would cut through the glyphs' descenders there).
struct RunFont {
  TextEdit* ed;
  bool selected = false;
  EdFontSave saved{};
  int16_t run = -1;
  bool hidden = false;
  bool own_underline = false;
  int16_t style = 0;

  // Releasing first puts the DC's own font and colour back, so `saved` holds the caller's state
  // and not that of the previous run, however many runs are selected in turn.
  void select(int16_t index) {
    release();
    run = index;
    const TextRun& r = ed->runs_ptr[index];
    hidden = (r.flags & ED_RUN_HIDDEN) != 0;
    style = r.style;
    own_underline = ed_dbcs() && (txtstyle_face(style, ed->style_file) & TXTSTYLE_UNDERLINE);
    if (own_underline) {
      // The underline is switched off in the style table just while the font is selected, then on
      // again. `defined` remembers whether the style's flags had the underline bit beforehand; if
      // not, the bit is cleared afterwards, so the style does not come out with an attribute it
      // did not state.
      const bool defined = (txtstyle_flags(style, ed->style_file) & TXTSTYLE_UNDERLINE) != 0;
      txtstyle_set_face(style, ed->style_file, TXTSTYLE_UNDERLINE, 0);
      ed_select_run_font(ed, index, &saved);
      txtstyle_set_face(style, ed->style_file, TXTSTYLE_UNDERLINE, TXTSTYLE_UNDERLINE);
      if (!defined) txtstyle_clear(style, ed->style_file, 0, TXTSTYLE_UNDERLINE);
    } else {
      ed_select_run_font(ed, index, &saved);
    }
    selected = true;
  }
  // A second call does nothing. There is no destructor, so whoever selects a run must call this
  // before giving up the DC.
  void release() {
    if (selected) ed_restore_font(ed, &saved);
    selected = false;
  }
};

// One line: its characters run by run, TABs to their stops, a justified
// line's gaps widened.
class LineDrawer {
 public:
  // Keeps the text's address for its whole life, so the editor must stay locked and its text
  // unchanged while lines are drawn; ed_draw holds the lock around draw_lines.
  LineDrawer(TextEdit* ed, RunFont* font) : ed_(ed), font_(font), text_(ed->text_ptr) {}

  // Characters collect in [segment, i) and are drawn when a run, a CR, a TAB or a widened gap
  // interrupts them, with x_ carried from piece to piece. For "ab", TAB, "cd" with a second run
  // starting at 4: "ab" is drawn at the TAB, x_ moves to the stop, "c" is drawn when the new run
  // begins, and "d" by the last flush.
  void draw(int16_t line, const TextParagraph& paragraph) {
    const TextLine& l = ed_->lines_ptr[line];
    // A stale table may hold starts past a text that shrank.
    const auto start = static_cast<int16_t>(std::clamp<int>(l.start, 0, ed_->text_length));
    // The closing entry of the line table makes line + 1 valid for the last line too.
    const auto end = static_cast<int16_t>(
        std::clamp<int>(ed_->lines_ptr[line + 1].start, start, ed_->text_length));
    EdJustify justify{};
    const bool justified = ed_line_justify(ed_, line, &paragraph, &justify) && justify.gaps > 0;
    int16_t gap = 0;
    baseline_ = l.baseline;
    x_ = l.left;
    int16_t run = ed_run_at(ed_, start);
    use_run(run);
    int16_t segment = start;
    for (int16_t i = start; i < end;) {
      // Several runs may start at or before i, and the inner loop goes to the last of them. The
      // `continue` leaves i alone, so the same character is looked at again in its new run; the
      // test then fails and the walk goes on.
      if (run + 1 < ed_->run_count && ed_->runs_ptr[run + 1].start <= i) {
        flush(segment, i);
        while (run + 1 < ed_->run_count && ed_->runs_ptr[run + 1].start <= i) ++run;
        use_run(run);
        segment = i;
        continue;
      }
      const char c = text_[i];
      // Two for a double-byte character, so the walk goes by whole characters and no gap is
      // widened between a lead byte and its trail.
      const auto bytes = static_cast<int16_t>(ed_char_bytes(text_, i, end));
      if (c == kCr) {
        // A CR only ends a line; it is never drawn.
        flush(segment, i);
        segment = static_cast<int16_t>(i + 1);
      } else if (c == kTab) {
        flush(segment, i);
        segment = static_cast<int16_t>(i + 1);
        if (!font_->hidden) tab(paragraph, static_cast<int16_t>(i + 1), end);
      } else if (justified && i >= justify.first && i < justify.end && ed_gap_at(ed_, i)) {
        // Gaps are numbered from 1 within the line, and each one passed must be counted, hidden or
        // not, for the later ones to get their own share of the pixels.
        const int16_t pixels = ed_gap_pixels(&justify, ++gap);
        if (c == ' ') {
          flush(segment, i);
          widened_blank(i, pixels);
        } else {
          // A double-byte blank or a break between two double-byte characters.
          flush(segment, static_cast<int16_t>(i + bytes));
          x_ = static_cast<int16_t>(x_ + pixels);
        }
        segment = static_cast<int16_t>(i + bytes);
      }
      i = static_cast<int16_t>(i + bytes);
    }
    flush(segment, end);
  }

 private:
  void use_run(int16_t run) {
    font_->select(run);
    // A positive shift raises the run: baseline 100 with shift 4 draws at 96. baseline_ must
    // therefore be set before the line's first run is chosen.
    y_ = static_cast<int16_t>(baseline_ - ed_->runs_ptr[run].shift);
  }

  // A hidden run returns before x_ changes, so its characters take no width and the next visible
  // run joins directly.
  void flush(int16_t from, int16_t to) {
    if (to <= from || font_->hidden) return;
    segment(text_ + from, static_cast<int16_t>(to - from));
  }

  void segment(const char* text, int16_t count) {
    const int16_t before = x_;
    x_ = ed_draw_segment(ed_, x_, y_, text, count, font_->run);
    // The line spans exactly the width the segment advanced, so neighbouring underlined segments
    // join without a break.
    if (font_->own_underline)
      ed_draw_underline(ed_->hdc, ed_->style_file, ed_->background, font_->style, before, x_, y_);
  }

  void tab(const TextParagraph& paragraph, int16_t after, int16_t end) {
    if (paragraph.tab_count <= 0) {
      // Without stops a TAB is a blank.
      segment(" ", 1);
      return;
    }
    // A negative answer leaves x_ where it is, and the following text continues right after the
    // last piece.
    const int16_t stop = ed_tab_stop(ed_, &paragraph, x_, after, end);
    if (stop >= 0) x_ = stop;
  }

  void widened_blank(int16_t i, int16_t pixels) {
    // A hidden blank in a justified gap is not drawn, yet x_ still moves by the gap's pixels.
    if (font_->hidden) {
      x_ = static_cast<int16_t>(x_ + pixels);
      return;
    }
    // GDI adds the extra to every character it puts out, so it is set for this one blank and put
    // back before other text is drawn.
    const int before = win::SetTextCharacterExtra(ed_->hdc, pixels);
    segment(text_ + i, 1);
    win::SetTextCharacterExtra(ed_->hdc, before);
  }

  TextEdit* ed_;
  RunFont* font_;
  const char* text_;
  int16_t baseline_ = 0;
  int16_t x_ = 0;
  int16_t y_ = 0;
};

void draw_lines(TextEdit* ed, const RECT& area) {
  const TextLine* lines = ed->lines_ptr;
  if (!lines || !ed->runs_ptr || ed->run_count < 1) return;
  int16_t line = 0;
  while (line < ed->line_count && lines[line + 1].top <= area.top) ++line;
  RunFont font{.ed = ed};
  LineDrawer drawer(ed, &font);
  TextParagraph paragraph{};
  for (const int16_t first = line; line < ed->line_count && lines[line].top < area.bottom; ++line) {
    const auto start = static_cast<int16_t>(std::clamp<int>(lines[line].start, 0, ed->text_length));
    // The first line drawn may lie inside its paragraph.
    if (line == first) {
      ed_paragraph_of_line(ed, line, &paragraph);
    } else if (ed_paragraph_start(ed, start)) {
      // Settings are read again only where a paragraph begins. A soft-wrapped line keeps those of
      // the line before it, since they belong to the paragraph's first character.
      ed_paragraph_at(ed, start, &paragraph);
    }
    drawer.draw(line, paragraph);
  }
  font.release();
}

// --- Inversion --------------------------------------------------------------------

void invert(HDC hdc, const RECT& r) {
  if (!rect_is_empty(r)) win::InvertRect(hdc, &r);
}

// --- Clipboard -------------------------------------------------------------------------

bool open_clipboard() { return win::OpenClipboard(wnd_main_window()) != win::FALSE; }

void trace_count(const char* what, int32_t count) {
  if (win::trace_on("text")) win::trace("text", std::string(what) + " " + std::to_string(count));
}

}  // namespace

// --- Drawing ---------------------------------------------------------------------------

void ed_draw(TextEdit* ed, HDC hdc, const RECT* clip) {
  if (!ed || !hdc) return;
  EdDcScope dc_scope(ed, hdc, EdDcTake::none);
  // Saved before any clipping, because the clip rectangles set below can only narrow the region;
  // restoring the DC is what widens it again for the caller.
  const int saved_dc = win::SaveDC(hdc);
  RECT area = drawn_area(ed);
  win::IntersectClipRect(hdc, area.left, area.top, area.right, area.bottom);
  // An active editor's caret is removed before the pixels under it change, since a blinking caret
  // inverts and would leave marks on fresh drawing. ed_place_caret makes it anew at the end.
  if (ed->active && ed->sel_start == ed->sel_end) ed_destroy_caret(ed);
  if (clip) {
    RECT both{};
    win::IntersectRect(&both, &area, clip);
    area = both;
    // Highlights, whole lines and the selection reach past the clip; the
    // parts not redrawn keep what they show.
    win::IntersectClipRect(hdc, clip->left, clip->top, clip->right, clip->bottom);
  }
  // An empty text has nothing to show in the modes that paint no background, but the two opaque
  // modes must still fill the frame.
  const bool nothing =
      rect_is_empty(area) ||
      (ed->text_length == 0 && ed->draw_mode != ED_MODE_OPAQUE && ed->draw_mode != ED_MODE_NEW);
  if (!nothing) {
    EdLock lock(ed);
    if (!win::IsWindow(ed->window) && screen_window()) ed_set_window(ed, screen_window());
    // Covers a caret that was not destroyed above. HideCaret calls add up, so the decision is kept
    // in `hide` and each hiding is matched by one ShowCaret.
    const bool hide = ed->caret_shown != 0;
    if (hide) win::HideCaret(ed->window);
    if (ed->draw_mode == ED_MODE_OPAQUE || ed->draw_mode == ED_MODE_NEW)
      ed_fill(ed, &area, ed->background);
    paint_highlights(ed);
    draw_lines(ed, area);
    if (hide) win::ShowCaret(ed->window);
  }
  // Must come after the text is drawn and while the clip is still in force: parts outside the clip
  // still show their inverted selection, and a second inversion would turn them back to normal.
  if (ed->active) ed_invert_range(ed, hdc, ed->sel_start, ed->sel_end);
  win::RestoreDC(hdc, saved_dc);
  if (ed->active) ed_place_caret(ed);
}

void ed_draw_underline(HDC hdc, int16_t style_file, uint32_t background, int16_t style, int16_t x1,
                       int16_t x2, int16_t y) {
  GraphicStyle line{};
  gfx_default_style(&line);
  // The mask drops the top byte of the answer, leaving a plain 0x00BBGGRR colour for the pen.
  line.pen_color = win::GetNearestColor(hdc, txtstyle_color(style, style_file)) & 0x00FFFFFF;
  const auto below = static_cast<int16_t>(y + 1);
  gfx_line(hdc, &line, POINT{.x = x1, .y = below}, POINT{.x = x2, .y = below}, background);
}

int16_t ed_draw_segment(TextEdit* ed, int16_t x, int16_t y, const char* text, int16_t count,
                        int16_t run) {
  HDC hdc = ed->hdc;
  if (count > 0 && text[count - 1] == kCr) --count;
  if (count <= 0) return x;
  // The sum is made in 32 bits and then limited: x 32000 and width 2000 would give 34000, which
  // becomes 32767 instead of wrapping to a negative x.
  const int32_t width = ed_text_width(hdc, text, count);
  // Coordinates stop at the largest one.
  const auto after = static_cast<int16_t>(std::clamp<int32_t>(x + width, INT16_MIN, INT16_MAX));
  // The DC's background mode and text colour are put back for the caller.
  const int mode_before = win::SetBkMode(hdc, win::TRANSPARENT);
  const win::COLORREF ink_before = win::GetTextColor(hdc);
  if (ed->draw_mode == ED_MODE_BACKGROUND_INK) {
    ed_set_text_color(hdc, color_background());
  } else if (ed->draw_mode == ED_MODE_INVERSE) {
    const int16_t ascent = ed_run_ascent(ed, run);
    // No surface reaches past the largest coordinate: nor does the mask.
    const int w = std::min<int32_t>(width + kMaskSlack, INT16_MAX),
              h = ascent + ed_run_descent(ed, run) + kMaskSlack;
    HDC mask = win::CreateCompatibleDC(hdc);
    win::HBITMAP bits = mask ? win::CreateBitmap(w, h, 1, 1, nullptr) : 0;
    if (bits) {
      const win::HGDIOBJ old_bits = win::SelectObject(mask, bits);
      win::PatBlt(mask, 0, 0, w, h, win::WHITENESS);
      const win::HGDIOBJ old_font =
          win::SelectObject(mask, win::GetCurrentObject(hdc, win::OBJ_FONT));
      // With baseline alignment, text put out at row `ascent` has its baseline on that row of the
      // mask. For y 100 and ascent 12 the mask is copied to row 88, so its baseline lands on 100.
      win::SetTextAlign(mask, win::TA_BASELINE);
      win::SetBkMode(mask, win::TRANSPARENT);
      win::SetTextColor(mask, win::RGB(0, 0, 0));
      win::SetTextCharacterExtra(mask, win::GetTextCharacterExtra(hdc));
      win::TextOut(mask, 0, ascent, text, count);
      // Copying a one-bit bitmap to a colour DC turns 0 bits into the DC's text colour and 1 bits
      // into its background colour. Black and white are needed here so that the glyphs invert and
      // the paper around them changes nothing.
      const win::COLORREF text_before = win::SetTextColor(hdc, win::PALETTERGB(0, 0, 0));
      const win::COLORREF back_before = win::SetBkColor(hdc, win::PALETTERGB(255, 255, 255));
      win::BitBlt(hdc, x, y - ascent, w, h, mask, 0, 0, kRopInvertUnderBlack);
      win::SetTextColor(hdc, text_before);
      win::SetBkColor(hdc, back_before);
      // The old objects go back in first, because GDI does not delete a bitmap still selected into
      // a DC.
      win::SelectObject(mask, old_font);
      win::SelectObject(mask, old_bits);
      win::DeleteObject(bits);
      win::DeleteDC(mask);
      win::SetBkMode(hdc, mode_before);
      return after;
    }
    // Without the mask the text is drawn over what lies beneath.
    if (mask) win::DeleteDC(mask);
  }
  // Reached by the other modes, and by the inverse mode when no mask could be made.
  win::TextOut(hdc, x, y, text, count);
  win::SetBkMode(hdc, mode_before);
  win::SetTextColor(hdc, ink_before);
  return after;
}

void ed_fill(TextEdit* ed, const RECT* rect, uint32_t color) {
  HDC hdc = ed->hdc;
  if (!hdc || !rect) return;
  const win::COLORREF before = win::SetBkColor(hdc, ed_palette_relative(color));
  if (before == win::CLR_INVALID) return;
  // No characters are put out: ETO_OPAQUE alone fills the rectangle with the background colour
  // just set, without a brush to create and free.
  win::ExtTextOut(hdc, rect->left, rect->top, win::ETO_OPAQUE, rect, "", 0, nullptr);
  win::SetBkColor(hdc, before);
}

void ed_set_text_color(HDC hdc, uint32_t color) {
  win::SetTextColor(hdc, ed_palette_relative(color));
}

// --- Selection ------------------------------------------------------------------------

void ed_invert_range(TextEdit* ed, HDC hdc, int16_t start, int16_t end) {
  if (!ed || start == end) return;
  EdDcScope dc_scope(ed, hdc, EdDcTake::none);
  // From here on the DC in use is the editor's, whether it was passed in or belongs to the
  // operation in progress.
  hdc = ed->hdc;
  if (!hdc) return;
  EdLock lock(ed);
  LineEndOff line_end_off(ed);
  const int16_t adjust = ed_scroll_adjust(ed);
  // Stays 0 when nothing is hidden by the scrolling; the test at the end then leaves the DC alone.
  int saved_dc = 0;
  if (adjust < 0) {
    RECT visible{};
    ed_visible_rect(ed, &visible);
    saved_dc = win::SaveDC(hdc);
    win::IntersectClipRect(hdc, visible.left, visible.top, visible.right, visible.bottom);
  }
  // The caller may give the range backwards, so the ends are sorted before they are measured.
  const RECT a = caret_at(ed, std::min(start, end)), b = caret_at(ed, std::max(start, end));
  const RECT& view = ed->view_rect;
  if (a.top == b.top) {
    invert(hdc, make_rect(a.left, a.top, b.left, a.bottom));
  } else {
    invert(hdc, make_rect(a.left, a.top, view.right, a.bottom));
    invert(hdc, make_rect(view.left, a.bottom, view.right, b.top));
    invert(hdc, make_rect(view.left, b.top, b.left, b.bottom));
  }
  if (saved_dc) win::RestoreDC(hdc, saved_dc);
}

// --- Caret ------------------------------------------------------------------------------

void ed_place_caret(TextEdit* ed) {
  if (!ed) return;
  ed_destroy_caret(ed);
  // A non-empty selection is shown by its inversion instead, so the old caret is gone and none is
  // made.
  if (!ed->active || ed->sel_start != ed->sel_end) return;
  RECT shown{};
  POINT corner{};
  {
    // Measuring needs a DC: the operation's, else one of the window.
    EdDcScope dc_scope(ed, 0, EdDcTake::window);
    if (!ed->hdc) return;
    RECT caret{};
    ed_caret_rect(ed, ed->sel_start, &caret, 1);
    const RECT area = drawn_area(ed);
    win::IntersectRect(&shown, &caret, &area);
    // Presentation coordinates to the window's.
    corner = POINT{.x = shown.left, .y = shown.top};
    // Needs the DC and its mapping, so it happens before the scope gives the DC up; only the
    // converted corner is used after that.
    win::LPtoDP(ed->hdc, &corner, 1);
  }
  if (rect_is_empty(shown)) return;
  // The height is that of the part left in the frame: a caret from 100 to 116 in an area ending at
  // 110 is made 10 high. The flag and the record are set only once creation has succeeded.
  if (!win::CreateCaret(ed->window, 0, 1, shown.bottom - shown.top)) return;
  win::SetCaretPos(corner.x, corner.y);
  win::ShowCaret(ed->window);
  ed->caret_shown = 1;
  st().caret_window = ed->window;
  st().caret_point = corner;
}

void ed_destroy_caret(TextEdit* ed) {
  // DestroyCaret names no window, so an editor without a caret must stop here or it could take
  // away the one another editor shows.
  if (!ed || !ed->caret_shown) return;
  win::DestroyCaret();
  ed->caret_shown = 0;
  st().caret_window = 0;
}

EdCaretRecord ed_caret_record() {
  return EdCaretRecord{.window = st().caret_window, .point = st().caret_point};
}

// --- Clipboard ------------------------------------------------------------------------

void ed_copy(TextEdit* ed) {
  // The clipboard is opened last in the test, so an empty selection returns without leaving it
  // open. Each later way out closes it.
  if (!ed || ed->sel_start == ed->sel_end || !open_clipboard()) return;
  MemBlockRef block = ed_copy_text(ed, ed->sel_start, ed->sel_end);
  const int32_t size = mem_size(block);
  // The block may be larger than its text, so the count stops at the first NUL.
  const void* nul = block ? std::memchr(block, 0, static_cast<size_t>(size)) : nullptr;
  const int32_t count = nul ? static_cast<int32_t>(static_cast<const uint8_t*>(nul) - block) : 0;
  const auto crs = static_cast<int32_t>(std::count(block, block + count, kCr));
  // Every CR becomes CR LF on the clipboard, as other programs end lines.
  MemBlockRef grown = block && crs ? mem_realloc(block, count + crs + 1, MEM_MOVABLE) : block;
  // When growing fails, the old block still belongs to this function and is freed; the clipboard
  // has not been emptied yet and keeps its contents.
  if (!grown) {
    mem_free(block);
    win::CloseClipboard();
    return;
  }
  block = grown;
  block[count + crs] = 0;
  // Runs backwards so that no character is overwritten before it is moved. For "a", CR, "b" (count
  // 3, crs 1): "b" goes to 3, LF to 2, CR to 1, and "a" stays at 0.
  for (int32_t from = count - 1, to = count + crs - 1; from >= 0; --from) {
    if (block[from] == kCr) block[to--] = kLf;
    block[to--] = block[from];
  }
  win::EmptyClipboard();
  const uint16_t handle = mem_handle_unlock(block);
  const bool given = win::SetClipboardData(win::CF_TEXT, handle) != 0;
  // Once the clipboard accepts the handle it owns the memory, which must then not be freed here;
  // only a refused block is still ours.
  if (!given) mem_free(mem_handle_ref(handle));
  win::CloseClipboard();
  if (given) trace_count("copy", count);
}

void ed_paste(TextEdit* ed) {
  if (!ed || !open_clipboard()) return;
  EdSystemWaitCursor wait;
  EdLock lock(ed);
  ed_delete_selection(ed);
  // Taken after the deletion, so the traced count is what the paste added and does not subtract
  // the removed selection.
  const int16_t before = ed->text_length;
  const win::HANDLE data = win::GetClipboardData(win::CF_TEXT);
  // The clipboard owns this memory: it is only locked, read and unlocked, and the line ends are
  // changed in a copy.
  if (const auto* text = data ? static_cast<const char*>(win::GlobalLock(data)) : nullptr) {
    // The text ends at its NUL, or where its block does.
    const auto size = static_cast<int32_t>(win::GlobalSize(data));
    const void* nul = std::memchr(text, 0, static_cast<size_t>(size));
    int32_t count = nul ? static_cast<int32_t>(static_cast<const char*>(nul) - text) : size;
    if (count >= kPasteCutFrom) count = ED_MAX_TEXT;
    // A lead byte whose trail the text lacks is left out.
    count = ed_char_boundary(text, count);
    MemBlockOwner copy(mem_alloc(count + 1, MEM_MOVABLE));
    if (copy) {
      char* out = reinterpret_cast<char*>(copy.get());
      int32_t n = 0;
      // Drops an LF only directly after a CR: "a", CR, LF, "b" becomes three characters, while a
      // lone LF stays. The output is never longer than the input, so count + 1 bytes are enough.
      for (int32_t i = 0; i < count; ++i) {
        out[n++] = text[i];
        if (text[i] == kCr && i + 1 < count && text[i + 1] == kLf) ++i;
      }
      if (n + before > ED_MAX_TEXT + 1) n = ed_char_boundary(out, ED_MAX_TEXT - before);
      if (n > 0) ed_insert(ed, out, n);
    }
    win::GlobalUnlock(data);
  }
  win::CloseClipboard();
  // Counts by the change in length, so characters that were cut off are not reported, and a
  // clipboard without text gives 0.
  trace_count("paste", ed->text_length - before);
}
