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

// Replaces the characters of span `index` by `chars` (an empty text leaves
// the editor's hidden placeholder).
void splice_text(TextEdit* text, int16_t index, const char* chars, NodeId icon) {
  TextSpan span{};
  if (!ed_get_span(text, index, &span)) return;
  if (win::trace_on("text")) {
    win::trace("text", win::cp1252_to_utf8("embed " + icon_text(icon) + " " +
                                           std::to_string(span.value) + " \"" + chars + "\""));
  }
  ed_replace_range(text, chars, span.start, span.end);
}

// The value's text in span `index`: a number in the number format of the
// style at the span's start. The value is the caller's.
void splice_value(TextEdit* text, int16_t index, const Value* value, NodeId icon) {
  TextSpan span{};
  if (!ed_get_span(text, index, &span)) return;
  Value copy;
  ev_clear_value(&copy);
  // A value that cannot be copied shows as the empty value.
  if (ev_copy_value(&copy, value) != 0) ev_clear_value(&copy);
  if (copy.type != VT_STRING)
    ev_convert_fmt(&copy, VT_STRING, ed_number_format_at(text, span.start), 0);
  const char* chars = exvar_lock_data(&copy);
  // The characters may lie in the value's own block: splice a copy.
  const std::string shown = chars ? chars : "";
  exvar_unlock_data(&copy);
  ev_free_value(&copy);
  splice_text(text, index, shown.c_str(), icon);
}

// The compiled block of the owner's item `id`, a copy the caller frees; null
// when there is none or it is not whole. The evaluation runs on the copy, so
// nothing it changes in the icon's properties can move the code under it.
MemBlockRef lock_block(NodeId owner, int32_t id) {
  if (id < CLIB_PROPS_FIRST || id > CLIB_PROPS_LAST) return nullptr;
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

// Evaluates span `index` of the icon's text and shows the result. A text
// whose icon's library link does not resolve is left as it is.
void evaluate_run(TextEdit* text, int16_t index, NodeId icon) {
  TextSpan span{};
  if (!ed_get_span(text, index, &span)) return;
  const NodeId owner = clib_resolve_or_self(nd_id_world(icon), nd_id_node(icon));
  if (!owner) return;
  sysvar_set_text_icon(icon);
  Value result;
  ev_clear_value(&result);
  // A missing or damaged expression shows as the empty value.
  if (MemBlockRef block = lock_block(owner, static_cast<int32_t>(span.value))) {
    if (ev_eval(owner, reinterpret_cast<const CompiledBlock*>(block), &result, 1) != 0) {
      ev_free_value(&result);
      ev_clear_value(&result);
    }
    mem_free(block);
  }
  sysvar_set_text_icon(0);
  splice_value(text, index, &result, icon);
  ev_free_value(&result);
}

}  // namespace

void embed_refresh(TextEdit* text, NodeId icon, int16_t mode) {
  if (!text || mode < EMBED_EVALUATE || mode > EMBED_EMPTY) return;
  // Splicing moves the spans' ends but never adds or removes a span, so the
  // indexes stay good through the walk.
  for (int16_t i = 1; i <= ed_span_count(text); ++i) {
    TextSpan span{};
    if (!ed_get_span(text, i, &span) || span.kind != ED_SPAN_EMBED) continue;
    if (mode == EMBED_EVALUATE && span.value != 0)
      evaluate_run(text, i, icon);
    else if (mode == EMBED_MARK && span.value == 0)
      splice_text(text, i, kMark, icon);
    else if (mode != EMBED_MARK)
      splice_text(text, i, "", icon);
  }
}

void embed_set_value(TextEdit* text, int32_t id, const Value* value) {
  if (!text || !value) return;
  if (int16_t index = embed_find_run(text, id, nullptr)) splice_value(text, index, value, 0);
}

int16_t embed_count(TextEdit* text) {
  if (!text) return 0;
  int16_t count = 0;
  for (int16_t i = 1; i <= ed_span_count(text); ++i) {
    TextSpan span{};
    if (ed_get_span(text, i, &span) && span.kind == ED_SPAN_EMBED) ++count;
  }
  return count;
}

int16_t embed_id_range(TextEdit* text, int32_t* low, int32_t* high) {
  int32_t lowest = 0, highest = 0;
  int16_t found = 0;
  for (int16_t i = 1; text && i <= ed_span_count(text); ++i) {
    TextSpan span{};
    if (!ed_get_span(text, i, &span)) continue;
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
  for (int16_t i = 1; text && i <= ed_span_count(text); ++i) {
    TextSpan span{};
    if (!ed_get_span(text, i, &span) || span.kind != ED_SPAN_EMBED) continue;
    if (static_cast<int32_t>(span.value) != id) continue;
    if (out) *out = span;
    return i;
  }
  return 0;
}
