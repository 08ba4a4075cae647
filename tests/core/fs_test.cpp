/*
 * Tests the fs_ file layer and the fsp_ file specs it works on against a real temporary folder
 * mapped as DOS drives. A test names its files through spec(), acts through the fs_ calls and then
 * checks the outcome through the same layer or straight on the host disk with read() and exists().
 * Failures show in return values and in a stored error that fs_take_error() hands out and clears,
 * so an error left untaken would show up in a later check. Drives, current folder and host
 * settings are shared by the whole program, which is why the fixture sets them before starting the
 * layers and puts the settings back afterwards. Later tests add files on a removable drive, a
 * forked process that holds a file open, and a window that answers for its files.
 */
#include "core/files/fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/frame/main.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/text/ini.h"
#include "core/text/strl.h"
#include "resources/player_resources.h"
#include "tests/support/fail_step.h"
#include "win/kernel/atom.h"
#include "win/kernel/config.h"
#include "win/kernel/dos.h"
#include "win/kernel/dospath.h"
#include "win/kernel/files.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

// A course on drive C: (mixed-case host names, as authors leave them), the
// Windows folder W: and a floppy disk A:.
class FsTest : public ::testing::Test {
 protected:
  // The order matters: folders and files come first, then the host settings and drive mappings
  // that point at them, and only then fsp_init and fs_init. TearDown ends the two layers the other
  // way round.
  void SetUp() override {
    char tmpl[] = "/tmp/pgn-fs-XXXXXX";
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
    // not a string literal.
    root_ = ::mkdtemp(tmpl);
    for (const char* d : {"c/Course/Media/Sub", "windows/SYSTEM", "a", "bin"})
      std::filesystem::create_directories(root_ + "/" + d);
    write("c/Course/Media/Intro.wav", "RIFF");
    write("c/Course/Media/loop.WAV", "RIFFRIFF");
    write("c/Course/Media/ReadMe.txt", "hello");
    write("bin/TIVPLY16.EXE", "");
    pgn_player_resources_register();
    win::HostConfig& c = win::host_config();
    c.windows_dir = root_ + "/windows";
    c.system_dir = root_ + "/windows/SYSTEM";
    c.program_path = root_ + "/bin/TIVPLY16.EXE";
    win::drive_map('C', root_ + "/c");
    // The third argument makes the drive removable. Prompts for a disk, temporary closing and the
    // write checks depend on it.
    win::drive_map('A', root_ + "/a", true);
    win::dos_set_current_drive('C');
    win::dos_set_current_dir("C:\\");
    ASSERT_EQ(fsp_init(), 1);
    ASSERT_EQ(fs_init(), 1);
    // Drops an error that starting up may have left, so the first fs_take_error() of a test tells
    // about that test alone.
    fs_take_error();
  }
  void TearDown() override {
    // Specs are freed here and not left to the member's destructor, which would run after
    // fsp_term().
    specs_.clear();
    fs_term();
    fsp_term();
    ini_term();
    win::drive_unmap('A');
    win::drive_unmap('C');
    win::host_config() = saved_;
    std::filesystem::remove_all(root_);
  }

  std::string host(const std::string& rel) const { return root_ + "/" + rel; }
  // Takes the host's spelling of the name, and the parent folder must exist already. Old content
  // is replaced, and the temporary stream closes at the end of the statement, so the data can be
  // read as soon as this returns.
  void write(const std::string& rel, const std::string& data) const {
    std::ofstream(host(rel), std::ios::binary) << data;
  }
  // A missing file reads as an empty string; use exists() to tell the two apart.
  std::string read(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(host(rel)); }

  // Specs made here are freed after the test.
  FileSpecRoot* spec(const char* path) {
    FileSpecRoot* s = nullptr;
    EXPECT_EQ(fsp_new_from_path(path, &s), 0) << path;
    // The fixture owns the spec from here on, so a test must not pass it to fsp_free. Specs that
    // other fs_ or fsp_ calls hand out are freed by the test itself.
    specs_.emplace_back(s);
    return s;
  }
  // The buffer starts zeroed, so the answer is an empty string if no path is written.
  std::string path_of(const FileSpecRoot* s) {
    char buf[FSP_PATH_MAX] = {};
    fsp_get_path(s, buf, sizeof buf);
    return buf;
  }

  struct Freed {
    void operator()(FileSpecRoot* s) const { fsp_free(s); }
  };
  std::vector<std::unique_ptr<FileSpecRoot, Freed>> specs_;
  std::string root_;
  // Copied while the fixture is constructed, before SetUp changes the settings, so TearDown can
  // restore what was there.
  win::HostConfig saved_ = win::host_config();
};

TEST_F(FsTest, ReadsWritesAndSeeksAcross64K) {
  FileSpecRoot* s = spec("c:\\course\\DATA\\big.dat");
  ASSERT_EQ(fs_create(s), 0);  // makes the folder too
  // The existing folder is matched without regard to case and keeps its host name Course, while
  // the new file gets its name in capitals.
  EXPECT_TRUE(exists("c/Course/DATA/BIG.DAT"));
  FileHandle h = fs_open(s, FS_OPEN_READWRITE);
  ASSERT_NE(h, 0u);
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // The last two arguments are the origin and the offset: origin 0 is the start, 1 the current
  // position, 2 the end. fs_seek takes them the other way round, offset first.
  EXPECT_EQ(fs_write(h, data.data(), 70000, 0, 0), 70000);
  EXPECT_EQ(fs_get_length(h), 70000);
  uint8_t got[20];
  // Bytes 65530 to 65549, so one read spans the 65536 boundary. It leaves the position at 65550,
  // from which the next read skips 2.
  EXPECT_EQ(fs_read(h, got, 20, 0, 65530), 20);
  EXPECT_EQ(std::memcmp(got, &data[65530], 20), 0);
  EXPECT_EQ(fs_read(h, got, 4, 1, 2), 4);  // from the current position, 65552
  EXPECT_EQ(std::memcmp(got, &data[65552], 4), 0);
  EXPECT_EQ(fs_read(h, got, 20, 2, -10), 10);  // only ten are left before the end
  // Offset 0 from the end appends: 70000 + 3 = 70003.
  EXPECT_EQ(fs_write(h, "END", 3, 2, 0), 3);
  EXPECT_EQ(fs_get_length(h), 70003);
  EXPECT_EQ(fs_seek(h, -1, 0), -1);
  // The first argument tells fs_commit to skip the flush, as for a handle whose file is closed for
  // the moment. It is 0 here, so the flush happens.
  fs_commit(fs_is_virtual(h), h);
  fs_close(h);
  EXPECT_EQ(fs_get_file_size(s), 70003);
  EXPECT_EQ(read("c/Course/DATA/BIG.DAT").substr(70000), "END");
}

// The codes tell the causes apart: 2 for a missing file, 3 for a missing folder, 6 for a name that
// does not fit the DOS 8.3 form or for no spec at all.
TEST_F(FsTest, OpensFailWithTheLayersCodes) {
  EXPECT_EQ(fs_open(spec("C:\\COURSE\\NONE.DAT"), FS_OPEN_READ), 0u);
  EXPECT_EQ(fs_take_error(), 2);
  EXPECT_EQ(fs_open(spec("C:\\NOFOLDER\\NONE.DAT"), FS_OPEN_READ), 0u);
  EXPECT_EQ(fs_take_error(), 3);
  EXPECT_EQ(fs_open(spec("C:\\COURSE\\NAMETOOLONGFOR.DOS"), FS_OPEN_READ), 0u);
  EXPECT_EQ(fs_take_error(), 6);
  EXPECT_EQ(fs_open(nullptr, FS_OPEN_READ), 0u);
  EXPECT_EQ(fs_take_error(), 6);
  // A URL is fetched by the web layer, never opened as a disk file.
  FileSpecRoot* url = fsp_inet_new("http://server/course/intro.wav");
  EXPECT_EQ(fs_open(url, FS_OPEN_READ), 0u);
  EXPECT_EQ(fs_take_error(), 2);
  EXPECT_EQ(fs_exists(url), 0);
  fsp_free(url);
  // The error of the failed open was taken above, so 0 here shows that fs_exists answers "no"
  // without storing an error.
  EXPECT_EQ(fs_take_error(), 0);
}

// fs_open always denies others writing; compatibility mode mixes only with
// itself.
TEST_F(FsTest, ShareModesOfOpensAndTheirConflicts) {
  struct Case {
    win::UINT held;  // an open already made in this program
    uint16_t mode;
    bool opens;
  };
  // Both sides must agree: neither may ask for access the other denies. In the third row the
  // holder denies nothing but can write, which fs_open refuses to share, so the open fails. In the
  // fifth the roles are swapped: the holder only reads and denies nothing, so fs_open may write.
  // The last two rows hold the file in compatibility mode, which goes with FS_OPEN_COMPAT_READ and
  // not with FS_OPEN_READ.
  const Case cases[] = {
      {win::OF_READ | win::OF_SHARE_DENY_NONE, FS_OPEN_READ, true},
      {win::OF_READ | win::OF_SHARE_DENY_WRITE, FS_OPEN_READ, true},
      {win::OF_READWRITE | win::OF_SHARE_DENY_NONE, FS_OPEN_READ, false},
      {win::OF_READ | win::OF_SHARE_DENY_WRITE, FS_OPEN_READWRITE, false},
      {win::OF_READ | win::OF_SHARE_DENY_NONE, FS_OPEN_WRITE, true},
      {win::OF_READ | win::OF_SHARE_DENY_READ, FS_OPEN_READ, false},
      {win::OF_READ | win::OF_SHARE_EXCLUSIVE, FS_OPEN_READ, false},
      {win::OF_READ | win::OF_SHARE_DENY_NONE, FS_OPEN_COMPAT_READ, false},
      {win::OF_READ, FS_OPEN_COMPAT_READ, true},
      {win::OF_READ, FS_OPEN_READ, false},
  };
  FileSpecRoot* s = spec("C:\\COURSE\\MEDIA\\README.TXT");
  for (const Case& c : cases) {
    win::OFSTRUCT of{};
    // The holder opens through OpenFile directly, because fs_open could not produce all these
    // share modes.
    win::HFILE held = win::OpenFile("C:\\COURSE\\MEDIA\\README.TXT", &of, c.held);
    ASSERT_NE(held, win::HFILE_ERROR);
    FileHandle h = fs_open(s, c.mode);
    EXPECT_EQ(h != 0, c.opens) << std::hex << c.held << " then " << c.mode;
    // 32 is the sharing violation. Taking the error also clears it for the next row.
    EXPECT_EQ(fs_take_error(), c.opens ? 0 : 32) << std::hex << c.held << " then " << c.mode;
    if (h) fs_close(h);
    win::_lclose(held);
  }
}

TEST_F(FsTest, SetLengthCutsAndExtendsExactly) {
  struct Case {
    int32_t from, to;
  };
  FileSpecRoot* s = spec("C:\\COURSE\\LEN.DAT");
  // In turn: a cut to part of the file, a cut to nothing, growth past the end, and a length that
  // is already right.
  for (Case c : {Case{1000, 512}, Case{1000, 0}, Case{10, 4096}, Case{256, 256}}) {
    // Rewritten each round, since the round before left the file at another length.
    write("c/Course/LEN.DAT", std::string(static_cast<size_t>(c.from), 'x'));
    FileHandle h = fs_open(s, FS_OPEN_READWRITE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(fs_set_length(h, c.to), c.to);
    // Closed before the host file is read, so the size checked is the final one.
    fs_close(h);
    std::string data = read("c/Course/LEN.DAT");
    EXPECT_EQ(data.size(), static_cast<size_t>(c.to)) << c.from << " to " << c.to;
    // For 10 to 4096, bytes 10 to 4095 are new and must not repeat the old data. What they hold
    // instead is not checked.
    if (c.to > c.from) {
      EXPECT_EQ(data.substr(static_cast<size_t>(c.from)).find('x'), std::string::npos);
    }
  }
  FileHandle h = fs_open(s, FS_OPEN_READ);
  EXPECT_EQ(fs_set_length(h, 1), -1);  // not open for writing
  fs_close(h);
  // The position stays where it was.
  h = fs_open(s, FS_OPEN_READWRITE);
  EXPECT_EQ(fs_seek(h, 2, 0), 2);
  EXPECT_EQ(fs_set_length(h, 100), 100);
  // Moving by 0 from the current position is how the position is asked for. It is still 2 although
  // the file grew to 100 bytes.
  EXPECT_EQ(fs_seek(h, 0, 1), 2);
  fs_close(h);
}

TEST_F(FsTest, FindsEntriesByPatternWithFoldersMarked) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;  // "name/" for a folder
  };
  // Entries must come in exactly this order, as the lists are compared whole. Five question marks
  // accept names of up to five characters: INTRO, LOOP and SUB pass, README with six does not.
  const Case cases[] = {
      {"*.wav", {"INTRO.WAV", "LOOP.WAV"}},
      {"*.*", {"./", "../", "INTRO.WAV", "LOOP.WAV", "README.TXT", "SUB/"}},
      {"?????.*", {"./", "../", "INTRO.WAV", "LOOP.WAV", "SUB/"}},  // "?" also matches no character
      {"NONE.*", {}},
  };
  FileSpecRoot* dir = spec("C:\\Course\\Media\\");
  // One spec receives each entry in turn, so its name must be copied out before the next
  // fs_find_next.
  FileSpecRoot* out = spec("");
  for (const Case& c : cases) {
    int16_t first = fs_find_first(dir, c.pattern);
    EXPECT_EQ(first == 0, !c.names.empty()) << c.pattern;
    std::vector<std::string> names;
    int16_t is_dir = 0;
    // No search handle is passed: fs_find_next goes on with the search started last, so two
    // searches cannot be interleaved.
    while (fs_find_next(out, &is_dir)) {
      char name[16] = {};
      fsp_get_name(out, name, sizeof name);
      names.push_back(std::string(name) + (is_dir ? "/" : ""));
      char folder[FSP_PATH_MAX] = {};
      fsp_get_dir(out, folder, sizeof folder);
      EXPECT_STREQ(folder, "C:\\Course\\Media\\");
    }
    EXPECT_EQ(names, c.names) << c.pattern;
  }
  // A file spec's own name is its pattern.
  EXPECT_EQ(fs_find_in_dir(spec("C:\\COURSE\\MEDIA\\LOOP.*")), 0);
  // Starts as 1 so that the check for 0 below proves the call sets it for a plain file.
  int16_t is_dir = 1;
  ASSERT_EQ(fs_find_next(out, &is_dir), 1);
  EXPECT_EQ(path_of(out), "C:\\COURSE\\MEDIA\\LOOP.WAV");
  EXPECT_EQ(is_dir, 0);
  EXPECT_EQ(fs_find_next(out, &is_dir), 0);
  EXPECT_EQ(fs_find_first(spec("C:\\COURSE\\NAMETOOLONGFOR.DOS"), "*.*"), 6);
  // A file spec that cannot take the name found is told of no file.
  MemBlockRef block = mem_alloc(4, MEM_MOVABLE);
  FileSpecRoot* memory = fsp_memory_new(block, 4, 4);
  ASSERT_EQ(fs_find_in_dir(spec("C:\\COURSE\\MEDIA\\LOOP.*")), 0);
  // 0 is also the answer at the end of a search, so only the stored error tells that an entry was
  // found but could not be handed over.
  EXPECT_EQ(fs_find_next(memory, &is_dir), 0);
  EXPECT_EQ(fs_get_error(), ERR_BAD_INDEX);
  fsp_free(memory);
  // Freeing a memory spec leaves its block alone; the block is released separately.
  mem_free(block);
}

TEST_F(FsTest, DeletesAndRenamesFilesAndFolders) {
  EXPECT_EQ(fs_rename(spec("C:\\COURSE\\MEDIA\\README.TXT"), spec("C:\\COURSE\\NOTES.TXT")), 0);
  // The rename moved the file from MEDIA to its parent folder with its content intact.
  EXPECT_EQ(read("c/Course/NOTES.TXT"), "hello");
  // Never over an existing file.
  EXPECT_EQ(fs_rename(spec("C:\\COURSE\\NOTES.TXT"), spec("C:\\COURSE\\MEDIA\\INTRO.WAV")), 5);
  EXPECT_EQ(fs_rename(spec("C:\\COURSE\\GONE.TXT"), spec("C:\\COURSE\\X.TXT")), 2);
  EXPECT_EQ(fs_take_error(), 2);  // the run-time's ENOENT
  EXPECT_EQ(fs_delete(spec("C:\\COURSE\\NOTES.TXT")), 0);
  EXPECT_FALSE(exists("c/Course/NOTES.TXT"));
  EXPECT_EQ(fs_delete(spec("C:\\COURSE\\NOTES.TXT")), 2);  // ENOENT
  EXPECT_EQ(fs_delete(spec("C:\\COURSE\\MEDIA")), 13);     // a folder with files: EACCES
  // fs_delete removes folders too, provided they are empty, as SUB is.
  EXPECT_EQ(fs_delete(spec("C:\\COURSE\\MEDIA\\SUB")), 0);
  EXPECT_FALSE(exists("c/Course/Media/Sub"));
}

// A flush or a close that fails is an error: 28 on a full disk, else the
// run-time's number of the system's error.
TEST_F(FsTest, CommitsAndClosesAnswerTheirFailures) {
  FileHandle h = fs_open(spec("C:\\COURSE\\MEDIA\\README.TXT"), FS_OPEN_READWRITE);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(fs_commit(0, h), 0);
  // A full disk keeps its own number, 28. EIO must not come through as the host's 5 but is turned
  // into 13.
  for (auto [error, answer] : {std::pair{ENOSPC, 28}, std::pair{EIO, 13}}) {
    FailStep fail(1, error);
    EXPECT_EQ(fs_commit(0, h), answer) << error;
    EXPECT_EQ(fs_get_error(), answer) << error;
  }
  EXPECT_EQ(fs_commit(1, h), 0);  // skipped
  {
    FailStep fail(1, EIO);
    EXPECT_EQ(fs_close(h), 13);
  }
  // The failed close above still gave the handle up, so a caller must not retry a close: the
  // number is no longer known.
  EXPECT_EQ(fs_close(h), FS_ERR_NOT_FOUND);  // gone all the same
  // The file can be opened again, so the failed close left no share lock behind.
  EXPECT_EQ(fs_can_open(spec("C:\\COURSE\\MEDIA\\README.TXT"), 0), 1);
  // A memory file has nothing to flush.
  MemBlockRef block = mem_alloc(4, MEM_MOVABLE);
  FileSpecRoot* m = fsp_memory_new(block, 4, 4);
  FileHandle mh = fs_open(m, FS_OPEN_READWRITE);
  ASSERT_NE(mh, 0u);
  EXPECT_EQ(fs_commit(0, mh), 0);
  EXPECT_EQ(fs_close(mh), 0);
  fsp_free(m);
  mem_free(block);
}

// fs_replace flushes the new file before it takes the old one's place. The steps below check that
// success consumes the new file and that a failure changes neither.
TEST_F(FsTest, ReplacePutsAWholeFileInPlace) {
  write("c/Course/new.tmp", "new");
  EXPECT_EQ(fs_replace(spec("C:\\COURSE\\NEW.TMP"), spec("C:\\COURSE\\MEDIA\\README.TXT")), 0);
  // The target is still found under its mixed-case host name, now with the new content.
  EXPECT_EQ(read("c/Course/Media/ReadMe.txt"), "new");
  EXPECT_FALSE(exists("c/Course/new.tmp"));
  write("c/Course/new.tmp", "newer");
  {
    FailStep fail(1, ENOSPC);  // the new file's flush
    EXPECT_EQ(fs_replace(spec("C:\\COURSE\\NEW.TMP"), spec("C:\\COURSE\\MEDIA\\README.TXT")), 28);
  }
  // Both files are as they were before the failed flush, so the old data is not lost and the
  // replacement can be tried again.
  EXPECT_EQ(read("c/Course/Media/ReadMe.txt"), "new");
  EXPECT_EQ(read("c/Course/new.tmp"), "newer");
  EXPECT_EQ(fs_replace(spec("C:\\COURSE\\NEW.TMP"), spec("C:\\COURSE\\MEDIA")), 13);
  EXPECT_EQ(fs_replace(spec("C:\\COURSE\\GONE.TMP"), spec("C:\\COURSE\\X.TXT")), 2);
}

TEST_F(FsTest, MakesTheFoldersAlongAPath) {
  // What follows the last backslash is the file's name and is not made. A and B are created, and
  // the "." between them adds nothing.
  EXPECT_EQ(fs_make_dirs(spec("C:\\A\\.\\B\\FILE.TXT")), 0);
  EXPECT_TRUE(std::filesystem::is_directory(host("c/A/B")));
  // The closing backslash makes B a folder here as well. Folders that exist already count as
  // success.
  EXPECT_EQ(fs_make_dirs(spec("C:\\A\\B\\")), 0);  // all there already
  // Relative folders are the current piece's, else the current folder's.
  win::dos_set_current_dir("C:\\COURSE");
  EXPECT_EQ(fs_make_dirs(spec("NEW\\DEEP\\X.DAT")), 0);
  EXPECT_TRUE(std::filesystem::is_directory(host("c/Course/NEW/DEEP")));
  // A file in the way of a folder.
  EXPECT_NE(fs_make_dirs(spec("C:\\COURSE\\MEDIA\\INTRO.WAV\\X\\Y.DAT")), 0);
}

TEST_F(FsTest, SearchesAlongListsAndPlaces) {
  FileSpecRoot* found = nullptr;
  FileSpecRoot* loop = spec("LOOP.WAV");
  EXPECT_EQ(fs_find_on_path(loop, "C:\\NONE;;c:\\course\\media\\", &found), 1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(path_of(found), "c:\\course\\media\\LOOP.WAV");
  // A spec that was found belongs to the caller. The pointer is cleared so that the later checks
  // for "not found" can see it stay null.
  fsp_free(found);
  found = nullptr;
  // An empty item is the current folder.
  win::dos_set_current_dir("C:\\COURSE\\MEDIA");
  EXPECT_EQ(fs_find_on_path(loop, "C:\\NONE;", &found), 1);
  fsp_free(found);
  found = nullptr;
  // The semicolon at the end adds the current folder as a last item, so both places are searched
  // before the answer is 0.
  EXPECT_EQ(fs_find_on_path(spec("MISSING.WAV"), "C:\\COURSE\\MEDIA;", &found), 0);
  EXPECT_EQ(found, nullptr);
  // The Windows folder, then the system folder.
  write("windows/SYSTEM/Helper.dll", "MZ");
  EXPECT_EQ(fs_find_in_places(spec("HELPER.DLL"), &found), 1);
  ASSERT_NE(found, nullptr);
  char dir[FSP_PATH_MAX] = {};
  fsp_get_dir(found, dir, sizeof dir);
  char system[FSP_PATH_MAX] = {};
  // The expected folder is asked of the ini layer, so the test does not depend on how the host
  // path is mapped to a DOS one.
  ini_system_folder(system, sizeof system);
  EXPECT_STREQ(dir, system);
  fsp_free(found);
  found = nullptr;
  EXPECT_EQ(fs_find_in_places(spec("MISSING.DLL"), &found), 0);
  EXPECT_EQ(found, nullptr);
}

TEST_F(FsTest, FileKindsByExtension) {
  write("c/Course/piece.q4r", "");
  write("c/Course/Piece.Q4P", "");
  write("c/Course/odd.xyz", "");
  write("c/Course/plain", "");
  struct Case {
    const char* path;
    int16_t kind;
  };
  // The extension is matched without regard to case, but only for a file that exists: GONE.WAV is
  // no sound. A folder is told by its entry on the disk, while the root of a drive gives
  // FILE_KIND_NONE.
  const Case cases[] = {
      {"C:\\COURSE\\PIECE.Q4R", FILE_KIND_PACKAGED},
      {"C:\\COURSE\\PIECE.Q4P", FILE_KIND_PIECE},
      {"C:\\COURSE\\ODD.XYZ", FILE_KIND_OTHER},
      {"C:\\COURSE\\PLAIN", FILE_KIND_OTHER},
      {"C:\\COURSE\\MEDIA\\LOOP.WAV", FILE_KIND_SOUND},
      {"C:\\COURSE\\MEDIA", FILE_KIND_DIRECTORY},
      {"C:\\", FILE_KIND_NONE},
      {"C:\\COURSE\\GONE.WAV", FILE_KIND_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(fs_file_kind(spec(c.path)), c.kind) << c.path;
}

TEST_F(FsTest, MemoryFilesGrowAndTellTheirSpec) {
  MemBlockRef block = mem_alloc(8, MEM_MOVABLE);
  mem_copy(block, "abcdefgh", 8);
  FileSpecRoot* m = fsp_memory_new(block, 8, 8);
  ASSERT_NE(m, nullptr);
  FileHandle a = fs_open(m, FS_OPEN_READWRITE);
  FileHandle b = fs_open(m, FS_OPEN_READ);
  // Memory files get handles from 0x10001 up, apart from the 0x8000 range of files closed for the
  // moment.
  EXPECT_EQ(a, 0x10001u);
  EXPECT_EQ(b, 0x10002u);
  fs_close(b);
  char got[16] = {};
  // Only bytes 6 and 7 of the eight are left, so two arrive. The zeroed buffer ends the string.
  EXPECT_EQ(fs_read(a, got, 16, 0, 6), 2);
  EXPECT_STREQ(got, "gh");
  // The length is 8, and a seek beyond it is refused rather than growing the file.
  EXPECT_EQ(fs_seek(a, 9, 0), -1);
  EXPECT_EQ(fs_take_error(), 22);
  std::string big(70000, 'z');
  EXPECT_EQ(fs_write(a, big.data(), 70000, 2, 0), 70000);
  // 8 + 70000 bytes. Growing may move the data, so the block allocated at the top must not be used
  // or freed from here on.
  EXPECT_EQ(fs_get_length(a), 70008);
  EXPECT_EQ(fs_read(a, got, 4, 0, 4), 4);
  EXPECT_EQ(std::string(got, 4), "efgh");
  EXPECT_EQ(fs_set_length(a, 4), 4);
  fs_close(a);
  // The file spec holds the data that was written, wherever its block went.
  MemBlockRef now = nullptr;
  int32_t length = 0, capacity = 0;
  // Asks the spec for the block it holds now. Cutting the length to 4 did not shrink the capacity,
  // which still covers the 70008 bytes written before.
  fsp_get_memory(m, &now, &length, &capacity);
  EXPECT_EQ(length, 4);
  EXPECT_GE(capacity, 70008);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(now), 4), "abcd");
  EXPECT_EQ(fs_seek(a, 0, 0), -1);  // closed
  EXPECT_EQ(fs_take_error(), 2);
  // Two handles of one file spec: what one grows (and moves), the other reads.
  FileHandle c = fs_open(m, FS_OPEN_READWRITE);
  FileHandle d = fs_open(m, FS_OPEN_READ);
  std::string more(200000, 'y');
  // Written from offset 4, so the length becomes 4 + 200000 = 200004. The second handle sees it
  // because both work on the spec's current block, not on a copied address.
  EXPECT_EQ(fs_write(c, more.data(), 200000, 0, 4), 200000);
  EXPECT_EQ(fs_get_length(d), 200004);
  EXPECT_EQ(fs_read(d, got, 3, 0, 199000), 3);
  EXPECT_EQ(std::string(got, 3), "yyy");
  fs_close(c);
  fs_close(d);
  fsp_get_memory(m, &now, &length, &capacity);
  EXPECT_EQ(length, 200004);
  mem_free(now);
  // Detaches the block just freed. A memory spec without a block opens like a missing file, with
  // error 2, until fs_create gives it a new, empty one.
  fsp_set_memory(m, nullptr, 0, 16);
  EXPECT_EQ(fs_open(m, FS_OPEN_READ), 0u);
  EXPECT_EQ(fs_take_error(), 2);
  EXPECT_EQ(fs_create(m), 0);
  fsp_get_memory(m, &now, &length, &capacity);
  EXPECT_NE(now, nullptr);
  EXPECT_EQ(length, 0);
  mem_free(now);
  fsp_free(m);
}

// The standard handles are the program's own: the test runs in a child.
TEST_F(FsTest, NoHandleIsZero) {
  // Handle 0 would look like a failed open, so fs_open must step past it when DOS hands it out.
  // The child shows this by closing 0 first and then checking both the handle it gets and that 0
  // is free again.
  pid_t pid = ::fork();
  if (pid == 0) {
    win::_lclose(0);  // DOS handle 0 is now free for the next file
    FileHandle h = fs_open(spec("C:\\COURSE\\MEDIA\\README.TXT"), FS_OPEN_READWRITE);
    char got[6] = {};
    // Failed assertions in the child would not reach the parent's results, so the outcome is
    // gathered here and sent back as the exit status. Leaving through _exit skips TearDown, which
    // would delete the folder the parent still uses.
    bool ok = h != 0 && fs_read(h, got, 5, 0, 0) == 5 && std::strcmp(got, "hello") == 0;
    win::OFSTRUCT of{};
    // Handle 0 was given back.
    ok = ok && win::OpenFile("C:\\COURSE\\MEDIA\\INTRO.WAV", &of, win::OF_READ) == 0;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FsTest, WritableAndRemovableChecks) {
  EXPECT_EQ(fs_drive_type(spec("A:\\X.DAT")), win::DRIVE_REMOVABLE);
  EXPECT_EQ(fs_drive_type(spec("C:\\X.DAT")), win::DRIVE_FIXED);
  // A spec without a drive letter has no drive type.
  EXPECT_EQ(fs_drive_type(spec("X.DAT")), 0);
  EXPECT_EQ(fs_check_writable(spec("C:\\X.DAT")), 0);
  EXPECT_EQ(fs_prepare_removable(spec("A:\\SAVE\\REC.DAT"), 1, 1), 0);
  EXPECT_TRUE(exists("a/SAVE/REC.DAT"));
  EXPECT_EQ(fs_prepare_removable(spec("C:\\SAVE\\REC.DAT"), 1, 1), 0);  // fixed: nothing
  EXPECT_FALSE(exists("c/SAVE"));
  // Taking the write permission from the host folder makes drive A: act like a write-protected
  // disk.
  std::filesystem::permissions(host("a"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  if (::access(host("a").c_str(), W_OK) != 0) {  // not when the tests run as root
    // fs_check_writable answers just yes or no and stores the code 500, while fs_prepare_removable
    // returns the code itself.
    EXPECT_EQ(fs_check_writable(spec("A:\\X.DAT")), 1);
    EXPECT_EQ(fs_take_error(), 500);
    EXPECT_EQ(fs_prepare_removable(spec("A:\\X.DAT"), 0, 0), 500);
  }
  // Must be put back before TearDown, which has to delete what is inside the folder.
  std::filesystem::permissions(host("a"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  win::drive_unmap('Q');
  EXPECT_EQ(fs_volume_ok(spec("Q:\\X.DAT")), 0);
  EXPECT_EQ(fs_make_dirs(spec("Q:\\X\\Y.DAT")), 2);
}

TEST_F(FsTest, ProgramAndCurrentFolders) {
  FileSpecRoot* program = nullptr;
  ASSERT_EQ(fs_program_spec(&program), 0);
  char name[16] = {};
  fsp_get_name(program, name, sizeof name);
  EXPECT_STREQ(name, "TIVPLY16.EXE");
  fsp_free(program);
  program = nullptr;
  ASSERT_EQ(fs_program_dir_spec(&program), 0);
  // The spec of a folder has no name part, and fsp_get_name answers 2 for it.
  EXPECT_EQ(fsp_get_name(program, name, sizeof name), 2);
  fsp_free(program);
  FileSpecRoot* media = spec("C:\\COURSE\\MEDIA\\");
  EXPECT_EQ(fs_chdir(media), 0);
  FileSpecRoot* cwd = spec("");
  EXPECT_EQ(fs_get_cwd(0, cwd), 0);
  EXPECT_EQ(path_of(cwd), "C:\\COURSE\\MEDIA\\");
  EXPECT_EQ(fs_chdir(spec("C:\\")), 0);
  // Drives count from 1 for A:, so 3 is C:. The 0 used above means the current drive.
  EXPECT_EQ(fs_get_cwd(3, cwd), 0);
  EXPECT_EQ(path_of(cwd), "C:\\");
  EXPECT_EQ(fs_chdir(spec("C:\\NONE\\")), 3);
}

// --- Removable disks ----------------------------------------------------------------

class FsRemovableTest : public FsTest {
 protected:
  void SetUp() override {
    // Must come first: it makes the folder behind drive A: that the files below go into.
    FsTest::SetUp();
    write("a/Lesson1.dat", "first lesson");
    write("a/Lesson2.dat", "second");
    write("a/Lesson3.dat", "third");
  }
  FileHandle open_on_a(const char* name) {
    FileHandle h = fs_open(spec(name), FS_OPEN_READ);
    EXPECT_NE(h, 0u) << name;
    return h;
  }
};

// fs_temp_close closes the real file and answers a virtual handle, numbered from 0x8000 with the
// lowest free number first. fs_reopen turns it back into a real one and frees the number.
TEST_F(FsRemovableTest, FilesCloseBetweenUsesAndReopen) {
  FileHandle one = fs_temp_close(open_on_a("A:\\LESSON1.DAT"));
  FileHandle two = fs_temp_close(open_on_a("A:\\LESSON2.DAT"));
  FileHandle three = fs_temp_close(open_on_a("A:\\LESSON3.DAT"));
  EXPECT_EQ(one, 0x8000u);
  EXPECT_EQ(two, 0x8001u);
  EXPECT_EQ(three, 0x8002u);
  EXPECT_EQ(fs_is_virtual(two), 1);
  // The length of a file closed for the moment can still be asked for by its virtual handle.
  EXPECT_EQ(fs_get_length(one), 12);
  // The file is really closed: the disk's folder can be changed meanwhile.
  EXPECT_FALSE(win::dos_file_in_use(host("a/Lesson1.dat")));
  FileHandle reopened = fs_reopen(two);
  ASSERT_NE(reopened, 0u);
  EXPECT_EQ(fs_is_virtual(reopened), 0);
  char got[8] = {};
  EXPECT_EQ(fs_read(reopened, got, 6, 0, 0), 6);
  EXPECT_STREQ(got, "second");
  // 0x8001 is free again and goes to the next file closed for the moment.
  FileHandle again = fs_temp_close(reopened);
  EXPECT_EQ(again, 0x8001u);
  fs_close(one);  // and 0x8000 once its file is closed
  EXPECT_EQ(fs_temp_close(open_on_a("A:\\LESSON1.DAT")), 0x8000u);
  fs_close(0x8000);
  fs_close(again);
  fs_close(three);
  // Files on fixed disks stay open.
  FileHandle fixed = fs_open(spec("C:\\COURSE\\MEDIA\\README.TXT"), FS_OPEN_READ);
  // The same handle comes back, so a caller can use the pair fs_temp_close and fs_reopen without
  // asking what kind of drive the file is on.
  EXPECT_EQ(fs_temp_close(fixed), fixed);
  fs_close(fixed);
  EXPECT_EQ(fs_temp_close(0x1234), 0u);
  EXPECT_EQ(fs_take_error(), 22);
  EXPECT_EQ(fs_reopen(fixed), fixed);
}

TEST_F(FsRemovableTest, CloseFilesSettingKeepsThemOpen) {
  write("windows/Q4W.INI", "[Preferences]\r\nCloseFiles=0\r\n");
  ASSERT_EQ(ini_init(), 1);
  FileHandle h = open_on_a("A:\\LESSON1.DAT");
  // With CloseFiles=0 even a file on a removable drive keeps its real handle.
  EXPECT_EQ(fs_temp_close(h), h);
  fs_close(h);
}

// Trace lines of the window channel, for the dialogs shown.
class WindowTrace {
 public:
  // Tracing is on for the lifetime of the object, so an early return from a test cannot leave it
  // on.
  WindowTrace() { win::trace_enable("window"); }
  ~WindowTrace() { win::trace_disable("window"); }
};

TEST_F(FsRemovableTest, AMissingDiskAsksForItUntilCancelled) {
  FileHandle v = fs_temp_close(open_on_a("A:\\LESSON1.DAT"));
  ASSERT_EQ(v, 0x8000u);
  // The disk is taken out; the learner presses Enter (OK) once, then Escape.
  std::filesystem::rename(host("a"), host("a-out"));
  std::filesystem::create_directories(host("a"));
  // Enter makes fs_reopen look again, which fails and brings the dialog back; Escape then ends the
  // wait. The keys must be set up before fs_reopen runs, as it does not return while the dialog is
  // up.
  win::UserTestHost screen("key enter\nkey escape\n");
  ASSERT_TRUE(screen.ok());
  testing::internal::CaptureStderr();
  {
    WindowTrace trace;
    EXPECT_EQ(fs_reopen(v), 0u);
  }
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_EQ(fs_take_error(), 2);
  size_t first = lines.find("dialog 1101");
  ASSERT_NE(first, std::string::npos) << lines;
  EXPECT_NE(lines.find("Cannot find LESSON1.DAT, Please insert in drive A:"), std::string::npos)
      << lines;
  // The handle stays: with the disk back, the file opens.
  std::filesystem::remove_all(host("a"));
  std::filesystem::rename(host("a-out"), host("a"));
  // The cancelled attempt did not use up the virtual handle, so the same number works once the
  // file is back.
  FileHandle h = fs_reopen(v);
  ASSERT_NE(h, 0u);
  char got[6] = {};
  EXPECT_EQ(fs_read(h, got, 5, 0, 0), 5);
  EXPECT_STREQ(got, "first");
  fs_close(h);
}

TEST_F(FsRemovableTest, AnotherFileInItsPlaceIsNotTheFile) {
  FileHandle v = fs_temp_close(open_on_a("A:\\LESSON2.DAT"));
  FileHandle w = fs_temp_close(open_on_a("A:\\LESSON3.DAT"));
  // Grows the file from 6 to 21 bytes, so the size alone shows that it is not the file that was
  // closed.
  write("a/Lesson2.dat", "another disk's lesson");  // another size
  // The first entry leaves the access time alone; the second sets the modification time.
  struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ::utimensat(AT_FDCWD, host("a/Lesson3.dat").c_str(), later, 0);  // the same size, another time
  // One Escape for each of the two dialogs, as each failed fs_reopen asks for the disk.
  win::UserTestHost screen("key escape\nkey escape\n");
  ASSERT_TRUE(screen.ok());
  EXPECT_EQ(fs_reopen(v), 0u);
  EXPECT_EQ(fs_take_error(), 2);
  EXPECT_EQ(fs_reopen(w), 0u);
  EXPECT_EQ(fs_take_error(), 2);
  // A refused reopen keeps the virtual handle, so it still has to be closed.
  fs_close(v);
  fs_close(w);
}

// --- Other players ------------------------------------------------------------------

// A second player: opens the file with the mode and keeps it open until told.
class OtherPlayer {
 public:
  // Two pipes keep the processes in step: the child reports on one whether its open worked, then
  // waits on the other for the byte that lets it go.
  OtherPlayer(FileSpecRoot* spec, uint16_t mode) {
    int up[2], down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      char ok = fs_open(spec, mode) != 0 ? 1 : 0, go;
      // Blocks here with the file open. The open ends with the process, so there is no fs_close.
      if (::write(up[1], &ok, 1) != 1 || ::read(down[0], &go, 1) != 1) ::_exit(1);
      ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    release_ = down[1];
    char ok = 0;
    // Waits for the child's report, so the file is surely open by the time the constructor
    // returns.
    EXPECT_EQ(::read(up[0], &ok, 1), 1);
    EXPECT_EQ(ok, 1);
    ::close(up[0]);
  }
  ~OtherPlayer() {
    // Lets the child go and then waits for its end. Without the wait, a check right after this
    // object's scope could still see the file open.
    EXPECT_EQ(::write(release_, "x", 1), 1);
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST_F(FsTest, AnotherPlayersOpenFilesAreSeen) {
  FileSpecRoot* s = spec("C:\\COURSE\\MEDIA\\LOOP.WAV");
  EXPECT_EQ(fs_check_open_elsewhere(s, 1), 0);
  // This program's own open is no other player's.
  FileHandle own = fs_open(s, FS_OPEN_READ);
  EXPECT_EQ(fs_check_open_elsewhere(s, 1), 0);
  fs_close(own);
  {
    OtherPlayer reader(s, FS_OPEN_READ);
    // The second argument sets how strict the check is: 0 objects only to another player that can
    // write the file, 1 to one that has it open at all.
    EXPECT_EQ(fs_check_open_elsewhere(s, 0), 0);
    EXPECT_EQ(fs_check_open_elsewhere(s, 1), 32);
  }
  {
    OtherPlayer writer(s, FS_OPEN_READWRITE);
    EXPECT_EQ(fs_check_open_elsewhere(s, 0), 32);
  }
  // Both other players have ended, so the file counts as free again.
  EXPECT_EQ(fs_check_open_elsewhere(s, 1), 0);
  EXPECT_EQ(fs_check_open_elsewhere(spec("C:\\COURSE\\TOOLONGNAMEXX.WAV"), 0), 6);
}

// A main window of this program whose record store holds one file writable.
win::LRESULT holding_proc(win::HWND w, win::UINT m, win::WPARAM wp, win::LPARAM lp) {
  // The query passes the path as a global atom in wp. The answer 1 means this window's program
  // holds the file open for writing, 2 that it does not; other messages get the default handling.
  if (m != MSG_QUERY_FILE_OPEN) return win::DefWindowProc(w, m, wp, lp);
  char path[144] = {};
  win::GlobalGetAtomName(static_cast<win::ATOM>(wp), path, sizeof path);
  return std::strcmp(path, "C:\\COURSE\\MEDIA\\INTRO.WAV") == 0 ? 1 : 2;
}

TEST_F(FsTest, ThisPlayersMainWindowAnswersForItsFiles) {
  win::UserTestHost screen;
  win::WNDCLASS wc;
  wc.lpfnWndProc = holding_proc;
  wc.lpszClassName = "PgnMainClass";  // the class name is compared without case
  ASSERT_NE(win::RegisterClass(&wc), 0);
  ASSERT_NE(win::CreateWindow("PgnMainClass", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr), 0);
  // The spec is in small letters, yet the window procedure compares exactly with capitals, so the
  // path must be in capitals by the time it is sent.
  EXPECT_EQ(fs_check_open_elsewhere(spec("c:\\course\\media\\intro.wav"), 0), 32);
  EXPECT_EQ(fs_check_open_elsewhere(spec("C:\\COURSE\\MEDIA\\LOOP.WAV"), 1), 0);
}

}  // namespace
