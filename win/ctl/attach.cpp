#include "win/ctl/ctl.h"

namespace win {

void ctl_attach() {}

}  // namespace win
