// The common Open dialog over the player's templates and a small drive
// folder: a test hook sees every message and acts on the dialog step by
// step (names typed, lists clicked, OK), then the answer is checked.
#include "win/ctl/commdlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "resources/player_resources.h"
#include "tests/support/drive_folder.h"
#include "tests/support/screenshot.h"
#include "win/ctl/ctl.h"
#include "win/gdi/gdi.h"
#include "win/kernel/dos.h"
#include "win/kernel/dospath.h"
#include "win/kernel/module.h"
#include "win/user/testhost.h"

namespace {

using namespace win;
using Strings = std::vector<std::string>;

// The list messages of list boxes and of combo boxes.
struct ListMessages {
  // Whoever reads a list names these by role, so items() and selection() work alike on a list box
  // and a combo box.
  UINT add, reset, count, get_text, get_len, set_sel, get_sel;
};
// Positional like the one below: the values must follow the order of the fields of ListMessages,
// since a swapped pair would still compile as both are plain UINTs.
constexpr ListMessages kListBox{LB_ADDSTRING,  LB_RESETCONTENT, LB_GETCOUNT, LB_GETTEXT,
                                LB_GETTEXTLEN, LB_SETCURSEL,    LB_GETCURSEL};
constexpr ListMessages kComboBox{CB_ADDSTRING,    CB_RESETCONTENT, CB_GETCOUNT, CB_GETLBTEXT,
                                 CB_GETLBTEXTLEN, CB_SETCURSEL,    CB_GETCURSEL};

// --- The test hook ----------------------------------------------------------

constexpr UINT kStep = WM_USER + 0x300;

// State of one dialog's run, shared by the test that fills it and test_hook, which advances it. A
// run is used up once its steps are done: a second dialog needs a fresh HookRun, or `next` still
// points past the steps already taken.
struct HookRun {
  std::vector<std::function<void(HWND)>> steps;
  // Index of the step to run next; it never goes down by itself.
  size_t next = 0;
  Strings seen;  // "init", "command ID NOTICE", "destroy"
  // The pointer WM_INITDIALOG brought, kept to check that the hook gets the caller's own structure
  // and not a copy.
  const OPENFILENAME* init_param = nullptr;
  // The command is still recorded in `seen` and on_ok still runs; only the dialog's own handling
  // is held off. -1 stands for no command.
  int swallow_command = -1;  // a WM_COMMAND id the hook answers TRUE to
  // Runs inside the hook when OK arrives, before the dialog reads its fields, so it can still
  // change what the dialog will check.
  std::function<void(HWND)> on_ok;
};
// The hook is a plain function with no argument for test state, so it finds the current run here.
// It must point at a live HookRun for as long as a dialog is open; a nested dialog swaps it and
// puts it back.
HookRun* run = nullptr;

// Drives the dialog from within its own message loop. WM_INITDIALOG posts the first kStep, and
// each kStep runs one step and posts the next, so messages a step leaves in the queue get their
// turn before the following step looks at the result. When the steps run out nothing more is
// posted, and the dialog waits for input from the script.
BOOL test_hook(HWND h, UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_INITDIALOG:
      run->init_param = lparam_ptr<OPENFILENAME>(lp);
      run->seen.push_back("init");
      PostMessage(h, kStep, 0, 0);
      return TRUE;
    case kStep:
      if (run->next < run->steps.size()) {
        // `next` is advanced before the step is called. A step may open another dialog and run a
        // whole message loop inside this call, and by then the index already names the step that
        // follows.
        run->steps[run->next++](h);
        // Posted only after the step returns, so a step that throws ends the chain here.
        PostMessage(h, kStep, 0, 0);
      }
      return TRUE;
    case WM_COMMAND:
      // The name field's notices of change and focus are not looked at.
      if (wp != OFN_ID_FILE_NAME)
        run->seen.push_back("command " + std::to_string(wp) + " " +
                            std::to_string(HIWORD(static_cast<DWORD>(lp))));
      // The command is already in `seen` at this point, so the record keeps the order in which
      // commands came even when on_ok sends further messages.
      if (wp == IDOK && run->on_ok) run->on_ok(h);
      return static_cast<int>(wp) == run->swallow_command;
    case WM_DESTROY:
      run->seen.push_back("destroy");
      return FALSE;
    default:
      return FALSE;
  }
}

// --- Acting on the dialog ---------------------------------------------------

Strings items(HWND dialog, int id, const ListMessages& m) {
  // Asks the control for its count and then for each text by index, so the strings come back in
  // the order shown. The buffer is cleared for each item, so a text that was not written reads as
  // empty and not as the one before.
  Strings out;
  LRESULT n = SendDlgItemMessage(dialog, id, m.count, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    char buf[300] = {};
    SendDlgItemMessage(dialog, id, m.get_text, static_cast<WPARAM>(i), FarPtr(buf));
    out.push_back(buf);
  }
  return out;
}
int selection(HWND dialog, int id, const ListMessages& m) {
  // With nothing selected the control answers LB_ERR or CB_ERR, both -1, which is also what View
  // starts from.
  return static_cast<int>(SendDlgItemMessage(dialog, id, m.get_sel, 0, 0));
}
std::string text_of(HWND dialog, int id) {
  char buf[300];
  GetDlgItemText(dialog, id, buf, sizeof buf);
  return buf;
}
// Sends what a control sends its parent: the id in wParam, the control's handle in the low word of
// lParam and the notice in the high word, where test_hook reads it. SendMessage returns only once
// the hook and the dialog have handled it.
void command(HWND dialog, int id, WORD notice) {
  SendMessage(dialog, WM_COMMAND, static_cast<WPARAM>(id),
              MAKELPARAM(static_cast<WORD>(GetDlgItem(dialog, id)), notice));
}
// Setting the text makes the field send notices of its own, which test_hook leaves out of `seen`;
// what remains in the record is the OK, "command 1 0".
void type_and_ok(HWND dialog, const char* name) {
  SetDlgItemText(dialog, OFN_ID_FILE_NAME, name);
  command(dialog, IDOK, BN_CLICKED);
}
// Setting a selection by message sends the parent no notice, unlike a click, so the notice is sent
// by hand afterwards. The order matters: the dialog reads the selection when the notice arrives.
void pick(HWND dialog, int id, const ListMessages& m, int index, WORD notice) {
  SendDlgItemMessage(dialog, id, m.set_sel, static_cast<WPARAM>(index), 0);
  command(dialog, id, notice);
}

// What the lists and texts show.
struct View {
  // `name` is the text of the name field, which holds a pattern such as "*.q4r" while no file is
  // picked.
  std::string folder, name;
  Strings files, folders, filters, drives;
  int filter = -1, drive = -1;
};
// Must be called from a step, while the dialog and its controls exist; the View it returns owns
// its strings and can be checked after the dialog has closed.
View view_of(HWND h) {
  return View{.folder = text_of(h, OFN_ID_FOLDER_TEXT),
              .name = text_of(h, OFN_ID_FILE_NAME),
              .files = items(h, OFN_ID_FILES, kListBox),
              .folders = items(h, OFN_ID_FOLDERS, kListBox),
              .filters = items(h, OFN_ID_FILTERS, kComboBox),
              .drives = items(h, OFN_ID_DRIVES, kComboBox),
              .filter = selection(h, OFN_ID_FILTERS, kComboBox),
              .drive = selection(h, OFN_ID_DRIVES, kComboBox)};
}

// Pairs of shown name and pattern, each ended by a NUL. The literal's own closing NUL makes the
// empty string that ends the list.
constexpr char kFilter[] = "Packaged files\0*.q4r\0All files\0*.*\0";

// Each test gets a fresh host, a drive C: with the same few files and a filled OPENFILENAME, which
// it then changes as needed before open(). The dialog writes its answer back into `params`, `file`
// and `title`, so a test that opens twice has to reset whatever the second dialog should not
// inherit.
class OpenDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script is handed over here, so a derived fixture has to set it in its constructor, which
    // runs before SetUp.
    host = std::make_unique<UserTestHost>(script);
    gdi_attach();
    ctl_attach();
    resource_set_program_table(&pgn_player_resources_table());
    gdi_set_font_catalogue(catalogue.get());
    // The drive is mapped before the files are put, since put() asks it for their paths on the
    // host. COURSES, COURSES\OLD and ART come into being as parents of the files.
    drive.map("commdlg");
    for (const char* f : {"sample.q4r", "OTHER.Q4R", "notes.txt", "README", "Courses/intro.q4r",
                          "Courses/Old/old.q4r", "art/pic.bmp"})
      put(f);
    run_ = HookRun{};
    // Later assignments of a new HookRun to run_ keep its address, so this pointer stays right for
    // the whole test.
    run = &run_;
    params.hInstance = kProgramInstance;
    params.lpstrFilter = kFilter;
    params.nFilterIndex = 1;
    params.lpstrFile = file;
    params.nMaxFile = sizeof file;
    params.lpstrFileTitle = title;
    params.nMaxFileTitle = sizeof title;
    // The hook and template flags make lpfnHook and lpTemplateName count; the two MUSTEXIST flags
    // turn on the checks that the message tests rely on.
    params.Flags = OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_PATHMUSTEXIST |
                   OFN_FILEMUSTEXIST;
    params.lpstrDefExt = "q4r";
    params.lpfnHook = test_hook;
    params.lpTemplateName = MAKEINTRESOURCE(1000);
  }
  void TearDown() override {
    run = nullptr;
    // A second drive is mapped by one test only; dropping it here as well keeps it from reaching
    // the next test if that one stops early.
    drive_unmap('D');
    drive.unmap();
    // gdi was given a bare pointer to the catalogue, so it must let go before the fixture's
    // members are destroyed.
    gdi_set_font_catalogue(nullptr);
    gdi_detach();
    host.reset();
  }
  void put(const std::string& rel) {
    std::filesystem::create_directories(std::filesystem::path(drive.host(rel)).parent_path());
    std::ofstream(drive.host(rel)) << "x";
  }
  // Blocks until the dialog closes and returns its answer. It replaces the steps but not `next`:
  // after a run of one step, a second open() with one step would run none of it and wait for the
  // script, so tests assign run_ = HookRun{} in between.
  BOOL open(std::vector<std::function<void(HWND)>> steps) {
    run_.steps = std::move(steps);
    return GetOpenFileName(&params);
  }

  // The script's end closes the dialog: it waits while the steps run.
  std::string script = "wait 60000";
  std::unique_ptr<UserTestHost> host;
  pgn_test::DriveFolder drive;
  std::unique_ptr<FontCatalogue> catalogue = gdi_list_catalogue(
      {{.family = "Liberation Sans", .path = PGN_CTL_FONTS "/LiberationSans-Regular.ttf"}});
  HookRun run_;
  OPENFILENAME params;
  char file[260] = {};
  // Enough for an 8.3 name, which takes at most 8 + 1 + 3 characters and a NUL, 13 bytes.
  char title[16] = {};
};

TEST_F(OpenDialogTest, BadParametersFailWithTheirCodeAndNoDialog) {
  struct Case {
    const char* what;
    std::function<void(OPENFILENAME&)> spoil;
    DWORD error;
  };
  // Each entry breaks one thing in parameters that are otherwise good, so the code that comes back
  // can only be due to that one. The last two spoil the text in the shared buffer and not the
  // structure.
  const Case cases[] = {
      {"size", [](OPENFILENAME& p) { p.lStructSize = 10; }, CDERR_STRUCTSIZE},
      {"no file buffer", [](OPENFILENAME& p) { p.lpstrFile = nullptr; }, CDERR_INITIALIZATION},
      {"empty file buffer", [](OPENFILENAME& p) { p.nMaxFile = 0; }, CDERR_INITIALIZATION},
      {"no hook", [](OPENFILENAME& p) { p.lpfnHook = nullptr; }, CDERR_NOHOOK},
      {"no template", [](OPENFILENAME& p) { p.lpTemplateName = nullptr; }, CDERR_NOTEMPLATE},
      {"missing template", [](OPENFILENAME& p) { p.lpTemplateName = MAKEINTRESOURCE(999); },
       CDERR_FINDRESFAILURE},
      {"no instance", [](OPENFILENAME& p) { p.hInstance = 0; }, CDERR_NOHINSTANCE},
      {"colon in the name", [](OPENFILENAME& p) { std::strcpy(p.lpstrFile, "courses:intro"); },
       FNERR_INVALIDFILENAME},
      {"no 8.3 name", [](OPENFILENAME& p) { std::strcpy(p.lpstrFile, "toolongname.q4r"); },
       FNERR_INVALIDFILENAME},
  };
  for (const Case& c : cases) {
    // The copy keeps one case's damage out of the next, but its lpstrFile still points at `file`,
    // which is why that is cleared too.
    OPENFILENAME p = params;
    std::memset(file, 0, sizeof file);
    c.spoil(p);
    EXPECT_EQ(GetOpenFileName(&p), FALSE) << c.what;
    EXPECT_EQ(CommDlgExtendedError(), c.error) << c.what;
  }
  EXPECT_EQ(GetOpenFileName(nullptr), FALSE);
  EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
  // The hook records "init" first of all, so an empty record proves that no dialog got as far as
  // being set up.
  EXPECT_TRUE(run_.seen.empty());
}

TEST_F(OpenDialogTest, ListsTheFolderByFilterAndMovesThroughFolders) {
  std::vector<View> views;
  auto look = [&](HWND h) { views.push_back(view_of(h)); };
  // Looks alternate with actions, so views[i] is the state after i actions. The root has no "[..]"
  // entry: index 1 is [COURSES] there and [OLD] one level down, where index 0 leads back up.
  BOOL chosen = open({
      look,
      [](HWND h) { pick(h, OFN_ID_FILTERS, kComboBox, 1, CBN_SELCHANGE); },
      look,
      [](HWND h) { pick(h, OFN_ID_FOLDERS, kListBox, 1, LBN_DBLCLK); },  // [COURSES]
      look,
      [](HWND h) { pick(h, OFN_ID_FOLDERS, kListBox, 1, LBN_DBLCLK); },  // [OLD]
      look,
      [](HWND h) { pick(h, OFN_ID_FOLDERS, kListBox, 0, LBN_DBLCLK); },  // [..]
      look,
      [](HWND h) { command(h, IDCANCEL, BN_CLICKED); },
  });
  EXPECT_EQ(chosen, FALSE);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // Fatal, because the loop below uses the same index for `want`, which has five entries.
  ASSERT_EQ(views.size(), 5u);
  const Strings filters{"Packaged files", "All files"}, drives{"c:"};
  struct Want {
    std::string folder, name;
    Strings files, folders;
    int filter = -1;
  };
  // The filter narrows the files but not the folders: [ART] and [COURSES] show under both
  // patterns. README, which has no extension, is matched by "*.*".
  const Want want[] = {
      {.folder = "C:\\",
       .name = "*.q4r",
       .files = {"OTHER.Q4R", "SAMPLE.Q4R"},
       .folders = {"[ART]", "[COURSES]"},
       .filter = 0},
      {.folder = "C:\\",
       .name = "*.*",
       .files = {"NOTES.TXT", "OTHER.Q4R", "README", "SAMPLE.Q4R"},
       .folders = {"[ART]", "[COURSES]"},
       .filter = 1},
      {.folder = "C:\\COURSES",
       .name = "*.*",
       .files = {"INTRO.Q4R"},
       .folders = {"[..]", "[OLD]"},
       .filter = 1},
      {.folder = "C:\\COURSES\\OLD",
       .name = "*.*",
       .files = {"OLD.Q4R"},
       .folders = {"[..]"},
       .filter = 1},
      {.folder = "C:\\COURSES",
       .name = "*.*",
       .files = {"INTRO.Q4R"},
       .folders = {"[..]", "[OLD]"},
       .filter = 1},
  };
  for (size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(views[i].folder, want[i].folder);
    EXPECT_EQ(views[i].name, want[i].name);
    EXPECT_EQ(views[i].files, want[i].files);
    EXPECT_EQ(views[i].folders, want[i].folders);
    EXPECT_EQ(views[i].filters, filters);
    EXPECT_EQ(views[i].filter, want[i].filter);
    EXPECT_EQ(views[i].drives, drives);
    EXPECT_EQ(views[i].drive, 0);
  }
  // The learner's folder stays the current one.
  EXPECT_EQ(dos_current_dir('C'), "\\COURSES");
  EXPECT_EQ(run_.init_param, &params);
  // The hook sees the filter's notice, on which a caller may set the default extension.
  EXPECT_EQ(run_.seen, (Strings{"init", "command 1136 1", "command 1121 2", "command 1121 2",
                                "command 1121 2", "command 2 0", "destroy"}));
}

TEST_F(OpenDialogTest, AHookAnsweringTrueToTheFilterNoticeKeepsTheListing) {
  run_.swallow_command = OFN_ID_FILTERS;
  View seen;
  open({[](HWND h) { pick(h, OFN_ID_FILTERS, kComboBox, 1, CBN_SELCHANGE); },
        [&seen](HWND h) { seen = view_of(h); }, [](HWND h) { command(h, IDCANCEL, BN_CLICKED); }});
  // The combo box itself has moved to the second entry, as pick() set that directly; the name and
  // the files still follow the first, because the dialog never handled the notice.
  EXPECT_EQ(seen.filter, 1);
  EXPECT_EQ(seen.name, "*.q4r");
  EXPECT_EQ(seen.files, (Strings{"OTHER.Q4R", "SAMPLE.Q4R"}));
}

TEST_F(OpenDialogTest, AnOddFilterListEndsAtItsLastPartAndNoPatternListsAll) {
  // Exactly the list's bytes, so a read past its end is caught.
  const char bytes[] = "Packaged files\0*.q4r\0Blank\0 \0Last\0";  // + the array's NUL
  auto list = std::make_unique<char[]>(sizeof bytes);
  std::memcpy(list.get(), bytes, sizeof bytes);
  params.lpstrFilter = list.get();
  std::vector<View> views;
  auto look = [&](HWND h) { views.push_back(view_of(h)); };
  open({[](HWND h) { pick(h, OFN_ID_FILTERS, kComboBox, 1, CBN_SELCHANGE); }, look,
        [](HWND h) { pick(h, OFN_ID_FILTERS, kComboBox, 2, CBN_SELCHANGE); }, look,
        [](HWND h) { command(h, IDCANCEL, BN_CLICKED); }});
  ASSERT_EQ(views.size(), 2u);
  const Strings all{"NOTES.TXT", "OTHER.Q4R", "README", "SAMPLE.Q4R"};
  for (const View& v : views) {
    EXPECT_EQ(v.filters, (Strings{"Packaged files", "Blank", "Last"}));
    EXPECT_EQ(v.name, "*.*");
    EXPECT_EQ(v.files, all);
  }
  // A list that is only a name.
  const char only[] = "Only\0";  // + the array's NUL
  auto one = std::make_unique<char[]>(sizeof only);
  std::memcpy(one.get(), only, sizeof only);
  params.lpstrFilter = one.get();
  run_ = HookRun{};
  View seen;
  open({[&seen](HWND h) { seen = view_of(h); }, [](HWND h) { command(h, IDCANCEL, BN_CLICKED); }});
  EXPECT_EQ(seen.filters, Strings{"Only"});
  EXPECT_EQ(seen.filter, 0);
  EXPECT_EQ(seen.files, all);
}

TEST_F(OpenDialogTest, AHookThatEndsTheDialogItselfChoosesNothing) {
  struct Case {
    const char* what;
    std::function<void(HWND)> end;
  };
  // Even an EndDialog with IDOK gives no answer, since it goes round the dialog's own check of the
  // name. It counts as a cancel: FALSE, no error, and the buffer as it was.
  const Case cases[] = {
      {"EndDialog IDOK", [](HWND h) { EndDialog(h, IDOK); }},
      {"EndDialog IDCANCEL", [](HWND h) { EndDialog(h, IDCANCEL); }},
      {"DestroyWindow", [](HWND h) { DestroyWindow(h); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run_ = HookRun{};
    std::strcpy(file, "sample.q4r");
    EXPECT_EQ(open({c.end}), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_STREQ(file, "sample.q4r");
    EXPECT_EQ(run_.seen.back(), "destroy");
  }
}

// The first step opens a second dialog and runs it to its end while the outer one is still inside
// its hook. The inner dialog has its own HookRun and file buffer, so the outer record shows none
// of the inner commands.
TEST_F(OpenDialogTest, AnOpenDialogCanBeNestedInTheHook) {
  BOOL inner_chosen = FALSE;
  // Starts at a value other than the one expected, so a zero can only come from the call.
  DWORD inner_error = 1;
  char inner_file[64] = {};
  std::string outer_folder;
  BOOL chosen = open({
      [&](HWND) {
        HookRun inner;
        inner.steps = {[](HWND h) { type_and_ok(h, "courses\\intro"); }};
        HookRun* outer = run;
        // From here until `run` is put back, test_hook serves the inner dialog. The outer one has
        // no kStep in the queue meanwhile, as its next is posted when this step returns.
        run = &inner;
        OPENFILENAME p = params;
        p.lpstrFile = inner_file;
        p.nMaxFile = sizeof inner_file;
        p.lpstrFileTitle = nullptr;
        inner_chosen = GetOpenFileName(&p);
        inner_error = CommDlgExtendedError();
        run = outer;
      },
      [&](HWND h) { outer_folder = text_of(h, OFN_ID_FOLDER_TEXT); },
      [](HWND h) { type_and_ok(h, "\\sample"); },
  });
  EXPECT_EQ(inner_chosen, TRUE);
  EXPECT_EQ(inner_error, 0u);
  EXPECT_STREQ(inner_file, "C:\\COURSES\\INTRO.Q4R");
  EXPECT_EQ(outer_folder, "C:\\");  // the outer listing is not redrawn
  EXPECT_EQ(chosen, TRUE);
  EXPECT_STREQ(file, "C:\\SAMPLE.Q4R");
  EXPECT_EQ(run_.seen, (Strings{"init", "command 1 0", "destroy"}));
}

TEST_F(OpenDialogTest, ANameTypedAndOkIsAnsweredAsItsDosPath) {
  struct Case {
    const char* typed;
    const char* path;
    UINT offset, extension;
    const char* title;
  };
  // Offsets count from the start of the path: in C:\COURSES\INTRO.Q4R the name begins at 11 and
  // the extension, after the dot, at 17. README has none, so its 9 is the position of the closing
  // NUL.
  const Case cases[] = {
      {"sample", "C:\\SAMPLE.Q4R", 3, 10, "SAMPLE.Q4R"},
      {"  Sample.Q4R ", "C:\\SAMPLE.Q4R", 3, 10, "SAMPLE.Q4R"},
      {"courses\\intro", "C:\\COURSES\\INTRO.Q4R", 11, 17, "INTRO.Q4R"},
      {"C:/Courses/Old/../intro.q4r", "C:\\COURSES\\INTRO.Q4R", 11, 17, "INTRO.Q4R"},
      {"notes.txt", "C:\\NOTES.TXT", 3, 9, "NOTES.TXT"},
      // Only the name as typed is there: it is taken without the extension.
      {"readme", "C:\\README", 3, 9, "README"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    run_ = HookRun{};
    // The buffer is input too: the last answer left in it would be the name the next dialog starts
    // with.
    std::memset(file, 0, sizeof file);
    std::string typed = c.typed;
    EXPECT_EQ(open({[typed](HWND h) { type_and_ok(h, typed.c_str()); }}), TRUE);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_STREQ(file, c.path);
    EXPECT_EQ(params.nFileOffset, c.offset);
    EXPECT_EQ(params.nFileExtension, c.extension);
    EXPECT_STREQ(title, c.title);
    EXPECT_EQ(params.nFilterIndex, 1u);
    // For README the substring is empty, which also differs from "Q4R", so the flag is expected
    // there as it is for TXT.
    EXPECT_EQ((params.Flags & OFN_EXTENSIONDIFFERENT) != 0,
              std::string(c.path).substr(c.extension) != "Q4R");
    EXPECT_EQ(run_.seen, (Strings{"init", "command 1 0", "destroy"}));
    // The next case may be a relative name, which has to start from the root whatever folder this
    // one left current.
    dos_set_current_dir("C:\\");
  }
}

TEST_F(OpenDialogTest, ADoubleClickedFileIsChosenThroughOk) {
  BOOL chosen = open({[](HWND h) { pick(h, OFN_ID_FILES, kListBox, 1, LBN_DBLCLK); }});
  EXPECT_EQ(chosen, TRUE);
  EXPECT_STREQ(file, "C:\\SAMPLE.Q4R");
  // The test sends only the double-click; the OK after it comes from the dialog and passes through
  // the hook like a pressed button.
  EXPECT_EQ(run_.seen, (Strings{"init", "command 1120 2", "command 1 0", "destroy"}));
}

TEST_F(OpenDialogTest, AFileClickedOnceIsShownAsTheName) {
  std::string shown;
  open({[](HWND h) { pick(h, OFN_ID_FILES, kListBox, 0, LBN_SELCHANGE); },
        [&shown](HWND h) { shown = text_of(h, OFN_ID_FILE_NAME); },
        [](HWND h) { command(h, IDOK, BN_CLICKED); }});
  EXPECT_EQ(shown, "OTHER.Q4R");
  EXPECT_STREQ(file, "C:\\OTHER.Q4R");
}

TEST_F(OpenDialogTest, AMissingFileOrPathIsSaidAndTheDialogAsksAgain) {
  Strings boxes;
  std::vector<bool> open_after;
  // Runs as the step after each refused name: it notes the box that was shown and whether the
  // dialog is still up to take another.
  auto said = [&](HWND h) {
    boxes.push_back(user_last_message_box());
    open_after.push_back(IsWindowVisible(h) != FALSE);
  };
  BOOL chosen = open({
      [](HWND h) { type_and_ok(h, "missing"); },
      said,
      [](HWND h) { type_and_ok(h, "nowhere\\x.q4r"); },
      said,
      [](HWND h) { type_and_ok(h, "a:x.q4r"); },
      said,
      [](HWND h) { type_and_ok(h, "..\\x.q4r"); },
      said,
      [](HWND h) { type_and_ok(h, "toolongname.q4r"); },
      said,
      [](HWND h) { type_and_ok(h, "d:"); },
      said,
      [](HWND h) { type_and_ok(h, "courses:intro"); },
      said,
      [](HWND h) { type_and_ok(h, "1:x.q4r"); },
      said,
      [](HWND h) { type_and_ok(h, "\xe9t\xe9:x"); },
      said,
      [](HWND h) { type_and_ok(h, "other"); },
  });
  EXPECT_EQ(chosen, TRUE);
  EXPECT_STREQ(file, "C:\\OTHER.Q4R");
  // One text for each refused name, in order. A missing file is named with the default extension
  // added, a missing folder by its full path where it has one, and "..\x" as typed because the
  // root has no parent.
  EXPECT_EQ(boxes,
            (Strings{
                "MISSING.Q4R\nThis file cannot be found.\nCheck the file name and try again.",
                "C:\\NOWHERE\nThis path does not exist.\nCheck the path and try again.",
                "A:\\\nThis path does not exist.\nCheck the path and try again.",
                "..\\X.Q4R\nThis path does not exist.\nCheck the path and try again.",
                "TOOLONGNAME.Q4R\nThis is not a valid file name.",
                "D:\\\nThis path does not exist.\nCheck the path and try again.",
                "COURSES:INTRO\nThis is not a valid file name.",
                "1:X.Q4R\nThis is not a valid file name.",
                // Upper case by the code page (the box's text is read back in UTF-8).
                "\xc3\x89T\xc3\x89:X\nThis is not a valid file name.",
            }));
  // One entry for each of the nine refused names.
  EXPECT_EQ(open_after, std::vector<bool>(9, true));
}

TEST_F(OpenDialogTest, WithoutTheChecksAMissingFileIsAnswered) {
  // With both checks off, a file in a folder that does not exist is accepted, and the default
  // extension is still added. Below, the path check alone is back: the root exists, so the missing
  // file passes.
  params.Flags &= ~(OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
  EXPECT_EQ(open({[](HWND h) { type_and_ok(h, "nowhere\\new"); }}), TRUE);
  EXPECT_STREQ(file, "C:\\NOWHERE\\NEW.Q4R");
  params.Flags |= OFN_PATHMUSTEXIST;
  run_ = HookRun{};
  EXPECT_EQ(open({[](HWND h) { type_and_ok(h, "new"); }}), TRUE);
  EXPECT_STREQ(file, "C:\\NEW.Q4R");
  // A ':' out of place is refused even so.
  run_ = HookRun{};
  EXPECT_EQ(open({[](HWND h) { type_and_ok(h, "courses:intro"); },
                  [](HWND h) { command(h, IDCANCEL, BN_CLICKED); }}),
            FALSE);
  EXPECT_EQ(user_last_message_box(), "COURSES:INTRO\nThis is not a valid file name.");
  // No default extension: no extension is different.
  params.lpstrDefExt = "";
  run_ = HookRun{};
  EXPECT_EQ(open({[](HWND h) { type_and_ok(h, "notes.txt"); }}), TRUE);
  EXPECT_EQ(params.Flags & OFN_EXTENSIONDIFFERENT, 0u);
}

TEST_F(OpenDialogTest, APatternGivenAsTheNameListsAsATypedOne) {
  struct Case {
    const char* given;
    std::string folder, name;
    Strings files;
  };
  // A pattern already in the buffer is split into folder and pattern at the start. One whose
  // folder is missing stays in the name field as given, while the first filter fills the list.
  const Case cases[] = {
      {"*.txt", "C:\\", "*.txt", {"NOTES.TXT"}},
      {"courses\\*.*", "C:\\COURSES", "*.*", {"INTRO.Q4R"}},
      // Its folder is not there: the filter lists.
      {"nowhere\\*.*", "C:\\", "nowhere\\*.*", {"OTHER.Q4R", "SAMPLE.Q4R"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    run_ = HookRun{};
    std::strcpy(file, c.given);
    View seen;
    open(
        {[&seen](HWND h) { seen = view_of(h); }, [](HWND h) { command(h, IDCANCEL, BN_CLICKED); }});
    EXPECT_EQ(seen.folder, c.folder);
    EXPECT_EQ(seen.name, c.name);
    EXPECT_EQ(seen.files, c.files);
    EXPECT_EQ(seen.filter, 0);
    dos_set_current_dir("C:\\");
  }
}

TEST_F(OpenDialogTest, TheAnswerGivesTheFilterShownAndThePatternTyped) {
  // The name takes four bytes and a NUL, so the pattern part begins at offset 5.
  char custom[32] = "Mine\0*.q4r";
  params.lpstrCustomFilter = custom;
  params.nMaxCustFilter = sizeof custom;
  EXPECT_EQ(
      open({[](HWND h) { pick(h, OFN_ID_FILTERS, kComboBox, 1, CBN_SELCHANGE); },
            [](HWND h) { type_and_ok(h, "*.txt"); }, [](HWND h) { type_and_ok(h, "notes.txt"); }}),
      TRUE);
  // The index counts from 1, so the second entry, 1 in the combo box, comes back as 2.
  EXPECT_EQ(params.nFilterIndex, 2u);
  EXPECT_STREQ(custom, "Mine");
  EXPECT_STREQ(custom + 5, "*.txt");
  // A pattern that does not fit the buffer leaves it.
  char small[8] = "Mine\0*";
  params.lpstrCustomFilter = small;
  params.nMaxCustFilter = sizeof small;
  // The first dialog wrote 2 here, and it would start the second one on that filter.
  params.nFilterIndex = 1;
  run_ = HookRun{};
  EXPECT_EQ(
      open({[](HWND h) { type_and_ok(h, "*.txt"); }, [](HWND h) { type_and_ok(h, "notes.txt"); }}),
      TRUE);
  EXPECT_STREQ(small + 5, "*");
  EXPECT_EQ(params.nFilterIndex, 1u);
}

TEST_F(OpenDialogTest, APatternOrAFolderTypedChangesTheListing) {
  std::vector<View> views;
  auto look = [&](HWND h) { views.push_back(view_of(h)); };
  // Each name is resolved from the folder the one before led to: "old\*.*" is found because
  // "courses" was entered first.
  BOOL chosen = open({
      [](HWND h) { type_and_ok(h, "*.txt;readme"); },
      look,
      [](HWND h) { type_and_ok(h, "courses"); },
      look,
      [](HWND h) { type_and_ok(h, "old\\*.*"); },
      look,
      [](HWND h) { type_and_ok(h, "c:\\"); },
      look,
      [](HWND h) { type_and_ok(h, "nowhere\\*.*"); },
      look,
      [](HWND h) { command(h, IDCANCEL, BN_CLICKED); },
  });
  EXPECT_EQ(chosen, FALSE);
  ASSERT_EQ(views.size(), 5u);
  EXPECT_EQ(views[0].files, (Strings{"NOTES.TXT", "README"}));
  EXPECT_EQ(views[0].name, "*.txt;readme");
  EXPECT_EQ(views[0].folder, "C:\\");
  EXPECT_EQ(views[1].folder, "C:\\COURSES");
  EXPECT_EQ(views[1].name, "*.txt;readme");  // the pattern in force stays
  // INTRO.Q4R is in the folder but matches neither part of "*.txt;readme".
  EXPECT_EQ(views[1].files, Strings{});
  EXPECT_EQ(views[2].folder, "C:\\COURSES\\OLD");
  EXPECT_EQ(views[2].files, Strings{"OLD.Q4R"});
  EXPECT_EQ(views[3].folder, "C:\\");
  EXPECT_EQ(views[3].files, (Strings{"NOTES.TXT", "OTHER.Q4R", "README", "SAMPLE.Q4R"}));
  // The folder that does not exist leaves the listing where the step before had put it.
  EXPECT_EQ(views[4].folder, "C:\\");
  EXPECT_EQ(user_last_message_box(),
            "NOWHERE\\*.*\nThis path does not exist.\nCheck the path and try again.");
  // A typed pattern is no filter of the list: the selection stays.
  EXPECT_EQ(views[4].filter, 0);
}

TEST_F(OpenDialogTest, TheHookSeesOkFirstAndCanTakeIt) {
  // The name the hook puts in the field on OK is the one checked.
  run_.on_ok = [](HWND h) { SetDlgItemText(h, OFN_ID_FILE_NAME, "other.q4r"); };
  EXPECT_EQ(open({[](HWND h) { type_and_ok(h, "sample"); }}), TRUE);
  EXPECT_STREQ(file, "C:\\OTHER.Q4R");
  // A hook that answers TRUE has handled OK: the dialog stays, until Cancel.
  run_ = HookRun{};
  run_.swallow_command = IDOK;
  std::memset(file, 0, sizeof file);
  EXPECT_EQ(open({[](HWND h) { type_and_ok(h, "sample"); },
                  [](HWND h) { command(h, IDCANCEL, BN_CLICKED); }}),
            FALSE);
  EXPECT_STREQ(file, "");
  // The swallowed OK is in the record all the same, and the Cancel after it shows the dialog was
  // still open.
  EXPECT_EQ(run_.seen, (Strings{"init", "command 1 0", "command 2 0", "destroy"}));
}

TEST_F(OpenDialogTest, AnAnswerLongerThanTheBufferGivesItsSize) {
  // C:\SAMPLE.Q4R is 13 characters, 14 bytes with its NUL. That size is expected in the first two
  // bytes of the buffer, low byte first.
  params.nMaxFile = 8;
  EXPECT_EQ(open({[](HWND h) { type_and_ok(h, "sample"); }}), FALSE);
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  EXPECT_EQ(static_cast<uint8_t>(file[0]) | static_cast<uint8_t>(file[1]) << 8, 14);
  // One byte holds no size: nothing is written past it.
  params.nMaxFile = 1;
  std::memset(file, 0, sizeof file);
  // A mark just past the one byte the dialog was told of; it must still be there afterwards.
  file[1] = 'z';
  run_ = HookRun{};
  EXPECT_EQ(open({[](HWND h) { type_and_ok(h, "sample"); }}), FALSE);
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  EXPECT_EQ(file[0], '\0');
  EXPECT_EQ(file[1], 'z');
  // A title buffer too small cuts the title.
  params.nMaxFile = sizeof file;
  // Room for three letters and the NUL. Unlike a short file buffer, this does not make the call
  // fail.
  params.nMaxFileTitle = 4;
  run_ = HookRun{};
  EXPECT_EQ(open({[](HWND h) { type_and_ok(h, "sample"); }}), TRUE);
  EXPECT_STREQ(title, "SAM");
}

TEST_F(OpenDialogTest, StartsInTheInitialFolderWithTheNameAndFilterGiven) {
  std::strcpy(file, "intro.q4r");
  params.lpstrInitialDir = "C:\\COURSES";
  // Counted from 1: the combo box shows this as selection 1.
  params.nFilterIndex = 2;
  params.lpstrTitle = "Select a file:";
  View seen;
  std::string caption;
  // The first step only looks; the second presses OK with nothing typed, so the name given in the
  // buffer is what gets checked.
  EXPECT_EQ(open({[&](HWND h) {
                    seen = view_of(h);
                    char buf[64];
                    GetWindowText(h, buf, sizeof buf);
                    caption = buf;
                  },
                  [](HWND h) { command(h, IDOK, BN_CLICKED); }}),
            TRUE);
  EXPECT_EQ(seen.folder, "C:\\COURSES");
  EXPECT_EQ(seen.name, "intro.q4r");
  EXPECT_EQ(seen.filter, 1);
  EXPECT_EQ(caption, "Select a file:");
  EXPECT_STREQ(file, "C:\\COURSES\\INTRO.Q4R");
  EXPECT_EQ(params.nFilterIndex, 2u);
}

TEST_F(OpenDialogTest, OkOnTheFolderListEntersTheSelectedFolder) {
  View seen;
  EXPECT_EQ(open({[](HWND h) {
                    // The focus decides what OK means here: with the folders list holding it, OK
                    // opens the selected folder and the dialog stays, instead of taking the name
                    // field.
                    SetFocus(GetDlgItem(h, OFN_ID_FOLDERS));
                    SendDlgItemMessage(h, OFN_ID_FOLDERS, LB_SETCURSEL, 1, 0);
                    command(h, IDOK, BN_CLICKED);
                  },
                  [&seen](HWND h) { seen = view_of(h); }, [](HWND h) { type_and_ok(h, "intro"); }}),
            TRUE);
  EXPECT_EQ(seen.folder, "C:\\COURSES");
  EXPECT_EQ(seen.files, Strings{"INTRO.Q4R"});
  EXPECT_STREQ(file, "C:\\COURSES\\INTRO.Q4R");
}

TEST_F(OpenDialogTest, ACustomFilterWithIndexZeroListsByItsPattern) {
  // An empty name, then the pattern right after the first NUL.
  char custom[32] = "\0*.txt";
  params.lpstrCustomFilter = custom;
  params.nMaxCustFilter = sizeof custom;
  params.nFilterIndex = 0;
  View seen;
  open({[&seen](HWND h) { seen = view_of(h); }, [](HWND h) { command(h, IDCANCEL, BN_CLICKED); }});
  EXPECT_EQ(seen.files, Strings{"NOTES.TXT"});
  EXPECT_EQ(seen.name, "*.txt");
  // Index 0 stands for the custom filter, which is no entry of the combo box, so nothing is
  // selected there.
  EXPECT_EQ(seen.filter, -1);
}

TEST_F(OpenDialogTest, NoChangeDirPutsTheFoldersBack) {
  params.Flags |= OFN_NOCHANGEDIR;
  EXPECT_EQ(
      open({[](HWND h) { type_and_ok(h, "courses"); }, [](HWND h) { type_and_ok(h, "intro"); }}),
      TRUE);
  EXPECT_STREQ(file, "C:\\COURSES\\INTRO.Q4R");
  // Typing "courses" made that folder current for the length of the dialog; the root is back once
  // the call returns.
  EXPECT_EQ(dos_current_dir('C'), "\\");
  // Also when the hook fails with an internal error.
  run_ = HookRun{};
  // The exception travels out of the step, through the dialog and out of GetOpenFileName, and the
  // folder has to be put back on that way out too.
  EXPECT_THROW(open({[](HWND h) { type_and_ok(h, "courses"); },
                     [](HWND) { throw std::runtime_error("hook"); }}),
               std::runtime_error);
  EXPECT_EQ(dos_current_dir('C'), "\\");
}

TEST_F(OpenDialogTest, TheDriveComboBoxChangesDrive) {
  pgn_test::DriveFolder other;
  other.map("commdlg-d");
  // map() made the new folder C:; it becomes D: beside the first.
  drive_unmap('C');
  drive_map('D', other.root());
  drive_map('C', drive.root());
  // The mapping is changed by now, so the current drive is set outright; both parts of the test
  // start from C:.
  dos_set_current_drive('C');
  std::ofstream(other.host("disk.q4r")) << "x";
  View seen;
  EXPECT_EQ(open({[](HWND h) { pick(h, OFN_ID_DRIVES, kComboBox, 1, CBN_SELCHANGE); },
                  [&seen](HWND h) { seen = view_of(h); }, [](HWND h) { type_and_ok(h, "disk"); }}),
            TRUE);
  EXPECT_EQ(seen.drives, (Strings{"c:", "d:"}));
  EXPECT_EQ(seen.drive, 1);
  EXPECT_EQ(seen.folder, "D:\\");
  EXPECT_EQ(seen.files, Strings{"DISK.Q4R"});
  EXPECT_STREQ(file, "D:\\DISK.Q4R");
  // A drive whose folder has gone is said, and the combo box shows the current one again.
  dos_set_current_drive('C');
  std::filesystem::remove_all(other.root());
  std::string said;
  run_ = HookRun{};
  EXPECT_EQ(open({[](HWND h) { pick(h, OFN_ID_DRIVES, kComboBox, 1, CBN_SELCHANGE); },
                  [&](HWND h) {
                    said = user_last_message_box();
                    seen = view_of(h);
                  },
                  [](HWND h) { command(h, IDCANCEL, BN_CLICKED); }}),
            FALSE);
  EXPECT_EQ(said, "d:\nThis drive cannot be read.");
  EXPECT_EQ(seen.drive, 0);
  EXPECT_EQ(seen.folder, "C:\\");
  // Unmapped before `other`, whose folder the drive stands for, goes out of scope.
  drive_unmap('D');
}

TEST_F(OpenDialogTest, WithoutATemplateTheBuiltInOneIsUsed) {
  // With the flag off, a null template name is no error, whereas with it on the same null gives
  // CDERR_NOTEMPLATE.
  params.Flags &= ~OFN_ENABLETEMPLATE;
  params.lpTemplateName = nullptr;
  std::string caption;
  EXPECT_EQ(open({[&caption](HWND h) {
              char buf[64];
              GetWindowText(h, buf, sizeof buf);
              caption = buf;
              type_and_ok(h, "sample");
            }}),
            TRUE);
  EXPECT_EQ(caption, "Open");
  EXPECT_STREQ(file, "C:\\SAMPLE.Q4R");
  // The module that holds it answers the calls too.
  HINSTANCE module = GetModuleHandle("COMMDLG");
  // Compares addresses: a lookup by name must lead to the very function that a direct call
  // reaches.
  EXPECT_EQ(reinterpret_cast<BOOL (*)(OPENFILENAME*)>(GetProcAddress(module, "GetOpenFileName")),
            &GetOpenFileName);
  EXPECT_EQ(reinterpret_cast<DWORD (*)()>(GetProcAddress(module, "CommDlgExtendedError")),
            &CommDlgExtendedError);
}

TEST_F(OpenDialogTest, FindLibraryHasTheLineThatNamesTheLibrary) {
  params.lpTemplateName = MAKEINTRESOURCE(1001);
  params.lpstrDefExt = "q4e";
  put("lib.q4e");
  std::string caption;
  bool has_line = false;
  EXPECT_EQ(open({[&](HWND h) {
              char buf[64];
              GetWindowText(h, buf, sizeof buf);
              caption = buf;
              // Looked up by its id inside the step, as the control is gone once the dialog has
              // closed.
              has_line = GetDlgItem(h, 200) != 0;
              type_and_ok(h, "lib");
            }}),
            TRUE);
  EXPECT_EQ(caption, "Find Library");
  EXPECT_TRUE(has_line);
  EXPECT_STREQ(file, "C:\\LIB.Q4E");
}

// The learner's own input, as a headless script gives it.
class OpenDialogScript : public OpenDialogTest {
 protected:
  // Replaces the waiting script before SetUp gives it to the host. Tests on top of this pass
  // open() no steps, or only ones that look, and leave the acting to the script.
  explicit OpenDialogScript(std::string input) { script = std::move(input); }
};

class TypedName : public OpenDialogScript {
 protected:
  // Nothing is clicked first, so the typing arrives only if the name field has the focus from the
  // start. The long last wait keeps the script from ending, and closing the dialog, before Enter
  // has done its work.
  TypedName() : OpenDialogScript("wait 100\ntype Sample\nkey Enter\nwait 60000\n") {}
};

TEST_F(TypedName, IsChosenWithEnter) {
  EXPECT_EQ(open({}), TRUE);
  EXPECT_STREQ(file, "C:\\SAMPLE.Q4R");
  EXPECT_EQ(run_.seen, (Strings{"init", "command 1 0", "destroy"}));
}

// Double-clicks on the lists: the files list's client area starts at
// (75, 85), the folders list's at (257, 85), 12 pixels an item.
class ClickedFile : public OpenDialogScript {
 protected:
  // Row 103 is 18 pixels below the list's top at 85; at 12 pixels an item that is item 1,
  // SAMPLE.Q4R.
  ClickedFile() : OpenDialogScript("wait 100\ndblclick 115 103\nwait 60000\n") {}
};

TEST_F(ClickedFile, IsChosenWithADoubleClick) {
  // The list takes the focus, selects the file, and the double-click is OK.
  EXPECT_EQ(open({}), TRUE);
  EXPECT_STREQ(file, "C:\\SAMPLE.Q4R");
  // On the files list, 1120, the notices are 4 for focus gained, 1 for the selection, 2 for the
  // double-click and 5 for focus lost, which comes after OK as the dialog closes.
  EXPECT_EQ(run_.seen, (Strings{"init", "command 1120 4", "command 1120 1", "command 1120 2",
                                "command 1 0", "command 1120 5", "destroy"}));
}

class ClickedFolder : public OpenDialogScript {
 protected:
  // The first double-click hits item 1 of the folders list, [COURSES]. The second, 6 pixels below
  // the top, hits item 0 of the files list, by then INTRO.Q4R; the wait between them lets the new
  // listing appear.
  ClickedFolder()
      : OpenDialogScript("wait 100\ndblclick 300 103\nwait 100\ndblclick 115 91\nwait 60000\n") {}
};

TEST_F(ClickedFolder, IsEnteredAndAFileInItChosen) {
  EXPECT_EQ(open({}), TRUE);
  EXPECT_STREQ(file, "C:\\COURSES\\INTRO.Q4R");
}

// Holds the picture between the writer's call, made while the dialog is up, and the comparison
// after it has closed.
host::Screen& shot() {
  static host::Screen screen;
  return screen;
}
// Keeps the whole screen by copy and ignores the rectangle and the file name; the test cuts out
// the dialog itself.
void keep_shot(const host::Screen& screen, const RECT&, const std::string&) { shot() = screen; }

// The screenshot is the script's, once every paint is done.
class Look : public OpenDialogScript {
 protected:
  // The picture is taken while the dialog is open; Esc then cancels it, which the record shows as
  // "command 2 0".
  Look() : OpenDialogScript("wait 100\nscreenshot open.png\nwait 100\nkey Esc\nwait 60000\n") {}
};

TEST_F(Look, OverASmallFolderAsAWindows31Open) {
  user_set_screenshot_writer(keep_shot);
  RECT r{};
  // The rectangle has to be read in a step, since the window no longer exists when open() returns.
  EXPECT_EQ(open({[&r](HWND h) { GetWindowRect(h, &r); }}), FALSE);
  auto compared =
      pgn_test::compare_screenshot(shot(), r.left, r.top, r.right - r.left, r.bottom - r.top,
                                   PGN_CTL_GOLDEN "/open_dialog.png", PGN_CTL_OUT);
  EXPECT_TRUE(compared.ok()) << compared.message;
  EXPECT_EQ(run_.seen, (Strings{"init", "command 2 0", "destroy"}));
}

}  // namespace
