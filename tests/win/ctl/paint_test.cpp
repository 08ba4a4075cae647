// The texts and icons of buttons and statics as the controls' painter
// draws them in a dialog's template font (the test font shipped with the
// drawing tests stands in for every face).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/screenshot.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/resource.h"
#include "win/user/testhost.h"

const win::ResourceTable& win_ctl_test_paint_dialogs();

namespace {

using namespace win;

class PaintedControls : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<UserTestHost>("");
    gdi_attach();
    gdi_set_font_catalogue(catalogue.get());
    ctl_attach();
    resource_set_program_table(&win_ctl_test_paint_dialogs());
  }
  void TearDown() override {
    resource_set_program_table(nullptr);
    gdi_set_font_catalogue(nullptr);
    gdi_detach();
    host.reset();
  }
  void golden(const std::string& name, HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    auto c = pgn_test::compare_screenshot(host->screen, r.left, r.top, r.right - r.left,
                                          r.bottom - r.top, PGN_CTL_GOLDEN "/" + name + ".png",
                                          PGN_CTL_OUT);
    EXPECT_TRUE(c.ok()) << c.message;
  }

  std::unique_ptr<UserTestHost> host;
  std::unique_ptr<FontCatalogue> catalogue = gdi_list_catalogue(
      {{.family = "Pgn Test Sans", .path = PGN_CTL_FONTS "/LiberationSans-Regular.ttf"}});
};

BOOL plain_proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST_F(PaintedControls, ADialogWithADefaultButtonADisabledOneATextAndAnIcon) {
  HWND dialog = CreateDialog(0, MAKEINTRESOURCE(30), 0, plain_proc);
  ASSERT_NE(dialog, 0u);
  SendDlgItemMessage(dialog, 101, STM_SETICON, static_cast<WPARAM>(LoadIcon(0, IDI_EXCLAMATION)),
                     0);
  // The focus on the default button: its label in a focus rectangle.
  SetFocus(GetDlgItem(dialog, IDOK));
  UpdateWindow(dialog);
  golden("painted_dialog", dialog);
  // Pushed, the label moves with the face.
  SendDlgItemMessage(dialog, IDOK, WM_KEYDOWN, VK_SPACE, 0);
  UpdateWindow(dialog);
  golden("painted_dialog_pushed", dialog);
  DestroyWindow(dialog);
}

// The drawing side makes a template's "Helv" 8: bold, 11 pixels of
// character height (8 points on 96 dpi, rounded), and the dialog's units
// from it: half the average letter width rounded up, and the font's height.
TEST_F(PaintedControls, ATemplateFontIsBoldAtItsPointSizeAndGivesTheDialogUnits) {
  HWND dialog = CreateDialog(0, MAKEINTRESOURCE(30), 0, plain_proc);
  ASSERT_NE(dialog, 0u);
  auto font = static_cast<HFONT>(SendMessage(dialog, WM_GETFONT, 0, 0));
  ASSERT_NE(font, 0u);
  EXPECT_EQ(SendDlgItemMessage(dialog, IDOK, WM_GETFONT, 0, 0), static_cast<LRESULT>(font));
  LOGFONT lf{};
  ASSERT_EQ(GetObject(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(lf.lfHeight, -11);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_STREQ(lf.lfFaceName, "Helv");
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(dc, &tm));
  SIZE letters;
  ASSERT_TRUE(
      GetTextExtentPoint(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters));
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  EXPECT_EQ(tm.tmHeight, 12);
  EXPECT_EQ(letters.cx, 374);
  // 4 x 8 dialog units are one base unit each way: 7 x 12 pixels.
  RECT r{0, 0, 4, 8};
  MapDialogRect(dialog, &r);
  EXPECT_EQ(r.right, (letters.cx / 26 + 1) / 2);
  EXPECT_EQ(r.right, 7);
  EXPECT_EQ(r.bottom, tm.tmHeight);
  // The system font's base units stay the program's.
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
  DestroyWindow(dialog);
}

}  // namespace
