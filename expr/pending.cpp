#include "expr/pending.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/strl.h"
#include "core/stub.h"
#include "expr/value.h"

// Waits for the system variables.
int16_t sysvar_init() {
  stub_note("sysvar_init");
  return 1;
}

// Waits for the system-function table.
int16_t ev_sfunc_init() {
  stub_note("ev_sfunc_init");
  return 1;
}

// The variables' stand-in knows the names that were defined through it.
namespace {
struct PendingVar {
  std::string name;
  int16_t id;
};
std::vector<PendingVar>& pending_vars() {
  static std::vector<PendingVar> vars;
  return vars;
}
struct PendingFunc {
  const char* name;
  const char* signature;
  int16_t context;
};
// A few entries of the function table, enough for the compiler's checks.
constexpr PendingFunc kFuncs[] = {
    {"ABS", "N", 2},
    {"SubStr", "SLL", 2},
    {"Max", "Alllllllll", 2},
    {"Quit", "l", 1},
    {"Initialize", "vvvvvvvvvv", 2},
    {"BackDoor", "La.", 2},
    {"Test", "", 2},
};
constexpr int16_t kFirstFunc = 31000;
const PendingFunc* pending_func(int16_t id) {
  int i = id - kFirstFunc;
  if (i < 0 || i >= static_cast<int>(sizeof(kFuncs) / sizeof(kFuncs[0]))) return nullptr;
  return &kFuncs[i];
}
}  // namespace

void pending_var_define(const char* name, int16_t id) { pending_vars().push_back({name, id}); }
void pending_var_clear() { pending_vars().clear(); }

int16_t var_id_kind(int32_t id) {
  if (id >= 1 && id <= 8192) return 1;
  if (id >= 8193 && id <= 12288) return 2;
  if (id >= 12289 && id <= 16383) return 3;
  return 0;
}

int16_t var_find(int16_t, const char* name) {
  stub_note("var_find");
  for (const PendingVar& v : pending_vars())
    if (strl_icmp_ascii(v.name.c_str(), name) == 0) return v.id;
  return 0;
}

int var_display_name(int16_t, int16_t id, int16_t, uint16_t, char* buffer, int size) {
  stub_note("var_display_name");
  for (const PendingVar& v : pending_vars())
    if (v.id == id) return strl_copy_bounded(buffer, v.name.c_str(), size);
  return strl_load_string(buffer, size, 0, 1236);
}

int16_t sysvar_is_assignable(int16_t) { return 0; }

int16_t ev_sfunc_lookup_name(const char* name, int16_t* id) {
  stub_note("ev_sfunc_lookup_name");
  if (std::strlen(name) > 40) return 27;
  for (size_t i = 0; i < sizeof(kFuncs) / sizeof(kFuncs[0]); ++i) {
    if (strl_icmp_ascii(kFuncs[i].name, name) == 0) {
      *id = static_cast<int16_t>(kFirstFunc + i);
      return 0;
    }
  }
  return 21;
}

int16_t ev_sfunc_name(int16_t id, char* buffer) {
  const PendingFunc* f = pending_func(id);
  if (!f) return 21;
  strl_copy_bounded(buffer, f->name, 41);
  return 0;
}

int16_t ev_sfunc_min_args(int16_t id) {
  const PendingFunc* f = pending_func(id);
  int16_t n = 0;
  while (f && f->signature[n] >= 'A' && f->signature[n] <= 'Z') ++n;
  return n;
}

int16_t ev_sfunc_max_args(int16_t id) {
  const PendingFunc* f = pending_func(id);
  if (!f) return 0;
  if (std::strchr(f->signature, '.')) return 32767;
  return static_cast<int16_t>(std::strlen(f->signature));
}

uint8_t ev_sfunc_arg_type(int16_t id, int16_t index) {
  const PendingFunc* f = pending_func(id);
  if (!f) return 255;
  int n = static_cast<int>(std::strlen(f->signature));
  char letter;
  if (index < n && f->signature[index] != '.') {
    letter = f->signature[index];
  } else if (n > 1 && f->signature[n - 1] == '.') {
    letter = f->signature[n - 2];
  } else {
    return 255;
  }
  return (letter == 'V' || letter == 'v') ? 3 : 18;
}

int16_t ev_sfunc_calc_only(int16_t id) {
  const PendingFunc* f = pending_func(id);
  return f ? f->context : 2;
}

void ev_sfunc_call(NodeId, int16_t, int16_t, Value*, Value* out) {
  stub_note("ev_sfunc_call");
  ev_clear_value(out);
}
