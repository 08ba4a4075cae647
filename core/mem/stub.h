// The registry of stand-ins: functions whose module is not built yet do the
// least their callers need and report themselves here. Each name is traced
// once on the "stub" channel ("stub: font_init"), so the gaps of a run can
// be listed.
#pragma once
#include <string>
#include <vector>

void stub_note(const char* name);
// The names noted so far, in the order they were first noted.
const std::vector<std::string>& stub_noted();
