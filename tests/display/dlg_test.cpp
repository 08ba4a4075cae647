// Framework dialogs over a test handler for dialog 100 (and 102, a tool
// dialog): the requests of their creation and closing, the translation of
// control notifications, the default answers and the control calls.
#include "display/dlg.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/context.h"
#include "core/frame/main.h"
#include "core/frame/open.h"
#include "core/mem/mem.h"
#include "display/windoid.h"
#include "display/wnd.h"
#include "resources/player_resources.h"
#include "tests/support/traced.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/global.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

const win::ResourceTable& display_test_dialogs();

namespace {

using Strings = std::vector<std::string>;

// What the handler saw, and what it answers.
struct Handler {
  std::map<int16_t, int32_t> answers;  // by code; the default answer otherwise
  std::map<int16_t, int32_t> kinds;    // DLG_QUERY_KIND's answer by dialog id
  std::vector<std::pair<int16_t, DialogEvent>> seen;
  int32_t data_size = 0;
  bool create_data = false;  // answers DLG_CREATE_DATA with a block
  // Runs first; an answer it gives is the handler's.
  std::function<std::optional<int32_t>(int16_t, DialogEvent*)> act;
};
Handler* handler = nullptr;

int32_t test_handler(int16_t code, DialogEvent* e) {
  handler->seen.emplace_back(code, *e);
  if (handler->act)
    if (std::optional<int32_t> answer = handler->act(code, e)) return *answer;
  if (code == DLG_QUERY_KIND && handler->kinds.count(e->id)) return handler->kinds[e->id];
  if (code == DLG_DATA_SIZE) return handler->data_size;
  if (code == DLG_CREATE_DATA && handler->create_data) {
    MemBlockRef block = mem_alloc(16, MEM_MOVABLE);
    e->value1 = static_cast<int32_t>(win::GlobalHandle(block));
    return 1;
  }
  auto it = handler->answers.find(code);
  if (it != handler->answers.end()) return it->second;
  return dlg_default_handler(code, e);
}

win::HWND test_main = 0;

// The main window stays when the script's end asks the program to close.
win::LRESULT main_proc(win::HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (message == win::WM_CLOSE) return 0;
  return win::DefWindowProc(hwnd, message, wp, lp);
}
// The program's own context (later tests rely on it), with the test's
// window as the presentation window while there is one.
const PieceContext kContext{
    .piece = []() -> const FileSpecRoot* { return open_current_piece.piece; },
    .piece_open = open_piece_is_open,
    .world = []() -> int16_t { return open_current_piece.world; },
    .window = []() -> win::HWND { return test_main ? test_main : main_window(); },
};

int erasures = 0;
win::WNDPROC button_proc = nullptr;
win::LRESULT counting_proc(win::HWND hwnd, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (message == win::WM_ERASEBKGND) ++erasures;
  return win::CallWindowProc(button_proc, hwnd, message, wp, lp);
}

Strings lines_of(const std::string& text) {
  Strings out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class DlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win::trace_disable("alert,window,dialog,stub");
    host_ = std::make_unique<win::UserTestHost>("wait 1000\n");
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    win::ctl_attach();
    win::resource_set_program_table(&display_test_dialogs());
    ASSERT_EQ(wnd_list_init(), 1);
    ASSERT_EQ(dlg_register_classes(), 1);
    ASSERT_EQ(dlg_register_classes(), 1) << "registered once";
    handler = &handler_;
    dlg_set_handler(100, test_handler);
    dlg_set_handler(102, test_handler);
  }
  void TearDown() override {
    if (test_main && win::IsWindow(test_main)) win::DestroyWindow(test_main);
    test_main = 0;
    handler = nullptr;
    dlg_reset();
    wnd_list_term();
    win::gdi_detach();
    host_.reset();
    pgn_player_resources_register();
  }
  // The codes the handler was asked, in order, from `from` on.
  Strings codes(size_t from = 0) const {
    Strings out;
    for (size_t i = from; i < handler_.seen.size(); ++i) {
      const auto& [code, e] = handler_.seen[i];
      std::string s = std::to_string(code);
      if (code == DLG_COMMAND) s += " " + std::to_string(e.control) + "/" + std::to_string(e.kind);
      out.push_back(s);
    }
    return out;
  }

  // A presentation window of 400 x 300 pixels at (10, 20) of the screen.
  void make_main() {
    win::WNDCLASS wc{};
    wc.lpfnWndProc = main_proc;
    wc.lpszClassName = "DlgTestMain";
    win::RegisterClass(&wc);
    test_main = win::CreateWindow("DlgTestMain", "Main", win::WS_POPUP | win::WS_VISIBLE, 10, 20,
                                  400, 300, 0, 0, win::kProgramInstance, nullptr);
    ASSERT_NE(test_main, 0u);
    piece_context_install(&kContext);
  }
  int count(int16_t code) const {
    int n = 0;
    for (const auto& [c, e] : handler_.seen) n += c == code;
    return n;
  }

  Handler handler_;
  std::unique_ptr<win::UserTestHost> host_;
};

}  // namespace

// Creating asks for the create data and the instance size at WM_CREATE,
// whether the dialog leaves the others alone, its place, then the create
// and init requests in turn and, once it shows, DLG_SHOWN; closing with OK
// asks the kind, then DLG_CLOSING and DLG_DESTROY. Traced on "dialog" with the DLG_ names.
TEST_F(DlgTest, ACreateAndACloseSendTheirRequestsInOrder) {
  handler_.data_size = 12;
  handler_.create_data = true;
  win::HWND dialog = 0;
  const std::string created = pgn_test::traced("dialog", [&] {
    const win::POINT at{30, 40};
    dialog = dlg_open(100, 42, &at, 7);
  });
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(lines_of(created),
            (Strings{"dialog: 100 DLG_CREATE_DATA", "dialog: 100 DLG_DATA_SIZE",
                     "dialog: 100 DLG_QUERY_KIND", "dialog: 100 DLG_PLACE", "dialog: 100 DLG_MOVED",
                     "dialog: 100 DLG_CREATE", "dialog: 100 DLG_LOAD_TABS", "dialog: 100 DLG_INIT",
                     "dialog: 100 DLG_FINISH_INIT", "dialog: 100 DLG_INITED",
                     "dialog: 100 DLG_COMMAND", "dialog: 100 DLG_SHOWN"}))
      << "the list's focus notice comes as the dialog shows";
  EXPECT_TRUE(win::IsWindowVisible(dialog));
  EXPECT_EQ(dlg_is_modal(dialog), 1);
  EXPECT_EQ(wnd_list_get_id(dialog), 100);
  EXPECT_EQ(wnd_list_get_data(dialog), 42);
  // The events carry the id, the window and the client data.
  const DialogEvent& shown = handler_.seen.back().second;
  EXPECT_EQ(shown.id, 100);
  EXPECT_EQ(shown.dialog, dialog);
  EXPECT_EQ(shown.client_data, 42);
  // The instance data: zero-filled, of the size asked.
  const auto* data = static_cast<const uint8_t*>(dlg_get_user_data(dialog));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 12), std::vector<uint8_t>(12, 0));
  const uint32_t blocks = win::global_block_count();
  const std::string closed = pgn_test::traced("dialog", [&] { dlg_close(dialog, 1, 0); });
  EXPECT_EQ(lines_of(closed), (Strings{"dialog: 100 DLG_QUERY_KIND", "dialog: 100 DLG_COMMAND",
                                       "dialog: 100 DLG_CLOSING", "dialog: 100 DLG_DESTROY"}))
      << "the kind asked first; OK takes the focus from the list";
  EXPECT_FALSE(win::IsWindow(dialog));
  EXPECT_EQ(win::global_block_count(), blocks - 3) << "the block, the items, the create data";
  EXPECT_EQ(dlg_get_user_data(dialog), nullptr);
}

// A handler that answers 0 to DLG_INIT gets DLG_DESTROY, the window goes
// and alert 9 says the dialog could not be set up; without a handler the
// create itself fails the same way.
TEST_F(DlgTest, AFailedInitDestroysTheDialogAndShowsAlertNine) {
  handler_.answers[DLG_INIT] = 0;
  win::HWND dialog = 1;
  const std::string alert =
      pgn_test::traced("alert", [&] { dialog = dlg_open(100, 0, nullptr, 0); });
  EXPECT_EQ(dialog, 0u);
  EXPECT_EQ(codes(codes().size() - 2), (Strings{"5", "4"})) << "DLG_INIT, then DLG_DESTROY";
  EXPECT_EQ(alert,
            "alert: box \"Pedagon\": The dialog box cannot be shown.  It could not be set up.\n"
            "alert: button 1\n");
  EXPECT_EQ(win::FindWindow(nullptr, "Find Word"), 0u);
  dlg_set_handler(100, nullptr);
  EXPECT_EQ(dlg_open(100, 0, nullptr, 0), 0u);
  // A template that is not there: the window cannot be made.
  const std::string none =
      pgn_test::traced("alert", [&] { EXPECT_EQ(dlg_open(101, 0, nullptr, 0), 0u); });
  EXPECT_EQ(none,
            "alert: box \"Pedagon\": The dialog box cannot be shown.  There is not enough memory "
            "to make its window.\nalert: button 1\n");
}

// Enter (command 1 without a control) clicks the default push button 7:
// DLG_VALIDATE, then DLG_COMMAND for 7 with kind 2; a validation that
// answers 0 holds the click back.
TEST_F(DlgTest, EnterClicksTheDefaultPushButtonAfterValidating) {
  win::HWND dialog = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(dialog, 0u);
  size_t from = handler_.seen.size();
  win::SendMessage(dialog, win::WM_COMMAND, win::IDOK, 0);
  EXPECT_EQ(codes(from), (Strings{"27", "10 7/2"}));
  EXPECT_EQ(handler_.seen.back().second.kind, DLG_KIND_CLICKED);
  handler_.answers[DLG_VALIDATE] = 0;
  from = handler_.seen.size();
  win::SendMessage(dialog, win::WM_COMMAND, win::IDOK, 0);
  EXPECT_EQ(codes(from), (Strings{"27"}));
  // Esc, command 2 without a control, reaches the Cancel default.
  handler_.answers.erase(DLG_VALIDATE);
  from = handler_.seen.size();
  win::SendMessage(dialog, win::WM_COMMAND, win::IDCANCEL, 0);
  EXPECT_EQ(codes(from), (Strings{"10 2/0", "26", "10 3/6", "3", "9", "4"}))
      << "Cancel takes the focus from the list";
  EXPECT_FALSE(win::IsWindow(dialog));
}

// WM_CLOSE asks DLG_CLOSE: with OK enabled it validates and clicks OK; with
// OK disabled it cancels.
TEST_F(DlgTest, CloseClicksOkOrCancelsWhenOkIsDisabled) {
  win::HWND dialog = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(dialog, 0u);
  size_t from = handler_.seen.size();
  win::SendMessage(dialog, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(codes(from), (Strings{"32", "27", "10 1/2", "26", "10 3/6", "9", "4"}));
  EXPECT_FALSE(win::IsWindow(dialog));
  dialog = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(dialog, 0u);
  dlg_enable_item(dialog, 1, 0);
  from = handler_.seen.size();
  win::SendMessage(dialog, win::WM_CLOSE, 0, 0);
  EXPECT_EQ(codes(from), (Strings{"32", "10 2/2", "26", "10 3/6", "3", "9", "4"}));
  EXPECT_EQ(handler_.seen[from + 5].second.control, 2) << "DLG_CLOSING names the control";
  EXPECT_FALSE(win::IsWindow(dialog));
}

// A dialog that is no tool disables the windows below it until it closes;
// a tool dialog (DLG_QUERY_KIND 2) leaves them alone, and answers 0 to the
// command queries.
TEST_F(DlgTest, OnlyAToolDialogLeavesTheOtherWindowsEnabled) {
  win::HWND other = win::CreateWindow("#32770", "Other", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 50,
                                      50, 0, 0, 0, nullptr);
  ASSERT_NE(other, 0u);
  win::HWND dialog = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(dialog, 0u);
  EXPECT_FALSE(win::IsWindowEnabled(other));
  DialogEvent e{.id = 100, .dialog = dialog};
  EXPECT_EQ(dlg_default_handler(DLG_QUERY_CMD + 3, &e), 1);
  dlg_close(dialog, 2, 1);
  EXPECT_TRUE(win::IsWindowEnabled(other));
  handler_.answers[DLG_QUERY_KIND] = DLG_TOOL_DIALOG;
  win::HWND tool = dlg_open(102, 0, nullptr, 0);
  ASSERT_NE(tool, 0u);
  EXPECT_TRUE(win::IsWindowEnabled(other));
  EXPECT_EQ(dlg_is_modal(tool), 0);
  e = {.id = 102, .dialog = tool};
  EXPECT_EQ(dlg_default_handler(DLG_QUERY_CMD, &e), 0);
  dlg_close(tool, 2, 1);
  win::DestroyWindow(other);
}

// The notifications of the controls become DLG_COMMAND kinds; an edit
// control that reports its focus becomes the target of the edit commands.
TEST_F(DlgTest, ControlNotificationsBecomeCommandKinds) {
  win::HWND dialog = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(dialog, 0u);
  win::HWND list = win::GetDlgItem(dialog, 3), edit = win::GetDlgItem(dialog, 4);
  auto notify = [&](win::HWND control, win::WORD code) {
    const size_t from = handler_.seen.size();
    win::SendMessage(dialog, win::WM_COMMAND, static_cast<win::WPARAM>(win::GetDlgCtrlID(control)),
                     win::MAKELPARAM(static_cast<win::WORD>(control), code));
    return codes(from);
  };
  EXPECT_EQ(notify(list, win::LBN_SELCHANGE), (Strings{"10 3/4"}));
  EXPECT_EQ(notify(list, win::LBN_DBLCLK), (Strings{"10 3/3"}));
  EXPECT_EQ(notify(list, win::LBN_SETFOCUS), (Strings{"10 3/5"}));
  EXPECT_EQ(notify(list, win::LBN_KILLFOCUS), (Strings{"10 3/6"}));
  EXPECT_EQ(notify(list, win::LBN_SELCANCEL), Strings{});
  EXPECT_EQ(notify(edit, win::EN_CHANGE), (Strings{"10 4/4"}));
  EXPECT_EQ(notify(edit, win::EN_UPDATE), Strings{});
  EXPECT_EQ(notify(edit, win::EN_KILLFOCUS), (Strings{"10 4/6"}));
  EXPECT_EQ(notify(edit, win::EN_SETFOCUS), (Strings{"10 4/5"}));
  EXPECT_EQ(notify(win::GetDlgItem(dialog, 7), win::BN_CLICKED), (Strings{"27", "10 7/2"}));
  // Select all goes to the edit control that reported its focus last, when
  // the focus is outside the dialog.
  win::SetWindowText(edit, "word");
  win::SetFocus(0);
  DialogEvent e{.id = 100, .dialog = dialog};
  dlg_default_handler(DLG_EDIT_CMD_LAST, &e);
  const win::LRESULT sel = win::SendMessage(edit, win::EM_GETSEL, 0, 0);
  EXPECT_EQ(sel, win::MAKELPARAM(0, 4));
  dlg_close(dialog, 2, 1);
}

// The list calls count from 1; position 0 selects nothing.
TEST_F(DlgTest, ListHelpersCountFromOne) {
  win::HWND dialog = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(dlg_list_add(dialog, 3, "one", 11), 1);
  EXPECT_EQ(dlg_list_add(dialog, 3, "two", 22), 2);
  EXPECT_EQ(dlg_list_get_data(dialog, 3, 2), 22);
  EXPECT_EQ(dlg_list_get_data(dialog, 3, 5), 0);
  dlg_list_set_sel(dialog, 3, 2);
  EXPECT_EQ(dlg_list_get_sel(dialog, 3), 2);
  dlg_list_set_sel(dialog, 3, 0);
  EXPECT_EQ(win::SendDlgItemMessage(dialog, 3, win::LB_GETCURSEL, 0, 0), -1);
  EXPECT_EQ(dlg_list_get_sel(dialog, 3), 0);
  dlg_list_clear(dialog, 3);
  EXPECT_EQ(win::SendDlgItemMessage(dialog, 3, win::LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(dlg_list_add(dialog, 98, "none", 1), 0) << "no such control";
  dlg_close(dialog, 2, 1);
}

// Hiding off screen disables the control and mirrors its rectangle into
// negative coordinates; showing mirrors it back, enabled by the high word.
TEST_F(DlgTest, HidingOffScreenMirrorsTheRectangle) {
  win::HWND dialog = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(dialog, 0u);
  win::RECT before, hidden, shown;
  dlg_get_item_rect(dialog, 7, &before);
  dlg_hide_item_offscreen(dialog, 7, 0, 0x00010001);
  dlg_get_item_rect(dialog, 7, &hidden);
  EXPECT_EQ(hidden.left, -before.right);
  EXPECT_EQ(hidden.top, -before.bottom);
  EXPECT_EQ(hidden.right, -before.left);
  EXPECT_EQ(hidden.bottom, -before.top);
  EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(dialog, 7)));
  dlg_hide_item_offscreen(dialog, 7, 1, 0);
  dlg_get_item_rect(dialog, 7, &shown);
  EXPECT_EQ(shown.left, before.left);
  EXPECT_EQ(shown.bottom, before.bottom);
  EXPECT_FALSE(win::IsWindowEnabled(win::GetDlgItem(dialog, 7))) << "high word 0: still disabled";
  dlg_hide_item_offscreen(dialog, 7, 1, 0x00010000);
  EXPECT_TRUE(win::IsWindowEnabled(win::GetDlgItem(dialog, 7)))
      << "enabled by a show although it was not off screen";
  dlg_get_item_rect(dialog, 7, &shown);
  EXPECT_EQ(shown.left, before.left) << "a repeated show stays";
  dlg_hide_item_offscreen(dialog, 7, 0, 0);
  dlg_hide_item_offscreen(dialog, 7, 1, 0x00010000);
  EXPECT_TRUE(win::IsWindowEnabled(win::GetDlgItem(dialog, 7)));
  // The low word erases a visible control as it is painted; 0 does not.
  win::HWND button = win::GetDlgItem(dialog, 7);
  button_proc = win::wndproc_from_long(
      win::SetWindowLong(button, win::GWL_WNDPROC, win::wndproc_to_long(counting_proc)));
  for (const auto& [flags, erased] : {std::pair{0x00000001u, 1}, std::pair{0x00000000u, 0}}) {
    win::UpdateWindow(button);
    erasures = 0;
    dlg_hide_item_offscreen(dialog, 7, 1, flags);
    win::UpdateWindow(button);
    EXPECT_EQ(erasures, erased) << flags;
  }
  win::POINT p;
  dlg_get_item_pos(dialog, 98, &p);
  EXPECT_EQ(p.x, 0);
  dlg_close(dialog, 2, 1);
}

// A tool dialog is a windoid: it is remembered as the active tool dialog
// while active (DLG_ACTIVATE with the flag), hides while the player is not
// the active application, and is forgotten when destroyed; it keeps Tab
// when its handler wants it.
TEST_F(DlgTest, AToolDialogIsRememberedWhileActiveAndHidesWithTheApplication) {
  handler_.answers[DLG_QUERY_KIND] = DLG_TOOL_DIALOG;
  win::HWND tool = dlg_open(102, 0, nullptr, 0);
  ASSERT_NE(tool, 0u);
  EXPECT_TRUE(windoid_is(tool));
  win::SendMessage(tool, win::WM_ACTIVATE, win::WA_ACTIVE, 0);
  EXPECT_EQ(dlg_active_tool_dialog(), tool);
  EXPECT_EQ(handler_.seen.back().first, DLG_ACTIVATE);
  EXPECT_EQ(handler_.seen.back().second.value2, 1);
  win::SendMessage(tool, win::WM_ACTIVATEAPP, 0, 0);
  EXPECT_FALSE(win::IsWindowVisible(tool));
  win::SendMessage(tool, win::WM_ACTIVATEAPP, 1, 0);
  EXPECT_TRUE(win::IsWindowVisible(tool));
  EXPECT_EQ(dlg_wants_tab(tool), 0);
  handler_.answers[DLG_WANTS_TAB] = 1;
  EXPECT_EQ(dlg_wants_tab(tool), 1);
  EXPECT_EQ(dlg_wants_tab(win::GetDlgItem(tool, 1)), 0) << "not a framework dialog";
  win::SendMessage(tool, win::WM_ACTIVATE, win::WA_INACTIVE, 0);
  EXPECT_EQ(dlg_active_tool_dialog(), 0u);
  EXPECT_EQ(handler_.seen.back().second.value2, 0);
  win::SendMessage(tool, win::WM_ACTIVATE, win::WA_ACTIVE, 0);
  dlg_close(tool, 2, 1);
  EXPECT_EQ(dlg_active_tool_dialog(), 0u);
}

// Owner-drawn list items are measured through the handler: its answer is
// the height.
TEST_F(DlgTest, AMeasureItemRequestAnswersTheItemHeight) {
  handler_.answers[DLG_COMMAND] = 23;
  win::HWND dialog = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(dialog, 0u);
  win::MEASUREITEMSTRUCT item{.CtlType = win::ODT_LISTBOX, .CtlID = 3, .itemHeight = 8};
  win::SendMessage(dialog, win::WM_MEASUREITEM, 3, win::FarPtr(&item));
  EXPECT_EQ(item.itemHeight, 23u);
  EXPECT_EQ(handler_.seen.back().second.kind, DLG_KIND_MEASURE_ITEM);
  win::MEASUREITEMSTRUCT button{.CtlType = win::ODT_BUTTON, .CtlID = 7, .itemHeight = 8};
  win::SendMessage(dialog, win::WM_MEASUREITEM, 7, win::FarPtr(&button));
  EXPECT_EQ(button.itemHeight, 8u) << "list boxes only";
  // An answer of 0 (the default's) or below keeps the list's own height.
  for (int32_t answer : {0, -5}) {
    handler_.answers[DLG_COMMAND] = answer;
    item.itemHeight = 8;
    win::SendMessage(dialog, win::WM_MEASUREITEM, 3, win::FarPtr(&item));
    EXPECT_EQ(item.itemHeight, 8u) << answer;
  }
  // Drawing is asked for list boxes and buttons only.
  const size_t from = handler_.seen.size();
  win::DRAWITEMSTRUCT draw{};
  draw.CtlType = win::ODT_COMBOBOX;
  draw.CtlID = 5;
  draw.itemAction = win::ODA_DRAWENTIRE;
  EXPECT_EQ(win::SendMessage(dialog, win::WM_DRAWITEM, 5, win::FarPtr(&draw)), 0);
  EXPECT_EQ(codes(from), Strings{});
  handler_.answers.erase(DLG_COMMAND);
  dlg_close(dialog, 2, 1);
}

// A close asked again inside the closing sequence (in DLG_QUERY_KIND,
// DLG_CANCEL, DLG_CLOSING, DLG_DESTROY or the list's focus-lost notice)
// does nothing more: one sequence, DLG_DESTROY once, and a handler that
// closes on every DLG_CANCEL does not recurse.
TEST_F(DlgTest, ACloseInsideTheClosingSequenceRunsItOnce) {
  win::HWND other = win::CreateWindow("#32770", "Other", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 50,
                                      50, 0, 0, 0, nullptr);
  ASSERT_NE(other, 0u);
  const struct {
    int16_t code, kind;
  } kCases[] = {{DLG_QUERY_KIND, 0},
                {DLG_CANCEL, 0},
                {DLG_CLOSING, 0},
                {DLG_DESTROY, 0},
                {DLG_COMMAND, DLG_KIND_FOCUS_LOST}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.code);
    handler_.act = nullptr;
    win::HWND dialog = dlg_open(100, 0, nullptr, 0);
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(win::IsWindowEnabled(other));
    handler_.act = [&](int16_t code, DialogEvent* e) -> std::optional<int32_t> {
      if (code == c.code && e->kind == c.kind) dlg_close(e->dialog, 2, 1);
      return std::nullopt;
    };
    const size_t from = handler_.seen.size();
    dlg_close(dialog, 2, 1);
    EXPECT_EQ(codes(from), (Strings{"26", "10 3/6", "3", "9", "4"}));
    EXPECT_FALSE(win::IsWindow(dialog));
    EXPECT_TRUE(win::IsWindowEnabled(other));
  }
  win::DestroyWindow(other);
}

// A handler that closes its dialog inside a request of the creation stops
// the sequence there: dlg_open answers 0, no alert, no request for id 0,
// DLG_DESTROY once (from the close), and the other windows come back.
TEST_F(DlgTest, AHandlerClosingItsDialogDuringCreationStopsIt) {
  make_main();
  const int16_t kCodes[] = {DLG_PLACE,     DLG_DEFAULT_PLACE, DLG_MOVED,  DLG_CREATE,
                            DLG_LOAD_TABS, DLG_INIT,          DLG_INITED, DLG_SHOWN};
  for (int16_t closing_code : kCodes) {
    SCOPED_TRACE(closing_code);
    handler_.seen.clear();
    bool closed = false;
    handler_.act = [&](int16_t code, DialogEvent* e) -> std::optional<int32_t> {
      if (code == closing_code && !closed) {
        closed = true;
        dlg_close(e->dialog, 2, 1);
      }
      return std::nullopt;
    };
    win::HWND dialog = 1;
    const std::string lines = pgn_test::traced("alert,dialog", [&] {
      const win::POINT at{30, 40};
      dialog = dlg_open(100, 0, closing_code == DLG_DEFAULT_PLACE ? nullptr : &at, 0);
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(dialog, 0u);
    EXPECT_EQ(lines.find("alert:"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("dialog: 0 "), std::string::npos) << lines;
    EXPECT_EQ(count(DLG_DESTROY), 1);
    EXPECT_EQ(count(DLG_SHOWN), closing_code == DLG_SHOWN ? 1 : 0);
    EXPECT_EQ(win::FindWindow(nullptr, "Find Word"), 0u);
    EXPECT_TRUE(win::IsWindowEnabled(test_main));
  }
}

// A closing dialog enables again only the windows it disabled: a dialog
// still open below keeps its own disabled, a window disabled before stays
// so, and a tool dialog below is never disabled.
TEST_F(DlgTest, AClosingDialogEnablesOnlyWhatItDisabled) {
  win::HWND other = win::CreateWindow("#32770", "Other", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 50,
                                      50, 0, 0, 0, nullptr);
  win::HWND off = win::CreateWindow("#32770", "Off", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 50, 50,
                                    0, 0, 0, nullptr);
  ASSERT_NE(other, 0u);
  ASSERT_NE(off, 0u);
  win::EnableWindow(off, win::FALSE);
  handler_.kinds[102] = DLG_TOOL_DIALOG;
  win::HWND tool = dlg_open(102, 0, nullptr, 0);
  ASSERT_NE(tool, 0u);
  win::HWND a = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(a, 0u);
  EXPECT_TRUE(win::IsWindowEnabled(tool)) << "a tool dialog below stays enabled";
  EXPECT_FALSE(win::IsWindowEnabled(other));
  win::HWND b = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(b, 0u);
  EXPECT_FALSE(win::IsWindowEnabled(a));
  dlg_close(b, 2, 1);
  EXPECT_TRUE(win::IsWindowEnabled(a));
  EXPECT_FALSE(win::IsWindowEnabled(other)) << "a still holds it";
  dlg_close(a, 1, 0);
  EXPECT_TRUE(win::IsWindowEnabled(other));
  EXPECT_FALSE(win::IsWindowEnabled(off)) << "disabled by someone else";
  EXPECT_TRUE(win::IsWindowEnabled(tool));
  // A dialog destroyed without the sequence gives its windows back too.
  win::HWND c = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(c, 0u);
  EXPECT_FALSE(win::IsWindowEnabled(other));
  win::DestroyWindow(c);
  EXPECT_TRUE(win::IsWindowEnabled(other));
  dlg_close(tool, 2, 1);
  win::DestroyWindow(other);
  win::DestroyWindow(off);
}

// With a presentation window (client at (10, 20) of the screen): the
// default place puts the top-right corner 4 pixels in from the client
// area's; a given point is the top-left corner, pushed inside where the
// dialog would stick out; DLG_MOVED gets the place in client coordinates.
TEST_F(DlgTest, DialogsArePlacedInThePresentationWindow) {
  make_main();
  struct Case {
    const char* name;
    std::optional<win::POINT> at;
    bool right_aligned;  // else the expected top-left is `left, top`
    int left, top;
  };
  const Case kCases[] = {
      {"default place", std::nullopt, true, 0, 4},
      {"a given point", win::POINT{30, 40}, false, 30, 40},
      {"pushed inside", win::POINT{390, 290}, false, -1, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    handler_.seen.clear();
    win::HWND dialog = dlg_open(100, 0, c.at ? &*c.at : nullptr, 0);
    ASSERT_NE(dialog, 0u);
    win::RECT r;
    win::GetWindowRect(dialog, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int left = c.right_aligned ? 400 - 4 - width : c.left < 0 ? 400 - width : c.left;
    const int top = c.top < 0 ? 300 - height : c.top;
    EXPECT_EQ(r.left, 10 + left);
    EXPECT_EQ(r.top, 20 + top);
    DialogEvent moved{};
    for (const auto& [code, e] : handler_.seen)
      if (code == DLG_MOVED) moved = e;
    EXPECT_EQ(moved.point, static_cast<int32_t>(win::MAKELONG(left, top)));
    dlg_close(dialog, 2, 1);
  }
}

// Enter through IsDialogMessage sends the default button's own command
// (its window and BN_CLICKED): DLG_VALIDATE, then a click of control 7.
TEST_F(DlgTest, EnterThroughTheDialogLoopClicksTheDefaultButton) {
  win::HWND dialog = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(dialog, 0u);
  const size_t from = handler_.seen.size();
  win::MSG msg{win::GetFocus(), win::WM_KEYDOWN, win::VK_RETURN, 1, 0, {}};
  EXPECT_TRUE(win::IsDialogMessage(dialog, &msg));
  EXPECT_EQ(codes(from), (Strings{"27", "10 7/2"}));
  EXPECT_EQ(handler_.seen.back().second.value1, static_cast<int32_t>(win::GetDlgItem(dialog, 7)));
  dlg_close(dialog, 2, 1);
}

// More notices: the drop-down list's selection change and double click, a
// check box's click without DLG_VALIDATE, and button 99 clicking OK.
TEST_F(DlgTest, ComboBoxesCheckBoxesAndButtonNinetyNine) {
  win::HWND dialog = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(dialog, 0u);
  auto notify = [&](int16_t id, win::WORD code) {
    const size_t from = handler_.seen.size();
    win::SendMessage(dialog, win::WM_COMMAND, static_cast<win::WPARAM>(id),
                     win::MAKELPARAM(static_cast<win::WORD>(win::GetDlgItem(dialog, id)), code));
    return codes(from);
  };
  EXPECT_EQ(notify(5, win::CBN_SELCHANGE), (Strings{"10 5/4"}));
  EXPECT_EQ(notify(5, win::CBN_DBLCLK), (Strings{"10 5/3"}));
  EXPECT_EQ(notify(5, win::CBN_SETFOCUS), Strings{});
  EXPECT_EQ(notify(6, win::BN_CLICKED), (Strings{"10 6/2"}));
  const Strings ok = notify(99, win::BN_CLICKED);
  ASSERT_GE(ok.size(), 2u);
  EXPECT_EQ(Strings(ok.begin(), ok.begin() + 2), (Strings{"27", "10 1/2"}));
  EXPECT_FALSE(win::IsWindow(dialog)) << "OK's default closed it";
}

// The edit commands go to the focused edit control: cut, paste, copy,
// clear.
TEST_F(DlgTest, EditCommandsReachTheFocusedEditControl) {
  win::HWND dialog = dlg_open(100, 0, nullptr, 0);
  ASSERT_NE(dialog, 0u);
  win::HWND edit = win::GetDlgItem(dialog, 4);
  win::SetWindowText(edit, "word");
  win::SetFocus(edit);
  DialogEvent e{.id = 100, .dialog = dialog};
  auto text = [&] {
    char buffer[32] = "";
    win::GetWindowText(edit, buffer, sizeof buffer);
    return std::string(buffer);
  };
  auto command = [&](int n, int start, int end) {
    win::SendMessage(edit, win::EM_SETSEL, 0, win::MAKELPARAM(start, end));
    dlg_default_handler(static_cast<int16_t>(DLG_EDIT_CMD + n), &e);
    return text();
  };
  EXPECT_EQ(command(0, 0, 2), "rd") << "cut";
  EXPECT_EQ(command(2, 2, 2), "rdwo") << "paste";
  EXPECT_EQ(command(1, 0, 2), "rdwo") << "copy";
  EXPECT_EQ(command(3, 0, 4), "") << "clear";
  EXPECT_EQ(command(2, 0, 0), "rd") << "paste of the copy";
  dlg_close(dialog, 2, 1);
}

// Only windows of the two classes are framework dialogs: another window
// with the same bytes is no block handle.
TEST_F(DlgTest, OnlyTheTwoClassesHoldABlock) {
  win::WNDCLASS wc{};
  wc.lpfnWndProc = win::DefWindowProc;
  wc.cbWndExtra = 40;
  wc.lpszClassName = "DlgTestBytes";
  ASSERT_NE(win::RegisterClass(&wc), 0);
  win::HWND w = win::CreateWindow("DlgTestBytes", "", win::WS_POPUP, 0, 0, 10, 10, 0, 0,
                                  win::kProgramInstance, nullptr);
  ASSERT_NE(w, 0u);
  MemBlockRef block = mem_alloc(64, MEM_MOVABLE | MEM_ZEROINIT);
  win::SetWindowLong(w, win::DLGWINDOWEXTRA, static_cast<win::LONG>(win::GlobalHandle(block)));
  EXPECT_EQ(dlg_get_user_data(w), nullptr);
  EXPECT_EQ(dlg_wants_tab(w), 0);
  dlg_close(w, 2, 1);
  EXPECT_TRUE(win::IsWindow(w));
  EXPECT_TRUE(handler_.seen.empty());
  win::DestroyWindow(w);
  mem_free(block);
}

// The create data must name a live block by its handle: a larger value (a
// pointer token) or a dead handle fails the window, and nothing is freed;
// an instance size past the block's reach fails it too, without a wrap.
TEST_F(DlgTest, BadCreateDataOrSizeFailsTheWindow) {
  MemBlockRef kept = mem_alloc(16, MEM_MOVABLE);
  const auto handle = static_cast<int32_t>(win::GlobalHandle(kept));
  MemBlockRef dead = mem_alloc(16, MEM_MOVABLE);
  const auto dead_handle = static_cast<int32_t>(win::GlobalHandle(dead));
  mem_free(dead);
  const std::string kNoWindow =
      "alert: box \"Pedagon\": The dialog box cannot be shown.  There is not enough memory to make "
      "its window.\nalert: button 1\n";
  for (int32_t value : {handle | 0x10000, dead_handle}) {
    SCOPED_TRACE(value);
    handler_.act = [value](int16_t code, DialogEvent* e) -> std::optional<int32_t> {
      if (code != DLG_CREATE_DATA) return std::nullopt;
      e->value1 = value;
      return 1;
    };
    const std::string alert =
        pgn_test::traced("alert", [&] { EXPECT_EQ(dlg_open(100, 0, nullptr, 0), 0u); });
    EXPECT_EQ(alert, kNoWindow);
    EXPECT_EQ(win::GlobalSize(static_cast<win::HGLOBAL>(handle)), 16u) << "still alive";
  }
  handler_.act = nullptr;
  handler_.data_size = INT32_MAX;
  const std::string alert =
      pgn_test::traced("alert", [&] { EXPECT_EQ(dlg_open(100, 0, nullptr, 0), 0u); });
  EXPECT_EQ(alert, kNoWindow);
  mem_free(kept);
}
