// Printing the screen: the page of the PDF the printer writes, the scale,
// the failures told by alert 36, a cancelled job, and the printer settings
// kept from the set-up dialog until the default printer changes.
#include "display/print.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/files/context.h"
#include "core/frame/main.h"
#include "core/frame/open.h"
#include "display/font.h"
#include "resources/player_resources.h"
#include "tests/display/test_main_window.h"
#include "tests/support/drive_folder.h"
#include "tests/support/pdf_pages.h"
#include "tests/support/screenshot.h"
#include "tests/support/traced.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/kernel/global.h"
#include "win/kernel/module.h"
#include "win/kernel/profile.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using win::HWND;

using pgn_test::test_main;
// Run when the main window gets kProbe, which a test posts before a job so
// that the job's abort procedure delivers it while the page prints.
constexpr win::UINT kProbe = win::WM_USER + 1;
std::function<void()> probe;

// The main window: four colour bars on white, and it stays when the
// script's end asks the program to close.
win::LRESULT main_proc(HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (message == win::WM_CLOSE) return 0;
  if (message == kProbe) {
    if (probe) probe();
    return 0;
  }
  if (message == win::WM_PAINT) {
    win::PAINTSTRUCT ps;
    const win::HDC dc = win::BeginPaint(hwnd, &ps);
    const win::COLORREF colours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x000000};
    for (int i = 0; i < 4; ++i) {
      const win::RECT bar{static_cast<int16_t>(10 + 40 * i), 10, static_cast<int16_t>(40 + 40 * i),
                          90};
      const win::HBRUSH brush = win::CreateSolidBrush(colours[i]);
      win::FillRect(dc, &bar, brush);
      win::DeleteObject(brush);
    }
    win::EndPaint(hwnd, &ps);
    return 0;
  }
  return win::DefWindowProc(hwnd, message, wp, lp);
}

constexpr const char* kPrinter = "Pedagon PDF,PGNPRINT,C:\\PRINTS";

class PrintTest : public ::testing::Test {
 protected:
  void TearDown() override {
    printer_forget_setup();
    probe = nullptr;
    if (test_main && win::IsWindow(test_main)) win::DestroyWindow(test_main);
    test_main = 0;
    win::print_fail_next(win::PrintFault::none);
    if (host_) {
      font_term();
      win::gdi_set_font_catalogue(nullptr);
      win::gdi_detach();
    }
    host_.reset();
    win::host_config().windows_dir.clear();
    drive_.unmap();
  }

  // A screen of the size given playing the script, the window layer's
  // controls and printer driver, WIN.INI naming the printer, and the main
  // window at (20, 20), 200 x 100, painted. (The end of a script closes
  // the program, which cancels a job: the scripts keep going.)
  void start(std::string_view script = "wait 10000\n", int width = 320, int height = 240,
             const std::string& device = kPrinter) {
    drive_.map("pgn-print-screen");
    std::filesystem::create_directories(drive_.host("WINDOWS"));
    win::host_config().windows_dir = drive_.host("WINDOWS");
    ASSERT_TRUE(win::WriteProfileString("windows", "device", device.c_str()));
    host_ = std::make_unique<win::UserTestHost>(script, width, height, 8);
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    win::ctl_attach();
    pgn_player_resources_register();
    win::gdi_set_font_catalogue(catalogue_.get());
    ASSERT_EQ(font_init(), 1);
    ASSERT_NO_FATAL_FAILURE(pgn_test::open_test_main("PrintTestMain", main_proc,
                                                     win::COLOR_WINDOW + 1, {20, 20, 220, 120}));
    win::UpdateWindow(test_main);
  }
  // What print_screen printed on the print and alert channels.
  static std::string print(int16_t whole_screen) {
    return pgn_test::traced("print,alert", [whole_screen] { print_screen(0, whole_screen); });
  }
  // The pages of the last PDF written.
  static std::vector<pgn_test::PdfPage> pages() {
    std::vector<pgn_test::PdfPage> out;
    std::string error;
    EXPECT_TRUE(pgn_test::pdf_pages(win::print_last_pdf(), &out, &error)) << error;
    return out;
  }
  static uint32_t rgb_at(const pgn_test::PdfPage& p, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * p.width + x) * 3;
    return static_cast<uint32_t>(p.rgb[i] << 16 | p.rgb[i + 1] << 8 | p.rgb[i + 2]);
  }
  static std::string alert_36(const char* sub_text) {
    return std::string("alert: box \"Pedagon\": ") + sub_text + ". Printing request cancelled.\n";
  }

  pgn_test::DriveFolder drive_;
  std::unique_ptr<win::UserTestHost> host_;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
};

TEST_F(PrintTest, TheScreenIsOnePageAtOneScreenPixelToLogpixelsOver96) {
  start();
  const std::string trace = print(1);
  EXPECT_EQ(trace,
            "print: start \"Pedagon\" 2550x3300 300\n"
            "print: page 1\n"
            "print: end C:\\PRINTS\\PRINT001.PDF\n");
  EXPECT_EQ(win::print_last_file(), drive_.host("PRINTS/PRINT001.PDF"));
  const std::vector<pgn_test::PdfPage> p = pages();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].media_box, "0 0 612 792");
  // The screen fits the page at 300 / 96: printed so, not enlarged.
  EXPECT_EQ(print_to_x(96), 300);
  EXPECT_EQ(print_to_y(320), 1000);
  // The first bar of the window (red, from (30, 30) of the screen) and the
  // white beside it.
  EXPECT_EQ(rgb_at(p[0], 30 * 300 / 96 + 1, 30 * 300 / 96 + 1), 0xFF0000u);
  EXPECT_EQ(rgb_at(p[0], 29 * 300 / 96, 31 * 300 / 96), 0xFFFFFFu);
  EXPECT_EQ(rgb_at(p[0], 1000, 100), 0xFFFFFFu) << "beyond the screen";
  auto c = pgn_test::compare_screenshot(p[0].screen(), 0, 0, p[0].width, p[0].height,
                                        PGN_DISPLAY_GOLDEN "/print_screen.png", PGN_DISPLAY_OUT);
  EXPECT_TRUE(c.ok()) << c.message;
  // The dialog is gone and the main window enabled and active again.
  EXPECT_EQ(win::FindWindow(nullptr, "Printing"), 0u);
  EXPECT_TRUE(win::IsWindowEnabled(test_main));
  EXPECT_EQ(win::GetActiveWindow(), test_main);
  // The next job is the next file.
  print(1);
  EXPECT_EQ(win::print_last_file(), drive_.host("PRINTS/PRINT002.PDF"));
}

TEST_F(PrintTest, WithoutTheWholeScreenTheMainWindowAndOneMoreRowAndColumnArePrinted) {
  start();
  print(0);
  const std::vector<pgn_test::PdfPage> p = pages();
  ASSERT_EQ(p.size(), 1u);
  // 201 x 101 screen pixels from the page's top-left: the window's first
  // bar at its (10, 10).
  EXPECT_EQ(rgb_at(p[0], 10 * 300 / 96 + 1, 10 * 300 / 96 + 1), 0xFF0000u);
  EXPECT_EQ(rgb_at(p[0], 130 * 300 / 96 + 1, 50 * 300 / 96), 0x000000u) << "the black bar";
  // Column 200 and row 100 lie outside the window: the desktop's colour.
  const uint32_t desktop = rgb_at(p[0], 200 * 300 / 96 + 1, 10);
  EXPECT_NE(desktop, 0xFFFFFFu);
  EXPECT_EQ(rgb_at(p[0], 10, 100 * 300 / 96 + 1), desktop);
  EXPECT_EQ(rgb_at(p[0], 201 * 300 / 96 + 1, 10), 0xFFFFFFu) << "beyond it the page";
  EXPECT_EQ(rgb_at(p[0], 10, 101 * 300 / 96 + 1), 0xFFFFFFu);
}

TEST_F(PrintTest, AScreenLargerThanThePageIsShrunkToFitWithAMargin) {
  // 1024 x 768 at 300 / 96 is 3200 pixels wide: the page is 2550.
  start("wait 10000\n", 1024, 768);
  print(1);
  EXPECT_EQ(print_to_x(1024), 2524);
  EXPECT_EQ(print_to_y(768), 1893);
  const std::vector<pgn_test::PdfPage> p = pages();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(rgb_at(p[0], 2540, 1000), 0xFFFFFFu) << "the margin";
}

TEST_F(PrintTest, FailuresAreToldByAlert36WithTheirSubText) {
  struct Case {
    const char* what;
    std::string device;
    win::PrintFault fault;
    const char* path;  // the PATH for lp, null to keep it
    std::string expected;
    bool prints_is_file = false;  // C:\PRINTS a file, not a folder
  };
  // A line too long for the profile's buffer: cut, its port would name the
  // folder C:\PRINTS\ in place of C:\PRINTS\SUB.
  const std::string cut = "Pedagon PDF,PGNPRINT," + std::string(993, ' ') + "C:\\PRINTS\\SUB";
  const Case cases[] = {
      {"no port", "Pedagon PDF,PGNPRINT", win::PrintFault::none, nullptr,
       alert_36("Cannot load default printer. Please check your default printer setting in the "
                "Control Panel")},
      {"another driver", "Epson FX-80,EPSON9,LPT1:", win::PrintFault::none, nullptr,
       alert_36("Cannot load default printer. Please check your default printer setting in the "
                "Control Panel")},
      {"no printer", "", win::PrintFault::none, nullptr,
       alert_36("Cannot load default printer. Please check your default printer setting in the "
                "Control Panel")},
      {"no memory for the page", kPrinter, win::PrintFault::page_memory, nullptr,
       alert_36("Not enough memory is available for spooling")},
      {"a full disk", kPrinter, win::PrintFault::disk_full, nullptr,
       alert_36("Not enough disk space is currently available for spooling")},
      // The host has no lp on an empty PATH.
      {"lp missing", "Pedagon PDF,PGNPRINT,LPT1:", win::PrintFault::none, "/nonexistent",
       alert_36("Cannot communicate with printer. Please check your printer settings in the "
                "Control Panel")},
      {"a folder port that is a file", kPrinter, win::PrintFault::none, nullptr,
       alert_36("Cannot communicate with printer. Please check your printer settings in the "
                "Control Panel"),
       true},
      {"a line cut by its length", cut, win::PrintFault::none, nullptr,
       alert_36("Cannot load default printer. Please check your default printer setting in the "
                "Control Panel")},
  };
  for (const Case& c : cases) {
    start("wait 10000\n", 320, 240, c.device);
    if (c.prints_is_file) {
      std::filesystem::remove_all(drive_.host("PRINTS"));
      std::ofstream(drive_.host("PRINTS")) << "not a folder";
    }
    win::print_fail_next(c.fault);
    const char* old_path = getenv("PATH");
    const std::string kept = old_path ? old_path : "";
    if (c.path) setenv("PATH", c.path, 1);
    const std::string trace = print(1);
    if (c.path) setenv("PATH", kept.c_str(), 1);
    EXPECT_NE(trace.find(c.expected), std::string::npos) << c.what << "\n" << trace;
    EXPECT_EQ(trace.find("alert: box", trace.find("alert: box") + 1), std::string::npos)
        << c.what << ": one alert";
    EXPECT_TRUE(win::IsWindowEnabled(test_main)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(drive_.host("PRINTS/PRINT001.PDF"))) << c.what;
    EXPECT_EQ(win::FindWindow(nullptr, "Printing"), 0u) << c.what;
    TearDown();
  }
}

TEST_F(PrintTest, ACancelledJobHasNoEnddoc) {
  // Esc in the progress dialog while the page prints.
  start("key Esc\nwait 1000\n");
  // No page, no alert: the job ends where the abort procedure answered.
  EXPECT_EQ(print(1),
            "print: start \"Pedagon\" 2550x3300 300\n"
            "print: end cancelled\n");
  EXPECT_FALSE(std::filesystem::exists(drive_.host("PRINTS/PRINT001.PDF")));
  EXPECT_TRUE(win::IsWindowEnabled(test_main));
}

TEST_F(PrintTest, WhileThePagePrintsTheDialogShowsOverTheDisabledMainWindowAndNoOtherJobStarts) {
  start("wait 10000\n", 640, 480);
  win::SetWindowPos(test_main, 0, 200, 200, 0, 0, win::SWP_NOSIZE | win::SWP_NOZORDER);
  bool probed = false;
  probe = [&] {
    probed = true;
    EXPECT_FALSE(win::IsWindowEnabled(test_main));
    const HWND dialog = win::FindWindow(nullptr, "Printing");
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(win::IsWindowVisible(dialog));
    char text[128] = {};
    win::GetDlgItemText(dialog, 100, text, sizeof text);
    EXPECT_STREQ(text, "The screen is now being printed.");
    win::GetDlgItemText(dialog, 115, text, sizeof text);
    EXPECT_STREQ(text, "");
    // Centred over the main window, (200, 200) to (400, 300).
    win::RECT box;
    win::GetWindowRect(dialog, &box);
    EXPECT_LE(std::abs((box.left + box.right) / 2 - 300), 1) << box.left << " " << box.right;
    EXPECT_LE(std::abs((box.top + box.bottom) / 2 - 250), 1) << box.top << " " << box.bottom;
    // A job or a set-up asked for meanwhile does nothing (a set-up dialog
    // would wait for the script).
    const win::DWORD now = win::clock_now_uncounted();
    print_screen(0, 1);
    EXPECT_EQ(printer_setup(), 0);
    EXPECT_EQ(win::clock_now_uncounted(), now);
  };
  ASSERT_TRUE(win::PostMessage(test_main, kProbe, 0, 0));
  EXPECT_EQ(print(1),
            "print: start \"Pedagon\" 2550x3300 300\n"
            "print: page 1\n"
            "print: end C:\\PRINTS\\PRINT001.PDF\n");
  EXPECT_TRUE(probed);
  EXPECT_EQ(win::FindWindow(nullptr, "Printing"), 0u);
  EXPECT_FALSE(std::filesystem::exists(drive_.host("PRINTS/PRINT002.PDF")));
}

TEST_F(PrintTest, ASecondSetUpOffersTheSavedSettingsAndAFailedOneKeepsThem) {
  // A4 (Down, Enter); the second set-up's OK as it opens; the third goes
  // back to Letter and is cancelled.
  start(
      "wait 100\nkey Down\nwait 50\nkey Enter\nwait 100\nkey Enter\nwait 100\nkey Up\n"
      "wait 50\nkey Esc\nwait 5000\n");
  const auto page = [] {
    const std::string trace = print(1);
    return trace.substr(0, trace.find('\n'));
  };
  const std::string a4 = "print: start \"Pedagon\" 2480x3508 300";
  // (A job runs the script's keys: the set-ups come first.)
  int16_t confirmed = -1;
  EXPECT_EQ(printer_setup(&confirmed), 1);
  EXPECT_EQ(confirmed, 1);
  EXPECT_EQ(printer_setup(), 1);
  // A cancelled dialog answers IDCANCEL with the settings it was given; it
  // is not confirmed, so that nothing is printed after it.
  EXPECT_EQ(printer_setup(&confirmed), 1);
  EXPECT_EQ(confirmed, 0);
  // The driver's dialog cannot be made (no memory for its template after the
  // copy of the settings): a negative answer.
  win::global_fail_nth(2);
  int16_t answer = -1;
  confirmed = -1;
  const std::string trace =
      pgn_test::traced("window,alert", [&] { answer = printer_setup(&confirmed); });
  win::global_fail_nth(0);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(confirmed, 0);
  EXPECT_EQ(trace, "window: dialog 1: no template\n") << "no alert";
  // Letter had the second set-up opened on the profile's settings, or the
  // cancelled one kept its dialog's choice.
  EXPECT_EQ(page(), a4);
  // The default printer now of another driver: the settings are forgotten.
  ASSERT_TRUE(win::WriteProfileString("windows", "device", "Epson FX-80,EPSON9,LPT1:"));
  printer_profile_changed("windows");
  ASSERT_TRUE(win::WriteProfileString("windows", "device", kPrinter));
  printer_profile_changed("windows");
  EXPECT_EQ(page(), "print: start \"Pedagon\" 2550x3300 300");
}

TEST_F(PrintTest, SettingsChosenInTheSetUpAreKeptUntilTheDefaultPrinterChanges) {
  // Down in the paper list makes it A4; Enter is OK.
  start("wait 100\nkey Down\nwait 50\nkey Enter\nwait 5000\n");
  EXPECT_EQ(printer_setup(), 1);
  const auto page = [] {
    const std::string trace = print(1);
    return trace.substr(0, trace.find('\n'));
  };
  const std::string a4 = "print: start \"Pedagon\" 2480x3508 300";
  EXPECT_EQ(page(), a4);
  EXPECT_EQ(pages().at(0).media_box, "0 0 595.2 841.92");
  // Another section, or the same printer again, keeps them.
  printer_profile_changed("intl");
  printer_profile_changed("Windows");
  EXPECT_EQ(page(), a4);
  // Another default printer forgets them.
  ASSERT_TRUE(win::WriteProfileString("windows", "device", "Other PDF,PGNPRINT,C:\\PRINTS"));
  printer_profile_changed("intl");
  EXPECT_EQ(page(), a4) << "not told of the section that changed";
  printer_profile_changed(nullptr);
  EXPECT_EQ(page(), "print: start \"Pedagon\" 2550x3300 300");
}

TEST_F(PrintTest, TheSetUpNeedsTheBuiltInDriver) {
  start("wait 10000\n", 320, 240, "Epson FX-80,EPSON9,LPT1:");
  int16_t answer = -1;
  const std::string trace = pgn_test::traced("alert,module", [&] { answer = printer_setup(); });
  EXPECT_EQ(answer, 0);
  EXPECT_NE(trace.find(alert_36("Cannot load default printer. Please check your default printer "
                                "setting in the Control Panel")),
            std::string::npos)
      << trace;
  EXPECT_EQ(trace.find("module:"), std::string::npos) << "nothing is loaded: " << trace;
}

TEST_F(PrintTest, NoMemoryForTheSettingsIsAlert40) {
  start();
  win::global_fail_nth(1);
  int16_t answer = -1;
  const std::string trace = pgn_test::traced("alert", [&] { answer = printer_setup(); });
  win::global_fail_nth(0);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(trace,
            "alert: box \"Pedagon\": There is not enough memory to complete the operation.\n"
            "alert: button 1\n");
}

}  // namespace
