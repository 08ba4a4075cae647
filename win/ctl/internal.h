// What the files of the controls share: each registers its part at attach.
#pragma once
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/user/user.h"

namespace win {
namespace ctl {

void register_edit();             // "edit"
void register_listbox();          // "listbox"
void register_combobox();         // "combobox"
void install_control_painting();  // texts and icons of "BUTTON" and "STATIC"
void register_printer_driver();   // the module PGNPRINT.DRV
void register_open_dialog();      // what GetOpenFileName needs at start

}  // namespace ctl
}  // namespace win
