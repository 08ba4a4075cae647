// What the program frame calls of the display and interface modules that
// are not built yet: their start and stop, and the main window's helpers.
// Each stand-in does the least the frame needs and reports itself once on
// the "stub" channel (core/mem/stub.h).
#pragma once
#include <array>
#include <cstdint>

#include "core/text/pf.h"
#include "win/user/user.h"

class FileSpecRoot;

// --- Start-up and shut-down ----------------------------------------------------

int16_t windoid_init();  // nonzero when done
int16_t mnsys_init();    // 1/0; needs the main window
void mnsys_term();
int16_t bmpbut_register_class(win::HINSTANCE instance);  // nonzero when done
int16_t curs_init();                                     // nonzero when done
void curs_term();
int16_t btn_init();  // nonzero when done
void btn_term();
int16_t dlg_register_classes();                         // nonzero when done
int16_t therm_register_class(win::HINSTANCE instance);  // the start-up list ignores the answer
void printer_forget_setup();
// Gives the system window metrics that a piece changed their old values.
void wnd_metrics_restore(int16_t flag);

// --- The main window's helpers ---------------------------------------------------

void wnd_on_create(win::HWND window);
void wnd_on_move(win::HWND window);
void wnd_on_size(win::HWND window);
void wnd_on_minmax(win::MINMAXINFO* info);
// 1 when a press on the main window's caption must not drag it.
int16_t wnd_caption_blocks_drag();
// The window's top-left in its parent's client coordinates (the screen's for
// a top-level window).
void wnd_get_pos_in_parent(win::HWND window, win::POINT* out);
void wnd_set_focus(win::HWND window);
void wnd_place_presentation(win::HWND window, int16_t keep_position);
// Width of the system-menu bitmap at the left end of the menu bar.
int16_t smenu_bitmap_width();
void mnsys_init_popup(win::HMENU menu);
void printer_profile_changed(const char* section);
// 1 when the windoid module answers the main window's WM_NCACTIVATE (with
// TRUE in *result).
int16_t windoid_main_ncactivate(win::HWND window, win::WPARAM wParam, win::LPARAM lParam,
                                win::LRESULT* result);

// --- Dialogs ------------------------------------------------------------------------

// The tool dialog activated last, 0 when none; the dialog windows set it
// when they are activated and clear it when they leave.
win::HWND dlg_active_tool_dialog();
void dlg_set_active_tool_dialog(win::HWND dialog);
// 1 when the dialog takes the Tab key itself.
int16_t dlg_wants_tab(win::HWND dialog);

// --- What a piece brings: cursors, button styles, window metrics ----------------------

void curs_load_piece_cursors(int16_t file);
void curs_free_piece_cursors(int16_t file);
// The world's stored button styles made ready.
void btn_world_setup(int16_t world);
// The piece's window metrics applied to the system.
void wnd_metrics_apply();
void wnd_show_caption(int16_t on);
// The wait cursor while a long operation runs, and the arrow again.
void curs_show_wait();
void curs_show_arrow();

// --- Alerts -------------------------------------------------------------------------

// Shows the alert: one 16-bit sub-text number for each "%m", then the
// arguments of the expanded text's formats. The button chosen (1-3).
int16_t msg_alert_args(PfArgList args, int16_t alert);
template <typename... Args>
int16_t msg_alert(int16_t alert, const Args&... args) {
  const std::array<PfArg, sizeof...(Args)> list{PfArg(args)...};
  return msg_alert_args(list, alert);
}

// --- File dialogs ---------------------------------------------------------------------

// An Open dialog's request: the dialog template and, once a file was
// chosen, a new spec of it (the caller frees it).
struct StdFileRequest {
  int16_t dialog;
  FileSpecRoot* result;
};
// 1 when a file was chosen, 0 when the learner cancelled.
int16_t stdfil_open(StdFileRequest* request);
