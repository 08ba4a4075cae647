// The text-entry field: the one field an interaction with text-entry
// responses shows, an engine object of kind EXTEXTQ_KIND owned by the
// interaction and built on a text object (display/textobj.h) with an
// editable editor. The learner types into it; an action key (Enter unless
// the interaction names others in item 10) or reaching the maximum length
// hands the entry to judging. The field's text is the interaction's entry
// (EntryText and its cache in the variable store). The clipboard functions
// TextCopy, TextCut and TextPaste act on the field of the current
// interaction.
//
// The record: the DisplayObject header, the text object's data, the field's
// fields below (little-endian, read and written through extextq_data and
// the field's own writes, never as a native struct), then the engine
// objects' trailer. The action-key list and the editor are pointers of this
// run: a restored record parses its keys and reads its text again.
#pragma once
#include <cstdint>

#include "display/dobj.h"
#include "display/textobj.h"
#include "engine/services.h"

// The engine object kind of the field (one per interaction).
inline constexpr int16_t EXTEXTQ_KIND = 2;

// The interaction's options the field reads.
inline constexpr int16_t EXTEXTQ_ITEM_ACTION_KEYS = 10;  // key list; empty: Enter
inline constexpr int16_t EXTEXTQ_ITEM_RECT = 13;         // left, top, right, bottom
inline constexpr int16_t EXTEXTQ_ITEM_STYLE = 17;        // a stored text whose style is used
inline constexpr int16_t EXTEXTQ_ATTR_MAX_CHARS = 1006;
inline constexpr int16_t EXTEXTQ_ATTR_LEFT = 1036;  // then top, width, height
inline constexpr win::RECT EXTEXTQ_DEFAULT_RECT = {150, 150, 320, 168};
inline constexpr int32_t EXTEXTQ_DEFAULT_MAX_CHARS = 32767;
inline constexpr int16_t EXTEXTQ_DEFAULT_LINE_HEIGHT = 20;
inline constexpr int16_t EXTEXTQ_MIN_WIDTH = 5;
// Common byte 7 of the interaction.
inline constexpr uint8_t EXTEXTQ_OPT_AUTO_JUDGE = 0x01;    // judge at the maximum length
inline constexpr uint8_t EXTEXTQ_OPT_IGNORE_EMPTY = 0x02;  // an empty entry matches nothing
inline constexpr uint8_t EXTEXTQ_OPT_ERASE_ON_EXIT = 0x04;
inline constexpr uint8_t EXTEXTQ_OPT_MARKER = 0x08;  // the entry marker is shown
// The entry marker: built-in glyph 54 left of the field, in an 18-pixel box
// from field left - 20 to field left - 2.
inline constexpr int16_t EXTEXTQ_MARKER_GLYPH = 54;
inline constexpr int16_t EXTEXTQ_MARKER_MARGIN = 20;
// The stacking key of an active field (on top) and of one after a match.
inline constexpr int32_t EXTEXTQ_KEY_ACTIVE = 0x100000;
inline constexpr int32_t EXTEXTQ_KEY_MATCHED = 0;
// The state tag of the field's text in a saved display list.
inline constexpr int32_t EXTEXTQ_STATE_TAG = 200;

// The field's fields after the text object's data.
struct ExTextqData {
  int16_t marker_shown;
  int16_t border;           // the dotted frame: set for a field made while paused
  int16_t active;           // takes keys and the mouse
  MemBlockRef action_keys;  // LongIdSet of KeyCodes; null: Enter
  int16_t line_height;      // pixels
  NodeId interaction;
};
inline constexpr int32_t EXTEXTQ_DATA_OFFSET = TEXTOBJ_RECORD_SIZE;
inline constexpr int32_t EXTEXTQ_DATA_SIZE = 20;
inline constexpr int32_t EXTEXTQ_RECORD_SIZE = EXTEXTQ_DATA_OFFSET + EXTEXTQ_DATA_SIZE;

// The field's fields (a copy; zero for a record that is no field).
ExTextqData extextq_data(const DisplayObject* object);

// Creates the interaction's field, or reactivates an existing one with its
// text selected; either way it is focused. 1 when the field exists after.
int16_t extextq_create(NodeId interaction);
// The field's rectangle (item 13 or the default, its left, top, width and
// height from 1036-1039 when present, width at least 5) into *out; an
// existing field is moved there when it changed.
void extextq_place(NodeId interaction, win::RECT* out);
// The class procedure (class EXOBJ_CLASS_ENTRY). DOM_KEY_DOWN carries the
// key's low word in key_data and its flags (the KeyCode's high word) in
// key_flags; DOM_CHAR the character in key_data; both the presentation's
// DC in dc (0: one is taken). DOM_ACTIVATE's argument is the flag; an
// inactive field refuses the focus (answer 0).
int32_t extextq_proc(DisplayObject* object, int16_t code, DomMessage* message);
// Makes the field take input: unless keep_text its whole text is selected;
// it is put on top, its marker shown when its option is set, and focused
// when `focus` is set or nothing has the focus. 1 when the field exists.
inline constexpr int16_t EXTEXTQ_SELECT_ALL = 0;
inline constexpr int16_t EXTEXTQ_KEEP_TEXT = 1;
int16_t extextq_activate(NodeId interaction, int16_t keep_text, int16_t focus);
// Stops input; gives up the focus when the field had it. 1 when the field
// exists.
int16_t extextq_deactivate(NodeId interaction);
// After a match: deactivated and stacked with key EXTEXTQ_KEY_MATCHED.
void extextq_after_match(NodeId interaction);
// The engine paused (resume 0: deactivated and kept on top) or resumed
// (resume 1, while the stepper waits: activated with its text kept and the
// focus). Neither touches the dotted frame: only a field made while the
// engine is paused has it, and keeps it.
void extextq_pause(NodeId interaction, int16_t resume);
// Shows or hides the entry marker.
void extextq_show_marker(NodeId interaction, int16_t on);
// Replaces the whole text of the field (a NUL-terminated text).
void extextq_set_text(DisplayObject* object, const char* text);
// Copies the field's text into the interaction's entry (EntryText): 1 when
// it is not empty.
int16_t extextq_store_entry(NodeId interaction);
// Loads PresetEntry into the field (nothing when it is empty, unless
// force), stores it as the entry and activates the field with its text
// selected, focused as asked.
void extextq_load_preset(NodeId interaction, int16_t force, int16_t focus);
// The length of the field's text, 0 without a field.
int16_t extextq_length(NodeId interaction);
// The field's text (a new block with a NUL; null without a field or
// memory).
MemBlockRef extextq_text(NodeId interaction);

// TextCopy, TextCut and TextPaste are declared in engine/services.h (the
// system-function table binds them): each answers 0.

// Forgets the module's state; for tests.
void extextq_reset();
