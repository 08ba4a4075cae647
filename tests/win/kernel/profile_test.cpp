/*
 * Tests reading, listing and writing of INI-style settings files through the Windows profile
 * calls, on real files in a temporary drive C:. A test usually places raw bytes with put(), calls
 * the profile functions with DOS names, and compares the returned buffer or the raw bytes from
 * get(). Because put() and get() bypass the profile code, the tests can pin exact line endings,
 * blanks and untouched text, and can change a file without the profile code knowing. The drive map
 * and the Windows folder setting are shared by the process, so each test sets them up and clears
 * them again.
 */
#include "win/kernel/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "win/kernel/config.h"
#include "win/kernel/dos.h"
#include "win/kernel/dospath.h"

namespace {

// Drive C: is a temporary folder whose "windows" folder is the Windows folder.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/pgn-profile-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    win::drive_map('C', root_);
    // Only the path is set. The folder itself is left unmade, which lets
    // CreatesTheFileAndTheWindowsFolder see that a write makes it.
    win::host_config().windows_dir = root_ + "/windows";
  }
  void TearDown() override {
    win::host_config().windows_dir.clear();
    win::drive_unmap('C');
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  // Replaces the file's whole content. The mkdir result is ignored because the folder usually
  // exists after the first call. Binary mode keeps CR and LF as given, and the temporary stream
  // closes at the end of its statement, so the bytes are in the file when put() returns.
  void put(const std::string& name, const std::string& bytes) {
    ::mkdir((root_ + "/windows").c_str(), 0755);
    std::ofstream(root_ + "/windows/" + name, std::ios::binary) << bytes;
  }
  // A missing file also gives an empty string, so a test that must tell missing from empty has to
  // check for existence itself.
  std::string get(const std::string& name) {
    std::ifstream in(root_ + "/windows/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The answer of a read, with the bytes the buffer holds up to the answer
  // plus the two NULs that end a list.
  static std::string read(const char* section, const char* key, const char* def, int size, int* len,
                          const char* file = "q4w.ini") {
    // The '@' filling makes bytes that the call did not write visible in the result.
    std::string buf(static_cast<size_t>(size) + 2, '@');
    *len = win::GetPrivateProfileString(section, key, def, buf.data(), size, file);
    // Keeps embedded NULs, which the list test compares byte for byte; the value test goes through
    // c_str() and so stops at the first one.
    return buf.substr(0, static_cast<size_t>(size));
  }
  std::string root_;
};

// Holds one trap per rule: a key repeated in another case, a second section of the same name,
// blanks around names and values, quotes that protect blanks, text after a header, a commented key
// and a line without '='.
const char kSettings[] =
    "; settings of the player\n"
    "[Options]\n"
    "QuickTime = no \n"
    "Quoted=\"  spaced  \"\n"
    "Empty=\n"
    "Number=  -12abc\n"
    "Big=70000\n"
    "QUICKTIME=second\n"
    "[debug]\n"
    "ShowErrors=Yes\n"
    "[OPTIONS]\n"
    "Later=1\n"
    " [ Spaced Section ] trailing\n"
    "  Key With Blanks  =  v  \n"
    ";Commented=1\n"
    "NoEquals\n";

TEST_F(ProfileTest, ReadsValuesAndDefaults) {
  put("Q4W.INI", kSettings);  // found in any case of the name
  struct Row {
    const char *section, *key, *def;
    int size;
    const char* text;
    int len;
  };
  // Blanks are trimmed from the names in the file and from those asked for. One pair of quotes is
  // removed but the blanks inside stay, so Quoted has 2 + 6 + 2 = 10 characters; with size 5 there
  // is room for 4 of them and the NUL.
  const Row rows[] = {
      {"options", "QUICKTIME", "d", 80, "no", 2},  // first of two keys counts
      {"Options", "Quoted", "d", 80, "  spaced  ", 10},
      {"Options", "Empty", "d", 80, "", 0},
      {"Options", "Missing", "dflt", 80, "dflt", 4},
      {"Options", "Missing", nullptr, 80, "", 0},
      {"Options", "Later", "d", 80, "d", 1},  // a second section of that name is not read
      {"DEBUG", "showerrors", "", 80, "Yes", 3},
      {"Spaced Section", "key with blanks", "", 80, "v", 1},
      {" Spaced Section ", " key with blanks ", "", 80, "v", 1},
      {"Spaced Section", ";Commented", "d", 80, "d", 1},
      {"Spaced Section", "NoEquals", "d", 80, "d", 1},
      {"Missing", "QuickTime", "d", 80, "d", 1},
      {"Options", "Quoted", "", 5, "  sp", 4},  // cut to size - 1
      {"Options", "Quoted", "", 1, "", 0},
      {"Options", "Missing", "default", 4, "def", 3},
  };
  for (const Row& row : rows) {
    int len = -1;
    std::string buf = read(row.section, row.key, row.def, row.size, &len);
    EXPECT_STREQ(buf.c_str(), row.text) << row.section << "/" << row.key;
    EXPECT_EQ(len, row.len) << row.section << "/" << row.key;
  }
  // Without a buffer, or with size 0, the answer is 0 and nothing is stored, not even a NUL; the
  // '@' below proves it.
  EXPECT_EQ(win::GetPrivateProfileString("Options", "Quoted", "", nullptr, 10, "Q4W.INI"), 0);
  char one = '@';
  EXPECT_EQ(win::GetPrivateProfileString("Options", "Quoted", "", &one, 0, "Q4W.INI"), 0);
  EXPECT_EQ(one, '@');
}

TEST_F(ProfileTest, ReadsSixteenBitIntegers) {
  put("q4w.ini", kSettings);
  struct Row {
    const char *section, *key;
    int def;
    win::UINT value;
  };
  // Results wrap to 16 bits: -12 becomes 65536 - 12 = 0xFFF4 and 70000 becomes 4464. The default
  // wraps too, so -1 comes back as 0xFFFF. An empty value counts as missing and gives the default,
  // while text without leading digits gives 0.
  const Row rows[] = {
      {"Options", "Number", 5, 0xFFF4},  // -12, as the 16-bit UINT
      {"Options", "Big", 0, 70000 - 65536},
      {"Options", "QuickTime", 7, 0},  // not a number
      {"Options", "Empty", 7, 7},
      {"Options", "Missing", -1, 0xFFFF},
      {"Spaced Section", "Key With Blanks", 3, 0},
      {"debug", nullptr, 9, 9},
  };
  for (const Row& row : rows)
    EXPECT_EQ(win::GetPrivateProfileInt(row.section, row.key, row.def, "Q4W.INI"), row.value)
        << row.key;
}

// A null key asks for the key names of a section, and a null section for the section names. Names
// are each followed by a NUL and the list by one more.
TEST_F(ProfileTest, ListsKeysAndSections) {
  put("q4w.ini", kSettings);
  struct Row {
    const char* section;
    int size;
    std::string bytes;  // the buffer's first `size` bytes
    int len;
  };
  // The length is given because the literal contains NULs: 10 + 7 + 6 + 7 + 4 = 34 bytes of names,
  // plus the closing NUL. The repeated QUICKTIME and the Later of the second section are not
  // listed.
  const std::string keys("QuickTime\0Quoted\0Empty\0Number\0Big\0\0", 35);
  // The answer leaves out the closing NUL, hence 34 for a buffer of 35. A cut list still ends in
  // two NULs: size 8 leaves 6 characters of QuickTime. For a missing section just the two NULs are
  // written and the default "d" is ignored, as the surviving '@' bytes show.
  const Row rows[] = {
      {"Options", 35, keys, 34},
      {"Options", 12, std::string("QuickTime\0\0\0", 12), 10},  // cut: size - 2
      {"Options", 8, std::string("QuickT\0\0", 8), 6},
      {"Options", 2, std::string("\0\0", 2), 0},
      {"Missing", 4, std::string("\0\0@@", 4), 0},
      {nullptr, 30, std::string("Options\0debug\0Spaced Section\0\0", 30), 29},
      {nullptr, 10, std::string("Options\0\0\0", 10), 8},
  };
  for (const Row& row : rows) {
    int len = -1;
    EXPECT_EQ(read(row.section, nullptr, "d", row.size, &len), row.bytes)
        << (row.section ? row.section : "(sections)") << " " << row.size;
    EXPECT_EQ(len, row.len) << (row.section ? row.section : "(sections)") << " " << row.size;
  }
}

TEST_F(ProfileTest, WritesKeepTheRestOfTheFileByteForByte) {
  put("Q4W.INI",
      "; settings\r\n[Options]\r\nQuickTime = no\r\n; keep me\r\n\r\n[Video]\r\nPort=Com1\r\n");
  // Writes to q4w.ini while the file on disk is Q4W.INI, so reading the result under the old name
  // shows that the existing file was updated.
  auto write = [](const char* s, const char* k, const char* v) {
    return win::WritePrivateProfileString(s, k, v, "q4w.ini");
  };
  // The replaced line keeps the key's spelling from the file but loses the blanks around '='.
  ASSERT_TRUE(write("options", "quicktime", "yes"));
  EXPECT_EQ(
      get("Q4W.INI"),
      "; settings\r\n[Options]\r\nQuickTime=yes\r\n; keep me\r\n\r\n[Video]\r\nPort=Com1\r\n");
  // A new key goes after the section's last key, ahead of the comment and blank line that follow
  // it.
  ASSERT_TRUE(write("Options", "CloseFiles", "1"));
  EXPECT_EQ(get("Q4W.INI"),
            "; settings\r\n[Options]\r\nQuickTime=yes\r\nCloseFiles=1\r\n; keep me\r\n\r\n"
            "[Video]\r\nPort=Com1\r\n");
  // A null value deletes the key's line and leaves the section header, even when no key remains.
  ASSERT_TRUE(write("VIDEO", "port", nullptr));
  // Deleting a key that is not there counts as success and changes nothing.
  ASSERT_TRUE(write("Video", "Absent", nullptr));
  // A new section goes to the end of the file, with the spelling the caller used.
  ASSERT_TRUE(write("Debug", "ShowErrors", "1"));
  EXPECT_EQ(get("Q4W.INI"),
            "; settings\r\n[Options]\r\nQuickTime=yes\r\nCloseFiles=1\r\n; keep me\r\n\r\n"
            "[Video]\r\n\r\n[Debug]\r\nShowErrors=1\r\n");
  // A null key removes the section from its header up to the next one, so the comment and blank
  // line in between go with it.
  ASSERT_TRUE(write("options", nullptr, nullptr));
  EXPECT_EQ(get("Q4W.INI"), "; settings\r\n[Video]\r\n\r\n[Debug]\r\nShowErrors=1\r\n");
  EXPECT_EQ(win::GetPrivateProfileInt("Debug", "ShowErrors", 0, "Q4W.INI"), 1u);
  EXPECT_EQ(win::GetPrivateProfileInt("Options", "CloseFiles", 9, "Q4W.INI"), 9u);
}

// A settings file is replaced whole: the new one is flushed before it is
// renamed over the old, and the folder after, so a crash leaves one of the
// two. A flush that fails (a full disk) keeps the old file and no
// temporary.
TEST_F(ProfileTest, AWriteFlushesTheNewFileAndItsFolder) {
  put("Q4W.INI", "[Options]\nA=1\n");
  struct Log {
    std::vector<win::DosStep> steps;
    size_t fail_at = 0;  // from 1; 0: none fails
    // Static, so it can be passed as a plain function; the Log comes back through `self`.
    static int hook(win::DosStep step, void* self) {
      auto* log = static_cast<Log*>(self);
      log->steps.push_back(step);
      // The step is recorded before the comparison, so the size is at least 1 here and a fail_at
      // of 0 can never match.
      return log->steps.size() == log->fail_at ? ENOSPC : 0;
    }
  } log;
  win::dos_set_step_hook(Log::hook, &log);
  EXPECT_TRUE(win::WritePrivateProfileString("Options", "A", "2", "q4w.ini"));
  // The first flush is the new file's, the second its folder's; the rename must lie between them.
  EXPECT_EQ(log.steps, (std::vector<win::DosStep>{win::DosStep::kFlush, win::DosStep::kRename,
                                                  win::DosStep::kFlush}));
  EXPECT_EQ(get("Q4W.INI"), "[Options]\nA=2\n");
  // Clears the steps and makes the first one, the new file's flush, report a full disk.
  log = Log{{}, 1};
  EXPECT_FALSE(win::WritePrivateProfileString("Options", "A", "3", "q4w.ini"));
  // The hook holds a pointer to the local `log`, so it must be removed before the test ends.
  win::dos_set_step_hook(nullptr, nullptr);
  EXPECT_EQ(get("Q4W.INI"), "[Options]\nA=2\n");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root_ + "/windows"))
    names.push_back(e.path().filename().string());
  // A single entry means the temporary is gone, and its name shows that the earlier successful
  // write kept the file's upper-case spelling.
  EXPECT_EQ(names, std::vector<std::string>{"Q4W.INI"});
}

TEST_F(ProfileTest, WritesFollowTheFilesLineEndings) {
  struct Row {
    const char *before, *section, *after;
  };
  // An added line takes the ending already in use, and a file without a final newline stays
  // without one: the break goes between the old last line and the new one. An empty file has
  // nothing to follow and gets CR LF. A new section is set off by a blank line, except at the very
  // start.
  const Row rows[] = {
      {"[A]\nx=1\n", "A", "[A]\nx=1\ny=2\n"},
      {"[A]\nx=1", "A", "[A]\nx=1\ny=2"},  // no final newline, and none added
      {"[A]\nx=1", "B", "[A]\nx=1\n\n[B]\ny=2"},
      {"[A]\r\n", "A", "[A]\r\ny=2\r\n"},
      {"", "A", "[A]\r\ny=2\r\n"},
  };
  for (const Row& row : rows) {
    put("t.ini", row.before);
    ASSERT_TRUE(win::WritePrivateProfileString(row.section, "y", "2", "T.INI")) << row.before;
    EXPECT_EQ(get("t.ini"), row.after) << row.before;
  }
}

TEST_F(ProfileTest, CreatesTheFileAndTheWindowsFolder) {
  // WIN.INI is made naming the default printer, with its folder.
  ASSERT_TRUE(win::WriteProfileString("intl", "sDecimal", ","));
  // The write of one [intl] key also brings the [windows] section, since the file did not exist
  // before.
  EXPECT_EQ(get("WIN.INI"),
            "[windows]\r\ndevice=Pedagon PDF,PGNPRINT,C:\\WINDOWS\\PRINTS\r\n\r\n"
            "[intl]\r\nsDecimal=,\r\n");
  struct stat st;
  EXPECT_EQ(::stat((root_ + "/windows/PRINTS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  char buf[8];
  EXPECT_EQ(win::GetProfileString("INTL", "sdecimal", ".", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, ",");
  EXPECT_EQ(win::GetProfileInt("intl", "iTime", 0), 0u);
  EXPECT_EQ(win::GetProfileString("intl", "sList", ",", buf, sizeof buf), 1);

  // A name with a path is a DOS path on its drive.
  ::mkdir((root_ + "/Drivers").c_str(), 0755);
  ASSERT_TRUE(win::WritePrivateProfileString("Video", "Port", "Com2", "C:\\DRIVERS\\video.ini"));
  std::ifstream in(root_ + "/Drivers/video.ini", std::ios::binary);
  std::string line;
  std::getline(in, line);
  // getline removes the LF, so the CR left over shows that a new file outside the Windows folder
  // is written with CR LF too.
  EXPECT_EQ(line, "[Video]\r");
  EXPECT_EQ(
      win::GetPrivateProfileString("video", "port", "", buf, sizeof buf, "c:\\drivers\\VIDEO.INI"),
      4);
  EXPECT_STREQ(buf, "Com2");
}

TEST_F(ProfileTest, WinIniIsMadeOnceOnFirstRead) {
  char buf[64];
  // 11 + 1 + 8 + 1 + 17 = 38 characters, the NUL not counted. Nothing was put before this, so the
  // read alone had to make the file.
  EXPECT_EQ(win::GetProfileString("windows", "device", "", buf, sizeof buf), 38);
  EXPECT_STREQ(buf, "Pedagon PDF,PGNPRINT,C:\\WINDOWS\\PRINTS");
  // Once there, it is the user's: an emptied or changed file is not made again.
  put("WIN.INI", "");
  EXPECT_EQ(win::GetProfileString("windows", "device", "", buf, sizeof buf), 0);
  EXPECT_EQ(get("WIN.INI"), "");
  // Other files are made only when written.
  EXPECT_EQ(win::GetPrivateProfileString("windows", "device", "", buf, sizeof buf, "OTHER.INI"), 0);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/windows/OTHER.INI"));
}

TEST_F(ProfileTest, RefusesWhatWouldNotReadBack) {
  put("q4w.ini", "[A]\nk=v\n");
  struct Row {
    const char *section, *key, *value;
  };
  // Each row would change meaning when read again: a line break starts a new line, '=' would end
  // the key early, ']' would end the header early, and a leading ';' or '[' would turn the key
  // into a comment or a header. Leading blanks do not hide the '['. A key without a section has no
  // place to go.
  const Row rows[] = {
      {"A", "k", "v\r\n[Evil]\r\nx=1"},
      {"A", "k=x", "v"},
      {"A]", "k", "v"},
      {"A", ";k", "v"},
      {"A", " [k", "v"},
      {"A\n", nullptr, nullptr},
      {nullptr, "k", "v"},
  };
  for (const Row& row : rows)
    EXPECT_FALSE(win::WritePrivateProfileString(row.section, row.key, row.value, "q4w.ini"))
        << (row.key ? row.key : "(null)");
  EXPECT_EQ(get("q4w.ini"), "[A]\nk=v\n");
  // With all three null there is nothing to store, and the call succeeds.
  EXPECT_TRUE(win::WritePrivateProfileString(nullptr, nullptr, nullptr, "q4w.ini"));
  // Writing the value the file already has leaves it alone.
  EXPECT_TRUE(win::WritePrivateProfileString("a", "K", "v", "q4w.ini"));
  EXPECT_EQ(get("q4w.ini"), "[A]\nk=v\n");
}

TEST_F(ProfileTest, AFileThatCannotBeReadIsNeverWrittenOver) {
  ::mkdir((root_ + "/windows").c_str(), 0755);
  ::mkdir((root_ + "/windows/dir.ini").c_str(), 0755);
  char buf[8];
  // A folder stands where the file should be: the read falls back to the default, while the write
  // below must report failure.
  EXPECT_EQ(win::GetPrivateProfileString("A", "k", "dflt", buf, sizeof buf, "dir.ini"), 4);
  EXPECT_STREQ(buf, "dflt");
  EXPECT_FALSE(win::WritePrivateProfileString("A", "k", "v", "dir.ini"));
  EXPECT_FALSE(win::WritePrivateProfileString("A", "k", "v", "Q:\\NO\\DRIVE.INI"));
  EXPECT_EQ(win::GetPrivateProfileString("A", "k", "dflt", buf, sizeof buf, nullptr), 4);
}

TEST_F(ProfileTest, DamagedFilesReadAsFarAsTheyMakeSense) {
  // std::string with an explicit length, since some rows contain NULs that would end a C string.
  struct Row {
    std::string bytes;
    const char *section, *key, *text;
  };
  // An unclosed header takes the rest of its line as its name, and stray CRs are trimmed like
  // blanks. The line \"=\" without its backslashes splits at '=', and a lone quote is not a pair,
  // so it stays in the value. The megabyte value is cut to the 7 characters that fit. A key ahead
  // of the first header belongs to no section.
  const Row rows[] = {
      {std::string("[A]\nk=v\0junk\n", 13), "A", "k", "v"},
      {std::string("\0[B]\nk=1\n[A]\nk=2", 16), "B", "k", "d"},  // a NUL ends what a line says
      {"\x01\xFF\x80\n[A]\n\xFE=\x90\nk=x", "A", "k", "x"},
      {"[unclosed\nk=1\r\n", "unclosed", "k", "1"},
      {"[A]\n\"=\"\n", "A", "\"", "\""},
      {"[A]\r\r\n\rk\r=\r2\r\r\n", "A", "k", "2"},
      {"[A]\nk=" + std::string(1 << 20, 'x'), "A", "k", "xxxxxxx"},
      {"k=top\n[A]\n", "A", "k", "d"},
      {"[\n=x\n[]\nk=e\n", "", "", "x"},  // nameless sections, the first counts
  };
  for (const Row& row : rows) {
    put("bad.ini", row.bytes);
    char buf[8];
    win::GetPrivateProfileString(row.section, row.key, "d", buf, sizeof buf, "bad.ini");
    // Just the first 20 bytes are shown, which keeps the megabyte row out of a failure message.
    EXPECT_STREQ(buf, row.text) << row.bytes.substr(0, 20);
    char list[64];
    // The lists are not compared; these two calls only have to get through the damaged input.
    win::GetPrivateProfileString(nullptr, nullptr, "", list, sizeof list, "bad.ini");
    win::GetPrivateProfileString(row.section, nullptr, "", list, sizeof list, "bad.ini");
    // A write keeps the damage around it as it was.
    ASSERT_TRUE(win::WritePrivateProfileString("Z", "n", "1", "bad.ini"));
    std::string after = get("bad.ini");
    // No row has a section Z, so the write appends, and the old bytes must remain as an unchanged
    // prefix.
    EXPECT_EQ(after.substr(0, row.bytes.size()), row.bytes);
  }
}

TEST_F(ProfileTest, SeesChangesMadeBehindItsBack) {
  // Same size, written within one tick of the file clock: the value must
  // still be the new one.
  char buf[8];
  // Each round reads after its put(), so an answer remembered from the round before would show up
  // as the wrong value.
  for (const char* v : {"1", "2", "3"}) {
    put("q4w.ini", std::string("[A]\nk=") + v + "\n");
    EXPECT_EQ(win::GetPrivateProfileString("A", "k", "", buf, sizeof buf, "q4w.ini"), 1);
    EXPECT_STREQ(buf, v);
  }
  ASSERT_TRUE(win::WritePrivateProfileString("A", "k", "4", "q4w.ini"));
  // The same size again, this time after a write through the profile code itself, whose own
  // content must not be preferred over the file's.
  put("q4w.ini", "[A]\nk=5\n");
  EXPECT_EQ(win::GetPrivateProfileInt("A", "k", 0, "q4w.ini"), 5u);
  ::unlink((root_ + "/windows/q4w.ini").c_str());
  // With the file gone, the default must come back and not the last value read.
  EXPECT_EQ(win::GetPrivateProfileInt("A", "k", 0, "q4w.ini"), 0u);
}

}  // namespace
