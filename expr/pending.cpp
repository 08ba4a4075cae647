#include "expr/pending.h"

#include "core/stub.h"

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

// Waits for the variables: until then no names are indexed.
int16_t var_load_names(int16_t) {
  stub_note("var_load_names");
  return 0;
}

// Waits for the variables.
void var_unload_names(int16_t) { stub_note("var_unload_names"); }

// Waits for the compiler: until then a compiled block prints no source.
uint8_t* ev_scana_block_text(uint32_t, const uint8_t*) {
  stub_note("ev_scana_block_text");
  return nullptr;
}

// Waits for the system variables: until then the search path is empty.
int32_t sysvar_search_path(int16_t, char* buffer, int32_t size) {
  stub_note("sysvar_search_path");
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}
