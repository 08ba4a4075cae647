// Learners' user-records files, laid out from their description: a record
// file whose owner's header carries the kind tag "WSTU", every record of
// type -2 and little-endian; record 1 a TaggedGroup of the engine modules'
// state blocks (item n: module n's block) with item 10000, the header that
// ties the records to one build of the piece; the modules' own records
// beside it. Good files resume; the damage switches make each refusal.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/piecekit/piecekit.h"

namespace pk {

namespace user_records {
inline constexpr uint32_t kind_tag = 0x55545357;  // "WSTU"
inline constexpr int16_t record_type = -2;
inline constexpr int16_t session_record = 1;
inline constexpr uint16_t header_item = 10000;  // tags above 9999 are no module's
inline constexpr size_t header_size = 14;
inline constexpr uint16_t version = 529;
inline constexpr int modules = 23;
// The modules whose blocks the kit lays out field by field.
inline constexpr uint16_t stepper = 1, sessions = 2, tasks = 3, step_queue = 20, drawing = 23;
// The sizes of the stepper's icon log (101 node ids) and of a saved engine
// task, and the step queue's item size.
inline constexpr size_t log_record_size = 404, task_size = 34, step_size = 16;
// Stepper states.
inline constexpr uint16_t step_enter = 0, step_advance = 1, step_waiting = 2;
}  // namespace user_records

// The state size module 1..23 reports (0 for modules 15 and 16, stored as one
// byte); 0 for any other number.
size_t module_block_size(int module);
// The check value of item 10000: of module 1's block (the sum of its 32-bit
// words, the last one to four bytes left out, with the remaining lengths
// ORed in as it goes).
uint32_t records_check_value(const Bytes& stepper_block);

// One item of record 1: a module's block, or any other tag.
struct ModuleBlock {
  uint16_t tag = 0;
  Bytes data;
};

struct UserRecords {
  uint32_t piece_length = 0;        // the piece file's length: its build
  std::vector<ModuleBlock> blocks;  // record 1's items in order; item 10000 follows them
  std::vector<Record> records;      // the modules' own records (their type is set to -2)
  // Damage.
  bool session_record = true;  // false: no record 1 at all
  bool header_item = true;     // false: record 1 without item 10000
  bool foreign_piece = false;  // the header names a piece one byte longer: another build
  size_t header_size = user_records::header_size;  // item 10000 cut or padded with zeros
  bool wrong_sizes = false;       // every module block one byte longer (the check value follows)
  bool short_log_record = false;  // the icon log that module 1 names cut to 400 bytes
  bool oversized_step_queue = false;  // module 20's count one item beyond its record
};

// The whole file.
Bytes write_user_records(const UserRecords& file);

// --- Blocks --------------------------------------------------------------------------------

// Module 1: the stepper (72 bytes), nodes of world 1.
struct StepperBlock {
  int16_t node = 1;  // the current node and position
  int16_t type = 6;  // its icon type
  uint16_t state = user_records::step_enter;
  uint16_t resume_flag = 1;
  int16_t resume_icon = 0;
  uint16_t log_size = 0, log_index = 0, log_wrapped = 0;
  int16_t log_record = 0;  // 0: no icon log
  int16_t call_stack_record = 0;
};
Bytes stepper_block(const StepperBlock& s);

// Module 2: the sessions (36 bytes). Dates are seconds since 31 Dec 1899.
struct SessionBlock {
  uint16_t sessions = 1;
  uint32_t first_date = 3190248306u;  // 3 Feb 2001 04:05:06
  uint32_t previous_date = 3190248306u;
  uint32_t current_date = 3190248306u;
  uint32_t session_start_ms = 0, last_save_ms = 0;
  uint32_t earlier_seconds = 0;
  uint32_t sync_start_ms = 0, sync_node = 0;
  uint16_t sync_kind = 0;
};
Bytes session_block(const SessionBlock& s);

// Module 20: the step queue (18 bytes).
Bytes step_queue_block(uint32_t capacity, uint16_t count, uint16_t position, int16_t record,
                       uint32_t item_size = user_records::step_size);

// A saved engine task (34 bytes: the task header, then kind, node, owner).
Bytes engine_task(uint16_t kind, uint32_t node, uint32_t owner, uint32_t interval_ms,
                  uint32_t due_ms);

// A session saved at an icon of the piece, as the player saves one: every
// module's block (the modules without a layout here zero), the stepper's
// call stack (an empty group) and icon log, the task list, an empty step
// queue, the icon flags (the format word, then a zero word for each node)
// and no run records in records of their own.
struct SavedSession {
  int16_t node = 1;
  int16_t type = 6;
  uint16_t state = user_records::step_enter;
  int16_t node_count =
      0;  // the piece's (piece_node_count): module 7's flag block fits only its own
  SessionBlock sessions;
  std::vector<int16_t> icon_log;  // oldest first, at most 101 kept; empty: no log
  std::vector<Bytes> tasks;       // engine_task records
};
UserRecords saved_session(uint32_t piece_length, const SavedSession& session);

// The node count in the world header of a piece file the kit wrote (record
// 1's word 0, in the piece's byte order; a program before it is skipped);
// none when the bytes hold no such record.
std::optional<int16_t> piece_node_count(const Bytes& piece);
// A session saved for the piece's bytes: their length and node count.
std::optional<UserRecords> saved_session(const Bytes& piece, SavedSession session);

}  // namespace pk
