// The Windows folder of a run that names none.
#include "app/windir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

TEST(WindowsFolder, UnderTheUsersConfigurationFolder) {
  std::string error;
  auto xdg = app::default_windows_folder("/x/config", "/home/u", "/t", error);
  ASSERT_TRUE(xdg);
  EXPECT_EQ(xdg->path, "/x/config/pedagon/windows");
  EXPECT_FALSE(xdg->temporary);
  auto home = app::default_windows_folder("", "/home/u", nullptr, error);
  ASSERT_TRUE(home);
  EXPECT_EQ(home->path, "/home/u/.config/pedagon/windows");
  EXPECT_FALSE(home->temporary);
}

// Without HOME and XDG_CONFIG_HOME: a folder of the run's own, which no
// other user can have filled or can look into.
TEST(WindowsFolder, WithoutAHomeAPrivateFolderForTheRun) {
  char tmpl[] = "/tmp/pgn-windir-XXXXXX";
  const std::string tmp = ::mkdtemp(tmpl);
  std::string error;
  auto a = app::default_windows_folder(nullptr, "", tmp.c_str(), error);
  auto b = app::default_windows_folder(nullptr, nullptr, tmp.c_str(), error);
  ASSERT_TRUE(a && b) << error;
  EXPECT_TRUE(a->temporary);
  EXPECT_EQ(a->path.rfind(tmp + "/pedagon-windows-", 0), 0u) << a->path;
  EXPECT_NE(a->path, b->path);
  struct stat st;
  ASSERT_EQ(::stat(a->path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A temporary folder that cannot hold it: an error, no folder.
  auto none = app::default_windows_folder(nullptr, nullptr, (tmp + "/missing").c_str(), error);
  EXPECT_FALSE(none);
  EXPECT_EQ(error,
            "no Windows folder could be made in " + tmp + "/missing: No such file or directory");
  std::filesystem::remove_all(tmp);
}

}  // namespace
