// The evaluator: runs the code of a compiled block in the context of an icon
// on one stack of 40 values shared by every evaluation. It is re-entrant: a
// system function may evaluate another block, which runs above the values
// of the first and gives back the outer error word, context icon,
// assignment state and current block when it returns.
//
// A block from a file has passed ev_block_check, so the evaluator trusts its
// layout but guards its stack: a pop of nothing is -4, a push past 40 values
// frees what it pushed and is 10, an assignment writes nothing into a target
// that is not a variable reference (or a list), division by zero gives the
// largest double with the dividend's sign, and negating a symbol negates
// its text's number. User-code functions, whose argument count the compiler
// may waive, are checked against their descriptor when the call runs (29,
// or 42 without one). A reference whose icon comes from the stack names no
// icon of its own, for reads and assignments alike.
//
// A block runs as an internal form translated from its instructions on its
// first run (see EvCode): the fixed sequences of the compiler fused into
// one operation each, numbers worked on where they lie on the stack, plain
// user variables read and written in the store's slots (VarSlots). The
// stack depth of every instruction is known from the translation, so the
// run checks it nowhere; the run check (an error, the stepper paused, the
// window changed) is made after calls, after what went to the store or to
// the general operations, and at jumps back.
#pragma once
#include <cstdint>

#include "core/mem/err.h"
#include "engine/services.h"
#include "expr/value.h"
#include "expr/var.h"

struct CompiledBlock;

constexpr int EV_STACK_SIZE = 40;

// Error words of a run besides the compile errors 10 (stack full), 11 (no
// memory) and 12 (assignment refused).
constexpr int16_t EVERR_TOO_COMPLEX = 10;
constexpr int16_t EVERR_BAD_ASSIGN = 12;
constexpr int16_t EVERR_RT_BAD_OPCODE = -1;
constexpr int16_t EVERR_RT_BAD_PUSH = -2;
constexpr int16_t EVERR_RT_BAD_OPERATOR = -3;
constexpr int16_t EVERR_RT_STACK_EMPTY = -4;
constexpr int16_t EVERR_RT_ABORTED = -6;
// A stored call with an argument count its system function cannot take:
// the block is damaged.
constexpr int16_t EVERR_RT_BAD_CALL = ERR_FILE_DAMAGED;
// A user-code function called with fewer arguments than it needs, or whose
// descriptor cannot be had.
constexpr int16_t EVERR_FEW_ARGUMENTS = 29;
constexpr int16_t EVERR_NO_DESCRIPTOR = 42;

// The largest double, the result of a division by zero (with the sign of
// the dividend).
constexpr double EV_HUGE = 1.7976931348623157e308;

// Runs the block and moves its result into *out: the error of this run (-6,
// an evaluation abandoned because the piece or the window changed, as 0).
// Assignments are refused while allow_assign is 0.
int16_t ev_eval(NodeId icon, const CompiledBlock* block, Value* out, int16_t allow_assign);
NodeId ev_context_icon();
// The interpreter loop; the result is left on the stack.
void ev_run_block(NodeId icon, const CompiledBlock* block);

// The stack. ev_push answers the next free slot (not cleared), or with a
// full stack a scratch slot outside it (error 10) whose contents are freed
// at the next push; ev_pop the slot just released, or a cleared slot with
// error -4 on an empty stack; ev_top the top slot (-4 and a cleared slot when
// empty). Inside a run, empty means no values above the run's entry depth.
Value* ev_push();
Value* ev_pop();
Value* ev_top();
int32_t ev_stack_depth();
// The value of a variable, a copy of its own; the reference's icon number
// lies in the world of `icon`, the context icon.
void ev_deref(NodeId icon, const VariableRef* ref, Value* out);

// The operations of the instruction set, on values in place.
void ev_unary(Value* value, uint8_t op);
// left = left op right; right is freed.
void ev_binary(Value* left, Value* right, uint8_t op);
// 1 when the relation holds; the operands are not changed or freed.
int16_t ev_compare(const Value* left, const Value* right, uint8_t op);

// Which code a run executes. A block is translated into an internal form the
// first time it runs in the translated mode, and the translation is kept
// with it (by address and by the bytes of its header, constants and code,
// so a block that was changed, or freed and another made at its address, is
// translated afresh). A block that does not translate, and a run that would
// need more of the stack than is left, runs its stored instructions. Both
// give the same results; the stored mode is there to show it.
enum class EvCode : uint8_t { stored, translated };
void ev_set_code(EvCode code);
EvCode ev_code();
// What the runs did since the last reset.
struct EvCodeStats {
  uint32_t stored_runs;      // runs of stored instructions
  uint32_t translated_runs;  // runs of a translation
  uint32_t translations;     // blocks translated
  uint32_t refused;          // blocks that do not translate
};
EvCodeStats ev_code_stats();

// Called at the same points of a block whichever code runs it: after each
// jump that goes back (steps: the instructions from its target to the
// jump), and after each call (steps 1). An answer other than 0 abandons the
// run (-6) unless an error is already set. Null removes the hook.
using EvRunHook = int16_t (*)(void* context, int32_t steps);
void ev_set_run_hook(EvRunHook hook, void* context);
// A hook that abandons every run once `steps` (0: no bound) are counted
// from now on, nested runs included. Fuzzed blocks may hold loops that never
// end, as damaged ones would in the player.
void ev_set_step_limit(int32_t steps);

// The evaluator as at start-up: the values on the stack freed, the error
// word, context icon and assignment state cleared, the translations dropped,
// the hook removed and the translated mode chosen.
void ev_reset();

// Evaluates a stored initial value written as an expression: 0 or the
// compile or run error. A text that names a variable (22) or calls a
// function (21) is refused before it runs; assignments are refused. The
// variables' module takes it through var_set_evaluator.
int16_t ev_eval_constant_text(NodeId context, const char* text, Value* out);
