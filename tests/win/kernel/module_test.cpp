/*
 * Checks how modules are loaded, counted, looked up, named and freed, using a real shared object
 * on a test drive plus small files made for each test. The fixture replaces the process-wide host
 * configuration with folders of its own and restores it afterwards. Tests load through a helper
 * that records each handle above 32, so teardown can free what a test left loaded. Lower answers
 * are error numbers and are not recorded. Files are often asked for in another case than the host
 * name has, so many checks also cover the caseless lookup.
 */
#include "win/kernel/module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "win/kernel/config.h"
#include "win/kernel/dospath.h"
#include "win/kernel/resource.h"
#include "win/kernel/time.h"

namespace {

namespace fs = std::filesystem;

using IntFn = int (*)(int);
using CountFn = int (*)();

// Drive C: holds the test module as "Mods/TestMod.vdr"; the Windows and
// system folders are empty host folders of the test's own; the program
// lives in C:\MODS.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy has to be taken before the fields below are changed, since TearDown puts the whole
    // configuration back from it.
    saved_ = win::host_config();
    // mkdtemp writes the final name over the X's, so the template must be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/pgn-module-XXXXXX";
    tmp_ = ::mkdtemp(tmpl);
    fs::create_directories(tmp_ + "/windows/system");
    fs::create_directories(tmp_ + "/d");
    auto& cfg = win::host_config();
    cfg.windows_dir = tmp_ + "/windows";
    cfg.system_dir = tmp_ + "/windows/system";
    cfg.program_path = std::string(PGN_TEST_DRIVE_C) + "/Mods/TIVPLY16.EXE";
    win::drive_map('C', PGN_TEST_DRIVE_C);
    win::drive_map('D', tmp_ + "/d");
    win::dos_set_current_drive('C');
    win::dos_set_current_dir("C:\\");
  }
  void TearDown() override {
    // Modules are freed while the test's folders and configuration still stand; a module loaded
    // twice is in the list twice and so is freed twice.
    for (win::HINSTANCE h : loaded_) win::FreeLibrary(h);
    win::host_config() = saved_;
    fs::remove_all(tmp_);
  }
  win::HINSTANCE load(const char* name) {
    win::HINSTANCE h = win::LoadLibrary(name);
    // Adds one entry per successful load, even for a handle already listed, so that the frees
    // balance the loads.
    if (h > 32) loaded_.push_back(h);
    return h;
  }
  // Gives back one load and drops one matching entry, so TearDown does not free it again. The
  // handle must have come from load() and still be listed, because erasing end() is undefined.
  void free_one(win::HINSTANCE h) {
    win::FreeLibrary(h);
    loaded_.erase(std::find(loaded_.begin(), loaded_.end(), h));
  }
  // Also checks that the returned count is the text's length without the NUL. The '#' filling
  // means that a NUL found in the buffer was put there by the call.
  std::string module_file_name(win::HINSTANCE h, int size = 144) {
    std::vector<char> buf(size + 1, '#');
    int n = win::GetModuleFileName(h, buf.data(), size);
    EXPECT_EQ(static_cast<size_t>(n), std::strlen(buf.data()));
    return buf.data();
  }

  win::HostConfig saved_;
  std::string tmp_;
  std::vector<win::HINSTANCE> loaded_;
};

TEST_F(ModuleTest, PathAndBareNameLoadOneCountedModule) {
  win::HINSTANCE h = load("C:\\MODS\\testmod.VDR");
  // A module from a file gets a handle from 0x0200 up; the built-in one in
  // MmsystemIsAnsweredByTheLayer must lie below that.
  ASSERT_GE(h, 0x0200u);
  // Found through the program's folder, without regard to case.
  EXPECT_EQ(load("tESTmOD.vdr"), h);
  EXPECT_EQ(win::GetModuleHandle("TESTMOD"), h);
  EXPECT_EQ(win::GetModuleHandle("c:\\mods\\TestMod.vdr"), h);

  auto fn = reinterpret_cast<IntFn>(win::GetProcAddress(h, "TESTFUNC"));
  auto count = reinterpret_cast<CountFn>(win::GetProcAddress(h, "CALLCOUNT"));
  ASSERT_NE(fn, nullptr);
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(fn(21), 42);
  // The counter lives inside the loaded object. Its 1 comes from the fn(21) call above, and later
  // checks use it to tell the same object from a newly opened one.
  EXPECT_EQ(count(), 1);

  free_one(h);  // one load is left
  EXPECT_EQ(win::GetModuleHandle("TESTMOD"), h);
  EXPECT_EQ(count(), 1);
  free_one(h);
  EXPECT_EQ(win::GetModuleHandle("TESTMOD"), 0u);
  // The second free brought the count to zero, so the old handle no longer resolves names. The old
  // function pointers are not called after this point; `count` is fetched again from the new load.
  EXPECT_EQ(win::GetProcAddress(h, "TESTFUNC"), nullptr);

  // The object was closed: a new load starts with a fresh counter and handle.
  win::HINSTANCE again = load("C:\\Mods\\TESTMOD.VDR");
  ASSERT_GT(again, 32u);
  EXPECT_NE(again, h);
  count = reinterpret_cast<CountFn>(win::GetProcAddress(again, "callcount"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count(), 0);
}

TEST_F(ModuleTest, ProcAddressByNameWithoutRegardToCaseAndByOrdinal) {
  win::HINSTANCE h = load("C:\\MODS\\TESTMOD.VDR");
  ASSERT_GT(h, 32u);
  auto call = [&](const char* name) -> int {
    auto fn = reinterpret_cast<CountFn>(win::GetProcAddress(h, name));
    // A missing export becomes -1 instead of a call through a null pointer.
    return fn ? fn() : -1;
  };
  struct Case {
    const char* name;
    int result;  // -1: not found
  } cases[] = {
      {"CALLCOUNT", 0}, {"callcount", 0}, {"CallCount", 0},
      {"TWIN", 1},      {"twin", 2},      {"Twin", 1},     // exact first, then byte order
      {"HIDDENFN", -1}, {"NOSUCH", -1},   {"strlen", -1},  // a symbol of a library the module uses
                                                           // is not its export
  };
  // The order of rows does not matter, since no row changes the counter. "Twin" matches neither
  // spelling exactly, so TWIN wins: 'T' (0x54) sorts before 't' (0x74).
  for (const Case& c : cases) EXPECT_EQ(call(c.name), c.result) << c.name;

  // MAKEINTRESOURCE carries the ordinal in the pointer argument; 1 and 7 must lead to the same
  // addresses as the names.
  EXPECT_EQ(win::GetProcAddress(h, win::MAKEINTRESOURCE(1)), win::GetProcAddress(h, "TESTFUNC"));
  EXPECT_EQ(win::GetProcAddress(h, win::MAKEINTRESOURCE(7)), win::GetProcAddress(h, "CALLCOUNT"));
  for (win::WORD ordinal : {0, 3, 9})
    EXPECT_EQ(win::GetProcAddress(h, win::MAKEINTRESOURCE(ordinal)), nullptr) << ordinal;
}

TEST_F(ModuleTest, FailuresAnswerWindowsNumbers) {
  // The host name is NotElf.vdr but the row asks for notelf.VDR, so the answer 11 (not a valid
  // module) instead of 2 also shows that the file was found.
  std::ofstream(tmp_ + "/d/NotElf.vdr") << "MZ this is no shared object";
  fs::create_directories(tmp_ + "/d/Dir.vdr");
  // Would load (and fail differently) if the refused name were looked for.
  std::ofstream(tmp_ + "/windows/WINNLS.DLL") << "MZ";
  // Windows' own numbers: 2 for a file not found, 3 for a path not found, which covers a missing
  // folder as well as an unmapped drive.
  struct Case {
    const char* name;
    win::HINSTANCE result;
  } cases[] = {
      {"C:\\MODS\\NOSUCH.VDR", 2},
      {"NOSUCH.VDR", 2},
      {"OLE2.DLL", 2},
      {"QTIM", 2},
      {"WINNLS.DLL", 2},
      {"", 2},
      {"C:\\NODIR\\X.VDR", 3},
      {"Q:\\X.VDR", 3},
      {"D:\\notelf.VDR", 11},
      {"D:\\DIR.VDR", 2},  // a folder is no module
  };
  for (const Case& c : cases) EXPECT_EQ(load(c.name), c.result) << c.name;
  EXPECT_EQ(load(nullptr), 2u);
}

TEST_F(ModuleTest, OutsideLibrariesLoadWhenAFakeLiesAlongTheSearchPlaces) {
  // QTIM answers 2 in the failure test; a copy of a real module under that name in the Windows
  // folder is enough to make it load.
  fs::copy_file(std::string(PGN_TEST_DRIVE_C) + "/Mods/TestMod.vdr", tmp_ + "/windows/qtim.dll");
  win::HINSTANCE h = load("QTIM.DLL");
  ASSERT_GT(h, 32u);
  EXPECT_EQ(load("QTIM"), h);  // ".DLL" is the default extension
  EXPECT_EQ(win::GetModuleHandle("qtim"), h);
  EXPECT_NE(win::GetProcAddress(h, "TESTFUNC"), nullptr);
}

TEST_F(ModuleTest, MmsystemIsAnsweredByTheLayer) {
  win::HINSTANCE h = load("mmsystem");
  ASSERT_GT(h, 32u);
  EXPECT_LT(h, 0x0200u);
  EXPECT_EQ(load("C:\\WINDOWS\\SYSTEM\\MMSYSTEM.DLL"), h);
  EXPECT_EQ(win::GetModuleHandle("MMSYSTEM"), h);
  // A built-in export resolves straight to the layer's own function, again without regard to case;
  // a name it does not offer gives null.
  EXPECT_EQ(win::GetProcAddress(h, "TIMEGETTIME"),
            reinterpret_cast<win::FARPROC>(&win::timeGetTime));
  EXPECT_EQ(win::GetProcAddress(h, "mciSendCommand"), nullptr);
  free_one(h);
  EXPECT_EQ(win::GetModuleHandle("MMSYSTEM.DLL"), h);  // always resident
}

TEST_F(ModuleTest, BuiltinModulesCanBeExtended) {
  // Static, so that the lambda below can use it without a capture; only a lambda without captures
  // converts to a plain function pointer.
  static int calls = 0;
  static const win::ModuleExport exports[] = {
      {"GetDoubleClickTime", 21, reinterpret_cast<win::FARPROC>(+[] { ++calls; })}};
  win::module_add_builtin("user.exe", exports);
  win::HINSTANCE h = load("USER.EXE");
  ASSERT_GT(h, 32u);
  EXPECT_EQ(win::GetProcAddress(h, "getdoubleclicktime"), exports[0].proc);
  EXPECT_EQ(win::GetProcAddress(h, win::MAKEINTRESOURCE(21)), exports[0].proc);
  EXPECT_EQ(win::GetProcAddress(h, "MessageBox"), nullptr);
}

TEST_F(ModuleTest, ModuleFileNamesAreDosPaths) {
  win::HINSTANCE h = load("testmod.vdr");
  ASSERT_GT(h, 32u);
  EXPECT_EQ(module_file_name(h), "C:\\MODS\\TESTMOD.VDR");
  EXPECT_EQ(module_file_name(win::kProgramInstance), "C:\\MODS\\TIVPLY16.EXE");
  EXPECT_EQ(module_file_name(h, 8), "C:\\MODS");  // cut, with its NUL
  // A handle that belongs to no module yields an empty name and, by the helper's check, a count of
  // 0.
  EXPECT_EQ(module_file_name(0x7777), "");
  EXPECT_EQ(win::GetModuleHandle(nullptr), win::kProgramInstance);
  EXPECT_EQ(win::GetModuleHandle("tivply16"), win::kProgramInstance);
}

TEST_F(ModuleTest, AProgramUnderNoDriveGetsOne) {
  fs::create_directories(tmp_ + "/Prog");
  std::ofstream(tmp_ + "/Prog/tivply16.exe") << "x";
  win::host_config().program_path = tmp_ + "/Prog/tivply16.exe";
  // Asking for the name is what maps the program's folder to P:, so the dos_to_host check below
  // depends on this call coming first.
  EXPECT_EQ(module_file_name(win::kProgramInstance), "P:\\TIVPLY16.EXE");
  EXPECT_EQ(win::dos_to_host("P:\\TIVPLY16.EXE"), tmp_ + "/Prog/tivply16.exe");
  // P: taken by something else: the next free letter.
  win::drive_map('P', tmp_ + "/d");
  // No pgn.exe is written here: the name is formed from the configured path alone. Q: then stands
  // for the Windows folder, which is why its system folder shows up as Q:\SYSTEM.
  win::host_config().program_path = tmp_ + "/windows/pgn.exe";
  EXPECT_EQ(module_file_name(win::kProgramInstance), "Q:\\PGN.EXE");
  // The system folder now lies under Q: too.
  EXPECT_EQ(module_file_name(load("MMSYSTEM.DLL")), "Q:\\SYSTEM\\MMSYSTEM.DLL");
}

}  // namespace
