// Shared between the editor's sources (display/ed*.cpp); not an interface.
#pragma once
#include <cstdint>

#include "display/ed.h"

// Double-byte mode: the system's character set has lead bytes.
bool ed_dbcs();

// A lock held for a scope.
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

// An edit from `offset` on: a pending move is applied to the lines first,
// then layout_state becomes min(layout_state, offset) (-1 stays -1).
void ed_mark_changed(TextEdit* ed, int16_t offset);

// The keyboard's state: the byte held of a double-byte character being
// typed and the input-method service. For tests: how often the service was
// looked for, and forgetting both (the service is then looked for again).
int32_t ed_ime_loads();
void ed_input_reset();

// Deletes the fonts kept for the runs that no DC holds selected (when an
// editor goes).
void ed_release_fonts();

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
