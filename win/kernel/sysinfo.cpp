#include "win/kernel/sysinfo.h"

#include "win/kernel/config.h"

namespace win {

DWORD GetVersion() {
  const HostConfig& c = host_config();
  WORD win = static_cast<WORD>(c.win_major | (c.win_minor << 8));
  WORD dos = static_cast<WORD>((c.dos_major << 8) | c.dos_minor);
  return MAKELONG(win, dos);
}

DWORD GetWinFlags() {
  const HostConfig& c = host_config();
  DWORD flags = 0;
  if (c.enhanced_mode) flags |= WF_ENHANCED;
  if (c.paging) flags |= WF_PAGING;
  if (c.winnt) flags |= WF_WINNT;
  return flags;
}

}  // namespace win
