// The player's options: what the command line says, and what it names on
// the host.
#include "app/options.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::optional<app::Options> parse(std::vector<std::string> words, std::string& error) {
  // The program name goes in before any pointer is taken, since inserting moves the strings. The
  // words are passed by value so that argv can point at writable text, and argv has no closing
  // null: the count alone bounds it.
  words.insert(words.begin(), "tivply16");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return app::parse_options(static_cast<int>(argv.size()), argv.data(), error);
}

// Two numbers give 8 bits per pixel, and a third must be a depth the player takes, which 16 is
// not. The refused values sit close to good ones: 319 is one below an accepted width, and
// 4294967936 is 2^32 + 640, which would pass as 640 if it wrapped to 32 bits.
TEST(Options, ScreenSizesAreTwoOrThreeNumbersAndNothingElse) {
  struct Case {
    const char* value;
    int width, height, bpp;  // 0: refused
  } cases[] = {
      {"640x480", 640, 480, 8},    {"800x600x32", 800, 600, 32}, {"320x200x8", 320, 200, 8},
      {"640x480xabc", 0, 0, 0},    {"640x480junk", 0, 0, 0},     {"640x480x", 0, 0, 0},
      {"640x480x32x", 0, 0, 0},    {"640x480x16", 0, 0, 0},      {"x480", 0, 0, 0},
      {" 640x480", 0, 0, 0},       {"+640x480", 0, 0, 0},        {"640X480", 0, 0, 0},
      {"319x200", 0, 0, 0},        {"4097x480", 0, 0, 0},        {"00640x480", 0, 0, 0},
      {"4294967936x480", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string error;
    auto o = parse({"--screen", c.value}, error);
    // A refused case has no options to look at, so only the message is compared, and it must
    // repeat the whole value.
    if (!c.width) {
      EXPECT_FALSE(o) << c.value;
      EXPECT_EQ(error, std::string("bad --screen value: ") + c.value);
      continue;
    }
    ASSERT_TRUE(o) << c.value << ": " << error;
    EXPECT_EQ(o->screen_width, c.width) << c.value;
    EXPECT_EQ(o->screen_height, c.height) << c.value;
    EXPECT_EQ(o->screen_bpp, c.bpp) << c.value;
  }
}

// Gives each test its own temporary folder holding one folder and one file. The name "none" is
// never created, so it stands for a missing path.
class CheckOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/pgn-options-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root_ + "/folder");
    std::ofstream(root_ + "/file") << "x";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The error of the options' check, "" when it passes.
  std::string check(std::vector<std::string> words) {
    std::string error;
    auto o = parse(std::move(words), error);
    EXPECT_TRUE(o) << error;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is recorded
    // above and leaves here, before the options are dereferenced.
    if (!o) return error;
    return app::check_options(*o, error) ? std::string() : error;
  }

  std::string root_;
};

// A drive letter may be lower case, as a: shows. A path that is a file and a path that leads
// through a file fail with different messages, the second being the system's own text.
TEST_F(CheckOptions, DrivesScriptAndWindowsFolderMustBeUsable) {
  const std::string& r = root_;
  struct Case {
    std::vector<std::string> words;
    std::string error;
  } cases[] = {
      {{"--drive", "Q:=" + r + "/folder", "--removable", "a:=" + r}, ""},
      {{"--drive", "Q:=" + r + "/none"}, "--drive Q:=" + r + "/none: No such file or directory"},
      {{"--drive", "Q:=" + r + "/file"}, "--drive Q:=" + r + "/file: not a folder"},
      {{"--removable", "A:=" + r + "/none"},
       "--removable A:=" + r + "/none: No such file or directory"},
      {{"--script", r + "/file"}, ""},
      {{"--script", r + "/folder"}, "--script " + r + "/folder: a folder, not a script"},
      {{"--script", r + "/none"}, "--script " + r + "/none: No such file or directory"},
      {{"--windir", r + "/folder"}, ""},
      {{"--windir", r + "/file"},
       "--windir " + r + "/file: the folder cannot be used: it is not a folder"},
      {{"--windir", r + "/file/sub"},
       "--windir " + r + "/file/sub: the folder cannot be used: Not a directory"},
  };
  // The second word is the path under test, so it labels a failure; every case needs at least two
  // words.
  for (const Case& c : cases) EXPECT_EQ(check(c.words), c.error) << c.words[1];
}

// Values from the command line reach the terminal with their control
// bytes and their bytes that are not UTF-8 shown as \xNN.
TEST(Options, RefusedValuesAreShownWithoutTheirControlBytes) {
  // The literal with 0x9B is split because a hex escape takes every hex digit that follows, so the
  // 1 would join it. That byte alone is not valid UTF-8, hence it is shown escaped.
  struct Case {
    std::vector<std::string> words;
    const char* error;
  } cases[] = {
      {{"--screen", "640x480\x1B[2J"}, "bad --screen value: 640x480\\x1B[2J"},
      {{"--drive", "Q\x07=/x"}, "bad --drive value (want X:=DIR): Q\\x07=/x"},
      {{"--removable",
        "\x9B"
        "1m"},
       "bad --removable value (want X:=DIR): \\x9B1m"},
      {{"--\x1B]0;title\x07"}, "unknown option: --\\x1B]0;title\\x07"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.words, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(CheckOptions, FoldersNamedWithControlBytesAreShownWithoutThem) {
  const std::string& r = root_;
  EXPECT_EQ(check({"--drive", "Q:=" + r + "/\x1B[31m"}),
            "--drive Q:=" + r + "/\\x1B[31m: No such file or directory");
  EXPECT_EQ(check({"--script", r + "/\r\n"}),
            "--script " + r + "/\\x0D\\x0A: No such file or directory");
  // A missing Windows folder would be made and pass the check, so a file of this name has to exist
  // for the refusal to come.
  std::ofstream(r + "/\x1B") << "x";
  EXPECT_EQ(check({"--windir", r + "/\x1B"}),
            "--windir " + r + "/\\x1B: the folder cannot be used: it is not a folder");
}

TEST_F(CheckOptions, AWindowsFolderThatIsNotThereYetIsMade) {
  // Both levels are missing and the path ends in a slash; the check must still make the whole
  // chain.
  EXPECT_EQ(check({"--windir", root_ + "/new/windows/"}), "");
  struct stat st;
  ASSERT_EQ(::stat((root_ + "/new/windows").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
