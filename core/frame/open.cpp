#include "core/frame/open.h"

#include <cstring>
#include <string>
#include <utility>

#include "core/files/context.h"
#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/frame/main.h"
#include "core/mem/mg.h"
#include "core/store/rm_file.h"
#include "core/store/ver.h"
#include "core/text/ini.h"
#include "core/text/strl.h"
#include "core/text/syserr.h"
#include "display/services.h"
#include "engine/services.h"
#include "expr/services.h"
#include "ext/services.h"
#include "win/kernel/ansi.h"
#include "win/kernel/dos.h"
#include "win/kernel/trace.h"

PieceFile open_current_piece = {};

namespace {

// The lower modules read the current piece and the program's window
// through this, from the moment the frame is part of the program.
const PieceContext kPieceContext = {
    .piece = []() -> const FileSpecRoot* { return open_current_piece.piece; },
    .piece_open = open_piece_is_open,
    .world = []() -> int16_t { return open_current_piece.world; },
    .window = []() -> win::HWND { return main_window(); },
};
const bool kPieceContextInstalled = (piece_context_install(&kPieceContext), true);

// The icon libraries are looked for and opened as pieces are. A file found
// is named absolutely: the search runs in the piece's folder, the opening
// after the folders there were are back.
const ClibFileOpener kLibraryOpener = {
    .find = [](const FileSpecRoot* spec, FileSpecRoot** out) -> int16_t {
      if (!open_find_file(spec, out)) return 0;
      if (open_current_piece.piece) fsp_make_absolute(*out, open_current_piece.piece);
      return 1;
    },
    .open = [](int16_t slot, FileSpecRoot* spec) -> int16_t {
      PieceFile record{.piece = spec, .records = nullptr, .world = slot, .opened = 0};
      char name[FSP_PATH_MAX] = {};
      if (spec) fsp_get_display_name(spec, name, sizeof name, FSP_SHOW_NAME);
      return open_piece_file(&record, 1, name, nullptr, nullptr);
    },
};
const bool kLibraryOpenerInstalled = (clib_set_file_opener(&kLibraryOpener), true);

constexpr int16_t kStringUntitled = 1508;
constexpr int16_t kStringExtPiece = 1472;
constexpr int16_t kStringExtPackaged = 1473;
constexpr int16_t kStringExtProgram = 1481;
constexpr int16_t kStringReserved = 1232;
constexpr int16_t kReservedCount = 5;
constexpr int16_t kAlertSelectorFile = 1;
constexpr int16_t kErrNoTitle = 7004;
constexpr int32_t kWindowTitle = 410;
constexpr int32_t kPieceTitle = 40;
constexpr int32_t kNameSize = 260;
// The Open dialog's request for the first piece: "Select a file:", the
// packaged files, the extension "q4r" and the [Directory] key "Packages".
constexpr int16_t kTitleSelectFile = 1;
constexpr int16_t kFilterPackaged = 1;
constexpr int16_t kExtensionPackaged = kStringExtPackaged - kStringExtPiece;
constexpr int16_t kFolderPackages = 2;

bool open_ext_listed(const char ext[4]) {
  for (int16_t id : {kStringExtPiece, kStringExtPackaged, kStringExtProgram}) {
    char listed[8] = {};
    strl_load_string(listed, sizeof listed, 0, id);
    if (listed[0] && win::lstrcmpi(listed, ext) == 0) return true;
  }
  return false;
}

void open_display_name(const FileSpecRoot* spec, char* buffer, int32_t size) {
  buffer[0] = 0;
  if (spec) fsp_get_display_name(spec, buffer, size, FSP_SHOW_NAME);
}

void open_alert_file(const char* name, int16_t error) {
  msg_alert(OPEN_ALERT_FILE, kAlertSelectorFile, name, oserr_error_text(error));
}

// The piece's own name without folder and extension, for its user records.
void open_base_name(const FileSpecRoot* spec, char* buffer, int32_t size) {
  buffer[0] = 0;
  if (spec) fsp_get_base_name(spec, buffer, size);
}

}  // namespace

namespace {

// A copy of the records' file spec with another extension; null without memory.
FileSpecRoot* open_records_named(const FileSpecRoot* records, const char* ext) {
  FileSpecRoot* spec = fsp_dup(records);
  if (!spec) return nullptr;
  char code_text[4];
  uint32_t code = 0;
  fsp_make_code4(code_text, ext, &code);
  fsp_set_ext(spec, code);
  return spec;
}

enum class Whole { yes, no, unknown };

// Whether the file opens as a record store, with or without an owner's
// header: what a whole set of records is, whatever else it holds. It is
// opened read-only in a slot that no one uses (none free: unknown).
Whole open_records_check(FileSpecRoot* spec) {
  for (int16_t slot = RM_SLOTS - 1; slot >= 1; --slot) {
    if (rm_get_file_length(slot) >= 0) continue;
    bool whole = false;
    for (RecordHeaderCallback callback : {ver_header_callback, RecordHeaderCallback{}}) {
      if (!whole && rm_open({0, VER_TAG_ANY, callback, 0, slot, spec}) == 0) {
        whole = true;
        rm_close(slot);
      }
    }
    return whole ? Whole::yes : Whole::no;
  }
  return Whole::unknown;
}

// Whole for certain: what may be put back (not whole or unknown: nothing
// is done with it).
bool open_records_whole(FileSpecRoot* spec) { return open_records_check(spec) == Whole::yes; }

// The leftovers of a save that may be whole but were not put back: bit 0
// the temporary, bit 1 the old records. Either may be the only copy.
constexpr int kKeptTemp = 1, kKeptOld = 2;

// Puts a whole leftover back when the records are missing (the temporary
// first: the newer of the two); the answer has the bits of those that may
// be whole and stayed.
int restore_leftovers(FileSpecRoot* records, int16_t* restored) {
  *restored = 0;
  if (!records || fs_exists(records)) return 0;
  int kept = 0;
  for (const char* ext : {"$$$", "OLD"}) {
    FileSpecOwner leftover{open_records_named(records, ext)};
    if (!leftover || !fs_exists(leftover.get())) continue;
    const Whole whole = open_records_check(leftover.get());
    if (whole == Whole::no) continue;
    if (whole == Whole::yes && fs_rename(leftover.get(), records) == 0) {
      *restored = 1;
      break;  // an old set beside the newer one put back is no one's only copy
    }
    kept |= ext[0] == '$' ? kKeptTemp : kKeptOld;
  }
  return kept;
}

// Extensions of the backups of records set aside, in the order they are taken.
constexpr int kBackupNames = 100;
constexpr int16_t kErrAccessDenied = 13;  // the run-time's EACCES
void open_backup_ext(int n, char ext[4]) {
  if (n == 0) {
    std::memcpy(ext, "BAK", 4);
  } else if (n < 10) {
    ext[0] = 'B', ext[1] = 'A', ext[2] = static_cast<char>('0' + n), ext[3] = 0;
  } else {
    ext[0] = 'B', ext[1] = static_cast<char>('0' + n / 10),
    ext[2] = static_cast<char>('0' + n % 10);
    ext[3] = 0;
  }
}

// The DOS date and time of a file's last write, as one number that grows
// with them; -1 when it cannot be read.
int64_t open_file_written(const FileSpecRoot* spec) {
  FileHandle handle = fs_open(spec, FS_OPEN_READ);
  if (!handle) return -1;
  FsFileTime time{};
  const int16_t read = fs_get_file_time(0, handle, &time);
  static_cast<void>(fs_close(handle));
  return read ? int64_t{time.date} << 16 | time.time : -1;
}

}  // namespace

// A user-records file that cannot be resumed is set aside under the first
// free backup name (BAK, then BA1..BA9, B10..B99), so that neither it nor an
// earlier one set aside is lost when fresh records begin. When every name is
// taken, the backup whose records were written longest ago (the first such
// name on a tie, or BAK when no time can be read) gives its name up: the
// piece still opens, and the newest records are the ones kept.
int16_t open_set_records_aside(FileSpecRoot* records) {
  if (!records || !fs_exists(records)) return 0;
  int oldest = 0;
  int64_t oldest_written = -1;
  int n = 0;
  for (; n < kBackupNames; ++n) {
    char ext[4];
    open_backup_ext(n, ext);
    FileSpecOwner backup{open_records_named(records, ext)};
    if (!backup) return ERR_NO_MEMORY;
    if (!fs_exists(backup.get())) break;
    const int64_t written = open_file_written(backup.get());
    if (written >= 0 && (oldest_written < 0 || written < oldest_written)) {
      oldest = n;
      oldest_written = written;
    }
  }
  const bool reused = n == kBackupNames;
  char ext[4];
  open_backup_ext(reused ? oldest : n, ext);
  FileSpecOwner backup{open_records_named(records, ext)};
  if (!backup) return ERR_NO_MEMORY;
  int16_t rc = reused ? fs_delete(backup.get()) : 0;
  if (!rc) rc = fs_rename(records, backup.get());
  if (win::trace_on("records")) {
    char from[FSP_PATH_MAX] = {}, to[FSP_PATH_MAX] = {};
    fsp_get_path(records, from, sizeof from);
    fsp_get_path(backup.get(), to, sizeof to);
    win::trace("records", std::string("aside ") + from + " " + to + " " + std::to_string(rc));
  }
  return rc;
}

namespace {

// Records that hold no session (record 1 missing: a run that ended before
// its first save) are removed rather than kept as a backup; any other
// records that are not resumed are set aside.
int16_t open_clear_records(FileSpecRoot* records, int16_t resume_error) {
  if (resume_error == ERR_RECORD_MISSING && records && fs_exists(records) &&
      fs_delete(records) == 0)
    return 0;
  return open_set_records_aside(records);
}

}  // namespace

int16_t open_restore_records(FileSpecRoot* records) {
  int16_t restored = 0;
  (void)restore_leftovers(records, &restored);
  return restored;
}

namespace {

// Bit 3 of the root icon's first common byte: the piece uses user records.
bool open_uses_records(int16_t world) {
  return nd_get_attr(world, 1, ND_FIELD_ROOT_FLAGS, ND_BIT_ROOT_RESUMES) != 0;
}

}  // namespace

int16_t open_piece_is_open() {
  return open_current_piece.opened && open_current_piece.world ? 1 : 0;
}

void open_set_opened(int16_t flag) { open_current_piece.opened = flag; }

namespace {
int16_t open_any_opened = 0;
int16_t open_declined = 0;
}  // namespace

int16_t open_any_piece_opened() { return open_any_opened; }
int16_t open_learner_declined() { return open_declined; }

void open_reset() {
  open_current_piece = PieceFile{};
  open_any_opened = 0;
  open_declined = 0;
}

int16_t open_apply_extension_rule(FileSpecRoot* spec) {
  char ext[4] = {};
  fsp_get_ext(spec, ext);
  if (!ext[0] || fs_exists(spec)) return 0;
  char packaged[8] = {};
  strl_load_string(packaged, sizeof packaged, 0, kStringExtPackaged);
  char code_text[4];
  uint32_t code = 0;
  fsp_make_code4(code_text, packaged, &code);
  fsp_set_ext(spec, code);
  return 1;
}

void main_open_first_piece(const char* command_line) {
  FileSpecRoot* program = nullptr;
  fs_program_spec(&program);  // null when the program has no file spec
  if (FileSpecOwner self{program}) {
    if (ver_find_appended(self.get(), 0)) {
      if (open_piece(self.get(), nullptr, 0) == 0) return;
      quit_post_close();
    }
  }
  if (command_line && *command_line) {
    FileSpecRoot* parsed = nullptr;
    bool usable = fsp_new_from_path(command_line, &parsed) == 0 && parsed;
    FileSpecOwner spec{parsed};  // made even when the text does not parse
    if (usable) {
      // A bare name is looked for in the current folder (of its drive, when
      // it names one: "D:X.Q4R"); a path with a folder makes that folder
      // current.
      if (fsp_has_separator(command_line)) {
        fs_chdir(spec.get());
      } else {
        int16_t drive = command_line[0] && command_line[1] == ':'
                            ? static_cast<int16_t>(win::AnsiUpper(command_line[0]) - 'A' + 1)
                            : 0;
        fs_get_cwd(drive, spec.get());
      }
      open_apply_extension_rule(spec.get());
      if (open_piece(spec.get(), nullptr, 0) == 0) return;
    }
  }
  open_ask_piece();
}

void open_ask_piece() {
  for (;;) {
    FileSpecRoot* result = nullptr;
    FileDialogRequest request{.dialog_template = STDFIL_TEMPLATE_OPEN,
                              .title_index = kTitleSelectFile,
                              .filter_index = kFilterPackaged,
                              .folder_key = kFolderPackages,
                              .result = &result,
                              .extension_flag = 1,
                              .extension_index = kExtensionPackaged};
    if (!stdfil_open(&request) || !result) {
      if (stdfil_learner_cancelled()) open_declined = 1;
      quit_post_close();
      return;
    }
    FileSpecOwner chosen{result};
    if (open_try_piece(chosen.get())) return;
  }
}

int16_t open_try_piece(FileSpecRoot* spec) { return open_piece(spec, nullptr, 0) == 0 ? 1 : 0; }

int16_t open_piece_file(PieceFile* record, int16_t library, const char* display_name,
                        int16_t* file_opened, int16_t* always_ask) {
  if (file_opened) *file_opened = 0;
  if (always_ask) *always_ask = 0;
  int16_t rc = ERR_NONE;
  if (!record->piece || !fs_exists(record->piece)) {
    rc = FS_ERR_NOT_FOUND;
  } else if ((rc = fs_check_open_elsewhere(record->piece, 0)) != ERR_NONE) {
    // The sharing check's own answer: 32, or 6 for a file spec it cannot use.
  } else {
    // Reopening the slot drops its records: a world still open on it closes
    // first, while its pointers are good.
    if (nd_world_is_open(record->world)) {
      nd_world_close_file(record->world);
      nd_world_clear(record->world);
    }
    RecordOpenParams p{};
    p.kind_tag = library ? VER_TAG_LIBRARY : VER_TAG_PIECE;
    p.callback = ver_header_callback;
    p.mode = 0;
    p.slot = record->world;
    p.spec = record->piece;
    rc = rm_open(p);
    // A file too short for the store's header is no piece: damaged, as one
    // with a bad header is (the store answers its short read).
    if (rc == ERR_SHORT_READ) rc = ERR_FILE_DAMAGED;
    if (!rc) {
      if (file_opened) *file_opened = 1;
      rc = nd_world_open(record->world);
    }
  }
  if (!rc) return ERR_NONE;
  if (rc == ERR_PGM_NOT_CONVERTED) record->world = 0;
  int16_t world = record->world;
  if (world) {
    nd_world_close_file(world);
    nd_world_clear(world);
  }
  if (!library || (rc != 2 && rc != 3)) open_alert_file(display_name, rc);
  return rc;
}

int16_t open_piece(FileSpecRoot* piece, FileSpecRoot* records, int16_t flags) {
  curs_set_by_id(5);
  if (open_current_piece.piece != piece) {
    fsp_free(open_current_piece.piece);
    open_current_piece.piece = piece ? fsp_dup(piece) : nullptr;
  }
  open_current_piece.world = 1;
  fontmap_reset();
  char name[kNameSize];
  open_display_name(open_current_piece.piece, name, sizeof name);
  int16_t file_opened = 0, always_ask = 0;
  int16_t rc = open_piece_file(&open_current_piece, 0, name, &file_opened, &always_ask);
  bool alerted = rc != ERR_NONE;
  if (!rc) {
    const int16_t world = open_current_piece.world;
    clib_open_libraries(world, 1, always_ask, 1);
    open_set_opened(1);
    // The copy first: the file spec given may be the one the record holds.
    FileSpecRoot* given =
        records && records != open_current_piece.records ? fsp_dup(records) : nullptr;
    if (records != open_current_piece.records) {
      fsp_free(open_current_piece.records);
      open_current_piece.records = given;
    }
    if (!records && (open_current_piece.records = fsp_new()) != nullptr) {
      char base[kNameSize];
      open_base_name(open_current_piece.piece, base, sizeof base);
      ex_records_location();
      exrec_make_name(open_current_piece.records, base);
    }
    // Records that a save cut short left under a leftover name are resumed
    // as the records they are.
    open_restore_records(open_current_piece.records);
    rc = ex_records_resume(open_current_piece.records, flags & OPEN_RESUME);
    if (rc) {
      const bool uses = open_uses_records(world);
      // Records that cannot be resumed (none there, another build's, damaged,
      // a task list that cannot be read) give way to fresh ones. A volume
      // that cannot be asked stops only a piece that keeps its records.
      if (!uses || rc == 3 || rc == ERR_NO_MEMORY || rc == ERR_FILE_DAMAGED ||
          rc == ERR_FORMAT_TOO_OLD || rc == ERR_RECORD_MISSING) {
        // Fresh records never begin under the name of records that could
        // not be set aside; records kept only in memory touch no file.
        int16_t aside = open_clear_records(open_current_piece.records, rc);
        rc = aside && uses ? aside : ex_records_begin(uses ? open_current_piece.records : nullptr);
      }
    }
    if (!rc) rc = fontmap_load_for_file(world);
    if (!rc) {
      wnd_metrics_apply();
      init_quicktime();
      open_set_window_title(flags);
      color_forget_default_palette();
      if (!(flags & OPEN_NO_RESUME_ICON) && ex_input_state.pres_window) exkernel_run_resume_icon();
      if (!ole_is_loaded()) ole_init();
      if (!wnd_has_title_bar()) wnd_show_caption(0);
      if (ole_is_loaded()) ole_open_document();
    }
  }
  curs_set_by_id(0);
  if (rc) {
    ex_records_end();
    // The libraries opened for the piece go with it.
    clib_close_all();
    close_piece_file(&open_current_piece);
    if (!alerted && file_opened && rc != ERR_RECORDS_CANCELLED) open_alert_file(name, rc);
  } else {
    open_any_opened = 1;
  }
  return rc;
}

void close_piece_file(PieceFile* record) {
  if (record == &open_current_piece) {
    if (record->opened) ex_records_end();
    record->opened = 0;
  }
  if (nd_world_is_open(record->world) || rm_get_file_handle(record->world)) {
    nd_world_close_file(record->world);
    nd_world_clear(record->world);
  }
  fsp_free(record->piece);
  fsp_free(record->records);
  *record = PieceFile{};
}

void close_piece(int16_t jumping) {
  ex_records_end();
  if (!jumping) cvxplux_forget_all(1);
  bmcache_flush();
  clib_close_all();
  const int16_t world = open_current_piece.world;
  curs_free_piece_cursors(world);
  xmovie_unload_all();
  color_forget_default_palette();
  iplasset_release_all(nullptr);
  const bool library = nd_world_flag3(world) != 0;
  open_current_piece.opened = 0;
  close_piece_file(&open_current_piece);
  ucode_free_piece();
  if (!library) ole_close_document();
}

int16_t close_write_records_file(int16_t slot, FileSpecRoot* spec, int16_t) {
  if (!spec) return ERR_GENERAL;
  // Records another player has open are refused as the records layer
  // refuses them at open: permission denied (13), not the sharing error.
  if (int16_t rc = fs_check_open_elsewhere(spec, 1))
    return rc == FS_ERR_OPEN_ELSEWHERE ? kErrAccessDenied : rc;
  // A save cut short may have left the only whole records under a leftover
  // name: they are put back before anything is written. One that may be
  // whole but could not be put back is never written over nor deleted.
  int16_t restored = 0;
  const int kept = restore_leftovers(spec, &restored);
  if (kept & kKeptTemp) return kErrAccessDenied;
  // Written whole beside the records, then put in their place in one step:
  // the records file is never missing, and a failure anywhere leaves the
  // learner's last records as they were.
  FileSpecOwner temp{open_records_named(spec, "$$$")};
  if (!temp) return ERR_NO_MEMORY;
  int16_t rc = fs_create(temp.get());  // a leftover temporary is emptied
  FileHandle handle = 0;
  if (!rc) {
    handle = fs_open(temp.get(), FS_OPEN_READWRITE);
    if (!handle) rc = fs_get_error() ? fs_get_error() : FS_ERR_NOT_FOUND;
  }
  if (!rc) rc = rm_copy_file(slot, handle, 0);
  if (handle) {
    int16_t flushed = rc ? 0 : fs_commit(fs_is_virtual(handle), handle);
    int16_t closed = fs_close(handle);
    if (!rc) rc = flushed ? flushed : closed;
  }
  if (!rc) rc = fs_replace(temp.get(), spec);
  if (!rc) {
    // An earlier program's save left the old records aside under this name;
    // with new ones in place it is no one's only copy.
    FileSpecOwner old{open_records_named(spec, "OLD")};
    if (!(kept & kKeptOld) && old && fs_exists(old.get()))
      (void)fs_delete(old.get());  // one that stays harms nothing
  } else if (fs_exists(temp.get()) && !open_records_whole(temp.get())) {
    // A temporary that is not whole is no copy of anything; a whole one
    // stays, as it may be the only copy of these records.
    (void)fs_delete(temp.get());
  }
  return rc;
}

int16_t close_save_world_state(int16_t world, int16_t save_flag) {
  // A failed save is logged (and alerted) by the save itself.
  if (world == open_current_piece.world) (void)ex_save_all(save_flag);
  return 1;
}

int16_t open_get_piece_title(char* buffer, int32_t size, int16_t keep_extension) {
  if (!buffer || size <= 0) return ERR_GENERAL;
  buffer[0] = 0;
  if (nd_world_is_untitled(open_current_piece.world) || !open_current_piece.piece) {
    if (strl_load_string(buffer, size, 0, kStringUntitled) <= 0) return kErrNoTitle;
    return ERR_NONE;
  }
  char name[kNameSize];
  open_display_name(open_current_piece.piece, name, sizeof name);
  fsp_shorten_for_display(name, sizeof name);
  if (!keep_extension) {
    char* dot = std::strrchr(name, '.');
    if (dot && open_ext_listed(dot + 1) && std::strlen(dot + 1) <= 3) *dot = 0;
  }
  strl_copy_bounded(buffer, name, size);
  return ERR_NONE;
}

int16_t open_get_window_title(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return ERR_GENERAL;
  buffer[0] = 0;
  MemBlockRef group = nd_group(open_current_piece.world, 1);
  mg_get_text(group, ND_PROP_TITLE, buffer, static_cast<uint16_t>(size > 0xFFFF ? 0xFFFF : size));
  if (buffer[0]) return ERR_NONE;
  return open_get_piece_title(buffer, size, 0);
}

void open_set_window_title(int16_t flags) {
  char title[kWindowTitle + 1];
  open_get_window_title(title, sizeof title);
  win::HWND main = main_window();
  if (main) win::SetWindowText(main, title);
  wnd_place_presentation(main, (flags & OPEN_KEEP_PLACE) ? 1 : 0);
  // The piece's background; the same colour still gets a brush made anew
  // for the piece's palette.
  const uint32_t background = color_background();
  if (background != dobj_background_color()) {
    dobj_set_background_color(background);
  } else {
    dobj_rebuild_background_brush();
  }
  if (main && ex_input_state.pres_window) {
    win::LRESULT r = 0;
    ex_pres_wndproc(main, win::WM_CREATE, 0, 0, &r);
    ex_pres_wndproc(main, win::WM_SHOWWINDOW, 1, 0, &r);
  }
}

namespace {

// The current drive and the current folders of it and of a second drive,
// put back when it goes; nothing here can fail for want of memory.
class OpenSavedFolders {
 public:
  explicit OpenSavedFolders(int other_drive) : drive_(win::dos_getdrive()) {
    if (!win::dos_getdcwd(0, current_, sizeof current_)) current_[0] = 0;
    if (other_drive > 0 && other_drive != drive_ &&
        !win::dos_getdcwd(other_drive, other_, sizeof other_))
      other_[0] = 0;
  }
  ~OpenSavedFolders() {
    if (other_[0]) win::dos_chdir(other_);
    if (current_[0]) win::dos_chdir(current_);
    win::dos_chdrive(drive_);
  }
  OpenSavedFolders(const OpenSavedFolders&) = delete;
  OpenSavedFolders& operator=(const OpenSavedFolders&) = delete;

 private:
  int drive_;
  char current_[FSP_PATH_MAX] = {};
  char other_[FSP_PATH_MAX] = {};
};

// The drive of the file spec's folder, 1 for A:; 0 when it names none.
int open_drive_of(const FileSpecRoot* spec) {
  char dir[FSP_PATH_MAX] = {};
  if (!spec || fsp_get_dir(spec, dir, sizeof dir) != 0 || dir[1] != ':') return 0;
  return win::AnsiUpper(dir[0]) - 'A' + 1;
}

}  // namespace

int16_t open_find_file(const FileSpecRoot* spec, FileSpecRoot** out) {
  *out = nullptr;
  if (!spec) return 0;
  const FileSpecRoot* piece = open_current_piece.piece;
  // Making the piece's folder current changes the folder of its drive too.
  OpenSavedFolders saved(open_drive_of(piece));
  if (piece) fs_chdir(piece);
  // The places in turn, until one holds the file; a find answers null when
  // it finds nothing.
  FileSpecOwner result;
  char path[FSP_PATH_MAX * 4];
  if (sysvar_search_path(open_current_piece.world, path, sizeof path) > 0) {
    FileSpecRoot* found = nullptr;
    fs_find_on_path(spec, path, &found);
    result.reset(found);
  }
  if (!result && piece && !fsp_same_dir(spec, piece)) {
    char name[FSP_PATH_MAX];
    FileSpecOwner beside{fsp_dup(piece)};
    if (beside && fsp_get_name(spec, name, sizeof name) == 0 &&
        fsp_set_name(beside.get(), name) == 0 && fs_exists(beside.get()))
      result = std::move(beside);
  }
  if (!result) {
    FileSpecRoot* found = nullptr;
    fs_find_in_places(spec, &found);
    result.reset(found);
  }
  if (!result && fs_exists(spec)) result.reset(fsp_dup(spec));
  *out = result.release();
  return *out ? 1 : 0;
}

void title_get(NodeId id, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  int16_t world = nd_id_world(id), node = nd_id_node(id);
  if (nd_parent_is_interaction(world, node) && nd_class(world, node) == ND_CLASS_CONDITIONAL) {
    // A conditional response shows the source of its condition.
    MemBlockRef block = nd_group_get_hand(world, node, ND_PROP_CONDITION);
    if (block) {
      // The block comes from the file: it is printed only when it is whole.
      if (ev_block_check(block, mem_size(block)) != 0) {
        nd_property_damage(world, node, ND_PROP_CONDITION, ERR_FILE_DAMAGED,
                           "the compiled block is not whole");
      } else {
        if (MemBlockRef text =
                ev_scana_block_text(id, reinterpret_cast<const CompiledBlock*>(block))) {
          strl_copy_bounded(buffer, reinterpret_cast<const char*>(text), static_cast<int>(size));
          mem_free(text);
        }
      }
      mem_free(block);
    }
    return;
  }
  int16_t root = nd_world_flag3(world) ? 2 : 1;
  if (node == root) {
    open_get_piece_title(buffer, size < kPieceTitle ? size : kPieceTitle, 1);
    return;
  }
  nd_get_title(world, node, buffer, size);
}

int16_t title_is_reserved(const char* text) {
  if (!text) return 0;
  for (int16_t i = 0; i < kReservedCount; ++i) {
    char reserved[40] = {};
    strl_load_string(reserved, sizeof reserved, 0, kStringReserved + i);
    if (reserved[0] && win::lstrcmpi(reserved, text) == 0) return 1;
  }
  return 0;
}
