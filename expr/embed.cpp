// Embedded expressions (expr/embed.h).
#include "expr/embed.h"

#include <string>

#include "core/mem/mem.h"
#include "core/world/clib.h"
#include "engine/services.h"
#include "expr/eval.h"
#include "expr/evblock.h"
#include "expr/sysvar.h"
#include "win/kernel/codepage.h"
#include "win/kernel/trace.h"

namespace {

// What a span without an id shows in EMBED_MARK mode.
constexpr char kMark[] = "\\";

std::string icon_text(NodeId icon) {
  return std::to_string(nd_id_world(icon)) + ":" + std::to_string(nd_id_node(icon));
}

// Replaces the characters of `span` by `chars` (an empty text leaves the
// editor's hidden placeholder).
void splice_text(TextEdit* text, const TextSpan& span, const char* chars, NodeId icon) {
  ed_replace_range(text, chars, span.start, span.end);
  if (win::trace_on("text")) {
    win::trace("text", win::cp1252_to_utf8("embed " + icon_text(icon) + " " +
                                           std::to_string(span.value) + " \"" + chars + "\""));
  }
}

// Shows `value` (the caller's, converted in place) in `span`: a number in
// the number format of the style at the span's start, or in the default
// formats when that style defines none.
void splice_value(TextEdit* text, const TextSpan& span, Value* value, NodeId icon) {
  if (value->type != VT_STRING) {
    const int16_t style = ed_style_at(text, span.start);
    if (txtstyle_flags(style, ed_style_table(text)) & TXTSTYLE_NUMBER_FORMAT)
      ev_convert_fmt(value, VT_STRING, ed_number_format_at(text, span.start), 0);
    else
      ev_convert_fmt(value, VT_STRING, 0, 1);
  }
  const char* chars = exvar_lock_data(value);
  // The characters may lie in the value's own block: splice a copy.
  const std::string shown = chars ? chars : "";
  exvar_unlock_data(value);
  splice_text(text, span, shown.c_str(), icon);
}

// The compiled block of the owner's item `id`, a copy the caller frees; null
// when there is none or it is not whole. The evaluation runs on the copy, so
// nothing it changes in the icon's properties can move the code under it.
MemBlockRef lock_block(NodeId owner, uint32_t id) {
  if (id < static_cast<uint32_t>(CLIB_PROPS_FIRST) || id > static_cast<uint32_t>(CLIB_PROPS_LAST))
    return nullptr;
  const int16_t world = nd_id_world(owner);
  const int16_t node = nd_id_node(owner);
  const auto tag = static_cast<uint16_t>(id);
  uint16_t length = 0;
  uint8_t* item = nd_group_lock_item(world, node, tag, &length);
  if (!item) return nullptr;
  MemBlockRef copy = length ? mem_dup_bytes(item, length) : nullptr;
  nd_group_unlock_item(world, node, tag, 0, item);
  if (copy && ev_block_check(copy, length) != 0) {
    mem_free(copy);
    copy = nullptr;
  }
  return copy;
}

// Evaluates `span` of the icon's text and shows the result. A text whose
// icon's library link does not resolve is left as it is.
void evaluate_run(TextEdit* text, const TextSpan& span, NodeId icon) {
  const NodeId owner = clib_resolve_or_self(nd_id_world(icon), nd_id_node(icon));
  if (!owner) return;
  sysvar_set_text_icon(icon);
  Value result;
  ev_clear_value(&result);
  // A missing or damaged expression shows as the empty value.
  if (MemBlockRef block = lock_block(owner, span.value)) {
    if (ev_eval(owner, reinterpret_cast<const CompiledBlock*>(block), &result, 1) != 0) {
      ev_free_value(&result);
      ev_clear_value(&result);
    }
    mem_free(block);
  }
  sysvar_set_text_icon(0);
  splice_value(text, span, &result, icon);
  ev_free_value(&result);
}

}  // namespace

void embed_refresh(TextEdit* text, NodeId icon, int16_t mode) {
  if (!text || mode < EMBED_EVALUATE || mode > EMBED_EMPTY) return;
  // Splicing moves the spans' ends but never adds or removes a span, so the
  // indexes stay good through the walk. The index is wider than a span
  // index: a text can hold INT16_MAX spans.
  for (int32_t i = 1; i <= ed_span_count(text); ++i) {
    TextSpan span{};
    if (!ed_get_span(text, static_cast<int16_t>(i), &span) || span.kind != ED_SPAN_EMBED) continue;
    if (mode == EMBED_EVALUATE && span.value != 0)
      evaluate_run(text, span, icon);
    else if (mode == EMBED_MARK && span.value == 0)
      splice_text(text, span, kMark, icon);
    else if (mode != EMBED_MARK)
      splice_text(text, span, "", icon);
  }
}

void embed_set_value(TextEdit* text, int32_t id, const Value* value) {
  if (!text || !value) return;
  TextSpan span{};
  if (!embed_find_run(text, id, &span)) return;
  Value copy;
  ev_clear_value(&copy);
  // A value that cannot be copied shows as the empty value.
  if (ev_copy_value(&copy, value) != 0) ev_clear_value(&copy);
  splice_value(text, span, &copy, 0);
  ev_free_value(&copy);
}

int16_t embed_count(TextEdit* text) {
  if (!text) return 0;
  int16_t count = 0;
  for (int32_t i = 1; i <= ed_span_count(text); ++i) {
    TextSpan span{};
    if (ed_get_span(text, static_cast<int16_t>(i), &span) && span.kind == ED_SPAN_EMBED) ++count;
  }
  return count;
}

int16_t embed_id_range(TextEdit* text, int32_t* low, int32_t* high) {
  if (low) *low = 0;
  if (high) *high = 0;
  if (!text) return 0;
  int32_t lowest = 0, highest = 0;
  int16_t found = 0;
  for (int32_t i = 1; i <= ed_span_count(text); ++i) {
    TextSpan span{};
    if (!ed_get_span(text, static_cast<int16_t>(i), &span)) continue;
    if (span.kind != ED_SPAN_EMBED && span.kind != ED_SPAN_EMBED_ALT) continue;
    const auto id = static_cast<int32_t>(span.value);
    if (!found || id < lowest) lowest = id;
    if (!found || id > highest) highest = id;
    found = 1;
  }
  if (low) *low = lowest;
  if (high) *high = highest;
  return found;
}

int16_t embed_find_run(TextEdit* text, int32_t id, TextSpan* out) {
  if (!text) return 0;
  for (int32_t i = 1; i <= ed_span_count(text); ++i) {
    TextSpan span{};
    if (!ed_get_span(text, static_cast<int16_t>(i), &span) || span.kind != ED_SPAN_EMBED) continue;
    if (static_cast<int32_t>(span.value) != id) continue;
    if (out) *out = span;
    return static_cast<int16_t>(i);
  }
  return 0;
}
