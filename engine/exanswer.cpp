// Responses (engine/exanswer.h).
#include "engine/exanswer.h"

#include "core/mem/stub.h"

int16_t exanswer_send(NodeId, ResponseMessage*) {
  stub_note("exanswer_send");
  return 1;
}
int16_t exanswer_broadcast(NodeId, int16_t) {
  stub_note("exanswer_broadcast");
  return 1;
}
int16_t exanswer_get_response_rect(NodeId, win::RECT* out) {
  stub_note("exanswer_get_response_rect");
  if (out) *out = {};
  return 0;
}
win::RECT* exanswer_update_area(NodeId, win::RECT* out) {
  stub_note("exanswer_update_area");
  return out;
}
void exanswer_retire_perpetual(NodeId) { stub_note("exanswer_retire_perpetual"); }
int16_t exanswer_condition_task(TaskRecord*) {
  stub_note("exanswer_condition_task");
  return 1;
}
int16_t exanswer_trigger(NodeId, int16_t, const Value*) {
  stub_note("exanswer_trigger");
  return 1;
}
int16_t exanswer_state_handler(ModuleMessage* message) {
  stub_note("exanswer_state_handler");
  if (message->operation == EXM_INIT) message->state_size = EXANSWER_STATE_SIZE;
  return 0;
}

#define EXANSWER_STUB_HANDLER(name)        \
  int16_t name(NodeId, ResponseMessage*) { \
    stub_note(#name);                      \
    return 1;                              \
  }
EXANSWER_STUB_HANDLER(exanswer_text_entry)
EXANSWER_STUB_HANDLER(exanswer_hot_spot)
EXANSWER_STUB_HANDLER(exanswer_target_area)
EXANSWER_STUB_HANDLER(exanswer_pulldown)
EXANSWER_STUB_HANDLER(exanswer_keypress)
EXANSWER_STUB_HANDLER(exanswer_button)
EXANSWER_STUB_HANDLER(exanswer_conditional)
EXANSWER_STUB_HANDLER(exanswer_time_limit)
EXANSWER_STUB_HANDLER(exanswer_tries_limit)
EXANSWER_STUB_HANDLER(exanswer_hot_object)
EXANSWER_STUB_HANDLER(exanswer_event)
#undef EXANSWER_STUB_HANDLER

int16_t exanswer_conditional_mode(NodeId) { return 0; }
void exanswer_target_move_object(NodeId) { stub_note("exanswer_target_move_object"); }
void exanswer_wait_arrival(NodeId) { stub_note("exanswer_wait_arrival"); }
int16_t exanswer_perpetual_count() { return 0; }
NodeId exanswer_perpetual_at(int16_t) { return 0; }
int16_t exanswer_is_perpetual(NodeId) { return 0; }
int16_t exanswer_judgement(NodeId) { return 0; }
int16_t exanswer_branch_kind(NodeId) { return 0; }
int16_t exanswer_erase_option(NodeId) { return 0; }
int16_t exanswer_active(NodeId) { return 1; }
void exanswer_reset() {}
