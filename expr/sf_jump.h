// The functions that leave the piece for another (JumpFile, JumpFileReturn,
// ResumeFile), that name the piece a resume would start (ResumeFileName),
// that load icon content ahead of use or drop it (Preload, NetPreload,
// Unload) and that compile and run an expression given as text (Eval,
// EvalAssign): handlers of the system-function table.
//
// A function that leaves the piece posts an engine command (CMD_CALL, its
// argument the memory handle of the request, never a pointer; JumpFile's
// goes through jmp_request_post), sets the evaluator's error word to
// EVERR_RT_ABORTED so the expression ends there, and answers 0; the jump
// itself runs after the current engine step. Failures the learner must see
// show alert 28 with its sub-text (JMP_ALERT_*, SFJUMP_ALERT_*) and leave
// the piece running.
#pragma once

#include <cstdint>

#include "expr/sfunc.h"

// Function ids of the family.
constexpr int16_t SFUNC_ID_JUMP_FILE = 31075;
constexpr int16_t SFUNC_ID_JUMP_FILE_RETURN = 31076;
constexpr int16_t SFUNC_ID_RESUME_FILE = 31080;
constexpr int16_t SFUNC_ID_RESUME_FILE_NAME = 31081;
constexpr int16_t SFUNC_ID_PRELOAD = 31111;
constexpr int16_t SFUNC_ID_UNLOAD = 31170;
constexpr int16_t SFUNC_ID_NET_PRELOAD = 31218;

// Sub-texts of the jump alert (core/frame/jmp.h names the others) for a
// records folder that cannot be had.
constexpr int16_t SFJUMP_ALERT_OFFLINE = 2;    // "Records Folder specified not on-line."
constexpr int16_t SFJUMP_ALERT_MAKE_DIRS = 3;  // its missing folders cannot be made

// The handlers this family binds, by function id; `count` receives their
// number.
const SfuncBinding* sfjump_bindings(int* count);

// The engine command of ResumeFile: the handle names a block holding the
// resume file's DOS path with its NUL. Loads the return stack from it, pops
// its top entry and jumps there (flags 8, carrying the entry's list: an
// empty one carries the system variables); the file is deleted only once
// the jump succeeded. When the resume fails (no file, a damaged one, no
// entry, the jump not made) the running piece keeps its own return stack.
// Frees the block.
void sfjump_run_resume(int32_t handle);
