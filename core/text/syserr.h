// Internal errors, the error log "Q4W.LOG" and the texts of error codes.
//
// An internal error is a state the program cannot go on from. Its message
// is the module label, a comma, a blank and the source line ("main2_w,
// 214"); it is logged when [Debug] "ShowErrors" is on, shown in the
// task-modal "Internal Error" box, and thrown as InternalError to WinMain,
// which runs the terminate list and ends the program with exit code 0.
#pragma once
#include <cstdint>

#include "core/text/pf.h"

inline constexpr int SYSERR_MESSAGE_SIZE = 256;

// What unwinds to WinMain.
struct InternalError {
  int16_t value;  // always 1
  char message[SYSERR_MESSAGE_SIZE];
};

// Formats the message into 256 bytes, logs it under the title "Internal
// Error", shows the box, stops in an attached debugger when Ctrl and Alt
// are both held down, and throws InternalError.
[[noreturn]] void syserr_vinternal(const char* format, PfArgList args);

// Callers pass "%s, %d" with their module label and an int16_t line.
template <typename... Args>
[[noreturn]] void syserr_internal(const char* format, const Args&... args) {
  const std::array<PfArg, sizeof...(Args)> list{PfArg(args)...};
  syserr_vinternal(format, list);
}

// Appends one entry to "Q4W.LOG" in the Windows folder: a "+++ " line with
// the title (cut to 20 characters) and the text, the date and time, the
// program's path and version, the Windows version and mode, and a blank
// line, each ended by CR LF. 0 when logging is off ([Debug] "ShowErrors"
// does not start with Y, T or 1 in any case) and when the entry cannot be
// written; 1 when written, and for an entry asked for while another one is
// being written (that one is dropped).
int16_t syserr_log(const char* title, const char* text);

// The text of an error code, formatted with the code as its argument (only
// "unknown error (%d)" shows it). oserr_error_text takes the
// operating-system codes and hands the others to oserr_file_error_text,
// which knows the program's own codes. Each answer stays valid until the
// next call of the same function.
const char* oserr_error_text(int16_t code);
const char* oserr_file_error_text(int16_t code);

// What the internal error needs of the window layer (syserr_box.cpp).
// Shows a task-modal box with the error icon and an OK button, owned by no
// window (MessageBox); answers the button chosen (IDOK, 1).
int16_t syserr_show_box(const char* caption, const char* text);
// 1 when Ctrl and Alt are both held down now.
int16_t syserr_debug_keys_down();
