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
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the compiler as a separate process on a script in a fresh folder, so exit code, diagnostics
// and output file are checked as a build would meet them.
class RcErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/pgn-rc-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Compiles `script`; answers the exit code and the diagnostics.
  int compile(const std::string& script, std::string& messages, const std::string& options = "") {
    // Binary mode hands the script over byte for byte, which the UTF-8 text and the line counts in
    // the tests depend on.
    std::ofstream(dir_ + "/bad.rc", std::ios::binary) << script;
    // `options` is appended as it is and so must begin with a blank. 2>&1 sends the diagnostics
    // into the pipe that is read below.
    std::string cmd = std::string(PGN_RC_PATH) + " " + dir_ + "/bad.rc -o " + dir_ +
                      "/out.cpp --function f" + options + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) messages.append(buf, n);
    // Called after the pipe has been read to its end. The answer is a wait status, not yet an exit
    // code.
    int status = ::pclose(p);
    // Death by a signal becomes -1, so a crash cannot pass for the exit code 1 of a reported
    // error.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
};

TEST_F(RcErrorTest, BadScriptsFailWithFileAndLine) {
  std::ofstream(dir_ + "/nested.rc") << "STRINGTABLE {\n  1 \"\\q\"\n}\n";
  struct Case {
    const char* script;
    // A std::string, because some messages contain the temporary folder's name a second time.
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
      {"1 DIALOG 0, 0, 10\nBEGIN END", "bad.rc:2: error: expected the dialog's height"},
      {"1 DIALOG 0, 0, 40000, 10 { }",
       "bad.rc:1: error: the dialog's width out of range -32768..32767"},
      {"1 DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP | WS_NOSUCH\n{ }",
       "bad.rc:2: error: unknown style name WS_NOSUCH"},
      {"1 DIALOG 0, 0, 10, 10\nMENU 3\n{ }", "bad.rc:2: error: unknown dialog statement MENU"},
      {"1 DIALOG 0, 0, 10, 10\nCLASS \"\"\n{ }", "bad.rc:2: error: an empty class name"},
      {"1 DIALOG 0, 0, 10, 10\n{\n  LISTBOX 1, 2, 3, 4, 5\n}",
       "bad.rc:3: error: expected the item's text"},
      {"1 DIALOG 0, 0, 10, 10\n{\n  CHECKBOX \"a\", 1, 2, 3, 4, 5\n}",
       "bad.rc:3: error: unknown dialog item CHECKBOX"},
      {"1 DIALOG 0, 0, 10, 10 {\n LTEXT \"a\", 70000, 1, 2, 3, 4 }",
       "bad.rc:2: error: a control id out of range -1..65535"},
      {"1 DIALOG 0, 0, 10, 10 {\n CONTROL \"a\", 1, GADGET, 0, 1, 2, 3, 4 }",
       "bad.rc:2: error: unknown control class GADGET"},
      {"1 DIALOG 0, 0, 10, 10 {\n PUSHBUTTON \"a\\0b\", 1, 1, 2, 3, 4 }",
       "bad.rc:2: error: NUL inside a dialog text"},
      {"1 DIALOG 0, 0, 10, 10 {\n PUSHBUTTON \"a\", 1, 1, 2, 3, 4\n",
       "bad.rc:3: error: DIALOG without END"},
  };
  // An unterminated string or comment is reported at the line where it opens, but a missing END at
  // the line where the text runs out. Limits are tried just past the edge: BYTE 255 passes and 256
  // fails, and WORD -32769 is one below the lowest 16-bit value. In the Windows-1252 row the euro
  // sign is accepted and the error names the character after it.
  for (const Case& c : cases) {
    std::string messages;
    EXPECT_EQ(compile(c.script, messages), 1) << c.script;
    // The whole output is compared, so a script must give exactly one diagnostic and nothing after
    // it.
    EXPECT_EQ(messages, dir_ + "/" + c.message + "\n") << c.script;
    // All rows share the folder, so a file left by one of them would also fail the rows that
    // follow.
    EXPECT_FALSE(fs::exists(dir_ + "/out.cpp")) << c.script;
  }
}

TEST_F(RcErrorTest, AGoodScriptWritesItsTable) {
  std::string messages;
  // Neighbouring strings are joined: "a" and "\"b?" make the 4 characters a"b? of string 5.
  EXPECT_EQ(compile("STRINGTABLE { 5, \"a\" \"\\\"b?\" }\n7 RCDATA { BYTE 1 DWORD -1 }", messages),
            0);
  EXPECT_EQ(messages, "");
  std::ifstream in(dir_ + "/out.cpp");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The table is C++ source, so the quote is escaped again; the question mark is escaped too,
  // which keeps it from forming a trigraph.
  EXPECT_NE(text.find("{5, \"a\\\"b\\?\", 4},"), std::string::npos) << text;
  // One byte for BYTE 1, then four for DWORD -1, with no padding between: 5 in all.
  EXPECT_NE(text.find("0x01, 0xFF, 0xFF, 0xFF, 0xFF,"), std::string::npos) << text;
  // Type 10 is RT_RCDATA; then come the id 7 and the data with its 5 bytes.
  EXPECT_NE(text.find("{10, nullptr, 7, nullptr, kData0, 5},"), std::string::npos) << text;
}

// The bytes of resource 0 in a generated table.
std::vector<int> data0(const std::string& text) {
  std::vector<int> out;
  size_t at = text.find("kData0[] = {");
  size_t end = text.find("};", at);
  // Answers an empty list when the table has no such array, which then fails the caller's
  // comparison.
  if (at == std::string::npos || end == std::string::npos) return out;
  // Takes the two digits after each 0x and moves on by the 4 characters of "0xNN". Stopping at the
  // array's own closing brace keeps the bytes of kData1 out.
  for (size_t p = text.find("0x", at); p < end; p = text.find("0x", p + 4))
    out.push_back(std::stoi(text.substr(p + 2, 2), nullptr, 16));
  return out;
}

// Joins the parts into one list. The parts are std::string so that NULs inside them survive, and
// going through unsigned char keeps a byte such as 0xC0 from turning negative.
std::vector<int> bytes_of(std::initializer_list<std::string> parts) {
  std::vector<int> out;
  for (const std::string& p : parts)
    for (unsigned char c : p) out.push_back(c);
  return out;
}

TEST_F(RcErrorTest, ADialogBecomesAWin16DialogTemplate) {
  std::string messages;
  // The script mixes forms that must be read alike: commas or blanks between numbers, hex and
  // decimal, split captions, and class names quoted or bare. The style adds up from WS_POPUP
  // 0x80000000, the given 0x10000000, WS_CAPTION 0x00C00000, DS_MODALFRAME 0x80 and DS_SETFONT
  // 0x40.
  ASSERT_EQ(compile("7 DIALOG 10, -2, 200, 0x3C\n"
                    "STYLE DS_MODALFRAME | WS_POPUP | 0x10000000\n"
                    "CAPTION \"Caf\xC3\xA9\" \" 2\"\n"
                    "FONT 8, \"Helv\"\n"
                    "BEGIN\n"
                    "  CTEXT \"Hi\", 100, 1, 2, 3, 4\n"
                    "  DEFPUSHBUTTON \"OK\" IDOK 5 6 7 8\n"
                    "  PUSHBUTTON \"No\", IDCANCEL, 9, 10, 11, 12, WS_DISABLED\n"
                    "  LTEXT \"\", -1, 0, 0, 1, 1\n"
                    "  RTEXT \"r\", 3, 0, 0, 1, 1, SS_CENTER | WS_BORDER\n"
                    "  CONTROL \"c\", 4, \"custbutt\", 0x0B | WS_TABSTOP, 1, 2, 3, 4\n"
                    "  CONTROL \"e\", 5, edit, 0, 1, 2, 3, 4\n"
                    "END\n"
                    "8 DIALOG 0 0 1 1 { }\n"
                    "9 DIALOG 0 0 1 1 CLASS \"PGAbout\" { }",
                    messages),
            0);
  EXPECT_EQ(messages, "");
  std::ifstream in(dir_ + "/out.cpp");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  using std::string;
  // Numbers are little-endian, so -2 is FE FF. An item is four 16-bit measures, a 16-bit id, a
  // 32-bit style, a class byte or name, its text with a NUL, and a zero byte: for "Hi" 8 + 2 + 4 +
  // 1 + 3 + 1 = 19. Given styles are added to the defaults, not put in their place: RTEXT's 2 with
  // SS_CENTER's 1 gives 3. The lengths are spelled out because the literals contain NULs.
  std::vector<int> expected = bytes_of({
      // style 0x90C000C0: the given style, WS_CAPTION, DS_SETFONT; 7 items
      string("\xC0\x00\xC0\x90\x07", 5),
      string("\x0A\x00\xFE\xFF\xC8\x00\x3C\x00", 8),
      string("\x00\x00", 2),  // no menu, the dialog class
      string("Caf\xE9 2\x00", 7),
      string("\x08\x00Helv\x00", 7),
      // CTEXT: WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER, static
      string("\x01\x00\x02\x00\x03\x00\x04\x00\x64\x00\x01\x00\x02\x50\x82Hi\x00\x00", 19),
      // DEFPUSHBUTTON: WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, button
      string("\x05\x00\x06\x00\x07\x00\x08\x00\x01\x00\x01\x00\x01\x50\x80OK\x00\x00", 19),
      // PUSHBUTTON with WS_DISABLED added
      string("\x09\x00\x0A\x00\x0B\x00\x0C\x00\x02\x00\x00\x00\x01\x58\x80No\x00\x00", 19),
      string("\x00\x00\x00\x00\x01\x00\x01\x00\xFF\xFF\x00\x00\x02\x50\x82\x00\x00", 17),
      string("\x00\x00\x00\x00\x01\x00\x01\x00\x03\x00\x03\x00\x82\x50\x82r\x00\x00", 18),
      // CONTROL: WS_CHILD | WS_VISIBLE added, the class by name
      string("\x01\x00\x02\x00\x03\x00\x04\x00\x04\x00\x0B\x00\x01\x50"
             "custbutt\x00"
             "c\x00\x00",
             26),
      string("\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x00\x00\x00\x50\x81"
             "e\x00\x00",
             18),
  });
  EXPECT_EQ(data0(text), expected) << text;
  // Without STYLE, CAPTION and FONT: WS_POPUP | WS_BORDER | WS_SYSMENU, no font.
  EXPECT_NE(text.find("    0x00, 0x00, 0x88, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, "
                      "0x01, 0x00, 0x00, 0x00, 0x00,\n};"),
            std::string::npos)
      << text;
  // Type 5 is RT_DIALOG. The 16 bytes are style 4, item count 1, measures 8, and one NUL each for
  // menu, class and caption.
  EXPECT_NE(text.find("{5, nullptr, 8, nullptr, kData1, 16},"), std::string::npos) << text;
  // CLASS names the dialog's window class in place of the layer's.
  EXPECT_NE(text.find("0x00, 0x00, 0x88, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, "
                      "0x01, 0x00, 0x00, 0x50, 0x47,\n    0x41, 0x62, 0x6F, 0x75, 0x74, 0x00, "
                      "0x00,\n};"),
            std::string::npos)
      << text;
}

TEST_F(RcErrorTest, FilesNotBesideTheScriptAreFoundInTheSearchFolders) {
  fs::create_directories(dir_ + "/made/more");
  std::ofstream(dir_ + "/made/more/data.bin", std::ios::binary) << "\x01\x02";
  // The two inc.rc files define different ids, 8 and 9, so the table shows which of them was read.
  std::ofstream(dir_ + "/made/inc.rc") << "8 RCDATA { 3 }\n";
  std::ofstream(dir_ + "/inc.rc") << "9 RCDATA { 4 }\n";  // beside the script: this one
  std::string messages;
  // data.bin lies only in the second search folder, so the first one must be passed over without
  // an error.
  ASSERT_EQ(compile("7 300 \"data.bin\"\n#include \"inc.rc\"\n", messages,
                    " -I " + dir_ + "/made -I " + dir_ + "/made/more"),
            0)
      << messages;
  std::ifstream in(dir_ + "/out.cpp");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The binary file is named ahead of the #include, which makes its bytes resource 0.
  EXPECT_EQ(data0(text), (std::vector<int>{0x01, 0x02}));
  EXPECT_NE(text.find("{10, nullptr, 9, nullptr,"), std::string::npos) << text;
  EXPECT_EQ(text.find("{10, nullptr, 8, nullptr,"), std::string::npos) << text;
  // Not found anywhere: the error names the place beside the script.
  EXPECT_EQ(compile("1 300 \"none.bin\"\n", messages, " -I " + dir_ + "/made"), 1);
  // compile() appends to `messages` without clearing it, so the text is searched for instead of
  // compared whole.
  EXPECT_NE(messages.find("cannot read " + dir_ + "/none.bin"), std::string::npos) << messages;
}

}  // namespace
