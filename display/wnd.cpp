#include "display/wnd.h"

#include "core/mem/stub.h"

int16_t wnd_list_init() {
  stub_note("wnd_list_init");
  return {};
}

void wnd_list_term() { stub_note("wnd_list_term"); }

int16_t wnd_list_add(win::HWND, int16_t, int32_t) {
  stub_note("wnd_list_add");
  return {};
}

void wnd_list_remove(win::HWND) { stub_note("wnd_list_remove"); }

int32_t wnd_list_get_data(win::HWND) {
  stub_note("wnd_list_get_data");
  return {};
}

int16_t wnd_list_get_id(win::HWND) {
  stub_note("wnd_list_get_id");
  return {};
}

win::HWND wnd_list_find_id(int16_t) {
  stub_note("wnd_list_find_id");
  return {};
}

void wnd_set_capture(win::HWND) { stub_note("wnd_set_capture"); }

void wnd_release_capture() { stub_note("wnd_release_capture"); }

win::HWND wnd_capture() {
  stub_note("wnd_capture");
  return {};
}

void wnd_set_focus(win::HWND window) {
  stub_note("wnd_set_focus");
  win::SetFocus(window);
}

void wnd_set_active(win::HWND, int16_t) { stub_note("wnd_set_active"); }

win::HWND wnd_active_child() {
  stub_note("wnd_active_child");
  return {};
}

void wnd_destroy(win::HWND) { stub_note("wnd_destroy"); }

win::HWND wnd_parent_of(win::HWND) {
  stub_note("wnd_parent_of");
  return {};
}

void wnd_get_rect_in_parent(win::HWND, win::RECT*) { stub_note("wnd_get_rect_in_parent"); }

void wnd_get_pos_in_parent(win::HWND window, win::POINT* out) {
  stub_note("wnd_get_pos_in_parent");
  win::RECT r;
  win::GetWindowRect(window, &r);
  if (out) *out = win::POINT{r.left, r.top};
}

void wnd_get_client_rect(win::HWND, win::RECT*) { stub_note("wnd_get_client_rect"); }

void wnd_get_client_size(win::HWND, int16_t*, int16_t*) { stub_note("wnd_get_client_size"); }

void wnd_main_client_rect(win::RECT*) { stub_note("wnd_main_client_rect"); }

void wnd_get_frame_insets(win::HWND, win::RECT*) { stub_note("wnd_get_frame_insets"); }

void wnd_move(win::HWND, win::POINT) { stub_note("wnd_move"); }

void wnd_bring_to_top(win::HWND) { stub_note("wnd_bring_to_top"); }

void wnd_place_behind(win::HWND, win::HWND) { stub_note("wnd_place_behind"); }

void wnd_enable_others(win::HWND, win::HWND, int16_t) { stub_note("wnd_enable_others"); }

win::HWND wnd_top_window(win::HWND) {
  stub_note("wnd_top_window");
  return {};
}

win::HWND wnd_next_window(win::HWND) {
  stub_note("wnd_next_window");
  return {};
}

void wnd_enable(win::HWND, int16_t) { stub_note("wnd_enable"); }

win::DWORD wnd_style(win::HWND) {
  stub_note("wnd_style");
  return {};
}

void wnd_keep_on_screen(win::RECT*) { stub_note("wnd_keep_on_screen"); }

void wnd_keep_in_main(win::RECT*, int16_t) { stub_note("wnd_keep_in_main"); }

void wnd_rect_for_client(win::DWORD, int16_t, int16_t, int16_t, int16_t, int16_t, win::RECT*) {
  stub_note("wnd_rect_for_client");
}

void wnd_rect_for_client_at(win::DWORD, int16_t, int16_t, int16_t, int16_t, int16_t, win::RECT*) {
  stub_note("wnd_rect_for_client_at");
}

int16_t wnd_has_title_bar() {
  stub_note("wnd_has_title_bar");
  return {};
}

int16_t wnd_has_menu_bar() {
  stub_note("wnd_has_menu_bar");
  return {};
}

int16_t wnd_screen_size_code() {
  stub_note("wnd_screen_size_code");
  return {};
}

int16_t wnd_menu_bar_height() {
  stub_note("wnd_menu_bar_height");
  return {};
}

void wnd_code_size(int16_t, int16_t*, int16_t*) { stub_note("wnd_code_size"); }

int16_t wnd_stored_rect(int16_t, int16_t*, int16_t*, int16_t*, int16_t*) {
  stub_note("wnd_stored_rect");
  return {};
}

int16_t wnd_presentation_rect(int16_t*, int16_t*, int16_t*, int16_t*) {
  stub_note("wnd_presentation_rect");
  return {};
}

void wnd_presentation_area(win::RECT*) { stub_note("wnd_presentation_area"); }

int16_t wnd_fills_screen() {
  stub_note("wnd_fills_screen");
  return {};
}

int16_t wnd_caption_blocks_drag() {
  stub_note("wnd_caption_blocks_drag");
  return {};
}

void wnd_show_caption(int16_t) { stub_note("wnd_show_caption"); }

void wnd_place_presentation(win::HWND, int16_t) { stub_note("wnd_place_presentation"); }

void wnd_center(win::HWND) { stub_note("wnd_center"); }

void wnd_to_screen(win::POINT*, int16_t) { stub_note("wnd_to_screen"); }

void wnd_rect_to_screen(win::RECT*, int16_t, int16_t) { stub_note("wnd_rect_to_screen"); }

int16_t wnd_read_node_rect(int16_t, NodeId, int16_t, win::RECT*, int16_t, int16_t) {
  stub_note("wnd_read_node_rect");
  return {};
}

void wnd_on_create(win::HWND hwnd) {
  stub_note("wnd_on_create");
  // Until placement exists the main window fills the screen, so a windowed
  // run shows it rather than a bare desktop.
  win::MoveWindow(hwnd, 0, 0, win::GetSystemMetrics(win::SM_CXSCREEN),
                  win::GetSystemMetrics(win::SM_CYSCREEN), win::FALSE);
}

void wnd_on_move(win::HWND) { stub_note("wnd_on_move"); }

void wnd_on_size(win::HWND) { stub_note("wnd_on_size"); }

void wnd_on_minmax(win::MINMAXINFO*) { stub_note("wnd_on_minmax"); }

void wnd_metrics_save() { stub_note("wnd_metrics_save"); }

void wnd_metrics_apply() { stub_note("wnd_metrics_apply"); }

void wnd_metrics_restore(int16_t) { stub_note("wnd_metrics_restore"); }
