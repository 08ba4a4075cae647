#include "core/frame/task.h"

#include "core/frame/clk.h"
#include "core/mem/mem.h"

namespace {

constexpr int16_t kGrowSlots = 16;
constexpr int16_t kMaxTasks = INT16_MAX;

struct TaskTable {
  MemBlockRef slots;  // TaskRecord* per task, in order
  int16_t count;
  int16_t capacity;
  int32_t last_id;
  uint32_t last_run;
  int16_t purge_needed;
  int16_t running;  // a pass is walking the table
};

TaskTable task_table{};

TaskRecord** task_slots() { return reinterpret_cast<TaskRecord**>(task_table.slots); }

TaskRecord* task_at(int16_t index) { return task_slots()[index]; }

// True when `due` has come at `now`, across the wrap of the clock.
bool task_due(int32_t due, uint32_t now) {
  return static_cast<int32_t>(now - static_cast<uint32_t>(due)) >= 0;
}

int32_t task_due_after(uint32_t now, int32_t interval) {
  return static_cast<int32_t>(now + static_cast<uint32_t>(interval) -
                              static_cast<uint32_t>(TASK_DUE_LEAD_MS));
}

void task_mark(TaskRecord* task) {
  task->delete_pending = 1;
  task_table.purge_needed = 1;
}

// The first task of that id not yet marked for deletion (a replaced task
// keeps its id until the purge).
TaskRecord* task_find_live(int32_t id) {
  for (int16_t i = 0; i < task_table.count; ++i) {
    TaskRecord* task = task_at(i);
    if (task->id == id && !task->delete_pending) return task;
  }
  return nullptr;
}

// Appends a copy of `size` bytes of the record; the copy, or null.
TaskRecord* task_append(const TaskRecord* record, int16_t size) {
  if (!task_table.slots || task_table.count >= kMaxTasks) return nullptr;
  if (task_table.count == task_table.capacity) {
    int32_t capacity = int32_t{task_table.capacity} + kGrowSlots;
    if (capacity > kMaxTasks) capacity = kMaxTasks;
    MemBlockRef grown = mem_realloc(
        task_table.slots, capacity * static_cast<int32_t>(sizeof(TaskRecord*)), MEM_MOVABLE);
    if (!grown) return nullptr;
    task_table.slots = grown;
    task_table.capacity = static_cast<int16_t>(capacity);
  }
  MemBlockRef copy = mem_dup_bytes(record, size);
  if (!copy) return nullptr;
  auto* task = reinterpret_cast<TaskRecord*>(copy);
  task_slots()[task_table.count++] = task;
  return task;
}

}  // namespace

int16_t task_init() {
  task_term();
  task_table.slots =
      mem_alloc(kGrowSlots * static_cast<int32_t>(sizeof(TaskRecord*)), MEM_MOVABLE | MEM_ZEROINIT);
  if (!task_table.slots) return 0;
  task_table.capacity = kGrowSlots;
  task_table.last_run = clk_now_ms();
  return 1;
}

void task_term() {
  for (int16_t i = 0; i < task_table.count; ++i)
    mem_free(reinterpret_cast<MemBlockRef>(task_at(i)));
  mem_free(task_table.slots);
  task_table = TaskTable{};
}

int32_t task_add(int32_t id, const TaskRecord* record, int16_t size, TaskCallback callback,
                 int32_t interval, int16_t event_mask) {
  // A size below the header would leave the copy without room for it.
  if (!record || size < TASK_HEADER_SIZE) return 0;
  TaskRecord* replaced = id != 0 && task_table.slots ? task_find_live(id) : nullptr;
  TaskRecord* task = task_append(record, size);
  if (!task) return 0;
  task->size = size;
  task->callback = callback;
  task->interval = interval;
  task->disabled = 0;
  task->event_mask = event_mask;
  task->delete_pending = 0;
  if (replaced) task_mark(replaced);
  task->id = id != 0 ? id : ++task_table.last_id;
  task->next_due = task_due_after(clk_now_ms(), interval);
  return task->id;
}

int32_t task_add_record(const TaskRecord* record) {
  if (!record || record->size < TASK_HEADER_SIZE) return 0;
  TaskRecord* task = task_append(record, record->size);
  if (!task) return 0;
  task->id = ++task_table.last_id;
  task->delete_pending = 0;
  task->next_due = static_cast<int32_t>(clk_now_ms());
  return task->id;
}

void task_remove(int32_t id) {
  if (!task_table.slots) return;
  if (TaskRecord* task = task_find_live(id)) task_mark(task);
}

int32_t task_for_each(int16_t (*visit)(TaskRecord* task, void* context), void* context) {
  if (!visit || !task_table.slots) return 0;
  // A walk counts as a pass: a purge asked for by a visit waits for its end,
  // so no task is freed under the walk.
  ++task_table.running;
  int32_t stopped_at = 0;
  for (int16_t i = 0; i < task_table.count; ++i) {
    TaskRecord* task = task_at(i);
    if (task->delete_pending) continue;
    int16_t answer = visit(task, context);
    task = task_at(i);  // a visit that added a task may have moved the table
    if (answer == TASK_DELETE) task_mark(task);
    if (answer == TASK_STOP) {
      stopped_at = task->id;
      break;
    }
  }
  if (--task_table.running == 0 && task_table.purge_needed) task_purge();
  return stopped_at;
}

int16_t task_run_due(int16_t event_mask) {
  if (!task_table.slots) return 1;
  uint32_t now = clk_now_ms();
  if (static_cast<int32_t>(now - task_table.last_run) < 0) {
    // The clock went back: a task due further ahead than one period would
    // wait for the time lost.
    for (int16_t i = 0; i < task_table.count; ++i) {
      TaskRecord* task = task_at(i);
      int32_t ahead = static_cast<int32_t>(static_cast<uint32_t>(task->next_due) - now);
      // In 64 bits: no period, however long or short, overflows.
      if (int64_t{ahead} > int64_t{task->interval} - TASK_DUE_LEAD_MS)
        task->next_due = static_cast<int32_t>(now);
    }
  }
  // Passes may nest (a callback that runs a modal loop): only the outermost
  // one purges.
  ++task_table.running;
  // The count is read again each time: callbacks may append.
  for (int16_t i = 0; i < task_table.count; ++i) {
    TaskRecord* task = task_at(i);
    if (task->delete_pending || task->disabled || !(task->event_mask & event_mask) ||
        !task_due(task->next_due, now))
      continue;
    int16_t answer = task->callback ? task->callback(task) : TASK_KEEP;
    task = task_at(i);  // a callback that added a task may have moved the table
    task->next_due = task_due_after(now, task->interval);
    if (answer == TASK_DELETE) task_mark(task);
    if (answer == TASK_STOP) break;
  }
  task_table.last_run = now;
  if (--task_table.running == 0 && task_table.purge_needed) task_purge();
  return 1;
}

int16_t task_next_due(int16_t event_mask, uint32_t* due) {
  if (!task_table.slots) return 0;
  bool found = false;
  uint32_t earliest = 0;
  for (int16_t i = 0; i < task_table.count; ++i) {
    const TaskRecord* task = task_at(i);
    if (task->delete_pending || task->disabled || !(task->event_mask & event_mask)) continue;
    const uint32_t at = static_cast<uint32_t>(task->next_due);
    // Compared by their signed difference, so the clock's wrap changes nothing.
    if (!found || static_cast<int32_t>(at - earliest) < 0) earliest = at;
    found = true;
  }
  if (found && due) *due = earliest;
  return found ? 1 : 0;
}

void task_purge() {
  if (!task_table.slots) return;
  if (task_table.running) {
    task_table.purge_needed = 1;
    return;
  }
  int16_t kept = 0;
  for (int16_t i = 0; i < task_table.count; ++i) {
    TaskRecord* task = task_at(i);
    if (task->delete_pending) {
      mem_free(reinterpret_cast<MemBlockRef>(task));
    } else {
      task_slots()[kept++] = task;
    }
  }
  task_table.count = kept;
  task_table.purge_needed = 0;
}
