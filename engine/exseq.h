// Display sequence numbers and the judging scores. Every display an icon
// makes, and every entry into a container, takes the next number from a
// 16-bit counter; the icon keeps it in its 9-bit flags field 0 and each
// engine object it creates keeps it in its trailer. Erasing works on ranges
// of numbers, so the erased ranges are kept to tell that a number is no
// longer on the screen. When the counter passes 510 the live numbers are
// renumbered from 1. Module 10 saves the counter and the erased ranges (a
// record of the user records); module 17 the six score counters.
#pragma once
#include <cstdint>

#include "engine/services.h"

struct ModuleMessage;

inline constexpr int16_t EXSEQ_MODULE = 10;
inline constexpr int16_t EXSCORE_MODULE = 17;
inline constexpr int16_t EXSEQ_STATE_SIZE = 12;
inline constexpr int16_t EXSCORE_STATE_SIZE = 12;

// The counter renumbers before it gives a number above this one.
inline constexpr int16_t EXSEQ_LAST_PLAIN = 510;
// Renumbering gives up when this many numbers would be kept; the alert
// names EXSEQ_ALERT_LIMIT as the most displays there can be.
inline constexpr int16_t EXSEQ_KEEP_LIMIT = 506;
inline constexpr int16_t EXSEQ_ALERT_LIMIT = 500;
inline constexpr int16_t EXSEQ_ALERT_TOO_MANY = 58;

// The score variables' ids: six counters the learner's judged answers
// move (and a script may set), then two percentages computed from them.
enum ExScoreId : int16_t {
  EXSCORE_JUDGED_INTERACTIONS = 8219,
  EXSCORE_JUDGED_RESPONSES = 8220,
  EXSCORE_TOTAL_CORRECT = 8221,
  EXSCORE_TOTAL_WRONG = 8222,
  EXSCORE_FIRST_TRY_CORRECT = 8223,
  EXSCORE_FIRST_TRY_WRONG = 8224,
  EXSCORE_PERCENT_CORRECT = 8225,
  EXSCORE_PERCENT_WRONG = 8226,
};

// A response's judgement (class byte 0 bits 2-3).
enum ExJudgement : int16_t {
  EXJUDGE_NONE = 0,
  EXJUDGE_CORRECT = 1,
  EXJUDGE_WRONG = 2,
};

// --- Sequence numbers -----------------------------------------------------------------------

// Declared in services.h: exseq_counter (the next number to give, 1 after
// a reset), exseq_next (gives the counter's number and moves it on;
// renumbers first when the counter is above EXSEQ_LAST_PLAIN) and
// exseq_get_node_seq (the icon's live number: its field 0, or 0 when that is
// 0 or erased).
// 1 for 0 or a number inside an erased range, else 0.
int16_t exseq_is_erased(int16_t number);
// Records [from, to] as erased (to 0: up to the counter - 1); nothing when
// to < from. A stored range that overlaps is widened, else one is added.
void exseq_add_erased(int16_t from, int16_t to);
// Forgets every erased range.
void exseq_clear_erased();
// Numbers the live displays again from 1: icons' field 0, the containers'
// erase-list entries and the engine objects' trailers. When 506 or more
// numbers would be kept nothing changes, and alert 58 is shown the first
// time in the program's run.
void exseq_renumber();

// Module 10: the counter and the erased ranges.
int16_t exseq_module(ModuleMessage* message);

// --- Scores ---------------------------------------------------------------------------------

// Counts a judged interaction: only one with a response whose judgement is
// not EXJUDGE_NONE counts.
void exscore_interaction_judged(NodeId interaction);
// Counts a judged response of the interaction (by its judgement; a first
// try, by the interaction's tries count, also counts as such).
void exscore_response_judged(NodeId interaction, NodeId response);
// exscore_get (id, out) -> 1 for the ids 8219-8226 (an integer), else 0;
// exscore_set (id, value) -> 1 for 8219-8224, the value as an integer,
// negative ones stored as 0 (declared in engine/services.h).

// Module 17: the six counters.
int16_t exscore_module(ModuleMessage* message);

// --- Tests ----------------------------------------------------------------------------------

// Sets the counter as if that many numbers had been given.
void exseq_set_counter(int16_t counter);
// The erased ranges in their stored order: their count; range i.
int16_t exseq_erased_count();
void exseq_erased_range(int16_t index, int16_t* from, int16_t* to);
// How many times the live numbers were walked for renumbering.
int32_t exseq_renumber_walks();
// The state of a new program run: counter 1, no ranges, the counters 0,
// alert 58 not yet shown.
void exseq_reset();
