// What the file layer, the file specs and the modules above them read of
// the piece the program has open and of its window. The module that opens
// pieces installs it (core/frame/open.cpp, as the program starts), so
// nothing below the program frame includes the frame: relative paths
// resolve against the piece's folder, character maps read the piece's
// world, the "Change Disk" dialog has an owner.
#pragma once
#include <cstdint>

#include "win/user/user.h"

class FileSpecRoot;

// Another instance asks whether this one has a file open: wParam is a
// global atom naming the file's path. Answer 1 open writable, 0 open
// read-only (also when no file spec can be made of the path), 2 not open.
inline constexpr win::UINT MSG_QUERY_FILE_OPEN = win::WM_USER + 12;

struct PieceContext {
  // The current piece's file, null when none; it can be named before the
  // piece has opened (relative paths then resolve against its folder).
  const FileSpecRoot* (*piece)();
  // 1 once the piece has opened with its world, else 0.
  int16_t (*piece_open)();
  // The current piece's world, 0 while none is open.
  int16_t (*world)();
  // The window that owns the system's dialogs, 0 before it exists.
  win::HWND (*window)();
};

// Installs the answers; null restores "no piece, no window".
void piece_context_install(const PieceContext* context);

const FileSpecRoot* piece_context_piece();
int16_t piece_context_piece_open();
int16_t piece_context_world();
win::HWND piece_context_window();
