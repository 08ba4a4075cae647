// Makes one step of the DOS layer fail, for tests of what a failed write,
// flush, close, rename or delete leaves behind.
#pragma once
#include <cstddef>

#include "win/kernel/dos.h"

// Answers `answer` to the `fail_at`-th step (from 1), lets the others run.
class FailStep {
 public:
  FailStep(size_t fail_at, int answer) : fail_at_(fail_at), answer_(answer) {
    win::dos_set_step_hook(hook, this);
  }
  ~FailStep() { win::dos_set_step_hook(nullptr, nullptr); }
  FailStep(const FailStep&) = delete;
  FailStep& operator=(const FailStep&) = delete;

 private:
  static int hook(win::DosStep, void* self) {
    auto* s = static_cast<FailStep*>(self);
    return ++s->count_ == s->fail_at_ ? s->answer_ : 0;
  }
  size_t count_ = 0;
  size_t fail_at_;
  int answer_;
};
