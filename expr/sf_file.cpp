// ReadExtFile, WriteExtFile, AppendExtFile, DeleteFile, Catalog,
// CreateFolder, RenameFile and FileType (expr/sf_file.h).
#include "expr/sf_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/files/xfsp.h"
#include "core/frame/open.h"
#include "core/mem/err.h"
#include "core/mem/stub.h"
#include "core/text/strl.h"
#include "engine/services.h"
#include "expr/value.h"
#include "win/host/printable.h"
#include "win/kernel/codepage.h"
#include "win/kernel/config.h"
#include "win/kernel/dospath.h"
#include "win/kernel/trace.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int16_t kIOStatus = 8316;
constexpr int32_t kReadCap = 30000;  // bytes ReadExtFile keeps of a file
constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kCtrlZ = 26;  // an old end-of-file mark, written over by appending

// A path a piece built may hold any byte: its control characters show as
// escapes, so it cannot start a line of its own, and its letters in UTF-8.
void trace_line(const std::string& text) {
  win::trace("file", win::host::printable(win::cp1252_to_utf8(text)));
}

void set_status(int16_t code) { exvar_set_int(ev_sfunc_context_icon(), kIOStatus, 0, code); }

// The file layer's last error, or `fallback` when it kept none.
int16_t layer_error(int16_t fallback) {
  const int16_t e = fs_take_error();
  return e ? e : fallback;
}

const char* use_name(SfFileUse use) {
  switch (use) {
    case SfFileUse::kRead:
      return "read";
    case SfFileUse::kList:
      return "catalog";
    case SfFileUse::kWrite:
      return "write";
    case SfFileUse::kAppend:
      return "append";
    case SfFileUse::kDelete:
      return "delete";
    case SfFileUse::kRename:
      return "rename";
    case SfFileUse::kCreate:
      return "create";
  }
  return "";
}

bool changes_files(SfFileUse use) { return use != SfFileUse::kRead && use != SfFileUse::kList; }

bool is_separator(char c) { return c == '\\' || c == '/'; }

// DOS opens a device, not a file, under these names, whatever the extension.
bool is_device(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  for (char& c : base) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static constexpr std::array<std::string_view, 12> kDevices = {
      "CON", "AUX", "PRN", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  return std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end();
}

// A name DOS can spell; a listing's pattern may hold wildcards besides.
bool dos_name_ok(std::string_view name, bool pattern) {
  std::string spelled(name);
  if (pattern)
    for (char& c : spelled)
      if (c == '*' || c == '?') c = 'A';
  return win::dos_name_spellable(spelled) && !is_device(name);
}

// The part after the last separator (empty for a folder path ending in one).
std::string_view last_name(std::string_view path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The host path with every link and ".." resolved; the parts that do not
// exist yet are kept as spelled.
std::optional<stdfs::path> real_path(const std::string& host) {
  std::error_code ec;
  stdfs::path p = stdfs::weakly_canonical(stdfs::path(host), ec);
  if (ec) return std::nullopt;
  if (p.filename().empty()) p = p.parent_path();
  return p;
}

std::optional<stdfs::path> real_dos_folder(const std::string& dos) {
  const auto host = win::dos_to_host(dos);
  return host ? real_path(*host) : std::nullopt;
}

bool inside(const stdfs::path& inner, const stdfs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
    if (i == inner.end() || *i != *o) return false;
  return true;
}

// The folder of the current piece's user records, in DOS form ("" when the
// piece keeps none).
std::string records_folder() {
  char dir[FSP_PATH_MAX] = {};
  if (!open_current_piece.records || fsp_get_dir(open_current_piece.records, dir, sizeof dir))
    return "";
  return dir;
}

// The confinement of a change: 0, or 5 with the reason for the trace.
int16_t confine(const std::string& full) {
  const auto real = real_dos_folder(full);
  const auto drive = real_dos_folder(full.substr(0, 2) + "\\");
  if (!real || !drive || !inside(*real, *drive)) return SFFILE_REFUSED_WRITE;
  const win::HostConfig& config = win::host_config();
  const std::string records = records_folder();
  const auto records_real = records.empty() ? std::nullopt : real_dos_folder(records);
  std::optional<stdfs::path> system[2];
  if (!config.windows_dir.empty()) system[0] = real_path(config.windows_dir);
  if (!config.system_dir.empty()) system[1] = real_path(config.system_dir);
  // Records kept in the Windows folder itself (or above it) open nothing of it.
  bool in_records = records_real && inside(*real, *records_real);
  for (const auto& dir : system)
    if (dir && records_real && inside(*dir, *records_real)) in_records = false;
  for (const auto& dir : system)
    if (dir && inside(*real, *dir) && !in_records) return SFFILE_REFUSED_WRITE;
  if (!config.program_path.empty()) {
    const auto program = real_path(stdfs::path(config.program_path).parent_path().string());
    if (program && inside(*real, *program)) return SFFILE_REFUSED_WRITE;
  }
  return 0;
}

int16_t refuse(SfFileUse use, const std::string& shown, int16_t code) {
  if (win::trace_on("file"))
    trace_line(std::string("refused ") + use_name(use) + " \"" + shown + "\" " +
               std::to_string(code));
  return code;
}

// The gate on a spec made from `given` (the text as the piece wrote it).
int16_t check_spec(const FileSpecRoot* spec, const char* given, SfFileUse use, std::string* full) {
  if (is_separator(given[0]) && is_separator(given[1])) return refuse(use, given, 3);
  char path[FSP_PATH_MAX] = {};
  if (fsp_get_full_path(spec, path, sizeof path) || path[1] != ':')
    return refuse(use, given, SFFILE_REFUSED_PLACE);
  std::string dos = path;
  if (full) *full = dos;
  if (!win::dos_to_host(dos)) return refuse(use, dos, SFFILE_REFUSED_PLACE);
  // A folder path names its last folder.
  std::string named = dos;
  const bool folder_use = use == SfFileUse::kList || use == SfFileUse::kCreate;
  while (folder_use && named.size() > 3 && is_separator(named.back())) named.pop_back();
  const std::string_view name = last_name(named);
  const bool root_folder = folder_use && named.size() <= 3;
  if (!root_folder && !dos_name_ok(name, false)) return refuse(use, dos, SFFILE_BAD_NAME);
  if (changes_files(use))
    if (int16_t e = confine(named)) return refuse(use, dos, e);
  return 0;
}

// The DOS form of a text argument, of any length: false when it cannot be
// had.
bool dos_text_of(const Value* value, std::string* out) {
  char buffer[1024] = {};
  if (!xfsp_value_to_dos_path(value, buffer, sizeof buffer)) return false;
  *out = buffer;
  return true;
}

// 0 for a DOS path a function takes, 6 for one that is empty or too long.
// An empty text names no file, nor the records folder.
int16_t path_usable(const std::string& path) {
  return path.empty() || path.size() > SFFILE_PATH_MAX ? SFFILE_BAD_NAME : 0;
}

// The DOS path of a text argument: 0, or 6 for one that is empty, too long
// or cannot be had.
int16_t path_of(const Value* value, std::string* out) {
  return dos_text_of(value, out) ? path_usable(*out) : SFFILE_BAD_NAME;
}

// A path with no folder part: no separator and no drive.
bool name_alone(const std::string& path) {
  return !fsp_has_separator(path.c_str()) && path.find(':') == std::string::npos;
}

// A disk spec of the path: 0, 6 for an unusable one, 12 without memory.
int16_t spec_of(const std::string& path, FileSpecOwner* out) {
  FileSpecRoot* raw = nullptr;
  const int16_t e = fsp_new_from_path(path.c_str(), &raw);
  FileSpecOwner spec(raw);
  if (e == ERR_NO_MEMORY) return ERR_NO_MEMORY;
  if (e || !fsp_is_valid(spec.get())) return SFFILE_BAD_NAME;
  *out = std::move(spec);
  return 0;
}

// The spec on whose volume a removable drive is made ready: the path's
// own, or the records folder's for a name alone.
FileSpecRoot* volume_of(const std::string& path, FileSpecRoot* spec) {
  return name_alone(path) && open_current_piece.records ? open_current_piece.records : spec;
}

// A bare name (no separator, no drive) is taken in the records folder.
std::string in_records_folder(const std::string& path) {
  if (!name_alone(path)) return path;
  const std::string dir = records_folder();
  if (dir.empty()) return path;
  return dir + (is_separator(dir.back()) ? "" : "\\") + path;
}

MemBlockRef text_block(const std::string& text) {
  MemBlockRef block = strl_dup(text.c_str());
  if (!block) set_status(ERR_NO_MEMORY);
  return block;
}

// What a text function answers when it fails: the empty text, `code` in
// IOStatus.
MemBlockRef failed(int16_t code) {
  set_status(code);
  return text_block("");
}

// Lines of files end in CR LF; the system's in CR alone.
std::string from_file_lines(const std::string& data) {
  std::string text;
  text.reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i)
    if (!(data[i] == kLF && i > 0 && data[i - 1] == kCR)) text += data[i];
  return text;
}

// --- ReadExtFile ------------------------------------------------------------------------------

MemBlockRef read_ext_file(Value* a) {
  set_status(0);
  std::string path;
  // A URL is no DOS path: the path's limit does not apply to it.
  const bool had = dos_text_of(&a[0], &path);
  if (had && fsp_is_url(path.c_str())) {
    // Downloads are not built yet: nothing arrives.
    stub_note("ReadExtFile URL");
    return failed(SFFILE_URL_FAILED);
  }
  if (!had) return failed(SFFILE_BAD_NAME);
  if (int16_t e = path_usable(path)) return failed(e);
  FileSpecOwner spec;
  if (int16_t e = spec_of(path, &spec)) return failed(e);
  std::string full;
  if (int16_t e = check_spec(spec.get(), path.c_str(), SfFileUse::kRead, &full)) return failed(e);
  // A folder is no file the search for it finds.
  if (fs_file_kind(spec.get()) == FILE_KIND_DIRECTORY) return failed(FS_ERR_NOT_FOUND);
  const int32_t size = fs_get_file_size(spec.get());
  if (size < 0) return failed(layer_error(FS_ERR_NOT_FOUND));
  std::string data(static_cast<size_t>(std::min(size, kReadCap)), '\0');
  int32_t got = 0;
  if (!data.empty()) {
    const FileHandle h = fs_open(spec.get(), FS_OPEN_READ);
    if (!h) return failed(layer_error(FS_ERR_NOT_FOUND));
    got = fs_read(h, data.data(), static_cast<int32_t>(data.size()), 0, 0);
    const int16_t read_error = got < 0 ? layer_error(FS_ERR_NOT_FOUND) : int16_t{0};
    (void)fs_close(h);
    if (read_error) return failed(read_error);
  }
  data.resize(static_cast<size_t>(got));
  data.resize(std::strlen(data.c_str()));  // the text ends at a NUL
  if (win::trace_on("file"))
    trace_line("read \"" + full + "\" " + std::to_string(size) + " -> " + std::to_string(got) +
               " status 0");
  return text_block(from_file_lines(data));
}

// Without memory for the text IOStatus is 12. No file is open while the
// text is made.
MemBlockRef ReadExtFile(int16_t, Value* a) {
  try {
    return read_ext_file(a);
  } catch (const std::bad_alloc&) {
    return failed(ERR_NO_MEMORY);
  }
}

// --- WriteExtFile, AppendExtFile -------------------------------------------------------------

// The text with CR LF after every line but the last: 0, or the error of a
// short write.
int16_t write_lines(FileHandle h, const std::string& text) {
  static const char kLineEnd[2] = {kCR, kLF};
  size_t start = 0;
  while (true) {
    const size_t cr = text.find(kCR, start);
    const size_t end = cr == std::string::npos ? text.size() : cr;
    const auto n = static_cast<int32_t>(end - start);
    if (n > 0 && fs_write(h, text.data() + start, n, 1, 0) != n) return layer_error(FS_ERR_FULL);
    if (cr == std::string::npos) return 0;
    if (fs_write(h, kLineEnd, 2, 1, 0) != 2) return layer_error(FS_ERR_FULL);
    start = cr + 1;
  }
}

std::optional<std::string> host_of(const FileSpecRoot* spec) {
  char path[FSP_PATH_MAX] = {};
  if (fsp_get_full_path(spec, path, sizeof path)) return std::nullopt;
  return win::dos_to_host(path);
}

// Files the functions make are readable by all and written by the owner; a
// file that takes an old one's place keeps the old one's permissions.
void set_new_file_mode(const FileSpecRoot* spec, stdfs::perms mode = stdfs::perms(0644)) {
  const auto host = host_of(spec);
  if (!host) return;
  std::error_code ec;
  stdfs::permissions(*host, mode, stdfs::perm_options::replace, ec);
}

stdfs::perms mode_kept(const FileSpecRoot* target) {
  const auto host = host_of(target);
  std::error_code ec;
  const stdfs::file_status status = host ? stdfs::status(*host, ec) : stdfs::file_status();
  if (!host || ec || !stdfs::is_regular_file(status)) return stdfs::perms(0644);
  return status.permissions() & stdfs::perms::mask;
}

// The new contents go to a temporary file beside the target, which then
// takes the target's place in one step: a failed write leaves the old file.
int16_t write_whole(FileSpecRoot* target, const std::string& text) {
  // A folder is not replaced: DOS refuses to make a file over it.
  if (fs_file_kind(target) == FILE_KIND_DIRECTORY) return FS_ERR_WRITE;
  (void)fs_take_error();  // a target not there yet is no error
  // A read-only file is not replaced; one that cannot be looked at counts
  // as writable.
  const stdfs::perms mode = mode_kept(target);
  if (fs_exists(target)) {
    if ((mode & stdfs::perms::owner_write) == stdfs::perms::none) return FS_ERR_WRITE;
    if (int16_t e = fs_check_open_elsewhere(target, 1)) return e;
  }
  FileSpecOwner temp(fsp_dup(target));
  if (!temp) return ERR_NO_MEMORY;
  char name[16] = {};
  for (int n = 0;; ++n) {
    if (n == 0x10000) return FS_ERR_WRITE;
    std::snprintf(name, sizeof name, "~WR%04X.TMP", n);
    if (fsp_set_name(temp.get(), name)) return FS_ERR_BAD_SPEC;
    if (!fs_exists(temp.get())) break;
  }
  if (int16_t e = fs_create(temp.get())) return e;
  set_new_file_mode(temp.get(), mode);
  int16_t result = 0;
  const FileHandle h = fs_open(temp.get(), FS_OPEN_WRITE);
  if (!h) result = layer_error(FS_ERR_NOT_FOUND);
  if (h) {
    result = write_lines(h, text);
    if (const int16_t closed = fs_close(h); !result) result = closed;
  }
  if (!result) result = fs_replace(temp.get(), target);
  if (result) (void)fs_delete(temp.get());
  return result;
}

int16_t append(FileSpecRoot* target, const std::string& text) {
  FileHandle h = fs_open(target, FS_OPEN_READWRITE);
  int32_t position = 0;
  if (h) {
    // The end is measured in 64 bits: a file past what a seek reaches is
    // refused, never written from its start.
    const int64_t length = fs_get_length64(h);
    int64_t end = length;
    char last = 0;
    if (length > 0 && length - 1 <= INT32_MAX &&
        fs_read(h, &last, 1, 0, static_cast<int32_t>(length - 1)) == 1 && last == kCtrlZ)
      end = length - 1;
    if (length < 0 || end > INT32_MAX) {
      const int16_t e = layer_error(FS_ERR_WRITE);
      (void)fs_close(h);
      return e;
    }
    position = static_cast<int32_t>(end);
  } else {
    // Only a file that is not there is made: one that would not open (in
    // use, refused) keeps what it holds.
    const int16_t e = layer_error(FS_ERR_NOT_FOUND);
    if (e != FS_ERR_NOT_FOUND || fs_exists(target)) return e;
    if (int16_t c = fs_create(target)) return c;
    set_new_file_mode(target);
    h = fs_open(target, FS_OPEN_READWRITE);
    if (!h) return layer_error(FS_ERR_NOT_FOUND);
  }
  int16_t result = 0;
  if (fs_seek(h, position, 0) != position) result = layer_error(FS_ERR_BAD_SEEK);
  if (!result) result = write_lines(h, text);
  if (const int16_t closed = fs_close(h); !result) result = closed;
  return result;
}

int32_t put_text(Value* a, SfFileUse use) {
  std::string path;
  FileSpecOwner spec;
  int16_t result = path_of(&a[0], &path);
  if (!result) result = spec_of(path, &spec);
  if (!result) result = check_spec(spec.get(), path.c_str(), use, nullptr);
  if (!result)
    result = fs_prepare_removable(volume_of(path, spec.get()), use == SfFileUse::kWrite ? 1 : 0, 0);
  if (!result) {
    const std::string text = SfText(&a[1]).c_str();
    result = use == SfFileUse::kWrite ? write_whole(spec.get(), text) : append(spec.get(), text);
  }
  set_status(result);
  return result;
}

int32_t WriteExtFile(int16_t, Value* a) { return put_text(a, SfFileUse::kWrite); }
int32_t AppendExtFile(int16_t, Value* a) { return put_text(a, SfFileUse::kAppend); }

// --- DeleteFile, CreateFolder, RenameFile ----------------------------------------------------

int32_t DeleteFile(int16_t, Value* a) {
  set_status(0);
  std::string path;
  FileSpecOwner spec;
  int16_t result = path_of(&a[0], &path);
  if (!result) path = in_records_folder(path);
  if (!result) result = spec_of(path, &spec);
  if (!result) result = check_spec(spec.get(), path.c_str(), SfFileUse::kDelete, nullptr);
  // Only an empty folder goes: the host refuses to remove any other.
  if (!result) result = fs_delete(spec.get());
  set_status(result);
  return result;
}

int32_t CreateFolder(int16_t, Value* a) {
  std::string path;
  FileSpecOwner spec;
  int16_t result = path_of(&a[0], &path);
  if (!result) {
    path = in_records_folder(path);
    if (!is_separator(path.back())) path += '\\';
    result = spec_of(path, &spec);
  }
  if (!result) result = check_spec(spec.get(), path.c_str(), SfFileUse::kCreate, nullptr);
  if (!result) result = fs_make_dirs(spec.get());
  set_status(result);
  return result;
}

int32_t RenameFile(int16_t, Value* a) {
  std::string old_path, new_path;
  FileSpecOwner old_spec, new_spec;
  int16_t result = path_of(&a[0], &old_path);
  if (!result) result = path_of(&a[1], &new_path);
  if (!result) result = spec_of(old_path, &old_spec);
  if (!result) result = spec_of(new_path, &new_spec);
  // The file keeps its folder: only its name changes. Both paths pass the
  // gate before any volume is touched.
  FileSpecOwner target;
  if (!result) {
    target.reset(fsp_dup(new_spec.get()));
    if (!target) result = ERR_NO_MEMORY;
  }
  char dir[FSP_PATH_MAX] = {};
  if (!result && fsp_get_dir(old_spec.get(), dir, sizeof dir) == 0)
    result = fsp_set_dir(target.get(), dir) ? int16_t{SFFILE_BAD_NAME} : int16_t{0};
  if (!result) result = check_spec(old_spec.get(), old_path.c_str(), SfFileUse::kRename, nullptr);
  if (!result) result = check_spec(target.get(), new_path.c_str(), SfFileUse::kRename, nullptr);
  if (!result) result = fs_prepare_removable(volume_of(new_path, new_spec.get()), 0, 0);
  if (!result) result = fs_rename(old_spec.get(), target.get());
  set_status(result);
  return result;
}

// --- Catalog, FileType ----------------------------------------------------------------------

MemBlockRef Catalog(int16_t count, Value* a) {
  set_status(0);
  // Without the kinds argument both are listed; a kinds text with neither
  // letter lists nothing.
  bool files = true, folders = true;
  if (count >= 2) {
    const std::string kinds = SfText(&a[1]).c_str();
    files = kinds.find_first_of("fF") != std::string::npos;
    folders = kinds.find_first_of("dD") != std::string::npos;
  }
  std::string path;
  if (int16_t e = path_of(&a[0], &path)) return failed(e);
  // A last part with wildcards is the pattern; otherwise the whole path
  // names the folder, or else the one file it names.
  std::string pattern = "*.*";
  const std::string named = path;
  const std::string last(last_name(path));
  const bool wildcard = last.find_first_of("*?") != std::string::npos;
  if (wildcard) {
    pattern = last;
    path.resize(path.size() - last.size());
    if (!dos_name_ok(pattern, true))
      return failed(refuse(SfFileUse::kList, path + pattern, SFFILE_BAD_NAME));
  }
  if (!path.empty() && !is_separator(path.back()) && path.back() != ':') path += '\\';
  FileSpecOwner spec;
  if (int16_t e = spec_of(path.empty() ? std::string(".\\") : path, &spec)) return failed(e);
  if (int16_t e = check_spec(spec.get(), path.c_str(), SfFileUse::kList, nullptr)) return failed(e);
  if (!wildcard && !last.empty()) {
    // The file's spec searches its folder with the file's name as pattern.
    FileSpecOwner file;
    if (spec_of(named, &file) == 0) {
      const int16_t kind = fs_file_kind(file.get());
      if (kind != FILE_KIND_NONE && kind != FILE_KIND_DIRECTORY) {
        pattern = last;
        spec = std::move(file);
      }
    }
  }
  if (!fs_volume_ok(spec.get())) return failed(FS_ERR_NOT_FOUND);
  if (int16_t e = fs_find_first(spec.get(), pattern.c_str())) return failed(e);
  FileSpecOwner entry(fsp_new());
  if (!entry) return failed(ERR_NO_MEMORY);
  // The list grows by each name as it comes. A search that ends on a name
  // it cannot take, or without memory for the next name, keeps the names
  // so far and reports the error.
  (void)fs_take_error();
  std::string names;
  int16_t is_folder = 0;
  int16_t result = 0;
  while (fs_find_next(entry.get(), &is_folder)) {
    if (is_folder ? !folders : !files) continue;
    char name[FSP_PATH_MAX] = {};
    exfsp_next_entry(entry.get(), name, static_cast<int16_t>(sizeof name));
    if (!name[0] || name[0] == '.') continue;
    try {
      names += name;
      names += kCR;
    } catch (const std::bad_alloc&) {
      result = ERR_NO_MEMORY;
      break;
    }
  }
  if (!result) result = fs_take_error();
  if (!names.empty() && names.back() == kCR) names.pop_back();
  if (result) set_status(result);
  return text_block(names);
}

int32_t FileType(int16_t, Value* a) {
  std::string path;
  FileSpecOwner spec;
  if (path_of(&a[0], &path) || spec_of(path, &spec)) return 0;
  if (check_spec(spec.get(), path.c_str(), SfFileUse::kRead, nullptr)) return 0;
  return fs_file_kind(spec.get());
}

const SfuncBinding kBindings[] = {
    {31104, sfunc_int(WriteExtFile)},  {31105, sfunc_text(ReadExtFile)},
    {31106, sfunc_int(AppendExtFile)}, {31107, sfunc_int(DeleteFile)},
    {31108, sfunc_int(FileType)},      {31109, sfunc_text(Catalog)},
    {31119, sfunc_int(CreateFolder)},  {31120, sfunc_int(RenameFile)},
};

}  // namespace

int16_t sffile_check(const char* dos_path, SfFileUse use) {
  if (!dos_path) return SFFILE_BAD_NAME;
  FileSpecOwner spec;
  if (int16_t e = spec_of(dos_path, &spec)) return e;
  return check_spec(spec.get(), dos_path, use, nullptr);
}

const SfuncBinding* sffile_bindings(int* count) {
  if (count) *count = static_cast<int>(sizeof kBindings / sizeof kBindings[0]);
  return kBindings;
}
