// The engine's text objects (engine/extext.h).
#include "engine/extext.h"

#include <cstring>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/stub.h"
#include "display/ed.h"
#include "display/gdi_owners.h"
#include "display/screen.h"
#include "expr/embed.h"

namespace {

// The trailer's node and kind, where the engine objects keep them.
constexpr int32_t kTrailerNode = 4;
constexpr int32_t kTrailerKind = 8;

}  // namespace

int32_t extext_create(const ExTextRequest& request, DmList* list, win::RECT* bounds) {
  if (!request.stored || request.size <= 0 || !list) return 0;
  std::vector<uint8_t> record(EXTEXT_RECORD_SIZE, 0);
  auto* object = reinterpret_cast<DisplayObject*>(record.data());
  object->length = static_cast<int16_t>(EXTEXT_RECORD_SIZE);
  object->proc = extext_proc;
  const uint16_t mode = request.draw_mode & DOBJ_DRAWMODE_MASK;
  object->flags = static_cast<uint16_t>((mode ? mode : DRAWMODE_BACKGROUND) | DOBJ_VISIBLE);
  if (!textobj_load_text(request.stored, request.size, request.style_file, screen_window(),
                         object)) {
    return 0;
  }
  TextEdit* ed = textobj_editor(object);
  embed_refresh(ed, request.icon, request.embed_mode);
  {
    gdi_owners::PresentationDc dc;
    ed_layout(ed, dc.get(), nullptr, 0, 0, 0);
  }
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
  std::memcpy(record.data() + EXTEXT_DATA_OFFSET, &data, sizeof data);
  le32_put(record.data() + EXTEXT_TRAILER_OFFSET + kTrailerNode, request.icon);
  le16_put(record.data() + EXTEXT_TRAILER_OFFSET + kTrailerKind, 0);
  // Embedded values are refreshed when the display is shown again; a trigger
  // of their own waits for the dependency triggers.
  if (embed_count(ed) > 0) stub_note("extrig_watch");
  const int32_t id = dml_add(list, record.data());
  if (!id) {
    dobj_send(object, DOM_DESTROY, nullptr);  // the editor goes with the refused copy
    return 0;
  }
  if (bounds) *bounds = object->bounds;
  return id;
}

int32_t extext_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  return textobj_proc(object, code, message);
}

ExTextData extext_data(const DisplayObject* object) {
  ExTextData data{};
  if (object && object->length >= EXTEXT_TRAILER_OFFSET) {
    std::memcpy(&data, reinterpret_cast<const uint8_t*>(object) + EXTEXT_DATA_OFFSET, sizeof data);
  }
  return data;
}
