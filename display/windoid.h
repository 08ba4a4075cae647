// Windoids: the player's small floating tool windows (the word search and
// recent pages dialogs, windows of the icon engine). A thin caption in
// interface font 8 with a close box at its left end, an optional sizing
// frame, and the habit of hiding while the player is not the active
// application. The module draws their non-client area, answers their hit
// tests and keeps their state in window properties ("Windoid", "Active",
// "Hidden", "Height"). windoid_init also makes the program's window list.
#pragma once
#include <cstdint>

#include "win/user/user.h"

int16_t windoid_init();  // nonzero when done
void windoid_term();
int16_t windoid_caption_height();
void windoid_update_caption_height();
void windoid_mark(win::HWND window);
void windoid_unmark(win::HWND window);
int16_t windoid_is(win::HWND window);
// 1 when it handled the non-client message, its answer in *result.
int16_t windoid_nc_message(win::HWND window, win::UINT message, win::WPARAM wParam,
                           win::LPARAM lParam, win::LRESULT* result);
win::LRESULT windoid_proc(win::HWND window, win::UINT message, win::WPARAM wParam,
                          win::LPARAM lParam);
// 1 when the module answers the main window's WM_NCACTIVATE (with TRUE in
// *result): a deactivation towards a windoid leaves the caption active.
int16_t windoid_main_ncactivate(win::HWND window, win::WPARAM wParam, win::LPARAM lParam,
                                win::LRESULT* result);
void windoid_paint_frame(win::HWND window);
