#include "win/ctl/internal.h"

namespace win {
namespace ctl {

void install_control_painting() {}

}  // namespace ctl
}  // namespace win
