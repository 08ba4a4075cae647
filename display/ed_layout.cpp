// Text layout: line breaking, measuring, point and offset mapping, word
// stepping.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/mem/mem.h"
#include "core/text/strl.h"
#include "display/alert.h"
#include "display/curs.h"
#include "display/dobj.h"
#include "display/ed.h"
#include "display/ed_private.h"
#include "display/font.h"
#include "display/screen.h"
#include "display/txtstyle.h"
#include "win/kernel/trace.h"
#include "win/user/user.h"

using win::HDC;
using win::RECT;

namespace {

constexpr char kCr = '\r';
constexpr char kTab = '\t';

// The line table grows by this many entries and stays below 64 KB.
constexpr int32_t kLineGrowth = 10;
constexpr int32_t kLineTableLimit = 65536;
// Longer texts show the wait cursor while they are laid out from the start.
constexpr int16_t kWaitLength = 5000;
// "The %m is full. ..." with "computer memory".
constexpr int16_t kAlertFull = 22;
constexpr int16_t kFullComputerMemory = 2;
// A tab stop counts when it lies this far right of the text before it.
constexpr int16_t kTabRoom = 3;
// The smallest room a first-line indent leaves on its line.
constexpr int16_t kIndentRoom = 20;
// The first step of the double-byte fit, in characters.
constexpr int16_t kFirstStep = 16;

// Flags of a character in the line-breaking tables.
constexpr uint8_t kNoBegin = 0x01;        // may not begin a line
constexpr uint8_t kNoEnd = 0x02;          // may not end a line
constexpr uint8_t kPairFirst = 0x04;      // first of a no-break pair
constexpr uint8_t kPairSecond = 0x08;     // second of a no-break pair
constexpr uint8_t kDigit = 0x10;          // a digit
constexpr uint8_t kNotAfterDigit = 0x20;  // may not follow a digit
constexpr uint8_t kNotBeforeDigit = 0x40;
// The strings of the rules: two of characters that begin no line, two that
// end none, two read in parallel for the pairs and the digit rules.
constexpr int kNoBeginStrings = 7792;
constexpr int kNoEndStrings = 7794;
constexpr int kPairStrings = 7796;
constexpr int kRuleText = 1024;

using FlagPage = std::array<uint8_t, 256>;

struct State {
  int16_t error = 0;    // of the last layout
  int16_t rounded = 0;  // the last mapping rounded to the next character
  // The double-byte blank, made for the character-set flags `blank_key`.
  int16_t blank_key = -1;
  uint16_t wide_blank = 0;
  // The line-breaking tables: a page of flags for each lead byte (0: the
  // single-byte characters), made when first needed.
  bool tables_built = false;
  std::array<std::unique_ptr<FlagPage>, 256> pages;
  std::vector<uint16_t> pair_first, pair_second;
};
State state;

// --- Characters -----------------------------------------------------------------------

bool single(const char* p) { return strl_is_single_byte(p) != 0; }

// The code of a character: a single byte, or lead | trail << 8.
uint16_t code_of(const char* p) {
  const auto lead = static_cast<uint8_t>(p[0]);
  if (single(p)) return lead;
  return static_cast<uint16_t>(lead | static_cast<uint8_t>(p[1]) << 8);
}

uint16_t wide_blank() {
  const auto key =
      static_cast<int16_t>((strl_is_dbcs_system() ? 2 : 0) | (strl_is_japanese() ? 1 : 0));
  if (state.blank_key != key) {
    const uint16_t w = strl_char_to_wide(" ", STRL_LETTERS | STRL_DIGITS | STRL_SYMBOLS);
    state.wide_blank = w > 0xFF ? w : 0;
    state.blank_key = key;
  }
  return state.wide_blank;
}

// The editor's blanks: the blank and its double-byte form. Tabs and line
// ends are characters of the control class, which the class rule separates
// from words.
bool ed_is_blank(const char* p) {
  if (*p == ' ') return true;
  if (single(p)) return false;
  const uint16_t w = wide_blank();
  return w != 0 && code_of(p) == w;
}

// The character after p in a NUL-ended text (a trail byte is never its NUL).
const char* ed_next_char(const char* p) { return p + ed_char_bytes(p, 0, 2); }

// The class of the same-class rule: letters, digits (and with the flag
// other ASCII) are one class; the full-width letters, digits (and with the
// flag symbols) another.
int16_t ed_word_class(const char* p, int16_t flags) {
  int16_t c = strl_char_class(p);
  const bool wide = (flags & ED_WORD_WIDE_CLASSES) != 0;
  if (c == STRL_CLASS_DIGIT || (wide && c == STRL_CLASS_OTHER_ASCII)) return STRL_CLASS_LETTER;
  if (c == STRL_CLASS_WIDE_DIGIT || (wide && c == STRL_CLASS_WIDE_SYMBOL))
    return STRL_CLASS_WIDE_LETTER;
  return c;
}

// A word character of the text-matching rules: every single-byte
// character, and the full-width letters, symbols, blanks and digits.
bool ed_is_word_char(const char* p) {
  if (single(p)) return true;
  const int16_t c = strl_char_class(p);
  return c == STRL_CLASS_WIDE_LETTER || c == STRL_CLASS_WIDE_SYMBOL || c == STRL_CLASS_WIDE_BLANK ||
         c == STRL_CLASS_WIDE_DIGIT;
}

// --- The line-breaking tables ---------------------------------------------------------

FlagPage& page_of(uint8_t lead) {
  if (!state.pages[lead]) state.pages[lead] = std::make_unique<FlagPage>();
  return *state.pages[lead];
}

void add_flag(const char* p, uint8_t flag) {
  if (single(p)) {
    page_of(0)[static_cast<uint8_t>(p[0])] |= flag;
  } else {
    page_of(static_cast<uint8_t>(p[0]))[static_cast<uint8_t>(p[1])] |= flag;
  }
}

void add_flag_code(uint16_t code, uint8_t flag) {
  if (code <= 0xFF) {
    page_of(0)[code] |= flag;
  } else {
    page_of(static_cast<uint8_t>(code & 0xFF))[static_cast<uint8_t>(code >> 8)] |= flag;
  }
}

uint8_t flags_of(const char* p) {
  const bool one = single(p);
  const FlagPage* page = state.pages[one ? 0 : static_cast<uint8_t>(p[0])].get();
  if (!page) return 0;
  return (*page)[static_cast<uint8_t>(one ? p[0] : p[1])];
}

// Every digit, single-byte and double-byte.
void flag_digits(uint8_t flag) {
  for (char d = '0'; d <= '9'; ++d) {
    const char one[2] = {d, 0};
    add_flag_code(static_cast<uint8_t>(d), flag);
    const uint16_t wide = strl_char_to_wide(one, STRL_DIGITS);
    if (wide > 0xFF) add_flag_code(wide, flag);
  }
}

std::string rule_string(int id) {
  char text[kRuleText];
  const int n = strl_load_string(text, sizeof text, 0, id);
  return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

void flag_string(int id, uint8_t flag) {
  const std::string s = rule_string(id);
  for (const char* p = s.c_str(); *p; p = ed_next_char(p)) add_flag(p, flag);
}

void build_tables() {
  state.tables_built = true;
  for (int id : {kNoBeginStrings, kNoBeginStrings + 1}) flag_string(id, kNoBegin);
  for (int id : {kNoEndStrings, kNoEndStrings + 1}) flag_string(id, kNoEnd);
  flag_digits(kDigit);
  const std::string a = rule_string(kPairStrings);
  const std::string b = rule_string(kPairStrings + 1);
  for (const char *p = a.c_str(), *q = b.c_str(); *p && *q;
       p = ed_next_char(p), q = ed_next_char(q)) {
    const bool p_zero = *p == '0', q_zero = *q == '0';
    if (p_zero && q_zero) {
      flag_digits(kNotAfterDigit | kNotBeforeDigit);
    } else if (p_zero) {
      add_flag(q, kNotAfterDigit);
    } else if (q_zero) {
      add_flag(p, kNotBeforeDigit);
    } else {
      add_flag(p, kPairFirst);
      add_flag(q, kPairSecond);
      state.pair_first.push_back(code_of(p));
      state.pair_second.push_back(code_of(q));
    }
  }
  (void)wide_blank();
}

// The no-break rules of the tables between the characters at p and q.
bool rules_forbid(const char* p, const char* q) {
  if (!state.tables_built) build_tables();
  const uint8_t a = flags_of(p), b = flags_of(q);
  if ((a & kNoEnd) || (b & kNoBegin)) return true;
  if ((a & kDigit) && (b & kNotAfterDigit)) return true;
  if ((a & kNotBeforeDigit) && (b & kDigit)) return true;
  if ((a & kPairFirst) && (b & kPairSecond)) {
    const uint16_t first = code_of(p), second = code_of(q);
    for (size_t i = 0; i < state.pair_first.size(); ++i)
      if (state.pair_first[i] == first && state.pair_second[i] == second) return true;
  }
  return false;
}

// Whether a line may break between the characters at p and q.
bool break_between(const char* p, const char* q, int16_t flags) {
  if ((flags & ED_WORD_NO_BREAK_RULES) && ed_dbcs() && rules_forbid(p, q)) return false;
  if (flags & ED_WORD_SAME_CLASS) {
    const int16_t a = ed_word_class(p, flags);
    return a == 0 || a != ed_word_class(q, flags);
  }
  return !(ed_is_word_char(p) && ed_is_word_char(q));
}

// --- The editor's arrays ----------------------------------------------------------------

// The run holding the offset: the last whose start is at most it.
int16_t run_holding(const TextEdit* ed, int32_t offset) {
  const TextRun* runs = ed->runs_ptr;
  int32_t lo = 0, hi = ed->run_count - 1;
  if (!runs || hi < 0) return 0;
  while (lo < hi) {
    const int32_t mid = (lo + hi + 1) / 2;
    if (runs[mid].start <= offset) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return static_cast<int16_t>(lo);
}

// The line at y: the last whose top is at most y (the first above the text).
int16_t line_at_top(const TextEdit* ed, int32_t y) {
  const TextLine* lines = ed->lines_ptr;
  int32_t lo = 0, hi = ed->line_count - 1;
  if (!lines || hi < 0) return 0;
  while (lo < hi) {
    const int32_t mid = (lo + hi + 1) / 2;
    if (lines[mid].top <= y) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return static_cast<int16_t>(lo);
}

// Where line `line` starts, within the text: a stale table may hold starts
// past a text that shrank.
int16_t line_start(const TextEdit* ed, int16_t line) {
  return static_cast<int16_t>(std::clamp<int32_t>(ed->lines_ptr[line].start, 0, ed->text_length));
}

// Where line `line` ends: the next entry's start, within the text.
int16_t line_end(const TextEdit* ed, int16_t line) {
  return static_cast<int16_t>(
      std::clamp<int32_t>(ed->lines_ptr[line + 1].start, line_start(ed, line), ed->text_length));
}

// Measures text run by run on the editor's DC, selecting a run's font only
// when the run changes; the DC's font is put back at the end.
class Meter {
 public:
  explicit Meter(TextEdit* ed) : ed_(ed) {}
  ~Meter() { release(); }
  Meter(const Meter&) = delete;
  Meter& operator=(const Meter&) = delete;

  // Width of [from, to) of the text.
  int32_t width(int32_t from, int32_t to) {
    int32_t total = 0;
    if (to <= from || !ed_->text_ptr) return 0;
    int16_t run = run_holding(ed_, from);
    while (from < to) {
      const int32_t next_start =
          run + 1 < ed_->run_count ? std::max<int32_t>(ed_->runs_ptr[run + 1].start, from) : to;
      const int32_t piece_end = std::min(to, next_start);
      if (piece_end > from) total += piece(run, ed_->text_ptr + from, piece_end - from);
      from = piece_end;
      if (from < to) ++run;
    }
    return total;
  }
  // Width of a text of `count` bytes in the font of `run`.
  int32_t piece(int16_t run, const char* text, int32_t count) {
    if (hidden(run)) return 0;
    select(run);
    return ed_text_width(ed_->hdc, text, count);
  }
  bool hidden(int16_t run) const { return (ed_->runs_ptr[run].flags & ED_RUN_HIDDEN) != 0; }
  void release() {
    if (selected_ >= 0) ed_restore_font(ed_, &saved_);
    selected_ = -1;
  }

 private:
  void select(int16_t run) {
    if (run == selected_) return;
    release();
    ed_select_run_font(ed_, run, &saved_);
    selected_ = run;
  }
  TextEdit* ed_;
  int16_t selected_ = -1;
  EdFontSave saved_{};
};

// Where the text after a TAB continues (see ed_tab_stop), with a meter.
int32_t tab_stop(TextEdit* ed, Meter& meter, const TextParagraph& p, int32_t x, int32_t after_tab,
                 int32_t end) {
  const int16_t run = run_holding(ed, std::max<int32_t>(after_tab - 1, 0));
  // A hidden TAB is drawn as nothing, so it moves nothing.
  if (meter.hidden(run)) return x;
  if (p.tab_count <= 0 || !p.tabs) return x + meter.piece(run, " ", 1);
  int32_t best = -1;
  bool decimal = false;
  for (int16_t i = 0; i < p.tab_count; ++i) {
    const int32_t stop =
        p.tab_origin + (p.tabs[i] < 0 ? -static_cast<int32_t>(p.tabs[i]) : p.tabs[i]);
    if (stop < x + kTabRoom || stop >= p.right) continue;
    if (best < 0 || stop < best) {
      best = stop;
      decimal = p.tabs[i] < 0;
    }
  }
  if (best < 0 || !decimal) return best;
  // The text up to its decimal point (or its end) ends at the stop.
  const char* text = ed->text_ptr;
  int32_t q = after_tab;
  end = std::min<int32_t>(end, ed->text_length);
  while (q < end && text[q] != '.' && static_cast<uint8_t>(text[q]) >= '!')
    q += ed_char_bytes(text, q, end);
  const int32_t shift = std::min(meter.width(after_tab, std::min(q, end)), best - x - kTabRoom);
  return best - std::max<int32_t>(shift, 0);
}

// --- The line breaker ---------------------------------------------------------------------

enum class FitMode { layout, hit };

struct Break {
  int32_t next;  // where the next line starts
  int32_t x;     // x after the counted characters
};

class Breaker {
 public:
  Breaker(TextEdit* ed, Meter& meter)
      : ed_(ed), meter_(meter), text_(ed->text_ptr), length_(ed->text_length) {}

  // The line from `start` at x `left` within the paragraph's right edge.
  Break line(int32_t start, int32_t left, const TextParagraph& p) {
    int32_t s = start;
    int32_t x = left;
    const bool justified = p.alignment == TXTSTYLE_ALIGN_JUSTIFY;
    while (true) {
      const int32_t end = segment_end(s);
      int32_t used = 0;
      int32_t fit = fit_segment(s, end, p.right - x, justified, &used);
      if (fit == s && s == start && s < end) {
        // The first character of a line stays on it, however wide.
        fit = next_char(s);
        used = meter_.width(s, fit);
      }
      x += used;
      if (fit < end) {
        // Blanks at the wrap stay on this line, uncounted.
        while (fit < length_ && ed_is_blank(text_ + fit)) fit = next_char(fit);
        return {fit, x};
      }
      if (end >= length_) return {end, x};
      if (text_[end] == kCr) return {end + 1, x};
      // A TAB.
      const int32_t stop = tab_stop(ed_, meter_, p, x, end + 1, length_);
      if (stop < 0 || stop > p.right) {
        if (end == start) return {end + 1, x};  // never an empty line before a TAB
        return {end, x};
      }
      x = stop;
      s = end + 1;
    }
  }

 private:
  int32_t next_char(int32_t at) const { return at + ed_char_bytes(text_, at, length_); }

  // The next CR or TAB at or after s, or the length; remembered as the
  // layout moves forward.
  int32_t segment_end(int32_t s) {
    if (control_ >= s && scanned_from_ <= s) return control_;
    int32_t q = s;
    while (q < length_ && text_[q] != kCr && text_[q] != kTab) q = next_char(q);
    scanned_from_ = s;
    control_ = q;
    return q;
  }

  // The end of the characters of [s, end) that fit into w; *used their
  // width. Each step measures only its new piece: text extents are sums of
  // advances, so the pieces add up to the width of the whole.
  int32_t fit_segment(int32_t s, int32_t end, int32_t w, bool justified, int32_t* used) {
    int32_t fit = s;
    *used = 0;
    if (!ed_dbcs() || justified) {
      const int16_t flags = ed_dbcs() ? ED_WORD_NO_BREAK_RULES : 0;
      for (int32_t p = s; p < end;) {
        const int32_t q = std::max(ed_next_word(text_, p, end, flags), next_char(p));
        const int32_t wq = *used + meter_.width(p, q);
        if (wq > w) break;
        fit = q;
        *used = wq;
        p = q;
      }
    } else {
      int32_t step = kFirstStep;
      int32_t over = end + 1;  // the smallest break known to overflow
      while (step > 0 && fit < end && *used != w) {
        int32_t target = fit;
        for (int32_t i = 0; i < step && target < end; ++i) target = next_char(target);
        const int32_t snap =
            std::min(ed_next_word(text_, target, end, ED_WORD_NO_BREAK_RULES), end);
        const int32_t at = std::max(snap, target);
        if (at >= over) {
          step /= 2;
          continue;
        }
        const int32_t wd = *used + meter_.width(fit, at);
        if (wd <= w) {
          fit = at;
          *used = wd;
        } else {
          over = at;
          step /= 2;
        }
      }
    }
    if (fit > s) return fit;
    // No whole word: characters one by one.
    for (int32_t q = fit + ed_char_bytes(text_, fit, end); fit < end;
         q += ed_char_bytes(text_, q, end)) {
      const int32_t wq = *used + meter_.width(fit, q);
      if (wq > w) break;
      fit = q;
      *used = wq;
      if (q >= end) break;
    }
    return fit;
  }

  TextEdit* ed_;
  Meter& meter_;
  const char* text_;
  int32_t length_;
  int32_t scanned_from_ = -1;
  int32_t control_ = -1;
};

// --- Line heights -----------------------------------------------------------------------

struct Heights {
  int32_t ascent;
  int32_t descent;  // with the external leading
};

// Half the ascent of the nearest run before `run` that is neither raised
// nor lowered (the run's own when there is none).
int32_t script_shift(TextEdit* ed, int16_t run) {
  for (int16_t r = static_cast<int16_t>(run - 1); r >= 0; --r) {
    if (!(ed_run_face(ed, r) & (TXTSTYLE_SUPERSCRIPT | TXTSTYLE_SUBSCRIPT)))
      return ed_run_ascent(ed, r) / 2;
  }
  return ed_run_ascent(ed, run) / 2;
}

Heights line_heights(TextEdit* ed, int32_t start, int32_t next) {
  Heights h{0, 0};
  TextRun* runs = ed->runs_ptr;
  const int16_t first = run_holding(ed, start);
  for (int16_t r = first; r < ed->run_count; ++r) {
    if (r != first && runs[r].start >= next) break;
    int32_t ascent = ed_run_ascent(ed, r);
    int32_t descent = ed_run_descent(ed, r);
    const uint16_t face = ed_run_face(ed, r);
    int16_t shift = 0;
    if (face & TXTSTYLE_SUPERSCRIPT) {
      shift = ed_clamp16(script_shift(ed, r));
      ascent += shift;
    } else if (face & TXTSTYLE_SUBSCRIPT) {
      shift = ed_clamp16(-script_shift(ed, r));
      descent -= shift;
    }
    runs[r].shift = shift;
    h.ascent = std::max(h.ascent, ascent);
    h.descent = std::max(h.descent, descent);
  }
  return h;
}

int32_t next_top(const TextEdit* ed, int32_t top, const Heights& h) {
  if (ed->line_spacing < ED_SINGLE_SPACING) return top + ed->line_spacing + h.ascent + h.descent;
  return top + (h.ascent + h.descent + 1) / 2 * (ed->line_spacing - (ED_SINGLE_SPACING - 2));
}

// --- Growing the line table -------------------------------------------------------------

enum class Grow { ok, too_many, no_memory };

Grow ensure_entries(TextEdit* ed, int32_t entries) {
  const int32_t have = mem_size(ed->lines) / static_cast<int32_t>(sizeof(TextLine));
  if (entries <= have) return Grow::ok;
  const int32_t want = std::max(have + kLineGrowth, entries);
  const int32_t bytes = want * static_cast<int32_t>(sizeof(TextLine));
  if (bytes >= kLineTableLimit) return Grow::too_many;
  if (!ed_resize_block(&ed->lines, bytes)) return Grow::no_memory;
  ed_publish(ed);
  return Grow::ok;
}

void trace_layout(const TextEdit* ed, int16_t bottom) {
  win::trace("text", "layout " + std::to_string(ed_trace_object()) + " lines " +
                         std::to_string(ed->line_count) + " bottom " + std::to_string(bottom));
}

// The scroll record of a text that scrolls; null for one that does not,
// whether it has a record or not.
TextScroll* scroll_when_scrolling(const TextEdit* ed) {
  return ed->scrolling ? ed_scroll_record(ed) : nullptr;
}

int16_t layout_bottom(const TextEdit* ed) {
  int32_t bottom = ed->lines_ptr[ed->line_count].top;
  if (scroll_when_scrolling(ed)) bottom += ed_scroll_position(ed) + ed_scroll_adjust(ed);
  return ed_clamp16(bottom);
}

// Puts the saved line table back after a layout that could not finish;
// its starts may lie past a text that shrank since, and its closing entry
// short of a text that grew.
void restore_lines(TextEdit* ed, const TextLine* saved, int16_t saved_count) {
  const auto bytes = static_cast<int32_t>((saved_count + 1) * sizeof(TextLine));
  if (mem_size(ed->lines) > bytes && ed_resize_block(&ed->lines, bytes)) ed_publish(ed);
  std::memcpy(ed->lines_ptr, saved, static_cast<size_t>(bytes));
  ed->line_count = saved_count;
  for (int32_t i = 0; i < saved_count; ++i)
    ed->lines_ptr[i].start = std::min(ed->lines_ptr[i].start, ed->text_length);
  ed->lines_ptr[saved_count].start = ed->text_length;
}

// Lays the lines out again from the line holding `from` (-1: all).
void relayout(TextEdit* ed, int16_t from, RECT* update) {
  const TextLine* lines = ed->lines_ptr;
  const int16_t old_count = ed->line_count;
  const int16_t old_bottom = lines[old_count].top;
  TextScroll* scroll = scroll_when_scrolling(ed);
  if (scroll) {
    const int16_t position = ed_scroll_position(ed);
    ed->view_rect.top = static_cast<int16_t>(ed->frame_rect.top - position);
    if (ed->view_rect.bottom != ED_NO_HEIGHT)
      ed->view_rect.bottom = static_cast<int16_t>(ed->frame_rect.bottom - position);
  }
  const auto saved_bytes = static_cast<int32_t>((old_count + 1) * sizeof(TextLine));
  MemBlockOwner saved(mem_dup_bytes(lines, saved_bytes));
  if (!saved) {
    msg_alert(kAlertFull, kFullComputerMemory);
    state.error = ED_ERR_NO_MEMORY;
    return;
  }

  const int32_t length = ed->text_length;
  int16_t line = 0;
  if (from > 0) {
    line = ed_line_holding(ed, from);
    while (line > 0 && ed->lines_ptr[line].start > length) --line;
    if (line > 0) --line;
  }
  int32_t pos = line == 0 ? 0 : ed->lines_ptr[line].start;
  int32_t top = line == 0 ? ed->view_rect.top : ed->lines_ptr[line].top;
  const int16_t first_top = ed_clamp16(top);

  Meter meter(ed);
  Breaker breaker(ed, meter);
  TextParagraph p{};
  bool first_pass = true;
  Grow grown = Grow::ok;
  TextLine previous{};
  while (true) {
    const bool starts = ed_paragraph_start(ed, static_cast<int16_t>(pos));
    // A layout resumed inside a paragraph takes the paragraph of its first
    // character, as the lines before it did.
    if (starts || first_pass) ed_paragraph_at(ed, ed_paragraph_first(ed, pos), &p);
    first_pass = false;
    const int32_t m = starts ? p.indent : 0;
    int32_t left = p.left + m;
    const Break b = breaker.line(pos, left, p);
    const int32_t leftover = p.right - b.x;
    const Heights h = line_heights(ed, pos, b.next);
    if (p.alignment == TXTSTYLE_ALIGN_CENTER) left += leftover / 2;
    if (p.alignment == TXTSTYLE_ALIGN_RIGHT) left += leftover + std::min<int32_t>(m, 0);
    if ((grown = ensure_entries(ed, line + 2)) != Grow::ok) break;
    previous = TextLine{.start = static_cast<int16_t>(pos),
                        .top = ed_clamp16(top),
                        .left = ed_clamp16(left),
                        .baseline = ed_clamp16(top + h.ascent)};
    ed->lines_ptr[line] = previous;
    ++line;
    top = next_top(ed, top, h);
    // A CR at the very end is followed by an empty last line.
    const bool ends_in_cr = b.next > pos && ed->text_ptr[b.next - 1] == kCr;
    pos = b.next;
    if (pos >= length && !(pos == length && ends_in_cr)) break;
  }
  if (grown != Grow::ok) {
    restore_lines(ed, reinterpret_cast<const TextLine*>(saved.get()), old_count);
    if (grown == Grow::no_memory) {
      msg_alert(kAlertFull, kFullComputerMemory);
      state.error = ED_ERR_NO_MEMORY;
    } else {
      state.error = ED_ERR_TOO_MANY_LINES;
    }
    return;
  }
  ed->lines_ptr[line] = TextLine{.start = static_cast<int16_t>(length),
                                 .top = ed_clamp16(top),
                                 .left = previous.left,
                                 .baseline = previous.baseline};
  ed->line_count = line;
  ed->layout_state = ED_LAYOUT_VALID;
  if (update) {
    const int16_t width = scroll ? ED_SCROLL_BAR_WIDTH : 0;
    *update = RECT{.left = ed->frame_rect.left,
                   .top = first_top,
                   .right = static_cast<int16_t>(ed->frame_rect.right + width),
                   .bottom = std::max(old_bottom, ed_clamp16(top))};
  }
}

// The x of every character boundary of a line, [start, end], from the
// line's left: TABs to their stops and (with `justify`) the gaps widened.
// Widths are added piece by piece: text extents are sums of advances.
struct LineWalk {
  int16_t line;
  int32_t start, end;
  int32_t visible_end;           // before a final CR
  std::vector<int32_t> at;       // offsets of the boundaries
  std::vector<int32_t> x;        // their x
  std::vector<int32_t> widened;  // gap pixels after the character at each boundary
};

LineWalk walk_line(TextEdit* ed, Meter& meter, int16_t line, bool justify) {
  LineWalk w{.line = line,
             .start = line_start(ed, line),
             .end = line_end(ed, line),
             .visible_end = 0,
             .at = {},
             .x = {},
             .widened = {}};
  const char* text = ed->text_ptr;
  w.visible_end = w.end > w.start && text[w.end - 1] == kCr ? w.end - 1 : w.end;
  TextParagraph p{};
  ed_paragraph_of_line(ed, line, &p);
  EdJustify j{};
  const bool gaps = justify && ed_line_justify(ed, line, &p, &j) && j.gaps > 0;
  int16_t gap = 0;
  int32_t x = ed->lines_ptr[line].left;
  for (int32_t i = w.start; i < w.visible_end;) {
    w.at.push_back(i);
    w.x.push_back(x);
    const int32_t next = i + ed_char_bytes(text, i, w.visible_end);
    int32_t widened = 0;
    if (text[i] == kTab) {
      const int32_t stop = tab_stop(ed, meter, p, x, i + 1, w.end);
      x = stop < 0 ? x : stop;
    } else {
      if (gaps && i >= j.first && i < j.end && ed_gap_at(ed, static_cast<int16_t>(i)))
        widened = ed_gap_pixels(&j, ++gap);
      x += meter.width(i, next) + widened;
    }
    w.widened.push_back(widened);
    i = next;
  }
  w.at.push_back(w.visible_end);
  w.x.push_back(x);
  w.widened.push_back(0);
  return w;
}

}  // namespace

// --- Lines, paragraphs and the operation's DC ---------------------------------------------

int16_t ed_line_holding(const TextEdit* ed, int32_t offset) {
  if (!ed || !ed->lines) return 0;
  const auto* lines = ed_lines_of(ed);
  const int32_t held = mem_size(ed->lines) / static_cast<int32_t>(sizeof(TextLine)) - 1;
  int32_t lo = 0, hi = std::min<int32_t>(ed->line_count, held) - 1;
  if (hi < 0) return 0;
  while (lo < hi) {
    const int32_t mid = (lo + hi + 1) / 2;
    if (lines[mid].start <= offset) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return static_cast<int16_t>(lo);
}

bool ed_paragraph_start(const TextEdit* ed, int32_t offset) {
  if (!ed || !ed->text) return true;
  offset = std::min<int32_t>(offset, ed->text_length);
  return offset <= 0 || ed_text_of(ed)[offset - 1] == kCr;
}

int16_t ed_paragraph_first(const TextEdit* ed, int32_t offset) {
  if (!ed || !ed->text) return 0;
  const auto* text = ed_text_of(ed);
  // A CR is never the trail byte of a double-byte character: bytes will do.
  int32_t at = std::clamp<int32_t>(offset, 0, ed->text_length);
  while (at > 0 && text[at - 1] != kCr) --at;
  return static_cast<int16_t>(at);
}

void ed_paragraph_of_line(TextEdit* ed, int16_t line, TextParagraph* out) {
  if (!out) return;
  *out = TextParagraph{};
  if (!ed || !ed->lines) return;
  const auto* lines = ed_lines_of(ed);
  const int32_t held = mem_size(ed->lines) / static_cast<int32_t>(sizeof(TextLine));
  const int32_t at = std::clamp<int32_t>(line, 0, std::max<int32_t>(held - 1, 0));
  const int32_t start = held > 0 ? lines[at].start : 0;
  ed_paragraph_at(ed, ed_paragraph_first(ed, start), out);
}

EdDcScope::EdDcScope(TextEdit* ed, HDC hdc, EdDcTake take) : ed_(ed), before_(ed->hdc) {
  if (!hdc) hdc = before_;
  if (!hdc && take != EdDcTake::none) {
    window_ = take == EdDcTake::window ? ed->window : 0;
    hdc = taken_ = take == EdDcTake::window ? screen_get_dc(window_) : win::GetDC(0);
  }
  ed_->hdc = hdc;
}

EdDcScope::~EdDcScope() {
  ed_->hdc = before_;
  if (taken_) screen_release_dc(window_, taken_);
}

// --- Word stepping ------------------------------------------------------------------------

int32_t ed_next_word(const char* text, int32_t position, int32_t end, int16_t flags) {
  // A position before the text names no character of it.
  if (!text || position < 0 || end < 0) return 0;
  if (position >= end) return end;
  const char* p = text + position;
  const char* stop = text + end;
  const char* blanks = p;
  while (p < stop && *p && ed_is_blank(p)) p = ed_next_char(p);
  if (!((flags & ED_WORD_BLANKS_ONLY) && p != blanks)) {
    const bool double_byte = ed_dbcs();
    while (p < stop && *p && !ed_is_blank(p)) {
      const char* next = ed_next_char(p);
      if (double_byte && next < stop && *next && !ed_is_blank(next) &&
          break_between(p, next, flags)) {
        p = next;
        break;
      }
      p = next;
    }
    if (flags & ED_WORD_SKIP_BLANKS_AFTER)
      while (p < stop && *p && ed_is_blank(p)) p = ed_next_char(p);
  }
  const int32_t at = static_cast<int32_t>(p - text);
  return at < end ? at : end;
}

int32_t ed_prev_word(const char* text, int32_t position, int32_t end, int32_t lower,
                     int16_t flags) {
  if (!text || position < 0 || end < 0) return 0;
  lower = std::max<int32_t>(lower, 0);
  position = std::min(position, end);
  if (position <= lower) return lower;
  const char* base = text + lower;
  const char* limit = text + end;
  const char* p = text + position;
  const auto prev = [&](const char* c) { return strl_prev_char(base, c, limit); };
  const char* c = prev(p);
  if ((flags & ED_WORD_FROM_BLANK) && p < limit && ed_is_blank(p) && ed_is_blank(c)) c = p;
  while (c > base && ed_is_blank(c)) c = prev(c);
  if (ed_is_blank(c)) return lower;
  const bool double_byte = ed_dbcs();
  while (c > base) {
    const char* before = prev(c);
    if (ed_is_blank(before)) break;
    if (double_byte && break_between(before, c, flags)) break;
    c = before;
  }
  return static_cast<int32_t>(c - text);
}

int16_t ed_break_allowed(const char* text, int32_t position, int32_t next, int32_t end,
                         int16_t flags) {
  if (!text || position < 0 || next <= position) return 0;
  if (next >= end || !text[next]) return 1;
  return break_between(text + position, text + next, flags) ? 1 : 0;
}

void ed_reset_break_tables() {
  for (auto& page : state.pages) page.reset();
  state.pair_first.clear();
  state.pair_second.clear();
  state.tables_built = false;
  state.blank_key = -1;
}

// --- Layout -------------------------------------------------------------------------------

int16_t ed_layout(TextEdit* ed, HDC hdc, RECT* update, int16_t track_a, int16_t reset,
                  int16_t track_b) {
  if (update) *update = RECT{};
  if (!ed) return 0;
  EdLock lock(ed);
  if (!ed->lines_ptr || !ed->text_ptr || !ed->runs_ptr) return 0;
  EdDcScope dc(ed, hdc, EdDcTake::screen);
  state.error = 0;
  if (reset) ed->layout_state = ED_LAYOUT_ALL;
  TextLine* lines = ed->lines_ptr;
  if (ed->layout_state == ED_LAYOUT_MOVED) {
    ed_apply_move(ed);
    // Nothing was laid out: the area that changed is empty, at the bottom.
    const int16_t bottom = lines[ed->line_count].top;
    if (update) *update = RECT{ed->frame_rect.left, bottom, ed->frame_rect.right, bottom};
    return layout_bottom(ed);
  }
  if (ed->layout_state == ED_LAYOUT_VALID) return layout_bottom(ed);

  const int16_t before = ed->layout_state;
  const bool wait = ed->text_length > kWaitLength && before == ED_LAYOUT_ALL;
  const int16_t old_height = static_cast<int16_t>(lines[ed->line_count].top - lines[0].top);
  {
    EdWaitCursor cursor(wait);
    relayout(ed, before, update);
  }
  TextScroll* scroll = scroll_when_scrolling(ed);
  if (state.error) {
    // The old lines are back but may not fit the text: laid out again next time.
    ed->layout_state = before;
    if (update) *update = RECT{};
  } else if (scroll && (track_a || track_b)) {
    lines = ed->lines_ptr;
    const int32_t height = lines[ed->line_count].top - lines[0].top;
    // The bar's range follows below.
    scroll->height_adjust = ed_clamp16(scroll->height_adjust - (height - old_height));
  }
  const int16_t bottom = layout_bottom(ed);
  if (win::trace_on("text")) trace_layout(ed, bottom);
  if (scroll && !state.error) {
    // The frame spans the whole text, unscrolled; the bar beside it.
    ed->frame_rect.bottom = ed_clamp16(bottom - ed_scroll_adjust(ed));
    ed_place_scroll_bar(ed);
    if (ed->active && scroll->scroll_to_caret) ed_scroll_to_caret(ed);
  }
  return bottom;
}

int16_t ed_layout_error() { return state.error; }

// --- Measuring and mapping ----------------------------------------------------------------

int16_t ed_measure(TextEdit* ed, int16_t offset, int16_t count) {
  if (!ed || count <= 0) return 0;
  EdLock lock(ed);
  if (!ed->text_ptr || !ed->runs_ptr) return 0;
  EdDcScope dc(ed, 0, EdDcTake::screen);
  const int32_t from = std::clamp<int32_t>(offset, 0, ed->text_length);
  const int32_t to = std::clamp<int32_t>(int32_t{offset} + count, from, ed->text_length);
  Meter meter(ed);
  return ed_clamp16(meter.width(from, to));
}

int32_t ed_text_width(HDC hdc, const char* text, int32_t count) {
  if (!text || count <= 0) return 0;
  const auto width = static_cast<int32_t>(font_text_extent(hdc, text, ed_clamp16(count)) & 0xFFFF);
  // An extent of INT16_MAX or more may have been cut to 16 bits: the halves
  // are measured apart, which gives the same sum (extents add up).
  if (width < INT16_MAX) return width;
  const int32_t half = ed_char_boundary(text, count / 2);
  if (half <= 0 || half >= count) return width;  // one character
  return ed_text_width(hdc, text, half) + ed_text_width(hdc, text + half, count - half);
}

void ed_paragraph_at(TextEdit* ed, int16_t offset, TextParagraph* out) {
  if (!out) return;
  *out = TextParagraph{};
  if (!ed) return;
  const int16_t style = ed_style_at(ed, offset);
  const int16_t file = ed->style_file;
  const int16_t margin = txtstyle_left_margin(style, file);
  out->alignment = txtstyle_alignment(style, file);
  out->left = static_cast<int16_t>(ed->view_rect.left + margin);
  out->right = static_cast<int16_t>(ed->view_rect.right - txtstyle_right_margin(style, file));
  int32_t indent = txtstyle_indent(style, file);
  // The indent leaves room on its line, and never starts it left of the
  // frame (a narrow frame would otherwise push the first line out of it).
  if (indent > out->right - out->left - kIndentRoom) indent = out->right - out->left - kIndentRoom;
  if (margin + indent < 0) indent = -margin;
  out->indent = ed_clamp16(indent);
  out->tab_origin = ed->view_rect.left;
  out->tabs = txtstyle_tabs(style, file, &out->tab_count);
}

int16_t ed_tab_stop(TextEdit* ed, const TextParagraph* paragraph, int16_t x, int16_t after_tab,
                    int16_t line_end) {
  if (!ed || !paragraph) return -1;
  EdLock lock(ed);
  if (!ed->text_ptr || !ed->runs_ptr) return -1;
  EdDcScope dc(ed, 0, EdDcTake::screen);
  Meter meter(ed);
  return ed_clamp16(tab_stop(ed, meter, *paragraph, x, after_tab, line_end));
}

int16_t ed_line_justify(TextEdit* ed, int16_t line, const TextParagraph* paragraph,
                        EdJustify* out) {
  if (out) *out = EdJustify{};
  if (!ed || !paragraph || !out || paragraph->alignment != TXTSTYLE_ALIGN_JUSTIFY) return 0;
  EdLock lock(ed);
  if (!ed->text_ptr || !ed->lines_ptr || line < 0 || line + 1 >= ed->line_count) return 0;
  const char* text = ed->text_ptr;
  const int32_t start = line_start(ed, line);
  const int32_t end = line_end(ed, line);
  if (end <= start || text[end - 1] == kCr) return 0;
  int32_t first = start;
  int32_t last = start;  // after the last non-blank character
  for (int32_t i = start; i < end; i += ed_char_bytes(text, i, end)) {
    if (text[i] == kTab) first = i + 1;
    if (!ed_is_blank(text + i)) last = i + ed_char_bytes(text, i, end);
  }
  if (last < first) last = first;
  int16_t gaps = 0;
  for (int32_t i = first; i < last; i += ed_char_bytes(text, i, last))
    if (ed_gap_at(ed, static_cast<int16_t>(i))) ++gaps;
  if (gaps == 0) return 0;
  EdDcScope dc(ed, 0, EdDcTake::screen);
  Meter meter(ed);
  // The natural x after the trimmed line, TABs at their stops.
  int32_t x = ed->lines_ptr[line].left;
  int32_t segment = start;
  int32_t segment_x = x;
  for (int32_t i = start; i < last; i += ed_char_bytes(text, i, last)) {
    if (text[i] != kTab) continue;
    x = segment_x + meter.width(segment, i);
    const int32_t stop = tab_stop(ed, meter, *paragraph, x, i + 1, end);
    segment = i + 1;
    segment_x = stop < 0 ? x : stop;
  }
  x = segment_x + meter.width(segment, last);
  *out = EdJustify{.gaps = gaps,
                   .slack = ed_clamp16(paragraph->right - x),
                   .first = static_cast<int16_t>(first),
                   .end = static_cast<int16_t>(last)};
  return 1;
}

int16_t ed_gap_pixels(const EdJustify* justify, int16_t k) {
  if (!justify || justify->gaps <= 0 || k < 1 || k > justify->gaps) return 0;
  const int32_t gaps = justify->gaps;
  const int32_t per = int32_t{justify->slack} * 1024 / gaps;
  const auto cumulative = [&](int32_t n) { return (per * n + 512) / 1024; };
  const int32_t pixels =
      k == gaps ? justify->slack - cumulative(gaps - 1) : cumulative(k) - cumulative(k - 1);
  return ed_clamp16(std::max<int32_t>(pixels, 0));
}

int16_t ed_gap_at(TextEdit* ed, int16_t offset) {
  if (!ed) return 0;
  EdLock lock(ed);
  if (!ed->text_ptr || offset < 0 || offset >= ed->text_length) return 0;
  const char* text = ed->text_ptr;
  if (ed_is_blank(text + offset)) return 1;
  if (!ed_dbcs()) return 0;
  const int32_t next = offset + ed_char_bytes(text, offset, ed->text_length);
  if (next >= ed->text_length || ed_is_blank(text + next)) return 0;
  // A break where the next line begins is the line's end, not a gap.
  if (ed->lines_ptr) {
    const int16_t line = ed_line_holding(ed, next);
    if (ed->lines_ptr[line].start == next) return 0;
  }
  return ed_break_allowed(text, offset, next, ed->text_length, ED_WORD_NO_BREAK_RULES);
}

int16_t ed_point_to_offset(TextEdit* ed, HDC hdc, int16_t y, int16_t x, int16_t mode,
                           int16_t* justified) {
  state.rounded = 0;
  if (justified) *justified = 0;
  if (!ed) return -1;
  EdLock lock(ed);
  if (!ed->text_ptr || !ed->lines_ptr || !ed->runs_ptr) return -1;
  EdDcScope dc(ed, hdc, EdDcTake::window);
  ed->at_line_end = 0;
  const TextLine* lines = ed->lines_ptr;
  const int16_t miss = mode == ED_HIT_EXACT || mode == ED_HIT_GAP ? -1 : 0;
  if (y < lines[0].top) return miss == -1 ? -1 : 0;
  if (y >= lines[ed->line_count].top) return miss == -1 ? -1 : ed->text_length;
  const int16_t line = line_at_top(ed, y);
  TextParagraph p{};
  ed_paragraph_of_line(ed, line, &p);
  if (justified) *justified = p.alignment == TXTSTYLE_ALIGN_JUSTIFY ? 1 : 0;
  if (x < lines[line].left) return miss == -1 ? -1 : lines[line].start;
  Meter meter(ed);
  // Justified gaps are as wide as drawn in every mode.
  const LineWalk w = walk_line(ed, meter, line, true);
  // The characters wholly within x (and one pixel) are consumed.
  const int32_t reach = int32_t{x} + 1;
  size_t k = 0;
  while (k + 1 < w.x.size() && w.x[k + 1] <= reach) ++k;
  int32_t result = w.at[k];
  if (k + 1 >= w.x.size()) {
    if (miss == -1) return -1;
    result = w.end;
  } else if (mode == ED_HIT_NEAREST) {
    if (w.x[k + 1] - reach < reach - w.x[k]) {
      result = std::min(w.at[k + 1], w.end);
      state.rounded = 1;
    }
  } else if (w.widened[k] > 0 && w.x[k + 1] - w.widened[k] <= reach) {
    // Past the character, in the widened part of the gap after it: on no
    // character, unless the gap counts as the character before it.
    if (mode != ED_HIT_GAP) return -1;
  }
  if (result >= w.visible_end && w.end > w.start) {
    if (w.visible_end < w.end) {
      result = w.visible_end;  // before the CR
    } else {
      result = w.end;
      ed->at_line_end = 1;
    }
  }
  return static_cast<int16_t>(result);
}

int16_t ed_point_rounded() { return state.rounded; }

void ed_caret_rect(TextEdit* ed, int16_t offset, RECT* out, int16_t justified) {
  if (!out) return;
  *out = RECT{};
  if (!ed) return;
  EdLock lock(ed);
  if (!ed->text_ptr || !ed->lines_ptr || !ed->runs_ptr) return;
  EdDcScope dc(ed, 0, EdDcTake::screen);
  const int32_t a = std::clamp<int32_t>(offset, 0, ed->text_length);
  int16_t line = ed_line_holding(ed, a);
  if (ed->at_line_end && line > 0 && ed->lines_ptr[line].start == a) --line;
  Meter meter(ed);
  const LineWalk w = walk_line(ed, meter, line, justified != 0);
  int32_t x = w.x.back();
  for (size_t k = 0; k < w.at.size(); ++k) {
    if (w.at[k] >= a) {
      x = w.x[k];
      break;
    }
  }
  if (ed->text_length == 0) {
    TextParagraph p{};
    ed_paragraph_at(ed, 0, &p);
    x = std::max<int32_t>(x, p.left + p.indent);
  }
  *out = RECT{.left = ed_clamp16(x),
              .top = ed->lines_ptr[line].top,
              .right = ed_clamp16(x + 1),
              .bottom = ed->lines_ptr[line + 1].top};
}

int16_t ed_line_of_offset(TextEdit* ed, int16_t offset) {
  if (!ed) return 0;
  RECT caret{};
  ed_caret_rect(ed, offset, &caret, 0);
  return ed_line_at_y(ed, caret.top);
}

int16_t ed_line_at_y(TextEdit* ed, int16_t y) {
  if (!ed) return 0;
  EdLock lock(ed);
  const TextLine* lines = ed->lines_ptr;
  if (!lines || ed->line_count < 1) return 0;
  return line_at_top(ed, y);
}

// The cursor module's wait cursor; a hidden pointer stays hidden.
EdWaitCursor::EdWaitCursor(bool on) : on_(on && curs_hide_count() >= 0) {
  if (!on_) return;
  curs_get(&before_);
  curs_set_by_id(kWaitCursor);
}

EdWaitCursor::~EdWaitCursor() {
  if (on_) curs_show_ref(before_.file, &before_);
}

EdSystemWaitCursor::EdSystemWaitCursor() : before_(win::GetCursor()) {
  // The system's hourglass, outside the cursor module's state: the cursor
  // shown before comes back whoever chose it.
  win::SetCursor(win::LoadCursor(0, win::IDC_WAIT));
}

EdSystemWaitCursor::~EdSystemWaitCursor() { win::SetCursor(before_); }
