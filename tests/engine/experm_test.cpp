/*
 * Checks session records, session variables, the sync clock and record naming, with time under the
 * tests' control. The calendar date is pinned through the host configuration, while elapsed
 * milliseconds move only when a test advances the virtual clock, so the two are set independently.
 * The session tests begin or resume a records file, save and end it, then compare what the next
 * session reports. The sync tests drive the clock through module messages and events instead.
 */
#include "engine/experm.h"

#include <string>

#include "engine/exmodule.h"
#include "engine/exvar.h"
#include "expr/intl.h"
#include "expr/sysvar.h"
#include "expr/value.h"
#include "tests/engine/engine_fixture.h"

namespace {

using pgn_test::EngineTest;

class SessionTest : public EngineTest {
 protected:
  // Call this before beginning or resuming a session, since the session takes its date from the
  // value pinned here. Only day and hour are set; the other fields keep their defaults.
  void at(uint8_t day, uint8_t hour) {
    win::LocalDateTime when;
    when.day = day;
    when.hour = hour;
    win::host_config().fixed_date_time = when;
  }
  // The month, year, 5 minutes and 6 seconds have to agree with the defaults that at() leaves in
  // place, or the date comparisons fail.
  static uint32_t date(uint8_t day, uint8_t hour) {
    return intl_date_seconds(day, 2, 2001) + hour * 3600u + 5 * 60 + 6;
  }
};

TEST_F(SessionTest, ThreeSessionsCountTheirDatesAndTheTimeUpToTheirLastSaves) {
  open_piece(true);
  FileSpecRoot* records = spec("C:\\LESSON.REC");
  at(3, 4);
  ASSERT_EQ(ex_records_begin(records), 0);
  win::clock_virtual_advance(90000);  // 90 s, then saved
  ASSERT_EQ(ex_save_all(1), 0);
  win::clock_virtual_advance(50000);  // not saved: not counted
  ex_records_end();
  at(5, 6);
  ASSERT_EQ(ex_records_resume(records, 0), 0);
  win::clock_virtual_advance(30000);
  ASSERT_EQ(ex_save_all(1), 0);
  ex_records_end();
  at(9, 10);
  ASSERT_EQ(ex_records_resume(records, 0), 0);
  SessionInfo info{};
  experm_get_session_info(&info);
  EXPECT_EQ(info.sessions, 3);
  EXPECT_EQ(info.first_date, date(3, 4));
  EXPECT_EQ(info.previous_date, date(5, 6));
  EXPECT_EQ(info.current_date, date(9, 10));
  // 90 s from the first session plus 30 s from the second; the 50 s after the first save are
  // dropped.
  EXPECT_EQ(info.earlier_seconds, 120u);
  EXPECT_EQ(info.save_ms, 0u);
  win::clock_virtual_advance(7000);
  // The running session counts before any save here: 120 + 7 = 127.
  EXPECT_EQ(experm_total_seconds(), 127);
}

// The session variables of the expression language read the session record.
TEST_F(SessionTest, TheSessionVariablesReadTheSessionRecord) {
  ASSERT_EQ(sysvar_init(), 1);
  auto text = [](int16_t id) {
    Value v{};
    sysvar_get(0, id, 0, &v);
    // The text is copied while the data is locked, because the pointer must not be used after the
    // unlock and free below.
    const char* p = exvar_lock_data(&v);
    std::string out = p ? p : "";
    exvar_unlock_data(&v);
    ev_free_value(&v);
    return out;
  };
  auto number = [](int16_t id) {
    Value v{};
    sysvar_get(0, id, 0, &v);
    // A variable may yield a real or an integer, so the type picks the getter.
    return v.type == VT_REAL ? ev_get_real(&v) : static_cast<double>(ev_get_int(&v));
  };
  open_piece(true);
  FileSpecRoot* records = spec("C:\\LESSON.REC");
  at(3, 4);
  ASSERT_EQ(ex_records_begin(records), 0);
  win::clock_virtual_advance(3725000);                  // 1 h 2 min 5 s
  EXPECT_EQ(number(8234), 1);                           // Sessions
  EXPECT_EQ(text(8244), "1:02");                        // TotalTime
  EXPECT_EQ(text(8246), "1:02");                        // SessionTime
  EXPECT_DOUBLE_EQ(number(8247), 3725000 / 3600000.0);  // SessionHours
  // Still zero after 3725 s on the virtual clock, because the pinned date has not moved.
  EXPECT_DOUBLE_EQ(number(8243), 0.0);                  // ElapsedDays
  char first[64] = {}, start[64] = {};
  intl_short_date(first, sizeof first, date(3, 4));
  intl_time(start, sizeof start, date(3, 4), 0);
  EXPECT_EQ(text(8241), first);  // FirstDate
  EXPECT_EQ(text(8242), start);  // StartTime
  ASSERT_EQ(ex_save_all(1), 0);
  ex_records_end();
  at(5, 16);
  ASSERT_EQ(ex_records_resume(records, 0), 0);
  EXPECT_EQ(number(8234), 2);
  // From day 3, 04:05:06 to day 5, 16:05:06 is 2 days and 12 hours.
  EXPECT_DOUBLE_EQ(number(8243), 2.5);              // from the first session's start, in days
  EXPECT_EQ(text(8244), "1:02");                    // the first session, up to its save
  EXPECT_DOUBLE_EQ(number(8245), 3725.0 / 3600.0);  // TotalHours
  EXPECT_EQ(text(8241), first);
}

TEST_F(SessionTest, PausingStopsTheSyncClockAndResumingGoesOnWithoutThePause) {
  ModuleMessage m{};
  m.operation = EXM_INIT;
  m.fresh_start = 1;
  ASSERT_EQ(experm_module(&m), 0);
  EXPECT_EQ(m.state_size, 36);
  win::clock_virtual_advance(1000);
  m.operation = EXM_PAUSE;
  experm_module(&m);
  EXPECT_EQ(experm_sync_is_paused(), 1);
  win::clock_virtual_advance(5000);
  experm_module(&m);  // a second pause counts from the first
  // 1000 ms ran before the first pause; the 5000 ms between the two pauses are left out.
  EXPECT_EQ(experm_sync_elapsed(), 1000u);
  EXPECT_EQ(experm_sync_reached(30.0), 1);  // a stopped clock makes no one wait
  m.operation = EXM_RESUME;
  experm_module(&m);
  win::clock_virtual_advance(500);
  EXPECT_EQ(experm_sync_elapsed(), 1500u);
  // The limit is inclusive: 1500 ms satisfies 1.5 s but not 1.6 s.
  EXPECT_EQ(experm_sync_reached(1.5), 1);
  EXPECT_EQ(experm_sync_reached(1.6), 0);
  // A stopped clock keeps its value across a save and a restore.
  m.operation = EXM_PAUSE;
  experm_module(&m);
  uint8_t block[36] = {};
  m.operation = EXM_SAVE;
  m.state = block;
  m.state_size = 36;
  ASSERT_EQ(experm_module(&m), 0);
  win::clock_virtual_advance(60000);
  m.operation = EXM_RESTORE;
  ASSERT_EQ(experm_module(&m), 0);
  EXPECT_EQ(experm_sync_elapsed(), 1500u);
  // The operation is still EXM_RESTORE, so this offers a block one byte short of the 36 that
  // EXM_INIT reported, and it is refused.
  m.state_size = 35;
  EXPECT_EQ(experm_module(&m), EXM_ERR_MISFIT);
}

TEST_F(SessionTest, ATriggerHoldsTheWaitUntilItsIconFinishes) {
  open_piece(true);
  experm_sync_reset();
  experm_set_sync_trigger(2, nd_make_id(1, 1));
  win::clock_virtual_advance(4000);
  // 4 s have passed, yet a 1 s wait is not met while the trigger is armed.
  EXPECT_EQ(experm_sync_reached(1.0), 0);
  experm_sync_event(1, ND_MAP, nd_make_id(1, 1));  // it started: not the kind armed
  EXPECT_EQ(experm_sync_reached(1.0), 0);
  experm_sync_event(2, ND_MAP, 0);  // an icon of its type finished
  // The wait is measured from the finishing event, so the earlier 4 s do not count and a full
  // second must still pass.
  EXPECT_EQ(experm_sync_reached(1.0), 0);
  win::clock_virtual_advance(1000);
  EXPECT_EQ(experm_sync_reached(1.0), 1);
}

TEST_F(SessionTest, TheRecordsNameIsCutToFitBesideItsFolder) {
  // Folders of 134 and 138 characters leave names of under 5 and 1.
  const std::string deep = "C:\\" + std::string(60, 'A') + "\\" + std::string(69, 'B') + "\\";
  // 3 + 60 + 1 + 73 + 1 = 138 characters. In the folder of 134, "LESSON" is cut to four letters,
  // giving 134 + 4 + 4 = 142 with the extension; here not even one letter fits.
  const std::string deeper = "C:\\" + std::string(60, 'A') + "\\" + std::string(73, 'B') + "\\";
  struct Case {
    std::string folder;
    const char* name;
    int16_t answer;
    // Null where the call is expected to fail, which skips the name check.
    const char* file;
  } cases[] = {
      {"C:\\", "LESSON", 0, "LESSON.rec"},
      {deep, "LESSON", 0, "LESS.rec"},
      {"C:\\", "", 6, nullptr},
      {deeper, "X", 6, nullptr},
  };
  for (const Case& c : cases) {
    // Starting from OLD.TXT shows that both the name and the extension are replaced.
    FileSpecRoot* s = spec(c.folder + "OLD.TXT");
    EXPECT_EQ(exrec_make_name(s, c.name), c.answer) << c.name;
    if (!c.file) continue;
    char name[64] = {};
    fsp_get_name(s, name, sizeof name);
    EXPECT_STREQ(name, c.file);
  }
}

}  // namespace
