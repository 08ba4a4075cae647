// Trace channels: one stable line per event on standard error, so users and
// scenario tests can see what the player does without reading pixels.
#pragma once
#include <string_view>

namespace win {

// Turns on the channels of a comma-separated list ("startup,window"; "all").
void trace_enable(std::string_view channels);
// Turns them off again (tests that look at one channel for a while).
void trace_disable(std::string_view channels);
namespace trace_detail {
extern bool any_on;  // some channel is on
bool named_on(std::string_view channel);
}  // namespace trace_detail
// Whether the channel is on: one test of a flag while every channel is off,
// so a trace point costs nothing on a hot path.
inline bool trace_on(std::string_view channel) {
  return trace_detail::any_on && trace_detail::named_on(channel);
}
// Prints "channel: text" when the channel is on.
void trace(std::string_view channel, std::string_view text);

}  // namespace win
