// The text editor record: creation, the lock protocol, selection, editing,
// keys, mouse and scrolling.
//
// The arrays live in blocks, and the published pointers are the blocks'
// addresses. The text and line blocks stay within 65,536 bytes and keep
// theirs; run and span blocks may pass that size and move when resized, so
// every resize publishes the new addresses, and the lookups of runs and
// spans read the blocks themselves (ed_runs_of, ed_spans_of).
// A scrolling text's position lives in its scroll bar and, as the bar
// reports it, in the scroll record: the bar's notification moves the lines
// and redraws the frame.
#include "display/ed.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/mem/set.h"
#include "core/mem/stub.h"
#include "core/text/ini.h"
#include "display/ed_private.h"
#include "display/screen.h"
#include "display/txtstyle.h"
#include "expr/matchtx.h"
#include "ext/services.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"
#include "win/kernel/module.h"

namespace {

constexpr char kCr = '\r';
constexpr uint8_t kFirstPrintable = 32;
constexpr uint8_t kDelete = 127;
constexpr uint8_t kTab = 9;
constexpr int16_t kBackspace = 8;

// Virtual keys of the navigation block and Delete.
constexpr int16_t kVkPrior = 33;
constexpr int16_t kVkNext = 34;
constexpr int16_t kVkEnd = 35;
constexpr int16_t kVkHome = 36;
constexpr int16_t kVkLeft = 37;
constexpr int16_t kVkUp = 38;
constexpr int16_t kVkRight = 39;
constexpr int16_t kVkDown = 40;
constexpr int16_t kVkDelete = 46;

// Ctrl+End goes past any text; the selection clamps it to the length.
constexpr int32_t kFarEnd = 32767;

// What an empty replacement leaves, hidden, so the range keeps a character.
constexpr char kPlaceholder[] = "{";

// The smallest visible height of a scrolling text: the bar's own minimum.
constexpr int16_t kMinVisibleHeight = SSB_MIN_HEIGHT;

// The scroll bar's steps of a text, in pixels.
constexpr int16_t kScrollSlowStep = 5;
constexpr int16_t kScrollFastStep = 30;

// Word-stepping flags of double-byte mode.
constexpr int16_t kWordBlanksOnly = ED_WORD_SAME_CLASS | ED_WORD_WIDE_CLASSES;  // 40
constexpr int16_t kWordPunctuation = ED_WORD_SAME_CLASS;                        // 8

// The placeholder trail byte that lets the next-character step tell a
// lead byte typed alone.
constexpr char kTrailPlaceholder = '@';

// WINNLSEnableIME(window, enable).
using EnableIme = win::BOOL (*)(win::HWND, win::BOOL);

struct State {
  // The input-method service: looked for once.
  int16_t ime_failed = 0;
  win::HINSTANCE ime_module = 0;
  EnableIme ime_enable = nullptr;
  int32_t ime_loads = 0;
  // A double-byte character being typed byte by byte, into `held_for`.
  char held[4] = {};
  int16_t held_count = 0;
  int16_t held_needed = 0;
  const TextEdit* held_for = nullptr;
  // Set while the editor puts its own position into its bar: the bar's
  // notifications are not news then.
  bool bar_quiet = false;
  // Editors made and not yet freed: the runs' fonts are kept while any
  // lives.
  int32_t live_editors = 0;
};
State state;

// --- Small helpers --------------------------------------------------------------------

// Lines whose entries (and the closing one) the block really holds.
int16_t line_total(const TextEdit* ed) {
  const int32_t held = mem_size(ed->lines) / static_cast<int32_t>(sizeof(TextLine)) - 1;
  return ed_clamp16(std::max<int32_t>(0, std::min<int32_t>(ed->line_count, held)));
}

int16_t height_adjust(const TextEdit* ed) {
  const TextScroll* s = ed_scroll_record(ed);
  return s ? s->height_adjust : 0;
}

void set_scroll_to_caret(TextEdit* ed) {
  if (TextScroll* s = ed_scroll_record(ed)) s->scroll_to_caret = 1;
}

// The offset after the character at `at`.
int32_t next_char(TextEdit* ed, int32_t at) {
  const int32_t length = ed->text_length;
  if (at >= length) return length;
  return at + ed_char_bytes(ed_text_of(ed), at, length);
}

// True when a line start at `start` still lies between two characters:
// edits change the text only from layout_state on, so the starts up to it
// (all of them while the lines are valid or only moved) are where the
// layout broke the text.
bool start_on_boundary(const TextEdit* ed, int32_t start) {
  if (ed->layout_state == ED_LAYOUT_MOVED) return true;
  return ed->layout_state >= 0 && start <= ed->layout_state;
}

// The offset of the character before `at`; in double-byte mode found by
// walking whole characters from the start of the caret's line (the line
// before the first one starting at or after `at`).
int32_t prev_char(TextEdit* ed, int32_t at) {
  if (at <= 0) return 0;
  if (!ed_dbcs()) return at - 1;
  const TextLine* lines = ed_lines_of(ed);
  const int16_t n = line_total(ed);
  int32_t first = 0;
  while (first < n && lines[first].start < at) ++first;
  int32_t p = first > 0 ? lines[first - 1].start : 0;
  // A start of stale lines may lie past the caret or inside a character:
  // the text's start is a boundary too.
  if (p < 0 || p >= at || !start_on_boundary(ed, p)) p = 0;
  int32_t prev = p;
  while (p < at) {
    prev = p;
    p = next_char(ed, p);
  }
  return prev;
}

// Where the caret is drawn: the layout tells a justified line itself.
void caret_rect_at(TextEdit* ed, int32_t offset, win::RECT* out) {
  ed_caret_rect(ed, ed_clamp16(offset), out, 1);
}

void invert(TextEdit* ed, int32_t start, int32_t end) {
  if (start >= end) return;
  ed_invert_range(ed, ed->hdc, ed_clamp16(start), ed_clamp16(end));
}

// Lines move with the text (a scroll, a pending move), each coordinate
// stopping at the 16-bit range.
void move_lines(TextEdit* ed, int16_t dx, int16_t dy) {
  TextLine* lines = ed_lines_of(ed);
  const int16_t n = line_total(ed);
  for (int32_t i = 0; i <= n; ++i) {
    lines[i].top = ed_clamp16(lines[i].top + dy);
    lines[i].baseline = ed_clamp16(lines[i].baseline + dy);
    lines[i].left = ed_clamp16(lines[i].left + dx);
  }
}

// --- Scrolling helpers ------------------------------------------------------------------

int16_t first_visible_line(const TextEdit* ed) {
  const TextLine* lines = ed_lines_of(ed);
  const int16_t n = line_total(ed);
  for (int16_t i = 0; i < n; ++i)
    if (lines[i].top >= ed->frame_rect.top) return i;
  return static_cast<int16_t>(std::max(0, n - 1));
}

// The last line that is wholly visible (the first visible one when none is).
int16_t last_visible_line(const TextEdit* ed) {
  const TextLine* lines = ed_lines_of(ed);
  const int16_t n = line_total(ed);
  const int16_t first = first_visible_line(ed);
  win::RECT visible{};
  ed_visible_rect(ed, &visible);
  int16_t last = first;
  for (int16_t i = first; i < n; ++i)
    if (lines[i + 1].top <= visible.bottom) last = i;
  return last;
}

void redraw(TextEdit* ed, const win::RECT& area) {
  if (ed->redraw_callback) {
    ed->redraw_callback(ed->redraw_context, &area);
  } else {
    screen_invalidate(&area, 2);
  }
}

// The visible part and the bar beside it, whose thumb moved.
void redraw_frame(TextEdit* ed, int16_t notify) {
  win::RECT area{};
  ed_visible_rect(ed, &area);
  redraw(ed, area);
  const TextScroll* s = ed_scroll_record(ed);
  if (s && s->bar && ed->scrolling) {
    win::RECT bar{};
    ed_scroll_bar_rect(ed, &bar);
    redraw(ed, bar);
  }
  if (notify) screen_flush();
}

// What the scroll bar's notification does for a new position.
void scroll_moved(TextEdit* ed, int16_t old_position, int16_t position, int16_t notify) {
  if (old_position == position) return;
  EdLock lock(ed);
  move_lines(ed, 0, static_cast<int16_t>(old_position - position));
  ed->view_rect.top = static_cast<int16_t>(ed->frame_rect.top - position);
  if (ed->view_rect.bottom != ED_NO_HEIGHT)
    ed->view_rect.bottom = static_cast<int16_t>(ed->frame_rect.bottom - position);
  redraw_frame(ed, notify);
}

// The largest scroll position: the hidden part of the text.
int16_t scroll_maximum(const TextEdit* ed) {
  const int16_t adjust = height_adjust(ed);
  return adjust < 0 ? ed_clamp16(-static_cast<int32_t>(adjust)) : int16_t{0};
}

// The bar's notification: a new position in pixels.
void scroll_notified(ScrollBar*, int32_t position, int16_t flag, void* context) {
  auto* ed = static_cast<TextEdit*>(context);
  TextScroll* s = ed ? ed_scroll_record(ed) : nullptr;
  if (!s || state.bar_quiet) return;
  const int16_t old = s->position;
  s->position = ed_clamp16(std::max<int32_t>(position, 0));
  scroll_moved(ed, old, s->position, flag);
}

// The bar draws on the DC of the operation in progress, else on its own.
win::HDC scroll_bar_dc(void* context) {
  const auto* ed = static_cast<const TextEdit*>(context);
  return ed ? ed->hdc : win::HDC{0};
}

void place_bar_rect(TextEdit* ed, ScrollBar* bar) {
  win::RECT r{};
  ed_scroll_bar_rect(ed, &r);
  ssb_set_rect(bar, r.left, r.top, static_cast<int16_t>(r.right - r.left),
               static_cast<int16_t>(r.bottom - r.top));
}

// The visible height of a new scroll record, snapped to line boundaries.
int16_t snap_visible_height(TextEdit* ed, int16_t asked) {
  asked = std::max(asked, kMinVisibleHeight);
  const int16_t n = line_total(ed);
  if (ed->layout_state != ED_LAYOUT_VALID || n <= 0) return asked;
  const TextLine* lines = ed_lines_of(ed);
  const int32_t top = ed->frame_rect.top;
  const int32_t want = top + asked;
  const int32_t text_bottom = lines[n].top;
  int32_t bottom = want;
  if (want >= text_bottom) {
    const int32_t step = std::max<int32_t>(1, lines[n].top - lines[n - 1].top);
    bottom = text_bottom;
    while (bottom < want) bottom += step;
  } else {
    for (int16_t i = 0; i < n; ++i) {
      if (lines[i + 1].top >= want) {
        bottom = lines[i + 1].top;
        break;
      }
    }
  }
  return ed_clamp16(std::max<int32_t>(kMinVisibleHeight, bottom - top));
}

// --- Word rule of single-byte mode -------------------------------------------------------

bool word_char(TextEdit* ed, int32_t at, int16_t blanks_only) {
  if (at < 0 || at >= ed->text_length) return false;
  const char* c = ed_text_of(ed) + at;
  if (static_cast<uint8_t>(*c) <= kFirstPrintable) return false;
  if (blanks_only) return true;
  // The punctuation test looks at one character: give it a terminated copy.
  const char one[2] = {*c, 0};
  return !matchtx_is_punct(one);
}

// The word around an offset for the mouse: a mapping that rounded to the
// next character stands for the character before.
int32_t word_origin(TextEdit* ed, int32_t offset) {
  return ed_point_rounded() && offset > 0 ? prev_char(ed, offset) : offset;
}

// --- Editing bookkeeping ------------------------------------------------------------

// Where typed text takes the style of the run after it: a paragraph's
// start other than the text's end, or anywhere in an empty text.
bool insertion_at_paragraph_start(const TextEdit* ed, int32_t at) {
  const int32_t length = ed->text_length;
  return length == 0 || (at != length && ed_paragraph_start(ed, at));
}

// Splices the text block, which then holds a NUL after the characters
// (walks that look one character ahead stop there); a source inside the
// block is copied first. False (nothing changed) when it cannot grow.
bool splice_text(TextEdit* ed, int32_t at, int32_t remove, const char* source, int32_t insert) {
  const char* from = source;
  MemBlockOwner copy;
  char* base = ed_text_of(ed);
  const int32_t size = mem_size(ed->text);
  if (source && source >= base && source < base + size) {
    copy.reset(mem_dup_bytes(source, insert));
    if (!copy) return false;
    from = reinterpret_cast<const char*>(copy.get());
  }
  const int32_t length = ed->text_length;
  const int32_t after = length - remove + insert;
  if (after + 1 > size && !mem_resize_in_place(ed->text, after + 1, MEM_ZEROINIT)) return false;
  base = ed_text_of(ed);
  mem_move(base + at + insert, base + at + remove, length - at - remove);
  if (from) mem_copy(base + at, from, insert);
  base[after] = 0;
  if (after + 1 < size) mem_resize_in_place(ed->text, after + 1, 0);
  ed_publish(ed);
  return true;
}

// Inserts a run copying `index` at index + 1, starting at `start`.
void split_run(TextEdit* ed, int16_t index, int16_t start) {
  TextRun* runs = ed_runs_of(ed);
  const int32_t tail = ed->run_count - index - 1;
  std::memmove(&runs[index + 2], &runs[index + 1], static_cast<size_t>(tail) * sizeof(TextRun));
  runs[index + 1] = runs[index];
  runs[index + 1].start = start;
  ++ed->run_count;
}

// Runs left without characters by a replacement give way: of runs starting
// at one offset the last stays, and runs at the text's end go (the first
// run stays at 0).
void drop_empty_runs(TextEdit* ed) {
  TextRun* runs = ed_runs_of(ed);
  int32_t kept = 0;
  for (int32_t i = 0; i < ed->run_count; ++i) {
    if (i + 1 < ed->run_count && runs[i + 1].start == runs[i].start) continue;
    if (kept > 0 && runs[i].start >= ed->text_length) continue;
    runs[kept++] = runs[i];
  }
  ed->run_count = static_cast<int16_t>(kept);
}

// The placeholder at `at` gets a hidden run of its own, so the text around
// it stays visible.
void hide_placeholder(TextEdit* ed, int16_t at) {
  int16_t r = ed_run_at(ed, at);
  if (ed_runs_of(ed)[r].start < at) {
    split_run(ed, r, at);
    ++r;
  }
  const int32_t next = r + 1 < ed->run_count ? ed_runs_of(ed)[r + 1].start : ed->text_length;
  if (next > at + 1) split_run(ed, r, static_cast<int16_t>(at + 1));
  ed_runs_of(ed)[r].flags = static_cast<int16_t>(ed_runs_of(ed)[r].flags | ED_RUN_HIDDEN);
}

// A byte held of a double-byte character is let go: the key, click or
// focus change in between ends the character.
void drop_held() {
  state.held_count = 0;
  state.held_for = nullptr;
}

// --- The input method ----------------------------------------------------------------

int16_t ime_switch(int16_t active) {
  if (state.ime_failed) return 0;
  if (!state.ime_enable) {
    ++state.ime_loads;
    constexpr char kLibrary[] = "WINNLS.DLL";
    char path[INI_PATH_SIZE];
    const int folder = ini_system_folder(path, sizeof path);
    win::HINSTANCE module = 0;
    if (folder > 0 && folder + static_cast<int>(sizeof kLibrary) <= INI_PATH_SIZE) {
      std::strcpy(path + folder, kLibrary);
      module = dll_load(path);
    }
    win::FARPROC proc = module ? win::GetProcAddress(module, "WINNLSEnableIME") : nullptr;
    if (!proc) {
      if (module) dll_free(module);
      state.ime_failed = 1;
      stub_note("input method");
      return 0;
    }
    state.ime_module = module;
    state.ime_enable = reinterpret_cast<EnableIme>(proc);
  }
  return static_cast<int16_t>(state.ime_enable(0, active ? 1 : 0));
}

}  // namespace

// --- Shared helpers ------------------------------------------------------------------------

bool ed_dbcs() {
  const uint8_t charset = win::host_config().charset;
  return charset == win::SHIFTJIS_CHARSET || charset == win::HANGEUL_CHARSET ||
         charset == win::CHINESEBIG5_CHARSET;
}

int16_t ed_clamp16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

int32_t ed_char_bytes(const char* text, int32_t offset, int32_t end) {
  if (!text || offset < 0 || offset + 1 >= end || !ed_dbcs()) return 1;
  return text[offset + 1] && win::IsDBCSLeadByte(static_cast<uint8_t>(text[offset])) ? 2 : 1;
}

char* ed_text_of(const TextEdit* ed) { return reinterpret_cast<char*>(ed->text); }
TextRun* ed_runs_of(const TextEdit* ed) { return reinterpret_cast<TextRun*>(ed->runs); }
TextSpan* ed_spans_of(const TextEdit* ed) { return reinterpret_cast<TextSpan*>(ed->spans); }
TextLine* ed_lines_of(const TextEdit* ed) { return reinterpret_cast<TextLine*>(ed->lines); }
TextScroll* ed_scroll_record(const TextEdit* ed) {
  return reinterpret_cast<TextScroll*>(ed->scroll);
}

void ed_publish(TextEdit* ed) {
  if (!ed) return;
  const bool locked = ed->lock_count > 0;
  ed->text_ptr = locked ? ed_text_of(ed) : nullptr;
  ed->runs_ptr = locked ? ed_runs_of(ed) : nullptr;
  ed->lines_ptr = locked ? ed_lines_of(ed) : nullptr;
  ed->spans_ptr = locked ? ed_spans_of(ed) : nullptr;
  ed->scroll_ptr = ed_scroll_record(ed);
}

int16_t ed_resize_block(MemBlockRef* block, int32_t bytes) {
  if (!block || !*block || bytes < 0) return 0;
  if (bytes == mem_size(*block)) return 1;
  MemBlockRef resized = mem_realloc(*block, bytes, 0);
  if (!resized) return 0;
  *block = resized;
  return 1;
}

int32_t ed_char_boundary(const char* text, int32_t count) {
  if (!text || count <= 0) return 0;
  if (!ed_dbcs()) return count;
  int32_t at = 0;
  while (at < count) {
    const int32_t step = win::IsDBCSLeadByte(static_cast<uint8_t>(text[at])) ? 2 : 1;
    if (at + step > count) break;
    at += step;
  }
  return at;
}

void ed_visible_rect(const TextEdit* ed, win::RECT* out) {
  if (!out) return;
  *out = ed ? ed->frame_rect : win::RECT{};
  if (!ed) return;
  const int16_t adjust = height_adjust(ed);
  if (adjust < 0) out->bottom = static_cast<int16_t>(out->bottom + adjust);
}

void ed_apply_move(TextEdit* ed) {
  if (!ed || ed->layout_state != ED_LAYOUT_MOVED) return;
  move_lines(ed, ed->move_dx, ed->move_dy);
  ed->move_dx = ed->move_dy = 0;
  ed->layout_state = ED_LAYOUT_VALID;
}

void ed_mark_changed(TextEdit* ed, int16_t offset) {
  if (!ed) return;
  // The lines take the move first, so the edit's lines are laid out where
  // the text now is.
  ed_apply_move(ed);
  if (ed->layout_state == ED_LAYOUT_ALL) return;
  ed->layout_state = std::min(ed->layout_state, std::max<int16_t>(offset, 0));
}

int32_t ed_ime_loads() { return state.ime_loads; }

void ed_input_reset() {
  if (state.ime_module) dll_free(state.ime_module);
  const int32_t live = state.live_editors;
  state = State{};
  state.live_editors = live;
}

// --- The record ----------------------------------------------------------------------------

TextEdit* ed_new(const win::RECT* view, const win::RECT* frame, int16_t style_file,
                 win::HWND window) {
  MemBlockRef block = mem_alloc(sizeof(TextEdit), MEM_MOVABLE | MEM_ZEROINIT);
  if (!block) return nullptr;
  auto* ed = new (block) TextEdit{};
  ++state.live_editors;
  ed->view_rect = view ? *view : win::RECT{};
  ed->frame_rect = frame ? *frame : win::RECT{};
  ed->text = mem_alloc(0, MEM_MOVABLE | MEM_ZEROINIT);
  ed->runs = mem_alloc(sizeof(TextRun), MEM_MOVABLE | MEM_ZEROINIT);
  ed->lines = mem_alloc(2 * sizeof(TextLine), MEM_MOVABLE | MEM_ZEROINIT);
  ed->spans = mem_alloc(0, MEM_MOVABLE | MEM_ZEROINIT);
  ed->pending_styles = set_create();
  if (!ed->text || !ed->runs || !ed->lines || !ed->spans || !ed->pending_styles) {
    ed_free(ed);
    return nullptr;
  }
  *ed_runs_of(ed) = TextRun{.start = 0, .shift = 0, .style = ED_DEFAULT_STYLE, .flags = 0};
  ed->run_count = 1;
  const TextLine first{.start = 0,
                       .top = ed->view_rect.top,
                       .left = ed->view_rect.left,
                       .baseline = ed->view_rect.top};
  ed_lines_of(ed)[0] = first;
  ed_lines_of(ed)[1] = first;
  ed->line_count = 1;
  ed->line_spacing = ED_SINGLE_SPACING;
  ed->draw_mode = ED_MODE_NEW;
  ed->layout_state = ED_LAYOUT_ALL;
  ed->background = 0xFFFFFF;
  ed->border = 1;
  ed->style_file = style_file;
  ed->window = window;
  return ed;
}

void ed_free(TextEdit* ed) {
  if (!ed) return;
  if (state.held_for == ed) drop_held();
  if (ed->caret_shown) ed_destroy_caret(ed);
  mem_free(ed->text);
  mem_free(ed->runs);
  mem_free(ed->lines);
  mem_free(ed->spans);
  set_free(ed->pending_styles);
  if (TextScroll* s = ed_scroll_record(ed)) ssb_free(s->bar);
  mem_free(ed->scroll);
  mem_free(reinterpret_cast<MemBlockRef>(ed));
  // The other editors' runs still use the cached fonts.
  if (--state.live_editors <= 0) {
    state.live_editors = 0;
    ed_release_fonts();
  }
}

void ed_lock(TextEdit* ed) {
  if (!ed) return;
  if (ed->lock_count++ == 0) ed_publish(ed);
}

void ed_unlock(TextEdit* ed) {
  if (!ed || ed->lock_count <= 0) return;
  if (--ed->lock_count == 0) ed_publish(ed);
}

int16_t ed_style_table(const TextEdit* ed) { return ed ? ed->style_file : int16_t{0}; }
int16_t ed_text_length(const TextEdit* ed) { return ed ? ed->text_length : int16_t{0}; }

void ed_get_selection(const TextEdit* ed, int16_t* start, int16_t* end) {
  if (start) *start = ed ? ed->sel_start : int16_t{0};
  if (end) *end = ed ? ed->sel_end : int16_t{0};
}

int16_t ed_get_mode(const TextEdit* ed) { return ed ? ed->draw_mode : int16_t{0}; }
int16_t ed_is_scrolling(const TextEdit* ed) { return ed ? ed->scrolling : int16_t{0}; }
win::HDC ed_current_dc(const TextEdit* ed) { return ed ? ed->hdc : win::HDC{0}; }
int16_t ed_border(const TextEdit* ed) { return ed ? ed->border : int16_t{0}; }
int16_t ed_is_active(const TextEdit* ed) { return ed ? ed->active : int16_t{0}; }

void ed_set_frame_rect(TextEdit* ed, const win::RECT* rect) {
  if (ed && rect) ed->frame_rect = *rect;
}

void ed_get_frame_rect(const TextEdit* ed, win::RECT* out) {
  if (out) *out = ed ? ed->frame_rect : win::RECT{};
}

void ed_set_window(TextEdit* ed, win::HWND window) {
  if (!ed) return;
  ed->window = window;
  if (TextScroll* s = ed_scroll_record(ed)) ssb_set_window(s->bar, window);
}

void ed_invalidate_layout(TextEdit* ed) {
  if (ed) ed->layout_state = ED_LAYOUT_ALL;
}

void ed_set_scroll_adjust(TextEdit* ed, int16_t height) {
  TextScroll* s = ed ? ed_scroll_record(ed) : nullptr;
  if (!s) return;
  s->height_adjust = height;
  ed_place_scroll_bar(ed);
}

int16_t ed_scroll_adjust(const TextEdit* ed) { return ed ? height_adjust(ed) : int16_t{0}; }

void ed_set_redraw_callback(TextEdit* ed, EdRedrawCallback callback, void* context) {
  if (!ed) return;
  ed->redraw_callback = callback;
  ed->redraw_context = context;
}

void ed_set_redraw_context(TextEdit* ed, void* context) {
  if (ed && ed->redraw_callback) ed->redraw_context = context;
}

// --- Rectangles ------------------------------------------------------------------------

void ed_set_view_rect(TextEdit* ed, const win::RECT* rect) {
  if (!ed || !rect) return;
  const win::RECT old = ed->view_rect;
  ed->view_rect = *rect;
  const bool same_width = rect->right - rect->left == old.right - old.left;
  const bool same_height =
      rect->bottom == ED_NO_HEIGHT || rect->bottom - rect->top == old.bottom - old.top;
  if (same_width && same_height && ed->layout_state == ED_LAYOUT_VALID) {
    ed->layout_state = ED_LAYOUT_MOVED;
    ed->move_dx = static_cast<int16_t>(rect->left - old.left);
    ed->move_dy = static_cast<int16_t>(rect->top - old.top);
  } else {
    ed->layout_state = ED_LAYOUT_ALL;
  }
}

void ed_get_outer_rect(const TextEdit* ed, win::RECT* out) {
  if (!out) return;
  *out = ed ? ed->frame_rect : win::RECT{};
  if (!ed) return;
  if (ed->border > 1) {
    --out->left;
    --out->top;
    ++out->right;
    ++out->bottom;
  }
  if (ed->scrolling && ed->scroll)
    out->right = static_cast<int16_t>(out->right + ED_SCROLL_BAR_WIDTH);
  out->bottom = static_cast<int16_t>(out->bottom + height_adjust(ed));
}

void ed_get_full_rect(const TextEdit* ed, win::RECT* out) {
  if (!out) return;
  *out = ed ? ed->frame_rect : win::RECT{};
  if (!ed || !ed->scroll) return;
  // The bar counts only where the outer rectangle counts it, so that the
  // bounds a text object reports and is given back keep its frame.
  if (ed->scrolling) out->right = static_cast<int16_t>(out->right + ED_SCROLL_BAR_WIDTH);
  out->bottom = static_cast<int16_t>(out->bottom + height_adjust(ed));
}

void ed_set_full_rect(TextEdit* ed, const win::RECT* rect) {
  if (!ed || !rect) return;
  ed->frame_rect = *rect;
  if (!ed->scroll) return;
  if (ed->scrolling) ed->frame_rect.right = static_cast<int16_t>(rect->right - ED_SCROLL_BAR_WIDTH);
  ed->frame_rect.bottom = static_cast<int16_t>(rect->bottom - height_adjust(ed));
}

// --- Text and selection ---------------------------------------------------------------

namespace {

// [start, end) clamped into the text, end at least start.
void clamp_range(const TextEdit* ed, int32_t* start, int32_t* end) {
  const int32_t length = ed->text_length;
  *start = std::clamp<int32_t>(*start, 0, length);
  *end = std::clamp<int32_t>(*end, *start, length);
}

}  // namespace

MemBlockRef ed_copy_text(TextEdit* ed, int32_t start, int32_t end) {
  if (!ed) return nullptr;
  clamp_range(ed, &start, &end);
  MemBlockRef block = mem_alloc(end - start + 1, MEM_MOVABLE | MEM_ZEROINIT);
  if (!block) return nullptr;
  EdLock lock(ed);
  mem_copy(block, ed_text_of(ed) + start, end - start);
  return block;
}

int32_t ed_read_text(TextEdit* ed, int32_t start, int32_t end, char* buffer, int32_t size) {
  if (!ed || !buffer || size < 1) return 0;
  clamp_range(ed, &start, &end);
  EdLock lock(ed);
  const char* from = ed_text_of(ed) + start;
  int32_t count = end - start;
  if (count > size - 1) count = ed_char_boundary(from, size - 1);
  mem_copy(buffer, from, count);
  buffer[count] = 0;
  return count;
}

void ed_set_selection(TextEdit* ed, win::HDC hdc, int32_t start, int32_t end) {
  if (!ed) return;
  if (!ed->active && start == 0 && end >= ed->text_length) {
    ed->sel_start = 0;
    ed->sel_end = ed->text_length;
    return;
  }
  EdDcScope scope(ed, hdc, EdDcTake::none);
  ed_select(ed, start, end);
}

void ed_select(TextEdit* ed, int32_t start, int32_t end) {
  if (!ed) return;
  clamp_range(ed, &start, &end);
  if (ed->active) {
    EdLock lock(ed);
    EdDcScope dc(ed, 0, EdDcTake::window);
    const int32_t old_start = ed->sel_start, old_end = ed->sel_end;
    if (old_start < end && start < old_end) {
      // Only what leaves and what joins the highlight changes.
      invert(ed, std::min(old_start, start), std::max(old_start, start));
      invert(ed, std::min(old_end, end), std::max(old_end, end));
    } else {
      invert(ed, old_start, old_end);
      invert(ed, start, end);
    }
  }
  ed->sel_start = static_cast<int16_t>(start);
  ed->sel_end = static_cast<int16_t>(end);
  ed_place_caret(ed);
}

int16_t ed_delete_selection(TextEdit* ed) {
  if (!ed) return 0;
  int32_t s = ed->sel_start, e = ed->sel_end;
  clamp_range(ed, &s, &e);
  const int32_t n = e - s;
  if (n <= 0) return 0;
  EdLock lock(ed);
  if (!splice_text(ed, s, n, nullptr, 0)) return 0;
  ed->text_length = static_cast<int16_t>(ed->text_length - n);
  ed->sel_start = ed->sel_end = static_cast<int16_t>(s);
  ed_mark_changed(ed, static_cast<int16_t>(s));
  const auto pull = [&](int16_t* boundary) {
    if (*boundary > s) *boundary = static_cast<int16_t>(std::max<int32_t>(*boundary - n, s));
  };
  TextSpan* spans = ed_spans_of(ed);
  for (int32_t i = 0; i < ed->span_count; ++i) {
    pull(&spans[i].start);
    pull(&spans[i].end);
  }
  TextRun* runs = ed_runs_of(ed);
  for (int32_t i = 0; i < ed->run_count; ++i) pull(&runs[i].start);
  if (!ed->keep_runs) ed_merge_runs(ed);
  set_scroll_to_caret(ed);
  return static_cast<int16_t>(n);
}

void ed_insert(TextEdit* ed, const char* text, int32_t count) {
  if (!ed || !text || count <= 0) return;
  EdLock lock(ed);
  const int32_t length = ed->text_length;
  const int32_t a = std::clamp<int32_t>(ed->sel_start, 0, length);
  const int32_t room = ED_MAX_TEXT - length;
  // The cut keeps whole characters.
  if (count > room) count = ed_char_boundary(text, std::max<int32_t>(room, 0));
  if (count <= 0) return;
  const bool paragraph = insertion_at_paragraph_start(ed, a);
  // Text typed right at the end of a hidden run (the placeholder of an
  // emptied range) is not hidden with it: it joins the run after it, or
  // without one a visible run of the hidden run's style.
  const int16_t before = a > 0 ? ed_run_at(ed, static_cast<int16_t>(a - 1)) : int16_t{0};
  const bool after_hidden =
      !paragraph && a > 0 && (ed_runs_of(ed)[before].flags & ED_RUN_HIDDEN) &&
      (before + 1 < ed->run_count ? ed_runs_of(ed)[before + 1].start == a : a == length);
  const bool new_run = after_hidden && before + 1 == ed->run_count;
  if (new_run) {
    // Made room for first, so that a failure changes nothing.
    const int32_t needed = (ed->run_count + 1) * static_cast<int32_t>(sizeof(TextRun));
    if (mem_size(ed->runs) < needed) {
      if (!ed_resize_block(&ed->runs, needed)) return;
      ed_publish(ed);
    }
  }
  if (!splice_text(ed, a, 0, text, count)) return;
  ed_mark_changed(ed, static_cast<int16_t>(a));
  const auto n = static_cast<int16_t>(count);
  TextSpan* spans = ed_spans_of(ed);
  for (int32_t i = 0; i < ed->span_count; ++i) {
    TextSpan& s = spans[i];
    if (paragraph) {
      // Typed at a paragraph's start: it joins the span starting there.
      if (a < s.start) s.start = static_cast<int16_t>(s.start + n);
      if (a < s.end) s.end = static_cast<int16_t>(s.end + n);
    } else {
      // Typed right after a span it joins it; right before one it stays out.
      if (s.start >= a && s.start != 0) s.start = static_cast<int16_t>(s.start + n);
      if (s.end >= a) s.end = static_cast<int16_t>(s.end + n);
    }
  }
  TextRun* runs = ed_runs_of(ed);
  const bool joins_next = paragraph || after_hidden;
  for (int32_t i = ed->run_count - 1; i >= 0; --i) {
    if (runs[i].start > a || (!joins_next && runs[i].start == a)) {
      runs[i].start = static_cast<int16_t>(runs[i].start + n);
    } else {
      break;
    }
  }
  if (new_run) {
    split_run(ed, before, static_cast<int16_t>(a));
    TextRun& made = ed_runs_of(ed)[before + 1];
    made.flags = static_cast<int16_t>(made.flags & ~ED_RUN_HIDDEN);
  }
  ed->text_length = static_cast<int16_t>(length + n);
  ed->sel_start = ed->sel_end = static_cast<int16_t>(a + n);
  ed->pending_flag = 0;
  set_scroll_to_caret(ed);
}

void ed_replace_selection(TextEdit* ed, const char* text, int32_t count) {
  if (!ed) return;
  EdDcScope dc(ed, 0, EdDcTake::window);
  ed_delete_selection(ed);
  if (count > 0) ed_insert(ed, text, count);
}

void ed_replace_range(TextEdit* ed, const char* text, int16_t start, int16_t end) {
  if (!ed) return;
  EdLock lock(ed);
  int32_t s = start, e = end;
  clamp_range(ed, &s, &e);
  const char* insert = text ? text : "";
  int32_t n = static_cast<int32_t>(strnlen(insert, ED_MAX_TEXT + 1));
  const bool placeholder = n == 0;
  if (placeholder) {
    insert = kPlaceholder;
    n = 1;
  }
  const int32_t room = ED_MAX_TEXT - (ed->text_length - (e - s));
  if (n > room) n = ed_char_boundary(insert, std::max<int32_t>(room, 0));
  // Room for the two runs the placeholder may split off, so that a failure
  // changes nothing.
  const int32_t runs_needed = (ed->run_count + 2) * static_cast<int32_t>(sizeof(TextRun));
  if (placeholder && mem_size(ed->runs) < runs_needed) {
    if (!ed_resize_block(&ed->runs, runs_needed)) return;
    ed_publish(ed);
  }
  if (!splice_text(ed, s, e - s, insert, n)) return;
  const int32_t d = n - (e - s);
  ed->text_length = static_cast<int16_t>(ed->text_length + d);
  if (s < ed->sel_start)
    ed->sel_start = static_cast<int16_t>(std::max<int32_t>(ed->sel_start + d, s));
  if (s < ed->sel_end)
    ed->sel_end = static_cast<int16_t>(std::max<int32_t>(ed->sel_end + d, ed->sel_start));
  const int32_t new_end = s + n;
  // A boundary after the range moves with it; one inside it (its text is
  // gone) ends up at most at the new text's end.
  const auto move = [&](int16_t* boundary, bool is_end) {
    if (*boundary >= e && (!is_end || *boundary > s)) {
      *boundary = static_cast<int16_t>(*boundary + d);
    } else if (*boundary > s) {
      *boundary = static_cast<int16_t>(std::min<int32_t>(*boundary, new_end));
    }
  };
  TextSpan* spans = ed_spans_of(ed);
  for (int32_t i = 0; i < ed->span_count; ++i) {
    TextSpan& span = spans[i];
    if (span.start == s && span.end == e) {
      // The span whose characters these are keeps them, also when it was
      // empty.
      span.end = static_cast<int16_t>(new_end);
      continue;
    }
    move(&span.start, false);
    move(&span.end, true);
  }
  TextRun* runs = ed_runs_of(ed);
  for (int32_t i = 1; i < ed->run_count; ++i) {
    if (runs[i].start >= e) {
      runs[i].start = static_cast<int16_t>(runs[i].start + d);
    } else if (runs[i].start > s) {
      runs[i].start = static_cast<int16_t>(new_end);
    }
  }
  drop_empty_runs(ed);
  if (n > 0) {
    if (placeholder) {
      hide_placeholder(ed, static_cast<int16_t>(s));
    } else {
      TextRun& run = ed_runs_of(ed)[ed_run_at(ed, static_cast<int16_t>(s))];
      run.flags = static_cast<int16_t>(run.flags & ~ED_RUN_HIDDEN);
    }
  }
  // One mark for the whole replacement: a pending move reaches the lines
  // there, before anything reads them.
  ed_mark_changed(ed, static_cast<int16_t>(s > 0 ? s - 1 : 0));
}

// --- Keyboard and mouse -----------------------------------------------------------------

int16_t ed_held_bytes(const TextEdit* ed) {
  return ed && state.held_for == ed ? state.held_count : int16_t{0};
}

int16_t ed_key_char(TextEdit* ed, win::HDC hdc, int16_t character) {
  if (!ed) return 0;
  const auto byte = static_cast<uint8_t>(character & 0xFF);
  if ((byte < kFirstPrintable && byte != kTab && byte != kCr) || byte == kDelete) return 0;
  EdDcScope scope(ed, hdc, EdDcTake::none);
  win::SetCursor(0);
  ed->at_line_end = 0;
  if (ed->sel_start != ed->sel_end) ed_delete_selection(ed);
  const char c = static_cast<char>(byte);
  // The byte held belongs to the editor it was typed into.
  if (state.held_for != ed) drop_held();
  if (!ed_dbcs()) {
    drop_held();
    ed_insert(ed, &c, 1);
  } else if (state.held_count == 0) {
    const char probe[3] = {c, kTrailPlaceholder, 0};
    const auto length = static_cast<int16_t>(win::AnsiNext(probe) - probe);
    if (length > 1) {
      state.held[0] = c;
      state.held_count = 1;
      state.held_needed = length;
      state.held_for = ed;
      return 1;
    }
    ed_insert(ed, &c, 1);
  } else {
    state.held[state.held_count++] = c;
    if (state.held_count >= state.held_needed) {
      const int16_t count = state.held_count;
      drop_held();
      ed_insert(ed, state.held, count);
    }
  }
  set_scroll_to_caret(ed);
  return 1;
}

namespace {

// The position a navigation key gives from p.
int32_t key_position(TextEdit* ed, int16_t key, bool ctrl, int32_t p) {
  const int32_t length = ed->text_length;
  const TextLine* lines = ed_lines_of(ed);
  const int16_t n = line_total(ed);
  const int16_t line = ed_line_holding(ed, p);
  switch (key) {
    case kVkEnd:
      if (ctrl) return kFarEnd;
      return line + 1 < n ? lines[line + 1].start - 1 : length;
    case kVkHome:
      return ctrl ? 0 : lines[line].start;
    case kVkLeft:
      if (!ctrl) return prev_char(ed, p);
      if (p <= 0) return 0;
      if (ed_dbcs()) return ed_word_edge(ed, static_cast<int16_t>(p), 1, 1);
      {
        int32_t at = p - 1;
        while (at > 0 && static_cast<uint8_t>(ed_text_of(ed)[at]) <= kFirstPrintable) --at;
        return ed_word_edge(ed, static_cast<int16_t>(at), 1, 1);
      }
    case kVkRight: {
      if (!ctrl) return next_char(ed, p);
      int32_t q;
      if (ed_dbcs()) {
        q = ed_next_word(ed_text_of(ed), p, length, kWordBlanksOnly | ED_WORD_SKIP_BLANKS_AFTER);
      } else {
        q = ed_word_edge(ed, ed_clamp16(p + 1), 0, 1);
        q = ed_word_edge(ed, ed_clamp16(q), 0, 1);
        q = ed_word_edge(ed, ed_clamp16(q), 1, 1);
      }
      return q > p ? q : length;
    }
    case kVkUp:
    case kVkDown: {
      const int16_t target = static_cast<int16_t>(
          std::clamp<int32_t>(line + (key == kVkUp ? -1 : 1), 0, std::max(0, n - 1)));
      win::RECT caret{};
      caret_rect_at(ed, p, &caret);
      return ed_point_to_offset(ed, ed->hdc, lines[target].top, caret.left, ED_HIT_NEAREST,
                                nullptr);
    }
    case kVkPrior:
    case kVkNext: {
      const int16_t saved[4] = {ed->sel_start, ed->sel_end, ed->anchor_start, ed->anchor_end};
      const int32_t page = ed->frame_rect.bottom - ed->frame_rect.top + height_adjust(ed);
      ed_set_scroll_position(
          ed, ed_clamp16(ed_scroll_position(ed) + (key == kVkNext ? page : -page)), 1);
      ed->sel_start = saved[0];
      ed->sel_end = saved[1];
      ed->anchor_start = saved[2];
      ed->anchor_end = saved[3];
      return ed_lines_of(ed)[first_visible_line(ed)].start;
    }
    default:
      return p;
  }
}

void key_move(TextEdit* ed, int16_t key, bool shift, bool ctrl) {
  if ((key == kVkPrior || key == kVkNext) && !(ed->scroll && ed->scrolling)) return;
  if (!shift) {
    const bool forward = key == kVkRight || key == kVkDown || key == kVkNext || key == kVkEnd;
    const int32_t q = key_position(ed, key, ctrl, forward ? ed->sel_end : ed->sel_start);
    ed_select(ed, q, q);
    return;
  }
  int32_t fixed, moving;
  if (ed->anchor_start == ed->sel_start) {
    fixed = ed->sel_start;
    moving = ed->sel_end;
  } else if (ed->anchor_end == ed->sel_end) {
    fixed = ed->sel_end;
    moving = ed->sel_start;
  } else {
    fixed = ed->sel_start;
    moving = ed->sel_end;
  }
  int32_t q = key_position(ed, key, ctrl, moving);
  q = std::clamp<int32_t>(q, 0, ed->text_length);
  ed->anchor_start = ed->anchor_end = static_cast<int16_t>(fixed);
  if (ed_can_scroll(ed)) ed_scroll_line_into_view(ed, ed_line_holding(ed, q));
  ed_select(ed, std::min(fixed, q), std::max(fixed, q));
}

}  // namespace

int16_t ed_key_down(TextEdit* ed, win::HDC hdc, int16_t flags, int16_t key) {
  if (!ed) return 0;
  const bool virtual_key = (flags & ED_KEY_VIRTUAL) != 0;
  const bool shift = (flags & ED_KEY_SHIFT) != 0;
  const bool ctrl = (flags & ED_KEY_CTRL) != 0;
  if (!virtual_key && key > 31) return 0;
  EdDcScope scope(ed, hdc, EdDcTake::none);
  EdLock lock(ed);
  ed->at_line_end = 0;
  if (shift && ed->sel_start == ed->sel_end) ed->anchor_start = ed->anchor_end = ed->sel_start;
  if (virtual_key) {
    if (key < kVkPrior || (key > kVkDown && key != kVkDelete)) return 0;
  } else if (key != kBackspace) {
    return 0;
  }
  drop_held();
  if (virtual_key && key <= kVkDown) {
    key_move(ed, key, shift, ctrl);
    if (ed->scrolling) ed_scroll_to_caret(ed);
    win::SetCursor(0);
    return 0;
  }
  if (ed->sel_start == ed->sel_end) {
    const int32_t caret = ed->sel_start;
    if (!virtual_key) {
      if (caret > 0) ed->sel_start = static_cast<int16_t>(prev_char(ed, caret));
    } else {
      ed->sel_end = static_cast<int16_t>(next_char(ed, caret));
    }
  }
  if (ed->sel_start == ed->sel_end) return 0;
  if (ed_can_scroll(ed)) ed_scroll_line_into_view(ed, ed_line_holding(ed, ed->sel_start));
  ed_delete_selection(ed);
  ed_place_caret(ed);
  if (ed->scrolling) ed_scroll_to_caret(ed);
  win::SetCursor(0);
  return 1;
}

void ed_mouse_down(TextEdit* ed, win::HDC hdc, win::POINT point, int16_t extend, int16_t by_word) {
  if (!ed) return;
  drop_held();
  EdDcScope scope(ed, hdc, EdDcTake::none);
  EdLock lock(ed);
  const int32_t at = ed_point_to_offset(ed, ed->hdc, point.y, point.x, ED_HIT_NEAREST, nullptr);
  const int32_t origin = word_origin(ed, at);
  const auto word_start = [&] { return ed_word_edge(ed, ed_clamp16(origin), 1, 1); };
  const auto word_end = [&] { return ed_word_edge(ed, ed_clamp16(origin), 0, 1); };
  if (!extend) {
    if (by_word) {
      const int32_t s = word_start(), e = word_end();
      ed_select(ed, s, e);
      ed->anchor_start = ed->sel_start;
      ed->anchor_end = ed->sel_end;
    } else {
      ed_select(ed, at, at);
      ed->anchor_start = ed->anchor_end = ed->sel_start;
    }
  } else if ((ed->sel_start + ed->sel_end) / 2 < at) {
    const int16_t s = ed->sel_start;
    ed_select(ed, s, by_word ? word_end() : at);
    ed->anchor_start = ed->anchor_end = s;
  } else {
    const int16_t e = ed->sel_end;
    ed_select(ed, by_word ? word_start() : at, e);
    ed->anchor_start = ed->anchor_end = e;
  }
  ed->by_word = by_word ? int16_t{1} : int16_t{0};
}

void ed_mouse_drag(TextEdit* ed, win::HDC hdc, win::POINT point) {
  if (!ed) return;
  EdDcScope scope(ed, hdc, EdDcTake::none);
  EdLock lock(ed);
  int32_t at = ed_point_to_offset(ed, ed->hdc, point.y, point.x, ED_HIT_NEAREST, nullptr);
  const int32_t origin = word_origin(ed, at);
  if (ed_can_scroll(ed)) ed_scroll_line_into_view(ed, ed_line_at_y(ed, point.y));
  if (ed->by_word) {
    at = at < ed->anchor_start ? ed_word_edge(ed, ed_clamp16(origin), 1, 1)
                               : ed_word_edge(ed, ed_clamp16(origin), 0, 1);
  }
  ed_select(ed, std::min<int32_t>(at, ed->anchor_start), std::max<int32_t>(at, ed->anchor_end));
}

int16_t ed_hit_word(TextEdit* ed, win::HDC hdc, win::POINT point, int16_t* line, char* word,
                    int16_t max) {
  if (!ed || !win::PtInRect(&ed->view_rect, point)) return 0;
  EdDcScope scope(ed, hdc, EdDcTake::none);
  EdLock lock(ed);
  const int32_t at = ed_point_to_offset(ed, ed->hdc, point.y, point.x, ED_HIT_EXACT, nullptr);
  if (at < 0 || at >= ed->text_length) return 0;
  if (line) *line = static_cast<int16_t>(ed_line_holding(ed, at) + 1);
  if (word && max > 0) {
    const int32_t s = ed_word_edge(ed, ed_clamp16(at), 1, 1);
    const int32_t e = ed_word_edge(ed, ed_clamp16(at), 0, 1);
    ed_read_text(ed, s, e, word, max);
  }
  return 1;
}

int16_t ed_activate(TextEdit* ed, win::HDC hdc, int16_t active) {
  if (!ed) return 0;
  drop_held();
  EdDcScope scope(ed, hdc, EdDcTake::none);
  if (active && ed->source_platform != 1) {
    // A text from the other platform is laid out by this one's rules.
    ed->layout_state = ED_LAYOUT_ALL;
    ed->source_platform = 1;
  }
  const int16_t now = active ? 1 : 0;
  if (now != (ed->active ? 1 : 0)) {
    EdLock lock(ed);
    EdDcScope dc(ed, 0, EdDcTake::window);
    invert(ed, ed->sel_start, ed->sel_end);
  }
  ed->active = now;
  ed_place_caret(ed);
  return ed_dbcs() ? ime_switch(now) : int16_t{0};
}

void ed_show_caret(TextEdit* ed, win::HDC hdc) {
  if (!ed) return;
  EdDcScope scope(ed, hdc, EdDcTake::none);
  ed_place_caret(ed);
}

int16_t ed_word_edge(TextEdit* ed, int16_t offset, int16_t to_start, int16_t blanks_only) {
  if (!ed) return 0;
  EdLock lock(ed);
  const int32_t length = ed->text_length;
  int32_t at = std::clamp<int32_t>(offset, 0, length);
  if (ed_dbcs()) {
    const int16_t flags = blanks_only ? kWordBlanksOnly : kWordPunctuation;
    const int32_t q = to_start
                          ? ed_prev_word(ed_text_of(ed), at, length, 0, flags | ED_WORD_FROM_BLANK)
                          : ed_next_word(ed_text_of(ed), at, length, flags | ED_WORD_BLANKS_ONLY);
    return ed_clamp16(std::clamp<int32_t>(q, 0, length));
  }
  if (to_start) {
    if (!word_char(ed, at, blanks_only))
      return ed_clamp16(at > 0 && word_char(ed, at - 1, blanks_only) ? at : std::max(at - 1, 0));
    while (at > 0 && word_char(ed, at - 1, blanks_only)) --at;
    return ed_clamp16(at);
  }
  if (!word_char(ed, at, blanks_only)) return ed_clamp16(std::min(at + 1, length));
  while (at < length && word_char(ed, at, blanks_only)) ++at;
  return ed_clamp16(at);
}

// --- Scrolling --------------------------------------------------------------------------

int16_t ed_create_scroll(TextEdit* ed, int16_t, const EdStoredScroll* stored) {
  if (!ed) return 0;
  if (ed->scroll) return 1;
  MemBlockRef block = mem_alloc(sizeof(TextScroll), MEM_MOVABLE | MEM_ZEROINIT);
  if (!block) return 0;
  auto* scroll = new (block) TextScroll{};
  // Of the stored fields only the height adjustment is kept: every scroll
  // record has its bar, and the bar's position follows the view below.
  if (stored) scroll->height_adjust = stored->height_adjust;
  scroll->bar = ssb_create(ed->window, 0, 0, ED_SCROLL_BAR_WIDTH, SSB_MIN_HEIGHT, scroll_notified,
                           ed, scroll_bar_dc, ssb_old_style());
  if (!scroll->bar) {
    mem_free(block);
    return 0;
  }
  ed->scroll = block;
  ed_publish(ed);
  EdLock lock(ed);
  const int16_t frame_height = static_cast<int16_t>(ed->frame_rect.bottom - ed->frame_rect.top);
  const int16_t visible =
      snap_visible_height(ed, static_cast<int16_t>(frame_height + scroll->height_adjust));
  scroll->height_adjust = static_cast<int16_t>(visible - frame_height);
  // A text scrolled when it was stored has its view above the frame.
  const int16_t position = ed->view_rect.top < ed->frame_rect.top
                               ? static_cast<int16_t>(ed->frame_rect.top - ed->view_rect.top)
                               : int16_t{0};
  scroll->position = std::clamp<int16_t>(position, 0, scroll_maximum(ed));
  ed_place_scroll_bar(ed);
  ssb_set_thumb_shown(scroll->bar, ed_can_scroll(ed));
  return 1;
}

int16_t ed_scroll_position(const TextEdit* ed) {
  const TextScroll* s = ed ? ed_scroll_record(ed) : nullptr;
  return s ? s->position : int16_t{0};
}

void ed_set_scroll_position(TextEdit* ed, int16_t position, int16_t notify) {
  TextScroll* s = ed ? ed_scroll_record(ed) : nullptr;
  if (!s || !s->bar) return;
  position = std::clamp<int16_t>(position, 0, scroll_maximum(ed));
  if (s->bar->maximum != scroll_maximum(ed)) ed_place_scroll_bar(ed);
  ssb_set_position(s->bar, position, notify);
}

void ed_scroll_bar_rect(const TextEdit* ed, win::RECT* out) {
  if (!out) return;
  *out = win::RECT{};
  if (!ed || !ed->scroll) return;
  const int32_t visible = ed->frame_rect.bottom - ed->frame_rect.top + height_adjust(ed);
  // The visible part and a row above and below it.
  const int32_t height = std::max<int32_t>(visible + 2, SSB_MIN_HEIGHT);
  out->left = ed->frame_rect.right;
  out->top = static_cast<int16_t>(ed->frame_rect.top - 1);
  out->right = static_cast<int16_t>(ed->frame_rect.right + ED_SCROLL_BAR_WIDTH);
  out->bottom = ed_clamp16(out->top + height);
}

void ed_place_scroll_bar(TextEdit* ed) {
  TextScroll* s = ed ? ed_scroll_record(ed) : nullptr;
  if (!s || !s->bar) return;
  ScrollBar* bar = s->bar;
  place_bar_rect(ed, bar);
  const int16_t adjust = height_adjust(ed);
  const int32_t visible = ed->frame_rect.bottom - ed->frame_rect.top + adjust;
  {
    // The bar takes the record's position; a new range may clamp it.
    state.bar_quiet = true;
    ssb_set_range(bar, ed_clamp16(1 + scroll_maximum(ed)), 1,
                  ed_clamp16(std::max<int32_t>(visible, kMinVisibleHeight)), kScrollSlowStep,
                  kScrollFastStep);
    ssb_set_position(bar, s->position, 0);
    state.bar_quiet = false;
  }
  if (bar->position != s->position) scroll_notified(bar, bar->position, 0, ed);
}

int16_t ed_can_scroll(const TextEdit* ed) {
  if (!ed || !ed->scroll || !ed->scrolling) return 0;
  const int16_t adjust = height_adjust(ed);
  if (adjust >= 0) return 0;
  const int16_t n = line_total(ed);
  const int32_t text_height = ed_lines_of(ed)[n].top - ed->view_rect.top;
  return text_height + ed->frame_rect.top >= ed->frame_rect.bottom + adjust ? 1 : 0;
}

void ed_draw_scroll_bar(TextEdit* ed, win::HDC hdc) {
  TextScroll* s = ed ? ed_scroll_record(ed) : nullptr;
  if (!s || !s->bar) return;
  place_bar_rect(ed, s->bar);
  ssb_set_thumb_shown(s->bar, ed_can_scroll(ed));
  ssb_draw(s->bar, hdc);
}

int16_t ed_scroll_to_caret(TextEdit* ed) {
  TextScroll* s = ed ? ed_scroll_record(ed) : nullptr;
  if (!s) return 0;
  s->scroll_to_caret = 0;
  EdLock lock(ed);
  const int32_t at = ed->sel_start != ed->sel_end && ed->anchor_start == ed->sel_start
                         ? ed->sel_end
                         : ed->sel_start;
  win::RECT caret{};
  caret_rect_at(ed, at, &caret);
  win::RECT visible{};
  ed_visible_rect(ed, &visible);
  // The caret's last row, not the next line's first.
  int32_t y = (caret.top + caret.bottom) / 2;
  if (caret.bottom > visible.bottom) {
    y = caret.bottom - 1;
  } else if (caret.top < visible.top) {
    y = caret.top;
  }
  if (win::PtInRect(&visible, win::POINT{.x = caret.left, .y = ed_clamp16(y)})) return 0;
  const int16_t before = s->position;
  ed_scroll_line_into_view(ed, ed_line_at_y(ed, ed_clamp16(y)));
  ed_place_caret(ed);
  return s->position != before ? 1 : 0;
}

void ed_scroll_line_into_view(TextEdit* ed, int16_t line) {
  TextScroll* s = ed ? ed_scroll_record(ed) : nullptr;
  if (!s) return;
  EdLock lock(ed);
  const int16_t n = line_total(ed);
  if (n <= 0) return;
  line = std::clamp<int16_t>(line, 0, static_cast<int16_t>(n - 1));
  const TextLine* lines = ed_lines_of(ed);
  const int16_t first = first_visible_line(ed);
  const int16_t last = last_visible_line(ed);
  int32_t delta = 0;
  if (line < first) {
    delta = lines[line].top - lines[first].top;
  } else if (line > last) {
    delta = lines[line + 1].top - lines[last + 1].top;
  }
  if (delta) ed_set_scroll_position(ed, ed_clamp16(s->position + delta), 0);
}

void ed_scroll_track(TextEdit* ed, win::HDC hdc, win::POINT point) {
  TextScroll* s = ed ? ed_scroll_record(ed) : nullptr;
  if (!s || !s->bar) return;
  EdDcScope scope(ed, hdc, EdDcTake::none);
  EdLock lock(ed);
  ed_place_scroll_bar(ed);
  ssb_set_thumb_shown(s->bar, ed_can_scroll(ed));
  const int16_t first = first_visible_line(ed);
  ssb_click(s->bar, point);
  // The selection follows its lines: the redraw of the visible part inverts
  // it where they now lie, and the caret, which no drawing moves, follows its
  // line at once, into the visible part or out of it.
  if (ed->active && first_visible_line(ed) != first) ed_place_caret(ed);
}
