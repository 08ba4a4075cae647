/*
 * Checks the translation between DOS paths and host paths on a small tree mapped as drive C:.
 * Paths are made absolute from the drive's current folder, then matched to host names without
 * regard to case, and host paths are turned back into DOS form. Paths that leave the mapped drives
 * give no result.
 */
#include "win/kernel/dospath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "win/kernel/config.h"

namespace {

// A mixed-case host tree mapped as drive C:, as old courseware copied from
// CD-ROM usually arrives.
class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pgn-dospath-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    ::mkdir((root_ + "/Course").c_str(), 0755);
    ::mkdir((root_ + "/Course/media").c_str(), 0755);
    std::ofstream(root_ + "/Course/media/Intro.Wav") << "x";
    win::drive_map('c', root_);
    // The current drive and folder outlive a test, so each one starts again from the root of C:.
    win::dos_set_current_drive('C');
    win::dos_set_current_dir("C:\\");
  }
  void TearDown() override {
    std::system(("rm -rf '" + root_ + "'").c_str());
    win::drive_unmap('C');
  }
  std::string root_;
};

TEST_F(DosPathTest, ResolvesEveryComponentWithoutRegardToCase) {
  EXPECT_EQ(win::dos_to_host("C:\\COURSE\\MEDIA\\INTRO.WAV"), root_ + "/Course/media/Intro.Wav");
  EXPECT_EQ(win::dos_to_host("c:/course/Media/intro.wav"), root_ + "/Course/media/Intro.Wav");
  // A new file keeps the spelling the piece gave it.
  EXPECT_EQ(win::dos_to_host("C:\\course\\New.Txt"), root_ + "/Course/New.Txt");
}

TEST_F(DosPathTest, RelativePathsUseTheCurrentFolderOfTheDrive) {
  ASSERT_TRUE(win::dos_set_current_dir("c:\\course"));
  EXPECT_EQ(win::dos_current_dir('C'), "\\COURSE");
  // The ".." takes back "media", which leaves the current folder C:\COURSE; X.TXT need not exist.
  EXPECT_EQ(win::dos_full_path("media\\..\\x.txt"), "C:\\COURSE\\X.TXT");
  EXPECT_EQ(win::dos_to_host("MEDIA\\intro.wav"), root_ + "/Course/media/Intro.Wav");
  EXPECT_FALSE(win::dos_set_current_dir("C:\\NOWHERE"));
}

TEST_F(DosPathTest, RefusesUnmappedDrivesAndClimbingAboveTheRoot) {
  EXPECT_FALSE(win::dos_to_host("Q:\\X"));
  EXPECT_FALSE(win::dos_full_path("C:\\..\\etc"));
  // The first ".." returns to the root and the second would climb above it.
  EXPECT_FALSE(win::dos_to_host("C:\\COURSE\\..\\..\\etc\\passwd"));
}

TEST_F(DosPathTest, HostPathsComeBackInDosForm) {
  EXPECT_EQ(win::host_to_dos(root_ + "/Course/media/Intro.Wav"), "C:\\COURSE\\MEDIA\\INTRO.WAV");
  EXPECT_EQ(win::host_to_dos(root_), "C:\\");
  EXPECT_FALSE(win::host_to_dos("/nowhere/else"));
}

}  // namespace
