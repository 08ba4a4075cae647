// What the emulated Windows machine reports about itself.
#pragma once
#include "win/kernel/types.h"

namespace win {

constexpr DWORD WF_ENHANCED = 0x0020;
constexpr DWORD WF_PAGING = 0x0800;
constexpr DWORD WF_WINNT = 0x4000;

// Windows major in the low byte, minor in the next, DOS version in the high word.
DWORD GetVersion();
DWORD GetWinFlags();

}  // namespace win
