#include "win/kernel/sysinfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "win/kernel/config.h"
#include "win/kernel/dospath.h"

namespace {

// Drive C: is a temporary folder; the Windows folder may lie inside or
// outside it.
class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pgn-folders-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    ::mkdir((root_ + "/c").c_str(), 0755);
    ::mkdir((root_ + "/elsewhere").c_str(), 0755);
    win::drive_map('C', root_ + "/c");
  }
  void TearDown() override {
    win::host_config().windows_dir.clear();
    win::host_config().system_dir.clear();
    char buf[8];
    win::GetWindowsDirectory(buf, sizeof buf);  // lets go of a drive made for the folder
    win::GetSystemDirectory(buf, sizeof buf);
    for (char l : {'C', 'W', 'S', 'Z'}) win::drive_unmap(l);
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  static std::string windows_dir(win::UINT size = 64, win::UINT* len = nullptr) {
    char buf[64] = "junk";
    win::UINT n = win::GetWindowsDirectory(buf, size);
    if (len) *len = n;
    return buf;
  }
  std::string root_;
};

TEST_F(FoldersTest, AFolderOnADriveIsAnsweredInDosFormAndCreated) {
  win::host_config().windows_dir = root_ + "/c/Windows/";
  win::UINT len = 0;
  EXPECT_EQ(windows_dir(64, &len), "C:\\WINDOWS");
  EXPECT_EQ(len, 10u);
  struct stat st;
  EXPECT_EQ(::stat((root_ + "/c/Windows").c_str(), &st), 0);
  // Too small a buffer: nothing copied, the size needed answered.
  EXPECT_EQ(windows_dir(10, &len), "");
  EXPECT_EQ(len, 11u);
  EXPECT_EQ(windows_dir(11, &len), "C:\\WINDOWS");
  EXPECT_EQ(len, 10u);
}

TEST_F(FoldersTest, AFolderOffEveryDriveGetsADriveOfItsOwn) {
  win::host_config().windows_dir = root_ + "/elsewhere/win";
  win::host_config().system_dir = root_ + "/elsewhere/sys";
  EXPECT_EQ(windows_dir(), "W:\\");
  char buf[64];
  EXPECT_EQ(win::GetSystemDirectory(buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "S:\\");
  EXPECT_EQ(win::dos_to_host("w:\\q4w.ini"), root_ + "/elsewhere/win/q4w.ini");

  // Our own drive follows the setting; a W: mapped by someone else is left
  // alone and the folder takes the highest free letter.
  win::host_config().windows_dir = root_ + "/elsewhere/win2";
  EXPECT_EQ(windows_dir(), "W:\\");
  EXPECT_EQ(win::dos_to_host("W:\\"), root_ + "/elsewhere/win2");
  win::drive_map('W', root_ + "/elsewhere");
  win::host_config().windows_dir = root_ + "/elsewhere2";
  EXPECT_EQ(windows_dir(), "Z:\\");
  EXPECT_EQ(win::dos_to_host("W:\\"), root_ + "/elsewhere");
}

TEST_F(FoldersTest, AnUnsetFolderFails) {
  win::UINT len = 7;
  EXPECT_EQ(windows_dir(64, &len), "");
  EXPECT_EQ(len, 0u);
  char buf[8] = "junk";
  EXPECT_EQ(win::GetSystemDirectory(buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
}

TEST(DebugBreakTest, WithoutADebuggerNothingHappens) { win::DebugBreak(); }

}  // namespace
