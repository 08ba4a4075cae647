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

int16_t bmpbut_register_class(win::HINSTANCE instance);  // nonzero when done
int16_t btn_init();                                      // nonzero when done
void btn_term();
int16_t dlg_register_classes();                         // nonzero when done
int16_t therm_register_class(win::HINSTANCE instance);  // the start-up list ignores the answer
void printer_forget_setup();

// --- Printing -----------------------------------------------------------------------

void printer_profile_changed(const char* section);

// --- Dialogs ------------------------------------------------------------------------

// The tool dialog activated last, 0 when none; the dialog windows set it
// when they are activated and clear it when they leave.
win::HWND dlg_active_tool_dialog();
void dlg_set_active_tool_dialog(win::HWND dialog);
// 1 when the dialog takes the Tab key itself.
int16_t dlg_wants_tab(win::HWND dialog);

// --- What a piece brings: button styles ---------------------------------------------

// The world's stored button styles made ready.
void btn_world_setup(int16_t world);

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
