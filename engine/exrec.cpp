// The user-records file and module 23 (engine/exrec.h).
#include "engine/exrec.h"

#include <cstring>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/mem/mg.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/store/rm_write.h"
#include "core/store/ver.h"
#include "core/text/ini.h"
#include "core/text/strl.h"
#include "core/text/syserr.h"
#include "engine/exmodule.h"
#include "expr/sf_graf.h"
#include "win/kernel/ansi.h"

namespace {

constexpr int16_t kStringRecordsExt = 1474;
// Module 23's block: the flag word, then the drawing style.
constexpr int32_t kModule23StyleOffset = 2;
// Room for a records path: the name gets what the folder and the
// extension leave of it.
constexpr int32_t kNameRoom = 142;
// The section of the settings is named by at most this much of the piece's name.
constexpr int32_t kSectionChars = 13;
// The Windows folder's records folder is used while its path plus this
// stays below the path limit.
constexpr int32_t kWindowsFolderMargin = 10;

struct State {
  FileSpecOwner spec;    // the records' file, null for a store in memory
  FileSpecOwner target;  // where a store in memory is written when closed
  int16_t open = 0;
  int16_t created = 0;
  int16_t committed = 0;        // a commit of this open succeeded
  uint16_t module23_flags = 0;  // bit 0: the preset entry is pending
};

State& st() {
  static State state;
  return state;
}

RecordId record_id(int16_t number) { return rm_make_id(EXREC_SLOT, number); }

int16_t open_slot(FileSpecRoot* spec) {
  RecordOpenParams p{};
  p.create_if_empty = 1;
  p.kind_tag = EXREC_KIND_TAG;
  p.callback = ver_header_callback;
  p.mode = RM_MODE_WRITABLE;
  p.slot = EXREC_SLOT;
  p.spec = spec;
  int16_t rc = rm_open(p);
  // A file cut short of the store's header is as damaged as a bad one.
  if (rc == ERR_SHORT_READ) rc = ERR_FILE_DAMAGED;
  return rc;
}

// The settings' folder for the current piece's records, empty when none.
void records_folder(char* folder, int size) {
  folder[0] = 0;
  char piece[INI_PATH_SIZE] = {};
  if (open_current_piece.piece) fsp_get_base_name(open_current_piece.piece, piece, sizeof piece);
  piece[kSectionChars] = 0;
  if (piece[0]) ini_read_string(folder, size, piece, INI_KEY_RECORDS_LOCATION, nullptr);
  if (!folder[0])
    ini_read_string(folder, size, INI_SECTION_DIRECTORY, INI_KEY_RECORDS_LOCATION, nullptr);
  if (!folder[0]) {
    char windows[INI_PATH_SIZE] = {};
    int n = ini_windows_folder(windows, sizeof windows);
    if (n > 0 && n + kWindowsFolderMargin < INI_PATH_SIZE) {
      strl_copy_bounded(folder, windows, size);
      strl_append_bounded(folder, INI_RECORDS_FOLDER, size);
    }
  }
}

}  // namespace

int16_t exrec_open(const FileSpecRoot* spec) {
  exrec_discard();
  State& s = st();
  s.created = 0;
  s.committed = 0;
  if (spec) {
    if (fs_check_open_elsewhere(spec, 1)) return EXREC_ERR_OPEN_ELSEWHERE;
    if (fsp_free_bytes(spec) < EXREC_MIN_FREE_BYTES)
      return fs_volume_ok(spec) ? EXREC_ERR_DISK_FULL : ERR_RECORDS_CANCELLED;
    s.spec.reset(fsp_dup(spec));
    if (!s.spec) return ERR_NO_MEMORY;
    s.created = fs_exists(s.spec.get()) ? 0 : 1;
    // The records' folder (by default one under the Windows folder) is made
    // when it is not there; a folder that cannot be made fails the open.
    if (s.created) static_cast<void>(fs_make_dirs(s.spec.get()));
  }
  int16_t rc = open_slot(s.spec.get());
  if (s.spec && (rc == ERR_FILE_DAMAGED || rc == ERR_FORMAT_TOO_OLD)) {
    // Damaged records are kept under a backup name, never deleted, and
    // fresh ones take their place.
    if (open_set_records_aside(s.spec.get()) == 0) {
      s.created = 1;
      rc = open_slot(s.spec.get());
    }
  }
  if (rc) {
    s.spec.reset();
    return rc;
  }
  s.open = 1;
  return 0;
}

int16_t exrec_close() {
  State& s = st();
  if (!s.open) return 0;
  if (!s.target || !exrec_is_temporary()) {
    // Closing alone would drop what the session changed.
    const int16_t rc = rm_commit(EXREC_SLOT, 0);
    if (!rc) s.committed = 1;
    return rc;
  }
  const FileSpecRoot* named = s.spec ? s.spec.get() : open_current_piece.records;
  FileSpecOwner out{named ? fsp_dup(named) : fsp_dup(s.target.get())};
  if (!out) return ERR_NO_MEMORY;
  char folder[FSP_PATH_MAX] = {};
  if (named && fsp_get_dir(s.target.get(), folder, sizeof folder) == 0 && folder[0])
    if (int16_t rc = fsp_set_dir(out.get(), folder)) return rc;  // never in another folder
  return close_write_records_file(EXREC_SLOT, out.get(), 0);
}

void exrec_discard() {
  State& s = st();
  if (s.open) rm_close(EXREC_SLOT);
  // A file this open made and never committed holds no session (closing
  // dropped record 1): left behind, it would only be set aside next time.
  if (s.open && s.created && !s.committed && s.spec && fs_exists(s.spec.get()))
    static_cast<void>(fs_delete(s.spec.get()));
  s.open = 0;
  s.created = 0;
  s.spec.reset();
}

int16_t exrec_is_open() { return st().open; }
int16_t exrec_slot() { return st().open ? EXREC_SLOT : 0; }
const FileSpecRoot* exrec_spec() { return st().spec.get(); }

int16_t exrec_is_temporary() { return st().open && !rm_get_file_handle(EXREC_SLOT) ? 1 : 0; }

void exrec_set_target(FileSpecRoot* spec) { st().target.reset(spec ? fsp_dup(spec) : nullptr); }

int16_t exrec_new_record() {
  if (!st().open) return 0;
  RecordRef ref{};
  rm_set_error(ERR_NONE);
  const int16_t number =
      rm_ref_init_new(EXREC_SLOT, EXREC_RECORD_TYPE, &ref) ? 0 : rm_ref_new(&ref);
  if (number > 0) return number;
  // No number left, or no memory for the record, when the store names nothing.
  exrec_report_error(rm_get_error() ? rm_get_error() : ERR_NO_MEMORY);
  return 0;
}

MemBlockRef exrec_read_record(int16_t number) {
  if (!st().open || number <= 0 || rm_get_size(EXREC_SLOT, number) <= 0) return nullptr;
  MemBlockRef block = rm_take(record_id(number));
  if (!block) exrec_report_error(rm_get_error());
  return block;
}

int16_t exrec_write_record(int16_t number, MemBlockRef block, int32_t size) {
  if (!st().open || number <= 0) {
    mem_free(block);
    return ERR_GENERAL;
  }
  const int16_t rc = rm_write(record_id(number), EXREC_RECORD_TYPE, block, size);
  if (rc) {
    mem_free(block);  // a write that failed leaves the block its caller's
  } else if (block) {
    rm_release(record_id(number), 0);  // the store keeps it locked for its writer
  }
  return exrec_report_error(rc);
}

void exrec_delete_record(int16_t number) {
  if (!st().open || number <= 0) return;
  rm_set_error(ERR_NONE);  // a delete that succeeds leaves the word as it was
  rm_delete(record_id(number));
  exrec_report_error(rm_get_error());
}

int32_t exrec_record_size(int16_t number) {
  return st().open && number > 0 ? rm_get_size(EXREC_SLOT, number) : 0;
}

MemBlockRef exrec_read_group(int16_t number, int16_t* error) {
  *error = 0;
  if (exrec_record_size(number) <= 0) {
    *error = EXM_ERR_MISSING;
    return nullptr;
  }
  MemBlockRef block = exrec_read_record(number);
  if (!block) {
    *error = rm_get_error() ? rm_get_error() : EXM_ERR_MISSING;
    return nullptr;
  }
  MemBlockRef group = mg_attach(block, error);
  if (!group) {
    mem_free(block);
    *error = exrec_report_error(EXM_ERR_DAMAGED);
  }
  return group;
}

uint16_t exrec_get_item(int16_t number, uint16_t tag, void* buffer, uint16_t size) {
  int16_t error = 0;
  MemBlockRef group = exrec_read_group(number, &error);
  if (!group) {
    std::memset(buffer, 0, size);
    return 0;
  }
  const uint16_t n = mg_get(group, tag, buffer, size);
  mg_free(group);
  return n;
}

int16_t exrec_put_item(int16_t number, uint16_t tag, const void* data, uint16_t length) {
  int16_t error = 0;
  MemBlockRef group = exrec_read_group(number, &error);
  if (!group && error != EXM_ERR_MISSING) return error;
  if (!group && !(group = mg_create())) return ERR_NO_MEMORY;
  if (!mg_set_var(&group, tag, data, length)) {
    mg_free(group);
    return ERR_NO_MEMORY;
  }
  return exrec_write_record(number, group, mg_size(group));
}

int16_t exrec_report_error(int16_t error) {
  // Before the session is open a failure is the begin's or the resume's
  // answer, which the opening of the piece reports.
  if (error && ex_session_open()) ex_error_alert(55, oserr_error_text(error));
  return error;
}

int16_t exrec_make_name(FileSpecRoot* spec, const char* piece_name) {
  if (!spec || !piece_name) return EXREC_ERR_NO_NAME;
  char ext[8] = {};
  strl_load_string(ext, sizeof ext, 0, kStringRecordsExt);
  char folder[FSP_PATH_MAX] = {};
  fsp_get_dir(spec, folder, sizeof folder);
  const int32_t room = kNameRoom - static_cast<int32_t>(std::strlen(ext)) -
                       static_cast<int32_t>(std::strlen(folder));
  char name[FSP_PATH_MAX] = {};
  strl_copy_bounded(name, piece_name, sizeof name);
  // Cut from the end, a whole character at a time.
  while (name[0] && static_cast<int32_t>(std::strlen(name)) >= room) {
    char* end = name + std::strlen(name);
    *win::AnsiPrev(name, end) = 0;
  }
  if (!name[0]) return EXREC_ERR_NO_NAME;
  if (fsp_set_name(spec, name)) return EXREC_ERR_NO_NAME;
  exrec_set_extension(spec);
  return 0;
}

void exrec_set_extension(FileSpecRoot* spec) {
  if (!spec) return;
  char ext[8] = {};
  if (strl_load_string(ext, sizeof ext, 0, kStringRecordsExt) <= 0) return;
  char code_text[4];
  uint32_t code = 0;
  fsp_make_code4(code_text, ext, &code);
  fsp_set_ext(spec, code);
}

void ex_records_location() {
  FileSpecRoot* spec = open_current_piece.records;
  if (!spec) return;
  char folder[INI_PATH_SIZE] = {};
  records_folder(folder, sizeof folder);
  // A folder the file spec cannot take keeps the records in the one they had.
  if (folder[0]) (void)fsp_set_dir(spec, folder);
}

void ex_locate_records() {
  if (!open_current_piece.records && !(open_current_piece.records = fsp_new())) return;
  ex_records_location();
  char base[FSP_PATH_MAX] = {};
  if (open_current_piece.piece) fsp_get_base_name(open_current_piece.piece, base, sizeof base);
  exrec_make_name(open_current_piece.records, base);
}

int16_t exmisc_preset_pending() { return st().module23_flags & 1; }

void exmisc_set_preset_pending(int16_t on) {
  uint16_t& flags = st().module23_flags;
  flags = static_cast<uint16_t>(on ? flags | 1 : flags & ~1u);
}

// The block: the flag word, then the drawing functions' style (48 bytes).
int16_t exmisc_module(ModuleMessage* m) {
  uint16_t& flags = st().module23_flags;
  switch (m->operation) {
    case EXM_INIT:
      m->state_size = MODULE23_STATE_SIZE;
      flags = 1;
      sfgraf_reset_state();
      if (m->state) {
        std::memset(m->state, 0, MODULE23_STATE_SIZE);
        le16_put(m->state, flags);
        sfgraf_save_state(m->state + kModule23StyleOffset);
      }
      return 0;
    case EXM_RESTORE:
      if (m->state_size != MODULE23_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
      flags = le16_get(m->state);
      // A damaged style costs only its look: the default is taken (and
      // traced) and the rest of the session still resumes.
      (void)sfgraf_restore_state(m->state + kModule23StyleOffset);
      return 0;
    case EXM_SAVE:
      if (m->state_size != MODULE23_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
      std::memset(m->state, 0, MODULE23_STATE_SIZE);
      le16_put(m->state, flags);
      sfgraf_save_state(m->state + kModule23StyleOffset);
      return 0;
    case EXM_RELEASE:
    case EXM_DISCARD:
      flags = 0;
      return 0;
    default:
      return 0;
  }
}

void exrec_thin_reset() {
  exrec_discard();
  st() = State{};
}
