#include "win/ctl/commdlg.h"

#include "win/ctl/internal.h"

namespace win {
namespace ctl {

void register_open_dialog() {}

}  // namespace ctl

BOOL GetOpenFileName(OPENFILENAME*) { return FALSE; }
DWORD CommDlgExtendedError() { return 0; }

}  // namespace win
