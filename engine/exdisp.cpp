// The Display icon (see exdisp.h). Until the showing lands, nothing is
// shown: each operation reports itself once on the "stub" channel.
#include "engine/exdisp.h"

#include <cstring>

#include "core/mem/stub.h"

ExDispContentData exdisp_content_data(const DisplayObject* object) {
  ExDispContentData data{};
  std::memcpy(&data, reinterpret_cast<const uint8_t*>(object) + EXDISP_CONTENT_DATA_OFFSET,
              sizeof data);
  return data;
}
void exdisp_set_content_data(DisplayObject* object, const ExDispContentData& data) {
  std::memcpy(reinterpret_cast<uint8_t*>(object) + EXDISP_CONTENT_DATA_OFFSET, &data, sizeof data);
}

int16_t exnodes_display_icon(NodeMessage* message) {
  if (message->code == NODE_EXECUTE) exdisp_show(message->node, EXDISP_SHOW_EXECUTE);
  return 0;
}
int16_t exdisp_show(NodeId, int16_t) {
  stub_note("exdisp_show");
  return 0;
}
int32_t exdisp_create(int16_t, NodeId) {
  stub_note("exdisp_create");
  return 0;
}
int16_t exdisp_build_picture(uint8_t*, RecordId, DmList*, win::RECT*, NodeId, int16_t, uint16_t) {
  stub_note("exdisp_build_picture");
  return 0;
}
void exdisp_update_embedded(DisplayObject*, NodeId) { stub_note("exdisp_update_embedded"); }
int16_t exdisp_position(ExDispPosition*) {
  stub_note("exdisp_position");
  return 0;
}
void exdisp_display_icon(NodeId) { stub_note("exdisp_display_icon"); }
void exdisp_trigger(NodeId, int16_t, int32_t) { stub_note("exdisp_trigger"); }
int16_t exdisp_clamp_layer(NodeId, int32_t layer) {
  return static_cast<int16_t>(layer > 32767 ? 32767 : layer < -32768 ? -32768 : layer);
}
int32_t exdisp_get_layer(NodeId, int16_t) { return 0; }
void exdisp_set_pending_layer(NodeId, int32_t) { stub_note("exdisp_set_pending_layer"); }
void exdisp_get_pending_layer(NodeId* icon, int32_t* layer) {
  if (icon) *icon = 0;
  if (layer) *layer = 0;
}
int32_t exdisp_content_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  return grpobj_proc(object, code, message);
}
DisplayObject* exfcnpic_get_object(NodeId, int16_t) {
  stub_note("exfcnpic_get_object");
  return nullptr;
}
int32_t exfcnpic_proc(DisplayObject* object, int16_t code, DomMessage* message) {
  return grpobj_proc(object, code, message);
}
void exdisp_init() {}
void exdisp_reset() {}
