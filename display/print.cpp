#include "display/print.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "core/mem/bytes.h"
#include "core/mem/mem.h"
#include "display/alert.h"
#include "display/color.h"
#include "display/dib.h"
#include "display/gdi_owners.h"
#include "display/geom.h"
#include "display/smenu.h"
#include "display/wnd.h"
#include "win/kernel/ansi.h"
#include "win/kernel/module.h"
#include "win/kernel/profile.h"
#include "win/kernel/resource.h"

namespace {

// Alerts and their sub-texts.
constexpr int16_t kAlertPrint = 36, kAlertNoMemory = 40;
enum PrintFailure : int16_t {
  kNoPrinter = 1,
  kPrinterFailed = 2,
  kNoDisk = 3,
  kNoPageMemory = 4,
  kNoTools = 5,
  kNoBitmaps = 6,
};

constexpr uint16_t kDialog = 223;
constexpr int kDialogText = 100, kDialogText2 = 115;
constexpr win::UINT kDocumentName = 0, kPrintingText = 3362;
constexpr int kTextSize = 128;
// Room for the device line's longest parts (device and driver 80, a port
// 260) with blanks to spare; a line that fills it was cut and names nothing.
constexpr int kDeviceLineSize = 1024;
// The one driver there is; settings naming another load nothing.
constexpr const char* kDriver = "PGNPRINT";
constexpr double kScreenDpi = 96.0;

struct State {
  MemBlockOwner settings;  // a DEVMODE and the driver's private bytes; null until chosen
  double scale_x = 1.0, scale_y = 1.0;
  win::HWND dialog = 0;
  bool busy = false;  // a job or the set-up runs: the messages they run start no other
  int16_t cancelled = 0;
  int16_t error = 0;  // of the job; negative stops it from ending normally
};
State state;

const win::DEVMODE* saved() { return reinterpret_cast<const win::DEVMODE*>(state.settings.get()); }

// Only the built-in driver is used, by its module name.
bool is_our_driver(const std::string& driver) {
  return win::lstrcmpi(driver.c_str(), kDriver) == 0 ||
         win::lstrcmpi(driver.c_str(), (std::string(kDriver) + ".DRV").c_str()) == 0;
}

// Marks a job or a set-up as running for its length.
class Busy {
 public:
  Busy() { state.busy = true; }
  ~Busy() { state.busy = false; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
};

// The default printer; one of another driver is none.
struct Printer {
  win::PrinterDeviceLine line;
  bool ok() const { return !line.device.empty() && is_our_driver(line.driver); }
};

Printer default_printer() {
  char text[kDeviceLineSize] = {};
  const int length = win::GetProfileString("windows", "device", "", text, sizeof text);
  if (length >= kDeviceLineSize - 1) return Printer{};
  return Printer{.line = win::print_parse_device_line(text)};
}

// The driver module of the default printer: the built-in one when it is
// resident, never a file looked for on the disk.
class Driver {
 public:
  explicit Driver(const Printer& printer) {
    if (printer.ok()) module_ = win::GetModuleHandle((std::string(kDriver) + ".DRV").c_str());
  }
  win::HINSTANCE module() const { return module_; }
  win::LPFNDEVMODE ext_device_mode() const {
    return module_
               ? reinterpret_cast<win::LPFNDEVMODE>(win::GetProcAddress(module_, "ExtDeviceMode"))
               : nullptr;
  }
  win::LPFNDEVICEMODE device_mode() const {
    return module_
               ? reinterpret_cast<win::LPFNDEVICEMODE>(win::GetProcAddress(module_, "DeviceMode"))
               : nullptr;
  }

 private:
  win::HINSTANCE module_ = 0;
};

// A block for the driver's settings of the size it reports: none when the
// driver answers a size too small for a DEVMODE, or without memory.
struct SettingsBlock {
  bool driver_failed = false;
  MemBlockOwner block;
};
SettingsBlock settings_block(const Driver& driver, const Printer& printer) {
  const int size = driver.ext_device_mode()(wnd_main_window(), driver.module(), nullptr,
                                            printer.line.device.c_str(), printer.line.port.c_str(),
                                            nullptr, nullptr, 0);
  if (size < static_cast<int>(sizeof(win::DEVMODE)))
    return SettingsBlock{.driver_failed = true, .block = nullptr};
  return SettingsBlock{.block = MemBlockOwner(mem_alloc(size, MEM_ZEROINIT))};
}

// The name of the device a DEVMODE is for, also when it fills its field.
std::string device_name(const win::DEVMODE& settings) {
  const char* name = settings.dmDeviceName;
  return std::string(name, strnlen(name, sizeof settings.dmDeviceName));
}

void alert(int16_t failure) { msg_alert(kAlertPrint, failure); }

// --- The job ----------------------------------------------------------------------

win::BOOL abort_proc(win::HDC, int) {
  while (!state.cancelled) {
    win::MSG m;
    if (!win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) break;
    if (m.message == win::WM_QUIT) {
      win::PostQuitMessage(static_cast<int>(m.wParam));  // for the program's own loop
      break;
    }
    if (!state.dialog || !win::IsDialogMessage(state.dialog, &m)) {
      win::TranslateMessage(&m);
      win::DispatchMessage(&m);
    }
  }
  return state.cancelled ? win::FALSE : win::TRUE;
}

win::BOOL dialog_proc(win::HWND, win::UINT message, win::WPARAM, win::LPARAM) {
  if (message == win::WM_INITDIALOG) return win::TRUE;
  if (message != win::WM_COMMAND) return win::FALSE;
  state.cancelled = 1;
  return win::TRUE;
}

// The printer context with the document started; 0 (nothing left) on
// failure.
win::HDC print_start_doc(const Printer& printer) {
  const win::HDC dc = win::CreateDC(printer.line.driver.c_str(), printer.line.device.c_str(),
                                    printer.line.port.c_str(), saved());
  if (!dc) return 0;
  const win::ABORTPROC proc = abort_proc;
  char name[kTextSize] = {};
  win::LoadString(win::kProgramInstance, kDocumentName, name, kTextSize);
  int result = win::Escape(dc, win::SETABORTPROC, 0, &proc, nullptr);
  if (result >= 0) result = win::Escape(dc, win::STARTDOC, std::strlen(name), name, nullptr);
  if (result < 0) {
    win::DeleteDC(dc);
    return 0;
  }
  return dc;
}

void print_setup_scale(win::HDC dc, int16_t whole_screen) {
  state.scale_x = win::GetDeviceCaps(dc, win::LOGPIXELSX) / kScreenDpi;
  state.scale_y = win::GetDeviceCaps(dc, win::LOGPIXELSY) / kScreenDpi;
  win::POINT factor{};
  win::Escape(dc, win::GETSCALINGFACTOR, 0, nullptr, &factor);
  int width = 0, height = 0;
  if (whole_screen) {
    width = win::GetSystemMetrics(win::SM_CXSCREEN);
    height = win::GetSystemMetrics(win::SM_CYSCREEN);
  } else {
    win::RECT area;
    wnd_presentation_area(&area);
    // Without the menu bar of a piece that shows one.
    width = area.right - area.left;
    height = area.bottom - area.top;
  }
  if (width <= 0 || height <= 0) return;
  win::SIZE page;
  printer_page_size(&page, dc);
  const double f = std::min(page.cx / (width * state.scale_x), page.cy / (height * state.scale_y));
  // Shrunk to fit the page with a small margin; never enlarged.
  if (f <= 1.01) {
    state.scale_x *= f * 0.99;
    state.scale_y *= f * 0.99;
  }
}

// The DIB drawn at the scale from the page's top-left; a source rectangle
// is given top down and turned for the DIB's bottom-up rows. False when
// nothing could be drawn.
bool print_dib(win::HDC dc, const uint8_t* dib, int64_t size, const win::RECT* target,
               const win::RECT* source) {
  if (size < 12) return false;
  const auto width = static_cast<int32_t>(le32_get(dib + 4));
  const auto height = static_cast<int32_t>(le32_get(dib + 8));
  const win::RECT whole_target = rect_saturated(0, 0, print_to_x(width), print_to_y(height));
  win::RECT from = rect_saturated(0, 0, width, height);
  if (source)
    from =
        rect_saturated(source->left, height - source->bottom, source->right, height - source->top);
  return dib_draw(dc, dib, size, &from, target ? target : &whole_target, win::SRCCOPY) != 0;
}

int16_t failure_of(int result) {
  return result == win::SP_OUTOFDISK     ? kNoDisk
         : result == win::SP_OUTOFMEMORY ? kNoPageMemory
                                         : kPrinterFailed;
}

// Ends the job: the page and the document, unless the job was cancelled or
// failed; a failed job is abandoned with ABORTDOC, never ended. The context
// goes in every case. The failure to show, 0 for none (a cancelled job shows
// none).
int16_t print_end(win::HDC dc) {
  int16_t failure = 0;
  if (!state.cancelled) {
    int r = win::Escape(dc, win::NEWFRAME, 0, nullptr, nullptr);
    // A drawing that failed for want of the page's memory is told so by
    // NEWFRAME, which then has ended the job; any other leaves a page that
    // is not the picture.
    if (r >= 0 && state.error < 0) {
      win::Escape(dc, win::ABORTDOC, 0, nullptr, nullptr);
      failure = kPrinterFailed;
    } else {
      if (r >= 0) r = win::Escape(dc, win::ENDDOC, 0, nullptr, nullptr);
      if (r < 0 && r != win::SP_APPABORT) {
        state.error = static_cast<int16_t>(r);
        failure = failure_of(r);
      }
    }
  }
  win::DeleteDC(dc);
  return failure;
}

// The area to print as a 4-bit DIB: the screen, or the main window's top
// child (else the main window) with one more column and row.
MemBlockOwner capture(int16_t whole_screen) {
  gdi_owners::ScreenDc screen;
  if (!screen) return nullptr;
  win::RECT area;
  if (whole_screen || smenu_covers_screen(1, 0)) {
    area = rect_saturated(0, 0, win::GetDeviceCaps(screen.get(), win::HORZRES),
                          win::GetDeviceCaps(screen.get(), win::VERTRES));
  } else {
    const win::HWND main = wnd_main_window();
    const win::HWND child = win::GetTopWindow(main);
    win::GetWindowRect(child ? child : main, &area);
    area = rect_saturated(area.left, area.top, area.right + 1, area.bottom + 1);
  }
  const int width = area.right - area.left, height = area.bottom - area.top;
  if (width <= 0 || height <= 0) return nullptr;
  gdi_owners::GdiObject bitmap(win::CreateCompatibleBitmap(screen.get(), width, height));
  if (!bitmap) return nullptr;
  {
    gdi_owners::MemoryDc memory(screen.get());
    if (!memory.select_bitmap(bitmap.get())) return nullptr;
    if (!win::BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top,
                     win::SRCCOPY))
      return nullptr;
  }
  return MemBlockOwner(
      dib_from_bitmap(static_cast<win::HBITMAP>(bitmap.get()), 0, 4, color_get_palette()));
}

// The progress dialog for the length of the job, and the main window
// disabled while it shows.
class JobDialog {
 public:
  JobDialog() {
    state.cancelled = 0;
    const win::HWND main = wnd_main_window();
    state.dialog =
        win::CreateDialog(win::kProgramInstance, win::MAKEINTRESOURCE(kDialog), main, dialog_proc);
    if (state.dialog) wnd_center_over(state.dialog, main);
  }
  ~JobDialog() {
    if (disabled_) win::EnableWindow(disabled_, win::TRUE);
    const win::HWND dialog = std::exchange(state.dialog, 0);
    if (dialog && win::IsWindow(dialog)) win::DestroyWindow(dialog);
  }
  JobDialog(const JobDialog&) = delete;
  JobDialog& operator=(const JobDialog&) = delete;
  void show() {
    const win::HWND main = wnd_main_window();
    if (main && win::IsWindowEnabled(main)) {
      win::EnableWindow(main, win::FALSE);
      disabled_ = main;
    }
    if (!state.dialog) return;
    char text[kTextSize] = {};
    win::LoadString(win::kProgramInstance, kPrintingText, text, kTextSize);
    win::SetDlgItemText(state.dialog, kDialogText, text);
    win::SetDlgItemText(state.dialog, kDialogText2, "");
    win::ShowWindow(state.dialog, win::SW_SHOW);
    win::UpdateWindow(state.dialog);
  }

 private:
  win::HWND disabled_ = 0;
};

}  // namespace

void print_screen(int16_t, int16_t whole_screen) {
  if (state.busy) return;
  const Busy busy;
  const Printer printer = default_printer();
  {
    const win::HDC ic =
        printer.ok() ? win::CreateIC(printer.line.driver.c_str(), printer.line.device.c_str(),
                                     printer.line.port.c_str(), nullptr)
                     : 0;
    if (!ic) {
      alert(kNoPrinter);
      return;
    }
    const bool bitmaps = win::GetDeviceCaps(ic, win::RASTERCAPS) & win::RC_BITBLT;
    win::DeleteDC(ic);
    if (!bitmaps) {
      alert(kNoBitmaps);
      return;
    }
  }
  int16_t failure = 0;
  {
    JobDialog dialog;
    state.error = 0;
    const MemBlockOwner dib = capture(whole_screen);
    const win::HDC dc = dib ? print_start_doc(printer) : 0;
    if (!dib) {
      failure = kNoTools;
    } else if (!dc) {
      failure = kNoPrinter;
    } else {
      dialog.show();
      print_setup_scale(dc, whole_screen);
      if (!print_dib(dc, dib.get(), mem_size(dib.get()), nullptr, nullptr))
        state.error = win::SP_ERROR;
      failure = print_end(dc);
    }
  }
  if (failure) alert(failure);
}

int16_t printer_setup(int16_t* confirmed) {
  if (confirmed) *confirmed = 0;
  if (state.busy) return 0;
  const Busy busy;
  const Printer printer = default_printer();
  const Driver driver(printer);
  if (const win::LPFNDEVMODE ext = driver.ext_device_mode()) {
    MemBlockOwner block;
    win::UINT mode = win::DM_PROMPT | win::DM_OUT_BUFFER;
    if (state.settings) {
      block.reset(mem_dup(state.settings.get()));
      mode |= win::DM_IN_BUFFER;
    } else {
      SettingsBlock made = settings_block(driver, printer);
      if (made.driver_failed) {
        alert(kNoPrinter);
        return 0;
      }
      block = std::move(made.block);
    }
    if (!block) {
      msg_alert(kAlertNoMemory);
      return 0;
    }
    auto* settings = reinterpret_cast<win::DEVMODE*>(block.get());
    const int answer = ext(wnd_main_window(), driver.module(), settings,
                           printer.line.device.c_str(), printer.line.port.c_str(),
                           (mode & win::DM_IN_BUFFER) ? settings : nullptr, nullptr, mode);
    if (answer < 0) return 0;
    state.settings = std::move(block);
    if (confirmed) *confirmed = answer == win::IDOK ? 1 : 0;
    return 1;
  }
  if (const win::LPFNDEVICEMODE dialog = driver.device_mode()) {
    dialog(wnd_main_window(), driver.module(), printer.line.device.c_str(),
           printer.line.port.c_str());
    if (confirmed) *confirmed = 1;
    return 1;
  }
  alert(kNoPrinter);
  return 0;
}

void printer_forget_setup() { state.settings.reset(); }

void printer_profile_changed(const char* section) {
  if (!state.settings || (section && win::lstrcmpi(section, "windows") != 0)) return;
  const Printer printer = default_printer();
  const Driver driver(printer);
  const win::LPFNDEVMODE ext = driver.ext_device_mode();
  if (!ext) {
    printer_forget_setup();
    return;
  }
  SettingsBlock made = settings_block(driver, printer);
  if (!made.block) {
    if (!made.driver_failed) msg_alert(kAlertNoMemory);
    printer_forget_setup();
    return;
  }
  MemBlockOwner block = std::move(made.block);
  auto* now = reinterpret_cast<win::DEVMODE*>(block.get());
  const int answer = ext(wnd_main_window(), driver.module(), now, printer.line.device.c_str(),
                         printer.line.port.c_str(), nullptr, nullptr, win::DM_OUT_BUFFER);
  const win::DEVMODE* kept = saved();
  const bool same = answer >= 0 && device_name(*now) == device_name(*kept) &&
                    now->dmSize == kept->dmSize && now->dmDriverExtra == kept->dmDriverExtra &&
                    now->dmDriverVersion == kept->dmDriverVersion;
  if (!same) printer_forget_setup();
}

void printer_page_size(win::SIZE* out, win::HDC context) {
  if (!out) return;
  out->cx = static_cast<int16_t>(win::GetDeviceCaps(context, win::HORZRES));
  out->cy = static_cast<int16_t>(win::GetDeviceCaps(context, win::VERTRES));
}

int32_t print_to_x(int32_t value) { return static_cast<int32_t>(value * state.scale_x); }

int32_t print_to_y(int32_t value) { return static_cast<int32_t>(value * state.scale_y); }
