// Menus of the presentation window: the player's own description of a menu
// beside the window-layer menu, so that items are found by command id, by
// their place on the bar and by shortcut key; the bar positions of the
// items; showing and hiding the bar with the window keeping its client
// size; a copy of the window's system menu in the bar as a small bitmap
// item; and the system menu's "&About..." command (mnsys_).
//
// Items live in the menu's tagged item group under their command id:
//   0  flags (16): bit 0 disabled, bit 1 check mark
//   2  KeyCode of the shortcut (32), 0 for none
//   6  left edge on the bar (16), pixels from the bar's start
//   8  right edge (16)
//  10  text, NUL-terminated (60 bytes, 59 characters at most)
// A popup's items lie in the same group, nested under the tag -id.
//
// Trace channel "menu": `bar shown` and `bar hidden` when the bar's shown
// state changes.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "display/key.h"
#include "win/gdi/gdi.h"

inline constexpr int16_t SMENU_SYSTEM_POPUP = 0x7FFF;     // the system popup on the bar
inline constexpr int16_t SMENU_FIRST_SEPARATOR = 0x7FFE;  // copied separators count down
inline constexpr uint16_t SMENU_ABOUT = 30002;            // "&About..." in the system menu
inline constexpr int16_t SMENU_ITEM_DISABLED = 1;
inline constexpr int16_t SMENU_ITEM_CHECKED = 2;
inline constexpr int SMENU_TEXT_SIZE = 60;

struct Menu {
  win::HMENU handle;
  MemBlockRef group;  // the item group
  uint32_t handler;
  int16_t bar_width;  // right edge of the last item
};

struct MenuItem {
  int16_t flags;
  KeyCode key;
  int16_t left, right;
  char text[SMENU_TEXT_SIZE];
};

using SmenuVisitor = void (*)(const Menu* menu, int16_t id, const MenuItem* item, void* data,
                              void* context);

int16_t smenu_create(Menu* out, uint32_t handler);  // 1 when done
void smenu_free(Menu* menu);
void smenu_clear(Menu* menu);
// 1/0: the item after the last, its text cut to 59 characters and, with a
// key, a tab and the key's name after a text of less than 55; with a sub
// menu a popup, which takes the sub menu's window menu and group (the sub
// Menu is cleared). An id the menu has already, and id 0, are refused.
int16_t smenu_append_item(Menu* menu, int16_t id, int16_t flags, const char* text, KeyCode key,
                          Menu* sub);
// 1/0: a copy of the main window's system menu as the bitmap item 0x7FFF.
int16_t smenu_add_system_popup(Menu* menu);
int16_t smenu_delete_item(Menu* menu, int16_t id);        // the position, negative when absent
int16_t smenu_position_of(const Menu* menu, int16_t id);  // -1 when absent
int16_t smenu_has_item(const Menu* menu, int16_t id);
int16_t smenu_item_flags(const Menu* menu, int16_t id);
void smenu_enable_item(Menu* menu, int16_t id, int16_t flags);
// 1 with the record of the item (a copy), 0 when absent.
int16_t smenu_get_item(const Menu* menu, int16_t id, MenuItem* out);
int16_t smenu_find_by_key(const Menu* menu, KeyCode key);  // the command id, 0 when none
void smenu_foreach(const Menu* menu, SmenuVisitor visitor, void* data, void* context);
int16_t smenu_get_submenu(const Menu* menu, int16_t id, Menu* out);
void smenu_set_submenu(Menu* menu, int16_t id, Menu* sub);
void smenu_attach(const Menu* menu, win::HWND window);
void smenu_detach(win::HWND window);
void smenu_draw_bar(win::HWND window);
win::HMENU smenu_get_window_menu(win::HWND window);
void smenu_destroy_menu(win::HMENU menu);
void smenu_show_bar(int16_t show, int16_t keep_size);
int16_t smenu_bar_shown();
int16_t smenu_covers_screen(int16_t vertical, int16_t horizontal);
int16_t smenu_item_width(const char* text);
win::UINT smenu_menu_flags(int16_t flags);
// Width of the system-menu bitmap at the left end of the menu bar (0 when
// the system has no bitmap for it).
int16_t smenu_bitmap_width();
// The bar metrics (measured once from interface font 14).
int16_t smenu_item_margin();
int16_t smenu_baseline();

// --- The system menu ------------------------------------------------------------------------

// 1/0; needs the main window. Adds "&About..." to its system menu once.
int16_t mnsys_init();
// Frees the bitmap and the copy, and forgets the bar metrics.
void mnsys_term();
// mnsys_init's own copy of the system menu as it then stood (About included);
// the bar's system popup is copied afresh by smenu_add_system_popup.
win::HMENU mnsys_popup_copy();
win::HBITMAP mnsys_bitmap();
// Enables the system commands for the main window's style and state.
void mnsys_init_popup(win::HMENU menu);
