// File specs set to the program's folder, the Windows folder and the system
// folder of a temporary Windows folder.
#include "core/files/fsp_places.h"

#include <gtest/gtest.h>

#include <string>

#include "core/files/fsp.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/text/ini.h"
#include "windows_folder.h"

namespace {

class FspPlacesTest : public pgn_test::WindowsFolderTest {
 protected:
  void SetUp() override {
    WindowsFolderTest::SetUp();
    ASSERT_EQ(fsp_init(), 1);
  }
  void TearDown() override {
    fsp_free(spec_);
    fsp_term();
    WindowsFolderTest::TearDown();
  }
  // The path after setting a spec of `path` to the place: "error N" when
  // it fails (and the path then).
  std::string place(int16_t (*set)(FileSpecRoot*), const char* path) {
    fsp_free(spec_);
    spec_ = nullptr;
    EXPECT_EQ(fsp_new_from_path(path, &spec_), 0) << path;
    const int16_t rc = set(spec_);
    char out[FSP_PATH_MAX] = {};
    fsp_get_path_text(spec_, out, sizeof out);
    return rc ? "error " + std::to_string(rc) + " " + out : out;
  }

  FileSpecRoot* spec_ = nullptr;
};

// The places are those the settings give (W:\ and W:\SYSTEM\ here).
TEST_F(FspPlacesTest, TheDriveAndFolderBecomeThePlacesAndTheNameStays) {
  char program[INI_PATH_SIZE];
  ASSERT_GT(ini_program_folder(program, sizeof program, 1), 0);
  const std::string bin = program;
  struct Case {
    int16_t (*set)(FileSpecRoot*);
    const char* path;
    std::string want;
  };
  const Case cases[] = {
      {ini_spec_program_folder, "D:\\OLD\\DRIVER.VDR", bin + "DRIVER.VDR"},
      {ini_spec_windows_folder, "D:\\OLD\\Q4W.INI", "W:\\Q4W.INI"},
      {ini_spec_system_folder, "RELATIVE\\CLOCK.DAT", "W:\\SYSTEM\\CLOCK.DAT"},
      {ini_spec_windows_folder, "NAME.TXT", "W:\\NAME.TXT"},
      {ini_spec_program_folder, "", bin},
  };
  for (const Case& c : cases) EXPECT_EQ(place(c.set, c.path), c.want) << c.path;
}

TEST_F(FspPlacesTest, AnUnknownPlaceLeavesTheSpecAsItWas) {
  win::host_config().windows_dir.clear();
  win::host_config().system_dir.clear();
  win::host_config().program_path.clear();
  EXPECT_EQ(place(ini_spec_windows_folder, "D:\\OLD\\A.TXT"), "error 3 D:\\OLD\\A.TXT");
  EXPECT_EQ(place(ini_spec_system_folder, "D:\\OLD\\A.TXT"), "error 3 D:\\OLD\\A.TXT");
  EXPECT_EQ(place(ini_spec_program_folder, "D:\\OLD\\A.TXT"), "error 3 D:\\OLD\\A.TXT");
}

TEST_F(FspPlacesTest, OnlyDiskSpecsTakeAPlace) {
  EXPECT_EQ(ini_spec_windows_folder(nullptr), ERR_BAD_INDEX);
  MemBlockRef block = mem_alloc(4, MEM_MOVABLE);
  FileSpecRoot* memory = fsp_memory_new(block, 0, 4);
  EXPECT_EQ(ini_spec_program_folder(memory), ERR_BAD_INDEX);
  fsp_free(memory);
  mem_free(block);
}

}  // namespace
