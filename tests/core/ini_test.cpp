/*
 * Checks reading and writing of the settings file Q4W.INI in the Windows folder, along with the
 * folder names, the QuickTime decision and the loading of resources by number. The fixture
 * supplies a Windows folder on the host, into which tests write a file before or after ini_init to
 * show what start-up fixes and what later calls look up again. Reads fall back to the caller's
 * default when a key is absent, and the first write creates the file.
 */
#include "core/text/ini.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "resources/player_resources.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"
#include "win/kernel/trace.h"
#include "windows_folder.h"

namespace {

using IniTest = pgn_test::WindowsFolderTest;

// Also checks that the returned length is that of the text actually stored, after any cut. The
// buffer has 128 bytes, so size must not exceed that.
std::string read_string(const char* section, const char* key, const char* default_value,
                        int size = 80) {
  char out[128];
  int length = ini_read_string(out, size, section, key, default_value);
  EXPECT_EQ(length, static_cast<int>(std::strlen(out)));
  return out;
}

TEST_F(IniTest, WithoutTheFileEveryReadGivesItsDefault) {
  ASSERT_EQ(ini_init(), 1);
  EXPECT_EQ(read_string(INI_SECTION_DEBUG, INI_KEY_SHOW_ERRORS, ""), "");
  // A null default reads as an empty string.
  EXPECT_EQ(read_string(INI_SECTION_OPTIONS, INI_KEY_QUICKTIME, nullptr), "");
  EXPECT_EQ(read_string(INI_SECTION_DIRECTORY, INI_KEY_COURSES, "C:\\COURSES"), "C:\\COURSES");
  // Five bytes hold four characters and the NUL, so the default is cut like any other text.
  EXPECT_EQ(read_string(INI_SECTION_DIRECTORY, INI_KEY_COURSES, "C:\\COURSES", 5), "C:\\C");
  EXPECT_EQ(ini_read_int(INI_SECTION_PREFERENCES, INI_KEY_CLOSE_FILES, INI_CLOSE_FILES_DEFAULT), 1);
  // Reading must not create the file; that is left to the first write.
  EXPECT_FALSE(exists("Q4W.INI"));
}

// The keys its readers use, in a file as an author leaves it.
TEST_F(IniTest, ReadsTheKeysOfTheFile) {
  write("q4w.ini",
        "[Debug]\r\nShowErrors=Yes\r\n"
        "[Preferences]\r\nCloseFiles=0\r\n"
        "[Directory]\r\nRecordsLocation=D:\\RECORDS\\\r\nSearchPath=\r\nMovies=\"E:\\MOVIES\"\r\n"
        "[Video]\r\nPort=COM2\r\nPlayerDriver=tivld1.vdr\r\n"
        "[Options]\r\nQuickTime=no\r\n");
  ASSERT_EQ(ini_init(), 1);
  EXPECT_EQ(read_string(INI_SECTION_DEBUG, INI_KEY_SHOW_ERRORS, ""), "Yes");
  EXPECT_EQ(ini_read_int(INI_SECTION_PREFERENCES, INI_KEY_CLOSE_FILES, INI_CLOSE_FILES_DEFAULT), 0);
  EXPECT_EQ(read_string(INI_SECTION_DIRECTORY, INI_KEY_RECORDS_LOCATION, ""), "D:\\RECORDS\\");
  EXPECT_EQ(read_string(INI_SECTION_DIRECTORY, INI_KEY_SEARCH_PATH, "x"), "");  // set, empty
  // The quotation marks around the value in the file are not part of the text returned.
  EXPECT_EQ(read_string(INI_SECTION_DIRECTORY, INI_KEY_MOVIES, ""), "E:\\MOVIES");
  EXPECT_EQ(read_string(INI_SECTION_VIDEO, INI_KEY_PORT, ""), "COM2");
  EXPECT_EQ(read_string(INI_SECTION_VIDEO, INI_KEY_PLAYER_DRIVER, ""), "tivld1.vdr");
  EXPECT_EQ(read_string(INI_SECTION_VIDEO, INI_KEY_OVERLAY_DRIVER, "none"), "none");
  EXPECT_EQ(read_string(INI_SECTION_OPTIONS, INI_KEY_QUICKTIME, ""), "no");
}

TEST_F(IniTest, DamagedNumbersReadAsTheirLeadingNumber) {
  // A number is read up to the first character that doesn't belong to it: "12x" gives 12, and
  // "abc" gives 0 and not the default. A key with nothing behind it does give the default.
  write("Q4W.INI", "[Preferences]\nCloseFiles=abc\nA=\nB=-1\nC=70000\nD=12x\n");
  ASSERT_EQ(ini_init(), 1);
  EXPECT_EQ(ini_read_int("Preferences", "CloseFiles", 1), 0);
  EXPECT_EQ(ini_read_int("Preferences", "A", 7), 7);
  EXPECT_EQ(ini_read_int("Preferences", "B", 7), -1);
  // 70000 - 65536 = 4464.
  EXPECT_EQ(ini_read_int("Preferences", "C", 7), 4464);  // 70000 wraps at 16 bits
  EXPECT_EQ(ini_read_int("Preferences", "D", 7), 12);
}

TEST_F(IniTest, TheFirstWriteMakesTheFileAndLaterReadsSeeIt) {
  ASSERT_EQ(ini_init(), 1);
  EXPECT_EQ(ini_write_string("Directory", "Courses", "C:\\COURSES\\"), 1);
  EXPECT_EQ(ini_write_string("Directory", "Movies", "D:\\"), 1);
  EXPECT_EQ(read("Q4W.INI"), "[Directory]\r\nCourses=C:\\COURSES\\\r\nMovies=D:\\\r\n");
  EXPECT_EQ(read_string("Directory", "Courses", ""), "C:\\COURSES\\");
}

// A file made after start-up is written to, not emptied.
TEST_F(IniTest, AWriteKeepsAFileThatAppearedAfterStartUp) {
  ASSERT_EQ(ini_init(), 1);
  write("Q4W.INI", "[Video]\r\nPort=COM1\r\n");
  EXPECT_EQ(ini_write_string("Video", "Player", "1"), 1);
  EXPECT_EQ(read("Q4W.INI"), "[Video]\r\nPort=COM1\r\nPlayer=1\r\n");
}

TEST_F(IniTest, AFileThatCannotBeMadeIsNotTriedAgain) {
  // A folder with the file's name makes creation fail. The failure is remembered, so the second
  // write still answers 0 although the folder is gone by then.
  std::filesystem::create_directory(host("Q4W.INI"));
  ASSERT_EQ(ini_init(), 1);
  EXPECT_EQ(ini_write_string("Directory", "Courses", "C:\\"), 0);
  std::filesystem::remove(host("Q4W.INI"));
  EXPECT_EQ(ini_write_string("Directory", "Courses", "C:\\"), 0);
  EXPECT_FALSE(exists("Q4W.INI"));
  EXPECT_EQ(read_string("Directory", "Courses", "none"), "none");
}

TEST_F(IniTest, WithoutAWindowsFolderThereIsNoSettingsFile) {
  // Cleared before ini_init, since it is start-up that finds the settings file's place.
  win::host_config().windows_dir.clear();
  EXPECT_EQ(ini_init(), 0);
  EXPECT_EQ(ini_write_string("Directory", "Courses", "C:\\"), 0);
}

TEST_F(IniTest, FoldersOfTheProgramWindowsAndTheSystem) {
  char out[64];
  EXPECT_EQ(ini_windows_folder(out, sizeof out), 3);
  EXPECT_STREQ(out, "W:\\");
  // The lengths returned leave out the NUL, so this name of 10 characters needs a buffer of 11.
  EXPECT_EQ(ini_system_folder(out, sizeof out), 10);
  EXPECT_STREQ(out, "W:\\SYSTEM\\");
  EXPECT_EQ(ini_system_folder(out, 10), 0);  // no room for the backslash
  EXPECT_STREQ(out, "");
  EXPECT_EQ(ini_program_folder(out, sizeof out, 1), 7);
  EXPECT_STREQ(out, "W:\\BIN\\");
  // The last argument chooses whether the closing backslash is kept, which accounts for 6 instead
  // of 7.
  EXPECT_EQ(ini_program_folder(out, sizeof out, 0), 6);
  EXPECT_STREQ(out, "W:\\BIN");
  // A short buffer cuts the program folder to what fits, 3 characters and the NUL, where the
  // system folder gives an empty string instead.
  EXPECT_EQ(ini_program_folder(out, 4, 1), 3);
  EXPECT_STREQ(out, "W:\\");
  win::host_config().program_path.clear();
  EXPECT_EQ(ini_program_folder(out, sizeof out, 1), 0);
  EXPECT_STREQ(out, "");
}

TEST_F(IniTest, QuickTimeIsDecidedOnceAndOnlyTheWordNoLeavesItOff) {
  struct Case {
    const char* file;  // null: no settings file
    const char* trace;
  };
  const Case cases[] = {
      {"[Options]\nQuickTime=no\n", "startup: quicktime off\n"},
      {"[Options]\nQuickTime=NO\n", "startup: quicktime off\n"},
      {"[Options]\nQuickTime=nope\n", "startup: quicktime missing\n"},
      {"[Options]\nQuickTime=yes\n", "startup: quicktime missing\n"},
      {nullptr, "startup: quicktime missing\n"},
  };
  win::trace_enable("startup");
  for (const Case& c : cases) {
    // The case before may have left its file, and the case without one needs it gone.
    std::filesystem::remove(host("Q4W.INI"));
    if (c.file) write("Q4W.INI", c.file);
    ASSERT_EQ(ini_init(), 1);
    testing::internal::CaptureStderr();
    init_quicktime();
    init_quicktime();  // decided already: nothing happens
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.trace) << (c.file ? c.file : "none");
    // Switched off and missing end in the same state; only the trace line tells them apart.
    EXPECT_EQ(quicktime_state(), QUICKTIME_NOT_BOUND);
    // Back to undecided, so that the next case decides anew from its own file.
    term_quicktime();
    EXPECT_EQ(quicktime_state(), QUICKTIME_UNDECIDED);
    ini_term();
  }
}

TEST_F(IniTest, ResourcesByNumber) {
  static const uint8_t kData[] = {1, 2, 3};
  static const win::ResourceEntry kEntries[] = {
      {win::RT_RCDATA, nullptr, 7, nullptr, kData, sizeof kData},
  };
  static const win::ResourceTable kTable = {kEntries, 1, nullptr, 0};
  win::resource_set_program_table(&kTable);
  win::HGLOBAL loaded = res_load(win::kProgramInstance, 7, win::RT_RCDATA);
  ASSERT_NE(loaded, 0);
  EXPECT_EQ(std::memcmp(win::LockResource(loaded), kData, sizeof kData), 0);
  win::UnlockResource(loaded);
  win::FreeResource(loaded);
  // Number and type must both fit: 8 does not exist, and 7 exists only as RT_RCDATA.
  EXPECT_EQ(res_load(win::kProgramInstance, 8, win::RT_RCDATA), 0);
  EXPECT_EQ(res_load(win::kProgramInstance, 7, win::RT_BITMAP), 0);
  // Puts the player's own resources back in place of the table made here.
  pgn_player_resources_register();
}

}  // namespace
