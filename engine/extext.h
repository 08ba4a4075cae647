// The engine's text objects: the texts of a Display icon's picture made into
// text objects (display/textobj.h) inside the display's nested list, their
// embedded values refreshed for the icon. The record is the text object's
// (the DisplayObject header and TextObjectData), then the engine's fields,
// then a trailer of the engine objects' size whose node and kind name the
// icon's display, so a text reads like the engine's other objects.
//
// In memory the record is 210 bytes: the 38-byte header (its procedure a
// pointer), the text object's 10 bytes (its editor a pointer), the engine's
// 20 bytes (little-endian) and the 142-byte trailer. A saved display list
// keeps that layout with the procedure slot as a class index and the editor
// pointer zeroed (the group's save does both).
//
// The class is the text object's own (textobj_proc), so a saved display
// list names it; a press on a text reaches extext_note_click from the
// Display icon's group, which sets the clicked word and line. Hot text and
// the marks of a search are not handled yet. A saved text's editor does not
// outlive the run: its characters are saved as the display's state and
// read back into a new editor.
#pragma once
#include <cstdint>

#include "core/mem/dml.h"
#include "display/dobj.h"
#include "display/textobj.h"
#include "engine/services.h"

// The engine's fields after the text object's data (read and written
// through extext_data and the creation, never as a native struct).
#pragma pack(push, 2)
struct ExTextData {
  NodeId icon;
  int16_t number;  // the text's place among its display's texts, from 0
  win::POINT press;
  int16_t pressed, highlighted, press_start, press_end;
  int16_t hits_marked;
};
#pragma pack(pop)
static_assert(sizeof(ExTextData) == 20);
inline constexpr int32_t EXTEXT_DATA_OFFSET = TEXTOBJ_RECORD_SIZE;
inline constexpr int32_t EXTEXT_TRAILER_OFFSET =
    EXTEXT_DATA_OFFSET + static_cast<int32_t>(sizeof(ExTextData));
inline constexpr int32_t EXTEXT_TRAILER_SIZE = 142;
inline constexpr int32_t EXTEXT_RECORD_SIZE = EXTEXT_TRAILER_OFFSET + EXTEXT_TRAILER_SIZE;
static_assert(EXTEXT_RECORD_SIZE == 210);

// What extext_create makes the text from.
struct ExTextRequest {
  const uint8_t* stored;  // the stored text (lent for the call)
  int32_t size;
  NodeId icon;         // whose embedded values the text shows
  int16_t style_file;  // the file whose text styles the text uses
  int16_t embed_mode;  // EmbedMode of the refresh
  uint16_t draw_mode;  // DRAWMODE_*; 0: DRAWMODE_BACKGROUND
  int16_t number;      // the text's place among its display's texts
};

// Unpacks the text into a new editor for the presentation window, refreshes
// its embedded values, lays it out and adds the object (bounds: the outer
// rectangle; flags: the draw mode with DOBJ_VISIBLE) to `list`: 0 with the
// new record's id in *id and its bounds in *bounds; ERR_FILE_DAMAGED when
// the text does not unpack, ERR_NO_MEMORY when the list has no room (no
// object is made then).
int16_t extext_create(const ExTextRequest& request, DmList* list, win::RECT* bounds, int32_t* id);
// 1 when the record is a text object made by extext_create.
int16_t extext_is_text(const DisplayObject* object);
// The engine's fields of a text object made by extext_create (a copy).
ExTextData extext_data(const DisplayObject* object);
// The class procedure of the engine's texts: a press notes the clicked
// word and line, then extext_base_proc answers.
int32_t extext_proc(DisplayObject* object, int16_t code, DomMessage* message);
// Save and restore of the text (extext_save, extext_restore), the editor
// given to the presentation window, everything else the text object's.
int32_t extext_base_proc(DisplayObject* object, int16_t code, DomMessage* message);
// A press at `point` on the text: WordClicked and LastWordClicked become the
// word under it (its first 255 bytes, cut on a character), LineClicked and
// LastLineClicked its line (1-based), when the point lies on a character.
// 1 when it did.
int16_t extext_note_click(DisplayObject* object, win::POINT point);
// The state tag of text number n of a display.
inline constexpr int32_t EXTEXT_STATE_TAG = 100;
// Writes the text's characters and styles under its tag: 0, or
// DOM_RESULT_NO_MEMORY.
int16_t extext_save(DisplayObject* object, const DomMessage& message);
// Reads them back into a new editor of the restored record (its old
// editor named nothing live): 1 when the text came back.
int16_t extext_restore(DisplayObject* object, const DomMessage& message);
