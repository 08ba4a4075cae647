// Printing the screen: the screen or the player's window captured as a
// 16-colour DIB and sent to the default printer ([windows] "device" of
// WIN.INI) scaled to the page, with a small progress dialog; the printer
// settings chosen in the driver's set-up dialog are kept for later jobs
// until the default printer changes.
#pragma once
#include <cstdint>

#include "win/gdi/gdi.h"

void print_screen(int16_t reserved, int16_t whole_screen);
int16_t printer_setup();  // 1 when settings were chosen
void printer_forget_setup();
void printer_profile_changed(const char* section);  // WM_WININICHANGE
void printer_page_size(win::SIZE* out, win::HDC context);
int32_t print_to_x(int32_t value);
int32_t print_to_y(int32_t value);
