// The file dialogs: the request made into the Open dialog's parameters, the
// default extension following the filters, the chosen file's spec, the
// folder kept in the settings, and the alerts of a path no spec can hold
// and of a dialog that fails. A test hook acts on the dialog step by step
// and passes what it leaves to the default hook, as callers' hooks do.
#include "display/stdfil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/files/fsp.h"
#include "core/text/ini.h"
#include "display/windoid.h"
#include "display/wnd.h"
#include "resources/player_resources.h"
#include "tests/support/drive_folder.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/config.h"
#include "win/kernel/module.h"
#include "win/kernel/trace.h"
#include "win/user/testhost.h"

namespace {

using win::HWND;
using Strings = std::vector<std::string>;

// --- The test hook ----------------------------------------------------------

constexpr win::UINT kStep = win::WM_USER + 0x300;

// The steps of each showing of the dialog, in turn.
struct HookRun {
  std::vector<std::vector<std::function<void(HWND)>>> showings;
  size_t showing = 0, next = 0;
  int inits = 0;
};
HookRun* run = nullptr;

win::BOOL test_hook(HWND h, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (message == win::WM_INITDIALOG) {
    run->showing = static_cast<size_t>(run->inits++);
    run->next = 0;
    win::PostMessage(h, kStep, 0, 0);
  } else if (message == kStep) {
    if (run->showing < run->showings.size() && run->next < run->showings[run->showing].size()) {
      run->showings[run->showing][run->next++](h);
      if (win::IsWindow(h)) win::PostMessage(h, kStep, 0, 0);
    }
    return 1;
  }
  return stdfil_default_hook(h, message, wp, lp);
}

void command(HWND dialog, int id, win::WORD notice) {
  win::SendMessage(dialog, win::WM_COMMAND, static_cast<win::WPARAM>(id),
                   win::MAKELPARAM(static_cast<win::WORD>(win::GetDlgItem(dialog, id)), notice));
}
void type_and_ok(HWND dialog, const char* name) {
  win::SetDlgItemText(dialog, win::OFN_ID_FILE_NAME, name);
  command(dialog, win::IDOK, win::BN_CLICKED);
}
void pick_filter(HWND dialog, int index, bool notify = true) {
  win::SendDlgItemMessage(dialog, win::OFN_ID_FILTERS, win::CB_SETCURSEL,
                          static_cast<win::WPARAM>(index), 0);
  if (notify) command(dialog, win::OFN_ID_FILTERS, win::CBN_SELCHANGE);
}
void cancel(HWND dialog) { command(dialog, win::IDCANCEL, win::BN_CLICKED); }
std::string text_of(HWND dialog, int id) {
  char buf[300] = "";
  win::GetDlgItemText(dialog, id, buf, sizeof buf);
  return buf;
}

// The folders list: "[..]" is not there at the root, so COURSES is 0.
void enter_courses(HWND dialog) {
  win::SendDlgItemMessage(dialog, win::OFN_ID_FOLDERS, win::LB_SETCURSEL, 0, 0);
  command(dialog, win::OFN_ID_FOLDERS, win::LBN_DBLCLK);
}

// Folders FOLDER<first>, FOLDER<first + 1>... one in the other.
std::string nested(int first, int count, const char* separator) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += (i ? separator : "") + std::string("FOLDER") + std::to_string(first + i);
  return out;
}

// A hook's own file dialog, asked for while another is up: it notes what
// it finds and cancels.
struct InnerRun {
  HWND outer = 0;
  FileDialogRequest *own = nullptr, *outers = nullptr;
  std::string def_ext;
};
InnerRun* inner_run = nullptr;

win::BOOL inner_hook(HWND h, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (message == win::WM_INITDIALOG) {
    win::PostMessage(h, kStep + 1, 0, 0);
  } else if (message == kStep + 1) {
    inner_run->own = stdfil_current_request(h);
    inner_run->outers = stdfil_current_request(inner_run->outer);
    inner_run->def_ext = stdfil_current_params(h)->lpstrDefExt;
    cancel(h);
    return 1;
  }
  return stdfil_default_hook(h, message, wp, lp);
}

// Takes the first Cancel, which then does not end the dialog.
int cancels_taken = 0;
win::BOOL take_cancel_hook(HWND h, win::UINT message, win::WPARAM wp, win::LPARAM lp) {
  if (message == win::WM_INITDIALOG) {
    stdfil_default_hook(h, message, wp, lp);
    cancel(h);
    return 1;
  }
  if (message == win::WM_COMMAND && wp == win::IDCANCEL && cancels_taken++ == 0) return 1;
  return stdfil_default_hook(h, message, wp, lp);
}

// The filter list's texts, up to the empty one.
Strings filter_parts(const char* filter) {
  Strings out;
  for (const char* p = filter; p && *p; p += std::strlen(p) + 1) out.push_back(p);
  return out;
}

class StdfilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<win::UserTestHost>(script_);
    ASSERT_TRUE(host_->ok());
    win::gdi_attach();
    win::ctl_attach();
    pgn_player_resources_register();
    win::gdi_set_font_catalogue(catalogue_.get());
    drive_.map("stdfil");
    for (const char* f : {"SAMPLE.Q4R", "NOTES.TXT", "PIC", "PIC.BMP", "COURSES/INTRO.Q4R"}) put(f);
    saved_config_ = win::host_config();
    std::filesystem::create_directories(drive_.host("WIN"));
    win::host_config().windows_dir = drive_.host("WIN");
    ASSERT_EQ(ini_init(), 1);
    ASSERT_EQ(windoid_init(), 1);
    run_ = HookRun{};
    run = &run_;
  }
  void TearDown() override {
    run = nullptr;
    windoid_term();
    ini_term();
    win::host_config() = saved_config_;
    drive_.unmap();
    win::gdi_set_font_catalogue(nullptr);
    win::gdi_detach();
    host_.reset();
    win::trace_disable("alert");
  }

  void put(const std::string& rel, const std::string& text = "x") {
    std::filesystem::create_directories(std::filesystem::path(drive_.host(rel)).parent_path());
    std::ofstream(drive_.host(rel), std::ios::binary) << text;
  }
  std::string settings() const {
    std::ifstream in(drive_.host("WIN/Q4W.INI"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs the request with the test hook; the path chosen, or "" when none.
  std::string open(FileDialogRequest request,
                   std::vector<std::vector<std::function<void(HWND)>>> showings,
                   int16_t* answer = nullptr) {
    run_ = HookRun{.showings = std::move(showings)};
    FileSpecRoot* result = nullptr;
    request.hook = test_hook;
    request.result = &result;
    int16_t a = stdfil_open(&request);
    if (answer) *answer = a;
    FileSpecOwner chosen{result};
    char path[FSP_PATH_MAX] = "";
    if (chosen) fsp_get_path(chosen.get(), path, sizeof path);
    EXPECT_EQ(a == 1, chosen != nullptr);
    return path;
  }

  // The script's end would close the dialogs: it waits while the steps run.
  std::string script_ = "wait 60000";
  std::unique_ptr<win::UserTestHost> host_;
  pgn_test::DriveFolder drive_;
  win::HostConfig saved_config_;
  std::unique_ptr<win::FontCatalogue> catalogue_ = win::gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_TEST_FONTS "/LiberationSans-Regular.ttf"}});
  HookRun run_;
};

TEST(StdfilDefaultExt, IsThePatternsExtensionOrNothingForWildcards) {
  const char filters[] =
      "Pieces\0*.q4r\0Programs\0*.exe;*.pif\0Long\0*.jpeg\0Odd\0*.?xt\0All\0*.*\0";
  struct Case {
    int16_t number;
    const char* want;  // "old": left as it was
  } cases[] = {
      {0, "q4r"}, {1, "exe"}, {2, "jpe"}, {3, "old"}, {4, "old"}, {5, "old"}, {-1, "old"},
  };
  for (const Case& c : cases) {
    char out[4] = "old";
    stdfil_default_ext(out, filters, c.number);
    EXPECT_STREQ(out, c.want) << c.number;
  }
  char out[4] = "old";
  stdfil_default_ext(out, "\0", 0);
  EXPECT_STREQ(out, "old");
}

// Everything the request says is in the parameters the hooks see, and the
// dialog is centred, listed as 228 and titled; nothing is published after.
TEST_F(StdfilTest, TheRequestMakesTheParametersTheHooksSee) {
  std::filesystem::create_directories(drive_.host("LIBS"));
  stdfil_write_folder(3, "C:\\LIBS\\");
  FileDialogRequest request{.title_index = 2,
                            .filter_index = 5,
                            .initial_name = "mylib",
                            .folder_key = 3,
                            .extension_flag = 1,
                            .extension_index = 12};
  struct Seen {
    FileDialogRequest* request = nullptr;
    const FileDialogRequest* custom = nullptr;
    win::OPENFILENAME params;
    std::string file, title, initial_dir, def_ext, caption, folder_text;
    Strings filter;
    int16_t list_id = 0;
    win::RECT rect{};
  } seen;
  FileDialogRequest* asked = nullptr;
  run_.showings = {{[&](HWND h) {
                      seen.request = stdfil_current_request(h);
                      const win::OPENFILENAME* p = stdfil_current_params(h);
                      ASSERT_NE(p, nullptr);
                      seen.params = *p;
                      seen.custom = win::lparam_ptr<FileDialogRequest>(p->lCustData);
                      seen.file = p->lpstrFile;
                      seen.title = p->lpstrTitle ? p->lpstrTitle : "(none)";
                      seen.initial_dir = p->lpstrInitialDir ? p->lpstrInitialDir : "(none)";
                      seen.def_ext = p->lpstrDefExt;
                      seen.filter = filter_parts(p->lpstrFilter);
                      char caption[80] = "";
                      win::GetWindowText(h, caption, sizeof caption);
                      seen.caption = caption;
                      seen.folder_text = text_of(h, win::OFN_ID_FOLDER_TEXT);
                      seen.list_id = wnd_list_get_id(h);
                      win::GetWindowRect(h, &seen.rect);
                    },
                    cancel}};
  FileSpecRoot* result = nullptr;
  request.hook = test_hook;
  request.result = &result;
  asked = &request;
  EXPECT_EQ(stdfil_open(&request, "ALIB"), 0);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(stdfil_learner_cancelled(), 1);
  EXPECT_EQ(seen.request, asked);
  EXPECT_EQ(seen.custom, asked);
  EXPECT_EQ(seen.title, "Where is ALIB?");
  EXPECT_EQ(seen.caption, "Where is ALIB?");
  EXPECT_EQ(seen.filter, (Strings{"Packaged libraries", "*.q4e", "All files", "*.*"}));
  EXPECT_EQ(seen.file, "MYLIB");
  EXPECT_EQ(seen.initial_dir, "C:\\LIBS\\");
  EXPECT_EQ(seen.folder_text, "C:\\LIBS");
  EXPECT_EQ(seen.def_ext, "q4l");
  EXPECT_EQ(seen.params.Flags, win::OFN_HIDEREADONLY | win::OFN_ENABLEHOOK |
                                   win::OFN_ENABLETEMPLATE | win::OFN_PATHMUSTEXIST |
                                   win::OFN_FILEMUSTEXIST);
  EXPECT_EQ(seen.params.lpTemplateName, win::MAKEINTRESOURCE(1000));
  EXPECT_EQ(seen.params.hInstance, win::kProgramInstance);
  EXPECT_EQ(seen.list_id, 228);
  const int w = seen.rect.right - seen.rect.left, hgt = seen.rect.bottom - seen.rect.top;
  EXPECT_EQ(seen.rect.left, (640 - w) / 2);
  EXPECT_EQ(seen.rect.top, (480 - hgt) / 2);
  EXPECT_EQ(stdfil_current_request(0), nullptr);
  EXPECT_EQ(stdfil_current_params(0), nullptr);
}

// Without the flag the first filter gives the extension; without an index
// the caller's texts are used, the filter's last character its separator.
TEST_F(StdfilTest, TheCallersTextsAndTheFirstFiltersExtension) {
  std::string title, def_ext;
  Strings filter;
  FileDialogRequest request{.title_text = "Pick %d of %s", .filter_text = "Notes;*.txt;Any;*.*;"};
  run_.showings = {{[&](HWND h) {
                      const win::OPENFILENAME* p = stdfil_current_params(h);
                      title = p->lpstrTitle;
                      def_ext = p->lpstrDefExt;
                      filter = filter_parts(p->lpstrFilter);
                    },
                    cancel}};
  FileSpecRoot* result = nullptr;
  request.hook = test_hook;
  request.result = &result;
  EXPECT_EQ(stdfil_open(&request, static_cast<int16_t>(2), "THESE"), 0);
  EXPECT_EQ(title, "Pick 2 of THESE");
  EXPECT_EQ(def_ext, "txt");
  EXPECT_EQ(filter, (Strings{"Notes", "*.txt", "Any", "*.*"}));
}

// The start folder: none (the current one) for key 0 and for a key whose
// setting is empty, the setting's, or the program's own for key 10.
TEST_F(StdfilTest, TheDialogStartsInTheFolderOfItsKey) {
  std::filesystem::create_directories(drive_.host("BIN"));
  win::host_config().program_path = drive_.host("BIN/TIVPLY16.EXE");
  put("BIN/TIVPLY16.EXE");
  struct Case {
    int16_t key;
    const char* packages;  // the setting "Packages"
    const char* start;
  } cases[] = {
      {0, "C:\\COURSES\\", "(none)"},
      {2, "", "(none)"},
      {2, "C:\\COURSES\\", "C:\\COURSES\\"},
      {10, "C:\\COURSES\\", "C:\\BIN\\"},
  };
  for (const Case& c : cases) {
    stdfil_write_folder(2, c.packages);
    std::string start;
    open({.filter_index = 1, .folder_key = c.key},
         {{[&](HWND h) {
             const win::OPENFILENAME* p = stdfil_current_params(h);
             start = p->lpstrInitialDir ? p->lpstrInitialDir : "(none)";
           },
           cancel}});
    EXPECT_EQ(start, c.start) << c.key << " " << c.packages;
  }
}

// The chosen file's spec; the folder the learner was in at OK goes to the
// settings key, the one of folder key 0 to none.
TEST_F(StdfilTest, AChosenFileBecomesItsSpecAndItsFolderTheSetting) {
  int16_t answer = 0;
  EXPECT_EQ(open({.filter_index = 1, .folder_key = 3},
                 {{enter_courses, [](HWND h) { type_and_ok(h, "intro"); }}}, &answer),
            "C:\\COURSES\\INTRO.Q4R");
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(stdfil_learner_cancelled(), 0);
  char folder[144] = "";
  stdfil_read_folder(3, folder, sizeof folder);
  EXPECT_STREQ(folder, "C:\\COURSES\\");
  EXPECT_EQ(settings(), "[Directory]\r\nLibraries=C:\\COURSES\\\r\n");
  // The next dialog of that kind starts there; one without a key where it is.
  EXPECT_EQ(open({.filter_index = 1, .folder_key = 3}, {{[](HWND h) { type_and_ok(h, "intro"); }}}),
            "C:\\COURSES\\INTRO.Q4R");
  EXPECT_EQ(open({.filter_index = 1}, {{[](HWND h) { type_and_ok(h, "..\\sample"); }}}),
            "C:\\SAMPLE.Q4R");
  EXPECT_EQ(settings(), "[Directory]\r\nLibraries=C:\\COURSES\\\r\n");
}

// A new filter brings its extension; "All files" keeps the one before.
// With no default extension OK adds the chosen filter's own, the last
// filter's too; "*.*" adds none.
TEST_F(StdfilTest, TheDefaultExtensionFollowsTheChosenFilter) {
  const char* filters = "Texts|*.txt|Pictures|*.bmp|All files|*.*|";
  Strings exts;
  auto ext_now = [&](HWND h) { exts.push_back(stdfil_current_params(h)->lpstrDefExt); };
  EXPECT_EQ(open({.filter_text = filters}, {{ext_now, [](HWND h) { pick_filter(h, 1); }, ext_now,
                                             [](HWND h) { pick_filter(h, 2); }, ext_now,
                                             [](HWND h) { type_and_ok(h, "pic"); }}}),
            "C:\\PIC.BMP");
  EXPECT_EQ(exts, (Strings{"txt", "bmp", "bmp"}));

  struct Case {
    int filter;
    const char* typed;
    const char* chosen;
  } cases[] = {
      {0, "pic", "C:\\PIC"},
      {1, "notes", "C:\\NOTES.TXT"},
      {2, "pic", "C:\\PIC.BMP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open({.filter_text = "Any|*.*|Texts|*.txt|Pictures|*.bmp|"}, {{[&](HWND h) {
                     // Chosen without its notice: the default extension stays empty.
                     pick_filter(h, c.filter, false);
                     type_and_ok(h, c.typed);
                   }}}),
              c.chosen)
        << c.filter;
  }
}

// A path longer than a file spec takes is said, and the learner asked again.
TEST_F(StdfilTest, APathNoSpecCanHoldBringsAlert239AndTheDialogAgain) {
  std::string deep = "C:";
  std::string host_rel;
  for (int i = 0; i < 16; ++i) {
    deep += "\\FOLDER" + std::to_string(10 + i);
    host_rel += "FOLDER" + std::to_string(10 + i) + "/";
  }
  put(host_rel + "DEEP.Q4R");
  deep += "\\DEEP.Q4R";
  ASSERT_GT(deep.size(), 143u);
  win::trace_enable("alert");
  testing::internal::CaptureStderr();
  EXPECT_EQ(open({.filter_index = 1}, {{[&](HWND h) { type_and_ok(h, deep.c_str()); }},
                                       {[](HWND h) { type_and_ok(h, "sample"); }}}),
            "C:\\SAMPLE.Q4R");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(run_.inits, 2);
  EXPECT_NE(err.find("The full path of this file exceeds 143 characters."), std::string::npos)
      << err;
}

// The folder is kept only when the setting holds it whole with room for a
// name; asked again, the learner starts in the folder just kept.
TEST_F(StdfilTest, OnlyAWholeFolderIsKeptAndTheDialogAgainStartsThere) {
  const std::string deep = "C:\\" + nested(10, 16, "\\");
  ASSERT_EQ(deep.size(), 146u);
  put(nested(10, 16, "/") + "/DEEP.Q4R");
  const std::string too_long = deep + "\\DEEP.Q4R";
  Strings starts;
  std::string kept;
  auto start_now = [&](HWND h) {
    const win::OPENFILENAME* p = stdfil_current_params(h);
    starts.push_back(p->lpstrInitialDir ? p->lpstrInitialDir : "(none)");
  };
  auto settings_now = [&](HWND) { kept = settings(); };
  const char* courses_kept = "[Directory]\r\nPackages=C:\\COURSES\\\r\n";
  // In C:\COURSES a path too long for a spec: the folder is kept.
  EXPECT_EQ(open({.filter_index = 1, .folder_key = 2},
                 {{start_now, enter_courses, [&](HWND h) { type_and_ok(h, too_long.c_str()); }},
                  {start_now, settings_now, [](HWND h) { type_and_ok(h, "intro"); }}}),
            "C:\\COURSES\\INTRO.Q4R");
  EXPECT_EQ(starts, (Strings{"(none)", "C:\\COURSES\\"}));
  EXPECT_EQ(kept, courses_kept);
  // In the deep folder: nothing written, asked again where it started.
  starts.clear();
  kept.clear();
  int16_t answer = 1;
  EXPECT_EQ(open({.filter_index = 1, .folder_key = 2},
                 {{start_now, [&](HWND h) { type_and_ok(h, deep.c_str()); },
                   [](HWND h) { type_and_ok(h, "deep"); }},
                  {start_now, settings_now, cancel}},
                 &answer),
            "");
  EXPECT_EQ(run_.inits, 2);
  EXPECT_EQ(starts, (Strings{"C:\\COURSES\\", "C:\\COURSES\\"}));
  EXPECT_EQ(kept, courses_kept);
  EXPECT_EQ(settings(), courses_kept);
}

// A name typed in a deep folder whose path is longer than the dialog's
// answer can hold is said as too long, and the learner asked again.
TEST_F(StdfilTest, APathLongerThanTheAnswerBringsAlert239NotAFailure) {
  const std::string deep = "C:\\" + nested(10, 16, "\\");
  const std::string relative = nested(26, 12, "\\") + "\\DEEP.Q4R";
  put(nested(10, 16, "/") + "/" + nested(26, 12, "/") + "/DEEP.Q4R");
  ASSERT_GE(deep.size() + 1 + relative.size(), 260u);
  win::trace_enable("alert");
  testing::internal::CaptureStderr();
  EXPECT_EQ(open({.filter_index = 1}, {{[&](HWND h) { type_and_ok(h, deep.c_str()); },
                                        [&](HWND h) { type_and_ok(h, relative.c_str()); }},
                                       {[](HWND h) { type_and_ok(h, "C:\\SAMPLE.Q4R"); }}}),
            "C:\\SAMPLE.Q4R");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(run_.inits, 2);
  EXPECT_NE(err.find("The full path of this file exceeds 143 characters."), std::string::npos)
      << err;
  EXPECT_EQ(err.find("Couldn't get file name."), std::string::npos) << err;
}

// A hook may ask for another file: meanwhile each dialog finds its own
// request, and the outer one's is back when the inner one ends.
TEST_F(StdfilTest, ANestedDialogLeavesTheOuterOnesRequest) {
  InnerRun inner;
  inner_run = &inner;
  FileDialogRequest* outer = nullptr;
  FileDialogRequest *after = nullptr, *after_any = nullptr;
  win::OPENFILENAME *outer_params = nullptr, *params_after = nullptr;
  FileDialogRequest asked{.filter_index = 29, .hook = inner_hook};
  int16_t inner_answer = -1;
  EXPECT_EQ(open({.filter_index = 1, .extension_flag = 1, .extension_index = 1},
                 {{[&](HWND h) {
                     outer = stdfil_current_request(h);
                     outer_params = stdfil_current_params(h);
                     inner.outer = h;
                     inner_answer = stdfil_open(&asked);
                     after = stdfil_current_request(h);
                     after_any = stdfil_current_request(0);
                     params_after = stdfil_current_params(h);
                   },
                   [](HWND h) { type_and_ok(h, "sample"); }}}),
            "C:\\SAMPLE.Q4R");
  inner_run = nullptr;
  ASSERT_NE(outer, nullptr);
  EXPECT_NE(outer, &asked);
  EXPECT_EQ(inner_answer, 0);
  EXPECT_EQ(inner.own, &asked);
  EXPECT_EQ(inner.outers, outer);
  EXPECT_EQ(inner.def_ext, "txt");
  EXPECT_EQ(after, outer);
  EXPECT_EQ(after_any, outer);
  EXPECT_EQ(params_after, outer_params);
  EXPECT_EQ(stdfil_current_request(0), nullptr);
}

// A dialog that cannot be made says its code and is no learner's Cancel.
TEST_F(StdfilTest, ADialogThatCannotBeMadeShowsItsCode) {
  win::trace_enable("alert");
  testing::internal::CaptureStderr();
  int16_t answer = 1;
  EXPECT_EQ(open({.dialog_template = 999, .filter_index = 1}, {}, &answer), "");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(stdfil_learner_cancelled(), 0);
  EXPECT_NE(err.find("Couldn't get file name.  CommDlgExtendedError() = 6."), std::string::npos)
      << err;
}

class StdfilEndedScriptTest : public StdfilTest {
 protected:
  StdfilEndedScriptTest() { script_ = ""; }
};

TEST_F(StdfilEndedScriptTest, ADialogTheScriptLeftIsNoCancel) {
  FileSpecRoot* result = nullptr;
  FileDialogRequest request{.filter_index = 1, .result = &result};
  EXPECT_EQ(stdfil_open(&request), 0);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(stdfil_learner_cancelled(), 0);
}

// A Cancel the hook takes does not end the dialog: the script's end that
// closes it later is still no learner's Cancel.
TEST_F(StdfilEndedScriptTest, ACancelTheHookTookIsNoCancel) {
  cancels_taken = 0;
  FileSpecRoot* result = nullptr;
  FileDialogRequest request{.filter_index = 1, .hook = take_cancel_hook, .result = &result};
  EXPECT_EQ(stdfil_open(&request), 0);
  EXPECT_EQ(cancels_taken, 2);
  EXPECT_EQ(stdfil_learner_cancelled(), 0);
}

TEST_F(StdfilTest, TheFolderKeysAreTheDirectorySettings) {
  const char* folders[] = {"", "C:\\COURSE\\", "D:\\PACKS\\", "C:\\LIBS\\", "E:\\MOVIES\\"};
  for (int16_t key = 1; key <= 4; ++key) stdfil_write_folder(key, folders[key]);
  stdfil_write_folder(0, "C:\\NONE\\");
  stdfil_write_folder(5, "C:\\NONE\\");
  EXPECT_EQ(settings(),
            "[Directory]\r\nCourses=C:\\COURSE\\\r\nPackages=D:\\PACKS\\\r\n"
            "Libraries=C:\\LIBS\\\r\nMovies=E:\\MOVIES\\\r\n");
  for (int16_t key = 0; key <= 5; ++key) {
    char out[144] = "junk";
    stdfil_read_folder(key, out, sizeof out);
    EXPECT_STREQ(out, key >= 1 && key <= 4 ? folders[key] : "") << key;
  }
  char small[6] = "";
  stdfil_read_folder(2, small, sizeof small);
  EXPECT_STREQ(small, "D:\\PA");
}

}  // namespace
