// The engine's text objects (engine/extext.h).
#include "engine/extext.h"

#include <cstring>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/stub.h"
#include "core/world/clib.h"
#include "core/world/nd.h"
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
  object->proc = textobj_proc;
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

int16_t extext_is_text(const DisplayObject* object) {
  return object && object->proc == textobj_proc && object->length >= EXTEXT_TRAILER_OFFSET ? 1 : 0;
}

ExTextData extext_data(const DisplayObject* object) {
  ExTextData data{};
  if (object && object->length >= EXTEXT_TRAILER_OFFSET) {
    std::memcpy(&data, reinterpret_cast<const uint8_t*>(object) + EXTEXT_DATA_OFFSET, sizeof data);
  }
  return data;
}

int16_t extext_save(DisplayObject* object, const DomMessage& message) {
  if (!extext_is_text(object) || !message.state_writer) return 0;
  int32_t size = 0;
  MemBlockOwner packed(textobj_pack(object, &size));
  if (!packed) return textobj_editor(object) ? DOM_RESULT_NO_MEMORY : 0;
  message.state_writer(packed.get(), EXTEXT_STATE_TAG + extext_data(object).number,
                       message.context);
  return 0;
}

int16_t extext_restore(DisplayObject* object, const DomMessage& message) {
  if (!extext_is_text(object) || !message.state_reader) return 0;
  const ExTextData data = extext_data(object);
  // The record's editor was this run's or another's: it names nothing now.
  textobj_data(object)->editor = nullptr;
  MemBlockOwner packed(message.state_reader(EXTEXT_STATE_TAG + data.number, message.context));
  if (!packed) return 0;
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
