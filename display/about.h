// The about box: the player's picture and version line in a small centred
// window without caption ("PGAbout", modal dialog 1100), opened from the
// system menu's "&About..." command. It holds the program's only timer.
#pragma once
#include <cstdint>

#include "win/user/user.h"

// 0 on failure (with the default beep), else the dialog's result + 1. A
// layout resource that is missing or shorter than its 64 bytes fails the
// box: it is not made, since it would have no size and nothing to paint.
int16_t about_show(int16_t timed);
win::LRESULT about_proc(win::HWND window, win::UINT message, win::WPARAM wParam,
                        win::LPARAM lParam);
// What the box paints in its client area (0, 0, width, height): the picture
// for a display of `depth` bits a pixel (the 256-colour one from 8 on; the
// 16-colour one on white) and the version line. Nothing while the layout
// is not loaded (the box is not open).
void about_draw(win::HDC dc, int16_t width, int16_t height, int16_t depth);
