// Shared between the editor's sources (display/ed*.cpp); not an interface.
#pragma once
#include <cstdint>

#include "display/ed.h"
#include "display/txtstyle.h"

// Double-byte mode: the system's character set has lead bytes.
bool ed_dbcs();

// `v` limited to the 16-bit range (INT16_MIN..INT16_MAX), for values
// computed in 32 bits and stored in 16.
int16_t ed_clamp16(int32_t v);

// The bytes of the character at `offset` of `text`: 2 for a lead byte in
// double-byte mode whose trail lies before `end` and is not a NUL, else 1
// (also at or past `end`; the caller stops there).
int32_t ed_char_bytes(const char* text, int32_t offset, int32_t end);

// The arrays read through their blocks themselves, locked or not (the
// published pointers are null while unlocked; a resize publishes the new
// addresses). Null where the block is null.
char* ed_text_of(const TextEdit* ed);
TextRun* ed_runs_of(const TextEdit* ed);
TextSpan* ed_spans_of(const TextEdit* ed);
TextLine* ed_lines_of(const TextEdit* ed);
// The scroll record, whether the text scrolls or not (null when none).
TextScroll* ed_scroll_record(const TextEdit* ed);

// A lock held for a scope.
// An RGB colour as the editor hands colours to a DC: palette-relative.
inline win::COLORREF ed_palette_relative(uint32_t rgb) { return 0x02000000u | (rgb & 0x00FFFFFFu); }

// The layout's wait cursor (built-in 5) for a scope (when `on`); the cursor
// current before is shown again after.
class EdWaitCursor {
 public:
  static constexpr int16_t kWaitCursor = 5;
  explicit EdWaitCursor(bool on);
  ~EdWaitCursor();
  EdWaitCursor(const EdWaitCursor&) = delete;
  EdWaitCursor& operator=(const EdWaitCursor&) = delete;

 private:
  bool on_;
  CursorRef before_{};
};

// The system's hourglass during a paste; the cursor on show before comes
// back after.
class EdSystemWaitCursor {
 public:
  EdSystemWaitCursor();
  ~EdSystemWaitCursor();
  EdSystemWaitCursor(const EdSystemWaitCursor&) = delete;
  EdSystemWaitCursor& operator=(const EdSystemWaitCursor&) = delete;

 private:
  win::HCURSOR before_;
};

class EdLock {
 public:
  explicit EdLock(TextEdit* ed) : ed_(ed) { ed_lock(ed_); }
  ~EdLock() { ed_unlock(ed_); }
  EdLock(const EdLock&) = delete;
  EdLock& operator=(const EdLock&) = delete;

 private:
  TextEdit* ed_;
};

// Publishes the arrays' addresses again after one of their blocks was
// resized while locked.
void ed_publish(TextEdit* ed);
// 1/0: the block (in place or moved) now holds `bytes` bytes, zero-filled
// beyond the old size; the block is unchanged on failure.
int16_t ed_resize_block(MemBlockRef* block, int32_t bytes);

// The largest count <= `count` of bytes from `text` that ends on a
// character boundary (a lead byte is never kept without its trail).
int32_t ed_char_boundary(const char* text, int32_t count);

// The visible part of the frame: its bottom moved by a negative height
// adjustment.
void ed_visible_rect(const TextEdit* ed, win::RECT* out);

// A pending move (layout_state ED_LAYOUT_MOVED) applied to the lines: the
// lines and their closing entry (as many as the line block holds) move by
// move_dx, move_dy, each coordinate stopping at the 16-bit range
// (ed_clamp16), the move becomes 0 and the lines are valid again. Nothing
// otherwise.
void ed_apply_move(TextEdit* ed);

// An edit from `offset` on: a pending move is applied to the lines first,
// then layout_state becomes min(layout_state, offset) (-1 stays -1).
void ed_mark_changed(TextEdit* ed, int16_t offset);

// True when stored texts go through the character map: the map exists and
// its options ask for texts to be translated. Both reading a text of the
// other platform and marking a written text as needing no translation ask
// this.
bool ed_char_map_active();

// The keyboard's state: the byte held of a double-byte character being
// typed and the input-method service. For tests: how often the service was
// looked for, and forgetting both (the service is then looked for again).
int32_t ed_ime_loads();
void ed_input_reset();

// Deletes the fonts kept for the runs that no DC holds selected (when the
// last editor goes).
void ed_release_fonts();

// --- Lines, paragraphs and the operation's DC -----------------------------------------

// The line holding `offset`: the last line whose start is at most it, among
// the entries the line block really holds (the closing one left out); 0
// when there is none. Reads the block, so it works locked or not.
int16_t ed_line_holding(const TextEdit* ed, int32_t offset);

// True when a paragraph begins at `offset`: at 0 (or before) or right after
// a CR. Reads the text block; an offset past the length counts as the
// length.
bool ed_paragraph_start(const TextEdit* ed, int32_t offset);

// The first character of the paragraph holding `offset`: after the last CR
// before it, or 0. Walks back over the paragraph's text.
int16_t ed_paragraph_first(const TextEdit* ed, int32_t offset);

// The paragraph of line `line` (clamped to the table): the one of its
// paragraph's first character, so that every line of a paragraph has the
// same alignment, margins, indent and tabs whatever the styles of its runs.
// Walks back to that character: take it for the first of a series of
// lines, then again only where ed_paragraph_start says a paragraph begins.
void ed_paragraph_of_line(TextEdit* ed, int16_t line, TextParagraph* out);

// Where the DC of an operation comes from when neither its caller nor an
// outer operation gave one.
enum class EdDcTake : int8_t {
  none,    // ed->hdc stays as it is (possibly 0)
  screen,  // a screen DC
  window,  // a DC of the editor's window
};

// The DC of an operation, kept in ed->hdc while the scope lives: the
// caller's when given, else the one already set (an outer operation's),
// else one taken as `take` says and given back at the end. The DC set
// before is put back.
class EdDcScope {
 public:
  EdDcScope(TextEdit* ed, win::HDC hdc, EdDcTake take);
  ~EdDcScope();
  EdDcScope(const EdDcScope&) = delete;
  EdDcScope& operator=(const EdDcScope&) = delete;

 private:
  TextEdit* ed_;
  win::HDC before_;
  win::HDC taken_ = 0;
  win::HWND window_ = 0;
};

// --- Shared by the layout, hit testing and drawing -----------------------------------

// Where the text after a TAB at x continues: the nearest tab stop (from the
// paragraph's tab origin) at least 3 pixels beyond x and left of its right
// edge (a decimal stop moved left by the width of the text from `after_tab`
// up to its first '.' or character below '!', before `line_end`, but not
// nearer x than 3 pixels), x plus a blank's width in the TAB's font when
// the paragraph has no tab stops, or -1 when it has stops but none beyond x.
// Measures on ed->hdc (a screen DC when there is none).
int16_t ed_tab_stop(TextEdit* ed, const TextParagraph* paragraph, int16_t x, int16_t after_tab,
                    int16_t line_end);

// The gap distribution of a justified line.
struct EdJustify {
  int16_t gaps;   // 0: the line is not justified
  int16_t slack;  // pixels shared out over the gaps
  int16_t first;  // offset from which gaps count (after the line's last TAB)
  int16_t end;    // offset after the last non-blank character
};
// 1 when line `line` is justified (its paragraph's alignment is 3, it is not
// the paragraph's last line and does not end in a CR) and has gaps; fills
// `out` (all 0 otherwise). The slack is the paragraph's right x less the
// natural end of the trimmed line, TABs at their stops.
int16_t ed_line_justify(TextEdit* ed, int16_t line, const TextParagraph* paragraph, EdJustify* out);
// The pixels of gap k (1-based): cumulative(k) - cumulative(k - 1), not
// below 0, the last gap taking what is left.
int16_t ed_gap_pixels(const EdJustify* justify, int16_t k);
// 1 when a gap follows the character at `offset`: a blank, or in
// double-byte mode a break opportunity (by the line-breaking rules) between
// two non-blank characters of one line.
int16_t ed_gap_at(TextEdit* ed, int16_t offset);

// Forgets the line-breaking tables so that the next double-byte layout
// builds them again (after the character set or the strings changed).
void ed_reset_break_tables();
