// Timed tasks: records that the icon engine's idle step runs when they fall
// due (clock, motion, video, autosave, trigger and condition tasks).
//
// The table keeps a copy of each record, in the order the tasks were
// added. While a pass walks it, the table changes only by marking tasks
// for deletion and by appending; copies are freed only by task_purge, after
// the pass. Due times are compared by their signed difference from now, so
// tasks fall due correctly when the clock wraps.
#pragma once
#include <cstdint>

struct TaskRecord;

// What a callback, or a visit of task_for_each, answers.
inline constexpr int16_t TASK_KEEP = 0;
inline constexpr int16_t TASK_DELETE = 1;  // the task is marked for deletion
inline constexpr int16_t TASK_STOP = 2;    // the pass or walk ends here

// Called with the table's copy of the record.
using TaskCallback = int16_t (*)(TaskRecord* task);

// The header of every task record; the owner's data follows it, and the
// whole record is copied into the table.
struct TaskRecord {
  int16_t size;  // bytes of the whole record, header included
  int32_t id;    // from 1 up
  TaskCallback callback;
  int32_t interval;        // period in milliseconds
  int32_t next_due;        // clock time at which the task is due
  int16_t event_mask;      // the kinds of idle pass that may run it
  int16_t disabled;        // nonzero: skipped
  int16_t delete_pending;  // nonzero: removed at the next purge
};

// A record smaller than its header is refused.
inline constexpr int16_t TASK_HEADER_SIZE = static_cast<int16_t>(sizeof(TaskRecord));

// The next due time is always now + interval - TASK_DUE_LEAD_MS.
inline constexpr int32_t TASK_DUE_LEAD_MS = 56;

// 1/0: an empty table.
int16_t task_init();
// Frees every copy and the table.
void task_term();

// Copies the record (size bytes, header included) into the table with its
// header filled: size, callback, interval, event mask, not disabled, not
// marked, due at now + interval - 56. With a nonzero id the live task of
// that id is marked for deletion and the new one takes its id; with 0 a
// new id is given. Answers the id, 0 on failure (no memory, a size below
// the header).
int32_t task_add(int32_t id, const TaskRecord* record, int16_t size, TaskCallback callback,
                 int32_t interval, int16_t event_mask);
// Copies a record whose header the caller filled, with a new id, not
// marked and due now. Answers the id, 0 on failure.
int32_t task_add_record(const TaskRecord* record);
// Marks the first live task of that id for deletion.
void task_remove(int32_t id);
// Visits every live task in order with `context`: TASK_DELETE marks it,
// TASK_STOP ends the walk and answers its id. 0 after the last one.
int32_t task_for_each(int16_t (*visit)(TaskRecord* task, void* context), void* context);
// Runs, in table order, every live, enabled task whose event mask shares a
// bit with `event_mask` and whose due time has come, then makes it due
// again at now + interval - 56; tasks appended by a callback are visited in
// the same pass. When the clock went back, a task due more than one period
// ahead becomes due at once. Purges when a task was marked. Answers 1.
int16_t task_run_due(int16_t event_mask);
// The earliest due time of a live, enabled task whose event mask shares a
// bit with `event_mask`, for an idle loop that waits until then: 1 with it
// in *due, 0 when no such task exists.
int16_t task_next_due(int16_t event_mask, uint32_t* due);
// Frees the copies marked for deletion, keeping the order of the others.
// During a pass it only notes that a purge is needed.
void task_purge();
