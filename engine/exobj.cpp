// Engine objects. Until the module is built the engine creates none: every
// search answers none and every change is refused.
#include "engine/exobj.h"

#include "core/mem/bytes.h"
#include "core/mem/stub.h"

namespace {

struct State {
  ExobjHooks hooks{};
  DisplayObjectProc classes[EXOBJ_CLASS_COUNT] = {};
  DisplayObjectProc ole_class = nullptr;
  int16_t mouse_over = 0;
};

State& st() {
  static State state;
  return state;
}

}  // namespace

void exobj_set_hooks(const ExobjHooks& hooks) { st().hooks = hooks; }

void exobj_register_class(int16_t index, DisplayObjectProc proc, const char* name) {
  if (index <= EXOBJ_CLASS_DEFAULT || index >= EXOBJ_CLASS_COUNT) return;
  st().classes[index] = proc;
  if (proc && name) dobj_register_class(proc, name);
}

void exobj_register_ole_class(DisplayObjectProc proc) { st().ole_class = proc; }

int16_t exobj_class_to_index(DisplayObjectProc proc) {
  for (int16_t i = 1; i < EXOBJ_CLASS_COUNT; ++i) {
    if (proc && st().classes[i] == proc) return i;
  }
  return EXOBJ_CLASS_DEFAULT;
}

DisplayObjectProc exobj_index_to_class(int16_t index) {
  if (index <= EXOBJ_CLASS_DEFAULT || index >= EXOBJ_CLASS_COUNT || !st().classes[index]) {
    return dobj_default_proc;
  }
  return st().classes[index];
}

int16_t exobj_is_engine(const DisplayObject*) { return 0; }
uint8_t* exobj_trailer(DisplayObject*) { return nullptr; }
const uint8_t* exobj_trailer(const DisplayObject*) { return nullptr; }
NodeId exobj_node(const DisplayObject*) { return 0; }
int16_t exobj_kind(const DisplayObject*) { return 0; }
int16_t exobj_sequence(const DisplayObject*) { return 0; }
int32_t exobj_key(const DisplayObject*) { return 0; }
int16_t exobj_motion_state(const DisplayObject*) { return 0; }
int16_t exobj_media_steps(const DisplayObject*) { return 0; }
uint16_t exobj_display_flags(const DisplayObject*) { return 0; }
int16_t exobj_in_display(const DisplayObject*) { return 0; }
NodeId exobj_placed_by(const DisplayObject*) { return 0; }
DisplayObjectProc exobj_real_proc(const DisplayObject* object) { return dobj_real_proc(object); }
void exobj_set_sequence(DisplayObject*, int16_t) {}
void exobj_set_key(DisplayObject*, int32_t) {}
void exobj_set_motion_state(DisplayObject*, int16_t) {}
void exobj_set_in_display(DisplayObject*, int16_t) {}
void exobj_set_placed_by(DisplayObject*, NodeId) {}
uint8_t* exobj_motion_area(DisplayObject*) { return nullptr; }

int32_t exobj_create(const DisplayObject*, DisplayObjectProc, int16_t, NodeId, uint16_t, int32_t) {
  stub_note("exobj_create");
  return 0;
}

DisplayObject* exobj_find_by_id(int32_t) { return nullptr; }

void exobj_erase_by_sequence(int16_t, int16_t) { stub_note("exobj_erase_by_sequence"); }
void exobj_erase_below_key(int32_t) { stub_note("exobj_erase_below_key"); }
void exobj_drop_from_display(int16_t, NodeId) { stub_note("exobj_drop_from_display"); }

int32_t exobj_relayer_from_icon(int16_t, NodeId) { return 0; }

int16_t exobj_for_each(ExobjEachProc, void*, ExobjName* stopped) {
  if (stopped) *stopped = ExobjName{};
  return 0;
}

int16_t exobj_hit_test(win::POINT, ExobjName*) { return 0; }
int16_t exobj_mouse_over() { return st().mouse_over; }
void exobj_clear_mouse_over() { st().mouse_over = 0; }

void exobj_send_draw_mode(int16_t, NodeId, uint16_t) {}
void exobj_request_media_steps(DisplayObject*, int16_t) {}

int32_t exobj_base_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  return dobj_default_proc(object, code, message);
}

int32_t exobj_center_on_bounds(DisplayObject* object, DomMessage* message) {
  if (!message) return 1;
  const win::RECT b = object->bounds;
  const int32_t w = message->rect.right - message->rect.left;
  const int32_t h = message->rect.bottom - message->rect.top;
  const int32_t left = (b.left + b.right - w) / 2;
  const int32_t top = (b.top + b.bottom - h) / 2;
  object->bounds = win::RECT{.left = static_cast<int16_t>(left),
                             .top = static_cast<int16_t>(top),
                             .right = static_cast<int16_t>(left + w),
                             .bottom = static_cast<int16_t>(top + h)};
  return 1;
}

int16_t exobj_is_content_kind(int16_t kind) {
  return kind == EXOBJ_KIND_CONTENT || kind == 2 || kind == EXOBJ_KIND_DRAWING;
}

void exobj_prepare_save(DisplayObject*) { stub_note("exobj_prepare_save"); }
void exobj_after_load(DisplayObject* object) {
  stub_note("exobj_after_load");
  object->flags |= DOBJ_DELETED;
  object->proc = dobj_default_proc;
}

void exobj_reset() { st().mouse_over = 0; }
