#include "display/dlg.h"

#include "core/mem/stub.h"

namespace {

win::HWND dlg_active_tool = 0;

}  // namespace

void dlg_set_handler(int16_t, DialogHandler) { stub_note("dlg_set_handler"); }

int16_t dlg_register_classes() {
  stub_note("dlg_register_classes");
  return 1;
}

win::HWND dlg_open(int16_t, int32_t, const win::POINT*, int32_t) {
  stub_note("dlg_open");
  return {};
}

win::HWND dlg_create(int16_t, int32_t, const win::POINT*, int32_t, win::HWND) {
  stub_note("dlg_create");
  return {};
}

void dlg_close(win::HWND, int16_t, int16_t) { stub_note("dlg_close"); }

int32_t dlg_dispatch(int16_t, DialogEvent*) {
  stub_note("dlg_dispatch");
  return {};
}

int32_t dlg_default_handler(int16_t, DialogEvent*) {
  stub_note("dlg_default_handler");
  return {};
}

int dlg_run_modal(int16_t, win::HWND, win::DLGPROC, win::LPARAM) {
  stub_note("dlg_run_modal");
  return {};
}

win::BOOL dlg_modal_hook(win::HWND, win::UINT, win::WPARAM, win::LPARAM) {
  stub_note("dlg_modal_hook");
  return {};
}

void* dlg_get_user_data(win::HWND) {
  stub_note("dlg_get_user_data");
  return {};
}

void dlg_enable_item(win::HWND, int16_t, int16_t) { stub_note("dlg_enable_item"); }

void dlg_show_item(win::HWND, int16_t, int16_t) { stub_note("dlg_show_item"); }

void dlg_get_item_pos(win::HWND, int16_t, win::POINT*) { stub_note("dlg_get_item_pos"); }

void dlg_get_item_rect(win::HWND, int16_t, win::RECT*) { stub_note("dlg_get_item_rect"); }

void dlg_move_item(win::HWND, int16_t, const win::RECT*) { stub_note("dlg_move_item"); }

void dlg_set_item_text(win::HWND, int16_t, const char*) { stub_note("dlg_set_item_text"); }

void dlg_get_item_text(win::HWND, int16_t, char*, int16_t) { stub_note("dlg_get_item_text"); }

void dlg_set_edit_sel(win::HWND, int16_t, int16_t, int16_t) { stub_note("dlg_set_edit_sel"); }

void dlg_send_user1(win::HWND, int16_t, win::WPARAM) { stub_note("dlg_send_user1"); }

void dlg_set_item_redraw(win::HWND, int16_t, int16_t) { stub_note("dlg_set_item_redraw"); }

void dlg_hide_item_offscreen(win::HWND, int16_t, int16_t, uint32_t) {
  stub_note("dlg_hide_item_offscreen");
}

int16_t dlg_list_add(win::HWND, int16_t, const char*, int32_t) {
  stub_note("dlg_list_add");
  return {};
}

int32_t dlg_list_get_data(win::HWND, int16_t, int16_t) {
  stub_note("dlg_list_get_data");
  return {};
}

int16_t dlg_list_get_sel(win::HWND, int16_t) {
  stub_note("dlg_list_get_sel");
  return {};
}

void dlg_list_set_sel(win::HWND, int16_t, int16_t) { stub_note("dlg_list_set_sel"); }

void dlg_list_clear(win::HWND, int16_t) { stub_note("dlg_list_clear"); }

void dlg_apply_font(win::HWND) { stub_note("dlg_apply_font"); }

void dlg_get_rect_in_main(win::HWND, win::RECT*) { stub_note("dlg_get_rect_in_main"); }

void dlg_draw_etched_line(win::HDC, const win::RECT*, int16_t) {
  stub_note("dlg_draw_etched_line");
}

void dlg_draw_frame_stub(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                         int16_t) {
  stub_note("dlg_draw_frame_stub");
}

int16_t dlg_wants_tab(win::HWND) {
  stub_note("dlg_wants_tab");
  return {};
}

int16_t dlg_is_modal(win::HWND) {
  stub_note("dlg_is_modal");
  return {};
}

win::HWND dlg_active_tool_dialog() { return dlg_active_tool; }

void dlg_set_active_tool_dialog(win::HWND dialog) { dlg_active_tool = dialog; }
