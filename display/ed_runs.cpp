// Style runs and spans of the text editor.
#include "display/ed.h"
#include "display/ed_private.h"

int16_t ed_run_at(TextEdit*, int16_t) { return {}; }
int16_t ed_style_at(TextEdit*, int16_t) { return {}; }
uint32_t ed_number_format_at(TextEdit*, int16_t) { return {}; }
void ed_set_hidden(TextEdit*, int16_t, int16_t) {}
int16_t ed_add_span(TextEdit*, const TextSpan*) { return {}; }
int16_t ed_span_count(const TextEdit*) { return {}; }
int16_t ed_get_span(TextEdit*, int16_t, TextSpan*) { return {}; }
void ed_delete_span(TextEdit*, int16_t) {}
void ed_tag_range(TextEdit*, int16_t, int16_t, int16_t, uint32_t) {}
int16_t ed_hot_range_at(TextEdit*, int16_t, int16_t*, int16_t*) { return {}; }
uint32_t ed_selection_style(TextEdit*, EdTextSettings*, TextParagraph*, EdFontInfo*) { return {}; }
int16_t ed_run_ascent(TextEdit*, int16_t) { return {}; }
int16_t ed_run_descent(TextEdit*, int16_t) { return {}; }
uint16_t ed_run_face(TextEdit*, int16_t) { return {}; }
void ed_select_run_font(TextEdit*, int16_t, EdFontSave*) {}
void ed_restore_font(TextEdit*, const EdFontSave*) {}
void ed_translate_runs(TextEdit*, int16_t, int16_t) {}
void ed_merge_runs(TextEdit*) {}
int16_t ed_pending_style(TextEdit*) { return {}; }
void ed_release_pending_style(TextEdit*, int16_t) {}
