// Starting other programs from a piece: the launch request as the engine
// command carries it, the launch's steps on the recording launcher (what
// would start, with which arguments, in which folder), the mapping of
// programs in the settings file, the refusals and their alert, the "Where
// is" questions, and one real start of a stand-in desktop helper.
#include "core/frame/launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/text/ini.h"
#include "core/text/strl.h"
#include "engine/exkernel.h"
#include "expr/eval.h"
#include "expr/sf_launch.h"
#include "expr/sfunc.h"
#include "expr/value.h"
#include "resources/player_resources.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/kernel/dospath.h"
#include "win/kernel/profile.h"
#include "win/kernel/trace.h"
#include "win/shell/shell.h"
#include "win/user/testhost.h"
#include "win/user/user.h"

namespace {

using Argv = std::vector<std::string>;

class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pgn-launch-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    for (const char* dir : {"C", "C/DOCS", "C/TOOLS", "WINDOWS", "WINDOWS/SYSTEM"})
      std::filesystem::create_directories(root_ + "/" + dir);
    pgn_player_resources_register();
    strl_init(0, 7);
    win::HostConfig& c = win::host_config();
    saved_config_ = c;
    c.windows_dir = root_ + "/WINDOWS";
    c.system_dir = root_ + "/WINDOWS/SYSTEM";
    win::drive_map('C', root_ + "/C");
    win::dos_set_current_drive('C');
    win::dos_set_current_dir("C:\\");
    ASSERT_EQ(fsp_init(), 1);
    ASSERT_EQ(fs_init(), 1);
    win::shell_attach(nullptr);
    win::shell_clear_recorded();
    exkernel_reset();
    learner("wait 60000\n");
  }
  void TearDown() override {
    win::trace_disable("launch,alert,window");
    host_.reset();
    exkernel_reset();
    win::shell_clear_recorded();
    fs_term();
    fsp_term();
    win::drive_unmap('C');
    ini_term();
    win::host_config() = saved_config_;
    std::filesystem::remove_all(root_);
  }

  // The host path of a file on drive C:.
  std::string c(const std::string& name) const { return root_ + "/C/" + name; }
  void put(const std::string& name, mode_t mode = 0644, const char* content = "x") const {
    std::ofstream(c(name)) << content;
    ::chmod(c(name).c_str(), mode);
  }
  void programs(const std::string& lines) const {
    std::ofstream(root_ + "/WINDOWS/Q4W.INI") << "[Programs]\r\n" << lines;
    ini_term();
  }
  // A headless window layer whose learner plays the script in dialogs.
  void learner(const std::string& script) {
    host_.reset();
    host_ = std::make_unique<win::UserTestHost>(script);
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    win::ctl_attach();
  }

  struct Outcome {
    int16_t result = -1;
    std::vector<win::ShellStart> starts;
    std::vector<std::string> launch;  // the "launch" lines
    std::vector<std::string> alert;   // the "alert" lines
    std::vector<std::string> window;  // the dialogs' captions
    bool closed = false;              // WM_CLOSE went to the main window
  };

  // Posts the request as the system functions do and runs the command the
  // engine kept, as its step would.
  Outcome launch(int16_t return_flag, int16_t print, const char* document, const char* program) {
    Outcome out;
    win::trace_enable("launch,alert,window");
    testing::internal::CaptureStderr();
    EXPECT_EQ(jmp_launch_request(return_flag, print, document, program), 1);
    const EngineCommand* pending = exkernel_pending();
    EXPECT_NE(pending, nullptr);
    if (pending && pending->kind == CMD_CALL) {
      const EngineCommand command = *pending;
      exkernel_reset();
      EXPECT_EQ(command.function, &jmp_launch_command);
      EXPECT_LT(command.argument, 0x10000u);  // a handle, not an address
      out.result = jmp_launch(command.argument);
    }
    const std::string text = testing::internal::GetCapturedStderr();
    win::trace_disable("launch,alert,window");
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      for (auto [prefix, list] :
           {std::pair{"launch: ", &out.launch}, std::pair{"alert: ", &out.alert}}) {
        if (line.rfind(prefix, 0) == 0) list->push_back(line.substr(std::strlen(prefix)));
      }
      if (line.rfind("window: dialog ", 0) == 0) out.window.push_back(line.substr(8));
    }
    out.starts = win::shell_recorded_starts();
    win::shell_clear_recorded();
    win::MSG msg{};
    while (win::PeekMessage(&msg, 0, win::WM_CLOSE, win::WM_CLOSE, win::PM_REMOVE))
      out.closed = true;
    return out;
  }

  static Argv argv_of(const Outcome& o, size_t k = 0) {
    return o.starts.size() > k ? o.starts[k].argv : Argv{};
  }

  std::string root_;
  win::HostConfig saved_config_;
  std::unique_ptr<win::UserTestHost> host_;
};

// A mapped program starts with its mapped command; JumpOut then closes the
// player and the Return forms do not. A name without extension is looked up
// as ".EXE"; the key ignores case; the program need not exist on the disk.
// It runs in its own folder, or in the current one.
TEST_F(LaunchTest, MappedProgramsStartAndOnlyJumpOutCloses) {
  programs(
      "calc.exe = gnome-calculator --mode \"sci fi\"\r\nEDIT.COM=nano\r\nVIEW.EXE=\"/opt/My "
      "Viewer/view\"\r\n");
  struct Case {
    int16_t return_flag;
    const char* program;
    Argv argv;
    std::string folder;  // the program's folder, else the current one
  } cases[] = {
      {0, "CALC.EXE", {"gnome-calculator", "--mode", "sci fi"}, root_ + "/C"},
      {1, "CALC.EXE", {"gnome-calculator", "--mode", "sci fi"}, root_ + "/C"},
      {1, "calc", {"gnome-calculator", "--mode", "sci fi"}, root_ + "/C"},
      {1, "C:\\TOOLS\\EDIT.COM", {"nano"}, root_ + "/C/TOOLS"},
      {1, "VIEW.EXE", {"/opt/My Viewer/view"}, root_ + "/C"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program);
    const Outcome o = launch(k.return_flag, 0, nullptr, k.program);
    EXPECT_EQ(o.result, 42);
    ASSERT_EQ(o.starts.size(), 1u);
    EXPECT_EQ(o.starts[0].argv, k.argv);
    EXPECT_EQ(o.starts[0].folder, k.folder);
    EXPECT_EQ(o.closed, k.return_flag == 0);
    std::string line = "exec";
    for (const std::string& a : k.argv) line += " \"" + a + "\"";
    EXPECT_EQ(o.launch, std::vector<std::string>{line});
    EXPECT_TRUE(o.alert.empty());
  }
}

// Documents open with xdg-open and print with lp, the path one argument
// however it is spelt; the folder to run in is the document's. A location
// goes to xdg-open as it is.
TEST_F(LaunchTest, DocumentsOpenAndPrintWithTheDesktopHelpers) {
  put("DOCS/NOTE.TXT");
  put("DOCS/A B;rm x.TXT");
  put("DOCS/FAT.TXT", 0755);  // as every file on a FAT or CD file system
  const std::string docs = root_ + "/C/DOCS";
  struct Case {
    int16_t print;
    const char* program;
    const char* document;
    Argv argv;
    std::string line;
  } cases[] = {
      {0,
       "",
       "C:\\DOCS\\NOTE.TXT",
       {"xdg-open", docs + "/NOTE.TXT"},
       "open \"" + docs + "/NOTE.TXT\""},
      {1,
       "NOTEPAD.EXE",
       "C:\\DOCS\\NOTE.TXT",
       {"lp", "--", docs + "/NOTE.TXT"},
       "print \"" + docs + "/NOTE.TXT\""},
      {0,
       "",
       "C:\\DOCS\\A B;rm x.TXT",
       {"xdg-open", docs + "/A B;rm x.TXT"},
       "open \"" + docs + "/A B;rm x.TXT\""},
      {0,
       "",
       "C:\\DOCS\\FAT.TXT",
       {"xdg-open", docs + "/FAT.TXT"},
       "open \"" + docs + "/FAT.TXT\""},
      {0,
       "",
       "https://example.org/a b?x=1;y",
       {"xdg-open", "https://example.org/a b?x=1;y"},
       "open \"https://example.org/a b?x=1;y\""},
      {0,
       "http://example.org/page.html",
       nullptr,
       {"xdg-open", "http://example.org/page.html"},
       "open \"http://example.org/page.html\""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.document ? k.document : k.program);
    const Outcome o = launch(1, k.print, k.document, k.program);
    EXPECT_EQ(o.result, 42);
    ASSERT_EQ(o.starts.size(), 1u);
    EXPECT_EQ(o.starts[0].argv, k.argv);
    if (k.document && k.document[0] == 'C') {
      EXPECT_EQ(o.starts[0].folder, docs);
    }
    EXPECT_EQ(o.launch, std::vector<std::string>{k.line});
    EXPECT_FALSE(o.closed);
  }
}

// A document whose helper cannot start falls back to the named program with
// the document's path as one more argument (never a command line), in the
// document's folder, whether or not the mapped program's file is there (a
// name without extension is tried with ".EXE"); without a program to fall
// back on, or when the fallback cannot start, the shell's error shows in
// alert 226.
TEST_F(LaunchTest, AssociationFallbackAndShellErrors) {
  put("DOCS/A B;rm x.TXT");
  put("VIEW.EXE");
  programs("VIEW.EXE=viewer -r\r\nAWAY.EXE=away\r\n");
  const std::string doc = root_ + "/C/DOCS/A B;rm x.TXT";

  struct Case {
    const char* program;
    Argv argv;
  } cases[] = {
      {"VIEW.EXE", {"viewer", "-r", doc}},
      {"AWAY.EXE", {"away", doc}},  // mapped, not on the disk
      {"AWAY", {"away", doc}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program);
    win::shell_recording_answer("xdg-open", 31);
    const Outcome o = launch(1, 0, "C:\\DOCS\\A B;rm x.TXT", k.program);
    EXPECT_EQ(o.result, 33);
    ASSERT_EQ(o.starts.size(), 2u);
    EXPECT_EQ(argv_of(o, 0), (Argv{"xdg-open", doc}));
    EXPECT_EQ(argv_of(o, 1), k.argv);
    EXPECT_EQ(o.starts[1].folder, root_ + "/C/DOCS");
    EXPECT_TRUE(o.alert.empty());
  }
  Outcome o;

  learner("wait 100\nkey Enter\nwait 60000\n");
  win::shell_recording_answer("xdg-open", 8);
  o = launch(1, 0, "C:\\DOCS\\A B;rm x.TXT", "");
  EXPECT_EQ(o.result, 8);
  EXPECT_EQ(o.starts.size(), 1u);
  ASSERT_FALSE(o.alert.empty());
  EXPECT_EQ(o.alert[0], "box \"Pedagon\": Unable to execute due to shell error: 8.");

  // The mapped program itself cannot start: the shell's error, once the
  // fallback has failed too.
  learner("wait 100\nkey Enter\nwait 60000\n");
  win::shell_recording_answer("viewer", 31);
  o = launch(1, 0, nullptr, "VIEW.EXE");
  EXPECT_EQ(o.result, 31);
  ASSERT_EQ(o.starts.size(), 2u);
  EXPECT_EQ(argv_of(o, 1), (Argv{"viewer", "-r"}));
  ASSERT_FALSE(o.alert.empty());
  EXPECT_EQ(o.alert[0], "box \"Pedagon\": Unable to execute due to shell error: 31.");
}

// What may not run here is refused with the player's own alert, naming the
// file refused, and starts nothing: a program without a mapping (also when
// the fallback start refuses it), a document that would run itself, a file
// on no mapped drive, a location of another scheme.
TEST_F(LaunchTest, RefusalsShowTheirAlertAndStartNothing) {
  put("CALC.EXE");
  put("DOCS/NOTE.TXT");
  put("DOCS/RUN.TXT", 0755, "#!/bin/sh\n");
  put("DOCS/ELF.TXT", 0755, "\177ELF");
  put("DOCS/APP.DESKTOP");
  programs("VIEW.EXE=viewer\r\n");
  std::string script;
  for (int i = 0; i < 10; ++i) script += "wait 100\nkey Enter\n";
  learner(script + "wait 60000\n");
  struct Case {
    int16_t print;
    const char* program;
    const char* document;
    const char* refused;
    bool helper_fails = false;  // xdg-open cannot start
  } cases[] = {
      {0, "C:\\CALC.EXE", nullptr, "CALC.EXE"},
      {1, "C:\\CALC.EXE", nullptr, "CALC.EXE"},  // refused by the fallback
      {0, "CALC.EXE", "C:\\DOCS\\NOTE.TXT", "CALC.EXE", true},
      {0, "", "C:\\DOCS\\RUN.TXT", "RUN.TXT"},
      {0, "VIEW.EXE", "C:\\DOCS\\RUN.TXT", "RUN.TXT"},
      {0, "", "C:\\DOCS\\ELF.TXT", "ELF.TXT"},
      {0, "", "C:\\DOCS\\APP.DESKTOP", "APP.DESKTOP"},
      {0, "", "Q:\\NOTE.TXT", "NOTE.TXT"},
      {0, "", "ftp://example.org/x", "ftp://example.org/x"},
      {0, "mailto:someone@example.org", nullptr, "mailto:someone@example.org"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.program) + " " + (k.document ? k.document : ""));
    if (k.helper_fails) win::shell_recording_answer("xdg-open", 31);
    const Outcome o = launch(0, k.print, k.document, k.program);
    EXPECT_EQ(o.result, 5);
    EXPECT_EQ(o.starts.size(), k.helper_fails ? 1u : 0u);
    ASSERT_EQ(o.launch.size(), k.helper_fails ? 3u : 1u);
    EXPECT_EQ(o.launch.back(), std::string("refused \"") + k.refused + "\"");
    ASSERT_EQ(o.alert.size(), 2u);
    EXPECT_EQ(o.alert[0], std::string("box \"Pedagon\": The program \"") + k.refused +
                              "\" cannot run on this computer. A program for it can be named in "
                              "the [Programs] section of Q4W.INI.");
    EXPECT_FALSE(o.closed);
  }
}

// A program that is not there, or a file that is no program, asks the
// learner where the program is; a chosen program starts with the document,
// a cancel ends the launch.
TEST_F(LaunchTest, WhereIsQuestions) {
  put("DOCS/NOTE.TXT");
  programs("EDIT.EXE=editor\r\n");
  learner(
      "wait 100\nkey Esc\nwait 100\nkey Esc\nwait 100\nkey Esc\nwait 100\ntype "
      "C:\\TOOLS\\EDIT.EXE\nkey Enter\nwait 60000\n");
  // A missing program, to open or to print; a missing document with no
  // program named asks for its program.
  struct Case {
    int16_t print;
    const char* program;
    const char* document;
    const char* question;
  } cases[] = {
      {0, "C:\\GONE.EXE", nullptr, "\"Where is GONE.EXE?\""},
      {1, "C:\\GONE.EXE", nullptr, "\"Where is GONE.EXE?\""},
      {0, "", "C:\\DOCS\\GONE.TXT", "\"Where is the EXE for GONE.TXT?\""},
  };
  Outcome o;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.question);
    o = launch(1, k.print, k.document, k.program);
    EXPECT_EQ(o.result, 2);
    EXPECT_TRUE(o.starts.empty());
    EXPECT_TRUE(o.alert.empty());
    ASSERT_EQ(o.window.size(), 1u);
    EXPECT_NE(o.window[0].find(k.question), std::string::npos) << o.window[0];
  }

  put("TOOLS/EDIT.EXE");
  o = launch(1, 0, "C:\\DOCS\\NOTE.TXT", "C:\\DOCS\\NOTE.TXT");
  EXPECT_EQ(o.result, 42);
  ASSERT_FALSE(o.window.empty());
  EXPECT_NE(o.window[0].find("\"Where is NOTE.TXT?\""), std::string::npos) << o.window[0];
  // The chosen program is a program: the document opens with the desktop's
  // helper, as the shell takes it first.
  ASSERT_EQ(o.starts.size(), 1u);
  EXPECT_EQ(o.starts[0].argv, (Argv{"xdg-open", root_ + "/C/DOCS/NOTE.TXT"}));
}

// The mapping's value splits on blanks, double quotes grouping; the key is
// the file name alone, without regard to case.
TEST_F(LaunchTest, MappingRule) {
  struct Split {
    const char* text;
    Argv argv;
  } splits[] = {
      {"", {}},
      {"   ", {}},
      {"a", {"a"}},
      {"  a   b\tc ", {"a", "b", "c"}},
      {"\"/opt/My App/run\" --x \"\"", {"/opt/My App/run", "--x", ""}},
      {"pre\"fix a\"post", {"prefix apost"}},
      {"\"open to the end", {"open to the end"}},
      {"a;rm -rf x", {"a;rm", "-rf", "x"}},
  };
  for (const Split& s : splits) EXPECT_EQ(win::shell_split_command(s.text), s.argv) << s.text;

  // Through the settings file, whose reader would drop quotes around a
  // whole value; a long value is kept whole.
  const std::string long_arg(2000, 'a');
  programs(
      "Calc.Exe=calc \"two words\"\r\nVIEW.EXE = \"/opt/My Viewer/view\" \r\nX.EXE=\"a\" "
      "\"b\"\r\nLONG.EXE=run " +
      long_arg + "\r\n");
  EXPECT_EQ(win::shell_program_mapping("VIEW.EXE"), (Argv{"/opt/My Viewer/view"}));
  EXPECT_EQ(win::shell_program_mapping("X.EXE"), (Argv{"a", "b"}));
  EXPECT_EQ(win::shell_program_mapping("LONG.EXE"), (Argv{"run", long_arg}));
  EXPECT_EQ(win::profile_get_raw("programs", "view.exe", "Q4W.INI"), "\"/opt/My Viewer/view\"");
  EXPECT_EQ(win::profile_get_raw("Programs", "NONE.EXE", "Q4W.INI"), std::nullopt);
  EXPECT_EQ(win::shell_program_mapping("CALC.EXE"), (Argv{"calc", "two words"}));
  EXPECT_EQ(win::shell_program_mapping("C:\\ANY\\calc.exe"), (Argv{"calc", "two words"}));
  EXPECT_EQ(win::shell_program_mapping("CALC"), Argv{});
  EXPECT_EQ(win::shell_program_mapping("OTHER.EXE"), Argv{});
}

// The three functions are bound in the table, post the launch with their
// flags and end the expression.
TEST_F(LaunchTest, FunctionsPostTheirLaunch) {
  ASSERT_EQ(ev_sfunc_init(), 1);
  programs("CALC.EXE=calc\r\n");
  put("DOCS/NOTE.TXT");
  struct Case {
    int16_t id;
    bool closes;
    Argv argv;
  } cases[] = {
      {SFUNC_ID_JUMP_OUT, true, {"xdg-open", root_ + "/C/DOCS/NOTE.TXT"}},
      {SFUNC_ID_JUMP_OUT_RETURN, false, {"xdg-open", root_ + "/C/DOCS/NOTE.TXT"}},
      {SFUNC_ID_JUMP_PRINT_RETURN, false, {"lp", "--", root_ + "/C/DOCS/NOTE.TXT"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    const SysFuncEntry* entry = ev_sfunc_entry(k.id);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->handler.integer_fn, nullptr);
    Value args[3] = {};
    ev_set_string(&args[0], "CALC.EXE");
    ev_set_string(&args[1], "C:\\DOCS\\NOTE.TXT");
    ev_set_string(&args[2], "unused");
    ev_error_word = 0;
    EXPECT_EQ(entry->handler.integer_fn(3, args), 0);
    EXPECT_EQ(ev_error_word, EVERR_RT_ABORTED);
    for (Value& v : args) ev_free_value(&v);
    const EngineCommand* pending = exkernel_pending();
    ASSERT_NE(pending, nullptr);
    ASSERT_EQ(pending->kind, CMD_CALL);
    const EngineCommand command = *pending;
    exkernel_reset();
    EXPECT_EQ(jmp_launch(command.argument), 42);
    ASSERT_EQ(win::shell_recorded_starts().size(), 1u);
    EXPECT_EQ(win::shell_recorded_starts()[0].argv, k.argv);
    win::shell_clear_recorded();
    bool closed = false;
    win::MSG msg{};
    while (win::PeekMessage(&msg, 0, win::WM_CLOSE, win::WM_CLOSE, win::PM_REMOVE)) closed = true;
    EXPECT_EQ(closed, k.closes);
  }
  ev_error_word = 0;
  ev_sfunc_term();
}

// What a writer puts into the pipe until it closes it; empty when no
// writer has come and gone within the bound.
std::string read_fifo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return {};
  std::string got;
  for (;;) {
    // Until a writer has opened the pipe, poll reports nothing.
    pollfd p = {.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&p, 1, 20000) <= 0) {
      got.clear();
      break;
    }
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;  // the writer closed it
    got.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return got;
}

// The spawning launcher starts a real program: a stand-in for xdg-open on
// PATH writes its arguments and its folder into a pipe. It keeps no record
// of its starts.
TEST_F(LaunchTest, SpawnLauncherStartsAProgramWithItsArguments) {
  put("DOCS/A B;rm x.TXT");
  const std::string bin = root_ + "/bin";
  std::filesystem::create_directories(bin);
  const std::string fifo = root_ + "/out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" << fifo
           << "'\n";
  }
  ::chmod((bin + "/xdg-open").c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  const std::string kept = old_path ? old_path : "";
  ::setenv("PATH", (bin + ":" + kept).c_str(), 1);
  win::shell_attach(win::make_spawn_launcher());
  EXPECT_EQ(win::shell_launcher().name(), "spawn");

  const win::UINT r = win::ShellExecute(0, "open", "C:\\DOCS\\A B;rm x.TXT", nullptr, "C:\\DOCS",
                                        win::SW_SHOWNORMAL);
  ::setenv("PATH", kept.c_str(), 1);
  ASSERT_EQ(r, win::SHELL_STARTED);
  EXPECT_TRUE(win::shell_recorded_starts().empty());
  const std::string got = read_fifo(fifo);
  EXPECT_EQ(got, std::filesystem::canonical(root_ + "/C/DOCS").string() + "\n[" + root_ +
                     "/C/DOCS/A B;rm x.TXT]\n");

  // A program that is on no PATH cannot start: 31.
  programs("NONE.EXE=pgn-no-such-program-here\r\n");
  EXPECT_EQ(win::WinExec("NONE.EXE", nullptr, nullptr, win::SW_SHOW), win::SHELL_NO_ASSOCIATION);
  win::shell_attach(nullptr);
}

}  // namespace
