// Text objects: the display objects (kind 4) that show the styled text of a
// Display or Interaction icon. The class data holds the object's TextEdit;
// the class procedure draws it, hit-tests its characters, grows the object
// with its text, scrolls it, refreshes its embedded expressions and frees
// the editor with the object. The engine creates text objects, loads their
// stored text and passes what it does not answer itself to textobj_proc.
//
// A text object's record: the DisplayObject header, then TextObjectData,
// then the engine's own fields. Its bounds are the editor's outer rectangle
// (ed_get_outer_rect): the frame with a wide border's pixel, the scroll bar
// and the height adjustment. The display's class table binds kind
// DOBJ_KIND_TEXT to textobj_proc.
//
// DOM_UPDATE_EMBEDDED refreshes the embedded values in the message's mode
// (argument) for the icon (id); DOM_UPDATE_EMBEDDED_VAR shows the Value the
// message's context points to in the expression the argument names.
// DOM_SET_BOUNDS of an object without an editor moves it as the default
// does.
#pragma once
#include <cstdint>

#include "display/dobj.h"
#include "display/ed.h"

#pragma pack(push, 2)
struct TextObjectData {
  TextEdit* editor;     // null once destroyed
  int16_t auto_height;  // 1: the bottom follows the text (texts that do not scroll)
};
#pragma pack(pop)
inline constexpr int32_t TEXTOBJ_DATA_OFFSET = static_cast<int32_t>(sizeof(DisplayObject));
inline constexpr int32_t TEXTOBJ_RECORD_SIZE =
    TEXTOBJ_DATA_OFFSET + static_cast<int32_t>(sizeof(TextObjectData));

// The class data of a text object.
TextObjectData* textobj_data(DisplayObject* object);
TextEdit* textobj_editor(DisplayObject* object);

int32_t textobj_proc(DisplayObject* object, int16_t code, DomMessage* message);
// 1/0: the stored text of `size` bytes read into a new editor of the object.
// The editor the record names is freed first when it is one of the live
// text objects' editors: a record copied from another object (a reused
// template) must have its class data zeroed before.
int16_t textobj_load_text(const uint8_t* stored, int32_t size, int16_t style_file, win::HWND window,
                          DisplayObject* object);
// Gives the object an editor made with ed_new (a text typed from empty):
// the object owns it from then on, and the one it named is freed first as
// textobj_load_text does. 1/0 (a record too short, no editor).
int16_t textobj_adopt_editor(TextEdit* ed, int16_t auto_height, DisplayObject* object);
// The stored text of the whole text, null without memory.
MemBlockRef textobj_pack(DisplayObject* object, int32_t* size);
// New bounds (the outer rectangle): 0, or the layout's error with the
// object's bounds, the editor's view, frame, height adjustment and scroll
// position as they were (and its lines laid out again at the next layout).
int16_t textobj_set_bounds(const win::RECT* bounds, DisplayObject* object);
// Lays the text out and adds the changed area to the object's lists.
void textobj_relayout(DisplayObject* object, win::HDC hdc);
void textobj_set_scroll_adjust(DisplayObject* object, int16_t height);
