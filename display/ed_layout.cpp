// Text layout: line breaking, measuring, point and offset mapping, word
// stepping.
#include <cstring>

#include "core/text/strl.h"
#include "display/ed.h"
#include "display/ed_private.h"

namespace {

// The editor's blanks: the blank and its double-byte form (the system's
// wide form of the blank). Tabs and line ends are characters of the control
// class, which the class rule separates from words.
bool ed_is_blank(const char* p) {
  if (*p == ' ') return true;
  if (strl_is_single_byte(p)) return false;
  const uint16_t wide_blank = strl_char_to_wide(" ", STRL_LETTERS | STRL_DIGITS | STRL_SYMBOLS);
  return wide_blank > 0xFF && strl_char_to_wide(p, 0) == wide_blank;
}

const char* ed_next_char(const char* p) { return p + (*p && !strl_is_single_byte(p) ? 2 : 1); }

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

bool ed_is_word_char(const char* p) {
  if (strl_is_single_byte(p)) return true;
  const int16_t c = strl_char_class(p);
  return c == STRL_CLASS_WIDE_LETTER || c == STRL_CLASS_WIDE_SYMBOL || c == STRL_CLASS_WIDE_BLANK ||
         c == STRL_CLASS_WIDE_DIGIT;
}

// Double-byte mode: whether a line may break between the characters at p
// and q. The no-break rules of the line-breaking tables are not applied.
bool break_between(const char* p, const char* q, int16_t flags) {
  if (flags & ED_WORD_SAME_CLASS) {
    const int16_t a = ed_word_class(p, flags);
    return a == 0 || a != ed_word_class(q, flags);
  }
  return !(ed_is_word_char(p) && ed_is_word_char(q));
}

}  // namespace

int32_t ed_next_word(const char* text, int32_t position, int32_t end, int16_t flags) {
  // A position before the text names no character of it.
  if (!text || position < 0 || end < 0) return 0;
  if (position >= end) return end;
  const char* p = text + position;
  const char* stop = text + end;
  const char* blanks = p;
  while (p < stop && *p && ed_is_blank(p)) p = ed_next_char(p);
  if (!((flags & ED_WORD_BLANKS_ONLY) && p != blanks)) {
    const bool dbcs = strl_is_dbcs_system() != 0;
    while (p < stop && *p && !ed_is_blank(p)) {
      const char* next = ed_next_char(p);
      if (dbcs && next < stop && *next && !ed_is_blank(next) && break_between(p, next, flags)) {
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

int16_t ed_layout(TextEdit*, win::HDC, win::RECT*, int16_t, int16_t, int16_t) { return {}; }
int16_t ed_layout_error() { return {}; }
int16_t ed_point_to_offset(TextEdit*, win::HDC, int16_t, int16_t, int16_t, int16_t*) { return {}; }
int16_t ed_point_rounded() { return {}; }
void ed_caret_rect(TextEdit*, int16_t, win::RECT*, int16_t) {}
int16_t ed_line_of_offset(TextEdit*, int16_t) { return {}; }
int16_t ed_line_at_y(TextEdit*, int16_t) { return {}; }
int16_t ed_measure(TextEdit*, int16_t, int16_t) { return {}; }
void ed_paragraph_at(TextEdit*, int16_t, TextParagraph*) {}
int32_t ed_prev_word(const char*, int32_t, int32_t, int32_t, int16_t) { return {}; }
int16_t ed_break_allowed(const char*, int32_t, int32_t, int32_t, int16_t) { return {}; }
int16_t ed_tab_stop(TextEdit*, const TextParagraph*, int16_t, int16_t, int16_t) { return {}; }
int16_t ed_line_justify(TextEdit*, int16_t, const TextParagraph*, EdJustify*) { return {}; }
int16_t ed_gap_pixels(const EdJustify*, int16_t) { return {}; }
int16_t ed_gap_at(TextEdit*, int16_t) { return {}; }
void ed_reset_break_tables() {}
