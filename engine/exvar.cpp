// The variable store behind exvar_get and exvar_set, in memory only. The
// store keeps texts as the user records would: up to 7 characters inline,
// longer ones in a record of their own (here a block in a table of
// records), named by a STR_VARRECORD string that the variable and the
// value it was given share.
#include "engine/exvar.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/mem/stub.h"
#include "core/text/strl.h"
#include "core/world/nd.h"
#include "engine/services.h"
#include "expr/listref.h"
#include "expr/sysvar.h"
#include "expr/value.h"
#include "expr/var.h"
#include "win/kernel/ansi.h"
#include "win/kernel/codepage.h"
#include "win/kernel/trace.h"

namespace {

struct State {
  std::vector<Value> user_slots = std::vector<Value>(VAR_USER_LAST);  // variable v at v - 1
  std::map<int16_t, Value> stored;                                    // by variable id
  std::vector<std::string> created_names;                             // of ids 12289 on
  // The records of long texts, by record number (1 up); the block holds
  // the text with its NUL.
  std::map<uint16_t, MemBlockRef> text_records;
  uint16_t next_record = 1;
  std::map<NodeId, std::string> entry_texts;  // the learners' entries at interactions
};

// The evaluator reads and writes numbers in the user variables' slots in
// place (expr/var.h var_set_slots); the store stays their owner.
void publish_slots(State& s) { var_set_slots(s.user_slots.data(), VAR_USER_LAST, 0); }

State& st() {
  static State state;
  static const bool published = (publish_slots(state), true);
  (void)published;
  return state;
}

// Up to this length with the NUL a text stays inline.
constexpr int32_t kInlineLimit = 8;

// A free record number, 0 when all are taken.
uint16_t new_record_number() {
  State& s = st();
  for (int n = 0; n < 0xFFFF; ++n) {
    uint16_t candidate = s.next_record;
    s.next_record = static_cast<uint16_t>(s.next_record == 0xFFFF ? 1 : s.next_record + 1);
    if (!s.text_records.count(candidate)) return candidate;
  }
  return 0;
}

void delete_record(const Value* v) {
  if (v->type != VT_STRING || ev_get_storage(v) != STR_VARRECORD) return;
  auto it = st().text_records.find(static_cast<uint16_t>(ev_get_i32(v, 8) & 0xFFFF));
  if (it == st().text_records.end()) return;
  mem_free(it->second);
  st().text_records.erase(it);
}

// The storage rule of every store: a long text moves into a record of its
// own and the value names it; a text that cannot be kept becomes the empty
// string. Texts of piece records stay where they are.
void store_text(Value* v) {
  if (v->type != VT_STRING) return;
  uint8_t storage = ev_get_storage(v);
  if (storage == STR_INLINE || storage == STR_RECORD) return;
  MemBlockRef block = strl_dup(exvar_lock_data(v));
  exvar_unlock_data(v);
  ev_free_value(v);
  int32_t length =
      block ? static_cast<int32_t>(std::strlen(reinterpret_cast<char*>(block))) + 1 : 1;
  if (length <= kInlineLimit) {
    ev_set_string(v, block ? reinterpret_cast<char*>(block) : "");
    mem_free(block);
    return;
  }
  uint16_t number = new_record_number();
  if (!number) {
    mem_free(block);
    ev_clear_value(v);
    return;
  }
  st().text_records[number] = block;
  ev_set_record_string(v, STR_VARRECORD, number, length);
}

bool all_zero(const Value& v) {
  static const Value zero{};
  return std::memcmp(&v, &zero, sizeof v) == 0;
}

// Releases what a value held by the store owns.
void release(int16_t id, Value* v) {
  if (ev_is_list_type(v->type)) listref_unlink_var(id, v);
  delete_record(v);
  ev_free_value(v);
  ev_clear_value(v);
}

// Stores the value into a slot: the slot and the value share what it held.
void put(Value* slot, int16_t id, Value* value) {
  store_text(value);
  release(id, slot);
  *slot = *value;
  if (ev_is_list_type(value->type)) listref_link_var(id, value);
}

}  // namespace

void exvar_thin_reset() {
  State& s = st();
  for (size_t i = 0; i < s.user_slots.size(); ++i)
    release(static_cast<int16_t>(i + 1), &s.user_slots[i]);
  for (auto& [id, v] : s.stored) release(id, &v);
  for (auto& [number, block] : s.text_records) mem_free(block);
  s = State{};
  publish_slots(s);
}

int16_t exvar_get(NodeId context, int16_t id, NodeId icon, BorrowedValue* out) {
  Value v;
  ev_clear_value(&v);
  switch (var_id_kind(id)) {
    case VAR_KIND_USER: {
      const Value& slot = st().user_slots[static_cast<size_t>(id - 1)];
      if (all_zero(slot))
        ev_set_integer(&v, 0);
      else
        v = slot;
      break;
    }
    case VAR_KIND_SYSTEM: {
      // A read makes a value of its own, which the borrow owns: two borrowed
      // reads stay valid side by side.
      sysvar_get(context, id, icon, &v);
      const int16_t answer = ev_is_empty_string(&v) ? 0 : 1;
      *out = BorrowedValue::owning(v);
      return answer;
    }
    case VAR_KIND_RECORD: {
      auto it = st().stored.find(id);
      if (it != st().stored.end()) v = it->second;
      break;
    }
    default:
      break;
  }
  *out = BorrowedValue(v);
  return ev_is_empty_string(&v) ? 0 : 1;
}

namespace {

// The "var" channel's line of an assignment: the name, then the value (a
// text in double quotes).
void trace_assignment(NodeId context, int16_t id, const Value* value) {
  char name[64] = {};
  int16_t world = nd_id_world(context);
  if (!world) world = var_names_world();
  if (var_get_name(world, id, name, sizeof name) <= 0) std::snprintf(name, sizeof name, "#%d", id);
  Value copy;
  ev_clear_value(&copy);
  std::string text = "?";
  if (ev_copy_value(&copy, value) == 0) {
    const bool is_text = copy.type == VT_STRING;
    if (!is_text) ev_convert(&copy, VT_STRING);
    const char* chars = exvar_lock_data(&copy);
    text = chars ? chars : "";
    exvar_unlock_data(&copy);
    if (is_text) text = "\"" + text + "\"";
  }
  ev_free_value(&copy);
  win::trace("var", win::cp1252_to_utf8(std::string(name) + " " + text));
}

}  // namespace

void exvar_set(NodeId context, int16_t id, NodeId icon, Value* value) {
  if (win::trace_on("var") && var_id_kind(id) != VAR_KIND_NONE)
    trace_assignment(context, id, value);
  switch (var_id_kind(id)) {
    case VAR_KIND_USER:
      put(&st().user_slots[static_cast<size_t>(id - 1)], id, value);
      break;
    case VAR_KIND_SYSTEM:
      if (!sysvar_set(context, id, icon, value)) return;  // nothing changed
      break;
    case VAR_KIND_RECORD:
      put(&st().stored.try_emplace(id, Value{}).first->second, id, value);
      break;
    default:
      ev_free_value(value);
      ev_clear_value(value);
      return;
  }
  extrig_signal_value(1, id);
}

void exvar_set_int(NodeId context, int16_t id, NodeId icon, int32_t value) {
  Value v;
  ev_set_integer(&v, value);
  exvar_set(context, id, icon, &v);
}

void exvar_set_string(NodeId context, int16_t id, NodeId icon, const char* text) {
  Value v;
  ev_clear_value(&v);
  ev_set_string(&v, text ? text : "");
  exvar_set(context, id, icon, &v);  // taken over
}

int16_t exvar_get_stored(int16_t id, Value* out) {
  ev_clear_value(out);
  auto it = st().stored.find(id);
  if (it == st().stored.end()) return 0;
  ev_copy_value(out, &it->second);
  return 1;
}

void exvar_set_stored(int16_t id, const Value* value) {
  Value copy;
  ev_clear_value(&copy);
  ev_copy_value(&copy, value);
  put(&st().stored.try_emplace(id, Value{}).first->second, id, &copy);
}

void exvar_remove_stored(int16_t id) {
  auto it = st().stored.find(id);
  if (it == st().stored.end()) return;
  release(id, &it->second);
  st().stored.erase(it);
}

int16_t exvar_new_variable(const char* name) {
  std::vector<std::string>& names = st().created_names;
  if (names.size() > static_cast<size_t>(VAR_RECORD_LAST - VAR_RECORD_FIRST)) return 0;
  names.emplace_back(name ? name : "");
  return static_cast<int16_t>(VAR_RECORD_FIRST + names.size() - 1);
}

const char* exvar_lock_data(const Value* text) {
  if (!text) return "";
  if (ev_get_storage(text) == STR_VARRECORD) {
    auto it = st().text_records.find(static_cast<uint16_t>(ev_get_i32(text, 8) & 0xFFFF));
    return it == st().text_records.end() ? "" : reinterpret_cast<const char*>(it->second);
  }
  // A text held in a piece record reads as empty until the record store
  // lands.
  const char* address = ev_string_address(text);
  return address ? address : "";
}

char* exvar_get_entry_cache(NodeId icon) {
  auto it = st().entry_texts.find(icon);
  return it == st().entry_texts.end() ? nullptr : it->second.data();
}

// The cache lent by exvar_get_entry_cache stays in memory: giving it back
// rewrites nothing.
void exvar_set_entry_cache(NodeId, char*) {}

// Whatever reads EntryText (and the counts made from it) learns of the new
// entry through class 13, keyed by the interaction's node number.
void exvar_set_entry_text(NodeId icon, const char* text) {
  if (!icon) return;
  st().entry_texts[icon] = text ? text : "";
  extrig_signal_value(EXTRIG_ENTRY, static_cast<uint16_t>(nd_id_node(icon)));
}

// Nothing is locked: the records of texts stay in memory.
void exvar_unlock_data(const Value*) {}

int16_t exvar_find_record_var(const char* name) {
  if (!name || !*name) return 0;
  std::string key = name;
  win::AnsiUpper(key.data());
  const std::vector<std::string>& names = st().created_names;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string other = names[i];
    win::AnsiUpper(other.data());
    if (other == key) return static_cast<int16_t>(VAR_RECORD_FIRST + i);
  }
  return 0;
}

namespace {

// The system variables a fresh start of the variables empties, in the
// order they are reset; the time-out target goes after SearchPath.
constexpr const char* kClearedSystemVariables[] = {
    "JudgedInteractions", "JudgedResponses", "TotalCorrect", "TotalWrong",    "FirstTryCorrect",
    "FirstTryWrong",      "SearchPath",      "ObjectMoved",  "ObjectClicked", "LineClicked",
    "WordClicked",        "GlobalTempo",     "EventQueue",
};

}  // namespace

// Every user variable that holds something is released and signalled, then
// the counters, the time-out target and the click records go back to their
// empty state.
int16_t exvar_clear_all() {
  std::vector<Value>& slots = st().user_slots;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (all_zero(slots[i])) continue;
    const auto id = static_cast<int16_t>(i + 1);
    release(id, &slots[i]);
    slots[i] = Value{};
    extrig_signal_value(1, id);
  }
  for (const char* name : kClearedSystemVariables) {
    if (const int16_t id = sysvar_find(name)) {
      sysvar_reset(id);
      extrig_signal_value(1, id);
    }
    if (std::string_view(name) == "SearchPath") exclock_set_timeout_target(0);
  }
  return 0;
}
