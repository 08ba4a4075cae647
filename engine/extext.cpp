// The engine's text objects (engine/extext.h).
#include "engine/extext.h"

#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/stub.h"
#include "core/world/clib.h"
#include "core/world/nd.h"
#include "display/ed.h"
#include "display/gdi_owners.h"
#include "display/screen.h"
#include "engine/exobj.h"
#include "expr/embed.h"
#include "expr/value.h"

namespace {

// Where the engine's fields lie after the text object's data (little-endian).
constexpr int32_t kIcon = 0, kNumber = 4, kPressX = 6, kPressY = 8, kPressed = 10,
                  kHighlighted = 12, kPressStart = 14, kPressEnd = 16, kHitsMarked = 18;

// Writes each field on its own at its little-endian offset, so the stored form does not depend on
// the struct's layout in memory. The offsets count from EXTEXT_DATA_OFFSET, which is 210 - 142 -
// 20 = 48, so the number lies at bytes 52 and 53 of the record. extext_data reads the same offsets
// back; the two must change together.
void put_data(uint8_t* record, const ExTextData& data) {
  uint8_t* p = record + EXTEXT_DATA_OFFSET;
  le32_put(p + kIcon, data.icon);
  le16s_put(p + kNumber, data.number);
  le16s_put(p + kPressX, data.press.x);
  le16s_put(p + kPressY, data.press.y);
  le16s_put(p + kPressed, data.pressed);
  le16s_put(p + kHighlighted, data.highlighted);
  le16s_put(p + kPressStart, data.press_start);
  le16s_put(p + kPressEnd, data.press_end);
  le16s_put(p + kHitsMarked, data.hits_marked);
}

}  // namespace

// Builds the whole record in a local buffer and hands it to the list only at the end. Until then
// the editor hangs on the buffer alone; once dml_add succeeds the list's record carries the editor
// pointer, so the buffer is dropped without DOM_DESTROY. *id is cleared first and stays 0 on every
// failure, while *bounds is written only on success.
int16_t extext_create(const ExTextRequest& request, DmList* list, win::RECT* bounds, int32_t* id) {
  if (id) *id = 0;
  if (!list) return ERR_GENERAL;
  if (!request.stored || request.size <= 0) return ERR_FILE_DAMAGED;
  std::vector<uint8_t> record(EXTEXT_RECORD_SIZE, 0);
  auto* object = reinterpret_cast<DisplayObject*>(record.data());
  object->length = static_cast<int16_t>(EXTEXT_RECORD_SIZE);
  object->proc = textobj_proc;
  const uint16_t mode = request.draw_mode & DOBJ_DRAWMODE_MASK;
  object->flags = static_cast<uint16_t>((mode ? mode : DRAWMODE_BACKGROUND) | DOBJ_VISIBLE);
  if (!textobj_load_text(request.stored, request.size, request.style_file, screen_window(),
                         object)) {
    return ERR_FILE_DAMAGED;
  }
  TextEdit* ed = textobj_editor(object);
  // Comes before the layout, so that the measured size is that of the text with its current
  // embedded values.
  embed_refresh(ed, request.icon, request.embed_mode);
  {
    gdi_owners::PresentationDc dc;
    ed_layout(ed, dc.get(), nullptr, 0, 0, 0);
  }
  // The outer rectangle is read only after the layout has settled the text's height. The reported
  // bounds start out equal to it.
  ed_get_outer_rect(ed, &object->bounds);
  object->reported = object->bounds;
  const ExTextData data{.icon = request.icon,
                        .number = request.number,
                        .press = {},
                        .pressed = 0,
                        .highlighted = 0,
                        .press_start = 0,
                        .press_end = 0,
                        .hits_marked = 0};
  put_data(record.data(), data);
  // The trailer names the icon; its class and kind stay 0 (the display's
  // own kind; the class is the text object's procedure, not the engine's).
  le32_put(record.data() + EXTEXT_TRAILER_OFFSET + EXOBJ_TR_NODE, request.icon);
  // Embedded values are refreshed when the display is shown again; a trigger
  // of their own waits for the dependency triggers.
  if (embed_count(ed) > 0) stub_note("extrig_watch");
  const int32_t added = dml_add(list, record.data());
  if (!added) {
    dobj_send(object, DOM_DESTROY, nullptr);  // the editor goes with the refused copy
    return ERR_NO_MEMORY;
  }
  if (bounds) *bounds = object->bounds;
  if (id) *id = added;
  return 0;
}

// The class is shared with plain text objects, so the length tells them apart: a plain record ends
// at byte 48, while one with the engine's fields reaches at least 68. The trailer is not required
// here.
int16_t extext_is_text(const DisplayObject* object) {
  return object && object->proc == textobj_proc && object->length >= EXTEXT_TRAILER_OFFSET ? 1 : 0;
}

// Checks the length but not the class, so a caller that may hold another kind of object asks
// extext_is_text first. A null or short record gives all zeros.
ExTextData extext_data(const DisplayObject* object) {
  ExTextData data{};
  if (!object || object->length < EXTEXT_TRAILER_OFFSET) return data;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(object) + EXTEXT_DATA_OFFSET;
  data.icon = le32_get(p + kIcon);
  data.number = le16s_get(p + kNumber);
  data.press = {.x = le16s_get(p + kPressX), .y = le16s_get(p + kPressY)};
  data.pressed = le16s_get(p + kPressed);
  data.highlighted = le16s_get(p + kHighlighted);
  data.press_start = le16s_get(p + kPressStart);
  data.press_end = le16s_get(p + kPressEnd);
  data.hits_marked = le16s_get(p + kHitsMarked);
  return data;
}

int16_t extext_save(DisplayObject* object, const DomMessage& message) {
  if (!extext_is_text(object) || !message.state_writer) return 0;
  int32_t size = 0;
  MemBlockOwner packed(textobj_pack(object, &size));
  // A failed pack counts as lack of memory only when there is an editor; without one there is
  // nothing to save.
  if (!packed) return textobj_editor(object) ? DOM_RESULT_NO_MEMORY : 0;
  // The tag keeps the texts of one display apart: number 0 is saved under 100, number 2 under 102.
  // extext_restore computes the same tag, so a text's number must not change between the two.
  message.state_writer(packed.get(), EXTEXT_STATE_TAG + extext_data(object).number,
                       message.context);
  return 0;
}

// Needs the record's stored icon and number, which survive in the saved list. When no state is
// found or it does not unpack, the answer is 0.
int16_t extext_restore(DisplayObject* object, const DomMessage& message) {
  if (!extext_is_text(object) || !message.state_reader) return 0;
  const ExTextData data = extext_data(object);
  // The record's editor was this run's or another's: it names nothing now.
  textobj_data(object)->editor = nullptr;
  MemBlockOwner packed(message.state_reader(EXTEXT_STATE_TAG + data.number, message.context));
  if (!packed) return 0;
  // The styles come from the world the icon resolves to; if that is 0, the icon's own world is
  // used.
  const int16_t world =
      nd_id_world(clib_resolve_or_self(nd_id_world(data.icon), nd_id_node(data.icon)));
  if (!textobj_load_text(packed.get(), mem_size(packed.get()),
                         world ? world : nd_id_world(data.icon), screen_window(), object)) {
    return 0;
  }
  gdi_owners::PresentationDc dc;
  ed_layout(textobj_editor(object), dc.get(), nullptr, 0, 0, 0);
  return 1;
}

namespace {

// The system variables a press on a text sets.
constexpr int16_t kWordClicked = 8344, kLineClicked = 8345, kLastWordClicked = 8351,
                  kLastLineClicked = 8352;
// The clicked word's room with its NUL: a longer word keeps its first 255
// bytes, cut on a character.
constexpr int16_t kWordRoom = 256;
constexpr int16_t kWatchVariable = 1;

// The value is stored before the signal goes out, so that whatever the signal sets off can read
// the new one.
void set_stored_string(int16_t id, const char* text) {
  Value v;
  ev_clear_value(&v);
  ev_set_string(&v, text);
  exvar_set_stored(id, &v);
  ev_free_value(&v);
  extrig_signal_value(kWatchVariable, id);
}

void set_stored_int(int16_t id, int32_t n) {
  Value v;
  ev_clear_value(&v);
  ev_set_integer(&v, n);
  exvar_set_stored(id, &v);
  extrig_signal_value(kWatchVariable, id);
}

}  // namespace

// A miss returns before any variable is set, so the word and line of the last successful press
// stay.
int16_t extext_note_click(DisplayObject* object, win::POINT point) {
  TextEdit* ed = object ? textobj_editor(object) : nullptr;
  if (!ed) return 0;
  char word[kWordRoom] = {};
  int16_t line = 0;
  {
    gdi_owners::PresentationDc dc;
    if (!ed_hit_word(ed, dc.get(), point, &line, word, kWordRoom)) return 0;
  }
  // Each call stores and signals at once, so the signals for the two words go out before the line
  // variables are updated.
  set_stored_string(kWordClicked, word);
  set_stored_string(kLastWordClicked, word);
  set_stored_int(kLineClicked, line);
  set_stored_int(kLastLineClicked, line);
  return 1;
}

int32_t extext_base_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  switch (code) {
    case DOM_SAVE_STATE:
      if (extext_is_text(object) && message) return extext_save(object, *message);
      break;
    case DOM_RESTORE_STATE:
      if (extext_is_text(object) && message) {
        // The result is dropped: the message is answered with 0 whether or not the text came back,
        // and textobj_proc does not see it.
        extext_restore(object, *message);
        return 0;
      }
      break;
    case DOM_ACTIVATE:
      // The editor draws its caret into the window that shows it now.
      if (TextEdit* ed = textobj_editor(object)) ed_set_window(ed, screen_window());
      break;
    default:
      break;
  }
  return textobj_proc(object, code, message);
}

int32_t extext_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  // The click is noted before the base procedure handles the press, and whether it hit a word does
  // not affect the answer.
  if (code == DOM_MOUSE_DOWN && message) extext_note_click(object, message->point);
  return extext_base_proc(object, code, message);
}
