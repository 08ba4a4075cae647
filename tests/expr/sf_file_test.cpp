// The file functions through the system-function table: the gate every path
// passes (a table of names and paths with each refusal), reading with its
// cut and line ends, writing through a temporary file, appending over an
// end-of-file mark, listing, deleting, creating and renaming, byte for byte
// on the host folders behind the drives.
#include "expr/sf_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/frame/open.h"
#include "tests/expr/compile_fixture.h"
#include "tests/support/traced.h"
#include "win/kernel/dospath.h"

namespace pgn_test {
namespace {

namespace stdfs = std::filesystem;

// Drive C is a disk of its own (outside the Windows folder); drive W holds the Windows folder (with
// the system and program folders inside), and the user records live in W:\REC.
class SfFileTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    ASSERT_EQ(ev_sfunc_init(), 1);
    ASSERT_EQ(fsp_init(), 1);
    ASSERT_EQ(fs_init(), 1);
    char disk[] = "/tmp/pgn-disk-XXXXXX";
    disk_ = ::mkdtemp(disk);
    stdfs::create_directories(disk_ + "/D");
    stdfs::create_directories(root_ + "/REC");
    char outside[] = "/tmp/pgn-outside-XXXXXX";
    outside_ = ::mkdtemp(outside);
    win::drive_map('C', disk_);
    win::drive_map('W', root_);
    ASSERT_EQ(fsp_new_from_path("W:\\REC\\USER.REC", &open_current_piece.records), 0);
  }
  void TearDown() override {
    fsp_free(open_current_piece.records);
    open_current_piece.records = nullptr;
    fs_test_fail_writes_from(0);
    fs_term();
    fsp_term();
    win::drive_unmap('C');
    win::drive_unmap('W');
    ev_sfunc_term();
    stdfs::remove_all(disk_);
    stdfs::remove_all(outside_);
    CompileTest::TearDown();
  }

  // A file of drive C by its host name below the drive's folder.
  void put(const std::string& name, const std::string& bytes) const {
    stdfs::create_directories(stdfs::path(disk_ + "/" + name).parent_path());
    std::ofstream(disk_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string bytes(const std::string& name) const {
    std::ifstream in(disk_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool on_disk(const std::string& name) const { return stdfs::exists(disk_ + "/" + name); }
  // The names of a host folder, sorted.
  static std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A calculation's result and the IOStatus it left.
  std::string call(const std::string& text) {
    const std::string result = value_of(text);
    status_ = value_of("IOStatus");
    return result;
  }
  // A calculation, the IOStatus it finds, what it answers and leaves there.
  struct Answer {
    std::string text;
    const char* result;
    const char* status;
  };
  // Each calculation from a cleared IOStatus answers as it should (`note`
  // tells the round in the failure messages).
  void check_answers(const std::vector<Answer>& answers, const std::string& note = "") {
    for (const Answer& a : answers) {
      exvar_set_int(kIcon, 8316, 0, 0);
      EXPECT_EQ(call(a.text), a.result) << a.text << note;
      EXPECT_EQ(status_, a.status) << a.text << note;
    }
  }

  std::string disk_;
  std::string outside_;
  std::string status_;
};

TEST_F(SfFileTest, TheGateTakesMappedDrivesAndDosNamesAndConfinesChanges) {
  stdfs::create_directories(outside_ + "/AWAY");
  std::ofstream(outside_ + "/AWAY/T.TXT") << "t";
  stdfs::create_symlink(outside_ + "/AWAY", disk_ + "/D/OUT");
  stdfs::create_symlink(outside_ + "/AWAY/T.TXT", disk_ + "/D/LINK.TXT");
  struct Case {
    const char* path;
    SfFileUse use;
    int16_t code;
  };
  const Case cases[] = {
      {"C:\\D\\A.TXT", SfFileUse::kRead, 0},
      {"C:\\D\\A.TXT", SfFileUse::kWrite, 0},
      {"C:/D/A.TXT", SfFileUse::kDelete, 0},
      {"C:\\D\\NEW\\", SfFileUse::kCreate, 0},
      {"C:\\", SfFileUse::kList, 0},
      // Only mapped drives, never above a drive's folder, no network paths.
      {"\\\\SERVER\\SHARE\\A.TXT", SfFileUse::kRead, 3},
      {"//SERVER/SHARE/A.TXT", SfFileUse::kWrite, 3},
      {"Q:\\A.TXT", SfFileUse::kRead, 3},
      {"C:\\..\\A.TXT", SfFileUse::kRead, 3},
      {"C:\\D\\..\\..\\WIN.INI", SfFileUse::kWrite, 3},
      // The last name is one DOS can spell, and no device.
      {"C:\\D\\A*.TXT", SfFileUse::kRead, 6},
      {"C:\\D\\A?.TXT", SfFileUse::kWrite, 6},
      {"C:\\D\\A|B.TXT", SfFileUse::kWrite, 6},
      {"C:\\D\\A\"B.TXT", SfFileUse::kWrite, 6},
      {"C:\\D\\A\x01.TXT", SfFileUse::kWrite, 6},
      {"C:\\D\\A\x1f", SfFileUse::kDelete, 6},
      {"C:\\D\\LONGERNAME.TXT", SfFileUse::kWrite, 6},
      {"C:\\D\\A.TEXT", SfFileUse::kWrite, 6},
      {"C:\\D\\CON", SfFileUse::kRead, 6},
      {"C:\\D\\con.txt", SfFileUse::kWrite, 6},
      {"C:\\D\\AUX.DAT", SfFileUse::kAppend, 6},
      {"C:\\D\\PRN", SfFileUse::kDelete, 6},
      {"C:\\D\\NUL.TXT", SfFileUse::kRename, 6},
      {"C:\\D\\COM1", SfFileUse::kWrite, 6},
      {"C:\\D\\COM4.LOG", SfFileUse::kWrite, 6},
      {"C:\\D\\LPT1", SfFileUse::kWrite, 6},
      {"C:\\D\\LPT3.TXT", SfFileUse::kWrite, 6},
      {"C:\\D\\COM5", SfFileUse::kWrite, 0},
      {"C:\\D\\LPT4.TXT", SfFileUse::kWrite, 0},
      {"C:\\D\\CONS.TXT", SfFileUse::kWrite, 0},
      {"C:\\CON\\", SfFileUse::kCreate, 6},
      // Changes stay inside the drive's real folder; reads follow links.
      {"C:\\D\\OUT\\T.TXT", SfFileUse::kRead, 0},
      {"C:\\D\\OUT\\T.TXT", SfFileUse::kWrite, 5},
      {"C:\\D\\OUT\\NEW.TXT", SfFileUse::kAppend, 5},
      {"C:\\D\\OUT\\", SfFileUse::kCreate, 5},
      {"C:\\D\\LINK.TXT", SfFileUse::kRead, 0},
      {"C:\\D\\LINK.TXT", SfFileUse::kWrite, 5},
      {"C:\\D\\LINK.TXT", SfFileUse::kDelete, 5},
      {"C:\\D\\LINK.TXT", SfFileUse::kRename, 5},
      // Never the Windows, system or program folders, but for the records.
      {"W:\\Q4W.INI", SfFileUse::kRead, 0},
      {"W:\\Q4W.INI", SfFileUse::kWrite, 5},
      {"W:\\WIN.INI", SfFileUse::kDelete, 5},
      {"W:\\SYSTEM\\X.DLL", SfFileUse::kWrite, 5},
      {"W:\\NEW\\", SfFileUse::kCreate, 5},
      {"W:\\BIN\\TIVPLY16.EXE", SfFileUse::kRead, 0},
      {"W:\\BIN\\TIVPLY16.EXE", SfFileUse::kRename, 5},
      {"W:\\BIN\\A.TXT", SfFileUse::kWrite, 5},
      {"W:\\REC\\NOTES.TXT", SfFileUse::kWrite, 0},
      {"W:\\REC\\SUB\\", SfFileUse::kCreate, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sffile_check(c.path, c.use), c.code) << c.path << " " << static_cast<int>(c.use);
}

TEST_F(SfFileTest, RecordsKeptInTheWindowsFolderItselfOpenNothingOfIt) {
  for (const char* records : {"W:\\USER.REC", "W:\\SYSTEM\\USER.REC"}) {
    fsp_free(open_current_piece.records);
    open_current_piece.records = nullptr;
    ASSERT_EQ(fsp_new_from_path(records, &open_current_piece.records), 0);
    EXPECT_EQ(sffile_check("W:\\Q4W.INI", SfFileUse::kWrite), 5) << records;
    EXPECT_EQ(sffile_check("W:\\SYSTEM\\X.DLL", SfFileUse::kWrite), 5) << records;
    EXPECT_EQ(sffile_check("W:\\SYSTEM\\X.DLL", SfFileUse::kRead), 0) << records;
  }
}

TEST_F(SfFileTest, ARefusalIsTracedWithItsPathAndCodeAndTouchesNothing) {
  const std::string before = read("Q4W.INI");
  const std::string win_ini = read("WIN.INI");
  std::string out = traced(
      "file", [&] { EXPECT_EQ(call("WriteExtFile(\"W:\\\\Q4W.INI\", \"[Programs]\")"), "i:5"); });
  EXPECT_EQ(out, "file: refused write \"W:\\Q4W.INI\" 5\n");
  EXPECT_EQ(status_, "i:5");
  EXPECT_EQ(read("Q4W.INI"), before);
  check_answers({
      {"AppendExtFile(\"Q:\\\\A.TXT\", \"x\")", "i:3", "i:3"},
      {"DeleteFile(\"C:\\\\D\\\\CON\")", "i:6", "i:6"},
      {"CreateFolder(\"W:\\\\SYSTEM\\\\X\")", "i:5", "i:5"},
      {"RenameFile(\"W:\\\\WIN.INI\", \"OLD.INI\")", "i:5", "i:5"},
      {"RenameFile(\"C:\\\\D\\\\A.TXT\", \"LPT1\")", "i:6", "i:6"},
      {"ReadExtFile(\"\\\\\\\\HOST\\\\S\\\\A.TXT\")", "s:", "i:3"},
      {"Catalog(\"Q:\\\\\")", "s:", "i:3"},
      {"Catalog(\"C:\\\\D\\\\A|*.*\")", "s:", "i:6"},
      {"FileType(\"C:\\\\D\\\\AUX\")", "i:0", "i:0"},
  });
  EXPECT_EQ(read("WIN.INI"), win_ini);
  EXPECT_FALSE(exists("SYSTEM/X"));
}

TEST_F(SfFileTest, ATracedPathShowsItsControlCharactersAsEscapes) {
  std::string out = traced("file", [&] {
    EXPECT_EQ(call("WriteExtFile(\"C:\\\\A\\rfile\\n\xe9.TXT\", \"x\")"), "i:6");
  });
  EXPECT_EQ(out, "file: refused write \"C:\\A\\x0DFILE\\x0A\xc3\x89.TXT\" 6\n");
}

TEST_F(SfFileTest, ReadExtFileKeepsThirtyThousandBytesAndEndsLinesWithCR) {
  put("D/BIG.TXT", std::string(40000, 'b'));
  std::string out = traced("file", [&] {
    const std::string text = call("ReadExtFile(\"C:\\\\D\\\\BIG.TXT\")");
    EXPECT_EQ(text, "s:" + std::string(30000, 'b'));
  });
  EXPECT_EQ(out, "file: read \"C:\\D\\BIG.TXT\" 40000 -> 30000 status 0\n");
  EXPECT_EQ(status_, "i:0");
  // CR LF pairs lose their LF; a lone LF, Ctrl-Z and code-page bytes stay.
  put("D/LINES.TXT", "one\r\ntwo\nthree\r\n\xe9\x1a");
  EXPECT_EQ(call("ReadExtFile(\"C:\\\\D\\\\LINES.TXT\")"), "s:one\rtwo\nthree\r\xe9\x1a");
  EXPECT_EQ(status_, "i:0");
  put("D/EMPTY.TXT", "");
  EXPECT_EQ(call("ReadExtFile(\"C:\\\\D\\\\EMPTY.TXT\")"), "s:");
  EXPECT_EQ(status_, "i:0");
  EXPECT_EQ(call("ReadExtFile(\"C:\\\\D\\\\MISSING.TXT\")"), "s:");
  EXPECT_EQ(status_, "i:2");
  // Downloads are not built: nothing arrives.
  EXPECT_EQ(call("ReadExtFile(\"http://example.com/a.txt\")"), "s:");
  EXPECT_EQ(status_, "i:5006");
  // A path longer than 144 characters is no path.
  EXPECT_EQ(call("ReadExtFile(\"C:\\\\" + std::string(150, 'A') + "\")"), "s:");
  EXPECT_EQ(status_, "i:6");
}

// An empty text names no file, and no records folder for a bare name; a
// folder is no file to read or to write over.
TEST_F(SfFileTest, EmptyPathsAndFoldersAreNoFiles) {
  stdfs::create_directories(disk_ + "/D/SUB");
  put("D/A.TXT", "a");
  const std::vector<Answer> answers = {
      {"ReadExtFile(\"C:\\\\D\\\\SUB\")", "s:", "i:2"},
      {"ReadExtFile(\"\")", "s:", "i:6"},
      {"WriteExtFile(\"C:\\\\D\\\\SUB\", \"x\")", "i:5", "i:5"},
      {"WriteExtFile(\"\", \"x\")", "i:6", "i:6"},
      {"AppendExtFile(\"\", \"x\")", "i:6", "i:6"},
      {"DeleteFile(\"\")", "i:6", "i:6"},
      {"CreateFolder(\"\")", "i:6", "i:6"},
      {"RenameFile(\"C:\\\\D\\\\A.TXT\", \"\")", "i:6", "i:6"},
      {"RenameFile(\"\", \"B.TXT\")", "i:6", "i:6"},
      {"Catalog(\"\")", "s:", "i:6"},
      {"FileType(\"\")", "i:0", "i:0"},
      // A URL is tried before the path's limit.
      {"ReadExtFile(\"http://example.com/" + std::string(150, 'a') + "\")", "s:", "i:5006"},
  };
  for (const bool records : {true, false}) {
    if (!records) {
      fsp_free(open_current_piece.records);
      open_current_piece.records = nullptr;
    }
    check_answers(answers, records ? " with records" : " without records");
  }
  EXPECT_TRUE(stdfs::is_directory(disk_ + "/D/SUB"));
  EXPECT_EQ(entries(disk_ + "/D"), (std::vector<std::string>{"A.TXT", "SUB"}));
  EXPECT_TRUE(stdfs::is_directory(root_ + "/REC"));
  EXPECT_EQ(bytes("D/A.TXT"), "a");
}

TEST_F(SfFileTest, WriteExtFileWritesCRLFAfterEveryLineButTheLastAsANewFile) {
  EXPECT_EQ(call("WriteExtFile(\"C:\\\\D\\\\NEW\\\\OUT.TXT\", \"a\\rb\\r\xe9"
                 "c\")"),
            "i:0");
  EXPECT_EQ(status_, "i:0");
  EXPECT_EQ(bytes("D/NEW/OUT.TXT"),
            "a\r\nb\r\n\xe9"
            "c");
  struct stat info {};
  ASSERT_EQ(::stat((disk_ + "/D/NEW/OUT.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // A longer old file is replaced whole, keeping its permissions; no
  // temporary file is left.
  put("D/OLD.TXT", std::string(100, 'o'));
  ASSERT_EQ(::chmod((disk_ + "/D/OLD.TXT").c_str(), 0604), 0);
  EXPECT_EQ(call("WriteExtFile(\"C:\\\\D\\\\OLD.TXT\", \"x\\r\")"), "i:0");
  EXPECT_EQ(bytes("D/OLD.TXT"), "x\r\n");
  ASSERT_EQ(::stat((disk_ + "/D/OLD.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0604u);
  EXPECT_EQ(entries(disk_ + "/D"), (std::vector<std::string>{"NEW", "OLD.TXT"}));
  EXPECT_EQ(call("WriteExtFile(\"C:\\\\D\\\\OLD.TXT\", \"\")"), "i:0");
  EXPECT_EQ(bytes("D/OLD.TXT"), "");
}

TEST_F(SfFileTest, AWriteThatFailsLeavesTheOldFileWhole) {
  put("D/KEEP.TXT", "old contents");
  fs_test_fail_writes_from(2);
  EXPECT_EQ(call("WriteExtFile(\"C:\\\\D\\\\KEEP.TXT\", \"new\\rcontents\")"), "i:5");
  EXPECT_EQ(status_, "i:5");
  fs_test_fail_writes_from(0);
  EXPECT_EQ(bytes("D/KEEP.TXT"), "old contents");
  EXPECT_EQ(entries(disk_ + "/D"), (std::vector<std::string>{"KEEP.TXT"}));
}

TEST_F(SfFileTest, AppendExtFileWritesOverAnEndMarkAndMakesAMissingFile) {
  put("D/LOG.TXT", "first\r\n\x1a");
  EXPECT_EQ(call("AppendExtFile(\"C:\\\\D\\\\LOG.TXT\", \"second\\rthird\")"), "i:0");
  EXPECT_EQ(status_, "i:0");
  EXPECT_EQ(bytes("D/LOG.TXT"), "first\r\nsecond\r\nthird");
  EXPECT_EQ(call("AppendExtFile(\"C:\\\\D\\\\LOG.TXT\", \"!\")"), "i:0");
  EXPECT_EQ(bytes("D/LOG.TXT"), "first\r\nsecond\r\nthird!");
  EXPECT_EQ(call("AppendExtFile(\"C:\\\\D\\\\FRESH.TXT\", \"a\\r\")"), "i:0");
  EXPECT_EQ(bytes("D/FRESH.TXT"), "a\r\n");
}

// The end is measured in 64 bits (sparse files): a file whose end a seek
// cannot reach is refused with nothing written; an end mark at the last
// place a seek reaches is found, but the file layer writes nothing past
// 2 GB (28); below that the text goes over the mark.
TEST_F(SfFileTest, AppendExtFilePastTwoGigabytes) {
  const struct {
    uintmax_t size;
    bool end_mark;
    const char* result;
    uintmax_t size_after;
  } cases[] = {
      {0x80000000ull + 16, false, "i:5", 0x80000000ull + 16},
      {0x80000000ull, false, "i:5", 0x80000000ull},
      {0x80000000ull, true, "i:28", 0x80000000ull},
      {0x7FFFFFF0ull, true, "i:0", 0x7FFFFFF1ull},
  };
  for (const auto& c : cases) {
    put("D/BIG.TXT", "HEAD");
    stdfs::resize_file(disk_ + "/D/BIG.TXT", c.size);
    if (c.end_mark) {
      std::fstream f(disk_ + "/D/BIG.TXT", std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(c.size - 1));
      f.put('\x1a');
    }
    exvar_set_int(kIcon, 8316, 0, 0);
    EXPECT_EQ(call("AppendExtFile(\"C:\\\\D\\\\BIG.TXT\", \"XY\")"), c.result) << c.size;
    EXPECT_EQ(status_, c.result) << c.size;
    EXPECT_EQ(stdfs::file_size(disk_ + "/D/BIG.TXT"), c.size_after) << c.size;
    std::ifstream in(disk_ + "/D/BIG.TXT", std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    EXPECT_EQ(std::string(head, 4), "HEAD") << c.size;
    if (c.end_mark) {
      in.seekg(static_cast<std::streamoff>(c.size - 1));
      char tail[2] = {};
      in.read(tail, 2);
      EXPECT_EQ(std::string(tail, in.gcount()), c.size_after > c.size ? "XY" : "\x1a") << c.size;
    }
  }
  stdfs::remove(disk_ + "/D/BIG.TXT");
}

TEST_F(SfFileTest, AppendExtFileKeepsWhatDoesNotOpen) {
  // A folder of the name is not removed to make a file in its place.
  stdfs::create_directories(disk_ + "/D/SUB.TXT");
  const std::string result = call("AppendExtFile(\"C:\\\\D\\\\SUB.TXT\", \"x\")");
  EXPECT_NE(result, "i:0");
  EXPECT_EQ("i:" + result.substr(2), status_);
  EXPECT_TRUE(stdfs::is_directory(disk_ + "/D/SUB.TXT"));
  // Nor a file another handle holds.
  put("D/HELD.TXT", "held");
  FileSpecRoot* raw = nullptr;
  ASSERT_EQ(fsp_new_from_path("C:\\D\\HELD.TXT", &raw), 0);
  FileSpecOwner spec(raw);
  const FileHandle held = fs_open(spec.get(), FS_OPEN_READWRITE);
  ASSERT_NE(held, 0u);
  EXPECT_NE(call("AppendExtFile(\"C:\\\\D\\\\HELD.TXT\", \"x\")"), "i:0");
  EXPECT_EQ(fs_close(held), 0);
  EXPECT_EQ(bytes("D/HELD.TXT"), "held");
}

TEST_F(SfFileTest, CatalogListsFilesAndFoldersButNoDotNames) {
  put("D/A.TXT", "a");
  put("D/B.DAT", "b");
  put("D/SUB/C.TXT", "c");
  put("D/.HIDDEN", "h");
  put("D/SUB/.DOT.TXT", "h");
  struct Case {
    const char* text;
    const char* result;
  };
  const Case cases[] = {
      {"Catalog(\"C:\\\\D\")", "s:A.TXT\rB.DAT\rSUB"},
      {"Catalog(\"C:\\\\D\\\\\", \"fd\")", "s:A.TXT\rB.DAT\rSUB"},
      {"Catalog(\"C:\\\\D\", \"F\")", "s:A.TXT\rB.DAT"},
      {"Catalog(\"C:\\\\D\", \"d\")", "s:SUB"},
      {"Catalog(\"C:\\\\D\\\\*.TXT\")", "s:A.TXT"},
      {"Catalog(\"C:\\\\D\\\\SUB\\\\*.*\", \"d\")", "s:"},
      {"Catalog(\"C:\\\\D\\\\SUB\")", "s:C.TXT"},
      // A kinds text without either letter lists neither.
      {"Catalog(\"C:\\\\D\", \"x\")", "s:"},
      {"Catalog(\"C:\\\\D\", \"\")", "s:"},
      // A path naming a file lists that file.
      {"Catalog(\"C:\\\\D\\\\A.TXT\")", "s:A.TXT"},
      {"Catalog(\"C:\\\\D\\\\SUB\\\\C.TXT\", \"f\")", "s:C.TXT"},
      {"Catalog(\"C:\\\\D\\\\A.TXT\", \"d\")", "s:"},
  };
  for (const Case& c : cases) {
    std::string listed = call(c.text);
    // The host gives the names in no set order.
    std::vector<std::string> names;
    size_t start = 2;
    for (size_t cr; (cr = listed.find('\r', start)) != std::string::npos; start = cr + 1)
      names.push_back(listed.substr(start, cr - start));
    if (start < listed.size()) names.push_back(listed.substr(start));
    std::sort(names.begin(), names.end());
    std::string sorted = "s:";
    for (const std::string& n : names) sorted += (sorted.size() > 2 ? "\r" : "") + n;
    EXPECT_EQ(sorted, c.result) << c.text;
    EXPECT_EQ(status_, "i:0") << c.text;
  }
  EXPECT_EQ(call("Catalog(\"C:\\\\NONE\\\\\")"), "s:");
  EXPECT_NE(status_, "i:0");
}

TEST_F(SfFileTest, CatalogHoldsEveryNameOfALongListing) {
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%07d.TXT", i);
    put(std::string("D/") + name, "");
    expected += std::string(expected.empty() ? "" : "\r") + name;
  }
  std::string listed = call("Catalog(\"C:\\\\D\")");
  ASSERT_EQ(listed.size(), expected.size() + 2);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\r'), 299);
  EXPECT_EQ(status_, "i:0");
}

TEST_F(SfFileTest, DeleteFileTakesABareNameInTheRecordsFolderAndOnlyEmptyFolders) {
  write("REC/NOTES.TXT", "n");
  EXPECT_EQ(call("DeleteFile(\"NOTES.TXT\")"), "i:0");
  EXPECT_EQ(status_, "i:0");
  EXPECT_FALSE(exists("REC/NOTES.TXT"));
  EXPECT_EQ(call("DeleteFile(\"NOTES.TXT\", 1)"), "i:2");
  EXPECT_EQ(status_, "i:2");
  put("D/FULL/F.TXT", "f");
  EXPECT_NE(call("DeleteFile(\"C:\\\\D\\\\FULL\")"), "i:0");
  EXPECT_EQ(bytes("D/FULL/F.TXT"), "f");
  stdfs::create_directories(disk_ + "/D/EMPTY");
  EXPECT_EQ(call("DeleteFile(\"C:\\\\D\\\\EMPTY\")"), "i:0");
  EXPECT_FALSE(on_disk("D/EMPTY"));
}

TEST_F(SfFileTest, CreateFolderMakesEveryMissingFolder) {
  EXPECT_EQ(call("CreateFolder(\"C:\\\\D\\\\N1\\\\N2\")"), "i:0");
  EXPECT_EQ(status_, "i:0");
  EXPECT_TRUE(stdfs::is_directory(disk_ + "/D/N1/N2"));
  EXPECT_EQ(call("CreateFolder(\"C:\\\\D\\\\N1\\\\N2\")"), "i:0");
  EXPECT_EQ(call("CreateFolder(\"MINE\")"), "i:0");
  EXPECT_TRUE(stdfs::is_directory(root_ + "/REC/MINE"));
}

TEST_F(SfFileTest, RenameFileKeepsTheFileInItsFolder) {
  put("A/X.TXT", "x");
  stdfs::create_directories(disk_ + "/B");
  EXPECT_EQ(call("RenameFile(\"C:\\\\A\\\\X.TXT\", \"C:\\\\B\\\\Y.TXT\")"), "i:0");
  EXPECT_EQ(status_, "i:0");
  EXPECT_EQ(bytes("A/Y.TXT"), "x");
  EXPECT_FALSE(on_disk("A/X.TXT"));
  EXPECT_FALSE(on_disk("B/Y.TXT"));
  EXPECT_EQ(call("RenameFile(\"C:\\\\A\\\\Y.TXT\", \"Z.TXT\")"), "i:0");
  EXPECT_EQ(bytes("A/Z.TXT"), "x");
  EXPECT_EQ(call("RenameFile(\"C:\\\\A\\\\GONE.TXT\", \"Q.TXT\")"), "i:2");
  EXPECT_EQ(status_, "i:2");
}

TEST_F(SfFileTest, FileTypeAnswersTheKindOrZero) {
  put("D/A.TXT", "a");
  EXPECT_EQ(call("FileType(\"C:\\\\D\")"), "i:1");
  EXPECT_EQ(call("FileType(\"C:\\\\D\\\\A.TXT\")"), "i:9");
  EXPECT_EQ(call("FileType(\"C:\\\\D\\\\NONE.TXT\")"), "i:0");
  EXPECT_EQ(call("FileType(\"C:\\\\" + std::string(150, 'A') + "\")"), "i:0");
}

}  // namespace
}  // namespace pgn_test
