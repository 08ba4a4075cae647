#include "core/frame/jmp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/files/fs.h"
#include "core/files/xfsp.h"
#include "core/frame/open.h"
#include "core/mem/bytes.h"
#include "core/mem/err.h"
#include "core/mem/mg.h"
#include "core/store/ver.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "display/services.h"
#include "engine/services.h"
#include "expr/services.h"
#include "win/kernel/global.h"
#include "win/kernel/trace.h"

namespace {

struct State {
  MemBlockRef stack = nullptr;  // the return stack, made on first use
};

State& st() {
  static State s;
  return s;
}

constexpr int16_t kStringExtPackaged = 1473;  // "q4r"
constexpr int16_t kStringExtProgram = 1481;   // "exe"
constexpr int16_t kTitleWhereIs = 2;          // "Where is %s?"
constexpr int16_t kFilterPackaged = 1;
constexpr int32_t kTitleArgument = 41;  // 40 characters and the NUL
// The system variables every jump carries: UserName, FirstName and
// OrigWorkingDirectory.
constexpr int16_t kCarriedSystem[] = {8232, 8233, 8376};
constexpr int16_t kErrDiskFull = 28;
constexpr int16_t kMaxEntries = INT16_MAX;  // the count is a signed 16-bit word

// Callers test tracing() first: the line is built only for the channel.
bool tracing() { return win::trace_on("jump"); }
void trace_jump(const std::string& text) { win::trace("jump", text); }

std::string quoted(const FileSpecRoot* spec) {
  char path[FSP_PATH_MAX] = {};
  if (spec) fsp_get_path(spec, path, sizeof path);
  return std::string("\"") + path + "\"";
}

struct FileRefListFree {
  void operator()(FileRefList* list) const { xfsp_list_free(list); }
};
using FileRefListOwner = std::unique_ptr<FileRefList, FileRefListFree>;

int16_t set_ext_string(FileSpecRoot* spec, int16_t string_id) {
  char text[8] = {};
  strl_load_string(text, sizeof text, 0, string_id);
  // DOS names are upper case.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  char code_text[4];
  uint32_t code = 0;
  fsp_make_code4(code_text, text, &code);
  return fsp_set_ext(spec, code);
}

// --- Entries ---------------------------------------------------------------------------

int16_t put_spec(MemBlockRef* entry, uint16_t tag, const FileSpecRoot* spec) {
  FileRefListOwner list{xfsp_list_new()};
  if (!list) return ERR_NO_MEMORY;
  if (xfsp_list_add_spec(spec, list.get()) != 0) return ERR_NO_MEMORY;
  const int32_t size = xfsp_list_stored_size(list.get());
  if (size <= 0 || size > MG_MAX_ITEM) return ERR_NO_MEMORY;
  MemBlockOwner bytes{mem_alloc(size, MEM_ZEROINIT)};
  if (!bytes || xfsp_list_write(bytes.get(), list.get()) != 0) return ERR_NO_MEMORY;
  return mg_set_var(entry, tag, bytes.get(), static_cast<uint16_t>(size)) ? 0 : ERR_NO_MEMORY;
}

// A new spec of the entry's item: 0, or ERR_FILE_DAMAGED when the item is
// missing, is no stored list or names no file.
int16_t get_spec(MemBlockRef entry, uint16_t tag, FileSpecRoot** out) {
  *out = nullptr;
  uint16_t length = 0;
  uint8_t* data = mg_lock_item(entry, tag, &length);
  if (!data) return ERR_FILE_DAMAGED;
  FileRefListOwner list{xfsp_list_from_data(data, length)};
  mg_unlock_item(entry, tag, 0, data);
  if (!list) return ERR_FILE_DAMAGED;
  FileSpecRoot* made = nullptr;
  int16_t converted = 0;
  const int16_t rc = fsp_new_from_refs(list.get(), &made, &converted);
  FileSpecOwner spec{made};
  if (rc) return rc;
  char path[FSP_PATH_MAX] = {};
  if (!spec || fsp_get_path(spec.get(), path, sizeof path) != 0 || !path[0])
    return ERR_FILE_DAMAGED;
  *out = spec.release();
  return 0;
}

int16_t count_of(MemBlockRef stack) {
  uint8_t count[2] = {};
  if (mg_get(stack, JMP_ITEM_COUNT, count, sizeof count) != sizeof count) return 0;
  return le16s_get(count);
}

int16_t set_count(MemBlockRef* stack, int16_t count) {
  uint8_t bytes[2];
  le16s_put(bytes, count);
  return mg_set_var(stack, JMP_ITEM_COUNT, bytes, sizeof bytes);
}

uint16_t entry_tag(int32_t n) { return static_cast<uint16_t>(JMP_ITEM_ENTRY + n); }

// The entry's stored group is whole, names a piece and a records file, and
// its list text, when there is one, ends in its NUL.
bool entry_is_whole(const uint8_t* data, uint16_t length) {
  if (mg_validate(data, length) != 0) return false;
  MemBlockOwner entry{mem_dup_bytes(data, length)};
  if (!entry) return false;
  for (uint16_t tag : {JMP_ITEM_PIECE, JMP_ITEM_RECORDS}) {
    FileSpecRoot* spec = nullptr;
    if (get_spec(entry.get(), tag, &spec) != 0) return false;
    fsp_free(spec);
  }
  uint16_t text_length = 0;
  if (const uint8_t* text = mg_lock_item(entry.get(), JMP_ITEM_VARIABLES, &text_length)) {
    const bool ended = text[text_length - 1] == 0;
    mg_unlock_item(entry.get(), JMP_ITEM_VARIABLES, 0, const_cast<uint8_t*>(text));
    if (!ended) return false;
  }
  return true;
}

struct StackCheck {
  int16_t count;
  bool whole;
};

// Every item of a stored stack: the count (item 1, 2 bytes), and entries
// 1..count, each whole; an entry beyond the count, which the next push would
// write over, is damage.
int16_t check_item(uint16_t tag, uint8_t* data, uint16_t length, void* context, int16_t*) {
  auto* check = static_cast<StackCheck*>(context);
  if (tag == JMP_ITEM_COUNT) return 1;
  if (tag > JMP_ITEM_ENTRY + check->count) check->whole = false;
  if (tag > JMP_ITEM_ENTRY && check->whole && !entry_is_whole(data, length)) check->whole = false;
  return check->whole ? 1 : 0;
}

bool stack_is_whole(MemBlockRef stack) {
  uint8_t count_bytes[2] = {};
  if (mg_item_length(stack, JMP_ITEM_COUNT) != 2) return false;
  mg_get(stack, JMP_ITEM_COUNT, count_bytes, sizeof count_bytes);
  const int16_t count = le16s_get(count_bytes);
  if (count < 0) return false;
  for (int32_t n = 1; n <= count; ++n)
    if (!mg_find(stack, entry_tag(n))) return false;
  StackCheck check{.count = count, .whole = true};
  mg_for_each(stack, check_item, &check, nullptr);
  return check.whole;
}

// The stack stored in the file, checked whole: a new group, null when the
// file is missing, unreadable or damaged.
MemBlockRef read_stack_file(const FileSpecRoot* spec) {
  if (!spec || !fs_exists(spec)) return nullptr;
  FileHandle handle = fs_open(spec, FS_OPEN_READ);
  if (!handle) return nullptr;
  const int32_t size = fs_get_length(handle);
  MemBlockOwner block{size >= 2 && size < MG_SIZE_LIMIT ? mem_alloc(size, 0) : nullptr};
  const int32_t read = block ? fs_read(handle, block.get(), size, 0, 0) : -1;
  (void)fs_close(handle);
  if (!block || read != size) return nullptr;
  int16_t error = 0;
  if (!mg_attach(block.get(), &error) || mg_size(block.get()) != size) return nullptr;
  if (!stack_is_whole(block.get())) return nullptr;
  return block.release();
}

// A new entry: both specs, and the list text with its NUL when one is given
// (an empty one too). Null when it cannot be made.
MemBlockRef make_entry(const FileSpecRoot* piece, const FileSpecRoot* records, const char* list) {
  // A group keeps its reference as it grows, so the owner stays right.
  MemBlockRef made = mg_create();
  MemBlockOwner entry{made};
  if (!made || jmp_entry_put_specs(&made, piece, records) != 0) return nullptr;
  if (list) {
    const size_t length = std::strlen(list);
    if (length >= MG_MAX_ITEM ||
        !mg_set_var(&made, JMP_ITEM_VARIABLES, list, static_cast<uint16_t>(length + 1)))
      return nullptr;
  }
  return entry.release();
}

// The entry's whole list text ("" without one): true when it holds one (an
// empty one too).
bool entry_list(MemBlockRef entry, std::string* text) {
  const uint16_t length = mg_item_length(entry, JMP_ITEM_VARIABLES);
  text->assign(length, '\0');
  if (length) mg_get_text(entry, JMP_ITEM_VARIABLES, text->data(), length);
  text->resize(std::strlen(text->c_str()));
  return mg_find(entry, JMP_ITEM_VARIABLES) != nullptr;
}

// The stack can take the entry on top: its count has room, and the group
// stays below the size a change may not reach.
bool stack_takes(MemBlockRef entry) {
  const MemBlockRef stack = st().stack;
  const int16_t count = count_of(stack);
  const int32_t size = mg_size(entry);
  if (count < 0 || count == kMaxEntries || size > MG_MAX_ITEM) return false;
  const int32_t count_item = mg_find(stack, JMP_ITEM_COUNT) ? 0 : 4 + 2;
  const int32_t grown =
      (stack ? mg_size(stack) : mg_empty_size()) + count_item + 4 + size + (size & 1);
  return grown < MG_SIZE_LIMIT;
}

// Puts the entry group on top (a copy of it).
bool push_entry(MemBlockRef entry) {
  if (!entry || !stack_takes(entry)) return false;
  State& s = st();
  if (!s.stack && !(s.stack = mg_create())) return false;
  const int16_t count = count_of(s.stack);
  const uint16_t tag = entry_tag(count + 1);
  const auto size = static_cast<uint16_t>(mg_size(entry));
  if (!mg_set_var(&s.stack, tag, entry, size)) return false;
  if (!set_count(&s.stack, static_cast<int16_t>(count + 1))) {
    mg_remove_var(&s.stack, tag);
    return false;
  }
  return true;
}

bool stack_push(const FileSpecRoot* piece, const FileSpecRoot* records, const char* list) {
  MemBlockOwner entry{make_entry(piece, records, list)};
  return push_entry(entry.get());
}

bool uses_records() {
  const int16_t world = open_current_piece.world;
  return world && nd_get_attr(world, 1, ND_FIELD_ROOT_FLAGS, ND_BIT_ROOT_RESUMES) != 0;
}

}  // namespace

// --- Alerts ------------------------------------------------------------------------------

void jmp_alert(int16_t sub_text) { msg_alert(JMP_ALERT, sub_text); }

// --- Entries and the stack ---------------------------------------------------------------

int16_t jmp_entry_put_specs(MemBlockRef* entry, const FileSpecRoot* piece,
                            const FileSpecRoot* records) {
  if (!entry || !*entry || !piece || !records) return ERR_NO_MEMORY;
  if (put_spec(entry, JMP_ITEM_PIECE, piece) != 0) return ERR_NO_MEMORY;
  if (put_spec(entry, JMP_ITEM_RECORDS, records) != 0) {
    mg_remove_var(entry, JMP_ITEM_PIECE);
    return ERR_NO_MEMORY;
  }
  return 0;
}

int16_t jmp_entry_get_specs(MemBlockRef entry, FileSpecRoot** piece, FileSpecRoot** records) {
  *piece = nullptr;
  *records = nullptr;
  FileSpecRoot* first = nullptr;
  if (int16_t rc = get_spec(entry, JMP_ITEM_PIECE, &first)) return rc;
  FileSpecOwner owned{first};
  if (int16_t rc = get_spec(entry, JMP_ITEM_RECORDS, records)) return rc;
  *piece = owned.release();
  return 0;
}

int16_t jmp_stack_push(const FileSpecRoot* piece, const FileSpecRoot* records, const char* list) {
  if (stack_push(piece, records, list)) return 1;
  jmp_alert(JMP_ALERT_STACK_FULL);
  return 0;
}

namespace {

// The top entry and its tag: a copy, null when there is none.
MemBlockRef top_entry(uint16_t* tag) {
  State& s = st();
  const int16_t count = count_of(s.stack);
  *tag = entry_tag(count);
  return s.stack && count > 0 ? mg_get_copy(s.stack, *tag) : nullptr;
}

// Pops the top entry with its whole list text ("" without one); *listed
// tells whether it held one (an empty one too).
int16_t stack_pop(FileSpecRoot** piece, FileSpecRoot** records, std::string* text, bool* listed) {
  *piece = nullptr;
  *records = nullptr;
  if (text) text->clear();
  if (listed) *listed = false;
  uint16_t tag = 0;
  MemBlockOwner entry{top_entry(&tag)};
  if (!entry) return 0;
  FileSpecRoot* first = nullptr;
  FileSpecRoot* second = nullptr;
  if (jmp_entry_get_specs(entry.get(), &first, &second) != 0) return 0;
  FileSpecOwner owned_piece{first}, owned_records{second};
  std::string whole;
  const bool has_list = entry_list(entry.get(), text ? text : &whole);
  if (listed) *listed = has_list;
  State& s = st();
  if (!set_count(&s.stack, static_cast<int16_t>(count_of(s.stack) - 1))) return 0;
  mg_remove_var(&s.stack, tag);
  *piece = owned_piece.release();
  *records = owned_records.release();
  return 1;
}

}  // namespace

int16_t jmp_stack_pop(FileSpecRoot** piece, FileSpecRoot** records, char* text, int32_t size,
                      bool* listed) {
  *piece = nullptr;
  *records = nullptr;
  if (text && size > 0) text[0] = 0;
  if (listed) *listed = false;
  if (text && size > 0) {
    // A text that would be cut is not handed out: the entry stays.
    uint16_t tag = 0;
    MemBlockOwner entry{top_entry(&tag)};
    if (entry && mg_item_length(entry.get(), JMP_ITEM_VARIABLES) > size) return 0;
  }
  std::string whole;
  if (!stack_pop(piece, records, &whole, listed)) return 0;
  if (text && size > 0) std::memcpy(text, whole.c_str(), whole.size() + 1);
  return 1;
}

int16_t jmp_stack_pop_entry(FileSpecRoot** piece, FileSpecRoot** records, std::string* text,
                            bool* listed) {
  return stack_pop(piece, records, text, listed);
}

int16_t jmp_stack_is_empty() { return count_of(st().stack) <= 0 ? 1 : 0; }

int16_t jmp_stack_count() {
  const int16_t count = count_of(st().stack);
  return count > 0 ? count : 0;
}

MemBlockRef jmp_stack_group() { return st().stack; }

int16_t jmp_stack_write(const FileSpecRoot* spec) {
  if (!spec) return ERR_GENERAL;
  State& s = st();
  if (!s.stack) return fs_exists(spec) ? fs_delete(spec) : 0;
  // Written whole beside the old file and put in its place in one step: a
  // failed write keeps the stack that was stored.
  FileSpecOwner temp{fsp_dup(spec)};
  if (!temp) return ERR_NO_MEMORY;
  char code_text[4];
  uint32_t code = 0;
  fsp_make_code4(code_text, "$$$", &code);
  fsp_set_ext(temp.get(), code);
  int16_t rc = fs_create(temp.get());
  FileHandle handle = 0;
  if (!rc) {
    handle = fs_open(temp.get(), FS_OPEN_READWRITE);
    if (!handle) rc = fs_get_error() ? fs_get_error() : FS_ERR_NOT_FOUND;
  }
  if (!rc) {
    const int32_t size = mg_size(s.stack);
    const int32_t written = fs_write(handle, s.stack, size, 0, 0);
    if (written != size) rc = fs_get_error() ? fs_get_error() : kErrDiskFull;
  }
  if (handle) {
    const int16_t flushed = rc ? 0 : fs_commit(fs_is_virtual(handle), handle);
    const int16_t closed = fs_close(handle);
    if (!rc) rc = flushed ? flushed : closed;
  }
  if (!rc) rc = fs_replace(temp.get(), spec);
  if (rc && fs_exists(temp.get())) (void)fs_delete(temp.get());  // no one's copy
  return rc;
}

int16_t jmp_stack_load(const FileSpecRoot* spec) {
  MemBlockRef loaded = read_stack_file(spec);
  if (!loaded) return 0;
  State& s = st();
  mg_free(s.stack);
  s.stack = loaded;
  return 1;
}

int16_t jmp_stack_peek_file(const FileSpecRoot* spec, FileSpecRoot** piece) {
  *piece = nullptr;
  MemBlockOwner stack{read_stack_file(spec)};
  const int16_t count = count_of(stack.get());
  if (!stack || count <= 0) return 0;
  MemBlockOwner entry{mg_get_copy(stack.get(), entry_tag(count))};
  return entry && get_spec(entry.get(), JMP_ITEM_PIECE, piece) == 0 ? 1 : 0;
}

void jmp_stack_term() {
  State& s = st();
  mg_free(s.stack);
  s.stack = nullptr;
}

// --- Variable snapshots -------------------------------------------------------------------

JmpVarList::~JmpVarList() { jmp_free_vars(this); }

void jmp_free_vars(JmpVarList* snapshots) {
  if (!snapshots) return;
  for (JmpSnapshot& shot : snapshots->shots) expr_free_value(reinterpret_cast<Value*>(shot.value));
  snapshots->shots.clear();
  snapshots->names.clear();
  snapshots->text.reset();
}

namespace {

struct Collect {
  JmpVarList* list;
  bool failed;
};

bool take(JmpVarList* list, int16_t id, const char* name, int16_t system_id) {
  JmpSnapshot shot{};
  shot.system_id = system_id;
  std::strncpy(shot.name, name, sizeof shot.name - 1);
  if (expr_take_variable(id, reinterpret_cast<Value*>(shot.value)) != 0) return false;
  list->shots.push_back(shot);
  return true;
}

}  // namespace

int16_t jmp_collect_vars(const char* list, JmpVarList* snapshots) {
  jmp_free_vars(snapshots);
  const size_t length = list ? std::strlen(list) : 0;
  snapshots->text.reset(new char[length + 1]);
  if (length) std::memcpy(snapshots->text.get(), list, length);
  snapshots->text[length] = 0;
  // The names: split at commas, blanks before each skipped.
  for (char* p = snapshots->text.get();;) {
    while (*p == ' ' || *p == '\t') ++p;
    char* comma = std::strchr(p, ',');
    if (comma) *comma = 0;
    if (*p) snapshots->names.push_back(p);
    if (!comma) break;
    p = comma + 1;
  }
  Collect collect{.list = snapshots, .failed = false};
  if (!snapshots->names.empty()) {
    expr_each_user_variable(
        open_current_piece.world,
        [](int16_t id, const char* name, void* context) {
          auto* c = static_cast<Collect*>(context);
          if (c->failed) return;
          for (const char* pattern : c->list->names) {
            if (!expr_name_matches(name, pattern)) continue;
            if (!take(c->list, id, name, 0)) c->failed = true;
            return;
          }
        },
        &collect);
  }
  for (int16_t id : kCarriedSystem) {
    if (collect.failed) break;
    char name[64] = {};
    expr_variable_name(open_current_piece.world, id, name, sizeof name);
    if (!take(snapshots, id, name, id)) collect.failed = true;
  }
  if (!collect.failed) return 1;
  jmp_free_vars(snapshots);
  return 0;
}

void jmp_restore_vars(JmpVarList* snapshots) {
  if (!snapshots) return;
  for (JmpSnapshot& shot : snapshots->shots) {
    Value* value = reinterpret_cast<Value*>(shot.value);
    // The system variables keep their ids in every piece, and some of them
    // are not for calculations to assign: they are set as the engine sets
    // them. A user variable is the one of that name in the new piece.
    if (shot.system_id) {
      exvar_set(0, shot.system_id, 0, value);
      continue;
    }
    const int16_t id = expr_find_variable(open_current_piece.world, shot.name);
    if (id && expr_put_variable(id, value) == 0) continue;
    if (!id) expr_free_value(value);
  }
  snapshots->shots.clear();
  jmp_free_vars(snapshots);
}

// --- The jump ------------------------------------------------------------------------------

int16_t jmp_find_target(FileSpecRoot* spec, FileSpecRoot** found, int16_t as_given) {
  *found = nullptr;
  if (!spec) return 2;
  auto take_found = [&]() -> int16_t {
    *found = fsp_dup(spec);
    return *found ? 0 : 2;
  };
  if (fs_exists(spec)) return take_found();
  if (as_given) return 2;
  set_ext_string(spec, kStringExtPackaged);
  if (fs_exists(spec)) return take_found();
  set_ext_string(spec, kStringExtProgram);
  if (fs_exists(spec) && ver_find_appended(spec, 0)) return take_found();
  set_ext_string(spec, kStringExtPackaged);
  return 2;
}

int16_t jmp_ask_target(const char* title_argument, FileSpecRoot** out) {
  *out = nullptr;
  FileSpecRoot* result = nullptr;
  FileDialogRequest request{.dialog_template = STDFIL_TEMPLATE_OPEN,
                            .title_index = kTitleWhereIs,
                            .filter_index = kFilterPackaged,
                            .result = &result};
  if (!stdfil_open(&request, title_argument ? title_argument : "") || !result) return 0;
  *out = result;
  return 1;
}

namespace {

// The presentation after a piece opened in the window of the one left: the
// modules told, the whole picture redrawn from the new piece.
void show_new_piece() {
  exwind_show_after_jump();
  if (const win::HWND pres = ex_input_state.pres_window) win::ValidateRect(pres, nullptr);
  exwind_invalidate_all();
}

// The target failed: the piece that was left runs again, or, when it will
// not open either, the learner chooses one (the program ends cleanly when
// they cancel).
void reopen_left(FileSpecRoot* left, FileSpecRoot* records) {
  if (tracing()) trace_jump("back " + quoted(left));
  if (open_piece(left, records, OPEN_RESUME | OPEN_KEEP_PLACE) == 0) {
    show_new_piece();
    return;
  }
  open_ask_piece();
  if (open_piece_is_open()) show_new_piece();
}

}  // namespace

int16_t jmp_jump_to_piece(FileSpecRoot* work, int16_t flags, const char* variables,
                          FileSpecRoot* records, FileSpecRoot* target) {
  if (!work || !records || !target || !open_current_piece.piece) return 0;
  JmpVarList snapshots;
  if (variables && !jmp_collect_vars(variables, &snapshots)) {
    jmp_alert(JMP_ALERT_VARIABLES);
    return 0;
  }
  if (flags & JMP_RESTART) ex_restart(0, 0);
  exwind_update_screen();
  if (fsp_copy(work, open_current_piece.piece) != 0) return 0;
  FileSpecOwner old_records{fsp_dup(open_current_piece.records)};
  if (open_current_piece.records && !old_records) return 0;
  // Records kept only in memory go to the jump's records file, so that the
  // return finds the state saved.
  const bool redirected = (flags & JMP_RETURN) && exrec_is_temporary();
  if (redirected) exrec_set_target(records);
  auto undo_redirect = [&]() {
    if (redirected) exrec_set_target(nullptr);
  };
  if (!close_save_world_state(open_current_piece.world, (flags & JMP_RETURN) ? 1 : 0)) {
    undo_redirect();
    return 0;
  }
  char dir[FSP_PATH_MAX] = {};
  if (fsp_get_dir(target, dir, sizeof dir) != 0 || !dir[0]) {
    fsp_get_dir(work, dir, sizeof dir);
    (void)fsp_set_dir(target, dir);  // a name with no folder of its own stays as it is
  }
  FileSpecRoot* found = nullptr;
  if (jmp_find_target(target, &found, (flags & JMP_AS_GIVEN) ? 1 : 0) != 0) {
    char name[kTitleArgument] = {};
    fsp_get_display_name(target, name, sizeof name, FSP_SHOW_NAME);
    if (!jmp_ask_target(name, &found)) {
      undo_redirect();
      return 0;
    }
  }
  FileSpecOwner chosen{found};
  if (fsp_copy(target, chosen.get()) != 0) {
    undo_redirect();
    return 0;
  }
  char name[FSP_PATH_MAX] = {};
  fsp_get_name(target, name, sizeof name);
  (void)fsp_set_name(records, name);
  exrec_set_extension(records);
  close_piece(1);
  undo_redirect();  // the records were written as the piece closed
  const int16_t open_flags = static_cast<int16_t>(OPEN_KEEP_PLACE | OPEN_NO_RESUME_ICON |
                                                  ((flags & JMP_RESUME) ? OPEN_RESUME : 0));
  int16_t rc = open_piece(target, records, open_flags);
  while (rc == ERR_FILE_DAMAGED) {
    char shown[kTitleArgument] = {};
    fsp_get_display_name(target, shown, sizeof shown, FSP_SHOW_NAME);
    FileSpecRoot* again = nullptr;
    if (!jmp_ask_target(shown, &again)) break;
    FileSpecOwner next{again};
    if (fsp_copy(target, next.get()) != 0) break;
    rc = open_piece(target, records, open_flags);
  }
  if (tracing())
    trace_jump("to " + quoted(target) + " flags " + std::to_string(flags) + " -> " +
               (rc ? "0" : "1"));
  if (rc) {
    jmp_free_vars(&snapshots);
    reopen_left(work, old_records.get());
    return 0;
  }
  jmp_restore_vars(&snapshots);
  show_new_piece();
  exkernel_run_resume_icon();
  if (old_records) (void)fsp_copy(records, old_records.get());
  return 1;
}

// --- Jump requests ------------------------------------------------------------------------

MemBlockRef jmp_request_make(const FileSpecRoot* target, const FileSpecRoot* records,
                             int16_t return_flag, const char* variables) {
  // An empty list is kept as its NUL alone: it still carries the system
  // variables, where no list carries nothing.
  MemBlockRef made = make_entry(target, records, variables);
  MemBlockOwner owner{made};
  if (!made) return nullptr;
  uint8_t flag[2];
  le16s_put(flag, return_flag ? 1 : 0);
  if (!mg_set_var(&made, JMP_ITEM_RETURN, flag, sizeof flag)) return nullptr;
  return owner.release();
}

int16_t jmp_request_post(MemBlockRef request) {
  if (!request) return 0;
  EngineCommand command = {};
  command.kind = CMD_CALL;
  command.function = jmp_request_run;
  command.argument = mem_handle_unlock(request);
  if (exkernel_post_command(&command)) return 1;
  mem_free(mem_handle_ref(static_cast<uint16_t>(command.argument)));
  return 0;
}

void jmp_request_run(int32_t handle) {
  const auto global = static_cast<win::HGLOBAL>(static_cast<uint32_t>(handle));
  MemBlockOwner request{handle ? static_cast<MemBlockRef>(win::GlobalLock(global)) : nullptr};
  FileSpecRoot* first = nullptr;
  FileSpecRoot* second = nullptr;
  if (!request || jmp_entry_get_specs(request.get(), &first, &second) != 0) {
    jmp_alert(JMP_ALERT_NO_MEMORY);
    return;
  }
  FileSpecOwner target{first}, records{second};
  FileSpecOwner left{fsp_new()};
  if (!left) {
    jmp_alert(JMP_ALERT_NO_MEMORY);
    return;
  }
  uint8_t flag[2] = {};
  mg_get(request.get(), JMP_ITEM_RETURN, flag, sizeof flag);
  const bool return_jump = le16s_get(flag) != 0;
  std::string variables;
  const bool listed = entry_list(request.get(), &variables);
  const char* list = listed ? variables.c_str() : nullptr;
  // A return jump the stack could not remember is not made: the piece goes
  // on. The entry is the piece running now with its records.
  if (return_jump && open_current_piece.piece) {
    const FileSpecRoot* kept =
        open_current_piece.records ? open_current_piece.records : records.get();
    MemBlockOwner probe{make_entry(open_current_piece.piece, kept, list)};
    if (!probe || !stack_takes(probe.get())) {
      jmp_alert(JMP_ALERT_STACK_FULL);
      return;
    }
  }
  if (jmp_jump_to_piece(left.get(), return_jump ? JMP_RETURN : 0, list, records.get(),
                        target.get()) &&
      return_jump)
    jmp_stack_push(left.get(), records.get(), list);
}

// --- Return, quit and the resume file -----------------------------------------------------

void jmp_resume_spec(FileSpecRoot* spec) {
  if (!spec) return;
  (void)fsp_set_name(spec, "RESUME");
  char code_text[4];
  uint32_t code = 0;
  fsp_make_code4(code_text, "PQ0", &code);
  fsp_set_ext(spec, code);
}

namespace {

constexpr int16_t kRootNode = 1;
constexpr int16_t kFieldRootTransition = 1031;  // the root's transition code, one byte
constexpr int16_t kTriggerDisplay = 63;         // its parameters' item; + 1 the name, + 2 the data

void copy_item_text(int16_t world, uint16_t tag, char* buffer, size_t size) {
  std::memset(buffer, 0, size);
  uint16_t length = 0;
  uint8_t* data = nd_group_lock_item(world, kRootNode, tag, &length);
  if (!data) return;
  std::memcpy(buffer, data, std::min<size_t>(length, size - 1));
  nd_group_unlock_item(world, kRootNode, tag, 0, data);
}

// The transition the piece being left shows the one returned to with: its
// root icon's, read while the piece is still open.
struct ReturnTransition {
  int16_t code = 0;
  bool plugin = false;  // the name, the alternative and the data are the plug-in's
  char name[sizeof PendingTransition::name] = {};
  char alternative[sizeof PendingTransition::alternative] = {};
  MemBlockOwner data;
  int32_t data_size = 0;
  int32_t steps = 0;
  int32_t duration = 0;
};

void read_transition(ReturnTransition* out) {
  const int16_t world = open_current_piece.world;
  if (!world) return;
  out->code =
      static_cast<int16_t>(nd_get_attr(world, kRootNode, kFieldRootTransition, ND_BYTE) & 0xFF);
  if (out->code == FX_FIRST_PLUGIN) {
    out->plugin = true;
    copy_item_text(world, kTriggerDisplay + 1, out->name, sizeof out->name);
    copy_item_text(world, kTriggerDisplay, out->alternative, sizeof out->alternative);
    uint16_t length = 0;
    if (uint8_t* data = nd_group_lock_item(world, kRootNode, kTriggerDisplay + 2, &length)) {
      out->data.reset(mem_dup_bytes(data, length));
      out->data_size = out->data ? length : 0;
      nd_group_unlock_item(world, kRootNode, kTriggerDisplay + 2, 0, data);
    }
  }
  FxParams params;
  fx_get_params(nd_make_id(world, kRootNode), kTriggerDisplay, &params);
  out->steps = out->code < FX_FIRST_PLUGIN
                   ? std::max<int32_t>(FX_MAX_SMOOTHNESS - params.smoothness, 1)
                   : params.smoothness;
  out->duration = params.duration;
}

// The return was made: the pending record takes the transition, and the
// engine shows the piece returned to with it. A return that failed leaves
// the record as it was.
void use_transition(ReturnTransition* transition) {
  if (PendingTransition* pending = fx_pending()) {
    if (transition->plugin) {
      std::memcpy(pending->name, transition->name, sizeof pending->name);
      std::memcpy(pending->alternative, transition->alternative, sizeof pending->alternative);
      mem_free(pending->data);
      pending->data = transition->data.release();
      pending->data_size = pending->data ? transition->data_size : 0;
    }
    pending->steps = transition->steps;
    pending->duration = transition->duration;
    pending->in_use = 1;
  }
  exwind_forget_transition();
  exwind_set_transition_id(transition->code);
}

}  // namespace

int16_t jmp_resume_delete(const FileSpecRoot* spec) {
  if (!spec || !fs_exists(spec)) return 0;
  const int16_t rc = fs_delete(spec);
  if (tracing())
    trace_jump("resume delete " + quoted(spec) + (rc ? " failed " + std::to_string(rc) : ""));
  return rc;
}

int16_t jmp_return(int16_t restart) {
  // The entry as it is stored, to go back unchanged when the return fails
  // (the jump renames the specs it is given).
  uint16_t tag = 0;
  MemBlockOwner entry{top_entry(&tag)};
  FileSpecRoot* first = nullptr;
  FileSpecRoot* second = nullptr;
  std::string list;
  bool listed = false;
  if (!entry || !stack_pop(&first, &second, &list, &listed)) return 0;
  FileSpecOwner piece{first}, records{second};
  FileSpecOwner resume{fsp_dup(open_current_piece.records)};
  jmp_resume_spec(resume.get());
  if (tracing()) trace_jump("return " + quoted(piece.get()));
  ReturnTransition transition;
  read_transition(&transition);
  FileSpecOwner left{fsp_new()};
  // The entry carries back what its list carried there: an entry without a
  // list nothing, one with a list (an empty one too) the matching variables
  // and the system ones.
  const char* carried = listed ? list.c_str() : nullptr;
  const int16_t flags =
      static_cast<int16_t>(JMP_RESUME | JMP_AS_GIVEN | (restart ? JMP_RESTART : 0));
  if (left && jmp_jump_to_piece(left.get(), flags, carried, records.get(), piece.get())) {
    use_transition(&transition);
    (void)jmp_resume_delete(resume.get());  // a stale one is written over at the next quit
    return 1;
  }
  if (!push_entry(entry.get())) jmp_alert(JMP_ALERT_STACK_FULL);
  return 0;
}

void jmp_save_resume() {
  if (!open_current_piece.piece || !open_current_piece.records) return;
  FileSpecOwner resume{fsp_dup(open_current_piece.records)};
  if (!resume) return;
  jmp_resume_spec(resume.get());
  if (jmp_stack_is_empty() && !uses_records()) {
    (void)jmp_resume_delete(resume.get());
    return;
  }
  if (!jmp_stack_push(open_current_piece.piece, open_current_piece.records, nullptr)) return;
  // A failed write keeps the resume file there was; the quit goes on.
  const int16_t rc = jmp_stack_write(resume.get());
  if (tracing())
    trace_jump("resume write " + quoted(resume.get()) +
               (rc ? " failed " + std::to_string(rc) : ""));
  // The stack in memory stays as it was, so that a second save (the window
  // closed as the session ends) writes the same file.
  FileSpecRoot* piece = nullptr;
  FileSpecRoot* records = nullptr;
  if (stack_pop(&piece, &records, nullptr, nullptr)) {
    fsp_free(piece);
    fsp_free(records);
  }
}
