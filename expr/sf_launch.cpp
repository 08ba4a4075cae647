// JumpOut, JumpOutReturn and JumpPrintReturn (expr/sf_launch.h).
#include "expr/sf_launch.h"

#include "core/files/xfsp.h"
#include "core/frame/launch.h"
#include "expr/eval.h"

namespace {

constexpr int32_t kPathSize = 144;

// Shared body of the three handlers, which differ only in the two flags they pass. JumpOut with
// one argument requests (0, 0, nullptr, program path).
int32_t launch(int16_t count, Value* a, int16_t return_flag, int16_t print) {
  char program[kPathSize] = {};
  char document[kPathSize] = {};
  // A program that is absent or converts to null goes on as an empty text, while an absent
  // document stays null.
  const char* program_text = count > 0 ? xfsp_value_to_dos_path(&a[0], program, kPathSize) : "";
  const char* document_text =
      count > 1 ? xfsp_value_to_dos_path(&a[1], document, kPathSize) : nullptr;
  // Only a posted launch ends the expression; a name no file spec can hold
  // leaves it running.
  if (jmp_launch_request(return_flag, print, document_text, program_text ? program_text : "") == 1)
    ev_error_word = EVERR_RT_ABORTED;
  // The result is 0 whether or not the launch was posted; only the error word differs.
  return 0;
}

int32_t JumpOut(int16_t count, Value* a) { return launch(count, a, 0, 0); }
int32_t JumpOutReturn(int16_t count, Value* a) { return launch(count, a, 1, 0); }
int32_t JumpPrintReturn(int16_t count, Value* a) { return launch(count, a, 1, 1); }

constexpr SfuncBinding kBindings[] = {
    {SFUNC_ID_JUMP_OUT_RETURN, sfunc_int(JumpOutReturn)},
    {SFUNC_ID_JUMP_OUT, sfunc_int(JumpOut)},
    {SFUNC_ID_JUMP_PRINT_RETURN, sfunc_int(JumpPrintReturn)},
};

}  // namespace

// `count` must not be null. The table has static storage, so the returned pointer stays valid.
const SfuncBinding* sflaunch_bindings(int* count) {
  *count = static_cast<int>(sizeof kBindings / sizeof kBindings[0]);
  return kBindings;
}
