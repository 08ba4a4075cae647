// The built-in printer driver PGNPRINT.DRV: the set-up exports a program
// finds with GetProcAddress after LoadLibrary("PGNPRINT.DRV"), over the
// settings the drawing side keeps for each device (print_driver_settings).
//
// ExtDeviceMode (LPFNDEVMODE): mode 0 answers the size of the settings
// (sizeof(DEVMODE), no private bytes). Otherwise the device's current
// settings are taken; DM_IN_BUFFER merges the paper and orientation of the
// record given (its dmFields; a record of another size is refused, -1);
// DM_IN_PROMPT shows the set-up dialog (paper and orientation, two
// drop-down lists), answering IDOK or IDCANCEL (a cancelled dialog changes
// nothing); DM_OUT_BUFFER copies the settings out; DM_OUT_DEFAULT
// (DM_UPDATE) makes them the device's current ones after IDOK. -1 on
// failure (no output record where one is asked, a dialog that cannot be
// made, settings that cannot be written). DeviceMode (LPFNDEVICEMODE): the
// dialog, its choice made current.
#include <string>

#include "win/ctl/internal.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"

const win::ResourceTable& pgn_printdrv_resources();

namespace win {
namespace ctl {
namespace {

constexpr char kModule[] = "PGNPRINT.DRV";
constexpr int kSetupDialog = 1;
constexpr int kPaperList = 100, kOrientationList = 101;
// The lists' items, in the order they are listed.
constexpr int16_t kPapers[] = {DMPAPER_LETTER, DMPAPER_A4};
constexpr const char* kPaperNames[] = {"Letter", "A4"};
constexpr int16_t kOrientations[] = {DMORIENT_PORTRAIT, DMORIENT_LANDSCAPE};
constexpr const char* kOrientationNames[] = {"Portrait", "Landscape"};

// The settings being chosen in the open dialog (one at a time: it is modal).
struct Setup {
  DEVMODE chosen;
  std::string caption;
};

void fill_list(HWND dialog, int id, const char* const (&names)[2], const int16_t (&values)[2],
               int16_t chosen) {
  for (const char* name : names) SendDlgItemMessage(dialog, id, CB_ADDSTRING, 0, FarPtr(name));
  SendDlgItemMessage(dialog, id, CB_SETCURSEL, values[1] == chosen ? 1 : 0, 0);
}

int16_t list_choice(HWND dialog, int id, const int16_t (&values)[2], int16_t fallback) {
  LRESULT i = SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0);
  return i == 0 || i == 1 ? values[i] : fallback;
}

Setup*& current_setup() {
  static Setup* setup = nullptr;
  return setup;
}

BOOL setup_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  Setup* setup = current_setup();
  if (!setup) return FALSE;
  if (message == WM_INITDIALOG) {
    if (!setup->caption.empty()) SetWindowText(dialog, setup->caption.c_str());
    fill_list(dialog, kPaperList, kPaperNames, kPapers, setup->chosen.dmPaperSize);
    fill_list(dialog, kOrientationList, kOrientationNames, kOrientations,
              setup->chosen.dmOrientation);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  DEVMODE& dm = setup->chosen;
  switch (LOWORD(wParam)) {
    case IDOK:
      dm.dmPaperSize = list_choice(dialog, kPaperList, kPapers, dm.dmPaperSize);
      dm.dmOrientation = list_choice(dialog, kOrientationList, kOrientations, dm.dmOrientation);
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

// IDOK with the settings chosen, IDCANCEL, or -1 when the dialog cannot be made.
int run_setup(HWND owner, LPCSTR device, LPCSTR port, DEVMODE& dm) {
  if (current_setup()) return -1;  // one set-up at a time
  Setup setup{.chosen = dm, .caption = {}};
  if (device && *device) setup.caption = std::string(device) + (port && *port ? " on " : "");
  if (!setup.caption.empty() && port) setup.caption += port;
  current_setup() = &setup;
  int answer =
      DialogBox(GetModuleHandle(kModule), MAKEINTRESOURCE(kSetupDialog), owner, setup_proc);
  current_setup() = nullptr;
  if (answer == IDOK) dm = setup.chosen;
  return answer == IDOK || answer == IDCANCEL ? answer : -1;
}

int ext_device_mode(HWND owner, HINSTANCE, DEVMODE* out, LPCSTR device, LPCSTR port,
                    const DEVMODE* in, LPCSTR profile, UINT mode) {
  if (mode == 0) return sizeof(DEVMODE);
  DEVMODE dm;
  print_driver_settings(device, profile, &dm);
  if (mode & DM_IN_BUFFER) {
    if (!in || in->dmSize != sizeof(DEVMODE)) return -1;
    if ((in->dmFields & DM_PAPERSIZE) &&
        (in->dmPaperSize == DMPAPER_LETTER || in->dmPaperSize == DMPAPER_A4))
      dm.dmPaperSize = in->dmPaperSize;
    if ((in->dmFields & DM_ORIENTATION) &&
        (in->dmOrientation == DMORIENT_PORTRAIT || in->dmOrientation == DMORIENT_LANDSCAPE))
      dm.dmOrientation = in->dmOrientation;
  }
  if ((mode & DM_OUT_BUFFER) && !out) return -1;
  int answer = IDOK;
  if (mode & DM_IN_PROMPT) answer = run_setup(owner, device, port, dm);
  if (answer < 0) return -1;
  if (mode & DM_OUT_BUFFER) *out = dm;
  if ((mode & DM_OUT_DEFAULT) && answer == IDOK &&
      !print_store_driver_settings(device, profile, dm))
    return -1;
  return answer;
}

void device_mode(HWND owner, HINSTANCE driver, LPCSTR device, LPCSTR port) {
  ext_device_mode(owner, driver, nullptr, device, port, nullptr, nullptr,
                  DM_IN_PROMPT | DM_OUT_DEFAULT);
}

}  // namespace

void register_printer_driver() {
  if (GetModuleHandle(kModule)) return;  // resident from an earlier attach
  static const ModuleExport kExports[] = {
      {.name = "ExtDeviceMode",
       .ordinal = 0,
       .proc = reinterpret_cast<FARPROC>(static_cast<LPFNDEVMODE>(ext_device_mode))},
      {.name = "DeviceMode",
       .ordinal = 0,
       .proc = reinterpret_cast<FARPROC>(static_cast<LPFNDEVICEMODE>(device_mode))},
  };
  module_add_builtin(kModule, kExports, &pgn_printdrv_resources());
}

}  // namespace ctl
}  // namespace win
