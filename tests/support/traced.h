// What a call prints on trace channels, for tests of the trace lines.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "win/kernel/trace.h"

namespace pgn_test {

// The text `f` printed with the channels (a list as trace_enable takes it) on.
template <typename F>
std::string traced(const char* channels, F f) {
  win::trace_enable(channels);
  testing::internal::CaptureStderr();
  f();
  std::string text = testing::internal::GetCapturedStderr();
  win::trace_disable(channels);
  return text;
}

}  // namespace pgn_test
