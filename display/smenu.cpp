#include "display/smenu.h"

#include "core/mem/stub.h"

int16_t smenu_create(Menu*, uint32_t) {
  stub_note("smenu_create");
  return {};
}

void smenu_free(Menu*) { stub_note("smenu_free"); }

void smenu_clear(Menu*) { stub_note("smenu_clear"); }

int16_t smenu_append_item(Menu*, int16_t, int16_t, const char*, KeyCode, Menu*) {
  stub_note("smenu_append_item");
  return {};
}

int16_t smenu_add_system_popup(Menu*) {
  stub_note("smenu_add_system_popup");
  return {};
}

int16_t smenu_delete_item(Menu*, int16_t) {
  stub_note("smenu_delete_item");
  return {};
}

int16_t smenu_position_of(const Menu*, int16_t) {
  stub_note("smenu_position_of");
  return {};
}

int16_t smenu_has_item(const Menu*, int16_t) {
  stub_note("smenu_has_item");
  return {};
}

int16_t smenu_item_flags(const Menu*, int16_t) {
  stub_note("smenu_item_flags");
  return {};
}

void smenu_enable_item(Menu*, int16_t, int16_t) { stub_note("smenu_enable_item"); }

int16_t smenu_get_item(const Menu*, int16_t, MenuItem*) {
  stub_note("smenu_get_item");
  return {};
}

int16_t smenu_find_by_key(const Menu*, KeyCode) {
  stub_note("smenu_find_by_key");
  return {};
}

void smenu_foreach(const Menu*, SmenuVisitor, void*, void*) { stub_note("smenu_foreach"); }

int16_t smenu_get_submenu(const Menu*, int16_t, Menu*) {
  stub_note("smenu_get_submenu");
  return {};
}

void smenu_set_submenu(Menu*, int16_t, Menu*) { stub_note("smenu_set_submenu"); }

void smenu_attach(const Menu*, win::HWND) { stub_note("smenu_attach"); }

void smenu_detach(win::HWND) { stub_note("smenu_detach"); }

void smenu_draw_bar(win::HWND) { stub_note("smenu_draw_bar"); }

win::HMENU smenu_get_window_menu(win::HWND) {
  stub_note("smenu_get_window_menu");
  return {};
}

void smenu_destroy_menu(win::HMENU) { stub_note("smenu_destroy_menu"); }

void smenu_show_bar(int16_t, int16_t) { stub_note("smenu_show_bar"); }

int16_t smenu_bar_shown() {
  stub_note("smenu_bar_shown");
  return {};
}

int16_t smenu_covers_screen(int16_t, int16_t) {
  stub_note("smenu_covers_screen");
  return {};
}

int16_t smenu_item_width(const char*) {
  stub_note("smenu_item_width");
  return {};
}

win::UINT smenu_menu_flags(int16_t) {
  stub_note("smenu_menu_flags");
  return {};
}

int16_t smenu_bitmap_width() {
  stub_note("smenu_bitmap_width");
  return {};
}

int16_t smenu_item_margin() {
  stub_note("smenu_item_margin");
  return {};
}

int16_t smenu_baseline() {
  stub_note("smenu_baseline");
  return {};
}

int16_t mnsys_init() {
  stub_note("mnsys_init");
  return 1;
}

void mnsys_term() { stub_note("mnsys_term"); }

win::HMENU mnsys_popup_copy() {
  stub_note("mnsys_popup_copy");
  return {};
}

win::HBITMAP mnsys_bitmap() {
  stub_note("mnsys_bitmap");
  return {};
}

void mnsys_init_popup(win::HMENU) { stub_note("mnsys_init_popup"); }
