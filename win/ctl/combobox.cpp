#include "win/ctl/internal.h"

namespace win {
namespace ctl {

void register_combobox() {}

}  // namespace ctl
}  // namespace win
