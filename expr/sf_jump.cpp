// JumpFile, JumpFileReturn, ResumeFile, ResumeFileName, Preload,
// NetPreload, Unload, Eval and EvalAssign (expr/sf_jump.h).
#include "expr/sf_jump.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/files/fs.h"
#include "core/files/fsp.h"
#include "core/files/xfsp.h"
#include "core/frame/jmp.h"
#include "core/frame/open.h"
#include "core/mem/err.h"
#include "core/mem/mem.h"
#include "core/mem/mg.h"
#include "core/mem/stub.h"
#include "core/store/rm_file.h"
#include "core/store/rm_load.h"
#include "core/text/strl.h"
#include "core/world/clib.h"
#include "core/world/nd.h"
#include "display/services.h"
#include "engine/services.h"
#include "expr/eval.h"
#include "expr/evblock.h"
#include "expr/evscan.h"
#include "expr/sfunc.h"
#include "expr/value.h"
#include "ext/services.h"
#include "win/kernel/global.h"
#include "win/kernel/trace.h"

namespace {

using Text = SfText;

// A disk spec of the argument's path (a Macintosh path taken to DOS form),
// null when the text names no file.
FileSpecOwner spec_of_argument(const Value* argument) {
  char path[FSP_PATH_MAX] = {};
  if (!xfsp_value_to_dos_path(argument, path, sizeof path) || !path[0]) return nullptr;
  FileSpecRoot* raw = nullptr;
  const int16_t error = fsp_new_from_path(path, &raw);
  FileSpecOwner spec(raw);
  if (error) return nullptr;
  return spec;
}

// A copy of the current user-records spec, an empty spec when the piece
// keeps none.
FileSpecOwner current_records() {
  const FileSpecRoot* records = open_current_piece.records;
  return FileSpecOwner(records ? fsp_dup(records) : fsp_new());
}

// --- Leaving the piece ------------------------------------------------------------------

// The records spec of a jump: the current one, in the folder the third
// argument names when there is one, that folder made when missing. Null
// after the alert when the folder cannot be had.
FileSpecOwner jump_records(int16_t count, const Value* a) {
  FileSpecOwner records = current_records();
  if (!records) {
    jmp_alert(JMP_ALERT_NO_MEMORY);
    return nullptr;
  }
  if (count < 3) return records;
  char folder[FSP_PATH_MAX] = {};
  if (!xfsp_value_to_dos_path(&a[2], folder, sizeof folder) || !folder[0]) return records;
  if (fsp_set_dir(records.get(), folder) != 0) {
    jmp_alert(SFJUMP_ALERT_MAKE_DIRS);
    return nullptr;
  }
  // A relative folder is taken from the current piece's folder, before the
  // target replaces that piece.
  if (const FileSpecRoot* piece = open_current_piece.piece)
    (void)fsp_make_absolute(records.get(), piece);
  if (!fs_volume_ok(records.get())) {
    jmp_alert(SFJUMP_ALERT_OFFLINE);
    return nullptr;
  }
  if (fs_make_dirs(records.get()) != 0) {
    jmp_alert(SFJUMP_ALERT_MAKE_DIRS);
    return nullptr;
  }
  return records;
}

int32_t jump(int16_t count, Value* a, int16_t return_flag) {
  FileSpecOwner target = count >= 1 ? spec_of_argument(&a[0]) : nullptr;
  if (!target || fsp_same_name(target.get(), nullptr)) {
    jmp_alert(JMP_ALERT_NO_NAME);
    return 0;
  }
  FileSpecOwner records = jump_records(count, a);
  if (!records) return 0;
  // A list given, even an empty one, carries the system variables.
  MemBlockRef request;
  if (count >= 2) {
    Text list(&a[1]);
    request = jmp_request_make(target.get(), records.get(), return_flag, list.c_str());
  } else {
    request = jmp_request_make(target.get(), records.get(), return_flag, nullptr);
  }
  if (!request) {
    jmp_alert(JMP_ALERT_NO_MEMORY);
    return 0;
  }
  jmp_request_post(request);
  return sfunc_posted();
}

int32_t JumpFile(int16_t count, Value* a) { return jump(count, a, 0); }
int32_t JumpFileReturn(int16_t count, Value* a) { return jump(count, a, 1); }

// The resume file the argument names, else the one beside the current
// user records.
FileSpecOwner resume_file(int16_t count, const Value* a) {
  if (count >= 1) {
    Text given(&a[0]);
    if (given.first()) return spec_of_argument(&a[0]);
  }
  FileSpecOwner spec = current_records();
  if (spec) jmp_resume_spec(spec.get());
  return spec;
}

// A resume file's line; a nonzero error follows as "failed N".
void trace_resume(const char* what, const FileSpecRoot* spec, int16_t error = 0) {
  if (!win::trace_on("jump")) return;
  char path[FSP_PATH_MAX] = {};
  fsp_get_path(spec, path, sizeof path);
  std::string line = std::string("resume ") + what + " \"" + path + "\"";
  if (error) line += " failed " + std::to_string(error);
  win::trace("jump", line);
}

// The running piece's return stack as it was before a resume, to be put
// back when the resume fails.
class StackKeeper {
 public:
  StackKeeper()
      : had_(jmp_stack_group() != nullptr), copy_(had_ ? mem_dup(jmp_stack_group()) : nullptr) {}
  // False when the copy could not be had (the resume is then not tried).
  bool ok() const { return !had_ || copy_; }
  // The stack's group takes back the kept items in place: its reference is
  // the stack module's.
  void put_back() {
    if (!had_) {
      jmp_stack_term();
      return;
    }
    MemBlockRef group = jmp_stack_group();
    if (!group) return;
    const MgVisit first = [](uint16_t, uint8_t*, uint16_t, void*, int16_t*) -> int16_t {
      return 0;
    };
    for (uint16_t tag = mg_for_each(group, first, nullptr, nullptr); tag && mg_remove(group, tag);
         tag = mg_for_each(group, first, nullptr, nullptr)) {
    }
    mg_for_each(
        copy_.get(),
        [](uint16_t tag, uint8_t* data, uint16_t length, void* into, int16_t*) -> int16_t {
          return mg_set(static_cast<MemBlockRef>(into), tag, data, length);
        },
        group, nullptr);
  }

 private:
  bool had_;
  MemBlockOwner copy_;
};

int32_t ResumeFile(int16_t count, Value* a) {
  FileSpecOwner spec = resume_file(count, a);
  // Posted even when no file is named: the command then finds none and the
  // piece goes on, but the statements after this one never run.
  char path[FSP_PATH_MAX] = {};
  if (!spec || fsp_get_path(spec.get(), path, sizeof path) != 0) path[0] = 0;
  // The command carries the file's path in a block of its own, by handle.
  MemBlockRef block = strl_dup(path);
  if (!block) {
    jmp_alert(JMP_ALERT_NO_MEMORY);
    return 0;
  }
  EngineCommand command = {};
  command.kind = CMD_CALL;
  command.function = sfjump_run_resume;
  command.argument = mem_handle_unlock(block);
  if (!exkernel_post_command(&command)) mem_free(mem_handle_ref(command.argument));
  return sfunc_posted();
}

MemBlockRef ResumeFileName(int16_t count, Value* a) {
  FileSpecOwner spec = resume_file(count, a);
  char name[13] = {};
  FileSpecRoot* raw = nullptr;
  if (spec && jmp_stack_peek_file(spec.get(), &raw)) {
    FileSpecOwner piece(raw);
    fsp_get_name(piece.get(), name, sizeof name);
  }
  return strl_dup(name);
}

// --- Loading ahead and dropping ---------------------------------------------------------

// A Movie icon's external movie (its file name item).
constexpr uint16_t kPropExternalMovie = 33;
// What the preload of a piece keeps back of the memory budget.
constexpr int64_t kPreloadReserve = 65536;

// The bytes a preload may load: the memory ceiling less what the records
// hold that cannot be purged and what the plug-in assets hold.
uint32_t preload_budget() {
  const int64_t budget = int64_t{mem_ceiling} - int64_t{rm_memory_in_use()} +
                         int64_t{rm_loaded_bytes()} - int64_t{iplasset_bytes_in_use()} -
                         kPreloadReserve;
  return budget > 0 ? static_cast<uint32_t>(std::min<int64_t>(budget, UINT32_MAX)) : 0;
}

// One preload's walk over the icons.
struct PreloadWalk {
  uint32_t budget;
  int16_t mode;     // 1: everything of an icon, with its bitmaps cached
  int32_t handled;  // icons handled so far
  int32_t visits;   // bounded by the world's node count: a damaged tree cannot loop
  int32_t depth;    // lists entered: bounded so that a damaged tree cannot exhaust the stack
};

// Takes a record's size from the budget: false (nothing taken) when it
// does not fit.
bool charge(PreloadWalk* walk, int64_t size) {
  if (size > walk->budget) return false;
  walk->budget -= static_cast<uint32_t>(size < 0 ? 0 : size);
  return true;
}

// The icon's node page and property-group page loaded, each charged when
// it is not in memory yet.
bool make_resident(PreloadWalk* walk, NodeId icon) {
  const int16_t world = nd_id_world(icon);
  const int16_t node = nd_id_node(icon);
  const World* w = nd_world(world);
  if (!w) return false;
  const int page = (node >> 8) & 0xFF;
  if (!w->node_pages[page]) {
    const uint16_t number = nd_header_word(world, ND_HDR_PAGES + 8 * page);
    if (!charge(walk, rm_get_size(world, static_cast<int16_t>(number)))) return false;
    nd_entry(world, node);
  }
  if (!w->group_pages[page]) {
    const uint16_t number = nd_header_word(world, ND_HDR_PAGES + 8 * page + 2);
    if (number && !charge(walk, rm_get_size(world, static_cast<int16_t>(number)))) return false;
    nd_group_page(world, node);
  }
  return true;
}

// The icon's display content drawn into memory only: its picture loaded
// and charged, with its bitmaps cached in mode 1. False when the budget
// ran out.
bool preload_picture(PreloadWalk* walk, NodeId icon) {
  const RecordId record = clib_content_record(icon);
  if (!record) return true;
  PigRecordDrawRequest request;
  request.record = record;
  request.context = &walk->budget;
  request.flags = walk->mode == 1 ? PIG_DRAW_CHARGE | PIG_DRAW_CACHE : PIG_DRAW_CHARGE;
  return pig_draw(&request) != PIG_ERR_BUDGET;
}

// The pieces of the icon's node chunk (through its library link) loaded
// within the budget.
bool preload_chunk(PreloadWalk* walk, NodeId icon) {
  const NodeId source = clib_resolve_or_self(nd_id_world(icon), nd_id_node(icon));
  if (!source) return true;
  MemBlockRef chunk = nd_chunk_open(source);
  if (!chunk) return true;
  bool fits = true;
  const int16_t pieces = nd_chunk_count(chunk);
  for (int16_t i = 0; i < pieces && fits; ++i) {
    fits = charge(walk, nd_chunk_piece_size(chunk, i));
    if (fits && nd_chunk_lock_piece(chunk, i)) nd_chunk_unlock_piece(chunk, i);
  }
  nd_chunk_close(chunk);
  return fits;
}

bool has_item(NodeId icon, uint16_t tag) {
  uint16_t length = 0;
  uint8_t* item = nd_group_lock_item(nd_id_world(icon), nd_id_node(icon), tag, &length);
  if (!item) return false;
  nd_group_unlock_item(nd_id_world(icon), nd_id_node(icon), tag, 0, item);
  return length > 0;
}

bool preload_icon(PreloadWalk* walk, NodeId icon, bool inside);

// A walk deeper than this stops there: no piece nests its icons so far.
constexpr int32_t kMaxDepth = 256;

bool preload_list(PreloadWalk* walk, NodeId first, bool inside) {
  if (!first) return true;
  if (walk->depth >= kMaxDepth) return false;
  const int32_t bound = nd_node_count(nd_id_world(first));
  ++walk->depth;
  bool going = true;
  for (NodeId n = first; n && going; n = nd_next(n)) {
    if (walk->visits >= bound) break;
    going = preload_icon(walk, n, inside);
  }
  --walk->depth;
  return going;
}

// False when the walk stops here.
bool preload_icon(PreloadWalk* walk, NodeId icon, bool inside) {
  ++walk->visits;
  if (!make_resident(walk, icon)) return false;
  const int16_t world = nd_id_world(icon);
  const int16_t node = nd_id_node(icon);
  switch (nd_type(icon)) {
    case ND_DISPLAY:
      if (!preload_picture(walk, icon)) return false;
      ++walk->handled;
      return true;
    case ND_INTERACTION:
      if (!preload_picture(walk, icon)) return false;
      ++walk->handled;
      return !inside || preload_list(walk, nd_first_child(icon), inside);
    case ND_DECISION:
      ++walk->handled;
      return !inside || preload_list(walk, nd_first_child(icon), inside);
    case ND_MAP:
      ++walk->handled;
      return preload_list(walk, nd_first_child(icon), true);
    case ND_FRAMEWORK:
      ++walk->handled;
      if (!preload_list(walk, nd_list_first(world, node, ND_LIST_FRAMEWORK_A), true) ||
          !preload_list(walk, nd_list_first(world, node, ND_LIST_FRAMEWORK_B), true))
        return false;
      return !inside || preload_list(walk, nd_first_child(icon), inside);
    case ND_MOVIE:
      if (has_item(icon, kPropExternalMovie)) {
        // The external-movie host is not part of this player yet.
        stub_note("xmovie_preload");
        ++walk->handled;
        return true;
      }
      [[fallthrough]];
    case ND_SOUND:
      if (!preload_chunk(walk, icon)) return false;
      // Media objects come with the extension hosting.
      stub_note("medobj_link_init");
      ++walk->handled;
      return true;
    case ND_SPRITE:
      stub_note("iplasset_get");
      ++walk->handled;
      return true;
    default:
      ++walk->handled;
      return true;
  }
}

int32_t Preload(int16_t count, Value* a) {
  const NodeId icon = static_cast<NodeId>(ev_get_int(&a[0]));
  if (!nd_is_valid(icon)) return 0;
  const int32_t mode = count >= 2 ? ev_get_int(&a[1]) : 1;
  bmcache_drop_discarded();
  PreloadWalk walk = {
      .budget = preload_budget(),
      .mode = static_cast<int16_t>(mode == 1 ? 1 : 0),
      .handled = 0,
      .visits = 0,
      .depth = 0,
  };
  const bool stopped = !preload_icon(&walk, icon, false);
  return stopped ? -walk.handled : walk.handled;
}

// One unload's walk: visits bounded by the node count, lists by kMaxDepth.
struct UnloadWalk {
  int32_t visits;
  int32_t depth;
};

void unload_icon(NodeId icon, UnloadWalk* walk);

void unload_list(NodeId first, UnloadWalk* walk) {
  if (!first || walk->depth >= kMaxDepth) return;
  const int32_t bound = nd_node_count(nd_id_world(first));
  ++walk->depth;
  for (NodeId n = first; n && walk->visits < bound; n = nd_next(n)) unload_icon(n, walk);
  --walk->depth;
}

void drop_content(NodeId icon) {
  const RecordId record = clib_content_record(icon);
  if (!record) return;
  bmcache_remove(record);
  rm_purge_record(record);
}

// An icon whose node page is not in memory has loaded nothing.
void unload_icon(NodeId icon, UnloadWalk* walk) {
  ++walk->visits;
  const int16_t world = nd_id_world(icon);
  const int16_t node = nd_id_node(icon);
  const World* w = nd_world(world);
  if (!w || !w->node_pages[(node >> 8) & 0xFF]) return;
  switch (nd_type(icon)) {
    case ND_DISPLAY:
    case ND_INTERACTION:
      drop_content(icon);
      break;
    case ND_MAP:
      unload_list(nd_first_child(icon), walk);
      break;
    case ND_FRAMEWORK:
      unload_list(nd_list_first(world, node, ND_LIST_FRAMEWORK_A), walk);
      unload_list(nd_list_first(world, node, ND_LIST_FRAMEWORK_B), walk);
      break;
    case ND_MOVIE:
      if (has_item(icon, kPropExternalMovie)) {
        stub_note("xmovie_unload");
        break;
      }
      nd_chunk_discard(clib_resolve_or_self(world, node));
      break;
    case ND_SOUND: {
      // The sound that plays keeps its data.
      const NodeId playing = exsound_playing_node();
      const NodeId source = clib_resolve_or_self(world, node);
      if (playing && (playing == icon || playing == source)) break;
      stub_note("medobj_link_destroy");
      nd_chunk_discard(source);
      break;
    }
    case ND_SPRITE:
      stub_note("iplasset_release");
      drop_content(icon);
      break;
    default:
      break;
  }
}

int32_t Unload(int16_t, Value* a) {
  const int32_t given = ev_get_int(&a[0]);
  if (given == -1) {
    iplasset_release_all(nullptr);
    xmovie_unload_all();
    bmcache_flush();
    rm_purge_all();
    return 0;
  }
  const NodeId icon = static_cast<NodeId>(given);
  if (!nd_is_valid(icon)) return 0;
  UnloadWalk walk = {.visits = 0, .depth = 0};
  unload_icon(icon, &walk);
  return 0;
}

// --- Expressions given as text ----------------------------------------------------------

constexpr int16_t kEvalStatus = 8288;
constexpr int16_t kEvalMessage = 8289;

void set_message(NodeId context, MemBlockRef text) {
  exvar_set_string(context, kEvalMessage, 0, text ? reinterpret_cast<const char*>(text) : "");
  mem_free(text);
}

Value* evaluate(Value* out, int16_t count, Value* a, int16_t allow_assign) {
  const NodeId context = ev_sfunc_context_icon();
  ev_clear_value(out);
  if (count < 1) return out;
  // A character of 0 is the locale's.
  char decimal = 0;
  char separator = 0;
  if (count >= 2) decimal = Text(&a[1]).first();
  if (count >= 3) separator = Text(&a[2]).first();
  if (decimal == ',' && !separator) separator = ';';
  Text text(&a[0]);
  CompiledBlock* block = nullptr;
  int32_t token = 0;
  int32_t offset = 0;
  int32_t length = 0;
  const int16_t error =
      ev_compile(context, text.c_str(), &block, &token, 0, decimal, separator, 0, &offset, &length);
  if (error) {
    exvar_set_int(context, kEvalStatus, 0, error);
    set_message(context, ev_error_text(error, text.c_str(), offset, length));
    return out;
  }
  const int16_t status = ev_eval(context, block, out, allow_assign);
  mem_free(reinterpret_cast<MemBlockRef>(block));
  exvar_set_int(context, kEvalStatus, 0, status);
  set_message(context, status ? ev_error_text(status, text.c_str(), 0, 0) : nullptr);
  return out;
}

Value* Eval(Value* out, int16_t count, Value* a) { return evaluate(out, count, a, 0); }
Value* EvalAssign(Value* out, int16_t count, Value* a) { return evaluate(out, count, a, 1); }

const SfuncBinding kBindings[] = {
    {SFUNC_ID_EVAL, sfunc_value(Eval)},
    {SFUNC_ID_EVAL_ASSIGN, sfunc_value(EvalAssign)},
    {SFUNC_ID_JUMP_FILE, sfunc_int(JumpFile)},
    {SFUNC_ID_JUMP_FILE_RETURN, sfunc_int(JumpFileReturn)},
    {SFUNC_ID_RESUME_FILE, sfunc_int(ResumeFile)},
    {SFUNC_ID_RESUME_FILE_NAME, sfunc_text(ResumeFileName)},
    {SFUNC_ID_PRELOAD, sfunc_int(Preload)},
    {SFUNC_ID_NET_PRELOAD, sfunc_int(Preload)},
    {SFUNC_ID_UNLOAD, sfunc_int(Unload)},
};

}  // namespace

const SfuncBinding* sfjump_bindings(int* count) {
  if (count) *count = static_cast<int>(sizeof kBindings / sizeof kBindings[0]);
  return kBindings;
}

void sfjump_run_resume(int32_t handle) {
  const auto h = static_cast<win::HGLOBAL>(handle);
  std::string path;
  if (const auto* text = static_cast<const char*>(win::GlobalLock(h))) {
    path.assign(text, strnlen(text, static_cast<size_t>(mem_size(mem_handle_ref(h)))));
    win::GlobalUnlock(h);
  }
  mem_free(mem_handle_ref(h));
  FileSpecRoot* raw = nullptr;
  const int16_t error = path.empty() ? ERR_GENERAL : fsp_new_from_path(path.c_str(), &raw);
  FileSpecOwner spec(raw);
  if (error) return;
  // The file's stack takes the place of the running piece's only when the
  // jump is made: until then the piece that goes on keeps its own way back.
  StackKeeper kept;
  if (!kept.ok()) {
    jmp_alert(JMP_ALERT_NO_MEMORY);
    return;
  }
  if (!jmp_stack_load(spec.get())) {
    if (fs_exists(spec.get())) trace_resume("refused", spec.get());
    return;
  }
  FileSpecRoot* piece_raw = nullptr;
  FileSpecRoot* records_raw = nullptr;
  std::string list;
  bool listed = false;
  if (!jmp_stack_pop_entry(&piece_raw, &records_raw, &list, &listed)) {
    kept.put_back();
    return;
  }
  FileSpecOwner piece(piece_raw);
  FileSpecOwner records(records_raw);
  FileSpecOwner work(fsp_new());
  // An empty list still carries the system variables.
  if (!work || !jmp_jump_to_piece(work.get(), JMP_AS_GIVEN, listed ? list.c_str() : nullptr,
                                  records.get(), piece.get())) {
    kept.put_back();
    return;
  }
  // Only now is the file spent: a resume that failed can be made again.
  (void)jmp_resume_delete(spec.get());
}
