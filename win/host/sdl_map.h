// What the SDL backend maps, in SDL-free terms so tests can check it: host
// keys to Windows virtual keys, window pixels to screen pixels, and cursors.
#pragma once
#include <cstdint>
#include <vector>

namespace win::host {

// The Windows key of an SDL key: scancode and keycode are SDL_Scancode and
// SDL_Keycode values, mod the event's SDL_Keymod. Letters follow the host's
// keyboard layout (the keycode), every other key its place (the scancode),
// as on a US keyboard; the keypad follows Num Lock as Windows does. vk is 0
// for keys Windows 3.1 has no code for (the Windows and menu keys, media keys).
struct WindowsKey {
  uint16_t vk = 0;
  uint16_t scan = 0;
  bool extended = false;  // as host::Event::extended
};
WindowsKey sdl_key_to_windows(int scancode, int keycode, uint16_t mod);

// The screen is shown as large as fits the window, centred, keeping its
// proportions; fit_screen is where, in window pixels.
struct FitRect {
  int x = 0, y = 0, w = 0, h = 0;
};
FitRect fit_screen(int window_w, int window_h, int screen_w, int screen_h);
// The screen pixel under a window pixel; points on the bars around the
// screen go to its nearest edge.
void window_to_screen(const FitRect& fit, int screen_w, int screen_h, int wx, int wy, int& sx,
                      int& sy);

// SDL's two planes for a cursor's AND and XOR planes (same layout): data 1
// with mask 1 is black, data 0 with mask 1 white, mask 0 transparent. SDL
// cannot be relied on to invert, so the pixels that invert on Windows are
// drawn black, as the pointer most often lies over a light screen.
struct CursorImage;
void cursor_planes_for_sdl(const CursorImage& cursor, std::vector<uint8_t>& data,
                           std::vector<uint8_t>& mask);

}  // namespace win::host
