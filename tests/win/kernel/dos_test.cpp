/*
 * Runs the DOS file calls against a real folder tree reached as drive C: and checks three things
 * together: the call's result, the C error number and the DOS error code. The DosTime tests work
 * on packed words alone; the DosTest cases start from the tree its SetUp writes, and many also
 * look at the host files afterwards. Error codes are read right after the failing call, since a
 * later call can replace them. A test that changes the host configuration, maps a second drive or
 * installs a step hook undoes that itself, because this state is shared by the whole process.
 */
#include "win/kernel/dos.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "win/kernel/files.h"

namespace {

using pgn_test::DriveTest;
using pgn_test::ScopedTimeZone;
using win::HFILE;
using win::HFILE_ERROR;

// 2001-02-03 04:05:06 UTC and its DOS words.
constexpr time_t kWhen = 981173106;
// A date word holds the years since 1980 from bit 9 up, the month from bit 5 and the day below:
// 21, 2 and 3 make 0x2A43.
constexpr uint16_t kDate = (21 << 9) | (2 << 5) | 3;
// A time word holds the hour from bit 11, the minute from bit 5 and half the seconds below, so 6
// seconds are stored as 3.
constexpr uint16_t kTime = (4 << 11) | (5 << 5) | 3;

TEST(DosTime, WordsAreLocalTimeInTwoSecondSteps) {
  ScopedTimeZone tz("PGN-3");  // three hours east of UTC
  uint16_t date = 0, time = 0;
  // The zone adds three hours, so this moment is 04:05:07 on the local clock; 7 / 2 gives 3, the
  // same word as for second 6. Unpacking takes the three hours off again but cannot bring back the
  // lost second.
  win::dos_time_pack(kWhen - 3 * 3600 + 1, date, time);  // an odd second falls to the even one
  EXPECT_EQ(date, kDate);
  EXPECT_EQ(time, kTime);
  int64_t back = 0;
  ASSERT_TRUE(win::dos_time_unpack(kDate, kTime, back));
  EXPECT_EQ(back, kWhen - 3 * 3600);
}

// Times out of range move to the nearest end instead of wrapping round in the seven year bits.
// 0x0021 is year 0, month 1, day 1; 0xFF9F is year 127, month 12, day 31; 0xBF7D is hour 23,
// minute 59 and 29 two-second steps.
TEST(DosTime, ClampsToTheYearsDosCanHold) {
  ScopedTimeZone tz("UTC0");
  uint16_t date = 0, time = 0;
  win::dos_time_pack(0, date, time);  // 1970
  EXPECT_EQ(date, 0x0021);            // 1980-01-01
  EXPECT_EQ(time, 0);
  win::dos_time_pack(7258118400, date, time);  // 2200-01-01
  EXPECT_EQ(date, 0xFF9F);                     // 2107-12-31
  EXPECT_EQ(time, 0xBF7D);                     // 23:59:58
}

// The fields have room for values no calendar or clock has: four month bits reach 15 and five
// second bits reach 31, or 62 seconds. The day has to be checked against both month and year, as
// 29 is right for February 2000 but not for February 1981.
TEST(DosTime, RefusesWordsThatNameNoTime) {
  ScopedTimeZone tz("UTC0");
  struct Case {
    uint16_t date, time;
    bool ok;
  } cases[] = {
      {kDate, kTime, true},
      {(20 << 9) | (2 << 5) | 29, 0, true},   // 2000-02-29
      {(1 << 9) | (2 << 5) | 29, 0, false},   // 1981-02-29
      {(21 << 9) | (0 << 5) | 3, 0, false},   // month 0
      {(21 << 9) | (13 << 5) | 3, 0, false},  // month 13
      {(21 << 9) | (4 << 5) | 31, 0, false},  // April 31
      {(21 << 9) | (2 << 5) | 0, 0, false},   // day 0
      {kDate, 24 << 11, false},               // hour 24
      {kDate, 60 << 5, false},                // minute 60
      {kDate, 30, false},                     // second 60
  };
  for (const Case& c : cases) {
    int64_t t = 0;
    EXPECT_EQ(win::dos_time_unpack(c.date, c.time, t), c.ok) << c.date << " " << c.time;
  }
}

// Today comes from the configuration when it is fixed, else from the host's
// local time.
TEST(DosToday, FixedDateAndTimeOrTheHostsLocalTime) {
  win::HostConfig saved = win::host_config();
  win::host_config().fixed_date_time = win::LocalDateTime{2001, 2, 3, 4, 5, 6};
  win::DosDate d;
  win::DosTime t;
  win::dos_getdate(&d);
  win::dos_gettime(&t);
  EXPECT_EQ(d.year, 2001);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 3);
  EXPECT_EQ(d.dayofweek, 6);  // a Saturday
  EXPECT_EQ(t.hour, 4);
  EXPECT_EQ(t.minute, 5);
  EXPECT_EQ(t.second, 6);
  EXPECT_EQ(t.hsecond, 0);

  ScopedTimeZone tz("PGN-3");  // three hours east of UTC
  win::host_config().fixed_date_time.reset();
  // The clock may tick between the two calls, or even pass midnight, so two readings bracket them
  // and any second in between will do. Date and time are matched separately because each may come
  // from a different second.
  time_t before = ::time(nullptr);
  win::dos_getdate(&d);
  win::dos_gettime(&t);
  time_t after = ::time(nullptr);
  win::host_config() = saved;
  bool date_seen = false, time_seen = false;
  for (time_t when = before; when <= after; ++when) {
    struct tm tm {};
    time_t east = when + 3 * 3600;
    ::gmtime_r(&east, &tm);
    date_seen = date_seen || (d.year == tm.tm_year + 1900 && d.month == tm.tm_mon + 1 &&
                              d.day == tm.tm_mday && d.dayofweek == tm.tm_wday);
    time_seen =
        time_seen || (t.hour == tm.tm_hour && t.minute == tm.tm_min && t.second == tm.tm_sec);
  }
  EXPECT_TRUE(date_seen);
  EXPECT_TRUE(time_seen);
}

// The tree of a piece copied from another machine: mixed case, some names
// that DOS cannot spell.
class DosTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    make_dir("Course/Data");
    write("Course/Data/file.dat", "data");
    write("Course/intro.PGN", "0123456789");
    write("Course/Readme", "");
    write("Course/readonly.txt", "r");
    ::chmod(host("Course/readonly.txt").c_str(), 0444);
    // Two host files that differ only in case share one DOS name; the listings below expect
    // DUP.TXT once.
    write("Course/Dup.txt", "1");
    write("Course/DUP.TXT", "2");
    write("Course/caf\xC3\xA9.txt", "");   // café: in the code page
    write("Course/\xE4\xB8\xAD.txt", "");  // not in the code page
    write("Course/Long File Name.txt", "");
    write("Course/.profile", "");
    write("Course/a+b.txt", "");
    write("Course/name.", "");
  }

  // Names found, folders with a trailing '\'; the result of find-first.
  unsigned find(const char* pattern, unsigned attrib, std::vector<std::string>& names) {
    // The first call's result stays in rc while r runs through the find-next calls, so the caller
    // sees 0 or the first error, not the code that ends a listing. A failed first call leaves the
    // list empty.
    names.clear();
    win::DosFindRecord rec;
    unsigned rc = win::dos_findfirst(pattern, attrib, &rec);
    for (unsigned r = rc; r == 0; r = win::dos_findnext(&rec))
      names.push_back(std::string(rec.name) + (rec.attrib & win::DOS_A_SUBDIR ? "\\" : ""));
    return rc;
  }
};

TEST_F(DosTest, FindMatchesDosWildcardsAndAttributeMasks) {
  // The lists are compared in order, so they also fix the sorting by the bytes of the DOS name:
  // '_' comes after the capital letters, which puts _997A~1.TXT last. The folder bit 0x10 adds
  // folders and does not filter out files, and READONLY.TXT is found even with a mask of 0.
  struct Case {
    const char* pattern;
    unsigned attrib;
    std::vector<std::string> names;
  } cases[] = {
      // Names DOS cannot spell by their aliases; ".profile" is the host's own.
      {"C:\\COURSE\\*.*",
       0,
       {"A_DE17~1.TXT", "CAF\xC9.TXT", "DUP.TXT", "INTRO.PGN", "LO3E26~1.TXT", "NAD83D~1", "README",
        "READONLY.TXT", "_997A~1.TXT"}},
      {"c:/course/*.*",
       0x11,
       {".\\", "..\\", "A_DE17~1.TXT", "CAF\xC9.TXT", "DATA\\", "DUP.TXT", "INTRO.PGN",
        "LO3E26~1.TXT", "NAD83D~1", "README", "READONLY.TXT", "_997A~1.TXT"}},
      {"C:\\COURSE\\*",
       0x10,
       {".\\", "..\\", "DATA\\", "NAD83D~1", "README"}},  // no extension only
      {"C:\\COURSE\\*.TXT",
       0x11,
       {"A_DE17~1.TXT", "CAF\xC9.TXT", "DUP.TXT", "LO3E26~1.TXT", "READONLY.TXT", "_997A~1.TXT"}},
      {"C:\\COURSE\\R*.*", 0, {"README", "READONLY.TXT"}},
      {"C:\\COURSE\\READ?E", 0, {"README"}},
      {"C:\\COURSE\\INTRO???.PG?", 0, {"INTRO.PGN"}},  // '?' also matches nothing at the end
      {"C:\\COURSE\\INTRO.PG", 0, {}},
      {"C:\\*.*", 0x10, {"COURSE\\"}},  // no "." or ".." in a root
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    unsigned rc = find(c.pattern, c.attrib, names);
    EXPECT_EQ(rc, c.names.empty() ? 2u : 0u) << c.pattern;
    EXPECT_EQ(names, c.names) << c.pattern;
  }
}

TEST_F(DosTest, FindRecordsCarryAttributesSizesAndTimes) {
  ScopedTimeZone tz("UTC0");
  set_mtime("Course/intro.PGN", kWhen);
  win::DosFindRecord rec;
  ASSERT_EQ(win::dos_findfirst("C:\\COURSE\\INTRO.PGN", 0, &rec), 0u);
  EXPECT_STREQ(rec.name, "INTRO.PGN");
  EXPECT_EQ(rec.attrib, win::DOS_A_ARCH);
  EXPECT_EQ(rec.size, 10);
  EXPECT_EQ(rec.wr_date, kDate);
  EXPECT_EQ(rec.wr_time, kTime);
  EXPECT_EQ(win::dos_findnext(&rec), 18u);
  EXPECT_EQ(win::dos_findnext(&rec), 18u);
  EXPECT_EQ(win::dos_exterr(), 18);

  ASSERT_EQ(win::dos_findfirst("C:\\COURSE\\READONLY.TXT", 0, &rec), 0u);
  EXPECT_EQ(rec.attrib, win::DOS_A_ARCH | win::DOS_A_RDONLY);
  ASSERT_EQ(win::dos_findfirst("C:\\COURSE\\DATA", 0x10, &rec), 0u);
  EXPECT_EQ(rec.attrib, win::DOS_A_SUBDIR);
  EXPECT_EQ(rec.size, 0);
  // Without the folder bit a folder is not found.
  EXPECT_EQ(win::dos_findfirst("C:\\COURSE\\DATA", 0, &rec), 2u);
}

TEST_F(DosTest, FindRelativeToTheCurrentFolderAndFailures) {
  ASSERT_EQ(win::dos_chdir("c:\\course\\data"), 0);
  std::vector<std::string> names;
  EXPECT_EQ(find("*.DAT", 0, names), 0u);
  EXPECT_EQ(names, std::vector<std::string>{"FILE.DAT"});
  EXPECT_EQ(find("C:..\\*.PGN", 0, names), 0u);
  EXPECT_EQ(names, std::vector<std::string>{"INTRO.PGN"});

  win::DosFindRecord rec;
  // Code 3 means the folder part cannot be reached: it is missing, on an unmapped drive, really a
  // file, or above the root. Code 2 is for a folder that was searched without a match.
  EXPECT_EQ(win::dos_findfirst("C:\\NOPE\\*.*", 0, &rec), 3u);
  EXPECT_EQ(win::dos_errno(), ENOENT);
  EXPECT_EQ(win::dos_findfirst("Q:\\*.*", 0, &rec), 3u);
  EXPECT_EQ(win::dos_findfirst("C:\\COURSE\\INTRO.PGN\\*.*", 0, &rec), 3u);
  EXPECT_EQ(win::dos_findfirst("C:\\..\\*.*", 0, &rec), 3u);
  EXPECT_EQ(win::dos_findfirst("C:\\COURSE\\*.XYZ", 0, &rec), 2u);
  win::DosFindRecord stale;
  stale.search = 12345;
  EXPECT_EQ(win::dos_findnext(&stale), 18u);
}

TEST_F(DosTest, SearchesGoOnFromTheirRecords) {
  win::DosFindRecord first, copy;
  ASSERT_EQ(win::dos_findfirst("C:\\COURSE\\*.TXT", 0, &first), 0u);
  EXPECT_STREQ(first.name, "A_DE17~1.TXT");
  // Each record carries its own position: after first has moved on, the copy still stands at the
  // first name and goes on to the same second one.
  copy = first;
  ASSERT_EQ(win::dos_findnext(&first), 0u);
  EXPECT_STREQ(first.name, "CAF\xC9.TXT");
  ASSERT_EQ(win::dos_findnext(&copy), 0u);
  EXPECT_STREQ(copy.name, "CAF\xC9.TXT");
  // Searches that are never finished make room for new ones, oldest first.
  std::vector<win::DosFindRecord> more(16);
  // Sixteen new searches push out the one that first and copy share, while the oldest of the
  // sixteen can still go on. So sixteen unfinished searches have to fit at a time.
  for (auto& rec : more) ASSERT_EQ(win::dos_findfirst("C:\\COURSE\\*.*", 0, &rec), 0u);
  EXPECT_EQ(win::dos_findnext(&first), 18u);
  ASSERT_EQ(win::dos_findnext(&more.front()), 0u);
  EXPECT_STREQ(more.front().name, "CAF\xC9.TXT");
}

// A host name DOS cannot spell has an alias: two characters of the name,
// four hex digits of its hash, '~', the first number no name of the folder
// has, and three of its last extension. Find-first lists it, every path
// call takes it, host paths come back by it, and it stays the same for the
// run, also when names come and go.
TEST_F(DosTest, NamesDosCannotSpellHaveAliasesThatStayForTheRun) {
  write("Course/Long File Name.txt", "long");
  // This file holds the alias the long name would otherwise get: LO, the hash 3E26 and ~1. The
  // long name therefore moves to ~2, and the differing contents show below which of the two files
  // was opened.
  write("Course/LO3E26~1.TXT", "a DOS name of its own");
  write("Course/Longfile.html", "");
  write("Course/My Course, part 2.Q4R", "");
  struct Case {
    const char* host_name;
    const char* alias;
  } cases[] = {
      {"Long File Name.txt", "LO3E26~2.TXT"},     // ~1 is a name of the folder
      {"Longfile.html", "LOE580~1.HTM"},          // a hash of its own
      {"My Course, part 2.Q4R", "MYA652~1.Q4R"},  // blanks go
      {"a+b.txt", "A_DE17~1.TXT"},
      {"name.", "NAD83D~1"},
      {"\xE4\xB8\xAD.txt", "_997A~1.TXT"},  // not in the code page
  };
  for (const Case& c : cases) {
    std::string rel = std::string("Course/") + c.host_name;
    std::string dos = std::string("C:\\COURSE\\") + c.alias;
    EXPECT_EQ(win::host_to_dos(host(rel)), dos) << c.host_name;
    EXPECT_EQ(win::dos_to_host(dos), host(rel)) << c.host_name;
    win::DosFindRecord rec;
    ASSERT_EQ(win::dos_findfirst(dos.c_str(), 0, &rec), 0u) << c.host_name;
    EXPECT_STREQ(rec.name, c.alias);
  }
  EXPECT_EQ(win::host_to_dos(host("Course/.profile")), "C:\\COURSE\\.PROFILE")
      << "the host's own, as it stands";

  win::HFILE h = 0;
  ASSERT_EQ(win::dos_open("c:\\course\\lo3e26~2.txt", 0, win::DosCreate::kNo, 0, &h), 0u);
  char buf[8] = {};
  uint32_t done = 0;
  EXPECT_EQ(win::dos_read(h, buf, sizeof buf, &done), 0u);
  EXPECT_EQ(std::string(buf, done), "long");
  win::dos_close(h);

  // Two names whose hashes meet: the one that came first keeps ~1 for the
  // run, though the other sorts before it.
  write("Course/Lesson 64 notes.txt", "");
  // Asking now is what gives this name its number. Had both files been written before the first
  // question, byte order would decide and Lesson 285 would get ~1, as '2' sorts before '6'; the
  // test of new runs covers that case.
  EXPECT_EQ(win::host_to_dos(host("Course/Lesson 64 notes.txt")), "C:\\COURSE\\LEB792~1.TXT");
  write("Course/Lesson 285 notes.txt", "");
  EXPECT_EQ(win::host_to_dos(host("Course/Lesson 285 notes.txt")), "C:\\COURSE\\LEB792~2.TXT");
  std::vector<std::string> names;
  EXPECT_EQ(find("C:\\COURSE\\L*.*", 0, names), 0u);
  EXPECT_EQ(names, (std::vector<std::string>{"LEB792~1.TXT", "LEB792~2.TXT", "LO3E26~1.TXT",
                                             "LO3E26~2.TXT", "LOE580~1.HTM"}));
  // Gone and back, it has its alias again; an alias of nothing names nothing.
  ::unlink(host("Course/Longfile.html").c_str());
  win::DosStat st;
  EXPECT_EQ(win::dos_stat("C:\\COURSE\\LOE580~1.HTM", &st), -1);
  write("Course/Longfile.html", "");
  EXPECT_EQ(win::host_to_dos(host("Course/Longfile.html")), "C:\\COURSE\\LOE580~1.HTM");
  // An alias nobody has is taken as the name of a new file, so the path keeps the spelling it was
  // given.
  EXPECT_EQ(win::dos_to_host("C:\\COURSE\\LO3E26~9.TXT"), host("Course/LO3E26~9.TXT"));
  // A long name is reached by its alias or by its exact spelling, not by
  // another case of it.
  EXPECT_EQ(win::dos_to_host("C:\\COURSE\\Long File Name.txt"), host("Course/Long File Name.txt"));
  EXPECT_EQ(win::dos_to_host("C:\\COURSE\\LONG FILE NAME.TXT"), host("Course/LONG FILE NAME.TXT"));
}

// The DOS name a new run (a child process, whose layer has seen nothing of
// the folder) gives the host path; "?" when the child could not tell.
std::string dos_name_in_a_new_run(const std::string& host_path) {
  int fds[2];
  if (::pipe(fds) != 0) return "?";
  // fork copies the parent's memory, so the child knows whatever aliases the parent has already
  // given out. A test has to hold back its own host_to_dos for a name until the children have
  // answered.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The child leaves by _exit, so it runs none of the test program's exit handlers and does not
    // write out buffered output that the parent holds as well. Exit code 1 reports a name that did
    // not go through whole.
    const std::string dos = win::host_to_dos(host_path).value_or("?");
    const bool written =
        ::write(fds[1], dos.data(), dos.size()) == static_cast<ssize_t>(dos.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(fds[1]);
  std::string out;
  char buf[64];
  // The parent has closed its own copy of the write end; with that still open, read would never
  // see the end and this loop would hang.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  // The text counts only when the child ended normally with 0, so a crash gives "?" too. Waiting
  // also reaps the child.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return "?";
  return out;
}

// Records are named after a piece's alias, so the next run must give the
// same one: an alias depends on its own name, not on what else the folder
// holds; names whose hashes meet are numbered in byte order in a new run.
TEST_F(DosTest, AliasesAreTheSameInEveryRun) {
  write("Course/Long File Name.txt", "");
  write("Course/My Course, part 2.Q4R", "");
  const std::string name = host("Course/Long File Name.txt");
  const std::string course = host("Course/My Course, part 2.Q4R");
  EXPECT_EQ(dos_name_in_a_new_run(name), "C:\\COURSE\\LO3E26~1.TXT");
  EXPECT_EQ(dos_name_in_a_new_run(course), "C:\\COURSE\\MYA652~1.Q4R");
  // Names that sort before them, of the same first characters and
  // extensions, come between the runs.
  write("Course/Long File Alpha.txt", "");
  write("Course/Long.File.txt", "");
  write("Course/My Course, part 1.Q4R", "");
  write("Course/A long one.txt", "");
  EXPECT_EQ(dos_name_in_a_new_run(name), "C:\\COURSE\\LO3E26~1.TXT");
  EXPECT_EQ(dos_name_in_a_new_run(course), "C:\\COURSE\\MYA652~1.Q4R");
  EXPECT_EQ(win::host_to_dos(name), "C:\\COURSE\\LO3E26~1.TXT");  // and in this one
  write("Course/Lesson 64 notes.txt", "");
  write("Course/Lesson 285 notes.txt", "");
  // The whole folder is numbered, not just the name asked for: the second child is asked about
  // Lesson 64 alone and still answers ~2.
  EXPECT_EQ(dos_name_in_a_new_run(host("Course/Lesson 285 notes.txt")), "C:\\COURSE\\LEB792~1.TXT");
  EXPECT_EQ(dos_name_in_a_new_run(host("Course/Lesson 64 notes.txt")), "C:\\COURSE\\LEB792~2.TXT");
}

TEST_F(DosTest, StatReportsDosModesAndErrors) {
  write("Course/Run.Exe", "MZ");
  struct Case {
    // The mode words are C file modes: 0x81B6 is a regular file with octal 0666, 0x8124 one with
    // 0444, 0x81FF one with 0777, and 0x41FF a folder with 0777.
    const char* path;
    uint16_t mode;
    int32_t size;
  } cases[] = {
      {"C:\\COURSE\\INTRO.PGN", 0x81B6, 10},    // regular, read and write
      {"C:\\COURSE\\READONLY.TXT", 0x8124, 1},  // read only
      {"C:\\COURSE\\RUN.EXE", 0x81FF, 2},       // executable by its extension
      {"C:\\COURSE\\DATA", 0x41FF, 0},         {"C:\\", 0x41FF, 0},
  };
  for (const Case& c : cases) {
    win::DosStat st;
    ASSERT_EQ(win::dos_stat(c.path, &st), 0) << c.path;
    EXPECT_EQ(st.mode, c.mode) << c.path;
    EXPECT_EQ(st.size, c.size) << c.path;
    // Drives count from 0 for A: here, so C: is 2, while dos_getdrive counts from 1 and answers 3.
    EXPECT_EQ(st.dev, 2) << c.path;
  }
  struct Failure {
    const char* path;
    uint16_t dos;
  } failures[] = {
      {"C:\\COURSE\\MISSING.TXT", 2}, {"C:\\NOPE\\X.TXT", 3},   {"Q:\\X.TXT", 3},
      {"C:\\..\\X.TXT", 3},           {"C:\\COURSE\\*.PGN", 2}, {"", 2},
  };
  for (const Failure& f : failures) {
    win::DosStat st;
    EXPECT_EQ(win::dos_stat(f.path, &st), -1) << f.path;
    // Both kinds of failure give ENOENT; the DOS code alone tells a missing file (2) from a
    // missing path (3). A pattern and an empty path count as missing files, and the host's errno
    // is set as well.
    EXPECT_EQ(win::dos_errno(), ENOENT) << f.path;
    EXPECT_EQ(errno, ENOENT) << f.path;
    EXPECT_EQ(win::dos_exterr(), f.dos) << f.path;
  }
}

TEST_F(DosTest, StatTimeIsTheDosTime) {
  ScopedTimeZone tz("UTC0");
  // One second past kWhen, so the rounding to even seconds shows: dos_stat and dos_fstat both give
  // kWhen, not the host's own value.
  set_mtime("Course/intro.PGN", kWhen + 1);
  win::DosStat st;
  ASSERT_EQ(win::dos_stat("C:\\COURSE\\INTRO.PGN", &st), 0);
  EXPECT_EQ(st.mtime, kWhen);
  EXPECT_EQ(st.atime, kWhen);
  HFILE h = win::_lopen("C:\\COURSE\\INTRO.PGN", 0);
  ASSERT_NE(h, HFILE_ERROR);
  win::DosStat fst;
  ASSERT_EQ(win::dos_fstat(h, &fst), 0);
  EXPECT_EQ(fst.mtime, kWhen);
  EXPECT_EQ(fst.size, 10);
  EXPECT_EQ(fst.mode, 0x81B6);
  win::_lclose(h);
  EXPECT_EQ(win::dos_fstat(h, &fst), -1);
  EXPECT_EQ(win::dos_errno(), EBADF);
}

TEST_F(DosTest, FileTimeWordsRoundTripThroughTheHandle) {
  ScopedTimeZone tz("PGN-3");
  HFILE h = win::_lopen("C:\\COURSE\\INTRO.PGN", 2);
  ASSERT_NE(h, HFILE_ERROR);
  ASSERT_EQ(win::dos_setftime(h, kDate, kTime), 0u);
  uint16_t date = 0, time = 0;
  ASSERT_EQ(win::dos_getftime(h, &date, &time), 0u);
  EXPECT_EQ(date, kDate);
  EXPECT_EQ(time, kTime);
  // Refused words must not touch the file: the host's stat below still finds the time set before.
  // That is kWhen less three hours, since the words are local time in a zone three hours ahead.
  EXPECT_EQ(win::dos_setftime(h, 0, 0), 87u);  // month 0: no time
  win::_lclose(h);
  struct stat st;
  ASSERT_EQ(::stat(host("Course/intro.PGN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, kWhen - 3 * 3600);
  EXPECT_EQ(win::dos_getftime(h, &date, &time), 6u);
}

TEST_F(DosTest, DeletingFollowsDosRules) {
  struct Case {
    const char* path;
    int crt;
    uint16_t dos;
  } cases[] = {
      {"C:\\COURSE\\MISSING.TXT", ENOENT, 2},
      {"C:\\NOPE\\X.TXT", ENOENT, 3},
      {"C:\\COURSE\\DATA", EACCES, 5},          // a folder
      {"C:\\COURSE\\READONLY.TXT", EACCES, 5},  // read-only, even for the superuser
      {"C:\\", EACCES, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::dos_unlink(c.path), -1) << c.path;
    EXPECT_EQ(win::dos_errno(), c.crt) << c.path;
    EXPECT_EQ(win::dos_exterr(), c.dos) << c.path;
  }
  EXPECT_TRUE(exists("Course/readonly.txt"));

  HFILE h = win::_lopen("C:\\COURSE\\INTRO.PGN", 0);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(win::dos_unlink("C:\\COURSE\\INTRO.PGN"), -1);  // open: sharing refuses
  EXPECT_EQ(win::dos_exterr(), 5);
  win::_lclose(h);
  EXPECT_EQ(win::dos_unlink("c:\\course\\intro.pgn"), 0);
  EXPECT_FALSE(exists("Course/intro.PGN"));
}

TEST_F(DosTest, FoldersAreMadeAndRemovedAsDosDoes) {
  EXPECT_EQ(win::dos_mkdir("C:\\Course\\New"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(host("Course/New")));
  struct Case {
    int rc;
    int crt;
    uint16_t dos;
  };
  // Error codes are compared for failures alone; after a success they are not looked at.
  auto expect = [](int rc, Case c, const char* what) {
    EXPECT_EQ(rc, c.rc) << what;
    if (c.rc) {
      EXPECT_EQ(win::dos_errno(), c.crt) << what;
      EXPECT_EQ(win::dos_exterr(), c.dos) << what;
    }
  };
  // NEW has to exist for this case, so its removal comes last in the list.
  expect(win::dos_mkdir("C:\\COURSE\\NEW"), {-1, EACCES, 5}, "mkdir existing");
  expect(win::dos_mkdir("C:\\COURSE\\README"), {-1, EACCES, 5}, "mkdir over a file");
  expect(win::dos_mkdir("C:\\NOPE\\SUB"), {-1, ENOENT, 3}, "mkdir without parent");
  expect(win::dos_rmdir("C:\\COURSE"), {-1, EACCES, 5}, "rmdir not empty");
  expect(win::dos_rmdir("C:\\COURSE\\README"), {-1, EACCES, 5}, "rmdir a file");
  expect(win::dos_rmdir("C:\\NOPE"), {-1, ENOENT, 3}, "rmdir missing");
  expect(win::dos_rmdir("C:\\"), {-1, EACCES, 5}, "rmdir root");
  expect(win::dos_rmdir("c:\\course\\new"), {0, 0, 0}, "rmdir");
  EXPECT_FALSE(exists("Course/New"));
  EXPECT_TRUE(std::filesystem::is_directory(root()));
}

TEST_F(DosTest, RenameNeverReplacesAndStaysOnItsDrive) {
  EXPECT_EQ(win::dos_rename("C:\\COURSE\\README", "C:\\COURSE\\INTRO.PGN"), -1);
  EXPECT_EQ(win::dos_errno(), EACCES);
  EXPECT_EQ(win::dos_exterr(), 5);
  EXPECT_EQ(read("Course/intro.PGN"), "0123456789");

  EXPECT_EQ(win::dos_rename("C:\\COURSE\\MISSING", "C:\\COURSE\\OTHER"), -1);
  EXPECT_EQ(win::dos_exterr(), 2);

  char other[] = "/tmp/pgn-drive-d-XXXXXX";
  win::drive_map('D', ::mkdtemp(other));
  EXPECT_EQ(win::dos_rename("C:\\COURSE\\README", "D:\\README"), -1);
  EXPECT_EQ(win::dos_errno(), EXDEV);
  EXPECT_EQ(win::dos_exterr(), 17);
  win::drive_unmap('D');
  std::filesystem::remove_all(other);

  HFILE h = win::_lopen("C:\\COURSE\\README", 0);
  EXPECT_EQ(win::dos_rename("C:\\COURSE\\README", "C:\\COURSE\\README.TXT"), -1);
  EXPECT_EQ(win::dos_exterr(), 5);
  win::_lclose(h);

  // The file takes the spelling it is given, Read.Me. Renaming it to read.me then meets the same
  // file again, as case does not count; that is a success and not an existing target, and the host
  // name stays as it was.
  EXPECT_EQ(win::dos_rename("C:\\COURSE\\README", "C:\\COURSE\\DATA\\Read.Me"), 0);
  EXPECT_TRUE(exists("Course/Data/Read.Me"));
  EXPECT_EQ(win::dos_rename("C:\\COURSE\\DATA\\READ.ME", "C:\\COURSE\\DATA\\read.me"), 0);
  EXPECT_TRUE(exists("Course/Data/Read.Me"));
}

// The steps the layer takes, in order; the `fail_at`-th (from 1) gets
// `answer`. Installed for the life of the object.
class StepScript {
 public:
  // With fail_at 0 no step fails and the object just records, since the count is at least 1 when
  // it is compared. The hook is handed this object's address, so a copy or a move would leave it
  // pointing at the wrong object.
  explicit StepScript(size_t fail_at = 0, int answer = 0) : fail_at_(fail_at), answer_(answer) {
    win::dos_set_step_hook(hook, this);
  }
  // This leaves no hook at all and does not bring back an earlier one, so the lives of two scripts
  // must not overlap; the tests use blocks to keep them apart.
  ~StepScript() { win::dos_set_step_hook(nullptr, nullptr); }
  StepScript(const StepScript&) = delete;
  StepScript& operator=(const StepScript&) = delete;
  const std::vector<win::DosStep>& seen() const { return seen_; }

 private:
  static int hook(win::DosStep step, void* self) {
    auto* s = static_cast<StepScript*>(self);
    // The step is recorded before the comparison, which makes the count start at 1 and keeps
    // failed steps in the list. An answer of 0 lets the step go ahead; the tests use an errno
    // value to make it fail.
    s->seen_.push_back(step);
    return s->seen_.size() == s->fail_at_ ? s->answer_ : 0;
  }
  std::vector<win::DosStep> seen_;
  size_t fail_at_;
  int answer_;
};

using Step = win::DosStep;

TEST_F(DosTest, ReplaceFlushesRenamesOverTheTargetAndFlushesTheFolder) {
  write("Course/new.tmp", "new");
  {
    StepScript steps;
    EXPECT_EQ(win::dos_replace("C:\\COURSE\\NEW.TMP", "C:\\COURSE\\INTRO.PGN"), 0);
    // The new file is flushed before the rename, so that the target's name cannot come to stand
    // for contents not yet on disk. The last flush is the folder's, which makes the rename itself
    // durable.
    EXPECT_EQ(steps.seen(), (std::vector<Step>{Step::kFlush, Step::kRename, Step::kFlush}));
  }
  EXPECT_EQ(read("Course/intro.PGN"), "new");
  EXPECT_FALSE(exists("Course/new.tmp"));
  // A target that is not there yet is made.
  write("Course/new.tmp", "first");
  EXPECT_EQ(win::dos_replace("C:\\COURSE\\NEW.TMP", "C:\\COURSE\\DATA\\FIRST.DAT"), 0);
  EXPECT_EQ(read("Course/Data/FIRST.DAT"), "first");
}

TEST_F(DosTest, ReplaceRefusesWhatADeleteOrARenameWould) {
  write("Course/new.tmp", "new");
  char other[] = "/tmp/pgn-drive-d-XXXXXX";
  win::drive_map('D', ::mkdtemp(other));
  // The handle stays open through the loop, so that the FILE.DAT case meets an open target.
  HFILE open_target = win::_lopen("C:\\COURSE\\DATA\\FILE.DAT", 0);
  ASSERT_NE(open_target, HFILE_ERROR);
  struct Case {
    const char* from;
    const char* to;
    uint16_t dos;
  } cases[] = {
      {"C:\\COURSE\\NEW.TMP", "C:\\COURSE\\DATA", 5},            // a folder
      {"C:\\COURSE\\NEW.TMP", "C:\\COURSE\\READONLY.TXT", 5},    // read-only
      {"C:\\COURSE\\NEW.TMP", "C:\\COURSE\\DATA\\FILE.DAT", 5},  // open
      {"C:\\COURSE\\NEW.TMP", "C:\\COURSE\\NEW.TMP", 5},         // itself
      {"C:\\COURSE\\DATA", "C:\\COURSE\\X.DAT", 5},              // a folder is no new file
      {"C:\\COURSE\\MISSING", "C:\\COURSE\\INTRO.PGN", 2},
      {"C:\\COURSE\\NEW.TMP", "D:\\INTRO.PGN", 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::dos_replace(c.from, c.to), -1) << c.from << " " << c.to;
    EXPECT_EQ(win::dos_exterr(), c.dos) << c.from << " " << c.to;
  }
  win::_lclose(open_target);
  win::drive_unmap('D');
  std::filesystem::remove_all(other);
  EXPECT_EQ(read("Course/new.tmp"), "new");
  EXPECT_EQ(read("Course/readonly.txt"), "r");
  EXPECT_EQ(read("Course/Data/file.dat"), "data");
  EXPECT_EQ(read("Course/intro.PGN"), "0123456789");
}

// Each step failing in turn: before the rename nothing changes; a failure
// of the folder's flush comes with the new file in place.
TEST_F(DosTest, AFailingStepOfAReplaceAnswersItsError) {
  // The step column counts the flush of the new file, the rename and the flush of the folder as 1
  // to 3. ENOSPC from the hook comes out as ENOSPC and 39, while EIO comes out as EACCES and 5.
  struct Case {
    size_t step;
    int error;
    int crt;
    uint16_t dos;
    const char* intro;  // then
  } cases[] = {
      {1, ENOSPC, ENOSPC, 39, "0123456789"},
      {1, EIO, EACCES, 5, "0123456789"},
      {2, EIO, EACCES, 5, "0123456789"},
      {3, ENOSPC, ENOSPC, 39, "new"},
  };
  for (const Case& c : cases) {
    // Both files are written anew in each round, since a failure at step 3 comes after one has
    // been replaced and the other is gone.
    write("Course/intro.PGN", "0123456789");
    write("Course/new.tmp", "new");
    StepScript steps(c.step, c.error);
    // A result of -1 does not prove that the old contents are still there: when step 3 fails,
    // intro.PGN already reads "new".
    EXPECT_EQ(win::dos_replace("C:\\COURSE\\NEW.TMP", "C:\\COURSE\\INTRO.PGN"), -1) << c.step;
    EXPECT_EQ(win::dos_errno(), c.crt) << c.step;
    EXPECT_EQ(win::dos_exterr(), c.dos) << c.step;
    EXPECT_EQ(read("Course/intro.PGN"), c.intro) << c.step;
    EXPECT_EQ(exists("Course/new.tmp"), c.step < 3) << c.step;
  }
}

// Renames and deletes are steps, and fail as the hook says.
TEST_F(DosTest, RenamesAndDeletesAreSteps) {
  {
    // The script fails step 1 alone, so the rename is refused and the delete, step 2, goes through
    // on the name the file still has.
    StepScript steps(1, EIO);
    EXPECT_EQ(win::dos_rename("C:\\COURSE\\README", "C:\\COURSE\\README.TXT"), -1);
    EXPECT_EQ(win::dos_exterr(), 5);
    EXPECT_EQ(win::dos_unlink("C:\\COURSE\\README"), 0);
    EXPECT_EQ(steps.seen(), (std::vector<Step>{Step::kRename, Step::kDelete}));
  }
  StepScript steps(1, EIO);
  EXPECT_EQ(win::dos_unlink("C:\\COURSE\\INTRO.PGN"), -1);
  EXPECT_EQ(win::dos_exterr(), 5);
  EXPECT_TRUE(exists("Course/intro.PGN"));
}

TEST_F(DosTest, ChsizeExtendsWithZerosOrCuts) {
  write("Course/size.bin", std::string(1000, 'x'));
  HFILE h = win::_lopen("C:\\COURSE\\SIZE.BIN", 2);
  ASSERT_NE(h, HFILE_ERROR);
  // Position 7 lies inside the file both before and after it grows, so a seek made while changing
  // the size and not undone would show.
  ASSERT_EQ(win::_llseek(h, 7, 0), 7);
  ASSERT_EQ(win::dos_chsize(h, 1500), 0);
  EXPECT_EQ(win::_llseek(h, 0, 1), 7);  // the position stays
  std::string data = read("Course/size.bin");
  EXPECT_EQ(data, std::string(1000, 'x') + std::string(500, '\0'));
  ASSERT_EQ(win::dos_chsize(h, 10), 0);
  EXPECT_EQ(read("Course/size.bin"), std::string(10, 'x'));
  ASSERT_EQ(win::dos_chsize(h, 0), 0);
  EXPECT_EQ(read("Course/size.bin"), "");
  EXPECT_EQ(win::dos_chsize(h, -1), -1);
  EXPECT_EQ(win::dos_errno(), EINVAL);
  win::_lclose(h);

  h = win::_lopen("C:\\COURSE\\INTRO.PGN", 0);
  EXPECT_EQ(win::dos_chsize(h, 1), -1);  // a read-only handle
  EXPECT_EQ(win::dos_errno(), EACCES);
  win::_lclose(h);
  EXPECT_EQ(win::dos_chsize(h, 1), -1);
  EXPECT_EQ(win::dos_errno(), EBADF);
  EXPECT_EQ(read("Course/intro.PGN"), "0123456789");
}

TEST_F(DosTest, CurrentFoldersArePerDrive) {
  char other[] = "/tmp/pgn-drive-d-XXXXXX";
  std::string d = ::mkdtemp(other);
  std::filesystem::create_directory(d + "/Sub");
  win::drive_map('D', d);

  char buf[144];
  ASSERT_EQ(win::dos_chdir("c:\\course\\data"), 0);
  ASSERT_EQ(win::dos_chdir("D:\\SUB"), 0);
  EXPECT_EQ(win::dos_getdrive(), 3);  // chdir leaves the drive alone
  EXPECT_STREQ(win::dos_getcwd(buf, sizeof buf), "C:\\COURSE\\DATA");
  EXPECT_STREQ(win::dos_getdcwd(4, buf, sizeof buf), "D:\\SUB");
  // A relative path starts at the current drive's folder, here C:\COURSE\DATA. One with a drive
  // letter takes that drive's own folder, so D:x.txt lands in D:\SUB while the current drive is
  // still C:.
  EXPECT_STREQ(win::dos_fullpath(buf, "..\\intro.pgn", sizeof buf), "C:\\COURSE\\INTRO.PGN");
  EXPECT_STREQ(win::dos_fullpath(buf, "D:x.txt", sizeof buf), "D:\\SUB\\X.TXT");
  ASSERT_EQ(win::dos_chdrive(4), 0);
  EXPECT_EQ(win::dos_getdrive(), 4);
  EXPECT_STREQ(win::dos_fullpath(buf, "x.txt", sizeof buf), "D:\\SUB\\X.TXT");
  EXPECT_STREQ(win::dos_getcwd(buf, sizeof buf), "D:\\SUB");
  ASSERT_EQ(win::dos_chdrive(3), 0);

  EXPECT_EQ(win::dos_fullpath(buf, "x.txt", 15), nullptr);  // "C:\COURSE\DATA\X.TXT" is 20
  EXPECT_EQ(win::dos_errno(), ERANGE);
  // C:\COURSE\DATA has 14 characters, so 14 bytes are one too few: the closing zero needs room as
  // well.
  EXPECT_EQ(win::dos_getcwd(buf, 14), nullptr);
  EXPECT_EQ(win::dos_errno(), ERANGE);
  EXPECT_EQ(win::dos_fullpath(buf, "C:\\..\\x", sizeof buf), nullptr);
  EXPECT_STREQ(win::dos_fullpath(buf, "Q:\\x", sizeof buf), "Q:\\X");  // needs no folder of Q:
  // Without the backslash the path depends on the current folder of Q:, and an unmapped drive has
  // none, so this fails with 15, an invalid drive.
  EXPECT_EQ(win::dos_fullpath(buf, "Q:x", sizeof buf), nullptr);
  EXPECT_EQ(win::dos_exterr(), 15);
  EXPECT_EQ(win::dos_chdrive(17), -1);
  EXPECT_EQ(win::dos_exterr(), 15);
  EXPECT_EQ(win::dos_getdrive(), 3);
  EXPECT_EQ(win::dos_getdcwd(17, buf, sizeof buf), nullptr);
  EXPECT_EQ(win::dos_errno(), EACCES);
  EXPECT_EQ(win::dos_chdir("C:\\NOPE"), -1);
  EXPECT_EQ(win::dos_exterr(), 3);
  EXPECT_EQ(win::dos_chdir("C:\\COURSE\\README"), -1);
  EXPECT_STREQ(win::dos_getcwd(buf, sizeof buf), "C:\\COURSE\\DATA");

  win::drive_unmap('D');
  std::filesystem::remove_all(d);
}

TEST_F(DosTest, DiskFreeIsClampedToWhatDosCanReport) {
  struct statvfs vfs;
  ASSERT_EQ(::statvfs(root().c_str(), &vfs), 0);
  win::DosDiskFree df;
  ASSERT_EQ(win::dos_getdiskfree(3, &df), 0u);
  EXPECT_EQ(df.bytes_per_sector, 512);
  uint64_t cluster = uint64_t{df.sectors_per_cluster} * 512;
  // The host's size in bytes is divided by the cluster size the call chose, then capped at 65535,
  // the most a 16-bit count can hold. The sums are done in 64 bits because a disk's byte count
  // easily passes 32.
  uint64_t total = uint64_t{vfs.f_blocks} * vfs.f_frsize / cluster;
  EXPECT_EQ(df.total_clusters, total > 65535 ? 65535 : total);
  EXPECT_LE(df.avail_clusters, df.total_clusters);
  // The cluster is the host block, doubled only while the disk has too many.
  EXPECT_EQ(cluster % vfs.f_frsize, 0u);
  // Half the cluster must have been too small. A disk of 1 GiB with 4096-byte blocks has 262144
  // clusters; 16384 bytes still give 65536, one too many, so the cluster ends at 32768 bytes with
  // 32768 clusters.
  if (cluster > vfs.f_frsize) {
    EXPECT_GT(uint64_t{vfs.f_blocks} * vfs.f_frsize / (cluster / 2), 65535u);
  }
  win::DosDiskFree current;
  ASSERT_EQ(win::dos_getdiskfree(0, &current), 0u);
  EXPECT_EQ(current.sectors_per_cluster, df.sectors_per_cluster);
  EXPECT_EQ(win::dos_getdiskfree(17, &df), 15u);
  EXPECT_EQ(win::dos_exterr(), 15);
}

}  // namespace
