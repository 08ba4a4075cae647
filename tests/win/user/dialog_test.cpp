// Modal dialogs from templates compiled by pgn_rc (dialogs.rc here, and the
// player's "Change Disk" dialog 1101), driven by headless input scripts.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "resources/player_resources.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

const win::ResourceTable& win_user_test_dialogs();

namespace {

using namespace win;
using Strings = std::vector<std::string>;

// What the dialog procedure saw, and what it does.
struct Seen {
  HWND owner = 0;
  LPARAM init_param = 0;
  HWND init_focus = 0;  // WM_INITDIALOG's wParam
  std::vector<int> commands;
  std::vector<bool> owner_enabled;  // at each command
  std::vector<HWND> focus;          // at each command
  std::string item_text;            // item 100 at WM_INITDIALOG, before and after a change
  std::string item_changed;
  std::string caption;
  RECT window{};
  bool focus_static = false;  // WM_INITDIALOG puts the focus on item 100 and answers FALSE
};
Seen* seen = nullptr;

BOOL test_proc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG: {
      seen->init_param = lp;
      seen->init_focus = static_cast<HWND>(wp);
      char buf[128];
      GetDlgItemText(dialog, 100, buf, sizeof buf);
      seen->item_text = buf;
      GetWindowText(dialog, buf, sizeof buf);
      seen->caption = buf;
      GetWindowRect(dialog, &seen->window);
      if (seen->focus_static) {
        SetFocus(GetDlgItem(dialog, 100));
        return FALSE;
      }
      return TRUE;
    }
    case WM_COMMAND:
      seen->commands.push_back(wp);
      seen->owner_enabled.push_back(IsWindowEnabled(seen->owner) != FALSE);
      seen->focus.push_back(GetFocus());
      if (wp == IDOK || wp == IDCANCEL || wp == 200) EndDialog(dialog, wp);
      return TRUE;
    default:
      return FALSE;
  }
}

// The "window" trace lines about dialogs.
class DialogTrace {
 public:
  DialogTrace() {
    trace_enable("window");
    testing::internal::CaptureStderr();
  }
  ~DialogTrace() {
    if (!taken_) testing::internal::GetCapturedStderr();
    trace_disable("window");
  }
  Strings take() {
    taken_ = true;
    std::istringstream in(testing::internal::GetCapturedStderr());
    Strings out;
    for (std::string line; std::getline(in, line);)
      if (line.find(": dialog ") != std::string::npos ||
          line.find(": end dialog ") != std::string::npos)
        out.push_back(line);
    return out;
  }

 private:
  bool taken_ = false;
};

LRESULT owner_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  return DefWindowProc(hwnd, message, wp, lp);
}

class Dialogs : public ::testing::Test {
 protected:
  void TearDown() override {
    host.reset();
    resource_set_program_table(nullptr);
    seen = nullptr;
  }

  // A fresh layer playing the script, with a visible, active owner.
  void start(const std::string& script, const ResourceTable& table = win_user_test_dialogs()) {
    host.reset();
    host = std::make_unique<UserTestHost>(script);
    ASSERT_TRUE(host->ok()) << host->error.message;
    resource_set_program_table(&table);
    WNDCLASS wc;
    wc.lpfnWndProc = owner_proc;
    wc.lpszClassName = "Owner";
    ASSERT_NE(RegisterClass(&wc), 0);
    owner = CreateWindow("Owner", "Owner", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 640, 480,
                         0, 0, 0, nullptr);
    ASSERT_NE(owner, 0u);
    SetActiveWindow(owner);
    state = Seen{};
    state.owner = owner;
    seen = &state;
  }

  int run(WORD id, LPARAM param = 0x12345678) {
    return DialogBoxParam(0, MAKEINTRESOURCE(id), owner, test_proc, param);
  }

  std::unique_ptr<UserTestHost> host;
  HWND owner = 0;
  Seen state;
};

// Template 10's buttons on the screen (its client area is at 20, 40; dialog
// units are 2 pixels each way).
constexpr const char* kFirst = "58 92";
constexpr const char* kOk = "122 92";
constexpr const char* kCancel = "186 92";

TEST_F(Dialogs, EscapeEndsWithCancelAndTheOwnerIsDisabledMeanwhile) {
  start("wait 10\nkey Esc\n");
  EXPECT_EQ(run(10), IDCANCEL);
  EXPECT_EQ(state.commands, std::vector<int>{IDCANCEL});
  EXPECT_EQ(state.owner_enabled, std::vector<bool>{false});
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(FindWindow("#32770", nullptr), 0u);  // the dialog is gone
}

TEST_F(Dialogs, InitDialogGetsTheParameterAndTheFirstTabStop) {
  start("wait 10\nkey Esc\n");
  EXPECT_EQ(run(10, 0x7FFF0042), IDCANCEL);
  EXPECT_EQ(state.init_param, 0x7FFF0042);
  EXPECT_NE(state.init_focus, 0u);
  EXPECT_EQ(GetDlgCtrlID(state.init_focus), 0);  // the dialog and its items are gone
  ASSERT_EQ(state.focus.size(), 1u);
  EXPECT_EQ(state.focus[0], state.init_focus);  // TRUE put the focus there
  EXPECT_EQ(state.item_text, "Name:");
  EXPECT_EQ(state.caption, "Test");
}

TEST_F(Dialogs, EnterSendsTheFocusedPushButtonOrTheDefaultOrIdOk) {
  struct Case {
    const char* script;
    WORD dialog;
    bool focus_static;
    int result;
  };
  const Case cases[] = {
      {"wait 10\nkey Enter\n", 10, false, 200},   // the focused push button
      {"wait 10\nkey Enter\n", 10, true, IDOK},   // the default push button
      {"wait 10\nkey Enter\n", 11, false, IDOK},  // no button at all: IDOK
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    start(c.script);
    state.focus_static = c.focus_static;
    EXPECT_EQ(run(c.dialog), c.result);
    EXPECT_EQ(state.commands, std::vector<int>{c.result});
  }
}

TEST_F(Dialogs, AClickOnAButtonEndsWithItsId) {
  const std::pair<const char*, int> cases[] = {{kFirst, 200}, {kOk, IDOK}, {kCancel, IDCANCEL}};
  for (const auto& [at, id] : cases) {
    SCOPED_TRACE(at);
    start(std::string("wait 10\nclick ") + at + "\n");
    EXPECT_EQ(run(10), id);
    EXPECT_EQ(state.commands, std::vector<int>{id});
  }
  // A press released outside the button is no click; the disabled button
  // takes no click at all.
  start(std::string("wait 10\ndown ") + kOk + "\nup 400 400\nclick 58 120\nkey Esc\n");
  EXPECT_EQ(run(10), IDCANCEL);
  EXPECT_EQ(state.commands, std::vector<int>{IDCANCEL});
}

TEST_F(Dialogs, TabMovesTheFocusOverTheTabStopsAndSpacePressesTheButton) {
  const std::pair<const char*, int> cases[] = {
      {"key Space", 200},
      {"key Tab\nkey Space", IDOK},
      {"key Tab\nkey Tab\nkey Enter", IDCANCEL},
      {"key Tab\nkey Tab\nkey Tab\nkey Enter", 200},  // the disabled button is passed by
      {"key Shift+Tab\nkey Enter", IDCANCEL},
  };
  for (const auto& [keys, id] : cases) {
    SCOPED_TRACE(keys);
    start(std::string("wait 10\n") + keys + "\n");
    EXPECT_EQ(run(10), id);
  }
}

TEST_F(Dialogs, TheCloseBoxAndTheEndOfTheScriptCancel) {
  start("wait 10\nclose\n");
  EXPECT_EQ(run(10), IDCANCEL);
  EXPECT_EQ(state.commands, std::vector<int>{IDCANCEL});
  start("wait 10\n");
  EXPECT_EQ(run(10), IDCANCEL);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

// A dialog that only ends when the script is over, though a periodic
// timer runs on its owner and another on itself (which would give up with
// 99 after a thousand ticks).
int ticks = 0;
BOOL timer_proc(HWND dialog, UINT message, WPARAM wp, LPARAM) {
  if (message == WM_INITDIALOG) SetTimer(dialog, 1, 50, nullptr);
  if (message == WM_TIMER && wp == 1 && ++ticks == 1000) EndDialog(dialog, 99);
  return message == WM_INITDIALOG;
}

TEST_F(Dialogs, TheEndOfTheScriptEndsTheDialogWhileTimersRun) {
  start("wait 500\n");
  SetTimer(owner, 7, 100, nullptr);
  ticks = 0;
  EXPECT_EQ(DialogBoxParam(0, MAKEINTRESOURCE(10), owner, timer_proc, 0), IDCANCEL);
  EXPECT_GE(ticks, 9);  // the timer ran while the script waited
  EXPECT_LT(ticks, 1000);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

// Template 13's letters. "Typing" takes characters and tells them.
std::string typed;
LRESULT typing_proc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_GETDLGCODE) return DLGC_WANTCHARS;
  if (message == WM_CHAR) typed += static_cast<char>(wp);
  return DefWindowProc(hwnd, message, wp, lp);
}
Strings* letter_log = nullptr;
BOOL letters_proc(HWND dialog, UINT message, WPARAM wp, LPARAM) {
  if (message == WM_COMMAND && letter_log)
    letter_log->push_back(std::to_string(wp) + " focus " +
                          std::to_string(GetDlgCtrlID(GetFocus())));
  if (message == WM_COMMAND && wp == IDCANCEL) EndDialog(dialog, IDCANCEL);
  return message == WM_INITDIALOG;
}

class Letters : public Dialogs {
 protected:
  void begin(const std::string& script) {
    start(script);
    WNDCLASS wc;
    wc.lpfnWndProc = typing_proc;
    wc.lpszClassName = "Typing";
    RegisterClass(&wc);
    typed.clear();
    log.clear();
    letter_log = &log;
  }
  void TearDown() override {
    letter_log = nullptr;
    Dialogs::TearDown();
  }
  Strings log;
};

TEST_F(Letters, AMarkedLetterPressesItsButtonOrMovesPastItsText) {
  struct Case {
    const char* script;
    Strings commands;
    const char* typed;
    int focus;  // at the end
  };
  const Case cases[] = {
      {"type r", {"201 focus 200"}, "", 200},  // pressed where the focus is
      {"type R", {"201 focus 200"}, "", 200},
      {"key Alt+R", {"201 focus 200"}, "", 200},
      {"type f", {"200 focus 200"}, "", 200},
      {"type qb", {}, "", 200},          // a disabled button, a text without prefixes, "&&"
      {"type n\ntype f", {}, "f", 101},  // the control after the text takes the letter
      {"type n\nkey Alt+F", {"200 focus 101"}, "", 101},            // with Alt it is the dialog's
      {"type n\nkey Enter", {"1 focus 101"}, "", 101},              // the template's default again
      {"key Tab\nkey Tab\nkey Enter", {"201 focus 201"}, "", 201},  // the focused push button
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    begin(std::string("wait 10\n") + c.script + "\n");
    EXPECT_EQ(DialogBoxParam(0, MAKEINTRESOURCE(13), owner, letters_proc, 0), IDCANCEL);
    // The script's end is the dialog's Cancel, where the focus then is.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "2 focus " + std::to_string(c.focus));
    log.pop_back();
    EXPECT_EQ(log, c.commands);
    EXPECT_EQ(typed, c.typed);
  }
}

// The push buttons drawn with the thick frame (BS_DEFPUSHBUTTON), as the
// focus moves.
TEST_F(Letters, TheDefaultFrameFollowsTheFocusAmongPushButtons) {
  begin("");
  HWND d = CreateDialog(0, MAKEINTRESOURCE(13), owner, letters_proc);
  ASSERT_NE(d, 0u);
  ShowWindow(d, SW_SHOW);
  auto defaults = [d] {
    std::vector<int> ids;
    for (int id : {200, IDOK, 201, 202})
      if ((GetWindowLong(GetDlgItem(d, id), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) {
        ids.push_back(id);
        EXPECT_TRUE(SendDlgItemMessage(d, id, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
      }
    return ids;
  };
  const std::pair<int, std::vector<int>> steps[] = {
      {200, {200}},  {201, {201}},  // push buttons: the focused one
      {101, {IDOK}},                // another control: the template's default
      {202, {202}},  {IDOK, {IDOK}}, {202, {202}},
  };
  for (const auto& [focus, expected] : steps) {
    SCOPED_TRACE(focus);
    SetFocus(GetDlgItem(d, focus));
    EXPECT_EQ(GetFocus(), GetDlgItem(d, focus));
    EXPECT_EQ(defaults(), expected);
  }
  // Leaving the dialog, the frame stays where it was.
  SetFocus(owner);
  EXPECT_EQ(defaults(), std::vector<int>{202});
  DestroyWindow(d);
}

BOOL quit_proc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_INITDIALOG) PostQuitMessage(3);
  return test_proc(dialog, message, wp, lp);
}

BOOL throwing_proc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_COMMAND) throw std::runtime_error("internal error");
  return test_proc(dialog, message, wp, lp);
}

TEST_F(Dialogs, AQuitEndsTheDialogAndStaysForTheProgramsLoop) {
  start("wait 10\nkey Enter\n");
  EXPECT_EQ(DialogBoxParam(0, MAKEINTRESOURCE(10), owner, quit_proc, 0), IDCANCEL);
  EXPECT_EQ(state.commands, std::vector<int>{});
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, 0, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 3);
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(Dialogs, AnExceptionLeavesNoDialogAndTheOwnerEnabled) {
  start("wait 10\nkey Esc\n");
  EXPECT_THROW(DialogBoxParam(0, MAKEINTRESOURCE(10), owner, throwing_proc, 0), std::runtime_error);
  EXPECT_EQ(FindWindow("#32770", nullptr), 0u);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(Dialogs, AMissingOrUnmadeTemplateGivesMinusOne) {
  start("");
  DialogTrace trace;
  EXPECT_EQ(run(999), -1);
  EXPECT_EQ(DialogBoxParam(0, "NOSUCH", owner, test_proc, 0), -1);
  EXPECT_EQ(run(12), -1);
  EXPECT_EQ(trace.take(),
            (Strings{"window: dialog 999: no template", "window: dialog NOSUCH: no template",
                     "window: dialog 12: cannot be made"}));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(state.commands, std::vector<int>{});
}

TEST_F(Dialogs, ItemsByIdAndDialogUnits) {
  start("");
  EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
  HWND dialog = CreateWindow("#32770", "D", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, nullptr);
  HWND item = CreateWindow("STATIC", "abc", WS_CHILD, 0, 0, 10, 10, dialog, 7, 0, nullptr);
  EXPECT_EQ(GetDlgItem(dialog, 7), item);
  EXPECT_EQ(GetDlgItem(dialog, 8), 0u);
  EXPECT_EQ(GetDlgCtrlID(item), 7);
  EXPECT_EQ(GetDlgCtrlID(dialog), 0);
  char buf[8] = "zzz";
  EXPECT_EQ(GetDlgItemText(dialog, 8, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  SetDlgItemText(dialog, 7, "a longer text");
  EXPECT_EQ(GetDlgItemText(dialog, 7, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "a longe");
  EXPECT_EQ(SendDlgItemMessage(dialog, 7, WM_GETTEXTLENGTH, 0, 0), 13);
  EXPECT_EQ(SendDlgItemMessage(dialog, 8, WM_GETTEXTLENGTH, 0, 0), 0);
  EXPECT_EQ(SendDlgItemMessage(dialog, 7, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  RECT r{4, 8, 10, 12};
  MapDialogRect(dialog, &r);
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.top, 16);
  EXPECT_EQ(r.right, 20);
  EXPECT_EQ(r.bottom, 24);
  EXPECT_EQ(EndDialog(dialog, 1), FALSE);  // not a modal dialog
}

// The player's "Change Disk" dialog, as the file layer shows it.
BOOL change_disk_proc(HWND dialog, UINT message, WPARAM wp, LPARAM lp) {
  BOOL r = test_proc(dialog, message, wp, lp);
  if (message == WM_INITDIALOG) {
    SetDlgItemText(dialog, 100, "Cannot find COURSE.PGM, Please insert in drive A:");
    char buf[128];
    GetDlgItemText(dialog, 100, buf, sizeof buf);
    seen->item_changed = buf;
  }
  return r;
}

TEST_F(Dialogs, ChangeDiskIsCentredAndEndsWithOkOrCancel) {
  // Its client area is 480 x 128 pixels, centred on the 640 x 480 screen;
  // Cancel's middle is at (298, 94) in it.
  RECT frame{0, 0, 480, 128};
  AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  int left = (640 - width) / 2, top = (480 - height) / 2;
  std::string cancel =
      std::to_string(left - frame.left + 298) + " " + std::to_string(top - frame.top + 94);
  const std::pair<std::string, int> cases[] = {{"key Enter", IDOK},
                                               {"key Esc", IDCANCEL},
                                               {"click " + cancel, IDCANCEL},
                                               {"key Tab\nkey Enter", IDCANCEL}};
  for (const auto& [input, id] : cases) {
    SCOPED_TRACE(input);
    start("wait 10\n" + input + "\n", pgn_player_resources_table());
    DialogTrace trace;
    EXPECT_EQ(DialogBoxParam(kProgramInstance, MAKEINTRESOURCE(1101), owner, change_disk_proc, 0),
              id);
    EXPECT_EQ(trace.take(),
              (Strings{"window: dialog 1101 \"Change Disk\"",
                       "window: end dialog 1101 \"Change Disk\" " + std::to_string(id)}));
    EXPECT_EQ(state.caption, "Change Disk");
    EXPECT_EQ(state.item_text, "Cannot find %Fs, Please insert in drive %c:");
    EXPECT_EQ(state.item_changed, "Cannot find COURSE.PGM, Please insert in drive A:");
    EXPECT_EQ(state.window.left, left);
    EXPECT_EQ(state.window.top, top);
    EXPECT_EQ(state.window.right - state.window.left, width);
    EXPECT_EQ(state.owner_enabled, std::vector<bool>{false});
    EXPECT_TRUE(IsWindowEnabled(owner));
  }
}

}  // namespace
