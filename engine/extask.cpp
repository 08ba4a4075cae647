// Engine tasks and the step queue (engine/extask.h).
#include "engine/extask.h"

#include "core/mem/stub.h"

ExTaskHandler extask_set_handler(TaskKind, ExTaskHandler) { return nullptr; }
int16_t extask_add(TaskKind, int32_t, NodeId, int32_t) {
  stub_note("extask_add");
  return 1;
}
int16_t extask_ensure(TaskKind kind, int32_t owner, NodeId node, int32_t period_ms) {
  return extask_add(kind, owner, node, period_ms);
}
int16_t extask_exists(TaskKind, int32_t, NodeId) { return 0; }
void extask_remove(TaskKind, int32_t, NodeId) {}
void extask_remove_all() {}
int16_t extask_dispatch(TaskRecord*) { return 0; }
void extask_set_running(int16_t) {}
int16_t extask_autosave(int32_t, NodeId) { return 0; }
void extask_save_records(int32_t) {}
int16_t extask_count() { return 0; }
int16_t extask_find(TaskKind, int32_t, NodeId, int32_t*, int16_t*) { return 0; }
void exqueue_reset(int32_t, int16_t) {}
int16_t exqueue_insert(const void*) { return 0; }
int16_t exqueue_pop(void*) { return 0; }
int16_t exqueue_count() { return 0; }
int16_t extask_module(ModuleMessage*) { return 0; }
int16_t exqueue_module(ModuleMessage*) { return 0; }
