// The user-records file: the record file of slot 23 in which the learner's
// session is saved (record 1 holds the modules' blocks, the other records
// belong to single modules), its name and place, and module 23 (the preset
// entry flag and the drawing functions' state). Without a file of its own
// the store lives in memory, and a target spec, when set, receives it when
// it is closed.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "engine/services.h"

struct ModuleMessage;

inline constexpr int16_t EXREC_SLOT = 23;
inline constexpr uint32_t EXREC_KIND_TAG = 0x55545357;
inline constexpr int16_t EXREC_RECORD_TYPE = -2;
// Free bytes a volume must have for the records.
inline constexpr int32_t EXREC_MIN_FREE_BYTES = 10240;
inline constexpr int16_t EXREC_ERR_OPEN_ELSEWHERE = 13;
inline constexpr int16_t EXREC_ERR_DISK_FULL = 28;
inline constexpr int16_t EXREC_ERR_NO_NAME = 6;
inline constexpr int16_t MODULE23_STATE_SIZE = 50;

// Opens the records (spec null: a store in memory only): 0 or an error
// (13 open in another player, 28 a full volume, 501 a volume that cannot
// be asked). A missing file is created; a damaged one is set aside under
// a backup name and a fresh one made in its place.
int16_t exrec_open(const FileSpecRoot* spec);
// Commits every changed record (or, for a store in memory with a target,
// writes it whole to the target's folder): 0 or an error. The store stays
// open for the rest of the session.
int16_t exrec_close();
// Closes the store; what was not committed is dropped.
void exrec_discard();
int16_t exrec_is_open();
// The records' spec while open, null for a store in memory.
const FileSpecRoot* exrec_spec();

// Records of the store: a new empty record's number (0 on failure); a
// block the caller owns with the record's data (null when it is empty or
// cannot be read); writing takes the block over, also when it fails (a
// null block deletes the record). The errors are the store's.
int16_t exrec_new_record();
MemBlockRef exrec_read_record(int16_t number);
int16_t exrec_write_record(int16_t number, MemBlockRef block, int32_t size);
void exrec_delete_record(int16_t number);
int32_t exrec_record_size(int16_t number);

// Record 1's tagged group, checked, as a block the caller owns: null with
// *error set (5002 when the record has no data, 5000 when it is no group).
MemBlockRef exrec_read_group(int16_t number, int16_t* error);
// Items of a record that holds a tagged group: the bytes copied (0 when
// missing), 0 or an error.
uint16_t exrec_get_item(int16_t number, uint16_t tag, void* buffer, uint16_t size);
int16_t exrec_put_item(int16_t number, uint16_t tag, const void* data, uint16_t length);

// A file error of the records while the session is open: alert 55 once in
// the session (records are no longer saved). Answers the error.
int16_t exrec_report_error(int16_t error);

// Builds the current piece's default records spec: the folder from the
// settings, the piece's base name and the extension.
void ex_locate_records();

// Module 23: bit 0 of its flag word, the preset entry pending.
int16_t exmisc_preset_pending();
int16_t exmisc_module(ModuleMessage* message);

// Tests: the state as a new run finds it (no store, no target).
void exrec_thin_reset();
