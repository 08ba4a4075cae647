#include "win/ctl/internal.h"

namespace win {
namespace ctl {

void register_edit() {}

}  // namespace ctl
}  // namespace win
