// The runtime data the engine keeps for the icons of the open piece, both
// saved with the session:
//  - IconExecFlags (module 7): a 32-bit flag word for every icon of the
//    piece's own world, in one block of (node count + 1) little-endian
//    words; word 0 holds the format value 1, word n + 1 the flags of node
//    number n. The fields below are bit ranges of that word.
//  - IconRunRecord (module 8): a 38-byte run record for the icons that need
//    one (decisions, interactions, frameworks, responses), kept in an array
//    with one record cached outside it, and the erase lists they own.
// Icons of other worlds have no flags: reads answer 0, writes do nothing.
// Run-record getters answer 0 (exbrdata_get_continue 1) for an icon without
// a record; setters create the record, and do nothing when memory is short.
// The getters of engine/services.h (exdata_get_field, exbrdata_get_count...)
// are answered here too.
#pragma once
#include <cstdint>

#include "core/frame/clk.h"
#include "core/mem/mem.h"
#include "engine/services.h"

struct ModuleMessage;

// --- Icon flags ---------------------------------------------------------------------------

// The fields of an icon's flag word.
enum ExdataField : int16_t {
  EXDATA_FIELD_SEQUENCE = 0,  // bits 0-8: last display sequence number of the icon
  EXDATA_FIELD_EXECUTED = 1,  // bit 9: the stepper finished the icon
  EXDATA_FIELD_MOVABLE = 2,   // bit 10: from common byte 3 bits 6-7 (Display, Interaction,
                              // Movie, Sprite); written with field 3 by Movable
  EXDATA_FIELD_MOVABLE2 = 3,  // bit 11: set at the start for every icon
  EXDATA_FIELD_UNTAKEN = 4,   // bit 12: decision path not yet taken
  EXDATA_FIELD_BRANCH = 5,    // bits 13-14: branch kind of a response
  EXDATA_FIELD_INTERACT = 6,  // bit 15: used by the interaction modules
  EXDATA_FIELD_TIMES = 7,     // bits 16-23: times entered, or matched for a response
  EXDATA_FIELD_WATCHED = 8,   // bit 24: entering and leaving are signalled to the triggers
  EXDATA_FIELD_ACTIVE = 9,    // bit 25: a response is set up and active
  EXDATA_FIELD_CHECKED = 10,  // bit 26: check state of a check-box button response
};
inline constexpr int16_t EXDATA_FIELD_COUNT = 11;

// The format value of word 0 of the flag block.
inline constexpr uint32_t EXDATA_FLAGS_FORMAT = 1;
// Module 7's stored block: record number (2), block reference (4), block size (4).
inline constexpr int16_t EXDATA_STATE_SIZE = 10;

// exdata_get_field and exdata_set_field are in engine/services.h: the value,
// 0 without flags; the value stored masked to the field's width.
// Adds the delta, wrapping within the field's width (a 1-bit field toggles
// on an odd delta): the new value, 0 without flags.
int16_t exdata_add_field(NodeId icon, int16_t field, int16_t delta);

// Checks a flag block of `size` bytes for a world of `node_count` nodes:
// 0 when it holds (node count + 1) words and word 0 is the format value,
// else 5001. The prepared record of a piece and a restored block both pass
// it before they are used.
int16_t exdata_check_flags(const uint8_t* block, int32_t size, int16_t node_count);

// Module 7.
int16_t exdata_module(ModuleMessage* message);

// --- Run records --------------------------------------------------------------------------

// One record, unpacked. Stored little-endian in 38 bytes at the offsets noted.
struct IconRunRecord {
  NodeId node;             // 0
  NodeId selected;         // 4: matched response, chosen path, current page
  int16_t count;           // 8: repetitions, tries, pages visited
  int16_t path_count;      // 10: children counted when the record was made
  uint16_t flags;          // 12: EXBRDATA_FLAG_*, high byte the erase state
  Stopwatch interaction;   // 14: interaction clock
  Stopwatch response;      // 20: response clock
  uint32_t response_ms;    // 26: response time
  MemBlockRef erase_list;  // 30: a LongIdSet the record owns; stored as 0
  NodeId object_matched;   // 34
};
inline constexpr int16_t EXBRDATA_RECORD_SIZE = 38;
inline constexpr uint16_t EXBRDATA_FLAG_CALLED = 0x0001;
inline constexpr uint16_t EXBRDATA_FLAG_FORCE_CAPS = 0x0002;
inline constexpr uint16_t EXBRDATA_FLAG_CONTINUE = 0x0004;
inline constexpr uint16_t EXBRDATA_FLAG_TIME_EXPIRED = 0x0008;
inline constexpr uint16_t EXBRDATA_STATUS_MASK = 0x0030;  // response status 0-3
inline constexpr int16_t EXBRDATA_STATUS_SHIFT = 4;
// Module 8's stored block: array reference (4), array record number (2),
// erase-lists record number (2), the cached record (38), record count (2).
inline constexpr int16_t EXBRDATA_STATE_SIZE = 48;

// The stored form of a record (the erase list is written as 0 and read as
// none). A running clock is written stopped by hold bit 0 at its elapsed
// time, as the engine's pause leaves it, so that a resumed session's clocks
// go on from there when the engine resumes. A clock read back running
// (nothing held, not paused: a start time of another run) comes back held
// at 0, so that it counts from the engine's resume.
void exbrdata_put_record(const IconRunRecord& record, uint8_t out[EXBRDATA_RECORD_SIZE]);
void exbrdata_get_record(const uint8_t in[EXBRDATA_RECORD_SIZE], IconRunRecord* out);

// In engine/services.h: exbrdata_get_count, exbrdata_get_path_count,
// exbrdata_get_selected, exbrdata_get_status, exbrdata_get_time_expired,
// exbrdata_get_force_caps, exbrdata_set_force_caps, exbrdata_get_object_matched,
// exbrdata_get_response_time, exbrdata_get_time_in_interaction.

// 1 when the icon has a record (none is made).
int16_t exbrdata_has_record(NodeId icon);
// The number of records.
int16_t exbrdata_record_count();

void exbrdata_set_count(NodeId icon, int16_t value);
// Adds the delta (16-bit wrap): the new count, 0 when no record could be made.
int16_t exbrdata_add_count(NodeId icon, int16_t delta);

void exbrdata_set_selected(NodeId icon, NodeId selected);

// Response status 0-3.
void exbrdata_set_status(NodeId icon, int16_t status);

// The erase state, the high byte of the flags.
uint8_t exbrdata_get_erase_state(NodeId icon);
void exbrdata_set_erase_state(NodeId icon, uint8_t state);

// A perpetual call of one of its children is active.
int16_t exbrdata_is_called(NodeId icon);
void exbrdata_set_called(NodeId icon, int16_t on);

void exbrdata_set_time_expired(NodeId icon, int16_t on);

// Whether a decision continues; 1 for an icon without a record.
int16_t exbrdata_get_continue(NodeId icon);
void exbrdata_set_continue(NodeId icon, int16_t on);

// The interaction clock: clk_control's operation on it (CLK_RESTART...).
void exbrdata_control_interaction_clock(NodeId icon, int16_t operation);
// Response time 0 and the response clock restarted.
void exbrdata_start_response_clock(NodeId icon);
// Response time = the elapsed time, and the response clock restarted.
void exbrdata_stop_response_clock(NodeId icon);

void exbrdata_set_object_matched(NodeId icon, NodeId object);

// The record's erase list (a LongIdSet of sequence number x 4 + erase mode
// entries), null when none; it stays the record's.
MemBlockRef exbrdata_get_erase_list(NodeId icon);
// The record takes the set over (null: none); a different old set is freed.
// 1, or 0 when no record could be made (the set stays the caller's).
int16_t exbrdata_set_erase_list(NodeId icon, MemBlockRef set);

// clk_control's operation on both clocks of every record.
void exbrdata_hold_all_clocks(int16_t operation);

// Module 8.
int16_t exbrdata_module(ModuleMessage* message);

// --- Tests ----------------------------------------------------------------------------------

// Both modules as a new run finds them: no flag block, no records.
void exdata_reset();
