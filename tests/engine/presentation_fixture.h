// What the presentation tests share: an 8-bit 320 x 240 test screen with
// the drawing modules started, and a visible popup window of its own
// class to present in.
#pragma once
#include <memory>

#include "display/bmcache.h"
#include "display/color.h"
#include "display/pig_draw.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

struct TestPresentation {
  std::unique_ptr<win::UserTestHost> host;
  win::HWND window = 0;

  // 0 when the screen or the window could not be made.
  win::HWND open(const char* class_name) {
    host = std::make_unique<win::UserTestHost>("", 320, 240, 8);
    win::gdi_attach();
    if (color_init() != 1 || bmcache_init(BMCACHE_START_CAPACITY) != 1) return 0;
    pig_init();
    win::WNDCLASS wc = {};
    wc.lpfnWndProc = win::DefWindowProc;
    wc.lpszClassName = class_name;
    win::RegisterClass(&wc);
    window = win::CreateWindow(class_name, "T", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 320, 240, 0,
                               0, 0, nullptr);
    return window;
  }
  void close() {
    win::DestroyWindow(window);
    window = 0;
    pig_term();
    bmcache_term();
    color_term();
    win::gdi_detach();
    host.reset();
  }
};
