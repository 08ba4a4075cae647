// The program frame: the start-up and terminate lists as WinMain runs them,
// failures of an entry, the end of a run by a close, by the end of the
// session and by an internal error.
#include "core/frame/main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/frame/pending.h"
#include "core/mem/stub.h"
#include "core/text/syserr.h"
#include "display/dlg.h"
#include "display/services.h"
#include "engine/services.h"
#include "expr/value.h"
#include "expr/var.h"
#include "main_fixture.h"
#include "tools/piecekit/piecekit.h"
#include "win/kernel/module.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"

namespace {

using Strings = std::vector<std::string>;

// The lines of the early list, then of the two lists that may fail, in
// their order; the lines that an entry adds after its name are in place.
const Strings kEarlyLines = {
    "init_early", "mem_init_ceiling", "strl_init", "symdict_init",
    "intl_init",  "fsp_init",         "fs_init",
};
const Strings kServiceLines = {
    "init_services", "windoid_init",  "task_init",     "ini_init",
    "videos_init",   "sysvar_init",   "ev_sfunc_init", "nd_worlds_init",
    "txtstyle_init", "sigmorph_init", "listref_init",  "color_init",
};
const Strings kModuleLines = {
    "init_modules",
    "pginet_init",
    "fontmap_init",
    "cm_init",
    "unpack_init",
    "font_init",
    "main_register_class",
    "nmenu_init",
    "mnsys_init",
    "ex_init",
    "bmcache_init",
    "bmpbut_register_class",
    "sim_init",
    "curs_init",
    "btn_init",
    "pig_init",
    "rm_init",
    "fm2_init",
    "clk_init",
    "clock GetTickCount",
    "clib_init",
    "clib_lists_init",
    "dlg_register_classes",
    "therm_register_class",
    "ucode_init",
    "init_quicktime",
    "quicktime missing",
    "nexo_host_init",
    "ole_init",
    "exsound_init",
};
const Strings kTerminateLines = {
    "quit_shutdown",
    "pginet_term",
    "term_quicktime",
    "ini_term",
    "exmenu_term",
    "font_term",
    "exsound_term",
    "videos_term",
    "curs_term",
    "btn_term",
    "task_term",
    "jmp_stack_term",
    "rm_close_all",
    "mnsys_term",
    "color_term",
    "bmcache_term",
    "printer_forget_setup",
    "dobj_term",
    "pig_term",
    "xmovie_term",
    "fm2_term",
    "clk_term",
    "ole_term",
    "quit_close_file_table",
    "sigmorph_term",
    "txtstyle_term",
    "clib_term",
    "nd_worlds_term",
    "nexo_host_term",
    "fsp_term",
    "wnd_metrics_restore",
    "cm_term",
    "fontmap_term",
    "listref_term",
    "unpack_term",
    "ev_sfunc_term",
    "symdict_term",
};

Strings joined(std::initializer_list<const Strings*> parts) {
  Strings out;
  for (const Strings* p : parts) out.insert(out.end(), p->begin(), p->end());
  return out;
}

using MainTest = pgn_test::MainFixture;
using pgn_test::WinMainRun;

// The lines of the Open dialog's windows, taken out of the window lines:
// what is left, and the dialog's own lines.
Strings without_open_dialog(Strings* window) {
  Strings dialog;
  auto first = std::find(window->begin(), window->end(), "create #32770 \"Open\"");
  auto last = std::find(first, window->end(), "destroy #32770");
  if (last == window->end()) return dialog;
  for (auto it = first; it != last; ++it)
    if (it->starts_with("dialog ") || it->starts_with("end dialog ")) dialog.push_back(*it);
  window->erase(first, last + 1);
  return dialog;
}

// Without a piece the Open dialog asks for one; the script's end cancels it.
TEST_F(MainTest, TheListsRunInTheirOrderAndTheTerminateListOnce) {
  WinMainRun run = run_winmain("");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.channel("startup"),
            joined({&kEarlyLines, &kServiceLines, &kModuleLines, &kTerminateLines}));
  Strings window = run.channel("window");
  EXPECT_EQ(without_open_dialog(&window),
            (Strings{"dialog 1000 \"Select a file:\"", "end dialog 1000 \"Select a file:\" 2"}));
  EXPECT_EQ(window, (Strings{"create PGNMainClass \"Pedagon\"", "open 640x480x8", "close",
                             "destroy PGNMainClass"}));
  EXPECT_EQ(run.channel("alert"), Strings{});
}

TEST_F(MainTest, StartUpInstallsTheEvaluatorOfStoredExpressions) {
  var_set_evaluator(nullptr);
  run_winmain("");
  Value v;
  EXPECT_EQ(var_eval_text(0, "2 * 3", &v, nullptr, nullptr), 0);
  EXPECT_EQ(ev_get_int(&v), 6);
  var_set_evaluator(nullptr);
}

// The start-up list registers "BmpButt"; the engine's start registers
// "custbutt".
TEST_F(MainTest, StartUpRegistersTheButtonWindowClasses) {
  run_winmain("");
  win::WNDCLASS wc{};
  EXPECT_TRUE(win::GetClassInfo(win::kProgramInstance, "BmpButt", &wc));
  EXPECT_TRUE(win::GetClassInfo(win::kProgramInstance, "custbutt", &wc));
}

TEST_F(MainTest, AScriptThatClosesEndsTheRunWithOneTerminatePass) {
  // With a piece open the loop waits for the learner.
  ASSERT_TRUE(pk::save(host("SAMPLE.Q4R"), pk::write_piece(pk::sample_piece(pk::Order::little))));
  command_line_ = "W:\\SAMPLE.Q4R";
  WinMainRun run = run_winmain("wait 250\nclose\nwait 1000\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.count("startup", "quit_shutdown"), 1);
  EXPECT_EQ(run.count("startup", "symdict_term"), 1);
  EXPECT_EQ(run.channel("window").back(), "destroy PGNMainClass");
  EXPECT_EQ(main_window(), 0u);
  // The close came at 250 ms: the loop idled until then on virtual time.
  EXPECT_GE(win::GetTickCount() - run.start_tick, 250u);
}

// Each entry of the two later lists fails in turn. An entry whose answer
// counts ends its list with the internal error of that list's line, logged
// when [Debug] ShowErrors is on and the settings file was read by then;
// the terminate list runs once and the program ends with 0.
TEST_F(MainTest, AFailingEntryEndsTheRunWithTheInternalErrorOfItsList) {
  struct Case {
    const char* entry;
    bool counts;  // its failure ends the list
    bool logged;  // the settings file was read before it
  };
  const Case services[] = {
      {"windoid_init", true, false},  {"task_init", true, false},    {"ini_init", true, false},
      {"videos_init", true, true},    {"sysvar_init", true, true},   {"ev_sfunc_init", true, true},
      {"nd_worlds_init", true, true}, {"txtstyle_init", true, true}, {"sigmorph_init", true, true},
      {"listref_init", true, true},   {"color_init", true, true},
  };
  const Case modules[] = {
      {"pginet_init", false, false},
      {"fontmap_init", true, true},
      {"cm_init", true, true},
      {"unpack_init", false, false},
      {"font_init", true, true},
      {"main_register_class", true, true},
      {"nmenu_init", true, true},
      {"mnsys_init", true, true},
      {"ex_init", false, false},
      {"bmcache_init", true, true},
      {"bmpbut_register_class", true, true},
      {"sim_init", true, true},
      {"curs_init", true, true},
      {"btn_init", true, true},
      {"pig_init", false, false},
      {"rm_init", false, false},
      {"fm2_init", true, true},
      {"clk_init", false, false},
      {"clib_init", true, true},
      {"clib_lists_init", true, true},
      {"dlg_register_classes", true, true},
      {"therm_register_class", false, false},
      {"ucode_init", false, false},
      {"init_quicktime", false, false},
      {"nexo_host_init", true, true},
      {"ole_init", false, false},
      {"exsound_init", true, true},
  };
  struct List {
    const Case* cases;
    size_t count;
    const char* message;
  };
  const List lists[] = {{services, std::size(services), "main2_w, 214"},
                        {modules, std::size(modules), "main2_w, 232"}};
  for (bool show_errors : {true, false}) {
    for (const List& list : lists) {
      for (size_t i = 0; i < list.count; ++i) {
        const Case& c = list.cases[i];
        SCOPED_TRACE(std::string(c.entry) + (show_errors ? " logging" : " silent"));
        fresh_state();
        write("Q4W.INI", show_errors ? "[Debug]\nShowErrors=1\n" : "[Debug]\nShowErrors=0\n");
        main_fail_entry(c.entry);
        WinMainRun run = run_winmain("");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.count("startup", "quit_shutdown"), 1);
        EXPECT_EQ(run.count("startup", "symdict_term"), 1);
        EXPECT_EQ(run.count("startup", c.entry), 1);
        if (!c.counts) {
          // The list went on; the run ended as usual.
          EXPECT_EQ(run.channel("alert"), Strings{});
          EXPECT_EQ(run.count("startup", "exsound_init"), 1);
          EXPECT_FALSE(exists("Q4W.LOG"));
          continue;
        }
        EXPECT_EQ(run.channel("alert"),
                  (Strings{"box \"Internal Error\": " + std::string(list.message), "button OK"}));
        // Nothing after the failing entry ran.
        if (i + 1 < list.count) {
          EXPECT_EQ(run.count("startup", list.cases[i + 1].entry), 0);
        }
        EXPECT_EQ(run.count("startup", "main_open_first_piece"), 0);
        if (show_errors && c.logged) {
          EXPECT_EQ(read("Q4W.LOG"), log_entry("+++ Internal Error: " + std::string(list.message)));
        } else {
          EXPECT_FALSE(exists("Q4W.LOG"));
        }
      }
    }
  }
}

TEST_F(MainTest, AFailingEarlyEntryEndsTheRunAtOnceWithoutTheOtherLists) {
  for (const char* entry : {"symdict_init", "fsp_init", "fs_init"}) {
    SCOPED_TRACE(entry);
    fresh_state();
    main_fail_entry(entry);
    WinMainRun run = run_winmain("");
    EXPECT_EQ(run.exit_code, 0);
    Strings expected(kEarlyLines.begin(),
                     std::find(kEarlyLines.begin(), kEarlyLines.end(), entry) + 1);
    EXPECT_EQ(run.channel("startup"), expected);
    EXPECT_EQ(run.channel("alert"), Strings{});
    EXPECT_EQ(run.channel("window"), Strings{});
  }
  // Entries without an answer cannot fail.
  for (const char* entry : {"mem_init_ceiling", "strl_init", "intl_init"}) {
    fresh_state();
    main_fail_entry(entry);
    EXPECT_EQ(run_winmain("").count("startup", "quit_shutdown"), 1) << entry;
  }
}

// An internal error raised by a window procedure while the loop dispatches
// passes through the window layer to WinMain.
TEST_F(MainTest, AnInternalErrorInAWindowProcedureEndsTheRunThroughWinMain) {
  win::HWND thrower = 0;
  WinMainRun run = run_winmain("wait 100\n", [&] {
    thrower = make_thrower();
    win::PostMessage(thrower, win::WM_USER, 0, 0);
    win::PostMessage(thrower, win::WM_USER + 1, 0, 0);
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.channel("alert"), (Strings{"box \"Internal Error\": thrower, 7", "button OK"}));
  EXPECT_EQ(run.count("startup", "quit_shutdown"), 1);
  EXPECT_EQ(run.count("startup", "symdict_term"), 1);
  EXPECT_EQ(thrower_seen(), (std::vector<win::UINT>{win::WM_USER}));
  // The layer is whole: the next message is still there and dispatches.
  win::MSG msg;
  ASSERT_TRUE(win::PeekMessage(&msg, thrower, 0, 0, win::PM_REMOVE));
  EXPECT_EQ(msg.message, win::WM_USER + 1);
  win::DispatchMessage(&msg);
  EXPECT_EQ(thrower_seen(), (std::vector<win::UINT>{win::WM_USER, win::WM_USER + 1}));
}

// A WM_ENDSESSION sent while a message is handled ends the loop once that
// message is done: the terminate list runs once, neither a second
// WM_ENDSESSION nor the WM_QUIT that follows runs an entry again, and
// nothing more is dispatched.
TEST_F(MainTest, TheEndOfTheSessionRunsTheTerminateListOnceAndEndsTheLoop) {
  win::HWND thrower = 0;
  WinMainRun run = run_winmain("", [&] {
    thrower = make_thrower();
    win::PostMessage(thrower, win::WM_USER + 2, 0, 0);  // ends the session twice
    win::PostMessage(thrower, win::WM_USER + 1, 0, 0);
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.channel("startup"),
            joined({&kEarlyLines, &kServiceLines, &kModuleLines, &kTerminateLines}));
  EXPECT_EQ(thrower_seen(), (std::vector<win::UINT>{win::WM_USER + 2}));
}

TEST_F(MainTest, TheHostsEndOfSessionEndsTheRunWithOneTerminatePass) {
  WinMainRun run = run_winmain_on(end_session_backend());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.channel("startup"),
            joined({&kEarlyLines, &kServiceLines, &kModuleLines, &kTerminateLines}));
  // The engine's hook destroyed the main window as the session ended.
  EXPECT_EQ(run.count("window", "close"), 1);
}

// A session that ends while a modal box is up (here the Open dialog of a
// run without a piece) is shut down once the box and its callers are done:
// they still run on the modules the terminate list would free.
TEST_F(MainTest, TheEndOfTheSessionUnderAModalBoxWaitsForTheBoxAndItsCallers) {
  WinMainRun run = run_winmain_on(end_session_backend(1000));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.count("window", "dialog 1000 \"Select a file:\""), 1);
  EXPECT_EQ(run.count("startup", "quit_shutdown"), 1);
  EXPECT_EQ(run.channel("startup"),
            joined({&kEarlyLines, &kServiceLines, &kModuleLines, &kTerminateLines}));
}

// And under an alert about the piece named, which the opening code follows
// with its file specs and then the Open dialog.
TEST_F(MainTest, TheEndOfTheSessionUnderAnAlertWaitsForTheAlertAndItsCallers) {
  command_line_ = "MISSING.Q4R";
  WinMainRun run = run_winmain_on(end_session_backend(1000));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.count("alert", "button 1"), 1);
  EXPECT_EQ(run.count("startup", "quit_shutdown"), 1);
}

TEST_F(MainTest, AfterTheTerminateListTheMainWindowHandsEverythingOn) {
  WinMainRun run = run_winmain("", [&] {
    win::HWND t = make_thrower();
    win::PostMessage(t, win::WM_USER + 3, 0, 0);  // ends the session, then asks the window
  });
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(answers_after_shutdown(), (std::vector<win::LRESULT>{0, 0, 0}));
  EXPECT_EQ(run.count("startup", "quit_shutdown"), 1);
}

TEST_F(MainTest, TheCommandLineNamesTheFirstPiece) {
  ASSERT_TRUE(pk::save(host("SAMPLE.Q4R"), pk::write_piece(pk::sample_piece(pk::Order::little))));
  struct Case {
    const char* command_line;
    bool opens;
  } cases[] = {
      {"W:\\SAMPLE.Q4R", true},
      {"W:\\SAMPLE.Q4P", true},  // missing: the packaged extension is tried
      {"W:\\SAMPLE", false},     // no extension: opened as given, missing, the dialog follows
      {"", false},
  };
  for (const Case& c : cases) {
    fresh_state();
    command_line_ = c.command_line;
    WinMainRun run = run_winmain("wait 100\nclose\n");
    EXPECT_EQ(run.exit_code, 0) << c.command_line;
    const auto window = run.channel("window");
    bool titled = std::find(window.begin(), window.end(),
                            "caption PGNMainClass \"Sample Piece\"") != window.end();
    EXPECT_EQ(titled, c.opens) << c.command_line;
    EXPECT_EQ(run.channel("alert").empty(), c.opens || !*c.command_line) << c.command_line;
  }
}

TEST_F(MainTest, TheStandInsReportThemselvesOnce) {
  win::trace_enable("stub");
  testing::internal::CaptureStderr();
  stub_note("a_test_stand_in");
  stub_note("a_test_stand_in");
  stub_note(nullptr);
  std::string out = testing::internal::GetCapturedStderr();
  win::trace_disable("stub");
  EXPECT_EQ(out, "stub: a_test_stand_in\n");
  const auto& noted = stub_noted();
  EXPECT_EQ(std::count(noted.begin(), noted.end(), "a_test_stand_in"), 1);
  WinMainRun run = run_winmain("");
  EXPECT_NE(std::find(noted.begin(), noted.end(), "exsound_init"), noted.end());
}

// A literal is known again by its address; names that come in one buffer
// (or one string's storage) are told apart by their texts.
TEST_F(MainTest, StandInNamesInABufferAreNotedByTheirTexts) {
  win::trace_enable("stub");
  testing::internal::CaptureStderr();
  char buffer[32];
  for (const char* name : {"a_buffered_stand_in", "another_buffered_one", "a_buffered_stand_in"}) {
    std::snprintf(buffer, sizeof buffer, "%s", name);
    stub_note(buffer);
    std::string built = std::string("built ") + name;
    stub_note(built.c_str());
  }
  for (int i = 0; i < 3; ++i) stub_note("a_literal_stand_in");
  std::string out = testing::internal::GetCapturedStderr();
  win::trace_disable("stub");
  EXPECT_EQ(out,
            "stub: a_buffered_stand_in\nstub: built a_buffered_stand_in\n"
            "stub: another_buffered_one\nstub: built another_buffered_one\n"
            "stub: a_literal_stand_in\n");
}

}  // namespace
