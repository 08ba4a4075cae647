// The presentation window and its objects: the engine's hook on the main
// window's procedure (painting, showing, moving, sizing, activation, keys
// and mice), the closing of the window, the pending screen transition and
// the screen update that draws with it, the active (focused) engine
// object, the zoom transitions, the drag constraints of dragged objects,
// the flushing of waiting input, the cover window, and module 13 of the
// module-state protocol: the whole presentation display list, the
// objects' own states and the palette, saved with the session.
//
// What the lower folders call of it is declared in engine/services.h
// (ex_pres_wndproc, ex_close_main, exwind_update_screen,
// exwind_invalidate_all, exwind_activate, exwind_get_active,
// exwind_deactivate_all, exwind_forget_transition); the rest is here.
#pragma once
#include <cstdint>

#include "display/dobj.h"
#include "display/geom.h"
#include "engine/services.h"

struct ModuleMessage;

// --- Pending transition ---------------------------------------------------------------

// Transition ids: -1 none chosen yet after a session start, 0 none, 1 and 2
// the zooms, 3-254 built in, 255 + n the n-th loaded plug-in transition.
inline constexpr int16_t EXWIND_TRANSITION_UNSET = -1;
inline constexpr int16_t EXWIND_TRANSITION_NONE = 0;
inline constexpr int16_t EXWIND_ZOOM_BOX = 1;    // grows on every side
inline constexpr int16_t EXWIND_ZOOM_BANDS = 2;  // grows at top and bottom only
inline constexpr int16_t EXWIND_TRANSITION_PLUGIN = 255;
// The node's property items that hold a transition's parameters.
inline constexpr int16_t EXWIND_ITEM_DISPLAY = 63;
inline constexpr int16_t EXWIND_ITEM_ERASE = 67;

// Chooses the transition of the next screen update (id, the node it
// belongs to and its parameters' item). A plug-in transition (255) is
// looked up by the name in item + 1. A request for none leaves a pending
// page transition alone; another request first brings the screen up to
// date with the transition pending before it (unless that is a zoom).
void exwind_set_transition(int16_t id, NodeId node, int16_t item);
// No transition (id 0), the page flag kept.
void exwind_clear_transition();
int16_t exwind_get_transition();
NodeId exwind_get_transition_node();
int16_t exwind_get_transition_item();
// The id alone, nothing else changed.
void exwind_set_transition_id(int16_t id);
// Set while a framework's page transition is pending.
void exwind_set_page_pending(int16_t flag);
int16_t exwind_page_pending();

// The screen update: nothing while an engine-object walk holds the
// presentation list or when no update is pending; otherwise one update
// pass, drawn through the pending transition when it is one of 3 and up.
// With forget (EXWIND_FORGET) the pending transition and the page flag go
// afterwards. 0. exwind_update_screen () is exwind_flush (EXWIND_FORGET).
inline constexpr int16_t EXWIND_KEEP = 0;
inline constexpr int16_t EXWIND_FORGET = 1;
int16_t exwind_flush(int16_t forget);
// 1 when the presentation needs its screen brought up to date.
int16_t exwind_update_pending();

// --- The window ---------------------------------------------------------------------

// WM_PAINT: the painted area composed again from the display list, at once.
void exwind_paint(win::HWND window);
// The window moved: EXM_MOVED to every module, WindowLeft and WindowTop
// signalled.
void ex_window_moved();
// The window was sized: its client rectangle read again, WindowWidth and
// WindowHeight signalled.
void ex_window_sized(win::HWND window);
// The presentation window closes (the same as ex_close_main): the session
// saved, EXM_CLOSE sent, the palette object deleted, the piece closed and
// the window destroyed.
void ex_pres_close(win::HWND window);
// 1 when the presentation window is the active window.
int16_t ex_is_active_window();
// Removes the waiting mouse (EX_FLUSH_MOUSE) and key (EX_FLUSH_KEYS)
// messages of the presentation window.
inline constexpr int16_t EX_FLUSH_MOUSE = 1;
inline constexpr int16_t EX_FLUSH_KEYS = 2;
void ex_flush_input(int16_t flags);
// A borderless popup over the window (its screen rectangle one pixel wider
// and higher), shown without activation, of the class "PGN_COVER"; 0 when
// it cannot be made.
win::HWND ex_create_cover(win::HWND window);
// Sends the IME report (DOM_IME_REPORT) to the active object.
void ex_send_ime_report(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
// The client rectangle in presentation coordinates, or the stored
// presentation size when there is no window.
void exwind_presentation_rect(win::RECT* out);
// A mouse message of the presentation window for the engine's mouse
// handling (a stand-in until that lands: only the triggers are signalled).
void exwind_route_mouse(win::UINT message, win::LPARAM lParam);
// A mouse message (0x200-0x209) a child window forwards to the
// presentation window's hook as message 0x4A (wParam the child, lParam the
// record): the child is answered EXWIND_FORWARD_REPLY, then the message is
// sent to the presentation window at the point in its client coordinates.
inline constexpr uint16_t EXWIND_FORWARD_TAG = 0x4C8;
inline constexpr win::UINT EXWIND_FORWARD_REPLY = 0x4C9;
struct ExwindForwardedMouse {
  uint16_t tag;      // EXWIND_FORWARD_TAG
  uint16_t zero;     // 0
  uint16_t message;  // WM_MOUSEMOVE to 0x209
  uint16_t keys;     // the message's wParam
  int16_t x, y;      // screen coordinates
};
// DOM_IDLE_STEP to every engine object (the idle stepper's turn).
void exwind_zoom_updates();

// --- The active object --------------------------------------------------------------

// Activates (kind, node) (node 0: only deactivates): 1 when the change was
// accepted (the new object answered DOM_ACTIVATE nonzero). Declared in
// services.h: int16_t exwind_activate(int16_t kind, NodeId icon).
// Sends the active object DOM_ACTIVATE with the flag when it differs from
// the application-active flag.
void exwind_note_activation(int16_t flag);
// Declared in services.h: exwind_get_active, exwind_deactivate_all (the
// active object given up, the drag state cleared, every engine object
// erased).

// --- Zoom transitions ---------------------------------------------------------------

inline constexpr int16_t EXZOOM_DISAPPEAR = 0;
inline constexpr int16_t EXZOOM_APPEAR = 1;
// Zooms the visible object (kind 0 only, node) in or out while the pending
// transition is 1 or 2; nothing otherwise.
void exzoom_run(int16_t kind, NodeId node, int16_t direction);
// The zoom object's class: draws the object's picture stretched into its
// bounds.
int32_t exzoom_proc(DisplayObject* object, int16_t code, DomMessage* message);
// The zoom's frames for an object of width w and height h with chunk c
// (at most 128): the step and the frame count.
struct ExzoomTiming {
  int32_t step;
  int32_t frames;
};
ExzoomTiming exzoom_timing(int32_t width, int32_t height, int32_t chunk);

// --- Drag constraints ---------------------------------------------------------------

// How a dragged object is held (the motion's drag record).
inline constexpr int16_t EXDRAG_FREE = 0;
inline constexpr int16_t EXDRAG_PATH = 1;
inline constexpr int16_t EXDRAG_AREA = 2;
struct DragRecord {
  int16_t kind;                       // EXDRAG_*
  win::POINT offset;                  // added to the pointer
  win::RECT area;                     // EXDRAG_AREA
  int16_t position;                   // the path's segment reached
  int16_t done;                       // the path's end was reached
  void (*moved)(DragRecord* record);  // after each constrained move, or null
  PathCurve path;                     // EXDRAG_PATH
};
// The allowed point for the pointer at `point`: 1 when the path's end is
// reached (the record's done flag set), else 0.
int16_t exdrag_constrain(win::POINT* out, DragRecord* record, win::POINT point);
// Where the point lies along the record's path (16.16 of its length).
Fixed exdrag_fraction(DragRecord* record, win::POINT point);

// --- Module 13 ----------------------------------------------------------------------

// The saved block's size and its layout (little-endian).
inline constexpr int16_t EXWIND_STATE_SIZE = 20;
// The index record's entries: object's record id, tag, offset, length.
inline constexpr int32_t EXWIND_INDEX_ENTRY = 16;
int16_t exwind_module(ModuleMessage* message);

// The module's state as a new run finds it (for tests and the loop's reset),
// the mouse input's with it.
void exwind_reset();
