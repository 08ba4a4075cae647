// Small platform utilities: a 64-bit millisecond total, the version line,
// the Windows version and look, keyboard and mouse questions, the beep,
// splicing bytes inside a block and the check value of the user-records
// header.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "win/kernel/types.h"

// --- 64-bit milliseconds ----------------------------------------------------

// An unsigned 64-bit value as two 32-bit halves, high part first.
struct U64 {
  uint32_t high;
  uint32_t low;
};

// Milliseconds added up from the tick count, so that long motions outlast
// its wrap.
struct MsTotal {
  uint32_t last_tick;
  U64 total;
};

// The program-wide total; the program's entry starts it (utl_ms_total_start)
// before WinMain runs.
extern MsTotal utl_program_ms;

// last tick = the tick count; total = that tick count.
void utl_ms_total_start(MsTotal* total);
// Adds the milliseconds since the last call (the unsigned difference of the
// tick counts, so a wrap of the tick count adds what really passed) and
// answers the new total in `out`.
void utl_ms_total(MsTotal* total, U64* out);
int16_t u64_le(const U64* a, const U64* b);  // 1 when a <= b
void u64_add(const U64* a, const U64* b, U64* out);
void u64_add_to(U64* a, const U64* b);  // a += b

// --- Versions ---------------------------------------------------------------

// The version line, "4.0 (16-bit)", with " (2-byte)" after it under the
// double-byte flag; every kind gives the same line. Empty when a part of it
// is missing from the string table. Cut to size - 1 bytes.
void utl_version_text(char* out, int size, int16_t kind);
// utl_version_text of kind 1.
void cfg_version_text(char* out, int size);

struct WindowsVersion {
  int16_t windows3;  // exactly one of the three flags is set
  int16_t windows95;
  int16_t windows_nt;
  int32_t major;
  int32_t minor;   // a multiple of 10 is divided by 10: 3.10 is 3.1
  char text[256];  // "Windows 3.1", "Windows 95 (3.95)", "Windows NT (3.51)"
  int16_t text_length;
};

// The system's version, made once.
const WindowsVersion* utl_windows_version();
// Tests: the next call asks the system again.
void utl_windows_version_forget();
// Makes the record from GetVersion's and GetWinFlags' answers.
void utl_windows_version_fill(WindowsVersion* out, win::DWORD version, win::DWORD win_flags);
int16_t utl_is_nt();
// 1 on Windows 95, or on Windows NT above 3: window frames, scroll bars and
// the system menu then look new.
int16_t utl_new_look();
int16_t utl_new_ui_mode();  // 0 always

// --- Keyboard, mouse and beep -------------------------------------------------

// A point in a window's client coordinates, laid out as POINT.
struct UtlPoint {
  int16_t x;
  int16_t y;
};

// 1 when Ctrl and Break are both held down; every waiting key and mouse
// message (client and non-client) is then removed.
int16_t utl_ctrl_break();
// 1 when the next WM_KEYDOWN queued for the window is Esc, which is then
// removed.
int16_t utl_esc_pending(uint32_t window);
// 1 when the left button is down and no button-up or double-click waits.
int16_t utl_mouse_still_down();
// Lets other programs run: one look at the queue, removing nothing.
void utl_peek_yield();
// The cursor position in the window's client coordinates.
void utl_cursor_pos(uint32_t window, UtlPoint* out);
// Stops the playing sound, then sounds the system beep of that type.
void utl_beep(int16_t type);
void utl_beep_default();  // utl_beep(-1)

// --- Bytes ------------------------------------------------------------------

// Replaces `remove` bytes at `offset` of the block's first `used` bytes (-1:
// its size) by `insert` bytes from `source` (zeros when null), resizing the
// block in place to the new used size. An offset beyond `used` is taken as
// `used`, and a removal beyond it stops there. Answers offset + insert, or
// -1 (the block unchanged) for a negative count, a `used` beyond the block
// or a block that cannot be resized.
int32_t utl_splice_bytes(MemBlockRef block, int32_t used, int32_t offset, int32_t remove,
                         const void* source, int32_t insert);
// Check value of the user-records header: the length, plus each 32-bit
// little-endian word while more than 4 bytes remain, each time ORing the
// remaining length into the low 16 bits; the last 1 to 4 bytes never count.
uint32_t utl_checksum(const void* data, int32_t length);
