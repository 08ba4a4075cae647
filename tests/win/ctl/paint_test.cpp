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

}  // namespace
