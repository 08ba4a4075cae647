#include "win/ctl/commdlg.h"

namespace win {

BOOL GetOpenFileName(OPENFILENAME*) { return FALSE; }
DWORD CommDlgExtendedError() { return 0; }

}  // namespace win
