// The Open dialog the player shows whenever it asks the learner for a file
// (the first piece, a library it cannot find, a movie, a program). One
// request record says what to ask; the module builds the dialog's
// parameters from the string table, remembers the last folder per kind of
// file in the settings file ([Directory]), adds a default extension and
// turns the answer into a file spec.
#pragma once
#include <array>
#include <cstdint>

#include "core/text/pf.h"
#include "win/ctl/commdlg.h"
#include "win/user/user.h"

class FileSpecRoot;

// Templates: 0 = 1000, the plain Open dialog; 1001 the "Find Library" one.
constexpr int16_t STDFIL_TEMPLATE_OPEN = 1000, STDFIL_TEMPLATE_FIND_LIBRARY = 1001;
// Folder keys: 0 none (the current folder), 10 the program's own folder,
// else string 6796 + n names the settings key.
constexpr int16_t STDFIL_FOLDER_NONE = 0, STDFIL_FOLDER_PROGRAM = 10;

struct FileDialogRequest {
  int16_t dialog_template = 0;       // 0 = STDFIL_TEMPLATE_OPEN
  int16_t title_index = 0;           // string 1264 + n; 0: title_text
  const char* title_text = nullptr;  // a format, with stdfil_open's further arguments
  int16_t filter_index = 0;          // string 6764 + n; 0: filter_text
  const char* filter_text = nullptr;
  const char* initial_name = nullptr;  // upper-cased, 144 bytes at most
  win::DLGPROC hook = nullptr;         // null: the default hook
  int16_t folder_key = 0;
  FileSpecRoot** result = nullptr;  // the chosen file's new spec (the caller frees it)
  void* caller_data = nullptr;      // for the hook
  int16_t extension_flag = 0;       // set: the default extension is string 1472 + index
  int16_t extension_index = 0;
};

// 1 when a usable file was chosen and stored in *request->result, 0 when
// the learner cancelled or the dialog failed (alert 91 says how; alert 9
// when there is no memory for the filter). A chosen path that no file spec
// can hold brings alert 239 and the dialog again, in the folder it ended in
// when that was kept in the settings.
int16_t stdfil_open_args(FileDialogRequest* request, PfArgList title_args);
template <typename... Args>
int16_t stdfil_open(FileDialogRequest* request, const Args&... args) {
  const std::array<PfArg, sizeof...(Args)> list{PfArg(args)...};
  return stdfil_open_args(request, list);
}
// 1 when the last stdfil_open answered 0 because the learner pressed
// Cancel; 0 after a choice, a failure, or a dialog ended without the
// learner (the end of an input script).
int16_t stdfil_learner_cancelled();
// The request and the parameter block (lCustData a FarPtr token of the
// request) of the file dialog `dialog` while it is in progress (a hook's
// own dialog may ask for a file too); for a window that is none of them,
// the innermost one's; null when none is in progress.
FileDialogRequest* stdfil_current_request(win::HWND dialog);
win::OPENFILENAME* stdfil_current_params(win::HWND dialog);
// The [Directory] value of the folder key (1-4), cut to size - 1; empty
// when there is none.
void stdfil_read_folder(int16_t key, char* buffer, int16_t size);
void stdfil_write_folder(int16_t key, const char* folder);
// The extension of the pattern of filter number `filter_number` (0-based)
// in the NUL-separated filter list, at most 3 characters; nothing written
// for "*" or "?" extensions or a filter that is not there.
void stdfil_default_ext(char out[4], const char* filter, int16_t filter_number);
// 1 when it appended "." and the dialog's default extension to the name in
// the file-name field (control 1152) that has no "." after its last
// backslash.
int16_t stdfil_add_ext(win::HWND dialog);
// The procedure wrapped around every file dialog: it gives the dialog the
// player's font and its place in the window list (id 228), passes each
// message to the request's hook or to stdfil_default_hook, and records the
// folder the learner is in after each command.
win::BOOL stdfil_hook_wrapper(win::HWND dialog, win::UINT message, win::WPARAM wParam,
                              win::LPARAM lParam);
// Centres the dialog; follows the filter chosen with its default extension.
// Callers' hooks pass it what they leave.
win::BOOL stdfil_default_hook(win::HWND dialog, win::UINT message, win::WPARAM wParam,
                              win::LPARAM lParam);
