// The layer's controls that draw text, above the drawing side: "edit",
// "listbox" and "combobox", the texts and icons of "BUTTON" and "STATIC",
// the common Open dialog (commdlg.h) and the built-in printer driver
// PGNPRINT.DRV with its set-up dialog. Their messages and styles are in
// win/user/user.h.
#pragma once

namespace win {

// Registers the classes, installs the painting of the window layer's own
// controls and the printer driver module; after each user_attach.
void ctl_attach();

}  // namespace win
