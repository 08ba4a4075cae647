// The module-state protocol (engine/exmodule.h): the module table, sends
// and broadcasts, and the session's begin, resume, save and end.
#include "engine/exmodule.h"

#include <cstring>
#include <string>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/mem/mg.h"
#include "core/store/rm_file.h"
#include "core/text/syserr.h"
#include "core/text/utl.h"
#include "core/world/nd.h"
#include "display/color.h"
#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exclock.h"
#include "engine/exdata.h"
#include "engine/exjudge.h"
#include "engine/exkey.h"
#include "engine/experm.h"
#include "engine/exrec.h"
#include "engine/exseq.h"
#include "engine/extask.h"
#include "engine/exvar.h"
#include "engine/exwind.h"
#include "win/kernel/trace.h"

namespace {

constexpr int16_t kAlertSaveFailed = 57;

// The state sizes of the modules, by number (index 0 unused).
constexpr int16_t kStateSizes[EXM_MODULE_COUNT + 1] = {
    0, 72, 36, 2, 14, 6, 6, 10, 48, 24, 12, 12, 4, 20, 6, 0, 0, 12, 20, 16, 18, 16, 42, 50,
};
constexpr int16_t kVariablesModule = 9;
constexpr int16_t kPresentationModule = 13;

// A module that is not built yet: it reports its size with zero
// bytes and checks the size of what it is given back. The variables'
// module empties the in-memory store whenever a session starts, resumes
// or ends, so that no values leak from one session into another. The
// presentation's module installs the piece's default palette whenever a
// session starts or resumes (it keeps no palette record of its own yet).
template <int16_t N>
int16_t thin_module(ModuleMessage* m) {
  // The reported size and the stored size differ for modules 15 and 16: they report 0,
  // ex_records_begin stores one zero byte for them, and a restore therefore expects 1.
  constexpr int16_t size = kStateSizes[N];
  constexpr int16_t stored = size ? size : 1;
  switch (m->operation) {
    case EXM_INIT:
      m->state_size = size;
      if (m->state) std::memset(m->state, 0, stored);
      if (N == kVariablesModule) exvar_thin_reset();
      if (N == kPresentationModule) color_reset_palette();
      return 0;
    case EXM_RESTORE:
      // The size is checked before anything is reset, so a refused block leaves the module as it
      // was.
      if (m->state_size != stored) return EXM_ERR_MISFIT;
      if (N == kVariablesModule) exvar_thin_reset();
      if (N == kPresentationModule) color_reset_palette();
      return 0;
    case EXM_RELEASE:
      if (N == kVariablesModule) exvar_thin_reset();
      return 0;
    // Everything else is answered with 0, EXM_SAVE included: the block in the record then keeps
    // the bytes it already had.
    default:
      return 0;
  }
}

// A row's index is the module's number and also the tag of its block in record 1. The name is used
// only for the trace.
struct ModuleRow {
  const char* name;
  ExModuleHandler handler;
};

// Row 0 is a placeholder so that module numbers index the table directly; the range checks in
// ex_module_send and ex_module_set_handler keep its null handler from being used. Begin and
// broadcast go through the modules in this order, and moving a row would hand its saved block to
// another module.
constexpr ModuleRow kModules[EXM_MODULE_COUNT + 1] = {
    {"", nullptr},
    {"stepper", exkernel_module},
    {"sessions", experm_module},
    {"tasks", extask_module},
    {"triggers", thin_module<4>},
    {"responses", exanswer_state_handler},
    {"judging", exjudge_state_handler},
    {"icon flags", exdata_module},
    {"run records", exbrdata_module},
    {"variables", thin_module<9>},
    {"sequence", exseq_module},
    {"keys", exhotkey_state_handler},
    {"sprites", thin_module<12>},
    {"presentation", exwind_module},
    {"menus", thin_module<14>},
    {"video", thin_module<15>},
    {"sound", thin_module<16>},
    {"scores", exscore_module},
    {"marks", thin_module<18>},
    {"clock", exclock_state_handler},
    {"step queue", exqueue_module},
    {"history", thin_module<21>},
    {"find", thin_module<22>},
    {"drawing", exmisc_module},
};

// A null entry in replaced means that the handler from kModules is in force. session_open gates
// ex_save_all and ex_records_end, which do nothing while it is 0.
struct State {
  int16_t session_open = 0;
  ExModuleHandler replaced[EXM_MODULE_COUNT + 1] = {};
};

State& st() {
  static State state;
  return state;
}

const char* operation_name(int16_t op) {
  switch (op) {
    case EXM_START:
      return "start";
    case EXM_INIT:
      return "init";
    case EXM_RESTORE:
      return "restore";
    case EXM_SAVE:
      return "save";
    case EXM_RELEASE:
      return "release";
    case EXM_DISCARD:
      return "discard";
    case EXM_PAUSE:
      return "pause";
    case EXM_RESUME:
      return "resume";
    case EXM_ACTIVATE:
      return "activate";
    case EXM_DEACTIVATE:
      return "deactivate";
    case EXM_SHOW:
      return "show";
    case EXM_CLOSE:
      return "close";
    case EXM_MOVED:
      return "moved";
    default:
      return "?";
  }
}

// The records' path for the trace, "(memory)" for records in memory only.
std::string spec_text(const FileSpecRoot* spec) {
  char path[FSP_PATH_MAX] = {};
  if (!spec || fsp_get_path(spec, path, sizeof path) != 0) return "(memory)";
  return path;
}

void trace_records(const std::string& text) {
  if (win::trace_on("records")) win::trace("records", text);
}

// Hands rc back unchanged, so that a caller can trace its result and return it in one statement.
int16_t traced(const char* what, const FileSpecRoot* spec, int16_t rc) {
  trace_records(std::string(what) + " " + spec_text(spec) + " " + std::to_string(rc));
  return rc;
}

// Whatever the handler writes into the message's own fields is lost, since the message is local;
// only the answer and the bytes behind state reach the caller. fresh_start stays 0 here.
int16_t send_op(int16_t module, int16_t op, uint8_t* state = nullptr, int16_t size = 0) {
  ModuleMessage m{};
  m.operation = op;
  m.state = state;
  m.state_size = size;
  return ex_module_send(module, &m);
}

// EXM_RELEASE to the modules from `highest` down to 1.
void release_down_from(int16_t highest) {
  // Backwards, the reverse of the order in which ex_records_begin starts the modules. With highest
  // 0 nothing is sent.
  for (int16_t n = highest; n >= 1; --n) send_op(n, EXM_RELEASE);
}

bool piece_resumes() {
  const int16_t world = open_current_piece.world;
  return world && nd_get_attr(world, 1, ND_FIELD_ROOT_FLAGS, ND_BIT_ROOT_RESUMES) != 0;
}

// Ties the records to the piece and to the stepper's state: the piece's file length (0 without an
// open piece) and a checksum over item 1 of the group. Item 1 must have its final content before
// this is called, or the next check will not match.
void fill_header(MemBlockRef group, UserRecordsHeader* out) {
  *out = UserRecordsHeader{};
  const int16_t world = open_current_piece.world;
  const int32_t length = world ? rm_get_file_length(world) : 0;
  out->piece_length = static_cast<uint32_t>(length > 0 ? length : 0);
  uint16_t size = 0;
  uint8_t* stepper = group ? mg_lock_item(group, 1, &size) : nullptr;
  out->check = utl_checksum(stepper, size);
  if (stepper) mg_unlock_item(group, 1, 0, stepper);
  out->version = USER_RECORDS_VERSION;
}

// Builds the header anew from the open piece and the group and compares it, as bytes, with the
// stored one. A header of the wrong size is damage; an absent one or any differing byte is a
// misfit, so a piece whose length has changed no longer accepts its old records.
int16_t check_header(MemBlockRef group) {
  uint16_t size = 0;
  uint8_t* stored = mg_lock_item(group, EXM_TAG_HEADER, &size);
  if (!stored) return EXM_ERR_MISFIT;
  int16_t rc = 0;
  if (size != USER_RECORDS_HEADER_SIZE) {
    rc = EXM_ERR_DAMAGED;
  } else {
    UserRecordsHeader fresh;
    fill_header(group, &fresh);
    uint8_t bytes[USER_RECORDS_HEADER_SIZE];
    ex_put_records_header(fresh, bytes);
    if (std::memcmp(bytes, stored, USER_RECORDS_HEADER_SIZE) != 0) rc = EXM_ERR_MISFIT;
  }
  mg_unlock_item(group, EXM_TAG_HEADER, 0, stored);
  return rc;
}

// The bits let a failed resume release just the modules that took their state, and show whether
// every module had a block.
struct RestoreWalk {
  int16_t error = 0;
  uint32_t restored = 0;  // bit n: module n
};

int16_t restore_item(uint16_t tag, uint8_t* data, uint16_t length, void* context, int16_t*) {
  auto* walk = static_cast<RestoreWalk*>(context);
  // Items above the module range are passed over, while a tag inside the range without a module
  // counts as damage. Returning 0 ends the walk, 1 goes on.
  if (tag > EXM_TAG_LAST_MODULE) return 1;
  if (tag < 1 || tag > EXM_MODULE_COUNT) {
    walk->error = EXM_ERR_DAMAGED;
    return 0;
  }
  const auto module = static_cast<int16_t>(tag);
  walk->error = send_op(module, EXM_RESTORE, data, static_cast<int16_t>(length));
  if (walk->error) return 0;
  // Set only after the module accepted its block, so one that refused it is not sent a release.
  walk->restored |= 1u << module;
  return 1;
}

struct SaveWalk {
  int16_t error = 0;
};

int16_t save_item(uint16_t tag, uint8_t* data, uint16_t length, void* context, int16_t* changed) {
  auto* walk = static_cast<SaveWalk*>(context);
  if (tag > EXM_TAG_LAST_MODULE) return 1;
  if (tag < 1 || tag > EXM_MODULE_COUNT) return 1;
  // The module writes straight into the item's bytes in the group. The length is the one fixed
  // when the session began, so a state cannot grow here.
  walk->error = send_op(static_cast<int16_t>(tag), EXM_SAVE, data, static_cast<int16_t>(length));
  *changed = 1;
  return walk->error ? 0 : 1;
}

}  // namespace

// A replaced handler goes before the table's. A number outside the table is answered with
// EXM_ERR_DAMAGED and reaches no handler.
int16_t ex_module_send(int16_t module, ModuleMessage* message) {
  if (module < 1 || module > EXM_MODULE_COUNT) return EXM_ERR_DAMAGED;
  const ExModuleHandler handler =
      st().replaced[module] ? st().replaced[module] : kModules[module].handler;
  return handler(message);
}

// Every module gets the message even after one has failed; the first nonzero answer is returned
// and the later ones are only traced. If module 3 answers 5 and module 7 answers 9, the result is
// 5. All handlers share one message, so what one writes into it the next one sees.
int16_t ex_module_broadcast(ModuleMessage* message) {
  int16_t first = 0;
  for (int16_t n = 1; n <= EXM_MODULE_COUNT; ++n) {
    const int16_t answer = ex_module_send(n, message);
    if (!answer) continue;
    trace_records(std::string("module ") + std::to_string(n) + " " + kModules[n].name + " " +
                  operation_name(message->operation) + " " + std::to_string(answer));
    if (!first) first = answer;
  }
  return first;
}

// Returns the handler that was in force, which may be the table's own. Passing null brings the
// table's handler back.
ExModuleHandler ex_module_set_handler(int16_t module, ExModuleHandler handler) {
  if (module < 1 || module > EXM_MODULE_COUNT) return nullptr;
  const ExModuleHandler old =
      st().replaced[module] ? st().replaced[module] : kModules[module].handler;
  st().replaced[module] = handler;
  return old;
}

int16_t ex_module_state_size(int16_t module) {
  return module < 1 || module > EXM_MODULE_COUNT ? 0 : kStateSizes[module];
}

int16_t ex_session_open() { return st().session_open; }

// Each field goes to a fixed offset, the last one ending at byte 14. Comparing these bytes instead
// of the struct keeps any padding out of the comparison.
void ex_put_records_header(const UserRecordsHeader& h, uint8_t out[USER_RECORDS_HEADER_SIZE]) {
  le32_put(out, h.piece_length);
  le32_put(out + 4, h.check);
  le16_put(out + 8, h.zero1);
  le16_put(out + 10, h.zero2);
  le16_put(out + 12, h.version);
}

void ex_fill_records_header(UserRecordsHeader* out) {
  int16_t error = 0;
  MemBlockRef group = exrec_read_group(1, &error);
  fill_header(group, out);
  mg_free(group);
}

// Only a missing record keeps its own error; every other read failure is reported as damage.
int16_t ex_check_records_header() {
  int16_t error = 0;
  MemBlockRef group = exrec_read_group(1, &error);
  if (!group) return error == EXM_ERR_MISSING ? EXM_ERR_MISSING : EXM_ERR_DAMAGED;
  const int16_t rc = check_header(group);
  mg_free(group);
  return rc;
}

int16_t ex_records_begin(const FileSpecRoot* spec) {
  if (spec) {
    // Asked before the old records are set aside, so records in use elsewhere are not moved.
    if (fs_check_open_elsewhere(spec, 1)) return traced("begin", spec, EXREC_ERR_OPEN_ELSEWHERE);
    // Records that are not resumed are kept under a backup name; fresh ones
    // never begin over records that could not be set aside.
    FileSpecOwner old{fsp_dup(spec)};
    if (!old) return traced("begin", spec, ERR_NO_MEMORY);
    if (const int16_t aside = open_set_records_aside(old.get()))
      return traced("begin", spec, aside);
  }
  if (const int16_t rc = exrec_open(spec)) return traced("begin", spec, rc);
  MemBlockRef group = mg_create();
  int16_t rc = group ? 0 : ERR_NO_MEMORY;
  int16_t initialised = 0;
  for (int16_t n = 1; n <= EXM_MODULE_COUNT && !rc; ++n) {
    uint8_t buffer[EXM_STATE_MAX] = {};
    ModuleMessage m{};
    m.operation = EXM_INIT;
    m.state = buffer;
    m.fresh_start = 1;
    if ((rc = ex_module_send(n, &m)) != 0) break;
    // Counts only modules whose init succeeded. If module 5 fails its init, 4 down to 1 are
    // released; if it succeeds but reports a size out of range, 5 is released as well.
    initialised = n;
    if (m.state_size < 0 || m.state_size > EXM_STATE_MAX) {
      rc = EXM_ERR_MISFIT;
      break;
    }
    // An empty state still gets an item of one byte, because a resume demands a block from every
    // module.
    const auto size = static_cast<uint16_t>(m.state_size ? m.state_size : 1);
    if (!mg_set_var(&group, static_cast<uint16_t>(n), buffer, size)) rc = ERR_NO_MEMORY;
  }
  if (!rc) {
    rc = exrec_write_record(1, group, mg_size(group));
    // The write takes over the group whether it succeeds or not, so the pointer is cleared before
    // the mg_free below.
    group = nullptr;
    if (rc) initialised = EXM_MODULE_COUNT;
  }
  mg_free(group);
  if (rc) {
    release_down_from(initialised);
    exrec_discard();
    st().session_open = 0;
    return traced("begin", spec, rc);
  }
  st().session_open = 1;
  return traced("begin", spec, 0);
}

// Opens the records, checks the header before any module is touched, then either restores all
// modules or, when the piece does not resume and force is 0, begins afresh with only the session
// data carried over. On an error before the modules are restored, the session flag is left alone.
int16_t ex_records_resume(const FileSpecRoot* spec, int16_t force) {
  // Nothing to resume: a fresh session begins (the records are not made
  // here, so a piece that keeps none leaves no file behind).
  if (spec && !fs_exists(spec)) return traced("resume", spec, EXM_ERR_MISSING);
  if (const int16_t rc = exrec_open(spec)) return traced("resume", spec, rc);
  if (const int16_t rc = ex_check_records_header()) {
    exrec_discard();
    return traced("resume", spec, rc);
  }
  int16_t error = 0;
  MemBlockRef group = exrec_read_group(1, &error);
  if (!group) {
    exrec_discard();
    return traced("resume", spec, error);
  }
  if (!piece_resumes() && !force) {
    // The session count and dates go on although the rest starts fresh.
    uint8_t sessions[SESSION_INFO_SIZE] = {};
    // Module 2's block has to be copied out now, since the store is discarded and the file set
    // aside before the new session begins.
    const uint16_t length = mg_get(group, 2, sessions, sizeof sessions);
    mg_free(group);
    exrec_discard();
    int16_t rc = ex_records_begin(spec);
    if (!rc && length) {
      rc = send_op(2, EXM_RESTORE, sessions, static_cast<int16_t>(length));
      // A block that module 2 refuses for its size is no failure: the session goes on with the
      // values from its init.
      if (rc == EXM_ERR_MISFIT) rc = 0;
    }
    return traced("resume", spec, rc);
  }
  // After a full walk over the 23 modules the mask is (1 << 24) - 2, that is bits 1 to 23 set and
  // bit 0, which stands for no module, clear.
  RestoreWalk walk;
  mg_for_each(group, restore_item, &walk, nullptr);
  mg_free(group);
  // A file that lacks a module's block is not one this build wrote.
  if (!walk.error && walk.restored != ((1u << (EXM_MODULE_COUNT + 1)) - 2))
    walk.error = EXM_ERR_MISFIT;
  if (walk.error) {
    for (int16_t n = EXM_MODULE_COUNT; n >= 1; --n)
      if (walk.restored & (1u << n)) send_op(n, EXM_RELEASE);
    exrec_discard();
    st().session_open = 0;
    return traced("resume", spec, walk.error);
  }
  st().session_open = 1;
  traced("resume", spec, 0);
  // The blocks were written while the engine was paused (see ex_save_all), so the restored session
  // is set going here, after all modules have their state.
  ex_pause(EX_RESUME);
  return 0;
}

// Reads record 1, lets each module overwrite its block, renews the header and writes the record
// back. It answers 0 without saving when no session is open, after an error alert, or when
// resuming is off and force is 0.
int16_t ex_save_all(int16_t force) {
  if (!st().session_open || ex_flags.error_alert_shown) return 0;
  if (!force && !exkernel_resume_enabled()) return 0;
  // A pause that was already in force on entry is left in force at the end.
  const bool was_paused = exkernel_paused != 0;
  if (!was_paused) ex_pause(EX_PAUSE);
  ex_flags.saving = 1;
  int16_t rc = 0;
  MemBlockRef group = exrec_read_group(1, &rc);
  if (group) {
    SaveWalk walk;
    mg_for_each(group, save_item, &walk, nullptr);
    rc = walk.error;
  }
  bool modules_saved = group && !rc;
  if (modules_saved) {
    UserRecordsHeader header;
    // Only now, after the walk: the checksum covers the stepper's block, which module 1 has just
    // rewritten.
    fill_header(group, &header);
    uint8_t bytes[USER_RECORDS_HEADER_SIZE];
    ex_put_records_header(header, bytes);
    if (!mg_set_var(&group, EXM_TAG_HEADER, bytes, USER_RECORDS_HEADER_SIZE)) {
      rc = ERR_NO_MEMORY;
      modules_saved = false;
    }
  }
  if (modules_saved) {
    rc = exrec_write_record(1, group, mg_size(group));
    group = nullptr;
  }
  // A record 1 that not every module wrote is never written back.
  mg_free(group);
  ex_flags.saving = 0;
  // The store is closed only when everything before went well; a failed close counts as a failed
  // save.
  if (!rc) rc = exrec_close();
  if (rc) {
    const char* text = oserr_error_text(rc);
    syserr_log("Records not saved", text);
    // The alert is for a failure before the record is written (the read, a module or the header),
    // and only if the engine was already paused on entry. A failed write or close is just logged.
    if (!modules_saved && was_paused && (force || exkernel_resume_enabled()))
      ex_error_alert(kAlertSaveFailed, text);
  }
  traced("save", exrec_spec(), rc);
  if (!was_paused) ex_pause(EX_RESUME);
  return rc;
}

// Saves nothing itself: ex_save_all has to come first if the state is to be kept. A module's error
// on release is traced and does not stop the end of the session.
void ex_records_end() {
  if (!st().session_open) return;
  ModuleMessage m{};
  m.operation = EXM_RELEASE;
  traced("end", exrec_spec(), ex_module_broadcast(&m));
  exrec_discard();
  st().session_open = 0;
  // While this flag is set ex_save_all does nothing, so it is cleared to let the next session
  // save.
  ex_flags.error_alert_shown = 0;
  ex_flags.display_alert_shown = 0;
}
