/*
 * Checks disk and memory file specs, the pool they come from, and the path text and file
 * references beneath them. The fixture starts the module, and its disk() and keep() collect specs
 * that TearDown frees before the module ends. Many tests run a table of cases, reading each spec
 * back through string helpers and also looking at the parsed offsets and flags. The last group
 * derives a fixture that maps DOS drives onto a temporary folder, since full paths, free space and
 * temporary names depend on the current drive and folders. That state is process-wide and has to
 * be restored.
 */
#include "core/files/fsp.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files/fsp_class.h"
#include "core/files/xfsp.h"
#include "core/frame/open.h"
#include "core/frame/pending.h"
#include "core/mem/err.h"
#include "core/text/strl.h"
#include "win/kernel/config.h"
#include "win/kernel/dos.h"
#include "win/kernel/dospath.h"
#include "win/kernel/global.h"

namespace {

// Also the base of FspDriveTest, which adds its own work around this SetUp and TearDown.
class FspTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fsp_init(), 1); }
  void TearDown() override {
    // Freed before fsp_term, as pooled specs live in the pool. A test that frees a spec by hand
    // must not have registered it here, or it would be freed twice.
    for (FileSpecRoot* s : made_) fsp_free(s);
    fsp_term();
  }
  // A disk spec of the path, freed after the test.
  DiskFileSpec* disk(const char* path) {
    FileSpecRoot* s = nullptr;
    EXPECT_EQ(fsp_new_from_path(path, &s), 0) << path;
    made_.push_back(s);
    // The cast relies on fsp_new_from_path making a disk spec. It gives the tests access to the
    // parsed fields.
    return static_cast<DiskFileSpec*>(s);
  }
  FileSpecRoot* keep(FileSpecRoot* s) {
    made_.push_back(s);
    return s;
  }
  static std::string text(const FileSpecRoot* s) {
    // Larger than FSP_PATH_MAX on purpose, because a spec's whole text can be longer than that
    // once a long directory is joined with a name.
    char buffer[4096] = "untouched";
    fsp_get_path_text(s, buffer, sizeof buffer);
    return buffer;
  }
  static std::string dir(const FileSpecRoot* s) {
    char buffer[FSP_PATH_MAX];
    fsp_get_dir(s, buffer, sizeof buffer);
    return buffer;
  }
  static std::string name(const FileSpecRoot* s) {
    char buffer[FSP_PATH_MAX];
    fsp_get_name(s, buffer, sizeof buffer);
    return buffer;
  }
  static std::string display(const FileSpecRoot* s, int32_t size, int16_t form) {
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 1), 'x');
    // The helper sets the last byte itself, so a form that writes nothing reads back as a row of
    // 'x': 7 of them for size 8.
    buffer.back() = 0;
    fsp_get_display_name(s, buffer.data(), size, form);
    return buffer.data();
  }
  static std::string shorten(const std::string& path, int32_t size) {
    // Shortening works in place, so the path is copied to a writable buffer. That buffer is only
    // as large as the path and its terminator, hence the result must never be longer than the
    // input, whatever the size says.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back(0);
    EXPECT_EQ(fsp_shorten_for_display(buffer.data(), size), 0);
    return buffer.data();
  }

  std::vector<FileSpecRoot*> made_;
};

// --- Parsing --------------------------------------------------------------------------

struct ParseCase {
  const char* path;
  // Offsets and lengths count characters from the start of the path. The flags add up from 1 for a
  // drive, 2 for a directory, 4 for a name and 8 for an extension, so 15 means that all four are
  // there.
  int drive_length, dir_end, name_start, name_length, flags;
  const char* dir;
  const char* name;
};

TEST_F(FspTest, ParsingSplitsAPathIntoItsParts) {
  // In the first case the drive takes 2 characters, the directory with its last backslash ends at
  // 12, and the 8-character name starts there. A missing name gives name_start 0, not the end of
  // the directory, so name_length or the flag must be checked first. "C:FILE.TXT" has a name at 2
  // but no directory. Parsing keeps long names whole; the 8.3 limits apply elsewhere.
  const ParseCase cases[] = {
      {"C:\\DATA\\SUB\\FILE.TXT", 2, 12, 12, 8, 15, "C:\\DATA\\SUB\\", "FILE.TXT"},
      {"FILE", 0, 0, 0, 4, 4, "", "FILE"},
      {"C:", 2, 0, 0, 0, 1, "", ""},
      {"\\\\SERVER\\SHARE\\X", 0, 15, 15, 1, 6, "\\\\SERVER\\SHARE\\", "X"},
      {"DATA\\FILE.TXT", 0, 5, 5, 8, 14, "DATA\\", "FILE.TXT"},
      {"..\\UP\\A", 0, 6, 6, 1, 6, "..\\UP\\", "A"},
      {"C:\\DATA\\", 2, 8, 0, 0, 3, "C:\\DATA\\", ""},
      {"C:\\DATA\\\\", 2, 9, 0, 0, 3, "C:\\DATA\\\\", ""},
      {"C:/DATA/FILE.TXT", 2, 8, 8, 8, 15, "C:/DATA/", "FILE.TXT"},
      {"C:FILE.TXT", 2, 0, 2, 8, 13, "", "FILE.TXT"},
      {"C:\\LONGDIRECTORY\\VERYLONGNAME.TEXT", 2, 17, 17, 17, 15, "C:\\LONGDIRECTORY\\",
       "VERYLONGNAME.TEXT"},
      {"A.B.C", 0, 0, 0, 5, 12, "", "A.B.C"},
      {"", 0, 0, 0, 0, 0, "", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.path);
    DiskFileSpec* s = disk(c.path);
    EXPECT_EQ(s->drive_length, c.drive_length);
    EXPECT_EQ(s->dir_end, c.dir_end);
    EXPECT_EQ(s->name_start, c.name_start);
    EXPECT_EQ(s->name_length, c.name_length);
    EXPECT_EQ(s->flags, c.flags);
    EXPECT_EQ(dir(s), c.dir);
    EXPECT_EQ(name(s), c.name);
    EXPECT_EQ(text(s), c.path);
  }
  // A file spec parses its own text again.
  DiskFileSpec* own = disk("C:\\DATA\\FILE.TXT");
  char copy[FSP_PATH_MAX];
  fsp_get_path(own, copy, sizeof copy);
  // The source is the spec's own stored text, so fsp_set_path must not release or overwrite that
  // text before it has finished reading it.
  EXPECT_EQ(fsp_set_path(own, pt_text(&own->path)), 0);
  EXPECT_EQ(text(own), copy);
  EXPECT_EQ(own->flags, 15);
}

TEST_F(FspTest, TheGettersOfMissingPartsEmptyTheirBufferAndAnswer2) {
  DiskFileSpec* s = disk("FILE");
  char buffer[16] = "full";
  EXPECT_EQ(fsp_get_dir(s, buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "");
  // Refilled before the next getter, so that the emptying seen is that getter's own work.
  strcpy(buffer, "full");
  EXPECT_EQ(fsp_get_drive(s, buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "");
  DiskFileSpec* d = disk("C:\\X\\");
  strcpy(buffer, "full");
  EXPECT_EQ(fsp_get_name(d, buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(fsp_get_drive(d, buffer, sizeof buffer), 0);
  // The root backslash is part of the answer although drive_length covers only "C:".
  EXPECT_STREQ(buffer, "C:\\");
  // fsp_get_path leaves the buffer alone without text.
  FileSpecRoot* e = keep(fsp_new());
  strcpy(buffer, "full");
  EXPECT_EQ(fsp_get_path(e, buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "full");
  // Unlike fsp_get_path, this getter treats a disk spec without text as success and gives an empty
  // string.
  EXPECT_EQ(fsp_get_path_text(e, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(FspTest, GettersCutToTheBufferSize) {
  DiskFileSpec* s = disk("C:\\DATA\\SUB\\FILE.TXT");
  char buffer[6];
  EXPECT_EQ(fsp_get_path(s, buffer, sizeof buffer), 0);
  // Cutting counts the terminator: 6 bytes hold 5 characters. A cut is no error, the answer stays
  // 0.
  EXPECT_STREQ(buffer, "C:\\DA");
  EXPECT_EQ(fsp_get_dir(s, buffer, 4), 0);
  EXPECT_STREQ(buffer, "C:\\");
  EXPECT_EQ(fsp_get_name(s, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "FILE.");
  EXPECT_EQ(fsp_get_base_name(s, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "FILE");
  char ext[4];
  EXPECT_EQ(fsp_get_ext(s, ext), 0);
  EXPECT_STREQ(ext, "TXT");
  buffer[0] = 'x';
  // With size 0 there is no room even for a terminator, so the buffer must not be touched.
  EXPECT_EQ(fsp_get_name(s, buffer, 0), 0);
  EXPECT_EQ(buffer[0], 'x');
}

TEST_F(FspTest, NullSpecsAnswer8004) {
  char buffer[8];
  // Calls that act on a spec report a null one with ERR_BAD_INDEX, while the plain queries further
  // down answer 0 or null, which a caller cannot tell from a real 0.
  EXPECT_EQ(fsp_set_path(nullptr, "A"), ERR_BAD_INDEX);
  EXPECT_EQ(fsp_get_path(nullptr, buffer, 8), ERR_BAD_INDEX);
  EXPECT_EQ(fsp_get_name(nullptr, buffer, 8), ERR_BAD_INDEX);
  EXPECT_EQ(fsp_set_dir(nullptr, "A"), ERR_BAD_INDEX);
  EXPECT_EQ(fsp_set_file_type(nullptr, 0), ERR_BAD_INDEX);
  EXPECT_EQ(fsp_get_display_name(nullptr, buffer, 8, 0), ERR_BAD_INDEX);
  EXPECT_EQ(fsp_clear(nullptr), ERR_BAD_INDEX);
  EXPECT_EQ(fsp_kind(nullptr), 0);
  EXPECT_EQ(fsp_is_valid(nullptr), 0);
  // Two null specs are not equal here, although the calls that compare one part accept null as
  // "part missing".
  EXPECT_EQ(fsp_equal(nullptr, nullptr), 0);
  EXPECT_EQ(fsp_free_bytes(nullptr), 0);
  EXPECT_EQ(fsp_to_file_ref(nullptr), nullptr);
  EXPECT_EQ(fsp_new_from_path("A", nullptr), ERR_BAD_INDEX);
  fsp_free(nullptr);
}

// --- Setting parts ---------------------------------------------------------------------

TEST_F(FspTest, SettingTheExtensionFollowsThe83Rule) {
  struct Case {
    const char* path;
    const char* ext;
    int16_t answer;
    const char* result;
  };
  // Giving an extension cuts the base to 8 characters: VERYLONGNAME becomes VERYLONG. Removing one
  // cuts nothing, so ELEVENCHARS keeps its 11. A directory without a name takes an extension as
  // ".TXT", but has none to remove and answers 2. An extension that is too long is dropped
  // together with the old one.
  const Case cases[] = {
      {"VERYLONGNAME.TXT", "DAT", 0, "VERYLONG.DAT"},
      {"A.TXT", "", 0, "A"},
      {"C:\\D\\A.TXT", "BAK", 0, "C:\\D\\A.BAK"},
      {"C:\\D\\NOEXT", "Q4R", 0, "C:\\D\\NOEXT.Q4R"},
      {"C:\\D\\", "TXT", 0, "C:\\D\\.TXT"},
      {"C:\\D\\", "", 2, "C:\\D\\"},
      {"ELEVENCHARS", "", 0, "ELEVENCHARS"},
      {"A.TXT", "ELEVENCHARS", 0, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " + " + c.ext);
    DiskFileSpec* s = disk(c.path);
    uint32_t code = 0;
    char packed[4];
    fsp_make_code4(packed, c.ext, &code);
    // The packed code has room for three characters only, so a longer extension can be tried only
    // through the method that takes text.
    if (std::strlen(c.ext) <= 3) {
      EXPECT_EQ(fsp_set_ext(s, code), c.answer);
    } else {
      EXPECT_EQ(s->set_ext(c.ext), c.answer);
    }
    EXPECT_EQ(text(s), c.result);
  }
  DiskFileSpec* s = disk("A.TXT");
  // Code 0 stands for no extension: the dot goes too, and the extension flag is cleared.
  fsp_set_ext(s, 0);
  EXPECT_EQ(s->flags, FSP_HAS_NAME);
}

TEST_F(FspTest, Code4PacksThreeCharactersLittleEndian) {
  char buffer[4];
  uint32_t code = 0;
  // The fourth character is ignored and its byte is set to zero, so the buffer is also a
  // terminated string.
  fsp_make_code4(buffer, "TXTX", &code);
  EXPECT_EQ(code, 0x545854u);
  EXPECT_EQ(std::string(buffer, 4), std::string("TXT\0", 4));
  fsp_make_code4(buffer, "A", &code);
  EXPECT_EQ(code, 0x41u);
  fsp_make_code4(buffer, nullptr, &code);
  EXPECT_EQ(code, 0u);
}

TEST_F(FspTest, SettingTheNameReplacesOrAddsIt) {
  struct Case {
    const char* path;
    const char* name;
    const char* result;
    int flags;
  };
  // A path given as the name loses its drive and folders, so the spec's own directory stays. The
  // name is then cut to 12 characters, 8 + 1 + 3: THIRTEENCHARS.TXT becomes THIRTEENCHAR and with
  // the cut loses its extension and flag 8. An empty name removes the name and leaves the
  // directory.
  const Case cases[] = {
      {"C:\\D\\A.TXT", "B.DAT", "C:\\D\\B.DAT", 15},
      {"C:\\D\\A.TXT", "NOEXT", "C:\\D\\NOEXT", 7},
      {"C:\\D\\A.TXT", "", "C:\\D\\", 3},
      {"C:\\D\\", "NEW.TXT", "C:\\D\\NEW.TXT", 15},
      {"C:", "NEW.TXT", "C:NEW.TXT", 13},
      {"", "NEW", "NEW", 4},
      {"C:\\D\\A.TXT", "X:\\OTHER\\B.TXT", "C:\\D\\B.TXT", 15},
      {"C:\\D\\A.TXT", "THIRTEENCHARS.TXT", "C:\\D\\THIRTEENCHAR", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " <- " + c.name);
    DiskFileSpec* s = disk(c.path);
    EXPECT_EQ(fsp_set_name(s, c.name), 0);
    EXPECT_EQ(text(s), c.result);
    EXPECT_EQ(s->flags, c.flags);
  }
}

TEST_F(FspTest, SettingTheDirectoryReplacesTheDirectoryAndDrive) {
  struct Case {
    const char* path;
    const char* dir;
    const char* result;
    int flags, drive_length, dir_end, name_start;
  };
  // The drive counts as part of the directory, so "REL" or an empty text also removes "C:". A
  // missing last backslash is added: "D:\NEW" becomes "D:\NEW\", which moves dir_end and
  // name_start to 7. Without a name, name_start stays 0.
  const Case cases[] = {
      {"C:\\OLD\\A.TXT", "D:\\NEW", "D:\\NEW\\A.TXT", 15, 2, 7, 7},
      {"C:\\OLD\\A.TXT", "D:\\NEW\\", "D:\\NEW\\A.TXT", 15, 2, 7, 7},
      {"C:\\OLD\\A.TXT", "REL", "REL\\A.TXT", 14, 0, 4, 4},
      {"C:\\OLD\\A.TXT", "", "A.TXT", 12, 0, 0, 0},
      {"A.TXT", "C:\\X", "C:\\X\\A.TXT", 15, 2, 5, 5},
      {"C:A.TXT", "D:\\X", "D:\\X\\A.TXT", 15, 2, 5, 5},
      {"C:\\OLD\\", "C:\\LONGER\\PATH", "C:\\LONGER\\PATH\\", 3, 2, 15, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " <- " + c.dir);
    DiskFileSpec* s = disk(c.path);
    EXPECT_EQ(fsp_set_dir(s, c.dir), 0);
    EXPECT_EQ(text(s), c.result);
    EXPECT_EQ(s->flags, c.flags);
    EXPECT_EQ(s->drive_length, c.drive_length);
    EXPECT_EQ(s->dir_end, c.dir_end);
    EXPECT_EQ(s->name_start, c.name_start);
  }
  // Null text: nothing; too long: 8004 and the file spec as it was.
  DiskFileSpec* s = disk("C:\\OLD\\A.TXT");
  EXPECT_EQ(fsp_set_dir_opt(s, nullptr), 0);
  EXPECT_EQ(text(s), "C:\\OLD\\A.TXT");
  // With the added backslash and the terminator this needs one character more than FSP_PATH_MAX.
  std::string longdir(FSP_PATH_MAX - 1, 'D');
  EXPECT_EQ(fsp_set_dir(s, longdir.c_str()), ERR_BAD_INDEX);
  EXPECT_EQ(text(s), "C:\\OLD\\A.TXT");
  // Now the directory, backslash and terminator fill FSP_PATH_MAX exactly. The limit is on the
  // directory alone: with "A.TXT" behind it the whole text is longer.
  longdir.resize(FSP_PATH_MAX - 2);
  EXPECT_EQ(fsp_set_dir(s, longdir.c_str()), 0);
  EXPECT_EQ(text(s), longdir + "\\A.TXT");
}

TEST_F(FspTest, ANewSpecInADirectoryHasOnlyTheDirectory) {
  FileSpecRoot* s = nullptr;
  EXPECT_EQ(fsp_new_in_dir("C:\\COURSE", &s), 0);
  keep(s);
  // The last part of the text is taken as a folder, not as a name, and gets its backslash. Flags 3
  // confirm a drive and a directory with no name.
  EXPECT_EQ(text(s), "C:\\COURSE\\");
  EXPECT_EQ(static_cast<DiskFileSpec*>(s)->flags, 3);
  EXPECT_EQ(fsp_set_name(s, "INTRO.Q4R"), 0);
  EXPECT_EQ(text(s), "C:\\COURSE\\INTRO.Q4R");
  FileSpecRoot* t = nullptr;
  std::string longdir(FSP_PATH_MAX, 'D');
  // On failure no spec is handed out, so there is nothing for the test to free.
  EXPECT_EQ(fsp_new_in_dir(longdir.c_str(), &t), ERR_BAD_INDEX);
  EXPECT_EQ(t, nullptr);
}

TEST_F(FspTest, TheDirectoryComesInABlockOf144Bytes) {
  DiskFileSpec* s = disk("C:\\COURSE\\INTRO.Q4R");
  MemBlockRef block = nullptr;
  int32_t size = 0;
  ASSERT_EQ(fsp_get_dir_handle(s, &block, &size), 0);
  // The block has this fixed size however short the directory is: the 10 characters here would
  // need only 11 bytes. The caller owns the block and frees it.
  EXPECT_EQ(size, 144);
  EXPECT_EQ(mem_size(block), 144);
  EXPECT_STREQ(reinterpret_cast<char*>(block), "C:\\COURSE\\");
  mem_free(block);
}

// --- Comparing -------------------------------------------------------------------------

TEST_F(FspTest, ComparisonIsCaseBlind) {
  DiskFileSpec* a = disk("C:\\DATA\\FILE.TXT");
  DiskFileSpec* b = disk("c:\\data\\file.txt");
  DiskFileSpec* c = disk("C:\\DATA\\OTHER.TXT");
  DiskFileSpec* d = disk("C:\\ELSE\\FILE.DAT");
  EXPECT_EQ(fsp_equal(a, b), 1);
  EXPECT_EQ(fsp_equal(a, a), 1);
  EXPECT_EQ(fsp_equal(a, c), 0);
  EXPECT_EQ(fsp_same_dir(a, c), 1);
  EXPECT_EQ(fsp_same_dir(a, d), 0);
  EXPECT_EQ(fsp_same_name(a, b), 1);
  EXPECT_EQ(fsp_same_name(a, c), 0);
  EXPECT_EQ(fsp_same_ext(a, c), 1);
  EXPECT_EQ(fsp_same_ext(a, d), 0);
  // Against no file spec: 1 when the part is missing.
  DiskFileSpec* n = disk("NAME");
  // "NAME" has no directory, so null matches; "NAME" does have a name, so the comparison of names
  // with null fails two lines on.
  EXPECT_EQ(fsp_same_dir(n, nullptr), 1);
  EXPECT_EQ(fsp_same_dir(a, nullptr), 0);
  EXPECT_EQ(fsp_same_ext(n, nullptr), 1);
  EXPECT_EQ(fsp_same_name(n, nullptr), 0);
  EXPECT_EQ(a->equals(nullptr), 0);
  // A spec without text equals null when the method is called directly, whereas fsp_equal answers
  // 0 when both specs are null.
  EXPECT_EQ(disk("")->equals(nullptr), 1);
}

TEST_F(FspTest, AMemorySpecIsNeverEqual) {
  MemBlockRef block = mem_alloc(16, MEM_MOVABLE | MEM_ZEROINIT);
  // Length 10 is the part in use and 16 the capacity. The spec refers to the caller's block and
  // makes no copy, as the comparison with `block` further down shows.
  FileSpecRoot* m = keep(fsp_memory_new(block, 10, 16));
  ASSERT_NE(m, nullptr);
  DiskFileSpec* a = disk("C:\\A");
  EXPECT_EQ(fsp_kind(m), FSP_KIND_MEMORY);
  EXPECT_EQ(fsp_is_memory(m), 1);
  EXPECT_EQ(fsp_is_memory(a), 0);
  // Not even equal to itself, so fsp_equal cannot be used to find a memory spec in a list.
  EXPECT_EQ(fsp_equal(m, m), 0);
  EXPECT_EQ(fsp_equal(m, a), 0);
  EXPECT_EQ(fsp_same_dir(m, a), 0);
  EXPECT_EQ(fsp_same_dir(a, m), 0);
  EXPECT_EQ(fsp_same_name(a, m), 0);
  EXPECT_EQ(display(m, 40, 0), "Memory Based File");
  EXPECT_EQ(display(m, 7, 2), "Memory");
  MemBlockRef got = nullptr;
  int32_t length = 0, capacity = 0;
  EXPECT_EQ(fsp_get_memory(m, &got, &length, &capacity), 0);
  EXPECT_EQ(got, block);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(capacity, 16);
  EXPECT_EQ(fsp_set_memory(m, block, 4, 8), 0);
  EXPECT_EQ(fsp_get_memory(a, &got, &length, &capacity), ERR_BAD_INDEX);
  // A duplicate holds its own copy of the block.
  FileSpecRoot* dup = keep(fsp_dup(m));
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(fsp_get_memory(dup, &got, &length, &capacity), 0);
  EXPECT_NE(got, block);
  // The duplicate copies the whole 16-byte block, although the recorded capacity was lowered to 8
  // just before.
  EXPECT_EQ(mem_size(got), 16);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(capacity, 8);
  EXPECT_EQ(fsp_copy(a, m), ERR_BAD_INDEX);
  EXPECT_EQ(fsp_copy(m, a), ERR_BAD_INDEX);
  EXPECT_EQ(fsp_is_valid(m), 1);
  // Clearing drops the reference but does not free the block, so the test still has to release it
  // at the end.
  EXPECT_EQ(fsp_clear(m), 0);
  EXPECT_EQ(fsp_get_memory(m, &got, &length, &capacity), 0);
  EXPECT_EQ(got, nullptr);
  mem_free(block);
}

// --- Validity, duplicates, copies -----------------------------------------------------

TEST_F(FspTest, ValidityOfDiskSpecs) {
  // A space in the name is accepted here, while the same in a URL makes it invalid.
  EXPECT_EQ(fsp_is_valid(disk("A B.TXT")), 1);
  EXPECT_EQ(fsp_is_valid(disk("C:\\DIR\\")), 1);
  // The name limit lies at 13 characters, one above the 12 of an 8.3 name: 13 pass and 14 fail.
  // "A.TEXT" fails although it is short, because of its four-letter extension.
  EXPECT_EQ(fsp_is_valid(disk("C:\\12345678.TXT")), 1);
  EXPECT_EQ(fsp_is_valid(disk("C:\\123456789.TXT")), 1);  // 13 characters
  EXPECT_EQ(fsp_is_valid(disk("C:\\1234567890.TXT")), 0);
  EXPECT_EQ(fsp_is_valid(disk("A.TEXT")), 0);
  EXPECT_EQ(fsp_is_valid(disk("A.TXT")), 1);
}

TEST_F(FspTest, DuplicatesAndCopiesKeepTheParts) {
  DiskFileSpec* a = disk("C:\\DATA\\FILE.TXT");
  fsp_set_volume_word(a, 7);
  FileSpecRoot* b = keep(fsp_dup(a));
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, a);
  EXPECT_EQ(fsp_equal(a, b), 1);
  // The volume word set to 7 above is not carried over to a duplicate, which starts with 0.
  EXPECT_EQ(static_cast<DiskFileSpec*>(b)->volume_word, 0);
  DiskFileSpec* c = disk("OTHER");
  EXPECT_EQ(fsp_copy(c, a), 0);
  EXPECT_EQ(fsp_equal(a, c), 1);
  EXPECT_EQ(text(c), "C:\\DATA\\FILE.TXT");
  EXPECT_EQ(fsp_dup(nullptr), nullptr);
}

// --- Display -------------------------------------------------------------------------

TEST_F(FspTest, ShorteningForDisplay) {
  struct Case {
    const char* path;
    int32_t size;
    const char* result;
  };
  // The size includes the terminator. The full first path has 25 characters and needs 26. At 22,
  // "C:\...\THREE\FILE.TXT" with 21 just fits; at 21, THREE is dropped too. At 10 not even the
  // root fits beside the name, so the name stands alone, and at 5 it is cut. Folders can be kept
  // at both ends: in 17 characters, "C:\AA\...\EE\FF" takes 15 and "DD\" would make 18. For a
  // network path the server and share together are the root.
  const Case cases[] = {
      {"C:\\ONE\\TWO\\THREE\\FILE.TXT", 20, "C:\\...\\FILE.TXT"},
      {"C:\\ONE\\TWO\\THREE\\FILE.TXT", 10, "FILE.TXT"},
      {"C:\\ONE\\TWO\\THREE\\FILE.TXT", 26, "C:\\ONE\\TWO\\THREE\\FILE.TXT"},
      {"C:\\ONE\\TWO\\THREE\\FILE.TXT", 25, "C:\\...\\THREE\\FILE.TXT"},
      {"C:\\ONE\\TWO\\THREE\\FILE.TXT", 22, "C:\\...\\THREE\\FILE.TXT"},
      {"C:\\ONE\\TWO\\THREE\\FILE.TXT", 21, "C:\\...\\FILE.TXT"},
      {"C:\\ONE\\TWO\\THREE\\FILE.TXT", 5, "FILE"},
      {"C:\\AA\\BB\\CC\\DD\\EE\\FF", 18, "C:\\AA\\...\\EE\\FF"},
      {"\\\\SERVER\\SHARE\\DIR\\SUB\\FILE.TXT", 30, "\\\\SERVER\\SHARE\\...\\FILE.TXT"},
      {"\\\\SERVER\\SHARE\\DIR\\SUB\\FILE.TXT", 20, "FILE.TXT"},
      {"\\\\SERVERNAMEISLONG", 8, "\\\\SERVE"},
      {"\\ROOT\\DIR\\SUB\\FILE.TXT", 16, "\\...\\FILE.TXT"},
      // 25 characters in 19: FILE.TXT, then RELATIVE would cost 13 of 11.
      {"RELATIVE\\DIR\\SUB\\FILE.TXT", 20, "FILE.TXT"},
      {"AVERYLONGNAMEWITHOUTSEPARATORS", 10, "AVERYLONG"},
      {"C:\\DIR\\", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + std::to_string(c.size));
    std::string got = shorten(c.path, c.size);
    EXPECT_EQ(got, c.result);
    EXPECT_LE(got.size(), static_cast<size_t>(c.size > 0 ? c.size - 1 : 0));
  }
}

TEST_F(FspTest, DisplayNamesOfDiskSpecs) {
  DiskFileSpec* s = disk("C:\\ONE\\TWO\\THREE\\FILE.TXT");
  EXPECT_EQ(display(s, 40, FSP_SHOW_NAME), "FILE.TXT");
  EXPECT_EQ(display(s, 5, FSP_SHOW_NAME), "FILE");
  EXPECT_EQ(display(s, 20, FSP_SHOW_MENU_PATH), "C:\\...\\FILE.TXT");
  EXPECT_EQ(display(s, 40, FSP_SHOW_PATH), "C:\\ONE\\TWO\\THREE\\FILE.TXT");
  EXPECT_EQ(display(s, 8, FSP_SHOW_PATH), "C:\\ONE\\");
  EXPECT_EQ(display(s, 8, 3), "C:\\ONE\\");
  EXPECT_EQ(display(s, 8, 4 + 0x100), "C:\\ONE\\");  // only the low byte counts
  EXPECT_EQ(display(s, 8, 9), "xxxxxxx");            // other forms leave the buffer
  FileSpecRoot* e = keep(fsp_new());
  // The name and menu forms replace a missing text with this word, but the path form below gives
  // an empty string.
  EXPECT_EQ(display(e, 40, FSP_SHOW_NAME), "Unknown");
  EXPECT_EQ(display(e, 40, FSP_SHOW_MENU_PATH), "Unknown");
  EXPECT_EQ(display(e, 4, FSP_SHOW_NAME), "Unk");
  EXPECT_EQ(display(e, 40, FSP_SHOW_PATH), "");
}

TEST_F(FspTest, AmpersandsAreDoubledWithinTheBuffer) {
  DiskFileSpec* s = disk("C:\\R&D\\A&B.TXT");
  // Windows menus take a single '&' as the mark of an access key, so the menu form doubles it to
  // have it shown.
  EXPECT_EQ(display(s, 40, FSP_SHOW_MENU_PATH), "C:\\R&&D\\A&&B.TXT");
  // Shortened first, then doubled within the buffer.
  EXPECT_EQ(display(s, 15, FSP_SHOW_MENU_PATH), "C:\\R&&D\\A&&B.T");
  // Four characters fit. The name is first cut to "A&B.", doubling makes "A&&B.", and the second
  // cut leaves "A&&B".
  EXPECT_EQ(display(s, 5, FSP_SHOW_MENU_PATH), "A&&B");
  // Never cut between the two of a pair.
  DiskFileSpec* t = disk("C:\\A&");
  EXPECT_EQ(display(t, 7, FSP_SHOW_MENU_PATH), "C:\\A&&");
  // Five characters would end in the first half of the pair, so the whole pair is left out.
  EXPECT_EQ(display(t, 6, FSP_SHOW_MENU_PATH), "C:\\A");
  // A path of many '&' stays within the module's path buffer.
  std::string many = "C:\\" + std::string(200, '&');
  DiskFileSpec* m = disk(many.c_str());
  std::string shown = display(m, 1000, FSP_SHOW_MENU_PATH);
  EXPECT_EQ(shown.size(), static_cast<size_t>(FSP_PATH_MAX - 1));
  EXPECT_EQ(shown.substr(0, 3), "C:\\");
  EXPECT_EQ(shown.find_first_not_of('&', 3), std::string::npos);
  EXPECT_EQ((shown.size() - 3) % 2, 0u);
  shown = display(m, 40, FSP_SHOW_MENU_PATH);
  EXPECT_LE(shown.size(), 39u);
  // The long name pushes out "C:\", which leaves only '&' pairs. A limit of 39 characters must
  // therefore give an even length.
  EXPECT_EQ(shown.size() % 2, 0u);  // whole pairs only
}

// --- The pool ---------------------------------------------------------------------------

TEST_F(FspTest, TheFiftyFirstSpecComesFromTheHeap) {
  // These specs are not registered with the fixture: the test frees them itself, because it counts
  // the pool down to 0. It also needs the pool empty at the start.
  std::vector<FileSpecRoot*> taken;
  for (int i = 0; i < FSP_POOL_SLOTS; ++i) {
    taken.push_back(fsp_new());
    ASSERT_NE(taken.back(), nullptr);
    EXPECT_EQ(fsp_pool_is_pooled(taken.back()), 1);
  }
  EXPECT_EQ(fsp_pool_in_use(), FSP_POOL_SLOTS);
  FileSpecRoot* extra = fsp_new();
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(fsp_pool_is_pooled(extra), 0);
  EXPECT_EQ(fsp_set_path(extra, "C:\\HEAP.TXT"), 0);
  fsp_free(extra);  // deleted (the leak checker would see it otherwise)
  EXPECT_EQ(fsp_pool_in_use(), FSP_POOL_SLOTS);
  // A released pooled spec is cleared and taken again first.
  FileSpecRoot* fifth = taken[4];
  EXPECT_EQ(fsp_set_path(fifth, "C:\\X.TXT"), 0);
  fsp_free(fifth);
  EXPECT_EQ(fsp_pool_in_use(), FSP_POOL_SLOTS - 1);
  FileSpecRoot* again = fsp_new();
  // The fifth slot is the only free one, so the new spec must land there. The checks after it show
  // that neither the old path nor its flags are left.
  EXPECT_EQ(again, fifth);
  EXPECT_EQ(text(again), "");
  EXPECT_EQ(static_cast<DiskFileSpec*>(again)->flags, 0);
  // `again` is the same pointer as taken[4], so this loop frees it as well and it needs no call of
  // its own.
  for (FileSpecRoot* s : taken) fsp_free(s);
  EXPECT_EQ(fsp_pool_in_use(), 0);
}

TEST(FspPool, WithoutThePoolSpecsComeFromTheHeap) {
  // No fixture and no fsp_init here: a spec can be made and freed before the pool exists.
  FileSpecRoot* s = fsp_new();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(fsp_pool_is_pooled(s), 0);
  fsp_free(s);
  EXPECT_EQ(fsp_init(), 1);
  // A second init answers 1 as well, and a second term must do no harm.
  EXPECT_EQ(fsp_init(), 1);
  fsp_term();
  fsp_term();
}

// --- Relative and absolute -----------------------------------------------------------

TEST_F(FspTest, MakingRelativeAndAbsolute) {
  DiskFileSpec* base = disk("C:\\COURSE\\INTRO.Q4R");
  DiskFileSpec* s = disk("c:\\course\\MEDIA\\CLIP.AVI");
  EXPECT_EQ(fsp_make_relative(s, base), 0);
  // The base's folder is compared without regard to case, and its part of the path is replaced by
  // ".\".
  EXPECT_EQ(text(s), ".\\MEDIA\\CLIP.AVI");
  EXPECT_EQ(fsp_make_absolute(s, base), 0);
  // The base's directory is put in front of the text as it stands. The ".\" is not folded away, so
  // a round trip does not give back the first text.
  EXPECT_EQ(text(s), "C:\\COURSE\\.\\MEDIA\\CLIP.AVI");
  DiskFileSpec* other = disk("D:\\ELSE\\X.TXT");
  EXPECT_EQ(fsp_make_relative(other, base), 0);
  EXPECT_EQ(text(other), "D:\\ELSE\\X.TXT");
  EXPECT_EQ(fsp_make_absolute(other, base), 0);
  EXPECT_EQ(text(other), "D:\\ELSE\\X.TXT");
  DiskFileSpec* rooted = disk("\\ROOT\\X.TXT");
  EXPECT_EQ(fsp_make_absolute(rooted, base), 0);
  // A path that starts at the root takes only the drive of the base, not its folder. If the base
  // has no drive, as in the next case, the path stays as it is.
  EXPECT_EQ(text(rooted), "C:\\ROOT\\X.TXT");
  DiskFileSpec* rooted2 = disk("\\ROOT\\X.TXT");
  EXPECT_EQ(fsp_make_absolute(rooted2, disk("NODRIVE\\A")), 0);
  EXPECT_EQ(text(rooted2), "\\ROOT\\X.TXT");
  DiskFileSpec* relative = disk("SUB\\X.TXT");
  EXPECT_EQ(fsp_make_absolute(relative, base), 0);
  EXPECT_EQ(text(relative), "C:\\COURSE\\SUB\\X.TXT");
  DiskFileSpec* plain = disk("X.TXT");
  EXPECT_EQ(fsp_make_absolute(plain, base), 0);
  // A bare name has no directory to complete, so it does not get the base's folder, unlike
  // "SUB\X.TXT" above.
  EXPECT_EQ(text(plain), "X.TXT");
  EXPECT_EQ(fsp_make_relative(plain, nullptr), ERR_BAD_INDEX);
  DiskFileSpec* same = disk("C:\\COURSE\\A.TXT");
  EXPECT_EQ(fsp_make_relative(same, base), 0);
  EXPECT_EQ(text(same), ".\\A.TXT");
}

// --- Texts -----------------------------------------------------------------------------

TEST_F(FspTest, SeparatorsAndNameStarts) {
  EXPECT_EQ(fsp_has_separator("A\\B"), 1);
  EXPECT_EQ(fsp_has_separator("A/B"), 1);
  EXPECT_EQ(fsp_has_separator("AB"), 0);
  EXPECT_EQ(fsp_has_separator(nullptr), 0);
  const char* t = "C:\\A/B\\C.TXT";
  // The name starts after the last separator of either kind, here the backslash at index 6. The
  // next text ends with a slash in the same place.
  EXPECT_EQ(fsp_name_start(t), t + 7);
  const char* u = "C:\\A\\B/C.TXT";
  EXPECT_EQ(fsp_name_start(u), u + 7);
  EXPECT_EQ(fsp_name_start("NAME"), nullptr);
  EXPECT_EQ(fsp_name_start(nullptr), nullptr);
}

// --- Path text ------------------------------------------------------------------------

TEST(PathTextTest, SetSpliceAppendAndCompare) {
  PathText a;
  EXPECT_EQ(pt_has_text(&a), 0);
  EXPECT_EQ(pt_length(&a), 0);
  EXPECT_STREQ(pt_text(&a), "");
  EXPECT_EQ(pt_set("C:\\DIR\\NAME", &a), 0);
  EXPECT_EQ(pt_length(&a), 11);
  // The length field counts the terminator, pt_length does not: 12 against 11.
  EXPECT_EQ(a.length, 12);
  int32_t part = 3, change = 0;
  // Replaces the 3 characters at offset 3, "DIR", by "FOLDER". `part` goes in as the old length
  // and comes back as the new one, 6; `change` is the difference, 3, by which later offsets have
  // to move.
  EXPECT_EQ(pt_splice("FOLDER", 3, &part, &change, &a), 0);
  EXPECT_STREQ(pt_text(&a), "C:\\FOLDER\\NAME");
  EXPECT_EQ(part, 6);
  EXPECT_EQ(change, 3);
  // 99 characters from offset 3 would reach past the end of the text, so the splice is refused.
  part = 99;
  EXPECT_EQ(pt_splice("X", 3, &part, &change, &a), ERR_BAD_INDEX);
  // The size works like a buffer size: 5 allows 4 characters and a terminator, so only ".TXT" is
  // added.
  EXPECT_EQ(pt_append(".TXTXX", 5, &a), 0);
  EXPECT_STREQ(pt_text(&a), "C:\\FOLDER\\NAME.TXT");
  PathText b;
  EXPECT_EQ(pt_copy(&a, &b), 0);
  EXPECT_EQ(pt_equal(&a, &b), 1);
  pt_set("c:\\folder\\name.txt", &b);
  EXPECT_EQ(pt_equal(&a, &b), 1);
  pt_set("c:\\folder\\other.txt", &b);
  EXPECT_EQ(pt_equal(&a, &b), 0);
  PathText none;
  // Null, a PathText never set and one set to "" all count as having no text, and so compare
  // equal.
  EXPECT_EQ(pt_equal(nullptr, &none), 1);
  EXPECT_EQ(pt_equal(nullptr, &a), 0);
  EXPECT_EQ(pt_equal(&a, &a), 1);
  pt_set("", &b);
  EXPECT_EQ(pt_has_text(&b), 0);
  EXPECT_EQ(pt_equal(&b, nullptr), 1);
  // Setting null releases the block.
  pt_set(nullptr, &b);
  EXPECT_EQ(b.block, nullptr);
  pt_clear(&a);
  EXPECT_EQ(a.block, nullptr);
  EXPECT_EQ(a.length, 0);
}

TEST(PathTextTest, LockingAndGrowing) {
  PathText a;
  char* p = pt_lock(&a);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "");
  // Locking a PathText that has no block creates an empty text, so the length is 1 for the
  // terminator alone.
  EXPECT_EQ(a.length, 1);
  // Growing may move the block, which would leave the locked pointer pointing to old memory. It is
  // refused until pt_unlock.
  EXPECT_EQ(pt_grow(10, &a), ERR_NO_MEMORY);
  pt_unlock(&a);
  EXPECT_EQ(a.locked, nullptr);
  EXPECT_EQ(pt_grow(10, &a), 0);
  // Room for 10 characters and the terminator. Only the block grows; the text stays empty.
  EXPECT_GE(mem_size(a.block), 11);
  EXPECT_EQ(pt_length(&a), 0);
}

TEST(PathTextTest, TheStoredForm) {
  PathText a;
  pt_set("C:\\A.TXT", &a);
  // The stored form is the 8 characters and their zero byte.
  EXPECT_EQ(a.stored_size(), 9);
  EXPECT_EQ(a.stored_size(1), 9);
  char out[9];
  EXPECT_EQ(a.write(out, 0), 0);
  EXPECT_EQ(std::string(out, 9), std::string("C:\\A.TXT\0", 9));
  PathText b;
  EXPECT_EQ(b.read(out, 9), 0);
  EXPECT_STREQ(pt_text(&b), "C:\\A.TXT");
  // The first four bytes hold no zero, so they are no complete stored text; the read fails and the
  // old path stays. "OLD" with size 4 below includes its terminator.
  EXPECT_EQ(b.read("TOOLONG", 4), ERR_BAD_INDEX);
  EXPECT_STREQ(pt_text(&b), "C:\\A.TXT");
  EXPECT_EQ(b.read_older("OLD", 4), 0);
  EXPECT_STREQ(pt_text(&b), "OLD");
  EXPECT_EQ(b.clone(), nullptr);
}

TEST(PathTextTest, OutOfMemoryIs12AndKeepsTheText) {
  PathText a;
  pt_set("KEEP", &a);
  // Makes the next global allocation fail. The old text can survive only if pt_set gets its new
  // block before it gives up the old one. The reset to 0 keeps the failure from reaching later
  // allocations.
  win::global_fail_nth(1);
  EXPECT_EQ(pt_set("NEW", &a), ERR_NO_MEMORY);
  win::global_fail_nth(0);
  EXPECT_STREQ(pt_text(&a), "KEEP");
}

// --- File references ---------------------------------------------------------------

TEST_F(FspTest, FileReferencesOfSpecs) {
  DiskFileSpec* s = disk("C:\\A.TXT");
  FileRef* ref = fsp_to_file_ref(s);
  ASSERT_NE(ref, nullptr);
  EXPECT_STREQ(pt_text(&ref->path), "C:\\A.TXT");
  xfsp_ref_delete(ref);
  FileRefList* list = xfsp_list_new();
  EXPECT_NE(list, nullptr);
  xfsp_list_free(list);
  EXPECT_EQ(xfsp_list_from_data("x", 1), nullptr);
  xfsp_list_free(nullptr);
  EXPECT_EQ(xfsp_list_add_spec(s, nullptr), ERR_BAD_INDEX);
  FileSpecRoot* r = nullptr;
  // Starts at a value other than 0, so the check below proves that the call writes it. Even
  // without references a new, empty spec is made, which the caller must free.
  int16_t converted = 5;
  EXPECT_EQ(fsp_new_from_refs(nullptr, &r, &converted), 0);
  keep(r);
  EXPECT_EQ(converted, 0);
  EXPECT_EQ(text(r), "");
  PathText first, second;
  // Neither path has text yet, so there is no spec. Later the second path is used only while the
  // first is empty.
  EXPECT_EQ(fsp_from_ref_paths(&first, &second), nullptr);
  pt_set("C:\\SECOND.TXT", &second);
  FileSpecRoot* f = keep(fsp_from_ref_paths(&first, &second));
  EXPECT_EQ(text(f), "C:\\SECOND.TXT");
  pt_set("C:\\FIRST.TXT", &first);
  FileSpecRoot* g = keep(fsp_from_ref_paths(&first, &second));
  EXPECT_EQ(text(g), "C:\\FIRST.TXT");
}

// --- Drives: full paths, free space, temporary names ------------------------------------

class FspDriveTest : public FspTest {
 protected:
  void SetUp() override {
    FspTest::SetUp();
    char tmpl[] = "/tmp/pgn-fsp-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root_ + "/COURSE/MEDIA");
    std::filesystem::create_directories(root_ + "/WINDOWS/SYSTEM");
    std::filesystem::create_directories(root_ + "/ELSE");
    std::filesystem::create_directories(root_ + "/D/PLACE");
    win::HostConfig& c = win::host_config();
    c.windows_dir = root_ + "/WINDOWS";
    c.system_dir = root_ + "/WINDOWS/SYSTEM";
    // C: is the temporary folder itself and D: a folder within it. The current folders set below
    // differ from COURSE, so a path resolved against the wrong folder shows in the result.
    win::drive_map('C', root_);
    win::drive_map('D', root_ + "/D");
    win::dos_set_current_drive('C');
    win::dos_set_current_dir("C:\\ELSE");
    win::dos_set_current_dir("D:\\PLACE");
  }
  void TearDown() override {
    // Reset first, because the current piece may point to a spec that the base TearDown frees. The
    // drives are unmapped before the folder behind them is removed.
    open_reset();
    win::dos_set_current_drive('C');
    win::dos_set_current_dir("C:\\");
    win::drive_unmap('C');
    win::drive_unmap('D');
    win::host_config() = saved_;
    std::filesystem::remove_all(root_);
    FspTest::TearDown();
  }
  std::string full(FileSpecRoot* s) {
    char buffer[FSP_PATH_MAX] = {};
    EXPECT_EQ(fsp_get_full_path(s, buffer, sizeof buffer), 0);
    return buffer;
  }
  // Drive 0 means the current one; otherwise 1 is A:, so 4 is D:.
  std::string cwd(int drive) {
    char buffer[FSP_PATH_MAX] = {};
    win::dos_getdcwd(drive, buffer, sizeof buffer);
    return buffer;
  }

  std::string root_;
  // Taken when the fixture is built, before SetUp changes the Windows and system folders.
  win::HostConfig saved_ = win::host_config();
};

TEST_F(FspDriveTest, FullPathsWithoutAPieceUseTheCurrentFolder) {
  EXPECT_EQ(full(disk("A.TXT")), "C:\\ELSE\\A.TXT");
  // The ".." is resolved and the result is in capitals.
  EXPECT_EQ(full(disk("..\\COURSE\\a.txt")), "C:\\COURSE\\A.TXT");
  // A drive without a backslash means that drive's own current folder, not the folder of the
  // current drive C:.
  EXPECT_EQ(full(disk("D:X.TXT")), "D:\\PLACE\\X.TXT");
  char buffer[FSP_PATH_MAX];
  EXPECT_EQ(fsp_get_full_path(disk(""), buffer, sizeof buffer), 2);
  // Cut to the caller's size.
  char small[8];
  EXPECT_EQ(fsp_get_full_path(disk("A.TXT"), small, sizeof small), 0);
  EXPECT_STREQ(small, "C:\\ELSE");
}

TEST_F(FspDriveTest, FullPathsResolveAgainstTheCurrentPiecesFolder) {
  // The piece's folder now takes the place of the current folder C:\ELSE. The lookup must leave
  // the current folder as it was, which the check after it confirms.
  open_current_piece.piece = disk("C:\\COURSE\\INTRO.Q4R");
  EXPECT_EQ(full(disk("MEDIA\\CLIP.AVI")), "C:\\COURSE\\MEDIA\\CLIP.AVI");
  EXPECT_EQ(cwd(0), "C:\\ELSE");
  // A piece on another drive: both drives' folders come back.
  open_current_piece.piece = disk("D:\\INTRO.Q4R");
  EXPECT_EQ(full(disk("X.TXT")), "D:\\X.TXT");
  EXPECT_EQ(win::dos_getdrive(), 3);
  EXPECT_EQ(cwd(0), "C:\\ELSE");
  EXPECT_EQ(cwd(4), "D:\\PLACE");
}

TEST_F(FspDriveTest, FreeBytesOfTheVolume) {
  DiskFileSpec* s = disk("C:\\COURSE\\A.TXT");
  win::DosDiskFree parts;
  // Drive numbers start with 1 for A:, so 3 is C:.
  ASSERT_EQ(win::dos_getdiskfree(3, &parts), 0u);
  double expected = static_cast<double>(parts.avail_clusters) * parts.sectors_per_cluster *
                    parts.bytes_per_sector;
  EXPECT_EQ(fsp_free_bytes(s), static_cast<int32_t>(expected));
  EXPECT_EQ(fsp_cluster_bytes(s), parts.sectors_per_cluster * parts.bytes_per_sector);
  EXPECT_GT(fsp_cluster_bytes(s), 0);
  // No folder: the system folder's drive; an unmapped drive: 0.
  EXPECT_EQ(fsp_cluster_bytes(disk("A.TXT")), fsp_cluster_bytes(s));
  EXPECT_EQ(fsp_free_bytes(disk("Q:\\A.TXT")), 0);
  EXPECT_EQ(fsp_cluster_bytes(disk("Q:\\A.TXT")), 0);
}

TEST_F(FspDriveTest, ATemporaryNameIsAFileWindowsMade) {
  DiskFileSpec* s = disk("C:\\OLD.TXT");
  fsp_set_volume_word(s, 3);
  ASSERT_EQ(fsp_make_temp_name(s), 0);
  std::string path = text(s);
  // The old name and folder are replaced by a name in the Windows folder set in SetUp. The prefix
  // compared is 14 characters long: 3 for the root, 8 for "WINDOWS\" and 3 for "~UN".
  EXPECT_EQ(path.substr(0, 14), "C:\\WINDOWS\\~UN");
  EXPECT_EQ(s->flags, 15);
  char n[16];
  fsp_get_name(s, n, sizeof n);
  win::DosStat st;
  // The file must already exist, so the name is reserved on the disk and not just made up.
  EXPECT_EQ(win::dos_stat(path.c_str(), &st), 0);
}

}  // namespace
