// The codes of the display-object protocol: what a class procedure is sent.
// A class procedure passes every code it does not handle to
// dobj_default_proc, which answers 0 to the codes that mean nothing to it.
#pragma once
#include <cstdint>

inline constexpr int16_t DOM_DRAW = 0;
inline constexpr int16_t DOM_HIT_TEST = 1;
inline constexpr int16_t DOM_MOUSE_TRACK = 3;
inline constexpr int16_t DOM_MOUSE_UP = 4;
inline constexpr int16_t DOM_MOUSE_DOWN = 6;
inline constexpr int16_t DOM_INVAL_DRAW = 7;
inline constexpr int16_t DOM_INVAL_ERASE = 8;
inline constexpr int16_t DOM_COLLECT_ERASE = 9;
inline constexpr int16_t DOM_DRAW_UNCLIPPED = 10;
inline constexpr int16_t DOM_SET_BOUNDS = 11;
inline constexpr int16_t DOM_DESTROY = 12;
inline constexpr int16_t DOM_MOVED = 13;
inline constexpr int16_t DOM_MEDIA_STEP = 15;
// Move by record: the argument pointer's record holds the new bounds after
// its first four bytes.
inline constexpr int16_t DOM_MOVE_BY_RECORD = 16;
inline constexpr int16_t DOM_FORWARD = 17;
// Refreshes a text's embedded values: the argument word the mode, the id
// the icon whose text it is.
inline constexpr int16_t DOM_UPDATE_EMBEDDED = 20;
// Shows a value in a text's embedded expression: the argument word the
// expression's id, the context a pointer to the Value (the sender's).
inline constexpr int16_t DOM_UPDATE_EMBEDDED_VAR = 21;
inline constexpr int16_t DOM_DRAW_SKIPPED = 23;
inline constexpr int16_t DOM_GET_BOUNDS = 25;
// Sent by an object to itself after DOM_MOVE_BY_RECORD.
inline constexpr int16_t DOM_AFTER_MOVE = 26;
inline constexpr int16_t DOM_ERASE = 27;
inline constexpr int16_t DOM_CUSTOM = 28;
inline constexpr int16_t DOM_ENUMERATE = 29;
inline constexpr int16_t DOM_IS_OPAQUE = 32;
// Draws the message rectangle in the graphic style at the argument pointer.
inline constexpr int16_t DOM_FRAME_RECT = 33;
inline constexpr int16_t DOM_PURGE = 37;
inline constexpr int16_t DOM_RESUME_MEDIA = 38;
inline constexpr int16_t DOM_SUSPEND_MEDIA = 39;
inline constexpr int16_t DOM_HILITE = 40;
// Queries that the default answers with 1.
inline constexpr int16_t DOM_QUERY_41 = 41;
// Answered 1 by rectangles and ovals; the default answers 0.
inline constexpr int16_t DOM_QUERY_42 = 42;
inline constexpr int16_t DOM_QUERY_43 = 43;
inline constexpr int16_t DOM_QUERY_45 = 45;
inline constexpr int16_t DOM_QUERY_46 = 46;
inline constexpr int16_t DOM_CURSOR_QUERY = 47;
inline constexpr int16_t DOM_MARK_HITS = 48;
// Answered 2 by text objects; the default answers 0.
inline constexpr int16_t DOM_QUERY_49 = 49;
// Right and middle buttons, each with the point and the double-click flag.
inline constexpr int16_t DOM_RBUTTON_DOWN = 50;
inline constexpr int16_t DOM_RBUTTON_UP = 51;
inline constexpr int16_t DOM_MBUTTON_DOWN = 52;
inline constexpr int16_t DOM_MBUTTON_UP = 53;
inline constexpr int16_t DOM_SET_PROPERTY = 54;
inline constexpr int16_t DOM_GET_PROPERTY = 55;
inline constexpr int16_t DOM_CLOSE_WINDOW = 56;
inline constexpr int16_t DOM_GET_REPORTED_BOUNDS = 58;
inline constexpr int16_t DOM_GET_VISIBLE_BOUNDS = 59;
inline constexpr int16_t DOM_RELAYOUT = 60;
inline constexpr int16_t DOM_KEY_DOWN = 61;
inline constexpr int16_t DOM_ACTIVATE = 62;
inline constexpr int16_t DOM_KEY_EVENT = 63;
inline constexpr int16_t DOM_CHAR = 64;
inline constexpr int16_t DOM_FREEZE = 65;
inline constexpr int16_t DOM_SAVE_STATE = 66;
inline constexpr int16_t DOM_RESTORE_STATE = 67;
inline constexpr int16_t DOM_RELOAD_MEDIA = 74;
inline constexpr int16_t DOM_SET_DRAW_MODE = 77;
inline constexpr int16_t DOM_IME_REPORT = 78;
inline constexpr int16_t DOM_MOUSE_ENTER = 79;
inline constexpr int16_t DOM_MOUSE_LEAVE = 80;
inline constexpr int16_t DOM_MOUSE_WITHIN = 81;
// Sent by the presentation window to every engine object.
inline constexpr int16_t DOM_IDLE_STEP = 82;
inline constexpr int16_t DOM_DEPTH_CHANGED = 83;
inline constexpr int16_t DOM_DRAG_END = 84;

// The out-of-memory result that the save and restore codes leave in the
// message's argument word.
inline constexpr int16_t DOM_RESULT_NO_MEMORY = 12;
