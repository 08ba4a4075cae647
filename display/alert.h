// Alert boxes: every message the player shows the learner. An alert is a
// numbered message resource (type 256: icon kind, three button labels, the
// main text, sub-texts chosen by "%m") shown in the modal dialog 229 with
// its icon, text and up to three buttons; the answer is the button pressed.
//
// Trace channel "alert": `box "CAPTION": TEXT` when an alert shows, then
// `button N` for the button that ended it.
#pragma once
#include <array>
#include <cstdint>

#include "core/text/pf.h"
#include "win/user/user.h"

// The arguments come in two groups: one 16-bit sub-text number for every
// "%m" met while expanding the text (depth first), then the arguments of the
// expanded text's formats. The button chosen (1-3); 1 or an internal error
// when the alert is missing.
int16_t msg_alert_args(PfArgList args, int16_t alert);
template <typename... Args>
int16_t msg_alert(int16_t alert, const Args&... args) {
  const std::array<PfArg, sizeof...(Args)> list{PfArg(args)...};
  return msg_alert_args(list, alert);
}
win::BOOL msg_alert_dialog_proc(win::HWND dialog, win::UINT message, win::WPARAM wParam,
                                win::LPARAM lParam);
