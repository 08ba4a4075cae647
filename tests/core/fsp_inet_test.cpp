/*
 * Checks how file specs that hold a URL answer the same fsp_ calls as disk specs: splitting,
 * replacing parts, display, comparison and copying. The main fixture starts the module with
 * fsp_init, collects the specs a test makes, and reads them back through helpers that turn the C
 * getters into strings. Plain tests cover the text functions that need no spec. The double-byte
 * fixture works on process-wide state instead: it changes the host charset, initialises the text
 * module again and puts both back afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/files/fsp_class.h"
#include "core/files/xfsp.h"
#include "core/mem/err.h"
#include "core/text/strl.h"
#include "ext/services.h"
#include "resources/player_resources.h"
#include "win/kernel/ansi.h"
#include "win/kernel/config.h"

namespace {

class FspInetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fsp_init(), 1); }
  // The specs are freed before fsp_term, because a pooled one lives in storage that belongs to the
  // pool.
  void TearDown() override {
    for (FileSpecRoot* s : made_) fsp_free(s);
    fsp_term();
  }
  // Registers the spec for TearDown, so a test must not free it itself. The check is EXPECT
  // because a fatal gtest assertion cannot be used in a function that returns a value.
  FileSpecRoot* url(const char* text) {
    FileSpecRoot* s = fsp_inet_new(text);
    EXPECT_NE(s, nullptr);
    made_.push_back(s);
    return s;
  }
  FileSpecRoot* keep(FileSpecRoot* s) {
    made_.push_back(s);
    return s;
  }
  static std::string path(const FileSpecRoot* s) {
    // The buffer starts with a known word because fsp_get_path writes nothing when the spec has no
    // text. A result of "untouched" therefore means that the spec holds no URL.
    char buffer[2048] = "untouched";
    fsp_get_path(s, buffer, sizeof buffer);
    return buffer;
  }
  static std::string dir(const FileSpecRoot* s) {
    char buffer[2048] = "untouched";
    fsp_get_dir(s, buffer, sizeof buffer);
    return buffer;
  }
  static std::string name(const FileSpecRoot* s) {
    char buffer[2048] = "untouched";
    fsp_get_name(s, buffer, sizeof buffer);
    return buffer;
  }
  // The buffer is filled with 'x' and gets no terminator here, so the last byte must be zeroed by
  // the call under test, even for a form that writes no text. The size must be at least 1.
  static std::string display(const FileSpecRoot* s, int32_t size, int16_t form) {
    std::vector<char> buffer(static_cast<size_t>(size), 'x');
    fsp_get_display_name(s, buffer.data(), size, form);
    EXPECT_EQ(buffer[static_cast<size_t>(size) - 1], 0);
    return buffer.data();
  }

  std::vector<FileSpecRoot*> made_;
};

TEST(FspIsUrl, SchemeServerAndSeparator) {
  struct Case {
    const char* text;
    int16_t answer;
  };
  const Case cases[] = {
      {"http://server/docs/a.txt", 1},
      {"HTTP://SERVER/", 1},
      {"HtTp://server/x", 1},
      {"http://server\\x", 1},
      {"file://server/c/x.txt", 1},
      {"FILE://server/x", 1},
      {"ftp://server/x", 0},
      {"https://server/x", 0},
      {"http:server/x", 0},
      {"http:/server/x", 0},
      {"http//server/x", 0},
      {"http://server", 0},
      {"http://server?x=/y", 0},
      {"C:\\COURSE\\INTRO.Q4R", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fsp_is_url(c.text), c.answer) << (c.text ? c.text : "null");
}

TEST(FspUrlHelpers, TheSchemeIsReadUpToTheColon) {
  char buffer[10] = "x";
  EXPECT_EQ(url_get_scheme("http://server/", buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "http");
  // The tab inside the scheme is dropped and not counted: the answer is 4, not 5.
  EXPECT_EQ(url_get_scheme("ht\ttp://server/", buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "http");
  // The scheme has 14 letters. A buffer of 10 takes 9 of them and the terminator, and the answer
  // is the number copied, not the full length.
  EXPECT_EQ(url_get_scheme("verylongscheme://server/", buffer, sizeof buffer), 9);
  EXPECT_STREQ(buffer, "verylongs");
  // Without a colon the buffer is emptied, so the "verylongs" left by the call before must be
  // gone.
  EXPECT_EQ(url_get_scheme("docs/a.txt", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(url_get_scheme("plain", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(url_has_server_path("x://y/"), 1);
  EXPECT_EQ(url_has_server_path("x://y#/"), 0);
  EXPECT_EQ(url_has_server_path(nullptr), 0);
}

TEST_F(FspInetTest, DirectoryNameAndExtensionOfAUrl) {
  FileSpecRoot* s = url("http://server/docs/a.txt");
  EXPECT_EQ(fsp_kind(s), FSP_KIND_INTERNET);
  EXPECT_EQ(fsp_is_internet(s), 1);
  EXPECT_EQ(fsp_pool_is_pooled(s), 0);
  EXPECT_EQ(dir(s), "http://server/docs/");
  EXPECT_EQ(name(s), "a.txt");
  char ext[4];
  EXPECT_EQ(fsp_get_ext(s, ext), 0);
  EXPECT_STREQ(ext, "txt");
  char base[16];
  EXPECT_EQ(fsp_get_base_name(s, base, sizeof base), 0);
  EXPECT_STREQ(base, "a");
  char drive[16];
  EXPECT_EQ(fsp_get_drive(s, drive, sizeof drive), 0);
  // The drive of a URL is this fixed word, not a part of its text.
  EXPECT_STREQ(drive, "Internet");
  EXPECT_EQ(fsp_set_name(s, "b.htm"), 0);
  EXPECT_EQ(path(s), "http://server/docs/b.htm");
  EXPECT_EQ(fsp_set_dir(s, "http://other/x/"), 0);
  EXPECT_EQ(path(s), "http://other/x/b.htm");
  uint32_t code = 0;
  // Only the packed code is wanted here, so the text buffer may be null.
  fsp_make_code4(nullptr, "gif", &code);
  EXPECT_EQ(fsp_set_ext(s, code), 0);
  EXPECT_EQ(path(s), "http://other/x/b.gif");
  // A URL without '/' is all name.
  FileSpecRoot* bare = url("justaname");
  EXPECT_EQ(dir(bare), "");
  EXPECT_EQ(name(bare), "justaname");
  EXPECT_EQ(fsp_set_name(bare, "other"), 0);
  EXPECT_EQ(path(bare), "other");
}

TEST_F(FspInetTest, TooLongChangesAreRefused) {
  FileSpecRoot* s = url(("http://s/" + std::string(30, 'n')).c_str());
  std::string thousand(1000, 'd');
  // 1000 characters of directory and the 30 of the name pass the limit, and the spec keeps its
  // URL. Below, 993 + 30 = 1023 characters are accepted. No separator is added between directory
  // and name, unlike with a disk spec.
  EXPECT_EQ(fsp_set_dir(s, thousand.c_str()), ERR_BAD_INDEX);
  EXPECT_EQ(path(s), "http://s/" + std::string(30, 'n'));
  std::string fits(1024 - 30 - 1, 'd');
  EXPECT_EQ(fsp_set_dir(s, fits.c_str()), 0);
  EXPECT_EQ(path(s), fits + std::string(30, 'n'));
  FileSpecRoot* t = url("http://s/a");
  EXPECT_EQ(fsp_set_name(t, std::string(1024 - 8, 'x').c_str()), 2);
  EXPECT_EQ(path(t), "http://s/a");
  EXPECT_EQ(fsp_set_name(t, std::string(1024 - 9, 'x').c_str()), 0);  // exactly 1024
}

TEST_F(FspInetTest, WithoutAUrl) {
  FileSpecRoot* s = url(nullptr);
  char buffer[16] = "full";
  // With no URL, fsp_get_path leaves the buffer as it was, whereas the buffer is empty after the
  // directory getter below. Callers must go by the answer 2, not by the text.
  EXPECT_EQ(fsp_get_path(s, buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "full");
  EXPECT_EQ(fsp_get_path_text(s, buffer, sizeof buffer), 2);
  EXPECT_EQ(fsp_get_dir(s, buffer, sizeof buffer), 2);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(fsp_get_name(s, buffer, sizeof buffer), 2);
  EXPECT_EQ(fsp_set_name(s, "a"), 2);
  EXPECT_EQ(fsp_is_valid(s), 0);
  EXPECT_EQ(display(s, 16, FSP_SHOW_NAME), "Unknown");
  EXPECT_EQ(display(s, 16, FSP_SHOW_MENU_PATH), "Unknown");
  EXPECT_EQ(display(s, 16, FSP_SHOW_PATH), "Unknown");
  EXPECT_EQ(display(s, 16, 3), "Internet");
  // Setting a directory works on a spec without a URL and becomes its whole text, although
  // fsp_set_name was refused with 2 above.
  EXPECT_EQ(fsp_set_dir(s, "http://s/"), 0);
  EXPECT_EQ(path(s), "http://s/");
}

TEST_F(FspInetTest, DisplayForms) {
  FileSpecRoot* s = url("http://server/docs/a.txt");
  EXPECT_EQ(display(s, 40, FSP_SHOW_NAME), "a.txt");
  EXPECT_EQ(display(s, 40, FSP_SHOW_MENU_PATH), "http://server/docs/a.txt");
  // Forward slashes are not used for shortening: the URL is simply cut to 9 characters and a
  // terminator.
  EXPECT_EQ(display(s, 10, FSP_SHOW_MENU_PATH), "http://se");
  EXPECT_EQ(display(s, 40, FSP_SHOW_PATH), "http://server/docs/a.txt");
  EXPECT_EQ(display(s, 8, 4), "http://");
  EXPECT_EQ(display(s, 5, 3), "Inte");
  EXPECT_EQ(display(s, 5, 9), "xxxx");
  // A URL with backslashes is shortened at them, with the marker 0xC9 '\'.
  FileSpecRoot* b = url("http:\\\\server\\one\\two\\three\\f.txt");
  // At most 15 characters fit. "http:\", the one-byte marker, "\" and "f.txt" make 13; keeping
  // "three\" as well would make 19.
  EXPECT_EQ(display(b, 16, FSP_SHOW_MENU_PATH), "http:\\\xC9\\f.txt");
}

TEST_F(FspInetTest, ComparisonsAndDuplicates) {
  FileSpecRoot* s = url("http://server/docs/a.txt");
  FileSpecRoot* d = keep(fsp_dup(s));
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d, s);
  EXPECT_EQ(fsp_kind(d), FSP_KIND_INTERNET);
  EXPECT_EQ(path(d), "http://server/docs/a.txt");
  // fsp_equal answers 0 for internet specs even when a spec is compared with itself. Code that
  // needs equality has to compare the parts.
  EXPECT_EQ(fsp_equal(s, d), 0);
  EXPECT_EQ(fsp_equal(s, s), 0);
  EXPECT_EQ(fsp_same_dir(s, d), 1);
  EXPECT_EQ(fsp_same_name(s, d), 1);
  EXPECT_EQ(fsp_same_ext(s, d), 1);
  FileSpecRoot* upper = url("HTTP://SERVER/DOCS/B.TXT");
  EXPECT_EQ(fsp_same_dir(s, upper), 1);
  EXPECT_EQ(fsp_same_name(s, upper), 0);
  FileSpecRoot* none = url(nullptr);
  EXPECT_EQ(fsp_same_ext(s, none), 0);
  EXPECT_EQ(fsp_same_ext(none, nullptr), 1);
  EXPECT_EQ(fsp_same_ext(s, nullptr), 0);
  EXPECT_EQ(fsp_same_dir(none, nullptr), 1);
  // Against a disk spec: only the texts of the parts count.
  FileSpecRoot* disk = nullptr;
  EXPECT_EQ(fsp_new_from_path("C:\\DOCS\\a.txt", &disk), 0);
  keep(disk);
  EXPECT_EQ(fsp_same_name(s, disk), 1);
  EXPECT_EQ(fsp_same_dir(s, disk), 0);
  EXPECT_EQ(fsp_equal(s, disk), 0);
  // Copies between kinds.
  FileSpecRoot* into = url("http://x/");
  // An internet spec takes a disk path as plain text, but a disk spec refuses a URL, so copying
  // works in one direction only.
  EXPECT_EQ(fsp_copy(into, disk), 0);
  EXPECT_EQ(path(into), "C:\\DOCS\\a.txt");
  EXPECT_EQ(fsp_copy(disk, s), ERR_BAD_INDEX);
  EXPECT_EQ(fsp_set_path(into, "http://y/z"), 0);
  EXPECT_EQ(path(into), "http://y/z");
}

TEST_F(FspInetTest, ValidityFreeSpaceAndNoChanges) {
  EXPECT_EQ(fsp_is_valid(url("http://s/ab.txt")), 1);
  EXPECT_EQ(fsp_is_valid(url("http://s/a b.txt")), 0);
  // A space in the name makes a URL invalid, as in the line above, but a space before the last
  // slash does not.
  EXPECT_EQ(fsp_is_valid(url("http://s a/b.txt")), 1);
  FileSpecRoot* s = url("http://s/docs/a.txt");
  EXPECT_EQ(fsp_free_bytes(s), 0);
  EXPECT_EQ(fsp_cluster_bytes(s), 0);
  FileSpecRoot* base = url("http://s/");
  EXPECT_EQ(fsp_make_relative(s, base), 0);
  EXPECT_EQ(fsp_make_absolute(s, base), 0);
  EXPECT_EQ(path(s), "http://s/docs/a.txt");
  // The call answers 0 yet leaves the spec without a URL: "untouched" is the word path() puts in
  // its own buffer.
  EXPECT_EQ(fsp_make_temp_name(s), 0);
  EXPECT_EQ(path(s), "untouched");
  // The reference belongs to the caller, who releases it with xfsp_ref_delete.
  FileRef* ref = fsp_to_file_ref(base);  // an internet reference of the URL
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->kind(), XREF_INTERNET);
  EXPECT_STREQ(pt_text(&ref->path), "http://s/");
  xfsp_ref_delete(ref);
  FileSpecRoot* r = url("http://s/x");
  int16_t converted = 3;
  EXPECT_EQ(static_cast<InternetFileSpec*>(r)->set_from_refs(nullptr, &converted), 0);
  EXPECT_EQ(path(r), "http://s/x");
}

// With a double-byte system a trail byte 0x5C is no separator.
class FspDoubleByteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pgn_player_resources_register();
    // The charset must be set before strl_init, which takes up the double-byte setting. TearDown
    // keeps the same order when it restores the old one.
    win::host_config().charset = win::SHIFTJIS_CHARSET;
    strl_init(0, 7);
    ASSERT_EQ(strl_is_dbcs_system(), 1);
  }
  void TearDown() override {
    win::host_config() = saved_;
    strl_init(0, 7);
  }
  // Copied when the fixture object is built, which is before SetUp changes the charset.
  win::HostConfig saved_ = win::host_config();
};

TEST_F(FspDoubleByteTest, TrailBytesAreNotSeparators) {
  const char* text = "C:\\DIR\\\x95\x5C.TXT";
  EXPECT_EQ(fsp_name_start(text), text + 7);
  FileSpecRoot* s = nullptr;
  ASSERT_EQ(fsp_new_from_path(text, &s), 0);
  auto* d = static_cast<DiskFileSpec*>(s);
  EXPECT_EQ(d->dir_end, 7);
  // The name is one two-byte character and ".TXT", so the length counts bytes: 2 + 4.
  EXPECT_EQ(d->name_length, 6);
  char buffer[8];
  fsp_get_name(s, buffer, 3);
  EXPECT_STREQ(buffer, "\x95\x5C");
  fsp_get_name(s, buffer, 2);
  EXPECT_STREQ(buffer, "");  // never half a character
  fsp_free(s);
  // A directory ending in a lead byte takes the appended backslash as its
  // trail byte, so it has no separator: only its drive is taken.
  FileSpecRoot* c = nullptr;
  ASSERT_EQ(fsp_new_from_path("C:", &c), 0);
  EXPECT_EQ(fsp_set_dir(c, "D:\x81\\OTHER\x95"), 0);
  char drive[8];
  EXPECT_EQ(fsp_get_drive(c, drive, sizeof drive), 0);
  // The stored text is only "D:", as the next call shows; the drive getter adds the backslash.
  EXPECT_STREQ(drive, "D:\\");
  EXPECT_EQ(fsp_get_path(c, drive, sizeof drive), 0);
  EXPECT_STREQ(drive, "D:");
  fsp_free(c);
  std::vector<char> path;
  std::string p = "C:\\ONE\\TWO\\\x95\x5C";
  path.assign(p.begin(), p.end());
  path.push_back(0);
  // The text has 13 bytes and 9 may stay. "C:\...\" takes 7 and the double-byte name 2, which fits
  // exactly. Splitting at the trail byte 0x5C would lose the name.
  EXPECT_EQ(fsp_shorten_for_display(path.data(), 10), 0);
  EXPECT_STREQ(path.data(), "C:\\...\\\x95\x5C");
}

}  // namespace
