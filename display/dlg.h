// The player's dialog boxes. Framework dialogs (the word searches 100 and
// 101, the recent pages 102) keep their behaviour in one handler per dialog
// id, which answers numbered requests (DLG_ codes) about a DialogEvent; this
// module owns their two window classes, creates and closes them, turns
// Windows messages and control notifications into requests, and answers
// every request a handler leaves. Other modal dialogs (alerts, progress,
// printing) run through dlg_run_modal with their own procedures and use the
// control calls.
//
// Values in events: points and sizes are packed (x low, y high); pointers
// travel as FarPtr tokens (win::lparam_ptr), live for the request only; the
// block a handler answers to DLG_CREATE_DATA is named by its handle in
// value1 (freed with the window). A DLG_COMMAND event's value1 is the
// control window, except for an owner-drawn button's focus change (kind 5
// or 6 from WM_DRAWITEM), where it points at the DRAWITEMSTRUCT (the
// control window is its hwndItem); kind 9 (draw item) points at a
// DialogDrawItem, kind 8 (measure item) at the MEASUREITEMSTRUCT, whose
// height is the answer when above 0 (0 keeps the list's own).
// DLG_ACTIVATE has the active flag in value2.
//
// Trace channel "dialog": `dialog: ID CODE` for every request sent through
// dlg_dispatch (ID the event's, 0 for a window that is no framework dialog;
// CODE the DLG_ name, DLG_QUERY_CMD+N and DLG_EDIT_CMD+N for the ranges, the
// number for a code without a name, such as 11).
#pragma once
#include <cstdint>

#include "win/user/user.h"

// Request codes.
enum : int16_t {
  DLG_PLACE = 0,
  DLG_DEFAULT_PLACE = 1,
  DLG_CREATE = 2,
  DLG_CANCEL = 3,
  DLG_DESTROY = 4,
  DLG_INIT = 5,
  DLG_CLOSING = 9,
  DLG_COMMAND = 10,
  DLG_QUERY_CMD = 12,  // 12-21
  DLG_QUERY_CMD_LAST = 21,
  DLG_INITED = 22,
  DLG_SIZED = 23,
  DLG_MIN_TRACK = 24,
  DLG_MOVED = 25,
  DLG_QUERY_KIND = 26,
  DLG_VALIDATE = 27,
  DLG_MAX_SIZE = 30,
  DLG_CLOSE = 32,
  DLG_EDIT_CMD = 40,  // 40-45: cut, copy, paste, clear, undo, select all
  DLG_EDIT_CMD_LAST = 45,
  DLG_DATA_SIZE = 47,
  DLG_ACTIVATE = 51,
  DLG_CREATE_DATA = 53,
  DLG_TAB_CHANGED = 57,
  DLG_LOAD_TABS = 59,
  DLG_SHOWN = 63,
  DLG_MOUSE_MOVE = 64,
  DLG_FINISH_INIT = 66,
  DLG_WANTS_TAB = 67,
};

// Notification kinds of DLG_COMMAND events.
enum : int16_t {
  DLG_KIND_NONE = 0,
  DLG_KIND_CLICKED = 2,
  DLG_KIND_DOUBLE_CLICKED = 3,
  DLG_KIND_CHANGED = 4,
  DLG_KIND_FOCUS = 5,
  DLG_KIND_FOCUS_LOST = 6,
  DLG_KIND_MEASURE_ITEM = 8,
  DLG_KIND_DRAW_ITEM = 9,
  DLG_KIND_CUSTOM_10 = 10,
  DLG_KIND_CUSTOM_11 = 11,
  DLG_KIND_CUSTOM_12 = 12,
  DLG_KIND_KEY = 13,
};

// DLG_QUERY_KIND's answer for a modeless tool dialog.
constexpr int32_t DLG_TOOL_DIALOG = 2;

// Built on the stack for every request.
struct DialogEvent {
  int16_t id = 0;           // the dialog's id
  win::HWND dialog = 0;     // its window
  int32_t client_data = 0;  //
  int32_t point = 0;        // a point or a size (low x, high y) or a pointer token
  int16_t control = 0;      // control id
  int16_t kind = 0;         // notification kind (DLG_KIND_)
  int32_t value1 = 0;       // a pointer token or a number
  int32_t value2 = 0;       //
};

// The record of a draw-item command: the item, and for a list box its text
// when shorter than 256 bytes (else empty).
struct DialogDrawItem {
  win::DRAWITEMSTRUCT item;
  char text[256] = "";
};

using DialogHandler = int32_t (*)(int16_t code, DialogEvent* event);

// The handlers of the framework dialogs 100-102 (the engine installs its
// own; tests install theirs). Another id, or 0, has none.
void dlg_set_handler(int16_t id, DialogHandler handler);

int16_t dlg_register_classes();  // 1 on success
win::HWND dlg_open(int16_t id, int32_t client_data, const win::POINT* position, int32_t aux);
win::HWND dlg_create(int16_t id, int32_t client_data, const win::POINT* position, int32_t aux,
                     win::HWND after);
void dlg_close(win::HWND dialog, int16_t control, int16_t cancelled);
int32_t dlg_dispatch(int16_t code, DialogEvent* event);
int32_t dlg_default_handler(int16_t code, DialogEvent* event);
// DialogBoxParam over the presentation window when owner is 0.
int dlg_run_modal(int16_t template_id, win::HWND owner, win::DLGPROC proc, win::LPARAM param);
// Called first by modal dialog procedures; answers 0.
win::BOOL dlg_modal_hook(win::HWND dialog, win::UINT message, win::WPARAM wParam,
                         win::LPARAM lParam);
void* dlg_get_user_data(win::HWND dialog);

// --- Controls (nothing when the control does not exist) ---------------
void dlg_enable_item(win::HWND dialog, int16_t control, int16_t enable);
void dlg_show_item(win::HWND dialog, int16_t control, int16_t show);
void dlg_get_item_pos(win::HWND dialog, int16_t control, win::POINT* out);
void dlg_get_item_rect(win::HWND dialog, int16_t control, win::RECT* out);
void dlg_move_item(win::HWND dialog, int16_t control, const win::RECT* rect);
void dlg_set_item_text(win::HWND dialog, int16_t control, const char* text);
void dlg_get_item_text(win::HWND dialog, int16_t control, char* buffer, int16_t size);
void dlg_set_edit_sel(win::HWND dialog, int16_t control, int16_t start, int16_t end);
void dlg_send_user1(win::HWND dialog, int16_t control, win::WPARAM wParam);
void dlg_set_item_redraw(win::HWND dialog, int16_t control, int16_t redraw);
// flags: high word enable on show, low word erase by the visible state.
void dlg_hide_item_offscreen(win::HWND dialog, int16_t control, int16_t show, uint32_t flags);

// --- Lists (list box, else combo box; 1-based positions) ------------
int16_t dlg_list_add(win::HWND dialog, int16_t control, const char* text, int32_t item_data);
int32_t dlg_list_get_data(win::HWND dialog, int16_t control, int16_t position);
int16_t dlg_list_get_sel(win::HWND dialog, int16_t control);
void dlg_list_set_sel(win::HWND dialog, int16_t control, int16_t position);
void dlg_list_clear(win::HWND dialog, int16_t control);

void dlg_apply_font(win::HWND dialog);
void dlg_get_rect_in_main(win::HWND window, win::RECT* out);
void dlg_draw_etched_line(win::HDC dc, const win::RECT* rect, int16_t vertical);
void dlg_draw_frame_stub(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t,
                         int16_t);
int16_t dlg_wants_tab(win::HWND dialog);
int16_t dlg_is_modal(win::HWND window);
// The "PGWoidDialog" activated last, 0 when none.
win::HWND dlg_active_tool_dialog();
// Sets the active tool dialog by hand: the reset of the tool dialogs' own
// bookkeeping (which activation keeps) for callers and tests that start
// afresh; 0 forgets it.
void dlg_set_active_tool_dialog(win::HWND dialog);
// Forgets the handlers, the active tool dialog and the double-byte font
// (tests start each case afresh).
void dlg_reset();
