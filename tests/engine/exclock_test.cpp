// Time limits and the clock object: the task's period, the object's place,
// hit test and drawing, running out, hold, pause and restart, the remaining
// time of an interaction, the time-out and module 19's block.
#include "engine/exclock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/frame/main.h"
#include "core/frame/task.h"
#include "core/mem/bytes.h"
#include "core/mem/dml.h"
#include "display/dobj.h"
#include "display/screen.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/exmodule.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/extask.h"
#include "engine/extextq.h"
#include "engine/exwind.h"
#include "expr/sysvar.h"
#include "expr/value.h"
#include "tests/engine/presentation_fixture.h"
#include "tests/engine/stepper_fixture.h"
#include "tests/support/screenshot.h"
#include "win/kernel/time.h"

namespace {

using pgn_test::StepperFixture;
using Lines = std::vector<std::string>;

constexpr int16_t kTimeRemaining = 8267, kTimeOutRemaining = 8391;

// Item 7 of an owner: its clock position, x then y.
pk::Bytes position(int16_t x, int16_t y) {
  pk::Bytes bytes(4);
  le16_put(bytes.data(), static_cast<uint16_t>(x));
  le16_put(bytes.data() + 2, static_cast<uint16_t>(y));
  return bytes;
}

// The piece:
//   1 root Map: 7, 10, 11
//   7 Interaction: responses 8 (clock at 100, 80) and 9
//   10 Wait, 11 Decision (clock at 40, 40)
class ClockTest : public StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    use_virtual_clock();
    ASSERT_EQ(task_init(), 1);
    window_ = presentation_.open("ClockTest");
    ASSERT_NE(window_, 0u);
    engine_objects_start(window_, ScreenWindow::now, ObjectKeeper::windowing);
    exclock_register_class();
    pk::Piece piece = piece_of(12);
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::add_icon(piece, 7, ND_INTERACTION, 1, 10, 8, "Ask");
    pk::Icon& eight = pk::add_icon(piece, 8, ND_MAP, 7, 9, 0, "Quick");
    eight.props.push_back({7, position(100, 80)});
    pk::add_icon(piece, 9, ND_MAP, 7, 0, 0, "Slow");
    pk::add_icon(piece, 10, ND_WAIT, 1, 11, 0, "Pause");
    pk::Icon& eleven = pk::add_icon(piece, 11, ND_DECISION, 1, 0, 0, "Choose");
    eleven.props.push_back({7, position(40, 40)});
    open(piece);
    ex_input_state.pres_window = window_;
  }
  void TearDown() override {
    ex_records_end();
    ex_input_state.pres_window = 0;
    engine_objects_clear(ObjectKeeper::windowing);
    presentation_.close();
    task_term();
    StepperFixture::TearDown();
  }

  static int32_t period_of(NodeId owner) {
    int32_t period = -1;
    int16_t enabled = 0;
    if (!extask_find(TASK_CLOCK, EXCLOCK_TASK_OWNER, owner, &period, &enabled)) return -1;
    return period;
  }
  static win::RECT bounds_of(NodeId owner) {
    win::RECT r{};
    exobj_get_rect(EXOBJ_CLOCK, owner, &r);
    return r;
  }
  static uint16_t object_flags(NodeId owner) {
    DisplayObject* object = exobj_find(EXOBJ_CLOCK, owner);
    if (!object) return 0;
    const uint16_t flags = object->flags;
    dml_unlock(dobj_presentation_list());
    return flags;
  }
  static void send(NodeId owner, int16_t code, DomMessage* m) {
    DisplayObject* object = exobj_find(EXOBJ_CLOCK, owner);
    ASSERT_NE(object, nullptr);
    dobj_send(object, code, m);
    dml_unlock(dobj_presentation_list());
  }
  static void advance(uint32_t ms) { win::clock_virtual_advance(ms); }
  static double system_real(int16_t variable, NodeId icon) {
    Value v;
    sysvar_get(0, variable, icon, &v);
    const double real = ev_get_real(&v);
    ev_free_value(&v);
    return real;
  }

  // The colour at a point of the presentation's screen.
  uint32_t rgb(int x, int y) const {
    const win::host::Screen& screen = presentation_.host->screen;
    const size_t at =
        static_cast<size_t>(y) * static_cast<size_t>(screen.width) + static_cast<size_t>(x);
    if (screen.bits_per_pixel == 8) return screen.palette[screen.pixels[at]] & 0xFFFFFF;
    uint32_t v = 0;
    std::memcpy(&v, &screen.pixels[at * 4], 4);
    return v & 0xFFFFFF;
  }

  TestPresentation presentation_;
  win::HWND window_ = 0;
};

TEST(ClockPeriod, AHundredAndTwentyEighthOfTheLimitUpToTenSeconds) {
  struct Case {
    int32_t limit, period;
  };
  // 10 s redraws every 78 ms, 30 minutes every 10 s.
  for (const Case c : {Case{10000, 78}, Case{1800000, 10000}, Case{127, 1}, Case{128, 1},
                       Case{256, 2}, Case{-5, 1}})
    EXPECT_EQ(exclock_period(c.limit), c.period) << c.limit;
  EXPECT_EQ(exclock_ms(0.0005), 0);
  EXPECT_EQ(exclock_ms(2147483.647), 2147483647);
  EXPECT_EQ(exclock_ms(3.9999), 3999);
}

// A shown clock is 34 pixels square around its owner's position, on top,
// with its task at the limit's period; a second create keeps the first. A
// hidden clock has empty bounds, is not drawn and is never hit.
TEST_F(ClockTest, AClockIsAnEngineObjectAroundItsOwnersPosition) {
  ASSERT_EQ(exclock_create(id(8), 10000, EXCLOCK_SHOWN, EXCLOCK_OWNER_RESPONSE), 1);
  const win::RECT r = bounds_of(id(8));
  EXPECT_EQ(r.left, 83);
  EXPECT_EQ(r.top, 63);
  EXPECT_EQ(r.right, 117);
  EXPECT_EQ(r.bottom, 97);
  EXPECT_EQ(period_of(id(8)), 78);
  EXPECT_EQ(object_flags(id(8)) & (DOBJ_VISIBLE | DOBJ_DRAWMODE_MASK),
            DOBJ_VISIBLE | DRAWMODE_BACKGROUND);
  EXPECT_EQ(exclock_create(id(8), 60000, EXCLOCK_SHOWN, EXCLOCK_OWNER_RESPONSE), 1);
  EXPECT_EQ(period_of(id(8)), 78);

  ASSERT_EQ(exclock_create(id(9), 1800000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_RESPONSE), 1);
  EXPECT_EQ(period_of(id(9)), 10000);
  EXPECT_EQ(object_flags(id(9)) & DOBJ_VISIBLE, 0);
  const win::RECT hidden = bounds_of(id(9));
  EXPECT_EQ(hidden.right - hidden.left, 0);
  ExobjName none{};
  EXPECT_EQ(exobj_hit_test(win::POINT{0, 0}, &none), 0);
  EXPECT_EQ(exobj_hit_test(win::POINT{3, 2}, &none), 0);

  // The hit reaches 12 pixels from the centre (100, 80).
  struct Probe {
    int16_t x, y;
    bool hit;
  };
  for (const Probe p : {Probe{112, 80, true}, Probe{100, 68, true}, Probe{108, 88, true},
                        Probe{113, 80, false}, Probe{109, 89, false}}) {
    ExobjName name{};
    EXPECT_EQ(exobj_hit_test(win::POINT{p.x, p.y}, &name), p.hit ? 1 : 0) << p.x << "," << p.y;
    if (p.hit) {
      EXPECT_EQ(name.node, id(8));
    }
  }

  // Erasing the clock removes its task.
  exclock_erase(id(8));
  EXPECT_EQ(exclock_exists(id(8)), 0);
  EXPECT_EQ(period_of(id(8)), -1);
}

// Erasing the object through the display list takes its task with it.
TEST_F(ClockTest, ErasingTheObjectRemovesItsTask) {
  ASSERT_EQ(exclock_create(id(11), 2000, EXCLOCK_SHOWN, EXCLOCK_OWNER_ICON), 1);
  ASSERT_EQ(extask_exists(TASK_CLOCK, EXCLOCK_TASK_OWNER, id(11)), 1);
  exobj_erase(id(11), EXOBJ_CLOCK);
  EXPECT_EQ(exobj_exists(EXOBJ_CLOCK, id(11)), 0);
  EXPECT_EQ(extask_exists(TASK_CLOCK, EXCLOCK_TASK_OWNER, id(11)), 0);
}

// A task list that refuses a task (here one without its table) leaves no
// clock that could never run out, and no time-out marked as running.
TEST_F(ClockTest, ARefusedTaskMakesNoClockAndNoRunningTimeOut) {
  ASSERT_EQ(exclock_create(id(8), 10000, EXCLOCK_SHOWN, EXCLOCK_OWNER_RESPONSE), 1);
  task_term();
  EXPECT_EQ(exclock_create(id(11), 2000, EXCLOCK_SHOWN, EXCLOCK_OWNER_ICON), 0);
  EXPECT_EQ(exclock_exists(id(11)), 0);
  EXPECT_EQ(exobj_exists(EXOBJ_CLOCK, id(11)), 0);
  // A restart with another limit needs a new task: refused, the clock goes.
  exclock_restart(id(8), 5000, EXCLOCK_RESTART_ALL);
  EXPECT_EQ(exclock_exists(id(8)), 0);

  exclock_set_timeout_target(id(11));
  exclock_set_timeout_limit(1.0);
  EXPECT_EQ(ex_input_state.timeout_length, 1000);
  EXPECT_EQ(ex_input_state.timeout_running, 0);
  EXPECT_EQ(ex_input_state.timeout_pending, 0);
  // Once the list takes tasks again, the next start arms the timer.
  ASSERT_EQ(task_init(), 1);
  exclock_start_timeout();
  EXPECT_EQ(ex_input_state.timeout_running, 1);
  EXPECT_EQ(extask_exists(TASK_CLOCK, EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), 1);
  EXPECT_EQ(exclock_create(id(11), 2000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_ICON), 1);
}

// A Decision's clock runs out once its limit has passed: the task ends and
// the clock stays, run out. A paused clock ends its task without firing.
TEST_F(ClockTest, AClockRunsOutOnceItsLimitHasPassed) {
  const size_t beeps = win::user_beep_log().size();
  ASSERT_EQ(exclock_create(id(11), 2000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_ICON), 1);
  advance(1999);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 1);
  EXPECT_EQ(exclock_run_out(id(11)), 0);
  advance(1);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 0);
  EXPECT_EQ(exclock_run_out(id(11)), 1);
  EXPECT_EQ(exclock_exists(id(11)), 1);
  // Run out, the stopwatch stands still: nothing remains and nothing fires again.
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 0);
  EXPECT_EQ(win::user_beep_log().size(), beeps);  // a hidden clock runs out silently

  ASSERT_EQ(exclock_create(id(8), 1000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_RESPONSE), 1);
  exclock_pause_interaction(id(7));
  advance(5000);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(8)), 0);
  EXPECT_EQ(exclock_run_out(id(8)), 0);
  // A task whose owner has no clock (nor is a waiting Wait) ends.
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(9)), 0);
  EXPECT_EQ(exclock_task(7, id(9)), 0);
}

// A shown clock beeps once as it runs out.
TEST_F(ClockTest, AShownClockBeepsAsItRunsOut) {
  const size_t beeps = win::user_beep_log().size();
  ASSERT_EQ(exclock_create(id(11), 500, EXCLOCK_SHOWN, EXCLOCK_OWNER_ICON), 1);
  advance(500);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 0);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 0);
  ASSERT_EQ(win::user_beep_log().size(), beeps + 1);
  EXPECT_EQ(win::user_beep_log().back(), 0xFFFFu);  // the default beep
}

// An exit pauses the clocks of the interaction and of its responses, not
// those of other icons: the others still run out.
TEST_F(ClockTest, AnExitPausesOnlyTheInteractionsClocks) {
  ASSERT_EQ(exclock_create(id(7), 1000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_ICON), 1);
  ASSERT_EQ(exclock_create(id(9), 1000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_RESPONSE), 1);
  ASSERT_EQ(exclock_create(id(11), 1000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_ICON), 1);
  advance(400);
  exclock_pause_interaction(id(7));
  advance(600);
  EXPECT_EQ(exclock_time_remaining(id(7)), 600u);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(7)), 0);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(9)), 0);
  EXPECT_EQ(exclock_run_out(id(7)) + exclock_run_out(id(9)), 0);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 0);
  EXPECT_EQ(exclock_run_out(id(11)), 1);
}

// Hold (a perpetual response running) and the engine's freeze stop the
// time; TimeRemaining is the smallest positive remainder of the
// interaction's clocks and its own, not of other icons.
TEST_F(ClockTest, HoldFreezeAndTheTimeRemaining) {
  EXPECT_EQ(exclock_time_remaining(id(7)), 0u);
  ASSERT_EQ(exclock_create(id(8), 10000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_RESPONSE), 1);
  ASSERT_EQ(exclock_create(id(9), 4000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_RESPONSE), 1);
  ASSERT_EQ(exclock_create(id(10), 500, EXCLOCK_HIDDEN, EXCLOCK_OWNER_ICON), 1);
  advance(1000);
  EXPECT_EQ(exclock_time_remaining(id(7)), 3000u);
  EXPECT_EQ(system_real(kTimeRemaining, id(7)), 3.0);
  exclock_hold(id(9));
  advance(2500);
  EXPECT_EQ(exclock_time_remaining(id(7)), 3000u);
  exclock_release(id(9));
  advance(3000);
  // 9 has passed its limit: only 8's 10000 - 6500 counts.
  EXPECT_EQ(exclock_time_remaining(id(7)), 3500u);

  // The engine's pause freezes every clock (hold bit 0), as DOM_FREEZE does.
  exclock_freeze_all(1);
  advance(10000);
  EXPECT_EQ(exclock_time_remaining(id(7)), 3500u);
  DomMessage resumed{};
  resumed.argument = 1;
  send(id(8), DOM_FREEZE, &resumed);
  advance(500);
  EXPECT_EQ(exclock_time_remaining(id(7)), 3000u);
  DomMessage frozen{};
  send(id(8), DOM_FREEZE, &frozen);
  advance(500);
  EXPECT_EQ(exclock_time_remaining(id(7)), 3000u);
  // Held, the fraction stands still and the task stays; 9 has run out.
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(8)), 1);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(9)), 0);
}

// A restart starts the time again and keeps the task when the limit is
// unchanged, replaces it with the new period otherwise; with skip set a
// clock that ran out is left as it is.
TEST_F(ClockTest, ARestartStartsTheTimeAgain) {
  ASSERT_EQ(exclock_create(id(8), 1000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_ICON), 1);
  advance(1000);
  ASSERT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(8)), 0);
  extask_remove(TASK_CLOCK, EXCLOCK_TASK_OWNER, id(8));  // as the task list does
  ASSERT_EQ(exclock_run_out(id(8)), 1);
  exclock_restart(id(8), 1000, EXCLOCK_SKIP_RUN_OUT);
  EXPECT_EQ(exclock_run_out(id(8)), 1);
  EXPECT_EQ(period_of(id(8)), -1);
  exclock_restart(id(8), 1000, EXCLOCK_RESTART_ALL);
  EXPECT_EQ(exclock_run_out(id(8)), 0);
  EXPECT_EQ(period_of(id(8)), 7);
  EXPECT_EQ(exclock_time_remaining(id(7)), 1000u);
  advance(400);
  exclock_restart(id(8), 10000, EXCLOCK_SKIP_RUN_OUT);
  EXPECT_EQ(period_of(id(8)), 78);
  EXPECT_EQ(exclock_time_remaining(id(7)), 10000u);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(8)), 1);
}

// A clock whose stopwatch was saved running (its start time belongs to
// another run of the program) counts its whole limit again from now, held
// while the restored session is paused; one that ran out stays run out.
TEST_F(ClockTest, AClockRestoredRunningCountsItsWholeLimitAgain) {
  ASSERT_EQ(exclock_create(id(8), 10000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_RESPONSE), 1);
  ASSERT_EQ(exclock_create(id(11), 1000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_ICON), 1);
  advance(3000);
  ASSERT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 0);
  exkernel_paused = 1;
  DomMessage m{};
  send(id(8), DOM_RESTORE_STATE, &m);
  send(id(11), DOM_RESTORE_STATE, &m);
  advance(1000);
  EXPECT_EQ(exclock_time_remaining(id(7)), 10000u);
  exclock_freeze_all(0);
  exkernel_paused = 0;
  advance(1000);
  EXPECT_EQ(exclock_time_remaining(id(7)), 9000u);
  EXPECT_EQ(exclock_run_out(id(11)), 1);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 0);
}

// A session is saved paused: its clocks come back with the time they had
// left, whatever time passed between the sessions, and go on once the
// resumed engine runs. A stopped clock restored into a running engine goes
// on at once; a damaged hold byte does not hold it for good.
TEST_F(ClockTest, ARestoredClockGoesOnWithTheTimeItHadLeft) {
  FileSpecRoot* records = spec("C:\\CLOCK.REC");
  ASSERT_EQ(ex_records_begin(records), 0);
  ASSERT_EQ(exclock_create(id(8), 10000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_RESPONSE), 1);
  ASSERT_EQ(exclock_create(id(11), 1000, EXCLOCK_SHOWN, EXCLOCK_OWNER_ICON), 1);
  advance(3000);
  ASSERT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 0);
  ASSERT_EQ(ex_save_all(1), 0);
  EXPECT_EQ(exkernel_paused, 0);
  ex_records_end();
  EXPECT_EQ(exclock_exists(id(8)), 0);
  advance(60000);
  ASSERT_EQ(ex_records_resume(records, 1), 0);
  EXPECT_EQ(exkernel_paused, 0);
  // The virtual clock moves a millisecond every few reads without an
  // advance, and a save and a resume read it often: a few ms of slack.
  EXPECT_NEAR(exclock_time_remaining(id(7)), 7000u, 4);
  EXPECT_EQ(extask_exists(TASK_CLOCK, EXCLOCK_TASK_OWNER, id(8)), 1);
  advance(2500);
  EXPECT_NEAR(exclock_time_remaining(id(7)), 4500u, 4);
  EXPECT_EQ(exclock_run_out(id(11)), 1);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 0);

  // Frozen by a pause, restored while the engine runs: the freeze goes.
  ASSERT_EQ(exclock_create(id(9), 4000, EXCLOCK_HIDDEN, EXCLOCK_OWNER_RESPONSE), 1);
  advance(1000);
  exclock_freeze_all(1);
  advance(1000);
  DomMessage m{};
  send(id(9), DOM_RESTORE_STATE, &m);
  advance(500);
  EXPECT_EQ(exclock_time_remaining(id(7)), 2500u);
  // A hold byte with bits no holder sets: it runs again from its start.
  DisplayObject* object = exobj_find(EXOBJ_CLOCK, id(9));
  ASSERT_NE(object, nullptr);
  uint8_t* watch = reinterpret_cast<uint8_t*>(object) + sizeof(DisplayObject) + EXCLOCK_DATA_WATCH;
  watch[4] = 0x80;
  dml_unlock(dobj_presentation_list());
  send(id(9), DOM_RESTORE_STATE, &m);
  EXPECT_EQ(watch[4], 0);  // no hold
  EXPECT_EQ(watch[5], 0);  // no pause
  advance(500);
  EXPECT_NEAR(exclock_time_remaining(id(7)), 3500u, 2);
}

// The countdown: the black face with the rest of the circle white at half
// time; the whole circle white with a line to 12 o'clock once run out.
TEST_F(ClockTest, TheCountdownAtHalfTimeAndRunOut) {
  ASSERT_EQ(ex_records_begin(nullptr), 0);  // the presentation's session: its background
  ASSERT_EQ(exclock_create(id(11), 10000, EXCLOCK_SHOWN, EXCLOCK_OWNER_ICON), 1);
  advance(5000);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 1);  // redraws the hand
  exwind_update_screen();
  auto half = pgn_test::compare_screenshot(presentation_.host->screen, 20, 20, 40, 40,
                                           std::string(PGN_ENGINE_GOLDEN) + "/clock_half.png",
                                           PGN_ENGINE_OUT);
  EXPECT_TRUE(half.ok()) << half.message;
  advance(5001);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 0);
  send(id(11), DOM_INVAL_DRAW, nullptr);
  exwind_update_screen();
  auto out = pgn_test::compare_screenshot(presentation_.host->screen, 20, 20, 40, 40,
                                          std::string(PGN_ENGINE_GOLDEN) + "/clock_run_out.png",
                                          PGN_ENGINE_OUT);
  EXPECT_TRUE(out.ok()) << out.message;
}

// Just past half time the hand's end shares the centre's x but not its y:
// the left half still shows white (the time left), the right half the face.
TEST_F(ClockTest, JustPastHalfTimeTheTimeLeftStillShows) {
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  ASSERT_EQ(exclock_create(id(11), 10000, EXCLOCK_SHOWN, EXCLOCK_OWNER_ICON), 1);
  advance(5200);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 1);
  exwind_update_screen();
  EXPECT_EQ(rgb(35, 40), 0xFFFFFFu);
  EXPECT_EQ(rgb(45, 40), 0u);
}

// At the start, while the hand's end still meets 12 o'clock, the whole
// circle is white (all the time is left); a moment before the limit a
// white sliver left of 12 o'clock still shows that the time has not run out.
TEST_F(ClockTest, TheFaceIsWhiteAtTheStartAndNeverAllBlackBeforeTheLimit) {
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  ASSERT_EQ(exclock_create(id(11), 10000, EXCLOCK_SHOWN, EXCLOCK_OWNER_ICON), 1);
  struct Case {
    uint32_t elapsed;
    int x, y;
    uint32_t colour;
  };
  uint32_t at = 0;
  for (const Case c :
       {Case{0, 35, 40, 0xFFFFFF}, Case{0, 45, 40, 0xFFFFFF}, Case{50, 45, 40, 0xFFFFFF},
        Case{50, 35, 40, 0xFFFFFF}, Case{9999, 39, 34, 0xFFFFFF}, Case{9999, 35, 40, 0}}) {
    advance(c.elapsed - at);
    at = c.elapsed;
    EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(11)), 1);
    send(id(11), DOM_INVAL_DRAW, nullptr);
    exwind_update_screen();
    EXPECT_EQ(rgb(c.x, c.y), c.colour) << c.elapsed << " at " << c.x << "," << c.y;
  }
}

// --- The time-out -------------------------------------------------------------------------

// Only a limit and a target together arm the timer; input restarts it; it
// fires once after its limit, and then reads 0 until set again.
TEST_F(ClockTest, TheTimeOutFiresOnceAfterItsLimit) {
  double seconds = -1;
  exclock_set_timeout_limit(2.5);
  EXPECT_EQ(ex_input_state.timeout_running, 0);
  EXPECT_EQ(*exclock_get_timeout_limit(&seconds), 2.5);
  EXPECT_EQ(*exclock_get_timeout_remaining(&seconds), 2.5);  // the whole limit while not running
  exclock_set_timeout_target(id(11));
  EXPECT_EQ(ex_input_state.timeout_running, 1);
  EXPECT_EQ(ex_input_state.timeout_pending, 1);
  int32_t period = 0;
  int16_t enabled = 0;
  ASSERT_EQ(extask_find(TASK_CLOCK, EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE, &period, &enabled),
            1);
  EXPECT_EQ(period, 2500);
  advance(1000);
  EXPECT_EQ(*exclock_get_timeout_remaining(&seconds), 1.5);
  EXPECT_EQ(system_real(kTimeOutRemaining, 0), 1.5);
  // A new target with one set already: the timer runs on.
  exclock_set_timeout_target(id(10));
  EXPECT_EQ(*exclock_get_timeout_remaining(&seconds), 1.5);
  // An input message stops and starts the timer.
  exclock_stop_timeout();
  exclock_start_timeout();
  EXPECT_EQ(*exclock_get_timeout_remaining(&seconds), 2.5);
  EXPECT_EQ(extask_exists(TASK_CLOCK, EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), 1);
  EXPECT_EQ(exclock_task(EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), 1);  // early: it waits
  advance(2500);
  EXPECT_EQ(*exclock_get_timeout_remaining(&seconds), 0.0);
  EXPECT_EQ(exclock_task(EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), 0);
  EXPECT_EQ(ex_input_state.timeout_target, 0);
  EXPECT_EQ(ex_input_state.timeout_length, 0);
  EXPECT_EQ(ex_input_state.timeout_running, 0);
  EXPECT_EQ(extask_exists(TASK_CLOCK, EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), 0);
  EXPECT_EQ(*exclock_get_timeout_remaining(&seconds), 0.0);
  EXPECT_EQ(*exclock_get_timeout_limit(&seconds), 0.0);
}

// Moving the mouse over the presentation window restarts the time-out as
// the main loop dispatches it; a message that is no input does not.
TEST_F(ClockTest, MovingTheMouseRestartsTheTimeOut) {
  double seconds = 0;
  exclock_set_timeout(id(11), 2500);
  ASSERT_EQ(ex_input_state.timeout_running, 1);
  advance(1000);
  win::MSG other{window_, win::WM_USER, 0, 0, 0, {}};
  main_dispatch(&other);
  EXPECT_EQ(*exclock_get_timeout_remaining(&seconds), 1.5);
  win::MSG move{window_, win::WM_MOUSEMOVE, 0, win::MAKELPARAM(5, 5), 0, {}};
  main_dispatch(&move);
  EXPECT_EQ(*exclock_get_timeout_remaining(&seconds), 2.5);
  EXPECT_EQ(ex_input_state.timeout_running, 1);
  EXPECT_EQ(extask_exists(TASK_CLOCK, EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), 1);
  advance(2400);
  EXPECT_EQ(exclock_task(EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), 1);
  EXPECT_EQ(ex_input_state.timeout_target, static_cast<int32_t>(id(11)));
}

// A time-out set while the engine is paused or without a window waits for
// the idle loop to start it; while paused it does not fire. Limits below
// a millisecond are none; huge ones are kept at the largest.
TEST_F(ClockTest, TheTimeOutWaitsForARunningEngine) {
  double seconds = 0;
  exkernel_paused = 1;
  exclock_set_timeout_target(id(11));
  exclock_set_timeout_limit(1.0);
  EXPECT_EQ(ex_input_state.timeout_running, 0);
  exkernel_paused = 0;
  exclock_start_timeout();
  EXPECT_EQ(ex_input_state.timeout_running, 1);
  advance(1000);
  exkernel_paused = 1;
  EXPECT_EQ(exclock_task(EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), 1);
  EXPECT_EQ(ex_input_state.timeout_target, static_cast<int32_t>(id(11)));
  exkernel_paused = 0;
  exclock_set_timeout_limit(-3.0);
  EXPECT_EQ(ex_input_state.timeout_running, 0);
  EXPECT_EQ(extask_exists(TASK_CLOCK, EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), 0);
  exclock_set_timeout_limit(1e10);
  EXPECT_EQ(ex_input_state.timeout_length, 2147483647);
  EXPECT_EQ(*exclock_get_timeout_limit(&seconds), 2147483.647);
  // Dropping the target stops the timer.
  exclock_set_timeout_target(0);
  EXPECT_EQ(ex_input_state.timeout_running, 0);
}

// Module 19: 16 bytes, target, limit and the two running words. A
// restored time-out clears the running words and starts again when set
// while the engine runs and the window exists; a block of another size is
// refused.
TEST_F(ClockTest, TheTimeOutsBlock) {
  uint8_t block[EXM_STATE_MAX];
  std::memset(block, 0xEE, sizeof block);
  ModuleMessage m{};
  m.operation = EXM_INIT;
  m.state = block;
  ASSERT_EQ(exclock_state_handler(&m), 0);
  EXPECT_EQ(m.state_size, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0) << i;
  EXPECT_EQ(block[16], 0xEE);

  exclock_set_timeout(id(11), 4000);
  m = ModuleMessage{};
  m.operation = EXM_SAVE;
  m.state = block;
  m.state_size = 16;
  ASSERT_EQ(exclock_state_handler(&m), 0);
  EXPECT_EQ(le32_get(block + 0), id(11));
  EXPECT_EQ(le32_get(block + 4), 4000u);
  EXPECT_EQ(le32_get(block + 8), 1u);
  EXPECT_EQ(le32_get(block + 12), 1u);

  struct Case {
    int16_t paused;
    int32_t limit;
    bool window;
    NodeId target;
    int16_t running;
  };
  for (const Case c :
       {Case{1, 4000, true, id(11), 0}, Case{0, 4000, true, id(11), 1},
        Case{0, -7, true, id(11), 0}, Case{0, 4000, false, id(11), 0}, Case{0, 4000, true, 0, 0}}) {
    exclock_stop_timeout();
    exclock_reset();
    exkernel_paused = c.paused;
    ex_input_state.pres_window = c.window ? window_ : 0;
    le32_put(block + 0, c.target);
    le32_put(block + 4, static_cast<uint32_t>(c.limit));
    le32_put(block + 8, 1);
    le32_put(block + 12, 1);
    m = ModuleMessage{};
    m.operation = EXM_RESTORE;
    m.state = block;
    m.state_size = 16;
    ASSERT_EQ(exclock_state_handler(&m), 0);
    const std::string label = std::to_string(c.paused) + " " + std::to_string(c.limit) + " " +
                              std::to_string(c.window) + " " + std::to_string(c.target);
    EXPECT_EQ(ex_input_state.timeout_target, static_cast<int32_t>(c.target)) << label;
    EXPECT_EQ(ex_input_state.timeout_length, c.limit > 0 ? c.limit : 0) << label;
    EXPECT_EQ(ex_input_state.timeout_running, c.running) << label;
    EXPECT_EQ(ex_input_state.timeout_pending, c.running) << label;
    EXPECT_EQ(extask_exists(TASK_CLOCK, EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), c.running)
        << label;
  }
  exkernel_paused = 0;
  ex_input_state.pres_window = window_;
  m.state_size = 15;
  EXPECT_EQ(exclock_state_handler(&m), EXM_ERR_MISFIT);
  m.operation = EXM_SAVE;
  EXPECT_EQ(exclock_state_handler(&m), EXM_ERR_MISFIT);
}

// --- A time-limit response in a running piece ------------------------------------------

// Node 7 the interaction "Question" with a time-limit response 8 "Late"
// (exit, its limit 2 seconds, active while `open` is 1) whose feedback counts
// in `fed`, and a keypress response 10 so that it waits; node 14 a Calc
// after it.
class TimeLimitTest : public StepperFixture {
 protected:
  void SetUp() override {
    StepperFixture::SetUp();
    use_virtual_clock();
    ASSERT_EQ(task_init(), 1);
    exques_reset();
    pk::Piece piece = piece_of(16);
    pk::add_icon(piece, 1, ND_MAP, 0, 0, 7);
    pk::add_icon(piece, 7, ND_INTERACTION, 1, 14, 8, "Question");
    pk::Icon& late = pk::add_icon(piece, 8, ND_MAP, 7, 10, 9, "Late");
    late.cls = kTimeLimit;
    late.class_part.assign(static_cast<size_t>(pk::class_part_size(kTimeLimit)), 0);
    late.class_part[0] = BRANCH_EXIT << 4;
    late.expressions.push_back({.tag = 1009, .source = "2"});
    late.expressions.push_back({.tag = 1008, .source = "open = 1"});
    pk::add_calc_line(pk::add_icon(piece, 9, ND_CALC, 8, 0), "fed := fed + 1");
    pk::Icon& key = pk::add_icon(piece, 10, ND_MAP, 7, 0, 11, "Key");
    key.cls = kKeypress;
    key.class_part.assign(static_cast<size_t>(pk::class_part_size(kKeypress)), 0);
    pk::add_icon(piece, 11, ND_CALC, 10, 0);
    pk::add_calc_line(pk::add_icon(piece, 14, ND_CALC, 1, 0, 0, "After"), "after := 1");
    pk::add_variables(piece, {{1, "fed", {}}, {2, "after", {}}, {3, "open", {}}});
    open(piece);
    ASSERT_EQ(ex_records_begin(nullptr), 0);
    exkernel_reset();
  }
  void TearDown() override {
    ex_records_end();
    exques_reset();
    task_term();
    StepperFixture::TearDown();
  }
  static bool has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The presentation opened and named to the engine to present in.
  static void present_in(TestPresentation& presentation) {
    const win::HWND window = presentation.open("TimeLimitTest");
    ASSERT_NE(window, 0u);
    ex_input_state.pres_window = window;
  }
  // Waits in the interaction until its clock's task finds the limit passed.
  void run_to_the_limit() {
    run();
    ASSERT_EQ(exkernel_state(), STEP_WAITING);
    int32_t period = 0;
    int16_t enabled = 0;
    ASSERT_EQ(extask_find(TASK_CLOCK, EXCLOCK_TASK_OWNER, id(8), &period, &enabled), 1);
    EXPECT_EQ(period, 15);
    win::clock_virtual_advance(1999);
    EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(8)), 1);
    win::clock_virtual_advance(1);
    EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(8)), 0);
  }

  static constexpr int16_t kTimeLimit = 9, kKeypress = 6, kOpen = 3;
  static constexpr int16_t kField = 2;  // the text-entry field's object kind
};

// The limit passes: the response's clock fires it as a jump that counts no
// try, its feedback runs and the exit leaves the interaction.
TEST_F(TimeLimitTest, TheLimitFiresTheResponse) {
  exvar_set_int(0, kOpen, 0, 1);
  run_to_the_limit();
  EXPECT_EQ(exclock_run_out(id(8)), 1);
  EXPECT_EQ(exkernel_current_node(), id(8));
  const Lines lines = run();
  EXPECT_TRUE(has(lines, "var: fed 1"));
  EXPECT_TRUE(has(lines, "var: after 1"));
  EXPECT_EQ(exbrdata_get_count(id(7)), 0);  // the expired time is no try
  EXPECT_EQ(exclock_exists(id(8)), 0);      // cleaned up with the interaction
}

// The interaction's field keeps what was typed when the limit fires: the
// entry is stored before the response is entered.
TEST_F(TimeLimitTest, TheTypedEntryIsStoredWhenTheLimitFires) {
  TestPresentation presentation;
  ASSERT_NO_FATAL_FAILURE(present_in(presentation));
  exvar_set_int(0, kOpen, 0, 1);
  run();
  ASSERT_EQ(extextq_create(id(7)), 1);
  DisplayObject* field = exobj_find(kField, id(7));
  ASSERT_NE(field, nullptr);
  extextq_set_text(field, "too late");
  dml_unlock(dobj_presentation_list());
  EXPECT_EQ(exvar_get_entry_cache(id(7)), nullptr);
  run_to_the_limit();
  EXPECT_EQ(exkernel_current_node(), id(8));
  const char* entry = exvar_get_entry_cache(id(7));
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry, "too late");
  run();
  ex_input_state.pres_window = 0;
  presentation.close();
}

// An inactive response lets its clock run out without firing: it stands
// still, and the interaction waits on.
TEST_F(TimeLimitTest, AnInactiveResponseDoesNotFire) {
  exvar_set_int(0, kOpen, 0, 0);
  run_to_the_limit();
  EXPECT_EQ(exclock_run_out(id(8)), 0);
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exkernel_current_node(), id(7));
  win::clock_virtual_advance(5000);
  EXPECT_EQ(exclock_task(EXCLOCK_TASK_OWNER, id(8)), 0);
  EXPECT_EQ(exclock_time_remaining(id(7)), 0u);
}

// The time-out jumps to its target once the learner has given no input
// for its limit: here a response of the waiting interaction, entered with
// erasing, and the time-out is then no longer set.
TEST_F(TimeLimitTest, TheTimeOutJumpsToItsTarget) {
  TestPresentation presentation;
  ASSERT_NO_FATAL_FAILURE(present_in(presentation));
  run();
  ASSERT_EQ(exkernel_state(), STEP_WAITING);
  exclock_set_timeout_target(id(10));
  exclock_set_timeout_limit(3.0);
  ASSERT_EQ(ex_input_state.timeout_running, 1);
  win::clock_virtual_advance(3000);
  EXPECT_EQ(exclock_task(EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), 0);
  EXPECT_EQ(exkernel_current_node(), id(10));
  EXPECT_EQ(ex_input_state.timeout_target, 0);
  EXPECT_EQ(ex_input_state.timeout_running, 0);
  ex_input_state.pres_window = 0;
  presentation.close();
}

// A target whose branch is a return is called, not jumped to: its
// feedback runs as a perpetual call that counts no try, and the flow comes
// back waiting at the interaction.
TEST_F(TimeLimitTest, TheTimeOutCallsATargetThatReturns) {
  TestPresentation presentation;
  ASSERT_NO_FATAL_FAILURE(present_in(presentation));
  run();
  ASSERT_EQ(exkernel_state(), STEP_WAITING);
  exdata_set_field(id(10), EXDATA_FIELD_BRANCH, BRANCH_RETURN);
  exclock_set_timeout(id(10), 3000);
  ASSERT_EQ(ex_input_state.timeout_running, 1);
  win::clock_virtual_advance(3000);
  EXPECT_EQ(exclock_task(EXCLOCK_TIMEOUT_OWNER, EXCLOCK_TIMEOUT_NODE), 0);
  EXPECT_EQ(exkernel_current_node(), id(10));
  EXPECT_EQ(exkernel_called_node(0), id(10));
  EXPECT_EQ(exkernel_called_from(id(10)), id(7));
  EXPECT_EQ(ex_input_state.timeout_target, 0);
  run();
  EXPECT_EQ(exkernel_state(), STEP_WAITING);
  EXPECT_EQ(exkernel_current_node(), id(7));
  EXPECT_EQ(exkernel_called_node(0), 0u);
  EXPECT_EQ(exbrdata_get_count(id(7)), 0);
  ex_input_state.pres_window = 0;
  presentation.close();
}

}  // namespace
