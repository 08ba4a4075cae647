// Style runs and spans of the text editor.
//
// The fonts of the runs are kept in a small cache by their descriptor, so
// that measuring a line run by run does not make a font for every word; a
// font still selected into a DC, or that a saved DC state will select
// again, is never deleted.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mem/set.h"
#include "core/world/cm.h"
#include "display/ed.h"
#include "display/ed_private.h"
#include "display/font.h"
#include "display/fontdesc.h"
#include "display/txtstyle.h"

namespace {

// The style the pending styles are applied over.
constexpr int16_t kBaseStyle = 1;
// Palette-relative colours (the RGB value with 0x02 in its top byte).
constexpr size_t kCachedFonts = 16;
// Spans the span array grows by at least.
constexpr int32_t kSpanStep = 8;

struct CachedFont {
  FontDesc desc;  // as the font was made from it
  win::HFONT font;
  uint32_t used_at;
  int32_t holds;  // saved DC states (EdFontSave) that select it again
};

struct State {
  // The fonts of the runs, owned here.
  std::vector<CachedFont> fonts;
  uint32_t clock = 0;
  // Pending styles kept as temporary slots, named by the stored runs of
  // empty texts: {file, style}.
  std::vector<std::pair<int16_t, int16_t>> pending;
};
State state;

int16_t clamp_run(const TextEdit* ed, int16_t run) {
  return std::clamp<int16_t>(run, 0, static_cast<int16_t>(std::max(0, ed->run_count - 1)));
}

int16_t run_style(TextEdit* ed, int16_t run) { return ed_runs_of(ed)[clamp_run(ed, run)].style; }

// This platform's metrics unless the stored text of the other platform
// asked for the font records' own.
int16_t metric_choice(const TextEdit* ed) {
  return ed->source_platform == 1 || !ed->stored_metrics ? FONT_METRICS_WINDOWS
                                                         : FONT_METRICS_BY_FLAGS;
}

CachedFont* cached(win::HFONT font) {
  if (!font) return nullptr;
  for (CachedFont& c : state.fonts)
    if (c.font == font) return &c;
  return nullptr;
}

// The font of the descriptor, made when it is not kept yet; a full cache
// gives up the font unused longest that no saved state holds and no DC
// holds selected (the layer refuses to delete a selected one). 0 when no
// font can be made.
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
      if (c->holds == 0 && win::DeleteObject(c->font)) {
        *c = CachedFont{.desc = desc, .font = made.font, .used_at = state.clock, .holds = 0};
        return made.font;
      }
    }
  }
  state.fonts.push_back(
      CachedFont{.desc = desc, .font = made.font, .used_at = state.clock, .holds = 0});
  return made.font;
}

}  // namespace

int16_t ed_run_at(TextEdit* ed, int16_t offset) {
  if (!ed || ed->run_count <= 0) return 0;
  const TextRun* runs = ed_runs_of(ed);
  for (int16_t i = static_cast<int16_t>(ed->run_count - 1); i > 0; --i)
    if (runs[i].start <= offset) return i;
  return 0;
}

int16_t ed_style_at(TextEdit* ed, int16_t offset) {
  return ed ? ed_runs_of(ed)[ed_run_at(ed, offset)].style : int16_t{0};
}

uint32_t ed_number_format_at(TextEdit* ed, int16_t offset) {
  return ed ? txtstyle_number_format(ed_style_at(ed, offset), ed->style_file) : 0;
}

void ed_set_hidden(TextEdit* ed, int16_t offset, int16_t hidden) {
  if (!ed) return;
  TextRun& run = ed_runs_of(ed)[ed_run_at(ed, offset)];
  run.flags = static_cast<int16_t>(hidden ? run.flags | ED_RUN_HIDDEN : run.flags & ~ED_RUN_HIDDEN);
  ed_mark_changed(ed, offset);
}

int16_t ed_add_span(TextEdit* ed, const TextSpan* span) {
  if (!ed || !span || ed->span_count >= INT16_MAX) return 0;
  // Copied first: the span may be one of the array's, which can move.
  const TextSpan added = *span;
  constexpr auto kSize = static_cast<int32_t>(sizeof(TextSpan));
  const int32_t needed = ed->span_count + 1;
  if (mem_size(ed->spans) < needed * kSize) {
    // Grown by half again (at least kSpanStep spans), so that adding spans
    // one by one does not copy the array each time; exactly when that much
    // cannot be had.
    const int32_t roomy =
        std::min<int32_t>(INT16_MAX, std::max(needed + kSpanStep - 1, needed * 3 / 2));
    if (!ed_resize_block(&ed->spans, roomy * kSize) && !ed_resize_block(&ed->spans, needed * kSize))
      return 0;
    ed_publish(ed);
  }
  ed_spans_of(ed)[ed->span_count] = added;
  return ++ed->span_count;
}

int16_t ed_span_count(const TextEdit* ed) { return ed ? ed->span_count : int16_t{0}; }

int16_t ed_get_span(TextEdit* ed, int16_t index, TextSpan* out) {
  if (!ed || index < 1 || index > ed->span_count) return 0;
  if (out) *out = ed_spans_of(ed)[index - 1];
  return 1;
}

void ed_delete_span(TextEdit* ed, int16_t index) {
  if (!ed || index < 1 || index > ed->span_count) return;
  TextSpan* spans = ed_spans_of(ed);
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
    const TextSpan& s = ed_spans_of(ed)[i - 1];
    if (s.kind == ED_SPAN_HIGHLIGHT && s.start >= start && s.end <= end) ed_delete_span(ed, i);
  }
}

int16_t ed_hot_range_at(TextEdit* ed, int16_t offset, int16_t* start, int16_t* end) {
  int16_t low = offset, high = offset, found = 0;
  if (ed) {
    const TextSpan* spans = ed_spans_of(ed);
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
  // The character whose style is the reference (and whose paragraph is
  // reported): for a caret the one before it, at a paragraph's start the
  // one after; for a selection its fixed end's, the last one when it was
  // extended backwards from its end.
  int16_t at = s;
  if (caret && !ed_paragraph_start(ed, s)) {
    at = static_cast<int16_t>(s - 1);
  } else if (!caret && ed->anchor_end == e && ed->anchor_start != s) {
    at = static_cast<int16_t>(e - 1);
  }
  if (caret && ed->pending_flag) {
    txtstyle_apply(kBaseStyle, ref, file);
    txtstyle_apply_set(ed->pending_styles, ref, file);
  } else {
    txtstyle_apply(ed_style_at(ed, at), ref, file);
  }
  if (font) {
    font->number_format = txtstyle_number_format(ref, file);
    txtstyle_font_name(ref, file, font->name, sizeof font->name);
    font->point_size = txtstyle_point_size(ref, file);
    font->face = txtstyle_face(ref, file);
    font->color = txtstyle_color(ref, file);
  }
  if (paragraph) {
    // The layout's paragraph of that character, with a copy of its stops.
    ed_paragraph_at(ed, at, paragraph);
    const int16_t* tabs = paragraph->tabs;
    const int16_t count = paragraph->tab_count;
    paragraph->tabs = nullptr;
    paragraph->tab_count = 0;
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
      .color = win::SetTextColor(dc, ed_palette_relative(txtstyle_color(style, file)))};
  FontDesc desc{};
  FontHandle handle{};
  if (txtstyle_font_desc(style, file, &desc)) handle.font = run_font(desc);
  if (handle.font) {
    FontHandle replaced{};
    font_select(&replaced, dc, &handle);
    previous.font = replaced.font;
  }
  // The font the save selects again stays until it is restored: a nested
  // selection may otherwise give it up from a full cache.
  if (saved) {
    *saved = previous;
    if (CachedFont* c = cached(previous.font)) ++c->holds;
  }
}

void ed_restore_font(TextEdit* ed, const EdFontSave* saved) {
  if (!ed || !ed->hdc || !saved) return;
  if (saved->font) {
    FontHandle back{};
    back.font = saved->font;
    FontHandle replaced{};
    font_select(&replaced, ed->hdc, &back);
    if (CachedFont* c = cached(saved->font); c && c->holds > 0) --c->holds;
  }
  win::SetTextColor(ed->hdc, saved->color);
}

bool ed_char_map_active() { return cm_global && cm_opt_texts(cm_global); }

void ed_translate_runs(TextEdit* ed, int16_t from, int16_t stored_flag, int32_t start,
                       int32_t end) {
  // A stored flag says the text holds nothing the map would translate.
  if (!ed || stored_flag || from == CM_PLATFORM_WINDOWS || !ed_char_map_active()) return;
  EdLock lock(ed);
  const int32_t length = ed->text_length;
  start = std::clamp<int32_t>(start, 0, length);
  end = std::clamp<int32_t>(end, start, length);
  if (start >= end) return;
  const auto translate = [&](int32_t a, int32_t z) {
    a = std::max(a, start);
    z = std::min(z, end);
    if (a < z) cm_translate_n(ed_text_of(ed) + a, z - a, from, CM_PLATFORM_WINDOWS, cm_global);
  };
  const TextRun* runs = ed_runs_of(ed);
  int16_t mapped = 0;
  int32_t stretch = -1;  // the start of the stretch being gathered
  for (int16_t i = 0; i < ed->run_count; ++i) {
    const int32_t at = std::clamp<int32_t>(runs[i].start, 0, length);
    // A style without a font name keeps the answer of the run before.
    mapped = txtstyle_map_chars(runs[i].style, ed->style_file, mapped);
    if (mapped && stretch < 0) {
      stretch = at;
    } else if (!mapped && stretch >= 0) {
      translate(stretch, at);
      stretch = -1;
    }
  }
  if (stretch >= 0) translate(stretch, length);
}

void ed_merge_runs(TextEdit* ed) {
  if (!ed || ed->run_count <= 0) return;
  TextRun* runs = ed_runs_of(ed);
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
  // A slot kept before that is free again may be the one just made.
  std::erase(state.pending, std::make_pair(file, made));
  txtstyle_apply(kBaseStyle, made, file);
  txtstyle_apply_set(ed->pending_styles, made, file);
  if (const int16_t equal = txtstyle_find_equal(made, file)) {
    txtstyle_release(made, file);
    return equal;
  }
  // The slot stays: the stored run of the empty text names it. One kept
  // before for the same styles serves again, so that writing the text
  // again and again does not fill the table.
  for (const auto& [kept_file, kept] : state.pending) {
    if (kept_file != file || txtstyle_flags(kept, file) != txtstyle_flags(made, file)) continue;
    if (txtstyle_compare(kept, file, made, file) != 0) continue;
    txtstyle_release(made, file);
    return kept;
  }
  state.pending.emplace_back(file, made);
  return made;
}

void ed_release_fonts() {
  std::erase_if(state.fonts,
                [](const CachedFont& c) { return c.holds == 0 && win::DeleteObject(c.font) != 0; });
}
