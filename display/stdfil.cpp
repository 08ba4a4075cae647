#include "display/stdfil.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/text/ini.h"
#include "core/text/strl.h"
#include "core/text/syserr.h"
#include "display/alert.h"
#include "display/dlg.h"
#include "display/wnd.h"
#include "win/kernel/ansi.h"
#include "win/kernel/module.h"

namespace {

constexpr int kStringTitle = 1264;
constexpr int kStringFilter = 6764;
constexpr int kStringExtension = 1472;
constexpr int kStringSection = 6796;  // "Directory"; the keys follow it
constexpr int kFilterSize = 256;
constexpr int kTitleSize = 64;
constexpr int kWindowListId = 228;
constexpr int kAlertNoMemory = 9, kAlertDialogFailed = 91, kAlertUnusablePath = 239;
constexpr int16_t kNoMemoryWindow = 1;     // alert 9's sub-text
constexpr int16_t kUnusableName = 2;       // alert 239's sub-text: the text of a code
constexpr int16_t kPathTooLong = 1;        // alert 239's sub-text: the limit
constexpr int kPathLimit = INI_PATH_SIZE;  // what a file spec of the program may name, NUL included

// A dialog in progress, published for the hooks. A hook may ask for another
// file: the dialogs in progress are a chain, the innermost first, each
// known by its window once it has one.
struct Dialog {
  win::OPENFILENAME* params = nullptr;
  FileDialogRequest* request = nullptr;
  Dialog* outer = nullptr;
  win::HWND window = 0;
  char default_ext[4] = "";
  // The current folder after the learner's last command, empty when the
  // setting could not hold it. Kept as text: the program may end while the
  // dialog is up, and its specs with it.
  char folder[FSP_PATH_MAX] = "";
  // Cancel pressed or Esc, and not taken by the hook: the learner's own
  // answer. The close box (how a headless run ends a dialog the script
  // left) closes without it.
  bool cancel_pressed = false;
  bool closed = false;
};

struct State {
  Dialog* current = nullptr;
  int16_t learner_cancelled = 0;
};
State state;

// The published dialog for as long as the call runs; the one it hid comes
// back however the call ends.
class Publish {
 public:
  explicit Publish(Dialog* d) : d_(d) {
    d->outer = state.current;
    state.current = d;
  }
  ~Publish() { state.current = d_->outer; }
  Publish(const Publish&) = delete;
  Publish& operator=(const Publish&) = delete;

 private:
  Dialog* d_;
};

// The dialog in progress that owns `window`; the innermost one for a window
// not yet known (messages before WM_INITDIALOG) or none given.
Dialog* dialog_of(win::HWND window) {
  if (window)
    for (Dialog* d = state.current; d; d = d->outer)
      if (d->window == window) return d;
  return state.current;
}

// The NUL-separated texts of a filter list; out of range: null.
const char* filter_part(const char* filter, int index) {
  if (!filter) return nullptr;
  for (const char* p = filter; *p; p += std::strlen(p) + 1)
    if (index-- == 0) return p;
  return nullptr;
}

int16_t selected_filter(win::HWND dialog) {
  return static_cast<int16_t>(
      win::SendDlgItemMessage(dialog, win::OFN_ID_FILTERS, win::CB_GETCURSEL, 0, 0));
}

void centre_on_screen(win::HWND dialog) {
  win::RECT r{};
  win::GetWindowRect(dialog, &r);
  int x = (win::GetSystemMetrics(win::SM_CXSCREEN) - (r.right - r.left)) / 2;
  int y = (win::GetSystemMetrics(win::SM_CYSCREEN) - (r.bottom - r.top)) / 2;
  win::SetWindowPos(dialog, 0, x, y, 0, 0,
                    win::SWP_NOSIZE | win::SWP_NOZORDER | win::SWP_NOREDRAW | win::SWP_NOACTIVATE);
}

// A folder the setting cannot hold whole, or that leaves no room for a file
// name within a spec's limit, is not kept: a cut one names another folder.
void record_folder(Dialog& d) {
  d.folder[0] = '\0';
  // Only a folder key's setting takes it; asking the file system at every
  // command (each keystroke's notice) is for nothing otherwise.
  const int16_t key = d.request ? d.request->folder_key : STDFIL_FOLDER_NONE;
  if (key == STDFIL_FOLDER_NONE || key == STDFIL_FOLDER_PROGRAM) return;
  FileSpecOwner spec{fsp_new()};
  if (!spec || fs_get_cwd(0, spec.get()) != 0 ||
      fsp_get_dir(spec.get(), d.folder, sizeof d.folder) != 0 ||
      std::strlen(d.folder) >= static_cast<size_t>(kPathLimit - 1))
    d.folder[0] = '\0';
}

// The filter list: the string or a copy of the caller's text, every
// occurrence of its last character made a NUL, and one more NUL to end it.
// Null when there is no memory.
std::unique_ptr<char[]> make_filter(const FileDialogRequest& r) {
  char loaded[kFilterSize] = "";
  const char* text = loaded;
  if (r.filter_index) {
    strl_load_string(loaded, sizeof loaded, kStringFilter, r.filter_index);
  } else if (r.filter_text) {
    text = r.filter_text;
  }
  size_t length = std::strlen(text);
  std::unique_ptr<char[]> block(
      new (std::nothrow) char[std::max<size_t>(length + 2, kFilterSize)]());
  if (!block) return block;
  std::memcpy(block.get(), text, length);
  if (length > 0) {
    const char separator = text[length - 1];
    for (size_t i = 0; i < length; ++i)
      if (block[i] == separator) block[i] = '\0';
  }
  return block;
}

// Step by step as the request asks: the texts, the parameters, the dialog.
// 1 with *chosen set, or 0.
int16_t run_dialog(FileDialogRequest* r, PfArgList title_args, Dialog& d) {
  std::unique_ptr<char[]> filter = make_filter(*r);
  if (!filter) {
    msg_alert(kAlertNoMemory, kNoMemoryWindow);
    return 0;
  }
  char extension[8] = "";
  if (r->extension_flag &&
      strl_load_string(extension, sizeof extension, kStringExtension, r->extension_index) > 0) {
    strl_copy_bounded(d.default_ext, extension, sizeof d.default_ext);
  } else {
    stdfil_default_ext(d.default_ext, filter.get(), 0);
  }
  char format[kTitleSize] = "";
  char title[kTitleSize] = "";
  if (r->title_index) {
    strl_load_string(format, sizeof format, kStringTitle, r->title_index);
  } else if (r->title_text) {
    strl_copy_bounded(format, r->title_text, sizeof format);
  }
  if (*format) pf_vsprintf(title, sizeof title, format, title_args);
  char initial_folder[kPathLimit] = "";
  if (r->folder_key == STDFIL_FOLDER_PROGRAM) {
    ini_program_folder(initial_folder, sizeof initial_folder, 1);
  } else if (r->folder_key != STDFIL_FOLDER_NONE) {
    // An empty setting starts in the current folder.
    stdfil_read_folder(r->folder_key, initial_folder, sizeof initial_folder);
  }
  const uint16_t dialog_template = r->dialog_template ? r->dialog_template : STDFIL_TEMPLATE_OPEN;
  // The answer may be longer than a file spec takes: it is checked below.
  char file[FSP_PATH_MAX] = "";
  win::FarPtr request_token(r);
  win::OPENFILENAME params{
      .hwndOwner = wnd_main_window(),
      .hInstance = win::kProgramInstance,
      .lpstrFilter = filter.get(),
      .lpstrFile = file,
      .nMaxFile = sizeof file,
      .lpstrInitialDir = *initial_folder ? initial_folder : nullptr,
      .lpstrTitle = *title ? title : nullptr,
      .Flags = win::OFN_HIDEREADONLY | win::OFN_ENABLEHOOK | win::OFN_ENABLETEMPLATE |
               win::OFN_PATHMUSTEXIST | win::OFN_FILEMUSTEXIST,
      .lpstrDefExt = d.default_ext,
      .lCustData = request_token,
      .lpfnHook = stdfil_hook_wrapper,
      .lpTemplateName = win::MAKEINTRESOURCE(dialog_template),
  };
  d.params = &params;
  for (;;) {
    std::memset(file, 0, sizeof file);
    if (r->initial_name) {
      strl_copy_bounded(file, r->initial_name, INI_PATH_SIZE);
      win::AnsiUpper(file);
    }
    d.cancel_pressed = d.closed = false;
    d.window = 0;
    const win::BOOL chosen = win::GetOpenFileName(&params);
    const win::DWORD error = chosen ? 0 : win::CommDlgExtendedError();
    if (!chosen && error != win::FNERR_BUFFERTOOSMALL) {
      if (error) {
        msg_alert(kAlertDialogFailed, static_cast<int32_t>(error));
      } else if (d.cancel_pressed) {
        state.learner_cancelled = 1;
      }
      return 0;
    }
    if (r->folder_key != STDFIL_FOLDER_NONE && r->folder_key != STDFIL_FOLDER_PROGRAM &&
        *d.folder) {
      stdfil_write_folder(r->folder_key, d.folder);
      // Asked again, the learner starts where the setting now says.
      strl_copy_bounded(initial_folder, d.folder, sizeof initial_folder);
      params.lpstrInitialDir = initial_folder;
    }
    // A path longer than the answer's buffer is as unusable as one too long
    // for a spec.
    if (!chosen || std::strlen(file) >= kPathLimit) {
      msg_alert(kAlertUnusablePath, kPathTooLong, static_cast<int16_t>(kPathLimit - 1));
      continue;
    }
    FileSpecRoot* made = nullptr;
    const int16_t rc = fsp_new_from_path(file, &made);
    FileSpecOwner spec{made};
    if (rc != 0 || !fsp_is_valid(spec.get())) {
      msg_alert(kAlertUnusablePath, kUnusableName, oserr_error_text(FS_ERR_BAD_SPEC));
      continue;
    }
    if (r->result) *r->result = spec.release();
    return 1;
  }
}

}  // namespace

int16_t stdfil_open_args(FileDialogRequest* request, PfArgList title_args) {
  state.learner_cancelled = 0;
  if (!request) return 0;
  Dialog d;
  d.request = request;
  Publish publish(&d);
  return run_dialog(request, title_args, d);
}

int16_t stdfil_learner_cancelled() { return state.learner_cancelled; }

FileDialogRequest* stdfil_current_request(win::HWND dialog) {
  const Dialog* d = dialog_of(dialog);
  return d ? d->request : nullptr;
}

win::OPENFILENAME* stdfil_current_params(win::HWND dialog) {
  const Dialog* d = dialog_of(dialog);
  return d ? d->params : nullptr;
}

void stdfil_read_folder(int16_t key, char* buffer, int16_t size) {
  if (!buffer || size < 1) return;
  *buffer = '\0';
  char section[32], name[32];
  strl_load_string(section, sizeof section, kStringSection, 0);
  if (key < 1 || strl_load_string(name, sizeof name, kStringSection, key) == 0) return;
  ini_read_string(buffer, size, section, name, "");
}

void stdfil_write_folder(int16_t key, const char* folder) {
  char section[32], name[32];
  strl_load_string(section, sizeof section, kStringSection, 0);
  if (key < 1 || strl_load_string(name, sizeof name, kStringSection, key) == 0) return;
  ini_write_string(section, name, folder ? folder : "");
}

void stdfil_default_ext(char out[4], const char* filter, int16_t filter_number) {
  if (!out || filter_number < 0) return;
  const char* pattern = filter_part(filter, 2 * filter_number + 1);
  if (!pattern) return;
  const char* dot = std::strchr(pattern, '.');
  if (!dot || dot[1] == '*' || dot[1] == '?') return;
  int n = 0;
  // The first pattern's extension: a list of patterns ends it.
  while (n < 3 && dot[1 + n] && dot[1 + n] != ';') {
    out[n] = dot[1 + n];
    ++n;
  }
  out[n] = '\0';
}

int16_t stdfil_add_ext(win::HWND dialog) {
  const Dialog* d = dialog_of(dialog);
  if (!d || !d->default_ext[0]) return 0;
  char name[FSP_PATH_MAX] = "";
  int length = win::GetDlgItemText(dialog, win::OFN_ID_FILE_NAME, name, sizeof name);
  const char* slash = std::strrchr(name, '\\');
  const char* base = slash ? slash + 1 : name;
  if (length <= 0 || !*base || std::strchr(base, '.')) return 0;
  if (length + 1 + static_cast<int>(std::strlen(d->default_ext)) >= static_cast<int>(sizeof name))
    return 0;
  strl_append_bounded(name, ".", sizeof name);
  strl_append_bounded(name, d->default_ext, sizeof name);
  win::SetDlgItemText(dialog, win::OFN_ID_FILE_NAME, name);
  return 1;
}

win::BOOL stdfil_hook_wrapper(win::HWND dialog, win::UINT message, win::WPARAM wParam,
                              win::LPARAM lParam) {
  if (message == win::WM_INITDIALOG) {
    // The dialog being made is the innermost one's.
    if (state.current && !state.current->window) state.current->window = dialog;
    dlg_apply_font(dialog);
    wnd_list_add(dialog, kWindowListId, 0);
  }
  Dialog* d = dialog_of(dialog);
  win::DLGPROC hook = d && d->request && d->request->hook ? d->request->hook : stdfil_default_hook;
  const win::BOOL answer = hook(dialog, message, wParam, lParam);
  // What the hook took does not end the dialog.
  if (d && !answer && message == win::WM_CLOSE) d->closed = true;
  if (d && !answer && message == win::WM_COMMAND && wParam == win::IDCANCEL && !d->closed)
    d->cancel_pressed = true;
  if (d && message == win::WM_COMMAND) record_folder(*d);
  if (message == win::WM_DESTROY) wnd_list_remove(dialog);
  return answer;
}

win::BOOL stdfil_default_hook(win::HWND dialog, win::UINT message, win::WPARAM wParam,
                              win::LPARAM lParam) {
  Dialog* d = dialog_of(dialog);
  switch (message) {
    case win::WM_INITDIALOG:
      centre_on_screen(dialog);
      return 1;
    case win::WM_COMMAND: {
      if (!d || !d->params) return 0;
      const char* filter = d->params->lpstrFilter;
      const win::WORD notice = win::HIWORD(static_cast<win::DWORD>(lParam));
      if (wParam == win::OFN_ID_FILTERS && notice == win::CBN_SELCHANGE) {
        stdfil_default_ext(d->default_ext, filter, selected_filter(dialog));
      } else if (wParam == win::IDOK && !d->default_ext[0]) {
        // The chosen filter's own extension, for this name only; a pattern
        // without one ("*.*") adds nothing.
        const int16_t chosen = selected_filter(dialog);
        if (chosen >= 0) {
          stdfil_default_ext(d->default_ext, filter, chosen);
          stdfil_add_ext(dialog);
          d->default_ext[0] = '\0';
        }
      }
      return 0;
    }
    default:
      return 0;
  }
}
