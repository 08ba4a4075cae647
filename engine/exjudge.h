// Judging: which response, if any, a piece of the learner's input matches.
// Every input path (clicks, drops, keys, menu commands, buttons, typed
// entries, events, tries tests) fills a JudgeInput and asks here; the
// answer goes to the Interaction icon's judge-and-branch. The perpetual
// responses are tried first, then the waiting interaction's responses left
// to right; a conditional, tries-limit or key-tested text-entry response
// that matches left of the decisive one wins over it. The judging lists
// (module 6) remember the input of a response that continues, for the
// search to its right, and the words of text-entry patterns matched in
// earlier tries.
//
// Keys of the judging lists, n being an interaction's node number: below
// 0x4000 the input lies under n and the match sets under n + 0x4000; from
// 0x4000 up (pieces of 64 node pages or more) the input lies under
// n | 0x8000 and the match sets under n + 0x4000, so that no key of one
// kind meets one of the other.
#pragma once
#include <cstdint>

#include "core/mem/mem.h"
#include "engine/exmodule.h"
#include "engine/services.h"

struct Value;

// The input kinds are response-type codes.
inline constexpr int16_t JUDGE_TEXT_ENTRY = 2;
inline constexpr int16_t JUDGE_CLICK = 3;
inline constexpr int16_t JUDGE_DROP = 4;
inline constexpr int16_t JUDGE_MENU = 5;
inline constexpr int16_t JUDGE_KEY = 6;
inline constexpr int16_t JUDGE_BUTTON = 7;
inline constexpr int16_t JUDGE_CONDITIONAL = 8;
inline constexpr int16_t JUDGE_TRIES = 10;
inline constexpr int16_t JUDGE_OBJECT_CLICK = 11;
inline constexpr int16_t JUDGE_EVENT = 12;

// One input to judge. Fields a kind does not use are zero. The stored form
// is 40 bytes, little-endian (exjudge_put_input); its two pointers are
// stored as zero.
struct JudgeInput {
  int16_t kind = 0;                // 0: a JUDGE_ kind
  NodeId response = 0;             // 2: the chosen response (menu commands, buttons)
  int16_t x = 0, y = 0;            // 10: the click point, presentation coordinates
  int16_t double_click = 0;        // 14
  uint32_t key = 0;                // 16: KeyCode; 0 for a typed entry
  int16_t drop_x = 0, drop_y = 0;  // 20: the centre of a dropped object
  NodeId object = 0;               // 24: the object clicked or dropped
  int16_t object_kind = 0;         // 28: its engine-object kind
  // 30: the entry text, filled by judging for typed entries and keys;
  // valid only during the call that fills it.
  const char* entry_text = nullptr;
  // 36: the event value of an event input; the caller's.
  const Value* event_value = nullptr;
};
inline constexpr int16_t JUDGE_INPUT_BYTES = 40;

void exjudge_put_input(const JudgeInput& input, uint8_t out[JUDGE_INPUT_BYTES]);
JudgeInput exjudge_get_input(const uint8_t in[JUDGE_INPUT_BYTES]);

// What a judging answers beside its 1/0.
struct JudgeResult {
  NodeId response = 0;   // the matched response
  NodeId highlight = 0;  // a matched hot spot or hot object with the highlight option
};

// Judges an input of any learner path: the perpetual responses, then the
// waiting interaction. 1 when a response matched.
int16_t exjudge_judge(const JudgeInput& input, JudgeResult* out);
// The interaction's responses alone, left to right, with its Tries as the
// try count. 1 when matched; the input is kept for the search to the right
// when the match continues, else forgotten.
int16_t exjudge_judge_interaction(NodeId interaction, const JudgeInput& input, JudgeResult* out);
// The next response right of `matched` that the kept input matches (try
// count -1); 0 when none.
NodeId exjudge_continue_search(NodeId interaction, NodeId matched);
// The first tries-limit response right of the interaction's last match
// that holds now; 0 when none.
NodeId exjudge_tries_limit_search(NodeId interaction);
// The waiting interaction's typed entry judged (the field's action key or
// its maximum reached): 1 when it matched and was branched; otherwise it
// counts as a try and the field takes the entry again, selected.
int16_t exjudge_judge_entry();
// One response against the input (try count -1: none of the interaction's
// Tries is put in for the test). 1 when it matches.
int16_t exjudge_test_response(NodeId interaction, NodeId response, const JudgeInput& input,
                              int16_t try_count);

// The first object of a hot-object response's list that the point hits.
struct JudgeHotObject {
  NodeId node = 0;
  int16_t kind = 0;
};
JudgeHotObject exjudge_hot_object_at(NodeId response, int16_t x, int16_t y);

// The input kept under the interaction (null: forget it). Loading answers
// 0 when none is kept; the loaded input's entry-text and event-value
// pointers are cleared, as neither outlives the call that set it. An event
// input keeps its value: `event` (may be null) gets a copy of it (empty
// when none), the caller's to free.
void exjudge_store_input(NodeId interaction, const JudgeInput* input);
int16_t exjudge_load_input(NodeId interaction, JudgeInput* out, Value* event);
// The words of a text-entry response's patterns matched in earlier tries:
// storing an empty (or null) set forgets it; loading answers a copy the
// caller frees, null when none. A set that cannot be stored for lack of
// memory is not (the next try starts without it).
// The sets lie under the response's interaction (its parent).
void exjudge_store_match_set(NodeId response, MemBlockRef set);
MemBlockRef exjudge_load_match_set(NodeId response);
// Forgets every set of the interaction (it is entered or left).
void exjudge_drop_match_sets(NodeId interaction);

// The "judge" line of the interaction's Tries ("tries 1:10 3"), written by
// whoever counts a try.
void exjudge_trace_tries(NodeId interaction);

// Module 6 of the module-state protocol: the judging lists in one user
// record; 6 bytes of state (4 zero, the record number).
inline constexpr int16_t EXJUDGE_STATE_SIZE = 6;
int16_t exjudge_state_handler(ModuleMessage* message);

// Tests: the module's state as a new run finds it.
void exjudge_reset();
