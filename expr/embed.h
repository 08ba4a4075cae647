// Embedded expressions: values shown in the middle of a displayed text and
// recomputed when the text is shown or when what they depend on changes. Each
// is a span of kind ED_SPAN_EMBED whose value is the expression's id, the
// property tag (1600-2998) of the owning icon's item that holds the compiled
// expression; the span covers the characters showing the result. A number
// shows in the number format of the style at the span's start, in the
// default formats where that style defines none.
//
// The owner is the text's icon or the library icon it is linked to; a link
// that does not resolve leaves the span as it is. An id outside the tags, a
// missing or damaged block and a failed evaluation show the empty value (the
// editor's hidden placeholder).
//
// Trace channel "text": `embed W:N ID "VALUE"` for each value spliced in
// (0:0 for a value given by embed_set_value).
#pragma once
#include <cstdint>

#include "core/world/nd.h"
#include "display/services.h"
#include "expr/value.h"

// embed_refresh's modes.
enum EmbedMode : int16_t {
  EMBED_EVALUATE = 0,  // spans with an id evaluated, others emptied
  EMBED_MARK = 1,      // spans without an id show "\"
  EMBED_EMPTY = 2,     // every span emptied
};

void embed_refresh(TextEdit* text, NodeId icon, int16_t mode);
// The first span with the id shows the value.
void embed_set_value(TextEdit* text, int32_t id, const Value* value);
int16_t embed_count(TextEdit* text);
// 1 with the lowest and highest id of the spans of kinds 4 and 5, else 0
// with both 0.
int16_t embed_id_range(TextEdit* text, int32_t* low, int32_t* high);
// The 1-based index of the first span with the id (copied into *span when
// given), 0 when none.
int16_t embed_find_run(TextEdit* text, int32_t id, TextSpan* span);
