// The engine loop: the message peek, the idle loop's wait, quit, the
// run-time error alerts and the main window's hook.
#include "engine/ex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/frame/main.h"
#include "core/frame/task.h"
#include "core/mem/stub.h"
#include "display/ssb.h"
#include "engine/exkernel.h"
#include "engine/exkey.h"
#include "engine/exmodule.h"
#include "stepper_fixture.h"
#include "tests/support/traced.h"
#include "win/kernel/time.h"
#include "win/user/testhost.h"

namespace {

using pgn_test::StepperFixture;
using pgn_test::traced;

class LoopTest : public StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    main_reset();
    ASSERT_EQ(task_init(), 1);
  }
  void TearDown() override {
    if (window_) win::DestroyWindow(window_);
    drain();
    host_.reset();
    task_term();
    main_reset();
    StepperFixture::TearDown();
  }
  // The headless layer playing the script, with a window for its close.
  void start_host(const char* script, bool with_window = false) {
    host_ = std::make_unique<win::UserTestHost>(script);
    ASSERT_TRUE(host_->ok());
    if (!with_window) return;
    win::WNDCLASS wc = {};
    wc.lpfnWndProc = win::DefWindowProc;
    wc.lpszClassName = "LoopTest";
    win::RegisterClass(&wc);
    window_ = win::CreateWindow("LoopTest", "T", win::WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    ASSERT_NE(window_, 0u);
    drain();
  }
  // Every message waiting, removed.
  static std::vector<win::UINT> drain() {
    std::vector<win::UINT> out;
    win::MSG msg;
    while (win::PeekMessage(&msg, 0, 0, 0, win::PM_REMOVE)) out.push_back(msg.message);
    return out;
  }
  std::unique_ptr<win::UserTestHost> host_;
  win::HWND window_ = 0;
};

// One timer message left in the queue stops the loop once, not on two
// peeks in a row; any other message always does.
TEST_F(LoopTest, ATimerMessageEndsTheIdleLoopOnlyOnce) {
  start_host("wait 100000\n");
  EXPECT_EQ(ex_peek_message(EX_PEEK_SKIP_TIMER), 0);
  win::PostMessage(0, win::WM_TIMER, 1, 0);
  EXPECT_EQ(ex_peek_message(EX_PEEK_SKIP_TIMER), 1);
  EXPECT_EQ(ex_peek_message(EX_PEEK_SKIP_TIMER), 0);  // the same timer again
  EXPECT_EQ(ex_peek_message(0), 1);                   // unless asked for every message
  drain();
  win::PostMessage(0, win::WM_USER, 0, 0);
  EXPECT_EQ(ex_peek_message(EX_PEEK_SKIP_TIMER), 1);
  EXPECT_EQ(ex_peek_message(EX_PEEK_SKIP_TIMER), 1);
  drain();
}

// An idle engine waits for the next task or message instead of stepping
// every millisecond; with no task it leaves the waiting to the message loop.
TEST_F(LoopTest, TheIdleLoopWaitsUntilTheNextTaskOrMessage) {
  start_host("wait 5000\nclose\n", true);
  const uint32_t start = win::GetTickCount();
  uint32_t steps = ex_step_count();
  ex_idle(0x7FFF);
  EXPECT_EQ(ex_step_count() - steps, 1u);  // no task: one step, then the loop's own wait
  EXPECT_LE(win::GetTickCount() - start, 2u);
  TaskRecord task = {};
  int runs = 0;
  static int* counter = nullptr;
  counter = &runs;
  ASSERT_NE(task_add(
                0, &task, TASK_HEADER_SIZE,
                [](TaskRecord*) -> int16_t {
                  ++*counter;
                  return TASK_KEEP;
                },
                1000, 4),
            0);
  steps = ex_step_count();
  ex_idle(0x7FFF);  // until the script's close arrives, 5 s on
  const uint32_t waited = win::GetTickCount() - start;
  // The script's 5 s count from the host's start, just before `start`.
  EXPECT_GE(waited, 4995u);
  EXPECT_LE(waited, 5000u);
  // About one step for each time the task fell due (at 944 ms, then every
  // 1000 ms) and one for the close; a loop that polled would take 5000.
  EXPECT_LE(ex_step_count() - steps, 8u);
  EXPECT_EQ(runs, 5);
  drain();
}

// Tasks under the due lead (56 ms) are due at every pass: the loop still
// waits 10 ms between steps.
TEST_F(LoopTest, ShortTasksStillLeaveTenMillisecondsBetweenSteps) {
  start_host("wait 1000\nclose\n", true);
  TaskRecord task = {};
  ASSERT_NE(task_add(
                0, &task, TASK_HEADER_SIZE, [](TaskRecord*) -> int16_t { return TASK_KEEP; }, 1, 4),
            0);
  const uint32_t steps = ex_step_count();
  ex_idle(0x7FFF);
  // A pass takes 12 ms: the wait and the two looks at the empty queue.
  EXPECT_EQ(ex_step_count() - steps, 84u);
  drain();
}

// A busy flowline looks at the queue once a pass: each empty look costs the
// headless clock a millisecond, so a second look would halve its pace.
TEST_F(LoopTest, ABusyPassLooksAtTheQueueOnce) {
  start_host("wait 100000\n", true);
  pk::Piece piece = piece_of(8);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_CALC, 1, 0, 0, "A");
  open(piece);  // at the root's entry: busy, though without a session nothing moves
  ex_input_state.pres_window = window_;
  static int steps_left = 0;
  steps_left = 100;
  ex_thin_set_step_hook(
      [](void*) {
        if (--steps_left == 0) main_request_close();
      },
      nullptr);
  const uint32_t start = win::GetTickCount();
  ex_idle(0x7FFF);
  EXPECT_EQ(steps_left, 0);
  // The look before the loop, then one a pass.
  EXPECT_EQ(win::GetTickCount() - start, 101u);
  ex_input_state.pres_window = 0;
}

// Restarting the piece in its window goes back to the standard scroll bars.
TEST_F(LoopTest, ARestartGoesBackToTheStandardScrollBars) {
  start_host("wait 100000\n", true);
  ssb_set_old_style(1);
  ex_restart(0, 0);
  EXPECT_EQ(ssb_old_style(), 1) << "no presentation window yet";
  ex_input_state.pres_window = window_;
  ex_restart(0, 0);
  EXPECT_EQ(ssb_old_style(), 0);
  ex_input_state.pres_window = 0;
  drain();
}

// Idle steps tell the plug-ins; a reset of the stepper empties the key queue.
TEST_F(LoopTest, IdleStepsNotifyThePlugInsAndAResetFlushesTheKeys) {
  start_host("wait 100000\n");
  ex_engine_step(0x7FFF);  // no presentation window: the plug-ins' idle step
  exkey_press_key('a');
  ASSERT_EQ(exkey_queue_empty(), 0);
  exkernel_reset();
  const std::vector<std::string>& noted = stub_noted();
  EXPECT_NE(std::find(noted.begin(), noted.end(), "plnotify_send"), noted.end());
  EXPECT_EQ(exkey_queue_empty(), 1);
}

// Every quit option closes the main window once the command runs; options
// 2 and 3 end no desktop session.
TEST_F(LoopTest, EveryQuitOptionClosesTheMainWindow) {
  start_host("wait 100000\n");
  for (int16_t option : {1, 2, 3}) {
    const std::string text = traced("engine", [&] { EXPECT_EQ(ex_quit(option, 0), 0); });
    EXPECT_EQ(text, "engine: quit " + std::to_string(option) + " restart 0\n");
    EXPECT_EQ(drain(), (std::vector<win::UINT>{win::WM_CLOSE})) << option;
  }
  // Option 0 returns to no calling piece (there is none) and quits as well.
  EXPECT_EQ(ex_quit(EX_QUIT_RETURN, 0), 0);
  EXPECT_EQ(drain(), (std::vector<win::UINT>{win::WM_CLOSE}));
  // Posted, the quit is a call of the quit command with the restart bit.
  ASSERT_EQ(ex_post_quit(2, 1), 1);
  const EngineCommand* c = exkernel_pending();
  EXPECT_EQ(c->kind, CMD_CALL);
  EXPECT_EQ(c->function, ex_quit_command);
  EXPECT_EQ(c->argument, 2u | EX_QUIT_RESTART_BIT);
  EXPECT_EQ(ex_post_quit(1, 0), 0);  // one command at a time
}

// Quit and QuitRestart from a calculation post the quit with their mode (3
// taken as 2) and end the calculation there.
TEST_F(LoopTest, TheQuitFunctionsPostTheirModeAndEndTheCalculation) {
  pk::Piece piece = piece_of(10);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_calc_line(pk::add_icon(piece, 7, ND_CALC, 1, 8, 0, "A"), "Quit(3)");
  pk::add_calc_line(piece.icons.back(), "x := 1");
  pk::add_calc_line(pk::add_icon(piece, 8, ND_CALC, 1, 9, 0, "B"), "QuitRestart()");
  pk::add_icon(piece, 9, ND_CALC, 1, 0, 0, "C");
  pk::add_variables(piece, {{1, "x", {}}});
  open(piece);
  start_host("wait 100000\n");
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) step(&lines);
  EXPECT_EQ(lines[lines.size() - 2], "engine: run call 2");
  EXPECT_EQ(lines.back(), "engine: quit 2 restart 0");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "var: x 1"), 0);
  EXPECT_EQ(drain(), (std::vector<win::UINT>{win::WM_CLOSE}));
  lines.clear();
  exkernel_goto_node(id(1), id(8), 0);
  step(&lines);
  const std::vector<std::string> expected = {
      "icon: enter 1:8 Calc \"B\"", "engine: post call " + std::to_string(EX_QUIT_RESTART_BIT),
      "engine: run call " + std::to_string(EX_QUIT_RESTART_BIT), "engine: quit 0 restart 1",
      "engine: restart"};
  EXPECT_EQ(lines, expected);
  drain();
}

// PressKey from a calculation queues a known key as typed and nothing for
// an unknown name; FlushKeys empties the queue and takes the key messages
// still waiting for the window. Both answer 0.
TEST_F(LoopTest, PressKeyAndFlushKeysFromACalculationActOnTheKeyQueue) {
  pk::Piece piece = piece_of(10);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::Icon& press = pk::add_icon(piece, 7, ND_CALC, 1, 8, 0, "Press");
  pk::add_calc_line(press, "x := PressKey(\"F1\")");
  pk::add_calc_line(press, "x := x + PressKey(\"NoSuchKey\")");
  pk::add_calc_line(press, "x := x + PressKey(\"a\") + 1");
  pk::add_calc_line(pk::add_icon(piece, 8, ND_CALC, 1, 0, 0, "Flush"), "x := FlushKeys() + 2");
  pk::add_variables(piece, {{1, "x", {}}});
  open(piece);
  start_host("wait 100000\n", true);
  exkey_reset();
  std::vector<std::string> lines;
  for (int i = 0; i < 5 && (lines.empty() || lines.back() != "var: x 1"); ++i) step(&lines);
  ASSERT_EQ(lines.back(), "var: x 1");
  const std::vector<std::pair<int16_t, KeyCode>> expected = {
      {KEY_EVENT_DOWN, key_make(KEY_FLAG_NAMED, 0x70)},
      {KEY_EVENT_UP, key_make(KEY_FLAG_NAMED, 0x70)},
      {KEY_EVENT_DOWN, 'a'},
      {KEY_EVENT_CHAR, 'a'},
      {KEY_EVENT_UP, 'a'}};
  std::vector<std::pair<int16_t, KeyCode>> queued;
  for (int16_t i = 0; i < exkey_queue_count(); ++i)
    queued.emplace_back(exkey_queue_at(i)->kind, exkey_queue_at(i)->code);
  EXPECT_EQ(queued, expected);
  EXPECT_EQ(exkey_queue_at(3)->character, 'a');
  const std::vector<std::string>& noted = stub_noted();
  EXPECT_EQ(std::count_if(noted.begin(), noted.end(),
                          [](const std::string& n) { return n.find("sfunc") == 0; }),
            0);
  win::PostMessage(window_, win::WM_KEYDOWN, 'B', 0);
  win::PostMessage(window_, win::WM_CHAR, 'b', 0);
  win::PostMessage(window_, win::WM_USER, 0, 0);
  lines.clear();
  for (int i = 0; i < 5 && (lines.empty() || lines.back() != "var: x 2"); ++i) step(&lines);
  EXPECT_EQ(lines.back(), "var: x 2");
  EXPECT_EQ(exkey_queue_empty(), 1);
  EXPECT_EQ(drain(), (std::vector<win::UINT>{win::WM_USER}));
  exkey_reset();
}

// An error alert shows once in a session and never while the records are
// being saved; a restart lets it show again.
TEST_F(LoopTest, AnErrorAlertShowsOnceASessionAndNotWhileSaving) {
  start_host("wait 100000\n");
  ex_flags.saving = 1;
  EXPECT_EQ(traced("alert", [] { EXPECT_EQ(ex_error_alert(57, "disk full"), 0); }), "");
  EXPECT_EQ(ex_flags.error_alert_shown, 0);
  ex_flags.saving = 0;
  const std::string shown = traced("alert", [] { ex_error_alert(57, "disk full"); });
  EXPECT_NE(shown.find("System problem: \"disk full\""), std::string::npos) << shown;
  EXPECT_EQ(ex_flags.error_alert_shown, 1);
  EXPECT_EQ(traced("alert", [] { ex_error_alert(57, "again"); }), "");
  // The display alert is not shown after an error alert.
  EXPECT_EQ(traced("alert", [] { ex_display_error_alert(nd_make_id(1, 7), 12); }), "");
  ex_restart(0, 0);
  EXPECT_EQ(ex_flags.error_alert_shown, 0);
  // Alert 45's first button is Quit: the quit is posted.
  exkernel_thin_reset();
  const std::string icon = traced("alert", [] { ex_icon_error_alert(nd_make_id(1, 7), 12); });
  EXPECT_NE(icon.find("because the following error has occurred: computer memory is full."),
            std::string::npos)
      << icon;
  EXPECT_EQ(exkernel_pending()->function, ex_quit_command);
  drain();
}

// The hook's rows: the close is only requested, the background is the
// display list's, a paint is composed; the others go on to the window
// procedure.
TEST_F(LoopTest, TheHookRequestsTheCloseAndDrawsNoBackground) {
  start_host("wait 100000\n");
  win::LRESULT result = 7;
  EXPECT_EQ(ex_pres_wndproc(0, win::WM_CLOSE, 0, 0, &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(main_close_requested(), 1);
  EXPECT_EQ(ex_pres_wndproc(0, win::WM_ERASEBKGND, 0, 0, &result), 1);
  EXPECT_EQ(result, 1);
  // A paint is answered by composing the screen (nothing to compose here).
  result = 7;
  EXPECT_EQ(ex_pres_wndproc(0, win::WM_PAINT, 0, 0, &result), 1);
  EXPECT_EQ(result, 0);
  for (win::UINT m : {win::WM_KEYDOWN, win::WM_SYSCOMMAND, win::WM_CREATE})
    EXPECT_EQ(ex_pres_wndproc(0, m, win::SC_CLOSE, 0, &result), 0) << m;
}

int16_t show_count = 0;
int16_t count_show(ModuleMessage* m) {
  if (m->operation == EXM_SHOW) ++show_count;
  return 0;
}

// The first showing of the window after its creation is announced to the
// modules, once.
TEST_F(LoopTest, TheFirstShowingAfterACreationIsAnnouncedOnce) {
  start_host("wait 100000\n");
  win::LRESULT result = 0;
  const ExModuleHandler old = ex_module_set_handler(13, count_show);
  show_count = 0;
  EXPECT_EQ(ex_pres_wndproc(0, win::WM_SHOWWINDOW, 1, 0, &result), 0);
  EXPECT_EQ(show_count, 0);  // no creation seen
  EXPECT_EQ(ex_pres_wndproc(0, win::WM_CREATE, 0, 0, &result), 0);
  ex_pres_wndproc(0, win::WM_SHOWWINDOW, 1, 0, &result);
  ex_pres_wndproc(0, win::WM_SHOWWINDOW, 1, 0, &result);
  EXPECT_EQ(show_count, 1);
  ex_module_set_handler(13, old);
}

std::vector<int16_t> pauses;
int16_t note_pause(ModuleMessage* m) {
  if (m->operation == EXM_PAUSE || m->operation == EXM_RESUME) pauses.push_back(m->operation);
  return 0;
}

// Pausing sends the modules only a change, and only inside a session; the
// stepper follows the messages.
TEST_F(LoopTest, PauseAndResumeAreSentOnlyWhenTheStateChanges) {
  pk::Piece piece = piece_of(8);
  pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
  pk::add_icon(piece, 7, ND_CALC, 1, 0, 0, "A");
  open(piece);
  start_host("wait 100000\n");
  const ExModuleHandler old = ex_module_set_handler(5, note_pause);
  pauses.clear();
  ex_pause(EX_PAUSE);  // no session: nothing
  EXPECT_TRUE(pauses.empty());
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  ASSERT_EQ(exkernel_paused, 0);
  ex_pause(EX_RESUME);  // running already
  EXPECT_TRUE(pauses.empty());
  ex_pause(EX_PAUSE);
  EXPECT_EQ(exkernel_paused, 1);
  ex_pause(EX_PAUSE);  // paused already
  ex_pause(EX_RESUME);
  EXPECT_EQ(exkernel_paused, 0);
  EXPECT_EQ(pauses, (std::vector<int16_t>{EXM_PAUSE, EXM_RESUME}));
  ex_records_end();
  ex_module_set_handler(5, old);
}

}  // namespace
