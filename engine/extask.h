// Engine tasks and the step queue. Timed work of the engine (clocks,
// motion, video polling, condition responses, polling triggers, periodic
// saving) runs as tasks of the program's task list (core/frame/task.h),
// which the engine step runs after the stepper. A task names its kind, an
// icon and an owner value; one dispatcher calls the kind's handler. Tasks
// are saved with the session (module 3) and suspended while the engine is
// paused. The step queue is a small queue of fixed-size items that the
// navigation fills and drains, saved with the session (module 20).
#pragma once
#include <cstdint>

#include "engine/services.h"

struct ModuleMessage;
struct TaskRecord;

enum TaskKind : int16_t {
  TASK_TRIGGER_POLL = 0,  // a trigger owner that polls
  TASK_VIDEO = 1,         // video playing (300 ms)
  TASK_MOTION = 2,        // moving objects
  TASK_AUTOSAVE = 3,      // periodic save of the user records
  TASK_CLOCK = 4,         // time limit, time-out or wait clock
  TASK_CONDITION = 5,     // conditional response test
};
inline constexpr int16_t TASK_KIND_COUNT = 6;

// The event mask of every engine task.
inline constexpr int16_t EXTASK_EVENT_MASK = 4;
// Bytes of a stored engine task: the 24-byte task header, kind, node, owner.
inline constexpr int16_t EXTASK_STORED_SIZE = 34;

// A kind's handler, called with (owner value, node): nonzero keeps the
// task, 0 has it removed.
using ExTaskHandler = int16_t (*)(int32_t owner, NodeId node);

// Binds the handler of a kind (null: the task is kept and does nothing);
// answers the one it replaces.
ExTaskHandler extask_set_handler(TaskKind kind, ExTaskHandler handler);

// 1 when added or already present, 0 when the task list refused it. A task
// added while the engine is paused stays suspended until it resumes.
int16_t extask_add(TaskKind kind, int32_t owner, NodeId node, int32_t period_ms);
int16_t extask_ensure(TaskKind kind, int32_t owner, NodeId node, int32_t period_ms);
int16_t extask_exists(TaskKind kind, int32_t owner, NodeId node);
// Marks every equal task for removal.
void extask_remove(TaskKind kind, int32_t owner, NodeId node);
// Marks every engine task for removal.
void extask_remove_all();
// The callback of every engine task: TASK_DELETE when the kind's handler
// answered 0, else TASK_KEEP.
int16_t extask_dispatch(TaskRecord* task);
// Suspends every engine task (running 0) or lets them run (1).
void extask_set_running(int16_t running);
// The TASK_AUTOSAVE handler: posts a save with force; keeps a task of node 1.
int16_t extask_autosave(int32_t owner, NodeId node);
// Replaces the periodic save: minutes above 0 save every so many minutes,
// else once at the next opportunity (the SaveRecords function).
void extask_save_records(int32_t minutes);

// The number of live engine tasks, and whether one equal to (kind, owner,
// node) is enabled, with its period; for tests and the trace.
int16_t extask_count();
int16_t extask_find(TaskKind kind, int32_t owner, NodeId node, int32_t* period_ms,
                    int16_t* enabled);

// --- The step queue -------------------------------------------------------------------------

// Sets the item size; without keep the queue is emptied. The insertion
// position becomes the count, so a new batch goes on top of kept items.
void exqueue_reset(int32_t item_size, int16_t keep);
// 1, or 0 without a block or item size, or when growing failed.
int16_t exqueue_insert(const void* item);
// 1 and the last item, or 0 when empty.
int16_t exqueue_pop(void* out);
int16_t exqueue_count();

// --- Modules 3 and 20 -----------------------------------------------------------------------

int16_t extask_module(ModuleMessage* message);
int16_t exqueue_module(ModuleMessage* message);
