// Engine tasks and the step queue (engine/extask.h).
#include "engine/extask.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/frame/task.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/mg.h"
#include "engine/ex.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "engine/exrec.h"

namespace {

// The table's copy of an engine task: the task header, then the keys.
struct EngineTask {
  // The header has to stay the first member: the list hands out TaskRecord pointers, and
  // engine_task casts them straight to this type.
  TaskRecord header;
  int16_t kind;
  NodeId node;
  int32_t owner;
};

constexpr int16_t kTaskStateSize = 2;
// Bytes 0-3 stay 0, then the capacity is at 4, the count at 8, the insert place at 10, the record
// number at 12 and the item size at 14.
constexpr int16_t kQueueStateSize = 18;
constexpr int32_t kNavStepSize = 16;
constexpr int32_t kQueueGrowItems = 50;
constexpr int32_t kAutosaveMinute = 60000;

// The items lie packed in the block from index 0. Pops take the last one, so a higher index means
// an earlier turn.
struct Queue {
  MemBlockRef block = nullptr;
  int32_t capacity = 0;  // bytes
  int16_t count = 0;
  // The index where the next inserted item goes, kept within 0 to count.
  int16_t insert = 0;
  int16_t record = 0;
  int32_t item_size = 0;
};

struct State {
  ExTaskHandler handlers[TASK_KIND_COUNT] = {};
  int16_t task_record = 0;
  Queue queue;
};

State& st() {
  static State state;
  return state;
}

// The list can hold tasks of other callers, so every visitor asks this first. The size test makes
// sure the keys behind the header are there before they are read.
bool is_engine_task(const TaskRecord* t) {
  return t->callback == extask_dispatch && t->size >= static_cast<int16_t>(sizeof(EngineTask));
}

EngineTask* engine_task(TaskRecord* t) { return reinterpret_cast<EngineTask*>(t); }

struct Key {
  int16_t kind;
  int32_t owner;
  NodeId node;
  TaskRecord* found = nullptr;
};

int16_t find_visit(TaskRecord* t, void* context) {
  auto* key = static_cast<Key*>(context);
  if (!is_engine_task(t)) return TASK_KEEP;
  const EngineTask* e = engine_task(t);
  if (e->kind != key->kind || e->node != key->node || e->owner != key->owner) return TASK_KEEP;
  key->found = t;
  return TASK_STOP;
}

// Kind, owner and node together identify a task. The pointer returned is the list's own entry, so
// a change made through it takes effect.
TaskRecord* find(int16_t kind, int32_t owner, NodeId node) {
  Key key{kind, owner, node};
  task_for_each(find_visit, &key);
  return key.found;
}

// Adds the task, suspended when asked: 1, or 0 when the list refused it.
int16_t add_task(int16_t kind, int32_t owner, NodeId node, int32_t period_ms, bool suspended) {
  // A second add with the same keys succeeds without touching the first task: one running every 50
  // ms stays at 50 even when 100 is asked for.
  if (find(kind, owner, node)) return 1;
  EngineTask record{};
  record.kind = kind;
  record.node = node;
  record.owner = owner;
  const int32_t id = task_add(0, &record.header, static_cast<int16_t>(sizeof record),
                              extask_dispatch, period_ms, EXTASK_EVENT_MASK);
  if (!id) return 0;
  if (suspended) {
    // The flag is set on the list's entry, looked up again by its keys, because the local record
    // is gone after the return.
    if (TaskRecord* t = find(kind, owner, node)) t->disabled = 1;
  }
  return 1;
}

int16_t remove_visit(TaskRecord* t, void* context) {
  if (!is_engine_task(t)) return TASK_KEEP;
  const auto* key = static_cast<const Key*>(context);
  const EngineTask* e = engine_task(t);
  // Without a key every engine task goes. With one the walk still runs to the end of the list
  // instead of stopping at the match.
  if (key && (e->kind != key->kind || e->node != key->node || e->owner != key->owner))
    return TASK_KEEP;
  return TASK_DELETE;
}

int16_t running_visit(TaskRecord* t, void* context) {
  if (is_engine_task(t)) t->disabled = *static_cast<const int16_t*>(context) ? 0 : 1;
  return TASK_KEEP;
}

int16_t count_visit(TaskRecord* t, void* context) {
  if (is_engine_task(t)) ++*static_cast<int16_t*>(context);
  return TASK_KEEP;
}

// Signed fields of the stored forms.
void put16(uint8_t* p, int32_t v) { le16_put(p, static_cast<uint16_t>(v)); }
int16_t get16(const uint8_t* p) { return static_cast<int16_t>(le16_get(p)); }

// The stored form of a task: its 24-byte header (the callback as 0), kind,
// node and owner value.
void store_task(const EngineTask* e, uint8_t out[EXTASK_STORED_SIZE]) {
  // Clearing first leaves the callback at bytes 6-9 and the unused bytes 22-23 as 0. Of what
  // follows, restoring reads back only the interval, kind, node and owner; the id, due time and
  // disabled flag are not taken over.
  std::memset(out, 0, EXTASK_STORED_SIZE);
  put16(out, EXTASK_STORED_SIZE);
  le32_put(out + 2, static_cast<uint32_t>(e->header.id));
  le32_put(out + 10, static_cast<uint32_t>(e->header.interval));
  le32_put(out + 14, static_cast<uint32_t>(e->header.next_due));
  put16(out + 18, e->header.event_mask);
  put16(out + 20, e->header.disabled);
  put16(out + 24, e->kind);
  le32_put(out + 26, e->node);
  le32_put(out + 30, static_cast<uint32_t>(e->owner));
}

struct SaveTasks {
  MemBlockRef group;
  uint16_t tag = 0;
  bool failed = false;
};

int16_t save_visit(TaskRecord* t, void* context) {
  auto* save = static_cast<SaveTasks*>(context);
  if (!is_engine_task(t)) return TASK_KEEP;
  uint8_t bytes[EXTASK_STORED_SIZE];
  store_task(engine_task(t), bytes);
  // Tags count up from 1, one for each task saved.
  if (!mg_set_var(&save->group, ++save->tag, bytes, EXTASK_STORED_SIZE)) {
    save->failed = true;
    return TASK_STOP;
  }
  return TASK_KEEP;
}

// Returns 1 for an entry that was added or skipped, and 0 once it has set the error.
int16_t restore_visit(uint16_t, uint8_t* data, uint16_t length, void* context, int16_t*) {
  auto* error = static_cast<int16_t*>(context);
  // Only whole tasks of the known kinds come back.
  if (length != EXTASK_STORED_SIZE) return 1;
  const int16_t kind = get16(data + 24);
  if (kind < 0 || kind >= TASK_KIND_COUNT) return 1;
  const auto interval = static_cast<int32_t>(le32_get(data + 10));
  // No task is made with a negative period (the longest, INT32_MAX, is
  // what a save every so many minutes becomes at most).
  if (interval < 0) {
    *error = EXM_ERR_DAMAGED;
    return 0;
  }
  // Restored tasks always come back suspended, whatever their stored flag says; EXM_RESUME or
  // EXM_SHOW sets them going. Entries with equal keys collapse into the first.
  if (!add_task(kind, static_cast<int32_t>(le32_get(data + 30)), le32_get(data + 26), interval,
                true)) {
    *error = ERR_NO_MEMORY;
    return 0;
  }
  return 1;
}

void autosave_command(int32_t) { (void)ex_save_all(1); }  // a failure is logged by the save

// --- The step queue's state ---------------------------------------------------------------

void queue_forget() {
  // Resets the record number too, but leaves the record itself in place. A caller that wants it
  // deleted must do that before calling here.
  Queue& q = st().queue;
  mem_free(q.block);
  q = Queue{};
}

// The record is written from a copy, so the queue keeps its own block and can go on being used
// after a save. An empty queue writes 0 bytes, which matches the size that restoring expects for a
// count of 0.
int16_t write_queue_items() {
  const Queue& q = st().queue;
  const int32_t bytes = q.count * q.item_size;
  MemBlockRef copy = mem_alloc(bytes, MEM_MOVABLE);
  if (!copy) return ERR_NO_MEMORY;
  if (bytes) std::memcpy(copy, q.block, static_cast<size_t>(bytes));
  return exrec_write_record(q.record, copy, bytes);
}

}  // namespace

// Returns the handler replaced, or null when there was none or the kind is out of range. Setting
// null leaves tasks of that kind in the list, doing nothing.
ExTaskHandler extask_set_handler(TaskKind kind, ExTaskHandler handler) {
  if (kind < 0 || kind >= TASK_KIND_COUNT) return nullptr;
  const ExTaskHandler old = st().handlers[kind];
  st().handlers[kind] = handler;
  return old;
}

// A task added while the kernel is paused starts suspended, so it does not run before the others
// are set going again.
int16_t extask_add(TaskKind kind, int32_t owner, NodeId node, int32_t period_ms) {
  return add_task(kind, owner, node, period_ms, exkernel_paused != 0);
}

int16_t extask_ensure(TaskKind kind, int32_t owner, NodeId node, int32_t period_ms) {
  return extask_add(kind, owner, node, period_ms);
}

int16_t extask_exists(TaskKind kind, int32_t owner, NodeId node) {
  return find(kind, owner, node) ? 1 : 0;
}

void extask_remove(TaskKind kind, int32_t owner, NodeId node) {
  Key key{kind, owner, node};
  task_for_each(remove_visit, &key);
}

void extask_remove_all() { task_for_each(remove_visit, nullptr); }

// A kind without a handler keeps its task, so a handler set later still finds it. Otherwise the
// handler decides: 0 ends the task, anything else keeps it for the next period.
int16_t extask_dispatch(TaskRecord* task) {
  const EngineTask* e = engine_task(task);
  if (e->kind < 0 || e->kind >= TASK_KIND_COUNT) return TASK_DELETE;
  const ExTaskHandler handler = st().handlers[e->kind];
  if (!handler) return TASK_KEEP;
  return handler(e->owner, e->node) ? TASK_KEEP : TASK_DELETE;
}

void extask_set_running(int16_t running) { task_for_each(running_visit, &running); }

// The save is posted as a command and not made inside the task walk. The node serves as a repeat
// flag: 1 keeps the task for the next period, 0 makes it a single save.
int16_t extask_autosave(int32_t, NodeId node) {
  EngineCommand command{};
  command.kind = CMD_CALL;
  command.function = autosave_command;
  exkernel_post_command(&command);
  return node ? 1 : 0;
}

void extask_save_records(int32_t minutes) {
  // Every save task goes, whatever its period.
  for (NodeId node : {NodeId{0}, NodeId{1}}) extask_remove(TASK_AUTOSAVE, 0, node);
  if (!st().handlers[TASK_AUTOSAVE]) st().handlers[TASK_AUTOSAVE] = extask_autosave;
  // 5 minutes gives a period of 300000 ms. From 35792 minutes on the product no longer fits 32
  // bits, so it is computed in 64 and cut to INT32_MAX.
  if (minutes > 0) {
    // Periods beyond what a task's interval holds save at the longest one.
    const int64_t period = std::min(int64_t{minutes} * kAutosaveMinute, int64_t{INT32_MAX});
    extask_add(TASK_AUTOSAVE, 0, 1, static_cast<int32_t>(period));
  } else {
    // Zero or negative minutes ask for one save as soon as possible: due after 1 ms, and node 0
    // makes the handler end the task after it.
    extask_add(TASK_AUTOSAVE, 0, 0, 1);
  }
}

int16_t extask_count() {
  int16_t n = 0;
  task_for_each(count_visit, &n);
  return n;
}

int16_t extask_find(TaskKind kind, int32_t owner, NodeId node, int32_t* period_ms,
                    int16_t* enabled) {
  const TaskRecord* t = find(kind, owner, node);
  if (!t) return 0;
  // Either output may be null, and neither is written when no task matches.
  if (period_ms) *period_ms = t->interval;
  if (enabled) *enabled = t->disabled ? 0 : 1;
  return 1;
}

int16_t extask_module(ModuleMessage* m) {
  State& s = st();
  switch (m->operation) {
    case EXM_START:
      // A handler set earlier is kept; the default only fills an empty slot.
      if (!s.handlers[TASK_AUTOSAVE]) s.handlers[TASK_AUTOSAVE] = extask_autosave;
      return 0;
    case EXM_INIT:
      extask_remove_all();
      if (!s.handlers[TASK_AUTOSAVE]) s.handlers[TASK_AUTOSAVE] = extask_autosave;
      s.task_record = exrec_new_record();
      m->state_size = kTaskStateSize;
      if (m->state) put16(m->state, s.task_record);
      // Without a record of its own no later save could keep the tasks
      // (outside a session nothing is kept, and none is needed).
      return s.task_record > 0 || !exrec_is_open() ? 0 : ERR_NO_MEMORY;
    case EXM_RESTORE: {
      if (m->state_size != kTaskStateSize || !m->state) return EXM_ERR_MISFIT;
      // The old tasks go before the record is read, so the restored list does not mix with them. A
      // restore that fails after this point leaves no engine task.
      extask_remove_all();
      s.task_record = get16(m->state);
      // The module always has a record; a number outside the file's is damage.
      if (s.task_record <= 0) return EXM_ERR_DAMAGED;
      if (exrec_record_size(s.task_record) <= 0) return 0;  // no task was running
      int16_t error = 0;
      MemBlockRef group = exrec_read_group(s.task_record, &error);
      if (!group) return ERR_NO_MEMORY;
      int16_t failed = 0;
      mg_for_each(group, restore_visit, &failed, nullptr);
      mg_free(group);
      if (failed) extask_remove_all();  // none of a list that does not come back whole
      return failed;
    }
    case EXM_SAVE: {
      if (m->state_size != kTaskStateSize || !m->state) return EXM_ERR_MISFIT;
      // The state holds just the record number; the tasks themselves go into the record as a
      // group.
      put16(m->state, s.task_record);
      SaveTasks save{mg_create()};
      if (!save.group) return ERR_NO_MEMORY;
      task_for_each(save_visit, &save);
      if (save.failed) {
        mg_free(save.group);
        return ERR_NO_MEMORY;
      }
      return exrec_write_record(s.task_record, save.group, mg_size(save.group));
    }
    case EXM_RELEASE:
      // Drops the running tasks but keeps the record, so a saved list can still be restored.
      // EXM_DISCARD deletes the record as well.
      extask_remove_all();
      return 0;
    case EXM_DISCARD:
      extask_remove_all();
      exrec_delete_record(s.task_record);
      s.task_record = 0;
      return 0;
    case EXM_PAUSE:
    case EXM_CLOSE:
      extask_set_running(0);
      return 0;
    case EXM_RESUME:
      // Resuming needs a presentation window, and EXM_SHOW below needs the kernel not to be
      // paused, so whichever of the two comes last sets the tasks going.
      if (ex_input_state.pres_window) extask_set_running(1);
      return 0;
    case EXM_SHOW:
      if (!exkernel_paused) extask_set_running(1);
      return 0;
    default:
      return 0;
  }
}

// --- The step queue -----------------------------------------------------------------------

void exqueue_reset(int32_t item_size, int16_t keep) {
  Queue& q = st().queue;
  // Kept items are only usable at the same item size, since positions are computed from it. The
  // block and its capacity stay either way.
  if (!keep || item_size != q.item_size) q.count = 0;
  q.item_size = item_size;
  // New items go behind the kept ones, so they are popped before them.
  q.insert = q.count;
}

int16_t exqueue_insert(const void* item) {
  Queue& q = st().queue;
  // Stopping at INT16_MAX keeps the count from overflowing. The block is null until EXM_INIT or
  // EXM_RESTORE has run.
  if (!q.block || q.item_size <= 0 || q.count == INT16_MAX) return 0;
  if (q.insert > q.count) q.insert = q.count;
  const int32_t needed = (q.count + 1) * q.item_size;
  if (needed > q.capacity) {
    // With 16-byte items an empty queue grows to 800 bytes at the first insert, and to 1600 at the
    // 51st, which needs 816.
    const int32_t capacity = q.capacity + kQueueGrowItems * q.item_size;
    MemBlockRef grown = mem_realloc(q.block, capacity, 0);
    if (!grown) return 0;
    // The queue takes the new block and capacity only after the allocation succeeded, so a failed
    // insert leaves its fields as they were.
    q.block = grown;
    q.capacity = capacity;
  }
  // Computed after any growth, because the block may have moved.
  uint8_t* at = q.block + q.insert * q.item_size;
  std::memmove(at + q.item_size, at, static_cast<size_t>((q.count - q.insert) * q.item_size));
  std::memcpy(at, item, static_cast<size_t>(q.item_size));
  // The insert place does not move on, so a batch comes out in the order it was put in. With A
  // kept and insert at 1, adding X then Y gives A, Y, X, and pops return X, Y, A.
  ++q.count;
  return 1;
}

int16_t exqueue_pop(void* out) {
  Queue& q = st().queue;
  if (!q.block || q.count <= 0) return 0;
  --q.count;
  std::memcpy(out, q.block + q.count * q.item_size, static_cast<size_t>(q.item_size));
  // After popping from the end, an insert place that stood there would lie past it: 3 items with
  // insert 3 become 2 with insert 2.
  if (q.insert > q.count) q.insert = q.count;
  return 1;
}

int16_t exqueue_count() { return st().queue.count; }

int16_t exqueue_module(ModuleMessage* m) {
  Queue& q = st().queue;
  switch (m->operation) {
    case EXM_INIT: {
      queue_forget();
      // Even an empty queue needs a block, since inserting and popping both refuse a null one.
      q.block = mem_alloc(0, MEM_MOVABLE);
      q.item_size = kNavStepSize;
      q.record = exrec_new_record();
      if (q.record <= 0 && exrec_is_open()) {  // no later save could keep the queue
        queue_forget();
        return ERR_NO_MEMORY;
      }
      m->state_size = kQueueStateSize;
      if (m->state) {
        std::memset(m->state, 0, kQueueStateSize);
        put16(m->state + 12, q.record);
        le32_put(m->state + 14, static_cast<uint32_t>(q.item_size));
      }
      return q.block ? 0 : ERR_NO_MEMORY;
    }
    case EXM_RESTORE: {
      if (m->state_size != kQueueStateSize || !m->state) return EXM_ERR_MISFIT;
      // Done before the checks, so a damaged state leaves an empty queue without a block, and
      // inserts return 0.
      queue_forget();
      const int16_t count = get16(m->state + 8);
      const int16_t insert = get16(m->state + 10);
      const int16_t record = get16(m->state + 12);
      const auto item_size = static_cast<int32_t>(le32_get(m->state + 14));
      // The block reference and capacity stored are the old run's: the
      // queue gets a fresh block that holds exactly what the record does.
      if (record <= 0 || item_size != kNavStepSize || count < 0 ||
          count * item_size != exrec_record_size(record))
        return EXM_ERR_DAMAGED;
      MemBlockRef items = count ? exrec_read_record(record) : mem_alloc(0, MEM_MOVABLE);
      if (!items) return ERR_NO_MEMORY;
      q.block = items;
      q.capacity = count * item_size;
      q.count = count;
      // An insert place outside the items moves to the end: 5 with a count of 3 becomes 3.
      q.insert = insert < 0 || insert > count ? count : insert;
      q.record = record;
      q.item_size = item_size;
      return 0;
    }
    case EXM_SAVE: {
      if (m->state_size != kQueueStateSize || !m->state) return EXM_ERR_MISFIT;
      std::memset(m->state, 0, kQueueStateSize);
      le32_put(m->state + 4, static_cast<uint32_t>(q.capacity));
      put16(m->state + 8, q.count);
      put16(m->state + 10, q.insert);
      put16(m->state + 12, q.record);
      le32_put(m->state + 14, static_cast<uint32_t>(q.item_size));
      return write_queue_items();
    }
    case EXM_RELEASE:
      queue_forget();
      return 0;
    case EXM_DISCARD:
      // The record goes first, because queue_forget clears its number.
      exrec_delete_record(q.record);
      queue_forget();
      return 0;
    default:
      return 0;
  }
}
