#include "win/ctl/internal.h"

namespace win {
namespace ctl {

void register_listbox() {}

}  // namespace ctl
}  // namespace win
