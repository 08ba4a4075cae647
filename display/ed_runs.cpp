// Style runs and spans of the text editor.
//
// The fonts of the runs are kept in a small cache by their descriptor, so
// that measuring a line run by run does not make a font for every word; a
// font still selected into a DC is never deleted.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mem/set.h"
#include "core/world/cm.h"
#include "display/ed.h"
#include "display/ed_private.h"
#include "display/font.h"
#include "display/fontdesc.h"
#include "display/fontname.h"
#include "display/txtstyle.h"

namespace {

constexpr char kCr = '\r';
// The style the pending styles are applied over.
constexpr int16_t kBaseStyle = 1;
// Font faces a run's font is made with.
constexpr int16_t kFontFaces = FONT_FACE_BOLD | FONT_FACE_ITALIC | FONT_FACE_UNDERLINE;
// Palette-relative colours (the RGB value with 0x02 in its top byte).
constexpr uint32_t kPaletteRelative = 0x02000000;
constexpr size_t kCachedFonts = 16;
// The first-line indent leaves at least this much of the line.
constexpr int16_t kMinLineWidth = 20;

struct CachedFont {
  FontDesc desc;  // as the font was made from it
  win::HFONT font;
  uint32_t used_at;
};

struct State {
  // The fonts of the runs, owned here.
  std::vector<CachedFont> fonts;
  uint32_t clock = 0;
  // Pending styles made as temporary slots: {file, style}.
  std::vector<std::pair<int16_t, int16_t>> pending;
};
State state;

char* text_of(TextEdit* ed) { return reinterpret_cast<char*>(ed->text); }
TextRun* runs_of(TextEdit* ed) { return reinterpret_cast<TextRun*>(ed->runs); }
TextSpan* spans_of(TextEdit* ed) { return reinterpret_cast<TextSpan*>(ed->spans); }

int16_t clamp_run(const TextEdit* ed, int16_t run) {
  return std::clamp<int16_t>(run, 0, static_cast<int16_t>(std::max(0, ed->run_count - 1)));
}

int16_t run_style(TextEdit* ed, int16_t run) { return runs_of(ed)[clamp_run(ed, run)].style; }

// This platform's metrics unless the stored text of the other platform
// asked for the font records' own.
int16_t metric_choice(const TextEdit* ed) {
  return ed->source_platform == 1 || !ed->stored_metrics ? FONT_METRICS_WINDOWS
                                                         : FONT_METRICS_BY_FLAGS;
}

// The descriptor the style's font is made from (txtstyle_make_font's).
bool style_desc(int16_t style, int16_t file, FontDesc* out) {
  const int16_t id = txtstyle_font_record(style, file);
  FontRecord* record = fontrec_get(id);
  if (!record) return false;
  *out = record->desc;
  fontrec_release(id);
  out->face = static_cast<int16_t>(txtstyle_face(style, file) & kFontFaces);
  return true;
}

// The font of the descriptor, made when it is not kept yet; a full cache
// gives up the font unused longest that no DC holds selected (the layer
// refuses to delete a selected one). 0 when no font can be made.
win::HFONT run_font(const FontDesc& desc) {
  ++state.clock;
  for (CachedFont& c : state.fonts) {
    if (std::memcmp(&c.desc, &desc, sizeof desc) == 0) {
      c.used_at = state.clock;
      return c.font;
    }
  }
  FontHandle made{};
  if (!font_create(&desc, &made) || !made.font) return 0;
  if (made.owned != FONT_OWNED) return made.font;  // the stock font: nothing to keep
  if (state.fonts.size() >= kCachedFonts) {
    std::vector<CachedFont*> order;
    for (CachedFont& c : state.fonts) order.push_back(&c);
    std::sort(order.begin(), order.end(),
              [](const CachedFont* a, const CachedFont* b) { return a->used_at < b->used_at; });
    for (CachedFont* c : order) {
      if (win::DeleteObject(c->font)) {
        *c = CachedFont{.desc = desc, .font = made.font, .used_at = state.clock};
        return made.font;
      }
    }
  }
  state.fonts.push_back(CachedFont{.desc = desc, .font = made.font, .used_at = state.clock});
  return made.font;
}

// The indent clamped into the line: the margin plus the indent not left of
// 0, at least kMinLineWidth pixels of the line left.
int16_t clamp_indent(int16_t indent, int16_t left_margin, int16_t width) {
  if (left_margin + indent < 0) indent = static_cast<int16_t>(-left_margin);
  if (indent > width - kMinLineWidth) indent = static_cast<int16_t>(width - kMinLineWidth);
  return indent;
}

}  // namespace

int16_t ed_run_at(TextEdit* ed, int16_t offset) {
  if (!ed || ed->run_count <= 0) return 0;
  const TextRun* runs = runs_of(ed);
  for (int16_t i = static_cast<int16_t>(ed->run_count - 1); i > 0; --i)
    if (runs[i].start <= offset) return i;
  return 0;
}

int16_t ed_style_at(TextEdit* ed, int16_t offset) {
  return ed ? runs_of(ed)[ed_run_at(ed, offset)].style : int16_t{0};
}

uint32_t ed_number_format_at(TextEdit* ed, int16_t offset) {
  return ed ? txtstyle_number_format(ed_style_at(ed, offset), ed->style_file) : 0;
}

void ed_set_hidden(TextEdit* ed, int16_t offset, int16_t hidden) {
  if (!ed) return;
  TextRun& run = runs_of(ed)[ed_run_at(ed, offset)];
  run.flags = static_cast<int16_t>(hidden ? run.flags | ED_RUN_HIDDEN : run.flags & ~ED_RUN_HIDDEN);
  ed_mark_changed(ed, offset);
}

int16_t ed_add_span(TextEdit* ed, const TextSpan* span) {
  if (!ed || !span || ed->span_count >= INT16_MAX) return 0;
  const int32_t needed = (ed->span_count + 1) * static_cast<int32_t>(sizeof(TextSpan));
  if (mem_size(ed->spans) < needed) {
    if (!ed_resize_block(&ed->spans, needed)) return 0;
    ed_publish(ed);
  }
  spans_of(ed)[ed->span_count] = *span;
  return ++ed->span_count;
}

int16_t ed_span_count(const TextEdit* ed) { return ed ? ed->span_count : int16_t{0}; }

int16_t ed_get_span(TextEdit* ed, int16_t index, TextSpan* out) {
  if (!ed || index < 1 || index > ed->span_count) return 0;
  if (out) *out = spans_of(ed)[index - 1];
  return 1;
}

void ed_delete_span(TextEdit* ed, int16_t index) {
  if (!ed || index < 1 || index > ed->span_count) return;
  TextSpan* spans = spans_of(ed);
  std::memmove(&spans[index - 1], &spans[index],
               static_cast<size_t>(ed->span_count - index) * sizeof(TextSpan));
  --ed->span_count;
}

void ed_tag_range(TextEdit* ed, int16_t start, int16_t end, int16_t add, uint32_t value) {
  if (!ed) return;
  end = std::min(end, ed->text_length);
  if (start >= end) return;
  if (add) {
    const TextSpan span{
        .start = start, .end = end, .value = value, .kind = ED_SPAN_HIGHLIGHT, .spare = 0};
    ed_add_span(ed, &span);
    return;
  }
  for (int16_t i = ed->span_count; i >= 1; --i) {
    const TextSpan& s = spans_of(ed)[i - 1];
    if (s.kind == ED_SPAN_HIGHLIGHT && s.start >= start && s.end <= end) ed_delete_span(ed, i);
  }
}

int16_t ed_hot_range_at(TextEdit* ed, int16_t offset, int16_t* start, int16_t* end) {
  int16_t low = offset, high = offset, found = 0;
  if (ed) {
    const TextSpan* spans = spans_of(ed);
    for (int16_t i = 0; i < ed->span_count; ++i) {
      const TextSpan& s = spans[i];
      if (s.kind != ED_SPAN_STYLE || s.start > offset || offset >= s.end) continue;
      if (!(txtstyle_flags(static_cast<int16_t>(s.value), ed->style_file) & TXTSTYLE_HOT)) continue;
      low = found ? std::min(low, s.start) : s.start;
      high = found ? std::max(high, s.end) : s.end;
      found = 1;
    }
  }
  if (start) *start = low;
  if (end) *end = high;
  return found;
}

uint32_t ed_selection_style(TextEdit* ed, EdTextSettings* settings, TextParagraph* paragraph,
                            EdFontInfo* font) {
  if (paragraph) *paragraph = TextParagraph{};
  if (font) *font = EdFontInfo{};
  if (!ed) return 0;
  if (settings) {
    *settings = EdTextSettings{
        .background = ed->background, .draw_mode = ed->draw_mode, .line_spacing = ed->line_spacing};
  }
  EdLock lock(ed);
  const int16_t file = ed->style_file;
  const int16_t ref = txtstyle_new_temp(TXTSTYLE_OWNER_SELECTION, file);
  if (!ref) return 0;
  const int16_t s = ed->sel_start, e = ed->sel_end;
  const bool caret = s == e;
  if (caret && ed->pending_flag) {
    txtstyle_apply(kBaseStyle, ref, file);
    txtstyle_apply_set(ed->pending_styles, ref, file);
  } else if (caret) {
    const bool paragraph_start = s == 0 || text_of(ed)[s - 1] == kCr;
    txtstyle_apply(ed_style_at(ed, paragraph_start ? s : static_cast<int16_t>(s - 1)), ref, file);
  } else {
    // The fixed end's character: the last one when the selection was
    // extended backwards from its end.
    const bool from_end = ed->anchor_end == e && ed->anchor_start != s;
    txtstyle_apply(ed_style_at(ed, from_end ? static_cast<int16_t>(e - 1) : s), ref, file);
  }
  if (font) {
    font->number_format = txtstyle_number_format(ref, file);
    txtstyle_font_name(ref, file, font->name, sizeof font->name);
    font->point_size = txtstyle_point_size(ref, file);
    font->face = txtstyle_face(ref, file);
    font->color = txtstyle_color(ref, file);
  }
  if (paragraph) {
    const int16_t left_margin = txtstyle_left_margin(ref, file);
    paragraph->alignment = txtstyle_alignment(ref, file);
    paragraph->left = static_cast<int16_t>(ed->frame_rect.left + left_margin);
    paragraph->right =
        static_cast<int16_t>(ed->frame_rect.right - txtstyle_right_margin(ref, file));
    paragraph->indent = clamp_indent(txtstyle_indent(ref, file), left_margin,
                                     static_cast<int16_t>(paragraph->right - paragraph->left));
    paragraph->tab_origin = ed->frame_rect.left;
    int16_t count = 0;
    const int16_t* tabs = txtstyle_tabs(ref, file, &count);
    if (tabs && count > 0) {
      auto* copy = new (std::nothrow) int16_t[static_cast<size_t>(count)];
      if (copy) {
        std::copy(tabs, tabs + count, copy);
        paragraph->tabs = copy;
        paragraph->tab_count = count;
      }
    }
  }
  uint32_t mask = ED_UNIFORM_MASK;
  if (!caret) {
    const int16_t first = ed_run_at(ed, s), last = ed_run_at(ed, static_cast<int16_t>(e - 1));
    for (int16_t r = first; r < last; ++r)
      mask &= ~txtstyle_compare(run_style(ed, r), file, run_style(ed, static_cast<int16_t>(r + 1)),
                                file);
  }
  txtstyle_release(ref, file);
  return mask & ED_UNIFORM_MASK;
}

int16_t ed_run_ascent(TextEdit* ed, int16_t run) {
  if (!ed) return 0;
  return txtstyle_ascent(ed->hdc, run_style(ed, run), ed->style_file, metric_choice(ed));
}

int16_t ed_run_descent(TextEdit* ed, int16_t run) {
  if (!ed) return 0;
  const int16_t style = run_style(ed, run), choice = metric_choice(ed);
  return static_cast<int16_t>(txtstyle_descent(ed->hdc, style, ed->style_file, choice) +
                              txtstyle_leading(ed->hdc, style, ed->style_file, choice));
}

uint16_t ed_run_face(TextEdit* ed, int16_t run) {
  return ed ? txtstyle_face(run_style(ed, run), ed->style_file) : uint16_t{0};
}

void ed_select_run_font(TextEdit* ed, int16_t run, EdFontSave* saved) {
  if (saved) *saved = EdFontSave{};
  if (!ed || !ed->hdc) return;
  const win::HDC dc = ed->hdc;
  const int16_t style = run_style(ed, run), file = ed->style_file;
  EdFontSave previous{
      .font = static_cast<win::HFONT>(win::GetCurrentObject(dc, win::OBJ_FONT)),
      .color = win::SetTextColor(dc, kPaletteRelative | (txtstyle_color(style, file) & 0xFFFFFF))};
  FontDesc desc{};
  FontHandle handle{};
  if (style_desc(style, file, &desc)) handle.font = run_font(desc);
  if (handle.font) {
    FontHandle replaced{};
    font_select(&replaced, dc, &handle);
    previous.font = replaced.font;
  }
  if (saved) *saved = previous;
}

void ed_restore_font(TextEdit* ed, const EdFontSave* saved) {
  if (!ed || !ed->hdc || !saved || !saved->font) return;
  FontHandle back{};
  back.font = saved->font;
  FontHandle replaced{};
  font_select(&replaced, ed->hdc, &back);
  win::SetTextColor(ed->hdc, saved->color);
}

void ed_translate_runs(TextEdit* ed, int16_t from, int16_t stored_flag) {
  // A stored flag says the text holds nothing the map would translate.
  if (!ed || stored_flag || from == CM_PLATFORM_WINDOWS || !cm_global || !cm_opt_texts(cm_global))
    return;
  EdLock lock(ed);
  const int32_t length = ed->text_length;
  const TextRun* runs = runs_of(ed);
  int16_t mapped = 0;
  int32_t stretch = -1;  // the start of the stretch being gathered
  for (int16_t i = 0; i < ed->run_count; ++i) {
    const int32_t at = std::clamp<int32_t>(runs[i].start, 0, length);
    // A style without a font name keeps the answer of the run before.
    mapped = txtstyle_map_chars(runs[i].style, ed->style_file, mapped);
    if (mapped && stretch < 0) {
      stretch = at;
    } else if (!mapped && stretch >= 0) {
      cm_translate_n(text_of(ed) + stretch, at - stretch, from, CM_PLATFORM_WINDOWS, cm_global);
      stretch = -1;
    }
  }
  if (stretch >= 0)
    cm_translate_n(text_of(ed) + stretch, length - stretch, from, CM_PLATFORM_WINDOWS, cm_global);
}

void ed_merge_runs(TextEdit* ed) {
  if (!ed || ed->run_count <= 0) return;
  TextRun* runs = runs_of(ed);
  int32_t count = ed->run_count;
  while (count > 1 && runs[count - 1].start >= ed->text_length && runs[count - 1].start != 0)
    --count;
  for (int32_t i = count - 1; i >= 1; --i) {
    const TextRun& earlier = runs[i - 1];
    const bool empty = runs[i].start == earlier.start;
    if (empty || (runs[i].style == earlier.style && runs[i].flags == earlier.flags)) {
      runs[i].start = earlier.start;
      std::memmove(&runs[i - 1], &runs[i], static_cast<size_t>(count - i) * sizeof(TextRun));
      --count;
    }
  }
  ed->run_count = static_cast<int16_t>(count);
}

int16_t ed_pending_style(TextEdit* ed) {
  if (!ed) return 0;
  const int16_t file = ed->style_file;
  const int16_t made = txtstyle_new_temp(TXTSTYLE_OWNER_PENDING, file);
  if (!made) return 0;
  txtstyle_apply(kBaseStyle, made, file);
  txtstyle_apply_set(ed->pending_styles, made, file);
  if (const int16_t equal = txtstyle_find_equal(made, file)) {
    txtstyle_release(made, file);
    return equal;
  }
  state.pending.emplace_back(file, made);
  return made;
}

void ed_release_pending_style(TextEdit* ed, int16_t style) {
  if (!ed) return;
  // Only the slot ed_pending_style made goes; a style of the table stays.
  const auto key = std::make_pair(ed->style_file, style);
  auto it = std::find(state.pending.begin(), state.pending.end(), key);
  if (it == state.pending.end()) return;
  state.pending.erase(it);
  txtstyle_release(style, ed->style_file);
}

void ed_release_fonts() {
  std::erase_if(state.fonts, [](const CachedFont& c) { return win::DeleteObject(c.font) != 0; });
}
