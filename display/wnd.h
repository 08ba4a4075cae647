// The presentation window and the window utilities of the interface.
//
// The main window ("PGNMainClass") shows the piece. This module sizes and
// places it from the open piece's settings (presentation size by screen-size
// code, title bar, menu bar, centring, the stored position of the root
// icon's property item 21), keeps the non-client metrics in the look the
// piece asks for (only on a host configured as version 4), answers its
// tracking sizes, and offers the small utilities the rest of the interface
// uses: the list of the program's own windows, capture, focus, the active
// child, enabling, keeping rectangles on the screen, frame insets.
//
// Trace channel "window": `place X Y W H client W H` each time the
// presentation window is placed (window rectangle and client size).
#pragma once
#include <cstdint>

#include "core/world/nd.h"
#include "win/user/user.h"

// The private message a window gets when it becomes the active child
// (wParam on); an answer of 0 gives it the focus.
inline constexpr win::UINT WND_MSG_ACTIVATE = 0x464;

// --- The window list ------------------------------------------------------------------------

int16_t wnd_list_init();  // 1/0 (made by windoid_init at start-up)
void wnd_list_term();
int16_t wnd_list_add(win::HWND window, int16_t id, int32_t data);  // the new count or 0
void wnd_list_remove(win::HWND window);
int32_t wnd_list_get_data(win::HWND window);  // 0 when absent
int16_t wnd_list_get_id(win::HWND window);    // 0 when absent
win::HWND wnd_list_find_id(int16_t id);       // 0 when absent

// --- Capture, focus, activation ---------------------------------------------------------------

void wnd_set_capture(win::HWND window);
void wnd_release_capture();
win::HWND wnd_capture();  // the window that took the capture last, 0 after release
// SetFocus; then an active Sprite object of a running piece is deactivated.
void wnd_set_focus(win::HWND window);
void wnd_set_active(win::HWND window, int16_t on);
win::HWND wnd_active_child();
void wnd_destroy(win::HWND window);

// --- Geometry ---------------------------------------------------------------------------------

win::HWND wnd_parent_of(win::HWND window);  // 0 for a window that is no child
// In the parent's client coordinates; the screen's for a top-level window.
void wnd_get_rect_in_parent(win::HWND window, win::RECT* out);
void wnd_get_pos_in_parent(win::HWND window, win::POINT* out);
void wnd_get_client_rect(win::HWND window, win::RECT* out);
void wnd_get_client_size(win::HWND window, int16_t* width, int16_t* height);
void wnd_main_client_rect(win::RECT* out);
// The presentation (main) window, as the piece context gives it.
win::HWND wnd_main_window();
// 1 while a piece is open and the engine shows it in the presentation window.
int16_t wnd_piece_running();
// Distances from the window rectangle to the client rectangle on each side.
void wnd_get_frame_insets(win::HWND window, win::RECT* out);
void wnd_move(win::HWND window, win::POINT to);
// The window's place on the "window" channel ("place X Y W H client CW CH").
void wnd_trace_place(win::HWND window);
void wnd_bring_to_top(win::HWND window);
void wnd_place_behind(win::HWND window, win::HWND after);
void wnd_enable_others(win::HWND window, win::HWND except, int16_t enable);
win::HWND wnd_top_window(win::HWND parent);
win::HWND wnd_next_window(win::HWND window);
void wnd_enable(win::HWND window, int16_t enable);
win::DWORD wnd_style(win::HWND window);
void wnd_keep_on_screen(win::RECT* rect);
void wnd_keep_in_main(win::RECT* rect, int16_t check_screen);
// The window rectangle whose client area has the size given, the outer
// top-left at (x, y); _at puts the client's top-left there.
void wnd_rect_for_client(win::DWORD style, int16_t menu, int16_t x, int16_t y, int16_t width,
                         int16_t height, win::RECT* out);
void wnd_rect_for_client_at(win::DWORD style, int16_t menu, int16_t x, int16_t y, int16_t width,
                            int16_t height, win::RECT* out);

// --- The presentation window ------------------------------------------------------------------

// The current piece's settings (0 without a piece).
int16_t wnd_has_title_bar();
int16_t wnd_has_menu_bar();
int16_t wnd_screen_size_code();
int16_t wnd_menu_bar_height();
// The presentation size of a screen-size code (code 2 and above 15:
// variable, from the main window's client size).
void wnd_code_size(int16_t code, int16_t* width, int16_t* height);
int16_t wnd_stored_rect(int16_t code, int16_t* x, int16_t* y, int16_t* width, int16_t* height);
int16_t wnd_presentation_rect(int16_t* x, int16_t* y, int16_t* width, int16_t* height);
void wnd_presentation_area(win::RECT* out);
int16_t wnd_fills_screen();
// 1 when a press on the main window's caption must not drag it.
int16_t wnd_caption_blocks_drag();
void wnd_show_caption(int16_t show);
// With keep_position 1 a window of the right size is left alone, and one of
// another size keeps its place unless the presentation fills the screen.
void wnd_place_presentation(win::HWND window, int16_t keep_position);
void wnd_center(win::HWND window);
// Over the middle of the owner's window rectangle (the screen without an
// owner), kept on the screen; neither activated nor moved in the Z order.
void wnd_center_over(win::HWND window, win::HWND owner);
void wnd_to_screen(win::POINT* point, int16_t convert);
void wnd_rect_to_screen(win::RECT* rect, int16_t convert, int16_t both_corners);
int16_t wnd_read_node_rect(int16_t world, NodeId node, int16_t tag, win::RECT* out, int16_t convert,
                           int16_t both_corners);

// --- The main window's messages -------------------------------------------------------------

void wnd_on_create(win::HWND window);
void wnd_on_move(win::HWND window);
void wnd_on_size(win::HWND window);
void wnd_on_minmax(win::MINMAXINFO* info);

// --- Non-client metrics ---------------------------------------------------------------------

void wnd_metrics_save();
// The piece's window metrics applied to the system.
void wnd_metrics_apply();
// Gives the system window metrics that a piece changed their old values.
// The flag is taken for the callers' sake and not used.
void wnd_metrics_restore(int16_t flag);
