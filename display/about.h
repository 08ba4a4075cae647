// The about box: the player's picture and version line in a small centred
// window without caption ("PGAbout", modal dialog 1100), opened from the
// system menu's "&About..." command. It holds the program's only timer.
#pragma once
#include <cstdint>

#include "win/user/user.h"

// 0 on failure (with the default beep), else the dialog's result + 1.
int16_t about_show(int16_t timed);
win::LRESULT about_proc(win::HWND window, win::UINT message, win::WPARAM wParam,
                        win::LPARAM lParam);
