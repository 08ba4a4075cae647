// Text as it may be shown on a terminal: control bytes, the C1 controls and
// bytes that are not UTF-8 become \xNN, so a name or value from outside (a
// script line, an option, a path) cannot move the cursor or change the
// colours of the terminal that shows a message about it.
#pragma once
#include <string>
#include <string_view>

namespace win::host {

std::string printable(std::string_view text);

}  // namespace win::host
