// Jumps between pieces: the current piece is closed and another opened in
// the same window, carrying chosen variables across, and a return jump is
// remembered on the return stack that quitting follows back. The stack is
// kept in the resume file "RESUME.PQ0" beside the user records, from which
// a later run resumes.
//
// The return stack is one tagged group (core/mem/mg.h), made on first use:
//   item 1:       entry count, int16
//   item 100 + n: entry n (1 = oldest), itself a tagged group
// An entry: item 1 the piece as a stored FileRefList, item 2 the user-records
// file as a stored FileRefList, item 3 the variable-list text with its NUL
// (optional). A jump request is an entry with item 4, the return flag
// (int16: 0 a plain jump, 1 a return jump). The resume file is the stack's
// group as it is in memory.
//
// Every jump, return and resume-file change is traced on the "jump" channel.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/mem/mem.h"

// --- Jump flags -------------------------------------------------------------------------

inline constexpr int16_t JMP_RESTART = 1;   // the left piece's engine state is restarted first
inline constexpr int16_t JMP_RESUME = 2;    // the target's user records are resumed
inline constexpr int16_t JMP_RETURN = 4;    // the left piece's state is saved for a return
inline constexpr int16_t JMP_AS_GIVEN = 8;  // the target's file name is used unchanged

// Sub-texts of alert 28 ("JumpFile function cancelled.  %m").
inline constexpr int16_t JMP_ALERT = 28;
inline constexpr int16_t JMP_ALERT_NO_NAME = 1;     // "No filename is specified."
inline constexpr int16_t JMP_ALERT_VARIABLES = 4;   // the variables cannot be carried over
inline constexpr int16_t JMP_ALERT_STACK_FULL = 5;  // the stack cannot take an entry
inline constexpr int16_t JMP_ALERT_NO_MEMORY = 6;   // the request cannot be prepared
// Shows alert 28 with the sub-text.
void jmp_alert(int16_t sub_text);

// Items of a return entry and of a jump request.
inline constexpr uint16_t JMP_ITEM_PIECE = 1;
inline constexpr uint16_t JMP_ITEM_RECORDS = 2;
inline constexpr uint16_t JMP_ITEM_VARIABLES = 3;
inline constexpr uint16_t JMP_ITEM_RETURN = 4;
// Items of the stack.
inline constexpr uint16_t JMP_ITEM_COUNT = 1;
inline constexpr uint16_t JMP_ITEM_ENTRY = 100;  // + n, n = 1 the oldest

// Room for the variable list of most entries; jmp_stack_pop_entry hands
// back any, however long.
inline constexpr int32_t JMP_LIST_SIZE = 400;

// --- The jump ---------------------------------------------------------------------------

// Closes the current piece and opens the target (flags JMP_*; `variables`
// a comma list of names and wildcards, or null to carry nothing). 1 when
// the target is running: `work` then holds the file spec of the piece that was
// left and `records` that piece's user-records spec (the caller pushes them
// for a return jump). 0 otherwise: the learner cancelled, or the target
// failed and the piece that was left runs again (or, when it cannot be
// opened either, the Open dialog asks for a piece). `target` may be
// changed to the file that was found.
int16_t jmp_jump_to_piece(FileSpecRoot* work, int16_t flags, const char* variables,
                          FileSpecRoot* records, FileSpecRoot* target);

// Looks for the target: as given when `as_given` is nonzero, else the name
// unchanged, with ".Q4R", then with ".EXE" when that program file carries an
// appended piece. 0 with *found a new spec of the file found (the caller
// frees it); 2 when none exists (the file spec then has the extension ".Q4R").
int16_t jmp_find_target(FileSpecRoot* spec, FileSpecRoot** found, int16_t as_given);

// The Open dialog titled "Where is %s?" with `title_argument`, listing
// pieces: 1 with *out a new spec of the chosen file (the caller frees it),
// 0 when the learner cancelled.
int16_t jmp_ask_target(const char* title_argument, FileSpecRoot** out);

// --- Jump requests (the system functions' commands) --------------------------------------

// A new request group naming the target and the records spec, with the
// return flag (0 or 1) and the variable list (null: none). Null on no
// memory: the caller shows jmp_alert(JMP_ALERT_NO_MEMORY).
MemBlockRef jmp_request_make(const FileSpecRoot* target, const FileSpecRoot* records,
                             int16_t return_flag, const char* variables);
// A return request is refused before the jump when the stack could not take
// the piece left (alert 28 sub-text 5): the piece goes on.
// Posts the request as engine command kind 5 (CMD_CALL) running
// jmp_request_run, the argument being the request's memory handle (never a
// pointer). The command owns the request from here, whatever the answer:
// 1 when the engine kept the command, 0 when it was refused (the request is
// then freed).
int16_t jmp_request_post(MemBlockRef request);
// The command: reads the request back (alert 28 sub-text 6 when it cannot),
// jumps with JMP_RETURN for a return request, else 0, and after a
// successful return jump pushes the left piece, its records spec and the
// variable list. Frees the request.
void jmp_request_run(int32_t handle);

// --- Variable snapshots -----------------------------------------------------------------

// One variable's value and name, taken before a jump.
struct JmpSnapshot {
  alignas(8) uint8_t value[16];  // the Value, owned by the snapshot
  char name[64];
  int16_t system_id;  // a system variable's id (the same in every piece), 0 for a user one
};

// The snapshots of one jump: the list text, the names in it and the values.
// Frees its values when it goes.
struct JmpVarList {
  JmpVarList() = default;
  JmpVarList(const JmpVarList&) = delete;
  JmpVarList& operator=(const JmpVarList&) = delete;
  ~JmpVarList();

  std::unique_ptr<char[]> text;    // a copy of the caller's list
  std::vector<const char*> names;  // into `text`
  std::vector<JmpSnapshot> shots;
};

// Takes the snapshots: every user variable of the current piece whose whole
// name matches one of the list's names (case-blind, "*" and "?" wildcards),
// then the system variables 8232, 8233 and 8376. 1/0; on failure nothing
// stays taken.
int16_t jmp_collect_vars(const char* list, JmpVarList* snapshots);
// Writes each snapshot into the variable of that name in the current piece
// (those without one are dropped), the system ones as the engine sets them,
// and empties the snapshots.
void jmp_restore_vars(JmpVarList* snapshots);
void jmp_free_vars(JmpVarList* snapshots);

// --- Return, quit and the resume file ---------------------------------------------------

// What the engine's quit calls for option 0: 1 when the stack held an entry
// and the jump back to its piece was made (flags 2 + 8, + 1 with
// `restart`); on failure the entry stays on the stack and 0 is answered.
// The entry carries back what its list carried there: an entry without a
// list nothing, one with a list (an empty one too) the matching variables
// and the system ones. The pending transition takes the root icon's of the
// piece left only when the return was made.
int16_t jmp_return(int16_t restart);
// When quitting or when the desktop's session ends: writes the stack with
// the current piece on top to the resume file, or deletes the file when the
// stack is empty and the piece keeps no user records. The stack in memory
// stays as it was (the current piece is not left on it), so that a second
// save as the session ends writes the same file.
void jmp_save_resume();
// Deletes the resume file when there is one (traced only then): 0 when
// none is left, else the error (the file then stays).
int16_t jmp_resume_delete(const FileSpecRoot* spec);
// Sets the file spec's name to "RESUME" and its extension to "PQ0".
void jmp_resume_spec(FileSpecRoot* spec);

// --- The return stack -------------------------------------------------------------------

// Adds an entry on top (list text optional): 1/0; a failure shows alert 28
// sub-text 5.
int16_t jmp_stack_push(const FileSpecRoot* piece, const FileSpecRoot* records, const char* list);
// Removes the top entry: 1 with *piece and *records new specs (the caller
// frees them) and its list text in `text` ("" without one); 0 when empty,
// unreadable, or when its text would not fit in `size` bytes (the stack is
// then as it was: a text is never cut). `listed` (may be null) tells an
// entry with a list, an empty one too, from one without.
int16_t jmp_stack_pop(FileSpecRoot** piece, FileSpecRoot** records, char* text, int32_t size,
                      bool* listed = nullptr);
// The same with the whole list text, however long (`text` may be null).
int16_t jmp_stack_pop_entry(FileSpecRoot** piece, FileSpecRoot** records, std::string* text,
                            bool* listed = nullptr);
// 1 when there is no stack or it holds no entry.
int16_t jmp_stack_is_empty();
// The number of entries (0 without a stack).
int16_t jmp_stack_count();
// Writes the stack to the file through a temporary renamed over it, so the
// old file stays whole until the new one is; without a stack the file is
// deleted. 0 or the error (the old file then stays).
int16_t jmp_stack_write(const FileSpecRoot* spec);
// Replaces the stack by the file's after checking all of it (the group's
// framing, the count, every entry's FileRefLists): 1/0; a damaged file is
// refused and the stack stays as it was.
int16_t jmp_stack_load(const FileSpecRoot* spec);
// The piece spec of the top entry of the stack stored in the file: 1 with
// *piece a new spec (the caller frees it), 0 when none or damaged.
int16_t jmp_stack_peek_file(const FileSpecRoot* spec, FileSpecRoot** piece);
// Stores both specs as items 1 and 2 of the entry: 0 or 12.
int16_t jmp_entry_put_specs(MemBlockRef* entry, const FileSpecRoot* piece,
                            const FileSpecRoot* records);
// Reads them back as new specs: 0 or the error (then neither is handed out).
int16_t jmp_entry_get_specs(MemBlockRef entry, FileSpecRoot** piece, FileSpecRoot** records);
// Frees the stack (the terminate list).
void jmp_stack_term();
// The stack's group, null when none (for tests and the resume file).
MemBlockRef jmp_stack_group();
