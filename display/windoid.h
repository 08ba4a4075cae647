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

// Makes the window list and measures the caption: nonzero when done.
int16_t windoid_init();
void windoid_term();
// The caption's height: interface font 8's ascent and descent + 1 (+ 3 under
// the Japanese language letter), measured once; the update measures again.
int16_t windoid_caption_height();
void windoid_update_caption_height();
// What the last update changed the height by.
int16_t windoid_caption_height_change();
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
// Paints the frame of a visible windoid: the caption, active or inactive
// as its "Active" property says, the close box and the sizing frame.
void windoid_paint_frame(win::HWND window);
// The title as the caption draws it, in place: at most 64 bytes; while it is
// wider than `room` pixels in the DC's font, whole characters come off its
// end and "..." is appended. The buffer holds at least 68 bytes. Answers the
// length.
int16_t windoid_fit_title(win::HDC dc, char* text, int16_t room);
