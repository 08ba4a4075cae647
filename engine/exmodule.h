// The module-state protocol: the engine's runtime state lives in 23
// modules that each answer one message (initialise, save into a block,
// restore from one, release, discard, pause, resume and a few window
// events). The protocol begins a learner's session, saves it into the
// user-records file, resumes it from there, restarts a piece and passes
// window events to every module. Record 1 of the user-records file is a
// tagged group: item n holds module n's block, item 10000 the header that
// ties the file to one build of the piece.
#pragma once
#include <cstdint>

#include "engine/services.h"

class FileSpecRoot;

// Operations of the protocol.
enum ExmOperation : int16_t {
  EXM_START = 0,      // once at program start
  EXM_INIT = 1,       // initial state of a piece; report the state size
  EXM_RESTORE = 2,    // reload from the block; 5001 when its size is not the module's
  EXM_SAVE = 3,       // write into the block in place, and into own records
  EXM_RELEASE = 4,    // release records and memory
  EXM_DISCARD = 5,    // delete own records (a restart inside a session)
  EXM_PAUSE = 6,      // stop clocks and media
  EXM_RESUME = 7,     // restart them
  EXM_ACTIVATE = 10,  // the application was activated, engine not paused
  EXM_DEACTIVATE = 11,
  EXM_SHOW = 13,   // the presentation window was first shown; after a jump between pieces
  EXM_CLOSE = 14,  // the presentation window closes
  EXM_MOVED = 15,
};

// Answers of the modules beside 0 and the file layer's errors.
inline constexpr int16_t EXM_ERR_MEMORY = 12;
inline constexpr int16_t EXM_ERR_DAMAGED = 5000;
inline constexpr int16_t EXM_ERR_MISFIT = 5001;  // a stored state that does not fit
inline constexpr int16_t EXM_ERR_MISSING = 5002;

// Built by the sender for each send, zeroed but for what the operation uses.
struct ModuleMessage {
  int16_t operation;  // ExmOperation
  int32_t reserved;
  // EXM_INIT: the module's state size (answered); EXM_RESTORE, EXM_SAVE:
  // the size of the stored block.
  int16_t state_size;
  // EXM_INIT during a begin: a buffer of EXM_STATE_MAX bytes for the
  // initial state (null on a restart); EXM_RESTORE: the stored data;
  // EXM_SAVE: the stored block, written in place.
  uint8_t* state;
  // EXM_INIT: 1 when a new session begins (or a restart without one), 0
  // on a restart inside a session.
  int16_t fresh_start;
  int16_t reserved2[4];
};

using ExModuleHandler = int16_t (*)(ModuleMessage* message);

inline constexpr int16_t EXM_MODULE_COUNT = 23;
inline constexpr int16_t EXM_STATE_MAX = 400;

// Item tags of record 1 above the modules' own.
inline constexpr int16_t EXM_TAG_HEADER = 10000;
inline constexpr int16_t EXM_TAG_LAST_MODULE = 9999;

// The header of the user records (item 10000, 14 bytes stored).
struct UserRecordsHeader {
  uint32_t piece_length;  // identifies the build of the piece
  uint32_t check;         // utl_checksum of the stepper's block plus its length
  uint16_t zero1;
  uint16_t zero2;
  uint16_t version;  // USER_RECORDS_VERSION
};
inline constexpr int16_t USER_RECORDS_HEADER_SIZE = 14;
inline constexpr uint16_t USER_RECORDS_VERSION = 529;

// Module n's answer; 5000 for a number outside 1..23.
int16_t ex_module_send(int16_t module, ModuleMessage* message);
// The same message to modules 1 to 23 in order: the first nonzero answer,
// else 0. Every nonzero answer is traced on the "records" channel, the
// later ones too (a zero answer says nothing and is not).
int16_t ex_module_broadcast(ModuleMessage* message);

// A new session (spec null: records in memory only): 0 or an error.
int16_t ex_records_begin(const FileSpecRoot* spec);
// Resumes the session stored under spec; force resumes although the
// piece's resume setting is off. 0 or an error.
[[nodiscard]] int16_t ex_records_resume(const FileSpecRoot* spec, int16_t force);
// Saves every module into record 1 and closes and writes the file: 0 or an
// error. Without force only while resuming is on.
[[nodiscard]] int16_t ex_save_all(int16_t force);
// Releases every module and the records file, when a session is open.
void ex_records_end();
// 1 while a session is open.
int16_t ex_session_open();

// The header for the open piece and record 1's stepper block.
void ex_fill_records_header(UserRecordsHeader* out);
// Record 1's header against a fresh one: 0, 5002 (record 1 has no data),
// 5001 (no header, or another build's), 5000 (a header of another size).
int16_t ex_check_records_header();

// Stores and reads the 14 bytes of a header (little-endian).
void ex_put_records_header(const UserRecordsHeader& header, uint8_t out[USER_RECORDS_HEADER_SIZE]);

// Tests: module n's handler in place of the table's (null: the table's
// again); answers the one it replaces.
ExModuleHandler ex_module_set_handler(int16_t module, ExModuleHandler handler);
// The size that module n reports at EXM_INIT.
int16_t ex_module_state_size(int16_t module);

// Module 1 is the flowline stepper's (engine/exkernel.h).
int16_t exkernel_module(ModuleMessage* message);
