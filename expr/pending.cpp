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
