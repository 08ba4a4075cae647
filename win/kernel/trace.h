// Trace channels: one stable line per event on standard error, so users and
// scenario tests can see what the player does without reading pixels.
#pragma once
#include <string_view>

namespace win {

// Turns on the channels of a comma-separated list ("startup,window"; "all").
void trace_enable(std::string_view channels);
// Turns them off again (tests that look at one channel for a while).
void trace_disable(std::string_view channels);
bool trace_on(std::string_view channel);
// Prints "channel: text" when the channel is on.
void trace(std::string_view channel, std::string_view text);

}  // namespace win
