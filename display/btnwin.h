// Two control classes of the player: "BmpButt", a push button showing a
// built-in glyph (with or without text) that can latch or work in groups,
// used in the player's dialogs; and "custbutt", a control that paints
// itself as a button of a piece's style, used for a piece's buttons in
// dialogs and windows.
#pragma once
#include <cstdint>

#include "win/user/user.h"

// --- "BmpButt" ------------------------------------------------------------------

// Style bits (the low byte is the glyph number g: glyph 800 + g, 0 none).
inline constexpr win::DWORD BMPBUT_THIN_BEVEL = 0x0800;
inline constexpr win::DWORD BMPBUT_LATCHING = 0x1000;
inline constexpr win::DWORD BMPBUT_RAISED = 0x2000;
inline constexpr win::DWORD BMPBUT_PLAIN = 0x4000;
inline constexpr win::DWORD BMPBUT_GROUP = 0x8000;
inline constexpr int16_t BMPBUT_GLYPH_BASE = 800;

// Messages: 1 when down (WM_USER or BMPBUT_IS_DOWN); set down (wParam 1) or
// up (BMPBUT_SET_DOWN or WM_USER + 1); set glyphs (lParam 0: the up glyph
// = wParam; nonzero below 0x8000: the down glyph; above 0xFFFF without bit
// 15: both; with bit 15: both back to the style's).
inline constexpr win::UINT BMPBUT_IS_DOWN = 1226;
inline constexpr win::UINT BMPBUT_SET_DOWN = 1224;
inline constexpr win::UINT BMPBUT_SET_GLYPHS = 1228;

// 1 when registered or already there.
int16_t bmpbut_register_class(win::HINSTANCE instance);

// --- "custbutt" -----------------------------------------------------------------

// Window words.
inline constexpr int custbutt_word_style = 0;
inline constexpr int custbutt_word_state = 2;
inline constexpr int custbutt_word_checked = 4;
inline constexpr int custbutt_word_captured = 6;
inline constexpr int custbutt_word_disabled = 8;
inline constexpr int custbutt_word_focus = 10;
inline constexpr int custbutt_word_font = 12;
// Style bits.
inline constexpr win::DWORD CUSTBUTT_CLICK_ON_PRESS = 0x0001;
inline constexpr win::DWORD CUSTBUTT_REPORT_MOUSE = 0x0002;
// Notification codes (the high word of WM_COMMAND's lParam; control id 0,
// the low word the control's window).
inline constexpr int16_t CUSTBUTT_CLICK = 1;
inline constexpr int16_t CUSTBUTT_DOWN = 2;
inline constexpr int16_t CUSTBUTT_MOVE = 3;
inline constexpr int16_t CUSTBUTT_UP = 4;
// Messages.
inline constexpr win::UINT CUSTBUTT_SET_STYLE = 1025;
inline constexpr win::UINT CUSTBUTT_SET_CHECKED = 1026;
inline constexpr win::UINT CUSTBUTT_GET_STYLE = 1027;
inline constexpr win::UINT CUSTBUTT_GET_CHECKED = 1028;
inline constexpr win::UINT CUSTBUTT_RESET_STATE = 1029;
inline constexpr win::UINT CUSTBUTT_SET_STATE = 1030;
inline constexpr win::UINT CUSTBUTT_SET_FONT = 1031;
inline constexpr win::UINT CUSTBUTT_GET_FONT = 1032;

// 1 when registered or already there, 0 when it failed.
int16_t custbutt_register_class();
