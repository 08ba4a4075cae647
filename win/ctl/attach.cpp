/*
 * Sets up the controls in one call, which also forgets all earlier combo box state.
 */
#include "win/ctl/internal.h"

namespace win {

void ctl_attach() {
  ctl::register_edit();
  ctl::register_listbox();
  ctl::register_combobox();
  ctl::install_control_painting();
  ctl::register_printer_driver();
  ctl::register_open_dialog();
}

}  // namespace win
