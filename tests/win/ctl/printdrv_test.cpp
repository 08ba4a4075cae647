// The built-in printer driver PGNPRINT.DRV: its exports found as a program
// finds them, the settings ExtDeviceMode answers and keeps in WIN.INI, and
// its set-up dialog (two drop-down lists) driven by keys.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/drive_folder.h"
#include "tests/support/screenshot.h"
#include "tests/support/traced.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/kernel/module.h"
#include "win/kernel/profile.h"
#include "win/user/testhost.h"

namespace {

using namespace win;

class PrinterDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    drive.map("pgn-printdrv");
    host_config().windows_dir = drive.host("WINDOWS");
    start("");
  }
  void TearDown() override {
    gdi_detach();
    host.reset();
    host_config().windows_dir.clear();
    drive.unmap();
  }
  void start(const std::string& script) {
    gdi_detach();
    host.reset();
    host = std::make_unique<UserTestHost>(script);
    ASSERT_TRUE(host->ok()) << host->error.message;
    gdi_attach();
    ctl_attach();
    HINSTANCE driver = LoadLibrary("PGNPRINT.DRV");
    ASSERT_GE(driver, 32u);
    ext = reinterpret_cast<LPFNDEVMODE>(GetProcAddress(driver, "ExtDeviceMode"));
    dev = reinterpret_cast<LPFNDEVICEMODE>(GetProcAddress(driver, "DeviceMode"));
    ASSERT_NE(ext, nullptr);
    ASSERT_NE(dev, nullptr);
    module = driver;
  }
  int call(DEVMODE* out, const DEVMODE* in, UINT mode) {
    return ext(0, module, out, "Pedagon PDF", "C:\\PRINTS", in, nullptr, mode);
  }
  std::string profile(const char* key) {
    char buf[16];
    GetProfileString("Pedagon PDF", key, "-", buf, sizeof buf);
    return buf;
  }

  pgn_test::DriveFolder drive;
  std::unique_ptr<UserTestHost> host;
  LPFNDEVMODE ext = nullptr;
  LPFNDEVICEMODE dev = nullptr;
  HINSTANCE module = 0;
};

DEVMODE record(DWORD fields, int16_t paper, int16_t orientation) {
  DEVMODE d;
  d.dmSize = sizeof(DEVMODE);
  d.dmFields = fields;
  d.dmPaperSize = paper;
  d.dmOrientation = orientation;
  return d;
}

TEST_F(PrinterDriver, ExtDeviceModeMergesCopiesAndKeepsSettings) {
  EXPECT_EQ(GetModuleHandle("PGNPRINT"), module);
  EXPECT_EQ(call(nullptr, nullptr, 0), static_cast<int>(sizeof(DEVMODE)));
  DEVMODE out;
  ASSERT_EQ(call(&out, nullptr, DM_OUT_BUFFER), IDOK);
  EXPECT_STREQ(out.dmDeviceName, "Pedagon PDF");
  EXPECT_EQ(out.dmSize, sizeof(DEVMODE));
  EXPECT_EQ(out.dmDriverExtra, 0u);
  EXPECT_EQ(out.dmDriverVersion, kPrintDriverVersion);
  EXPECT_EQ(out.dmFields, DM_PAPERSIZE | DM_ORIENTATION);
  EXPECT_EQ(out.dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(out.dmOrientation, DMORIENT_PORTRAIT);

  struct Row {
    DEVMODE in;
    int16_t paper, orientation;
  } rows[] = {
      {record(DM_PAPERSIZE | DM_ORIENTATION, DMPAPER_A4, DMORIENT_LANDSCAPE), DMPAPER_A4,
       DMORIENT_LANDSCAPE},
      {record(DM_ORIENTATION, DMPAPER_A4, DMORIENT_LANDSCAPE), DMPAPER_LETTER, DMORIENT_LANDSCAPE},
      {record(DM_PAPERSIZE | DM_ORIENTATION, 5, 7), DMPAPER_LETTER, DMORIENT_PORTRAIT},
  };
  for (const Row& r : rows) {
    ASSERT_EQ(call(&out, &r.in, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
    EXPECT_EQ(out.dmPaperSize, r.paper);
    EXPECT_EQ(out.dmOrientation, r.orientation);
  }
  EXPECT_EQ(profile("Paper"), "-");  // nothing was made current

  // Refused: no record to copy into, none or a foreign one to merge.
  DEVMODE foreign = rows[0].in;
  foreign.dmSize = 40;
  EXPECT_EQ(call(nullptr, nullptr, DM_OUT_BUFFER), -1);
  EXPECT_EQ(call(&out, nullptr, DM_IN_BUFFER | DM_OUT_BUFFER), -1);
  EXPECT_EQ(call(&out, &foreign, DM_IN_BUFFER | DM_OUT_BUFFER), -1);

  // DM_OUT_DEFAULT makes them the device's current settings, which DCs use.
  ASSERT_EQ(call(nullptr, &rows[0].in, DM_IN_BUFFER | DM_OUT_DEFAULT), IDOK);
  EXPECT_EQ(profile("Paper"), "9");
  EXPECT_EQ(profile("Orientation"), "2");
  ASSERT_EQ(call(&out, nullptr, DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(out.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(out.dmOrientation, DMORIENT_LANDSCAPE);
  HDC ic = CreateIC("PGNPRINT", "Pedagon PDF", "C:\\PRINTS", nullptr);
  EXPECT_EQ(GetDeviceCaps(ic, HORZRES), 3508);
  DeleteDC(ic);
}

TEST_F(PrinterDriver, TheSetUpDialogChoosesPaperAndOrientation) {
  // The focus starts on the paper list: Down chooses A4, Tab and Down
  // Landscape, Enter presses OK.
  start("wait 10\nkey Down\nkey Tab\nkey Down\nkey Enter\n");
  DEVMODE out;
  std::string trace = pgn_test::traced(
      "window", [&] { EXPECT_EQ(call(&out, nullptr, DM_IN_PROMPT | DM_OUT_BUFFER), IDOK); });
  EXPECT_NE(trace.find("window: create #32770 \"Printer Setup\"\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("window: dialog 1 \"Pedagon PDF on C:\\PRINTS\"\n"), std::string::npos)
      << trace;
  EXPECT_EQ(out.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(out.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(profile("Paper"), "-");

  // Cancel answers the settings as they were before the dialog.
  start("wait 10\nkey Down\nkey Esc\n");
  DEVMODE in = record(DM_ORIENTATION, 0, DMORIENT_LANDSCAPE);
  EXPECT_EQ(call(&out, &in, DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER | DM_OUT_DEFAULT),
            IDCANCEL);
  EXPECT_EQ(out.dmPaperSize, DMPAPER_LETTER);
  EXPECT_EQ(out.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(profile("Paper"), "-");

  // Mode 14 (a record in, the dialog, a record out) answered with OK: the
  // record given is where the dialog starts, the choice comes out, nothing
  // is made current.
  start("wait 10\nkey Down\nkey Enter\n");
  EXPECT_EQ(call(&out, &in, 14), IDOK);
  EXPECT_EQ(out.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(out.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(profile("Paper"), "-");

  // DeviceMode makes the choice current.
  start("wait 10\nkey Down\nkey Enter\n");
  dev(0, module, "Pedagon PDF", "C:\\PRINTS");
  EXPECT_EQ(profile("Paper"), "9");
  EXPECT_EQ(profile("Orientation"), "1");
}

host::Screen& shot() {
  static host::Screen screen;
  return screen;
}
RECT& shot_area() {
  static RECT r;
  return r;
}
// The script's screenshot: the screen and where the dialog lies on it.
void keep_shot(const host::Screen& screen, const RECT&, const std::string&) {
  shot() = screen;
  GetWindowRect(FindWindow("#32770", nullptr), &shot_area());
}

TEST_F(PrinterDriver, TheSetUpDialogLooksAsAWindows31One) {
  auto catalogue = gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_CTL_FONTS "/LiberationSans-Regular.ttf"}});
  gdi_set_font_catalogue(catalogue.get());
  start("wait 100\nkey Down\nwait 100\nscreenshot setup.png\nkey Esc\n");
  user_set_screenshot_writer(keep_shot);
  DEVMODE out;
  EXPECT_EQ(call(&out, nullptr, DM_IN_PROMPT | DM_OUT_BUFFER), IDCANCEL);
  user_set_screenshot_writer(nullptr);
  gdi_set_font_catalogue(nullptr);
  const RECT& r = shot_area();
  auto compared =
      pgn_test::compare_screenshot(shot(), r.left, r.top, r.right - r.left, r.bottom - r.top,
                                   PGN_CTL_GOLDEN "/printer_setup.png", PGN_CTL_OUT);
  EXPECT_TRUE(compared.ok()) << compared.message;
}

}  // namespace
