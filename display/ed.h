// The text editor: every styled text the player shows or lets the learner
// type lives in one TextEdit record, the text of a Display icon's text
// object, of a text entry, of a PIG picture's text block. It holds the
// characters (at most ED_MAX_TEXT bytes of Windows text, double-byte
// characters where the system's character set has lead bytes), the style
// runs giving each character its text style (display/txtstyle.h), the spans
// laid over ranges (hot-text links, embedded expressions, search hits), the
// line table of the layout, the selection, and the state of the caret and
// of a text that scrolls inside a fixed frame.
//
// The module has several sources: ed.cpp (the record, selection, editing,
// keys, mouse, scrolling), ed_layout.cpp (line breaking, measuring, point
// and offset mapping, word stepping), ed_runs.cpp (runs and spans),
// ed_store.cpp (the stored form), ed_draw.cpp (drawing, selection
// inversion, the caret, the clipboard). display/ed_private.h is shared
// between them.
//
// Offsets are characters from 0 (before the first) to the text length;
// rectangles are in presentation-window coordinates. Every operation that
// reads or writes the arrays runs between ed_lock and ed_unlock; the
// operations nest. A block resized while locked may move (run and span
// blocks can outgrow the size up to which blocks stay in place): the resize
// publishes the new addresses, and lookups of runs and spans read the
// blocks themselves, so that they work locked or not.
//
// Trace channel "text": `layout OBJECT lines N bottom Y` (each time ed_layout
// lays lines out; OBJECT is ed_trace_object(), the id of the text object
// laying itself out, else 0), `copy N`, `paste N`.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/mem/mem.h"
#include "display/ssb.h"
#include "win/gdi/gdi.h"
#include "win/user/user.h"

inline constexpr int16_t ED_MAX_TEXT = 32766;
inline constexpr int16_t ED_SINGLE_SPACING = 0x7000;  // line_spacing of single lines
inline constexpr int16_t ED_NO_HEIGHT = 32000;        // view_rect.bottom: grows with its text
inline constexpr int16_t ED_SCROLL_BAR_WIDTH = 16;
inline constexpr int16_t ED_DEFAULT_STYLE = 2;  // the run of a new editor

// layout_state besides a first offset to lay out again.
inline constexpr int16_t ED_LAYOUT_ALL = -1;
inline constexpr int16_t ED_LAYOUT_MOVED = -3;
inline constexpr int16_t ED_LAYOUT_VALID = 0x7FFF;

// Errors of the last layout (ed_layout_error).
inline constexpr int16_t ED_ERR_TOO_MANY_LINES = 8002;
inline constexpr int16_t ED_ERR_NO_MEMORY = 12;

// Drawing modes.
enum EdDrawMode : int16_t {
  ED_MODE_OPAQUE = 0,          // frame filled with the background, text transparent
  ED_MODE_TRANSPARENT = 1,     // text in the style colour over what lies beneath
  ED_MODE_INVERSE = 2,         // the text inverts what lies beneath
  ED_MODE_BACKGROUND_INK = 3,  // text in the piece's background colour
  ED_MODE_NEW = 4,             // as 0: the mode of new editors
};

#pragma pack(push, 2)
// A style run: its characters take text style `style` of the editor's
// style table.
struct TextRun {
  int16_t start;
  int16_t shift;  // baseline shift set by the layout: up > 0 (superscript), down < 0
  int16_t style;
  int16_t flags;  // ED_RUN_*
};
// One line of the layout; the table ends with a closing entry whose start
// is the text length and whose top is the text's bottom.
struct TextLine {
  int16_t start;
  int16_t top;
  int16_t left;  // x of the first character
  int16_t baseline;
};
// A range laid over the text; callers address spans 1-based.
struct TextSpan {
  int16_t start;
  int16_t end;  // after the last character
  uint32_t value;
  uint8_t kind;  // ED_SPAN_*
  uint8_t spare;
};
#pragma pack(pop)
static_assert(sizeof(TextRun) == 8 && sizeof(TextLine) == 8 && sizeof(TextSpan) == 10);
static_assert(offsetof(TextSpan, value) == 4 && offsetof(TextSpan, kind) == 8 &&
              offsetof(TextSpan, spare) == 9);

inline constexpr int16_t ED_RUN_HIDDEN = 0x0001;  // neither drawn nor measured

inline constexpr uint8_t ED_SPAN_STYLE = 1;       // value: a text style (hot text)
inline constexpr uint8_t ED_SPAN_NO_COLLECT = 2;  // left out of copies that collect styles
inline constexpr uint8_t ED_SPAN_RAW = 3;         // value: four raw bytes, never swapped
inline constexpr uint8_t ED_SPAN_EMBED = 4;       // value: an embedded expression's id
inline constexpr uint8_t ED_SPAN_EMBED_ALT = 5;   // counted with kind 4 in id ranges
inline constexpr uint8_t ED_SPAN_HIGHLIGHT = 6;   // value: RGB painted behind the range

// The scroll record of a text that scrolls inside a fixed frame.
struct TextScroll {
  ScrollBar* bar;         // its position is the text's, in pixels
  int16_t height_adjust;  // added to the frame's bottom: negative when part is hidden
  int16_t reserved1;
  int16_t position;  // in pixels
  int16_t reserved2;
  int16_t scroll_to_caret;  // set by every edit; the layout then scrolls the caret into view
};

// The paragraph settings of the style holding a line's first character.
struct TextParagraph {
  int16_t alignment;  // TxtStyleAlign
  int16_t indent;     // first line, clamped into the line
  int16_t left;       // view left + left margin
  int16_t right;      // view right - right margin
  int16_t tab_count;
  int16_t tab_origin;   // the view's left
  const int16_t* tabs;  // distances from the origin; negative: a decimal tab
};

struct TextEdit;
// Called with (redraw context, rectangle) when scrolling needs a redraw.
using EdRedrawCallback = void (*)(void* context, const win::RECT* rect);

struct TextEdit {
  win::RECT view_rect;   // where lines are laid out; bottom ED_NO_HEIGHT: no fixed height
  win::RECT frame_rect;  // the visible frame: drawing and caret are clipped to it
  int16_t line_spacing;  // below 0x7000: pixels added; 0x7000 + n: (n + 2) half lines
  MemBlockRef text;
  char* text_ptr;  // published while locked, else null
  int16_t text_length;
  MemBlockRef runs;
  TextRun* runs_ptr;
  int16_t run_count;  // at least 1, the first starting at 0, sorted
  MemBlockRef lines;
  TextLine* lines_ptr;
  int16_t line_count;  // at least 1; the table holds one entry more
  MemBlockRef spans;
  TextSpan* spans_ptr;
  int16_t span_count;
  int16_t sel_start, sel_end;
  MemBlockRef pending_styles;  // IdSet: styles of text typed into an empty text
  int16_t pending_flag;
  win::HDC hdc;  // of the operation in progress, 0 between operations
  int16_t active;
  int16_t caret_shown;
  int16_t at_line_end;  // the caret shows at the end of a soft-wrapped line
  int16_t layout_state;
  int16_t lock_count;
  int16_t draw_mode;  // EdDrawMode
  int16_t anchor_start, anchor_end;
  int16_t by_word;
  uint32_t background;  // RGB
  int16_t move_dx, move_dy;
  win::HWND window;
  int16_t style_file;
  int16_t border;
  MemBlockRef scroll;
  TextScroll* scroll_ptr;
  int16_t scrolling;
  EdRedrawCallback redraw_callback;
  void* redraw_context;
  int16_t keep_runs;  // deletions no longer merge runs
  int16_t stored_metrics;
  int16_t source_platform;  // 1: this platform
};

// --- The record ------------------------------------------------------------------------

// A new empty editor: one run of style 2, one line at the view's top left,
// single spacing, mode 4, background white, border 1; null without memory.
TextEdit* ed_new(const win::RECT* view, const win::RECT* frame, int16_t style_file,
                 win::HWND window);
// Destroys the caret if shown, frees the arrays, the scroll record, the record.
void ed_free(TextEdit* ed);
// The owner of an editor.
struct TextEditFree {
  void operator()(TextEdit* ed) const { ed_free(ed); }
};

void ed_lock(TextEdit* ed);
void ed_unlock(TextEdit* ed);

int16_t ed_style_table(const TextEdit* ed);
int16_t ed_text_length(const TextEdit* ed);
void ed_get_selection(const TextEdit* ed, int16_t* start, int16_t* end);
int16_t ed_get_mode(const TextEdit* ed);
int16_t ed_is_scrolling(const TextEdit* ed);
win::HDC ed_current_dc(const TextEdit* ed);
int16_t ed_border(const TextEdit* ed);
int16_t ed_is_active(const TextEdit* ed);
void ed_set_frame_rect(TextEdit* ed, const win::RECT* rect);
void ed_get_frame_rect(const TextEdit* ed, win::RECT* out);
void ed_set_window(TextEdit* ed, win::HWND window);
void ed_invalidate_layout(TextEdit* ed);
void ed_set_scroll_adjust(TextEdit* ed, int16_t height);
int16_t ed_scroll_adjust(const TextEdit* ed);  // 0 without a scroll record
void ed_set_redraw_callback(TextEdit* ed, EdRedrawCallback callback, void* context);
void ed_set_redraw_context(TextEdit* ed, void* context);  // only with a callback set

// --- Rectangles ------------------------------------------------------------------------

// Same size: a move (-3, lines kept); otherwise everything is laid out again.
void ed_set_view_rect(TextEdit* ed, const win::RECT* rect);
// The frame with the border, the scroll bar and the height adjustment.
void ed_get_outer_rect(const TextEdit* ed, win::RECT* out);
void ed_get_full_rect(const TextEdit* ed, win::RECT* out);
void ed_set_full_rect(TextEdit* ed, const win::RECT* rect);

// --- Text and selection ---------------------------------------------------------------

// A new zeroed global block with characters [start, end) and a NUL; start
// below 0 counts as 0, end is at least start and at most the length.
MemBlockRef ed_copy_text(TextEdit* ed, int32_t start, int32_t end);
// The same into `buffer` of `size` bytes (cut to size - 1 characters on a
// character boundary, NUL-terminated); the characters copied.
int32_t ed_read_text(TextEdit* ed, int32_t start, int32_t end, char* buffer, int32_t size);
// An inactive editor asked for [0, >= length) selects all without drawing.
void ed_set_selection(TextEdit* ed, win::HDC hdc, int32_t start, int32_t end);
void ed_select(TextEdit* ed, int32_t start, int32_t end);
int16_t ed_delete_selection(TextEdit* ed);  // the characters removed
// Inserts at sel_start, cut (on a character boundary) to keep the length
// at most ED_MAX_TEXT; the caret ends after it.
void ed_insert(TextEdit* ed, const char* text, int32_t count);
void ed_replace_selection(TextEdit* ed, const char* text, int32_t count);
// Replaces [start, end) by a NUL-terminated text; an empty one leaves a
// hidden placeholder "{".
void ed_replace_range(TextEdit* ed, const char* text, int16_t start, int16_t end);

// --- Keyboard and mouse -----------------------------------------------------------------

// ed_key_down's flags.
inline constexpr int16_t ED_KEY_VIRTUAL = 0x0001;
inline constexpr int16_t ED_KEY_SHIFT = 0x0002;
inline constexpr int16_t ED_KEY_CTRL = 0x0004;

int16_t ed_key_char(TextEdit* ed, win::HDC hdc, int16_t character);  // 1 when consumed
// The bytes of a double-byte character the editor holds from ed_key_char
// until its character is whole (0 when none).
int16_t ed_held_bytes(const TextEdit* ed);
int16_t ed_key_down(TextEdit* ed, win::HDC hdc, int16_t flags, int16_t key);  // 1: deleted
void ed_mouse_down(TextEdit* ed, win::HDC hdc, win::POINT point, int16_t extend, int16_t by_word);
void ed_mouse_drag(TextEdit* ed, win::HDC hdc, win::POINT point);
// 1 when the point lies on a character: its 1-based line and (when `word`
// is given) the word around it, at most max - 1 characters.
int16_t ed_hit_word(TextEdit* ed, win::HDC hdc, win::POINT point, int16_t* line, char* word,
                    int16_t max);
// The input-method switch's answer in double-byte mode, else 0.
int16_t ed_activate(TextEdit* ed, win::HDC hdc, int16_t active);
void ed_show_caret(TextEdit* ed, win::HDC hdc);
// The word edge of single-byte mode (double-byte: the word stepper).
int16_t ed_word_edge(TextEdit* ed, int16_t offset, int16_t to_start, int16_t blanks_only);

// --- Scrolling --------------------------------------------------------------------------

// The stored scroll fields: height adjustment, has-scroll-bar flag, position.
struct EdStoredScroll {
  int16_t height_adjust;
  int16_t has_bar;
  int16_t position;
};
// 1/0: the scroll record (from `stored` or zero) and its scroll bar.
int16_t ed_create_scroll(TextEdit* ed, int16_t reserved, const EdStoredScroll* stored);
int16_t ed_scroll_position(const TextEdit* ed);
void ed_set_scroll_position(TextEdit* ed, int16_t position, int16_t notify);
void ed_scroll_bar_rect(const TextEdit* ed, win::RECT* out);
// Puts the scroll bar at ed_scroll_bar_rect with the range of the height
// adjustment (the hidden part of the text); after the frame or the
// adjustment changed.
void ed_place_scroll_bar(TextEdit* ed);
int16_t ed_can_scroll(const TextEdit* ed);
// The thumb shows only while the text can scroll.
void ed_draw_scroll_bar(TextEdit* ed, win::HDC hdc);
int16_t ed_scroll_to_caret(TextEdit* ed);  // 1 when it scrolled
void ed_scroll_line_into_view(TextEdit* ed, int16_t line);
// Tracks a press on the scroll bar until the button is released.
void ed_scroll_track(TextEdit* ed, win::HDC hdc, win::POINT point);

// --- Layout (ed_layout.cpp) ----------------------------------------------------------

// Lays the text out: the bottom y of the text (for a scrolling text plus
// the scroll position and the height adjustment). `update` (when given)
// gets the area that changed. With hdc 0 a screen DC is taken.
int16_t ed_layout(TextEdit* ed, win::HDC hdc, win::RECT* update, int16_t track_a, int16_t reset,
                  int16_t track_b);
int16_t ed_layout_error();  // of the last layout: 0, ED_ERR_TOO_MANY_LINES, ED_ERR_NO_MEMORY
// The display object the layout trace names, 0 for none: a text object sets
// it around its own layouts and puts back the id it replaced.
inline int32_t& ed_trace_object() {
  static int32_t id = 0;
  return id;
}

// ed_point_to_offset's modes.
enum EdHitMode : int16_t {
  ED_HIT_EXACT = 0,    // -1 off the characters
  ED_HIT_NEAREST = 1,  // the nearest offset, rounding to the nearer edge
  ED_HIT_GAP = 2,      // as 0; the widened part of a justified gap maps before it
};
int16_t ed_point_to_offset(TextEdit* ed, win::HDC hdc, int16_t y, int16_t x, int16_t mode,
                           int16_t* justified);
// 1 when the last mapping rounded to the next character.
int16_t ed_point_rounded();
void ed_caret_rect(TextEdit* ed, int16_t offset, win::RECT* out, int16_t justified);
int16_t ed_line_of_offset(TextEdit* ed, int16_t offset);  // 0-based
int16_t ed_line_at_y(TextEdit* ed, int16_t y);
// Width of `count` characters from `offset`, run by run, on ed->hdc (a
// screen DC for the call when none is set).
int16_t ed_measure(TextEdit* ed, int16_t offset, int16_t count);
// Width of `count` bytes of text in the DC's font, in 32 bits: text wider
// than a 16-bit extent can say is measured in parts between characters.
int32_t ed_text_width(win::HDC hdc, const char* text, int32_t count);
void ed_paragraph_at(TextEdit* ed, int16_t offset, TextParagraph* out);

// Flags of the word stepping.
inline constexpr int16_t ED_WORD_NO_BREAK_RULES = 1;  // the line-breaking tables apply
inline constexpr int16_t ED_WORD_SKIP_BLANKS_AFTER = 2;
inline constexpr int16_t ED_WORD_FROM_BLANK = 4;       // backwards: from p on a blank pair
inline constexpr int16_t ED_WORD_SAME_CLASS = 8;       // no break inside a run of one class
inline constexpr int16_t ED_WORD_BLANKS_ONLY = 0x10;   // stop after leading blanks
inline constexpr int16_t ED_WORD_WIDE_CLASSES = 0x20;  // symbols join letters in the class rule
// The offset after the next word of the text from `position`, at most
// `end`: blanks (the blank and the double-byte blank) are skipped, then the
// word up to the next blank; in double-byte mode the word also ends where a
// break is allowed between two characters. A negative position or end
// gives 0.
int32_t ed_next_word(const char* text, int32_t position, int32_t end, int16_t flags);
// The start of the word before `position`, at least `lower`.
int32_t ed_prev_word(const char* text, int32_t position, int32_t end, int32_t lower, int16_t flags);
// 1 when a line may break between the characters at `position` and `next`.
int16_t ed_break_allowed(const char* text, int32_t position, int32_t next, int32_t end,
                         int16_t flags);

// --- Runs and spans (ed_runs.cpp) -------------------------------------------------------

int16_t ed_run_at(TextEdit* ed, int16_t offset);
int16_t ed_style_at(TextEdit* ed, int16_t offset);
uint32_t ed_number_format_at(TextEdit* ed, int16_t offset);
void ed_set_hidden(TextEdit* ed, int16_t offset, int16_t hidden);
int16_t ed_add_span(TextEdit* ed, const TextSpan* span);  // 1-based index, 0 without memory
int16_t ed_span_count(const TextEdit* ed);
int16_t ed_get_span(TextEdit* ed, int16_t index, TextSpan* out);
void ed_delete_span(TextEdit* ed, int16_t index);
// add 1: a highlight span over [start, end); 0: removes the highlight
// spans inside [start, end].
void ed_tag_range(TextEdit* ed, int16_t start, int16_t end, int16_t add, uint32_t value);
int16_t ed_hot_range_at(TextEdit* ed, int16_t offset, int16_t* start, int16_t* end);

// What ed_selection_style reports.
struct EdTextSettings {
  uint32_t background;
  int16_t draw_mode;
  int16_t line_spacing;
};
struct EdFontInfo {
  uint32_t number_format;
  char name[32];
  int16_t point_size;
  uint16_t face;
  uint32_t color;
};
// Bits of ed_selection_style's mask besides the face bits 0x7F.
inline constexpr uint32_t ED_UNIFORM_MASK = 0x4001007F;
// The mask of attributes uniform over the selection. The paragraph's
// tab array is a copy the caller frees with delete[] (null without stops).
uint32_t ed_selection_style(TextEdit* ed, EdTextSettings* settings, TextParagraph* paragraph,
                            EdFontInfo* font);
// Run metrics on ed->hdc, by the editor's metric choice.
int16_t ed_run_ascent(TextEdit* ed, int16_t run);
int16_t ed_run_descent(TextEdit* ed, int16_t run);  // descent + external leading
uint16_t ed_run_face(TextEdit* ed, int16_t run);
// The DC state ed_select_run_font replaces.
struct EdFontSave {
  win::HFONT font;
  win::COLORREF color;
};
// Selects the run's font and colour (palette-relative) into ed->hdc;
// `saved` gets what it replaced, for ed_restore_font. The fonts are the
// module's: nothing to free.
void ed_select_run_font(TextEdit* ed, int16_t run, EdFontSave* saved);
void ed_restore_font(TextEdit* ed, const EdFontSave* saved);
// Translates the characters in [start, end) (the whole text: 0, length;
// limited to the text) of runs whose fonts ask for it from platform `from`,
// stretch by stretch as for the whole text; nothing for this platform,
// without an active character map (one that translates stored texts) or
// when `stored_flag` (flag bit 0 of the stored text) says none need it.
void ed_translate_runs(TextEdit* ed, int16_t from, int16_t stored_flag, int32_t start, int32_t end);
void ed_merge_runs(TextEdit* ed);
// The style combining the pending styles over style 1: an equal style of
// the table when there is one, else a temporary slot that stays (the run of
// the stored empty text names it; the same combination gets the same slot
// again); 0 without a table or memory.
int16_t ed_pending_style(TextEdit* ed);

// --- Stored text (ed_store.cpp) ---------------------------------------------------------

inline constexpr int32_t ED_STORED_HEADER = 76;
inline constexpr uint32_t ED_STORED_VERSION = 10;

// The stored text of [start, end) in a new block, its size in *size; null
// without memory.
MemBlockRef ed_pack(TextEdit* ed, int32_t start, int32_t end, int16_t collect_styles,
                    int32_t* size);
// A new editor from a stored record of `size` bytes; null for none, a
// record that does not hold what it says, or without memory.
TextEdit* ed_unpack(const uint8_t* record, int32_t size, int16_t style_file, win::HWND window);
TextEdit* ed_unpack_unchecked(const uint8_t* record, int32_t size, int16_t style_file,
                              win::HWND window);
// 1/0: a new editor into *ed when it is null, else the text inserted at
// its selection start.
int16_t ed_unpack_into(const uint8_t* record, int32_t size, TextEdit** ed, int16_t style_file);
// Converts a record in place between the file's byte order and this
// machine's (to_native 1: from the file's).
void ed_swap_packed(uint8_t* record, int32_t size, int16_t to_native);
// The characters of a record and their count; null when the record does
// not hold them.
uint8_t* ed_packed_end(uint8_t* record, int32_t size, int32_t* count);
// Installs the stored-text converters: group-page items of tag 17 and the
// text blocks of PIG pictures.
void ed_register_swap();

// --- Drawing, caret and clipboard (ed_draw.cpp) --------------------------------------
//
// Colours given here are RGB (0x00BBGGRR as COLORREFs are); the DC gets
// them palette-relative. y is a baseline throughout.

// Draws the editor by its draw mode, within its frame lengthened by the
// height adjustment and within `clip` when given (null: the whole frame);
// an active editor's selection is inverted and its caret placed again.
// Nothing without a DC. The DC is given back as it came.
void ed_draw(TextEdit* ed, win::HDC hdc, const win::RECT* clip);
// A one-pixel line from (x1, y + 1) to (x2, y + 1) in the DC's nearest
// colour to the style's.
void ed_draw_underline(win::HDC hdc, int16_t style_file, uint32_t background, int16_t style,
                       int16_t x1, int16_t x2, int16_t y);
// Inverts the rectangles covering [start, end) (either order), within the
// visible part of a scrolled text; twice restores the screen. A null hdc
// takes the operation's DC (ed->hdc), else nothing is done.
void ed_invert_range(TextEdit* ed, win::HDC hdc, int16_t start, int16_t end);
// Destroys the editor's caret, then shows the one caret of the system at
// the selection of an active editor with an empty selection, clipped to
// the drawn frame (none when nothing is left). Measures on the operation's
// DC, else on one of the editor's window.
void ed_place_caret(TextEdit* ed);
void ed_destroy_caret(TextEdit* ed);
// The caret as last created: its window (0 once destroyed) and top-left in
// window coordinates.
struct EdCaretRecord {
  win::HWND window;
  win::POINT point;
};
EdCaretRecord ed_caret_record();
// The selection to the clipboard as CF_TEXT, each CR as CR LF; nothing for
// an empty selection or without memory.
void ed_copy(TextEdit* ed);
// The selection replaced by the clipboard's CF_TEXT, CR LF as CR, cut
// between whole characters to what the editor holds; the selection is
// deleted even when the clipboard has no text.
void ed_paste(TextEdit* ed);
// Draws `count` characters of run `run` at (x, baseline y) on ed->hdc by the
// draw mode, a final CR left out, in the font and colour selected; the x
// after them. The DC's background mode and text colour are put back.
int16_t ed_draw_segment(TextEdit* ed, int16_t x, int16_t y, const char* text, int16_t count,
                        int16_t run);
// Fills `rect` with `color` on ed->hdc; nothing without a DC or when the
// colour cannot be set.
void ed_fill(TextEdit* ed, const win::RECT* rect, uint32_t color);
void ed_set_text_color(win::HDC hdc, uint32_t color);
