// Printing the screen: the screen or the player's window captured as a
// 16-colour DIB and sent to the default printer ([windows] "device" of
// WIN.INI) scaled to the page, with a small progress dialog; the printer
// settings chosen in the driver's set-up dialog are kept for later jobs
// until the default printer changes. Only the built-in driver PGNPRINT is
// loaded. A failure is told by alert 36 with its sub-text (1 no printer or
// another driver, 2 the printer failed, 3 a full disk, 4 no memory for the
// page, 5 none for the picture, 6 a printer without bitmaps); a job
// cancelled in the progress dialog ends without a word and without ENDDOC.
// While a job or the set-up runs (their messages go on), print_screen and
// printer_setup do nothing.
#pragma once
#include <cstdint>

#include "win/gdi/gdi.h"

void print_screen(int16_t reserved, int16_t whole_screen);
// 1 when settings were chosen; 0 also when busy. `confirmed`, when given,
// tells whether the learner left the dialog with OK (a dialog that answers
// nothing counts as OK): a cancelled dialog still answers 1.
int16_t printer_setup(int16_t* confirmed = nullptr);
void printer_forget_setup();
void printer_profile_changed(const char* section);  // WM_WININICHANGE
void printer_page_size(win::SIZE* out, win::HDC context);
int32_t print_to_x(int32_t value);
int32_t print_to_y(int32_t value);
