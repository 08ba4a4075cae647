#include "core/frame/open.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/store/rm_load.h"
#include "core/store/rm_write.h"
#include "core/text/ini.h"
#include "engine/exmodule.h"
#include "engine/services.h"
#include "tests/core/piece_fixture.h"
#include "tests/support/fail_step.h"
#include "tools/piecekit/user_records.h"
#include "win/kernel/config.h"
#include "win/kernel/dos.h"
#include "win/kernel/files.h"
#include "win/kernel/trace.h"

namespace {

using pgn_test::PieceTest;
using pk::Bytes;
using pk::Order;

// The sample piece's node count, which its saved icon flags follow.
constexpr int16_t kSampleNodes = 30;

class OpenTest : public PieceTest {
 protected:
  // open_piece of a kit-made file, with the alert lines it traced.
  int16_t open(const std::string& name, std::string* alerts = nullptr) {
    win::trace_enable("alert");
    testing::internal::CaptureStderr();
    int16_t rc = open_piece(spec("C:\\" + name), nullptr, 0);
    std::string text = testing::internal::GetCapturedStderr();
    win::trace_disable("alert");
    if (alerts) *alerts = text;
    return rc;
  }
};

TEST_F(OpenTest, APieceBecomesTheCurrentPiece) {
  put("sample.q4r", pk::write_piece(pk::sample_piece(Order::big, "Window Title")));
  ASSERT_EQ(open("SAMPLE.Q4R"), 0);
  EXPECT_EQ(open_piece_is_open(), 1);
  EXPECT_EQ(open_current_piece.world, 1);
  EXPECT_NE(open_current_piece.records, nullptr);
  char title[64];
  EXPECT_EQ(open_get_window_title(title, sizeof title), 0);
  EXPECT_STREQ(title, "Window Title");
  EXPECT_EQ(open_get_piece_title(title, sizeof title, 0), 0);
  EXPECT_STREQ(title, "SAMPLE");
  title_get(nd_make_id(1, 1), title, sizeof title);
  EXPECT_STREQ(title, "SAMPLE.Q4R");
  title_get(nd_make_id(1, 10), title, sizeof title);
  EXPECT_STREQ(title, "Quiz");
  close_piece(0);
  EXPECT_EQ(open_piece_is_open(), 0);
  EXPECT_EQ(nd_world_is_open(1), 0);
  EXPECT_EQ(rm_get_file_handle(1), 0u);
}

TEST_F(OpenTest, TheUserRecordsAreNamedAfterThePieceInTheFolderOfTheSettings) {
  put("sample.q4r", pk::write_piece(pk::sample_piece(Order::little)));
  std::filesystem::create_directories(host("win"));
  const win::HostConfig saved = win::host_config();
  win::host_config().windows_dir = host("win");
  struct Case {
    const char* settings;
    const char* records;
  } cases[] = {
      {"", "Q4W_DATA\\SAMPLE.rec"},
      {"[Directory]\nRecordsLocation=C:\\RECS\\\n", "C:\\RECS\\SAMPLE.rec"},
      {"[Directory]\nRecordsLocation=C:\\RECS\\\n[SAMPLE]\nRecordsLocation=C:\\MINE\\\n",
       "C:\\MINE\\SAMPLE.rec"},
  };
  for (const Case& c : cases) {
    put("win/Q4W.INI", Bytes(c.settings, c.settings + std::strlen(c.settings)));
    ASSERT_EQ(ini_init(), 1);
    ASSERT_EQ(open("SAMPLE.Q4R"), 0) << c.settings;
    char path[FSP_PATH_MAX] = {};
    fsp_get_path(open_current_piece.records, path, sizeof path);
    EXPECT_TRUE(std::string(path).ends_with(c.records)) << path;
    close_piece(0);
    ini_term();
  }
  win::host_config() = saved;
}

TEST_F(OpenTest, TheRecordsSpecGivenMayBeTheOneTheRecordHolds) {
  put("sample.q4r", pk::write_piece(pk::sample_piece(Order::little)));
  ASSERT_EQ(open("SAMPLE.Q4R"), 0);
  FileSpecRoot* held = open_current_piece.records;
  ASSERT_EQ(open_piece(open_current_piece.piece, held, 0), 0);
  EXPECT_EQ(open_current_piece.records, held);
}

TEST_F(OpenTest, TheWindowTitleFallsBackToThePieceTitle) {
  put("lesson.q4p", pk::write_piece(pk::sample_piece(Order::little, "")));
  ASSERT_EQ(open("LESSON.Q4P"), 0);
  char title[64];
  open_get_window_title(title, sizeof title);
  EXPECT_STREQ(title, "LESSON");
}

TEST_F(OpenTest, ThePieceTitleDropsOnlyListedExtensions) {
  struct Case {
    const char* file;
    const char* want;
  } cases[] = {{"A.q4r", "A"}, {"B.Q4R", "B"}, {"C.exe", "C"}, {"D.q4p", "D"}, {"E.dat", "E.DAT"}};
  for (const Case& c : cases) {
    put(c.file, pk::write_piece(pk::sample_piece(Order::little)));
    ASSERT_EQ(open(c.file), 0) << c.file;
    char title[64];
    open_get_piece_title(title, sizeof title, 0);
    EXPECT_STRCASEEQ(title, c.want) << c.file;
    close_piece(0);
  }
}

TEST_F(OpenTest, FailuresShowAlertFifteenWithTheErrorText) {
  pk::Piece damaged = pk::sample_piece(Order::little);
  damaged.icons[0].type = 0;
  put("damaged.q4r", pk::write_piece(damaged));
  pk::Piece newer = pk::sample_piece(Order::little);
  newer.level = -8;
  put("newer.q4r", pk::write_piece(newer));
  put("copy.q4r", Bytes{'C', 'o', 'p', 'y', 'r', 'i', 'g', 'h', 't', 0, 0, 0, 0, 0, 0, 0});
  // A program file whose appended piece would begin at 0x7FFFFFFF.
  Bytes mz(64, 0);
  mz[0] = 'M', mz[1] = 'Z';
  le32_put(&mz[0x20], 0x7FFFFFFF);
  put("mz.q4r", mz);
  // A piece with a version-2 store whose one entry lies at 0x7FFFFFF0.
  pk::FileOptions v2;
  v2.version = 2;
  v2.owner_header = Bytes(32, 0);
  le32_put(&v2.owner_header[0], VER_TAG_PIECE);
  le32_put(&v2.owner_header[4], ~VER_TAG_PIECE);
  le32_put(&v2.owner_header[8], VER_WRITER);
  le32_put(&v2.owner_header[12], static_cast<uint32_t>(VER_LEVEL));
  pk::Layout far = pk::write_record_file(v2, {{1, -1, Bytes{1, 2, 3}}});
  le32_put(&far.bytes[far.dir_at + 2], 0x7FFFFFF0);
  put("far.q4r", far.bytes);
  // Pieces cut short of the store's header: right after the piece's own, or inside it.
  Bytes whole = pk::write_piece(pk::sample_piece(Order::little));
  put("cut16.q4r", Bytes(whole.begin(), whole.begin() + 16));
  put("cut50.q4r", Bytes(whole.begin(), whole.begin() + 50));
  struct Case {
    const char* file;
    int16_t error;
    const char* text;
  } cases[] = {
      {"DAMAGED.Q4R", ERR_FILE_DAMAGED, "file is damaged or not a Pedagon file"},
      {"NEWER.Q4R", ERR_FORMAT_TOO_NEW, "file format is newer than this program version"},
      {"COPY.Q4R", ERR_PGM_NOT_CONVERTED,
       "PGM file version is too old to move cross-platform. Convert the file on Macintosh first"},
      {"MISSING.Q4R", 2, "no such file or directory"},
      {"MZ.Q4R", ERR_FILE_DAMAGED, "file is damaged or not a Pedagon file"},
      {"FAR.Q4R", ERR_FILE_DAMAGED, "file is damaged or not a Pedagon file"},
      {"CUT16.Q4R", ERR_FILE_DAMAGED, "file is damaged or not a Pedagon file"},
      {"CUT50.Q4R", ERR_FILE_DAMAGED, "file is damaged or not a Pedagon file"},
  };
  for (const Case& c : cases) {
    std::string alerts;
    EXPECT_EQ(open(c.file, &alerts), c.error) << c.file;
    std::string want = std::string("alert: box \"Pedagon\": The file \"") + c.file +
                       "\" cannot be opened because the following error has occurred: " + c.text +
                       ".\nalert: button 1\n";
    EXPECT_STRCASEEQ(alerts.c_str(), want.c_str()) << c.file;
    EXPECT_EQ(open_piece_is_open(), 0);
    EXPECT_EQ(nd_world_is_open(1), 0);
    EXPECT_EQ(rm_get_file_handle(1), 0u);
  }
}

// Opening a piece resumes records that a save cut short left aside.
TEST_F(OpenTest, OpeningAPieceBringsBackRecordsASaveLeftAside) {
  const Bytes piece = pk::write_piece(pk::sample_piece(Order::little));
  put("sample.q4r", piece);
  pk::SavedSession session;
  session.node_count = kSampleNodes;
  const Bytes records =
      pk::write_user_records(pk::saved_session(static_cast<uint32_t>(piece.size()), session));
  put("USER.OLD", records);
  ASSERT_EQ(open_piece(spec("C:\\SAMPLE.Q4R"), spec("C:\\USER.REC"), 0), 0);
  close_piece(0);  // resumed, not set aside, and left as they were: nothing was saved
  std::ifstream in(host("USER.REC"), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), records);
  EXPECT_FALSE(std::filesystem::exists(host("USER.OLD")));
  EXPECT_FALSE(std::filesystem::exists(host("USER.BAK")));
}

// Records that cannot be resumed give way to fresh ones: the piece opens,
// the old file is kept under the backup name, and a file that holds no
// session at all is removed rather than kept.
TEST_F(OpenTest, APieceOpensFreshOverRecordsItCannotResume) {
  pk::Piece piece = pk::sample_piece(Order::little);
  for (pk::Icon& icon : piece.icons)
    if (icon.number == 1) icon.common[0] = pk::kRootResume;
  const Bytes piece_bytes = pk::write_piece(piece);
  const auto length = static_cast<uint32_t>(piece_bytes.size());
  // The saved task list replaced by bytes that are no group.
  auto unreadable_tasks = [](pk::UserRecords* r) {
    for (const pk::ModuleBlock& b : r->blocks)
      if (b.tag == pk::user_records::tasks)
        for (pk::Record& record : r->records)
          if (record.number == (b.data[0] | b.data[1] << 8)) record.data = Bytes{1, 2, 3, 4, 5};
  };
  struct Case {
    const char* name;
    void (*damage)(pk::UserRecords*);
    bool kept;  // set aside under the backup name
  } cases[] = {
      {"no record 1", [](pk::UserRecords* r) { r->session_record = false; }, false},
      {"no header", [](pk::UserRecords* r) { r->header_item = false; }, true},
      {"another build", [](pk::UserRecords* r) { r->foreign_piece = true; }, true},
      {"header of 15 bytes", [](pk::UserRecords* r) { r->header_size = 15; }, true},
      {"blocks a byte longer", [](pk::UserRecords* r) { r->wrong_sizes = true; }, true},
      {"short icon log", [](pk::UserRecords* r) { r->short_log_record = true; }, true},
      {"oversized step queue", [](pk::UserRecords* r) { r->oversized_step_queue = true; }, true},
      {"unreadable task list", unreadable_tasks, true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    put("sample.q4r", piece_bytes);
    pk::SavedSession session;
    session.node_count = kSampleNodes;
    session.icon_log = {1};
    pk::UserRecords records = pk::saved_session(length, session);
    c.damage(&records);
    const Bytes damaged = pk::write_user_records(records);
    put("USER.REC", damaged);
    std::string alerts;
    win::trace_enable("alert");
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_piece(spec("C:\\SAMPLE.Q4R"), spec("C:\\USER.REC"), 0), 0) << c.name;
    alerts = testing::internal::GetCapturedStderr();
    win::trace_disable("alert");
    EXPECT_EQ(alerts, "") << c.name;
    EXPECT_EQ(std::filesystem::exists(host("USER.BAK")), c.kept) << c.name;
    if (c.kept) {
      std::ifstream in(host("USER.BAK"), std::ios::binary);
      EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), damaged) << c.name;
    }
    EXPECT_EQ(ex_save_all(1), 0) << c.name;
    close_piece(0);
    EXPECT_TRUE(std::filesystem::exists(host("USER.REC"))) << c.name;
    // The fresh records resume at the next opening.
    ASSERT_EQ(open_piece(spec("C:\\SAMPLE.Q4R"), spec("C:\\USER.REC"), 0), 0) << c.name;
    EXPECT_FALSE(std::filesystem::exists(host(c.kept ? "USER.BA1" : "USER.BAK"))) << c.name;
    close_piece(0);
  }
}

// A volume that cannot be asked (501) stops, without an alert, only a piece
// that keeps its records; one that keeps none opens with records in memory.
TEST_F(OpenTest, RecordsThatCannotBeAskedStopOnlyAPieceThatKeepsThem) {
  static ExModuleHandler sessions = nullptr;
  sessions = ex_module_set_handler(2, [](ModuleMessage* m) -> int16_t {
    return m->operation == EXM_RESTORE ? ERR_RECORDS_CANCELLED : sessions(m);
  });
  for (const bool keeps : {true, false}) {
    pk::Piece piece = pk::sample_piece(Order::little);
    for (pk::Icon& icon : piece.icons)
      if (icon.number == 1) icon.common[0] = keeps ? pk::kRootResume : 0;
    const Bytes piece_bytes = pk::write_piece(piece);
    put("sample.q4r", piece_bytes);
    pk::SavedSession session;
    session.node_count = kSampleNodes;
    const Bytes records = pk::write_user_records(
        pk::saved_session(static_cast<uint32_t>(piece_bytes.size()), session));
    put("USER.REC", records);
    win::trace_enable("alert");
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_piece(spec("C:\\SAMPLE.Q4R"), spec("C:\\USER.REC"), 0),
              keeps ? ERR_RECORDS_CANCELLED : 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << keeps;
    win::trace_disable("alert");
    EXPECT_EQ(open_piece_is_open(), keeps ? 0 : 1);
    if (keeps) {
      std::ifstream in(host("USER.REC"), std::ios::binary);
      EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), records);  // left as it was
    }
    close_piece(0);
  }
  ex_module_set_handler(2, nullptr);
}

TEST_F(OpenTest, ReservedTitles) {
  EXPECT_EQ(title_is_reserved("deletedicon"), 1);
  EXPECT_EQ(title_is_reserved("Calcs from Map"), 1);
  EXPECT_EQ(title_is_reserved("Deleted"), 0);
}

TEST_F(OpenTest, RecordsThatAreNotResumedAreSetAsideUnderTheFirstFreeBackupName) {
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root_))
      out.push_back(e.path().filename().string() + ":" + std::to_string(e.file_size()));
    std::sort(out.begin(), out.end());
    return out;
  };
  put("lesson.bak", Bytes{9});
  put("lesson.rec", Bytes{1, 2, 3});
  EXPECT_EQ(open_set_records_aside(spec("C:\\LESSON.REC")), 0);
  put("lesson.rec", Bytes{4, 5});
  EXPECT_EQ(open_set_records_aside(spec("C:\\LESSON.REC")), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"LESSON.BA1:3", "LESSON.BA2:2", "lesson.bak:1"}));
  EXPECT_EQ(open_set_records_aside(spec("C:\\NONE.REC")), 0);  // nothing to set aside
  // A rename that fails leaves the records under their name and says so.
  put("lesson.rec", Bytes{6});
  {
    FailStep fail(1, EIO);
    EXPECT_EQ(open_set_records_aside(spec("C:\\LESSON.REC")), 5);
  }
  EXPECT_EQ(names().back(), "lesson.rec:1");
  // With every backup name taken, the backup written longest ago gives its
  // name up; the others stay as they were.
  for (int n = 3; n < 100; ++n) {
    char ext[4];
    std::snprintf(ext, sizeof ext, n < 10 ? "BA%d" : "B%d", n);
    put(std::string("LESSON.") + ext, Bytes{7});
  }
  const auto written = std::filesystem::file_time_type::clock::now();
  for (const auto& e : std::filesystem::directory_iterator(root_))
    std::filesystem::last_write_time(e.path(), written);
  std::filesystem::last_write_time(host("LESSON.B42"), written - std::chrono::hours(24));
  put("lesson.rec", Bytes{8, 8, 8, 8});
  EXPECT_EQ(open_set_records_aside(spec("C:\\LESSON.REC")), 0);
  const std::vector<std::string> after = names();
  EXPECT_EQ(after.size(), 100u);
  EXPECT_EQ(std::count(after.begin(), after.end(), "LESSON.B42:4"), 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), "LESSON.B41:1"), 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), "lesson.bak:1"), 1);
  EXPECT_FALSE(std::filesystem::exists(host("lesson.rec")));
}

class RecordsFileTest : public PieceTest {
 protected:
  // A writable store in slot 3 with one record of `fill`.
  void store(uint8_t fill) {
    ASSERT_EQ(rm_open({1, VER_TAG_ANY, nullptr, RM_MODE_WRITABLE, 3, spec("C:\\WORK.DAT")}), 0);
    MemBlockRef block = mem_alloc(100, MEM_MOVABLE);
    std::memset(block, fill, 100);
    ASSERT_EQ(rm_write(rm_make_id(3, 2), 0, block, 100), 0);
    rm_release(rm_make_id(3, 2), 0);
  }
  Bytes get(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  uint8_t first_byte_of(const std::string& name) {
    rm_close(4);
    EXPECT_EQ(rm_open({0, VER_TAG_ANY, nullptr, 0, 4, spec("C:\\" + name)}), 0);
    uint8_t* data = rm_load(rm_make_id(4, 2));
    uint8_t b = data ? data[0] : 0;
    rm_release(rm_make_id(4, 2), 0);
    rm_close(4);
    return b;
  }
};

TEST_F(RecordsFileTest, AWholeWriteReplacesTheOldFile) {
  store(0x11);
  ASSERT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0);
  EXPECT_EQ(first_byte_of("USER.REC"), 0x11);
  rm_close(3);
  store(0x22);
  ASSERT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0);
  EXPECT_EQ(first_byte_of("USER.REC"), 0x22);
  EXPECT_FALSE(std::filesystem::exists(host("USER.$$$")));
}

TEST_F(RecordsFileTest, AFailedWriteKeepsTheOldFile) {
  store(0x11);
  ASSERT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0);
  rm_close(3);
  store(0x22);
  fs_test_fail_writes_from(2);
  EXPECT_NE(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0);
  fs_test_fail_writes_from(0);
  EXPECT_EQ(first_byte_of("USER.REC"), 0x11);
  EXPECT_FALSE(std::filesystem::exists(host("USER.$$$")));
}

// The steps of the DOS layer, in order, while it lives.
class StepLog {
 public:
  StepLog() { win::dos_set_step_hook(hook, this); }
  ~StepLog() { win::dos_set_step_hook(nullptr, nullptr); }
  StepLog(const StepLog&) = delete;
  StepLog& operator=(const StepLog&) = delete;
  std::vector<win::DosStep> steps;

 private:
  static int hook(win::DosStep step, void* self) {
    static_cast<StepLog*>(self)->steps.push_back(step);
    return 0;
  }
};

using Step = win::DosStep;

// Every step of a save failing in turn (writes also falling short, with a
// full disk or an I/O error): the save answers the error, the learner keeps
// whole records, and the next save puts the new ones in place.
// Another player holding the records open for writing: the write is refused
// with "permission denied", as opening them is, and the records stay.
TEST_F(RecordsFileTest, RecordsAnotherPlayerHasOpenAreRefusedWithPermissionDenied) {
  store(0x11);
  ASSERT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0);
  int up[2], down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    win::OFSTRUCT of{};
    const bool opened = win::OpenFile("C:\\USER.REC", &of,
                                      win::OF_WRITE | win::OF_SHARE_DENY_NONE) != win::HFILE_ERROR;
    char go = opened ? 1 : 0;
    if (::write(up[1], &go, 1) != 1 || ::read(down[0], &go, 1) != 1) ::_exit(1);
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  char opened = 0;
  EXPECT_EQ(::read(up[0], &opened, 1), 1);
  ::close(up[0]);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 13);
  EXPECT_EQ(::write(down[1], "x", 1), 1);
  ::close(down[1]);
  ::waitpid(other, nullptr, 0);
  EXPECT_EQ(first_byte_of("USER.REC"), 0x11);
}

TEST_F(RecordsFileTest, EveryFailingStepOfASaveKeepsWholeRecords) {
  store(0x11);
  ASSERT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0);
  rm_close(3);
  const Bytes old_records = get("USER.REC");
  store(0x22);
  std::vector<Step> save;
  {
    StepLog log;
    ASSERT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0);
    save = log.steps;
  }
  // Making the temporary (and closing it empty), the copy's writes, its
  // flush before and after the header, the temporary's flush and close,
  // the replace.
  const std::vector<Step> want = {Step::kClose, Step::kWrite,  Step::kWrite, Step::kWrite,
                                  Step::kFlush, Step::kClose,  Step::kWrite, Step::kFlush,
                                  Step::kClose, Step::kFlush,  Step::kClose, Step::kClose,
                                  Step::kFlush, Step::kRename, Step::kFlush};
  ASSERT_EQ(save, want);
  const size_t folder_flush = save.size();  // the last step, after the rename
  struct Mode {
    const char* name;
    int error;
    int16_t write_answer, other_answer;
  } modes[] = {
      {"full disk", ENOSPC, 28, 28},
      {"I/O error", EIO, 5, 13},
      {"short write", win::DOS_STEP_SHORT, 28, 0},
  };
  for (const Mode& m : modes) {
    for (size_t k = 1; k <= save.size(); ++k) {
      if (m.error == win::DOS_STEP_SHORT && save[k - 1] != Step::kWrite) continue;
      SCOPED_TRACE(std::string(m.name) + " at step " + std::to_string(k));
      put("USER.REC", old_records);
      int16_t rc;
      {
        FailStep fail(k, m.error);
        rc = close_write_records_file(3, spec("C:\\USER.REC"), 0);
      }
      // The close of the empty temporary just made is the create's, which
      // answers no close.
      const int16_t want_rc = k == 1                        ? 0
                              : save[k - 1] == Step::kWrite ? m.write_answer
                                                            : m.other_answer;
      EXPECT_EQ(rc, want_rc);
      EXPECT_EQ(first_byte_of("USER.REC"), rc == 0 || k == folder_flush ? 0x22 : 0x11);
      // What stays of the temporary is a whole copy of the new records.
      if (std::filesystem::exists(host("USER.$$$"))) {
        EXPECT_EQ(first_byte_of("USER.$$$"), 0x22);
      }
      ASSERT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0);
      EXPECT_EQ(first_byte_of("USER.REC"), 0x22);
      EXPECT_FALSE(std::filesystem::exists(host("USER.$$$")));
    }
  }
}

// A child's exit statuses: killed at a step, or through all of them. A
// sanitizer's report ends it with neither (1), a signal with none.
constexpr int kKilledExit = 40, kRanToEndExit = 41;

// Waits for the child: true when it ran to its end, false when it was
// killed at a step; anything else fails the test.
bool child_ran_to_end(pid_t child) {
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_TRUE(code == kKilledExit || code == kRanToEndExit) << "exit status " << code;
  return code == kRanToEndExit;
}

// Ends the program at the `at`-th step (from 1), before it runs; with
// `mid_write`, a write at that step first puts half its bytes.
struct KillAtStep {
  size_t at;
  bool mid_write;
  size_t count = 0;
  static int hook(win::DosStep step, void* self) {
    auto* k = static_cast<KillAtStep*>(self);
    ++k->count;
    if (k->count == k->at && k->mid_write && step == win::DosStep::kWrite)
      return win::DOS_STEP_SHORT;
    if (k->count >= k->at) ::_exit(kKilledExit);
    return 0;
  }
};

// A save killed at every step in turn, before the step or in the middle of
// a write: the learner has one whole set of records (the old or the new)
// once they are opened, and after the next save the new ones, alone.
TEST_F(RecordsFileTest, ASaveKilledAtAnyStepLeavesOneWholeSetAlsoAfterTheNextSave) {
  store(0x11);
  ASSERT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0);
  rm_close(3);
  const Bytes old_records = get("USER.REC");
  store(0x22);
  int finished = 0;
  for (bool mid_write : {false, true}) {
    for (size_t k = 1; finished < 2 && k < 64; ++k) {
      SCOPED_TRACE((mid_write ? "killed in write " : "killed at step ") + std::to_string(k));
      put("USER.REC", old_records);
      std::filesystem::remove(host("USER.$$$"));
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        KillAtStep kill{k, mid_write};
        win::dos_set_step_hook(KillAtStep::hook, &kill);
        // Killed on the way: no answer comes.
        (void)close_write_records_file(3, spec("C:\\USER.REC"), 0);
        ::_exit(kRanToEndExit);
      }
      const bool ended = child_ran_to_end(child);
      // What opening the piece does first.
      open_restore_records(spec("C:\\USER.REC"));
      const uint8_t now = first_byte_of("USER.REC");
      EXPECT_TRUE(now == 0x11 || now == 0x22) << int(now);
      if (ended) {
        EXPECT_EQ(now, 0x22);
      }
      ASSERT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0);
      EXPECT_EQ(first_byte_of("USER.REC"), 0x22);
      EXPECT_FALSE(std::filesystem::exists(host("USER.$$$")));
      if (ended) {
        ++finished;
        break;
      }
    }
  }
  EXPECT_EQ(finished, 2);
}

// The usual save: records on disk are committed in place. Killed at every
// step of that commit in turn, before the step or in the middle of a write,
// the file holds one whole set (the old or the new; the new once the commit
// ran to its end), and the next run's save puts its own in place.
TEST_F(RecordsFileTest, ACommitInPlaceKilledAtAnyStepLeavesOneWholeSetAlsoAfterTheNextSave) {
  auto save = [&](uint8_t fill) {
    ASSERT_EQ(rm_open({1, VER_TAG_ANY, nullptr, RM_MODE_WRITABLE, 3, spec("C:\\USER.REC")}), 0);
    MemBlockRef block = mem_alloc(100, MEM_MOVABLE);
    std::memset(block, fill, 100);
    ASSERT_EQ(rm_write(rm_make_id(3, 2), 0, block, 100), 0);
    rm_release(rm_make_id(3, 2), 0);
  };
  save(0x11);
  ASSERT_EQ(rm_commit(3, 0), 0);
  rm_close(3);
  const Bytes old_records = get("USER.REC");
  int finished = 0;
  for (bool mid_write : {false, true}) {
    for (size_t k = 1; finished < 2 && k < 64; ++k) {
      SCOPED_TRACE((mid_write ? "killed in write " : "killed at step ") + std::to_string(k));
      put("USER.REC", old_records);
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        save(0x22);
        KillAtStep kill{k, mid_write};
        win::dos_set_step_hook(KillAtStep::hook, &kill);
        // A write cut short fails the commit, which then leaves the old
        // records as a kill does.
        ::_exit(rm_commit(3, 0) == 0 ? kRanToEndExit : kKilledExit);
      }
      const bool ended = child_ran_to_end(child);
      open_restore_records(spec("C:\\USER.REC"));
      const uint8_t now = first_byte_of("USER.REC");
      EXPECT_TRUE(now == 0x11 || now == 0x22) << int(now);
      if (ended) {
        EXPECT_EQ(now, 0x22);
      }
      save(0x33);
      EXPECT_EQ(rm_commit(3, 0), 0);
      rm_close(3);
      EXPECT_EQ(first_byte_of("USER.REC"), 0x33);
      if (ended) {
        ++finished;
        break;
      }
    }
  }
  EXPECT_EQ(finished, 2);
}

// Leftovers of a save cut short, as an earlier program left them too (the
// old records aside as USER.OLD, the new ones as USER.$$$): a whole one comes
// back under the records' name when they are missing, the newer first;
// nothing that is not whole is touched.
TEST_F(RecordsFileTest, WholeLeftoversComeBackWhenTheRecordsAreMissing) {
  auto whole = [](uint8_t fill) {
    return pk::write_record_file({}, {{2, -2, Bytes(100, fill)}}).bytes;
  };
  Bytes cut = whole(0x33);
  cut.resize(cut.size() - 10);
  pk::FileOptions headed;
  headed.owner_header = Bytes(32, 0);
  le32_put(&headed.owner_header[0], ver_tag("WSTU"));
  le32_put(&headed.owner_header[4], ~ver_tag("WSTU"));
  const Bytes headed_records = pk::write_record_file(headed, {{2, -2, Bytes(100, 0x55)}}).bytes;
  // The first byte of record 2 of USER.REC, opened with the owner's header
  // or without; 0 when it does not open.
  auto restored = [&]() -> uint8_t {
    for (RecordHeaderCallback callback : {RecordHeaderCallback{}, ver_header_callback}) {
      if (rm_open({0, VER_TAG_ANY, callback, 0, 4, spec("C:\\USER.REC")}) != 0) continue;
      uint8_t* data = rm_load(rm_make_id(4, 2));
      uint8_t b = data ? data[0] : 0;
      rm_release(rm_make_id(4, 2), 0);
      rm_close(4);
      return b;
    }
    return 0;
  };
  struct Files {
    Bytes rec, temp, old;  // empty: none
  };
  struct Case {
    const char* what;
    Files before;
    uint8_t rec;  // restored(), 0: no USER.REC
    bool temp_stays, old_stays;
  } cases[] = {
      {"the old records aside", {{}, {}, whole(0x11)}, 0x11, false, false},
      {"both whole: the temporary is newer", {{}, whole(0x22), whole(0x11)}, 0x22, false, true},
      {"the temporary cut short", {{}, cut, whole(0x11)}, 0x11, true, false},
      {"nothing whole", {{}, cut, {}}, 0, true, false},
      {"records in place", {whole(0x44), whole(0x22), {}}, 0x44, true, false},
      {"with an owner's header", {{}, {}, headed_records}, 0x55, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"USER.REC", "USER.$$$", "USER.OLD"})
      std::filesystem::remove(host(name));
    if (!c.before.rec.empty()) put("USER.REC", c.before.rec);
    if (!c.before.temp.empty()) put("USER.$$$", c.before.temp);
    if (!c.before.old.empty()) put("USER.OLD", c.before.old);
    EXPECT_EQ(open_restore_records(spec("C:\\USER.REC")), c.rec && c.before.rec.empty() ? 1 : 0);
    EXPECT_EQ(restored(), c.rec);
    EXPECT_EQ(std::filesystem::exists(host("USER.REC")), c.rec != 0);
    EXPECT_EQ(std::filesystem::exists(host("USER.$$$")), c.temp_stays);
    EXPECT_EQ(std::filesystem::exists(host("USER.OLD")), c.old_stays);
  }
}

// A whole leftover that could not be put back (its rename failed) may be
// the learner's only copy: a save never deletes it, nor writes its
// temporary over it.
TEST_F(RecordsFileTest, ALeftoverThatWasNotPutBackIsKeptBySaves) {
  auto whole = [](uint8_t fill) {
    return pk::write_record_file({}, {{2, -2, Bytes(100, fill)}}).bytes;
  };
  store(0x22);
  // The old records aside, USER.REC missing: fresh records are saved.
  put("USER.OLD", whole(0x05));
  {
    FailStep fail(1, EIO);  // the put back's rename
    EXPECT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0);
  }
  EXPECT_EQ(first_byte_of("USER.REC"), 0x22);
  EXPECT_EQ(first_byte_of("USER.OLD"), 0x05);
  // A temporary not put back, the older records put back in its place:
  // the save refuses rather than empty the newer copy.
  std::filesystem::remove(host("USER.REC"));
  put("USER.$$$", whole(0x11));
  {
    FailStep fail(1, EIO);
    EXPECT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 13);
  }
  EXPECT_EQ(first_byte_of("USER.$$$"), 0x11);
  EXPECT_EQ(first_byte_of("USER.REC"), 0x05);
}

}  // namespace

namespace {

// A second drive D: with a piece in D:\COURSE, its current folder there.
class TwoDriveTest : public OpenTest {
 protected:
  void SetUp() override {
    OpenTest::SetUp();
    std::filesystem::create_directories(host("d/course"));
    std::filesystem::create_directories(host("d/other"));
    put("d/course/lesson.q4r", pk::write_piece(pk::sample_piece(Order::little)));
    put("d/course/intro.wav", Bytes{1});
    win::drive_map('D', host("d"));
    win::dos_set_current_dir("D:\\COURSE");
  }
  void TearDown() override {
    OpenTest::TearDown();
    win::drive_unmap('D');
  }
};

TEST_F(TwoDriveTest, ADriveWithoutFolderOnTheCommandLineIsThatDrivesCurrentFolder) {
  main_open_first_piece("D:LESSON.Q4R");
  ASSERT_EQ(open_piece_is_open(), 1);
  char path[FSP_PATH_MAX];
  fsp_get_path(open_current_piece.piece, path, sizeof path);
  EXPECT_STRCASEEQ(path, "D:\\COURSE\\LESSON.Q4R");
}

TEST_F(TwoDriveTest, FindingAFileKeepsTheFoldersOfBothDrives) {
  ASSERT_EQ(open_piece(spec("D:\\COURSE\\LESSON.Q4R"), nullptr, 0), 0);
  win::dos_set_current_dir("D:\\OTHER");
  FileSpecRoot* found = nullptr;
  EXPECT_EQ(open_find_file(spec("C:\\INTRO.WAV"), &found), 1);  // beside the piece
  fsp_free(found);
  EXPECT_EQ(win::dos_current_drive(), 'C');
  EXPECT_EQ(win::dos_current_dir('C'), "\\");
  EXPECT_EQ(win::dos_current_dir('D'), "\\OTHER");
}

TEST_F(OpenTest, FilesAreFoundBesideThePieceAndAsNamed) {
  std::filesystem::create_directories(host("course"));
  std::filesystem::create_directories(host("other"));
  put("course/lesson.q4r", pk::write_piece(pk::sample_piece(Order::little)));
  put("course/intro.wav", Bytes{1});
  put("other/named.wav", Bytes{2});
  ASSERT_EQ(open("COURSE\\LESSON.Q4R"), 0);
  struct Case {
    const char* spec;
    const char* found;  // null: not found
  } cases[] = {
      {"C:\\OTHER\\INTRO.WAV", "C:\\COURSE\\INTRO.WAV"},  // not where named: beside the piece
      {"C:\\OTHER\\NAMED.WAV", "C:\\OTHER\\NAMED.WAV"},   // as named
      {"C:\\OTHER\\NONE.WAV", nullptr},
  };
  for (const Case& c : cases) {
    FileSpecRoot* found = nullptr;
    EXPECT_EQ(open_find_file(spec(c.spec), &found), c.found ? 1 : 0) << c.spec;
    if (c.found && found) {
      char path[FSP_PATH_MAX];
      fsp_get_path(found, path, sizeof path);
      EXPECT_STRCASEEQ(path, c.found) << c.spec;
    }
    fsp_free(found);
    EXPECT_EQ(win::dos_current_dir('C'), "\\") << c.spec;
  }
}

}  // namespace
