#include "engine/exmodule.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/frame/pending.h"
#include "core/mem/mg.h"
#include "core/store/rm_load.h"
#include "core/store/rm_write.h"
#include "core/text/utl.h"
#include "engine/experm.h"
#include "tests/engine/engine_fixture.h"
#include "tools/piecekit/user_records.h"
#include "win/kernel/global.h"
#include "win/kernel/trace.h"

namespace {

using pgn_test::EngineTest;
using pgn_test::ModuleCall;

constexpr int16_t kSizes[EXM_MODULE_COUNT + 1] = {0, 72, 36, 2, 14, 6,  6,  10, 48, 24, 12, 12,
                                                  4, 20, 6,  0, 0,  12, 20, 16, 18, 16, 42, 50};

class RecordsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    records_ = spec("C:\\LESSON.REC");
  }
  bool file_exists(const std::string& name) const { return std::filesystem::exists(host(name)); }
  // A session begun, saved and ended: the file a learner leaves.
  void leave_records() {
    ASSERT_EQ(ex_records_begin(records_), 0);
    ASSERT_EQ(ex_save_all(1), 0);
    ex_records_end();
  }
  // Record 1 of the file, changed by `edit`, written back.
  template <typename Edit>
  void edit_record1(Edit edit) {
    ASSERT_EQ(exrec_open(records_), 0);
    int16_t error = 0;
    MemBlockRef group = exrec_read_group(1, &error);
    ASSERT_NE(group, nullptr) << error;
    edit(&group);
    ASSERT_EQ(exrec_write_record(1, group, mg_size(group)), 0);
    ASSERT_EQ(exrec_close(), 0);
    exrec_discard();
  }
  std::vector<uint8_t> item(int16_t tag) {
    EXPECT_EQ(exrec_open(records_), 0);
    std::vector<uint8_t> out(400);
    out.resize(exrec_get_item(1, static_cast<uint16_t>(tag), out.data(), 400));
    exrec_discard();
    return out;
  }

  FileSpecRoot* records_ = nullptr;
};

TEST_F(RecordsTest, ABegunSessionHoldsEveryModulesBlockAndASaveAddsTheHeader) {
  open_piece(true);
  ASSERT_EQ(ex_records_begin(records_), 0);
  EXPECT_EQ(ex_session_open(), 1);
  EXPECT_EQ(exrec_slot(), 23);
  EXPECT_EQ(open_records_slot(), 23);  // what another player is told of the file
  std::vector<int16_t> inits = modules_of(EXM_INIT);
  ASSERT_EQ(inits.size(), 23u);
  for (int16_t n = 1; n <= EXM_MODULE_COUNT; ++n) {
    EXPECT_EQ(inits[n - 1], n);
    EXPECT_EQ(calls()[n - 1].size, kSizes[n]) << n;
  }
  ASSERT_EQ(ex_save_all(1), 0);
  ex_records_end();
  EXPECT_EQ(ex_session_open(), 0);
  EXPECT_EQ(exrec_slot(), 0);
  EXPECT_EQ(open_records_slot(), 0);
  for (int16_t n = 1; n <= EXM_MODULE_COUNT; ++n)
    EXPECT_EQ(item(n).size(), static_cast<size_t>(kSizes[n] ? kSizes[n] : 1)) << n;
  // The header: the piece's length, the stepper block's check, version 529.
  const std::vector<uint8_t> header = item(EXM_TAG_HEADER);
  ASSERT_EQ(header.size(), 14u);
  const auto length = static_cast<uint32_t>(std::filesystem::file_size(host("LESSON.Q4R")));
  const std::vector<uint8_t> zero72(72, 0);
  const uint32_t check = utl_checksum(zero72.data(), 72);
  const std::vector<uint8_t> expected = {static_cast<uint8_t>(length),
                                         static_cast<uint8_t>(length >> 8),
                                         static_cast<uint8_t>(length >> 16),
                                         static_cast<uint8_t>(length >> 24),
                                         static_cast<uint8_t>(check),
                                         static_cast<uint8_t>(check >> 8),
                                         static_cast<uint8_t>(check >> 16),
                                         static_cast<uint8_t>(check >> 24),
                                         0,
                                         0,
                                         0,
                                         0,
                                         0x11,
                                         0x02};
  EXPECT_EQ(header, expected);
}

TEST_F(RecordsTest, ABeginThatFailsAtModuleKReleasesTheModulesBeforeIt) {
  open_piece(true);
  for (int16_t k : {1, 2, 9, 23}) {
    calls().clear();
    fail_module() = k;
    fail_operation() = EXM_INIT;
    fail_answer() = 12;
    EXPECT_EQ(ex_records_begin(records_), 12) << k;
    std::vector<int16_t> expected;
    for (int16_t n = static_cast<int16_t>(k - 1); n >= 1; --n) expected.push_back(n);
    EXPECT_EQ(modules_of(EXM_RELEASE), expected) << k;
    EXPECT_EQ(ex_session_open(), 0);
    EXPECT_EQ(exrec_slot(), 0);
    EXPECT_FALSE(file_exists("LESSON.REC")) << k;  // no empty records stay behind
  }
}

TEST_F(RecordsTest, AResumedSessionRestoresEveryModuleAndCountsTheSession) {
  open_piece(true);
  leave_records();
  stepper_block()[5] = 0x77;  // what the resume must overwrite
  calls().clear();
  ASSERT_EQ(ex_records_resume(records_, 0), 0);
  std::vector<int16_t> restored = modules_of(EXM_RESTORE);
  ASSERT_EQ(restored.size(), 23u);
  for (int16_t n = 1; n <= EXM_MODULE_COUNT; ++n) EXPECT_EQ(restored[n - 1], n);
  EXPECT_EQ(stepper_block(), std::vector<uint8_t>(72, 0));
  EXPECT_EQ(exkernel_paused, 0);  // the resume let the engine run again
  SessionInfo info{};
  experm_get_session_info(&info);
  EXPECT_EQ(info.sessions, 2);
}

// The answers of the header check, each on a file that is kept as it was
// for the piece's opening to set aside.
TEST_F(RecordsTest, ADamagedOrForeignHeaderIsRefused) {
  open_piece(true);
  struct Case {
    const char* name;
    void (*edit)(MemBlockRef* group);
    int16_t answer;
    int16_t restored = 0;  // the modules restored before the refusal
    int16_t missing = 0;
  } cases[] = {
      {"no header", [](MemBlockRef* g) { mg_remove_var(g, EXM_TAG_HEADER); }, 5001},
      {"short header",
       [](MemBlockRef* g) {
         uint8_t bytes[13] = {};
         mg_set_var(g, EXM_TAG_HEADER, bytes, 13);
       },
       5000},
      {"another build",
       [](MemBlockRef* g) {
         uint8_t* h = mg_lock_item(*g, EXM_TAG_HEADER, nullptr);
         h[0] ^= 1;
         mg_unlock_item(*g, EXM_TAG_HEADER, 1, h);
       },
       5001},
      {"stepper changed",
       [](MemBlockRef* g) {
         uint8_t* s = mg_lock_item(*g, 1, nullptr);
         s[3] = 9;
         mg_unlock_item(*g, 1, 1, s);
       },
       5001},
      {"a module missing", [](MemBlockRef* g) { mg_remove_var(g, 17); }, 5001, 23, 17},
      {"a module's size",
       [](MemBlockRef* g) {
         uint8_t bytes[7] = {};
         mg_set_var(g, 5, bytes, 7);
       },
       5001, 4},
      {"a tag outside the table",
       [](MemBlockRef* g) {
         uint8_t byte = 0;
         mg_set_var(g, 40, &byte, 1);
       },
       5000, 23},
  };
  for (const Case& c : cases) {
    leave_records();
    edit_record1(c.edit);
    calls().clear();
    EXPECT_EQ(ex_records_resume(records_, 0), c.answer) << c.name;
    EXPECT_EQ(ex_session_open(), 0) << c.name;
    EXPECT_EQ(exrec_slot(), 0) << c.name;
    EXPECT_TRUE(file_exists("LESSON.REC")) << c.name;
    // The modules restored before the refusal are released, from the last.
    std::vector<int16_t> released;
    for (int16_t n = EXM_MODULE_COUNT; n >= 1; --n)
      if (n <= c.restored && n != c.missing) released.push_back(n);
    EXPECT_EQ(modules_of(EXM_RELEASE), released) << c.name;
  }
  // Record 1 without data, and no file at all.
  ASSERT_EQ(exrec_open(records_), 0);
  ASSERT_EQ(exrec_write_record(1, mem_alloc(0, MEM_MOVABLE), 0), 0);
  ASSERT_EQ(exrec_close(), 0);
  exrec_discard();
  EXPECT_EQ(ex_records_resume(records_, 0), 5002);
  std::filesystem::remove(host("LESSON.REC"));
  EXPECT_EQ(ex_records_resume(records_, 0), 5002);
  EXPECT_FALSE(file_exists("LESSON.REC"));
  // Bytes that are no record file at all are kept aside, and none are
  // made in their place.
  for (const auto& entry : std::filesystem::directory_iterator(root_))
    if (entry.path().filename().string().starts_with("LESSON.B"))
      std::filesystem::remove(entry.path());
  put("LESSON.REC", pk::Bytes{'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(ex_records_resume(records_, 0), 5002);
  EXPECT_FALSE(file_exists("LESSON.REC"));
  EXPECT_EQ(std::filesystem::file_size(host("LESSON.BAK")), 5u);
}

// Files the kit lays out as the player saves them, good and damaged.
TEST_F(RecordsTest, KitMadeRecordsResumeOrAreRefusedAsTheirDamageSays) {
  open_piece(true);
  const auto length = static_cast<uint32_t>(std::filesystem::file_size(host("LESSON.Q4R")));
  pk::SavedSession session;
  session.node_count = 2;  // the piece's
  session.sessions.sessions = 4;
  struct Case {
    const char* name;
    void (*damage)(pk::UserRecords*);
    int16_t answer;
  } cases[] = {
      {"good", [](pk::UserRecords*) {}, 0},
      {"no record 1", [](pk::UserRecords* r) { r->session_record = false; }, 5002},
      {"no header", [](pk::UserRecords* r) { r->header_item = false; }, 5001},
      {"another build", [](pk::UserRecords* r) { r->foreign_piece = true; }, 5001},
      {"header of 15 bytes", [](pk::UserRecords* r) { r->header_size = 15; }, 5000},
      {"blocks a byte longer", [](pk::UserRecords* r) { r->wrong_sizes = true; }, 5001},
      {"a step queue beyond its record", [](pk::UserRecords* r) { r->oversized_step_queue = true; },
       5000},
  };
  for (const Case& c : cases) {
    pk::UserRecords records = pk::saved_session(length, session);
    c.damage(&records);
    put("LESSON.REC", pk::write_user_records(records));
    EXPECT_EQ(ex_records_resume(records_, 0), c.answer) << c.name;
    if (c.answer == 0) {
      SessionInfo info{};
      experm_get_session_info(&info);
      EXPECT_EQ(info.sessions, 5);
    }
    ex_records_end();
  }
}

TEST_F(RecordsTest, AnotherBuildsRecordsAreNotResumed) {
  open_piece(true);
  leave_records();
  close_piece_world();
  open_piece(true, "LESSON.Q4R", 10);  // the same piece, built again
  EXPECT_EQ(ex_records_resume(records_, 0), 5001);
}

TEST_F(RecordsTest, WithoutTheResumeSettingOnlyTheSessionsGoOn) {
  open_piece(false);
  leave_records();
  stepper_block()[0] = 0x55;
  calls().clear();
  ASSERT_EQ(ex_records_resume(records_, 0), 0);
  // A fresh session: every module begun, then the sessions' block restored.
  EXPECT_EQ(modules_of(EXM_INIT).size(), 23u);
  EXPECT_EQ(modules_of(EXM_RESTORE), std::vector<int16_t>{2});
  SessionInfo info{};
  experm_get_session_info(&info);
  EXPECT_EQ(info.sessions, 2);
  // The old records are kept aside, not deleted.
  EXPECT_TRUE(file_exists("LESSON.BAK"));
}

TEST_F(RecordsTest, ASaveThatAModuleRefusesLeavesTheLastSavedRecords) {
  open_piece(true);
  ASSERT_EQ(ex_records_begin(records_), 0);
  stepper_block()[0] = 1;
  ASSERT_EQ(ex_save_all(1), 0);
  stepper_block()[0] = 2;
  fail_module() = 13;
  fail_operation() = EXM_SAVE;
  fail_answer() = 5000;
  win::trace_enable("records");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ex_save_all(1), 5000);
  const std::string trace = testing::internal::GetCapturedStderr();
  win::trace_disable("records");
  EXPECT_EQ(trace, "records: save C:\\LESSON.REC 5000\n");
  EXPECT_EQ(exkernel_paused, 0);             // paused for the save, running again after it
  EXPECT_EQ(ex_flags.error_alert_shown, 0);  // a save while running shows no alert
  // Saved while paused, a failure says so once (alert 57), and the session
  // saves nothing more.
  exkernel_paused = 1;
  win::trace_enable("alert");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ex_save_all(1), 5000);
  const std::string alert = testing::internal::GetCapturedStderr();
  win::trace_disable("alert");
  EXPECT_NE(alert.find("Records for this session will not be saved."), std::string::npos) << alert;
  EXPECT_EQ(ex_flags.error_alert_shown, 1);
  fail_module() = 0;
  EXPECT_EQ(ex_save_all(1), 0);
  // One whole save and two that stopped at module 13; none after the alert.
  EXPECT_EQ(modules_of(EXM_SAVE).size(), 23u + 13u + 13u);
  exkernel_paused = 0;
  ex_flags.error_alert_shown = 0;
  ex_records_end();
  ASSERT_EQ(ex_records_resume(records_, 0), 0);
  EXPECT_EQ(stepper_block()[0], 1);
}

TEST_F(RecordsTest, NothingIsSavedWithoutASessionOrWithResumingOff) {
  open_piece(false);
  EXPECT_EQ(ex_save_all(1), 0);
  ASSERT_EQ(ex_records_begin(nullptr), 0);  // records in memory only
  EXPECT_EQ(exrec_is_temporary(), 1);
  calls().clear();
  EXPECT_EQ(ex_save_all(0), 0);
  EXPECT_TRUE(modules_of(EXM_SAVE).empty());
  EXPECT_EQ(ex_save_all(1), 0);
  EXPECT_EQ(modules_of(EXM_SAVE).size(), 23u);
  EXPECT_FALSE(file_exists("LESSON.REC"));
}

// Records kept in memory go to the target when one is set, whole.
TEST_F(RecordsTest, RecordsInMemoryAreWrittenToTheirTarget) {
  open_piece(true);
  exrec_set_target(spec("C:\\SAVED.REC"));
  ASSERT_EQ(ex_records_begin(nullptr), 0);
  stepper_block()[9] = 0x42;
  ASSERT_EQ(ex_save_all(1), 0);
  ex_records_end();
  exrec_set_target(nullptr);
  ASSERT_TRUE(file_exists("SAVED.REC"));
  stepper_block()[9] = 0;
  ASSERT_EQ(ex_records_resume(spec("C:\\SAVED.REC"), 0), 0);
  EXPECT_EQ(stepper_block()[9], 0x42);
}

// A session that ends before its first save leaves no file behind (it would
// hold no session); records saved once stay. The end is traced with the
// answer of the release.
TEST_F(RecordsTest, RecordsNeverSavedLeaveNoFileAndTheEndTracesItsAnswer) {
  open_piece(true);
  auto end_traced = [] {
    win::trace_enable("records");
    testing::internal::CaptureStderr();
    ex_records_end();
    const std::string trace = testing::internal::GetCapturedStderr();
    win::trace_disable("records");
    return trace;
  };
  ASSERT_EQ(ex_records_begin(records_), 0);
  EXPECT_TRUE(file_exists("LESSON.REC"));
  EXPECT_EQ(end_traced(), "records: end C:\\LESSON.REC 0\n");
  EXPECT_FALSE(file_exists("LESSON.REC"));
  EXPECT_FALSE(file_exists("LESSON.BAK"));
  auto bytes_of = [&](const std::string& name) {
    std::ifstream in(host(name), std::ios::binary);
    return pk::Bytes(std::istreambuf_iterator<char>(in), {});
  };
  leave_records();
  const pk::Bytes saved = bytes_of("LESSON.REC");
  ASSERT_EQ(ex_records_resume(records_, 0), 0);
  ex_module_set_handler(
      5, [](ModuleMessage* m) -> int16_t { return m->operation == EXM_RELEASE ? 12 : 0; });
  EXPECT_EQ(end_traced(),
            "records: module 5 responses release 12\nrecords: end C:\\LESSON.REC 12\n");
  EXPECT_EQ(bytes_of("LESSON.REC"), saved);
}

// Record operations of the session go through the file layer's error check:
// a failure shows alert 55 (once), after which nothing is saved.
TEST_F(RecordsTest, RecordOperationsThatFailInASessionAreReported) {
  open_piece(true);
  ASSERT_EQ(ex_records_begin(records_), 0);
  const int16_t number = exrec_new_record();
  ASSERT_GT(number, 1);
  MemBlockRef bytes = mem_alloc(5, MEM_MOVABLE);
  std::memset(bytes, 0xFF, 5);  // an item that runs beyond the record: no group
  ASSERT_EQ(exrec_write_record(number, bytes, 5), 0);
  EXPECT_EQ(ex_flags.error_alert_shown, 0);
  int16_t error = 0;
  EXPECT_EQ(exrec_read_group(number, &error), nullptr);
  EXPECT_EQ(error, 5000);
  EXPECT_EQ(ex_flags.error_alert_shown, 1);
  ex_flags.error_alert_shown = 0;
  win::global_fail_nth(1);
  EXPECT_EQ(exrec_new_record(), 0);
  win::global_fail_nth(0);
  EXPECT_EQ(ex_flags.error_alert_shown, 1);
}

TEST_F(RecordsTest, ABroadcastAnswersTheFirstRefusalAndTracesEach) {
  open_piece(true);
  ex_module_set_handler(4, [](ModuleMessage*) -> int16_t { return 7; });
  ex_module_set_handler(20, [](ModuleMessage*) -> int16_t { return 9; });
  ModuleMessage m{};
  m.operation = EXM_SHOW;
  win::trace_enable("records");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ex_module_broadcast(&m), 7);
  const std::string trace = testing::internal::GetCapturedStderr();
  win::trace_disable("records");
  EXPECT_EQ(trace, "records: module 4 triggers show 7\nrecords: module 20 step queue show 9\n");
  EXPECT_EQ(ex_module_send(0, &m), 5000);
  EXPECT_EQ(ex_module_send(24, &m), 5000);
}

}  // namespace
