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

// The Windows folder and the system folder (host_config().windows_dir and
// system_dir) in DOS form, "C:\WINDOWS", with a backslash at the end only
// for a drive's root. A folder that lies under no mapped drive gets a drive
// of its own: W: for the Windows folder and S: for the system folder, or,
// when that letter is already in use, the first free letter from Z: down to
// D:. The Windows folder is created on first use. Answers the length
// copied; when the buffer is too small nothing is copied and the size
// needed (with the NUL) is answered; 0 when the folder is not configured or
// has no drive.
UINT GetWindowsDirectory(LPSTR buffer, UINT size);
UINT GetSystemDirectory(LPSTR buffer, UINT size);

// Stops in the debugger when one is attached to the process; else nothing.
void DebugBreak();

}  // namespace win
