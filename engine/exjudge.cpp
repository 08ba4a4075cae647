// Judging (engine/exjudge.h): the perpetual pass and the walk over the
// waiting interaction, the kind adjustments of one test, the searches to
// the right of a match, a typed entry judged from its field, and the
// judging lists of module 6.
#include "engine/exjudge.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/mem/bytes.h"
#include "core/mem/mg.h"
#include "core/mem/set.h"
#include "core/store/rm.h"
#include "core/world/nd.h"
#include "display/dobj.h"
#include "display/dom.h"
#include "display/key.h"
#include "engine/exanswer.h"
#include "engine/exdata.h"
#include "engine/exkernel.h"
#include "engine/exobj.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/extextq.h"
#include "expr/value.h"
#include "win/kernel/trace.h"

namespace {

// Class byte 11 bit 6 of hot spots and hot objects: inverted while pressed.
constexpr int16_t kFieldSpotOptions = ND_FIELD_CLASS_BITS + 11;
constexpr int16_t kBitHighlight = nd_bit(6);

struct State {
  MemBlockRef lists = nullptr;  // the judging lists, a tagged group
  int16_t record = 0;           // its user record, 0 without a session
  // The event values of kept event inputs, by input key; the copies are
  // owned here.
  std::map<uint16_t, Value> events;
  int16_t depth = 0;  // nesting of the public judging calls, for the trace
};

State& st() {
  static State state;
  return state;
}

// --- Keys of the judging lists ------------------------------------------------------------

// Node numbers stay below 0x8000 (128 node pages); the keys of larger
// pieces move apart so that an input key never meets a match-set key.
uint16_t input_key(NodeId interaction) {
  const auto n = static_cast<uint16_t>(nd_id_node(interaction));
  if (!n || n >= 0x8000) return 0;
  return n < 0x4000 ? n : static_cast<uint16_t>(n | 0x8000);
}

uint16_t sets_key(NodeId interaction) {
  const auto n = static_cast<uint16_t>(nd_id_node(interaction));
  if (!n || n >= 0x8000) return 0;
  return static_cast<uint16_t>(n + 0x4000);
}

MemBlockRef lists() {
  State& s = st();
  if (!s.lists) s.lists = mg_create();
  return s.lists;
}

void free_event(uint16_t key) {
  auto it = st().events.find(key);
  if (it == st().events.end()) return;
  ev_free_value(&it->second);
  st().events.erase(it);
}

void free_events() {
  for (auto& [key, value] : st().events) ev_free_value(&value);
  st().events.clear();
}

// --- The trace ------------------------------------------------------------------------------

std::string answer_text(int16_t matched, NodeId response) {
  if (!matched) return "none";
  char title[256] = {};
  nd_get_title(nd_id_world(response), nd_id_node(response), title, sizeof title);
  if (!title[0]) return exobj_node_text(response);
  return exobj_node_text(response) + " \"" + title + "\"";
}

std::string key_text(uint32_t key) {
  char name[64] = {};
  if (!key_format(0, key, name, sizeof name)) return std::to_string(key);
  return name;
}

// One line for each input judged at the outermost call.
void trace_judged(const JudgeInput& input, int16_t try_number, int16_t matched, NodeId response) {
  std::string line;
  switch (input.kind) {
    case JUDGE_CLICK:
    case JUDGE_OBJECT_CLICK:
      line = "click " + std::to_string(input.x) + " " + std::to_string(input.y);
      break;
    case JUDGE_DROP:
      line = "drop " + std::to_string(input.drop_x) + " " + std::to_string(input.drop_y);
      break;
    case JUDGE_KEY:
      line = "key " + key_text(input.key);
      break;
    case JUDGE_TEXT_ENTRY:
      line = "entry \"" + std::string(input.entry_text ? input.entry_text : "") + "\" try " +
             std::to_string(try_number);
      break;
    case JUDGE_MENU:
    case JUDGE_BUTTON:
      line = "choose " + exobj_node_text(input.response);
      break;
    default:
      line = "input " + std::to_string(input.kind);
      break;
  }
  win::trace("judge", line + " -> " + answer_text(matched, response));
}

// Counts the outermost public call, so that the nested judging of the
// perpetual pass and of the interaction is traced once.
struct Outermost {
  Outermost() { ++st().depth; }
  ~Outermost() { --st().depth; }
  bool is() const { return st().depth == 1; }
};

// --- Testing --------------------------------------------------------------------------------

// A response's object list, every entry.
std::vector<ResponseObject> objects_of(NodeId response, uint16_t item) {
  std::vector<ResponseObject> list(16);
  int16_t n = exanswer_object_list(response, item, list.data(), static_cast<int16_t>(list.size()));
  if (n > static_cast<int16_t>(list.size())) {
    list.resize(static_cast<size_t>(n));
    n = exanswer_object_list(response, item, list.data(), n);
  }
  list.resize(static_cast<size_t>(std::clamp<int16_t>(n, 0, static_cast<int16_t>(list.size()))));
  return list;
}

int16_t response_class(NodeId response) {
  return nd_class(nd_id_world(response), nd_id_node(response));
}

// How one test treats a text-entry response met by a click or a drop: as
// the input's kind (judging) or as a typed entry (the continue search).
enum class EntryRule : int16_t { kByKind, kClicksAsEntry };

int16_t test_one(NodeId interaction, NodeId response, const JudgeInput& input, int16_t try_count,
                 EntryRule rule) {
  int16_t d = response_class(response);
  int16_t e = input.kind;
  if (rule == EntryRule::kClicksAsEntry && d == RESP_TEXT_ENTRY &&
      (e == JUDGE_CLICK || e == JUDGE_DROP || e == JUDGE_OBJECT_CLICK))
    e = JUDGE_TEXT_ENTRY;
  if (d == RESP_CONDITIONAL && e != JUDGE_TRIES) e = JUDGE_CONDITIONAL;
  if (d == RESP_TRIES_LIMIT) e = JUDGE_TRIES;
  if (e == JUDGE_KEY && d == RESP_TEXT_ENTRY) e = JUDGE_TEXT_ENTRY;
  if (e == JUDGE_TEXT_ENTRY &&
      (d == RESP_HOT_SPOT || d == RESP_KEYPRESS || d == RESP_BUTTON || d == RESP_HOT_OBJECT))
    e = JUDGE_KEY;
  if (e == JUDGE_KEY && (d == RESP_HOT_SPOT || d == RESP_BUTTON || d == RESP_HOT_OBJECT))
    d = RESP_KEYPRESS;
  if (e == JUDGE_CLICK && d == RESP_HOT_OBJECT) e = JUDGE_OBJECT_CLICK;
  if (e != d) return 0;

  // A condition on Tries, or a tries limit, sees the try being judged.
  const bool counts_try =
      try_count != -1 && d != RESP_HOT_SPOT && d != RESP_KEYPRESS && d != RESP_HOT_OBJECT;
  const int16_t tries = counts_try ? exbrdata_get_count(interaction) : 0;
  if (counts_try) exbrdata_set_count(interaction, static_cast<int16_t>(try_count + 1));
  ResponseMessage m{};
  m.code = RMSG_TEST;
  m.node = interaction;
  m.input = input;
  m.input.kind = d;
  exanswer_send(response, &m);
  if (counts_try) exbrdata_set_count(interaction, tries);
  // A button's inactive state already keeps it from being pressed.
  return m.result && (d == RESP_BUTTON || exanswer_active(response)) ? 1 : 0;
}

// The walk's context.
struct Walk {
  const JudgeInput& input;
  int16_t try_count;
  NodeId candidate = 0;
  NodeId highlight = 0;
  NodeId result = 0;
};

enum class Step : int16_t { kGoOn, kStop };

// One response of the walk: whether the walk stops there (the result then
// set, or left 0 for no match).
Step walk_step(Walk& w, NodeId interaction, NodeId response) {
  const int16_t d = response_class(response);
  const int16_t kind = w.input.kind;
  if (!test_one(interaction, response, w.input, w.try_count, EntryRule::kByKind)) {
    // A click on an object that a target area waits for is no click.
    if ((kind == JUDGE_CLICK || kind == JUDGE_OBJECT_CLICK) && d == RESP_TARGET_AREA &&
        w.input.object &&
        exanswer_object_listed(response, EXANSWER_ITEM_TARGET_OBJECTS, w.input.object,
                               w.input.object_kind))
      return Step::kStop;
    return Step::kGoOn;
  }
  if (d == RESP_CONDITIONAL || d == RESP_TRIES_LIMIT ||
      (d == RESP_TEXT_ENTRY && kind == JUDGE_KEY)) {
    if (!w.candidate && !(d == RESP_CONDITIONAL && exanswer_is_perpetual(response)))
      w.candidate = response;
    if (kind != JUDGE_TEXT_ENTRY) return Step::kGoOn;
    w.result = w.candidate ? w.candidate : response;
    return Step::kStop;
  }
  if ((d == RESP_HOT_SPOT || d == RESP_HOT_OBJECT) &&
      nd_get_attr(nd_id_world(response), nd_id_node(response), kFieldSpotOptions, kBitHighlight))
    w.highlight = response;
  w.result = w.candidate ? w.candidate : response;
  return Step::kStop;
}

// Whether the perpetual pass tests the response: hot spots and hot objects
// by their active-if, the others by their set-up-and-active field.
bool perpetual_testable(NodeId response) {
  const int16_t d = response_class(response);
  if (d == RESP_HOT_SPOT || d == RESP_HOT_OBJECT) return exanswer_active(response) != 0;
  return exdata_get_field(response, EXDATA_FIELD_ACTIVE) != 0;
}

NodeId current_interaction() {
  const NodeId node = exkernel_current_node();
  if (!node || nd_type(node) != ND_INTERACTION || exkernel_state() != STEP_WAITING) return 0;
  return node;
}

int16_t answer(const Walk& w, JudgeResult* out) {
  if (out) *out = {.response = w.result, .highlight = w.result ? w.highlight : 0};
  return w.result ? 1 : 0;
}

// A copy of the interaction's entry: an expression tested during a walk
// may assign EntryText, which rewrites the cache under a lent pointer.
std::string entry_copy(NodeId interaction) {
  char* cache = exvar_get_entry_cache(interaction);
  std::string text = cache ? cache : "";
  if (cache) exvar_set_entry_cache(interaction, cache);
  return text;
}

int16_t judge_interaction(NodeId interaction, const JudgeInput& given, JudgeResult* out) {
  JudgeInput input = given;
  std::string entry;
  if (input.kind == JUDGE_TEXT_ENTRY || input.kind == JUDGE_KEY) {
    entry = entry_copy(interaction);
    input.entry_text = entry.c_str();
  }
  Walk w{.input = input, .try_count = exbrdata_get_count(interaction)};
  // A walk that a looping link cuts short never stopped at a match.
  int32_t budget = exobj_walk_budget(interaction);
  for (NodeId r = nd_first_child(interaction); r && budget-- > 0; r = nd_next(r))
    if (walk_step(w, interaction, r) == Step::kStop) break;
  if (w.result && exques_branch_kind(w.result) == BRANCH_CONTINUE)
    exjudge_store_input(interaction, &given);
  else
    exjudge_store_input(interaction, nullptr);
  return answer(w, out);
}

// Writes an interaction's nested group of sets back (an empty one removes
// the item); 0 when it does not fit or memory is short.
int16_t write_sets(uint16_t key, MemBlockRef nested) {
  if (mg_is_empty(nested)) {
    mg_remove_var(&st().lists, key);
    return 1;
  }
  const int32_t size = mg_size(nested);
  return size <= MG_MAX_ITEM && mg_set_var(&st().lists, key, nested, static_cast<uint16_t>(size))
             ? 1
             : 0;
}

// A copy of the stored hit-set bytes as a set that may grow.
MemBlockRef set_from_bytes(const uint8_t* bytes, uint16_t length) {
  const int32_t size = (static_cast<int32_t>(length) + 127) / 128 * 128;
  MemBlockRef set = mem_alloc(size ? size : 128, MEM_MOVABLE | MEM_ZEROINIT);
  if (!set) return nullptr;
  std::memcpy(set, bytes, length);
  if (lset_check(set) != 0) {
    mem_free(set);
    return nullptr;
  }
  return set;
}

}  // namespace

// --- The stored form of an input ------------------------------------------------------------

void exjudge_put_input(const JudgeInput& input, uint8_t out[JUDGE_INPUT_BYTES]) {
  std::memset(out, 0, JUDGE_INPUT_BYTES);
  le16_put(out + 0, static_cast<uint16_t>(input.kind));
  le32_put(out + 2, input.response);
  le16_put(out + 10, static_cast<uint16_t>(input.x));
  le16_put(out + 12, static_cast<uint16_t>(input.y));
  le16_put(out + 14, static_cast<uint16_t>(input.double_click));
  le32_put(out + 16, input.key);
  le16_put(out + 20, static_cast<uint16_t>(input.drop_x));
  le16_put(out + 22, static_cast<uint16_t>(input.drop_y));
  le32_put(out + 24, input.object);
  le16_put(out + 28, static_cast<uint16_t>(input.object_kind));
}

JudgeInput exjudge_get_input(const uint8_t in[JUDGE_INPUT_BYTES]) {
  return JudgeInput{
      .kind = static_cast<int16_t>(le16_get(in + 0)),
      .response = le32_get(in + 2),
      .x = static_cast<int16_t>(le16_get(in + 10)),
      .y = static_cast<int16_t>(le16_get(in + 12)),
      .double_click = static_cast<int16_t>(le16_get(in + 14)),
      .key = le32_get(in + 16),
      .drop_x = static_cast<int16_t>(le16_get(in + 20)),
      .drop_y = static_cast<int16_t>(le16_get(in + 22)),
      .object = le32_get(in + 24),
      .object_kind = static_cast<int16_t>(le16_get(in + 28)),
  };
}

// --- Judging --------------------------------------------------------------------------------

int16_t exjudge_judge(const JudgeInput& input, JudgeResult* out) {
  Outermost outermost;
  const NodeId current = current_interaction();
  if (current) extextq_store_entry(current);

  // The perpetual responses of the interactions set up last come first.
  Walk w{.input = input, .try_count = -1};
  const int16_t count = exanswer_perpetual_count();
  for (int16_t at = 1; at <= count; ++at) {
    const NodeId response = exanswer_perpetual_at(at);
    const NodeId owner = exanswer_interaction_of(response);
    if (!response || owner == current || !perpetual_testable(response)) continue;
    if (walk_step(w, owner, response) == Step::kStop) break;
  }
  int16_t matched = 0;
  JudgeResult result{};
  if (w.result) {
    if (current) exjudge_store_input(current, nullptr);
    matched = answer(w, &result);
  } else if (current) {
    matched = judge_interaction(current, input, &result);
  }
  if (outermost.is() && win::trace_on("judge")) {
    JudgeInput shown = input;
    const std::string entry = current ? entry_copy(current) : "";
    if (!shown.entry_text) shown.entry_text = entry.c_str();
    trace_judged(shown, current ? static_cast<int16_t>(exbrdata_get_count(current) + 1) : 0,
                 matched, result.response);
  }
  if (out) *out = result;
  return matched;
}

int16_t exjudge_judge_interaction(NodeId interaction, const JudgeInput& input, JudgeResult* out) {
  Outermost outermost;
  JudgeResult result{};
  const int16_t matched = interaction ? judge_interaction(interaction, input, &result) : 0;
  if (outermost.is() && win::trace_on("judge")) {
    JudgeInput shown = input;
    const std::string entry = entry_copy(interaction);
    if (input.kind == JUDGE_TEXT_ENTRY || input.kind == JUDGE_KEY) shown.entry_text = entry.c_str();
    trace_judged(shown, static_cast<int16_t>(exbrdata_get_count(interaction) + 1), matched,
                 result.response);
  }
  if (out) *out = result;
  return matched;
}

int16_t exjudge_test_response(NodeId interaction, NodeId response, const JudgeInput& input,
                              int16_t try_count) {
  return test_one(interaction, response, input, try_count, EntryRule::kByKind);
}

NodeId exjudge_continue_search(NodeId interaction, NodeId matched) {
  if (!interaction || !matched) return 0;
  JudgeInput input{};
  Value event;
  ev_clear_value(&event);
  exjudge_load_input(interaction, &input, &event);
  const std::string entry = entry_copy(interaction);
  input.entry_text = entry.c_str();
  if (input.kind == JUDGE_EVENT) input.event_value = &event;
  NodeId found = 0;
  int32_t budget = exobj_walk_budget(interaction);
  for (NodeId r = nd_next(matched); r && !found && budget-- > 0; r = nd_next(r))
    if (test_one(interaction, r, input, -1, EntryRule::kClicksAsEntry)) found = r;
  // A continuing response found here passes the same input on again.
  if (found && exques_branch_kind(found) == BRANCH_CONTINUE && input.kind) {
    input.entry_text = nullptr;
    input.event_value = input.kind == JUDGE_EVENT ? &event : nullptr;
    exjudge_store_input(interaction, &input);
  } else {
    exjudge_store_input(interaction, nullptr);
  }
  ev_free_value(&event);
  return found;
}

NodeId exjudge_tries_limit_search(NodeId interaction) {
  if (!interaction) return 0;
  const NodeId last = exbrdata_get_selected(interaction);
  NodeId r = last && exanswer_interaction_of(last) == interaction ? nd_next(last)
                                                                  : nd_first_child(interaction);
  const JudgeInput empty{.kind = JUDGE_TRIES};
  // A looping link ends the search with nothing found.
  for (int32_t budget = exobj_walk_budget(interaction); r && budget-- > 0; r = nd_next(r))
    if (response_class(r) == RESP_TRIES_LIMIT &&
        test_one(interaction, r, empty, -1, EntryRule::kByKind))
      return r;
  return 0;
}

// --- Kept inputs and match sets -------------------------------------------------------------

void exjudge_store_input(NodeId interaction, const JudgeInput* input) {
  const uint16_t key = input_key(interaction);
  if (!key) return;
  free_event(key);
  MemBlockRef group = lists();
  if (!input) {
    if (group) mg_remove_var(&st().lists, key);
    return;
  }
  uint8_t bytes[JUDGE_INPUT_BYTES];
  exjudge_put_input(*input, bytes);
  if (!group || !mg_set_var(&st().lists, key, bytes, JUDGE_INPUT_BYTES)) return;
  // The event value outlives the call that lent it: a copy is kept.
  if (input->kind == JUDGE_EVENT && input->event_value) {
    Value copy;
    ev_clear_value(&copy);
    if (ev_copy_value(&copy, input->event_value) == 0) st().events[key] = copy;
  }
}

int16_t exjudge_load_input(NodeId interaction, JudgeInput* out, Value* event) {
  if (event) ev_clear_value(event);
  if (out) *out = {};
  const uint16_t key = input_key(interaction);
  if (!key || !st().lists) return 0;
  uint8_t bytes[JUDGE_INPUT_BYTES];
  if (mg_get(st().lists, key, bytes, JUDGE_INPUT_BYTES) != JUDGE_INPUT_BYTES) return 0;
  if (out) *out = exjudge_get_input(bytes);  // both pointers left null
  auto it = st().events.find(key);
  if (event && it != st().events.end()) ev_copy_value(event, &it->second);
  return 1;
}

void exjudge_store_match_set(NodeId response, MemBlockRef set) {
  const uint16_t key = sets_key(exanswer_interaction_of(response));
  const auto number = static_cast<uint16_t>(nd_id_node(response));
  if (!key || !number || !lists()) return;
  const bool empty = !set || set_count(set) <= 0;
  int16_t error = 0;
  MemBlockRef nested = mg_get_copy(st().lists, key, &error);
  if (nested && mg_attach(nested, nullptr) != nested) {
    mem_free(nested);
    nested = nullptr;
  }
  if (!nested) {
    // Without a copy to edit, the old words of the response cannot be
    // told apart: the interaction's sets go, so no try starts with stale
    // words.
    if (error) mg_remove_var(&st().lists, key);
    if (empty || error) return;
    nested = mg_create();
    if (!nested) return;
  }
  int16_t done = 1;
  if (empty) {
    mg_remove_var(&nested, number);
  } else {
    // The matcher's hit set holds 32-bit keys (alternative and word).
    const int32_t bytes = lset_bytes(set);
    done = bytes <= MG_MAX_ITEM &&
           mg_set_var(&nested, number, set_access(set), static_cast<uint16_t>(bytes));
    set_release(set);
    // A set that cannot be kept is not kept: the next try starts without
    // the words of the earlier ones.
    if (!done) mg_remove_var(&nested, number);
  }
  if (!write_sets(key, nested)) {
    mg_remove_var(&nested, number);
    if (!write_sets(key, nested)) mg_remove_var(&st().lists, key);
  }
  mg_free(nested);
}

MemBlockRef exjudge_load_match_set(NodeId response) {
  const uint16_t key = sets_key(exanswer_interaction_of(response));
  const auto number = static_cast<uint16_t>(nd_id_node(response));
  if (!key || !number || !st().lists) return nullptr;
  MemBlockRef nested = mg_get_copy(st().lists, key, nullptr);
  if (!nested) return nullptr;
  MemBlockRef set = nullptr;
  if (mg_attach(nested, nullptr) == nested) {
    uint16_t length = 0;
    uint8_t* data = mg_lock_item(nested, number, &length);
    if (data && length >= 4) set = set_from_bytes(data, length);
    if (data) mg_unlock_item(nested, number, 0, data);
  }
  mem_free(nested);
  return set;
}

void exjudge_drop_match_sets(NodeId interaction) {
  const uint16_t key = sets_key(interaction);
  if (key && st().lists) mg_remove_var(&st().lists, key);
}

// --- Module 6 -------------------------------------------------------------------------------

namespace {

void pack_state(uint8_t* out) {
  le32_put(out, 0);
  le16_put(out + 4, static_cast<uint16_t>(st().record));
}

void release_lists() {
  State& s = st();
  free_events();
  mg_free(s.lists);
  s.lists = nullptr;
  s.record = 0;
}

int16_t init_lists(ModuleMessage* m) {
  release_lists();
  State& s = st();
  m->state_size = EXJUDGE_STATE_SIZE;
  s.lists = mg_create();
  s.record = exrec_is_open() ? exrec_new_record() : 0;
  if (m->state) pack_state(m->state);
  // The lists live on in memory either way; without their record no save
  // could keep them.
  if (!s.lists || s.record <= 0) return EXM_ERR_MEMORY;
  return 0;
}

// The group of the stored record: an empty record is an empty group; one
// that cannot be read, or holds no group, is 12 (the lists stay).
int16_t restore_lists(ModuleMessage* m) {
  if (m->state_size != EXJUDGE_STATE_SIZE || !m->state) return EXM_ERR_MISFIT;
  const auto record = static_cast<int16_t>(le16_get(m->state + 4));
  MemBlockRef group = nullptr;
  if (record > 0 && exrec_record_size(record) > 0) {
    MemBlockRef block = exrec_read_record(record);
    if (!block) return EXM_ERR_MEMORY;
    int16_t error = 0;
    group = mg_attach(block, &error);
    if (!group) {
      mem_free(block);
      return EXM_ERR_MEMORY;
    }
  } else {
    group = mg_create();
    if (!group) return EXM_ERR_MEMORY;
  }
  release_lists();
  st().lists = group;
  st().record = record > 0 ? record : 0;
  return 0;
}

int16_t save_lists(ModuleMessage* m) {
  State& s = st();
  if (m->state && m->state_size >= EXJUDGE_STATE_SIZE) pack_state(m->state);
  // Lists without their record cannot be kept: that is a failure, not a save.
  if (s.record <= 0) return EXM_ERR_MEMORY;
  const int32_t size = s.lists ? mg_size(s.lists) : mg_empty_size();
  MemBlockRef copy = s.lists ? mem_dup_bytes(s.lists, size) : mg_create();
  if (!copy) return EXM_ERR_MEMORY;
  return exrec_write_record(s.record, copy, size);
}

}  // namespace

int16_t exjudge_state_handler(ModuleMessage* m) {
  switch (m->operation) {
    case EXM_INIT:
      return init_lists(m);
    case EXM_RESTORE:
      return restore_lists(m);
    case EXM_SAVE:
      return save_lists(m);
    case EXM_RELEASE:
      release_lists();
      return 0;
    case EXM_DISCARD:
      if (st().record) exrec_delete_record(st().record);
      release_lists();
      return 0;
    default:
      return 0;
  }
}

void exjudge_reset() {
  release_lists();
  st().depth = 0;
}

JudgeHotObject exjudge_hot_object_at(NodeId response, int16_t x, int16_t y) {
  for (const ResponseObject& entry : objects_of(response, EXANSWER_ITEM_HOT_OBJECTS)) {
    const ExobjLocked object{entry.kind, entry.node};
    if (!object) continue;
    DomMessage m{};
    m.point = {x, y};
    if (dobj_send(object.get(), DOM_HIT_TEST, &m)) return {.node = entry.node, .kind = entry.kind};
  }
  return {};
}

int16_t exjudge_judge_entry() {
  const NodeId current = exkernel_current_node();
  if (!current || nd_type(current) != ND_INTERACTION) return 0;
  extextq_store_entry(current);
  JudgeResult result{};
  if (exjudge_judge_interaction(current, JudgeInput{.kind = JUDGE_TEXT_ENTRY}, &result)) {
    exques_judge_and_branch(result.response, 1);
    return 1;
  }
  // A miss still counts a try; the field takes the entry again, selected.
  exbrdata_add_count(current, 1);
  exjudge_trace_tries(current);
  extrig_signal_value(EXTRIG_INTERACTION, static_cast<int32_t>(current));
  extextq_activate(current, EXTEXTQ_SELECT_ALL, 1);
  return 0;
}

void exjudge_trace_tries(NodeId interaction) {
  if (win::trace_on("judge"))
    win::trace("judge", "tries " + exobj_node_text(interaction) + " " +
                            std::to_string(exbrdata_get_count(interaction)));
}
