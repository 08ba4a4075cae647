/*
 * Exercises the DOS-style file calls against a host folder mapped as drive C:, checking for each
 * call the value it returns, the error it leaves behind and often the bytes found in the host
 * file. The tests start from one file of ten digits, reached through an upper-case DOS path. Open
 * handles, the last error and the current folder belong to the whole process, so an error is read
 * before the next file call and handles are closed on the way. Steps that would disturb the test
 * process itself run in a forked child. Sharing between programs is tested with a second process
 * that opens the file, reports over a pipe and waits to be released.
 */
#include "win/kernel/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "tests/support/fail_step.h"
#include "win/kernel/config.h"
#include "win/kernel/dos.h"

namespace {

using pgn_test::DriveTest;
using pgn_test::run_in_child;
using win::HFILE;
using win::HFILE_ERROR;
using win::OFSTRUCT;
using win::UINT;

class FilesTest : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    make_dir("Course/Data");
    // Each byte is the digit of its own offset, so a wrong file position shows up as a wrong
    // character. The host name is mixed and lower case while kFile is upper case, so opening kFile
    // also depends on the lookup ignoring case.
    write("Course/Data/file.dat", "0123456789");
  }
  static constexpr const char* kFile = "C:\\COURSE\\DATA\\FILE.DAT";
};

TEST_F(FilesTest, OpensThroughMixedCaseTreesAndKeepsTheFullPath) {
  ASSERT_EQ(win::dos_chdir("C:\\COURSE"), 0);
  OFSTRUCT of;
  // Filling the record with junk first proves that a successful open writes the fields itself:
  // nErrCode must become 0 and the path must get its terminator.
  std::memset(&of, 0xEE, sizeof of);
  HFILE h = win::OpenFile("data\\File.Dat", &of, win::OF_READ);
  ASSERT_NE(h, HFILE_ERROR);
  // The whole record: 8 bytes of header and 128 bytes of path.
  EXPECT_EQ(of.cBytes, 136);
  EXPECT_EQ(of.fFixedDisk, 1);
  EXPECT_EQ(of.nErrCode, 0);
  EXPECT_STREQ(of.szPathName, kFile);
  // Sixteen zeroed bytes take the ten that are read and still end in a zero, which the string
  // comparison needs.
  char buf[16] = {};
  EXPECT_EQ(win::_lread(h, buf, sizeof buf), 10u);
  EXPECT_STREQ(buf, "0123456789");
  EXPECT_EQ(win::_lread(h, buf, sizeof buf), 0u);  // at the end
  EXPECT_EQ(win::_lclose(h), 0);
  // A second close of the same number must be refused with error 6, invalid handle, and not pass
  // as a harmless repeat.
  EXPECT_EQ(win::_lclose(h), HFILE_ERROR);
  EXPECT_EQ(win::dos_exterr(), 6);
}

TEST_F(FilesTest, OpenFailuresCarryTheDosError) {
  write("Course/readonly.txt", "r");
  ::chmod(host("Course/readonly.txt").c_str(), 0444);
  make_dir(std::string(120, 'A'));
  // 3 characters of drive and root, 120 of folder and 6 of "\B.TXT" make 129, more than the 128
  // bytes of szPathName can hold even before the terminator.
  std::string deep = "C:\\" + std::string(120, 'A') + "\\B.TXT";
  struct Case {
    const char* path;
    UINT style;
    uint16_t error;
  } cases[] = {
      {"C:\\COURSE\\DATA\\MISSING.DAT", win::OF_READ, 2},
      {"C:\\COURSE\\NOPE\\FILE.DAT", win::OF_READ, 3},
      {"C:\\COURSE\\NOPE\\FILE.DAT", win::OF_CREATE | win::OF_READWRITE, 3},
      {"C:\\COURSE\\DATA\\FILE.DAT\\X", win::OF_READ, 3},  // a file as a folder
      {"Q:\\FILE.DAT", win::OF_READ, 3},                   // unmapped drive
      {"C:\\..\\..\\etc\\passwd", win::OF_READ, 3},        // above the root
      {"C:\\COURSE\\DATA\\*.DAT", win::OF_READ, 2},
      {"C:\\COURSE\\DATA", win::OF_READ, 5},  // a folder
      {"C:\\COURSE\\READONLY.TXT", win::OF_WRITE, 5},
      {"C:\\COURSE\\READONLY.TXT", win::OF_CREATE | win::OF_READWRITE, 5},
      {kFile, 3, 12},                    // no such access
      {kFile, 0x50, 12},                 // no such share mode
      {deep.c_str(), win::OF_PARSE, 3},  // too long for the record
  };
  // Both places that carry the error are compared, the record and the process-wide value. They are
  // read before _lopen runs, because that call fails too and sets the process-wide value again.
  for (const Case& c : cases) {
    OFSTRUCT of{};
    EXPECT_EQ(win::OpenFile(c.path, &of, c.style), HFILE_ERROR) << c.path;
    EXPECT_EQ(of.nErrCode, c.error) << c.path;
    EXPECT_EQ(win::dos_exterr(), c.error) << c.path;
    // The mask 0x73 keeps the access bits and the share bits and drops flags such as OF_CREATE and
    // OF_PARSE, which _lopen is not meant to get here. The bad values 3 and 0x50 pass through it
    // unchanged, so they are still refused.
    EXPECT_EQ(win::_lopen(c.path, static_cast<int>(c.style & 0x73)), HFILE_ERROR) << c.path;
  }
  // The refused create in the table must not have emptied the file before it failed.
  EXPECT_EQ(read("Course/readonly.txt"), "r");
  // Without a record the call fails even for a file that exists and could be opened.
  EXPECT_EQ(win::OpenFile(kFile, nullptr, win::OF_READ), HFILE_ERROR);
}

TEST_F(FilesTest, ParseExistDeleteAndReopen) {
  OFSTRUCT of{};
  // OF_PARSE answers 0 and not a handle: it only fills in the record, here with the upper-case
  // full path, and neither needs nor creates the file.
  EXPECT_EQ(win::OpenFile("c:\\course\\new.txt", &of, win::OF_PARSE), 0);
  EXPECT_STREQ(of.szPathName, "C:\\COURSE\\NEW.TXT");
  EXPECT_FALSE(exists("Course/new.txt"));

  // OF_EXIST answers the number of a handle that was opened and closed again, so the number is a
  // plausible one, at least 5, but must not be used afterwards.
  HFILE h = win::OpenFile(kFile, &of, win::OF_EXIST);
  ASSERT_GE(h, 5);
  EXPECT_EQ(win::_lclose(h), HFILE_ERROR);  // already closed again
  EXPECT_EQ(win::OpenFile("C:\\COURSE\\MISSING", &of, win::OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 2);

  // Reopening takes the path from the record.
  h = win::OpenFile("C:\\Course\\Data\\file.dat", &of, win::OF_READ);
  ASSERT_NE(h, HFILE_ERROR);
  win::_lclose(h);
  ASSERT_EQ(win::dos_chdir("C:\\COURSE"), 0);
  // With a null name the path can come only from the record filled by the open above. The handle
  // of that open is already closed; the record is all that a reopen needs.
  h = win::OpenFile(nullptr, &of, win::OF_READ | win::OF_REOPEN | win::OF_PROMPT);
  ASSERT_NE(h, HFILE_ERROR);
  char c = 0;
  EXPECT_EQ(win::_lread(h, &c, 1), 1u);
  EXPECT_EQ(c, '0');
  // The handle h is still open in this program, which is enough to refuse the deletion with error
  // 5. The same call succeeds once h is closed.
  EXPECT_EQ(win::OpenFile(kFile, &of, win::OF_DELETE), HFILE_ERROR);  // open here
  EXPECT_EQ(of.nErrCode, 5);
  win::_lclose(h);

  // A deletion answers TRUE and not a handle, so there is nothing to close.
  EXPECT_EQ(win::OpenFile(kFile, &of, win::OF_DELETE), win::TRUE);
  EXPECT_FALSE(exists("Course/Data/file.dat"));
  EXPECT_EQ(win::OpenFile(kFile, &of, win::OF_DELETE), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 2);
}

TEST_F(FilesTest, CreateKeepsTheGivenSpellingAndEmptiesOldFiles) {
  OFSTRUCT of{};
  // The two spellings part here: the host file keeps the caller's "New.Txt", while the record
  // holds the path in upper case.
  HFILE h = win::OpenFile("C:\\course\\New.Txt", &of,
                          win::OF_CREATE | win::OF_READWRITE | win::OF_SHARE_EXCLUSIVE);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_STREQ(of.szPathName, "C:\\COURSE\\NEW.TXT");
  EXPECT_EQ(win::_lwrite(h, "abc", 3), 3u);
  win::_lclose(h);
  EXPECT_EQ(read("Course/New.Txt"), "abc");

  // Another spelling of the same name must find the existing host file and cut it to nothing. If
  // case mattered, a second file would appear and "New.Txt" would still hold "abc".
  h = win::OpenFile("C:\\COURSE\\NEW.TXT", &of, win::OF_CREATE | win::OF_READWRITE);
  ASSERT_NE(h, HFILE_ERROR);
  win::_lclose(h);
  EXPECT_EQ(read("Course/New.Txt"), "");

  h = win::_lcreat(kFile, 0);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(win::_lwrite(h, "xy", 2), 2u);
  win::_lclose(h);
  EXPECT_EQ(read("Course/Data/file.dat"), "xy");

  // A file made read-only is written through its first handle only.
  h = win::_lcreat("C:\\COURSE\\LOCKED.TXT", 1);
  // Attribute 1 makes the file read-only, but the handle that created it may still write. The
  // attribute counts from the next open on, which fails with error 5.
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(win::_lwrite(h, "k", 1), 1u);
  win::_lclose(h);
  EXPECT_EQ(win::_lopen("C:\\COURSE\\LOCKED.TXT", win::OF_WRITE), HFILE_ERROR);
  EXPECT_EQ(win::dos_exterr(), 5);
  EXPECT_EQ(read("Course/LOCKED.TXT"), "k");
}

TEST_F(FilesTest, HandlesAreSmallNumbersLowestFreeFirst) {
  HFILE a = win::_lopen(kFile, 0);
  HFILE b = win::_lopen(kFile, 0);
  ASSERT_GE(a, 5);
  EXPECT_EQ(b, a + 1);
  win::_lclose(a);
  // While b stays open, the number of a is the lowest free one, so the next open must get it again
  // and not a number above b.
  EXPECT_EQ(win::_lopen(kFile, 0), a);
  win::_lclose(a);
  win::_lclose(b);

  // The standard devices hold 0-4; they read nothing here.
  char c;
  // The call returns an unsigned count, so its failure value has to be compared as HFILE_ERROR
  // converted to that type.
  EXPECT_EQ(win::_lread(0, &c, 1), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(win::dos_exterr(), 6);
  // Once a program closes one, its number goes to the next file.
  EXPECT_EQ(run_in_child([] {
              // Closing a standard device changes the handle table of the whole process, so a
              // child does it. The codes 1 and 2 tell a failure of the closes from a wrong number
              // for the new file.
              if (win::_lclose(0) != 0 || win::_lclose(0) != HFILE_ERROR) return 1;
              return win::_lopen(kFile, 0) == 0 ? 0 : 2;
            }),
            0);

  std::vector<HFILE> open;
  // Opens the file until the table is full. The highest number handed out is 254, and the refusal
  // that ends the loop is error 4, too many open files.
  for (HFILE h; (h = win::_lopen(kFile, 0)) != HFILE_ERROR;) open.push_back(h);
  EXPECT_EQ(win::dos_exterr(), 4);
  ASSERT_FALSE(open.empty());
  EXPECT_EQ(open.back(), 254);
  // A duplicate takes a number of its own, so a full table refuses it as well, reported through
  // dos_errno as EMFILE.
  EXPECT_EQ(win::dos_dup(open.front()), -1);
  EXPECT_EQ(win::dos_errno(), EMFILE);
  for (HFILE h : open) win::_lclose(h);
}

TEST_F(FilesTest, ReadsWritesAndSeeks) {
  HFILE h = win::_lopen(kFile, win::OF_READWRITE);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(win::_llseek(h, 0, 2), 10);
  EXPECT_EQ(win::_hwrite(h, "ABCDE", 5), 5);
  // The write moved the position from 10 to 15, and 7 back from there is 8. The read then crosses
  // from the old data into the new and gets "89AB".
  EXPECT_EQ(win::_llseek(h, -7, 1), 8);
  char buf[8] = {};
  EXPECT_EQ(win::_hread(h, buf, 4), 4);
  EXPECT_STREQ(buf, "89AB");
  EXPECT_EQ(win::_llseek(h, 3, 0), 3);
  EXPECT_EQ(win::_lwrite(h, "", 0), 0u);  // writes nothing, cuts nothing
  EXPECT_EQ(win::_llseek(h, 0, 2), 15);
  EXPECT_EQ(win::_llseek(h, 20, 0), 20);  // past the end is allowed
  // The file ended at 15 and this byte lands at offset 20, so the gap from 15 to 19 must read as
  // five zero bytes and the new size is 21.
  EXPECT_EQ(win::_lwrite(h, "!", 1), 1u);
  EXPECT_EQ(read("Course/Data/file.dat"),
            std::string("0123456789ABCDE") + std::string(5, '\0') + "!");

  // From position 21 this would lead to -1, which is refused with error 87. The origin 3 below is
  // no valid origin and gives error 1 instead.
  EXPECT_EQ(win::_llseek(h, -22, 1), HFILE_ERROR);
  EXPECT_EQ(win::dos_exterr(), 87);
  EXPECT_EQ(win::_llseek(h, 0, 3), HFILE_ERROR);
  EXPECT_EQ(win::dos_exterr(), 1);
  EXPECT_EQ(win::_llseek(h, 0, 1), 21);  // a refused seek leaves the position
  // A DOS file ends at 2 GB.
  EXPECT_EQ(win::_llseek(h, 0x7FFFFFFF, 0), 0x7FFFFFFF);
  // The position is already the largest signed 32-bit value, so one step more must be refused and
  // not wrap to a negative offset. A write there stores nothing and reports 0 bytes, not an error.
  EXPECT_EQ(win::_llseek(h, 1, 1), HFILE_ERROR);
  EXPECT_EQ(win::_lwrite(h, "!", 1), 0u);
  // Seeking far beyond the end did not make the file longer: the size is still 21.
  EXPECT_EQ(win::_llseek(h, 0, 2), 21);
  EXPECT_EQ(win::_hread(h, buf, -1), HFILE_ERROR);
  win::_lclose(h);
  EXPECT_EQ(win::_llseek(h, 0, 0), HFILE_ERROR);
  EXPECT_EQ(win::dos_exterr(), 6);
}

TEST_F(FilesTest, AccessIsCheckedPerHandle) {
  char c;
  HFILE r = win::_lopen(kFile, win::OF_READ);
  EXPECT_EQ(win::_lwrite(r, "x", 1), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(win::dos_exterr(), 5);
  // Both handles are open on the same file at once, so each refusal comes from the access its own
  // handle was opened with, not from the file.
  HFILE w = win::_lopen(kFile, win::OF_WRITE);
  ASSERT_NE(w, HFILE_ERROR);
  EXPECT_EQ(win::_hread(w, &c, 1), HFILE_ERROR);
  EXPECT_EQ(win::dos_exterr(), 5);
  // Opening for writing does not empty the file: one byte replaces the first digit and the other
  // nine stay.
  EXPECT_EQ(win::_hwrite(w, "x", 1), 1);
  win::_lclose(w);
  win::_lclose(r);
  EXPECT_EQ(read("Course/Data/file.dat"), "x123456789");
}

TEST_F(FilesTest, AFullDiskShortensWrites) {
  // The file size limit stands in for a full disk.
  EXPECT_EQ(run_in_child([] {
              ::signal(SIGXFSZ, SIG_IGN);
              // Growing a file beyond this limit raises SIGXFSZ, which by default ends the
              // process. Since it is ignored above, the write just fails, much as on a full disk.
              // The limit stays in the child.
              struct rlimit lim = {100, 100};
              ::setrlimit(RLIMIT_FSIZE, &lim);
              HFILE h = win::_lcreat("C:\\FULL.BIN", 0);
              std::string data(150, 'z');
              // Of 150 bytes the first 100 fit, and that count is the answer. The next write fits
              // nothing and answers 0. Only the resize reports ENOSPC, and it must leave the size
              // at 100. Each return code names the step that went wrong.
              if (win::_hwrite(h, data.data(), 150) != 100) return 1;
              if (win::_lwrite(h, data.data(), 10) != 0) return 2;
              if (win::dos_chsize(h, 200) != -1 || win::dos_errno() != ENOSPC) return 3;
              if (win::_llseek(h, 0, 2) != 100) return 4;
              return 0;
            }),
            0);
  EXPECT_EQ(read("FULL.BIN"), std::string(100, 'z'));
}

TEST_F(FilesTest, ADuplicateSharesThePositionAndOutlivesNothing) {
  HFILE h = win::_lopen(kFile, win::OF_READWRITE | win::OF_SHARE_DENY_WRITE);
  ASSERT_NE(h, HFILE_ERROR);
  HFILE d = win::dos_dup(h);
  ASSERT_NE(d, -1);
  EXPECT_NE(d, h);
  EXPECT_EQ(win::_llseek(d, 4, 0), 4);
  // The position was set through d, yet the write through h lands at offset 4: both numbers refer
  // to one open file with one position. It now stands at 5, where the "$" goes after d is closed.
  EXPECT_EQ(win::_lwrite(h, "#", 1), 1u);
  EXPECT_EQ(win::_lclose(d), 0);  // the commit
  EXPECT_EQ(read("Course/Data/file.dat"), "0123#56789");
  EXPECT_EQ(win::_lwrite(h, "$", 1), 1u);
  // The share mode holds until the last handle is closed.
  d = win::dos_dup(h);
  // The first handle is closed, but the duplicate made just before keeps the open alive and its
  // deny-write mode with it. The next open for writing therefore still gets error 32.
  win::_lclose(h);
  EXPECT_EQ(win::_lopen(kFile, win::OF_READWRITE), HFILE_ERROR);
  EXPECT_EQ(win::dos_exterr(), 32);
  win::_lclose(d);
  EXPECT_EQ(read("Course/Data/file.dat"), "0123#$6789");
  EXPECT_EQ(win::dos_dup(h), -1);
  EXPECT_EQ(win::dos_errno(), EBADF);
}

// A commit (closing a duplicate) answers a flush that failed, and any close
// one that failed; the handle is gone either way, the file stays open
// through its other handles.
TEST_F(FilesTest, FlushesAndClosesAnswerTheirFailures) {
  HFILE h = win::_lopen(kFile, win::OF_READWRITE);
  ASSERT_NE(h, HFILE_ERROR);
  // One row gives the step to fail and the host error to inject, then what dos_errno and dos_close
  // must answer. ENOSPC stays ENOSPC and becomes DOS error 39; EIO turns into EACCES and error 5.
  struct Case {
    size_t step;  // 1: the flush, 2: the close
    int error;
    int crt;
    uint16_t dos;
  } cases[] = {{1, ENOSPC, ENOSPC, 39}, {1, EIO, EACCES, 5}, {2, EIO, EACCES, 5}};
  for (const Case& c : cases) {
    HFILE d = win::dos_dup(h);
    ASSERT_NE(d, -1);
    // The failure is armed after the duplicate is made, so that it hits a step of the close and
    // not one of the duplication. It ends with this round of the loop.
    FailStep fail(c.step, c.error);
    EXPECT_EQ(win::dos_close(d), c.dos) << c.step << " " << c.error;
    EXPECT_EQ(win::dos_errno(), c.crt) << c.step << " " << c.error;
    // The failed close still released the number, so a repeated close finds no handle and answers
    // 6.
    EXPECT_EQ(win::dos_close(d), 6u);
  }
  // Now h is the only handle left. Failing the first step makes its close answer an error, and the
  // handle is gone all the same.
  FailStep fail(1, EIO);
  EXPECT_EQ(win::_lclose(h), HFILE_ERROR);
  EXPECT_EQ(win::_lclose(h), HFILE_ERROR);
  EXPECT_EQ(win::dos_exterr(), 6);
}

TEST_F(FilesTest, AWriteStepMayFallShortOrFail) {
  HFILE h = win::_lopen(kFile, win::OF_READWRITE);
  ASSERT_NE(h, HFILE_ERROR);
  {
    // Only 3 of the 7 bytes are written and the count says so; the position advances by those 3.
    // Each failure lives in a block of its own so that it is lifted before the next write.
    FailStep fail(1, win::DOS_STEP_SHORT);
    EXPECT_EQ(win::_hwrite(h, "abcdefg", 7), 3);
  }
  {
    FailStep fail(1, ENOSPC);  // a full disk: nothing written, no error
    EXPECT_EQ(win::_lwrite(h, "xyz", 3), 0u);
  }
  {
    FailStep fail(1, EIO);
    EXPECT_EQ(win::_hwrite(h, "xyz", 3), HFILE_ERROR);
    EXPECT_EQ(win::dos_exterr(), 5);
  }
  // Neither the full disk nor the I/O error moved the position, so this byte goes to offset 3,
  // right after "abc".
  EXPECT_EQ(win::_lwrite(h, "!", 1), 1u);
  win::_lclose(h);
  EXPECT_EQ(read("Course/Data/file.dat"), "abc!456789");
}

TEST_F(FilesTest, ShareModesHoldBetweenOpens) {
  using win::OF_READ, win::OF_WRITE, win::OF_READWRITE, win::OF_SHARE_EXCLUSIVE,
      win::OF_SHARE_DENY_WRITE, win::OF_SHARE_DENY_READ, win::OF_SHARE_DENY_NONE;
  // The error 0 means that both opens succeed, 32 that the second is refused. The check goes both
  // ways: the second open may not want what the first denies, nor deny what the first already
  // uses. A writer that denies nothing thus blocks a later reader that denies writing.
  struct Case {
    UINT first, second;
    uint16_t error;
  } cases[] = {
      {OF_READ | OF_SHARE_DENY_WRITE, OF_READ | OF_SHARE_DENY_WRITE, 0},
      {OF_READ | OF_SHARE_DENY_WRITE, OF_READ | OF_SHARE_DENY_NONE, 0},
      {OF_READWRITE | OF_SHARE_DENY_WRITE, OF_READ | OF_SHARE_DENY_WRITE, 32},
      {OF_READ | OF_SHARE_DENY_WRITE, OF_READWRITE | OF_SHARE_DENY_NONE, 32},
      {OF_READ | OF_SHARE_EXCLUSIVE, OF_READ | OF_SHARE_DENY_NONE, 32},
      {OF_READ | OF_SHARE_DENY_NONE, OF_READ | OF_SHARE_EXCLUSIVE, 32},
      {OF_READ | OF_SHARE_DENY_READ, OF_READ | OF_SHARE_DENY_NONE, 32},
      {OF_WRITE | OF_SHARE_DENY_READ, OF_WRITE | OF_SHARE_DENY_NONE, 0},
      {OF_WRITE | OF_SHARE_DENY_NONE, OF_READ | OF_SHARE_DENY_WRITE, 32},
      {OF_READWRITE | OF_SHARE_DENY_NONE, OF_READWRITE | OF_SHARE_DENY_NONE, 0},
      {OF_READWRITE, OF_READ, 0},  // compatibility mode mixes with itself
      {OF_READ, OF_READ | OF_SHARE_DENY_NONE, 32},
      {OF_READ | OF_SHARE_DENY_NONE, OF_READ, 32},
  };
  for (const Case& c : cases) {
    OFSTRUCT of1{}, of2{};
    HFILE a = win::OpenFile(kFile, &of1, c.first);
    ASSERT_NE(a, HFILE_ERROR) << std::hex << c.first;
    HFILE b = win::OpenFile(kFile, &of2, c.second);
    EXPECT_EQ(b == HFILE_ERROR ? of2.nErrCode : 0, c.error)
        << std::hex << c.first << " " << c.second;
    if (b != HFILE_ERROR) win::_lclose(b);
    win::_lclose(a);
    // With the first handle gone the second style must work on its own. This shows that the
    // refusal came from the first open and that the refused attempt left no claim on the file.
    b = win::OpenFile(kFile, &of2, c.second);
    EXPECT_NE(b, HFILE_ERROR) << "after closing " << std::hex << c.first;
    win::_lclose(b);
  }
}

TEST_F(FilesTest, ARefusedCreateKeepsTheData) {
  OFSTRUCT of{};
  HFILE h = win::OpenFile(kFile, &of, win::OF_READ | win::OF_SHARE_DENY_WRITE);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(win::_lcreat(kFile, 0), HFILE_ERROR);
  EXPECT_EQ(win::dos_exterr(), 32);
  EXPECT_EQ(win::OpenFile(kFile, &of, win::OF_CREATE | win::OF_READWRITE | win::OF_SHARE_EXCLUSIVE),
            HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, 32);
  win::_lclose(h);
  // The sharing check has to come before the file is emptied; in the other order both refused
  // creates would have destroyed the data.
  EXPECT_EQ(read("Course/Data/file.dat"), "0123456789");
}

// Another program holding the file: it opens it with `style`, reports the
// result over a pipe and keeps the file open until it is let go.
class OtherProgram {
 public:
  // The pipe `up` carries the result to the test and `down` the byte that releases the child. The
  // constructor returns only after the report has arrived, so the other program's open has been
  // decided before the test goes on.
  OtherProgram(const char* path, UINT style) {
    int up[2], down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      OFSTRUCT of{};
      uint16_t error = win::OpenFile(path, &of, style) == HFILE_ERROR ? of.nErrCode : 0;
      char go;
      // A child whose open was refused waits for its release as well, so end() works the same in
      // both cases. It leaves through _exit, so it never returns into its copy of the running
      // test.
      if (::write(up[1], &error, sizeof error) != sizeof error || ::read(down[0], &go, 1) != 1)
        ::_exit(1);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    release_ = down[1];
    // The test's copy of the write end is closed above, so a child that dies without reporting
    // makes this read return 0 and not wait forever. The field then keeps 0xFFFF, which matches
    // none of the expected errors.
    EXPECT_EQ(::read(up[0], &error_, sizeof error_), static_cast<ssize_t>(sizeof error_));
    ::close(up[0]);
  }
  ~OtherProgram() { end(); }
  uint16_t error() const { return error_; }
  // Waits for the child to exit, so its hold on the file is over when this returns. Clearing pid_
  // lets the destructor run safely after an explicit call.
  void end() {
    if (pid_ <= 0) return;
    EXPECT_EQ(::write(release_, "x", 1), 1);
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  uint16_t error_ = 0xFFFF;
};

TEST_F(FilesTest, ShareModesHoldBetweenPrograms) {
  OFSTRUCT of{};
  {
    OtherProgram other(kFile, win::OF_READ | win::OF_SHARE_EXCLUSIVE);
    ASSERT_EQ(other.error(), 0);
    EXPECT_EQ(win::OpenFile(kFile, &of, win::OF_READ | win::OF_SHARE_DENY_NONE), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 32);
    // A deletion is refused with error 5, not the sharing error 32, just as for a file that this
    // program holds open itself.
    EXPECT_EQ(win::OpenFile(kFile, &of, win::OF_DELETE), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 5);
    OtherProgram third(kFile, win::OF_READ | win::OF_SHARE_DENY_NONE);
    EXPECT_EQ(third.error(), 32);
  }
  {
    OtherProgram other(kFile, win::OF_READ | win::OF_SHARE_DENY_WRITE);
    ASSERT_EQ(other.error(), 0);
    HFILE h = win::OpenFile(kFile, &of, win::OF_READ | win::OF_SHARE_DENY_WRITE);
    EXPECT_NE(h, HFILE_ERROR);
    win::_lclose(h);
    EXPECT_EQ(win::OpenFile(kFile, &of, win::OF_READWRITE | win::OF_SHARE_DENY_NONE), HFILE_ERROR);
    EXPECT_EQ(of.nErrCode, 32);
    // The other program must be gone before the exclusive open below, which could not succeed
    // beside it. After that the roles change, and the program started later is the one refused.
    other.end();
    h = win::OpenFile(kFile, &of, win::OF_READWRITE | win::OF_SHARE_EXCLUSIVE);
    EXPECT_NE(h, HFILE_ERROR);
    OtherProgram late(kFile, win::OF_READ | win::OF_SHARE_DENY_NONE);
    EXPECT_EQ(late.error(), 32);
    late.end();
    win::_lclose(h);
  }
}

TEST_F(FilesTest, AProgramSeesWhetherAnotherHoldsAFileOpen) {
  const std::string file = host("Course/Data/file.dat");
  // The answers used here are 2 when no other program has the file open, 0 when others only read
  // it, and 1 when one of them can write to it. A missing file counts as 2 too.
  EXPECT_EQ(win::dos_open_elsewhere(file), 2);
  // This program's own opens are not another's.
  OFSTRUCT of{};
  HFILE own = win::OpenFile(kFile, &of, win::OF_READWRITE | win::OF_SHARE_DENY_NONE);
  ASSERT_NE(own, HFILE_ERROR);
  EXPECT_EQ(win::dos_open_elsewhere(file), 2);
  {
    OtherProgram reader(kFile, win::OF_READ | win::OF_SHARE_DENY_NONE);
    ASSERT_EQ(reader.error(), 0);
    EXPECT_EQ(win::dos_open_elsewhere(file), 0);
    OtherProgram writer(kFile, win::OF_WRITE | win::OF_SHARE_DENY_NONE);
    ASSERT_EQ(writer.error(), 0);
    EXPECT_EQ(win::dos_open_elsewhere(file), 1);
  }
  EXPECT_EQ(win::dos_open_elsewhere(file), 2);
  win::_lclose(own);
  EXPECT_EQ(win::dos_open_elsewhere(host("Course/Data/missing.dat")), 2);
}

TEST_F(FilesTest, DriveTypesComeFromTheDriveTable) {
  char other[] = "/tmp/pgn-drive-a-XXXXXX";
  // The drive is mapped as removable, which is where both the drive type and the fFixedDisk value
  // of 0 come from. mkdtemp writes the final folder name into `other`, which the removal at the
  // end needs.
  win::drive_map('A', ::mkdtemp(other), true);
  EXPECT_EQ(win::GetDriveType(0), win::DRIVE_REMOVABLE);
  EXPECT_EQ(win::GetDriveType(2), win::DRIVE_FIXED);
  // Drives count from 0 for A, so 3 is D, which is not mapped. 26 lies past Z and -1 before A; all
  // three answer 0.
  EXPECT_EQ(win::GetDriveType(3), 0u);
  EXPECT_EQ(win::GetDriveType(26), 0u);
  EXPECT_EQ(win::GetDriveType(-1), 0u);
  std::string path = "A:\\X.TXT";
  OFSTRUCT of{};
  HFILE h = win::OpenFile(path.c_str(), &of, win::OF_CREATE | win::OF_READWRITE);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(of.fFixedDisk, 0);
  win::_lclose(h);
  win::drive_unmap('A');
  std::filesystem::remove_all(other);
}

TEST_F(FilesTest, TempFileNamesAreUniqueEmptyFiles) {
  char name[144];
  // Builds the name from a tilde, the prefix and four upper-case hex digits: "PGN" with 0x1A2B
  // gives "~PGN1A2B.TMP".
  auto expected = [](const char* folder, const char* prefix, UINT n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s~%s%04X.TMP", folder, prefix, n);
    return std::string(buf);
  };
  UINT n = win::GetTempFileName(win::TF_FORCEDRIVE | 'C', "pgn", 0, name);
  ASSERT_NE(n, 0u);
  ASSERT_LE(n, 0xFFFFu);
  EXPECT_EQ(name, expected("C:\\", "PGN", n));
  EXPECT_TRUE(exists(expected("", "PGN", n)));
  EXPECT_EQ(read(expected("", "PGN", n)), "");
  EXPECT_EQ(win::dos_unlink(name), 0);
  // A number whose name is taken is passed over.
  UINT next = n == 0xFFFF ? 1 : n + 1;
  write(expected("", "PGN", next), "taken");
  UINT m = win::GetTempFileName(win::TF_FORCEDRIVE | 'c', "pgn", 0, name);
  // The file numbered n is already deleted, yet n is not used again: the search goes on from the
  // last number. With n = 0x12, the name for 0x13 is taken and 0x14 is the answer. After 0xFFFF
  // comes 1, because 0 means failure.
  EXPECT_EQ(m, next == 0xFFFF ? 1 : next + 1);
  EXPECT_EQ(read(expected("", "PGN", next)), "taken");

  // The current folder of a forced drive; the Windows folder otherwise.
  ASSERT_EQ(win::dos_chdir("C:\\COURSE"), 0);
  n = win::GetTempFileName(win::TF_FORCEDRIVE | 'C', "pgn", 0, name);
  EXPECT_EQ(name, expected("C:\\COURSE\\", "PGN", n));
  make_dir("Windows");
  std::string saved = win::host_config().windows_dir;
  // The Windows folder lies inside the host folder of C:, so it appears to the program as
  // C:\WINDOWS. The setting is shared by the process and is put back below.
  win::host_config().windows_dir = host("Windows");
  n = win::GetTempFileName(0, "untit", 0, name);
  // Only the first three letters of the prefix "untit" are used.
  EXPECT_EQ(name, expected("C:\\WINDOWS\\", "UNT", n));
  EXPECT_TRUE(exists(expected("Windows/", "UNT", n)));
  // A Windows folder that cannot be made: the root of the first fixed drive.
  write("plain.txt", "x");
  win::host_config().windows_dir = host("plain.txt") + "/Windows";
  n = win::GetTempFileName(0, "untit", 0, name);
  EXPECT_EQ(name, expected("C:\\", "UNT", n));
  win::host_config().windows_dir = saved;

  // A number given by the caller only makes the name.
  EXPECT_EQ(win::GetTempFileName(win::TF_FORCEDRIVE | 'C', "pgn", 0x1A2B, name), 0x1A2Bu);
  EXPECT_STREQ(name, "C:\\COURSE\\~PGN1A2B.TMP");
  EXPECT_FALSE(exists("Course/~PGN1A2B.TMP"));
  // A forced drive that is not mapped makes the call answer 0.
  EXPECT_EQ(win::GetTempFileName(win::TF_FORCEDRIVE | 'Q', "pgn", 0, name), 0u);
}

TEST(Files, ErrorModeAnswersThePreviousOne) {
  UINT before = win::SetErrorMode(win::SEM_FAILCRITICALERRORS);
  EXPECT_EQ(win::SetErrorMode(win::SEM_NOOPENFILEERRORBOX), win::SEM_FAILCRITICALERRORS);
  EXPECT_EQ(win::SetErrorMode(before), win::SEM_NOOPENFILEERRORBOX);
}

TEST(Files, TheOemSetIsTheAnsiSet) {
  char ansi[256], oem[256], back[256];
  // Covers every byte value from 1 to 255; the zero at the end stops the conversion. Comparing all
  // 256 bytes includes that terminator.
  for (int i = 0; i < 255; ++i) ansi[i] = static_cast<char>(i + 1);
  ansi[255] = 0;
  win::AnsiToOem(ansi, oem);
  win::OemToAnsi(oem, back);
  EXPECT_EQ(std::memcmp(ansi, oem, 256), 0);
  EXPECT_EQ(std::memcmp(ansi, back, 256), 0);
  // Source and target may be the same buffer, and the byte above 127 comes through unchanged.
  char in_place[] = "C:\\CAF\xC9.TXT";
  win::AnsiToOem(in_place, in_place);
  EXPECT_STREQ(in_place, "C:\\CAF\xC9.TXT");
}

}  // namespace
