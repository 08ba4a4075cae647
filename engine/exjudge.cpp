// Judging (engine/exjudge.h).
#include "engine/exjudge.h"

#include <cstring>

#include "core/mem/bytes.h"
#include "core/mem/stub.h"

void exjudge_put_input(const JudgeInput& input, uint8_t out[JUDGE_INPUT_BYTES]) {
  std::memset(out, 0, JUDGE_INPUT_BYTES);
  le16_put(out + 0, static_cast<uint16_t>(input.kind));
  le32_put(out + 2, input.response);
  le16_put(out + 10, static_cast<uint16_t>(input.x));
  le16_put(out + 12, static_cast<uint16_t>(input.y));
  le16_put(out + 14, static_cast<uint16_t>(input.double_click));
  le32_put(out + 16, input.key);
  le16_put(out + 20, static_cast<uint16_t>(input.drop_x));
  le16_put(out + 22, static_cast<uint16_t>(input.drop_y));
  le32_put(out + 24, input.object);
  le16_put(out + 28, static_cast<uint16_t>(input.object_kind));
}

JudgeInput exjudge_get_input(const uint8_t in[JUDGE_INPUT_BYTES]) {
  return JudgeInput{
      .kind = static_cast<int16_t>(le16_get(in + 0)),
      .response = le32_get(in + 2),
      .x = static_cast<int16_t>(le16_get(in + 10)),
      .y = static_cast<int16_t>(le16_get(in + 12)),
      .double_click = static_cast<int16_t>(le16_get(in + 14)),
      .key = le32_get(in + 16),
      .drop_x = static_cast<int16_t>(le16_get(in + 20)),
      .drop_y = static_cast<int16_t>(le16_get(in + 22)),
      .object = le32_get(in + 24),
      .object_kind = static_cast<int16_t>(le16_get(in + 28)),
  };
}

int16_t exjudge_judge(const JudgeInput&, JudgeResult* out) {
  stub_note("exjudge_judge");
  if (out) *out = {};
  return 0;
}
int16_t exjudge_judge_interaction(NodeId, const JudgeInput&, JudgeResult* out) {
  stub_note("exjudge_judge_interaction");
  if (out) *out = {};
  return 0;
}
NodeId exjudge_continue_search(NodeId, NodeId) {
  stub_note("exjudge_continue_search");
  return 0;
}
NodeId exjudge_tries_limit_search(NodeId) {
  stub_note("exjudge_tries_limit_search");
  return 0;
}
int16_t exjudge_judge_entry() {
  stub_note("exjudge_judge_entry");
  return 0;
}
int16_t exjudge_test_response(NodeId, NodeId, const JudgeInput&, int16_t) {
  stub_note("exjudge_test_response");
  return 0;
}
JudgeHotObject exjudge_hot_object_at(NodeId, int16_t, int16_t) {
  stub_note("exjudge_hot_object_at");
  return {};
}
void exjudge_store_input(NodeId, const JudgeInput*) { stub_note("exjudge_store_input"); }
int16_t exjudge_load_input(NodeId, JudgeInput* out, Value*) {
  stub_note("exjudge_load_input");
  if (out) *out = {};
  return 0;
}
void exjudge_store_match_set(NodeId, MemBlockRef) { stub_note("exjudge_store_match_set"); }
MemBlockRef exjudge_load_match_set(NodeId) {
  stub_note("exjudge_load_match_set");
  return nullptr;
}
void exjudge_drop_match_sets(NodeId) { stub_note("exjudge_drop_match_sets"); }
int16_t exjudge_state_handler(ModuleMessage* m) {
  stub_note("exjudge_state_handler");
  if (m->operation == EXM_INIT) m->state_size = EXJUDGE_STATE_SIZE;
  return 0;
}
void exjudge_reset() {}
