// Mouse input of the engine: the left button's state machine (press, hold,
// drag, release), the trackers of the right and middle buttons, the last
// click that ClickX, ClickY, ClickSeconds, DoubleClick and ObjectClicked
// report, the enter and leave messages of display objects, the dragging of
// movable objects, and the clicks and drops judged as answers of the
// waiting interaction. The presentation window's procedure hands every
// mouse message here (exclick_route). Nothing of it is saved.
#pragma once
#include <cstdint>

#include "engine/exobj.h"
#include "engine/services.h"

// The left button's states.
enum ExclickState : int16_t {
  EXCLICK_IDLE = 0,
  EXCLICK_OBJECT = 1,     // an object took the press and holds the mouse
  EXCLICK_HILITE = 2,     // a highlighted hot spot or hot object is held
  EXCLICK_DRAG = 3,       // a movable object is being dragged
  EXCLICK_CLICK = 4,      // a click waiting for its release
  EXCLICK_LENT = 7,       // the capture is lent to a caller
  EXCLICK_CLICK_MOVE = 8  // a click waiting for its release, watching for movement
};

// The down and up codes the right and middle buttons send to the object
// under the press.
inline constexpr int16_t EXCLICK_RIGHT_DOWN = 50;
inline constexpr int16_t EXCLICK_RIGHT_UP = 51;
inline constexpr int16_t EXCLICK_MIDDLE_DOWN = 52;
inline constexpr int16_t EXCLICK_MIDDLE_UP = 53;

// The least time a highlighted hot spot shows before its feedback (ms).
inline constexpr uint32_t EXCLICK_HILITE_MS = 150;

// Callbacks of a lent capture: the release ends the loan.
using ExclickPointProc = void (*)(win::POINT point);
// The after-release callback of an object that took a press: called once
// with its two stored values after the next release.
using ExclickAfterRelease = void (*)(int32_t first, int32_t second);

// A mouse message of the presentation window (WM_MOUSEMOVE to
// WM_MBUTTONDBLCLK): the left button's presses, moves and releases, the
// other buttons, and the triggers told of the pointer and the buttons.
void exclick_route(win::UINT message, win::LPARAM lParam);

// A left press; double_click 1 for WM_LBUTTONDBLCLK.
void exclick_mouse_down(win::POINT point, int16_t double_click);
// A move: the left button's state, or the cursor, roll-overs and hover
// messages while it is up.
void exclick_mouse_move(win::POINT point);
// A left release: ends the state the press began.
void exclick_mouse_up(win::POINT point);
// A right or middle button message (down, up or double click).
void exclick_other_button(win::UINT message, win::POINT point);
// Judges a click at the point as a hot-spot input of the waiting
// interaction: a highlighted match is held until the release, any other
// match branches at once. 1 when a response matched.
int16_t exclick_judge_click(win::POINT point, int16_t double_click);

// The last left press: its point, its tick count (ms) and the node of the
// icon whose object was pressed (0 none); answers the double-click flag.
// Declared in services.h:
//   int16_t exclick_get_last_click(win::POINT* point, uint32_t* ticks, uint32_t* object);
// 1 once a left press has been taken (its tick count may be 0), also in
// services.h:
//   int16_t exclick_click_recorded();

// Declared in services.h: exclick_capture (lends the mouse) and
// exclick_end_loan (ends that loan).
// Captures the mouse for the presentation window; releases it when neither
// the left button's state nor a tracker needs it any longer.
void exclick_set_capture();
void exclick_release_capture();
// The presentation window lost the capture or the focus: a held
// highlighted hot spot ends as a release outside it, an object holding the
// mouse and the trackers' objects hear their release away from themselves,
// a drag ends where the object is (noted as moved, nothing judged), a press
// moved away from its object ends its drag at the last point, a lent
// capture ends as a release at the last point, and a click is no click.
void exclick_capture_lost();
// The engine pauses: releases are not heard while paused, so whatever a
// press began ends as at a loss of the capture.
void exclick_pause();
// Sets the callback the next release of a held object (state 1) calls.
void exclick_set_after_release(ExclickAfterRelease callback, int32_t first, int32_t second);
// Declared in services.h: exclick_wait_since (a highlight shown long
// enough).

// The left button's state; the object the last press found (node 0 none).
ExclickState exclick_state();
ExobjName exclick_pressed_object();
// 1 while the held highlighted response's area is highlighted.
int16_t exclick_hilite_shown();

// Module start: no objects remembered, no state, the trackers set up.
void exclick_init();
