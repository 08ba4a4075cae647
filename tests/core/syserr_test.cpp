/*
 * Checks the texts for error codes and the error log with its message box. The log tests first
 * write Q4W.INI, then call ini_init, which makes the ShowErrors setting count, then cause an entry
 * and compare the whole of Q4W.LOG. An entry is a "+++ title: text" line followed by lines about
 * the machine and an empty line. syserr_internal builds on this: it logs the error, shows a box,
 * which the "alert" trace makes visible on stderr, and throws InternalError to its caller.
 */
#include "core/text/syserr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/text/ini.h"
#include "win/kernel/trace.h"
#include "windows_folder.h"

namespace {

using SyserrTest = pgn_test::WindowsFolderTest;

// The lines that follow the "+++ " line on the default machine: the fixed
// date, the program and its version, Windows 3.10 in enhanced mode with
// paging on DOS 6.22.
constexpr char kMachineLines[] =
    "02/03/01 04:05:06\r\n"
    "W:\\BIN\\TIVPLY16.EXE 4.0 (16-bit)\r\n"
    "Windows 3.10 enhanced mode, DOS 6.22 (WinFlags 0x00000820)\r\n"
    "\r\n";

// One complete entry as the log holds it. It ends with an empty line, so the expected content
// after several errors is simply their entries joined with +.
std::string entry(const std::string& first_line) { return first_line + "\r\n" + kMachineLines; }

TEST(ErrorTexts, EveryCodeHasItsText) {
  // Several codes may share a text, such as 19 and 500. Gaps between known codes, such as 5006 and
  // 5010, and negative codes get the "unknown error" text with the signed number in it.
  struct Case {
    int16_t code;
    const char* text;
  };
  const Case cases[] = {
      {0, "no error"},
      {2, "no such file or directory"},
      {3, "invalid directory specification"},
      {5, "file access is denied"},
      {6, "the filename format is incorrect"},
      {7, "argument or environment space too large"},
      {8, "invalid executable file-format"},
      {9, "bad file handle or attempt to write to read-only file"},
      {12, "computer memory is full"},
      {13, "permission to access this file is denied"},
      {17, "file already exists"},
      {18, "can't rename a file to a different device"},
      {19, "disk is write-protected"},
      {500, "disk is write-protected"},
      {22, "invalid argument"},
      {24, "too many open files"},
      {28, "disk is full"},
      {32, "file is already open elsewhere"},
      {5000, "file is damaged or not a Pedagon file"},
      {5001, "file format is too old"},
      {5002, "missing record"},
      {5003, "too many records"},
      {5004, "file has bad or wrong type"},
      {5005, "PGM file format too old (or new)"},
      {5007, "PGM file format too old (or new)"},
      {5008, "too many icons or variables"},
      {5009, "file format is newer than this program version"},
      {5011, "internal error (ERR_REC_TOO_BIG)"},
      {5012, "internal error (ERR_REC_NEVER_CHANGED)"},
      {5013,
       "PGM file version is too old to move cross-platform. Convert the file on Macintosh first"},
      {6000, "import data format is unknown or invalid"},
      {6002, "file contains an invalid embeded expression"},
      {7003, "cannot use same file"},
      {7004, "resource error"},
      {8008, "Plux failed"},
      {8009, "Plux failed"},
      {8011, "Plux not found"},
      {8012, "data format is not supported or is incorrect for this type of icon"},
      {8013, "data incorrect for this format"},
      {1, "unknown error (1)"},
      {5006, "unknown error (5006)"},
      {5010, "unknown error (5010)"},
      {8010, "unknown error (8010)"},
      {-1, "unknown error (-1)"},
  };
  pgn_player_resources_register();
  for (const Case& c : cases) EXPECT_STREQ(oserr_error_text(c.code), c.text) << c.code;
}

// The program's own table knows none of the operating system's codes; each
// function keeps its own answer.
TEST(ErrorTexts, FileTextsAndTheLifeOfEachAnswer) {
  pgn_player_resources_register();
  // 19 has a text in oserr_error_text but not here, and even 0 is unknown. 500 gives the
  // write-protected text in both functions.
  EXPECT_STREQ(oserr_file_error_text(19), "unknown error (19)");
  EXPECT_STREQ(oserr_file_error_text(0), "unknown error (0)");
  EXPECT_STREQ(oserr_file_error_text(500), "disk is write-protected");
  const char* os = oserr_error_text(5001);
  // Both answers are fetched before either is compared. With one buffer for the two functions, os
  // would read "missing record" by now.
  const char* file = oserr_file_error_text(5002);
  EXPECT_STREQ(os, "file format is too old");
  EXPECT_STREQ(file, "missing record");
}

TEST_F(SyserrTest, ShowErrorsSwitchesTheLogOn) {
  struct Case {
    const char* file;  // null: no settings file
    bool on;
  };
  // A value counts as yes by its first letter or digit, in either case and after leading blanks;
  // an empty value, a missing key and a missing file all mean off.
  const Case cases[] = {
      {"[Debug]\nShowErrors=yes\n", true}, {"[Debug]\nShowErrors=True\n", true},
      {"[Debug]\nShowErrors=1\n", true},   {"[Debug]\nShowErrors=y\n", true},
      {"[Debug]\nShowErrors=no\n", false}, {"[Debug]\nShowErrors=\n", false},
      {"[Debug]\nShowErrors=0\n", false},  {"[Debug]\nShowErrors= yes\n", true},
      {"[Debug]\nOther=yes\n", false},     {nullptr, false},
  };
  for (const Case& c : cases) {
    // Both files must go before each round: an old settings file would spoil the case without one,
    // and the log is appended to, so an earlier entry would still be in it.
    std::filesystem::remove(host("Q4W.INI"));
    std::filesystem::remove(host("Q4W.LOG"));
    if (c.file) write("Q4W.INI", c.file);
    ASSERT_EQ(ini_init(), 1);
    // The result tells whether an entry was written, so a log that is switched off gives 0.
    EXPECT_EQ(syserr_log("Internal Error", "main2_w, 214"), c.on ? 1 : 0) << c.file;
    EXPECT_EQ(read("Q4W.LOG"), c.on ? entry("+++ Internal Error: main2_w, 214") : "") << c.file;
    // The read above gives an empty string for a missing file too. This makes sure that no empty
    // log is created.
    EXPECT_EQ(exists("Q4W.LOG"), c.on);
    // Ends the round, so that the next ini_init starts from the new settings file.
    ini_term();
  }
}

TEST_F(SyserrTest, EntriesAreAppendedAndTitlesCutTo20Characters) {
  write("Q4W.INI", "[Debug]\nShowErrors=T\n");
  write("Q4W.LOG", "older\r\n");
  ASSERT_EQ(ini_init(), 1);
  // The title has 30 characters and the log keeps the first 20, up to "Ch"; the text behind the
  // colon is not cut here.
  EXPECT_EQ(syserr_log("A Title Of Thirty Characters..", "text"), 1);
  // An empty title and text still make a full entry, with "+++ : " as its first line.
  EXPECT_EQ(syserr_log("", ""), 1);
  EXPECT_EQ(read("Q4W.LOG"),
            "older\r\n" + entry("+++ A Title Of Thirty Ch: text") + entry("+++ : "));
}

TEST_F(SyserrTest, TheWindowsLineShowsTheModeAndTheFlags) {
  write("Q4W.INI", "[Debug]\nShowErrors=1\n");
  // This is a reference to the global host settings, so the changes are in force for the log call
  // below.
  win::HostConfig& c = win::host_config();
  c.win_major = 3;
  c.win_minor = 95;
  c.dos_major = 7;
  c.dos_minor = 0;
  c.enhanced_mode = false;
  c.paging = false;
  c.winnt = true;
  ASSERT_EQ(ini_init(), 1);
  EXPECT_EQ(syserr_log("Internal Error", "x"), 1);
  // The minor versions are printed without padding: 95 gives 3.95 and 0 gives 7.0. With enhanced
  // mode and paging off and winnt on, the flags change from 0x00000820 to 0x00004000.
  EXPECT_EQ(read("Q4W.LOG"),
            "+++ Internal Error: x\r\n02/03/01 04:05:06\r\nW:\\BIN\\TIVPLY16.EXE 4.0 (16-bit)\r\n"
            "Windows 3.95 standard mode, DOS 7.0 (WinFlags 0x00004000)\r\n\r\n");
}

TEST_F(SyserrTest, AnInternalErrorIsLoggedShownAndThrownToTheCaller) {
  write("Q4W.INI", "[Debug]\nShowErrors=1\n");
  ASSERT_EQ(ini_init(), 1);
  win::trace_enable("alert");
  // Capturing has to begin before the error is raised, since the box writes its lines during the
  // call.
  testing::internal::CaptureStderr();
  try {
    syserr_internal("%s, %d", "main2_w", int16_t{214});
    // Reached only if the call returns, which it must not do: control leaves it by the exception
    // alone.
    ADD_FAILURE() << "returned";
  } catch (const InternalError& e) {
    EXPECT_EQ(e.value, 1);
    // The exception carries the formatted text without the title "Internal Error", which appears
    // only in the box and the log.
    EXPECT_STREQ(e.message, "main2_w, 214");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "alert: box \"Internal Error\": main2_w, 214\nalert: button OK\n");
  EXPECT_EQ(read("Q4W.LOG"), entry("+++ Internal Error: main2_w, 214"));
  // The guard was cleared on the way out: the next error is logged too.
  testing::internal::CaptureStderr();
  EXPECT_THROW(syserr_internal("%s, %d", "main2_w", int16_t{232}), InternalError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "alert: box \"Internal Error\": main2_w, 232\nalert: button OK\n");
  EXPECT_EQ(read("Q4W.LOG"),
            entry("+++ Internal Error: main2_w, 214") + entry("+++ Internal Error: main2_w, 232"));
}

TEST_F(SyserrTest, ALogThatCannotBeWrittenFailsWhileTheBoxStillShows) {
  write("Q4W.INI", "[Debug]\nShowErrors=1\n");
  // A directory with the log's name makes it impossible to open the file for writing.
  std::filesystem::create_directory(host("Q4W.LOG"));
  ASSERT_EQ(ini_init(), 1);
  EXPECT_EQ(syserr_log("Internal Error", "main2_w, 214"), 0);
  win::trace_enable("alert");
  testing::internal::CaptureStderr();
  // The failed log must not hold up the rest: the box is still shown and the exception still
  // thrown.
  EXPECT_THROW(syserr_internal("%s, %d", "main2_w", int16_t{214}), InternalError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "alert: box \"Internal Error\": main2_w, 214\nalert: button OK\n");
  EXPECT_TRUE(std::filesystem::is_directory(host("Q4W.LOG")));
}

}  // namespace
