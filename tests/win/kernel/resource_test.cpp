/*
 * Checks the string and resource calls against three sources: a small table built here, the
 * player's registered table, and the table a loaded module brings along. The program's table is
 * shared state, so the fixture installs kTable before each of its tests and takes it out
 * afterwards, while the player test clears its own table at the end. Lookups run in two steps,
 * FindResource giving a handle that SizeofResource and LoadResource take. A loaded block then
 * lives by its load count, or until its module is freed.
 */
#include "win/kernel/resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resources/player_resources.h"
#include "win/kernel/config.h"
#include "win/kernel/dospath.h"
#include "win/kernel/global.h"
#include "win/kernel/module.h"

namespace {

// Eight bytes with no NUL at the end, so a zero at index 8 of a loaded block can only come from
// the copy.
const uint8_t kPalette[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0};
const uint8_t kHeader[] = {1, 2, 3};
// The entries mix numbered and named types and names. The last one has no data at all, to show
// that an empty resource can still be found and loaded.
const win::ResourceEntry kEntries[] = {
    {264, nullptr, 16, nullptr, kPalette, sizeof kPalette},
    {0, "DLL_HEADER", 1, nullptr, kHeader, sizeof kHeader},
    {256, nullptr, 0, "Intro", kHeader, 2},
    {10, nullptr, 100, nullptr, nullptr, 0},
};
// The lengths leave out the NUL. String 7 is present but empty, and 65535 is the highest id that
// fits in 16 bits.
const win::ResourceString kStrings[] = {{1, "Hello", 5}, {7, "", 0}, {65535, "max", 3}};
const win::ResourceTable kTable = {kEntries, std::size(kEntries), kStrings, std::size(kStrings)};

class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override { win::resource_set_program_table(&kTable); }
  void TearDown() override { win::resource_set_program_table(nullptr); }
};

// The size counts the NUL: with 6 bytes "Hello" just fits, with 5 it becomes "Hell" and 4 is
// answered, and with 1 there is room for the NUL alone.
TEST_F(ResourceTest, LoadStringCutsToTheBufferAndAnswersTheLength) {
  struct Case {
    win::UINT id;
    int size;
    const char* text;
    int length;
  } cases[] = {
      {1, 64, "Hello", 5},  {1, 6, "Hello", 5},   {1, 5, "Hell", 4},
      {1, 1, "", 0},        {65535, 4, "max", 3}, {7, 64, "", 0},  // empty text
      {2, 64, "", 0},                                              // absent
      {0x10001, 64, "", 0},  // no 16-bit id; must not answer string 1
  };
  for (const Case& c : cases) {
    char buf[64];
    // The filler makes a buffer that was left unwritten differ from one that was given an empty
    // text.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(win::LoadString(win::kProgramInstance, c.id, buf, c.size), c.length) << c.id;
    EXPECT_STREQ(buf, c.text) << c.id << " size " << c.size;
  }
  char untouched[2] = {'#', '#'};
  // With size 0 there is no room even for the NUL, so nothing may be written.
  EXPECT_EQ(win::LoadString(win::kProgramInstance, 1, untouched, 0), 0);
  EXPECT_EQ(untouched[0], '#');
  char buf[8];
  EXPECT_EQ(win::LoadString(0, 1, buf, sizeof buf), 5);  // instance 0 is the program
  EXPECT_EQ(win::LoadString(0x7777, 1, buf, sizeof buf), 0);
}

// The expected handles end in the entry's place in kEntries, counted from one: "Intro" is the
// third entry and gives 0x01000003. Zero means not found.
TEST_F(ResourceTest, FindResourceByNumbersAndCaseBlindNames) {
  using win::MAKEINTRESOURCE;
  const win::HINSTANCE p = win::kProgramInstance;
  struct Case {
    win::LPCSTR name, type;
    win::HRSRC found;
  } cases[] = {
      {MAKEINTRESOURCE(16), MAKEINTRESOURCE(264), 0x01000001},
      {MAKEINTRESOURCE(1), "dll_header", 0x01000002},
      {"INTRO", MAKEINTRESOURCE(256), 0x01000003},
      {MAKEINTRESOURCE(0), MAKEINTRESOURCE(256), 0},  // the entry is named, not numbered
      {MAKEINTRESOURCE(16), MAKEINTRESOURCE(256), 0},
      {MAKEINTRESOURCE(1), "DLL_HEADERS", 0},
      {MAKEINTRESOURCE(1), MAKEINTRESOURCE(1), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(win::FindResource(p, c.name, c.type), c.found);
  EXPECT_EQ(win::FindResource(0x7777, MAKEINTRESOURCE(16), MAKEINTRESOURCE(264)), 0u);
}

TEST_F(ResourceTest, LoadedResourcesAreCountedWritableCopies) {
  const win::HINSTANCE p = win::kProgramInstance;
  win::HRSRC r = win::FindResource(p, win::MAKEINTRESOURCE(16), win::MAKEINTRESOURCE(264));
  EXPECT_EQ(win::SizeofResource(p, r), 8u);
  EXPECT_EQ(win::LoadResource(0x7777, r), 0);  // a resource of another module
  win::HGLOBAL h = win::LoadResource(p, r);
  ASSERT_NE(h, 0);
  EXPECT_EQ(win::GlobalSize(h), 9u);  // a global block, one NUL beyond the data
  // A second load gives the same block and raises its load count to two, which is why two
  // FreeResource calls are needed below.
  EXPECT_EQ(win::LoadResource(p, r), h);
  auto* bytes = static_cast<uint8_t*>(win::LockResource(h));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(std::memcmp(bytes, kPalette, 8), 0);
  EXPECT_EQ(bytes[8], 0);  // the copy ends in a NUL beyond the data
  bytes[0] = 'X';
  EXPECT_EQ(kPalette[0], 'R');
  EXPECT_EQ(win::LockResource(h), bytes);
  // The block was locked twice, so the first unlock still leaves a lock and answers TRUE. The
  // second brings the count to zero and answers FALSE.
  EXPECT_EQ(win::UnlockResource(h), win::TRUE);
  EXPECT_EQ(win::UnlockResource(h), win::FALSE);

  EXPECT_EQ(win::FreeResource(h), 0);
  EXPECT_EQ(win::LockResource(h), bytes);  // one load left
  EXPECT_EQ(win::FreeResource(h), 0);
  // The last free takes the block away although the lock just above was never undone.
  EXPECT_EQ(win::LockResource(h), nullptr);
  // Here 0 means success, so freeing a block that is already gone answers 1.
  EXPECT_EQ(win::FreeResource(h), 1);

  win::HRSRC empty = win::FindResource(p, win::MAKEINTRESOURCE(100), win::MAKEINTRESOURCE(10));
  win::HGLOBAL e = win::LoadResource(p, empty);
  EXPECT_EQ(win::SizeofResource(p, empty), 0u);
  // Even a resource of size 0 gets a block that can be locked, so a null pointer keeps its meaning
  // of failure.
  EXPECT_NE(win::LockResource(e), nullptr);
  win::FreeResource(e);
}

TEST(PlayerResources, HoldTheNumberedTexts) {
  pgn_player_resources_register();
  struct Case {
    win::UINT id;
    const char* text;
  } cases[] = {
      {0, "Pedagon"},
      {49, "Q4W.LOG"},
      {1504, "Q4W.INI"},
      {7052, "unknown error (%d)"},
      {7074, "disk is write-protected"},
      {7094, "file contains an invalid embeded expression"},
      {7555, "resource error"},
      {7093, ""},
  };
  for (const Case& c : cases) {
    char buf[128];
    EXPECT_EQ(win::LoadString(win::kProgramInstance, c.id, buf, sizeof buf),
              static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(buf, c.text);
  }
  win::resource_set_program_table(nullptr);
}

// The test module's table, compiled from its own script.
TEST(ModuleResources, ComeWithTheModuleAndGoWithIt) {
  win::HostConfig saved = win::host_config();
  win::drive_map('C', PGN_TEST_DRIVE_C);
  win::HINSTANCE h = win::LoadLibrary("C:\\MODS\\TESTMOD.VDR");
  // Win16 keeps the low values for error codes, so a real module handle lies above them.
  ASSERT_GT(h, 32u);

  char buf[32];
  EXPECT_EQ(win::LoadString(h, 2, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "Caf\xE9 \xFC");  // code page bytes
  EXPECT_EQ(win::LoadString(h, 65535, buf, sizeof buf), 4);

  win::HRSRC header = win::FindResource(h, win::MAKEINTRESOURCE(1), "Dll_Header");
  ASSERT_NE(header, 0u);
  const uint8_t expected[] = {2, 0, 0x34, 0x12, 7, 'A', 'B', 4, 3, 2, 1};
  ASSERT_EQ(win::SizeofResource(h, header), sizeof expected);
  win::HGLOBAL loaded = win::LoadResource(h, header);
  ASSERT_NE(win::LockResource(loaded), nullptr);
  EXPECT_EQ(std::memcmp(win::LockResource(loaded), expected, sizeof expected), 0);

  win::HRSRC help = win::FindResource(h, "HELPTEXT", win::MAKEINTRESOURCE(256));
  win::HGLOBAL text = win::LoadResource(h, help);
  EXPECT_STREQ(static_cast<const char*>(win::LockResource(text)), "Help for the test module.\n");

  // The two blocks are not freed by hand: unloading the module must end them, along with its
  // strings.
  win::FreeLibrary(h);
  EXPECT_EQ(win::LockResource(loaded), nullptr);
  EXPECT_EQ(win::LockResource(text), nullptr);
  EXPECT_EQ(win::LoadString(h, 2, buf, sizeof buf), 0);
  win::host_config() = saved;
}

}  // namespace
