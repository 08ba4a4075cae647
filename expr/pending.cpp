#include "expr/pending.h"

#include <cstring>

#include "core/strl.h"
#include "core/stub.h"
#include "win/kernel/ansi.h"

namespace {

constexpr int16_t kFirst = 8193;
constexpr int16_t kRows = 206;
constexpr int kNameBase = 624;
constexpr int kNameBuffer = 42;

}  // namespace

// Waits for the system variables.
int16_t sysvar_init() {
  stub_note("sysvar_init");
  return 1;
}

// Waits for the system variables' name hash: until then the names of the
// string table are compared one by one.
int16_t sysvar_find(const char* name) {
  stub_note("sysvar_find");
  if (!name || !*name) return 0;
  char key[kNameBuffer];
  strl_copy_bounded(key, name, sizeof key);
  win::AnsiLower(key);
  for (int16_t i = 0; i < kRows; ++i) {
    char row[kNameBuffer];
    if (strl_load_string(row, sizeof row, kNameBase, i) <= 0) continue;
    win::AnsiLower(row);
    if (std::strcmp(row, key) == 0) return static_cast<int16_t>(kFirst + i);
  }
  return 0;
}

// Waits for the system variables; the names are the string table's.
int32_t sysvar_name(int16_t id, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = '\0';
  if (id < kFirst || id >= kFirst + kRows) return 0;
  return strl_load_string(buffer, size, kNameBase, id - kFirst);
}

void sysvar_get(NodeId, int16_t id, NodeId, Value* out) {
  stub_note("sysvar_get");
  ev_clear_value(out);
  if (!exvar_get_stored(id, out)) ev_set_integer(out, 0);
}

void sysvar_set(NodeId, int16_t id, NodeId, Value* value) {
  stub_note("sysvar_set");
  exvar_set_stored(id, value);
  ev_free_value(value);
  ev_clear_value(value);
}

// Waits for the system variables: until then the search path is empty.
int32_t sysvar_search_path(int16_t, char* buffer, int32_t size) {
  stub_note("sysvar_search_path");
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}

// Waits for the system variables' flags.
int16_t sysvar_is_assignable(int16_t) {
  stub_note("sysvar_is_assignable");
  return 0;
}

// Waits for the system variables' categories.
uint8_t sysvar_category(int16_t) {
  stub_note("sysvar_category");
  return 0;
}

// Waits for the system variables' flags.
int16_t sysvar_takes_icon(int16_t) {
  stub_note("sysvar_takes_icon");
  return 1;
}
