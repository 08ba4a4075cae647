// The text editor record: creation, the lock protocol, selection, editing,
// keys, mouse and scrolling.
#include "display/ed.h"

#include "display/ed_private.h"

TextEdit* ed_new(const win::RECT*, const win::RECT*, int16_t, win::HWND) { return {}; }
void ed_free(TextEdit*) {}
void ed_lock(TextEdit*) {}
void ed_unlock(TextEdit*) {}
int16_t ed_style_table(const TextEdit*) { return {}; }
int16_t ed_text_length(const TextEdit*) { return {}; }
void ed_get_selection(const TextEdit*, int16_t*, int16_t*) {}
int16_t ed_get_mode(const TextEdit*) { return {}; }
int16_t ed_is_scrolling(const TextEdit*) { return {}; }
win::HDC ed_current_dc(const TextEdit*) { return {}; }
int16_t ed_border(const TextEdit*) { return {}; }
int16_t ed_is_active(const TextEdit*) { return {}; }
void ed_set_frame_rect(TextEdit*, const win::RECT*) {}
void ed_get_frame_rect(const TextEdit*, win::RECT*) {}
void ed_set_window(TextEdit*, win::HWND) {}
void ed_invalidate_layout(TextEdit*) {}
void ed_set_scroll_adjust(TextEdit*, int16_t) {}
int16_t ed_scroll_adjust(const TextEdit*) { return {}; }
void ed_set_redraw_callback(TextEdit*, EdRedrawCallback, void*) {}
void ed_set_redraw_context(TextEdit*, void*) {}
void ed_set_view_rect(TextEdit*, const win::RECT*) {}
void ed_get_outer_rect(const TextEdit*, win::RECT*) {}
void ed_get_full_rect(const TextEdit*, win::RECT*) {}
void ed_set_full_rect(TextEdit*, const win::RECT*) {}
MemBlockRef ed_copy_text(TextEdit*, int32_t, int32_t) { return {}; }
int32_t ed_read_text(TextEdit*, int32_t, int32_t, char*, int32_t) { return {}; }
void ed_set_selection(TextEdit*, win::HDC, int32_t, int32_t) {}
void ed_select(TextEdit*, int32_t, int32_t) {}
int16_t ed_delete_selection(TextEdit*) { return {}; }
void ed_insert(TextEdit*, const char*, int32_t) {}
void ed_replace_selection(TextEdit*, const char*, int32_t) {}
void ed_replace_range(TextEdit*, const char*, int16_t, int16_t) {}
int16_t ed_key_char(TextEdit*, win::HDC, int16_t) { return {}; }
int16_t ed_key_down(TextEdit*, win::HDC, int16_t, int16_t) { return {}; }
void ed_mouse_down(TextEdit*, win::HDC, win::POINT, int16_t, int16_t) {}
void ed_mouse_drag(TextEdit*, win::HDC, win::POINT) {}
int16_t ed_hit_word(TextEdit*, win::HDC, win::POINT, int16_t*, char*, int16_t) { return {}; }
int16_t ed_activate(TextEdit*, win::HDC, int16_t) { return {}; }
void ed_show_caret(TextEdit*, win::HDC) {}
int16_t ed_word_edge(TextEdit*, int16_t, int16_t, int16_t) { return {}; }
int16_t ed_create_scroll(TextEdit*, int16_t, const EdStoredScroll*) { return {}; }
int16_t ed_scroll_position(const TextEdit*) { return {}; }
void ed_set_scroll_position(TextEdit*, int16_t, int16_t) {}
void ed_scroll_bar_rect(const TextEdit*, win::RECT*) {}
int16_t ed_can_scroll(const TextEdit*) { return {}; }
void ed_draw_scroll_bar(TextEdit*, win::HDC) {}
int16_t ed_scroll_to_caret(TextEdit*) { return {}; }
void ed_scroll_line_into_view(TextEdit*, int16_t) {}
void ed_scroll_track(TextEdit*, win::HDC, win::POINT) {}
void ed_publish(TextEdit*) {}
int16_t ed_resize_block(MemBlockRef*, int32_t) { return {}; }
int32_t ed_char_boundary(const char*, int32_t) { return {}; }
void ed_visible_rect(const TextEdit*, win::RECT*) {}
