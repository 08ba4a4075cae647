// The common Open dialog: its parameters checked, the dialog run over the
// caller's template or the one of the built-in module COMMDLG.DLL, the hook given every
// message first, the folders, files and drives listed through the drive
// table, the answer checked and written back.
#include "win/ctl/commdlg.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/ctl/internal.h"
#include "win/kernel/codepage.h"
#include "win/kernel/dos.h"
#include "win/kernel/dospath.h"
#include "win/kernel/files.h"
#include "win/kernel/module.h"
#include "win/kernel/resource.h"

const win::ResourceTable& pgn_commdlg_resources();

namespace win {
namespace ctl {
namespace {

// The text of a name typed or chosen: a DOS path is at most this long.
constexpr int kNameMax = 260;
// The module that holds the built-in template, and exports the calls.
constexpr char kModule[] = "COMMDLG.DLL";
const LPCSTR kBuiltinTemplate = MAKEINTRESOURCE(1000);

struct Filter {
  std::string name;
  std::string patterns;  // "*.BMP;*.DIB"
};

// One Open dialog in progress.
struct OpenDialog {
  OPENFILENAME* params = nullptr;
  HWND dialog = 0;
  bool hook_started = false;             // WM_INITDIALOG is the hook's first message
  std::unique_ptr<FarPtr> params_token;  // WM_INITDIALOG's lParam for the hook
  std::vector<Filter> filters;
  std::string patterns;  // the patterns in force
  std::string typed;     // the last pattern typed (or given), for the custom filter
  // What the lists hold, in their order, for lists that do not keep texts.
  std::vector<std::string> files, folders;
  std::vector<char> drives;  // the drive combo box's letters
  DWORD error = 0;           // set when the answer does not fit
  bool answered = false;     // the path is in lpstrFile
};

struct State {
  DWORD error = 0;
  std::vector<OpenDialog*> open;  // the innermost last
};

State& st() {
  static State s;
  return s;
}

OpenDialog* open_dialog_of(HWND dialog) {
  for (OpenDialog* d : st().open)
    if (d->dialog == dialog) return d;
  return nullptr;
}

bool hook_enabled(const OpenDialog& d) {
  return (d.params->Flags & OFN_ENABLEHOOK) && d.params->lpfnHook;
}

std::string upper(std::string_view s) { return cp1252_upper(s); }

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool has_wildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Where the name begins after its folder or drive ("C:\DIR\NAME", "D:NAME").
// Only a ':' in second place marks a drive.
size_t name_offset(const std::string& path) {
  size_t i = path.size();
  while (i > 0 && !is_separator(path[i - 1]) && !(i == 2 && path[1] == ':')) --i;
  return i;
}

// A ':' anywhere but after a drive letter makes no DOS name ("COURSES:INTRO").
bool colon_misplaced(const std::string& text) {
  size_t at = text.find(':');
  if (at == std::string::npos) return false;
  if (at != 1 || text.find(':', 2) != std::string::npos) return true;
  char letter = cp1252_upper(text[0]);
  return letter < 'A' || letter > 'Z';
}

enum class Kind { kNone, kFile, kFolder };
Kind kind_of(const std::string& dos_path) {
  DosStat s;
  if (dos_stat(dos_path.c_str(), &s) != 0) return Kind::kNone;
  return (s.mode & DOS_S_IFDIR) ? Kind::kFolder : Kind::kFile;
}

std::string current_folder() {
  char buf[kNameMax];
  return dos_getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Makes the folder the current one of its drive and its drive the current
// drive, as the dialog moves about. False when it is no folder.
bool enter_folder(const std::string& dos_path) {
  auto full = dos_full_path(dos_path);
  if (!full || kind_of(*full) != Kind::kFolder) return false;
  return dos_set_current_dir(*full) && dos_set_current_drive((*full)[0]);
}

std::vector<std::string> split_patterns(const std::string& patterns) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= patterns.size()) {
    size_t j = patterns.find(';', i);
    if (j == std::string::npos) j = patterns.size();
    std::string one = trimmed(patterns.substr(i, j - i));
    if (!one.empty()) out.push_back(one);
    i = j + 1;
  }
  return out;
}

// The filter pairs: NUL-ended name and patterns, ended by an empty name. A
// name followed by the list's end ("Name\0\0") is the last filter; it, like
// any filter without a pattern, lists every file.
std::vector<Filter> parse_filters(LPCSTR text) {
  std::vector<Filter> out;
  for (const char* p = text; p && *p;) {
    Filter f;
    f.name = p;
    p += f.name.size() + 1;
    bool last = *p == '\0';
    if (!last) {
      f.patterns = p;
      p += f.patterns.size() + 1;
    }
    if (split_patterns(f.patterns).empty()) f.patterns = "*.*";
    out.push_back(std::move(f));
    if (last) break;
  }
  return out;
}

// The entries of the current folder: files matching any of the patterns,
// and the folders. Both sorted, in their DOS names.
void read_folder(const std::string& patterns, std::vector<std::string>* files,
                 std::vector<std::string>* folders) {
  std::string folder = current_folder();
  if (folder.empty()) return;
  std::string base = folder.back() == '\\' ? folder : folder + "\\";
  for (const std::string& pattern : split_patterns(patterns)) {
    DosFindRecord rec;
    for (unsigned r = dos_findfirst((base + pattern).c_str(), 0, &rec); r == 0;
         r = dos_findnext(&rec))
      if (!(rec.attrib & DOS_A_SUBDIR)) files->push_back(rec.name);
  }
  std::sort(files->begin(), files->end());
  files->erase(std::unique(files->begin(), files->end()), files->end());
  DosFindRecord rec;
  std::vector<std::string> names;
  bool parent = false;
  for (unsigned r = dos_findfirst((base + "*.*").c_str(), DOS_A_SUBDIR, &rec); r == 0;
       r = dos_findnext(&rec)) {
    if (!(rec.attrib & DOS_A_SUBDIR) || std::strcmp(rec.name, ".") == 0) continue;
    if (std::strcmp(rec.name, "..") == 0) {
      parent = true;
    } else {
      names.push_back(rec.name);
    }
  }
  std::sort(names.begin(), names.end());
  if (parent) folders->push_back("[..]");
  for (const std::string& n : names) folders->push_back("[" + n + "]");
}

void fill_list(HWND dialog, int id, const std::vector<std::string>& texts, UINT reset, UINT add) {
  SendDlgItemMessage(dialog, id, reset, 0, 0);
  for (const std::string& t : texts) SendDlgItemMessage(dialog, id, add, 0, FarPtr(t.c_str()));
}

// The folder text, the files and the folders of the current folder; the
// drive combo box shows the current drive.
void refill(OpenDialog& d) {
  HWND h = d.dialog;
  std::string folder = current_folder();
  SetDlgItemText(h, OFN_ID_FOLDER_TEXT, folder.c_str());
  d.files.clear();
  d.folders.clear();
  read_folder(d.patterns, &d.files, &d.folders);
  fill_list(h, OFN_ID_FILES, d.files, LB_RESETCONTENT, LB_ADDSTRING);
  fill_list(h, OFN_ID_FOLDERS, d.folders, LB_RESETCONTENT, LB_ADDSTRING);
  if (!folder.empty()) {
    auto at = std::find(d.drives.begin(), d.drives.end(), folder[0]);
    if (at != d.drives.end())
      SendDlgItemMessage(h, OFN_ID_DRIVES, CB_SETCURSEL, static_cast<WPARAM>(at - d.drives.begin()),
                         0);
  }
}

// The text of entry `index` of a list: from the control when it keeps
// texts, else from what was put in it.
std::string list_text(HWND dialog, int id, int index, const std::vector<std::string>& put,
                      UINT get_len, UINT get_text) {
  if (index < 0) return {};
  LRESULT len = SendDlgItemMessage(dialog, id, get_len, static_cast<WPARAM>(index), 0);
  if (len > 0 && len < 0x8000) {
    std::string s(static_cast<size_t>(len) + 1, '\0');
    SendDlgItemMessage(dialog, id, get_text, static_cast<WPARAM>(index), FarPtr(s.data()));
    s.resize(std::strlen(s.c_str()));
    return s;
  }
  return static_cast<size_t>(index) < put.size() ? put[static_cast<size_t>(index)] : std::string();
}

int selected(HWND dialog, int id, UINT get_sel) {
  return GetDlgItem(dialog, id) ? static_cast<int>(SendDlgItemMessage(dialog, id, get_sel, 0, 0))
                                : -1;
}

std::string name_field(HWND dialog) {
  char buf[kNameMax];
  GetDlgItemText(dialog, OFN_ID_FILE_NAME, buf, sizeof buf);
  return trimmed(buf);
}

void set_name_field(HWND dialog, const std::string& text) {
  SetDlgItemText(dialog, OFN_ID_FILE_NAME, text.c_str());
  SendDlgItemMessage(dialog, OFN_ID_FILE_NAME, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
}

// A problem with the name: said in a box, then the name again to mend.
void complain(HWND dialog, const std::string& text) {
  char caption[128];
  GetWindowText(dialog, caption, sizeof caption);
  MessageBox(dialog, text.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
  if (!IsWindow(dialog)) return;
  if (HWND edit = GetDlgItem(dialog, OFN_ID_FILE_NAME)) SetFocus(edit);
  SendDlgItemMessage(dialog, OFN_ID_FILE_NAME, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
}

void select_filter(OpenDialog& d, int index) {
  if (index < 0 || static_cast<size_t>(index) >= d.filters.size()) return;
  d.patterns = d.filters[static_cast<size_t>(index)].patterns;
  // A name the learner typed stays; a pattern shown gives way to the new one.
  std::string shown = name_field(d.dialog);
  if (shown.empty() || has_wildcards(shown)) set_name_field(d.dialog, d.patterns);
  refill(d);
}

// A folder list entry: "[..]" or "[NAME]".
void open_folder_entry(OpenDialog& d, const std::string& entry) {
  if (entry.size() < 3 || entry.front() != '[' || entry.back() != ']') return;
  if (enter_folder(entry.substr(1, entry.size() - 2))) refill(d);
}

void change_drive(OpenDialog& d, int index) {
  if (index < 0 || static_cast<size_t>(index) >= d.drives.size()) return;
  char letter = d.drives[static_cast<size_t>(index)];
  if (enter_folder(std::string(1, letter) + ":" + dos_current_dir(letter))) {
    refill(d);
  } else {
    complain(d.dialog, std::string(1, static_cast<char>(letter + 'a' - 'A')) +
                           ":\nThis drive cannot be read.");
    refill(d);  // the combo box back on the current drive
  }
}

// Copies `text` into the caller's buffer of `size` bytes; false when it does not fit.
bool put_text(LPSTR buffer, DWORD size, const std::string& text) {
  if (!buffer || size < text.size() + 1) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// The chosen file, written back; the dialog ends.
void answer(OpenDialog& d, const std::string& path) {
  OPENFILENAME* p = d.params;
  size_t name_at = name_offset(path);
  std::string name = path.substr(name_at);
  if (!put_text(p->lpstrFile, p->nMaxFile, path)) {
    // The size the answer needs, in the first two bytes.
    if (p->nMaxFile >= 2) {
      auto need = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
      p->lpstrFile[0] = static_cast<char>(need & 0xFF);
      p->lpstrFile[1] = static_cast<char>(need >> 8);
    }
    d.error = FNERR_BUFFERTOOSMALL;
    EndDialog(d.dialog, IDCANCEL);
    return;
  }
  size_t dot = name.find('.');
  p->nFileOffset = static_cast<UINT>(name_at);
  p->nFileExtension = static_cast<UINT>(dot == std::string::npos ? path.size() : name_at + dot + 1);
  if (p->lpstrFileTitle && p->nMaxFileTitle > 0) {
    // A title that does not fit is cut: the path is the answer.
    size_t n = std::min<size_t>(name.size(), p->nMaxFileTitle - 1);
    std::memcpy(p->lpstrFileTitle, name.data(), n);
    p->lpstrFileTitle[n] = '\0';
  }
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  std::string def = p->lpstrDefExt ? upper(std::string(p->lpstrDefExt).substr(0, 3)) : "";
  p->Flags &= ~(OFN_EXTENSIONDIFFERENT | OFN_READONLY);
  if (!def.empty() && ext != def) p->Flags |= OFN_EXTENSIONDIFFERENT;
  // The filter shown; the custom filter's pattern is the one last typed.
  int shown = selected(d.dialog, OFN_ID_FILTERS, CB_GETCURSEL);
  if (shown >= 0) p->nFilterIndex = static_cast<DWORD>(shown + 1);
  if (p->lpstrCustomFilter && p->nMaxCustFilter > 0 && !d.typed.empty()) {
    size_t n = strnlen(p->lpstrCustomFilter, p->nMaxCustFilter);
    if (n + 1 + d.typed.size() + 1 <= p->nMaxCustFilter)
      std::memcpy(p->lpstrCustomFilter + n + 1, d.typed.c_str(), d.typed.size() + 1);
  }
  d.answered = true;
  EndDialog(d.dialog, IDOK);
}

// A pattern with its folder ("*.TXT", "SUB\*.*") becomes the listing; false
// when its folder cannot be entered.
bool take_pattern(OpenDialog& d, const std::string& text) {
  size_t name_at = name_offset(text);
  std::string folder = text.substr(0, name_at);
  if (has_wildcards(folder) || (!folder.empty() && !enter_folder(folder))) return false;
  d.patterns = text.substr(name_at);
  d.typed = d.patterns;
  set_name_field(d.dialog, d.patterns);
  refill(d);
  return true;
}

// OK: a folder or drive is entered, a pattern becomes the filter, a file is
// checked and chosen.
void on_ok(OpenDialog& d) {
  HWND h = d.dialog;
  HWND folders = GetDlgItem(h, OFN_ID_FOLDERS);
  if (folders && GetFocus() == folders) {
    int i = selected(h, OFN_ID_FOLDERS, LB_GETCURSEL);
    if (i >= 0) {
      open_folder_entry(d, list_text(h, OFN_ID_FOLDERS, i, d.folders, LB_GETTEXTLEN, LB_GETTEXT));
      return;
    }
  }
  std::string text = name_field(h);
  if (text.empty()) return;
  if (colon_misplaced(text)) {
    complain(h, upper(text) + "\nThis is not a valid file name.");
    return;
  }
  if (has_wildcards(text.substr(name_offset(text)))) {
    if (!take_pattern(d, text))
      complain(h, upper(text) + "\nThis path does not exist.\nCheck the path and try again.");
    return;
  }
  auto full = dos_full_path(text);
  if (!full) {  // the drive letter checked above: it climbs above the root
    complain(h, upper(text) + "\nThis path does not exist.\nCheck the path and try again.");
    return;
  }
  if (kind_of(*full) == Kind::kFolder) {
    if (enter_folder(*full)) {
      set_name_field(h, d.patterns);
      refill(d);
    }
    return;
  }
  OPENFILENAME* p = d.params;
  std::string path = *full;
  std::string file = path.substr(name_offset(path));
  if (file.empty()) {  // a drive that is not there
    complain(h, path + "\nThis path does not exist.\nCheck the path and try again.");
    return;
  }
  if (!dos_name_spellable(file)) {
    complain(h, file + "\nThis is not a valid file name.");
    return;
  }
  // The default extension for a name typed without one, unless only the
  // name as typed is there.
  if (file.find('.') == std::string::npos && p->lpstrDefExt && *p->lpstrDefExt) {
    std::string with = path + "." + upper(std::string(p->lpstrDefExt).substr(0, 3));
    if (kind_of(with) == Kind::kFile || kind_of(path) != Kind::kFile) path = with;
  }
  size_t at = name_offset(path);
  std::string folder = at > 3 ? path.substr(0, at - 1) : path.substr(0, at);
  if ((p->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && kind_of(folder) != Kind::kFolder) {
    complain(h, folder + "\nThis path does not exist.\nCheck the path and try again.");
    return;
  }
  if ((p->Flags & OFN_FILEMUSTEXIST) && kind_of(path) != Kind::kFile) {
    complain(h,
             path.substr(at) + "\nThis file cannot be found.\nCheck the file name and try again.");
    return;
  }
  answer(d, path);
}

void on_command(OpenDialog& d, int id, WORD notice) {
  HWND h = d.dialog;
  switch (id) {
    case IDOK:
      on_ok(d);
      break;
    case IDCANCEL:
      EndDialog(h, IDCANCEL);
      break;
    case OFN_ID_FILES:
      if (notice == LBN_SELCHANGE || notice == LBN_DBLCLK) {
        int i = selected(h, OFN_ID_FILES, LB_GETCURSEL);
        std::string file = list_text(h, OFN_ID_FILES, i, d.files, LB_GETTEXTLEN, LB_GETTEXT);
        if (file.empty()) break;
        set_name_field(h, file);
        // A double-click is OK on that file, which the hook sees as such.
        if (notice == LBN_DBLCLK)
          SendMessage(h, WM_COMMAND, IDOK,
                      MAKELPARAM(static_cast<WORD>(GetDlgItem(h, IDOK)), BN_CLICKED));
      }
      break;
    case OFN_ID_FOLDERS:
      if (notice == LBN_DBLCLK) {
        int i = selected(h, OFN_ID_FOLDERS, LB_GETCURSEL);
        open_folder_entry(d, list_text(h, OFN_ID_FOLDERS, i, d.folders, LB_GETTEXTLEN, LB_GETTEXT));
      }
      break;
    case OFN_ID_FILTERS:
      if (notice == CBN_SELCHANGE) select_filter(d, selected(h, OFN_ID_FILTERS, CB_GETCURSEL));
      break;
    case OFN_ID_DRIVES:
      if (notice == CBN_SELCHANGE) change_drive(d, selected(h, OFN_ID_DRIVES, CB_GETCURSEL));
      break;
    default:
      break;
  }
}

void init_dialog(OpenDialog& d) {
  OPENFILENAME* p = d.params;
  HWND h = d.dialog;
  if (p->lpstrTitle) SetWindowText(h, p->lpstrTitle);
  if (p->lpstrInitialDir && *p->lpstrInitialDir) enter_folder(p->lpstrInitialDir);
  d.filters = parse_filters(p->lpstrFilter);
  std::vector<std::string> names;
  for (const Filter& f : d.filters) names.push_back(f.name);
  fill_list(h, OFN_ID_FILTERS, names, CB_RESETCONTENT, CB_ADDSTRING);
  std::string custom;
  if (p->lpstrCustomFilter && p->nMaxCustFilter > 0) {
    const char* c = p->lpstrCustomFilter;
    size_t n = strnlen(c, p->nMaxCustFilter);
    if (n + 1 < p->nMaxCustFilter)
      custom = std::string(c + n + 1, strnlen(c + n + 1, p->nMaxCustFilter - n - 1));
  }
  if (p->nFilterIndex == 0 && !custom.empty()) {
    d.patterns = custom;
  } else if (!d.filters.empty()) {
    size_t i =
        p->nFilterIndex >= 1 && p->nFilterIndex <= d.filters.size() ? p->nFilterIndex - 1 : 0;
    d.patterns = d.filters[i].patterns;
    SendDlgItemMessage(h, OFN_ID_FILTERS, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
  } else {
    d.patterns = "*.*";
  }
  std::vector<std::string> drive_names;
  for (int n = 0; n < 26; ++n) {
    if (!GetDriveType(n)) continue;
    d.drives.push_back(static_cast<char>('A' + n));
    drive_names.push_back(std::string(1, static_cast<char>('a' + n)) + ":");
  }
  fill_list(h, OFN_ID_DRIVES, drive_names, CB_RESETCONTENT, CB_ADDSTRING);
  std::string initial =
      p->lpstrFile ? std::string(p->lpstrFile, strnlen(p->lpstrFile, p->nMaxFile)) : std::string();
  SendDlgItemMessage(h, OFN_ID_FILE_NAME, EM_LIMITTEXT, kNameMax - 1, 0);
  // A pattern given lists as a typed one does; one whose folder is not there
  // leaves the filter's listing.
  if (has_wildcards(initial) && take_pattern(d, initial)) return;
  set_name_field(h, initial.empty() ? d.patterns : initial);
  refill(d);
}

// The dialog's procedure: the hook first, then the dialog's own work.
BOOL open_proc(HWND h, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_INITDIALOG) {
    OpenDialog* d = lparam_ptr<OpenDialog>(lp);
    if (!d) return TRUE;
    d->dialog = h;
    init_dialog(*d);
    if (!IsWindow(h) || !hook_enabled(*d)) return TRUE;
    d->hook_started = true;
    return d->params->lpfnHook(h, message, wp, *d->params_token);
  }
  OpenDialog* d = open_dialog_of(h);
  if (!d) return FALSE;
  if (d->hook_started && d->params->lpfnHook(h, message, wp, lp)) return TRUE;
  if (!IsWindow(h) || !(d = open_dialog_of(h))) return FALSE;
  if (message == WM_COMMAND) {
    on_command(*d, wp, HIWORD(static_cast<DWORD>(lp)));
    return TRUE;
  }
  return FALSE;
}

// Puts back the current drive and folders of the start (OFN_NOCHANGEDIR).
class CurrentFolders {
 public:
  CurrentFolders() : drive_(dos_current_drive()) {
    for (int n = 0; n < 26; ++n) {
      char letter = static_cast<char>('A' + n);
      if (GetDriveType(n)) dirs_.push_back(std::string(1, letter) + ":" + dos_current_dir(letter));
    }
  }
  void restore() const {
    for (const std::string& dir : dirs_) dos_set_current_dir(dir);
    dos_set_current_drive(drive_);
  }

 private:
  char drive_;
  std::vector<std::string> dirs_;
};

// The template's check, as the dialog will look for it and load it.
DWORD template_error(const OPENFILENAME& p) {
  HINSTANCE instance = GetModuleHandle(kModule);
  LPCSTR name = kBuiltinTemplate;
  if (p.Flags & OFN_ENABLETEMPLATE) {
    if (!p.lpTemplateName) return CDERR_NOTEMPLATE;
    // Instance 0 would name the program's table: the caller forgot its own.
    if (!p.hInstance) return CDERR_NOHINSTANCE;
    instance = p.hInstance;
    name = p.lpTemplateName;
  }
  HRSRC found = FindResource(instance, name, MAKEINTRESOURCE(RT_DIALOG));
  if (!found) return CDERR_FINDRESFAILURE;
  HGLOBAL loaded = LoadResource(instance, found);
  if (!loaded) return CDERR_LOADRESFAILURE;
  DWORD error = LockResource(loaded) ? 0 : CDERR_LOCKRESFAILURE;
  if (!error) UnlockResource(loaded);
  FreeResource(loaded);
  return error;
}

// An initial name DOS cannot spell: a ':' out of place, or a last part
// that is no 8.3 name. A pattern is looked at only for its ':'.
bool initial_name_invalid(const OPENFILENAME& p) {
  std::string text = trimmed(std::string(p.lpstrFile, strnlen(p.lpstrFile, p.nMaxFile)));
  if (text.empty()) return false;
  if (colon_misplaced(text)) return true;
  std::string name = text.substr(name_offset(text));
  return !has_wildcards(text) && !name.empty() && name != "." && name != ".." &&
         !dos_name_spellable(name);
}

DWORD check_params(const OPENFILENAME* p) {
  if (!p) return CDERR_INITIALIZATION;
  if (p->lStructSize != sizeof(OPENFILENAME)) return CDERR_STRUCTSIZE;
  if (!p->lpstrFile || p->nMaxFile == 0) return CDERR_INITIALIZATION;
  if ((p->Flags & OFN_ENABLEHOOK) && !p->lpfnHook) return CDERR_NOHOOK;
  if (DWORD error = template_error(*p)) return error;
  return initial_name_invalid(*p) ? FNERR_INVALIDFILENAME : 0;
}

}  // namespace

void register_open_dialog() {
  st() = State{};
  if (GetModuleHandle(kModule)) return;  // resident from an earlier attach
  static const ModuleExport kExports[] = {
      {.name = "GetOpenFileName",
       .ordinal = 0,
       .proc = reinterpret_cast<FARPROC>(static_cast<BOOL (*)(OPENFILENAME*)>(GetOpenFileName))},
      {.name = "CommDlgExtendedError",
       .ordinal = 0,
       .proc = reinterpret_cast<FARPROC>(static_cast<DWORD (*)()>(CommDlgExtendedError))},
  };
  module_add_builtin(kModule, kExports, &pgn_commdlg_resources());
}

}  // namespace ctl

using namespace ctl;

BOOL GetOpenFileName(OPENFILENAME* params) {
  st().error = check_params(params);
  if (st().error) return FALSE;
  OpenDialog d;
  d.params = params;
  d.params_token = std::make_unique<FarPtr>(params);
  st().open.push_back(&d);
  int result;
  {
    // The dialog leaves the list, and with OFN_NOCHANGEDIR puts the folders
    // back, however it ends, an internal error included.
    struct Leave {
      OpenDialog* d;
      bool restore;
      CurrentFolders start;
      ~Leave() {
        std::erase(st().open, d);
        if (restore) start.restore();
      }
    } leave{.d = &d, .restore = (params->Flags & OFN_NOCHANGEDIR) != 0, .start = {}};
    bool own = params->Flags & OFN_ENABLETEMPLATE;
    result = DialogBoxParam(own ? params->hInstance : GetModuleHandle(kModule),
                            own ? params->lpTemplateName : kBuiltinTemplate, params->hwndOwner,
                            open_proc, FarPtr(&d));
  }
  if (result == -1) {
    st().error = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  st().error = d.error;
  // Only an answer written is a choice: a hook ending the dialog with IDOK
  // chose nothing.
  return result == IDOK && d.answered ? TRUE : FALSE;
}

DWORD CommDlgExtendedError() { return st().error; }

}  // namespace win
