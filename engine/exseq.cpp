// Display sequence numbers and the judging scores (engine/exseq.h).
#include "engine/exseq.h"

#include "core/mem/stub.h"
#include "engine/exmodule.h"

namespace {

constexpr int16_t kFieldSequence = 0;

struct State {
  int16_t counter = 1;
};

State& st() {
  static State state;
  return state;
}

}  // namespace

int16_t exseq_counter() { return st().counter; }

int16_t exseq_next() {
  if (st().counter > EXSEQ_LAST_PLAIN) exseq_renumber();
  const int16_t number = st().counter;
  st().counter = static_cast<int16_t>(number + 1);
  return number;
}

int16_t exseq_get_node_seq(NodeId icon) {
  const int16_t number = exdata_get_field(icon, kFieldSequence);
  return exseq_is_erased(number) ? 0 : number;
}

int16_t exseq_is_erased(int16_t number) { return number == 0 ? 1 : 0; }

void exseq_add_erased(int16_t, int16_t) { stub_note("exseq_add_erased"); }
void exseq_clear_erased() { stub_note("exseq_clear_erased"); }

void exseq_renumber() {
  stub_note("exseq_renumber");
  st().counter = 1;
}

int16_t exseq_module(ModuleMessage* m) {
  if (m->operation == EXM_INIT) {
    st().counter = 1;
    m->state_size = EXSEQ_STATE_SIZE;
  }
  if (m->operation == EXM_RESTORE && m->state_size != EXSEQ_STATE_SIZE) return EXM_ERR_MISFIT;
  return 0;
}

void exscore_interaction_judged(NodeId) { stub_note("exscore_interaction_judged"); }
void exscore_response_judged(NodeId, NodeId) { stub_note("exscore_response_judged"); }

int16_t exscore_get(int16_t, Value*) {
  stub_note("exscore_get");
  return 0;
}
int16_t exscore_set(int16_t, const Value*) {
  stub_note("exscore_set");
  return 0;
}

int16_t exscore_module(ModuleMessage* m) {
  if (m->operation == EXM_INIT) m->state_size = EXSCORE_STATE_SIZE;
  if (m->operation == EXM_RESTORE && m->state_size != EXSCORE_STATE_SIZE) return EXM_ERR_MISFIT;
  return 0;
}

void exseq_set_counter(int16_t counter) { st().counter = counter; }
int16_t exseq_erased_count() { return 0; }
void exseq_erased_range(int16_t, int16_t* from, int16_t* to) { *from = *to = 0; }
void exseq_thin_reset() { st() = State{}; }
