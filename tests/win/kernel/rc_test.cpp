// The resource compiler's error path: every bad script fails with the
// file and line of the fault and leaves no output behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class RcErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pgn-rc-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Compiles `script`; answers the exit code and the diagnostics.
  int compile(const std::string& script, std::string& messages) {
    std::ofstream(dir_ + "/bad.rc", std::ios::binary) << script;
    std::string cmd =
        std::string(PGN_RC_PATH) + " " + dir_ + "/bad.rc -o " + dir_ + "/out.cpp --function f 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) messages.append(buf, n);
    int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
};

TEST_F(RcErrorTest, BadScriptsFailWithFileAndLine) {
  std::ofstream(dir_ + "/nested.rc") << "STRINGTABLE {\n  1 \"\\q\"\n}\n";
  struct Case {
    const char* script;
    std::string message;  // after "<dir>/"
  } cases[] = {
      {"STRINGTABLE\nBEGIN\n  1 \"abc\nEND\n", "bad.rc:3: error: unterminated string"},
      {"STRINGTABLE {\n 1 \"a\"\n 1 \"b\"\n}\n",
       "bad.rc:3: error: string 1 defined twice (first at " + dir_ + "/bad.rc:2)"},
      {"STRINGTABLE { 65536 \"x\" }", "bad.rc:1: error: string id out of range 0..65535"},
      {"STRINGTABLE {\n 1 \"\xE2\x82\xAC \xE4\xB8\xAD\" }",
       "bad.rc:2: error: character '\xE4\xB8\xAD' has no Windows-1252 form"},
      {"STRINGTABLE {\n\n 1 \"a\\0b\" }", "bad.rc:3: error: NUL inside a string-table text"},
      {"STRINGTABLE { 1 \"\\x4\" }", "bad.rc:1: error: \\x takes two hex digits"},
      {"STRINGTABLE { 1 \"x\"", "bad.rc:1: error: STRINGTABLE without END"},
      {"/* open\n\ncomment", "bad.rc:1: error: unterminated comment"},
      {"1 RCDATA {\n BYTE 255, 256 }", "bad.rc:2: error: number does not fit in 1 bytes"},
      {"1 RCDATA { WORD -32769 }", "bad.rc:1: error: number does not fit in 2 bytes"},
      {"1 RCDATA { 12ab }", "bad.rc:1: error: malformed number"},
      {"1 0 { 1 }", "bad.rc:1: error: resource type out of range 1..65535"},
      {"Foo DLL_HEADER { 1 }\nFOO dll_header { 2 }",
       "bad.rc:2: error: resource defined twice (first at " + dir_ + "/bad.rc:1)"},
      {"\n1 256 \"missing.bin\"",
       "bad.rc:2: error: cannot read " + dir_ + "/missing.bin: No such file or directory"},
      {"#include \"nested.rc\"\n", "nested.rc:2: error: unknown escape \\q"},
      {"#define X 1\n", "bad.rc:1: error: unknown directive"},
  };
  for (const Case& c : cases) {
    std::string messages;
    EXPECT_EQ(compile(c.script, messages), 1) << c.script;
    EXPECT_EQ(messages, dir_ + "/" + c.message + "\n") << c.script;
    EXPECT_FALSE(fs::exists(dir_ + "/out.cpp")) << c.script;
  }
}

TEST_F(RcErrorTest, AGoodScriptWritesItsTable) {
  std::string messages;
  EXPECT_EQ(compile("STRINGTABLE { 5, \"a\" \"\\\"b?\" }\n7 RCDATA { BYTE 1 DWORD -1 }", messages),
            0);
  EXPECT_EQ(messages, "");
  std::ifstream in(dir_ + "/out.cpp");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("{5, \"a\\\"b\\?\", 4},"), std::string::npos) << text;
  EXPECT_NE(text.find("0x01, 0xFF, 0xFF, 0xFF, 0xFF,"), std::string::npos) << text;
  EXPECT_NE(text.find("{10, nullptr, 7, nullptr, kData0, 5},"), std::string::npos) << text;
}

}  // namespace
