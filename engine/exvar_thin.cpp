// The variable store behind exvar_get and exvar_set, in memory only. Long
// texts stay in blocks of their own inside the store (there are no user
// records to move them to), which is why reads lend their values.
#include "engine/exvar_thin.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/stub.h"
#include "engine/services.h"
#include "expr/listref.h"
#include "expr/pending.h"
#include "expr/value.h"
#include "expr/var.h"
#include "win/kernel/ansi.h"

namespace {

std::vector<Value> user_slots(VAR_USER_LAST);  // slot of variable v at v - 1
std::map<int16_t, Value> stored;               // by variable id
std::vector<std::string> created_names;        // of ids 12289 on
// The getters of system variables make new values; the last one read is
// kept here, lent until the next read of a system variable.
Value system_read{};

bool all_zero(const Value& v) {
  static const Value zero{};
  return std::memcmp(&v, &zero, sizeof v) == 0;
}

// Releases what a value held by the store owns.
void release(int16_t id, Value* v) {
  if (ev_is_list_type(v->type)) listref_unlink_var(id, v);
  ev_free_value(v);
  ev_clear_value(v);
}

// The store keeps no text that lies elsewhere: a constant is copied into
// storage of its own.
void own_text(Value* v) {
  if (v->type == VT_STRING && ev_get_storage(v) == STR_CONST) {
    Value copy;
    ev_clear_value(&copy);
    ev_copy_value(&copy, v);
    *v = copy;
  }
}

void put(std::map<int16_t, Value>::iterator slot, int16_t id, Value* value) {
  own_text(value);
  release(id, &slot->second);
  slot->second = *value;
  if (ev_is_list_type(value->type)) listref_link_var(id, value);
}

}  // namespace

void exvar_thin_reset() {
  for (size_t i = 0; i < user_slots.size(); ++i)
    release(static_cast<int16_t>(i + 1), &user_slots[i]);
  for (auto& [id, v] : stored) release(id, &v);
  stored.clear();
  created_names.clear();
  ev_free_value(&system_read);
  ev_clear_value(&system_read);
}

int16_t exvar_get(NodeId context, int16_t id, NodeId icon, BorrowedValue* out) {
  Value v;
  ev_clear_value(&v);
  switch (var_id_kind(id)) {
    case VAR_KIND_USER: {
      const Value& slot = user_slots[static_cast<size_t>(id - 1)];
      if (all_zero(slot))
        ev_set_integer(&v, 0);
      else
        v = slot;
      break;
    }
    case VAR_KIND_SYSTEM:
      ev_free_value(&system_read);
      sysvar_get(context, id, icon, &system_read);
      v = system_read;
      break;
    case VAR_KIND_RECORD: {
      auto it = stored.find(id);
      if (it != stored.end()) v = it->second;
      break;
    }
    default:
      break;
  }
  *out = BorrowedValue(v);
  return ev_is_empty_string(&v) ? 0 : 1;
}

void exvar_set(NodeId context, int16_t id, NodeId icon, Value* value) {
  switch (var_id_kind(id)) {
    case VAR_KIND_USER: {
      own_text(value);
      Value& slot = user_slots[static_cast<size_t>(id - 1)];
      release(id, &slot);
      slot = *value;
      if (ev_is_list_type(value->type)) listref_link_var(id, value);
      break;
    }
    case VAR_KIND_SYSTEM:
      sysvar_set(context, id, icon, value);
      return;
    case VAR_KIND_RECORD:
      put(stored.try_emplace(id, Value{}).first, id, value);
      break;
    default:
      ev_free_value(value);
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
  exvar_set(context, id, icon, &v);
}

int16_t exvar_get_stored(int16_t id, Value* out) {
  ev_clear_value(out);
  auto it = stored.find(id);
  if (it == stored.end()) return 0;
  ev_copy_value(out, &it->second);
  return 1;
}

void exvar_set_stored(int16_t id, const Value* value) {
  Value copy;
  ev_clear_value(&copy);
  ev_copy_value(&copy, value);
  put(stored.try_emplace(id, Value{}).first, id, &copy);
}

void exvar_remove_stored(int16_t id) {
  auto it = stored.find(id);
  if (it == stored.end()) return;
  release(id, &it->second);
  stored.erase(it);
}

int16_t exvar_new_variable(const char* name) {
  if (created_names.size() > static_cast<size_t>(VAR_RECORD_LAST - VAR_RECORD_FIRST)) return 0;
  created_names.emplace_back(name ? name : "");
  return static_cast<int16_t>(VAR_RECORD_FIRST + created_names.size() - 1);
}

int16_t exvar_find_record_var(const char* name) {
  if (!name || !*name) return 0;
  std::string key = name;
  win::AnsiUpper(key.data());
  for (size_t i = 0; i < created_names.size(); ++i) {
    std::string other = created_names[i];
    win::AnsiUpper(other.data());
    if (other == key) return static_cast<int16_t>(VAR_RECORD_FIRST + i);
  }
  return 0;
}
