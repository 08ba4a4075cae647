// The program frame between the queue and the windows: the key filter, the
// dispatching with the engine's time-out, main_pump_one, the main window
// procedure, and the utilities that ask the window layer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/frame/main.h"
#include "core/frame/open.h"
#include "core/frame/pending.h"
#include "core/frame/task.h"
#include "core/text/utl.h"
#include "display/dlg.h"
#include "display/services.h"
#include "display/smenu.h"
#include "engine/services.h"
#include "engine/services_thin.h"
#include "resources/player_resources.h"
#include "win/kernel/atom.h"
#include "win/kernel/time.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using win::HWND;
using win::LPARAM;
using win::MSG;
using win::UINT;
using win::WPARAM;

// One message as a window procedure received it. The handle is kept because all windows of class
// "Rec" share one log, which seen_by() splits up again by window.
struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wp;
  LPARAM lp;
};
// Window procedures are plain functions with no way to the fixture, so the log is a static behind
// this function. It outlives a test: SetUp() clears it, and a test clears it again after making
// its windows, whose creation would otherwise show up among the messages it expects.
std::vector<Seen>& seen() {
  static std::vector<Seen> log;
  return log;
}

// The entry is written before DefWindowProc runs, so a message that the default handling sends in
// turn stands after its cause in the log.
win::LRESULT recording_proc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  seen().push_back({hwnd, m, wp, lp});
  return win::DefWindowProc(hwnd, m, wp, lp);
}

// Records the main window's messages, then lets main_wndproc have them.
win::LRESULT spy_proc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  seen().push_back({hwnd, m, wp, lp});
  return main_wndproc(hwnd, m, wp, lp);
}

constexpr LPARAM kRepeat = 1 << 30;      // bit 30: the key was down already
constexpr LPARAM kAltDown = 1 << 29;     // bit 29: Alt is held
// The repeat count sits in the low 16 bits of a key message's lParam, so it can be or'ed with the
// two flags above: kOnce | kRepeat is 0x40000001.
constexpr LPARAM kOnce = 1;              // a repeat count of 1
constexpr WPARAM kVkOem7 = 0xDE;         // the accent key of a US keyboard
constexpr WPARAM kAcute = 0xB4;          // the accent it types
constexpr WPARAM kEAcuteCapital = 0xC9;  // the letter it makes

// Runs the frame's functions on a headless layer without WinMain. The program-wide state is reset
// before and after each test, and attach() can swap the layer in the middle of one, which the
// tests that need a new script or an empty queue per case do inside their loops.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Quiet, whatever channels earlier tests left on.
    win::trace_disable("startup,window,alert,stub");
    pgn_player_resources_register();
    main_reset();
    ex_thin_reset();
    open_reset();
    dlg_set_active_tool_dialog(0);
    seen().clear();
    attach(kQuiet);
  }
  void TearDown() override {
    // The layer goes before the state is reset, the same order as in attach(). The resets then
    // leave nothing of this test to a later one in the same process.
    host_.reset();
    main_reset();
    ex_thin_reset();
    open_reset();
    dlg_set_active_tool_dialog(0);
  }

  // A script that stays quiet: the close at its end comes late.
  static constexpr char kQuiet[] = "wait 100000000\n";

  // A fresh layer playing the script, with the recording class "Rec".
  void attach(std::string_view script) {
    // Dropped explicitly, because the assignment below would build the new layer while the old one
    // still existed.
    host_.reset();
    // The frame's own state must not outlive the layer it belonged to, since a test may call
    // attach() once for every case.
    main_reset();
    host_ = std::make_unique<win::UserTestHost>(script);
    win::WNDCLASS wc;
    wc.lpfnWndProc = recording_proc;
    wc.lpszClassName = "Rec";
    // The ASSERT macros return without a value, so attach() has to stay a void function.
    ASSERT_NE(win::RegisterClass(&wc), 0);
  }
  // Works only after attach() has registered "Rec". Whatever the new window receives, from its
  // creation on, lands in seen().
  HWND make(win::DWORD style, int x, int y, int w, int h, HWND parent = 0) {
    return win::CreateWindow("Rec", "R", style, x, y, w, h, parent, 0, 0, nullptr);
  }
  // Takes and dispatches every waiting message.
  void drain() {
    // Goes round main_filter_keys() and main_dispatch() and translates nothing, so emptying the
    // queue neither touches the dead-key bits nor turns a waiting key into a character.
    MSG msg;
    // The bound ends the loop even if handling one message keeps queuing another.
    for (int i = 0; i < 1000 && win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE); ++i)
      win::DispatchMessage(&msg);
  }
  // Looks for exactly one message number and leaves it queued, so asking twice gives the same
  // answer. `wp` is written only when the message is found; otherwise the caller's value stands.
  bool waiting(HWND hwnd, UINT message, WPARAM* wp = nullptr) {
    MSG msg;
    if (!win::PeekMessage(&msg, hwnd, message, message, win::PM_NOREMOVE)) return false;
    if (wp) *wp = msg.wParam;
    return true;
  }
  // The message numbers for one window in the order received; parameters are dropped, so a test
  // that needs them walks seen() itself.
  std::vector<UINT> seen_by(HWND hwnd) const {
    std::vector<UINT> out;
    for (const Seen& s : seen())
      if (s.hwnd == hwnd) out.push_back(s.message);
    return out;
  }

  std::unique_ptr<win::UserTestHost> host_;
};

// --- The key filter -------------------------------------------------------------

struct Step {
  UINT message;
  WPARAM wp;
  LPARAM lp;
  // The expected return value of main_filter_keys(): 1 when the caller is to dispatch the message,
  // 0 when the filter has dropped it.
  int16_t dispatch;
  // The expected out parameter: 0 when the filter has translated the key itself, so that the
  // caller must not do it again, otherwise 1.
  int16_t translate;
  int16_t dead_bits;  // after the step
};

// The filter carries its dead-key bits from one message to the next, so the steps of a case depend
// on each other and on their order. Each step checks the answer, the translate flag and the bits
// left behind.
TEST_F(FrameTest, TheKeyFilterDropsRepeatsAndFollowsDeadKeys) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // In the composed letter, WM_DEADCHAR sets the bits to 3 and the accent key's release is
  // dropped. Shift going down lowers them to 1, and E going down raises them to 3 again. While
  // they are 3, Shift's release passes but E's is dropped. WM_CHAR clears them to 0, after which
  // the same release of E passes. When the accent is typed twice, its own character lowers 3 only
  // to 1, and the 'a' after it brings 0.
  const Case cases[] = {
      {"an auto-repeated Ctrl is dropped, its first press dispatched",
       {{win::WM_KEYDOWN, win::VK_CONTROL, kOnce | kRepeat, 0, 1, 0},
        {win::WM_KEYDOWN, win::VK_CONTROL, kOnce, 1, 0, 0}}},
      {"an auto-repeated Shift is dropped",
       {{win::WM_KEYDOWN, win::VK_SHIFT, kOnce | kRepeat, 0, 1, 0}}},
      {"other auto-repeats are translated here and dispatched",
       {{win::WM_KEYDOWN, 'A', kOnce | kRepeat, 1, 0, 0},
        {win::WM_SYSKEYDOWN, win::VK_CONTROL, kOnce | kRepeat | kAltDown, 1, 0, 0}}},
      {"messages other than keys pass as they are",
       {{win::WM_MOUSEMOVE, 0, 0, 1, 1, 0}, {win::WM_KEYLAST, 0, 0, 1, 1, 0}}},
      {"a dead key and the letter it composes",
       {{win::WM_DEADCHAR, kAcute, kOnce, 1, 1, 3},
        {win::WM_KEYUP, kVkOem7, kOnce, 0, 1, 3},
        {win::WM_KEYDOWN, win::VK_SHIFT, kOnce, 1, 1, 1},
        {win::WM_KEYDOWN, 'E', kOnce, 1, 1, 3},
        {win::WM_KEYUP, win::VK_SHIFT, kOnce, 1, 1, 3},
        {win::WM_KEYUP, 'E', kOnce, 0, 1, 3},
        {win::WM_CHAR, kEAcuteCapital, kOnce, 1, 1, 0},
        {win::WM_KEYUP, 'E', kOnce, 1, 1, 0}}},
      {"a dead key typed twice gives its own character",
       {{win::WM_DEADCHAR, '`', kOnce, 1, 1, 3},
        {win::WM_KEYDOWN, 0xC0, kOnce, 1, 1, 3},
        {win::WM_CHAR, '`', kOnce, 1, 1, 1},
        {win::WM_KEYDOWN, 'A', kOnce, 1, 1, 3},
        {win::WM_CHAR, 'a', kOnce, 1, 1, 0}}},
      {"with Alt: the system forms of the same",
       {{win::WM_SYSKEYDOWN, 'X', kOnce | kAltDown, 1, 0, 0},
        {win::WM_SYSDEADCHAR, kAcute, kOnce | kAltDown, 1, 1, 3},
        {win::WM_SYSKEYDOWN, win::VK_CONTROL, kOnce | kAltDown, 1, 1, 1},
        {win::WM_SYSKEYDOWN, win::VK_MENU, kOnce | kAltDown, 1, 1, 3},
        {win::WM_SYSKEYUP, win::VK_MENU, kOnce, 0, 1, 3},
        {win::WM_SYSKEYUP, win::VK_CONTROL, kOnce, 1, 1, 3},
        {win::WM_SYSCHAR, 0xE1, kOnce | kAltDown, 1, 1, 0}}},
  };
  for (const Case& c : cases) {
    // Each case starts with the dead-key bits at 0; within a case they must carry over, so there
    // is no reset between steps.
    main_reset();
    HWND target = make(win::WS_POPUP | win::WS_VISIBLE, 0, 0, 50, 50);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(i + 1));
      // Built by hand and passed straight to the filter, never queued, so a step tests the
      // filter's decision alone.
      MSG msg{target, s.message, s.wp, s.lp, 0, {}};
      // Neither valid answer, so the check below also shows that the filter writes the flag on
      // every call, even for messages it drops.
      int16_t translate = -1;
      EXPECT_EQ(main_filter_keys(&msg, &translate), s.dispatch);
      EXPECT_EQ(translate, s.translate);
      EXPECT_EQ(main_dead_key_bits(), s.dead_bits);
      // The second query is true only at 3; a value of 1 counts as not both.
      EXPECT_EQ(main_both_flags(), s.dead_bits == 3 ? 1 : 0);
    }
    // Where the filter translated a key itself, a character may now be queued; it must not wait
    // there during the next case.
    drain();
  }
}

// Here the dead key is noticed at its WM_KEYDOWN already: the filter translates the key and then
// finds a dead character waiting for the same window. The posted message plays the part of what
// that translation would queue.
TEST_F(FrameTest, AKeyDownWhoseDeadCharacterWaitsMarksTheDeadKey) {
  HWND target = make(win::WS_POPUP | win::WS_VISIBLE, 0, 0, 50, 50);
  HWND other = make(win::WS_POPUP | win::WS_VISIBLE, 60, 0, 50, 50);
  struct Case {
    // The window the dead character is queued for; 0 posts nothing.
    HWND dead_for;
    UINT dead;
    int16_t bits;
  };
  // Both the plain and the system form set the bits to 3. A dead character for another window
  // leaves them at 0, as does an empty queue.
  const Case cases[] = {{target, win::WM_DEADCHAR, 3},
                        {target, win::WM_SYSDEADCHAR, 3},
                        {other, win::WM_DEADCHAR, 0},
                        {0, 0, 0}};
  for (const Case& c : cases) {
    main_reset();
    // A dead character still queued from the case before would decide this one too: the third
    // case, for example, would find the second's WM_SYSDEADCHAR for `target` and get 3 instead of
    // 0.
    drain();
    if (c.dead_for) win::PostMessage(c.dead_for, c.dead, kAcute, kOnce);
    MSG msg{target, win::WM_KEYDOWN, kVkOem7, kOnce, 0, {}};
    int16_t translate = -1;
    EXPECT_EQ(main_filter_keys(&msg, &translate), 1);
    EXPECT_EQ(translate, 0);
    EXPECT_EQ(main_dead_key_bits(), c.bits);
  }
}

// Ctrl+Q and the engine's hot keys on the presentation window pass a tool
// dialog by; the keys of the dialog's own windows go to the dialog, and the
// character their translation queued goes with them. The dialog translates
// what it dispatches itself, so its control still gets one character; a
// dialog key (Tab) it takes is neither dispatched nor translated.
TEST_F(FrameTest, TheKeysOfAToolDialogGoToItAndCtrlQPassesIt) {
  struct Case {
    const char* name;
    bool ctrl;    // Ctrl is held
    bool engine;  // a piece is open and the engine runs
    bool dialog;  // a tool dialog is open
    int target;   // 0 the presentation window, 1 the dialog's control
    WPARAM key;
    int16_t dispatch;
    bool char_left;  // the translated character is still queued
  };
  const Case cases[] = {
      {"Ctrl+Q on the presentation window", true, true, true, 0, 'Q', 1, true},
      {"Ctrl+Q on the presentation window, the engine paused", true, false, true, 0, 'Q', 1, true},
      {"q on the presentation window", false, true, true, 0, 'Q', 1, true},
      {"q on the dialog", false, true, true, 1, 'Q', 0, true},
      {"Ctrl+Q on the dialog", true, true, true, 1, 'Q', 0, true},
      {"Tab on the dialog, which does not take it itself", false, true, true, 1, win::VK_TAB, 0,
       false},
      {"q on the dialog's control with no tool dialog", false, true, false, 1, 'Q', 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ctrl has to come from the script, because the message built below has no room for a
    // modifier. A fresh layer per case also keeps Ctrl from staying down into a case that wants a
    // plain q.
    attach(c.ctrl ? "keydown Ctrl\nwait 100000000\n" : kQuiet);
    HWND main = make(win::WS_POPUP | win::WS_VISIBLE, 0, 0, 200, 200);
    HWND pres = make(win::WS_CHILD | win::WS_VISIBLE, 0, 0, 100, 100, main);
    HWND dialog = make(win::WS_POPUP | win::WS_VISIBLE, 300, 0, 100, 100, main);
    HWND control = make(win::WS_CHILD | win::WS_VISIBLE, 5, 5, 20, 20, dialog);
    drain();  // the script's Ctrl goes down
    // GetKeyState() follows the messages already taken from the queue, so this holds only after
    // the drain() above. The sign bit tells that the key is down.
    ASSERT_EQ(win::GetKeyState(win::VK_CONTROL) < 0, c.ctrl);
    // The filter reads its surroundings from this program-wide state: which window presents,
    // whether the engine is paused, whether a piece is open and which tool dialog is active. It
    // must be set after attach(), which resets part of the frame.
    ex_input_state.pres_window = pres;
    ex_input_state.paused = c.engine ? 0 : 1;
    open_current_piece.world = 1;
    open_set_opened(1);
    dlg_set_active_tool_dialog(c.dialog ? dialog : 0);
    // The windows' creation and the script's Ctrl have been logged by now; only what the filter
    // hands on may count below.
    seen().clear();
    HWND target = c.target == 0 ? pres : control;
    MSG msg{target, win::WM_KEYDOWN, c.key, kOnce, 0, {}};
    int16_t translate = -1;
    EXPECT_EQ(main_filter_keys(&msg, &translate), c.dispatch);
    EXPECT_EQ(translate, 0);
    EXPECT_EQ(waiting(target, win::WM_CHAR), c.char_left);
    // The dialog was handed the key itself: it dispatched it, or asked the
    // control whether it wants the dialog key.
    std::vector<UINT> handed;
    // With an answer of 1 the list stays empty: the filter returns the message to its caller, and
    // nothing here dispatches it.
    if (c.dispatch == 0) handed = {c.key == win::VK_TAB ? win::WM_GETDLGCODE : win::WM_KEYDOWN};
    EXPECT_EQ(seen_by(control), handed);
  }
}

// --- Dispatching and the engine's time-out ------------------------------------------

TEST_F(FrameTest, DispatchingStartsTheTimeOutUnderItsFourConditions) {
  struct Case {
    int32_t length, target;
    int16_t paused;
    bool pres;
    UINT message;
    int16_t running_before, running_after;
  };
  // The first three rows meet every condition. The others fail one each: no length, no target,
  // paused, no presentation window. In the last row the time-out already runs and the length is 0;
  // it stays 1, so dispatching starts a time-out but does not stop one.
  const Case cases[] = {
      {5000, 7, 0, true, win::WM_USER, 0, 1},        {5000, 7, 0, true, win::WM_KEYDOWN, 1, 1},
      {5000, 7, 0, true, win::WM_LBUTTONDOWN, 0, 1}, {0, 7, 0, true, win::WM_USER, 0, 0},
      {5000, 0, 0, true, win::WM_USER, 0, 0},        {5000, 7, 1, true, win::WM_USER, 0, 0},
      {5000, 7, 0, false, win::WM_USER, 0, 0},       {0, 7, 0, true, win::WM_KEYDOWN, 1, 1},
  };
  ASSERT_EQ(task_init(), 1);  // the timer runs only with its task
  HWND target = make(win::WS_POPUP | win::WS_VISIBLE, 0, 0, 50, 50);
  HWND pres = make(win::WS_POPUP | win::WS_VISIBLE, 60, 0, 50, 50);
  for (const Case& c : cases) {
    // Set anew for every case, since a time-out started by one case would otherwise be running at
    // the start of the next. The initialiser goes by position; its fourth value is 0 throughout.
    ex_input_state =
        EngineInputState{c.length, c.target, c.running_before, 0, c.paused, c.pres ? pres : 0};
    seen().clear();
    MSG msg{target, c.message, 0, 0, 0, {}};
    main_dispatch(&msg);
    EXPECT_EQ(ex_input_state.timeout_running, c.running_after) << c.message;
    // Whatever becomes of the time-out, the window must get the message exactly once.
    EXPECT_EQ(seen_by(target), std::vector<UINT>{c.message});
  }
  task_term();
}

TEST_F(FrameTest, PumpingOneMessageLeavesCloseMaximiseAndQuitQueued) {
  struct Case {
    const char* name;
    UINT message;  // 0: none
    WPARAM wp;
    bool quit;
    bool after_shutdown;
    // What main_pump_one() returns: 0 when it took nothing, 1 after a dispatched message or a
    // maximise left queued, 2 for a close or quit left queued.
    int16_t answer;
    bool left;  // still queued
  };
  // The system uses the low four bits of WM_SYSCOMMAND's wParam for itself, so a command must be
  // compared without them: SC_CLOSE | 2 is 0xF062, and masked with 0xFFF0 it is SC_CLOSE, 0xF060,
  // again.
  const Case cases[] = {
      {"nothing", 0, 0, false, false, 0, false},
      {"SC_CLOSE", win::WM_SYSCOMMAND, win::SC_CLOSE, false, false, 2, true},
      {"SC_CLOSE by the mouse", win::WM_SYSCOMMAND, win::SC_CLOSE | 2, false, false, 2, true},
      {"SC_MAXIMIZE", win::WM_SYSCOMMAND, win::SC_MAXIMIZE, false, false, 1, true},
      {"SC_MINIMIZE", win::WM_SYSCOMMAND, win::SC_MINIMIZE, false, false, 1, false},
      {"WM_QUIT", 0, 0, true, false, 2, true},
      {"any other", win::WM_USER, 0, false, false, 1, false},
      {"any other after the terminate list", win::WM_USER, 0, false, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    attach(kQuiet);
    HWND target = make(win::WS_POPUP | win::WS_VISIBLE, 0, 0, 50, 50);
    // The pump takes one message only, so anything left from the window's creation would be pumped
    // in place of the one posted below.
    drain();
    seen().clear();
    // Once the terminate list has run, the pump answers 0 even with a message waiting and leaves
    // it where it is.
    if (c.after_shutdown) quit_shutdown();
    if (c.message) win::PostMessage(target, c.message, c.wp, 0);
    if (c.quit) win::PostQuitMessage(4);
    EXPECT_EQ(main_pump_one(), c.answer);
    MSG msg;
    // The quit is not in the case's `message`, so its number is put in here. For "nothing" the
    // kind is 0 and the && below skips the look at the queue.
    UINT kind = c.quit ? win::WM_QUIT : c.message;
    EXPECT_EQ(kind && win::PeekMessage(&msg, 0, kind, kind, win::PM_NOREMOVE), c.left);
    bool dispatched = !seen_by(target).empty();
    // A message is either still queued or has reached the window, never both and never neither.
    // The quit case has no message of its own, so nothing may have been dispatched.
    EXPECT_EQ(dispatched, c.message && !c.left);
  }
}

// --- The main window procedure -------------------------------------------------------------

class MainWindowTest : public FrameTest {
 protected:
  // Registering the class also creates the main window, so main_window() has a handle right
  // afterwards. The base set-up must come first, as it makes the layer that the window lives on.
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_EQ(main_register_class(win::SW_SHOWNORMAL), 1);
    main = main_window();
    ASSERT_NE(main, 0u);
  }
  // Puts spy_proc in front for this window only. From then on the log also holds messages that
  // default handling sends back to the window, which a test could not see from outside.
  void spy() { win::SetWindowLong(main, win::GWL_WNDPROC, win::wndproc_to_long(spy_proc)); }
  // The handle from SetUp(). It goes stale when a test closes or re-creates the window;
  // main_window() gives the current one.
  HWND main = 0;
};

TEST_F(MainWindowTest, TheMainWindowIsMadeAsItsClassSays) {
  char name[32];
  win::GetClassName(main, name, sizeof name);
  EXPECT_STREQ(name, "PGNMainClass");
  win::WNDCLASS wc;
  ASSERT_TRUE(win::GetClassInfo(0, "PGNMainClass", &wc));
  EXPECT_EQ(wc.style, win::CS_DBLCLKS);
  // A class brush may be a system colour's index plus 1; the addition keeps index 0 apart from a
  // null brush.
  EXPECT_EQ(wc.hbrBackground, static_cast<win::HBRUSH>(win::COLOR_APPWORKSPACE + 1));
  EXPECT_EQ(static_cast<win::DWORD>(win::GetWindowLong(main, win::GWL_STYLE)),
            0x02CA0000u | win::WS_VISIBLE);
  char title[64];
  win::GetWindowText(main, title, sizeof title);
  EXPECT_STREQ(title, "Pedagon");
  // Registered already: only a new window, in place of the old one.
  ASSERT_EQ(main_register_class(win::SW_SHOWNORMAL), 1);
  // `main` still holds the first window's handle, so this shows that the old window was destroyed
  // and not reused.
  EXPECT_FALSE(win::IsWindow(main));
  // The second argument adds one style bit, 0x00010000: 0x02CA0000 becomes 0x02CB0000 below.
  ASSERT_EQ(main_create_window(win::SW_SHOWNORMAL, 1), 1);
  EXPECT_EQ(static_cast<win::DWORD>(win::GetWindowLong(main_window(), win::GWL_STYLE)),
            0x02CB0000u | win::WS_VISIBLE);
  // The old windows' destruction did not end the program.
  MSG msg;
  EXPECT_FALSE(win::PeekMessage(&msg, 0, win::WM_QUIT, win::WM_QUIT, win::PM_NOREMOVE));
}

TEST_F(MainWindowTest, MaximiseAndRestoreAreSwallowedUnlessTheWindowIsIconic) {
  struct Case {
    bool iconic;
    WPARAM command;
    win::LRESULT answer;
    bool zoomed_after, iconic_after;
  };
  // An answer of 1 means the command stopped at the main window, 0 that it took effect. A
  // minimised window must still obey: maximise leaves it zoomed, restore brings it back to normal
  // size. The row with | 2 checks that the low bits of the command are ignored.
  const Case cases[] = {
      {false, win::SC_MAXIMIZE, 1, false, false}, {false, win::SC_MAXIMIZE | 2, 1, false, false},
      {false, win::SC_RESTORE, 1, false, false},  {true, win::SC_MAXIMIZE, 0, true, false},
      {true, win::SC_RESTORE, 0, false, false},
  };
  for (const Case& c : cases) {
    // The fourth case leaves the window maximised and would spoil the fifth. Restoring comes
    // before MoveWindow, so that the rectangle is set on a window in its normal state.
    win::ShowWindow(main, win::SW_RESTORE);
    win::MoveWindow(main, 10, 20, 300, 200, win::TRUE);
    if (c.iconic) win::ShowWindow(main, win::SW_MINIMIZE);
    win::RECT before;
    win::GetWindowRect(main, &before);
    EXPECT_EQ(win::SendMessage(main, win::WM_SYSCOMMAND, c.command, 0), c.answer);
    EXPECT_EQ(win::IsZoomed(main) != 0, c.zoomed_after) << c.command;
    EXPECT_EQ(win::IsIconic(main) != 0, c.iconic_after) << c.command;
    // Only a swallowed command has to leave the rectangle alone; a minimised window changes its
    // size when the command works.
    if (!c.iconic) {
      win::RECT after;
      win::GetWindowRect(main, &after);
      EXPECT_EQ(after.left, 10);
      EXPECT_EQ(after.right - after.left, 300);
      EXPECT_EQ(after.bottom - after.top, 200);
    }
  }
}

TEST_F(MainWindowTest, F10IsSwallowedWhileAltStillOpensTheMenu) {
  // Default handling sends WM_SYSCOMMAND with SC_KEYMENU from inside the key's release, so the
  // command can be caught only in the window procedure.
  spy();
  struct Case {
    WPARAM key;
    bool menu;  // SC_KEYMENU followed the release
  };
  for (const Case& c : {Case{win::VK_F10, false}, Case{win::VK_MENU, true}}) {
    seen().clear();
    // The press gives 0 for either key, so the answer cannot tell them apart; the difference shows
    // only after the release.
    EXPECT_EQ(win::SendMessage(main, win::WM_SYSKEYDOWN, c.key, kAltDown), 0);
    win::SendMessage(main, win::WM_SYSKEYUP, c.key, 0);
    bool menu = false;
    for (const Seen& s : seen())
      menu = menu || (s.message == win::WM_SYSCOMMAND && s.wp == win::SC_KEYMENU);
    EXPECT_EQ(menu, c.menu) << c.key;
  }
}

TEST_F(MainWindowTest, ADoubleClickOnTheMenuBarsLeftEndCloses) {
  win::MoveWindow(main, 30, 10, 300, 200, win::TRUE);
  // The system-menu box at the bar's left end: the right half of the
  // system's 36-pixel bitmap and a line.
  ASSERT_EQ(smenu_bitmap_width(), 19);
  struct Case {
    WPARAM hit;
    int x;
    win::LRESULT answer;
    bool close;
  };
  // `x` is in screen coordinates and the window starts at 30. 49 lies 19 to the right, the box's
  // width; 50 lies 20 to the right and still counts because of the border; 51 is out. The last row
  // has a good position but hits the caption, so the hit code must match as well.
  const Case cases[] = {
      {static_cast<WPARAM>(win::HTMENU), 30, 1, true},
      {static_cast<WPARAM>(win::HTMENU), 49, 1, true},
      {static_cast<WPARAM>(win::HTMENU), 50, 1, true},  // the border's width
      {static_cast<WPARAM>(win::HTMENU), 51, 0, false},
      {static_cast<WPARAM>(win::HTCAPTION), 30, 0, false},
  };
  for (const Case& c : cases) {
    MSG msg;
    // The close from the case before is still queued and would make the fourth case look like a
    // hit.
    while (win::PeekMessage(&msg, main, win::WM_SYSCOMMAND, win::WM_SYSCOMMAND, win::PM_REMOVE)) {
    }
    EXPECT_EQ(win::SendMessage(main, win::WM_NCLBUTTONDBLCLK, c.hit,
                               win::MAKELPARAM(static_cast<win::WORD>(c.x), 15)),
              c.answer);
    WPARAM wp = 0;
    // The close is posted, not sent: it waits in the queue, and the window survives for the next
    // case.
    EXPECT_EQ(waiting(main, win::WM_SYSCOMMAND, &wp), c.close) << c.x;
    if (c.close) {
      EXPECT_EQ(wp, win::SC_CLOSE);
    }
  }
}

TEST_F(MainWindowTest, MessagesWithAFixedAnswer) {
  struct Case {
    UINT message;
    WPARAM wp;
    win::LRESULT answer;
  };
  const Case cases[] = {
      {win::WM_QUERYENDSESSION, 0, 1}, {win::WM_COMPACTING, 0, 0}, {win::WM_USER + 50, 0, 0},
      {win::WM_QUERYNEWPALETTE, 0, 1}, {win::WM_ENDSESSION, 0, 0}, {win::WM_PALETTECHANGED, 0, 0},
      {win::WM_INITMENUPOPUP, 0, 0},   {win::WM_COMMAND, 100, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(win::SendMessage(main, c.message, c.wp, 0), c.answer);
  // Checked after the loop, since the table's WM_ENDSESSION has wParam 0, which says that the
  // session goes on after all.
  EXPECT_EQ(quit_shutdown_done(), 0) << "WM_ENDSESSION(FALSE) ends nothing";
  // Another instance's question: no piece, records file or library holds
  // the file, so 2.
  win::ATOM atom = win::GlobalAddAtom("C:\\COURSE\\INTRO.Q4R");
  // The file name travels as a global atom in wParam, so the atom must exist until SendMessage has
  // returned; it is deleted only then.
  EXPECT_EQ(win::SendMessage(main, MSG_QUERY_FILE_OPEN, atom, 0), 2);
  win::GlobalDeleteAtom(atom);
}

TEST_F(MainWindowTest, TheSystemMenuOfAMaximisedWindowGreysMaximiseAndMove) {
  // FALSE asks for the window's own copy of the system menu, the one whose items change; TRUE
  // would put the standard menu back.
  const win::HMENU system = win::GetSystemMenu(main, win::FALSE);
  ASSERT_NE(system, 0u);
  win::ShowWindow(main, win::SW_MAXIMIZE);
  ASSERT_NE(win::IsZoomed(main), 0);
  const UINT off = win::MF_GRAYED | win::MF_DISABLED;
  // Either flag is enough to make an item count as greyed.
  auto greyed = [&](UINT command) {
    return (win::GetMenuState(system, command, win::MF_BYCOMMAND) & off) != 0;
  };
  // A popup that is no system menu (high word 0) is left alone.
  EXPECT_EQ(win::SendMessage(main, win::WM_INITMENUPOPUP, static_cast<win::WPARAM>(system),
                             win::MAKELPARAM(0, 0)),
            0);
  // Shows that maximise was still enabled here, so the greying found below comes from the second
  // message, with its high word 1.
  EXPECT_FALSE(greyed(win::SC_MAXIMIZE));
  EXPECT_EQ(win::SendMessage(main, win::WM_INITMENUPOPUP, static_cast<win::WPARAM>(system),
                             win::MAKELPARAM(0, 1)),
            0);
  EXPECT_TRUE(greyed(win::SC_MAXIMIZE));
  EXPECT_TRUE(greyed(win::SC_MOVE));
  EXPECT_TRUE(greyed(win::SC_SIZE));
  EXPECT_FALSE(greyed(win::SC_RESTORE));
  EXPECT_FALSE(greyed(win::SC_MINIMIZE));
  EXPECT_FALSE(greyed(win::SC_CLOSE));
}

TEST_F(MainWindowTest, ClosingWithoutAPresentationDestroysTheWindowAndQuits) {
  win::trace_enable("window");
  // The trace goes to stderr, so the capture must surround the close. The comparison is with the
  // whole text: an extra line or another order fails too.
  testing::internal::CaptureStderr();
  win::SendMessage(main, win::WM_CLOSE, 0, 0);
  std::string out = testing::internal::GetCapturedStderr();
  win::trace_disable("window");
  EXPECT_EQ(out, "window: close\nwindow: destroy PGNMainClass\n");
  EXPECT_FALSE(win::IsWindow(main));
  EXPECT_EQ(main_window(), 0u);
  MSG msg;
  // GetMessage returns 0 only for WM_QUIT, so this also shows that no other message was waiting
  // ahead of it.
  EXPECT_FALSE(win::GetMessage(&msg, 0, 0, 0));
  EXPECT_EQ(msg.message, win::WM_QUIT);
  // wParam is the program's exit code.
  EXPECT_EQ(msg.wParam, 0);
}

TEST_F(MainWindowTest, TheQuitOptionsPostACloseOrEndTheSession) {
  HWND other = make(win::WS_POPUP | win::WS_VISIBLE, 300, 0, 50, 50);
  quit_post_close();
  MSG msg;
  // Taken out and not dispatched, so the main window is still there for the second way of
  // quitting.
  ASSERT_TRUE(win::PeekMessage(&msg, 0, win::WM_CLOSE, win::WM_CLOSE, win::PM_REMOVE));
  EXPECT_EQ(msg.hwnd, main);
  seen().clear();
  quit_exit_windows();
  EXPECT_FALSE(win::IsWindow(main));
  EXPECT_EQ(main_window(), 0u);
  // The other windows are asked and told; the session's end is the loop's.
  EXPECT_EQ(seen_by(other), (std::vector<UINT>{win::WM_QUERYENDSESSION, win::WM_ENDSESSION}));
  EXPECT_TRUE(win::PeekMessage(&msg, 0, win::WM_QUIT, win::WM_QUIT, win::PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 0);
}

TEST_F(MainWindowTest, ThePresentationWindowHearsOfEachChangeOfActivation) {
  HWND pres = make(win::WS_CHILD | win::WS_VISIBLE, 0, 0, 100, 100, main);
  ex_input_state.pres_window = pres;
  seen().clear();
  // Five messages but three changes: a repeated state is not passed on. The first 1 counts as a
  // change, so the list below has three pairs, each with the private message ahead of
  // WM_NCACTIVATE and both carrying the new state.
  for (WPARAM state : {1, 1, 0, 0, 1}) win::SendMessage(main, win::WM_NCACTIVATE, state, 0);
  std::vector<std::pair<UINT, WPARAM>> got;
  for (const Seen& s : seen())
    if (s.hwnd == pres) got.emplace_back(s.message, s.wp);
  using P = std::pair<UINT, WPARAM>;
  EXPECT_EQ(got, (std::vector<P>{P{win::WM_USER + 100, 1}, P{win::WM_NCACTIVATE, 1},
                                 P{win::WM_USER + 100, 0}, P{win::WM_NCACTIVATE, 0},
                                 P{win::WM_USER + 100, 1}, P{win::WM_NCACTIVATE, 1}}));
}

TEST_F(MainWindowTest, TheFocusGoesBackInsideThePresentationWindow) {
  HWND pres = make(win::WS_CHILD | win::WS_VISIBLE, 0, 0, 100, 100, main);
  HWND inner = make(win::WS_CHILD | win::WS_VISIBLE, 5, 5, 20, 20, pres);
  // An owned popup, not a child, so it does not count as inside the presentation window.
  HWND popup = make(win::WS_POPUP | win::WS_VISIBLE, 300, 0, 50, 50, main);
  ex_input_state.pres_window = pres;
  struct Case {
    HWND lost;
    HWND focus;
  };
  // wParam names the window that lost the focus. If that was the presentation window or one inside
  // it, it gets the focus back; for a window elsewhere, or none, the presentation window itself
  // takes it.
  for (const Case& c : {Case{inner, inner}, Case{pres, pres}, Case{popup, pres}, Case{0, pres}}) {
    // Starts every case with the focus outside, so that a right answer cannot be left over from
    // the case before.
    win::SetFocus(popup);
    win::SendMessage(main, win::WM_SETFOCUS, static_cast<WPARAM>(c.lost), 0);
    EXPECT_EQ(win::GetFocus(), c.focus);
  }
}

// --- The utilities that ask the window layer ---------------------------------------------------

TEST_F(FrameTest, EscWaitingIsTakenOnlyWhenItIsNextForTheWindow) {
  HWND a = make(win::WS_POPUP | win::WS_VISIBLE, 0, 0, 50, 50);
  HWND b = make(win::WS_POPUP | win::WS_VISIBLE, 60, 0, 50, 50);
  // Messages left from creating the windows would stand before the Esc and hide it.
  drain();
  win::PostMessage(b, win::WM_KEYDOWN, win::VK_ESCAPE, kOnce);
  // The waiting Esc belongs to the other window, and it must stay there: the last check still
  // finds it.
  EXPECT_EQ(utl_esc_pending(a), 0);
  win::PostMessage(a, win::WM_KEYDOWN, 'A', kOnce);
  win::PostMessage(a, win::WM_KEYDOWN, win::VK_ESCAPE, kOnce);
  // An 'A' is queued ahead of the Esc, so the Esc is not next and nothing is taken. Once the 'A'
  // is removed below, the same call answers 1 and removes the Esc.
  EXPECT_EQ(utl_esc_pending(a), 0);
  MSG msg;
  ASSERT_TRUE(win::PeekMessage(&msg, a, 0, 0, win::PM_REMOVE));
  EXPECT_EQ(utl_esc_pending(a), 1);
  EXPECT_FALSE(win::PeekMessage(&msg, a, 0, 0, win::PM_NOREMOVE));
  EXPECT_EQ(utl_esc_pending(b), 1);
}

TEST_F(FrameTest, TheMouseIsStillDownUntilItsReleaseWaits) {
  attach("down 20 20\nwait 10\nup 20 20\nwait 100000000\n");
  // Covers the point 20, 20, so that the script's press and release have a window to go to.
  make(win::WS_POPUP | win::WS_VISIBLE, 0, 0, 100, 100);
  MSG msg;
  win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE);  // the press arrives
  EXPECT_EQ(utl_mouse_still_down(), 1);
  // The layer runs on virtual time, so the script's wait of 10 ends only when the clock is moved
  // on; nothing sleeps.
  win::clock_virtual_advance(10);
  win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE);  // the release arrives, still queued
  // A release that is merely queued already counts as up, and the answer stays 0 once drain() has
  // taken it.
  EXPECT_EQ(utl_mouse_still_down(), 0);
  drain();
  EXPECT_EQ(utl_mouse_still_down(), 0);
}

TEST_F(FrameTest, CtrlBreakEmptiesTheInputOfTheQueue) {
  attach("keydown Ctrl\nkeydown Break\nwait 100000000\n");
  HWND a = make(win::WS_POPUP | win::WS_VISIBLE, 0, 0, 100, 100);
  // The keyboard is read as it is now: the keys count before any look at the queue.
  EXPECT_EQ(win::GetAsyncKeyState(win::VK_CANCEL) < 0, true);
  MSG msg;
  win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE);
  // The counterexample: a message that is not input, which must survive the clearing.
  win::PostMessage(a, win::WM_USER, 0, 0);
  // The non-client mouse messages have a number range of their own, so one of each kind is posted
  // and each range is checked separately below.
  win::PostMessage(a, win::WM_NCMOUSEMOVE, 0, 0);
  win::PostMessage(a, win::WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(utl_ctrl_break(), 1);
  EXPECT_FALSE(win::PeekMessage(&msg, 0, win::WM_KEYFIRST, win::WM_KEYLAST, win::PM_NOREMOVE));
  EXPECT_FALSE(win::PeekMessage(&msg, 0, win::WM_MOUSEFIRST, win::WM_MOUSELAST, win::PM_NOREMOVE));
  EXPECT_FALSE(
      win::PeekMessage(&msg, 0, win::WM_NCMOUSEMOVE, win::WM_NCMBUTTONDBLCLK, win::PM_NOREMOVE));
  EXPECT_TRUE(win::PeekMessage(&msg, 0, win::WM_USER, win::WM_USER, win::PM_NOREMOVE));
}

TEST_F(FrameTest, TheCursorInClientCoordinatesAndTheBeep) {
  attach("move 70 90\nwait 100000000\n");
  HWND a = make(win::WS_POPUP | win::WS_VISIBLE, 10, 20, 100, 100);
  MSG msg;
  // Looking at the queue makes the layer play the script's move; until then the cursor has not
  // moved.
  win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE);
  // Values that are not the expected result, so both coordinates are shown to be written.
  UtlPoint p{-1, -1};
  utl_cursor_pos(a, &p);
  // A popup without a border has its client area at its own corner: 70 - 10 = 60 and 90 - 20 = 70.
  EXPECT_EQ(p.x, 60);
  EXPECT_EQ(p.y, 70);
  utl_beep(win::MB_ICONEXCLAMATION);
  utl_beep_default();
  // The default beep is logged as 0xFFFF, which is -1 in 16 bits. The whole log is compared, so a
  // further beep would fail the test.
  EXPECT_EQ(win::user_beep_log(), (std::vector<UINT>{win::MB_ICONEXCLAMATION, 0xFFFF}));
}

}  // namespace
