// JumpFile, JumpFileReturn, ResumeFile, ResumeFileName, Preload,
// NetPreload, Unload, Eval and EvalAssign (expr/sf_jump.h).
#include "expr/sf_jump.h"

namespace {

const SfuncBinding kBindings[] = {
    {0, {}},
};

}  // namespace

const SfuncBinding* sfjump_bindings(int* count) {
  if (count) *count = 0;
  return kBindings;
}

void sfjump_run_jump(int32_t) {}

void sfjump_run_resume(int32_t) {}
