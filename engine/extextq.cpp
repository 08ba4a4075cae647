// The text-entry field (engine/extextq.h).
#include "engine/extextq.h"

#include "core/mem/stub.h"

ExTextqData extextq_data(const DisplayObject*) { return {}; }

int16_t extextq_create(NodeId) {
  stub_note("extextq_create");
  return 0;
}

void extextq_place(NodeId, win::RECT* out) {
  if (out) *out = EXTEXTQ_DEFAULT_RECT;
}

int32_t extextq_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  return textobj_proc(object, code, message);
}

int16_t extextq_activate(NodeId, int16_t, int16_t) { return 0; }
int16_t extextq_deactivate(NodeId) { return 0; }
void extextq_after_match(NodeId) {}
void extextq_pause(NodeId, int16_t) {}
void extextq_show_marker(NodeId, int16_t) {}
void extextq_set_text(DisplayObject*, const char*) { stub_note("extextq_set_text"); }
int16_t extextq_store_entry(NodeId) { return 0; }
void extextq_load_preset(NodeId, int16_t, int16_t) { stub_note("extextq_load_preset"); }
int16_t extextq_length(NodeId) { return 0; }
MemBlockRef extextq_text(NodeId) { return nullptr; }

int32_t TextCopy(int16_t, Value*) { return 0; }
int32_t TextCut(int16_t, Value*) { return 0; }
int32_t TextPaste(int16_t, Value*) { return 0; }

void extextq_reset() {}
