// Compiled blocks come from piece files, in either byte order, so any bytes
// may be handed over as one. A block is refused by the check or else
// swapped both ways, printed, walked and run; a swap must give the same
// bytes back, and the check must hold after it. It runs on its stored code
// and on its translation, which must give the same result, also with the
// user variables it reads in slots of their own.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "expr/eval.h"
#include "expr/listref.h"
#include "expr/var.h"
#include "fuzz/expr_fuzz_common.h"

namespace {

int16_t keep_going(uint8_t*, int16_t, void*) { return 1; }

// What a run gave: its error and its value, a text for strings and lists
// (whose reference ids differ from run to run), the bytes for the rest.
struct Outcome {
  int16_t error;
  uint8_t type;
  std::string value;
  bool operator==(const Outcome&) const = default;
};

Outcome run(const CompiledBlock* block, EvCode code) {
  const int32_t depth = ev_stack_depth();
  ev_set_code(code);
  Value out;
  // A damaged loop need not end: the run is cut after a number of steps,
  // counted alike on both codes.
  ev_set_step_limit(10000);
  Outcome o{ev_eval(0x10001, block, &out, 0), out.type, {}};
  ev_set_step_limit(0);
  if (out.type == VT_STRING) {
    o.value = exvar_lock_data(&out);
    exvar_unlock_data(&out);
  } else if (ev_is_list_type(out.type)) {
    MemBlockRef text = listref_print(&out, 1, 0);
    o.value = text ? reinterpret_cast<const char*>(text) : "<gone>";
    mem_free(text);
  } else {
    o.value.assign(reinterpret_cast<const char*>(&out), sizeof out);
  }
  ev_free_value(&out);
  expr_fuzz::check(ev_stack_depth() == depth);
  return o;
}

// The user variables a block names, copied from the store into slots that
// are published for one more run. The runs refuse assignments, so a block
// that calls nothing cannot change the store: the slots hold what the store
// holds, sharing its storage, and nothing writes either. False when the
// block calls a function.
bool mirror_variables(const CompiledBlock* block, std::vector<Value>* slots) {
  slots->assign(VAR_USER_LAST, Value{});
  EvInstr in;
  for (int16_t more = ev_instr_begin(block, &in); more; more = ev_instr_next(block, &in)) {
    if (in.opcode == OP_CALL) return false;
    const bool names_variable = in.opcode == OP_PUSH_VAR || in.opcode == OP_PUSH_REF ||
                                in.opcode == OP_ASSIGN || in.opcode == OP_PUSH_VAR_AT ||
                                in.opcode == OP_PUSH_REF_AT;
    if (!names_variable || !in.constant) continue;
    VariableRef ref;
    var_ref_read(in.constant, &ref);
    if (var_id_kind(ref.id) != VAR_KIND_USER) continue;
    BorrowedValue lent;
    exvar_get(0x10001, static_cast<int16_t>(ref.id), 0, &lent);
    (*slots)[ref.id - 1] = lent.view();
  }
  return true;
}

// A block may call functions whose answers change from call to call: the
// translation is held to what the stored code gives when two of its runs
// agree.
void run_both(const CompiledBlock* block) {
  const Outcome first = run(block, EvCode::stored);
  const Outcome second = run(block, EvCode::stored);
  const Outcome translated = run(block, EvCode::translated);
  if (first == second) expr_fuzz::check(translated == second);
  std::vector<Value> slots;
  if (first == second && mirror_variables(block, &slots)) {
    var_set_slots(slots.data(), VAR_USER_LAST, 0);
    const Outcome in_slots = run(block, EvCode::translated);
    var_set_slots(nullptr, 0, 0);
    expr_fuzz::check(in_slots == second);
  }
  ev_set_code(EvCode::translated);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  expr_fuzz::start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  bool foreign = data[0] & 1;
  int32_t n = static_cast<int32_t>(size - 1);
  // The block lies in a global block, as a loaded record does.
  MemBlockRef b = mem_dup_bytes(data + 1, n);
  if (!b) return 0;
  if (foreign && ev_swap_block(b, n, 1) != 0) {
    expr_fuzz::check(std::memcmp(b, data + 1, n) == 0);  // refused unchanged
    mem_free(b);
    return 0;
  }
  if (ev_block_check(b, n) != 0) {
    expr_fuzz::check(ev_swap_block(b, n, 0) == ERR_FILE_DAMAGED);
    mem_free(b);
    return 0;
  }
  auto* block = reinterpret_cast<CompiledBlock*>(b);
  std::vector<uint8_t> native(b, b + n);
  expr_fuzz::check(ev_swap_block(b, n, 0) == 0);
  expr_fuzz::check(ev_swap_block(b, n, 1) == 0);
  expr_fuzz::check(std::memcmp(b, native.data(), n) == 0);
  MemBlockRef text = ev_scana_block_text(0x10001, block);
  mem_free(text);
  int16_t changed = 0;
  ev_block_walk(block, keep_going, nullptr, &changed);
  expr_fuzz::check(changed == 0);
  ev_scana_is_plain_string(block);
  run_both(block);
  mem_free(b);
  return 0;
}
