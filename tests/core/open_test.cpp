#include "core/frame/open.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text/ini.h"
#include "core/store/rm_load.h"
#include "core/store/rm_write.h"
#include "tests/core/piece_fixture.h"
#include "win/kernel/config.h"
#include "win/kernel/trace.h"

namespace {

using pgn_test::PieceTest;
using pk::Bytes;
using pk::Order;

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
      {"CUT16.Q4R", ERR_FILE_DAMAGED, "file is damaged or not a Pedagon file"},
      {"CUT50.Q4R", ERR_FILE_DAMAGED, "file is damaged or not a Pedagon file"},
  };
  for (const Case& c : cases) {
    std::string alerts;
    EXPECT_EQ(open(c.file, &alerts), c.error) << c.file;
    std::string want = std::string("alert: box \"Pedagon\": The file \"") + c.file +
                       "\" cannot be opened because the following error has occurred: " + c.text +
                       ".\nalert: button OK\n";
    EXPECT_STRCASEEQ(alerts.c_str(), want.c_str()) << c.file;
    EXPECT_EQ(open_piece_is_open(), 0);
    EXPECT_EQ(nd_world_is_open(1), 0);
    EXPECT_EQ(rm_get_file_handle(1), 0u);
  }
}

TEST_F(OpenTest, ReservedTitles) {
  EXPECT_EQ(title_is_reserved("deletedicon"), 1);
  EXPECT_EQ(title_is_reserved("Calcs from Map"), 1);
  EXPECT_EQ(title_is_reserved("Deleted"), 0);
}

TEST_F(OpenTest, RecordsThatAreNotResumedAreSetAside) {
  put("lesson.rec", Bytes{1, 2, 3});
  put("lesson.bak", Bytes{9});
  open_set_records_aside(spec("C:\\LESSON.REC"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root_))
    names.push_back(e.path().filename().string() + ":" + std::to_string(e.file_size()));
  EXPECT_EQ(names, std::vector<std::string>{"LESSON.BAK:3"});
  open_set_records_aside(spec("C:\\NONE.REC"));  // nothing to set aside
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

TEST_F(RecordsFileTest, AFailedRenameLosesNeitherFile) {
  struct Case {
    const char* name;
    int32_t fail_from, failing;  // renames: old aside, new in place, old back
    const char* old_at;
  } cases[] = {
      {"the old file cannot step aside", 1, 1, "USER.REC"},
      {"the new file cannot take its place", 2, 1, "USER.REC"},
      {"nor can the old one come back", 2, 2, "USER.OLD"},
  };
  for (const Case& c : cases) {
    store(0x11);
    ASSERT_EQ(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0) << c.name;
    rm_close(3);
    store(0x22);
    fs_test_fail_renames_from(c.fail_from, c.failing);
    EXPECT_NE(close_write_records_file(3, spec("C:\\USER.REC"), 0), 0) << c.name;
    fs_test_fail_renames_from(0, 0);
    rm_close(3);
    EXPECT_EQ(first_byte_of(c.old_at), 0x11) << c.name;
    EXPECT_EQ(first_byte_of("USER.$$$"), 0x22) << c.name;
    std::filesystem::remove(host("USER.$$$"));
    std::filesystem::remove(host("USER.OLD"));
  }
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
