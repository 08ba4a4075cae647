// Icon flags and run records (engine/exdata.h). Until the records are
// kept here, the setters only note themselves and the getters answer as
// for an icon without a record.
#include "engine/exdata.h"

#include "core/mem/stub.h"
#include "engine/exmodule.h"

int16_t exdata_add_field(NodeId, int16_t, int16_t) {
  stub_note("exdata_add_field");
  return 0;
}
int16_t exdata_check_flags(const uint8_t*, int32_t, int16_t) { return EXM_ERR_MISFIT; }
int16_t exdata_compute_flags(int16_t, MemBlockRef* out) {
  *out = nullptr;
  return 12;
}
int16_t exdata_module(ModuleMessage*) { return 0; }
void exbrdata_put_record(const IconRunRecord&, uint8_t*) {}
void exbrdata_get_record(const uint8_t*, IconRunRecord* out) { *out = IconRunRecord{}; }
int16_t exbrdata_has_record(NodeId) { return 0; }
int16_t exbrdata_record_count() { return 0; }
void exbrdata_set_count(NodeId, int16_t) { stub_note("exbrdata_set_count"); }
int16_t exbrdata_add_count(NodeId, int16_t) { return 0; }
void exbrdata_set_selected(NodeId, NodeId) { stub_note("exbrdata_set_selected"); }
void exbrdata_set_status(NodeId, int16_t) { stub_note("exbrdata_set_status"); }
uint8_t exbrdata_get_erase_state(NodeId) { return 0; }
void exbrdata_set_erase_state(NodeId, uint8_t) { stub_note("exbrdata_set_erase_state"); }
int16_t exbrdata_is_called(NodeId) { return 0; }
void exbrdata_set_called(NodeId, int16_t) { stub_note("exbrdata_set_called"); }
void exbrdata_set_time_expired(NodeId, int16_t) { stub_note("exbrdata_set_time_expired"); }
int16_t exbrdata_get_continue(NodeId) { return 1; }
void exbrdata_set_continue(NodeId, int16_t) { stub_note("exbrdata_set_continue"); }
void exbrdata_control_interaction_clock(NodeId, int16_t) {}
void exbrdata_start_response_clock(NodeId) {}
void exbrdata_stop_response_clock(NodeId) {}
void exbrdata_set_object_matched(NodeId, NodeId) {}
MemBlockRef exbrdata_get_erase_list(NodeId) { return nullptr; }
int16_t exbrdata_set_erase_list(NodeId, MemBlockRef) { return 0; }
void exbrdata_hold_all_clocks(int16_t) {}
int16_t exbrdata_module(ModuleMessage*) { return 0; }
void exdata_thin_reset() {}
