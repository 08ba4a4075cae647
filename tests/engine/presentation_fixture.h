// What the presentation tests share: an 8-bit 320 x 240 test screen with
// the drawing modules started, and a visible popup window of its own
// class to present in; or a bare hidden window for objects that are
// stacked and hit but not looked at. Either way the engine's side of the
// presentation starts empty and is emptied again at the end.
#pragma once
#include <memory>

#include "display/bmcache.h"
#include "display/color.h"
#include "display/dobj.h"
#include "display/dom.h"
#include "display/pig_draw.h"
#include "display/screen.h"
#include "engine/exdisp.h"
#include "engine/exobj.h"
#include "engine/exwind.h"
#include "win/gdi/gdi.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

struct TestPresentation {
  std::unique_ptr<win::UserTestHost> host;
  win::HWND window = 0;

  // 0 when the screen or the window could not be made. The headless host
  // plays `input`; `proc` is the window's procedure.
  win::HWND open(const char* class_name, const char* input = "",
                 win::WNDPROC proc = win::DefWindowProc) {
    host = std::make_unique<win::UserTestHost>(input, 320, 240, 8);
    win::gdi_attach();
    if (color_init() != 1 || bmcache_init(BMCACHE_START_CAPACITY) != 1) return 0;
    pig_init();
    win::WNDCLASS wc = {};
    wc.lpfnWndProc = proc;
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

// A hidden 200 x 100 popup of its own class on the plain test host.
struct TestWindow {
  std::unique_ptr<win::UserTestHost> host;
  win::HWND window = 0;

  // 0 when the window could not be made.
  win::HWND open(const char* class_name) {
    host = std::make_unique<win::UserTestHost>();
    win::WNDCLASS wc = {};
    wc.lpfnWndProc = win::DefWindowProc;
    wc.lpszClassName = class_name;
    win::RegisterClass(&wc);
    window = win::CreateWindow(class_name, "T", win::WS_POPUP, 0, 0, 200, 100, 0, 0, 0, nullptr);
    return window;
  }
  void close() {
    win::DestroyWindow(window);
    window = 0;
    host.reset();
  }
};

// Whether the screen module draws into the window from the start, or is
// left without one.
enum class ScreenWindow { now, later };
// The engine module that keeps state over the presentation's objects
// besides the engine objects' own: the windowing (layers, zooms, the
// mouse) or the Display icons.
enum class ObjectKeeper { none, windowing, displays };

// The engine's side of the presentation in `window`, new: the screen
// module, the display list, the engine objects and their keeper.
inline void engine_objects_start(win::HWND window, ScreenWindow screen, ObjectKeeper keeper) {
  screen_reset();
  if (screen == ScreenWindow::now) screen_set_window(window);
  dobj_reset();
  exobj_reset();
  if (keeper == ObjectKeeper::windowing) exwind_reset();
  if (keeper == ObjectKeeper::displays) {
    exdisp_reset();
    exdisp_init();
  }
}

// Every object shown destroyed, and the keeper, the lists and the screen
// module emptied again.
inline void engine_objects_clear(ObjectKeeper keeper) {
  if (keeper == ObjectKeeper::displays) exdisp_reset();
  dobj_broadcast(dobj_presentation_list(), 0, DOM_DESTROY, nullptr);
  dobj_reset();
  exobj_reset();
  if (keeper == ObjectKeeper::windowing) exwind_reset();
  screen_reset();
}
