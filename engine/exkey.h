// The keyboard queue and the hot keys. The presentation window's procedure
// filters each key event and appends it to a queue of 160; the engine step
// delivers the queued events one at a time while the stepper may take them.
// A key-down goes first to the focused engine object, then to the menu keys,
// the hot keys of the active responses, the Tab focus move and the waiting
// icon; one that nobody takes goes back to the head of the queue and waits
// for a later interaction (type-ahead). The hot-key lists hold the keys of
// the waiting interaction's responses (the current list) and of the
// perpetual responses (the perpetual list); module 11 keeps both in user
// records.
//
// Key lists: a keypress response's title, item 10 of the other kinds. Keys
// are separated by "|", "--" ends the list, a backslash escapes the next
// character ("\|" is the bar key, "\?" the question mark), "?" is any key.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "display/key.h"
#include "engine/exmodule.h"
#include "engine/services.h"

inline constexpr int16_t EXKEY_QUEUE_SIZE = 160;
// The longest key list read from a node.
inline constexpr int16_t EXKEY_LIST_TEXT_MAX = 410;
// Item 10 of a response: its key list (hot spots, buttons, hot objects,
// pull-down items).
inline constexpr uint16_t EXKEY_ITEM_KEYS = 10;
// The key code that stands for any key in a key list.
inline constexpr KeyCode EXKEY_ANY_KEY = key_make(KEY_FLAG_ANY, 0);

// --- The queue -----------------------------------------------------------------------------

// Declared in engine/services.h:
//   int16_t exkey_filter_event(KeyEvent* event);  1 when queued; fixes the flags in place
//   void exkey_post_key(const KeyEvent* event);   filters, then appends
//   void exkey_flush();                           FlushKeys: empties the queue
//   void exkey_press_key(KeyCode key);            PressKey: down, character, up
//   KeyCode exkey_last_key;                       the last delivered key-down
// 1 when an event was taken from the queue; the engine step calls it until
// it answers 0 or the stepper is busy.
int16_t exkey_deliver();
// 1 when nothing is queued.
int16_t exkey_queue_empty();

// Appends without filtering (pairs lead and trail bytes in double-byte
// mode); records the tick count. A full queue drops the event.
void exkey_append(const KeyEvent* event);
// The head event removed: 1 when there was one. A non-modifier key-down
// becomes the last key, the one before kept.
int16_t exkey_pop(KeyEvent* out);
// The event put back at the head; a non-modifier key-down gives back the
// last key it replaced. A full queue loses its last event.
void exkey_push_front(const KeyEvent* event);
// 1 when a taker took the key-down: the menu keys, the hot keys, Tab, the
// waiting icon (or the focused object's own answer), a Continue wait, the
// stopped stepper or the end of the flowline.
int16_t exkey_dispatch_key(KeyCode key, int16_t focus_answer);
// The focused engine object's answer to the event (0 when none is focused).
int16_t exkey_to_focus(const KeyEvent* event);
// 1 when the key was Tab and moved the focus to the next visible object that
// accepts it (round to the first one).
int16_t exkey_tab_focus(KeyCode key);

// The number of queued events and the one at a 0-based position (tests,
// the Key system values).
int16_t exkey_queue_count();
const KeyEvent* exkey_queue_at(int16_t index);
// The last key before the latest pop of a key-down. One slot is kept: once
// a key-down went back to the head, it equals the last key.
KeyCode exkey_previous_key();
// The tick count of the last appended event.
uint32_t exkey_last_tick();
// Double-byte pairing of character events (set from the system's character
// set at start; tests set it).
void exkey_set_double_byte(int16_t on);

// --- Hot-key lists -------------------------------------------------------------------------

enum HotKeyList : int16_t {
  HOTKEY_CURRENT = 0,    // the waiting interaction's non-perpetual responses
  HOTKEY_PERPETUAL = 1,  // the perpetual responses; only grows
};

// Rebuilds the current list from the interaction's responses (the keys of
// perpetual ones go into the perpetual list).
void exhotkey_build(NodeId interaction);
// Empties the current list (after a match and when the interaction is left).
void exhotkey_clear();
// Adds the node's keys to the list, for hot-spot, pull-down, keypress,
// button and hot-object responses; other nodes add nothing.
void exhotkey_parse(NodeId node, HotKeyList list);

enum HotKeyTextKind : int16_t {
  HOTKEY_TEXT_PLAIN = 0,
  HOTKEY_TEXT_PULLDOWN = 1,  // menu keys: plain characters become Ctrl keys
};

// Adds the keys of a key list text (at most `length` bytes) to the set;
// HOTKEY_TEXT_PULLDOWN makes plain characters Ctrl keys, letters upper
// case. Answers the number of keys added.
int16_t exhotkey_parse_text(const char* text, int32_t length, HotKeyTextKind kind, MemBlockRef set);
// 1 when the set holds the key or the any-key code.
int16_t exhotkey_in_set(KeyCode key, MemBlockRef set);
int16_t exhotkey_in_list(KeyCode key, HotKeyList list);
// Declared in engine/services.h:
//   int16_t exhotkey_is_hot_key(KeyCode key);  in the current or the perpetual list
// 1 when the key is one of the response's keys.
int16_t exhotkey_key_matches(KeyCode key, NodeId response);
// Judges the key as a keypress input: 1 when a response matched (its hot
// spot flashed, then judged and branched).
int16_t exhotkey_judge_key(KeyCode key);
// The list's set (owned by the module; null before the module's start).
MemBlockRef exhotkey_list(HotKeyList list);

// Module 11: the two lists in user records; 12 bytes of state (two zero
// pointers and the two record numbers). 12 when a list or its record cannot
// be made (the start without a record store), read back or written; 5001
// for a block of another size.
inline constexpr int16_t EXKEY_STATE_SIZE = 12;
int16_t exhotkey_state_handler(ModuleMessage* message);

// Tests: the queue, the last keys and the lists as a new run finds them.
void exkey_reset();
