// Template fonts and their dialog units, modeless dialogs, the arrow keys in
// groups of controls, owner-drawn buttons, icon statics, the painter seam of
// the controls' texts and the system icons (dialogs.rc: 20 and 21).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "win/kernel/resource.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

const win::ResourceTable& win_user_test_dialogs();

namespace {

using namespace win;

// The drawing side's stand-in: fonts are numbers, their deletions recorded.
constexpr uint32_t kFont = 0x1234;
struct FontLog {
  std::vector<std::string> asked;  // "8 Helv"
  std::vector<uint32_t> deleted;
  bool fail = false;
};
FontLog* fonts = nullptr;

bool fake_font(int point_size, const char* face, DialogFont* out) {
  fonts->asked.push_back(std::to_string(point_size) + " " + face);
  if (fonts->fail) return false;
  *out = {.font = kFont, .base_x = 6, .base_y = 13};
  return true;
}
BOOL fake_delete(uint32_t object) {
  fonts->deleted.push_back(object);
  return TRUE;
}

// A control that takes the arrow keys itself, recording them.
std::vector<WPARAM>* arrow_keys = nullptr;
LRESULT arrows_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_GETDLGCODE) return DLGC_WANTARROWS;
  if (message == WM_KEYDOWN && arrow_keys) arrow_keys->push_back(wp);
  return DefWindowProc(hwnd, message, wp, lp);
}

struct InitSeen {
  LPARAM param = 0;
  LRESULT font_at_init = -1;       // the dialog's WM_GETFONT in WM_INITDIALOG
  std::vector<std::string> draws;  // WM_DRAWITEM: "action state id (l,t,r,b)"
  std::vector<int> commands;
};
InitSeen* init_seen = nullptr;

BOOL groups_proc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG:
      init_seen->param = lp;
      init_seen->font_at_init = SendMessage(dialog, WM_GETFONT, 0, 0);
      return TRUE;
    case WM_DRAWITEM: {
      const auto* di = lparam_ptr<DRAWITEMSTRUCT>(lp);
      if (!di || di->CtlType != ODT_BUTTON) return FALSE;
      std::ostringstream o;
      o << di->itemAction << " " << di->itemState << " " << di->CtlID << " (" << di->rcItem.left
        << "," << di->rcItem.top << "," << di->rcItem.right << "," << di->rcItem.bottom << ")"
        << (di->hDC ? "" : " no DC");
      init_seen->draws.push_back(o.str());
      return TRUE;
    }
    case WM_COMMAND:
      init_seen->commands.push_back(wp);
      if (wp == 300 || wp == IDCANCEL) EndDialog(dialog, wp);
      return TRUE;
    default:
      return FALSE;
  }
}

class DialogFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    fonts = &font_log;
    init_seen = &seen;
    arrow_keys = &keys;
  }
  void TearDown() override {
    if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
    host.reset();
    user_set_dialog_font_fn(nullptr);
    user_set_gdi_delete_fn(nullptr);
    user_set_control_paint_fn(nullptr);
    resource_set_program_table(nullptr);
    fonts = nullptr;
    init_seen = nullptr;
    arrow_keys = nullptr;
  }

  void start(const std::string& script, bool with_fonts = true) {
    if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
    dialog = 0;
    host.reset();
    host = std::make_unique<UserTestHost>(script);
    ASSERT_TRUE(host->ok()) << host->error.message;
    resource_set_program_table(&win_user_test_dialogs());
    user_set_dialog_font_fn(with_fonts ? fake_font : nullptr);
    user_set_gdi_delete_fn(fake_delete);
    WNDCLASS wc;
    wc.lpfnWndProc = arrows_proc;
    wc.lpszClassName = "Arrows";
    ASSERT_NE(RegisterClass(&wc), 0);
    font_log = FontLog{};
    seen = InitSeen{};
    keys.clear();
  }

  // The caller's loop of a modeless dialog, until the script is over (and
  // closes the active window: the focus after the last key is kept).
  void pump() {
    MSG m;
    for (int guard = 0; guard < 10000; ++guard) {
      while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessage(dialog, &m)) {
          TranslateMessage(&m);
          DispatchMessage(&m);
        }
        if (m.message == WM_KEYUP) focus_after_keys = GetFocus();
      }
      if (user_input_over()) return;
      WaitMessageUntil(GetTickCount() + 1000);
    }
    FAIL() << "the script never ended";
  }

  RECT item_rect(int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dialog, id), &r);
    POINT p{r.left, r.top};
    ScreenToClient(dialog, &p);
    return {p.x, p.y, static_cast<int16_t>(p.x + r.right - r.left),
            static_cast<int16_t>(p.y + r.bottom - r.top)};
  }

  std::unique_ptr<UserTestHost> host;
  HWND dialog = 0;
  FontLog font_log;
  InitSeen seen;
  std::vector<WPARAM> keys;
  HWND focus_after_keys = 0;
};

std::string str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

TEST_F(DialogFonts, TheTemplateFontGivesItsUnitsAndGoesToEveryControl) {
  start("");
  dialog = CreateDialogParam(0, MAKEINTRESOURCE(20), 0, groups_proc, 0x5150);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(font_log.asked, std::vector<std::string>{"8 Helv"});
  // 6 x 13 base units: x * 6 / 4 and y * 13 / 8, rounded half away from zero.
  EXPECT_EQ(str(item_rect(201)), "6,33,36,53");  // 4,20 20x12: 32.5 -> 33, 19.5 -> 20
  EXPECT_EQ(str(item_rect(205)), "6,59,36,79");  // 4,36: 58.5 -> 59
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_EQ(str(client), "0,0,180,98");  // 120 x 60: 97.5 -> 98
  RECT mapped{4, 20, 24, 32};
  MapDialogRect(dialog, &mapped);
  EXPECT_EQ(str(mapped), "6,33,36,52");
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));  // the system font's, whatever the dialog's
  // The font is there before WM_INITDIALOG, on the dialog and on each control.
  EXPECT_EQ(seen.font_at_init, static_cast<LRESULT>(kFont));
  EXPECT_EQ(seen.param, 0x5150);
  for (int id : {100, 201, 204, 101})
    EXPECT_EQ(SendDlgItemMessage(dialog, id, WM_GETFONT, 0, 0), static_cast<LRESULT>(kFont)) << id;
  // The dialog owns its font: it goes with the dialog, once.
  DestroyWindow(dialog);
  EXPECT_EQ(font_log.deleted, std::vector<uint32_t>{kFont});
}

TEST_F(DialogFonts, WithoutAFontTheSystemFontsUnitsApply) {
  for (bool seam : {false, true}) {
    SCOPED_TRACE(seam);
    start("", seam);
    font_log.fail = true;  // with the seam: it cannot make the font
    dialog = CreateDialog(0, MAKEINTRESOURCE(20), 0, groups_proc);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(str(item_rect(201)), "8,40,48,64");
    EXPECT_EQ(seen.font_at_init, 0);
    EXPECT_EQ(SendDlgItemMessage(dialog, 201, WM_GETFONT, 0, 0), 0);
    DestroyWindow(dialog);
    EXPECT_TRUE(font_log.deleted.empty());
  }
}

TEST_F(DialogFonts, AModelessDialogIsShownAndTheCallersLoopDrivesIt) {
  trace_enable("window");
  testing::internal::CaptureStderr();
  start("wait 10\nkey Tab\nkey Esc\n");
  dialog = CreateDialog(0, MAKEINTRESOURCE(20), 0, groups_proc);
  std::string err = testing::internal::GetCapturedStderr();
  trace_disable("window");
  ASSERT_NE(dialog, 0u);
  EXPECT_NE(err.find("dialog 20 \"Groups\""), std::string::npos) << err;
  EXPECT_TRUE(IsWindowVisible(dialog));  // WS_VISIBLE in the template
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 201));
  pump();
  EXPECT_EQ(focus_after_keys, GetDlgItem(dialog, 202));
  // Esc, then the close at the end of the script.
  EXPECT_EQ(seen.commands, (std::vector<int>{IDCANCEL, IDCANCEL}));
  EXPECT_TRUE(IsWindow(dialog));  // only DestroyWindow ends a modeless dialog
  EXPECT_EQ(CreateDialog(0, MAKEINTRESOURCE(999), 0, groups_proc), 0u);
}

TEST_F(DialogFonts, ArrowsMoveWithinTheGroupSkippingDisabledAndHiddenControls) {
  struct Case {
    const char* keys;
    int start;  // the control with the focus first
    bool hide_b;
    int focus;         // after the keys
    size_t taken = 0;  // arrow keys that control 207 took itself
  };
  const Case cases[] = {
      {"key Right\n", 201, false, 202},
      {"key Down\n", 201, false, 202},
      {"key Right\nkey Right\n", 201, false, 204},             // C is disabled
      {"key Right\nkey Right\nkey Right\n", 201, false, 201},  // wraps within the group, not to E
      {"key Left\n", 201, false, 204},
      {"key Up\n", 201, false, 204},
      {"key Right\n", 201, true, 204},  // B is hidden
      {"key Left\n", 205, false, 207},
      {"key Right\nkey Right\nkey Right\n", 205, false, 207, 1},  // 207 takes them itself
      {"key Tab\nkey Tab\n", 201, false, 204},                    // Tab still walks the tab stops
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + std::to_string(c.start));
    start(std::string("wait 10\n") + c.keys);
    dialog = CreateDialog(0, MAKEINTRESOURCE(20), 0, groups_proc);
    ASSERT_NE(dialog, 0u);
    if (c.hide_b) ShowWindow(GetDlgItem(dialog, 202), SW_HIDE);
    SetFocus(GetDlgItem(dialog, c.start));
    pump();
    EXPECT_EQ(GetDlgCtrlID(focus_after_keys), c.focus);
    EXPECT_EQ(keys, std::vector<WPARAM>(c.taken, VK_RIGHT));
  }
}

TEST_F(DialogFonts, GroupAndTabWalks) {
  start("");
  dialog = CreateDialog(0, MAKEINTRESOURCE(20), 0, groups_proc);
  ASSERT_NE(dialog, 0u);
  auto item = [this](int id) { return GetDlgItem(dialog, id); };
  auto id_of = [](HWND h) { return GetDlgCtrlID(h); };
  EXPECT_EQ(id_of(GetNextDlgGroupItem(dialog, item(201), FALSE)), 202);
  EXPECT_EQ(id_of(GetNextDlgGroupItem(dialog, item(201), TRUE)), 204);
  EXPECT_EQ(id_of(GetNextDlgGroupItem(dialog, item(207), FALSE)), 205);
  // A group of one control answers that control.
  EXPECT_EQ(id_of(GetNextDlgGroupItem(dialog, item(100), FALSE)), 100);
  EXPECT_EQ(GetNextDlgGroupItem(dialog, dialog, FALSE), 0u);
  EnableWindow(item(202), FALSE);
  EnableWindow(item(204), FALSE);
  EXPECT_EQ(id_of(GetNextDlgGroupItem(dialog, item(201), FALSE)), 201);
  EXPECT_EQ(id_of(GetNextDlgTabItem(dialog, item(201), FALSE)), 205);
  EXPECT_EQ(id_of(GetNextDlgTabItem(dialog, item(201), TRUE)), 207);
}

TEST_F(DialogFonts, AnOwnerDrawnButtonAsksItsParentToDrawIt) {
  // The button is at 20,10 - 100,34 on the screen.
  start("wait 10\nclick 60 20\n");
  EXPECT_EQ(DialogBox(0, MAKEINTRESOURCE(21), 0, groups_proc), 300);
  // Focused as the dialog becomes active, drawn whole when shown; pushed,
  // and let go.
  const std::string focus = "4 16 300 (0,0,80,24)";
  const std::string all = "1 16 300 (0,0,80,24)";
  const std::string pushed = "2 17 300 (0,0,80,24)";
  const std::string released = "2 16 300 (0,0,80,24)";
  EXPECT_EQ(seen.draws, (std::vector<std::string>{focus, all, pushed, released}));
  EXPECT_EQ(seen.commands, std::vector<int>{300});
}

TEST_F(DialogFonts, AnIconStaticKeepsItsIconAtTheIconsSize) {
  start("");
  HWND parent = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, 0, 0, 0, nullptr);
  HWND icon = CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE | SS_ICON, 10, 10, 5, 5, parent, 0,
                           0, nullptr);
  HWND text =
      CreateWindow("STATIC", "x", WS_CHILD | WS_VISIBLE, 10, 50, 5, 5, parent, 0, 0, nullptr);
  HICON hand = LoadIcon(0, IDI_HAND), question = LoadIcon(0, IDI_QUESTION);
  ASSERT_NE(hand, 0u);
  EXPECT_EQ(SendMessage(icon, STM_SETICON, static_cast<WPARAM>(hand), 0), 0);
  EXPECT_EQ(SendMessage(icon, STM_SETICON, static_cast<WPARAM>(question), 0),
            static_cast<LRESULT>(hand));
  EXPECT_EQ(SendMessage(icon, STM_GETICON, 0, 0), static_cast<LRESULT>(question));
  RECT r;
  GetClientRect(icon, &r);
  EXPECT_EQ(str(r), "0,0,32,32");
  // A text static takes no icon.
  EXPECT_EQ(SendMessage(text, STM_SETICON, static_cast<WPARAM>(hand), 0), 0);
  EXPECT_EQ(SendMessage(text, STM_GETICON, 0, 0), 0);
  // Fonts are kept per control; a non-zero low word of lParam repaints.
  SendMessage(text, WM_SETFONT, 0x2222, 0);
  EXPECT_EQ(SendMessage(text, WM_GETFONT, 0, 0), 0x2222);
  EXPECT_EQ(SendMessage(icon, WM_GETFONT, 0, 0), 0);
  DestroyWindow(parent);
}

// What the painter is handed.
std::vector<std::string>* painted = nullptr;
void fake_painter(const ControlPaint& p) {
  std::ostringstream o;
  o << static_cast<int>(p.look) << " \"" << p.text << "\" " << str(p.rect) << " font " << p.font
    << " icon " << p.icon << (p.pushed ? " pushed" : "") << (p.focused ? " focused" : "")
    << (p.enabled ? "" : " disabled") << (p.dc ? "" : " no DC");
  painted->push_back(o.str());
}

TEST_F(DialogFonts, ThePainterGetsEachControlsTextFontAndFace) {
  start("");
  std::vector<std::string> log;
  painted = &log;
  user_set_control_paint_fn(fake_painter);
  HWND parent = CreateWindow("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, 0, 0, 0, nullptr);
  HWND plain =
      CreateWindow("BUTTON", "&Plain", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, parent, 0, 0, nullptr);
  CreateWindow("BUTTON", "Def", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_DEFPUSHBUTTON, 70, 0, 60,
               20, parent, 0, 0, nullptr);
  CreateWindow("STATIC", "Some text", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 30, 100, 16, parent, 0,
               0, nullptr);
  HWND icon = CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE | SS_ICON, 0, 60, 32, 32, parent, 0,
                           0, nullptr);
  SendMessage(plain, WM_SETFONT, 0x3333, 0);
  SendMessage(icon, STM_SETICON, static_cast<WPARAM>(LoadIcon(0, IDI_ASTERISK)), 0);
  SetFocus(plain);
  UpdateWindow(parent);
  std::vector<std::string> expected = {
      "1 \"\" 0,0,300,200 font 0 icon 0",  // the parent, a static too
      // A one-pixel frame and the bevel: the face is 2..57 x 2..17.
      "0 \"&Plain\" 2,2,57,17 font 13107 icon 0 focused",
      // The default button's frame is two pixels.
      "0 \"Def\" 3,3,56,16 font 0 icon 0 disabled",
      "1 \"Some text\" 0,0,100,16 font 0 icon 0",
      "2 \"\" 0,0,32,32 font 0 icon " + std::to_string(IDI_ASTERISK_ID),
  };
  EXPECT_EQ(log, expected);
  // Pushed, the label moves down and right by a pixel.
  log.clear();
  SendMessage(plain, WM_KEYDOWN, VK_SPACE, 0);
  UpdateWindow(parent);
  EXPECT_EQ(log,
            std::vector<std::string>{"0 \"&Plain\" 3,3,58,18 font 13107 icon 0 pushed focused"});
  painted = nullptr;
  DestroyWindow(parent);
}

TEST_F(DialogFonts, TheSystemIconsAreThirtyTwoSquareWithAMask) {
  start("");
  const WORD ids[] = {IDI_APPLICATION_ID, IDI_HAND_ID, IDI_QUESTION_ID, IDI_EXCLAMATION_ID,
                      IDI_ASTERISK_ID};
  for (WORD id : ids) {
    SCOPED_TRACE(id);
    HICON icon = LoadIcon(0, MAKEINTRESOURCE(id));
    ASSERT_EQ(icon, id);
    const IconImage* image = user_icon_image(icon);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 32);
    ASSERT_EQ(image->colors.size(), 1024u);
    ASSERT_EQ(image->opaque.size(), 1024u);
    EXPECT_FALSE(image->opaque[0]);  // the corners show what lies below
    EXPECT_FALSE(image->opaque[1023 - 31]);
    EXPECT_TRUE(image->opaque[16 * 32 + 16]);
  }
  auto at = [](WORD id, int x, int y) {
    const IconImage* image = user_icon_image(id);
    return image->opaque[y * 32 + x] ? image->colors[y * 32 + x] : 0xFFFFFFFFu;
  };
  EXPECT_EQ(at(IDI_HAND_ID, 16, 16), RGB(255, 255, 255));  // the cross on the red disc
  EXPECT_EQ(at(IDI_HAND_ID, 16, 6), RGB(255, 0, 0));
  EXPECT_EQ(at(IDI_EXCLAMATION_ID, 16, 14), RGB(0, 0, 0));  // the mark on the yellow triangle
  EXPECT_EQ(at(IDI_EXCLAMATION_ID, 11, 24), RGB(255, 255, 0));
  EXPECT_EQ(at(IDI_ASTERISK_ID, 16, 18), RGB(0, 0, 255));
  EXPECT_EQ(at(IDI_ASTERISK_ID, 8, 16), RGB(255, 255, 255));
  EXPECT_EQ(user_icon_image(0), nullptr);
  EXPECT_EQ(user_icon_image(IDI_ASTERISK_ID + 1), nullptr);
  EXPECT_EQ(LoadIcon(0, MAKEINTRESOURCE(999)), 0u);
}

}  // namespace
