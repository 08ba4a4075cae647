#include "win/ctl/internal.h"

namespace win {
namespace ctl {

void register_printer_driver() {}

}  // namespace ctl
}  // namespace win
