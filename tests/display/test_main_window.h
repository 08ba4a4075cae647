// A test's own window standing in for the program's main window, which
// dialogs are owned by and centred over: the program's context names it
// while it lives.
#pragma once
#include <gtest/gtest.h>

#include "core/files/context.h"
#include "core/frame/main.h"
#include "core/frame/open.h"
#include "win/kernel/module.h"
#include "win/user/user.h"

namespace pgn_test {

inline win::HWND test_main = 0;

// The program's own context (later tests rely on it), with the test's
// window as the main window while there is one.
inline const PieceContext kTestMainContext{
    .piece = []() -> const FileSpecRoot* { return open_current_piece.piece; },
    .piece_open = open_piece_is_open,
    .world = []() -> int16_t { return open_current_piece.world; },
    .window = []() -> win::HWND { return test_main ? test_main : main_window(); },
};

// The main window stays when the script's end asks the program to close.
inline win::LRESULT test_main_proc(win::HWND hwnd, win::UINT message, win::WPARAM wp,
                                   win::LPARAM lp) {
  if (message == win::WM_CLOSE) return 0;
  return win::DefWindowProc(hwnd, message, wp, lp);
}

// Registers a class for the test's main window, makes it (visible, WS_POPUP)
// and names it in the program's context.
inline void open_test_main(const char* class_name, win::WNDPROC proc = test_main_proc,
                           int background = win::COLOR_APPWORKSPACE + 1,
                           win::RECT at = {0, 0, 640, 480}) {
  win::WNDCLASS wc{};
  wc.lpfnWndProc = proc;
  wc.hbrBackground = static_cast<win::HBRUSH>(background);
  wc.lpszClassName = class_name;
  ASSERT_NE(win::RegisterClass(&wc), 0);
  test_main = win::CreateWindow(class_name, "Main", win::WS_POPUP | win::WS_VISIBLE, at.left,
                                at.top, at.right - at.left, at.bottom - at.top, 0, 0,
                                win::kProgramInstance, nullptr);
  ASSERT_NE(test_main, 0u);
  piece_context_install(&kTestMainContext);
}

}  // namespace pgn_test
